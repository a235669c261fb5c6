/*
 * Classifies, compares, trims, hashes and copies raw bytes, held either as NUL-terminated strings
 * or as pointer-and-length spans. The class masks and both case maps are computed at compile time
 * from small functions and then spelled out into the exported arrays. The no-case comparisons,
 * prefix tests, hashes and byte search all fold through the same lower-case table, so two spans
 * that are equal without case also have equal no-case hashes. No function keeps mutable state
 * between calls, so they can be called in any order.
 */
#include "base/bytes.h"

#include <array>
#include <cstring>

namespace {

// The loop stops at the set's own NUL, so byte 0 is never a member. The cast matches c, which runs
// from 0 to 255, even where char is signed.
constexpr bool In(int c, const char* set) {
  for (; *set; ++set)
    if (c == static_cast<uint8_t>(*set)) return true;
  return false;
}

// Classes overlap, so each test adds its bits and none ends the search. '7' collects octal 0x8,
// digit 0x10 and hex 0x80, giving 0x98; a tab is control, space and tab at once, giving 0x64.
constexpr uint32_t ClassOf(int c) {
  uint32_t m = 0;
  if (c >= 'A' && c <= 'Z') m |= STR_CLASS_UPPER;
  if (c >= 'a' && c <= 'z') m |= STR_CLASS_LOWER;
  if (c < 0x20 || c == 0x7F) m |= STR_CLASS_CONTROL;
  if (c >= '0' && c <= '7') m |= STR_CLASS_OCTAL;
  if (c >= '0' && c <= '9') m |= STR_CLASS_DIGIT | STR_CLASS_HEX;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) m |= STR_CLASS_SPACE;
  if (c == 0x09) m |= STR_CLASS_TAB;
  if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) m |= STR_CLASS_HEX;
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
      (c >= 0x7B && c <= 0x7E))
    m |= STR_CLASS_PUNCT;
  if (c == 0x20) m |= STR_CLASS_BLANK;
  if (c == 0x0A || c == 0x0D) m |= STR_CLASS_LINE_END;
  if (c >= 0x80) m |= STR_CLASS_HIGH;
  if (c == '-') m |= STR_CLASS_HYPHEN;
  if (c == '_') m |= STR_CLASS_UNDERSCORE;
  if (c == ',') m |= STR_CLASS_COMMA;
  if (c == '+') m |= STR_CLASS_PLUS;
  if (c == '=') m |= STR_CLASS_EQUALS;
  if (In(c, "#.:[")) m |= STR_CLASS_SELECTOR_START;
  if (In(c, ",{")) m |= STR_CLASS_COMMA_BRACE;
  if (In(c, ";}")) m |= STR_CLASS_SEMI_BRACE;
  if (In(c, "!;}")) m |= STR_CLASS_BANG_SEMI_BRACE;
  if (In(c, "=]|~")) m |= STR_CLASS_ATTR_OPERATOR;
  if (In(c, "*-._")) m |= STR_CLASS_FORM_SAFE;
  if (In(c, "!'()*-._~")) m |= STR_CLASS_URL_MARK;
  if (In(c, "$&+,/:;=?@")) m |= STR_CLASS_URL_RESERVED;
  if (In(c, "\"(),.:;<>@[\\]")) m |= STR_CLASS_HTTP_SEPARATOR;
  if (In(c, ":_")) m |= STR_CLASS_NAME_START_MARK;
  if (In(c, "-.")) m |= STR_CLASS_NAME_MARK;
  if (c == '>') m |= STR_CLASS_GREATER;
  return m;
}

template <typename T, typename F>
constexpr std::array<T, 256> Table(F f) {
  std::array<T, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<T>(f(c));
  return table;
}

// Being constexpr, these tables hold their values before any run-time initializer could read them.
constexpr auto kClass = Table<uint32_t>(ClassOf);
constexpr auto kLower = Table<uint8_t>([](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
constexpr auto kUpper = Table<uint8_t>([](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
inline uint8_t Lower(char c) {
  return kLower[static_cast<uint8_t>(c)];
}

constexpr uint32_t kHashModulus = 516595003;

// The no-case form folds each byte before mixing it in, so its result equals the exact-case hash
// of the lower-cased text. Folding here must stay the same as in the no-case comparisons, or equal
// keys would hash apart.
template <bool kNoCase>
inline uint32_t HashStep(uint32_t h, char c) {
  uint32_t b = kNoCase ? Lower(c) : static_cast<uint8_t>(c);
  // h stays below the modulus (< 2^29), so the sum stays below 2^31 and at
  // most two subtractions reduce it: cheaper than a division per byte.
  h = h + (h ^ (h >> 1)) + b * 314159u;
  while (h >= kHashModulus) h -= kHashModulus;
  return h;
}

template <bool kNoCase>
inline int SpanStartsWith(const char* bytes, int32_t length, const char* prefix, int32_t n) {
  // An empty prefix matches before anything else is looked at, even against an empty span. The
  // length test that follows keeps the loop from reading past the end of bytes.
  if (n < 1) return 1;
  if (length < n) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (kNoCase ? Lower(bytes[i]) != Lower(prefix[i]) : bytes[i] != prefix[i]) return 0;
  }
  return 1;
}

}  // namespace

// ROW16 looks up ROW when it is used, not when it is defined. Redefining ROW between the arrays
// therefore switches the source table while ROW16 stays the same, so each redefinition must stay
// directly before the array it feeds.
const uint32_t kStrCharClass[256] = {
#define ROW(i) kClass[i], kClass[i + 1], kClass[i + 2], kClass[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW
#define ROW(i) kLower[i], kLower[i + 1], kLower[i + 2], kLower[i + 3]
};
const uint8_t kStrLowerCase[256] = {
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW
#define ROW(i) kUpper[i], kUpper[i + 1], kUpper[i + 2], kUpper[i + 3]
};
const uint8_t kStrUpperCase[256] = {
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW
#undef ROW16
};

int Num_DigitValue(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  // Folding first lets one range test serve both cases: 'F' becomes 'f', 102 - 97 + 10 = 15. No
  // base is checked, so a caller reading hex has to reject values above 15 itself.
  uint8_t lower = kLower[byte];
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return -1;
}

int32_t Str_Length(const char* text) {
  return static_cast<int32_t>(std::strlen(text));
}

char* Str_Copy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

char* Str_Append(char* destination, const char* source) {
  return std::strcat(destination, source);
}

// Unlike strncpy, nothing is padded. Copying "ab" with n = 3 or more writes three bytes including
// the NUL; with n = 2 it writes only the two letters, and the caller must terminate them. With n
// below 1 the destination is untouched.
char* Str_CopyN(char* destination, const char* source, int32_t n) {
  if (n < 1) return destination;
  const void* nul = std::memchr(source, 0, static_cast<size_t>(n));
  if (nul != nullptr) {
    // The source is shorter than n: the whole of it with its NUL.
    std::memcpy(destination, source, static_cast<const char*>(nul) - source + 1);
  } else {
    std::memcpy(destination, source, static_cast<size_t>(n));
  }
  return destination;
}

// The copy starts on the destination's old NUL. Appending "cde" to "ab" with n = 2 leaves "abcd"
// without a terminator, because n does not exceed the source length.
char* Str_AppendN(char* destination, const char* source, int32_t n) {
  Str_CopyN(destination + std::strlen(destination), source, n);
  return destination;
}

// Bytes compare as unsigned, and the result is their difference, not just -1 or 1: "ab" against
// "abc" gives 0 - 99 = -99. Testing only x for NUL is enough, since the loop goes on only while
// both bytes are equal.
int Str_Compare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  while (*x != 0 && *x == *y) ++x, ++y;
  return *x - *y;
}

// Folding to lower case also decides the order: 'Z' counts as 122 and sorts after '_' (95),
// whereas the exact comparison puts it before.
int Str_CompareNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  while (*x != 0 && kLower[*x] == kLower[*y]) ++x, ++y;
  return kLower[*x] - kLower[*y];
}

int Str_CompareN(const char* a, const char* b, int32_t n) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (; n > 0; --n, ++x, ++y) {
    if (*x != *y) return *x - *y;
    // Both strings end here together; going on would read past their NULs.
    if (*x == 0) break;
  }
  return 0;
}

int Str_CompareNNoCase(const char* a, const char* b, int32_t n) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (; n > 0; --n, ++x, ++y) {
    if (kLower[*x] != kLower[*y]) return kLower[*x] - kLower[*y];
    if (*x == 0) break;
  }
  return 0;
}

int Str_CompareSpans(const char* a, int32_t length_a, const char* b, int32_t length_b, int flags) {
  // Clamping makes negative lengths count as empty and keeps the later subtraction from
  // overflowing.
  if (length_a < 0) length_a = 0;
  if (length_b < 0) length_b = 0;
  int32_t common = length_a < length_b ? length_a : length_b;
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < common; ++i) {
    int cx = x[i], cy = y[i];
    if (flags & STR_COMPARE_NO_CASE) cx = kLower[cx], cy = kLower[cy];
    if (cx != cy) return cx - cy;
  }
  int32_t difference = length_a - length_b;
  // Only a longer a is forgiven: "abc" against "ab" gives 0 with the prefix flag, but "ab" against
  // "abc" still gives -1.
  if (difference > 0 && (flags & STR_COMPARE_PREFIX)) return 0;
  return difference;
}

int Str_SpanEquals(const char* a, int32_t length_a, const char* b, int32_t length_b) {
  // Two empty spans are equal whatever their lengths, so 0 matches -5, and neither pointer is
  // read.
  if (length_a < 1 || length_b < 1) return (length_a < 1) == (length_b < 1);
  return length_a == length_b && std::memcmp(a, b, static_cast<size_t>(length_a)) == 0;
}

int Str_SpanEqualsNoCase(const char* a, int32_t length_a, const char* b, int32_t length_b) {
  if (length_a < 1 || length_b < 1) return (length_a < 1) == (length_b < 1);
  // With equal lengths, a prefix match covers the whole span.
  return length_a == length_b && SpanStartsWith<true>(a, length_a, b, length_b);
}

int Str_SpanEqualsCStr(const char* bytes, int32_t length, const char* text) {
  return Str_SpanEquals(bytes, length, text, Str_Length(text));
}

int Str_SpanEqualsCStrNoCase(const char* bytes, int32_t length, const char* text) {
  return Str_SpanEqualsNoCase(bytes, length, text, Str_Length(text));
}

int Str_SpanStartsWith(const char* bytes, int32_t length, const char* prefix,
                       int32_t prefix_length) {
  return SpanStartsWith<false>(bytes, length, prefix, prefix_length);
}

int Str_SpanStartsWithNoCase(const char* bytes, int32_t length, const char* prefix,
                             int32_t prefix_length) {
  return SpanStartsWith<true>(bytes, length, prefix, prefix_length);
}

int Str_SpanStartsWithCStr(const char* bytes, int32_t length, const char* prefix) {
  return SpanStartsWith<false>(bytes, length, prefix, Str_Length(prefix));
}

int Str_SpanStartsWithCStrNoCase(const char* bytes, int32_t length, const char* prefix) {
  return SpanStartsWith<true>(bytes, length, prefix, Str_Length(prefix));
}

namespace {

// Moves the caller's pointer and length together, so the span still ends at the same byte. A
// negative length comes out as 0.
template <typename Drop>
void SkipLeading(const char** bytes, int32_t* length, Drop drop) {
  const char* p = *bytes;
  int32_t n = *length;
  while (n > 0 && drop(static_cast<uint8_t>(*p))) ++p, --n;
  *bytes = p;
  *length = n > 0 ? n : 0;
}

template <typename Drop>
void DropTrailing(const char* bytes, int32_t* length, Drop drop) {
  int32_t n = *length;
  while (n > 0 && drop(static_cast<uint8_t>(bytes[n - 1]))) --n;
  *length = n;
}

// Covers 0x00-0x20 and 0x7F, so tabs, line ends and even NULs are trimmed, while bytes from 0x80
// up stay.
constexpr auto kIsBlank = [](uint8_t c) { return Str_IsControlOrBlank(c) != 0; };
constexpr auto kIsQuote = [](uint8_t c) { return c == '"'; };

}  // namespace

void Str_SpanSkipSpace(const char** bytes, int32_t* length) {
  SkipLeading(bytes, length, kIsBlank);
}

// The second step must use the pointer the first one moved, since the length now counts from
// there. Two spaces, "a b" and a line feed go from length 6 to 4, then to 3.
void Str_SpanTrimSpace(const char** bytes, int32_t* length) {
  SkipLeading(bytes, length, kIsBlank);
  DropTrailing(*bytes, length, kIsBlank);
}

void Str_SpanSkipQuotes(const char** bytes, int32_t* length) {
  SkipLeading(bytes, length, kIsQuote);
}

// Quotes are not paired: whole runs go from each end, however many there are on the other.
void Str_SpanTrimQuotes(const char** bytes, int32_t* length) {
  SkipLeading(bytes, length, kIsQuote);
  DropTrailing(*bytes, length, kIsQuote);
}

// Gives the same value as the C string form for the same bytes. A NUL inside the span is hashed
// like any other byte, though leading ones leave the hash at 0.
uint32_t Str_HashSpan(const char* bytes, int32_t length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) h = HashStep<false>(h, bytes[i]);
  return h;
}

uint32_t Str_HashCStr(const char* text) {
  uint32_t h = 0;
  for (; *text; ++text) h = HashStep<false>(h, *text);
  return h;
}

uint32_t Str_HashSpanNoCase(const char* bytes, int32_t length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) h = HashStep<true>(h, bytes[i]);
  return h;
}

uint32_t Str_HashCStrNoCase(const char* text) {
  uint32_t h = 0;
  for (; *text; ++text) h = HashStep<true>(h, *text);
  return h;
}

void* Mem_FindByte(const void* address, int byte, int32_t length) {
  // A negative length cast to size_t would become a huge count, hence the test before the call.
  if (length < 1) return nullptr;
  return const_cast<void*>(std::memchr(address, byte & 0xFF, static_cast<size_t>(length)));
}

void* Mem_FindByteNoCase(const void* address, int byte, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(address);
  // The mask keeps the table index within 0 to 255 even when byte comes from a negative char.
  uint8_t wanted = kLower[byte & 0xFF];
  for (int32_t i = 0; i < length; ++i) {
    if (kLower[p[i]] == wanted) return const_cast<uint8_t*>(p + i);
  }
  return nullptr;
}

int Mem_Compare(const void* a, const void* b, int32_t length) {
  if (length < 1) return 0;
  int result = std::memcmp(a, b, static_cast<size_t>(length));
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return (result > 0) - (result < 0);
}

// The two ranges must not overlap; Mem_Move is the one that allows it.
void Mem_Copy(void* destination, const void* source, int32_t length) {
  if (length > 0) std::memcpy(destination, source, static_cast<size_t>(length));
}

void Mem_Move(void* destination, const void* source, int32_t length) {
  if (length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}

void Mem_Set(void* address, int byte, int32_t length) {
  if (length > 0) std::memset(address, byte, static_cast<size_t>(length));
}
