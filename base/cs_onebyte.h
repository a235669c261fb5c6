// The one-byte charsets (ids 0, 4, 5 and 12-30): bytes 00-7F are ASCII, bytes
// 80-FF take the characters of the charset's table (base/cs_tables_onebyte.inc,
// made by tools/gen_charset_tables.py).
//
// Does not: write a character the charset lacks as some other byte (it is
// dropped), give a byte without a character any code point (conversions drop
// it), or write U+0000 except in US-ASCII, ISO-8859-1, windows-1252 and
// ISO-8859-9. Every byte decodes as one character of length 1; whether it
// stands for a character is the bridge's answer.
#pragma once

#include <cstdint>

#include "base/charset.h"

// Classes of bytes 80-FF.
enum : int32_t {
  CS_CLASS_ONEBYTE_C1 = 4,    // 80-9F
  CS_CLASS_ONEBYTE_HIGH = 5,  // A0-FF
};

// Per-charset properties from the generated table.
enum : uint8_t {
  CS_ONEBYTE_CLASS_ZERO = 1,  // bytes from 80 decode with class 0
  CS_ONEBYTE_WRITES_NUL = 2,  // U+0000 is written as 00
  CS_ONEBYTE_NO_LENGTH = 4,   // no length function
};
struct CsOneByteCharset {
  int8_t table;   // index of the mapping table, -1: not a one-byte charset
  uint8_t flags;  // CS_ONEBYTE_*
};

// The mapping table index of charset `id`, -1 for other charsets.
int32_t Cs_OneByteTable(int32_t id);
// The code point of byte b in charset `id` (a one-byte charset): -1 none.
int32_t Cs_OneByteDecodeValue(int32_t id, uint8_t b);
// The byte of code point v in charset `id`: -1 none.
int32_t Cs_OneByteEncodeValue(int32_t id, uint32_t v);

// The generic decoder and length function, bound to each id below.
int32_t Cs_DecodeOneByte(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t id);
int32_t Cs_OneByteLength(const uint8_t* bytes, int32_t n, int32_t* out_class, int32_t id);
template <int32_t Id>
int32_t Cs_DecodeOneByteAs(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return Cs_DecodeOneByte(bytes, n, out, Id);
}
template <int32_t Id>
int32_t Cs_OneByteLengthAs(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return Cs_OneByteLength(bytes, n, out_class, Id);
}

// Bridges: to UCS-2 reads the table of the character's own charset; from
// UCS-2 is bound to its target.
int32_t Cs_OneByteToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToOneByte(const CharInfo* in, CharInfo* out, int32_t id);
template <int32_t Id>
int32_t Cs_Ucs2ToOneByteAs(const CharInfo* in, CharInfo* out) {
  return Cs_Ucs2ToOneByte(in, out, Id);
}

// The in-group converter of the one-byte groups (0, 5-14).
int32_t Cs_OneByteInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from);

// Direct paths of the character-wise conversion between a one-byte charset
// and a Unicode charset (31-37); the same results, without a bridge call per
// character. dst null counts.
int32_t Cs_OneByteToUnicode(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                            int32_t* out_consumed);
int32_t Cs_UnicodeToOneByte(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                            int32_t* out_consumed);
