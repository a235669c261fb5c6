/*
 * Checks the random generator against a model in python3, then its bounded draws, the floor
 * logarithms and the saturating multiply-divide. The generator keeps its state between calls:
 * seeding resets it and draws move it on, so a test that compares draws seeds first. The
 * arithmetic functions are compared with tables and, for multiply-divide, with wider integers.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/python_oracle.h"

namespace {

// An independent model of the generator in python3: the seeding walk, five
// stirs, then draws with a stir whenever the table is used up. Prints 200
// draws for each seed given.
const char kModel[] = R"(
import sys
M = 0x7FFFFFFF
def refill(t):
    for j in range(24): t[j] = (t[j + 31] - t[j]) & M
    for j in range(24, 55): t[j] = (t[j - 24] - t[j]) & M
def draws(seed, n):
    t = [0] * 55
    s = seed & M
    t[0] = s; r = s; prev = s; nxt = 1; k = 21
    while k != 0:
        r = (r >> 1) + (0x40000000 if r & 1 else 0)
        t[k] = nxt
        nxt, prev = (prev - nxt - r) & M, nxt
        k = (k + 21) % 55
    for _ in range(5): refill(t)
    out = []; i = 0
    for _ in range(n):
        if i == 55: refill(t); i = 0
        out.append(t[i]); i += 1
    return out
for seed in map(int, sys.argv[1:]):
    print(" ".join(map(str, draws(seed, 200))))
)";

TEST(Random, AgreesWithAnIndependentModel) {
  const uint32_t seeds[] = {1, 0, 12345, 0x80000001u, 0xFFFFFFFFu};
  std::string arguments = "-c '";
  // The model stands between single quotes on the shell command line, so its text must stay free
  // of apostrophes.
  arguments += kModel;
  arguments += "'";
  for (uint32_t s : seeds) arguments.append(" ").append(std::to_string(s));
  bool ok = false;
  std::string out = RunPython(arguments, &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  std::istringstream lines(out);
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    Num_SeedRandom(seed);
    // 200 draws from a table of 55 cross three refills, at draws 55, 110 and 165. The count must
    // match the one in the model, since the numbers are read as one stream.
    for (int i = 0; i < 200; ++i) {
      // When the output runs out the read leaves -1, which no draw of the model can equal.
      int64_t expect = -1;
      lines >> expect;
      ASSERT_EQ(Num_NextRandom(), expect) << "draw " << i;
    }
  }
}

TEST(Random, SeedsWithOneAtStart) {
  Num_SeedRandom(1);
  std::vector<int32_t> a;
  for (int i = 0; i < 100; ++i) a.push_back(Num_NextRandom());
  Num_InitRandom();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Num_NextRandom(), a[i]);
  Num_TermRandom();
  // The seed's top bit is ignored.
  Num_SeedRandom(0x80000001u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Num_NextRandom(), a[i]);
}

TEST(Random, Below) {
  Num_SeedRandom(9);
  EXPECT_EQ(Num_RandomBelow(0), 0);
  EXPECT_EQ(Num_RandomBelow(1), 0);
  EXPECT_EQ(Num_RandomBelow(-5), 0) << "a negative bound ends instead of drawing for ever";
  EXPECT_EQ(Num_RandomBelow(INT32_MIN), 0);
  // n = 1 takes exactly one draw.
  Num_SeedRandom(9);
  Num_NextRandom();
  int32_t second = Num_NextRandom();
  // A bound of 1 gives 0 whatever is drawn, so its draw shows only in what comes next: the second
  // number of the sequence.
  Num_SeedRandom(9);
  Num_RandomBelow(1);
  EXPECT_EQ(Num_NextRandom(), second);

  // Every value of a small range comes up about equally often.
  int counts[10] = {};
  for (int i = 0; i < 100000; ++i) {
    int32_t v = Num_RandomBelow(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ++counts[v];
  }
  for (int c : counts) {
    // A count should be near 10000 with a deviation of about 95, so the limits lie some five
    // deviations away, and the fixed seed makes the result repeat.
    EXPECT_GT(c, 9500);
    EXPECT_LT(c, 10500);
  }
  for (int i = 0; i < 1000; ++i) {
    int32_t v = Num_RandomBelow(INT32_MAX);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, INT32_MAX);
  }
}

TEST(Random, Logarithms) {
  struct Case {
    uint32_t value;
    int32_t log2;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {1023, 9}, {1024, 10}, {0xFFFFFFFF, 31}};
  for (const Case& c : cases) EXPECT_EQ(Num_Log2Floor(c.value), c.log2) << c.value;
  // Zero gives 0, and so do bases 0 and 1, for which repeated division would fail or never end.
  // 0xFFFFFFFF in base 16 gives 7 because 16^8 is 2^32, one more than the value.
  struct LogCase {
    uint32_t a, b;
    int32_t log;
  } logs[] = {{0, 10, 0}, {9, 10, 0},          {10, 10, 1},         {999, 10, 2}, {1000, 10, 3},
              {5, 7, 0},  {0xFFFFFFFF, 2, 31}, {0xFFFFFFFF, 16, 7}, {100, 1, 0},  {100, 0, 0}};
  for (const LogCase& c : logs) EXPECT_EQ(Num_LogFloor(c.a, c.b), c.log) << c.a << " " << c.b;
}

TEST(MulDiv, Cases) {
  // Quotients are cut toward zero, so 7 * 3 / -2 = -10.5 gives -10. Results out of range stop at
  // the nearer limit, and a zero divisor gives the limit on the side of the product's sign unless
  // an operand is zero too.
  struct Case {
    int32_t a, b, c, result;
  } cases[] = {
      {100000, 100000, 1, INT32_MAX},
      {-100000, 100000, 1, INT32_MIN},
      {100000, -100000, -1, INT32_MAX},
      {7, 5, 5, 7},
      {5, 7, 5, 7},
      {3, 40000, 2, 60000},
      {100000, 50000, 99999, 50000},  // exact even where the product needs 64 bits
      {INT32_MIN, 1, 1, INT32_MIN},
      {INT32_MIN, -1, 1, INT32_MAX},
      {INT32_MIN, 3, 6, -1073741824},
      {7, 3, -2, -10},
      {-7, 3, 2, -10},
      {0, 5, 0, 5},  // a = c returns b
      {0, 5, 1, 0},
      {5, 0, 0, 5},  // b = c returns a before any division
      {5, 3, 0, INT32_MAX},
      {-5, 3, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Num_MulDivSaturate(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(MulDiv, AgreesWithWideArithmetic) {
  std::mt19937 rng(1);
  for (int i = 0; i < 100000; ++i) {
    int32_t a = static_cast<int32_t>(rng()) >> (rng() % 32);
    int32_t b = static_cast<int32_t>(rng()) >> (rng() % 32);
    int32_t c = static_cast<int32_t>(rng()) >> (rng() % 32);
    // Division by zero has no wide result to compare with, and the equal operands are left to the
    // table above.
    if (c == 0 || a == c || b == c) continue;
    __int128 q = static_cast<__int128>(a) * b / c;
    int64_t expect = q > INT32_MAX   ? INT32_MAX
                     : q < INT32_MIN ? INT32_MIN
                                     : static_cast<int64_t>(q);
    ASSERT_EQ(Num_MulDivSaturate(a, b, c), expect) << a << "*" << b << "/" << c;
  }
}

}  // namespace
