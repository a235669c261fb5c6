#include "base/random.h"

namespace {

constexpr uint32_t kLow31 = 0x7FFFFFFF;
constexpr int kTableSize = 55;
constexpr int kUnseeded = kTableSize + 1;

// Subtractive generator state: 55 words below 2^31 and the index of the next
// word to hand out (55: table used up; kUnseeded: never seeded).
struct RandomState {
  uint32_t table[kTableSize];  // each below 2^31
  int32_t next;                // 0 .. 55, or kUnseeded
};

RandomState g_random = {{}, kUnseeded};

void Refill() {
  uint32_t* t = g_random.table;
  for (int j = 0; j < 24; ++j) t[j] = (t[j + 31] - t[j]) & kLow31;
  for (int j = 24; j < kTableSize; ++j) t[j] = (t[j - 24] - t[j]) & kLow31;
  g_random.next = 0;
}

}  // namespace

void Num_SeedRandom(uint32_t seed) {
  uint32_t* t = g_random.table;
  uint32_t s = seed & kLow31;
  t[0] = s;
  uint32_t rot = s;  // rotates right within 31 bits
  uint32_t prev = s;
  uint32_t next = 1;
  // 21 and 55 are coprime, so the walk visits every index 1 .. 54 once.
  for (int k = 21; k != 0; k = (k + 21) % kTableSize) {
    rot = (rot >> 1) | ((rot & 1) << 30);
    t[k] = next;
    uint32_t following = (prev - next - rot) & kLow31;
    prev = next;
    next = following;
  }
  for (int i = 0; i < 5; ++i) Refill();
}

int32_t Num_NextRandom() {
  if (g_random.next >= kTableSize) {
    if (g_random.next == kUnseeded)
      Num_SeedRandom(1);
    else
      Refill();
  }
  return static_cast<int32_t>(g_random.table[g_random.next++]);
}

int32_t Num_RandomBelow(int32_t n) {
  // A negative n would make every draw fall into the rejected range and the
  // loop below would never end; it is treated like 0.
  uint32_t m = n > 0 ? static_cast<uint32_t>(n) : 1;
  uint32_t limit = 0x80000000u - 0x80000000u % m;  // largest multiple of m <= 2^31
  for (;;) {
    uint32_t v = static_cast<uint32_t>(Num_NextRandom());
    if (v < limit) return static_cast<int32_t>(v % m);
  }
}

void Num_InitRandom() {
  Num_SeedRandom(1);
}

void Num_TermRandom() {}

int32_t Num_Log2Floor(uint32_t value) {
  return value < 2 ? 0 : 31 - __builtin_clz(value);
}

int32_t Num_LogFloor(uint32_t a, uint32_t b) {
  if (b < 2) return 0;  // a base of 0 or 1 never brings a down to 0
  int32_t count = 0;
  while (a >= b) {
    a /= b;
    ++count;
  }
  return count;
}

int32_t Num_MulDivSaturate(int32_t a, int32_t b, int32_t c) {
  if (b == c) return a;
  if (a == c) return b;
  // The product of two 32-bit values fits in 64 bits, so the quotient is
  // exact (truncated toward zero) before it saturates.
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t q;
  if (c == 0)
    q = product == 0 ? 0 : (product > 0 ? INT64_MAX : INT64_MIN);
  else
    q = product / c;
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}
