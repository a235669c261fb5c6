// The Japanese codecs: decoders, the Shift_JIS, EUC-JP and JIS forms,
// ISO-2022-JP, the Unicode mapping against the C library's iconv, half-width
// forms and the line-breaking class.
#include "base/cs_japanese.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/cs_cjk_tables.h"
#include "base/tests/cs_cjk_test_util.h"
#include "base/tests/cs_test_util.h"

namespace {

// Each byte string goes through two routes, the full decoder and the length-only function, and
// both must report the same length and class. A positive length is the size of the character, 0
// means the input ends inside one, and a negative value marks an invalid sequence. In these rows
// its size counts the good bytes before the offending one, or 1 when the first byte is bad: 8F B0
// 41 gives -2, since 41 cannot be the third byte, while 80 gives -1.
TEST(Japanese, DecoderLengthsAndClasses) {
  struct Case {
    int32_t id;
    const char* in;
    int32_t length, klass;
  };
  const Case cases[] = {
      {CS_SHIFT_JIS, "41", 1, CS_CLASS_ASCII},
      {CS_SHIFT_JIS, "0A", 1, CS_CLASS_CONTROL},
      {CS_SHIFT_JIS, "88 9F", 2, CS_CLASS_JIS0208},
      {CS_SHIFT_JIS, "F0 40", 2, CS_CLASS_SJIS_USER},
      {CS_SHIFT_JIS, "88", 0, 0},      // ends inside a character
      {CS_SHIFT_JIS, "88 7F", -1, 0},  // 7F is no second byte
      {CS_SHIFT_JIS, "B1", 1, CS_CLASS_HALF_KANA},
      {CS_SHIFT_JIS, "80", -1, 0},
      {CS_SHIFT_JIS, "A0", -1, 0},
      {CS_SHIFT_JIS, "FD 40", -1, 0},
      {CS_EUC_JP, "B0 A1", 2, CS_CLASS_JIS0208},
      {CS_EUC_JP, "B0", 0, 0},
      {CS_EUC_JP, "B0 41", -1, 0},
      {CS_EUC_JP, "8E B1", 2, CS_CLASS_HALF_KANA},
      {CS_EUC_JP, "8E E0", -1, 0},
      {CS_EUC_JP, "8F B0 A1", 3, CS_CLASS_JIS0212},
      {CS_EUC_JP, "8F B0", 0, 0},
      {CS_EUC_JP, "8F B0 41", -2, 0},
      {CS_EUC_JP, "8F 41", -1, 0},
      {CS_EUC_JP, "A0", -1, 0},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    CharInfo info;
    // The state starts zeroed for every row, so no case depends on what an earlier one left
    // behind.
    int32_t state[10] = {};
    int32_t length = c.id == CS_SHIFT_JIS ? Cs_DecodeSjis(p, int32_t(in.size()), &info, state)
                                          : Cs_DecodeEucJp(p, int32_t(in.size()), &info, state);
    EXPECT_EQ(length, c.length) << c.in;
    EXPECT_EQ(info.length, c.length) << c.in;
    // A class is compared only for a complete character; the 0 in the rows with length 0 or below
    // is filler.
    if (length > 0) {
      EXPECT_EQ(info.klass, c.klass) << c.in;
    }
    // This is kept apart from info.klass, so the length function has to deliver the class itself
    // rather than pass on the decoder's answer.
    int32_t klass = -1;
    int32_t measured = c.id == CS_SHIFT_JIS ? Cs_SjisCharLength(p, int32_t(in.size()), &klass)
                                            : Cs_EucJpCharLength(p, int32_t(in.size()), &klass);
    EXPECT_EQ(measured, c.length) << c.in;
    if (length > 0) {
      EXPECT_EQ(klass, c.klass) << c.in;
    }
  }
}

// The token reader puts the kind of token in klass and the designated set in aux. An escape
// sequence that is cut short gives 0, as 1B 24 28 does, and one that can no longer become valid
// gives a negative length. 1B 24 42 and the longer 1B 24 28 42 both yield designation 4. Code 6
// goes with sequences that designate G0, and code 7 with those for another register, such as 1B 24
// 29 43, whose designation stays 0.
TEST(Japanese, Iso2022Tokens) {
  struct Case {
    const char* in;
    int32_t length, code, designation;
  };
  const Case cases[] = {
      {"0A", 1, 1, 0},       {"0E", 1, 1, 0},          {"0F", 1, 0, 0},
      {"41", 1, 3, 0},       {"85", 1, 4, 0},          {"8E", 1, 8, 0},
      {"B1", 1, 5, 0},       {"1B", 0, 0, 0},          {"1B 24", 0, 0, 0},
      {"1B 28", 0, 0, 0},    {"1B 24 28", 0, 0, 0},    {"1B 22", 2, 4, 0},
      {"1B 6E", 2, 2, 0},    {"1B 4F", 2, 9, 0},       {"1B 24 42", 3, 6, 4},
      {"1B 24 40", 3, 6, 3}, {"1B 24 28 42", 4, 6, 4}, {"1B 24 29 43", 4, 7, 0},
      {"1B 28 42", 3, 6, 0}, {"1B 28 4A", 3, 6, 1},    {"1B 28 49", 3, 6, 2},
      {"1B 2D 41", 3, 7, 0}, {"1B 24 21", -2, 0, 0},   {"1B 21 41", -1, 0, 0},
      {"1B 41", -1, 0, 0},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    CharInfo info;
    int32_t length =
        Cs_Iso2022ReadToken(reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size()), &info);
    EXPECT_EQ(length, c.length) << c.in;
    // Designation 0 alone does not tell an escape from a plain byte: 1B 28 42 and 41 both have it,
    // and only the class, 6 against 3, separates them.
    if (length > 0) {
      EXPECT_EQ(info.klass, c.code) << c.in;
      EXPECT_EQ(info.aux, c.designation) << c.in;
    }
  }
  EXPECT_EQ(Cs_Iso2022DesignationCode(1, 1, 0x42), 0);  // a 96-character set
}

// The writer is the reverse of the token reader for the five sets used here: the designation goes
// in, the three bytes come out in the same struct, and the return value is their count.
TEST(Japanese, EscapeWriter) {
  const std::pair<int32_t, const char*> cases[] = {
      {CS_JIS_X0208_83, "1B 24 42"}, {CS_JIS_KATAKANA, "1B 28 49"}, {CS_JIS_ASCII, "1B 28 42"},
      {CS_JIS_X0208_78, "1B 24 40"}, {CS_JIS_ROMAN, "1B 28 4A"},
  };
  for (auto [designation, bytes] : cases) {
    Iso2022Escape e = {0, designation, {}, 0};
    EXPECT_EQ(Cs_Iso2022WriteEscape(&e), 3);
    // Passing the expected text through Hex and back gives both sides the same spelling, so the
    // spacing in the table does not matter.
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(e.bytes), 3)), ToHex(Hex(bytes)));
  }
}

TEST(Japanese, ConversionsWithinTheGroupAndAcross) {
  // A row holds a name, the source and target charsets, the input and the expected output. The
  // numbers are charset ids: 1 is Shift_JIS, 2 EUC-JP, 3 ISO-2022-JP, 25 windows-1254 and 31
  // UTF-8. A last number, given where input is left over, is the count of bytes that must be
  // consumed.
  const ConvertCase cases[] = {
      {"kanji to EUC-JP", 1, 2, "88 9F", "B0 A1"},
      {"kanji to ISO-2022-JP", 1, 3, "88 9F", "1B 24 42 30 21 1B 28 42"},
      {"half-width kana to EUC-JP", 1, 2, "B1", "8E B1"},
      {"half-width kana to ISO-2022-JP", 1, 3, "B1", "1B 28 49 31 1B 28 42"},
      {"ISO-2022-JP back in ASCII", 3, 1, "1B 24 42 30 21 1B 28 42 41", "88 9F 41"},
      // Within the group the run after the last designation waits for more.
      {"ISO-2022-JP left in JIS X 0208", 3, 1, "1B 24 42 30 21", "", 0},
      {"ISO-2022-JP to EUC-JP", 3, 2, "41 1B 28 49 31 1B 28 42", "41 8E B1"},
      {"JIS X 0212 to Shift_JIS", 2, 1, "8F B0 A1", ""},
      {"JIS X 0212 to ISO-2022-JP", 2, 3, "8F B0 A1", ""},
      {"escape byte inside Shift_JIS", 1, 3, "41 1B 42", "41 42"},
      {"EUC-JP to Shift_JIS", 2, 1, "B0 A1 8E B1 41", "88 9F B1 41"},
      {"user-defined Shift_JIS to EUC-JP", 1, 2, "F0 40 41", "41"},
      {"invalid Shift_JIS skipped", 1, 2, "80 88 9F", "B0 A1"},
      {"incomplete Shift_JIS kept back", 1, 2, "41 88", "41", 1},
      // Leaving the group the whole text counts as consumed, so its last run
      // is converted too.
      {"ISO-2022-JP ending in kanji to UTF-8", 3, 31, "1B 24 42 30 21", "E4 BA 9C"},
      {"ISO-2022-JP to UTF-8", 3, 31, "41 1B 24 42 30 21 1B 28 42 42", "41 E4 BA 9C 42"},
      {"UTF-8 to ISO-2022-JP", 31, 3, "41 E4 BA 9C EF BD B1",
       "41 1B 24 42 30 21 1B 28 49 31 1B 28 42"},
      {"ISO-2022-JP to windows-1254", 3, 25, "1B 24 42 30 21 1B 28 42 41", "41"},
      {"an invalid byte inside a shifted run keeps the shift", 3, 31,
       "1B 24 42 30 21 80 30 22 1B 28 42 41", "E4 BA 9C E5 94 96 41"},
      {"an incomplete tail is not consumed", 3, 31, "41 1B 24", "41", 1},
      {"Hangul into Shift_JIS vanishes", 31, 1, "41 EA B0 80 42", "41 42"},
  };
  // The ISO-2022-JP results show when escapes are written. In "UTF-8 to ISO-2022-JP" the 41 needs
  // none, 1B 24 42 introduces the kanji 30 21, 1B 28 49 switches straight to the kana 31 without a
  // detour through ASCII, and 1B 28 42 returns to ASCII at the end of the text.
  ExpectConversions(cases);
}

TEST(Japanese, MeasuringIso2022JpCountsTheRealOutput) {
  std::string utf8 = "abc\xE4\xBA\x9C";
  CsText text = {reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size())};
  // A null output only measures. The sum is three letters, the escape into JIS X 0208, one
  // two-byte kanji and the escape back, 11 in all. Cs_Convert takes the target charset before the
  // source, the reverse of the Convert helper used in this file.
  EXPECT_EQ(Cs_Convert(nullptr, &text, CS_ISO_2022_JP, CS_UTF8), 3 + 3 + 2 + 3);
  text = {reinterpret_cast<const uint8_t*>("abc"), 3};
  // For Shift_JIS the measured size is twice the three source bytes, although three ASCII letters
  // need only 3. A caller may use it to size a buffer but not as the length of the result.
  EXPECT_EQ(Cs_Convert(nullptr, &text, CS_SHIFT_JIS, CS_UTF8), 6);
}

TEST(Japanese, UnicodeMappingEdgeCases) {
  // Several rows come in pairs because the mapping is not one to one. U+FF5E and U+301C both
  // encode to 81 60, which decodes to U+FF5E, so a wave dash does not survive a round trip. U+7E8A
  // is written as FA 5C, yet codes in that area, such as FA 4A, do not decode.
  const ConvertCase cases[] = {
      {"8160 is the full-width tilde", 1, 31, "81 60", "EF BD 9E"},
      {"full-width tilde", 31, 1, "EF BD 9E", "81 60"},
      {"wave dash", 31, 1, "E3 80 9C", "81 60"},
      {"yen sign", 31, 1, "C2 A5", "5C"},
      {"5C stays a backslash", 1, 31, "5C 7E", "5C 7E"},
      {"overline", 31, 1, "E2 80 BE", "7E"},
      {"Roman numeral one", 31, 1, "E2 85 A0", "87 54"},
      {"IBM code does not decode", 1, 31, "FA 4A 41", "41"},
      {"IBM extension kanji", 31, 1, "E7 BA 8A", "FA 5C"},
      {"IBM extension kanji has no EUC-JP form", 31, 2, "E7 BA 8A", ""},
      {"half-width katakana", 1, 31, "B1", "EF BD B1"},
      {"half-width katakana back", 31, 1, "EF BD B1", "B1"},
      {"private use", 31, 1, "EE 80 80", ""},
      {"beyond the BMP", 31, 1, "F0 9F 98 80", ""},
      {"row 13 symbol written with its row 2 code", 31, 1, "E2 89 92", "81 E0"},
      {"row 13 symbol", 1, 31, "87 90", "E2 89 92"},
      {"circled digit one", 1, 31, "87 40", "E2 91 A0"},
      {"no code between circled digits and box drawing", 31, 1, "E2 91 B4", ""},
      {"parallel to", 31, 1, "E2 88 A5", "81 61"},
      {"full-width hyphen-minus", 31, 1, "EF BC 8D", "81 7C"},
      {"full-width cent, pound, not", 31, 1, "EF BF A0 EF BF A1 EF BF A2", "81 91 81 92 81 CA"},
      {"full-width broken bar", 31, 1, "EF BF A4", "FA 55"},
      {"squared era names", 31, 1, "E3 8D 9B E3 8D 9C E3 8D 9D E3 8D 9E",
       "87 7E 87 8F 87 8E 87 8D"},
      {"EUC-JP through Shift_JIS", 2, 31, "B0 A1 8E B1", "E4 BA 9C EF BD B1"},
      {"into EUC-JP", 31, 2, "E4 BA 9C EF BD B1", "B0 A1 8E B1"},
  };
  ExpectConversions(cases);
  // The result packs the lead byte above the second one, so U+FF21, the full-width A, gives
  // 0x8260. From U+FF61 on, the half-width forms give a single byte such as 0xA1.
  EXPECT_EQ(Cs_FullWidthToSjis(0xFF21), 0x8260);
  EXPECT_EQ(Cs_FullWidthToSjis(0xFFE5), 0x818F);
  EXPECT_EQ(Cs_FullWidthToSjis(0xFF61), 0xA1);
  // U+FF60 lies just below the first half-width form, and 0 stands for no code.
  EXPECT_EQ(Cs_FullWidthToSjis(0xFF60), 0);
}

// Every Shift_JIS cell against the C library's code page 932, which differs
// from the browser's table in the cells listed here.
TEST(Japanese, ShiftJisTableMatchesTheReference) {
  // These overrides concern decoding. Other characters can still encode to the same cells: the
  // edge cases above have U+2225 written as 81 61 and U+FF0D as 81 7C.
  const std::map<int, int32_t> differences = {
      {0x8161, 0x2016}, {0x817C, 0x2212}, {0x8191, 0x00A2}, {0x8192, 0x00A3}, {0x81CA, 0x00AC},
  };
  int checked = 0;
  for (int first = 0x81; first <= 0xFC; ++first) {
    // A0 to DF never start a two-byte character; A1 to DF are half-width katakana on their own.
    if (first >= 0xA0 && first < 0xE0) continue;
    for (int second = 0x40; second <= 0xFC; ++second) {
      // 7F is a gap in the range of second bytes.
      if (second == 0x7F) continue;
      int code = first << 8 | second;
      int32_t expected = IconvCell("CP932", uint8_t(first), uint8_t(second));
      auto d = differences.find(code);
      if (d != differences.end()) expected = d->second;
      // The NEC-selected and IBM extensions and the user-defined area do not decode.
      if (first == 0xED || first == 0xEE || first >= 0xF0) expected = -1;
      uint8_t bytes[2] = {uint8_t(first), uint8_t(second)};
      ASSERT_EQ(Cs_SjisToUnicode(bytes, 2), expected) << std::hex << code;
      if (expected >= 0) {
        uint8_t back[2];
        // Each cell that decodes must also encode to two bytes. The code itself may differ for
        // lead byte 87: 87 90 decodes to U+2252, which is written as 81 E0.
        ASSERT_EQ(Cs_UnicodeToSjis(uint32_t(expected), back), 2) << std::hex << code;
        // Row 13 repeats nine symbols of row 2, which keep their row 2 codes.
        if (first != 0x87) {
          EXPECT_EQ(back[0] << 8 | back[1], code) << std::hex << code;
        }
        ++checked;
      }
    }
  }
  // The total guards the loop itself: if the decoder and the reference both returned -1
  // everywhere, each comparison would still pass. It is made up of 6879 characters of JIS X 0208
  // and 83 of row 13.
  EXPECT_EQ(checked, 6962);  // JIS X 0208 and row 13
  // 373 characters are written with IBM extension codes.
  int ibm = 0;
  for (uint32_t v = 0x80; v < 0x10000; ++v) {
    uint8_t out[2];
    // The length is tested first, so out is not read when nothing was written to it. Lead bytes
    // from FA on belong to the IBM extensions.
    if (Cs_UnicodeToSjis(v, out) == 2 && out[0] >= 0xFA) ++ibm;
  }
  EXPECT_EQ(ibm, 373);
}

// Real text in each Japanese charset, made by iconv, converts to the same
// UTF-8 and back.
TEST(Japanese, RealTextRoundTrips) {
  std::string utf8 = JapaneseSample();
  const std::pair<int32_t, const char*> sets[] = {
      {CS_SHIFT_JIS, "SHIFT_JIS"}, {CS_EUC_JP, "EUC-JP"}, {CS_ISO_2022_JP, "ISO-2022-JP"}};
  for (auto [id, name] : sets) {
    bool ok;
    std::string encoded = Iconv(name, "UTF-8", utf8, &ok);
    // The sample must fit in all three charsets; otherwise iconv fails and there is nothing valid
    // to compare with.
    ASSERT_TRUE(ok) << name;
    EXPECT_EQ(Convert(id, CS_UTF8, encoded).out, utf8) << name;
    EXPECT_EQ(ToHex(Convert(CS_UTF8, id, utf8).out), ToHex(encoded)) << name;
    // The pairs include each charset with itself. The result must be byte for byte the same, which
    // for ISO-2022-JP covers the placing of the escapes too.
    for (auto [other, other_name] : sets)
      EXPECT_EQ(Convert(other, id, Convert(id, other, encoded).out).out, encoded)
          << name << " via " << other_name;
  }
}

// ISO-2022-JP cut where the text is back in ASCII converts in pieces as whole;
// cut inside a shifted run, the piece is consumed up to its last designation
// and the rest is sent again.
TEST(Japanese, Iso2022JpInPieces) {
  bool ok;
  std::string jis = Iconv("ISO-2022-JP", "UTF-8", JapaneseSample(), &ok);
  ASSERT_TRUE(ok);
  std::string whole = Convert(CS_ISO_2022_JP, CS_SHIFT_JIS, jis).out;
  // Both ends are included, so the first piece is empty once and the second piece is empty once.
  for (size_t cut = 0; cut <= jis.size(); ++cut) {
    ConvertResult first = Convert(CS_ISO_2022_JP, CS_SHIFT_JIS, jis.substr(0, cut));
    // The second piece starts at the consumed count, not at the cut. No shift state passes between
    // calls, so the remainder has to begin where its designation can be read again. If the first
    // piece is 1B 24 42 30 21, nothing is consumed and the second call gets the whole text.
    ConvertResult rest = Convert(CS_ISO_2022_JP, CS_SHIFT_JIS, jis.substr(size_t(first.consumed)));
    ASSERT_EQ(ToHex(first.out + rest.out), ToHex(whole)) << cut;
  }
}

// A voiced kana can split in two: in Shift_JIS 83 4B becomes B6 followed by the mark DE.
// Characters without a half-width form pass unchanged, invalid bytes disappear, and a charset
// outside the family, here UTF-8, produces nothing.
TEST(Japanese, HalfWidthForms) {
  struct Case {
    int32_t charset;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {CS_SHIFT_JIS, "83 4B", "B6 DE"},  // ga
      {CS_SHIFT_JIS, "83 70", "CA DF"},  // pa
      {CS_SHIFT_JIS, "82 60", "41"},     // full-width A
      {CS_SHIFT_JIS, "82 81", "61"},     // full-width a
      {CS_SHIFT_JIS, "82 4F", "30"},     // full-width 0
      {CS_SHIFT_JIS, "81 41 81 40", "A4 20"},
      {CS_SHIFT_JIS, "83 8E", "83 8E"},  // small wa: no half-width form
      {CS_SHIFT_JIS, "88 9F 41 B1", "88 9F 41 B1"},
      {CS_SHIFT_JIS, "F0 40 41", "41"},  // user-defined codes are dropped
      {CS_SHIFT_JIS, "80 41", "41"},
      {CS_EUC_JP, "A5 AC", "8E B6"},  // the voicing mark is lost
      {CS_EUC_JP, "A3 C1", "41"},
      {CS_EUC_JP, "B0 A1", "B0 A1"},
      {CS_UTF8, "41", ""},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    CsText text = {reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size())};
    // With a null output the function only counts, and the count must equal what the writing call
    // returns.
    int32_t measured = Cs_JpToHalfWidth(nullptr, &text, c.charset);
    uint8_t out[32];
    // The text is set up again because the measuring call received a pointer to it and may have
    // changed it.
    text = {reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size())};
    int32_t written = Cs_JpToHalfWidth(out, &text, c.charset);
    EXPECT_EQ(measured, written) << c.in;
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), size_t(written))), ToHex(Hex(c.out)))
        << c.in;
  }
}

// Class 2 goes to opening brackets, which should not end a line, class 1 to marks that should not
// begin one, and class 0 to the rest. The first argument is the lead byte, or 0 for a one-byte
// character.
TEST(Japanese, KinsokuClass) {
  EXPECT_EQ(Cs_KinsokuClass(0, '('), 2);
  EXPECT_EQ(Cs_KinsokuClass(0, '{'), 2);
  EXPECT_EQ(Cs_KinsokuClass(0, '.'), 1);
  EXPECT_EQ(Cs_KinsokuClass(0, '!'), 1);
  EXPECT_EQ(Cs_KinsokuClass(0, 'a'), 0);
  EXPECT_EQ(Cs_KinsokuClass(0x81, 0x41), 0);
}

}  // namespace
