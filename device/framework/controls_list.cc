// List boxes and combo boxes (drop-down with an edit field, and drop-down
// list), sharing one list of items.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/framework/controls.h"
#include "device/framework/internal.h"

namespace {

struct Item {
  std::u16string text;  // the label
  uintptr_t data = 0;   // the caller's word
  bool chosen = false;  // selected, in a multiple-selection list
};

// Items, the selection and the first item shown.
struct List {
  std::vector<Item> items;  // in order
  int32_t selected = -1;    // index, -1 none
  int32_t top = 0;          // first index shown
  bool sorted = false;      // insert in order of the text, case folded
  bool multiple = false;    // items are selected one by one (LBS_MULTIPLESEL, LBS_EXTENDEDSEL)
  int32_t caret = 0;        // multiple: the item with the focus
  int32_t anchor = 0;       // extended: where a Shift range starts
  int32_t item_height = 0;  // rows in pixels; 0: from the font
};

int32_t Compare(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Dev_FoldCase(a[i]), y = Dev_FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int32_t Add(List* l, const char16_t* text, int32_t at) {
  Item it;
  it.text = text ? text : u"";
  if (at < 0 || at > int32_t(l->items.size())) at = int32_t(l->items.size());
  if (l->sorted && at == int32_t(l->items.size())) {
    at = 0;
    while (at < int32_t(l->items.size()) && Compare(l->items[size_t(at)].text, it.text) <= 0) ++at;
  }
  l->items.insert(l->items.begin() + at, it);
  if (l->selected >= at) ++l->selected;
  if (l->caret > at) ++l->caret;
  return at;
}
bool Remove(List* l, int32_t at) {
  if (at < 0 || at >= int32_t(l->items.size())) return false;
  l->items.erase(l->items.begin() + at);
  if (l->selected == at) {
    l->selected = -1;
  } else if (l->selected > at) {
    --l->selected;
  }
  if (l->caret > at) --l->caret;
  l->caret = std::clamp(l->caret, 0, std::max(0, int32_t(l->items.size()) - 1));
  l->top = std::clamp(l->top, 0, std::max(0, int32_t(l->items.size()) - 1));
  return true;
}
// First item from after `start` (wrapping) whose text begins with, or
// equals, `text`.
int32_t Find(const List* l, int32_t start, const char16_t* text, bool exact) {
  std::u16string want = text ? text : u"";
  int32_t n = int32_t(l->items.size());
  for (int32_t k = 1; k <= n; ++k) {
    int32_t i = ((start < 0 ? -1 : start) + k) % n;
    const std::u16string& t = l->items[size_t(i)].text;
    if (exact ? Compare(t, want) == 0
              : (t.size() >= want.size() && Compare(t.substr(0, want.size()), want) == 0)) {
      return i;
    }
  }
  return -1;
}
int32_t FontRow(HWND w) {
  return Afx_LineHeight(
             Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)))) +
         Afx_Scale(4);
}
int32_t ItemHeight(HWND w, const List* l) {
  return l->item_height > 0 ? l->item_height : FontRow(w);
}
int32_t Visible(HWND w, int32_t item_height) {
  RECT r;
  GetClientRect(w, &r);
  return std::max<int32_t>(1, (r.bottom - r.top - 2) / item_height);
}
void EnsureVisible(List* l, int32_t index, int32_t visible) {
  if (index < 0) return;
  if (index < l->top) l->top = index;
  if (index >= l->top + visible) l->top = index - visible + 1;
}
// The list's vertical scroll bar in step with its rows (before a paint
// pass: showing or hiding the bar changes the rows in sight).
// True when the bar came or went.
bool SyncBar(HWND w, List* l, int32_t item_height) {
  const int32_t count = int32_t(l->items.size());
  const int32_t rows = Visible(w, item_height);
  l->top = std::clamp(l->top, 0, std::max(0, count - rows));
  return Afx_SyncScrollBar(w, SB_VERT, l->top, rows, count);
}
bool Chosen(const List* l, int32_t i) {
  return l->multiple ? l->items[size_t(i)].chosen : i == l->selected;
}
// `colours` is the window whose parent is asked for the colours.
void PaintList(HWND w, HWND colours, HDC dc, const List* l, int32_t item_height, bool focused) {
  RECT r;
  GetClientRect(w, &r);
  HBRUSH back = Afx_ControlColours(colours, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW, COLOR_WINDOWTEXT);
  COLORREF text_colour = GetTextColor(dc);
  FillRect(dc, &r, back);
  Afx_Frame(dc, r, COLOR_WINDOWFRAME);
  HGDIOBJ old =
      SelectObject(dc, Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0))));
  int32_t y = 1;
  for (int32_t i = l->top; i < int32_t(l->items.size()) && y < r.bottom - 1;
       ++i, y += item_height) {
    RECT row = {1, y, r.right - 1, std::min(y + item_height, r.bottom - 1)};
    bool sel = Chosen(l, i);
    if (sel) Afx_Fill(dc, row, COLOR_HIGHLIGHT);
    RECT text = row;
    text.left += Afx_Scale(3);
    SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_colour);
    Afx_TextAsSet(dc, l->items[size_t(i)].text, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    bool has_focus_mark = l->multiple ? i == l->caret : sel;
    if (has_focus_mark && focused) DrawFocusRect(dc, &row);
  }
  SelectObject(dc, old);
}

// Messages both kinds answer in the same way; `lb` chooses the LB_ codes.
bool ListMessage(List* l, bool lb, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* out) {
  const int32_t err = -1;
  uint32_t add = lb ? uint32_t(LB_ADDSTRING) : uint32_t(CB_ADDSTRING),
           insert = lb ? uint32_t(LB_INSERTSTRING) : uint32_t(CB_INSERTSTRING),
           del = lb ? uint32_t(LB_DELETESTRING) : uint32_t(CB_DELETESTRING),
           reset = lb ? uint32_t(LB_RESETCONTENT) : uint32_t(CB_RESETCONTENT),
           count = lb ? uint32_t(LB_GETCOUNT) : uint32_t(CB_GETCOUNT),
           text = lb ? uint32_t(LB_GETTEXT) : uint32_t(CB_GETLBTEXT),
           len = lb ? uint32_t(LB_GETTEXTLEN) : uint32_t(CB_GETLBTEXTLEN),
           getdata = lb ? uint32_t(LB_GETITEMDATA) : uint32_t(CB_GETITEMDATA),
           setdata = lb ? uint32_t(LB_SETITEMDATA) : uint32_t(CB_SETITEMDATA),
           find = lb ? uint32_t(LB_FINDSTRING) : uint32_t(CB_FINDSTRING),
           exact = lb ? uint32_t(LB_FINDSTRINGEXACT) : uint32_t(CB_FINDSTRINGEXACT);
  int32_t index = int32_t(wparam);
  bool valid = index >= 0 && index < int32_t(l->items.size());
  if (message == add) {
    *out = Add(l, reinterpret_cast<const char16_t*>(lparam), -1);
  } else if (message == insert) {
    *out = Add(l, reinterpret_cast<const char16_t*>(lparam), index < 0 ? -1 : index);
    if (index >= 0 && l->sorted) {
      // An explicit position wins over the order.
    }
  } else if (message == del) {
    *out = Remove(l, index) ? LRESULT(l->items.size()) : err;
  } else if (message == reset) {
    l->items.clear();
    l->selected = -1;
    l->top = 0;
    l->caret = l->anchor = 0;
    *out = 0;
  } else if (message == count) {
    *out = LRESULT(l->items.size());
  } else if (message == text) {
    auto* buffer = reinterpret_cast<char16_t*>(lparam);
    if (!valid || !buffer) {
      *out = err;
    } else {
      const std::u16string& t = l->items[size_t(index)].text;
      std::copy(t.begin(), t.end(), buffer);
      buffer[t.size()] = 0;
      *out = LRESULT(t.size());
    }
  } else if (message == len) {
    *out = valid ? LRESULT(l->items[size_t(index)].text.size()) : err;
  } else if (message == getdata) {
    *out = valid ? LRESULT(l->items[size_t(index)].data) : err;
  } else if (message == setdata) {
    if (valid) l->items[size_t(index)].data = uintptr_t(lparam);
    *out = valid ? 0 : err;
  } else if (message == (lb ? uint32_t(LB_INITSTORAGE) : uint32_t(CB_INITSTORAGE))) {
    // Room for wParam more items; the text needs no reserve here.
    size_t want = l->items.size() + size_t(std::min<WPARAM>(wparam, 0x10000));
    l->items.reserve(want);
    *out = LRESULT(want);
  } else if (message == find || message == exact) {
    *out = l->items.empty()
               ? err
               : Find(l, index, reinterpret_cast<const char16_t*>(lparam), message == exact);
  } else {
    return false;
  }
  return true;
}

// ---- List box ----

struct ListBox {
  List list;
};

uint32_t ListStyle(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE));
}
void NotifySelection(HWND w) {
  if (ListStyle(w) & LBS_NOTIFY) Afx_NotifyCommand(w, LBN_SELCHANGE);
}

void SelectAndNotify(HWND w, ListBox* b, int32_t index, bool notify) {
  index = std::clamp(index, -1, int32_t(b->list.items.size()) - 1);
  if (index == b->list.selected) return;
  b->list.selected = index;
  EnsureVisible(&b->list, index, Visible(w, ItemHeight(w, &b->list)));
  InvalidateRect(w, nullptr, 1);
  if (notify) NotifySelection(w);
}

// Multiple selection: sets the items in [from, to] to `on`; true when any
// changed.
bool SetChosen(List* l, int32_t from, int32_t to, bool on) {
  bool changed = false;
  if (from > to) std::swap(from, to);
  for (int32_t i = std::max(from, 0); i <= to && i < int32_t(l->items.size()); ++i) {
    changed |= l->items[size_t(i)].chosen != on;
    l->items[size_t(i)].chosen = on;
  }
  return changed;
}

// A user's move or tap onto `index` in a multiple-selection list: the
// caret goes there; an extended list selects that item alone, or the range
// from the anchor with Shift; `toggle` flips the item instead (a tap or
// space in LBS_MULTIPLESEL, Ctrl in LBS_EXTENDEDSEL).
void UserChoose(HWND w, ListBox* b, int32_t index, bool toggle, bool move_only) {
  List* l = &b->list;
  if (l->items.empty()) return;
  index = std::clamp(index, 0, int32_t(l->items.size()) - 1);
  l->caret = index;
  EnsureVisible(l, index, Visible(w, ItemHeight(w, l)));
  bool changed = false;
  if (toggle) {
    changed = SetChosen(l, index, index, !l->items[size_t(index)].chosen);
    l->anchor = index;
  } else if (!move_only && (ListStyle(w) & LBS_EXTENDEDSEL)) {
    bool range = GetKeyState(VK_SHIFT) < 0;
    if (!range) l->anchor = index;
    for (int32_t i = 0; i < int32_t(l->items.size()); ++i) {
      bool on = i >= std::min(l->anchor, index) && i <= std::max(l->anchor, index);
      changed |= SetChosen(l, i, i, on);
    }
  }
  InvalidateRect(w, nullptr, 1);
  if (changed) NotifySelection(w);
}

// The nearest item to a client point, with 1 in the high word when the
// point is outside the list or below its last item.
LRESULT ItemFromPoint(HWND w, const List* l, POINT p) {
  RECT r;
  GetClientRect(w, &r);
  int32_t n = int32_t(l->items.size());
  if (n == 0) return MAKELPARAM(0, 1);
  int32_t row = p.y < 1 ? -1 : (p.y - 1) / ItemHeight(w, l);
  int32_t i = l->top + row;
  bool outside = !PtInRect(&r, p) || row < 0 || i >= n;
  return MAKELPARAM(std::clamp(i, 0, n - 1), outside ? 1 : 0);
}

// Multiple-selection messages; false for other messages.
bool SelectionMessage(HWND w, ListBox* b, uint32_t message, WPARAM wparam, LPARAM lparam,
                      LRESULT* out) {
  List* l = &b->list;
  int32_t n = int32_t(l->items.size());
  switch (message) {
    case LB_SETSEL: {
      int32_t i = int32_t(lparam);
      if (!l->multiple || i < -1 || i >= n) {
        *out = LB_ERR;
      } else {
        if (i == -1) {
          SetChosen(l, 0, n - 1, wparam != 0);
        } else {
          SetChosen(l, i, i, wparam != 0);
          l->caret = l->anchor = i;
        }
        InvalidateRect(w, nullptr, 1);
        *out = 0;
      }
      return true;
    }
    case LB_GETSEL: {
      int32_t i = int32_t(wparam);
      *out = i < 0 || i >= n ? LB_ERR : Chosen(l, i) ? 1 : 0;
      return true;
    }
    case LB_GETSELCOUNT:
      *out = l->multiple ? std::count_if(l->items.begin(), l->items.end(),
                                         [](const Item& it) { return it.chosen; })
                         : LB_ERR;
      return true;
    case LB_GETSELITEMS: {
      auto* buffer = reinterpret_cast<int32_t*>(lparam);
      if (!l->multiple || !buffer) {
        *out = LB_ERR;
        return true;
      }
      int32_t room = int32_t(std::min<WPARAM>(wparam, WPARAM(INT32_MAX))), k = 0;
      for (int32_t i = 0; i < n && k < room; ++i) {
        if (l->items[size_t(i)].chosen) buffer[k++] = i;
      }
      *out = k;
      return true;
    }
    case LB_GETCARETINDEX:
      *out = l->multiple ? (n ? l->caret : LB_ERR) : l->selected;
      return true;
    case LB_SETCARETINDEX:
      if (int32_t(wparam) < 0 || int32_t(wparam) >= n) {
        *out = LB_ERR;
      } else if (l->multiple) {
        l->caret = int32_t(wparam);
        EnsureVisible(l, l->caret, Visible(w, ItemHeight(w, l)));
        InvalidateRect(w, nullptr, 1);
        *out = 0;
      } else {
        SelectAndNotify(w, b, int32_t(wparam), false);
        *out = 0;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

LRESULT Ctl_ListBoxProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  ListBox* b = Afx_State<ListBox>(w);
  if (message == WM_CREATE) {
    b = new ListBox;
    b->list.sorted = ListStyle(w) & LBS_SORT;
    b->list.multiple = ListStyle(w) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
    SetWindowLongW(w, 0, reinterpret_cast<intptr_t>(b));
    return 0;
  }
  if (message == WM_DESTROY) {
    delete b;
    SetWindowLongW(w, 0, 0);
    return 0;
  }
  if (!b) return DefWindowProcW(w, message, wparam, lparam);
  LRESULT out;
  if (ListMessage(&b->list, true, message, wparam, lparam, &out) ||
      SelectionMessage(w, b, message, wparam, lparam, &out)) {
    InvalidateRect(w, nullptr, 1);
    return out;
  }
  List* l = &b->list;
  switch (message) {
    case WM_PAINT: {
      const bool moved =
          (GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL) && SyncBar(w, l, ItemHeight(w, l));
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      PaintList(w, w, dc, l, ItemHeight(w, l), GetFocus() == w);
      EndPaint(w, &ps);
      // Drawn again once the window behind has redrawn the bar's old room.
      if (moved) InvalidateRect(w, nullptr, 1);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_GETCURSEL:
      // A multiple-selection list answers its caret, as the platform does.
      return l->multiple ? (l->items.empty() ? LB_ERR : l->caret) : l->selected;
    case LB_SETCURSEL:
      if (l->multiple) return LB_ERR;
      SelectAndNotify(w, b, int32_t(wparam), false);
      return int32_t(wparam) == l->selected ? l->selected : LB_ERR;
    case LB_SELECTSTRING: {
      int32_t i = Find(l, int32_t(wparam), reinterpret_cast<const char16_t*>(lparam), false);
      if (l->multiple) return LB_ERR;
      if (i >= 0) SelectAndNotify(w, b, i, false);
      return i;
    }
    case WM_VSCROLL:
      l->top = Afx_ScrollTarget(w, SB_VERT, wparam, 1);
      InvalidateRect(w, nullptr, 1);
      return 0;
    case LB_GETTOPINDEX:
      return l->top;
    case LB_SETTOPINDEX:
      l->top = std::clamp(int32_t(wparam), 0, std::max(0, int32_t(l->items.size()) - 1));
      InvalidateRect(w, nullptr, 1);
      return 0;
    case LB_SETITEMHEIGHT:
      if (lparam <= 0 || lparam > 255) return LB_ERR;
      l->item_height = int32_t(lparam);
      InvalidateRect(w, nullptr, 1);
      return 0;
    case LB_GETITEMHEIGHT:
      return ItemHeight(w, l);
    case LB_ITEMFROMPOINT:
      return ItemFromPoint(w, l, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_KEYDOWN: {
      int32_t page = Visible(w, ItemHeight(w, l));
      int32_t at = l->multiple ? l->caret : l->selected;
      int32_t to;
      switch (wparam) {
        case VK_UP:
          to = at < 0 ? 0 : std::max(0, at - 1);
          break;
        case VK_DOWN:
          to = at + 1;
          break;
        case VK_PRIOR:
          to = std::max(0, at - page);
          break;
        case VK_NEXT:
          to = at + page;
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = int32_t(l->items.size()) - 1;
          break;
        case VK_SPACE:
          if (l->multiple) UserChoose(w, b, at, (ListStyle(w) & LBS_MULTIPLESEL) != 0, false);
          return 0;
        default:
          return 0;
      }
      if (l->multiple) {
        // A plain list moves its caret; an extended one selects as it goes.
        UserChoose(w, b, to, false,
                   (ListStyle(w) & LBS_MULTIPLESEL) || GetKeyState(VK_CONTROL) < 0);
      } else {
        SelectAndNotify(w, b, to, true);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      LRESULT hit = ItemFromPoint(w, l, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      if (HIWORD(hit)) return 0;
      int32_t i = LOWORD(hit);
      if (l->multiple) {
        bool toggle = (ListStyle(w) & LBS_MULTIPLESEL) || GetKeyState(VK_CONTROL) < 0;
        if (message == WM_LBUTTONDOWN) UserChoose(w, b, i, toggle, false);
      } else {
        SelectAndNotify(w, b, i, true);
      }
      if (message == WM_LBUTTONDBLCLK && (ListStyle(w) & LBS_NOTIFY)) {
        Afx_NotifyCommand(w, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, 1);
      if (ListStyle(w) & LBS_NOTIFY) {
        Afx_NotifyCommand(w, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      }
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Combo box ----

LRESULT Ctl_EditProc(HWND, uint32_t, WPARAM, LPARAM);
LRESULT Ctl_ComboProc(HWND, uint32_t, WPARAM, LPARAM);

namespace {

constexpr const char16_t* kDropClass = u"AfxComboDrop";
constexpr int32_t kDropRows = 8;  // rows an open list shows at most

struct Combo {
  List list;
  HWND edit = nullptr;  // the edit field of CBS_DROPDOWN
  HWND drop = nullptr;  // the open list, or null
  bool shown = false;   // the list is down (not just made for CBN_DROPDOWN)
  int32_t hot = -1;     // highlighted item of the open list
  int32_t limit = 0;    // CB_LIMITTEXT, 0 none
  // Set while the combo box itself puts text into its edit field: the
  // edit-change notices report the user's editing only.
  bool setting_text = false;
};

uint32_t Kind(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE)) & CBS_TYPEMASK;
}
// Above and below the selection field.
int32_t FieldEdge() {
  return Afx_Scale(2);
}
int32_t ButtonWidth() {
  return Afx_Scale(16);
}
std::u16string SelectedText(const Combo* c) {
  return c->list.selected >= 0 ? c->list.items[size_t(c->list.selected)].text : std::u16string();
}
LRESULT SetEditText(Combo* c, const char16_t* text) {
  c->setting_text = true;
  LRESULT r = SendMessageW(c->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  c->setting_text = false;
  return r;
}
void ShowSelection(HWND w, Combo* c) {
  if (c->edit) {
    std::u16string t = SelectedText(c);
    SetEditText(c, t.c_str());
  }
  InvalidateRect(w, nullptr, 1);
}
// The choice is made and confirmed while the list is still down, so that
// the parent can tell a confirmed choice (CB_GETDROPPEDSTATE nonzero at
// CBN_SELENDOK) from one made by keys on the closed box.
void CloseDrop(HWND w, Combo* c, bool accept) {
  if (!c->drop) return;
  if (accept && c->hot >= 0 && c->hot != c->list.selected) {
    c->list.selected = c->hot;
    ShowSelection(w, c);
    Afx_NotifyCommand(w, CBN_SELCHANGE);
  }
  // The parent may have destroyed the list (or the box) meanwhile.
  if (!IsWindow(w) || Afx_State<Combo>(w) != c || !c->drop) return;
  Afx_NotifyCommand(w, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(w) || Afx_State<Combo>(w) != c || !c->drop) return;
  HWND drop = c->drop;
  c->drop = nullptr;
  if (GetCapture() == drop) ReleaseCapture();
  DestroyWindow(drop);
  Afx_NotifyCommand(w, CBN_CLOSEUP);
  if (!IsWindow(w) || Afx_State<Combo>(w) != c) return;
  // A choice from the list stands selected in the edit field, whatever the
  // parent put there on the close-up: what is typed next replaces it.
  if (accept && c->edit && GetFocus() == c->edit) SendMessageW(c->edit, EM_SETSEL, 0, -1);
  InvalidateRect(w, nullptr, 1);
}
// The list window exists, hidden, when the parent hears of the drop-down
// (it may attach to it or refill the list); it is sized to the items and
// shown afterwards.
void OpenDrop(HWND w, Combo* c) {
  if (c->drop || !IsWindowEnabled(w)) return;
  RECT r;
  GetWindowRect(w, &r);
  HWND drop = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kDropClass, u"", WS_POPUP, r.left,
                              r.bottom, r.right - r.left, 0, w, 0, nullptr, nullptr);
  if (!drop) return;
  SetWindowLongW(drop, 0, reinterpret_cast<intptr_t>(w));
  c->drop = drop;
  c->shown = false;
  c->hot = c->list.selected;
  Afx_NotifyCommand(w, CBN_DROPDOWN);
  // The parent may have closed the list (or destroyed the box) meanwhile.
  if (!IsWindow(w) || Afx_State<Combo>(w) != c || c->drop != drop) return;
  GetWindowRect(w, &r);
  int32_t ih = ItemHeight(w, &c->list);
  int32_t rows = std::clamp(int32_t(c->list.items.size()), 1, kDropRows);
  int32_t height = rows * ih + 2;
  int32_t y = r.bottom;
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = std::max(0, r.top - height);
  c->hot = c->list.selected;
  SetWindowPos(drop, nullptr, r.left, y, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The chosen item in sight; the others beyond the rows are reached by
  // the list's scroll bar.
  c->list.top = 0;
  EnsureVisible(&c->list, c->hot, rows);
  SyncBar(drop, &c->list, ih);
  c->shown = true;
  ShowWindow(drop, SW_SHOWNA);
  SetCapture(drop);
  InvalidateRect(w, nullptr, 1);
}

LRESULT DropProc(HWND d, uint32_t message, WPARAM wparam, LPARAM lparam) {
  HWND w = reinterpret_cast<HWND>(GetWindowLongW(d, 0));
  Combo* c = w ? Afx_State<Combo>(w) : nullptr;
  if (!c || c->drop != d) return DefWindowProcW(d, message, wparam, lparam);
  int32_t ih = message == WM_GETFONT ? 0 : ItemHeight(w, &c->list);
  switch (message) {
    case WM_PAINT: {
      const bool moved = SyncBar(d, &c->list, ih);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(d, &ps);
      List shown = c->list;
      shown.selected = c->hot;
      PaintList(d, w, dc, &shown, ih, false);
      EndPaint(d, &ps);
      if (moved) InvalidateRect(d, nullptr, 1);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_VSCROLL:
      c->list.top = Afx_ScrollTarget(d, SB_VERT, wparam, 1);
      InvalidateRect(d, nullptr, 1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      RECT r;
      GetClientRect(d, &r);
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (!PtInRect(&r, p)) {
        if (message == WM_LBUTTONDOWN) CloseDrop(w, c, false);
        return 0;
      }
      int32_t i = c->list.top + (p.y - 1) / ih;
      if (i >= 0 && i < int32_t(c->list.items.size()) && i != c->hot) {
        c->hot = i;
        InvalidateRect(d, nullptr, 1);
      }
      if (message == WM_LBUTTONUP && c->hot >= 0) CloseDrop(w, c, true);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != d && c->drop == d) CloseDrop(w, c, false);
      return 0;
    default:
      return DefWindowProcW(d, message, wparam, lparam);
  }
}

void RegisterDrop() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DropProc;
  wc.cbWndExtra = int32_t(sizeof(void*));
  wc.lpszClassName = kDropClass;
  RegisterClassW(&wc);
}

void PaintCombo(HWND w, Combo* c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  bool enabled = Afx_DrawnEnabled(w);
  bool focused = GetFocus() == w;
  HBRUSH back = Afx_ControlColours(w, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                   COLOR_WINDOW, COLOR_WINDOWTEXT);
  COLORREF text_colour = GetTextColor(dc);
  FillRect(dc, &r, back);
  Afx_Frame(dc, r, COLOR_WINDOWFRAME);
  RECT button = {r.right - ButtonWidth(), r.top + 1, r.right - 1, r.bottom - 1};
  DrawFrameControl(dc, &button, DFC_SCROLL,
                   DFCS_SCROLLDOWN | (c->drop ? uint32_t(DFCS_PUSHED) : 0u) |
                       (enabled ? 0u : uint32_t(DFCS_INACTIVE)) | DFCS_FLAT);
  if (!c->edit) {
    RECT field = {r.left + 1, r.top + 1, button.left, r.bottom - 1};
    if (focused && !c->drop) Afx_Fill(dc, field, COLOR_HIGHLIGHT);
    HGDIOBJ old = SelectObject(
        dc, Afx_ControlFont(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0))));
    RECT text = field;
    text.left += Afx_Scale(3);
    SetTextColor(dc, !enabled                ? GetSysColor(COLOR_GRAYTEXT)
                     : (focused && !c->drop) ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                             : text_colour);
    Afx_TextAsSet(dc, SelectedText(c), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

void Move(HWND w, Combo* c, int32_t delta) {
  if (c->drop) {
    c->hot = std::clamp(c->hot + delta, 0, int32_t(c->list.items.size()) - 1);
    EnsureVisible(&c->list, c->hot, Visible(c->drop, ItemHeight(w, &c->list)));
    InvalidateRect(c->drop, nullptr, 1);
    return;
  }
  int32_t to = std::clamp(c->list.selected + delta, 0, int32_t(c->list.items.size()) - 1);
  if (to == c->list.selected || c->list.items.empty()) return;
  c->list.selected = to;
  ShowSelection(w, c);
  Afx_NotifyCommand(w, CBN_SELCHANGE);
}

// The edit field of a drop-down combo box passes the list's keys to the
// combo box while the list is open.
LRESULT ComboEditProc(HWND e, uint32_t message, WPARAM wparam, LPARAM lparam) {
  HWND w = GetParent(e);
  Combo* c = w ? Afx_State<Combo>(w) : nullptr;
  if (c && c->drop) {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
    if (message == WM_KEYDOWN &&
        (wparam == VK_UP || wparam == VK_DOWN || wparam == VK_RETURN || wparam == VK_ESCAPE)) {
      return Ctl_ComboProc(w, message, wparam, lparam);
    }
    if (message == WM_CHAR && (wparam == u'\r' || wparam == 27)) return 0;
  }
  return Ctl_EditProc(e, message, wparam, lparam);
}

}  // namespace

LRESULT Ctl_ComboProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Combo* c = Afx_State<Combo>(w);
  if (message == WM_CREATE) {
    RegisterDrop();
    // A combo box's WS_VSCROLL is meant for its open list; the closed box
    // is one row and shows no scroll bar of its own (it would take the
    // width of the drop button and the end of the field).
    ShowScrollBar(w, SB_BOTH, 0);
    c = new Combo;
    c->list.sorted = GetWindowLongW(w, GWL_STYLE) & CBS_SORT;
    SetWindowLongW(w, 0, reinterpret_cast<intptr_t>(c));
    if (Kind(w) != CBS_DROPDOWNLIST) {
      RECT r;
      GetClientRect(w, &r);
      c->edit = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 1, 1,
                                r.right - ButtonWidth() - 1, r.bottom - 2, w, CTL_COMBO_EDIT_ID,
                                nullptr, nullptr);
      if (c->edit) SetWindowLongW(c->edit, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ComboEditProc));
    }
    return 0;
  }
  if (message == WM_DESTROY) {
    if (c && c->drop) {
      HWND drop = c->drop;
      c->drop = nullptr;
      DestroyWindow(drop);
    }
    delete c;
    SetWindowLongW(w, 0, 0);
    return 0;
  }
  if (!c) return DefWindowProcW(w, message, wparam, lparam);
  LRESULT out;
  if (ListMessage(&c->list, false, message, wparam, lparam, &out)) {
    if (message == CB_RESETCONTENT && c->edit) SetEditText(c, u"");
    InvalidateRect(w, nullptr, 1);
    return out;
  }
  switch (message) {
    case WM_PAINT:
      PaintCombo(w, c);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      if (c->edit) {
        RECT r;
        GetClientRect(w, &r);
        MoveWindow(c->edit, 1, 1, r.right - ButtonWidth() - 1, r.bottom - 2, 1);
      }
      return 0;
    case WM_GETDLGCODE:
      if (c->drop) return DLGC_WANTALLKEYS;
      return DLGC_WANTCHARS |
             ((wparam == VK_LEFT || wparam == VK_RIGHT) ? uint32_t(DLGC_WANTARROWS) : 0u);
    case WM_SETFOCUS:
      if (c->edit) {
        SetFocus(c->edit);
        return 0;
      }
      InvalidateRect(w, nullptr, 1);
      Afx_NotifyCommand(w, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (!c->edit) {
        CloseDrop(w, c, false);
        InvalidateRect(w, nullptr, 1);
        Afx_NotifyCommand(w, CBN_KILLFOCUS);
      }
      return 0;
    case WM_COMMAND:
      if (c->edit && reinterpret_cast<HWND>(lparam) == c->edit) {
        switch (HIWORD(wparam)) {
          case EN_CHANGE:
            if (!c->setting_text) Afx_NotifyCommand(w, CBN_EDITCHANGE);
            break;
          case EN_UPDATE:
            if (!c->setting_text) Afx_NotifyCommand(w, CBN_EDITUPDATE);
            break;
          case EN_SETFOCUS:
            Afx_NotifyCommand(w, CBN_SETFOCUS);
            break;
          case EN_KILLFOCUS:
            CloseDrop(w, c, false);
            Afx_NotifyCommand(w, CBN_KILLFOCUS);
            break;
          default:
            break;
        }
      }
      return 0;
    case WM_SETTEXT:
      if (c->edit) return SetEditText(c, reinterpret_cast<const char16_t*>(lparam));
      {
        int32_t i = Find(&c->list, -1, reinterpret_cast<const char16_t*>(lparam), true);
        if (i < 0) return CB_ERR;
        c->list.selected = i;
        InvalidateRect(w, nullptr, 1);
      }
      return 1;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (c->edit) return SendMessageW(c->edit, message, wparam, lparam);
      std::u16string t = SelectedText(c);
      if (message == WM_GETTEXTLENGTH) return LRESULT(t.size());
      auto* buffer = reinterpret_cast<char16_t*>(lparam);
      if (!buffer || wparam == 0) return 0;
      size_t n = std::min(t.size(), size_t(wparam) - 1);
      std::copy(t.begin(), t.begin() + long(n), buffer);
      buffer[n] = 0;
      return LRESULT(n);
    }
    case CB_GETCURSEL:
      return c->list.selected;
    case CB_SETCURSEL: {
      int32_t i = int32_t(wparam);
      c->list.selected = i >= 0 && i < int32_t(c->list.items.size()) ? i : -1;
      ShowSelection(w, c);
      return c->list.selected >= 0 || i == -1 ? c->list.selected : CB_ERR;
    }
    case CB_SELECTSTRING: {
      int32_t i = Find(&c->list, int32_t(wparam), reinterpret_cast<const char16_t*>(lparam), false);
      if (i >= 0) {
        c->list.selected = i;
        ShowSelection(w, c);
      }
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (wparam) {
        OpenDrop(w, c);
      } else {
        CloseDrop(w, c, false);
      }
      return 1;
    case CB_GETDROPPEDSTATE:
      return c->drop != nullptr && c->shown;
    case CB_GETCOMBOBOXINFO: {
      auto* info = reinterpret_cast<COMBOBOXINFO*>(lparam);
      if (!info) return 0;
      info->hwndCombo = w;
      info->hwndItem = c->edit;
      info->hwndList = c->drop;
      return 1;
    }
    case CB_SETITEMHEIGHT:
      if (lparam <= 0 || lparam > 255) return CB_ERR;
      if (int32_t(wparam) == -1) {
        // The box is the selection field and its edge.
        RECT r;
        GetWindowRect(w, &r);
        SetWindowPos(w, nullptr, 0, 0, r.right - r.left, int32_t(lparam) + 2 * FieldEdge(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        c->list.item_height = int32_t(lparam);
      }
      return 0;
    case CB_GETITEMHEIGHT: {
      if (int32_t(wparam) != -1) return ItemHeight(w, &c->list);
      RECT r;
      GetClientRect(w, &r);
      return std::max<LRESULT>(0, r.bottom - r.top - 2 * FieldEdge());
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // The edit field's colours are the box's: its parent is asked for them.
      return SendMessageW(GetParent(w), message, wparam, LPARAM(w));
    case CB_LIMITTEXT:
      c->limit = int32_t(wparam);
      if (c->edit) SendMessageW(c->edit, EM_LIMITTEXT, wparam, 0);
      return 1;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
      // The clipboard commands act on the box's edit field.
      return c->edit ? SendMessageW(c->edit, message, wparam, lparam) : 0;
    case CB_SETEDITSEL:
      if (!c->edit) return CB_ERR;
      SendMessageW(c->edit, EM_SETSEL, WPARAM(int16_t(LOWORD(lparam))),
                   LPARAM(int16_t(HIWORD(lparam))));
      return 1;
    case CB_GETEDITSEL: {
      if (!c->edit) return CB_ERR;
      uint32_t s = 0, e = 0;
      SendMessageW(c->edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
      if (wparam) *reinterpret_cast<uint32_t*>(wparam) = s;
      if (lparam) *reinterpret_cast<uint32_t*>(lparam) = e;
      return LRESULT(s | (e << 16));
    }
    case WM_LBUTTONDOWN: {
      // A tap on the box (its button, with an edit field) takes the focus
      // into it, so that the keys reach the list it opens: Escape closes it.
      if (GetFocus() != (c->edit ? c->edit : w)) SetFocus(c->edit ? c->edit : w);
      if (c->drop) {
        CloseDrop(w, c, false);
      } else {
        OpenDrop(w, c);
      }
      return 0;
    }
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_UP:
        case VK_LEFT:
          Move(w, c, -1);
          return 0;
        case VK_DOWN:
        case VK_RIGHT:
          Move(w, c, 1);
          return 0;
        case VK_RETURN:
          if (c->drop) CloseDrop(w, c, true);
          return 0;
        case VK_ESCAPE:
          if (c->drop) CloseDrop(w, c, false);
          return 0;
        case VK_SPACE:
          if (!c->drop) OpenDrop(w, c);
          return 0;
        default:
          return 0;
      }
    case WM_ENABLE:
      if (c->edit) EnableWindow(c->edit, int(wparam));
      InvalidateRect(w, nullptr, 1);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}
