// Stand-ins for the services the script engine's tests need from modules
// that have not joined the build: the base runtime's clock and charset
// comparison, and a test clock behind the port's engine clock. Test use only.
#include "script/tests/fakes.h"

#include "base/bytes.h"
#include "port/clock.h"
#include "script/runtime.h"

TimeValue g_fake_now = {20000, 1234};
int g_fake_clock_fails = 0;

int32_t Fake_AtomCount(StrAtom atom) {
  return static_cast<const StrAtomBlock*>(*atom)->ref_count;
}

int Time_Now(TimeValue* out) {
  if (g_fake_clock_fails) {
    *out = TimeValue{0, 0};
    return 0;
  }
  *out = g_fake_now;
  return 1;
}

int Cs_CompareText(const void* a, int32_t a_length, int, const void* b, int32_t b_length, int,
                   int32_t* out_matched, int) {
  int32_t n = a_length < b_length ? a_length : b_length;
  int result = Mem_Compare(a, b, n);
  if (out_matched != nullptr) *out_matched = n;
  if (result != 0) return result;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

uint32_t g_fake_ticks = 1000;
uint32_t g_fake_tick_step = 0;

namespace {

uint32_t FakeTicks(void*) {
  uint32_t now = g_fake_ticks;
  g_fake_ticks += g_fake_tick_step;
  return now;
}

int64_t FakeNow(void*) {
  return int64_t{g_fake_now.days} * 86400 + g_fake_now.milliseconds / 1000;
}

}  // namespace

void Fake_InstallClock() {
  const PortClockSource source = {FakeTicks, FakeNow, nullptr};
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
