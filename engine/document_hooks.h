// What the engine core asks of the modules above it: the script bindings
// (resuming a script that waits for a dialog) and the plug-in host
// (servicing plug-ins, their events and their requests). Those modules
// install their tables on the instance at start-up; while a table or a
// slot is null the step that needs it is left out.
#pragma once

#include <cstdint>

#include "base/strings.h"

struct FrameRecord;
struct LayoutHandler;
struct InputEvent;
struct MessageAnswer;
struct EngineInstance;
struct LoadRequest;

struct ScriptDialogHooks {
  void* context;
  // Bind_ResumeScript: (script context, phase, value).
  void (*resume_script)(void* context, intptr_t script, int32_t phase, intptr_t value);
  // Bind_SetDialogResult with the host's answer record (confirm).
  void (*set_dialog_answer)(void* context, intptr_t script, const MessageAnswer* answer);
  // Bind_SetDialogResult with an entered text; the buffer passes to the
  // script side (prompt).
  void (*set_dialog_text)(void* context, intptr_t script, StrBuf text);
  // Bind_SetDialogResult with the frame of a window a script opened.
  void (*set_dialog_frame)(void* context, intptr_t script, intptr_t frame);
};

struct PluginHostHooks {
  void* context;
  int32_t (*service)(void* context);       // Plg_Service: ms until next
  int32_t (*service_idle)(void* context);  // Plg_ServiceIdle: ms until next
  // Plg_SendEvent: an input event for a plug-in instance of the frame.
  intptr_t (*send_event)(void* context, FrameRecord* frame, void* plugin, InputEvent* event);
  // Plg_SetRequestState, Plg_RunRequest (host, kind, first text, request),
  // Plg_FinishRequest.
  void (*set_request_state)(intptr_t host, intptr_t request, int32_t state);
  int (*run_request)(intptr_t host, intptr_t kind, StrBuf text, intptr_t request);
  void (*finish_request)(intptr_t host, intptr_t request);
  // The page's plug-in instances and streams end: its document goes (reset
  // or torn down), or plug-ins were just switched off for its frame. Null:
  // nothing to end.
  void (*page_reset)(void* context, struct PageObject* page);
  // What scripts read of the plug-ins (plugins/plugin_registry.h's
  // PluginRegistryAccess), or null.
  const void* registry;
  // The user agent the browser presents (NPN_UserAgent answers it); the
  // text is copied. Null: the host keeps none.
  void (*set_user_agent)(void* context, const char* text);
  // How the plug-ins take a content type: enabled unless `enable` is 0;
  // full_page nonzero: the type's documents are shown by its plug-in.
  // 0 when no plug-in has the type.
  int (*set_type_mode)(void* context, int32_t content_type, int enable, int full_page);
  // How the plug-ins take an OBJECT's class id (ASCII case ignored):
  // enabled unless `enable` is 0. 0 when no plug-in has the class id.
  int (*set_class_id_mode)(void* context, const char* class_id, int32_t length, int enable);
  // The element (its page and document node) was activated: the window of
  // the plug-in instance it shows takes the keyboard focus. 1 when one did.
  int (*focus_element)(void* context, struct PageObject* page, intptr_t node);
  // The page's loads were stopped: the plug-in streams it feeds end (their
  // instances stay, showing what came). Null: nothing to end.
  void (*stop_loads)(void* context, struct PageObject* page);
  // Visits the load of every data stream that feeds an element of the page
  // (its object data) for the view's progress. Null: none counted.
  void (*page_stream_loads)(void* context, struct PageObject* page,
                            void (*visit)(void* argument, struct LoadHandleRecord* load),
                            void* argument);
};

// The plug-in host: `start` runs as a must-succeed set-up step of every
// instance (it makes the host and installs its hooks as `plugins`), `end`
// takes it down. Installed once for the process, before instances are made
// (null: instances have no plug-in host).
struct PluginModuleHooks {
  int (*start)(EngineInstance* instance);  // 1, or 0 out of memory
  void (*end)(EngineInstance* instance);
};
void Eng_SetPluginModuleHooks(const PluginModuleHooks* hooks);
const PluginModuleHooks* Eng_PluginModuleHooks();

// The offline module's page collector: `start` runs as a must-succeed
// set-up step of every instance after its HTTP handler (it makes the
// collector, keeps it in `page_collector`, takes the handler's cache policy
// and hooks and hands the loader the collector's job hook), `end` takes it
// down. Installed once for the process, before instances are made (null:
// instances have no page collector).
struct PageStoreModuleHooks {
  int (*start)(EngineInstance* instance);  // 1, or 0 out of memory
  void (*end)(EngineInstance* instance);
};
void Eng_SetPageStoreModuleHooks(const PageStoreModuleHooks* hooks);
const PageStoreModuleHooks* Eng_PageStoreModuleHooks();

// The document layer's layout handlers. The instance makes its HTML layout
// handler record at set-up through `create_html` and gives it back through
// `destroy_html`; installed once for the process, before instances are made
// (null: instances have no HTML handler).
struct LayoutHandlerHooks {
  LayoutHandler* (*create_html)();  // a filled record, null out of memory
  void (*destroy_html)(LayoutHandler* handler);
};
void Eng_SetLayoutHandlerHooks(const LayoutHandlerHooks* hooks);

// The script host: the page module and the script-URL hook. `start` runs as
// a set-up step of every instance (after the page services and the
// document records): it makes the module, attaches it to the page services
// and installs its hooks on the instance (the write levels' script hooks,
// the script-URL word); `end` takes them out again. Installed once for the
// process, before instances are made (null: instances run no scripts).
struct ScriptModuleHooks {
  int (*start)(EngineInstance* instance);  // 1, or 0: the instance runs without scripts
  void (*end)(EngineInstance* instance);
};
void Eng_SetScriptModuleHooks(const ScriptModuleHooks* hooks);
const ScriptModuleHooks* Eng_ScriptModuleHooks();

// The SMIL player: `init_binder` (Smil_InitBinder) makes the binder that
// builds SMIL documents and binds type 23 to it, `register_class`
// (Smil_RegisterClass) fills the presentation class their frames bind;
// both run as one set-up step of every instance after the content
// dispatch, `end` takes them down. Installed once for the process, before
// instances are made (null: SMIL documents go to the host, as any type
// without a handler).
struct SmilModuleHooks {
  int (*init_binder)(EngineInstance* instance);     // 1, or 0: the instance shows no SMIL
  int (*register_class)(EngineInstance* instance);  // 1, or 0 likewise
  void (*end)(EngineInstance* instance);
};
void Eng_SetSmilModuleHooks(const SmilModuleHooks* hooks);
const SmilModuleHooks* Eng_SmilModuleHooks();

// Bind_HandleScriptUrl: asked for every load request of a frame before it
// loads; *not_handled stays 1 unless the request was taken (a "javascript:"
// URL whose script was queued), and then nothing is loaded. `initiator` is
// the three-word record of the script that asked, or null.
using ScriptUrlHook = int (*)(FrameRecord* frame, LoadRequest* request, const intptr_t* initiator,
                              int* not_handled);
