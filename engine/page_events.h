// The page event queue of a frame: every page event (translated pen and key
// input, focus and blur, change, the script-URL event, load) is copied into
// the queue of the frame's PageObject and dispatched from there, through a
// capture phase from the top element down to the target, the target and a
// bubbling phase back up, running at every element the node records of its
// page record that listen to the event; then the event's default action
// runs (engine/input_translation.h). A listener may start a script that
// runs in slices: the dispatch then stops and the page tick resumes it, the
// events behind it waiting in order. The same queue fires the document's
// load event once nothing it waits for is outstanding.
//
// Does not: run scripts (the script host's handler runs come through
// PageScriptEventHooks; without them script listeners and the script-URL
// event run nothing), keep object records (the frames' object records come
// through PageObjectRecordHooks; without them no FRAME, IFRAME or object is
// waited for) or toggle form controls (the forms' hooks of
// engine/input_translation.h).
//
// An event that cannot be queued for lack of memory is dropped and the
// caller gets 0; nothing relies on it having been queued. Queued events
// live in the page's store and are named by cell; a payload address is
// valid until the next allocation in the store.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "engine/page_events.list.h"

struct FrameRecord;
struct PageObject;
struct PageNodeRecord;
struct RenderTree;

// PageEvent flags: the type's bits, then what the queue and the builders add.
enum : uint32_t {
  PEV_BUBBLES = PEV_FLAG_BUBBLES,
  PEV_CANCELABLE = PEV_FLAG_CANCELABLE,
  PEV_STOPPED = 4,       // propagation stopped by a listener
  PEV_PREVENTED = 8,     // default prevented by a listener
  PEV_NO_DEFAULT = 16,   // no default action
  PEV_EXPLICIT = 32,     // the input named its target
  PEV_OPTION = 64,       // an option index was given
  PEV_SELECTOR = 128,    // a selector word was given
  PEV_DERIVED = 0x100,   // made from another event
  PEV_VIEW_POINT = 0x200,  // pen input: PEV_D_VIEW_X/Y hold the point in the page view
  PEV_DETACHED = 0x400,  // the target is the element record of a node outside the document
};

// Queue phases.
enum : intptr_t {
  PEV_PHASE_CAPTURE = 1,
  PEV_PHASE_TARGET = 2,
  PEV_PHASE_BUBBLE = 3,
};

// Detail words, by the events that use them.
enum : int {
  PEV_D_KEY_CODE = 0,         // key events
  PEV_D_KEY_CHAR = 1,
  PEV_D_KEY_MODIFIERS = 2,
  PEV_D_VIEW_X = 0,           // pointer events with PEV_VIEW_POINT: x in the page view
  PEV_D_VIEW_Y = 1,
  PEV_D_X = 2,                // pointer events: x relative to the hit box
  PEV_D_Y = 3,
  PEV_D_BUTTON = 4,           // -1 for mouseover and mouseout
  PEV_D_MODIFIERS = 5,
  PEV_D_CHANGE_BITS = 0,      // change: PEV_CHANGE_CLICK
  PEV_D_CHANGE_FRAME = 1,     // change: the control's FrameRecord
  PEV_D_CHANGE_RECORD = 3,    // change: the control's page element record
  PEV_D_FORM = 4,             // submit and reset: the form record
  PEV_D_SUBMITTER = 5,        // submit: the submitting control, 0 none
  PEV_D_UNLOAD_FRAME = 0,     // unload: the FrameRecord being unloaded
  PEV_D_UNLOAD_PENDING = 1,   // unload: pending child unloads
  PEV_D_UNLOAD_CLOSING = 2,   // unload: PEV_UNLOAD_WINDOW_CLOSING when the window closes
  PEV_D_UNLOAD_VIEW = 4,      // unload: the closing EngineView
  PEV_DETAILS = 6,
};
enum : intptr_t {
  PEV_CHANGE_CLICK = 4,            // click the control after the change
  PEV_UNLOAD_WINDOW_CLOSING = 2,
};

// One page event. Builders fill it in their own storage; the queue keeps a
// copy. Words that may hold an address or a cell are pointer-sized.
struct PageEvent {
  const EventTypeTable* type;  // entry of kEventTypeTable
  intptr_t target;             // render element record (CellRef) of the target, 0 none
  uint32_t flags;              // PEV_* bits
  intptr_t current;            // queue: the element whose listeners run now; 0 ends the phases
  intptr_t resume;             // queue: the last node record handled there, 0 none yet
  intptr_t phase;              // queue: PEV_PHASE_*
  intptr_t initiator[3];       // the context later loads and windows inherit
  intptr_t detail[PEV_DETAILS];  // PEV_D_* words
  intptr_t related;            // mouseover, mouseout: the other element in the same frame, 0 none
};

// The entry of a type id; null for an id outside the table.
const EventTypeTable* Page_EventType(int32_t id);
// The event zero-filled with the type and its flags.
void Page_InitEvent(PageEvent* event, int32_t type_id);
inline int32_t Page_EventTypeId(const PageEvent* event) {
  return event->type != nullptr ? int32_t(event->type->id) : -1;
}

// Node record flags of the listener handshake: a listener leaves them on
// its record; they are cleared before each run.
enum : uint16_t {
  PNR_LISTEN_STOP = 16,        // stop propagation
  PNR_LISTEN_PREVENT = 32,     // prevent the default action
  PNR_LISTEN_AGAIN = 64,       // run me again later: the dispatch pauses before me
  PNR_LISTEN_SCRIPT_RUN = 128, // a script run was started for this event
  PNR_LISTEN_BITS = 16 | 32 | 64 | 128,
};

// Event masks of pseudo-class records (node record kind 6).
enum : int32_t {
  PNR_MASK_FOCUS = 0x200,
  PNR_MASK_BLUR = 0x400,
  PNR_MASK_MOUSEDOWN = 0x800,
  PNR_MASK_MOUSEUP = 0x1000,
  PNR_MASK_MOUSEOUT = 0x2000,
  PNR_MASK_ACTIVATE = 0x4000,
  PNR_MASK_MOUSEOVER = 0x8000,
  PNR_MASK_ALL = 0x10000,
};

// PageObject flags of the load event.
enum : uint32_t { PAGE_LOAD_FIRED = 0x800000 };

// The event callback of a module record (node record kind 9, its value
// word). It may set the handshake bits on its record (named by the handle;
// the pointer is valid until the next allocation).
using PageEventCallback = void (*)(PageObject* page, CellRef handle, PageNodeRecord* record,
                                   PageEvent* event);

// ---- What the script host lends the queue ----

// Handler runs are records the host appends under the queued event they
// belong to (its children); the queue steps them and has them released.
struct PageScriptEventHooks {
  // Bind_StartHandler: hands the handler of a kind-7 or kind-8 node record
  // to the script host for the event; when a script run was started, the
  // host appends it under the queued event and sets PNR_LISTEN_SCRIPT_RUN
  // on the node record.
  void (*start_handler)(PageObject* page, CellRef queued, CellRef element, CellRef node,
                        PageEvent* event);
  // Bind_StepHandler: one step of a run: 1 finished, 0 pending; lowers
  // *wakeup to the ms it wants to run again.
  int (*step_handler)(PageObject* page, CellRef run, int32_t* wakeup);
  // Bind_FinishEventHandler: the run ends (finished or abandoned); the
  // queue frees the record afterwards.
  void (*finish_handler)(PageObject* page, CellRef run);
};
void Page_SetScriptEventHooks(const PageScriptEventHooks* hooks);  // copied; null: none

// ---- The frames' object records the load event waits for ----

// Object records (FRAME, IFRAME, objects) belong to the frames' side of the
// page; the load event reaches them through these (null: none exist).
struct PageObjectRecordHooks {
  // Page_AllObjectsDone: 0 when a record with an element and a frame is
  // not done.
  int (*all_done)(PageObject* page);
  // Page_FindObjectRecordOfFrame / Page_FindObjectRecordOfElement: the
  // record of a child frame, or whose element is shown by the render
  // element record; 0 none.
  intptr_t (*record_of_frame)(PageObject* page, FrameRecord* child);
  intptr_t (*record_of_element)(PageObject* page, CellRef element);
  // The render element record of the record's element, 0 none.
  CellRef (*element_of)(PageObject* page, intptr_t record);
  // Marks the record done (the load event no longer waits for it).
  void (*mark_done)(PageObject* page, intptr_t record);
  // The record's object frame, null none.
  FrameRecord* (*frame_of)(PageObject* page, intptr_t record);
};
void Page_SetObjectRecordHooks(const PageObjectRecordHooks* hooks);  // copied; null: none

// The object frame an element (FRAME, IFRAME) shows, null none.
FrameRecord* Page_ObjectFrameOfElement(PageObject* page, CellRef element);

// ---- The queue ----

// 1 when queued (and possibly dispatched already), 0 when the page takes no
// events or memory ran out.
int Page_QueueEvent(PageObject* page, const PageEvent* event);
// An event of the type (PEV_*) at a document element node's render record,
// from code below the queue (an image's load or error): 1 queued, 0 not
// (no such element built yet).
int Page_QueueElementEvent(PageObject* page, CellRef node, int32_t type);
// Resumes the dispatch of a queued event: 1 done (the caller frees the
// record), 0 pending (call again, not before *wakeup ms), or a negative
// failure of the default action.
int32_t Page_DispatchQueuedEvent(PageObject* page, CellRef queued, int32_t* wakeup);
// Frees a queued event and releases its script runs.
void Page_FreeQueuedEvent(PageObject* page, CellRef queued);
// The page tick's part: dispatches queued events in order, freeing those
// done, until one is pending or the budget (ms) is used up; retries the
// load event. Answers the wake-up wish.
int32_t Page_ServiceEvents(PageObject* page, int32_t budget);
// The queued event's copy (valid until the next allocation).
PageEvent* Page_QueuedEvent(const PageObject* page, CellRef queued);
int32_t Page_QueuedEventCount(const PageObject* page);
void Page_ReleaseQueuedEvents(PageObject* page);
void Page_DropEventsUnder(PageObject* page, CellRef box);
void Page_ClearEventBoxesUnder(PageObject* page, CellRef box);
// The child of `current` on the path down to `target`, 0 when `current` is
// not above it.
CellRef Page_NextCaptureBox(const RenderTree* tree, CellRef current, CellRef target);
// Runs one listener (node record) of an element record for the event.
void Page_RunListener(PageObject* page, CellRef queued, CellRef element, CellRef node,
                      PageEvent* event);

// ---- The load event ----

// 1 when the load event was queued now. It waits for the document to be
// finished, for every object record and for every load record the load
// event waits for (not LOAD_RECORD_NOT_WAITED) to be done.
int Page_FireLoadIfReady(PageObject* page);
void Page_OnSubframeDone(PageObject* page, FrameRecord* child);
// A child frame's load reaches its FRAME or IFRAME element: a load event to
// the element when it has a layout class (1), else its object record is
// marked done and the page's load event tried (0).
int Page_DispatchFrameLoad(PageObject* page, FrameRecord* child);
// Queues an unload event on the frame's document naming the committing
// frame and, on that frame's own event, the number of frames unloading:
// 1 queued. Its default action marks the frames unloaded.
int Page_QueueUnloadEvent(FrameRecord* frame, FrameRecord* source, int32_t count);
// The default action of a load event.
void Page_LoadEventDefault(PageObject* page, PageEvent* event, int32_t* wakeup);
