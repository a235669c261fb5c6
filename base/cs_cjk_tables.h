// The two-byte mapping tables of the Shift_JIS, Korean, Chinese and Big5
// codecs (base/cs_tables_cjk.inc, made by tools/gen_cjk_tables.py).
//
// Does not: decide whether a code is a valid character of a charset (the
// decoders do), or map anything outside the Basic Multilingual Plane. The
// committed tables are compact text; each family is expanded once, on its
// first use, into a decoding grid and a full encoding table in static storage
// (one family at a time: a family never used costs no memory).
#pragma once

#include <cstdint>

enum CsCjkFamily : int32_t {
  CS_CJK_SJIS = 0,     // JIS X 0208 plus row 13 of code page 932
  CS_CJK_KOREAN = 1,   // code page 949
  CS_CJK_CHINESE = 2,  // code page 936 plus the GB 18030 private-use cells
  CS_CJK_BIG5 = 3,     // code page 950 plus the ETEN extension
  CS_CJK_FAMILY_COUNT = 4,
};

// Which cells a family's grid covers.
struct CsCjkGridShape {
  uint8_t first_lo, first_hi;    // first-byte range, inclusive
  uint8_t second_lo, second_hi;  // second-byte range, inclusive
};

// One family's expanded tables, for loops that convert whole runs and look
// cells up without a call per character.
struct CsCjkTables {
  const uint16_t* decode;  // (first - first_lo) * columns + (second - second_lo) -> code point, 0 none
  const uint16_t* encode;  // code point -> code (as Cs_CjkEncode answers it), 0 none
  CsCjkGridShape shape;    // the cells `decode` covers
  int32_t columns;         // second-byte values per row
};
const CsCjkTables& Cs_CjkTables(CsCjkFamily family);

// The decoding of Cs_CjkDecode, through tables already fetched.
inline int32_t Cs_CjkDecodeWith(const CsCjkTables& t, uint8_t first, uint8_t second) {
  if (first < t.shape.first_lo || first > t.shape.first_hi || second < t.shape.second_lo ||
      second > t.shape.second_hi)
    return -1;
  uint16_t v = t.decode[(first - t.shape.first_lo) * t.columns + (second - t.shape.second_lo)];
  return v ? v : -1;
}

// The code point of the two-byte code first:second, or -1 when the grid has
// none for it.
int32_t Cs_CjkDecode(CsCjkFamily family, uint8_t first, uint8_t second);

// The code of code point v: a two-byte code (first byte in the high byte), a
// one-byte code (below 0x100), or -1 when the family has none. Where two codes
// decode to one character the lower code is written; the family's one-way
// extras serve characters that have no code of their own.
int32_t Cs_CjkEncode(CsCjkFamily family, uint32_t v);

// Shift_JIS 83 40-96 (full-width katakana) to its half-width form: the byte
// in the high byte and a voicing mark (DE, DF) or 0 in the low byte; 0 = none.
uint16_t Cs_SjisHalfKana(uint8_t second);
