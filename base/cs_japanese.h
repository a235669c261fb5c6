// The Japanese charsets of script group 1: Shift_JIS (1), EUC-JP (2) and
// ISO-2022-JP (3). Their decoders and length functions, the arithmetic
// between the Shift_JIS, EUC-JP and 7-bit JIS forms of a character, the
// ISO-2022 escape reader and writer, the in-group converter, the bridges to
// and from UCS-2, narrowing to half-width forms and the line-breaking class.
//
// Does not: decode JIS X 0212 (EUC-JP three-byte) characters or the Shift_JIS
// user-defined area to Unicode (they are valid characters without an
// equivalent, dropped by conversions), decode the IBM extension codes
// (FA40-FC4B; they are written for characters that have no other code, and
// do not read back), or designate any G1-G3 set in ISO-2022-JP.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/cs_cjk_tables.h"

// Classes of the Japanese decoders (besides CS_CLASS_CONTROL / CS_CLASS_ASCII).
enum : int32_t {
  CS_CLASS_ISO2022_ESCAPE = 6,  // an escape sequence designating G0 (no character)
  CS_CLASS_HALF_KANA = 20,      // JIS X 0201 katakana (one byte; EUC-JP 8E xx)
  CS_CLASS_JIS0208 = 21,        // a JIS X 0208 double-byte character
  CS_CLASS_JIS0212 = 22,        // EUC-JP 8F xx xx
  CS_CLASS_SJIS_USER = 23,      // Shift_JIS first byte F0-FC
};

// ISO-2022-JP designations (CharInfo.aux of class 6; decoder state word 0).
enum : int32_t {
  CS_JIS_ASCII = 0,
  CS_JIS_ROMAN = 1,     // JIS X 0201 Roman
  CS_JIS_KATAKANA = 2,  // JIS X 0201 katakana
  CS_JIS_X0208_78 = 3,  // JIS X 0208-1978
  CS_JIS_X0208_83 = 4,  // JIS X 0208-1983
  CS_JIS_KEEP = -1,     // ESC 7C: a designation that leaves the one in effect
};

// The signed length and class of the first Shift_JIS or EUC-JP character,
// inline for the conversion loops.
inline int32_t Cs_SjisLength(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  uint8_t b = p[0];
  if (b < 0x80) {
    *klass = b < 0x20 || b == 0x7F ? int32_t(CS_CLASS_CONTROL) : int32_t(CS_CLASS_ASCII);
    return 1;
  }
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
    if (n < 2) return 0;
    uint8_t s = p[1];
    if (s < 0x40 || s > 0xFC || s == 0x7F) return -1;
    *klass = b >= 0xF0 ? CS_CLASS_SJIS_USER : CS_CLASS_JIS0208;
    return 2;
  }
  if (b >= 0xA1 && b <= 0xDF) {
    *klass = CS_CLASS_HALF_KANA;
    return 1;
  }
  return -1;
}

inline bool Cs_IsEucByte(uint8_t b) {
  return b >= 0xA1 && b <= 0xFE;
}

inline int32_t Cs_EucJpLength(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  uint8_t b = p[0];
  if (b < 0x80) {
    *klass = b < 0x20 || b == 0x7F ? int32_t(CS_CLASS_CONTROL) : int32_t(CS_CLASS_ASCII);
    return 1;
  }
  if (Cs_IsEucByte(b)) {
    if (n < 2) return 0;
    if (!Cs_IsEucByte(p[1])) return -1;
    *klass = CS_CLASS_JIS0208;
    return 2;
  }
  if (b == 0x8E) {
    if (n < 2) return 0;
    if (p[1] < 0xA1 || p[1] > 0xDF) return -1;
    *klass = CS_CLASS_HALF_KANA;
    return 2;
  }
  if (b == 0x8F) {
    if (n < 2) return 0;
    if (!Cs_IsEucByte(p[1])) return -1;
    if (n < 3) return 0;
    if (!Cs_IsEucByte(p[2])) return -2;
    *klass = CS_CLASS_JIS0212;
    return 3;
  }
  return -1;
}

// Decoders and length functions of the codec table.
int32_t Cs_DecodeSjis(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_SjisCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeEucJp(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_EucJpCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeIso2022Jp(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);

// ISO-2022 tokens: reads one and answers its length (0: the text ends inside
// an escape sequence; negative: not a sequence this reader knows). The token
// code goes in out->klass, a designation code in out->aux, its bytes in
// out->bytes.
int32_t Cs_Iso2022ReadToken(const uint8_t* bytes, int32_t n, CharInfo* out);
int32_t Cs_Iso2022DesignationCode(int two_byte, int set96, uint8_t final_byte);

// An escape to write: only the G0 designation function is used.
struct Iso2022Escape {
  int32_t function;     // 0: designate G0
  int32_t designation;  // CS_JIS_*
  uint8_t bytes[4];     // the sequence written
  int32_t length;       // its length
};
int32_t Cs_Iso2022WriteEscape(Iso2022Escape* escape);

// Character transforms between the forms (answer out's length; 0: none).
int32_t Cs_SjisToJis(const CharInfo* in, CharInfo* out);
int32_t Cs_EucToJis(const CharInfo* in, CharInfo* out);
int32_t Cs_JisToSjis(const CharInfo* in, CharInfo* out);
int32_t Cs_JisToEuc(const CharInfo* in, CharInfo* out);
int32_t Cs_SjisToEuc(const CharInfo* in, CharInfo* out);
int32_t Cs_EucToSjis(const CharInfo* in, CharInfo* out);

// The in-group converter of group 1. ISO-2022-JP text that ends outside
// ASCII is consumed up to its last designation, so that a caller feeding
// chunks sends the rest again with the next one.
int32_t Cs_JpInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from);
// ISO-2022-JP to Shift_JIS (to 1) or EUC-JP (to 2) consuming the whole text,
// its last run included: the first step of a chain that leaves the group.
int32_t Cs_Iso2022JpConvertAll(uint8_t* dst, CsText* text, int32_t to);

// Bridges to and from UCS-2 big-endian.
int32_t Cs_SjisToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToSjis(const CharInfo* in, CharInfo* out);
int32_t Cs_EucJpToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToEucJp(const CharInfo* in, CharInfo* out);
int32_t Cs_SjisToUnicode(const uint8_t* bytes, int32_t n);      // code point or -1
int32_t Cs_UnicodeToSjis(uint32_t code_point, uint8_t out[2]);  // 1, 2 bytes or -1
int32_t Cs_FullWidthToSjis(uint32_t code_point);                // FF00-FFEF; 0 none

// The same through the Shift_JIS tables already fetched, inline for the
// conversion loops.
inline int32_t Cs_SjisEncodeWith(const CsCjkTables& t, uint32_t v) {
  if (v > 0xFFFF) return -1;
  uint16_t code = t.encode[v];
  return code ? code : -1;
}

inline int32_t Cs_FullWidthToSjisWith(const CsCjkTables& t, uint32_t v) {
  if (v >= 0xFF61 && v <= 0xFF9F) return int32_t(v - 0xFEC0);
  if (v < 0xFF01 || v > 0xFFE5 || (v > 0xFF5E && v < 0xFFE0)) return 0;
  int32_t code = Cs_SjisEncodeWith(t, v);
  return code > 0 ? code : 0;
}

inline int32_t Cs_UnicodeToSjisWith(const CsCjkTables& t, uint32_t v, uint8_t out[2]) {
  int32_t code;
  if (v < 0x80) {
    code = int32_t(v);
  } else if (v >= 0xE000 && v <= 0xF8FF) {
    return -1;
  } else if (v >= 0xFF00 && v <= 0xFFEF) {
    code = Cs_FullWidthToSjisWith(t, v);
    if (code == 0) return -1;
  } else {
    code = Cs_SjisEncodeWith(t, v);
    if (code < 0) return -1;
  }
  if (code < 0x100) {
    out[0] = uint8_t(code);
    return 1;
  }
  out[0] = uint8_t(code >> 8);
  out[1] = uint8_t(code);
  return 2;
}

// The Shift_JIS bytes that the bridge from UCS-2 writes for code point v:
// their number (1 or 2), or 0 or below for none. The code goes out only as
// far as it reads back as one Shift_JIS character (the length function's
// rules, by byte class).
inline int32_t Cs_SjisBridgeBytes(const CsCjkTables& t, uint32_t v, uint8_t out[2]) {
  if (v > 0xFFFF) return 0;
  int32_t k = Cs_UnicodeToSjisWith(t, v, out);
  if (k < 0) return 0;
  uint32_t first = kCsByteClass[out[0]];
  if (k == 2 && (first & CS_BYTE_SJIS_FIRST)) return kCsByteClass[out[1]] & CS_BYTE_SJIS_SECOND ? 2 : 0;
  return out[0] < 0x80 || (first & CS_BYTE_KANA) ? 1 : 0;
}

// ISO-2022-JP to UTF-8 over the whole text (dst null counts), with the
// result of re-expressing it as Shift_JIS first, its last run included.
// *out_consumed is where the text stopped (an incomplete last character is
// not consumed).
int32_t Cs_Iso2022JpToUtf8(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t* out_consumed);

// Half-width forms of Shift_JIS (charset 1) or EUC-JP (2) text; dst null counts.
int32_t Cs_JpToHalfWidth(uint8_t* dst, CsText* text, int32_t charset);
int32_t Cs_SjisToHalfWidth(const CharInfo* in, CharInfo* out);

// Line breaking: 2 must not end a line, 1 must not start one, 0 neither.
// `first` is 0 for a one-byte character.
int32_t Cs_KinsokuClass(uint8_t first, uint8_t byte);
