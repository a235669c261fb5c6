// DES and triple DES (EDE, two and three keys). The S-boxes and the P
// permutation are folded into eight 64-entry tables at compile time; the
// initial and final permutations use the usual sequence of bit-group swaps,
// checked against the permutation table below.
#include <cstring>
#include <utility>

#include "crypto/cipher.h"

namespace {

// The eight S-boxes, each four rows of 16.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit positions count from 1 at the most significant bit, as the standard
// writes them.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Entry i names the input bit that becomes output bit i + 1, so 58 in front means input bit 58
// moves to the top. The cipher itself runs the swaps in InitialPermutation; this table serves the
// compile-time check.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The first 28 entries fill one half of the key state and the last 28 the other. Bits 8, 16, ...
// 64, the low bit of each key byte, do not appear, so parity bits have no effect on the schedule.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Positions count from 1 in the 56-bit state. The first 24 entries stay within 1 to 28 and the
// last 24 within 29 to 56, so subkey groups 1 to 4 come from the first half and 5 to 8 from the
// second.
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotations of each half before that round's subkey is picked. They add up to 28, a full turn
// of a half.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// kSp[i][v]: S-box i applied to the six bits v, placed in its nibble of the
// round function's output and passed through P.
struct SpTables {
  uint32_t sp[8][64];
};

// Runs at compile time, so the order of kSBox, kP and the index bits is fixed here once and Rounds
// needs just lookups. For box 0 and v = 27 (011011), row is 1 and column 13, the S-box gives 5, s
// is 0x50000000 (bits 2 and 4), and P moves those to bits 17 and 31: 0x00008002.
constexpr SpTables BuildSp() {
  SpTables t{};
  for (int box = 0; box < 8; box++) {
    for (int v = 0; v < 64; v++) {
      // The outer two of the six bits choose the row, the middle four the column.
      int row = (v >> 4 & 2) | (v & 1), column = v >> 1 & 15;
      // Box 0 lands in the top nibble and box 7 in the lowest, the order in which P numbers its
      // input bits.
      uint32_t s = uint32_t(kSBox[box][row * 16 + column]) << (28 - 4 * box);
      uint32_t p = 0;
      for (int i = 0; i < 32; i++)
        if (s >> (32 - kP[i]) & 1) p |= 1u << (31 - i);
      t.sp[box][v] = p;
    }
  }
  return t;
}

constexpr SpTables kSp = BuildSp();

// Exchanges the bits of b under `mask` with the bits of a that lie n places higher, leaving the
// rest alone. With n = 4, a = 0x10 and b = 0, t is 1, so a becomes 0 and b becomes 1. Applying the
// same swap twice restores both words, which is what FinalPermutation relies on.
constexpr void Swap(uint32_t& a, uint32_t& b, int n, uint32_t mask) {
  uint32_t t = ((a >> n) ^ b) & mask;
  b ^= t;
  a ^= t << n;
}

// The order of the swaps and which half comes first both matter; the static_assert below fails to
// compile if either drifts from kIp.
constexpr void InitialPermutation(uint32_t& l, uint32_t& r) {
  Swap(l, r, 4, 0x0F0F0F0F);
  Swap(l, r, 16, 0x0000FFFF);
  Swap(r, l, 2, 0x33333333);
  Swap(r, l, 8, 0x00FF00FF);
  Swap(l, r, 1, 0x55555555);
}

// The same five swaps in reverse order. Each undoes itself, so this inverts InitialPermutation
// exactly.
constexpr void FinalPermutation(uint32_t& l, uint32_t& r) {
  Swap(l, r, 1, 0x55555555);
  Swap(r, l, 8, 0x00FF00FF);
  Swap(r, l, 2, 0x33333333);
  Swap(l, r, 16, 0x0000FFFF);
  Swap(l, r, 4, 0x0F0F0F0F);
}

// Checks the swap sequence against the table on every single-bit input.
constexpr bool InitialPermutationMatchesTable() {
  // Single-bit inputs are enough: the swaps use only shifts, masks and XOR, so they are linear
  // over XOR, and agreement on the 64 one-bit blocks implies agreement on every block.
  for (int bit = 1; bit <= 64; bit++) {
    uint64_t in = uint64_t(1) << (64 - bit);
    uint32_t l = uint32_t(in >> 32), r = uint32_t(in);
    InitialPermutation(l, r);
    uint64_t expected = 0;
    for (int i = 0; i < 64; i++)
      if (kIp[i] == bit) expected = uint64_t(1) << (63 - i);
    if ((uint64_t(l) << 32 | r) != expected) return false;
    // The round trip also proves that FinalPermutation is the inverse, without a second table.
    FinalPermutation(l, r);
    if ((uint64_t(l) << 32 | r) != in) return false;
  }
  return true;
}
static_assert(InitialPermutationMatchesTable(), "initial permutation");

// n must be 1 to 31; 0 would shift a 32-bit value by 32, which is undefined. Rounds passes 1 and
// 29.
inline uint32_t Rotl(uint32_t x, int n) {
  return x << n | x >> (32 - n);
}

// Sixteen rounds on (l, r); `step` is +1 for encryption, -1 for decryption,
// which walks the schedule backwards. Leaves (l, r) = (L16, R16).
inline void Rounds(const uint32_t* k, int step, uint32_t& l, uint32_t& r) {
  // Word pair 15 of the 32-word schedule, the last round's subkey.
  if (step < 0) k += 30;
  // Each pass does two rounds with the halves in alternate roles, which saves the exchange DES
  // makes after every round. After an even number of rounds the names line up again.
  for (int round = 0; round < 16; round += 2) {
    // The two rotations stand in for the expansion of R. Rotating left by 29 puts bits 32, 1, 2,
    // 3, 4, 5 in the low six bits of the top byte, which is group 1, with groups 3, 5, 7 in the
    // bytes below; rotating by 1 does the same for groups 2, 4, 6, 8. The top two bits of each
    // byte are leftovers that & 63 removes.
    uint32_t x = Rotl(r, 29) ^ k[0], y = Rotl(r, 1) ^ k[1];
    // OR can join the eight lookups because P sends each box's nibble to its own four output bits,
    // so no two entries overlap.
    l ^= kSp.sp[0][x >> 24 & 63] | kSp.sp[2][x >> 16 & 63] | kSp.sp[4][x >> 8 & 63] |
         kSp.sp[6][x & 63] | kSp.sp[1][y >> 24 & 63] | kSp.sp[3][y >> 16 & 63] |
         kSp.sp[5][y >> 8 & 63] | kSp.sp[7][y & 63];
    k += 2 * step;
    x = Rotl(l, 29) ^ k[0], y = Rotl(l, 1) ^ k[1];
    r ^= kSp.sp[0][x >> 24 & 63] | kSp.sp[2][x >> 16 & 63] | kSp.sp[4][x >> 8 & 63] |
         kSp.sp[6][x & 63] | kSp.sp[1][y >> 24 & 63] | kSp.sp[3][y >> 16 & 63] |
         kSp.sp[5][y >> 8 & 63] | kSp.sp[7][y & 63];
    k += 2 * step;
  }
}

// Big-endian, so that bit 1 of the block is the top bit of the first word, as the permutation
// tables count.
inline uint32_t Load(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Up to three DES stages between one initial and one final permutation.
// Each stage is (schedule, step); the halves are swapped between stages.
struct Stage {
  // Index into DesKey::k.
  int schedule;
  // Direction as taken by Rounds: +1 encrypts, -1 decrypts.
  int step;
};

inline void RunStages(const DesKey* key, const Stage* stages, int count, const uint8_t* in,
                      uint8_t* out) {
  // Both halves are read before anything is stored, so `in` and `out` may be the same block.
  uint32_t l = Load(in), r = Load(in + 4);
  InitialPermutation(l, r);
  for (int i = 0; i < count; i++) {
    // A complete DES ends by exchanging its halves before the final permutation. That permutation
    // and the next stage's initial one cancel, so the exchange is all that remains between stages.
    if (i != 0) std::swap(l, r);
    Rounds(key->k[stages[i].schedule], stages[i].step, l, r);
  }
  // The arguments are reversed, and r is stored first, to make the last stage's exchange of
  // halves.
  FinalPermutation(r, l);
  Store(out, r);
  Store(out + 4, l);
}

// One 16-round schedule: word 0 of a round holds the subkey's six-bit groups
// 1, 3, 5, 7 (counting from 1), word 1 groups 2, 4, 6, 8, each in the low six
// bits of a byte, most significant byte first, matching the rotations of R
// in Rounds.
void BuildSchedule(const uint8_t* key, uint32_t* k) {
  // n counts from 1 at the top bit of key[0]; n = 57 gives the top bit of key[7].
  auto key_bit = [key](int n) { return (key[(n - 1) >> 3] >> (7 - ((n - 1) & 7))) & 1; };
  // One key bit per byte, the two 28-bit halves back to back.
  uint8_t cd[56];
  for (int i = 0; i < 56; i++) cd[i] = uint8_t(key_bit(kPc1[i]));
  for (int round = 0; round < 16; round++) {
    for (int half = 0; half < 2; half++) {
      uint8_t* h = cd + 28 * half;
      // Rotates the half left one place at a time. The rotation carries over from round to round,
      // so rounds must be built in order.
      for (int s = 0; s < kShifts[round]; s++) {
        uint8_t first = h[0];
        memmove(h, h + 1, 27);
        h[27] = first;
      }
    }
    uint32_t words[2] = {0, 0};
    for (int group = 0; group < 8; group++) {
      uint32_t six = 0;
      for (int b = 0; b < 6; b++) six = six << 1 | cd[kPc2[group * 6 + b] - 1];
      // Even-numbered groups of this zero-based loop go to word 0 and odd ones to word 1. Group 5,
      // for example, goes to words[1] shifted by 8, where Rounds looks up box 5.
      words[group & 1] |= six << (24 - 8 * (group >> 1));
    }
    k[2 * round] = words[0];
    k[2 * round + 1] = words[1];
  }
  memset(cd, 0, sizeof cd);
}

// Builds `count` schedules from consecutive 8-byte keys. Returns 1, or 0 when fewer than 8 * count
// bytes are given; bytes beyond that are ignored.
int SetKeys(void* schedule, const uint8_t* key, uint32_t key_length, int count) {
  auto* d = static_cast<DesKey*>(schedule);
  // Cleared before the length check, so a rejected key leaves a zeroed schedule rather than the
  // previous one, and schedules past `count` stay zero.
  memset(d, 0, sizeof *d);
  if (key_length < uint32_t(8 * count)) return 0;
  for (int i = 0; i < count; i++) BuildSchedule(key + 8 * i, d->k[i]);
  return 1;
}

}  // namespace

int Crypt_DesSetKey(void* schedule, const uint8_t* key, uint32_t key_length) {
  return SetKeys(schedule, key, key_length, 1);
}

void Crypt_DesEncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{0, 1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 1, in, out);
}

void Crypt_DesDecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{0, -1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 1, in, out);
}

// Needs 16 bytes and fills schedules 0 and 1; the first is used again for the third stage.
int Crypt_Des2SetKey(void* schedule, const uint8_t* key, uint32_t key_length) {
  return SetKeys(schedule, key, key_length, 2);
}

// Encrypt, decrypt, encrypt. When both key halves are equal the first two stages cancel and the
// result is single DES.
void Crypt_Des2EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{0, 1}, {1, -1}, {0, 1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 3, in, out);
}

// The stages of encryption in reverse order, each with its direction flipped; here the order reads
// the same both ways because the outer key is shared.
void Crypt_Des2DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{0, -1}, {1, 1}, {0, -1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 3, in, out);
}

// Needs 24 bytes, one 8-byte key per stage.
int Crypt_Des3SetKey(void* schedule, const uint8_t* key, uint32_t key_length) {
  return SetKeys(schedule, key, key_length, 3);
}

void Crypt_Des3EncryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{0, 1}, {1, -1}, {2, 1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 3, in, out);
}

// Starts with schedule 2, since the last stage applied in encryption must be undone first.
void Crypt_Des3DecryptBlock(const void* schedule, const uint8_t* in, uint8_t* out) {
  static constexpr Stage kStages[] = {{2, -1}, {1, 1}, {0, -1}};
  RunStages(static_cast<const DesKey*>(schedule), kStages, 3, in, out);
}
