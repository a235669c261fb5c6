// Small window helpers shared by the port's child windows: window objects,
// class registration and placement in the parent.
//
// Does not: own or create windows; every helper works on what it is given.
//
// A window object is a record whose first word is its window handle (a page
// view window, a plug-in host window, an inline container, a shell window);
// the table slots take such records where they say "window".
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

// The window handle of a window object (null for null).
HWND Port_HandleOf(const void* window_object);
// 1 when the window exists and was made under the class name.
int Port_IsWindowOfClass(HWND window, const char16_t* class_name);
// Registers the class unless it exists: the procedure, one extra word for the
// window's object, class styles and cursor (null: none). 1 when it exists.
int Port_RegisterClassOnce(const char16_t* class_name, WNDPROC procedure, uint32_t style,
                           HCURSOR cursor);
// The window's rectangle in the client coordinates of parent (null: its
// own parent).
RECT Port_PlaceInParent(HWND window, HWND parent);
// The window object stored in the extra word at creation (the object passed
// as the creation parameter); null before WM_CREATE.
void* Port_WindowObject(HWND window);
// Stores the creation parameter of a WM_CREATE in the extra word.
void Port_KeepWindowObject(HWND window, LPARAM create);
