// Digests, ciphers and modular exponentiation against OpenSSL's libcrypto on
// the same data. Throughput is reported as bytes per second; the ratio lines
// at the end divide libcrypto's time by ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "crypto/bignum.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"

namespace {

// Runs each algorithm twice, once through the engine's own code and once through libcrypto, on
// identical input. A static object makes the engine heap before main starts. The digest and cipher
// functions share one buffer, key and IV, while the exponentiation pairs each build equal operands
// from a fixed seed. The two benchmarks of a pair have the same name up to the slash, then
// "larkspan" or "reference", so a change to one side's work or name has to be matched on the
// other.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// A whole number of cipher blocks, as CBC without padding requires: 4096 blocks of 16 bytes for
// AES or 8192 of 8 bytes for 3DES.
constexpr size_t kDataSize = 64 * 1024;

// Built on the first call and then shared, so both sides read the same memory. The bytes start 7,
// 138, 13 (269 mod 256), and as 131 is odd the pattern takes all 256 values before it repeats.
const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kDataSize);
    for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i * 131 + 7);
    return d;
  }();
  return data;
}

// The algorithm is chosen once, outside the timed loop; each iteration then digests the whole
// buffer from the start.
void DigestOurs(benchmark::State& state, uint32_t id) {
  DigestContext c;
  Crypt_InitDigest(&c.algorithm, id);
  uint8_t out[CRYPT_MAX_DIGEST_LENGTH];
  for (auto _ : state) {
    Crypt_Digest(&c, Data().data(), uint32_t(kDataSize), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

// EVP_Digest does the start, update and finish in one call, so each iteration is likewise one
// complete digest.
void DigestReference(benchmark::State& state, const EVP_MD* md) {
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(Data().data(), kDataSize, out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void Sha1Ours(benchmark::State& s) {
  DigestOurs(s, CRYPT_DIGEST_SHA1);
}
void Sha1Reference(benchmark::State& s) {
  DigestReference(s, EVP_sha1());
}
void Md5Ours(benchmark::State& s) {
  DigestOurs(s, CRYPT_DIGEST_MD5);
}
void Md5Reference(benchmark::State& s) {
  DigestReference(s, EVP_md5());
}
BENCHMARK(Sha1Ours)->Name("sha1/larkspan");
BENCHMARK(Sha1Reference)->Name("sha1/reference");
BENCHMARK(Md5Ours)->Name("md5/larkspan");
BENCHMARK(Md5Reference)->Name("md5/reference");

// AES-128 takes the first 16 bytes and 3DES the first 24, on both sides.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void CbcOurs(benchmark::State& state, uint32_t id, uint32_t key_length, uint32_t block) {
  std::vector<uint8_t> out(kDataSize);
  CipherSpec spec = {Crypt_CbcSpec(id), 1, kKey, key_length, kIv, block};
  CipherContext c;
  for (auto _ : state) {
    // Set up again in each iteration, so the key setup is timed here as it is in the reference,
    // and each pass starts from the same IV.
    Crypt_InitCipherContext(&c, &spec);
    Crypt_CipherUpdate(&c, Data().data(), uint32_t(kDataSize), out.data());
    Crypt_CipherFinal(&c);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void CbcReference(benchmark::State& state, const EVP_CIPHER* cipher) {
  std::vector<uint8_t> out(kDataSize + 32);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIv);
    // With padding on, libcrypto would add a whole block to input that already ends on a block
    // boundary, giving 65552 bytes for AES instead of 65536.
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n, Data().data(), int(kDataSize));
    // The write position uses n from the update, before this call replaces it. With no padding and
    // no partial block left, the final step adds no bytes.
    EVP_EncryptFinal_ex(c, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void AesOurs(benchmark::State& s) {
  CbcOurs(s, CRYPT_BLOCK_AES, 16, 16);
}
void AesReference(benchmark::State& s) {
  CbcReference(s, EVP_aes_128_cbc());
}
void Des3Ours(benchmark::State& s) {
  CbcOurs(s, CRYPT_BLOCK_DES3, 24, 8);
}
void Des3Reference(benchmark::State& s) {
  CbcReference(s, EVP_des_ede3_cbc());
}
BENCHMARK(AesOurs)->Name("aes128_cbc/larkspan");
BENCHMARK(AesReference)->Name("aes128_cbc/reference");
BENCHMARK(Des3Ours)->Name("3des_cbc/larkspan");
BENCHMARK(Des3Reference)->Name("3des_cbc/reference");

// Deterministic operands of `bits` bits: an odd modulus with the top bit set,
// a base below it and an exponent of `exponent_bits` bits.
struct ModExpData {
  std::vector<uint8_t> modulus, base, exponent;
  ModExpData(int bits, int exponent_bits) {
    uint32_t x = 12345;
    // A linear congruential generator modulo 2^32. It returns bits 16 to 23, because the lowest
    // bits of such a generator repeat after very few steps. The seed is fixed, so both sides of a
    // pair get the same operands.
    auto next = [&x] { return uint8_t((x = x * 1103515245u + 12345u) >> 16); };
    modulus.resize(bits / 8), base.resize(bits / 8), exponent.resize(exponent_bits / 8);
    for (auto& b : modulus) b = next();
    for (auto& b : base) b = next();
    for (auto& b : exponent) b = next();
    // The bytes are big-endian, so index 0 holds the top bits. Setting the modulus's top bit and
    // clearing the base's keeps the base smaller without a comparison, and the exponent's top bit
    // gives it its full length. Montgomery reduction needs the odd modulus.
    modulus[0] |= 0x80, modulus.back() |= 1, base[0] &= 0x7F, exponent[0] |= 0x80;
    if (exponent_bits == 24) exponent = {0x01, 0x00, 0x01};  // 65537
  }
};

void ModExpOurs(benchmark::State& state, int bits, int exponent_bits) {
  ModExpData d(bits, exponent_bits);
  // Four bytes to a word: 1024 bits are 128 bytes, or 32 words, and 2048 bits are 64 words. The
  // exponent gets the same room even when it is only three bytes long.
  const uint32_t words = uint32_t(d.modulus.size() / 4);
  BigInt* m = Crypt_BnNew(words);
  BigInt* b = Crypt_BnNew(words);
  BigInt* e = Crypt_BnNew(words);
  BigInt* r = Crypt_BnNew(words);
  Crypt_BnFromBytes(m, d.modulus.data(), uint32_t(d.modulus.size()));
  Crypt_BnFromBytes(b, d.base.data(), uint32_t(d.base.size()));
  Crypt_BnFromBytes(e, d.exponent.data(), uint32_t(d.exponent.size()));
  // Done before the loop, so the time per operation leaves out any precomputation for the modulus.
  if (Crypt_BnWantsPrecompute(m, e)) Crypt_BnPrecompute(m);
  for (auto _ : state) benchmark::DoNotOptimize(Crypt_BnModExp(r, b, e, m));
  Crypt_BnFree(m), Crypt_BnFree(b), Crypt_BnFree(e), Crypt_BnFree(r);
}

void ModExpReference(benchmark::State& state, int bits, int exponent_bits) {
  ModExpData d(bits, exponent_bits);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* m = BN_bin2bn(d.modulus.data(), int(d.modulus.size()), nullptr);
  BIGNUM* b = BN_bin2bn(d.base.data(), int(d.base.size()), nullptr);
  BIGNUM* e = BN_bin2bn(d.exponent.data(), int(d.exponent.size()), nullptr);
  BIGNUM* r = BN_new();
  // The one BN_CTX lends its temporary numbers to each call, so they need not be allocated afresh
  // every time.
  for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp(r, b, e, m, ctx));
  BN_free(m), BN_free(b), BN_free(e), BN_free(r);
  BN_CTX_free(ctx);
}

// A 1024- and a 2048-bit private-key operation (full-size exponent) and the
// 2048-bit public operation (e = 65537).
#define LARK_MODEXP_CASE(name, bits, exponent_bits)                              \
  void name##Ours(benchmark::State& s) {                                         \
    ModExpOurs(s, bits, exponent_bits);                                          \
  }                                                                              \
  void name##Reference(benchmark::State& s) {                                    \
    ModExpReference(s, bits, exponent_bits);                                     \
  }                                                                              \
  BENCHMARK(name##Ours)->Name(#name "/larkspan")->Unit(benchmark::kMicrosecond); \
  BENCHMARK(name##Reference)->Name(#name "/reference")->Unit(benchmark::kMicrosecond)

LARK_MODEXP_CASE(modexp1024_private, 1024, 1024);
LARK_MODEXP_CASE(modexp2048_private, 2048, 2048);
// 24 exponent bits select the fixed 65537 in ModExpData. It has only two bits set, so it takes far
// fewer multiplications than the full-size exponents above.
LARK_MODEXP_CASE(modexp2048_public, 2048, 24);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
