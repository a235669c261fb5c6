// Consistency checks of a render tree for tests and fuzz targets: every
// reference between element records, boxes, marks, flow roots and layers
// names a record that is still part of the tree, and the links agree both
// ways where the tree keeps them both ways.
//
// Answers "" when the tree is consistent, else the first fault found.
#pragma once

#include <set>
#include <string>

#include "markup/render/render_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"

namespace box_checks {

// Walks the render tree's links to learn which refs are still part of it, then tests stored
// references against that. One walk from the root box gives the boxes, one from the store's root
// gives the element and text records, and one under each block's flow gives the marks. The sets
// must be full before the first check, since a reference may point forward to something met later
// in the walk. Checking stops at the first fault, whose message carries the ref of the cell that
// holds the bad reference.
inline void Collect(const RenderTree* tree, CellRef top, std::set<CellRef>* out) {
  if (!top) return;
  for (CellRef at = top; at;) {
    out->insert(at);
    CellRef child = Coll_TreeLinks(&tree->store, at)->first_child;
    if (child) {
      at = child;
      continue;
    }
    // Climbs from a leaf until an ancestor has a next sibling, stopping at `top` so that the
    // siblings of `top` stay out. For A with children B and C, where B holds D, the order is A, B,
    // D, C, and the climb from C reaches A and ends the loop.
    while (at && at != top && !Coll_TreeLinks(&tree->store, at)->next)
      at = Coll_TreeLinks(&tree->store, at)->parent;
    at = at && at != top ? Coll_TreeLinks(&tree->store, at)->next : 0;
  }
}

inline std::string CheckTree(const RenderTree* tree) {
  std::set<CellRef> boxes, marks, records;
  Collect(tree, tree->rootBox, &boxes);
  Collect(tree, tree->store.root, &records);
  // End marks hang from their blocks; inline marks below them.
  for (CellRef box : boxes) {
    // All blocks add to one set. A block with no flow passes 0, which Collect ignores.
    if (Box_Kind(tree, box) == BOX_KIND_BLOCK) Collect(tree, Box_GetRef(tree, box, BLOCK_FLOW), &marks);
  }
  // Accepts 0, so it serves optional references. Required ones use `count` directly, which refuses
  // 0 because Collect never inserts it.
  auto live = [&](CellRef ref) { return ref == 0 || boxes.count(ref) || marks.count(ref); };
  auto name = [](const char* what, CellRef at) { return std::string(what) + " " + std::to_string(at); };
  for (CellRef r : records) {
    uint32_t kind = Box_Kind(tree, r);
    if (kind == BOX_KIND_TEXT_RECORD) {
      // A text record may have no run, but one it names must be in the tree and still be a text
      // run.
      CellRef run = Box_GetRef(tree, r, 1);
      if (run && (!boxes.count(run) || Box_Kind(tree, run) != BOX_KIND_TEXT_RUN))
        return name("text record names a lost run", r);
      continue;
    }
    if (kind != BOX_KIND_ELEMENT) continue;
    CellRef principal = Box_GetRef(tree, r, ELEM_PRINCIPAL);
    uint8_t layout_class = Doc_NodeByte8(&tree->store, r);
    if (!principal) {
      if (layout_class != LC_NONE) return name("element without a box keeps a class", r);
      continue;
    }
    if (!live(principal)) return name("element names a lost box", r);
    uint32_t box_kind = Box_Kind(tree, principal);
    // The link back is compared only for blocks and flow marks; a principal of another kind needs
    // only to be in the tree.
    if (box_kind == BOX_KIND_BLOCK && Box_GetRef(tree, principal, BLOCK_ELEMENT) != r)
      return name("block does not name its element", r);
    if (box_kind == BOX_KIND_FLOW && Box_GetRef(tree, principal, FLOW_ELEMENT) != r)
      return name("mark does not name its element", r);
  }
  for (CellRef box : boxes) {
    switch (Box_Kind(tree, box)) {
      case BOX_KIND_LAYER:
        if (!live(Box_GetRef(tree, box, LAYER_CURSOR)) || !live(Box_GetRef(tree, box, LAYER_PAUSED_LINES)) ||
            !live(Box_GetRef(tree, box, LAYER_MEASURED_TABLE)))
          return name("layer's format state names a lost box", box);
        // A layer needs its flow just as a float layer does, so the two cases must stay in this
        // order.
        [[fallthrough]];
      case BOX_KIND_FLOAT_LAYER:
        if (!boxes.count(Box_GetRef(tree, box, LAYER_GROUP))) return name("layer lost its flow", box);
        break;
      case BOX_KIND_GROUP:
        if (!live(Box_GetRef(tree, box, GROUP_PLACEHOLDER)) || !live(Box_GetRef(tree, box, GROUP_LAYER)) ||
            !live(Box_GetRef(tree, box, GROUP_CONTAINING)))
          return name("flow root names a lost box", box);
        break;
      case BOX_KIND_BLOCK: {
        CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
        // Only membership is tested here, so a block may name an element whose principal is
        // another box.
        if (element && !records.count(element)) return name("block names a lost element", box);
        break;
      }
      case BOX_KIND_TEXT_RUN:
        if (!marks.count(Box_GetRef(tree, box, 1))) return name("run names a lost mark", box);
        if (Box_Kind(tree, Coll_TreeLinks(&tree->store, box)->parent) != BOX_KIND_CONTAINER)
          return name("run outside a line container", box);
        break;
      case BOX_KIND_INLINE_BOX:
        if (!marks.count(Box_GetRef(tree, box, INLINE_FLOW)) || !live(Box_GetRef(tree, box, INLINE_END)))
          return name("inline box names a lost box", box);
        break;
      case BOX_KIND_FLOAT_MARK:
        if (!boxes.count(Box_GetRef(tree, box, 2))) return name("float placeholder lost its flow", box);
        break;
      case BOX_KIND_POSITIONED_MARK:
        if (!boxes.count(Box_GetRef(tree, box, 1)) || !live(Box_GetRef(tree, box, 2)))
          return name("positioned placeholder names a lost box", box);
        break;
      case BOX_KIND_LAYER_REF:
        if (!boxes.count(Box_GetRef(tree, box, 1))) return name("layer reference lost its layer", box);
        break;
      case LAY_KIND_INLINE_BLOCK:
        if (!marks.count(Box_GetRef(tree, box, 1)) || !boxes.count(Box_GetRef(tree, box, 10)))
          return name("inline-block names a lost box", box);
        break;
      default:
        break;
    }
  }
  for (CellRef mark : marks) {
    // FLOW_ELEMENT and FLOW_SHOWN are read only from flow marks; marks of other kinds are passed
    // over.
    if (Box_Kind(tree, mark) != BOX_KIND_FLOW) continue;
    CellRef element = Box_GetRef(tree, mark, FLOW_ELEMENT);
    if (element && !records.count(element)) return name("mark names a lost element", mark);
    if (!live(Box_GetRef(tree, mark, FLOW_SHOWN))) return name("mark shows a lost box", mark);
  }
  // The resume point is held in the tree itself, so the loops over the sets don't reach it.
  if (!live(tree->inlineResume.container) || !live(tree->inlineResume.item))
    return "the open line names a lost box";
  int dirty = 0;
  for (CellRef box : boxes) {
    // Recounts the dirty layers to compare with the running total. With one layer flagged and a
    // dirtyCount of 2, the answer is "dirty count 2 for 1 layers".
    if (Box_Kind(tree, box) == BOX_KIND_LAYER && (Box_GetI32(tree, box, LAYER_STATE) & LAYER_DIRTY)) ++dirty;
  }
  if (dirty != tree->dirtyCount)
    return "dirty count " + std::to_string(tree->dirtyCount) + " for " + std::to_string(dirty) + " layers";
  return "";
}

}  // namespace box_checks
