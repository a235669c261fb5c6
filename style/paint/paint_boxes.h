// What painting and hit testing share: reading block geometry and paint
// groups, and the walk of a flow in document order with enter and leave
// events.
#pragma once

#include <cstdint>
#include <vector>

#include "base/region.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/layout/layout_common.h"

namespace paint {

using lay::Kind;
using lay::Links;
using lay::StateOf;
using lay::W;

// TableCellBox words beside layout's named ones, and the row group's kind.
enum : int { CELL_HEIGHT = 10 };
constexpr uint32_t kKindRowGroup = 14;

// State bits of a cell's flow block (block code 112).
enum : uint32_t {
  STATE_CELL_EMPTY = 0x10,           // the cell has no content
  STATE_ROWS_PLACED = 0x10000,       // the table's rows have been placed
  STATE_EMPTY_CELLS_HIDE = 0x400000, // empty-cells: hide
};

// TableCaptionBox words: its height, and the decoration it keeps itself.
enum : int {
  CAPTION_HEIGHT = 5,
  CAPTION_BORDER_FIRST = 10,        // 10-13 top, right, bottom, left
  CAPTION_BG_ATTACHMENT = 22,       // then image, position x and y, units, repeat
  CAPTION_BORDER_COLOR_FIRST = 29,  // 29-32
  CAPTION_BORDER_STYLE_FIRST = 33,  // 33-36
  CAPTION_BG_COLOR = 37,
  CAPTION_VISIBILITY = 38,
};

constexpr int32_t kVisible = 138;  // the visibility keyword that shows a box
constexpr uint32_t kColorNone = 0xFF000000u;

inline int32_t Add(int32_t a, int32_t b) {
  return lay::Sat(static_cast<int64_t>(a) + b);
}

// Whether two rectangles share a pixel.
inline bool Meets(const Rect& a, const Rect& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
  return static_cast<int64_t>(a.x) < static_cast<int64_t>(b.x) + b.width &&
         static_cast<int64_t>(b.x) < static_cast<int64_t>(a.x) + a.width &&
         static_cast<int64_t>(a.y) < static_cast<int64_t>(b.y) + b.height &&
         static_cast<int64_t>(b.y) < static_cast<int64_t>(a.y) + a.height;
}
inline bool Holds(const Rect& r, int32_t x, int32_t y) {
  return x >= r.x && y >= r.y && static_cast<int64_t>(x) < static_cast<int64_t>(r.x) + r.width &&
         static_cast<int64_t>(y) < static_cast<int64_t>(r.y) + r.height;
}

// Flow kind of a FlowRootBox.
inline int32_t FlowKind(const RenderTree* tree, CellRef group) {
  return W(tree, group, GROUP_TYPE) & lay::FLOW_KIND_MASK;
}
// Flows walked in place (their offsets added); the others are layers.
inline bool FlowInPlace(const RenderTree* tree, CellRef group) {
  int32_t kind = FlowKind(tree, group);
  return kind == lay::FLOW_ROOT || kind == lay::FLOW_MARQUEE;
}

// The relative offset of a relatively positioned block, else 0.
void RelativeOffset(RenderTree* tree, CellRef block, int32_t* dx, int32_t* dy);
// The block's border box at the origin (with its relative offset).
Rect BorderBox(RenderTree* tree, CellRef block, int32_t ox, int32_t oy);
// A table's border box at the origin: its offset and outer width, down to
// the bottom of the block that wraps it.
Rect TableBox(RenderTree* tree, CellRef table, int32_t ox, int32_t oy);
// A caption's border box at the origin.
Rect CaptionBox(RenderTree* tree, CellRef caption, int32_t ox, int32_t oy);
// The border box inset by the border widths of its geometry group.
Rect PaddingBox(RenderTree* tree, CellRef block, const Rect& border_box);
// The border box grown by the extents record (the overflow of its content).
Rect TestBox(RenderTree* tree, CellRef block, const Rect& border_box);
// The cell's flow block (block code 112 inside the cell's flow), 0 none.
CellRef CellFlowBlock(const RenderTree* tree, CellRef cell);
// The row group enclosing a node, 0 none.
CellRef EnclosingRowGroup(const RenderTree* tree, CellRef node);
// Leaving a cell's flow block whose table has not placed its rows yet: the
// row group to skip to (offsets of the flows and cells passed on the way up
// removed from *ox, *oy), else 0.
CellRef UnplacedRowGroup(const RenderTree* tree, CellRef block, int32_t* ox, int32_t* oy);
// Whether a block clips its content (overflow, or a marquee's block).
bool ClipsContent(const RenderTree* tree, CellRef block);
// The paint group's values (default record without one of its own).
const int32_t* PaintGroup(RenderTree* tree, CellRef block);
inline bool HasOwnPaintGroup(const RenderTree* tree, CellRef block) {
  return Box_GetRef(tree, block, BLOCK_STYLE1) != 0;
}
inline bool HasBackground(const int32_t* group) {
  return static_cast<uint32_t>(group[SB_COLOR]) != kColorNone || group[SB_IMAGE] != 0;
}

// A walk of a flow's subtree in document order. Next() answers the next
// event; Skip() after an enter leaves the node's subtree out (and no leave
// event comes for it); SkipTo(node) continues after node's subtree with
// leave events for the ancestors passed on the way up.
class FlowWalk {
 public:
  FlowWalk(const RenderTree* tree, CellRef root) : tree_(tree), root_(root) {}
  // 1 with *node and *enter set, 0 at the end.
  int Next(CellRef* node, bool* enter);
  void Skip() { skip_ = true; }
  // Continues after `node`'s subtree (an ancestor of the current node)
  // without leave events for the nodes passed.
  void SkipPast(CellRef node) {
    at_ = node;
    entered_ = false;
    skip_ = false;
  }

 private:
  const RenderTree* tree_;
  CellRef root_;
  CellRef at_ = 0;
  bool entered_ = false;  // at_ was last entered (not left)
  bool started_ = false;
  bool skip_ = false;
};


// The layers at and under `top` front to back, as hit testing and the
// caret's search take them: a layer's children of level 0 and up after its
// flow (last first, each with its own layers), then its flow
// (`flow(layer)`), then its remaining layers (last first). Stops at the
// first flow that answers true. Positioned boxes nest as deep as the page
// nests them, so the walk keeps its own stack instead of recursing.
template <typename Flow>
bool FrontToBackLayers(const RenderTree* tree, CellRef top, Flow flow) {
  auto is_layer = [tree](CellRef n) {
    const uint32_t k = Kind(tree, n);
    return k == BOX_KIND_LAYER || k == BOX_KIND_FLOAT_LAYER;
  };
  auto last_child = [tree](CellRef n) {
    const CellRef first = Links(tree, n)->first_child;
    return first ? Links(tree, first)->previous : 0;
  };
  struct Open {
    CellRef layer;
    CellRef at;         // the next child to look at, going backwards (0 none left)
    bool flow_done;     // the layers in front of the flow and the flow are done
  };
  std::vector<Open> open;
  open.push_back({top, last_child(top), false});
  while (!open.empty()) {
    Open& o = open.back();
    const CellRef first = Links(tree, o.layer)->first_child;
    const CellRef c = o.at;
    const CellRef before = c == 0 || c == first ? 0 : Links(tree, c)->previous;
    if (!o.flow_done) {
      if (c != 0 && Kind(tree, c) != BOX_KIND_GROUP && is_layer(c) &&
          W(tree, c, LAYER_LEVEL) >= 0) {
        o.at = before;
        open.push_back({c, last_child(c), false});
        continue;
      }
      o.flow_done = true;
      if (flow(o.layer)) return true;
      continue;
    }
    if (c == 0) {
      open.pop_back();
      continue;
    }
    o.at = before;
    if (is_layer(c)) open.push_back({c, last_child(c), false});
  }
  return false;
}

}  // namespace paint
