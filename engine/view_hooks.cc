// The page-view window's and the child views' way into the engine: event
// targets, painting, hit tests and scrolling through the public entries, and
// the frame and view records for the rest.
#include "engine/event_target.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "port/ui/child_view.h"
#include "port/ui/page_view.h"

namespace {

void PaintFrame(EngineInstance* e, FrameRecord* f, HDC dc, const Rect* rect) {
  Eng_PaintFrame(e, f, dc, rect);
}
int HitTest(EngineInstance* e, FrameRecord* f, int32_t x, int32_t y, intptr_t hit[9]) {
  return Eng_HitTest(e, f, x, y, hit);
}
void ScrollPosition(FrameRecord* f, int32_t* x, int32_t* y) {
  if (f == nullptr) {
    *x = *y = 0;
    return;
  }
  Frm_GetScrollPosition(f, x, y);
}
EngineInstance* EngineOf(FrameRecord* f) {
  return f != nullptr ? f->frame_class->engine : nullptr;
}
EngineView* ViewOf(FrameRecord* f) {
  return f != nullptr ? f->view : nullptr;
}
FrameRecord* FocusedFrame(EngineView* v) {
  return v != nullptr ? v->focus_frame : nullptr;
}
FrameRecord* TopFrame(EngineView* v) {
  return v != nullptr ? v->root : nullptr;
}
int FramesetHasActiveFrame(EngineView* v) {
  if (v == nullptr || v->root == nullptr || v->active_frame == nullptr) return 0;
  return (v->root->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET)) != 0;
}

int FixedSizeOff(FrameRecord* f) {
  return f != nullptr && (f->view->state & VIEW_STATE_FLAG_4) != 0;
}
int IsActiveFrame(FrameRecord* f) {
  return f != nullptr && f->view->active_frame == f;
}
void UpdateFrameLayout(FrameRecord* f) {
  if (f != nullptr) Eng_UpdateFrameLayout(f->frame_class->engine, f);
}

const FrameViewEngine kFrameView = {
    Eng_TargetPenDown, Eng_TargetPenUp,   Eng_TargetPenMove,
    Eng_TargetPenDrag, Eng_TargetRelease, Eng_TargetValueChanged,
    PaintFrame,        HitTest,           Eng_ScrollFrame,
    ScrollPosition,    EngineOf,          ViewOf,
    FocusedFrame,      TopFrame,          FramesetHasActiveFrame,
};

// The grid entries come with the document's framesets.
const ChildViewEngine kChildView = {
    Eng_InitObjectTarget,
    FixedSizeOff,
    IsActiveFrame,
    UpdateFrameLayout,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

const FrameViewEngine* Eng_FrameViewHooks() {
  return &kFrameView;
}
const ChildViewEngine* Eng_ChildViewHooks() {
  return &kChildView;
}
void Eng_InstallViewHooks() {
  Port_SetFrameViewEngine(&kFrameView);
  Port_SetChildViewEngine(&kChildView);
}
