/*
 * Exercises the regular expression compiler and matcher directly, without a script engine. A
 * pattern is compiled into cells of a shared store, searched over a private copy of the text, and
 * its groups are returned as strings to compare. Offsets at this level are bytes, and the last
 * index lives in the fixture, so it carries over from one search to the next unless a test sets
 * it. A compiled root belongs to the test, which frees it before the store is torn down and the
 * heap checked.
 */
#include "script/regexp.h"

#include <string>
#include <vector>

#include "base/cs_names.h"
#include "script/tests/script_test.h"

namespace {

// A store with one compiled expression; the text is kept in a fixed block so
// that it stays put while the matcher allocates.
class RegexTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
  }
  void TearDown() override {
    // The tree is ended first, while the pool holding its cells still exists. The heap check comes
    // last, when both are gone.
    Coll_TreeTerm(&store_);
    Coll_CellPoolFree(&store_.pool);
    CheckHeap();
  }

  // Compiles a whole pattern; 0 with the error in error_ on failure.
  CellRef Compile(const std::string& pattern, uint32_t flags = 0, int32_t charset = CS_UTF8) {
    // A value set beforehand keeps an error code from an earlier compile from passing for this
    // one's.
    error_ = -1;
    // The -1 stands where a delimiter byte could be given, so the pattern runs to the end of its
    // bytes.
    CellRef root = Js_RegexCompile(&store_, Bytes(pattern), int32_t(pattern.size()), charset, -1,
                                   &end_, &left_, &error_);
    if (root) Js_RegexSetFlags(&store_, root, flags);
    return root;
  }

  // The groups of the first match from the last index ("" for an unset
  // group, shown as "-"), or {"no"} when there is none.
  std::vector<std::string> Exec(const std::string& pattern, const std::string& text,
                                uint32_t flags = 0, int32_t charset = CS_UTF8) {
    CellRef root = Compile(pattern, flags, charset);
    if (!root) return {"malformed"};
    std::vector<std::string> result = Search(root, text, charset);
    Js_RegexFree(&store_, root);
    return result;
  }

  std::vector<std::string> Search(CellRef root, const std::string& text,
                                  int32_t charset = CS_UTF8) {
    RegexMatch* match = Js_NewRegexMatch(&store_, root);
    // The extra byte keeps the request above zero for an empty text.
    auto* copy = static_cast<uint8_t*>(Mem_Alloc(int32_t(text.size()) + 1));
    Mem_Copy(copy, text.data(), int32_t(text.size()));
    // The search both reads and updates last_index_, which is how consecutive calls continue.
    int32_t start =
        Js_RegexSearch(&store_, root, copy, int32_t(text.size()), &last_index_, charset, match);
    std::vector<std::string> out;
    if (start < 0) {
      out.push_back("no");
    } else {
      EXPECT_EQ(match->spans[0].start, start);
      // The bytes left are counted from the start of the match, not its end: "abc" found at 2 in
      // "xxabcxx" leaves 5.
      EXPECT_EQ(match->bytes_left, int32_t(text.size()) - start);
      // The capacity covers the whole match and the groups, so (a)|b yields two entries even when
      // the group took no part.
      for (int32_t i = 0; i < match->capacity; i++) {
        const RegexSpan& s = match->spans[i];
        out.push_back(s.start < 0 ? "-" : text.substr(size_t(s.start), size_t(s.length)));
      }
    }
    // Copied out while the match record still exists. Tests read it to tell a plain miss from a
    // search that gave up.
    flags_ = match->flags;
    Mem_Free(copy);
    Js_FreeRegexMatch(match);
    return out;
  }

  static const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }

  // The store has to start zeroed, and it is initialised in SetUp before a compile uses it.
  RegexStore store_ = {};
  int32_t end_ = 0, left_ = 0, error_ = 0, last_index_ = 0;
  uint32_t flags_ = 0;
};

using Groups = std::vector<std::string>;

struct Case {
  const char* pattern;
  uint32_t flags;
  const char* text;
  Groups expected;
};

TEST_F(RegexTest, MatchesTheCasesOfTheLanguage) {
  // Expected lists hold the whole match first, then the groups. Groups are cleared on each round
  // of a loop: (z)((a+)?(b+)?(c))* ends with the round "ac", so the b group is unset although an
  // earlier round filled it. An empty round of a star is discarded, leaving (a*)* unset on "b",
  // whereas (a*)+ needs one round and keeps an empty group. A back reference to an unset group
  // matches the empty string.
  const Case cases[] = {
      {"abc", 0, "xxabcxx", {"abc"}},
      {"a|b|c", 0, "zzc", {"c"}},
      {"a|", 0, "b", {""}},
      {"(a)|b", 0, "b", {"b", "-"}},
      {"a{b", 0, "ab", {"ab"}},
      {"{2}", 0, "x{2}", {"{2}"}},
      {"a{2}", 0, "aaa", {"aa"}},
      {"a{2,}", 0, "aaaa", {"aaaa"}},
      {"a{1,2}", 0, "aaa", {"aa"}},
      {"a{1,2}?", 0, "aaa", {"a"}},
      {"a*?b", 0, "aaab", {"aaab"}},
      {"(a)\\1", 0, "xaa", {"aa", "a"}},
      {"(a)|\\1b", 0, "b", {"b", "-"}},
      {"[]a]+", 0, "x]a]", {"]a]"}},
      {"[a-]", 0, "-", {"-"}},
      {"[^a-c]+", 0, "abcdefa", {"def"}},
      {"[\\d.]+", 0, "x3.14y", {"3.14"}},
      {"[\\b]", 0, "a\bb", {"\b"}},
      {"\\x41\\u0042\\cJ", 0, "AB\n", {"AB\n"}},
      {"\\x4", 0, "x4", {"x4"}},
      {"^b", REGEX_MULTILINE, "a\nb", {"b"}},
      {"^b", 0, "a\nb", {"no"}},
      {"a$", REGEX_MULTILINE, "a\rb", {"a"}},
      {".", 0, "\n\rx", {"x"}},
      {"\\bfoo\\b", 0, "afoo foo", {"foo"}},
      {"\\Boo", 0, "foo", {"oo"}},
      {"\\w+\\s\\d", 0, "__ ab 7", {"ab 7"}},
      {"\\D", 0, "1\xC3\xA9", {"\xC3\xA9"}},
      {"[\\D]", 0, "1\xC3\xA9", {"no"}},
      {"[\\d\\D]", 0, "\xC3\xA9", {"\xC3\xA9"}},
      {"(a*)*", 0, "b", {"", "-"}},
      {"(a*)+", 0, "b", {"", ""}},
      {"(?=(a))a", 0, "a", {"a", "a"}},
      {"(?!(a))b", 0, "b", {"b", "-"}},
      {"(?=(a+))a*b\\1", 0, "baaabac", {"aba", "a"}},
      {"(.*?)a(?!(a+)b\\2c)\\2(.*)", 0, "baaabaac", {"baaabaac", "ba", "-", "abaac"}},
      {"(z)((a+)?(b+)?(c))*", 0, "zaacbbbcac", {"zaacbbbcac", "z", "ac", "a", "-", "c"}},
      {"(a)|(b)", 0, "b", {"b", "-", "b"}},
      {"ABC", REGEX_IGNORE_CASE, "xabc", {"abc"}},
      {"[a-c]+", REGEX_IGNORE_CASE, "xCAb", {"CAb"}},
      {"(a)\\1", REGEX_IGNORE_CASE, "aA", {"aA", "a"}},
      {"\xC3\xA9+", 0, "\xC3\xA9\xC3\xA9", {"\xC3\xA9\xC3\xA9"}},
      {"[\xE4\xB8\x80-\xE9\xBE\xA5]+",
       0,
       "a\xE4\xB8\xAD\xE6\x96\x87",
       {"\xE4\xB8\xAD\xE6\x96\x87"}},
      {"[\\u4e2d]", 0, "\xE4\xB8\xAD", {"\xE4\xB8\xAD"}},
      {"\\u00e9", 0, "\xC3\xA9", {"\xC3\xA9"}},
      {"a.c",
       0,
       "a\xE2\x82\xAC"
       "c",
       {"a\xE2\x82\xAC"
        "c"}},
      {"x*", 0, "", {""}},
      {"a+$", 0, "aab aaa", {"aaa"}},
      {"(?:ab)+", 0, "ababa", {"abab"}},
      {"(?:a|b)*c", 0, "abbac", {"abbac"}},
      {"(a|ab)(c|bcd)(d*)", 0, "abcd", {"abcd", "a", "bcd", ""}},
  };
  for (const Case& c : cases) {
    // Cases must not inherit a position from the one before.
    last_index_ = 0;
    EXPECT_EQ(Exec(c.pattern, c.text, c.flags), c.expected)
        << "/" << c.pattern << "/ on " << c.text;
  }
}

TEST_F(RegexTest, RejectsMalformedPatterns) {
  // Among these are a back reference to a group that does not exist, a reversed range, a repeated
  // quantifier and a repeat whose minimum exceeds its maximum.
  const char* malformed[] = {"a{2",  "a{2,3", "(a)|\\2", "[z-a]", "*a",  "a**",   "a|+",
                             "(?a)", "(a",    "a)",      "[ab",   "a\\", "a{3,2}"};
  for (const char* pattern : malformed) {
    EXPECT_EQ(Compile(pattern), 0u) << pattern;
    EXPECT_EQ(error_, REGEX_ERR_SYNTAX) << pattern;
  }
  // Nesting depth is bounded: 300 open groups are refused and 100 are accepted.
  std::string deep(300, '(');
  deep += std::string(300, ')');
  EXPECT_EQ(Compile(deep), 0u);
  std::string fine(100, '(');
  fine += "a" + std::string(100, ')');
  CellRef root = Compile(fine);
  ASSERT_NE(root, 0u);
  // The count leaves out the whole match, so 100 pairs of parentheses give 100.
  EXPECT_EQ(Js_RegexGroupCount(&store_, root), 100);
  Js_RegexFree(&store_, root);
}

TEST_F(RegexTest, StopsAtTheDelimiterAndReadsFlags) {
  // The slash inside the class and the escaped one do not end the pattern; the one at byte 7 does.
  // The end is therefore 8, just past it, and 12 - 8 = 4 bytes remain for "gim;".
  std::string literal = "a[/]\\/b/gim;";
  CellRef root = Js_RegexCompile(&store_, Bytes(literal), int32_t(literal.size()), CS_UTF8, '/',
                                 &end_, &left_, &error_);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(end_, 8);
  EXPECT_EQ(left_, 4);
  int32_t flag_end = 0, flag_left = 0;
  EXPECT_EQ(Js_RegexParseFlags(Bytes(literal) + end_, left_, &flag_end, &flag_left),
            uint32_t(REGEX_GLOBAL | REGEX_IGNORE_CASE | REGEX_MULTILINE));
  EXPECT_EQ(flag_end, 3);
  EXPECT_EQ(flag_left, 1);
  // A repeated flag stops the reading after the first, so the caller can see the leftover byte and
  // object to it.
  EXPECT_EQ(Js_RegexParseFlags(Bytes("gg"), 2, &flag_end, &flag_left), uint32_t(REGEX_GLOBAL));
  EXPECT_EQ(flag_end, 1);
  EXPECT_EQ(Search(root, "xa/\\/b"), Groups{"no"});
  EXPECT_EQ(Search(root, "xa//b"), Groups{"a//b"});
  Js_RegexFree(&store_, root);

  std::string open = "ab";
  // When a delimiter is asked for, reaching the end of the text without it is a syntax error.
  EXPECT_EQ(Js_RegexCompile(&store_, Bytes(open), 2, CS_UTF8, '/', &end_, &left_, &error_), 0u);
  EXPECT_EQ(error_, REGEX_ERR_SYNTAX);
}

TEST_F(RegexTest, GlobalSearchesMoveTheLastIndex) {
  CellRef root = Compile("a+", REGEX_GLOBAL);
  last_index_ = 0;
  // The text is nine bytes, with the accented letter at 4 and 5. The first match covers 1 to 3,
  // the second starts from 3 and covers 6 to 9, and the third finds nothing and resets the index
  // to 0.
  EXPECT_EQ(Search(root,
                   "baab\xC3\xA9"
                   "aaa"),
            Groups{"aa"});
  EXPECT_EQ(last_index_, 3);
  EXPECT_EQ(Search(root,
                   "baab\xC3\xA9"
                   "aaa"),
            Groups{"aaa"});
  EXPECT_EQ(last_index_, 9);
  EXPECT_EQ(Search(root,
                   "baab\xC3\xA9"
                   "aaa"),
            Groups{"no"});
  EXPECT_EQ(last_index_, 0);
  // A negative index counts as a failed search and is also reset to 0.
  last_index_ = -1;
  EXPECT_EQ(Search(root, "aaa"), Groups{"no"});
  EXPECT_EQ(last_index_, 0);
  Js_RegexSetFlags(&store_, root, 0);
  // Without the global flag the index is ignored: starting from 2 would have found a single "a".
  last_index_ = 2;
  EXPECT_EQ(Search(root, "aaa"), Groups{"aaa"});
  Js_RegexFree(&store_, root);
}

TEST_F(RegexTest, MatchAtTriesOneOffset) {
  CellRef root = Compile("b+");
  std::string text = "abbc";
  // The result is the offset where the match ends, so "bb" at 1 gives 3. A start past the text
  // gives -1, and the match record may be null.
  EXPECT_EQ(Js_RegexMatchAt(&store_, root, Bytes(text), 4, 0, CS_UTF8, nullptr), -1);
  EXPECT_EQ(Js_RegexMatchAt(&store_, root, Bytes(text), 4, 1, CS_UTF8, nullptr), 3);
  EXPECT_EQ(Js_RegexMatchAt(&store_, root, Bytes(text), 4, 9, CS_UTF8, nullptr), -1);
  Js_RegexFree(&store_, root);
}

TEST_F(RegexTest, CatastrophicPatternsGiveUp) {
  const char* patterns[] = {"(a+)+b", "(a|aa)*c", "(.*a){12}x", "((a*)*)*b"};
  std::string text = std::string(40, 'a') + "-bcx";  // the literals occur, out of reach
  for (const char* pattern : patterns) {
    EXPECT_EQ(Exec(pattern, text), Groups{"no"}) << pattern;
    // Giving up looks like a miss in the groups, so the flag is the one sign that the answer was
    // not settled.
    EXPECT_EQ(flags_, uint32_t(REGEX_MATCH_GAVE_UP)) << pattern;
  }
  // Long greedy runs of a fixed-width item back off without a record each.
  std::string long_text(300000, 'a');
  EXPECT_EQ(Exec("a*ab", long_text + "b").size(), 1u);
  // A miss also returns a single entry, so this flag is what proves the match. The star takes all
  // 300000 letters and has to hand one back before "ab" can fit.
  EXPECT_EQ(flags_, uint32_t(REGEX_MATCH_FOUND));
}

TEST_F(RegexTest, WalksCharactersOfMultiByteCharsets) {
  // Shift_JIS: 0x83 0x41 is one character whose second byte is 'A'.
  EXPECT_EQ(Exec("A", "\x83\x41", 0, CS_SHIFT_JIS), Groups{"no"});
  // The dot takes both bytes as one character, and a class holds the pair as one member.
  EXPECT_EQ(Exec(".", "\x83\x41", 0, CS_SHIFT_JIS), Groups{"\x83\x41"});
  EXPECT_EQ(Exec("[\x83\x41]", "A\x83\x41", 0, CS_SHIFT_JIS), Groups{"\x83\x41"});
  std::string text =
      "a\xE4\xB8\xAD"
      "b";
  const uint8_t* bytes = Bytes(text);
  // From 1 the next offset skips the three-byte character to 4. At the end, 5, it still moves on
  // to 6, so a loop that advances this way cannot stand still. Js_RegexCharOffset instead stops at
  // the length when asked for too many characters.
  EXPECT_EQ(Js_RegexNextOffset(bytes, 5, 1, CS_UTF8), 4);
  EXPECT_EQ(Js_RegexNextOffset(bytes, 5, 5, CS_UTF8), 6);
  EXPECT_EQ(Js_RegexCharOffset(bytes, 5, 2, CS_UTF8), 4);
  EXPECT_EQ(Js_RegexCharOffset(bytes, 5, 9, CS_UTF8), 5);
  // In a single-byte charset the same two bytes are two class members, so the match is one byte
  // long.
  EXPECT_EQ(Exec("[\xC3\xA9]", "\xC3\xA9", 0, CS_ISO_8859_1), Groups{"\xC3"});
}

}  // namespace
