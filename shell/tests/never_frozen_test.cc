// The window answers while a page waits or builds: a server that takes the
// connection and never answers leaves the engine asleep on the socket (no
// passes while nothing is due), the menu opens and closes meanwhile, and Stop
// ends the load at once; on every kind of heavy page Stop, tapped while the
// page builds, is served between two passes, ends the build and leaves the
// view painted and the engine quiet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "device/framework/afxwin.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "shell/browser_window.h"
#include "shell/resources.h"
#include "shell/tests/heavy_pages.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/silent_server.h"

namespace {

using shelltest::SilentServer;

// Runs what is queued the way the program's own loop does: the soft keys
// reach the menu bar before the window, and the idle step drops the
// temporary objects.
void PumpLikeTheProgram() {
  MSG msg;
  for (int guard = 0; guard < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
    if (msg.message == WM_QUIT) break;
    if (!Afx_PreTranslate(nullptr, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  AfxDeleteTempMap();
}

class NeverFrozen : public shelltest::PageProgram {
 protected:
  void TearDown() override {
    if (core_ && previous_ != &CountPass) Eng_PumpSetPostHook(&core_->m_pump, previous_);
    PageProgram::TearDown();
  }
  // Counts the engine's service passes from here on.
  void CountPasses() {
    passes_ = 0;
    previous_ = Eng_PumpSetPostHook(&core_->m_pump, CountPass);
  }
  static int32_t CountPass(EventPump* pump) {
    ++passes_;
    return previous_ ? previous_(pump) : ENG_IDLE;
  }
  static inline int64_t passes_ = 0;
  static inline PumpPostHook previous_ = &CountPass;
};

// Heavy pages (the generators' largest sizes) from python3's http.server;
// the test clock follows the program's work, so that each pass uses up its
// time budget and input comes due while the page builds, as on a device.
class StopsHeavyPages : public NeverFrozen, public ::testing::WithParamInterface<heavy::Kind> {
 protected:
  void TearDown() override {
    if (core_) Eng_PumpSetPostHook(&core_->m_pump, previous_);
    previous_ = &CountPass;
    server_.Stop();
    NeverFrozen::TearDown();
  }
  // After each engine pass: once the page's own document is being built,
  // Stop is tapped 200 ms later.
  static int32_t WatchPass(EventPump* pump) {
    ++passes_;
    StopsHeavyPages* self = current_;
    if (self && !self->stop_queued_) {
      StrAtom shown = Frm_GetDocumentUrl(self->Top());
      if (shown && self->url_ == Str_AtomText(shown)) {
        self->stop_queued_ = true;
        Drv_Wait(200);
        Drv_Call([self] { self->TapStop(); });
      }
    }
    return previous_ ? previous_(pump) : ENG_IDLE;
  }
  void TapStop() {
    built_at_stop_ = Html_FrameDocumentBuilt(Top()) != 0;
    passes_at_stop_ = passes_;
    PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
    stopped_ = true;
  }
  static inline StopsHeavyPages* current_ = nullptr;
  PythonFiles files_;
  sslpeer::Server server_;
  std::string url_;
  bool stop_queued_ = false;
  bool stopped_ = false;
  bool built_at_stop_ = false;
  int64_t passes_at_stop_ = 0;
};

// Ten times the benchmark's base (the long word a hundred times: a plain run
// of letters builds fast): heavy enough that 200 ms of work does not build
// them, also in the fastest build.
int64_t HeavySize(heavy::Kind kind) {
  constexpr int64_t kBase[heavy::kKinds] = {1000, 10000, 200, 1000, 100000, 10000};
  return kBase[kind] * (kind == heavy::kLongWord ? 100 : 10);
}

TEST_P(StopsHeavyPages, StopIsServedBetweenPassesAndEndsTheBuild) {
  const heavy::Kind kind = GetParam();
  ASSERT_TRUE(files_.ok());
  const std::string name = std::string(heavy::KindName(kind)) + ".html";
  files_.Write(name, heavy::Page(kind, HeavySize(kind)));
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
  Start();
  Listen();
  url_ = "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name;
  passes_ = 0;
  current_ = this;
  previous_ = Eng_PumpSetPostHook(&core_->m_pump, WatchPass);
  Drv_SetClockFollowsWork(true);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url_).c_str())), 1);
  const bool served = RunUntil([&] { return stopped_; });
  current_ = nullptr;
  ASSERT_TRUE(served);
  // Stop came while the page was still being built, after some passes.
  EXPECT_FALSE(built_at_stop_);
  EXPECT_GT(passes_at_stop_, 1);

  // The load ends at once; what was built is formatted in slices and stays
  // shown, the view is repainted, and the engine goes quiet.
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->pending_loads, 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  Drv_SetClockFollowsWork(false);
  StrAtom shown = Frm_GetDocumentUrl(Top());
  EXPECT_TRUE(shown && url_ == Str_AtomText(shown));
  RECT dirty;
  EXPECT_FALSE(GetUpdateRect(frame_->GetActiveBrowserWindow()->m_container.m_hWnd, &dirty, FALSE));
  passes_ = 0;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}

// Nested blocks are not among them: they build in linear time, and even
// fifty times the base is built before 200 ms of work (a larger page meets
// the memory limit first), so Stop cannot come during their build.
INSTANTIATE_TEST_SUITE_P(Kinds, StopsHeavyPages,
                         ::testing::Values(heavy::kUnclosedBold, heavy::kTable,
                                           heavy::kLongWord, heavy::kCreateElement),
                         [](const ::testing::TestParamInfo<heavy::Kind>& info) {
                           return std::string(heavy::KindName(info.param));
                         });

TEST_F(NeverFrozen, SilentServerLeavesTheWindowAnswering) {
  Start();
  Listen();
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return server.Connected(); }));
  Drv_Advance(100);  // the request goes out
  ASSERT_GT(View()->pending_loads, 0);

  // Two seconds of waiting cost a handful of passes: each wakes for a due
  // timer (the load's recheck, the page's own), none to ask the socket again.
  CountPasses();
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 40);
  EXPECT_GT(View()->pending_loads, 0);

  // The menu opens and closes while the load waits.
  HWND menu = nullptr;
  bool shown = false;
  Drv_Key(VK_TSOFT2);
  Drv_Call([&] {
    menu = Afx_TrackingMenuWindow();
    shown = menu != nullptr && IsWindowVisible(menu);
  });
  Drv_Key(VK_ESCAPE);
  PumpLikeTheProgram();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menu != nullptr && IsWindow(menu));
  EXPECT_GT(View()->pending_loads, 0);

  // Stop ends the load within the next run of the loop, and the engine goes
  // quiet.
  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->pending_loads, 0);
  passes_ = 0;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}

}  // namespace
