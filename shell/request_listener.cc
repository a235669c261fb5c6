#include "shell/request_listener.h"

#include "shell/engine_host.h"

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
constexpr intptr_t kTypeCount = intptr_t(sizeof kOperations / sizeof kOperations[0]);
static_assert(kTypeCount == 38, "types 0-37");

// Flags word bits that route a type without an operation of its own.
enum : intptr_t {
  kFlagCallbackAfter = 2,    // the callback message
  kFlagCallbackInstead = 4,  // a download notice
};

}  // namespace

int CEngineRequestListener::Attach(CBrowserCore* core) {
  m_core = core;
  m_engine = core ? core->GetEngineInstance() : nullptr;
  m_mainFrame = core ? core->GetMainFrame() : nullptr;
  return 0;
}

int Shell_DispatchToListener(CEngineRequestListener* listener, EngineMessage* message,
                             MessageAnswer* answer) {
  if (!listener || !message) return 0;
  const intptr_t type = message->type;
  Operation operation = type >= 0 && type < kTypeCount ? kOperations[type] : nullptr;
  if (!operation) {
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
