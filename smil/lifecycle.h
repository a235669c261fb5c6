// The element lifecycle of a SMIL presentation: begin, simple-duration
// end, repeat, repeat-duration end, min and max limits, end, fill, and the
// time containers body, seq and par, driven by the events of a
// SmilTimeline over the elements of a built document tree.
//
// Does not: draw. Showing, removing and freezing an element's media, the
// begin and end events other elements wait for, and the end of the
// presentation are the owner's hooks. A failure (no memory, media that
// cannot be shown) stops the presentation: `failed` is set and no further
// event runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "markup/dom_tree.h"
#include "smil/timing.h"
#include "smil/timing_attrs.h"

// Codes of the timing events elements raise.
// kSmilCodeKey: a key press (accesskey). Activation, focus in and focus out
// are user events the page delivers to an element's box.
enum : int32_t {
  kSmilCodeActivate = 2,
  kSmilCodeFocusIn = 17,
  kSmilCodeFocusOut = 18,
  kSmilCodeKey = 23,
  kSmilCodeBegin = 27,
  kSmilCodeEnd = 28,
};

struct SmilLifecycleHooks {
  void* context;
  // Builds the element's boxes and media: 1, or 0 when it cannot be shown.
  int (*show)(void* context, CellRef element);
  void (*remove)(void* context, CellRef element);  // takes it off the screen
  void (*freeze)(void* context, CellRef element);  // keeps its last state on the screen
  // Raises begin (kSmilCodeBegin) or end (kSmilCodeEnd) through the page
  // for the values waiting for it: 1 when raised so, 0 when it cannot be
  // (no box that hears it) and the presentation triggers them itself.
  int (*fire)(void* context, CellRef element, int32_t code);
  void (*ended)(void* context);  // the presentation ended
  // How the element's media decide an implicit duration (kSmilMedia*).
  int32_t (*media)(void* context, CellRef element);
  // Events of the owner's own kinds (transition steps and starts, animation
  // steps): 1, or 0 when the presentation must stop. Null: ignored.
  int (*other_event)(void* context, CellRef element, int32_t kind);
  // The element (not the body) has begun: kSmilBegunGoOn, kSmilBegunLeft
  // when the presentation is being left for a link (nothing more follows
  // from this begin), or 0 when it must stop. Null: go on.
  int (*begun)(void* context, CellRef element);
  // The element's end was set `remaining` ms from now by an event value
  // with an offset (a pending transOut start moves with it). Null: ignored.
  // 1, or 0 when the presentation must stop.
  int (*end_moved)(void* context, CellRef element, int32_t remaining);
};
enum : int { kSmilBegunGoOn = 1, kSmilBegunLeft = 2 };

// A begin or end value waiting for another element's begin or end.
struct SmilDependent {
  std::string id;     // the element waited for
  int32_t code;       // kSmilCode*
  int32_t offset;     // ms after it (0 without an offset)
  CellRef element;    // the waiting element
  int32_t attr_id;    // SMIL_ATTR_BEGIN or SMIL_ATTR_END
  int32_t key;        // kSmilCodeKey: the key, letters in lower case
};

struct SmilPresentation {
  DomTree* tree;               // the document, its store also holds the events
  SmilTimeline timeline;       // player: this record
  SmilLifecycleHooks hooks;
  CellRef current_item;        // the element last begun
  int32_t pending_min;         // min-limit events pending
  int32_t failed;              // 1 once a failure stopped the presentation
  int32_t format_requested;    // ended containers wait for the next maintenance
  std::vector<CellRef> ended_containers;  // par elements whose children all ended
  std::vector<SmilDependent> dependents;  // syncbase values by the id they wait for
  uint32_t instant;            // clock ms of the triggered begins counted below
  int32_t triggered_begins;    // triggered begins run at `instant`
};

// Sets up over a built tree whose element records are SmilNodes, with the
// clock and timer of `timeline` (its store and player are set here).
void Smil_InitPresentation(SmilPresentation* p, DomTree* tree, const SmilTimeline& timeline,
                           const SmilLifecycleHooks& hooks);
void Smil_TermPresentation(SmilPresentation* p);

// The body of the document (smil's child), 0 when there is none.
CellRef Smil_FindBody(DomTree* tree);
// Begins the body now; a document without a body or without children ends
// at once. 1, or 0 when the presentation failed.
int Smil_StartBody(SmilPresentation* p);
// Runs the action of one event (kind SmilEventKind) for `element`: 1, or 0
// when the presentation failed.
int Smil_DispatchEvent(SmilPresentation* p, CellRef element, int32_t kind);
// Runs the due events (the timer's callback): 1 when due events are left.
int Smil_RunEvents(SmilPresentation* p, int32_t slice_ms);
// Ends the containers whose children all ended (the format step's
// maintenance).
void Smil_FinishEndedContainers(SmilPresentation* p);

// Files a syncbase, user-event or key-press value of `element` (what
// Smil_ReadElementTiming hands to its registrar): 1 filed (a key that is
// no digit, letter, "*" or "#" is taken and never comes); 0 for an event
// name no element raises.
int Smil_FileDependent(SmilPresentation* p, CellRef element, int32_t attr_id,
                       const SmilTimeValue* value);
// The begin or end (code) of `element` reaches the values waiting for it:
// their elements begin or end, at once or after their offsets. 1, or 0
// when the presentation failed.
int Smil_TriggerDependents(SmilPresentation* p, CellRef element, int32_t code);

// The values waiting for something on `element` (by its id): a user event,
// or its begin or end, which the page delivers like one. `target`: the
// element whose box hears the events for them, the `a` around the element
// when there is one, else the element. `focusable`: some value waits for a
// user event, so the box takes the focus (no sound takes it).
struct SmilUserEvents {
  CellRef target;
  int focusable;
  std::vector<SmilDependent> dependents;
};
// 1 when some value waits for `element` (*out filled), 0 when none does.
int Smil_UserEventsOf(SmilPresentation* p, CellRef element, SmilUserEvents* out);
// A user event reached the element a value waits for: the value's element
// begins or ends, at once or after its offset. 1, or 0 when the
// presentation failed.
int Smil_TriggerDependent(SmilPresentation* p, const SmilDependent& d);

// A key press reaches the values waiting for its key (letters match in
// either case): their elements begin or end. 1, or 0 when the
// presentation failed.
int Smil_KeyPressed(SmilPresentation* p, int32_t key);
// 1 when a value waits for a key press.
int Smil_WaitsForKeys(const SmilPresentation* p);

// 0 when the element's media are not shown at all as it begins: its fill
// is remove and it would show for less than a millisecond (its active
// duration, its end before its begin, or its limit by max).
int Smil_ShowsAtAll(SmilPresentation* p, CellRef element);

// The lifecycle steps, also for the key-press and event paths.
int Smil_BeginElement(SmilPresentation* p, CellRef element);
int Smil_EndElement(SmilPresentation* p, CellRef element);
int Smil_ScheduleChildBegin(SmilPresentation* p, CellRef element, uint32_t parent_begin);
