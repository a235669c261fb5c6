// What window, location and history members share: the timers of
// setTimeout and setInterval, reading and rewriting the parts of a URL,
// navigating a frame from a script, moving in the frame's history,
// scrolling, submitting and resetting forms and setting an image source;
// and the browser-object natives and property handlers that reach them.
//
// Limits: timer precision is that of the engine's service passes (operation
// 6 fires at most one due timer per pass); a repeating timer is re-armed
// only after its run has ended, so its runs never overlap. Timer methods
// refuse ("operation is inhibited") a window of another origin, and a clear
// reaches only the timers set through the same window's page. URL part
// setters drop the user information. All time is the engine clock
// (Port_GetEngineTicks).
//
// Does not: tell history moves, form submissions or image loads which
// script started them (the engine's history message, the form submission
// and painting take no initiator); only loads of a frame carry it.
//
// Timer ordering: the list is kept in ascending `remaining`; a new timer
// goes in front of those with the same `remaining`, so of two timers with
// equal delays set in one script the later one fires first.
//
// Results of natives follow the native-call interface (0 done, -3 aborted);
// host results are 0, -5, -6 (see bindings/script_host.h).
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/cell_pool.h"
#include "base/strings.h"
#include "bindings/modules.h"
#include "net/loader_services.h"
#include "script/native.h"

struct FrameRecord;
struct NavInitiator;
struct PageObject;
struct PageScriptEnv;
struct ScriptHost;
struct ScriptEnvironment;

// ScriptTimer flags.
enum : uint16_t {
  TIMER_ONCE = 1,
  TIMER_REPEAT = 2,
  TIMER_FUNCTION = 4,  // code.args holds the function and the further arguments
  TIMER_TEXT = 8,      // code.text holds the script text
  TIMER_CLEARED_WHILE_RUNNING = 16,  // removed once its run is completed
};

// One timer of the host's list.
struct ScriptTimer {
  PageScriptEnv* env;           // the environment of the window that made it; null once cleared
  ScriptEnvironment* page_env;  // the engine environment its scripts run in
  ScriptContext* context;       // the run under way, or null
  int32_t remaining;            // ms until due; negative when overdue
  uint16_t flags;               // TIMER_*
  uint16_t running;             // 1 while a run is under way
  uint32_t period;              // the delay given, ms
  uint32_t id;                  // the id handed to the script (from 1, only grows)
  union {
    ScriptString text;  // TIMER_TEXT: one reference held
    GrowArray* args;    // TIMER_FUNCTION: JsValues, [0] the function (Mem_Alloc'd)
  } code;
};

// The host's timers, in ascending order of `remaining`.
struct ScriptTimerList {
  ScriptTimer* slots;  // Mem_Alloc'd, `count` in use
  int32_t count;       // timers in the list
  int32_t capacity;    // slots allocated
};

// Location-load modes.
enum : int32_t {
  LOCATION_ASSIGN = 0,
  LOCATION_REPLACE = 1,
  LOCATION_RELOAD = 2,
};

// Request flags a script navigation sets.
enum : uint32_t {
  SCRIPT_LOAD_FROM_SCRIPT = 0x40000,  // every navigation a script starts
  SCRIPT_LOAD_REPLACE = 0x8000000,    // location.replace: no new history entry
  SCRIPT_LOAD_RELOAD_FORCED = 512,    // reload(true)
  SCRIPT_LOAD_RELOAD_CACHED = 768,    // reload(false)
};

// ---- Timers ----

// setTimeout (repeat 0) and setInterval (repeat 1) on a window object: the
// timer id as a number, or undefined with fewer than two arguments.
int32_t Bind_SetTimer(ScriptContext* context, JsObject window, JsValueStack* arguments,
                      int repeat);
// clearTimeout and clearInterval: undefined.
int32_t Bind_ClearTimerById(ScriptContext* context, JsObject window, JsValueStack* arguments);
// Gives the timer the next id, copies it into the list in order: 1, or 0
// (no memory; the timer stays the caller's).
int Bind_AddTimer(ScriptHost* host, const ScriptTimer* timer, uint32_t* out_id);
// Clears the timer of that id that `env`'s page set (a running one is
// removed when its run completes); null env: any page's.
void Bind_CancelTimer(ScriptHost* host, PageScriptEnv* env, uint32_t id);
// Clears and removes every timer of the environment.
void Bind_RemoveEnvTimers(ScriptHost* host, PageScriptEnv* env);
// 1 when a timer made through the page or running in it is still set.
int Bind_EnvHasTimers(ScriptHost* host, const PageScriptEnv* env);
// Releases what a timer holds (its context too unless keep_run) and zeroes
// it.
void Bind_ClearTimer(ScriptTimer* timer, int keep_run);
// Module operation 6's and 7's timer work: ms until the first timer is due
// (0 due, 0x7FFFFFFF none).
int32_t Bind_FireDueTimer(ScriptHost* host);
int32_t Bind_CompleteTimers(ScriptHost* host);
// The timer whose run uses the context, or null (valid until the list
// changes).
ScriptTimer* Bind_FindTimerByContext(ScriptHost* host, const ScriptContext* context);
// Frees the list (module detach); the timers must be cleared already.
void Bind_FreeTimerList(ScriptTimerList* list);

// ---- URL parts ----

// Get (get 1): the part `member` ("hash", "host", "hostname", "port",
// "pathname", "search", "protocol", "href"; others empty) of `url`, with
// `fragment` (may be null) standing for a hash the URL lacks, into *value;
// answers null. Set (get 0): the URL with that part replaced by *value
// converted to a string, as a new buffer; null after a failure, which ends
// the script. A "protocol" value gives the scheme name up to its first ":";
// when that is no scheme name the answer is null and the script goes on
// (the URL stays as it was).
StrBuf Bind_UrlPart(ScriptContext* context, const char* member, StrAtom url, StrBuf fragment,
                    JsValue* value, int get);

// ---- Navigation ----

// Resolves `text` against `base` and has `target` load it as a GET with
// `flags` | SCRIPT_LOAD_FROM_SCRIPT, the calling frame's document as
// referrer. 0, or -6 (the script was ended); other failures are silent (0).
int32_t Bind_NavigateFromScript(ScriptContext* context, JsObject object, FrameRecord* target,
                                FrameRecord* caller, StrAtom base, uint32_t flags,
                                const char* text, int32_t length);
// Hands a prepared request to the engine for `target`: loaded at once when
// the target's view allows it, else posted for the host's approval. The
// request is consumed. 1 handed on, 0 refused or failed.
int Bind_RequestFrameLoad(FrameRecord* target, FrameRecord* caller, LoadRequest* request,
                          intptr_t form, const NavInitiator* initiator);
// location.assign, replace (mode LOCATION_*) and reload on the location
// object's frame; `caller_base` is the calling page's document URL.
int32_t Bind_LocationLoad(ScriptContext* context, JsObject location, JsValueStack* arguments,
                          int32_t mode, StrAtom caller_base);
// back (-1), forward (1), go(n): moves in the frame's view history; 0
// reloads.
int32_t Bind_HistoryGo(ScriptContext* context, JsObject object, int32_t delta);
// scroll, scrollTo (absolute 1) and scrollBy (0).
int32_t Bind_ScrollWindow(ScriptContext* context, JsObject window, JsValueStack* arguments,
                          int absolute);
// A form's submit (1) and reset (0) natives' work on the form element's
// object: undefined; the call waits (suspends) while the parser still builds
// the form. A submission fires no submit event and goes where the form's
// target says (its own frame, another frame, or a new window), with the
// running script as its initiator.
int32_t Bind_FormSubmitOrReset(ScriptContext* context, JsObject form, int submit);
// An image's src setter's work: the image use painting now keeps for the
// element (`node`, its render element `use` or 0), or 0.
CellRef Bind_SetImageSource(ScriptContext* context, JsObject image, PageObject* page,
                            StrAtom text, CellRef node, CellRef use);
// window.location = value and location's own navigation by text: a
// non-empty text navigates the object's window, resolved against its
// document's URL. 0, or -6 (the script was ended).
int32_t Bind_AssignLocation(ScriptContext* context, JsObject object, const JsValue* value);

// ---- Browser-object natives and handlers ----

int32_t Bind_BomSetTimeout(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_BomSetInterval(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_BomClearTimeout(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
int32_t Bind_BomClearInterval(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);
int32_t Bind_BomBack(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
int32_t Bind_BomForward(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
int32_t Bind_BomGo(ScriptContext* context, JsObject self, JsObject function,
                   JsValueStack* arguments);
int32_t Bind_BomScroll(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
int32_t Bind_BomScrollTo(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
int32_t Bind_BomScrollBy(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
int32_t Bind_BomAssign(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
int32_t Bind_BomReplace(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
int32_t Bind_BomReload(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
// Location's href, protocol, host, hostname, port, pathname, search, hash.
int Bind_BomLocationPart(ScriptContext* context, PageScriptEnv* env, JsObject object,
                         int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// window.location (read: the Location object; write: navigates).
int Bind_BomLocation(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// The per-window objects (history): one per window and member.
int Bind_BomWindowObject(ScriptContext* context, PageScriptEnv* env, JsObject object,
                         int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
