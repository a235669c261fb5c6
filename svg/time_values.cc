/*
 * Reads timing attribute text: clock values such as 1:02:03 or 2.5s, begin and end lists,
 * durations, repeat counts and keywords. Numbers with fractions go through Svg_ParseDecimal, and
 * clock results pass one range check before they are handed out as milliseconds. List parsing cuts
 * the graph's text at semicolons, reads each piece as an offset, event, syncbase, repeat or access
 * key spec, and gives it to the timing graph in source order. Specs hold positions in that text,
 * not copies, so its bytes must stay in place behind the handle.
 */
#include "svg/time_values.h"

#include <cstddef>

#include "base/bytes.h"
#include "svg/raster/results.h"

namespace {

// Seven digits keep both the fraction (at most 9999999) and its denominator (10000000) within
// int32.
constexpr int32_t kMaxFractionDigits = 7;
constexpr int64_t kIntegerCap = 0x7FFFFFFF;  // integers saturate here

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
// Trimmed at both ends of begin and end values, and where a value splits.
bool IsSpaceOrControl(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // spaces, cutting UTF-8 names apart.
  auto u = static_cast<uint8_t>(c);
  return u <= 0x20 || u == 0x7F;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool SpanIs(const char* text, int32_t length, const char* word) {
  return Str_SpanEqualsCStr(text, length, word) != 0;
}

// For a blank span both positions meet, so callers test start == end to find an empty value.
void Trim(const char* text, int32_t* start, int32_t* end) {
  while (*start < *end && IsSpaceOrControl(text[*start])) ++*start;
  while (*end > *start && IsSpaceOrControl(text[*end - 1])) --*end;
}

struct Integer {
  int64_t value;     // saturated at kIntegerCap in magnitude
  int32_t end;       // position behind the digits
  int32_t digits;    // digits read
  // Kept apart from value because -0 has no sign of its own: Svg_ParseDecimal needs it to make the
  // fraction of "-0.5" negative.
  bool negative;
};

// Leading spaces, an optional sign, decimal digits.
Integer ScanInteger(const char* text, int32_t length) {
  Integer out = {0, 0, 0, false};
  int32_t i = 0;
  while (i < length && IsSpace(text[i])) ++i;
  if (i < length && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  for (; i < length && IsDigit(text[i]); ++i, ++out.digits) {
    out.value = out.value * 10 + (text[i] - '0');
    // The cap is applied after each digit, so the next step is at most 2147483647 x 10 + 9 and
    // cannot overflow int64. Digits go on being consumed, which keeps end right for long numbers.
    if (out.value > kIntegerCap) out.value = kIntegerCap;
  }
  out.end = i;
  if (out.negative) out.value = -out.value;
  return out;
}

// A whole text that is one integer.
bool WholeInteger(const char* text, int32_t length, int64_t* out) {
  Integer n = ScanInteger(text, length);
  *out = n.value;
  return n.digits > 0 && n.end == length;
}

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int OutOfRange(int32_t* out) {
  *out = kSvgTimeUnresolved;
  return SVG_OVERFLOW;
}
int Finish(int64_t ms, int32_t* out) {
  // kSvgTimeUnresolved stands for "no time", so a result that reaches it counts as out of range
  // instead of being mistaken for the marker.
  if (ms >= kSvgTimeUnresolved || ms < INT32_MIN) return OutOfRange(out);
  *out = static_cast<int32_t>(ms);
  return 0;
}

int32_t Find(const char* text, int32_t from, int32_t to, char c) {
  for (int32_t i = from; i < to; ++i)
    if (text[i] == c) return i;
  return -1;
}
int32_t FindLast(const char* text, int32_t from, int32_t to, char c) {
  for (int32_t i = to - 1; i >= from; --i)
    if (text[i] == c) return i;
  return -1;
}
// The first sign, space or control byte, or `to` when none.
int32_t FindOffsetSplit(const char* text, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i)
    if (text[i] == '+' || text[i] == '-' || IsSpaceOrControl(text[i])) return i;
  return to;
}

// The offset behind a split: trimmed, a signed clock value; 0 without one.
bool ReadOffset(const char* text, int32_t split, int32_t end, bool had_split, int32_t* out) {
  *out = 0;
  if (!had_split) return true;
  // The split may be a space before the sign: in "a.end +2s" it is trimmed away and "+2s" is left
  // to parse. A bad or overflowing offset rejects the whole value.
  int32_t start = split;
  Trim(text, &start, &end);
  return Svg_ParseSignedClockValue(text + start, end - start, out) == 0;
}

struct EventName {
  const char* name;
  int32_t code;
};
constexpr EventName kEvents[] = {
    {"beginEvent", SVG_DEP_BEGIN_EVENT}, {"endEvent", SVG_DEP_END_EVENT},
    {"activate", SVG_DEP_ACTIVATE},      {"focusin", SVG_DEP_FOCUS_IN},
    {"focusout", SVG_DEP_FOCUS_OUT},
};

bool AccessKeySpec(SvgTimeSpec* out, const char* base, int32_t start, int32_t end) {
  // For "accessKey(a)+2s" the split is 12 bytes from start, 3 behind the word, with the key at
  // byte 10. The length test comes before the bracket tests, so those read inside the value. The
  // 12 byte span is kept as the name because Svg_TimingKeyPress looks up the same text.
  int32_t split = FindOffsetSplit(base, start + 9, end);
  int32_t offset;
  if (!ReadOffset(base, split, end, split < end, &offset)) return false;
  if (split - (start + 9) != 3 || base[start + 9] != '(' || base[start + 11] != ')') return false;
  *out = {SVG_SPEC_ACCESS_KEY, start, 12, static_cast<uint8_t>(base[start + 10]), offset};
  return true;
}

// id "." repeat(n) [offset], the id optional.
bool RepeatSpec(SvgTimeSpec* out, const char* base, int32_t start, int32_t end) {
  int32_t dot = Find(base, start, end, '.');
  int32_t name = dot < 0 ? start : dot + 1;
  int32_t split = FindOffsetSplit(base, name, end);
  int32_t offset;
  if (!ReadOffset(base, split, end, split < end, &offset)) return false;
  int32_t inner = name + 7;  // behind "repeat("
  if (split - name <= 7 || !Str_SpanEqualsCStr(base + name, 7, "repeat(")) return false;
  // In "a.repeat(3)+1s" name is 2, inner 9 and split 11; the digits end at 1, which is 11 - 9 - 1,
  // so nothing but the closing bracket follows them. The stored name is the id "a", and the count
  // is held to the int16 range.
  Integer n = ScanInteger(base + inner, split - inner);
  if (n.digits == 0 || n.end != split - inner - 1 || base[split - 1] != ')') return false;
  int64_t count = n.value < -32768 ? -32768 : n.value > 32767 ? 32767 : n.value;
  int32_t id_length = dot < 0 ? 0 : dot - start;
  *out = {SVG_SPEC_REPEAT, start, id_length, static_cast<int32_t>(count), offset};
  return true;
}

int ParseList(CellRef element, SvgTimingGraph* graph, int32_t offset, int32_t length,
              bool begin) {
  if (length <= 0 || graph->text == nullptr) return 0;
  int32_t end = offset + length;
  for (int32_t pos = offset; pos <= end;) {
    // Read through the handle again on each round, since adding a spec allocates; positions stay
    // right even if the text block moves.
    const char* base = static_cast<const char*>(*graph->text);
    int32_t semi = Find(base, pos, end, ';');
    if (semi < 0) semi = end;
    // Empty pieces add nothing, while unreadable ones add an indefinite spec: "3s;;foo" gives an
    // offset of 3000 and one indefinite.
    if (semi > pos) {
      SvgTimeSpec spec;
      if (!Svg_ParseTimeSpec(&spec, pos, semi - pos, base)) spec = {SVG_SPEC_INDEFINITE, 0, 0, 0, 0};
      int ok = begin ? Svg_TimingAddBeginSpec(graph, element, &spec)
                     : Svg_TimingAddEndSpec(graph, element, &spec);
      // Specs added before the failure stay in the element's list.
      if (!ok) return 0;
    }
    pos = semi + 1;
  }
  return 1;
}

int ParseDuration(SvgAnimTime* field, const char* text, int32_t length) {
  if (SpanIs(text, length, "indefinite")) {
    *field = {SVG_TIME_INDEFINITE, kSvgTimeUnresolved};
    return 1;
  }
  int32_t ms;
  if (Svg_ParseClockValue(text, length, &ms) != 0) {
    *field = {SVG_TIME_UNSPECIFIED, 0};
    return 0;
  }
  // A negative duration is rejected but leaves the field as it was, whereas a malformed or
  // overflowing one resets it to unspecified.
  if (ms < 0) return 0;
  *field = {SVG_TIME_DEFINITE, ms};
  return 1;
}

struct Keyword {
  const char* text;
  int32_t value;
};
template <size_t N>
int ParseKeyword(int32_t* out, const char* text, int32_t length, const Keyword (&table)[N]) {
  for (const Keyword& k : table) {
    if (SpanIs(text, length, k.text)) {
      *out = k.value;
      return 1;
    }
  }
  return 0;
}
template <size_t N>
int ParseTrimmedKeyword(int32_t* out, const char* text, int32_t length,
                        const Keyword (&table)[N]) {
  // Only fill and restart allow spaces or control bytes around the word; the other keyword parsers
  // compare the text as given.
  int32_t start = 0, end = length;
  Trim(text, &start, &end);
  return ParseKeyword(out, text + start, end - start, table);
}

}  // namespace

int Svg_ParseDecimal(const char* text, int32_t length, int32_t* out_integer, int32_t* out_fraction,
                     int32_t* out_denominator, int32_t* out_end, int32_t* out_left) {
  if (length <= 0) return SVG_MALFORMED;
  int32_t dot = Find(text, 0, length, '.');
  // The integer scan stops at the dot and must reach it, so "1x.5" is malformed. Either side of
  // the dot may lack digits but not both: ".5" and "5." pass, "." does not.
  Integer whole = ScanInteger(text, dot < 0 ? length : dot);
  int32_t fraction = 0, denominator = 1, end = whole.end;
  if (dot < 0) {
    if (whole.digits == 0) return SVG_MALFORMED;
  } else {
    if (whole.end != dot) return SVG_MALFORMED;
    int32_t digits = 0;
    for (end = dot + 1; end < length && IsDigit(text[end]); ++end, ++digits) {
      // Further digits are skipped but still consumed, so that left counts the unit alone:
      // "0.123456789s" gives 1234567 / 10000000 with left 1.
      if (digits < kMaxFractionDigits) {
        fraction = fraction * 10 + (text[end] - '0');
        denominator *= 10;
      }
    }
    if (whole.digits == 0 && digits == 0) return SVG_MALFORMED;
    if (whole.negative) fraction = -fraction;
  }
  *out_integer = Clamp32(whole.value);
  *out_fraction = fraction;
  *out_denominator = denominator;
  *out_end = end;
  *out_left = length - end;
  return 0;
}

int Svg_ParseTimecount(const char* text, int32_t length, int32_t* out_ms) {
  int32_t integer, fraction, denominator, end, left;
  if (Svg_ParseDecimal(text, length, &integer, &fraction, &denominator, &end, &left) != 0)
    return SVG_MALFORMED;
  const char* unit = text + end;
  int64_t i = integer, f = fraction, d = denominator;
  // A number without a unit counts as seconds: "1.5" is 1000 + 5 x 1000 / 10 = 1500. Parts of a
  // millisecond are cut off.
  if (left == 0 || (left == 1 && unit[0] == 's'))
    return Finish(i * 1000 + (d <= 1000 ? f * 1000 / d : f / (d / 1000)), out_ms);
  if (left == 1 && unit[0] == 'h') {
    if (i > 596 || f > 596) return OutOfRange(out_ms);
    return Finish(i * 3600000 + f * 3600000 / d, out_ms);
  }
  // The fraction is dropped here, so "2.7ms" is 2.
  if (left == 2 && unit[0] == 'm' && unit[1] == 's') return Finish(i, out_ms);
  if (left == 3 && SpanIs(unit, 3, "min")) {
    if (i > 35791) return OutOfRange(out_ms);
    return Finish(i * 60000 + (f <= 35791 ? f * 60000 / d : f / ((d / 1000) / 60)), out_ms);
  }
  return SVG_MALFORMED;
}

int Svg_ParseClockValue(const char* text, int32_t length, int32_t* out_ms) {
  if (length <= 0) return SVG_MALFORMED;
  // Works from the right: seconds behind the last colon, two bytes of minutes before it, then
  // hours if there is another colon. "1:02:03" gives (3 + (2 + 1 x 60) x 60) x 1000 = 3723000.
  int32_t last = FindLast(text, 0, length, ':');
  if (last < 0) return Svg_ParseTimecount(text, length, out_ms);
  int32_t seconds, fraction, denominator, end, left;
  if (Svg_ParseDecimal(text + last + 1, length - last - 1, &seconds, &fraction, &denominator, &end,
                       &left) != 0 ||
      seconds < 0 || seconds > 59 || fraction < 0)
    return SVG_MALFORMED;
  int64_t ms = fraction >= 2147484 ? fraction / (denominator / 1000)
                                   : static_cast<int64_t>(fraction) * 1000 / denominator;
  int32_t second = FindLast(text, 0, last, ':');
  int32_t minutes_at = second < 0 ? 0 : second + 1;
  int64_t minutes, hours = 0;
  if (last - minutes_at != 2 || !WholeInteger(text + minutes_at, 2, &minutes) || minutes < 0 ||
      minutes > 59)
    return SVG_MALFORMED;
  if (second >= 0 && !WholeInteger(text, second, &hours)) return SVG_MALFORMED;
  // Large hours are capped, not refused: 595:59:59.999 is 2145599999 ms and fits int32, so
  // 700:00:00 reads as 595:00:00.
  if (hours > 595) hours = 595;
  return Finish(ms + (seconds + (minutes + hours * 60) * 60) * 1000, out_ms);
}

int Svg_ParseSignedClockValue(const char* text, int32_t length, int32_t* out_ms) {
  int32_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  while (i < length && IsSpace(text[i])) ++i;
  int32_t ms;
  int result = Svg_ParseClockValue(text + i, length - i, &ms);
  if (result != 0) {
    // The overflow marker is passed on without the sign, since negating it would turn it into an
    // ordinary time. Malformed text leaves *out_ms untouched.
    if (result == SVG_OVERFLOW) *out_ms = ms;
    return result;
  }
  *out_ms = negative ? -ms : ms;
  return 0;
}

int Svg_ParseTimeSpec(SvgTimeSpec* out, int32_t offset, int32_t length, const char* base) {
  int32_t start = offset, end = offset + length;
  Trim(base, &start, &end);
  if (start == end) return 0;
  char first = base[start];
  // An XML name cannot start with a digit or a sign, so such a value can only be an offset and a
  // failed parse is final.
  if (first == '+' || first == '-' || IsDigit(first)) {
    int32_t ms;
    if (Svg_ParseSignedClockValue(base + start, end - start, &ms) != 0) return 0;
    *out = {SVG_SPEC_OFFSET, 0, 0, 0, ms};
    return 1;
  }
  if (SpanIs(base + start, end - start, "indefinite")) {
    *out = {SVG_SPEC_INDEFINITE, 0, 0, 0, 0};
    return 1;
  }
  // A failed match falls through, because an id may begin with the same letters:
  // "accessKeyPad.begin" is still read as a syncbase below.
  if (end - start >= 9 && Str_SpanEqualsCStr(base + start, 9, "accessKey") &&
      AccessKeySpec(out, base, start, end))
    return 1;
  int32_t dot = Find(base, start, end, '.');
  int32_t id_length = dot < 0 ? 0 : dot - start;
  int32_t name = dot < 0 ? start : dot + 1;
  // The split is searched behind the dot, so a hyphen inside an id is no offset: "my-id.end-2s"
  // gives id "my-id", word "end" and offset -2000.
  int32_t split = FindOffsetSplit(base, name, end);
  int32_t offset_ms;
  if (!ReadOffset(base, split, end, split < end, &offset_ms)) return 0;
  const char* word = base + name;
  int32_t word_length = split - name;
  if (SpanIs(word, word_length, "begin") || SpanIs(word, word_length, "end")) {
    // A syncbase must name another element's id, so a bare "begin" is rejected; events below may
    // do without one. The stored code is 1 for begin and 2 for end, as DependencyKindOf expects.
    if (id_length == 0) return 0;
    *out = {SVG_SPEC_SYNCBASE, start, id_length, word_length == 5 ? 1 : 2, offset_ms};
    return 1;
  }
  if (word_length > 7 && Str_SpanEqualsCStr(word, 7, "repeat("))
    return RepeatSpec(out, base, start, end) ? 1 : 0;
  for (const EventName& event : kEvents) {
    if (SpanIs(word, word_length, event.name)) {
      *out = {SVG_SPEC_EVENT, start, id_length, event.code, offset_ms};
      return 1;
    }
  }
  return 0;
}

int Svg_ParseBeginList(CellRef element, SvgTimingGraph* graph, int32_t offset, int32_t length) {
  return ParseList(element, graph, offset, length, true);
}
int Svg_ParseEndList(CellRef element, SvgTimingGraph* graph, int32_t offset, int32_t length) {
  return ParseList(element, graph, offset, length, false);
}

int Svg_ParseDur(SvgTimedElement* element, const char* text, int32_t length) {
  return ParseDuration(&element->dur, text, length);
}
int Svg_ParseRepeatDur(SvgTimedElement* element, const char* text, int32_t length) {
  return ParseDuration(&element->repeat_dur, text, length);
}

int Svg_ParseRepeatCount(SvgTimedElement* element, const char* text, int32_t length) {
  if (SpanIs(text, length, "indefinite")) {
    element->repeat_count = {SVG_TIME_INDEFINITE, kSvgTimeUnresolved};
    return 1;
  }
  int32_t start = 0, end = length;
  Trim(text, &start, &end);
  int32_t integer, fraction, denominator, stop, left;
  if (Svg_ParseDecimal(text + start, end - start, &integer, &fraction, &denominator, &stop,
                       &left) != 0 ||
      left != 0) {
    element->repeat_count = {SVG_TIME_UNSPECIFIED, 0};
    return 0;
  }
  // Counts are kept in 256ths of an iteration: "2.5" is 2 x 256 + 5 x 256 / 10 = 640.
  int64_t count = static_cast<int64_t>(integer) * 256 + static_cast<int64_t>(fraction) * 256 /
                                                           denominator;
  // Zero, negative and tiny counts (0.003 x 256 cuts to 0) are accepted but leave the count
  // unspecified.
  if (count <= 0) {
    element->repeat_count = {SVG_TIME_UNSPECIFIED, 0};
    return 1;
  }
  // Stays below kSvgTimeUnresolved, the value that goes with an indefinite count.
  if (count >= kSvgTimeUnresolved) count = kSvgTimeUnresolved - 1;
  element->repeat_count = {SVG_TIME_DEFINITE, static_cast<int32_t>(count)};
  return 1;
}

int Svg_ParseFill(SvgTimedElement* element, const char* text, int32_t length) {
  // EndInterval tests fill for the value 1 to freeze, so the two must stay in step.
  static constexpr Keyword kFill[] = {{"freeze", 1}, {"remove", 0}};
  return ParseTrimmedKeyword(&element->fill, text, length, kFill);
}
int Svg_ParseRestart(SvgTimedElement* element, const char* text, int32_t length) {
  static constexpr Keyword kRestart[] = {{"always", SVG_RESTART_ALWAYS},
                                         {"whenNotActive", SVG_RESTART_WHEN_NOT_ACTIVE},
                                         {"never", SVG_RESTART_NEVER}};
  return ParseTrimmedKeyword(&element->restart, text, length, kRestart);
}

int Svg_ParseAnimationKind(int32_t* out, const char* text, int32_t length) {
  static constexpr Keyword kKinds[] = {{"animate", 0},       {"set", 1},
                                       {"animateColor", 2},  {"animateMotion", 3},
                                       {"animateTransform", 4}};
  return ParseKeyword(out, text, length, kKinds);
}
int Svg_ParseAdditive(int32_t* out, const char* text, int32_t length) {
  static constexpr Keyword kAdditive[] = {{"replace", 0}, {"sum", 1}};
  return ParseKeyword(out, text, length, kAdditive);
}
int Svg_ParseAccumulate(int32_t* out, const char* text, int32_t length) {
  static constexpr Keyword kAccumulate[] = {{"none", 0}, {"sum", 1}};
  return ParseKeyword(out, text, length, kAccumulate);
}
int Svg_ParseCalcMode(int32_t* out, const char* text, int32_t length) {
  static constexpr Keyword kModes[] = {{"linear", 0}, {"discrete", 1}, {"paced", 2}, {"spline", 3}};
  return ParseKeyword(out, text, length, kModes);
}
