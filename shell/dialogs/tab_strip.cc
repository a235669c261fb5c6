/*
 * Sizes, paints and hit-tests a strip of tabs, and leaves what happens to the windows to the
 * host's callbacks. UpdateLayout sets the strip's height, and OnSize then divides the new width
 * among the tabs. Painting and pen-down take their rectangles from the same two helpers, so the
 * close box drawn is the one that answers the pen. A press lives in m_pressedIndex, m_pressedBox
 * and m_inside until the mouse capture ends. SetHost has to come before UpdateLayout, since it
 * supplies the callbacks and the metrics for the screen's density.
 */
#include "shell/dialogs/tab_strip.h"

#include "device/framework/resources.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"

namespace {

constexpr UINT kSizeMinimized = 1;  // WM_SIZE type of a minimised window

// Falls back to 96 when there is no DC or the value is not positive, so the metrics cannot shrink
// to nothing.
int32_t ScreenDpi(int32_t which) {
  HDC dc = GetDC(nullptr);
  const int32_t dpi = dc ? GetDeviceCaps(dc, which) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

IMPLEMENT_DYNAMIC(CBrowserWindowTab, CWnd)

BEGIN_MESSAGE_MAP(CBrowserWindowTab, CTabCtrl)
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_NOTIFY_REFLECT(TCN_SELCHANGE, OnSelChange)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CBrowserWindowTab::~CBrowserWindowTab() = default;

// Each constant added to the dpi comes to 48, half the divisor, once multiplied, so the division
// rounds to nearest. The box at 131 dpi: (131 + 4) * 12 / 96 = 16, from 16.375.
CBrowserWindowTab::Metrics CBrowserWindowTab::MetricsFor(int32_t dpi_x, int32_t dpi_y) {
  Metrics m;
  m.box = (dpi_x + 4) * 12 / 96;
  m.box_inset = (dpi_x + 24) * 2 / 96;
  m.dx = (dpi_x + 48) / 96;
  m.dy = (dpi_y + 48) / 96;
  m.drop = (dpi_y + 24) * 2 / 96;
  m.margin_x = (dpi_x + 12) * 4 / 96;
  m.margin_y = (dpi_y + 12) * 4 / 96;
  m.extra = (7 * dpi_y + 48) / 96;
  return m;
}

void CBrowserWindowTab::SetHost(const TabStripHost* host) {
  m_host = host ? *host : TabStripHost{};
  m_metrics = MetricsFor(ScreenDpi(LOGPIXELSX), ScreenDpi(LOGPIXELSY));
}

int32_t CBrowserWindowTab::UpdateLayout() {
  HWND area = m_host.view_area ? m_host.view_area(m_host.context) : nullptr;
  RECT client = {0, 0, 0, 0};
  if (area) ::GetClientRect(area, &client);
  const int32_t width = client.right - client.left;
  const int32_t windows = m_host.window_count ? m_host.window_count(m_host.context) : 0;
  // The count comes from the host, not from the tab items, so the host's list must be up to date
  // before this call.
  if (windows < 2) {
    SetWindowPos(&wndTop, 0, 0, width, 0, SWP_NOMOVE | SWP_HIDEWINDOW);
    return 0;
  }
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return 0;
  // A fresh DC does not carry the control's font; without this the height would fit another font.
  HGDIOBJ old = SelectObject(dc, GetFont());
  SIZE line = {0, 0};
  GetTextExtentExPointW(dc, u"I", 1, 0, nullptr, nullptr, &line);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  const int32_t height = line.cy + m_metrics.extra;
  SetWindowPos(&wndTop, 0, 0, width, height, SWP_NOMOVE | SWP_SHOWWINDOW);
  return height;
}

void CBrowserWindowTab::OnSize(UINT type, int cx, int cy) {
  const int count = GetItemCount();
  // A strip without tabs would divide by zero. At 96 dpi, 240 pixels and two tabs give (240 - 4) /
  // 2 = 118 each.
  if (type != kSizeMinimized && count > 0)
    SetItemSize(CSize((cx - m_metrics.margin_x) / count, cy - m_metrics.margin_y));
  Default();
}

void CBrowserWindowTab::OnSetFocus(CWnd*) {
  // The strip never keeps the focus: the page keeps the keys.
  if (m_host.focus_active_page) m_host.focus_active_page(m_host.context);
}

void CBrowserWindowTab::OnSelChange(NMHDR*, LRESULT* result) {
  if (m_host.tab_changed) m_host.tab_changed(m_host.context);
  if (result) *result = 0;
}

// The bottom loses dy twice, and a tab without the focus sits lower by drop. At 96 dpi an item
// from 2 to 22 becomes 3 to 20 when focused, else 5 to 22.
CRect CBrowserWindowTab::GetItemDrawRect(int index) const {
  CRect item;
  GetItemRect(index, &item);
  InflateRect(&item, -m_metrics.dx, -m_metrics.dy);
  item.bottom -= m_metrics.dy;
  if (index != GetCurFocus()) OffsetRect(&item, 0, m_metrics.drop);
  return item;
}

CRect CBrowserWindowTab::GetCloseBoxRect(const CRect& item) const {
  CRect box;
  box.right = item.right - m_metrics.box_inset;
  box.left = box.right - m_metrics.box;
  box.top = item.top + (item.Height() - m_metrics.box) / 2;
  box.bottom = box.top + m_metrics.box;
  return box;
}

void CBrowserWindowTab::InvalidateItem(int index) {
  CRect item;
  if (GetItemRect(index, &item)) InvalidateRect(&item, TRUE);
}

void CBrowserWindowTab::DrawItem(DRAWITEMSTRUCT* draw) {
  if (!draw) return;
  HDC dc = draw->hDC;
  const int index = int(draw->itemID);
  char16_t text[kTabTextUnits] = {};
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = kTabTextUnits;
  GetItem(index, &item);
  const CRect rect = GetItemDrawRect(index);
  const CRect box = GetCloseBoxRect(rect);

  // The close box: the pressed image while the pen holds it inside.
  HINSTANCE module = m_host.bitmap_module ? m_host.bitmap_module(m_host.context) : nullptr;
  if (HBITMAP bitmap = LoadBitmapW(module, kTabCloseBoxBitmap)) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    // The bitmap holds two images side by side; the right half is the pressed one.
    const int32_t half = info.bmWidth / 2;
    const bool pressed = index == m_pressedIndex && m_inside;
    if (half == m_metrics.box && info.bmHeight == m_metrics.box) {
      BitBlt(dc, box.left, box.top, m_metrics.box, m_metrics.box, memory, pressed ? half : 0, 0,
             SRCCOPY);
    } else {
      // A bitmap made for another density is scaled to the box.
      StretchBlt(dc, box.left, box.top, m_metrics.box, m_metrics.box, memory, pressed ? half : 0,
                 0, half, info.bmHeight, SRCCOPY);
    }
    // The bitmap must leave the DC before it is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
  }

  const bool focused = index == GetCurFocus();
  const COLORREF colour =
      GetSysColor(int32_t(SYS_COLOR_INDEX_FLAG) | (focused ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  const COLORREF previous = SetTextColor(dc, colour);
  CRect area = rect;
  area.left += 2;
  // Keeps the title clear of the close box: at 96 dpi it ends 15 pixels from the right edge, and
  // the box starts at 14.
  area.right -= 2 + m_metrics.dx + m_metrics.box;
  const int32_t length = int32_t(Dev_StrLen(text));
  SIZE extent = {0, 0};
  GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, &extent);
  if (area.Height() > extent.cy) {
    const int32_t inset = (area.Height() - extent.cy) / 2;
    area.top += inset;
    area.bottom -= inset;
  }
  if (area.right > area.left) {
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, length, &area, DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(dc, old_mode);
    if (extent.cx < area.Width()) {
      CRect rest = area;
      rest.left += extent.cx;
      FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
  }
  SetTextColor(dc, previous);
}

void CBrowserWindowTab::OnLButtonDown(UINT, CPoint point) {
  m_downPoint = point;
  // Boxes are tested before Default, which would select the tab.
  for (int i = 0; i < GetItemCount(); ++i) {
    const CRect box = GetCloseBoxRect(GetItemDrawRect(i));
    if (!PtInRect(&box, point)) continue;
    m_pressedBox = box;
    m_pressedIndex = i;
    m_inside = 1;
    // Capture keeps moves and the release coming here when the pen leaves the strip.
    SetCapture();
    InvalidateItem(i);
    return;  // a close box press does not select the tab
  }
  Default();
}

void CBrowserWindowTab::OnMouseMove(UINT, CPoint point) {
  if (m_pressedIndex >= 0) {
    const uint8_t inside = PtInRect(&m_pressedBox, point) ? 1 : 0;
    // Repaints only when the pen crosses the box's edge.
    if (inside != m_inside) {
      m_inside = inside;
      InvalidateItem(m_pressedIndex);
    }
  }
  Default();
}

void CBrowserWindowTab::OnLButtonUp(UINT, CPoint point) {
  // Both are copied first because OnCaptureChanged clears the index. It clears m_inside too, so
  // the release point is tested against the box again.
  const int pressed = m_pressedIndex;
  const CRect box = m_pressedBox;
  ReleaseCapture();  // runs OnCaptureChanged, which ends the press
  if (pressed < 0) {
    Default();
    return;
  }
  m_pressedIndex = -1;
  const int32_t windows = m_host.window_count ? m_host.window_count(m_host.context) : 0;
  // The host may have lost windows during the press, so the index is checked against the present
  // count.
  if (PtInRect(&box, point) && pressed < windows && m_host.close_window)
    m_host.close_window(m_host.context, pressed);
}

// Also ends a press when another window takes the capture; nothing closes then. The repaint is
// asked for while the index is still known.
void CBrowserWindowTab::OnCaptureChanged(CWnd*) {
  if (m_pressedIndex < 0) return;
  if (m_inside) InvalidateItem(m_pressedIndex);
  m_inside = 0;
  m_pressedIndex = -1;
}
