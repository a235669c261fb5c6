// AES with 32-bit table lookups; the tables are built from the field
// arithmetic at compile time.
#include <cstring>

#include "crypto/cipher.h"

namespace {

// Multiplies by x in the AES field GF(2^8). The cast drops the bit shifted out of the top, and
// 0x1B folds it back in: 0x57 gives 0xAE, 0x80 gives 0x1B.
constexpr uint8_t Times2(uint8_t x) {
  return uint8_t(x << 1 ^ (x & 0x80 ? 0x1B : 0));
}

// Shift-and-add multiplication with XOR as the addition: a doubles for each bit of b. For 3 times
// 3 the product goes 3, then 3 ^ 6 = 5.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = Times2(a))
    if (b & 1) product ^= a;
  return product;
}

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

constexpr uint32_t Rotr8(uint32_t x) {
  return x >> 8 | x << 24;
}

struct AesTables {
  uint8_t sbox[256];
  uint8_t inverse_sbox[256];
  uint32_t te[4][256];  // SubBytes, ShiftRows column and MixColumns in one lookup
  uint32_t td[4][256];  // the same for the inverse cipher
};

constexpr AesTables BuildTables() {
  AesTables t{};
  // Powers of the generator 3 give every non-zero element and its inverse.
  uint8_t power[255] = {}, log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    log[x] = uint8_t(i);
    // x ^ Times2(x) is x times 3, so the powers run 1, 3, 5, 15 and meet each of the 255 non-zero
    // bytes once.
    x = uint8_t(x ^ Times2(x));
  }
  for (int v = 0; v < 256; v++) {
    // The inverse of 3^n is 3^(255-n). The % 255 matters for v = 1: its log is 0, and index 255
    // would lie past the end of power. Zero has no inverse and maps to 0.
    uint8_t inv = v == 0 ? 0 : power[(255 - log[v]) % 255];
    uint8_t s = inv;
    // XORs inv with its left rotations by 1 to 4 bits. For v = 1 that gives 0x1F, and with 0x63
    // the entry is 0x7C.
    for (int r = 1; r < 5; r++) s ^= uint8_t(inv << r | inv >> (8 - r));
    s ^= 0x63;
    t.sbox[v] = s;
    t.inverse_sbox[s] = uint8_t(v);
  }
  // A separate loop, because inverse_sbox is filled in the order of s and is complete only once
  // the first loop ends.
  for (int v = 0; v < 256; v++) {
    uint8_t s = t.sbox[v], i = t.inverse_sbox[v];
    // One MixColumns column, with factors 2, 1, 1, 3 from the top byte down. For v = 0, s is 0x63
    // and the word is 0xC66363A5.
    t.te[0][v] = Word(Times2(s), s, s, uint8_t(Times2(s) ^ s));
    t.td[0][v] = Word(Multiply(i, 14), Multiply(i, 9), Multiply(i, 13), Multiply(i, 11));
    for (int k = 1; k < 4; k++) {
      t.te[k][v] = Rotr8(t.te[k - 1][v]);
      t.td[k][v] = Rotr8(t.td[k - 1][v]);
    }
  }
  return t;
}

constexpr AesTables kT = BuildTables();
static_assert(kT.sbox[0] == 0x63 && kT.sbox[0x53] == 0xED, "S-box");

inline uint32_t Load(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}
inline void Store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  return Word(kT.sbox[w >> 24], kT.sbox[w >> 16 & 255], kT.sbox[w >> 8 & 255], kT.sbox[w & 255]);
}

// One inner round: output column c takes row r from input column c + r; in
// the inverse cipher from column c - r.
#define AES_ROUND(T, o0, o1, o2, o3, a, b, c, d, rk)                                       \
  o0 = T[0][a >> 24] ^ T[1][b >> 16 & 255] ^ T[2][c >> 8 & 255] ^ T[3][d & 255] ^ (rk)[0]; \
  o1 = T[0][b >> 24] ^ T[1][c >> 16 & 255] ^ T[2][d >> 8 & 255] ^ T[3][a & 255] ^ (rk)[1]; \
  o2 = T[0][c >> 24] ^ T[1][d >> 16 & 255] ^ T[2][a >> 8 & 255] ^ T[3][b & 255] ^ (rk)[2]; \
  o3 = T[0][d >> 24] ^ T[1][a >> 16 & 255] ^ T[2][b >> 8 & 255] ^ T[3][c & 255] ^ (rk)[3]

// Outputs are written while the inputs are still being read, so the o variables must differ from a
// to d. The block functions therefore alternate between s and t.
#define AES_DROUND(T, o0, o1, o2, o3, a, b, c, d, rk)                                      \
  o0 = T[0][a >> 24] ^ T[1][d >> 16 & 255] ^ T[2][c >> 8 & 255] ^ T[3][b & 255] ^ (rk)[0]; \
  o1 = T[0][b >> 24] ^ T[1][a >> 16 & 255] ^ T[2][d >> 8 & 255] ^ T[3][c & 255] ^ (rk)[1]; \
  o2 = T[0][c >> 24] ^ T[1][b >> 16 & 255] ^ T[2][a >> 8 & 255] ^ T[3][d & 255] ^ (rk)[2]; \
  o3 = T[0][d >> 24] ^ T[1][c >> 16 & 255] ^ T[2][b >> 8 & 255] ^ T[3][a & 255] ^ (rk)[3]

// The last round has no column mixing, so this uses the plain byte box. The caller shifts the rows
// through the order in which it passes the columns.
inline uint32_t LastColumn(const uint8_t* box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return Word(box[a >> 24], box[b >> 16 & 255], box[c >> 8 & 255], box[d & 255]);
}

}  // namespace

// Returns 0 and clears the schedule for a key that is not 16, 24 or 32 bytes long. The block
// functions need a schedule for which this returned 1.
int Crypt_AesSetKey(void* schedule, const uint8_t* key, uint32_t key_length) {
  auto* k = static_cast<AesKey*>(schedule);
  if (key_length != 16 && key_length != 24 && key_length != 32) {
    memset(k, 0, sizeof *k);
    return 0;
  }
  const uint32_t nk = key_length / 4;
  k->rounds = nk + 6;
  // One four-word key per round plus the initial one: 16 key bytes give 10 rounds and 44 words, 32
  // bytes give 14 rounds and 60 words.
  const uint32_t total = 4 * (k->rounds + 1);
  uint32_t* w = k->enc;
  for (uint32_t i = 0; i < nk; i++) w[i] = Load(key + 4 * i);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < total; i++) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord(t << 8 | t >> 24) ^ uint32_t(rcon) << 24;
      rcon = Times2(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  // The equivalent inverse cipher: round keys in reverse order, the inner
  // ones passed through InvMixColumns.
  for (uint32_t r = 0; r <= k->rounds; r++) {
    for (uint32_t c = 0; c < 4; c++) {
      uint32_t v = w[4 * (k->rounds - r) + c];
      // The td tables already contain the inverse S-box, so passing each byte through sbox first
      // cancels it and leaves InvMixColumns alone.
      if (r != 0 && r != k->rounds)
        v = kT.td[0][kT.sbox[v >> 24]] ^ kT.td[1][kT.sbox[v >> 16 & 255]] ^
            kT.td[2][kT.sbox[v >> 8 & 255]] ^ kT.td[3][kT.sbox[v & 255]];
      k->dec[4 * r + c] = v;
    }
  }
  return 1;
}

// The whole input is loaded before the first Store, so in and out may be the same block.
void Crypt_AesEncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  const auto* k = static_cast<const AesKey*>(schedule);
  const uint32_t* rk = k->enc;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1];
  uint32_t s2 = Load(in + 8) ^ rk[2], s3 = Load(in + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;
  // Two rounds per pass. The round count is even, so the loop leaves at the break with the state
  // in t0 to t3: for 10 rounds at r = 9, after nine inner rounds.
  for (uint32_t r = 1;; r += 2) {
    AES_ROUND(kT.te, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * r);
    if (r + 1 == k->rounds) break;
    AES_ROUND(kT.te, s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * (r + 1));
  }
  rk += 4 * k->rounds;
  Store(out, LastColumn(kT.sbox, t0, t1, t2, t3) ^ rk[0]);
  Store(out + 4, LastColumn(kT.sbox, t1, t2, t3, t0) ^ rk[1]);
  Store(out + 8, LastColumn(kT.sbox, t2, t3, t0, t1) ^ rk[2]);
  Store(out + 12, LastColumn(kT.sbox, t3, t0, t1, t2) ^ rk[3]);
}

// Same course as encryption, but over the dec keys, which are already reversed, so rk moves
// forward here too.
void Crypt_AesDecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  const auto* k = static_cast<const AesKey*>(schedule);
  const uint32_t* rk = k->dec;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1];
  uint32_t s2 = Load(in + 8) ^ rk[2], s3 = Load(in + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;
  for (uint32_t r = 1;; r += 2) {
    AES_DROUND(kT.td, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * r);
    if (r + 1 == k->rounds) break;
    AES_DROUND(kT.td, s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * (r + 1));
  }
  rk += 4 * k->rounds;
  const uint8_t* box = kT.inverse_sbox;
  // The column order runs backwards (t0, t3, t2, t1) to undo the row shift of encryption.
  Store(out, LastColumn(box, t0, t3, t2, t1) ^ rk[0]);
  Store(out + 4, LastColumn(box, t1, t0, t3, t2) ^ rk[1]);
  Store(out + 8, LastColumn(box, t2, t1, t0, t3) ^ rk[2]);
  Store(out + 12, LastColumn(box, t3, t2, t1, t0) ^ rk[3]);
}
