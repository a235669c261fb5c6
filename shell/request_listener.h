// The request listener: one virtual operation per engine message type,
// which the browser core's dispatcher calls for every message the event
// pump takes out of the engine's queue.
//
// The base decides nothing on the user's behalf: it lets the engine go on
// where nothing needs asking (sub-resource loads, history moves, plug-in
// requests, progress, view options, closed windows) and leaves every
// question to the pump, which runs the message's drop callback and
// releases it: nothing is loaded, allowed or stored. It refuses every URL.
// The browser's listener (shell/browser_listener.h) overrides the
// operations that ask.
//
// Every message operation takes the message and the answer the engine
// preset for its type; what it returns is not used.
#pragma once

#include <cstdint>
#include <string>

#include "device/ui/ui.h"
#include "engine/message.h"

class CBrowserCore;
class CMainFrame;
struct FrameRecord;
struct EngineInstance;

class CEngineRequestListener {
 public:
  CEngineRequestListener() = default;
  CEngineRequestListener(const CEngineRequestListener&) = delete;
  CEngineRequestListener& operator=(const CEngineRequestListener&) = delete;
  virtual ~CEngineRequestListener() = default;

  // Keeps the core and takes the engine and the main frame from it.
  virtual int Attach(CBrowserCore* core);
  virtual void Detach() {}
  // Hands message and answer to the engine's default handling, which
  // carries the decision out and releases the message.
  virtual intptr_t Default(EngineMessage* message, MessageAnswer* answer);
  // 1 when the engine may load the load request that `message` carries
  // from word `request_word` into `target`; the base refuses.
  virtual int CheckUrlScheme(HWND parent, FrameRecord* target, const EngineMessage* message,
                             int32_t request_word, int from_open);
  // 1 to go on with an action the text describes; the base says no.
  virtual int ConfirmAction(HWND parent, FrameRecord* target, int by_script, const char16_t* text,
                            const char16_t* caption, int ask, int skip);

  // Remembers what the user typed into the form that a load (type 0) or a
  // new window (type 13) submits, when the preference UseEditAssist is on;
  // a log-in's password only once the user agreed.
  void RecordSubmission(const EngineMessage* message);
  // Asks once whether the password typed for the host may be saved: 1 yes.
  virtual int AskToSavePassword(const std::string& host);

  // In the order of the message types they answer.
  virtual void OnLoadUrl(EngineMessage* message, MessageAnswer* answer);           // 0
  virtual void OnLoadRequest(EngineMessage* message, MessageAnswer* answer);       // 1
  virtual void OnOpenUrl(EngineMessage*, MessageAnswer*) {}           // 32
  virtual void OnElementText(EngineMessage*, MessageAnswer*) {}       // 33
  virtual void OnHistoryGo(EngineMessage* message, MessageAnswer* answer);         // 2
  virtual void OnCookiePrompt(EngineMessage*, MessageAnswer*) {}      // 3
  virtual void OnHttpControl(EngineMessage* message, MessageAnswer* answer);       // 4
  virtual void OnRedirectConfirm(EngineMessage*, MessageAnswer*) {}   // 5
  virtual void OnPostConfirm(EngineMessage*, MessageAnswer*) {}       // 6
  virtual void OnAuthRequest(EngineMessage*, MessageAnswer*) {}       // 7
  virtual void OnServerCertPrompt(EngineMessage*, MessageAnswer*) {}  // 8
  virtual void OnClientCertChoice(EngineMessage*, MessageAnswer*) {}  // 9
  virtual void OnScriptAlert(EngineMessage*, MessageAnswer*) {}       // 10
  virtual void OnScriptConfirm(EngineMessage*, MessageAnswer*) {}     // 11
  virtual void OnScriptPrompt(EngineMessage*, MessageAnswer*) {}      // 12
  virtual void OnOpenWindow(EngineMessage*, MessageAnswer*) {}        // 13
  virtual void OnCloseWindow(EngineMessage*, MessageAnswer*) {}       // 14
  virtual void OnPluginRequest(EngineMessage* message, MessageAnswer* answer);     // 15
  virtual void OnViewOption(EngineMessage* message, MessageAnswer* answer);        // 16
  virtual void OnContentToHost(EngineMessage*, MessageAnswer*) {}     // 17
  virtual void OnContentToHost2(EngineMessage*, MessageAnswer*) {}    // 18
  virtual void OnDownloadProgress(EngineMessage* message, MessageAnswer* answer);  // 19
  virtual void OnWindowClosed(EngineMessage* message, MessageAnswer* answer);      // 20
  virtual void OnNetworkStatus(EngineMessage*, MessageAnswer*) {}     // 21
  virtual void OnFrameLoadState(EngineMessage*, MessageAnswer*) {}    // 22
  virtual void OnFrameLoadEvent(EngineMessage*, MessageAnswer*) {}    // 23
  virtual void OnBusyState(EngineMessage*, MessageAnswer*) {}         // 24
  virtual void OnLocationChanged(EngineMessage* message, MessageAnswer* answer);   // 25
  virtual void OnProgress(EngineMessage* message, MessageAnswer* answer);          // 26
  virtual void OnLoadError(EngineMessage*, MessageAnswer*) {}         // 27
  virtual void OnXmlError(EngineMessage*, MessageAnswer*) {}          // 28
  virtual void OnWmlError(EngineMessage*, MessageAnswer*) {}          // 29
  virtual void OnInputError(EngineMessage*, MessageAnswer*) {}        // 30
  virtual void OnFormControlMessage(EngineMessage*, MessageAnswer*) {}  // 31
  virtual void OnSettingsApplied(EngineMessage* message, MessageAnswer* answer);     // 37
  // Types without an operation of their own, by their flags word.
  virtual void OnCallbackMessage(EngineMessage*, MessageAnswer*) {}  // flag 2
  virtual void OnDownloadNotice(EngineMessage*, MessageAnswer*) {}  // flag 4

  EngineInstance* m_engine = nullptr;  // the core's engine; null before Attach
  CMainFrame* m_mainFrame = nullptr;   // parent of every prompt; null before Attach
  CBrowserCore* m_core = nullptr;      // the owner; null before Attach
};

// Hands a message to the listener operation of its type (34, 35, 36 and
// unknown types by their flags: 4 the download notice, else 2 the callback
// message, else nobody). Answers 1 when an operation was called.
int Shell_DispatchToListener(CEngineRequestListener* listener, EngineMessage* message,
                             MessageAnswer* answer);
