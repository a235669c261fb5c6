/*
 * Drives the begin, repeat and end of SMIL elements from events on a timeline. Smil_StartBody
 * schedules the body's begin; Smil_RunEvents hands due events to Smil_DispatchEvent, which begins
 * or ends elements, and an end climbs through ChildEnded to the parent, which starts the next
 * sibling or ends in its turn. A par that is done waits in ended_containers until
 * Smil_FinishEndedContainers is called. Begin and end codes also trigger the dependents that
 * Smil_FileDependent filed. Smil_InitPresentation has to come first, and once `failed` is set no
 * further event is dispatched.
 */
#include "smil/lifecycle.h"

#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

constexpr uint32_t kAllEvents = 0xFFFFFFFFu;
// Triggered begins run at one instant at most: elements of no duration
// that wait for each other's begins would otherwise begin each other for
// ever without the clock moving.
constexpr int32_t kMaxTriggeredBeginsPerInstant = 4096;
// Flags that belong to a single activation. ResetEventDerived clears them when the parent
// schedules the element and when it is deactivated, so an end requested in one run does not carry
// over into the next.
constexpr uint32_t kEventDerived =
    kSmilScheduledByParent | kSmilEndRequested | kSmilEndedByEndValue;

// The record of an element: valid until the next allocation in the tree
// (scheduling an event allocates), so it is fetched again after one.
SmilNode* N(SmilPresentation* p, CellRef element) {
  return static_cast<SmilNode*>(Doc_NodePayload(p->tree, element));
}

TreeLinks* Links(SmilPresentation* p, CellRef node) { return Coll_TreeLinks(&p->tree->store, node); }

int32_t KindOf(SmilPresentation* p, CellRef node) { return Smil_NodeKind(p->tree, node); }

bool IsContainer(int32_t kind) {
  return kind == SMIL_EL_BODY || kind == SMIL_EL_SEQ || kind == SMIL_EL_PAR;
}
bool IsAnimation(int32_t kind) { return kind == SMIL_EL_ANIMATE || kind == SMIL_EL_ANIMATECOLOR; }
// Elements the lifecycle times.
bool IsTimed(int32_t kind) {
  return Smil_IsMediaKind(kind) || IsContainer(kind) || IsAnimation(kind) || kind == SMIL_EL_A;
}

uint32_t KindAt(const SmilNode* n, int shift) { return Smil_Kind(n->timing, shift); }

uint32_t Now(SmilPresentation* p) { return p->timeline.now(p->timeline.player); }

// The flag stays set until Smil_InitPresentation clears it. The false result lets a caller record
// the failure and report it in one statement.
bool Fail(SmilPresentation* p) {
  p->failed = 1;
  return false;
}

int32_t Media(SmilPresentation* p, CellRef element) {
  return p->hooks.media != nullptr ? p->hooks.media(p->hooks.context, element) : kSmilMediaNone;
}

int32_t SimpleDuration(SmilPresentation* p, CellRef element) {
  return Smil_SimpleDuration(N(p, element), KindOf(p, element), Media(p, element));
}

// repeatCount in 24.8 as the attribute says now.
int32_t RepeatCount(SmilPresentation* p, CellRef element) {
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(p->tree, element, nullptr, SMIL_ATTR_REPEATCOUNT, VOCAB_SMIL, &offset,
                        &length) ||
      offset < 0)
    return 0;
  return Smil_RepeatCountOf(Doc_TextBase(p->tree) + offset, length);
}

void MinMax(SmilPresentation* p, CellRef element, int32_t* min, int32_t* max) {
  const char* texts[2] = {nullptr, nullptr};
  int32_t lengths[2] = {0, 0};
  const int32_t ids[2] = {SMIL_ATTR_MIN, SMIL_ATTR_MAX};
  for (int i = 0; i < 2; ++i) {
    int32_t offset = 0;
    if (Doc_GetAttribute(p->tree, element, nullptr, ids[i], VOCAB_SMIL, &offset, &lengths[i]) &&
        offset >= 0)
      texts[i] = Doc_TextBase(p->tree) + offset;
  }
  // An absent attribute goes in as a null text, and both go in together so that the two limits are
  // settled by one call.
  Smil_MinMaxOf(texts[0], lengths[0], texts[1], lengths[1], min, max);
}

// The fire hook is asked first; a nonzero answer keeps the dependents from being triggered here.
// Either way events may get scheduled, so callers fetch the record again afterwards.
void Fire(SmilPresentation* p, CellRef element, int32_t code) {
  if (p->hooks.fire != nullptr && p->hooks.fire(p->hooks.context, element, code)) return;
  Smil_TriggerDependents(p, element, code);
}

int Begun(SmilPresentation* p, CellRef element) {
  return p->hooks.begun != nullptr ? p->hooks.begun(p->hooks.context, element) : kSmilBegunGoOn;
}

void Remove(SmilPresentation* p, CellRef element) {
  if (p->hooks.remove != nullptr) p->hooks.remove(p->hooks.context, element);
  N(p, element)->shown = kSmilHidden;
}

// Changes only what is shown: the state and the pending events are left to the caller. Any fill
// other than remove freezes.
void ApplyFill(SmilPresentation* p, CellRef element) {
  if (N(p, element)->fill == kSmilFillRemove) {
    Remove(p, element);
    return;
  }
  if (p->hooks.freeze != nullptr) p->hooks.freeze(p->hooks.context, element);
  N(p, element)->shown = kSmilFrozen;
}

// Drops every pending event of the element and the fields that name them.
void CancelEvents(SmilPresentation* p, CellRef element) {
  Smil_CancelEvents(&p->timeline, element, kAllEvents);
  SmilNode* n = N(p, element);
  // pending_min counts the elements with a min event outstanding, so it drops only when there was
  // one. MinReached clears min_event before it comes here, which avoids counting the same event
  // down twice.
  if (n->min_event != 0) --p->pending_min;
  n->min_event = n->max_event = n->simple_end_event = n->repeat_end_event = 0;
}

// Forgets what events resolved, as before a new begin from the parent.
void ResetEventDerived(SmilNode* n) {
  if (KindAt(n, kSmilShiftBegin) == kSmilKindEvent) {
    n->begin_time = 0;
    n->timing &= ~kSmilBeginResolved;
  }
  if (KindAt(n, kSmilShiftEnd) == kSmilKindEvent) {
    n->end_time = 0;
    n->timing &= ~kSmilEndResolved;
  }
  // Only a duration the document left open is forgotten; a given dur does not depend on what the
  // last run computed.
  if (KindAt(n, kSmilShiftDur) == kSmilKindUnspecified) {
    n->timing &= ~kSmilComputedDurValid;
    n->computed_dur = kSmilIndefinite;
  }
  if (KindAt(n, kSmilShiftRepeatCount) == kSmilKindValue) n->repeat_left = 0;
  n->timing &= ~kEventDerived;
}

// One descendant that is not idle and hidden: its end raised (with
// `fire`), removed (with `remove`) or left to its fill, its events dropped.
void DeactivateOne(SmilPresentation* p, CellRef c, bool remove, bool fire) {
  SmilNode* n = N(p, c);
  // Being idle is not enough to skip an element, since one that has ended may still be frozen on
  // the screen.
  if (n->state == kSmilStateIdle && n->shown == kSmilHidden) return;
  if (n->state == kSmilStateNew) return;
  if (fire) Fire(p, c, kSmilCodeEnd);
  if (N(p, c)->shown != kSmilHidden) {
    if (remove) {
      Remove(p, c);
    } else {
      ApplyFill(p, c);
    }
  }
  // This comes after the end was raised, so a begin which that end scheduled on the element itself
  // is dropped too.
  CancelEvents(p, c);
  n = N(p, c);
  ResetEventDerived(n);
  n->state = kSmilStateIdle;
}

// Every SMIL descendant, children before their parent, in document order.
// A loop, not a recursion: a document may nest its containers deeply.
void DeactivateChildren(SmilPresentation* p, CellRef element, bool remove, bool fire) {
  // With children A (holding A1 and A2) and B the order is A1, A2, A, B. The climb stops at
  // `element`, which is not touched itself. A node of negative kind is stepped over together with
  // what it holds.
  CellRef c = Links(p, element)->first_child;
  while (c != 0) {
    if (KindOf(p, c) >= 0 && Links(p, c)->first_child != 0) {
      c = Links(p, c)->first_child;
      continue;
    }
    // Done with `c` (and with each parent whose last child it is).
    for (;;) {
      if (KindOf(p, c) >= 0) DeactivateOne(p, c, remove, fire);
      if (const CellRef next = Links(p, c)->next) {
        c = next;
        break;
      }
      c = Links(p, c)->parent;
      if (c == element) {
        c = 0;
        break;
      }
    }
  }
}

// Despite the name this returns the next SMIL element whether it is timed or not;
// Smil_ScheduleChildBegin lets an untimed one count as ended at once.
CellRef NextTimedSibling(SmilPresentation* p, CellRef element) {
  for (CellRef c = Links(p, element)->next; c != 0; c = Links(p, c)->next) {
    if (KindOf(p, c) >= 0) return c;
  }
  return 0;
}
CellRef FirstChildElement(SmilPresentation* p, CellRef element) {
  for (CellRef c = Links(p, element)->first_child; c != 0; c = Links(p, c)->next) {
    if (KindOf(p, c) >= 0) return c;
  }
  return 0;
}

// The repeat test at a simple-duration end.
bool Repeats(SmilPresentation* p, CellRef element) {
  const SmilNode* n = N(p, element);
  const uint32_t count = KindAt(n, kSmilShiftRepeatCount);
  const uint32_t dur = KindAt(n, kSmilShiftRepeatDur);
  if (count == kSmilKindUnspecified && dur == kSmilKindUnspecified) return false;
  // repeat_left is in 24.8 and loses one whole iteration each time one starts. A count of 2.5 is
  // 640: the begin leaves 384, the first repeat 128, the second -128, and then there are no more.
  if (count == kSmilKindValue && n->repeat_left < 1) return false;
  // The field is cleared when the repeatDur runs out, so a simple end after that does not repeat.
  // When both a count and a repeatDur are given, whichever runs out first stops the repeats.
  if (dur == kSmilKindValue && n->repeat_end_event == 0) return false;
  const int32_t kind = KindOf(p, element);
  if (Smil_IsMediaKind(kind)) return SimpleDuration(p, element) > 0;
  // A container whose iteration took no time would repeat for ever at
  // the same instant.
  return !IsContainer(kind) || Now(p) != n->begin_time;
}

// A container's end is fixed by its own timing rather than its children.
bool EndFixed(const SmilNode* n) {
  // While this holds, ChildEnded leaves the container running after its last child, and something
  // other than its children has to end it.
  const uint32_t end = KindAt(n, kSmilShiftEnd);
  return (n->timing & kSmilEndResolved) || end == kSmilKindValue || end == kSmilKindIndefinite ||
         n->simple_end_event != 0 || KindAt(n, kSmilShiftDur) == kSmilKindValue;
}

bool ChildEnded(SmilPresentation* p, CellRef child);

// Begins the children of a time container anew.
bool BeginChildren(SmilPresentation* p, CellRef element) {
  const int32_t kind = KindOf(p, element);
  const uint32_t now = Now(p);
  CellRef first = FirstChildElement(p, element);
  // The end is posted as an event because Smil_BeginElement marks the container active only after
  // this returns; ended on the spot, it would be marked active again.
  if (first == 0) {
    // An empty container ends now.
    return Smil_ScheduleEvent(&p->timeline, element, 0, kSmilEventEndValue) != 0 || Fail(p);
  }
  // A par schedules all its children from the same base time. A body or seq schedules just the
  // first, and ChildEnded brings on each next one.
  if (kind == SMIL_EL_PAR) {
    for (CellRef c = first; c != 0; c = NextTimedSibling(p, c)) {
      if (!Smil_ScheduleChildBegin(p, c, now)) return false;
    }
    return true;
  }
  p->current_item = first;
  return Smil_ScheduleChildBegin(p, first, now) != 0;
}

bool BeginAnimations(SmilPresentation* p, CellRef element);

// An animate element begun again while it runs starts over. Without a
// from value it starts from what the target shows, so one that freezes
// first takes its end value; then its animation goes and starts anew.
bool RestartAnimateElement(SmilPresentation* p, CellRef element) {
  int32_t offset = 0, length = 0;
  const bool has_from =
      Doc_GetAttribute(p->tree, element, nullptr, SMIL_ATTR_FROM, VOCAB_SMIL, &offset, &length);
  if (!has_from && N(p, element)->fill == kSmilFillFreeze && p->hooks.freeze != nullptr)
    p->hooks.freeze(p->hooks.context, element);
  Remove(p, element);
  N(p, element)->state = kSmilStateWaiting;
  if (p->hooks.show != nullptr && !p->hooks.show(p->hooks.context, element)) return Fail(p);
  N(p, element)->shown = kSmilShown;
  return true;
}

// Repeats the element's media: containers begin their children anew,
// media are shown again, an animate element starts over.
bool RestartMedia(SmilPresentation* p, CellRef element) {
  if (IsAnimation(KindOf(p, element))) return RestartAnimateElement(p, element);
  // The children of the past iteration go first, frozen ones included, with their pending events;
  // such an event would otherwise strike the new iteration.
  DeactivateChildren(p, element, true, true);
  if (IsContainer(KindOf(p, element))) {
    N(p, element)->shown = kSmilShown;
    return BeginChildren(p, element);
  }
  if (Smil_IsMediaKind(KindOf(p, element))) {
    if (p->hooks.remove != nullptr) p->hooks.remove(p->hooks.context, element);
    if (p->hooks.show != nullptr && !p->hooks.show(p->hooks.context, element)) return Fail(p);
    N(p, element)->shown = kSmilShown;
    // The iteration's animations went with it; the new one animates again.
    return BeginAnimations(p, element);
  }
  return true;
}

bool Schedule(SmilPresentation* p, CellRef element, int32_t delay, int32_t kind, CellRef* field) {
  CellRef event = Smil_ScheduleEvent(&p->timeline, element, delay, kind);
  // No event for an indefinite delay is a success, as there is nothing to wait for; for any other
  // delay it is a failure. In both cases `field` keeps its value.
  if (event == 0) return delay == kSmilIndefinite || Fail(p);
  if (field != nullptr) *field = event;
  return true;
}

// The simple-duration end of the current iteration.
bool ScheduleSimpleEnd(SmilPresentation* p, CellRef element) {
  // The reference goes through a local because scheduling may move the record, so a pointer to its
  // field must not be handed down. An indefinite duration leaves 0 here, which clears the field.
  CellRef event = 0;
  if (!Schedule(p, element, SimpleDuration(p, element), kSmilEventSimpleEnd, &event)) return false;
  N(p, element)->simple_end_event = event;
  return true;
}

// A container ends: repeats, or applies its fill; *tell_parent is set when
// its parent is to be told next (ChildEnded, in its loop).
bool ContainerEndedHere(SmilPresentation* p, CellRef element, bool* tell_parent) {
  if (Repeats(p, element)) {
    if (!RestartMedia(p, element) || !ScheduleSimpleEnd(p, element)) return false;
    SmilNode* n = N(p, element);
    if (KindAt(n, kSmilShiftRepeatCount) == kSmilKindValue && n->repeat_left > 0)
      n->repeat_left -= kSmilFixedOne;
    return true;
  }
  const int32_t kind = KindOf(p, element);
  if (N(p, element)->fill == kSmilFillRemove) {
    DeactivateChildren(p, element, true, kind == SMIL_EL_PAR);
    N(p, element)->shown = kSmilHidden;
  } else {
    N(p, element)->shown = kSmilFrozen;
  }
  // The fill shows already, but a running min holds the end back: the container keeps its state,
  // and the flag makes MinReached finish the end and tell the parent.
  if (N(p, element)->min_event != 0) {
    N(p, element)->timing |= kSmilEndRequested;
    return true;
  }
  // Here the events go before the end is raised, unlike in Smil_EndElement, so what this end
  // triggers on the container itself stays scheduled.
  CancelEvents(p, element);
  N(p, element)->state = kSmilStateIdle;
  // The body raises no end code and tells no parent; the ended hook hears of it instead.
  if (kind == SMIL_EL_BODY) {
    if (p->hooks.ended != nullptr) p->hooks.ended(p->hooks.context);
    return true;
  }
  Fire(p, element, kSmilCodeEnd);
  *tell_parent = true;
  return true;
}

// A container ends: repeats, or applies its fill and tells its parent.
bool ContainerEnded(SmilPresentation* p, CellRef element) {
  bool tell_parent = false;
  if (!ContainerEndedHere(p, element, &tell_parent)) return false;
  return !tell_parent || ChildEnded(p, element);
}

// Tells the parent of `child` that the child ended, and so on up while a
// parent ends with it: a loop, since containers may nest deeply.
bool ChildEnded(SmilPresentation* p, CellRef child) {
  for (;;) {
    // Animations do not hold up or advance their parent. Clearing the flag lets a later begin
    // through, which Smil_BeginElement would otherwise ignore.
    if (IsAnimation(KindOf(p, child))) {
      N(p, child)->timing &= ~kSmilEndedByEndValue;
      return true;
    }
    CellRef parent = Links(p, child)->parent;
    const int32_t parent_kind = KindOf(p, parent);
    switch (parent_kind) {
      case SMIL_EL_A: {
        // An `a` has no duration of its own: it goes idle with its child, copies whether the child
        // is still shown, and the climb goes on as if it were the child. RemoveFrozenPredecessor
        // relies on that copy to find a frozen child inside an `a`.
        SmilNode* a = N(p, parent);
        a->state = kSmilStateIdle;
        a->shown = N(p, child)->shown;
        child = parent;
        continue;
      }
      case SMIL_EL_SMIL:
        if (p->hooks.ended != nullptr) p->hooks.ended(p->hooks.context);
        return true;
      case SMIL_EL_PAR: {
        if (EndFixed(N(p, parent))) return true;
        for (CellRef c = FirstChildElement(p, parent); c != 0; c = NextTimedSibling(p, c)) {
          const SmilNode* n = N(p, c);
          if (!IsTimed(KindOf(p, c))) continue;
          // An idle child whose begin is not resolved is still waiting for an event, so it keeps
          // the par open just like one that is running.
          if (n->state != kSmilStateIdle || !(n->timing & kSmilBeginResolved)) return true;
        }
        // The par is only queued here and keeps its state; Smil_FinishEndedContainers ends it, and
        // format_requested shows that there is work for it.
        p->ended_containers.push_back(parent);
        p->format_requested = 1;
        return true;
      }
      case SMIL_EL_BODY:
      case SMIL_EL_SEQ: {
        if (CellRef next = NextTimedSibling(p, child)) {
          // The next child's offsets count from this moment: with a begin offset of 2000 and a
          // predecessor that ended at 5000 it begins at 7000.
          p->current_item = next;
          return Smil_ScheduleChildBegin(p, next, Now(p)) != 0;
        }
        if (EndFixed(N(p, parent))) return true;
        bool tell_parent = false;
        if (!ContainerEndedHere(p, parent, &tell_parent)) return false;
        // The climb stops here when the container repeats, waits for its min or is the body.
        if (!tell_parent) return true;
        child = parent;
        continue;
      }
      default:
        return true;
    }
  }
}

}  // namespace

// Media whose fill is remove and that would show for less than a
// millisecond are not shown at all.
int Smil_ShowsAtAll(SmilPresentation* p, CellRef element) {
  const SmilNode* n = N(p, element);
  if (n->fill != kSmilFillRemove) return 1;
  const int32_t simple = SimpleDuration(p, element);
  const int32_t active = Smil_ActiveDuration(n, simple, RepeatCount(p, element));
  int32_t min = 0, max = kSmilIndefinite;
  MinMax(p, element, &min, &max);
  // Tested before the limits are applied, so a min does not make an element of no active duration
  // show.
  if (active < 1) return 0;
  // Both offsets count from the parent's begin: a begin at 5000 with an end at 3000 leaves no time
  // to show in.
  if (KindAt(n, kSmilShiftEnd) == kSmilKindValue && n->end_offset < Smil_BeginOffset(n))
    return 0;
  return Smil_LimitedDuration(active, min, max) >= 1 ? 1 : 0;
}

namespace {

// A frozen preceding sibling in a body or seq goes when this one (or the
// `a` around it) begins.
void RemoveFrozenPredecessor(SmilPresentation* p, CellRef element) {
  CellRef parent = Links(p, element)->parent;
  // Inside an `a` the siblings to look at are those of the `a`. Children of a par are left alone,
  // as they share their time.
  if (KindOf(p, parent) == SMIL_EL_A) {
    element = parent;
    parent = Links(p, parent)->parent;
  }
  const int32_t kind = KindOf(p, parent);
  if (kind != SMIL_EL_BODY && kind != SMIL_EL_SEQ) return;
  for (CellRef c = Links(p, parent)->first_child; c != 0 && c != element; c = Links(p, c)->next) {
    if (KindOf(p, c) >= 0 && N(p, c)->shown == kSmilFrozen) {
      // No end codes are raised for the children here: this only clears what was left on the
      // screen.
      DeactivateChildren(p, c, true, false);
      Remove(p, c);
    }
  }
}

bool SimpleEnd(SmilPresentation* p, CellRef element) {
  // The event that led here is spent. Left in place, the field would make EndFixed believe that a
  // simple end is still to come.
  N(p, element)->simple_end_event = 0;
  if (Repeats(p, element)) {
    if (!RestartMedia(p, element) || !ScheduleSimpleEnd(p, element)) return false;
    SmilNode* n = N(p, element);
    if (KindAt(n, kSmilShiftRepeatCount) == kSmilKindValue && n->repeat_left > 0)
      n->repeat_left -= kSmilFixedOne;
    return true;
  }
  // The min has not run out, so the element takes on its fill but is not made idle; MinReached
  // completes the end later.
  if (N(p, element)->min_event != 0) {
    const int32_t kind = KindOf(p, element);
    if (kind == SMIL_EL_BODY || kind == SMIL_EL_PAR)
      DeactivateChildren(p, element, N(p, element)->fill != kSmilFillFreeze, true);
    ApplyFill(p, element);
    N(p, element)->timing |= kSmilEndRequested;
    return true;
  }
  if (!Smil_EndElement(p, element)) return false;
  // Smil_EndElement returns early for an element that is already idle and then cancels nothing, so
  // a repeat end left over has to be removed here.
  if (N(p, element)->state == kSmilStateIdle && N(p, element)->repeat_end_event != 0) {
    Smil_RemoveEvent(&p->timeline, N(p, element)->repeat_end_event);
    N(p, element)->repeat_end_event = 0;
  }
  return true;
}

bool RepeatDurEnd(SmilPresentation* p, CellRef element) {
  N(p, element)->repeat_end_event = 0;
  if (N(p, element)->min_event != 0) {
    N(p, element)->timing |= kSmilEndRequested;
    // The iteration is cut short. Its simple end must not fire any more while the element waits
    // for its min.
    if (CellRef e = N(p, element)->simple_end_event) {
      Smil_RemoveEvent(&p->timeline, e);
      N(p, element)->simple_end_event = 0;
    }
    ApplyFill(p, element);
    return true;
  }
  return Smil_EndElement(p, element) != 0;
}

bool MinReached(SmilPresentation* p, CellRef element) {
  --p->pending_min;
  N(p, element)->min_event = 0;
  // Without a request nothing tried to end the element before its min was up, and it plays on.
  // Otherwise the end that was held back is carried out now.
  if (!(N(p, element)->timing & kSmilEndRequested)) return true;
  Fire(p, element, kSmilCodeEnd);
  if (N(p, element)->shown != kSmilHidden) ApplyFill(p, element);
  DeactivateChildren(p, element, N(p, element)->fill != kSmilFillFreeze, true);
  CancelEvents(p, element);
  N(p, element)->state = kSmilStateIdle;
  return ChildEnded(p, element);
}

// A triggered begin runs only while the parent (an `a` skipped) is
// active, and not past an end offset that lies before it.
bool TriggeredBeginAllowed(SmilPresentation* p, CellRef element) {
  CellRef parent = Links(p, element)->parent;
  if (KindOf(p, parent) == SMIL_EL_A) parent = Links(p, parent)->parent;
  if (KindOf(p, parent) >= 0 && N(p, parent)->state != kSmilStateActive) return false;
  const SmilNode* n = N(p, element);
  // The signed difference stays right when the 32-bit clock wraps. With a parent begin of 1000, an
  // end offset of 3000 and a trigger at 5000 it is 4000 - 5000 = -1000, and the begin is refused.
  if (KindAt(n, kSmilShiftEnd) == kSmilKindValue && n->min_event == 0 &&
      int32_t(n->parent_begin + uint32_t(n->end_offset) - n->begin_time) < 0)
    return false;
  return true;
}

}  // namespace

void Smil_InitPresentation(SmilPresentation* p, DomTree* tree, const SmilTimeline& timeline,
                           const SmilLifecycleHooks& hooks) {
  p->tree = tree;
  p->timeline = timeline;
  // Of the timeline passed in, the store, list and player are replaced. The list starts empty
  // without freeing earlier events, which is the work of Smil_TermPresentation. `p` is what the
  // clock and DispatchThrough get back as the player, so it must stay at its address while the
  // timeline is in use.
  p->timeline.store = &tree->store;
  p->timeline.list = 0;
  p->timeline.player = p;
  p->hooks = hooks;
  p->current_item = 0;
  p->pending_min = 0;
  p->failed = 0;
  p->format_requested = 0;
  p->ended_containers.clear();
  p->dependents.clear();
  p->instant = 0;
  p->triggered_begins = 0;
}

void Smil_TermPresentation(SmilPresentation* p) {
  // The events live in the tree's store, so this has to run while the tree still exists.
  Smil_ClearEvents(&p->timeline);
  p->ended_containers.clear();
  p->dependents.clear();
}

CellRef Smil_FindBody(DomTree* tree) {
  for (CellRef s = Coll_TreeLinks(&tree->store, tree->store.root)->first_child; s != 0;
       s = Coll_TreeLinks(&tree->store, s)->next) {
    if (Smil_NodeKind(tree, s) != SMIL_EL_SMIL) continue;
    for (CellRef c = Coll_TreeLinks(&tree->store, s)->first_child; c != 0;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      if (Smil_NodeKind(tree, c) == SMIL_EL_BODY) return c;
    }
  }
  return 0;
}

int Smil_StartBody(SmilPresentation* p) {
  CellRef body = Smil_FindBody(p->tree);
  // Nothing to play is a success, not a failure: the ended hook is called at once and no event is
  // scheduled.
  if (body == 0 || FirstChildElement(p, body) == 0) {
    if (p->hooks.ended != nullptr) p->hooks.ended(p->hooks.context);
    return 1;
  }
  N(p, body)->state = kSmilStateWaiting;
  return Smil_ScheduleChildBegin(p, body, Now(p)) ? 1 : (Fail(p), 0);
}

// Schedules the begin of a child and returns 0 only on failure; 1 may also mean that no begin was
// scheduled. The delay runs from now while the end offset is later counted from parent_begin, so
// callers pass the current time.
int Smil_ScheduleChildBegin(SmilPresentation* p, CellRef element, uint32_t parent_begin) {
  const int32_t kind = KindOf(p, element);
  // An element without timing counts as ended at once, which lets a seq move on to its next child.
  if (!IsTimed(kind)) return ChildEnded(p, element) ? 1 : 0;
  SmilNode* n = N(p, element);
  ResetEventDerived(n);
  n->parent_begin = parent_begin;
  n->timing |= kSmilScheduledByParent;
  int32_t delay;
  if (kind == SMIL_EL_A) {
    n->state = kSmilStateIdle;
    delay = 0;
  } else {
    delay = Smil_BeginOffset(n);
    if (delay == kSmilIndefinite) return 1;  // waits for an event
    if (delay < 1) delay = 0;
  }
  // The end is compared with the delay after a negative begin was raised to 0: a begin of -2000
  // with an end of 1000 is scheduled, with an end of -1000 it is not.
  if (KindAt(n, kSmilShiftEnd) == kSmilKindValue && n->end_offset < delay) return 1;
  if (!Schedule(p, element, delay, kSmilEventBegin, nullptr)) return 0;
  N(p, element)->state = kSmilStateWaiting;
  return 1;
}

namespace {
// The animate and animateColor children of media just shown begin with it.
bool BeginAnimations(SmilPresentation* p, CellRef element) {
  for (CellRef c = Links(p, element)->first_child; c != 0; c = Links(p, c)->next) {
    if (IsAnimation(KindOf(p, c)) && !Smil_ScheduleChildBegin(p, c, Now(p))) return false;
  }
  return true;
}
}  // namespace

// Carries out a begin that has come due. The events that will end the element are scheduled first,
// then it is shown, and after that it becomes active and its begin code is raised. Returns 1 also
// for a begin that is ignored, 0 on failure.
int Smil_BeginElement(SmilPresentation* p, CellRef element) {
  const int32_t kind = KindOf(p, element);
  const uint32_t now = Now(p);
  const int32_t count = RepeatCount(p, element);
  SmilNode* n = N(p, element);
  n->begin_time = now;
  n->timing |= kSmilBeginResolved;
  n->repeat_left = KindAt(n, kSmilShiftRepeatCount) == kSmilKindUnspecified ? 0 : count;
  p->current_item = element;
  // Once its end offset has passed, the element ignores further begins until the flag is cleared,
  // as happens when the parent schedules it anew.
  if ((n->timing & kSmilEndedByEndValue) && n->min_event == 0) return 1;
  const bool restart = n->state == kSmilStateActive;
  const bool was_shown = n->shown != kSmilHidden;
  // A begin while active drops the events of the old run, and an end that came from an event is
  // forgotten so that the new run waits for a fresh one.
  if (restart) {
    CancelEvents(p, element);
    n = N(p, element);
    if (KindAt(n, kSmilShiftEnd) == kSmilKindEvent) {
      n->end_time = 0;
      n->timing &= ~(kSmilEndResolved | kSmilComputedDurValid);
      n->computed_dur = kSmilIndefinite;
    }
  }
  // Other triggered begins still pending are dropped, so the one that comes due first wins and the
  // element is not restarted by the rest.
  Smil_CancelEvents(&p->timeline, element, 1u << kSmilEventTriggeredBegin);
  // An end event that came before this begin ends nothing of it: counted,
  // it would leave the element active with no time to show in.
  n = N(p, element);
  if (KindAt(n, kSmilShiftEnd) == kSmilKindEvent && (n->timing & kSmilEndResolved) &&
      int32_t(n->end_time - now) < 0) {
    n->end_time = 0;
    n->timing &= ~(kSmilEndResolved | kSmilEndRequested | kSmilComputedDurValid);
    n->computed_dur = kSmilIndefinite;
  }
  if (kind == SMIL_EL_A) {
    N(p, element)->state = kSmilStateActive;
    CellRef child = FirstChildElement(p, element);
    // Only the first child is scheduled, and the `a` ends with it. An empty `a` ends at once
    // unless the begun hook decides otherwise.
    if (child != 0) return Smil_ScheduleChildBegin(p, child, now);
    const int next = Begun(p, element);
    if (next != kSmilBegunGoOn) return next == kSmilBegunLeft ? 1 : Fail(p);
    return ChildEnded(p, element) ? 1 : 0;
  }
  // The iteration's end, the end offset, the limits and the repeat end.
  if (!ScheduleSimpleEnd(p, element)) return 0;
  n = N(p, element);
  // The first iteration is counted here; each later one is counted at the simple end that starts
  // it.
  if (KindAt(n, kSmilShiftRepeatCount) == kSmilKindValue && n->repeat_left > 0)
    n->repeat_left -= kSmilFixedOne;
  if (KindAt(n, kSmilShiftEnd) == kSmilKindValue) {
    // The end offset counts from the parent's begin, not from this one: parent begin 1000, offset
    // 5000 and now 3000 leave a delay of 3000. An end already past becomes an event with no delay.
    const int32_t delay = int32_t(n->parent_begin + uint32_t(n->end_offset) - now);
    if (!Schedule(p, element, delay > 0 ? delay : 0, kSmilEventEndValue, nullptr)) return 0;
  }
  int32_t min = 0, max = kSmilIndefinite;
  MinMax(p, element, &min, &max);
  if (min > 0) {
    CellRef event = 0;
    if (!Schedule(p, element, min, kSmilEventMin, &event)) return 0;
    // As long as min_event is set, Smil_EndElement merely notes that an end was requested.
    N(p, element)->min_event = event;
    ++p->pending_min;
  }
  // A max below 1 sets no limit.
  if (max != kSmilIndefinite && max >= 1) {
    CellRef event = 0;
    if (!Schedule(p, element, max, kSmilEventMax, &event)) return 0;
    N(p, element)->max_event = event;
  }
  // The repeat end: repeatDur, or a repeat count whose last iteration is cut.
  n = N(p, element);
  const bool has_repeat_dur = KindAt(n, kSmilShiftRepeatDur) == kSmilKindValue;
  // A count of 2.5 is 640 in 24.8, and 640 % 256 = 128 shows a partial last iteration that needs
  // its own end event. A whole count needs none, since repeat_left runs out at a simple end.
  const bool fractional = KindAt(n, kSmilShiftRepeatCount) == kSmilKindValue &&
                          count != kSmilIndefinite && count % kSmilFixedOne != 0;
  if (has_repeat_dur || fractional) {
    const int32_t repeated = Smil_RepeatDuration(n, SimpleDuration(p, element), count);
    if (repeated != kSmilIndefinite && repeated >= 1) {
      CellRef event = 0;
      if (!Schedule(p, element, repeated, kSmilEventRepeatDurEnd, &event)) return 0;
      N(p, element)->repeat_end_event = event;
    }
  }
  // Show.
  if (restart && was_shown) {
    if (!RestartMedia(p, element)) return 0;
  } else if (IsContainer(kind)) {
    N(p, element)->shown = kSmilShown;
    if (!BeginChildren(p, element)) return 0;
  } else if (Smil_IsMediaKind(kind) && Smil_ShowsAtAll(p, element)) {
    if (p->hooks.show != nullptr && !p->hooks.show(p->hooks.context, element)) return Fail(p);
    if (!BeginAnimations(p, element)) return 0;
  } else if (IsAnimation(kind)) {
    if (p->hooks.show != nullptr && !p->hooks.show(p->hooks.context, element)) return Fail(p);
  }
  n = N(p, element);
  // Set before the begin is raised, because TriggerBegin looks at the state and begin time to
  // refuse a second begin at the same instant. Media that Smil_ShowsAtAll kept from showing get
  // here too, so their begin still reaches dependents.
  n->state = kSmilStateActive;
  n->shown = kSmilShown;
  Fire(p, element, kSmilCodeBegin);
  if (kind != SMIL_EL_BODY) {
    const int next = Begun(p, element);
    // After kSmilBegunLeft nothing more is done with the element, and that is no failure; any
    // other value that is not kSmilBegunGoOn is.
    if (next != kSmilBegunGoOn) return next == kSmilBegunLeft ? 1 : Fail(p);
  }
  // This comes last, so a frozen predecessor leaves only after the new element was shown.
  RemoveFrozenPredecessor(p, element);
  return 1;
}

// Ends an element unless its min still runs, in which case the request is kept for MinReached. An
// element that is idle or new has nothing to end and gives 1. The children go first, then the
// element raises its own end and takes on its fill.
int Smil_EndElement(SmilPresentation* p, CellRef element) {
  SmilNode* n = N(p, element);
  if (n->state == kSmilStateIdle || n->state == kSmilStateNew) return 1;
  n->timing |= kSmilEndRequested;
  if (n->min_event != 0) return 1;
  DeactivateChildren(p, element, n->fill != kSmilFillFreeze, true);
  Fire(p, element, kSmilCodeEnd);
  if (N(p, element)->shown != kSmilHidden) ApplyFill(p, element);
  CancelEvents(p, element);
  // The state has to be idle before the parent is told, since a par checks the state of all its
  // timed children to see whether it is done.
  N(p, element)->state = kSmilStateIdle;
  return ChildEnded(p, element) ? 1 : (Fail(p), 0);
}

int Smil_DispatchEvent(SmilPresentation* p, CellRef element, int32_t kind) {
  if (p->failed) return 0;
  bool ok = true;
  switch (kind) {
    case kSmilEventBegin:
      ok = Smil_BeginElement(p, element) != 0;
      break;
    case kSmilEventTriggeredBegin: {
      const uint32_t now = Now(p);
      if (now != p->instant) {
        p->instant = now;
        p->triggered_begins = 0;
      }
      // A begin over the limit or not allowed is passed over without failing the presentation.
      if (p->triggered_begins < kMaxTriggeredBeginsPerInstant &&
          TriggeredBeginAllowed(p, element)) {
        ++p->triggered_begins;
        ok = Smil_BeginElement(p, element) != 0;
      }
      break;
    }
    case kSmilEventEndValue:
      // An end value counts only in an activation that the parent scheduled; after a deactivation
      // the flag is gone and the event does nothing.
      if (N(p, element)->timing & kSmilScheduledByParent) {
        N(p, element)->timing |= kSmilEndedByEndValue;
        ok = Smil_EndElement(p, element) != 0;
      }
      break;
    case kSmilEventTriggeredEnd:
      if (N(p, element)->state == kSmilStateActive) ok = Smil_EndElement(p, element) != 0;
      break;
    case kSmilEventSimpleEnd:
      ok = SimpleEnd(p, element);
      break;
    case kSmilEventRepeatDurEnd:
      ok = RepeatDurEnd(p, element);
      break;
    case kSmilEventMin:
      ok = MinReached(p, element);
      break;
    case kSmilEventMax:
      N(p, element)->max_event = 0;
      ok = Smil_EndElement(p, element) != 0;
      break;
    default:  // the owner's kinds: transitions, animations, polls
      if (p->hooks.other_event != nullptr)
        ok = p->hooks.other_event(p->hooks.context, element, kind) != 0;
      break;
  }
  if (!ok) Fail(p);
  // The flag is read rather than `ok`, because Fire drops the result of Smil_TriggerDependents and
  // a failure in there shows only in the flag.
  return p->failed ? 0 : 1;
}

namespace {
int DispatchThrough(void* player, CellRef element, int32_t kind) {
  return Smil_DispatchEvent(static_cast<SmilPresentation*>(player), element, kind);
}
}  // namespace

// ---- Values waiting for other elements ----

namespace {

int32_t EventCode(const char* name, int32_t length) {
  const std::string event(name, size_t(length));
  if (event == "begin" || event == "beginEvent") return kSmilCodeBegin;
  if (event == "end" || event == "endEvent") return kSmilCodeEnd;
  if (event == "activateEvent") return kSmilCodeActivate;
  if (event == "focusInEvent") return kSmilCodeFocusIn;
  if (event == "focusOutEvent") return kSmilCodeFocusOut;
  return -1;
}

int32_t FoldKey(int32_t key) { return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key; }

// The keys a value can wait for: digits, letters, "*" and "#".
bool IsAccessKey(int32_t key) {
  return (key >= '0' && key <= '9') || (key >= 'a' && key <= 'z') || key == '*' || key == '#';
}

bool TriggerBegin(SmilPresentation* p, const SmilDependent& d) {
  SmilNode* n = N(p, d.element);
  // An element that began at this instant does not begin again at it:
  // elements waiting for each other's begins would restart each other
  // for ever without the clock moving.
  if (n->state == kSmilStateActive && n->begin_time == Now(p) && d.offset < 1) return true;
  n->begin_time = Now(p);
  n->timing |= kSmilBeginResolved;
  const int32_t delay = d.offset > 0 ? d.offset : 0;
  if (!Schedule(p, d.element, delay, kSmilEventTriggeredBegin, nullptr)) return false;
  n = N(p, d.element);
  // An active element stays active until the event restarts it; any other now waits for its begin.
  if (n->state != kSmilStateActive) n->state = kSmilStateWaiting;
  return true;
}

bool TriggerEnd(SmilPresentation* p, const SmilDependent& d) {
  SmilNode* n = N(p, d.element);
  if (n->timing & kSmilEndedByEndValue) return true;
  const int32_t delay = d.offset > 0 ? d.offset : 0;
  n->end_time = Now(p) + uint32_t(delay);
  n->timing |= kSmilEndResolved;
  if (delay < 1) {
    // An element the parent has not scheduled only has the end time noted; there is nothing
    // running to end.
    if (!(n->timing & kSmilScheduledByParent)) return true;
    n->timing |= kSmilEndRequested;
  } else {
    int32_t min = 0, max = kSmilIndefinite;
    MinMax(p, d.element, &min, &max);
    n = N(p, d.element);
    // Begin 1000 and min 5000 allow an end from 6000 on. A trigger at 3000 with offset 4000 gives
    // 7000, which the triggered end handles; with offset 2000 it gives 5000, so the request is set
    // and MinReached ends the element.
    if (int32_t(n->end_time - (n->begin_time + uint32_t(min))) > 0) {
      n->timing &= ~kSmilEndRequested;
    } else {
      n->timing |= kSmilEndRequested;
    }
  }
  if (!Schedule(p, d.element, delay, kSmilEventTriggeredEnd, nullptr)) return false;
  // The hook hears only of ends that still lie ahead, and its refusal counts as a failure.
  return delay < 1 || p->hooks.end_moved == nullptr ||
         p->hooks.end_moved(p->hooks.context, d.element, delay);
}

}  // namespace

// Files a begin or end value that waits for a key or for another element's event. Returns 0 when
// the value is neither or names an unknown event, so nothing was filed.
int Smil_FileDependent(SmilPresentation* p, CellRef element, int32_t attr_id,
                       const SmilTimeValue* value) {
  if (value->flags & kSmilValueKey) {
    const int32_t key = FoldKey(value->key);
    if (!IsAccessKey(key)) return 1;  // waits for a key that never comes
    p->dependents.push_back(SmilDependent{std::string(), kSmilCodeKey, 0, element, attr_id, key});
    return 1;
  }
  if (!(value->flags & kSmilValueSyncbase) || value->id == nullptr) return 0;
  const int32_t code = EventCode(value->event, value->event_length);
  if (code < 0) return 0;
  // The id is copied, so the entry does not depend on the text of the value staying in place.
  p->dependents.push_back(SmilDependent{std::string(value->id, size_t(value->id_length)), code,
                                        (value->flags & kSmilValueOffset) ? value->offset : 0,
                                        element, attr_id, 0});
  return 1;
}

int Smil_UserEventsOf(SmilPresentation* p, CellRef element, SmilUserEvents* out) {
  // The output is reset before any early return, so a result of 0 leaves no old dependents in it.
  out->target = 0;
  out->focusable = 0;
  out->dependents.clear();
  if (p->dependents.empty()) return 0;
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(p->tree, element, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length) ||
      offset < 0)
    return 0;
  const std::string id(Doc_TextBase(p->tree) + offset, size_t(length));
  bool user = false;
  for (const SmilDependent& d : p->dependents) {
    if (d.id != id || d.code == kSmilCodeKey) continue;
    out->dependents.push_back(d);
    user = user || d.code == kSmilCodeActivate || d.code == kSmilCodeFocusIn ||
           d.code == kSmilCodeFocusOut;
  }
  if (out->dependents.empty()) return 0;
  const CellRef parent = Links(p, element)->parent;
  // For an element directly inside an `a`, the `a` becomes the target.
  out->target = parent != 0 && KindOf(p, parent) == SMIL_EL_A ? parent : element;
  out->focusable = user && KindOf(p, element) != SMIL_EL_AUDIO;
  return 1;
}

int Smil_TriggerDependent(SmilPresentation* p, const SmilDependent& d) {
  if (p->failed) return 0;
  // Any attribute other than begin is treated as an end.
  const bool ok = d.attr_id == SMIL_ATTR_BEGIN ? TriggerBegin(p, d) : TriggerEnd(p, d);
  return ok ? 1 : (Fail(p), 0);
}

int Smil_KeyPressed(SmilPresentation* p, int32_t key) {
  if (p->failed) return 0;
  key = FoldKey(key);
  if (!IsAccessKey(key)) return 1;
  // All values waiting for the key are triggered, not just the first. Filed keys were folded too,
  // so 'A' and 'a' match the same entries.
  for (size_t i = 0; i < p->dependents.size(); ++i) {
    const SmilDependent d = p->dependents[i];
    if (d.code != kSmilCodeKey || d.key != key) continue;
    const bool ok = d.attr_id == SMIL_ATTR_BEGIN ? TriggerBegin(p, d) : TriggerEnd(p, d);
    if (!ok) return Fail(p), 0;
  }
  return 1;
}

int Smil_WaitsForKeys(const SmilPresentation* p) {
  for (const SmilDependent& d : p->dependents)
    if (d.code == kSmilCodeKey) return 1;
  return 0;
}

int Smil_TriggerDependents(SmilPresentation* p, CellRef element, int32_t code) {
  if (p->dependents.empty() || p->failed) return p->failed ? 0 : 1;
  int32_t offset = 0, length = 0;
  // Dependents name an element by its id, so nothing can be waiting for one without an id.
  if (!Doc_GetAttribute(p->tree, element, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length) ||
      offset < 0)
    return 1;
  const std::string id(Doc_TextBase(p->tree) + offset, size_t(length));
  // Triggering schedules events but files nothing: the list stays put.
  for (size_t i = 0; i < p->dependents.size(); ++i) {
    const SmilDependent d = p->dependents[i];
    if (d.code != code || d.id != id) continue;
    const bool ok = d.attr_id == SMIL_ATTR_BEGIN ? TriggerBegin(p, d) : TriggerEnd(p, d);
    if (!ok) return Fail(p), 0;
  }
  return 1;
}

int Smil_RunEvents(SmilPresentation* p, int32_t slice_ms) {
  if (p->failed) return 0;
  return Smil_RunDueEvents(&p->timeline, slice_ms, DispatchThrough);
}

void Smil_FinishEndedContainers(SmilPresentation* p) {
  p->format_requested = 0;
  std::vector<CellRef> ended;
  // Ending a container may queue its parent in turn. Taking the list away first keeps this loop
  // stable, and such a parent waits for the next call with format_requested set again.
  ended.swap(p->ended_containers);
  for (CellRef element : ended) {
    if (p->failed) return;
    // The container may have ended or been deactivated since it was queued.
    if (N(p, element)->state != kSmilStateActive) continue;
    if (!ContainerEnded(p, element)) Fail(p);
  }
}
