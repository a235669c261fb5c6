/*
 * Converts script dates between calendar fields, millisecond numbers, text and a TimeValue, which
 * holds whole days plus the milliseconds within the day. Js_DateDefaults spreads a value over
 * seven slots, from year down to millisecond, and Js_MakeDate takes slots in that same order to
 * fill whatever its caller does not supply. Both conversions into a TimeValue end in
 * Js_DateInRange, so their result counts only when they answer 1. The conversions out take a
 * separate validity flag and give NaN for an invalid date, unless a text hook decides otherwise.
 */
#include "script/date.h"

#include <cmath>

#include "port/clock.h"
#include "script/number.h"
#include "script/runtime.h"
#include "script/runtime.h"

namespace {

// The layouts, and whether each shows local time.
struct DateLayout {
  const char* format;
  int local;
};
// Indexed directly by the layout number, so the order of the rows must follow the JS_DATE_TEXT_
// values.
const DateLayout kLayouts[JS_DATE_TEXT_COUNT] = {
    {"%a %b %d %H:%M:%S UTC%Z %Y", 1}, {"%a %b %d %Y", 1},   {"%H:%M:%S UTC%Z", 1},
    {"%A, %B %d, %Y %H:%M:%S", 1},     {"%A, %B %d, %Y", 1}, {"%H:%M:%S", 1},
    {"%a, %d %b %Y %H:%M:%S UTC", 0},
};

// Years the calendar functions are asked about; far beyond the valid range.
constexpr double kYearLimit = 400000;

// a / b rounded down, leaving the non-negative remainder in *a.
double CarryDown(double* a, double b) {
  // Rounding down rather than toward zero keeps the remainder usable as a field: -1 minute with b
  // = 60 gives -1 hour and leaves 59.
  double q = std::floor(*a / b);
  *a -= q * b;
  return q;
}

}  // namespace

// The upper limit is a single instant, the first millisecond of the last day, whereas the lowest
// day counts in full.
int Js_DateInRange(const TimeValue* value) {
  if (value->days == JS_DATE_MAX_DAYS) return value->milliseconds == 0;
  return value->days >= -JS_DATE_MAX_DAYS && value->days < JS_DATE_MAX_DAYS;
}

int Js_MakeDate(const double* values, int32_t count, int32_t first, const double* defaults,
                uint32_t flags, TimeValue* out) {
  double c[7];
  for (int32_t i = 0; i < 7; i++) {
    // `values[0]` belongs to slot `first`. With `first` 3 and `count` 2, hour and minute come from
    // the caller and the other five from `defaults`.
    int32_t k = i - first;
    c[i] = (k >= 0 && k < count) ? values[k] : defaults[i];
    if (!std::isfinite(c[i])) return 0;
    c[i] = std::trunc(c[i]);
  }
  // Comes after truncation and before the month carry: year 99 with month 12 becomes 1999, then
  // January 2000. Carrying first would give 100 and miss the rule.
  if ((flags & JS_DATE_YEAR_RULE) && c[0] >= 0 && c[0] <= 99) c[0] += 1900;
  // Goes from the smallest unit up, so one carry can ripple: 23:59:60 becomes 0:00:00 on the next
  // day. Days are not carried into months here, because month lengths differ.
  c[5] += CarryDown(&c[6], 1000);
  c[4] += CarryDown(&c[5], 60);
  c[3] += CarryDown(&c[4], 60);
  c[2] += CarryDown(&c[3], 24);
  c[0] += CarryDown(&c[1], 12);
  // Day numbers beyond the valid range by far cannot come back into it.
  if (std::fabs(c[0]) > kYearLimit || std::fabs(c[2]) > 4.0 * JS_DATE_MAX_DAYS) return 0;
  bool utc = flags & JS_DATE_UTC;
  TimeFields fields = {};
  fields.year = int32_t(c[0]);
  fields.month = int32_t(c[1]);
  fields.day = 1;
  TimeValue month_start;
  TimeFields back;
  if (utc) {
    Time_FromFields(&fields, &month_start);
    Time_ToFields(&month_start, &back);
  } else {
    Time_FromLocalFields(&fields, &month_start);
    Time_ToLocalFields(&month_start, &back);
  }
  // Converting the first of the month there and back shows whether the calendar functions can
  // represent that year and month.
  if (back.year != fields.year || back.month != fields.month || back.day != 1) return 0;
  // The whole date in one step, so that local time takes the offset in
  // force on that day, not on the first of the month.
  fields.day = int32_t(c[2]);
  fields.hour = int32_t(c[3]);
  fields.minute = int32_t(c[4]);
  fields.second = int32_t(c[5]);
  fields.millisecond = int32_t(c[6]);
  // The day may lie outside its month: day 0 is the day before the first, day 32 runs into the
  // next month. This estimate rejects distant results before the full conversion.
  double days = double(month_start.days) + (c[2] - 1);
  if (std::fabs(days) > 2.0 * JS_DATE_MAX_DAYS) return 0;
  if (utc)
    Time_FromFields(&fields, out);
  else
    Time_FromLocalFields(&fields, out);
  return Js_DateInRange(out);
}

void Js_DateDefaults(const TimeValue* value, uint32_t flags, double* out) {
  TimeFields f;
  if (flags & JS_DATE_UTC)
    Time_ToFields(value, &f);
  else
    Time_ToLocalFields(value, &f);
  out[0] = f.year;
  out[1] = f.month;
  out[2] = f.day;
  out[3] = f.hour;
  out[4] = f.minute;
  out[5] = f.second;
  out[6] = f.millisecond;
}

int Js_NumberToTimeValue(double number, TimeValue* out) {
  if (!std::isfinite(number)) return 0;
  // Rounding down keeps the milliseconds non-negative: -1 becomes day -1 with 86399999 ms.
  double days = std::floor(number / JS_DATE_MS_PER_DAY);
  double ms = std::trunc(number - days * JS_DATE_MS_PER_DAY);
  // Checked ahead of the cast, since a double too large for int32_t has no defined conversion.
  if (std::fabs(days) > JS_DATE_MAX_DAYS + 1.0) return 0;
  out->days = int32_t(days);
  out->milliseconds = int32_t(ms);
  Time_Normalize(out);
  return Js_DateInRange(out);
}

void Js_TimeValueToNumber(JsValue* out, int valid, const TimeValue* value,
                          const ScriptEnvironment* environment) {
  // An integer-only environment gets NaN even for a valid date. `environment` may be null.
  if (!valid || (environment && (environment->flags & JS_ENV_INTEGER_ONLY))) {
    Js_MakeNumber(out, JS_TAG_NAN, 0);
    return;
  }
  Js_MakeNormalNumber(out, double(value->days) * JS_DATE_MS_PER_DAY + value->milliseconds);
}

int32_t Js_DateZoneOffset(const TimeValue* value) {
  // Widened before multiplying, as seconds overflow 32 bits beyond 24855 days.
  return Port_GetTimeZoneBiasAt(int64_t(value->days) * 86400 + value->milliseconds / 1000);
}

ScriptString Js_DateToText(int valid, const TimeValue* value, int32_t layout,
                           const ScriptEnvironment* environment) {
  if (environment != nullptr) {
    // The environment's user word must be null or point to a JsDateTextHook. The hook runs before
    // the checks below, so it also receives invalid dates and unknown layouts.
    const auto* hook = static_cast<const JsDateTextHook*>(Js_GetEnvironmentUserWord(environment));
    if (hook != nullptr && hook->text != nullptr)
      return hook->text(valid, value, layout, environment->charset);
  }
  if (!valid || layout < 0 || layout >= JS_DATE_TEXT_COUNT) return Js_NewStringFromCString("NaN");
  const DateLayout& l = kLayouts[layout];
  TimeFields fields;
  if (l.local)
    Time_ToLocalFields(value, &fields);
  else
    Time_ToFields(value, &fields);
  char text[96];
  int32_t n = Time_Format(text, int32_t(sizeof text), l.format, &fields);
  return Js_NewString(text, n);
}
