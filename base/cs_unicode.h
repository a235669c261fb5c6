// The Unicode charsets (script group 15): UTF-8 (31), UTF-16BE/LE (32, 33),
// UCS-2 big/little-endian (34, 35) and UCS-4 big/little-endian (36, 37).
//
// Does not: accept ill-formed UTF-8 (overlong forms, encoded surrogates,
// values above U+10FFFF are invalid sequences), write a byte-order mark (one
// in the source is skipped wherever it stands), or write a lone surrogate
// into UTF-8 or UTF-16. UCS-2 holds only the Basic Multilingual Plane: a
// character above U+FFFF is dropped on the way into UCS-2 and so into every
// other script group. Between UTF-8, UTF-16 (as a surrogate pair) and UCS-4
// such characters survive; a surrogate pair inside UCS-2 text is taken as its
// character when converted to one of those forms.
#pragma once

#include <cstdint>

#include "base/charset.h"

// Classes of the Unicode decoders (besides CS_CLASS_CONTROL / CS_CLASS_ASCII).
enum : int32_t {
  CS_CLASS_UTF8 = 11,        // a UTF-8 form of two to four bytes
  CS_CLASS_UTF8_BOM = 12,    // EF BB BF (length -3: skipped)
  CS_CLASS_UTF16_PAIR = 13,  // a UTF-16 surrogate pair (four bytes)
  CS_CLASS_UNIT = 14,        // a 16-bit unit
  CS_CLASS_UNIT_BOM = 15,    // the 16-bit byte-order mark (length -2: skipped)
  CS_CLASS_UNIT_USER = 16,   // a 16-bit unit in E000-E8FF
  CS_CLASS_UCS4 = 17,        // a UCS-4 value
  CS_CLASS_UCS4_BOM = 18,    // the UCS-4 byte-order mark (length -4: skipped)
  CS_CLASS_UCS4_USER = 19,   // a UCS-4 value in E000-E8FF
};

// Decoders and length functions of the codec table.
int32_t Cs_DecodeUtf8(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUtf16Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUtf16Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUcs2Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUcs2Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUcs4Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_DecodeUcs4Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_Utf8CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Utf16BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Utf16LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Ucs2BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Ucs2LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Ucs4BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_Ucs4LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);

// Value transforms between decoded characters. The UCS-4 form is a CharInfo
// of charset 36 (big-endian bytes) or 37, class 17-19, length 4 (0 for a
// byte-order mark). Each answers the length of `out`.
int32_t Cs_Utf8ToUcs4(const CharInfo* in, CharInfo* out, int big_endian);
int32_t Cs_Utf16ToUcs4(const CharInfo* in, CharInfo* out, int big_endian);
int32_t Cs_Ucs2ToUcs4(const CharInfo* in, CharInfo* out, int big_endian);
int32_t Cs_Ucs4ToUtf8(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs4ToUtf16(const CharInfo* in, CharInfo* out, int big_endian);
int32_t Cs_Ucs4ToUcs2(const CharInfo* in, CharInfo* out, int big_endian);

// Bridges to and from UCS-2 big-endian, one pair per charset 31-37.
int32_t Cs_Utf8ToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUtf8(const CharInfo* in, CharInfo* out);
int32_t Cs_Utf16BeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUtf16Be(const CharInfo* in, CharInfo* out);
int32_t Cs_Utf16LeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUtf16Le(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2BeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2LeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUcs2Le(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs4BeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs4LeToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUcs4Be(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToUcs4Le(const CharInfo* in, CharInfo* out);

// A UCS-2 big-endian character (charset 34) of value v, for the bridges of
// other families: class 14, or 16 for E000-E8FF; length 2.
int32_t Cs_MakeUcs2Char(CharInfo* out, uint32_t v);

// The in-group converter of group 15.
int32_t Cs_UnicodeInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from);

// The first character of text in Unicode charset `id` (31-37) as a code
// point: answers its signed length (a byte-order mark is an invalid sequence
// here) and stores the value for a positive length. Surrogate pairs of UTF-16
// give their character; UCS-2 gives single units.
int32_t Cs_UnicodeDecodeValue(int32_t id, const uint8_t* bytes, int32_t n, uint32_t* value);

// The common UTF-8 forms, inline for the conversion loops: the length of a
// well-formed two- or three-byte form other than the byte-order mark, with
// its value in *v (the text holding at least three bytes); 0 for anything
// else, which Cs_UnicodeDecodeValue reads.
inline int32_t Cs_Utf8DecodeCommon(const uint8_t* p, int32_t n, uint32_t* v) {
  uint32_t b = n >= 3 ? p[0] : 0;
  if (b >= 0xC2 && b < 0xE0 && (p[1] & 0xC0) == 0x80) {
    *v = (b & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b >= 0xE1 && b < 0xF0 && b != 0xED && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    uint32_t value = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (value == 0xFEFF) return 0;
    *v = value;
    return 3;
  }
  return 0;
}

// The UTF-8 form of code point v into out (room for 4 bytes): its length, or
// 0 for a surrogate or a value above U+10FFFF, which well-formed UTF-8 lacks.
inline int32_t Cs_PutUtf8(uint32_t v, uint8_t* out) {
  if (v < 0x80) {
    out[0] = uint8_t(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = uint8_t(0xC0 | v >> 6);
    out[1] = uint8_t(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    if (v - 0xD800u < 0x800u) return 0;
    out[0] = uint8_t(0xE0 | v >> 12);
    out[1] = uint8_t(0x80 | (v >> 6 & 0x3F));
    out[2] = uint8_t(0x80 | (v & 0x3F));
    return 3;
  }
  if (v >= 0x110000) return 0;
  out[0] = uint8_t(0xF0 | v >> 18);
  out[1] = uint8_t(0x80 | (v >> 12 & 0x3F));
  out[2] = uint8_t(0x80 | (v >> 6 & 0x3F));
  out[3] = uint8_t(0x80 | (v & 0x3F));
  return 4;
}
