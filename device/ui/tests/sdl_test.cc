// The SDL2 presenter over SDL's display-less video driver: host mouse and
// keyboard events become pen and key messages, and painting reaches SDL.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "device/tests/socket_pair.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"
#include "device/watch.h"

namespace {

std::vector<MSG> g_got;

LRESULT Proc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN || message == WM_KEYDOWN || message == WM_CHAR) {
    g_got.push_back(MSG{w, message, wparam, lparam, 0, {0, 0}});
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(SdlPresenter, HostInputBecomesMessages) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  UiStartOptions options = {240, 320, UI_PRESENTER_SDL, 2};
  ASSERT_TRUE(Ui_Start(&options)) << "SDL cannot start here";
  EXPECT_EQ(Ui_PresenterKind(), UI_PRESENTER_SDL);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
  wc.lpszClassName = u"SdlTest";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"SdlTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  Pump();
  Ui_Present();

  SDL_Event e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;  // the window is scaled by 2
  e.button.y = 60;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F1;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "\xC3\xA9", sizeof(e.text.text));
  SDL_PushEvent(&e);
  Pump();
  ASSERT_EQ(g_got.size(), 3u);
  EXPECT_EQ(g_got[0].message, uint32_t(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(g_got[0].lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(g_got[0].lParam), 30);
  EXPECT_EQ(g_got[1].wParam, uintptr_t(VK_TSOFT1));
  EXPECT_EQ(g_got[2].message, uint32_t(WM_CHAR));
  EXPECT_EQ(g_got[2].wParam, 0xE9u);
  // Headless answers are not taken here: a message box would wait for a
  // person, so none is opened.
  Ui_Stop();
  EXPECT_FALSE(IsWindow(w));
}

// The loop waits on SDL's events and the watched sockets in one sleep: a
// socket that becomes ready while the loop sleeps wakes it and its ready
// function runs on the loop's thread; so does a post from another thread
// while the socket stays quiet.
class SdlSocketWait : public SocketPairTest {
 protected:
  void SetUp() override {
    SocketPairTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    UiStartOptions options = {240, 320, UI_PRESENTER_SDL, 1};
    ASSERT_TRUE(Ui_Start(&options)) << "SDL cannot start here";
  }
  void TearDown() override {
    Ui_Stop();
    SocketPairTest::TearDown();
  }
  static void QuitWhenReady(void* ran_on) {
    *static_cast<uint32_t*>(ran_on) = GetCurrentThreadId();
    PostQuitMessage(3);
  }
};

TEST_F(SdlSocketWait, AReadySocketWakesTheLoop) {
  uint32_t ran_on = 0;
  ASSERT_TRUE(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, QuitWhenReady, &ran_on));
  std::thread writer([&] { EXPECT_EQ(write(pair_[1], "x", 1), 1); });
  MSG msg = {};
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  writer.join();
  EXPECT_EQ(msg.wParam, WPARAM(3));
  EXPECT_EQ(ran_on, GetCurrentThreadId());
  EXPECT_EQ(Dev_WatchCount(GetCurrentThreadId()), 0);
}

TEST_F(SdlSocketWait, APostWakesTheLoopWhileTheSocketIsQuiet) {
  uint32_t ran_on = 0;
  ASSERT_TRUE(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, QuitWhenReady, &ran_on));
  const uint32_t me = GetCurrentThreadId();
  std::thread poster([&] { EXPECT_TRUE(PostThreadMessageW(me, WM_USER, 9, 0)); });
  MSG msg = {};
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
  poster.join();
  EXPECT_EQ(msg.message, uint32_t(WM_USER));
  EXPECT_EQ(msg.wParam, WPARAM(9));
  EXPECT_EQ(ran_on, 0u);
  EXPECT_EQ(Dev_WatchCount(me), 1);
}

}  // namespace
