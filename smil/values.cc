/*
 * Turns SMIL attribute text into numbers: fixed-point decimals, clock values in milliseconds and
 * 0xRRGGBB colours, and interpolates between two integers by percentage. Decimals and both clock
 * forms go through one number reader, which reports whether it found digits and where it stopped;
 * the caller then decides what may follow. Text comes as pointer and length, and reads stay inside
 * that length. The clock and colour parsers return 1 on success and store their result only then,
 * so a caller's default survives a refusal.
 */
#include "smil/values.h"

#include "base/bytes.h"
#include "markup/vocabulary.h"

namespace {

// Low enough that ten times this plus a digit, or this many hours in milliseconds, still fits in
// 64 bits.
constexpr int64_t kWholeLimit = int64_t(1) << 31;  // whole parts saturate here
// Nine is the most that fits: 10^9 is below 2^32, while a denominator of 10^10 would overflow
// uint32_t.
constexpr int kFractionDigits = 9;                 // fraction digits read
constexpr int32_t kInt16Min = -32768;
constexpr int32_t kInt16Max = 32767;
constexpr int32_t kMsPerSecond = 1000;
constexpr int32_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int32_t kMsPerHour = 60 * kMsPerMinute;
constexpr int32_t kMaxHours = kSmilMaxClock / kMsPerHour;
constexpr int32_t kMaxSexagesimal = 59;  // minutes and seconds of a full clock value

// A decimal number as read: sign, whole part and fraction num / den.
struct Number {
  int digits;        // 1 when a digit of the whole part was read
  int negative;      // a "-" stood before the digits
  int64_t whole;     // saturated at kWholeLimit
  uint32_t num;      // fraction numerator, below den
  uint32_t den;      // 10^k for k fraction digits kept (1 without fraction)
  const char* end;   // just after the number; the text itself without digits
};

// White space, an optional sign, digits, and optionally "." with digits
// ("3." reads as 3 with the dot taken).
Number ReadNumber(const char* text, int32_t length) {
  Number v{0, 0, 0, 0, 1, text};
  const char* p = text;
  const char* stop = text + (length > 0 ? length : 0);
  while (p < stop && Str_IsControlOrBlank(uint8_t(*p))) ++p;
  if (p < stop && (*p == '-' || *p == '+')) v.negative = *p++ == '-';
  // Without a digit, `end` still points at the start of the text, before any blanks or sign
  // already passed.
  if (p == stop || !Str_IsDigit(uint8_t(*p))) return v;
  v.digits = 1;
  for (; p < stop && Str_IsDigit(uint8_t(*p)); ++p) {
    v.whole = v.whole * 10 + (*p - '0');
    // Saturating inside the loop lets digits of any length be consumed without overflow, so `end`
    // still lands after the number.
    if (v.whole > kWholeLimit) v.whole = kWholeLimit;
  }
  if (p < stop && *p == '.') {
    ++p;
    int kept = 0;
    for (; p < stop && Str_IsDigit(uint8_t(*p)); ++p) {
      // Surplus digits are passed over, not rounded in, so they don't count as trailing text.
      if (kept == kFractionDigits) continue;
      v.num = v.num * 10 + uint32_t(*p - '0');
      v.den *= 10;
      ++kept;
    }
  }
  v.end = p;
  return v;
}

// The number of `unit_ms` units in milliseconds, fraction kept, cut to the
// longest clock value.
int32_t ToMs(const Number& v, int64_t unit_ms) {
  // "1.5h" gives 1 * 3600000 + 5 * 3600000 / 10 = 5400000. Parts of a millisecond are dropped. The
  // sign is ignored here, so callers refuse negatives first.
  int64_t ms = v.whole * unit_ms + int64_t(v.num) * unit_ms / v.den;
  return ms > kSmilMaxClock ? kSmilMaxClock : int32_t(ms);
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : int32_t(value);
}

bool EndsWith(const char* text, int32_t length, const char* suffix, int32_t suffix_length) {
  if (length < suffix_length) return false;
  const char* tail = text + length - suffix_length;
  for (int32_t i = 0; i < suffix_length; ++i) {
    if (tail[i] != suffix[i]) return false;
  }
  return true;
}

// "H:MM:SS.f", the three fields already split out.
int ParseFullClock(const char* text, int32_t length, int32_t* ms) {
  const char* stop = text + length;
  // One slot more than there are fields, because closing the third field also stores the start of
  // a following one.
  const char* fields[4];
  int32_t lengths[3];
  int count = 0;
  fields[0] = text;
  // Runs up to and including `stop`, so the end of the text closes the last field as a colon
  // would.
  for (const char* p = text; p <= stop; ++p) {
    if (p != stop && *p != ':') continue;
    if (count == 3) return 0;  // more than three fields
    lengths[count] = int32_t(p - fields[count]);
    fields[++count] = p + 1;
  }
  if (count != 3) return 0;  // minutes and seconds alone are refused
  Number hours = ReadNumber(fields[0], lengths[0]);
  if (!hours.digits || hours.negative) return 0;
  // Minutes need exactly two digits, but seconds may have one: "1:02:3.5" gives (62 * 60 + 3) *
  // 1000 + 500 = 3723500.
  if (lengths[1] != 2 || !Str_IsDigit(uint8_t(fields[1][0])) || !Str_IsDigit(uint8_t(fields[1][1])))
    return 0;
  int32_t minutes = (fields[1][0] - '0') * 10 + (fields[1][1] - '0');
  Number seconds = ReadNumber(fields[2], lengths[2]);
  if (!seconds.digits || seconds.negative || seconds.end != fields[2] + lengths[2]) return 0;
  if (minutes > kMaxSexagesimal || seconds.whole > kMaxSexagesimal) return 0;
  int64_t h = hours.whole < kMaxHours ? hours.whole : kMaxHours;
  int64_t total = ((h * 60 + minutes) * 60 + seconds.whole) * kMsPerSecond +
                  int64_t(seconds.num) * kMsPerSecond / seconds.den;
  *ms = total > kSmilMaxClock ? kSmilMaxClock : int32_t(total);
  return 1;
}

// "2.5s", "1.5h", "1.5min", "250ms" or a bare number of seconds.
int ParseTimecount(const char* text, int32_t length, int32_t* ms) {
  Number v = ReadNumber(text, length);
  if (!v.digits || v.negative) return 0;
  int64_t unit;
  // "ms" has to be tried before "s", since "250ms" ends in both and would otherwise read as 250
  // seconds.
  if (EndsWith(text, length, "h", 1)) {
    unit = kMsPerHour;
  } else if (EndsWith(text, length, "ms", 2)) {
    unit = 1;
  } else if (EndsWith(text, length, "min", 3)) {
    unit = kMsPerMinute;
  } else if (EndsWith(text, length, "s", 1)) {
    unit = kMsPerSecond;
  } else {
    // A bare number must fill the text, so "5kg" and even "5 " are refused.
    if (v.end != text + length) return 0;
    unit = kMsPerSecond;
  }
  *ms = ToMs(v, unit);
  return 1;
}

// ---- Colours ----

struct ColorReader {
  const char* p;
  const char* stop;

  void SkipBlanks() {
    while (p < stop && Str_IsControlOrBlank(uint8_t(*p))) ++p;
  }
  // Blanks are skipped even when the character doesn't match; the cursor then rests on the
  // mismatch.
  bool Take(char c) {
    SkipBlanks();
    if (p == stop || *p != c) return false;
    ++p;
    return true;
  }
  // An integer (clamped to 255), "-" with an integer (0), or an integer
  // with "%" (clamped to 100 %, scaled to 255).
  bool Component(uint32_t* out) {
    SkipBlanks();
    // A negative component is still read to its end, "%" included, so the following comma or
    // bracket is found.
    bool negative = p < stop && *p == '-';
    if (negative) ++p;
    if (p == stop || !Str_IsDigit(uint8_t(*p))) return false;
    int64_t value = 0;
    for (; p < stop && Str_IsDigit(uint8_t(*p)); ++p) {
      value = value * 10 + (*p - '0');
      if (value > kWholeLimit) value = kWholeLimit;
    }
    if (p < stop && *p == '%') {
      ++p;
      // Capped before scaling and rounded down: 50% gives 12750 / 100 = 127.
      value = (value > 100 ? 100 : value) * 255 / 100;
    } else if (value > 255) {
      value = 255;
    }
    *out = negative ? 0 : uint32_t(value);
    return true;
  }
};

int ParseHexColor(const char* digits, int32_t length, uint32_t* color) {
  if (length != 3 && length != 6) return 0;
  uint32_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = uint8_t(digits[i]);
    if (!Str_IsHexOrDigit(c)) return 0;
    uint32_t nibble = Str_IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    // Three-digit colours double each digit: "f80" becomes ff, 88, 00, that is 0xFF8800.
    value = length == 3 ? (value << 8) | (nibble * 0x11) : (value << 4) | nibble;
  }
  *color = value;
  return 1;
}

int ParseRgbColor(const char* text, int32_t length, uint32_t* color) {
  ColorReader r{text, text + length};
  uint32_t red = 0, green = 0, blue = 0;
  // The chain depends on left-to-right evaluation, as each call moves the shared cursor. Integers
  // and percentages may be mixed.
  if (!r.Take('(') || !r.Component(&red) || !r.Take(',') || !r.Component(&green) ||
      !r.Take(',') || !r.Component(&blue) || !r.Take(')'))
    return 0;
  r.SkipBlanks();
  if (r.p != r.stop) return 0;
  *color = red << 16 | green << 8 | blue;
  return 1;
}

}  // namespace

int32_t Smil_ParseDecimal(const char* text, int32_t length, const char** end, int32_t* left) {
  Number v = ReadNumber(text, text ? length : 0);
  if (end) *end = v.end;
  if (left) *left = text ? int32_t(text + (length > 0 ? length : 0) - v.end) : 0;
  // Zero is also a valid result; a caller tells the two apart by `end`, which equals `text` when
  // nothing was read.
  if (!v.digits) return 0;
  int32_t whole = Clamp(v.negative ? -v.whole : v.whole, kInt16Min, kInt16Max);
  int32_t fraction = int32_t(int64_t(v.num) * kSmilFixedOne / v.den);
  if (whole == kInt16Min || whole == kInt16Max) fraction = 0;  // clamped: the fraction is moot
  // The fraction is a magnitude, so it is subtracted below zero. Testing v.negative rather than
  // `whole` keeps the sign of "-0.5", whose whole part is 0.
  return v.negative ? whole * kSmilFixedOne - fraction : whole * kSmilFixedOne + fraction;
}

int Smil_ParseClock(const char* text, int32_t length, int32_t* ms) {
  if (text == nullptr || length < 1) return 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == ':') return text[0] == '-' ? 0 : ParseFullClock(text, length, ms);
  }
  return ParseTimecount(text, length, ms);
}

int Smil_ParseClockValue(const char* text, int32_t length, int32_t* ms) {
  // The suffix test with the length test makes an exact, case-sensitive match; surrounding blanks
  // are not accepted.
  if (text != nullptr && EndsWith(text, length, "indefinite", 10) && length == 10) {
    *ms = kSmilIndefinite;
    return 1;
  }
  return Smil_ParseClock(text, length, ms);
}

int Smil_ParseColor(const char* text, int32_t length, uint32_t* color) {
  if (text == nullptr || length < 1) return 0;
  const char* p = text;
  const char* stop = text + length;
  while (p < stop && Str_IsControlOrBlank(uint8_t(*p))) ++p;
  while (stop > p && Str_IsControlOrBlank(uint8_t(stop[-1]))) --stop;
  int32_t n = int32_t(stop - p);
  if (n == 0) return 0;
  if (*p == '#') return ParseHexColor(p + 1, n - 1, color);
  // A leading "rgb" commits to the function form, with no fallback to the colour names.
  if (n >= 3 && p[0] == 'r' && p[1] == 'g' && p[2] == 'b') return ParseRgbColor(p + 3, n - 3, color);
  const ColorNameRecord* record = Doc_LookupColorName(p, n);
  if (record == nullptr) return 0;
  *color = record->rgb;
  return 1;
}

int32_t Smil_Lerp(int32_t a, int32_t b, int32_t percent) {
  // The weights add up to 100, so 0 gives exactly a and 100 exactly b. Division truncates toward
  // zero: from 0 to -5 at 50 gives -2.
  return int32_t((int64_t(a) * (100 - percent) + int64_t(b) * percent) / 100);
}
