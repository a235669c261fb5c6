// The hooks painting lends the engine core: the viewport's paint, repaint
// and layout step, and the page's box under a point.
#include "engine/hit_test.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "style/layout/format_driver.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"

namespace {

void PaintViewport(Viewport* vp, void* paint_context, const Rect* rect) {
  Paint_PaintFrame(&vp->tree, static_cast<HDC>(paint_context), rect);
}
void RepaintViewport(Viewport* vp, const Rect* rect) {
  Paint_RepaintRect(&vp->tree, rect);
}
int32_t LayoutStep(Viewport* vp) {
  return Lay_FormatContent(&vp->tree) == 1 ? 1 : -2;
}
void FinishFormatting(Viewport* vp) {
  Lay_FinishFormatPass(&vp->tree, nullptr);
}

int BoxAtPoint(FrameRecord* frame, int32_t x, int32_t y, PageHitBox* out) {
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  CellRef box = Paint_HitTest(tree, x, y, nullptr);
  if (!box) return 0;
  *out = PageHitBox{};
  int32_t bx = 0, by = 0;
  Lay_AddAncestorOffsets(tree, box, &bx, &by);
  const Viewport* vp = Frm_GetViewport(frame);
  out->element = paint::Kind(tree, box) == BOX_KIND_BLOCK ? Box_GetRef(tree, box, BLOCK_ELEMENT) : 0;
  out->local_x = x - (bx - vp->scroll_x);
  out->local_y = y - (by - vp->scroll_y);
  return 1;
}

const PageViewportHooks kViewportHooks = {PaintViewport, RepaintViewport, LayoutStep,
                                          FinishFormatting, nullptr};
const PageHitHooks kHitHooks = {BoxAtPoint, nullptr, nullptr, nullptr};

}  // namespace

void Paint_InstallHooks() {
  Page_InstallViewportHooks(&kViewportHooks);
  Page_InstallHitHooks(&kHitHooks);
}

void Paint_RemoveHooks() {
  Page_InstallViewportHooks(nullptr);
  Page_InstallHitHooks(nullptr);
}
