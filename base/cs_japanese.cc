/*
 * Reads Shift_JIS, EUC-JP and ISO-2022-JP one character at a time into CharInfo, and turns such
 * characters into each other, into UCS-2 or into half-width forms. A decoder returns the
 * character's length, 0 when the data ends inside it, or minus the number of bytes to skip. The
 * 7-bit JIS pair links the two-byte forms, and the Unicode steps go through Shift_JIS. The
 * whole-text converters loop over a decoder and a transform, just count when the destination is
 * null, and report how much input they used.
 */
#include "base/cs_japanese.h"

#include <cstring>

#include "base/cs_chinese_korean.h"
#include "base/cs_cjk_tables.h"
#include "base/cs_unicode.h"

namespace {

// Fills `out` with the first |length| bytes of the text (at most 8).
inline int32_t Fill(CharInfo* out, int32_t charset, int32_t klass, const uint8_t* bytes, int32_t n,
                    int32_t length) {
  return Cs_SetCharInfo(out, charset, klass, bytes, n, length);
}

// A character of the given bytes, made by a transform.
int32_t Make(CharInfo* out, int32_t charset, int32_t klass, uint8_t b0, int b1, int b2 = -1) {
  // The second and third bytes are ints so that -1 can mean absent while 0 remains a real byte
  // value.
  uint8_t bytes[3] = {b0, uint8_t(b1 < 0 ? 0 : b1), uint8_t(b2 < 0 ? 0 : b2)};
  int32_t length = b1 < 0 ? 1 : b2 < 0 ? 2 : 3;
  return Fill(out, charset, klass, bytes, length, length);
}

// The result for a character with no form in the target charset: class 0 and length 0. Callers
// test for a length of 0 or less and drop the character.
int32_t None(CharInfo* out, int32_t charset) {
  return Fill(out, charset, 0, nullptr, 0, 0);
}

inline int32_t SjisLength(const uint8_t* p, int32_t n, int32_t* klass) {
  return Cs_SjisLength(p, n, klass);
}

inline int32_t EucLength(const uint8_t* p, int32_t n, int32_t* klass) {
  return Cs_EucJpLength(p, n, klass);
}

// Copies a control or ASCII character for the JIS forms; the shift and
// escape bytes have no place there.
int32_t CopyAscii(const CharInfo* in, CharInfo* out, int32_t charset) {
  uint8_t b = in->bytes[0];
  if (b == 0x0E || b == 0x0F || b == 0x1B) return None(out, charset);
  return Make(out, charset, in->klass, b, -1);
}

inline bool IsAsciiClass(int32_t klass) {
  return klass == CS_CLASS_CONTROL || klass == CS_CLASS_ASCII;
}

// 7-bit JIS pair to Shift_JIS bytes.
void JisPairToSjis(uint8_t j1, uint8_t j2, uint8_t* s1, uint8_t* s2) {
  *s1 = uint8_t((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0));
  // Two JIS rows share one lead byte: an odd row takes the trail bytes up to 9E, an even row those
  // from 9F. So 24 22 gives the lead (24 + 1) / 2 + 70 = 82 and the trail 22 + 7E = A0. The step
  // at 60 jumps over trail byte 7F, and the step at 5F jumps over the leads A0 to DF, where
  // half-width katakana lie.
  if (j1 & 1)
    *s2 = uint8_t(j2 + (j2 < 0x60 ? 0x1F : 0x20));
  else
    *s2 = uint8_t(j2 + 0x7E);
}

// The inverse of JisPairToSjis: a trail byte below 9F means the odd row of the two. For 82 A0 this
// gives (82 - 70) * 2 = 24 and A0 - 7E = 22; for 81 40 it gives 21 21.
void SjisPairToJis(uint8_t s1, uint8_t s2, uint8_t* j1, uint8_t* j2) {
  *j1 = uint8_t((s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) * 2 - (s2 < 0x9F ? 1 : 0));
  *j2 = uint8_t(s2 < 0x80 ? s2 - 0x1F : s2 < 0x9F ? s2 - 0x20 : s2 - 0x7E);
}

inline int32_t PutUcs2(CharInfo* out, uint32_t v) {
  return Cs_MakeUcs2Char(out, v);
}

int32_t Ucs2Value(const CharInfo* in) {
  // The high byte comes first, so 30 42 is 0x3042.
  return in->bytes[0] << 8 | in->bytes[1];
}

}  // namespace

// Decoders ------------------------------------------------------------------------

int32_t Cs_DecodeSjis(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  // The state argument is ignored, since a Shift_JIS character does not depend on earlier ones;
  // the converters below pass null.
  int32_t klass;
  int32_t length = SjisLength(bytes, n, &klass);
  return Fill(out, CS_SHIFT_JIS, klass, bytes, n, length);
}

int32_t Cs_SjisCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return SjisLength(bytes, n, out_class);
}

int32_t Cs_DecodeEucJp(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  int32_t klass;
  int32_t length = EucLength(bytes, n, &klass);
  return Fill(out, CS_EUC_JP, klass, bytes, n, length);
}

int32_t Cs_EucJpCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return EucLength(bytes, n, out_class);
}

int32_t Cs_Iso2022DesignationCode(int two_byte, int set96, uint8_t final_byte) {
  // The final byte is not looked at for a 96-character set. Among one-byte sets, an unknown final
  // byte also falls back to ASCII.
  if (set96) return CS_JIS_ASCII;
  if (two_byte)
    return final_byte == 0x40 ? CS_JIS_X0208_78 : final_byte == 0x42 ? CS_JIS_X0208_83 : 0;
  return final_byte == 0x49 ? CS_JIS_KATAKANA : final_byte == 0x4A ? CS_JIS_ROMAN : CS_JIS_ASCII;
}

// Splits off one control, byte or escape sequence and leaves a token code, not a character class,
// in klass; Cs_DecodeIso2022Jp replaces it for the tokens it accepts. For a designation, aux holds
// the set it names. Length 0 asks for more bytes, and a negative length marks a sequence to skip.
int32_t Cs_Iso2022ReadToken(const uint8_t* p, int32_t n, CharInfo* out) {
  auto token = [&](int32_t code, int32_t length, int32_t designation = 0) {
    Fill(out, CS_ISO_2022_JP, code, p, n, length);
    out->aux = designation;
    return length;
  };
  if (n < 1) return token(0, 0);
  uint8_t b = p[0];
  if (b != 0x1B) {
    if (b == 0x0F) return token(0, 1);
    if (b < 0x20) return token(1, 1);
    if (b < 0x80) return token(3, 1);
    if (b == 0x8E || b == 0x8F) return token(8, 1);
    if (b < 0xA0) return token(4, 1);
    return token(5, 1);
  }
  if (n < 2) return token(0, 0);
  uint8_t c = p[1];
  auto is_set = [](uint8_t i) { return (i >= 0x28 && i <= 0x2B) || (i >= 0x2D && i <= 0x2F); };
  // Codes 6 to 9 stand for the four sets that can be designated: 28 gives 6, 29 and 2D give 7, 2F
  // gives 9. Bit 4 of the same byte tells the 96-character sets (2D to 2F) from the others.
  auto g_code = [](uint8_t i) { return 6 + ((i - 0x28) & 3); };
  switch (c) {
    case 0x22:
      return token(4, 2);
    case 0x6E:
      return token(2, 2);
    case 0x6F:
      return token(3, 2);
    case 0x7D:
      return token(5, 2);
    case 0x7C:
      // Yields the code of a designation but carries CS_JIS_KEEP, so the decoder sees an escape
      // and leaves the current set alone.
      return token(6, 2, CS_JIS_KEEP);
    case 0x4E:
      return token(7, 2);
    case 0x4F:
      return token(9, 2);
    default:
      break;
  }
  if (c == 0x24) {
    if (n < 3) return token(0, 0);
    uint8_t f = p[2];
    // The short form without a set byte: 1B 24 42 is a three-byte token that designates
    // CS_JIS_X0208_83. The long form 1B 24 28 42 takes four bytes and gives the same code and set.
    if (f < 0x20 || f > 0x2F) return token(6, 3, Cs_Iso2022DesignationCode(1, 0, f));
    if (is_set(f)) {
      if (n < 4) return token(0, 0);
      return token(g_code(f), 4, Cs_Iso2022DesignationCode(1, f & 4, p[3]));
    }
    // Skips the escape byte and the 24; the byte after them is read afresh as the next token.
    return token(0, -2);
  }
  if (is_set(c)) {
    if (n < 3) return token(0, 0);
    return token(g_code(c), 3, Cs_Iso2022DesignationCode(0, c & 4, p[2]));
  }
  return token(0, -1);
}

// Interprets the token under the set in force, which is kept in state[0] and changed only by a
// code 6 escape. The caller must therefore pass the same state for the whole text, in order, and
// prepare it with Cs_InitDecoderState.
int32_t Cs_DecodeIso2022Jp(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state) {
  int32_t length = Cs_Iso2022ReadToken(bytes, n, out);
  // An incomplete or malformed escape returns here, before state is touched.
  if (length <= 0) return length;
  int32_t code = out->klass;
  out->aux = code == 6 ? out->aux : 0;
  switch (code) {
    case 1:
      return Fill(out, CS_ISO_2022_JP, CS_CLASS_CONTROL, bytes, n, 1);
    case 3: {
      // A byte from 20 to 7F means nothing by itself: 31 is a katakana, half of a pair or the
      // digit 1, depending on the last designation.
      int32_t designation = state[0];
      if (designation == CS_JIS_KATAKANA)
        return Fill(out, CS_ISO_2022_JP, CS_CLASS_HALF_KANA, bytes, n, 1);
      if (designation == CS_JIS_X0208_78 || designation == CS_JIS_X0208_83) {
        // With half a pair at the end of the data, ask for more. A second byte outside 20 to 7F
        // drops just the first, so that an escape in second place is still recognised.
        if (n < 2) return Fill(out, CS_ISO_2022_JP, 0, bytes, n, 0);
        if (bytes[1] < 0x20 || bytes[1] > 0x7F) return Fill(out, CS_ISO_2022_JP, 0, bytes, n, -1);
        return Fill(out, CS_ISO_2022_JP, CS_CLASS_JIS0208, bytes, n, 2);
      }
      return Fill(out, CS_ISO_2022_JP, CS_CLASS_ASCII, bytes, n, 1);
    }
    case 6: {
      // The designation is taken out of aux before `out` is filled again, and aux is set
      // afterwards to the set now in force, which for CS_JIS_KEEP is the earlier one.
      int32_t designation = out->aux;
      if (designation != CS_JIS_KEEP) state[0] = designation;
      Fill(out, CS_ISO_2022_JP, CS_CLASS_ISO2022_ESCAPE, bytes, n, length);
      out->aux = designation == CS_JIS_KEEP ? state[0] : designation;
      return length;
    }
    // Shifts, designations of the other three sets and bytes from 80 up are invalid here, and one
    // byte is skipped. In Cs_DetectJapanese a single such byte rules ISO-2022-JP out.
    default:
      return Fill(out, CS_ISO_2022_JP, 0, bytes, n, -1);
  }
}

// kFinal is indexed by designation, so its order must follow the CS_JIS_ values. A value outside 0
// to 4 is written as 0. The final byte 42 occurs twice: the byte before it, 28 or 24, tells ASCII
// from CS_JIS_X0208_83.
int32_t Cs_Iso2022WriteEscape(Iso2022Escape* e) {
  int32_t d = e->designation;
  static const uint8_t kFinal[5] = {0x42, 0x4A, 0x49, 0x40, 0x42};
  if (d < 0 || d > 4) d = 0;
  e->bytes[0] = 0x1B;
  e->bytes[1] = d >= CS_JIS_X0208_78 ? 0x24 : 0x28;
  e->bytes[2] = kFinal[d];
  e->bytes[3] = 0;
  e->length = 3;
  return 3;
}

// Transforms ----------------------------------------------------------------------

int32_t Cs_SjisToJis(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return CopyAscii(in, out, CS_ISO_2022_JP);
  // Half-width katakana differ only in the top bit: B1 becomes 31, to be read under the katakana
  // set.
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_ISO_2022_JP, CS_CLASS_HALF_KANA, in->bytes[0] & 0x7F, -1);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_ISO_2022_JP);
  uint8_t j1, j2;
  SjisPairToJis(in->bytes[0], in->bytes[1], &j1, &j2);
  return Make(out, CS_ISO_2022_JP, CS_CLASS_JIS0208, j1, j2);
}

int32_t Cs_EucToJis(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return CopyAscii(in, out, CS_ISO_2022_JP);
  // In EUC-JP the first byte of a half-width katakana is the prefix 8E, so the kana is the second:
  // 8E B1 becomes 31.
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_ISO_2022_JP, CS_CLASS_HALF_KANA, in->bytes[1] & 0x7F, -1);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_ISO_2022_JP);
  return Make(out, CS_ISO_2022_JP, CS_CLASS_JIS0208, in->bytes[0] & 0x7F, in->bytes[1] & 0x7F);
}

int32_t Cs_JisToSjis(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return Make(out, CS_SHIFT_JIS, in->klass, in->bytes[0], -1);
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_SHIFT_JIS, CS_CLASS_HALF_KANA, in->bytes[0] | 0x80, -1);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_SHIFT_JIS);
  uint8_t s1, s2;
  JisPairToSjis(in->bytes[0], in->bytes[1], &s1, &s2);
  return Make(out, CS_SHIFT_JIS, CS_CLASS_JIS0208, s1, s2);
}

int32_t Cs_JisToEuc(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return Make(out, CS_EUC_JP, in->klass, in->bytes[0], -1);
  // EUC-JP needs the prefix 8E before the kana, so one byte grows to two: 31 becomes 8E B1.
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_EUC_JP, CS_CLASS_HALF_KANA, 0x8E, in->bytes[0] | 0x80);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_EUC_JP);
  return Make(out, CS_EUC_JP, CS_CLASS_JIS0208, in->bytes[0] | 0x80, in->bytes[1] | 0x80);
}

int32_t Cs_SjisToEuc(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return Make(out, CS_EUC_JP, in->klass, in->bytes[0], -1);
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_EUC_JP, CS_CLASS_HALF_KANA, 0x8E, in->bytes[0]);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_EUC_JP);
  // There is no direct rule between the two pair forms, so the pair passes through JIS: 82 A0
  // becomes 24 22, and setting the top bits gives A4 A2.
  uint8_t j1, j2;
  SjisPairToJis(in->bytes[0], in->bytes[1], &j1, &j2);
  return Make(out, CS_EUC_JP, CS_CLASS_JIS0208, j1 | 0x80, j2 | 0x80);
}

int32_t Cs_EucToSjis(const CharInfo* in, CharInfo* out) {
  if (IsAsciiClass(in->klass)) return Make(out, CS_SHIFT_JIS, in->klass, in->bytes[0], -1);
  if (in->klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_SHIFT_JIS, CS_CLASS_HALF_KANA, in->bytes[1], -1);
  if (in->klass != CS_CLASS_JIS0208) return None(out, CS_SHIFT_JIS);
  uint8_t s1, s2;
  // The top bits must go first, because JisPairToSjis works on 7-bit values: A4 A2 becomes 24 22
  // and then 82 A0.
  JisPairToSjis(in->bytes[0] & 0x7F, in->bytes[1] & 0x7F, &s1, &s2);
  return Make(out, CS_SHIFT_JIS, CS_CLASS_JIS0208, s1, s2);
}

// In-group converter --------------------------------------------------------------

namespace {

// Every call starts from a fresh state, so a piece that stops inside a katakana or two-byte run
// could not be continued without its escape. Unless keep_last_run is set, such a run is handed
// back: text->length then points at the last escape, and the caller passes that part again with
// the following data.
int32_t FromIso2022(uint8_t* dst, CsText* text, int32_t to, bool keep_last_run) {
  const uint8_t* p = text->bytes;
  int32_t n = text->length > 0 ? text->length : 0;
  int32_t state[10];
  Cs_InitDecoderState(state);
  int32_t pos = 0, produced = 0, last_escape = 0, produced_before = 0;
  while (pos < n) {
    CharInfo c, o;
    int32_t length = Cs_DecodeIso2022Jp(p + pos, n - pos, &c, state);
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      continue;
    }
    if (c.klass == CS_CLASS_ISO2022_ESCAPE) {
      // Remembers where the run starts in both input and output, so that the run can be given back
      // at the end.
      last_escape = pos;
      produced_before = produced;
      pos += length;
      continue;
    }
    int32_t written = to == CS_EUC_JP ? Cs_JisToEuc(&c, &o) : Cs_JisToSjis(&c, &o);
    if (written > 0) {
      if (dst) std::memcpy(dst + produced, o.bytes, size_t(written));
      produced += written;
    }
    pos += length;
  }
  if (keep_last_run || state[0] == CS_JIS_ASCII || state[0] == CS_JIS_ROMAN) {
    text->length = pos;
    return produced;
  }
  text->length = last_escape;
  // The bytes of the returned run are already in dst, though not counted. The counting pass
  // includes them, so a buffer of that size has room. For 1B 24 42 24 22 the count is 2, while the
  // writing pass returns 0 and uses 0 bytes of input.
  return dst ? produced_before : produced;
}

void Put(uint8_t* dst, int32_t* at, const uint8_t* bytes, int32_t length) {
  // The position advances even when dst is null, so counting and writing passes go through the
  // same steps.
  if (dst) std::memcpy(dst + *at, bytes, size_t(length));
  *at += length;
}

void PutEscape(uint8_t* dst, int32_t* at, int32_t designation) {
  Iso2022Escape e = {0, designation, {0, 0, 0, 0}, 0};
  Cs_Iso2022WriteEscape(&e);
  Put(dst, at, e.bytes, e.length);
}

// Writes an escape only where the set changes and returns to ASCII at the end, so each output
// stands alone and the next call may again start from ASCII. Shift_JIS 41 82 A0 becomes 41, 1B 24
// 42, 24 22, 1B 28 42, nine bytes in all.
int32_t ToIso2022(uint8_t* dst, CsText* text, int32_t from) {
  const uint8_t* p = text->bytes;
  int32_t n = text->length > 0 ? text->length : 0;
  int32_t designation = CS_JIS_ASCII;
  int32_t pos = 0, produced = 0;
  while (pos < n) {
    CharInfo c, j;
    int32_t length = from == CS_EUC_JP ? Cs_DecodeEucJp(p + pos, n - pos, &c, nullptr)
                                       : Cs_DecodeSjis(p + pos, n - pos, &c, nullptr);
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      continue;
    }
    pos += length;
    int32_t k = from == CS_EUC_JP ? Cs_EucToJis(&c, &j) : Cs_SjisToJis(&c, &j);
    // A character without a JIS form is dropped before any escape is written for it.
    if (k <= 0) continue;
    if (j.klass == CS_CLASS_JIS0208) {
      if (designation != CS_JIS_X0208_78 && designation != CS_JIS_X0208_83)
        PutEscape(dst, &produced, designation = CS_JIS_X0208_83);
    } else if (j.klass == CS_CLASS_HALF_KANA) {
      if (designation != CS_JIS_KATAKANA) PutEscape(dst, &produced, designation = CS_JIS_KATAKANA);
    } else if (IsAsciiClass(j.klass)) {
      if (designation != CS_JIS_ASCII && designation != CS_JIS_ROMAN)
        PutEscape(dst, &produced, designation = CS_JIS_ASCII);
    } else {
      continue;
    }
    Put(dst, &produced, j.bytes, k);
  }
  if (designation != CS_JIS_ASCII && designation != CS_JIS_ROMAN)
    PutEscape(dst, &produced, CS_JIS_ASCII);
  // An incomplete character at the end is not counted as used, so the caller can offer it again
  // with more data.
  text->length = pos;
  return produced;
}

}  // namespace

int32_t Cs_Iso2022JpToUtf8(const uint8_t* p, int32_t n, uint8_t* dst, int32_t* out_consumed) {
  // The result is that of converting the text's Shift_JIS form. Characters
  // whose Shift_JIS form is one whole character (printable ASCII, half-width
  // katakana 21-5F, JIS X 0208 pairs of 21-7E) go straight to UTF-8 while
  // nothing is pending; any other goes through a small Shift_JIS buffer,
  // converted at once, where a byte that starts a character waits for the
  // next one.
  constexpr int32_t kHeld = 16;
  uint8_t sjis[kHeld];
  uint8_t scratch[4];  // where a count (dst null) writes
  int32_t held = 0, out = 0;
  // Converts what the buffer holds and moves the unused bytes to its front, where the next
  // character is appended.
  auto flush = [&] {
    int32_t used;
    out += Cs_TwoByteToUtf8(sjis, held, CS_SHIFT_JIS, dst ? dst + out : nullptr, &used);
    std::memmove(sjis, sjis + used, size_t(held - used));
    held -= used;
  };
  // A copy: the output bytes written below could alias a referenced table record.
  const CsCjkTables tables = Cs_CjkTables(CS_CJK_SJIS);
  int32_t state[10];
  Cs_InitDecoderState(state);
  int32_t pos = 0;
  int32_t set = CS_JIS_ASCII;  // state[0], kept in a local the output cannot alias
  while (pos < n) {
    uint8_t b = p[pos];
    if (held == 0 && b >= 0x20 && b < 0x7F) {
      if (set == CS_JIS_X0208_78 || set == CS_JIS_X0208_83) {
        int32_t at = pos;
        // Both bytes must lie in 21 to 7E. A pair that fails this, or a lone last byte, is left to
        // the decoder below, which reports it as incomplete, invalid or a character.
        while (n - at >= 2 && p[at] > 0x20 && p[at] < 0x7F && p[at + 1] > 0x20 && p[at + 1] < 0x7F) {
          uint8_t s1, s2;
          JisPairToSjis(p[at], p[at + 1], &s1, &s2);
          int32_t v = Cs_CjkDecodeWith(tables, s1, s2);
          // A pair that the table does not map writes nothing but is still consumed.
          if (v >= 0) out += Cs_PutUtf8(uint32_t(v), dst ? dst + out : scratch);
          at += 2;
        }
        if (at > pos) {
          pos = at;
          continue;
        }
      } else if (set == CS_JIS_KATAKANA) {
        if (b > 0x20 && b < 0x60) {
          // The sum goes through the Shift_JIS byte to the half-width block: 31 + 80 = B1, and B1
          // + FEC0 = FF71, the same value as in Cs_SjisToUnicode.
          out += Cs_PutUtf8(uint32_t(b) + 0x80 + 0xFEC0, dst ? dst + out : scratch);
          ++pos;
          continue;
        }
      } else {
        // ASCII and Roman bytes are copied alike, so 5C stays 5C under either set.
        if (dst) dst[out] = b;
        ++out;
        ++pos;
        continue;
      }
    }
    CharInfo c, o;
    int32_t length = Cs_DecodeIso2022Jp(p + pos, n - pos, &c, state);
    // Only the decoder changes the set, so the local copy must be refreshed after each call, or
    // the fast path would read the next bytes under the old one.
    set = state[0];
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      continue;
    }
    pos += length;
    if (c.klass == CS_CLASS_ISO2022_ESCAPE) continue;
    int32_t written = Cs_JisToSjis(&c, &o);
    if (written > 0) {
      std::memcpy(sjis + held, o.bytes, size_t(written));
      held += written;
      flush();
    }
  }
  flush();
  *out_consumed = pos;
  return out;
}

int32_t Cs_Iso2022JpConvertAll(uint8_t* dst, CsText* text, int32_t to) {
  // Also converts and consumes a run that is still open at the end, which Cs_JpInGroupConvert
  // would hand back; this suits text after which nothing follows.
  return FromIso2022(dst, text, to, true);
}

// On return, text->length is the number of input bytes used and no longer the length of the text,
// so a caller that needs the original length must keep it. This holds for the count pass with a
// null dst too, and it must be restored before the writing pass.
int32_t Cs_JpInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  if (from == to) return Cs_CopyText(dst, text, to);
  if (from == CS_ISO_2022_JP) return FromIso2022(dst, text, to, false);
  if (to == CS_ISO_2022_JP) return ToIso2022(dst, text, from);
  TextSpan span;
  Cs_InitTextSpan(&span, text->bytes, text->length, from);
  CharReader reader;
  Cs_OpenCharReader(&span, &reader);
  int32_t produced = 0;
  while (reader.position < span.length) {
    Cs_ReaderDecode(&reader);
    // Taken before the step moves the reader on; a negative value marks an invalid sequence, which
    // is passed over without output.
    int32_t length = reader.info.length;
    if (Cs_ReaderStep(&reader, 0) != 0) break;
    if (length < 0) continue;
    CharInfo o;
    int32_t k =
        to != CS_SHIFT_JIS ? Cs_SjisToEuc(&reader.info, &o) : Cs_EucToSjis(&reader.info, &o);
    if (k > 0) Put(dst, &produced, o.bytes, k);
  }
  text->length = reader.position;
  return produced;
}

// Unicode -------------------------------------------------------------------------

int32_t Cs_SjisToUnicode(const uint8_t* bytes, int32_t n) {
  if (n == 1) {
    uint8_t b = bytes[0];
    if (b < 0x80) return b;
    // Half-width katakana follow one another in both codes, so a fixed offset serves: B1 becomes
    // FF71. The remaining single bytes from 80 up have no value.
    if (b >= 0xA1 && b <= 0xDF) return b + 0xFEC0;
    return -1;
  }
  if (n != 2) return -1;
  return Cs_CjkDecode(CS_CJK_SJIS, bytes[0], bytes[1]);
}

int32_t Cs_FullWidthToSjis(uint32_t v) {
  return Cs_FullWidthToSjisWith(Cs_CjkTables(CS_CJK_SJIS), v);
}

int32_t Cs_UnicodeToSjis(uint32_t v, uint8_t out[2]) {
  return Cs_UnicodeToSjisWith(Cs_CjkTables(CS_CJK_SJIS), v, out);
}

int32_t Cs_SjisToUcs2(const CharInfo* in, CharInfo* out) {
  if (in->length < 1) return None(out, CS_UCS2_BE);
  int32_t v = Cs_SjisToUnicode(in->bytes, in->length > 2 ? 2 : in->length);
  if (v < 0) return None(out, CS_UCS2_BE);
  return PutUcs2(out, uint32_t(v));
}

int32_t Cs_Ucs2ToSjis(const CharInfo* in, CharInfo* out) {
  if (in->klass == 15 || in->length < 2) return None(out, CS_SHIFT_JIS);
  uint8_t bytes[2];
  int32_t k = Cs_UnicodeToSjis(uint32_t(Ucs2Value(in)), bytes);
  if (k < 0) return None(out, CS_SHIFT_JIS);
  // Decoding the new bytes fills in class and length just as for a character read from text.
  return Cs_DecodeSjis(bytes, k, out, nullptr);
}

int32_t Cs_EucJpToUcs2(const CharInfo* in, CharInfo* out) {
  CharInfo sjis;
  // The conversion table is keyed by Shift_JIS bytes, so an EUC-JP character is first rewritten in
  // that form.
  if (Cs_EucToSjis(in, &sjis) <= 0) return None(out, CS_EUC_JP);
  return Cs_SjisToUcs2(&sjis, out);
}

int32_t Cs_Ucs2ToEucJp(const CharInfo* in, CharInfo* out) {
  CharInfo sjis;
  if (Cs_Ucs2ToSjis(in, &sjis) <= 0) return None(out, CS_EUC_JP);
  if (Cs_SjisToEuc(&sjis, out) <= 0) return None(out, CS_EUC_JP);
  return out->length;
}

// Half-width forms ----------------------------------------------------------------

namespace {

// 81 40-97: the JIS X 0201 byte of each symbol that has one.
struct SymbolNarrowing {
  uint8_t second, narrow;
};
// The list has gaps: a symbol that is not in it keeps its full-width form. 81 43, for example,
// becomes the single byte 2C.
constexpr SymbolNarrowing kSymbols[] = {
    {0x40, 0x20}, {0x41, 0xA4}, {0x42, 0xA1}, {0x43, 0x2C}, {0x44, 0x2E}, {0x45, 0xA5},
    {0x46, 0x3A}, {0x47, 0x3B}, {0x48, 0x3F}, {0x49, 0x21}, {0x4A, 0xDE}, {0x4B, 0xDF},
    {0x4F, 0x5E}, {0x51, 0x5F}, {0x5B, 0xB0}, {0x5E, 0x2F}, {0x60, 0x7E}, {0x62, 0x7C},
    {0x65, 0x60}, {0x66, 0x27}, {0x68, 0x22}, {0x69, 0x28}, {0x6A, 0x29}, {0x6D, 0x5B},
    {0x6E, 0x5D}, {0x6F, 0x7B}, {0x70, 0x7D}, {0x75, 0xA2}, {0x76, 0xA3}, {0x7B, 0x2B},
    {0x7C, 0x2D}, {0x81, 0x3D}, {0x83, 0x3C}, {0x84, 0x3E}, {0x8F, 0x5C}, {0x90, 0x24},
    {0x93, 0x25}, {0x94, 0x23}, {0x95, 0x26}, {0x96, 0x2A}, {0x97, 0x40},
};

int32_t Narrow(CharInfo* out, uint8_t b, int mark) {
  int32_t klass = b < 0x80 ? int32_t(CS_CLASS_ASCII) : int32_t(CS_CLASS_HALF_KANA);
  // A nonzero mark becomes a second byte, so one full-width character can turn into two half-width
  // bytes under a single CharInfo.
  return Make(out, CS_SHIFT_JIS, klass, b, mark ? mark : -1);
}

}  // namespace

int32_t Cs_SjisToHalfWidth(const CharInfo* in, CharInfo* out) {
  int32_t klass = in->klass;
  if (IsAsciiClass(klass) || klass == CS_CLASS_HALF_KANA)
    return Make(out, CS_SHIFT_JIS, klass, in->bytes[0], -1);
  if (klass != CS_CLASS_JIS0208) return None(out, CS_SHIFT_JIS);
  *out = *in;
  // `out` already holds a copy of the input, so a character that matches none of the cases below
  // is returned unchanged.
  uint8_t s1 = in->bytes[0], s2 = in->bytes[1];
  if (s1 == 0x81 && s2 >= 0x40 && s2 <= 0x97) {
    for (const SymbolNarrowing& s : kSymbols)
      if (s.second == s2) return Narrow(out, s.narrow, 0);
  } else if (s1 == 0x82) {
    // Digits and capitals share one offset: 4F - 1F = 30 and 60 - 1F = 41. Small letters need 20,
    // as in 81 - 20 = 61.
    if ((s2 >= 0x4F && s2 <= 0x58) || (s2 >= 0x60 && s2 <= 0x79)) return Narrow(out, s2 - 0x1F, 0);
    if (s2 >= 0x81 && s2 <= 0x9A) return Narrow(out, s2 - 0x20, 0);
  } else if (s1 == 0x83) {
    // The high byte is the half-width kana and the low byte the mark after it, or 0 for none: a
    // value of B6DE would give the bytes B6 DE. A result of 0 leaves the character wide.
    uint16_t kana = Cs_SjisHalfKana(s2);
    if (kana) return Narrow(out, uint8_t(kana >> 8), kana & 0xFF);
  }
  return out->length;
}

int32_t Cs_JpToHalfWidth(uint8_t* dst, CsText* text, int32_t charset) {
  int32_t n = text->length > 0 ? text->length : 0;
  if (charset != CS_SHIFT_JIS && charset != CS_EUC_JP) {
    // For any other charset nothing is used and nothing is written.
    text->length = 0;
    return 0;
  }
  const uint8_t* p = text->bytes;
  int32_t pos = 0, produced = 0;
  while (pos < n) {
    CharInfo c, s, h, e;
    int32_t length = charset == CS_EUC_JP ? Cs_DecodeEucJp(p + pos, n - pos, &c, nullptr)
                                          : Cs_DecodeSjis(p + pos, n - pos, &c, nullptr);
    if (length == 0) break;
    if (length < 0) {
      pos -= length;
      continue;
    }
    pos += length;
    const CharInfo* sjis = &c;
    if (charset == CS_EUC_JP) {
      // The narrowing rules know only Shift_JIS bytes, so EUC-JP takes a detour through that form
      // and back.
      if (Cs_EucToSjis(&c, &s) <= 0) continue;
      sjis = &s;
    }
    int32_t k = Cs_SjisToHalfWidth(sjis, &h);
    if (k <= 0) continue;
    if (charset == CS_EUC_JP) {
      // Only the first byte of a two-byte half-width result has an EUC-JP
      // form of its own; the voicing mark is lost.
      CharInfo first = h;
      if (h.klass == CS_CLASS_HALF_KANA || IsAsciiClass(h.klass)) first.length = 1;
      k = Cs_SjisToEuc(&first, &e);
      if (k <= 0) continue;
      Put(dst, &produced, e.bytes, k);
    } else {
      Put(dst, &produced, h.bytes, k);
    }
  }
  text->length = pos;
  return produced;
}

int32_t Cs_KinsokuClass(uint8_t first, uint8_t byte) {
  // Classifies single-byte characters only: a nonzero first byte gives 0. Opening brackets give 2,
  // while closing brackets and the listed punctuation give 1.
  if (first != 0) return 0;
  switch (byte) {
    case '(':
    case '[':
    case '{':
      return 2;
    case ')':
    case ',':
    case ']':
    case '}':
    case '?':
    case '!':
    case ':':
    case ';':
    case '.':
      return 1;
    default:
      return 0;
  }
}
