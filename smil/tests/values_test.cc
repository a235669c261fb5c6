// Clock, decimal and colour values read from attribute text, each case also
// read out of a larger buffer so that no parser looks past its span.
#include "smil/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text followed by bytes that would change the answer if read.
std::string Guarded(const char* text) { return std::string(text) + "9:9.9s"; }

// The ms field is compared only when the parse succeeds as expected, so the 0 in refused rows is
// filler, not an expected output.
struct ClockCase {
  const char* text;
  int ok;
  int32_t ms;
};

// Milliseconds are truncated, not rounded: 2.5ms gives 2 and 0.1234567891s gives 123. A bare
// number counts as seconds, so 3 gives 3000, and 0:01:30.5 is 60000 + 30500 = 90500.
TEST(SmilClock, ReadsFullAndTimecountValues) {
  const ClockCase cases[] = {
      {"0:01:30.5", 1, 90500},
      {"1:00:00", 1, 3600000},
      {"0:00:01.125", 1, 1125},  // fractions of any length keep their milliseconds
      {"0:00:00.0005", 1, 0},
      {"1:30", 0, 0},            // minutes and seconds alone
      {"0:1:30", 0, 0},          // minutes need two digits
      {"0:60:00", 0, 0},
      {"0:00:60", 0, 0},
      {"0:00:30x", 0, 0},
      {"1:00:00:00", 0, 0},
      {"-1:00:00", 0, 0},
      {"600:00:00", 1, kSmilMaxClock},  // hours above 586 are cut
      {"2.5s", 1, 2500},
      {"1.5h", 1, 5400000},
      {"1.5min", 1, 90000},
      {"250ms", 1, 250},
      {"40000ms", 1, 40000},     // no 16-bit limit
      {"2.5ms", 1, 2},
      {"3", 1, 3000},
      {"0.125s", 1, 125},
      {"0.1234567891s", 1, 123},
      {"3x", 0, 0},
      {"-3s", 0, 0},
      {"", 0, 0},
      {"s", 0, 0},
      {"99999999999999s", 1, kSmilMaxClock},
      {"100000min", 1, kSmilMaxClock},
      {"indefinite", 0, 0},
  };
  for (const ClockCase& c : cases) {
    // For the text 3 the buffer holds 39:9.9s while the length passed is 1, so a parser that ran
    // past its span could not give 3000.
    std::string buffer = Guarded(c.text);
    int32_t ms = -1;
    int ok = Smil_ParseClock(buffer.data(), int32_t(std::strlen(c.text)), &ms);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

// The nine-byte span must fail although the tenth byte in memory completes the word, and the
// longer word must fail although it begins with it. A null text is refused even with a nonzero
// length.
TEST(SmilClock, IndefiniteOnlyAsAClockValue) {
  int32_t ms = 0;
  EXPECT_EQ(Smil_ParseClockValue("indefinite", 10, &ms), 1);
  EXPECT_EQ(ms, kSmilIndefinite);
  EXPECT_EQ(Smil_ParseClockValue("indefinitely", 12, &ms), 0);
  EXPECT_EQ(Smil_ParseClockValue("indefinite", 9, &ms), 0);
  EXPECT_EQ(Smil_ParseClockValue("2s", 2, &ms), 1);
  EXPECT_EQ(ms, 2000);
  EXPECT_EQ(Smil_ParseClockValue(nullptr, 4, &ms), 0);
}

struct DecimalCase {
  const char* text;
  int32_t value;
  // Skipped leading space and a trailing point count too, so " 3" and "3." both take 2 bytes.
  int32_t consumed;  // bytes up to *end
};

// Values are in units of 1/256, truncated: 1.05 * 256 = 268.8 gives 268. Whole parts out of range
// are held at 32767 or -32768, and the second point in 7.5.5 ends the number at 1920.
TEST(SmilDecimal, FixedPointWithFractionsOfAnyLength) {
  const DecimalCase cases[] = {
      {"1.5", 384, 3},       {"1.05", 268, 4},     {"2.125", 544, 5},  {"1.125", 288, 5},
      {" 3", 768, 2},        {"3x", 768, 1},       {"-1.5", -384, 4},  {"+2", 512, 2},
      {"x", 0, 0},           {"", 0, 0},           {"3.", 768, 2},     {"99999", 32767 * 256, 5},
      {"-99999.5", -32768 * 256, 8},               {"0.001", 0, 5},    {"7.5.5", 1920, 3},
  };
  for (const DecimalCase& c : cases) {
    std::string buffer = Guarded(c.text);
    const char* end = nullptr;
    int32_t left = -1;
    int32_t n = int32_t(std::strlen(c.text));
    EXPECT_EQ(Smil_ParseDecimal(buffer.data(), n, &end, &left), c.value) << c.text;
    EXPECT_EQ(end - buffer.data(), c.consumed) << c.text;
    EXPECT_EQ(left, n - c.consumed) << c.text;
  }
}

struct ColorCase {
  const char* text;
  int ok;
  uint32_t color;
};

// Each digit of the short hash form is doubled, so abc becomes AABBCC. Components are clamped to
// 0..255, so 300 gives 255 and -5 gives 0; 50% of 255 is 127.5, cut to 127 (7F).
TEST(SmilColor, HashRgbAndNames) {
  const ColorCase cases[] = {
      {"#fff", 1, 0xFFFFFF},
      {"#abc", 1, 0xAABBCC},
      {"#1A2b3C", 1, 0x1A2B3C},
      {"  #000000\t", 1, 0x000000},
      {"#ffff", 0, 0},
      {"#ggg", 0, 0},
      {"#", 0, 0},
      {"rgb(100%,0,-5)", 1, 0xFF0000},
      {"rgb(300, 0, 0)", 1, 0xFF0000},
      {"rgb( 0 , 50% , 255 )", 1, 0x007FFF},
      {"rgb(1,2)", 0, 0},
      {"rgb(1,2,3", 0, 0},
      {"rgb(1,2,3) x", 0, 0},
      {"rgb(a,2,3)", 0, 0},
      {"red", 1, 0xFF0000},
      {"Navy", 1, 0x000080},
      {"nosuchcolour", 0, 0},
      {"", 0, 0},
      {"   ", 0, 0},
  };
  for (const ColorCase& c : cases) {
    std::string buffer = Guarded(c.text);
    uint32_t color = 0xDEADBEEF;
    int ok = Smil_ParseColor(buffer.data(), int32_t(std::strlen(c.text)), &color);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(color, c.color) << c.text;
    }
  }
}

// 33% of -10 is -3.3 and must give -3, where rounding down would give -4. In the last case
// 2000000000 * 50 would overflow 32 bits.
TEST(SmilLerp, TruncatesTowardZeroWithoutWrapping) {
  EXPECT_EQ(Smil_Lerp(0, 100, 50), 50);
  EXPECT_EQ(Smil_Lerp(0, 10, 33), 3);
  EXPECT_EQ(Smil_Lerp(0, -10, 33), -3);
  EXPECT_EQ(Smil_Lerp(7, 9, 0), 7);
  EXPECT_EQ(Smil_Lerp(7, 9, 100), 9);
  EXPECT_EQ(Smil_Lerp(2000000000, 2000000000, 50), 2000000000);
}

}  // namespace
