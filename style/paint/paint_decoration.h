// What the walk and the drawing of inline items share: backgrounds and
// borders from the background words of a paint group, the lines of a line
// container, and the selection hooks the walk consults.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "style/paint/paint.h"

namespace paint {

// Background colour and image from words laid out as a paint group's
// (SB_*): the colour fills `area`, the image is drawn over `area` placed
// against `positioning`. `colour` and `image` allow each part.
void PaintBackground(PaintContext* pc, const int32_t* g, const Rect& area, const Rect& positioning,
                     bool colour, bool image);
// The border between the border box and the inner box through the bevel
// slot, in the words' border colours and styles; nothing when the boxes
// are equal (no border).
void DrawBorder(PaintContext* pc, const int32_t* g, const Rect& border, const Rect& inner);

// The lines of a container that meet the repaint rectangle, with their
// items.
void PaintLineContainer(PaintContext* pc, CellRef container);

// The installed selection hooks, null none.
const PaintSelectionHooks* PaintSelection();

}  // namespace paint
