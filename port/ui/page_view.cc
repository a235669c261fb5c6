/*
 * Shows an engine frame in a window of its own and turns that window's messages into engine calls.
 * FrameView_Create makes the window, FrameView_Bind ties it to a frame and its input target, and
 * FrameViewProc hands pen, scroll, size and paint messages to the On... functions. With offscreen
 * display on, damage gathers through FrameView_AddDirtyRect, FrameView_FlushDirty has the engine
 * paint it into the back buffer, and WM_PAINT merely copies from there; otherwise the engine
 * paints straight to the window. Pen handling shares flags in the port host, so a pen-up depends
 * on what the pen-down before it decided.
 */
#include "port/ui/page_view.h"

#include <cstdlib>
#include <string_view>

#include "device/device.h"

#include "imaging/pixel_surface.h"
#include "port/ui/draw.h"
#include "port/ui/native_control.h"
#include "port/ui/port_host.h"

namespace {

// A copy of the engine's functions, shared by all views. Entries may be null, so callers test the
// one they need before the call.
FrameViewEngine g_engine;
bool g_registered;
constexpr char16_t kClassName[] = u"LarkFrameView";
constexpr int32_t kObjectWord = 0;  // window extra word holding the object
constexpr uint32_t kCommandConsumed = 32772;

// Scroll steps in percent of the client size.
constexpr int32_t kLineStep = 10;
constexpr int32_t kPageStep = 90;

// Null when no frame is bound or the engine gives no lookup function.
EngineInstance* EngineOf(const CFrameViewWnd* view) {
  return view->frame && g_engine.engine_of ? g_engine.engine_of(view->frame) : nullptr;
}

EngineView* ViewOf(const CFrameViewWnd* view) {
  return view->frame && g_engine.view_of ? g_engine.view_of(view->frame) : nullptr;
}

bool FrameSelection() {
  const PortHost* host = Port_Host();
  return host->frame_selection_state && host->frame_selection_state();
}

// Works on the view's own window, where FrameView_Bind stores the target, and on the form controls
// inside it, which keep theirs in the same word.
EventTarget* TargetOf(HWND window) {
  return reinterpret_cast<EventTarget*>(GetWindowLongW(window, GWL_USERDATA));
}

// The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
// previous one goes back in first. The pixels behind bits belong to the DIB section and vanish
// with it. With the fields cleared, a second call does nothing.
void FreeBackBuffer(CFrameViewWnd* view) {
  if (view->memory_dc) {
    SelectObject(view->memory_dc, view->previous_bitmap);
    DeleteDC(view->memory_dc);
  }
  if (view->dib) DeleteObject(view->dib);
  view->memory_dc = nullptr;
  view->dib = nullptr;
  view->previous_bitmap = nullptr;
  view->bits = nullptr;
}

// The scrolling flag is up during the engine call so that OnSize ignores size messages arriving
// meanwhile, for instance when a scroll bar appears; otherwise the back buffer would be thrown
// away in the middle of a scroll.
void ScrollBy(CFrameViewWnd* view, int32_t dx, int32_t dy) {
  if (!g_engine.scroll_frame) return;
  view->scrolling = 1;
  g_engine.scroll_frame(EngineOf(view), view->frame, dx, dy);
  view->scrolling = 0;
}

void OnScroll(CFrameViewWnd* view, bool vertical, uint32_t code) {
  if (!view->frame) return;
  if (FrameSelection()) {
    // A scroll-bar action first picks the frame.
    PostMessageW(view->window, WM_LBUTTONDOWN, 0, 0);
    PostMessageW(view->window, WM_LBUTTONUP, 0, 0);
    return;
  }
  // The position comes from GetScrollInfo because the message itself carries just 16 bits of it,
  // too few for long pages. The other axis is given its current position, so FrameView_ScrollTo
  // works out a distance of 0 for it.
  if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(view->window, vertical ? SB_VERT : SB_HORZ, &info)) return;
    int32_t x = 0, y = 0;
    if (g_engine.scroll_position) g_engine.scroll_position(view->frame, &x, &y);
    if (vertical) {
      FrameView_ScrollTo(view, x, info.nTrackPos);
    } else {
      FrameView_ScrollTo(view, info.nTrackPos, y);
    }
    return;
  }
  // Relative scrolls by code: a share of the client size, or to an end of
  // the document (vertical only); the engine clamps them.
  static const struct {
    uint32_t code;    // SB_ code
    int32_t percent;  // step in percent of the client size, signed
    int32_t end;      // -1 top, 1 bottom, 0 a step
  } kSteps[] = {{SB_LINEUP, -kLineStep, 0},
                {SB_LINEDOWN, kLineStep, 0},
                {SB_PAGEUP, -kPageStep, 0},
                {SB_PAGEDOWN, kPageStep, 0},
                {SB_TOP, 0, -1},
                {SB_BOTTOM, 0, 1}};
  // Codes missing from the table, such as SB_ENDSCROLL, run through the loop without effect.
  for (const auto& step : kSteps) {
    if (step.code != code) continue;
    if (step.end && !vertical) return;
    RECT client = {};
    GetClientRect(view->window, &client);
    int32_t extent = vertical ? client.bottom - client.top : client.right - client.left;
    // With a client height of 300, a line is 10 * 300 / 100 = 30 pixels and a page 270, so 30
    // pixels of the old view stay visible. The extreme values stand for the ends of the document
    // and rely on the engine's clamping.
    int32_t d = step.end < 0 ? INT32_MIN : step.end > 0 ? INT32_MAX : step.percent * extent / 100;
    if (vertical) {
      ScrollBy(view, 0, d);
    } else {
      ScrollBy(view, d, 0);
    }
    return;
  }
}

// The frame is recorded before the menu opens, so that it is already in the host when the menu
// code runs.
void ShowContextMenu(CFrameViewWnd* view, uint32_t flags, int32_t x, int32_t y) {
  PortHost* host = Port_Host();
  host->context_menu_frame = view->frame;
  if (host->show_context_menu) host->show_context_menu(flags, x, y);
}

// A pen-down that no stylus made (the synthetic tap of a scroll-bar action)
// is never a hold.
bool PenHeld(CFrameViewWnd* view, int32_t x, int32_t y) {
  return GetKeyState(VK_LBUTTON) < 0 && Ui_RecognizeTapAndHold(view->window, POINT{x, y});
}

// The order of the checks decides who gets the tap: a hold on an inactive spot opens the menu and
// ends there, then frame picking takes it, and just what is left reaches the engine. A hold on an
// active spot is tested last, after the engine has seen the pen-down.
void OnPenDown(CFrameViewWnd* view, uint32_t flags, int32_t x, int32_t y) {
  PortHost* host = Port_Host();
  // The starting point for OnPenMove, which measures the drag threshold and the first scroll
  // distance from here.
  view->pen_x = x;
  view->pen_y = y;
  host->context_menu_shown = 0;
  host->pen_moved = 0;
  host->frame_just_selected = 0;
  intptr_t hit[9] = {};
  bool active = view->frame && g_engine.hit_test &&
                g_engine.hit_test(EngineOf(view), view->frame, x, y, hit) &&
                (hit[3] != 0 || hit[5] != 0);
  if (!active && PenHeld(view, x, y)) {
    // The pen-up that ends the hold belongs to the menu, as on a link.
    ShowContextMenu(view, flags, x, y);
    host->context_menu_shown = 1;
    return;
  }
  if (FrameSelection()) {
    // An inline view stands for the frame around it, so picking it selects the parent view's
    // frame.
    FrameRecord* frame =
        view->inline_mark && view->parent_view ? view->parent_view->frame : view->frame;
    if (host->select_frame) host->select_frame(frame);
    host->frame_just_selected = 1;
    return;
  }
  // In scroll mode the engine hears nothing yet, because the tap may still become a drag; OnPenUp
  // delivers it later if it does not.
  if (!host->scroll_mode) {
    EventTarget* target = TargetOf(view->window);
    EngineView* engine_view = ViewOf(view);
    // The engine may move its frame focus while handling the pen-down. Comparing the focused frame
    // before and after lets the host be told just when it really changed.
    FrameRecord* before =
        engine_view && g_engine.focused_frame ? g_engine.focused_frame(engine_view) : nullptr;
    if (target && g_engine.pen_down) {
      g_engine.pen_down(target, x, y, 0, Port_GetInputModifiers());
    }
    FrameRecord* after =
        engine_view && g_engine.focused_frame ? g_engine.focused_frame(engine_view) : nullptr;
    if (after && after != before && host->set_focused_frame_window) {
      host->set_focused_frame_window(engine_view, after, before);
    }
  }
  view->drag_scrolling = 0;
  SetFocus(view->window);
  // Capture keeps the moves coming when the pen leaves the window, and OnPenMove takes it as the
  // sign that the pen is down.
  SetCapture(view->window);
  if (active && PenHeld(view, x, y)) {
    ShowContextMenu(view, flags, x, y);
    host->context_menu_shown = 1;
    ReleaseCapture();
  }
}

// Capture is released before any early return, so no path leaves the window holding it. A pen-up
// that closes a hold or a frame pick is swallowed here and does not reach the engine.
void OnPenUp(CFrameViewWnd* view, int32_t x, int32_t y) {
  PortHost* host = Port_Host();
  ReleaseCapture();
  if (host->context_menu_shown) {
    host->context_menu_shown = 0;
    return;
  }
  if (FrameSelection()) return;
  EngineView* engine_view = ViewOf(view);
  if (host->frame_just_selected && engine_view && g_engine.frameset_has_active_frame &&
      g_engine.frameset_has_active_frame(engine_view)) {
    // The pen-up that ends a frame-picking tap; the synthetic one of a
    // scroll-bar action, at (0, 0), keeps the mark.
    if (x != 0 || y != 0) host->frame_just_selected = 0;
    return;
  }
  EventTarget* target = TargetOf(view->window);
  if (!target) return;
  uint32_t modifiers = Port_GetInputModifiers();
  if (!host->scroll_mode) {
    if (g_engine.pen_up) g_engine.pen_up(target, x, y, 0, modifiers);
  } else if (!view->drag_scrolling) {
    view->drag_scrolling = 0;
    // In scroll mode a tap that did not turn into a drag is delivered now as a complete down and
    // up pair, since OnPenDown held it back.
    if (g_engine.pen_down) g_engine.pen_down(target, x, y, 0, modifiers);
    if (g_engine.pen_up) g_engine.pen_up(target, x, y, 0, modifiers);
  }
}

// Without capture the move is plain hovering. With it, the move is a drag for the engine, or in
// scroll mode a scroll of the page once the threshold is passed.
void OnPenMove(CFrameViewWnd* view, int32_t x, int32_t y) {
  PortHost* host = Port_Host();
  EventTarget* target = TargetOf(view->window);
  if (!target) return;
  host->pen_moved = 1;
  uint32_t modifiers = Port_GetInputModifiers();
  if (!GetCapture()) {
    if (g_engine.pen_move) g_engine.pen_move(target, x, y, modifiers);
    return;
  }
  if (!host->scroll_mode) {
    if (g_engine.pen_drag) g_engine.pen_drag(target, x, y, modifiers);
    return;
  }
  if (!view->drag_scrolling) {
    // Five pixels at 96 dpi, scaled and rounded: at 192 dpi (960 + 48) / 96 gives 10. Smaller
    // movements still count as a tap.
    int32_t threshold = (5 * host->dpi_x + 48) / 96;
    int32_t dx = std::abs(view->pen_x - x);
    int32_t dy = std::abs(view->pen_y - y);
    if (dx > threshold || dy > threshold) view->drag_scrolling = 1;
    // The move that crosses the threshold does not scroll. It leaves pen_x and pen_y at the
    // pen-down point, so the next move covers the whole distance at once.
    return;
  }
  // The page follows the pen: moving from x 100 to 90 scrolls by +10, which shows more of the
  // right side. Each axis is a separate engine call.
  ScrollBy(view, view->pen_x - x, 0);
  ScrollBy(view, 0, view->pen_y - y);
  view->pen_x = x;
  view->pen_y = y;
}

// Window class names ignore case in Windows, so the comparison does too. Names longer than 31
// characters are cut by the buffer.
bool IsClass(HWND window, const char16_t* name) {
  char16_t got[32] = {};
  GetClassNameW(window, got, 32);
  return Dev_EqualNoCase(std::u16string_view(got, Dev_StrLen(got)),
                         std::u16string_view(name, Dev_StrLen(name)));
}

// Notifications of the form controls inside the window: a combo box's choice
// made from its open list and a list box's selection reach the engine as a
// value change; text fields and buttons reach it through their own input.
void OnCommand(WPARAM wparam, LPARAM lparam) {
  constexpr uint32_t kComboSelectionMade = 9;         // CBN_SELENDOK
  constexpr uint32_t kListSelectionChanged = 1;       // LBN_SELCHANGE
  constexpr uint32_t kComboGetDroppedState = 0x0157;  // CB_GETDROPPEDSTATE
  HWND control = reinterpret_cast<HWND>(lparam);
  if (!control || !IsWindow(control)) return;
  uint32_t code = uint32_t(HIWORD(wparam));
  bool changed = false;
  // A combo box first keeps or undoes the choice made while its list was open.
  if (IsClass(control, u"ComboBox")) Port_ComboSelectionNotify(control, code);
  if (code == kComboSelectionMade && IsClass(control, u"ComboBox")) {
    // A choice counts just while the list is open. The state is asked after
    // Port_ComboSelectionNotify has had its turn with the same notification.
    changed = SendMessageW(control, kComboGetDroppedState, 0, 0) != 0;
  } else if (code == kListSelectionChanged && IsClass(control, u"ListBox")) {
    changed = true;
  }
  EventTarget* target = changed ? TargetOf(control) : nullptr;
  if (target && g_engine.value_changed) g_engine.value_changed(target);
}

void OnPaint(CFrameViewWnd* view) {
  RECT update = {};
  // Must come before BeginPaint, which validates the window and so empties the update rectangle.
  if (!GetUpdateRect(view->window, &update, 0)) return;
  PAINTSTRUCT paint = {};
  HDC dc = BeginPaint(view->window, &paint);
  Rect rect;
  Rect_SetEdges(&rect, update.left, update.top, update.right, update.bottom);
  // With a back buffer no engine painting happens here; the pixels are those of the last flush.
  if (Port_Host()->offscreen) {
    FrameView_BlitBackBuffer(view, dc, &rect);
  } else if (view->frame && g_engine.paint_frame) {
    g_engine.paint_frame(EngineOf(view), view->frame, dc, &rect);
  }
  FrameView_DrawFocusBorder(view);
  EndPaint(view->window, &paint);
}

void OnSize(CFrameViewWnd* view, int32_t cx, int32_t cy) {
  // A new size means a new, blank back buffer, so sizes seen during a scroll or while resizing is
  // frozen are passed over, as are those of hidden views outside inline layout.
  if (view->scrolling || view->resize_frozen) return;
  if (!view->inline_layout && !IsWindowVisible(view->window)) return;
  FrameView_CreateBackBuffer(view, cx, cy);
}

// Needs the view's frame to find the engine view, which is why FrameView_Destruct destroys the
// window before it clears the frame.
void OnDestroy(CFrameViewWnd* view) {
  const PortHost* host = Port_Host();
  EngineView* engine_view = ViewOf(view);
  if (view->frame_focus && !view->inline_mark) {
    // The focus highlight goes back to the top frame.
    CFrameViewWnd* current =
        host->focused_frame_window ? host->focused_frame_window(view) : nullptr;
    if (engine_view && host->set_focused_frame_window) {
      host->set_focused_frame_window(engine_view,
                                     g_engine.top_frame ? g_engine.top_frame(engine_view) : nullptr,
                                     current ? current->frame : nullptr);
    }
    view->frame_focus = 0;
  }
  // Without this the keyboard focus would disappear with the window; the root view's window takes
  // it if there is one.
  if (GetFocus() == view->window && host->active_root_view_window) {
    HWND root = host->active_root_view_window();
    if (root && root != view->window) SetFocus(root);
  }
  FreeBackBuffer(view);
  if (view->dirty) Rect_FreeRegion(view->dirty);
  view->dirty = 0;
  view->dirty_lost = 0;
}

// The object arrives with WM_CREATE through the creation parameter. Messages sent before that find
// an empty window word and go to the default procedure.
LRESULT FrameViewProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  auto* view = reinterpret_cast<CFrameViewWnd*>(GetWindowLongW(window, kObjectWord));
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    view = static_cast<CFrameViewWnd*>(create->lpCreateParams);
    SetWindowLongW(window, kObjectWord, reinterpret_cast<intptr_t>(view));
    // Set here and not after CreateWindowExW returns, because creating the back buffer already
    // needs the window's DC. A failed buffer answers -1, which makes the window creation fail as a
    // whole.
    view->window = window;
    return FrameView_CreateBackBuffer(view, create->cx, create->cy) ? 0 : -1;
  }
  if (!view) return DefWindowProcW(window, message, wparam, lparam);
  const PortHost* host = Port_Host();
  uint32_t repeat = uint32_t(LOWORD(uintptr_t(lparam)));
  uint32_t key_flags = uint32_t(HIWORD(uintptr_t(lparam)));
  switch (message) {
    case WM_PAINT:
      OnPaint(view);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      OnScroll(view, message == WM_VSCROLL, uint32_t(LOWORD(wparam)));
      return 0;
    case WM_KEYDOWN:
      if (host->view_key_down) host->view_key_down(uint32_t(wparam), repeat, key_flags);
      return 0;
    case WM_KEYUP:
      if (host->view_key_up) host->view_key_up(uint32_t(wparam), repeat, key_flags);
      return 0;
    case WM_CHAR:
      if (host->view_char) host->view_char(uint32_t(wparam), repeat, key_flags);
      return 0;
    case WM_LBUTTONDOWN:
      OnPenDown(view, uint32_t(wparam), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      OnPenUp(view, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSEMOVE:
      OnPenMove(view, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_RBUTTONDOWN:
      return 0;
    case WM_SETFOCUS:
      // An inline view taking the focus in full-screen display brings the
      // page back up to date.
      if (view->inline_mark && host->full_screen && host->repaint_active_view) {
        host->repaint_active_view();
      }
      return 0;
    case WM_KILLFOCUS:
      // The frameset around a cell does not keep the focus.
      if (reinterpret_cast<HWND>(wparam) && reinterpret_cast<HWND>(wparam) == GetParent(window)) {
        SetFocus(window);
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == int32_t(kCommandConsumed)) return 0;
      OnCommand(wparam, lparam);
      break;
    case WM_SIZE:
      OnSize(view, LOWORD(uintptr_t(lparam)), HIWORD(uintptr_t(lparam)));
      return 0;
    case WM_DESTROY:
      OnDestroy(view);
      return 0;
    case WM_USER:
      return FrameView_FlushDirty(view);
    case 0x0133:  // WM_CTLCOLOREDIT
    case 0x0134:  // WM_CTLCOLORLISTBOX
    case 0x0135:  // WM_CTLCOLORBTN
    case 0x0138:  // WM_CTLCOLORSTATIC
      // The form controls draw in the page's colours.
      return reinterpret_cast<LRESULT>(Port_NativeControlColour(
          reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), message));
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void Port_SetFrameViewEngine(const FrameViewEngine* engine) {
  g_engine = engine ? *engine : FrameViewEngine{};
}

const FrameViewEngine* Port_FrameViewEngine() {
  return &g_engine;
}

// Overwrites the object without releasing anything, so it is meant for a view that has no window,
// buffer or region yet.
void FrameView_Construct(CFrameViewWnd* view) {
  *view = CFrameViewWnd{};
  view->border_mode = 2;
  view->virtual_width = Port_Host()->virtual_width;
  view->virtual_height = Port_Host()->virtual_height;
}

// The window keeps a pointer to the view, so the object must stay at its address while the window
// lives. The class is registered once, on the first call, with one extra pointer-wide word for
// that pointer.
int FrameView_Create(CFrameViewWnd* view, HWND parent, uint32_t style, const RECT& rect) {
  if (!g_registered) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = FrameViewProc;
    window_class.cbWndExtra = sizeof(void*);
    window_class.lpszClassName = kClassName;
    RegisterClassW(&window_class);
    g_registered = true;
  }
  if (parent) style |= WS_CHILD;
  HWND window =
      CreateWindowExW(0, kClassName, u"", style, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, parent, 0, nullptr, view);
  return window != nullptr;
}

// DestroyWindow runs OnDestroy before it returns, and that still uses the frame. Only afterwards
// is the target released and the links cleared.
void FrameView_Destruct(CFrameViewWnd* view) {
  if (view->window) {
    HWND window = view->window;
    DestroyWindow(window);
  }
  view->window = nullptr;
  if (view->frame && view->target && g_engine.release_target) g_engine.release_target(view->target);
  view->frame = nullptr;
  view->target = nullptr;
  view->parent_view = nullptr;
}

// The target is also written to the window's user-data word, where the pen handlers look for it.
// That needs an existing window, so create first and bind second. Passing null for both unties the
// view.
void FrameView_Bind(CFrameViewWnd* view, FrameRecord* frame, EventTarget* target) {
  view->frame = frame;
  view->target = target;
  if (view->window) SetWindowLongW(view->window, GWL_USERDATA, reinterpret_cast<intptr_t>(target));
}

CFrameViewWnd* FrameView_FromHandle(HWND window) {
  if (!window) return nullptr;
  char16_t name[32] = {};
  GetClassNameW(window, name, 32);
  // The extra word means something else, or does not exist, in windows of other classes, so the
  // class name must match exactly, including case, before it is read. The loop ends at the
  // terminator both names share.
  for (int i = 0; i < 32; ++i) {
    if (name[i] != kClassName[i]) return nullptr;
    if (!name[i]) break;
  }
  return reinterpret_cast<CFrameViewWnd*>(GetWindowLongW(window, kObjectWord));
}

// Answers 1 without doing anything when offscreen display is off. Otherwise the old buffer and its
// pixels go first, so after a failure the view has no buffer and both flushing and copying do
// nothing.
int FrameView_CreateBackBuffer(CFrameViewWnd* view, int32_t width, int32_t height) {
  if (!Port_Host()->offscreen) return 1;
  view->dirty_bounds = Rect{};
  view->drawn = Rect{};
  FreeBackBuffer(view);
  // A DIB section cannot have a zero size, yet windows may be created or sized to nothing; 16
  // pixels keep the creation from failing.
  if (width <= 0) width = 16;
  if (height <= 0) height = 16;
  BITMAPINFO header = *Port_DisplayHeader();
  int32_t bytes = header.bmiHeader.biBitCount / 8;
  header.bmiHeader.biWidth = width;
  // A negative height makes the rows run from top to bottom, so bits points at the top row, as
  // FrameView_CopyBackBuffer expects.
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biSizeImage = uint32_t(bytes) * uint32_t(width) * uint32_t(height);
  HDC window_dc = GetDC(view->window);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(window_dc, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = dib ? CreateCompatibleDC(nullptr) : nullptr;
  if (window_dc) ReleaseDC(view->window, window_dc);
  if (!dib || !memory) {
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
    if (Port_Host()->report_low_memory) Port_Host()->report_low_memory();
    return 0;
  }
  view->dib = dib;
  view->bits = static_cast<uint16_t*>(bits);
  view->memory_dc = memory;
  view->previous_bitmap = SelectObject(memory, dib);
  RECT all = {0, 0, width, height};
  // DIB memory starts zeroed, which would show as black; the white fill is what the window shows
  // until the first flush.
  HBRUSH white = CreateSolidBrush(0x02FFFFFF);
  FillRect(memory, &all, white);
  DeleteObject(white);
  return 1;
}

// A null dc means the window's own DC, fetched and released here. A DC passed in stays the
// caller's.
void FrameView_BlitBackBuffer(CFrameViewWnd* view, HDC dc, const Rect* rect) {
  if (!view->memory_dc || !rect || rect->width <= 0 || rect->height <= 0) return;
  HDC target = dc ? dc : GetDC(view->window);
  if (!target) return;
  BitBlt(target, rect->x, rect->y, rect->width, rect->height, view->memory_dc, rect->x, rect->y,
         SRCCOPY);
  if (!dc) ReleaseDC(view->window, target);
}

// Rectangles reported during a flush are dropped because RepaintRect copies its rectangle to the
// window itself.
void FrameView_AddDrawnRect(CFrameViewWnd* view, const Rect* rect) {
  if (view->flushing || !rect) return;
  Rect_Union(&view->drawn, rect, &view->drawn);
}

// Damage is kept twice: as a region of exact rectangles and as one bounding rectangle. The bounds
// serve when the region cannot be kept, at the cost of painting more: 10 by 10 squares at (0, 0)
// and (50, 50) become one 60 by 60 area.
void FrameView_AddDirtyRect(CFrameViewWnd* view, const Rect* rect) {
  if (!rect) return;
  if (!view->dirty_lost) {
    if (!view->dirty) view->dirty = Rect_NewRegion();
    if (!view->dirty || !Rect_RegionAddRect(view->dirty, rect)) {
      // Until the next flush only the bounding rectangle is kept; a region
      // made now would miss what came before.
      if (view->dirty) Rect_FreeRegion(view->dirty);
      view->dirty = 0;
      view->dirty_lost = 1;
    }
  }
  Rect_Union(&view->dirty_bounds, rect, &view->dirty_bounds);
}

namespace {

void RepaintRect(CFrameViewWnd* view, const Rect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  // The clip keeps the engine from changing buffer pixels outside the rectangle, which would not
  // be copied to the window below.
  IntersectClipRect(view->memory_dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
  view->flushing = 1;
  if (view->frame && g_engine.paint_frame) {
    g_engine.paint_frame(EngineOf(view), view->frame, view->memory_dc, &rect);
  }
  view->flushing = 0;
  // IntersectClipRect can just narrow a clip, so without this reset the next rectangle would be
  // cut down to its overlap with this one.
  SelectClipRgn(view->memory_dc, nullptr);
  FrameView_BlitBackBuffer(view, nullptr, &rect);
}

}  // namespace

// The bounds and the lost mark are cleared before painting starts, so that damage reported by the
// painting itself is kept for the next flush. Without a region the bounding rectangle is painted,
// and an empty one does nothing.
int FrameView_FlushDirty(CFrameViewWnd* view) {
  if (!view->memory_dc) return 0;
  Rect bounds = view->dirty_bounds;
  view->dirty_bounds = Rect{};
  Region region = view->dirty_lost ? 0 : view->dirty;
  view->dirty_lost = 0;
  if (!region) {
    RepaintRect(view, bounds);
    return 0;
  }
  // Damage reported while painting goes to a fresh region, flushed next time.
  view->dirty = 0;
  RegionIter iter;
  if (Rect_RegionIterBegin(region, &iter)) {
    for (Rect* r = Rect_RegionIterFirst(region, &iter); r; r = Rect_RegionIterNext(region, &iter)) {
      RepaintRect(view, *r);
    }
    Rect_RegionIterEnd(region, &iter);
  }
  Rect_ClearRegion(region);
  // The emptied region is put back for reuse unless painting has started a new one, which holds
  // fresh damage and must win.
  if (view->dirty) {
    Rect_FreeRegion(region);
  } else {
    view->dirty = region;
  }
  return 0;
}

// Draws just for a bordered window in border mode 2 while frames are being picked. Colours are
// 0x00BBGGRR, so the focused frame gets red, a view with frame_focus set blue, and others grey.
void FrameView_DrawFocusBorder(CFrameViewWnd* view) {
  const PortHost* host = Port_Host();
  if (!view->frame || view->border_mode != 2) return;
  if (!(uint32_t(GetWindowLongW(view->window, GWL_STYLE)) & WS_BORDER)) return;
  if (!FrameSelection()) return;
  COLORREF colour = 0x00CCCCCC;
  if (host->focused_frame_window && host->focused_frame_window(view) == view) {
    colour = 0x000000FF;
  } else if (view->frame_focus) {
    colour = 0x00FF0000;
  }
  int32_t t = host->screen_width < 480 ? 1 : 2;
  RECT box = {};
  GetWindowRect(view->window, &box);
  int32_t w = box.right - box.left;
  int32_t h = box.bottom - box.top;
  HDC dc = GetWindowDC(view->window);
  if (!dc) return;
  HBRUSH brush = CreateSolidBrush(colour);
  // Left, top, right and bottom edges in window coordinates, whose origin is the window's corner
  // and not the client area's. For 200 by 100 and t = 2 the right strip is {198, 0, 200, 100}.
  const RECT strips[4] = {{0, 0, t, h}, {0, 0, w, t}, {w - t, 0, w, h}, {0, h - t, w, h}};
  for (const RECT& strip : strips) FillRect(dc, &strip, brush);
  DeleteObject(brush);
  ReleaseDC(view->window, dc);
}

// The argument is a request, not the value stored: 3 stores 1, 1 changes nothing, and an unknown
// value keeps the mode but asks for a repaint. The window is invalidated at the end just when it
// is bordered, visible and something changed.
void FrameView_SetBorderMode(CFrameViewWnd* view, int32_t mode) {
  bool changed = false;
  int32_t next = view->border_mode;
  switch (mode) {
    case 0:
      next = 0;
      break;
    case 1:
      return;
    case 2: {
      const PortHost* host = Port_Host();
      EngineView* engine_view = ViewOf(view);
      int32_t flag = 0;
      if (engine_view && g_engine.focused_frame && view->frame &&
          g_engine.focused_frame(engine_view) == view->frame) {
        CFrameViewWnd* previous =
            host->focused_frame_window ? host->focused_frame_window(view) : nullptr;
        if (host->set_focused_frame_window) {
          host->set_focused_frame_window(engine_view, view->frame,
                                         previous ? previous->frame : nullptr);
        }
        flag = 1;
      }
      changed = flag != view->frame_focus;
      view->frame_focus = flag;
      next = 2;
      break;
    }
    case 3: {
      next = 1;
      if (!view->window) break;
      if (Port_Host()->offscreen) {
        RECT box = {};
        GetWindowRect(view->window, &box);
        FrameView_CreateBackBuffer(view, box.right - box.left, box.bottom - box.top);
      }
      InvalidateRect(view->window, nullptr, 1);
      break;
    }
    default:
      changed = true;
      break;
  }
  if (view->frame && view->window &&
      (uint32_t(GetWindowLongW(view->window, GWL_STYLE)) & WS_BORDER) &&
      IsWindowVisible(view->window) && (changed || next != view->border_mode)) {
    view->border_mode = next;
    InvalidateRect(view->window, nullptr, 1);
    return;
  }
  view->border_mode = next;
}

// The engine scrolls by distances, so the target is turned into one: from y 120 to 300 is +180.
// The position is read once, before the first of the two calls, and the scrolling flag shields the
// back buffer as in ScrollBy.
void FrameView_ScrollTo(CFrameViewWnd* view, int32_t x, int32_t y) {
  if (!view->frame || !g_engine.scroll_frame) return;
  int32_t cx = 0, cy = 0;
  if (g_engine.scroll_position) g_engine.scroll_position(view->frame, &cx, &cy);
  view->scrolling = 1;
  g_engine.scroll_frame(EngineOf(view), view->frame, 0, y - cy);
  g_engine.scroll_frame(EngineOf(view), view->frame, x - cx, 0);
  view->scrolling = 0;
}

// GetKeyState answers a negative value while a key is down, as of the message being handled and
// not of this instant.
uint32_t Port_GetInputModifiers() {
  uint32_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= 1;
  if (GetKeyState(VK_CONTROL) < 0) m |= 2;
  if (GetKeyState(VK_MENU) < 0) m |= 8;
  if (GetKeyState(VK_LBUTTON) < 0) m |= 16;
  if (GetKeyState(VK_RBUTTON) < 0) m |= 32;
  if (GetKeyState(VK_MBUTTON) < 0) m |= 64;
  return m;
}

// The flags are the high word of a key message's lparam, so 0x4000 is its bit 30: the key was
// already down before. For a key-down that marks an automatic repeat, passed on in the top bit.
uint32_t Port_GetKeyModifiers(uint32_t key_flags) {
  return Port_GetInputModifiers() | ((key_flags & 0x4000) ? 0x80000000u : 0);
}

// The destination must be an initialised surface, since its registry is used. It is emptied first,
// so after a failure it holds no pixels from an earlier call.
int FrameView_CopyBackBuffer(CFrameViewWnd* view, const Rect* rect, PixelSurface* into) {
  Pix_FreePixels(into);
  if (view == nullptr || view->dib == nullptr || view->bits == nullptr || rect == nullptr ||
      rect->width <= 0 || rect->height <= 0) {
    return 0;
  }
  BITMAP bm = {};
  if (GetObjectW(view->dib, sizeof(bm), &bm) != int32_t(sizeof(bm))) return 0;
  const int32_t format = bm.bmBitsPixel == 16 ? PIX_FMT_RGB565 : PIX_FMT_TRGB32;
  // The buffer as a surface over its own pixels (rows padded to 4 bytes, as
  // surfaces pad theirs); it is only read.
  PixelSurface buffer;
  Pix_InitSurface(&buffer, into->registry);
  Pix_SetFormat(&buffer, format);
  Pix_SetSize(&buffer, bm.bmWidth, bm.bmHeight);
  // Both sides must agree on the row length or the copy would read skewed rows. At 16 bits, a
  // width of 101 takes 202 bytes, padded to 204.
  if (buffer.stride != bm.bmWidthBytes) return 0;
  Pix_AttachPixels(&buffer, view->bits, nullptr, nullptr);
  Pix_SetFormat(into, format);
  Pix_SetSize(into, rect->width, rect->height);
  if (!Pix_AllocPixels(into)) {
    Pix_FreePixels(into);
    return 0;
  }
  const Rect all = {0, 0, rect->width, rect->height};
  Pix_FillRect(into, &all, 0);
  Pix_CopyArea(&buffer, rect->x, rect->y, into);
  into->flags |= PIX_FLAG_COMPLETE;
  into->ready_rows = rect->height;
  return 1;
}
