// Positioned boxes: the axis solver, the containing block and the placement
// of absolute and fixed flows.
#include "style/layout/positioned.h"

#include <algorithm>

#include "style/layout/block_layout.h"
#include "style/layout/layout_common.h"

using namespace lay;

namespace {

// The order top, right, bottom, left must match the consecutive words BLOCK_MARGIN_TOP,
// S0_BORDER_TOP and S0_PADDING_TOP, because LayoutPositioned adds a side number to them.
constexpr int TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3;  // sides of the edge records

// The axis records of a box, packed from and unpacked into its metrics.
void PackAxis(BoxMetricDecls* m, bool horizontal, DeclarationRecord out[AXIS_SLOTS]) {
  // Copies, not references: the solver changes only the slots, so each caller has to run
  // UnpackAxis before the metrics show the result. One set of slot numbers lets the same solver
  // serve both axes.
  out[AXIS_M1] = m->margin[horizontal ? LEFT : TOP];
  out[AXIS_M2] = m->margin[horizontal ? RIGHT : BOTTOM];
  out[AXIS_SIZE] = horizontal ? m->width : m->height;
  out[AXIS_START] = horizontal ? m->left : m->top;
  out[AXIS_END] = horizontal ? m->right : m->bottom;
}

void UnpackAxis(BoxMetricDecls* m, bool horizontal, const DeclarationRecord in[AXIS_SLOTS]) {
  m->margin[horizontal ? LEFT : TOP] = in[AXIS_M1];
  m->margin[horizontal ? RIGHT : BOTTOM] = in[AXIS_M2];
  (horizontal ? m->width : m->height) = in[AXIS_SIZE];
  (horizontal ? m->left : m->top) = in[AXIS_START];
  (horizontal ? m->right : m->bottom) = in[AXIS_END];
}

// Solves one axis, then re-solves with the size held to min or max until it
// lies inside them (twice at most: the limits are ordered).
void SolveAxisWithLimits(BoxMetricDecls* m, bool horizontal, int32_t available, int32_t base,
                         bool* changed) {
  // Holds the input of each round. The solver replaces auto in its slots, so a second round must
  // start from the declared values again, or margins and offsets would stay frozen at the first
  // result.
  DeclarationRecord declared[AXIS_SLOTS];
  PackAxis(m, horizontal, declared);
  int32_t min = Num(horizontal ? m->min_width : m->min_height);
  int32_t max = Num(horizontal ? m->max_width : m->max_height);
  DeclarationRecord slots[AXIS_SLOTS];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < AXIS_SLOTS; ++i) slots[i] = declared[i];
    Lay_SolveAbsoluteAxis(available, base, slots, changed);
    int32_t size = Num(slots[AXIS_SIZE]);
    // A negative size means the content decides it, so there is nothing to hold to the limits yet.
    if (size < 0 || (size >= min && size <= max)) break;
    // Only the size is fixed for the next round; auto margins stay auto. With 500 available, both
    // offsets 0, auto width, auto margins and a maximum of 300, the first round gives 500 and the
    // second takes 300 and splits the remaining 200 into margins of 100 each.
    SetPx(&declared[AXIS_SIZE], size > max ? max : min);
  }
  UnpackAxis(m, horizontal, slots);
}

// Call this and VerticalExtras only once percentages are resolved, since they add the plain
// numbers and take no account of units.
int32_t HorizontalExtras(const BoxMetricDecls& m) {
  return Num(m.padding[LEFT]) + Num(m.padding[RIGHT]) + Num(m.border_width[LEFT]) +
         Num(m.border_width[RIGHT]);
}
int32_t VerticalExtras(const BoxMetricDecls& m) {
  return Num(m.padding[TOP]) + Num(m.padding[BOTTOM]) + Num(m.border_width[TOP]) +
         Num(m.border_width[BOTTOM]);
}

// The principal box of the nearest ancestor element linked to a block. Answers 0 without an
// element or such an ancestor, and callers must allow for that.
CellRef InheritanceContainer(const RenderTree* tree, CellRef element) {
  CellRef owner = element ? Box_FindAncestorLinkedToBlock(tree, element) : 0;
  return owner ? Box_GetRef(tree, owner, ELEM_PRINCIPAL) : 0;
}

// Sets or clears just the one bit and keeps the rest of the type word. A flow that is not
// FLOW_ABSOLUTE, such as a fixed one, always ends with the bit clear, whatever the solver
// reported.
void SetFlowDependsOnContainer(RenderTree* tree, CellRef flow_root, bool changed) {
  int32_t word = W(tree, flow_root, GROUP_TYPE);
  bool on = changed && (word & FLOW_KIND_MASK) == FLOW_ABSOLUTE;
  SetW(tree, flow_root, GROUP_TYPE,
       on ? word | FLOW_DEPENDS_ON_CONTAINER : word & ~FLOW_DEPENDS_ON_CONTAINER);
}

int32_t BorderOf(RenderTree* tree, CellRef box, int word) {
  return box ? Box_GetStyle0(tree, box)->value[word] : 0;
}

// A start or end offset for the late placement: pixels, a percentage of
// `base`, any other unit 0.
int32_t OffsetValue(const DeclarationRecord& r, int32_t base) {
  if (!IsNumber(r)) return 0;
  if (IsPercent(r)) return MulDiv(base, Num(r), 100);
  if ((r.flags & CSS_UNIT_MASK) == CSS_UNIT_PX && r.kind == CSS_KIND_INTEGER) return Num(r);
  return 0;
}

}  // namespace

void Lay_SolveAbsoluteAxis(int32_t available, int32_t base, DeclarationRecord s[AXIS_SLOTS],
                           bool* changed) {
  // After this loop each slot is either a number or auto, the two cases told apart below. A
  // percentage raises `changed` because its pixels follow the size of the container.
  for (int i = 0; i < AXIS_SLOTS; ++i) {
    if (IsPercent(s[i])) {
      SetPx(&s[i], MulDiv(base, Num(s[i]), 100));
      *changed = true;
    } else if (IsInherit(s[i]) || !IsNumber(s[i])) {
      SetAuto(&s[i]);
    }
  }
  DeclarationRecord* m1 = &s[AXIS_M1];
  DeclarationRecord* m2 = &s[AXIS_M2];
  DeclarationRecord* size = &s[AXIS_SIZE];
  DeclarationRecord* a = &s[AXIS_START];
  DeclarationRecord* b = &s[AXIS_END];
  auto zero_auto_margins = [&] {
    if (IsAuto(*m1)) SetPx(m1, 0);
    if (IsAuto(*m2)) SetPx(m2, 0);
  };
  // Nothing is given: the size becomes -1, the mark for a size taken from the content, and the
  // offsets 0. Callers that want the static position must test for auto before solving, because
  // this erases it.
  if (IsAuto(*a) && IsAuto(*size) && IsAuto(*b)) {
    SetPx(a, 0);
    SetPx(b, 0);
    SetPx(size, -1);
    zero_auto_margins();
    return;
  }
  if (!IsAuto(*a) && !IsAuto(*size) && !IsAuto(*b)) {
    *changed = true;
    // Computed in 64 bits and then saturated, so extreme lengths cannot wrap. The rest is negative
    // when offsets and size together exceed the available space.
    int32_t rest = Sat(static_cast<int64_t>(available) - Num(*b) - Num(*a) - Num(*size));
    if (!IsAuto(*m1)) {
      SetPx(m1, 0);
      SetPx(m2, rest);
    } else if (IsAuto(*m2)) {
      // Halves can differ by a pixel, and the end margin takes the remainder: a rest of 101 gives
      // 50 and 51, so the sum stays exact.
      SetPx(m1, rest / 2);
      SetPx(m2, rest - rest / 2);
    } else {
      SetPx(m1, rest);
    }
    return;
  }
  // From here on at least one of start, size and end is auto and takes up the slack, so auto
  // margins count as 0.
  zero_auto_margins();
  int64_t room = static_cast<int64_t>(available) - Num(*m2) - Num(*m1);
  if (IsAuto(*a)) {
    if (IsAuto(*size)) {
      *changed = true;
      // Only the end is given. The start cannot be known until the content has a size, so 0 is
      // provisional; Lay_PlaceFromRightBottom works out the real position from the finished box.
      SetPx(a, 0);
      SetPx(size, -1);
      return;
    }
    if (IsAuto(*b)) {
      // Only the size is given: the box is centred. With 500 available, no margins and a size of
      // 201, 299 is free, giving a start of 149 and an end of 150. A box too large for the room
      // starts at 0.
      int64_t free = std::max<int64_t>(room - Num(*size), 0);
      SetPx(a, Sat(free >> 1));
      SetPx(b, Sat(free - (free >> 1)));
      return;
    }
  }
  // Only the start is given, so the size is left to the content and the end needs no position of
  // its own.
  if (IsAuto(*size) && IsAuto(*b)) {
    SetPx(b, 0);
    SetPx(size, -1);
    return;
  }
  if (IsAuto(*a)) {
    *changed = true;
    // Exactly one slot is still auto in this last chain. For example, 500 available, margins of 10
    // each, an end of 20 and a size of 100 give a start of 360.
    SetPx(a, Sat(std::max<int64_t>(room - Num(*b) - Num(*size), 0)));
  } else if (IsAuto(*size)) {
    *changed = true;
    // Stopping at 0 matters beyond avoiding a negative length: a negative size would be read as
    // one taken from the content.
    SetPx(size, Sat(std::max<int64_t>(room - Num(*b) - Num(*a), 0)));
  } else if (IsAuto(*b)) {
    SetPx(b, Sat(std::max<int64_t>(room - Num(*a) - Num(*size), 0)));
  }
}

void Lay_SolvePositionedBox(RenderTree* tree, CellRef element, CellRef container,
                            const StyleRecord* container_geometry, int32_t width, int32_t height,
                            BoxMetricDecls* m, bool* static_x, bool* static_y, bool* changed) {
  // The order matters: collect, resolve percentages, note which axes are static, then solve. The
  // solver leaves no slot auto, so the static tests would fail after it.
  CollectMetrics(tree, element, m);
  *changed = Lay_ResolveBoxPercentages(m, width, height, tree, container, container_geometry) != 0;
  // Left and right both auto keep the static position, except that a given
  // width centres the box (a deliberate departure from the usual rules).
  *static_x = IsAuto(m->left) && IsAuto(m->right) && IsAuto(m->width);
  *static_y = IsAuto(m->top) && IsAuto(m->bottom);
  bool horizontal_changed = false, vertical_changed = false;
  // Paddings and borders come off the available space because the size slot excludes them, while
  // percentages still refer to the full width of the container. Limits are applied to each axis
  // separately.
  SolveAxisWithLimits(m, true, Sat(static_cast<int64_t>(width) - HorizontalExtras(*m)), width,
                      &horizontal_changed);
  SolveAxisWithLimits(m, false, Sat(static_cast<int64_t>(height) - VerticalExtras(*m)), height,
                      &vertical_changed);
  *changed = *changed || horizontal_changed || vertical_changed;
}

void Lay_GetPositionedContainer(const RenderTree* tree, CellRef flow_root, int32_t* width,
                                int32_t* height, CellRef* box) {
  // Three sources of the size: the visible view for a fixed flow, the layout view when the
  // containing block is the root, otherwise the containing block inside its borders. `box` may be
  // null.
  int32_t kind = W(tree, flow_root, GROUP_TYPE) & FLOW_KIND_MASK;
  if (kind == FLOW_FIXED) {
    LayoutViewGeometry g = ViewGeometry(tree);
    *width = g.visibleWidth;
    *height = g.visibleHeight;
    // A fixed flow is still given a box, the first block in the root layer's flow, so that callers
    // can add its border. It is 0 when the root box is no layer or holds no block.
    CellRef root_flow = tree->rootBox && Kind(tree, tree->rootBox) == BOX_KIND_LAYER
                            ? Box_GetRef(tree, tree->rootBox, LAYER_GROUP)
                            : 0;
    CellRef first = root_flow ? FirstChild(tree, root_flow) : 0;
    while (first && Kind(tree, first) != BOX_KIND_BLOCK) first = Links(tree, first)->next;
    if (box) *box = first;
    return;
  }
  CellRef containing = Box_GetRef(tree, flow_root, GROUP_CONTAINING);
  if (box) *box = containing;
  // Without a containing block both sizes are -1, meaning unknown rather than empty.
  if (!containing) {
    *width = *height = -1;
    return;
  }
  if (W(tree, containing, BLOCK_CODE) == BLOCK_CODE_ROOT) {
    LayoutViewGeometry g = ViewGeometry(tree);
    *width = g.layoutWidth;
    *height = g.layoutHeight;
    return;
  }
  // Borders are removed but paddings kept: a block 300 wide with borders of 5 gives 290. The cast
  // is needed because Box_GetStyle0 takes a tree that is not const.
  const int32_t* v = Box_GetStyle0(const_cast<RenderTree*>(tree), containing)->value;
  *width = std::max(W(tree, containing, BLOCK_WIDTH) - v[S0_BORDER_LEFT] - v[S0_BORDER_RIGHT], 0);
  *height = std::max(W(tree, containing, BLOCK_HEIGHT) - v[S0_BORDER_TOP] - v[S0_BORDER_BOTTOM], 0);
}

void Lay_GetContainingSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height,
                           CellRef* box) {
  *width = *height = -1;
  if (box) *box = 0;
  CellRef principal = element ? Box_GetRef(tree, element, ELEM_PRINCIPAL) : 0;
  // The outputs already hold -1, -1 and 0, so each early return, and a node kind not listed below,
  // reports an unknown size.
  if (!principal) return;
  switch (Doc_NodeByte8(&tree->store, element)) {
    case 5: case 14: case 10: case 23: case 27: case 31: case 35: {
      // The element's own flow root decides here, by the same rules the placement uses.
      CellRef flow_root = Box_FindAncestorOfKind(tree, principal, BOX_KIND_GROUP);
      if (flow_root) Lay_GetPositionedContainer(tree, flow_root, width, height, box);
      return;
    }
    case 8: case 21: case 25: case 29: case 33: {
      CellRef line = Box_FindAncestorOfKind(tree, principal, BOX_KIND_CONTAINER);
      CellRef block = Box_FindAncestorOfKind(tree, principal, BOX_KIND_BLOCK);
      // Width and height come from different boxes: the width of the enclosing line, but the
      // height of the enclosing block. Either keeps -1 if its box is not found.
      if (line) *width = W(tree, line, CONT_LINE_WIDTH);
      if (block) *height = Box_GetStyle0(tree, block)->value[S0_EXTRA_HEIGHT];
      if (box) *box = block;
      return;
    }
    case 9: case 22: case 26: case 30: case 34:
    case 11: case 24: case 28: case 32: case 36: {
      CellRef block = Box_FindAncestorOfKind(tree, principal, BOX_KIND_BLOCK);
      if (!block) return;
      const int32_t* v = Box_GetStyle0(tree, block)->value;
      // A negative width means not known yet and is passed on as -1; a known one loses paddings
      // and borders and stops at 0.
      int32_t outer = W(tree, block, BLOCK_WIDTH);
      *width = outer < 0 ? -1
                         : std::max(outer - v[S0_PADDING_LEFT] - v[S0_PADDING_RIGHT] -
                                        v[S0_BORDER_LEFT] - v[S0_BORDER_RIGHT],
                                    0);
      // A height of 0 also counts as unknown here, so percentages are not taken of it.
      int32_t used = v[S0_EXTRA_HEIGHT];
      *height = used < 1 ? -1 : used;
      if (box) *box = block;
      return;
    }
    default:
      return;
  }
}

void Lay_PlacePositionedBox(RenderTree* tree, CellRef flow_root, CellRef containing, int32_t left,
                            int32_t top, bool static_x, bool static_y) {
  // The placeholder marks where the box would have stood in the normal flow. Without one, a static
  // axis falls back to offset 0 in the containing block.
  CellRef placeholder = Box_GetRef(tree, flow_root, GROUP_PLACEHOLDER);
  CellRef line = placeholder ? Box_FindAncestorOfKind(tree, placeholder, BOX_KIND_CONTAINER) : 0;
  struct Axis {
    bool at_static;
    int32_t offset;
    int position_word, line_word, item_word, border_word;
  } axes[] = {{static_x, left, GROUP_X, GROUP_STATIC_X_LINE, ITEM_X, S0_BORDER_LEFT},
              {static_y, top, GROUP_Y, GROUP_STATIC_Y_LINE, ITEM_Y, S0_BORDER_TOP}};
  for (const Axis& axis : axes) {
    // Each axis decides for itself, so a box can take x from its placeholder and y from `top`. A
    // placeholder position is stored together with its line.
    bool from_placeholder = axis.at_static && placeholder;
    int64_t position = from_placeholder ? W(tree, placeholder, axis.item_word)
                                        : static_cast<int64_t>(axis.at_static ? 0 : axis.offset) +
                                              BorderOf(tree, containing, axis.border_word);
    SetW(tree, flow_root, axis.position_word, Sat(position));
    // Writing 0 for an offset position is needed as well, as it drops the line left by an earlier
    // static placement. The border is added because offsets start inside it: a left of 10 with a
    // border of 3 gives 13.
    Box_SetRef(tree, flow_root, axis.line_word, from_placeholder ? line : 0);
  }
}

namespace {

// A positioned block, or the outer block of a positioned marquee: a
// marquee's outer block never shrinks to its content (the content moves
// inside it); it fills what the containing block leaves beside its offsets,
// margins and borders, and its paddings go to the content block.
int LayoutPositioned(RenderTree* tree, CellRef box, bool marquee) {
  CellRef flow_root = Parent(tree, box);
  // Answers 1, as there is nothing to position outside a flow group. A 0 is kept for a style group
  // that could not be stored.
  if (!flow_root || Kind(tree, flow_root) != BOX_KIND_GROUP) return 1;
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  CellRef inherit_from = InheritanceContainer(tree, element);
  int32_t width = -1, height = -1;
  CellRef containing = 0;
  Lay_GetPositionedContainer(tree, flow_root, &width, &height, &containing);
  StyleRecord container_geometry;
  Lay_GetStyleGroup(tree, inherit_from, BLOCK_STYLE0, 0, &container_geometry);
  BoxMetricDecls m;
  bool static_x = false, static_y = false, changed = false;
  Lay_SolvePositionedBox(tree, element, inherit_from, inherit_from ? &container_geometry : nullptr,
                         width, height, &m, &static_x, &static_y, &changed);
  SetFlowDependsOnContainer(tree, flow_root, changed);
  for (int side = 0; side < 4; ++side) SetW(tree, box, BLOCK_MARGIN_TOP + side, Num(m.margin[side]));
  StyleRecord geometry, paint;
  // Both groups are edited as local copies and reach the box only through Lay_SetStyleGroup below.
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE1, 1, &paint);
  int32_t* v = geometry.value;
  for (int side = 0; side < 4; ++side) {
    v[S0_BORDER_TOP + side] = Num(m.border_width[side]);
    v[S0_PADDING_TOP + side] = Num(m.padding[side]);
  }
  v[S0_MAX_WIDTH] = Num(m.max_width);
  v[S0_MIN_WIDTH] = Num(m.min_width);
  v[S0_MAX_HEIGHT] = Num(m.max_height);
  v[S0_MIN_HEIGHT] = Num(m.min_height);
  int32_t solved_width = Num(m.width);
  if (marquee && solved_width < 0) {
    // The solver has replaced auto offsets and margins with numbers, so they can be subtracted
    // directly. A width of 500 with left 20, margins of 5 and borders of 1 leaves 468. Paddings
    // are not taken off, since they move to the content block.
    const int64_t rest = int64_t{width} - Num(m.left) - Num(m.right) - Num(m.margin[LEFT]) -
                         Num(m.margin[RIGHT]) - Num(m.border_width[LEFT]) -
                         Num(m.border_width[RIGHT]);
    solved_width = Sat(std::max<int64_t>(rest, 0));
  }
  SetW(tree, box, BLOCK_GIVEN_WIDTH, solved_width);
  v[S0_EXTRA_HEIGHT] = Num(m.height);
  // Must agree with the given width: -1 there and this state both say that the content sets the
  // width. A marquee never gets here with a negative width.
  SetState(tree, box, STATE_CONTENT_SIZED, solved_width < 0);
  Lay_PlacePositionedBox(tree, flow_root, containing, Num(m.left), Num(m.top), static_x, static_y);
  // The offsets have already gone into the flow root's position, so the block itself must not
  // carry a relative shift too.
  paint.value[S1_RELATIVE_LEFT] = 0;
  paint.value[S1_RELATIVE_TOP] = 0;
  if (!Lay_SetStyleGroup(tree, box, BLOCK_STYLE0, &geometry) ||
      !Lay_SetStyleGroup(tree, box, BLOCK_STYLE1, &paint))
    return 0;
  Lay_SetBlockExtentLimit(tree, box, containing, Num(m.left), Num(m.right));
  // Comes last because the paddings have to be stored in the outer block before they can be moved
  // out of it.
  return marquee ? Lay_MoveMarqueePaddings(tree, box, false) : 1;
}

}  // namespace

int Lay_LayoutPositionedBlock(RenderTree* tree, CellRef box) {
  return LayoutPositioned(tree, box, false);
}

int Lay_LayoutPositionedMarquee(RenderTree* tree, CellRef box) {
  return LayoutPositioned(tree, box, true);
}

// Moves a box whose size is already known, without solving its size again. Only the four offsets
// come from the element; the size is read from the finished flow.
int Lay_RepositionBox(RenderTree* tree, CellRef box) {
  CellRef flow_root = Parent(tree, box);
  if (!flow_root || Kind(tree, flow_root) != BOX_KIND_GROUP) return 1;
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  int32_t width = -1, height = -1;
  CellRef containing = 0;
  Lay_GetPositionedContainer(tree, flow_root, &width, &height, &containing);
  BoxMetricDecls declared;
  CollectMetrics(tree, element, &declared);
  BoxMetricDecls m;
  // Starts from metrics collected for no element, since the declared margins, borders and paddings
  // are counted in the outer size below.
  Css_CollectBoxMetrics(&m, nullptr, 0);
  m.left = declared.left;
  m.right = declared.right;
  m.top = declared.top;
  m.bottom = declared.bottom;
  CellRef mark = Box_GetRef(tree, box, BLOCK_FLOW);
  const int32_t* t = Box_GetStyle2(tree, mark)->value;
  // A fixed width of 200 with margins of 5, borders of 1 and paddings of 4 on each side gives 220.
  // A negative fixed width counts as 0.
  int32_t outer_width = std::max(t[S2_FIXED_WIDTH], 0) + t[S2_MARGIN_LEFT] + t[S2_MARGIN_RIGHT] +
                        t[S2_BORDER_LEFT] + t[S2_BORDER_RIGHT] + t[S2_PADDING_LEFT] +
                        t[S2_PADDING_RIGHT];
  int32_t outer_height = std::max(t[S2_FIXED_HEIGHT], 0) + t[S2_MARGIN_TOP] +
                         t[S2_MARGIN_BOTTOM] + t[S2_BORDER_TOP] + t[S2_BORDER_BOTTOM] +
                         t[S2_PADDING_TOP] + t[S2_PADDING_BOTTOM];
  SetPx(&m.width, outer_width);
  SetPx(&m.height, outer_height);
  bool static_x = IsAuto(m.left) && IsAuto(m.right);
  bool static_y = IsAuto(m.top) && IsAuto(m.bottom);
  bool changed = false;
  DeclarationRecord slots[AXIS_SLOTS];
  PackAxis(&m, true, slots);
  // The whole container width is available because the outer size includes the extras. The slots
  // are shared by both axes, so the horizontal result must be unpacked before the vertical values
  // are packed.
  Lay_SolveAbsoluteAxis(width, width, slots, &changed);
  UnpackAxis(&m, true, slots);
  PackAxis(&m, false, slots);
  Lay_SolveAbsoluteAxis(height, height, slots, &changed);
  UnpackAxis(&m, false, slots);
  SetFlowDependsOnContainer(tree, flow_root, changed);
  Lay_PlacePositionedBox(tree, flow_root, containing, Num(m.left), Num(m.top), static_x, static_y);
  return 1;
}

// Run this once the block has its final width and height: it replaces the provisional 0 the solver
// gave to a start offset that depended on the content size.
void Lay_PlaceFromRightBottom(RenderTree* tree, CellRef flow_root) {
  CellRef box = FirstChild(tree, flow_root);
  while (box && Kind(tree, box) != BOX_KIND_BLOCK) box = Links(tree, box)->next;
  if (!box) return;
  int32_t width = -1, height = -1;
  CellRef containing = 0;
  Lay_GetPositionedContainer(tree, flow_root, &width, &height, &containing);
  BoxMetricDecls m;
  // The declared values are collected afresh because the solved ones no longer show which offsets
  // were auto.
  CollectMetrics(tree, Box_GetRef(tree, box, BLOCK_ELEMENT), &m);
  if (IsAuto(m.left) && !IsAuto(m.right)) {
    // For a container width of 400, its left border 2, margins of 5 each, a block width of 100 and
    // a right of 20, x is 272.
    int64_t x = static_cast<int64_t>(width) + BorderOf(tree, containing, S0_BORDER_LEFT) -
                W(tree, box, BLOCK_MARGIN_LEFT) - W(tree, box, BLOCK_MARGIN_RIGHT) -
                W(tree, box, BLOCK_WIDTH) - OffsetValue(m.right, width);
    SetW(tree, flow_root, GROUP_X, Sat(x));
    Box_SetRef(tree, flow_root, GROUP_STATIC_X_LINE, 0);
  }
  // A height that was given let the solver find the top already, so only a height of -1, set by
  // the content, needs this step.
  if (Box_GetStyle0(tree, box)->value[S0_EXTRA_HEIGHT] == -1 && IsAuto(m.top) &&
      !IsAuto(m.bottom)) {
    int64_t y = static_cast<int64_t>(height) + BorderOf(tree, containing, S0_BORDER_TOP) -
                W(tree, box, BLOCK_MARGIN_BOTTOM) - W(tree, box, BLOCK_MARGIN_TOP) -
                W(tree, box, BLOCK_HEIGHT) - OffsetValue(m.bottom, height);
    SetW(tree, flow_root, GROUP_Y, Sat(y));
    Box_SetRef(tree, flow_root, GROUP_STATIC_Y_LINE, 0);
  }
}
