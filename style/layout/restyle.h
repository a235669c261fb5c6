// Restyle after changes: replacing an element's own declarations and
// recomputing the styles of the records below it.
//
// Change levels: 0 no visible change, 1 repaint only, 2 the element's
// geometry on the page changes but not the layout, 3 the layout of the
// element's layer must be redone, 4 the element's boxes must be rebuilt.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/region.h"

struct RenderTree;

enum : int32_t {
  LAY_CHANGE_NONE = 0,
  LAY_CHANGE_REPAINT = 1,
  LAY_CHANGE_MOVE = 2,
  LAY_CHANGE_REFORMAT = 3,
  LAY_CHANGE_REBUILD = 4,
};
// Out flags of a style comparison.
enum : uint32_t { LAY_CHANGE_Z_INDEX = 1 };

// Replaces the element's own block with new_block and accumulates the
// change: *level becomes the larger of the old one and the comparison's; a
// level of 2 stores the element's current rectangle in *rect, or becomes 3
// without one; *flags gets the comparison's flags. 1, or 0 out of memory.
int Lay_MergeStyleChange(RenderTree* tree, CellRef element_record, CellRef new_block,
                         int32_t* level, uint32_t* flags, Rect* rect);
// Restyles every element record of the subtree in place; *blink_added is
// set when some element started blinking. 1, or 0 out of memory.
int Lay_RestyleSubtree(RenderTree* tree, CellRef element_record, int* blink_added);
