#include "base/cs_unicode_case.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "base/cs_text.h"
#include "base/cs_unicode.h"

namespace {

// first, first + stride, ... last map to themselves + delta.
struct CaseRun {
  uint16_t first;
  uint16_t last;
  uint8_t stride;  // 1 or 2
  int32_t delta;
};
// A mapping to two or three code points (0 ends a shorter list).
struct CaseSpecial {
  uint16_t cp;
  uint16_t to[3];
};
struct LetterRange {
  uint16_t first;
  uint16_t last;
};

#include "base/cs_unicode_case_table.inc"

// The last entry whose first code point is at most cp, or null.
template <typename T, size_t N, typename Key>
const T* FindAtOrBelow(const T (&table)[N], uint32_t cp, Key key) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (key(table[mid]) <= cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? nullptr : &table[lo - 1];
}

template <size_t R, size_t S>
int32_t MapWith(const CaseRun (&runs)[R], const CaseSpecial (&special)[S], uint32_t cp,
                uint32_t out[3]) {
  const CaseSpecial* s = FindAtOrBelow(special, cp, [](const CaseSpecial& e) { return e.cp; });
  if (s && s->cp == cp) {
    int32_t k = 0;
    while (k < 3 && s->to[k]) out[k] = s->to[k], ++k;
    return k;
  }
  const CaseRun* r = FindAtOrBelow(runs, cp, [](const CaseRun& e) { return e.first; });
  out[0] = r && cp <= r->last && (cp - r->first) % r->stride == 0 ? uint32_t(int32_t(cp) + r->delta)
                                                                  : cp;
  return 1;
}

constexpr uint32_t kCapitalSigma = 0x03A3;
constexpr uint32_t kFinalSigma = 0x03C2;
constexpr uint32_t kNone = 0xFFFFFFFF;

// The code point of a decoded character, kNone when it has none in UCS-2.
uint32_t CodePointOf(const CharInfo& c) {
  if (c.length < 1) return kNone;
  if (c.klass == CS_CLASS_ASCII) return c.bytes[0];
  uint32_t v;
  if (Cs_Group(c.charset) == CS_GROUP_UNICODE) {
    return Cs_UnicodeDecodeValue(c.charset, c.bytes, c.length, &v) > 0 ? v : kNone;
  }
  CharInfo u = c;
  if (!Cs_CharToCharset(&u, CS_UCS2_BE) || u.length != 2) return kNone;
  return uint32_t(u.bytes[0]) << 8 | u.bytes[1];
}

// Code point v in charset id into out (8 bytes): its length, 0 when the
// charset has no such character.
int32_t Encode(uint32_t v, int32_t id, uint8_t* out) {
  if (id == CS_UTF8) return Cs_PutUtf8(v, out);
  CharInfo u;
  if (v >= 0x10000 || Cs_MakeUcs2Char(&u, v) < 1 || !Cs_CharToCharset(&u, id)) return 0;
  // A converter may stand in a substitute for a character it lacks: only a
  // form that reads back as v will do.
  if (u.length < 1 || u.length > 8 || CodePointOf(u) != v) return 0;
  std::memcpy(out, u.bytes, size_t(u.length));
  return u.length;
}

// The code point of the character at the reader's position, kNone at the end.
uint32_t NextCodePoint(const CharReader& reader) {
  if (reader.position >= reader.span->length) return kNone;
  CharReader next = reader;
  Cs_ReaderDecode(&next);
  return CodePointOf(next.info);
}

}  // namespace

int32_t Cs_UnicodeCaseMap(uint32_t cp, int to_upper, uint32_t out[3]) {
  if (cp >= 0x10000) {
    out[0] = cp;
    return 1;
  }
  return to_upper ? MapWith(kCaseRunsUpper, kCaseSpecialUpper, cp, out)
                  : MapWith(kCaseRunsLower, kCaseSpecialLower, cp, out);
}

int Cs_UnicodeIsLetter(uint32_t cp) {
  if (cp >= 0x10000) return 0;
  const LetterRange* r =
      FindAtOrBelow(kLetterRanges, cp, [](const LetterRange& e) { return e.first; });
  return r && cp <= r->last;
}

int32_t Cs_ChangeCaseUnicode(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id,
                             int to_upper) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, id);
  CharReader reader;
  Cs_OpenCharReader(&span, &reader);
  const bool japanese = Cs_Group(id) == CS_GROUP_JAPANESE;
  int32_t written = 0;
  uint32_t previous = kNone;  // the code point of the character before, in the source
  while (reader.position < span.length) {
    Cs_ReaderDecode(&reader);
    CharInfo c = reader.info;
    if (Cs_ReaderStep(&reader, 0) != 0) break;
    if (c.length < 1) continue;
    const uint8_t* source = span.bytes + reader.position - c.length;
    uint8_t mapped[3 * 8];
    int32_t k = 0;
    if (c.klass == CS_CLASS_ASCII) {
      mapped[0] = to_upper ? kStrUpperCase[c.bytes[0]] : kStrLowerCase[c.bytes[0]];
      k = 1;
      previous = c.bytes[0];
    } else if (japanese) {
      CharInfo m = c;
      Cs_CharChangeCase(&m, to_upper);
      if (m.length == c.length && m.length <= 8) std::memcpy(mapped, m.bytes, size_t(m.length));
      k = m.length == c.length && m.length <= 8 ? m.length : 0;
      previous = kNone;
    } else {
      uint32_t cp = CodePointOf(c), to[3] = {cp};
      int32_t count = cp == kNone ? 0 : Cs_UnicodeCaseMap(cp, to_upper, to);
      // A capital sigma that ends a word (a letter before it, none after it)
      // takes the final form.
      if (!to_upper && cp == kCapitalSigma && previous != kNone && Cs_UnicodeIsLetter(previous) &&
          !Cs_UnicodeIsLetter(NextCodePoint(reader))) {
        to[0] = kFinalSigma;
      }
      if (count == 1 && to[0] == cp) count = 0;
      for (int32_t i = 0; i < count; ++i) {
        int32_t m = Encode(to[i], id, mapped + k);
        if (m == 0) {
          k = 0;  // the charset cannot hold the mapped form: the character stays
          break;
        }
        k += m;
      }
      previous = cp;
    }
    if (k == 0) {  // unchanged
      if (dst) std::memcpy(dst + written, source, size_t(c.length));
      written += c.length;
    } else {
      if (dst) std::memcpy(dst + written, mapped, size_t(k));
      written += k;
    }
  }
  return written;
}
