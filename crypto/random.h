// The SSL layer's random bytes: client randoms, pre-master secrets, SSL 2.0
// master keys and challenges, and the non-zero padding bytes of RSA
// encryption.
//
// Does not: take its entropy from the engine clock or the engine's general
// random generator (both are predictable), block once the kernel's generator
// is ready, or serve more than one thread.
//
// Does: every byte handed out is a byte of the kernel's cryptographic
// generator (getrandom) combined by XOR with the output of a hashed 128-bit
// counter pool. The pool is keyed from the kernel's generator, reseeded after
// every 512 bytes, and callers may stir more material into it with
// Crypt_RngMix; so the bytes are at least as unpredictable as the kernel's.
// The pool hash H(x) is SHA-1 of x, its last 16 bytes encrypted with RC4
// keyed by its first 4.
//
// Results: 1 done, 0 when the kernel's generator cannot be read (nothing
// predictable is handed out then).
#pragma once

#include <cstdint>

struct RandomPool {
  uint32_t counter;    // bytes handed out since the last seeding; 512 or more reseeds
  uint8_t pool[16];    // the state, a 128-bit big-endian counter
  uint32_t left;       // unread bytes at the end of `output`, 0..16
  uint8_t output[16];  // the last output block; its last `left` bytes are unread
};

enum : uint32_t { CRYPT_RNG_RESEED_BYTES = 512 };

int Crypt_RngInit(RandomPool* pool, uint32_t seed);
int Crypt_RngSeed(RandomPool* pool, uint32_t seed);
void Crypt_RngMix(RandomPool* pool, const uint8_t* bytes, uint32_t n);
void Crypt_RngHash(uint8_t* out, const uint8_t* bytes, uint32_t n);
int Crypt_RngGenerate(RandomPool* pool, uint8_t* out, uint32_t n);
void Crypt_RngClear(RandomPool* pool);

// Fills out from the kernel's cryptographic generator; 1, or 0 on failure.
int Crypt_SecureRandom(void* out, uint32_t n);
