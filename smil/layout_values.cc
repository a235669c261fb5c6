/*
 * Turns attribute text of the SMIL layout into numbers and works out sizes from them. The parsers
 * take a pointer with a length, and none of them reads a null text. Smil_ParseLength is the shared
 * core that Smil_TextSizeOf falls back on after its keywords; a percentage stays as it is until
 * Smil_ResolveRegionLength gets a base for it. Nothing is kept between calls.
 */
#include "smil/layout_values.h"

#include "base/bytes.h"
#include "smil/values.h"

namespace {

constexpr int64_t kLengthLimit = 0x7FFFFFFF;

bool SpanIs(const char* text, int32_t length, const char* word) {
  return text != nullptr && Str_SpanEqualsCStr(text, length, word);
}

}  // namespace

int Smil_ParseLength(const char* text, int32_t length, SmilLength* out) {
  if (text == nullptr || length < 1) return 0;
  const char* p = text;
  const char* stop = text + length;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p == stop || !Str_IsDigit(uint8_t(*p))) return 0;
  int64_t value = 0;
  for (; p < stop && Str_IsDigit(uint8_t(*p)); ++p) {
    value = value * 10 + (*p - '0');
    // Clamping after each digit keeps the 64-bit value far from overflow, and the limit still fits
    // an int32_t when it is negated.
    if (value > kLengthLimit) value = kLengthLimit;
  }
  int32_t unit = kSmilUnitPx;
  if (p < stop && *p == '%') {
    unit = kSmilUnitPercent;
  } else if (stop - p >= 2 && p[0] == 'p' && p[1] == 't') {
    unit = kSmilUnitPt;
  }
  *out = SmilLength{int32_t(negative ? -value : value), unit};
  return 1;
}

int Smil_ParseColorAttr(const char* text, int32_t length, uint32_t* color, int* inherit) {
  *inherit = 0;
  if (text == nullptr) return 0;
  if (SpanIs(text, length, "inherit")) {
    *inherit = 1;
    return 1;
  }
  if (SpanIs(text, length, "transparent")) {
    *color = 0xFF000000u;
    return 1;
  }
  return Smil_ParseColor(text, length, color);
}

int32_t Smil_FitOf(const char* text, int32_t length) {
  if (text == nullptr) return kSmilFitNone;
  if (SpanIs(text, length, "fill")) return kSmilFitFill;
  if (SpanIs(text, length, "meet")) return kSmilFitMeet;
  if (SpanIs(text, length, "slice")) return kSmilFitSlice;
  return kSmilFitNone;
}

SmilLength Smil_ResolveRegionLength(SmilLength value, const SmilLength* base) {
  if (value.unit != kSmilUnitPercent || base == nullptr || base->unit == kSmilUnitPercent)
    return value;
  // The product is taken in 64 bits and the division drops the fraction: 33% of 50px gives 16px.
  return SmilLength{int32_t(int64_t(value.value) * base->value / 100), base->unit};
}

SmilFitSize Smil_FitImage(int32_t fit, int32_t W, int32_t H, int32_t w, int32_t h) {
  const SmilLength none = {0, -1};
  const SmilLength full = {100, kSmilUnitPercent};
  SmilFitSize size = {none, none};
  // The image is relatively taller than the region: h / w >= H / W.
  const bool taller = int64_t(h) * W >= int64_t(w) * H;
  // A region of 100 x 50 and an image of 40 x 40 compare 4000 >= 2000, so taller holds: meet fills
  // the height, slice the width.
  switch (fit) {
    case kSmilFitFill:
      size.width = W >= 0 ? full : SmilLength{w, kSmilUnitPx};
      size.height = H >= 0 ? full : SmilLength{h, kSmilUnitPx};
      break;
    case kSmilFitMeet:
      if (W >= 0 && H >= 0) {
        (taller ? size.height : size.width) = full;
      } else if (W >= 0) {
        size.width = full;
      } else if (H >= 0) {
        size.height = full;
      }
      break;
    case kSmilFitSlice:
      // With one side absent its -1 settles the comparison: W 100 and H -1 make taller true, which
      // fills the width, the side that exists.
      if (W >= 0 || H >= 0) (taller ? size.width : size.height) = full;
      break;
    default:
      break;
  }
  return size;
}

int Smil_TextSizeOf(const char* text, int32_t length, SmilLength* size) {
  static const char* const kKeywords[] = {"xx-large", "x-large", "large", "medium",
                                          "small",    "x-small", "xx-small"};
  for (int32_t i = 0; i < 7; ++i) {
    if (SpanIs(text, length, kKeywords[i])) {
      *size = SmilLength{-2 - i, -1};
      return 1;
    }
  }
  // A leading sign is refused here although Smil_ParseLength would take it.
  return text != nullptr && length > 0 && Str_IsDigit(uint8_t(text[0])) &&
         Smil_ParseLength(text, length, size);
}
