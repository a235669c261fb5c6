// Checks the digests, the chaining mode and the big integers against
// themselves on arbitrary input: a digest or a cipher fed in pieces equals
// one call, decryption undoes encryption, and division, multiplication and
// the modular operations agree with each other. Any difference traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "crypto/bignum.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Passed by value, so each target eats its own copy; after the leading bytes are taken, data and
// size describe what is left as the message.
struct Input {
  const uint8_t* data;
  size_t size;
  // The cut point: a byte taken first, then scaled to the bytes left.
  size_t Cut() {
    // The byte must come off before size is read, so that the cut falls within the remaining
    // bytes, both ends included. With 10 bytes left and a first byte of 25, size drops to 9 and
    // the cut is 25 % 10 = 5.
    const uint8_t b = Byte();
    return b % (size + 1);
  }
  uint8_t Byte() {
    // An exhausted input yields zeros, so short inputs still fill a whole key and IV.
    if (size == 0) return 0;
    size--;
    return *data++;
  }
};

void FuzzDigest(Input in) {
  const uint32_t id = 1 + in.Byte() % 3;
  const size_t cut = in.Cut();
  DigestContext c;
  Crypt_InitDigest(&c.algorithm, id);
  uint8_t whole[CRYPT_MAX_DIGEST_LENGTH], pieces[CRYPT_MAX_DIGEST_LENGTH];
  Crypt_Digest(&c, in.data, uint32_t(in.size), whole);
  Crypt_DigestInit(&c);
  Crypt_DigestUpdate(&c, in.data, uint32_t(cut));
  Crypt_DigestUpdate(&c, in.data + cut, uint32_t(in.size - cut));
  Crypt_DigestFinal(&c, pieces);
  Check(memcmp(whole, pieces, c.algorithm.length) == 0);
  HmacContext h;
  // The key is the message's own first cut bytes, possibly none. Crypt_HmacStart below begins the
  // second pass without being given the key again.
  Crypt_HmacInit(&h, id, in.data, uint32_t(cut));
  Crypt_Hmac(&h, in.data, uint32_t(in.size), whole);
  Crypt_HmacStart(&h);
  Crypt_HmacUpdate(&h, in.data, uint32_t(cut));
  Crypt_HmacUpdate(&h, in.data + cut, uint32_t(in.size - cut));
  Crypt_HmacFinal(&h, pieces);
  Check(memcmp(whole, pieces, h.algorithm.length) == 0);
}

void FuzzCipher(Input in) {
  static const uint32_t kKeyLength[] = {16, 8, 16, 24, 16};
  const uint32_t id = in.Byte() % 5;
  const uint32_t block = id == CRYPT_BLOCK_AES ? 16 : 8;
  uint8_t key[32], iv[16];
  for (uint8_t& b : key) b = in.Byte();
  for (uint8_t& b : iv) b = in.Byte();
  const uint32_t piece = 1 + in.Byte() % 40;
  // Only whole blocks are used: 45 bytes with a 16-byte block give n = 32.
  const size_t n = in.size - in.size % block;
  if (n == 0) return;
  std::vector<uint8_t> plain(in.data, in.data + n), once(n), split(n + block), back(n);
  CipherSpec spec = {Crypt_CbcSpec(id), 1, key, kKeyLength[id], iv, block};
  CipherContext c;
  Check(Crypt_InitCipherContext(&c, &spec) == 1);
  Check(Crypt_CipherUpdate(&c, plain.data(), uint32_t(n), once.data()) == n);
  Check(Crypt_CipherFinal(&c) == 1);
  // Set up again so that chaining restarts from the IV; otherwise the second pass would continue
  // from the first one's last block.
  Crypt_InitCipherContext(&c, &spec);
  size_t written = 0;
  // Pieces of 1 to 40 bytes need not match the block size, so a call may return a different count
  // than it took. Output is therefore placed by the returned counts, which must add up to n.
  for (size_t at = 0; at < n; at += piece) {
    const uint32_t take = uint32_t(n - at < piece ? n - at : piece);
    written += Crypt_CipherUpdate(&c, plain.data() + at, take, split.data() + written);
  }
  Check(written == n && Crypt_CipherFinal(&c) == 1);
  Check(memcmp(once.data(), split.data(), n) == 0);
  spec.direction = 0;
  Crypt_InitCipherContext(&c, &spec);
  Check(Crypt_CipherUpdate(&c, once.data(), uint32_t(n), back.data()) == n);
  Check(memcmp(back.data(), plain.data(), n) == 0);
}

BigInt* Load(const uint8_t* bytes, size_t n, uint32_t spare) {
  // Bytes are rounded up to 32-bit words: 5 bytes need 2, plus the spare ones.
  BigInt* x = Crypt_BnNew(uint32_t(n + 3) / 4 + spare);
  if (x && n) Crypt_BnFromBytes(x, bytes, uint32_t(n));
  return x;
}

void FuzzBigInt(Input in) {
  const size_t cut = in.Cut();
  if (in.size > 1024) return;
  BigInt* a = Load(in.data, cut, 2);
  BigInt* d = Load(in.data + cut, in.size - cut, 2);
  // Room for the longest result, a·a or a·d: with 3 and 2 digits used this gives 14, where the
  // products need at most 6.
  const uint32_t words = 2 * (a->used + d->used) + 4;
  BigInt* q = Crypt_BnNew(words);
  BigInt* r = Crypt_BnNew(words);
  BigInt* t = Crypt_BnNew(words);
  BigInt* u = Crypt_BnNew(words);
  // a = q·d + r with r < d.
  if (Crypt_BnDivide(q, r, a, d) == BN_OK) {
    Check(Crypt_BnCompare(r, d) < 0);
    Check(Crypt_BnMul(t, q, d) == BN_OK);
    Check(Crypt_BnAdd(t, t, r) == BN_OK);
    Check(Crypt_BnCompare(t, a) == 0);
    // The modulus table reduces to the same remainder.
    if (d->used >= 3 && a->used <= 2 * d->used && Crypt_BnPrecompute(d) == BN_OK) {
      Check(Crypt_BnModPrecomputed(u, a, d) == BN_OK);
      Check(Crypt_BnCompare(u, r) == 0);
      Crypt_BnFreePrecompute(d);
    }
    // (a mod d)² mod d two ways.
    BigInt two;
    uint32_t two_word = 2;
    // The digit lives in two_word on the stack, so this number is not freed with the others.
    Crypt_BnInit(&two, &two_word, 1);
    two.digits[0] = 2;
    Check(Crypt_BnModExp(u, a, &two, d) == BN_OK);
    // r already is a mod d, so its square must match: for a = 17 and d = 5, r = 2 and both ways
    // give 4.
    Check(Crypt_BnModMul(t, r, r, d) == BN_OK);
    Check(Crypt_BnCompare(u, t) == 0);
  }
  // Karatsuba and schoolbook products agree; so do a squared and a·a.
  Check(Crypt_BnMul(t, a, d) == BN_OK && Crypt_BnMulSchoolbook(u, a, d) == BN_OK);
  Check(Crypt_BnCompare(t, u) == 0);
  Check(Crypt_BnSquare(t, a) == BN_OK && Crypt_BnMul(u, a, a) == BN_OK);
  Check(Crypt_BnCompare(t, u) == 0);
  // Decimal text round-trips.
  std::vector<char> text(2100);
  // The cut is at most 255, so a has at most 255 bytes, about 615 decimal digits, well within the
  // buffer.
  if (Crypt_BnToDecimal(a, uint32_t(text.size()), text.data()) == 0) {
    Check(Crypt_BnFromDecimal(text.data(), t) == BN_OK);
    Check(Crypt_BnCompare(t, a) == 0);
  }
  // The heap outlives each input, so whatever is not freed here would pile up over the run.
  Crypt_BnFree(a), Crypt_BnFree(d), Crypt_BnFree(q), Crypt_BnFree(r), Crypt_BnFree(t);
  Crypt_BnFree(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  // The empty input must leave here, since data[0] is read below to choose the target.
  if (!heap || size == 0) return 0;
  Input in = {data + 1, size - 1};
  switch (data[0] % 3) {
    case 0:
      FuzzDigest(in);
      break;
    case 1:
      FuzzCipher(in);
      break;
    default:
      FuzzBigInt(in);
      break;
  }
  return 0;
}
