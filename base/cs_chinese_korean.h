// The Korean (EUC-KR 6, KS_C_5601-1987 7), Chinese (GB2312 8, GBK 9,
// GB18030 10) and Big5 (11) charsets: decoders and length functions, bridges
// to and from UCS-2 big-endian, and the in-group converters of groups 2-4.
//
// Does not: map GB18030 four-byte forms to Unicode (they are valid characters
// without an equivalent, dropped by conversions), write GB18030 four-byte
// forms (GB18030 is written as GBK), or treat an incomplete EUC-KR or
// KS_C_5601-1987 character at the end of the text as anything but invalid.
#pragma once

#include <cstdint>

#include "base/charset.h"

// Classes (besides CS_CLASS_CONTROL / CS_CLASS_ASCII).
enum : int32_t {
  CS_CLASS_KSX1001 = 24,    // a KS X 1001 character (both bytes A1-FE, defined cell)
  CS_CLASS_UHC = 25,        // an extended Hangul code of KS_C_5601-1987
  CS_CLASS_GB2312 = 26,     // both bytes A1-FE
  CS_CLASS_GBK = 27,        // a GBK code outside the GB2312 range
  CS_CLASS_GB18030_4 = 28,  // a GB18030 four-byte form
  CS_CLASS_BIG5 = 29,       // a Big5 character
  CS_CLASS_BIG5_EXT = 30,   // C6A1-C6FE, C740-C7FE, F9D6-F9FE
};

int32_t Cs_DecodeEucKr(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_EucKrCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeKsc5601(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_Ksc5601CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeGb2312(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_Gb2312CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeGbk(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_GbkCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeGb18030(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_Gb18030CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);
int32_t Cs_DecodeBig5(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
int32_t Cs_Big5CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class);

// Bridges: to UCS-2 reads the table of the character's family; from UCS-2 is
// bound to its target, whose decoder drops codes it does not have.
int32_t Cs_KoreanToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_ChineseToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Big5ToUcs2(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToEucKr(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToKsc5601(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToGb2312(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToGbk(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToGb18030(const CharInfo* in, CharInfo* out);
int32_t Cs_Ucs2ToBig5(const CharInfo* in, CharInfo* out);

// In-group converters: Korean converts character by character; Chinese and
// Big5 copy the bytes unchanged.
int32_t Cs_KoreanInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from);
int32_t Cs_ChineseInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from);

// The direct path of the character-wise conversion from a two-byte charset
// (Shift_JIS, EUC-JP, EUC-KR, KS_C_5601-1987, GB2312, GBK, Big5) to UTF-8:
// the same result as the bridges, without two bridge calls per character.
// dst null counts. Answers -1 (and converts nothing) for any other pair.
int32_t Cs_TwoByteToUtf8(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst,
                         int32_t* out_consumed);
