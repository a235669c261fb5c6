// The timing model's arithmetic and its event list: the simple, repeat,
// active and limited durations of an element, and one time-ordered list of
// pending timing events per presentation, kept as records of the
// document's tree store and driven by a single timer.
//
// Does not: decide what an event does (the player dispatches it), or own a
// timer (the owner's arm callback starts and stops its one page timer).
// Times are presentation-clock milliseconds, compared by their signed
// difference so that the clock may wrap.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "smil/node.h"

// ---- Durations (ms, kSmilIndefinite when unbounded) ----

// How an element's media decide an implicit duration.
enum : int32_t {
  kSmilMediaNone = 0,      // not plug-in media
  kSmilMediaNoPlugin = 1,  // plug-in media without a plug-in: plays for 0 ms
  kSmilMediaPlugin = 2,    // media that decide (a plug-in plays them, or an image
                           // animation's frames): indefinite until they end
};

// The simple duration of an element of `kind` (SMIL_EL_*).
int32_t Smil_SimpleDuration(const SmilNode* node, int32_t kind, int32_t media);
// The begin offset from the parent's begin: 0 unspecified, the offset, the
// resolved event time less the parent begin time, else indefinite.
int32_t Smil_BeginOffset(const SmilNode* node);
// The simple duration repeated: `repeat_count` (24.8, kSmilIndefinite) times
// when repeatCount is given, bounded by repeatDur when that is a value;
// the simple duration when neither is given. A fractional count cuts the
// last iteration (1.5 times 2 s is 3 s).
int32_t Smil_RepeatDuration(const SmilNode* node, int32_t simple, int32_t repeat_count);
// The active duration: the repeat duration bounded by the end.
int32_t Smil_ActiveDuration(const SmilNode* node, int32_t simple, int32_t repeat_count);
// `active` raised to `min` and lowered to `max` (Smil_MinMaxOf's values).
int32_t Smil_LimitedDuration(int32_t active, int32_t min, int32_t max);

// ---- Events ----

// Event kinds.
enum SmilEventKind : int32_t {
  kSmilEventBegin = 0,           // parent begin, offset begin
  kSmilEventTriggeredBegin = 1,  // key press or event, with offset
  kSmilEventEndValue = 2,        // end offset; empty time container
  kSmilEventTriggeredEnd = 3,    // key press or event end
  kSmilEventSimpleEnd = 4,
  kSmilEventRepeatDurEnd = 5,
  kSmilEventMin = 6,
  kSmilEventMax = 7,
  kSmilEventUnused = 8,
  kSmilEventTransitionIn = 9,
  kSmilEventTransitionOut = 10,
  kSmilEventRegionAnimation = 11,
  kSmilEventImagePoll = 12,
  kSmilEventPluginPoll = 13,
};

// One pending event: the payload of a record of the document's tree store,
// a child of the list node.
struct SmilEvent {
  int32_t marker;    // kSmilEventMarker
  int32_t reserved;  // 0
  uint32_t due;      // clock ms
  void* player;      // the presentation it belongs to
  CellRef element;   // 0 for presentation-wide events
  int32_t kind;      // SmilEventKind
};
enum : int32_t { kSmilEventMarker = 2 };

// The list of one presentation.
struct SmilTimeline {
  TreeStore* store;  // the document's store, not owned
  CellRef list;      // the node whose children are the events in due order, 0 until the first
  void* player;      // handed to the callbacks and copied into events
  uint32_t (*now)(void* player);  // the presentation clock
  // Starts the one timer for `delay` ms to fire for `first`, or stops it
  // (first null) when no event is pending.
  void (*arm)(void* player, const SmilEvent* first, int32_t delay);
};

// A new event due `delay` ms from now, after every event due at the same
// time; re-arms the timer. 0 for a delay of kSmilIndefinite (nothing is
// scheduled) or when out of memory.
CellRef Smil_ScheduleEvent(SmilTimeline* timeline, CellRef element, int32_t delay, int32_t kind);
// Detaches and frees a pending event; re-arms the timer.
void Smil_RemoveEvent(SmilTimeline* timeline, CellRef event);
// Removes the pending events of `element` whose kind has its bit in `kinds`
// (bit 1 << kind); the answer is how many.
int32_t Smil_CancelEvents(SmilTimeline* timeline, CellRef element, uint32_t kinds);
// Starts the timer for the first event, or stops it when there is none.
void Smil_ArmTimer(SmilTimeline* timeline);
// The first pending event, 0 when none.
CellRef Smil_FirstEvent(const SmilTimeline* timeline);

// Runs due events in due order through `dispatch` (which may schedule and
// remove others) until none is due or `slice_ms` have passed since the
// call began (or a few thousand ran); re-arms the timer. The answer: 1 when a due event is left
// for a later call, else 0. A dispatch answering 0 stops the run.
int Smil_RunDueEvents(SmilTimeline* timeline, int32_t slice_ms,
                      int (*dispatch)(void* player, CellRef element, int32_t kind));
// Frees every pending event and the list node; stops the timer.
void Smil_ClearEvents(SmilTimeline* timeline);
