// Whole-text case mapping by the Unicode mappings, in the charsets script
// strings come in.
#include "base/cs_unicode_case.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "base/cs_names.h"
#include "base/tests/cs_test_util.h"

namespace {

TEST(CsUnicodeCase, CodePoints) {
  struct Case {
    uint32_t cp;
    int upper;
    uint32_t out[3];
    int32_t count;
  };
  const Case cases[] = {
      {'a', 1, {'A'}, 1},
      {'A', 1, {'A'}, 1},
      {0x00E9, 1, {0x00C9}, 1},    // e acute
      {0x00FF, 1, {0x0178}, 1},    // y diaeresis leaves Latin-1
      {0x00DF, 1, {'S', 'S'}, 2},  // sharp s
      {0x00DF, 0, {0x00DF}, 1},
      {0x0130, 0, {'i', 0x0307}, 2},  // capital I with dot
      {0x0131, 1, {'I'}, 1},          // dotless i
      {0x0101, 1, {0x0100}, 1},       // Latin Extended-A pairs
      {0x0100, 0, {0x0101}, 1},
      {0x01C5, 1, {0x01C4}, 1},  // title case Dz
      {0x01C5, 0, {0x01C6}, 1},
      {0x0390, 1, {0x0399, 0x0308, 0x0301}, 3},  // iota with dialytika and tonos
      {0x03A3, 0, {0x03C3}, 1},                  // sigma alone: the medial form
      {0x03C2, 1, {0x03A3}, 1},
      {0x0416, 0, {0x0436}, 1},  // Cyrillic Zhe
      {0x0436, 1, {0x0416}, 1},
      {0xFF41, 1, {0xFF21}, 1},  // full-width a
      {0xFF21, 0, {0xFF41}, 1},
      {0xAB70, 1, {0x13A0}, 1},    // Cherokee: a delta past 16 bits
      {0x4E2D, 1, {0x4E2D}, 1},    // no case
      {0x10428, 1, {0x10428}, 1},  // beyond the basic plane: kept
  };
  for (const Case& c : cases) {
    uint32_t out[3] = {};
    ASSERT_EQ(Cs_UnicodeCaseMap(c.cp, c.upper, out), c.count) << std::hex << c.cp;
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(out[i], c.out[i]) << std::hex << c.cp;
  }
  EXPECT_TRUE(Cs_UnicodeIsLetter('a'));
  EXPECT_TRUE(Cs_UnicodeIsLetter(0x4E2D));
  EXPECT_TRUE(Cs_UnicodeIsLetter(0x02B0));  // a modifier letter
  EXPECT_FALSE(Cs_UnicodeIsLetter('1'));
  EXPECT_FALSE(Cs_UnicodeIsLetter(0x0301));  // a combining mark
  EXPECT_FALSE(Cs_UnicodeIsLetter(0xFFFFFFFF));
}

TEST(CsUnicodeCase, Texts) {
  struct Case {
    int32_t id;
    const char* in;  // hex bytes
    int upper;
    const char* out;
  };
  const Case cases[] = {
      {CS_UTF8, "61 C3 A9 E4 B8 AD", 1, "41 C3 89 E4 B8 AD"},
      {CS_UTF8, "C3 9F", 1, "53 53"},              // one letter to two
      {CS_UTF8, "C4 B1", 1, "49"},                 // two bytes to one
      {CS_UTF8, "C8 BF", 1, "E2 B1 BE"},           // two bytes to three
      {CS_UTF8, "CE A3", 0, "CF 83"},              // a lone sigma
      {CS_UTF8, "CE 91 CE A3", 0, "CE B1 CF 82"},  // ending a word: final
      {CS_UTF8, "CE 91 CE A3 CE 91", 0, "CE B1 CF 83 CE B1"},
      {CS_UTF8, "CE 91 CE A3 20 62", 0, "CE B1 CF 82 20 62"},
      {CS_UTF8, "31 CE A3", 0, "31 CF 83"},        // no letter before it
      {CS_UTF8, "EF BD 81", 1, "EF BC A1"},        // full-width a
      {CS_UTF8, "F0 90 90 A8", 1, "F0 90 90 A8"},  // beyond the basic plane
      {CS_UTF8, "61 FF 62", 1, "41 42"},           // the invalid byte is dropped
      {CS_ISO_8859_1, "E9 61", 1, "C9 41"},
      {CS_ISO_8859_1, "DF", 1, "53 53"},
      {CS_ISO_8859_1, "FF", 1, "FF"},          // Latin-1 has no capital
      {CS_WINDOWS_1252, "FF", 1, "9F"},        // windows-1252 has
      {CS_WINDOWS_1251, "C6 E6", 0, "E6 E6"},  // Cyrillic Zhe
      {CS_KOI8_R, "D6", 1, "F6"},
      {CS_ISO_8859_7, "C1 D3", 0, "E1 F2"},       // Greek, final sigma
      {CS_ISO_8859_2, "B1", 1, "A1"},             // a ogonek
      {CS_SHIFT_JIS, "82 81 61", 1, "82 60 41"},  // JIS X 0208 letters
      {CS_SHIFT_JIS, "84 40", 0, "84 70"},
      {CS_UCS2_BE, "00 E9 04 36", 1, "00 C9 04 16"},
      {CS_UTF16_LE, "DF 00", 1, "53 00 53 00"},
      {CS_UCS4_BE, "00 00 03 A3", 0, "00 00 03 C3"},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
    const int32_t n = int32_t(in.size());
    uint8_t out[64];
    int32_t k = Cs_ChangeCaseUnicode(bytes, n, out, c.id, c.upper);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), size_t(k))), ToHex(Hex(c.out)))
        << c.in;
    EXPECT_EQ(Cs_ChangeCaseUnicode(bytes, n, nullptr, c.id, c.upper), k) << c.in;
  }
}

}  // namespace
