// A clock source that tests move by hand: installed on construction (the
// engine clock starts afresh at the tick value), the host's clocks again on
// destruction.
#pragma once

#include <cstdint>

#include "port/clock.h"

struct ManualClock {
  uint32_t ticks;  // system tick count, ms
  int64_t now;     // seconds since 1970-01-01 UTC

  explicit ManualClock(uint32_t start_ticks = 0, int64_t start_now = 0)
      : ticks(start_ticks), now(start_now) {
    PortClockSource source = {Ticks, Now, this, nullptr};
    Port_SetClockSource(&source);
  }
  ~ManualClock() { Port_SetClockSource(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  static uint32_t Ticks(void* self) { return static_cast<ManualClock*>(self)->ticks; }
  static int64_t Now(void* self) { return static_cast<ManualClock*>(self)->now; }
};
