// The script host: the one page module of the engine. It owns the script
// runtime, one page script environment (PageScriptEnv) per page that runs
// scripts, the host object classes through which scripts reach document
// things, and the permission check between frames.
//
// Scheduler and event loop. Scripts run only in service passes, never from
// inside another script run:
// - The page tick's module step (Page_RunModules) sets the engine's
//   script-run flag and calls Bind_RunScripts, which shares
//   kScriptSliceBudgetMs (100 ms) among all runnable contexts of the runtime
//   (Js_RunScripts with an automatic per-context quota). It answers 0 while
//   work is left, so the pump re-arms at once and input and painting come
//   between passes; 0x7FFFFFFF once idle.
// - Script tasks (type-26 page events: deferred and external scripts,
//   "javascript:" URLs) are stepped by the page's event delivery through
//   Bind_StepScriptTask, which runs the scheduler only while the script-run
//   flag is clear.
// - A parse-time script is a write level of its document: the parser waits
//   until Bind_IsScriptRunnable says the script ended.
// - A native that must wait (document.write answering -2) suspends its
//   script; the script resumes on a later slice, after the parser's turn.
// - Every run of one service pass (the module step, script task steps and
//   the parser's write-level steps) draws on one budget of
//   kScriptSliceBudgetMs, renewed by operation 6 at the pass's start: a pass
//   spends at most the budget plus one context's quota on scripts.
// - Module operations 6 and 7 (timers, collection) give the pump the next
//   timer's delay: operation 6 starts at most one due timer's script,
//   operation 7 completes the timers whose runs have ended
//   (bindings/window.h). All time is the engine clock (Port_GetEngineTicks).
//
// Members: the host objects' operations find methods and properties in the
// binding modules handed to attach (bindings/modules.h; engine start hands
// the browser objects, DOM and CSS modules).
//
// Timers live in bindings/window.h, event handlers run through
// bindings/events.h, dialogs through bindings/script_messages.h (whose wait
// records and queued messages an environment's release gives back). The wrapper table that maps
// document things to script objects, and host object lifetime, live in
// bindings/wrappers.h; named and indexed items of windows, documents, forms
// and option lists in bindings/host_items.h.
//
// Results follow the host's codes: 0 success, -2 wait and ask again, -3
// abort the script quietly, -5 not found, -6 lack of memory, -8 malformed
// or unusable input.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "bindings/modules.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "script/runtime.h"

struct EngineInstance;
struct FrameRecord;
struct DocumentRecord;
struct PageScriptEnv;

enum : int32_t {
  kScriptModuleId = 21,         // the id a page looks its slot up by
  kScriptSliceBudgetMs = 100,   // ms the scheduler gets per run of a page's scripts
  kScriptIdle = 0x7FFFFFFF,     // nothing to do until woken
  kBindingSlots = 4,            // room for binding module descriptors
  kScreenWords = 8,             // the screen record
};

// Host results.
enum : int32_t {
  BIND_OK = 0,
  BIND_WAIT = -2,
  BIND_ABORT = -3,
  BIND_NOT_FOUND = -5,
  BIND_NO_MEMORY = -6,
  BIND_BAD_INPUT = -8,
};

// Class tags of the host classes (the class number of their operation table).
enum : intptr_t {
  HOST_CLASS_OBJECT = 13,
  HOST_CLASS_CONSTRUCTOR = 14,
  HOST_CLASS_EVENT = 15,
};

// HostKind: binding module index x 256 + class index in that module (the
// common ones are in bindings/wrappers.h).
enum : int32_t { HOST_KIND_HTML_ELEMENT = 275, HOST_KIND_HTML_FORM_ELEMENT = 285 };

// The screen record: window.screen's numbers.
enum : int32_t {
  SCREEN_WIDTH = 0,
  SCREEN_HEIGHT = 1,
  SCREEN_AVAIL_TOP = 2,
  SCREEN_AVAIL_LEFT = 3,
  SCREEN_AVAIL_WIDTH = 4,
  SCREEN_AVAIL_HEIGHT = 5,
  SCREEN_COLOR_DEPTH = 6,
  SCREEN_PIXEL_DEPTH = 7,
};

// The binding list attach takes: a count and the module descriptors in the
// order browser objects (0), DOM (1), CSS (2).
struct BindingList {
  int32_t count;                             // 0-kBindingSlots
  const BindingModule* modules[kBindingSlots];  // not owned
};

// Navigator texts, by the index Bind_SetNavigatorString takes (1-5).
enum : int32_t {
  NAV_TEXT_APP_CODE_NAME = 0,
  NAV_TEXT_APP_NAME = 1,
  NAV_TEXT_APP_VERSION = 2,
  NAV_TEXT_LANGUAGE = 3,
  NAV_TEXT_PLATFORM = 4,
  NAV_TEXTS = 5,
};

// ScriptHost flag word.
enum : uint32_t {
  HOST_DOCUMENT_ALL = 1,  // document.all is offered
  HOST_COOKIE_MODE = 4,   // the cookie preference restricts document.cookie
};

// Hooks a program may install on the host (none does yet); null none.
//
// document.referrer: given the referring URL the loader reports for the
// frame's document (null none), 0 gives *out (a new reference; left null:
// the loader's URL as it stands), -5 the empty string, -2 not handled (the
// view's own rule decides), any other answer undefined.
using ScriptReferrerHook = int32_t (*)(ScriptContext* context, FrameRecord* frame,
                                       StrAtom referrer, StrAtom* out);
// A host object's member that neither its module nor its items nor its
// plug-in have: -6 fails the read (the script ends), 0 and -2 handled
// (*result is the value), any other answer goes on.
using ScriptMemberHook = int32_t (*)(ScriptContext* context, JsObject object, StrAtom name,
                                     JsValue* result);

// The script host's state, embedded in its module record.
struct ScriptHost {
  EngineInstance* engine;          // the engine instance
  PageScriptEnv** envs;            // live environments by id - 1, in creation order; null holes
  int32_t env_count;               // entries of envs in use (holes included)
  int32_t env_capacity;            // entries envs holds
  BindingList bindings;            // copy of attach's list
  intptr_t plugin_host;            // the engine's plug-in host record, 0 none
  JsClassOps host_object_ops;      // class 13: host objects
  JsClassOps constructor_ops;      // class 14: host constructor objects
  JsClassOps event_object_ops;     // class 15: event objects (bindings/event_objects.h)
  ScriptTimerList timers;          // setTimeout and setInterval timers, due first (bindings/window.h)
  uint32_t last_tick;              // engine tick of the last timer bookkeeping
  uint32_t last_timer_id;          // last timer id handed out
  StrAtom user_agent;              // navigator user agent, one reference, or null
  StrBuf texts[NAV_TEXTS];         // navigator texts, owned
  int32_t screen[kScreenWords];    // SCREEN_* words, copied at attach
  uint32_t flags;                  // HOST_* bits
  WrapperHost wrapper_host;        // shared by the environments' wrapper tables
  ScriptReferrerHook referrer_hook;  // document.referrer's say, null none
  ScriptMemberHook fallback_member;  // the last word on unknown members, null none
};

// The module record: the engine's operation table first, so a PageModule*
// handed back by the engine is this record.
struct ScriptModule {
  PageModule ops;             // the engine's operation table
  int32_t id;                 // kScriptModuleId once attached
  int32_t slice_budget_ms;    // kScriptSliceBudgetMs
  int32_t pass_budget_ms;     // what the current service pass has left for scripts, ms
  EngineInstance* engine;     // the engine instance
  ScriptRuntime* runtime;     // made at attach, null before and after
  ScriptHost host;            // built at attach
};

// A deferred script's text, kept until the document has loaded.
struct DeferredText {
  StrBuf text;         // owned; null once queued as a task
  int32_t first_line;  // first line number of the text
};

// One page's script environment, embedded in the page's module slot.
struct PageScriptEnv {
  ScriptHost* host;               // the module's host
  ScriptModule* module;           // the module
  ScriptRuntime* runtime;         // the engine's runtime
  ScriptEnvironment* script_env;  // the engine's environment of this page
  PageObject* page;               // the page whose slot holds the env
  FrameRecord* frame;             // the frame whose window this environment serves
  int32_t id;                     // position in host->envs + 1; 0 once released
  ScriptString empty_string;      // a length-0 string for getters with nothing to give
  intptr_t keyed_node;            // the env's node in the engine's keyed-record store, 0 none
  struct DeferredText* deferred;  // queued deferred script texts, in arrival order (Mem_Alloc)
  int32_t deferred_count;         // entries of deferred in use
  int32_t deferred_capacity;      // entries deferred holds
  WrapperTable wrappers;          // wrappers and document generations; owner is this env
};

// The page's module slot, as the script host fills it: the engine's slot
// head, then the env in the slot's own bytes.
struct PageScriptSlot {
  PageModule* module;       // the script module
  intptr_t environment;     // the ScriptEnvironment*, 0 until made
  PageScriptEnv env;        // valid while environment is nonzero
};
static_assert(sizeof(PageScriptSlot) <= sizeof(PageModuleSlot),
              "the page's module area must hold the page script environment");

inline PageScriptSlot* Bind_Slot(PageModuleSlot* slot) {
  return reinterpret_cast<PageScriptSlot*>(slot);
}
inline ScriptModule* Bind_Module(PageModule* module) {
  return reinterpret_cast<ScriptModule*>(module);
}

// ---- The module ----

// Fills the module record's operations; the engine then attaches it.
void Bind_InitPageModule(ScriptModule* module, EngineInstance* engine);
// Operation 0: screen is int32_t[8], bindings a BindingList (or null:
// empty), plug-in host a word. 1, or 0 with nothing kept.
int Bind_ModuleAttach(PageModule* module, intptr_t screen, intptr_t bindings,
                      intptr_t plugin_host);
// Index 0: the user agent; 1-5: the NAV_TEXT_* texts (index - 1); the value
// is the setting's text (StrBuf), copied. Other indexes change nothing. 1,
// or 0 when the copy fails.
int Bind_SetNavigatorString(PageModule* module, int32_t index, intptr_t value);
void Bind_ModuleDetach(PageModule* module);
// Operations 3, 4 and 5 pass the engine's notices on to every wrapper table
// (bindings/wrappers.h Bind_NoteFrameLeft, Bind_IsNodeReferenced,
// Bind_ResetLiveCollections).
void Bind_ModuleFrameLeft(PageModule* module, FrameRecord* frame, int destroyed);
void Bind_ModuleNodeQuery(PageModule* module, FrameRecord* frame, intptr_t node, int* answer);
void Bind_ModuleSubtreeChanged(PageModule* module, FrameRecord* frame, intptr_t extra);
int32_t Bind_ModuleNextWakeTime(PageModule* module);
int32_t Bind_ModuleIdleWork(PageModule* module);
int Bind_CreatePageEnvironment(PageModuleSlot* slot, TreeStore* document_tree,
                               intptr_t document_extra, FrameRecord* frame);
// A new context running `text` as a function body with the global object as
// this, or null after a compile error or lack of memory.
ScriptContext* Bind_CompileScript(PageModuleSlot* slot, const char* text, int32_t length,
                                  int32_t first_line);
int32_t Bind_RunScripts(PageModuleSlot* slot, intptr_t word);
void Bind_ResetScriptContext(PageModuleSlot* slot, ScriptContext* context);
void Bind_ReleasePageEnvironment(PageModuleSlot* slot);
void Bind_DiscardScriptObject(PageModuleSlot* slot, JsObject object);
void Bind_UnlockScriptObject(PageModuleSlot* slot, JsObject object);
int Bind_IsScriptRunnable(PageModuleSlot* slot, ScriptContext* context);
// 1 while the slot's page has a timer set or a script of its own that has
// not ended.
int Bind_PageHasScriptWork(PageModuleSlot* slot);
void Bind_ReleaseModuleSlot(PageModuleSlot* slot, PageModule* module);

// The env of a page, null when the page has no script environment.
PageScriptEnv* Bind_PageEnv(PageObject* page);
// The env of an engine environment (its host data), null for none.
PageScriptEnv* Bind_EnvOf(const ScriptEnvironment* environment);
PageScriptEnv* Bind_EnvById(ScriptHost* host, int32_t id);

// ---- Host objects ----

// The host fields of a host object are kept by the wrapper table
// (bindings/wrappers.h: Bind_ObjectTable, Bind_ObjectWrapper,
// Bind_ObjectGeneration, Bind_ObjectKind, Bind_ObjectFrame,
// Bind_IsLiveHostObject); the env is the table's owner.
PageScriptEnv* Bind_ObjectEnv(ScriptRuntime* runtime, JsObject object);
// 1 and the frame's document when the frame of the object's generation
// holds one, else 0.
int Bind_ObjectDocument(ScriptRuntime* runtime, JsObject object, DocumentRecord** out);

// Permission operations.
enum : int32_t {
  HOST_OP_PUT = 0,   // put, attribute query, delete
  HOST_OP_GET = 1,
  HOST_OP_CALL = 2,  // method call
};
// Nonzero allows the operation on the object for the running script.
// `member` is the binding member the operation is about, null for a plain
// script property.
int Bind_CallHostHook(ScriptContext* context, JsObject object, const BindingMember* member,
                      int32_t operation);
// 1 when two URLs agree byte for byte up to the start of their paths
// (scheme, user information, host and port as written).
int Bind_SameOrigin(StrAtom a, StrAtom b);
// 1 for "about:blank".
int Bind_IsAboutBlank(StrAtom url);
// Raises "operation is inhibited" in the context (Bind_ThrowInhibited).
void Bind_RaiseInhibited(ScriptContext* context);
// A new string value of the bytes into *out (unowned until copied); false
// after a failure, which ended the script (*out is then undefined).
bool Bind_StringValue(ScriptContext* context, const char* bytes, int32_t length, JsValue* out);

// The host class operation records' operations.
const char* Bind_HostClassName(ScriptRuntime* runtime, JsObject object);
const char* Bind_HostTypeOf(ScriptRuntime* runtime, JsObject object);
int Bind_HostGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
int Bind_HostPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                 uint32_t attributes);
uint32_t Bind_HostQuery(ScriptContext* context, JsObject object, StrAtom name);
int Bind_HostHas(ScriptContext* context, JsObject object, StrAtom name);
int Bind_HostDelete(ScriptContext* context, JsObject object, StrAtom name);
int Bind_HostDefaultValue(ScriptContext* context, JsObject object, int hint, int attempt);
StrAtom Bind_HostEnumerate(ScriptContext* context, JsObject object, int32_t* cursor);

// Called at the end of every page environment's creation with a context of
// it (the binding modules' place; tests put recording natives on the
// window here). Null: none. Kept for the process.
using BindEnvironmentObserver = void (*)(PageScriptEnv* env, ScriptContext* context);
void Bind_SetEnvironmentObserver(BindEnvironmentObserver observer);

// ---- Installation ----

// What the engine needs of the host at start-up (engine/document_hooks.h
// ScriptModuleHooks): installed once for the process, before instances are
// made. Remove takes them out again.
void Bind_InstallScriptHost();
void Bind_RemoveScriptHost();
