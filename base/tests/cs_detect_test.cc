// Charset auto-detection: the scoring rules as a table of cases, and real
// text that iconv wrote in each charset.
#include "base/cs_detect.h"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/cs_cjk_test_util.h"
#include "base/tests/cs_test_util.h"

namespace {

// Describes one call of the detector, which the first test makes for every row through both entry
// points. An expected value of -1 stands for a group that does not exist and -2 for no decision;
// other values are charset ids. The second test checks the arithmetic that turns a candidate's
// counters into a score, and the third runs the detector on sample text encoded by iconv, so that
// the rules are also tried on realistic input.
struct DetectCase {
  const char* what;
  int32_t group;
  const char* in;  // hex
  int final_flag;
  int32_t expected;
  int32_t confidence;  // -1: not checked
};

int32_t Detect(int32_t group, const std::string& in, int final_flag, int32_t* confidence) {
  return Cs_DetectCharset(group, reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size()),
                          final_flag, confidence);
}

TEST(Detect, Cases) {
  // The final flag settles weak evidence: one point over 28 bytes scores 255 / 28 = 9, which stays
  // undecided until the flag says that no more text follows. It does not rescue bad input, as the
  // row with more bad than good shows. Plain ASCII gives -2 in the Japanese, Korean and Unicode
  // groups because it favours no candidate. Groups 5 to 14 answer with a fixed charset even for
  // empty text.
  const DetectCase cases[] = {
      {"ASCII as Japanese", 1, "61 62 63", 1, -2, 0},
      {"ASCII as Korean", 2, "61 62 63", 1, -2, 0},
      {"ASCII as Unicode", 15, "61 62 63", 1, -2, 0},
      {"empty Japanese", 1, "", 1, -2, 0},
      {"empty Western", 0, "", 0, CS_ISO_8859_1, 100},
      {"Shift_JIS hiragana", 1, "82 A0 82 A2", 0, CS_SHIFT_JIS, 100},
      {"EUC-JP hiragana", 1, "A4 A2 A4 A4", 0, CS_EUC_JP, 100},
      {"ISO-2022-JP escape", 1, "1B 24 42 24 22 1B 28 42", 0, CS_ISO_2022_JP, 100},
      {"ties keep Shift_JIS", 1, "E0 E0", 0, CS_SHIFT_JIS, 100},
      {"half-width katakana looks like EUC-JP", 1, "B1 B2 B3", 0, CS_EUC_JP, 100},
      // One point over 28 bytes scores 9: undecided while more may come.
      {"score 9", 1,
       "E0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40", 0, -2,
       0},
      {"score 9, final", 1,
       "E0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40 F0 40", 1,
       CS_SHIFT_JIS, 100},
      // Latin-1 text pairs into "kanji" in every Japanese charset but is
      // invalid in each somewhere: no Japanese charset is picked.
      {"Latin-1 as Japanese", 1,
       "47 72 FC DF 65 20 61 75 73 20 4B F6 6C 6E 2C 20 63 61 66 E9 20 E9 6C E8 76 65", 1, -2, 0},
      {"Shift_JIS with one stray byte", 1, "82 A0 82 A2 82 20", 1, -2, 0},
      {"EUC-KR", 2, "B0 A1 B0 A2", 0, CS_EUC_KR, 100},
      {"extended hangul", 2, "B0 A1 81 41", 0, CS_KS_C_5601, 100},
      {"UTF-16BE mark", 15, "FE FF 00 41", 0, CS_UTF16_BE, 100},
      {"UTF-16LE mark", 15, "FF FE 41 00", 0, CS_UTF16_LE, 100},
      {"UTF-16BE without a mark", 15, "00 41 00", 0, CS_UTF16_BE, 100},
      {"UTF-8 mark", 15, "EF BB BF", 0, CS_UTF8, 100},
      {"UTF-8", 15, "61 C3 A9", 0, CS_UTF8, 100},
      {"overlong pair, more may come", 15, "C3 A9 C3 A9 E2 82 AC E2 82 AC C0 80", 0, -2, 0},
      {"overlong pair, final", 15, "C3 A9 C3 A9 E2 82 AC E2 82 AC C0 80", 1, CS_UTF8, 66},
      {"more bad than good", 15, "C3 A9 FF FF FF", 1, -2, 0},
      {"Baltic", 5, "", 0, CS_WINDOWS_1257, 100},
      {"Central European", 6, "", 0, CS_WINDOWS_1250, 100},
      {"Cyrillic", 7, "", 0, CS_WINDOWS_1251, 100},
      {"Greek", 8, "", 0, CS_ISO_8859_7, 100},
      {"Nordic", 9, "", 0, CS_ISO_8859_10, 100},
      {"South European", 10, "", 0, CS_ISO_8859_3, 100},
      {"Thai", 11, "", 0, CS_WINDOWS_874, 100},
      {"Turkish", 12, "", 0, CS_ISO_8859_9, 100},
      {"Arabic", 13, "", 0, CS_WINDOWS_1256, 100},
      {"Hebrew", 14, "", 0, CS_WINDOWS_1255, 100},
      {"Simplified Chinese", 3, "B0 A1", 0, CS_GB2312, 100},
      {"Traditional Chinese", 4, "A4 40", 0, CS_BIG5, 100},
      {"no group", 16, "41", 1, -1, -1},
      {"unknown group", -1, "41", 1, -1, -1},
  };
  for (const DetectCase& c : cases) {
    // The detector does not answer -7 in any row, so a confidence that was never written is
    // noticed.
    int32_t confidence = -7;
    EXPECT_EQ(Detect(c.group, Hex(c.in), c.final_flag, &confidence), c.expected) << c.what;
    if (c.confidence >= 0) {
      EXPECT_EQ(confidence, c.confidence) << c.what;
    }
    // The second entry point must agree with the first and must accept a null confidence pointer.
    // The temporary string behind data() lives until the end of the full expression, and so
    // through the call.
    EXPECT_EQ(Cs_DetectCharsetInGroup(c.group, reinterpret_cast<const uint8_t*>(Hex(c.in).data()),
                                      int32_t(Hex(c.in).size()), c.final_flag, nullptr),
              c.expected)
        << c.what;
  }
}

TEST(Detect, ScoreRule) {
  DetectCandidate c;
  Cs_InitCandidate(&c, CS_SHIFT_JIS);
  // A fresh candidate has counted no bytes; it must score 0 and not divide by its empty counters.
  EXPECT_EQ(Cs_DetectScore(&c), 0);
  c.points = 6;
  c.good = 4;
  EXPECT_EQ(Cs_DetectScore(&c), 382);  // 6 * 255 / 4 at full weight
  c.invalid = 4;                       // index 4: weight 190
  // The invalid bytes leave the 382 as it was and act through the weight alone: 190 * 382 / 255 is
  // 284 in integer arithmetic.
  EXPECT_EQ(Cs_DetectScore(&c), 190 * 382 / 255);
  DetectCandidate jp;
  Cs_InitCandidate(&jp, CS_SHIFT_JIS);
  std::string text = Hex("82 A0 82 A2 41 88 9F 83 41 F0 40 80");
  Cs_JpScoreText(&jp, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  // The pairs 82 A0, 82 A2, 88 9F and 83 41 earn 3, 3, 2 and 3 points, 11 in all, and make up the
  // 8 good bytes. F0 40 gives the 2 doubtful bytes and the trailing 80 the invalid one, while the
  // lone 41 is not counted.
  EXPECT_EQ(jp.points, 3 + 3 + 2 + 3);
  EXPECT_EQ(jp.good, 8);
  EXPECT_EQ(jp.doubtful, 2);
  EXPECT_EQ(jp.invalid, 1);
}

// Real text written by iconv in each charset of a group is detected as that
// charset, whole and from its first bytes with the final flag.
TEST(Detect, RealText) {
  struct Sample {
    int32_t group;
    const char* iconv_name;
    const char* text;
    int32_t expected;
  };
  // The expected -3 is a marker of this table, not an answer of the detector: it accepts either
  // byte order, since iconv chooses the order for plain UTF-16. The GBK text is expected as
  // GB2312, the answer of the Simplified Chinese group.
  const Sample samples[] = {
      {1, "SHIFT_JIS", JapaneseSample(), CS_SHIFT_JIS},
      {1, "EUC-JP", JapaneseSample(), CS_EUC_JP},
      {1, "ISO-2022-JP", JapaneseSample(), CS_ISO_2022_JP},
      {2, "EUC-KR", KoreanSample(), CS_EUC_KR},
      {2, "CP949", KoreanExtendedSample(), CS_KS_C_5601},
      {15, "UTF-8", JapaneseSample(), CS_UTF8},
      {15, "UTF-16BE", "Seoul: 서울특별시", CS_UTF16_BE},  // no mark: the leading 00 tells
      {15, "UTF-16", SimplifiedChineseSample(), -3},       // with a mark, either order
      {3, "GBK", SimplifiedChineseSample(), CS_GB2312},
      {4, "BIG5", TraditionalChineseSample(), CS_BIG5},
  };
  for (const Sample& s : samples) {
    bool ok;
    std::string encoded = Iconv(s.iconv_name, "UTF-8", s.text, &ok);
    ASSERT_TRUE(ok) << s.iconv_name;
    int32_t confidence;
    // The flag is 0 here, so the whole text has to be convincing by itself, without being told
    // that it is complete.
    int32_t got = Detect(s.group, encoded, 0, &confidence);
    if (s.expected == -3) {
      EXPECT_TRUE(got == CS_UTF16_BE || got == CS_UTF16_LE) << s.iconv_name;
    } else {
      EXPECT_EQ(got, s.expected) << s.iconv_name;
    }
    EXPECT_GE(confidence, 90) << s.iconv_name;
    if (s.group == 1 || s.group == 2) {
      // Prefixes of 24, 48 and more bytes can end inside a character, and the broken end must not
      // change the answer. The extended Korean sample opens with a syllable outside KS X 1001, so
      // its shortest prefix already rules out EUC-KR.
      for (size_t n = 24; n < encoded.size(); n += 24) {
        EXPECT_EQ(Detect(s.group, encoded.substr(0, n), 1, &confidence), s.expected)
            << s.iconv_name << " first " << n;
      }
    }
  }
}

}  // namespace
