// Input translation and the default actions of page events.
#include "engine/input_translation.h"

#include <algorithm>
#include <cstring>

#include "engine/event_target.h"
#include "engine/focus_items.h"
#include "engine/frame_services.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "port/ui/frame_draw.h"

namespace {

// While this is null, Page_DefaultAction falls back on the event's own flags: one that is both
// cancelable and prevented counts as handled.
PageDefaultActionHook g_default_action = nullptr;
// Starts zeroed and is zeroed again when null is installed, so a hook pointer must be tested
// before it is called. Without form hooks no control can be read, and the form paths below turn
// into no-ops.
PageFormHooks g_forms = {};
PageSelectionHooks g_selection = {};

// A record takes the focus when its flags under this mask are exactly
// PEL_LINK: focusable, with a rectangle, not skipped, not made unfocusable
// and not pending.
constexpr uint32_t kFocusMask = PEL_LINK | PEL_NO_RECT | PEL_SKIP_TAB | PEL_UNFOCUSABLE | PEL_PENDING;
// A shortcut key takes a focusable record none of whose exclusions are set.
constexpr uint32_t kShortcutExclusions = PEL_SKIP_TAB | PEL_UNFOCUSABLE | PEL_PENDING;
constexpr uint32_t kLinkBits = PEL_STATE_LINK | PEL_STATE_VISITED;
constexpr uint32_t kFormControlBits = PEL_FORM_CONTROL | PEL_PRESSABLE;
constexpr uint32_t kFramesetHolder = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;
constexpr intptr_t kLineFeed = 10;
constexpr intptr_t kCarriageReturn = 13;
constexpr int32_t kDefaultDragThreshold = 10;
// Passed with the point of an image button. A plain submit button passes 0 flags and a point of 0,
// 0.
constexpr uint32_t kSubmitWithPoint = 1;
// Setting 110: the low four bits are the behaviour flags.
// Focus modes of the default actions (engine/link_targets.h bits).
constexpr uint32_t kFocusFromLabel = FOCUS_SCROLL | FOCUS_NATIVE;
constexpr uint32_t kFocusFromShortcut = FOCUS_SCROLL | FOCUS_NATIVE | FOCUS_ACTIVATE;

FrameRecord* FrameOf(const RenderTree* t) {
  return static_cast<FrameRecord*>(t->frame);
}

PageObject* PageOf(const RenderTree* t) {
  return static_cast<PageObject*>(t->page);
}

Viewport* ViewportOf(const RenderTree* t) {
  return static_cast<Viewport*>(t->viewport);
}

// Reads the value the engine has applied, or the table's default while the frame has no class or
// engine. The index is not range-checked, so it must be a valid setting number.
intptr_t Setting(const RenderTree* t, int32_t index) {
  const FrameRecord* f = FrameOf(t);
  if (f != nullptr && f->frame_class != nullptr && f->frame_class->engine != nullptr)
    return f->frame_class->engine->applied[index];
  return kEngSettingInfo[index].default_value;
}

bool TreeUp(const RenderTree* t) {
  return t != nullptr && t->store.root != 0;
}

// A document is shown, its page takes events and its render tree has a root.
bool Live(const RenderTree* t) {
  const FrameRecord* f = FrameOf(t);
  const PageObject* p = PageOf(t);
  return f != nullptr && p != nullptr && (f->flags & FRAME_DOCUMENT) && (p->flags & PAGE_LISTS) &&
         TreeUp(t) && t->rootBox != 0;
}

// False for a 0 ref and for a tree without a root, which lets the ancestor walks below use it as
// their end condition.
bool IsElement(const RenderTree* t, CellRef e) {
  return TreeUp(t) && e != 0 && Box_Kind(t, e) == BOX_KIND_ELEMENT;
}

CellRef Parent(const RenderTree* t, CellRef e) {
  return Coll_TreeLinks(&t->store, e)->parent;
}

CellRef TopElement(const RenderTree* t) {
  return TreeUp(t) ? Coll_TreeLinks(&t->store, t->store.root)->first_child : 0;
}

// A record of 0 gives no flags at all. Focusable then rejects it, because PEL_LINK is missing, so
// callers can pass the result of a failed lookup.
uint32_t RecordFlags(const RenderTree* t, CellRef record) {
  return record != 0 ? Page_ElementAt(PageOf(t), record)->flags : 0;
}

bool Focusable(uint32_t flags) {
  return (flags & kFocusMask) == PEL_LINK;
}

// Folds the ASCII letters only: 'S' (83) becomes 's' (115), while digits and other characters keep
// their value.
int32_t Fold(intptr_t key) {
  if (key >= 'A' && key <= 'Z') return int32_t(key - 'A' + 'a');
  return int32_t(key);
}

bool ReadControl(RenderTree* t, intptr_t control, FormControlInfo* out) {
  return Page_ReadFormControl(t, control, out);
}

// The element's control, or the enclosing BUTTON's.
intptr_t ControlOf(RenderTree* t, CellRef element) {
  // The native handle that the call returns is ignored on purpose. A control without a native
  // widget still reports its id through the out parameter, and 0 there starts the search for an
  // enclosing button.
  intptr_t control = 0;
  Page_GetNativeControl(t, element, &control);
  return control != 0 ? control : Page_FindEnclosingButton(t, element);
}

// Fills a pointer event's details.
void PointerDetails(PageEvent* e, int32_t x, int32_t y, intptr_t button, intptr_t modifiers) {
  e->detail[PEV_D_X] = x;
  e->detail[PEV_D_Y] = y;
  e->detail[PEV_D_BUTTON] = button;
  e->detail[PEV_D_MODIFIERS] = modifiers;
}

// A pen event's point in the page view, beside its point local to the hit
// box: scripts read both (the event's client and offset coordinates).
void ViewPoint(PageEvent* e, const InputEvent* in) {
  e->flags |= PEV_VIEW_POINT;
  e->detail[PEV_D_VIEW_X] = in->x;
  e->detail[PEV_D_VIEW_Y] = in->y;
}

// An event of a type (its flags) with the cause's details, inheriting its
// initiator.
PageEvent DerivedEvent(RenderTree* t, int32_t type, const PageEvent* cause, bool copy_details) {
  // With copy_details false the new event keeps only the details Page_InitEvent gave it. A null
  // cause is allowed: nothing is copied and the event is not marked as derived.
  PageEvent e;
  Page_InitEvent(&e, type);
  if (cause != nullptr && copy_details) std::memcpy(e.detail, cause->detail, sizeof e.detail);
  Page_InheritInitiator(t, &e, cause);
  return e;
}

// The box under a view point through layout's hook: 1 with it.
bool HitAt(RenderTree* t, int32_t x, int32_t y, PageHitBox* box) {
  const PageHitHooks* hooks = Page_HitHooks();
  *box = PageHitBox{};
  return hooks != nullptr && hooks->box_at_point != nullptr &&
         hooks->box_at_point(FrameOf(t), x, y, box) != 0;
}

bool IsImageBox(const PageHitBox* box) {
  return box != nullptr && box->content_kind == HIT_BOX_IMAGE;
}

// ---- Translation of each input code ----

void KeyInput(RenderTree* t, const InputEvent* in, bool down) {
  // The target is settled once, before anything is sent, so the keydown and the keypress of one
  // input go to the same element. It stays 0 when no live document is shown or targets are off,
  // and the events then go straight to their default action.
  CellRef target = 0;
  if (Live(t) && !(t->flags & RT_TARGETS_OFF)) {
    target = in->control != nullptr
                 ? Page_ExplicitTargetBox(t, intptr_t(in->control), int32_t(in->item_index), in->value)
                 : Page_GetKeyTarget(t);
  }
  // Builds a fresh event for each type, because dispatching writes the target into the event. Key
  // code and character both travel with each type, even where only one of them caused the event.
  auto send = [&](int32_t type) {
    PageEvent e;
    Page_InitEventFromInput(&e, in, type);
    e.detail[PEV_D_KEY_CODE] = in->key;
    e.detail[PEV_D_KEY_CHAR] = in->character;
    e.detail[PEV_D_KEY_MODIFIERS] = in->modifiers;
    Page_DispatchOrDefault(t, target, &e);
  };
  if (!down) {
    if (in->key != INPUT_NO_KEY) send(PEV_KEYUP);
    return;
  }
  // One key-down input can give two events, the keydown first. A key without a character sends
  // only the keydown, and a character without a key only the keypress.
  if (in->key != INPUT_NO_KEY) send(PEV_KEYDOWN);
  if (in->character != INPUT_NO_CHAR) send(PEV_KEYPRESS);
}

// Resets what the last press left, finds the hit element and the event target, sends the mousedown
// and then moves the focus. The hit and the target differ when the pen lies on an area of an image
// map: the hit is the image, the target the area's element. Page_FindFocusRecord needs both.
void PenDown(RenderTree* t, const InputEvent* in) {
  FrameRecord* f = FrameOf(t);
  // Moves can set the drag bit without a button held, so it must be cleared here. Otherwise an
  // earlier move would swallow the click of this press in PenUp.
  t->flags &= ~(RT_DRAG | RT_PEN_SELECTS);
  t->pressedElement = 0;
  const bool live = Live(t);
  const int32_t x = int32_t(in->x), y = int32_t(in->y);
  // The local point equals the view point unless a box is hit, so an event for an explicit control
  // carries the view coordinates in both places.
  int32_t lx = x, ly = y;
  CellRef hit = 0, target = 0;
  if (live) {
    if (in->control != nullptr) {
      target = Page_ExplicitTargetBox(t, intptr_t(in->control), int32_t(in->item_index), in->value);
    } else {
      PageHitBox box;
      if (HitAt(t, x, y, &box)) {
        lx = box.local_x;
        ly = box.local_y;
        // Map resolution is off here so that the image itself stays in hit. The next call resolves
        // the area, and a hit of 0 passes through it unchanged.
        hit = Page_EventTargetOfBox(t, &box, 0);
        target = Page_MapAreaTarget(t, hit, lx, ly);
      }
      // A press on a link or a control is theirs; elsewhere it begins a
      // selection that the pen's moves extend.
      if (in->button == 0 && g_selection.start_at != nullptr &&
          Page_FindFocusRecord(t, hit, target) == 0) {
        t->flags |= RT_PEN_SELECTS;
        g_selection.start_at(t, x, y);
      }
    }
  }
  if (f->view != nullptr) f->view->capture_frame = f;
  // PenMove compares its own target with this one and the distance with the stored point. The
  // point is kept in view coordinates, not the box's local ones, so that moves over other boxes
  // measure from the same origin.
  t->pressedElement = target;
  t->pressX = x;
  t->pressY = y;
  PageBehaviour b;
  Page_GetBehaviour(t, &b);
  if (target != 0 && (b.flags & BEHAVIOUR_HOVER)) Page_SetHoverBox(t, target, nullptr);
  PageEvent e;
  Page_InitEventFromInput(&e, in, PEV_MOUSEDOWN);
  PointerDetails(&e, lx, ly, in->button, in->modifiers);
  ViewPoint(&e, in);
  Page_DispatchOrDefault(t, target, &e);
  if (!live || f->view == nullptr) return;
  // For an explicit control hit is still 0, so the search starts at the control's element instead.
  const CellRef focus = Page_FindFocusRecord(t, hit, target);
  // A record of 0 is passed on as well: a press on nothing focusable leaves the frame without a
  // focus record, and the native focus is dropped to match. When a control is focused here no
  // click is asked for, since PenUp sends that.
  Page_SetFocus(f->view, f, intptr_t(focus), 0, 0, 0);
  if (focus == 0)
    Frm_FocusNativeControl(&f->draw, nullptr);
  else
    Page_FocusNativeControl(t, target, nullptr, 0);
}

void PenUp(RenderTree* t, const InputEvent* in) {
  // Cleared before the events go out, so nothing they trigger still sees a pressed element.
  t->pressedElement = 0;
  const bool live = Live(t);
  int32_t lx = int32_t(in->x), ly = int32_t(in->y);
  CellRef target = 0;
  if (live) {
    if (in->control != nullptr) {
      target = Page_ExplicitTargetBox(t, intptr_t(in->control), int32_t(in->item_index), in->value);
    } else {
      PageHitBox box;
      if (HitAt(t, lx, ly, &box)) {
        lx = box.local_x;
        ly = box.local_y;
        // Only the target matters on release, so the area of an image map is resolved in one step
        // here.
        target = Page_EventTargetOfBox(t, &box, 1);
      }
    }
  }
  // The mouseup goes out before the click, and both carry the same target and the same local
  // point.
  PageEvent e;
  Page_InitEventFromInput(&e, in, PEV_MOUSEUP);
  PointerDetails(&e, lx, ly, in->button, in->modifiers);
  ViewPoint(&e, in);
  Page_DispatchOrDefault(t, target, &e);
  // The drag bit holds back only the primary button's click. Other buttons still send theirs,
  // which ClickDefault then ignores because their button number is not 0.
  if ((t->flags & RT_DRAG) && in->button == 0) {
    // A drag of the primary button ends without a click.
    t->flags &= ~RT_DRAG;
  } else {
    PageEvent click;
    Page_InitEventFromInput(&click, in, PEV_CLICK);
    PointerDetails(&click, lx, ly, in->button, in->modifiers);
    ViewPoint(&click, in);
    Page_DispatchOrDefault(t, target, &click);
  }
  // The pen left the screen: the hover ends.
  PageBehaviour b;
  // Whether the document is live is asked again here, because an event without a target runs its
  // default action at once, between the first test and this one.
  Page_GetBehaviour(t, &b);
  if (Live(t) && (b.flags & BEHAVIOUR_HOVER)) Page_SetHoverBox(t, 0, nullptr);
}

// The modifiers come as a parameter because Page_HandleInput adds the held-button bit for drags
// without changing the input event itself.
void PenMove(RenderTree* t, const InputEvent* in, intptr_t modifiers) {
  const bool live = Live(t);
  const bool explicit_target = in->control != nullptr;
  const int32_t x = int32_t(in->x), y = int32_t(in->y);
  CellRef target = 0;
  if (explicit_target) {
    target = Page_ExplicitTargetBox(t, intptr_t(in->control), int32_t(in->item_index), in->value);
  } else if (!live) {
    // With no target and no box the cursor falls back to the arrow.
    Page_UpdateCursor(t, 0, nullptr);
  } else {
    PageHitBox box;
    const bool found = HitAt(t, x, y, &box);
    target = found ? Page_EventTargetOfBox(t, &box, 1) : 0;
    Page_UpdateCursor(t, target, found ? &box : nullptr);
  }
  PageEvent e;
  Page_InitEventFromInput(&e, in, PEV_MOUSEMOVE);
  PointerDetails(&e, x, y, in->button, modifiers);
  ViewPoint(&e, in);
  Page_DispatchOrDefault(t, target, &e);
  if (target != 0) Page_SetHoverBox(t, target, nullptr);
  Viewport* vp = ViewportOf(t);
  // Without a viewport the size is 0 by 0, which makes every point count as outside.
  const int32_t width = vp != nullptr ? Page_ViewportWidth(vp) : 0;
  const int32_t height = vp != nullptr ? Page_ViewportHeight(vp) : 0;
  const bool outside = x < 0 || y < 0 || x >= width || y >= height;
  if (live && (modifiers & INPUT_BUTTON_HELD) && !explicit_target) {
    // Dragging a selection outside the view scrolls it a fifth per move; a
    // point exactly on the far edge counts as outside but scrolls nothing.
    const int32_t dx = x < 0 ? -(width / 5) : x > width ? width / 5 : 0;
    // With a height of 480, y = -3 scrolls by -96 and y = 481 by 96, while y = 480 gives 0. The
    // division drops the remainder, so a view less than 5 pixels high does not scroll.
    const int32_t dy = y < 0 ? -(height / 5) : y > height ? height / 5 : 0;
    // The scroll comes before the selection is extended, so extend_to is called once the view has
    // moved.
    if (outside && (dx != 0 || dy != 0) && vp != nullptr) Page_ScrollBy(vp, dx, dy, 1);
    if (g_selection.extend_to != nullptr && (t->flags & RT_PEN_SELECTS))
      g_selection.extend_to(t, x, y);
  }
  // Once set, the drag bit is kept for the rest of the gesture: coming back to the starting point
  // does not turn it into a click again. PenUp or the next PenDown clears it.
  if (t->flags & RT_DRAG) return;
  PageBehaviour b;
  Page_GetBehaviour(t, &b);
  // Worked out in 64 bits so that neither the difference nor the multiplication overflows 32.
  // Squares are compared to avoid a root: with a threshold of 10 the limit is 100, so a move by
  // (6, 8) is still a click, while (7, 8) gives 113 and starts a drag.
  const int64_t ddx = int64_t(x) - t->pressX, ddy = int64_t(y) - t->pressY;
  const int64_t limit = int64_t(b.drag_threshold) * b.drag_threshold;
  // Leaving the view or moving onto another target makes a drag however short the distance. Moves
  // with no button held pass through here too, which is why PenDown clears the bit.
  if (outside || target != t->pressedElement || ddx * ddx + ddy * ddy > limit) t->flags |= RT_DRAG;
}

void SelectCommitted(RenderTree* t, const InputEvent* in) {
  FormControlInfo info;
  const intptr_t control = intptr_t(in->control);
  if (!ReadControl(t, control, &info) || info.kind != FORM_CONTROL_SELECT || info.element == 0) return;
  const CellRef target = info.element;
  // The change event is sent only when the host reports a new value, and it goes out ahead of the
  // pick.
  if (g_forms.has_value_changed != nullptr && g_forms.has_value_changed(t, control)) {
    PageEvent change;
    Page_InitEvent(&change, PEV_CHANGE);
    // The no-default flag makes ChangeDefault return at once, so this event cannot lead to a
    // synthetic click.
    change.flags |= PEV_NO_DEFAULT | PEV_EXPLICIT;
    change.detail[PEV_D_CHANGE_FRAME] = intptr_t(FrameOf(t));
    change.detail[PEV_D_CHANGE_RECORD] = intptr_t(Page_ElementPageRecord(t, target));
    Page_DispatchEvent(t, target, &change);
  }
  // Sent for each commit, even when the user picked the value that was already selected.
  PageEvent pick;
  Page_InitEvent(&pick, PEV_PICK);
  pick.flags |= PEV_EXPLICIT;
  Page_DispatchEvent(t, target, &pick);
}

void WmlAction(RenderTree* t, const InputEvent* in) {
  // The control field has two meanings here: with the value INPUT_WML_ELEMENT it carries an
  // element's cell, otherwise a form control. A cell that is not an element is turned into 0 and
  // dropped.
  if (!Live(t) || in->control == nullptr) return;
  const CellRef target =
      in->value == INPUT_WML_ELEMENT
          ? (IsElement(t, CellRef(intptr_t(in->control))) ? CellRef(intptr_t(in->control)) : 0)
          : Page_ExplicitTargetBox(t, intptr_t(in->control), int32_t(in->item_index), in->value);
  if (target == 0) return;
  PageEvent e;
  Page_InitEvent(&e, PEV_WML_ACTION);
  e.flags |= PEV_EXPLICIT;
  Page_DispatchEvent(t, target, &e);
}

// ---- Default actions ----

void ClickDefault(RenderTree* t, PageEvent* e, intptr_t control) {
  // Tries three cases in order, and the first that applies ends the action: a label passes the
  // click to its target, a form button turns it into a submit or reset, and anything else gets a
  // DOM activate event.
  FrameRecord* f = FrameOf(t);
  PageObject* p = PageOf(t);
  const CellRef target = CellRef(e->target);
  if (target == 0 || e->detail[PEV_D_BUTTON] != 0) return;
  const CellRef record = Page_ElementPageRecord(t, target);
  const CellRef label_target = record != 0 ? Page_GetLabelTarget(t, record) : 0;
  if (label_target != 0) {
    const CellRef target_record = Page_ElementPageRecord(t, label_target);
    // A label whose target cannot take the focus or is not shown uses up the click without effect;
    // it does not fall through to the later cases.
    if (target_record == 0 || !Focusable(RecordFlags(t, target_record)) ||
        !Page_IsFocusItemShown(p, target_record))
      return;
    PageEvent click = DerivedEvent(t, PEV_CLICK, e, false);
    Page_DispatchEvent(t, label_target, &click);
    // Page_SetFocus returning 0 means the native control still has to be focused by hand. No click
    // is asked for in that call, as the label's target has just been sent one.
    if (f->view != nullptr &&
        Page_SetFocus(f->view, f, intptr_t(target_record), 0, 0, kFocusFromLabel) == 0)
      Page_FocusNativeControl(t, label_target, nullptr, 0);
    return;
  }
  FormControlInfo info;
  if (control != 0) {
    // A control that is disabled or belongs to no form ends the action here, so such a button does
    // not get a DOM activate event either.
    if (!ReadControl(t, control, &info) || (info.flags & FORM_CONTROL_DISABLED) || info.form == 0)
      return;
    int32_t type = -1;
    if (info.kind == FORM_CONTROL_SUBMIT || info.kind == FORM_CONTROL_IMAGE) type = PEV_SUBMIT;
    if (info.kind == FORM_CONTROL_RESET) type = PEV_RESET;
    if (type < 0) return;
    // The details are copied so that the pointer position survives: SubmitDefault reads it back
    // when the submitter is an image button.
    PageEvent form_event = DerivedEvent(t, type, e, true);
    // Bubbling and cancelability are taken from the type of the causing event and replace the form
    // event's own. A submit caused by a click therefore bubbles and can be cancelled exactly when
    // the click type does and can.
    form_event.flags = (form_event.flags & ~(PEV_BUBBLES | PEV_CANCELABLE)) |
                       (e->type->flags & (PEV_BUBBLES | PEV_CANCELABLE));
    form_event.detail[PEV_D_FORM] = info.form;
    // A reset names no submitter. For a submit, SubmitDefault uses this value to choose between
    // its two submit hooks.
    form_event.detail[PEV_D_SUBMITTER] = type == PEV_SUBMIT ? control : 0;
    Page_DispatchEvent(t, info.form_element, &form_event);
    return;
  }
  PageEvent activate = DerivedEvent(t, PEV_DOM_ACTIVATE, e, true);
  Page_DispatchEvent(t, target, &activate);
}

// Settles an unload in which one frame may wait for others. The pending detail counts the unloads
// still outstanding, the frame's own included. A frame unloading on behalf of another lowers that
// one's count, and the waiting frame finishes once its count is below 2.
void UnloadDefault(RenderTree* t, PageEvent* e, int32_t* wakeup, int32_t* result) {
  FrameRecord* f = FrameOf(t);
  // When the event names another frame, this frame is done at once and reports to the other one,
  // whose own unload event sits in its page's queue.
  auto* other = reinterpret_cast<FrameRecord*>(e->detail[PEV_D_UNLOAD_FRAME]);
  if (other != nullptr && other != f) {
    f->flags |= FRAME_UNLOAD_DONE;
    PageObject* op = &other->page;
    bool found = false;
    if ((op->flags & PAGE_LISTS) && op->events != 0) {
      for (CellRef q = Coll_TreeLinks(&op->store, op->events)->first_child; q != 0;) {
        PageEvent* pending = Page_QueuedEvent(op, q);
        if (Page_EventTypeId(pending) == PEV_UNLOAD &&
            pending->detail[PEV_D_UNLOAD_FRAME] == intptr_t(other)) {
          // Changes the count inside the queued event itself, so the waiting frame sees it when
          // its unload is next handled. From a count of 3, two such reports bring it to 1, and the
          // wait is over.
          --pending->detail[PEV_D_UNLOAD_PENDING];
          found = true;
          break;
        }
        const TreeLinks* l = Coll_TreeLinks(&op->store, q);
        // The siblings form a ring, so meeting the first child again is the end of the list. The
        // first child is read afresh at each step.
        q = l->next != Coll_TreeLinks(&op->store, op->events)->first_child ? l->next : 0;
      }
    }
    // With no unload queued for the other frame there is no count to lower, so it is marked done
    // directly.
    if (!found) other->flags |= FRAME_UNLOAD_DONE;
    return;
  }
  // Reached when the event names this frame or none. While 2 or more are pending, both results are
  // set to 0 below instead of PAGE_IDLE and 1, and the frame is not marked done.
  if (e->detail[PEV_D_UNLOAD_PENDING] < 2) {
    f->flags |= FRAME_UNLOAD_DONE;
    if (e->detail[PEV_D_UNLOAD_CLOSING] == PEV_UNLOAD_WINDOW_CLOSING)
      Eng_PostWindowClosed(f->frame_class->engine,
                           reinterpret_cast<EngineView*>(e->detail[PEV_D_UNLOAD_VIEW]));
    return;
  }
  *wakeup = 0;
  *result = 0;
}

void ChangeDefault(PageEvent* e) {
  if (e->flags & PEV_NO_DEFAULT) return;
  auto* frame = reinterpret_cast<FrameRecord*>(e->detail[PEV_D_CHANGE_FRAME]);
  const CellRef record = CellRef(e->detail[PEV_D_CHANGE_RECORD]);
  if (frame == nullptr || record == 0 || !(frame->page.flags & PAGE_LISTS)) return;
  // The change may concern another frame than the one handling it, so the frame's own tree is used
  // for the lookup and for the click.
  RenderTree* ft = &frame->viewport.tree;
  const CellRef element = Page_ElementAt(&frame->page, record)->box;
  if (element == 0 || !(e->detail[PEV_D_CHANGE_BITS] & PEV_CHANGE_CLICK)) return;
  intptr_t control = 0;
  // An element with a native control gets no synthetic click; only one drawn without such a
  // control does.
  if (Page_GetNativeControl(ft, element, &control) != nullptr) return;
  PageEvent click;
  Page_InitEvent(&click, PEV_CLICK);
  Page_DispatchEvent(ft, element, &click);
}

void SubmitDefault(RenderTree* t, PageEvent* e) {
  const intptr_t form = e->detail[PEV_D_FORM];
  const intptr_t submitter = e->detail[PEV_D_SUBMITTER];
  // Without a submitter the form is submitted as a whole. Otherwise the kind of the submitting
  // control decides whether a point goes along, and a submitter that is neither a submit nor an
  // image button sends nothing.
  if (submitter == 0) {
    if (g_forms.submit != nullptr) g_forms.submit(t, form, e);
    return;
  }
  FormControlInfo info;
  if (!ReadControl(t, submitter, &info) || g_forms.submit_from_control == nullptr) return;
  if (info.kind == FORM_CONTROL_SUBMIT) {
    g_forms.submit_from_control(t, form, submitter, 0, 0, 0, e);
  } else if (info.kind == FORM_CONTROL_IMAGE) {
    int32_t x = int32_t(e->detail[PEV_D_X]), y = int32_t(e->detail[PEV_D_Y]);
    ImageSizes sizes = {};
    // The event's point is relative to the image as displayed. The sizes have to be read first,
    // because the scaling works from them.
    if (FrameOf(t) != nullptr && info.element != 0) {
      Page_GetImageSizes(FrameOf(t), info.element, &sizes);
      Page_ScalePointToImage(FrameOf(t), &sizes, &x, &y);
    }
    g_forms.submit_from_control(t, form, submitter, x, y, kSubmitWithPoint, e);
  }
}

void KeypressDefault(RenderTree* t, PageEvent* e, intptr_t control) {
  const CellRef target = CellRef(e->target);
  const intptr_t ch = e->detail[PEV_D_KEY_CHAR];
  // Only Enter has a default action here, arriving as character 10 or 13.
  if (target == 0 || (ch != kLineFeed && ch != kCarriageReturn)) return;
  // A key that did not come through an explicit control acts on the element that has the focus,
  // which is activated as if it had been picked. The text field case below needs both the explicit
  // flag and a control.
  if (!(e->flags & PEV_EXPLICIT) || control == 0) {
    Page_ActivateElement(t, target, e);
    return;
  }
  FormControlInfo info;
  if (!ReadControl(t, control, &info) || info.form == 0 ||
      (info.kind != FORM_CONTROL_TEXT && info.kind != FORM_CONTROL_PASSWORD) ||
      g_forms.first_control == nullptr)
    return;
  // Enter in a text field submits through the form's first usable button.
  for (intptr_t c = g_forms.first_control(t, info.form); c != 0;
       c = g_forms.next_control != nullptr ? g_forms.next_control(t, info.form, c) : 0) {
    FormControlInfo button;
    // A disabled button, or one without an element, is passed over and the search goes on. If no
    // button qualifies, Enter does nothing.
    if (!ReadControl(t, c, &button) || (button.flags & FORM_CONTROL_DISABLED) || button.element == 0)
      continue;
    if (button.kind == FORM_CONTROL_SUBMIT || button.kind == FORM_CONTROL_IMAGE) {
      Page_ActivateElement(t, button.element, e);
      return;
    }
  }
}

// A frame container takes the keyboard focus into its child frame.
void ActivateFrameContainer(RenderTree* t, CellRef element) {
  // Finds the frame the element holds, goes down through nested framesets to a frame that is not
  // one, and gives that the focus. It does nothing without a view or when the descent ends in no
  // frame.
  FrameRecord* f = FrameOf(t);
  EngineView* v = f->view;
  if (v == nullptr) return;
  FrameRecord* child = Page_ObjectFrameOfElement(PageOf(t), element);
  while (child != nullptr && (child->flags & kFramesetHolder)) {
    // The grid word is the index of the child that last had the focus: 2 means two steps along the
    // siblings from the first child. Without a grid the first child is taken, and an index past
    // the end leaves no child and ends the search.
    const int32_t index = Frm_HasFrameGrid(child->grid) ? int32_t(child->grid.words[FRAME_GRID_FOCUS_WORD]) : 0;
    FrameRecord* next = child->first_child;
    for (int32_t i = 0; next != nullptr && i < index; ++i) next = next->next_sibling;
    child = next;
  }
  if (child == nullptr) return;
  // A child that shows no document cannot take the focus itself. It becomes the starting point for
  // a search of the next frame, and if that search does not move on, the previous focus frame is
  // put back.
  if (!(child->flags & FRAME_DOCUMENT)) {
    FrameRecord* before = v->focus_frame;
    v->focus_frame = child;
    Page_FocusNextFrame(v, 0);
    if (v->focus_frame == child) v->focus_frame = before;
    return;
  }
  // The focus goes back to the record the child frame last had focused, not to its start.
  Page_SetFocus(v, child, child->focused_record, 0, 0, 0);
}

}  // namespace

// Clears the result before reading, so on failure the caller holds an empty description instead of
// stale data. A control of 0 counts as unreadable, which lets callers pass the outcome of a lookup
// without testing it first.
bool Page_ReadFormControl(RenderTree* tree, intptr_t control, FormControlInfo* out) {
  *out = FormControlInfo{};
  return tree != nullptr && control != 0 && g_forms.read_control != nullptr &&
         g_forms.read_control(tree, control, out) != 0;
}

// ---- Set-up ----

void Page_GetBehaviour(const RenderTree* t, PageBehaviour* out) {
  // Works without an engine too: the flags are then 0 and the drag threshold comes from the
  // setting's default.
  const FrameRecord* f = FrameOf(t);
  const EngineInstance* e =
      f != nullptr && f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  out->flags = e != nullptr ? e->derived.behaviour : 0;
  // A negative setting selects the built-in 10 pixels. Zero is kept, and any movement from the
  // press point then counts as a drag.
  const intptr_t threshold = Setting(t, ENG_SET_LAYOUT_WORD_35);
  out->drag_threshold = threshold >= 0 ? int32_t(threshold) : kDefaultDragThreshold;
}

void Page_SetDefaultActionHook(PageDefaultActionHook hook) {
  g_default_action = hook;
}

// The table is copied, so the caller's structure may go away afterwards. Passing null removes the
// installed hooks.
void Page_SetFormHooks(const PageFormHooks* hooks) {
  g_forms = hooks != nullptr ? *hooks : PageFormHooks{};
}

void Page_SetSelectionHooks(const PageSelectionHooks* hooks) {
  g_selection = hooks != nullptr ? *hooks : PageSelectionHooks{};
}

// The address stays the same across installs, while the contents follow the last
// Page_SetSelectionHooks call.
const PageSelectionHooks* Page_SelectionHooks() {
  return &g_selection;
}

void Page_FormCheckRadio(RenderTree* t, intptr_t control) {
  if (control != 0 && g_forms.check_radio != nullptr) g_forms.check_radio(t, control);
}

void Page_FormToggleControl(RenderTree* t, intptr_t control) {
  if (control != 0 && g_forms.toggle_control != nullptr) g_forms.toggle_control(t, control);
}

// ---- Translation ----

void Page_InputEntry(Viewport* vp, InputEvent* in) {
  FrameRecord* f = vp != nullptr ? vp->frame : nullptr;
  if (f == nullptr || in == nullptr) return;
  // The lock is a counter, so input handled inside other input keeps repainting held until the
  // outermost entry is done. The flush has to follow the decrement in order to draw what was held
  // back.
  ++f->repaint_lock;
  Page_HandleInput(&vp->tree, in);
  --f->repaint_lock;
  Frm_FlushRepaint(&f->draw);
}

void Page_HandleInput(RenderTree* t, InputEvent* in) {
  // The helpers for the single input codes use the frame and the page without testing them again,
  // so this check has to stay ahead of them.
  if (t == nullptr || FrameOf(t) == nullptr || PageOf(t) == nullptr) return;
  intptr_t code = in->type;
  intptr_t modifiers = in->modifiers;
  // A drag is a move with the button held. The change is made on local copies, so the caller's
  // event stays as it came in.
  if (code == INPUT_PEN_DRAG) {
    code = INPUT_PEN_MOVE;
    modifiers |= INPUT_BUTTON_HELD;
  }
  // Tested after the drag has become a move, so that drags are dropped along with the other pen
  // input. Keys, select commits and WML actions still pass.
  if (code == INPUT_PEN_DOWN || code == INPUT_PEN_UP || code == INPUT_PEN_MOVE) {
    PageBehaviour b;
    Page_GetBehaviour(t, &b);
    if (b.flags & BEHAVIOUR_POINTER_OFF) return;
  }
  switch (code) {
    case INPUT_KEY_DOWN: KeyInput(t, in, true); break;
    case INPUT_KEY_UP: KeyInput(t, in, false); break;
    case INPUT_PEN_DOWN: PenDown(t, in); break;
    case INPUT_PEN_UP: PenUp(t, in); break;
    case INPUT_PEN_MOVE: PenMove(t, in, modifiers); break;
    case INPUT_SELECT_COMMIT: SelectCommitted(t, in); break;
    case INPUT_WML_ACTION: WmlAction(t, in); break;
    default: break;
  }
}

namespace {

// Reports the input as taken whenever there is a frame, whether or not an event came of it.
intptr_t FrameEvent(void*, FrameRecord* f, InputEvent* in) {
  if (f == nullptr) return 0;
  Page_InputEntry(&f->viewport, in);
  return 1;
}

// Keys go to the focus frame (the top frame while none has the focus),
// shortcut keys first; pen input on the view goes to its top frame.
intptr_t ViewEvent(void*, EngineView* v, InputEvent* in) {
  if (v == nullptr || in == nullptr) return 0;
  const bool key = in->type == INPUT_KEY_DOWN || in->type == INPUT_KEY_UP;
  FrameRecord* f = key && v->focus_frame != nullptr ? v->focus_frame : v->root;
  if (f == nullptr) return 0;
  // A shortcut is tried only on key down and only for a key that gives a character. When one
  // matches, the input ends here and the page sees neither keydown nor keypress for it.
  if (in->type == INPUT_KEY_DOWN && in->character != INPUT_NO_CHAR &&
      Page_HandleShortcutKey(&f->viewport.tree, in->character))
    return 1;
  Page_InputEntry(&f->viewport, in);
  return 1;
}

void FocusDispatch(void*, FrameRecord* f, intptr_t record, int32_t type, const FocusEventInfo*) {
  if (f != nullptr) Page_DispatchRecordEvent(&f->viewport.tree, CellRef(record), type);
}

void FocusDispatchDocument(void*, FrameRecord* f, int32_t type) {
  if (f == nullptr) return;
  RenderTree* t = &f->viewport.tree;
  // Document-level focus events go to the topmost element, and an empty tree sends none.
  const CellRef top = TopElement(t);
  if (top == 0) return;
  PageEvent e;
  Page_InitEvent(&e, type);
  Page_DispatchEvent(t, top, &e);
}

// After a change the new item's native control takes the host's focus
// (and a click when asked): 1 when the item shows an enabled one.
int FocusNative(void*, FrameRecord* f, intptr_t record, int activate) {
  if (f == nullptr || record == 0 || !(f->page.flags & PAGE_LISTS)) return 0;
  RenderTree* t = &f->viewport.tree;
  const PageElementRecord* r = Page_ElementAt(&f->page, CellRef(record));
  // A record can outlast its box, for example when the element is no longer shown; there is then
  // no control to focus.
  if (r->kind != PAGE_RECORD_ELEMENT || r->box == 0) return 0;
  intptr_t control = 0;
  FormControlInfo info;
  if (Page_GetNativeControl(t, r->box, &control) == nullptr ||
      (ReadControl(t, control, &info) && (info.flags & FORM_CONTROL_DISABLED)))
    return 0;
  Page_FocusNativeControl(t, r->box, nullptr, activate);
  return 1;
}

void ChildLoadDone(void*, FrameRecord* parent, FrameRecord* child) {
  if (parent != nullptr) Page_OnSubframeDone(&parent->page, child);
}

}  // namespace

// Sets three entries and leaves the others in the table as they were.
void Page_FillInputServices(FrameServices* s) {
  s->handle_view_event = ViewEvent;
  s->handle_frame_event = FrameEvent;
  s->child_load_done = ChildLoadDone;
}

void Page_InstallFocusEventHooks() {
  // Starts from the hooks already installed, so that those set by other code survive. Only the
  // three that belong to input handling are replaced.
  const PageFocusHooks* current = Page_FocusHooks();
  PageFocusHooks hooks = current != nullptr ? *current : PageFocusHooks{};
  hooks.dispatch = FocusDispatch;
  hooks.dispatch_document = FocusDispatchDocument;
  hooks.focus_native = FocusNative;
  Page_SetFocusHooks(&hooks);
}

// ---- Dispatch ----

int Page_DispatchEvent(RenderTree* t, CellRef target, PageEvent* e) {
  // Puts the event in the page's queue after writing the target into it; the default action is not
  // run from here. Returns 0 when the tree has no page.
  e->target = intptr_t(target);
  PageObject* p = PageOf(t);
  return p != nullptr ? Page_QueueEvent(p, e) : 0;
}

// An event without a target cannot travel through the page, so its default action runs at once.
// The wakeup time that action asks for is dropped, and the result is always 1 in that case.
int Page_DispatchOrDefault(RenderTree* t, CellRef target, PageEvent* e) {
  if (target != 0) return Page_DispatchEvent(t, target, e);
  e->target = 0;
  int32_t wakeup = PAGE_IDLE;
  Page_DefaultAction(t, e, &wakeup);
  return 1;
}

int Page_DispatchRecordEvent(RenderTree* t, CellRef record, int32_t type) {
  PageObject* p = PageOf(t);
  if (p == nullptr || record == 0 || !(p->flags & PAGE_LISTS)) return 0;
  // The record has to stand for an element that has a box now, since the box serves as the event's
  // target.
  const PageElementRecord* r = Page_ElementAt(p, record);
  if (r->kind != PAGE_RECORD_ELEMENT || r->box == 0) return 0;
  PageEvent e;
  Page_InitEvent(&e, type);
  return Page_DispatchEvent(t, r->box, &e);
}

void Page_InitEventFromInput(PageEvent* e, const InputEvent* in, int32_t type) {
  Page_InitEvent(e, type);
  // The flags record how the input named its target: an index of 0 or more means an option by
  // number, and otherwise a nonzero value means one by selector. Page_ActivateElement later treats
  // both as a click rather than a form control activation.
  if (in->control == nullptr) return;
  e->flags |= PEV_EXPLICIT;
  if (in->item_index >= 0)
    e->flags |= PEV_OPTION;
  else if (in->value != 0)
    e->flags |= PEV_SELECTOR;
}

void Page_InheritInitiator(RenderTree*, PageEvent* e, const PageEvent* cause) {
  if (cause == nullptr) return;
  e->flags |= PEV_DERIVED;
  // An already derived cause passes its own initiator on, so every link of a chain keeps the one
  // from its start. A cause that is not derived leaves the initiator zeroed.
  if (cause->flags & PEV_DERIVED)
    std::memcpy(e->initiator, cause->initiator, sizeof e->initiator);
  else
    std::memset(e->initiator, 0, sizeof e->initiator);
}

int32_t Page_DefaultAction(RenderTree* t, PageEvent* event, int32_t* wakeup) {
  *wakeup = PAGE_IDLE;
  // Hook and handlers work on a copy, so what they change does not reach the caller's event. The
  // unload case is the exception: it is given the original.
  PageEvent e = *event;
  const CellRef target = CellRef(e.target);
  const intptr_t control = target != 0 ? ControlOf(t, target) : 0;
  // An installed hook decides alone; the cancelable and prevented flags are then not looked at
  // here.
  const bool handled = g_default_action != nullptr
                           ? g_default_action(t, &e, control) != 0
                           : (e.flags & (PEV_CANCELABLE | PEV_PREVENTED)) ==
                                 (PEV_CANCELABLE | PEV_PREVENTED);
  int32_t result = 1;
  switch (Page_EventTypeId(&e)) {
    case PEV_CLICK:
      if (!handled) ClickDefault(t, &e, control);
      break;
    // Load and unload run even when the event was handled, so a script cannot hold up the page's
    // own bookkeeping by cancelling them.
    case PEV_LOAD: {
      int32_t wish = PAGE_IDLE;
      if (PageOf(t) != nullptr) Page_LoadEventDefault(PageOf(t), &e, &wish);
      *wakeup = std::min(*wakeup, wish);
      break;
    }
    case PEV_UNLOAD:
      UnloadDefault(t, event, wakeup, &result);
      break;
    case PEV_CHANGE:
      if (!handled) ChangeDefault(&e);
      break;
    case PEV_SUBMIT:
      if (!handled) SubmitDefault(t, &e);
      break;
    case PEV_RESET:
      if (!handled && g_forms.reset_form != nullptr) g_forms.reset_form(t, e.detail[PEV_D_FORM]);
      break;
    case PEV_KEYPRESS:
      if (!handled) KeypressDefault(t, &e, control);
      break;
    default:
      break;
  }
  return result;
}

// ---- Targets and state ----

void Page_SetHoverBox(RenderTree* t, CellRef element, const PageEvent* tmpl) {
  // Moves the view's single hover from wherever it was to the given element, 0 meaning none. The
  // old element may lie in another frame, so its mouseout is sent through its own tree.
  FrameRecord* f = FrameOf(t);
  EngineView* v = f->view;
  PageEvent base;
  if (tmpl != nullptr)
    base = *tmpl;
  else
    Page_InitEvent(&base, PEV_MOUSEOVER);
  // A hover change belongs to no button, so the value from the template is replaced.
  base.detail[PEV_D_BUTTON] = -1;
  FrameRecord* old_frame = v != nullptr ? v->hover_frame : nullptr;
  RenderTree* old_tree = old_frame != nullptr ? &old_frame->viewport.tree : nullptr;
  const CellRef old = old_tree != nullptr ? old_tree->hoveredElement : 0;
  // Repeated moves over the same element stop here and send nothing.
  if (old_frame == f && old == element) return;
  // The other element is named only when both lie in this frame.
  const bool same = old_frame == f;
  // The template may be of any type, so the type and its flags are set anew for each event. Only
  // the template's details and the rest of its state are kept.
  auto send = [&](RenderTree* tree, CellRef target, int32_t type, CellRef other) {
    PageEvent e = base;
    e.type = Page_EventType(type);
    e.flags = e.type->flags;
    e.related = same ? intptr_t(other) : 0;
    Page_DispatchEvent(tree, target, &e);
  };
  // The mouseout of the old element goes out before the mouseover of the new one, and either is
  // skipped when there is no such element.
  if (old != 0) send(old_tree, old, PEV_MOUSEOUT, element);
  if (element != 0) send(t, element, PEV_MOUSEOVER, old);
  // Cleared only in a foreign tree; when both trees are the same, the next line overwrites the
  // value anyway.
  if (old_tree != nullptr && old_tree != t) old_tree->hoveredElement = 0;
  t->hoveredElement = element;
  if (v != nullptr) v->hover_frame = f;
}

CellRef Page_GetKeyTarget(RenderTree* t) {
  FrameRecord* f = FrameOf(t);
  // A frame that does not have the view's focus gets no key target, so its key events go straight
  // to the default action.
  if (f->view == nullptr || f->view->focus_frame != f) return 0;
  PageObject* p = PageOf(t);
  const CellRef record = CellRef(f->focused_record);
  if (record != 0 && (p->flags & PAGE_LISTS)) {
    const PageElementRecord* r = Page_ElementAt(p, record);
    // A focused record that is still pending or has no box cannot receive keys, and the topmost
    // element takes them instead.
    if (r->kind == PAGE_RECORD_ELEMENT && !(r->flags & PEL_PENDING) && r->box != 0) return r->box;
  }
  return TopElement(t);
}

CellRef Page_ExplicitTargetBox(RenderTree* t, intptr_t control, int32_t index, intptr_t selector) {
  FormControlInfo info;
  // A disabled control yields no target, so input on it reaches no element.
  if (!ReadControl(t, control, &info) || (info.flags & FORM_CONTROL_DISABLED)) return 0;
  if (info.kind == FORM_CONTROL_SELECT && g_forms.option_element != nullptr) {
    // For a select the option's element is the target. An index of 0 or more wins over the
    // selector, and -1 tells the hook to search by selector. With neither, the select's own
    // element is used.
    if (index >= 0) return g_forms.option_element(t, control, index, 0);
    if (selector != 0) return g_forms.option_element(t, control, -1, selector);
  }
  return info.element;
}

CellRef Page_EventTargetOfBox(RenderTree* t, const PageHitBox* box, int resolve_map) {
  if (box == nullptr || !IsElement(t, box->element)) return 0;
  if (IsImageBox(box) && resolve_map)
    return Page_MapAreaTarget(t, box->element, box->local_x, box->local_y);
  return box->element;
}

CellRef Page_MapAreaTarget(RenderTree* t, CellRef element, int32_t x, int32_t y) {
  PageObject* p = PageOf(t);
  // Follows a chain: the element's record, its map name, the MAP entry in the name index, the area
  // under the point, and the area's element. Wherever a link is missing the element itself comes
  // back, so the caller need not know whether it has a map.
  const CellRef record = Page_ElementPageRecord(t, element);
  if (record == 0) return element;
  const CellRef name = Page_FindChildRecord(p, record, 0, PNR_MAP_NAME);
  if (name == 0) return element;
  const auto atom = reinterpret_cast<StrAtom>(Page_NodeRecordAt(p, name)->value);
  const CellRef map = atom != nullptr ? Page_LookupNameAtom(p, atom, NAME_MASK_MAP) : 0;
  if (map == 0) return element;
  ImageSizes sizes = {};
  if (FrameOf(t) != nullptr) Page_GetImageSizes(FrameOf(t), element, &sizes);
  const CellRef area =
      Page_MapAreaAtPoint(p, map, x, y, sizes.natural_width > 0 ? &sizes : nullptr);
  if (area == 0) return element;
  const CellRef area_element = CellRef(Page_MapAreaRecord(p, area)->element);
  return area_element != 0 ? area_element : element;
}

CellRef Page_FindFocusRecord(RenderTree* t, CellRef hit, CellRef target) {
  PageObject* p = PageOf(t);
  if (!(p->flags & PAGE_LISTS)) return 0;
  // The target differs from the hit for an area of an image map. The areas' copy records stand
  // directly before the image's record, so they are searched backwards from there, and the copy
  // that belongs to this use of the map is found.
  if (hit != target && hit != 0) {
    const CellRef image = Page_ElementPageRecord(t, hit);
    const CellRef first = image != 0 ? Coll_TreeLinks(&p->store, p->page_records)->first_child : 0;
    for (CellRef a = image; a != 0 && a != first;) {
      // Steps back before testing, because the image's own record is not a candidate. The first
      // record that is not an area copy ends the run, and the loop condition keeps the walk from
      // wrapping round the ring.
      a = Coll_TreeLinks(&p->store, a)->previous;
      const PageElementRecord* copy = Page_ElementAt(p, a);
      if (copy->kind != PAGE_RECORD_ELEMENT || !(copy->flags & PEL_AREA_COPY)) break;
      if (copy->box == target) return a;
    }
  }
  // Otherwise the nearest focusable element wins, going up from the hit. Text inside a link thus
  // leads to the link.
  for (CellRef e = hit != 0 ? hit : target; IsElement(t, e); e = Parent(t, e)) {
    const CellRef r = Page_ElementPageRecord(t, e);
    if (r != 0 && Focusable(RecordFlags(t, r))) return r;
  }
  return 0;
}

void Page_UpdateCursor(RenderTree* t, CellRef target, const PageHitBox* box) {
  FrameRecord* f = FrameOf(t);
  PageObject* p = PageOf(t);
  int32_t shape = CURSOR_ARROW;
  if (IsImageBox(box)) {
    const CellRef image = Page_ElementPageRecord(t, box->element);
    const intptr_t control =
        g_forms.control_of_element != nullptr ? g_forms.control_of_element(t, box->element) : 0;
    // An image that is a form control or uses a map shows the link cursor over its whole surface,
    // also where no area lies under the pen.
    if (control != 0 || (image != 0 && (RecordFlags(t, image) & PEL_USES_MAP))) shape = CURSOR_LINK;
  }
  if (shape == CURSOR_ARROW && (p->flags & PAGE_LISTS)) {
    for (CellRef e = target; IsElement(t, e); e = Parent(t, e)) {
      const CellRef r = Page_ElementPageRecord(t, e);
      // The link bits alone are not enough; the record must also hold a link entry. An ancestor
      // without one is passed and the walk goes on upwards.
      if (r != 0 && (RecordFlags(t, r) & kLinkBits) && Page_FindChildRecord(p, r, 0, PNR_LINK) != 0) {
        shape = CURSOR_LINK;
        break;
      }
    }
  }
  Frm_SetCursor(&f->draw, shape);
}

int Page_HandleShortcutKey(RenderTree* t, intptr_t key) {
  if (t == nullptr) return 0;
  FrameRecord* f = FrameOf(t);
  if (f == nullptr || !Live(t) || (t->flags & RT_TARGETS_OFF)) return 0;
  PageObject* p = PageOf(t);
  // Both sides of the comparison are folded, so a shortcut given as 'S' answers to 's' and the
  // other way round.
  const int32_t wanted = key >= 0 && key <= 255 ? Fold(key) : int32_t(key);
  CellRef taken = 0, taken_element = 0, remembered = 0, remembered_element = 0;
  for (CellRef r = Coll_TreeLinks(&p->store, p->page_records)->first_child; r != 0;) {
    const PageElementRecord* e = Page_ElementAt(p, r);
    const TreeLinks* l = Coll_TreeLinks(&p->store, r);
    const CellRef next = l->next != Coll_TreeLinks(&p->store, p->page_records)->first_child ? l->next : 0;
    if (e->kind != PAGE_RECORD_ELEMENT || e->box == 0 || e->shortcut == 0 ||
        Fold(e->shortcut) != wanted) {
      r = next;
      continue;
    }
    CellRef record = r, element = e->box;
    // A shortcut on a label stands for the label's target. The tests that follow look at the
    // target's record, so the label itself need not be focusable.
    const CellRef label_target = Page_GetLabelTarget(t, r);
    if (label_target != 0) {
      element = label_target;
      record = Page_ElementPageRecord(t, label_target);
    }
    const uint32_t flags = RecordFlags(t, record);
    // A missing rectangle does not exclude a record here, unlike in Focusable, so a shortcut can
    // reach an element that has no rectangle yet.
    if (record != 0 && (flags & PEL_LINK) && !(flags & kShortcutExclusions)) {
      if ((flags & PEL_AREA) && (flags & PEL_NO_RECT)) {
        // An AREA without a rectangle of its own: only when nothing else matches.
        if (remembered == 0) {
          remembered = record;
          remembered_element = element;
        }
      } else {
        taken = record;
        taken_element = element;
        break;
      }
    }
    r = next;
  }
  if (taken == 0) {
    taken = remembered;
    taken_element = remembered_element;
  }
  if (taken == 0) return 0;
  const intptr_t control = ControlOf(t, taken_element);
  FormControlInfo info;
  const bool known = ReadControl(t, control, &info);
  // With this setting on, a shortcut for a form button only focuses it and scrolls to it, and the
  // user still has to press it.
  if (known && Setting(t, ENG_SET_PAGE_WORD_0) != 0 &&
      (info.kind == FORM_CONTROL_SUBMIT || info.kind == FORM_CONTROL_RESET ||
       info.kind == FORM_CONTROL_IMAGE)) {
    Page_SetFocus(f->view, f, intptr_t(taken), 0, 0, FOCUS_SCROLL);
    return 1;
  }
  // A nonzero result means the focus change dealt with the activation as well. Otherwise it is
  // done below: a plain click without a control, focus and click with one.
  if (Page_SetFocus(f->view, f, intptr_t(taken), 0, 0, kFocusFromShortcut) != 0) return 1;
  if (control == 0) {
    PageEvent click;
    Page_InitEvent(&click, PEV_CLICK);
    Page_DispatchEvent(t, taken_element, &click);
  } else {
    Page_FocusNativeControl(t, taken_element, nullptr, 1);
  }
  return 1;
}

namespace {

// The plug-in instance a plug-in object shows takes the keyboard focus
// for its window (the plug-in host finds it by the element's node).
void FocusPluginWindow(RenderTree* t, CellRef record) {
  const FrameRecord* f = FrameOf(t);
  const EngineInstance* e =
      f != nullptr && f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  const PluginHostHooks* plugins = e != nullptr ? e->plugins : nullptr;
  if (plugins == nullptr || plugins->focus_element == nullptr) return;
  plugins->focus_element(plugins->context, PageOf(t), Page_ElementAt(PageOf(t), record)->node);
}

}  // namespace

void Page_ActivateElement(RenderTree* t, CellRef element, const PageEvent* cause) {
  // Chooses what activation means for the element: form controls are focused and clicked, plug-ins
  // and frames take the keyboard focus, links are clicked, and the rest get a DOM activate event.
  const CellRef record = Page_ElementPageRecord(t, element);
  const uint32_t flags = RecordFlags(t, record);
  // A cause aimed at an option of a select skips the cases for controls, plug-ins and frames and
  // ends as a click on the option's element.
  const bool no_option = cause == nullptr || !(cause->flags & (PEV_OPTION | PEV_SELECTOR));
  if (record != 0 && !(flags & kLinkBits) && no_option && (flags & kFormControlBits)) {
    Page_FocusNativeControl(t, element, cause, 1);
    return;
  }
  if ((record == 0 || !(flags & kLinkBits)) && no_option) {
    if (flags & PEL_PLUGIN) {
      FocusPluginWindow(t, record);
      return;
    }
    if (flags & PEL_FRAME) {
      ActivateFrameContainer(t, element);
      return;
    }
    PageEvent activate = DerivedEvent(t, PEV_DOM_ACTIVATE, cause, false);
    Page_DispatchEvent(t, element, &activate);
    return;
  }
  // Reached by links and by events that named an option. The click is derived from the cause, so
  // it keeps the initiator of the chain.
  PageEvent click = DerivedEvent(t, PEV_CLICK, cause, false);
  Page_DispatchEvent(t, element, &click);
}

CellRef Page_GetLabelTarget(RenderTree* t, CellRef record) {
  PageObject* p = PageOf(t);
  if (record == 0 || !(p->flags & PAGE_LISTS)) return 0;
  const CellRef label = Page_FindChildRecord(p, record, 0, PNR_LABEL);
  if (label == 0) return 0;
  PageNodeRecord* n = Page_NodeRecordAt(p, label);
  // The target found by an earlier call is kept in the record, which saves the name lookup from
  // then on.
  if (n->second != 0) return CellRef(n->second);
  const auto id = reinterpret_cast<StrAtom>(n->value);
  if (id == nullptr) return 0;
  const CellRef entry = Page_LookupNameAtom(p, id, NAME_MASK_ID);
  // A failed lookup is not stored, so a label that comes before its target finds it on a later
  // call.
  if (entry == 0) return 0;
  const intptr_t element = Page_NameEntry(p, entry)->element;
  // The record is fetched afresh by its cell instead of through n, which was taken before the
  // lookup.
  Page_NodeRecordAt(p, label)->second = element;
  return CellRef(element);
}

void* Page_GetNativeControl(RenderTree* t, CellRef element, intptr_t* out_control) {
  if (out_control != nullptr) *out_control = 0;
  if (element == 0 || g_forms.control_of_element == nullptr) return nullptr;
  const intptr_t control = g_forms.control_of_element(t, element);
  FormControlInfo info;
  if (!ReadControl(t, control, &info)) return nullptr;
  // The control is reported even when it has no native widget and the result is null, so callers
  // must not take null to mean that there is no control.
  if (out_control != nullptr) *out_control = control;
  return info.native;
}

intptr_t Page_FindEnclosingButton(RenderTree* t, CellRef element) {
  if (g_forms.button_of_element == nullptr) return 0;
  // Starts at the element itself, so a button finds its own control too.
  for (CellRef e = element; IsElement(t, e); e = Parent(t, e)) {
    const intptr_t control = g_forms.button_of_element(t, e);
    if (control != 0) return control;
  }
  return 0;
}

void Page_FocusNativeControl(RenderTree* t, CellRef element, const PageEvent* cause, int click) {
  FrameRecord* f = FrameOf(t);
  intptr_t control = 0;
  void* native = Page_GetNativeControl(t, element, &control);
  if (native != nullptr) Frm_FocusNativeControl(&f->draw, native);
  if (!click) return;
  // An element without a control of its own, such as text inside a BUTTON, clicks the button
  // around it. Only the click uses this control; the native focus above is given to the element's
  // own.
  if (control == 0) control = Page_FindEnclosingButton(t, element);
  FormControlInfo info;
  if (!ReadControl(t, control, &info) || info.kind == FORM_CONTROL_HIDDEN ||
      (info.flags & FORM_CONTROL_DISABLED) || info.element == 0)
    return;
  // The click goes to the control's element, which can be an ancestor of the one passed in.
  PageEvent e = DerivedEvent(t, PEV_CLICK, cause, false);
  if (cause == nullptr) e.flags &= ~PEV_DERIVED;
  Page_DispatchEvent(t, info.element, &e);
}

// ---- Page records of elements ----

CellRef Page_ElementPageRecord(const RenderTree* t, CellRef element) {
  if (!IsElement(t, element)) return 0;
  PageObject* p = PageOf(t);
  if (p == nullptr || !(p->flags & PAGE_LISTS)) return 0;
  // The element's own reference is the quick way. The page is searched only when it is not set,
  // and the result is not stored here because the tree is const; Page_GetNodeRecord does that.
  const CellRef record = Box_GetRef(t, element, ELEM_PAGE_RECORD);
  if (record != 0) return record;
  return Page_RecordOfElement(p, element);
}

namespace {

constexpr int32_t kInlineClass = 7;  // layout class of an inline element

// The box bits of an element's first box.
uint32_t BoxBits(const RenderTree* t, CellRef element) {
  // An element without a principal box gets no box bits, which RefreshFlags takes as a change if
  // it had some before.
  const CellRef box = Box_GetRef(t, element, ELEM_PRINCIPAL);
  if (box == 0) return 0;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_BLOCK:
      return PEL_OWN_BOX | PEL_BLOCK;
    case 7:
    case BOX_KIND_INLINE_OBJECT:
    case 24:
    case 25:
      return PEL_OWN_BOX;  // replaced content
    case BOX_KIND_FLOW:
      // An element in the line (an inline element, replaced content, a
      // marker) is shown by the content of its mark; an inline element
      // shown without boxes of its own, by its content on its lines.
      return Box_GetRef(t, box, FLOW_SHOWN) != 0 ||
                     (Box_GetI32(t, element, ELEM_CLASS) & 0xFF) == kInlineClass
                 ? uint32_t{PEL_OWN_BOX}
                 : 0u;
    default:
      return 0;
  }
}

void RefreshFlags(const RenderTree* t, PageElementRecord* r, uint32_t bits) {
  // What the geometry covers may change: the rectangle is found again.
  if ((r->flags & (PEL_OWN_BOX | PEL_BLOCK)) != bits) r->record_flags &= uint16_t(~PEL_RECORD_RECT_CURRENT);
  r->flags = (r->flags & ~(PEL_OWN_BOX | PEL_BLOCK)) | bits;
  // A pending record is settled here: it now counts as having no rectangle until one is found.
  // Both bits keep it out of Focusable, but without the pending bit it can be reached by a
  // shortcut.
  if (r->flags & PEL_PENDING) r->flags = (r->flags | PEL_NO_RECT) & ~PEL_PENDING;
  (void)t;
}

}  // namespace

CellRef Page_GetNodeRecord(RenderTree* t, CellRef element, intptr_t node) {
  // Returns the element's record, creating it if needed, and brings its box bits up to date. The
  // result is 0 for a cell that is not an element, for a page without lists, or when no record
  // could be made.
  if (!IsElement(t, element)) return 0;
  PageObject* p = PageOf(t);
  if (p == nullptr || !(p->flags & PAGE_LISTS)) return 0;
  const uint32_t bits = BoxBits(t, element);
  CellRef record = Page_ElementPageRecord(t, element);
  if (record == 0) {
    // Listeners a script gave the node before it had a box come with it.
    record = Page_AdoptDetachedRecord(p, element, node, PEL_NO_RECT | bits);
    // A new record starts without a rectangle, so it cannot take the focus until the geometry is
    // known.
    if (record == 0) record = Page_NewElementRecord(p, element, node, PEL_NO_RECT | bits);
    if (record != 0) Box_SetRef(t, element, ELEM_PAGE_RECORD, record);
    return record;
  }
  // Stored again because the record may have come from the page search, which leaves the element's
  // reference unset.
  Box_SetRef(t, element, ELEM_PAGE_RECORD, record);
  RefreshFlags(t, Page_ElementAt(p, record), bits);
  return record;
}

// Unlike Page_GetNodeRecord this does not create a record, so an element without one is left
// alone.
void Page_RefreshNodeRecordFlags(RenderTree* t, CellRef element) {
  const CellRef record = Page_ElementPageRecord(t, element);
  if (record == 0) return;
  RefreshFlags(t, Page_ElementAt(PageOf(t), record), BoxBits(t, element));
}
