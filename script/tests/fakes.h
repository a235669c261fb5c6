// Stand-ins for services outside the script library, for the tests, the
// fuzz targets and the benchmarks.
#pragma once

#include "script/runtime.h"

extern TimeValue g_fake_now;    // what Time_Now answers
extern int g_fake_clock_fails;  // 1: Time_Now fails

extern uint32_t g_fake_ticks;      // the test clock's tick count, ms
extern uint32_t g_fake_tick_step;  // added to g_fake_ticks after every read

// Puts the test clock behind the port's engine clock (which then answers
// g_fake_ticks); the engine clock starts afresh.
void Fake_InstallClock();

int32_t Fake_AtomCount(StrAtom atom);
