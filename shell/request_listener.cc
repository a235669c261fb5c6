/*
 * Receives the engine's messages and lets the browser answer them before the engine acts.
 * Shell_DispatchToListener picks a handler by message type, or by the flags when the type has
 * none. The handlers shown here do their own work or put a decision in the first answer word, then
 * pass message and answer to Default, which hands both to the engine. That order matters, since
 * the engine works from the answer it is given. Attach must come first, because the handlers rely
 * on the core, engine and main frame it stores.
 */
#include "shell/request_listener.h"

#include "device/device.h"
#include "engine/browsing_modes.h"
#include "engine/message_words.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "offline/webdata/input_history.h"
#include "plugins/plugin_host.h"
#include "shell/browser_window.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/web_data.h"

namespace {

using Operation = void (CEngineRequestListener::*)(EngineMessage*, MessageAnswer*);
using L = CEngineRequestListener;

// The operation of each engine message type; null where the flags decide.
constexpr Operation kOperations[] = {
    &L::OnLoadUrl,          &L::OnLoadRequest,       &L::OnHistoryGo,
    &L::OnCookiePrompt,     &L::OnHttpControl,       &L::OnRedirectConfirm,
    &L::OnPostConfirm,      &L::OnAuthRequest,       &L::OnServerCertPrompt,
    &L::OnClientCertChoice, &L::OnScriptAlert,       &L::OnScriptConfirm,
    &L::OnScriptPrompt,     &L::OnOpenWindow,        &L::OnCloseWindow,
    &L::OnPluginRequest,    &L::OnViewOption,        &L::OnContentToHost,
    &L::OnContentToHost2,   &L::OnDownloadProgress,  &L::OnWindowClosed,
    &L::OnNetworkStatus,    &L::OnFrameLoadState,    &L::OnFrameLoadEvent,
    &L::OnBusyState,        &L::OnLocationChanged,   &L::OnProgress,
    &L::OnLoadError,        &L::OnXmlError,          &L::OnWmlError,
    &L::OnInputError,       &L::OnFormControlMessage, &L::OnOpenUrl,
    &L::OnElementText,      nullptr,                 nullptr,
    nullptr,                &L::OnSettingsApplied,
};
// The message type is the index into the table, so an entry's position is its meaning and
// inserting one shifts all that follow. Types 34 to 36 are the null entries.
constexpr intptr_t kTypeCount = intptr_t(sizeof kOperations / sizeof kOperations[0]);
static_assert(kTypeCount == 38, "types 0-37");

// Flags word bits that route a type without an operation of its own.
enum : intptr_t {
  kFlagCallbackAfter = 2,    // the callback message
  kFlagCallbackInstead = 4,  // a download notice
};

}  // namespace

// Engine and main frame are read from the core once and kept, so a core that gets either later has
// to be attached again. A null core clears all three.
int CEngineRequestListener::Attach(CBrowserCore* core) {
  m_core = core;
  m_engine = core ? core->GetEngineInstance() : nullptr;
  m_mainFrame = core ? core->GetMainFrame() : nullptr;
  return 0;
}

// Without an engine this answers 0 and leaves the answer as the handler set it.
intptr_t CEngineRequestListener::Default(EngineMessage* message, MessageAnswer* answer) {
  return m_engine ? Eng_DefaultHandleMessage(m_engine, message, answer) : 0;
}

int CEngineRequestListener::CheckUrlScheme(HWND, FrameRecord*, const EngineMessage*, int32_t, int) {
  return 0;
}

int CEngineRequestListener::ConfirmAction(HWND, FrameRecord*, int, const char16_t*,
                                          const char16_t*, int, int) {
  return 0;
}

// Does nothing without a store or with the edit assist preference off; when there are no
// preferences at all, recording goes ahead.
void CEngineRequestListener::RecordSubmission(const EngineMessage* message) {
  WebDataStore* store = Shell_GetWebDataStore();
  CPreferencesStore* prefs = Shell_GetPreferences();
  if (!store || (prefs && !prefs->v.UseEditAssist)) return;
  std::string host;
  // The user is asked only when the submission holds a password, and the first call fills in the
  // host that the question names. A refusal drops just the password: the submission is still
  // recorded, with save_password 0.
  const int save_password = Store_SubmissionHasPassword(message, &host) && AskToSavePassword(host);
  Store_RecordSubmission(store, message, save_password);
}

int CEngineRequestListener::AskToSavePassword(const std::string& host) {
  const std::u16string text =
      u"Remember the password for " + Dev_Utf8ToUtf16(host) + u" in this browser?";
  // The core is told of the modal box before it opens and again after it closes; the two calls
  // must stay paired around it.
  if (m_core) m_core->BeginModal(1);
  const int yes = Shell_MessageBox(m_mainFrame ? m_mainFrame->m_hWnd : nullptr, text.c_str(),
                                   u"Save Password", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                  IDYES;
  if (m_core) m_core->EndModal();
  return yes ? 1 : 0;
}

void CEngineRequestListener::OnLoadUrl(EngineMessage* message, MessageAnswer* answer) {
  // The submission is recorded first, so a password question is settled before the engine gets the
  // load request.
  RecordSubmission(message);
  answer->words[0] =
      CheckUrlScheme(m_mainFrame ? m_mainFrame->m_hWnd : nullptr,
                     reinterpret_cast<FrameRecord*>(message->target), message, ENG_LOAD_REQUEST, 0);
  Default(message, answer);
}

// Nothing to ask: the engine goes on.
#define SHELL_GO_ON(Name)                                                    \
  void CEngineRequestListener::Name(EngineMessage* message, MessageAnswer* answer) { \
    answer->words[0] = 1;                                                    \
    Default(message, answer);                                                \
  }
SHELL_GO_ON(OnLoadRequest)
SHELL_GO_ON(OnHistoryGo)
#undef SHELL_GO_ON

// A plug-in library runs code of its own: it starts on a site only when
// the user says so (No is the default). The engine keeps the answer for
// the site and plug-in for the rest of the run.
void CEngineRequestListener::OnPluginRequest(EngineMessage* message, MessageAnswer* answer) {
  using namespace eng_words;
  // The browser's own plug-ins are allowed unasked.
  if (!Plg_RequestAsksUser(
          reinterpret_cast<const PluginHost*>(message->target),
          reinterpret_cast<const PluginInstance*>(Eng_MessageWord(message, W_PLUGIN_REQUEST)))) {
    // Setting 1 and returning here skips the question but still lets the engine finish the
    // request.
    answer->words[0] = 1;
    Default(message, answer);
    return;
  }
  // The request's texts lie in consecutive words from W_PLUGIN_TEXTS, each a handle to the
  // characters; a null handle reads as an empty text.
  const auto text_of = [message](int32_t n) {
    const auto buf = reinterpret_cast<StrBuf>(Eng_MessageWord(message, W_PLUGIN_TEXTS + n));
    return std::string(buf ? static_cast<const char*>(*buf) : "");
  };
  const auto* frame = reinterpret_cast<const FrameRecord*>(Eng_MessageWord(message, W_PLUGIN_FRAME));
  std::string site = frame ? Str_AtomText(Frm_GetDocumentUrl(frame)) : "";
  // Cuts the document's address down to scheme and host for the question. The search starts three
  // characters past the separator's position, since its own slashes would otherwise match: with a
  // four-letter scheme it starts at offset 7. An address without the separator, or with nothing
  // after the host, stays whole.
  if (const size_t scheme = site.find("://"); scheme != std::string::npos) {
    const size_t end = site.find_first_of("/?#", scheme + 3);
    if (end != std::string::npos) site.resize(end);
  }
  const std::u16string question = u"Allow the plug-in \"" + Dev_Utf8ToUtf16(text_of(1)) +
                                  u"\" to run on " + Dev_Utf8ToUtf16(site) + u"?";
  if (m_core) m_core->BeginModal(1);
  const int yes = Shell_MessageBox(m_mainFrame ? m_mainFrame->m_hWnd : nullptr, question.c_str(),
                                   u"Plug-in", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  if (m_core) m_core->EndModal();
  // Only Yes allows the plug-in; any other way of closing the box gives 0.
  answer->words[0] = yes ? 1 : 0;
  Default(message, answer);
}

// The engine carries out its own preset answer.
#define SHELL_PASS_ON(Name)                                                  \
  void CEngineRequestListener::Name(EngineMessage* message, MessageAnswer* answer) { \
    Default(message, answer);                                                \
  }
SHELL_PASS_ON(OnViewOption)
SHELL_PASS_ON(OnDownloadProgress)
SHELL_PASS_ON(OnLocationChanged)
SHELL_PASS_ON(OnProgress)
#undef SHELL_PASS_ON

// A Rapid-Render view is ready to show its pages in full: the frames that
// wait for the settings take the message's mode.
void CEngineRequestListener::OnSettingsApplied(EngineMessage* message, MessageAnswer* answer) {
  // Here the target is a view, whereas for a plug-in request it is the plug-in host. The waiting
  // frames are marked before the engine goes on; without an engine or view that step is skipped
  // and the message still passes on.
  auto* view = reinterpret_cast<EngineView*>(message->target);
  if (m_engine && view)
    Frm_MarkSettingsApplied(m_engine, view,
                            Eng_MessageWord(message, eng_words::W_SETTINGS_VALUE));
  Default(message, answer);
}

void CEngineRequestListener::OnHttpControl(EngineMessage* message, MessageAnswer* answer) {
  answer->words[0] = 0;  // the host takes no control of the load
  Default(message, answer);
}

void CEngineRequestListener::OnWindowClosed(EngineMessage* message, MessageAnswer* answer) {
  const auto* view =
      reinterpret_cast<const EngineView*>(Eng_MessageWord(message, eng_words::W_NOTICE_VIEW));
  // The browser window goes first, while the view named in the message can still be used to find
  // it; the engine's own handling follows.
  if (m_core && view) m_core->CloseWindowOfView(CBrowserWindow::FromView(view));
  Default(message, answer);
}

// Answers 1 when a handler ran and 0 when nobody took the message. The handlers write through
// answer unchecked, so it must point to a real record.
int Shell_DispatchToListener(CEngineRequestListener* listener, EngineMessage* message,
                             MessageAnswer* answer) {
  if (!listener || !message) return 0;
  const intptr_t type = message->type;
  // A type outside 0 to 37 is treated like a null entry and goes to the flags instead of reading
  // past the table.
  Operation operation = type >= 0 && type < kTypeCount ? kOperations[type] : nullptr;
  if (!operation) {
    // Flags count only for types without a handler, and the download notice is tested first: with
    // both bits set, flags 6, OnDownloadNotice runs and OnCallbackMessage does not.
    if (message->flags & kFlagCallbackInstead)
      operation = &L::OnDownloadNotice;
    else if (message->flags & kFlagCallbackAfter)
      operation = &L::OnCallbackMessage;
    else
      return 0;
  }
  (listener->*operation)(message, answer);
  return 1;
}
