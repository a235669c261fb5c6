// Small frame operations: the shown document's words, the title, focus
// readiness, the document kind notice and the scroll words.
#include <cstring>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/frame_draw.h"
#include "port/ui/ui_table.h"

namespace {

LoadHandle DocumentLoad(const FrameRecord* f) {
  return reinterpret_cast<LoadHandle>(f->document_load);
}

const FrameDocumentHooks* Docs(const FrameRecord* f) {
  return f->frame_class->documents;
}

constexpr uint32_t kFramesetHolder = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;

}  // namespace

StrAtom Frm_GetDocumentUrl(const FrameRecord* f) {
  LoadHandle h = DocumentLoad(f);
  return h != nullptr && h->job != nullptr ? h->job->url : nullptr;
}

uint32_t Frm_GetLoadModeBits(const FrameRecord* f) {
  LoadHandle h = DocumentLoad(f);
  return h != nullptr ? h->flags & LOAD_CACHE_MASK : 0;
}

uint32_t Frm_GetLoadKindBits(const FrameRecord* f) {
  LoadHandle h = DocumentLoad(f);
  return h != nullptr ? h->flags & LOAD_KIND_MASK : 0;
}

int32_t Frm_GetDocumentCharset(const FrameRecord* f, int32_t which) {
  const FrameDocumentHooks* d = Docs(f);
  if (f->document_load == 0 || d == nullptr || d->charset == nullptr) return -1;
  return d->charset(d->context, const_cast<FrameRecord*>(f), which);
}

intptr_t Frm_GetFocusedRecord(const FrameRecord* f) {
  return (f->flags & FRAME_DOCUMENT) ? f->focused_record : 0;
}

int Frm_InContentGroup(FrameRecord* f) {
  if (f->frame_class->content_group_hook != nullptr) return f->frame_class->content_group_hook(f);
  if (f->view->state & VIEW_STATE_HOST_NAVIGATED) return 1;
  LoadHandle h = DocumentLoad(f);
  return h != nullptr && h->group != nullptr ? 1 : 0;
}

void Frm_SetTitle(FrameRecord* f, const char* text, int32_t length, int32_t charset) {
  if (f->flags & FRAME_QUIET) return;
  StrBuf copy = text != nullptr ? Str_BufFromBytes(text, length) : Str_BufFromCStr("");
  if (copy == nullptr) return;
  Frm_UiSetTitle(&f->draw, copy, charset);
  if (f->title != nullptr) Mem_FreeBuffer(f->title);
  f->title = nullptr;
  f->title_charset = -1;
  if (text != nullptr) {
    f->title = copy;
    f->title_charset = charset;
  } else {
    Mem_FreeBuffer(copy);
  }
}

int Frm_CanTakeFocus(FrameRecord* f) {
  if (f == nullptr || (f->flags & (kFramesetHolder | FRAME_KEPT)) || f->document_load == 0) return 0;
  const FrameDocumentHooks* d = Docs(f);
  return d != nullptr && d->focusable != nullptr && d->focusable(d->context, f) ? 1 : 0;
}

void Frm_OnDocumentKind(FrameRecord* f, int is_frameset) {
  EngineView* v = f->view;
  EngineInstance* e = f->frame_class->engine;
  if (v->saved_active_frame == f) {
    v->saved_active_frame = nullptr;
    // Ordinary content takes the frame's window over the view again.
    if (!is_frameset && v->active_frame == nullptr) {
      v->active_frame = f;
      Frm_ReparentView(&f->draw, 1);
    }
  }
  if (is_frameset) {
    if (v->active_frame == f) Page_SetActiveFrame(v, nullptr);
    Eng_PostLocationChanged(e, f, NAV_LOCATION_FRAMESET);
    return;
  }
  FrameRecord* active = v->active_frame;
  const bool active_elsewhere = active != nullptr && !Frm_IsAncestorOrSelf(f, active);
  // A focus frame still fetching its first document (a new frame set's
  // cell) keeps the focus too: otherwise the frame the keys start from would
  // be whichever cell's server answered first.
  const FrameRecord* focus = v->focus_frame;
  const bool focus_pending =
      focus != nullptr && (focus->flags & FRAME_NEW_CHILD) && focus->document_load == 0;
  const bool focus_stays =
      (Frm_CanTakeFocus(v->focus_frame) || focus_pending) &&
      (active == nullptr || Frm_IsAncestorOrSelf(v->focus_frame, active));
  // Otherwise the keyboard focus moves to this frame's focused record.
  if (!active_elsewhere && !focus_stays) {
    // A frame whose load has not committed takes no element focus yet.
    if (f->document_load != 0)
      Page_SetFocus(v, f, f->focused_record, 0, 0, 0);
    else
      v->focus_frame = f;
  }
  Eng_PostLocationChanged(e, f, NAV_LOCATION_FOCUSABLE);
}

void Frm_SetViewportPair(FrameRecord* f, int32_t a, int32_t b, int32_t mode) {
  f->scroll.pair_a = a;
  f->scroll.pair_b = b;
  f->scroll.pair_mode = mode;
  Page_SetScrollMode(&f->viewport, a, b, uint32_t(mode));
}

void Frm_GetViewportPair(const FrameRecord* f, int32_t* a, int32_t* b, int32_t* mode) {
  *a = f->scroll.pair_a;
  *b = f->scroll.pair_b;
  *mode = f->scroll.pair_mode;
}

void Frm_GetScrollPosition(const FrameRecord* f, int32_t* x, int32_t* y) {
  *x = f->scroll.x;
  *y = f->scroll.y;
}

void Frm_ScrollTo(FrameRecord* f, int32_t x, int32_t y) {
  Page_ScrollTo(&f->viewport, x < 0 ? 0 : x, y < 0 ? 0 : y, 1);
}

void Frm_ScrollBy(FrameRecord* f, int32_t dx, int32_t dy) {
  Page_ScrollBy(&f->viewport, dx, dy, 1);
}

void Frm_NoteScrollPosition(FrameRecord* f, int32_t x, int32_t y) {
  f->scroll.x = x < 0 ? 0 : x;
  f->scroll.y = y < 0 ? 0 : y;
}

void Frm_SetScrollTarget(FrameRecord* f, int32_t x, int32_t y, int32_t focus) {
  f->scroll.target_x = x;
  f->scroll.target_y = y;
  f->scroll.target_focus = focus;
  // A document already begun waits for its layout to reach the target.
  if ((f->viewport.flags & VIEWPORT_ACTIVE) && (f->flags & FRAME_DOCUMENT)) {
    if (focus >= 0) f->viewport.pending_focus = focus;
    if (y >= 0) Page_SetPendingScroll(&f->viewport, x, y, -1);
  }
}

void Frm_TakeScrollTarget(FrameRecord* f) {
  // The focused element comes back by its place among the page's records
  // once the view settles.
  if (f->scroll.target_focus >= 0) f->viewport.pending_focus = f->scroll.target_focus;
  if (f->scroll.target_y < 0 || !(f->viewport.flags & VIEWPORT_ACTIVE)) return;
  Page_SetPendingScroll(&f->viewport, f->scroll.target_x, f->scroll.target_y, -1);
}
