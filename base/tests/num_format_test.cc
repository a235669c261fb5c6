/*
 * Tests number formatting and parsing and the text writers against tables of cases, the C library
 * and python3. The formatters answer the length they need when given a null destination and write
 * when given a buffer; Format makes both calls on one callable and returns the text. ParseSigned
 * and ParseUnsigned gather a parser's value, bytes consumed and overflow flag for comparison.
 * Random rounds use fixed seeds, so a failing input turns up again on the next run.
 */
#include "base/num_format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/tests/python_oracle.h"

namespace {

// Runs a measure-or-write formatter both ways and checks that they agree.
template <typename F>
std::string Format(F f) {
  int32_t need = f(nullptr);
  // Eight guard bytes follow the measured length. For "-5" the buffer has 10 bytes, and bytes 2 to
  // 9 must still be 0xEE after the write.
  std::string out(need + 8, '\xEE');
  int32_t wrote = f(out.data());
  EXPECT_EQ(wrote, need);
  EXPECT_EQ(out.substr(need), std::string(8, '\xEE')) << "wrote past what it measured";
  out.resize(need > 0 ? need : 0);
  return out;
}

TEST(NumFormat, Integers) {
  EXPECT_EQ(Format([](char* d) { return Num_FormatInt(d, 0); }), "0");
  EXPECT_EQ(Format([](char* d) { return Num_FormatInt(d, -5); }), "-5");
  EXPECT_EQ(Num_FormatInt(nullptr, -5), 2);
  EXPECT_EQ(Format([](char* d) { return Num_FormatInt(d, INT32_MIN); }), "-2147483648");
  EXPECT_EQ(Format([](char* d) { return Num_FormatUInt(d, UINT32_MAX); }), "4294967295");
  EXPECT_EQ(Format([](char* d) { return Num_FormatIntRadix(d, -255, 16, 1); }), "-FF");
  EXPECT_EQ(Format([](char* d) { return Num_FormatIntRadix(d, INT32_MIN, 2, 0); }),
            "-10000000000000000000000000000000");
  EXPECT_EQ(Format([](char* d) { return Num_FormatUIntRadix(d, 35, 36, 0); }), "z");
  EXPECT_EQ(Format([](char* d) { return Num_FormatUIntRadix(d, 71, 36, 1); }), "1Z");
  for (int radix : {-1, 0, 1, 37}) {
    EXPECT_EQ(Num_FormatIntRadix(nullptr, 5, radix, 0), 0);
    EXPECT_EQ(Num_FormatUIntRadix(nullptr, 5, radix, 0), 0);
    EXPECT_EQ(Num_FormatUIntPadded(nullptr, 5, radix, '0', 3, 0), 0);
  }
}

TEST(NumFormat, Padded) {
  // A positive width pads on the left and a negative one on the right, and a number longer than
  // the field is kept whole. Pad bytes 0, tab, 0x7F and 0xA0 switch padding off, so 5 in a field
  // of 3 stays "5".
  struct Case {
    uint32_t value;
    int radix;
    uint8_t pad;
    int32_t width;
    const char* out;
  } cases[] = {
      {5, 10, '0', 3, "005"},     {5, 10, '0', -3, "500"},      {5, 10, 0, 3, "5"},
      {5, 10, '0', 0, "5"},       {12345, 10, '0', 3, "12345"}, {255, 16, ' ', 4, "  ff"},
      {255, 16, '*', -4, "ff**"}, {7, 2, '0', 8, "00000111"},   {5, 10, 0x7F, 3, "5"},
      {5, 10, '\t', 3, "5"},      {5, 10, 0xA0, 3, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Format([&](char* d) {
                return Num_FormatUIntPadded(d, c.value, c.radix, c.pad, c.width, 0);
              }),
              c.out);
  }
  // The most negative width is a field of 2^31 bytes, not an overflow.
  EXPECT_EQ(Num_FormatUIntPadded(nullptr, 5, 10, ' ', INT32_MIN + 1, 0), INT32_MAX);
  // The magnitude of INT32_MIN is 2147483648, one more than the return type holds, so the length
  // stops at INT32_MAX.
  EXPECT_EQ(Num_FormatUIntPadded(nullptr, 5, 10, ' ', INT32_MIN, 0), INT32_MAX);
}

// Formatting agrees with the C library in radix 8, 10 and 16, and parses back
// through strtoul in every radix 2..36.
TEST(NumFormat, AgreesWithTheCLibrary) {
  std::mt19937 rng(11);
  char expect[64];
  for (int round = 0; round < 20000; ++round) {
    // The random shift spreads the values over all bit lengths; without it nearly all would have
    // nine or ten digits.
    uint32_t u = rng() >> (rng() % 32);
    int32_t i = static_cast<int32_t>(rng()) >> (rng() % 32);
    snprintf(expect, sizeof expect, "%" PRIu32, u);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatUInt(d, u); }), expect);
    snprintf(expect, sizeof expect, "%" PRId32, i);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatInt(d, i); }), expect);
    snprintf(expect, sizeof expect, "%" PRIX32, u);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatUIntRadix(d, u, 16, 1); }), expect);
    snprintf(expect, sizeof expect, "%" PRIo32, u);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatUIntRadix(d, u, 8, 0); }), expect);
    int width = static_cast<int>(rng() % 14);
    snprintf(expect, sizeof expect, "%0*" PRIu32, width, u);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatUIntPadded(d, u, 10, '0', width, 0); }),
              expect);
    snprintf(expect, sizeof expect, "%-*" PRIx32, width, u);
    ASSERT_EQ(Format([&](char* d) { return Num_FormatUIntPadded(d, u, 16, ' ', -width, 0); }),
              expect);

    int radix = 2 + static_cast<int>(rng() % 35);
    // The letter case is drawn inside the callable, so the measuring and the writing call may get
    // different ones. That does not matter: the length is the same for both, and strtol reads
    // either.
    std::string text = Format([&](char* d) { return Num_FormatIntRadix(d, i, radix, rng() & 1); });
    ASSERT_EQ(strtol(text.c_str(), nullptr, radix), i) << text << " radix " << radix;
  }
}

// The value is 64 bits wide to hold both ranges: an unsigned 0xFFFFFFFF stays 4294967295 and
// cannot be taken for -1.
struct ParseResult {
  int64_t value;
  int32_t consumed;
  int overflow;
};

ParseResult ParseSigned(const std::string& s, int radix) {
  const char* end = nullptr;
  int32_t remaining = -1;
  int overflow = -1;
  int32_t v =
      Num_ParseInt(s.data(), static_cast<int32_t>(s.size()), &end, &remaining, radix, &overflow);
  EXPECT_EQ(end + remaining, s.data() + s.size());
  return {v, static_cast<int32_t>(end - s.data()), overflow};
}

ParseResult ParseUnsigned(const std::string& s, int radix) {
  const char* end = nullptr;
  int32_t remaining = -1;
  int overflow = -1;
  uint32_t v =
      Num_ParseUInt(s.data(), static_cast<int32_t>(s.size()), &end, &remaining, radix, &overflow);
  EXPECT_EQ(end + remaining, s.data() + s.size());
  return {v, static_cast<int32_t>(end - s.data()), overflow};
}

TEST(NumParse, Cases) {
  struct Case {
    const char* text;
    int radix;
    int64_t value;
    // Counts blanks, sign and prefix as well as digits: "  -0x1A" takes 2 + 1 + 2 + 2 = 7. Without
    // a digit nothing is consumed, not even blanks or a sign, and "08" in radix 0 is octal and
    // stops after the 0.
    int consumed;
    // An overflowing number is still consumed to its last digit while the value is clamped.
    // INT32_MIN itself counts as overflow, so the signed range free of it is -2147483647 to
    // 2147483647.
    int overflow;
  } cases[] = {
      {"  -0x1A", 0, -26, 7, 0},
      {"2147483647", 10, 2147483647, 10, 0},
      {"2147483648", 10, 0x7FFFFFFF, 10, 1},
      {"-2147483648", 10, INT32_MIN, 11, 1},
      {"-99999999999", 10, INT32_MIN, 12, 1},
      {"xyz", 10, 0, 0, 0},
      {"   ", 10, 0, 0, 0},
      {"-", 10, 0, 0, 0},
      {"+7x", 10, 7, 2, 0},
      {"0x", 16, 0, 0, 0},  // "0x" with no digit after it takes nothing
      {"0X1f", 16, 31, 4, 0},
      {"1f", 16, 31, 2, 0},
      {"017", 0, 15, 3, 0},
      {"08", 0, 0, 1, 0},
      {"0", 0, 0, 1, 0},
      {"z", 36, 35, 1, 0},
      {"Zz", 36, 35 * 36 + 35, 2, 0},
      {"\x01\x7F 5", 10, 5, 4, 0},  // control bytes count as blanks
      {"12", 1, 0, 0, 0},
      {"12", 37, 0, 0, 0},
      {"12", -16, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    ParseResult r = ParseSigned(c.text, c.radix);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.overflow, c.overflow);
  }
  EXPECT_EQ(ParseUnsigned("-1", 10).value, 0);
  EXPECT_EQ(ParseUnsigned("-1", 10).consumed, 0);
  EXPECT_EQ(ParseUnsigned("4294967295", 10).value, 0xFFFFFFFF);
  EXPECT_EQ(ParseUnsigned("4294967295", 10).overflow, 0);
  EXPECT_EQ(ParseUnsigned("4294967296", 10).value, 0xFFFFFFFF);
  EXPECT_EQ(ParseUnsigned("4294967296", 10).overflow, 1);
  EXPECT_EQ(ParseUnsigned("+0xffffffff", 0).value, 0xFFFFFFFF);
  // Null out pointers and an empty or negative length are fine.
  EXPECT_EQ(Num_ParseInt("12", 2, nullptr, nullptr, 10, nullptr), 12);
  EXPECT_EQ(Num_ParseInt("12", -1, nullptr, nullptr, 10, nullptr), 0);
  // The length bounds the parse: no byte past it is read.
  EXPECT_EQ(Num_ParseInt("123", 2, nullptr, nullptr, 10, nullptr), 12);
}

// Within the domain where they must agree (space and tab as blanks, "0x"
// followed by a digit, no "-" for the unsigned form), parsing agrees with
// strtoll / strtoull clamped to 32 bits, in radix 0 and 2..36.
TEST(NumParse, AgreesWithTheCLibrary) {
  std::mt19937 rng(5);
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int round = 0; round < 30000; ++round) {
    int radix = rng() % 36;
    if (radix == 1) radix = 16;
    std::string s;
    for (int n = rng() % 3; n > 0; --n) s += " \t"[rng() % 2];
    bool is_unsigned = rng() & 1;
    switch (rng() % 4) {
      case 0:
        s += '+';
        break;
      case 1:
        // strtoull accepts a minus sign and negates within the unsigned range, while Num_ParseUInt
        // takes nothing, so the two would differ on it.
        if (!is_unsigned) s += '-';
        break;
      default:
        break;
    }
    if ((radix == 0 || radix == 16) && rng() % 3 == 0) {
      s += rng() & 1 ? "0x" : "0X";
      // For a bare "0x" the C library takes the 0 and Num_ParseInt takes nothing, so a hex digit
      // is put after the prefix.
      s += digits[rng() % 16];
    }
    // Three times in four up to 11 digits, otherwise up to 39, enough to overflow 64 bits as well
    // as 32.
    int length = rng() % (rng() % 4 == 0 ? 40 : 12);
    int alphabet = radix == 0 ? 16 : radix;
    // About one digit in eight comes from the full table, which brings in capitals and characters
    // that are no digit in the radix and so end the number early.
    for (int k = 0; k < length; ++k) s += digits[rng() % (rng() % 8 == 0 ? 62 : alphabet)];
    if (rng() % 4 == 0) s += "; x";

    char* end = nullptr;
    if (is_unsigned) {
      // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
      // spoil this round.
      errno = 0;
      unsigned long long ref = strtoull(s.c_str(), &end, radix);
      bool over = errno == ERANGE || ref > 0xFFFFFFFFull;
      ParseResult r = ParseUnsigned(s, radix);
      ASSERT_EQ(r.value, over ? 0xFFFFFFFF : ref) << s << " radix " << radix;
      ASSERT_EQ(r.consumed, end - s.c_str()) << s << " radix " << radix;
      ASSERT_EQ(r.overflow, over ? 1 : 0) << s << " radix " << radix;
    } else {
      errno = 0;
      long long ref = strtoll(s.c_str(), &end, radix);
      bool big = errno == ERANGE || ref > INT32_MAX || ref < -static_cast<long long>(INT32_MAX);
      // Beyond 64 bits strtoll returns its own minimum or maximum, so the sign of ref still picks
      // the right limit.
      int64_t expect = big ? (ref < 0 ? INT32_MIN : INT32_MAX) : ref;
      ParseResult r = ParseSigned(s, radix);
      ASSERT_EQ(r.value, expect) << s << " radix " << radix;
      ASSERT_EQ(r.consumed, end - s.c_str()) << s << " radix " << radix;
      ASSERT_EQ(r.overflow, big ? 1 : 0) << s << " radix " << radix;
    }
  }
}

TEST(TextFormat, PutFamily) {
  EXPECT_EQ(Format([](char* d) { return Str_PutChar(d, 'x'); }), "x");
  EXPECT_EQ(Format([](char* d) { return Str_PutDbcsChar(d, 0x41); }), "A");
  EXPECT_EQ(Format([](char* d) { return Str_PutDbcsChar(d, 0x82A0); }), "\x82\xA0");
  EXPECT_EQ(Format([](char* d) { return Str_PutBytes(d, "a\0b", 3); }), std::string("a\0b", 3));
  EXPECT_EQ(Format([](char* d) { return Str_PutBytes(d, "ab", -1); }), "");
  EXPECT_EQ(Format([](char* d) { return Str_PutCStr(d, "hello"); }), "hello");
  // The byte 0xC9 is left alone, as mapping covers ASCII letters. Here 1 means lower case, whereas
  // for Str_PutHex below 1 means capitals.
  EXPECT_EQ(Format([](char* d) { return Str_PutCaseMapped(d, "MiXed\xC9", 6, 1); }), "mixed\xC9");
  EXPECT_EQ(Format([](char* d) { return Str_PutCaseMapped(d, "MiXed\xE9", 6, 0); }), "MIXED\xE9");
  EXPECT_EQ(Format([](char* d) { return Str_PutHex(d, "\x01\xAB\xff", 3, 0); }), "01abff");
  EXPECT_EQ(Format([](char* d) { return Str_PutHex(d, "\x01\xAB\xff", 3, 1); }), "01ABFF");
}

TEST(TextFormat, PercentDecode) {
  // A percent sign without two hex digits is dropped together with a first digit that was valid,
  // and decoding goes on at the next byte: "%4z" gives "z" and "%%41" gives "A". A plus sign stays
  // a plus sign and does not become a space.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%20b", "a b"}, {"a%2", "a"},  {"a%", "a"},      {"%zz", "zz"},
      {"%4z", "z"},     {"%%41", "A"}, {"%41%42", "AB"}, {"%fF", "\xFF"},
      {"100%", "100"},  {"", ""},      {"+%2B+", "+++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Format([&](char* d) {
                return Str_PercentDecode(d, c.in, static_cast<int32_t>(strlen(c.in)));
              }),
              c.out);
  }
  std::string nul = Format([](char* d) { return Str_PercentDecode(d, "%00", 3); });
  EXPECT_EQ(nul, std::string(1, '\0'));
}

TEST(TextFormat, CollapseSpace) {
  // A run of blanks shrinks to one space and trim drops the runs at both ends, except that text
  // made only of blanks still leaves one space. Bytes 0x01 and 0x7F count as blanks, 0xA0 does
  // not.
  struct Case {
    const char* in;
    int trim;
    const char* out;
  } cases[] = {
      {"\ta  b\n", 1, "a b"},
      {"\ta  b\n", 0, " a b "},
      {"   ", 1, " "},
      {"   ", 0, " "},
      {"", 1, ""},
      {"a\r\n\x01\x7F b", 1, "a b"},
      {"x", 1, "x"},
      {"\xA0 \xA0", 1, "\xA0 \xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Format([&](char* d) {
                return Str_CollapseSpace(d, c.in, static_cast<int32_t>(strlen(c.in)), c.trim);
              }),
              c.out);
  }
}

// Percent encoding of every byte value agrees with python3's
// urllib.parse.quote over the same safe set (letters, digits and
// ! ' ( ) * - . _ ~).
TEST(TextFormat, PercentEncodeAgreesWithPython) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string mine = Format([&](char* d) { return Str_PercentEncode(d, all.data(), 256, 1); });
  EXPECT_EQ(Format([](char* d) { return Str_PercentEncode(d, "a b", 3, 1); }), "a%20b");
  EXPECT_EQ(Format([](char* d) { return Str_PercentEncode(d, "\xFE", 1, 0); }), "%fe");

  bool ok = false;
  // The script passes through a shell inside double quotes, so its own quotes carry a backslash
  // that the shell removes.
  std::string reference = RunPython(
      "-c \"import sys, urllib.parse; "
      "sys.stdout.write(urllib.parse.quote(bytes(range(256)), safe=\\\"!'()*-._~\\\"))\"",
      &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  EXPECT_EQ(mine, reference);

  // And decoding undoes it.
  EXPECT_EQ(Format([&](char* d) {
              return Str_PercentDecode(d, mine.data(), static_cast<int32_t>(mine.size()));
            }),
            all);
}

}  // namespace
