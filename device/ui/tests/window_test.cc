// Windows, the paint cycle, timers under the test clock, input routing,
// focus and capture, message boxes and tap-and-hold.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/gdi.h"
#include "device/ui/ui.h"

namespace {

struct Seen {
  HWND window;
  uint32_t message;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<Seen> g_seen;
// What a test window paints its update area with.
COLORREF g_paint_colour = RGB(0, 255, 0);
std::vector<RECT> g_painted;

// A colour as the 16-bit screen keeps it.
COLORREF OnScreen(COLORREF c) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(nullptr, 1, 1);
  HGDIOBJ old = SelectObject(dc, b);
  COLORREF kept = SetPixel(dc, 0, 0, c);
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
  return kept;
}

bool Logged(uint32_t message) {
  return message == WM_PAINT || message == WM_TIMER || message == WM_LBUTTONDOWN ||
         message == WM_LBUTTONUP || message == WM_MOUSEMOVE || message == WM_KEYDOWN ||
         message == WM_KEYUP || message == WM_CHAR || message == WM_SETFOCUS ||
         message == WM_KILLFOCUS || message == WM_VSCROLL || message == WM_USER ||
         message == WM_CAPTURECHANGED || message == WM_SIZE || message == WM_CREATE ||
         message == WM_DESTROY;
}

// The thumb's tracking position read while the last scroll message of a
// drag (SB_THUMBPOSITION) is handled.
int32_t g_track_at_position = -1;

LRESULT TestProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (Logged(message)) g_seen.push_back(Seen{w, message, wparam, lparam});
  if (message == WM_VSCROLL && (wparam & 0xFFFF) == SB_THUMBPOSITION) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    g_track_at_position = GetScrollInfo(w, SB_VERT, &info) ? info.nTrackPos : -1;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    g_painted.push_back(ps.rcPaint);
    RECT client;
    GetClientRect(w, &client);
    HBRUSH b = CreateSolidBrush(g_paint_colour);
    FillRect(dc, &client, b);  // clipped to the update region
    DeleteObject(b);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

// Paints nothing and never validates.
LRESULT LazyProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    g_seen.push_back(Seen{w, message, wparam, lparam});
    return 0;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Drv_Start(240, 320), 1);
    g_seen.clear();
    g_painted.clear();
    g_paint_colour = RGB(0, 255, 0);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TestProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    wc.lpszClassName = u"TestWindow";
    RegisterClassW(&wc);
    wc.lpfnWndProc = LazyProc;
    wc.lpszClassName = u"LazyWindow";
    RegisterClassW(&wc);
  }
  void TearDown() override { Drv_Stop(); }

  HWND Top(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t style = 0) {
    return CreateWindowExW(0, u"TestWindow", u"top", WS_POPUP | WS_VISIBLE | style, x, y, w, h,
                           nullptr, 0, nullptr, nullptr);
  }
  HWND Child(HWND parent, int32_t x, int32_t y, int32_t w, int32_t h, intptr_t id,
             uint32_t style = WS_CLIPSIBLINGS) {
    return CreateWindowExW(0, u"TestWindow", u"child", WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                           parent, id, nullptr, nullptr);
  }
  static int Count(HWND w, uint32_t message) {
    int n = 0;
    for (const Seen& s : g_seen) n += s.window == w && s.message == message;
    return n;
  }
  static const Seen* Last(uint32_t message) {
    for (auto it = g_seen.rbegin(); it != g_seen.rend(); ++it) {
      if (it->message == message) return &*it;
    }
    return nullptr;
  }
};

TEST_F(WindowTest, CreationSendsCreateAndSizeAndPaintsOnce) {
  HWND w = Top(10, 20, 100, 50);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Count(w, WM_CREATE), 1);
  const Seen* size = Last(WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(LOWORD(uintptr_t(size->lparam)), 100);
  EXPECT_EQ(HIWORD(uintptr_t(size->lparam)), 50);
  Drv_RunUntilIdle();
  EXPECT_EQ(Count(w, WM_PAINT), 1);
  EXPECT_EQ(Drv_Pixel(10, 20), RGB(0, 255, 0));
  EXPECT_EQ(Drv_Pixel(109, 69), RGB(0, 255, 0));
  EXPECT_EQ(Drv_Pixel(110, 70), OnScreen(GetSysColor(COLOR_BACKGROUND)));
  EXPECT_EQ(Drv_RunUntilIdle(), 0);  // nothing left to paint
}

TEST_F(WindowTest, PaintCycleRepaintsOnlyTheInvalidArea) {
  HWND w = Top(0, 0, 100, 100);
  Drv_RunUntilIdle();
  g_painted.clear();
  g_paint_colour = RGB(255, 0, 0);
  RECT a = {10, 10, 20, 20}, b = {50, 50, 60, 70};
  InvalidateRect(w, &a, 0);
  InvalidateRect(w, &b, 0);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(w, &update, 0));
  EXPECT_EQ(update.left, 10);
  EXPECT_EQ(update.bottom, 70);
  Drv_RunUntilIdle();
  ASSERT_EQ(g_painted.size(), 1u);  // both areas in one paint
  EXPECT_EQ(Drv_Pixel(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(Drv_Pixel(55, 65), RGB(255, 0, 0));
  EXPECT_EQ(Drv_Pixel(30, 30), RGB(0, 255, 0));  // between them: kept by the clip
  EXPECT_FALSE(GetUpdateRect(w, nullptr, 0));
  // Validated areas are not painted; UpdateWindow paints at once.
  InvalidateRect(w, &a, 0);
  ValidateRect(w, nullptr);
  EXPECT_EQ(Drv_RunUntilIdle(), 0);
  InvalidateRect(w, &b, 0);
  UpdateWindow(w);
  EXPECT_EQ(g_painted.size(), 2u);
}

TEST_F(WindowTest, SiblingsClipAndHidingExposesWhatWasBelow) {
  HWND parent = Top(0, 0, 200, 200, WS_CLIPCHILDREN);
  HWND lower = Child(parent, 0, 0, 100, 100, 1);
  HWND upper = Child(parent, 50, 50, 100, 100, 2);  // created later, so on top
  Drv_RunUntilIdle();
  g_paint_colour = RGB(0, 0, 255);
  InvalidateRect(lower, nullptr, 1);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(10, 10), RGB(0, 0, 255));
  EXPECT_EQ(Drv_Pixel(60, 60), RGB(0, 255, 0));  // the upper child covers it
  g_seen.clear();
  ShowWindow(upper, SW_HIDE);
  Drv_RunUntilIdle();
  EXPECT_EQ(Count(lower, WM_PAINT), 1);
  EXPECT_EQ(Count(parent, WM_PAINT), 1);
  EXPECT_EQ(Drv_Pixel(60, 60), RGB(0, 0, 255));
  EXPECT_EQ(Drv_Pixel(120, 120), RGB(0, 0, 255));  // the parent's client area
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), lower);
  // Raising the lower child puts it over a shown upper one.
  ShowWindow(upper, SW_SHOW);
  SetWindowPos(upper, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), lower);
  EXPECT_EQ(WindowFromPoint(POINT{120, 120}), upper);
}

// A field inside a page view that leaves its place (hidden, moved, or
// scrolled along with the view) has only the view paint that place again:
// the frame above the view, which does not clip its children, painting its
// ground there later would cover the view's picture.
TEST_F(WindowTest, AFieldLeavingItsPlaceRepaintsOnlyItsParent) {
  enum Way { kHide, kMove, kScroll };
  for (Way way : {kHide, kMove, kScroll}) {
    SCOPED_TRACE(int(way));
    HWND frame = Top(0, 0, 200, 200);
    HWND view = Child(frame, 0, 20, 200, 180, 1, WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    HWND field = Child(view, 10, 10, 80, 20, 2);
    Drv_RunUntilIdle();
    g_seen.clear();
    if (way == kHide) ShowWindow(field, SW_HIDE);
    if (way == kMove) MoveWindow(field, 10, 100, 80, 20, 1);
    if (way == kScroll) {
      ScrollWindowEx(view, 0, -50, nullptr, nullptr, nullptr, nullptr,
                     SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    }
    Drv_RunUntilIdle();
    EXPECT_EQ(Count(frame, WM_PAINT), 0);
    EXPECT_GE(Count(view, WM_PAINT), 1);
    EXPECT_EQ(Drv_Pixel(20, 35), RGB(0, 255, 0));  // the view's paint where the field stood
    DestroyWindow(frame);
  }
}

// A window brought to the front (its dialog closed) keeps the windows it
// owns above it, as a frame its soft-key bar: they are painted over it.
TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
  HWND owner = Top(0, 0, 200, 200);
  HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, u"TestWindow", u"bar", WS_POPUP | WS_VISIBLE, 0,
                             150, 200, 50, owner, 0, nullptr, nullptr);
  HWND dialog = Top(20, 20, 100, 100);
  Drv_RunUntilIdle();
  EXPECT_EQ(WindowFromPoint(POINT{60, 160}), bar);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), dialog);
  DestroyWindow(dialog);
  SetForegroundWindow(owner);
  Drv_RunUntilIdle();
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), owner);
  EXPECT_EQ(WindowFromPoint(POINT{60, 160}), bar);
  g_paint_colour = RGB(255, 0, 0);
  InvalidateRect(bar, nullptr, 1);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(60, 160), RGB(255, 0, 0));
  BringWindowToTop(owner);
  Drv_RunUntilIdle();
  g_paint_colour = RGB(0, 0, 255);
  InvalidateRect(owner, nullptr, 1);
  Drv_RunUntilIdle();
  EXPECT_EQ(WindowFromPoint(POINT{60, 160}), bar);
  EXPECT_EQ(Drv_Pixel(60, 60), RGB(0, 0, 255));
  EXPECT_EQ(Drv_Pixel(60, 160), RGB(255, 0, 0)) << "the owner painted over its bar";
}

TEST_F(WindowTest, MovingAWindowRepaintsItAndTheDesktop) {
  HWND w = Top(0, 0, 50, 50);
  Drv_RunUntilIdle();
  MoveWindow(w, 100, 100, 60, 40, 1);
  const Seen* size = Last(WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(LOWORD(uintptr_t(size->lparam)), 60);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(10, 10), OnScreen(GetSysColor(COLOR_BACKGROUND)));
  EXPECT_EQ(Drv_Pixel(100, 100), RGB(0, 255, 0));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right, 160);
  EXPECT_EQ(r.bottom, 140);
}

TEST_F(WindowTest, ExtremeGeometryIsHarmless) {
  HWND w = Top(0, 0, 50, 50);
  HWND c = Child(w, 0, 0, 10, 10, 1);
  MoveWindow(c, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 1);
  RECT huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  InvalidateRect(w, &huge, 1);
  InvalidateRect(c, &huge, 1);
  ScrollWindowEx(w, INT32_MAX, INT32_MIN, nullptr, nullptr, nullptr, nullptr,
                 SW_INVALIDATE | SW_SCROLLCHILDREN);
  Drv_RunUntilIdle();
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_LE(r.left, r.right);
  EXPECT_EQ(WindowFromPoint(POINT{INT32_MAX, INT32_MAX}), nullptr);
}

TEST_F(WindowTest, BordersAndScrollBarsShrinkTheClientArea) {
  HWND w = CreateWindowExW(0, u"TestWindow", u"", WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 0,
                           0, 100, 100, nullptr, 0, nullptr, nullptr);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 100 - 2 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(client.bottom, 98);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(0, 0), RGB(0, 0, 0));  // the border
  EXPECT_EQ(Drv_Pixel(1, 1), RGB(0, 255, 0));
  ShowScrollBar(w, SB_VERT, 0);
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 98);
}

TEST_F(WindowTest, WindowsThatNeverValidateDoNotKeepTheLoopBusy) {
  HWND w = CreateWindowExW(0, u"LazyWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, 0,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Drv_RunUntilIdle(), 1);
  EXPECT_EQ(Drv_RunUntilIdle(), 0);
}

TEST_F(WindowTest, TimersFireOnTheTestClock) {
  HWND w = Top(0, 0, 10, 10);
  Drv_RunUntilIdle();
  g_seen.clear();
  SetTimer(w, 7, 100, nullptr);
  Ui_SetOneShotTimer(w, 8, 250, nullptr);
  Drv_Advance(99);
  EXPECT_EQ(Count(w, WM_TIMER), 0);
  Drv_Advance(251);  // to 350
  std::vector<WPARAM> ids;
  for (const Seen& s : g_seen) {
    if (s.message == WM_TIMER) ids.push_back(s.wparam);
  }
  EXPECT_EQ(ids, (std::vector<WPARAM>{7, 7, 8, 7}));
  EXPECT_EQ(KillTimer(w, 7), 1);
  EXPECT_EQ(KillTimer(w, 8), 0);  // the one-shot removed itself
  Drv_Advance(1000);
  EXPECT_EQ(Count(w, WM_TIMER), 4);
}

int g_proc_fired = 0;
void CountingTimerProc(HWND, uint32_t, uintptr_t id, uint32_t) {
  ++g_proc_fired;
  KillTimer(nullptr, id);
}

TEST_F(WindowTest, ThreadTimersCallTheirProcedure) {
  g_proc_fired = 0;
  uintptr_t id = SetTimer(nullptr, 0, 0, CountingTimerProc);
  EXPECT_NE(id, 0u);
  Drv_RunUntilIdle();  // a zero delay fires without moving the clock
  EXPECT_EQ(g_proc_fired, 1);
  Drv_Advance(100);
  EXPECT_EQ(g_proc_fired, 1);
  // Setting a window timer again restarts it.
  HWND w = Top(0, 0, 10, 10);
  SetTimer(w, 1, 100, nullptr);
  Drv_Advance(60);
  SetTimer(w, 1, 100, nullptr);
  Drv_Advance(60);
  EXPECT_EQ(Count(w, WM_TIMER), 0);
  Drv_Advance(40);
  EXPECT_EQ(Count(w, WM_TIMER), 1);
  // A destroyed window's timers go with it.
  DestroyWindow(w);
  Drv_Advance(1000);
  EXPECT_EQ(Count(w, WM_TIMER), 1);
}

TEST_F(WindowTest, PenGoesToTheWindowUnderItAndToTheCapture) {
  HWND top = Top(0, 0, 200, 200, WS_CLIPCHILDREN);
  HWND child = Child(top, 50, 50, 50, 50, 1);
  Drv_RunUntilIdle();
  g_seen.clear();
  Drv_Tap(60, 70);
  Drv_RunUntilIdle();
  const Seen* down = Last(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->window, child);
  EXPECT_EQ(GET_X_LPARAM(down->lparam), 10);
  EXPECT_EQ(GET_Y_LPARAM(down->lparam), 20);
  EXPECT_EQ(down->wparam & MK_LBUTTON, uint32_t(MK_LBUTTON));
  // With the capture, a move and an up far away still go to the child.
  SetCapture(child);
  g_seen.clear();
  Drv_PenMove(5, 5);
  Drv_PenUp(5, 5);
  Drv_RunUntilIdle();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].window, child);
  EXPECT_EQ(g_seen[0].message, uint32_t(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(g_seen[1].lparam), -45);
  ReleaseCapture();
  EXPECT_EQ(Last(WM_CAPTURECHANGED)->window, child);
  // A disabled window takes nothing.
  EnableWindow(child, 0);
  g_seen.clear();
  Drv_Tap(60, 70);
  Drv_RunUntilIdle();
  EXPECT_EQ(Count(child, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Count(top, WM_LBUTTONDOWN), 1);  // the pen reaches the parent
}

TEST_F(WindowTest, KeysGoToTheFocusAndReturnBecomesACharacter) {
  HWND top = Top(0, 0, 200, 200);
  HWND a = Child(top, 0, 0, 50, 50, 1), b = Child(top, 60, 0, 50, 50, 2);
  Drv_RunUntilIdle();
  EXPECT_EQ(GetFocus(), top);  // showing a top-level window activates it
  SetFocus(a);
  g_seen.clear();
  SetFocus(b);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, uint32_t(WM_KILLFOCUS));
  EXPECT_EQ(g_seen[0].window, a);
  EXPECT_EQ(g_seen[1].message, uint32_t(WM_SETFOCUS));
  g_seen.clear();
  Drv_Key(VK_RETURN);
  Drv_Type(u"h\u00e9");
  Drv_RunUntilIdle();
  std::vector<std::pair<uint32_t, WPARAM>> got;
  for (const Seen& s : g_seen) {
    EXPECT_EQ(s.window, b);
    got.emplace_back(s.message, s.wparam);
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, WPARAM>>{{WM_KEYDOWN, VK_RETURN},
                                                           {WM_CHAR, u'\r'},
                                                           {WM_KEYUP, VK_RETURN},
                                                           {WM_CHAR, u'h'},
                                                           {WM_CHAR, 0xE9}}));
  // Key state follows the keys.
  Drv_KeyDown(VK_TSOFT1);
  Drv_RunUntilIdle();
  EXPECT_LT(GetKeyState(VK_TSOFT1), 0);
  Drv_KeyUp(VK_TSOFT1);
  Drv_RunUntilIdle();
  EXPECT_EQ(GetKeyState(VK_TSOFT1), 0);
  // Destroying the focus leaves no focus behind.
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
}

// A queued call runs in its turn with the input, at its time; passing time
// for a modal loop stops at the next timer and never runs anything itself.
TEST_F(WindowTest, QueuedCallsAndPassingTimeForAModalLoop) {
  HWND top = Top(0, 0, 100, 100);
  Drv_RunUntilIdle();
  g_seen.clear();
  const uint32_t start = Drv_Now();
  std::vector<std::pair<std::string, uint32_t>> order;
  auto log_keys = [&] {
    for (const Seen& s : g_seen)
      if (s.message == WM_KEYDOWN) order.emplace_back("key", 0);
    g_seen.clear();
  };
  Drv_Key(VK_LEFT);
  Drv_Wait(40);
  Drv_Call([&] {
    log_keys();
    order.emplace_back("call", Drv_Now() - start);
    Drv_Wait(10);  // counts from the call's time
    Drv_Call([&] {
      log_keys();
      order.emplace_back("inner", Drv_Now() - start);
    });
  });
  Drv_Key(VK_RIGHT);
  Drv_Settle();
  log_keys();
  EXPECT_EQ(order, (std::vector<std::pair<std::string, uint32_t>>{
                       {"key", 0}, {"call", 40}, {"key", 0}, {"inner", 50}}));

  // Passing time: to the timer when it comes first, else to the input's time.
  ASSERT_NE(SetTimer(top, 5, 30, nullptr), 0u);
  const uint32_t now = Drv_Now();
  EXPECT_EQ(Drv_PassTime(now + 100), 1);
  EXPECT_EQ(Drv_Now(), now + 30);
  EXPECT_TRUE(g_seen.empty()) << "nothing ran";
  EXPECT_EQ(Drv_PassTime(now + 30), 0) << "the timer is due: the loop's to run";
  KillTimer(top, 5);
  EXPECT_EQ(Drv_PassTime(now + 100), 1);
  EXPECT_EQ(Drv_Now(), now + 100);
  EXPECT_EQ(Drv_PassTime(now + 50), 0) << "the clock never goes back";
}

TEST_F(WindowTest, SentMessagesRunAtOncePostedOnesInTurn) {
  HWND w = Top(0, 0, 10, 10);
  Drv_RunUntilIdle();
  g_seen.clear();
  PostMessageW(w, WM_USER, 1, 0);
  SendMessageW(w, WM_USER, 2, 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].wparam, 2u);
  Drv_RunUntilIdle();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].wparam, 1u);
  // Messages for a window destroyed meanwhile are dropped.
  PostMessageW(w, WM_USER, 3, 0);
  DestroyWindow(w);
  g_seen.clear();
  Drv_RunUntilIdle();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(PostMessageW(w, WM_USER, 4, 0), 0);
  PostQuitMessage(3);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);
}

// A 100x200 window at the screen's origin with a vertical scroll bar over
// 0..max, `page` a page, the messages seen so far forgotten.
HWND ScrolledWindow(int32_t max, uint32_t page) {
  HWND w = CreateWindowExW(0, u"TestWindow", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0, 100,
                           200, nullptr, 0, nullptr, nullptr);
  SCROLLINFO si = {sizeof(SCROLLINFO), SIF_ALL, 0, max, page, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, 1);
  Drv_RunUntilIdle();
  g_seen.clear();
  return w;
}

TEST_F(WindowTest, ScrollBarTapsSendScrollCodes) {
  HWND w = ScrolledWindow(999, 100);
  int32_t bar = GetSystemMetrics(SM_CXVSCROLL);
  Drv_Tap(100 - bar / 2, 199);  // the down arrow
  Drv_Tap(100 - bar / 2, 150);  // the track below the thumb
  Drv_RunUntilIdle();
  std::vector<WPARAM> codes;
  for (const Seen& s : g_seen) {
    if (s.message == WM_VSCROLL) codes.push_back(s.wparam & 0xFFFF);
  }
  EXPECT_EQ(codes, (std::vector<WPARAM>{SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));
  SCROLLINFO si = {};
  si.cbSize = sizeof(si);
  si.fMask = SIF_POS;
  si.nPos = 5000;
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, 0), 900);  // clamped to the last page
}

// A window that moves its thumb only later (its page scrolls in a pass of
// its own) reads the thumb's tracking position as the pen left it when the
// drag ends, at the bottom of a long range too.
TEST_F(WindowTest, ADraggedThumbEndsWhereThePenLeftIt) {
  ScrolledWindow(25999, 200);
  const int32_t bar = GetSystemMetrics(SM_CXVSCROLL);
  const int32_t x = 100 - bar / 2;
  const int32_t y = bar + 2;  // on the thumb, just below the up arrow
  Drv_PenDown(x, y);
  Drv_PenMove(x, 120);
  Drv_PenMove(x, 199);
  Drv_PenUp(x, 199);
  Drv_RunUntilIdle();
  std::vector<WPARAM> codes;
  for (const Seen& s : g_seen)
    if (s.message == WM_VSCROLL) codes.push_back(s.wparam & 0xFFFF);
  EXPECT_EQ(codes, (std::vector<WPARAM>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION,
                                        SB_ENDSCROLL}));
  EXPECT_EQ(g_track_at_position, 25999 - 200 + 1) << "the last page";
}

TEST_F(WindowTest, TapAndHoldNeedsAStillPenForItsTime) {
  HWND w = Top(0, 0, 100, 100);
  Drv_RunUntilIdle();
  struct Case {
    uint32_t hold_ms;
    int32_t wobble;  // pixels the pen moves while down
    int expected;
  };
  const Case cases[] = {
      {UI_TAP_AND_HOLD_MS - 1, 0, 0},
      {UI_TAP_AND_HOLD_MS, 0, 1},
      {UI_TAP_AND_HOLD_MS + 200, 2, 1},
      {UI_TAP_AND_HOLD_MS + 200, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold_ms);
    Drv_PenDown(20, 20);
    Drv_Wait(10);
    Drv_PenMove(20 + c.wobble, 20);
    Drv_Wait(c.hold_ms - 10);
    Drv_PenUp(20 + c.wobble, 20);
    // Take the pen-down and ask while handling it, as a window would.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, uint32_t(WM_LBUTTONDOWN));
    EXPECT_EQ(Ui_RecognizeTapAndHold(w, POINT{20, 20}), c.expected);
    Drv_Settle();
  }
}

TEST_F(WindowTest, MessageBoxesAreAnsweredByScriptOrTheirDefault) {
  HWND owner = Top(0, 0, 100, 100);
  Drv_AnswerPrompts({IDNO});
  EXPECT_EQ(MessageBoxW(owner, u"Reboot now?", u"Reboot", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxW(owner, u"Again?", u"Reboot", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(owner, u"Done.", nullptr, MB_OK), IDOK);
  ASSERT_EQ(Drv_Prompts().size(), 3u);
  EXPECT_EQ(Drv_Prompts()[0].text, u"Reboot now?");
  EXPECT_EQ(Drv_Prompts()[0].caption, u"Reboot");
  EXPECT_EQ(Drv_Prompts()[2].caption, u"Error");
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WindowTest, TheWaitCursorIsShownAndTakenBack) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR old = SetCursor(wait);
  EXPECT_TRUE(Ui_IsWaitCursor(GetCursor()));
  SetCursor(old);
  EXPECT_FALSE(Ui_IsWaitCursor(GetCursor()));
  EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<const char16_t*>(uintptr_t(1))), nullptr);
}

// The pen shows the cursor of the window under it when its class has one;
// a class without one, or the wait cursor, leaves the shown cursor alone.
TEST_F(WindowTest, ThePenShowsTheCursorOfTheWindowUnderIt) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TestProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_SIZEWE);
  wc.lpszClassName = u"SizingWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = Top(0, 0, 100, 100);
  ASSERT_NE(CreateWindowExW(0, u"SizingWindow", u"", WS_CHILD | WS_VISIBLE, 40, 0, 10, 100, top,
                            1, nullptr, nullptr),
            nullptr);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR sizing = LoadCursorW(nullptr, IDC_SIZEWE);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  EXPECT_NE(sizing, arrow);
  EXPECT_NE(LoadCursorW(nullptr, IDC_SIZENS), sizing);
  SetCursor(arrow);
  Drv_PenMove(10, 50);  // over the top window: its class has no cursor
  Drv_Settle();
  EXPECT_EQ(GetCursor(), arrow);
  Drv_PenMove(45, 50);
  Drv_Settle();
  EXPECT_EQ(GetCursor(), sizing);
  SetCursor(wait);
  Drv_PenMove(46, 50);
  Drv_Settle();
  EXPECT_EQ(GetCursor(), wait);
}

TEST_F(WindowTest, ClassesWordsAndText) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = u"testwindow";  // names compare without case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(
      CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr),
      nullptr);
  HWND top = Top(0, 0, 10, 10);
  HWND child = Child(top, 0, 0, 5, 5, 42);
  EXPECT_EQ(GetDlgItem(top, 42), child);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_TRUE(IsChild(top, child));
  SetWindowLongW(child, GWL_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongW(child, GWL_USERDATA), 1234);
  SetWindowTextW(top, u"Larkspan");
  char16_t text[5];
  EXPECT_EQ(GetWindowTextW(top, text, 5), 4);
  EXPECT_EQ(std::u16string(text), u"Lark");
  EXPECT_EQ(GetWindowTextLengthW(top), 8);
  EXPECT_EQ(FindWindowW(u"TestWindow", u"Larkspan"), top);
  POINT p = {1, 2};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 1);
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(Count(child, WM_DESTROY), 1);
}

// A window of another thread, with that thread's own loop, as the busy
// animations have.
TEST_F(WindowTest, AnotherThreadRunsItsOwnWindowsAndQueue) {
  std::atomic<HWND> made{nullptr};
  std::thread worker([&] {
    made = CreateWindowExW(0, u"TestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                           nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_USER) PostQuitMessage(0);
      DispatchMessageW(&msg);
    }
    DestroyWindow(made);
  });
  while (!IsWindow(made)) std::this_thread::yield();
  PostMessageW(made, WM_USER, 9, 0);
  worker.join();
  EXPECT_FALSE(IsWindow(made));
}

}  // namespace
