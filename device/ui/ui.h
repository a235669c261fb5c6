// The device's window system: window classes, the window tree, messages and
// their queues, timers, invalidation and the paint cycle, focus, capture,
// scroll bars, cursors, message boxes and tap-and-hold, over the emulated
// handset screen (device/ui/screen.h).
//
// Does not: draw captions, menus or standard controls (edit, list and combo
// boxes, buttons), keep a keyboard layout, or run sent messages on the
// receiving window's thread: SendMessageW calls the window procedure on the
// caller's thread. Windows belong to the thread that made them; each thread
// has its own queue, and only the thread that started the screen takes input.
// Drawing is device/ui/gdi.h; fonts device/ui/font.h.
//
// Text is UTF-16 (char16_t). Coordinates are pixels: a top-level window's
// rectangle is in screen coordinates, a child's in its parent's client
// coordinates. Results follow the platform: 1 (TRUE) done, 0 failed, handles
// null on failure.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Basic types ----

struct UiWindow;
struct UiDc;
struct UiGdiObject;
struct UiCursor;
using HWND = UiWindow*;
using HDC = UiDc*;
using HGDIOBJ = UiGdiObject*;
using HBITMAP = UiGdiObject*;
using HBRUSH = UiGdiObject*;
using HPEN = UiGdiObject*;
using HFONT = UiGdiObject*;
using HRGN = UiGdiObject*;
using HCURSOR = UiCursor*;
using HINSTANCE = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;  // 0x00BBGGRR; bit 25 (palette-relative) is ignored

using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
using TIMERPROC = void (*)(HWND window, uint32_t message, uintptr_t id, uint32_t time);

struct POINT {
  int32_t x;  // pixels
  int32_t y;  // pixels
};
struct SIZE {
  int32_t cx;  // width in pixels
  int32_t cy;  // height in pixels
};
// Right and bottom edges are exclusive.
struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct MSG {
  HWND hwnd;         // target window; null for thread messages
  uint32_t message;  // WM_ value
  WPARAM wParam;     // first parameter
  LPARAM lParam;     // second parameter
  uint32_t time;     // GetTickCount when the message was made
  POINT pt;          // pen position in screen coordinates then
};

constexpr int32_t LOWORD(uintptr_t v) {
  return int32_t(v & 0xFFFF);
}
constexpr int32_t HIWORD(uintptr_t v) {
  return int32_t((v >> 16) & 0xFFFF);
}
// Signed coordinates packed in an LPARAM.
constexpr int32_t GET_X_LPARAM(LPARAM v) {
  return int16_t(uint16_t(v & 0xFFFF));
}
constexpr int32_t GET_Y_LPARAM(LPARAM v) {
  return int16_t(uint16_t((v >> 16) & 0xFFFF));
}
constexpr LPARAM MAKELPARAM(int32_t low, int32_t high) {
  return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) {
  return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
  return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
  return int((c >> 16) & 0xFF);
}

// ---- Messages ----

enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_CANCELMODE = 0x001F,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_COPYDATA = 0x004A,
  WM_NOTIFY = 0x004E,
  WM_NCPAINT = 0x0085,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_CAPTURECHANGED = 0x0215,
  WM_CUT = 0x0300,
  WM_COPY = 0x0301,
  WM_PASTE = 0x0302,
  WM_CLEAR = 0x0303,
  WM_USER = 0x0400,
};

// WM_SIZE types; WM_ACTIVATE states; pen-message key flags.
enum : uint32_t { SIZE_RESTORED = 0 };
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t { MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// Virtual keys: the handset's hardware keys are the arrows, VK_RETURN (the
// action key), VK_F1 and VK_F2 (the two soft keys) and VK_ESCAPE (back).
enum : uint32_t {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,
  VK_F2 = 0x71,
  VK_F5 = 0x74,
  VK_TSOFT1 = VK_F1,
  VK_TSOFT2 = VK_F2,
  VK_TBACK = VK_ESCAPE,
};

// ---- Window classes and windows ----

enum : uint32_t {
  WS_OVERLAPPED = 0x00000000,
  WS_TABSTOP = 0x00010000,
  WS_GROUP = 0x00020000,
  WS_HSCROLL = 0x00100000,
  WS_VSCROLL = 0x00200000,
  WS_BORDER = 0x00800000,
  WS_DISABLED = 0x08000000,
  WS_VISIBLE = 0x10000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CHILD = 0x40000000,
  WS_POPUP = 0x80000000,
};
enum : uint32_t {
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_NOACTIVATE = 0x08000000,
};
enum : uint32_t { CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008 };
constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000);

struct WNDCLASSW {
  uint32_t style;                // CS_ bits
  WNDPROC lpfnWndProc;           // window procedure
  int32_t cbClsExtra;            // ignored
  int32_t cbWndExtra;            // bytes of per-window words (GetWindowLongW at 0, 4, ...)
  HINSTANCE hInstance;           // owner module; not used to tell classes apart
  void* hIcon;                   // ignored
  HCURSOR hCursor;               // cursor over the window, or null
  HBRUSH hbrBackground;          // erase brush, a system colour index + 1, or null
  const char16_t* lpszMenuName;  // ignored
  const char16_t* lpszClassName;
};

struct CREATESTRUCTW {
  void* lpCreateParams;  // the last argument of CreateWindowExW
  HINSTANCE hInstance;
  intptr_t hMenu;  // a child's id
  HWND hwndParent;
  int32_t cy, cx, y, x;
  uint32_t style;
  const char16_t* lpszName;
  const char16_t* lpszClass;
  uint32_t dwExStyle;
};

// Registering a class name again answers 0 and keeps the first class.
uint16_t RegisterClassW(const WNDCLASSW* window_class);
int UnregisterClassW(const char16_t* class_name, HINSTANCE instance);
int GetClassInfoW(HINSTANCE instance, const char16_t* class_name, WNDCLASSW* out);

// A child (WS_CHILD) needs a parent; any other window is top-level, and its
// parent argument becomes its owner. CW_USEDEFAULT places a top-level window
// over the whole screen.
HWND CreateWindowExW(uint32_t ex_style, const char16_t* class_name, const char16_t* title,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, intptr_t menu_or_id, HINSTANCE instance, void* param);
int DestroyWindow(HWND window);
int IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProcW(WNDPROC proc, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

enum : int32_t {
  GWL_WNDPROC = -4,
  GWL_ID = -12,
  GWL_STYLE = -16,
  GWL_EXSTYLE = -20,
  GWL_USERDATA = -21
};
intptr_t GetWindowLongW(HWND window, int32_t index);
intptr_t SetWindowLongW(HWND window, int32_t index, intptr_t value);  // answers the old value
int GetClassNameW(HWND window, char16_t* buffer, int32_t size);

int SetWindowTextW(HWND window, const char16_t* text);
int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t size);  // units copied
int32_t GetWindowTextLengthW(HWND window);

// The tree. GetParent answers a child's parent or a top-level window's owner.
HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND new_parent);  // answers the old parent
enum : uint32_t {
  GW_HWNDFIRST = 0,
  GW_HWNDLAST = 1,
  GW_HWNDNEXT = 2,
  GW_HWNDPREV = 3,
  GW_OWNER = 4,
  GW_CHILD = 5
};
HWND GetWindow(HWND window, uint32_t relation);
HWND GetDlgItem(HWND parent, int32_t id);
int IsChild(HWND parent, HWND window);
HWND FindWindowW(const char16_t* class_name, const char16_t* title);
// Top-level windows, topmost first; the callback answers 0 to stop.
using WNDENUMPROC = int (*)(HWND window, LPARAM context);
int EnumWindows(WNDENUMPROC callback, LPARAM context);
HWND WindowFromPoint(POINT screen_point);

// Showing, placing and z-order.
enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8 };
int ShowWindow(HWND window, int32_t command);  // answers whether it was visible
int IsWindowVisible(HWND window);              // visible with all its ancestors
int MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, int repaint);
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
enum : uint32_t {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
  SWP_NOOWNERZORDER = 0x0200,
};
int SetWindowPos(HWND window, HWND insert_after, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint32_t flags);
int BringWindowToTop(HWND window);
int SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND GetActiveWindow();
int GetWindowRect(HWND window, RECT* out);  // screen coordinates
int GetClientRect(HWND window, RECT* out);  // {0, 0, width, height}
int ClientToScreen(HWND window, POINT* point);
int ScreenToClient(HWND window, POINT* point);
int32_t MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count);

// Focus, capture, enable. The focus and capture belong to the whole screen.
HWND SetFocus(HWND window);  // answers the previous focus
HWND GetFocus();
HWND SetCapture(HWND window);
int ReleaseCapture();
HWND GetCapture();
int EnableWindow(HWND window, int enable);  // answers whether it was disabled
int IsWindowEnabled(HWND window);
// High bit set while the key or pen button is down.
int16_t GetKeyState(int32_t virtual_key);
int16_t GetAsyncKeyState(int32_t virtual_key);

// ---- Messages and the loop ----

LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
int PostMessageW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// Thread ids are device/kernel.h's GetCurrentThreadId.
int PostThreadMessageW(uint32_t thread_id, uint32_t message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int32_t exit_code);
// Answers 0 on WM_QUIT, -1 on a bad window, else 1. Waits for input, posted
// messages, paint and timers in that order of precedence.
int GetMessageW(MSG* msg, HWND window, uint32_t first, uint32_t last);
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };
int PeekMessageW(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Turns VK_RETURN, VK_BACK, VK_TAB and VK_ESCAPE key-downs into WM_CHAR;
// typed characters arrive from the screen as WM_CHAR themselves.
int TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Waits until the thread's queue has something (or the time-out passes).
int Ui_WaitMessage(uint32_t milliseconds);

// ---- Timers ----

// Repeating timers: WM_TIMER (or the procedure) every `milliseconds`, at most
// one pending at a time, until KillTimer. With a window the id is the
// caller's and setting it again restarts it; without one a new id is
// answered. Time is GetTickCount's (device/system.h), which tests replace.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC proc);
int KillTimer(HWND window, uintptr_t id);
// A timer that fires once and then removes itself.
uintptr_t Ui_SetOneShotTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC proc);

// ---- Painting ----

struct PAINTSTRUCT {
  HDC hdc;       // the paint context, clipped to the update region
  int fErase;    // 1 when the background was not erased
  RECT rcPaint;  // bounds of the update region, client coordinates
};
int InvalidateRect(HWND window, const RECT* rect, int erase);  // null rect: the client area
int InvalidateRgn(HWND window, HRGN region, int erase);
int ValidateRect(HWND window, const RECT* rect);
int ValidateRgn(HWND window, HRGN region);
int GetUpdateRect(HWND window, RECT* out, int erase);  // 1 when there is an update region
int32_t GetUpdateRgn(HWND window, HRGN region, int erase);
int UpdateWindow(HWND window);  // paints now when the update region is not empty
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
int EndPaint(HWND window, const PAINTSTRUCT* paint);
enum : uint32_t {
  RDW_INVALIDATE = 0x0001,
  RDW_ERASE = 0x0004,
  RDW_VALIDATE = 0x0008,
  RDW_ALLCHILDREN = 0x0080,
  RDW_UPDATENOW = 0x0100,
};
int RedrawWindow(HWND window, const RECT* rect, HRGN region, uint32_t flags);
enum : uint32_t { SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004 };
// Moves the client area's pixels; uncovered parts join the update region.
int32_t ScrollWindowEx(HWND window, int32_t dx, int32_t dy, const RECT* scroll, const RECT* clip,
                       HRGN update_region, RECT* update_rect, uint32_t flags);

// ---- Scroll bars ----

enum : int32_t { SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3 };
enum : uint32_t {
  SB_LINEUP = 0,
  SB_LINELEFT = 0,
  SB_LINEDOWN = 1,
  SB_LINERIGHT = 1,
  SB_PAGEUP = 2,
  SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3,
  SB_PAGERIGHT = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_LEFT = 6,
  SB_BOTTOM = 7,
  SB_RIGHT = 7,
  SB_ENDSCROLL = 8,
};
enum : uint32_t {
  SIF_RANGE = 0x01,
  SIF_PAGE = 0x02,
  SIF_POS = 0x04,
  SIF_DISABLENOSCROLL = 0x08,
  SIF_TRACKPOS = 0x10,
  SIF_ALL = 0x17,
};
struct SCROLLINFO {
  uint32_t cbSize;    // sizeof(SCROLLINFO)
  uint32_t fMask;     // SIF_ bits
  int32_t nMin;       // range start
  int32_t nMax;       // range end, inclusive
  uint32_t nPage;     // page size
  int32_t nPos;       // position
  int32_t nTrackPos;  // position while the thumb is dragged
};
int ShowScrollBar(HWND window, int32_t bar, int show);
int32_t SetScrollInfo(HWND window, int32_t bar, const SCROLLINFO* info, int redraw);
int GetScrollInfo(HWND window, int32_t bar, SCROLLINFO* info);

// ---- System colours and metrics ----

enum : int32_t {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_STATIC = 25,
  COLOR_STATICTEXT = 26,
  UI_SYS_COLOR_COUNT = 27,
};
// The handset's flag that marks a system colour index in a colour argument.
constexpr uint32_t SYS_COLOR_INDEX_FLAG = 0x40000000;
COLORREF GetSysColor(int32_t index);     // index with or without the flag
HBRUSH GetSysColorBrush(int32_t index);  // a stock brush; deleting it does nothing

enum : int32_t {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CYVSCROLL = 20,
  SM_CXHSCROLL = 21,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
};
int32_t GetSystemMetrics(int32_t index);  // 0 for an unknown index

// ---- Cursors ----

// Standard cursors by id (the platform's small integer names).
enum : uintptr_t {
  UI_IDC_ARROW = 32512,
  UI_IDC_WAIT = 32514,
  UI_IDC_SIZEWE = 32644,  // left-right resize
  UI_IDC_SIZENS = 32645,  // up-down resize
};
inline const char16_t* const IDC_ARROW = reinterpret_cast<const char16_t*>(UI_IDC_ARROW);
inline const char16_t* const IDC_WAIT = reinterpret_cast<const char16_t*>(UI_IDC_WAIT);
inline const char16_t* const IDC_SIZEWE = reinterpret_cast<const char16_t*>(UI_IDC_SIZEWE);
inline const char16_t* const IDC_SIZENS = reinterpret_cast<const char16_t*>(UI_IDC_SIZENS);
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);  // only the standard ids
HCURSOR SetCursor(HCURSOR cursor);                              // answers the previous one
HCURSOR GetCursor();
int Ui_IsWaitCursor(HCURSOR cursor);
// Pen input shows the cursor of the window it goes to (its class's cursor),
// unless the class has none or the wait cursor is up.

// ---- Message boxes ----

enum : uint32_t {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_ABORTRETRYIGNORE = 0x02,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_RETRYCANCEL = 0x05,
  MB_ICONHAND = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONASTERISK = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_APPLMODAL = 0x0000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
enum : int32_t {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7
};
// A modal box over the screen; the owner is disabled while it is open, and
// the thread's messages (timers among them) keep being dispatched. A script
// installed with Ui_SetPromptScript answers instead; a screen without a
// person in front of it (the headless presenter) answers the default button.
int32_t MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);

// Modal prompts of any kind ask the script first. It answers 1 and fills
// *answer to take the prompt, 0 to let the prompt ask the user.
using UiPromptScript = int (*)(void* context, const char16_t* kind, const char16_t* caption,
                               const char16_t* text, uint32_t type, int32_t* answer);
void Ui_SetPromptScript(UiPromptScript script, void* context);
int Ui_AskPromptScript(const char16_t* kind, const char16_t* caption, const char16_t* text,
                       uint32_t type, int32_t* answer);

// ---- Tap and hold ----

// How long the pen must stay down, and how far (in pixels) it may wander,
// for a tap-and-hold.
constexpr uint32_t UI_TAP_AND_HOLD_MS = 500;
int32_t Ui_TapAndHoldTolerance();
// Called while handling a pen-down at `client_point` of `window`: follows the
// pen until it is lifted or moved away (answer 0; that input is then
// delivered as usual) or held for UI_TAP_AND_HOLD_MS (answer 1).
int Ui_RecognizeTapAndHold(HWND window, POINT client_point);
