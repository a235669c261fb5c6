/*
 * Converts between bytes of the one-byte charsets and Unicode by table lookup. Entry turns a
 * charset id into its row, whose table number selects both the decode table read by DecodeIn and
 * the page index read by EncodeIn. The CharInfo functions handle one character, while the in-group
 * converter and the two direct paths loop over a whole text with the same lookups. A null
 * destination makes those loops count without writing, so one call can measure and a second can
 * fill. Nothing is kept between calls.
 */
#include "base/cs_onebyte.h"

#include <cstring>

#include "base/cs_unicode.h"

namespace {

#include "base/cs_tables_onebyte.inc"

// The unsigned comparison rejects negative ids together with those past the end, since -1 becomes
// 4294967295. An id in range with a negative table also gives null, so a non-null result is enough
// to index the tables with e->table.
inline const CsOneByteCharset* Entry(int32_t id) {
  return uint32_t(id) < uint32_t(kCsCharsetCount) && kCsOneByteCharsets[id].table >= 0
             ? &kCsOneByteCharsets[id]
             : nullptr;
}

// Code point of byte b in table t; -1 none.
inline int32_t DecodeIn(int32_t t, uint8_t b) {
  if (b < 0x80) return b;
  // The table covers only bytes 80-FF, so byte A4 is read at index 24 hex. A stored 0 marks a byte
  // without a character.
  uint16_t v = kCsOneByteDecode[t][b - 0x80];
  return v ? v : -1;
}

// Byte of code point v in the charset of `e`; -1 none.
inline int32_t EncodeIn(const CsOneByteCharset* e, uint32_t v) {
  // U+0000 is settled here by the charset's flag, because in the pages below a 0 means "no byte".
  if (v < 0x80) return v || (e->flags & CS_ONEBYTE_WRITES_NUL) ? int32_t(v) : -1;
  if (v > 0xFFFF) return -1;
  // A two-level lookup: the high byte of v picks a page, the low byte a place in it. U+20AC reads
  // index entry 20 hex of the charset's table, then place AC of that page.
  uint8_t b = kCsOneBytePages[kCsOneByteEncodeIndex[e->table][v >> 8]][v & 0xFF];
  return b ? b : -1;
}

int32_t ClassOf(const CsOneByteCharset* e, uint8_t b) {
  if (b < 0x20 || b == 0x7F) return CS_CLASS_CONTROL;
  if (b < 0x80) return CS_CLASS_ASCII;
  if (!e || (e->flags & CS_ONEBYTE_CLASS_ZERO)) return CS_CLASS_UPPER_HALF;
  return b < 0xA0 ? CS_CLASS_ONEBYTE_C1 : CS_CLASS_ONEBYTE_HIGH;
}

// Writes v in the form To and answers its size, the form being chosen at compile time and not per
// character. The fixed-width branches keep only the low 16 bits, so v must not exceed FFFF.
template <int32_t To>
inline int32_t PutValue(uint32_t v, uint8_t* out) {
  if constexpr (To == CS_UTF8) {
    return Cs_PutUtf8(v, out);
  } else if constexpr (To == CS_UTF16_BE || To == CS_UCS2_BE) {
    out[0] = uint8_t(v >> 8);
    out[1] = uint8_t(v);
    return 2;
  } else if constexpr (To == CS_UTF16_LE || To == CS_UCS2_LE) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    return 2;
  } else if constexpr (To == CS_UCS4_BE) {
    out[0] = 0;
    out[1] = 0;
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return 4;
  } else {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = 0;
    out[3] = 0;
    return 4;
  }
}

// Table values are characters of the Basic Multilingual Plane, never a
// surrogate or the byte-order mark, so every Unicode form holds them.
template <int32_t To>
int32_t ToUnicodeLoop(const uint8_t* p, int32_t n, int32_t t, uint8_t* dst) {
  const uint16_t* high = kCsOneByteDecode[t];
  // Takes the bytes when dst is null, so that measuring and writing run the same code; four bytes
  // hold the longest form.
  uint8_t scratch[4];
  int32_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    if constexpr (To == CS_UTF8) {
      // ASCII is its own UTF-8: a run of it is copied (or counted) whole.
      if (p[i] < 0x80) {
        const int32_t run = Cs_CopyAsciiRun(p + i, n - i, dst ? dst + out : nullptr);
        out += run;
        // i now stands on a byte from 80 up, or at the end. The lookup below handles that byte in
        // this same pass, and the loop's increment then steps over it.
        i += run;
        if (i == n) break;
      }
    }
    uint32_t b = p[i];
    uint32_t v = b < 0x80 ? b : high[b - 0x80];
    // The test on b matters: byte 00 also gives v 0, but it is a real character and must be
    // written.
    if (b >= 0x80 && v == 0) continue;
    out += PutValue<To>(v, dst ? dst + out : scratch);
  }
  return out;
}

}  // namespace

int32_t Cs_OneByteTable(int32_t id) {
  const CsOneByteCharset* e = Entry(id);
  return e ? e->table : -1;
}

int32_t Cs_OneByteDecodeValue(int32_t id, uint8_t b) {
  const CsOneByteCharset* e = Entry(id);
  return e ? DecodeIn(e->table, b) : -1;
}

int32_t Cs_OneByteEncodeValue(int32_t id, uint32_t v) {
  const CsOneByteCharset* e = Entry(id);
  return e ? EncodeIn(e, v) : -1;
}

int32_t Cs_DecodeOneByte(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t id) {
  out->charset = id;
  out->aux = 0;
  // Cleared first so that a reused out never keeps bytes of an earlier character.
  std::memset(out->bytes, 0, sizeof out->bytes);
  if (n < 1) {
    out->klass = 0;
    out->length = 0;
    return 0;
  }
  out->klass = ClassOf(Entry(id), bytes[0]);
  out->bytes[0] = bytes[0];
  out->length = 1;
  return 1;
}

int32_t Cs_OneByteLength(const uint8_t* bytes, int32_t n, int32_t* out_class, int32_t id) {
  // *out_class stays unwritten here, so a caller must check the answer before reading it.
  if (n < 1) return 0;
  *out_class = ClassOf(Entry(id), bytes[0]);
  return 1;
}

int32_t Cs_OneByteToUcs2(const CharInfo* in, CharInfo* out) {
  out->charset = CS_UCS2_BE;
  out->aux = 0;
  std::memset(out->bytes, 0, sizeof out->bytes);
  const CsOneByteCharset* e = Entry(in->charset);
  int32_t v = e && in->length == 1 ? DecodeIn(e->table, in->bytes[0]) : -1;
  if (v < 0) {
    out->klass = 0;
    out->length = 0;
    return 0;
  }
  out->klass = CS_CLASS_UNIT;
  out->bytes[0] = uint8_t(v >> 8);
  out->bytes[1] = uint8_t(v);
  out->length = 2;
  return 2;
}

int32_t Cs_Ucs2ToOneByte(const CharInfo* in, CharInfo* out, int32_t id) {
  const CsOneByteCharset* e = Entry(id);
  int32_t b = -1;
  if (e && in->length == 2 && in->klass != CS_CLASS_UNIT_BOM)
    b = EncodeIn(e, uint32_t(in->bytes[0]) << 8 | in->bytes[1]);
  if (b < 0) {
    // A length of 0 clears out without touching the null pointer. The -1 set afterwards tells "no
    // equivalent" apart from the decoder's 0 for empty input.
    Cs_DecodeOneByte(nullptr, 0, out, id);
    out->length = -1;
    return -1;
  }
  uint8_t byte = uint8_t(b);
  return Cs_DecodeOneByte(&byte, 1, out, id);
}

int32_t Cs_OneByteInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  int32_t group = Cs_Group(to);
  if (group == CS_GROUP_WESTERN) return Cs_CopyText(dst, text, to);
  int32_t n = text->length;
  const CsOneByteCharset* source = Entry(from);
  const CsOneByteCharset* target = Entry(to);
  if (from == to || group != Cs_Group(from) || !source || !target) {
    // A group of one charset: the bytes are already the target's.
    if (dst && n > 0) std::memcpy(dst, text->bytes, size_t(n));
    return n > 0 ? n : 0;
  }
  int32_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t b = text->bytes[i];
    int32_t mapped = b;
    if (b >= 0x80) {
      // The byte travels through Unicode: source byte to code point, code point to target byte. A
      // failure at either step drops it, so the output may be shorter than the input but never
      // longer.
      int32_t v = DecodeIn(source->table, b);
      mapped = v < 0 ? -1 : EncodeIn(target, uint32_t(v));
      if (mapped < 0x80) mapped = -1;  // a byte 80-FF never stands for ASCII
    }
    if (mapped < 0) continue;
    if (dst) dst[out] = uint8_t(mapped);
    ++out;
  }
  return out;
}

int32_t Cs_OneByteToUnicode(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                            int32_t* out_consumed) {
  // No byte can be an incomplete character, so the whole text counts as consumed even where bytes
  // are dropped.
  int32_t t = Cs_OneByteTable(from);
  *out_consumed = n > 0 ? n : 0;
  if (t < 0 || n < 1) return 0;
  switch (to) {
    case CS_UTF8:
      return ToUnicodeLoop<CS_UTF8>(bytes, n, t, dst);
    case CS_UTF16_BE:
      return ToUnicodeLoop<CS_UTF16_BE>(bytes, n, t, dst);
    case CS_UTF16_LE:
      return ToUnicodeLoop<CS_UTF16_LE>(bytes, n, t, dst);
    case CS_UCS2_BE:
      return ToUnicodeLoop<CS_UCS2_BE>(bytes, n, t, dst);
    case CS_UCS2_LE:
      return ToUnicodeLoop<CS_UCS2_LE>(bytes, n, t, dst);
    case CS_UCS4_BE:
      return ToUnicodeLoop<CS_UCS4_BE>(bytes, n, t, dst);
    case CS_UCS4_LE:
      return ToUnicodeLoop<CS_UCS4_LE>(bytes, n, t, dst);
    default:
      return 0;
  }
}

int32_t Cs_UnicodeToOneByte(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                            int32_t* out_consumed) {
  const CsOneByteCharset* target = Entry(to);
  int32_t pos = 0, out = 0;
  while (target && pos < n) {
    // Zero ends the run because only some targets write U+0000; EncodeIn decides that from the
    // flags.
    if (from == CS_UTF8) {
      // ASCII runs: every one-byte charset writes them as they are.
      while (pos < n && bytes[pos] < 0x80 && bytes[pos] != 0) {
        if (dst) dst[out] = bytes[pos];
        ++out;
        ++pos;
      }
      if (pos >= n) break;
    }
    uint32_t v;
    int32_t length = Cs_UnicodeDecodeValue(from, bytes + pos, n - pos, &v);
    // Stopping before pos moves keeps the unread tail out of *out_consumed. A negative length is a
    // sequence to skip, its size being the magnitude.
    if (length == 0) break;
    pos += length < 0 ? -length : length;
    if (length < 0) continue;
    int32_t b = EncodeIn(target, v);  // above U+FFFF: no byte, as through UCS-2
    if (b < 0) continue;
    if (dst) dst[out] = uint8_t(b);
    ++out;
  }
  *out_consumed = target ? pos : (n > 0 ? n : 0);
  return out;
}
