// The frame's text selection (see text_selection.h).
#include "style/layout/text_selection.h"

#include "base/tree_store.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_removal.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"

namespace {

uint32_t KindOf(const RenderTree* tree, CellRef record) {
  return record ? Box_Kind(tree, record) : ~0u;
}

const TreeLinks* LinksOf(const RenderTree* tree, CellRef record) {
  return Coll_TreeLinks(&tree->store, record);
}

bool SameBoundary(const SelectionBoundary& a, const SelectionBoundary& b) {
  return a.record == b.record && a.edge == b.edge && a.offset == b.offset;
}

bool SameRange(const SelectionRange& a, const SelectionRange& b) {
  return SameBoundary(a.start, b.start) && SameBoundary(a.end, b.end);
}

// Empty or collapsed: nothing selected.
bool Blank(const SelectionRange& r) {
  return r.start.record == 0 || SameBoundary(r.start, r.end);
}

// The whole viewport is invalidated; `flush` repaints it at once.
void RepaintView(RenderTree* tree, bool flush = true) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  auto* viewport = static_cast<Viewport*>(tree->viewport);
  if (!frame || !viewport) return;
  Rect all = {0, 0, Page_ViewportWidth(viewport), Page_ViewportHeight(viewport)};
  Frm_InvalidateRect(&frame->draw, &all);
  if (flush) Frm_FlushRepaint(&frame->draw);
}

// Another frame's range goes (repainted); this frame's stays when it
// already holds the selection.
void BecomeSelectionFrame(RenderTree* tree) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  if (frame && frame->view && frame->view->selection_frame != frame)
    Page_SetSelectionFrame(frame->view, frame);
}

// The element record of a line item's element mark (word 1).
CellRef ElementOfMark(const RenderTree* tree, CellRef item) {
  CellRef mark = Box_GetRef(tree, item, OBJ_FLOW);
  if (!mark || KindOf(tree, mark) != BOX_KIND_FLOW) return 0;
  return Box_GetRef(tree, mark, FLOW_ELEMENT);
}

// The child of `element` of the given kind whose word 1 is `box`.
CellRef ChildLinkedTo(const RenderTree* tree, CellRef element, uint32_t kind, CellRef box) {
  if (!element || KindOf(tree, element) != BOX_KIND_ELEMENT) return 0;
  for (CellRef c = LinksOf(tree, element)->first_child; c; c = LinksOf(tree, c)->next) {
    if (KindOf(tree, c) == kind && Box_GetRef(tree, c, 1) == box) return c;
  }
  return 0;
}

// Calls visit(record, run) for each text record with a run, in document
// order from the root element.
template <typename Visit>
void EachTextRecord(RenderTree* tree, Visit visit) {
  TreeWalker walker;
  CellRef root = tree->rootElement;
  Coll_TreeWalkInit(&walker, root, 1);
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
    if (!node || (node == root && edge == 0)) break;
    if (edge != 1 || KindOf(tree, node) != BOX_KIND_TEXT_RECORD) continue;
    CellRef run = Box_GetRef(tree, node, 1);
    if (run && KindOf(tree, run) == BOX_KIND_TEXT_RUN) visit(node, run);
  }
}

bool Intersects(const Rect& a, const Rect& b) {
  return int64_t(a.x) < int64_t(b.x) + b.width && int64_t(b.x) < int64_t(a.x) + a.width &&
         int64_t(a.y) < int64_t(b.y) + b.height && int64_t(b.y) < int64_t(a.y) + a.height;
}

// The fragment of `run` that meets the rectangle first (or last): 1 and its
// start and length.
bool FragmentIn(RenderTree* tree, CellRef run, const Rect& rect, int32_t scroll_x,
                int32_t scroll_y, bool last, int32_t* start, int32_t* length) {
  bool found = false;
  for (CellRef f = LinksOf(tree, run)->first_child; f; f = LinksOf(tree, f)->next) {
    if (KindOf(tree, f) != BOX_KIND_TEXT_DATA) continue;
    int32_t y = Box_GetI32(tree, f, FRAG_Y);
    if (y == INT32_MIN) continue;
    int32_t x = Box_GetI32(tree, f, FRAG_X);
    Lay_AddAncestorOffsets(tree, f, &x, &y);
    Rect box = {x - scroll_x, y - scroll_y, Box_GetI32(tree, f, FRAG_WIDTH),
                Box_GetI32(tree, f, FRAG_HEIGHT)};
    if (!Intersects(box, rect)) continue;
    *start = Box_GetI32(tree, f, FRAG_START);
    *length = Box_GetI32(tree, f, FRAG_LENGTH);
    found = true;
    if (!last) return true;
  }
  return found;
}

// Removal runs in the middle of a change of the boxes: the highlight goes
// with the next repaint, never one of a half-removed tree.
const LaySelectionHooks kRemovalHooks = {
    [](const RenderTree* tree, CellRef record) { return Lay_IsSelectionEnd(tree, record); },
    [](RenderTree* tree) {
      const bool shown = !Blank(tree->selection);
      tree->selection = SelectionRange{};
      if (shown) RepaintView(tree, false);
    },
};

}  // namespace

int Lay_SetSelection(RenderTree* tree, const SelectionRange* range, int repaint) {
  if (!tree) return 0;
  SelectionRange next = range ? *range : SelectionRange{};
  if (SameRange(next, tree->selection)) return 0;
  if (Blank(next) && Blank(tree->selection)) return 0;
  tree->selection = next;
  if (repaint) RepaintView(tree);
  return 1;
}

void Lay_ClearSelection(RenderTree* tree, int repaint) {
  if (!tree) return;
  // A collapsed range shows nothing but still names its record, which may
  // be about to go: it is dropped without a repaint.
  if (Blank(tree->selection)) {
    tree->selection = SelectionRange{};
    return;
  }
  SelectionRange empty{};
  Lay_SetSelection(tree, &empty, repaint);
}

void Lay_SelectAll(RenderTree* tree, int repaint) {
  if (!tree || !tree->rootElement) return;
  SelectionRange all = {{tree->rootElement, 1, 0}, {tree->rootElement, 0, 0}};
  Lay_SetSelection(tree, &all, repaint);
}

void Lay_CollapseSelection(RenderTree* tree) {
  if (!tree || Blank(tree->selection)) return;
  SelectionRange collapsed = {tree->selection.start, tree->selection.start};
  Lay_SetSelection(tree, &collapsed, 1);
}

int Lay_SelectInRect(RenderTree* tree, const Rect* rect, int repaint) {
  if (!tree || !rect || !tree->rootBox || !tree->rootElement) return 0;
  auto* viewport = static_cast<Viewport*>(tree->viewport);
  const int32_t sx = viewport ? viewport->scroll_x : 0, sy = viewport ? viewport->scroll_y : 0;
  // The first fragment meeting the rectangle starts the range, the last
  // one ends it.
  SelectionRange range{};
  EachTextRecord(tree, [&](CellRef record, CellRef run) {
    int32_t start = 0, length = 0;
    if (!range.start.record && FragmentIn(tree, run, *rect, sx, sy, false, &start, &length))
      range.start = {record, 1, start};
    if (range.start.record && FragmentIn(tree, run, *rect, sx, sy, true, &start, &length))
      range.end = {record, 1, start + length};
  });
  // A rectangle touching no text changes nothing, not even which frame
  // holds the selection.
  if (!range.start.record || !range.end.record) return 0;
  BecomeSelectionFrame(tree);
  return Lay_SetSelection(tree, &range, repaint);
}

int Lay_HasSelection(const RenderTree* tree) {
  return tree && !Blank(tree->selection) ? 1 : 0;
}

int Lay_IsSelectionEnd(const RenderTree* tree, CellRef record) {
  if (!tree || !record || !tree->selection.start.record) return 0;
  return tree->selection.start.record == record || tree->selection.end.record == record ? 1 : 0;
}

CellRef Lay_RecordOfBox(const RenderTree* tree, CellRef box) {
  if (!tree || !box) return 0;
  switch (KindOf(tree, box)) {
    case BOX_KIND_SUBFRAME:
    case BOX_KIND_INLINE_OBJECT:
    case BOX_KIND_CONTROL:
    case BOX_KIND_PLUGIN:
      return ElementOfMark(tree, box);
    case BOX_KIND_BLOCK:
      return Box_GetRef(tree, box, BLOCK_ELEMENT);
    case BOX_KIND_TEXT_RUN: {
      CellRef mark = Box_GetRef(tree, box, RUN_MARK);
      if (!mark || KindOf(tree, mark) != BOX_KIND_FLOW) return 0;
      return ChildLinkedTo(tree, Box_GetRef(tree, mark, FLOW_ELEMENT), BOX_KIND_TEXT_RECORD, box);
    }
    case BOX_KIND_LINE_BREAK:
      return ChildLinkedTo(tree, ElementOfMark(tree, box), BOX_KIND_ELEMENT, box);
    default:
      return 0;
  }
}

void Lay_HitToBoundary(const RenderTree* tree, const HitPosition* hit, SelectionBoundary* out) {
  *out = SelectionBoundary{};
  if (!tree || !hit || !hit->box) return;
  CellRef record = Lay_RecordOfBox(tree, hit->box);
  if (!record) return;
  if (KindOf(tree, record) == BOX_KIND_TEXT_RECORD) {
    *out = {record, 1, hit->offset};
  } else {
    *out = {record, hit->offset == 0 ? 1 : 0, 0};
  }
}

void Lay_BoundaryToHit(const RenderTree* tree, const SelectionBoundary* boundary,
                       HitPosition* out) {
  *out = HitPosition{};
  if (!tree || !boundary || !boundary->record) return;
  CellRef record = boundary->record;
  if (KindOf(tree, record) == BOX_KIND_TEXT_RECORD) {
    *out = {Box_GetRef(tree, record, 1), boundary->offset};
    return;
  }
  if (KindOf(tree, record) != BOX_KIND_ELEMENT) return;
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  if (box && KindOf(tree, box) == BOX_KIND_FLOW) {
    CellRef mark = box;
    box = Box_GetRef(tree, mark, FLOW_SHOWN);
    if (!box) {
      // An inline element shown without boxes stands where its start box
      // would: either edge is the start of its content (its first text, or
      // before its first item).
      CellRef content = Lay_InlineContentBox(tree, record, false);
      if (content && KindOf(tree, content) == BOX_KIND_TEXT_RUN) {
        *out = {content, Box_GetI32(tree, content, RUN_START)};
      } else if (content) {
        *out = {content, 0};
      }
      return;
    }
  }
  if (box) *out = {box, boundary->edge == 1 ? 0 : 1};
}

int Lay_CompareBoundaries(const RenderTree* tree, const SelectionBoundary* a,
                          const SelectionBoundary* b) {
  int order =
      Coll_TreeComparePositions(&tree->store, a->record, a->edge, b->record, b->edge);
  if (order == COLL_TREE_SAME)
    return a->offset > b->offset ? LAY_BOUNDARY_AFTER : LAY_BOUNDARY_BEFORE;
  if (order == COLL_TREE_APART) return LAY_BOUNDARY_UNRELATED;
  return order == COLL_TREE_AFTER ? LAY_BOUNDARY_AFTER : LAY_BOUNDARY_BEFORE;
}

void Lay_InstallSelection() {
  Lay_SetSelectionHooks(&kRemovalHooks);
}
