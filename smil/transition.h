// SMIL transitions as records and running instances: each transition
// element becomes a TransitionRecord; a media element that names one in its
// transIn or transOut gets a TransitionInstance that runs on the player's
// clock, stepped every 10 ms, its progress an integer percentage, until it
// reaches 100, its step function says done, or it is dropped. A transOut is
// scheduled so that it ends when the element's active duration does.
//
// Does not: draw (the instance's step function does, through the renderers
// of transition_effects.h), know what an owner keeps in its pictures, or own
// a timer (events go through the presentation's SmilTimeline). Every way an
// instance ends calls its end function exactly once, clears the element's
// transition word and frees the instance.
//
// Records and instances are cells of the document's tree store, so they live
// and die with the document. Payload addresses are re-read after every
// allocation.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "imaging/pixel_surface.h"
#include "markup/dom_tree.h"
#include "smil/timing.h"
#include "smil/values.h"

// A transition element's values (16 bytes).
struct TransitionRecord {
  int32_t type;     // SmilTransitionType 1-9; 0 when the type was missing or unknown
  int32_t subtype;  // SmilTransitionSubtype 1-18
  int32_t dur;      // ms, at least 1 (a zero record keeps 0)
  uint32_t colour;  // fade colour 0xRRGGBB; 0 when absent or not a colour
};

struct TransitionInstance;
struct SmilTransitions;

// An instance's functions. Step: draw `percent`; 0 go on, nonzero done (-1
// failed). Start: 1 started, 0 not yet (retried 1 ms later), 3 give up.
// End: called exactly once when the instance ends.
using SmilTransitionStepFn = int (*)(TransitionInstance* instance, SmilTransitions* owner,
                                     CellRef element, int32_t percent);
using SmilTransitionStartFn = int (*)(SmilTransitions* owner, CellRef element,
                                      const TransitionRecord* record, TransitionInstance* instance);
using SmilTransitionEndFn = void (*)(TransitionInstance* instance, SmilTransitions* owner);

enum : int32_t { kSmilInstanceWaiting = 0, kSmilInstanceRunning = 1 };
enum : int32_t { kSmilStartNotYet = 0, kSmilStarted = 1, kSmilStartGiveUp = 3 };

// The part of a running transition common to every owner; owners put their
// own fields behind it (the instance cell is made with their size).
struct TransitionInstance {
  CellRef record;                // the TransitionRecord cell; 0 for a zero record
  CellRef list_entry;            // its entry in the active list, 0 when not listed
  intptr_t reserved;             // the value the owner handed in
  uint32_t start;                // clock ms the progress counts from
  uint32_t created;              // clock ms of creation
  int32_t restart;               // 1 until the first running step sets `start`
  int32_t progress;              // percent of the last step (0 at creation)
  int32_t state;                 // kSmilInstanceWaiting or kSmilInstanceRunning
  intptr_t reserved8;            // 1
  SmilTransitionStepFn step;
  SmilTransitionStartFn start_fn;
  SmilTransitionEndFn end;
  PixelSurface picture2;         // the second source of the renderers
  CellRef element;               // the element it runs for
  PixelSurface picture1;         // the first source of the renderers
};

// What the transitions need of their player.
struct SmilTransitionHooks {
  void* context;
  // The element's active duration bounded by its min and max (ms,
  // kSmilIndefinite when unbounded).
  int32_t (*active_duration)(void* context, CellRef element);
  int (*has_box)(void* context, CellRef element);  // 1 when the element has a box
  void (*finish_format)(void* context);            // runs a pending format pass
  void (*add_flags)(void* context, uint32_t flags);
  // The class's transOut hook: sets up and starts the element's outgoing
  // instance; 1, or 0 when that failed.
  int (*trans_out)(void* context, CellRef element);
  // 1 when the element may take a transOut (its media loaded as they must be).
  int (*eligible)(void* context, CellRef element);
  // 1 while the player shows the element; a transIn does not start before
  // (null: always).
  int (*shown)(void* context, CellRef element);
};

// Whether the player shows the element now (a transIn's start waits until
// it does).
int Smil_ElementShown(const SmilTransitions* t, CellRef element);

// The transitions of one presentation.
struct SmilTransitions {
  DomTree* tree;              // the document; its store holds records, instances and the list
  SmilTimeline* timeline;     // the presentation's events
  SmilTransitionHooks hooks;
  CellRef active;             // root of the active list, 0 while no instance is listed
};

enum : uint32_t { kSmilPlayerErrorFlag = 4096 };

// The words behind the SmilNode fields of a media element (its running
// instance and pending transOut event) and of a transition element (its
// record in `transition`). Null for other elements.
struct SmilTransitionWords {
  uintptr_t transition;       // CellRef of the instance (media) or record (transition)
  uintptr_t trans_out_event;  // the transOut start last scheduled (media only); never
                              // dereferenced: pending starts are found by element and kind
};
SmilTransitionWords* Smil_TransitionWordsOf(DomTree* tree, CellRef element);

void Smil_InitTransitions(SmilTransitions* t, DomTree* tree, SmilTimeline* timeline,
                          const SmilTransitionHooks& hooks);

// ---- Records ----

// Reads a transition element into a new record stored in its word: 1, or 0
// when the type is missing or unknown (the record stays, all zero) or memory
// ran out.
int Smil_ParseTransition(SmilTransitions* t, CellRef element);
// Parses every transition element of the document (the preparation pass).
void Smil_ParseAllTransitions(SmilTransitions* t);
// The record the element's transIn (SMIL_ATTR_TRANSIN) or transOut
// (SMIL_ATTR_TRANSOUT) names: the first transition element in document
// order with that id. 0 when none.
CellRef Smil_FindTransition(SmilTransitions* t, CellRef element, int32_t attr_id);
// The record's values; a zero record for 0.
TransitionRecord Smil_RecordValues(SmilTransitions* t, CellRef record);
// What an instance's owner reads of the record: its type and subtype (0
// and 0 for a zero record), and its fade colour.
void Smil_RecordTypeSubtype(SmilTransitions* t, CellRef record, int32_t* type, int32_t* subtype);
void Smil_InstanceTypeSubtype(SmilTransitions* t, const TransitionInstance* instance,
                              int32_t* type, int32_t* subtype);
void Smil_InstanceFadeColor(SmilTransitions* t, const TransitionInstance* instance,
                            uint32_t* colour);

// ---- Instances ----

// A new zeroed instance cell of `size` bytes (at least the common part),
// initialised for `record` at the current clock; 0 out of memory.
CellRef Smil_NewTransitionInstance(SmilTransitions* t, int32_t size, CellRef record,
                                   CellRef element, intptr_t reserved, SmilTransitionStepFn step,
                                   SmilTransitionStartFn start, SmilTransitionEndFn end);
// Fills the common header: record, 0, reserved, clock, clock, 1, 0, 0, 1,
// step, start, end.
void Smil_InitTransitionInstance(TransitionInstance* instance, CellRef record, uint32_t now,
                                 intptr_t reserved, SmilTransitionStepFn step,
                                 SmilTransitionStartFn start, SmilTransitionEndFn end);
TransitionInstance* Smil_InstanceAt(SmilTransitions* t, CellRef instance);
// The element's running instance, 0 when none.
CellRef Smil_ElementInstance(SmilTransitions* t, CellRef element);

// Lists the element's instance and schedules its first step 1 ms ahead: 1,
// or 0 (the instance is unlisted again) out of memory. An instance already
// listed is left as it runs (1).
int Smil_StartTransition(SmilTransitions* t, CellRef element);
// Gives an element without a running instance the new `instance` and
// starts it: 1, or 0 with the instance abandoned (the element has one
// already, or the start failed).
int Smil_RunTransition(SmilTransitions* t, CellRef element, CellRef instance);
// Frees an instance that was never listed or whose end already ran, and
// clears the element's word when it names it (an owner's set-up failure).
void Smil_AbandonTransition(SmilTransitions* t, CellRef element, CellRef instance);
// The step event (kind 9): always 1.
int Smil_TransitionEvent(SmilTransitions* t, CellRef element);
// Ends the element's instance now (the element is being removed).
void Smil_DropTransition(SmilTransitions* t, CellRef element);
// Ends every listed instance (the player is released or restarted).
void Smil_StopAllTransitions(SmilTransitions* t);
int32_t Smil_ActiveTransitionCount(SmilTransitions* t);

// ---- transOut ----

// At the element's begin: a transOut of duration d <= the active duration
// AD starts AD - d ms ahead. 1, or 0 when the event cannot be created.
int Smil_ScheduleTransOutAtBegin(SmilTransitions* t, CellRef element);
// The element's end moved: `remaining` ms are left.
int Smil_RescheduleTransOut(SmilTransitions* t, CellRef element, int32_t remaining);
void Smil_CancelTransOut(SmilTransitions* t, CellRef element);
// The transOut event (kind 10): the class's transOut hook runs when the
// element is eligible and runs no transition. 1, or 0 when the hook failed.
int Smil_TransOutEvent(SmilTransitions* t, CellRef element);
