/*
 * Checks the conversions between doubles and text in both directions, mostly from tables of input
 * and expected result. Number to text goes through Text, which also checks the reported length.
 * Text to number goes through ExpectScan, which compares the tag, the payload that tag uses and
 * the bytes consumed, because a scan can yield a number and still leave text behind. The digit
 * generator, the power and the integer part are called directly.
 */
#include "script/numtext.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/number.h"
#include "script/tests/script_test.h"

namespace {

// The returned length must equal the position of the terminator, so a converter that reports a
// wrong count or forgets the terminator fails here, whatever the text says.
std::string Text(double d, int radix = 10) {
  char buffer[64];
  int32_t n = Js_NumberToText(d, radix, buffer);
  EXPECT_EQ(n, static_cast<int32_t>(strlen(buffer)));
  return std::string(buffer, static_cast<size_t>(n));
}

TEST(NumberText, ShortestRoundTrip) {
  struct Case {
    double value;
    int radix;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, 10, "0.30000000000000004"},  // the shortest text that reads back
      {1.0 / 3, 10, "0.3333333333333333"},
      {2.0 / 3, 10, "0.6666666666666666"},
      {1e106, 10, "1e+106"},  // scaling in doubles made this 9.999999999999998e+105
      {1.5707963267948966, 10, "1.5707963267948966"},
      {1e21, 10, "1e+21"},
      {1e-7, 10, "1e-7"},
      {0.000001, 10, "0.000001"},
      {1.2345678901234568e20, 10, "123456789012345680000"},
      {0.5, 10, "0.5"},
      {-2.5, 10, "-2.5"},
      {123.5, 10, "123.5"},
      {1e300, 10, "1e+300"},
      {1.7976931348623157e308, 10, "1.7976931348623157e+308"},
      {5e-324, 10, "5e-324"},
      {1e23, 10, "1e+23"},
      {4294967296.0, 10, "4294967296"},
      {0.5, 2, "0.1"},
      {255.5, 16, "ff.8"},
      {-0.25, 2, "-0.01"},
      {0.0, 10, "0"},
      {NAN, 10, "NaN"},
      {INFINITY, 10, "Infinity"},
      {-INFINITY, 10, "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.value, c.radix), c.text) << c.value;
}

TEST(NumberText, EveryDigitCarries) {
  uint8_t digits[4];
  int point = 0;
  // Rounding 0.99999 to four digits carries out of the first one: 9999 becomes 1000, and the point
  // moves from 0 to 1, so the digits read 1.000.
  Js_GenerateDigits(0.99999, 10, 4, digits, &point);
  EXPECT_EQ(digits[0], 1);
  EXPECT_EQ(digits[1], 0);
  EXPECT_EQ(point, 1);
  // The point still holds 1 from the call above, so zero has to write it as well as the digits.
  Js_GenerateDigits(0, 10, 4, digits, &point);
  EXPECT_EQ(point, 0);
  EXPECT_EQ(digits[3], 0);
}

struct ScanCase {
  const char* text;
  uint32_t tag;
  double value;      // for doubles and integers
  int32_t consumed;  // bytes up to the end position
};

// Only integers and doubles have a payload to compare. For NaN, the infinities and negative zero
// the tag is the whole result, and the value in the table is ignored.
void ExpectScan(const ScanCase& c, const JsValue& v, const char* end, const char* start) {
  EXPECT_EQ(v.tag, c.tag) << c.text;
  if (v.tag == JS_TAG_INT) {
    EXPECT_EQ(v.word, static_cast<int32_t>(c.value)) << c.text;
  } else if (v.tag == JS_TAG_DOUBLE) {
    EXPECT_EQ(v.number, c.value) << c.text;
  }
  EXPECT_EQ(end - start, c.consumed) << c.text;
}

TEST(NumberText, TextToNumber) {
  // Leading blanks count as consumed, trailing ones do not: " 12 " ends after three of its four
  // bytes. An exponent is taken only when digits follow, so "1e" is 1 with one byte used.
  // 9007199254740993 lies halfway between two doubles and goes to the even one, 9007199254740992.
  const ScanCase cases[] = {
      {"", JS_TAG_INT, 0, 0},
      {"   ", JS_TAG_INT, 0, 3},
      {"12", JS_TAG_INT, 12, 2},
      {" 12 ", JS_TAG_INT, 12, 3},
      {"0x1F", JS_TAG_INT, 31, 4},
      {"0X1f", JS_TAG_INT, 31, 4},
      {"1e", JS_TAG_INT, 1, 1},
      {"1e3", JS_TAG_INT, 1000, 3},
      {"1E+2", JS_TAG_INT, 100, 4},
      {"1e 5", JS_TAG_INT, 1, 1},  // no blank between the 'e' and its digits
      {"-0", JS_TAG_NEG_ZERO, 0, 2},
      {"+5", JS_TAG_INT, 5, 2},
      {"1.5", JS_TAG_DOUBLE, 1.5, 3},
      {"1.0", JS_TAG_DOUBLE, 1.0, 3},  // a scaled value stays a double
      {".5", JS_TAG_DOUBLE, 0.5, 2},
      {"5.", JS_TAG_INT, 5, 2},
      {"1.2.3", JS_TAG_DOUBLE, 1.2, 3},
      {"Infinity", JS_TAG_POS_INFINITY, 0, 8},
      {"-Infinity", JS_TAG_NEG_INFINITY, 0, 9},
      {"infinity", JS_TAG_NAN, 0, 0},
      {"abc", JS_TAG_NAN, 0, 0},
      {".", JS_TAG_NAN, 0, 0},
      {"12abc", JS_TAG_INT, 12, 2},
      {"3000000000", JS_TAG_DOUBLE, 3e9, 10},
      {"1e400", JS_TAG_POS_INFINITY, 0, 5},
      {"0e400", JS_TAG_INT, 0, 5},
      {"1e-400", JS_TAG_DOUBLE, 0, 6},
      // The nearest double, ties to even, down to the smallest and up to the
      // largest.
      {"5e-324", JS_TAG_DOUBLE, 5e-324, 6},
      {"2.2250738585072014e-308", JS_TAG_DOUBLE, 2.2250738585072014e-308, 23},
      {"1.7976931348623157e308", JS_TAG_DOUBLE, 1.7976931348623157e308, 22},
      {"1.7976931348623159e308", JS_TAG_POS_INFINITY, 0, 22},
      {"9007199254740993", JS_TAG_DOUBLE, 9007199254740992.0, 16},
      {"0.30000000000000004", JS_TAG_DOUBLE, 0.30000000000000004, 19},
      {"1000000000000000128", JS_TAG_DOUBLE, 1000000000000000128.0, 19},
  };
  for (const ScanCase& c : cases) {
    JsValue v;
    const char* end = nullptr;
    int32_t remaining = -1;
    int32_t length = static_cast<int32_t>(strlen(c.text));
    Js_TextToNumber(c.text, length, nullptr, &end, &remaining, &v);
    ExpectScan(c, v, end, c.text);
    // The end pointer and the remaining count must tell the same story: "12abc" stops after two
    // bytes with three left.
    EXPECT_EQ(remaining, length - c.consumed) << c.text;
  }
}

TEST(NumberText, ScanInteger) {
  struct Case {
    const char* text;
    int radix;
    uint32_t tag;
    double value;
    int32_t consumed;
  } cases[] = {
      {"ff", 16, JS_TAG_INT, 255, 2},
      {"0x10", 0, JS_TAG_INT, 16, 4},
      {"010", 0, JS_TAG_INT, 8, 3},
      {"019", 0, JS_TAG_INT, 1, 2},
      {"  -12", 10, JS_TAG_INT, -12, 5},
      {"-0", 10, JS_TAG_NEG_ZERO, 0, 2},
      {"z", 36, JS_TAG_INT, 35, 1},
      {"9", 8, JS_TAG_NAN, 0, 0},
      {"0x", 16, JS_TAG_NAN, 0, 0},
      {"12", 1, JS_TAG_NAN, 0, 0},
      {"99999999999", 10, JS_TAG_DOUBLE, 99999999999.0, 11},
  };
  // Radix 0 lets the prefix decide: "0x10" is 16 and "010" is 8, while "019" stops before the 9
  // and gives 1. A prefix without digits, or a radix of 1, gives NaN with nothing consumed.
  for (const auto& c : cases) {
    JsValue v;
    const char* end = nullptr;
    Js_ScanInteger(c.text, static_cast<int32_t>(strlen(c.text)), c.radix, nullptr, &end, nullptr,
                   &v);
    ExpectScan(ScanCase{c.text, c.tag, c.value, c.consumed}, v, end, c.text);
  }
}

TEST(NumberText, IntegerOnlyProfile) {
  ScriptEnvironment env{};
  env.flags = JS_ENV_INTEGER_ONLY;
  const ScanCase cases[] = {
      {"1.9", JS_TAG_INT, 1, 3},
      {"1e3", JS_TAG_INT, 1, 3},
      {".5", JS_TAG_INT, 0, 2},
      {"x", JS_TAG_NAN, 0, 0},
      {"99999999999", JS_TAG_INT, 2147483647, 11},
  };
  // In this profile the fraction and the exponent are read past but do not count, so "1e3" is 1
  // with three bytes consumed. Too large a number is held at 2147483647.
  for (const ScanCase& c : cases) {
    JsValue v;
    const char* end = nullptr;
    Js_ScanDecimal(c.text, static_cast<int32_t>(strlen(c.text)), &env, &end, nullptr, &v);
    ExpectScan(c, v, end, c.text);
  }
  JsValue v;
  Js_ScanInteger("0x7fffffffff", 12, 16, &env, nullptr, nullptr, &v);
  EXPECT_EQ(v.tag, JS_TAG_INT);
  EXPECT_EQ(v.word, 2147483647);
}

TEST(NumberText, PowerAndIntegerPart) {
  EXPECT_EQ(Js_Power(10, 3), 1000.0);
  // The comparison is exact. Multiplying 0.1 by itself gives 0.010000000000000002, which would
  // fail, while a single division by the exact 100 passes.
  EXPECT_EQ(Js_Power(10, -2), 1 / 100.0);
  EXPECT_EQ(Js_Power(2, 0), 1.0);
  // The cut is toward zero; rounding down would give -3.
  EXPECT_EQ(Js_IntegerPart(-2.7), -2.0);
  EXPECT_EQ(Js_IntegerPart(2.7), 2.0);
}

}  // namespace
