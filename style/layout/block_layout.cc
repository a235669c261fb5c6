// Block layout: width equations, shrink-to-fit widths, used heights and
// fitting into a narrow pane.
#include "style/layout/block_layout.h"

#include <algorithm>

#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/content_width.h"
#include "style/layout/form_controls.h"
#include "style/layout/table_outer.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"

using namespace lay;

namespace {

constexpr int TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3;  // sides of the edge records

// The pixel edges of a solved box.
struct Edges {
  int32_t margin[4];
  int32_t border[4];
  int32_t padding[4];
  int32_t width;  // content width, -1 content-sized
  int32_t min_width, max_width, min_height, max_height;
  int32_t height;  // used height, -1 auto
};

void ReadEdges(const BoxMetricDecls& m, Edges* e) {
  for (int side = 0; side < 4; ++side) {
    e->margin[side] = Num(m.margin[side]);
    e->border[side] = Num(m.border_width[side]);
    e->padding[side] = Num(m.padding[side]);
  }
  e->min_width = Num(m.min_width);
  e->max_width = m.max_width.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_width);
  e->min_height = Num(m.min_height);
  e->max_height = m.max_height.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_height);
}

// The used height of a box from its height record against the container's
// used height (-1 when that is unknown).
int32_t UsedHeight(const DeclarationRecord& height, int32_t base) {
  if (IsAuto(height)) return -1;
  if (IsInherit(height)) return base;
  if (IsPercent(height)) return base < 1 ? -1 : MulDiv(Num(height), base, 100);
  return Num(height);
}

// A given height kept within max-height and then min-height; an automatic
// height stays automatic (its content decides it).
int32_t LimitedHeight(const Edges& e) {
  if (e.height < 0) return e.height;
  return std::max(std::min(e.height, e.max_height), e.min_height);
}

// Stores the solved edges into the box words and its geometry group.
void StoreEdges(RenderTree* tree, CellRef box, const Edges& e, StyleRecord* geometry) {
  SetW(tree, box, BLOCK_MARGIN_TOP, e.margin[TOP]);
  SetW(tree, box, BLOCK_MARGIN_RIGHT, e.margin[RIGHT]);
  SetW(tree, box, BLOCK_MARGIN_BOTTOM, e.margin[BOTTOM]);
  SetW(tree, box, BLOCK_MARGIN_LEFT, e.margin[LEFT]);
  SetW(tree, box, BLOCK_GIVEN_WIDTH, e.width);
  int32_t* v = geometry->value;
  for (int side = 0; side < 4; ++side) {
    v[S0_BORDER_TOP + side] = e.border[side];
    v[S0_PADDING_TOP + side] = e.padding[side];
  }
  v[S0_MAX_WIDTH] = e.max_width;
  v[S0_MIN_WIDTH] = e.min_width;
  v[S0_MAX_HEIGHT] = e.max_height;
  v[S0_MIN_HEIGHT] = e.min_height;
  v[S0_EXTRA_HEIGHT] = e.height;
}

// The line height of the block's own text style (its end mark).
int32_t OwnLineHeight(RenderTree* tree, CellRef box) {
  CellRef mark = Box_GetRef(tree, box, BLOCK_FLOW);
  return mark ? Box_GetStyle2(tree, mark)->value[S2_LINE_HEIGHT] : 0;
}

// Keeps a box inside a narrow pane of width A.
void FitBlockToWidth(RenderTree* tree, CellRef box, int32_t available, bool automatic, Edges* e) {
  if (e->margin[LEFT] < 0) e->margin[LEFT] = 0;
  if (e->margin[RIGHT] < 0) e->margin[RIGHT] = 0;
  int64_t extras = static_cast<int64_t>(e->margin[LEFT]) + e->margin[RIGHT] + e->padding[LEFT] +
                   e->padding[RIGHT] + e->border[LEFT] + e->border[RIGHT];
  int32_t width = std::max(e->width, 0);
  bool overflow = available >= 0 && width + extras > available;
  if (!overflow && !(automatic && extras > available / 2)) return;
  int32_t budget = Sat(extras);
  if (automatic) {
    width = std::max(width, OwnLineHeight(tree, box));
    budget = std::min<int32_t>(available / 2, budget);
  }
  int32_t border[2] = {e->border[RIGHT], e->border[LEFT]};
  int32_t padding[2] = {e->padding[RIGHT], e->padding[LEFT]};
  int32_t margin[2] = {e->margin[RIGHT], e->margin[LEFT]};
  width =
      Lay_FitHorizontalExtras(tree, available, automatic, width, budget, border, padding, margin);
  e->border[RIGHT] = border[0];
  e->border[LEFT] = border[1];
  e->padding[RIGHT] = padding[0];
  e->padding[LEFT] = padding[1];
  e->margin[RIGHT] = margin[0];
  e->margin[LEFT] = margin[1];
  if (StateOf(tree, box) & STATE_CONTENT_SIZED) width = 0;
  e->width = std::min(width, e->max_width);
}

bool FitsToWidth(const RenderTree* tree) {
  return (ViewFlags(tree) & LAYOUT_VIEW_FIT_TO_WIDTH) != 0;
}

// The text-indent of a block: pixels stay, a percentage refers to `base`.
int32_t TextIndent(RenderTree* tree, CellRef element, int32_t base) {
  uint8_t keyword, unit;
  int32_t value = ComputedNumber(tree, element, CSS_PROP_TEXT_INDENT, &keyword, &unit);
  if (keyword != CSS_CODE_VALUE) return 0;
  return unit == CSS_UNIT_PERCENT ? MulDiv(value, base, 100) : value;
}

// One relative offset: `start` (left or top) when it is given, else the
// opposite of `end` (right or bottom); a percentage refers to `base`, which
// is below 0 when unknown (the offset is then 0).
int32_t RelativeOffset(RenderTree* tree, CellRef element, int32_t start, int32_t end,
                       int32_t base) {
  uint8_t keyword, unit;
  int32_t sign = 1;
  int32_t value = InheritedNumber(tree, element, start, &keyword, &unit);
  if (keyword != CSS_CODE_VALUE) {
    value = InheritedNumber(tree, element, end, &keyword, &unit);
    if (keyword != CSS_CODE_VALUE) return 0;
    sign = -1;
  }
  if (unit == CSS_UNIT_PERCENT) value = base < 0 ? 0 : MulDiv(value, base, 100);
  return sign * value;
}

// The relative offsets (left, top) a relatively positioned block keeps in its
// paint group, against the container's content width and used height.
void StoreRelativeOffsets(RenderTree* tree, CellRef box, CellRef element, int32_t width,
                          int32_t height, StyleRecord* paint) {
  int32_t left = 0, top = 0;
  if (StateOf(tree, box) & STATE_RELATIVE) {
    left = RelativeOffset(tree, element, CSS_PROP_LEFT, CSS_PROP_RIGHT, width);
    top = RelativeOffset(tree, element, CSS_PROP_TOP, CSS_PROP_BOTTOM, height);
  }
  paint->value[S1_RELATIVE_LEFT] = left;
  paint->value[S1_RELATIVE_TOP] = top;
}

int32_t ContentWidthOf(const RenderTree* tree, CellRef container) {
  if (!container) return ViewGeometry(tree).layoutWidth;
  return W(tree, container, BLOCK_GIVEN_WIDTH);
}
int32_t UsedHeightOf(RenderTree* tree, CellRef container) {
  if (!container) return ViewGeometry(tree).layoutHeight;
  return Box_GetStyle0(tree, container)->value[S0_EXTRA_HEIGHT];
}

// The width computation of a block in flow against its container, whose
// content width may be replaced by `base_override` (>= 0).
void ComputeBlockWidth(RenderTree* tree, CellRef box, CellRef container, int32_t base_override,
                       StyleRecord* geometry) {
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  StyleRecord container_geometry;
  Lay_GetStyleGroup(tree, container, BLOCK_STYLE0, 0, &container_geometry);
  int32_t base = base_override >= 0 ? base_override : ContentWidthOf(tree, container);
  int32_t height_base = UsedHeightOf(tree, container);
  Lay_ResolveBoxPercentages(&m, base, height_base, tree, container,
                            container ? &container_geometry : nullptr);
  SetState(tree, box, STATE_CONTENT_SIZED, false);
  bool automatic = false;
  Edges e;
  int32_t available;
  bool container_sized = container && (StateOf(tree, container) & STATE_CONTENT_SIZED);
  if (container_sized) {
    available = Box_GetExtentLimit(tree, container);
    int32_t min_width = Num(m.min_width);
    int32_t max_width = m.max_width.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_width);
    if (IsLength(m.width)) {
      SetPx(&m.width, std::clamp(Num(m.width), min_width, std::max(min_width, max_width)));
    } else {
      automatic = true;
      SetPx(&m.width, min_width >= 1 ? min_width : -1);
      SetState(tree, box, STATE_CONTENT_SIZED, true);
    }
    for (int side : {LEFT, RIGHT}) {
      if (IsAuto(m.margin[side])) SetPx(&m.margin[side], 0);
    }
  } else {
    available = base;
    if (IsInherit(m.width))
      SetPx(&m.width, available);
    else if (IsPercent(m.width))
      SetPx(&m.width, MulDiv(available, Num(m.width), 100));
    DeclarationRecord left = m.margin[LEFT], right = m.margin[RIGHT];
    Lay_SolveBlockWidth(available, &m, &automatic);
    int32_t width = Num(m.width);
    int32_t min_width = Num(m.min_width);
    int32_t max_width = m.max_width.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_width);
    if (width < min_width || width > max_width) {
      m.margin[LEFT] = left;
      m.margin[RIGHT] = right;
      SetPx(&m.width, width < min_width ? min_width : max_width);
      bool again = false;
      Lay_SolveBlockWidth(available, &m, &again);
      automatic = automatic && Num(m.width) <= max_width;
    }
  }
  for (int side : {TOP, BOTTOM}) {
    if (IsAuto(m.margin[side])) SetPx(&m.margin[side], 0);
  }
  ReadEdges(m, &e);
  e.width = Num(m.width);
  e.height = UsedHeight(m.height, height_base);
  e.height = LimitedHeight(e);
  if (StateOf(tree, box) & STATE_MARGIN_LEVELS) {
    SetState(tree, box, STATE_TOP_FROM_DEFAULTS,
             (m.margin[TOP].flags & CSS_DECL_LEVEL_MASK) == kDefaultsLevel);
    SetState(tree, box, STATE_BOTTOM_FROM_DEFAULTS,
             (m.margin[BOTTOM].flags & CSS_DECL_LEVEL_MASK) == kDefaultsLevel);
  }
  if (FitsToWidth(tree)) FitBlockToWidth(tree, box, available, automatic, &e);
  StoreEdges(tree, box, e, geometry);
}

// The last steps of a block in flow and of a float: text-indent against
// `base`, relative offsets, both groups stored, the extent limit.
// 1, or 0 when a group could not be stored (no memory).
int FinishBlock(RenderTree* tree, CellRef box, CellRef element, CellRef container, int32_t base,
                StyleRecord* geometry, StyleRecord* paint) {
  geometry->value[S0_TEXT_INDENT] = TextIndent(tree, element, base);
  StoreRelativeOffsets(tree, box, element, base, UsedHeightOf(tree, container), paint);
  if (!Lay_SetStyleGroup(tree, box, BLOCK_STYLE0, geometry) ||
      !Lay_SetStyleGroup(tree, box, BLOCK_STYLE1, paint))
    return 0;
  Lay_SetBlockExtentLimit(tree, box, container, 0, 0);
  return 1;
}

// How many float edges a clipping block may pass on its way down.
constexpr int kMaxFloatSteps = 1000;

// What a block needs beside floats. width: the content width, -1 when its
// given width (a length) says it: for an automatic width the narrowest its
// content takes (its longest word or widest box); for a percentage that
// share of the container's whole content width, with its declared margins
// (margins: their sum, else -1 for the ones the width equation gave). The
// share of the room beside the floats would always fit, so a block 100% wide
// would stay beside floats that fill the row, squeezed to nothing, instead
// of going below them.
struct Need {
  int32_t width = -1;
  int64_t margins = -1;
};

Need NeededWidth(RenderTree* tree, CellRef box, CellRef container) {
  BoxMetricDecls m;
  CollectMetrics(tree, Box_GetRef(tree, box, BLOCK_ELEMENT), &m);
  Need need;
  if (IsPercent(m.width) && !(StateOf(tree, container) & STATE_CONTENT_SIZED)) {
    const int32_t base = W(tree, container, BLOCK_GIVEN_WIDTH);
    auto margin = [&](const DeclarationRecord& r) -> int64_t {
      if (IsPercent(r)) return MulDiv(base, Num(r), 100);
      return IsNumber(r) ? Num(r) : 0;
    };
    need.width = std::max(MulDiv(base, Num(m.width), 100), 0);
    need.margins = margin(m.margin[LEFT]) + std::max<int64_t>(margin(m.margin[RIGHT]), 0);
    return need;
  }
  if (!IsAuto(m.width)) return need;
  int32_t maximum = 0, minimum = 0;
  need.width = Lay_MeasureContentWidths(tree, box, &maximum, &minimum, nullptr, nullptr)
                   ? std::max(minimum, 0)
                   : 0;
  return need;
}

// The room a block needs beside floats: its margins, borders, paddings and
// width, what NeededWidth found standing in for an automatic or percentage
// width and its margins.
int64_t NeededRoom(RenderTree* tree, CellRef box, const StyleRecord& geometry, const Need& need) {
  const int32_t* v = geometry.value;
  const int64_t width = need.width >= 0 ? need.width : std::max(W(tree, box, BLOCK_GIVEN_WIDTH), 0);
  // A right margin the width equation made negative (the block is wider
  // than the room) asks for nothing.
  const int64_t margins =
      need.margins >= 0 ? need.margins
                        : int64_t{W(tree, box, BLOCK_MARGIN_LEFT)} +
                              std::max(W(tree, box, BLOCK_MARGIN_RIGHT), 0);
  return margins + v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT] + v[S0_PADDING_LEFT] +
         v[S0_PADDING_RIGHT] + width;
}

}  // namespace

CellRef Lay_ContainerOf(const RenderTree* tree, CellRef box) {
  return Box_FindAncestorOfKind(tree, box, BOX_KIND_BLOCK);
}

int Lay_ResolveBoxPercentages(BoxMetricDecls* m, int32_t base_width, int32_t base_height,
                              const RenderTree* tree, CellRef container,
                              const StyleRecord* container_geometry) {
  int resolved = 0;
  const int32_t* cg = container_geometry ? container_geometry->value : Box_DefaultStyle(0)->value;
  for (int side = 0; side < 4; ++side) {
    uint8_t style = m->border_style[side].keyword;
    if (style == CSS_KW_NONE || style == CSS_KW_HIDDEN)
      SetPx(&m->border_width[side], 0);
    else if (IsInherit(m->border_width[side]))
      SetPx(&m->border_width[side], cg[S0_BORDER_TOP + side]);
    DeclarationRecord* margin = &m->margin[side];
    if (IsPercent(*margin)) {
      SetPx(margin, MulDiv(base_width, Num(*margin), 100));
      resolved = 1;
    } else if (IsInherit(*margin)) {
      SetPx(margin, container ? W(tree, container, BLOCK_MARGIN_TOP + side) : 0);
    }
    DeclarationRecord* padding = &m->padding[side];
    if (IsPercent(*padding)) {
      SetPx(padding, MulDiv(base_width, Num(*padding), 100));
      resolved = 1;
    } else if (IsInherit(*padding)) {
      SetPx(padding, cg[S0_PADDING_TOP + side]);
    }
  }
  struct Limit {
    DeclarationRecord* record;
    int32_t base;
    int inherit_word;
    bool is_max, vertical;
  } limits[] = {{&m->min_width, base_width, S0_MIN_WIDTH, false, false},
                {&m->max_width, base_width, S0_MAX_WIDTH, true, false},
                {&m->min_height, base_height, S0_MIN_HEIGHT, false, true},
                {&m->max_height, base_height, S0_MAX_HEIGHT, true, true}};
  for (Limit& limit : limits) {
    DeclarationRecord* r = limit.record;
    if (IsPercent(*r) && limit.vertical && limit.base < 0) {
      // A percentage of a height not known yet (the container's height is
      // automatic) sets no limit.
      SetPx(r, limit.is_max ? kNoLimit : 0);
    } else if (IsPercent(*r)) {
      SetPx(r, MulDiv(limit.base, Num(*r), 100));
      resolved = 1;
    } else if (IsInherit(*r)) {
      SetPx(r, cg[limit.inherit_word]);
    } else if (limit.is_max && r->keyword == CSS_KW_NONE) {
      SetPx(r, kNoLimit);
    } else if (!IsNumber(*r)) {
      SetPx(r, limit.is_max ? kNoLimit : 0);
    }
  }
  if (Num(m->max_width) < Num(m->min_width)) SetPx(&m->max_width, Num(m->min_width));
  if (Num(m->max_height) < Num(m->min_height)) SetPx(&m->max_height, Num(m->min_height));
  return resolved;
}

void Lay_SolveBlockWidth(int32_t available, BoxMetricDecls* m, bool* out_auto) {
  DeclarationRecord* ml = &m->margin[LEFT];
  DeclarationRecord* mr = &m->margin[RIGHT];
  DeclarationRecord* w = &m->width;
  int64_t extras = static_cast<int64_t>(Num(m->padding[LEFT])) + Num(m->padding[RIGHT]) +
                   Num(m->border_width[LEFT]) + Num(m->border_width[RIGHT]);
  int n = IsAuto(*mr) + IsAuto(*ml) + IsAuto(*w);
  if (IsAuto(*w)) *out_auto = true;
  int64_t a = available;
  if (n == 0) {
    SetPx(mr, Sat(a - Num(*w) - extras - Num(*ml)));
  } else if (n == 1) {
    if (IsAuto(*mr))
      SetPx(mr, Sat(a - extras - Num(*w) - Num(*ml)));
    else if (IsAuto(*ml))
      SetPx(ml, Sat(a - extras - Num(*w) - Num(*mr)));
    else
      SetPx(w, Sat(a - extras - Num(*ml) - Num(*mr)));
  } else if (IsAuto(*w)) {
    if (IsAuto(*ml)) SetPx(ml, 0);
    if (IsAuto(*mr)) SetPx(mr, 0);
    SetPx(w, Sat(a - extras - Num(*ml) - Num(*mr)));
  } else {
    int64_t rest = a - Num(*w) - extras;
    int32_t left = Sat(rest / 2);
    int32_t right = Sat(rest - left);
    SetPx(ml, std::max(left, 0));
    SetPx(mr, std::max(right, 0));
  }
  if (Num(*w) < 0) SetPx(w, 0);
}

int32_t Lay_FitHorizontalExtras(RenderTree* tree, int32_t available, bool content_sized,
                                int32_t width, int32_t budget, int32_t border[2],
                                int32_t padding[2], int32_t margin[2]) {
  int64_t room =
      std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(available) - width, budget), 0);
  bool shrunk = false;
  int64_t borders = static_cast<int64_t>(border[0]) + border[1];
  if (borders >= 1 && room < borders) {
    if (room < 2) room = border[0] >= 1 && border[1] >= 1 ? 2 : 1;
    // A side without a border stays without one: the kept pixel goes to the
    // side that has a border.
    int32_t left =
        border[1] >= 1 ? std::max<int32_t>(static_cast<int32_t>(border[1] * room / borders), 1) : 0;
    border[1] = left;
    border[0] = static_cast<int32_t>(room - left);
    padding[0] = padding[1] = margin[0] = margin[1] = 0;
    shrunk = true;
  } else {
    room -= borders;
    int64_t paddings = static_cast<int64_t>(padding[0]) + padding[1];
    if (paddings >= 1 && room < paddings) {
      int32_t left = static_cast<int32_t>(padding[1] * room / paddings);
      padding[1] = left;
      padding[0] = static_cast<int32_t>(room - left);
      margin[0] = margin[1] = 0;
      shrunk = true;
    } else {
      room -= paddings;
      int64_t margins = static_cast<int64_t>(margin[0]) + margin[1];
      if (margins >= 1 && room < margins) {
        int32_t left = static_cast<int32_t>(margin[1] * room / margins);
        margin[1] = left;
        margin[0] = static_cast<int32_t>(room - left);
        shrunk = true;
      }
    }
  }
  if (shrunk && CompactFit(tree)) padding[0] = padding[1] = margin[0] = margin[1] = 0;
  int32_t rest = Sat(static_cast<int64_t>(available) - border[0] - border[1] - padding[0] -
                     padding[1] - margin[0] - margin[1]);
  return content_sized ? rest : std::min(width, rest);
}

void Lay_SetBlockExtentLimit(RenderTree* tree, CellRef box, CellRef container, int32_t extra_left,
                             int32_t extra_right) {
  if (!(StateOf(tree, box) & STATE_CONTENT_SIZED)) {
    Box_SetExtentLimit(tree, box, kNoLimit);
    return;
  }
  int32_t limit = container && (StateOf(tree, container) & STATE_CONTENT_SIZED)
                      ? Box_GetExtentLimit(tree, container)
                      : ContentWidthOf(tree, container);
  if (limit != kNoLimit) {
    const int32_t* v = Box_GetStyle0(tree, box)->value;
    int64_t rest = static_cast<int64_t>(limit) - v[S0_PADDING_LEFT] - v[S0_PADDING_RIGHT] -
                   v[S0_BORDER_LEFT] - v[S0_BORDER_RIGHT] - W(tree, box, BLOCK_MARGIN_LEFT) -
                   W(tree, box, BLOCK_MARGIN_RIGHT) - extra_left - extra_right;
    limit = Sat(rest);
  }
  Box_SetExtentLimit(tree, box, limit);
}

int Lay_LayoutFlowBlock(RenderTree* tree, CellRef box) {
  CellRef container = Lay_ContainerOf(tree, box);
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  StyleRecord geometry, paint;
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE1, 1, &paint);
  ComputeBlockWidth(tree, box, container, -1, &geometry);
  return FinishBlock(tree, box, element, container, ContentWidthOf(tree, container), &geometry,
                     &paint);
}

CellRef Lay_MarqueeContentOf(const RenderTree* tree, CellRef outer) {
  CellRef marquee = FirstChild(tree, outer);
  while (marquee && Kind(tree, marquee) != KIND_MARQUEE) marquee = Links(tree, marquee)->next;
  return Lay_MarqueeContentBlock(tree, marquee);
}

int Lay_MoveMarqueePaddings(RenderTree* tree, CellRef outer, bool widen) {
  CellRef content = Lay_MarqueeContentOf(tree, outer);
  if (!content) return 1;
  StyleRecord geometry, inner;
  Lay_GetStyleGroup(tree, outer, BLOCK_STYLE0, 0, &geometry);
  const int32_t width = W(tree, outer, BLOCK_GIVEN_WIDTH);
  if (widen && width >= 0) {
    const int64_t wider =
        int64_t{width} + geometry.value[S0_PADDING_LEFT] + geometry.value[S0_PADDING_RIGHT];
    SetW(tree, outer, BLOCK_GIVEN_WIDTH, Sat(std::max<int64_t>(wider, 0)));
  }
  // The content travels inside the borders: its own box carries the
  // paddings, so they scroll with it, and its width is measured later.
  inner = geometry;
  for (int side = 0; side < 4; ++side) {
    inner.value[S0_BORDER_TOP + side] = 0;
    geometry.value[S0_PADDING_TOP + side] = 0;
  }
  inner.value[S0_EXTRA_HEIGHT] = -1;
  SetW(tree, content, BLOCK_GIVEN_WIDTH, -1);
  SetState(tree, content, STATE_CONTENT_SIZED, true);
  if (!Lay_SetStyleGroup(tree, content, BLOCK_STYLE0, &inner) ||
      !Lay_SetStyleGroup(tree, outer, BLOCK_STYLE0, &geometry))
    return 0;
  return 1;
}

namespace {

// A marquee in flow of automatic width fills its line: the outer block's
// content width takes back the paddings its content block now carries.
bool FillsItsLine(RenderTree* tree, CellRef box) {
  if (StateOf(tree, box) & STATE_CONTENT_SIZED) return false;
  BoxMetricDecls m;
  CollectMetrics(tree, Box_GetRef(tree, box, BLOCK_ELEMENT), &m);
  return IsAuto(m.width);
}

}  // namespace

int Lay_LayoutFlowMarquee(RenderTree* tree, CellRef box) {
  if (!Lay_LayoutFlowBlock(tree, box)) return 0;
  return Lay_MoveMarqueePaddings(tree, box, FillsItsLine(tree, box));
}

int Lay_LayoutFloatBlock(RenderTree* tree, CellRef box) {
  CellRef container = Lay_ContainerOf(tree, box);
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  StyleRecord geometry, paint, container_geometry;
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE1, 1, &paint);
  Lay_GetStyleGroup(tree, container, BLOCK_STYLE0, 0, &container_geometry);
  int32_t base = ContentWidthOf(tree, container);
  int32_t height_base = UsedHeightOf(tree, container);
  Lay_ResolveBoxPercentages(&m, base, height_base, tree, container,
                            container ? &container_geometry : nullptr);
  for (DeclarationRecord& margin : m.margin) {
    if (IsAuto(margin)) SetPx(&margin, 0);
  }
  bool sized = false;
  bool container_sized = container && (StateOf(tree, container) & STATE_CONTENT_SIZED);
  if (container_sized) {
    if (!IsLength(m.width)) {
      SetPx(&m.width, 0);
      sized = true;
    }
  } else if (IsAuto(m.width)) {
    SetPx(&m.width, 0);
    sized = true;
  } else if (IsInherit(m.width)) {
    SetPx(&m.width, base);
  } else if (IsPercent(m.width)) {
    SetPx(&m.width, MulDiv(base, Num(m.width), 100));
  }
  SetState(tree, box, STATE_CONTENT_SIZED, sized);
  Edges e;
  ReadEdges(m, &e);
  e.width = std::clamp(Num(m.width), e.min_width, std::max(e.min_width, e.max_width));
  e.height = UsedHeight(m.height, height_base > 0 ? height_base : -1);
  e.height = LimitedHeight(e);
  int32_t available = container_sized ? Box_GetExtentLimit(tree, container) : base;
  if (FitsToWidth(tree)) FitBlockToWidth(tree, box, available, sized, &e);
  StoreEdges(tree, box, e, &geometry);
  return FinishBlock(tree, box, element, container, base, &geometry, &paint);
}

int Lay_NarrowBlockBesideFloats(RenderTree* tree, CellRef box) {
  CellRef container = Lay_ContainerOf(tree, box);
  if (!container) return 1;
  int32_t left = 0, right = 0;
  int32_t y = W(tree, box, BLOCK_Y);
  Box_WidthLimits(tree, container, y, &left, &right);
  int32_t room = std::max(right - left, 0);
  StyleRecord geometry;
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
  ComputeBlockWidth(tree, box, container, room, &geometry);
  if (StateOf(tree, box) & STATE_CLIPS) {
    // A block that clips its content cannot run under a float: where the
    // room beside the floats is too narrow for it, it goes down past them
    // until it fits (or no float is left beside it).
    CellRef group = Box_FindAncestorOfKind(tree, container, BOX_KIND_GROUP);
    Need need;
    bool known = false;
    for (int step = 0; group && step < kMaxFloatSteps; ++step) {
      int32_t ox = 0, oy = y;
      Lay_OffsetInFlow(tree, container, &ox, &oy);
      int32_t band_left = 0, band_right = 0;
      const int32_t below =
          Box_BandLimitsAt(tree, group, oy, BOX_LOWEST, BOX_HIGHEST, &band_left, &band_right);
      if (below <= 0) break;  // no float beside this height
      if (!known) need = NeededWidth(tree, box, container);
      known = true;
      if (NeededRoom(tree, box, geometry, need) <= room) break;
      y = Sat(int64_t{y} + below);
      Box_WidthLimits(tree, container, y, &left, &right);
      room = std::max(right - left, 0);
      Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
      ComputeBlockWidth(tree, box, container, room, &geometry);
    }
    if (y != W(tree, box, BLOCK_Y)) {
      SetW(tree, box, BLOCK_Y, y);
      SetW(tree, box, BLOCK_FLAGS, W(tree, box, BLOCK_FLAGS) | BLOCK_CLEARED);
    }
  }
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  geometry.value[S0_TEXT_INDENT] = TextIndent(tree, element, room);
  if (!Lay_SetStyleGroup(tree, box, BLOCK_STYLE0, &geometry)) return 0;
  // A marquee's paddings belong to its content block (they move with it).
  if (Lay_MarqueeContentOf(tree, box) &&
      !Lay_MoveMarqueePaddings(tree, box, FillsItsLine(tree, box)))
    return 0;
  const int32_t* v = Box_GetStyle0(tree, box)->value;
  SetW(tree, box, BLOCK_X, left + W(tree, box, BLOCK_MARGIN_LEFT));
  SetW(tree, box, BLOCK_WIDTH,
       std::max(W(tree, box, BLOCK_GIVEN_WIDTH), 0) + v[S0_PADDING_LEFT] + v[S0_PADDING_RIGHT] +
           v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT]);
  return 1;
}

namespace {

// The room between a cell's left and right borders and paddings (negative
// when they are wider than the cell).
int64_t CellRoom(RenderTree* tree, CellRef cell, StyleRecord* cg) {
  Lay_GetStyleGroup(tree, cell, BLOCK_STYLE0, 4, cg);
  const int32_t* v = cg->value;
  return static_cast<int64_t>(W(tree, cell, CELL_WIDTH)) - v[S4_BORDER_FIRST + 1] -
         v[S4_BORDER_FIRST + 3] - v[S4_PADDING_FIRST + 1] - v[S4_PADDING_FIRST + 3];
}

}  // namespace

int32_t Lay_CellContentWidth(RenderTree* tree, CellRef cell) {
  StyleRecord cg;
  const int64_t width = CellRoom(tree, cell, &cg);
  if (FitsToWidth(tree) && width < 0) return -1;
  return Sat(std::max<int64_t>(width, 0));
}

int Lay_LayoutCellFlow(RenderTree* tree, CellRef box) {
  CellRef cell = Parent(tree, box);
  while (cell && Kind(tree, cell) != BOX_KIND_CELL) cell = Parent(tree, cell);
  if (!cell) return 1;
  StyleRecord cg;
  int64_t width = CellRoom(tree, cell, &cg);
  int32_t* v = cg.value;
  int32_t cell_width = W(tree, cell, CELL_WIDTH);
  if (FitsToWidth(tree) && width < 0) {
    int32_t border[2] = {v[S4_BORDER_FIRST + 1], v[S4_BORDER_FIRST + 3]};
    int32_t padding[2] = {v[S4_PADDING_FIRST + 1], v[S4_PADDING_FIRST + 3]};
    int32_t margin[2] = {0, 0};
    width = Lay_FitHorizontalExtras(tree, cell_width, false, 0, kNoLimit, border, padding, margin);
    v[S4_BORDER_FIRST + 1] = border[0];
    v[S4_BORDER_FIRST + 3] = border[1];
    v[S4_PADDING_FIRST + 1] = padding[0];
    v[S4_PADDING_FIRST + 3] = padding[1];
    if (width < 0) {
      width = 0;
      SetW(tree, cell, CELL_WIDTH, border[0] + border[1]);
    }
    if (CellRef flow_root = Lay_OwnFlowGroup(tree, cell))
      SetW(tree, flow_root, GROUP_X, border[1] + padding[1]);
    if (!Lay_SetStyleGroup(tree, cell, BLOCK_STYLE0, &cg)) return 0;
  }
  SetW(tree, box, BLOCK_GIVEN_WIDTH, Sat(std::max<int64_t>(width, 0)));
  return 1;
}

int Lay_LayoutCaptionFlow(RenderTree* tree, CellRef box) {
  CellRef caption = Parent(tree, box);
  while (caption && Kind(tree, caption) != KIND_CAPTION) caption = Parent(tree, caption);
  if (!caption) return 1;
  // The caption keeps its borders and paddings in its own words; its
  // content starts inside them and takes the width between them.
  int64_t width = int64_t{W(tree, caption, CAPTION_WIDTH)} -
                  Lay_CaptionEdge(tree, caption, SIDE_LEFT) -
                  Lay_CaptionEdge(tree, caption, SIDE_RIGHT);
  SetW(tree, box, BLOCK_GIVEN_WIDTH, Sat(std::max<int64_t>(width, 0)));
  CellRef flow = Parent(tree, box);
  if (flow && Kind(tree, flow) == BOX_KIND_GROUP) {
    SetW(tree, flow, GROUP_X, Lay_CaptionEdge(tree, caption, SIDE_LEFT));
    SetW(tree, flow, GROUP_Y, Lay_CaptionEdge(tree, caption, SIDE_TOP));
  }
  return 1;
}

int Lay_LayoutRootBlock(RenderTree* tree, CellRef box) {
  SetW(tree, box, BLOCK_GIVEN_WIDTH, ViewGeometry(tree).layoutWidth);
  return 1;
}

namespace {

// What the measurement steps read of a block's element: percentages count
// as 0 (no container width is known yet).
struct MeasureEdges {
  int32_t width = 0;       // declared content width, px
  int32_t margin[4] = {};  // top, right, bottom, left, px
  int32_t padding[4] = {};
  int32_t indent = 0;      // text-indent when given in px
  int32_t max_width = kNoLimit, min_width = 0, max_height = kNoLimit, min_height = 0;
};

MeasureEdges ReadMeasureEdges(RenderTree* tree, CellRef element) {
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  auto px = [](const DeclarationRecord& r) { return IsLength(r) ? Num(r) : 0; };
  MeasureEdges e;
  e.width = px(m.width);
  for (int side = 0; side < 4; ++side) {
    e.margin[side] = px(m.margin[side]);
    e.padding[side] = px(m.padding[side]);
  }
  uint8_t keyword, unit;
  int32_t indent = ComputedNumber(tree, element, CSS_PROP_TEXT_INDENT, &keyword, &unit);
  e.indent = keyword == CSS_CODE_VALUE && unit == CSS_UNIT_PX ? indent : 0;
  e.max_width = m.max_width.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_width);
  e.min_width = Num(m.min_width);
  e.max_height = m.max_height.keyword == CSS_KW_NONE ? kNoLimit : Num(m.max_height);
  e.min_height = Num(m.min_height);
  return e;
}

// The measurement geometry group of a block: the paddings given, used
// height -1, the text-indent and, with `limits`, the size limits (else
// none). White-space stays as the box's style gave it.
int StoreMeasureGeometry(RenderTree* tree, CellRef box, const MeasureEdges& e,
                         const int32_t* padding, bool limits) {
  StyleRecord geometry;
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE0, 0, &geometry);
  int32_t* v = geometry.value;
  for (int side = 0; side < 4; ++side) v[S0_PADDING_TOP + side] = padding[side];
  v[S0_EXTRA_HEIGHT] = -1;
  v[S0_TEXT_INDENT] = e.indent;
  v[S0_MAX_WIDTH] = limits ? e.max_width : kNoLimit;
  v[S0_MIN_WIDTH] = limits ? e.min_width : 0;
  v[S0_MAX_HEIGHT] = limits ? e.max_height : kNoLimit;
  v[S0_MIN_HEIGHT] = limits ? e.min_height : 0;
  return Lay_SetStyleGroup(tree, box, BLOCK_STYLE0, &geometry);
}

void StoreMeasureBox(RenderTree* tree, CellRef box, int32_t width, const int32_t* margin) {
  SetW(tree, box, BLOCK_GIVEN_WIDTH, width);
  for (int side = 0; side < 4; ++side) SetW(tree, box, BLOCK_MARGIN_TOP + side, margin[side]);
}

// A caption's declared width or height: -1 when auto (or not a number), 0
// for a percentage.
int32_t DeclaredCaptionSize(const DeclarationRecord& r) {
  if (!IsNumber(r)) return -1;
  return IsPercent(r) ? 0 : Num(r);
}

}  // namespace

int Lay_PrepareBlockMeasure(RenderTree* tree, CellRef box) {
  const MeasureEdges e = ReadMeasureEdges(tree, Box_GetRef(tree, box, BLOCK_ELEMENT));
  StoreMeasureBox(tree, box, e.width, e.margin);
  return StoreMeasureGeometry(tree, box, e, e.padding, true);
}

int Lay_PrepareFloatMeasure(RenderTree* tree, CellRef box) {
  const MeasureEdges e = ReadMeasureEdges(tree, Box_GetRef(tree, box, BLOCK_ELEMENT));
  return StoreMeasureGeometry(tree, box, e, e.padding, true);
}

int Lay_PrepareMarqueeMeasure(RenderTree* tree, CellRef box) {
  const MeasureEdges e = ReadMeasureEdges(tree, Box_GetRef(tree, box, BLOCK_ELEMENT));
  const int32_t none[4] = {};
  StoreMeasureBox(tree, box, e.width, e.margin);
  if (!StoreMeasureGeometry(tree, box, e, none, true)) return 0;
  // The paddings travel with the content, inside the outer borders.
  CellRef content = Lay_MarqueeContentOf(tree, box);
  if (!content) return 1;
  StoreMeasureBox(tree, content, -1, none);
  return StoreMeasureGeometry(tree, content, e, e.padding, false);
}

int Lay_PrepareCaptionMeasure(RenderTree* tree, CellRef box) {
  CellRef caption = Parent(tree, box);
  while (caption && Kind(tree, caption) != KIND_CAPTION) caption = Parent(tree, caption);
  SetW(tree, box, BLOCK_GIVEN_WIDTH, -1);
  if (!caption) return 1;
  BoxMetricDecls m;
  CollectMetrics(tree, Box_GetRef(tree, box, BLOCK_ELEMENT), &m);
  SetW(tree, caption, CAPTION_DECLARED_WIDTH, DeclaredCaptionSize(m.width));
  SetW(tree, caption, CAPTION_DECLARED_HEIGHT, DeclaredCaptionSize(m.height));
  return 1;
}

int Lay_PrepareMeasure(RenderTree* tree, CellRef box) {
  const CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  const uint8_t layout_class = element ? Doc_NodeByte8(&tree->store, element) : 0;
  const bool replaced = (StateOf(tree, box) & STATE_REPLACED) != 0;
  switch (W(tree, box, BLOCK_CODE)) {
    case BLOCK_CODE_BLOCK:
    case BLOCK_CODE_MARQUEE:
      switch (layout_class) {
        case LC_IMAGE_BLOCK: case LC_OBJECT_BLOCK: case LC_CONTROL_BLOCK:
        case LC_IMAGE_INPUT_BLOCK: case LC_IFRAME_BLOCK:
          return 1;  // sized by what they show
        case LC_MARQUEE:
          return Lay_PrepareMarqueeMeasure(tree, box) ? 2 : 0;
        default:
          return Lay_PrepareBlockMeasure(tree, box) ? 2 : 0;
      }
    case BLOCK_CODE_FLOAT_LEFT:
    case BLOCK_CODE_FLOAT_RIGHT:
      if (replaced) return 1;
      if (layout_class == LC_FLOAT) return Lay_PrepareBlockMeasure(tree, box) ? 2 : 0;
      if (layout_class == LC_TABLE_FLOAT) return Lay_PrepareFloatTableMeasure(tree, box);
      return 1;
    case BLOCK_CODE_ROOT:
      return Lay_LayoutRootBlock(tree, box);
    case BLOCK_CODE_TABLE:
      return Lay_PrepareTableMeasure(tree, box);
    case BLOCK_CODE_TABLE_CONTENT:
      return Lay_PrepareCaptionMeasure(tree, box);
    case BLOCK_CODE_INLINE_BLOCK:
      return Lay_PrepareFloatMeasure(tree, box);
    default:
      return 1;  // positioned blocks: none; cell and marquee content: their own steps
  }
}
