// Running page scripts by the page-level roads: script tasks (page events
// of type "script_scheme") for deferred scripts, external scripts and
// "javascript:" URLs; the script items that carry running scripts through
// the page's event queue and their cancellation; the initiator record of the
// running script; and the document writing natives (document.write,
// writeln, open, close). Inline scripts run as write levels of their
// document (markup/script_text.h) through the hooks installed here.
//
// Does not: run timers, step handlers itself (bindings/events.h does), or
// bind the natives to the document object (the DOM module's rows do).
//
// Order: script tasks join the end of the page's event queue, so deferred
// and external scripts run in the order they were queued, after the events
// already waiting.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/document_hooks.h"
#include "markup/script_text.h"
#include "net/load_jobs.h"
#include "script/native.h"

struct PageObject;
struct FrameRecord;
struct PageScriptEnv;
struct ActionOrigin;

// Script item kinds.
enum : int32_t {
  SCRIPT_ITEM_HANDLER = 0,  // a running event handler
  SCRIPT_ITEM_TASK = 1,     // a script task (the only child of its event)
  SCRIPT_ITEM_TEXT = 2,     // a queued text (deferred texts are kept by the environment)
  SCRIPT_ITEM_EVENT = 3,    // the Event object of a queued event (bindings/events.h)
};

// A cell of the page's store.
struct ScriptItem {
  int32_t kind;            // SCRIPT_ITEM_*
  int32_t no_request;      // task: 1 when it came without a load request
  uint32_t request_flags;  // task: the load request's flag word, 0 without one
  int32_t first_line;      // text: first line number of the text
  ScriptContext* context;  // handler, task: the script, null once ended
  StrBuf text;             // text: the script text, null once consumed
  CellRef element;         // handler: the element page record whose listener runs
  CellRef listener;        // handler: the listener's node record
  int32_t phase;           // handler: the event's phase when it started (PEV_PHASE_*)
  JsObject event;          // handler: the event's object (no lock); event item: the same, locked
};

// Initiator kinds: which kind of script started a navigation.
enum : int32_t {
  INITIATOR_PARSE = 1,    // a script run while its document is parsed
  INITIATOR_TASK = 2,     // a script task without a load request
  INITIATOR_URL = 3,      // a "javascript:" URL (detail: request flags & 0xFFF000)
  INITIATOR_HANDLER = 4,  // an event handler (detail: the event type)
  INITIATOR_TIMER = 5,
};
// {first kind | latest kind << 16, first detail, latest detail}: the three
// initiator words of a page event.
struct NavInitiator {
  int32_t kind;
  int32_t first_kind;
  int32_t detail;
  int32_t first_detail;
};
void Bind_SetInitiator(NavInitiator* record, int32_t kind, int32_t detail);

// The script URL hook (engine/document_hooks.h ScriptUrlHook): 0 always.
int Bind_HandleScriptUrl(FrameRecord* frame, LoadRequest* request, const intptr_t* initiator,
                         int* not_handled);
// Compiles the text into a new script of the page and queues a task for it:
// 1, or 0 (scripts off, compile error, no memory).
int Bind_QueueScriptTask(PageObject* page, const char* text, int32_t length, int32_t first_line,
                         const LoadRequest* request, const NavInitiator* initiator);
// Runs the page's scripts for one slice unless a run is under way: the
// scheduler's wake-up wish, or idle.
int32_t Bind_RunPageScripts(PageObject* page);
// One step of a task: 1 ended, 0 runs on; *wake the ms it wants.
int Bind_StepScriptTask(PageObject* page, CellRef item, int32_t* wake);
int Bind_QueueDeferredScript(PageObject* page, const char* text, int32_t length,
                             int32_t first_line);
void Bind_RunDeferredScripts(PageObject* page);
// The external script of a script element: 0 queued, -3 load not ready, -6,
// -8 (failed load, or no task), or the URL's or load's failure.
int32_t Bind_RunExternalScript(PageObject* page, StrAtom base, const char* url, int32_t length,
                               int32_t charset);
void Bind_ReleaseScriptItem(PageObject* page, CellRef item);
void Bind_CancelPendingScripts(PageObject* page);
// Frees the deferred texts an environment still keeps.
void Bind_FreeDeferredScripts(PageScriptEnv* env);
void Bind_StopPageScripts(PageObject* page);
// 1 and the item when the context is the script of an item of a pending
// page event (*type its event type).
int Bind_FindRunningItem(PageObject* page, ScriptContext* context, int32_t* type, CellRef* item);
void Bind_FillInitiator(ScriptContext* context, NavInitiator* out);
// The running script's initiator as the origin words of a posted action.
ActionOrigin Bind_ScriptOrigin(ScriptContext* context);

// Document writing (natives in the NativeFunction signature); `self` is the
// document object. writeln is write with a newline.
int32_t Bind_DocumentWrite(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_DocumentWriteln(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
// Begins a new write stream of the MIME type id (nothing for a script the
// parser runs); the result is undefined.
int32_t Bind_DocumentOpen(ScriptContext* context, JsObject self, int32_t mime_type);
// document.close: Begin ends the write stream (BIND_OK, or BIND_NO_MEMORY)
// and may name the load of the written document (*wait, else null); Wait
// is 1 once that load no longer needs waiting for (the document is the
// caller's own, gone, or shown complete), 0 while it does. The native runs
// both across its re-entries.
int32_t Bind_DocumentCloseBegin(ScriptContext* context, JsObject self, LoadHandle* wait);
int Bind_DocumentCloseWait(ScriptContext* context, JsObject self, LoadHandle wait);
int32_t Bind_DocumentClose(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);

// The hooks the write levels and the event queue take (installed with the
// module).
const DocScriptHooks* Bind_DocScriptHooks();
void Bind_InstallPageScriptHooks();
void Bind_RemovePageScriptHooks();
