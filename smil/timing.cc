/*
 * Turns a node's timing fields into durations and keeps a presentation's pending events in due
 * order. The simple duration is the input of the active one, which repeats it and cuts it at the
 * end, and the active one is the input of the min and max limits. kSmilIndefinite takes part in
 * comparisons as the largest value. Scheduling, removing and running events share the timeline's
 * list, and after changing it they arm the timer again for the new first event.
 */
#include "smil/timing.h"

#include "markup/vocabulary.h"
#include "smil/values.h"

namespace {

constexpr int32_t kImplicitAnimationDur = 1000;  // animate, animateColor, transition
constexpr int32_t kListPayload = 4;               // the list node carries nothing
// Events run per call at most: events that keep scheduling others due at
// once (a frozen clock, zero durations) cannot hold the thread.
constexpr int32_t kMaxEventsPerRun = 4096;

uint32_t KindAt(const SmilNode* node, int shift) { return Smil_Kind(node->timing, shift); }

bool Untimed(const SmilNode* node) {
  return KindAt(node, kSmilShiftDur) == kSmilKindUnspecified &&
         KindAt(node, kSmilShiftRepeatCount) == kSmilKindUnspecified &&
         KindAt(node, kSmilShiftRepeatDur) == kSmilKindUnspecified;
}

int32_t Difference(int32_t a, int32_t b) {
  // Subtracting from the indefinite marker would give a huge but definite span, so it is passed
  // through.
  if (a == kSmilIndefinite || b == kSmilIndefinite) return kSmilIndefinite;
  return a - b;
}

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// The end measured from the element's begin, indefinite until it is known.
int32_t EndSpan(const SmilNode* node) {
  const uint32_t end = KindAt(node, kSmilShiftEnd);
  // Both offsets count from the parent's begin: an end of 5000 with a begin of 2000 leaves 3000. A
  // begin still waiting for its event makes the span indefinite.
  if (end == kSmilKindValue) return Difference(node->end_offset, Smil_BeginOffset(node));
  if (end == kSmilKindEvent && (node->timing & kSmilEndResolved))
    return Difference(int32_t(node->end_time - node->parent_begin), Smil_BeginOffset(node));
  return kSmilIndefinite;
}

SmilEvent* EventAt(const SmilTimeline* t, CellRef event) {
  return static_cast<SmilEvent*>(Coll_TreePayload(t->store, event));
}

// The subtraction wraps with the clock: 0xFFFFFFF0 is before 0x10 because the difference is -32.
// The two times must lie less than 2^31 ms apart.
bool Before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

void Free(SmilTimeline* t, CellRef event) {
  Coll_TreeDetach(t->store, event);
  Coll_TreeFreeSubtree(t->store, event);
}

}  // namespace

int32_t Smil_SimpleDuration(const SmilNode* node, int32_t kind, int32_t media) {
  // With an end and no other timing the end alone decides, so the computed duration and the media
  // are not asked.
  if (KindAt(node, kSmilShiftEnd) != kSmilKindUnspecified && Untimed(node)) return kSmilIndefinite;
  switch (KindAt(node, kSmilShiftDur)) {
    case kSmilKindIndefinite:
      return kSmilIndefinite;
    case kSmilKindValue:
      return node->dur;
    default:
      break;
  }
  if (node->timing & kSmilComputedDurValid) return node->computed_dur;
  switch (kind) {
    case SMIL_EL_ANIMATE:
    case SMIL_EL_ANIMATECOLOR:
    case SMIL_EL_TRANSITION:
      return kImplicitAnimationDur;
    case SMIL_EL_BODY:
    case SMIL_EL_PAR:
    case SMIL_EL_SEQ:
      return kSmilIndefinite;
    default:
      return media == kSmilMediaPlugin ? kSmilIndefinite : 0;
  }
}

int32_t Smil_BeginOffset(const SmilNode* node) {
  switch (KindAt(node, kSmilShiftBegin)) {
    case kSmilKindUnspecified:
      return 0;
    case kSmilKindValue:
      return node->begin_offset;
    case kSmilKindEvent:
      if (node->timing & kSmilBeginResolved) return int32_t(node->begin_time - node->parent_begin);
      return kSmilIndefinite;
    default:
      return kSmilIndefinite;
  }
}

int32_t Smil_RepeatDuration(const SmilNode* node, int32_t simple, int32_t repeat_count) {
  const uint32_t count_kind = KindAt(node, kSmilShiftRepeatCount);
  const uint32_t dur_kind = KindAt(node, kSmilShiftRepeatDur);
  if (count_kind == kSmilKindUnspecified && dur_kind == kSmilKindUnspecified) return simple;
  // Tested before repeatDur, which would otherwise stretch an element of no length to its own
  // value.
  if (simple == 0) return 0;
  int32_t repeated = kSmilIndefinite;
  if (count_kind != kSmilKindUnspecified && simple != kSmilIndefinite &&
      repeat_count != kSmilIndefinite) {
    // A count below one plays one iteration; the product cannot wrap in 64 bits.
    const int64_t count = repeat_count > 0 ? repeat_count : kSmilFixedOne;
    // In 24.8 a count of 640 is 2.5, so 640 * 1000 / 256 gives 2500 ms. A positive 128 gives 500;
    // only zero or less becomes one iteration.
    const int64_t product = count * simple / kSmilFixedOne;
    repeated = product >= kSmilIndefinite ? kSmilIndefinite : int32_t(product);
  }
  if (dur_kind == kSmilKindValue) repeated = Smaller(repeated, node->repeat_dur);
  return repeated;
}

int32_t Smil_ActiveDuration(const SmilNode* node, int32_t simple, int32_t repeat_count) {
  const uint32_t end = KindAt(node, kSmilShiftEnd);
  if (end != kSmilKindUnspecified && Untimed(node)) return EndSpan(node);
  const int32_t repeated = Smil_RepeatDuration(node, simple, repeat_count);
  if (end == kSmilKindUnspecified || end == kSmilKindIndefinite) return repeated;
  // An event end that has not happened is indefinite here, so the repeat duration stands until it
  // is resolved.
  return Smaller(repeated, EndSpan(node));
}

int32_t Smil_LimitedDuration(int32_t active, int32_t min, int32_t max) {
  if (min > max) {
    min = 0;
    max = kSmilIndefinite;
  }
  int32_t d = active;
  if (d != kSmilIndefinite && d < min) d = min;
  if (d > max) d = max;
  return d;
}

// ---- Events ----

CellRef Smil_FirstEvent(const SmilTimeline* t) {
  return t->list != 0 ? Coll_TreeLinks(t->store, t->list)->first_child : 0;
}

void Smil_ArmTimer(SmilTimeline* t) {
  if (t->arm == nullptr) return;
  CellRef first = Smil_FirstEvent(t);
  if (first == 0) {
    t->arm(t->player, nullptr, 0);
    return;
  }
  // The callback gets the address of this local copy, which is gone once this function returns.
  const SmilEvent event = *EventAt(t, first);
  const int32_t delay = int32_t(event.due - t->now(t->player));
  t->arm(t->player, &event, delay > 0 ? delay : 0);
}

CellRef Smil_ScheduleEvent(SmilTimeline* t, CellRef element, int32_t delay, int32_t kind) {
  if (delay == kSmilIndefinite) return 0;
  if (t->list == 0) {
    t->list = Coll_TreeNewNodeZeroed(t->store, kListPayload);
    if (t->list == 0) return 0;
  }
  CellRef event = Coll_TreeNewNodeZeroed(t->store, int32_t(sizeof(SmilEvent)));
  if (event == 0) return 0;
  const uint32_t due = t->now(t->player) + uint32_t(delay);
  *EventAt(t, event) = SmilEvent{kSmilEventMarker, 0, due, t->player, element, kind};
  // After every event due no later: the same due time runs first in, first out.
  CellRef after = Coll_TreeLastChild(t->store, t->list);
  // Among due times 100, 200, 200 and 300, a new 200 passes the 300 and stops behind the second
  // 200.
  while (after != 0 && Before(due, EventAt(t, after)->due))
    after = Coll_TreePrevSibling(t->store, after);
  int linked;
  if (after != 0) {
    linked = Coll_TreeInsertAfter(t->store, t->list, after, event);
  } else {
    linked = Coll_TreeInsertBefore(t->store, t->list, Smil_FirstEvent(t), event);
  }
  if (!linked) {
    Coll_TreeFreeSubtree(t->store, event);
    return 0;
  }
  Smil_ArmTimer(t);
  return event;
}

void Smil_RemoveEvent(SmilTimeline* t, CellRef event) {
  if (event == 0) return;
  Free(t, event);
  Smil_ArmTimer(t);
}

int32_t Smil_CancelEvents(SmilTimeline* t, CellRef element, uint32_t kinds) {
  int32_t removed = 0;
  for (CellRef e = Smil_FirstEvent(t); e != 0;) {
    // Read before the event is freed, as its links go with it.
    const CellRef next = Coll_TreeLinks(t->store, e)->next;
    const SmilEvent* event = EventAt(t, e);
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    if (event->element == element && event->kind >= 0 && event->kind < 32 &&
        (kinds & (1u << event->kind))) {
      Free(t, e);
      ++removed;
    }
    e = next;
  }
  if (removed > 0) Smil_ArmTimer(t);
  return removed;
}

int Smil_RunDueEvents(SmilTimeline* t, int32_t slice_ms,
                      int (*dispatch)(void* player, CellRef element, int32_t kind)) {
  const uint32_t start = t->now(t->player);
  int left = 0;
  for (int32_t ran = 0;; ++ran) {
    const CellRef first = Smil_FirstEvent(t);
    if (first == 0) break;
    const SmilEvent event = *EventAt(t, first);
    const uint32_t now = t->now(t->player);
    if (Before(now, event.due)) break;
    // A slice of 0 still runs events while the clock reads the same as at the start.
    if ((int32_t(now - start) >= slice_ms && now != start) || ran == kMaxEventsPerRun) {
      left = 1;  // due, but the slice is spent
      break;
    }
    // The event leaves the list before it is dispatched, so the callback can change the list and
    // this event cannot run twice; its fields were copied above.
    Free(t, first);
    if (!dispatch(t->player, event.element, event.kind)) break;
  }
  // Reached after a dispatch answering 0 too, so the timeline must outlive its callbacks. A due
  // event left over arms the timer with 0.
  Smil_ArmTimer(t);
  return left;
}

void Smil_ClearEvents(SmilTimeline* t) {
  if (t->list != 0) {
    Coll_TreeFreeSubtree(t->store, t->list);
    t->list = 0;
  }
  if (t->arm != nullptr) t->arm(t->player, nullptr, 0);
}
