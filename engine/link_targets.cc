// Link targets, the focus of a view and the walks between its frames.
#include "engine/link_targets.h"

#include <cstring>

#include "engine/instance.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/mime_flags.h"
#include "port/ui/ui_table.h"

namespace {

// One set of hooks serves every view, and any slot may be empty, so each caller below tests its
// slot for null before calling through it.
PageFocusHooks g_hooks = {};

constexpr uint32_t kQuietOrNested = FRAME_QUIET | FRAME_NESTED_FRAMESET;
// Page_ContainerFrame climbs past ancestors that have either bit.
constexpr uint32_t kFramesetHolder = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;
constexpr int32_t kControlKindSelectPlusOne = 12;  // a selection list keeps no baseline here
constexpr intptr_t kFocusUpDown = 4;               // setting 130: up and down candidates too

bool NameIs(StrAtom name, const char* text) {
  return Str_AtomEqualsSpan(name, text, int32_t(std::strlen(text))) != 0;
}

// A frame without a name matches nothing, not even another unnamed frame.
bool SameName(StrAtom a, StrAtom b) {
  return a != nullptr && b != nullptr &&
         Str_AtomEqualsSpan(a, Str_AtomText(b), Str_AtomLength(b)) != 0;
}

// The first frame of the subtree below top (top itself excluded when asked,
// kept frames skipped) whose name is the name.
FrameRecord* FindNamed(FrameRecord* top, StrAtom name, bool exclude_top) {
  // A view without a root gives no match, so callers can pass the root unchecked.
  if (top == nullptr) return nullptr;
  for (FrameWalk w(top, 1); w.Next();) {
    // The walk reports frames on the way out as well as on the way in; only the way in is tested,
    // so a parent is matched before its children.
    if (!w.Entering() || (exclude_top && w.frame == top)) continue;
    if (SameName(w.frame->name, name)) return w.frame;
  }
  return nullptr;
}

// Without the hook every frame keeps its focus on element records.
bool UseMode(FrameRecord* f) {
  return f != nullptr && g_hooks.use_record_mode != nullptr &&
         g_hooks.use_record_mode(g_hooks.context, f) != 0;
}

int32_t KindOf(FrameRecord* f, intptr_t record) {
  if (g_hooks.record_kind == nullptr) return FOCUS_RECORD_ELEMENT;
  return g_hooks.record_kind(g_hooks.context, f, record);
}

// Whether the record is of the kind the frame keeps its focus on.
bool KindFits(FrameRecord* f, intptr_t record) {
  // Without a record_kind hook every record counts as an element, so a frame in use mode then
  // accepts none.
  const int32_t kind = KindOf(f, record);
  return UseMode(f) ? kind != FOCUS_RECORD_ELEMENT : kind == FOCUS_RECORD_ELEMENT;
}

// The focused record sits in one of two fields, chosen by the frame's mode. Callers go through
// here so they never read the field the mode leaves unused.
intptr_t FocusOf(FrameRecord* f) {
  if (f == nullptr) return 0;
  return UseMode(f) ? intptr_t(f->page.focused_use) : f->focused_record;
}

int32_t ControlKind(FrameRecord* f, intptr_t record) {
  if (record == 0 || g_hooks.control_kind == nullptr) return 0;
  return g_hooks.control_kind(g_hooks.context, f, record);
}

void Dispatch(FrameRecord* f, intptr_t record, int32_t type, const FocusEventInfo* info) {
  if (record != 0 && g_hooks.dispatch != nullptr)
    g_hooks.dispatch(g_hooks.context, f, record, type, info);
}

void DispatchDocument(FrameRecord* f, int32_t type) {
  // Old and new frames are passed in unchecked, so a null frame, one without a document load or
  // one without the document flag is dropped here.
  if (f == nullptr || f->document_load == 0 || !(f->flags & FRAME_DOCUMENT)) return;
  if (g_hooks.dispatch_document != nullptr) g_hooks.dispatch_document(g_hooks.context, f, type);
}

void InvalidateRing(FrameRecord* f, intptr_t record) {
  if (record != 0 && g_hooks.invalidate_ring != nullptr)
    g_hooks.invalidate_ring(g_hooks.context, f, record);
}

// The frameset focus indices from the frame up to the root.
void MarkFramesetPath(FrameRecord* f) {
  // Each ancestor that has a frame grid stores which of its children leads to the focus. Levels
  // without a grid are passed over, but the climb goes on above them.
  for (FrameRecord* c = f; c != nullptr && c->parent != nullptr; c = c->parent) {
    DocFrameGrid* grid = &c->parent->grid;
    if (!Frm_HasFrameGrid(*grid)) continue;
    // Kept siblings take no cell and are not counted: with children A, K (kept) and C, the index
    // stored for C is 1, not 2.
    int32_t index = 0;
    for (FrameRecord* s = c->parent->first_child; s != nullptr && s != c; s = s->next_sibling)
      if (!(s->flags & FRAME_KEPT)) ++index;
    grid->words[FRAME_GRID_FOCUS_WORD] = index;
  }
}

void MoveControlFocus(EngineView* v, FrameRecord* new_frame, intptr_t new_record,
                      FrameRecord* old_frame, intptr_t old_record) {
  // The first handler found does the whole move: the view class's hook, then the page's hook, then
  // the default. A hook therefore replaces the default instead of adding to it, and may call
  // Page_MoveControlFocus itself.
  if (v->view_class->control_focus_hook != nullptr) {
    v->view_class->control_focus_hook(v, new_frame, new_record, old_frame, old_record);
    return;
  }
  if (g_hooks.move_control_focus != nullptr)
    g_hooks.move_control_focus(g_hooks.context, v, new_frame, new_record, old_frame, old_record);
  else
    Page_MoveControlFocus(v, new_frame, new_record, old_frame, old_record);
}

// Moves the focus words first, then the view's focus frame, then sends the events and moves the
// control focus. Page_SetFocus has already sent the change events by the time it calls this.
void MoveFocus(EngineView* v, FrameRecord* new_frame, intptr_t new_record, FrameRecord* old_frame,
               intptr_t old_record, bool scroll, int32_t dx, int32_t dy) {
  // An old record of the wrong kind for its frame gets no blur or ring repaint, but the move goes
  // on. A new record of the wrong kind ends the call before anything is scrolled or stored.
  if (old_record != 0 && !KindFits(old_frame, old_record)) old_record = 0;
  if (new_record != 0 && !KindFits(new_frame, new_record)) return;
  // Scrolling to the record takes the place of dx and dy, which are ignored in this branch even
  // when no scroll hook is set.
  if (scroll && new_record != 0) {
    if (g_hooks.scroll_into_view != nullptr)
      g_hooks.scroll_into_view(g_hooks.context, new_frame, new_record);
  } else if (dx != 0 || dy != 0) {
    // The viewport moves, and the frame's copy of the position with it.
    Page_ScrollBy(&new_frame->viewport, dx, dy, 1);
  }
  // Tested after the scrolling, so setting the same focus again can still move the viewport but
  // sends no events.
  if (new_frame == old_frame && new_record == old_record) return;
  MarkFramesetPath(new_frame);
  const bool use_mode = UseMode(new_frame);
  if (use_mode) {
    new_frame->page.focused_use = CellRef(new_record);
  } else {
    if (new_frame->focused_record != new_record) {
      // Updated only when the record really changes; otherwise focusing a frame again with its own
      // record would overwrite the previous one with the current one.
      new_frame->previous_focused_record = new_frame->focused_record;
      // The record given up no longer waits to get the focus back.
      PageElementState& restore = new_frame->page.elements;
      if (new_frame->focused_record != 0 &&
          new_frame->focused_record == intptr_t(restore.restore_candidate))
        restore.restore_candidate = 0;
      new_frame->focused_record = new_record;
    }
    const int32_t control = ControlKind(new_frame, new_record);
    // The baseline is what value_changed later compares with when the focus leaves, so it is taken
    // on arrival. Records without a control have kind 0 and are skipped.
    if (control != 0 && control != kControlKindSelectPlusOne && g_hooks.save_baseline != nullptr)
      g_hooks.save_baseline(g_hooks.context, new_frame, new_record);
  }
  // While a frame is active, a new frame that fails this ancestry test keeps its updated record
  // and frameset path, but the view's focus frame stays and no focus events are sent.
  if (v->active_frame != nullptr && !Frm_IsAncestorOrSelf(new_frame, v->active_frame)) return;
  v->focus_frame = new_frame;
  // Held across the events and the control move, and given back on the last line. A return added
  // in between would leave the frame locked.
  ++new_frame->repaint_lock;
  const FocusEventInfo info = {0, new_frame, new_record, old_frame, old_record};
  // The side losing the focus is told before the side gaining it. Records in use mode get no
  // events; only their focus ring is repainted.
  if (old_record != 0) {
    if (UseMode(old_frame))
      InvalidateRing(old_frame, old_record);
    else
      Dispatch(old_frame, old_record, FOCUS_EVENT_BLUR, &info);
  }
  if (new_record != 0) {
    if (use_mode)
      InvalidateRing(new_frame, new_record);
    else
      Dispatch(new_frame, new_record, FOCUS_EVENT_FOCUS, &info);
  }
  MoveControlFocus(v, new_frame, new_record, old_frame, old_record);
  // The documents hear of the move only when it crosses frames, not when it goes from item to item
  // within one.
  if (new_frame != old_frame) {
    DispatchDocument(old_frame, FOCUS_EVENT_BLUR);
    DispatchDocument(new_frame, FOCUS_EVENT_FOCUS);
  }
  --new_frame->repaint_lock;
}

// The frames of the scope in document order, entering (kept frames and,
// within a scope, the insides of other object frames skipped).
int32_t ScopeFrames(FrameRecord* scope, bool within, FrameRecord** out, int32_t capacity) {
  // Collects the frames into a flat array so that the focus walks can step backwards and wrap
  // round by index. Frames beyond the capacity are not stored.
  int32_t n = 0;
  for (FrameWalk w(scope, 1); w.Next();) {
    if (!w.Entering()) continue;
    if (n < capacity) out[n++] = w.frame;
    // The object frame itself is already in the list; only its inside is skipped. The scope frame
    // is exempt, or a scope that is an object frame would list nothing but itself.
    if (within && w.frame != scope && (w.frame->flags & FRAME_OBJECT)) Frm_IterSkipChildren(&w.it);
  }
  return n;
}

struct FrameList {
  FrameRecord* frames[FRAME_INSTANCE_LIMIT + 1];
  int32_t count = 0;
  int32_t start = -1;  // index of the start frame, -1 when outside
};

// Fills the list and finds the start in it. The start is from, else the focus frame, else the
// scope itself. A start that the walk did not list, such as a kept frame, leaves list->start at
// -1.
FrameRecord* WalkStart(EngineView* v, FrameRecord* from, bool within, FrameList* list) {
  FrameRecord* start = from != nullptr ? from : v->focus_frame;
  FrameRecord* scope =
      within ? Page_FocusScopeRoot(v, start != nullptr ? start : v->root) : v->root;
  if (start == nullptr) start = scope;
  if (scope == nullptr) return nullptr;
  list->count = ScopeFrames(scope, within, list->frames, FRAME_INSTANCE_LIMIT + 1);
  for (int32_t i = 0; i < list->count; ++i)
    if (list->frames[i] == start) list->start = i;
  return start;
}

}  // namespace

void Page_SetFocusHooks(const PageFocusHooks* hooks) {
  // Null puts back the empty set, which switches every hook off again.
  g_hooks = hooks != nullptr ? *hooks : PageFocusHooks{};
}

const PageFocusHooks* Page_FocusHooks() {
  // Points at the live set, so a later Page_SetFocusHooks changes what a caller holding this
  // pointer sees.
  return &g_hooks;
}

// Settles the reserved names first, then looks for a named frame below the parent target, then
// through the views linked by next.
FrameRecord* Page_ResolveTarget(EngineView* v, FrameRecord* source, StrAtom name) {
  if (v == nullptr) return nullptr;
  FrameRecord* from = source != nullptr ? source : v->root;
  // A quiet or nested-frameset source is replaced by its nearest ancestor with neither bit. When
  // there is none, the source itself stays.
  for (FrameRecord* f = from; f != nullptr; f = f->parent) {
    if (!(f->flags & kQuietOrNested)) {
      from = f;
      break;
    }
  }
  if (name == nullptr || Str_AtomLength(name) == 0 || NameIs(name, "_self")) return from;
  if (NameIs(name, "_top")) return v->root;
  // Without an outer frameset above the source, the root stands in as parent, so "_parent" then
  // gives the same frame as "_top".
  FrameRecord* parent_target = v->root;
  for (FrameRecord* f = from != nullptr ? from->parent : nullptr; f != nullptr; f = f->parent) {
    if (f->flags & FRAME_OUTER_FRAMESET) {
      parent_target = f;
      break;
    }
  }
  if (NameIs(name, "_parent")) return parent_target;
  if (NameIs(name, "_blank")) return nullptr;
  // The nearby subtree goes first, so that when a name occurs twice, the frame beside the source
  // wins over one elsewhere in the view.
  if (FrameRecord* found = FindNamed(parent_target, name, true)) return found;
  EngineView* w = v;
  // Starts with this view's whole tree, roots included, which also covers the parent target left
  // out above. The views may form a ring or end in null; both stop the loop.
  do {
    if (FrameRecord* found = FindNamed(w->root, name, false)) return found;
    w = w->next;
  } while (w != nullptr && w != v);
  return nullptr;
}

// Returns 1 when the control losing the focus had changed, not when the focus moved, so 0 does not
// mean failure.
int Page_SetFocus(EngineView* v, FrameRecord* frame, intptr_t record, int32_t dx, int32_t dy,
                  uint32_t mode) {
  if (v == nullptr || frame == nullptr || frame->document_load == 0) return 0;
  FrameRecord* old_frame = v->focus_frame;
  intptr_t old_record = FocusOf(old_frame);
  int changed = 0;
  // Form controls belong to element records, so a frame in use mode has no old control and sends
  // no change events.
  const int32_t old_kind =
      old_record != 0 && !UseMode(old_frame) ? ControlKind(old_frame, old_record) : 0;
  if (old_kind != 0) {
    const bool same = old_frame == frame && old_record == record;
    if (!same && old_kind == kControlKindSelectPlusOne && (mode & FOCUS_NATIVE) &&
        Frm_ShowsWml(old_frame)) {
      // A card's selection is read when the focus leaves it: leaving counts
      // as a change, so its pick watch looks at the options again.
      changed = 1;
      // Taking a fresh baseline keeps this departure from being reported again as a change the
      // next time.
      if (g_hooks.save_baseline != nullptr)
        g_hooks.save_baseline(g_hooks.context, old_frame, old_record);
    } else if (!same) {
      changed = g_hooks.value_changed != nullptr &&
                g_hooks.value_changed(g_hooks.context, old_frame, old_record) != 0;
    }
    // Sent before MoveFocus, while the focus words still name the old record. The change event
    // comes before the pick event.
    if (changed) {
      const FocusEventInfo info = {mode, frame, record, old_frame, old_record};
      Dispatch(old_frame, old_record, FOCUS_EVENT_CHANGE, &info);
      Dispatch(old_frame, old_record, FOCUS_EVENT_PICK, &info);
    }
  }
  MoveFocus(v, frame, record, old_frame, old_record, (mode & FOCUS_SCROLL) != 0, dx, dy);
  // The native step depends on the old control having changed; a plain move without a change skips
  // it.
  if (changed && record != 0 && (mode & FOCUS_NATIVE)) {
    const int shown =
        g_hooks.focus_native != nullptr &&
        g_hooks.focus_native(g_hooks.context, frame, record, (mode & FOCUS_ACTIVATE) != 0) != 0;
    // The click is the fallback for an item whose native control did not take the focus, so it is
    // not sent on top of a successful hand-over.
    if (!shown && (mode & FOCUS_ACTIVATE)) {
      const FocusEventInfo info = {mode, frame, record, old_frame, old_record};
      Dispatch(frame, record, FOCUS_EVENT_CLICK, &info);
    }
  }
  return changed;
}

// Clears the focus word only if it still names this record, and sends no blur or repaint. The
// view's focus frame stays as it is.
void Page_ClearFocusIfNode(EngineView* v, FrameRecord* frame, intptr_t record) {
  if (v == nullptr || frame == nullptr || record == 0) return;
  if (UseMode(frame)) {
    if (intptr_t(frame->page.focused_use) == record) frame->page.focused_use = 0;
  } else if (frame->focused_record == record) {
    frame->focused_record = 0;
  }
}

void Page_GetFocusInfo(EngineView* v, FocusInfo* out, intptr_t record, int32_t dx, int32_t dy) {
  *out = FocusInfo{};
  FrameRecord* f = v != nullptr ? v->focus_frame : nullptr;
  out->frame = f;
  // Without page lists only the frame is filled in; all the rest stays zero.
  if (f == nullptr || !(f->page.flags & PAGE_LISTS)) return;
  // A record of the wrong kind is not an error: the description falls back to the frame's own
  // focused record.
  if (record != 0 && !KindFits(f, record)) record = 0;
  const intptr_t current = record != 0 ? record : FocusOf(f);
  out->current = int32_t(current);
  auto in_view = [&](intptr_t r, Rect* rect) -> int32_t {
    // A zero record counts as out of view and leaves its rectangle empty, so directions without a
    // candidate need no test of their own.
    if (r == 0 || g_hooks.item_in_view == nullptr) return 0;
    return g_hooks.item_in_view(g_hooks.context, f, r, dx, dy, rect) != 0;
  };
  out->current_in_view = in_view(current, &out->current_rect);
  if (g_hooks.candidate == nullptr) return;
  // A bit test on the applied setting: a value of 6 asks for up and down, as 6 & 4 is 4, while 3
  // does not.
  const bool up_down =
      !UseMode(f) && (f->frame_class->engine->applied[ENG_SET_FOCUS_BITS] & kFocusUpDown) != 0;
  for (int32_t direction = FOCUS_UP; direction <= FOCUS_NEXT; ++direction) {
    // Relies on the order of the direction values: up (0) and down (1) lie below previous (2).
    // Previous and next are asked for in either case.
    if (direction < FOCUS_PREVIOUS && !up_down) continue;
    const intptr_t c = g_hooks.candidate(g_hooks.context, f, current, direction, dx, dy);
    out->candidates[direction] = int32_t(c);
    out->candidate_in_view[direction] = in_view(c, &out->candidate_rects[direction]);
  }
}

void Page_MoveControlFocus(EngineView* v, FrameRecord* new_frame, intptr_t new_record,
                           FrameRecord* old_frame, intptr_t old_record) {
  auto control = [](FrameRecord* f, intptr_t r) -> void* {
    if (f == nullptr || r == 0 || UseMode(f) || g_hooks.native_control == nullptr) return nullptr;
    return g_hooks.native_control(g_hooks.context, f, r);
  };
  void* new_control = control(new_frame, new_record);
  // The control record is marked before the host is told to move its focus.
  if (new_control != nullptr && g_hooks.mark_control != nullptr)
    g_hooks.mark_control(g_hooks.context, new_frame, new_record);
  void* old_control = control(old_frame, old_record);
  // The table slot is reached through the new frame, or through the old one when the focus goes
  // nowhere. With neither there is nothing to tell.
  FrameRecord* slot_frame = new_frame != nullptr ? new_frame : old_frame;
  if (slot_frame == nullptr) return;
  Frm_ControlFocusMoved(&slot_frame->draw, v->host_context,
                        old_frame != nullptr ? old_frame->drawing_target : nullptr, old_control,
                        v->host_context, new_frame != nullptr ? new_frame->drawing_target : nullptr,
                        new_control);
}

void Frm_NotifyNativeControlFocus(FrameRecord* frame, void* control) {
  if (frame == nullptr || control == nullptr || frame->view == nullptr) return;
  // The old side is all null, so the host sees only a control gaining the focus and none losing
  // it.
  Frm_ControlFocusMoved(&frame->draw, nullptr, nullptr, nullptr, frame->view->host_context,
                        frame->drawing_target, control);
}

void Page_InputToFocusFrame(EngineView* v, InputEvent* input) {
  if (v == nullptr || v->focus_frame == nullptr) return;
  const FrameServices* f = v->engine != nullptr ? v->engine->frames : nullptr;
  if (f != nullptr && f->handle_frame_event != nullptr)
    f->handle_frame_event(f->context, v->focus_frame, input);
}

FrameRecord* Page_ContainerFrame(EngineView* v, FrameRecord* frame) {
  FrameRecord* f = frame != nullptr ? frame : v->focus_frame;
  for (FrameRecord* a = f != nullptr ? f->parent : nullptr; a != nullptr; a = a->parent) {
    // Only the nearest such ancestor counts: if it is the root, the answer is null, as the root is
    // not offered as a container.
    if (!(a->flags & kFramesetHolder)) return a == v->root ? nullptr : a;
  }
  return nullptr;
}

int Page_FocusContainerFrame(EngineView* v) {
  FrameRecord* f = Page_ContainerFrame(v, nullptr);
  if (f == nullptr) return 0;
  // Passing the container's own focused record brings back the item it last had, instead of
  // clearing it.
  Page_SetFocus(v, f, FocusOf(f), 0, 0, 0);
  return 1;
}

FrameRecord* Page_FocusScopeRoot(EngineView* v, FrameRecord* frame) {
  for (FrameRecord* f = frame; f != nullptr; f = f->parent) {
    // The frame itself is tested first, so an object frame is its own scope.
    if (f->flags & FRAME_OBJECT) return f;
  }
  return v->root;
}

FrameRecord* Page_NextFocusableFrame(EngineView* v, FrameRecord* from, int within) {
  FrameList list;
  FrameRecord* start = WalkStart(v, from, within != 0, &list);
  if (start == nullptr) return nullptr;
  // Searches after the start, then wraps: with five frames and start 2 the order is 3, 4, 0, 1, 2.
  // With start -1 this loop covers the whole list and the next one does nothing.
  for (int32_t i = list.start + 1; i < list.count; ++i)
    if (Frm_CanTakeFocus(list.frames[i])) return list.frames[i];
  for (int32_t i = 0; i <= list.start; ++i)
    if (Frm_CanTakeFocus(list.frames[i])) return list.frames[i];
  return nullptr;
}

FrameRecord* Page_PrevFocusableFrame(EngineView* v, FrameRecord* from, int within) {
  FrameList list;
  FrameRecord* start = WalkStart(v, from, within != 0, &list);
  if (start == nullptr) return nullptr;
  FrameRecord* found = nullptr;
  // Goes backwards with wrapping: with five frames and start 2 the order is 1, 0, 4, 3. The start
  // is not tried, so the answer is null when no other frame can take the focus.
  for (int32_t i = list.start - 1; i >= 0 && found == nullptr; --i)
    if (Frm_CanTakeFocus(list.frames[i])) found = list.frames[i];
  for (int32_t i = list.count - 1; i > list.start && found == nullptr; --i)
    if (Frm_CanTakeFocus(list.frames[i])) found = list.frames[i];
  return found == start ? nullptr : found;
}

int Page_HasNextFocusableFrame(EngineView* v, int within) {
  // The forward walk comes back to its start, so this is also 1 when the focus frame is the only
  // one that can take the focus.
  return Page_NextFocusableFrame(v, nullptr, within) != nullptr;
}

int Page_FocusNextFrame(EngineView* v, int within) {
  FrameRecord* f = Page_NextFocusableFrame(v, nullptr, within);
  if (f == nullptr) return 0;
  Page_SetFocus(v, f, FocusOf(f), 0, 0, 0);
  return 1;
}

int Page_FocusPrevFrame(EngineView* v, int within) {
  FrameRecord* f = Page_PrevFocusableFrame(v, nullptr, within);
  if (f == nullptr) return 0;
  Page_SetFocus(v, f, FocusOf(f), 0, 0, 0);
  return 1;
}

int Page_SetActiveFrame(EngineView* v, FrameRecord* frame) {
  // An active root is the same as no active frame; clearing it keeps the code below from putting
  // the root's window back into a frameset.
  if (v->active_frame == v->root) v->active_frame = nullptr;
  // The frame's window takes over the view's window (1) or goes back into
  // its frameset (0), where it takes its parent's size again.
  auto raise = [](FrameRecord* f, int32_t flag) { Frm_ReparentView(&f->draw, flag); };
  if (frame == nullptr) {
    // The frame is no longer the active one when its window goes back, so
    // that the frameset lays it out in its cell again.
    FrameRecord* left = v->active_frame;
    v->active_frame = nullptr;
    if (left != nullptr) raise(left, 0);
    return 1;
  }
  // One active frame at a time: it must first be released with a null frame, and asking again for
  // the same one also gives 0.
  if (v->active_frame != nullptr || !Frm_CanTakeFocus(frame)) return 0;
  // The root already fills the view, so this succeeds without moving a window or recording it.
  if (frame == v->root) return 1;
  raise(frame, 1);
  v->active_frame = frame;
  v->saved_active_frame = nullptr;
  return 1;
}

int Frm_ShowsWml(const FrameRecord* f) {
  const EngineInstance* e = f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  const auto doc = reinterpret_cast<LoadHandle>(f->document_load);
  if (e == nullptr || doc == nullptr) return 0;
  const int32_t type = Load_GetContentType(doc);
  // A negative type is not a valid index into the type table, so it is sorted out before the flag
  // test.
  return type >= 0 && Mime_TestTypeFlags(&e->content_types, type, MIME_CLASS_WML) != 0 ? 1 : 0;
}
