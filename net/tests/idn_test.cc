// Internationalised host names shown in Unicode: punycode both ways, the
// preparation profile, the label steps and whole URLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "net/idn.h"

namespace {

std::vector<uint32_t> Points(const std::u32string& text) {
  return std::vector<uint32_t>(text.begin(), text.end());
}

std::u32string Different(int count) {
  std::u32string text;
  for (int i = 0; i < count; ++i) text += char32_t(0x4E00 + i * 97);
  return text;
}

TEST(Punycode, KnownLabelsBothWays) {
  const struct {
    std::u32string unicode;
    std::string encoded;
  } cases[] = {
      {U"bücher", "bcher-kva"},
      {U"münchen", "mnchen-3ya"},
      {U"日本語", "wgv71a119e"},
      {U"ドメイン名例", "eckwd4c7cu47r2wf"},
      {U"abc", "abc-"},
  };
  for (const auto& c : cases) {
    const std::vector<uint32_t> in = Points(c.unicode);
    char out[64];
    const int32_t n = Url_PunycodeEncode(in.data(), int32_t(in.size()), 59, out);
    ASSERT_GT(n, 0) << c.encoded;
    EXPECT_EQ(std::string(out, size_t(n)), c.encoded);
    std::vector<uint32_t> encoded(c.encoded.begin(), c.encoded.end());
    uint32_t back[64];
    const int32_t m = Url_PunycodeDecode(encoded.data(), int32_t(encoded.size()), 63, back);
    ASSERT_EQ(m, int32_t(in.size())) << c.encoded;
    EXPECT_EQ(std::vector<uint32_t>(back, back + m), in) << c.encoded;
  }
}

TEST(Punycode, LimitsAndBadInput) {
  std::vector<uint32_t> long_label;  // forty different kanji need more than 59
  for (uint32_t i = 0; i < 40; ++i) long_label.push_back(0x4E00 + i * 97);
  char out[128];
  EXPECT_EQ(Url_PunycodeEncode(long_label.data(), int32_t(long_label.size()), 59, out), -8);
  uint32_t back[8];
  const struct {
    std::string input;
    int32_t limit, result;
  } cases[] = {
      {"wgv71a119e", 2, -8},   // three code points do not fit in two
      {"bcher-kv!", 63, -1},   // not a digit
      {"bcher-KVA", 63, -1},   // upper case is not read
      {"bcher-kv", 63, -1},    // ends inside a number
      {"-kva", 63, 1},         // a leading delimiter leaves no basic code points
      {"99999999999999", 63, -1},  // a number that never ends overflows
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> in(c.input.begin(), c.input.end());
    EXPECT_EQ(Url_PunycodeDecode(in.data(), int32_t(in.size()), c.limit, back), c.result)
        << c.input;
  }
  const std::vector<uint32_t> high = {0x100, '-', 'a'};  // a basic code point above 0x7F
  EXPECT_EQ(Url_PunycodeDecode(high.data(), 3, 63, back), -1);
}

TEST(Nameprep, ProfileSteps) {
  const struct {
    const char* name;
    std::u32string in, out;  // empty out: rejected
  } cases[] = {
      {"fullwidth capitals and digits", U"ＡＢｃ１２", U"abc12"},
      {"halfwidth katakana with voiced mark", U"ﾄﾞﾒｲﾝ", U"ドメイン"},
      {"semi-voiced mark", U"ﾊﾟ", U"パ"},
      {"voiced mark after u", U"ｳﾞ", U"ヴ"},
      {"mark that joins nothing stays", U"a\u3099", U"a\u3099"},
      {"soft hyphen and selectors removed", U"a\u00ADb\uFE0Fc", U"abc"},
      {"no-break space removed", U"a\u00A0b", U"ab"},
      {"zero-width space removed", U"a\u200Bb", U"ab"},
      {"other case left alone", U"Ä", U"Ä"},
      {"fullwidth hyphen", U"ａ－ｂ", U"a-b"},
      {"only prohibited", U"\u3000\u200B", U""},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> label = Points(c.in);
    const int32_t n = Url_Nameprep(label.data(), int32_t(label.size()));
    if (c.out.empty()) {
      EXPECT_EQ(n, -8) << c.name;
    } else {
      ASSERT_GT(n, 0) << c.name;
      label.resize(size_t(n));
      EXPECT_EQ(label, Points(c.out)) << c.name;
    }
  }
}

TEST(Labels, ToAsciiAndBack) {
  const struct {
    std::u32string label;
    std::string ascii;  // empty: rejected
  } to_ascii[] = {
      {U"Example", "example"},
      {U"bücher", "xn--bcher-kva"},
      {U"ﾄﾞﾒｲﾝ", "xn--eckwd4c7c"},
      {U"xn--bcher-kva", "xn--bcher-kva"},  // already encoded: unchanged
      {std::u32string(64, U'a'), ""},         // 64 letters
      {Different(40), ""},                     // punycode beyond 59
  };
  for (const auto& c : to_ascii) {
    const std::vector<uint32_t> in = Points(c.label);
    char out[64];
    const int32_t n = Url_LabelToAscii(in.data(), int32_t(in.size()), out);
    if (c.ascii.empty()) {
      EXPECT_LT(n, 0) << c.ascii;
    } else {
      ASSERT_GT(n, 0) << c.ascii;
      EXPECT_EQ(std::string(out, size_t(n)), c.ascii);
    }
  }
  const struct {
    std::u32string label, unicode;  // empty unicode: not decoded
  } to_unicode[] = {
      {U"xn--bcher-kva", U"bücher"},
      {U"XN--BCHER-KVA", U"bücher"},      // labels are lower-cased first
      {U"xn--wgv71a119e", U"日本語"},
      {U"example", U""},                  // no encoded label
      {U"xn--", U""},
      {U"xn--abc-", U""},                 // decodes to ASCII that re-encodes otherwise
      {U"xn--999", U""},
  };
  for (const auto& c : to_unicode) {
    const std::vector<uint32_t> in = Points(c.label);
    uint32_t out[63];
    const int32_t n = Url_LabelToUnicode(in.data(), int32_t(in.size()), out);
    if (c.unicode.empty()) {
      EXPECT_LT(n, 0);
    } else {
      ASSERT_GT(n, 0);
      EXPECT_EQ(std::vector<uint32_t>(out, out + n), Points(c.unicode));
    }
  }
}

TEST(DisplayForm, WholeUrls) {
  const struct {
    const char* url;
    const char* shown;  // null: nothing decoded
  } cases[] = {
      {"http://xn--bcher-kva.example/path?q=1#top", "http://bücher.example/path?q=1#top"},
      {"https://www.xn--wgv71a119e.jp:8080/", "https://www.日本語.jp:8080/"},
      {"http://user@www.xn--mnchen-3ya.de/", "http://user@www.münchen.de/"},
      {"http://a..xn--bcher-kva./", "http://a..bücher./"},  // empty labels and the last dot stay
      {"http://example.com/xn--bcher-kva", nullptr},           // only the path has the prefix
      {"http://xn--999.example/", nullptr},                   // no label decodes
      {"mailto:someone@example.com", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    StrBuf shown = Url_DecodeHostForDisplay(c.url, int32_t(std::string(c.url).size()), CS_UTF8);
    if (!c.shown) {
      EXPECT_EQ(shown, nullptr) << c.url;
      if (shown) Mem_FreeBuffer(shown);
      continue;
    }
    ASSERT_NE(shown, nullptr) << c.url;
    EXPECT_EQ(std::string(static_cast<const char*>(*shown)), c.shown);
    Mem_FreeBuffer(shown);
  }
  // An unknown charset decodes nothing.
  const char* url = "http://xn--bcher-kva.example/";
  EXPECT_EQ(Url_DecodeHostForDisplay(url, int32_t(std::string(url).size()), -1), nullptr);
}

}  // namespace
