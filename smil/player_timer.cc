// The player's page timer, apart from the box builders (whose marquee words
// share names with the page timer's).
#include "engine/page_timers.h"
#include "smil/player_timer.h"

CellRef Smil_StartPageTimer(PageObject* page, CellRef timer, int32_t delay) {
  if (timer == 0) timer = Page_NewTimer(page, int32_t(sizeof(PageTimer)), PAGE_TIMER_SMIL);
  if (timer != 0) Page_StartTimer(page, timer, delay > 0 ? delay : 0);
  return timer;
}

void Smil_StopPageTimer(PageObject* page, CellRef timer) {
  if (timer != 0) Page_StopTimer(page, timer);
}

void Smil_SetPageTimerHook(int32_t (*hook)(PageObject* page)) { Page_SetSmilTimerHook(hook); }

int32_t Smil_TimerIdle() { return PAGE_TIMER_IDLE; }
