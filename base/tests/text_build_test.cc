// Markup text expansion (with a fake of the markup side's reference scanner
// and named characters), the charset-aware scans and the quoted-token scan.
#include "base/text_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/tests/cs_test_util.h"

namespace {

// The fake scanner: "&", then letters, digits or "#", then an optional ";".
int ScanReference(const uint8_t* bytes, int32_t n, int32_t, CsReference* out) {
  // The scan starts past the ampersand, which the caller must have found at bytes[0]; nothing here
  // checks it.
  int32_t i = 1;
  while (i < n && (Str_IsAlnum(bytes[i]) || bytes[i] == '#')) ++i;
  // An ampersand with no name after it is no reference, which is how "& alone" comes to be kept as
  // text.
  if (i == 1) return 0;
  // The name points into the input and has no terminating NUL, so it must be read by name_length.
  out->name = reinterpret_cast<const char*>(bytes + 1);
  out->name_length = i - 1;
  out->semicolon = i < n && bytes[i] == ';';
  // The length covers the ampersand, the name and the semicolon: "&amp;" leaves i at 4 and gives
  // 5, while "&amp" gives 4.
  out->length = i + out->semicolon;
  return 1;
}

// Found or not is told by the return value and not by the code, because "nul" is a known name
// whose code is 0. An unknown name leaves *out untouched.
int NamedCharacter(const char* name, int32_t n, uint32_t* out) {
  const std::pair<const char*, uint32_t> names[] = {{"amp", '&'},     {"lt", '<'}, {"nbsp", 160},
                                                    {"eacute", 0xE9}, {"nul", 0},  {"tab", 9}};
  for (auto [entity, code] : names)
    if (Str_SpanEqualsCStr(name, n, entity)) {
      *out = code;
      return 1;
    }
  return 0;
}

// The scanner hooks are set without an object to hold them, so they are shared by the whole
// program; SetUp installs them for each test and TearDown clears them again.
class TextBuild : public testing::Test {
 protected:
  void SetUp() override {
    Cs_SetMarkupScanner(ScanReference, NamedCharacter);
    // The options come first because the converter is set up from them and goes on reading them
    // afterwards.
    Cs_InitTextOptions(&options_, this);
    Cs_InitTextConverter(&converter_, &options_, this);
  }
  void TearDown() override { Cs_SetMarkupScanner(nullptr, nullptr); }

  // Expands into a buffer of the measured size; "FAIL" for -8.
  std::string Expand(const std::string& in, uint32_t flags, int32_t target = CS_UTF8,
                     int32_t source = CS_UTF8) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    // With no destination the call only measures, and the same arguments must be given to the
    // writing call below for the size to hold.
    int32_t measured =
        Cs_ExpandText(&converter_, nullptr, p, int32_t(in.size()), target, source, flags);
    if (measured == CS_TEXT_FAILED) return "FAIL";
    std::string out(size_t(measured > 0 ? measured : 1), '\0');
    int32_t n = Cs_ExpandText(&converter_, reinterpret_cast<uint8_t*>(out.data()), p,
                              int32_t(in.size()), target, source, flags);
    if (n == CS_TEXT_FAILED) return "FAIL";
    // The measure is an upper bound, not an exact size, so the buffer is cut back to what was
    // really written.
    EXPECT_LE(n, measured) << in;
    out.resize(size_t(n));
    return out;
  }

  TextOptions options_;
  TextConverter converter_;
};

TEST_F(TextBuild, Defaults) {
  // One entry for each context. 72 is 0x40 | 8 and 384 is 0x100 | 0x80; the expansion cases below
  // show what these bits do.
  const uint32_t expected[CS_TEXT_CONTEXTS] = {72, 0, 8, 384, 384, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(options_.flags, expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(converter_.flags, expected, sizeof expected), 0);
  EXPECT_EQ(converter_.lookup, nullptr);
  EXPECT_EQ(converter_.output, nullptr);
}

TEST_F(TextBuild, Expansion) {
  struct Case {
    const char* in;
    uint32_t flags;
    const char* out;
  };
  // The rows differ by flag. 8 turns CR and LF into a space each, and 0x40 beside it collapses the
  // run, so "a\r\nb" gives two spaces under 8 and one under 72. 0x80 keeps a tab, 0x10 makes a
  // control character a space, 0x4 leaves a name without its semicolon as text, 0x1 reads 128 as
  // the euro sign, and 0x20 makes a no-break space a plain one. 0x200 fails on a bad reference
  // unless 0x800 is set too.
  const Case cases[] = {
      {"a  b", 72, "a b"},
      {"a  b", 0, "a  b"},
      {"a\r\nb", 8, "a  b"},
      {"a\r\nb", 72, "a b"},
      {"a\tb", 8 | 0x80, "a\tb"},
      {"a\x01"
       "b",
       0x10, "a b"},
      {"x &amp; y", 0, "x & y"},
      {"&amp", 0, "&"},
      {"&amp", 0x4, "&amp"},
      {"&bogus; z", 0, "&bogus; z"},
      {"&bogus; z", 0x200, "FAIL"},
      {"&bogus; z", 0x200 | 0x800, "&bogus; z"},
      {"& alone", 0, "& alone"},
      {"& alone", 0x200, "FAIL"},
      {"&#65;&#x42;", 0, "AB"},
      {"&#128;", 0x1, "\xE2\x82\xAC"},
      {"&#128;", 0, "\xC2\x80"},
      {"&#x1F600;", 0, "\xF0\x9F\x98\x80"},
      {"&#0;x", 0, "\xEF\xBF\xBDx"},  // NUL, the surrogates and beyond U+10FFFF: U+FFFD
      {"&#xD800;&#xdfff;", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#xD7FF;", 0, "\xED\x9F\xBF"},
      {"&#x110000;", 0, "\xEF\xBF\xBD"},
      {"&nbsp;", 0, "\xC2\xA0"},
      {"&nbsp;", 0x20, " "},
      {"a &tab; b", 72 | 0x80, "a b"},  // the reference's whitespace collapses too
      {"a&tab; b", 72 | 0x80, "a\tb"},
      {"&eacute;t\xC3\xA9", 0, "\xC3\xA9t\xC3\xA9"},
  };
  // A collapsed run keeps its first character: "a &tab; b" starts its run with the space and gives
  // "a b", while "a&tab; b" starts it with the tab and gives "a\tb".
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in, c.flags), c.out) << c.in;
  // This case stands outside the table because its result holds a NUL, which a plain C string
  // could not carry; hence the explicit lengths.
  EXPECT_EQ(Expand(std::string("&nul;x", 6), 0x2), std::string("\0x", 2));
}

TEST_F(TextBuild, TargetsAndSources) {
  // Shift_JIS output gets a plain space for the no-break space unless 0x100 asks for the byte A0.
  // ISO 8859-1 has the character itself at A0 and needs no flag.
  EXPECT_EQ(ToHex(Expand("&nbsp;", 0, CS_SHIFT_JIS)), "20");
  EXPECT_EQ(ToHex(Expand("&nbsp;", 0x100, CS_SHIFT_JIS)), "A0");
  EXPECT_EQ(ToHex(Expand("&nbsp;", 0, CS_ISO_8859_1)), "A0");
  // The source charset governs the raw byte E9, while the reference gets its code from the name;
  // both end as C3 A9.
  EXPECT_EQ(ToHex(Expand("&eacute; \xE9", 0, CS_UTF8, CS_ISO_8859_1)), "C3 A9 20 C3 A9");
  // 88 9F is read as one character and becomes three UTF-8 bytes, and the two spaces after it
  // collapse under 72.
  EXPECT_EQ(ToHex(Expand(Hex("88 9F 20 20 41"), 72, CS_UTF8, CS_SHIFT_JIS)), "E4 BA 9C 20 41");
  EXPECT_EQ(ToHex(Expand("a &lt; b", 0, CS_UCS2_BE)), "00 61 00 20 00 3C 00 20 00 62");
  // Pieces into a stateful target each carry their escapes, and the measure
  // counts them.
  std::string kanji = "\xE4\xBA\x9C \xE4\xBA\x9C";
  // Each kanji takes 8 bytes, three to enter the double-byte set, two for the character and three
  // to return to ASCII; with the space between them that makes 17.
  EXPECT_EQ(ToHex(Expand(kanji, 72, CS_ISO_2022_JP)),
            "1B 24 42 30 21 1B 28 42 20 1B 24 42 30 21 1B 28 42");
}

TEST_F(TextBuild, WithoutTheMarkupScannerAmpersandIsText) {
  // This undoes what SetUp installed. Even a name that the fake table knows then stays unexpanded,
  // and 0x200 finds nothing to fail on.
  Cs_SetMarkupScanner(nullptr, nullptr);
  EXPECT_EQ(Expand("a &amp; b", 0x200), "a &amp; b");
}

TEST_F(TextBuild, HooksOfTheConverterAndTheOptions) {
  // The converter's own lookup is asked, and its 0 for "amp" lets the name go on to
  // NamedCharacter, so both references in the input resolve.
  converter_.lookup = [](TextConverter*, const char* name, int32_t n, int, uint32_t* code,
                         uint32_t) {
    if (!Str_SpanEqualsCStr(name, n, "declared")) return 0;
    *code = 'D';
    return 1;
  };
  EXPECT_EQ(Expand("&declared;&amp;", 0), "D&");
  // The mapping hook sees the code after 0x1 has turned 128 into 0x20AC, which is why it tests for
  // the latter.
  options_.map_code_point = [](uint32_t code, int32_t, const uint8_t** bytes, int32_t* length) {
    // The byte is handed back by pointer and read after the hook returns, so it has to be static.
    static const uint8_t kStar = '*';
    if (code != 0x20AC) return 0;
    *bytes = &kStar;
    *length = 1;
    return 1;
  };
  EXPECT_EQ(Expand("&#128;", 0x1), "*");
  // The output hook writes the reference itself, so a name that neither lookup knows still yields
  // a result.
  converter_.output = [](TextConverter*, uint8_t* dst, const char*, int32_t, int, int32_t,
                         uint32_t) -> int32_t {
    // The measuring pass calls the hook with no destination. It must answer the same length then
    // as when it writes, or the buffer would have the wrong size.
    if (dst) dst[0] = '#';
    return 1;
  };
  EXPECT_EQ(Expand("&anything;", 0), "#");
}

TEST_F(TextBuild, PutCodePoint) {
  uint8_t out[8];
  // Code 0 is refused here, whereas expanding "&#0;" under the same flags gives U+FFFD.
  EXPECT_EQ(Cs_PutCodePoint(&converter_, out, 0, CS_UTF8, 0), -1);
  EXPECT_EQ(Cs_PutCodePoint(&converter_, out, 0x3042, CS_SHIFT_JIS, 0), 2);
  EXPECT_EQ(out[0], 0x82);
  EXPECT_EQ(Cs_PutCodePoint(&converter_, out, 0x81, CS_UTF8, 0x1), 0);  // 81 has no character
  EXPECT_EQ(Cs_PutUtf16Unit(out, 0x41, CS_UCS4_LE), 4);
  // Half of a surrogate pair is no character by itself, so nothing is written for it.
  EXPECT_EQ(Cs_PutUtf16Unit(out, 0xD800, CS_UTF8), 0);
  EXPECT_EQ(Cs_PutEntity(&converter_, out, "zz", 2, 1, CS_UTF8, 0), -1);
}

TEST(TextScans, FindCharAndText) {
  std::string text = "abcabc";
  // The input goes in as the rest, and a search splits it into token and rest, so the scan is set
  // up anew before each search.
  TextScan scan = {text.data(), 6, nullptr, 0};
  int32_t count = -1;
  // The needle "C" matches the "c" at index 2; the dropped match is in neither the token "ab" nor
  // the rest "abc".
  EXPECT_EQ(Cs_FindChar(&scan, CS_ISO_8859_1, reinterpret_cast<const uint8_t*>("C"), 1, CS_US_ASCII,
                        &count, CS_SCAN_NO_CASE | CS_SCAN_SPLIT_DROP),
            1);
  EXPECT_EQ(std::string(scan.token, size_t(scan.token_length)), "ab");
  EXPECT_EQ(std::string(scan.rest, size_t(scan.rest_length)), "abc");
  EXPECT_EQ(count, 2);
  // Shift_JIS text: a kanji found character by character.
  std::string sjis = Hex("41 88 9F 42 88 9F");
  scan = {sjis.data(), int32_t(sjis.size()), nullptr, 0};
  std::string kanji_utf8 = Hex("E4 BA 9C");
  EXPECT_EQ(Cs_FindChar(&scan, CS_SHIFT_JIS, reinterpret_cast<const uint8_t*>(kanji_utf8.data()), 3,
                        CS_UTF8, &count, CS_SCAN_SPLIT_WITH_TOKEN),
            1);
  EXPECT_EQ(ToHex(std::string(scan.token, size_t(scan.token_length))), "41 88 9F");
  // The count is in characters and not bytes: the token's three bytes are one letter and one
  // kanji, the match included.
  EXPECT_EQ(count, 2);
  // "A" inside a double-byte character is not a match: 88 41 is one kanji.
  std::string tricky = Hex("88 41 41");
  scan = {tricky.data(), 3, nullptr, 0};
  // This search answers the number of characters before the match, here the one kanji, whereas
  // Cs_FindChar answers 1 for found and gives the number through count.
  EXPECT_EQ(Cs_FindText(&scan, "A", CS_SHIFT_JIS, 1, 0), 1);
  EXPECT_EQ(scan.token_length, 2);
  scan = {text.data(), 6, nullptr, 0};
  EXPECT_EQ(Cs_FindText(&scan, "CA", CS_UTF8, 3, 1), 2);
  EXPECT_EQ(std::string(scan.rest, size_t(scan.rest_length)), "cabc");
  scan = {text.data(), 6, nullptr, 0};
  // An empty needle matches at the start, so the token is empty and the rest is the whole text.
  EXPECT_EQ(Cs_FindText(&scan, "", CS_UTF8, 1, 0), 0);
  EXPECT_EQ(scan.token_length, 0);
  EXPECT_EQ(scan.rest_length, 6);
  scan = {text.data(), 6, nullptr, 0};
  // A miss gives -1 and moves the whole input into the token.
  EXPECT_EQ(Cs_FindText(&scan, "zz", CS_UTF8, 1, 0), -1);
  EXPECT_EQ(scan.token_length, 6);
  EXPECT_EQ(scan.rest_length, 0);
  // UCS-2 text, ASCII needle: found as characters, not bytes.
  std::string ucs2 = Hex("00 61 62 00 00 62");
  scan = {ucs2.data(), 6, nullptr, 0};
  // The characters are 0061, 6200 and 0062. The byte 62 at offset 2 is half of the second one, so
  // the match is the third and two characters come before it.
  EXPECT_EQ(Cs_FindSubstring(&scan, CS_UCS2_BE, reinterpret_cast<const uint8_t*>("b"), 1,
                             CS_US_ASCII, &count, 1),
            1);
  EXPECT_EQ(count, 2);
  scan = {ucs2.data(), 6, nullptr, 0};
  EXPECT_EQ(Cs_FindCodePoint(&scan, 0x62, CS_UCS2_BE, 1, 0), 2);
  // Stateful text is not scanned.
  std::string jis = "abc";
  scan = {jis.data(), 3, nullptr, 0};
  EXPECT_EQ(Cs_FindText(&scan, "b", CS_ISO_2022_JP, 1, 0), -1);
}

int IsDigitChar(const CharInfo* c) {
  // The class is tested first so that a byte of a longer character is not taken for a digit.
  return c->klass == CS_CLASS_ASCII && Str_IsDigit(c->bytes[0]);
}

TEST(TextScans, SetsAndTests) {
  std::string text = "  ab1";
  TextScan scan = {text.data(), 5, nullptr, 0};
  int32_t count;
  EXPECT_EQ(Cs_FindCharInSet(&scan, CS_UTF8, reinterpret_cast<const uint8_t*>(" "), 1, CS_UTF8,
                             nullptr, &count, 0),
            1);  // first character not in the set
  EXPECT_EQ(count, 2);
  scan = {text.data(), 5, nullptr, 0};
  // With the stop flag the sense turns round: the scan ends at the first character that passes the
  // test, the "1" at index 4.
  EXPECT_EQ(Cs_FindCharWhere(&scan, CS_UTF8, IsDigitChar, &count, CS_SCAN_STOP_IN_SET), 1);
  EXPECT_EQ(count, 4);
  std::string sjis = Hex("82 A0 82 A2 31");
  scan = {sjis.data(), 5, nullptr, 0};
  std::string set = Hex("E3 81 84");  // hiragana i, in UTF-8
  // The set and the text are in different charsets; E3 81 84 is the same character as 82 A2, found
  // after one other character.
  EXPECT_EQ(Cs_FindCharInSet(&scan, CS_SHIFT_JIS, reinterpret_cast<const uint8_t*>(set.data()), 3,
                             CS_UTF8, nullptr, &count, CS_SCAN_STOP_IN_SET),
            1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ToHex(std::string(scan.rest, size_t(scan.rest_length))), "82 A2 31");
  scan = {sjis.data(), 5, nullptr, 0};
  EXPECT_EQ(Cs_ScanTakeChars(&scan, 2, CS_SHIFT_JIS), 2);
  EXPECT_EQ(scan.token_length, 4);
  EXPECT_EQ(scan.rest_length, 1);
}

TEST(TextScans, Quoted) {
  std::string text = "'ab' c";
  QuotedScan q = {{text.data(), 6, nullptr, 0}, nullptr, 0};
  EXPECT_EQ(Str_ScanQuoted(&q), 1);
  EXPECT_EQ(std::string(q.scan.token, size_t(q.scan.token_length)), "ab");
  EXPECT_EQ(std::string(q.scan.rest, size_t(q.scan.rest_length)), " c");
  // The item length counts both quotes, which the token leaves out.
  EXPECT_EQ(q.item_length, 4);
  std::string open = "\"ab";
  q = {{open.data(), 3, nullptr, 0}, nullptr, 0};
  // An unclosed quote answers 0 but still takes everything after the quote as the token and leaves
  // no rest.
  EXPECT_EQ(Str_ScanQuoted(&q), 0);
  EXPECT_EQ(std::string(q.scan.token, size_t(q.scan.token_length)), "ab");
  EXPECT_EQ(q.scan.rest_length, 0);
  EXPECT_EQ(q.item_length, 3);
  std::string plain = "ab";
  q = {{plain.data(), 2, nullptr, 0}, nullptr, 0};
  EXPECT_EQ(Str_ScanQuoted(&q), 0);
  // Text without a quote also answers 0; the untouched rest is what tells it from an unclosed
  // quote.
  EXPECT_EQ(q.scan.rest_length, 2);
}

}  // namespace
