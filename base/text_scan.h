// Text scanning: a cursor over caller-owned bytes that cuts off tokens at
// delimiters, for header, URL, cookie, CSS, MIME and markup code.
//
// Does not: copy, allocate, look for a NUL in the text, or know about
// character sets (bytes only; case folding is ASCII). Tokens and the rest
// point into the caller's text, which must outlive them.
//
// The caller fills rest and rest_length; every operation rewrites all four
// fields. Forward scans find the first delimiter in rest and consume from its
// front; backward scans find the last one and consume from its end. Each then
// splits rest by the split mode. They answer 1 when a delimiter was found and
// 0 when not (an empty rest is never found); when not found, forward scans
// make the whole rest the token and leave rest empty at its end, backward
// scans make the whole rest the token and leave rest empty at its start.
#pragma once

#include <cstdint>

struct TextScan {
  const char* rest;      // start of the text not yet consumed
  int32_t rest_length;   // its length in bytes (below 1: empty)
  const char* token;     // the last token cut off
  int32_t token_length;  // its length in bytes
};

// Where the delimiter goes when rest is split.
enum : int {
  STR_SPLIT_DROP = 1,        // neither in the token nor in the rest
  STR_SPLIT_WITH_TOKEN = 2,  // at the end of the token (forward) / start (backward)
  STR_SPLIT_WITH_REST = 3,   // at the start of the rest (forward) / end (backward)
};

// A byte test: nonzero accepts the byte. Str_IsDigit and the other class
// predicates of base/bytes.h fit.
using StrMatchFn = int (*)(uint8_t byte);

// Forward scans. The delimiter is the first byte (or text) that:
int Str_ScanToChar(TextScan* scan, uint8_t byte, int mode);        // equals byte
int Str_ScanToCharNoCase(TextScan* scan, uint8_t byte, int mode);  // equals it, ASCII case ignored
int Str_ScanToChars(TextScan* scan, const char* set, int mode);    // is in the NUL-terminated set
int Str_ScanPastChars(TextScan* scan, const char* set, int mode);  // is not in the set
int Str_ScanToClass(TextScan* scan, uint32_t mask, int mode);      // has a mask bit
int Str_ScanPastClass(TextScan* scan, uint32_t mask, int mode);    // has none
// Has a mask bit or is in the set (the set may be null) / has neither.
int Str_ScanToClassOrChars(TextScan* scan, uint32_t mask, const char* set, int mode);
int Str_ScanPastClassOrChars(TextScan* scan, uint32_t mask, const char* set, int mode);
int Str_ScanToMatch(TextScan* scan, StrMatchFn match, int mode);    // match accepts
int Str_ScanPastMatch(TextScan* scan, StrMatchFn match, int mode);  // match refuses
// Starts an occurrence of the NUL-terminated pattern (the delimiter is the
// occurrence; an empty pattern is found at the start with length 0).
int Str_ScanToSubstring(TextScan* scan, const char* pattern, int mode);
int Str_ScanToSubstringNoCase(TextScan* scan, const char* pattern, int mode);
// CR or LF; CR immediately followed by LF is one delimiter of two bytes.
int Str_ScanToLineEnd(TextScan* scan, int mode);

// Backward scans: the delimiter is the last byte of rest that matches.
int Str_ScanBackToChar(TextScan* scan, uint8_t byte, int mode);
int Str_ScanBackToCharNoCase(TextScan* scan, uint8_t byte, int mode);
int Str_ScanBackToClass(TextScan* scan, uint32_t mask, int mode);
int Str_ScanBackPastClass(TextScan* scan, uint32_t mask, int mode);
int Str_ScanBackToMatch(TextScan* scan, StrMatchFn match, int mode);
int Str_ScanBackPastMatch(TextScan* scan, StrMatchFn match, int mode);

// Token scans: skip delimiter bytes, then take the following run of other
// bytes as the token; rest starts right after it (with the delimiter that
// ended it). When only delimiters are left, rest becomes empty at its end,
// the token is left as it was, and the answer is 0.
int Str_NextTokenOutsideClass(TextScan* scan, uint32_t mask);     // delimiters: bytes with a bit
int Str_NextTokenInClass(TextScan* scan, uint32_t mask);          // delimiters: bytes without one
int Str_NextTokenOutsideChars(TextScan* scan, const char* set);   // delimiters: bytes in the set
int Str_NextTokenInChars(TextScan* scan, const char* set);        // delimiters: bytes not in it
int Str_NextTokenOutsideMatch(TextScan* scan, StrMatchFn match);  // delimiters: accepted bytes
int Str_NextTokenInMatch(TextScan* scan, StrMatchFn match);       // delimiters: refused bytes

// The splitting steps the scans end with, for callers that find delimiters
// themselves. Forward: the delimiter starts at `delimiter` and
// `to_end` bytes run from there to the end of rest. Backward: `before`
// bytes of rest lie before the delimiter. Both answer `found`.
int Str_ScanSplit(TextScan* scan, const char* delimiter, int32_t to_end, int found,
                  int32_t delimiter_length, int mode);
int Str_ScanSplitBack(TextScan* scan, const char* delimiter, int32_t before, int found,
                      int32_t delimiter_length, int mode);
