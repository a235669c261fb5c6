// The cipher suites the SSL client can negotiate, with their ciphers and MAC
// digests, and the suite configuration that says which are offered in which
// order.
//
// Does not: decide what is safe to offer (the context's defaults do), know
// any key exchange but RSA, or touch a connection.
//
// Does: one table of 18 suites (row 0 the null suite in force before the
// first ChangeCipherSpec), the cipher and MAC tables they point into, and the
// lookups and writers over a configuration.
#pragma once

#include <cstdint>

enum : int32_t {
  SSL_SUITE_COUNT = 18,  // rows of the suite table, row 0 the null suite
  SSL_V2_SLOTS = 6,      // SSL 2.0 kinds a configuration can hold
  SSL_V3_SLOTS = 11,     // SSL 3.0/TLS suites a configuration can hold
  SSL_SUITE_CONFIG_WORDS = 19,
};

enum : uint32_t {
  SSL_CIPHER_STREAM = 1,  // cipher flag: a stream cipher
  SSL_CIPHER_EXPORT = 2,  // cipher flag: an export cipher (40-bit key material)
};

struct SslSuite {
  const char* name;      // the suite's standard name
  uint8_t code[3];       // SSL 2.0 kind form; SSL 3.0/TLS suites as 00 and their code
  uint8_t cipher;        // row of the cipher table
  uint8_t mac;           // row of the MAC table
  uint8_t key_exchange;  // 1 RSA (0 for the null suite)
};

struct SslCipher {
  uint32_t flags;         // SSL_CIPHER_*
  uint32_t spec;          // CipherSpec word (stream bit and id, or CBC over a block id)
  uint32_t key_material;  // bytes taken from the key block
  uint32_t key_length;    // bytes given to the cipher
  uint32_t iv_length;     // bytes of IV, 0 for stream ciphers
  uint32_t block;         // block size, 1 for stream ciphers
};

struct SslMac {
  uint32_t digest;    // DigestAlgorithm id, 0 none
  uint32_t length;    // MAC bytes
  uint32_t ssl3_pad;  // SSL 3.0 pad bytes: 48 MD5, 40 SHA-1
};

// The 19-word suite configuration: counts, then slots of suite-table rows.
struct SslSuiteConfig {
  int32_t v2_count;          // SSL 2.0 kinds offered, 0..6
  int32_t v3_count;          // SSL 3.0/TLS suites offered, 0..11
  int32_t v2[SSL_V2_SLOTS];  // rows 1..6 in preference order
  int32_t v3[SSL_V3_SLOTS];  // rows 7..17 in preference order
};
static_assert(sizeof(SslSuiteConfig) == SSL_SUITE_CONFIG_WORDS * 4, "19 words");

extern const SslSuite kSslSuites[SSL_SUITE_COUNT];
extern const SslCipher kSslCiphers[10];
extern const SslMac kSslMacs[3];

// The cipher and MAC rows of a suite row (row 0 for an invalid row).
const SslCipher* Ssl_SuiteCipher(int32_t suite);
const SslMac* Ssl_SuiteMac(int32_t suite);
int Ssl_SuiteIsExport(int32_t suite);

// Configured SSL 2.0 kinds (3 bytes each) / SSL 3.0/TLS suites (2 bytes each,
// or 3 with two_byte 0); answer the bytes written (only measured with null out).
int32_t Ssl_WriteSpecsV2(const SslSuiteConfig* config, uint8_t* out);
int32_t Ssl_WriteSuites(const SslSuiteConfig* config, int two_byte, uint8_t* out);
// The row of the configured kind / suite with these code bytes, -1 if none.
int32_t Ssl_FindSpecV2(const SslSuiteConfig* config, const uint8_t* code);
int32_t Ssl_FindSuite(const SslSuiteConfig* config, const uint8_t* code);
// Padding bytes before the pad-length byte for a cipher row: 0 for a stream
// cipher, else (block - length mod block) mod block.
uint32_t Ssl_PadLength(int32_t cipher, uint32_t length);
// 1 when the configuration names only rows of the right family, without
// repeats, and its counts fit.
int Ssl_SuiteConfigValid(const SslSuiteConfig* config);
