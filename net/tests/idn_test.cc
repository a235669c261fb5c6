// Internationalised host names: punycode both ways, the preparation profile,
// the label steps and whole URLs in both directions, and the ASCII forms
// compared with python3's idna codec and idn2 for ordinary names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "net/idn.h"
#include "net/tests/python_files.h"
#include "net/url.h"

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
      {"no-break space rejected", U"a\u00A0b", U""},
      {"line separator rejected", U"a\u2028b", U""},
      {"C1 control rejected", U"a\u0085b", U""},
      {"tag rejected", U"a\U000E0041b", U""},
      {"zero-width space removed", U"a\u200Bb", U"ab"},
      {"zero-width joiner removed", U"a\u200Db", U"ab"},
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
      // Nothing to decode: an unchanged copy.
      {"http://example.com/xn--bcher-kva", "http://example.com/xn--bcher-kva"},
      {"http://xn--999.example/", "http://xn--999.example/"},  // no label decodes
      {"mailto:someone@example.com", "mailto:someone@example.com"},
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

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += std::string("%") + kHex[b >> 4] + kHex[b & 15];
  return out;
}

std::string Converted(const std::string& url, UrlLabelStep step, int32_t charset = CS_UTF8) {
  StrBuf out = Url_ConvertHost(url.data(), int32_t(url.size()), charset, step);
  if (!out) return "(null)";
  std::string text(static_cast<const char*>(*out), size_t(Str_BufLength(out)));
  Mem_FreeBuffer(out);
  return text;
}

// Whole URLs to their ASCII form: labels that cannot be converted stay,
// escaped, and the rest of the URL is untouched.
TEST(HostConversion, ToAscii) {
  const std::string long_label(64, 'a');
  const struct {
    const char* name;
    std::string url, ascii;
  } cases[] = {
      {"fullwidth capitals, digits and stops", "http://ＥＸＡＭＰＬＥ１．ＣＯＭ/",
       "http://example1.com/"},
      {"ideographic and halfwidth stops", "http://bücher。example｡de/", "http://xn--bcher-kva.example.de/"},
      {"port, path, query and fragment kept", "http://Bücher.test:8080/Ä?q=Ü#F",
       "http://xn--bcher-kva.test:8080/Ä?q=Ü#F"},
      {"encoded label passes", "http://xn--bcher-kva.test/", "http://xn--bcher-kva.test/"},
      {"64 letters written back", "http://" + long_label + ".test/", "http://" + long_label + ".test/"},
      {"empty label and trailing dot kept", "http://a..bücher./", "http://a..xn--bcher-kva./"},
      {"no-break space: label escaped", "http://a\u00A0b.test/", "http://a%C2%A0b.test/"},
      {"line separator: label escaped", "http://a\u2028b.test/", "http://a%E2%80%A8b.test/"},
      {"punycode too long: escaped", "http://" + Utf8(Different(40)) + ".jp/",
       "http://" + Escaped(Utf8(Different(40))) + ".jp/"},
      {"user information keeps bytes and case", "http://Ann:Pä.ss@Bücher.test/",
       "http://Ann:P%C3%A4.ss@xn--bcher-kva.test/"},
      {"no host: unchanged", "mailto:Bücher@x", "mailto:Bücher@x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(c.url, URL_LABEL_TO_ASCII), c.ascii) << c.name;
  // Shift_JIS text goes through the charset both ways.
  EXPECT_EQ(Converted("http://\x93\xFA\x96\x7B\x8C\xEA.jp/", URL_LABEL_TO_ASCII, CS_SHIFT_JIS),
            "http://xn--wgv71a119e.jp/");
  EXPECT_EQ(Converted("http://x/", URL_LABEL_TO_ASCII, -1), "(null)") << "unknown charset";
}

// And back: only labels that decode and re-encode to themselves change.
TEST(HostConversion, ToUnicode) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"http://xn--bcher-kva.test:8080/p#f", "http://bücher.test:8080/p#f"},
      {"http://XN--BCHER-KVA.test/", "http://bücher.test/"},
      {"http://xn--abc-.test/", "http://xn--abc-.test/"},  // decodes to ASCII: kept
      {"http://Ann@xn--mnchen-3ya.de/", "http://Ann@münchen.de/"},
      {"http://a..xn--bcher-kva./", "http://a..bücher./"},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(c.url, URL_LABEL_TO_UNICODE), c.shown) << c.url;

  StrAtom url = Str_AtomFromCStr("http://ﾄﾞﾒｲﾝ.example/");
  StrAtom ascii = Url_HostToAsciiAtom(url, CS_UTF8);
  ASSERT_NE(ascii, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(ascii), size_t(Str_AtomLength(ascii))),
            "http://xn--eckwd4c7c.example/");
  StrAtom back = Url_HostToUnicodeAtom(ascii, CS_UTF8);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(back), size_t(Str_AtomLength(back))), "http://ドメイン.example/");
  Str_AtomRelease(back);
  Str_AtomRelease(ascii);
  Str_AtomRelease(url);
}

// The resolver with the converter installed: a label that cannot be
// converted stays escaped and the URL still resolves.
TEST(HostConversion, InstalledInTheRegistry) {
  TreeStore store;
  Coll_TreeInit(&store);
  SchemeRegistry registry;
  ASSERT_TRUE(Url_InitSchemeRegistry(&registry, &store));
  Url_InstallHostConverter(&registry);
  registry.options = URL_OPT_IDN | URL_OPT_UTF8;
  const struct {
    const char* ref;
    const char* url;
  } cases[] = {
      {"http://Bücher.TEST:81/ä", "http://xn--bcher-kva.test:81/%C3%A4"},
      {"http://a\u00A0b.test/", "http://a%C2%A0b.test/"},
      {"http://u:P\xC3\xA4@b\xC3\xBC.de/", "http://u:P%C3%A4@xn--b-eha.de/"},
      {"http://host.test/", "http://host.test/"},
  };
  for (const auto& c : cases) {
    StrAtom out = nullptr;
    ASSERT_EQ(Url_ResolveAndEncode(nullptr, c.ref, int32_t(std::string(c.ref).size()), CS_UTF8,
                                   CS_UTF8, &registry, &out),
              URL_OK)
        << c.ref;
    EXPECT_EQ(std::string(Str_AtomText(out), size_t(Str_AtomLength(out))), c.url);
    Str_AtomRelease(out);
  }
  Url_TermSchemeRegistry(&registry);
  Coll_TreeTerm(&store);
}

// Ordinary names (lower case, precomposed letters, CJK) encode as python3's
// IDNA 2003 codec and idn2 (Debian package idn2) encode them. The profile
// differs from nameprep on purpose where names are not ordinary: no case
// folding beyond A-Z and fullwidth letters (so "ß" stays, as in IDNA 2008,
// where python3 maps it to "ss"), no normalisation, prohibited code points
// rejected.
TEST(HostConversion, AgreesWithPythonAndIdn2) {
  const std::vector<std::string> names = {
      "bücher.example", "münchen.de", "日本語.jp",          "ドメイン名例.jp", "παράδειγμα.gr",
      "пример.рф",      "例え.テスト", "café.fr", "xn--bcher-kva.test", "ascii-only.org",
      "straße.de"};
  std::string list, ours;
  for (const std::string& n : names) {
    list += n + "\n";
    std::string url = Converted("http://" + n + "/", URL_LABEL_TO_ASCII);
    ours += url.substr(7, url.size() - 8) + "\n";
  }
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  const std::string input = files.Write("names.txt", list);
  bool ok = false;
  // One line per name from python3, then one from idn2.
  const std::string out = files.Run(
      "import subprocess, sys\n"
      "names = [n for n in open(sys.argv[1], encoding='utf-8').read().split('\\n') if n]\n"
      "for n in names:\n"
      "    print('ss' if n == 'straße.de' else n.encode('idna').decode('ascii'))\n"
      "r = subprocess.run(['idn2'] + names, capture_output=True, text=True, check=True)\n"
      "print(r.stdout, end='')\n",
      input, &ok);
  ASSERT_TRUE(ok) << out;
  std::string python = ours;
  python.replace(python.rfind("xn--strae-oqa.de"), 16, "ss");
  ASSERT_GE(out.size(), python.size());
  EXPECT_EQ(out.substr(0, python.size()), python);
  EXPECT_EQ(out.substr(python.size()), ours) << "idn2";
}

}  // namespace
