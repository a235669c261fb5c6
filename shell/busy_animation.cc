/*
 * Shows that work is going on while the user-interface thread is busy. The main frame fills a
 * ShellAnimationThread record and starts a worker thread on it; the thread makes a window, draws
 * one frame per period and takes the window down again. While it runs, the frame passes new places
 * through the record's atomics, and the window reads them when it lays itself out. A stop takes
 * the record out of the frame's member, sets its event, waits for the thread and then frees the
 * record. Page loads also swap the Stop and Reload pictures, and downloads are counted so that the
 * last one ends the box.
 */
#include "shell/busy_animation.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "device/framework/resources.h"
#include "device/kernel.h"
#include "device/system.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "engine/views.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

// Set by the constructor and cleared by the destructor; while it is null the window procedure
// gives every message to DefWindowProcW.
std::atomic<BusyAnimationWnd*> g_current{nullptr};  // the page animation window's object

constexpr COLORREF kTransparentKey = RGB(0xC0, 0xC0, 0xC0);
constexpr int32_t kStopImage = 8;    // the command bar's Stop picture
constexpr int32_t kReloadImage = 2;  // and its Reload picture
constexpr int32_t kConnectedImage = 7;
constexpr int32_t kNotConnectedImage = 3;
constexpr int32_t kPageFrames = 20;  // frames after the Go button's own picture
constexpr int32_t kDownloadFrames = 6;

// Moves `window` to (x, y) with the size given, without repainting, unless
// it stands there already.
void MoveUnlessThere(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Place and Layout come here again and again with mostly the same numbers, so an unchanged
  // window costs one comparison. Both rectangles are in screen coordinates, since the windows are
  // popups.
  RECT now{};
  GetWindowRect(window, &now);
  if (now.left == x && now.top == y && now.right - now.left == width &&
      now.bottom - now.top == height)
    return;
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// Frame `n` of a strip of square frames, drawn at `side` pixels square into
// `dc` at (x, y), the key colour left out. A strip made for another dpi is
// scaled: its frames are as wide as the strip is high.
void DrawStripFrame(HDC dc, HBITMAP strip, int32_t n, int32_t x, int32_t y, int32_t side) {
  BITMAP info{};
  if (!strip || GetObjectW(strip, sizeof info, &info) == 0 || info.bmHeight <= 0) return;
  const int32_t source = info.bmHeight;
  // A frame that would reach past the strip is not drawn. With a strip 16 high and 336 wide, frame
  // 20 ends at 16 * 21 = 336 and fits, while frame 21 would need 352. The product is taken in 64
  // bits so that it cannot overflow.
  if (n < 0 || int64_t(source) * (n + 1) > info.bmWidth) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, strip);
  TransparentImage(dc, x, y, side, side, memory, source * n, 0, source, source, kTransparentKey);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// The thread record of an animation, stopped: its stop is set and the
// thread has ended (it notices within one period); then it is freed. The
// wait is bounded: the
// animation's window is a child of this thread's bar, and a thread that
// needs an answer from here to take it down must not hold this thread for
// ever; such a thread is left to end on its own with its record (never
// freed under it).
void StopAndWait(ShellAnimationThread* t) {
  if (!t) return;
  // The event is a manual-reset one, so it stays set for every later check in the thread's loop,
  // and setting it twice does no harm.
  t->stop.SetEvent();
  if (t->thread) {
    constexpr uint32_t kStopBoundMs = 2000;
    if (WaitForSingleObject(t->thread->m_hThread, kStopBoundMs) == WAIT_TIMEOUT) return;
    // The thread object does not delete itself (StartThread turns that off), so it is freed here,
    // once its handle is no longer needed for the wait.
    delete t->thread;
  }
  delete t;
}

}  // namespace

// Steps 1 to 2 and so on up to 20, and 20 goes back to 7. A number below 1 also gives 7, so the
// opening frames 1 to 6 are reached only by starting at 1.
int32_t Shell_NextPageFrame(int32_t frame) {
  return frame >= kPageFrames || frame < 1 ? 7 : frame + 1;
}

int32_t Shell_NextDownloadFrame(int32_t frame) {
  return frame >= kDownloadFrames - 1 || frame < 0 ? 0 : frame + 1;
}

void Shell_RegisterAnimationClass(HINSTANCE instance) {
  WNDCLASSW c{};
  c.style = CS_DBLCLKS;
  c.lpfnWndProc = &BusyAnimationWndProc;
  c.hInstance = instance;
  c.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1) | SYS_COLOR_INDEX_FLAG);
  c.lpszClassName = kAnimationWindowClass;
  RegisterClassW(&c);
}

// ---- The page animation window ----

BusyAnimationWnd::BusyAnimationWnd() {
  // Published before the window exists, because CreateWindowExW sends WM_CREATE before it returns
  // and the procedure looks the object up here.
  g_current.store(this);
}

BusyAnimationWnd::~BusyAnimationWnd() {
  // The window goes first, while the procedure can still find this object for WM_DESTROY. The
  // pointer is then cleared only if it still names this object: a thread left behind by a
  // timed-out stop may end after a newer window has put itself there.
  Destroy();
  BusyAnimationWnd* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

// Must run on the thread that will draw and fetch messages, since a window belongs to the thread
// that made it. The window starts with no size, and Place gives it one at once.
int BusyAnimationWnd::Create(HWND parent, HINSTANCE instance, const ShellAnimationThread* place) {
  m_instance = instance;
  m_place = place;
  m_frame = place ? place->frame : nullptr;
  Shell_RegisterAnimationClass(instance);
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE, kAnimationWindowClass, u"", WS_POPUP | WS_VISIBLE,
                                0, 0, 0, 0, parent, 0, instance, nullptr);
  if (!window) return 0;
  m_hWnd = window;
  m_parent = parent;
  Place();
  return 1;
}

void BusyAnimationWnd::Destroy() {
  if (!m_hWnd) return;
  HWND window = m_hWnd;
  // Cleared before the call, so that a message sent during the destruction finds no window to
  // paint and a second Destroy does nothing.
  m_hWnd = nullptr;
  DestroyWindow(window);
}

// SetFrame calls this for every frame, so a moved bar, another tab or a hidden location bar takes
// effect at the next frame without a message from the main frame.
void BusyAnimationWnd::Place() {
  if (!m_hWnd) return;
  const int32_t s = ScaleX(kPageAnimationIcon);
  int32_t x = 0, y = 0;
  RECT r{};
  if (m_place && m_place->location_bar_shown.load() && m_parent && GetWindowRect(m_parent, &r)) {
    // Centred on the bar: a bar from 100 to 140 with a 16-pixel square gives 100 + 20 - 8 = 112.
    // From system version 5 on it stands ScaleX(1) + 1 further right, at 114 on a 96-dpi screen.
    x = r.left + (r.right - r.left) / 2 - s / 2;
    y = r.top + (r.bottom - r.top) / 2 - s / 2;
    DevVersionInfo version{};
    if (GetVersionExW(&version) && version.major >= 5) x += ScaleX(1) + 1;
    m_overGoButton = 1;
  } else {
    HWND page = m_place ? m_place->page_window.load() : nullptr;
    if (page && GetWindowRect(page, &r)) x = r.left, y = r.top;
    m_overGoButton = 0;
  }
  // The size too: the window is made without one.
  MoveUnlessThere(m_hWnd, x, y, s, s);
}

int BusyAnimationWnd::SetFrame(int32_t n) {
  m_frameNumber = n;
  Place();
  if (m_hWnd) {
    // No erase is asked for, because Paint covers the whole square. UpdateWindow then has WM_PAINT
    // handled before it returns, so the frame is on the screen before the thread goes to sleep.
    InvalidateRect(m_hWnd, nullptr, 0);
    UpdateWindow(m_hWnd);
  }
  return 1;
}

void BusyAnimationWnd::Paint() {
  RECT update{};
  if (!m_hWnd || !GetUpdateRect(m_hWnd, &update, 0)) return;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(m_hWnd, &paint);
  const int32_t s = ScaleX(kPageAnimationIcon);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  HDC memory = CreateCompatibleDC(dc);
  // The frame is put together in memory and copied in one step, which avoids flicker. The sides
  // are at least 1 so that an empty client area still gives a bitmap.
  HBITMAP canvas = CreateCompatibleBitmap(dc, std::max<int32_t>(client.right, 1),
                                          std::max<int32_t>(client.bottom, 1));
  HGDIOBJ old = SelectObject(memory, canvas);
  // The ground matches what lies beneath: the button face over the Go bar, white at the page's
  // corner.
  HBRUSH ground = m_overGoButton ? CreateSolidBrush(GetSysColor(COLOR_BTNFACE))
                                 : CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
  FillRect(memory, &client, ground);
  HBITMAP strip = LoadBitmapW(nullptr, IDB_PAGE_ANIMATION);
  DrawStripFrame(memory, strip, m_frameNumber, 0, 0, s);
  BitBlt(dc, 0, 0, s, s, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(canvas);
  if (strip) DeleteObject(strip);
  DeleteObject(ground);
  EndPaint(m_hWnd, &paint);
}

LRESULT BusyAnimationWndProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  BusyAnimationWnd* self = g_current.load();
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);  // ends the thread's loop
      return 0;
    case WM_LBUTTONDOWN:
      // Posted: the command runs on the user-interface thread, which alone
      // may call the engine.
      if (self->m_overGoButton && self->m_place && IsWindow(self->m_place->frame_window))
        PostMessageW(self->m_place->frame_window, WM_COMMAND, kAnimationTapCommand, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// ---- The download animation window ----

IMPLEMENT_DYNCREATE(CDownloadAnimationWnd, CWnd)

BEGIN_MESSAGE_MAP(CDownloadAnimationWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

CString DownloadingText() {
  return CString(kShellDownloading);
}

}  // namespace

int CDownloadAnimationWnd::OnCreate(CREATESTRUCTW*) {
  Layout();
  return 0;
}

void CDownloadAnimationWnd::Layout() {
  if (!m_hWnd) return;
  // OnPaint uses the same margin to place the icon and the text, so it is kept in the object.
  m_margin = !Shell_IsNarrowScreen() && ScaleX(96) > 96 ? 10 : 6;
  const CString text = DownloadingText();
  SIZE extent{};
  if (HDC dc = ::GetDC(m_hWnd)) {
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
    ::ReleaseDC(m_hWnd, dc);
  }
  const int32_t icon = ScaleX(kDownloadAnimationIcon);
  // Three margins: before the icon, between icon and text, and after the text. With margin 6,
  // borders of 1, an icon of 22 and a text of 80 by 14, the box is 18 + 2 + 22 + 80 = 122 wide and
  // 22 + 2 * (1 + 4) = 32 high.
  const int32_t width = 3 * m_margin + 2 * GetSystemMetrics(SM_CXBORDER) + icon + extent.cx;
  const int32_t height = std::max(icon, extent.cy) + 2 * (GetSystemMetrics(SM_CYBORDER) + 4);
  HWND page = m_place ? m_place->page_window.load() : nullptr;
  RECT r{};
  if (!page || !::GetWindowRect(page, &r)) return;  // keeps its last place
  MoveUnlessThere(m_hWnd, r.left + (r.right - r.left) / 2 - width / 2,
                  r.top + (r.bottom - r.top) / 2 - height / 2, width, height);
}

void CDownloadAnimationWnd::OnPaint() {
  RECT update{};
  if (!GetUpdateRect(m_hWnd, &update, 0)) return;
  // Laid out before painting starts, so that the client size read below is the current one.
  // SetFrame does not lay out itself; this call is what makes the box follow the page.
  Layout();
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateCompatibleBitmap(dc, std::max<int32_t>(client.right, 1),
                                          std::max<int32_t>(client.bottom, 1));
  HGDIOBJ old = SelectObject(memory, canvas);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(memory, &client, face);
  const int32_t icon = ScaleX(kDownloadAnimationIcon);
  HBITMAP strip = LoadBitmapW(nullptr, IDB_DOWNLOAD_ANIMATION);
  DrawStripFrame(memory, strip, m_frameNumber, m_margin, 4, icon);
  const CString text = DownloadingText();
  RECT line = client;
  // Icon plus two margins, as Layout counted them: 22 + 12 = 34 with the small margin.
  line.left = icon + 2 * m_margin;
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(memory, text.GetString(), text.GetLength(), &line,
            DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(canvas);
  if (strip) DeleteObject(strip);
  DeleteObject(face);
  ::EndPaint(m_hWnd, &paint);
}

int CDownloadAnimationWnd::SetFrame(int32_t n) {
  m_frameNumber = n;
  if (m_hWnd) {
    ::InvalidateRect(m_hWnd, nullptr, 0);
    ::UpdateWindow(m_hWnd);
  }
  return 1;
}

// ---- The threads ----

UINT PageBusyAnimationThread(void* parameter) {
  auto* t = static_cast<ShellAnimationThread*>(parameter);
  if (!t || !t->frame_window) return 0;
  auto window = std::make_unique<BusyAnimationWnd>();
  // When the window cannot be made the loop still runs without drawing, so the record and the stop
  // work as usual.
  if (!window->Create(t->go_bar, t->instance, t))
    window.reset();
  else
    ShowWindow(window->m_hWnd, SW_SHOWNA);
  for (int32_t n = 1;; n = Shell_NextPageFrame(n)) {
    MSG message;
    // The window's messages arrive in this thread's queue and are fetched once per frame, so a tap
    // may wait up to one period.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!IsWindow(t->frame_window) || t->stop.Lock(0)) break;
    if (window) window->SetFrame(n);
    // The pause between frames is a wait on the stop event, so a stop wakes the thread at once
    // instead of after the full period.
    if (t->stop.Lock(kPageFramePeriodMs)) break;
  }
  // Taken down here because a window can be destroyed only by its own thread, and before the
  // return because the window points into the record that StopAndWait frees afterwards.
  window.reset();
  return 0;
}

UINT DownloadBusyAnimationThread(void* parameter) {
  auto* t = static_cast<ShellAnimationThread*>(parameter);
  if (!t || !t->frame_window) return 0;
  auto* window = new CDownloadAnimationWnd;
  window->m_frame = t->frame;
  window->m_place = t;
  const char16_t* window_class = AfxRegisterWndClass(CS_DBLCLKS);
  // The owner is the page shown at the start and stays so; after a change of tab just the place
  // follows, through page_window.
  HWND owner = t->page_window.load();
  if (!window->CreateEx(WS_EX_NOACTIVATE, window_class, u"",
                        WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER |
                            WS_TABSTOP,
                        CRect(0, 0, 0, 0), owner ? CWnd::FromHandle(owner) : nullptr, 0)) {
    delete window;
    window = nullptr;
  } else {
    window->ShowWindow(SW_SHOWNA);
  }
  for (int32_t n = 0; IsWindow(t->frame_window) && !t->stop.Lock(0);
       n = Shell_NextDownloadFrame(n)) {
    // UpdateWindow inside SetFrame calls the paint handler directly, so the box is drawn without
    // this loop fetching messages.
    if (window) window->SetFrame(n);
    if (t->stop.Lock(kDownloadFramePeriodMs)) break;
  }
  if (window) {
    window->DestroyWindow();
    delete window;
  }
  return 0;
}

// ---- The main frame's side ----

namespace {

// The "LocationBar" preference's first bit: the Go button shows.
int LocationBarShown(const CMainFrame* frame) {
  if (CPreferencesStore* prefs = Shell_GetPreferences()) return (prefs->v.LocationBar & kBarLocation) != 0;
  // Without a preference store the bar's own window decides.
  return frame->m_goButtonBar.m_hWnd && frame->m_goButtonBar.IsWindowVisible();
}

// A new thread record for the frame's animation; the thread made suspended,
// so that the record is whole before it runs. Null when it cannot start.
ShellAnimationThread* StartThread(CMainFrame* frame, UINT (*entry)(void*)) {
  auto* t = new ShellAnimationThread;
  t->frame = frame;
  t->frame_window = frame->m_hWnd;
  t->go_bar = frame->m_goButtonBar.m_hWnd;
  t->page_window.store(frame->AnimationPageWindow());
  t->location_bar_shown.store(LocationBarShown(frame));
  t->instance = AfxGetInstanceHandle();
  t->thread = AfxBeginThread(entry, t, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  if (!t->thread) {
    delete t;
    return nullptr;
  }
  // Has to be set while the thread is still suspended: a thread that ended quickly would otherwise
  // delete its object, and StopAndWait would use it afterwards.
  t->thread->m_bAutoDelete = FALSE;
  t->thread->ResumeThread();
  return t;
}

}  // namespace

HWND CMainFrame::AnimationPageWindow() const {
  CBrowserWindow* w = GetActiveBrowserWindow();
  return w ? w->m_frameView.window : nullptr;
}

// Runs on the user-interface thread. The two values are stored one after the other, so a thread
// may pair a new one with an old one, but the next layout reads both again.
void CMainFrame::UpdateAnimationPlaces() {
  const HWND page = AnimationPageWindow();
  const int bar = LocationBarShown(this);
  for (ShellAnimationThread* t : {m_pageAnimation, m_downloadAnimation}) {
    if (!t) continue;
    t->page_window.store(page);
    t->location_bar_shown.store(bar);
  }
}

void CMainFrame::UpdateBusyIndicator(BOOL loading) {
  if (loading) {
    StartPageAnimation();
    return;
  }
  // The end of one load stops nothing while another tab still has some pending. Empty slots and
  // windows without a view count as idle.
  for (CBrowserWindow* w : m_tabWindows)
    if (w && w->m_pView && w->m_pView->pending_loads > 0) return;
  StopPageAnimation();
}

void CMainFrame::StartPageAnimation() {
  if (m_bPageAnimationRunning || m_pageAnimation) return;
  // Stays TRUE even if the thread cannot start: StopPageAnimation then still brings the Reload
  // button back, and no second start is tried before that.
  m_bPageAnimationRunning = TRUE;
  ShowStopButton();
  m_pageAnimation = StartThread(this, &PageBusyAnimationThread);
  UpdateConnectButton();
}

void CMainFrame::StopPageAnimation() {
  // Also when the thread could not start: the Stop button goes back.
  if (!m_pageAnimation && !m_bPageAnimationRunning) return;
  ShellAnimationThread* t = m_pageAnimation;
  // Taken out of the member before the wait, so that UpdateAnimationPlaces no longer reaches a
  // record about to be freed. The event is set early to let the thread finish while the buttons
  // are updated.
  m_pageAnimation = nullptr;
  if (t) t->stop.SetEvent();
  UpdateConnectButton();
  ShowReloadButton();
  m_bPageAnimationRunning = FALSE;
  StopAndWait(t);
}

void CMainFrame::StartDownloadAnimation() {
  if (!m_bDownloadAnimationRunning && !m_downloadAnimation) {
    m_bDownloadAnimationRunning = TRUE;
    m_downloadAnimation = StartThread(this, &DownloadBusyAnimationThread);
    // Unlike the page animation, a failed start clears the flag, so the next download tries again.
    // The count goes up either way, to match the later stop.
    if (!m_downloadAnimation) m_bDownloadAnimationRunning = FALSE;
  }
  ++m_downloadCount;
}

void CMainFrame::StopDownloadAnimation() {
  // The thread ends with the last download: after three starts, two stops lower the count to 1 and
  // the third ends the box and leaves 0. A further stop does not go below 0.
  if (m_downloadAnimation && m_downloadCount == 1) {
    ShellAnimationThread* t = m_downloadAnimation;
    m_downloadAnimation = nullptr;
    m_bDownloadAnimationRunning = FALSE;
    StopAndWait(t);
  }
  if (m_downloadCount > 0) --m_downloadCount;
}

// Ends both animations whatever the download count is. The count itself is not reset here;
// StopDownloadAnimation lowers it.
void CMainFrame::StopAnimations() {
  StopPageAnimation();
  ShellAnimationThread* t = m_downloadAnimation;
  m_downloadAnimation = nullptr;
  m_bDownloadAnimationRunning = FALSE;
  StopAndWait(t);
}

void CMainFrame::UpdateConnectButton() {
  if (!m_commandBar.m_hWnd) return;
  m_commandBar.SendMessage(TB_CHANGEBITMAP, ID_CONNECT,
                           Shell_EnsureNetworkConnection() ? kConnectedImage : kNotConnectedImage);
}

void CMainFrame::ShowReloadStopImage(int32_t image) {
  if (!m_commandBar.m_hWnd) return;
  // The button of Reload and Stop is taken out and put back with its new
  // picture, in its place.
  const int count = int(m_commandBar.SendMessage(TB_BUTTONCOUNT));
  // Goes by command id, since the position may differ. The whole button record is read first and
  // inserted again at the same index, so only the picture changes, and the search ends at the
  // first match.
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!m_commandBar.SendMessage(TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button)))
      continue;
    if (button.idCommand != int(ID_NAV_RELOAD) && button.idCommand != int(ID_NAV_RELOAD_STOP))
      continue;
    m_commandBar.SendMessage(TB_DELETEBUTTON, WPARAM(i));
    button.iBitmap = image;
    m_commandBar.SendMessage(TB_INSERTBUTTONW, WPARAM(i), reinterpret_cast<LPARAM>(&button));
    m_commandBar.SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(ScaleX(14), ScaleY(16)));
    break;
  }
}

void CMainFrame::ShowStopButton() {
  ShowReloadStopImage(kStopImage);
  // Follows the picture, FALSE with Stop and TRUE with Reload, and changes even when there is no
  // command bar to show it.
  m_bPageIdle = FALSE;
  UpdateCertificateButton();
}

void CMainFrame::ShowReloadButton() {
  ShowReloadStopImage(kReloadImage);
  m_bPageIdle = TRUE;
  UpdateCertificateButton();
}
