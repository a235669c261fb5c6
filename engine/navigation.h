// Navigation and the document lifecycle of a frame: a request is posted to
// the host as a load-URL message, the approved load becomes the frame's
// pending load, the frame's tick watches it, and once dispatched it is
// committed as the frame's document (the old one left, the new one set up)
// or dropped. Stopping, built-in documents and leaving a document are here
// too.
//
// Does not: keep session history (a commit makes no history entry) or
// queue page events (unload events are queued through the document side's
// hook; frames without an event-handling document commit at once).
#pragma once

#include <cstdint>

#include "engine/views.h"
#include "net/load_jobs.h"

// Load kind bits of a request this layer tests.
enum : uint32_t {
  NAV_KIND_HISTORY_1 = 0x4000,
  NAV_KIND_HISTORY_2 = 0x8000,
  NAV_KIND_HISTORY = 0xc000,
  NAV_KIND_10000 = 0x10000,
  NAV_KIND_RELOAD = 0x20000,
  NAV_KIND_KEEP_BLOCKED = 0x40000,
  NAV_KIND_SILENT = 0x100000,  // not counted in the view's loads, no frame load events
  NAV_KIND_FRAME_SOURCE = 0x200000,
  NAV_REQUEST_MARKED = 0x10000000,
  NAV_REQUEST_NO_COOKIE = 0x4000000,
  NAV_REQUEST_NO_REFERER = 0x2000000,
};

// Why a pending load is dropped.
enum : int32_t {
  NAV_DROP_LEAVE = 0,
  NAV_DROP_REPLACED = 1,
  NAV_DROP_STOP = 2,
  NAV_DROP_REFUSED = 3,
  NAV_DROP_COMMIT_FAILED = 4,
  NAV_DROP_DISPATCH_FAILED = 5,
  NAV_DROP_HANDED_OVER = 6,  // the load is not aborted
};

// Location-changed codes and frame load events.
enum : int32_t {
  NAV_LOCATION_COMMITTED = 0,
  NAV_LOCATION_RECREATED = 1,
  NAV_LOCATION_FOCUSABLE = 2,
  NAV_LOCATION_FRAMESET = 3,
  NAV_EVENT_STARTED = 0,
  NAV_EVENT_COMMITTED = 1,
  NAV_EVENT_ENDED = 2,
};

// Tick answers.
enum : int32_t {
  NAV_TICK_WORKING = 0,
  NAV_TICK_DONE = 1,
  NAV_TICK_READY = 2,  // the pending load waits for its dispatch
};

// Pending-load counting kinds.
enum : int32_t {
  NAV_COUNT_DOCUMENT = 0,
  NAV_COUNT_RESOURCE = 1,
  NAV_COUNT_PENDING = 2,
};

int Frm_LoadRequest(FrameRecord* frame, FrameRecord* source, LoadRequest* request,
                    intptr_t history_entry);
int32_t Frm_PrepareRequest(FrameRecord* frame, LoadRequest* request);
int32_t Frm_StartRequest(FrameRecord* frame, LoadRequest* request, const intptr_t* extra,
                         intptr_t history_entry, int* started);
int Frm_IsSameDocumentLoad(FrameRecord* frame, const LoadRequest* request);
int32_t Frm_NavigateWithinDocument(FrameRecord* frame, const LoadRequest* request);
void Frm_SetLoadContext(FrameRecord* frame, LoadHandle handle);
void Frm_StopPending(FrameRecord* frame, int32_t reason);
void Frm_PostLoadState(FrameRecord* frame, int pending_side, int final);
void Frm_Stop(FrameRecord* frame, uint32_t stop_flags);
void Frm_StopTree(FrameRecord* frame, uint32_t stop_flags);
// The user's Stop: as Frm_StopTree with FRAME_STOP_ALL, except that a
// document load whose server sent a first part too short to be read yet and
// holds the rest ends as if the server had closed the connection, and that
// part is shown.
void Frm_StopTreeKeepingWhatCame(FrameRecord* frame);
int32_t Frm_Tick(FrameRecord* frame, int32_t* next);
int32_t Frm_CheckPendingLoad(FrameRecord* frame, int32_t* next);
int32_t Frm_CommitPendingLoad(FrameRecord* frame, intptr_t handler, intptr_t handler_context);
int Frm_DispatchUnload(FrameRecord* frame);
int Frm_BeginDocument(FrameRecord* frame, intptr_t handler, intptr_t handler_context);
// The same load shown as a new document (a deck at another card): the page
// is made again around its kept load records.
int Frm_StartNewDocument(FrameRecord* frame);
void Frm_FinishDocument(FrameRecord* frame);
void Frm_AbortDocumentLoad(FrameRecord* frame);
void Frm_Leave(FrameRecord* frame, int32_t mode);
int Frm_LoadAboutBlank(FrameRecord* frame, StrAtom url, uint32_t load_kind);
int Frm_LoadMemoryDocument(FrameRecord* frame, StrAtom url, int32_t content_type, const char* body,
                           int32_t length, int32_t charset, uint32_t load_kind);

// Documents made again.
enum : int32_t {
  FRAME_REFORMAT_SETTINGS = 0,     // display settings changed
  FRAME_REFORMAT_LAYOUT_MODE = 1,  // the layout mode changed
  FRAME_REFORMAT_CHARSET = 2,      // re-parse with a forced character set
};
struct FrameReformat {
  int32_t mode;                // FRAME_REFORMAT_*
  intptr_t word;
  intptr_t charset_pair[2];    // mode 2
};
// A request for the load again (its URL with the fragment, method, referer
// and body); 0 or the request's error.
int32_t Frm_RequestFromLoad(FrameRecord* frame, LoadHandle load, uint32_t flags,
                            LoadRequest* request);
// Puts another handle in the pending load's place (a page archive's root
// document for the archive), counting the new load and no longer the old
// one; the old handle is aborted when asked and released. Without a
// pending load the handle becomes it (Frm_SetLoadContext).
void Frm_ReplacePendingLoad(FrameRecord* frame, LoadHandle handle, int abort_old);
void Frm_StopScripts(FrameRecord* frame, int block);
void Frm_StopScriptsTree(FrameRecord* frame, int block);
int Frm_RestartDocument(FrameRecord* frame, const intptr_t* charset_pair, int quiet);
int32_t Frm_ReloadTree(FrameRecord* frame, FrameRecord* source, uint32_t cache_flags);
int32_t Frm_DefaultChildLoad(FrameRecord* parent, FrameRecord* child, uint32_t load_flags,
                             StrAtom url, int32_t charset, int32_t a, int32_t b, int32_t mode);
void Frm_PrepareReformat(FrameRecord* frame, const FrameReformat* record);
void Frm_ReformatTree(FrameRecord* frame, const FrameReformat* record);
// Posts an open-window message (type 13) for the request; the request
// moves into the message.
int Frm_RequestOpenWindow(FrameRecord* frame, StrAtom target_name, StrAtom features,
                          LoadRequest* request);
// The shell's answer to an open-window message: a new view from the host
// (slot 20); its root frame records the opener and takes the name; kind 8
// shows a placeholder "about:blank". The root frame or null.
FrameRecord* Frm_OpenTargetView(FrameRecord* opener, StrAtom target_name, MemHandle request_data,
                                uint32_t kind);

// Page_ChangePendingLoads: counts a view's pending loads; a load that ends
// posts its error and frame load event 2 (not for sub-resources).
void Page_ChangePendingLoads(EngineView* view, int32_t delta, FrameRecord* frame, LoadHandle load,
                             int32_t kind);

// Fills the frame services' navigation and page slots.
void Frm_FillNavigationServices(FrameServices* services);
