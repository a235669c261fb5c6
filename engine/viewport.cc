// The viewport of a frame: sizes, scrolling, scroll bars, the pending
// target and fragments.
#include "engine/viewport.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/focus_items.h"
#include "engine/focus_order.h"
#include "engine/frame_services.h"
#include "engine/hit_test.h"
#include "engine/link_targets.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/image_maps.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/page_timers.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/frame_draw.h"

namespace {

// One set of hooks serves all viewports. An entry may be null, so each is tested before it is
// called.
PageViewportHooks g_hooks;
LayoutSettings g_layout_settings;
bool g_layout_settings_ready;

// Marks an unset pending position. It is negative because 0 is a real place, the top or left edge.
constexpr int32_t kNoPending = -1;
// A lock of 0 or more makes Page_ApplyPendingScroll do nothing; a negative one lets it run.
constexpr int32_t kFreeLock = -1;

// Needs a viewport with a frame; unlike Table, it does not test for one.
FrameDrawState* Draw(Viewport* vp) {
  return &vp->frame->draw;
}
const UiPlatformTable* Table(const Viewport* vp) {
  const FrameRecord* f = vp->frame;
  if (f == nullptr || f->draw.view == nullptr) return nullptr;
  return f->draw.view->table;
}
// Without a platform table a bar measures 0, so the size arithmetic below still holds.
int32_t BarWidth(const Viewport* vp) {
  const UiPlatformTable* t = Table(vp);
  return t != nullptr ? int32_t(t->vscroll_width) : 0;
}
int32_t BarHeight(const Viewport* vp) {
  const UiPlatformTable* t = Table(vp);
  return t != nullptr ? int32_t(t->hscroll_height) : 0;
}
bool Active(const Viewport* vp) {
  return (vp->flags & VIEWPORT_ACTIVE) != 0;
}
void ResetBackground(Viewport* vp) {
  vp->background = kViewportBlank;
  std::fill(std::begin(vp->background_data), std::end(vp->background_data), 0);
  // VIEWPORT_FIXED_CONTENT is not cleared here; it goes when the viewport is opened or closed.
  vp->flags &= ~uint32_t{VIEWPORT_FIXED_BACKGROUND | VIEWPORT_CANVAS_READY};
}

// Filled in on first use. Afterwards the same block is handed to each tree and to
// Page_LayoutSettings, so a change made through that pointer stays.
LayoutSettings* Settings() {
  if (!g_layout_settings_ready) {
    Box_InitLayoutSettings(&g_layout_settings);
    g_layout_settings_ready = true;
  }
  return &g_layout_settings;
}

void SetupTree(Viewport* vp) {
  FrameRecord* f = vp->frame;
  // A viewport without a frame still gets a tree, with null in place of the frame's parts.
  RenderFrame rf{f, f != nullptr ? f->drawing_target : nullptr, Table(vp), vp,
                 f != nullptr ? &f->page : nullptr};
  Box_SetupRenderTree(&vp->tree, Settings(), &rf);
}

// Old + delta without overflow: saturates at the top, floors at 0.
int32_t AddClamped(int32_t old, int32_t delta) {
  const int64_t sum = int64_t(old) + delta;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < 0) return 0;
  return int32_t(sum);
}
// Moves one axis and keeps it inside the document. With a document of 1000, a view of 300 and a
// position of 650, a delta of 100 gives 750 and is cut to 700. In a document of 200 the limit is
// -100, and the result is 0.
int32_t ClampAxis(int32_t old, int32_t delta, int32_t document, int32_t view) {
  // An axis that is not asked to move keeps its place, even when that place lies beyond the
  // present limit.
  if (delta == 0) return old;
  int32_t v = AddClamped(old, delta);
  const int32_t limit = document - view;
  if (v > limit) v = limit;
  return v < 0 ? 0 : v;
}

// One axis of Page_ScrollDeltaForRect.
int32_t AxisDelta(int32_t view_start, int32_t view_size, int32_t start, int32_t size) {
  // a compares the start edges and b the end edges. Both positive means the rectangle lies before
  // the view, both negative after it. With mixed signs, or a zero, it is either wholly in view or
  // covers the view, and nothing moves.
  const int64_t a = int64_t(view_start) - start;
  const int64_t b = (int64_t(view_start) + view_size) - (int64_t(start) + size);
  int64_t d = 0;
  // The shorter move wins. For a view from 100 to 300 and a rectangle from 20 to 60, a is 80 and b
  // is 240, so d is -80 and the starts meet. For a rectangle from 400 to 450 they are -300 and
  // -150, so d is 150 and the ends meet.
  if (a > 0 && b > 0) d = -std::min(a, b);
  if (a < 0 && b < 0) d = -std::max(a, b);
  return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

void Repaint(Viewport* vp) {
  Rect r;
  Page_GetViewportRect(vp, &r);
  // Painting a part leaves the clip at that part, so it is opened to the whole viewport before a
  // full repaint.
  Page_ClipToViewport(vp);
  if (g_hooks.repaint_rect != nullptr) {
    g_hooks.repaint_rect(vp, &r);
    return;
  }
  // Without painting of its own the host repaints through its paint request.
  Frm_InvalidateRect(Draw(vp), &r);
  Frm_FlushRepaint(Draw(vp));
}

// On true the caller owns the buffer and frees it with Mem_FreeBuffer; on false it is null. An
// empty fragment counts as none.
bool HasFragment(Viewport* vp, StrBuf* out) {
  *out = nullptr;
  const FrameRecord* f = vp->frame;
  if (f == nullptr || f->document_load == 0) return false;
  *out = Load_GetFragmentDecoded(reinterpret_cast<LoadHandle>(f->document_load));
  if (*out == nullptr) return false;
  if (Str_BufLength(*out) < 1) {
    Mem_FreeBuffer(*out);
    *out = nullptr;
    return false;
  }
  return true;
}

void RestoreFocus(Viewport* vp) {
  if (vp->frame != nullptr) Page_RestoreFocus(&vp->frame->page);
}

// Frame services.
Viewport* Of(FrameRecord* f) {
  return Frm_GetViewport(f);
}
void ServicePaint(void*, FrameRecord* f, void* target, const Rect* rect) {
  Page_PaintViewport(Of(f), target, rect);
}
void ServiceScrollBy(void*, FrameRecord* f, int32_t dx, int32_t dy) {
  Page_ScrollBy(Of(f), dx, dy, 1);
}
void ServiceScrollTo(void*, FrameRecord* f, int32_t x, int32_t y) {
  Page_ScrollTo(Of(f), x, y, 1);
}
void ServiceResized(void*, FrameRecord* f) {
  Page_RestartLayout(Of(f));
}

}  // namespace

void Page_InstallViewportHooks(const PageViewportHooks* hooks) {
  // The hooks are copied, so the caller's table need not outlive the call. Null takes all of them
  // out.
  g_hooks = hooks != nullptr ? *hooks : PageViewportHooks{};
}
const PageViewportHooks* Page_ViewportHooks() {
  return &g_hooks;
}

// The viewport is part of the frame record, so the pointer lives exactly as long as the frame.
Viewport* Frm_GetViewport(FrameRecord* f) {
  return &f->viewport;
}

void Page_FillViewportServices(FrameServices* s) {
  s->paint_viewport = ServicePaint;
  s->scroll_by = ServiceScrollBy;
  s->scroll_to = ServiceScrollTo;
  s->viewport_resized = ServiceResized;
}

// ---- Creation and documents ----

void Page_InitViewport(Viewport* vp, ViewportSettings* settings, FrameRecord* frame) {
  *vp = Viewport{};
  vp->settings = settings;
  vp->frame = frame;
  vp->pending_x = vp->pending_y = vp->pending_extra = kNoPending;
  vp->pending_mark = 0;
  vp->pending_lock = kFreeLock;
  vp->margin_width = vp->margin_height = -1;
  vp->pending_focus = vp->restore_position = -1;
  ResetBackground(vp);
  // Comes after the frame is stored, because the tree is set up from vp->frame.
  SetupTree(vp);
  if (frame != nullptr) frame->draw.viewport = vp;
}

uint32_t Page_SetScrollMode(Viewport* vp, int32_t margin_width, int32_t margin_height,
                            uint32_t mode) {
  // The whole earlier flag word is returned, not just the mode, while only the mode bits can be
  // changed through this call.
  const uint32_t old = vp->flags;
  vp->margin_width = margin_width;
  vp->margin_height = margin_height;
  vp->flags = (vp->flags & ~uint32_t{VIEWPORT_MODE_BITS}) | (mode & VIEWPORT_MODE_BITS);
  return old;
}

void Page_GetScrollMode(const Viewport* vp, int32_t* margin_width, int32_t* margin_height,
                        uint32_t* mode) {
  *margin_width = vp->margin_width;
  *margin_height = vp->margin_height;
  *mode = vp->flags & VIEWPORT_MODE_BITS;
}

void Page_UpdateClientSize(Viewport* vp) {
  int32_t w = 0, h = 0;
  Frm_GetViewClientSize(Draw(vp), &w, &h);
  // The layout size stays equal to the client size unless the platform table reports one of its
  // own.
  int32_t lw = w, lh = h;
  const UiPlatformTable* t = Table(vp);
  if (t != nullptr && t->get_view_layout_size != nullptr) Frm_GetViewLayoutSize(Draw(vp), &lw, &lh);
  // In auto mode the room of both bars is taken off whether or not they are shown, so layout
  // already allows for them. With a view of 800 and a bar of 16, client_width is 784;
  // Page_ViewportWidth adds the 16 back while the bar is hidden.
  if (Page_ScrollBarMode(vp) == SCROLL_MODE_AUTO) {
    w -= BarWidth(vp);
    lw -= BarWidth(vp);
    h -= BarHeight(vp);
    lh -= BarHeight(vp);
  }
  // A view smaller than a bar would come out negative; it counts as empty instead.
  vp->client_width = std::max(w, 0);
  vp->client_height = std::max(h, 0);
  vp->layout_width = std::max(lw, 0);
  vp->layout_height = std::max(lh, 0);
}

int Page_OpenViewport(Viewport* vp) {
  // Opening again first ends the old tree, which SetupTree would otherwise set up anew while still
  // in use.
  if (Active(vp)) Page_CloseViewport(vp);
  Page_UpdateClientSize(vp);
  vp->document_width = vp->layout_width;
  vp->document_height = 0;
  vp->scroll_x = vp->scroll_y = 0;
  // The frame's own record of its position follows: the session history
  // reads it there, and a new document starts at the top.
  if (vp->frame != nullptr) Frm_NoteScrollPosition(vp->frame, 0, 0);
  vp->pending_x = vp->pending_y = vp->pending_extra = kNoPending;
  vp->pending_mark = 0;
  vp->pending_lock = kFreeLock;
  ResetBackground(vp);
  SetupTree(vp);
  if (!Box_InitRenderTree(&vp->tree)) return 0;
  // The viewport becomes active only once its tree exists, so after a failed opening it stays
  // inactive and closing it does not end a tree that was not made. Override bits put on a closed
  // viewport survive the opening, whereas Page_CloseViewport drops them.
  vp->flags = (vp->flags & (VIEWPORT_MODE_BITS | VIEWPORT_OVERRIDE_BITS)) | VIEWPORT_ACTIVE;
  vp->blank = vp->spare = Rect{};
  return 1;
}

void Page_CloseViewport(Viewport* vp) {
  // Makes a second close harmless, so Page_TermViewport may follow an earlier close.
  if (!Active(vp)) return;
  Frm_ShowHideScrollBars(Draw(vp), SCROLL_BAR_BOTH, 0);
  Box_TermRenderTree(&vp->tree);
  vp->flags &= VIEWPORT_MODE_BITS;
  ResetBackground(vp);
}

void Page_TermViewport(Viewport* vp) {
  Page_CloseViewport(vp);
}

void Page_RestartLayout(Viewport* vp) {
  // A frame that holds a grid of other frames has no layout of its own to restart here.
  if (!Active(vp) || vp->frame == nullptr || Frm_HasFrameGrid(vp->frame->grid)) return;
  PageObject* page = &vp->frame->page;
  const PageImageHooks* images = Page_ImageHooks();
  const bool fitting = (page->flags & PAGE_LISTS) && images != nullptr &&
                       images->fit_size != nullptr && images->refit != nullptr;
  int32_t old_width = 0, old_height = 0;
  // The old fit must be measured before the client size changes, or there would be nothing to
  // compare the new one with.
  if (fitting) images->fit_size(page, &old_width, &old_height);
  // The bars come down before the size is measured, since Page_UpdateClientSize takes off the room
  // of both by itself.
  if (Page_ScrollBarMode(vp) == SCROLL_MODE_AUTO) {
    Frm_ShowHideScrollBars(Draw(vp), SCROLL_BAR_BOTH, 0);
    vp->flags &= ~uint32_t{VIEWPORT_VBAR | VIEWPORT_HBAR};
  }
  Page_UpdateClientSize(vp);
  vp->document_width = vp->layout_width;
  vp->document_height = 0;
  if (fitting) {
    // Images fitted to a smaller view are fitted again; a shrinking view
    // keeps the larger decodes it has.
    int32_t width = 0, height = 0;
    images->fit_size(page, &width, &height);
    if (width > old_width || height > old_height) images->refit(page);
  }
  if (g_hooks.finish_formatting != nullptr) g_hooks.finish_formatting(vp);
}

int32_t Page_ViewportLayoutStep(Viewport* vp) {
  if (!Active(vp)) return 1;
  return g_hooks.layout_step != nullptr ? g_hooks.layout_step(vp) : 1;
}

// ---- Geometry ----

int32_t Page_ScrollBarMode(const Viewport* vp) {
  // An override wins over the frame's own mode. The full mask is a value of its own and means no
  // bars; with no override bit set the mode decides.
  switch (vp->flags & VIEWPORT_OVERRIDE_BITS) {
    case VIEWPORT_OVERRIDE_AUTO:
      return SCROLL_MODE_AUTO;
    case VIEWPORT_OVERRIDE_ALWAYS:
      return SCROLL_MODE_ALWAYS;
    case VIEWPORT_OVERRIDE_BITS:
      return SCROLL_MODE_NEVER;
    default:
      return int32_t(vp->flags & VIEWPORT_MODE_BITS);
  }
}

// The width that can be seen now: the reserved room of the vertical bar belongs to it until that
// bar is shown. Page_ViewportHeight does the same with the horizontal bar.
int32_t Page_ViewportWidth(const Viewport* vp) {
  int32_t w = vp->client_width;
  if (!(vp->flags & VIEWPORT_VBAR) && Page_ScrollBarMode(vp) == SCROLL_MODE_AUTO) w += BarWidth(vp);
  return w;
}

int32_t Page_ViewportHeight(const Viewport* vp) {
  int32_t h = vp->client_height;
  if (!(vp->flags & VIEWPORT_HBAR) && Page_ScrollBarMode(vp) == SCROLL_MODE_AUTO)
    h += BarHeight(vp);
  return h;
}

LayoutSettings* Page_LayoutSettings() {
  return Settings();
}

void Page_GetViewportRect(void* viewport, Rect* out) {
  const auto* vp = static_cast<const Viewport*>(viewport);
  if (vp == nullptr) {
    *out = Rect{};
    return;
  }
  *out = Rect{0, 0, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
}

void Page_GetPaintRect(const Viewport* vp, int32_t margin, Rect* out) {
  // The document in viewport coordinates: scrolled down by 300, a document 2000 high starts at
  // -300 and keeps its height of 2000.
  if (margin == VIEWPORT_WHOLE_DOCUMENT) {
    *out = Rect{-vp->scroll_x, -vp->scroll_y, vp->document_width, vp->document_height};
    return;
  }
  Page_GetViewportRect(const_cast<Viewport*>(vp), out);
  // The negative inset makes the rectangle larger, so a positive margin reaches beyond the view on
  // each side.
  Rect_Inset(out, -margin, -margin);
}

void Page_ClampScroll(const Viewport* vp, int32_t dx, int32_t dy, int32_t* x, int32_t* y) {
  *x = ClampAxis(vp->scroll_x, dx, vp->document_width, Page_ViewportWidth(vp));
  *y = ClampAxis(vp->scroll_y, dy, vp->document_height, Page_ViewportHeight(vp));
}

// Measured against the client size, which in auto mode leaves out both bars, so the rectangle does
// not come to rest where a bar may appear. Page_ClampScroll uses the visible size instead.
void Page_ScrollDeltaForRect(const Viewport* vp, const Rect* r, int32_t* dx, int32_t* dy) {
  *dy = AxisDelta(vp->scroll_y, vp->client_height, r->y, r->height);
  *dx = AxisDelta(vp->scroll_x, vp->client_width, r->x, r->width);
}

// ---- Scroll bars ----

void Page_UpdateScrollBars(Viewport* vp) {
  if (Page_ScrollBarMode(vp) == SCROLL_MODE_ALWAYS) {
    Frm_ShowHideScrollBars(Draw(vp), SCROLL_BAR_BOTH, 1);
    vp->flags |= VIEWPORT_VBAR | VIEWPORT_HBAR;
  } else {
    uint32_t bars = 0;
    if (vp->flags & VIEWPORT_VBAR) bars |= SCROLL_BAR_V;
    if (vp->flags & VIEWPORT_HBAR) bars |= SCROLL_BAR_H;
    // Only bars marked as shown are hidden, so the host gets no call when there are none.
    if (bars != 0) Frm_ShowHideScrollBars(Draw(vp), bars, 0);
    vp->flags &= ~uint32_t{VIEWPORT_VBAR | VIEWPORT_HBAR};
  }
  // Measured last, because showing or hiding bars can change the client area the host reports.
  Page_UpdateClientSize(vp);
}

void Page_CheckVerticalBar(Viewport* vp) {
  if (Page_ScrollBarMode(vp) == SCROLL_MODE_NEVER) return;
  const int32_t view = Page_ViewportHeight(vp);
  // A bar is only added here. Hiding is left to Page_UpdateScrollBars, Page_RestartLayout and
  // Page_CloseViewport, so repeated checks cannot make a bar flicker.
  if (vp->document_height > view && !(vp->flags & VIEWPORT_VBAR)) {
    Frm_ShowHideScrollBars(Draw(vp), SCROLL_BAR_V, 1);
    vp->flags |= VIEWPORT_VBAR;
  }
  // Done for a bar that was already there too: this is how it follows a scroll or a growing
  // document.
  if (vp->flags & VIEWPORT_VBAR)
    Frm_SetScrollPosition(Draw(vp), SCROLL_BAR_V, vp->scroll_y, Page_ViewportHeight(vp),
                          vp->document_height);
}

void Page_CheckHorizontalBar(Viewport* vp) {
  if (Page_ScrollBarMode(vp) == SCROLL_MODE_NEVER) return;
  const int32_t view = Page_ViewportWidth(vp);
  if (vp->document_width > view && !(vp->flags & VIEWPORT_HBAR)) {
    Frm_ShowHideScrollBars(Draw(vp), SCROLL_BAR_H, 1);
    vp->flags |= VIEWPORT_HBAR;
  }
  if (vp->flags & VIEWPORT_HBAR)
    Frm_SetScrollPosition(Draw(vp), SCROLL_BAR_H, vp->scroll_x, Page_ViewportWidth(vp),
                          vp->document_width);
}

// Showing one bar narrows the other dimension, which can call for the other.
void Page_CheckScrollBarsH(Viewport* vp) {
  const uint32_t v = vp->flags & VIEWPORT_VBAR;
  Page_CheckVerticalBar(vp);
  // Example: a vertical bar of 16 cuts the visible width from 800 to 784, so a document 790 wide
  // now needs the horizontal bar. That one takes height, and the last check gives the vertical bar
  // its new range. Bars are only added, so this cannot go round in circles.
  if ((vp->flags & VIEWPORT_VBAR) != v) {
    const uint32_t h = vp->flags & VIEWPORT_HBAR;
    Page_CheckHorizontalBar(vp);
    if ((vp->flags & VIEWPORT_HBAR) != h) Page_CheckVerticalBar(vp);
  }
}

void Page_CheckScrollBarsV(Viewport* vp) {
  const uint32_t h = vp->flags & VIEWPORT_HBAR;
  Page_CheckHorizontalBar(vp);
  if ((vp->flags & VIEWPORT_HBAR) != h) {
    const uint32_t v = vp->flags & VIEWPORT_VBAR;
    Page_CheckVerticalBar(vp);
    if ((vp->flags & VIEWPORT_VBAR) != v) Page_CheckHorizontalBar(vp);
  }
}

void Page_SetDocumentSize(Viewport* vp, int32_t width, int32_t height) {
  vp->document_width = std::max(width, 0);
  vp->document_height = std::max(height, 0);
}

// ---- Scrolling ----

void Page_ScrollBy(Viewport* vp, int32_t dx, int32_t dy, int repaint) {
  if (!Active(vp) || Page_ScrollBarMode(vp) == SCROLL_MODE_REFUSED) return;
  int32_t x, y;
  Page_ClampScroll(vp, dx, dy, &x, &y);
  // At the edge of the document a clamped move can come to nothing; then neither painting nor
  // timers are touched.
  if (x == vp->scroll_x && y == vp->scroll_y) return;
  dx = x - vp->scroll_x;
  dy = y - vp->scroll_y;
  // The old contents must be on screen before they move.
  FrameDrawState* d = Draw(vp);
  // Areas waiting for repaint were recorded for the old position, so they are flushed before
  // scroll_x and scroll_y change. The hold is lifted for this one flush and then put back.
  const int32_t hold = d->repaint_hold;
  d->repaint_hold = 0;
  Frm_FlushRepaint(d);
  d->repaint_hold = hold;
  vp->scroll_x = x;
  vp->scroll_y = y;
  if (vp->frame != nullptr) Frm_NoteScrollPosition(vp->frame, x, y);
  // Without repaint only the position and the frame's record of it change; bars, native windows,
  // timers and images are left as they are.
  if (!repaint) return;
  Rect view;
  Page_GetViewportRect(vp, &view);
  const UiPlatformTable* t = Table(vp);
  // Moving the pixels works only if some of them stay in view and the background moves along. In a
  // view 600 high, a move of 600 or more keeps nothing, so the whole view is painted.
  const bool blit = !(vp->flags & VIEWPORT_FIXED_BACKGROUND) && std::abs(dy) < view.height &&
                    std::abs(dx) < view.width && t != nullptr && t->scroll_view != nullptr;
  if (blit) {
    HDC dc = Frm_BeginDraw(d, 0);
    Rect moved = view;
    Rect_Offset(&moved, -dx, -dy);
    Rect exposed[4];
    // What the moved contents no longer cover: after scrolling down by 50 in a view 600 high, that
    // is the strip from 550 to 600.
    const int n = Rect_Subtract(&view, &moved, exposed);
    Frm_ScrollView(d, dc, &view, -dx, -dy);
    Frm_EndDraw(d, dc);
    // Both checks are called because each is certain to refresh only the bar it starts with, the
    // first the vertical and the second the horizontal one.
    Page_CheckScrollBarsH(vp);
    Page_CheckScrollBarsV(vp);
    Page_ClipToViewport(vp);
    for (int i = 0; i < n; ++i) Frm_InvalidateRect(d, &exposed[i]);
    Frm_FlushRepaint(d);
  } else {
    // The view repaints whole: native windows are not carried along by a
    // blit, so they move to their places first.
    if (vp->frame != nullptr)
      Page_RepositionNativeWindows(&vp->frame->page);
    else if (g_hooks.move_native_windows != nullptr)
      g_hooks.move_native_windows(vp);
    Page_CheckScrollBarsH(vp);
    Page_CheckScrollBarsV(vp);
    Repaint(vp);
  }
  Page_OnViewportMoved(vp);
}

// The target becomes a distance, so clamping, bars and painting stay in Page_ScrollBy. A target
// beyond the end therefore stops at the last place that can be reached.
void Page_ScrollTo(Viewport* vp, int32_t x, int32_t y, int repaint) {
  if (!Active(vp)) return;
  if (x == vp->scroll_x && y == vp->scroll_y) return;
  Page_ScrollBy(vp, int32_t(int64_t(x) - vp->scroll_x), int32_t(int64_t(y) - vp->scroll_y),
                repaint);
}

void Page_ScrollRectIntoView(Viewport* vp, const Rect* r) {
  int32_t dx, dy;
  Page_ScrollDeltaForRect(vp, r, &dx, &dy);
  Page_ScrollBy(vp, dx, dy, 1);
}

// Replaces an earlier target and clears its mark and lock, so the next Page_ApplyPendingScroll can
// act on it. A y of -1 leaves no target.
void Page_SetPendingScroll(Viewport* vp, int32_t x, int32_t y, int32_t extra) {
  vp->pending_x = x;
  vp->pending_y = y;
  vp->pending_extra = extra;
  vp->pending_mark = 0;
  vp->pending_lock = kFreeLock;
}

void Page_SetPendingScrollToRect(Viewport* vp, const Rect* r) {
  int32_t dx, dy;
  Page_ScrollDeltaForRect(vp, r, &dx, &dy);
  // AddClamped floors at 0, so a computed place cannot be mistaken for kNoPending.
  Page_SetPendingScroll(vp, AddClamped(vp->scroll_x, dx), AddClamped(vp->scroll_y, dy),
                        kNoPending);
}

int Page_IsRootFinished(const Viewport* vp) {
  if (!Active(vp) || vp->tree.rootBox == 0 || vp->frame == nullptr) return 0;
  // Boxes still dirty or pending can move others, so the page's finished flag alone is not enough.
  if (vp->tree.dirtyCount > 0 || vp->tree.pendingCount > 0) return 0;
  return (vp->frame->page.flags & PAGE_FINISHED) != 0;
}

int Page_ApplyPendingScroll(Viewport* vp, int repaint) {
  if (vp->pending_lock >= 0) return 0;
  // Only y tells whether a target is waiting; a negative x next to a real y means that x stays
  // where it is.
  if (vp->pending_y == kNoPending) {
    if (vp->pending_mark != 0) return 0;
    if (vp->flags & VIEWPORT_SETTLED) return 0;
    StrBuf fragment;
    // The text is needed only to learn that there is a fragment. It is freed at once, since
    // Page_ScrollToFragment fetches its own.
    if (HasFragment(vp, &fragment)) {
      Mem_FreeBuffer(fragment);
      return Page_ScrollToFragment(vp, repaint);
    }
    // With nothing to scroll to, the view settles as soon as the document fills it or is finished;
    // until then a later call tries again.
    if (vp->document_height < Page_ViewportHeight(vp) && !Page_IsRootFinished(vp)) return 0;
    vp->flags |= VIEWPORT_SETTLED;
    RestoreFocus(vp);
    return 0;
  }
  // In a view 600 high, a document of 1000 can be scrolled to 400 at most, so a target of 700
  // waits until the document grows to 1300 or is finished.
  if (int64_t(vp->document_height) - Page_ViewportHeight(vp) < vp->pending_y) {
    // Not reachable yet: wait for the rest of the document.
    if (!Page_IsRootFinished(vp)) return 0;
    // The finished document is too short for the target. Normally the present position takes its
    // place and nothing moves; with VIEWPORT_KEEP_PENDING the target stays and is cut to the end
    // of the document below.
    if (!(vp->flags & VIEWPORT_KEEP_PENDING)) {
      vp->pending_x = vp->scroll_x;
      vp->pending_y = vp->scroll_y;
    }
  }
  int32_t x = vp->pending_x < 0 ? vp->scroll_x : vp->pending_x;
  int32_t y = vp->pending_y;
  // Cleared before scrolling, so the target is used once and a later call does not pull the reader
  // back.
  vp->pending_x = vp->pending_y = vp->pending_extra = kNoPending;
  vp->flags |= VIEWPORT_SETTLED;
  int result = 0;
  if (int64_t(vp->client_width) + x > vp->document_width) {
    x = std::max(vp->document_width - vp->client_width, 0);
    if (x != vp->scroll_x) result = 1;
  }
  // The answer is 1 only if the target had to be cut and the cut place is not the present one:
  // with a document of 1000 and a client height of 600, 700 becomes 400, which gives 1 unless the
  // view is already there.
  if (int64_t(vp->client_height) + y > vp->document_height) {
    y = std::max(vp->document_height - vp->client_height, 0);
    if (y != vp->scroll_y) result = 1;
  }
  Page_ScrollTo(vp, x, y, repaint);
  RestoreFocus(vp);
  return result;
}

int Page_ScrollToFragment(Viewport* vp, int repaint) {
  // A deck's card fragment names the card the WML handler shows; it is no
  // place in the page to scroll to.
  if (vp->frame != nullptr && Frm_ShowsWml(vp->frame)) {
    if (!Page_IsRootFinished(vp)) return 0;
    vp->flags |= VIEWPORT_SETTLED;
    return 0;
  }
  // Cleared for the search, because Page_ApplyPendingScroll gives up on a settled viewport. If the
  // target has no place yet, the flag stays off and a later call looks again.
  vp->flags &= ~uint32_t{VIEWPORT_SETTLED};
  int found = 0;
  intptr_t target = 0;
  const int result = Page_FindFragmentTarget(vp, &found, &target, repaint);
  if (!found) return result;
  vp->flags |= VIEWPORT_SETTLED;
  FrameRecord* f = vp->frame;
  PageObject* page = &f->page;
  const CellRef record = CellRef(target);
  // Tested after the scroll, as the element must be in view to take the focus. A target that
  // cannot take it is still scrolled to.
  if (record != 0 && !(vp->settings != nullptr && (vp->settings->flags & VIEWPORT_FRAGMENT_NO_FOCUS)) &&
      Page_IsFocusable(Page_ElementAt(page, record)) &&
      Page_IsFocusItemInView(page, record, 0, 0, nullptr))
    Page_SetFocus(f->view, f, intptr_t(record), 0, 0, 0);
  RestoreFocus(vp);
  return result;
}

namespace {

// Layout classes of wrappers a fragment's target passes over on its way to
// the element that takes the focus.
constexpr int32_t kTargetWrapperClasses[] = {40, 41};

// The page record of the first element at or above the named one that is
// not a wrapper; 0 when it has none.
CellRef FragmentTargetRecord(Viewport* vp, CellRef element) {
  const RenderTree* t = &vp->tree;
  CellRef node = element;
  // Climbs by parent links while the low byte of the class is that of a wrapper; it also stops at
  // the root, where the parent is 0, and at a node that is not an element.
  while (node != 0 && Box_Kind(t, node) == BOX_KIND_ELEMENT &&
         std::find(std::begin(kTargetWrapperClasses), std::end(kTargetWrapperClasses),
                   int32_t(Box_GetI32(t, node, ELEM_CLASS) & 0xFF)) !=
             std::end(kTargetWrapperClasses))
    node = Coll_TreeLinks(&t->store, node)->parent;
  if (node == 0 || Box_Kind(t, node) != BOX_KIND_ELEMENT) return 0;
  return Page_RecordOfElement(&vp->frame->page, node);
}

// The top of a fragment's target in document coordinates: its block's, or
// for an element shown in the inline flow the smaller of its content's top
// and the top of what its subtree holds. False while it has no position.
bool TargetTop(const RenderTree* t, CellRef element, int32_t* top, int* fixed) {
  const CellRef principal = Box_GetRef(t, element, ELEM_PRINCIPAL);
  const CellRef box = Page_ElementContentBox(t, element);
  // Without a principal box the element is not laid out, so there is no place to give.
  if (principal == 0) return false;
  // An inline element shown without boxes of its own: its content's
  // rectangle stands for its start box.
  const bool boxless = box == 0 && Box_Kind(t, principal) == BOX_KIND_FLOW;
  if (box == 0 && !boxless) return false;
  Rect placed;
  const bool has_own = boxless ? Page_InlineContentRect(t, element, &placed, fixed) == 1
                               : Page_PlaceBox(t, box, &placed, fixed) != 0;
  if (Box_Kind(t, principal) != BOX_KIND_FLOW) {
    *top = placed.y;
    return has_own;
  }
  GeometryResult g;
  // An empty rectangle is ignored, as its top would say nothing about where the contents are.
  const bool has_inner = Page_BoxGeometry(t, element, 0, &g) == 1 && !Rect_IsEmpty(&g.rect);
  if (!has_own && !has_inner) return false;
  // If the element's own top is 120 and something inside it reaches up to 90, the answer is 90, so
  // the taller contents are not cut off. The fixed mark then comes from the same rectangle as the
  // top.
  if (has_inner && (!has_own || g.rect.y < placed.y)) {
    *top = g.rect.y;
    *fixed = (g.flags & GEOMETRY_FIXED) != 0;
  } else {
    *top = placed.y;
  }
  return true;
}

// The fragment's text in the document's charset, as its names are kept:
// its bytes come in the charset of the load (that of the link's document).
// Text that does not convert is looked up as it came. Answers the converted
// bytes in *owned (for Mem_Free; null when the text stays as it came); false
// out of memory.
bool FragmentName(Viewport* vp, const char** text, int32_t* length, uint8_t** owned) {
  *owned = nullptr;
  const auto load = reinterpret_cast<LoadHandle>(vp->frame->document_load);
  const int32_t from = Load_GetHandleCharset(load);
  const int32_t to = Frm_GetDocumentCharset(vp->frame, 0);
  // Nothing to convert if a charset is unknown, both are the same or the text is empty; the caller
  // then uses the text as it came.
  if (from < 0 || to < 0 || from == to || *length < 1) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(*text);
  CsText source{bytes, *length};
  // The first call has no output and only asks for the room needed.
  const int32_t bound = Cs_Convert(nullptr, &source, to, from);
  if (bound < 0) return true;
  // At least one byte is requested, so a null result can only mean that memory ran out.
  auto* converted = static_cast<uint8_t*>(Mem_Alloc(bound > 0 ? bound : 1));
  if (converted == nullptr) return false;
  // Set again because the conversion works on the source record itself; the second call must start
  // from the full text.
  source = CsText{bytes, *length};
  const int32_t n = Cs_Convert(converted, &source, to, from);
  // A changed source length counts as a failed conversion, and the name is then looked up
  // unconverted.
  if (n < 0 || source.length != *length) {
    Mem_Free(converted);
    return true;
  }
  *owned = converted;
  *text = reinterpret_cast<const char*>(converted);
  *length = n;
  return true;
}

}  // namespace

// *found, not the return value, tells whether the search is over: a target that is already in
// place gives *found 1 and the answer 0. While the page is unfinished both are 0.
int Page_FindFragmentTarget(Viewport* vp, int* found, intptr_t* target, int repaint) {
  *found = 0;
  if (target != nullptr) *target = 0;
  if (!Active(vp) || !Page_IsRootFinished(vp)) return 0;
  StrBuf fragment;
  if (!HasFragment(vp, &fragment)) return 0;
  // The text starts with its "#".
  const char* text = *reinterpret_cast<char**>(fragment);
  const int32_t length = Str_BufLength(fragment);
  // "#top" has length 4 and is looked up as "top" with length 3; text without the sign is used
  // whole.
  const int32_t skip = text[0] == '#' ? 1 : 0;
  const char* name = text + skip;
  int32_t name_length = length - skip;
  uint8_t* converted = nullptr;
  if (!FragmentName(vp, &name, &name_length, &converted)) {
    Mem_FreeBuffer(fragment);
    return 0;
  }
  const CellRef entry = Page_LookupName(&vp->frame->page, name, name_length, NAME_MASK_ANY);
  // Both buffers are freed only after the lookup, since name points into one or the other.
  if (converted != nullptr) Mem_Free(converted);
  Mem_FreeBuffer(fragment);
  if (entry == 0) {
    // A fragment that names nothing shows the top of the document.
    *found = 1;
    if (vp->scroll_x != 0 || vp->scroll_y != 0) Page_ScrollTo(vp, 0, 0, repaint);
    return 1;
  }
  const intptr_t element = Page_NameEntry(&vp->frame->page, entry)->element;
  if (element == 0) return 0;
  const RenderTree* t = &vp->tree;
  int32_t top = 0;
  int fixed = 0;
  // The name exists but its element has no position; *found stays 0, so the caller does not
  // settle.
  if (!TargetTop(t, CellRef(element), &top, &fixed)) return 0;
  *found = 1;
  if (target != nullptr) *target = intptr_t(FragmentTargetRecord(vp, CellRef(element)));
  // A fixed element stays put on the screen, so scrolling would not bring it closer. Otherwise
  // only y changes and the horizontal position is kept.
  if (!fixed && vp->scroll_y != top) {
    Page_ScrollTo(vp, vp->scroll_x, top, repaint);
    return 1;
  }
  return 0;
}

void Page_OnViewportMoved(Viewport* vp) {
  if (vp->frame == nullptr) return;
  // In document coordinates, unlike Page_GetViewportRect, whose rectangle starts at 0, 0.
  const Rect visible{vp->scroll_x, vp->scroll_y, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
  PageObject* page = &vp->frame->page;
  Page_UpdateVisibleTimers(page, &visible);
  Page_RestartMarquees(page, MARQUEE_VISIBLE_CHANGED, &visible);
  // A blit carries the host's child windows along with the contents only
  // where the host does so; they are put in their places here either way.
  Page_RepositionNativeWindows(page);
  // Images that the move (or the layout that came before it) left outside
  // the decode area give their decoded data back.
  Frm_DecodeVisibleImages(vp->frame, 0);
}

// ---- Painting ----

void Page_ClipToViewport(Viewport* vp) {
  if (vp->frame == nullptr) return;
  Rect view;
  Page_GetViewportRect(vp, &view);
  vp->frame->draw.visible = view;
  vp->frame->draw.clip = view;
}

void Page_PaintViewport(Viewport* vp, void* paint_context, const Rect* rect) {
  if (vp == nullptr || vp->frame == nullptr) return;
  if (rect != nullptr && Rect_IsEmpty(rect)) return;
  Rect view;
  Page_GetViewportRect(vp, &view);
  FrameDrawState* d = Draw(vp);
  d->visible = view;
  // Without a rectangle, or with one outside the view, the clip falls back to the whole view.
  if (rect == nullptr || !Rect_Intersect(rect, &view, &d->clip)) d->clip = view;
  HDC dc = static_cast<HDC>(paint_context);
  // Before there is a root box the view is filled with the blank colour, and the filled area is
  // noted in vp->blank.
  if (!Active(vp) || vp->tree.rootBox == 0) {
    Frm_FillRect(d, dc, &view, kViewportBlank);
    vp->blank = view;
    return;
  }
  if (g_hooks.paint != nullptr) g_hooks.paint(vp, paint_context, rect != nullptr ? rect : &view);
}

CellRef Page_CanvasImageUse(const Viewport* vp) {
  // The word is pointer-sized; only its low 32 bits make up the cell reference.
  return static_cast<CellRef>(static_cast<uint32_t>(vp->background_data[VIEWPORT_IMAGE_WORD]));
}

// Null data changes the colour alone and keeps the image and the other background words.
void Page_SetViewportBackground(Viewport* vp, uint32_t colour, const intptr_t* data) {
  vp->background = colour;
  if (data != nullptr) {
    // Only a different image waits again for its frame.
    if (data[VIEWPORT_IMAGE_WORD] != vp->background_data[VIEWPORT_IMAGE_WORD])
      vp->flags &= ~VIEWPORT_CANVAS_READY;
    // Copied after the comparison above, which needs the old image word.
    std::copy(data, data + VIEWPORT_BACKGROUND_WORDS, vp->background_data);
  }
  // Fixed boxes keep the flag too: it is cleared only with the document.
  if (vp->background_data[VIEWPORT_ATTACHMENT_WORD] == VIEWPORT_ATTACHMENT_FIXED)
    vp->flags |= VIEWPORT_FIXED_CONTENT;
}
