// What formatting asks of the frame, view, page and viewport of a render
// tree, answered by the viewport that owns the tree.
#include "engine/layout_page.h"

#include "base/mem.h"
#include "engine/focus_order.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/page_timers.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "port/ui/frame_draw.h"

namespace {

Viewport* ViewportOf(const RenderTree* tree) {
  return static_cast<Viewport*>(tree->viewport);
}
FrameRecord* FrameOf(const RenderTree* tree) {
  return static_cast<FrameRecord*>(tree->frame);
}

// A view that holds its drawing is not shown: nothing is formatted for it
// and its page is not brought up to date.
int ViewDisplayed(const RenderTree* tree) {
  const FrameRecord* f = FrameOf(tree);
  if (f == nullptr || f->view == nullptr || ViewportOf(tree) == nullptr) return 0;
  return (f->view->state & VIEW_STATE_HOLD_DRAWING) ? 0 : 1;
}
int HasDocumentLoad(const RenderTree* tree) {
  const FrameRecord* f = FrameOf(tree);
  return f != nullptr && f->document_load != 0 ? 1 : 0;
}
// Views format in time slices.
int FormatsUnlimited(const RenderTree*) {
  return 0;
}
uint32_t ViewFlags(const RenderTree* tree) {
  const FrameRecord* f = FrameOf(tree);
  if (f == nullptr) return 0;
  uint32_t flags = 0;
  if (f->display.flags_a & VIEW_A_FIT) flags |= LAYOUT_VIEW_FIT_TO_WIDTH;
  if (f->display.flags_a & VIEW_A_NO_WORD_WRAP) flags |= LAYOUT_VIEW_BREAK_ANYWHERE;
  if (f->display.flags_a & VIEW_A_NO_KINSOKU) flags |= LAYOUT_VIEW_NO_KINSOKU;
  // Smart-Fit is table-layout mode 2.
  if (f->view != nullptr && f->view->fit_mode == 2) flags |= LAYOUT_VIEW_WRAP_TABLES;
  return flags;
}
// Smart-Fit views also drop margins and paddings when fitting.
int CompactFit(const RenderTree* tree) {
  const FrameRecord* f = FrameOf(tree);
  return f != nullptr && f->view != nullptr && f->view->fit_mode == 2 ? 1 : 0;
}
void Geometry(const RenderTree* tree, LayoutViewGeometry* out) {
  *out = LayoutViewGeometry{};
  const Viewport* vp = ViewportOf(tree);
  if (vp == nullptr) return;
  out->scrollX = vp->scroll_x;
  out->scrollY = vp->scroll_y;
  out->documentWidth = vp->document_width;
  out->documentHeight = vp->document_height;
  out->visibleWidth = Page_ViewportWidth(vp);
  out->visibleHeight = Page_ViewportHeight(vp);
  out->layoutWidth = vp->layout_width;
  out->layoutHeight = vp->layout_height;
}
// The position only: the full pass repaints the whole view afterwards.
void SetScroll(RenderTree* tree, int32_t x, int32_t y) {
  Viewport* vp = ViewportOf(tree);
  if (vp == nullptr) return;
  vp->scroll_x = x < 0 ? 0 : x;
  vp->scroll_y = y < 0 ? 0 : y;
  if (vp->frame != nullptr) Frm_NoteScrollPosition(vp->frame, vp->scroll_x, vp->scroll_y);
}
void SetDocumentExtent(RenderTree* tree, int32_t width, int32_t height) {
  Viewport* vp = ViewportOf(tree);
  if (vp != nullptr) Page_SetDocumentSize(vp, width, height);
}
// A page whose focus orders are stale asks for its records; rebuilding the
// orders in the after-pass clears the flag.
int TakeRecordsRequest(RenderTree* tree) {
  const FrameRecord* f = FrameOf(tree);
  return f != nullptr && (f->page.flags & PAGE_ORDERS_STALE) ? 1 : 0;
}

// Native windows, both scroll bars, the whole visible area repainted and the
// moved notice.
void Refresh(Viewport* vp) {
  const PageViewportHooks* hooks = Page_ViewportHooks();
  if (vp->frame != nullptr)
    Page_RepositionNativeWindows(&vp->frame->page);
  else if (hooks->move_native_windows != nullptr)
    hooks->move_native_windows(vp);
  Page_CheckScrollBarsH(vp);
  Page_CheckScrollBarsV(vp);
  Rect view;
  Page_GetViewportRect(vp, &view);
  Page_ClipToViewport(vp);
  if (hooks->repaint_rect != nullptr) {
    hooks->repaint_rect(vp, &view);
  } else if (vp->frame != nullptr) {
    Frm_InvalidateRect(&vp->frame->draw, &view);
    Frm_FlushRepaint(&vp->frame->draw);
  }
  Page_OnViewportMoved(vp);
}

void AfterFormat(RenderTree* tree) {
  Viewport* vp = ViewportOf(tree);
  FrameRecord* f = FrameOf(tree);
  if (vp == nullptr || f == nullptr) return;
  PageObject* page = &f->page;
  if (page->flags & PAGE_LISTS) {
    Page_AfterLayout(page);
    Page_UpdateAnimRects(page);
    Page_UpdateListRects(page);
    Page_RestartMarquees(page, MARQUEE_AFTER_LAYOUT, nullptr);
  }
  Page_ApplyPendingScroll(vp, 0);
  Refresh(vp);
}
int ApplyPendingScroll(RenderTree* tree) {
  Viewport* vp = ViewportOf(tree);
  return vp != nullptr ? Page_ApplyPendingScroll(vp, 0) : 0;
}
void RefreshAfterClamp(RenderTree* tree) {
  Viewport* vp = ViewportOf(tree);
  if (vp != nullptr) Refresh(vp);
}

int ViewSettled(const RenderTree* tree) {
  const Viewport* vp = ViewportOf(tree);
  if (vp == nullptr || !(vp->flags & VIEWPORT_SETTLED)) return 0;
  return vp->pending_y < 0 && vp->pending_mark == 0 ? 1 : 0;
}

void DropImageFramesOutside(RenderTree* tree) {
  if (FrameRecord* f = FrameOf(tree)) Frm_LoadVisibleImages(f, 0, 0);
}

// Formatting ran out of memory and ends where it stood: the page keeps what
// was laid out, and the user hears of it as of a page the builder stopped
// short (no recovery puts an empty page in its place).
void PostLowMemoryNotice(RenderTree*) {
  Mem_CallLowMemoryCallbacks(kMemReserveKept);
}

const LayoutPageOps kOps = {
    ViewDisplayed,      HasDocumentLoad, FormatsUnlimited,   ViewFlags,
    CompactFit,         Geometry,        SetScroll,          SetDocumentExtent,
    TakeRecordsRequest, AfterFormat,     ApplyPendingScroll, RefreshAfterClamp,
    DropImageFramesOutside,
    PostLowMemoryNotice, ViewSettled,
};

}  // namespace

const LayoutPageOps* Page_ViewportLayoutOps() {
  return &kOps;
}
