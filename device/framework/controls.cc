// Control classes: registration, shared helpers, buttons and static text.
#include "device/framework/controls.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "device/framework/internal.h"

// Implements push buttons, check boxes, radio buttons, group boxes and static text, and registers
// window classes for these and the other controls. Ctl_RegisterClasses ties each class name to its
// procedure, among them the ones declared here. ButtonProc keeps a Button per window, turns pen
// and key input into Click, and leaves drawing to PaintButton; StaticProc keeps no state. The
// helpers in between measure text, work scroll bars and tell the parent about events. Register the
// classes before creating any of these controls.
LRESULT Ctl_EditProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ListBoxProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ComboProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ListViewProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_TabProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ProgressProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_SpinProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_TreeProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ToolBarProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ReBarProc(HWND, uint32_t, WPARAM, LPARAM);

// Measured on the screen's device context, so it works before the control paints. If no metrics
// come back, a scaled default is used so that callers do not get a zero height.
int32_t Afx_LineHeight(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight > 0 ? tm.tmHeight : Afx_Scale(14);
}
int32_t Afx_TextWidth(HDC dc, const char16_t* text, int32_t count) {
  if (count <= 0) return 0;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, count, &size);
  return size.cx;
}
// Sets the bar's range and shows it only when the content is longer than a page. Returns true when
// that changed the client area, so the caller knows its layout must be worked out again.
bool Afx_SyncScrollBar(HWND control, int32_t bar, int32_t first, int32_t page, int32_t total) {
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The range is inclusive: 100 lines run from 0 to 99. The clamps keep an empty list and a zero
  // page valid.
  si.nMax = std::max(total - 1, 0);
  si.nPage = uint32_t(std::max(page, 1));
  si.nPos = first;
  SetScrollInfo(control, bar, &si, 0);
  RECT before, after;
  GetClientRect(control, &before);
  ShowScrollBar(control, bar, total > page ? 1 : 0);
  GetClientRect(control, &after);
  return before.right != after.right || before.bottom != after.bottom;
}
// Turns a scroll message into the new first position, already clamped, and moves the bar there.
// The caller scrolls its content to the result; line is the step for one arrow press.
int32_t Afx_ScrollTarget(HWND control, int32_t bar, WPARAM code, int32_t line) {
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  if (!GetScrollInfo(control, bar, &si)) return 0;
  const int32_t page = std::max<int32_t>(int32_t(si.nPage), 1);
  int32_t pos = si.nPos;
  switch (LOWORD(code)) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // The position comes from the bar itself, since the message carries only 16 bits of it.
      pos = si.nTrackPos;
      break;
    case SB_TOP:
      pos = si.nMin;
      break;
    case SB_BOTTOM:
      pos = si.nMax;
      break;
    default:
      break;
  }
  // The last position still shows a full page: with a range of 0 to 99 and a page of 10 it is 90,
  // so SB_BOTTOM goes from 99 to 90. The inner max keeps the upper bound from falling below the
  // lower when everything fits.
  pos = std::clamp(pos, si.nMin, std::max(si.nMin, si.nMax - page + 1));
  // The bar stands there at once: the messages that follow (the end of a
  // tap or a drag) start from it.
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(control, bar, &si, 1);
  return pos;
}
void Afx_NotifyCommand(HWND control, uint32_t code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  int32_t id = int32_t(GetWindowLongW(control, GWL_ID));
  // The low word is the control id and the high word the code, so id 7 with code 0x300 is sent as
  // 0x03000007. The mask keeps a negative id out of the code.
  SendMessageW(parent, WM_COMMAND, WPARAM(uint32_t(id & 0xFFFF) | (code << 16)),
               reinterpret_cast<LPARAM>(control));
}
// The header may be the first member of a larger structure, which the parent reads through the
// same pointer. It must stay valid for the call only, as the message is sent and not posted.
// Returns the parent's answer, or 0 without a parent.
LRESULT Afx_NotifyParent(HWND control, uint32_t code, NMHDR* header) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  header->hwndFrom = control;
  header->idFrom = uintptr_t(GetWindowLongW(control, GWL_ID));
  header->code = code;
  return SendMessageW(parent, WM_NOTIFY, WPARAM(header->idFrom), reinterpret_cast<LPARAM>(header));
}

namespace {

// ---- Buttons ----

struct Button {
  uint32_t check = BST_UNCHECKED;  // BST_ state of check boxes and radios
  bool pushed = false;             // drawn pressed
  bool pen_inside = false;         // the pen is down over it
};

uint32_t Kind(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE)) & BS_TYPEMASK;
}
bool IsCheck(uint32_t k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}
bool IsRadio(uint32_t k) {
  return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}

// Draws the whole button according to its type. Only appearance is decided here; the state comes
// from ButtonProc and Click.
void PaintButton(HWND w, Button* b) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  uint32_t k = Kind(w);
  bool enabled = Afx_DrawnEnabled(w);
  bool focused = GetFocus() == w;
  HGDIOBJ old_font =
      SelectObject(dc, Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0))));
  std::u16string text(size_t(GetWindowTextLengthW(w)), u'\0');
  // The count includes the terminator, which lands in the string's own closing null.
  GetWindowTextW(w, text.data(), int32_t(text.size()) + 1);
  if (k == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis = {
        ODT_BUTTON,
        uint32_t(GetWindowLongW(w, GWL_ID)),
        0,
        ODA_DRAWENTIRE,
        (b->pushed ? uint32_t(ODS_SELECTED) : 0u) | (focused ? uint32_t(ODS_FOCUS) : 0u),
        w,
        dc,
        r,
        0};
    // The parent draws everything for this type; the structure gives it the state, the device
    // context and the area.
    SendMessageW(GetParent(w), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  } else if (IsCheck(k) || IsRadio(k)) {
    // Check boxes and radio buttons ask for their colours as static text.
    HBRUSH back = Afx_ControlColours(w, dc, WM_CTLCOLORSTATIC, COLOR_WINDOW, COLOR_WINDOWTEXT);
    // Read after the parent has had its chance to set the colours, so its choice is used for an
    // enabled label.
    COLORREF ink = GetTextColor(dc);
    FillRect(dc, &r, back);
    int32_t box = std::min<int32_t>(Afx_Scale(13), r.bottom - r.top);
    // The box is centred in height: 13 in a client area of 21 starts at (21 - 13) / 2 = 4 and ends
    // at 17. It shrinks when the control is lower than the box.
    RECT mark = {r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box, 0};
    mark.bottom = mark.top + box;
    uint32_t state = (IsRadio(k) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) |
                     (b->check ? uint32_t(DFCS_CHECKED) : 0u) |
                     (enabled ? 0u : uint32_t(DFCS_INACTIVE)) |
                     (b->pushed ? uint32_t(DFCS_PUSHED) : 0u) | DFCS_FLAT;
    DrawFrameControl(dc, &mark, DFC_BUTTON, state);
    RECT label = {mark.right + Afx_Scale(4), r.top, r.right, r.bottom};
    SetTextColor(dc, enabled ? ink : GetSysColor(COLOR_GRAYTEXT));
    Afx_TextAsSet(dc, text, label, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (focused) {
      RECT f = label;
      InflateRect(&f, 1, -1);
      DrawFocusRect(dc, &f);
    }
  } else if (k == BS_GROUPBOX) {
    int32_t line = Afx_LineHeight(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    // The top edge runs through the middle of the caption: with a line height of 14 it is drawn at
    // 7.
    RECT frame = {r.left, r.top + line / 2, r.right, r.bottom};
    Afx_Frame(dc, frame, COLOR_BTNSHADOW);
    RECT label = {r.left + Afx_Scale(6), r.top, r.right, r.top + line};
    // The opaque background covers the frame line behind the caption, so the frame must be drawn
    // first.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), int32_t(text.size()), &label, DT_SINGLELINE | DT_NOPREFIX);
  } else {
    // The face keeps the system colours; the label takes the parent's.
    Afx_ControlColours(w, dc, WM_CTLCOLORBTN, COLOR_BTNFACE, COLOR_BTNTEXT);
    COLORREF ink = GetTextColor(dc);
    RECT face = r;
    uint32_t state = DFCS_BUTTONPUSH | (b->pushed ? uint32_t(DFCS_PUSHED) : 0u) |
                     (enabled ? 0u : uint32_t(DFCS_INACTIVE));
    DrawFrameControl(dc, &face, DFC_BUTTON, state);
    if (k == BS_DEFPUSHBUTTON) Afx_Frame(dc, r, COLOR_WINDOWFRAME);
    RECT label = r;
    // The label moves with the face by one pixel, which makes the button look pressed.
    if (b->pushed) OffsetRect(&label, 1, 1);
    SetTextColor(dc, enabled ? ink : GetSysColor(COLOR_GRAYTEXT));
    Afx_TextAsSet(dc, text, label, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (focused) {
      RECT f = r;
      InflateRect(&f, -Afx_Scale(3), -Afx_Scale(3));
      DrawFocusRect(dc, &f);
    }
  }
  // The control's font must not stay selected when the device context is given back.
  SelectObject(dc, old_font);
  EndPaint(w, &ps);
}

// A click: auto check boxes and radios change state, then the parent is told.
void Click(HWND w, Button* b) {
  uint32_t k = Kind(w);
  if (k == BS_AUTOCHECKBOX) {
    b->check = b->check ? BST_UNCHECKED : BST_CHECKED;
  } else if (k == BS_AUTO3STATE) {
    // Goes from unchecked to checked to the third state and round again: 0, 1, 2, 0.
    b->check = (b->check + 1) % 3;
  } else if (k == BS_AUTORADIOBUTTON) {
    // The other radios of the group are cleared.
    HWND parent = GetParent(w);
    HWND first = w;
    // A group begins at the nearest earlier sibling with WS_GROUP, or at the first sibling if
    // there is none.
    while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
      HWND prev = GetWindow(first, GW_HWNDPREV);
      if (!prev) break;
      first = prev;
    }
    for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
      // The next sibling with WS_GROUP starts another group, and its radios must keep their state.
      // The start itself has the style too, hence the exception.
      if (c != first && (GetWindowLongW(c, GWL_STYLE) & WS_GROUP)) break;
      if (c != w && IsRadio(Kind(c))) SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    (void)parent;
    b->check = BST_CHECKED;
  }
  InvalidateRect(w, nullptr, 1);
  // Told last, so a parent that asks for the check state gets the new one. The types that are not
  // automatic only get this notice, and the parent must set their state. The handler may destroy
  // the control, so nothing may use its state afterwards.
  Afx_NotifyCommand(w, BN_CLICKED);
}

LRESULT ButtonProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  Button* b = Afx_ControlState<Button>(w, message, &lifecycle);
  // Messages the helper reports as its own are finished here. Those that find no state fall to the
  // default procedure below.
  if (lifecycle) return 0;
  if (!b) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      PaintButton(w, b);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, so it is not cleared before WM_PAINT, which would
      // flicker.
      return 1;
    case WM_GETDLGCODE: {
      uint32_t k = Kind(w);
      // Dialog code uses this answer to find the button that Enter should press.
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK:
      if (b->check != uint32_t(wparam)) {
        // Values above 2 count as checked, so a caller that passes 5 stores 1. The parent gets no
        // notice, as this is not a click.
        b->check = uint32_t(wparam) > 2 ? BST_CHECKED : uint32_t(wparam);
        InvalidateRect(w, nullptr, 1);
      }
      return 0;
    case BM_GETSTATE:
      return b->check | (b->pushed ? uint32_t(BST_PUSHED) : 0u) |
             (GetFocus() == w ? uint32_t(BST_FOCUS) : 0u);
    case BM_SETSTATE:
      b->pushed = wparam != 0;
      InvalidateRect(w, nullptr, 1);
      return 0;
    case BM_SETSTYLE:
      // Only the type bits are replaced; visibility, grouping and the other style bits are kept.
      SetWindowLongW(
          w, GWL_STYLE,
          (GetWindowLongW(w, GWL_STYLE) & ~intptr_t(BS_TYPEMASK)) | intptr_t(wparam & BS_TYPEMASK));
      if (lparam) InvalidateRect(w, nullptr, 1);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(w)) Click(w, b);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the text first; the repaint then shows the new label.
      LRESULT r = DefWindowProcW(w, message, wparam, lparam);
      InvalidateRect(w, nullptr, 1);
      return r;
    }
    case WM_LBUTTONDOWN:
      if (Kind(w) == BS_GROUPBOX) return 0;
      SetFocus(w);
      // Capture brings the move and release messages here even when the pen leaves the button.
      SetCapture(w);
      b->pushed = b->pen_inside = true;
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == w) {
        RECT r;
        GetClientRect(w, &r);
        POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        bool inside = PtInRect(&r, p);
        // Sliding off the button lifts it and sliding back presses it again, so a release outside
        // cancels the click. It is redrawn only when the edge is crossed.
        if (inside != b->pen_inside) {
          b->pen_inside = b->pushed = inside;
          InvalidateRect(w, nullptr, 1);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == w) {
        // Saved before ReleaseCapture, which sends WM_CAPTURECHANGED at once. With the flags
        // already cleared, that handler finds nothing to do.
        bool click = b->pen_inside;
        b->pushed = b->pen_inside = false;
        ReleaseCapture();
        InvalidateRect(w, nullptr, 1);
        if (click) Click(w, b);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Reached with the button still pressed only when something else takes the capture. The
      // press is dropped without a click.
      if (b->pushed) {
        b->pushed = b->pen_inside = false;
        InvalidateRect(w, nullptr, 1);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && Kind(w) != BS_GROUPBOX) {
        // The key press only shows the button pressed; the click comes on release, as with the
        // pen.
        b->pushed = true;
        InvalidateRect(w, nullptr, 1);
        return 0;
      }
      break;
    case WM_KEYUP:
      // A release without a press seen here is ignored, for example when the focus arrived while
      // Space was held down.
      if (wparam == VK_SPACE && b->pushed) {
        b->pushed = false;
        Click(w, b);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      InvalidateRect(w, nullptr, 1);
      Afx_NotifyCommand(w, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus drops a press that was begun with Space, so the later release does not
      // click.
      b->pushed = false;
      InvalidateRect(w, nullptr, 1);
      Afx_NotifyCommand(w, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, 1);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

// ---- Static text ----

LRESULT StaticProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      Afx_Paint paint(w, COLOR_WINDOW, Afx_WindowFont(w));
      std::u16string text(size_t(GetWindowTextLengthW(w)), u'\0');
      GetWindowTextW(w, text.data(), int32_t(text.size()) + 1);
      uint32_t style = uint32_t(GetWindowLongW(w, GWL_STYLE));
      // The low two bits hold the alignment; anything but centre and right is drawn from the left.
      uint32_t align = (style & 3) == SS_CENTER  ? DT_CENTER
                       : (style & 3) == SS_RIGHT ? DT_RIGHT
                                                 : DT_LEFT;
      Afx_Text(paint.dc, text, paint.client, Afx_DrawnEnabled(w) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT,
               align | DT_WORDBREAK);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(w, message, wparam, lparam);
      InvalidateRect(w, nullptr, 1);
      return r;
    }
    case WM_GETDLGCODE:
      // Static text wants no keys, so dialog code does not treat it as a control for input.
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

}  // namespace

int Ctl_RegisterClasses() {
  static std::once_flag once;
  // Any thread may call this at any time: the first call registers the classes, and others wait
  // until it has finished.
  std::call_once(once, [] {
    struct {
      const char16_t* name;
      WNDPROC proc;
    } classes[] = {
        {WC_BUTTON, ButtonProc},
        {WC_STATIC, StaticProc},
        {WC_EDIT, Ctl_EditProc},
        {WC_LISTBOX, Ctl_ListBoxProc},
        {WC_COMBOBOX, Ctl_ComboProc},
        {WC_LISTVIEW, Ctl_ListViewProc},
        {WC_TABCONTROL, Ctl_TabProc},
        {PROGRESS_CLASS, Ctl_ProgressProc},
        {UPDOWN_CLASS, Ctl_SpinProc},
        {WC_TREEVIEW, Ctl_TreeProc},
        {TOOLBARCLASSNAME, Ctl_ToolBarProc},
        {REBARCLASSNAME, Ctl_ReBarProc},
    };
    for (const auto& c : classes) {
      WNDCLASSW wc = {};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = c.proc;
      // Each window gets room for one pointer of its own.
      wc.cbWndExtra = int32_t(sizeof(void*));
      wc.lpszClassName = c.name;
      RegisterClassW(&wc);
    }
  });
  return 1;
}
