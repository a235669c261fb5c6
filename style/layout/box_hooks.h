// The render tree's hooks that box construction and style assignment fill:
// the root block's style, a block's text style, moving line items, building
// an element for its placement, and the display, float, position and
// visibility readers of computed blocks.
#pragma once

#include "markup/render/layout_hooks.h"

// Fills those slots of the table (the others are left as they are), for the
// start-up code that assembles and installs the whole table.
void Lay_FillBoxHooks(LayoutHooks* hooks);
