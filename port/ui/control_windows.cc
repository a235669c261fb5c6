// The form-control windows: every message of a control window made by
// port/native_control.cc comes here first. Keys and pen input go to the
// control's event target, then to the native control; the few keys a field
// does not keep go on to the browser core.
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "device/device.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/system.h"
#include "device/ui/gdi.h"
#include "port/text_convert.h"
#include "port/ui/control_internal.h"
#include "port/ui/input_panel.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"

namespace {

constexpr uint32_t kKeyBase = 0x10000;  // key events carry the virtual key plus this
// Stands in the character argument of events that carry only a key. Pressing A gives two down
// events: key 0x10041 with character 0xFFFF from WM_KEYDOWN, then key 0x10000 with character 0x61
// from WM_CHAR.
constexpr uint32_t kNoChar = 0xFFFF;
constexpr int32_t kUtf8 = 31;

// Tests the window's own style bit, not IsWindowVisible, so a window whose parent is hidden still
// counts as visible here. Null counts as hidden.
bool Visible(HWND window) {
  return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool FrameSelection() {
  const PortHost* host = Port_Host();
  return host->frame_selection_state && host->frame_selection_state();
}

// Splits the message's lparam into its repeat count (low word) and its scan code and flags (high
// word). Without a core_key_down hook the key is dropped.
void CoreKey(uint32_t key, LPARAM lparam) {
  const FormControlHost* host = Port_FormControlHost();
  if (host->core_key_down) {
    host->core_key_down(key, uint32_t(LOWORD(lparam)), uint32_t(HIWORD(lparam)));
  }
}

// Both WM_KEYDOWN and WM_CHAR come through with down set; the character argument tells them apart.
// A window without a target, or an engine without the handler, gets no event, and the callers
// still go on to the native control.
void KeyEvent(HWND window, bool down, uint32_t key, uint32_t character, LPARAM lparam) {
  EventTarget* target = Nc_Target(window);
  if (!target) return;
  const FormControlEngine& e = Nc_Engine();
  uint32_t m = Port_GetKeyModifiers(uint32_t(HIWORD(lparam)));
  if (down && e.key_down) e.key_down(target, key, character, m);
  if (!down && e.key_up) e.key_up(target, key, character, m);
}

// Takes x and y in the coordinates the target expects, so callers add any offset first. The
// messages other than the two button ones are moves.
void PenEvent(HWND window, uint32_t message, WPARAM wparam, int32_t x, int32_t y) {
  EventTarget* target = Nc_Target(window);
  if (!target) return;
  const FormControlEngine& e = Nc_Engine();
  uint32_t p = Port_GetInputModifiers();
  switch (message) {
    case WM_LBUTTONDOWN:
      if (e.pen_down) e.pen_down(target, x, y, 0, p);
      break;
    case WM_LBUTTONUP:
      if (e.pen_up) e.pen_up(target, x, y, 0, p);
      break;
    default:
      // A move with the button held is a drag and nothing else: when the engine has no pen_drag it
      // is dropped, not reported as a plain move.
      if ((wparam & MK_LBUTTON) && e.pen_drag) {
        e.pen_drag(target, x, y, p);
      } else if (!(wparam & MK_LBUTTON) && e.pen_move) {
        e.pen_move(target, x, y, p);
      }
      break;
  }
}

// Tells the engine which item the next event concerns, so it has to be called before that event is
// forwarded. The index is -1 when no item is meant.
void SetMode(HWND window, int32_t index) {
  EventTarget* target = Nc_Target(window);
  if (target && Nc_Engine().set_mode) Nc_Engine().set_mode(target, index);
}

// In the frame-selection state a tap goes to the parent, which picks a frame.
void TapToParent(HWND window, uint32_t message, LPARAM lparam) {
  HWND parent = GetParent(window);
  if (!parent) return;
  // Goes through screen coordinates because the two windows have different origins. The signed
  // macros matter: a plain LOWORD would turn a coordinate of -3 into 65533.
  POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(window, &p);
  ScreenToClient(parent, &p);
  // Posted, not sent, so the control's procedure returns before the parent acts on the tap. The
  // button flags in wparam are replaced by 0.
  PostMessageW(parent, message, 0, MAKELPARAM(p.x, p.y));
}

// One message with its control, passed whole to the class procedures so that each can hand the
// unchanged message on through Default().
struct Call {
  NativeControl* c;
  HWND window;
  uint32_t message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT Default() const {
    // The system class's procedure has to get what is not handled here, or the control would stop
    // working. The file control container has none and falls back to DefWindowProcW.
    return c->base ? CallWindowProcW(c->base, window, message, wparam, lparam)
                   : DefWindowProcW(window, message, wparam, lparam);
  }
  int32_t X() const { return GET_X_LPARAM(lparam); }
  int32_t Y() const { return GET_Y_LPARAM(lparam); }
};

bool IsPenTap(uint32_t message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
}

// Common forwarding of buttons, combo and list boxes: the event, then the
// native control.
LRESULT Forward(const Call& m, int32_t x_offset) {
  switch (m.message) {
    case WM_KEYDOWN:
      KeyEvent(m.window, true, uint32_t(m.wparam) + kKeyBase, kNoChar, m.lparam);
      return m.Default();
    case WM_CHAR:
      KeyEvent(m.window, true, kKeyBase, uint32_t(m.wparam), m.lparam);
      return m.Default();
    case WM_KEYUP:
      KeyEvent(m.window, false, uint32_t(m.wparam) + kKeyBase, kNoChar, m.lparam);
      return m.Default();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      // Only presses and releases are diverted while a frame is being picked; moves still reach
      // the event target and the native control.
      if (IsPenTap(m.message) && FrameSelection()) {
        TapToParent(m.window, m.message, m.lparam);
        return 0;
      }
      // The offset changes only what the event reports. Default() passes on the original lparam,
      // so the native control still sees its own client coordinates.
      PenEvent(m.window, m.message, m.wparam, m.X() + x_offset, m.Y());
      return m.Default();
    default:
      return m.Default();
  }
}

// ---- Text fields ----

// The edit menu of a tap-and-hold: menu resource 330, first pop-up.
enum : uint32_t {
  kEditMenu = 330,
  kCut = 45004,
  kCopy = 45005,
  kPaste = 45006,
  kClear = 33071,
  kSelectAll = 33072,
};

void SelectAll(HWND w) {
  SendMessageW(w, EM_SETSEL, 0, -1);
  SendMessageW(w, EM_SCROLLCARET, 0, 0);
}

// Shows the menu at a client point and carries out the command; false when
// there is no menu or nothing was chosen, and the field takes the tap.
bool EditMenu(HWND w, int32_t x, int32_t y) {
  HMENU bar = LoadMenuW(AfxGetResourceHandle(), kEditMenu);
  if (!bar) return false;
  // The pop-up belongs to the bar, so destroying the bar frees both and the pop-up must not be
  // used after that.
  HMENU popup = GetSubMenu(bar, 0);
  if (!popup) {
    DestroyMenu(bar);
    return false;
  }
  std::u16string clip;
  if (Dev_GetClipboardText(&clip)) EnableMenuItem(popup, kPaste, MF_BYCOMMAND | MF_ENABLED);
  LRESULT sel = SendMessageW(w, EM_GETSEL, 0, 0);
  // EM_GETSEL packs the start into the low word and the end into the high word: 0x00050002 means
  // characters 2 to 5, so there is something to cut. It returns -1 when a position does not fit 16
  // bits, and then the two entries are not enabled here.
  if (sel != -1 && HIWORD(uintptr_t(sel)) > LOWORD(uintptr_t(sel))) {
    EnableMenuItem(popup, kCut, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(popup, kCopy, MF_BYCOMMAND | MF_ENABLED);
  }
  POINT p = {x, y};
  ClientToScreen(w, &p);
  // TPM_RETURNCMD makes the call return the chosen identifier instead of posting WM_COMMAND. A
  // dismissed menu gives 0, which Nc_EditCommand does not know, so the result is false and the
  // native field gets the press.
  uint32_t command = uint32_t(TrackPopupMenu(popup, TPM_RETURNCMD, p.x, p.y, 0, w, nullptr));
  bool handled = Nc_EditCommand(w, command);
  DestroyMenu(bar);
  return handled;
}

// The buffer is malloc'd and the caller must free it. It can be null, so callers substitute an
// empty string.
char16_t* TextOf(HWND window) {
  char16_t* text = nullptr;
  int32_t count = 0;
  Nc_GetText(window, &text, &count);
  return text;
}

LRESULT TextProc(const Call& m) {
  NativeControl* c = m.c;
  HWND w = m.window;
  switch (m.message) {
    case WM_KEYDOWN: {
      uint32_t key = uint32_t(m.wparam);
      LRESULT line = SendMessageW(w, EM_LINEFROMCHAR, WPARAM(-1), 0);
      if (!Visible(w)) return 0;
      CEditListWnd* list = Suggest_List();
      // Tab is kept from both the event target and the native edit, here and in WM_CHAR and
      // WM_KEYUP below; only the core is told. It also accepts a suggestion for the text typed so
      // far.
      if (key == VK_TAB) {
        CoreKey(VK_TAB, m.lparam);
        char16_t* text = TextOf(w);
        if (list) {
          list->owner = c;
          Suggest_Accept(list, text ? text : u"", Nc_Target(w));
        }
        std::free(text);
        return 0;
      }
      KeyEvent(w, true, key + kKeyBase, kNoChar, m.lparam);
      m.Default();
      // Fetched again because the event handler and the native control have run since the first
      // look, and either may have changed which list is current or destroyed its window.
      list = Suggest_List();
      if (key == VK_DOWN) {
        if (list && Visible(list->window)) {
          // Moving the focus sends this field WM_KILLFOCUS, which leaves the list open because the
          // list is the window gaining the focus.
          SetFocus(list->window);
          SendMessageW(list->window, LB_SETCURSEL, 0, 0);
          return 0;
        }
        if (line == SendMessageW(w, EM_GETLINECOUNT, 0, 0) - 1) CoreKey(VK_DOWN, m.lparam);
      } else if (key == VK_UP) {
        if (line == 0) CoreKey(VK_UP, m.lparam);
      } else if (key == VK_RETURN) {
        if (list && Visible(list->window)) Suggest_Hide(list);
      }
      return 0;
    }
    case WM_CHAR: {
      uint32_t ch = uint32_t(m.wparam);
      if (!Visible(w) || ch == VK_TAB) return 0;
      KeyEvent(w, true, kKeyBase, ch, m.lparam);
      // A one-line field is a multi-line edit underneath: Enter submits its
      // form and must put no line break into the value that is sent.
      if (ch != VK_RETURN || !c->one_line) m.Default();
      CEditListWnd* list = Suggest_List();
      if (ch == VK_RETURN) {
        // Enter ends suggestions for this field for good.
        c->suggestions = 0;
        if (list && Visible(list->window)) Suggest_Hide(list);
        return 0;
      }
      // Runs after the native control has taken the character, so the text read includes it.
      // Backspace also arrives as WM_CHAR and refreshes the list; the Delete key does not. The
      // owner must be set before Suggest_Show, which reads the field from it.
      if (list) {
        char16_t* text = TextOf(w);
        list->owner = c;
        Suggest_Show(list, text ? text : u"", Nc_Target(w));
        std::free(text);
      }
      return 0;
    }
    case WM_KEYUP:
      if (!Visible(w) || m.wparam == VK_TAB) return 0;
      KeyEvent(w, false, uint32_t(m.wparam) + kKeyBase, kNoChar, m.lparam);
      return m.Default();
    case WM_LBUTTONDOWN: {
      if (FrameSelection()) {
        TapToParent(w, m.message, m.lparam);
        return 0;
      }
      PenEvent(w, m.message, m.wparam, m.X(), m.Y());
      // The event target has already had the pen-down when the menu opens. Once a menu command has
      // been carried out the native edit must not see the press, as it would move the caret and
      // drop the selection.
      if (Ui_RecognizeTapAndHold(w, POINT{m.X(), m.Y()}) && EditMenu(w, m.X(), m.Y())) return 0;
      return m.Default();
    }
    case WM_LBUTTONUP:
      if (FrameSelection()) {
        TapToParent(w, m.message, m.lparam);
        return 0;
      }
      PenEvent(w, m.message, m.wparam, m.X(), m.Y());
      return m.Default();
    case WM_MOUSEMOVE:
      PenEvent(w, m.message, m.wparam, m.X(), m.Y());
      return m.Default();
    case WM_SETFOCUS: {
      HWND parent = GetParent(w);
      // A field inside a hidden parent refuses the focus: it goes back to the window that lost it,
      // named in wparam, and neither the native edit nor the input panel is involved.
      if (parent && !Visible(parent)) {
        SetFocus(reinterpret_cast<HWND>(m.wparam));
        return 0;
      }
      LRESULT result = m.Default();
      const FormControlHost* host = Port_FormControlHost();
      int32_t* guard = host->input_panel_guard ? host->input_panel_guard() : nullptr;
      int32_t old = guard ? *guard : 0;
      // The guard word reads 1 only around the panel call. The saved value is put back rather than
      // 0, so a caller that had already set it keeps its setting.
      if (guard) *guard = 1;
      Port_ShowInputPanel(1);
      if (guard) *guard = old;
      return result;
    }
    case WM_KILLFOCUS: {
      CEditListWnd* list = Suggest_List();
      // For WM_KILLFOCUS wparam is the window gaining the focus. Hiding the list when that is the
      // list itself would make it impossible to enter with Down.
      if (list && Visible(list->window) && list->window != reinterpret_cast<HWND>(m.wparam)) {
        Suggest_Hide(list);
      }
      return m.Default();
    }
    default:
      return m.Default();
  }
}

// ---- The suggestion list ----

void SetOwnerText(NativeControl* owner, const char16_t* text) {
  SetWindowTextW(owner->window, text);
  // Equal start and end give an empty selection, which puts the caret behind the last character so
  // that typing continues there.
  WPARAM end = WPARAM(Dev_StrLen(text));
  SendMessageW(owner->window, EM_SETSEL, end, LPARAM(end));
  SendMessageW(owner->window, EM_SCROLLCARET, 0, 0);
}

// On true the caller owns *out and must free it. The length excludes the terminator, hence the
// extra zeroed unit: 12 characters need 13. An invalid index yields LB_ERR, which is negative, and
// gives false.
bool ItemText(HWND list, int32_t index, char16_t** out) {
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(index), 0);
  if (length < 0) return false;
  auto* text = static_cast<char16_t*>(std::calloc(size_t(length) + 1, sizeof(char16_t)));
  if (!text) return false;
  SendMessageW(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
  *out = text;
  return true;
}

// Looks the value up under the field's frame and both identity words, and fills the form only when
// an entry is found. Missing store functions make it do nothing.
void FillFromEntry(NativeControl* owner, const char* utf8, int32_t length) {
  const FormControlHost* host = Port_FormControlHost();
  const InputHistoryStore* h = host->history;
  void* entry = nullptr;
  if (h && h->find_value &&
      h->find_value(host->store, owner->frame, owner->id1, owner->id2, utf8, length, &entry) &&
      h->fill_form) {
    h->fill_form(host->store, owner->frame, owner->id1, entry);
  }
}

// A cursor that is not null must be given to CloseCursor. It also proves that the history store
// exists, so callers then use the store without testing it again.
void* OpenMatches(NativeControl* owner, EventTarget* target, const char* utf8, int32_t length) {
  const FormControlHost* host = Port_FormControlHost();
  const InputHistoryStore* h = host->history;
  if (!h || !h->open_matches) return nullptr;
  return h->open_matches(host->store, owner->id1, target, utf8, length);
}

void CloseCursor(void* cursor) {
  const InputHistoryStore* h = Port_FormControlHost()->history;
  if (cursor && h && h->close_cursor) h->close_cursor(cursor);
}

// Keys and taps in the list are not reported to an event target. They act on the owner, the field
// that asked last, whose window may be gone by now and is therefore tested before each use.
LRESULT EditListProc(const Call& m) {
  auto* list = static_cast<CEditListWnd*>(m.c);
  HWND w = m.window;
  switch (m.message) {
    case WM_KEYDOWN: {
      uint32_t key = uint32_t(m.wparam);
      LRESULT sel = SendMessageW(w, LB_GETCURSEL, 0, 0);
      if (key == VK_RETURN || key == VK_TAB) {
        char16_t* text = nullptr;
        if (list->owner && list->owner->window && sel >= 0 && ItemText(w, int32_t(sel), &text)) {
          Suggest_Accept(list, text, Nc_Target(list->owner->window));
          std::free(text);
        }
        // By now an accepted item has put the focus back in the field, so the core handles Tab
        // from there. Enter instead goes on to the native list box.
        if (key == VK_TAB) {
          CoreKey(VK_TAB, m.lparam);
          return 0;
        }
        return m.Default();
      }
      // Up on the first item returns to the field. The list stays open, since WM_KILLFOCUS below
      // spares it when the owner gains the focus, and Down can enter it again.
      if (key == VK_UP && sel == 0 && list->owner && list->owner->window) {
        SetFocus(list->owner->window);
        return 0;
      }
      return m.Default();
    }
    case WM_LBUTTONDOWN: {
      if (FrameSelection()) {
        TapToParent(w, m.message, m.lparam);
        return 0;
      }
      // The native list box has to handle the press first: only then does LB_GETCURSEL name the
      // tapped item.
      LRESULT result = m.Default();
      LRESULT sel = SendMessageW(w, LB_GETCURSEL, 0, 0);
      NativeControl* owner = list->owner;
      char16_t* text = nullptr;
      if (sel < 0 || !owner || !owner->window || !ItemText(w, int32_t(sel), &text)) return result;
      SetOwnerText(owner, text);
      CTextConvList conv;
      const char* utf8 = conv.ToUtf8(text);
      int32_t length = utf8 ? int32_t(std::strlen(utf8)) : 0;
      if (length > 0) {
        // The cursor starts on the first match, so a cursor_next that returns 0 means the picked
        // text matched just one entry.
        void* cursor = OpenMatches(owner, Nc_Target(owner->window), utf8, length);
        const InputHistoryStore* h = Port_FormControlHost()->history;
        // Only an unambiguous pick fills the rest of the form.
        if (cursor && h->cursor_next && !h->cursor_next(cursor)) FillFromEntry(owner, utf8, length);
        CloseCursor(cursor);
      }
      std::free(text);
      if (owner->window) SetFocus(owner->window);
      Suggest_Hide(list);
      return result;
    }
    case WM_LBUTTONUP:
      if (FrameSelection()) {
        TapToParent(w, m.message, m.lparam);
        return 0;
      }
      return m.Default();
    case WM_KILLFOCUS:
      // Drops the highlight so that a list left open shows no stale choice when the user is back
      // in the field.
      SendMessageW(w, LB_SETCURSEL, WPARAM(-1), 0);
      if (!list->owner || reinterpret_cast<HWND>(m.wparam) != list->owner->window) {
        Suggest_Hide(list);
      }
      return m.Default();
    default:
      return m.Default();
  }
}

// ---- Buttons ----

void DrawPushButton(NativeControl* c, HDC dc, const RECT& item, bool pressed) {
  // Scales one pixel at 96 dpi to the screen, rounded to nearest: 96 gives 144 / 96 = 1, 144 gives
  // 192 / 96 = 2, and 192 gives 240 / 96 = 2.
  int32_t dx = (Port_Host()->dpi_x + 48) / 96;
  int32_t dy = (Port_FormControlHost()->dpi_y + 48) / 96;
  RECT copy = item;
  uint32_t state = DFCS_BUTTONPUSH;
  if (pressed) {
    state |= DFCS_PUSHED;
    // Only the label and the fill move when pressed; the frame is drawn from the unshifted
    // rectangle.
    OffsetRect(&copy, dx, dy);
  }
  RECT frame = item;
  DrawFrameControl(dc, &frame, DFC_BUTTON, state);
  COLORREF old_text, old_back;
  if (!c->system_colours) {
    // Inset by one scaled pixel on each side so that the fill does not cover the whole frame drawn
    // just before it.
    RECT fill = {copy.left + dx, copy.top + dy, copy.right - dx, copy.bottom - dy};
    HBRUSH brush = CreateSolidBrush(c->background);
    FillRect(dc, &fill, brush);
    DeleteObject(brush);
    old_text = SetTextColor(dc, c->text_colour);
    old_back = SetBkColor(dc, c->background);
  } else {
    old_back = GetBkColor(dc);
    old_text = GetSysColor(COLOR_BTNTEXT);
  }
  char16_t* text = TextOf(c->window);
  HGDIOBJ old_font = nullptr;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(c->window, WM_GETFONT, 0, 0));
  if (font) old_font = SelectObject(dc, font);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text ? text : u"", -1, &copy, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SetBkMode(dc, old_mode);
  if (old_font) SelectObject(dc, old_font);
  std::free(text);
  SetTextColor(dc, old_text);
  SetBkColor(dc, old_back);
}

bool OwnerDrawn(HWND w) {
  // The button kind is a number in the low bits, not a set of flags, so it is masked and compared.
  // A bit test would go wrong: an automatic radio button (9) shares bits with owner-drawn (11).
  return (GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

LRESULT ButtonProc(const Call& m) {
  NativeControl* c = m.c;
  HWND w = m.window;
  bool file_button = c->cls == CTL_FILE_BUTTON;
  switch (m.message) {
    case WM_PAINT: {
      // Owner-drawn push buttons draw themselves here: the page view does not
      // hand WM_DRAWITEM back to its controls.
      if (!OwnerDrawn(w)) return m.Default();
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT.
      PAINTSTRUCT paint = {};
      HDC dc = BeginPaint(w, &paint);
      RECT client = {};
      GetClientRect(w, &client);
      bool pressed = (SendMessageW(w, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
      DrawPushButton(c, dc, client, pressed);
      EndPaint(w, &paint);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (FrameSelection()) {
        TapToParent(w, m.message, m.lparam);
        return 0;
      }
      // The offset turns the browse button's x into the container's: a release at 5 in a button
      // placed at 120 is reported as 125. The event goes out before the check state is read below,
      // so a state set while handling it is the one that is kept.
      PenEvent(w, m.message, m.wparam, m.X() + c->offset, m.Y());
      if (!file_button) {
        // The engine owns the check state: undo the native toggle.
        LRESULT check = SendMessageW(w, BM_GETCHECK, 0, 0);
        LRESULT result = m.Default();
        SendMessageW(w, BM_SETCHECK, WPARAM(check), 0);
        return result;
      }
      LRESULT result = m.Default();
      NativeControl* field = c->field;
      if (field && field->window) {
        const FormControlHost* host = Port_FormControlHost();
        char16_t path[260] = {};
        // Any result but 1 leaves the name as it was. The field gets the focus either way.
        if (host->choose_file && host->choose_file(path, 260) == 1) {
          path[259] = 0;
          SetWindowTextW(field->window, path);
        }
        SetFocus(field->window);
      }
      return result;
    }
    default:
      return Forward(m, file_button ? c->offset : 0);
  }
}

// ---- Select controls ----

LRESULT ComboProc(const Call& m) {
  HWND w = m.window;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      // Read before the native control sees the key, so this is the selection the key starts from.
      SetMode(w, int32_t(SendMessageW(w, CB_GETCURSEL, 0, 0)));
      uint32_t key = uint32_t(m.wparam);
      // In WM_CHAR wparam is a character, not a virtual key. VK_LEFT is 0x25, the code of the
      // percent sign, and VK_RIGHT is 0x27, the apostrophe, so without this test typing either
      // would be taken for an arrow.
      bool sideways = m.message != WM_CHAR && (key == VK_LEFT || key == VK_RIGHT);
      if (!sideways) return Forward(m, 0);
      // Left and Right move the focus on instead of changing the choice.
      KeyEvent(w, m.message == WM_KEYDOWN, key + kKeyBase, kNoChar, m.lparam);
      // Only the press goes to the core; passing the release too would report one keystroke twice.
      if (m.message == WM_KEYDOWN) CoreKey(key, m.lparam);
      return 0;
    }
    default:
      return Forward(m, 0);
  }
}

LRESULT ListProc(const Call& m) {
  HWND w = m.window;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      // A single-selection list's caret is its selection.
      SetMode(w,
              int32_t(SendMessageW(
                  w, m.c->multiple ? uint32_t(LB_GETCARETINDEX) : uint32_t(LB_GETCURSEL), 0, 0)));
      return Forward(m, 0);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      if (!(IsPenTap(m.message) && FrameSelection())) {
        LRESULT hit = SendMessageW(w, LB_ITEMFROMPOINT, 0, MAKELPARAM(m.X(), m.Y()));
        // The low word is the nearest item and the high word is nonzero when the point lies
        // outside the client area: 0x00000004 selects item 4, 0x00010004 gives -1.
        SetMode(w, HIWORD(uintptr_t(hit)) ? -1 : LOWORD(uintptr_t(hit)));
      }
      return Forward(m, 0);
    }
    default:
      return Forward(m, 0);
  }
}

}  // namespace

int Nc_EditCommand(HWND w, uint32_t command) {
  std::u16string clip;
  switch (command) {
    case kCut:
      SendMessageW(w, WM_CUT, 0, 0);
      return 1;
    case kCopy:
      SendMessageW(w, WM_COPY, 0, 0);
      return 1;
    case kClear:
      // WM_CLEAR deletes only the selection, so everything is selected first and the command
      // empties the whole field.
      SelectAll(w);
      SendMessageW(w, WM_CLEAR, 0, 0);
      return 1;
    case kSelectAll:
      SelectAll(w);
      return 1;
    case kPaste:
      if (GetWindowLongW(w, GWL_STYLE) & ES_PASSWORD) {
        // A password field takes the clipboard as its whole text.
        if (Dev_GetClipboardText(&clip) && !clip.empty()) SetWindowTextW(w, clip.c_str());
      } else {
        SendMessageW(w, WM_PASTE, 0, 0);
      }
      return 1;
    default:
      return 0;
  }
}

LRESULT Nc_WindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  // A window that is not registered, or no longer is after Nc_Detach, gets plain default handling.
  NativeControl* c = Nc_FromWindow(window);
  if (!c) return DefWindowProcW(window, message, wparam, lparam);
  Call m = {c, window, message, wparam, lparam};
  if (message == WM_DESTROY) {
    // The parent went first: the object stays with the engine until slot 44.
    LRESULT result = m.Default();
    Nc_Detach(c);
    return result;
  }
  if (c->cls == CTL_FILE && (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC)) {
    // The file control's name field asks its container.
    if (HBRUSH brush = Port_NativeControlColour(reinterpret_cast<HWND>(lparam),
                                                reinterpret_cast<HDC>(wparam), message)) {
      return reinterpret_cast<LRESULT>(brush);
    }
  }
  switch (c->cls) {
    case CTL_TEXT:
      return TextProc(m);
    case CTL_EDIT_LIST:
      return EditListProc(m);
    case CTL_BUTTON:
    case CTL_FILE_BUTTON:
      return ButtonProc(m);
    case CTL_COMBO:
      return ComboProc(m);
    case CTL_LIST:
      return ListProc(m);
    default:
      return m.Default();
  }
}

// ---- Suggestions ----

CEditListWnd* Suggest_List() {
  const FormControlHost* host = Port_FormControlHost();
  CEditListWnd** slot = host->suggestion_list_slot ? host->suggestion_list_slot() : nullptr;
  // A list whose window is destroyed counts as none, so callers may use list->window without
  // testing it. The slot is read on each call because the active browser window can change.
  return slot && *slot && (*slot)->window ? *slot : nullptr;
}

void Suggest_Hide(CEditListWnd* list) {
  if (list && list->window) ShowWindow(list->window, SW_HIDE);
}

// The typed text in UTF-8, or null (and the list hidden) when it is empty.
static const char* TypedText(CEditListWnd* list, CTextConvList* conv, const char16_t* text,
                             int32_t* length) {
  const char* utf8 = conv->ToUtf8(text);
  *length = utf8 ? int32_t(std::strlen(utf8)) : 0;
  if (*length > 0) return utf8;
  Suggest_Hide(list);
  return nullptr;
}

void Suggest_Show(CEditListWnd* list, const char16_t* text, EventTarget* target) {
  const FormControlHost* host = Port_FormControlHost();
  NativeControl* owner = list->owner;
  // Leaves the list as it is, shown or hidden. Enter clears the owner's suggestions word, so that
  // field stops here from then on.
  if (!host->use_edit_assist || !owner || !owner->window || !owner->suggestions) return;
  CTextConvList conv;
  int32_t length = 0;
  const char* utf8 = TypedText(list, &conv, text, &length);
  if (!utf8) return;
  const InputHistoryStore* h = host->history;
  // The history is asked about the field once, at its first non-empty text. Without a collect
  // function the answer is 0, not protected.
  if (owner->queries == 0) {
    owner->protected_mark =
        h && h->collect ? h->collect(host->store, owner->frame, owner->id1, owner->id2) : 0;
    ++owner->queries;
  }
  // A protected field offers nothing until the store is unlocked. Clearing the mark afterwards is
  // what lets Suggest_Accept work, since it refuses while the mark is set.
  if (owner->protected_mark && !(h && h->is_unlocked && h->is_unlocked(host->store))) return;
  owner->protected_mark = 0;
  void* cursor = OpenMatches(owner, target, utf8, length);
  if (!cursor) {
    Suggest_Hide(list);
    return;
  }
  RECT parent = {}, field = {};
  GetWindowRect(GetParent(list->window), &parent);
  GetWindowRect(owner->window, &field);
  // Both rectangles are in screen coordinates, so subtracting gives a place relative to the
  // parent: a field with left 130 and bottom 240 in a parent at 100, 50 puts the list at 30, 190,
  // directly under the field.
  int32_t x = field.left - parent.left, y = field.bottom - parent.top;
  int32_t w = field.right - field.left, fh = field.bottom - field.top;
  SendMessageW(list->window, LB_RESETCONTENT, 0, 0);
  int32_t n = 0;
  do {
    // The cursor already stands on the first match, so the value is read before advancing. A match
    // without a value adds no row and is not counted in the height.
    MemHandle value = h->cursor_value ? h->cursor_value(cursor) : nullptr;
    if (value) {
      const char* bytes = static_cast<const char*>(Mem_LockBuffer(value));
      CTextConvList item;
      const char16_t* wide = item.ToWide(bytes, kUtf8);
      if (wide) SendMessageW(list->window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
      Mem_UnlockBuffer(value);
      ++n;
    }
  } while (h->cursor_next && h->cursor_next(cursor));
  CloseCursor(cursor);
  // As wide as the field, with a row height derived from it: a field 22 pixels high and 3 matches
  // give 14 * 3 + 6 = 48 pixels.
  MoveWindow(list->window, x, y, w, (fh - 8) * n + 6, 1);
  // Over the controls made after it.
  SetWindowPos(list->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(list->window, SW_SHOW);
}

void Suggest_Accept(CEditListWnd* list, const char16_t* text, EventTarget* target) {
  const FormControlHost* host = Port_FormControlHost();
  NativeControl* owner = list->owner;
  if (!host->use_edit_assist || !owner || !owner->window || !owner->suggestions ||
      owner->protected_mark) {
    return;
  }
  CTextConvList conv;
  int32_t length = 0;
  const char* utf8 = TypedText(list, &conv, text, &length);
  if (!utf8) return;
  void* cursor = OpenMatches(owner, target, utf8, length);
  if (!cursor) {
    Suggest_Hide(list);
    return;
  }
  const InputHistoryStore* h = host->history;
  // Takes the first match only; the cursor is not advanced.
  MemHandle value = h->cursor_value ? h->cursor_value(cursor) : nullptr;
  if (value) {
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(value));
    // When the call comes from the list, the focus leaves it for its owner, so the list's
    // WM_KILLFOCUS does not hide it; the hiding is done at the end.
    SetFocus(owner->window);
    CTextConvList item;
    const char16_t* wide = item.ToWide(bytes, kUtf8);
    SetOwnerText(owner, wide ? wide : u"");
    Mem_UnlockBuffer(value);
  }
  // Looks up by the text passed in, not by the completed value just written to the field.
  FillFromEntry(owner, utf8, length);
  CloseCursor(cursor);
  Suggest_Hide(list);
}

void Port_ComboSelectionNotify(HWND combo, uint32_t code) {
  NativeControl* c = Nc_FromWindow(combo);
  if (!c || c->cls != CTL_COMBO) return;
  switch (code) {
    case CBN_DROPDOWN:
      // Keeps the choice to return to. If item 2 is selected, the list is opened, the arrows move
      // to 5 and the list is closed unconfirmed, CBN_CLOSEUP puts 2 back. If 5 is confirmed,
      // CBN_SELENDOK arrives first and stores 5, so nothing is undone.
      c->remembered = int32_t(SendMessageW(combo, CB_GETCURSEL, 0, 0));
      break;
    case CBN_CLOSEUP:
      if (SendMessageW(combo, CB_GETCURSEL, 0, 0) != c->remembered) {
        SendMessageW(combo, CB_SETCURSEL, WPARAM(c->remembered), 0);
      }
      break;
    case CBN_SELENDOK:
      // A choice confirmed from the open list survives the close-up.
      if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
        c->remembered = int32_t(SendMessageW(combo, CB_GETCURSEL, 0, 0));
      }
      break;
    default:
      break;
  }
}

HBRUSH Port_NativeControlColour(HWND control, HDC dc, uint32_t message) {
  NativeControl* c = Nc_FromWindow(control);
  // Null tells the caller that no colour was chosen; Nc_WindowProc then goes on with default
  // handling.
  if (!c || !dc) return nullptr;
  // Which requests take the control's own colours; the rest get the window
  // colour.
  bool own = false;
  switch (c->cls) {
    case CTL_TEXT:
      // A read-only or disabled edit asks with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT, so
      // both must count or such a field would lose its colours.
      own = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC;
      break;
    case CTL_COMBO:
      own = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      break;
    case CTL_LIST:
      own = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC ||
            message == WM_CTLCOLORLISTBOX;
      break;
    default:
      // Buttons paint their own colours; the suggestion list keeps the
      // system ones.
      return nullptr;
  }
  if (!own) return GetSysColorBrush(COLOR_WINDOW);
  if (c->system_colours || !c->brush) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
  // The text background is painted in the same colour as the brush, so the cells behind the
  // letters match the rest of the control.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, c->background);
  SetTextColor(dc, c->text_colour);
  // The brush stays with the control. Windows does not delete a brush returned for these messages,
  // and callers must not either.
  return c->brush;
}
