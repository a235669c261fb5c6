// Content width measurement: how wide a box's content wants to be before it
// is laid out. Walks the box's subtree and combines its line containers'
// measurements, nested tables' widths and the edges of the blocks entered
// into four numbers: the narrowest width (broken wherever characters allow),
// the minimum (the widest unbreakable piece), the maximum (nothing wrapped)
// and the total (all lines side by side). Tables, captions, floats,
// inline-blocks and marquees use them.
//
// Does not: count absolutely or fixed positioned content (it adds nothing),
// count a float directly (its widths reach its container through the line
// measurement of its placeholder), or lay anything out. A nested table is
// measured on the way (64 levels deep at most; deeper ones count as empty).
// Without a text source a line container measures 0.
//
// Results: 1, or 0 when memory ran out (the values passed in are then left
// as they were). Values are px and only ever raise what is passed in.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// FloatPlaceholderBox words and InlineBlockBox words written here.
enum : int {
  FLOAT_MEASURED_MIN = 4,
  FLOAT_MEASURED_MAX = 5,
  INLINE_BLOCK_MEASURED_MIN = 11,
  INLINE_BLOCK_MEASURED_MAX = 12,
};

// total and narrowest may be null. With `run_steps` (the measures of a
// table's cells and captions and of a marquee) each block not formatted yet
// first takes its measurement step (Lay_PrepareMeasure) and is measured
// from what that step wrote.
int Lay_MeasureContentWidths(RenderTree* tree, CellRef box, int32_t* maximum, int32_t* minimum,
                             int32_t* total, int32_t* narrowest, bool run_steps = false);

// The content block of a MarqueeBox (through its flow group), 0 none.
CellRef Lay_MarqueeContentBlock(const RenderTree* tree, CellRef marquee);

// Measures a MarqueeBox's content and makes its content block as wide as
// the content's maximum width (a marquee never wraps): 1 / 0.
int Lay_MeasureMarquee(RenderTree* tree, CellRef marquee);
