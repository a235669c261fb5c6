// Number and text formatting and parsing: measure-or-write formatters and
// the integer parsers used for attribute values, headers, entities and
// escapes.
//
// Does not: NUL-terminate, allocate, format floating point, or know about
// locales or character sets (bytes only; case folding is ASCII).
//
// Every formatter takes a destination that may be null and answers the bytes
// it wrote, or with a null destination the bytes it would write; builders
// call it twice (measure, reserve, write). Lengths below 1 are empty.
#pragma once

#include <cstdint>

#include "base/strings.h"

// Numbers. Radix formatters write nothing for a radix outside 2..36.
int32_t Num_FormatInt(char* dst, int32_t value);  // "-" first for negatives
int32_t Num_FormatUInt(char* dst, uint32_t value);
int32_t Num_FormatIntRadix(char* dst, int32_t value, int radix, int upper);
int32_t Num_FormatUIntRadix(char* dst, uint32_t value, int radix, int upper);
// Digits in a field of max(digits, |width|) bytes: pad bytes first for
// width > 0, after the digits for width < 0. A pad byte that is not printable
// ASCII (class 0x313) or a width of 0 writes the digits alone.
int32_t Num_FormatUIntPadded(char* dst, uint32_t value, int radix, uint8_t pad, int32_t width,
                             int upper);

// Bytes and texts.
int32_t Str_PutChar(char* dst, uint8_t byte);
int32_t Str_PutDbcsChar(char* dst, uint32_t code);  // one byte below 256, else high, low
int32_t Str_PutBytes(char* dst, const char* source, int32_t length);
int32_t Str_PutCStr(char* dst, const char* text);
int32_t Str_PutBuf(char* dst, StrBuf buf);  // reads the buffer without locking it
int32_t Str_PutAtom(char* dst, StrAtom atom);
int32_t Str_PutCaseMapped(char* dst, const char* source, int32_t length, int lower);
int32_t Str_PutHex(char* dst, const char* bytes, int32_t length, int upper);  // 2 per byte

// Bytes outside letters, digits and ! ' ( ) * - . _ ~ become "%" and two hex
// digits.
int32_t Str_PercentEncode(char* dst, const char* bytes, int32_t length, int upper);
// "%" and two hex digits become that byte. A "%" is never copied: with fewer
// than two bytes after it decoding ends; before a non-hex byte it is dropped;
// a hex digit followed by a non-hex byte is dropped with it.
int32_t Str_PercentDecode(char* dst, const char* bytes, int32_t length);
// Every run of control bytes and spaces (class 0x204) becomes one space. With
// `trim`, leading and trailing runs go first; an all-blank input then gives
// one space.
int32_t Str_CollapseSpace(char* dst, const char* bytes, int32_t length, int trim);

// Integer parsing: skips leading bytes of class 0x204, takes an optional sign
// ("+" or "-"; only "+" for the unsigned form) and, for radix 16 or radix 0,
// an optional "0x"; radix 0 picks 16 after "0x", 8 after another leading "0",
// else 10. Digits are taken while Num_DigitValue is below the radix. On
// overflow the answer saturates (0x7FFFFFFF / 0x80000000 / 0xFFFFFFFF) and
// *overflow is 1. *end and *remaining point just after the digits, or at the
// text as given when no digit was taken. A radix outside 0 and 2..36 takes
// no digits. Any out pointer may be null.
int32_t Num_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining,
                     int radix, int* overflow);
uint32_t Num_ParseUInt(const char* text, int32_t length, const char** end, int32_t* remaining,
                       int radix, int* overflow);
