// Password-based encryption for PKCS #12 files: the PKCS #5 v1.5 schemes
// (PBES1) and the PKCS #12 schemes, their two key derivations, one cipher
// pass with the pad bytes, and the PKCS #12 integrity MAC.
//
// Does not: know PBES2 or PBKDF2 (such algorithms have no PbeParams), keep
// any state between calls, or tell a wrong password from damaged data (both
// show as bad pad bytes, or as garbage from RC4).
//
// Does: turn a UTF-8 password into the UTF-16 big-endian form with two zero
// octets that the PKCS #12 derivation hashes (bytes that are not UTF-8 are
// taken one character each), refuse iteration counts above
// CRYPT_PBE_MAX_ITERATIONS so that a hostile file cannot stall the program,
// and clear every derived key, IV and intermediate block before freeing it.
//
// Results: a length, or the negative PBE_ERR_* codes below.
#pragma once

#include <cstdint>

struct CipherSpec;

enum : int32_t {
  PBE_ERR_FAILED = -1,           // another scheme
  PBE_ERR_NO_MEMORY = -6,        // a block could not be had
  PBE_ERR_UNSUPPORTED = -10001,  // PKCS #5 v2 (scheme 1)
  PBE_ERR_DIGEST = -10002,       // a digest the scheme cannot use
  PBE_ERR_PADDING = -10502,      // bad pad bytes: wrong password or damaged data
  PBE_ERR_PARAMETERS = -10503,   // bad salt or iteration count
};

enum : int32_t {
  PBE_SCHEME_PKCS5 = 0,                // PKCS #5 v1.5
  PBE_SCHEME_PBES2 = 1,                // PKCS #5 v2: not supported
  PBE_SCHEME_PKCS12 = 2,               // PKCS #12 appendix B
  CRYPT_PBE_MAX_ITERATIONS = 1000000,  // above this a count is refused
};

// A password length that stands for no password at all: the PKCS #12
// derivation then hashes no password octets, not even the two zeros of an
// empty one. Some programs protect files "without a password" so.
enum : int32_t { PBE_NO_PASSWORD = -1 };

// Purpose bytes of the PKCS #12 derivation.
enum : uint8_t { PBE_ID_KEY = 1, PBE_ID_IV = 2, PBE_ID_MAC = 3 };

struct PbeParams {
  int32_t scheme;      // PBE_SCHEME_*
  int32_t digest;      // DigestAlgorithm id: 1 MD2, 2 MD5, 3 SHA-1
  uint32_t cipher;     // CipherSpec spec word
  int32_t key_length;  // bytes of key
  int32_t iv_length;   // bytes of IV; 1 means none
};

struct PbeContext {
  const PbeParams* params;  // the scheme
  int32_t direction;        // 0 decrypt, 1 encrypt
  const uint8_t* password;  // UTF-8 bytes, the caller's
  int32_t password_length;  // bytes at password, or PBE_NO_PASSWORD
  const uint8_t* salt;      // the caller's
  int32_t salt_length;      // bytes at salt
  int32_t iterations;       // 1 .. CRYPT_PBE_MAX_ITERATIONS
};

const PbeParams* Crypt_PbeParams(int32_t oid_index);  // null for any other algorithm
int32_t Crypt_PbeSetup(const PbeParams* params, int32_t direction, const uint8_t* password,
                       int32_t password_length, const uint8_t* salt, int32_t salt_length,
                       int32_t iterations, PbeContext* out);  // 0 or a code
// Out has room for length bytes (decrypting) or length + 8 (encrypting).
int32_t Crypt_PbeDecrypt(const PbeContext* context, const uint8_t* data, int32_t length,
                         uint8_t* out);
int32_t Crypt_Pkcs5DeriveKey(const PbeContext* context, uint8_t out[16]);  // 0 or a code
int32_t Crypt_Pkcs12DeriveKey(int32_t digest, uint8_t id, const uint8_t* password,
                              int32_t password_length, const uint8_t* salt, int32_t salt_length,
                              int32_t iterations, int32_t n, uint8_t* out);  // 0 or a code
// A block of the password in BMPString form with its two zero octets (free
// with Mem_Free after clearing); 0, or -6.
int32_t Crypt_PasswordToBmp(const uint8_t* password, int32_t length, uint8_t** out,
                            int32_t* out_length);
int32_t Crypt_PbeCipher(const CipherSpec* operation, const uint8_t* data, int32_t length,
                        uint8_t* out);
int32_t Crypt_Pkcs12Mac(int32_t digest, const uint8_t* password, int32_t password_length,
                        const uint8_t* salt, int32_t salt_length, int32_t iterations,
                        const uint8_t* data, int32_t length, uint8_t* out);
