// Frames, views and their page controller, as far as the message handling,
// the event pump and the engine's public entries reach them. They are built
// with the views and frames; until then the engine reaches them through
// this table, which that layer installs on the instance (null while there
// is none, or a slot left null: the step that needs it is left out, a walk
// finds no view and an entry that needs a frame does nothing).
//
// Each operation receives the table's context first. Views and frames are
// opaque here. Times are milliseconds, 0x7FFFFFFF for idle.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"

struct ActionOrigin;
struct EngineMessage;
struct HistoryFrameEntry;
struct EngineView;
struct FrameRecord;
struct InputEvent;
struct LoadRequest;

// View flag bits the core sets or reads.
enum : uint32_t {
  ENG_VIEW_IN_SLICE = 32,     // a slice of the view runs
  ENG_VIEW_LAYOUT_WORK = 64,  // layout-mode work is pending
};

// Frame flag bits the core sets.
enum : uint32_t {
  ENG_FRAME_LOW_MEMORY_RELOAD = 0x800,  // reloaded as an empty page after low memory
  ENG_FRAME_MODAL_PASS = 0x2000,        // the modal image pass runs
};

// Rings of views.
enum : int32_t {
  ENG_RING_BASE = 0,  // views the engine and pages made, and the offscreen view
  ENG_RING_HOST = 1,  // the host's browser windows
};

// Frm_Tick's answer when the frame's load needs its content handler.
enum : int32_t { ENG_TICK_NEEDS_CONTENT = 2 };

struct FrameServices {
  void* context;

  // Views and frame trees.
  EngineView* (*first_view)(void* context, int32_t ring);     // null when the ring is empty
  EngineView* (*next_view)(void* context, EngineView* view);  // null after the ring's last view
  FrameRecord* (*top_frame)(void* context, EngineView* view);
  EngineView* (*view_of)(void* context, FrameRecord* frame);
  FrameRecord* (*parent_frame)(void* context, FrameRecord* frame);
  // Depth-first, entering order: the frame after this one in top's tree,
  // null after the last.
  FrameRecord* (*next_frame)(void* context, FrameRecord* top, FrameRecord* frame);
  uint32_t* (*view_flags)(void* context, EngineView* view);      // the view's flag word
  uint32_t* (*frame_flags)(void* context, FrameRecord* frame);   // the frame's flag word
  intptr_t (*view_host_word)(void* context, EngineView* view);   // the first host word
  intptr_t (*frame_host_id)(void* context, FrameRecord* frame);  // the frame's host id

  // Loads.
  int32_t (*pending_loads)(void* context, EngineView* view);
  // Page_ChangePendingLoads: kind 0 document loads, 1 sub-resources.
  void (*change_pending_loads)(void* context, EngineView* view, int32_t delta, FrameRecord* frame,
                               intptr_t load, int32_t kind);
  // Frm_LoadRequest: prepares the request and posts the load message;
  // nonzero when taken. The request stays the caller's.
  int (*load_request)(void* context, FrameRecord* frame, LoadRequest* request);
  // Frm_StartLoad: -6 out of memory; *taken set when the load took over
  // the view's pending-load count. history_entry: the session-history
  // entry the load is for, or 0.
  int32_t (*start_load)(void* context, FrameRecord* frame, LoadRequest* request,
                        const ActionOrigin* origin, intptr_t key, intptr_t history_entry,
                        int* taken);
  // The host decided a page's sub-resource: the resource record takes the
  // load handle (0 refused or failed), loses its waiting bits 8 and 16, and
  // the page hears of it when bit 16 was set (Page_ResourceDecided).
  void (*resource_decided)(void* context, FrameRecord* frame, intptr_t resource, intptr_t load);
  // The content processor's decision for the frame's document (kind 0) or
  // page (kind 1) (Doc_ProcessorAnswer, Page_ProcessorAnswer), which also
  // clears its waiting bit.
  void (*processor_answer)(void* context, FrameRecord* frame, intptr_t kind, StrAtom atom,
                           intptr_t decision);
  const ActionOrigin* (*frame_origin)(void* context, FrameRecord* frame);  // null none
  // The view's nine-word progress record.
  void (*progress_record)(void* context, EngineView* view, intptr_t out[9]);
  void (*child_load_done)(void* context, FrameRecord* parent,
                          FrameRecord* child);  // Page_ChildLoadDone
  // Frm_RequestClose {kind 2, view, value}: nonzero when the frame takes
  // the closing on itself.
  int (*request_close)(void* context, FrameRecord* top, EngineView* view, intptr_t value);
  void (*apply_view_option)(void* context, FrameRecord* top, const intptr_t option[4]);
  // The URL (no reference added) and load kind of the top frame's document
  // load; null when there is none.
  StrAtom (*top_load_url)(void* context, EngineView* view, intptr_t* load_kind);
  void (*reset_navigation)(void* context, EngineView* view);  // Hist_ResetNavigation
  int (*load_about_blank)(void* context, FrameRecord* frame, StrAtom url,
                          intptr_t load_kind);  // Frm_LoadAboutBlank
  // After memory ran out: 1 when the view's top page keeps what arrived and
  // was built (its loads and work end there as Stop ends them, and what was
  // built is laid out and drawn); 0 when nothing of it can be kept.
  int (*keep_page)(void* context, EngineView* view);

  // The view history (types 2): its current position; its frame list for
  // a step (entries written when entries is not null, at most capacity;
  // answers the count; each written entry holds one cache-entry use); the
  // target entry's URL and second atom (references added) and its cache
  // entry id; the busy mark (bit value 4) cleared when the navigation is
  // dropped; and Hist_CompleteGo, which carries out or drops it.
  intptr_t (*history_position)(void* context, EngineView* view);
  int32_t (*history_frame_list)(void* context, EngineView* view, intptr_t step,
                                HistoryFrameEntry* entries, int32_t capacity);
  void (*history_target)(void* context, EngineView* view, intptr_t step, StrAtom* url,
                         StrAtom* second, intptr_t* cache_entry);
  void (*history_clear_busy)(void* context, EngineView* view);
  intptr_t (*history_complete)(void* context, EngineView* view, const EngineMessage* message,
                               const HistoryFrameEntry* list, int32_t count,
                               const ActionOrigin* origin, intptr_t decision);

  // Time slices.
  int (*view_step)(void* context, EngineView* view);        // the class's step hook; 0: run again
  int32_t (*layout_work)(void* context, EngineView* view);  // the view's layout-mode work
  void (*mode_check)(void* context, EngineView* view);      // asks the host for mode settings
  int32_t (*tick)(void* context, FrameRecord* frame, int32_t* next);  // Frm_Tick
  intptr_t (*pending_load)(void* context, FrameRecord* frame);  // the pending document load, 0 none
  int32_t (*run_content_handler)(void* context, FrameRecord* frame);   // for the pending load
  void (*end_load)(void* context, FrameRecord* frame, int32_t state);  // Frm_EndLoad
  int32_t (*service_loads)(void* context, FrameRecord* frame, int32_t mode);  // Page_ServiceLoads
  void (*repaint_lock)(void* context, FrameRecord* frame, int32_t delta);
  void (*flush_repaint)(void* context, FrameRecord* frame);  // Frm_FlushRepaint
  int32_t (*service_downloads)(void* context);               // Frm_ServiceDownloads
  // The bytes received and the total length of a download's load.
  void (*download_progress)(void* context, intptr_t download, intptr_t* received, intptr_t* total);

  // The page controller.
  intptr_t (*handle_view_event)(void* context, EngineView* view, InputEvent* event);
  intptr_t (*handle_frame_event)(void* context, FrameRecord* frame, InputEvent* event);
  void (*paint_viewport)(void* context, FrameRecord* frame, void* drawing_target,
                         const Rect* rect);  // Page_PaintViewport
  // Page_HitTest: fills the nine-word hit record for a node or a point.
  void (*hit_test)(void* context, FrameRecord* frame, void* node, int32_t x, int32_t y,
                   intptr_t out[9]);
  void (*scroll_by)(void* context, FrameRecord* frame, int32_t dx, int32_t dy);
  void (*scroll_to)(void* context, FrameRecord* frame, int32_t x, int32_t y);
  void (*viewport_resized)(void* context, FrameRecord* frame);
};
