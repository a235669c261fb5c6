// Symmetric ciphers: the RC4 stream cipher, the RC2, DES, two- and three-key
// triple DES and AES block ciphers, and cipher-block chaining (CBC), reached
// through descriptors filled from a CipherSpec so that callers choose the
// cipher at run time.
//
// Does not: allocate, add or remove padding (callers pad to whole blocks),
// hold back the last block when decrypting, check DES parity bits, or keep
// pointers to memory of its own. CBC is the only chaining mode. The block
// functions work on whole blocks only; partial blocks are handled by the
// chaining update alone. Records are owned by their callers; clearing one is
// zero-filling it.
//
// Results: the init and set-key functions answer 1 ok, 0 unsupported (an
// unknown id or mode, a key of a length the cipher cannot take, an IV length
// other than the block length); the record is then unusable. Updates answer
// the bytes written. A chaining final answers 1, or 0 when a partial block
// was still waiting and has been dropped.
//
// In and out may be the same buffer in every update and block operation.
// A chaining update writes whole blocks only, so out must have room for the
// bytes waiting plus length, rounded down to whole blocks.
#pragma once

#include <cstdint>

struct CipherSpec {
  uint32_t spec;        // bit 31 stream; bits 16-30 chaining mode; bits 0-15 algorithm id
  uint32_t direction;   // nonzero encrypt, 0 decrypt (block ciphers only)
  const uint8_t* key;   // key bytes
  uint32_t key_length;  // bytes at key
  const uint8_t* iv;    // initial chaining block (block ciphers)
  uint32_t iv_length;   // bytes at iv: the cipher's block length, at most 16
};

enum : uint32_t {
  CRYPT_SPEC_STREAM = 0x80000000u,  // spec bit: a stream cipher
  CRYPT_MODE_CBC = 1,               // the only chaining mode
  CRYPT_SPEC_MODE_SHIFT = 16,
  CRYPT_SPEC_MODE_MASK = 0x7FFF,
  CRYPT_SPEC_ID_MASK = 0xFFFF,

  // Stream cipher ids.
  CRYPT_STREAM_NONE = 0,  // copies the input
  CRYPT_STREAM_RC4 = 1,

  // Block cipher ids.
  CRYPT_BLOCK_RC2 = 0,   // 8-byte blocks; 1..128 key bytes used, effective bits 8 x key bytes
  CRYPT_BLOCK_DES = 1,   // 8-byte blocks; 8-byte key
  CRYPT_BLOCK_DES2 = 2,  // triple DES, keys K1 K2 K1; 16-byte key
  CRYPT_BLOCK_DES3 = 3,  // triple DES, keys K1 K2 K3; 24-byte key
  CRYPT_BLOCK_AES = 4,   // 16-byte blocks; 16-, 24- or 32-byte key

  CRYPT_MAX_BLOCK = 16,  // bytes in the largest block and IV
};

// The spec word of a block cipher in CBC, and of a stream cipher.
constexpr uint32_t Crypt_CbcSpec(uint32_t id) {
  return CRYPT_MODE_CBC << CRYPT_SPEC_MODE_SHIFT | id;
}
constexpr uint32_t Crypt_StreamSpec(uint32_t id) {
  return CRYPT_SPEC_STREAM | id;
}

// ---- Stream ciphers ----

struct Rc4State {
  uint8_t s[256];  // the permutation
  uint32_t i, j;   // keystream indices, 0..255
};

using StreamInitFn = void (*)(void* state, const uint8_t* key, uint32_t key_length);
using StreamProcessFn = void (*)(void* state, const uint8_t* in, uint32_t length, uint8_t* out);
using StreamTermFn = void (*)(void* state);

struct StreamCipher {
  uint32_t id;              // CRYPT_STREAM_*
  StreamInitFn init;        // keys the state
  StreamProcessFn process;  // encrypts or decrypts (the same operation)
  StreamTermFn term;        // clears the state
  Rc4State state;           // the cipher state
};

// ---- Block ciphers ----

struct AesKey {
  uint32_t rounds;   // 10, 12 or 14
  uint32_t enc[60];  // encryption round keys, (rounds + 1) x 4 words
  uint32_t dec[60];  // round keys of the equivalent inverse cipher
};

struct DesKey {
  uint32_t k[3][32];  // one, two or three DES schedules of 16 rounds x 2 words
};

struct Rc2Key {
  uint16_t k[64];  // expanded key words
};

union BlockKeySchedule {
  AesKey aes;
  DesKey des;
  Rc2Key rc2;
};

using BlockSetKeyFn = int (*)(void* schedule, const uint8_t* key, uint32_t key_length);
using BlockFn = void (*)(const void* schedule, const uint8_t* in, uint8_t* out);

struct BlockCipher {
  uint32_t id;                // CRYPT_BLOCK_*
  BlockSetKeyFn set_key;      // builds the schedule: 1 ok, 0 unusable key
  BlockFn encrypt_block;      // one block
  BlockFn decrypt_block;      // one block
  BlockKeySchedule schedule;  // the key schedule
  uint32_t block_length;      // bytes per block: 8 or 16
};

struct BlockModeCipher;
using BlockModeInitFn = int (*)(BlockModeCipher* area, const CipherSpec* spec);
using BlockModeRunFn = void (*)(BlockModeCipher* area, const uint8_t* in, uint32_t length,
                                uint8_t* out);
using BlockModeClearFn = void (*)(BlockModeCipher* area);

struct BlockModeCipher {
  uint32_t mode;                     // CRYPT_MODE_CBC
  BlockModeInitFn init;              // sets up from a spec
  BlockModeRunFn encrypt;            // whole blocks, chained
  BlockModeRunFn decrypt;            // whole blocks, chained
  BlockModeClearFn clear;            // clears IV, chaining block and key schedule
  BlockCipher cipher;                // the block cipher
  uint8_t iv[CRYPT_MAX_BLOCK];       // the initial chaining block
  uint8_t chain[CRYPT_MAX_BLOCK];    // the current chaining block
  uint32_t direction;                // nonzero encrypt
  uint32_t waiting;                  // bytes in `partial`, 0..block length - 1
  uint8_t partial[CRYPT_MAX_BLOCK];  // input waiting for a whole block
};

// ---- Generic context ----

union CipherInner {
  StreamCipher stream;
  BlockModeCipher block;
};

using CipherInitFn = int (*)(CipherInner* inner, const CipherSpec* spec);
using CipherUpdateFn = uint32_t (*)(CipherInner* inner, const uint8_t* in, uint32_t length,
                                    uint8_t* out);
using CipherFinalFn = int (*)(CipherInner* inner);

struct CipherContext {
  CipherInitFn init;      // the inner cipher's init
  CipherUpdateFn update;  // the inner cipher's update
  CipherFinalFn final;    // the inner cipher's final
  CipherInner inner;      // a stream cipher or a chaining-mode cipher
  uint32_t kind;          // 0 chaining mode, 1 stream
};

int Crypt_InitCipherContext(CipherContext* context, const CipherSpec* spec);
uint32_t Crypt_CipherUpdate(CipherContext* context, const uint8_t* in, uint32_t length,
                            uint8_t* out);
int Crypt_CipherFinal(CipherContext* context);

int Crypt_InitStreamCipher(StreamCipher* cipher, const CipherSpec* spec);
uint32_t Crypt_StreamUpdate(StreamCipher* cipher, const uint8_t* in, uint32_t length, uint8_t* out);
int Crypt_StreamFinal(StreamCipher* cipher);  // always 1

int Crypt_InitBlockModeCipher(BlockModeCipher* cipher, const CipherSpec* spec);
uint32_t Crypt_BlockModeUpdate(BlockModeCipher* cipher, const uint8_t* in, uint32_t length,
                               uint8_t* out);
int Crypt_BlockModeFinal(BlockModeCipher* cipher);

int Crypt_InitBlockCipher(BlockCipher* cipher, const CipherSpec* spec);

// The ciphers themselves.
void Crypt_Rc4SetKey(void* state, const uint8_t* key, uint32_t key_length);
void Crypt_Rc4Process(void* state, const uint8_t* in, uint32_t length, uint8_t* out);
void Crypt_Rc4Clear(void* state);
int Crypt_Rc2SetKey(void* schedule, const uint8_t* key, uint32_t key_length);
void Crypt_Rc2EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
void Crypt_Rc2DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
int Crypt_DesSetKey(void* schedule, const uint8_t* key, uint32_t key_length);
void Crypt_DesEncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
void Crypt_DesDecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
int Crypt_Des2SetKey(void* schedule, const uint8_t* key, uint32_t key_length);
void Crypt_Des2EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
void Crypt_Des2DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
int Crypt_Des3SetKey(void* schedule, const uint8_t* key, uint32_t key_length);
void Crypt_Des3EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
void Crypt_Des3DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
int Crypt_AesSetKey(void* schedule, const uint8_t* key, uint32_t key_length);
void Crypt_AesEncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
void Crypt_AesDecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out);
