// Stands in for the port's engine clock in the imaging tests.
#pragma once

#include <cstdint>

extern uint32_t g_fake_engine_ticks;  // what Port_GetEngineTicks answers, ms
uint32_t Port_GetEngineTicks();
