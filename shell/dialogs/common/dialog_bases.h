// The bases of the shell's dialogs, property sheets and document view, and
// the free functions its dialogs and option pages share. Together they make
// every dialog behave alike on the handset's screen: a dialog opened while
// the main window is full screen is itself full screen (no task bar, no
// input-panel button, no menu bar), otherwise it is centred; opening a sheet
// first puts the location bar back to the current page's address; closing
// one gives the focus back to the main window with the input panel lowered.
// The document view carries the full-screen state of the application.
//
// Does not: keep the main frame's copy of the full-screen state (the shell
// writes it into the port's host record, port/ui/port_host.h), or reach the
// main frame's location bar or message box itself: the shell installs those
// through ShellDialogHost at start-up.
//
// Screen scaling: the task bar and the menu bar are each
// h = (26 * dpiY + 48) / 96 pixels high.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

// What the dialogs need of the application shell above them. Any member may
// be null: the location bar is then left alone, and message boxes go to the
// framework's own box over the main window.
struct ShellDialogHost {
  // Shows a message box over the active window; answers the button pressed.
  int (*message_box)(const char16_t* text, const char16_t* caption, uint32_t style);
  // Puts the active page's address into the location bar.
  void (*show_active_url_in_location_bar)();
  // Closes the location bar's drop-down list.
  void (*close_location_drop_down)();
  // Lays the main frame out again for the input panel after a modal dialog;
  // 0 when the panel is not up.
  int (*refresh_input_panel)();
};
// Installs the host (copied); null removes it.
void Shell_SetDialogHost(const ShellDialogHost* host);
// Brings the input panel back to its state in the main frame after a modal
// dialog or prompt; 0 when the panel is not up or no shell is installed.
int Shell_RefreshInputPanel();

// Message and command ids of the full-screen view.
enum : uint32_t {
  SHELL_WM_APPLY_FULL_SCREEN = WM_USER + 1,  // posted to the view after its activation
  SHELL_ID_TOGGLE_FULL_SCREEN = 24545,       // the Full Screen command
  SHELL_IDM_SHEET_MENU_BAR = 334,            // the sheets' "OK" / "Cancel" menu bar
};

// The height of the task bar and of a menu bar on this screen.
int32_t Shell_MenuBarHeight();

// Base of every modal dialog of the shell.
class CBrowserFloatingDialog : public CDialog {
  DECLARE_DYNCREATE(CBrowserFloatingDialog)
 public:
  CBrowserFloatingDialog() = default;
  explicit CBrowserFloatingDialog(UINT template_id, CWnd* parent = nullptr)
      : CDialog(template_id, parent) {}
  // Lowers the input panel; then centres the dialog over the main window,
  // or, while the main window is full screen, sizes it over the screen
  // without menu bar, hides the task bar and input-panel button and grows
  // the dialog upwards over the task bar's place. Answers TRUE: the
  // framework gives the first control the focus.
  BOOL OnInitDialog() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

// Base of every property sheet of the shell.
class CBrowserPropertySheet : public CPropertySheet {
  DECLARE_DYNAMIC(CBrowserPropertySheet)
 public:
  // Both reset the location bar and add the sheet's pages (AddPages).
  CBrowserPropertySheet(UINT caption_id, CWnd* parent = nullptr, UINT select_page = 0);
  CBrowserPropertySheet(const char16_t* caption, CWnd* parent = nullptr, UINT select_page = 0);
  // Destroys the menu bar and gives the focus back to the main window.
  ~CBrowserPropertySheet() override;
  // The sheet, then its "OK" / "Cancel" menu bar, the sheet ending above
  // it; answers the sheet's creation, whatever became of the bar.
  BOOL Create(CWnd* parent = nullptr, DWORD style = DWORD(-1), DWORD ex_style = 0) override;
  // Adds the sheet's pages; nothing in the base.
  virtual void AddPages() {}
  HWND MenuBar() const { return menu_bar_; }

 protected:
  HWND menu_bar_ = nullptr;   // the sheet's menu bar, owned; null until Create made one
  int32_t sheet_value_ = -1;  // set by derived sheets from their constructors' argument
  DECLARE_MESSAGE_MAP()
};

// Base of the document view: holds the full-screen flag and lays the main
// window out for it.
class CBrowserFullScreenView : public CView {
  DECLARE_DYNCREATE(CBrowserFullScreenView)
 public:
  BOOL IsFullScreen() const { return full_screen_; }
  // Stores the flag without applying it.
  void SetFullScreen(BOOL full_screen) { full_screen_ = full_screen ? 1 : 0; }
  // Flips the flag and applies it through ApplyFullScreen.
  void ToggleFullScreen();
  // Lays the main window out for the flag, with its frame's menu bar.
  virtual void ApplyFullScreen();
  // Full screen: the main window over the whole screen, the menu bar, task
  // bar and input-panel button hidden (the bar after the window grew).
  // Windowed: the menu bar, task bar and button shown, the window between
  // the task bar and the menu bar (the bar before the window shrinks).
  // 0 when there is no main window, else 1.
  int SetFrameFullScreen(HWND menu_bar, BOOL full_screen);
  // Re-applies the layout once the activation has been handled.
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;

  void OnToggleFullScreen() { ToggleFullScreen(); }
  LRESULT OnApplyFullScreen(WPARAM, LPARAM);

 protected:
  int32_t full_screen_ = 0;  // 0 windowed, 1 full screen
  DECLARE_MESSAGE_MAP()
};

// The rectangle the main window occupies full screen ({0, 0, W, H}) or
// windowed ({0, h, W, H - h}); W and H are the screen's size.
RECT Shell_GetFrameRect(RECT* rect, BOOL full_screen);
// The main window of the running thread, or null.
CWnd* Shell_GetMainWnd();

// For dialogs and option pages; the dialog argument is not used.
int Shell_DialogMessageBox(CWnd* dialog, const char16_t* text, const char16_t* caption, UINT style);
// Missing strings show as empty texts.
int Shell_DialogMessageBoxById(CWnd* dialog, UINT text_id, UINT caption_id, UINT style);
void Shell_DialogShowInputPanel(CWnd* dialog);
void Shell_DialogHideInputPanel(CWnd* dialog);
// Swallows a notification.
void Shell_IgnoreNotification(CWnd* dialog, NMHDR* header, LRESULT* result);
// A message box owned by the main frame; answers the button pressed.
int Shell_FrameMessageBox(const char16_t* text, const char16_t* caption, UINT style);
// Shows the active page's address in the location bar and closes its
// drop-down list (sheets and some dialogs, when they open).
void Shell_ResetLocationBar();
// Lowers the input panel and gives the main frame the keyboard focus
// (sheets and some dialogs, when they close).
void Shell_ReturnFocusToFrame();
