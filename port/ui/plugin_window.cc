/*
 * Runs the window procedure of the plug-in child window and turns its messages into calls through
 * a table of engine callbacks. A host object holds the window handle and the event target;
 * creation attaches the object to the window, and later messages find it again by handle. Messages
 * without an attached object, and those not handled here, go to default processing. Deleting the
 * object destroys its window first, and the destroy message cuts the link between the two.
 */
#include "port/ui/plugin_window.h"

#include <cstdlib>

#include "base/region.h"
#include "port/ui/page_view.h"
#include "port/ui/window_object.h"

namespace {

// Kept by value, so the pointer from Port_PluginWindowEngine stays valid and shows later installs.
PluginWindowEngine g_engine;

constexpr char16_t kClassName[] = u"LarkspanPluginHost";

EventTarget* TargetOf(CPluginHostWnd* host) {
  return reinterpret_cast<EventTarget*>(host->target);
}

void OnPaint(CPluginHostWnd* host) {
  RECT update;
  // The update rectangle has to be read before BeginPaint, which validates the region and leaves
  // it empty.
  if (!GetUpdateRect(host->window, &update, 0)) return;
  PAINTSTRUCT paint;
  // Done even with no paint slot set: an update region that is never validated would bring
  // WM_PAINT back again and again.
  HDC dc = BeginPaint(host->window, &paint);
  Rect rect;
  Rect_SetEdges(&rect, update.left, update.top, update.right, update.bottom);
  if (dc && g_engine.paint) {
    g_engine.paint(TargetOf(host), rect.x, rect.y, rect.width, rect.height, dc);
  }
  EndPaint(host->window, &paint);
}

void OnPenDown(CPluginHostWnd* host, LPARAM lparam, int32_t button) {
  SetFocus(host->window);
  // With the capture, moves and the release still arrive here when the pen leaves the window;
  // coordinates can then be negative.
  SetCapture(host->window);
  if (g_engine.pen_down) {
    g_engine.pen_down(TargetOf(host), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), button,
                      Port_GetInputModifiers());
  }
}

void OnPenUp(CPluginHostWnd* host, LPARAM lparam, int32_t button) {
  // Another window may have taken the capture since pen-down, and that one must be left alone.
  if (GetCapture() == host->window) ReleaseCapture();
  if (g_engine.pen_up) {
    g_engine.pen_up(TargetOf(host), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), button,
                    Port_GetInputModifiers());
  }
}

// The button of a pen message: 0 left, 1 right, 2 middle.
int32_t ButtonOf(uint32_t message) {
  switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return 2;
    default:
      return 0;
  }
}

LRESULT PluginHostProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  // Comes before the lookup below, which can find the host only once it has been attached here.
  if (message == WM_CREATE) {
    Port_KeepWindowObject(window, lparam);
    return 0;
  }
  CPluginHostWnd* host = PluginHost_FromHandle(window);
  if (!host) return DefWindowProcW(window, message, wparam, lparam);
  // Key flags are the high word of the key message's second parameter.
  const uint32_t key_flags = uint32_t(HIWORD(uintptr_t(lparam)));
  switch (message) {
    case WM_PAINT:
      OnPaint(host);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnPenDown(host, lparam, ButtonOf(message));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      OnPenUp(host, lparam, ButtonOf(message));
      return 0;
    case WM_MOUSEMOVE:
      if (g_engine.pen_move) {
        g_engine.pen_move(TargetOf(host), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam),
                          Port_GetInputModifiers());
      }
      return 0;
    case WM_KEYDOWN:
      if (g_engine.key_down) {
        // The key code is offset by 0x10000, so VK_RETURN (0x0D) arrives as 0x1000D; WM_CHAR
        // instead sends the bare offset and the real character.
        g_engine.key_down(TargetOf(host), uint32_t(wparam) + 0x10000, 0xFFFF,
                          Port_GetKeyModifiers(key_flags));
      }
      return 0;
    case WM_CHAR:
      if (g_engine.key_down) {
        g_engine.key_down(TargetOf(host), 0x10000, uint32_t(wparam),
                          Port_GetKeyModifiers(key_flags));
      }
      return 0;
    case WM_KEYUP:
      if (g_engine.key_up) {
        g_engine.key_up(TargetOf(host), uint32_t(wparam) + 0x10000, 0xFFFF,
                        Port_GetKeyModifiers(key_flags));
      }
      return 0;
    case WM_DESTROY:
      // The parent may destroy the window first; clearing the handle keeps PluginHost_Delete from
      // destroying it twice. The host itself stays allocated.
      host->window = nullptr;
      SetWindowLongW(window, 0, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void Port_SetPluginWindowEngine(const PluginWindowEngine* engine) {
  g_engine = engine ? *engine : PluginWindowEngine{};
}

const PluginWindowEngine* Port_PluginWindowEngine() {
  return &g_engine;
}

CPluginHostWnd* PluginHost_New() {
  return static_cast<CPluginHostWnd*>(calloc(1, sizeof(CPluginHostWnd)));
}

int PluginHost_Create(CPluginHostWnd* host, HWND parent, int32_t width, int32_t height) {
  if (!host || !parent || !Port_RegisterClassOnce(kClassName, PluginHostProc, 0, nullptr)) return 0;
  host->owner_view = nullptr;
  host->spare = 0;
  // The host travels as the creation parameter, which WM_CREATE receives through its lparam.
  host->window = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 0, 0, width, height, parent, 0, nullptr, host);
  return host->window != nullptr;
}

void PluginHost_Delete(CPluginHostWnd* host) {
  if (!host) return;
  // DestroyWindow runs the WM_DESTROY handler before it returns, and that writes to the host, so
  // the memory is freed afterwards.
  if (host->window) DestroyWindow(host->window);
  free(host);
}

EventTarget* PluginHost_Target(CPluginHostWnd* host) {
  return TargetOf(host);
}

CPluginHostWnd* PluginHost_FromHandle(HWND window) {
  // The class check comes first, because a window of another class does not hold a host object.
  if (!Port_IsWindowOfClass(window, kClassName)) return nullptr;
  return static_cast<CPluginHostWnd*>(Port_WindowObject(window));
}
