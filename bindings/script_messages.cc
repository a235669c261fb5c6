// Script dialogs and window.close: the wait record in the engine's keyed
// store, the messages posted to the host and the answers coming back.
#include "bindings/script_messages.h"

#include <cstring>

#include "base/mem.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "engine/cert_lists.h"
#include "engine/document_hooks.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "script/jsstring.h"

namespace {

constexpr intptr_t kCloseAskedByPage = 2;  // the close message's value: a page asked
constexpr intptr_t kOpenedByScript = 8;    // the open message's request kind
// Phases of the engine's resume calls: the first only announces the answer.
constexpr int32_t kResumePhaseAnswered = 2;

// Accepts a null environment or one without a host and gives null, so the record helpers built on
// it can be called without checking first. The null travels up through RecordCell and RecordOf as
// "no record".
EngineInstance* EngineOf(const PageScriptEnv* env) {
  return env != nullptr && env->host != nullptr ? env->host->engine : nullptr;
}

// The record's cell, 0 none.
CellRef RecordCell(PageScriptEnv* env) {
  // The engine check comes first because env is read for its keyed node only after EngineOf has
  // shown that it is not null.
  EngineInstance* e = EngineOf(env);
  return e != nullptr ? Eng_KeyedRecordFind(e, kScriptWaitKey, CellRef(env->keyed_node)) : 0;
}

// The record itself (valid until the cell store next allocates), null none.
ScriptWaitRecord* RecordOf(PageScriptEnv* env) {
  // A cell other than 0 proves that the environment and its engine exist, so the engine can be
  // used here without another check. Callers fetch the record again for each operation instead of
  // keeping the pointer across calls that may allocate cells.
  const CellRef cell = RecordCell(env);
  return cell != 0 ? static_cast<ScriptWaitRecord*>(Coll_TreePayload(&EngineOf(env)->cells, cell))
                   : nullptr;
}

void ReleasePromptText(KeyedRecord* record) {
  // The cast works because head is the first field of ScriptWaitRecord, so both pointers have the
  // same address. This function is installed for prompts only: a confirm's result is the number 1
  // or 0 and an open's is a frame, neither of which is a buffer to free.
  auto* r = reinterpret_cast<ScriptWaitRecord*>(record);
  if (r->result != 0) Mem_FreeBuffer(reinterpret_cast<StrBuf>(r->result));
  // Clearing the field makes a second run on the same record harmless.
  r->result = 0;
}

// A message's token: the environment id in the low bits, a serial number of
// the post above them.
constexpr int kTokenIdBits = 16;
constexpr intptr_t kTokenIdMask = (intptr_t{1} << kTokenIdBits) - 1;
intptr_t g_serial = 0;

intptr_t NewToken(const PageScriptEnv* env) {
  // The serial wraps within the bits left above the id, so shifting it never reaches the sign bit.
  // With serial 5 and environment id 3 the token is 5 * 65536 + 3 = 327683; masking it with 65535
  // gives back 3.
  g_serial = (g_serial + 1) & (INTPTR_MAX >> kTokenIdBits);
  return (g_serial << kTokenIdBits) | (intptr_t(env->id) & kTokenIdMask);
}

// The environment whose waiting record a message's token names, null when
// it is gone or waits for another message.
PageScriptEnv* EnvOfMessage(void* host, intptr_t token) {
  // The low bits alone find a candidate environment. They are not enough to accept the message,
  // since a later environment may use the same id.
  PageScriptEnv* env = host != nullptr ? Bind_EnvById(static_cast<ScriptHost*>(host),
                                                      int32_t(token & kTokenIdMask))
                                       : nullptr;
  const ScriptWaitRecord* r = env != nullptr ? RecordOf(env) : nullptr;
  // The whole token must match. If environment 3 now waits with serial 6, a late answer carrying
  // 327683 (serial 5) still finds the environment but fails here, because its record holds 393219.
  return r != nullptr && r->token == token ? env : nullptr;
}

void MarkAnswered(PageScriptEnv* env) {
  // A null environment is allowed: the record lookup finds nothing and both calls return without
  // effect. Resume and Completed rely on this and pass on the result of EnvOfMessage unchecked.
  Bind_SetWaitState(env, WAIT_PENDING, 0);
  Bind_SetWaitState(env, WAIT_ANSWERED, 1);
}

// Drops a record whose script is gone or no longer runs.
void DropStaleRecord(PageScriptEnv* env) {
  const ScriptWaitRecord* r = RecordOf(env);
  if (r == nullptr) return;
  // The record's context may already have been destroyed, so its pointer is only compared with the
  // live contexts and never followed. The record stays only if its context is in the list, is
  // running and has not been aborted.
  for (ScriptContext* c = env->runtime->contexts; c != nullptr; c = c->next) {
    if (c == r->context && Js_ContextIsRunning(c) && c->state != JS_STATE_ABORTED) return;
  }
  Bind_EndHostWait(env);
}

// ---- The engine's dialog hooks ----

void Resume(void* host, intptr_t script, int32_t phase, intptr_t) {
  // Setting the answered state is what lets the next entry of the native return. The answer itself
  // must be stored before this, since the setters below accept a record only while it is pending.
  if (phase == kResumePhaseAnswered) MarkAnswered(EnvOfMessage(host, script));
}

void SetAnswer(void* host, intptr_t script, const MessageAnswer* answer) {
  PageScriptEnv* env = EnvOfMessage(host, script);
  // The kind is tested with the token so that a confirm's number cannot land in a prompt's record,
  // where it would later be freed as a buffer. Any nonzero word is stored as 1.
  if (env != nullptr && Bind_WaitKind(env, WAIT_PENDING) == WAIT_CONFIRM)
    Bind_WaitResult(env, answer->words[0] != 0 ? 1 : 0, 1);
}

// Takes over the buffer: it ends up either in the record, which frees it on release, or freed here
// when no pending prompt matches.
void SetText(void* host, intptr_t script, StrBuf text) {
  PageScriptEnv* env = EnvOfMessage(host, script);
  if (env == nullptr || Bind_WaitKind(env, WAIT_PENDING) != WAIT_PROMPT) {
    Mem_FreeBuffer(text);
    return;
  }
  // If text was already stored for this prompt, the swap hands the old buffer back and it is freed
  // here, because the record no longer refers to it.
  const intptr_t old = Bind_WaitResult(env, reinterpret_cast<intptr_t>(text), 1);
  if (old != 0) Mem_FreeBuffer(reinterpret_cast<StrBuf>(old));
}

// The frame is stored as a plain pointer value. An open record has no release function, so ending
// the wait leaves the frame alone.
void SetFrame(void* host, intptr_t script, intptr_t frame) {
  PageScriptEnv* env = EnvOfMessage(host, script);
  if (env != nullptr && Bind_WaitKind(env, WAIT_PENDING) == WAIT_OPEN)
    Bind_WaitResult(env, frame, 1);
}

// The completion of a message that leaves the queue unanswered: the script
// goes on as if the dialog had been dismissed.
void Completed(EngineMessage* message) {
  // A dialog message carries the token as its target and the frame in a word. The frame leads to
  // the engine, then to its script module, whose host is needed to look up the token. When no
  // answer was stored the result is still 0, so confirm gives false and prompt gives null.
  auto* frame = reinterpret_cast<FrameRecord*>(Eng_MessageWord(message, eng_words::W_SCRIPT_FRAME));
  EngineInstance* e = frame != nullptr && frame->frame_class != nullptr ? frame->frame_class->engine
                                                                        : nullptr;
  auto* module = e != nullptr ? static_cast<ScriptModule*>(e->script_module) : nullptr;
  if (module != nullptr) MarkAnswered(EnvOfMessage(&module->host, message->target));
}

// An open message that leaves the queue unanswered: the script gets no
// window.
void OpenCompleted(EngineMessage* message) {
  // Here the roles are swapped compared with the dialogs: the target is the frame and the token
  // sits in a word. The result left at 0 means no frame.
  auto* frame = reinterpret_cast<FrameRecord*>(message->target);
  EngineInstance* e = frame != nullptr && frame->frame_class != nullptr ? frame->frame_class->engine
                                                                        : nullptr;
  auto* module = e != nullptr ? static_cast<ScriptModule*>(e->script_module) : nullptr;
  if (module == nullptr) return;
  PageScriptEnv* env =
      EnvOfMessage(&module->host, Eng_MessageWord(message, eng_words::W_OPEN_SCRIPT));
  if (env != nullptr && Bind_WaitKind(env, WAIT_PENDING) == WAIT_OPEN) MarkAnswered(env);
}

// A dialog message this environment posted.
int IsDialogOf(const EngineMessage* message, intptr_t argument) {
  // Test function for the message filter in Bind_ReleaseHostWaits; the argument is the environment
  // being released. The type is checked first because the target is a token only in some message
  // types. The serial is ignored, so dialogs from any of this environment's posts match.
  const auto* env = reinterpret_cast<const PageScriptEnv*>(argument);
  const bool dialog = message->type == ENG_MSG_SCRIPT_ALERT ||
                      message->type == ENG_MSG_SCRIPT_CONFIRM ||
                      message->type == ENG_MSG_SCRIPT_PROMPT;
  return dialog && (message->target & kTokenIdMask) == env->id &&
         Eng_MessageWord(message, eng_words::W_SCRIPT_FRAME) ==
             reinterpret_cast<intptr_t>(env->frame);
}

// A string argument's bytes, or the empty text; false while a conversion
// runs first (the native is entered again) or after the script ended.
bool ArgText(ScriptContext* context, JsValueStack* arguments, int32_t i, ScriptString* out) {
  *out = nullptr;
  // A missing argument counts as success with a null string; a null from the conversion below
  // means the caller must return and post nothing yet.
  if (i >= arguments->count) return true;
  *out = Js_GetArgString(context, arguments, i);
  return *out != nullptr;
}

// The shared body of the three dialogs.
int32_t Dialog(ScriptContext* context, JsObject self, JsValueStack* arguments, int32_t type) {
  // Runs once per entry of the native, so one dialog passes through here several times: the first
  // complete pass posts and suspends, later ones suspend again while the record is pending, and
  // the last takes the answer and ends the wait.
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  constexpr int32_t kArity = 1;
  // Without an argument, or without an environment, nothing is posted and the script goes on at
  // once; confirm then gives true.
  if (arguments->count < kArity || env == nullptr) {
    if (type == SCRIPT_DIALOG_CONFIRM)
      Js_ReturnBoolean(context, 1);
    else
      Js_ReturnUndefined(context);
    return 0;
  }
  // This must precede the waiting test, or a record left by an ended script would keep every later
  // dialog suspended.
  DropStaleRecord(env);
  // The comparison is with 0 because WAIT_ALERT is itself 0 and -1 stands for no match. Another
  // context's record blocks this one even once answered, so that its owner can still collect the
  // result.
  if (Bind_WaitKind(env, WAIT_PENDING) >= 0 || Bind_IsOtherWaiter(env, context)) {
    Js_SuspendNative(context);
    return 0;
  }
  const int32_t answered = Bind_WaitKind(env, WAIT_ANSWERED);
  // The record can only belong to this context now, since another waiter was turned away above.
  // The result is read without replacing it, so a prompt's text still belongs to the record.
  if (answered >= 0) {
    const intptr_t result = Bind_WaitResult(env, 0, 0);
    switch (answered) {
      case WAIT_CONFIRM:
        Js_ReturnBoolean(context, result != 0);
        break;
      case WAIT_PROMPT:
        // A result of 0 is a cancelled prompt. An empty text in a buffer is different: it has a
        // nonzero handle and gives an empty string.
        if (result == 0) {
          Js_ReturnNull(context);
        } else {
          auto text = reinterpret_cast<StrBuf>(result);
          const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
          // The string is made while the buffer is locked and before the wait ends, because ending
          // it frees the buffer.
          const int made = Js_ReturnNewString(context, bytes, Str_BufLength(text));
          Mem_UnlockBuffer(text);
          if (!made) {
            Bind_EndHostWait(env);
            return 0;
          }
        }
        break;
      default:
        Js_ReturnUndefined(context);
        break;
    }
    // Removing the record is what allows the next dialog call to post. Left in place, it would
    // make that call return this old answer.
    Bind_EndHostWait(env);
    return 0;
  }
  ScriptString text = nullptr;
  ScriptString value = nullptr;
  // Both arguments are converted before anything is posted. A conversion may cause the native to
  // be entered again, and posting earlier would show the dialog twice.
  if (!ArgText(context, arguments, 0, &text)) return 0;
  if (type == SCRIPT_DIALOG_PROMPT && !ArgText(context, arguments, 1, &value)) return 0;
  const char* bytes = Js_LockStringText(text);
  // A missing default is passed as empty text with length 0, and there is then no second string to
  // unlock.
  const char* default_bytes = value != nullptr ? Js_LockStringText(value) : "";
  Bind_ShowScriptDialog(context, self, env, type, bytes, Js_StringLength(text), default_bytes,
                        value != nullptr ? Js_StringLength(value) : 0);
  // The locks are held across the call because it receives raw pointers into the strings.
  Mem_UnlockBuffer(text);
  if (value != nullptr) Mem_UnlockBuffer(value);
  return 0;
}

}  // namespace

// ---- Posting ----

void Bind_ShowScriptDialog(ScriptContext* context, JsObject window, PageScriptEnv* env,
                           int32_t type, const char* text, int32_t length,
                           const char* default_text, int32_t default_length) {
  EngineInstance* e = EngineOf(env);
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, window);
  // A window object without a frame falls back to the environment's own frame.
  if (frame == nullptr && env != nullptr) frame = env->frame;
  if (e == nullptr || env == nullptr) {
    Js_AbortScript(context);
    return;
  }
  const ActionOrigin origin = Bind_ScriptOrigin(context);
  // The token is made before posting because the message must carry it. A failed post merely uses
  // up a serial number.
  const intptr_t script = NewToken(env);
  int posted = 0;
  int32_t kind = WAIT_ALERT;
  switch (type) {
    case SCRIPT_DIALOG_ALERT:
      posted = Eng_PostScriptAlert(e, script, frame, text, length, &origin, Completed);
      break;
    case SCRIPT_DIALOG_CONFIRM:
      kind = WAIT_CONFIRM;
      posted = Eng_PostScriptConfirm(e, script, frame, text, length, &origin, Completed);
      break;
    case SCRIPT_DIALOG_PROMPT:
      kind = WAIT_PROMPT;
      posted = Eng_PostScriptPrompt(e, script, frame, text, length, default_text, default_length,
                                    &origin, Completed);
      break;
    default:
      break;
  }
  // An unknown type also arrives here, since posted is still 0.
  if (!posted) {
    Js_AbortScript(context);
    return;
  }
  // Without a record the next call posts again; the message stays posted.
  if (Bind_BeginHostWait(env, context, kind, kind == WAIT_PROMPT))
    RecordOf(env)->token = script;
  Js_SuspendNative(context);
}

void Bind_RequestOpenWindow(ScriptContext* context, JsObject, PageScriptEnv* env,
                            FrameRecord* source, StrAtom name, StrAtom features,
                            LoadRequest* request) {
  // The engine comes from the source frame, whereas the wait is recorded under env, the calling
  // script's environment.
  EngineInstance* e = source != nullptr && source->frame_class != nullptr
                          ? source->frame_class->engine
                          : nullptr;
  if (e == nullptr || env == nullptr) {
    Js_ReturnNull(context);
    return;
  }
  const ActionOrigin origin = Bind_ScriptOrigin(context);
  // The request is prepared before it is handed over, since the message takes it.
  if (request != nullptr) Frm_PrepareRequest(source, request);
  // The message names its record as the dialogs' do, so that an answer for
  // a script that has gone (or for an earlier request) touches nothing.
  const intptr_t script = NewToken(env);
  if (!Eng_PostOpenWindow(e, source, name, features, kOpenedByScript, request, 0, script, &origin,
                          OpenCompleted)) {
    Js_AbortScript(context);
    return;
  }
  // Without a record the next call asks again; the message stays posted.
  if (Bind_BeginHostWait(env, context, WAIT_OPEN, 0)) RecordOf(env)->token = script;
  Js_SuspendNative(context);
}

int Bind_RequestCloseWindow(ScriptContext* context, JsObject, EngineView* view,
                            FrameRecord* frame) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  EngineInstance* e = EngineOf(env);
  // A close needs no token or record: nothing is awaited and the context is not suspended.
  if (e == nullptr) return 0;
  const ActionOrigin origin = Bind_ScriptOrigin(context);
  return Eng_PostCloseWindow(e, frame, view, kCloseAskedByPage, &origin);
}

// ---- The wait record ----

int Bind_BeginHostWait(PageScriptEnv* env, ScriptContext* context, int32_t kind,
                       int frees_result) {
  // Zeroing gives result 0 and token 0. The callers write the token right after a successful
  // return, and until then no posted token is matched by this record.
  ScriptWaitRecord record = {};
  Eng_InitKeyedRecordHeader(&record.head, kScriptWaitKey, frees_result ? ReleasePromptText : nullptr,
                            int32_t(sizeof record), nullptr);
  record.kind = kind;
  record.state = WAIT_PENDING;
  record.context = context;
  EngineInstance* e = EngineOf(env);
  // The keyed list is created on the first wait and kept for later ones. If creation fails the
  // node stays 0 and the test below refuses the record.
  if (e != nullptr && env->keyed_node == 0) env->keyed_node = intptr_t(Frm_NewKeyedList(e));
  if (e != nullptr && env->keyed_node != 0 &&
      Eng_KeyedRecordPut(e, &record.head, int32_t(sizeof record), CellRef(env->keyed_node)) != 0)
    return 1;
  // The store did not take the record, so its cleanup falls to this function. The result is still
  // 0 here, so a prompt's release frees nothing.
  if (record.head.release != nullptr) record.head.release(&record.head);
  return 0;
}

void Bind_SetWaitState(PageScriptEnv* env, uint32_t bits, int set) {
  ScriptWaitRecord* r = RecordOf(env);
  // A missing record is normal, for instance when an answer arrives for a script that has gone.
  if (r == nullptr) return;
  if (set)
    r->state |= bits;
  else
    r->state &= ~bits;
}

int32_t Bind_WaitKind(PageScriptEnv* env, uint32_t bits) {
  const ScriptWaitRecord* r = RecordOf(env);
  // One matching bit is enough. A pending confirm asked about WAIT_PENDING gives 1, and asked
  // about WAIT_ANSWERED gives -1.
  return r != nullptr && (r->state & bits) ? r->kind : -1;
}

int Bind_IsOtherWaiter(PageScriptEnv* env, ScriptContext* context) {
  const ScriptWaitRecord* r = RecordOf(env);
  return r != nullptr && r->context != context ? 1 : 0;
}

intptr_t Bind_WaitResult(PageScriptEnv* env, intptr_t result, int replace) {
  ScriptWaitRecord* r = RecordOf(env);
  if (r == nullptr) return 0;
  const intptr_t old = r->result;
  // After a replacement the old value belongs to the caller, who must free it if it is a prompt's
  // text. With replace 0 the record keeps ownership.
  if (replace) r->result = result;
  return old;
}

void Bind_EndHostWait(PageScriptEnv* env) {
  const CellRef cell = RecordCell(env);
  // Only the record goes; the environment's keyed node stays for the next wait.
  if (cell != 0) Eng_KeyedRecordRemove(EngineOf(env), cell);
}

void Bind_ForgetWaiter(PageScriptEnv* env, ScriptContext* context) {
  const ScriptWaitRecord* r = env != nullptr ? RecordOf(env) : nullptr;
  // The context is compared first, so a context that goes does not discard a wait belonging to
  // another script of the page.
  if (r != nullptr && r->context == context) Bind_EndHostWait(env);
}

void Bind_ReleaseHostWaits(PageScriptEnv* env) {
  EngineInstance* e = EngineOf(env);
  if (e == nullptr) return;
  if (env->frame != nullptr) {
    // Dialog messages of this environment that the host has not taken yet.
    MessageFilter filter = {ENG_FILTER_TEST, reinterpret_cast<intptr_t>(env),
                            reinterpret_cast<intptr_t>(IsDialogOf), 0};
    // Queued dialogs are cancelled while the environment still has its frame and id, which the
    // filter's test reads.
    Eng_CancelMatching(e, &filter);
  }
  if (env->keyed_node != 0) Frm_ReleaseKeyedList(e, CellRef(env->keyed_node));
  // Clearing the node keeps a released list from being used again; a later wait would create a new
  // one.
  env->keyed_node = 0;
}

// ---- The window members ----

int32_t Bind_WindowAlert(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  return Dialog(context, self, arguments, SCRIPT_DIALOG_ALERT);
}

int32_t Bind_WindowConfirm(ScriptContext* context, JsObject self, JsObject,
                           JsValueStack* arguments) {
  return Dialog(context, self, arguments, SCRIPT_DIALOG_CONFIRM);
}

int32_t Bind_WindowPrompt(ScriptContext* context, JsObject self, JsObject,
                          JsValueStack* arguments) {
  return Dialog(context, self, arguments, SCRIPT_DIALOG_PROMPT);
}

int32_t Bind_WindowClose(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  // The posting result is ignored: the script gets undefined whether or not the message was
  // queued.
  if (frame != nullptr) Bind_RequestCloseWindow(context, self, frame->view, frame);
  Js_ReturnUndefined(context);
  return 0;
}

ScriptDialogHooks Bind_ScriptDialogHooks(void* host) {
  ScriptDialogHooks hooks = {};
  // This pointer comes back as the first argument of each hook and is cast to ScriptHost there, so
  // it must point to one.
  hooks.context = host;
  hooks.resume_script = Resume;
  hooks.set_dialog_answer = SetAnswer;
  hooks.set_dialog_text = SetText;
  hooks.set_dialog_frame = SetFrame;
  return hooks;
}
