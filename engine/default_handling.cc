// Default handling: the preset answer of each type, and carrying out the
// host's decision once it hands a message back.
#include <cstring>

#include "base/mem.h"
#include "crypto/ssl_conn.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "net/loader_services.h"

namespace {

// Gives messages their preset answers and carries out the answer that comes back from the host.
// The preset functions fill the answer's words according to the type's entry in kEngMessageInfo.
// Later Eng_DefaultHandleMessage hands message and answer to Act, which switches on the type and
// calls the frame, loader, script, plug-in or SSL code reached through the instance. Service
// tables and their hooks may be null and are tested before use. The message has to stay whole
// until Act returns, because its words hold the requests, buffers and lists the handlers work on;
// it is released after that.
enum : int32_t {
  // Answer words.
  A_DECISION = 0,
  A_SECOND = 1,
  A_THIRD = 2,
  A_FOURTH = 3,
  A_FIFTH = 4,
  // Type 5.
  W_REDIRECT_STATUS = 5,
  W_REDIRECT_METHOD = 7,
  W_REDIRECT_LOCATION = 9,
  // Type 3.
  W_COOKIE_URL = 5,
  W_COOKIE_TEXT = 6,
  // Type 7.
  W_AUTH_VALUE_5 = 5,
  W_AUTH_VALUE_6 = 6,
  W_AUTH_CHALLENGE = 7,
  W_AUTH_REALM = 8,
  W_AUTH_PROXY = 12,
  W_AUTH_PORT = 13,
  // Types 8 and 9.
  W_CERT_REASON = 5,
  // Types 10-13.
  W_OPEN_BY = 7,
  W_OPEN_HAS_REQUEST = 8,
  W_OPEN_REQUEST = 9,
  W_OPEN_ORIGIN = 37,
  W_OPEN_SCRIPT = 40,
  // Type 14.
  W_CLOSE_VALUE = 6,
  // Type 15.
  W_PLUGIN_KIND = 5,
  W_PLUGIN_REQUEST = 6,
  W_PLUGIN_TEXT = 9,
  // Type 16.
  W_OPTION = 5,
  // Type 2.
  W_HISTORY_ORIGIN = 8,
  W_HISTORY_COUNT = 11,
  W_HISTORY_LIST = 12,
  // Type 1.
  W_RESOURCE_REQUEST = 5,
  W_RESOURCE_RECORD = 31,
  // Type 34.
  W_PROCESSOR_ATOM = 6,
};

enum : intptr_t {
  STATUS_TEMPORARY_REDIRECT = 307,
  OPENED_BY_SCRIPT = 8,
  RESULT_OUT_OF_MEMORY = -6,
  PLUGIN_ALLOWED = 16,
  PLUGIN_REFUSED = 32,
  SCRIPT_PHASE_1 = 1,
  SCRIPT_PHASE_2 = 2,
};

intptr_t Word(const EngineMessage* message, int32_t n) {
  return Eng_MessageWord(message, n);
}

template <typename T>
T* As(intptr_t word) {
  return reinterpret_cast<T*>(word);
}

// Unpacks an origin from three consecutive words. The first packs two 16-bit kinds, the low half
// for kind and the next 16 bits for first_kind, so 0x00020001 gives kind 1 and first_kind 2. The
// other two words are value and first_value.
ActionOrigin OriginAt(const EngineMessage* message, int32_t n) {
  const intptr_t kinds = Word(message, n);
  ActionOrigin origin;
  origin.kind = int16_t(kinds & 0xFFFF);
  origin.first_kind = int16_t((kinds >> 16) & 0xFFFF);
  origin.value = Word(message, n + 1);
  origin.first_value = Word(message, n + 2);
  return origin;
}

constexpr intptr_t kFormSubmission = 1;  // a request's form word

// The request lies inline in the message, n pointer-sized words from its start. The result points
// into the message and is no copy, so it must not be used once the message is released.
LoadRequest* RequestAt(EngineMessage* message, int32_t n) {
  return reinterpret_cast<LoadRequest*>(reinterpret_cast<intptr_t*>(message) + n);
}

// A user name, password or prompt text of an answer as a new buffer (a null
// word is empty); null when memory runs out.
StrBuf AnswerText(intptr_t word) {
  return Str_BufFromCStr(word != 0 ? As<const char>(word) : "");
}

// A buffer's text where it stands now; the message keeps the buffer for
// the length of the call.
const char* BufText(intptr_t word) {
  return word != 0 ? static_cast<const char*>(*reinterpret_cast<StrBuf>(word)) : "";
}

int32_t BufLength(intptr_t word) {
  return word != 0 ? Str_BufLength(reinterpret_cast<StrBuf>(word)) : 0;
}

// Calls the resume hook twice, phase 1 with a last argument of 0 and then phase 2 with 1. Callers
// store the dialog's answer, text or frame before coming here, so that it is in place when the
// script goes on.
void ResumeScript(EngineInstance* instance, intptr_t script) {
  const ScriptDialogHooks* s = instance->scripts;
  if (s == nullptr || s->resume_script == nullptr) return;
  s->resume_script(s->context, script, SCRIPT_PHASE_1, 0);
  s->resume_script(s->context, script, SCRIPT_PHASE_2, 1);
}

// Type 0: start the load the host allowed, and give back the count the
// post took unless the started load took it over.
intptr_t LoadUrl(EngineInstance* instance, EngineMessage* message, const MessageAnswer* answer) {
  const FrameServices* f = instance->frames;
  if (f == nullptr) return 1;
  auto* frame = As<FrameRecord>(message->target);
  intptr_t result = 1;
  // Stays 0 when the host refused, when there is no start hook, or when start_load does not set
  // it. In those cases the parent frame is told below that this child's load is done.
  int taken = 0;
  if (answer->words[A_DECISION] != 0 && f->start_load != nullptr) {
    const ActionOrigin origin = OriginAt(message, ENG_LOAD_ORIGIN);
    LoadRequest* request = RequestAt(message, ENG_LOAD_REQUEST);
    // The value word names the form a submission sends; any other load
    // names the history entry it loads for (0 for none).
    const intptr_t entry =
        request->words[LREQ_EXTRA_WORD] == kFormSubmission ? 0 : Word(message, ENG_LOAD_VALUE);
    const int32_t started = f->start_load(f->context, frame, request, &origin,
                                          Word(message, ENG_LOAD_KEY), entry, &taken);
    // Other failure codes of start_load still answer 1; running out of memory is the one that
    // turns the result to 0.
    if (started == RESULT_OUT_OF_MEMORY) result = 0;
  }
  EngineView* view = f->view_of != nullptr ? f->view_of(f->context, frame) : nullptr;
  if (!taken) {
    FrameRecord* parent = f->parent_frame != nullptr ? f->parent_frame(f->context, frame) : nullptr;
    if (parent != nullptr && f->child_load_done != nullptr)
      f->child_load_done(f->context, parent, frame);
  }
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, -1, frame, 0, 0);
  return result;
}

// Type 1: start the sub-resource load the host allowed with the loader;
// the page's resource record learns the load (0 when refused or failed).
intptr_t LoadResource(EngineInstance* instance, EngineMessage* message,
                      const MessageAnswer* answer) {
  const FrameServices* f = instance->frames;
  const LoaderServices* l = instance->loader;
  auto* frame = As<FrameRecord>(message->target);
  EngineView* view =
      f != nullptr && f->view_of != nullptr ? f->view_of(f->context, frame) : nullptr;
  intptr_t result = 1;
  intptr_t load = 0;
  if (answer->words[A_DECISION] != 0) {
    // Once the host has allowed the load, a missing loader counts as a failed start: the result is
    // 0 and the resource record is told load 0. A refusal also reports load 0 but keeps the result
    // at 1.
    if (l == nullptr || l->start_request == nullptr ||
        l->start_request(l->context, RequestAt(message, W_RESOURCE_REQUEST), &load) != 0) {
      load = 0;
      result = 0;
    } else if (view != nullptr && f->change_pending_loads != nullptr) {
      // The started load is counted before the message's own count is given back below. A view
      // with one pending load thus goes from 1 to 2 and back to 1, and does not pass through 0
      // while the resource is still loading.
      f->change_pending_loads(f->context, view, +1, frame, load, 1);
    }
  }
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, -1, frame, 0, 1);
  if (f != nullptr && f->resource_decided != nullptr)
    f->resource_decided(f->context, frame, Word(message, W_RESOURCE_RECORD), load);
  return result;
}

// Type 2: the view history carries out or drops the navigation.
intptr_t HistoryGo(EngineInstance* instance, EngineMessage* message, const MessageAnswer* answer) {
  const FrameServices* f = instance->frames;
  if (f == nullptr || f->history_complete == nullptr) return 1;
  auto list = reinterpret_cast<MemHandle>(Word(message, W_HISTORY_LIST));
  // The list is a memory handle, locked just for the length of the call, so the hook must not keep
  // the entries pointer. Without a list it gets null entries. The hook runs for a refusal too and
  // reads the decision from its last argument.
  const auto* entries =
      list != nullptr ? static_cast<const HistoryFrameEntry*>(Mem_LockHandle(list)) : nullptr;
  const ActionOrigin origin = OriginAt(message, W_HISTORY_ORIGIN);
  const intptr_t result = f->history_complete(f->context, As<EngineView>(message->target), message,
                                              entries, int32_t(Word(message, W_HISTORY_COUNT)),
                                              &origin, answer->words[A_DECISION]);
  if (list != nullptr) Mem_UnlockHandle(list);
  return result;
}

// Settles a request that waits for a log-in. A decision of 0 cancels it; anything else passes on
// the user name and password, together with the challenge, realm, proxy and port words the message
// carries and two further words of the answer.
intptr_t Credentials(EngineInstance* instance, EngineMessage* message,
                     const MessageAnswer* answer) {
  const LoaderServices* l = instance->loader;
  if (l == nullptr) return 1;
  if (answer->words[A_DECISION] == 0) {
    if (l->cancel_credentials != nullptr) l->cancel_credentials(l->http, message->target);
    return 1;
  }
  // A yes without a user name or a password answers with an empty one: the
  // request must not be left waiting once its question is gone.
  StrBuf user = AnswerText(answer->words[A_SECOND]);
  StrBuf password = AnswerText(answer->words[A_THIRD]);
  intptr_t result = 1;
  if (user == nullptr || password == nullptr) {
    // Out of memory: nothing is left to answer the request later, so it ends.
    result = 0;
    if (l->cancel_credentials != nullptr) l->cancel_credentials(l->http, message->target);
  } else if (l->answer_credentials != nullptr) {
    // The two value words go in as word 6 and then word 5, the reverse of their order in the
    // message.
    l->answer_credentials(
        l->http, message->target, Word(message, W_AUTH_VALUE_6), Word(message, W_AUTH_VALUE_5),
        BufText(Word(message, W_AUTH_CHALLENGE)), BufLength(Word(message, W_AUTH_CHALLENGE)),
        BufText(Word(message, W_AUTH_REALM)), BufLength(Word(message, W_AUTH_REALM)),
        BufText(reinterpret_cast<intptr_t>(user)), BufText(reinterpret_cast<intptr_t>(password)),
        Word(message, W_AUTH_PROXY), Word(message, W_AUTH_PORT), answer->words[A_FOURTH],
        answer->words[A_FIFTH]);
  }
  // The hook received bare text pointers, so it must have copied whatever it keeps by now. If just
  // one of the two copies could be made, that one is freed here as well.
  if (user != nullptr) Mem_FreeBuffer(user);
  if (password != nullptr) Mem_FreeBuffer(password);
  return result;
}

// The decision word is the new window's frame here, 0 for none, not a yes or no. The message's
// request is loaded into that frame only if the second word is nonzero and the message has a
// request. When a script asked for the window, it is given the frame word and resumed even if that
// word is 0, so a refused window does not leave the script waiting.
intptr_t OpenWindow(EngineInstance* instance, EngineMessage* message, const MessageAnswer* answer) {
  const FrameServices* f = instance->frames;
  intptr_t result = 1;
  auto* frame = As<FrameRecord>(answer->words[A_DECISION]);
  if (answer->words[A_SECOND] != 0 && Word(message, W_OPEN_HAS_REQUEST) != 0 && frame != nullptr &&
      f != nullptr && f->start_load != nullptr) {
    const ActionOrigin origin = OriginAt(message, W_OPEN_ORIGIN);
    int taken = 0;
    if (f->start_load(f->context, frame, RequestAt(message, W_OPEN_REQUEST), &origin, 0, 0,
                      &taken) == RESULT_OUT_OF_MEMORY)
      result = 0;
  }
  if (Word(message, W_OPEN_BY) == OPENED_BY_SCRIPT) {
    const ScriptDialogHooks* s = instance->scripts;
    const intptr_t script = Word(message, W_OPEN_SCRIPT);
    if (s != nullptr && s->set_dialog_frame != nullptr)
      s->set_dialog_frame(s->context, script, answer->words[A_DECISION]);
    ResumeScript(instance, script);
  }
  return result;
}

intptr_t CloseWindow(EngineInstance* instance, EngineMessage* message,
                     const MessageAnswer* answer) {
  if (answer->words[A_DECISION] == 0) return 1;
  auto* view = As<EngineView>(message->target);
  const FrameServices* f = instance->frames;
  FrameRecord* top = f != nullptr && f->top_frame != nullptr && view != nullptr
                         ? f->top_frame(f->context, view)
                         : nullptr;
  // A nonzero answer from request_close ends the work here without a window-closed message. With
  // no top frame, no hook or an answer of 0, the message is posted at once and the result of that
  // post becomes the result.
  if (top != nullptr && f->request_close != nullptr &&
      f->request_close(f->context, top, view, Word(message, W_CLOSE_VALUE)))
    return 1;
  return Eng_PostWindowClosed(instance, view);
}

// Marks the request allowed (16) or refused (32) before running it. The order matters because
// run_request is called for refusals too and is not passed the decision, so the state has to be
// set by then. If run_request answers 0, finish_request is skipped and the result is 0.
intptr_t PluginRequest(EngineInstance* instance, EngineMessage* message,
                       const MessageAnswer* answer) {
  const PluginHostHooks* p = instance->plugins;
  if (p == nullptr) return 1;
  const intptr_t host = message->target;
  const intptr_t request = Word(message, W_PLUGIN_REQUEST);
  if (p->set_request_state != nullptr)
    p->set_request_state(host, request,
                         answer->words[A_DECISION] != 0 ? PLUGIN_ALLOWED : PLUGIN_REFUSED);
  if (p->run_request == nullptr) return 1;
  if (!p->run_request(host, Word(message, W_PLUGIN_KIND),
                      reinterpret_cast<StrBuf>(Word(message, W_PLUGIN_TEXT)), request))
    return 0;
  if (p->finish_request != nullptr) p->finish_request(host, request);
  return 1;
}

// Carries out the decision for the message's type; answers the result.
intptr_t Act(EngineInstance* instance, EngineMessage* message, const MessageAnswer* answer) {
  const LoaderServices* l = instance->loader;
  const FrameServices* f = instance->frames;
  const ScriptDialogHooks* s = instance->scripts;
  const intptr_t yes = answer->words[A_DECISION];
  switch (message->type) {
    case ENG_MSG_LOAD_URL:
      return LoadUrl(instance, message, answer);
    case ENG_MSG_COOKIE_PROMPT:
      // A refusal needs no call: the cookie is just not stored.
      if (yes != 0 && l != nullptr && l->store_cookie != nullptr)
        l->store_cookie(
            l->http, message->target, reinterpret_cast<StrAtom>(Word(message, W_COOKIE_URL)),
            BufText(Word(message, W_COOKIE_TEXT)), BufLength(Word(message, W_COOKIE_TEXT)));
      return 1;
    case ENG_MSG_HTTP_CONTROL:
    case ENG_MSG_POST_CONFIRM:
      if (l != nullptr) {
        // Both types wait on the same kind of question, so the decision merely picks the hook,
        // resume or cancel, and the call is otherwise identical.
        auto step = yes != 0 ? l->resume_after_confirm : l->cancel_after_confirm;
        if (step != nullptr) step(l->http, message->target);
      }
      return 1;
    case ENG_MSG_REDIRECT:
      // On a yes the second answer word travels along as the method for the new request.
      // Eng_PresetRedirectAnswer fills that word in beforehand.
      if (l != nullptr && yes != 0 && l->answer_redirect != nullptr)
        l->answer_redirect(l->http, message->target, answer->words[A_SECOND],
                           reinterpret_cast<StrAtom>(Word(message, W_REDIRECT_LOCATION)));
      else if (l != nullptr && yes == 0 && l->cancel_redirect != nullptr)
        l->cancel_redirect(l->http, message->target);
      return 1;
    case ENG_MSG_CREDENTIALS:
      return Credentials(instance, message, answer);
    // The question may outlive its connection (a stop, a close of the
    // window while it is open): an answer to a connection no longer open
    // and waiting goes nowhere.
    case ENG_MSG_SERVER_CERT:
      if (Ssl_IsWaitingConnection(instance->ssl_in_use,
                                  reinterpret_cast<SslHandle>(message->target)))
        Ssl_AnswerServerCertPrompt(reinterpret_cast<SslHandle>(message->target),
                                   uint32_t(Word(message, W_CERT_REASON)), yes != 0);
      return 1;
    case ENG_MSG_CLIENT_CERT:
      // The decision is passed on as a signed number, not reduced to yes or no as for the server
      // certificate. The no-certificate preset is -1, which a test against 0 would take for a yes.
      if (Ssl_IsWaitingConnection(instance->ssl_in_use,
                                  reinterpret_cast<SslHandle>(message->target)))
        Ssl_AnswerClientCertPrompt(reinterpret_cast<SslHandle>(message->target), int32_t(yes));
      return 1;
    case ENG_MSG_SCRIPT_ALERT:
      ResumeScript(instance, message->target);
      return 1;
    case ENG_MSG_SCRIPT_CONFIRM:
      // The answer has to be stored before ResumeScript runs, since the resumed script continues
      // with it.
      if (s != nullptr && s->set_dialog_answer != nullptr)
        s->set_dialog_answer(s->context, message->target, answer);
      ResumeScript(instance, message->target);
      return 1;
    case ENG_MSG_SCRIPT_PROMPT: {
      // A yes without a text enters an empty one. When the copy fails the
      // script still resumes, as if cancelled: its question is gone, so
      // nothing could answer it later.
      intptr_t result = 1;
      if (yes != 0) {
        // The hook takes over the buffer, so it is not freed after the call; it is freed here only
        // when there is no hook to take it. On a cancel no text is set at all and the script just
        // resumes.
        StrBuf text = AnswerText(answer->words[A_SECOND]);
        if (text == nullptr)
          result = 0;
        else if (s != nullptr && s->set_dialog_text != nullptr)
          s->set_dialog_text(s->context, message->target, text);
        else
          Mem_FreeBuffer(text);
      }
      ResumeScript(instance, message->target);
      return result;
    }
    case ENG_MSG_OPEN_WINDOW:
      return OpenWindow(instance, message, answer);
    case ENG_MSG_CLOSE_WINDOW:
      return CloseWindow(instance, message, answer);
    case ENG_MSG_PLUGIN_REQUEST:
      return PluginRequest(instance, message, answer);
    case ENG_MSG_VIEW_OPTION:
      if (f != nullptr && f->apply_view_option != nullptr) {
        // The four option words, 5 to 8 of the message, are copied to a local array that ends with
        // this block, so the hook must copy what it wants to keep.
        const intptr_t option[4] = {Word(message, W_OPTION), Word(message, W_OPTION + 1),
                                    Word(message, W_OPTION + 2), Word(message, W_OPTION + 3)};
        f->apply_view_option(f->context, As<FrameRecord>(message->target), option);
      }
      return 1;
    case ENG_MSG_LOAD_RESOURCE:
      return LoadResource(instance, message, answer);
    case ENG_MSG_PROCESSOR_ANSWER:
      if (f != nullptr && f->processor_answer != nullptr)
        f->processor_answer(f->context, As<FrameRecord>(message->target), message->aux,
                            reinterpret_cast<StrAtom>(Word(message, W_PROCESSOR_ATOM)), yes);
      return 1;
    case ENG_MSG_HISTORY_GO:
      return HistoryGo(instance, message, answer);
    // These types carry no decision to act on. Listing them keeps them out of the default branch,
    // where a callback word could be called.
    case ENG_MSG_CONTENT_TO_HOST:
    case ENG_MSG_CONTENT_DONE:
    case ENG_MSG_WINDOW_CLOSED:
    case ENG_MSG_FRAME_LOAD_EVENT:
    case ENG_MSG_BUSY_STATE:
    case ENG_MSG_LOCATION_CHANGED:
    case ENG_MSG_LOAD_ERROR:
    case ENG_MSG_XML_ERROR:
    case ENG_MSG_WML_ERRORS:
    case ENG_MSG_INPUT_NOTICE:
    case ENG_MSG_SETTINGS_APPLIED:
      return 1;
    default: {
      // The flag is tested along with the word, so that a value standing in this word of an
      // unflagged message is not called as a function. The callback's result becomes the result of
      // the whole handling.
      const intptr_t callback = Word(message, ENG_WORD_CALLBACK);
      if ((message->flags & ENG_MSG_CALLER_DEFINED) && callback != 0)
        return reinterpret_cast<MessageCallbackFn>(callback)(instance, message,
                                                             const_cast<MessageAnswer*>(answer));
      return 1;
    }
  }
}

}  // namespace

// Presets a yes together with the method to follow the redirect with. Status 307 keeps the method
// the message carries; other statuses switch to GET. A POST answered with 302 is thus repeated as
// GET, while one answered with 307 stays a POST.
void Eng_PresetRedirectAnswer(const EngineMessage* message, MessageAnswer* answer) {
  answer->words[A_DECISION] = 1;
  answer->words[A_SECOND] = Word(message, W_REDIRECT_STATUS) == STATUS_TEMPORARY_REDIRECT
                                ? Word(message, W_REDIRECT_METHOD)
                                : intptr_t(LOAD_METHOD_GET);
}

// Writes only the words the type's preset concerns and leaves the rest as they were, so a caller
// that needs the other words to be zero must clear the answer first.
void Eng_PresetAnswer(const EngineMessage* message, MessageAnswer* answer) {
  // The type is used as an index into kEngMessageInfo below, so one outside the table returns here
  // with the answer untouched.
  if (message->type < 0 || message->type >= ENG_MESSAGE_TYPES) return;
  switch (kEngMessageInfo[message->type].preset) {
    case ENG_PRESET_GO:
      answer->words[A_DECISION] = 1;
      break;
    case ENG_PRESET_REFUSE:
      answer->words[A_DECISION] = 0;
      break;
    case ENG_PRESET_REDIRECT:
      Eng_PresetRedirectAnswer(message, answer);
      break;
    case ENG_PRESET_NO_LOGIN:
      answer->words[A_DECISION] = answer->words[A_SECOND] = answer->words[A_THIRD] = 0;
      break;
    case ENG_PRESET_NO_CERT:
      answer->words[A_DECISION] = -1;
      break;
    case ENG_PRESET_CANCELLED:
      answer->words[A_DECISION] = answer->words[A_SECOND] = 0;
      break;
    case ENG_PRESET_NO_FRAME:
      answer->words[A_DECISION] = 0;
      // The load is allowed in advance although there is no frame yet. A host that fills in just
      // the frame word gets the message's request loaded into it, because OpenWindow tests both
      // words.
      answer->words[A_SECOND] = 1;
      break;
    default:
      break;
  }
}

// Releases the message on both paths, so a message may be passed here once and must not be used by
// the caller afterwards.
intptr_t Eng_DefaultHandleMessage(EngineInstance* instance, EngineMessage* message,
                                  const MessageAnswer* answer) {
  // A cancelled message is released without looking at its target or its answer, and the host is
  // not woken, as nothing was done.
  if (message->flags & ENG_MSG_CANCELLED) {
    Eng_ReleaseMessage(message);
    return 1;
  }
  const intptr_t result = Act(instance, message, answer);
  Eng_ReleaseMessage(message);
  // The wake-up comes last because acting on the message may have started a load or resumed a
  // script, which can leave the host new work.
  Eng_WakeHost(instance);
  return result;
}
