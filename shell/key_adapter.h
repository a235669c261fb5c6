// The key adapter: lets other shell windows send keys straight to the
// active browser window's event target, past the input hooks. The browser
// core embeds the browser's own adapter, whose key presses do nothing
// (they reach the engine through the core's key handling); releases and
// characters go through.
//
// Keys go in the engine's coding (the virtual key plus its key base; a
// character alone with the bare base). Results: what the engine's delivery
// answers; 0 when there is no active window or it has no event target.
#pragma once

#include <cstdint>

class CEngineHost;
class CMainFrame;
struct EngineInstance;
struct EventTarget;

class KeyAdapter {
 public:
  KeyAdapter() = default;
  virtual ~KeyAdapter() = default;
  KeyAdapter(const KeyAdapter&) = delete;
  KeyAdapter& operator=(const KeyAdapter&) = delete;

  // Keeps the host's engine and main frame, and the host.
  void Bind(CEngineHost* host);
  virtual int OnKeyDown(uint32_t virtual_key, uint32_t repeat, uint32_t flags);
  virtual int OnKeyUp(uint32_t virtual_key, uint32_t repeat, uint32_t flags);
  virtual int OnChar(uint32_t character, uint32_t repeat, uint32_t flags);

 protected:
  // The active browser window's event target, or null.
  EventTarget* Target() const;

  EngineInstance* m_engine = nullptr;
  CMainFrame* m_mainFrame = nullptr;
  CEngineHost* m_host = nullptr;
};

class BrowserKeyAdapter : public KeyAdapter {
 public:
  int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
};
