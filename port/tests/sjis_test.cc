/*
 * Checks the port's Shift_JIS conversions in both directions. Two tests compare every 16-bit input
 * with tables made by python3; the next repeats chosen mappings by hand, so they are still checked
 * when python3 is not there. The last one covers whole strings: counts, terminators and lead bytes
 * cut off from their trail.
 */
#include "port/sjis.h"

#include <gtest/gtest.h>

#include "port/tests/sjis_tables.h"

namespace {

TEST(Sjis, EncodesAsTheCodecDoesForEveryUnit) {
  const SjisTables& t = GetSjisTables();
  ASSERT_TRUE(t.ok) << "python3 is needed as the reference";
  int failures = 0;
  // Stops after ten mismatches, so a broad error does not flood the log.
  for (uint32_t unit = 0; unit < 0x10000 && failures < 10; ++unit) {
    uint32_t got = Port_UnicodeToSjis(static_cast<uint16_t>(unit));
    // The expected table holds 0x3F, not -1, for a unit without a code, so the cast is harmless.
    if (got != static_cast<uint32_t>(t.port_encode[unit])) {
      ADD_FAILURE() << std::hex << "U+" << unit << " gives " << got << ", expected "
                    << t.port_encode[unit];
      ++failures;
    }
  }
}

TEST(Sjis, DecodesAsTheCodecDoesForEveryCode) {
  const SjisTables& t = GetSjisTables();
  ASSERT_TRUE(t.ok) << "python3 is needed as the reference";
  int failures = 0;
  for (uint32_t code = 0; code < 0x10000 && failures < 10; ++code) {
    uint16_t got = Port_SjisToUnicode(code);
    if (got != t.port_decode[code]) {
      ADD_FAILURE() << std::hex << code << " gives U+" << got << ", expected U+"
                    << t.port_decode[code];
      ++failures;
    }
  }
  // Bits above the low 16 must not be ignored: 0x889F alone decodes to U+4E9C.
  EXPECT_EQ(Port_SjisToUnicode(0x10000 | 0x889F), 0x3F);
}

TEST(Sjis, ChoicesOfThisSet) {
  struct Case {
    uint16_t unit;
    uint32_t code;
  };
  // Encoding is not one to one: U+2225 and U+2016 both give 0x8161. 0x3F, a question mark, stands
  // for a unit that has no code.
  const Case encodes[] = {
      {0xFF5E, 0x3F},   {0x2014, 0x3F},   {0x00A5, 0x5C},   {0x30E0, 0x8380}, {0x301C, 0x8160},
      {0x2225, 0x8161}, {0x2016, 0x8161}, {0xFF0D, 0x817C}, {0x2212, 0x817C}, {0xFFE4, 0x3F},
      {0x2160, 0x3F},   {0x7E8A, 0x3F},   {0x2103, 0x818E}, {0x2252, 0x81E0}, {0xFF71, 0xB1},
      {0x0391, 0x839F}, {0x03A2, 0x3F},   {0x0410, 0x8440}, {0x043E, 0x8480}, {0x3041, 0x829F},
      {0xE000, 0x3F},   {0xD800, 0x3F},
  };
  for (const Case& c : encodes)
    EXPECT_EQ(Port_UnicodeToSjis(c.unit), c.code) << std::hex << "U+" << c.unit;
  // The expected unit comes first here, the input code second.
  const Case decodes[] = {
      {0x301C, 0x8160}, {0xFF3C, 0x815F}, {0x2015, 0x815C}, {0x00A2, 0x8191},   {0x4E9C, 0x889F},
      {0x7199, 0xEAA4}, {0x2500, 0x849F}, {0x3F, 0x8754},   {0x3F, 0xFA5C},     {0x3F, 0x837F},
      {0x3F, 0x80},     {0x3F, 0xA0},     {0xFF9F, 0xDF},   {0x3F, 0x8140 - 1}, {0x2103, 0x818E},
  };
  for (const Case& c : decodes) EXPECT_EQ(Port_SjisToUnicode(c.code), c.unit) << std::hex << c.code;
}

TEST(Sjis, StringToWide) {
  struct Case {
    const char* bytes;
    uint32_t count;
    std::vector<uint16_t> units;
    uint32_t result;
  };
  // A count of 0xFFFFFFFF converts up to the NUL and includes it in the result, so the same three
  // characters give 4 instead of 3. Literals are split after an escape because a following "B" or
  // "A" would be read as another hex digit.
  const Case cases[] = {
      {"A\xB1"
       "B",
       3,
       {0x41, 0xFF71, 0x42},
       3},
      {"A\xB1"
       "B",
       0xFFFFFFFF,
       {0x41, 0xFF71, 0x42},
       4},
      {"\x88\x9F\x82\xA0", 4, {0x4E9C, 0x3042}, 2},
      {"\x88\x9F\x82", 3, {0x4E9C, 0x3F}, 2},      // the last lead byte has no trail
      {"\x88\x9F\x82\xA0", 3, {0x4E9C, 0x3F}, 2},  // nor here: the count ends before it
      {"\x88", 0xFFFFFFFF, {0x3F}, 2},             // the NUL is no trail byte
      {"\x80"
       "A\xFF\xFF",
       4,
       {0x3F, 0x3F},
       2},  // 0x80 takes "A" as its trail
      {"", 0xFFFFFFFF, {}, 1},
      {"abc", 0, {}, 0},
  };
  for (const Case& c : cases) {
    uint16_t out[8];
    // The filler shows that one terminator is written after the text and that the unit behind it
    // stays untouched.
    for (uint16_t& u : out) u = 0xBEEF;
    uint32_t result =
        Port_SjisStringToWide(0, 0, reinterpret_cast<const uint8_t*>(c.bytes), c.count, out);
    EXPECT_EQ(result, c.result) << c.bytes;
    std::vector<uint16_t> got(out, out + c.units.size());
    EXPECT_EQ(got, c.units) << c.bytes;
    EXPECT_EQ(out[c.units.size()], 0) << c.bytes;
    EXPECT_EQ(out[c.units.size() + 1], 0xBEEF) << c.bytes;
  }
  // A null source acts as an empty string: only the terminator is written and counted.
  uint16_t out[2] = {1, 1};
  EXPECT_EQ(Port_SjisStringToWide(0, 0, nullptr, 0xFFFFFFFF, out), 1u);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
