#include "port/sjis.h"

#include <cstring>

// The Shift_JIS mapping of the character-set code: a character of n bytes to
// its code point or -1, and a code point to 1 or 2 bytes in out, or -1. It is
// JIS X 0208 with the code page's extensions (NEC row 13, IBM rows) and maps
// 0x8160 to U+FF5E; the functions below take out what this set lacks.
int32_t Cs_SjisToUnicode(const uint8_t* bytes, int32_t n);
int32_t Cs_UnicodeToSjis(uint32_t code_point, uint8_t* out);

namespace {

constexpr uint16_t kUnmapped = 0x3F;  // "?"
constexpr uint32_t kWaveDash = 0x8160;

// Lead bytes of the JIS X 0208 rows: 81-84 (symbols, kana, Greek, Cyrillic,
// box drawing) and 88-9F, E0-EA (kanji).
bool IsJisLead(uint32_t lead) {
  return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
         (lead >= 0xE0 && lead <= 0xEA);
}

bool IsHalfWidthKatakana(uint32_t byte) {
  return byte >= 0xA1 && byte <= 0xDF;
}

}  // namespace

uint32_t Port_UnicodeToSjis(uint16_t unit) {
  if (unit < 0x80) return unit;
  if (unit == 0xFF5E) return kUnmapped;  // 0x8160 is the wave dash here
  uint8_t bytes[2];
  int32_t n = Cs_UnicodeToSjis(unit, bytes);
  if (n == 1) return bytes[0];
  if (n != 2 || !IsJisLead(bytes[0])) return kUnmapped;
  return uint32_t(bytes[0]) << 8 | bytes[1];
}

uint16_t Port_SjisToUnicode(uint32_t code) {
  if (code < 0x80) return static_cast<uint16_t>(code);
  if (IsHalfWidthKatakana(code)) return static_cast<uint16_t>(code + 0xFEC0);
  if (code < 0x8140 || code > 0xFFFF || !IsJisLead(code >> 8)) return kUnmapped;
  if (code == kWaveDash) return 0x301C;
  const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  int32_t unit = Cs_SjisToUnicode(bytes, 2);
  return unit < 0 || unit > 0xFFFF ? kUnmapped : static_cast<uint16_t>(unit);
}

uint32_t Port_SjisStringToWide(uint32_t, uint32_t, const uint8_t* bytes, uint32_t count,
                               uint16_t* out) {
  uint32_t terminator = 0;
  if (count == 0xFFFFFFFFu) {
    terminator = 1;
    count = bytes ? static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(bytes))) : 0;
  }
  if (bytes == nullptr) count = 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < count;) {
    uint32_t byte = bytes[i++];
    if (byte < 0x80 || IsHalfWidthKatakana(byte)) {
      out[written++] = Port_SjisToUnicode(byte);
    } else if (i < count) {
      out[written++] = Port_SjisToUnicode(byte << 8 | bytes[i++]);
    } else {
      out[written++] = kUnmapped;  // a lead byte without its trail
    }
  }
  out[written] = 0;
  return written + terminator;
}
