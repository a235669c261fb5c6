// The render tree's hook table as layout installs it.
#include "style/layout/layout_install.h"

#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/layout_page.h"
#include "style/computed/computed_style.h"
#include "style/layout/box_hooks.h"
#include "style/layout/format_driver.h"
#include "style/layout/page_animation.h"
#include "style/layout/restyle.h"

namespace {
LayoutHooks g_hooks = {};

// After a relayout request: the viewport's pending scroll position, and
// when it had to be clamped the page's windows, scroll bars and the
// visible area at once. A view that holds its drawing is left alone.
void ApplyPendingScroll(RenderTree* tree) {
  const LayoutPageOps* ops = Page_LayoutOps();
  if (!ops || !ops->applyPendingScroll) return;
  if (!ops->viewDisplayed || !ops->viewDisplayed(tree)) return;
  if (ops->applyPendingScroll(tree) && ops->refreshAfterClamp) ops->refreshAfterClamp(tree);
}
}  // namespace

const LayoutHooks* Lay_InstallLayoutHooks() {
  g_hooks = {};
  Lay_FillBoxHooks(&g_hooks);
  Lay_AddFormattingHooks(&g_hooks);
  Lay_FillComputedStyleHooks(&g_hooks);
  g_hooks.ensureAnimatedBox = Lay_PageKeepBlinkRecord;  // blinking elements join the page's list
  g_hooks.applyPendingScroll = ApplyPendingScroll;
  Box_InstallLayoutHooks(&g_hooks);
  Page_SetBoxOffsetsFn(Lay_AddAncestorOffsets);
  Page_SetRestyleForStateFn(Lay_RestyleForState);
  Lay_InstallAnimationHooks(1);  // blinking text and marquees move
  return &g_hooks;
}

void Lay_RemoveLayoutHooks() {
  Box_InstallLayoutHooks(nullptr);
  Page_SetBoxOffsetsFn(nullptr);
  Page_SetRestyleForStateFn(nullptr);
  Lay_InstallAnimationHooks(0);
}
