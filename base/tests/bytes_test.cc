/*
 * Tests the byte classes, C string and span operations, hashes and memory helpers. Where the C
 * library has an equal, its answer is the reference; elsewhere hand-made tables or a second
 * implementation of the hash serve. Random texts come from generators with fixed seeds, so each
 * run sees the same ones.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace {

// The C library fixes only the sign of a comparison, so both sides are reduced to -1, 0 or 1
// before they are compared.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(CharClass, AgreesWithTheCLibraryOnAscii) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The C functions may answer by locale for bytes from 0x80 up. This flag keeps them out of it:
    // high bytes belong to no ASCII class and have no case.
    bool ascii = c < 0x80;
    EXPECT_EQ(Str_IsUpper(c) != 0, ascii && std::isupper(c));
    EXPECT_EQ(Str_IsLower(c) != 0, ascii && std::islower(c));
    EXPECT_EQ(Str_IsControl(c) != 0, ascii && std::iscntrl(c));
    EXPECT_EQ(Str_IsDigit(c) != 0, ascii && std::isdigit(c));
    EXPECT_EQ(Str_IsSpace(c) != 0, ascii && std::isspace(c));
    EXPECT_EQ(Str_IsHexDigit(c) != 0, ascii && std::isxdigit(c));
    EXPECT_EQ(Str_IsPunct(c) != 0, ascii && std::ispunct(c));
    EXPECT_EQ(Str_IsPrintable(c) != 0, ascii && std::isprint(c));
    EXPECT_EQ(kStrLowerCase[c], ascii ? std::tolower(c) : c);
    EXPECT_EQ(kStrUpperCase[c], ascii ? std::toupper(c) : c);
    if (!ascii) {
      EXPECT_EQ(kStrCharClass[c], STR_CLASS_HIGH) << "high bytes have only bit 11";
    }
    EXPECT_EQ(kStrCharClass[c] & 0xE0000000u, 0u);
  }
}

TEST(CharClass, PunctuationSets) {
  struct Case {
    uint32_t mask;
    const char* members;
  } cases[] = {
      {STR_CLASS_SELECTOR_START, "#.:["},
      {STR_CLASS_COMMA_BRACE, ",{"},
      {STR_CLASS_SEMI_BRACE, ";}"},
      {STR_CLASS_BANG_SEMI_BRACE, "!;}"},
      {STR_CLASS_ATTR_OPERATOR, "=]|~"},
      {STR_CLASS_FORM_SAFE, "*-._"},
      {STR_CLASS_URL_MARK, "!'()*-._~"},
      {STR_CLASS_URL_RESERVED, "$&+,/:;=?@"},
      {STR_CLASS_HTTP_SEPARATOR, "\"(),.:;<>@[\\]"},
      {STR_CLASS_NAME_START_MARK, ":_"},
      {STR_CLASS_NAME_MARK, "-."},
      {STR_CLASS_GREATER, ">"},
      {STR_CLASS_LINE_END, "\n\r"},
      {STR_CLASS_TAB, "\t"},
      {STR_CLASS_BLANK, " "},
      {STR_CLASS_OCTAL, "01234567"},
  };
  for (const Case& k : cases) {
    for (int c = 0; c < 256; ++c) {
      // strchr also finds the closing NUL, so without the first test byte 0 would count as a
      // member of each set.
      bool member = c != 0 && std::strchr(k.members, c) != nullptr;
      EXPECT_EQ(Str_CharHasClass(uint8_t(c), k.mask) != 0, member) << k.members << " " << c;
    }
  }
  // The mask of unreserved URL bytes.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(Str_IsUnreserved(c) != 0,
              c < 0x80 && (std::isalnum(c) || (c && std::strchr("!'()*-._~", c))));
}

// Letters in either case go on from 10 to 35. The bytes next to each range ('/', ':', '@', '[')
// catch a bound that is off by one, and 0xC1, which is 'A' with the top bit set, catches a lookup
// that drops that bit.
TEST(CharClass, DigitValue) {
  struct Case {
    int byte, value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'z', 35},  {'Z', 35},
               {'@', -1}, {'[', -1}, {'/', -1}, {':', -1}, {0xC1, -1}, {0, -1}};
  for (const Case& k : cases) EXPECT_EQ(Num_DigitValue(uint8_t(k.byte)), k.value) << k.byte;
}

// The small alphabet makes equal prefixes and texts that differ only in case frequent. Its closing
// NUL is left out of the choice, so the texts can be passed on as C strings without being cut
// short.
std::string RandomText(std::mt19937& rng, int max_length) {
  static const char kAlphabet[] = "aAbBzZ09 \t-_\x80\xff";
  std::string s(rng() % (max_length + 1), ' ');
  for (char& c : s) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

TEST(CStrings, CompareAgreesWithTheCLibrary) {
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::string a = RandomText(rng, 6), b = RandomText(rng, 6);
    // Runs from -1 to 6. A count below 1 must compare as equal, and it is kept from the C
    // functions, where -1 would turn into a huge size_t.
    int n = int(rng() % 8) - 1;
    EXPECT_EQ(Sign(Str_Compare(a.c_str(), b.c_str())), Sign(std::strcmp(a.c_str(), b.c_str())));
    EXPECT_EQ(Sign(Str_CompareNoCase(a.c_str(), b.c_str())),
              Sign(strcasecmp(a.c_str(), b.c_str())));
    EXPECT_EQ(Sign(Str_CompareN(a.c_str(), b.c_str(), n)),
              n < 1 ? 0 : Sign(std::strncmp(a.c_str(), b.c_str(), size_t(n))));
    EXPECT_EQ(Sign(Str_CompareNNoCase(a.c_str(), b.c_str(), n)),
              n < 1 ? 0 : Sign(strncasecmp(a.c_str(), b.c_str(), size_t(n))));
    EXPECT_EQ(Str_Length(a.c_str()), int32_t(std::strlen(a.c_str())));
  }
}

TEST(CStrings, CopyAndAppend) {
  char buffer[16];
  // The filler shows which bytes a call left alone.
  std::memset(buffer, 'x', sizeof buffer);
  Str_CopyN(buffer, "abc", 3);  // n equal to the length: three bytes, no NUL
  EXPECT_EQ(std::string(buffer, 4), "abcx");
  Str_CopyN(buffer, "ab", 5);  // longer n: the whole source with its NUL
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(buffer[3], 'x');
  // Like the copy, it writes no NUL when the count cuts the source short: "ab" becomes "abcd"
  // followed by the old 'x'. The next append needs an end to start from, so a NUL is set by hand
  // first.
  Str_AppendN(buffer, "cdef", 2);
  EXPECT_EQ(std::string(buffer, 5), "abcdx");
  buffer[4] = 0;
  Str_Append(buffer, "!");
  // The copy answers its destination. The source takes 6 bytes with its NUL, so it does not
  // overlap the target at offset 8.
  EXPECT_STREQ(Str_Copy(buffer + 8, buffer), "abcd!");
}

// The prefix flag works one way: a longer first span that starts with the second is equal, but a
// first span that is itself the shorter still sorts before. Bytes compare as unsigned, so 0xFF is
// above 'a'.
TEST(Spans, CompareSpans) {
  struct Case {
    const char *a, *b;
    int flags, sign;
  } cases[] = {
      {"abc", "ab", 0, 1},
      {"abc", "ab", STR_COMPARE_PREFIX, 0},
      {"ab", "abc", 0, -1},
      {"ab", "abc", STR_COMPARE_PREFIX, -1},
      {"abc", "abd", 0, -1},
      {"ABC", "abc", 0, -1},
      {"ABC", "abc", STR_COMPARE_NO_CASE, 0},
      {"", "", 0, 0},
      {"b", "a", STR_COMPARE_PREFIX, 1},
      {"\xff", "a", 0, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Sign(Str_CompareSpans(k.a, int32_t(std::strlen(k.a)), k.b, int32_t(std::strlen(k.b)),
                                    k.flags)),
              k.sign)
        << k.a << " " << k.b << " " << k.flags;
  }
  // Held to the exact value here, not just to the sign.
  EXPECT_EQ(Str_CompareSpans("abc", 3, "ab", 2, 0), 1);
}

TEST(Spans, EqualityAndPrefixes) {
  EXPECT_TRUE(Str_SpanEquals("abc", 3, "abc", 3));
  EXPECT_FALSE(Str_SpanEquals("abc", 3, "abcd", 3 + 1));
  // A negative length is taken as an empty span, and the bytes behind the pointers play no part.
  EXPECT_TRUE(Str_SpanEquals("x", 0, "y", -5)) << "two empty spans are equal";
  EXPECT_TRUE(Str_SpanEqualsNoCase("HeLLo", 5, "hello", 5));
  // The span's length decides, not the text after it: only "abc" of "abcdef" is compared.
  EXPECT_TRUE(Str_SpanEqualsCStr("abcdef", 3, "abc"));
  EXPECT_FALSE(Str_SpanEqualsCStr("abcdef", 3, "abcd"));
  EXPECT_TRUE(Str_SpanEqualsCStrNoCase("CONTENT-type", 12, "content-TYPE"));
  EXPECT_TRUE(Str_SpanStartsWith("abc", 3, "", 0));
  EXPECT_TRUE(Str_SpanStartsWithCStr("http://x", 8, "http:"));
  EXPECT_FALSE(Str_SpanStartsWithCStr("htt", 3, "http"));
  EXPECT_TRUE(Str_SpanStartsWithCStrNoCase("HTTP://x", 8, "http:"));
  EXPECT_FALSE(Str_SpanStartsWithNoCase("ab", 2, "ac", 2));
}

// The trims move the pointer and shorten the length; the text itself is not changed. The skip
// forms work on the front only. Control bytes such as 0x01 and 0x7F go along with the blanks,
// inner ones stay, and 0xA0 is not a space.
TEST(Spans, Trimming) {
  struct Case {
    // A std::string with its own length, because one input contains a NUL.
    std::string in;
    void (*trim)(const char**, int32_t*);
    std::string out;
  } cases[] = {
      {" \t\x01 a b \r\n", Str_SpanSkipSpace, "a b \r\n"},
      {" \t\x01 a b \r\n\x7f", Str_SpanTrimSpace, "a b"},
      {std::string(" \t\x01\x7f\x20\0", 6), Str_SpanTrimSpace, ""},
      {"\"\"x\"y\"", Str_SpanSkipQuotes, "x\"y\""},
      {"\"\"x\"y\"\"", Str_SpanTrimQuotes, "x\"y"},
      {"\"\"\"", Str_SpanTrimQuotes, ""},
      {"\xa0 x", Str_SpanTrimSpace, "\xa0 x"},
  };
  for (const Case& k : cases) {
    const char* p = k.in.data();
    int32_t n = int32_t(k.in.size());
    k.trim(&p, &n);
    EXPECT_EQ(std::string(p, size_t(n)), k.out) << k.in;
  }
}

// The hash written out plainly, to check the real ones against. For "a" it is 97 * 314159 =
// 30473423, already below the modulus. The reduction after each byte keeps the result under
// 516595003, and folding lowers only ASCII letters.
uint32_t ReferenceHash(const std::string& s, bool fold) {
  uint64_t h = 0;
  for (unsigned char c : s) {
    uint64_t b = fold && c < 0x80 ? uint64_t(std::tolower(c)) : c;
    h = h + (h ^ (h >> 1)) + b * 314159;
    if (h >= 516595003) h %= 516595003;
  }
  return uint32_t(h);
}

TEST(Hashes, KnownValuesAndFolding) {
  EXPECT_EQ(Str_HashSpan("a", 1), 30473423u);
  EXPECT_EQ(Str_HashSpan("", 0), 0u);
  EXPECT_EQ(Str_HashCStr(""), 0u);
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    std::string s = RandomText(rng, 40);
    std::string z = s + '\0';
    EXPECT_EQ(Str_HashSpan(s.data(), int32_t(s.size())), ReferenceHash(s, false));
    EXPECT_EQ(Str_HashSpanNoCase(s.data(), int32_t(s.size())), ReferenceHash(s, true));
    EXPECT_LT(Str_HashSpan(s.data(), int32_t(s.size())), 516595003u);
    // The C string forms stop at the first NUL, so they can agree with the span forms only on
    // texts without one.
    if (s.find('\0') == std::string::npos) {
      EXPECT_EQ(Str_HashCStr(s.c_str()), Str_HashSpan(s.data(), int32_t(s.size())));
      EXPECT_EQ(Str_HashCStrNoCase(s.c_str()), Str_HashSpanNoCase(s.data(), int32_t(s.size())));
    }
  }
  // Folding goes to lower case, so the hash without case equals the plain hash of the lowercase
  // text.
  EXPECT_EQ(Str_HashCStrNoCase("Content-Type"), Str_HashCStr("content-type"));
}

TEST(Memory, AgreesWithTheCLibrary) {
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    std::string a = RandomText(rng, 70), b = a;
    // About half the pairs get one random byte, which may be a NUL or the value already there; the
    // lengths stay equal.
    if (!b.empty() && rng() % 2) b[rng() % b.size()] = char(rng());
    int32_t n = int32_t(std::min(a.size(), b.size()));
    // Only the library's result is reduced to its sign, so Mem_Compare itself must answer exactly
    // -1, 0 or 1.
    EXPECT_EQ(Mem_Compare(a.data(), b.data(), n), Sign(std::memcmp(a.data(), b.data(), size_t(n))));
    // Taken from the text so that there is something to find; an empty text must give null.
    int byte = int(uint8_t(a.empty() ? 'a' : a[rng() % a.size()]));
    EXPECT_EQ(Mem_FindByte(a.data(), byte, int32_t(a.size())),
              a.empty() ? nullptr : std::memchr(a.data(), byte, a.size()));
    // Asked for 'A', the search has to stop at the first 'a' or 'A', whichever comes earlier.
    const char* folded =
        static_cast<const char*>(Mem_FindByteNoCase(a.data(), 'A', int32_t(a.size())));
    size_t expected = a.find_first_of("aA");
    EXPECT_EQ(folded, expected == std::string::npos ? nullptr : a.data() + expected);
  }
  char buffer[10] = "012345678";
  // Source and target overlap by four bytes; a plain forward copy would spread the first '0' over
  // all five.
  Mem_Move(buffer + 1, buffer, 5);
  EXPECT_STREQ(buffer, "001234678");
  Mem_Set(buffer, 'z', 3);
  // A count of zero or below must leave the buffer as it is, for the copy after this as well.
  Mem_Set(buffer, 'q', -1);
  Mem_Copy(buffer + 3, "ab", 0);
  EXPECT_STREQ(buffer, "zzz234678");
  EXPECT_EQ(Mem_FindByte(buffer, 'z', 0), nullptr);
  EXPECT_EQ(Mem_Compare("a", "b", -3), 0);
}

}  // namespace
