// The selection as painting and the pen meet it: where the range starts and
// ends inside each painted flow, and pen selection through the text
// position under a point.
#include <utility>

#include "base/cs_names.h"
#include "engine/input_translation.h"
#include "engine/views.h"
#include "style/layout/box_removal.h"
#include "style/layout/page_text.h"
#include "style/layout/text_selection.h"
#include "style/paint/paint.h"

namespace {

// The range's two points in document order: false when nothing paints
// selected (empty, collapsed or unrelated).
bool Ordered(const RenderTree* tree, SelectionBoundary* start, SelectionBoundary* end) {
  const SelectionRange& r = tree->selection;
  if (!r.start.record || !r.end.record) return false;
  if (r.start.record == r.end.record && r.start.edge == r.end.edge &&
      r.start.offset == r.end.offset)
    return false;
  int order = Lay_CompareBoundaries(tree, &r.start, &r.end);
  if (order == LAY_BOUNDARY_UNRELATED) return false;
  *start = r.start;
  *end = r.end;
  if (order == LAY_BOUNDARY_AFTER) std::swap(*start, *end);
  return true;
}

bool After(const RenderTree* tree, const SelectionBoundary& a, const SelectionBoundary& b) {
  return Lay_CompareBoundaries(tree, &a, &b) == LAY_BOUNDARY_AFTER;
}
bool Before(const RenderTree* tree, const SelectionBoundary& a, const SelectionBoundary& b) {
  return Lay_CompareBoundaries(tree, &a, &b) == LAY_BOUNDARY_BEFORE;
}

void PrepareSelection(RenderTree* tree, CellRef flow, PaintContext* pc) {
  SelectionBoundary start, end;
  if (!Ordered(tree, &start, &end)) return;
  // While the frame shows a selection the focus highlight and rings keep
  // out of its way: a focused link inside it is drawn in its own colours.
  pc->selection_mode = 1;
  // P: before the content of the flow's first box's element; Q: after it.
  HitPosition first = {Coll_TreeLinks(&tree->store, flow)->first_child, 0};
  SelectionBoundary p;
  Lay_HitToBoundary(tree, &first, &p);
  if (!p.record) {
    // A flow without an owning element: its hits decide alone.
    Lay_BoundaryToHit(tree, &start, &pc->start_hit);
    Lay_BoundaryToHit(tree, &end, &pc->end_hit);
    return;
  }
  SelectionBoundary q = {p.record, 0, p.offset};
  if (Before(tree, end, p)) {
    pc->selection |= PAINT_SEL_STARTED | PAINT_SEL_ENDED;  // wholly before the flow
    return;
  }
  if (Before(tree, q, start)) return;  // wholly after it
  if (After(tree, start, p)) {
    Lay_BoundaryToHit(tree, &start, &pc->start_hit);
  } else {
    pc->selection |= PAINT_SEL_STARTED;
  }
  if (After(tree, q, end)) Lay_BoundaryToHit(tree, &end, &pc->end_hit);
}

void UpdateRunSelection(RenderTree* tree, PaintContext* pc, CellRef run, int32_t offset) {
  SelectionBoundary start, end;
  if (!Ordered(tree, &start, &end)) return;
  HitPosition at = {run, offset};
  SelectionBoundary b;
  Lay_HitToBoundary(tree, &at, &b);
  if (!b.record) return;
  if (pc->end_hit.box) {
    if (After(tree, end, b)) {
      pc->selection &= ~PAINT_SEL_ENDED;
    } else {
      pc->selection |= PAINT_SEL_ENDED;
    }
  }
  if (pc->start_hit.box) {
    if (After(tree, start, b)) {
      pc->selection &= ~PAINT_SEL_STARTED;
    } else {
      pc->selection |= PAINT_SEL_STARTED;
    }
  }
}

const PaintSelectionHooks kPaintHooks = {PrepareSelection, UpdateRunSelection};

const PageSelectionHooks kPageHooks = {
    Lay_StartSelectionAt,
    Lay_ExtendSelectionTo,
    [](RenderTree* tree) { Lay_SelectAll(tree, 1); },
    [](RenderTree* tree) { Lay_ClearSelection(tree, 1); },
    [](RenderTree* tree) { return Lay_HasSelection(tree); },
    [](RenderTree* tree, const char* line_break, int32_t limit) {
      return Lay_SelectionText(tree, line_break, limit);
    },
    [](RenderTree* tree, const uint8_t* text, int32_t length, int32_t options) {
      return Lay_FindText(tree, text, length, CS_UTF8, options);
    },
    [](RenderTree* tree, const Rect* rect) { return Lay_SelectInRect(tree, rect, 1); },
    Lay_CollapseSelection,
};

// The boundary point of the text position under a view point; record 0
// when there is none.
SelectionBoundary BoundaryAt(RenderTree* tree, int32_t x, int32_t y) {
  HitPosition hit{};
  SelectionBoundary b{};
  if (Paint_PositionAtPoint(tree, x, y, &hit)) Lay_HitToBoundary(tree, &hit, &b);
  return b;
}

}  // namespace

void Lay_StartSelectionAt(RenderTree* tree, int32_t x, int32_t y) {
  if (!tree) return;
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  if (frame && frame->view) Page_SetSelectionFrame(frame->view, frame);
  SelectionBoundary b = BoundaryAt(tree, x, y);
  // A collapsed range paints nothing: stored as it is, without a repaint.
  if (b.record) tree->selection = {b, b};
}

void Lay_ExtendSelectionTo(RenderTree* tree, int32_t x, int32_t y) {
  if (!tree || !tree->selection.start.record) return;
  SelectionBoundary b = BoundaryAt(tree, x, y);
  if (!b.record) return;
  SelectionRange range = {tree->selection.start, b};
  Lay_SetSelection(tree, &range, 1);
}

void Paint_InstallSelection() {
  Paint_InstallSelectionHooks(&kPaintHooks);
  Page_SetSelectionHooks(&kPageHooks);
  Lay_InstallSelection();
}

void Paint_RemoveSelection() {
  Paint_InstallSelectionHooks(nullptr);
  Page_SetSelectionHooks(nullptr);
  Lay_SetSelectionHooks(nullptr);
}
