// The edit control: single and multi-line text with a selection, a caret,
// the clipboard, password and number input and a length limit.
#include <algorithm>
#include <string>
#include <vector>

#include "device/framework/afx.h"
#include "device/framework/controls.h"
#include "device/framework/internal.h"
#include "device/system.h"

namespace {

// Per-window state, created in WM_CREATE and deleted in WM_DESTROY. Offsets count UTF-16 units
// from 0 to text.size(), so a line break takes two of them.
struct Edit {
  std::u16string text;       // the contents; lines end with "\r\n"
  // May lie before or after caret; SelStart and SelEnd put the two in order. Equal values mean no
  // selection.
  int32_t anchor = 0;        // the selection's fixed end
  int32_t caret = 0;         // the selection's moving end, where the caret is
  int32_t scroll_x = 0;      // pixels scrolled left (single line)
  // An index into what Lines returns, so wrapped lines count, not just lines of the text.
  int32_t top_line = 0;      // first line shown (multi-line)
  int32_t limit = 30000;     // most units accepted
  bool modified = false;     // changed by the user since EM_SETMODIFY
  char16_t password = u'*';  // shown for each unit with ES_PASSWORD
  std::u16string undo;       // the text before the last change
  // Kept apart from undo because an empty undo is a valid state: it is what the first insertion
  // into an empty field leaves behind.
  bool can_undo = false;     // undo holds something
  bool selecting = false;    // the pen is dragging a selection
};

// Read afresh on each call, so a style bit changed by EM_SETREADONLY or EM_SETPASSWORDCHAR takes
// effect at once.
uint32_t Style(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE));
}
bool Multi(HWND w) {
  return Style(w) & ES_MULTILINE;
}
HFONT Font(HWND w) {
  return Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
}
int32_t SelStart(const Edit* e) {
  return std::min(e->anchor, e->caret);
}
int32_t SelEnd(const Edit* e) {
  return std::max(e->anchor, e->caret);
}
// What is drawn for the text (password units hidden).
std::u16string Shown(HWND w, const Edit* e) {
  // The result has exactly as many units as the text, so offsets into one are valid in the other.
  // A password unit of 0 falls back to '*'.
  if (Style(w) & ES_PASSWORD)
    return std::u16string(e->text.size(), e->password ? e->password : u'*');
  return e->text;
}
// End of the line's visible text (before "\r\n").
int32_t LineEnd(const std::u16string& text, int32_t start) {
  int32_t i = start;
  while (i < int32_t(text.size()) && text[size_t(i)] != u'\n' && text[size_t(i)] != u'\r') ++i;
  return i;
}

// The client area less a scaled margin, and less one more pixel where Paint draws the border
// inside the client area. Painting, wrapping, hit testing and scrolling all use this rectangle, so
// they agree on where text sits.
RECT TextArea(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  int32_t pad = Afx_Scale(2) + ((Style(w) & WS_BORDER) ? 1 : 0);
  InflateRect(&r, -pad, -pad);
  return r;
}

// One line as shown: the units [start, end) of the text.
struct Line {
  int32_t start;
  int32_t end;
};

// A multi-line edit that cannot scroll sideways wraps its lines at the
// width of its text area, after the last space that fits (inside a word
// when none does).
bool Wraps(HWND w) {
  return Multi(w) && !(Style(w) & (ES_AUTOHSCROLL | WS_HSCROLL));
}

// Cuts [start, end) greedily into pieces that cover it without gaps, each starting where the last
// one ended. With units 10 pixels wide and a width of 60, "hello world" gives {0, 6} and {6, 11}:
// the space still fits, the "w" does not, and the cut falls after the space.
void WrapLine(HDC dc, const std::u16string& shown, int32_t start, int32_t end, int32_t width,
              std::vector<Line>* out) {
  int32_t pos = start;
  while (true) {
    int32_t x = 0, i = pos, after_space = -1;
    for (; i < end; ++i) {
      int32_t unit = Afx_TextWidth(dc, shown.c_str() + i, 1);
      // The test i > pos lets the first unit through even when it is wider than the area. Without
      // it a very narrow edit would cut at pos again and again and never finish.
      if (x + unit > width && i > pos) break;
      x += unit;
      if (shown[size_t(i)] == u' ') after_space = i + 1;
    }
    // An empty line comes here at once and is still pushed as {pos, pos}, so blank lines keep
    // their place on screen.
    if (i >= end) {
      out->push_back({pos, end});
      return;
    }
    int32_t cut = after_space > pos ? after_space : i;
    out->push_back({pos, cut});
    pos = cut;
  }
}

// The lines shown: one for a single-line edit, else one per line of the
// text, each cut further where the edit wraps.
std::vector<Line> Lines(HWND w, const Edit* e) {
  const std::u16string& text = e->text;
  if (!Multi(w)) return {{0, int32_t(text.size())}};
  std::vector<Line> lines;
  // Stays null unless the edit wraps, and so also serves as the flag for wrapping below.
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  int32_t width = 0;
  std::u16string shown;
  if (Wraps(w)) {
    RECT area = TextArea(w);
    width = area.right - area.left;
    dc = GetDC(w);
    old = SelectObject(dc, Font(w));
    shown = Shown(w, e);
  }
  int32_t start = 0;
  while (true) {
    int32_t end = LineEnd(text, start);
    if (dc) {
      WrapLine(dc, shown, start, end, width, &lines);
    } else {
      lines.push_back({start, end});
    }
    size_t next = text.find(u'\n', size_t(end));
    if (next == std::u16string::npos) break;
    start = int32_t(next + 1);
  }
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(w, dc);
  }
  return lines;
}

// The line that shows the unit at `offset` (a wrapped line's end is the
// next one's start).
int32_t LineOf(const std::vector<Line>& lines, int32_t offset) {
  auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                [](int32_t o, const Line& l) { return o < l.start; });
  return std::max<int32_t>(0, int32_t(after - lines.begin()) - 1);
}

// The last place a caret can stand on the line: its end, or before the
// space or the unit a wrap cut it after (that end is the next line's start).
int32_t EndOnLine(const Edit* e, const std::vector<Line>& lines, const Line& line) {
  bool wrapped = &line != &lines.back() && (&line + 1)->start == line.end &&
                 line.end < int32_t(e->text.size()) && e->text[size_t(line.end)] != u'\r' &&
                 e->text[size_t(line.end)] != u'\n';
  return wrapped && line.end > line.start ? line.end - 1 : line.end;
}

// Pixel x of `offset` within its line, measured on `dc`.
int32_t XOf(HDC dc, const std::u16string& shown, int32_t line_start, int32_t offset) {
  return Afx_TextWidth(dc, shown.c_str() + line_start, offset - line_start);
}
// The offset in [start, end] nearest to pixel x.
int32_t OffsetAtX(HDC dc, const std::u16string& shown, int32_t start, int32_t end, int32_t x) {
  int32_t best = start, best_d = INT32_MAX;
  for (int32_t i = start; i <= end; ++i) {
    int32_t d = std::abs(XOf(dc, shown, start, i) - x);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

// Keeps the caret in view.
void ScrollToCaret(HWND w, Edit* e) {
  RECT area = TextArea(w);
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, Font(w));
  std::u16string shown = Shown(w, e);
  if (Multi(w)) {
    int32_t line = LineOf(Lines(w, e), e->caret);
    // At least 1, so an area lower than one line still shows the caret's line.
    int32_t lines = std::max<int32_t>(1, (area.bottom - area.top) / Afx_LineHeight(Font(w)));
    if (line < e->top_line) e->top_line = line;
    if (line >= e->top_line + lines) e->top_line = line - lines + 1;
  } else {
    int32_t x = XOf(dc, shown, 0, e->caret);
    int32_t width = area.right - area.left;
    if (x - e->scroll_x < 0) e->scroll_x = x;
    // The extra pixel leaves room for the caret itself: at x = 130 in a width of 100, scroll_x
    // becomes 31 and the caret is drawn at 99, the last column.
    if (x - e->scroll_x >= width) e->scroll_x = x - width + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(w, dc);
}

// Call this after text, anchor and caret are all updated, since scrolling and the parent's
// handlers depend on them.
void Changed(HWND w, Edit* e, bool notify) {
  // Goes straight to the default procedure to keep the window's own text in step. Sending
  // WM_SETTEXT to the window would run this control's handler, which resets the caret, the
  // scrolling and the undo state.
  DefWindowProcW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e->text.c_str()));
  ScrollToCaret(w, e);
  InvalidateRect(w, nullptr, 1);
  if (notify) {
    Afx_NotifyCommand(w, EN_UPDATE);
    Afx_NotifyCommand(w, EN_CHANGE);
  }
}

// `start` becomes the anchor and `end` the caret. A negative or too large `end` means the end of
// the text, so 0, -1 selects everything; a negative `start` drops the selection and leaves the
// caret where it is.
void SetSel(HWND w, Edit* e, int32_t start, int32_t end) {
  int32_t n = int32_t(e->text.size());
  if (start < 0) {
    start = end = e->caret;  // -1 clears the selection
  }
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  e->anchor = start;
  e->caret = end;
  ScrollToCaret(w, e);
  InvalidateRect(w, nullptr, 1);
}

// Replaces the selection with `insert` as the user would; false when the
// control refused (read-only, full, not a number).
bool ReplaceSelection(HWND w, Edit* e, std::u16string insert, bool by_user) {
  uint32_t style = Style(w);
  if (by_user && (style & ES_READONLY)) return false;
  if (!Multi(w)) {
    // One line: a pasted line break ends the text.
    size_t cut = insert.find_first_of(u"\r\n");
    // Done before the digit check, so "12\r\n" pasted into a one-line number field goes in as
    // "12".
    if (cut != std::u16string::npos) insert.resize(cut);
  }
  if (by_user && (style & ES_NUMBER)) {
    for (char16_t c : insert) {
      // One wrong unit refuses the whole insertion: "12a" adds nothing, rather than "12".
      if (c < u'0' || c > u'9') return false;
    }
  }
  if (style & ES_UPPERCASE) {
    for (char16_t& c : insert) c = Afx_UpperCase(c);
  } else if (style & ES_LOWERCASE) {
    for (char16_t& c : insert) c = Afx_LowerCase(c);
  }
  int32_t start = SelStart(e), end = SelEnd(e);
  // The selected units are about to go, so they count as free: with a limit of 10, 8 units of text
  // and 3 selected, room is 5. It can be negative, because WM_SETTEXT does not apply the limit.
  int32_t room = e->limit - (int32_t(e->text.size()) - (end - start));
  if (int32_t(insert.size()) > room) {
    insert.resize(size_t(std::max(room, 0)));
    Afx_NotifyCommand(w, EN_MAXTEXT);
    // With nothing left to insert and nothing selected the text would not change, so the undo text
    // is kept. With a selection the code goes on and removes it.
    if (insert.empty() && start == end) return false;
  }
  // Only one step is kept; each change overwrites the one before.
  e->undo = e->text;
  e->can_undo = true;
  e->text.replace(size_t(start), size_t(end - start), insert);
  e->anchor = e->caret = start + int32_t(insert.size());
  if (by_user) e->modified = true;
  Changed(w, e, true);
  return true;
}

void Copy(HWND w, Edit* e) {
  // A password field never puts its text on the clipboard. An empty selection leaves the clipboard
  // as it was.
  if ((Style(w) & ES_PASSWORD) || SelStart(e) == SelEnd(e)) return;
  Dev_SetClipboardText(
      std::u16string_view(e->text).substr(size_t(SelStart(e)), size_t(SelEnd(e) - SelStart(e))));
}

// Caret moves; `extend` keeps the anchor (Shift).
void MoveCaret(HWND w, Edit* e, int32_t to, bool extend) {
  to = std::clamp(to, 0, int32_t(e->text.size()));
  // Never stop between "\r" and "\n".
  if (to > 0 && to < int32_t(e->text.size()) && e->text[size_t(to - 1)] == u'\r' &&
      e->text[size_t(to)] == u'\n') {
    // Goes on in the direction of travel. In "ab\r\ncd", moving right from 2 asks for 3 and lands
    // on 4; moving left from 4 asks for 3 and lands on 2.
    to += to > e->caret ? 1 : -1;
  }
  e->caret = to;
  if (!extend) e->anchor = to;
  ScrollToCaret(w, e);
  InvalidateRect(w, nullptr, 1);
}

int32_t OffsetAtPoint(HWND w, Edit* e, POINT p) {
  RECT area = TextArea(w);
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, Font(w));
  std::u16string shown = Shown(w, e);
  int32_t result;
  if (Multi(w)) {
    std::vector<Line> lines = Lines(w, e);
    // May fall outside the lines when a drag leaves the window, so the index is clamped next.
    // Dragging above the area can reach the line before top_line, which MoveCaret then scrolls
    // into view.
    int32_t line = e->top_line + (p.y - area.top) / Afx_LineHeight(Font(w));
    const Line& at = lines[size_t(std::clamp(line, 0, int32_t(lines.size()) - 1))];
    // Stops at EndOnLine, so a click to the right of a wrapped line does not put the caret on the
    // next one.
    result = OffsetAtX(dc, shown, at.start, EndOnLine(e, lines, at), p.x - area.left);
  } else {
    result = OffsetAtX(dc, shown, 0, int32_t(shown.size()), p.x - area.left + e->scroll_x);
  }
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  return result;
}

void MoveLine(HWND w, Edit* e, int32_t delta, bool extend) {
  std::vector<Line> lines = Lines(w, e);
  int32_t line = LineOf(lines, e->caret);
  int32_t target = line + delta;
  // Past the first or last line nothing happens: the caret and any selection stay.
  if (target < 0 || target >= int32_t(lines.size())) return;
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, Font(w));
  // Measured anew from the caret on every move, so after passing through a short line the caret
  // does not return to its earlier column.
  int32_t x = XOf(dc, e->text, lines[size_t(line)].start, e->caret);
  const Line& to_line = lines[size_t(target)];
  int32_t to = OffsetAtX(dc, e->text, to_line.start, EndOnLine(e, lines, to_line), x);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  MoveCaret(w, e, to, extend);
}

void Paint(HWND w, Edit* e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  uint32_t style = Style(w);
  bool enabled = Afx_DrawnEnabled(w);
  bool grey_face = !enabled || (style & ES_READONLY);
  // Read-only and disabled fields ask as static text does, on the grey face.
  HBRUSH back = Afx_ControlColours(w, dc, grey_face ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                   grey_face ? COLOR_BTNFACE : COLOR_WINDOW, COLOR_WINDOWTEXT);
  COLORREF text_colour = GetTextColor(dc);
  FillRect(dc, &r, back);
  if (style & WS_BORDER) Afx_Frame(dc, r, COLOR_WINDOWFRAME);
  RECT area = TextArea(w);
  // The saved state lets RestoreDC lift the clip to the text area again.
  int32_t saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  HGDIOBJ old = SelectObject(dc, Font(w));
  std::u16string shown = Shown(w, e);
  int32_t line_height = Afx_LineHeight(Font(w));
  bool focused = GetFocus() == w;
  int32_t s0 = SelStart(e), s1 = SelEnd(e);
  bool show_sel = focused || (style & ES_NOHIDESEL);
  std::vector<Line> lines = Lines(w, e);
  SetBkMode(dc, TRANSPARENT);
  for (int32_t line = Multi(w) ? e->top_line : 0; line < int32_t(lines.size()); ++line) {
    int32_t y = area.top + (line - (Multi(w) ? e->top_line : 0)) * line_height;
    if (y >= area.bottom) break;
    int32_t ls = lines[size_t(line)].start;
    int32_t le = lines[size_t(line)].end;
    int32_t x0 = area.left - (Multi(w) ? 0 : e->scroll_x);
    // Selected part on a highlight, the rest in the text colour.
    int32_t a = std::clamp(s0, ls, le), b = std::clamp(s1, ls, le);
    if (show_sel && a < b) {
      RECT sel = {x0 + XOf(dc, shown, ls, a), y, x0 + XOf(dc, shown, ls, b), y + line_height};
      Afx_Fill(dc, sel, COLOR_HIGHLIGHT);
    }
    // Draws the units before, inside and after the selection, skipping empty parts. In the example
    // above that leaves [6, 8) and [8, 11).
    for (int part = 0; part < 3; ++part) {
      int32_t from = part == 0 ? ls : part == 1 ? a : b;
      int32_t to = part == 0 ? a : part == 1 ? b : le;
      if (from >= to) continue;
      bool selected = part == 1 && show_sel;
      SetTextColor(dc, !enabled   ? GetSysColor(COLOR_GRAYTEXT)
                       : selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                  : text_colour);
      ExtTextOutW(dc, x0 + XOf(dc, shown, ls, from), y, 0, nullptr, shown.c_str() + from,
                  uint32_t(to - from), nullptr);
    }
    // LineOf picks a single line, so at a wrap the caret is drawn once, at the start of the later
    // line.
    if (focused && !(style & ES_READONLY) && LineOf(lines, e->caret) == line) {
      int32_t cx = x0 + XOf(dc, shown, ls, e->caret);
      RECT caret = {cx, y, cx + 1, y + line_height};
      HBRUSH ink = CreateSolidBrush(text_colour);
      FillRect(dc, &caret, ink);
      DeleteObject(ink);
    }
  }
  SelectObject(dc, old);
  RestoreDC(dc, saved);
  EndPaint(w, &ps);
}

bool Ctrl() {
  // GetKeyState sets the top bit of its signed result while the key is down, which makes it
  // negative.
  return GetKeyState(VK_CONTROL) < 0;
}
bool Shift() {
  return GetKeyState(VK_SHIFT) < 0;
}

}  // namespace

LRESULT Ctl_EditProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Edit* e = Afx_State<Edit>(w);
  if (message == WM_CREATE) {
    e = new Edit;
    SetWindowLongW(w, 0, reinterpret_cast<intptr_t>(e));
    // A one-line field has nothing to scroll up or down: a vertical scroll
    // bar asked for by its style would only narrow the field.
    if (!Multi(w)) ShowScrollBar(w, SB_VERT, 0);
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    if (cs && cs->lpszName) e->text = cs->lpszName;
    DefWindowProcW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e->text.c_str()));
    return 0;
  }
  if (message == WM_DESTROY) {
    delete e;
    SetWindowLongW(w, 0, 0);
    return 0;
  }
  // The cases below all use e without a check, so messages that arrive without state must leave
  // here.
  if (!e) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(w, e);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself; erasing first would only add flicker.
      return 1;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      e->text = text ? text : u"";
      if (!Multi(w)) {
        size_t cut = e->text.find_first_of(u"\r\n");
        if (cut != std::u16string::npos) e->text.resize(cut);
      }
      // Old offsets, the scroll position and the undo text belong to the replaced contents, so all
      // are reset before Changed runs.
      e->anchor = e->caret = 0;
      e->scroll_x = e->top_line = 0;
      e->modified = false;
      e->can_undo = false;
      Changed(w, e, true);
      return 1;
    }
    case WM_GETDLGCODE: {
      uint32_t code = DLGC_WANTCHARS;
      if (Multi(w)) {
        code |= DLGC_WANTARROWS;
        // Return is claimed only with ES_WANTRETURN; otherwise the dialog can use it for its
        // default button.
        if (wparam == VK_RETURN && (Style(w) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      } else if (wparam == VK_LEFT || wparam == VK_RIGHT) {
        // Up and down stay with the dialog, for moving between fields.
        code |= DLGC_WANTARROWS;
      }
      return code;
    }
    case WM_SETFOCUS:
      InvalidateRect(w, nullptr, 1);
      Afx_NotifyCommand(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, 1);
      Afx_NotifyCommand(w, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != w) SetFocus(w);
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (message == WM_LBUTTONDBLCLK) {
        SetSel(w, e, 0, -1);
        return 0;
      }
      MoveCaret(w, e, OffsetAtPoint(w, e, p), Shift());
      e->selecting = true;
      // Capture keeps the pen's moves coming when it leaves the window during a drag.
      SetCapture(w);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e->selecting && GetCapture() == w) {
        POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        MoveCaret(w, e, OffsetAtPoint(w, e, p), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e->selecting) {
        e->selecting = false;
        if (GetCapture() == w) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Also ends the drag when another window takes the capture and no button-up arrives here.
      e->selecting = false;
      return 0;
    case WM_KEYDOWN: {
      bool shift = Shift();
      int32_t n = int32_t(e->text.size());
      switch (wparam) {
        case VK_LEFT:
          // Without Shift a selection collapses to the edge on the arrow's side: from 3 to 7, Left
          // goes to 3 and Right to 7. Otherwise the caret steps by one, and MoveCaret clamps it at
          // the ends.
          if (!shift && SelStart(e) != SelEnd(e)) {
            MoveCaret(w, e, SelStart(e), false);
          } else {
            MoveCaret(w, e, e->caret - 1, shift);
          }
          return 0;
        case VK_RIGHT:
          if (!shift && SelStart(e) != SelEnd(e)) {
            MoveCaret(w, e, SelEnd(e), false);
          } else {
            MoveCaret(w, e, e->caret + 1, shift);
          }
          return 0;
        case VK_HOME:
          if (Multi(w) && !Ctrl()) {
            std::vector<Line> lines = Lines(w, e);
            MoveCaret(w, e, lines[size_t(LineOf(lines, e->caret))].start, shift);
          } else {
            MoveCaret(w, e, 0, shift);
          }
          return 0;
        case VK_END:
          if (Multi(w) && !Ctrl()) {
            std::vector<Line> lines = Lines(w, e);
            MoveCaret(w, e, EndOnLine(e, lines, lines[size_t(LineOf(lines, e->caret))]), shift);
          } else {
            MoveCaret(w, e, n, shift);
          }
          return 0;
        case VK_UP:
        case VK_DOWN:
          if (Multi(w)) MoveLine(w, e, wparam == VK_UP ? -1 : 1, shift);
          return 0;
        case VK_DELETE:
          if (Style(w) & ES_READONLY) return 0;
          if (shift) {
            Copy(w, e);
          } else if (SelStart(e) == SelEnd(e)) {
            if (e->caret >= n) return 0;
            // With no selection, the unit after the caret is selected by moving the anchor, and
            // ReplaceSelection then removes it. "\r\n" goes as a pair.
            int32_t to = e->caret + 1;
            if (e->text[size_t(e->caret)] == u'\r' && to < n && e->text[size_t(to)] == u'\n') ++to;
            e->anchor = to;
          }
          ReplaceSelection(w, e, u"", true);
          return 0;
        default:
          return 0;
      }
    }
    case WM_CHAR: {
      char16_t c = char16_t(wparam);
      switch (c) {
        case 3:  // Ctrl+C
          Copy(w, e);
          return 0;
        case 22:  // Ctrl+V
          SendMessageW(w, WM_PASTE, 0, 0);
          return 0;
        case 24:  // Ctrl+X
          SendMessageW(w, WM_CUT, 0, 0);
          return 0;
        case 26:  // Ctrl+Z
          SendMessageW(w, EM_UNDO, 0, 0);
          return 0;
        case 1:  // Ctrl+A
          SetSel(w, e, 0, -1);
          return 0;
        case 8:
          if (Style(w) & ES_READONLY) return 0;
          if (SelStart(e) == SelEnd(e)) {
            if (e->caret == 0) return 0;
            // The same on the other side of the caret: in "ab\r\ncd" with the caret at 4, from
            // becomes 2 and the result is "abcd".
            int32_t from = e->caret - 1;
            if (from > 0 && e->text[size_t(from)] == u'\n' && e->text[size_t(from - 1)] == u'\r')
              --from;
            e->anchor = from;
          }
          ReplaceSelection(w, e, u"", true);
          return 0;
        case u'\r':
          if (Multi(w)) ReplaceSelection(w, e, u"\r\n", true);
          return 0;
        case u'\t':
        case 27:
          return 0;
        default:
          if (c < 0x20) return 0;
          ReplaceSelection(w, e, std::u16string(1, c), true);
          return 0;
      }
    }
    case EM_GETSEL: {
      if (wparam) *reinterpret_cast<uint32_t*>(wparam) = uint32_t(SelStart(e));
      if (lparam) *reinterpret_cast<uint32_t*>(lparam) = uint32_t(SelEnd(e));
      // The packed answer has 16 bits for each end, so offsets above 65535 come back whole only
      // through the pointers.
      return LRESULT(uint32_t(SelStart(e)) | (uint32_t(SelEnd(e)) << 16));
    }
    case EM_SETSEL:
      SetSel(w, e, int32_t(wparam), int32_t(lparam));
      return 0;
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      // Passes by_user as false, so a program can write into a read-only field without marking it
      // modified.
      ReplaceSelection(w, e, text ? text : u"", false);
      return 0;
    }
    case EM_SCROLLCARET:
      ScrollToCaret(w, e);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text already longer is not cut; the limit only acts on
      // later insertions.
      e->limit = wparam == 0 || wparam > 0x7FFFFFFE ? 0x7FFFFFFE : int32_t(wparam);
      return 0;
    case EM_GETLIMITTEXT:
      return e->limit;
    case EM_GETMODIFY:
      return e->modified;
    case EM_SETMODIFY:
      e->modified = wparam != 0;
      return 0;
    case EM_GETLINECOUNT:
      return LRESULT(Lines(w, e).size());
    case EM_LINEFROMCHAR: {
      // -1: the line of the selection's start, or of the caret without one.
      if (!Multi(w)) return 0;
      int32_t at = int32_t(wparam) == -1 ? SelStart(e) : int32_t(wparam);
      at = std::clamp(at, 0, int32_t(e->text.size()));
      return LineOf(Lines(w, e), at);
    }
    case EM_LINEINDEX: {
      std::vector<Line> lines = Lines(w, e);
      int32_t line = int32_t(wparam) == -1 ? LineOf(lines, e->caret) : int32_t(wparam);
      return line < 0 || line >= int32_t(lines.size()) ? -1 : lines[size_t(line)].start;
    }
    case EM_LINELENGTH: {
      // -1: the caret's line.
      std::vector<Line> lines = Lines(w, e);
      // wparam is an offset into the text, not a line number: with lines {0, 6} and {6, 11}, 7
      // gives the second line's length, 5.
      int32_t at = int32_t(wparam) == -1 ? e->caret : int32_t(wparam);
      if (at < 0 || at > int32_t(e->text.size())) return 0;
      const Line& line = lines[size_t(LineOf(lines, at))];
      return line.end - line.start;
    }
    case EM_GETLINE: {
      // The line's units into the buffer, whose first unit holds its size;
      // no terminating zero. Answers the units copied.
      std::vector<Line> lines = Lines(w, e);
      auto* buffer = reinterpret_cast<char16_t*>(lparam);
      int32_t line = int32_t(wparam);
      if (!buffer || line < 0 || line >= int32_t(lines.size())) return 0;
      const Line& l = lines[size_t(line)];
      // The capacity must be read here, because the copy overwrites the first unit. A line of 11
      // units and a capacity of 5 copies 5.
      int32_t count = std::min<int32_t>(l.end - l.start, buffer[0]);
      std::copy_n(e->text.begin() + l.start, count, buffer);
      return count;
    }
    case EM_SETREADONLY: {
      intptr_t style = GetWindowLongW(w, GWL_STYLE);
      SetWindowLongW(w, GWL_STYLE,
                     wparam ? (style | ES_READONLY) : (style & ~intptr_t(ES_READONLY)));
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case EM_SETPASSWORDCHAR: {
      e->password = char16_t(wparam);
      intptr_t style = GetWindowLongW(w, GWL_STYLE);
      // A zero unit also clears the style, so the text is shown plainly again.
      SetWindowLongW(w, GWL_STYLE,
                     wparam ? (style | ES_PASSWORD) : (style & ~intptr_t(ES_PASSWORD)));
      InvalidateRect(w, nullptr, 1);
      return 0;
    }
    case EM_CANUNDO:
      return e->can_undo;
    case EM_UNDO: {
      if (!e->can_undo || (Style(w) & ES_READONLY)) return 0;
      // The swap keeps the replaced text, so a second undo brings it back: "ab" to "a", then "ab"
      // again. can_undo therefore stays true.
      std::swap(e->text, e->undo);
      // The old offsets may lie past the end of the restored text, so the caret goes to its end.
      e->anchor = e->caret = int32_t(e->text.size());
      e->modified = true;
      Changed(w, e, true);
      return 1;
    }
    case WM_COPY:
      Copy(w, e);
      return 0;
    case WM_CUT:
      // Password fields are refused here as well, since Copy would do nothing and the removed text
      // would be lost.
      if ((Style(w) & (ES_READONLY | ES_PASSWORD)) || SelStart(e) == SelEnd(e)) return 0;
      Copy(w, e);
      ReplaceSelection(w, e, u"", true);
      return 0;
    case WM_CLEAR:
      if (SelStart(e) != SelEnd(e)) ReplaceSelection(w, e, u"", true);
      return 0;
    case WM_PASTE: {
      std::u16string text;
      // Read-only, digits, line breaks and the limit are all handled by ReplaceSelection.
      if (Dev_GetClipboardText(&text)) ReplaceSelection(w, e, text, true);
      return 0;
    }
    case WM_SIZE:
      // A new width can wrap the text differently and a new height shows more or fewer lines, so
      // the caret may have left the view.
      ScrollToCaret(w, e);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}
