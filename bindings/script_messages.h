// Script messages to the host: window.alert, confirm and prompt post a
// dialog message (types 10, 11 and 12) and wait for the answer without
// holding the engine; window.close posts type 14 and goes on at once.
//
// Waiting. A script that posts keeps one ScriptWaitRecord in the engine's
// keyed store under its environment's keyed node (key 30000, so an
// environment waits for at most one answer). The native call is left
// pending (Js_SuspendNative) and entered again on each later slice; it
// finds its answer once the host has handed the message back: the engine's
// default handling reaches the record through the dialog hooks installed
// here (Bind_ScriptDialogHooks) and marks it answered. A second script of
// the same page that asks for a dialog waits until the first one's record
// is gone.
//
// window.open (bound with the browser objects) asks the host for a window
// through Bind_RequestOpenWindow and waits the same way, for the new
// window's frame.
//
// Does not: show anything itself: the dialogs and windows are the shell's.
// Messages name their environment by its id and a serial number, never by
// address, so an answer that comes back after the page was left finds
// nothing to touch, even when a new environment has taken the id. A record
// whose script has ended without taking its answer (the user stopped the
// page's scripts) is dropped by the next dialog, which would otherwise wait
// for it for ever.
//
// Results follow the host's codes (bindings/script_host.h).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/views.h"
#include "net/loader_services.h"
#include "script/native.h"

struct PageScriptEnv;
struct ScriptDialogHooks;

enum : uint32_t { kScriptWaitKey = 30000 };

// What a record waits for.
enum : int32_t {
  WAIT_ALERT = 0,
  WAIT_CONFIRM = 1,
  WAIT_PROMPT = 2,
  WAIT_OPEN = 3,
};

// Record state bits.
enum : uint32_t {
  WAIT_PENDING = 1,   // the host has not answered yet
  WAIT_ANSWERED = 2,  // the answer is in `result`
};

// Dialog types of Bind_ShowScriptDialog (the message types).
enum : int32_t {
  SCRIPT_DIALOG_ALERT = 10,
  SCRIPT_DIALOG_CONFIRM = 11,
  SCRIPT_DIALOG_PROMPT = 12,
};

// The keyed record: the store's head first, so the key is the record's
// first word and its release function the second.
struct ScriptWaitRecord {
  KeyedRecord head;        // key kScriptWaitKey; release frees a prompt's text
  int32_t kind;            // WAIT_*
  uint32_t state;          // WAIT_* bits
  ScriptContext* context;  // the script that waits
  intptr_t result;         // confirm: 0 or 1; prompt: StrBuf or 0 (cancelled); open: FrameRecord*
  intptr_t token;          // what the message names: a serial number above the environment id
};

// Posts type 10, 11 or 12 for the window's frame and starts waiting; any
// other type, or a post that fails, aborts the script.
void Bind_ShowScriptDialog(ScriptContext* context, JsObject window, PageScriptEnv* env,
                           int32_t type, const char* text, int32_t length,
                           const char* default_text, int32_t default_length);
// Posts the open-window message (type 13) for the window's frame with the
// name and features (either may be null) and the prepared request (may be
// null; it moves into the message), and starts waiting. Without an engine
// the script gets null; a post that fails ends the script.
void Bind_RequestOpenWindow(ScriptContext* context, JsObject window, PageScriptEnv* env,
                            FrameRecord* source, StrAtom name, StrAtom features,
                            LoadRequest* request);
// Posts type 14 for the frame and its view: the posting result (1 or 0).
int Bind_RequestCloseWindow(ScriptContext* context, JsObject window, EngineView* view,
                            FrameRecord* frame);

// The wait record of an environment.
// Stores a new record (replacing an older one); on failure the release
// function runs on the unsaved record. 1 stored, 0 not.
int Bind_BeginHostWait(PageScriptEnv* env, ScriptContext* context, int32_t kind,
                       int frees_result);
void Bind_SetWaitState(PageScriptEnv* env, uint32_t bits, int set);
// The record's kind when its state has one of `bits`, else -1.
int32_t Bind_WaitKind(PageScriptEnv* env, uint32_t bits);
// 1 when a record exists and belongs to another context.
int Bind_IsOtherWaiter(PageScriptEnv* env, ScriptContext* context);
// The result; with `replace` set, `result` is stored first and the old one
// answered.
intptr_t Bind_WaitResult(PageScriptEnv* env, intptr_t result, int replace);
// Releases and removes the record.
void Bind_EndHostWait(PageScriptEnv* env);
// A script context that goes drops the record it waits with (an answer
// arriving later is then for nobody).
void Bind_ForgetWaiter(PageScriptEnv* env, ScriptContext* context);
// Everything an environment keeps in the keyed store and the queue: its
// records (their release functions run), its keyed node, and the dialog
// messages still queued for its frame.
void Bind_ReleaseHostWaits(PageScriptEnv* env);

// The window members (NativeFunction signature; `self` is the window).
int32_t Bind_WindowAlert(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
int32_t Bind_WindowConfirm(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_WindowPrompt(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);
int32_t Bind_WindowClose(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);

// The hooks through which the engine's default handling answers a waiting
// script (engine/document_hooks.h); `context` is the script host.
ScriptDialogHooks Bind_ScriptDialogHooks(void* host);
