/*
 * Cuts tokens off text described by a pointer and a length, moving that cursor past what was
 * taken. Most scans express their condition as a byte test and pass it to one of three loops:
 * ScanForward, ScanBackward or NextToken. The first two locate a delimiter and leave the
 * arithmetic on token and rest to Str_ScanSplit or Str_ScanSplitBack, where the split modes are
 * worked out. Substring and line-end scans find delimiters of other lengths and end in the same
 * forward split. The cursor carries the state between calls, so a caller chains scans by passing
 * it on.
 */
#include "base/text_scan.h"

#include "base/bytes.h"

namespace {

// A set of byte values, built once per call from a NUL-terminated set so
// that the scan tests each byte in one step.
struct ByteSet {
  // The high three bits of a byte choose the word and the low five the bit: ',' is 44, so it is
  // bit 12 of word 1.
  uint32_t bits[8];  // bit b % 32 of word b / 32: byte b is in the set
  bool Has(uint8_t b) const { return (bits[b >> 5] >> (b & 31)) & 1; }
};

// A null set gives an empty one. The terminator ends the loop before it could be added, so byte 0
// is not a member: scans to a set pass over a NUL in the text, scans past a set stop at it.
ByteSet MakeSet(const char* set) {
  ByteSet s = {};
  if (set) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(set); *p; ++p)
      s.bits[*p >> 5] |= 1u << (*p & 31);
  }
  return s;
}

// Plain char may be signed; without the cast a byte of 0x80 or above could index the 256-entry
// tables with a negative number.
inline uint8_t Byte(const char* p) {
  return static_cast<uint8_t>(*p);
}

inline int32_t RestLength(const TextScan* scan) {
  return scan->rest_length > 0 ? scan->rest_length : 0;
}

// First byte of rest that `is_delimiter` accepts, as a forward split.
template <typename Test>
int ScanForward(TextScan* scan, int mode, Test is_delimiter) {
  const char* p = scan->rest;
  const char* end = p + RestLength(scan);
  for (; p < end; ++p) {
    if (is_delimiter(Byte(p)))
      return Str_ScanSplit(scan, p, static_cast<int32_t>(end - p), 1, 1, mode);
  }
  return Str_ScanSplit(scan, end, 0, 0, 0, mode);
}

// Last byte of rest that `is_delimiter` accepts, as a backward split.
template <typename Test>
int ScanBackward(TextScan* scan, int mode, Test is_delimiter) {
  const char* start = scan->rest;
  // p starts one past the last byte and is decremented before it is read, so an empty rest reads
  // nothing.
  for (const char* p = start + RestLength(scan); p > start;) {
    --p;
    if (is_delimiter(Byte(p)))
      return Str_ScanSplitBack(scan, p, static_cast<int32_t>(p - start), 1, 1, mode);
  }
  return Str_ScanSplitBack(scan, start, 0, 0, 0, mode);
}

// Skips delimiter bytes, then takes the run of other bytes as the token.
template <typename Test>
int NextToken(TextScan* scan, Test is_delimiter) {
  const char* p = scan->rest;
  const char* end = p + RestLength(scan);
  while (p < end && is_delimiter(Byte(p))) ++p;
  if (p == end) {
    scan->rest = end;
    scan->rest_length = 0;
    return 0;
  }
  // A non-delimiter byte stands here, so a returned token has at least one byte. With ',' as
  // delimiter, ",,ab,c" gives "ab" and leaves ",c"; the next call skips that comma.
  const char* token = p;
  while (p < end && !is_delimiter(Byte(p))) ++p;
  scan->token = token;
  scan->token_length = static_cast<int32_t>(p - token);
  scan->rest = p;
  scan->rest_length = static_cast<int32_t>(end - p);
  return 1;
}

// Boyer-Moore search with the bad-character rule over `fold`ed bytes; the
// table's entries are kept modulo 256, which only shortens shifts. Answers
// the offset of the first occurrence or -1.
int32_t FindSubstring(const char* text, int32_t length, const char* pattern, int32_t n,
                      const uint8_t* fold) {
  if (n > length) return -1;
  if (n == 0) return 0;
  uint8_t skip[256];
  Mem_Set(skip, n & 255, 256);
  // Later positions overwrite earlier ones, so an entry is the distance from a byte's last
  // occurrence to the pattern's end. Indexing by the folded byte lets both cases of a letter share
  // one entry.
  for (int32_t i = 0; i < n; ++i)
    skip[fold[Byte(pattern + i)]] = static_cast<uint8_t>((n - 1 - i) & 255);
  // Searching "abxabc" for "abc": at k = 2 the x mismatches and is not in the pattern, so k
  // becomes 2 + 3 = 5; there c, b and a match going left and the answer is 3.
  int32_t k = n - 1;  // text index of the window's last byte
  while (k < length) {
    int32_t j = n - 1;
    int32_t t = k;
    while (fold[Byte(text + t)] == fold[Byte(pattern + j)]) {
      if (j == 0) return t;
      --j;
      --t;
    }
    // Shift from the byte that mismatched, not from the window's end: a
    // shift from the end would jump over occurrences that overlap the
    // matched suffix.
    int32_t shift = skip[fold[Byte(text + t)]];
    // t + n - j equals k + 1, so this bound moves the window on by at least one byte. Without it,
    // a byte whose last place in the pattern is at or right of j, or an entry reduced to 0, could
    // hold the window still or move it back.
    if (shift < n - j) shift = n - j;
    k = t + shift;
  }
  return -1;
}

int ScanToSubstring(TextScan* scan, const char* pattern, int mode, const uint8_t* fold) {
  int32_t length = RestLength(scan);
  int32_t n = Str_Length(pattern);
  // FindSubstring finds an empty pattern at offset 0 even in empty text, so the length is tested
  // first to keep an empty rest "not found".
  int32_t at = length > 0 ? FindSubstring(scan->rest, length, pattern, n, fold) : -1;
  if (at < 0) return Str_ScanSplit(scan, scan->rest + length, 0, 0, 0, mode);
  return Str_ScanSplit(scan, scan->rest + at, length - at, 1, n, mode);
}

// Byte values mapped to themselves: the fold table of the exact search.
struct IdentityTable {
  uint8_t map[256];
  constexpr IdentityTable() : map() {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  }
};
constexpr IdentityTable kIdentity;

}  // namespace

// With rest "a=b", the delimiter at offset 1 and to_end 2, dropping gives "a" and "b", keeping
// with the token "a=" and "b", keeping with the rest "a" and "=b". A mode outside the three acts
// like STR_SPLIT_DROP.
int Str_ScanSplit(TextScan* scan, const char* delimiter, int32_t to_end, int found,
                  int32_t delimiter_length, int mode) {
  const char* s = scan->rest;
  const char* e = s + RestLength(scan);
  if (!found) {
    scan->token = s;
    scan->token_length = static_cast<int32_t>(e - s);
    scan->rest = e;
    scan->rest_length = 0;
    return 0;
  }
  const char* p = delimiter;
  const char* after = p + delimiter_length;
  // The new end comes from to_end, not from rest_length, so a direct caller must pass the true
  // distance to the end of the text.
  e = p + to_end;
  scan->token = s;
  scan->token_length = static_cast<int32_t>((mode == STR_SPLIT_WITH_TOKEN ? after : p) - s);
  scan->rest = mode == STR_SPLIT_WITH_REST ? p : after;
  scan->rest_length = static_cast<int32_t>(e - scan->rest);
  return 1;
}

// For "a/b/c" with the delimiter at offset 3 and before 3, dropping gives token "c" and rest
// "a/b"; the other modes give "/c" with "a/b", or "c" with "a/b/".
int Str_ScanSplitBack(TextScan* scan, const char* delimiter, int32_t before, int found,
                      int32_t delimiter_length, int mode) {
  const char* s = scan->rest;
  const char* e = s + RestLength(scan);
  if (!found) {
    scan->token = s;
    scan->token_length = static_cast<int32_t>(e - s);
    scan->rest_length = 0;
    return 0;
  }
  const char* p = delimiter;
  const char* after = p + delimiter_length;
  s = p - before;
  scan->token = mode == STR_SPLIT_WITH_TOKEN ? p : after;
  scan->token_length = static_cast<int32_t>(e - scan->token);
  scan->rest = s;
  scan->rest_length = static_cast<int32_t>((mode == STR_SPLIT_WITH_REST ? after : p) - s);
  return 1;
}

int Str_ScanToChar(TextScan* scan, uint8_t byte, int mode) {
  int32_t length = RestLength(scan);
  const char* p = static_cast<const char*>(Mem_FindByte(scan->rest, byte, length));
  if (!p) return Str_ScanSplit(scan, scan->rest + length, 0, 0, 0, mode);
  return Str_ScanSplit(scan, p, static_cast<int32_t>(scan->rest + length - p), 1, 1, mode);
}

int Str_ScanToCharNoCase(TextScan* scan, uint8_t byte, int mode) {
  uint8_t lower = kStrLowerCase[byte];
  return ScanForward(scan, mode, [lower](uint8_t b) { return kStrLowerCase[b] == lower; });
}

int Str_ScanToChars(TextScan* scan, const char* set, int mode) {
  ByteSet s = MakeSet(set);
  return ScanForward(scan, mode, [&s](uint8_t b) { return s.Has(b); });
}

int Str_ScanPastChars(TextScan* scan, const char* set, int mode) {
  ByteSet s = MakeSet(set);
  return ScanForward(scan, mode, [&s](uint8_t b) { return !s.Has(b); });
}

// With a mask of 0 no byte qualifies and the whole rest becomes the token, while Str_ScanPastClass
// with 0 stops at the first byte.
int Str_ScanToClass(TextScan* scan, uint32_t mask, int mode) {
  return ScanForward(scan, mode, [mask](uint8_t b) { return (kStrCharClass[b] & mask) != 0; });
}

int Str_ScanPastClass(TextScan* scan, uint32_t mask, int mode) {
  return ScanForward(scan, mode, [mask](uint8_t b) { return (kStrCharClass[b] & mask) == 0; });
}

int Str_ScanToClassOrChars(TextScan* scan, uint32_t mask, const char* set, int mode) {
  ByteSet s = MakeSet(set);
  return ScanForward(scan, mode,
                     [&s, mask](uint8_t b) { return (kStrCharClass[b] & mask) != 0 || s.Has(b); });
}

int Str_ScanPastClassOrChars(TextScan* scan, uint32_t mask, const char* set, int mode) {
  ByteSet s = MakeSet(set);
  return ScanForward(scan, mode,
                     [&s, mask](uint8_t b) { return (kStrCharClass[b] & mask) == 0 && !s.Has(b); });
}

int Str_ScanToMatch(TextScan* scan, StrMatchFn match, int mode) {
  return ScanForward(scan, mode, [match](uint8_t b) { return match(b) != 0; });
}

int Str_ScanPastMatch(TextScan* scan, StrMatchFn match, int mode) {
  return ScanForward(scan, mode, [match](uint8_t b) { return match(b) == 0; });
}

int Str_ScanToSubstring(TextScan* scan, const char* pattern, int mode) {
  return ScanToSubstring(scan, pattern, mode, kIdentity.map);
}

int Str_ScanToSubstringNoCase(TextScan* scan, const char* pattern, int mode) {
  return ScanToSubstring(scan, pattern, mode, kStrLowerCase);
}

int Str_ScanToLineEnd(TextScan* scan, int mode) {
  const char* p = scan->rest;
  const char* end = p + RestLength(scan);
  for (; p < end; ++p) {
    if (*p == '\n' || *p == '\r') {
      // The bound is checked before the next byte is read. A CR that is the last byte of rest is a
      // delimiter of one byte, so an LF opening the caller's next piece of text is a line end of
      // its own.
      int32_t d = (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
      return Str_ScanSplit(scan, p, static_cast<int32_t>(end - p), 1, d, mode);
    }
  }
  return Str_ScanSplit(scan, end, 0, 0, 0, mode);
}

int Str_ScanBackToChar(TextScan* scan, uint8_t byte, int mode) {
  return ScanBackward(scan, mode, [byte](uint8_t b) { return b == byte; });
}

int Str_ScanBackToCharNoCase(TextScan* scan, uint8_t byte, int mode) {
  uint8_t lower = kStrLowerCase[byte];
  return ScanBackward(scan, mode, [lower](uint8_t b) { return kStrLowerCase[b] == lower; });
}

int Str_ScanBackToClass(TextScan* scan, uint32_t mask, int mode) {
  return ScanBackward(scan, mode, [mask](uint8_t b) { return (kStrCharClass[b] & mask) != 0; });
}

// With STR_SPLIT_WITH_REST this strips a trailing run: if the mask covers the space, "ab  " leaves
// "ab" in rest and the two spaces in token.
int Str_ScanBackPastClass(TextScan* scan, uint32_t mask, int mode) {
  return ScanBackward(scan, mode, [mask](uint8_t b) { return (kStrCharClass[b] & mask) == 0; });
}

int Str_ScanBackToMatch(TextScan* scan, StrMatchFn match, int mode) {
  return ScanBackward(scan, mode, [match](uint8_t b) { return match(b) != 0; });
}

int Str_ScanBackPastMatch(TextScan* scan, StrMatchFn match, int mode) {
  return ScanBackward(scan, mode, [match](uint8_t b) { return match(b) == 0; });
}

int Str_NextTokenOutsideClass(TextScan* scan, uint32_t mask) {
  return NextToken(scan, [mask](uint8_t b) { return (kStrCharClass[b] & mask) != 0; });
}

int Str_NextTokenInClass(TextScan* scan, uint32_t mask) {
  return NextToken(scan, [mask](uint8_t b) { return (kStrCharClass[b] & mask) == 0; });
}

int Str_NextTokenOutsideChars(TextScan* scan, const char* set) {
  ByteSet s = MakeSet(set);
  return NextToken(scan, [&s](uint8_t b) { return s.Has(b); });
}

// An empty or null set makes every byte a delimiter, so the answer is 0 and rest ends up empty.
int Str_NextTokenInChars(TextScan* scan, const char* set) {
  ByteSet s = MakeSet(set);
  return NextToken(scan, [&s](uint8_t b) { return !s.Has(b); });
}

int Str_NextTokenOutsideMatch(TextScan* scan, StrMatchFn match) {
  return NextToken(scan, [match](uint8_t b) { return match(b) != 0; });
}

int Str_NextTokenInMatch(TextScan* scan, StrMatchFn match) {
  return NextToken(scan, [match](uint8_t b) { return match(b) == 0; });
}
