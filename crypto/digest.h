// Message digests (MD2, MD5, SHA-1) and HMAC over them, reached through a
// descriptor filled from a small algorithm id so that callers pick the digest
// at run time.
//
// Does not: allocate, keep pointers to memory of its own, or check that a
// context's descriptor was filled (calling an operation on an unfilled
// context is a caller error). Every final zero-fills the state it finishes,
// so a state must be initialised again before it is reused. Contexts are
// plain records owned by the caller; clearing one is zero-filling it.
//
// Does: the three digests exactly as their standards define them, HMAC with
// a 64-byte block for all three (MD2 included), and keyed HMAC contexts that
// compute any number of messages.
#pragma once

#include <cstdint>

// Algorithm ids; the DER layer's algorithm numbers use the same values.
enum : uint32_t {
  CRYPT_DIGEST_NONE = 0,  // digest length 0; every operation does nothing
  CRYPT_DIGEST_MD2 = 1,   // 16 bytes
  CRYPT_DIGEST_MD5 = 2,   // 16 bytes
  CRYPT_DIGEST_SHA1 = 3,  // 20 bytes
};
enum : uint32_t { CRYPT_MAX_DIGEST_LENGTH = 20 };

struct Md2State {
  uint8_t x[48];         // 16 state bytes, the current block, their XOR
  uint8_t checksum[16];  // running checksum of all whole blocks
  uint32_t waiting;      // bytes of the current block filled, 0..15
};

struct Md5State {
  uint32_t abcd[4];   // chaining words A, B, C, D
  uint32_t count[2];  // bytes hashed so far: low word, high word
  uint8_t block[64];  // partial block waiting for more input
};

struct Sha1State {
  uint32_t h[5];      // chaining words H0..H4
  uint32_t count[2];  // bytes hashed so far: low word, high word
  uint8_t block[64];  // partial block waiting for more input
};

// Room for any one algorithm's state.
union DigestState {
  Md2State md2;
  Md5State md5;
  Sha1State sha1;
};

using DigestInitFn = void (*)(void* state);
using DigestUpdateFn = void (*)(void* state, const uint8_t* bytes, uint32_t length);
using DigestFinalFn = void (*)(void* state, uint8_t* out);

struct DigestAlgorithm {
  uint32_t id;            // CRYPT_DIGEST_*
  uint32_t length;        // digest length in bytes: 0, 16 or 20
  DigestInitFn init;      // starts a message in a state
  DigestUpdateFn update;  // hashes more bytes
  DigestFinalFn final;    // writes the digest (out may be null) and clears the state
};

struct DigestContext {
  DigestAlgorithm algorithm;  // filled by Crypt_InitDigest
  DigestState state;          // the running state
};

struct HmacContext {
  DigestAlgorithm algorithm;  // filled by Crypt_HmacInit
  DigestState working;        // the message being computed
  DigestState inner;          // state after hashing the inner pad
  DigestState outer;          // state after hashing the outer pad
};

// Descriptors and generic contexts.
int Crypt_DigestLength(uint32_t id);  // 0, 16 or 20; -1 for an unknown id
int Crypt_InitDigest(DigestAlgorithm* descriptor, uint32_t id);  // 1, or 0 (left unchanged)
void Crypt_DigestInit(DigestContext* context);
void Crypt_DigestUpdate(DigestContext* context, const void* bytes, uint32_t length);
void Crypt_DigestFinal(DigestContext* context, uint8_t* out);
void Crypt_Digest(DigestContext* context, const void* bytes, uint32_t length, uint8_t* out);
void Crypt_ClearDigest(DigestContext* context);
uint32_t Crypt_DigestAlgorithmId(const void* context);  // a DigestContext or an HmacContext

// The algorithms themselves, for callers whose algorithm is fixed.
void Crypt_Md2Init(void* state);
void Crypt_Md2Update(void* state, const uint8_t* bytes, uint32_t length);
void Crypt_Md2Final(void* state, uint8_t* out);
void Crypt_Md5Init(void* state);
void Crypt_Md5Update(void* state, const uint8_t* bytes, uint32_t length);
void Crypt_Md5Final(void* state, uint8_t* out);
void Crypt_Sha1Init(void* state);
void Crypt_Sha1Update(void* state, const uint8_t* bytes, uint32_t length);
void Crypt_Sha1Final(void* state, uint8_t* out);

// HMAC. Crypt_HmacInit keys the context (1, or 0 for an unknown id; id 0
// keys nothing and every later call does nothing). Every message begins with
// Crypt_HmacStart. The final's output buffer must hold a whole digest.
int Crypt_HmacInit(HmacContext* context, uint32_t id, const void* key, uint32_t key_length);
void Crypt_HmacStart(HmacContext* context);
void Crypt_HmacUpdate(HmacContext* context, const void* bytes, uint32_t length);
void Crypt_HmacFinal(HmacContext* context, uint8_t* out);
void Crypt_Hmac(HmacContext* context, const void* bytes, uint32_t length, uint8_t* out);
void Crypt_ClearHmac(HmacContext* context);
