// The whole program on the headless screen, and screens compared with
// golden PNG files of shell/tests/golden (LARK_UPDATE_GOLDEN=1 rewrites
// them).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/browser_app.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/program.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/fixture.h"

namespace shelltest {

// ---- Golden screens ----

inline void ExpectScreenMatches(const std::string& name) {
  golden::ExpectScreenMatches("shell/tests/golden", name);
}

// ---- The program on the headless screen ----

// Runs the program's timers until the condition holds, for at most
// `seconds` of real time (servers on loopback are other processes).
template <typename Done>
bool RunUntil(Done done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    Drv_Advance(10);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class Program : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
  }
  void TearDown() override {
    if (started_) Shell_EndProgram(app_.get());
    app_.reset();
    Shell_SetStartParts(nullptr);
    ShellTest::TearDown();
  }
  void Start() {
    started_ = Shell_StartProgram(app_.get(), u"") == 1;
    ASSERT_TRUE(started_);
    Drv_RunUntilIdle();
    frame_ = Shell_GetMainFrame();
    core_ = GetBrowserCore();
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(core_, nullptr);
  }
  template <typename Done>
  bool RunUntil(Done done) {
    return shelltest::RunUntil(done);
  }
  std::unique_ptr<CBrowserApp> app_;
  bool started_ = false;
  CMainFrame* frame_ = nullptr;
  CBrowserCore* core_ = nullptr;
};

// The program loading pages from a loopback server: every load is approved,
// and Listen() hides the location bar so that screens compare the page alone
// (the bar would show an address with the server's port in it).
class PageProgram : public Program {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    Program::TearDown();
  }
  void Listen() {
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    frame_->ShowLocationBar(FALSE);
  }
  ApprovingListener listener_;
};

}  // namespace shelltest
