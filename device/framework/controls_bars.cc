// Tab strips, progress bars, spin buttons and tool bars.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/internal.h"
#include "device/framework/resources.h"

namespace {

// Implements the window procedures of five controls: a tab strip, a progress bar, a spin button, a
// tool bar that can also carry menu buttons, and a container that arranges child windows in rows
// of bands. Each procedure fetches its per-window state through Afx_ControlState, stops at once
// when that call reports a lifecycle message, and passes messages it has no case for to
// DefWindowProcW. Message handlers change the state and invalidate the window; WM_PAINT then draws
// from rectangles computed afresh. The tab strip and the tool bar hit-test with the same rectangle
// functions they paint with, so a change to one of those moves both. User actions reach the parent
// as notifications, scroll messages or WM_COMMAND, and the band container relays its children's
// WM_COMMAND and WM_NOTIFY to its own parent.
uint32_t StyleOf(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE));
}

// ---- Tab strip ----

// How much lower an unselected tab sits than the selected one, at 96 dpi.
constexpr int32_t kTabStep = 2;

// State of one tab strip. While there are tabs, `selected` is a valid index: the insert and delete
// handlers keep it so. `first` may be out of date after tabs are removed, until the next
// LayOutTabs corrects it.
struct Tab {
  struct Item {
    std::u16string text;  // label
    LPARAM data = 0;      // the caller's word
  };
  std::vector<Item> items;  // in order
  int32_t selected = -1;    // index, -1 none
  SIZE fixed = {0, 0};      // TCM_SETITEMSIZE, 0: by the text
  int32_t first = 0;        // the first tab shown while they do not all fit
};

// The tabs' widths in pixels, in order.
std::vector<int32_t> TabWidths(HWND w, const Tab* t) {
  std::vector<int32_t> widths;
  HDC dc = GetDC(w);
  // The labels must be measured in the font PaintTab draws them with. The old font goes back in
  // before the DC is released.
  HGDIOBJ old = SelectObject(dc, Afx_WindowFont(w));
  const int32_t pad = Afx_Scale(12);
  for (const Tab::Item& item : t->items) {
    // The width from TCM_SETITEMSIZE counts only with TCS_FIXEDWIDTH and when it is not 0;
    // otherwise a tab is as wide as its label plus the padding, which centring splits between both
    // sides.
    widths.push_back((StyleOf(w) & TCS_FIXEDWIDTH) && t->fixed.cx > 0
                         ? t->fixed.cx
                         : Afx_TextWidth(dc, item.text.c_str(), int32_t(item.text.size())) + pad);
  }
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  return widths;
}

// Where the tabs go. Tabs wider together than the strip scroll: two arrow
// buttons at its right end move them one tab at a time, and the selected
// tab is always brought into view, so that every page can be reached by
// pen and by key.
struct TabLayout {
  std::vector<int32_t> widths;  // of each tab
  int32_t shown_width = 0;      // pixels left for the tabs, arrows taken off
  int32_t arrow = 0;            // the width of one arrow button, 0 without them
  int32_t height = 0;           // of the strip
};

// Measures all tabs and decides whether the arrows are needed. It also writes to the state:
// `first` goes back to 0 when everything fits and is otherwise clamped to an existing tab. TabLeft
// indexes the widths up to `first`, so it must run after this.
TabLayout LayOutTabs(HWND w, Tab* t) {
  TabLayout l;
  RECT client;
  GetClientRect(w, &client);
  l.widths = TabWidths(w, t);
  l.height = client.bottom;
  int32_t total = 0;
  for (int32_t width : l.widths) total += width;
  l.shown_width = client.right;
  // A strip without height gets no arrows, as their width is taken from the height.
  if (total > client.right && client.bottom > 0) {
    // The arrows are square unless the strip is narrow; together they take at most half of it. A
    // strip 200 wide and 24 high has arrows of min(24, 50) = 24 and leaves 200 - 48 = 152 for the
    // tabs.
    l.arrow = std::min(client.bottom, client.right / 4);
    l.shown_width = std::max(0, client.right - 2 * l.arrow);
  } else {
    t->first = 0;
  }
  // With no tabs the upper bound becomes 0 instead of -1, which keeps the bounds in the order
  // std::clamp requires.
  t->first = std::clamp(t->first, 0, std::max(0, int32_t(t->items.size()) - 1));
  return l;
}

// The left edge of tab `index` with the strip scrolled to t->first.
int32_t TabLeft(const TabLayout& l, const Tab* t, int32_t index) {
  // Tabs scrolled out on the left get negative positions. With widths 50, 60, 70 and `first` 1,
  // the tabs start at -50, 0 and 60.
  int32_t x = 0;
  for (int32_t i = 0; i < index; ++i) x += l.widths[size_t(i)];
  for (int32_t i = 0; i < t->first; ++i) x -= l.widths[size_t(i)];
  return x;
}

// The rectangle of a tab in client coordinates, scrolling included, so it may lie partly or wholly
// outside the visible room. An index out of range gives an empty rectangle. Each call measures the
// whole strip again through LayOutTabs, which may also correct `first`.
RECT TabItemRect(HWND w, Tab* t, int32_t index) {
  if (index < 0 || index >= int32_t(t->items.size())) return RECT{0, 0, 0, 0};
  const TabLayout l = LayOutTabs(w, t);
  const int32_t x = TabLeft(l, t, index);
  // The fixed height applies whatever the style, but never beyond the strip's own height.
  const int32_t h = t->fixed.cy > 0 ? std::min(t->fixed.cy, l.height) : l.height;
  if (!(StyleOf(w) & TCS_BOTTOM)) return RECT{x, 0, x + l.widths[size_t(index)], h};
  // With TCS_BOTTOM the tabs hang from the lower edge, which matters when the fixed height is less
  // than the strip's.
  return RECT{x, l.height - h, x + l.widths[size_t(index)], l.height};
}

// Scrolls so that tab `index` shows whole (or from its start when it is
// wider than the room).
void ShowTab(HWND w, Tab* t, int32_t index) {
  const TabLayout l = LayOutTabs(w, t);
  // Without arrows all tabs are already in place. This also returns before the invalidation below,
  // so callers that changed the selection must invalidate on their own.
  if (l.arrow == 0 || index < 0 || index >= int32_t(t->items.size())) return;
  if (index < t->first) t->first = index;
  // The layout taken above stays usable while `first` moves, because the widths do not depend on
  // it. With four tabs of 80 and room for 152, showing tab 2 from `first` 0 gives right edges of
  // 240, 160 and then 80, so it stops at `first` 2. Stopping at `index` ends the loop for a tab
  // wider than the room.
  while (t->first < index && TabLeft(l, t, index) + l.widths[size_t(index)] > l.shown_width)
    ++t->first;
  InvalidateRect(w, nullptr, 1);
}

// Whether the strip can scroll further to the right.
bool TabsBeyond(const TabLayout& l, const Tab* t) {
  // Measures the last tab's right edge against the room. Once the last tab is the first one shown
  // there is nothing further to scroll to, even if that tab is wider than the room.
  const int32_t last = int32_t(t->items.size()) - 1;
  return last >= 0 && t->first < last &&
         TabLeft(l, t, last) + l.widths[size_t(last)] > l.shown_width;
}

// Changes the page on behalf of the user. An index out of range or the tab already selected does
// nothing, so the key handler can pass `selected` - 1 or + 1 unchecked and the selection stops at
// both ends.
void SelectTab(HWND w, Tab* t, int32_t index, bool notify) {
  if (index < 0 || index >= int32_t(t->items.size()) || index == t->selected) return;
  NMHDR h;
  // The question goes out before any state changes, so a refusal leaves nothing to undo. A nonzero
  // answer means no.
  if (notify && Afx_NotifyParent(w, TCN_SELCHANGING, &h)) return;  // the parent refused
  t->selected = index;
  ShowTab(w, t, index);
  // Needed besides ShowTab, which returns without invalidating when the strip has no arrows.
  InvalidateRect(w, nullptr, 1);
  // Sent last, so that a parent asking for TCM_GETCURSEL in its handler gets the new tab.
  if (notify) Afx_NotifyParent(w, TCN_SELCHANGE, &h);
}

// A small triangle pointing left or right, centred in `r`.
void PaintArrow(HDC dc, const RECT& r, bool left, bool enabled) {
  Afx_Fill(dc, r, COLOR_BTNFACE);
  Afx_Frame(dc, r, COLOR_BTNSHADOW);
  // The triangle is drawn as half + 1 columns, each two pixels taller than the one before. For a
  // button 24 high, half is 24 / 5 = 4 and the columns are 1, 3, 5, 7 and 9 pixels high.
  const int32_t half = std::max(2, (r.bottom - r.top) / 5);
  const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const int32_t colour = enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
  for (int32_t i = 0; i <= half; ++i) {
    // Column 0 is the one-pixel tip: it starts at the left for a left arrow and at the right for a
    // right arrow, and the columns grow away from it.
    const int32_t x = left ? cx - half / 2 + i : cx + half / 2 - i;
    Afx_Fill(dc, RECT{x, cy - i, x + 1, cy + i + 1}, colour);
  }
}

// Draws the tabs in order and the arrows last. Tabs are drawn at their full width even where they
// run past the room left for them.
void PaintTab(HWND w, Tab* t) {
  Afx_Paint paint(w, COLOR_BTNFACE, Afx_WindowFont(w));
  HDC dc = paint.dc;
  bool owner = StyleOf(w) & TCS_OWNERDRAWFIXED;
  for (int32_t i = 0; i < int32_t(t->items.size()); ++i) {
    RECT r = TabItemRect(w, t, i);
    bool sel = i == t->selected;
    if (owner) {
      // The control draws each tab's face and outline, the owner only what
      // is inside: the selected tab stands up out of the row, the others sit
      // lower by the usual step.
      RECT face = r;
      if (!sel) face.top = std::min(face.bottom, face.top + Afx_Scale(kTabStep));
      Afx_Fill(dc, face, COLOR_WINDOW);
      Afx_Frame(dc, face, COLOR_BTNSHADOW);
      // The owner gets the tab's full rectangle, not the lowered face. The tab's index goes as the
      // item and the caller's word from TCIF_PARAM as the item data.
      DRAWITEMSTRUCT dis = {ODT_TAB,
                            uint32_t(GetWindowLongW(w, GWL_ID)),
                            uint32_t(i),
                            ODA_DRAWENTIRE,
                            sel ? uint32_t(ODS_SELECTED) : 0u,
                            w,
                            dc,
                            r,
                            uintptr_t(t->items[size_t(i)].data)};
      SendMessageW(GetParent(w), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      // The owner has drawn the inside, so the standard face, label and focus mark below are
      // skipped.
      continue;
    }
    Afx_Fill(dc, r, sel ? COLOR_WINDOW : COLOR_BTNFACE);
    Afx_Frame(dc, r, COLOR_BTNSHADOW);
    Afx_Text(dc, t->items[size_t(i)].text, r, sel ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT,
             DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The focus mark depends on the focus, which is why WM_SETFOCUS and WM_KILLFOCUS invalidate
    // the strip.
    if (sel && GetFocus() == w) {
      RECT f = r;
      InflateRect(&f, -2, -2);
      DrawFocusRect(dc, &f);
    }
  }
  // Taken after the loop because the arrows must cover whatever the last visible tab painted
  // beneath them.
  const TabLayout l = LayOutTabs(w, t);
  if (l.arrow > 0) {
    // Over the tabs cut at the right end.
    const RECT left = {l.shown_width, 0, l.shown_width + l.arrow, l.height};
    const RECT right = {l.shown_width + l.arrow, 0, l.shown_width + 2 * l.arrow, l.height};
    // An arrow is greyed exactly when the click handler would not scroll that way: both use the
    // same tests.
    PaintArrow(dc, left, true, t->first > 0);
    PaintArrow(dc, right, false, TabsBeyond(l, t));
  }
}

}  // namespace

// Window procedure of the tab strip. Changes made by message, such as TCM_SETCURSEL, send the
// parent no notification; clicks and arrow keys go through SelectTab and do.
LRESULT Ctl_TabProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  Tab* t = Afx_ControlState<Tab>(w, message, &lifecycle);
  if (lifecycle) return 0;
  if (!t) return DefWindowProcW(w, message, wparam, lparam);
  // Many tab messages carry the tab's index in wparam. For the others these two values mean
  // nothing and are not used.
  int32_t index = int32_t(wparam);
  bool valid = index >= 0 && index < int32_t(t->items.size());
  switch (message) {
    case WM_PAINT:
      PaintTab(w, t);
      return 0;
    case WM_ERASEBKGND:
      // A nonzero answer tells the system that the background needs no erasing, so painting is
      // left to WM_PAINT and the strip does not flicker.
      return 1;
    case TCM_GETITEMCOUNT:
      return LRESULT(t->items.size());
    case TCM_INSERTITEMW: {
      auto* item = reinterpret_cast<const TCITEMW*>(lparam);
      if (!item) return -1;
      Tab::Item it;
      if ((item->mask & TCIF_TEXT) && item->pszText) it.text = item->pszText;
      if (item->mask & TCIF_PARAM) it.data = item->lParam;
      // An index past the end appends and a negative one goes to the front. The index really used
      // is the answer.
      index = std::clamp(index, 0, int32_t(t->items.size()));
      t->items.insert(t->items.begin() + index, it);
      // The first tab added becomes the selected one. Later, a tab put in at or before the
      // selected one shifts it: with tab 1 selected, inserting at 0 makes `selected` 2, which is
      // still the same page.
      if (t->selected < 0) {
        t->selected = 0;
      } else if (t->selected >= index) {
        ++t->selected;
      }
      InvalidateRect(w, nullptr, 1);
      return index;
    }
    case TCM_DELETEITEM:
      if (!valid) return 0;
      t->items.erase(t->items.begin() + index);
      // Keeps the same page selected when an earlier tab goes. When the selected tab itself goes,
      // the one after it takes over, or the one before if it was last: of three tabs with 2
      // selected, deleting 2 selects 1. Deleting the only tab gives -1.
      if (t->selected >= int32_t(t->items.size()) || t->selected > index) --t->selected;
      if (t->selected < 0 && !t->items.empty()) t->selected = 0;
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TCM_DELETEALLITEMS:
      t->items.clear();
      t->selected = -1;
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TCM_GETITEMRECT:
      if (!valid || !lparam) return 0;
      *reinterpret_cast<RECT*>(lparam) = TabItemRect(w, t, index);
      return 1;
    case TCM_GETCURSEL:
    // The strip keeps no focused tab apart from the selected one, so both questions have the same
    // answer, and the two setters below share one case as well.
    case TCM_GETCURFOCUS:
      return t->selected;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
      // Selects directly instead of through SelectTab, so the parent is neither asked nor told. An
      // index out of range leaves the selection alone and answers -1.
      int32_t old = t->selected;
      if (valid) {
        t->selected = index;
        ShowTab(w, t, index);
        InvalidateRect(w, nullptr, 1);
      }
      return valid ? old : -1;
    }
    case TCM_SETITEMSIZE: {
      SIZE old = t->fixed;
      // Width in the low word, height in the high word, both unsigned. A part that is 0 returns to
      // automatic sizing.
      t->fixed = SIZE{LOWORD(uintptr_t(lparam)), HIWORD(uintptr_t(lparam))};
      InvalidateRect(w, nullptr, 1);
      return MAKELPARAM(old.cx, old.cy);
    }
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
      auto* item = reinterpret_cast<TCITEMW*>(lparam);
      if (!valid || !item) return 0;
      Tab::Item& it = t->items[size_t(index)];
      if (message == TCM_SETITEMW) {
        // Only the parts named in the mask are replaced; a null text pointer leaves the label as
        // it was.
        if ((item->mask & TCIF_TEXT) && item->pszText) it.text = item->pszText;
        if (item->mask & TCIF_PARAM) it.data = item->lParam;
        InvalidateRect(w, nullptr, 1);
        return 1;
      }
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // cchTextMax counts the terminating zero, so one place is kept for it: a buffer of 4
        // receives "Pag" from "Pages". A size of 0 or less writes nothing.
        size_t n = std::min(it.text.size(), size_t(item->cchTextMax - 1));
        std::copy(it.text.begin(), it.text.begin() + long(n), item->pszText);
        item->pszText[n] = 0;
      }
      if (item->mask & TCIF_PARAM) item->lParam = it.data;
      return 1;
    }
    case WM_LBUTTONDOWN: {
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const TabLayout l = LayOutTabs(w, t);
      // The arrows are tested before the tabs because a cut tab's rectangle can reach under them;
      // otherwise a click on an arrow would select that tab.
      if (l.arrow > 0 && p.x >= l.shown_width) {
        if (p.x < l.shown_width + l.arrow) {
          if (t->first > 0) --t->first;
        } else if (TabsBeyond(l, t)) {
          // Scrolls by one tab and leaves the selection alone, so the selected tab may move out of
          // view until it is next shown by ShowTab.
          ++t->first;
        }
        InvalidateRect(w, nullptr, 1);
        return 0;
      }
      for (int32_t i = 0; i < int32_t(t->items.size()); ++i) {
        RECT r = TabItemRect(w, t, i);
        if (PtInRect(&r, p)) {
          SelectTab(w, t, i, true);
          break;
        }
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // Left and Right change the page; Up and Down leave the strip.
      return wparam == VK_UP || wparam == VK_DOWN ? 0 : DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (wparam == VK_LEFT) SelectTab(w, t, t->selected - 1, true);
      if (wparam == VK_RIGHT) SelectTab(w, t, t->selected + 1, true);
      return 0;
    case WM_SIZE:
      // A narrower strip can cut off the selected tab, so it is brought back into view. With
      // nothing selected, ShowTab ignores the -1.
      ShowTab(w, t, t->selected);
      InvalidateRect(w, nullptr, 1);
      return DefWindowProcW(w, message, wparam, lparam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, 1);
      return DefWindowProcW(w, message, wparam, lparam);
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Progress bar ----

namespace {
// State of one progress bar. The range may be given with `low` above `high`; code that clamps has
// to order the two first.
struct Progress {
  int32_t low = 0, high = 100;  // range
  int32_t pos = 0;              // position, within the range
  int32_t step = 10;            // PBM_STEPIT's amount
};
}  // namespace

LRESULT Ctl_ProgressProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  Progress* p = Afx_ControlState<Progress>(w, message, &lifecycle);
  if (lifecycle) return 0;
  if (!p) return DefWindowProcW(w, message, wparam, lparam);
  // Stores a position clamped to the range and answers the old one, which the position messages
  // return. The bounds are sorted because std::clamp requires the lower one first. It repaints
  // only on a real change, so repeated equal positions cost nothing.
  auto set = [&](int32_t pos) {
    int32_t old = p->pos;
    p->pos = std::clamp(pos, std::min(p->low, p->high), std::max(p->low, p->high));
    if (p->pos != old) InvalidateRect(w, nullptr, 1);
    return LRESULT(old);
  };
  switch (message) {
    case WM_PAINT: {
      Afx_Paint paint(w, COLOR_WINDOW);
      HDC dc = paint.dc;
      const RECT& r = paint.client;
      Afx_Frame(dc, r, COLOR_WINDOWFRAME);
      // Computed in 64 bits because the distance between two 32-bit bounds, and its product with
      // the width, can exceed 32 bits.
      int64_t span = int64_t(p->high) - p->low;
      int32_t inner = r.right - r.left - 2;
      // The share of the width inside the one-pixel frame. For a range of 0 to 100, position 25
      // and a bar 202 wide, that is 25 * 200 / 100 = 50 pixels. An empty or reversed range draws
      // no bar, which also avoids dividing by 0.
      int32_t filled = span > 0 ? int32_t((int64_t(p->pos) - p->low) * inner / span) : 0;
      if (filled > 0) Afx_Fill(dc, RECT{1, 1, 1 + filled, r.bottom - 1}, COLOR_HIGHLIGHT);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case PBM_SETRANGE: {
      LRESULT old = MAKELPARAM(p->low, p->high);
      // This form packs both bounds into one parameter as unsigned 16-bit words, so they lie
      // between 0 and 65535. PBM_SETRANGE32 takes full signed values.
      p->low = LOWORD(uintptr_t(lparam));
      p->high = HIWORD(uintptr_t(lparam));
      set(p->pos);
      // Invalidated even when the position stayed the same, because a new range changes how much
      // of the bar that position fills.
      InvalidateRect(w, nullptr, 1);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = MAKELPARAM(p->low, p->high);
      p->low = int32_t(wparam);
      p->high = int32_t(lparam);
      set(p->pos);
      InvalidateRect(w, nullptr, 1);
      return old;
    }
    case PBM_SETPOS:
      return set(int32_t(wparam));
    case PBM_DELTAPOS:
      return set(p->pos + int32_t(wparam));
    case PBM_SETSTEP: {
      int32_t old = p->step;
      p->step = int32_t(wparam);
      return old;
    }
    case PBM_STEPIT: {
      // Stepping past the end starts again at the beginning.
      int32_t next = p->pos + p->step;
      // The overshoot is carried over: at 95 of 0 to 100 with a step of 10, 105 becomes 0 + 5 = 5.
      // Landing exactly on 100 does not wrap, so a full bar is seen before it restarts.
      if (next > std::max(p->low, p->high)) next = p->low + (next - std::max(p->low, p->high));
      return set(next);
    }
    case PBM_GETPOS:
      return p->pos;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Spin button ----

namespace {
// State of one spin button. The position is clamped when it is set and stepped, but a new range
// alone does not move it.
struct Spin {
  int32_t low = 100, high = 0;  // range (the platform's default runs backwards)
  int32_t pos = 0;              // position
  HWND buddy = nullptr;         // the edit it drives, or null
  int32_t pressed = 0;          // +1 upper half, -1 lower half, 0 none
};

// One step from a click or a key: asks the parent, applies the range, then updates the buddy's
// text and tells the parent the new position. `direction` is +1 for up and -1 for down. With the
// default range of 100 to 0, up turns into a delta of -1, so 50 becomes 49.
void SpinStep(HWND w, Spin* s, int32_t direction) {
  // The range may run either way; "up" moves towards `high`.
  int32_t delta = s->high >= s->low ? direction : -direction;
  NMUPDOWN n = {};
  n.iPos = s->pos;
  n.iDelta = delta;
  if (Afx_NotifyParent(w, UDN_DELTAPOS, &n.hdr)) return;  // refused
  int32_t lo = std::min(s->low, s->high), hi = std::max(s->low, s->high);
  // Uses the delta as it stands after the notification, since a handler of UDN_DELTAPOS may change
  // it to step by another amount.
  int32_t next = s->pos + n.iDelta;
  if (next < lo || next > hi) {
    // Without UDS_WRAP a step beyond the range is dropped, not cut to the bound, and neither buddy
    // nor parent hears of it. With it, a step past one end lands on the other: in 0 to 100, 101
    // becomes 0.
    if (!(StyleOf(w) & UDS_WRAP)) return;
    next = next < lo ? hi : lo;
  }
  s->pos = next;
  // The buddy is written before the scroll message goes out, so a parent that reads the edit in
  // its handler finds the new number.
  if (s->buddy && (StyleOf(w) & UDS_SETBUDDYINT)) {
    std::u16string text = Dev_Utf8ToUtf16(std::to_string(next));
    SetWindowTextW(s->buddy, text.c_str());
  }
  // The position travels in the high word and so carries just its low 16 bits: position 5 is sent
  // as 5 << 16 plus the code. For a wider range the parent has to ask with UDM_GETPOS32.
  SendMessageW(GetParent(w), (StyleOf(w) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
               WPARAM(SB_THUMBPOSITION | (uint32_t(uint16_t(next)) << 16)),
               reinterpret_cast<LPARAM>(w));
}
}  // namespace

LRESULT Ctl_SpinProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  Spin* s = Afx_ControlState<Spin>(w, message, &lifecycle);
  if (lifecycle) return 0;
  if (!s) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      RECT up = r, down = r;
      // Both halves share the middle line, which is also where the click handler divides up from
      // down.
      up.bottom = down.top = (r.top + r.bottom) / 2;
      DrawFrameControl(dc, &up, DFC_SCROLL,
                       DFCS_SCROLLUP | (s->pressed > 0 ? uint32_t(DFCS_PUSHED) : 0u));
      DrawFrameControl(dc, &down, DFC_SCROLL,
                       DFCS_SCROLLDOWN | (s->pressed < 0 ? uint32_t(DFCS_PUSHED) : 0u));
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case UDM_SETRANGE32:
      s->low = int32_t(wparam);
      s->high = int32_t(lparam);
      return 0;
    case UDM_GETRANGE32:
      // Either pointer may be null when the caller wants only one of the bounds.
      if (wparam) *reinterpret_cast<int32_t*>(wparam) = s->low;
      if (lparam) *reinterpret_cast<int32_t*>(lparam) = s->high;
      return 0;
    case UDM_SETPOS32: {
      int32_t old = s->pos;
      // Programmatic setting clamps to the range, whichever way it runs, and updates the buddy,
      // but sends the parent neither the notification nor the scroll message that SpinStep does.
      s->pos = std::clamp(int32_t(lparam), std::min(s->low, s->high), std::max(s->low, s->high));
      if (s->buddy && (StyleOf(w) & UDS_SETBUDDYINT)) {
        std::u16string text = Dev_Utf8ToUtf16(std::to_string(s->pos));
        SetWindowTextW(s->buddy, text.c_str());
      }
      return old;
    }
    case UDM_GETPOS32:
      // The optional flag reports an error; 0 says that the position is valid.
      if (lparam) *reinterpret_cast<int*>(lparam) = 0;
      return s->pos;
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      s->buddy = reinterpret_cast<HWND>(wparam);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(w, &r);
      // The upper half gives +1 and the lower -1, which serves both as the pressed look and as the
      // direction for SpinStep.
      s->pressed = GET_Y_LPARAM(lparam) < (r.top + r.bottom) / 2 ? 1 : -1;
      InvalidateRect(w, nullptr, 1);
      SpinStep(w, s, s->pressed);
      // With the capture the button gets WM_LBUTTONUP even when the pen is lifted outside it, and
      // can draw itself released.
      SetCapture(w);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (s->pressed) {
        // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED back to this
        // same case; it then finds nothing pressed and does nothing.
        s->pressed = 0;
        InvalidateRect(w, nullptr, 1);
        if (message == WM_LBUTTONUP && GetCapture() == w) ReleaseCapture();
      }
      return 0;
    case WM_GETDLGCODE:
      // In a dialog the arrow keys reach the control only if it asks for them; without
      // UDS_ARROWKEYS they stay with the dialog's own navigation.
      return (StyleOf(w) & UDS_ARROWKEYS) ? uint32_t(DLGC_WANTARROWS) : 0u;
    case WM_KEYDOWN:
      if (wparam == VK_UP || wparam == VK_RIGHT) SpinStep(w, s, 1);
      if (wparam == VK_DOWN || wparam == VK_LEFT) SpinStep(w, s, -1);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Tool bar ----

namespace {
// State of one tool bar. `strips` and `strip_first` run in parallel, and `menu_widths` has one
// entry per top-level item of `menu` as last measured. At most one of `pressed` and `menu_pressed`
// is set by a press, since a hit on a menu button ends the search.
struct ToolBar {
  std::vector<TBBUTTON> buttons;     // in order
  std::vector<HBITMAP> strips;       // image strips, owned
  std::vector<int32_t> strip_first;  // first image index of each strip
  int32_t images = 0;                // images so far
  SIZE button = {0, 0};              // button size, 0: from the screen
  int32_t pressed = -1;              // button under the pen
  std::vector<std::u16string> tips;  // tip k: the k-th button that is no separator
  HMENU menu = nullptr;              // the command bar's menu, owned; null none
  std::vector<int32_t> menu_widths;  // each top-level item's button width, pixels
  int32_t menu_pressed = -1;         // the menu button under the pen
};

// The menu buttons come first, each as wide as its label.
int32_t MenuWidth(const ToolBar* t) {
  int32_t width = 0;
  for (int32_t w : t->menu_widths) width += w;
  return width;
}
// The index must be within `menu_widths`. The height follows the button size once one is set, so
// that menu and tool buttons line up.
RECT MenuButtonRect(const ToolBar* t, int32_t index) {
  int32_t x = 0;
  for (int32_t i = 0; i < index; ++i) x += t->menu_widths[size_t(i)];
  const int32_t height = t->button.cy > 0 ? t->button.cy : Afx_Scale(22);
  return RECT{x, 0, x + t->menu_widths[size_t(index)], height};
}
// Rebuilds the button widths from the menu's current items; without a menu the list ends up empty.
// It runs when a menu is attached, so the widths reflect the labels at that moment.
void MeasureMenu(HWND w, ToolBar* t) {
  t->menu_widths.clear();
  const int32_t count = t->menu ? GetMenuItemCount(t->menu) : 0;
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, Afx_WindowFont(w));
  for (int32_t i = 0; i < count; ++i) {
    char16_t text[128] = {};
    // At most 127 characters and the terminating zero are read, so a longer label is measured by
    // its beginning.
    GetMenuStringW(t->menu, uint32_t(i), text, 128, MF_BYPOSITION);
    int32_t length = 0;
    while (text[length]) ++length;
    t->menu_widths.push_back(Afx_TextWidth(dc, text, length) + Afx_Scale(12));
  }
  SelectObject(dc, old);
  ReleaseDC(w, dc);
}
// Opens the pop-up of menu button `index` below the bar, or sends a plain
// item's command; the choice goes to the parent.
void PressMenuButton(HWND w, ToolBar* t, int32_t index) {
  const uint32_t state = GetMenuState(t->menu, uint32_t(index), MF_BYPOSITION);
  if (state & MF_GRAYED) return;
  HWND parent = GetParent(w);
  if (HMENU sub = GetSubMenu(t->menu, index)) {
    const RECT r = MenuButtonRect(t, index);
    POINT p = {r.left, r.bottom};
    ClientToScreen(w, &p);
    // TPM_RETURNCMD makes the call wait and return the chosen command instead of sending it; 0
    // means the menu was closed without a choice. The command is then posted, so the parent
    // handles it after this message is done.
    const int32_t chosen = TrackPopupMenu(sub, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, p.x,
                                          p.y, 0, parent, nullptr);
    if (chosen) PostMessageW(parent, WM_COMMAND, WPARAM(chosen), 0);
  } else {
    PostMessageW(parent, WM_COMMAND, WPARAM(GetMenuItemID(t->menu, index)),
                 reinterpret_cast<LPARAM>(w));
  }
}

// The tip of a button, or null: separators have none.
const char16_t* TipOf(const ToolBar* t, int32_t index) {
  if (index < 0 || index >= int32_t(t->buttons.size())) return nullptr;
  if (t->buttons[size_t(index)].fsStyle & TBSTYLE_SEP) return nullptr;
  // Counts the buttons before this one that are not separators. For a button, a separator and a
  // button, index 2 has k = 1 and gets the second tip. Hidden buttons count too, so hiding one
  // does not shift the tips of the others.
  size_t k = 0;
  for (int32_t i = 0; i < index; ++i) {
    if (!(t->buttons[size_t(i)].fsStyle & TBSTYLE_SEP)) ++k;
  }
  return k < t->tips.size() ? t->tips[k].c_str() : nullptr;
}

// The width decides: once one is set, both parts of the set size are used; until then the default
// is 24 by 22, scaled to the screen.
SIZE ButtonSize(const ToolBar* t) {
  if (t->button.cx > 0) return t->button;
  return SIZE{Afx_Scale(24), Afx_Scale(22)};
}
// Adds up what stands to the left: the menu buttons, then each visible button, with a narrow gap
// for a separator. Two buttons of 24 and one separator put the next button at 24 + 24 + 6 = 54,
// unscaled and without a menu. The result has a button's full width even for a separator or hidden
// button; painting and hit testing skip those first.
RECT ButtonRect(const ToolBar* t, int32_t index) {
  SIZE b = ButtonSize(t);
  int32_t x = MenuWidth(t);
  for (int32_t i = 0; i < index; ++i) {
    const TBBUTTON& btn = t->buttons[size_t(i)];
    if (btn.fsState & TBSTATE_HIDDEN) continue;
    x += (btn.fsStyle & TBSTYLE_SEP) ? Afx_Scale(6) : b.cx;
  }
  return RECT{x, 0, x + b.cx, b.cy};
}
// Finds a button by its command, the first one if several share it, or -1.
int32_t IndexOf(const ToolBar* t, int32_t command) {
  for (size_t i = 0; i < t->buttons.size(); ++i) {
    if (t->buttons[i].idCommand == command) return int32_t(i);
  }
  return -1;
}
void PaintToolBar(HWND w, ToolBar* t) {
  Afx_Paint paint(w, COLOR_BTNFACE);
  HDC dc = paint.dc;
  for (int32_t i = 0; i < int32_t(t->menu_widths.size()); ++i) {
    HGDIOBJ old = SelectObject(dc, Afx_WindowFont(w));
    Afx_PaintMenuButton(dc, t->menu, i, MenuButtonRect(t, i), i == t->menu_pressed);
    SelectObject(dc, old);
  }
  HDC mem = CreateCompatibleDC(dc);
  for (int32_t i = 0; i < int32_t(t->buttons.size()); ++i) {
    const TBBUTTON& b = t->buttons[size_t(i)];
    if ((b.fsState & TBSTATE_HIDDEN) || (b.fsStyle & TBSTYLE_SEP)) continue;
    RECT r = ButtonRect(t, i);
    // Looks sunken when checked, when held down by TB_PRESSBUTTON, or while the pen is on it.
    bool down = (b.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED)) || i == t->pressed;
    if (down) {
      DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
    // The image from its strip, square images of the bar's height.
    for (size_t s = t->strips.size(); s-- > 0;) {
      if (b.iBitmap < t->strip_first[s]) continue;
      BITMAP bm = {};
      GetObjectW(t->strips[s], sizeof bm, &bm);
      int32_t side = bm.bmHeight;
      HGDIOBJ old = SelectObject(mem, t->strips[s]);
      int32_t sx = (b.iBitmap - t->strip_first[s]) * side;
      // Centred in the button, and moved one pixel right and down while pressed so that the
      // picture seems to sink.
      int32_t x = r.left + (r.right - r.left - side) / 2 + (down ? 1 : 0);
      int32_t y = r.top + (r.bottom - r.top - side) / 2 + (down ? 1 : 0);
      BitBlt(dc, x, y, side, side, mem, sx, 0, SRCCOPY);
      // The strip is taken out of the memory DC again, since a bitmap can be selected into just
      // one DC at a time and the next button may need it.
      SelectObject(mem, old);
      break;
    }
    if (!(b.fsState & TBSTATE_ENABLED)) {
      // Greyed: a light veil of the face colour over every other pixel row.
      for (int32_t y = r.top; y < r.bottom; y += 2)
        Afx_Fill(dc, RECT{r.left, y, r.right, y + 1}, COLOR_BTNFACE);
    }
    // The button holds the caller's pointer, not a copy of the text, so the string has to stay
    // valid as long as the button may be painted.
    if (b.iString) {
      RECT label = r;
      Afx_Text(dc, reinterpret_cast<const char16_t*>(b.iString), label,
               (b.fsState & TBSTATE_ENABLED) ? COLOR_BTNTEXT : COLOR_GRAYTEXT,
               DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  }
  DeleteDC(mem);
}
}  // namespace

LRESULT Ctl_ToolBarProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  // The bar owns the menu given to it, so the callback destroys it along with the state.
  ToolBar* t = Afx_ControlState<ToolBar>(w, message, &lifecycle, [](HWND, ToolBar* bar) {
    if (bar->menu) DestroyMenu(bar->menu);
  });
  if (lifecycle) return 0;
  if (!t) return DefWindowProcW(w, message, wparam, lparam);
  // Here wparam is taken as a command id, which suits the messages about a button's state.
  // Messages that pass a position, such as TB_DELETEBUTTON and TB_GETBUTTON, use wparam itself and
  // ignore this value.
  int32_t index = IndexOf(t, int32_t(wparam));
  // Sets or clears one state bit of the button found above and leaves the others alone; answers 0
  // for an unknown command.
  auto set_flag = [&](uint8_t flag, bool on) -> LRESULT {
    if (index < 0) return 0;
    uint8_t& s = t->buttons[size_t(index)].fsState;
    s = on ? uint8_t(s | flag) : uint8_t(s & ~flag);
    InvalidateRect(w, nullptr, 1);
    return 1;
  };
  switch (message) {
    case WM_PAINT:
      PaintToolBar(w, t);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case TB_ADDBITMAP: {
      auto* add = reinterpret_cast<const TBADDBITMAP*>(lparam);
      if (!add) return -1;
      // With an instance, nID names a bitmap resource; without one it is a bitmap handle.
      HBITMAP strip = add->hInst ? LoadBitmapW(add->hInst, uint32_t(add->nID))
                                 : reinterpret_cast<HBITMAP>(add->nID);
      if (!add->hInst && strip) {
        // The caller keeps its bitmap; the bar draws from a copy.
        BITMAP bm = {};
        GetObjectW(strip, sizeof bm, &bm);
        void* bits = nullptr;
        HBITMAP copy = Ui_CreateDib(bm.bmWidth, bm.bmHeight, 32, &bits);
        HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
        HGDIOBJ oa = SelectObject(a, strip), ob = SelectObject(b, copy);
        BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
        // The old bitmaps go back before the DCs are deleted, which frees the copy to be selected
        // for painting.
        SelectObject(a, oa);
        SelectObject(b, ob);
        DeleteDC(a);
        DeleteDC(b);
        strip = copy;
      }
      if (!strip) return -1;
      // Image numbers run on across strips: after a strip of 15, the next one starts at 15, and
      // that number is the answer. wparam says how many images the strip has; it is taken as given
      // and not checked against the bitmap's width.
      int32_t first = t->images;
      t->strips.push_back(strip);
      t->strip_first.push_back(first);
      t->images += int32_t(wparam);
      return first;
    }
    case TB_ADDBUTTONSW: {
      auto* buttons = reinterpret_cast<const TBBUTTON*>(lparam);
      if (!buttons) return 0;
      t->buttons.insert(t->buttons.end(), buttons, buttons + wparam);
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case TB_INSERTBUTTONW: {
      auto* button = reinterpret_cast<const TBBUTTON*>(lparam);
      // A position equal to the count is allowed and appends.
      if (!button || wparam > t->buttons.size()) return 0;
      t->buttons.insert(t->buttons.begin() + long(wparam), *button);
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case TB_DELETEBUTTON:
      if (wparam >= t->buttons.size()) return 0;
      t->buttons.erase(t->buttons.begin() + long(wparam));
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TB_GETBUTTON:
      if (wparam >= t->buttons.size() || !lparam) return 0;
      *reinterpret_cast<TBBUTTON*>(lparam) = t->buttons[wparam];
      return 1;
    case TB_BUTTONCOUNT:
      return LRESULT(t->buttons.size());
    case TB_ENABLEBUTTON:
      return set_flag(TBSTATE_ENABLED, lparam != 0);
    case TB_CHECKBUTTON:
      return set_flag(TBSTATE_CHECKED, lparam != 0);
    case TB_PRESSBUTTON:
      return set_flag(TBSTATE_PRESSED, lparam != 0);
    case TB_HIDEBUTTON:
      return set_flag(TBSTATE_HIDDEN, lparam != 0);
    case TB_ISBUTTONENABLED:
      return index >= 0 && (t->buttons[size_t(index)].fsState & TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED:
      return index >= 0 && (t->buttons[size_t(index)].fsState & TBSTATE_CHECKED);
    case TB_GETSTATE:
      // A state can itself be 0, so an unknown command is reported as -1.
      return index >= 0 ? t->buttons[size_t(index)].fsState : -1;
    case TB_SETSTATE:
      if (index < 0) return 0;
      t->buttons[size_t(index)].fsState = uint8_t(lparam);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TB_CHANGEBITMAP:
      if (index < 0) return 0;
      t->buttons[size_t(index)].iBitmap = int32_t(lparam);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TB_SETBUTTONSIZE:
      t->button = SIZE{LOWORD(uintptr_t(lparam)), HIWORD(uintptr_t(lparam))};
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TB_GETBUTTONSIZE:
      return MAKELPARAM(t->button.cx, t->button.cy);
    case TB_SETTIPTEXTS: {
      const auto* texts = reinterpret_cast<const char16_t* const*>(lparam);
      if (wparam > 0 && !texts) return 0;
      t->tips.clear();
      // A missing text becomes an empty tip instead of being left out, so the later tips keep
      // their numbers for TipOf. A count of 0 clears the tips.
      for (size_t i = 0; i < wparam; ++i) t->tips.emplace_back(texts[i] ? texts[i] : u"");
      return 1;
    }
    case TB_INSERTMENUBAR:
      // The bar takes over the new menu and destroys the one it had, so a caller must not go on
      // using a handle it got earlier from TB_GETMENUBAR.
      if (t->menu) DestroyMenu(t->menu);
      t->menu = reinterpret_cast<HMENU>(lparam);
      t->menu_pressed = -1;
      MeasureMenu(w, t);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case TB_GETMENUBAR:
      return reinterpret_cast<LRESULT>(t->menu);
    case TB_GETMENUITEMRECT:
      if (wparam >= t->menu_widths.size() || !lparam) return 0;
      *reinterpret_cast<RECT*>(lparam) = MenuButtonRect(t, int32_t(wparam));
      return 1;
    case TB_GETTIPTEXT: {
      // An index of -1 asks for the tip of the button now under the pen. The pointer returned
      // belongs to the bar and ends with the next TB_SETTIPTEXTS.
      const int32_t i = int32_t(intptr_t(wparam)) == -1 ? t->pressed : int32_t(intptr_t(wparam));
      return reinterpret_cast<LRESULT>(TipOf(t, i));
    }
    case WM_LBUTTONDOWN: {
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      for (int32_t i = 0; i < int32_t(t->menu_widths.size()); ++i) {
        RECT r = MenuButtonRect(t, i);
        // Pressing only marks the menu button; the pop-up opens on release, and then only if the
        // pen is still on it.
        if (!PtInRect(&r, p)) continue;
        t->menu_pressed = i;
        SetCapture(w);
        InvalidateRect(w, nullptr, 1);
        return 0;
      }
      for (int32_t i = 0; i < int32_t(t->buttons.size()); ++i) {
        const TBBUTTON& b = t->buttons[size_t(i)];
        if ((b.fsState & TBSTATE_HIDDEN) || (b.fsStyle & TBSTYLE_SEP)) continue;
        RECT r = ButtonRect(t, i);
        // A disabled button never becomes pressed, so its release sends no command.
        if (PtInRect(&r, p) && (b.fsState & TBSTATE_ENABLED)) {
          t->pressed = i;
          SetCapture(w);
          InvalidateRect(w, nullptr, 1);
          break;
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (t->menu_pressed >= 0) {
        const int32_t item = t->menu_pressed;
        // The index is saved and the mark cleared before the capture is let go, because
        // ReleaseCapture leads straight into WM_CAPTURECHANGED, which clears the marks too.
        t->menu_pressed = -1;
        if (GetCapture() == w) ReleaseCapture();
        InvalidateRect(w, nullptr, 1);
        RECT r = MenuButtonRect(t, item);
        POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (PtInRect(&r, p)) PressMenuButton(w, t, item);
        return 0;
      }
      int32_t i = t->pressed;
      if (i < 0) return 0;
      t->pressed = -1;
      if (GetCapture() == w) ReleaseCapture();
      InvalidateRect(w, nullptr, 1);
      RECT r = ButtonRect(t, i);
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // Sliding off the button before lifting the pen cancels the press without a command.
      if (!PtInRect(&r, p)) return 0;
      TBBUTTON& b = t->buttons[size_t(i)];
      // Toggled before the command is sent, so a parent that asks TB_ISBUTTONCHECKED in its
      // handler sees the new state.
      if (b.fsStyle & TBSTYLE_CHECK) b.fsState ^= TBSTATE_CHECKED;
      // The id is cut to the low word because WM_COMMAND keeps the notification code in the high
      // word, which stays 0 here.
      SendMessageW(GetParent(w), WM_COMMAND, WPARAM(uint32_t(b.idCommand) & 0xFFFF),
                   reinterpret_cast<LPARAM>(w));
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Reached with a mark still set when the capture is lost some other way than by lifting the
      // pen; the press is dropped without a command.
      if (t->pressed >= 0 || t->menu_pressed >= 0) {
        t->pressed = -1;
        t->menu_pressed = -1;
        InvalidateRect(w, nullptr, 1);
      }
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Command bands ----

namespace {
struct Band {
  HWND child;           // the band's window
  int32_t height;       // pixels
  int32_t width;        // pixels, label included; 0: a row of its own
  uint32_t id;          // the caller's id
  bool hidden;          // takes no room
  bool row_start;       // begins a new row
  std::u16string text;  // label
};
struct ReBar {
  std::vector<Band> bands;  // in order: left to right, row by row
};
// The room for a label, or 0 without one. The 6 units beyond the text match the 3 that painting
// leaves to its left, so as much remains between the text and the child.
int32_t LabelWidth(HWND w, const Band& b) {
  if (b.text.empty()) return 0;
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, Afx_WindowFont(w));
  int32_t width = Afx_TextWidth(dc, b.text.c_str(), int32_t(b.text.size())) + Afx_Scale(6);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  return width;
}
int32_t BandBorder(HWND w) {
  return (StyleOf(w) & RBS_BANDBORDERS) ? 1 : 0;
}
// Where each band goes (an empty rectangle for a hidden one) and the bar's
// height.
int32_t Arrange(HWND w, const ReBar* r, std::vector<RECT>* places) {
  RECT client;
  GetClientRect(w, &client);
  const int32_t right = client.right;
  places->assign(r->bands.size(), RECT{});
  int32_t y = 0, x = 0, row_height = 0;
  int32_t last = -1;  // the last band placed on the current row
  auto end_row = [&] {
    if (last < 0) return;
    (*places)[size_t(last)].right = std::max<int32_t>((*places)[size_t(last)].right, right);
    y += row_height + BandBorder(w);
    x = row_height = 0;
    last = -1;
  };
  for (size_t i = 0; i < r->bands.size(); ++i) {
    const Band& b = r->bands[i];
    if (b.hidden) continue;
    const int32_t width = b.width > 0 ? b.width : right;
    // A band that starts a row, wants one to itself or does not fit closes the current row first.
    // While the row is still empty nothing is closed, so a band wider than the bar still gets
    // placed.
    if (last >= 0 && (b.row_start || b.width <= 0 || x + width > right)) end_row();
    (*places)[i] = RECT{x, y, x + width, y + b.height};
    x += width;
    row_height = std::max(row_height, b.height);
    last = int32_t(i);
    // A band with a row of its own also closes it behind itself, so the next one cannot join.
    if (b.width <= 0) end_row();
  }
  end_row();
  // Every band of a row is as high as the row.
  for (size_t i = 0; i < places->size(); ++i) {
    RECT& p = (*places)[i];
    // Bands of one row are recognised by their equal top. The test for a width leaves out hidden
    // bands, whose empty rectangles would otherwise count as part of the first row.
    if (p.right > p.left) {
      for (size_t j = 0; j < places->size(); ++j)
        if ((*places)[j].top == p.top && (*places)[j].right > (*places)[j].left)
          p.bottom = std::max(p.bottom, (*places)[j].bottom);
    }
  }
  return y;
}
// Places the children and answers the bar's height.
int32_t LayOut(HWND w, ReBar* r) {
  std::vector<RECT> places;
  const int32_t height = Arrange(w, r, &places);
  for (size_t i = 0; i < r->bands.size(); ++i) {
    const Band& b = r->bands[i];
    if (!b.child) continue;
    if (b.hidden) {
      ShowWindow(b.child, SW_HIDE);
      continue;
    }
    const RECT& p = places[i];
    const int32_t x = p.left + LabelWidth(w, b);
    // The child stands to the right of its label and keeps the band's own height, not the row's.
    // The width is held at 0 when the label takes up all the room.
    MoveWindow(b.child, x, p.top, std::max<int32_t>(0, p.right - x), b.height, 1);
    // SW_SHOWNA shows the child without activating it, so a new layout does not take the focus
    // from where the user is working.
    ShowWindow(b.child, SW_SHOWNA);
  }
  return height;
}
}  // namespace

// Window procedure of the band container. It draws only labels and row lines; the bands' contents
// are child windows that LayOut positions.
LRESULT Ctl_ReBarProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  ReBar* r = Afx_ControlState<ReBar>(w, message, &lifecycle);
  if (lifecycle) return 0;
  if (!r) return DefWindowProcW(w, message, wparam, lparam);
  int32_t index = int32_t(wparam);
  bool valid = index >= 0 && index < int32_t(r->bands.size());
  switch (message) {
    case WM_PAINT: {
      Afx_Paint paint(w, COLOR_BTNFACE, Afx_WindowFont(w));
      HDC dc = paint.dc;
      const RECT& client = paint.client;
      std::vector<RECT> places;
      Arrange(w, r, &places);
      for (size_t i = 0; i < r->bands.size(); ++i) {
        const Band& b = r->bands[i];
        const RECT& p = places[i];
        if (b.hidden) continue;
        RECT label = {p.left + Afx_Scale(3), p.top, p.left + LabelWidth(w, b), p.bottom};
        if (!b.text.empty()) Afx_Text(dc, b.text, label, COLOR_BTNTEXT, DT_SINGLELINE | DT_VCENTER);
        if (BandBorder(w))
          Afx_Fill(dc, RECT{0, p.bottom, client.right, p.bottom + 1}, COLOR_BTNSHADOW);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      LayOut(w, r);
      return 0;
    case RB_INSERTBANDW: {
      auto* info = reinterpret_cast<const REBARBANDINFOW*>(lparam);
      if (!info) return 0;
      Band b = {};
      if (info->fMask & RBBIM_CHILD) b.child = info->hwndChild;
      if (info->fMask & RBBIM_CHILDSIZE) b.height = int32_t(info->cyMinChild);
      if (info->fMask & RBBIM_ID) b.id = info->wID;
      if (info->fMask & RBBIM_STYLE) {
        b.hidden = info->fStyle & RBBS_HIDDEN;
        b.row_start = info->fStyle & RBBS_BREAK;
      }
      if ((info->fMask & RBBIM_TEXT) && info->lpText) b.text = info->lpText;
      // The band's width: its own, else its child's least width (the label
      // beside it); neither: a row of its own.
      if ((info->fMask & RBBIM_SIZE) && int32_t(info->cx) > 0) {
        b.width = int32_t(info->cx);
      } else if ((info->fMask & RBBIM_CHILDSIZE) && int32_t(info->cxMinChild) > 0) {
        b.width = int32_t(info->cxMinChild) + LabelWidth(w, b);
      }
      // Without a height from the caller, the child's present height is used, so the child should
      // have its size before it is inserted.
      if (b.child && !b.height) {
        RECT cr;
        GetWindowRect(b.child, &cr);
        b.height = cr.bottom - cr.top;
      }
      // Must come before LayOut, because MoveWindow places a child relative to its parent's client
      // area.
      if (b.child) SetParent(b.child, w);
      // Any index outside the list, such as the usual -1, appends the band.
      if (index < 0 || index > int32_t(r->bands.size())) index = int32_t(r->bands.size());
      r->bands.insert(r->bands.begin() + index, b);
      LayOut(w, r);
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case RB_DELETEBAND:
      if (!valid) return 0;
      r->bands.erase(r->bands.begin() + index);
      LayOut(w, r);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case RB_GETBANDCOUNT:
      return LRESULT(r->bands.size());
    case RB_IDTOINDEX:
      for (size_t i = 0; i < r->bands.size(); ++i) {
        if (r->bands[i].id == uint32_t(wparam)) return LRESULT(i);
      }
      return -1;
    case RB_SHOWBAND:
      if (!valid) return 0;
      // An lparam of 0 hides the band. The others then close up over its room, which may change
      // the number of rows and so the bar's height.
      r->bands[size_t(index)].hidden = lparam == 0;
      LayOut(w, r);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case RB_GETBARHEIGHT: {
      std::vector<RECT> places;
      // Worked out for the bar's present width without moving the children, so the answer changes
      // when a resize makes the bands wrap differently.
      return Arrange(w, r, &places);
    }
    case WM_COMMAND:
    case WM_NOTIFY:
      // The bands' buttons and boxes speak to the window the bar serves.
      if (HWND parent = GetParent(w)) return SendMessageW(parent, message, wparam, lparam);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}
