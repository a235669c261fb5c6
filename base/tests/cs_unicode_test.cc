// The Unicode codecs: UTF-8 edge cases, the conversions inside the group, and
// the C library's iconv as the reference for well-formed text.
#include "base/cs_unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "base/tests/cs_test_util.h"

namespace {

// One decoder input and its expected answer. A positive length is a valid character, a negative
// one is the number of bytes to pass over for a mark or a malformed sequence, and 0 means that the
// input is empty or ends inside a character.
struct DecodeCase {
  const char* what;
  const char* bytes;  // hex
  int32_t length;     // signed, as the decoder answers
  int32_t klass;      // when the length is not 0
};

// Two kinds of bad input differ in how much they pass over. A wrong following byte ends the
// sequence before it, so E2 82 41 gives -2 and the 41 can still be read as a letter. A sequence
// complete in form but with a forbidden value, such as an overlong form or a surrogate, is passed
// whole: E0 80 80 gives -3 and still has class 11.
const DecodeCase kUtf8Cases[] = {
    {"ASCII letter", "41", 1, 2},
    {"control", "0A", 1, 1},
    {"DEL", "7F", 1, 1},
    {"two bytes", "C3 A9", 2, 11},
    {"two bytes cut", "C3", 0, 0},
    {"two bytes, bad second", "C3 41", -1, 0},
    {"overlong C0 80", "C0 80", -2, 11},
    {"overlong C1 BF", "C1 BF", -2, 11},
    {"three bytes", "E2 82 AC", 3, 11},
    {"three bytes cut after one", "E2", 0, 0},
    {"three bytes cut after two", "E2 82", 0, 0},
    {"three bytes, bad second", "E2 41 41", -1, 0},
    {"three bytes, bad third", "E2 82 41", -2, 0},
    {"overlong E0 80 80", "E0 80 80", -3, 11},
    {"overlong E0 9F BF", "E0 9F BF", -3, 11},
    {"smallest three-byte form", "E0 A0 80", 3, 11},
    {"last before surrogates", "ED 9F BF", 3, 11},
    {"high surrogate ED A0 80", "ED A0 80", -3, 11},
    {"low surrogate ED BF BF", "ED BF BF", -3, 11},
    {"byte-order mark", "EF BB BF", -3, 12},
    {"U+FFFF", "EF BF BF", 3, 11},
    {"four bytes", "F0 9F 98 80", 4, 11},
    {"overlong F0 8F BF BF", "F0 8F BF BF", -4, 11},
    {"U+10FFFF", "F4 8F BF BF", 4, 11},
    {"above U+10FFFF", "F4 90 80 80", -4, 11},
    {"F5 lead", "F5 80 80 80", -4, 11},
    {"four bytes cut after three", "F0 9F 98", 0, 0},
    {"four bytes, bad third", "F0 9F 41 80", -2, 0},
    {"five-byte form", "F8 88 80 80 80", -5, 11},
    {"six-byte form", "FC 84 80 80 80 80", -6, 11},
    {"six-byte form cut", "FC 84 80 80 80", 0, 0},
    {"five-byte form, bad fourth", "F8 88 80 41 80", -3, 0},
    {"lone continuation", "80", -1, 0},
    {"FE", "FE", -1, 0},
    {"FF", "FF", -1, 0},
    {"empty", "", 0, 0},
};

TEST(Utf8Decode, EdgeCases) {
  for (const DecodeCase& c : kUtf8Cases) {
    std::string in = Hex(c.bytes);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    CharInfo info;
    int32_t length = Cs_DecodeUtf8(p, int32_t(in.size()), &info, nullptr);
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(info.length, c.length) << c.what;
    // A class of 0 in the table means that the class is not checked.
    if (c.klass) {
      EXPECT_EQ(info.klass, c.klass) << c.what;
    }
    // The length-only function must agree with the decoder on each row, negative and zero lengths
    // included; its class is compared for valid characters alone.
    int32_t klass = -1;
    EXPECT_EQ(Cs_Utf8CharLength(p, int32_t(in.size()), &klass), c.length) << c.what;
    if (c.length > 0) {
      EXPECT_EQ(klass, c.klass) << c.what;
    }
  }
}

TEST(Utf16Decode, PairsMarksAndUnits) {
  // The same bytes D8 3D DE 00 are one 4-byte character in UTF-16 but a single 2-byte unit in
  // UCS-2. A high surrogate without its partner gives -2, so the unit after it is read on its own,
  // while a lone low surrogate is accepted as a unit of class 14.
  struct Case {
    const char* bytes;
    int32_t id, length, klass;
  } cases[] = {
      {"D8 3D DE 00", CS_UTF16_BE, 4, 13}, {"D8 3D 00 41", CS_UTF16_BE, -2, 0},
      {"D8 3D DE", CS_UTF16_BE, 0, 0},     {"FE FF", CS_UTF16_BE, -2, 15},
      {"FF FE", CS_UTF16_LE, -2, 15},      {"00 E0", CS_UTF16_LE, 2, 16},
      {"DC 00", CS_UTF16_BE, 2, 14},       {"41", CS_UTF16_BE, 0, 0},
      {"D8 3D DE 00", CS_UCS2_BE, 2, 14},  {"FE FF", CS_UCS2_BE, -2, 15},
      {"00 00 FE FF", CS_UCS4_BE, -4, 18}, {"00 E0 00 00", CS_UCS4_LE, 4, 19},
      {"FF FF FF FF", CS_UCS4_BE, 4, 17},  {"00 00 00", CS_UCS4_BE, 0, 0},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.bytes);
    CharInfo info;
    // The codec table is indexed by charset id.
    EXPECT_EQ(kCsCodecs[c.id].decode(reinterpret_cast<const uint8_t*>(in.data()),
                                     int32_t(in.size()), &info, nullptr),
              c.length)
        << c.bytes << " in " << c.id;
    if (c.klass) {
      EXPECT_EQ(info.klass, c.klass) << c.bytes;
    }
    // The charset is filled in even when the input is cut short or malformed.
    EXPECT_EQ(info.charset, c.id);
  }
}

// The ids are 31 for UTF-8, 32 and 33 for UTF-16, 34 and 35 for UCS-2, 36 and 37 for UCS-4,
// big-endian first in each pair. Example of a pair: U+1F600 less 0x10000 is 0xF600; its upper ten
// bits, 0x3D, give D83D and its lower ten, 0x200, give DE00. Dropped characters still count as
// consumed, but a cut tail or a high surrogate at the end does not, so those rows consume 2 bytes
// of a longer input.
const ConvertCase kGroupCases[] = {
    {"mark skipped", 31, 34, "EF BB BF 41", "00 41", 4},
    {"astral to UCS-4", 31, 36, "F0 9F 98 80", "00 01 F6 00", 4},
    {"astral to UTF-16BE as a pair", 31, 32, "F0 9F 98 80", "D8 3D DE 00", 4},
    {"astral to UTF-16LE as a pair", 31, 33, "F0 9F 98 80", "3D D8 00 DE", 4},
    {"astral dropped by UCS-2", 31, 34, "41 F0 9F 98 80", "00 41", 5},
    {"pair to UTF-8", 32, 31, "D8 3D DE 00", "F0 9F 98 80", 4},
    {"broken pair skipped", 32, 31, "D8 3D 00 41", "41", 4},
    {"UCS-4 astral to UTF-16LE", 37, 33, "00 F6 01 00", "3D D8 00 DE", 4},
    {"overlong dropped", 31, 34, "C0 80 E0 80 80 41", "00 41", 6},
    {"encoded surrogate dropped", 31, 34, "ED A0 80 41", "00 41", 4},
    {"above U+10FFFF dropped", 31, 36, "F4 90 80 80 41", "00 00 00 41", 5},
    {"UCS-4 above U+10FFFF not written as UTF-8", 36, 31, "00 11 00 00 00 00 00 41", "41", 8},
    {"UCS-4 surrogate not written as UTF-8", 36, 31, "00 00 D8 00 00 00 00 41", "41", 8},
    {"UCS-4 surrogate kept by UCS-2", 36, 34, "00 00 D8 00", "D8 00", 4},
    {"lone low surrogate not written as UTF-8", 32, 31, "DC 00 00 41", "41", 4},
    {"UCS-2 pair taken as its character", 34, 31, "D8 3D DE 00 00 41", "F0 9F 98 80 41", 6},
    {"UCS-2 lone surrogate dropped by UTF-8", 34, 31, "D8 3D 00 41", "41", 4},
    {"UCS-2 high surrogate at the end waits", 34, 31, "00 41 D8 3D", "41", 2},
    {"UCS-2 pair kept by UCS-2 LE as units", 34, 35, "D8 3D DE 00", "3D D8 00 DE", 4},
    {"UCS-4 LE to UTF-8", 37, 31, "41 00 00 00", "41", 4},
    {"UTF-16LE mark alone", 33, 31, "FF FE", "", 2},
    {"UTF-16 cut tail", 32, 31, "00 41 00", "41", 2},
    {"UCS-4 mark skipped", 36, 34, "00 00 FE FF 00 00 00 41", "00 41", 8},
};

TEST(UnicodeGroup, Conversions) {
  ExpectConversions(kGroupCases);
}

TEST(UnicodeBridges, SurrogateUtf8IsNotWrittenAndMarksGiveNothing) {
  // A lone high surrogate, built by hand as a two-byte unit of class 14.
  CharInfo unit = {CS_UCS2_BE, 14, 0, 2, {0xD8, 0x00}}, out;
  // Both 0 and a negative answer mean that there is nothing to write, so the test asks just for
  // less than 1.
  EXPECT_LT(Cs_Ucs2ToUtf8(&unit, &out), 1);
  unit = {CS_UCS2_BE, 15, 0, 2, {0xFE, 0xFF}};
  EXPECT_EQ(Cs_Ucs2ToUtf8(&unit, &out), 0);
  EXPECT_EQ(Cs_Ucs2ToUtf16Be(&unit, &out), 0);
  // U+20AC splits into the bit groups 0010, 000010 and 101100, which gives E2 82 AC.
  unit = {CS_UCS2_BE, 14, 0, 2, {0x20, 0xAC}};
  EXPECT_EQ(Cs_Ucs2ToUtf8(&unit, &out), 3);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out.bytes), 3)), "E2 82 AC");
  EXPECT_EQ(Cs_Ucs2ToUcs4Le(&unit, &out), 4);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out.bytes), 4)), "AC 20 00 00");
  EXPECT_EQ(out.charset, CS_UCS4_LE);
  CharInfo pair;
  const uint8_t bytes[] = {0xD8, 0x3D, 0xDE, 0x00};
  // The pair is U+1F600, which does not fit in one 16-bit unit.
  Cs_DecodeUtf16Be(bytes, 4, &pair, nullptr);
  EXPECT_EQ(Cs_Utf16BeToUcs2(&pair, &out), 0);  // no UCS-2 form
}

// iconv as the reference -------------------------------------------------------

std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, iconv_t(-1)) << to << " " << from;
  // The largest growth needed is one ASCII byte of UTF-8 becoming four bytes of UCS-4; the 16
  // bytes more leave some room.
  std::string out(in.size() * 4 + 16, '\0');
  // iconv takes a pointer to non-const text, though it does not write to the input.
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  EXPECT_NE(r, size_t(-1)) << to << " " << from;
  iconv_close(cd);
  // iconv lowers dst_left by what it writes, so the rest of the buffer is cut off here.
  out.resize(out.size() - dst_left);
  return out;
}

// Writes each value as four bytes, highest first: 0x1F600 becomes 00 01 F6 00.
std::string Ucs4Be(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t v : values)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
  return out;
}

TEST(UnicodeGroup, AgreesWithIconvOnWellFormedText) {
  struct Form {
    int32_t id;
    const char* name;
  } forms[] = {{CS_UTF8, "UTF-8"},
               {CS_UTF16_BE, "UTF-16BE"},
               {CS_UTF16_LE, "UTF-16LE"},
               {CS_UCS4_BE, "UCS-4"},
               {CS_UCS4_LE, "UCS-4LE"}};
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint32_t> values(200);
    for (uint32_t& v : values) {
      // The four ranges are the values that take one, two, three and four bytes in UTF-8, so each
      // length turns up often. The last ends at 0x10000 + 0xFFFFF = 0x10FFFF.
      switch (rng() % 4) {
        case 0:
          v = rng() % 0x80;
          break;
        case 1:
          v = 0x80 + rng() % 0x780;
          break;
        case 2:
          v = 0x800 + rng() % 0xF800;
          break;
        default:
          v = 0x10000 + rng() % 0x100000;
          break;
      }
      // Surrogates are not well-formed text, and U+FEFF is skipped as a mark by the conversions
      // under test, so their output would be shorter than iconv's.
      if ((v >= 0xD800 && v < 0xE000) || v == 0xFEFF) v = 0x41;
    }
    std::string ucs4 = Ucs4Be(values);
    for (const Form& from : forms) {
      // Input and expected output are both made by iconv from the same UCS-4 text, so a difference
      // points to Convert.
      std::string in = Iconv(from.name, "UCS-4", ucs4);
      for (const Form& to : forms) {
        ConvertResult r = Convert(from.id, to.id, in);
        ASSERT_EQ(r.consumed, int32_t(in.size()));
        ASSERT_EQ(r.out, Iconv(to.name, "UCS-4", ucs4)) << from.name << " to " << to.name;
      }
    }
  }
}

TEST(UnicodeGroup, WholePlaneZeroMatchesIconvUcs2) {
  std::vector<uint32_t> values;
  // Takes in 63486 values: 1 to 0xFFFF without the 2048 surrogates and the mark.
  for (uint32_t v = 1; v < 0x10000; ++v)
    if (!(v >= 0xD800 && v < 0xE000) && v != 0xFEFF) values.push_back(v);
  std::string utf8 = Iconv("UTF-8", "UCS-4", Ucs4Be(values));
  std::string ucs2 = Iconv("UCS-2BE", "UCS-4", Ucs4Be(values));
  EXPECT_EQ(Convert(CS_UTF8, CS_UCS2_BE, utf8).out, ucs2);
  EXPECT_EQ(Convert(CS_UCS2_BE, CS_UTF8, ucs2).out, utf8);
  std::string ucs2le = Iconv("UCS-2LE", "UCS-4", Ucs4Be(values));
  EXPECT_EQ(Convert(CS_UTF8, CS_UCS2_LE, utf8).out, ucs2le);
  // Also checks the plain change of byte order between the two UCS-2 forms.
  EXPECT_EQ(Convert(CS_UCS2_LE, CS_UCS2_BE, ucs2le).out, ucs2);
}

}  // namespace
