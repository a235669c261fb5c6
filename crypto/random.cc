// The SSL layer's random pool over the kernel's generator.
#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>

#include "base/bytes.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"

namespace {

// The pool as a big-endian counter: one more.
void Increment(uint8_t* pool) {
  for (int i = 15; i >= 0; i--)
    if (++pool[i] != 0) break;
}

// Next output block: H(pool) XOR 16 kernel bytes; the pool advances.
int NextBlock(RandomPool* pool) {
  uint8_t fresh[16];
  if (!Crypt_SecureRandom(fresh, sizeof fresh)) return 0;
  Crypt_RngHash(pool->output, pool->pool, sizeof pool->pool);
  for (int i = 0; i < 16; i++) pool->output[i] ^= fresh[i];
  Mem_Set(fresh, 0, sizeof fresh);
  pool->left = 16;
  Increment(pool->pool);
  return 1;
}

}  // namespace

int Crypt_SecureRandom(void* out, uint32_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n != 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += got, n -= uint32_t(got);
  }
  return 1;
}

void Crypt_RngHash(uint8_t* out, const uint8_t* bytes, uint32_t n) {
  DigestContext digest;
  Crypt_InitDigest(&digest.algorithm, CRYPT_DIGEST_SHA1);
  uint8_t d[20];
  Crypt_Digest(&digest, bytes, n, d);
  Rc4State rc4;
  Crypt_Rc4SetKey(&rc4, d, 4);
  Crypt_Rc4Process(&rc4, d + 4, 16, out);
  Crypt_Rc4Clear(&rc4);
  Mem_Set(d, 0, sizeof d);
}

void Crypt_RngMix(RandomPool* pool, const uint8_t* bytes, uint32_t n) {
  uint8_t h[16];
  Crypt_RngHash(h, bytes, n);
  uint32_t carry = 0;
  for (int i = 15; i >= 0; i--) {
    const uint32_t sum = pool->pool[i] + h[i] + carry;
    pool->pool[i] = uint8_t(sum);
    carry = sum >> 8;
  }
  pool->counter = n > pool->counter ? 0 : pool->counter - n;
  Mem_Set(h, 0, sizeof h);
}

int Crypt_RngSeed(RandomPool* pool, uint32_t seed) {
  // 32 passes of 16 fresh kernel bytes, each digested with the caller's
  // seed word and stirred in; each pass lowers the counter by 16.
  pool->counter = CRYPT_RNG_RESEED_BYTES;
  pool->left = 0;
  DigestContext md5;
  Crypt_InitDigest(&md5.algorithm, CRYPT_DIGEST_MD5);
  uint8_t input[20], digest[16];
  Mem_Copy(input, &seed, 4);
  int ok = 1;
  while (ok && pool->counter != 0) {
    ok = Crypt_SecureRandom(input + 4, 16);
    if (!ok) break;
    Crypt_Digest(&md5, input, sizeof input, digest);
    Crypt_RngMix(pool, digest, 16);
  }
  Mem_Set(input, 0, sizeof input);
  Mem_Set(digest, 0, sizeof digest);
  // A failed seeding leaves the counter high, so the next request tries again.
  if (!ok) pool->counter = CRYPT_RNG_RESEED_BYTES;
  return ok;
}

int Crypt_RngInit(RandomPool* pool, uint32_t seed) {
  Mem_Set(pool, 0, sizeof *pool);
  const int ok = Crypt_RngSeed(pool, seed);
  pool->counter = CRYPT_RNG_RESEED_BYTES;
  return ok;
}

int Crypt_RngGenerate(RandomPool* pool, uint8_t* out, uint32_t n) {
  if (pool->counter >= CRYPT_RNG_RESEED_BYTES && !Crypt_RngSeed(pool, 0)) return 0;
  // Bytes handed out are wiped from the block as they leave it.
  while (n > pool->left) {
    Mem_Copy(out, pool->output + 16 - pool->left, int32_t(pool->left));
    Mem_Set(pool->output + 16 - pool->left, 0, int32_t(pool->left));
    pool->counter += pool->left;
    out += pool->left, n -= pool->left;
    pool->left = 0;
    if (!NextBlock(pool)) return 0;
  }
  Mem_Copy(out, pool->output + 16 - pool->left, int32_t(n));
  Mem_Set(pool->output + 16 - pool->left, 0, int32_t(n));
  pool->left -= n;
  pool->counter += n;
  return 1;
}

void Crypt_RngClear(RandomPool* pool) {
  Mem_Set(pool, 0, sizeof *pool);
}
