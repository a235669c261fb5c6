// The engine clock for the tests: a value the tests set.
#include "imaging/tests/fake_clock.h"

uint32_t g_fake_engine_ticks = 0;

uint32_t Port_GetEngineTicks() {
  return g_fake_engine_ticks;
}
