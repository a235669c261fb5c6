// Layout's hooks, installed from above.
#include "markup/render/layout_hooks.h"

namespace {
// Shared by all render trees of the process and null until layout installs its table. Only the
// pointer is kept, so the table must stay alive while installed; the variable has no
// synchronisation, so installing must not overlap with calls.
const LayoutHooks* g_hooks = nullptr;
}

void Box_InstallLayoutHooks(const LayoutHooks* hooks) {
  g_hooks = hooks;
}

const LayoutHooks* Box_LayoutHooks() {
  return g_hooks;
}

int Lay_ComputeRootStyle(RenderTree* tree, CellRef root_element) {
  // The table and its entry are tested separately, since an installed table may still leave single
  // hooks null.
  return g_hooks && g_hooks->computeRootStyle ? g_hooks->computeRootStyle(tree, root_element) : 0;
}

int Lay_StyleRootBlock(RenderTree* tree, CellRef block) {
  return g_hooks && g_hooks->styleRootBlock ? g_hooks->styleRootBlock(tree, block) : 0;
}

int Lay_StyleBlockText(RenderTree* tree, CellRef block) {
  return g_hooks && g_hooks->styleBlockText ? g_hooks->styleBlockText(tree, block) : 0;
}

int Lay_MoveInlineRun(RenderTree* tree, CellRef old_container, CellRef first,
                      CellRef new_container) {
  return g_hooks && g_hooks->moveInlineRun
             ? g_hooks->moveInlineRun(tree, old_container, first, new_container)
             : 0;
}

void Lay_RequestReformat(RenderTree* tree) {
  if (g_hooks && g_hooks->requestReformat) g_hooks->requestReformat(tree);
}

// Without the hook *x and *y keep the caller's values, so they must hold a start value before the
// call.
void Lay_OffsetInFlow(RenderTree* tree, CellRef box, int32_t* x, int32_t* y) {
  if (g_hooks && g_hooks->offsetInFlow) g_hooks->offsetInFlow(tree, box, x, y);
}

void Lay_AbortFormatting(RenderTree* tree, CellRef root_box) {
  if (g_hooks && g_hooks->abortFormatting) g_hooks->abortFormatting(tree, root_box);
}
