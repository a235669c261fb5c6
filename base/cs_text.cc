/*
 * Handles text in any charset one character at a time, along two routes. Counting, cutting,
 * scanning and case mapping of a span go through a CharReader, which is decoded and then stepped.
 * Work on a single character, and the comparison of two texts, uses DecodeFirst, which begins from
 * a fresh decoder state on each call. Case mapping and comparison meet in Cs_CompareChars, which
 * changes copies of its characters before comparing them. Positive lengths mark valid characters,
 * negative ones invalid sequences, and 0 means that nothing could be decoded.
 */
#include "base/cs_text.h"

#include <cstring>

#include "base/bytes.h"
#include "base/cs_japanese.h"

namespace {

// Negative and too large ids share the entry at kCsCharsetCount, so kCsCodecs must have one
// element more than there are charsets.
inline int32_t CodecIndex(int32_t id) {
  return uint32_t(id) < uint32_t(kCsCharsetCount) ? id : kCsCharsetCount;
}

// The first character with its signed length, from the initial state.
int32_t DecodeFirst(const uint8_t* bytes, int32_t n, int32_t id, CharInfo* out) {
  // The state lives only for this call, so a designation read by an earlier call has no effect on
  // this one.
  int32_t state[10];
  Cs_InitDecoderState(state);
  CsDecodeFn decode = kCsCodecs[CodecIndex(id)].decode;
  if (!decode) {
    std::memset(out, 0, sizeof *out);
    out->charset = id;
    return 0;
  }
  return decode(bytes, n < 0 ? 0 : n, out, state);
}

uint8_t MapAscii(uint8_t b, int to_upper) {
  return to_upper ? kStrUpperCase[b] : kStrLowerCase[b];
}

// Full-width letters of JIS X 0208 in Shift_JIS form.
void SjisChangeCase(CharInfo* c, int to_upper) {
  if (c->length != 2) return;
  uint8_t s1 = c->bytes[0], s2 = c->bytes[1];
  struct Range {
    uint8_t first, lower_lo, lower_hi, shift;
  };
  // Each row gives the second bytes of the lower-case letters and their distance from the
  // capitals: 82 81 less 21 hex is 82 60. Cyrillic needs two rows because 7F is not a valid second
  // byte: 84 7E goes to 84 4E, and the next letter, 84 80, goes to 84 4F.
  static constexpr Range kRanges[] = {
      {0x82, 0x81, 0x9A, 0x21},  // Latin
      {0x83, 0xBF, 0xD6, 0x20},  // Greek
      {0x84, 0x70, 0x7E, 0x30},  // Cyrillic
      {0x84, 0x80, 0x91, 0x31},
  };
  for (const Range& r : kRanges) {
    if (s1 != r.first) continue;
    if (to_upper && s2 >= r.lower_lo && s2 <= r.lower_hi) {
      c->bytes[1] = uint8_t(s2 - r.shift);
      return;
    }
    // The capitals occupy the same range moved down by shift, so one table serves both directions.
    if (!to_upper && s2 >= r.lower_lo - r.shift && s2 <= r.lower_hi - r.shift) {
      c->bytes[1] = uint8_t(s2 + r.shift);
      return;
    }
  }
}

}  // namespace

int32_t Cs_SpanValidPrefix(const TextSpan* span, int32_t* out_chars) {
  CharReader reader;
  Cs_OpenCharReader(span, &reader);
  Cs_ReaderAdvance(&reader, span->length, nullptr, 0, 1);
  if (out_chars) *out_chars = reader.index;
  return reader.position;
}

int32_t Cs_WholeCharPrefix(const uint8_t* bytes, int32_t max_bytes, int32_t* out_chars,
                           int32_t id) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, max_bytes, id);
  return Cs_SpanValidPrefix(&span, out_chars);
}

int32_t Cs_SpanCharCount(TextSpan* span) {
  // A negative count means "not counted yet". Code that changes the span's bytes or length
  // afterwards must make it negative again, or the old count is returned.
  if (span->count < 0) {
    CharReader reader;
    Cs_OpenCharReader(span, &reader);
    Cs_ReaderAdvance(&reader, span->length, nullptr, 0, 0);
    span->count = reader.index;
  }
  return span->count;
}

int32_t Cs_CountChars(const uint8_t* bytes, int32_t n, int32_t id) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, id);
  return Cs_SpanCharCount(&span);
}

int32_t Cs_AdvanceSpan(const TextSpan* span, int32_t n, int32_t* out_chars, int32_t* out_bytes,
                       int count_chars) {
  CharReader reader;
  Cs_OpenCharReader(span, &reader);
  Cs_ReaderAdvance(&reader, n, nullptr, count_chars, 0);
  if (out_chars) *out_chars = reader.index;
  if (out_bytes) *out_bytes = reader.position;
  // The answer is in the unit the caller did not ask in: bytes when n counts characters,
  // characters when n counts bytes.
  return count_chars ? reader.position : reader.index;
}

int32_t Cs_TakeUnits(CsTake* take, int32_t n, int32_t id, int count_chars) {
  TextSpan span;
  Cs_InitTextSpan(&span, take->bytes, take->length, id);
  int32_t chars, bytes;
  Cs_AdvanceSpan(&span, n, &chars, &bytes, count_chars);
  // The slice points into the caller's text and is not a copy, so it lives only as long as that
  // text. Moving bytes and length past it lets repeated calls walk the text piece by piece.
  take->slice = take->bytes;
  take->slice_length = bytes;
  take->bytes += bytes;
  take->length -= bytes;
  return count_chars ? bytes : chars;
}

int32_t Cs_TakeChars(CsTake* take, int32_t n, int32_t id) {
  return Cs_TakeUnits(take, n, id, 1);
}

int32_t Cs_TakeBytes(CsTake* take, int32_t n, int32_t id) {
  return Cs_TakeUnits(take, n, id, 0);
}

int32_t Cs_ScanChars(const TextSpan* span, CsCharCallback callback, void* arg,
                     int stop_on_invalid) {
  CharReader reader;
  Cs_OpenCharReader(span, &reader);
  while (reader.position < span->length && reader.current != 0) {
    Cs_ReaderDecode(&reader);
    CharInfo c = reader.info;
    // Tested before the step, while position is still at the start of the invalid sequence. The
    // callback runs after the step, so ending there answers the position behind the character.
    if (c.length < 0 && stop_on_invalid) return reader.position;
    if (Cs_ReaderStep(&reader, 0) != 0) break;
    if (c.length > 0 && callback(&c, arg)) return reader.position;
  }
  return reader.position;
}

int Cs_SpanIsPrintableAscii(const TextSpan* span) {
  CharReader reader;
  Cs_OpenCharReader(span, &reader);
  // An empty span passes. Control characters fail because their class is not CS_CLASS_ASCII.
  while (reader.position < span->length) {
    Cs_ReaderDecode(&reader);
    if (reader.info.length < 1 || reader.info.klass != CS_CLASS_ASCII) return 0;
    if (Cs_ReaderStep(&reader, 0) != 0) return 0;
  }
  return 1;
}

int Cs_CharToCharset(CharInfo* c, int32_t to) {
  if (c->charset == to) return 1;
  uint8_t out[16];
  CsText text = {c->bytes, c->length > 8 ? 8 : c->length};
  // Measured with a null destination first, so that a result longer than out is never written.
  int32_t measured = text.length > 0 ? Cs_Convert(nullptr, &text, to, c->charset) : 0;
  int32_t r = 0;
  if (measured > 0 && measured <= int32_t(sizeof out)) {
    // Set up again because the measuring call received text by pointer and may have changed it.
    text = {c->bytes, c->length > 8 ? 8 : c->length};
    r = Cs_Convert(out, &text, to, c->charset);
  }
  if (r < 1) {
    // When conversion gives nothing, an ASCII character can still be read directly as a byte of
    // the target charset. Any other character fails, and c keeps its old value.
    if (c->charset != CS_US_ASCII && c->klass != CS_CLASS_ASCII) return 0;
    uint8_t first = c->bytes[0];
    CharInfo d;
    if (DecodeFirst(&first, 1, to, &d) < 1) return 0;
    *c = d;
    return 1;
  }
  CharInfo d;
  if (DecodeFirst(out, r, to, &d) < 1) return 0;
  *c = d;
  return 1;
}

void Cs_CharChangeCase(CharInfo* c, int to_upper) {
  if (c->klass == CS_CLASS_ASCII) {
    c->bytes[0] = MapAscii(c->bytes[0], to_upper);
    return;
  }
  if (c->klass == CS_CLASS_CONTROL || c->length < 1) return;
  int32_t group = Cs_Group(c->charset);
  if (group == CS_GROUP_JAPANESE) {
    if (c->charset == CS_EUC_JP) {
      CharInfo sjis, back;
      // Only two-byte Shift_JIS results go on. Half-width katakana take two bytes in EUC-JP but
      // one in Shift_JIS, so they leave here unchanged.
      if (Cs_EucToSjis(c, &sjis) != 2) return;
      SjisChangeCase(&sjis, to_upper);
      if (Cs_SjisToEuc(&sjis, &back) == 2) *c = back;
    } else if (c->charset == CS_SHIFT_JIS) {
      SjisChangeCase(c, to_upper);
    }
    return;
  }
  if (group == CS_GROUP_UNICODE) {
    CharInfo u = *c;
    // UTF-8 serves to find out whether the character is ASCII; other letters stay as they are. In
    // big-endian UCS-2, 00 61 becomes 61, is mapped to 41 and returns as 00 41.
    if (!Cs_CharToCharset(&u, CS_UTF8) || u.klass != CS_CLASS_ASCII) return;
    u.bytes[0] = MapAscii(u.bytes[0], to_upper);
    if (Cs_CharToCharset(&u, c->charset)) *c = u;
  }
}

int32_t Cs_PutCharCaseMapped(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id,
                             int to_upper) {
  CharInfo c;
  if (DecodeFirst(bytes, n, id, &c) < 1) return 0;
  Cs_CharChangeCase(&c, to_upper);
  int32_t k = c.length > 8 ? 8 : c.length;
  std::memcpy(dst, c.bytes, size_t(k));
  return k;
}

int32_t Cs_PutCharUpper(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id) {
  return Cs_PutCharCaseMapped(bytes, n, dst, id, 1);
}

int32_t Cs_PutCharLower(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id) {
  return Cs_PutCharCaseMapped(bytes, n, dst, id, 0);
}

int32_t Cs_SpanChangeCase(const TextSpan* span, int32_t* out_consumed, uint8_t* dst, int to_upper) {
  // Without a destination the text is not read, and its full length is answered as an upper bound.
  // The writing pass may give less, because it leaves out invalid sequences.
  if (!dst) {
    if (out_consumed) *out_consumed = span->length;
    return span->length;
  }
  CharReader reader;
  Cs_OpenCharReader(span, &reader);
  int32_t written = 0;
  while (reader.position < span->length) {
    Cs_ReaderDecode(&reader);
    CharInfo c = reader.info;
    if (Cs_ReaderStep(&reader, 0) != 0) break;
    if (c.length < 1) continue;
    int32_t original = c.length;
    Cs_CharChangeCase(&c, to_upper);
    // Case pairs have equal lengths; anything else is written as it stood.
    const uint8_t* from =
        c.length == original && original <= 8 ? c.bytes : span->bytes + reader.position - original;
    // The reader has already stepped past the character, which is why the fallback source lies
    // `original` bytes before its position. It also serves characters longer than the 8 bytes a
    // CharInfo holds.
    std::memcpy(dst + written, from, size_t(original));
    written += original;
  }
  if (out_consumed) *out_consumed = reader.position;
  return written;
}

int32_t Cs_ChangeCase(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id, int to_upper) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, id);
  return Cs_SpanChangeCase(&span, nullptr, dst, to_upper);
}

int32_t Cs_CompareChars(const CharInfo* a, const CharInfo* b, int flags) {
  CharInfo x = *a, y = *b;
  if (flags & CS_COMPARE_NO_CASE) {
    Cs_CharChangeCase(&x, 1);
    Cs_CharChangeCase(&y, 1);
  }
  if (flags & CS_COMPARE_UCS2) {
    Cs_CharToCharset(&x, CS_UCS2_BE);
    Cs_CharToCharset(&y, CS_UCS2_BE);
  }
  // A character without a valid length cannot be ordered, so the pair counts as equal.
  if (x.length < 1 || y.length < 1) return 0;
  if (Cs_Group(x.charset) == CS_GROUP_JAPANESE) {
    auto value = [](const CharInfo& c) {
      // Two bytes form one number, so one-byte characters sort before two-byte ones: B1 is 177 and
      // 82 81 is 33409, though bytewise B1 would come after 82.
      return c.length == 2 ? c.bytes[0] * 256 + c.bytes[1] : int32_t(c.bytes[0]);
    };
    return value(x) - value(y);
  }
  int32_t common = x.length < y.length ? x.length : y.length;
  if (common > 8) common = 8;
  for (int32_t i = 0; i < common; ++i)
    if (x.bytes[i] != y.bytes[i]) return x.bytes[i] - y.bytes[i];
  return x.length - y.length;
}

int32_t Cs_CompareText(const uint8_t* a, int32_t a_length, int32_t a_id, const uint8_t* b,
                       int32_t b_length, int32_t b_id, int32_t* out_matched, int flags) {
  if (a_length < 0) a_length = 0;
  if (b_length < 0) b_length = 0;
  int32_t pa = 0, pb = 0, valid_a = 0, valid_b = 0;
  if (a_length > 0 && b_length > 0) {
    const CharsetInfo* ia = Cs_Info(a_id);
    const CharsetInfo* ib = Cs_Info(b_id);
    if ((ia->unit_width == 1 && ib->unit_width == 1) || (ia->flags & CS_FLAG_STATEFUL) ||
        (ib->flags & CS_FLAG_STATEFUL)) {
      if (out_matched) *out_matched = a_length < b_length ? a_length : b_length;
      // The mask keeps the no-case and prefix flags and removes CS_COMPARE_UCS2, since this path
      // compares bytes and not characters.
      return Str_CompareSpans(reinterpret_cast<const char*>(a), a_length,
                              reinterpret_cast<const char*>(b), b_length, flags & 3);
    }
    while (pa < a_length && pb < b_length) {
      CharInfo ca, cb;
      int32_t la = DecodeFirst(a + pa, a_length - pa, a_id, &ca);
      int32_t lb = DecodeFirst(b + pb, b_length - pb, b_id, &cb);
      if (la > 0) ++valid_a;
      if (lb > 0) ++valid_b;
      // The counts differ only when one side is valid here and the other is not; the valid side
      // then sorts higher. Past this line la > 0 implies lb > 0, so testing la alone is enough. A
      // return from inside this loop leaves *out_matched unwritten.
      if (valid_a != valid_b) return valid_a - valid_b;
      if (la > 0) {
        pa += la;
        pb += lb;
        int32_t r = Cs_CompareChars(&ca, &cb, flags);
        if (r != 0) return r;
        continue;
      }
      // One side cannot be decoded further, so the remaining bytes are compared as they stand.
      if (la == 0 || lb == 0) {
        while (pa < a_length && pb < b_length) {
          if (a[pa] != b[pb]) return a[pa] - b[pb];
          ++pa;
          ++pb;
        }
        break;
      }
      // Both sequences are invalid: their raw bytes decide, then their lengths, and equal ones are
      // skipped together.
      int32_t na = -la, nb = -lb;
      int32_t common = na < nb ? na : nb;
      for (int32_t i = 0; i < common; ++i)
        if (a[pa + i] != b[pb + i]) return a[pa + i] - b[pb + i];
      if (na != nb) return na - nb;
      pa += na;
      pb += nb;
    }
  }
  if (out_matched) *out_matched = valid_a;
  // At least one text is used up by now, so r is negative when b has bytes left and positive when
  // a has. With CS_COMPARE_PREFIX a surplus of 2 in a becomes 0, while a surplus of 2 in b remains
  // -2.
  int32_t r = (a_length - pa) - (b_length - pb);
  if (!(flags & CS_COMPARE_PREFIX)) return r;
  return r < 0 ? r : 0;
}
