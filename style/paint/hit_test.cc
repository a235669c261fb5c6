// Hit testing: the box under a viewport point, the layers front to back.
#include <cstdint>

#include "engine/viewport.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

struct HitWalk {
  RenderTree* tree;
  // The point is never converted: box origins have the scroll position taken off instead, so
  // rectangles and point compare directly.
  int32_t x, y;           // the point, viewport coordinates
  int32_t scroll_x, scroll_y;
  // Shared by the flows of every layer visited, so a fallback found in a front layer is still
  // there when the layers behind it have been tried.
  PaintHitRecord* record;
};

// The first item of the container's lines that holds the point, or 0.
CellRef HitTestLineContainer(HitWalk* hw, CellRef container, int32_t ox, int32_t oy) {
  RenderTree* tree = hw->tree;
  // ox and oy are the origin of the container's parent with the scroll already taken off, so lx
  // and ly are viewport coordinates too.
  int32_t lx = Add(ox, W(tree, container, CONT_X));
  int32_t ly = Add(oy, W(tree, container, CONT_Y));
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (!list) return 0;
  for (CellRef line = Links(tree, list)->first_child; line; line = Links(tree, line)->next) {
    if (Kind(tree, line) != KIND_LINE) continue;
    CellRef last = Box_GetRef(tree, line, LINE_LAST);
    // LINE_LAST is inclusive: the step to the next item is taken only from items before it, so the
    // walk stays within this line.
    for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
         item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
      Rect r;
      if (ItemHitRect(tree, line, item, lx, ly, &r) && Holds(r, hw->x, hw->y)) {
        // Written only on a hit. When a block answers, the rectangle stays as the caller reset it.
        hw->record->rect = r;
        return item;
      }
    }
  }
  return 0;
}

// The visible block that answers for the point, or 0.
CellRef HitTestFlow(HitWalk* hw, CellRef flow) {
  RenderTree* tree = hw->tree;
  int32_t ox = 0, oy = 0;
  // The walk reports no event for the flow itself, so its ancestors' offsets have to be in the
  // origin before the first box is looked at.
  Lay_AddAncestorOffsets(tree, flow, &ox, &oy);
  ox = Add(ox, -hw->scroll_x);
  oy = Add(oy, -hw->scroll_y);
  FlowWalk walk(tree, flow);
  CellRef node;
  bool enter;
  while (walk.Next(&node, &enter)) {
    switch (Kind(tree, node)) {
      case BOX_KIND_GROUP: {
        // A flow that is not in place is reached through its own layer. Skip() also suppresses its
        // leave event, so its offsets are neither added nor taken back.
        if (!FlowInPlace(tree, node)) {
          if (enter) walk.Skip();
          break;
        }
        // Enter adds the offset and leave subtracts the same one, so a following sibling sees the
        // parent's origin again.
        int32_t sign = enter ? 1 : -1;
        ox = Add(ox, sign * W(tree, node, lay::GROUP_X));
        oy = Add(oy, sign * W(tree, node, lay::GROUP_Y));
        break;
      }
      case BOX_KIND_CELL:
        ox = Add(ox, (enter ? 1 : -1) * W(tree, node, lay::CELL_X));
        oy = Add(oy, (enter ? 1 : -1) * W(tree, node, lay::CELL_Y));
        break;
      case BOX_KIND_TABLE:
      case lay::KIND_CAPTION:
        ox = Add(ox, (enter ? 1 : -1) * W(tree, node, lay::TABLE_X));
        oy = Add(oy, (enter ? 1 : -1) * W(tree, node, lay::TABLE_Y));
        break;
      case lay::KIND_MARQUEE:
        // Answers on leave, once nothing inside has taken the point, and without a rectangle test
        // of its own.
        if (!enter) return node;
        break;
      case BOX_KIND_BLOCK: {
        int32_t dx, dy;
        RelativeOffset(tree, node, &dx, &dy);
        if (enter) {
          Rect border = BorderBox(tree, node, ox, oy);
          // The test box includes overflowing content, so a child sticking out of its block can
          // still be hit. On a miss the block's offset has not been added yet, and skipping needs
          // no undoing.
          if (!Holds(TestBox(tree, node, border), hw->x, hw->y)) {
            // A cell's flow block left out still holds back its row group.
            if (CellRef group = UnplacedRowGroup(tree, node, &ox, &oy)) walk.SkipPast(group);
            else walk.Skip();
            break;
          }
          // A button answers on enter, before its content is looked at, so the text inside it is
          // not returned in its place. The border box is tested again because the test box may be
          // larger. A block without a paint group of its own passes as visible.
          if ((StateOf(tree, node) & PAINT_STATE_BUTTON) && Holds(border, hw->x, hw->y) &&
              (!HasOwnPaintGroup(tree, node) || PaintGroup(tree, node)[S1_VISIBILITY] == kVisible)) {
            return node;
          }
          ox = Add(Add(ox, W(tree, node, BLOCK_X)), dx);
          oy = Add(Add(oy, W(tree, node, BLOCK_Y)), dy);
          break;
        }
        // Must come before the tests below, since BorderBox adds the block's position and relative
        // offset itself. With ox 10, BLOCK_X 5 and dx 2, children are placed from 17; leaving
        // restores 10, and BorderBox again gives 17.
        ox = Add(Add(ox, -W(tree, node, BLOCK_X)), -dx);
        oy = Add(Add(oy, -W(tree, node, BLOCK_Y)), -dy);
        const int32_t* g = PaintGroup(tree, node);
        // The root block ends the flow's walk either way. Without a background it returns 0, so
        // that layers further back get their turn, and is remembered only if no earlier block was.
        if (W(tree, node, BLOCK_CODE) == BLOCK_CODE_ROOT) {
          if (HasBackground(g)) return node;
          if (!hw->record->fallback) hw->record->fallback = node;
          return 0;
        }
        if (CellRef group = UnplacedRowGroup(tree, node, &ox, &oy)) {
          walk.SkipPast(group);
          break;
        }
        // A button that gets here failed its test on enter, so it becomes neither a hit nor the
        // fallback.
        if (StateOf(tree, node) & PAINT_STATE_BUTTON) break;
        if (!Holds(BorderBox(tree, node, ox, oy), hw->x, hw->y)) break;
        if (g[S1_VISIBILITY] != kVisible) break;
        if (HasBackground(g)) return node;
        // Leave events come for inner blocks before outer ones, so keeping the first block stored
        // keeps the innermost.
        if (!hw->record->fallback) hw->record->fallback = node;
        break;
      }
      case BOX_KIND_CONTAINER:
        if (enter) {
          if (CellRef item = HitTestLineContainer(hw, node, ox, oy)) return item;
          // The lines were searched above through the container's list, so the walk does not go
          // into them again.
          walk.Skip();
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

CellRef HitTestLayer(HitWalk* hw, CellRef top) {
  RenderTree* tree = hw->tree;
  CellRef hit = 0;
  // Returning true stops the layer walk, so hit holds the answer of the frontmost flow that has
  // one. A layer without a flow returns false and is passed over.
  FrontToBackLayers(tree, top, [&](CellRef layer) {
    CellRef flow = 0;
    for (CellRef f = Links(tree, layer)->first_child; f; f = Links(tree, f)->next) {
      if (Kind(tree, f) == BOX_KIND_GROUP) {
        flow = f;
        break;
      }
    }
    // A float's or an inline-block's flow stays in the block beside its line
    // container; its layer names it (as painting finds it).
    if (!flow) {
      const CellRef own = Box_GetRef(tree, layer, LAYER_GROUP);
      if (own && Kind(tree, own) == BOX_KIND_GROUP) flow = own;
    }
    if (flow) hit = HitTestFlow(hw, flow);
    return hit != 0;
  });
  return hit;
}

}  // namespace

CellRef Paint_HitTestRecord(RenderTree* tree, int32_t x, int32_t y, PaintHitRecord* record) {
  *record = PaintHitRecord{};
  CellRef root = tree->rootBox;
  if (!root || Kind(tree, root) != BOX_KIND_LAYER) return 0;
  HitWalk hw{tree, x, y, 0, 0, record};
  if (const auto* vp = static_cast<const Viewport*>(tree->viewport)) {
    hw.scroll_x = vp->scroll_x;
    hw.scroll_y = vp->scroll_y;
  }
  CellRef hit = HitTestLayer(&hw, root);
  // The fallback counts only after every layer has failed: a block with a background in a back
  // layer wins over one without a background in front of it.
  return hit ? hit : record->fallback;
}

CellRef Paint_HitTest(RenderTree* tree, int32_t x, int32_t y, Rect* out_rect) {
  PaintHitRecord record;
  CellRef hit = Paint_HitTestRecord(tree, x, y, &record);
  // Written on a miss as well, with the rectangle as the record was reset.
  if (out_rect) *out_rect = record.rect;
  return hit;
}
