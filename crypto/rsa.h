// RSA with PKCS #1 v1.5 padding: block type 2 encryption, block type 1
// signatures over MD2, MD5 or SHA-1 DigestInfos, DER private keys and key
// generation. Keys are big-endian byte strings; numbers exist only inside an
// operation.
//
// Does not: use OAEP or PSS, use the Chinese remainder theorem, or run in
// constant time. The private operation hides its input from timing by
// blinding it with a fresh random factor from the kernel's generator, so it
// needs the public exponent as well as the private one.
//
// Results: RSA_OK (0) or the negative codes below; the Set/Copy/FromDer/
// Generate functions answer 1 or 0; Crypt_RsaVerify answers 1 valid, 0 not.
#pragma once

#include <cstdint>

struct RandomPool;

enum : int {
  RSA_OK = 0,
  RSA_ERR_FAILED = -1,      // arithmetic or random source failed
  RSA_ERR_NO_MEMORY = -6,   // a block could not be had
  RSA_ERR_TOO_LONG = -100,  // input too long for the block
  RSA_ERR_PADDING = -200,   // bad padding after decryption
  RSA_ERR_NUMBERS = -300,   // a number cannot be loaded or stored
};

enum : uint32_t {
  RSA_KEY_REFERENCES_DER = 2,  // the parts point into DER bytes held by the caller
  RSA_KEY_OWNS_BUFFER = 4,     // `buffer` is a fixed block the key frees
};

// Part indices, in the record's order.
enum : int {
  RSA_N = 0,            // modulus
  RSA_E = 1,            // public exponent
  RSA_D = 2,            // private exponent
  RSA_P = 3,            // prime 1
  RSA_Q = 4,            // prime 2
  RSA_EXPONENT1 = 5,    // d mod (p - 1)
  RSA_EXPONENT2 = 6,    // d mod (q - 1)
  RSA_COEFFICIENT = 7,  // q^-1 mod p
  RSA_PART_COUNT = 8,
};

struct RsaPart {
  uint32_t length;       // bytes; 0 when absent
  const uint8_t* bytes;  // big-endian, no sign octet
};

struct RsaKey {
  uint32_t flags;                 // RSA_KEY_*
  uint8_t* buffer;                // owned block (OWNS_BUFFER) or the DER the parts point into
  uint32_t buffer_length;         // bytes at buffer
  RsaPart parts[RSA_PART_COUNT];  // n, e, d, p, q, exponent 1, exponent 2, coefficient
};

// The high half of a signature algorithm word: the two RSA signature kinds.
enum : uint32_t { RSA_SIG_PKCS1 = 1, RSA_SIG_OIW = 2 };

// Records and buffers.
void Crypt_RsaKeyInit(RsaKey* key, uint32_t flags);
void Crypt_RsaKeyTerm(RsaKey* key);
void Crypt_RsaKeyAllocBuffer(RsaKey* key, uint32_t n);
void Crypt_RsaKeyFreeBuffer(RsaKey* key);
int Crypt_RsaSetPublicSizes(RsaKey* key, uint32_t modulus_length, uint32_t exponent_length);
// Note the argument order: d's length comes before e's.
int Crypt_RsaSetPrivateSizes(RsaKey* key, uint32_t n, uint32_t d, uint32_t e, uint32_t p,
                             uint32_t q, uint32_t exponent1, uint32_t exponent2,
                             uint32_t coefficient);
int Crypt_RsaKeyFromDer(RsaKey* key, const uint8_t* der, uint32_t length);
int Crypt_RsaCopyPublicKey(const RsaKey* source, int by_reference, RsaKey* destination);

// Raw operations on k-byte blocks (k = modulus length). An input shorter
// than k is taken as a number of that many bytes.
int Crypt_RsaPublicOp(const RsaKey* key, const uint8_t* in, uint32_t in_length, uint8_t* out);
int Crypt_RsaPrivateOp(const RsaKey* key, const uint8_t* in, uint32_t in_length, uint8_t* out);

// Padded operations. `out` has room for k bytes.
int Crypt_RsaPublicEncrypt(const RsaKey* key, RandomPool* pool, const uint8_t* data,
                           uint32_t length, uint8_t* out, uint32_t* out_length);
int Crypt_RsaPublicDecrypt(const RsaKey* key, const uint8_t* block, uint32_t length, uint8_t* out,
                           uint32_t out_size, uint32_t* out_length);
int Crypt_RsaPrivateEncrypt(const RsaKey* key, const uint8_t* data, uint32_t length, uint8_t* out,
                            uint32_t* out_length);
int Crypt_RsaPrivateDecrypt(const RsaKey* key, const uint8_t* block, uint32_t length, uint8_t* out,
                            uint32_t out_size, uint32_t* out_length);

// Signatures; `algorithm` is RSA_SIG_* << 16 | digest id.
int Crypt_RsaVerify(const RsaKey* key, uint32_t algorithm, const uint8_t* data, uint32_t length,
                    const uint8_t* signature, uint32_t signature_length);
int Crypt_RsaSign(const RsaKey* key, uint32_t algorithm, const uint8_t* data, uint32_t length,
                  uint8_t* out);

// The digest of a span for digest ids 1-3; answers its length, 0 otherwise.
uint32_t Crypt_DigestOf(uint32_t id, const uint8_t* data, uint32_t length, uint8_t* out);

int Crypt_RsaGenerateKey(RsaKey* key, uint32_t exponent, uint32_t bits);
