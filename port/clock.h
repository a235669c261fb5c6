// Engine clock, local time and time zone: the device services behind every
// time slice, time-out, timer and date of the engine.
//
// Does not: set the host's clock or zone, sleep, or take locks (the engine's
// thread only). Local time, to the millisecond, and the
// zone come from the C library, so TZ is honoured.
//
// The engine clock is the system tick count (CLOCK_MONOTONIC in milliseconds,
// modulo 2^32) minus a base. Pausing and resuming it cuts the time spent
// paused out of the engine's time line, so that timers and animations carry
// on after a suspension as if no time had passed. The clock still advances
// while paused (budgets and time-outs of work done meanwhile keep running),
// and the resume never takes it back below a value it has already handed
// out: it continues from the larger of the paused-at value and the last
// value read during the pause. Values wrap from 0xFFFFFFFF to 0 like the
// tick count; differences stay right modulo 2^32.
#pragma once

#include <cstdint>

// Engine clock in milliseconds.
uint32_t Port_GetEngineTicks();
// Pauses the clock; answers its value now. A pause while paused starts the
// pause again from the value now.
uint32_t Port_PauseEngineClock();
// Ends a pause; does nothing when the clock is not paused.
void Port_ResumeEngineClock();

// The local date and time now: full year, month 0-11, day 1-31, hour 0-23,
// minute, second and millisecond. Answers 0, or -1 when the
// time cannot be read (the fields are then untouched).
int Port_GetLocalTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                      int32_t* second, int32_t* milliseconds);

// The zone's bias in minutes, such that UTC = local time + bias (-540 for
// UTC+9), including daylight saving when it is in force: now, or at the UTC
// instant given in seconds since 1970-01-01. 0 when it cannot be read.
int32_t Port_GetTimeZoneBias();
int32_t Port_GetTimeZoneBiasAt(int64_t utc_seconds);

// Test seam: the clocks behind this module. Installing a source (copied; null
// goes back to the host's clocks) starts the engine clock afresh: base 0, not
// paused.
struct PortClockSource {
  uint32_t (*ticks)(void* context);  // system tick count, ms, wrapping at 2^32
  int64_t (*now)(void* context);     // seconds since 1970-01-01 UTC
  void* context;                     // first argument of all three
  // Milliseconds since 1970-01-01 UTC; null: the whole seconds of `now`.
  int64_t (*now_ms)(void* context);
};
void Port_SetClockSource(const PortClockSource* source);
