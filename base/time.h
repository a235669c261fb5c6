// Date and time: points in time as days and milliseconds (UTC), their
// calendar fields in the proleptic Gregorian calendar, conversion to and from
// local time, the tolerant date parser of HTTP headers, cookies, cache data
// and script dates, and the strftime-like formatter of HTTP dates.
//
// Does not: know leap seconds, calendars other than the Gregorian, or zones
// other than the device's own; take locks or keep state. Local time follows
// the device's zone with its real offset at the instant concerned, daylight
// saving included; a local time that a forward change skips is read with the
// offset before the change.
//
// Results: 1 done, 0 failed. Values whose days would leave the 32-bit range
// are held at its ends.
#pragma once

#include <cstdint>

struct TimeValue {
  int32_t days;          // days since 1970-01-01, negative before
  int32_t milliseconds;  // into the day, 0 .. 86399999 after every operation
};

struct TimeFields {
  int32_t year;         // full year; 0 and below: 1 - year B.C.
  int32_t month;        // 0 .. 11
  int32_t day;          // day of month, 1 .. 31
  int32_t weekday;      // 0 .. 6, 0 = Sunday
  int32_t day_of_year;  // 0 .. 365
  int32_t hour;         // 0 .. 23
  int32_t minute;       // 0 .. 59
  int32_t second;       // 0 .. 59
  int32_t millisecond;  // 0 .. 999
};

// The time now; 0 and {0, 0} when the device cannot give it.
int Time_Now(TimeValue* out);
// The device's zone bias now, minutes (UTC = local time + bias).
int32_t Time_GetZoneBias();

// All nine fields, in UTC / in local time.
void Time_ToFields(const TimeValue* value, TimeFields* out);
void Time_ToLocalFields(const TimeValue* value, TimeFields* out);
// From year, month, day, hour, minute, second and millisecond, each of which
// may lie outside its range and carries into the next larger one (weekday and
// day of year are not read); the fields are UTC / local time.
void Time_FromFields(const TimeFields* fields, TimeValue* out);
void Time_FromLocalFields(const TimeFields* fields, TimeValue* out);

// Moves whole days between milliseconds and days (floor division).
void Time_Normalize(TimeValue* value);
void Time_AddSeconds(TimeValue* value, int64_t seconds);

enum : int {
  TIME_LESS = 0,
  TIME_GREATER = 1,
  TIME_LESS_EQUAL = 2,
  TIME_GREATER_EQUAL = 3,
  TIME_EQUAL = 4,
  TIME_NOT_EQUAL = 5,
};
// 1 when a op b holds; 0 otherwise and for an unknown operator.
int Time_Compare(const TimeValue* a, const TimeValue* b, int op);
// a - b in whole seconds, the sub-second part truncated towards 0.
int64_t Time_DiffSeconds(const TimeValue* a, const TimeValue* b);

// Calendar steps.
int Time_IsLeapYear(int32_t year);
int64_t Time_DaysBeforeYear(int32_t year);  // days from 1970-01-01 to January 1 of year
int32_t Time_YearOfDay(int32_t day);        // the year that holds a day number
int32_t Time_YearInCycle(int32_t day);      // years into a 400-year cycle, day 0 .. 146096
int32_t Time_YearInQuad(int32_t day);       // years into a 4-year span, day 0 .. 1460

enum : int {
  TIME_PARSE_TWO_DIGIT_1900 = 1,  // a two-digit year is 19yy
  TIME_PARSE_DEFAULT_UTC = 4,     // a date without zone is UTC, not local time
};
// Parses the date forms of HTTP (RFC 1123, RFC 850, asctime), ISO 8601 and
// the numeric forms (11/06/1994, 20060102, compact times, fractions, zone
// offsets and names). 1 and *out set, or 0 with *out untouched when the text
// is not a date or lies outside the representable range.
int Time_Parse(const char* text, int32_t length, int flags, TimeValue* out);

// Formats fields by a NUL-terminated format: %a %A weekday, %b %B month, %d
// day, %H hour, %I 12-hour hour, %j day of year (0-based), %m month 1-12, %M
// minute, %S second, %F millisecond, %p AM/PM, %w weekday number, %y %Y
// year, %E year with " B.C.", %Z / %z the zone offset of the fields taken as
// local time (+hhmm / +hh:mm), %% "%"; "%#" drops the zero padding (and
// makes %Z write "Z" for UTC). Writes at most size bytes with the NUL and
// answers the bytes written without it, or 0 when they do not fit (nothing
// terminated then); a null destination answers the bytes needed.
int32_t Time_Format(char* dst, int32_t size, const char* format, const TimeFields* fields);

// The formatter's output steps: bytes go to dst while they fit below limit,
// and length counts them all.
struct TimeFormatOutput {
  char* dst;       // destination, null to count only
  int32_t limit;   // bytes that fit before the NUL (size - 1)
  int32_t length;  // bytes produced so far, written or not
};
void Time_FormatPutChar(TimeFormatOutput* out, char byte);
void Time_FormatPutStr(TimeFormatOutput* out, const char* text, int32_t length);
// "-" for a negative value, then its digits: with width >= 0 only the last
// width digits, zero-padded to width unless no_pad is set.
void Time_FormatPutNumber(TimeFormatOutput* out, int64_t value, int32_t width, int no_pad);
