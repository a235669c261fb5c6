/*
 * Each border object is tied to one child window, whose messages BorderProc routes to the paint
 * and drag handlers. FrameBorder_Create passes the object as the creation parameter, WM_CREATE
 * stores it, and FrameBorder_FromHandle fetches it for later messages. Mouse capture marks a drag:
 * OnPenDown takes it, and OnPenMove and OnPenUp do nothing without it. Between them last_x and
 * last_y carry the pen position, and the engine's grid functions receive the movement.
 */
#include "port/ui/frameset_border.h"

#include <cstdlib>

#include "device/ui/gdi.h"
#include "port/ui/child_view.h"
#include "port/ui/page_view.h"

namespace {

// One class per cursor: plain (a border that cannot be dragged), column
// resize (moves left-right), row resize (moves up-down).
constexpr const char16_t* kClassNames[3] = {u"LarkspanBorderPlain", u"LarkspanBorderColumns",
                                            u"LarkspanBorderRows"};
const char16_t* const kCursors[3] = {IDC_ARROW, IDC_SIZEWE, IDC_SIZENS};

struct Extents {
  int32_t extent;  // client width (columns) or height (rows) of the view
  int32_t fixed;   // the view's fixed extent, or the extent when it has none
};

// Needs a non-null parent_view. A negative virtual size means no fixed extent: a client 240 wide
// gives {240, 240} with virtual_width -1 but {240, 600} with 600.
Extents ExtentsOf(const CFrameBorderWnd* border) {
  RECT client{};
  GetClientRect(border->parent_view->window, &client);
  Extents out;
  out.extent = border->columns ? client.right : client.bottom;
  const int32_t fixed =
      border->columns ? border->parent_view->virtual_width : border->parent_view->virtual_height;
  out.fixed = fixed < 0 ? out.extent : fixed;
  return out;
}

// An opaque ExtTextOutW without text fills the box in the background colour, so no brush is
// needed. The DC keeps that colour afterwards; OnPaint restores the old one.
void Strip(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
  RECT box{left, top, right, bottom};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
}

void OnPaint(CFrameBorderWnd* border) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(border->window, &paint);
  if (!dc) return;
  RECT client{};
  GetClientRect(border->window, &client);
  const COLORREF old = GetBkColor(dc);
  Strip(dc, client.left, client.top, client.right, client.bottom, border->colour);
  if (border->edge) {
    const COLORREF shades[4] = {RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0x80, 0x80),
                                RGB(0, 0, 0)};
    for (int i = 0; i < 4; ++i) {
      if (border->columns) {
        // Two light lines lead and two dark ones trail. In a client 6 wide, i = 0..3 lands on x =
        // 0, 1, 4, 5, leaving 2 and 3 in the strip colour.
        const int32_t x = i < 2 ? client.left + i : client.right - 4 + i;
        Strip(dc, x, client.top, x + 1, client.bottom, shades[i]);
      } else {
        const int32_t y = i < 2 ? client.top + i : client.bottom - 4 + i;
        Strip(dc, client.left, y, client.right, y + 1, shades[i]);
      }
    }
  }
  SetBkColor(dc, old);
  EndPaint(border->window, &paint);
}

// Screen coordinates are used because the layout can move this window during a drag, which would
// shift client coordinates under a resting pen.
POINT ScreenPoint(HWND window, LPARAM lparam) {
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(window, &point);
  return point;
}

void OnPenDown(CFrameBorderWnd* border, LPARAM lparam) {
  if (border->no_resize) return;
  // Capture keeps moves coming after the pen leaves the thin strip.
  SetCapture(border->window);
  const POINT point = ScreenPoint(border->window, lparam);
  border->last_x = point.x;
  border->last_y = point.y;
  if (FrameGridLayout* grid = border->parent_view ? ChildView_Grid(border->parent_view) : nullptr) {
    grid->dragging = 1;
  }
}

void OnPenMove(CFrameBorderWnd* border, LPARAM lparam, const ChildViewEngine* engine) {
  if (GetCapture() != border->window) return;
  const POINT point = ScreenPoint(border->window, lparam);
  // The delta covers one move only: pen down at x = 100, then 107 and 104, gives 7 and -3. The
  // stored position advances even when the grid refuses the move.
  const int32_t delta = border->columns ? point.x - border->last_x : point.y - border->last_y;
  border->last_x = point.x;
  border->last_y = point.y;
  if (!border->parent_view) return;
  FrameGridLayout* grid = ChildView_Grid(border->parent_view);
  if (!grid || !engine->grid_move_border) return;
  const Extents extents = ExtentsOf(border);
  if (engine->grid_move_border(grid, border->index, delta, extents.extent, extents.fixed,
                               border->columns)) {
    RECT client{};
    GetClientRect(border->parent_view->window, &client);
    ChildView_LayoutFrames(border->parent_view, client.right, client.bottom);
  }
}

void OnPenUp(CFrameBorderWnd* border, const ChildViewEngine* engine) {
  if (GetCapture() != border->window) return;
  ReleaseCapture();
  if (!border->parent_view) return;
  FrameGridLayout* grid = ChildView_Grid(border->parent_view);
  if (!grid) return;
  grid->dragging = 0;
  if (engine->grid_reset_offsets) {
    const Extents extents = ExtentsOf(border);
    engine->grid_reset_offsets(grid, extents.extent, extents.fixed, border->columns);
  }
}

LRESULT BorderProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  // Handled before the lookup, since the window has no object until this message stores it.
  if (message == WM_CREATE) {
    Port_KeepWindowObject(window, lparam);
    return 0;
  }
  CFrameBorderWnd* border = FrameBorder_FromHandle(window);
  if (!border) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      OnPaint(border);
      return 0;
    case WM_LBUTTONDOWN:
      OnPenDown(border, lparam);
      break;
    case WM_MOUSEMOVE:
      OnPenMove(border, lparam, ChildView_Engine());
      break;
    case WM_LBUTTONUP:
      OnPenUp(border, ChildView_Engine());
      break;
    case WM_DESTROY:
      // Tells FrameBorder_Delete not to destroy the window again, for instance when the parent's
      // destruction took it down first.
      border->window = nullptr;
      SetWindowLongW(window, 0, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

CFrameBorderWnd* FrameBorder_New() {
  return static_cast<CFrameBorderWnd*>(calloc(1, sizeof(CFrameBorderWnd)));
}

int FrameBorder_Create(CFrameBorderWnd* border, HWND parent, int32_t index, int32_t columns,
                       COLORREF colour, int32_t edge, int32_t no_resize) {
  if (!border || !parent) return 0;
  // no_resize wins over columns, so a fixed border shows the plain arrow in either direction.
  const int32_t kind = no_resize ? 0 : columns ? 1 : 2;
  if (!Port_RegisterClassOnce(kClassNames[kind], BorderProc, CS_HREDRAW | CS_VREDRAW,
                              LoadCursorW(nullptr, kCursors[kind]))) {
    return 0;
  }
  border->window =
      CreateWindowExW(0, kClassNames[kind], u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                      0, parent, 0, nullptr, border);
  if (!border->window) return 0;
  // Filled only after creation, so messages sent during CreateWindowExW see the zeros from calloc.
  border->columns = columns;
  border->index = index;
  border->edge = edge;
  border->no_resize = no_resize;
  border->colour = edge ? colour : RGB(0xFF, 0xFF, 0xFF);
  return 1;
}

void FrameBorder_Delete(CFrameBorderWnd* border) {
  if (!border) return;
  // WM_DESTROY arrives inside this call and writes to the object, so the free must come after it.
  if (border->window) DestroyWindow(border->window);
  free(border);
}

// Checks the window class before fetching the stored object, so a handle of another kind gives
// null.
CFrameBorderWnd* FrameBorder_FromHandle(HWND window) {
  for (const char16_t* class_name : kClassNames) {
    if (Port_IsWindowOfClass(window, class_name)) {
      return static_cast<CFrameBorderWnd*>(Port_WindowObject(window));
    }
  }
  return nullptr;
}
