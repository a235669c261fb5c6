// Helpers shared by the framework's controls, menus and bars.
#pragma once

#include <string>

#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"
#include "device/ui/ui.h"

struct UiMenu;
// Draws the label of a menu's top-level item as a bar button in the
// selected font: highlighted while pressed, grey when the item is.
void Afx_PaintMenuButton(HDC dc, UiMenu* menu, int32_t index, const RECT& rect, bool pressed);

// Whether a control draws itself enabled: by its own style alone, as on the
// handset. A modal box disables its owner window, and the controls in it
// keep their look (they take no input through the disabled owner anyway).
inline bool Afx_DrawnEnabled(HWND w) {
  return !(uint32_t(GetWindowLongW(w, GWL_STYLE)) & WS_DISABLED);
}

// n pixels at 96 dpi on this screen.
inline int32_t Afx_Scale(int32_t n) {
  int32_t dpi = Ui_IsStarted() ? Ui_ScreenDpi() : 96;
  return (n * dpi + 48) / 96;
}
inline void Afx_Fill(HDC dc, const RECT& r, int32_t colour_index) {
  FillRect(dc, &r, GetSysColorBrush(colour_index));
}
// One-pixel frame in one system colour.
inline void Afx_Frame(HDC dc, const RECT& r, int32_t colour_index) {
  Afx_Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour_index);
  Afx_Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour_index);
  Afx_Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour_index);
  Afx_Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour_index);
}
// Text in a system colour, transparent background.
inline void Afx_Text(HDC dc, const std::u16string& text, RECT r, int32_t colour_index,
                     uint32_t format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(colour_index));
  DrawTextW(dc, text.c_str(), int32_t(text.size()), &r, format | DT_NOPREFIX);
}
// Text in the DC's current text colour, transparent background.
inline void Afx_TextAsSet(HDC dc, const std::u16string& text, RECT r, uint32_t format) {
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), int32_t(text.size()), &r, format | DT_NOPREFIX);
}
// Asks the parent of `control` for its colours with a WM_CTLCOLOR message:
// the DC starts with the system colours `text` and `back`; the answer is the
// brush the parent returned, or the system one. The DC keeps the text
// colour the parent set.
inline HBRUSH Afx_ControlColours(HWND control, HDC dc, uint32_t message, int32_t back,
                                 int32_t text) {
  SetTextColor(dc, GetSysColor(text));
  SetBkColor(dc, GetSysColor(back));
  HWND parent = GetParent(control);
  LRESULT brush = parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(control))
                         : 0;
  return brush ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(back);
}
// The font a control draws with: the one set with WM_SETFONT, else the
// system font.
inline HFONT Afx_ControlFont(HFONT set) {
  return set ? set : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}
// Height of a text line in that font.
int32_t Afx_LineHeight(HFONT font);
// Width of the text in that font.
int32_t Afx_TextWidth(HDC dc, const char16_t* text, int32_t count);
// A control's scroll bar (SB_VERT or SB_HORZ) over `total` units, `page`
// of them in sight from `first` on: the bar shows while some are out of
// sight and goes once all fit. True when the bar came or went: the client
// area changed with it, and what was painted before must be painted again.
bool Afx_SyncScrollBar(HWND control, int32_t bar, int32_t first, int32_t page, int32_t total);
// The first unit a scroll-bar message's code (the low word of WM_VSCROLL's
// or WM_HSCROLL's wparam) moves the bar to, a line being `line` units;
// within the bar's range less a page. The bar is moved there.
int32_t Afx_ScrollTarget(HWND control, int32_t bar, WPARAM code, int32_t line);
// Sends WM_COMMAND (code, id) to the control's parent.
void Afx_NotifyCommand(HWND control, uint32_t code);
// Sends WM_NOTIFY with the header filled to the control's parent.
LRESULT Afx_NotifyParent(HWND control, uint32_t code, struct NMHDR* header);
// The control's own record in its first window word.
template <class T>
T* Afx_State(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongW(window, 0));
}
// Makes the record at WM_CREATE and frees it at WM_DESTROY (*lifecycle is
// then true and the message is answered 0); otherwise answers the record.
// A control that must tell its parent or free items before its record goes
// passes `teardown`, called at WM_DESTROY while the record still stands.
template <class T>
T* Afx_ControlState(HWND window, uint32_t message, bool* lifecycle,
                    void (*teardown)(HWND window, T* state) = nullptr) {
  *lifecycle = message == WM_CREATE || message == WM_DESTROY;
  if (message == WM_CREATE) {
    T* state = new T;
    SetWindowLongW(window, 0, reinterpret_cast<intptr_t>(state));
    return state;
  }
  T* state = Afx_State<T>(window);
  if (message == WM_DESTROY) {
    if (state && teardown) teardown(window, state);
    delete state;
    SetWindowLongW(window, 0, 0);
    return nullptr;
  }
  return state;
}
// The font a control's window was given with WM_SETFONT, else the system font.
inline HFONT Afx_WindowFont(HWND window) {
  return Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
}
// One paint pass over a control: begins painting, fills the client area in
// the system colour `background` and, with a font, selects it; when it goes
// it puts the old font back and ends the pass.
class Afx_Paint {
 public:
  Afx_Paint(HWND window, int32_t background, HFONT font = nullptr) : window_(window) {
    dc = BeginPaint(window, &ps_);
    GetClientRect(window, &client);
    Afx_Fill(dc, client, background);
    if (font) old_font_ = SelectObject(dc, font);
  }
  ~Afx_Paint() {
    if (old_font_) SelectObject(dc, old_font_);
    EndPaint(window_, &ps_);
  }
  Afx_Paint(const Afx_Paint&) = delete;
  Afx_Paint& operator=(const Afx_Paint&) = delete;

  HDC dc;
  RECT client;

 private:
  HWND window_;
  PAINTSTRUCT ps_;
  HGDIOBJ old_font_ = nullptr;
};
