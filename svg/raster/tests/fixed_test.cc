// Fixed-point arithmetic: the known values, the constant tables against
// python3's math module, randomised products and quotients against exact
// 64-bit results where the road is exact, and the sine and cosine against
// python3's math within a stated tolerance.
#include "svg/raster/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "svg/raster/tests/python_run.h"

namespace tables {
#include "svg/raster/fixed_tables.inc"
}  // namespace tables

namespace {

// The out-parameter operations as plain functions.
using BinaryOp = void (*)(int32_t* out, int32_t a, int32_t b);
int32_t Call(BinaryOp op, int32_t a, int32_t b) {
  int32_t out;
  op(&out, a, b);
  return out;
}
Fx8 Mul8(Fx8 a, Fx8 b) { return Call(Fx_Mul8, a, b); }
Fx8 Div8(Fx8 a, Fx8 b) { return Call(Fx_Div8, a, b); }
Fx16 Mul16(Fx16 a, Fx16 b) { return Call(Fx_Mul16, a, b); }
Fx16 Div16(Fx16 a, Fx16 b) { return Call(Fx_Div16, a, b); }
// The last argument is fixed at 4, so the roots expected in this file hold for that setting.
Fx8 Sqrt8(Fx8 v) {
  Fx8 out;
  Fx_Sqrt8(&out, v, 4);
  return out;
}
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  int32_t out;
  Fx_MulDiv(&out, a, b, c);
  return out;
}

std::string Python(const std::string& program) { return RunPython(program); }

// The numbers pass through double, which is exact up to 2^53. The largest ones printed here, sines
// scaled to 65536000, are far below that.
std::vector<int64_t> Numbers(const std::string& text) {
  std::vector<int64_t> out;
  for (double v : ParseNumbers(text)) out.push_back(static_cast<int64_t>(v));
  return out;
}

struct BinaryCase {
  int32_t a, b, expected;
};

TEST(FixedTest, MultiplicationsAndDivisionsTruncateTowardZero) {
  // The magnitude is shifted and the sign put back afterwards, which differs from an arithmetic
  // shift of a negative product: -300 * 200 = -60000, over 256 is -234.4, giving -234 and not
  // -235. INT32_MIN times 1.0 must come back unchanged, as its magnitude 2^31 needs all 32
  // unsigned bits.
  const BinaryCase mul8[] = {
      {-1, 1, 0},          {-256, 256, -256},     {256, 256, 256},   {-384, -384, 576},
      {1, 255, 0},         {-1, 255, 0},          {0x10000, 0x10000, 0x1000000},
      {3, -85, 0},         {-300, 200, -234},     {INT32_MIN, 256, INT32_MIN},
  };
  for (const auto& c : mul8) EXPECT_EQ(Mul8(c.a, c.b), c.expected) << c.a << " x " << c.b;

  // The dividend is scaled by 256 first: 256 * 256 / 3 = 21845. Once the divisor's magnitude
  // exceeds 0xFFFFF, the divisor is shifted down by 8 instead and loses its low bits. The cases at
  // 1048576 and 0xFFFFF sit on either side of that switch and must agree.
  const BinaryCase div8[] = {
      {256, 3, 21845},
      {-256, 3, -21845},
      {256, -3, -21845},
      {1048576, 1048576, 256},   // the large-divisor road: 1048576 / 4096
      {1048576, 0xFFFFF, 256},   // the exact road just below it
      {1000, 0x100100, 0},       // 1000 / 4097
      {0x7FFFFFFF, 0x100000, 0x7FFFF},
      {5, 256, 5},
  };
  for (const auto& c : div8) EXPECT_EQ(Div8(c.a, c.b), c.expected) << c.a << " / " << c.b;

  // In 16.16, 98304 is 1.5, so the last case is 1.5 * -1.5 = -2.25, which is -147456.
  const BinaryCase mul16[] = {
      {65536, 65536, 65536}, {-1, 65535, 0}, {-65536, 32768, -32768}, {98304, -98304, -147456},
  };
  for (const auto& c : mul16) EXPECT_EQ(Mul16(c.a, c.b), c.expected) << c.a << " x " << c.b;

  // Same scheme with a scale of 65536 and the switch above 0xFFFF. First case: 131071 * 65536 /
  // 65535 is just over 131073. From 65536 on, the divisor is shifted down by 16 and its fraction
  // is lost.
  const BinaryCase div16[] = {
      {131071, 65535, 131073},
      {-131071, 65535, -131073},
      {65536, 3, 1431655765},
      {65536, 3 * 65536, 21845},  // the large-divisor road: 65536 / 3
      {6553600, 131072, 3276800},  // 6553600 / 2
      {7, 0x10000, 7},                                // 7 / 1
  };
  for (const auto& c : div16) EXPECT_EQ(Div16(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(FixedTest, ResultsThatDoNotFitKeepTheirLowBits) {
  const int32_t big = 0x7FFFFFFF;
  // The expected values are built from unsigned words, where wrapping is defined. The square
  // shifted by 8 keeps the low word 0xFF000000; for opposite signs that word is negated after the
  // cut, giving 0x01000000. Cutting and negating in this order is what the tests pin down.
  uint64_t square = uint64_t{0x7FFFFFFF} * 0x7FFFFFFF;
  EXPECT_EQ(Mul8(big, big), static_cast<int32_t>(static_cast<uint32_t>(square >> 8)));
  EXPECT_EQ(Mul8(-big, big), static_cast<int32_t>(0u - static_cast<uint32_t>(square >> 8)));
  EXPECT_EQ(Mul16(big, big), static_cast<int32_t>(static_cast<uint32_t>(square >> 16)));
  // 0x7FFFFFFF * 256 is 0x7FFFFFFF00, whose low word is 0xFFFFFF00, so an oversized quotient may
  // change sign.
  EXPECT_EQ(Div8(0x7FFFFFFF, 1), static_cast<int32_t>(0xFFFFFF00u));
  EXPECT_EQ(Div16(INT32_MIN, -1), 0);  // 2^47 keeps no low bits
}

TEST(FixedTest, FloorCeilNearAndSafeProducts) {
  struct RoundCase {
    Fx8 v;
    int32_t floor, ceil;
  };
  // Values are 1/256 units, so -257 is just below -1: floor -2, ceiling -1. INT32_MIN is a whole
  // number, -8388608, and both roundings must return it without overflowing.
  const RoundCase rounds[] = {
      {-1, -1, 0}, {-256, -1, -1}, {1, 0, 1},    {0, 0, 0},
      {256, 1, 1}, {-257, -2, -1}, {511, 1, 2}, {INT32_MIN, -8388608, -8388608},
  };
  for (const auto& c : rounds) {
    EXPECT_EQ(Fx_Floor8(c.v), c.floor) << c.v;
    EXPECT_EQ(Fx_Ceil8(c.v), c.ceil) << c.v;
  }
  EXPECT_EQ(Fx_IsNear(5, 3, 2), 0);
  EXPECT_EQ(Fx_IsNear(5, 4, 2), 1);
  EXPECT_EQ(Fx_IsNear(3, 5, 2), 0);
  EXPECT_EQ(Fx_IsNear(-7, -7, 1), 1);
  EXPECT_EQ(Fx_IsNear(1, 1, 0), 0);  // the bounds are strict

  // 65536 * 65536 is 2^32 and does not fit 32 bits. Signs do not matter, as the negative pair
  // shows. The check errs on the side of refusing: 65536 * 32767 = 2147418112 is still below 2^31,
  // yet it is turned down.
  EXPECT_EQ(Fx_CanMul16(65536, 65536), 0);
  EXPECT_EQ(Fx_CanMul16(32767, 65535), 1);
  EXPECT_EQ(Fx_CanMul16(-32767, -65535), 1);
  EXPECT_EQ(Fx_CanMul16(0x10000, 32766), 1);  // bl x ah = 32766
  EXPECT_EQ(Fx_CanMul16(0x10000, 32767), 0);  // bl x ah = 32767 is not below
}

TEST(FixedTest, SquareRoots) {
  struct Case {
    Fx8 v, root;
  };
  // The Fx8 root of v is the square root of 256 * v, truncated: 2 gives sqrt(512) = 22.6, so 22.
  // The cases 512 and 513 straddle the last index of the 513-entry root table, and 0x7FFFFF and
  // 0x800000 straddle the point where 256 * v reaches 2^31.
  const Case cases[] = {
      {0, 0},       {2, 22},       {256, 256},    {512, 362},      {513, 362},
      {1024, 512},  {65536, 4096}, {976, 499},    {0x7FFFFF, 46340}, {0x800000, 46340},
      {0x40000000, 524288},        {0x7FFFFFFF, 741455},
  };
  for (const auto& c : cases) EXPECT_EQ(Sqrt8(c.v), c.root) << c.v;
}

TEST(FixedTest, MulDivThroughSixtyFourBits) {
  struct Case {
    int32_t a, b, c, expected;
  };
  // With a divisor above 65535 both operands are halved until it fits 16 bits, and the lost bits
  // show. 100003 becomes 50001 and 123456789000 becomes 61728394500, hence 1234543. In the last
  // case 15 halvings turn the divisor into 65535, and the quotient 2147516414 instead of
  // 2147483647 wraps to a negative number.
  const Case cases[] = {
      {100000, 100000, 1000, 10000000},  // the product exceeds 32 bits
      {-100000, 100000, 1000, -10000000},
      {100000, -100000, -1000, 10000000},
      {7, 3, 2, 10},
      {-7, 3, 2, -10},  // truncated toward zero
      {1000000, 1000, 100000, 10000},
      // Divisors above 65535 divide reduced operands: 1234543, not 1234530.
      {123456789, 1000, 100003, 1234543},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, static_cast<int32_t>(2147516414u)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " x " << c.b << " / " << c.c;
}

TEST(FixedTest, SixtyFourBitSteps) {
  Fx64 v;
  // The operands are taken as unsigned: (2^32 - 1)^2 = 2^64 - 2^33 + 1, so the high word is
  // 0xFFFFFFFE and the low word 1.
  Fx_MulWide(&v, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(v.high, static_cast<int32_t>(0xFFFFFFFE));
  EXPECT_EQ(v.low, 1u);

  Fx64 one = {0, 1}, negative;
  Fx64_Negate(&negative, &one);
  EXPECT_EQ(negative.high, -1);
  EXPECT_EQ(negative.low, 0xFFFFFFFFu);

  Fx64 a = {0, 0xFFFFFFFF}, sum;
  Fx64_Add(&sum, &a, &one);  // carry out of the low word
  EXPECT_EQ(sum.high, 1);
  EXPECT_EQ(sum.low, 0u);
  // The running sum is 2^32 and minus one is added, so the borrow has to clear the high word
  // again.
  Fx64_Accumulate(&sum, &negative);
  EXPECT_EQ(sum.high, 0);
  EXPECT_EQ(sum.low, 0xFFFFFFFFu);

  Fx64 product;
  Fx64_MulInt(&product, &negative, -3);
  EXPECT_EQ(product.high, 0);
  EXPECT_EQ(product.low, 3u);
  Fx64 big = {0x40000000, 0};
  Fx64_MulIntUnsigned(&product, &big, 4);  // only the low 64 bits stay
  EXPECT_EQ(product.high, 0);
  EXPECT_EQ(product.low, 0u);

  // The two words together are -7. The quotient is truncated to -3 where a shift would give -4.
  Fx64 quotient, dividend = {-1, static_cast<uint32_t>(-7)};
  Fx64_DivInt(&quotient, &dividend, 2);
  EXPECT_EQ(quotient.high, -1);
  EXPECT_EQ(static_cast<int32_t>(quotient.low), -3);
  Fx64 n = {0, 200000};
  // 65536 is one too large for a 16-bit divisor, so both operands are halved once. The next
  // division, by 65535, needs no halving: 200000 / 65535 is 3.05.
  Fx64_DivLong(&quotient, &n, 65536);  // 100000 / 32768
  EXPECT_EQ(quotient.low, 3u);
  Fx64_DivIntUnsigned(&quotient, &n, 65535);
  EXPECT_EQ(quotient.low, 3u);
}

TEST(FixedTest, SinesAndCosines) {
  struct Case {
    int32_t degrees;
    Fx16 sine, cosine;
  };
  // Angles are whole degrees, turned into Fx8 by the factor 256. Multiples of 90 degrees must be
  // exact, in negative angles and beyond one turn too. In between a result may fall a unit short:
  // the sine of 30 degrees is 32767, not 32768.
  const Case cases[] = {
      {0, 0, 65536},     {30, 32767, 56755}, {45, 46340, 46340}, {90, 65536, 0},
      {180, 0, -65536},  {-90, -65536, 0},   {270, -65536, 0},   {360, 0, 65536},
      {-360, 0, 65536},  {720, 0, 65536},
  };
  for (const auto& c : cases) {
    Fx16 sine, cosine;
    Fx_SinCos(c.degrees * 256, &sine, &cosine);
    EXPECT_EQ(sine, c.sine) << c.degrees;
    EXPECT_EQ(cosine, c.cosine) << c.degrees;
  }
}

// Sine and cosine within 2/65536 of python3's math over two turns each way,
// at a step that reaches every quadrant's ends and odd fractions of a degree.
TEST(FixedTest, SinesAndCosinesAgreeWithPython) {
  constexpr int kStep = 37;
  constexpr int kTolerance = 2;  // Fx16 units
  // Python prints each value times 1000, so the rounding of the reference stays at a thousandth of
  // an Fx16 unit and the tolerance is scaled to match. The range end 184320 is 720 * 256, two full
  // turns.
  std::string text = Python(
      "import math\n"
      "for a in range(-184320, 184320, " + std::to_string(kStep) + "):\n"
      "  r = math.radians(a / 256)\n"
      "  print(a, round(math.sin(r) * 65536 * 1000), round(math.cos(r) * 65536 * 1000))\n");
  ASSERT_FALSE(text.empty()) << "python3 is not available";
  std::vector<int64_t> values = Numbers(text);
  ASSERT_EQ(values.size() % 3, 0u);
  // The + 1 holds because the step does not divide the range: 368640 / 37 is 9963.2, so 9964
  // angles. A step such as 32 would divide it evenly and need no + 1.
  ASSERT_EQ(values.size() / 3, static_cast<size_t>(2 * 184320 / kStep + 1));
  for (size_t i = 0; i < values.size(); i += 3) {
    Fx16 sine, cosine;
    Fx_SinCos(static_cast<Fx8>(values[i]), &sine, &cosine);
    ASSERT_LE(std::llabs(sine * int64_t{1000} - values[i + 1]), kTolerance * 1000) << values[i];
    ASSERT_LE(std::llabs(cosine * int64_t{1000} - values[i + 2]), kTolerance * 1000) << values[i];
  }
}

TEST(FixedTest, TablesFollowTheirRules) {
  // Spot checks that need no python3. The first angle is 45 degrees in 16.16, 45 * 65536 =
  // 2949120; the last one, for 2^-21, is about 1.8 units and is truncated to 1.
  EXPECT_EQ(tables::kFxSqrtTable[2], 22);
  EXPECT_EQ(tables::kFxSqrtTable[256], 256);
  EXPECT_EQ(tables::kFxSqrtTable[512], 362);
  EXPECT_EQ(tables::kFxCordicAngles[0], 2949120);
  EXPECT_EQ(tables::kFxCordicAngles[21], 1);
  EXPECT_EQ(tables::kFxCordicGain, 10188013);

  std::string text = Python(
      "import math\n"
      "print(*[math.isqrt(256 * i) for i in range(513)])\n"
      "print(*[math.floor(math.degrees(math.atan(2.0 ** -i)) * 65536) for i in range(22)])\n"
      "print(math.floor(math.prod(1 / math.sqrt(1 + 4.0 ** -i) for i in range(22)) * 2 ** 24))\n");
  ASSERT_FALSE(text.empty()) << "python3 is not available";
  std::vector<int64_t> values = Numbers(text);
  // The three prints arrive as one flat list: 513 roots, then 22 angles from index 513, then the
  // gain at 535. The size is asserted first because the loops below index without checking.
  ASSERT_EQ(values.size(), 513u + 22u + 1u);
  for (int i = 0; i < 513; ++i) EXPECT_EQ(tables::kFxSqrtTable[i], values[i]) << i;
  for (int i = 0; i < 22; ++i) EXPECT_EQ(tables::kFxCordicAngles[i], values[513 + i]) << i;
  EXPECT_EQ(tables::kFxCordicGain, values[535]);
}

// The committed tables are what tools/gen_fixed_tables.py writes.
TEST(FixedTest, CommittedTablesMatchTheirGenerator) {
  const char* root = std::getenv("LARK_SOURCE_DIR");
  ASSERT_FALSE(root == nullptr) << "LARK_SOURCE_DIR is not set";
  std::string scratch = ::testing::TempDir() + "fixed_tables.inc";
  std::string command =
      std::string("python3 '") + root + "/tools/gen_fixed_tables.py' '" + scratch + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 cannot run the generator";
  // Reads in binary mode so the comparison is byte for byte. A file that cannot be opened gives an
  // empty string, not an error.
  auto read = [](const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  };
  std::string generated = read(scratch);
  std::remove(scratch.c_str());
  // Guards the comparison below: if neither file could be read, two empty strings would compare
  // equal.
  EXPECT_FALSE(generated.empty());
  EXPECT_EQ(generated, read(std::string(root) + "/svg/raster/fixed_tables.inc"))
      << "run tools/gen_fixed_tables.py";
}

// Randomised operands against exact 64-bit results wherever the road is
// exact (no large-divisor road, the result in range).
class FixedRandomTest : public ::testing::Test {
 protected:
  // The seed is fixed and googletest builds a new fixture for each test, so a failing operand pair
  // turns up again on the next run.
  std::mt19937 rng_{20261212};
  // Magnitudes spread over every bit length, either sign.
  int32_t Any() {
    // The shift of 0 to 31 bits spreads the lengths. Unshifted words would nearly all be close to
    // 2^31, and few products would pass the range checks of the tests. With no shift v can be
    // INT32_MIN, for which a plain -v would overflow.
    int shift = static_cast<int>(rng_() % 32);
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(rng_()) >> shift);
    return (rng_() & 1) ? Fx_NegWrap(v) : v;
  }
  static bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
  static int64_t TruncDiv(int64_t a, int64_t b) { return a / b; }  // C++ truncates
};

TEST_F(FixedRandomTest, ProductsAndQuotientsAreExact) {
  // One counter per operation, in the order Mul8, Mul16, Div8, Div16, MulDiv. Cases outside the
  // exact range are skipped, and the final check on these counters keeps a test that skips nearly
  // everything from passing.
  int checked[5] = {};
  for (int i = 0; i < 200000; ++i) {
    int32_t a = Any(), b = Any();
    int64_t product = int64_t{a} * b;
    if (Fits(product / 256)) {
      ASSERT_EQ(Mul8(a, b), product / 256) << a << " x " << b;
      ++checked[0];
    }
    if (Fits(product / 65536)) {
      ASSERT_EQ(Mul16(a, b), product / 65536) << a << " x " << b;
      ++checked[1];
    }
    // The divisor bounds match the switch to the large-divisor road; beyond them the result is
    // approximate and could not equal the exact quotient.
    if (b != 0 && b >= -0xFFFFF && b <= 0xFFFFF && Fits(TruncDiv(int64_t{a} * 256, b))) {
      ASSERT_EQ(Div8(a, b), TruncDiv(int64_t{a} * 256, b)) << a << " / " << b;
      ++checked[2];
    }
    if (b != 0 && b >= -0xFFFF && b <= 0xFFFF && Fits(TruncDiv(int64_t{a} * 65536, b))) {
      ASSERT_EQ(Div16(a, b), TruncDiv(int64_t{a} * 65536, b)) << a << " / " << b;
      ++checked[3];
    }
    // Gives 1 to 65535, so the divisor is not zero and fits 16 bits, which keeps MulDiv from
    // reducing its operands.
    int32_t c = static_cast<int32_t>(rng_() % 65535) + 1;
    if (rng_() & 1) c = -c;
    if (Fits(product / c)) {
      ASSERT_EQ(MulDiv(a, b, c), product / c) << a << " x " << b << " / " << c;
      ++checked[4];
    }
  }
  for (int n : checked) EXPECT_GT(n, 10000);
}

TEST_F(FixedRandomTest, SquareRootsStayNearTheTrueRoot) {
  // Heron's iteration stops within a few units of the truncated root.
  for (int i = 0; i < 20000; ++i) {
    Fx8 v = static_cast<Fx8>(rng_() & 0x7FFFFFFF) >> (rng_() % 31);
    // sqrt(v / 256) * 256 equals sqrt(256 * v), so the root comes out directly in Fx8 units and
    // the tolerance of 4.0 means 4/256.
    double root = std::sqrt(double(v) * 256.0);
    ASSERT_LE(std::fabs(Sqrt8(v) - root), 4.0) << v;
  }
}

}  // namespace

namespace {

// The two-word steps that the native 64-bit operations stand in for, written
// out as 32-bit register arithmetic, for comparison bit by bit.
uint32_t Apply(uint32_t magnitude, bool negative) { return negative ? 0u - magnitude : magnitude; }

int32_t SplitMul8(int32_t a, int32_t b) {
  uint32_t ma = Fx_Abs(a), mb = Fx_Abs(b);
  uint32_t ah = ma >> 16, al = ma & 0xFFFF, bh = mb >> 16, bl = mb & 0xFFFF;
  // With a = ah * 2^16 + al and b alike, the product shifted by 8 is the cross terms and ah * bh *
  // 2^16, moved up by 8, plus the low product moved down by 8. Using the whole of ma in ma * bh
  // brings in ah * bh as well. Overflow drops out at the top of the unsigned word, as the
  // operation requires.
  uint32_t m = ((bl * ah + ma * bh) << 8) + ((bl * al) >> 8);
  return static_cast<int32_t>(Apply(m, (a < 0) != (b < 0)));
}

int32_t SplitMul16(int32_t a, int32_t b) {
  uint32_t ma = Fx_Abs(a), mb = Fx_Abs(b);
  uint32_t ah = ma >> 16, al = ma & 0xFFFF, bh = mb >> 16, bl = mb & 0xFFFF;
  // Example 1.5 * 1.5: both halves are 1 and 32768, so the terms are 32768 + 16384 + 32768 + 65536
  // = 147456, which is 2.25.
  uint32_t m = bh * al + ((bl * al) >> 16) + bl * ah + ((bh * ah) << 16);
  return static_cast<int32_t>(Apply(m, (a < 0) != (b < 0)));
}

// Two unsigned division steps split at `bits` (20 for 24.8, 16 for 16.16).
int32_t SplitDiv(int32_t a, int32_t b, int shift, int bits, uint32_t large) {
  uint32_t ma = Fx_Abs(a), mb = Fx_Abs(b);
  uint32_t m;
  if (mb > large) {
    m = ma / (mb >> shift);
  } else {
    uint32_t low_mask = (1u << bits) - 1;
    // The high part is divided first and its remainder joins the low part, so no precision is
    // lost. For 131071 / 65535 at shift 16: the high part 65536 gives q1 1 and r1 1, then (1 +
    // 65535) * 65536 / 65535 gives q2 65537, and 65536 + 65537 = 131073.
    uint32_t q1 = (ma & ~low_mask) / mb, r1 = (ma & ~low_mask) % mb;
    uint32_t q2 = static_cast<uint32_t>((uint64_t{r1 + (ma & low_mask)} << shift) / mb);
    m = (q1 << shift) + q2;
  }
  return static_cast<int32_t>(Apply(m, (a < 0) != (b < 0)));
}

// Long division by a 16-bit divisor in four 16-bit digits, after halving
// both operands until the divisor fits.
uint64_t DigitDivLong(uint64_t n, uint32_t d) {
  while (d > 0xFFFF) {
    n >>= 1;
    d >>= 1;
  }
  uint64_t quotient = 0;
  uint32_t remainder = 0;
  for (int digit = 3; digit >= 0; --digit) {
    // The remainder is below d, which is at most 0xFFFF here, so the sum fits 32 bits and each
    // quotient digit fits 16, which lets the digits be joined with OR. For 200000 / 65535, digit 1
    // is 3 and stays as remainder; then 3 * 65536 + 3392 = 200000 gives 3.
    uint32_t current = (remainder << 16) + static_cast<uint32_t>((n >> (16 * digit)) & 0xFFFF);
    quotient |= uint64_t{current / d} << (16 * digit);
    remainder = current % d;
  }
  return quotient;
}

// Unlike the exactness test above, this one also covers results that wrap and divisors on the
// large road, since both sides must agree on the bits there too. Zero divisors are skipped.
TEST_F(FixedRandomTest, NativeStepsGiveTheBitsOfTheSplitSteps) {
  for (int i = 0; i < 200000; ++i) {
    int32_t a = Any(), b = Any();
    ASSERT_EQ(Mul8(a, b), SplitMul8(a, b)) << a << " x " << b;
    ASSERT_EQ(Mul16(a, b), SplitMul16(a, b)) << a << " x " << b;
    if (b == 0) continue;
    ASSERT_EQ(Div8(a, b), SplitDiv(a, b, 8, 20, 0xFFFFF)) << a << " / " << b;
    ASSERT_EQ(Div16(a, b), SplitDiv(a, b, 16, 16, 0xFFFF)) << a << " / " << b;
    Fx64 n = {Any(), static_cast<uint32_t>(Any())}, q;
    uint32_t d = static_cast<uint32_t>(Any());
    if (d == 0) continue;
    Fx64_DivLong(&q, &n, d);
    ASSERT_EQ(Fx64_Bits(q), DigitDivLong(Fx64_Bits(n), d)) << Fx64_Bits(n) << " / " << d;
  }
}

}  // namespace
