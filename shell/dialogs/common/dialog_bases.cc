/*
 * Base behaviour shared by the shell's dialogs, property sheets and full-screen view: sizing them
 * around the task bar and menu bar, and tidying the input panel, location bar and focus as they
 * open and close. Calls that need the application go through g_host, whose callbacks are each
 * tested before use, so the code also runs with no host installed. Both bars are taken to be
 * Shell_MenuBarHeight tall, and the dialog, view and frame-rectangle code all rest on that one
 * figure.
 */
#include "shell/dialogs/common/dialog_bases.h"

#include <algorithm>

#include "device/framework/shell.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"

namespace {

ShellDialogHost g_host{};  // installed by the shell; zero when none

// The screen's size as the main window's device context reports it.
void ScreenSize(int32_t* width, int32_t* height) {
  CWnd* main = Shell_GetMainWnd();
  HWND window = main ? main->m_hWnd : nullptr;
  // With no main window the handle is null, and GetDC then returns the context of the whole
  // screen.
  HDC dc = GetDC(window);
  *width = GetDeviceCaps(dc, HORZRES);
  *height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(window, dc);
}

}  // namespace

void Shell_SetDialogHost(const ShellDialogHost* host) {
  // The table is copied, so the caller's structure need not outlive the call; null removes all
  // callbacks.
  g_host = host ? *host : ShellDialogHost{};
}

int32_t Shell_MenuBarHeight() {
  HDC dc = GetDC(nullptr);
  int32_t dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  if (dpi_y <= 0) dpi_y = 96;  // no screen yet
  // Scales 26 pixels at 96 dpi, adding half the divisor to round to nearest: 96 dpi gives 26, 120
  // gives 33 and 192 gives 52.
  return (26 * dpi_y + 48) / 96;
}

// ---- Dialogs ----

IMPLEMENT_DYNCREATE(CBrowserFloatingDialog, CDialog)

BEGIN_MESSAGE_MAP(CBrowserFloatingDialog, CDialog)
END_MESSAGE_MAP()

BOOL CBrowserFloatingDialog::OnInitDialog() {
  m_bFullScreen = FALSE;  // the steps below decide the size
  Port_ShowInputPanel(0);
  CDialog::OnInitDialog();
  ReleaseCapture();
  // Outside full-screen mode the dialog keeps its template size and is only centred; everything
  // below is for full screen.
  if (!Port_Host()->full_screen) {
    CenterWindow(Shell_GetMainWnd());
    return TRUE;
  }
  SHINITDLGINFO info = {SHIDIM_FLAGS, m_hWnd, SHIDIF_FULLSCREENNOMENUBAR};
  SHInitDialog(&info);
  CommandBar_Show(GetMenuBar(), FALSE);
  SetForegroundWindow();
  SHFullScreen(m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  CRect r;
  GetWindowRect(&r);
  // Grow over the hidden task bar's place, but not above the screen: with
  // the task bar already hidden the work area starts at the top.
  int32_t top = std::max(r.top - Shell_MenuBarHeight(), 0);
  // The bottom edge stays where it was and only the top moves. At 96 dpi a top of 26 becomes 0 and
  // the height grows by 26; a top of 0 stays 0.
  MoveWindow(r.left, top, r.Width(), r.bottom - top, TRUE);
  return TRUE;
}

// ---- Property sheets ----

IMPLEMENT_DYNAMIC(CBrowserPropertySheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CBrowserPropertySheet, CPropertySheet)
END_MESSAGE_MAP()

CBrowserPropertySheet::CBrowserPropertySheet(UINT caption_id, CWnd* parent, UINT select_page)
    : CPropertySheet(caption_id, parent, select_page) {
  Shell_ResetLocationBar();
  // A virtual call made here could not reach a derived class, so the call names this class's
  // version. Derived sheets must call their own AddPages from their constructors.
  CBrowserPropertySheet::AddPages();
}

CBrowserPropertySheet::CBrowserPropertySheet(const char16_t* caption, CWnd* parent,
                                             UINT select_page)
    : CPropertySheet(caption, parent, select_page) {
  Shell_ResetLocationBar();
  CBrowserPropertySheet::AddPages();
}

CBrowserPropertySheet::~CBrowserPropertySheet() {
  // The bar may already have gone along with the sheet's window, so the handle is checked before
  // it is destroyed.
  if (menu_bar_ && IsWindow(menu_bar_)) ::DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
  // Runs however the sheet ended, so focus does not stay with a window that is gone.
  Shell_ReturnFocusToFrame();
}

BOOL CBrowserPropertySheet::Create(CWnd* parent, DWORD style, DWORD ex_style) {
  BOOL created = CPropertySheet::Create(parent, style, ex_style);
  SHMENUBARINFO info = {};
  info.cbSize = 36;
  info.hwndParent = m_hWnd;
  info.dwFlags = 0;
  info.nToolBarId = SHELL_IDM_SHEET_MENU_BAR;
  info.hInstRes = AfxGetResourceHandle();
  // A failed menu bar does not fail the sheet: menu_bar_ stays unset and the base class's result
  // is returned.
  if (m_hWnd && SHCreateMenuBar(&info)) menu_bar_ = info.hwndMB;
  if (!created || !menu_bar_) return created;
  // The sheet ends above its soft keys, so that its tabs show.
  RECT bar = {}, sheet = {};
  ::GetWindowRect(menu_bar_, &bar);
  GetWindowRect(&sheet);
  // Shrinks the sheet only when the two overlap and the bar starts below the sheet's top, which
  // keeps the new height positive. A sheet from 26 to 320 with a bar at 294 becomes 268 high.
  if (sheet.bottom > bar.top && bar.top > sheet.top)
    MoveWindow(sheet.left, sheet.top, sheet.right - sheet.left, bar.top - sheet.top, TRUE);
  return created;
}

// ---- The full-screen view ----

IMPLEMENT_DYNCREATE(CBrowserFullScreenView, CView)

BEGIN_MESSAGE_MAP(CBrowserFullScreenView, CView)
ON_MESSAGE(SHELL_WM_APPLY_FULL_SCREEN, OnApplyFullScreen)
ON_COMMAND(SHELL_ID_TOGGLE_FULL_SCREEN, OnToggleFullScreen)
END_MESSAGE_MAP()

void CBrowserFullScreenView::ToggleFullScreen() {
  full_screen_ = !full_screen_;
  ApplyFullScreen();
}

LRESULT CBrowserFullScreenView::OnApplyFullScreen(WPARAM, LPARAM) {
  ApplyFullScreen();
  return 0;
}

void CBrowserFullScreenView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  // Posted rather than called, so the resizing happens from the message queue after this
  // activation has finished.
  if (activate) PostMessage(SHELL_WM_APPLY_FULL_SCREEN, 0, 0);
  CView::OnActivateView(activate, activated, deactivated);
}

void CBrowserFullScreenView::ApplyFullScreen() {
  CFrameWnd* frame = GetParentFrame();
  // Without a parent frame the menu bar handle is null, but the main window is still resized.
  SetFrameFullScreen(frame ? frame->GetMenuBar() : nullptr, full_screen_);
}

int CBrowserFullScreenView::SetFrameFullScreen(HWND menu_bar, BOOL full_screen) {
  CWnd* main = Shell_GetMainWnd();
  if (!main || !main->m_hWnd) return 0;
  RECT screen;
  // Asks for the full-screen rectangle, which starts at 0, 0, so its right and bottom are the
  // screen's width and height.
  Shell_GetFrameRect(&screen, TRUE);
  int32_t width = screen.right, height = screen.bottom;
  int32_t h = Shell_MenuBarHeight();
  if (full_screen) {
    main->MoveWindow(0, 0, width, height, TRUE);
    CommandBar_Show(menu_bar, FALSE);
    SHFullScreen(main->m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  } else {
    CommandBar_Show(menu_bar, TRUE);
    // Leaves one bar height free at the top and one at the bottom: on a screen 320 high at 96 dpi
    // the window starts at 26 and is 268 high. Shell_GetFrameRect gives the same area when
    // full_screen is false.
    main->MoveWindow(0, h, width, height - 2 * h, TRUE);
    SHFullScreen(main->m_hWnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
  }
  return 1;
}

RECT Shell_GetFrameRect(RECT* rect, BOOL full_screen) {
  int32_t width = 0, height = 0;
  ScreenSize(&width, &height);
  int32_t h = Shell_MenuBarHeight();
  RECT r = full_screen ? RECT{0, 0, width, height} : RECT{0, h, width, height - h};
  // The pointer is optional, as the rectangle is also the return value.
  if (rect) *rect = r;
  return r;
}

CWnd* Shell_GetMainWnd() {
  return AfxGetMainWnd();
}

// ---- Free functions of dialogs and pages ----

int Shell_DialogMessageBox(CWnd*, const char16_t* text, const char16_t* caption, UINT style) {
  // The dialog argument is not used: the box belongs to the host's callback or to the main window.
  return Shell_FrameMessageBox(text, caption, style);
}

int Shell_DialogMessageBoxById(CWnd* dialog, UINT text_id, UINT caption_id, UINT style) {
  CString text, caption;
  text.LoadString(text_id);
  caption.LoadString(caption_id);
  return Shell_DialogMessageBox(dialog, text, caption, style);
}

void Shell_DialogShowInputPanel(CWnd*) {
  Port_ShowInputPanel(1);
}
void Shell_DialogHideInputPanel(CWnd*) {
  Port_ShowInputPanel(0);
}

// Does nothing on purpose and leaves the result value as the caller set it.
void Shell_IgnoreNotification(CWnd*, NMHDR*, LRESULT*) {}

int Shell_FrameMessageBox(const char16_t* text, const char16_t* caption, UINT style) {
  // The host's message box takes precedence; the system one is the fallback, without an owner when
  // there is no main window.
  if (g_host.message_box) return g_host.message_box(text, caption, style);
  CWnd* main = Shell_GetMainWnd();
  return MessageBoxW(main ? main->m_hWnd : nullptr, text, caption, style);
}

int Shell_RefreshInputPanel() {
  // Without a callback the answer is 0.
  return g_host.refresh_input_panel ? g_host.refresh_input_panel() : 0;
}

void Shell_ResetLocationBar() {
  if (g_host.show_active_url_in_location_bar) g_host.show_active_url_in_location_bar();
  if (g_host.close_location_drop_down) g_host.close_location_drop_down();
}

void Shell_ReturnFocusToFrame() {
  Port_ShowInputPanel(0);
  if (CWnd* main = Shell_GetMainWnd(); main && main->m_hWnd) main->SetFocus();
}
