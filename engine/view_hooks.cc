// The page-view window's and the child views' way into the engine: event
// targets, painting, hit tests and scrolling through the public entries, and
// the frame and view records for the rest.
#include <cstddef>

#include "engine/event_target.h"
#include "engine/instance.h"
#include "engine/view_input_hooks.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "markup/attr_values.h"
#include "port/ui/child_view.h"
#include "port/ui/page_view.h"

namespace {

void PaintFrame(EngineInstance* e, FrameRecord* f, HDC dc, const Rect* rect) {
  Eng_PaintFrame(e, f, dc, rect);
}
int HitTest(EngineInstance* e, FrameRecord* f, int32_t x, int32_t y, intptr_t hit[9]) {
  return Eng_HitTest(e, f, x, y, hit);
}
// Both outputs are written even when there is no frame, so a caller can use x and y without
// testing the frame first. The two pointers themselves must be valid.
void ScrollPosition(FrameRecord* f, int32_t* x, int32_t* y) {
  if (f == nullptr) {
    *x = *y = 0;
    return;
  }
  Frm_GetScrollPosition(f, x, y);
}
// Only the frame is tested for null. A frame passed here must already have its class record,
// because the engine is read through it.
EngineInstance* EngineOf(FrameRecord* f) {
  return f != nullptr ? f->frame_class->engine : nullptr;
}
EngineView* ViewOf(FrameRecord* f) {
  return f != nullptr ? f->view : nullptr;
}
// The view windows' pointer events pass through the shell's input hooks
// when it installed them (they decide per event class), else straight to
// the target.
ViewInputHooks* HooksOf(const EventTarget* t) {
  // A null target, or a target without an engine, yields no hooks, so its event goes on to the
  // plain target entry.
  return t != nullptr && t->engine != nullptr ? t->engine->input_hooks : nullptr;
}
// With hooks installed the answer may come from the target or from the shell's action, depending
// on what the hook for this class decides. The wider hook result is narrowed to int for the
// table's signature.
int PenDown(EventTarget* t, int32_t x, int32_t y, int32_t button, uint32_t modifiers) {
  ViewInputHooks* h = HooksOf(t);
  return h ? int(Eng_InputPenDown(h, t, x, y, button, modifiers))
           : Eng_TargetPenDown(t, x, y, button, modifiers);
}
int PenUp(EventTarget* t, int32_t x, int32_t y, int32_t button, uint32_t modifiers) {
  ViewInputHooks* h = HooksOf(t);
  return h ? int(Eng_InputPenUp(h, t, x, y, button, modifiers))
           : Eng_TargetPenUp(t, x, y, button, modifiers);
}
// A move carries no button; the hook entry records -1 in its place.
int PenMove(EventTarget* t, int32_t x, int32_t y, uint32_t modifiers) {
  ViewInputHooks* h = HooksOf(t);
  return h ? int(Eng_InputPenMove(h, t, x, y, modifiers)) : Eng_TargetPenMove(t, x, y, modifiers);
}

FrameRecord* FocusedFrame(EngineView* v) {
  return v != nullptr ? v->focus_frame : nullptr;
}
FrameRecord* TopFrame(EngineView* v) {
  return v != nullptr ? v->root : nullptr;
}
// Answers 1 only when a frame is active and the top frame is itself a frameset, outer or nested. A
// view showing a single plain page gives 0 even when that page's frame is active.
int FramesetHasActiveFrame(EngineView* v) {
  if (v == nullptr || v->root == nullptr || v->active_frame == nullptr) return 0;
  return (v->root->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET)) != 0;
}

// The flag belongs to the view, so frames of one view get the same answer.
int FixedSizeOff(FrameRecord* f) {
  return f != nullptr && (f->view->state & VIEW_STATE_FLAG_4) != 0;
}
// The view holds one active frame pointer, so at most one of its frames answers 1.
int IsActiveFrame(FrameRecord* f) {
  return f != nullptr && f->view->active_frame == f;
}
void UpdateFrameLayout(FrameRecord* f) {
  if (f != nullptr) Eng_UpdateFrameLayout(f->frame_class->engine, f);
}

// The entries are matched by position, so their order must follow the fields of FrameViewEngine.
// PenDown and PenUp have the same signature, and swapping them would still compile. The drag,
// release and value-changed entries point straight at the target functions and do not pass through
// HooksOf.
const FrameViewEngine kFrameView = {
    PenDown,
    PenUp,
    PenMove,
    Eng_TargetPenDrag,
    Eng_TargetRelease,
    Eng_TargetValueChanged,
    PaintFrame,
    HitTest,
    Eng_ScrollFrame,
    ScrollPosition,
    EngineOf,
    ViewOf,
    FocusedFrame,
    TopFrame,
    FramesetHasActiveFrame,
};

// The frameset grid the child views keep is the document's frame layout
// record, word for word.
static_assert(sizeof(FrameGridLayout) == sizeof(DocFrameLayout) &&
              sizeof(FrameGridEntry) == sizeof(DocFrameLayoutEntry));
// Equal sizes would not reveal two fields that had changed places, so the offsets are compared as
// well. The names differ on the two sides: columns lies over first_count and rows over
// second_count.
static_assert(offsetof(FrameGridLayout, dragging) == offsetof(DocFrameLayout, fixed) &&
              offsetof(FrameGridLayout, columns) == offsetof(DocFrameLayout, first_count) &&
              offsetof(FrameGridLayout, rows) == offsetof(DocFrameLayout, second_count) &&
              offsetof(FrameGridLayout, border) == offsetof(DocFrameLayout, border));
static_assert(offsetof(FrameGridEntry, word0) == offsetof(DocFrameLayoutEntry, value) &&
              offsetof(FrameGridEntry, word1) == offsetof(DocFrameLayoutEntry, unit) &&
              offsetof(FrameGridEntry, resolved) == offsetof(DocFrameLayoutEntry, computed) &&
              offsetof(FrameGridEntry, length) == offsetof(DocFrameLayoutEntry, final_size));
// No copy is made: the document's functions work directly on the child view's grid memory. This
// depends on the layout checks above, so a field added to one record must be added to the other.
DocFrameLayout* LayoutOf(FrameGridLayout* grid) {
  return reinterpret_cast<DocFrameLayout*>(grid);
}
int32_t GridSizeOf(const FrameGridLayout* grid) {
  return Doc_FrameGridLayoutSizeOf(reinterpret_cast<const DocFrameLayout*>(grid));
}
void GridDistribute(FrameGridLayout* grid, int32_t width, int32_t height, int32_t virtual_width,
                    int32_t virtual_height) {
  Doc_FrameGridDistribute(LayoutOf(grid), width, height, virtual_width, virtual_height);
}
int GridMoveBorder(FrameGridLayout* grid, int32_t index, int32_t delta, int32_t extent,
                   int32_t virtual_extent, int32_t columns) {
  return Doc_FrameGridMoveBorder(LayoutOf(grid), index, delta, extent, virtual_extent, columns);
}
void GridResetOffsets(FrameGridLayout* grid, int32_t extent, int32_t virtual_extent,
                      int32_t columns) {
  Doc_FrameGridResetOffsets(LayoutOf(grid), extent, virtual_extent, columns);
}

// This table is positional too: the object and frame queries come first, then the four grid
// functions in the order of ChildViewEngine.
const ChildViewEngine kChildView = {
    Eng_InitObjectTarget, FixedSizeOff,   IsActiveFrame,  UpdateFrameLayout,
    GridSizeOf,           GridDistribute, GridMoveBorder, GridResetOffsets,
};

}  // namespace

const FrameViewEngine* Eng_FrameViewHooks() {
  return &kFrameView;
}
const ChildViewEngine* Eng_ChildViewHooks() {
  return &kChildView;
}
// Both tables are constants with static storage, so the pointers handed over stay valid for the
// whole run and nothing has to be released. Calling this again passes the same pointers.
void Eng_InstallViewHooks() {
  Port_SetFrameViewEngine(&kFrameView);
  Port_SetChildViewEngine(&kChildView);
}
