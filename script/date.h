// Date arithmetic of the script engine: building a date from its calendar
// components, the valid range, the number form and the text layouts.
//
// Does not: convert script values (the Date methods convert their arguments
// to numbers first), create Date objects, or read the clock. Local time is
// the device's zone with its real offset at the instant concerned, daylight
// saving included.
//
// A date is a TimeValue (days since 1970-01-01 and milliseconds into the
// day, UTC) plus a valid flag; an invalid date is NaN to scripts.
#pragma once

#include <cstdint>

#include "base/time.h"
#include "script/jsstring.h"
#include "script/value.h"

struct ScriptEnvironment;

constexpr int32_t JS_DATE_MAX_DAYS = 100000000;  // the last valid day (with 0 milliseconds)
constexpr int32_t JS_DATE_MS_PER_DAY = 86400000;

// Components of a date, in the order of the Date constructor's arguments.
enum : int32_t {
  JS_DATE_YEAR = 0,
  JS_DATE_MONTH = 1,
  JS_DATE_DAY = 2,
  JS_DATE_HOURS = 3,
  JS_DATE_MINUTES = 4,
  JS_DATE_SECONDS = 5,
  JS_DATE_MILLISECONDS = 6,
};

// Text layouts of Js_DateToText.
enum : int32_t {
  JS_DATE_TEXT_FULL = 0,         // toString, Date called as a function
  JS_DATE_TEXT_DATE = 1,         // toDateString
  JS_DATE_TEXT_TIME = 2,         // toTimeString
  JS_DATE_TEXT_LOCALE = 3,       // toLocaleString
  JS_DATE_TEXT_LOCALE_DATE = 4,  // toLocaleDateString
  JS_DATE_TEXT_LOCALE_TIME = 5,  // toLocaleTimeString
  JS_DATE_TEXT_UTC = 6,          // toUTCString, toGMTString
  JS_DATE_TEXT_COUNT = 7,
};

enum : uint32_t {
  JS_DATE_UTC = 1,        // the components are UTC, not local time
  JS_DATE_YEAR_RULE = 2,  // a year 0-99 means 1900-1999
};

// 1 when the value lies within +-8.64e15 milliseconds of 1970.
int Js_DateInRange(const TimeValue* value);

// Builds a date from components first .. 6: the first count from values,
// the rest (and those before first) from defaults (year, month 0-11, day,
// hours, minutes, seconds, milliseconds). Non-finite components make it
// invalid; the others are truncated and carry into the larger ones. Answers
// the valid flag (range included).
int Js_MakeDate(const double* values, int32_t count, int32_t first, const double* defaults,
                uint32_t flags, TimeValue* out);
// The fields of a date as MakeDate defaults, local or UTC.
void Js_DateDefaults(const TimeValue* value, uint32_t flags, double* out);

// A number of milliseconds since 1970 as a date; answers the valid flag.
int Js_NumberToTimeValue(double number, TimeValue* out);
// The number form: an integer when it fits in 32 bits, else a double; NaN
// for an invalid date and in the integer-only profile.
void Js_TimeValueToNumber(JsValue* out, int valid, const TimeValue* value,
                          const ScriptEnvironment* environment);
// The zone offset of a date in minutes (UTC minus local time).
int32_t Js_DateZoneOffset(const TimeValue* value);

// A host's own date texts: an environment whose user word points at one
// (Js_SetEnvironmentUserWord) has its dates' texts made by `text`, called
// with the valid flag, the date, the layout and the environment's character
// set; it answers a new string, or null when memory is short.
struct JsDateTextHook {
  ScriptString (*text)(int valid, const TimeValue* value, int32_t layout, int32_t charset);
};

// The date in a layout as a new string, "NaN" for an invalid date, or the
// environment's date-text hook's (none: null environment or user word);
// null when memory is short.
ScriptString Js_DateToText(int valid, const TimeValue* value, int32_t layout,
                           const ScriptEnvironment* environment = nullptr);
