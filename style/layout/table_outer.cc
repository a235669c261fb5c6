// Table style and outer sizing.
#include "style/layout/table_outer.h"

#include <algorithm>

#include "markup/render/box_place.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/block_layout.h"
#include "style/layout/box_style.h"
#include "style/layout/layout_common.h"
#include "style/layout/positioned.h"

using namespace lay;

namespace {

// Each value is also the offset added to the first word of a run of four (borders, paddings,
// margins, colours), so changing this order would change which side a word stands for.
constexpr int TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3;  // sides of the edge records

// Looks at direct children and returns the first match. A parent of 0 gives 0, so callers may pass
// on a lookup that found nothing.
CellRef ChildOfKind(const RenderTree* tree, CellRef parent, uint32_t kind) {
  for (CellRef at = parent ? FirstChild(tree, parent) : 0; at; at = Links(tree, at)->next) {
    if (Kind(tree, at) == kind) return at;
  }
  return 0;
}

// The kind is tested before the code word is read, because the same word number means something
// else in another kind of box. The block itself must not be 0.
CellRef WrapperUnder(const RenderTree* tree, CellRef block) {
  for (CellRef at = FirstChild(tree, block); at; at = Links(tree, at)->next) {
    if (Kind(tree, at) == BOX_KIND_BLOCK && W(tree, at, BLOCK_CODE) == BLOCK_CODE_TABLE) return at;
  }
  return 0;
}

// The defaults of 2 px each way and separate borders hold when the tree has no declarations or the
// element's style cannot be opened.
void SpacingInto(RenderTree* tree, CellRef table, CellRef element) {
  int32_t x = 2, y = 2;
  uint8_t collapse = CSS_KW_SEPARATE;
  if (tree->declarations) {
    Computed c(tree, element);
    if (c.open()) {
      collapse = Css_GetBorderCollapse(&c.iter);
      Css_GetBorderSpacing(&c.iter, &x, &y);
    }
  }
  // Collapsed borders leave no gaps, whatever border-spacing declares. Storing zeros lets readers
  // of the spacing words use them without asking for the border mode.
  if (collapse == CSS_KW_COLLAPSE) x = y = 0;
  SetW(tree, table, TABLE_SPACING_X, x);
  SetW(tree, table, TABLE_SPACING_Y, y);
  SetW(tree, table, TABLE_COLLAPSE, collapse);
}

// Width, auto word, height, borders and paddings of a table as far as they
// are known without a containing width.
void StyleSizes(RenderTree* tree, CellRef table, const BoxMetricDecls& m) {
  // A width that needs a container stays open here: 300px stores 300 with the auto word 0, while
  // 50% or auto stores 0 with the auto word 1. Lay_ComputeTableWidth settles it later.
  bool px_width = IsLength(m.width);
  SetW(tree, table, TABLE_OUTER_WIDTH, px_width ? Num(m.width) : 0);
  SetW(tree, table, TABLE_WIDTH_AUTO, px_width ? 0 : 1);
  // -1 stands for no known height and must stay distinct from 0, which is a height a page can
  // declare.
  SetW(tree, table, TABLE_HEIGHT, IsLength(m.height) ? Num(m.height) : -1);
  for (int side = 0; side < 4; ++side) {
    uint8_t style = m.border_style[side].keyword;
    bool hidden = style == CSS_KW_NONE || style == CSS_KW_HIDDEN;
    // In CSS a border styled none or hidden takes no room even when it declares a width, so the
    // stored width is 0 for both.
    SetW(tree, table, TABLE_BORDER_FIRST + side, hidden ? 0 : std::max(Num(m.border_width[side]), 0));
    SetW(tree, table, TABLE_PADDING_FIRST + side,
         IsLength(m.padding[side]) ? Num(m.padding[side]) : 0);
  }
}

// Drops the width of an earlier layout (-1 is not known) and counts auto and percent margins as 0
// until a container is known.
void WrapperMargins(RenderTree* tree, CellRef wrapper, const BoxMetricDecls& m) {
  SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, -1);
  for (int side = 0; side < 4; ++side)
    SetW(tree, wrapper, BLOCK_MARGIN_TOP + side, IsLength(m.margin[side]) ? Num(m.margin[side]) : 0);
}

// The height base of a table with no table above it: the viewport's layout
// height less the vertical margins of the body's box; -1 inside a table.
int32_t HeightBase(RenderTree* tree, CellRef wrapper) {
  // With -1, Lay_ComputeTableWidth takes percent heights from the container's own height instead
  // of the viewport.
  if (Box_FindAncestorOfKind(tree, wrapper, BOX_KIND_TABLE)) return -1;
  int32_t base = ViewGeometry(tree).layoutHeight;
  CellRef root_flow = tree->rootBox && Kind(tree, tree->rootBox) == BOX_KIND_LAYER
                          ? Box_GetRef(tree, tree->rootBox, LAYER_GROUP)
                          : 0;
  CellRef root_block = root_flow ? FirstChild(tree, root_flow) : 0;
  // The body is taken to be the last child of the root block, and the kind test below skips the
  // subtraction when that child is no block. A layout height of 600 with body margins of 8 and 8
  // gives 584.
  CellRef body = root_block ? Coll_TreeLastChild(&tree->store, root_block) : 0;
  if (body && Kind(tree, body) == BOX_KIND_BLOCK)
    base -= W(tree, body, BLOCK_MARGIN_TOP) + W(tree, body, BLOCK_MARGIN_BOTTOM);
  return base;
}

// Sums the left and right sides alone, without margins. It reads the words as they are now, so a
// sum taken before the words are changed is stale.
int32_t TableExtras(const RenderTree* tree, CellRef table) {
  return W(tree, table, TABLE_BORDER_FIRST + RIGHT) + W(tree, table, TABLE_BORDER_FIRST + LEFT) +
         W(tree, table, TABLE_PADDING_FIRST + RIGHT) + W(tree, table, TABLE_PADDING_FIRST + LEFT);
}

}  // namespace

CellRef Lay_TableOfWrapper(const RenderTree* tree, CellRef wrapper) {
  return ChildOfKind(tree, wrapper, BOX_KIND_TABLE);
}

// Returns 1 when there is no table to style, and 0 when the background image use or one of the
// wrapper's style groups could not be stored. Layout relies on the words set here, such as the
// visibility that Lay_PrepareFloatTableMeasure reads.
int Lay_StyleTable(RenderTree* tree, CellRef wrapper) {
  CellRef table = Lay_TableOfWrapper(tree, wrapper);
  if (!table) return 1;
  CellRef element = Box_GetRef(tree, wrapper, BLOCK_ELEMENT);
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  StyleSizes(tree, table, m);
  SpacingInto(tree, table, element);
  uint8_t visibility = CSS_KW_VISIBLE;
  uint8_t clear = CSS_KW_NONE;
  if (tree->declarations) {
    Computed c(tree, element);
    if (c.open()) {
      for (int side = 0; side < 4; ++side) {
        uint32_t colour = STYLE_COLOR_NONE;
        // A side without a colour of its own takes the element's text colour, as CSS asks. The
        // loop needs the four border colour properties to be numbered in side order.
        if (!Css_GetValueWord(&c.iter, CSS_PROP_BORDER_TOP_COLOR + side, &colour))
          Css_GetValueWord(&c.iter, CSS_PROP_COLOR, &colour);
        SetW(tree, table, TABLE_BORDER_COLOR_FIRST + side, static_cast<int32_t>(colour));
        // The keyword is kept even for none and hidden. Their widths are both 0, so this word
        // alone tells them apart, and a hidden border wins over all others when borders collapse.
        SetW(tree, table, TABLE_BORDER_STYLE_FIRST + side, m.border_style[side].keyword);
      }
      uint32_t background = STYLE_COLOR_NONE;
      Css_GetValueWord(&c.iter, CSS_PROP_BACKGROUND_COLOR, &background);
      SetW(tree, table, TABLE_BG_COLOR, static_cast<int32_t>(background));
      SetW(tree, table, TABLE_BG_ATTACHMENT, Css_GetBackgroundAttachment(&c.iter));
      // Without memory for the image use nothing after it is stored.
      CellRef use = Box_GetRef(tree, table, TABLE_BG_IMAGE);
      // A result other than 0 is the failure here, the reverse of this function's own result. The
      // call gets the reference by address, so it is written back before the result is tested;
      // otherwise the box could go on naming a use that was replaced.
      int32_t made = Lay_UpdateBackgroundImage(tree, element, &c.iter, &use);
      Box_SetRef(tree, table, TABLE_BG_IMAGE, use);
      if (made != 0) return 0;
      SetW(tree, table, TABLE_BG_REPEAT, Css_GetBackgroundRepeat(&c.iter));
      uint8_t unit = 0;
      SetW(tree, table, TABLE_BG_POS_X, Css_GetBackgroundPosition(&c.iter, 0, &unit));
      // The one unit variable serves both axes, so it has to be stored before the next call
      // overwrites it.
      SetW(tree, table, TABLE_BG_UNIT_X, unit);
      SetW(tree, table, TABLE_BG_POS_Y, Css_GetBackgroundPosition(&c.iter, 1, &unit));
      SetW(tree, table, TABLE_BG_UNIT_Y, unit);
      visibility = Css_GetVisibility(&c.iter);
      clear = Css_GetClear(&c.iter);
    }
  }
  SetW(tree, table, TABLE_VISIBILITY, visibility);
  WrapperMargins(tree, wrapper, m);
  // Both groups are read whole, changed in a few values and set again, which keeps the wrapper's
  // other style values as they were.
  StyleRecord geometry, paint;
  Lay_GetStyleGroup(tree, wrapper, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, wrapper, BLOCK_STYLE1, 1, &paint);
  int32_t align = W(tree, table, TABLE_ALIGN);
  // Without an alignment of its own the table follows the text alignment of its parent element, or
  // left when that cannot be read. The result goes to the wrapper's style; the table's own word
  // stays as it was, so the next styling decides afresh.
  if (align == CSS_CODE_VALUE || align == 0) {
    align = CSS_KW_LEFT;
    CellRef parent_element = element ? Parent(tree, element) : 0;
    if (parent_element && Kind(tree, parent_element) == BOX_KIND_ELEMENT && tree->declarations) {
      Computed c(tree, parent_element);
      if (c.open()) align = Css_GetTextAlign(&c.iter);
    }
  }
  geometry.value[S0_TEXT_ALIGN] = align;
  geometry.value[S0_CLEAR] = clear;
  paint.value[S1_VISIBILITY] = visibility;
  // When the first group cannot be stored the second is not tried, and the result is 0.
  return Lay_SetStyleGroup(tree, wrapper, BLOCK_STYLE0, &geometry) &&
         Lay_SetStyleGroup(tree, wrapper, BLOCK_STYLE1, &paint);
}

// Puts sizes and margins back to what the style alone says. Percentages that an earlier layout
// resolved against its container would otherwise leak into the measure. Spacing, colours and the
// wrapper's style groups are left alone.
int Lay_PrepareTableMeasure(RenderTree* tree, CellRef wrapper) {
  CellRef table = Lay_TableOfWrapper(tree, wrapper);
  if (!table) return 1;
  BoxMetricDecls m;
  CollectMetrics(tree, Box_GetRef(tree, wrapper, BLOCK_ELEMENT), &m);
  StyleSizes(tree, table, m);
  WrapperMargins(tree, wrapper, m);
  return 1;
}

// Makes the float's block content-sized with no given width for the time of the measure.
// Lay_LayoutFloatTable ends this state once the real width is known.
int Lay_PrepareFloatTableMeasure(RenderTree* tree, CellRef block) {
  SetState(tree, block, STATE_CONTENT_SIZED, true);
  SetW(tree, block, BLOCK_GIVEN_WIDTH, -1);
  // The margins belong to the wrapper inside the block; keeping them here too would count them
  // twice.
  for (int side = 0; side < 4; ++side) SetW(tree, block, BLOCK_MARGIN_TOP + side, 0);
  CellRef wrapper = WrapperUnder(tree, block);
  CellRef table = wrapper ? Lay_TableOfWrapper(tree, wrapper) : 0;
  StyleRecord paint;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &paint);
  paint.value[S1_VISIBILITY] = table ? W(tree, table, TABLE_VISIBILITY) : CSS_KW_VISIBLE;
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &paint);
}

// The result says whether the width is automatic (1) or declared (0); it is no success code.
// Width, margins, borders and paddings are written to the wrapper and the table on the way.
int Lay_ComputeTableWidth(RenderTree* tree, CellRef wrapper, CellRef table, CellRef container,
                          int32_t available, int32_t height_base) {
  BoxMetricDecls m;
  CollectMetrics(tree, Box_GetRef(tree, wrapper, BLOCK_ELEMENT), &m);
  StyleRecord container_geometry;
  Lay_GetStyleGroup(tree, container, BLOCK_STYLE0, 0, &container_geometry);
  int32_t base = container ? W(tree, container, BLOCK_GIVEN_WIDTH) : ViewGeometry(tree).layoutWidth;
  int32_t used = container_geometry.value[S0_EXTRA_HEIGHT];
  Lay_ResolveBoxPercentages(&m, base, used, tree, container, container ? &container_geometry : nullptr);
  // Auto margins become 0 before they are summed, so an automatic width takes all the room between
  // the margins.
  for (DeclarationRecord& margin : m.margin) {
    if (IsAuto(margin)) SetPx(&margin, 0);
  }
  // Summed in 64 bits, because two large margins could overflow 32; Sat brings the result back
  // into range.
  int64_t margins = static_cast<int64_t>(Num(m.margin[LEFT])) + Num(m.margin[RIGHT]);
  bool automatic = false;
  int32_t width;
  // Tested first because a content-sized container may have a given width of -1, which is no base
  // for a width. Its extent limit serves instead: a limit of 400 with margins of 10 and 10 gives
  // 380.
  if (container && (StateOf(tree, container) & STATE_CONTENT_SIZED)) {
    if (IsLength(m.width)) {
      width = Num(m.width);
    } else {
      automatic = true;
      width = Sat(std::max<int64_t>(Box_GetExtentLimit(tree, container) - margins, 0));
    }
  } else if (IsPercent(m.width)) {
    // Percentages refer to the container's full width, not to the room between floats: 50% of 600
    // is 300, even when floats leave less.
    width = MulDiv(base, Num(m.width), 100);
  } else if (IsInherit(m.width)) {
    width = base;
  } else if (IsAuto(m.width) || !IsNumber(m.width)) {
    automatic = true;
    width = Sat(std::max<int64_t>(available - margins, 0));
  } else {
    width = Num(m.width);
  }
  width = std::max(width, 0);
  int32_t height;
  if (IsAuto(m.height) || !IsNumber(m.height)) {
    height = IsInherit(m.height) ? used : -1;
  } else if (IsPercent(m.height)) {
    // A height base of -1 means the table stands inside another, so the container's height is
    // used. With a base of 584, a height of 50% gives 292.
    int32_t from = height_base == -1 ? used : std::max(height_base, 0);
    height = MulDiv(Num(m.height), std::max(from, 0), 100);
  } else {
    height = Num(m.height);
  }
  for (int side = 0; side < 4; ++side) {
    SetW(tree, wrapper, BLOCK_MARGIN_TOP + side, Num(m.margin[side]));
    SetW(tree, table, TABLE_BORDER_FIRST + side, std::max(Num(m.border_width[side]), 0));
    SetW(tree, table, TABLE_PADDING_FIRST + side, Num(m.padding[side]));
  }
  // The wrapper and the table hold the same border-box width; code that changes one has to change
  // the other, as Lay_FitTableToWidth does.
  SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, width);
  SetW(tree, table, TABLE_OUTER_WIDTH, width);
  SetW(tree, table, TABLE_WIDTH_AUTO, automatic ? 1 : 0);
  SetW(tree, table, TABLE_HEIGHT, height);
  // Comes last because fitting starts from the margins, borders, paddings, width and auto word
  // written above.
  if (ViewFlags(tree) & LAYOUT_VIEW_FIT_TO_WIDTH) Lay_FitTableToWidth(tree, wrapper, table, available);
  return automatic ? 1 : 0;
}

void Lay_FitTableToWidth(RenderTree* tree, CellRef wrapper, CellRef table, int32_t available) {
  // Negative margins are raised to 0 even when the function then returns without fitting anything.
  for (int word : {BLOCK_MARGIN_LEFT, BLOCK_MARGIN_RIGHT}) {
    if (W(tree, wrapper, word) < 0) SetW(tree, wrapper, word, 0);
  }
  int32_t width = W(tree, table, TABLE_OUTER_WIDTH);
  int32_t extras = TableExtras(tree, table);
  int32_t margins = W(tree, wrapper, BLOCK_MARGIN_LEFT) + W(tree, wrapper, BLOCK_MARGIN_RIGHT);
  int32_t inner = width - extras;
  if (available < 0) return;
  // Nothing more is done when the table fits with its margins, its borders and paddings fit inside
  // its width, and these extras with the margins take at most half the room. With 320 available, a
  // width of 280, extras of 20 and margins of 10 pass: 290, 260 and 30 against 160.
  if (static_cast<int64_t>(width) + margins <= available && inner >= 0 &&
      static_cast<int64_t>(extras) + margins <= available / 2)
    return;
  // All three arrays hold right before left, and the values are written back below in that order.
  int32_t border[2] = {W(tree, table, TABLE_BORDER_FIRST + RIGHT), W(tree, table, TABLE_BORDER_FIRST + LEFT)};
  int32_t padding[2] = {W(tree, table, TABLE_PADDING_FIRST + RIGHT),
                        W(tree, table, TABLE_PADDING_FIRST + LEFT)};
  int32_t margin[2] = {W(tree, wrapper, BLOCK_MARGIN_RIGHT), W(tree, wrapper, BLOCK_MARGIN_LEFT)};
  // The extras may keep at most half the room: with 320 available and 200 px of extras and
  // margins, the limit passed is 160. The call changes the three arrays in place and returns the
  // content width.
  int32_t content = Lay_FitHorizontalExtras(tree, available, W(tree, table, TABLE_WIDTH_AUTO) != 0,
                                            std::max(inner, 0),
                                            std::min(available / 2, extras + margins), border,
                                            padding, margin);
  SetW(tree, table, TABLE_BORDER_FIRST + RIGHT, border[0]);
  SetW(tree, table, TABLE_BORDER_FIRST + LEFT, border[1]);
  SetW(tree, table, TABLE_PADDING_FIRST + RIGHT, padding[0]);
  SetW(tree, table, TABLE_PADDING_FIRST + LEFT, padding[1]);
  SetW(tree, wrapper, BLOCK_MARGIN_RIGHT, margin[0]);
  SetW(tree, wrapper, BLOCK_MARGIN_LEFT, margin[1]);
  // The extras are summed again from the words just written, since the earlier sum describes the
  // sides before fitting.
  int32_t outer = content + TableExtras(tree, table);
  SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, outer);
  SetW(tree, table, TABLE_OUTER_WIDTH, outer);
}

int Lay_LayoutFlowTable(RenderTree* tree, CellRef wrapper) {
  CellRef table = Lay_TableOfWrapper(tree, wrapper);
  if (!table) return 1;
  CellRef container = Lay_ContainerOf(tree, wrapper);
  int32_t available = container ? W(tree, container, BLOCK_GIVEN_WIDTH) : ViewGeometry(tree).layoutWidth;
  if (container) {
    // The room between floats where the wrapper starts, after its
    // preceding siblings.
    int32_t y = 0;
    // Passes no clear value instead of the wrapper's own, so the position asked for is the one
    // before the wrapper's clearance.
    Box_ApplyClearance(tree, wrapper, CSS_KW_NONE, Parent(tree, wrapper), &y);
    int32_t left = 0, right = 0;
    Box_WidthLimits(tree, container, y, &left, &right);
    // Limits of 100 and 500 leave 400. Where floats from both sides meet or cross, the room is 0
    // and not negative.
    available = std::max(right - left, 0);
  }
  // The result can be dropped, since the table's auto word keeps the same answer.
  Lay_ComputeTableWidth(tree, wrapper, table, container, available, HeightBase(tree, wrapper));
  SpacingInto(tree, table, Box_GetRef(tree, wrapper, BLOCK_ELEMENT));
  return 1;
}

int Lay_LayoutFloatTable(RenderTree* tree, CellRef block) {
  CellRef wrapper = WrapperUnder(tree, block);
  CellRef table = wrapper ? Lay_TableOfWrapper(tree, wrapper) : 0;
  if (!table) return 1;
  CellRef container = Lay_ContainerOf(tree, block);
  // Unlike a table in the flow, a float is offered the container's whole width, with no narrowing
  // by other floats.
  int32_t available = container ? W(tree, container, BLOCK_GIVEN_WIDTH) : ViewGeometry(tree).layoutWidth;
  Lay_ComputeTableWidth(tree, wrapper, table, container, available, HeightBase(tree, wrapper));
  SpacingInto(tree, table, Box_GetRef(tree, wrapper, BLOCK_ELEMENT));
  for (int side = 0; side < 4; ++side) SetW(tree, block, BLOCK_MARGIN_TOP + side, 0);
  StyleRecord geometry;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &geometry);
  // The block around a floating table is a plain shell. Borders and paddings are the table's and
  // margins the wrapper's, so the block's own are cleared to keep them from adding up twice.
  for (int side = 0; side < 4; ++side) {
    geometry.value[S0_BORDER_TOP + side] = 0;
    geometry.value[S0_PADDING_TOP + side] = 0;
  }
  geometry.value[S0_EXTRA_HEIGHT] = W(tree, table, TABLE_HEIGHT);
  if (!Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &geometry)) return 0;
  // The shell has to hold the wrapper with its side margins: a width of 300 with margins of 10 and
  // 10 gives 320.
  SetW(tree, block, BLOCK_GIVEN_WIDTH,
       W(tree, wrapper, BLOCK_GIVEN_WIDTH) + W(tree, wrapper, BLOCK_MARGIN_LEFT) +
           W(tree, wrapper, BLOCK_MARGIN_RIGHT));
  // Ends the state set by Lay_PrepareFloatTableMeasure. When the style group could not be stored,
  // the function has already returned and the block stays content-sized.
  SetState(tree, block, STATE_CONTENT_SIZED, false);
  return 1;
}

namespace {

// Solves one axis of a positioned table and keeps its size within the
// limits: a size past the maximum is solved again at the maximum, then one
// below the minimum at the minimum.
void SolveAxisWithin(int32_t room, DeclarationRecord slots[AXIS_SLOTS],
                     const DeclarationRecord& min, const DeclarationRecord& max, bool* changed) {
  // With a maximum of 200, a minimum of 300 and a size that solves to 500, the rounds try 500,
  // then 200, then 300. The last round is accepted as it is, so the minimum wins over a smaller
  // maximum and the loop ends.
  for (int round = 0; round < 3; ++round) {
    DeclarationRecord tried[AXIS_SLOTS];
    // Each round solves a copy, so the declared margins and offsets are there again for the next
    // round and only the size differs.
    for (int i = 0; i < AXIS_SLOTS; ++i) tried[i] = slots[i];
    Lay_SolveAbsoluteAxis(room, room, tried, changed);
    const int32_t size = Num(tried[AXIS_SIZE]);
    // A negative size means automatic; the limits are not applied to it, and the caller works out
    // the width itself.
    if (size < 0 || (size >= Num(min) && size <= Num(max)) || round == 2) {
      for (int i = 0; i < AXIS_SLOTS; ++i) slots[i] = tried[i];
      return;
    }
    SetPx(&slots[AXIS_SIZE], size > Num(max) ? Num(max) : Num(min));
  }
}

}  // namespace

int Lay_LayoutPositionedTable(RenderTree* tree, CellRef block) {
  CellRef flow_root = Parent(tree, block);
  CellRef wrapper = WrapperUnder(tree, block);
  CellRef table = wrapper ? Lay_TableOfWrapper(tree, wrapper) : 0;
  // The block must be the child of its flow group. Without that group or a table there is nothing
  // to lay out, which counts as success.
  if (!table || !flow_root || Kind(tree, flow_root) != BOX_KIND_GROUP) return 1;
  int32_t width = -1, height = -1;
  CellRef containing = 0;
  Lay_GetPositionedContainer(tree, flow_root, &width, &height, &containing);
  if (containing && W(tree, containing, BLOCK_CODE) == BLOCK_CODE_ROOT) {
    const int32_t* v = Box_GetStyle0(tree, containing)->value;
    // For the root block the height comes from the viewport, less the root's vertical margins and
    // borders: 600 with margins of 8 and 8 and no borders gives 584.
    height = std::max(ViewGeometry(tree).layoutHeight - W(tree, containing, BLOCK_MARGIN_TOP) -
                          W(tree, containing, BLOCK_MARGIN_BOTTOM) - v[S0_BORDER_TOP] -
                          v[S0_BORDER_BOTTOM],
                      0);
  }
  CellRef element = Box_GetRef(tree, block, BLOCK_ELEMENT);
  if (!element) element = Box_GetRef(tree, wrapper, BLOCK_ELEMENT);
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  StyleRecord containing_geometry;
  Lay_GetStyleGroup(tree, containing, BLOCK_STYLE0, 0, &containing_geometry);
  bool changed = Lay_ResolveBoxPercentages(&m, width, height, tree, containing,
                                           containing ? &containing_geometry : nullptr) != 0;
  // Read from the declared offsets, not from the solved slots, where solving may have filled in
  // offsets that the style left auto.
  bool static_x = IsAuto(m.left) && IsAuto(m.right);
  bool static_y = IsAuto(m.top) && IsAuto(m.bottom);
  // The table's own borders and paddings belong to its outer width: the
  // axes are solved against the whole padding box.
  DeclarationRecord slots[AXIS_SLOTS];
  slots[AXIS_M1] = m.margin[LEFT];
  slots[AXIS_M2] = m.margin[RIGHT];
  slots[AXIS_SIZE] = m.width;
  slots[AXIS_START] = m.left;
  slots[AXIS_END] = m.right;
  SolveAxisWithin(width, slots, m.min_width, m.max_width, &changed);
  // This list is filled by position, so it relies on the slots being numbered first margin, second
  // margin, size, start, end.
  DeclarationRecord vertical[AXIS_SLOTS] = {m.margin[TOP], m.margin[BOTTOM], m.height, m.top,
                                            m.bottom};
  SolveAxisWithin(height, vertical, m.min_height, m.max_height, &changed);
  int32_t kind = W(tree, flow_root, GROUP_TYPE);
  bool depends = changed && (kind & FLOW_KIND_MASK) == FLOW_ABSOLUTE;
  // The bit is cleared as well as set, so that a table which no longer depends on its container
  // does not keep the mark of an earlier layout.
  SetW(tree, flow_root, GROUP_TYPE,
       depends ? kind | FLOW_DEPENDS_ON_CONTAINER : kind & ~FLOW_DEPENDS_ON_CONTAINER);
  int32_t outer = Num(slots[AXIS_SIZE]);
  bool automatic = outer < 0;
  if (automatic) {
    // A content-sized containing box is asked for its extent limit, as its given width may be
    // unset. A base of 500 with margins of 10 and 20 gives 470.
    int32_t base = containing ? ((StateOf(tree, containing) & STATE_CONTENT_SIZED)
                                     ? Box_GetExtentLimit(tree, containing)
                                     : W(tree, containing, BLOCK_GIVEN_WIDTH))
                              : width;
    outer = Sat(std::max<int64_t>(static_cast<int64_t>(base) - Num(slots[AXIS_M1]) -
                                      Num(slots[AXIS_M2]),
                                  0));
  }
  SetW(tree, wrapper, BLOCK_MARGIN_LEFT, Num(slots[AXIS_M1]));
  SetW(tree, wrapper, BLOCK_MARGIN_RIGHT, Num(slots[AXIS_M2]));
  SetW(tree, wrapper, BLOCK_MARGIN_TOP, Num(vertical[AXIS_M1]));
  SetW(tree, wrapper, BLOCK_MARGIN_BOTTOM, Num(vertical[AXIS_M2]));
  for (int side = 0; side < 4; ++side) {
    SetW(tree, table, TABLE_BORDER_FIRST + side, std::max(Num(m.border_width[side]), 0));
    SetW(tree, table, TABLE_PADDING_FIRST + side, Num(m.padding[side]));
  }
  SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, outer);
  SetW(tree, table, TABLE_OUTER_WIDTH, outer);
  SetW(tree, table, TABLE_WIDTH_AUTO, automatic ? 1 : 0);
  SetW(tree, table, TABLE_HEIGHT, Num(vertical[AXIS_SIZE]));
  // Unlike the block of a float, this one stays content-sized after layout; the solved width is
  // held by the wrapper and the table.
  SetState(tree, block, STATE_CONTENT_SIZED, true);
  SetW(tree, block, BLOCK_GIVEN_WIDTH, -1);
  StyleRecord geometry;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &geometry);
  // The block gets no height of its own; the solved height is kept in the table's word.
  geometry.value[S0_EXTRA_HEIGHT] = -1;
  if (!Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &geometry)) return 0;
  // Placed like a positioned block: the containing box's border once.
  Lay_PlacePositionedBox(tree, flow_root, containing, Num(slots[AXIS_START]),
                         Num(vertical[AXIS_START]), static_x, static_y);
  return 1;
}
