// File times and calendar times, the locale's date and time texts, and
// the locale's comparison of texts.
//
// File times count 100-nanosecond intervals since 1601-01-01 UTC; a local
// file time counts the same from local midnight of that day (the host's time
// zone, with the offset in force at that instant).
//
// The formatters know the United States English conventions only (short
// date "M/d/yyyy", long date "dddd, MMMM d, yyyy", time "h:mm:ss tt", English
// month and day names); every language asks for them. Pictures use d, dd,
// ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy (dates) and h, hh, H, HH, m, mm,
// s, ss, t, tt (times); text in single quotes is copied ('' is one quote)
// and every other character is copied as it stands.
//
// Does not: know eras, other calendars, or other languages' names and orders.
#pragma once

#include <cstdint>

#include "device/device.h"
#include "device/files.h"
#include "device/system.h"

// Locales: the user's and the system's default, and United States English.
enum : uint32_t {
  LOCALE_USER_DEFAULT = 0x0400,
  LOCALE_SYSTEM_DEFAULT = 0x0800,
  LOCALE_EN_US = 0x0409,
};

// Flags of GetDateFormatW.
enum : uint32_t {
  DATE_SHORTDATE = 0x1,
  DATE_LONGDATE = 0x2,
};

// Flags of GetTimeFormatW.
enum : uint32_t {
  TIME_NOMINUTESORSECONDS = 0x1,
  TIME_NOSECONDS = 0x2,
  TIME_NOTIMEMARKER = 0x4,
  TIME_FORCE24HOURFORMAT = 0x8,
};

enum : uint32_t { ERROR_INVALID_FLAGS = 1004 };

// 1 done, 0 with ERROR_INVALID_PARAMETER for a time past the year 30827 or a
// calendar time that does not exist.
int FileTimeToSystemTime(const DevFileTime* file_time, DevSystemTime* system_time);
int SystemTimeToFileTime(const DevSystemTime* system_time, DevFileTime* file_time);
// UTC file time to local file time, with the offset in force at that instant.
int FileTimeToLocalFileTime(const DevFileTime* utc, DevFileTime* local);

// Writes the date of `time` (null: the local time now) in the picture
// `format`, or, without one, in the locale's short date (DATE_SHORTDATE or no
// flag) or long date (DATE_LONGDATE). Answers the units written with the
// NUL; with `capacity` 0 the units needed (nothing written). 0 on failure:
// ERROR_INSUFFICIENT_BUFFER when the text does not fit (`out` then holds
// nothing), ERROR_INVALID_FLAGS for flags with a picture or both flags,
// ERROR_INVALID_PARAMETER for an unknown locale or a date that does not
// exist. The time fields and day of the week are not read.
int GetDateFormatW(uint32_t locale, uint32_t flags, const DevSystemTime* time,
                   const char16_t* format, char16_t* out, int capacity);
// The same for the time of day; TIME_NOSECONDS drops the seconds and the
// separator before them, TIME_NOMINUTESORSECONDS the minutes too,
// TIME_NOTIMEMARKER the AM/PM marker, TIME_FORCE24HOURFORMAT writes hours as
// H. The flags apply to a picture as well. The date fields are not read.
int GetTimeFormatW(uint32_t locale, uint32_t flags, const DevSystemTime* time,
                   const char16_t* format, char16_t* out, int capacity);

// Flags and results of CompareStringW.
enum : uint32_t { NORM_IGNORECASE = 0x1, NORM_IGNOREKANATYPE = 0x10000 };
enum : int { CSTR_LESS_THAN = 1, CSTR_EQUAL = 2, CSTR_GREATER_THAN = 3 };
// Compares two texts (a length of -1: up to the NUL) by UTF-16 unit, with
// NORM_IGNORECASE folding the capitals of ASCII and Latin-1 and
// NORM_IGNOREKANATYPE reading katakana as the matching hiragana. A
// CSTR_ result; 0 with ERROR_INVALID_PARAMETER for an unknown locale or a
// null text, ERROR_INVALID_FLAGS for other flags.
int CompareStringW(uint32_t locale, uint32_t flags, const char16_t* a, int a_length,
                   const char16_t* b, int b_length);
