/*
 * Puts a page's form fields on screen as device windows and carries out the engine's requests on
 * them. Port_FillNativeControlSlots hands the functions to a table; the create slot turns a
 * NativeControlDesc into a NativeControl, and the later slots take that pointer back as an opaque
 * handle. Nc_Attach enters each window in a shared map and puts Nc_WindowProc in front of its
 * procedure, and Nc_Detach undoes both. The engine and host callbacks are process-wide and should
 * be installed before a control is created, since the event target is made at that moment.
 * Destroying a control frees its target, its parts and then its own record.
 */
#include "port/ui/native_control.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/mem.h"
#include "device/device.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/ui/gdi.h"
#include "net/mime.h"
#include "net/url.h"
#include "port/text_convert.h"
#include "port/ui/control_internal.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"

namespace {

// Empty until Port_SetFormControlEngine. The callbacks are optional, and their uses here test for
// null first.
FormControlEngine g_engine;
// Handed out by address and filled in by the caller, so a change to it takes effect at the next
// use.
FormControlHost g_host;
// Null until the first Nc_Attach. The entries do not own their controls: Nc_Detach must erase an
// entry before its control is deleted.
std::unordered_map<HWND, NativeControl*>* g_windows;

constexpr int32_t kUtf8 = 31;
// The registry's type number that Port_GetFileContentType falls back on when the extension leads
// to no named type.
constexpr int32_t kOctetStream = 62;
// Class of the container window that holds a file control's edit and its browse button.
constexpr char16_t kFileClass[] = u"LarkFileControl";
constexpr uint32_t kBrowseLabel = 45114;  // string resource of the browse button

// Font-derived sizes of one control (see Port_CreateNativeControl).
struct Metrics {
  int32_t h;    // ascent + descent
  int32_t c;    // one average character: (h + 1) / 2
  int32_t dx;   // (dpiX + 12) / 24
  int32_t vs;   // vertical scroll-bar width
  int32_t h21;  // SM_CXHSCROLL
};

// Reads ascent and descent from the first two metrics and derives the rest. Ascent 13 and descent
// 3 give h = 16 and c = (16 + 1) / 2 = 8; at 96 dpi dx = 108 / 24 = 4. The same numbers serve
// creation and MeasureNativeControl, so a change here moves both.
Metrics MetricsOf(CFrameViewWnd* view, CQZ3Font* font) {
  int32_t m[4] = {};
  Port_GetFullFontMetrics(view, font, m);
  Metrics out;
  out.h = m[0] + m[1];
  out.c = (out.h + 1) / 2;
  out.dx = (Port_Host()->dpi_x + 12) / 24;
  out.vs = GetSystemMetrics(SM_CXVSCROLL);
  out.h21 = GetSystemMetrics(SM_CXHSCROLL);
  return out;
}

// Swaps the lowest and third bytes and keeps the middle one: 0x112233 becomes 0x332211. The top
// byte is dropped here; StoreColours tests it on the original value.
COLORREF PlatformColour(intptr_t colour) {
  uint32_t c = uint32_t(colour);
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

HWND ParentOf(const NativeControlDesc* d) {
  return d->view ? d->view->window : nullptr;
}

// Converts engine text to UTF-16: as one piece, or cut at each LF and joined
// with CR LF (drop_cr: a CR ending a piece is dropped).
enum Lines { ONE_PIECE, CRLF_KEEP_CR, CRLF_DROP_CR };
// Works piece by piece, so the line ends are written here and not by the converter. Empty text
// succeeds with an empty result. Text ending in LF keeps its last break: "a" LF passes through a
// final empty piece and gives "a" CR LF. On failure the result may hold the pieces converted so
// far.
bool ToWide(const char* text, int32_t length, int32_t charset, Lines lines, std::u16string* out) {
  out->clear();
  CTextConvList list;
  int32_t start = 0;
  while (start <= length) {
    int32_t end = start;
    if (lines == ONE_PIECE) {
      end = length;
    } else {
      while (end < length && text[end] != '\n') ++end;
    }
    int32_t piece = end - start;
    // Only a CR directly before an LF is dropped: "a" CR LF "b" comes out with one CR, while a CR
    // at the very end of the text stays.
    if (lines == CRLF_DROP_CR && end < length && piece > 0 && text[end - 1] == '\r') --piece;
    if (piece > 0) {
      int32_t count = 0;
      char16_t* wide = list.ToWideN(text + start, piece, charset, &count);
      if (!wide) return false;
      out->append(wide, size_t(count));
    }
    if (end >= length) break;
    out->append(u"\r\n");
    start = end + 1;
  }
  return true;
}

// A null buffer counts as empty text and succeeds. The result is held in a variable so that the
// buffer is unlocked on failure too.
bool BufToWide(StrBuf buf, int32_t charset, Lines lines, std::u16string* out) {
  out->clear();
  if (!buf) return true;
  const char* text = static_cast<const char*>(Mem_LockBuffer(buf));
  bool ok = ToWide(text, Str_BufLength(buf), charset, lines, out);
  Mem_UnlockBuffer(buf);
  return ok;
}

// UTF-16 to a new engine buffer; null on failure.
StrBuf WideToBuf(const char16_t* text) {
  // Null text and text that cannot be converted both give an empty buffer, so a null answer can
  // only come from making the buffer itself.
  CTextConvList list;
  const char* utf8 = list.ToUtf8(text ? text : u"");
  if (!utf8) utf8 = "";
  return Str_BufFromCStr(utf8);
}

// Without an element font a control shows the system font, which is also
// what its size was measured with.
void SetFont(HWND window, CQZ3Font* font) {
  HGDIOBJ f = font && font->font ? font->font : GetStockObject(SYSTEM_FONT);
  SendMessageW(window, WM_SETFONT, WPARAM(f), 1);
}

// Buttons draw their fill themselves and keep no brush.
void StoreColours(NativeControl* control, const NativeControlDesc* d, bool brush = true) {
  // Call this once per control: it makes a new brush without releasing an earlier one. The brush
  // belongs to the control, and DeleteControl deletes it.
  control->text_colour = PlatformColour(d->text_colour);
  control->background = PlatformColour(d->background);
  // A nonzero top byte in the background means that the page set no colour of its own; the control
  // then keeps the system colours and gets no brush. 0x00FFFFFF is a real white, 0xFFFFFFFF is not
  // a colour.
  control->system_colours = (uint32_t(d->background) & 0xFF000000u) ? 1 : 0;
  if (brush && !control->system_colours) {
    control->brush = CreateSolidBrush(control->background);
  }
}

// The suggestion list needs the derived type, because EnsureSuggestionList casts the result down
// to it. View, frame and font are borrowed: DeleteControl frees none of them. System colours stay
// on for controls that never pass through StoreColours, such as the parts of a file control.
NativeControl* NewControl(int32_t cls, const NativeControlDesc* d) {
  NativeControl* control = cls == CTL_EDIT_LIST ? new CEditListWnd() : new NativeControl();
  control->cls = cls;
  control->view = d->view;
  control->frame = d->view ? d->view->frame : nullptr;
  control->font = d->font;
  control->protected_mark = 1;
  control->remembered = -1;
  control->system_colours = 1;
  return control;
}

// Frees one record with its window and brush, but neither its target nor its field and button; the
// caller sees to those. Null is ignored.
void DeleteControl(NativeControl* control) {
  if (!control) return;
  if (control->window) {
    // Nc_Detach clears control->window, so the handle is kept here. Detaching before DestroyWindow
    // sends the destruction messages to the window's former procedure, away from a record that is
    // about to be deleted.
    HWND window = control->window;
    Nc_Detach(control);
    DestroyWindow(window);
  }
  if (control->brush) DeleteObject(control->brush);
  delete control;
}

// Creates the window, then ties it to its control. On failure control->window is still null, so
// the caller can pass the control straight to DeleteControl.
HWND MakeWindow(NativeControl* control, const char16_t* cls, uint32_t style, const RECT& r,
                HWND parent, EventTarget* target) {
  HWND window = CreateWindowExW(0, cls, u"", style | WS_CHILD, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent, 0, nullptr, nullptr);
  if (!window) return nullptr;
  // The target goes in before Nc_Attach, so that Nc_WindowProc finds it from its first message on.
  SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<intptr_t>(target));
  Nc_Attach(control, window);
  return window;
}

// Width and height are addresses of 32-bit integers carried as numbers; 0 means that the caller
// does not want that value.
void OutSize(const RECT& r, intptr_t width, intptr_t height) {
  if (width) *reinterpret_cast<int32_t*>(width) = r.right - r.left;
  if (height) *reinterpret_cast<int32_t*>(height) = r.bottom - r.top;
}

uint32_t StyleFlags(const NativeControlDesc* d) {
  // WS_VISIBLE is left out on purpose of order: a control starts hidden and appears through
  // Port_ShowNativeControl, after it has been placed.
  return WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (d->disabled ? WS_DISABLED : 0u);
}

// Builds text inputs, password inputs and text areas. The initial text is read as UTF-8 whatever
// charset the description names, and a value that cannot be converted leaves the edit empty.
NativeControl* CreateEditControl(const NativeControlDesc* d, EventTarget* target, intptr_t ow,
                                 intptr_t oh) {
  Metrics m = MetricsOf(d->view, d->font);
  uint32_t style = StyleFlags(d) | WS_BORDER;
  RECT r = {0, 0, 0, 0};
  if (d->kind == FORM_TEXTAREA) {
    // For a text area, size carries the wrap mode and not a width. Mode 1 gets a horizontal scroll
    // bar, so lines run on instead of wrapping, and its height has room for that bar.
    if (d->size == 1) {
      style |= uint32_t(ES_MULTILINE) | WS_VSCROLL | WS_HSCROLL;
      r = {0, 0, m.c * int32_t(d->columns) + m.vs + 11, int32_t(d->rows) * m.h + m.dx + m.h21 + 4};
    } else {
      style |= uint32_t(ES_MULTILINE) | WS_VSCROLL;
      // With c = 8, h = 16 and a scroll bar 17 wide, 20 columns by 2 rows give 8 * 20 + 17 + 11 =
      // 188 by 2 * 16 + 10 = 42.
      r = {0, 0, m.c * int32_t(d->columns) + m.vs + 11, int32_t(d->rows) * m.h + 10};
    }
  } else {
    // A password edit has to be single-line, since ES_PASSWORD does not work together with
    // ES_MULTILINE. A plain text input does get ES_MULTILINE, so that style alone does not tell it
    // from a text area.
    style |= (d->kind == FORM_PASSWORD ? ES_PASSWORD : ES_MULTILINE) | ES_AUTOHSCROLL;
    r = {0, 0, m.c * int32_t(d->size) + 11, m.dx + m.h + 4};
  }
  if (d->read_only) style |= ES_READONLY;
  if (d->style_bits & 1) style |= ES_RIGHT;
  NativeControl* control = NewControl(CTL_TEXT, d);
  // Read compares this with 3 to decide whether a text area can be read as the lines it shows.
  control->wrap_mode = int32_t(d->size);
  control->id1 = d->history_word;
  control->id2 = d->handle;
  control->suggestions = d->kind == FORM_TEXT ? 1 : 0;
  // Tells a one-line input from a text area, which the ES_MULTILINE style cannot do.
  control->one_line = d->kind == FORM_TEXTAREA ? 0 : 1;
  StoreColours(control, d);
  if (!MakeWindow(control, WC_EDIT, style, r, ParentOf(d), target)) {
    DeleteControl(control);
    return nullptr;
  }
  SetFont(control->window, d->font);
  // A negative max_length means no limit was given, and the edit keeps its default.
  if (d->max_length >= 0) SendMessageW(control->window, EM_LIMITTEXT, WPARAM(d->max_length), 0);
  std::u16string text;
  if (d->value &&
      BufToWide(d->value, kUtf8, d->kind == FORM_TEXTAREA ? CRLF_KEEP_CR : ONE_PIECE, &text)) {
    SetWindowTextW(control->window, text.c_str());
  }
  OutSize(r, ow, oh);
  return control;
}

// Keeps one suggestion list for the text fields in a slot that the host owns. A list with a live
// window is reused; one whose window is gone is freed and built again. The slot is filled only
// after the window exists, so after a failure it stays null and the next text field tries again.
void EnsureSuggestionList(const NativeControlDesc* d) {
  CEditListWnd** slot = g_host.suggestion_list_slot ? g_host.suggestion_list_slot() : nullptr;
  if (!slot || (*slot && (*slot)->window)) return;
  if (*slot) DeleteControl(*slot);
  *slot = nullptr;
  Metrics m = MetricsOf(d->view, d->font);
  auto* list = static_cast<CEditListWnd*>(NewControl(CTL_EDIT_LIST, d));
  RECT r = {0, 0, 30, int32_t(d->size) * m.h + 7};
  // No horizontal bar: no list here sets a horizontal extent, and the
  // device's list box would show the bar anyway.
  uint32_t style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_VSCROLL | LBS_NOTIFY |
                   LBS_NOINTEGRALHEIGHT;
  // The list gets no event target, so Nc_Target answers null for its window.
  if (!MakeWindow(list, WC_LISTBOX, style, r, ParentOf(d), nullptr)) {
    DeleteControl(list);
    return;
  }
  SetFont(list->window, d->font);
  *slot = list;
}

NativeControl* MakeButton(const NativeControlDesc* d, uint32_t style, const RECT& r,
                          EventTarget* target) {
  NativeControl* control = NewControl(CTL_BUTTON, d);
  StoreColours(control, d, false);
  if (!MakeWindow(control, WC_BUTTON, style, r, ParentOf(d), target)) {
    DeleteControl(control);
    return nullptr;
  }
  return control;
}

NativeControl* CreateCheckControl(const NativeControlDesc* d, EventTarget* target, intptr_t ow,
                                  intptr_t oh) {
  int32_t dpi_x = Port_Host()->dpi_x, dpi_y = g_host.dpi_y;
  // A check box toggles itself when clicked. A radio button does not: its mark changes only when a
  // BM_SETCHECK is sent, as Update does for code 2.
  uint32_t style = StyleFlags(d) | (d->kind == FORM_CHECKBOX ? BS_AUTOCHECKBOX : BS_RADIOBUTTON);
  // The rectangle scales with the resolution: at 96 dpi it is (1, 1) to (16, 16), a box of 15 by
  // 15. Adding half the divisor rounds to the nearest pixel.
  RECT r = {(dpi_x + 48) / 96, (dpi_y + 48) / 96, (dpi_x + 3) / 6, (dpi_y + 3) / 6};
  NativeControl* control = MakeButton(d, style, r, target);
  if (!control) return nullptr;
  if (d->checked) SendMessageW(control->window, BM_SETCHECK, 1, 0);
  OutSize(r, ow, oh);
  return control;
}

// A button label: "&" doubled (no mnemonic), LF and TAB become spaces.
std::u16string ButtonLabel(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'&') out += u'&';
    out += (c == u'\n' || c == u'\t') ? u' ' : c;
  }
  return out;
}

// The width of a button's label in its font. The text-width slot answers 0
// without a font; a button without one shows the system font, and is
// measured in it so that its label fits.
int32_t LabelWidth(CFrameViewWnd* view, const NativeControlDesc* d) {
  // With a font the value is locked directly, so d->value must not be null; both callers check it
  // first. A label that cannot be converted in the other branch measures 0.
  if (d->font) {
    const char* text = static_cast<const char*>(Mem_LockBuffer(d->value));
    int32_t width = Port_GetTextWidth(view, d->font, reinterpret_cast<const uint8_t*>(text),
                                      Str_BufLength(d->value), int32_t(d->charset));
    Mem_UnlockBuffer(d->value);
    return width;
  }
  std::u16string label;
  if (!BufToWide(d->value, int32_t(d->charset), ONE_PIECE, &label)) return 0;
  return Port_MeasureWideText(view, nullptr, label.c_str(), int32_t(label.size()));
}

NativeControl* CreateButtonControl(const NativeControlDesc* d, EventTarget* target, intptr_t ow,
                                   intptr_t oh) {
  Metrics m = MetricsOf(d->view, d->font);
  uint32_t style = StyleFlags(d) | BS_OWNERDRAW;
  RECT r;
  std::u16string label;
  if (d->value) {
    if (!BufToWide(d->value, int32_t(d->charset), ONE_PIECE, &label)) label.clear();
    // A label 50 wide in a font with h = 16 gives 50 + 16 + 9 = 75 by 25, the size
    // MeasureNativeControl also reports.
    r = {0, 0, LabelWidth(d->view, d) + m.h + 9, m.h + 9};
  } else {
    // The offset of 4 is in both corners, so it cancels out of the size: h = 16 gives 14 - 4 = 10
    // by 28 - 4 = 24, matching the measured size of a button without a value.
    r = {4, 4, 2 * m.h / 3 + 4, m.h + 12};
  }
  NativeControl* control = MakeButton(d, style, r, target);
  if (!control) return nullptr;
  SetWindowTextW(control->window, ButtonLabel(label).c_str());
  SetFont(control->window, d->font);
  OutSize(r, ow, oh);
  return control;
}

// Creates an empty box or list; the options come later through Port_AddListOption, which is why
// the width of 30 is only a placeholder until the control is measured.
NativeControl* CreateSelectControl(const NativeControlDesc* d, EventTarget* target, intptr_t ow,
                                   intptr_t oh) {
  Metrics m = MetricsOf(d->view, d->font);
  // Select boxes scroll vertically only: no horizontal extent is ever set,
  // and the device would show an idle horizontal bar.
  uint32_t style = StyleFlags(d) | WS_VSCROLL | ((d->style_bits & 1) ? 4u : 0u);
  // A drop-down needs both a size of at most 1 and single choice; a multiple select of size 1
  // still becomes a list.
  bool combo = d->size <= 1 && !d->multiple;
  NativeControl* control = NewControl(combo ? CTL_COMBO : CTL_LIST, d);
  StoreColours(control, d);
  control->multiple = d->multiple ? 1 : 0;
  RECT r;
  if (combo) {
    // The device's drop-down is as tall as its selection field and sizes
    // its open list itself: it gets a text input's height until the field
    // is set, instead of the list height, and no scroll bars beside it.
    r = {0, 0, 30, m.dx + m.h + 4};
    style &= ~uint32_t(WS_VSCROLL);
    if (!MakeWindow(control, WC_COMBOBOX, style | CBS_DROPDOWNLIST, r, ParentOf(d), target)) {
      DeleteControl(control);
      return nullptr;
    }
    SendMessageW(control->window, CB_INITSTORAGE, 10, 2048);
    SendMessageW(control->window, CB_SETITEMHEIGHT, WPARAM(-1), m.h);
    // The device may have changed the height, so the real one is read back. The rectangle is now
    // in screen coordinates, but OutSize uses only its differences.
    GetWindowRect(control->window, &r);
  } else {
    r = {0, 0, 30, int32_t(d->size) * m.h + 7};
    style |= WS_BORDER | uint32_t(LBS_NOTIFY) | LBS_NOINTEGRALHEIGHT |
             (d->multiple ? uint32_t(LBS_MULTIPLESEL) : 0u);
    if (!MakeWindow(control, WC_LISTBOX, style, r, ParentOf(d), target)) {
      DeleteControl(control);
      return nullptr;
    }
  }
  SetFont(control->window, d->font);
  OutSize(r, ow, oh);
  return control;
}

LRESULT FileContainerProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// Makes three windows: a container with an edit and a push button inside. They share one event
// target, so the engine sees a single control, and only the container's record is given the target
// to free.
NativeControl* CreateFileControl(const NativeControlDesc* d, EventTarget* target, intptr_t ow,
                                 intptr_t oh) {
  static bool registered;
  if (!registered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FileContainerProc;
    wc.lpszClassName = kFileClass;
    RegisterClassW(&wc);
    registered = true;
  }
  Metrics m = MetricsOf(d->view, d->font);
  // The button takes the last 12 characters of the width: with c = 8 and size 20 the whole is 8 *
  // 32 = 256 wide and the button starts at 160.
  int32_t w = m.c * (int32_t(d->size) + 12), H = m.h + 8;
  uint32_t disabled = d->disabled ? WS_DISABLED : 0u;
  NativeControl* box = NewControl(CTL_FILE, d);
  RECT r = {0, 0, w, H};
  if (!MakeWindow(box, kFileClass, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | disabled, r, ParentOf(d),
                  target)) {
    DeleteControl(box);
    return nullptr;
  }
  NativeControl* field = NewControl(CTL_TEXT, d);
  // The edit below is created with ES_MULTILINE, so the flag has to say that it holds one line.
  field->one_line = 1;
  // The parts are visible from the start: they show and hide with their container.
  uint32_t style = WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL | disabled |
                   (d->read_only ? ES_READONLY : 0u) | ((d->style_bits & 1) ? ES_RIGHT : 0u);
  // The field reaches one 96-dpi pixel past the button's left edge, 161 against 160 in the example
  // above, so no gap shows between them.
  RECT fr = {0, 0, m.c * int32_t(d->size) + (Port_Host()->dpi_x + 48) / 96, H};
  box->field = field;
  if (!MakeWindow(field, WC_EDIT, style, fr, box->window, target)) {
    // DeleteControl does not follow field or button, so each failure path takes the parts down
    // itself, before the container, and clears the container's pointers to them.
    box->field = nullptr;
    DeleteControl(field);
    DeleteControl(box);
    return nullptr;
  }
  SetFont(field->window, d->font);
  NativeControl* button = NewControl(CTL_FILE_BUTTON, d);
  // The button keeps the field it belongs to, so that its handler can reach the edit from the
  // button's record.
  button->field = field;
  button->offset = m.c * int32_t(d->size);
  RECT br = {button->offset, 0, w, H};
  box->button = button;
  if (!MakeWindow(button, WC_BUTTON, WS_VISIBLE | disabled | BS_PUSHBUTTON, br, box->window,
                  target)) {
    box->button = nullptr;
    DeleteControl(button);
    DeleteControl(field);
    box->field = nullptr;
    DeleteControl(box);
    return nullptr;
  }
  char16_t label[64] = {};
  if (LoadStringW(AfxGetResourceHandle(), kBrowseLabel, label, 64) <= 0) {
    std::memcpy(label, u"Browse", sizeof(u"Browse"));
  }
  SetWindowTextW(button->window, label);
  SetFont(button->window, d->font);
  OutSize(r, ow, oh);
  return box;
}

NativeControl* AsControl(void* control) {
  return static_cast<NativeControl*>(control);
}

// The edit of a text control or of a file control's field.
HWND EditOf(NativeControl* c) {
  // Answers null for controls that hold no edit, which lets the text requests in Update pass over
  // them.
  if (c->cls == CTL_FILE) return c->field ? c->field->window : nullptr;
  return c->cls == CTL_TEXT ? c->window : nullptr;
}

// Submit, reset and plain buttons are drawn by the page; check boxes and
// radio buttons show no text of their value.
bool IsPushButton(NativeControl* c) {
  // Check boxes and radio buttons are CTL_BUTTON as well; the owner-draw type is what sets push
  // buttons apart.
  return c->cls == CTL_BUTTON &&
         (GetWindowLongW(c->window, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

// A value pushed into a button (a script changed it) is its new label.
int SetButtonLabel(HWND window, StrBuf value) {
  // A null value empties the label, while one that cannot be converted leaves the old label in
  // place. Both count as handled.
  std::u16string label;
  if (!BufToWide(value, kUtf8, ONE_PIECE, &label)) return 1;
  SetWindowTextW(window, ButtonLabel(label).c_str());
  return 1;
}

// True for plain text inputs and a file control's field too, since they are created with the same
// style.
bool IsMultiLine(HWND window) {
  return (GetWindowLongW(window, GWL_STYLE) & ES_MULTILINE) != 0;
}

int32_t ItemWidth(NativeControl* c, const char16_t* text) {
  return Port_MeasureWideText(c->view, c->font, text, int32_t(Dev_StrLen(text)));
}

// Answers false for an index the control does not have, since the length request then gives a
// negative result. One extra unit makes room for the terminator the control writes, and the last
// resize cuts it off.
bool ItemText(NativeControl* c, int32_t index, std::u16string* out) {
  bool combo = c->cls == CTL_COMBO;
  LRESULT length = SendMessageW(
      c->window, combo ? uint32_t(CB_GETLBTEXTLEN) : uint32_t(LB_GETTEXTLEN), WPARAM(index), 0);
  if (length < 0) return false;
  out->assign(size_t(length) + 1, u'\0');
  SendMessageW(c->window, combo ? uint32_t(CB_GETLBTEXT) : uint32_t(LB_GETTEXT), WPARAM(index),
               reinterpret_cast<LPARAM>(&(*out)[0]));
  out->resize(size_t(length));
  return true;
}

// Caches the widest option. A negative cache means unknown and leads to a full count; an empty
// list caches 0. Adding, renaming and removing options and changing the font must each keep the
// cache correct or set it to -1.
int32_t WidestItem(NativeControl* c) {
  if (c->max_item_width >= 0) return c->max_item_width;
  int32_t count = int32_t(SendMessageW(
      c->window, c->cls == CTL_COMBO ? uint32_t(CB_GETCOUNT) : uint32_t(LB_GETCOUNT), 0, 0));
  int32_t widest = 0;
  std::u16string text;
  for (int32_t i = 0; i < count; ++i) {
    if (ItemText(c, i, &text)) widest = std::max(widest, ItemWidth(c, text.c_str()));
  }
  c->max_item_width = widest;
  return widest;
}

// Gives the size the page should lay the control out with, from the description passed in and not
// from the one it was created with. Answers 0 for an unknown kind. Measuring a drop-down for the
// first time also changes its window.
int MeasureNativeControl(NativeControl* c, const NativeControlDesc* d, int32_t* w, int32_t* h) {
  Metrics m = MetricsOf(c->view, d->font);
  switch (d->kind) {
    case FORM_TEXT:
    case FORM_PASSWORD:
      *w = m.c * int32_t(d->size) + 11;
      *h = m.dx + m.h + 4;
      return 1;
    case FORM_CHECKBOX:
    case FORM_RADIO:
      *w = *h = m.h;
      return 1;
    case FORM_SUBMIT:
    case FORM_RESET:
    case FORM_BUTTON:
      if (d->value) {
        *w = LabelWidth(c->view, d) + m.h + 9;
        *h = m.h + 9;
      } else {
        *w = 2 * m.h / 3;
        *h = m.h + 8;
      }
      return 1;
    case FORM_FILE:
      *w = m.c * (int32_t(d->size) + 12);
      *h = m.h + 8;
      return 1;
    case FORM_TEXTAREA:
      *w = m.vs + m.c * int32_t(d->columns) + 11;
      *h = m.dx + int32_t(d->rows) * m.h + m.h21 + 4;
      return 1;
    case FORM_SELECT: {
      RECT r = {};
      GetWindowRect(c->window, &r);
      if (c->cls == CTL_COMBO) {
        // Zero means that the field has not been sized yet. It is set once, because each change
        // makes the box grow and a repeat would start from the grown box. At 192 dpi dx is 8, so a
        // box 40 high gives a field of 40 - 8 + 4 = 36.
        if (c->field_height == 0) {
          c->field_height = (r.bottom - r.top) - m.dx + 4;
          SendMessageW(c->window, CB_SETITEMHEIGHT, WPARAM(-1), c->field_height);
          // The box grows around the new field: report the size it has now.
          GetWindowRect(c->window, &r);
        }
        *w = WidestItem(c) + (Port_Host()->screen_width < 480 ? 20 : 40);
        *h = r.bottom - r.top;
      } else if (c->cls == CTL_LIST) {
        *w = WidestItem(c) + (Port_Host()->dpi_x * 30 + 48) / 96;
        *h = int32_t(d->size) * m.h + 7;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Paints at once and does not wait for the queue to deliver a paint message.
void Repaint(HWND window) {
  if (!window) return;
  InvalidateRect(window, nullptr, 1);
  UpdateWindow(window);
}

// Carries out one request: the code selects it and the words hold its arguments. Answers 1 for a
// known code, even where it does not apply to this class of control, and 0 for an unknown one.
int Update(NativeControl* c, const NativeControlRecord* q) {
  HWND window = c->window;
  switch (q->code) {
    case 0: {
      if (IsPushButton(c)) return SetButtonLabel(window, reinterpret_cast<StrBuf>(q->words[0]));
      HWND edit = EditOf(c);
      if (!edit) return 1;
      // The value sent to a file control is not used: its field is emptied instead.
      StrBuf value = c->cls == CTL_FILE ? nullptr : reinterpret_cast<StrBuf>(q->words[0]);
      std::u16string text;
      // Plain text inputs take the CR LF path as well, because their edits have the multi-line
      // style. If conversion fails, the text on show stays.
      if (value && !BufToWide(value, kUtf8, IsMultiLine(edit) ? CRLF_DROP_CR : ONE_PIECE, &text)) {
        return 1;
      }
      SetWindowTextW(edit, text.c_str());
      return 1;
    }
    case 1: {
      // The position arrives in screen coordinates, as Read reports it for the same code, while
      // MoveWindow wants the parent's client coordinates.
      POINT p = {int32_t(q->words[0]), int32_t(q->words[1])};
      ScreenToClient(GetParent(window), &p);
      MoveWindow(window, p.x, p.y, int32_t(q->words[2]), int32_t(q->words[3]), 1);
      // Gives the box its measured field height again after the resize; zero means it has not been
      // measured yet.
      if (c->cls == CTL_COMBO && c->field_height) {
        SendMessageW(window, CB_SETITEMHEIGHT, WPARAM(-1), c->field_height);
      }
      return 1;
    }
    case 2:
      SendMessageW(window, BM_SETCHECK, q->words[0] ? 1 : 0, 0);
      return 1;
    case 3: {
      int32_t index = int32_t(q->words[1]);
      if (c->cls == CTL_COMBO) {
        // Deselecting is ignored in a single-choice control: the old choice goes when another
        // option is selected.
        if (q->words[0]) SendMessageW(window, CB_SETCURSEL, WPARAM(index), 0);
      } else if (c->cls == CTL_LIST) {
        if (c->multiple) {
          // LB_SETSEL takes the state first and the index second, the reverse of what LB_SETCURSEL
          // might suggest, and works only in multiple-choice lists.
          SendMessageW(window, LB_SETSEL, q->words[0] ? 1 : 0, index);
        } else if (q->words[0]) {
          SendMessageW(window, LB_SETCURSEL, WPARAM(index), 0);
        }
      }
      return 1;
    }
    case 4: {
      if (c->cls != CTL_COMBO && c->cls != CTL_LIST) return 1;
      bool combo = c->cls == CTL_COMBO;
      int32_t index = int32_t(q->words[2]);
      std::u16string old_text, text;
      // Replaces an option's text by deleting it and inserting a new one at the same index, as
      // there is no message to change it in place. An index that does not exist ends here, before
      // anything is deleted.
      if (!ItemText(c, index, &old_text)) return 1;
      BufToWide(reinterpret_cast<StrBuf>(q->words[0]), int32_t(kUtf8), ONE_PIECE, &text);
      // Deleting the item loses its selection and its data, so both are read first and put back
      // after the insertion. LB_GETSEL answers a negative value on error, hence the test for more
      // than 0.
      bool selected = combo ? SendMessageW(window, CB_GETCURSEL, 0, 0) == index
                            : (c->multiple ? SendMessageW(window, LB_GETSEL, WPARAM(index), 0) > 0
                                           : SendMessageW(window, LB_GETCURSEL, 0, 0) == index);
      LRESULT data = SendMessageW(
          window, combo ? uint32_t(CB_GETITEMDATA) : uint32_t(LB_GETITEMDATA), WPARAM(index), 0);
      SendMessageW(window, combo ? uint32_t(CB_DELETESTRING) : uint32_t(LB_DELETESTRING),
                   WPARAM(index), 0);
      SendMessageW(window, combo ? uint32_t(CB_INSERTSTRING) : uint32_t(LB_INSERTSTRING),
                   WPARAM(index), reinterpret_cast<LPARAM>(text.c_str()));
      SendMessageW(window, combo ? uint32_t(CB_SETITEMDATA) : uint32_t(LB_SETITEMDATA),
                   WPARAM(index), data);
      if (selected) {
        if (combo) {
          SendMessageW(window, CB_SETCURSEL, WPARAM(index), 0);
        } else if (c->multiple) {
          SendMessageW(window, LB_SETSEL, 1, index);
        } else {
          SendMessageW(window, LB_SETCURSEL, WPARAM(index), 0);
        }
      }
      // A cache of -1 (not known, a font change) stays unknown: this one
      // item's width says nothing of the others.
      if (c->max_item_width >= 0) {
        // With a cache of 80, a new width of 90 raises it to 90. Replacing an 80-wide text with a
        // 60-wide one makes it unknown, since another option may now be the widest. Replacing a
        // 50-wide text with a 60-wide one changes nothing.
        int32_t width = ItemWidth(c, text.c_str());
        if (width > c->max_item_width) {
          c->max_item_width = width;
        } else if (ItemWidth(c, old_text.c_str()) >= c->max_item_width) {
          c->max_item_width = -1;
        }
      }
      return 1;
    }
    case 7: {
      // The word says disabled, so it is turned round for EnableWindow.
      int enable = q->words[0] ? 0 : 1;
      EnableWindow(window, enable);
      if (c->cls == CTL_FILE) {
        // Disabling the container does not change the state of its children, so the parts are told
        // separately and show it.
        if (c->button) EnableWindow(c->button->window, enable);
        if (c->field) EnableWindow(c->field->window, enable);
      }
      return 1;
    }
    case 8:
      return 1;
    case 10:
      if (HWND edit = EditOf(c)) SendMessageW(edit, EM_SETREADONLY, q->words[0] ? 1 : 0, 0);
      return 1;
    case 11:
      if (HWND edit = EditOf(c)) SendMessageW(edit, EM_LIMITTEXT, WPARAM(q->words[0]), 0);
      return 1;
    case 12:
      if (HWND edit = EditOf(c)) {
        // The range 0 to -1 selects the whole text.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SendMessageW(edit, EM_SCROLLCARET, 0, 0);
      }
      return 1;
    case 14: {
      auto* font = reinterpret_cast<CQZ3Font*>(q->words[0]);
      c->font = font;
      if (c->cls == CTL_FILE) {
        if (c->field) SetFont(c->field->window, font);
        if (c->button) SetFont(c->button->window, font);
      } else {
        SetFont(window, font);
      }
      if (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) Repaint(window);
      // The cached width was measured in the old font, so the next WidestItem measures the options
      // again.
      if (c->cls == CTL_COMBO || c->cls == CTL_LIST) c->max_item_width = -1;
      return 1;
    }
    default:
      return 0;
  }
}

// Passes a new buffer to the caller, who owns it from then on. On null the word is left as it was
// and the answer is 0.
int BufOut(StrBuf buf, intptr_t* word) {
  if (!buf) return 0;
  *word = reinterpret_cast<intptr_t>(buf);
  return 1;
}

// A hard-wrapped text area's lines as shown (where it wraps a long line
// too), each read on its own, joined with LF.
std::u16string DisplayedLines(HWND window) {
  int32_t lines = int32_t(SendMessageW(window, EM_GETLINECOUNT, 0, 0));
  std::u16string out, line;
  for (int32_t i = 0; i < lines; ++i) {
    int32_t start = int32_t(SendMessageW(window, EM_LINEINDEX, WPARAM(i), 0));
    // EM_LINELENGTH takes a character position and not a line number, so the line's start is
    // looked up first. A line without a start counts as empty.
    int32_t length = start < 0 ? 0 : int32_t(SendMessageW(window, EM_LINELENGTH, WPARAM(start), 0));
    // EM_GETLINE reads the buffer's size from its first unit.
    line.assign(size_t(std::max(length, 1)), u'\0');
    // The size goes into a single 16-bit unit, so it is capped at 0xFFFF; the buffer has at least
    // one unit to hold it even for an empty line.
    line[0] = char16_t(std::min(length, 0xFFFF));
    int32_t got = length > 0 ? int32_t(SendMessageW(window, EM_GETLINE, WPARAM(i),
                                                    reinterpret_cast<LPARAM>(line.data())))
                             : 0;
    if (i > 0) out += u'\n';
    // EM_GETLINE writes no terminator, so only the number of units it reports is taken; the clamp
    // keeps that inside the line.
    out.append(line, 0, size_t(std::clamp(got, 0, length)));
  }
  return out;
}

// Answers a query by writing into the record's words, using the code numbers of Update. Returns 0
// when there is nothing to hand back or the code is unknown.
int Read(NativeControl* c, NativeControlRecord* q) {
  HWND window = c->window;
  switch (q->code) {
    case 0: {
      char16_t* text = nullptr;
      int32_t count = 0;
      // The text is allocated with malloc and freed below; it stays null on failure, which
      // WideToBuf reads as empty.
      Nc_GetText(c->cls == CTL_FILE ? EditOf(c) : window, &text, &count);
      StrBuf buf;
      if (c->cls == CTL_FILE) {
        const char16_t* name = nullptr;
        int32_t n = 0;
        // This query gives only the name after the last backslash; the full path is handed out by
        // code 6.
        Port_GetFileName(text ? text : u"", 0, &name, &n);
        std::u16string part(name, size_t(n));
        buf = WideToBuf(part.c_str());
      } else if (c->cls == CTL_TEXT && c->wrap_mode == 3 && q->words[2]) {
        buf = WideToBuf(DisplayedLines(window).c_str());
      } else {
        buf = WideToBuf(text);
      }
      std::free(text);
      return BufOut(buf, &q->words[0]);
    }
    case 1: {
      RECT r = {};
      GetWindowRect(window, &r);
      q->words[0] = r.left;
      q->words[1] = r.top;
      q->words[2] = r.right - r.left;
      q->words[3] = r.bottom - r.top;
      return 1;
    }
    case 2:
      q->words[0] = SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      return 1;
    case 3: {
      int32_t index = int32_t(q->words[1]);
      if (c->cls == CTL_COMBO) {
        q->words[0] = SendMessageW(window, CB_GETCURSEL, 0, 0) == index ? 1 : 0;
      } else if (c->multiple) {
        q->words[0] = SendMessageW(window, LB_GETSEL, WPARAM(index), 0) > 0 ? 1 : 0;
      } else {
        q->words[0] = SendMessageW(window, LB_GETCURSEL, 0, 0) == index ? 1 : 0;
      }
      return 1;
    }
    case 4: {
      std::u16string text;
      if (c->cls != CTL_COMBO && c->cls != CTL_LIST) return 0;
      // An option that cannot be read gives an empty text, not a failure.
      if (!ItemText(c, int32_t(q->words[2]), &text)) text.clear();
      return BufOut(WideToBuf(text.c_str()), &q->words[0]);
    }
    case 6: {
      char16_t* text = nullptr;
      int32_t count = 0;
      // Returns two new buffers: the full path in the first word and its content type in the
      // second.
      Nc_GetText(EditOf(c), &text, &count);
      StrBuf path = Port_WideToEngineText(text ? text : u"");
      if (!path) {
        std::free(text);
        return 0;
      }
      q->words[0] = reinterpret_cast<intptr_t>(path);
      const char* bytes = static_cast<const char*>(Mem_LockBuffer(path));
      // The copy is a terminated string that stays valid after the buffer is unlocked, as
      // Port_GetFileContentType needs.
      std::string copy(bytes, size_t(Str_BufLength(path)));
      Mem_UnlockBuffer(path);
      q->words[1] = reinterpret_cast<intptr_t>(Port_GetFileContentType(copy.c_str()));
      std::free(text);
      return 1;
    }
    case 15: {
      auto* d = reinterpret_cast<const NativeControlDesc*>(q->words[0]);
      int32_t w = 0, h = 0;
      if (!d || !MeasureNativeControl(c, d, &w, &h)) return 0;
      // Nothing was measured for a select that is neither a drop-down nor a list, so the size
      // words are left alone.
      if (d->kind == FORM_SELECT && c->cls != CTL_COMBO && c->cls != CTL_LIST) return 1;
      q->words[1] = w;
      q->words[2] = h;
      // A select's window was made before its options arrived, at a
      // placeholder width: it takes the size its box is laid out with.
      if (d->kind == FORM_SELECT) {
        RECT r = {};
        GetWindowRect(window, &r);
        // The window is touched only when its size differs from the measured one. Its position is
        // kept, since placing it is a separate request.
        if (r.right - r.left != w || r.bottom - r.top != h) {
          SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          if (c->cls == CTL_COMBO && c->field_height) {
            SendMessageW(window, CB_SETITEMHEIGHT, WPARAM(-1), c->field_height);
          }
        }
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Hiding a window marks the area it covered on the parent for repainting. The rectangle is read
// before the hide, turned into the parent's client coordinates and validated, so that mark is
// removed again. A window already hidden is left alone.
void HideOnParent(HWND window) {
  if (!(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE)) return;
  RECT r = {};
  GetWindowRect(window, &r);
  HWND parent = GetParent(window);
  ShowWindow(window, SW_HIDE);
  if (!parent) return;
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(parent, &corners[0]);
  ScreenToClient(parent, &corners[1]);
  RECT local = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ValidateRect(parent, &local);
}

HWND MainView() {
  return g_host.main_view_window ? g_host.main_view_window() : nullptr;
}

}  // namespace

// ---- Shared with the window procedures ----

NativeControl* Nc_FromWindow(HWND window) {
  if (!g_windows || !window) return nullptr;
  auto it = g_windows->find(window);
  return it == g_windows->end() ? nullptr : it->second;
}

// Record and map are filled in before the procedure is swapped, because Nc_WindowProc can be
// called right after and has to find the control. The former procedure is kept in base for
// Nc_Detach.
void Nc_Attach(NativeControl* control, HWND window) {
  if (!g_windows) g_windows = new std::unordered_map<HWND, NativeControl*>();
  control->window = window;
  (*g_windows)[window] = control;
  control->base = reinterpret_cast<WNDPROC>(
      SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<intptr_t>(Nc_WindowProc)));
}

// Has to run while the window still exists. A second call does nothing, because the first clears
// control->window.
void Nc_Detach(NativeControl* control) {
  if (!control->window) return;
  if (control->base) {
    SetWindowLongW(control->window, GWL_WNDPROC, reinterpret_cast<intptr_t>(control->base));
  }
  if (g_windows) g_windows->erase(control->window);
  control->window = nullptr;
}

// Null once Port_DestroyNativeControl has cleared the window's user data, so callers have to test
// it.
EventTarget* Nc_Target(HWND window) {
  return reinterpret_cast<EventTarget*>(GetWindowLongW(window, GWL_USERDATA));
}

const FormControlEngine& Nc_Engine() {
  return g_engine;
}

// The caller releases the text with std::free. Text is null and count 0 when there is no window or
// no memory.
void Nc_GetText(HWND window, char16_t** text, int32_t* count) {
  *text = nullptr;
  *count = 0;
  if (!window) return;
  int32_t length = GetWindowTextLengthW(window);
  auto* buffer = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * size_t(length + 1)));
  if (!buffer) return;
  *count = GetWindowTextW(window, buffer, length + 1);
  // The terminator goes after the units actually copied, which can be fewer than the length asked
  // for.
  buffer[*count] = 0;
  *text = buffer;
}

// ---- Records ----

void Port_SetFormControlEngine(const FormControlEngine* engine) {
  // Copies the callbacks; null clears them. Controls that already exist use the new set too,
  // including free_target for targets the old set made.
  g_engine = engine ? *engine : FormControlEngine{};
}

FormControlHost* Port_FormControlHost() {
  return &g_host;
}

void Port_ResetFormControlHost() {
  g_host = FormControlHost{};
}

void Port_FillNativeControlSlots(UiPlatformTable* ui) {
  ui->create_native_control = Port_CreateNativeControl;
  ui->update_native_control = Port_UpdateNativeControl;
  ui->read_native_control = Port_ReadNativeControl;
  ui->add_list_option = Port_AddListOption;
  ui->remove_list_option = Port_RemoveListOption;
  ui->add_option_group = Port_AddOptionGroup;
  ui->remove_option_group = Port_RemoveOptionGroup;
  ui->show_native_control = Port_ShowNativeControl;
  ui->move_native_control = Port_MoveNativeControl;
  ui->destroy_native_control = Port_DestroyNativeControl;
  ui->focus_native_control = Port_FocusNativeControl;
  ui->control_focus_moved = Port_ControlFocusMoved;
}

// ---- Slots ----

void* Port_CreateNativeControl(void* description, intptr_t width, intptr_t height) {
  // Returns null for a description without a view window, for an unknown kind or when a window
  // cannot be made. The event target is created first, because the windows carry it from the
  // start.
  auto* d = static_cast<const NativeControlDesc*>(description);
  if (!d || !d->view || !d->view->window) return nullptr;
  Ctl_RegisterClasses();
  EventTarget* target = nullptr;
  if (g_engine.create_control_target) {
    target = g_engine.create_control_target(d->view->frame, d->handle);
    // With the callback installed, a null target refuses the control; without the callback the
    // control is created with none.
    if (!target) return nullptr;
  }
  NativeControl* control = nullptr;
  switch (d->kind) {
    case FORM_TEXT:
    case FORM_PASSWORD:
    case FORM_TEXTAREA:
      control = CreateEditControl(d, target, width, height);
      EnsureSuggestionList(d);
      break;
    case FORM_CHECKBOX:
    case FORM_RADIO:
      control = CreateCheckControl(d, target, width, height);
      break;
    case FORM_SUBMIT:
    case FORM_RESET:
    case FORM_BUTTON:
      control = CreateButtonControl(d, target, width, height);
      break;
    case FORM_SELECT:
      control = CreateSelectControl(d, target, width, height);
      break;
    case FORM_FILE:
      control = CreateFileControl(d, target, width, height);
      break;
    default:
      break;
  }
  // The creating functions clean up their windows and records but not the target, so it is freed
  // here on failure. On success the control takes it over until Port_DestroyNativeControl.
  if (!control && target && g_engine.free_target) g_engine.free_target(target);
  if (control) control->target = target;
  return control;
}

void Port_UpdateNativeControl(void* control, void* request) {
  NativeControl* c = AsControl(control);
  if (!c || !c->window || !request) return;
  Update(c, static_cast<const NativeControlRecord*>(request));
  Repaint(c->window);
}

int Port_ReadNativeControl(void* control, void* query) {
  NativeControl* c = AsControl(control);
  if (!c || !c->window || !query) return 0;
  return Read(c, static_cast<NativeControlRecord*>(query));
}

// Answers 1 once the option has been handed to the control and 0 for bad arguments or another
// class of control. A label that cannot be converted is added as an empty one.
intptr_t Port_AddListOption(void* select, void* option, intptr_t at) {
  NativeControl* c = AsControl(select);
  auto* d = static_cast<const NativeControlDesc*>(option);
  if (!c || !c->window || !d || (c->cls != CTL_COMBO && c->cls != CTL_LIST)) return 0;
  std::u16string label;
  if (!BufToWide(d->label, int32_t(d->charset), ONE_PIECE, &label)) label.clear();
  int32_t width = ItemWidth(c, label.c_str());
  // Only a known width is raised; an unknown one stays unknown, as the other options have not been
  // measured.
  if (c->max_item_width >= 0 && c->max_item_width < width) c->max_item_width = width;
  const bool combo = c->cls == CTL_COMBO;
  // An option a script puts before others goes at its place; any other
  // index appends.
  const LRESULT items = SendMessageW(c->window, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  // With three options, 1 inserts before the second, while 3 and -1 both append.
  const bool inside = at >= 0 && at < items;
  if (combo) {
    LRESULT index = SendMessageW(c->window, inside ? CB_INSERTSTRING : CB_ADDSTRING,
                                 inside ? WPARAM(at) : 0, reinterpret_cast<LPARAM>(label.c_str()));
    // A drop-down item carries its option's handle as item data, which Update moves to the new
    // item when it replaces the text.
    if (index >= 0) SendMessageW(c->window, CB_SETITEMDATA, WPARAM(index), d->handle);
    LRESULT count = SendMessageW(c->window, CB_GETCOUNT, 0, 0);
    // The first option of a drop-down is chosen without being marked, so the box does not stand
    // empty; an option marked as selected takes over when it arrives.
    if ((count == 1 || d->selected) && index >= 0)
      SendMessageW(c->window, CB_SETCURSEL, WPARAM(index), 0);
  } else {
    LRESULT index = SendMessageW(c->window, inside ? LB_INSERTSTRING : LB_ADDSTRING,
                                 inside ? WPARAM(at) : 0, reinterpret_cast<LPARAM>(label.c_str()));
    if (d->selected && index >= 0) {
      if (c->multiple) {
        SendMessageW(c->window, LB_SETSEL, 1, index);
      } else {
        SendMessageW(c->window, LB_SETCURSEL, WPARAM(index), 0);
      }
    }
  }
  return 1;
}

int Port_RemoveListOption(void* select, void*, int32_t index) {
  NativeControl* c = AsControl(select);
  if (!c || !c->window || (c->cls != CTL_COMBO && c->cls != CTL_LIST)) return 1;
  std::u16string text;
  // The text has to be measured before the item is deleted. Removing the widest option, or one as
  // wide, makes the cache unknown; removing a narrower one leaves it valid.
  if (c->max_item_width > 0 && ItemText(c, index, &text) &&
      ItemWidth(c, text.c_str()) >= c->max_item_width) {
    c->max_item_width = -1;
  }
  SendMessageW(c->window,
               c->cls == CTL_COMBO ? uint32_t(CB_DELETESTRING) : uint32_t(LB_DELETESTRING),
               WPARAM(index), 0);
  return 1;
}

// Groups get no row in the control: the handle is set to null and success is reported, so the
// options of a group simply stand in the list.
int Port_AddOptionGroup(void*, void*, intptr_t, void** handle) {
  if (handle) *handle = nullptr;
  return 1;
}

int Port_RemoveOptionGroup(void*, void*, void*) {
  return 1;
}

void Port_ShowNativeControl(CFrameViewWnd*, void* control, intptr_t, int32_t show) {
  NativeControl* c = AsControl(control);
  if (!c || !c->window) return;
  if (show) {
    if (!(GetWindowLongW(c->window, GWL_STYLE) & WS_VISIBLE)) ShowWindow(c->window, SW_SHOW);
  } else {
    HideOnParent(c->window);
  }
}

void Port_MoveNativeControl(CFrameViewWnd*, void* control, intptr_t, int32_t x, int32_t y) {
  NativeControl* c = AsControl(control);
  if (!c || !c->window) return;
  RECT r = {};
  GetWindowRect(c->window, &r);
  POINT p = {r.left, r.top};
  ScreenToClient(GetParent(c->window), &p);
  // A move to the same place returns early and spares the repaint. The coordinates are those of
  // the parent's client area, and the size is kept.
  if (p.x == x && p.y == y) return;
  MoveWindow(c->window, x, y, r.right - r.left, r.bottom - r.top, 1);
}

// Takes a control down completely; the pointer is dead afterwards. It works in order: cut the
// windows off from the target, hide, free the target, release the suggestion list, then delete the
// parts and the record.
void Port_DestroyNativeControl(CFrameViewWnd*, void* control, intptr_t) {
  NativeControl* c = AsControl(control);
  if (!c) return;
  if (c->window) {
    // Hiding and destroying send messages, so the target is removed from the windows before it is
    // freed; Nc_Target then answers null in place of a dead pointer.
    SetWindowLongW(c->window, GWL_USERDATA, 0);
    if (c->field && c->field->window) SetWindowLongW(c->field->window, GWL_USERDATA, 0);
    if (c->button && c->button->window) SetWindowLongW(c->button->window, GWL_USERDATA, 0);
    HideOnParent(c->window);
  }
  // The target is freed even when the view took the window down first.
  if (c->target && g_engine.free_target) g_engine.free_target(c->target);
  c->target = nullptr;
  // A suggestion list serving this field forgets it.
  CEditListWnd** slot = g_host.suggestion_list_slot ? g_host.suggestion_list_slot() : nullptr;
  if (slot && *slot && ((*slot)->owner == c || (c->field && (*slot)->owner == c->field))) {
    (*slot)->owner = nullptr;
  }
  // The container's parts go first: their windows die with it.
  if (c->field) DeleteControl(c->field);
  if (c->button) DeleteControl(c->button);
  DeleteControl(c);
}

void Port_FocusNativeControl(CFrameViewWnd*, void* control, intptr_t, intptr_t) {
  NativeControl* c = AsControl(control);
  // Buttons do not take the device focus: it goes to the main view, as it does when there is no
  // control or its window is gone.
  if (!c || !c->window || c->cls == CTL_BUTTON) {
    if (HWND main = MainView()) SetFocus(main);
    return;
  }
  if (c->cls == CTL_FILE) {
    // The container takes no typing itself, so its edit gets the focus.
    if (c->field && c->field->window) SetFocus(c->field->window);
    return;
  }
  SetFocus(c->window);
}

void Port_ControlFocusMoved(void*, CFrameViewWnd* old_view, void*, void*, CFrameViewWnd* new_view,
                            void* new_control) {
  if (new_control) {
    if (HWND main = MainView()) SetFocus(main);
  }
  // Borders are updated only when the focus changes view; either view may be null.
  if (old_view != new_view) {
    if (new_view) FrameView_SetBorderMode(new_view, -1);
    if (old_view) FrameView_SetBorderMode(old_view, -1);
  }
}

HWND Port_NativeControlWindow(void* control) {
  return control ? AsControl(control)->window : nullptr;
}

HWND Port_FileControlField(void* control) {
  NativeControl* c = AsControl(control);
  return c && c->cls == CTL_FILE && c->field ? c->field->window : nullptr;
}

HWND Port_FileControlButton(void* control) {
  NativeControl* c = AsControl(control);
  return c && c->cls == CTL_FILE && c->button ? c->button->window : nullptr;
}

// The result points into the given text and lives as long as that does. "\Docs\a.txt" gives
// "a.txt" with count 5; a text without a backslash is returned whole, and one ending in a
// backslash gives count 0. Forward slashes do not separate here.
void Port_GetFileName(const char16_t* text, int32_t full_path, const char16_t** out,
                      int32_t* count) {
  int32_t length = int32_t(Dev_StrLen(text));
  *out = text;
  *count = length;
  if (full_path) return;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (text[i] == u'\\') {
      *out = text + i + 1;
      *count = length - i - 1;
      return;
    }
  }
}

// Finds the content type by the file name's extension and returns it as a new buffer. The path
// must not be null.
StrBuf Port_GetFileContentType(const char* path) {
  const MimeRegistry* registry = g_engine.mime_registry ? g_engine.mime_registry() : nullptr;
  int32_t type = -1;
  UrlParts parts = {};
  int32_t length = int32_t(std::strlen(path));
  if (registry && Url_Parse(path, length, &parts) >= 0 && parts.path.text) {
    const char* p = parts.path.text;
    int32_t n = parts.path.length;
    int32_t dot = -1;
    // Searches backwards and stops at a separator, so "x.tar.gz" gives "gz" and a dot in a
    // folder's name is not taken for an extension.
    for (int32_t i = n - 1; i >= 0 && p[i] != '/' && p[i] != '\\'; --i) {
      if (p[i] == '.') {
        dot = i;
        break;
      }
    }
    // A name that ends in its dot has no extension to look up.
    if (dot >= 0 && dot + 1 < n) {
      type = Mime_LookupType(registry, p + dot + 1, n - dot - 1, MIME_BY_EXTENSION);
    }
  }
  const char* name = registry && type >= 0 ? Mime_GetTypeName(registry, type) : nullptr;
  // Falls back in two steps: the registry's own general type if there is a registry, then the
  // fixed text.
  if (!name && registry) name = Mime_GetTypeName(registry, kOctetStream);
  return Str_BufFromCStr(name ? name : "application/octet-stream");
}

// Turns CR LF into LF and keeps a CR that stands alone: "a" CR LF "b" becomes "a" LF "b". The text
// must not be null. Looking one unit ahead is within bounds, because it reaches the terminator at
// most.
StrBuf Port_WideToEngineText(const char16_t* text) {
  std::u16string copy;
  for (const char16_t* p = text; *p; ++p) {
    if (p[0] == u'\r' && p[1] == u'\n') continue;
    copy += *p;
  }
  return WideToBuf(copy.c_str());
}

HWND Port_SuggestionListWindow() {
  CEditListWnd* list = Suggest_List();
  return list ? list->window : nullptr;
}

// Clears the slot as well, so that EnsureSuggestionList builds a new list for the next text field.
void Port_DestroySuggestionList(CEditListWnd** slot) {
  if (!slot || !*slot) return;
  DeleteControl(*slot);
  *slot = nullptr;
}
