/*
 * Measures, classifies and converts characters of the Korean, Chinese and Big5 charsets. Five
 * file-local length functions hold the byte rules, and the public decoders, the in-group
 * converters and the direct UTF-8 loop are built on them. They share one convention: a positive
 * result is the character's length, 0 means the text is empty or ends inside a character, and a
 * negative result is minus the number of bytes to skip as invalid. Unicode mapping is left to the
 * family tables, so a well-formed code can still have no code point and be dropped.
 */
#include "base/cs_chinese_korean.h"

#include <cstring>

#include "base/cs_cjk_tables.h"
#include "base/cs_japanese.h"
#include "base/cs_unicode.h"

namespace {

inline int32_t Fill(CharInfo* out, int32_t charset, int32_t klass, const uint8_t* bytes, int32_t n,
                    int32_t length) {
  return Cs_SetCharInfo(out, charset, klass, bytes, n, length);
}

inline int32_t AsciiClass(uint8_t b) {
  return b < 0x20 || b == 0x7F ? CS_CLASS_CONTROL : CS_CLASS_ASCII;
}

inline bool In(uint8_t b, uint8_t lo, uint8_t hi) {
  return b >= lo && b <= hi;
}

// Whether KS X 1001 defines the cell row:cell (both A1-FE).
bool KsCellDefined(uint8_t row, uint8_t cell) {
  // Rows C9 and FE are left out so that they reach the switch, which answers false for them: B0 A1
  // is defined, C9 A1 is not.
  if (row >= 0xB0 && row != 0xC9 && row != 0xFE) return true;  // Hangul and Hanja rows
  switch (row) {
    case 0xA2:
      return cell <= 0xE7;
    // Three gaps inside the row and an early end: A5 AA is defined, A5 AB is not.
    case 0xA5:
      return !In(cell, 0xAB, 0xAF) && !In(cell, 0xBA, 0xC0) && !In(cell, 0xD9, 0xE0) &&
             cell <= 0xF8;
    case 0xA6:
      return cell <= 0xE4;
    case 0xA7:
      return cell <= 0xEF;
    case 0xA8:
      return cell != 0xA5 && cell != 0xA7 && cell != 0xB0;
    case 0xAA:
      return cell <= 0xF3;
    case 0xAB:
      return cell <= 0xF6;
    case 0xAC:
      return cell <= 0xC1;
    case 0xAD:
    case 0xAE:
    case 0xAF:
    case 0xC9:
    case 0xFE:
      return false;
    default:
      return true;
  }
}

// The class is cleared first, so an incomplete or invalid result carries class 0. A bad pair
// answers -1, not -2: the first byte alone is given up and the second is tried again as the start
// of a character. For B0 41, B0 is skipped and 41 is then read as ASCII.
int32_t EucKrLength(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  if (p[0] < 0x80) {
    *klass = CS_CLASS_ASCII;
    return 1;
  }
  if (!In(p[0], 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;  // the text ends inside a character: more may come
  if (!In(p[1], 0xA1, 0xFE) || !KsCellDefined(p[0], p[1])) return -1;
  *klass = CS_CLASS_KSX1001;
  return 2;
}

int32_t Ksc5601Length(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  if (p[0] < 0x80) {
    *klass = CS_CLASS_ASCII;
    return 1;
  }
  if (!In(p[0], 0x81, 0xFE)) return -1;
  if (n < 2) return 0;  // the text ends inside a character: more may come
  uint8_t a = p[0], b = p[1];
  // Must come before the wider test below, whose 81-FE range also covers A1-FE. A pair with both
  // bytes in A1-FE is settled by the KS X 1001 cells alone, so C9 A1 is invalid here instead of
  // being classed as CS_CLASS_UHC.
  if (In(a, 0xA1, 0xFE) && In(b, 0xA1, 0xFE)) return EucKrLength(p, n, klass);
  if (!In(a, 0x81, 0xFE)) return -1;
  if (In(b, 0x81, 0xFE) || In(b, 0x41, 0x5A) || In(b, 0x61, 0x7A)) {
    *klass = CS_CLASS_UHC;
    return 2;
  }
  return -1;
}

// Tests byte ranges alone. Whether a cell has a code point shows up later, at the table lookup.
int32_t Gb2312Length(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  if (p[0] < 0x80) {
    *klass = AsciiClass(p[0]);
    return 1;
  }
  if (!In(p[0], 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;
  if (!In(p[1], 0xA1, 0xFE)) return -1;
  *klass = CS_CLASS_GB2312;
  return 2;
}

int32_t GbkLength(const uint8_t* p, int32_t n, int32_t* klass, bool four_byte) {
  *klass = 0;
  if (n < 1) return 0;
  uint8_t a = p[0];
  if (a < 0x80) {
    *klass = AsciiClass(a);
    return 1;
  }
  if (a == 0x80 || a == 0xFF) return -1;
  if (n < 2) return 0;
  uint8_t b = p[1];
  // A second byte of 30-39 lies below the two-byte range, which starts at 40, so it is enough to
  // tell the two forms apart. Without four_byte such a pair falls through to the range test and
  // answers -1.
  if (four_byte && In(b, 0x30, 0x39)) {
    if (n < 3) return 0;
    // The negative result covers the bytes already matched, not the one that failed: 81 30 41
    // answers -2, and 41 is read afresh. A bad fourth byte answers -3 in the same way.
    if (!In(p[2], 0x81, 0xFE)) return -2;
    if (n < 4) return 0;
    if (!In(p[3], 0x30, 0x39)) return -3;
    *klass = CS_CLASS_GB18030_4;
    return 4;
  }
  // Both bytes must be A1 or above for the GB2312 class: B0 A1 is CS_CLASS_GB2312, B0 40 is
  // CS_CLASS_GBK.
  if (!In(b, 0x40, 0xFE) || b == 0x7F) return -1;
  *klass = a < 0xA1 || b < 0xA1 ? CS_CLASS_GBK : CS_CLASS_GB2312;
  return 2;
}

int32_t Big5Length(const uint8_t* p, int32_t n, int32_t* klass) {
  *klass = 0;
  if (n < 1) return 0;
  uint8_t a = p[0];
  if (a < 0x80) {
    *klass = AsciiClass(a);
    return 1;
  }
  if (!In(a, 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;
  uint8_t b = p[1];
  if (!In(b, 0x40, 0x7E) && !In(b, 0xA1, 0xFE)) return -1;
  uint16_t code = uint16_t(a << 8 | b);
  // Compares the whole code for first bytes C6 and C7, because the extension starts in the middle
  // of row C6: C67E is plain Big5, while C6A1 and C740 are extended. In row F9 it starts at D6.
  bool ext = In(a, 0xC6, 0xC7) ? code >= 0xC6A1 : (a == 0xF9 && b >= 0xD6);
  *klass = ext ? CS_CLASS_BIG5_EXT : CS_CLASS_BIG5;
  return 2;
}

inline int32_t PutUcs2(CharInfo* out, uint32_t v) {
  return Cs_MakeUcs2Char(out, v);
}

// Takes one ASCII byte or a two-byte code. Other lengths, such as a GB18030 four-byte form, and
// codes without a code point give an empty UCS-2 character.
int32_t ToUcs2(const CharInfo* in, CharInfo* out, CsCjkFamily family) {
  if (in->length == 1 && in->bytes[0] < 0x80) return PutUcs2(out, in->bytes[0]);
  if (in->length != 2) return Fill(out, CS_UCS2_BE, 0, nullptr, 0, 0);
  int32_t v = Cs_CjkDecode(family, in->bytes[0], in->bytes[1]);
  if (v < 0) return Fill(out, CS_UCS2_BE, 0, nullptr, 0, 0);
  return PutUcs2(out, uint32_t(v));
}

// From UCS-2: the family's code, decoded by the target's decoder so that a
// code the target lacks is dropped.
int32_t FromUcs2(const CharInfo* in, CharInfo* out, CsCjkFamily family, int32_t to,
                 CsDecodeFn decode) {
  if (in->klass == 15 || in->length < 2) return Fill(out, to, 0, nullptr, 0, 0);
  uint32_t v = uint32_t(in->bytes[0] << 8 | in->bytes[1]);
  uint8_t bytes[2];
  int32_t k;
  // ASCII skips the table and stays one byte in each target.
  if (v < 0x80) {
    bytes[0] = uint8_t(v);
    k = 1;
  } else {
    int32_t code = Cs_CjkEncode(family, v);
    if (code < 0) return Fill(out, to, 0, nullptr, 0, -1);
    // The encoder may answer a one-byte code, which must not be written with a zero high byte in
    // front. A code such as B0A1 is split into B0 and A1.
    if (code < 0x100) {
      bytes[0] = uint8_t(code);
      k = 1;
    } else {
      bytes[0] = uint8_t(code >> 8);
      bytes[1] = uint8_t(code);
      k = 2;
    }
  }
  // The table serves a whole family, so its code may not exist in this target. U+AC02 encodes to
  // 8141 in the Korean family: Cs_DecodeKsc5601 accepts it, Cs_DecodeEucKr does not. Unless the
  // decoder takes exactly the k bytes, its output is replaced by an empty character. The null
  // state is fine because these decoders ignore that argument.
  int32_t length = decode(bytes, k, out, nullptr);
  return length == k ? length : Fill(out, to, 0, nullptr, 0, -1);
}

}  // namespace

// Generates a decoder and a length function from one expression, so the two cannot disagree. The
// expression is pasted into both bodies and relies on the names bytes, n and klass. In the length
// function klass is a reference to *out_class, so the class goes straight to the caller and
// out_class must not be null.
#define LARK_CK_CODEC(Name, charset, length_call)                                      \
  int32_t Cs_Decode##Name(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {  \
    int32_t klass;                                                                     \
    int32_t length = length_call;                                                      \
    return Fill(out, charset, klass, bytes, n, length);                                \
  }                                                                                    \
  int32_t Cs_##Name##CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) { \
    int32_t& klass = *out_class;                                                       \
    return length_call;                                                                \
  }
// GBK and GB18030 share GbkLength; the last argument alone switches the four-byte forms on.
LARK_CK_CODEC(EucKr, CS_EUC_KR, EucKrLength(bytes, n, &klass))
LARK_CK_CODEC(Ksc5601, CS_KS_C_5601, Ksc5601Length(bytes, n, &klass))
LARK_CK_CODEC(Gb2312, CS_GB2312, Gb2312Length(bytes, n, &klass))
LARK_CK_CODEC(Gbk, CS_GBK, GbkLength(bytes, n, &klass, false))
LARK_CK_CODEC(Gb18030, CS_GB18030, GbkLength(bytes, n, &klass, true))
LARK_CK_CODEC(Big5, CS_BIG5, Big5Length(bytes, n, &klass))
#undef LARK_CK_CODEC

int32_t Cs_KoreanToUcs2(const CharInfo* in, CharInfo* out) {
  return ToUcs2(in, out, CS_CJK_KOREAN);
}
int32_t Cs_ChineseToUcs2(const CharInfo* in, CharInfo* out) {
  return ToUcs2(in, out, CS_CJK_CHINESE);
}
int32_t Cs_Big5ToUcs2(const CharInfo* in, CharInfo* out) {
  return ToUcs2(in, out, CS_CJK_BIG5);
}
int32_t Cs_Ucs2ToEucKr(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_KOREAN, CS_EUC_KR, Cs_DecodeEucKr);
}
int32_t Cs_Ucs2ToKsc5601(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_KOREAN, CS_KS_C_5601, Cs_DecodeKsc5601);
}
// GB2312 and GBK read the same table and differ in the decoder: U+4E02 encodes to 8140, which
// Cs_DecodeGbk keeps and Cs_DecodeGb2312 drops.
int32_t Cs_Ucs2ToGb2312(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_CHINESE, CS_GB2312, Cs_DecodeGb2312);
}
int32_t Cs_Ucs2ToGbk(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_CHINESE, CS_GBK, Cs_DecodeGbk);
}
int32_t Cs_Ucs2ToGb18030(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_CHINESE, CS_GB18030, Cs_DecodeGb18030);
}
int32_t Cs_Ucs2ToBig5(const CharInfo* in, CharInfo* out) {
  return FromUcs2(in, out, CS_CJK_BIG5, CS_BIG5, Cs_DecodeBig5);
}

// On return text->length is the number of bytes consumed, which excludes a character cut off at
// the end. With dst null the result is an upper bound of two bytes per character or skipped byte,
// not the exact size: 41 B0 A1 counts as 4 but writes 3.
int32_t Cs_KoreanInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  if (from == to) return Cs_CopyText(dst, text, to);
  int32_t n = text->length > 0 ? text->length : 0;
  const uint8_t* p = text->bytes;
  int32_t pos = 0, produced = 0, chars = 0;
  while (pos < n) {
    int32_t klass;
    int32_t length = from == CS_EUC_KR ? EucKrLength(p + pos, n - pos, &klass)
                                       : Ksc5601Length(p + pos, n - pos, &klass);
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      ++chars;
      continue;
    }
    ++chars;
    // Extended Hangul has no EUC-KR code, so it is consumed without output. The other direction
    // loses nothing, since KS_C_5601 accepts every EUC-KR character.
    if (to != CS_EUC_KR || klass != CS_CLASS_UHC) {
      if (dst) std::memcpy(dst + produced, p + pos, size_t(length));
      produced += length;
    }
    pos += length;
  }
  text->length = pos;
  return dst ? produced : chars * 2;
}

int32_t Cs_ChineseInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  int32_t n = text->length > 0 ? text->length : 0;
  // Outside GB18030 to a smaller charset the bytes are copied whole and unchecked, including
  // invalid bytes and a cut-off tail.
  if (from != CS_GB18030 || to == CS_GB18030) {
    if (dst && n > 0) std::memcpy(dst, text->bytes, size_t(n));
    text->length = n;
    return n;
  }
  // GBK and GB2312 have no four-byte forms: those characters are dropped
  // rather than read as two stray pairs.
  const uint8_t* p = text->bytes;
  int32_t pos = 0, produced = 0;
  while (pos < n) {
    int32_t klass;
    int32_t length = GbkLength(p + pos, n - pos, &klass, true);
    if (length == 0) break;
    // Invalid bytes have class 0 and are therefore copied, unlike in the Korean converter: 81 30
    // 41 passes through unchanged, while the valid form 81 30 81 30 is dropped.
    int32_t k = length < 0 ? -length : length;
    if (klass != CS_CLASS_GB18030_4) {
      if (dst) std::memcpy(dst + produced, p + pos, size_t(k));
      produced += k;
    }
    pos += k;
  }
  text->length = pos;
  return produced;
}

namespace {

// The length function of each two-byte charset, called directly.
template <int32_t From>
inline int32_t TwoByteLength(const uint8_t* p, int32_t n, int32_t* klass) {
  if constexpr (From == CS_SHIFT_JIS) return Cs_SjisLength(p, n, klass);
  if constexpr (From == CS_EUC_JP) return Cs_EucJpLength(p, n, klass);
  if constexpr (From == CS_EUC_KR) return EucKrLength(p, n, klass);
  if constexpr (From == CS_KS_C_5601) return Ksc5601Length(p, n, klass);
  if constexpr (From == CS_GB2312) return Gb2312Length(p, n, klass);
  if constexpr (From == CS_GBK) return GbkLength(p, n, klass, false);
  if constexpr (From == CS_BIG5) return Big5Length(p, n, klass);
  return -1;
}

// EUC-JP shares the Shift_JIS grid, so its codes must be turned into Shift_JIS before a lookup.
// GB2312 and GBK take the final branch.
constexpr CsCjkFamily TwoByteFamily(int32_t from) {
  return from == CS_SHIFT_JIS || from == CS_EUC_JP ? CS_CJK_SJIS
         : from == CS_EUC_KR || from == CS_KS_C_5601 ? CS_CJK_KOREAN
         : from == CS_BIG5                          ? CS_CJK_BIG5
                                                    : CS_CJK_CHINESE;
}

// One charset's loop: ASCII runs copied in blocks, each other character
// measured by the charset's own length function and looked up in the grid.
template <int32_t From>
int32_t TwoByteRunToUtf8(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t* out_consumed) {
  // A copy: the output bytes written below could alias a referenced table record.
  const CsCjkTables tables = Cs_CjkTables(TwoByteFamily(From));
  uint8_t scratch[4];  // where a count (dst null) writes
  int32_t pos = 0, out = 0;
  while (pos < n) {
    if (bytes[pos] < 0x80) {
      int32_t ascii = Cs_CopyAsciiRun(bytes + pos, n - pos, dst ? dst + out : nullptr);
      pos += ascii;
      out += ascii;
      continue;
    }
    int32_t klass;
    int32_t length = TwoByteLength<From>(bytes + pos, n - pos, &klass);
    // Stops in front of a cut-off character, so *out_consumed leaves its bytes to the caller.
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      continue;
    }
    const uint8_t* p = bytes + pos;
    // Advances before the mapping, so that each continue below still makes progress.
    pos += length;
    int32_t v = -1;
    if constexpr (From == CS_SHIFT_JIS) {
      // Half-width katakana are one byte at a fixed distance from Unicode: A1 becomes U+FF61 and
      // DF becomes U+FF9F.
      if (length == 1)
        v = p[0] >= 0xA1 && p[0] <= 0xDF ? p[0] + 0xFEC0 : -1;
      else
        v = Cs_CjkDecodeWith(tables, p[0], p[1]);
    } else if constexpr (From == CS_EUC_JP) {
      if (klass == CS_CLASS_HALF_KANA) {
        v = p[1] + 0xFEC0;  // 8E A1-DF
      } else if (klass == CS_CLASS_JIS0208) {
        // The grid is indexed by Shift_JIS bytes, so the pair is converted first.
        CharInfo euc, s;
        Cs_SetCharInfo(&euc, CS_EUC_JP, klass, p, 2, 2);
        Cs_EucToSjis(&euc, &s);
        v = Cs_CjkDecodeWith(tables, s.bytes[0], s.bytes[1]);
      } else {
        continue;  // JIS X 0212: no Unicode equivalent here
      }
    } else if (length == 2) {
      v = Cs_CjkDecodeWith(tables, p[0], p[1]);
    }
    // A character without a code point writes nothing but still counts as consumed.
    if (v < 0) continue;
    // Counting runs the same encoder into scratch, so both modes return the same size. Output can
    // outgrow the input: B0 A1 in EUC-KR is U+AC00, three bytes in UTF-8.
    out += Cs_PutUtf8(uint32_t(v), dst ? dst + out : scratch);
  }
  *out_consumed = pos;
  return out;
}

}  // namespace

// Picks the loop compiled for the charset. The writes to dst are not bounded here, so it needs
// room for the size a call with dst null returns.
int32_t Cs_TwoByteToUtf8(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst,
                         int32_t* out_consumed) {
  switch (from) {
    case CS_SHIFT_JIS:
      return TwoByteRunToUtf8<CS_SHIFT_JIS>(bytes, n, dst, out_consumed);
    case CS_EUC_JP:
      return TwoByteRunToUtf8<CS_EUC_JP>(bytes, n, dst, out_consumed);
    case CS_EUC_KR:
      return TwoByteRunToUtf8<CS_EUC_KR>(bytes, n, dst, out_consumed);
    case CS_KS_C_5601:
      return TwoByteRunToUtf8<CS_KS_C_5601>(bytes, n, dst, out_consumed);
    case CS_GB2312:
      return TwoByteRunToUtf8<CS_GB2312>(bytes, n, dst, out_consumed);
    case CS_GBK:
      return TwoByteRunToUtf8<CS_GBK>(bytes, n, dst, out_consumed);
    case CS_BIG5:
      return TwoByteRunToUtf8<CS_BIG5>(bytes, n, dst, out_consumed);
    default:
      *out_consumed = 0;
      return -1;
  }
}
