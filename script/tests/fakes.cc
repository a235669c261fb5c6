// Test helpers for the script engine: a test clock behind the port's engine
// clock and wall clock, and the stress switches. Test use only.
#include "script/tests/fakes.h"

#include "base/bytes.h"
#include "port/clock.h"
#include "script/runtime.h"

TimeValue g_fake_now = {20000, 1234};
int g_fake_clock_fails = 0;

int32_t Fake_AtomCount(StrAtom atom) {
  return static_cast<const StrAtomBlock*>(*atom)->ref_count;
}

uint32_t g_fake_ticks = 1000;
uint32_t g_fake_tick_step = 0;

namespace {

uint32_t FakeTicks(void*) {
  uint32_t now = g_fake_ticks;
  g_fake_ticks += g_fake_tick_step;
  return now;
}

// Whole seconds, as the port's clock gives them; a time no calendar can hold
// makes the local-time read fail.
int64_t FakeNow(void*) {
  if (g_fake_clock_fails) return INT64_MAX;
  return int64_t{g_fake_now.days} * 86400 + g_fake_now.milliseconds / 1000;
}

}  // namespace

void Fake_InstallClock() {
  const PortClockSource source = {FakeTicks, FakeNow, nullptr, nullptr};
  Port_SetClockSource(&source);
}

// The check build runs every script test with a collection before each
// object creation, so that a test or an engine path that keeps an object
// without a lock or a reference fails there.
#ifdef LARK_CHECKED
namespace {
const int g_stress_on = (Js_SetCollectStress(1), 1);
}  // namespace
#endif
