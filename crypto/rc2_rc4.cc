// RC2 with an effective key length of eight bits per key byte, and RC4.
#include <cstring>

#include "crypto/cipher.h"

namespace {

// The key-expansion permutation built from the digits of pi.
const uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// The operand is widened to int, so bits shifted past the top stay until the cast drops them:
// 0x8001 by 1 gives 0x10002 | 1, cut to 0x0003.
inline uint16_t Rotl16(uint16_t x, int n) {
  return uint16_t(x << n | x >> (16 - n));
}
inline uint16_t Rotr16(uint16_t x, int n) {
  return uint16_t(x >> n | x << (16 - n));
}

// Rotation for each of the four words in a mixing step; decryption rotates right by the same
// amounts.
constexpr int kMixShift[4] = {1, 2, 3, 5};

}  // namespace

// Expands the key to 128 bytes and packs them into the 64 words both block functions read. An
// empty key returns 0 with the schedule zeroed; key bytes past 128 are ignored.
int Crypt_Rc2SetKey(void* schedule, const uint8_t* key, uint32_t key_length) {
  auto* k = static_cast<Rc2Key*>(schedule);
  memset(k, 0, sizeof *k);
  if (key_length == 0) return 0;
  if (key_length > 128) key_length = 128;
  // The effective key length is the whole key, so the usual bit mask is 0xFF.
  const uint32_t t = key_length, t8 = key_length;
  uint8_t l[128];
  memcpy(l, key, t);
  // Forward pass: each new byte depends on the one before it and the one a key length back. For a
  // 5-byte key, l[5] comes from l[4] + l[0].
  for (uint32_t i = t; i < 128; i++) l[i] = kPiTable[(l[i - 1] + l[i - t]) & 255];
  l[128 - t8] = kPiTable[l[128 - t8]];
  // The backward pass rebuilds everything below the last t8 bytes from those bytes. With a 5-byte
  // key l[123] has just been replaced and i runs from 122 to 0; with 128 bytes the loop does not
  // run.
  for (int i = 127 - int(t8); i >= 0; i--) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
  for (int i = 0; i < 64; i++) k->k[i] = uint16_t(l[2 * i] | l[2 * i + 1] << 8);
  memset(l, 0, sizeof l);
  return 1;
}

// The whole block is loaded before out is written, so in and out may be the same buffer. Sixteen
// rounds of four steps use each of the 64 schedule words once in the mixing.
void Crypt_Rc2EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  const uint16_t* k = static_cast<const Rc2Key*>(schedule)->k;
  uint16_t r[4];
  for (int i = 0; i < 4; i++) r[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
  int j = 0;
  for (int round = 0; round < 16; round++) {
    for (int i = 0; i < 4; i++) {
      uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
      // Bits set in a pick from b, clear bits pick from c. Words already updated in this round
      // feed the later ones, so the order of i matters.
      r[i] = Rotl16(uint16_t(r[i] + k[j++] + (a & b) + (~a & c)), kMixShift[i]);
    }
    if (round == 4 || round == 10)  // mashing after the fifth and eleventh mixing rounds
      for (int i = 0; i < 4; i++) r[i] = uint16_t(r[i] + k[r[(i + 3) & 3] & 63]);
  }
  for (int i = 0; i < 4; i++) out[2 * i] = uint8_t(r[i]), out[2 * i + 1] = uint8_t(r[i] >> 8);
}

void Crypt_Rc2DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  const uint16_t* k = static_cast<const Rc2Key*>(schedule)->k;
  uint16_t r[4];
  for (int i = 0; i < 4; i++) r[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
  int j = 63;
  for (int round = 0; round < 16; round++) {
    // Words are undone from 3 down to 0, since encryption changed r[3] last, using the new values
    // of the others.
    for (int i = 3; i >= 0; i--) {
      uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
      r[i] = uint16_t(Rotr16(r[i], kMixShift[i]) - k[j--] - (a & b) - (~a & c));
    }
    // Rounds count backwards here, yet the test is the same: after round 4 the mixing rounds 15 to
    // 11 are undone, which is where the mash after round 10 sits, and after round 10 the one after
    // round 4 is due.
    if (round == 4 || round == 10)
      for (int i = 3; i >= 0; i--) r[i] = uint16_t(r[i] - k[r[(i + 3) & 3] & 63]);
  }
  for (int i = 0; i < 4; i++) out[2 * i] = uint8_t(r[i]), out[2 * i + 1] = uint8_t(r[i] >> 8);
}

// Must run before Crypt_Rc4Process. An empty key leaves the table in plain ascending order.
void Crypt_Rc4SetKey(void* state, const uint8_t* key, uint32_t key_length) {
  auto* s = static_cast<Rc4State*>(state);
  for (int i = 0; i < 256; i++) s->s[i] = uint8_t(i);
  s->i = s->j = 0;
  if (key_length == 0) return;
  uint8_t j = 0;
  for (uint32_t i = 0, k = 0; i < 256; i++) {
    uint8_t v = s->s[i];
    j = uint8_t(j + v + key[k]);
    s->s[i] = s->s[j];
    s->s[j] = v;
    // A short key is repeated over the 256 steps; bytes of a key beyond 256 are not reached.
    if (++k == key_length) k = 0;
  }
}

// The same call encrypts and decrypts. The positions are saved at the end, so data split over
// several calls gives the same output as one call, and out may equal in.
void Crypt_Rc4Process(void* state, const uint8_t* in, uint32_t length, uint8_t* out) {
  auto* s = static_cast<Rc4State*>(state);
  uint8_t i = uint8_t(s->i), j = uint8_t(s->j);
  for (uint32_t n = 0; n < length; n++) {
    i = uint8_t(i + 1);
    uint8_t a = s->s[i];
    j = uint8_t(j + a);
    uint8_t b = s->s[j];
    s->s[i] = b;
    s->s[j] = a;
    out[n] = in[n] ^ s->s[uint8_t(a + b)];
  }
  s->i = i, s->j = j;
}

// Set a new key before using the state again: with a zeroed table Crypt_Rc4Process would copy its
// input unchanged.
void Crypt_Rc4Clear(void* state) {
  memset(state, 0, sizeof(Rc4State));
}
