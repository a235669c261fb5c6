// The busy animations in the running program: the page animation turns
// over the Go button while a view loads (pages from a loopback server that
// never answers, so loads stay under way until they are stopped) and the
// Reload button shows Stop meanwhile; the download animation shows while
// downloads run; a tap on the page animation acts like the Go button; the
// windows are compared with goldens frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "device/ui/driver.h"
#include "device/ui/ui.h"
#include "engine/views.h"
#include "shell/browser_app.h"
#include "shell/browser_listener.h"
#include "shell/browser_window.h"
#include "shell/busy_animation.h"
#include "shell/connection.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/silent_server.h"

namespace {

using shelltest::SilentServer;

// Loads approved; busy states answered by the browser's own listener.
class BusyListener : public ApprovingListener {
 public:
  // Must be set before the listener is installed, because OnBusyState follows it without a null
  // check.
  CBrowserRequestListener* browser = nullptr;
  // Hands the message and its answer on unchanged, so the window's busy state and animation follow
  // real loads although this listener stands in the core's place.
  void OnBusyState(EngineMessage* m, MessageAnswer* a) override { browser->OnBusyState(m, a); }
};

// A window of the class, on any thread; null when none.
HWND FindOfClass(const char16_t* name) {
  // The callback is a captureless lambda, as a plain function pointer is needed, so the wanted
  // name and the result travel through the LPARAM in this struct.
  struct Search {
    const char16_t* name;
    HWND found;
  } search = {name, nullptr};
  // EnumWindows visits top-level windows whichever thread made them. Returning 1 goes on to the
  // next window, 0 ends the search at the first match.
  EnumWindows(
      [](HWND window, LPARAM context) -> int {
        auto* s = reinterpret_cast<Search*>(context);
        // Zeroed, so a failed GetClassNameW compares as an empty name. A class name longer than 63
        // characters is cut and would not match.
        char16_t buffer[64] = {};
        GetClassNameW(window, buffer, 64);
        if (std::u16string(buffer) != s->name) return 1;
        s->found = window;
        return 0;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// AfxRegisterWndClass derives the class name from its arguments, so asking with the same style
// gives the name the download box was created with. The style must stay the same in both places.
HWND DownloadBox() {
  return FindOfClass(AfxRegisterWndClass(CS_DBLCLKS));
}

// Starts the program in SetUp and puts listener_ in place of the core's own listener, so tests can
// load pages at once and still see busy states handled as usual.
class BusyAnimation : public shelltest::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    Start();
    listener_.Attach(core_);
    listener_.browser = &core_->m_requestListener;
    // Installed last, once the listener is attached and knows where to pass busy states.
    core_->m_listener = &listener_;
  }
  void TearDown() override {
    // listener_ belongs to the fixture, so the core gets its own listener back before the base
    // class tears down. core_ is null when a test has ended the program itself.
    if (core_) core_->m_listener = &core_->m_requestListener;
    Program::TearDown();
  }
  std::string Url(const SilentServer& server, const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
  }
  // Starts a load into the view that the server never answers.
  void LoadNeverAnswered(EngineView* view, const SilentServer& server) {
    frame_->OpenUrl(view, Url(server, "slow.html").c_str());
    // Waits for both signs, since the load is counted by the engine and the animation is started
    // by the shell. A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(RunUntil([&] { return view->pending_loads > 0 && frame_->m_pageAnimation; }));
  }
  // Stops the loads of a tab's view and lets the engine report it.
  void StopLoads(int tab) {
    // OnNavStop takes no view, so the tab whose loads should end is made the active one first. The
    // index must be that of an existing tab.
    frame_->ActivateTab(tab);
    frame_->OnNavStop();
    EngineView* view = frame_->m_tabWindows[size_t(tab)]->m_pView;
    ASSERT_TRUE(RunUntil([&] { return view->pending_loads == 0 && Idle(); }));
  }
  BusyListener listener_;
};

// Follows each successor function from its first frame. The page list runs two past frame 20 to
// show the jump back to 7, so 1 to 6 appear once; the download list goes round 0 to 5 twice and
// begins again.
TEST(BusyAnimationFrames, PageFramesShowTheStartOnceThenRepeatTheRest) {
  struct Case {
    const char* name;
    int32_t (*next)(int32_t);
    int32_t first;
    std::vector<int32_t> expected;
  } const cases[] = {
      {"page", &Shell_NextPageFrame, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 7, 8}},
      {"download", &Shell_NextDownloadFrame, 0, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> seen;
    // The sequences have no end, so the loop stops on the number of frames gathered, not on a
    // frame value.
    for (int32_t n = c.first; seen.size() < c.expected.size(); n = c.next(n)) seen.push_back(n);
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// Checks the flag, the thread pointer and the real window before, during and after one load.
TEST_F(BusyAnimation, OneLoadShowsStopUntilItEnds) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  ASSERT_TRUE(frame_->m_bPageIdle);
  // No such window may exist yet, or finding one after the load would prove nothing.
  EXPECT_EQ(FindOfClass(kAnimationWindowClass), nullptr);
  LoadNeverAnswered(View(), server);
  EXPECT_FALSE(frame_->m_bPageIdle);
  EXPECT_TRUE(frame_->m_bPageAnimationRunning);
  // The window is made by the animation's thread and can appear later than m_pageAnimation is set,
  // so it is waited for.
  ASSERT_TRUE(RunUntil([] { return FindOfClass(kAnimationWindowClass) != nullptr; }));
  StopLoads(0);
  EXPECT_TRUE(frame_->m_bPageIdle);
  EXPECT_EQ(frame_->m_pageAnimation, nullptr);
  EXPECT_FALSE(frame_->m_bPageAnimationRunning);
  // The stop waited for the thread: its window is gone already.
  EXPECT_EQ(FindOfClass(kAnimationWindowClass), nullptr);
}

TEST_F(BusyAnimation, TwoLoadingTabsStopTheAnimationOnlyAfterTheSecond) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  // The second tab lives in the same frame, so both views share one page animation.
  CBrowserWindow* second = core_->CreateBrowserWindowFromOpener(nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(frame_->m_tabWindows.size(), 2u);
  LoadNeverAnswered(frame_->m_tabWindows[0]->m_pView, server);
  // Kept to compare by address: the same pointer later means the thread was neither replaced nor
  // restarted.
  ShellAnimationThread* first = frame_->m_pageAnimation;
  LoadNeverAnswered(second->m_pView, server);
  EXPECT_EQ(frame_->m_pageAnimation, first) << "a second load starts no second thread";
  // Tab 0 is done while tab 1 still waits for its answer, so the animation has to survive this
  // stop.
  StopLoads(0);
  EXPECT_FALSE(frame_->m_bPageIdle);
  EXPECT_EQ(frame_->m_pageAnimation, first);
  StopLoads(1);
  EXPECT_TRUE(frame_->m_bPageIdle);
  EXPECT_EQ(frame_->m_pageAnimation, nullptr);
}

TEST_F(BusyAnimation, StoppingWhatDoesNotRunDoesNothing) {
  frame_->StopPageAnimation();
  frame_->StopDownloadAnimation();
  EXPECT_TRUE(frame_->m_bPageIdle);
  // A stop without a start leaves the count at 0 instead of taking it to -1.
  EXPECT_EQ(frame_->m_downloadCount, 0);
  EXPECT_EQ(frame_->m_pageAnimation, nullptr);
  EXPECT_EQ(frame_->m_downloadAnimation, nullptr);
  // Without the classic command bar no picture changes, but the idle flag
  // follows the animation.
  ASSERT_EQ(frame_->m_commandBar.m_hWnd, nullptr);
  frame_->StartPageAnimation();
  EXPECT_FALSE(frame_->m_bPageIdle);
  frame_->StopPageAnimation();
  EXPECT_TRUE(frame_->m_bPageIdle);
}

// In classic menu mode the command bar's Reload button shows the Stop
// picture while the animation runs and its own afterwards, at the bar's
// button size; the Connect button shows whether a connection is up.
class ClassicMenu : public shelltest::Program {};

TEST_F(ClassicMenu, TheCommandBarSwapsReloadAndStop) {
  // The name and the registry key choose where the profile value is stored, so they come before
  // the write, and the write comes before Start(). That is why this fixture does not start the
  // program in SetUp.
  app_->m_strAppName = kShellProfileName;
  app_->SetRegistryKey(kShellMaker);
  ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"WM5Menu", 0));
  Start();
  CToolBar& bar = frame_->m_commandBar;
  ASSERT_NE(bar.m_hWnd, nullptr);
  // Gives the picture index of the button with this command, or -1 when the bar has none, a value
  // no step expects.
  auto image = [&bar](UINT command) {
    const int count = int(bar.SendMessage(TB_BUTTONCOUNT));
    for (int i = 0; i < count; ++i) {
      TBBUTTON button{};
      // TB_GETBUTTON looks up by position, not by command, hence the walk over the buttons.
      if (bar.SendMessage(TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button)) &&
          button.idCommand == int(command))
        return button.iBitmap;
    }
    return -1;
  };
  // Picture 8 is Stop and 2 is Reload. The pair runs twice to show that the swap works again after
  // it has been undone.
  const struct {
    bool start;
    int reload;
    BOOL idle;
  } steps[] = {{true, 8, FALSE}, {false, 2, TRUE}, {true, 8, FALSE}, {false, 2, TRUE}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.start ? "start" : "stop");
    if (step.start)
      frame_->StartPageAnimation();
    else
      frame_->StopPageAnimation();
    EXPECT_EQ(image(ID_NAV_RELOAD), step.reload);
    EXPECT_EQ(frame_->m_bPageIdle, step.idle);
    // Asked anew at each step, as the connection of the machine running the test decides between
    // picture 7 (up) and 3 (down).
    EXPECT_EQ(image(ID_CONNECT), Shell_EnsureNetworkConnection() ? 7 : 3);
    // TB_GETBUTTONSIZE packs the width in the low word and the height in the high word, the order
    // MAKELPARAM uses.
    EXPECT_EQ(LRESULT(bar.SendMessage(TB_GETBUTTONSIZE)), LRESULT(MAKELPARAM(ScaleX(14), ScaleY(16))));
  }
}

// Two starts take the count to 2 on one thread; the first stop leaves 1 and the box standing, the
// second reaches 0 and ends it.
TEST_F(BusyAnimation, DownloadsShareOneAnimationThatEndsWithTheLast) {
  frame_->StartDownloadAnimation();
  ShellAnimationThread* first = frame_->m_downloadAnimation;
  ASSERT_NE(first, nullptr);
  frame_->StartDownloadAnimation();
  EXPECT_EQ(frame_->m_downloadAnimation, first) << "a second download starts no thread";
  EXPECT_EQ(frame_->m_downloadCount, 2);
  ASSERT_TRUE(RunUntil([] { return DownloadBox() != nullptr; }));
  frame_->StopDownloadAnimation();
  EXPECT_EQ(frame_->m_downloadAnimation, first);
  EXPECT_NE(DownloadBox(), nullptr);
  frame_->StopDownloadAnimation();
  EXPECT_EQ(frame_->m_downloadAnimation, nullptr);
  EXPECT_EQ(frame_->m_downloadCount, 0);
  // Checked without waiting: the box has to be gone by the time the last stop returns.
  EXPECT_EQ(DownloadBox(), nullptr);
}

TEST_F(BusyAnimation, ClosingTheWindowEndsBothAnimations) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  LoadNeverAnswered(View(), server);
  frame_->StartDownloadAnimation();
  ASSERT_TRUE(RunUntil([] {
    return FindOfClass(kAnimationWindowClass) != nullptr && DownloadBox() != nullptr;
  }));
  started_ = false;
  // Done here because TearDown skips its own restore once core_ is null.
  core_->m_listener = &core_->m_requestListener;
  Shell_EndProgram(app_.get());
  core_ = nullptr;
  // Neither window may outlive Shell_EndProgram, so both are looked for straight after it, with no
  // wait.
  EXPECT_EQ(FindOfClass(kAnimationWindowClass), nullptr);
  EXPECT_EQ(DownloadBox(), nullptr);
}

TEST_F(BusyAnimation, ATapOnTheAnimationActsLikeTheGoButton) {
  // The page under way is held by one server and the typed address names the other, so a
  // connection to the second can come only from the tap.
  SilentServer server, typed;
  ASSERT_GT(server.port(), 0);
  ASSERT_GT(typed.port(), 0);
  frame_->ShowLocationBar(TRUE);
  Drv_RunUntilIdle();
  LoadNeverAnswered(View(), server);
  HWND animation = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (animation = FindOfClass(kAnimationWindowClass)) != nullptr; }));
  RECT place{}, go{};
  // The window can be found before it has its final size, so its rectangle is read again until the
  // width is that of the icon.
  ASSERT_TRUE(RunUntil([&] {
    GetWindowRect(animation, &place);
    return place.right - place.left == ScaleX(kPageAnimationIcon);
  }));
  GetWindowRect(frame_->m_goButtonBar.m_hWnd, &go);
  EXPECT_LE(go.left, place.left);
  EXPECT_GE(go.right, place.right);
  // Centred on the button's height: a button from 20 to 40 with a 16 pixel icon gives 20 + 10 - 8
  // = 22.
  EXPECT_EQ(place.top, go.top + (go.bottom - go.top) / 2 - ScaleX(kPageAnimationIcon) / 2);
  const std::u16string url =
      u"http://127.0.0.1:" + Dev_Utf8ToUtf16(std::to_string(typed.port())) + u"/typed.html";
  frame_->m_urlCombo.SetWindowText(url.c_str());
  // Three pixels inside the corner, so the tap lands on the animation's window and not on the
  // button beneath it.
  Drv_Tap(place.left + 3, place.top + 3);
  // The server never answers, so its having been connected to is the proof that the load began.
  EXPECT_TRUE(RunUntil([&] { return typed.Connected(); })) << "the typed address was not loaded";
}

TEST_F(BusyAnimation, WithoutTheLocationBarTheAnimationSitsAtThePageCorner) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  frame_->ShowLocationBar(FALSE);
  Drv_RunUntilIdle();
  LoadNeverAnswered(View(), server);
  HWND animation = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (animation = FindOfClass(kAnimationWindowClass)) != nullptr; }));
  RECT place{}, page{};
  // Read before the animation's place, which is then expected at this window's top left corner.
  GetWindowRect(frame_->AnimationPageWindow(), &page);
  ASSERT_TRUE(RunUntil([&] {
    GetWindowRect(animation, &place);
    return place.right - place.left == ScaleX(kPageAnimationIcon);
  }));
  EXPECT_EQ(place.left, page.left);
  EXPECT_EQ(place.top, page.top);
  // Once stopped, the page shows again where the animation stood.
  StopLoads(0);
  // Compares each pixel where the animation stood with one just right of it, two pixels past the
  // edge. This relies on the page being one plain colour there; any differing pixel counts as a
  // remnant.
  auto ring_shows = [&] {
    for (int32_t y = place.top; y < place.bottom; ++y)
      for (int32_t x = place.left; x < place.right; ++x)
        if (Drv_Pixel(x, y) != Drv_Pixel(place.right + 2, place.top + 1)) return true;
    return false;
  };
  // The page is repainted through messages after the stop, so the check is repeated until nothing
  // is left.
  EXPECT_TRUE(RunUntil([&] { return !ring_shows(); }));
}

// The windows drawn frame by frame on this thread, compared with goldens.
TEST_F(BusyAnimation, FramesAsDrawn) {
  frame_->ShowLocationBar(TRUE);
  Drv_RunUntilIdle();
  // Used here as a plain record of where the windows belong; the frames are set by hand below, so
  // each golden shows a known one.
  ShellAnimationThread place;
  place.frame = frame_;
  place.frame_window = frame_->m_hWnd;
  place.page_window.store(frame_->AnimationPageWindow());
  struct Case {
    const char* golden;
    int over_go;
    int32_t frame;
  } const cases[] = {{"busy_go_frame3_240x320", 1, 3}, {"busy_go_frame12_240x320", 1, 12},
                     {"busy_corner_frame9_240x320", 0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Set before Create, since it decides whether the window stands over the Go button (1) or at
    // the page's corner (0).
    place.location_bar_shown.store(c.over_go);
    BusyAnimationWnd window;
    ASSERT_EQ(window.Create(frame_->m_goButtonBar.m_hWnd, AfxGetInstanceHandle(), &place), 1);
    ShowWindow(window.m_hWnd, SW_SHOWNA);
    EXPECT_EQ(window.SetFrame(c.frame), 1);
    EXPECT_EQ(window.m_overGoButton, c.over_go);
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches(c.golden);
    // The window is removed and the screen repainted before the next case, or its remains would
    // show in the next golden.
    window.Destroy();
    RepaintAll();  // the page where the window stood
  }
  CDownloadAnimationWnd box;
  // Both pointers are set before CreateEx, which already sends the window its creation messages.
  box.m_frame = frame_;
  box.m_place = &place;
  ASSERT_TRUE(box.CreateEx(WS_EX_NOACTIVATE, AfxRegisterWndClass(CS_DBLCLKS), u"",
                           WS_POPUP | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0),
                           CWnd::FromHandle(place.page_window.load()), 0));
  box.ShowWindow(SW_SHOWNA);
  EXPECT_EQ(box.SetFrame(3), 1);
  Drv_RunUntilIdle();
  RECT r{}, page{};
  box.GetWindowRect(&r);
  GetWindowRect(place.page_window.load(), &page);
  // Halving drops the odd pixel, so the two centres may differ by one.
  EXPECT_NEAR((r.left + r.right) / 2, (page.left + page.right) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, (page.top + page.bottom) / 2, 1);
  shelltest::ExpectScreenMatches("busy_download_frame3_240x320");
  box.DestroyWindow();
}

// The download box stands in the middle of the active tab's page; without
// an active tab (no page window) a new layout leaves it where it was.
TEST_F(BusyAnimation, WithoutAnActiveTabTheDownloadBoxKeepsItsPlace) {
  ShellAnimationThread place;
  place.frame = frame_;
  place.frame_window = frame_->m_hWnd;
  place.page_window.store(frame_->AnimationPageWindow());
  CDownloadAnimationWnd box;
  box.m_frame = frame_;
  box.m_place = &place;
  ASSERT_TRUE(box.CreateEx(WS_EX_NOACTIVATE, AfxRegisterWndClass(CS_DBLCLKS), u"",
                           WS_POPUP | WS_BORDER, CRect(0, 0, 0, 0),
                           CWnd::FromHandle(place.page_window.load()), 0));
  // Created with an empty rectangle, the box gets its size and place from this call.
  box.Layout();
  RECT before{};
  box.GetWindowRect(&before);
  // Guards the comparison below: an empty box would also count as unchanged.
  ASSERT_GT(before.right - before.left, 0);
  // A null page window stands for having no active tab.
  place.page_window.store(nullptr);
  box.Layout();
  RECT after{};
  box.GetWindowRect(&after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  box.DestroyWindow();
}

// Sizes follow the dpi: 16 and 22 pixels at 96, 32 and 44 at 192.
TEST_F(BusyAnimation, IconsScaleWithTheDpi) {
  struct Case {
    int32_t dpi, page, download;
  } const cases[] = {{96, 16, 22}, {192, 32, 44}};
  // ScaleX(96) gives back the current dpi, as 96 is the unscaled size. Kept so that the metrics
  // can be put back after the loop.
  const int32_t dpi_x = ScaleX(96), dpi_y = ScaleY(96);
  ShellAnimationThread place;
  place.frame = frame_;
  place.frame_window = frame_->m_hWnd;
  // Without the location bar the window sits at the page's corner, so the Go button plays no part
  // in its size.
  place.location_bar_shown.store(0);
  place.page_window.store(frame_->AnimationPageWindow());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Changed before Create, so the window is laid out at the new dpi: 16 * 192 / 96 = 32.
    Shell_SetScreenMetrics(c.dpi, c.dpi, 240);
    BusyAnimationWnd window;
    ASSERT_EQ(window.Create(frame_->m_goButtonBar.m_hWnd, AfxGetInstanceHandle(), &place), 1);
    RECT r{};
    GetWindowRect(window.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, c.page);
    EXPECT_EQ(r.bottom - r.top, c.page);
    // The download icon is checked through the scaling alone, without a window: 22 * 192 / 96 =
    // 44.
    EXPECT_EQ(ScaleX(kDownloadAnimationIcon), c.download);
  }
  // The metrics are shared by the whole program, so the dpi found at the start is restored for
  // what runs afterwards.
  Shell_SetScreenMetrics(dpi_x, dpi_y, width_);
}

}  // namespace
