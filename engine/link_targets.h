// Three services the frames of a view share: link targets (a target name
// turned into a frame of this or another view, or a request for a new
// window), the focus (one focus frame per view and one focused record in
// it, with change, blur and focus events and the host's control focus),
// and load progress (every load of the view counted, driving the busy,
// progress and load-end notices, and the page byte limit).
//
// Does not (yet): keep focus orders, rings or item rectangles, or dispatch
// page events: the focus reaches the page's records only through
// PageFocusHooks, which the element-record and page-event layers install;
// without them a focus move only changes the focus words and the frame,
// and the focus description names the frame and its current record only.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "net/load_jobs.h"

struct EngineView;
struct FrameRecord;
struct InputEvent;

// ---- Progress ----

// ViewProgress flag bits; all three while idle.
enum : uint32_t {
  PROGRESS_DOCUMENTS_COMPLETE = 1,
  PROGRESS_DOCUMENTS_FINISHED = 2,
  PROGRESS_RESOURCES_COMPLETE = 4,
  PROGRESS_IDLE = 7,
};

// The load progress of a view (nine words, in this order).
struct ViewProgress {
  uint32_t flags;            // PROGRESS_* bits
  int64_t sent_sum;          // request bytes of the counted jobs
  int64_t sent_done;         // of them, sent so far
  int32_t known_count;       // loads with a known total length
  int64_t known_received;    // bytes received by those
  int64_t known_total;       // their total lengths
  int32_t unknown_count;     // loads without a known length
  int64_t unknown_received;  // bytes received by those
  int32_t percent;           // 0-100
};

// Busy states of the busy-state notice.
enum : int32_t {
  VIEW_BUSY_STARTED = 0,
  VIEW_BUSY_NETWORK = 1,
  VIEW_BUSY_IDLE = 2,
};

// Kind bit of Page_ChangePendingLoads beyond NAV_COUNT_*: never report an
// error.
enum : int32_t { PENDING_KIND_SILENT = 4 };

// The handle's own-flag bit that marks a load counted as busy.
enum : uint32_t { LOAD_HANDLE_BUSY = 1 };

// Page_ChangePendingLoads (engine/navigation.h) counts the loads.
void Page_ResetProgress(ViewProgress* progress);
void Page_AddJobToProgress(ViewProgress* progress, LoadHandle load);
void Page_AddLoadsToProgress(FrameRecord* frame, ViewProgress* progress);
void Page_ComputeProgress(EngineView* view, ViewProgress* progress);
// 0 when the slice must end at once (a notice could not be posted), else 1.
int Page_PollProgress(EngineView* view);
// The percent of counted sums: known count x received x 99 / (all counted
// x known total), at most 99; without known lengths 0 when nothing
// arrived, else 1.
int32_t Page_ProgressPercent(const ViewProgress* progress);
// The nine words of the progress notice.
void Page_ProgressWords(const ViewProgress* progress, intptr_t out[9]);
// Installs the view-slice poll and the progress-notice words on the frame
// services (the views' set-up calls it).
struct FrameServices;
void Page_FillProgressServices(FrameServices* services);

// ---- Link targets ----

// 1 when the frame's shown document is WML (a deck of cards).
int Frm_ShowsWml(const FrameRecord* frame);

// The frame the name (0 or empty: "_self") targets from the source frame:
// a frame of this view or of another view of its class; 0 for a new window.
FrameRecord* Page_ResolveTarget(EngineView* view, FrameRecord* source, StrAtom name);

// ---- Focus ----

// Record kinds: use records 0 and 1 (frames whose render tree keeps its
// focus on uses), element records 2.
enum : int32_t {
  FOCUS_RECORD_USE = 0,
  FOCUS_RECORD_USE_2 = 1,
  FOCUS_RECORD_ELEMENT = 2,
};

// Page event types the focus sends.
enum : int32_t {
  FOCUS_EVENT_CLICK = 3,
  FOCUS_EVENT_CHANGE = 14,
  FOCUS_EVENT_FOCUS = 17,
  FOCUS_EVENT_BLUR = 18,
  FOCUS_EVENT_PICK = 22,
};

// Mode bits of Page_SetFocus.
enum : uint32_t {
  FOCUS_SCROLL = 1,    // scroll the new item into view
  FOCUS_NATIVE = 2,    // after a change, the new item's control takes the focus
  FOCUS_ACTIVATE = 4,  // a click when the item has no native control
};

// What a focus event names.
struct FocusEventInfo {
  uint32_t mode;
  FrameRecord* new_frame;
  intptr_t new_record;
  FrameRecord* old_frame;
  intptr_t old_record;
};

// The page's side of the focus. Every slot may be null: element mode, no
// record kind but element, no form control, no events, no scrolling.
struct PageFocusHooks {
  void* context;
  // 1 when the frame keeps its focus on use records (its render tree says so).
  int (*use_record_mode)(void* context, FrameRecord* frame);
  int32_t (*record_kind)(void* context, FrameRecord* frame, intptr_t record);
  // The form control of an element record: its kind (0 none, else the
  // control kind plus 1) and whether its value changed since its baseline.
  int32_t (*control_kind)(void* context, FrameRecord* frame, intptr_t record);
  int (*value_changed)(void* context, FrameRecord* frame, intptr_t record);
  void (*save_baseline)(void* context, FrameRecord* frame, intptr_t record);
  void (*dispatch)(void* context, FrameRecord* frame, intptr_t record, int32_t type,
                   const FocusEventInfo* info);
  // The document's own focus and blur (record 0: its top node).
  void (*dispatch_document)(void* context, FrameRecord* frame, int32_t type);
  void (*scroll_into_view)(void* context, FrameRecord* frame, intptr_t record);
  void (*invalidate_ring)(void* context, FrameRecord* frame, intptr_t record);
  // Gives the record's native control the host's focus: 1 when it has one.
  int (*focus_native)(void* context, FrameRecord* frame, intptr_t record, int activate);
  void (*move_control_focus)(void* context, EngineView* view, FrameRecord* new_frame,
                             intptr_t new_record, FrameRecord* old_frame, intptr_t old_record);
  // The native control an element record shows (null none), and marking
  // its control record as the one with the host's focus.
  void* (*native_control)(void* context, FrameRecord* frame, intptr_t record);
  void (*mark_control)(void* context, FrameRecord* frame, intptr_t record);
  // Whether the item is in view (the view moved by dx, dy), with its
  // rectangle in view coordinates.
  int (*item_in_view)(void* context, FrameRecord* frame, intptr_t record, int32_t dx, int32_t dy,
                      Rect* out);
  // The candidate for a focus move from the record (0: from none) in a
  // direction (FOCUS_UP .. FOCUS_NEXT); 0 none.
  intptr_t (*candidate)(void* context, FrameRecord* frame, intptr_t record, int32_t direction,
                        int32_t dx, int32_t dy);
};

// Directions of focus candidates.
enum : int32_t { FOCUS_UP = 0, FOCUS_DOWN = 1, FOCUS_PREVIOUS = 2, FOCUS_NEXT = 3 };

// The focus description the shell reads for key navigation.
// An image-map area under a point: its AREA element's record, its index in
// its map and its rectangle (view coordinates; a polygon's bounds).
struct FocusMapArea {
  intptr_t node;
  int32_t index;
  Rect rect;
};
enum : int32_t { FOCUS_MAP_AREAS = 4 };
struct FocusInfo {
  FrameRecord* frame;       // the focus frame
  intptr_t words[4];        // 0
  int32_t current;          // the current record
  int32_t current_in_view;  // 1 when it is in view
  Rect current_rect;        // view coordinates
  int32_t candidates[4];    // up, down, previous, next
  int32_t candidate_in_view[4];
  Rect candidate_rects[4];
  int32_t map_area_count;   // filled by Eng_GetFocusInfoWithMaps only; 0 otherwise
  FocusMapArea map_areas[FOCUS_MAP_AREAS];
};
void Page_SetFocusHooks(const PageFocusHooks* hooks);  // copied; null: none
const PageFocusHooks* Page_FocusHooks();  // the installed hooks (empty slots when none)

int Page_SetFocus(EngineView* view, FrameRecord* frame, intptr_t record, int32_t dx, int32_t dy,
                  uint32_t mode);
void Page_ClearFocusIfNode(EngineView* view, FrameRecord* frame, intptr_t record);
void Page_GetFocusInfo(EngineView* view, FocusInfo* out, intptr_t record, int32_t dx, int32_t dy);
// The default control-focus move: the host moves its input focus from the
// old record's native control to the new one's (UI table slot 51).
void Page_MoveControlFocus(EngineView* view, FrameRecord* new_frame, intptr_t new_record,
                           FrameRecord* old_frame, intptr_t old_record);
// Tells the host that a native control it had hidden and now shows again is
// the frame's focused control, so that it is redrawn as focused (slot 51).
void Frm_NotifyNativeControlFocus(FrameRecord* frame, void* control);
// Hands an input record to the focus frame's page; nothing without one.
void Page_InputToFocusFrame(EngineView* view, InputEvent* input);
FrameRecord* Page_ContainerFrame(EngineView* view, FrameRecord* frame);
int Page_FocusContainerFrame(EngineView* view);
FrameRecord* Page_FocusScopeRoot(EngineView* view, FrameRecord* frame);
FrameRecord* Page_NextFocusableFrame(EngineView* view, FrameRecord* from, int within_scope);
FrameRecord* Page_PrevFocusableFrame(EngineView* view, FrameRecord* from, int within_scope);
int Page_HasNextFocusableFrame(EngineView* view, int within_scope);
int Page_FocusNextFrame(EngineView* view, int within_scope);
int Page_FocusPrevFrame(EngineView* view, int within_scope);
int Page_SetActiveFrame(EngineView* view, FrameRecord* frame);
