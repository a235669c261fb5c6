// Frameset border windows: the thin child windows between the cells of a
// frameset. Each paints its strip (optionally with a three-dimensional
// edge) and, unless resizing is forbidden, lets the pen drag it: every move
// goes to the frameset grid of the owning view, and when the grid takes it
// the view lays its cells out again at once.
//
// Does not: place itself (the owning view's layout does,
// port/child_view.h), decide how far a border may go (the grid does), or
// keep anything after a loss of capture (a drag ended that way is not made
// final). User-interface thread only.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

struct CFrameViewWnd;

struct CFrameBorderWnd {
  HWND window;      // the window; null before creation and after destruction
  int32_t columns;  // 1: between columns, moves horizontally; 0: between rows
  int32_t index;    // the grid entry after which this border lies
  int32_t last_x;   // pen position at the last down or move, screen pixels
  int32_t last_y;
  int32_t edge;                // nonzero: paint the 3-D edge
  COLORREF colour;             // strip colour; white when there is no edge
  int32_t no_resize;           // nonzero: the border cannot be dragged
  CFrameViewWnd* parent_view;  // the view that owns the frameset; null until the layout sets it
};

// A new object (malloc, cleared) or null.
CFrameBorderWnd* FrameBorder_New();
// Creates the window: a visible child of parent with an empty rectangle.
// colour is a platform colour. 1 created, 0 failed.
int FrameBorder_Create(CFrameBorderWnd* border, HWND parent, int32_t index, int32_t columns,
                       COLORREF colour, int32_t edge, int32_t no_resize);
// Destroys the window when it exists and frees the object. Null does nothing.
void FrameBorder_Delete(CFrameBorderWnd* border);
CFrameBorderWnd* FrameBorder_FromHandle(HWND window);
