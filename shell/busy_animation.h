// The busy animations: a small square that turns over the Go button (or at
// the page's corner when the location bar is hidden) while pages load, and
// a box with "Downloading..." over the page while downloads run. Each runs
// on a worker thread of its own that only draws into its own window, since
// the engine and the whole user interface share one thread that is often
// busy for a while. The main frame starts and stops them
// (CMainFrame::StartPageAnimation and the rest, below).
//
// Every thread has a stop flag of its own, and a stop waits for the thread
// to end (it notices within one period): a start right after a stop never
// leaves an older thread drawing, and nothing of the frame is read by a
// thread after the frame stopped it.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/framework/afxwin.h"

class CMainFrame;

// What the user-interface thread tells a running animation thread; the
// thread reads nothing else of the frame.
struct ShellAnimationThread {
  CWinThread* thread = nullptr;        // not deleted by itself; the stop deletes it
  CEvent stop{FALSE, TRUE};            // set once, by the stop; the thread waits on it between frames
  CMainFrame* frame = nullptr;         // the main frame (its window checked by handle)
  HWND frame_window = nullptr;         // the main frame's window
  HWND go_bar = nullptr;               // the Go button bar's window
  std::atomic<HWND> page_window{nullptr};    // the active tab's page view window, or null
  std::atomic<int> location_bar_shown{1};    // the location bar shows (the Go button with it)
  HINSTANCE instance = nullptr;
};

// Frame numbers: the page animation shows 1 to 6 once, then 7 to 20 over
// and over; the download animation 0 to 5 over and over.
int32_t Shell_NextPageFrame(int32_t frame);
int32_t Shell_NextDownloadFrame(int32_t frame);
inline constexpr int32_t kPageFramePeriodMs = 100;
inline constexpr int32_t kDownloadFramePeriodMs = 200;
inline constexpr int32_t kPageAnimationIcon = 16;      // 96-dpi side of a page frame
inline constexpr int32_t kDownloadAnimationIcon = 22;  // 96-dpi side of a download frame
inline constexpr uint32_t IDB_PAGE_ANIMATION = 132;     // the Go button, then frames 1-20
inline constexpr uint32_t IDB_DOWNLOAD_ANIMATION = 298;  // frames 0-5
inline constexpr char16_t kShellDownloading[] = u"Downloading...";
inline constexpr char16_t kAnimationWindowClass[] = u"QZ33_AnimationWndCls";
inline constexpr uint32_t kAnimationTapCommand = 32783;  // what the Go button does
// The window class of the page animation (registering it again is harmless).
void Shell_RegisterAnimationClass(HINSTANCE instance);

// The page animation's window. One exists at a time: its window procedure
// finds it through one process-wide pointer its constructor sets.
class BusyAnimationWnd {
 public:
  BusyAnimationWnd();
  ~BusyAnimationWnd();
  BusyAnimationWnd(const BusyAnimationWnd&) = delete;
  BusyAnimationWnd& operator=(const BusyAnimationWnd&) = delete;
  // Over the Go button bar `parent` (owner), placed by `place`: 1, or 0
  // when the window cannot be made.
  int Create(HWND parent, HINSTANCE instance, const ShellAnimationThread* place);
  int SetFrame(int32_t n);  // 1
  void Destroy();
  void Place();
  void Paint();
  HWND m_hWnd = nullptr;
  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  CMainFrame* m_frame = nullptr;
  int32_t m_frameNumber = 0;
  int32_t m_overGoButton = 0;
  const ShellAnimationThread* m_place = nullptr;
};
LRESULT BusyAnimationWndProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

// The download animation's box, centred over the active tab's page.
class CDownloadAnimationWnd : public CWnd {
  DECLARE_DYNCREATE(CDownloadAnimationWnd)

 public:
  int SetFrame(int32_t n);  // 1
  int OnCreate(CREATESTRUCTW* cs);
  void OnPaint();
  // Size and place of the box (screen): the margin, the icon and the text
  // measured in the window's font; centred over `page` when there is one.
  void Layout();
  int32_t m_frameNumber = 0;
  CMainFrame* m_frame = nullptr;
  const ShellAnimationThread* m_place = nullptr;
  int32_t m_margin = 6;
  DECLARE_MESSAGE_MAP()
};

// The thread entries; the parameter is the thread's ShellAnimationThread.
UINT PageBusyAnimationThread(void* parameter);
UINT DownloadBusyAnimationThread(void* parameter);
