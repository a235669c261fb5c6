// The player's one page timer (kind SMIL) and the hook it fires.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct PageObject;

// Starts (making it first when `timer` is 0) the timer for `delay` ms;
// answers the timer, 0 out of memory.
CellRef Smil_StartPageTimer(PageObject* page, CellRef timer, int32_t delay);
void Smil_StopPageTimer(PageObject* page, CellRef timer);
// What fires kind-SMIL page timers (null: nothing).
void Smil_SetPageTimerHook(int32_t (*hook)(PageObject* page));
// The page timers' "no wish" answer.
int32_t Smil_TimerIdle();
