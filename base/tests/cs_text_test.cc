// Text as characters: prefixes, counts, taking, scanning, case mapping,
// re-encoding and comparison across charsets.
#include "base/cs_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/cs_test_util.h"

namespace {

// The pointer leads into the string's own storage, so the tests keep their inputs in named
// strings; the string must stay alive and unchanged while the pointer is in use.
const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}
int32_t N(const std::string& s) {
  return int32_t(s.size());
}

TEST(CsText, PrefixesAndCounts) {
  // Three characters of one, three and one bytes. A limit of 3 bytes cuts the middle one, so the
  // whole-character prefix is 1 byte long; with all 5 bytes the count reaches 3.
  std::string text = Hex("61 E3 81 82 62");
  int32_t chars = -1;
  EXPECT_EQ(Cs_WholeCharPrefix(U(text), 3, &chars, CS_UTF8), 1);
  EXPECT_EQ(chars, 1);
  EXPECT_EQ(Cs_WholeCharPrefix(U(text), 5, &chars, CS_UTF8), 5);
  EXPECT_EQ(chars, 3);
  std::string invalid = Hex("41 FF 42");
  EXPECT_EQ(Cs_WholeCharPrefix(U(invalid), 3, &chars, CS_UTF8), 1);  // stops at the invalid byte
  EXPECT_EQ(chars, 1);
  // Counting does not stop at an invalid byte as the prefix does: 82 A0, 41 and the lone FF make
  // three.
  std::string sjis = Hex("82 A0 41 FF");
  EXPECT_EQ(Cs_CountChars(U(sjis), N(sjis), CS_SHIFT_JIS), 3);
  std::string cut = Hex("82 A0 82");
  EXPECT_EQ(Cs_CountChars(U(cut), N(cut), CS_SHIFT_JIS), 1);  // an incomplete tail is none
  TextSpan span;
  Cs_InitTextSpan(&span, U(sjis), N(sjis), CS_SHIFT_JIS);
  EXPECT_EQ(Cs_SpanCharCount(&span), 3);
  // The count is also kept in the span itself.
  EXPECT_EQ(span.count, 3);
  // Five bytes hold two whole units; the odd fifth byte is not counted.
  std::string ucs2 = Hex("00 41 00 42 00");
  EXPECT_EQ(Cs_CountChars(U(ucs2), N(ucs2), CS_UCS2_BE), 2);
  std::string jis = Hex("1B 24 42 30 21 30 22 1B 28 42 41");
  EXPECT_EQ(Cs_WholeCharPrefix(U(jis), N(jis), &chars, CS_ISO_2022_JP), N(jis));
  EXPECT_EQ(chars, 5);  // two escapes, two kanji, A
}

TEST(CsText, AdvanceAndTake) {
  // The characters are C3 A9, 78 and 79, so two characters take 3 bytes and leave one byte, 79.
  std::string text = Hex("C3 A9 78 79");
  CsTake take = {U(text), N(text), nullptr, 0};
  EXPECT_EQ(Cs_TakeChars(&take, 2, CS_UTF8), 3);
  EXPECT_EQ(take.slice, U(text));
  EXPECT_EQ(take.slice_length, 3);
  EXPECT_EQ(take.length, 1);
  EXPECT_EQ(take.bytes[0], 0x79);
  // Taking moves the bytes and length of the take forward, so it is set up again to start from the
  // first character.
  take = {U(text), N(text), nullptr, 0};
  // The answer is not the slice's byte length: it is 1 here, while slice_length is 2.
  EXPECT_EQ(Cs_TakeBytes(&take, 1, CS_UTF8), 1);  // passes the whole first character
  EXPECT_EQ(take.slice_length, 2);
  TextSpan span;
  Cs_InitTextSpan(&span, U(text), N(text), CS_UTF8);
  int32_t chars, bytes;
  // A limit past the end gives the whole text. With a last argument of 1 the answer is the byte
  // length, 4, and the characters come through the pointer.
  EXPECT_EQ(Cs_AdvanceSpan(&span, 10, &chars, &bytes, 1), 4);
  EXPECT_EQ(chars, 3);
  // With 0 the limit is in bytes and the answer in characters: 3 bytes hold C3 A9 and 78, which is
  // 2. The span still starts at its first byte, so the call above did not use it up.
  EXPECT_EQ(Cs_AdvanceSpan(&span, 3, &chars, &bytes, 0), 2);
  EXPECT_EQ(bytes, 3);
}

// A nonzero answer ends the scan, which then gives the position of the match counted from 1: 2 for
// the b in "abc". The class is tested too, because a byte equal to 'b' can also be part of a
// longer character.
int MatchB(const CharInfo* c, void*) {
  return c->klass == CS_CLASS_ASCII && c->bytes[0] == 'b';
}
// Answers 0 so that the scan goes on, and counts its calls through arg.
int Count(const CharInfo*, void* arg) {
  ++*static_cast<int*>(arg);
  return 0;
}

TEST(CsText, ScanChars) {
  TextSpan span;
  std::string abc = "abc";
  Cs_InitTextSpan(&span, U(abc), 3, CS_UTF8);
  EXPECT_EQ(Cs_ScanChars(&span, MatchB, nullptr, 0), 2);
  // The answer 3 covers 61, FF and 62, though the callback sees just the two letters. With a last
  // argument of 1 the scan ends before FF, after one call.
  std::string bad = Hex("61 FF 62 E3 81");
  Cs_InitTextSpan(&span, U(bad), N(bad), CS_UTF8);
  int seen = 0;
  EXPECT_EQ(Cs_ScanChars(&span, Count, &seen, 0), 3);  // stops before the incomplete tail
  EXPECT_EQ(seen, 2);                                  // the invalid byte is passed silently
  seen = 0;
  EXPECT_EQ(Cs_ScanChars(&span, Count, &seen, 1), 1);  // stops at the invalid byte
  EXPECT_EQ(seen, 1);
  // The same three bytes are judged by charset: they are not ASCII text as two-byte units, but
  // they are in Shift_JIS. An empty span counts as printable.
  Cs_InitTextSpan(&span, U(abc), 3, CS_UCS2_BE);
  EXPECT_EQ(Cs_SpanIsPrintableAscii(&span), 0);
  Cs_InitTextSpan(&span, U(abc), 3, CS_SHIFT_JIS);
  EXPECT_EQ(Cs_SpanIsPrintableAscii(&span), 1);
  Cs_InitTextSpan(&span, U(abc), 0, CS_SHIFT_JIS);
  EXPECT_EQ(Cs_SpanIsPrintableAscii(&span), 1);
}

TEST(CsText, CaseMapping) {
  struct Case {
    int32_t id;
    const char* in;
    // Nonzero asks for capitals, 0 for small letters.
    int upper;
    const char* out;
  };
  // Accented Latin letters stay as they are here; ASCII letters and the Japanese sets' full-width,
  // Greek and Cyrillic letters change. The Cyrillic distance is not constant: 84 70 to 84 40 is
  // 0x30, but 84 80 to 84 4F is 0x31, because 7F is never a second byte in Shift_JIS.
  const Case cases[] = {
      {CS_SHIFT_JIS, "82 81", 1, "82 60"},  // full-width a
      {CS_SHIFT_JIS, "82 60", 0, "82 81"},
      {CS_SHIFT_JIS, "83 BF", 1, "83 9F"},  // Greek
      {CS_SHIFT_JIS, "84 70", 1, "84 40"},  // Cyrillic
      {CS_SHIFT_JIS, "84 80", 1, "84 4F"},
      {CS_SHIFT_JIS, "84 4F", 0, "84 80"},
      {CS_SHIFT_JIS, "88 9F", 1, "88 9F"},
      {CS_EUC_JP, "A3 E1", 1, "A3 C1"},  // full-width a through Shift_JIS
      {CS_ISO_8859_1, "E9", 1, "E9"},
      {CS_ISO_8859_1, "61", 1, "41"},
      {CS_UTF8, "C3 A9 61", 1, "C3 A9 41"},
      {CS_UCS2_BE, "00 61 00 E9", 1, "00 41 00 E9"},
      {CS_UTF16_LE, "41 00", 0, "61 00"},
      {CS_UCS4_LE, "61 00 00 00", 1, "41 00 00 00"},
      {CS_UTF8, "61 FF 62", 1, "41 42"},  // the invalid byte is dropped
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    uint8_t out[32];
    int32_t n = Cs_ChangeCase(U(in), N(in), out, c.id, c.upper);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), size_t(n))), ToHex(Hex(c.out)))
        << c.in;
    // Without an output buffer the answer is the input size, which is an upper bound: 61 FF 62
    // measures 3 but writes 2 bytes.
    EXPECT_EQ(Cs_ChangeCase(U(in), N(in), nullptr, c.id, c.upper), N(in));
  }
  uint8_t out[8];
  // Only the first character is mapped: 82 81 becomes 82 60, and the 41 after it is not written.
  std::string a = Hex("82 81 41");
  EXPECT_EQ(Cs_PutCharUpper(U(a), N(a), out, CS_SHIFT_JIS), 2);
  EXPECT_EQ(out[1], 0x60);
  std::string big = "A";
  EXPECT_EQ(Cs_PutCharLower(U(big), 1, out, CS_UTF8), 1);
  EXPECT_EQ(out[0], 'a');
  // An invalid byte gives no output and the answer 0.
  std::string bad = Hex("FF");
  EXPECT_EQ(Cs_PutCharLower(U(bad), 1, out, CS_UTF8), 0);
}

TEST(CsText, CharToCharset) {
  CharInfo c;
  std::string e = Hex("C3 A9");
  Cs_ReadChar(&c, U(e), 2, CS_UTF8);
  // The character is converted in place, so its bytes and charset are replaced on success.
  EXPECT_EQ(Cs_CharToCharset(&c, CS_ISO_8859_1), 1);
  EXPECT_EQ(c.charset, CS_ISO_8859_1);
  EXPECT_EQ(c.bytes[0], 0xE9);
  std::string hangul = Hex("EA B0 80");
  Cs_ReadChar(&c, U(hangul), 3, CS_UTF8);
  // A failed conversion must leave the character whole, since the conversion to EUC-KR below
  // starts from the same variable.
  EXPECT_EQ(Cs_CharToCharset(&c, CS_SHIFT_JIS), 0);
  EXPECT_EQ(c.charset, CS_UTF8);  // unchanged
  EXPECT_EQ(Cs_CharToCharset(&c, CS_EUC_KR), 1);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(c.bytes), size_t(c.length))), "B0 A1");
}

TEST(CsText, Compare) {
  std::string abc = "ABC", lower = Hex("00 61 00 62 00 63");
  int32_t matched = -1;
  // Flag 1 ignores case. The lengths are in bytes, 3 against 6, but matched counts characters.
  EXPECT_EQ(Cs_CompareText(U(abc), 3, CS_UTF8, U(lower), 6, CS_UCS2_BE, &matched, 1 | 16), 0);
  EXPECT_EQ(matched, 3);
  EXPECT_NE(Cs_CompareText(U(abc), 3, CS_UTF8, U(lower), 6, CS_UCS2_BE, nullptr, 0), 0);
  std::string abcd = "abcd", ab = "ab";
  // Flag 2 accepts a second text that is a prefix of the first. It does not work the other way
  // round: when the first text ends early the answer is -2, with the flag or without it.
  EXPECT_EQ(Cs_CompareText(U(abcd), 4, CS_UTF8, U(ab), 2, CS_UTF8, nullptr, 2), 0);
  EXPECT_EQ(Cs_CompareText(U(ab), 2, CS_UTF8, U(abcd), 4, CS_UTF8, nullptr, 2), -2);
  EXPECT_EQ(Cs_CompareText(U(ab), 2, CS_UTF8, U(abcd), 4, CS_UTF8, nullptr, 0), -2);
  // One-byte charsets compare bytes.
  std::string x = "abc", y = "abd";
  EXPECT_LT(Cs_CompareText(U(x), 3, CS_ISO_8859_1, U(y), 3, CS_WINDOWS_1252, nullptr, 0), 0);
  // After an invalid sequence both share, letters still compare ignoring case.
  std::string a1 = Hex("61 FF 42"), b1 = Hex("41 FF 62");
  EXPECT_EQ(Cs_CompareText(U(a1), 3, CS_UTF8, U(b1), 3, CS_UTF8, &matched, 1), 0);
  // The shared FF is passed over without being counted.
  EXPECT_EQ(matched, 2);
  // A valid character against an invalid one.
  std::string good = "a", bad = Hex("FF");
  EXPECT_EQ(Cs_CompareText(U(good), 1, CS_UTF8, U(bad), 1, CS_UTF8, nullptr, 0), 1);
  // Japanese code values.
  std::string k1 = Hex("88 9F"), k2 = Hex("88 A0");
  EXPECT_EQ(Cs_CompareText(U(k1), 2, CS_SHIFT_JIS, U(k2), 2, CS_SHIFT_JIS, nullptr, 0), -1);
  std::string fa = Hex("82 81"), fA = Hex("82 60");
  EXPECT_EQ(Cs_CompareText(U(fa), 2, CS_SHIFT_JIS, U(fA), 2, CS_SHIFT_JIS, nullptr, 1), 0);
  // With zero lengths the differing bytes are not looked at, and matched is set to 0, replacing
  // the 2 from above.
  EXPECT_EQ(Cs_CompareText(U(x), 0, CS_UTF8, U(y), 0, CS_UTF8, &matched, 0), 0);
  EXPECT_EQ(matched, 0);
}

}  // namespace
