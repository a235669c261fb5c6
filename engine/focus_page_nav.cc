// The page's side of spatial focus navigation: the focus frame's element
// records as navigation items (their flags, rectangles and focus orders),
// its viewport as the view, and the focus entries to move and scroll.
#include "engine/focus_entries.h"
#include "engine/focus_items.h"
#include "engine/focus_navigator.h"
#include "engine/focus_order.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page_elements.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "engine/views.h"

namespace {

// The frame the keys move in: the view's focus frame, else its top frame
// (a frame set's top frame has no items of its own; its focus frame is the
// child that holds the focus).
FrameRecord* NavFrame(EngineView* view) {
  if (view == nullptr) return nullptr;
  FrameRecord* f = view->focus_frame != nullptr ? view->focus_frame : view->root;
  if (f == nullptr || !(f->page.flags & PAGE_LISTS)) return nullptr;
  return f;
}

constexpr int32_t kFormControlFile = 6, kFormControlTextArea = 10;  // the forms' kinds

const PageElementRecord* RecordOf(FrameRecord* f, intptr_t item) {
  if (f == nullptr || item == 0) return nullptr;
  const PageElementRecord* r = Page_ElementAt(&f->page, CellRef(item));
  return r != nullptr && r->kind == PAGE_RECORD_ELEMENT ? r : nullptr;
}

int Geometry(void*, EngineView* view, Rect* visible, int32_t* doc_width, int32_t* doc_height) {
  FrameRecord* f = NavFrame(view);
  if (f == nullptr || f->document_load == 0) return 0;
  const Viewport* vp = &f->viewport;
  *visible = Rect{vp->scroll_x, vp->scroll_y, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
  *doc_width = vp->document_width;
  *doc_height = vp->document_height;
  return 1;
}

uint32_t LayoutFlags(void*, EngineView* view) {
  FrameRecord* f = NavFrame(view);
  if (f == nullptr) return 0;
  // The secondary order exists when the page built both orders.
  uint32_t flags = f->page.elements.order_ends[2] != 0 ? uint32_t{NAV_LAYOUT_ALTERNATIVE_ORDERS} : 0u;
  // Rows are told apart by their line bottoms where the position order
  // sorts by the items' start points: the two agree on what a row is.
  const EngineInstance* engine = f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  if (engine != nullptr && (engine->applied[ENG_SET_FOCUS_BITS] & TAB_ORDER_START_POINT))
    flags |= NAV_LAYOUT_LINE_POSITIONS;
  return flags;
}

intptr_t Focused(void*, EngineView* view) {
  FrameRecord* f = NavFrame(view);
  return f != nullptr && RecordOf(f, f->focused_record) != nullptr ? f->focused_record : 0;
}

int HasFocusedNode(void*, EngineView* view) {
  FrameRecord* f = NavFrame(view);
  return f != nullptr && f->focused_record != 0 && RecordOf(f, f->focused_record) == nullptr;
}

// Navigation orders over the record links: 3 primary forward, 2 primary
// backward, 1 and 0 the secondary order.
intptr_t First(void*, EngineView* view, int32_t order) {
  FrameRecord* f = NavFrame(view);
  if (f == nullptr || order < 0 || order > 3) return 0;
  static constexpr int kEnd[4] = {3, 2, 1, 0};  // order -> order_ends index
  return f->page.elements.order_ends[kEnd[order]];
}

intptr_t Next(void*, EngineView* view, intptr_t item, int32_t order) {
  const PageElementRecord* r = RecordOf(NavFrame(view), item);
  if (r == nullptr || order < 0 || order > 3) return 0;
  static constexpr int kLink[4] = {PEL_SECONDARY_PREV, PEL_SECONDARY_NEXT, PEL_PRIMARY_PREV,
                                   PEL_PRIMARY_NEXT};
  return r->order[kLink[order]];
}

// A text field, password field, file name or text area that takes input:
// its native control takes the key focus before the page's focus moves.
bool TextEntry(FrameRecord* f, CellRef element) {
  RenderTree* tree = &f->viewport.tree;
  intptr_t control = 0;
  Page_GetNativeControl(tree, element, &control);
  FormControlInfo info;
  if (control == 0 || !Page_ReadFormControl(tree, control, &info)) return false;
  const bool entry = info.kind == FORM_CONTROL_TEXT || info.kind == FORM_CONTROL_PASSWORD ||
                     info.kind == kFormControlFile || info.kind == kFormControlTextArea;
  return entry && !(info.flags & FORM_CONTROL_DISABLED);
}

void FocusNative(void*, EngineView* view, intptr_t item) {
  FrameRecord* f = NavFrame(view);
  const PageElementRecord* r = RecordOf(f, item);
  if (r != nullptr && r->box != 0) Page_FocusNativeControl(&f->viewport.tree, r->box, nullptr, 0);
}

int Item(void*, EngineView* view, intptr_t item, NavItemInfo* out) {
  FrameRecord* f = NavFrame(view);
  const PageElementRecord* r = RecordOf(f, item);
  if (r == nullptr) return 0;
  *out = NavItemInfo{};
  out->state = r->flags;
  out->rect = r->rect;
  // Where the item begins on its first line and that line's bottom, as the
  // geometry reported them with the rectangle; none before it was laid out.
  const bool placed = !(r->flags & PEL_NO_RECT) && !Rect_IsEmpty(&r->rect);
  out->line_start = placed ? r->start_x : kNavNoLine;
  out->line_bottom = placed ? r->start_y : kNavNoLine;
  out->text_entry = r->box != 0 && TextEntry(f, r->box) ? 1 : 0;
  out->shown = Page_IsFocusItemShown(&f->page, CellRef(item));
  return 1;
}

intptr_t Neighbour(void*, EngineView* view, int32_t direction, int32_t dx, int32_t dy,
                   int* can_focus) {
  *can_focus = 0;
  if (NavFrame(view) == nullptr) return 0;
  FocusInfo info;
  Page_GetFocusInfo(view, &info, 0, dx, dy);
  static constexpr int32_t kSlot[4] = {FOCUS_UP, FOCUS_DOWN, FOCUS_PREVIOUS, FOCUS_NEXT};
  if (direction < 0 || direction > 3) return 0;
  const int32_t slot = kSlot[direction];
  *can_focus = info.candidate_in_view[slot];
  return info.candidates[slot];
}

// The view moves first (the viewport, repainted), then the focus: the ring
// is drawn where the item now shows.
int SetFocus(void*, EngineView* view, intptr_t item, int32_t dx, int32_t dy) {
  FrameRecord* f = NavFrame(view);
  if (f == nullptr) return 0;
  if (dx != 0 || dy != 0) Page_ScrollBy(&f->viewport, dx, dy, 1);
  Eng_SetFocusNode(f, item, 0, 0, 0);
  return f->focused_record == item && view->focus_frame == f;
}

void ScrollBy(void*, EngineView* view, int32_t dx, int32_t dy) {
  if (FrameRecord* f = NavFrame(view)) Page_ScrollBy(&f->viewport, dx, dy, 1);
}

void ScrollTo(void*, EngineView* view, int32_t x, int32_t y) {
  if (FrameRecord* f = NavFrame(view)) Page_ScrollTo(&f->viewport, x, y, 1);
}

// An item the keys reached that is not in view yet: the frame focuses it
// when it next restores its focus (once the view settles), if it shows then.
void SetPending(void*, EngineView* view, intptr_t item) {
  FrameRecord* f = NavFrame(view);
  if (RecordOf(f, item) == nullptr) return;
  f->viewport.pending_focus = Page_ElementRecordNumber(&f->page, CellRef(item));
}

int FrameSet(void*, EngineView* view) {
  const FrameRecord* top = view != nullptr ? view->root : nullptr;
  return top != nullptr && (top->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET)) ? 1 : 0;
}

// The first item of the frame's order that can take the focus and shows.
intptr_t FirstItemOf(FrameRecord* f, bool forward) {
  if (!(f->page.flags & PAGE_LISTS)) return 0;
  intptr_t item = f->page.elements.order_ends[forward ? 0 : 1];
  for (int guard = 0; item != 0 && guard < 100000; ++guard) {
    const PageElementRecord* r = RecordOf(f, item);
    if (r == nullptr) return 0;
    if ((r->flags & NAV_STATE_MASK) == NAV_STATE_CANDIDATE && Page_IsFocusItemShown(&f->page, CellRef(item)))
      return item;
    item = r->order[forward ? PEL_PRIMARY_NEXT : PEL_PRIMARY_PREV];
  }
  return 0;
}

// The frame set's first frame that can take the focus (from the top of
// the view's frames), or its last.
int EdgeFrame(void*, EngineView* view, int last) {
  if (view == nullptr || view->root == nullptr) return 0;
  FrameRecord* to = last ? Page_PrevFocusableFrame(view, view->root, 0)
                         : Page_NextFocusableFrame(view, view->root, 0);
  if (to == nullptr) return 0;
  Page_SetFocus(view, to, FirstItemOf(to, !last), 0, 0, 1);
  return view->focus_frame == to ? 1 : 0;
}

// The frame the keys move in takes the view's focus, its item kept.
int FocusFrame(void*, EngineView* view) {
  FrameRecord* f = NavFrame(view);
  if (f == nullptr || view->focus_frame == f) return 0;
  Page_SetFocus(view, f, f->focused_record, 0, 0, 0);
  return view->focus_frame == f ? 1 : 0;
}

const NavPageHooks kNavHooks = {
    nullptr,  Geometry,   LayoutFlags, Focused,   HasFocusedNode, First,
    Next,     Item,       Neighbour,   SetFocus,  FocusNative,    ScrollBy,
    ScrollTo, SetPending, FrameSet,    EdgeFrame, FocusFrame,
};

}  // namespace

void Page_InstallNavigation() {
  Page_SetNavPageHooks(&kNavHooks);
}
