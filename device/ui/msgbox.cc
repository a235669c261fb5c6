// Message boxes: a scripted answer, the default button on a screen nobody
// looks at, or a modal box on the SDL2 screen.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/internal.h"

namespace {

// Buttons of each MB_ type in order, with their labels.
struct ButtonSet {
  int32_t ids[3];  // answers, 0 = none
  const char16_t* labels[3];
};
// The low four bits of the type index this table, so the rows must stay in the numeric order of
// the MB_ values: MB_YESNO is 4 and finds the Yes/No row.
constexpr ButtonSet kButtonSets[] = {
    {{IDOK, 0, 0}, {u"OK", nullptr, nullptr}},
    {{IDOK, IDCANCEL, 0}, {u"OK", u"Cancel", nullptr}},
    {{IDABORT, IDRETRY, IDIGNORE}, {u"Abort", u"Retry", u"Ignore"}},
    {{IDYES, IDNO, IDCANCEL}, {u"Yes", u"No", u"Cancel"}},
    {{IDYES, IDNO, 0}, {u"Yes", u"No", nullptr}},
    {{IDRETRY, IDCANCEL, 0}, {u"Retry", u"Cancel", nullptr}},
};

// A value past the end of the table, such as 7, falls back to row 0, so callers get a set with at
// least one button.
const ButtonSet& ButtonsOf(uint32_t type) {
  uint32_t k = type & 0xF;
  return kButtonSets[k < std::size(kButtonSets) ? k : 0];
}

// Counting stops at the first 0, so a row must fill its ids from the front.
int32_t Count(const ButtonSet& set) {
  int32_t n = 0;
  while (n < 3 && set.ids[n]) ++n;
  return n;
}

int32_t DefaultAnswer(uint32_t type) {
  const ButtonSet& set = ButtonsOf(type);
  // The index is clamped to the last button: MB_OKCANCEL with MB_DEFBUTTON3 asks for index 2, has
  // two buttons, and so yields index 1, IDCANCEL.
  int32_t index = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  return set.ids[std::min(index, Count(set) - 1)];
}

// Escape answers Cancel, or No, or the only button.
int32_t EscapeAnswer(uint32_t type) {
  const ButtonSet& set = ButtonsOf(type);
  for (int32_t id : set.ids) {
    if (id == IDCANCEL) return id;
  }
  if (Count(set) == 1) return set.ids[0];
  return 0;
}

// State shared by RunBox and BoxProc through the window's GWL_USERDATA. It lives on the stack of
// MessageBoxW, so the window must not reach it once RunBox returns.
struct Box {
  std::u16string text, caption;
  uint32_t type;
  int32_t answer = 0;    // 0 while open
  RECT buttons[3];       // client coordinates
  int32_t pressed = -1;  // button under the pen
};

LRESULT BoxProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Box* box = reinterpret_cast<Box*>(GetWindowLongW(window, GWL_USERDATA));
  // The pointer is unset while the window is being created and again while it is destroyed;
  // messages arriving then get default handling.
  if (!box) return DefWindowProcW(window, message, wparam, lparam);
  const ButtonSet& set = ButtonsOf(box->type);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      int32_t band = GetSystemMetrics(SM_CYCAPTION);
      RECT caption = {0, 0, client.right, band};
      // The window is created without a caption style, so the title band is painted here as part
      // of the client area.
      FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
      RECT ct = caption;
      ct.left += Ui_ScaleX(4);
      DrawTextW(dc, box->caption.c_str(), -1, &ct, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      RECT body = {0, band, client.right, client.bottom};
      FillRect(dc, &body, GetSysColorBrush(COLOR_WINDOW));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      RECT tr = {Ui_ScaleX(8), band + Ui_ScaleX(8), client.right - Ui_ScaleX(8), client.bottom};
      DrawTextW(dc, box->text.c_str(), -1, &tr, DT_WORDBREAK | DT_NOPREFIX);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      for (int32_t i = 0; i < Count(set); ++i) {
        RECT b = box->buttons[i];
        DrawFrameControl(dc, &b, DFC_BUTTON,
                         DFCS_BUTTONPUSH | (box->pressed == i ? uint32_t(DFCS_PUSHED) : 0u));
        DrawTextW(dc, set.labels[i], -1, &b, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      int32_t hit = -1;
      for (int32_t i = 0; i < Count(set); ++i) {
        if (PtInRect(&box->buttons[i], p)) hit = i;
      }
      if (message == WM_LBUTTONDOWN) {
        box->pressed = hit;
        // With the capture held, the pen-up comes here even if the pen has left the box, so the
        // pressed state is always undone.
        SetCapture(window);
      } else {
        ReleaseCapture();
        // The pen must lift on the button it went down on. The test for hit >= 0 matters because
        // hit and pressed are both -1 when the pen missed the buttons both times.
        if (hit >= 0 && hit == box->pressed) box->answer = set.ids[hit];
        box->pressed = -1;
      }
      InvalidateRect(window, nullptr, 0);
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN || wparam == VK_TSOFT1) box->answer = DefaultAnswer(box->type);
      if (wparam == VK_ESCAPE || wparam == VK_TSOFT2) {
        int32_t a = EscapeAnswer(box->type);
        if (a) box->answer = a;
      }
      return 0;
    case WM_CLOSE: {
      int32_t a = EscapeAnswer(box->type);
      // A set without an escape answer takes its default, so a close request always ends the loop
      // in RunBox.
      box->answer = a ? a : DefaultAnswer(box->type);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

int32_t RunBox(HWND owner, Box* box) {
  static const char16_t kClass[] = u"UiMessageBox";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = BoxProc;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);  // a second registration is refused and harmless
  int32_t sw = Ui_ScreenWidth(), margin = Ui_ScaleX(10);
  int32_t width = sw - 2 * margin;
  // Height from the wrapped text.
  HDC measure = GetDC(nullptr);
  RECT tr = {0, 0, width - 2 * Ui_ScaleX(8), 0};
  DrawTextW(measure, box->text.c_str(), -1, &tr, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  ReleaseDC(nullptr, measure);
  int32_t band = GetSystemMetrics(SM_CYCAPTION), button_h = Ui_ScaleX(24);
  // Title band, text, three gaps (above the text, between text and buttons, below the buttons),
  // the button row and 2 pixels of border, capped to keep the margin on screen.
  int32_t height =
      std::min(Ui_ScreenHeight() - 2 * margin, band + tr.bottom + 3 * Ui_ScaleX(8) + button_h + 2);
  const ButtonSet& set = ButtonsOf(box->type);
  int32_t n = Count(set), bw = Ui_ScaleX(64), gap = Ui_ScaleX(8);
  int32_t inner_w = width - 2, inner_h = height - 2;
  // Centres the row. With one-to-one scaling on a 240-wide screen, inner_w is 218 and two buttons
  // take 136, so they start at 41 and 113.
  int32_t x = (inner_w - (n * bw + (n - 1) * gap)) / 2;
  for (int32_t i = 0; i < n; ++i) {
    box->buttons[i] = RECT{x, inner_h - Ui_ScaleX(8) - button_h, x + bw, inner_h - Ui_ScaleX(8)};
    x += bw + gap;
  }
  HWND top = owner;
  while (top && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  // An owner that was already disabled is left alone, so this box does not enable a window that
  // another modal loop still holds disabled.
  bool disabled_owner = top && IsWindowEnabled(top);
  if (disabled_owner) EnableWindow(top, 0);
  HWND window =
      CreateWindowExW(WS_EX_TOPMOST, kClass, box->caption.c_str(), WS_POPUP | WS_BORDER, margin,
                      (Ui_ScreenHeight() - height) / 2, width, height, top, 0, nullptr, nullptr);
  int32_t answer = 0;
  if (window) {
    // Set before the window is shown, since BoxProc needs the box to paint and to take input.
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<intptr_t>(box));
    ShowWindow(window, SW_SHOW);
    SetFocus(window);
    MSG msg;
    bool quit = false;
    // BoxProc sets the answer from within DispatchMessageW; any non-zero id ends the loop.
    while (!box->answer) {
      int r = GetMessageW(&msg, nullptr, 0, 0);
      if (r <= 0) {
        quit = r == 0;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    answer = box->answer;
    SetWindowLongW(window, GWL_USERDATA, 0);
    DestroyWindow(window);
    if (quit) PostQuitMessage(int32_t(msg.wParam));  // the outer loop must see it too
  }
  if (disabled_owner) {
    EnableWindow(top, 1);
    SetForegroundWindow(top);
  }
  return answer;
}

}  // namespace

int32_t MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  Box box;
  box.text.assign(text ? text : u"", text ? Dev_StrLen(text) : 0);
  box.caption.assign(caption ? caption : u"Error", caption ? Dev_StrLen(caption) : 5);
  box.type = type;
  // The default is filled in before the script is asked, so it stands if the script accepts
  // without writing an answer, and also when there is no SDL screen.
  int32_t answer = DefaultAnswer(type);
  if (Ui_AskPromptScript(u"MessageBox", box.caption.c_str(), box.text.c_str(), type, &answer)) {
    return answer;
  }
  if (Ui_PresenterKind() != UI_PRESENTER_SDL) return answer;
  return RunBox(owner, &box);
}
