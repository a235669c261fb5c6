/*
 * Links native windows and their objects both ways: an object's first word is its handle, and the
 * window's extra word points back to the object. The way back needs a class registered with that
 * extra word and Port_KeepWindowObject run on creation.
 */
#include "port/ui/window_object.h"

HWND Port_HandleOf(const void* window_object) {
  return window_object ? *static_cast<const HWND*>(window_object) : nullptr;
}

int Port_IsWindowOfClass(HWND window, const char16_t* class_name) {
  char16_t name[64];
  if (!window || !GetClassNameW(window, name, 64)) return 0;
  // Ends at the first difference or at a shared terminator, so a mere prefix does not match.
  for (int i = 0;; ++i) {
    if (name[i] != class_name[i]) return 0;
    if (!name[i]) return 1;
  }
}

int Port_RegisterClassOnce(const char16_t* class_name, WNDPROC procedure, uint32_t style,
                           HCURSOR cursor) {
  WNDCLASSW info{};
  // An existing class is kept as it is; the procedure, style and cursor passed here are then
  // ignored.
  if (GetClassInfoW(nullptr, class_name, &info)) return 1;
  info.style = style;
  info.lpfnWndProc = procedure;
  info.cbWndExtra = sizeof(void*);
  info.hCursor = cursor;
  info.lpszClassName = class_name;
  return RegisterClassW(&info) != 0;
}

RECT Port_PlaceInParent(HWND window, HWND parent) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // Only the corner is converted; width and height carry over from the screen rectangle.
  POINT corner{rect.left, rect.top};
  if (!parent) parent = GetParent(window);
  if (parent) ScreenToClient(parent, &corner);
  return RECT{corner.x, corner.y, corner.x + (rect.right - rect.left),
              corner.y + (rect.bottom - rect.top)};
}

void* Port_WindowObject(HWND window) {
  return reinterpret_cast<void*>(GetWindowLongW(window, 0));
}

void Port_KeepWindowObject(HWND window, LPARAM create) {
  const auto* info = reinterpret_cast<const CREATESTRUCTW*>(create);
  SetWindowLongW(window, 0, reinterpret_cast<intptr_t>(info->lpCreateParams));
}
