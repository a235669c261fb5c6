// RSA signatures and certificate parsing against OpenSSL's libcrypto on the
// same key and bytes. The private operation here is blinded and uses no
// Chinese remainder theorem, so signing is expected to be several times
// slower than the reference; verification and parsing should be close.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "crypto/der.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The constructor runs during static initialization, before main starts a benchmark, so the heap
// exists by the time the first Crypt or X509 call needs it.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// One 2048-bit key, made by libcrypto, in both forms.
struct Key {
  EVP_PKEY* pkey = nullptr;
  Bytes parts[RSA_PART_COUNT];
  // key.parts holds pointers into the buffers of parts above, so those vectors must not be resized
  // once the constructor is done, and a copied Key would still point into the original's buffers.
  RsaKey key;
  Key() {
    pkey = EVP_RSA_gen(2048);
    // The order has to follow the part indices of RsaKey, because name i fills key.parts[i];
    // swapping two entries would hand over, say, the exponent as the modulus.
    static const char* const kNames[RSA_PART_COUNT] = {
        OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
        OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
        OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    Crypt_RsaKeyInit(&key, 0);
    for (int i = 0; i < RSA_PART_COUNT; i++) {
      BIGNUM* bn = nullptr;
      EVP_PKEY_get_bn_param(pkey, kNames[i], &bn);
      // BN_num_bytes leaves out leading zero bytes and BN_bn2bin writes big-endian, so the
      // 2048-bit modulus takes 256 bytes and a public exponent of 65537 takes 3.
      parts[i].resize(size_t(BN_num_bytes(bn)));
      BN_bn2bin(bn, parts[i].data());
      BN_free(bn);
      key.parts[i] = {uint32_t(parts[i].size()), parts[i].data()};
    }
  }
};

// The key is generated once, on the first call. The benchmarks fetch it ahead of their timed
// loops, which keeps key generation out of the results.
const Key& TheKey() {
  static Key key;
  return key;
}

const Bytes& Message() {
  static Bytes m(1000, 0x5A);
  return m;
}

void SignOurs(benchmark::State& state) {
  const Key& k = TheKey();
  Bytes sig(256);
  for (auto _ : state)
    benchmark::DoNotOptimize(Crypt_RsaSign(&k.key, RSA_SIG_PKCS1 << 16 | 3, Message().data(),
                                           uint32_t(Message().size()), sig.data()));
}

void SignReference(benchmark::State& state) {
  const Key& k = TheKey();
  Bytes sig(256);
  for (auto _ : state) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    // EVP_DigestSign reads n as the buffer's capacity and overwrites it with the signature's
    // length, so it is set afresh in each round.
    size_t n = sig.size();
    // RSA keys default to PKCS #1 v1.5 padding here, which matches RSA_SIG_PKCS1 on the other
    // side.
    EVP_DigestSignInit(c, nullptr, EVP_sha1(), nullptr, k.pkey);
    EVP_DigestSign(c, sig.data(), &n, Message().data(), Message().size());
    EVP_MD_CTX_free(c);
    benchmark::DoNotOptimize(sig.data());
  }
}

// PKCS #1 v1.5 signing is deterministic, so the two verify benchmarks, which each call this before
// their loop, check identical bytes.
Bytes Signature() {
  Bytes sig(256);
  Crypt_RsaSign(&TheKey().key, RSA_SIG_PKCS1 << 16 | 3, Message().data(),
                uint32_t(Message().size()), sig.data());
  return sig;
}

void VerifyOurs(benchmark::State& state) {
  const Key& k = TheKey();
  const Bytes sig = Signature();
  for (auto _ : state)
    benchmark::DoNotOptimize(Crypt_RsaVerify(&k.key, RSA_SIG_PKCS1 << 16 | 3, Message().data(),
                                             uint32_t(Message().size()), sig.data(), 256));
}

void VerifyReference(benchmark::State& state) {
  const Key& k = TheKey();
  const Bytes sig = Signature();
  for (auto _ : state) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(c, nullptr, EVP_sha1(), nullptr, k.pkey);
    benchmark::DoNotOptimize(
        EVP_DigestVerify(c, sig.data(), sig.size(), Message().data(), Message().size()));
    EVP_MD_CTX_free(c);
  }
}

BENCHMARK(SignOurs)->Name("rsa2048_sign_sha1/larkspan")->Unit(benchmark::kMicrosecond);
BENCHMARK(SignReference)->Name("rsa2048_sign_sha1/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyOurs)->Name("rsa2048_verify_sha1/larkspan")->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyReference)->Name("rsa2048_verify_sha1/reference")->Unit(benchmark::kMicrosecond);

const Bytes& CertificateBytes() {
  static Bytes der = [] {
    std::ifstream in(LARK_SOURCE_DIR "/crypto/tests/data/v3_all.der", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return der;
}

void ParseOurs(benchmark::State& state) {
  // One Certificate is parsed into again and again, so its creation and release stay outside the
  // timing, while the reference builds and frees an X509 in each round.
  Certificate* c = X509_NewCert(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        X509_ParseCert(c, CertificateBytes().data(), int32_t(CertificateBytes().size())));
  X509_FreeCert(c);
}

void ParseReference(benchmark::State& state) {
  for (auto _ : state) {
    // d2i_X509 moves p past the bytes it consumed, so each round needs a fresh pointer to the
    // start.
    const unsigned char* p = CertificateBytes().data();
    X509* x = d2i_X509(nullptr, &p, long(CertificateBytes().size()));
    // Extensions are decoded on first use; ask for them as the parser here does.
    benchmark::DoNotOptimize(X509_get_key_usage(x));
    X509_free(x);
  }
}

BENCHMARK(ParseOurs)->Name("x509_parse/larkspan")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseReference)->Name("x509_parse/reference")->Unit(benchmark::kMicrosecond);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
