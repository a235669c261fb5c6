#include "port/text_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cs_names.h"

namespace {

std::u16string Wide(const char16_t* text) {
  return text ? std::u16string(text) : u"(null)";
}

TEST(TextConvList, ToWideNLengths) {
  CTextConvList list;
  int32_t count = -7;
  char16_t* abc = list.ToWideN("abcdef", 3, CS_UTF8, &count);
  EXPECT_EQ(Wide(abc), u"abc");
  EXPECT_EQ(count, 3);
  // A negative length converts through the terminator and counts it.
  char16_t* whole = list.ToWideN("abcdef", -5, CS_UTF8, &count);
  EXPECT_EQ(Wide(whole), u"abcdef");
  EXPECT_EQ(count, 7);
  EXPECT_EQ(Wide(list.ToWideN("", -1, CS_UTF8, &count)), u"");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Wide(list.ToWideN("abc", 0, CS_UTF8, &count)), u"");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Wide(list.ToWide("caf\xC3\xA9 \xE2\x82\xAC", CS_UTF8)), u"café €");
}

// Charsets with a code page of their own convert by it; the others by the
// default code page (windows-1252 on the device by default).
TEST(TextConvList, CharsetsAndDefaultCodePage) {
  struct Case {
    int32_t charset;
    const char* bytes;
    const char16_t* expected;
  };
  const Case cases[] = {
      {CS_WINDOWS_1252, "\x80 caf\xE9", u"€ café"},
      {CS_ISO_8859_1, "\x80\xE9", u"\u0080é"},
      {CS_WINDOWS_1251, "\xCF\xF0\xE8", u"При"},
      {CS_KOI8_R, "\xF0\xD2\xC9", u"При"},
      {CS_ISO_8859_7, "\xC1\xE1", u"Αα"},
      // ISO-8859-9 has no code page here: 0xD0 reads as windows-1252's Ð,
      // not as its own Ğ.
      {CS_ISO_8859_9, "\xD0", u"Ð"},
      {CS_EUC_JP, "\x80", u"€"},
      {-1, "\xE9", u"é"},
  };
  Port_SetCodePageCheck(nullptr);
  for (const Case& c : cases) {
    CTextConvList list;
    EXPECT_EQ(Wide(list.ToWide(c.bytes, c.charset)), c.expected) << "charset " << c.charset;
  }
}

int checks = 0;
int CountingCheck(uint32_t code_page) {
  ++checks;
  return code_page == 932 ? 0 : Port_IsCodePageInstalled(code_page);
}

TEST(TextConvList, MissingCodePageIsCheckedOnce) {
  Port_SetCodePageCheck(CountingCheck);
  checks = 0;
  CTextConvList list;
  // Shift_JIS is missing: plain ASCII comes through the default code page.
  EXPECT_EQ(Wide(list.ToWide("abc", CS_SHIFT_JIS)), u"abc");
  EXPECT_EQ(Wide(list.ToWide("xyz", CS_SHIFT_JIS)), u"xyz");
  EXPECT_EQ(checks, 1);
  // An accepted code page is remembered too.
  list.ToWide("a", CS_UTF8);
  list.ToWide("b", CS_UTF8);
  EXPECT_EQ(checks, 2);
  Port_SetCodePageCheck(nullptr);
}

TEST(TextConvList, UnconvertibleTextIsAFailure) {
  CTextConvList list;
  int32_t count = 5;
  EXPECT_EQ(list.ToWideN("\xFF\xFE", -1, CS_UTF8, &count), nullptr);
  EXPECT_EQ(count, 0);
  const char16_t lone_surrogate[] = {0xD800, 0};
  EXPECT_EQ(list.ToUtf8(lone_surrogate), nullptr);
  // Invalid bytes amid text are dropped, as everywhere in the engine.
  EXPECT_EQ(Wide(list.ToWideN("a\xFF"
                              "b",
                              3, CS_UTF8, &count)),
            u"ab");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list.ToUtf8(nullptr), nullptr);
  EXPECT_EQ(list.ToWide(nullptr, CS_UTF8), nullptr);
}

TEST(TextConvList, ToUtf8) {
  CTextConvList list;
  EXPECT_STREQ(list.ToUtf8(u"caf\u00e9 \u20ac \U0001F600"),
               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_STREQ(list.ToUtf8(u""), "");
}

// Every buffer handed out lives until the list ends and is freed then (the
// leak checker of the checked build sees any that is not), across blocks.
TEST(TextConvList, OwnsEveryBuffer) {
  CTextConvList list;
  std::vector<char16_t*> made;
  for (int i = 0; i < 25; ++i) {
    std::string text = "item " + std::to_string(i);
    made.push_back(list.ToWide(text.c_str(), CS_UTF8));
    ASSERT_NE(made.back(), nullptr);
  }
  for (int i = 0; i < 25; ++i) {
    std::string text = "item " + std::to_string(i);
    EXPECT_EQ(Wide(made[i]), std::u16string(text.begin(), text.end()));
  }
}

TEST(TextConvList, CodePagesAndSpans) {
  EXPECT_EQ(Port_CodePageForCharset(CS_SHIFT_JIS), 932u);
  EXPECT_EQ(Port_CodePageForCharset(CS_KOI8_R), 20866u);
  EXPECT_EQ(Port_CodePageForCharset(CS_UTF8), 65001u);
  EXPECT_EQ(Port_CodePageForCharset(CS_ISO_8859_9), 0u);
  EXPECT_EQ(Port_CodePageForCharset(99), 0u);
  EXPECT_EQ(Port_IsCodePageInstalled(0), 1);
  EXPECT_EQ(Port_IsCodePageInstalled(1252), 1);
  EXPECT_EQ(Port_IsCodePageInstalled(437), 0);

  EXPECT_NE(Port_SpanEqualsCStrNoCase({"Content-Type", 12}, "content-type"), 0);
  EXPECT_EQ(Port_SpanEqualsCStrNoCase({"Content-Type", 7}, "content-type"), 0);
  EXPECT_NE(Port_SpanEqualsCStrNoCase({"", 0}, ""), 0);
}

}  // namespace
