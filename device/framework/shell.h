// The handset shell's services for applications: the soft-key menu bar
// under a window, full-screen windows (task bar and input-panel button
// hidden), dialog sizing, the soft input panel's state and the work area.
//
// Does not: draw the task bar or a keyboard (the input panel is a state
// that windows are told about and that shrinks the work area), or keep
// more than one menu bar per window.
//
// The task bar is a shown / hidden state only: the screen never draws it,
// so the work area is the whole screen and windows start at its top. A menu
// bar is h = (26 * dpi + 48) / 96 pixels high at the bottom.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

struct SHMENUBARINFO {
  uint32_t cbSize;      // size of the record, not 0
  HWND hwndParent;      // the window whose commands the bar sends
  uint32_t dwFlags;     // SHCMBF_ bits
  uint32_t nToolBarId;  // menu resource of the bar's items
  HINSTANCE hInstRes;   // resource set, or null for the current one
  int32_t nBmpId;       // unused
  int32_t cBmpImages;   // unused
  HWND hwndMB;          // out: the bar
  COLORREF clrBk;       // unused
};
enum : uint32_t { SHCMBF_EMPTYBAR = 0x1, SHCMBF_HIDDEN = 0x2, SHCMBF_HIDESIPBUTTON = 0x4 };
// Creates the bar at the bottom of the screen, owned by the parent. Its
// top-level items are buttons: a command item sends WM_COMMAND to the
// parent, a pop-up item opens its menu and sends the chosen command. The
// soft keys (VK_TSOFT1, VK_TSOFT2) press the first and second button while
// the parent or one of its windows has the focus.
int SHCreateMenuBar(SHMENUBARINFO* info);
HWND SHFindMenuBar(HWND parent);
// Sent to a bar: the pop-up menu of the button whose item has the command
// id in lParam (HMENU, null when none).
constexpr uint32_t SHCMBM_GETSUBMENU = WM_USER + 401;
constexpr uint32_t SHCMBM_GETMENU = WM_USER + 402;
int CommandBar_Show(HWND bar, int show);
// Presses the bar's button at `index` as the pen or a soft key would.
// 1 when there was one.
int Shell_PressMenuBarButton(HWND bar, int32_t index);

enum : uint32_t {
  SHFS_SHOWTASKBAR = 0x1,
  SHFS_HIDETASKBAR = 0x2,
  SHFS_SHOWSIPBUTTON = 0x4,
  SHFS_HIDESIPBUTTON = 0x8,
  SHFS_SHOWSTARTICON = 0x10,
  SHFS_HIDESTARTICON = 0x20,
};
int SHFullScreen(HWND window, uint32_t flags);
int Shell_IsTaskBarShown();
int Shell_IsSipButtonShown();

enum : uint32_t { SHIDIM_FLAGS = 0x1 };
enum : uint32_t {
  SHIDIF_DONEBUTTON = 0x1,
  SHIDIF_SIZEDLG = 0x2,
  SHIDIF_SIZEDLGFULLSCREEN = 0x4,
  SHIDIF_SIPDOWN = 0x8,
  SHIDIF_FULLSCREENNOMENUBAR = 0x10,
};
struct SHINITDLGINFO {
  uint32_t dwMask;   // SHIDIM_FLAGS
  HWND hDlg;         // the dialog
  uint32_t dwFlags;  // SHIDIF_ bits
};
// Sizes the dialog over the work area (less a menu bar unless
// SHIDIF_FULLSCREENNOMENUBAR).
int SHInitDialog(SHINITDLGINFO* info);

// The input panel.
enum : uint32_t { SIPF_OFF = 0x0, SIPF_ON = 0x1, SIPF_DOCKED = 0x2, SIPF_LOCKED = 0x4 };
enum : uint32_t { SPI_SETSIPINFO = 224, SPI_GETSIPINFO = 225, SPI_GETWORKAREA = 48 };
struct SIPINFO {
  uint32_t cbSize;        // size of the record
  uint32_t fdwFlags;      // SIPF_ bits
  RECT rcVisibleDesktop;  // the work area less the panel
  RECT rcSipRect;         // the panel when shown
  uint32_t dwImDataSize;  // unused
  void* pvImData;         // unused
};
// SPI_GETSIPINFO fills the record; SPI_SETSIPINFO takes its SIPF_ON,
// SIPF_DOCKED and SIPF_LOCKED bits (the panel's place stays the docked one
// above the menu bar). The panel starts hidden and docked. 1 done.
int SHSipInfo(uint32_t action, uint32_t param, SIPINFO* info, uint32_t ini);
// Shows (SIPF_ON) or hides (SIPF_OFF) the panel, keeping its other bits.
// Through either call, every top-level window is told with
// WM_SETTINGCHANGE (SPI_SETSIPINFO) when the panel comes up or goes away.
int SipShowIM(uint32_t flags);
// SPI_GETWORKAREA: the work area, here the whole screen (RECT* in `out`).
int SystemParametersInfoW(uint32_t action, uint32_t param, void* out, uint32_t ini);
int32_t Shell_BarHeight();
// A soft-key press for a window with a menu bar presses its button; the
// framework's message loops ask this first. 1 when the key was used.
int Shell_TranslateSoftKey(MSG* msg);
// Forgets the bars, the panel and the full-screen state (tests).
void Shell_Reset();
