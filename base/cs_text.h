// Text as characters, whatever its charset: cutting at whole characters,
// counting and taking characters, scanning with a callback, case mapping,
// re-encoding one character and comparing texts in different charsets.
//
// Does not: keep state (each operation opens its own reader), allocate, or
// change the case of letters outside ASCII except the full-width Latin, Greek
// and Cyrillic letters of the Japanese charsets (cs_unicode_case.h maps them
// all, for the script strings). Invalid sequences are
// skipped, counted or compared as units as each operation says; unknown ids
// read as one-byte text.
#pragma once

#include <cstdint>

#include "base/charset.h"

// Cutting and counting.
int32_t Cs_WholeCharPrefix(const uint8_t* bytes, int32_t max_bytes, int32_t* out_chars, int32_t id);
int32_t Cs_SpanValidPrefix(const TextSpan* span, int32_t* out_chars);
int32_t Cs_CountChars(const uint8_t* bytes, int32_t n, int32_t id);
int32_t Cs_SpanCharCount(TextSpan* span);  // counted once, cached in the span
int32_t Cs_AdvanceSpan(const TextSpan* span, int32_t n, int32_t* out_chars, int32_t* out_bytes,
                       int count_chars);

// Taking characters off the front of a text.
struct CsTake {
  const uint8_t* bytes;  // in/out: the text left
  int32_t length;        // in/out: its bytes
  const uint8_t* slice;  // out: what was taken
  int32_t slice_length;  // out: its bytes
};
int32_t Cs_TakeChars(CsTake* take, int32_t n, int32_t id);  // the bytes taken
int32_t Cs_TakeUnits(CsTake* take, int32_t n, int32_t id, int count_chars);
int32_t Cs_TakeBytes(CsTake* take, int32_t n, int32_t id);  // the characters taken

// Scanning: the callback sees a copy of each valid character; a nonzero answer
// ends the scan. Answers the byte position after that character, the position
// of an invalid sequence when asked to stop there, or where the text ended.
using CsCharCallback = int (*)(const CharInfo* c, void* arg);
int32_t Cs_ScanChars(const TextSpan* span, CsCharCallback callback, void* arg, int stop_on_invalid);
int Cs_SpanIsPrintableAscii(const TextSpan* span);

// Case mapping. Destinations hold as many bytes as the valid characters read.
void Cs_CharChangeCase(CharInfo* c, int to_upper);
int32_t Cs_PutCharCaseMapped(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id,
                             int to_upper);
int32_t Cs_PutCharUpper(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id);
int32_t Cs_PutCharLower(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id);
int32_t Cs_ChangeCase(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id, int to_upper);
int32_t Cs_SpanChangeCase(const TextSpan* span, int32_t* out_consumed, uint8_t* dst, int to_upper);

// One character in another charset, in place: 1 done, 0 no equivalent.
int Cs_CharToCharset(CharInfo* c, int32_t to);

// Comparison flags.
enum : int {
  CS_COMPARE_NO_CASE = 1,  // letters compare upper-cased
  CS_COMPARE_PREFIX = 2,   // b being a prefix of a counts as equal
  CS_COMPARE_UCS2 = 16,    // characters compare as UCS-2
};
int32_t Cs_CompareChars(const CharInfo* a, const CharInfo* b, int flags);
int32_t Cs_CompareText(const uint8_t* a, int32_t a_length, int32_t a_id, const uint8_t* b,
                       int32_t b_length, int32_t b_id, int32_t* out_matched, int flags);
