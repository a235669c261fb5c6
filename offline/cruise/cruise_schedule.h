// Regular Auto-Cruise: the schedule (on or off, a time of day and the days
// of the week), kept in the application's profile, and the next start it
// gives.
//
// Does not: register the wake-up with the device (the program does, at
// exit).
#pragma once

#include <cstdint>

struct CruiseSchedule {
  int16_t enabled;  // "isset"
  int16_t hour;     // 0-23
  int16_t minute;   // 0-55
  int16_t days[7];  // "dow0" Monday .. "dow6" Sunday; nonzero: run that day
};

// A local date and time.
struct CruiseTime {
  int32_t year, month, day;  // month 1-12
  int32_t hour, minute, second, millisecond;
};

// 0-6, Sunday 0.
int32_t Cruise_WeekDay(int32_t year, int32_t month, int32_t day);
// The next start at or after now (compared in whole seconds: the starting
// second itself counts as today): 1 and *out, or 0 when the schedule is off
// or names no day.
int Cruise_ComputeNextRun(const CruiseSchedule& schedule, const CruiseTime& now, CruiseTime* out);

// The schedule in the application profile's "Autocruise" section (every
// value 0 without an application).
void Cruise_ReadSchedule(CruiseSchedule* schedule);
void Cruise_WriteSchedule(const CruiseSchedule& schedule);
