/*
 * Reads, classifies and converts text in seven Unicode charsets, all resting on a few scan
 * functions that look at the first character of a byte range. A scan answers a signed length:
 * positive for a character, 0 when the bytes end before it is complete, negative for that many
 * bytes to skip. The decoders store this result with class and bytes in a CharInfo, the transforms
 * and bridges take such a CharInfo through a UCS-4 or UCS-2 form, and the bulk converter runs scan
 * and encoder in one loop per charset pair. That loop reports the bytes it consumed through
 * text->length, so a caller can carry an unfinished tail into the next chunk.
 */
#include "base/cs_unicode.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kBom = 0xFEFF;

// One unsigned comparison tests both ends of the range: a value below the start wraps to a huge
// number and fails. D7FF - D800 gives FFFFFFFF, which is not below 800. The three tests below work
// the same way.
inline bool IsSurrogate(uint32_t v) {
  return v - 0xD800u < 0x800u;
}
inline bool IsHighSurrogate(uint32_t v) {
  return v - 0xD800u < 0x400u;
}
inline bool IsLowSurrogate(uint32_t v) {
  return v - 0xDC00u < 0x400u;
}
inline bool IsUserRange(uint32_t v) {
  return v - 0xE000u < 0x900u;
}

inline uint32_t Unit(const uint8_t* p, bool big_endian) {
  return big_endian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}
inline uint32_t Value32(const uint8_t* p, bool big_endian) {
  return big_endian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void PutUnit(uint8_t* p, uint32_t v, bool big_endian) {
  p[big_endian ? 0 : 1] = uint8_t(v >> 8);
  p[big_endian ? 1 : 0] = uint8_t(v);
}
// Byte i of the value, counted from the low end, goes to slot 3 - i in big-endian order and slot i
// otherwise: 1F600 becomes 00 01 F6 00 or 00 F6 01 00.
inline void PutValue32(uint8_t* p, uint32_t v, bool big_endian) {
  for (int i = 0; i < 4; ++i) p[big_endian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

inline int32_t AsciiClass(uint8_t b) {
  return b < 0x20 || b == 0x7F ? CS_CLASS_CONTROL : CS_CLASS_ASCII;
}

// The first UTF-8 character: its signed length, class and (for a valid one)
// value. Continuation bytes are checked in order, so a form that breaks off
// skips only the bytes before the break; a complete form that is overlong,
// a surrogate, above U+10FFFF or the byte-order mark is skipped whole.
inline int32_t Utf8Scan(const uint8_t* p, int32_t n, int32_t* klass, uint32_t* value) {
  // Klass and value stay untouched on this path, as they do for a bad lead byte or a broken form,
  // so callers that use the class must set a default first.
  if (n < 1) return 0;
  uint32_t b = p[0];
  if (b < 0x80) {
    *klass = AsciiClass(uint8_t(b));
    *value = b;
    return 1;
  }
  int32_t need;
  // A continuation byte without a lead, or FE and FF, costs one byte, so scanning resumes at the
  // very next one.
  if (b < 0xC0 || b >= 0xFE) return -1;
  if (b < 0xE0) {
    need = 2;
  } else if (b < 0xF0) {
    need = 3;
  } else if (b < 0xF8) {
    need = 4;
  } else if (b < 0xFC) {
    need = 5;
  } else {
    need = 6;
  }
  for (int32_t i = 1; i < need; ++i) {
    // The bytes so far are good but the form is cut off, so the answer is "need more" and not
    // "invalid". The order of the two tests matters: E2 41 is already broken at i = 1 and gives
    // -1, while E2 82 alone gives 0.
    if (i >= n) return 0;
    // For E2 82 41 the break is at i = 2, so two bytes are skipped and 41 is read next as a
    // character of its own.
    if ((p[i] & 0xC0) != 0x80) return -i;
  }
  *klass = CS_CLASS_UTF8;
  uint32_t second = p[1];
  switch (need) {
    case 2:
      // C0 and C1 could only encode values below 80, which have a one-byte form.
      if (b < 0xC2) return -2;
      *value = (b & 0x1F) << 6 | (second & 0x3F);
      return 2;
    case 3:
      // After E0 a second byte below A0 gives a value under 800, which fits in two bytes.
      if (b == 0xE0 && second < 0xA0) return -3;
      if (b == 0xED && second >= 0xA0) return -3;  // a surrogate code point
      *value = (b & 0x0F) << 12 | (second & 0x3F) << 6 | (p[2] & 0x3F);
      if (*value == kBom) {
        *klass = CS_CLASS_UTF8_BOM;
        return -3;
      }
      return 3;
    case 4:
      // After F0 a second byte below 90 gives a value under 10000, which fits in three bytes.
      if (b == 0xF0 && second < 0x90) return -4;
      if (b > 0xF4 || (b == 0xF4 && second >= 0x90)) return -4;  // above U+10FFFF
      *value = (b & 0x07) << 18 | (second & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      return 4;
    default:
      return -need;  // five- and six-byte forms: overlong or above U+10FFFF
  }
}

// A unit of UCS-2 (Width 2) or UCS-4 (Width 4): every value but the
// byte-order mark is one character.
template <int32_t Width>
int32_t FixedScan(const uint8_t* p, int32_t n, bool be, int32_t* klass, uint32_t* value) {
  constexpr bool kUnit = Width == 2;
  // A partial unit at the end is left for more input.
  if (n < Width) return 0;
  uint32_t v = kUnit ? Unit(p, be) : Value32(p, be);
  *value = v;
  // The value and class are stored even though the negative length tells callers to skip the mark,
  // so a decoder can still report what was skipped.
  if (v == kBom) {
    *klass = kUnit ? CS_CLASS_UNIT_BOM : CS_CLASS_UCS4_BOM;
    return -Width;
  }
  if (IsUserRange(v)) {
    *klass = kUnit ? CS_CLASS_UNIT_USER : CS_CLASS_UCS4_USER;
  } else {
    *klass = kUnit ? CS_CLASS_UNIT : CS_CLASS_UCS4;
  }
  return Width;
}
constexpr auto Ucs2Scan = FixedScan<2>;
constexpr auto Ucs4Scan = FixedScan<4>;

// UTF-16: UCS-2 plus surrogate pairs.
int32_t Utf16Scan(const uint8_t* p, int32_t n, bool be, int32_t* klass, uint32_t* value) {
  // A high surrogate with fewer than four bytes left waits for its partner. If the next unit is no
  // low surrogate, only the high one is skipped and that next unit is read afresh. A low surrogate
  // with no high one before it falls through to the UCS-2 scan and counts as an ordinary unit; the
  // UTF-8 and UTF-16 encoders drop it later.
  if (n >= 2 && IsHighSurrogate(Unit(p, be))) {
    if (n < 4) return 0;
    uint32_t low = Unit(p + 2, be);
    if (!IsLowSurrogate(low)) return -2;
    *klass = CS_CLASS_UTF16_PAIR;
    *value = 0x10000 + ((Unit(p, be) - 0xD800) << 10) + (low - 0xDC00);
    return 4;
  }
  return Ucs2Scan(p, n, be, klass, value);
}

// Gives the UTF-8 scan the ScanFn signature so that LengthWith can take it; byte order means
// nothing here and is ignored.
int32_t Utf8ScanAnyOrder(const uint8_t* p, int32_t n, bool, int32_t* klass, uint32_t* value) {
  return Utf8Scan(p, n, klass, value);
}

using ScanFn = int32_t (*)(const uint8_t*, int32_t, bool, int32_t*, uint32_t*);

// A length function: the scan's length and class, without a CharInfo.
template <ScanFn Scan, bool BigEndian, int32_t Class>
int32_t LengthWith(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  uint32_t value;
  *out_class = Class;
  // The scan may return without storing a class, for instance on truncated input, and then the
  // default stored above is what the caller sees.
  return Scan(bytes, n, BigEndian, out_class, &value);
}

// The scan's own length is returned, and aux is stored after Cs_SetCharInfo so that the value
// given here is the one that remains.
int32_t Finish(CharInfo* out, int32_t charset, int32_t klass, int32_t aux, int32_t length,
               const uint8_t* bytes, int32_t n) {
  Cs_SetCharInfo(out, charset, klass, bytes, n, length);
  out->aux = aux;
  return length;
}

// A decoder: the scan's length and class, with the bytes, in a CharInfo.
template <ScanFn Scan, int32_t Class>
int32_t DecodeWith(const uint8_t* bytes, int32_t n, CharInfo* out, bool be, int32_t charset) {
  int32_t klass = Class;
  uint32_t value;
  int32_t length = Scan(bytes, n, be, &klass, &value);
  return Finish(out, charset, klass, 0, length, bytes, n);
}

int32_t DecodeUtf16(const uint8_t* bytes, int32_t n, CharInfo* out, bool be) {
  return DecodeWith<Utf16Scan, CS_CLASS_UNIT>(bytes, n, out, be, be ? CS_UTF16_BE : CS_UTF16_LE);
}
int32_t DecodeUcs2(const uint8_t* bytes, int32_t n, CharInfo* out, bool be) {
  return DecodeWith<Ucs2Scan, CS_CLASS_UNIT>(bytes, n, out, be, be ? CS_UCS2_BE : CS_UCS2_LE);
}
int32_t DecodeUcs4(const uint8_t* bytes, int32_t n, CharInfo* out, bool be) {
  return DecodeWith<Ucs4Scan, CS_CLASS_UCS4>(bytes, n, out, be, be ? CS_UCS4_BE : CS_UCS4_LE);
}

// The UTF-8 length a lead byte announces (0 for none).
int32_t Utf8Announced(uint8_t b) {
  if (b < 0xC0 || b >= 0xFE) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  return b < 0xFC ? 5 : 6;
}

// A UCS-4 CharInfo of `value` in the chosen byte order.
int32_t MakeUcs4(CharInfo* out, uint32_t value, int big_endian, bool bom) {
  out->charset = big_endian ? CS_UCS4_BE : CS_UCS4_LE;
  out->klass = bom ? CS_CLASS_UCS4_BOM : IsUserRange(value) ? CS_CLASS_UCS4_USER : CS_CLASS_UCS4;
  out->aux = 0;
  out->length = bom ? 0 : 4;
  std::memset(out->bytes, 0, sizeof out->bytes);
  PutValue32(out->bytes, value, big_endian != 0);
  return out->length;
}

// Resets the whole CharInfo, so a caller that wants a class, aux or bytes must set them after this
// call. The length given is also the return value, which lets failing paths return directly.
int32_t Empty(CharInfo* out, int32_t charset, int32_t length) {
  out->charset = charset;
  out->klass = 0;
  out->aux = 0;
  out->length = length;
  std::memset(out->bytes, 0, sizeof out->bytes);
  return length;
}

// Any charset other than CS_UCS4_LE is read as big-endian.
bool IsUcs4BigEndian(int32_t id) {
  return id != CS_UCS4_LE;
}

// Encoders of the in-group converter: the bytes of `value` in charset `to`,
// 0 when `to` cannot hold it.
template <int32_t To>
inline int32_t EncodeValue(uint32_t v, uint8_t* out) {
  if constexpr (To == CS_UTF8) {
    return Cs_PutUtf8(v, out);
  } else if constexpr (To == CS_UTF16_BE || To == CS_UTF16_LE) {
    constexpr bool be = To == CS_UTF16_BE;
    if (v < 0x10000) {
      // Zero bytes means the character vanishes: the conversion loop has already moved past it and
      // adds nothing to the output.
      if (IsSurrogate(v) || v == kBom) return 0;
      PutUnit(out, v, be);
      return 2;
    }
    if (v < 0x110000) {
      // The inverse of the pair formula in Utf16Scan: 1F600 - 10000 = F600, whose upper ten bits
      // 3D give D83D and lower ten bits 200 give DE00.
      v -= 0x10000;
      PutUnit(out, 0xD800 + (v >> 10), be);
      PutUnit(out + 2, 0xDC00 + (v & 0x3FF), be);
      return 4;
    }
    return 0;
  } else if constexpr (To == CS_UCS2_BE || To == CS_UCS2_LE) {
    // Surrogates are let through here, since UCS-2 units are passed on one by one.
    if (v >= 0x10000 || v == kBom) return 0;
    PutUnit(out, v, To == CS_UCS2_BE);
    return 2;
  } else {
    if (v == kBom) return 0;
    PutValue32(out, v, To == CS_UCS4_BE);
    return 4;
  }
}

template <int32_t From>
inline int32_t DecodeValue(const uint8_t* p, int32_t n, uint32_t* v) {
  int32_t klass;
  if constexpr (From == CS_UTF8) {
    if (n > 0 && p[0] < 0x80) {
      *v = p[0];
      return 1;
    }
    // A zero from the common path does not mean truncated, only that it did not handle the form.
    // The full scan then decides between a four-byte form, the mark, bad bytes and a cut-off end.
    if (int32_t common = Cs_Utf8DecodeCommon(p, n, v)) return common;
    return Utf8Scan(p, n, &klass, v);
  } else if constexpr (From == CS_UTF16_BE || From == CS_UTF16_LE) {
    return Utf16Scan(p, n, From == CS_UTF16_BE, &klass, v);
  } else if constexpr (From == CS_UCS2_BE || From == CS_UCS2_LE) {
    return Ucs2Scan(p, n, From == CS_UCS2_BE, &klass, v);
  } else {
    return Ucs4Scan(p, n, From == CS_UCS4_BE, &klass, v);
  }
}

// Block loops over the ASCII runs between UTF-8 and UCS-2: each answers how
// many characters it converted from the start of the text, stopping before
// the first block that holds anything else (the character loop goes on).

// UTF-8 bytes below 80 to UCS-2 units.
template <bool BigEndian>
int32_t WidenAscii(const uint8_t* p, int32_t n, uint8_t* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The mask collects the top bit of the 16 bytes; a set bit means a byte of 80 or more, and the
    // block is left for the character loop.
    if (_mm_movemask_epi8(x) != 0) break;
    // Interleaving with zero bytes widens to 16 bits. The zero comes first for big-endian output
    // (00 41) and second for little-endian (41 00).
    __m128i lo = BigEndian ? _mm_unpacklo_epi8(zero, x) : _mm_unpacklo_epi8(x, zero);
    __m128i hi = BigEndian ? _mm_unpackhi_epi8(zero, x) : _mm_unpackhi_epi8(x, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), hi);
    i += 16;
  }
#endif
  while (n - i >= 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // The test treats all eight bytes alike, so it holds whatever the byte order of the machine.
    if (word & 0x8080808080808080ull) break;
    for (int32_t k = 0; k < 8; ++k) PutUnit(out + 2 * (i + k), p[i + k], BigEndian);
    i += 8;
  }
  return i;
}

// UCS-2 units below 80 to UTF-8 bytes; n counts bytes, the answer units.
template <bool BigEndian>
int32_t NarrowAscii(const uint8_t* p, int32_t n, uint8_t* out) {
  int32_t i = 0;  // units
#if defined(__SSE2__)
  // A unit loaded as a little-endian lane: its ASCII value is the low byte
  // of the lane (little-endian text) or the high byte (big-endian text).
  const __m128i other = BigEndian ? _mm_set1_epi16(int16_t(0x80FF)) : _mm_set1_epi16(int16_t(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (n - 2 * i >= 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
    // Both halves are merged so that one comparison checks 16 units at once.
    __m128i rest = _mm_or_si128(_mm_and_si128(a, other), _mm_and_si128(b, other));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(rest, zero)) != 0xFFFF) break;
    if (BigEndian) {
      // Moves the ASCII value into the low byte of the lane, where the pack expects it. The pack
      // saturates at FF, so values below 80 pass through unchanged.
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    i += 16;
  }
#endif
  // Finishes what the blocks left, unit by unit; an odd last byte is not touched.
  while (n - 2 * i >= 2) {
    uint32_t v = Unit(p + 2 * i, BigEndian);
    if (v >= 0x80) break;
    out[i] = uint8_t(v);
    ++i;
  }
  return i;
}

// One source form to one target form, both fixed at compile time.
template <int32_t From, int32_t To>
int32_t ConvertLoop(uint8_t* dst, CsText* text) {
  constexpr bool kUcs2Source = From == CS_UCS2_BE || From == CS_UCS2_LE;
  constexpr bool kUcs2Target = To == CS_UCS2_BE || To == CS_UCS2_LE;
  const uint8_t* p = text->bytes;
  int32_t n = text->length;
  int32_t pos = 0;
  int32_t out = 0;
  uint8_t scratch[4];
  // The block loops write many bytes at a time, while scratch holds a single character, so they
  // run only with a real destination. They store exactly the bytes they count, so a buffer sized
  // by a null pass over the same text is large enough.
  const bool blocks = dst && Cs_DirectPathsOn();
  while (pos < n) {
    if constexpr (kUcs2Source && To == CS_UTF8) {
      if (blocks && n - pos >= 2 && Unit(p + pos, From == CS_UCS2_BE) < 0x80) {
        int32_t units = NarrowAscii<From == CS_UCS2_BE>(p + pos, n - pos, dst + out);
        pos += 2 * units;
        out += units;
        // The run may have reached the end; otherwise the decoder below takes the unit that
        // stopped it, or a lone last byte.
        if (pos >= n) break;
      }
    }
    if constexpr (From == CS_UTF8) {
      // ASCII runs, the bulk of engine text.
      if constexpr (kUcs2Target) {
        if (blocks && p[pos] < 0x80) {
          int32_t chars = WidenAscii<To == CS_UCS2_BE>(p + pos, n - pos, dst + out);
          pos += chars;
          out += 2 * chars;
        }
      }
      // Picks up the ASCII bytes the block loop left, and does the whole run when blocks are off
      // or the target is not UCS-2.
      while (pos < n && p[pos] < 0x80) {
        out += EncodeValue<To>(p[pos], dst ? dst + out : scratch);
        ++pos;
      }
      if (pos >= n) break;
    }
    uint32_t v;
    int32_t length = DecodeValue<From>(p + pos, n - pos, &v);
    // An incomplete character stays unconsumed: pos does not move, and text->length tells the
    // caller where to resume.
    if (length == 0) break;
    if (length < 0) {
      // The length is negative, so subtracting it moves forward over the invalid bytes or the
      // mark.
      pos -= length;
      continue;
    }
    // Not done between the two UCS-2 orders: a joined value above FFFF would be dropped there,
    // whereas the two units can simply be swapped one at a time.
    if constexpr (kUcs2Source && !kUcs2Target) {
      // A surrogate pair inside UCS-2 text stands for its character; a high
      // surrogate that ends the text waits for the next chunk.
      if (IsHighSurrogate(v)) {
        // Leaves before pos moves, so the high surrogate is not consumed. One followed by
        // something other than a low surrogate keeps length 2, and the encoder decides: UTF-8 and
        // UTF-16 drop it, UCS-4 stores it as it is.
        if (n - pos < 4) break;
        uint32_t low = Unit(p + pos + 2, From == CS_UCS2_BE);
        if (IsLowSurrogate(low)) {
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          length = 4;
        }
      }
    }
    pos += length;
    uint8_t* target = dst ? dst + out : scratch;
    out += EncodeValue<To>(v, target);
  }
  text->length = pos;
  return out;
}

using LoopFn = int32_t (*)(uint8_t*, CsText*);

// Slot k of a row gets the loop to charset CS_UTF8 + k, so the table works only while the seven
// charset ids are consecutive.
template <int32_t From, int32_t... To>
constexpr void FillRow(LoopFn* row, std::integer_sequence<int32_t, To...>) {
  ((row[To] = &ConvertLoop<From, CS_UTF8 + To>), ...);
}

}  // namespace

// Decoders ---------------------------------------------------------------

int32_t Cs_DecodeUtf8(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  int32_t klass = CS_CLASS_UTF8;
  uint32_t value;
  int32_t length = Utf8Scan(bytes, n, &klass, &value);
  // Taken from the lead byte alone, so it is set even when the form is cut off: E2 82 gives length
  // 0 and aux 3.
  int32_t aux = n > 0 ? Utf8Announced(bytes[0]) : 0;
  return Finish(out, CS_UTF8, klass, aux, length, bytes, n);
}
int32_t Cs_DecodeUtf16Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUtf16(bytes, n, out, true);
}
int32_t Cs_DecodeUtf16Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUtf16(bytes, n, out, false);
}
int32_t Cs_DecodeUcs2Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUcs2(bytes, n, out, true);
}
int32_t Cs_DecodeUcs2Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUcs2(bytes, n, out, false);
}
int32_t Cs_DecodeUcs4Be(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUcs4(bytes, n, out, true);
}
int32_t Cs_DecodeUcs4Le(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return DecodeUcs4(bytes, n, out, false);
}

int32_t Cs_Utf8CharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Utf8ScanAnyOrder, true, CS_CLASS_UTF8>(bytes, n, out_class);
}
int32_t Cs_Utf16BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Utf16Scan, true, CS_CLASS_UNIT>(bytes, n, out_class);
}
int32_t Cs_Utf16LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Utf16Scan, false, CS_CLASS_UNIT>(bytes, n, out_class);
}
int32_t Cs_Ucs2BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Ucs2Scan, true, CS_CLASS_UNIT>(bytes, n, out_class);
}
int32_t Cs_Ucs2LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Ucs2Scan, false, CS_CLASS_UNIT>(bytes, n, out_class);
}
int32_t Cs_Ucs4BeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Ucs4Scan, true, CS_CLASS_UCS4>(bytes, n, out_class);
}
int32_t Cs_Ucs4LeCharLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return LengthWith<Ucs4Scan, false, CS_CLASS_UCS4>(bytes, n, out_class);
}

// Value transforms ---------------------------------------------------------

int32_t Cs_Utf8ToUcs4(const CharInfo* in, CharInfo* out, int big_endian) {
  int32_t charset = big_endian ? CS_UCS4_BE : CS_UCS4_LE;
  if (in->length < 1) return Empty(out, charset, 0);
  if (in->klass == CS_CLASS_CONTROL || in->klass == CS_CLASS_ASCII)
    return MakeUcs4(out, in->bytes[0], big_endian, false);
  // A form shorter than its lead byte announces has no value, and the rescan below turns away
  // bytes that do not form a valid character.
  if (in->klass != CS_CLASS_UTF8 || in->length < in->aux) return Empty(out, charset, 0);
  int32_t klass;
  uint32_t value;
  if (Utf8Scan(in->bytes, in->length, &klass, &value) < 1) return Empty(out, charset, 0);
  return MakeUcs4(out, value, big_endian, false);
}

int32_t Cs_Utf16ToUcs4(const CharInfo* in, CharInfo* out, int big_endian) {
  int32_t charset = big_endian ? CS_UCS4_BE : CS_UCS4_LE;
  // The order comes from the charset of the input, not from the function name or the big_endian
  // argument, which concerns the output only.
  bool be = in->charset != CS_UTF16_LE;
  switch (in->klass) {
    case CS_CLASS_UNIT:
    case CS_CLASS_UNIT_USER:
      return MakeUcs4(out, Unit(in->bytes, be), big_endian, false);
    // The result has the mark's class but length 0, so a caller that checks for a length below 1
    // treats it as no character.
    case CS_CLASS_UNIT_BOM:
      return MakeUcs4(out, kBom, big_endian, true);
    case CS_CLASS_UTF16_PAIR: {
      uint32_t high = Unit(in->bytes, be), low = Unit(in->bytes + 2, be);
      return MakeUcs4(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), big_endian, false);
    }
    default:
      return Empty(out, charset, 0);
  }
}

int32_t Cs_Ucs2ToUcs4(const CharInfo* in, CharInfo* out, int big_endian) {
  bool be = in->charset != CS_UCS2_LE;
  switch (in->klass) {
    case CS_CLASS_UNIT:
    case CS_CLASS_UNIT_USER:
      return MakeUcs4(out, Unit(in->bytes, be), big_endian, false);
    case CS_CLASS_UNIT_BOM:
      return MakeUcs4(out, kBom, big_endian, true);
    default:
      return Empty(out, big_endian ? CS_UCS4_BE : CS_UCS4_LE, 0);
  }
}

int32_t Cs_Ucs4ToUtf8(const CharInfo* in, CharInfo* out) {
  if (in->klass == CS_CLASS_UCS4_BOM) {
    Empty(out, CS_UTF8, 0);
    out->klass = CS_CLASS_UTF8_BOM;
    return 0;
  }
  // Too short an input, or a value without a UTF-8 form, answers -1 here, while the transforms to
  // UTF-16 and UCS-2 answer 0.
  if (in->length < 4) return Empty(out, CS_UTF8, -1);
  uint32_t v = Value32(in->bytes, IsUcs4BigEndian(in->charset));
  Empty(out, CS_UTF8, 0);
  int32_t length = EncodeValue<CS_UTF8>(v, out->bytes);
  if (length == 0) return Empty(out, CS_UTF8, -1);  // a surrogate or above U+10FFFF
  out->length = length;
  // Aux must equal the length, as it does after decoding, so that Cs_Utf8ToUcs4 accepts the
  // result.
  out->aux = length;
  out->klass = length == 1 ? AsciiClass(out->bytes[0]) : CS_CLASS_UTF8;
  return length;
}

int32_t Cs_Ucs4ToUtf16(const CharInfo* in, CharInfo* out, int big_endian) {
  int32_t charset = big_endian ? CS_UTF16_BE : CS_UTF16_LE;
  // The mark is excepted because MakeUcs4 gives it length 0 with valid bytes.
  if (in->length < 4 && in->klass != CS_CLASS_UCS4_BOM) return Empty(out, charset, 0);
  uint32_t v = Value32(in->bytes, IsUcs4BigEndian(in->charset));
  if (IsSurrogate(v) || v >= 0x110000) return Empty(out, charset, 0);
  uint8_t units[4];
  int32_t length;
  if (v >= 0x10000) {
    length = big_endian ? EncodeValue<CS_UTF16_BE>(v, units) : EncodeValue<CS_UTF16_LE>(v, units);
  } else {
    // Written directly because EncodeValue refuses the mark, which has to reach the decoder below
    // to receive its class.
    PutUnit(units, v, big_endian != 0);
    length = 2;
  }
  // Decoding the fresh units fills in class and bytes. Surrogate values were refused above, so a
  // negative length can only come from the mark; its class is kept and its length becomes 0.
  if (DecodeUtf16(units, length, out, big_endian != 0) < 0) out->length = 0;  // the mark
  return out->length;
}

int32_t Cs_Ucs4ToUcs2(const CharInfo* in, CharInfo* out, int big_endian) {
  int32_t charset = big_endian ? CS_UCS2_BE : CS_UCS2_LE;
  if (in->length < 4 && in->klass != CS_CLASS_UCS4_BOM) return Empty(out, charset, 0);
  uint32_t v = Value32(in->bytes, IsUcs4BigEndian(in->charset));
  // Only the size is checked, so a surrogate value passes as a plain unit, unlike in
  // Cs_Ucs4ToUtf16.
  if (v >= 0x10000) return Empty(out, charset, 0);
  Empty(out, charset, 2);
  PutUnit(out->bytes, v, big_endian != 0);
  if (v == kBom) {
    out->klass = CS_CLASS_UNIT_BOM;
    out->length = 0;
  } else {
    out->klass = IsUserRange(v) ? CS_CLASS_UNIT_USER : CS_CLASS_UNIT;
  }
  return out->length;
}

// Keeps only the low 16 bits of v (1F600 would become F600), so the caller has to rule out larger
// values first.
int32_t Cs_MakeUcs2Char(CharInfo* out, uint32_t v) {
  uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
  return Cs_SetCharInfo(out, CS_UCS2_BE, IsUserRange(v) ? CS_CLASS_UNIT_USER : CS_CLASS_UNIT, bytes,
                        2, 2);
}

// Bridges ---------------------------------------------------------------------

int32_t Cs_Utf8ToUcs2(const CharInfo* in, CharInfo* out) {
  CharInfo wide;
  if (Cs_Utf8ToUcs4(in, &wide, 1) < 1) return Empty(out, CS_UCS2_BE, 0);
  return Cs_Ucs4ToUcs2(&wide, out, 1);
}
int32_t Cs_Ucs2ToUtf8(const CharInfo* in, CharInfo* out) {
  CharInfo wide;
  if (Cs_Ucs2ToUcs4(in, &wide, 1) < 1) return Empty(out, CS_UTF8, 0);
  return Cs_Ucs4ToUtf8(&wide, out);
}
int32_t Cs_Utf16BeToUcs2(const CharInfo* in, CharInfo* out) {
  CharInfo wide;
  if (Cs_Utf16ToUcs4(in, &wide, 1) < 1) return Empty(out, CS_UCS2_BE, 0);
  return Cs_Ucs4ToUcs2(&wide, out, 1);
}
int32_t Cs_Utf16LeToUcs2(const CharInfo* in, CharInfo* out) {
  // The shared code reads the byte order from in->charset, so the same path serves both orders.
  return Cs_Utf16BeToUcs2(in, out);
}
int32_t Cs_Ucs2ToUtf16Be(const CharInfo* in, CharInfo* out) {
  CharInfo wide;
  if (Cs_Ucs2ToUcs4(in, &wide, 1) < 1) return Empty(out, CS_UTF16_BE, 0);
  return Cs_Ucs4ToUtf16(&wide, out, 1);
}
int32_t Cs_Ucs2ToUtf16Le(const CharInfo* in, CharInfo* out) {
  CharInfo wide;
  if (Cs_Ucs2ToUcs4(in, &wide, 1) < 1) return Empty(out, CS_UTF16_LE, 0);
  return Cs_Ucs4ToUtf16(&wide, out, 0);
}
int32_t Cs_Ucs2BeToUcs2(const CharInfo* in, CharInfo* out) {
  *out = *in;
  out->charset = CS_UCS2_BE;
  return out->length;
}
// Class and length are copied as they are; only the two bytes change places. In and out must be
// different objects, because bytes[0] of out is overwritten before bytes[0] of in is read.
int32_t Cs_Ucs2LeToUcs2(const CharInfo* in, CharInfo* out) {
  *out = *in;
  out->charset = CS_UCS2_BE;
  out->bytes[0] = in->bytes[1];
  out->bytes[1] = in->bytes[0];
  return out->length;
}
int32_t Cs_Ucs2ToUcs2Le(const CharInfo* in, CharInfo* out) {
  *out = *in;
  out->charset = CS_UCS2_LE;
  out->bytes[0] = in->bytes[1];
  out->bytes[1] = in->bytes[0];
  return out->length;
}
int32_t Cs_Ucs4BeToUcs2(const CharInfo* in, CharInfo* out) {
  return Cs_Ucs4ToUcs2(in, out, 1);
}
int32_t Cs_Ucs4LeToUcs2(const CharInfo* in, CharInfo* out) {
  // The 1 selects big-endian output; the little-endian input is recognised by its charset.
  return Cs_Ucs4ToUcs2(in, out, 1);
}
int32_t Cs_Ucs2ToUcs4Be(const CharInfo* in, CharInfo* out) {
  return Cs_Ucs2ToUcs4(in, out, 1);
}
int32_t Cs_Ucs2ToUcs4Le(const CharInfo* in, CharInfo* out) {
  return Cs_Ucs2ToUcs4(in, out, 0);
}

// In-group conversion ------------------------------------------------------------

int32_t Cs_UnicodeInGroupConvert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  // Equal charsets never reach the table, so the text is copied without the loop's skipping of
  // marks and invalid bytes.
  if (from == to) return Cs_CopyText(dst, text, from);
  static constexpr auto kLoops = [] {
    struct Table {
      LoopFn fn[7][7] = {};
    } t;
    using Seq = std::make_integer_sequence<int32_t, 7>;
    // Row numbers must follow the charset ids, since the lookup uses from - CS_UTF8 as the row and
    // to - CS_UTF8 as the column.
    FillRow<CS_UTF8>(t.fn[0], Seq{});
    FillRow<CS_UTF16_BE>(t.fn[1], Seq{});
    FillRow<CS_UTF16_LE>(t.fn[2], Seq{});
    FillRow<CS_UCS2_BE>(t.fn[3], Seq{});
    FillRow<CS_UCS2_LE>(t.fn[4], Seq{});
    FillRow<CS_UCS4_BE>(t.fn[5], Seq{});
    FillRow<CS_UCS4_LE>(t.fn[6], Seq{});
    return t;
  }();
  // Ids below CS_UTF8 wrap to large unsigned numbers, so the single upper bound rejects them too.
  // Nothing is then consumed or written.
  uint32_t f = uint32_t(from - CS_UTF8), t = uint32_t(to - CS_UTF8);
  if (f >= 7 || t >= 7) {
    text->length = 0;
    return 0;
  }
  return kLoops.fn[f][t](dst, text);
}

int32_t Cs_UnicodeDecodeValue(int32_t id, const uint8_t* bytes, int32_t n, uint32_t* value) {
  switch (id) {
    case CS_UTF8:
      return DecodeValue<CS_UTF8>(bytes, n, value);
    case CS_UTF16_BE:
      return DecodeValue<CS_UTF16_BE>(bytes, n, value);
    case CS_UTF16_LE:
      return DecodeValue<CS_UTF16_LE>(bytes, n, value);
    case CS_UCS2_BE:
      return DecodeValue<CS_UCS2_BE>(bytes, n, value);
    case CS_UCS2_LE:
      return DecodeValue<CS_UCS2_LE>(bytes, n, value);
    case CS_UCS4_BE:
      return DecodeValue<CS_UCS4_BE>(bytes, n, value);
    case CS_UCS4_LE:
      return DecodeValue<CS_UCS4_LE>(bytes, n, value);
    default:
      // For an id outside the group one byte is reported as invalid, so a caller that steps by the
      // signed length still moves on.
      return n > 0 ? -1 : 0;
  }
}
