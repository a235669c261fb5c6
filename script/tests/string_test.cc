#include "script/jsstring.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "script/number.h"
#include "script/regexp.h"
#include "script/tests/script_test.h"

namespace {

using ScriptStringTest = ScriptTest;  // under the check build, unlocked blocks move

std::string TextOf(ScriptString s) {
  return std::string(Js_StringText(s), Js_StringLength(s));
}

TEST_F(ScriptStringTest, CreationAndCounts) {
  ScriptString s = Js_NewString("ab\0cd", 5);
  EXPECT_EQ(Js_StringLength(s), 5);  // a NUL is a character like any other
  EXPECT_EQ(Js_GetStringRefCount(s), 1);
  EXPECT_EQ(Js_RetainString(s), s);
  EXPECT_EQ(Js_AddStringRef(s, -1), 1);
  ScriptString copy = Js_CopyString(s);
  EXPECT_NE(copy, s);
  EXPECT_EQ(TextOf(copy), std::string("ab\0cd", 5));
  EXPECT_TRUE(Js_StringEquals(s, copy));
  EXPECT_EQ(Js_AddStringRef(s, -1), 0);
  Js_AddStringRef(copy, -1);

  ScriptString zeros = Js_NewString(nullptr, 10);
  EXPECT_EQ(Js_StringLength(zeros), 10);
  EXPECT_FALSE(Js_StringEqualsCString(zeros, ""));
  Js_SetStringLength(zeros, 3);
  EXPECT_EQ(TextOf(zeros), std::string(3, '\0'));
  Js_AddStringRef(zeros, -1);
  EXPECT_EQ(Js_NewString("x", -1), nullptr);

  StrAtom atom = Str_AtomFromBytes("atom", 4);
  ScriptString from_atom = Js_CopyAtomString(atom);
  EXPECT_EQ(TextOf(from_atom), "atom");
  Js_AddStringRef(from_atom, -1);
  Str_AtomAdjustRef(atom, -1);

  MemHandle block = Mem_NewHandle(6);
  Mem_Copy(*block, "block", 6);
  ScriptString from_block = Js_NewStringFromTextBlock(block);
  EXPECT_EQ(TextOf(from_block), "block");
  Js_AddStringRef(from_block, -1);
  Mem_FreeHandle(block);
}

// Character offsets and indices come from the string's kept count and mark;
// whatever order they are asked in, they agree with a walk from the start,
// and a changed text is measured again.
TEST_F(ScriptStringTest, CharacterOffsetsAgreeWithAWalkInAnyOrder) {
  struct Case {
    int32_t charset;
    std::string text;
  };
  const Case cases[] = {
      {CS_UTF8, "a\xC3\xA9\xE6\xBC\xA2" "b\xF0\x9F\x98\x80" "cd\xC3\xA9"},
      {CS_SHIFT_JIS, "a\x8A\xBF\xB1" "z\x82\xA0\x82\xA2" "q"},
      {CS_EUC_JP, "\xA4\xA2" "x\x8E\xB1\xA4\xA4" "y"},
      {CS_WINDOWS_1252, "caf\xE9 cr\xE8" "me"},
      {CS_UTF8, "plain ascii text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
    const int32_t n = int32_t(c.text.size());
    std::vector<int32_t> expected;  // the offset of each character, then of the end
    for (int32_t i = 0;; ++i) {
      expected.push_back(Js_RegexCharOffset(bytes, n, i, c.charset));
      if (expected.back() >= n) break;
    }
    const int32_t count = int32_t(expected.size()) - 1;
    ScriptString s = Js_NewString(c.text.data(), n);
    EXPECT_EQ(Js_StringCharCount(s, c.charset), count);
    std::vector<int32_t> order;  // forward, backward, then leaps both ways
    for (int32_t i = 0; i <= count + 1; ++i) order.push_back(i);
    for (int32_t i = count + 1; i >= 0; --i) order.push_back(i);
    for (int32_t i = 0; i <= count; ++i) order.push_back(i % 2 ? count - i : i);
    for (int32_t i : order) {
      const int32_t want = i < count ? expected[size_t(i)] : n;
      EXPECT_EQ(Js_StringCharOffset(s, i, c.charset), want) << "index " << i;
      if (i <= count) {
        EXPECT_EQ(Js_StringCharIndex(s, want, c.charset), i) << "offset " << want;
      }
    }
    // The end of a range found from its start, however many characters on.
    for (int32_t i = 0; i <= count; ++i) {
      for (int32_t k = 0; k <= 3; ++k) {
        const int32_t want = i + k < count ? expected[size_t(i + k)] : n;
        EXPECT_EQ(Js_StringCharsOn(s, expected[size_t(i)], k, c.charset), want)
            << "index " << i << " and " << k << " on";
      }
    }
    // Only the well-formed UTF-8 text beyond ASCII is known as one.
    EXPECT_EQ(Js_StringIsUtf8(s), &c == &cases[0]);
    // Appending measures again: one more character.
    ScriptStringBuilder builder;
    Js_BuilderOpen(s, &builder);
    ASSERT_TRUE(Js_BuilderAppendChar(s, &builder, 'z'));
    Js_BuilderClose(s, &builder);
    EXPECT_EQ(Js_StringCharCount(s, c.charset), count + 1);
    EXPECT_EQ(Js_StringCharOffset(s, count, c.charset), n);
    Js_SetStringLength(s, expected[1]);
    EXPECT_FALSE(Js_StringIsUtf8(s));  // measured again when asked
    EXPECT_EQ(Js_StringCharCount(s, c.charset), 1);
    EXPECT_EQ(Js_StringCharOffset(s, 1, c.charset), expected[1]);
    Js_AddStringRef(s, -1);
  }
}

// Long texts that are not ASCII: offsets and indexes asked in any order,
// across more texts than keep an index at once, agree with a walk from the
// start; a text that changes is never read through its old index.
TEST_F(ScriptStringTest, LongTextsAnswerOffsetsAsAWalkWhateverTheOrder) {
  const char* const pieces[] = {"a",    "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80",
                                "\xFF", "\x80"};
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 8; };
  std::vector<std::string> texts;
  // Texts with stray bytes and well-formed ones, which are walked by their
  // lead bytes.
  for (int32_t chars : {130, 3000, 3001, 17000, 140000, 600, 2000, 150000}) {
    const bool stray = texts.size() % 2 == 0;
    std::string t;
    for (int32_t i = 0; i < chars; ++i) t += pieces[next() % (stray && i % 7 == 0 ? 6 : 4)];
    texts.push_back(t);
  }
  std::vector<std::vector<int32_t>> expected(texts.size());
  std::vector<ScriptString> strings;
  for (size_t k = 0; k < texts.size(); ++k) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(texts[k].data());
    const int32_t n = int32_t(texts[k].size());
    for (int32_t at = 0; at < n;) {
      expected[k].push_back(at);
      at += Js_RegexCharOffset(bytes + at, n - at, 1, CS_UTF8);
    }
    strings.push_back(Js_NewString(texts[k].data(), n));
    EXPECT_EQ(Js_StringCharCount(strings[k], CS_UTF8), int32_t(expected[k].size()));
  }
  for (int round = 0; round < 6000; ++round) {
    const size_t k = next() % texts.size();
    const int32_t count = int32_t(expected[k].size());
    // Every fifth read runs backwards through the text, as a reverse loop.
    const int32_t i = round % 5 == 0 ? count - 1 - round % count : int32_t(next() % count);
    ASSERT_EQ(Js_StringCharOffset(strings[k], i, CS_UTF8), expected[k][size_t(i)])
        << "text " << k << " index " << i;
    ASSERT_EQ(Js_StringCharIndex(strings[k], expected[k][size_t(i)], CS_UTF8), i)
        << "text " << k << " offset " << expected[k][size_t(i)];
  }
  // Reverse sweeps, each read just behind the one before.
  for (size_t k = 0; k < texts.size(); ++k) {
    const int32_t count = int32_t(expected[k].size());
    for (int32_t i = count - 1; i >= 0 && i >= count - 400; --i) {
      ASSERT_EQ(Js_StringCharOffset(strings[k], i, CS_UTF8), expected[k][size_t(i)])
          << "text " << k << " index " << i;
    }
  }
  // An append through the kept room: the count follows it, and a seam that
  // splits a character (a lead byte, then its continuation bytes) is counted
  // as the whole text is. A well-formed text stays known as one while whole
  // characters are appended, and not past a cut one.
  const std::string added[] = {"\xE6\xBC\xA2xyz", "\xE6", "\xBC\xA2", "\xF0\x9F", "q"};
  const bool known[] = {true, false, false, false, false};
  ScriptString s = strings[3];
  std::string text = texts[3];
  EXPECT_TRUE(Js_StringIsUtf8(s));
  for (const std::string& more : added) {
    SCOPED_TRACE(more);
    const int32_t old = Js_StringLength(s);
    const int32_t n = old + int32_t(more.size());
    ASSERT_TRUE(Mem_ResizeBuffer(s, JS_STRING_HEADER + n + 1));
    std::memcpy(Js_StringText(s) + old, more.data(), more.size());
    Js_SetStringLengthKeepingRoom(s, n);
    EXPECT_EQ(Js_StringIsUtf8(s) != 0, known[&more - added]);
    text += more;
    ScriptString fresh = Js_NewString(text.data(), int32_t(text.size()));
    ASSERT_EQ(Js_StringCharCount(s, CS_UTF8), Js_StringCharCount(fresh, CS_UTF8)) << more;
    const int32_t count = Js_StringCharCount(fresh, CS_UTF8);
    for (int32_t i : {0, count / 3, count - 2, count - 1}) {
      ASSERT_EQ(Js_StringCharOffset(s, i, CS_UTF8), Js_StringCharOffset(fresh, i, CS_UTF8)) << i;
    }
    Js_AddStringRef(fresh, -1);
  }
  for (ScriptString string : strings) Js_AddStringRef(string, -1);
}

TEST_F(ScriptStringTest, Comparisons) {
  ScriptString a = Js_NewStringFromCString("Hello");
  ScriptString b = Js_NewStringFromCString("hello");
  EXPECT_FALSE(Js_StringEquals(a, b));
  EXPECT_TRUE(Js_StringEqualsCString(a, "Hello"));
  EXPECT_FALSE(Js_StringEqualsCString(a, "Hell"));
  EXPECT_TRUE(Js_StringEqualsCStringNoCase(a, "hELLO"));
  EXPECT_FALSE(Js_StringEqualsCStringNoCase(a, "hELL"));
  EXPECT_LT(Js_CompareStrings(a, b, 31), 0);
  EXPECT_GT(Js_CompareStrings(b, a, 31), 0);
  EXPECT_EQ(Js_CompareStrings(a, a, 31), 0);
  char out[8];
  EXPECT_EQ(Js_StringTextInto(nullptr, a), 5);
  EXPECT_EQ(Js_StringTextInto(out, a), 5);
  EXPECT_EQ(std::string(out, 5), "Hello");
  Js_AddStringRef(a, -1);
  Js_AddStringRef(b, -1);
}

TEST_F(ScriptStringTest, BuilderInsertsBeforeTheTail) {
  ScriptString s = Js_NewStringFromCString("hello");
  ScriptStringBuilder builder;
  Js_BuilderOpen(s, &builder);
  EXPECT_EQ(builder.position, 5);
  EXPECT_EQ(builder.tail, 0);
  EXPECT_EQ(builder.step, 2040);
  builder.position = 2;  // insert between "he" and "llo"
  builder.tail = 3;
  ASSERT_TRUE(Js_BuilderAppendCString(s, &builder, "XY"));
  ASSERT_TRUE(Js_BuilderAppendInt(s, &builder, -42));
  ASSERT_TRUE(Js_BuilderAppendHexByte(s, &builder, 0xAF));
  ASSERT_TRUE(Js_BuilderAppendChar(s, &builder, '!'));
  ASSERT_TRUE(Js_BuilderAppendDbcsChar(s, &builder, 0x4142));
  ASSERT_TRUE(Js_BuilderAppendDbcsChar(s, &builder, 'c'));
  StrBuf buf = Str_BufFromCStr("<b>");
  ASSERT_TRUE(Js_BuilderAppendStrBuf(s, &builder, buf));
  Mem_FreeBuffer(buf);
  JsValue value = Js_Bool(1);
  ASSERT_TRUE(Js_BuilderAppendValueText(s, &builder, &value));
  EXPECT_EQ(Js_BuilderClose(s, &builder), 23);
  EXPECT_EQ(TextOf(s), "heXY-42AF!ABc<b>truello");
  EXPECT_EQ(Js_StringLength(s), 23);
  Js_AddStringRef(s, -1);
}

TEST_F(ScriptStringTest, BuilderGrowsAndShrinks) {
  ScriptString s = Js_NewString(nullptr, 0);
  ScriptStringBuilder builder;
  Js_BuilderOpen(s, &builder);
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    ASSERT_TRUE(Js_BuilderAppendCString(s, &builder, "0123456789"));
    expected += "0123456789";
  }
  EXPECT_GE(builder.capacity, 7005);
  ScriptString other = Js_NewStringFromCString("<end>");
  ASSERT_TRUE(Js_BuilderAppendString(s, &builder, other));
  expected += "<end>";
  Js_AddStringRef(other, -1);
  EXPECT_EQ(Js_BuilderClose(s, &builder), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(TextOf(s), expected);
  EXPECT_LE(Mem_BufferSize(s), static_cast<int32_t>(expected.size()) + JS_STRING_HEADER + 1 + 4096);

  // A string appended to itself, with a tail.
  ScriptString t = Js_NewStringFromCString("abcd");
  Js_BuilderOpen(t, &builder);
  builder.position = 1;
  builder.tail = 3;
  ASSERT_TRUE(Js_BuilderAppendString(t, &builder, t));
  Js_BuilderClose(t, &builder);
  EXPECT_EQ(TextOf(t), "aabcdbcd");
  Js_AddStringRef(t, -1);
  Js_AddStringRef(s, -1);
}

// Strings above 2048 bytes move while unlocked: every operation that
// allocates reads their texts afresh.
TEST_F(ScriptStringTest, LargeStringsSurviveMoves) {
  std::string big(3000, 'x');
  ScriptString a = Js_NewStringFromCString(big.c_str());
  ScriptString copy = Js_CopyString(a);
  EXPECT_EQ(TextOf(copy), big);
  EXPECT_EQ(Js_CompareStrings(a, copy, 31), 0);
  JsValue left, right = Js_Int(7), joined;
  Js_MakeStringValue(&left, a);
  Js_SetStringRefCount(a, 1);
  ASSERT_EQ(Js_Plus(&ctx, &left, &right, &joined), 1);
  EXPECT_EQ(TextOf(joined.string), big + "7");
  ScriptString built = Js_NewString(nullptr, 0);
  ScriptStringBuilder builder;
  Js_BuilderOpen(built, &builder);
  ASSERT_TRUE(Js_BuilderAppendString(built, &builder, copy));
  ASSERT_TRUE(Js_BuilderAppendValueText(built, &builder, &joined));
  Js_BuilderClose(built, &builder);
  EXPECT_EQ(TextOf(built), big + big + "7");
  StrAtom long_name = Js_StringToAtom(copy);
  EXPECT_EQ(Str_AtomLength(long_name), 3000);
  ScriptString from_atom = Js_CopyAtomString(long_name);
  EXPECT_EQ(TextOf(from_atom), big);
  Js_BuilderOpen(from_atom, &builder);
  ASSERT_TRUE(Js_BuilderAppendAtom(from_atom, &builder, long_name));
  Js_BuilderClose(from_atom, &builder);
  EXPECT_EQ(TextOf(from_atom), big + big);
  Js_AddStringRef(from_atom, -1);
  Str_AtomAdjustRef(long_name, -1);
  Js_ReleaseValue(&joined);
  Js_ReleaseValue(&left);
  Js_AddStringRef(copy, -1);
  Js_AddStringRef(built, -1);
}

TEST_F(ScriptStringTest, BuilderFailureKeepsText) {
  ScriptString s = Js_NewStringFromCString("keep");
  ScriptStringBuilder builder;
  Js_BuilderOpen(s, &builder);
  EXPECT_FALSE(Js_BuilderReserve(s, &builder, INT32_MAX - 2));
  EXPECT_FALSE(Js_BuilderAppendBytes(s, &builder, "x", -1));
  Js_BuilderClose(s, &builder);
  EXPECT_EQ(TextOf(s), "keep");
  Js_AddStringRef(s, -1);
}

}  // namespace
