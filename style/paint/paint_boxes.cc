/*
 * Turns the parent-relative positions stored in boxes into rectangles at an origin the caller
 * passes in, and walks a flow's subtree with enter and leave events. BorderBox is the base
 * rectangle, which PaddingBox shrinks by the borders and TestBox grows by the overflow. The caller
 * keeps the origin up to date, adding a box's offset on enter and removing it on leave. A jump
 * that drops leave events would leave the origin wrong, so UnplacedRowGroup corrects it before the
 * caller uses FlowWalk::SkipPast.
 */
#include "style/paint/paint_boxes.h"

#include <algorithm>

#include "style/layout/table_outer.h"

namespace paint {

void RelativeOffset(RenderTree* tree, CellRef block, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  // Without the state bit the offset stays 0, whatever the style record holds.
  if (!(StateOf(tree, block) & lay::STATE_RELATIVE)) return;
  const int32_t* p = Box_GetStyle1(tree, block)->value;
  *dx = p[lay::S1_RELATIVE_LEFT];
  *dy = p[lay::S1_RELATIVE_TOP];
}

Rect BorderBox(RenderTree* tree, CellRef block, int32_t ox, int32_t oy) {
  int32_t dx, dy;
  RelativeOffset(tree, block, &dx, &dy);
  // ox and oy are the parent's origin and must not include this block's own offset yet, or it
  // would count twice.
  return Rect{Add(Add(ox, W(tree, block, BLOCK_X)), dx), Add(Add(oy, W(tree, block, BLOCK_Y)), dy),
              W(tree, block, BLOCK_WIDTH), W(tree, block, BLOCK_HEIGHT)};
}

Rect TableBox(RenderTree* tree, CellRef table, int32_t ox, int32_t oy) {
  int32_t y = W(tree, table, lay::TABLE_Y);
  CellRef wrapper = Links(tree, table)->parent;
  int32_t height = 0;
  if (wrapper && Kind(tree, wrapper) == BOX_KIND_BLOCK) {
    // The height is what remains of the wrapper below the table's top: a wrapper 200 high with the
    // table at y 30 gives 170. Without a block as parent it stays 0.
    height = Add(W(tree, wrapper, BLOCK_HEIGHT), -y);
  }
  return Rect{Add(ox, W(tree, table, lay::TABLE_X)), Add(oy, y),
              std::max(W(tree, table, TABLE_OUTER_WIDTH), 0), std::max(height, 0)};
}

Rect CaptionBox(RenderTree* tree, CellRef caption, int32_t ox, int32_t oy) {
  return Rect{Add(ox, W(tree, caption, lay::CAPTION_X)), Add(oy, W(tree, caption, lay::CAPTION_Y)),
              std::max(W(tree, caption, lay::CAPTION_WIDTH), 0),
              std::max(W(tree, caption, CAPTION_HEIGHT), 0)};
}

Rect PaddingBox(RenderTree* tree, CellRef block, const Rect& border_box) {
  const int32_t* g = Box_GetStyle0(tree, block)->value;
  Rect r = border_box;
  r.x = Add(r.x, g[S0_BORDER_LEFT]);
  r.y = Add(r.y, g[S0_BORDER_TOP]);
  r.width -= g[S0_BORDER_LEFT] + g[S0_BORDER_RIGHT];
  r.height -= g[S0_BORDER_TOP] + g[S0_BORDER_BOTTOM];
  // Borders wider than the box give an empty rectangle, not a negative one: width 10 with borders
  // of 6 and 6 comes to -2 and is set to 0.
  if (r.width < 0) r.width = 0;
  if (r.height < 0) r.height = 0;
  return r;
}

Rect TestBox(RenderTree* tree, CellRef block, const Rect& border_box) {
  if (!Box_GetRef(tree, block, BLOCK_EXTENTS)) return border_box;
  // Extents: 0 right, 1 left, 2 bottom, 3 top.
  int32_t right = Box_GetExtent(tree, block, 0), left = Box_GetExtent(tree, block, 1);
  int32_t bottom = Box_GetExtent(tree, block, 2), top = Box_GetExtent(tree, block, 3);
  Rect r = border_box;
  r.x = Add(r.x, -left);
  r.y = Add(r.y, -top);
  // The left extent counts here too, because x has moved left by it. With x 100, width 50, left 10
  // and right 20, the result starts at 90 and is 80 wide, ending at 170.
  r.width = Add(Add(r.width, left), right);
  r.height = Add(Add(r.height, top), bottom);
  return r;
}

bool ClipsContent(const RenderTree* tree, CellRef block) {
  if (StateOf(tree, block) & lay::STATE_CLIPS) return true;
  int32_t code = W(tree, block, BLOCK_CODE);
  // The marquee codes are a run of 16 values, both ends included.
  return code >= BLOCK_CODE_MARQUEE && code <= BLOCK_CODE_MARQUEE + 15;
}

CellRef CellFlowBlock(const RenderTree* tree, CellRef cell) {
  for (CellRef c = Links(tree, cell)->first_child; c; c = Links(tree, c)->next) {
    if (Kind(tree, c) != BOX_KIND_GROUP) continue;
    // Only direct children of the cell's flows are looked at, so the flow block of a cell in a
    // nested table is not picked up by mistake.
    for (CellRef b = Links(tree, c)->first_child; b; b = Links(tree, b)->next) {
      if (Kind(tree, b) == BOX_KIND_BLOCK && W(tree, b, BLOCK_CODE) == BLOCK_CODE_CELL) return b;
    }
  }
  return 0;
}

CellRef EnclosingRowGroup(const RenderTree* tree, CellRef node) {
  // Starts at the node itself, so a row group is its own answer.
  for (CellRef at = node; at; at = Links(tree, at)->parent) {
    if (Kind(tree, at) == kKindRowGroup) return at;
  }
  return 0;
}

// Expects the origin of the block's parent: call it before the block's offset is added or after it
// is removed. When it returns 0 the origin is untouched.
CellRef UnplacedRowGroup(const RenderTree* tree, CellRef block, int32_t* ox, int32_t* oy) {
  if (W(tree, block, BLOCK_CODE) != BLOCK_CODE_CELL) return 0;
  if (StateOf(tree, block) & STATE_ROWS_PLACED) return 0;
  CellRef group = EnclosingRowGroup(tree, block);
  if (!group) return 0;
  for (CellRef at = Links(tree, block)->parent; at && at != group; at = Links(tree, at)->parent) {
    // Removes just what the walk added on the way down, so flows that are not in place are passed
    // over. For a flow at x 4 in a cell at x 100, an origin of 304 goes back to 200.
    if (Kind(tree, at) == BOX_KIND_GROUP && FlowInPlace(tree, at)) {
      *ox = Add(*ox, -W(tree, at, lay::GROUP_X));
      *oy = Add(*oy, -W(tree, at, lay::GROUP_Y));
    } else if (Kind(tree, at) == BOX_KIND_CELL) {
      *ox = Add(*ox, -W(tree, at, lay::CELL_X));
      *oy = Add(*oy, -W(tree, at, lay::CELL_Y));
    }
  }
  return group;
}

const int32_t* PaintGroup(RenderTree* tree, CellRef block) {
  return Box_GetStyle1(tree, block)->value;
}

// The root gets no events. For a root with children A and C, where A holds B, the calls give enter
// A, enter B, leave B, leave A, enter C, leave C, then 0. Skip() after enter A makes enter C the
// next event.
int FlowWalk::Next(CellRef* node, bool* enter) {
  const TreeStore* store = &tree_->store;
  if (!started_) {
    started_ = true;
    at_ = Coll_TreeLinks(store, root_)->first_child;
    if (!at_) return 0;
    entered_ = true;
    *node = at_;
    *enter = true;
    return 1;
  }
  if (entered_ && !skip_) {
    CellRef child = Coll_TreeLinks(store, at_)->first_child;
    if (child) {
      at_ = child;
      *node = at_;
      *enter = true;
      return 1;
    }
    // A node without children still gets its leave event, on the call after its enter, so callers
    // can rely on the pair.
    entered_ = false;
    *node = at_;
    *enter = false;
    return 1;
  }
  // at_ is done (left, or skipped with its subtree).
  skip_ = false;
  CellRef next = Coll_TreeLinks(store, at_)->next;
  if (next) {
    at_ = next;
    entered_ = true;
    *node = at_;
    *enter = true;
    return 1;
  }
  CellRef parent = Coll_TreeLinks(store, at_)->parent;
  // Reaching the root ends the walk, so siblings of the root are never visited.
  if (!parent || parent == root_) return 0;
  at_ = parent;
  // Marks the parent as left, so the next call moves on to its sibling and does not descend into
  // its children again.
  entered_ = false;
  *node = at_;
  *enter = false;
  return 1;
}

}  // namespace paint
