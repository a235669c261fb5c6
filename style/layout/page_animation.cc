// The page's animation records as removal and restyle reach them.
#include "style/layout/page_animation.h"

#include "engine/page_timers.h"

namespace {
PageObject* PageOf(const RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}
}  // namespace

int Lay_PageKeepBlinkRecord(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  return !page || Page_GetAnimRecord(page, static_cast<intptr_t>(element)) ? 1 : 0;
}

int Lay_PageHasBlinkRecord(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef record = page ? Page_FindAnimRecord(page, static_cast<intptr_t>(element)) : 0;
  return record && !(Page_BlinkRecord(page, record)->flags & BLINK_REMOVED) ? 1 : 0;
}

void Lay_PageDropBlinkRecord(RenderTree* tree, CellRef element) {
  if (PageObject* page = PageOf(tree)) Page_RemoveAnimRecord(page, static_cast<intptr_t>(element));
}

void Lay_PageForgetAnimations(RenderTree* tree, CellRef element) {
  Lay_PageDropBlinkRecord(tree, element);
  Lay_PageStopMarquee(tree, element);
}

void Lay_PageStopMarquee(RenderTree* tree, CellRef element) {
  if (PageObject* page = PageOf(tree)) Page_RemoveMarquee(page, static_cast<intptr_t>(element));
}

void Lay_PageResetMarqueeRecords(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_ForgetAllMarqueeContent(page);
}

void Lay_PageRefreshMarquee(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef link = page ? Page_FindMarqueeLink(page, static_cast<intptr_t>(element)) : 0;
  if (link) Page_ForgetMarqueeContent(page, link);
}

int Lay_PageMarqueeHoldsContent(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef link = page ? Page_FindMarqueeLink(page, static_cast<intptr_t>(element)) : 0;
  return link && (Page_MarqueeLink(page, link)->flags & MARQUEE_COLLECTED) ? 1 : 0;
}

void Lay_PageUpdateBlinkRects(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_UpdateAnimRects(page);
}

void Lay_PageUpdateBlinkTimers(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_UpdateVisibleTimers(page, nullptr);
}
