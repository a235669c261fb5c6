// The Korean, Chinese and Big5 codecs: decoders, conversions and every table
// cell against the C library's iconv, with the browser's differences listed.
#include "base/cs_chinese_korean.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/cs_cjk_tables.h"
#include "base/cs_unicode.h"
#include "base/tests/cs_cjk_test_util.h"
#include "base/tests/cs_test_util.h"

namespace {

// Checks the two-byte codecs from the single character up to whole texts. The first tests fix what
// the decoder and the conversions answer for chosen byte strings; the table test then walks the
// cells of three code pages through the UCS-2 bridges in kCsBridges and compares them with iconv.
// The last tests convert sample text, whole and in two pieces, and compare the direct route to and
// from UTF-8 with the character-by-character route on random input. The random generator has a
// fixed seed, so a failure can be repeated.
TEST(ChineseKorean, DecoderLengthsAndClasses) {
  struct Case {
    int32_t id;
    const char* in;
    int32_t length, klass;
  };
  // A positive length is a complete character, 0 means that the bytes so far are a valid
  // beginning, and a negative length counts the bytes to reject. In GB18030, 81 30 20 30 gives -2
  // because the third byte breaks the form, and 81 30 81 20 gives -3 because the fourth does. The
  // class follows the cell and not just the charset: under KS_C_5601, B0 A1 is KSX1001 while 81 41
  // is UHC.
  const Case cases[] = {
      {CS_EUC_KR, "0A", 1, CS_CLASS_ASCII},  // control bytes too
      {CS_EUC_KR, "B0 A1", 2, CS_CLASS_KSX1001},
      {CS_EUC_KR, "B0", 0, 0},  // more may come
      {CS_EUC_KR, "81 41", -1, 0},
      {CS_EUC_KR, "A2 E8", -1, 0},  // undefined cell
      {CS_EUC_KR, "AD A1", -1, 0},
      {CS_EUC_KR, "C9 A1", -1, 0},
      {CS_EUC_KR, "A5 AB", -1, 0},
      {CS_EUC_KR, "A8 A5", -1, 0},
      {CS_KS_C_5601, "81 41", 2, CS_CLASS_UHC},
      {CS_KS_C_5601, "A1 61", 2, CS_CLASS_UHC},
      {CS_KS_C_5601, "C6 81", 2, CS_CLASS_UHC},
      {CS_KS_C_5601, "B0 A1", 2, CS_CLASS_KSX1001},
      {CS_KS_C_5601, "81 20", -1, 0},
      {CS_KS_C_5601, "80 41", -1, 0},
      {CS_GB2312, "B0 A1", 2, CS_CLASS_GB2312},
      {CS_GB2312, "B0", 0, 0},
      {CS_GB2312, "81 40", -1, 0},
      {CS_GB2312, "B0 41", -1, 0},
      {CS_GBK, "81 40", 2, CS_CLASS_GBK},
      {CS_GBK, "B0 41", 2, CS_CLASS_GBK},
      {CS_GBK, "B0 A1", 2, CS_CLASS_GB2312},
      {CS_GBK, "B0 7F", -1, 0},
      {CS_GBK, "80", -1, 0},
      {CS_GBK, "FF", -1, 0},
      {CS_GBK, "81 30 81 30", -1, 0},
      {CS_GB18030, "81 30 81 30", 4, CS_CLASS_GB18030_4},
      {CS_GB18030, "81 30 81", 0, 0},
      {CS_GB18030, "81 30 20 30", -2, 0},
      {CS_GB18030, "81 30 81 20", -3, 0},
      {CS_BIG5, "A4 40", 2, CS_CLASS_BIG5},
      {CS_BIG5, "C6 A1", 2, CS_CLASS_BIG5_EXT},
      {CS_BIG5, "C7 40", 2, CS_CLASS_BIG5_EXT},
      {CS_BIG5, "F9 D6", 2, CS_CLASS_BIG5_EXT},
      {CS_BIG5, "F9 D5", 2, CS_CLASS_BIG5},
      {CS_BIG5, "A4", 0, 0},
      {CS_BIG5, "A4 80", -1, 0},
      {CS_BIG5, "81 40", -1, 0},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    CharInfo info;
    // The return value is the size without the sign, so a caller can step over rejected bytes,
    // while info.length keeps the sign that tells them from a character.
    EXPECT_EQ(
        Cs_ReadChar(&info, reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size()), c.id),
        c.length < 0 ? -c.length : c.length)
        << c.in;
    EXPECT_EQ(info.length, c.length) << c.id << " " << c.in;
    // The table holds 0 as a filler class for incomplete and rejected input, so the class is
    // compared for complete characters alone.
    if (c.length > 0) {
      EXPECT_EQ(info.klass, c.klass) << c.id << " " << c.in;
    }
  }
}

TEST(ChineseKorean, Conversions) {
  // The numbers are charset ids, with 31 for UTF-8. Rejected bytes and characters without a target
  // code vanish from the output: 81 41 read as EUC-KR loses the 81 and keeps the 41 as a letter.
  // Ranges are tested at their ends. The hiragana run has 24 cells from C6 E7 to C6 FE and 59 from
  // C7 40 to C7 7A, 83 in all, as many as there are code points from U+3041 to U+3093. Best-fit
  // codes need not come back: A grave is written as A8 A4, which reads as a grave.
  const ConvertCase cases[] = {
      {"EUC-KR hangul", 6, 31, "B0 A1", "EA B0 80"},
      {"extended hangul", 7, 31, "81 41", "EA B0 82"},
      {"EUC-KR rejects it", 6, 31, "81 41", "41"},
      {"a lone lead byte waits for more", 6, 31, "41 B0", "41", 1},
      {"full-width exclamation mark", 31, 6, "EF BC 81", "A3 A1"},
      {"extended hangul has no EUC-KR code", 31, 6, "EA B0 82", ""},
      {"extended hangul in the extended charset", 31, 7, "EA B0 82", "81 41"},
      {"A2E6 has no character", 6, 31, "A2 E6 A2 E7 41", "41"},
      {"Hangul filler", 6, 31, "A4 D4", "E3 85 A4"},
      {"KS_C_5601-1987 to EUC-KR", 7, 6, "81 41 B0 A1 41", "B0 A1 41"},
      {"EUC-KR to KS_C_5601-1987", 6, 7, "B0 A1 FF 41", "B0 A1 41"},
      {"GBK", 9, 31, "81 40", "E4 B8 82"},
      {"GB2312 rejects it", 8, 31, "81 40", "40"},
      {"four-byte GB18030 form", 10, 31, "81 30 81 30 41", "41"},
      {"user-defined cell", 9, 31, "A1 40", "EE 93 86"},
      {"back to the cell", 31, 9, "EE 93 86", "A1 40"},
      {"A2E3", 9, 31, "A2 E3", "EE 9D AC"},
      {"A8BF", 9, 31, "A8 BF", "EE 9F 88"},
      {"A989-A995", 9, 31, "A9 89 A9 95", "EE 9F A7 EE 9F B3"},
      {"FE50", 9, 31, "FE 50 FE 9F", "EE A0 95 EE A1 A3"},
      {"best fit A grave", 31, 8, "C3 80", "A8 A4"},
      {"which decodes as a grave", 8, 31, "A8 A4", "C3 A0"},
      {"feminine ordinal", 31, 8, "C2 AA", "61"},
      {"superscript two", 31, 9, "C2 B2", "32"},
      {"broken bar", 31, 9, "C2 A6", "7C"},
      {"compatibility ideograph", 31, 9, "EF A4 80", "D8 4D"},
      {"GB18030 is written as GBK", 31, 10, "E4 B8 82", "81 40"},
      {"GBK to GB2312 passes", 9, 8, "81 40", "81 40"},
      {"Big5", 11, 31, "A4 40", "E4 B8 80"},
      {"ETEN circled digit", 11, 31, "C6 A1", "E2 91 A0"},
      {"ETEN hiragana", 11, 31, "C6 E7 C7 7A", "E3 81 81 E3 82 93"},
      {"ETEN katakana", 11, 31, "C7 7B C7 F2", "E3 82 A1 E3 83 B6"},
      {"ETEN Cyrillic", 11, 31, "C7 F9 C8 5B", "D0 81 D1 91"},
      {"A2CC-A2CE", 11, 31, "A2 CC A2 CD A2 CE", "E3 80 B8 E3 80 B9 E3 80 BA"},
      {"C255", 11, 31, "C2 55", "E5 BD 9E"},
      {"into Big5", 31, 11, "E4 B8 80 E2 91 A0", "A4 40 C6 A1"},
      {"Korean to Chinese through UCS-2", 6, 9, "B0 A1 41", "41"},
      {"Shift_JIS kanji to EUC-KR", 1, 6, "93 FA", "EC ED"},
      {"a Japanese form Korean lacks", 1, 6, "88 9F 41", "41"},
      {"four-byte forms leave GB18030 text for GBK", 10, 9, "41 81 30 81 30 B0 A1", "41 B0 A1"},
      {"and stay in GB18030 text", 10, 10, "81 30 81 30", "81 30 81 30"},
  };
  ExpectConversions(cases);
}

// Every two-byte cell of each family against the C library's code page, with
// the cells where the browser's table differs.
struct FamilyReference {
  int32_t id;              // the charset that decodes the family
  const char* iconv_name;  // the C library's table
  int first_lo, first_hi;  // cells compared
  int second_lo, second_hi;
  int allowed_differences;  // cells where the tables are known to differ
};

TEST(ChineseKorean, TablesMatchTheReference) {
  const FamilyReference families[] = {
      {CS_KS_C_5601, "CP949", 0x81, 0xFE, 0x41, 0xFE, 2},         // A2E6, A2E7
      {CS_GBK, "CP936", 0x81, 0xFE, 0x40, 0xFE, 0},               // outside the private-use cells
      {CS_BIG5, "CP950", 0xA1, 0xF9, 0x40, 0xFE, 4 + 251 + 157},  // four cells, the ETEN rows
  };
  for (const FamilyReference& f : families) {
    int differences = 0, compared = 0;
    for (int first = f.first_lo; first <= f.first_hi; ++first) {
      for (int second = f.second_lo; second <= f.second_hi; ++second) {
        uint8_t bytes[2] = {uint8_t(first), uint8_t(second)};
        CharInfo c, u;
        // Cs_ReadChar also returns 2 for two rejected bytes, where the length is -2, so both
        // values are tested before the cell counts as a character.
        if (Cs_ReadChar(&c, bytes, 2, f.id) != 2 || c.length != 2) continue;
        int32_t ours = -1;
        // The bridge writes the UCS-2 unit with its high byte first. A cell without a mapping
        // keeps -1, which is also what IconvCell answers for a refusal, so a cell unmapped on both
        // sides counts as equal.
        if (kCsBridges[f.id].to_ucs2(&c, &u) == 2) ours = u.bytes[0] << 8 | u.bytes[1];
        int32_t reference = IconvCell(f.iconv_name, bytes[0], bytes[1]);
        // The C library leaves private-use cells unmapped where the browser
        // gives them their GB 18030 characters.
        if (reference < 0 && ours >= 0xE000 && ours <= 0xF8FF) continue;
        ++compared;
        if (ours != reference) ++differences;
        // This also keeps out the -1 of an unmapped cell, for which u was not filled. The way back
        // just has to find some code, not the same cell, since several cells may share a
        // character.
        if (ours >= 0x80) {
          CharInfo back;
          ASSERT_GT(kCsBridges[f.id].from_ucs2(&u, &back), 0) << std::hex << first << second;
        }
      }
    }
    // Guards against a decoder that refuses most cells: those are skipped above and would
    // otherwise let the comparison pass with little compared.
    EXPECT_GT(compared, 13000) << f.iconv_name;
    EXPECT_LE(differences, f.allowed_differences) << f.iconv_name;
  }
}

TEST(ChineseKorean, RealTextRoundTrips) {
  struct Sample {
    int32_t id;
    const char* iconv_name;
    const char* text;
  };
  const Sample samples[] = {
      {CS_EUC_KR, "EUC-KR", KoreanSample()},
      {CS_KS_C_5601, "CP949", KoreanExtendedSample()},
      {CS_GB2312, "GB2312", SimplifiedChineseSample()},
      {CS_GBK, "GBK", SimplifiedChineseSample()},
      {CS_GB18030, "GB18030", SimplifiedChineseSample()},
      {CS_BIG5, "BIG5", TraditionalChineseSample()},
  };
  for (const Sample& s : samples) {
    bool ok;
    std::string encoded = Iconv(s.iconv_name, "UTF-8", s.text, &ok);
    ASSERT_TRUE(ok) << s.iconv_name;
    EXPECT_EQ(Convert(s.id, CS_UTF8, encoded).out, s.text) << s.iconv_name;
    // Byte equality with iconv works for GB18030 because this sample stays within two-byte cells;
    // the conversion writes that charset as GBK.
    EXPECT_EQ(ToHex(Convert(CS_UTF8, s.id, s.text).out), ToHex(encoded)) << s.iconv_name;
    // Cut anywhere, the pieces convert as the whole.
    for (size_t cut = 0; cut <= encoded.size(); ++cut) {
      ConvertResult first = Convert(s.id, CS_UTF8, encoded.substr(0, cut));
      // The second piece starts at first.consumed and not at the cut. With a cut after byte 1 of a
      // two-byte character, that lead byte is not consumed, and the rest must begin with it again.
      ConvertResult rest = Convert(s.id, CS_UTF8, encoded.substr(size_t(first.consumed)));
      ASSERT_EQ(first.out + rest.out, s.text) << s.iconv_name << " cut " << cut;
    }
  }
}

// The direct path to UTF-8 gives what the bridges give, on random bytes.
TEST(ChineseKorean, DirectPathToUtf8MatchesTheBridges) {
  std::mt19937 rng(5);
  for (int32_t from :
       {CS_SHIFT_JIS, CS_EUC_JP, CS_EUC_KR, CS_KS_C_5601, CS_GB2312, CS_GBK, CS_BIG5}) {
    for (int round = 0; round < 300; ++round) {
      std::string in(rng() % 40, '\0');
      // Two bytes in three come from the upper half, which yields many lead bytes, valid pairs and
      // broken pairs, with ASCII in between.
      for (char& c : in) c = char(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x80);
      const auto* p = reinterpret_cast<const uint8_t*>(in.data());
      // The input has at most 39 bytes and a byte yields at most 3 bytes of UTF-8, so 117 bytes
      // are the most that can be written.
      uint8_t direct[256], bridged[256];
      int32_t direct_consumed, bridged_consumed;
      int32_t a = Cs_TwoByteToUtf8(p, int32_t(in.size()), from, direct, &direct_consumed);
      int32_t b =
          Cs_ConvertCharwise(p, int32_t(in.size()), from, bridged, CS_UTF8, &bridged_consumed);
      ASSERT_EQ(a, b) << from << " " << ToHex(in);
      ASSERT_EQ(direct_consumed, bridged_consumed) << from << " " << ToHex(in);
      ASSERT_EQ(std::string(direct, direct + a), std::string(bridged, bridged + b)) << from;
      // A null destination measures without writing and must give the same length as the real
      // conversion.
      EXPECT_EQ(Cs_TwoByteToUtf8(p, int32_t(in.size()), from, nullptr, &direct_consumed), a);
    }
  }
  // And UTF-8 into each of them.
  for (int32_t to :
       {CS_SHIFT_JIS, CS_EUC_JP, CS_EUC_KR, CS_KS_C_5601, CS_GB2312, CS_GBK, CS_GB18030, CS_BIG5}) {
    for (int round = 0; round < 300; ++round) {
      std::string in;
      while (in.size() < 40) {
        // The values run from 0x80 to 0x1007E, so surrogates and a few characters of four bytes
        // are among them.
        uint32_t v = rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0xFFFF;
        uint8_t utf8[4];
        in.append(reinterpret_cast<char*>(utf8), size_t(Cs_PutUtf8(v, utf8)));
        if (rng() % 16 == 0) in.push_back(char(0x80 + rng() % 0x80));  // a stray byte
      }
      ConvertResult direct = Convert(CS_UTF8, to, in);
      uint8_t bridged[256];
      int32_t consumed = 0;
      int32_t b = Cs_ConvertCharwise(reinterpret_cast<const uint8_t*>(in.data()),
                                     int32_t(in.size()), CS_UTF8, bridged, to, &consumed);
      if (to == CS_GB18030) continue;  // written as GBK through the chain
      ASSERT_EQ(ToHex(direct.out), ToHex(std::string(bridged, bridged + b))) << to;
    }
  }
  int32_t consumed;
  // UTF-8 is not a source charset of this path. It answers -1, which a caller can tell from 0
  // bytes of output.
  EXPECT_EQ(Cs_TwoByteToUtf8(reinterpret_cast<const uint8_t*>("a"), 1, CS_UTF8, nullptr, &consumed),
            -1);
}

}  // namespace
