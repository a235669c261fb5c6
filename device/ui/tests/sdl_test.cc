// The SDL2 presenter over SDL's display-less video driver: host mouse and
// keyboard events become pen and key messages, and painting reaches SDL.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/ui/gdi.h"
#include "device/ui/screen.h"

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

}  // namespace
