/*
 * Passes key messages from shell windows to the engine as target events. Bind must come first:
 * until it supplies a main frame, no target is found and each key returns 0.
 */
#include "shell/key_adapter.h"

#include "engine/event_target.h"
#include "shell/browser_window.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"

void KeyAdapter::Bind(CEngineHost* host) {
  m_host = host;
  m_engine = host ? host->m_engine : nullptr;
  m_mainFrame = host ? host->m_pMainFrame : nullptr;
}

// Looked up afresh for each key, so switching tabs needs no new Bind.
EventTarget* KeyAdapter::Target() const {
  CBrowserWindow* window = m_mainFrame ? m_mainFrame->GetActiveBrowserWindow() : nullptr;
  return window && window->m_pView ? &window->m_eventTarget : nullptr;
}

int KeyAdapter::OnKeyDown(uint32_t virtual_key, uint32_t, uint32_t) {
  EventTarget* target = Target();
  return target ? Eng_TargetKeyDown(target, ENG_KEY_BASE + virtual_key, ENG_NO_CHARACTER, 0) : 0;
}

int KeyAdapter::OnKeyUp(uint32_t virtual_key, uint32_t, uint32_t) {
  EventTarget* target = Target();
  return target ? Eng_TargetKeyUp(target, ENG_KEY_BASE + virtual_key, ENG_NO_CHARACTER, 0) : 0;
}

int KeyAdapter::OnChar(uint32_t character, uint32_t, uint32_t) {
  EventTarget* target = Target();
  return target ? Eng_TargetKeyDown(target, ENG_KEY_BASE, character, 0) : 0;
}
