/*
 * Exercises the scan functions that cut a text into a token and a rest. A TextScan starts with
 * rest covering the whole text and token null; a scan then points them at pieces of that same text
 * and returns 1 if it found its cut or token, else 0. Most tests are tables whose rows go through
 * Scan, which runs the call, checks the pointers and copies both pieces out for EXPECT_SCAN. Tests
 * that need several calls on one state, a raw pointer or an odd length fill a TextScan by hand,
 * and the substring search is also compared with std::string::find.
 */
#include "base/text_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "base/bytes.h"

namespace {

// Holds copies, not pointers. The tables pass string literals, so the std::string that Scan reads
// is a temporary that is gone by the time EXPECT_SCAN compares the pieces.
struct Outcome {
  int result;
  std::string token;
  std::string rest;
};

// Runs one scan over text and checks that token and rest point into it.
Outcome Scan(const std::string& text, const std::function<int(TextScan*)>& scan) {
  TextScan s = {text.data(), static_cast<int32_t>(text.size()), nullptr, 0};
  int result = scan(&s);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Ending exactly at end is allowed: a scan that uses up the text may leave rest one past the
  // last byte with length 0.
  EXPECT_TRUE(s.rest >= begin && s.rest + s.rest_length <= end && s.rest_length >= 0);
  std::string token;
  // A miss in the Str_NextToken functions leaves token null here; it is then reported as an empty
  // string, which is what the row "only delimiters" expects.
  if (s.token) {
    EXPECT_TRUE(s.token >= begin && s.token + s.token_length <= end && s.token_length >= 0);
    token.assign(s.token, s.token_length);
  }
  return {result, token, std::string(s.rest, s.rest_length)};
}

// A macro and not a function, so that a failure names the line of the calling test. The outcome is
// evaluated once into o_, so the scan runs a single time although three fields are compared.
#define EXPECT_SCAN(outcome, r, tok, rst) \
  do {                                    \
    Outcome o_ = (outcome);               \
    EXPECT_EQ(o_.result, r);              \
    EXPECT_EQ(o_.token, tok);             \
    EXPECT_EQ(o_.rest, rst);              \
  } while (0)

// The mode decides where the delimiter goes: dropped, at the end of the token, or at the start of
// rest. Only the first one counts, so "a==b" leaves "=b". With no delimiter the whole text becomes
// the token; "=" and "" therefore give the same two empty pieces and differ only in the result.
TEST(TextScan, SplitModes) {
  struct Case {
    const char* text;
    int mode;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"a=b", STR_SPLIT_DROP, 1, "a", "b"},
      {"a=b", STR_SPLIT_WITH_TOKEN, 1, "a=", "b"},
      {"a=b", STR_SPLIT_WITH_REST, 1, "a", "=b"},
      {"abc", STR_SPLIT_DROP, 0, "abc", ""},
      {"abc", STR_SPLIT_WITH_TOKEN, 0, "abc", ""},
      {"abc", STR_SPLIT_WITH_REST, 0, "abc", ""},
      {"=", STR_SPLIT_DROP, 1, "", ""},
      {"a==b", STR_SPLIT_DROP, 1, "a", "=b"},
      {"", STR_SPLIT_DROP, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
    EXPECT_SCAN(Scan(c.text, [&](TextScan* s) { return Str_ScanToChar(s, '=', c.mode); }), c.result,
                c.token, c.rest);
  }
}

// Scanning from the back, the token is what follows the last delimiter and rest is what precedes
// it. WITH_TOKEN therefore puts the delimiter in front of the token: "a/b/c" gives "/c" and "a/b".
TEST(TextScan, BackwardSplitModes) {
  struct Case {
    const char* text;
    int mode;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"a/b/c", STR_SPLIT_DROP, 1, "c", "a/b"},
      {"a/b/c", STR_SPLIT_WITH_TOKEN, 1, "/c", "a/b"},
      {"a/b/c", STR_SPLIT_WITH_REST, 1, "c", "a/b/"},
      {"abc", STR_SPLIT_DROP, 0, "abc", ""},
      {"abc/", STR_SPLIT_DROP, 1, "", "abc"},
      {"", STR_SPLIT_WITH_REST, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
    EXPECT_SCAN(Scan(c.text, [&](TextScan* s) { return Str_ScanBackToChar(s, '/', c.mode); }),
                c.result, c.token, c.rest);
  }
  // Not found leaves rest empty at its start.
  std::string text = "xyz";
  // Filled by hand because Scan returns rest as a copy, which cannot show where an empty rest
  // points.
  TextScan s = {text.data(), 3, nullptr, 0};
  EXPECT_EQ(Str_ScanBackToChar(&s, '/', STR_SPLIT_DROP), 0);
  EXPECT_EQ(s.rest, text.data());
}

// The "To" scans stop at the first byte that meets the test; the "Past" scans take the leading run
// that meets it and stop at the first byte that does not. An empty set matches nothing, so going
// to it reaches the end with result 0, while going past it stops at once with result 1 and an
// empty token.
TEST(TextScan, ForwardCriteria) {
  const int drop = STR_SPLIT_DROP;
  struct Case {
    const char* name;
    const char* text;
    // std::function gives the rows one type although each lambda calls a different scan with its
    // own extra arguments. Mode 3 in the "past" rows keeps the stopping byte in rest; dropping it
    // would lose the "x" of "x y".
    std::function<int(TextScan*)> scan;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"char no case", "abXcd", [&](TextScan* s) { return Str_ScanToCharNoCase(s, 'x', drop); }, 1,
       "ab", "cd"},
      {"chars", "key;v=1", [&](TextScan* s) { return Str_ScanToChars(s, "=;", drop); }, 1, "key",
       "v=1"},
      {"chars empty set", "abc", [&](TextScan* s) { return Str_ScanToChars(s, "", drop); }, 0,
       "abc", ""},
      {"past chars", "   x y", [&](TextScan* s) { return Str_ScanPastChars(s, " ", 3); }, 1, "   ",
       "x y"},
      {"past chars empty set", "abc", [&](TextScan* s) { return Str_ScanPastChars(s, "", 3); }, 1,
       "", "abc"},
      {"class", "text/html; q", [&](TextScan* s) { return Str_ScanToClass(s, 0x204, drop); }, 1,
       "text/html;", "q"},
      {"past class", "123abc", [&](TextScan* s) { return Str_ScanPastClass(s, 0x10, 3); }, 1, "123",
       "abc"},
      {"class or chars", "ab,c d",
       [&](TextScan* s) { return Str_ScanToClassOrChars(s, 0x204, ",", drop); }, 1, "ab", "c d"},
      {"class or null set", "ab,c d",
       [&](TextScan* s) { return Str_ScanToClassOrChars(s, 0x204, nullptr, drop); }, 1, "ab,c",
       "d"},
      {"past class or chars", "a-b_c!",
       [&](TextScan* s) { return Str_ScanPastClassOrChars(s, 0x3, "-_", 3); }, 1, "a-b_c", "!"},
      {"past class or empty set", "ab-",
       [&](TextScan* s) { return Str_ScanPastClassOrChars(s, 0x3, "", 3); }, 1, "ab", "-"},
      {"match", "ab12", [&](TextScan* s) { return Str_ScanToMatch(s, Str_IsDigit, 3); }, 1, "ab",
       "12"},
      {"past match", "12ab", [&](TextScan* s) { return Str_ScanPastMatch(s, Str_IsDigit, 3); }, 1,
       "12", "ab"},
      {"high bytes", "a\xC3\xA9z",
       [&](TextScan* s) { return Str_ScanToClass(s, STR_CLASS_HIGH, drop); }, 1, "a", "\xA9z"},
  };
  // The row "high bytes" shows that a cut works on single bytes: only \xC3 is dropped, and \xA9
  // stays at the start of rest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SCAN(Scan(c.text, c.scan), c.result, c.token, c.rest);
  }
}

// The backward "Past" scans take the trailing run as the token, so "x12" gives "12" and "x". If
// the run reaches the front of the text, as in "123", nothing stopped the scan and the result is
// 0. A cut removes one delimiter only: "a b  c" keeps one of its two spaces at the end of rest.
TEST(TextScan, BackwardCriteria) {
  const int drop = STR_SPLIT_DROP;
  struct Case {
    const char* name;
    const char* text;
    std::function<int(TextScan*)> scan;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"char no case", "aXbxc", [&](TextScan* s) { return Str_ScanBackToCharNoCase(s, 'X', drop); },
       1, "c", "aXb"},
      {"class", "a b  c", [&](TextScan* s) { return Str_ScanBackToClass(s, 0x204, drop); }, 1, "c",
       "a b "},
      {"past class", "abc  ", [&](TextScan* s) { return Str_ScanBackPastClass(s, 0x204, 3); }, 1,
       "  ", "abc"},
      {"match", "x1y", [&](TextScan* s) { return Str_ScanBackToMatch(s, Str_IsDigit, drop); }, 1,
       "y", "x"},
      {"past match", "x12", [&](TextScan* s) { return Str_ScanBackPastMatch(s, Str_IsDigit, 3); },
       1, "12", "x"},
      {"past match all", "123",
       [&](TextScan* s) { return Str_ScanBackPastMatch(s, Str_IsDigit, 3); }, 0, "123", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SCAN(Scan(c.text, c.scan), c.result, c.token, c.rest);
  }
}

// "\r\n" is one line end, and so is a lone "\r" or "\n". The order matters: in "x\n\ry" the "\n"
// ends the line by itself and "\r" stays in rest. A "\r" as the last byte counts without looking
// for a "\n" after it.
TEST(TextScan, LineEnds) {
  const int drop = STR_SPLIT_DROP;
  auto line = [&](TextScan* s) { return Str_ScanToLineEnd(s, drop); };
  EXPECT_SCAN(Scan("x\r\ny", line), 1, "x", "y");
  EXPECT_SCAN(Scan("x\ry", line), 1, "x", "y");
  EXPECT_SCAN(Scan("x\ny", line), 1, "x", "y");
  EXPECT_SCAN(Scan("x\n\ry", line), 1, "x", "\ry");
  EXPECT_SCAN(Scan("x\r", line), 1, "x", "");
  EXPECT_SCAN(Scan("x", line), 0, "x", "");
  // Modes 2 and 3 must move both bytes of "\r\n" together, to the token or to rest, and not split
  // the pair.
  EXPECT_SCAN(Scan("x\r\ny", [](TextScan* s) { return Str_ScanToLineEnd(s, 2); }), 1, "x\r\n", "y");
  EXPECT_SCAN(Scan("x\r\ny", [](TextScan* s) { return Str_ScanToLineEnd(s, 3); }), 1, "x", "\r\ny");
}

// These calls skip leading delimiters first and then take the token. The delimiter that ends a
// token stays in rest, as in " c", where the next call on the same TextScan skips it.
TEST(TextScan, NextToken) {
  std::string text = "  ab c";
  TextScan s = {text.data(), static_cast<int32_t>(text.size()), nullptr, 0};
  ASSERT_EQ(Str_NextTokenOutsideClass(&s, 0x204), 1);
  EXPECT_EQ(std::string(s.token, s.token_length), "ab");
  EXPECT_EQ(std::string(s.rest, s.rest_length), " c");
  ASSERT_EQ(Str_NextTokenOutsideClass(&s, 0x204), 1);
  EXPECT_EQ(std::string(s.token, s.token_length), "c");
  EXPECT_EQ(s.rest_length, 0);
  // The second token ended with the text, so this call starts from an empty rest.
  EXPECT_EQ(Str_NextTokenOutsideClass(&s, 0x204), 0);
  EXPECT_EQ(std::string(s.token, s.token_length), "c") << "a miss leaves the token alone";

  struct Case {
    const char* name;
    const char* text;
    std::function<int(TextScan*)> scan;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"in class", "--12-3", [](TextScan* s) { return Str_NextTokenInClass(s, 0x10); }, 1, "12",
       "-3"},
      {"outside chars", ",,a,b", [](TextScan* s) { return Str_NextTokenOutsideChars(s, ","); }, 1,
       "a", ",b"},
      {"in chars", "xxabx", [](TextScan* s) { return Str_NextTokenInChars(s, "ab"); }, 1, "ab",
       "x"},
      {"outside match", "12ab3",
       [](TextScan* s) { return Str_NextTokenOutsideMatch(s, Str_IsDigit); }, 1, "ab", "3"},
      {"in match", "ab12c", [](TextScan* s) { return Str_NextTokenInMatch(s, Str_IsDigit); }, 1,
       "12", "c"},
      {"only delimiters", "   ", [](TextScan* s) { return Str_NextTokenOutsideClass(s, 0x204); }, 0,
       "", ""},
      {"empty", "", [](TextScan* s) { return Str_NextTokenOutsideChars(s, ","); }, 0, "", ""},
  };
  // Each row starts with a null token, so a miss shows up as an empty one. The row "only
  // delimiters" also expects an empty rest: the skipped bytes are used up even when no token
  // follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SCAN(Scan(c.text, c.scan), c.result, c.token, c.rest);
  }
}

// A negative length counts as empty and both lengths come back as 0. Scan cannot set this up,
// since it takes the length from a string. The empty pattern is also a miss here, although on
// "abc" it is found at the start.
TEST(TextScan, EmptyOrNegativeRestIsNeverFound) {
  std::string text = "a=b";
  TextScan s = {text.data(), -5, nullptr, 0};
  EXPECT_EQ(Str_ScanToChar(&s, '=', STR_SPLIT_DROP), 0);
  EXPECT_EQ(s.token_length, 0);
  EXPECT_EQ(s.rest_length, 0);
  // Filled again before each call because a scan changes the state it is given.
  s = {text.data(), 0, nullptr, 0};
  EXPECT_EQ(Str_ScanToSubstring(&s, "", STR_SPLIT_DROP), 0);
  s = {text.data(), 0, nullptr, 0};
  EXPECT_EQ(Str_ScanBackToChar(&s, '=', STR_SPLIT_DROP), 0);
}

// The whole pattern is the delimiter, so modes 2 and 3 move both dashes of "--". The first
// occurrence wins: "babbbabaccc" is cut as "b", "abb", "babaccc".
TEST(TextScan, Substring) {
  struct Case {
    const char* text;
    const char* pattern;
    int result;
    const char* token;
    const char* rest;
  } cases[] = {
      {"a--b--c", "--", 1, "a", "b--c"},
      {"abc", "", 1, "", "abc"},
      {"ab", "abc", 0, "ab", ""},
      {"cabb", "abb", 1, "c", ""},  // an occurrence overlapping a matched suffix
      {"babbbabaccc", "abb", 1, "b", "babaccc"},
      {"xxboundary", "boundary", 1, "xx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_SCAN(Scan(c.text, [&](TextScan* s) { return Str_ScanToSubstring(s, c.pattern, 1); }),
                c.result, c.token, c.rest);
  }
  EXPECT_SCAN(Scan("a--b", [](TextScan* s) { return Str_ScanToSubstring(s, "--", 2); }), 1, "a--",
              "b");
  EXPECT_SCAN(Scan("a--b", [](TextScan* s) { return Str_ScanToSubstring(s, "--", 3); }), 1, "a",
              "--b");
  // Case is ignored for matching only; the pieces keep the letters of the text, so the token is
  // still "Content-".
  EXPECT_SCAN(
      Scan("Content-TYPE: x", [](TextScan* s) { return Str_ScanToSubstringNoCase(s, "type:", 1); }),
      1, "Content-", " x");
}

// The 300 byte pattern is longer than 255, so its length does not fit in one byte. It begins with
// "a" and the filler is all "b", so the first possible match is at offset 1000.
TEST(TextScan, LongPatternIsFound) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += static_cast<char>('a' + i % 7);
  std::string text = std::string(1000, 'b') + pattern + "tail";
  EXPECT_SCAN(Scan(text, [&](TextScan* s) { return Str_ScanToSubstring(s, pattern.c_str(), 1); }),
              1, std::string(1000, 'b'), "tail");
}

// The search agrees with std::string::find on many small random texts over
// a small alphabet, where overlapping near-matches are common.
TEST(TextScan, SubstringAgreesWithFind) {
  // A fixed seed makes each run test the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text, pattern;
    // Texts have 0 to 15 letters and patterns 1 to 5. The pattern must not be empty: find would
    // report position 0 in an empty text, where the scan reports a miss.
    int tn = rng() % 16, pn = 1 + rng() % 5;
    for (int i = 0; i < tn; ++i) text += "abcAB"[rng() % 5];
    for (int i = 0; i < pn; ++i) pattern += "abAB"[rng() % 4];
    size_t at = text.find(pattern);
    Outcome o = Scan(text, [&](TextScan* s) { return Str_ScanToSubstring(s, pattern.c_str(), 1); });
    ASSERT_EQ(o.result, at != std::string::npos ? 1 : 0) << text << " / " << pattern;
    if (at != std::string::npos) {
      ASSERT_EQ(o.token, text.substr(0, at)) << text << " / " << pattern;
    }

    // Lowering both copies turns find into a reference for the search without case. One byte maps
    // to one byte, so a position in lower_text is also the position in text, and the token is
    // compared with the original letters.
    std::string lower_text = text, lower_pattern = pattern;
    // The cast to uint8_t keeps the table index from going negative where char is signed.
    for (char& ch : lower_text) ch = static_cast<char>(kStrLowerCase[static_cast<uint8_t>(ch)]);
    for (char& ch : lower_pattern) ch = static_cast<char>(kStrLowerCase[static_cast<uint8_t>(ch)]);
    at = lower_text.find(lower_pattern);
    o = Scan(text, [&](TextScan* s) { return Str_ScanToSubstringNoCase(s, pattern.c_str(), 1); });
    ASSERT_EQ(o.result, at != std::string::npos ? 1 : 0) << text << " / " << pattern;
    if (at != std::string::npos) {
      ASSERT_EQ(o.token, text.substr(0, at)) << text << " / " << pattern;
    }
  }
}

// Calls the step that makes the cut with a position already known. The colon is at offset 3, with
// 7 bytes from there to the end and 3 bytes before it; 2 is the width of ": ". Forward, "key"
// becomes the token; backward, "value" does, and the other piece is left in rest.
TEST(TextScan, SplitStepsDirectly) {
  std::string text = "key: value";
  TextScan s = {text.data(), static_cast<int32_t>(text.size()), nullptr, 0};
  EXPECT_EQ(Str_ScanSplit(&s, text.data() + 3, 7, 1, 2, STR_SPLIT_DROP), 1);
  EXPECT_EQ(std::string(s.token, s.token_length), "key");
  EXPECT_EQ(std::string(s.rest, s.rest_length), "value");
  s = {text.data(), static_cast<int32_t>(text.size()), nullptr, 0};
  EXPECT_EQ(Str_ScanSplitBack(&s, text.data() + 3, 3, 1, 2, STR_SPLIT_DROP), 1);
  EXPECT_EQ(std::string(s.token, s.token_length), "value");
  EXPECT_EQ(std::string(s.rest, s.rest_length), "key");
}

}  // namespace
