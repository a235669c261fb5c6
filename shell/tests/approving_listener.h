// A request listener that approves every document and sub-resource load
// and follows every redirect, for tests and benchmarks that load pages through the whole program (the
// browser's own listener does not answer load requests yet).
#pragma once

#include "engine/posters.h"
#include "shell/request_listener.h"

class ApprovingListener : public CEngineRequestListener {
 public:
  void Approve(EngineMessage* m, MessageAnswer* a) {
    a->words[0] = 1;
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnLoadUrl(EngineMessage* m, MessageAnswer* a) override { Approve(m, a); }
  void OnLoadRequest(EngineMessage* m, MessageAnswer* a) override { Approve(m, a); }
  // A redirect is followed, as the browser's listener follows one that
  // changes no protocol (the base leaves the question unanswered, and the
  // load would wait for ever).
  void OnRedirectConfirm(EngineMessage* m, MessageAnswer* a) override { Approve(m, a); }
  // Downloads go on as the engine's default handling runs them (the base
  // drops their notices).
  void OnDownloadNotice(EngineMessage* m, MessageAnswer* a) override {
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
};
