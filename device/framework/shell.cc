// The soft-key menu bar, full-screen state, dialog sizing, the input panel
// and the work area.
#include "device/framework/shell.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/internal.h"

namespace {

constexpr const char16_t* kBarClass = u"AfxMenuBar";

struct Bar {
  HWND parent;                // who gets the commands
  HMENU menu;                 // the items, owned
  std::vector<uint32_t> ids;  // each button's command id, pop-ups included
  int32_t pressed = -1;       // button under the pen
};

struct ShellState {
  std::mutex lock;
  std::unordered_map<HWND, HWND> bars;  // parent -> bar
  bool task_bar = true;                 // the task bar is shown
  bool sip_button = true;               // the input-panel button is shown
  // The input panel's SIPF_ bits (shown, docked, locked): the one record of
  // the panel that every caller reads and writes. It starts hidden and docked.
  uint32_t sip_flags = SIPF_DOCKED;
};
ShellState& S() {
  static ShellState s;
  return s;
}

int32_t Count(HWND bar) {
  Bar* b = Afx_State<Bar>(bar);
  return b ? GetMenuItemCount(b->menu) : 0;
}
RECT ButtonRect(HWND bar, int32_t index) {
  RECT r;
  GetClientRect(bar, &r);
  int32_t n = std::max(Count(bar), 1);
  // At most two soft keys share the bar; more items divide it evenly.
  int32_t width = r.right / std::max(n, 2);
  return RECT{index * width, 0, (index + 1) * width, r.bottom};
}

void PaintBar(HWND bar) {
  Bar* b = Afx_State<Bar>(bar);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  RECT r;
  GetClientRect(bar, &r);
  Afx_Fill(dc, r, COLOR_BTNFACE);
  Afx_Fill(dc, RECT{0, 0, r.right, 1}, COLOR_BTNSHADOW);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  for (int32_t i = 0; b && i < Count(bar); ++i) {
    Afx_PaintMenuButton(dc, b->menu, i, ButtonRect(bar, i), i == b->pressed);
  }
  SelectObject(dc, old);
  EndPaint(bar, &ps);
}

LRESULT BarProc(HWND bar, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Bar* b = Afx_State<Bar>(bar);
  switch (message) {
    case WM_PAINT:
      PaintBar(bar);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      if (!b) return 0;
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      for (int32_t i = 0; i < Count(bar); ++i) {
        RECT r = ButtonRect(bar, i);
        if (PtInRect(&r, p)) {
          b->pressed = i;
          SetCapture(bar);
          InvalidateRect(bar, nullptr, 1);
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!b || b->pressed < 0) return 0;
      int32_t i = b->pressed;
      b->pressed = -1;
      if (GetCapture() == bar) ReleaseCapture();
      InvalidateRect(bar, nullptr, 1);
      RECT r = ButtonRect(bar, i);
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (PtInRect(&r, p)) Shell_PressMenuBarButton(bar, i);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (b && b->pressed >= 0) {
        b->pressed = -1;
        InvalidateRect(bar, nullptr, 1);
      }
      return 0;
    case SHCMBM_GETMENU:
      return b ? reinterpret_cast<LRESULT>(b->menu) : 0;
    case SHCMBM_GETSUBMENU: {
      // Bar items with pop-ups carry their command id in the resource
      // table's id field.
      if (!b) return 0;
      for (size_t i = 0; i < b->ids.size(); ++i) {
        if (b->ids[i] == uint32_t(lparam))
          return reinterpret_cast<LRESULT>(GetSubMenu(b->menu, int32_t(i)));
      }
      return 0;
    }
    case WM_DESTROY: {
      if (b) {
        std::lock_guard<std::mutex> hold(S().lock);
        auto it = S().bars.find(b->parent);
        if (it != S().bars.end() && it->second == bar) S().bars.erase(it);
      }
      if (b) DestroyMenu(b->menu);
      delete b;
      SetWindowLongW(bar, 0, 0);
      return 0;
    }
    default:
      return DefWindowProcW(bar, message, wparam, lparam);
  }
}

void RegisterBarClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BarProc;
    wc.cbWndExtra = int32_t(sizeof(void*));
    wc.lpszClassName = kBarClass;
    RegisterClassW(&wc);
  });
}

void TellEveryone() {
  EnumWindows(
      [](HWND w, LPARAM) -> int {
        SendMessageW(w, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
        return 1;
      },
      0);
}

// The panel's bits that a caller may set.
constexpr uint32_t kSipFlagBits = SIPF_ON | SIPF_DOCKED | SIPF_LOCKED;

// Stores the panel's bits; the top-level windows are told when the panel
// came up or went away (a change of the other bits moves nothing). 1 done.
int SetSipFlags(uint32_t flags) {
  bool turned;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    turned = ((S().sip_flags ^ flags) & SIPF_ON) != 0;
    S().sip_flags = flags;
  }
  if (turned) TellEveryone();
  return 1;
}

RECT SipRect() {
  int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  int32_t panel = Afx_Scale(80);
  return RECT{0, h - Shell_BarHeight() - panel, w, h - Shell_BarHeight()};
}

}  // namespace

int32_t Shell_BarHeight() {
  int32_t dpi = Ui_IsStarted() ? Ui_ScreenDpi() : 96;
  return (26 * dpi + 48) / 96;
}

int SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || !info->cbSize || !info->hwndParent || !IsWindow(info->hwndParent)) return 0;
  info->hwndMB = nullptr;
  HMENU menu = nullptr;
  std::vector<uint32_t> ids;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    HINSTANCE old = AfxGetResourceHandle();
    if (info->hInstRes) AfxSetResourceHandle(info->hInstRes);
    menu = LoadMenuW(info->hInstRes, info->nToolBarId);
    if (const AfxMenuTemplate* t = Afx_FindMenu(info->nToolBarId)) {
      for (int32_t i = 0; i < t->count; ++i) ids.push_back(t->items[i].id);
    }
    if (info->hInstRes) AfxSetResourceHandle(old);
    if (!menu) return 0;
  } else {
    menu = CreatePopupMenu();
  }
  RegisterBarClass();
  int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  int32_t bh = Shell_BarHeight();
  HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, kBarClass, u"", WS_POPUP, 0, h - bh, w, bh,
                             info->hwndParent, 0, nullptr, nullptr);
  if (!bar) {
    DestroyMenu(menu);
    return 0;
  }
  auto* state = new Bar{info->hwndParent, menu, ids};
  SetWindowLongW(bar, 0, reinterpret_cast<intptr_t>(state));
  if (!(info->dwFlags & SHCMBF_HIDDEN)) ShowWindow(bar, SW_SHOWNA);
  HWND previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().bars.find(info->hwndParent);
    if (it != S().bars.end()) previous = it->second;
    S().bars[info->hwndParent] = bar;
  }
  if (previous && IsWindow(previous)) DestroyWindow(previous);
  info->hwndMB = bar;
  return 1;
}

HWND SHFindMenuBar(HWND parent) {
  std::lock_guard<std::mutex> hold(S().lock);
  auto it = S().bars.find(parent);
  return it != S().bars.end() && IsWindow(it->second) ? it->second : nullptr;
}

HWND CWnd::GetMenuBar() const {
  return SHFindMenuBar(m_hWnd);
}

int CommandBar_Show(HWND bar, int show) {
  if (!bar || !IsWindow(bar)) return 0;
  ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
  return 1;
}

int Shell_PressMenuBarButton(HWND bar, int32_t index) {
  Bar* b = bar && IsWindow(bar) ? Afx_State<Bar>(bar) : nullptr;
  if (!b || index < 0 || index >= Count(bar)) return 0;
  uint32_t state = GetMenuState(b->menu, uint32_t(index), MF_BYPOSITION);
  if (state & MF_GRAYED) return 1;
  if (HMENU sub = GetSubMenu(b->menu, index)) {
    RECT r = ButtonRect(bar, index);
    POINT p = {r.left, 0};
    ClientToScreen(bar, &p);
    uint32_t flags = TPM_RETURNCMD | TPM_BOTTOMALIGN | (index > 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    if (index > 0) p.x += r.right - r.left;
    int32_t chosen = TrackPopupMenu(sub, flags, p.x, p.y, 0, b->parent, nullptr);
    if (chosen) PostMessageW(b->parent, WM_COMMAND, WPARAM(chosen), 0);
  } else {
    PostMessageW(b->parent, WM_COMMAND, WPARAM(GetMenuItemID(b->menu, index)),
                 reinterpret_cast<LPARAM>(bar));
  }
  return 1;
}

int SHFullScreen(HWND window, uint32_t flags) {
  if (!window || !IsWindow(window)) return 0;
  std::lock_guard<std::mutex> hold(S().lock);
  if (flags & SHFS_HIDETASKBAR) S().task_bar = false;
  if (flags & SHFS_SHOWTASKBAR) S().task_bar = true;
  if (flags & SHFS_HIDESIPBUTTON) S().sip_button = false;
  if (flags & SHFS_SHOWSIPBUTTON) S().sip_button = true;
  return 1;
}
int Shell_IsTaskBarShown() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().task_bar;
}
int Shell_IsSipButtonShown() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().sip_button;
}

int SHInitDialog(SHINITDLGINFO* info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) return 0;
  if (info->dwFlags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    RECT r = Afx_GetWorkArea();
    if (!(info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR)) r.bottom -= Shell_BarHeight();
    MoveWindow(info->hDlg, r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
  }
  if (info->dwFlags & SHIDIF_SIPDOWN) SipShowIM(SIPF_OFF);
  return 1;
}

int SHSipInfo(uint32_t action, uint32_t, SIPINFO* info, uint32_t) {
  if (!info) return 0;
  if (action == SPI_GETSIPINFO) {
    uint32_t flags;
    {
      std::lock_guard<std::mutex> hold(S().lock);
      flags = S().sip_flags;
    }
    info->fdwFlags = flags;
    info->rcSipRect = SipRect();
    info->rcVisibleDesktop = Afx_GetWorkArea();
    if (flags & SIPF_ON) info->rcVisibleDesktop.bottom = info->rcSipRect.top;
    return 1;
  }
  if (action == SPI_SETSIPINFO) return SetSipFlags(info->fdwFlags & kSipFlagBits);
  return 0;
}

int SipShowIM(uint32_t flags) {
  uint32_t now;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    now = S().sip_flags;
  }
  // Only the shown bit changes; a docked or locked panel stays so.
  return SetSipFlags((now & ~uint32_t(SIPF_ON)) | (flags & SIPF_ON));
}

int SystemParametersInfoW(uint32_t action, uint32_t, void* out, uint32_t) {
  if (action != SPI_GETWORKAREA || !out) return 0;
  *static_cast<RECT*>(out) = Afx_GetWorkArea();
  return 1;
}

RECT Afx_GetWorkArea() {
  // The task bar is a state only: nothing draws it, so it takes no room and
  // windows start at the top of the screen whether it is shown or not.
  int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return RECT{0, 0, w, h};
}

void Shell_Reset() {
  std::vector<HWND> bars;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    for (auto& [parent, bar] : S().bars) bars.push_back(bar);
    S().bars.clear();
    S().task_bar = S().sip_button = true;
    S().sip_flags = SIPF_DOCKED;
  }
  for (HWND b : bars) {
    if (IsWindow(b)) DestroyWindow(b);
  }
}

// The soft keys press the menu bar of the window that has the focus; a
// hidden bar takes none. A soft key pressed while a menu is open closes it,
// as a second press of the key that opened it does on a handset.
int Shell_TranslateSoftKey(MSG* msg) {
  if (msg->message != WM_KEYDOWN || (msg->wParam != VK_TSOFT1 && msg->wParam != VK_TSOFT2))
    return 0;
  if (Afx_TrackingMenuWindow()) {
    EndMenu();
    return 1;
  }
  for (HWND w = msg->hwnd; w; w = GetParent(w)) {
    if (HWND bar = SHFindMenuBar(w)) {
      if (!IsWindowVisible(bar)) return 0;
      Shell_PressMenuBarButton(bar, msg->wParam == VK_TSOFT1 ? 0 : 1);
      return 1;
    }
  }
  return 0;
}
