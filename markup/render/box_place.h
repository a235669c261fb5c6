// Box placement: the placement code of an element, float bands, clearance,
// sizing of block boxes, line containers and inline objects, vertical
// placement with margin collapsing, and the propagation of heights and
// overflow to the ancestors up to the formatting context.
//
// Does not: lay out lines or tables, or know the offsets of records inside
// their formatting context by itself (layout's Lay_OffsetInFlow gives them).
// Positions are i32 pixels relative to the parent record.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// Placement codes (bits combined; see Box_PlacementFlags).
enum : int32_t {
  PLACE_INLINE = 0,
  PLACE_FLOAT_LEFT = 1,
  PLACE_FLOAT_RIGHT = 2,
  PLACE_RELATIVE = 4,
  PLACE_ABSOLUTE = 8,
  PLACE_FIXED = 12,
  PLACE_BLOCK = 16,
  PLACE_NOTHING = 32,
  PLACE_LIST_ITEM = 48,
  PLACE_MARQUEE = 160,
};

// Float sides as in the float placeholder.
enum : int32_t { FLOAT_SIDE_LEFT = 2, FLOAT_SIDE_RIGHT = 3 };

struct BoxRect {
  int32_t x, y, width, height;
};

int32_t Box_PlacementFlags(RenderTree* tree, CellRef element);

// Sizing.
void Box_ComputeInnerSize(RenderTree* tree, CellRef block);
void Box_SizeBlock(RenderTree* tree, CellRef block);
void Box_SizeLineContainer(RenderTree* tree, CellRef container);
void Box_SizeInlineBox(RenderTree* tree, CellRef object);
void Box_ResetPosition(RenderTree* tree, CellRef box);
void Box_ResetPosition2(RenderTree* tree, CellRef box);

// Float bands of a kind 8 group.
CellRef Box_BandContaining(const RenderTree* tree, CellRef group, int32_t y);
void Box_BandAt(const RenderTree* tree, CellRef group, int32_t y, int32_t* out_left,
                int32_t* out_right);
int32_t Box_BandLimitsAt(const RenderTree* tree, CellRef group, int32_t y, int32_t left,
                         int32_t right, int32_t* out_left, int32_t* out_right);
void Box_WidthLimits(RenderTree* tree, CellRef box, int32_t y, int32_t* out_min, int32_t* out_max);
int32_t Box_Clearance(const RenderTree* tree, CellRef group, int32_t y, int32_t clear);
int Box_AddFloatBand(RenderTree* tree, CellRef group, const BoxRect* rect, int32_t side);
CellRef Box_SplitBand(RenderTree* tree, CellRef band, int32_t y);
void Box_FindFloatPosition(const RenderTree* tree, CellRef group, int32_t left, int32_t right,
                           BoxRect* rect, int32_t side, int32_t clear, int32_t* out_full);
int Box_ApplyClearance(RenderTree* tree, CellRef box, int32_t clear, CellRef container,
                       int32_t* out_y);

// Propagation. The content bottom of a box: the lowest bottom of its
// children up to `from` (0: all), back to the nearest layer reference.
int32_t Box_ContentBottom(RenderTree* tree, CellRef box, CellRef from);
// Between these two calls (one formatting walk of the tree) the answer up
// to the last child asked is kept, so that children finished in order cost
// one step each; outside a walk every answer walks the children.
void Box_BeginBottomWalk(const RenderTree* tree);
void Box_EndBottomWalk(const RenderTree* tree);
void Box_PropagateOverflow(RenderTree* tree, CellRef box, int32_t height_change, int32_t left_x,
                           int32_t right_x);
// Between these calls (one formatting walk of the tree) a height change
// stops at the first block with an automatic height above the box, which
// is held until the walk leaves it, Box_SettleHeight asks for its height
// or the walk ends; it then measures its content and carries its own
// change on; content reaching past a block's right edge raises the block's
// overflow at once and is carried further up the same way. Each block is
// so measured once per block closed inside it, however deep the nesting. Box_BeginHeldHeights answers false (and holds
// nothing) while a walk of another tree holds heights. Box_SettleHeightsFrom
// measures every held block from `box` up, innermost first, and so does
// Box_EndHeldHeights from the walk's place `at` (0: any order).
bool Box_BeginHeldHeights(const RenderTree* tree);
void Box_SettleHeight(RenderTree* tree, CellRef block);
void Box_SettleHeightsFrom(RenderTree* tree, CellRef box);
void Box_EndHeldHeights(RenderTree* tree, CellRef at);
void Box_PropagateHeight(RenderTree* tree, CellRef box);

// Vertical and horizontal placement.
enum : int { PLACE_TOP = 0, PLACE_BOTTOM = 1 };
void Box_PlaceVertically(RenderTree* tree, CellRef box, int mode);
void Box_PlaceHorizontally(RenderTree* tree, CellRef box);
int Box_HasOutsideMarkerOnly(RenderTree* tree, CellRef box);
int Box_IsEmptyContainer(const RenderTree* tree, CellRef container);
