// The card timer's page timer, apart from the box builders (whose marquee
// words share names with the page timer's).
#include "engine/page_timers.h"
#include "html/wml/wml_layout.h"

CellRef Wml_StartPageTimer(PageObject* page, int32_t delay, uint32_t* due) {
  const CellRef timer = Page_NewTimer(page, 20, PAGE_TIMER_WML);
  if (timer != 0) *due = Page_StartTimer(page, timer, delay);
  return timer;
}

void Wml_StopPageTimer(PageObject* page, CellRef timer) { Page_StopTimer(page, timer); }

void Wml_InstallPageTimerHook() { Page_SetWmlTimerHook(Wml_OnTimerFired); }
