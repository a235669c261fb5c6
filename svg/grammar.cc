/*
 * Turns the text of SVG attributes into numbers, lengths, paths, transforms, colours, paints and
 * style declarations. The parsers share a few scanners over spans of bytes, and their numbers end
 * in ParseNumberIn, which stores fixed point and clamps what is too large instead of refusing it.
 * Lists and paths go to a GeoPathWriter, and a failure there marks the writer's range void through
 * FailWriter. Results are status codes: SVG_MALFORMED stands for bad text, which Svg_TallyResult
 * can count and turn into SVG_DONE so that reading goes on.
 */
#include "svg/grammar.h"

#include "base/bytes.h"
#include "markup/vocabulary.h"
#include "svg/names.h"
#include "svg/raster/results.h"

namespace {

// ---- Bytes ----

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpaceOrControl(uint8_t c) { return c <= 0x20 || c == 0x7F; }
// Comma, space, CR, TAB and LF separate the items of lists.
bool IsListSeparator(uint8_t c) {
  return c == ',' || c == ' ' || c == '\r' || c == '\t' || c == '\n';
}
// Inside path data a lower-case e and a minus sign separate numbers too.
bool IsPathSeparator(uint8_t c) { return c == 'e' || c == '-' || IsListSeparator(c); }

uint8_t At(const char* text, int32_t i) { return static_cast<uint8_t>(text[i]); }

// The next run of bytes that are not separators, from *pos; false at the end.
template <typename Separator>
bool NextItem(const char* text, int32_t length, int32_t* pos, Separator separator,
              int32_t* start, int32_t* end) {
  // Runs of separators count as one, so empty items vanish: "1,,2" gives 1 and 2. *pos is left at
  // *end, the first byte after the item.
  int32_t i = *pos;
  while (i < length && separator(At(text, i))) ++i;
  if (i >= length) {
    *pos = i;
    return false;
  }
  *start = i;
  while (i < length && !separator(At(text, i))) ++i;
  *end = i;
  *pos = i;
  return true;
}

int32_t FindByte(const char* text, int32_t from, int32_t length, char byte) {
  for (int32_t i = from; i < length; ++i) {
    if (text[i] == byte) return i;
  }
  return -1;
}

// Narrows the span in place without writing to the text; a blank span ends with length 0.
void Trim(const char** text, int32_t* length) {
  while (*length > 0 && IsSpaceOrControl(At(*text, 0))) {
    ++*text;
    --*length;
  }
  while (*length > 0 && IsSpaceOrControl(At(*text, *length - 1))) --*length;
}

void SetClamps(int32_t* clamps, int32_t value) {
  if (clamps) *clamps = value;
}

// Marks a writer's range void and passes the result on.
int FailWriter(GeoPathWriter* writer, int result) {
  writer->error = 1;
  return result;
}

// ---- Numbers ----

// How a number is stored: Fx8 keeps 3 fraction digits and clamps integer
// parts above 4194303; Fx16 keeps 4 and clamps above 16383.
struct NumberFormat {
  int32_t fraction_digits;
  int32_t fraction_bits;
  uint32_t integer_limit;
  int32_t clamped;  // the magnitude a clamped number takes
};
// The limits leave room for the shift: 4194303 << 8 and 16383 << 16 both stay below 2^30, so the
// sum with the fraction fits int32_t.
constexpr NumberFormat kFormat8 = {3, 8, 4194303, 0x7FFFFF};
constexpr NumberFormat kFormat16 = {4, 16, 16383, 0x7FFFFFFF};

// The integer part stops growing past this: one more digit could leave 32 bits.
constexpr uint32_t kIntegerScanLimit = 214748364;
constexpr int32_t kWideDigits = 5;  // fraction digits of the exponent form
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

// The value is sign * (integer + fraction / 10^digits). The sign is apart because an integer part
// of 0 could not carry it, as in "-0.5".
struct NumberParts {
  int32_t sign;       // 1 or -1
  uint32_t integer;   // the integer part
  uint32_t fraction;  // the fraction digits read, as a whole number
  int32_t digits;     // how many fraction digits
  bool overflow;      // the integer part grew past kIntegerScanLimit
};

// A number without exponent: sign, digits, and a point followed by at most
// `fraction_digits` examined bytes whose leading run of digits is the
// fraction. Nothing after those bytes is examined.
int ScanPlain(const char* text, int32_t length, int32_t fraction_digits, NumberParts* parts) {
  *parts = NumberParts{1, 0, 0, 0, false};
  if (length <= 0) return SVG_MALFORMED;
  int32_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    if (text[0] == '-') parts->sign = -1;
    i = 1;
  }
  if (i >= length) return SVG_MALFORMED;
  bool any_digit = false;
  while (i < length && IsDigit(At(text, i))) {
    parts->integer = parts->integer * 10 + (At(text, i) - '0');
    any_digit = true;
    ++i;
    // The test follows each digit, so the next multiplication starts from at most 214748364 and
    // stays within 32 bits. On overflow the rest of the text is not examined, and the result is
    // still SVG_DONE, for PartsValue to clamp.
    if (parts->integer > kIntegerScanLimit) {
      parts->overflow = true;
      return SVG_DONE;
    }
  }
  // Without a digit only a point may follow, so ".5" is a number. Reading text[i] is in range: no
  // digit was consumed, so the loop stopped below length.
  if (!any_digit && text[i] != '.') return SVG_MALFORMED;
  if (i < length) {
    // After the integer part only a point is accepted, so "12px" is malformed here; units must be
    // cut off before.
    if (text[i] != '.') return SVG_MALFORMED;
    ++i;
    // Digits past the format's count are dropped, not rounded: for Fx8 "1.2345" reads as 1.234.
    const int32_t end = length - i < fraction_digits ? length : i + fraction_digits;
    while (i < end && IsDigit(At(text, i))) {
      parts->fraction = parts->fraction * 10 + (At(text, i) - '0');
      ++parts->digits;
      ++i;
    }
  }
  return SVG_DONE;
}

int32_t PartsValue(const NumberParts& parts, const NumberFormat& format, int32_t* clamps) {
  if (parts.overflow || parts.integer > format.integer_limit) {
    *clamps = 1;
    return parts.sign * format.clamped;
  }
  *clamps = 0;
  // "1.5" in Fx8 gives 256 + 5 * 256 / 10 = 384. 64 bits are needed because a fraction of 99999
  // shifted by 16 passes 32 bits. The sign comes last, so truncation is toward zero.
  const int64_t magnitude =
      (int64_t{parts.integer} << format.fraction_bits) +
      (int64_t{parts.fraction} << format.fraction_bits) / kPowersOfTen[parts.digits];
  return static_cast<int32_t>(parts.sign * magnitude);
}

// The mantissa text moved `exponent` decimal places.
int ScaledValue(const char* text, int32_t length, int32_t exponent, const NumberFormat& format,
                int32_t* out, int32_t* clamps) {
  NumberParts parts;
  // The mantissa keeps only the format's fraction digits before it is moved, so "1.23456e5" in Fx8
  // gives 123400.
  int result = ScanPlain(text, length, format.fraction_digits, &parts);
  if (result != SVG_DONE) return result;
  // An overflowed mantissa is not moved; it clamps whatever the exponent.
  if (!parts.overflow) {
    // Widening to five digits keeps the value: 1.5 becomes 1 and 50000. Each step below then moves
    // one digit between the two parts.
    parts.fraction *= kPowersOfTen[kWideDigits - parts.digits];
    parts.digits = kWideDigits;
    // Once both parts are 0 further steps change nothing.
    for (int32_t n = exponent; n >= 1 && (parts.integer | parts.fraction) != 0; --n) {
      if (parts.integer >= kIntegerScanLimit) {
        parts.overflow = true;
        break;
      }
      // The top fraction digit moves into the integer part: 1 and 50000 become 15 and 0.
      parts.integer = parts.integer * 10 + parts.fraction / 10000;
      parts.fraction = (parts.fraction % 10000) * 10;
    }
    for (int32_t n = exponent; n <= -1 && (parts.integer | parts.fraction) != 0; ++n) {
      // The last integer digit becomes the top fraction digit, 15 and 0 becoming 1 and 50000; the
      // lowest fraction digit falls off.
      parts.fraction = parts.fraction / 10 + (parts.integer % 10) * 10000;
      parts.integer /= 10;
    }
  }
  *out = PartsValue(parts, format, clamps);
  return SVG_DONE;
}

bool IsExponentMark(uint8_t c) { return c == 'e' || c == 'E'; }

// A number, with an exponent when the text holds an e or E anywhere: the
// text before the first mark is the mantissa and the rest, itself a number
// (which may hold marks again), truncated to a whole exponent. The chain is
// evaluated from its last mark backwards, so no input nests calls.
int ParseNumberIn(const char* text, int32_t length, const NumberFormat& format, int32_t* out,
                  int32_t* clamps) {
  int32_t ignored;
  // Callers may pass no clamps; the writes below then go to a local.
  if (clamps == nullptr) clamps = &ignored;
  *clamps = 0;
  if (text == nullptr || length <= 0) return SVG_MALFORMED;
  int32_t mark = length - 1;
  while (mark >= 0 && !IsExponentMark(At(text, mark))) --mark;
  NumberParts parts;
  if (mark < 0) {
    int result = ScanPlain(text, length, format.fraction_digits, &parts);
    if (result != SVG_DONE) return result;
    *out = PartsValue(parts, format, clamps);
    return SVG_DONE;
  }
  // The innermost exponent: the text after the last mark.
  int32_t value, value_clamps;
  // A mark with nothing after it fails here, since an empty text is no number.
  int result = ScanPlain(text + mark + 1, length - mark - 1, kFormat8.fraction_digits, &parts);
  if (result != SVG_DONE) return result;
  value = PartsValue(parts, kFormat8, &value_clamps);
  int32_t end = mark;  // the segment before `end` is the next mantissa
  // Each round takes the segment before the last mark handled and moves it by the value so far.
  // For "3e1e0", 0 moves "1" to 1, and 1 moves "3" to 30.
  for (;;) {
    int32_t start = end - 1;
    while (start >= 0 && !IsExponentMark(At(text, start))) --start;
    const bool first = start < 0;
    // Only the leading mantissa is in the caller's format; the segments after it are exponents and
    // are read as Fx8, which is why value / 256 is the whole exponent.
    const NumberFormat& f = first ? format : kFormat8;
    int32_t segment_clamps;
    result = ScaledValue(text + start + 1, end - start - 1, value / 256, f, &value,
                         &segment_clamps);
    if (result != SVG_DONE) return result;
    if (first) {
      *out = value;
      *clamps = segment_clamps;
      return SVG_DONE;
    }
    end = start;
  }
}

// ---- Lengths ----

int32_t UnitOfKeyword(int32_t keyword) {
  // Percent is not here: Svg_ParseLength recognises it by its byte. -1 marks a keyword that is no
  // unit.
  switch (keyword) {
    case SVG_KW_PX: return SVG_UNIT_PX;
    case SVG_KW_PT: return SVG_UNIT_PT;
    case SVG_KW_PC: return SVG_UNIT_PC;
    case SVG_KW_MM: return SVG_UNIT_MM;
    case SVG_KW_CM: return SVG_UNIT_CM;
    case SVG_KW_IN: return SVG_UNIT_IN;
    case SVG_KW_EM: return SVG_UNIT_EM;
    case SVG_KW_EX: return SVG_UNIT_EX;
    case SVG_KW_DEG: return SVG_UNIT_DEG;
    case SVG_KW_GRAD: return SVG_UNIT_GRAD;
    case SVG_KW_RAD: return SVG_UNIT_RAD;
    case SVG_KW_HZ: return SVG_UNIT_HZ;
    case SVG_KW_KHZ: return SVG_UNIT_KHZ;
    case SVG_KW_MS: return SVG_UNIT_MS;
    case SVG_KW_S: return SVG_UNIT_S;
    default: return -1;
  }
}

// A length as a list item takes it: percentages keep their number, other
// units become user units.
int ParseUserLength(const char* text, int32_t length, Fx8* out, int32_t* clamps) {
  SvgLength value;
  int result = Svg_ParseLength(text, length, &value, clamps);
  if (result != SVG_DONE) return result;
  *out = value.unit == SVG_UNIT_PERCENT ? value.value : Svg_LengthToUser(&value, nullptr);
  return SVG_DONE;
}

// ---- Transforms ----

int TransformKind(int32_t keyword) {
  switch (keyword) {
    case SVG_KW_MATRIX: return GEO_MATRIX;
    case SVG_KW_TRANSLATE: return GEO_TRANSLATE;
    case SVG_KW_SCALE: return GEO_SCALE;
    case SVG_KW_ROTATE: return GEO_ROTATE;
    case SVG_KW_SKEWX: return GEO_SKEW_X;
    case SVG_KW_SKEWY: return GEO_SKEW_Y;
    default: return -1;
  }
}

// ---- Colours ----

int HexValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int ParseHexColor(const char* text, int32_t length, SvgColor* out) {
  if (length != 4 && length != 7) return SVG_MALFORMED;
  uint32_t value = 0;
  for (int32_t i = 1; i < length; ++i) {
    int digit = HexValue(At(text, i));
    if (digit < 0) return SVG_MALFORMED;
    // In the short form each digit is doubled by 0x11: "#f80" becomes 0xFF8800.
    value = length == 4 ? (value << 8) | (digit * 0x11) : (value << 4) | digit;
  }
  *out = value;
  return SVG_DONE;
}

int32_t LimitChannel(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

// rgb(r, g, b): the first three items between "(" and ")", each a number or
// a percentage, limited to 0-255. Anything after the third is not read.
int ParseRgbColor(const char* text, int32_t length, SvgColor* out, int32_t* clamps) {
  int32_t open = FindByte(text, 0, length, '(');
  if (open < 0) return SVG_MALFORMED;
  int32_t close = FindByte(text, open + 1, length, ')');
  const char* inner = text + open + 1;
  // Without a closing parenthesis the items run to the end of the text.
  int32_t inner_length = (close < 0 ? length : close) - open - 1;
  Trim(&inner, &inner_length);
  uint32_t value = 0;
  int32_t pos = 0;
  for (int component = 0; component < 3; ++component) {
    int32_t start, end;
    if (!NextItem(inner, inner_length, &pos, IsListSeparator, &start, &end)) return SVG_MALFORMED;
    const bool percent = inner[end - 1] == '%';
    if (percent) --end;
    if (end <= start) return SVG_MALFORMED;
    Fx8 number;
    int result = Svg_ParseNumber(inner + start, end - start, &number, clamps);
    if (result != SVG_DONE) return result;
    // The fraction is dropped before scaling: 50% gives 50 * 255 / 100 = 127, and so does 50.9%.
    int64_t whole = number / 256;
    value = (value << 8) | LimitChannel(percent ? whole * 255 / 100 : whole);
  }
  *out = value;
  return SVG_DONE;
}

// ---- Paints ----

int ParsePaintIn(const char* text, int32_t length, SvgPaintDesc* out, bool reference_allowed) {
  SvgPaintDesc paint = {};
  // Keywords come first, then colours, then references. A known keyword other than inherit,
  // currentColor and none is malformed at once and is not tried as a colour; none leaves the paint
  // all zero.
  const int32_t keyword = Svg_KeywordId(text, length);
  if (keyword >= 0) {
    if (keyword == SVG_KW_INHERIT) {
      paint.is_inherit = 1;
    } else if (keyword == SVG_KW_CURRENTCOLOR) {
      paint.is_current_color = 1;
    } else if (keyword != SVG_KW_NONE) {
      return SVG_MALFORMED;
    }
    *out = paint;
    return SVG_DONE;
  }
  if (Svg_ParseColor(text, length, &paint.color, nullptr) == SVG_DONE) {
    paint.has_color = 1;
    *out = paint;
    return SVG_DONE;
  }
  // The fallback call below passes false, so a fallback cannot be another reference and the
  // recursion is one level deep.
  if (!reference_allowed) return SVG_MALFORMED;
  const int32_t close = FindByte(text, 0, length, ')');
  if (close < 0 || close + 1 < 5 || !Str_SpanStartsWithCStr(text, close + 1, "url"))
    return SVG_MALFORMED;
  const int32_t open = FindByte(text, 0, close, '(');
  if (open < 0) return SVG_MALFORMED;
  const char* reference = text + open + 1;
  int32_t reference_length = close - open - 1;
  Trim(&reference, &reference_length);
  paint.has_reference = 1;
  // The reference points into the caller's text and is valid only as long as that text.
  paint.reference = reference;
  paint.reference_length = reference_length;
  const char* rest = text + close + 1;
  int32_t rest_length = length - close - 1;
  Trim(&rest, &rest_length);
  SvgPaintDesc fallback;
  // A fallback that does not parse is ignored, and "none" sets no flag, so both look the same as a
  // missing fallback.
  if (ParsePaintIn(rest, rest_length, &fallback, false) == SVG_DONE) {
    paint.is_current_color = fallback.is_current_color;
    paint.is_inherit = fallback.is_inherit;
    paint.has_color = fallback.has_color;
    paint.color = fallback.color;
  }
  *out = paint;
  return SVG_DONE;
}

}  // namespace

// ---- Tally ----

void Svg_TallyClear(SvgParseTally* tally) { *tally = SvgParseTally{0, 0}; }

// Clamps are added for failed results too. Only SVG_MALFORMED is swallowed; a failure such as
// SVG_NO_MEMORY passes through, so the caller still sees it.
int Svg_TallyResult(SvgParseTally* tally, int result, int32_t clamps) {
  if (tally) tally->out_of_range += clamps;
  if (result != SVG_MALFORMED) return result;
  if (tally) tally->malformed += 1;
  return SVG_DONE;
}

// ---- Numbers ----

int Svg_ParseNumber(const char* text, int32_t length, Fx8* out, int32_t* clamps) {
  // *out is written only on success. White space is not skipped: a leading blank makes the number
  // malformed.
  int32_t value;
  int result = ParseNumberIn(text, length, kFormat8, &value, clamps);
  if (result == SVG_DONE) *out = value;
  return result;
}

int Svg_ParseNumber16(const char* text, int32_t length, Fx16* out, int32_t* clamps) {
  int32_t value;
  int result = ParseNumberIn(text, length, kFormat16, &value, clamps);
  if (result == SVG_DONE) *out = value;
  return result;
}

// Unlike the lists read with NextItem, this one refuses empty items. Values appended before a
// failure stay in out.
int Svg_ParseNumberList(const char* text, int32_t length, GrowArray* out, int32_t* clamps) {
  int32_t total = 0;
  SetClamps(clamps, 0);
  int32_t i = 0;
  bool comma = false;  // a comma since the last item
  bool any = false;
  while (i < length) {
    uint8_t c = At(text, i);
    if (IsListSeparator(c)) {
      if (c == ',') {
        // White space does not clear the comma, so "1 , , 2" fails, as does a comma before the
        // first item.
        if (comma || !any) return SVG_MALFORMED;  // an empty item
        comma = true;
      }
      ++i;
      continue;
    }
    int32_t start = i;
    while (i < length && !IsListSeparator(At(text, i))) ++i;
    Fx8 value;
    int32_t item_clamps;
    int result = Svg_ParseNumber(text + start, i - start, &value, &item_clamps);
    if (result != SVG_DONE) return result;
    total += item_clamps;
    SetClamps(clamps, total);
    if (Coll_GrowArrayAppend(out, &value, 1) < 0) return SVG_NO_MEMORY;
    any = true;
    comma = false;
  }
  // A trailing comma is malformed, while an empty text succeeds with no items.
  return comma ? SVG_MALFORMED : SVG_DONE;
}

// ---- Lengths ----

int Svg_ParseLength(const char* text, int32_t length, SvgLength* out, int32_t* clamps) {
  SetClamps(clamps, 0);
  if (text == nullptr || length <= 0) return SVG_MALFORMED;
  int32_t unit = SVG_UNIT_NONE;
  int32_t number_length = length;
  if (text[length - 1] == '%') {
    unit = SVG_UNIT_PERCENT;
    number_length = length - 1;
  } else {
    while (number_length > 0 && IsLetter(At(text, number_length - 1))) --number_length;
    // The trailing run of letters is the unit, "px" in "12px". The e in "1e3" is followed by a
    // digit, so it stays with the number; a unit alone leaves a number length of 0, which fails
    // below.
    if (number_length < length) {
      unit = UnitOfKeyword(Svg_KeywordId(text + number_length, length - number_length));
      if (unit < 0) return SVG_MALFORMED;
    }
  }
  Fx8 value;
  int result = Svg_ParseNumber(text, number_length, &value, clamps);
  if (result != SVG_DONE) return result;
  Svg_LengthSet(out, value, unit);
  return SVG_DONE;
}

int Svg_ParseLengthPair(const char* text, int32_t length, Fx8* first, Fx8* second,
                        int32_t* clamps) {
  SetClamps(clamps, 0);
  int32_t cut = 0;
  while (cut < length && !IsListSeparator(At(text, cut))) ++cut;
  if (cut >= length) return SVG_MALFORMED;
  const char* a = text;
  int32_t a_length = cut;
  const char* b = text + cut + 1;
  int32_t b_length = length - cut - 1;
  Trim(&a, &a_length);
  Trim(&b, &b_length);
  if (a_length <= 0 || b_length <= 0) return SVG_MALFORMED;
  Fx8 x, y;
  // Both values are parsed into locals first, so *first and *second change only when the whole
  // pair is good.
  int32_t clamps_a, clamps_b;
  int result = ParseUserLength(a, a_length, &x, &clamps_a);
  if (result != SVG_DONE) return result;
  result = ParseUserLength(b, b_length, &y, &clamps_b);
  if (result != SVG_DONE) return result;
  SetClamps(clamps, clamps_a + clamps_b);
  *first = x;
  *second = y;
  return SVG_DONE;
}

int Svg_ParseLengthList(const char* text, int32_t length, GeoPathWriter* writer, int32_t* clamps) {
  int32_t total = 0;
  SetClamps(clamps, 0);
  int32_t pos = 0, start, end;
  // Only values are added here, no command; the check after the loop then fails if they leave the
  // writer's last command incomplete.
  while (NextItem(text, length, &pos, IsListSeparator, &start, &end)) {
    Fx8 value;
    int32_t item_clamps;
    int result = ParseUserLength(text + start, end - start, &value, &item_clamps);
    if (result != SVG_DONE) return FailWriter(writer, result);
    total += item_clamps;
    SetClamps(clamps, total);
    result = Geo_WriterAddValue(writer, value);
    if (result != SVG_DONE) return FailWriter(writer, result);
  }
  if (!Geo_PathLastCommandComplete(writer)) return FailWriter(writer, SVG_MALFORMED);
  return SVG_DONE;
}

// ---- Path data ----

int Svg_PathCommandKind(uint8_t letter, int* relative) {
  *relative = letter >= 'a' && letter <= 'z';
  // Setting bit 0x20 folds upper case to lower, 'M' 0x4D to 'm' 0x6D. No command uses e, which
  // leaves it free for exponents.
  switch (letter | 0x20) {
    case 'm': return GEO_MOVETO;
    case 'z': return GEO_CLOSEPATH;
    case 'l': return GEO_LINETO;
    case 'h': return GEO_HLINETO;
    case 'v': return GEO_VLINETO;
    case 'c': return GEO_CURVETO;
    case 's': return GEO_SMOOTH_CURVETO;
    case 'q': return GEO_QUADTO;
    case 't': return GEO_SMOOTH_QUADTO;
    case 'a': return GEO_ARC;
    default: return GEO_NOT_A_COMMAND;
  }
}

namespace {

// The end of the path number that starts an item: a second point starts a
// new number (".5.5" is two numbers), and an arc flag is the one byte 0 or 1
// even when a number follows without a separator ("0112" is flags 0 and 1,
// then 12), as path data written by optimisers packs them.
int32_t PathNumberEnd(const char* text, int32_t start, int32_t end, bool flag) {
  if (flag && (text[start] == '0' || text[start] == '1')) return start + 1;
  const int32_t point = FindByte(text, start, end, '.');
  if (point < 0) return end;
  const int32_t second = FindByte(text, point + 1, end, '.');
  return second < 0 ? end : second;
}

int ParsePathNumbersIn(const char* text, int32_t length, int kind, GeoPathWriter* writer,
                       int32_t* clamps) {
  int32_t total = 0;
  SetClamps(clamps, 0);
  Trim(&text, &length);
  int32_t pos = 0, start, end, index = 0;
  // A minus sign is a separator here, so "3-4" splits into 3 and 4, and the sign is looked up
  // afterwards in the byte before the item.
  while (NextItem(text, length, &pos, IsPathSeparator, &start, &end)) {
    // An arc takes seven values, of which the fourth and fifth are flags; the remainder keeps this
    // right when one command carries several arcs.
    const bool flag = kind == GEO_ARC && (index % 7 == 3 || index % 7 == 4);
    end = PathNumberEnd(text, start, end, flag);
    // PathNumberEnd may stop inside the item, so the next search must begin there and not after
    // it.
    pos = end;
    Fx8 value;
    int32_t item_clamps;
    int result = Svg_ParseNumber(text + start, end - start, &value, &item_clamps);
    if (result != SVG_DONE) return FailWriter(writer, result);
    if (end < length && text[end] == 'e') {
      // A lower-case e: the next item is the exponent of this number.
      int32_t exponent_start, exponent_end;
      if (!NextItem(text, length, &pos, IsPathSeparator, &exponent_start, &exponent_end))
        return FailWriter(writer, SVG_MALFORMED);
      exponent_end = PathNumberEnd(text, exponent_start, exponent_end, false);
      pos = exponent_end;
      // The number is read again from its start through the exponent, including any minus between
      // them. "25e-1" is first 25, then 2.5, stored as 640. item_clamps is replaced too, so
      // nothing counts twice.
      result = Svg_ParseNumber(text + start, exponent_end - start, &value, &item_clamps);
      if (result != SVG_DONE) return FailWriter(writer, result);
    }
    // An exponent's minus lies after start, so it is not taken for the number's sign.
    if (start > 0 && text[start - 1] == '-') value = Fx_NegWrap(value);
    total += item_clamps;
    SetClamps(clamps, total);
    result = Geo_WriterAddValue(writer, value);
    if (result != SVG_DONE) return FailWriter(writer, result);
    ++index;
  }
  return SVG_DONE;
}

}  // namespace

// GEO_NOT_A_COMMAND as the kind turns off the splitting of arc flags.
int Svg_ParsePathNumbers(const char* text, int32_t length, GeoPathWriter* writer,
                         int32_t* clamps) {
  return ParsePathNumbersIn(text, length, GEO_NOT_A_COMMAND, writer, clamps);
}

int Svg_ParsePathData(const char* text, int32_t length, GeoPathWriter* writer, int32_t* clamps) {
  int32_t total = 0;
  SetClamps(clamps, 0);
  Trim(&text, &length);
  int relative;
  // The first byte must be a command letter, since numbers before it would belong to none.
  if (length <= 0 || Svg_PathCommandKind(At(text, 0), &relative) == GEO_NOT_A_COMMAND)
    return FailWriter(writer, SVG_MALFORMED);
  int32_t i = 0;
  while (i < length) {
    const int kind = Svg_PathCommandKind(At(text, i), &relative);
    // The previous command must have all its values before a new one is added; the last one is
    // checked after the loop.
    if (!Geo_PathLastCommandComplete(writer)) return FailWriter(writer, SVG_MALFORMED);
    int result = Geo_WriterAddCommand(writer, kind, relative);
    if (result != SVG_DONE) return FailWriter(writer, result);
    int32_t next = i + 1;
    // This scan overwrites relative, so the command has to be added before it; the next round sets
    // it afresh.
    while (next < length && Svg_PathCommandKind(At(text, next), &relative) == GEO_NOT_A_COMMAND)
      ++next;
    int32_t segment_clamps;
    result = ParsePathNumbersIn(text + i + 1, next - i - 1, kind, writer, &segment_clamps);
    total += segment_clamps;
    SetClamps(clamps, total);
    if (result != SVG_DONE) return FailWriter(writer, result);
    i = next;
  }
  if (!Geo_PathLastCommandComplete(writer)) return FailWriter(writer, SVG_MALFORMED);
  return SVG_DONE;
}

int Svg_ParsePathSegment(const char* text, int32_t length, int kind, GeoPathWriter* writer,
                         int32_t* clamps) {
  SetClamps(clamps, 0);
  if (!Geo_PathLastCommandComplete(writer)) return FailWriter(writer, SVG_MALFORMED);
  // The command is added as absolute, and this function does not check that the numbers complete
  // it.
  int result = Geo_WriterAddCommand(writer, kind, 0);
  if (result != SVG_DONE) return FailWriter(writer, result);
  return ParsePathNumbersIn(text, length, kind, writer, clamps);
}

// ---- viewBox ----

int Svg_ParseViewBox(const char* text, int32_t length, Fx8 out[4], int32_t* clamps) {
  SetClamps(clamps, 0);
  Fx8 values[4];
  int32_t total = 0, pos = 0, start, end;
  // Exactly four numbers are taken and text after the fourth is not read. out and the clamp total
  // are filled only when all four are good.
  for (Fx8& value : values) {
    if (!NextItem(text, length, &pos, IsListSeparator, &start, &end)) return SVG_MALFORMED;
    int32_t item_clamps;
    int result = Svg_ParseNumber(text + start, end - start, &value, &item_clamps);
    if (result != SVG_DONE) return result;
    total += item_clamps;
  }
  for (int i = 0; i < 4; ++i) out[i] = values[i];
  SetClamps(clamps, total);
  return SVG_DONE;
}

int Svg_ParseViewBoxPath(const char* text, int32_t length, GeoPathWriter* writer,
                         int32_t* clamps) {
  Fx8 values[4];
  int result = Svg_ParseViewBox(text, length, values, clamps);
  if (result != SVG_DONE) return FailWriter(writer, result);
  // The four numbers are stored in reading order as the values of one moveto command.
  result = Geo_WriterAddCommand(writer, GEO_MOVETO, 0);
  for (int i = 0; i < 4 && result == SVG_DONE; ++i) result = Geo_WriterAddValue(writer, values[i]);
  return result == SVG_DONE ? result : FailWriter(writer, result);
}

// ---- Transform lists ----

int Svg_ParseTransformList(const char* text, int32_t length, GeoPathWriter* writer,
                           int32_t* clamps) {
  int32_t total = 0;
  SetClamps(clamps, 0);
  int32_t close = FindByte(text, 0, length, ')');
  if (close < 0) return FailWriter(writer, SVG_MALFORMED);
  int32_t piece = 0;  // start of the current piece
  int32_t transforms = 0;
  // Each piece ends at a closing parenthesis, as "translate(10)" and " rotate(45)"; text after the
  // last one is not read.
  for (; close >= 0; piece = close + 1, close = FindByte(text, piece, length, ')')) {
    const int32_t open = FindByte(text, piece, close, '(');
    if (open < 0) return FailWriter(writer, SVG_MALFORMED);
    int32_t name = piece;
    while (name < open && !IsLetter(At(text, name))) ++name;
    // A piece without a name ends the list, which is then malformed.
    if (name >= open) return FailWriter(writer, SVG_MALFORMED);
    int32_t name_end = name;
    while (name_end < open && IsLetter(At(text, name_end))) ++name_end;
    const int kind = TransformKind(Svg_KeywordId(text + name, name_end - name));
    if (kind < 0 || !Geo_PathLastCommandComplete(writer)) return FailWriter(writer, SVG_MALFORMED);
    int result = Geo_WriterAddCommand(writer, kind, 0);
    if (result != SVG_DONE) return FailWriter(writer, result);
    int32_t pos = open + 1, start, end;
    while (NextItem(text, close, &pos, IsListSeparator, &start, &end)) {
      Fx8 value;
      int32_t item_clamps;
      result = Svg_ParseNumber(text + start, end - start, &value, &item_clamps);
      if (result != SVG_DONE) return FailWriter(writer, result);
      total += item_clamps;
      SetClamps(clamps, total);
      result = Geo_WriterAddValue(writer, value);
      if (result != SVG_DONE) return FailWriter(writer, result);
    }
    ++transforms;
  }
  // The last transform has no successor to check it, so its values are checked here.
  if (transforms == 0 || !Geo_PathLastCommandComplete(writer))
    return FailWriter(writer, SVG_MALFORMED);
  return SVG_DONE;
}

int Svg_ParseTransformMatrix(const char* text, int32_t length, GeoMatrix* out, int32_t* clamps) {
  GeoPath path;
  // The transform list is collected in a temporary path, which is freed on success and failure
  // alike once it exists; the writer is ended before the range is read.
  if (!Geo_PathInit(&path)) return SVG_NO_MEMORY;
  GeoPathRange range;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path, &range);
  int result = Svg_ParseTransformList(text, length, &writer, clamps);
  Geo_WriterEnd(&writer);
  if (result == SVG_DONE) result = Geo_MatrixFromTransformList(&path, &range, out);
  Geo_PathFree(&path);
  return result;
}

// ---- preserveAspectRatio ----

int Svg_ParseAspectRatio(const char* text, int32_t length, SvgAspectRatio* out) {
  static constexpr struct {
    int32_t keyword;
    int32_t align;
  } kAligns[] = {
      {SVG_KW_NONE, SVG_ALIGN_NONE},          {SVG_KW_XMINYMIN, SVG_ALIGN_XMIN_YMIN},
      {SVG_KW_XMIDYMIN, SVG_ALIGN_XMID_YMIN}, {SVG_KW_XMAXYMIN, SVG_ALIGN_XMAX_YMIN},
      {SVG_KW_XMINYMID, SVG_ALIGN_XMIN_YMID}, {SVG_KW_XMIDYMID, SVG_ALIGN_XMID_YMID},
      {SVG_KW_XMAXYMID, SVG_ALIGN_XMAX_YMID}, {SVG_KW_XMINYMAX, SVG_ALIGN_XMIN_YMAX},
      {SVG_KW_XMIDYMAX, SVG_ALIGN_XMID_YMAX}, {SVG_KW_XMAXYMAX, SVG_ALIGN_XMAX_YMAX},
  };
  // SVG_ALIGN_UNSET tells that no alignment was read; the word none sets SVG_ALIGN_NONE instead,
  // which is a valid answer.
  SvgAspectRatio value = {0, SVG_ALIGN_UNSET};
  int32_t pos = 0, start, end;
  // The order is fixed: an optional defer, a required alignment, then an optional slice, separated
  // by white space or control bytes but not by commas.
  if (!NextItem(text, length, &pos, IsSpaceOrControl, &start, &end)) return SVG_MALFORMED;
  if (Str_SpanEqualsCStr(text + start, end - start, "defer")) {
    value.flags |= SVG_ASPECT_DEFER;
    if (!NextItem(text, length, &pos, IsSpaceOrControl, &start, &end)) return SVG_MALFORMED;
  }
  const int32_t keyword = Svg_KeywordId(text + start, end - start);
  for (const auto& entry : kAligns) {
    if (entry.keyword == keyword) value.align = entry.align;
  }
  if (value.align == SVG_ALIGN_UNSET) return SVG_MALFORMED;
  // Any other third word leaves the slice flag clear and is not an error.
  if (NextItem(text, length, &pos, IsSpaceOrControl, &start, &end) &&
      Str_SpanEqualsCStr(text + start, end - start, "slice")) {
    value.flags |= SVG_ASPECT_SLICE;
  }
  *out = value;
  return SVG_DONE;
}

// ---- Colours and paints ----

int Svg_ParseColor(const char* text, int32_t length, SvgColor* out, int32_t* clamps) {
  SetClamps(clamps, 0);
  if (text == nullptr || length <= 0) return SVG_MALFORMED;
  if (const ColorNameRecord* name = Doc_LookupColorName(text, length)) {
    *out = name->rgb;
    return SVG_DONE;
  }
  if (text[0] == '#') return ParseHexColor(text, length, out);
  if (length >= 5 && Str_SpanStartsWithCStr(text, length, "rgb"))
    return ParseRgbColor(text, length, out, clamps);
  return SVG_MALFORMED;
}

int Svg_ParsePaint(const char* text, int32_t length, SvgPaintDesc* out, int reference_allowed) {
  if (text == nullptr || length < 0) return SVG_MALFORMED;
  return ParsePaintIn(text, length, out, reference_allowed != 0);
}

// ---- Font keywords ----

namespace {
struct KeywordCode {
  int32_t keyword;
  uint8_t code;
};
// The array size is deduced, so rows can be added to a table without a count; *out is left alone
// when no row fits.
template <size_t N>
int CodeOf(const KeywordCode (&table)[N], int32_t keyword, uint8_t* out) {
  for (const KeywordCode& entry : table) {
    if (entry.keyword == keyword) {
      *out = entry.code;
      return SVG_DONE;
    }
  }
  return SVG_MALFORMED;
}
}  // namespace

int Svg_FontStyleCode(int32_t keyword, uint8_t* out) {
  static constexpr KeywordCode kCodes[] = {
      {SVG_KW_NORMAL, 0}, {SVG_KW_ITALIC, 1}, {SVG_KW_OBLIQUE, 2}};
  return CodeOf(kCodes, keyword, out);
}
int Svg_FontVariantCode(int32_t keyword, uint8_t* out) {
  static constexpr KeywordCode kCodes[] = {{SVG_KW_NORMAL, 0}, {SVG_KW_SMALL_CAPS, 1}};
  return CodeOf(kCodes, keyword, out);
}
int Svg_FontStretchCode(int32_t keyword, uint8_t* out) {
  // Codes run from widest to narrowest with normal at 4. Wider and narrower get the code of
  // normal, not one relative to a parent.
  static constexpr KeywordCode kCodes[] = {
      {SVG_KW_ULTRA_EXPANDED, 0}, {SVG_KW_EXTRA_EXPANDED, 1},  {SVG_KW_EXPANDED, 2},
      {SVG_KW_SEMI_EXPANDED, 3},  {SVG_KW_NORMAL, 4},          {SVG_KW_SEMI_CONDENSED, 5},
      {SVG_KW_CONDENSED, 6},      {SVG_KW_EXTRA_CONDENSED, 7}, {SVG_KW_ULTRA_CONDENSED, 8},
      {SVG_KW_WIDER, 4},          {SVG_KW_NARROWER, 4}};
  return CodeOf(kCodes, keyword, out);
}
int Svg_FontWeightCode(int32_t keyword, uint8_t* out) {
  // A numeric weight n has code n / 100 - 1, so 400 is 3 and 700 is 6. Bolder and lighter are
  // fixed at the codes of 500 and 300.
  static constexpr KeywordCode kCodes[] = {
      {SVG_KW_100, 0},    {SVG_KW_200, 1},  {SVG_KW_300, 2},    {SVG_KW_400, 3},
      {SVG_KW_500, 4},    {SVG_KW_600, 5},  {SVG_KW_700, 6},    {SVG_KW_800, 7},
      {SVG_KW_900, 8},    {SVG_KW_NORMAL, 3}, {SVG_KW_BOLD, 6}, {SVG_KW_BOLDER, 4},
      {SVG_KW_LIGHTER, 2}};
  return CodeOf(kCodes, keyword, out);
}

// ---- Style attribute ----

int Svg_ParseStyle(const char* text, int32_t length, SvgStyleFn callback, void* context) {
  // The callback gets trimmed spans pointing into text, not terminated copies, in the order they
  // are written.
  int32_t start = 0;
  while (start < length) {
    int32_t end = FindByte(text, start, length, ';');
    if (end < 0) end = length;
    // Only the first colon splits, so "a:b:c" gives the name a and the value b:c. A declaration
    // without a colon, such as the empty one in ";;", is skipped.
    const int32_t colon = FindByte(text, start, end, ':');
    if (colon >= 0) {
      const char* name = text + start;
      int32_t name_length = colon - start;
      const char* value = text + colon + 1;
      int32_t value_length = end - colon - 1;
      Trim(&name, &name_length);
      Trim(&value, &value_length);
      int result = callback(name, name_length, value, value_length, context);
      // SVG_ABSENT from the callback does not stop the reading; another failure ends it at once.
      if (result != SVG_DONE && result != SVG_ABSENT) return result;
    }
    start = end + 1;
  }
  return SVG_DONE;
}
