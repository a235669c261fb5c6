// The list view (report view with columns, check boxes, full-row select
// and sorting) and the tree view.
#include <algorithm>
#include <string>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/imagelist.h"
#include "device/framework/internal.h"

namespace {

// Implements two custom controls, a multi-column list and an expandable tree, as window procedures
// that keep their contents in memory and paint them themselves. Ctl_ListViewProc and Ctl_TreeProc
// fetch the window's state through Afx_ControlState, change it in answer to a message, tell the
// parent through Afx_NotifyParent and invalidate the window. The following WM_PAINT first settles
// the scroll bars and clamps the scroll position, then draws, so message handlers may leave a
// position out of range for a while. List rows are addressed by index, while tree items are
// addressed by pointer and checked against the tree before use.
uint32_t StyleOf(HWND w) {
  return uint32_t(GetWindowLongW(w, GWL_STYLE));
}
// Copies as much as fits and ends it with a zero, so one unit of the size is kept for that. With
// size 5, "abcdefg" gives "abcd" and the zero. A null buffer or a size below 1 writes nothing.
// Sizes count UTF-16 units, not bytes.
void CopyOut(const std::u16string& text, char16_t* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), size_t(size - 1));
  std::copy(text.begin(), text.begin() + long(n), buffer);
  buffer[n] = 0;
}

// ---- List view ----

struct Row {
  // May be shorter than the column list; readers treat a missing entry as empty text, and the
  // setters grow it on demand.
  std::vector<std::u16string> texts;  // one per column (sub-item)
  LPARAM data = 0;                    // the caller's word
  // The check image is 1 for an empty box and 2 for a ticked one, so the field holds 0x1000 or
  // 0x2000 in its state image bits.
  uint32_t state = 0;                 // LVIS_ bits and the check image << 12
  int32_t image = 0;                  // image index (unused in drawing)
};
struct Column {
  std::u16string text;  // heading
  int32_t width;        // pixels
  int32_t format;       // LVCFMT_
};
struct ListView {
  std::vector<Row> rows;
  std::vector<Column> columns;
  uint32_t ex_style = 0;      // LVS_EX_ bits
  // May be too large after rows go or the window grows; SyncListBars clamps it before painting.
  int32_t top = 0;            // first row shown
  int32_t left = 0;           // pixels of the columns scrolled out on the left
  // -1 when no row has the focus. It mirrors the LVIS_FOCUSED bit of the rows, so code that moves,
  // inserts or removes rows has to keep the index in step.
  int32_t focus = -1;         // the focused row
  HIMAGELIST images[2] = {};  // LVSIL_NORMAL and LVSIL_SMALL lists, the caller's
};

// Painting, hit testing and page size share this height, so a change here moves them together.
int32_t RowHeight(HWND w) {
  return Afx_LineHeight(Afx_WindowFont(w)) + Afx_Scale(4);
}
// Returns 0 outside report view or with LVS_NOCOLUMNHEADER, which lets callers add or subtract it
// without asking whether a header exists.
int32_t HeaderHeight(HWND w) {
  bool report = (StyleOf(w) & LVS_TYPEMASK) == LVS_REPORT;
  return report && !(StyleOf(w) & LVS_NOCOLUMNHEADER) ? RowHeight(w) : 0;
}
int32_t CheckWidth(const ListView* v) {
  return (v->ex_style & LVS_EX_CHECKBOXES) ? Afx_Scale(16) : 0;
}
int32_t VisibleRows(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  // Counts whole rows below the header, and at least one, so a very small window still gives a
  // usable page size.
  return std::max<int32_t>(1, (r.bottom - HeaderHeight(w)) / RowHeight(w));
}
bool Checked(const Row& r) {
  return ((r.state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

// Sent after the row holds its new state, so a parent that reads the row back sees what uNewState
// says.
void ItemChanged(HWND w, int32_t item, uint32_t old_state, uint32_t new_state, LPARAM data) {
  NMLISTVIEW n = {};
  n.iItem = item;
  n.uOldState = old_state;
  n.uNewState = new_state;
  n.uChanged = LVIF_STATE;
  n.lParam = data;
  Afx_NotifyParent(w, LVN_ITEMCHANGED, &n.hdr);
}

// Replaces just the bits in mask and reports the rows whose state really changed. A negative item
// means the whole list; an index past the end changes nothing. With the bits 0x1000 set, state
// 0x2000 and the state image mask give 0x2000 and leave the selection bits alone.
void SetState(HWND w, ListView* v, int32_t item, uint32_t state, uint32_t mask) {
  auto apply = [&](int32_t i) {
    Row& r = v->rows[size_t(i)];
    uint32_t old = r.state;
    r.state = (r.state & ~mask) | (state & mask);
    if (r.state != old) ItemChanged(w, i, old, r.state, r.data);
  };
  if (item < 0) {
    for (int32_t i = 0; i < int32_t(v->rows.size()); ++i) apply(i);
  } else if (item < int32_t(v->rows.size())) {
    // A single-selection list drops the old selection first, so the parent hears of the deselected
    // row before the newly selected one.
    if ((state & mask & LVIS_SELECTED) && (StyleOf(w) & LVS_SINGLESEL)) {
      for (int32_t i = 0; i < int32_t(v->rows.size()); ++i) {
        if (i != item && (v->rows[size_t(i)].state & LVIS_SELECTED)) {
          Row& r = v->rows[size_t(i)];
          uint32_t old = r.state;
          r.state &= ~LVIS_SELECTED;
          ItemChanged(w, i, old, r.state, r.data);
        }
      }
    }
    if (state & mask & LVIS_FOCUSED) {
      // One row at most may carry the focus bit, so it is cleared across the list, without
      // notices, before apply sets it on the new row. LVM_SORTITEMS relies on this to find the
      // focus again.
      for (Row& r : v->rows) r.state &= ~LVIS_FOCUSED;
      v->focus = item;
    }
    apply(item);
  }
  InvalidateRect(w, nullptr, 1);
}

// Scrolls by the least amount that brings the row into sight. With 5 rows visible and top at 0,
// item 7 gives 7 - 5 + 1 = 3, which shows rows 3 to 7. The caller has to invalidate the window if
// it hasn't been done.
void EnsureRowVisible(HWND w, ListView* v, int32_t item) {
  int32_t visible = VisibleRows(w);
  if (item < v->top) v->top = item;
  if (item >= v->top + visible) v->top = item - visible + 1;
  v->top = std::max(v->top, 0);
}

// Selects and focuses one row as the user does.
void Pick(HWND w, ListView* v, int32_t item) {
  // An out-of-range row is ignored, which lets the keyboard code pass -1 for the last row of an
  // empty list.
  if (item < 0 || item >= int32_t(v->rows.size())) return;
  // Clears the old selection and focus bits everywhere first, so one row is left selected even in
  // a list that allows several.
  SetState(w, v, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetState(w, v, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EnsureRowVisible(w, v, item);
}

// The row index must be valid, as it is used unchecked. An image of 0 or 1 counts as unticked and
// becomes 2; a 2 goes back to 1. Going through SetState is what lets the parent hear of the tick.
void ToggleCheck(HWND w, ListView* v, int32_t item) {
  Row& r = v->rows[size_t(item)];
  uint32_t image = Checked(r) ? 1u : 2u;
  SetState(w, v, item, image << 12, LVIS_STATEIMAGEMASK);
}

// The width of the report's columns; 0 when the rows take the client's width.
int32_t ColumnsWidth(HWND w, const ListView* v) {
  // A width of 0 also makes SyncListBars clamp the sideways position to 0, so these views can't
  // stay scrolled sideways.
  if ((StyleOf(w) & LVS_TYPEMASK) != LVS_REPORT) return 0;
  int32_t width = 0;
  for (const Column& c : v->columns) width += c.width;
  return width;
}
// The scroll bars in step with the rows and columns in sight (before a
// paint pass); true when a bar came or went. Each bar takes room from the
// other's direction, so the sideways one is settled again once the other
// has.
bool SyncListBars(HWND w, ListView* v) {
  const int32_t width = ColumnsWidth(w, v);
  auto sideways = [&] {
    RECT client;
    GetClientRect(w, &client);
    // Measures the client again at each call, since the vertical bar may have come or gone in
    // between. Columns 500 wide in a client of 300 let left run from 0 to 200; columns that fit
    // force it to 0.
    v->left = std::clamp(v->left, 0, std::max(0, width - int32_t(client.right)));
    return Afx_SyncScrollBar(w, SB_HORZ, v->left, client.right, width);
  };
  bool moved = sideways();
  const int32_t rows = int32_t(v->rows.size());
  const int32_t visible = VisibleRows(w);
  v->top = std::clamp(v->top, 0, std::max(0, rows - visible));
  // The call stands before the || so that it runs even when moved is already true; the other way
  // round the bar could be left unsettled. The return below has the same order for the same
  // reason.
  moved = Afx_SyncScrollBar(w, SB_VERT, v->top, visible, rows) || moved;
  return sideways() || moved;
}

void PaintListView(HWND w, ListView* v) {
  Afx_Paint paint(w, COLOR_WINDOW, Afx_WindowFont(w));
  HDC dc = paint.dc;
  const RECT& client = paint.client;
  int32_t rh = RowHeight(w), hh = HeaderHeight(w), cw = CheckWidth(v);
  bool report = (StyleOf(w) & LVS_TYPEMASK) == LVS_REPORT;
  std::vector<Column> columns = v->columns;
  // Without report columns a single nameless one as wide as the client stands in, so the drawing
  // below needs no separate path and columns[0] exists for the focus rectangle.
  if (!report || columns.empty()) columns = {Column{u"", client.right, LVCFMT_LEFT}};
  if (hh) {
    // Header and rows start at the same negative offset, which keeps headings above their cells
    // when scrolled sideways.
    int32_t x = -v->left;
    for (const Column& c : columns) {
      RECT r = {x, 0, x + c.width, hh};
      Afx_Fill(dc, r, COLOR_BTNFACE);
      Afx_Frame(dc, r, COLOR_BTNSHADOW);
      RECT t = r;
      InflateRect(&t, -Afx_Scale(3), 0);
      Afx_Text(dc, c.text, t, COLOR_BTNTEXT,
               DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
      x += c.width;
    }
  }
  bool full_row = v->ex_style & LVS_EX_FULLROWSELECT;
  bool focused = GetFocus() == w;
  // Starts at the first row in sight and stops at the client's bottom, so the cost follows the
  // window's height and not the row count. The last row may be cut off.
  for (int32_t i = v->top, y = hh; i < int32_t(v->rows.size()) && y < client.bottom; ++i, y += rh) {
    const Row& row = v->rows[size_t(i)];
    // Without the focus the selection is kept in the row's state but drawn only if
    // LVS_SHOWSELALWAYS asks for it.
    bool sel = (row.state & LVIS_SELECTED) && (focused || (StyleOf(w) & LVS_SHOWSELALWAYS));
    int32_t x = -v->left;
    if (cw) {
      RECT box = {x + Afx_Scale(2), y + (rh - Afx_Scale(12)) / 2, x + Afx_Scale(14), 0};
      box.bottom = box.top + Afx_Scale(12);
      DrawFrameControl(dc, &box, DFC_BUTTON,
                       DFCS_BUTTONCHECK | DFCS_FLAT | (Checked(row) ? uint32_t(DFCS_CHECKED) : 0u));
    }
    for (size_t c = 0; c < columns.size(); ++c) {
      // The check box takes its room from the first column, so that cell starts later but ends
      // where the heading ends.
      int32_t left = x + (c == 0 ? cw : 0);
      RECT cell = {left, y, x + columns[c].width, y + rh};
      bool hl = sel && (full_row || c == 0);
      if (hl) Afx_Fill(dc, cell, COLOR_HIGHLIGHT);
      RECT t = cell;
      InflateRect(&t, -Afx_Scale(3), 0);
      // The small list is preferred and the normal one is the fallback, whichever view is in use.
      HIMAGELIST images = v->images[1] ? v->images[1] : v->images[0];
      int32_t ix = 0, iy = 0;
      // The row's image index is drawn in the first column, and the text start moves right by the
      // image's width and a small gap.
      if (c == 0 && images && ImageList_GetIconSize(images, &ix, &iy)) {
        ImageList_Draw(images, row.image, dc, t.left, y + (rh - iy) / 2,
                       hl ? ILD_SELECTED : ILD_NORMAL);
        t.left += ix + Afx_Scale(2);
      }
      std::u16string text = c < row.texts.size() ? row.texts[c] : std::u16string();
      uint32_t align = columns[c].format == LVCFMT_RIGHT    ? DT_RIGHT
                       : columns[c].format == LVCFMT_CENTER ? DT_CENTER
                                                            : DT_LEFT;
      Afx_Text(dc, text, t, hl ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT,
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | align);
      x += columns[c].width;
    }
    if (focused && i == v->focus) {
      // By now x is the right edge of the last column, which is what a full-row rectangle needs;
      // otherwise it ends with the first column. The check box stays outside.
      RECT f = {cw - v->left, y, full_row ? x : cw - v->left + columns[0].width, y + rh};
      DrawFocusRect(dc, &f);
    }
  }
}

// Searches after start, so -1 begins with row 0. When both flags are given a row must satisfy
// both, and with neither the next row is returned. The result is -1 at the end of the list, which
// ends a caller's loop.
int32_t NextItem(const ListView* v, int32_t start, uint32_t flags) {
  for (int32_t i = start + 1; i < int32_t(v->rows.size()); ++i) {
    uint32_t s = v->rows[size_t(i)].state;
    if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

}  // namespace

LRESULT Ctl_ListViewProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  ListView* v = Afx_ControlState<ListView>(w, message, &lifecycle, [](HWND window, ListView* view) {
    // The callback given to Afx_ControlState sends one notice for the whole list, with item -1,
    // and none for an empty list.
    if (view->rows.empty()) return;
    NMLISTVIEW n = {};
    n.iItem = -1;
    Afx_NotifyParent(window, LVN_DELETEALLITEMS, &n.hdr);
  });
  if (lifecycle) return 0;
  if (!v) return DefWindowProcW(w, message, wparam, lparam);
  // Many messages carry a row or column index in wparam. It is narrowed to 32 bits, so a -1 from
  // the caller arrives as -1. The valid flag speaks of rows; column messages test item against the
  // column count themselves.
  int32_t item = int32_t(wparam);
  bool valid = item >= 0 && item < int32_t(v->rows.size());
  switch (message) {
    case WM_PAINT: {
      const bool moved = SyncListBars(w, v);
      PaintListView(w, v);
      // Drawn again once the window behind has redrawn the bars' old room.
      if (moved) InvalidateRect(w, nullptr, 1);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the erase as done, so the default handling doesn't wipe the window before WM_PAINT
      // draws it.
      return 1;
    case LVM_SETIMAGELIST:
    case LVM_GETIMAGELIST: {
      // wparam is unsigned, so this one test keeps the index within the two-element array. Both
      // messages return the list held before the call, and the caller keeps ownership of it.
      if (wparam > LVSIL_SMALL) return 0;
      HIMAGELIST previous = v->images[wparam];
      if (message == LVM_SETIMAGELIST) {
        v->images[wparam] = reinterpret_cast<HIMAGELIST>(lparam);
        InvalidateRect(w, nullptr, 1);
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETITEMCOUNT:
      return LRESULT(v->rows.size());
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<const LVCOLUMNW*>(lparam);
      if (!c) return -1;
      // Fields the mask leaves out get defaults: an empty heading, a scaled width of 60 and left
      // alignment.
      Column col = {(c->mask & LVCF_TEXT) && c->pszText ? c->pszText : u"",
                    (c->mask & LVCF_WIDTH) ? c->cx : Afx_Scale(60),
                    (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT};
      // An index past the end appends, and the returned value is the place really used.
      item = std::clamp(item, 0, int32_t(v->columns.size()));
      v->columns.insert(v->columns.begin() + item, col);
      for (Row& r : v->rows) {
        // Keeps existing texts under their own columns: {a, b} with a column inserted at 1 becomes
        // {a, "", b}. A row with fewer texts than that needs no entry.
        if (size_t(item) <= r.texts.size()) r.texts.insert(r.texts.begin() + item, u"");
      }
      InvalidateRect(w, nullptr, 1);
      return item;
    }
    case LVM_DELETECOLUMN:
      if (item < 0 || item >= int32_t(v->columns.size())) return 0;
      v->columns.erase(v->columns.begin() + item);
      for (Row& r : v->rows) {
        // The texts to the right move left with their columns; without this each would show under
        // the wrong heading.
        if (size_t(item) < r.texts.size()) r.texts.erase(r.texts.begin() + item);
      }
      InvalidateRect(w, nullptr, 1);
      return 1;
    case LVM_GETCOLUMNWIDTH:
      return item >= 0 && item < int32_t(v->columns.size()) ? v->columns[size_t(item)].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (item < 0 || item >= int32_t(v->columns.size())) return 0;
      v->columns[size_t(item)].width = int32_t(lparam);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lparam);
      // A row is made through its first column; texts for other columns come later through the set
      // messages.
      if (!it || it->iSubItem != 0) return -1;
      Row r;
      // At least one text exists even before columns are added, since the line below and the
      // sorted insert use texts[0].
      r.texts.assign(std::max<size_t>(1, v->columns.size()), u"");
      if ((it->mask & LVIF_TEXT) && it->pszText) r.texts[0] = it->pszText;
      if (it->mask & LVIF_PARAM) r.data = it->lParam;
      if (it->mask & LVIF_IMAGE) r.image = it->iImage;
      if (it->mask & LVIF_STATE) r.state = it->state & it->stateMask;
      // With check boxes on, a row starts unticked unless the caller gave it a state image of its
      // own.
      if ((v->ex_style & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK))
        r.state |= 1u << 12;
      int32_t at = std::clamp(it->iItem, 0, int32_t(v->rows.size()));
      uint32_t sort = StyleOf(w) & (LVS_SORTASCENDING | LVS_SORTDESCENDING);
      if (sort) {
        // A sorted list ignores the requested place. The new row goes before the first text that
        // sorts after it, and so behind equal ones: "b" into ascending {"a", "c"} passes "a" and
        // stops at 1. The comparison is by UTF-16 unit, so case matters.
        at = 0;
        while (at < int32_t(v->rows.size())) {
          int cmp = v->rows[size_t(at)].texts[0].compare(r.texts[0]);
          if ((sort & LVS_SORTASCENDING) ? cmp > 0 : cmp < 0) break;
          ++at;
        }
      }
      v->rows.insert(v->rows.begin() + at, r);
      // Rows from the insertion point on move down by one, and the focus index goes with its row:
      // focus 2 with an insert at 2 becomes 3.
      if (v->focus >= at) ++v->focus;
      InvalidateRect(w, nullptr, 1);
      return at;
    }
    case LVM_DELETEITEM: {
      if (!valid) return 0;
      NMLISTVIEW n = {};
      n.iItem = item;
      n.lParam = v->rows[size_t(item)].data;
      // Sent while the row is still in place, so the parent can look it up by index and release
      // what its data word refers to.
      Afx_NotifyParent(w, LVN_DELETEITEM, &n.hdr);
      v->rows.erase(v->rows.begin() + item);
      // Losing the focused row leaves no focus, and -1 can't pass the next test. A focus further
      // down follows its row: 4 becomes 3 when row 2 goes.
      if (v->focus == item) v->focus = -1;
      if (v->focus > item) --v->focus;
      v->top = std::clamp(v->top, 0, std::max(0, int32_t(v->rows.size()) - 1));
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW n = {};
      n.iItem = -1;
      // A nonzero answer means the parent wants no LVN_DELETEITEM for each.
      if (!Afx_NotifyParent(w, LVN_DELETEALLITEMS, &n.hdr)) {
        for (int32_t i = 0; i < int32_t(v->rows.size()); ++i) {
          NMLISTVIEW d = {};
          d.iItem = i;
          d.lParam = v->rows[size_t(i)].data;
          Afx_NotifyParent(w, LVN_DELETEITEM, &d.hdr);
        }
      }
      v->rows.clear();
      v->top = 0;
      v->focus = -1;
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case LVM_GETITEMW:
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lparam);
      if (!it || it->iItem < 0 || it->iItem >= int32_t(v->rows.size())) return 0;
      Row& r = v->rows[size_t(it->iItem)];
      // A negative sub-item is read as the first column, so the conversion to size_t can't turn it
      // into a huge index.
      size_t sub = size_t(std::max(it->iSubItem, 0));
      if (message == LVM_SETITEMW) {
        if ((it->mask & LVIF_TEXT) && it->pszText) {
          if (sub >= r.texts.size()) r.texts.resize(sub + 1);
          r.texts[sub] = it->pszText;
        }
        if (it->mask & LVIF_PARAM) r.data = it->lParam;
        if (it->mask & LVIF_IMAGE) r.image = it->iImage;
        // State goes through SetState so that the selection and focus rules and the change notice
        // apply here as well.
        if (it->mask & LVIF_STATE) SetState(w, v, it->iItem, it->state, it->stateMask);
        InvalidateRect(w, nullptr, 1);
        return 1;
      }
      if (it->mask & LVIF_TEXT)
        CopyOut(sub < r.texts.size() ? r.texts[sub] : u"", it->pszText, it->cchTextMax);
      if (it->mask & LVIF_PARAM) it->lParam = r.data;
      if (it->mask & LVIF_IMAGE) it->iImage = r.image;
      if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
      return 1;
    }
    case LVM_GETITEMTEXTW:
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lparam);
      if (!valid || !it) return 0;
      Row& r = v->rows[size_t(item)];
      size_t sub = size_t(std::max(it->iSubItem, 0));
      if (message == LVM_SETITEMTEXTW) {
        if (sub >= r.texts.size()) r.texts.resize(sub + 1);
        r.texts[sub] = it->pszText ? it->pszText : u"";
        InvalidateRect(w, nullptr, 1);
        return 1;
      }
      std::u16string t = sub < r.texts.size() ? r.texts[sub] : u"";
      CopyOut(t, it->pszText, it->cchTextMax);
      // Returns the length copied without the closing zero: a text of 10 with cchTextMax 5 gives
      // 4, and a size of 0 gives 0.
      return LRESULT(std::min<size_t>(t.size(), size_t(std::max(it->cchTextMax - 1, 0))));
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<const LVITEMW*>(lparam);
      // Only the upper bound is refused, because a negative index means every row to SetState.
      if (!it || (item >= int32_t(v->rows.size()))) return 0;
      SetState(w, v, item, it->state, it->stateMask);
      return 1;
    }
    case LVM_GETITEMSTATE:
      return valid ? LRESULT(v->rows[size_t(item)].state & uint32_t(lparam)) : 0;
    case LVM_GETNEXTITEM:
      // The flags sit in the low word of lparam. The index isn't checked first, since -1 is how a
      // search starts.
      return NextItem(v, item, uint32_t(LOWORD(uintptr_t(lparam))));
    case LVM_ENSUREVISIBLE:
      if (!valid) return 0;
      EnsureRowVisible(w, v, item);
      InvalidateRect(w, nullptr, 1);
      return 1;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      uint32_t old = v->ex_style;
      // A zero mask means that the new value replaces the whole style; otherwise bits outside the
      // mask keep their value.
      uint32_t mask = wparam ? uint32_t(wparam) : 0xFFFFFFFFu;
      v->ex_style = (v->ex_style & ~mask) | (uint32_t(lparam) & mask);
      // Rows added before check boxes were turned on get the unticked image now. Rows that already
      // hold a state image keep it, so ticks survive turning the style off and on.
      if ((v->ex_style & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        for (Row& r : v->rows) {
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= 1u << 12;
        }
      }
      InvalidateRect(w, nullptr, 1);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return v->ex_style;
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lparam);
      if (!compare) return 0;
      LPARAM word = LPARAM(wparam);
      LPARAM focus_data = v->focus >= 0 ? v->rows[size_t(v->focus)].data : 0;
      bool had_focus = v->focus >= 0;
      // The caller's function sees the rows' data words and its own extra word, not indexes or
      // texts. Rows it calls equal keep their order. It must order rows consistently, as the
      // standard sort requires.
      std::stable_sort(v->rows.begin(), v->rows.end(), [&](const Row& a, const Row& b) {
        return compare(a.data, b.data, word) < 0;
      });
      if (had_focus) {
        for (size_t i = 0; i < v->rows.size(); ++i) {
          // The focus bit travelled with its row, so it tells the row's new index.
          if (v->rows[i].state & LVIS_FOCUSED) v->focus = int32_t(i);
        }
        (void)focus_data;
      }
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case WM_VSCROLL:
      // The new position is stored as given; SyncListBars clamps it to the rows there are at the
      // next paint.
      v->top = Afx_ScrollTarget(w, SB_VERT, wparam, 1);
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_HSCROLL:
      v->left = Afx_ScrollTarget(w, SB_HORZ, wparam, Afx_Scale(16));
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog manager to leave arrows and characters to the list, where it would
      // otherwise use arrows to move between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      InvalidateRect(w, nullptr, 1);
      NMHDR h;
      Afx_NotifyParent(w, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &h);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      // Along the columns, which may be scrolled sideways.
      POINT p = {GET_X_LPARAM(lparam) + v->left, GET_Y_LPARAM(lparam)};
      int32_t hh = HeaderHeight(w);
      if (p.y < hh) {
        int32_t x = 0;
        for (size_t c = 0; c < v->columns.size(); ++c) {
          // A column includes its left edge but not its right one, so a click on a boundary
          // belongs to the column on the right. Past the last column no notice is sent.
          if (p.x >= x && p.x < x + v->columns[c].width) {
            NMLISTVIEW n = {};
            n.iItem = -1;
            n.iSubItem = int32_t(c);
            Afx_NotifyParent(w, LVN_COLUMNCLICK, &n.hdr);
            break;
          }
          x += v->columns[c].width;
        }
        return 0;
      }
      // With top 3 and header and rows 20 high, y = 65 gives 3 + 45 / 20 = 5. It is worked out
      // before Pick, which may scroll and so change top.
      int32_t row = v->top + (p.y - hh) / RowHeight(w);
      if (row < 0 || row >= int32_t(v->rows.size())) return 0;
      // A click on the box changes the tick alone and leaves selection and focus as they were.
      if (CheckWidth(v) && p.x < CheckWidth(v)) {
        ToggleCheck(w, v, row);
      } else {
        Pick(w, v, row);
      }
      NMLISTVIEW n = {};
      n.iItem = row;
      // The parent gets the x position within the client, without the scroll added above.
      n.ptAction = POINT{GET_X_LPARAM(lparam), p.y};
      Afx_NotifyParent(w, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK, &n.hdr);
      // A double click activates the row in either case; LVS_EX_ONECLICKACTIVATE makes a single
      // click do so too. The click notice goes first.
      if (v->ex_style & LVS_EX_ONECLICKACTIVATE || message == WM_LBUTTONDBLCLK) {
        NMLISTVIEW a = {};
        a.iItem = row;
        Afx_NotifyParent(w, LVN_ITEMACTIVATE, &a.hdr);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN k = {};
      k.wVKey = uint16_t(wparam);
      Afx_NotifyParent(w, LVN_KEYDOWN, &k.hdr);
      // Read after the parent has been told of the key, so a focus it moved in its handler is the
      // one the key acts on.
      int32_t at = v->focus;
      switch (wparam) {
        case VK_UP:
          Pick(w, v, at <= 0 ? 0 : at - 1);
          break;
        case VK_DOWN:
          // With no focus, -1 + 1 picks row 0. At the end the last row is picked again, and an
          // empty list gives -1, which Pick ignores.
          Pick(w, v, std::min(at + 1, int32_t(v->rows.size()) - 1));
          break;
        case VK_HOME:
          Pick(w, v, 0);
          break;
        case VK_END:
          Pick(w, v, int32_t(v->rows.size()) - 1);
          break;
        case VK_SPACE:
          if (CheckWidth(v) && at >= 0) ToggleCheck(w, v, at);
          break;
        case VK_RETURN: {
          NMHDR h;
          Afx_NotifyParent(w, NM_RETURN, &h);
          if (at >= 0) {
            NMLISTVIEW a = {};
            a.iItem = at;
            Afx_NotifyParent(w, LVN_ITEMACTIVATE, &a.hdr);
          }
          break;
        }
        default:
          break;
      }
      return 0;
    }
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

// ---- Tree view ----

struct UiTreeItem {
  // The item's address serves as its HTREEITEM, so an item must stay at one address for as long as
  // it lives. The items are therefore allocated singly and the kids vectors hold pointers.
  std::u16string text;  // label
  LPARAM data = 0;      // the caller's word
  int32_t image = 0, selected_image = 0;
  int32_t children_hint = 0;      // TVIF_CHILDREN: 1 may have children not yet added
  bool expanded = false;          // children shown
  // Walks up the tree end at this null. Code that needs the list of siblings passes it through
  // Real to reach the hidden root.
  UiTreeItem* parent = nullptr;   // null for top-level items
  std::vector<UiTreeItem*> kids;  // owned
};

namespace {

struct Tree {
  // Never shown, expanded or freed as an item; it gives top-level items a kids list like any
  // other, so insertion and deletion need no second form.
  UiTreeItem root;                 // holds the top-level items
  UiTreeItem* selected = nullptr;  // the caret item
  int32_t top = 0;                 // first visible row
  int32_t count = 0;               // items
  HIMAGELIST images = nullptr;     // TVSIL_NORMAL list, the caller's
};

// Maps both spellings of the root, null and TVI_ROOT, to the hidden root item. Other handles are
// returned unchecked, so callers validate them first.
UiTreeItem* Real(Tree* t, HTREEITEM item) {
  return item == TVI_ROOT || !item ? &t->root : item;
}
// Lists a parent before its children and skips what lies under a closed item. An open A holding B,
// followed by C, gives (A, 0), (B, 1), (C, 0).
void Flatten(UiTreeItem* node, int32_t depth, std::vector<std::pair<UiTreeItem*, int32_t>>* out) {
  for (UiTreeItem* k : node->kids) {
    out->push_back({k, depth});
    if (k->expanded) Flatten(k, depth + 1, out);
  }
}
// The index in this list is the row number that painting, hit testing, scrolling and the arrow
// keys share. It is a snapshot: expanding, inserting or deleting makes it stale, so it is built
// anew where needed.
std::vector<std::pair<UiTreeItem*, int32_t>> Rows(Tree* t) {
  std::vector<std::pair<UiTreeItem*, int32_t>> rows;
  Flatten(&t->root, 0, &rows);
  return rows;
}
// Looks at the whole subtree, closed parts included, but doesn't count node itself. The sought
// pointer is compared and not followed, so a handle that no longer exists can be asked about.
bool Contains(UiTreeItem* node, UiTreeItem* item) {
  for (UiTreeItem* k : node->kids) {
    if (k == item || Contains(k, item)) return true;
  }
  return false;
}
// Must pass before a caller's handle is followed. Null and TVI_ROOT fail here, so messages that
// accept the root handle it separately. The search visits the tree in turn, and its cost grows
// with the item count.
bool ValidItem(Tree* t, HTREEITEM item) {
  return item && item != TVI_ROOT && Contains(&t->root, item);
}
void Fill(const UiTreeItem* it, TVITEMW* out) {
  if (out->mask & TVIF_TEXT) CopyOut(it->text, out->pszText, out->cchTextMax);
  if (out->mask & TVIF_PARAM) out->lParam = it->data;
  if (out->mask & TVIF_IMAGE) out->iImage = it->image;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = it->selected_image;
  // Real children outrank the hint; the hint counts while none have been added.
  if (out->mask & TVIF_CHILDREN) out->cChildren = it->kids.empty() ? it->children_hint : 1;
  if (out->mask & TVIF_STATE) {
    out->state = (it->expanded ? uint32_t(TVIS_EXPANDED) : 0u);
  }
}
// Frees children before their parent and sends a notice for each item while it still exists, so
// the parent window can release its data. The caller must already have taken the item out of its
// parent's kids. Called with the root it empties the tree and keeps the root, which is part of
// Tree.
void DeleteTree(HWND w, Tree* t, UiTreeItem* it) {
  for (UiTreeItem* k : it->kids) DeleteTree(w, t, k);
  it->kids.clear();
  if (it == &t->root) return;
  NMTREEVIEWW n = {};
  n.itemOld.hItem = it;
  n.itemOld.lParam = it->data;
  n.itemOld.mask = TVIF_PARAM;
  Afx_NotifyParent(w, TVN_DELETEITEM, &n.hdr);
  if (t->selected == it) t->selected = nullptr;
  --t->count;
  delete it;
}
// A null item clears the caret. Selecting the present caret does nothing, so no needless notice
// goes out.
void Select(HWND w, Tree* t, UiTreeItem* it) {
  if (it == t->selected) return;
  NMTREEVIEWW n = {};
  n.itemOld.hItem = t->selected;
  n.itemNew.hItem = it;
  n.itemNew.mask = TVIF_PARAM;
  if (it) n.itemNew.lParam = it->data;
  // Stored before the notice, so a parent that asks for the caret in its handler gets the new
  // item.
  t->selected = it;
  // Ancestors open so the caret can be seen.
  for (UiTreeItem* p = it ? it->parent : nullptr; p; p = p->parent) p->expanded = true;
  Afx_NotifyParent(w, TVN_SELCHANGED, &n.hdr);
  InvalidateRect(w, nullptr, 1);
}
// Codes other than TVE_TOGGLE and TVE_EXPAND collapse. An item already in the wanted state counts
// as success without notices; false means that the parent refused.
bool Expand(HWND w, Tree* t, UiTreeItem* it, uint32_t code) {
  bool want = code == TVE_TOGGLE ? !it->expanded : code == TVE_EXPAND;
  if (want == it->expanded) return true;
  NMTREEVIEWW n = {};
  n.action = want ? TVE_EXPAND : TVE_COLLAPSE;
  n.itemNew.hItem = it;
  n.itemNew.lParam = it->data;
  n.itemNew.mask = TVIF_PARAM | TVIF_STATE;
  // Sent before the change, so the parent can refuse, or add the children that children_hint
  // promised.
  if (Afx_NotifyParent(w, TVN_ITEMEXPANDING, &n.hdr)) return false;  // refused
  it->expanded = want;
  // A caret about to be hidden moves up to the closing item. Select opens the ancestors of that
  // item but not the item itself, so the collapse stands.
  if (!want && t->selected && Contains(it, t->selected)) Select(w, t, it);
  n.itemNew.state = want ? uint32_t(TVIS_EXPANDED) : 0u;
  Afx_NotifyParent(w, TVN_ITEMEXPANDED, &n.hdr);
  InvalidateRect(w, nullptr, 1);
  return true;
}
// A row fits a line of text and the items' images.
int32_t TreeRowHeight(HWND w, const Tree* t) {
  int32_t ix = 0, iy = 0;
  if (t->images) ImageList_GetIconSize(t->images, &ix, &iy);
  // At a scale of 1, a text line of 16 and images 32 high give max(20, 34) = 34. Without images iy
  // stays 0 and the text decides.
  return std::max(Afx_LineHeight(Afx_WindowFont(w)) + Afx_Scale(4), iy + Afx_Scale(2));
}
int32_t Indent() {
  return Afx_Scale(14);
}
int32_t TreeVisibleRows(HWND w, const Tree* t) {
  RECT client;
  GetClientRect(w, &client);
  return std::max<int32_t>(1, client.bottom / TreeRowHeight(w, t));
}
// The vertical scroll bar in step with the rows shown (before a paint
// pass: the bar takes width from the rows).
// True when the bar came or went.
bool SyncTreeBar(HWND w, Tree* t) {
  const int32_t count = int32_t(Rows(t).size());
  const int32_t visible = TreeVisibleRows(w, t);
  // Collapsing can leave top past the end. With 10 rows and 4 in sight it may be 6 at most, and
  // with fewer rows than fit it is 0.
  t->top = std::clamp(t->top, 0, std::max(0, count - visible));
  return Afx_SyncScrollBar(w, SB_VERT, t->top, visible, count);
}
void PaintTree(HWND w, Tree* t) {
  Afx_Paint paint(w, COLOR_WINDOW, Afx_WindowFont(w));
  HDC dc = paint.dc;
  const RECT& client = paint.client;
  auto rows = Rows(t);
  int32_t rh = TreeRowHeight(w, t);
  bool buttons = StyleOf(w) & TVS_HASBUTTONS;
  bool at_root = StyleOf(w) & TVS_LINESATROOT;
  bool focused = GetFocus() == w;
  for (int32_t i = t->top, y = 0; i < int32_t(rows.size()) && y < client.bottom; ++i, y += rh) {
    auto [it, depth] = rows[size_t(i)];
    // The hit test in WM_LBUTTONDOWN works out the same indent; the two must change together, or
    // clicks on the button would miss it.
    int32_t x = (depth + (at_root ? 1 : 0)) * Indent();
    bool has_kids = !it->kids.empty() || it->children_hint;
    // Without TVS_LINESATROOT a top-level label starts at the left edge, which leaves no room for
    // a button.
    if (buttons && has_kids && (depth > 0 || at_root)) {
      int32_t s = Afx_Scale(9);
      // Centres the button in the indent step before the label. At a scale of 1, depth 1 with
      // lines at the root gives x = 28, and the box starts at 14 + (14 - 9) / 2 = 16.
      RECT b = {x - Indent() + (Indent() - s) / 2, y + (rh - s) / 2, 0, 0};
      b.right = b.left + s;
      b.bottom = b.top + s;
      Afx_Fill(dc, b, COLOR_WINDOW);
      Afx_Frame(dc, b, COLOR_BTNSHADOW);
      int32_t cy = (b.top + b.bottom) / 2, cx = (b.left + b.right) / 2;
      // The flat bar alone is a minus for an open item; the upright bar below turns it into a plus
      // for a closed one.
      Afx_Fill(dc, RECT{b.left + 2, cy, b.right - 2, cy + 1}, COLOR_WINDOWTEXT);
      if (!it->expanded) Afx_Fill(dc, RECT{cx, b.top + 2, cx + 1, b.bottom - 2}, COLOR_WINDOWTEXT);
    }
    int32_t ix = 0, iy = 0;
    if (t->images && ImageList_GetIconSize(t->images, &ix, &iy)) {
      int32_t image = it == t->selected ? it->selected_image : it->image;
      ImageList_Draw(t->images, image, dc, x + Afx_Scale(1), y + (rh - iy) / 2, ILD_NORMAL);
      x += ix + Afx_Scale(2);
    }
    HDC measure = dc;
    int32_t width =
        Afx_TextWidth(measure, it->text.c_str(), int32_t(it->text.size())) + Afx_Scale(6);
    RECT label = {x, y, x + width, y + rh};
    bool sel = it == t->selected && (focused || (StyleOf(w) & TVS_SHOWSELALWAYS));
    // The highlight covers the label and not the whole row. With the focus elsewhere it is drawn
    // in grey, if TVS_SHOWSELALWAYS is set.
    if (sel) Afx_Fill(dc, label, focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    RECT text = label;
    text.left += Afx_Scale(3);
    Afx_Text(dc, it->text, text, sel && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT,
             DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  }
}
void EnsureTreeVisible(HWND w, Tree* t, UiTreeItem* it) {
  // Ancestors open directly, without the expanding notices and so without a chance to refuse. This
  // must come before Rows, or an item in a closed branch would have no row to scroll to.
  for (UiTreeItem* p = it->parent; p; p = p->parent) p->expanded = true;
  auto rows = Rows(t);
  const int32_t visible = TreeVisibleRows(w, t);
  for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
    if (rows[size_t(i)].first != it) continue;
    if (i < t->top) t->top = i;
    if (i >= t->top + visible) t->top = i - visible + 1;
  }
  InvalidateRect(w, nullptr, 1);
}

}  // namespace

LRESULT Ctl_TreeProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  bool lifecycle;
  Tree* t = Afx_ControlState<Tree>(w, message, &lifecycle, [](HWND window, Tree* tree) {
    // Frees the items, which Tree holds by plain pointer, and sends TVN_DELETEITEM for each on the
    // way.
    DeleteTree(window, tree, &tree->root);
  });
  if (lifecycle) return 0;
  if (!t) return DefWindowProcW(w, message, wparam, lparam);
  // Meaningful only for messages that carry a handle in lparam; others use lparam for a structure
  // or a mouse position and leave this alone.
  auto* item = reinterpret_cast<HTREEITEM>(lparam);
  switch (message) {
    case WM_PAINT: {
      const bool moved = SyncTreeBar(w, t);
      PaintTree(w, t);
      // Drawn again once the window behind has redrawn the bar's old room.
      if (moved) InvalidateRect(w, nullptr, 1);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case TVM_INSERTITEMW: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lparam);
      if (!ins) return 0;
      // An unknown parent is refused before the item is allocated, so a failed insert leaves
      // nothing to free.
      if (ins->hParent && ins->hParent != TVI_ROOT && !ValidItem(t, ins->hParent)) return 0;
      UiTreeItem* parent = Real(t, ins->hParent);
      auto* it = new UiTreeItem;
      const TVITEMW& src = ins->item;
      if ((src.mask & TVIF_TEXT) && src.pszText) it->text = src.pszText;
      if (src.mask & TVIF_PARAM) it->data = src.lParam;
      if (src.mask & TVIF_IMAGE) it->image = src.iImage;
      if (src.mask & TVIF_SELECTEDIMAGE) it->selected_image = src.iSelectedImage;
      if (src.mask & TVIF_CHILDREN) it->children_hint = src.cChildren;
      it->parent = parent == &t->root ? nullptr : parent;
      // The end is the default: it serves TVI_LAST, a null handle and a sibling that isn't under
      // this parent. A known sibling puts the new item right after it.
      auto at = parent->kids.end();
      if (ins->hInsertAfter == TVI_FIRST) {
        at = parent->kids.begin();
      } else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST) {
        auto found = std::find(parent->kids.begin(), parent->kids.end(), ins->hInsertAfter);
        if (found != parent->kids.end()) at = found + 1;
      }
      parent->kids.insert(at, it);
      ++t->count;
      InvalidateRect(w, nullptr, 1);
      return reinterpret_cast<LRESULT>(it);
    }
    case TVM_DELETEITEM: {
      if (item == TVI_ROOT || !item) {
        DeleteTree(w, t, &t->root);
        t->selected = nullptr;
        t->top = 0;
      } else if (ValidItem(t, item)) {
        UiTreeItem* parent = Real(t, item->parent);
        // Unlinked before it is freed, so the parent's list holds no dead pointer and lookups made
        // during the notices no longer find the item.
        parent->kids.erase(std::find(parent->kids.begin(), parent->kids.end(), item));
        // Has to be asked before DeleteTree, since Contains walks the very items that it frees.
        bool lost_caret = t->selected == item || (t->selected && Contains(item, t->selected));
        DeleteTree(w, t, item);
        if (lost_caret) t->selected = nullptr;
      } else {
        return 0;
      }
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case TVM_EXPAND:
      // 0 stands both for an unknown item and for a parent that refused the change.
      return ValidItem(t, item) ? Expand(w, t, item, uint32_t(wparam)) : 0;
    case TVM_SETIMAGELIST:
    case TVM_GETIMAGELIST: {
      if (wparam != TVSIL_NORMAL) return 0;
      HIMAGELIST previous = t->images;
      if (message == TVM_SETIMAGELIST) {
        t->images = reinterpret_cast<HIMAGELIST>(lparam);
        InvalidateRect(w, nullptr, 1);
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETCOUNT:
      return t->count;
    case TVM_GETNEXTITEM: {
      // These two requests don't depend on the handle, so they are answered before it is
      // validated.
      switch (wparam) {
        case TVGN_ROOT:
          return reinterpret_cast<LRESULT>(t->root.kids.empty() ? nullptr : t->root.kids.front());
        case TVGN_CARET:
          return reinterpret_cast<LRESULT>(t->selected);
        default:
          break;
      }
      if (wparam == TVGN_CHILD && (item == TVI_ROOT || !item)) {
        return reinterpret_cast<LRESULT>(t->root.kids.empty() ? nullptr : t->root.kids.front());
      }
      if (!ValidItem(t, item)) return 0;
      // Siblings are found by position in the parent's kids. A top-level item has a null parent,
      // which Real turns into the root.
      UiTreeItem* parent = Real(t, item->parent);
      auto pos = std::find(parent->kids.begin(), parent->kids.end(), item);
      switch (wparam) {
        case TVGN_NEXT:
          return reinterpret_cast<LRESULT>(pos + 1 != parent->kids.end() ? *(pos + 1) : nullptr);
        case TVGN_PREVIOUS:
          return reinterpret_cast<LRESULT>(pos != parent->kids.begin() ? *(pos - 1) : nullptr);
        case TVGN_PARENT:
          return reinterpret_cast<LRESULT>(item->parent);
        case TVGN_CHILD:
          return reinterpret_cast<LRESULT>(item->kids.empty() ? nullptr : item->kids.front());
        default:
          return 0;
      }
    }
    case TVM_SELECTITEM:
      // Null is let through to clear the caret; a handle not in the tree, TVI_ROOT included, is
      // refused.
      if (item && !ValidItem(t, item)) return 0;
      Select(w, t, item);
      if (item) EnsureTreeVisible(w, t, item);
      return 1;
    case TVM_ENSUREVISIBLE:
      if (!ValidItem(t, item)) return 0;
      EnsureTreeVisible(w, t, item);
      return 1;
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<TVITEMW*>(lparam);
      if (!it || !ValidItem(t, it->hItem)) return 0;
      UiTreeItem* node = it->hItem;
      if (message == TVM_GETITEMW) {
        Fill(node, it);
        return 1;
      }
      if ((it->mask & TVIF_TEXT) && it->pszText) node->text = it->pszText;
      if (it->mask & TVIF_PARAM) node->data = it->lParam;
      if (it->mask & TVIF_IMAGE) node->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) node->selected_image = it->iSelectedImage;
      if (it->mask & TVIF_CHILDREN) node->children_hint = it->cChildren;
      InvalidateRect(w, nullptr, 1);
      return 1;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (!r) return 0;
      // The caller places the handle in the first bytes of the rectangle that receives the answer,
      // so it must be read before the rectangle is written.
      HTREEITEM wanted = *reinterpret_cast<HTREEITEM*>(lparam);
      auto rows = Rows(t);
      int32_t rh = TreeRowHeight(w, t);
      for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
        if (rows[size_t(i)].first != wanted) continue;
        RECT client;
        GetClientRect(w, &client);
        *r = RECT{0, (i - t->top) * rh, client.right, (i - t->top + 1) * rh};
        return 1;
      }
      return 0;
    }
    case WM_VSCROLL:
      t->top = Afx_ScrollTarget(w, SB_VERT, wparam, 1);
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, 1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      auto rows = Rows(t);
      int32_t i = t->top + GET_Y_LPARAM(lparam) / TreeRowHeight(w, t);
      if (i < 0 || i >= int32_t(rows.size())) return 0;
      auto [it, depth] = rows[size_t(i)];
      int32_t x = (depth + ((StyleOf(w) & TVS_LINESATROOT) ? 1 : 0)) * Indent();
      // Positions left of the indent toggle the item and leave the caret alone; the rest of the
      // row, even right of the text, selects it.
      if (GET_X_LPARAM(lparam) < x) {
        Expand(w, t, it, TVE_TOGGLE);  // the button left of the label
        return 0;
      }
      Select(w, t, it);
      NMHDR h;
      // A parent that answers the double-tap keeps the item as it is.
      const LRESULT handled =
          Afx_NotifyParent(w, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK, &h);
      if (message == WM_LBUTTONDBLCLK && !handled) Expand(w, t, it, TVE_TOGGLE);
      return 0;
    }
    case WM_KEYDOWN: {
      NMTVKEYDOWN k = {};
      k.wVKey = uint16_t(wparam);
      Afx_NotifyParent(w, TVN_KEYDOWN, &k.hdr);
      // Built after the parent has seen the key, so items it added, removed or opened in its
      // handler are counted.
      auto rows = Rows(t);
      int32_t at = -1;
      for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
        if (rows[size_t(i)].first == t->selected) at = i;
      }
      UiTreeItem* cur = t->selected;
      switch (wparam) {
        case VK_UP:
          if (at > 0) Select(w, t, rows[size_t(at - 1)].first);
          // With no caret in sight at is -1, and either arrow key goes to the first row; for the
          // down key at + 1 gives 0 by itself.
          if (at < 0 && !rows.empty()) Select(w, t, rows[0].first);
          break;
        case VK_DOWN:
          if (at + 1 < int32_t(rows.size())) Select(w, t, rows[size_t(at + 1)].first);
          break;
        case VK_RIGHT:
          // The first press opens the item and a second one steps to its first child. The hint
          // lets an item without children open, which gives the parent its chance to add them.
          if (cur && !cur->expanded && (!cur->kids.empty() || cur->children_hint)) {
            Expand(w, t, cur, TVE_EXPAND);
          } else if (cur && !cur->kids.empty()) {
            Select(w, t, cur->kids.front());
          }
          break;
        case VK_LEFT:
          // Closes an open item first; the next press moves to its parent, and a closed top-level
          // item stays where it is.
          if (cur && cur->expanded) {
            Expand(w, t, cur, TVE_COLLAPSE);
          } else if (cur && cur->parent) {
            Select(w, t, cur->parent);
          }
          break;
        case VK_RETURN: {
          NMHDR h;
          Afx_NotifyParent(w, NM_RETURN, &h);
          break;
        }
        default:
          break;
      }
      // Reads the caret again, since the key may have moved it, and scrolls it into sight.
      if (t->selected) EnsureTreeVisible(w, t, t->selected);
      return 0;
    }
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}
