// Float bands, sizing and vertical placement of boxes.
#include "markup/render/box_place.h"

#include <algorithm>
#include <unordered_map>

#include "base/bytes.h"

#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"

namespace {

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline uint32_t KindOf(const RenderTree* tree, CellRef node) {
  return Box_Kind(tree, node);
}
inline int32_t W(const RenderTree* tree, CellRef node, int word) {
  return Box_GetI32(tree, node, word);
}
inline void SetW(RenderTree* tree, CellRef node, int word, int32_t value) {
  Box_SetI32(tree, node, word, value);
}
inline int32_t Clamp(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The end of a band, exclusive; INT64_MAX for the last band.
inline int64_t BandEnd(const RenderTree* tree, CellRef band) {
  int32_t height = W(tree, band, BAND_HEIGHT);
  return height < 0 ? INT64_MAX : static_cast<int64_t>(W(tree, band, BAND_TOP)) + height;
}

inline CellRef FirstBand(const RenderTree* tree, CellRef group) {
  CellRef list = Box_GetRef(tree, group, GROUP_BANDS);
  return list ? Links(tree, list)->first_child : 0;
}

// A group's band list is made with its first float: until then the group
// reads as one band that covers everything. 0 when out of memory.
CellRef MakeBands(RenderTree* tree, CellRef group) {
  if (CellRef band = FirstBand(tree, group)) return band;
  CellRef list = Box_GetRef(tree, group, GROUP_BANDS);
  const bool made = list == 0;
  if (made && !(list = Box_NewKind9(tree))) return 0;
  CellRef band = Box_NewKind10(tree);
  if (!band) {
    if (made) Coll_TreeFreeSubtree(&tree->store, list);
    return 0;
  }
  Coll_TreeInsertBefore(&tree->store, list, 0, band);
  if (made) Box_SetRef(tree, group, GROUP_BANDS, list);
  return band;
}

// A record's y in its formatting context: its own y plus the offsets of its
// parent and the parent's ancestors up to the group.
int32_t InFlowY(RenderTree* tree, CellRef parent, int32_t y) {
  int32_t x = 0;
  if (parent && KindOf(tree, parent) != BOX_KIND_GROUP) Lay_OffsetInFlow(tree, parent, &x, &y);
  return y;
}

// A y in the content coordinates of a record (`in`; 0 or a group: the
// formatting context's own), as InFlowY takes it.
struct FlowY {
  CellRef in;
  int32_t y;
};

// InFlowY of `a` less InFlowY of `b`. When one record holds the other only
// the records between them are climbed: a placement inside blocks nested
// thousands deep would otherwise climb to the formatting context every time.
int64_t InFlowDifference(RenderTree* tree, FlowY a, FlowY b) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (!hooks || !hooks->offsetInParent)
    return int64_t{InFlowY(tree, a.in, a.y)} - InFlowY(tree, b.in, b.y);
  auto at_top = [tree](CellRef n) { return n == 0 || KindOf(tree, n) == BOX_KIND_GROUP; };
  // Both climb a step at a time; the first to reach the other's record
  // has the difference.
  int32_t ya = a.y, yb = b.y;
  CellRef pa = a.in, pb = b.in;
  for (;;) {
    if (pa == b.in) return int64_t{ya} - b.y;
    if (pb == a.in) return int64_t{a.y} - yb;
    const bool a_done = at_top(pa), b_done = at_top(pb);
    if (a_done && b_done) return int64_t{ya} - yb;
    if (!a_done) {
      hooks->offsetInParent(tree, pa, nullptr, &ya);
      pa = Links(tree, pa)->parent;
    }
    if (!b_done) {
      hooks->offsetInParent(tree, pb, nullptr, &yb);
      pb = Links(tree, pb)->parent;
    }
  }
}

int32_t YWord(const RenderTree* tree, CellRef node) {
  return KindOf(tree, node) == BOX_KIND_CONTAINER ? CONT_Y : BLOCK_Y;
}

int32_t XOf(const RenderTree* tree, CellRef node) {
  switch (KindOf(tree, node)) {
    case BOX_KIND_BLOCK:
      return W(tree, node, BLOCK_X);
    case BOX_KIND_CONTAINER:
      return W(tree, node, CONT_X);
    default:
      return 0;
  }
}

// The bottom of a preceding record in the flow: a container's y + height, any
// other record's words 5 + 7 (y and height of a block box) when it has them.
int32_t FlowBottom(const RenderTree* tree, CellRef node) {
  uint32_t kind = KindOf(tree, node);
  if (kind == BOX_KIND_CONTAINER) return W(tree, node, CONT_Y) + W(tree, node, CONT_HEIGHT);
  if (Box_KindWords(kind) <= BLOCK_HEIGHT) return 0;
  return W(tree, node, BLOCK_Y) + W(tree, node, BLOCK_HEIGHT);
}

int32_t ClearCodeSides(int32_t clear) {
  switch (clear) {
    case CSS_KW_BOTH:
      return BAND_LEFT_FLOAT | BAND_RIGHT_FLOAT;
    case CSS_KW_LEFT:
      return BAND_LEFT_FLOAT;
    case CSS_KW_RIGHT:
      return BAND_RIGHT_FLOAT;
    default:
      return 0;
  }
}

void Narrow(RenderTree* tree, CellRef band, const BoxRect* rect, int32_t side) {
  const int32_t flags = Box_GetI32(tree, band, BAND_FLAGS);
  if (side == FLOAT_SIDE_LEFT) {
    Box_SetI32(tree, band, BAND_FLAGS, flags | BAND_LEFT_FLOAT);
    Box_SetI32(tree, band, BAND_LEFT, Clamp(static_cast<int64_t>(rect->x) + rect->width));
  } else {
    Box_SetI32(tree, band, BAND_FLAGS, flags | BAND_RIGHT_FLOAT);
    Box_SetI32(tree, band, BAND_RIGHT, rect->x);
  }
}

}  // namespace

int32_t Box_PlacementFlags(RenderTree* tree, CellRef element) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  int32_t display =
      hooks && hooks->computedDisplay ? hooks->computedDisplay(tree, element) : CSS_KW_INLINE;
  if (display == CSS_KW_NONE) return PLACE_NOTHING;
  int32_t floating =
      hooks && hooks->computedFloat ? hooks->computedFloat(tree, element) : CSS_KW_NONE;
  CellRef declarations = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  int32_t position = tree->settings && tree->settings->positionReader
                         ? tree->settings->positionReader(tree, declarations, tree->settings)
                         : CSS_KW_STATIC;
  if (position == CSS_KW_ABSOLUTE || position == CSS_KW_FIXED) {
    if (display != CSS_KW_WAP_MARQUEE) display = CSS_KW_BLOCK;
    floating = CSS_KW_NONE;
  } else if (floating != CSS_KW_NONE) {
    display = CSS_KW_BLOCK;
  }
  int32_t code = display == CSS_KW_BLOCK         ? PLACE_BLOCK
                 : display == CSS_KW_LIST_ITEM   ? PLACE_LIST_ITEM
                 : display == CSS_KW_WAP_MARQUEE ? PLACE_MARQUEE
                                                 : PLACE_INLINE;
  if (floating == CSS_KW_LEFT) code += PLACE_FLOAT_LEFT;
  if (floating == CSS_KW_RIGHT) code += PLACE_FLOAT_RIGHT;
  if (position == CSS_KW_ABSOLUTE) code += PLACE_ABSOLUTE;
  if (position == CSS_KW_FIXED) code += PLACE_FIXED;
  if (position == CSS_KW_RELATIVE) code += PLACE_RELATIVE;
  return code;
}

// Sizing.
void Box_ComputeInnerSize(RenderTree* tree, CellRef block) {
  const StyleRecord* s = Box_GetStyle0(tree, block);
  const int32_t* v = s->value;
  int32_t width = v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT] + v[S0_PADDING_LEFT] + v[S0_PADDING_RIGHT];
  int32_t height =
      v[S0_BORDER_TOP] + v[S0_BORDER_BOTTOM] + v[S0_PADDING_TOP] + v[S0_PADDING_BOTTOM];
  if (W(tree, block, BLOCK_GIVEN_WIDTH) >= 0) width += W(tree, block, BLOCK_GIVEN_WIDTH);
  if (v[S0_EXTRA_HEIGHT] >= 0) height += v[S0_EXTRA_HEIGHT];
  SetW(tree, block, BLOCK_X, W(tree, block, BLOCK_MARGIN_LEFT));
  SetW(tree, block, BLOCK_Y, W(tree, block, BLOCK_MARGIN_TOP));
  SetW(tree, block, BLOCK_WIDTH, width);
  SetW(tree, block, BLOCK_HEIGHT, height);
}

void Box_SizeBlock(RenderTree* tree, CellRef block) {
  CellRef enclosing = Box_FindAncestorOfKind(tree, block, BOX_KIND_BLOCK);
  int32_t c[17];
  Mem_Copy(c, Box_GetStyle0(tree, enclosing ? enclosing : 0)->value, sizeof(c));
  if (!enclosing) Mem_Copy(c, Box_DefaultStyle(0)->value, sizeof(c));
  int32_t s[17];
  Mem_Copy(s, Box_GetStyle0(tree, block)->value, sizeof(s));
  int32_t x = c[S0_PADDING_LEFT] + c[S0_BORDER_LEFT] + W(tree, block, BLOCK_MARGIN_LEFT);
  int32_t width = s[S0_BORDER_LEFT] + s[S0_BORDER_RIGHT] + s[S0_PADDING_LEFT] + s[S0_PADDING_RIGHT];
  if (W(tree, block, BLOCK_GIVEN_WIDTH) >= 0) width += W(tree, block, BLOCK_GIVEN_WIDTH);
  int32_t height =
      s[S0_BORDER_TOP] + s[S0_BORDER_BOTTOM] + s[S0_PADDING_TOP] + s[S0_PADDING_BOTTOM];
  if (s[S0_EXTRA_HEIGHT] >= 0) height += s[S0_EXTRA_HEIGHT];
  int32_t flags = W(tree, block, BLOCK_FLAGS);
  if ((tree->flags & RT_REMEASURE) && height < W(tree, block, BLOCK_HEIGHT))
    flags |= static_cast<int32_t>(BLOCK_SHRANK);
  SetW(tree, block, BLOCK_X, x);
  SetW(tree, block, BLOCK_WIDTH, width);
  SetW(tree, block, BLOCK_HEIGHT, height);
  int32_t y = 0;
  CellRef container = Links(tree, block)->parent;
  int cleared = Box_ApplyClearance(tree, block, s[S0_CLEAR], container, &y);
  SetW(tree, block, BLOCK_Y, y);
  if (cleared)
    flags |= static_cast<int32_t>(BLOCK_CLEARED);
  else
    flags &= ~static_cast<int32_t>(BLOCK_CLEARED);
  SetW(tree, block, BLOCK_FLAGS, flags);
  Box_PropagateOverflow(tree, block, cleared ? 1 : height, x, x + width);
  if (!cleared && (s[S0_BORDER_TOP] || s[S0_PADDING_TOP] || s[S0_EXTRA_HEIGHT] >= 0 ||
                   W(tree, block, BLOCK_CODE) == BLOCK_CODE_MARQUEE))
    Box_PlaceVertically(tree, block, PLACE_TOP);
}

void Box_SizeLineContainer(RenderTree* tree, CellRef container) {
  CellRef block = Links(tree, container)->parent;
  const int32_t* p = Box_GetStyle0(tree, block)->value;
  int32_t line_width = W(tree, block, BLOCK_WIDTH) - p[S0_BORDER_LEFT] - p[S0_BORDER_RIGHT] -
                       p[S0_PADDING_LEFT] - p[S0_PADDING_RIGHT];
  if (W(tree, block, BLOCK_FLAGS) & BLOCK_SHRINK_WRAP) line_width = -1;
  // Without a preceding flow sibling the container starts at its block's
  // content top, where vertical placement then finds it.
  int32_t y = p[S0_BORDER_TOP] + p[S0_PADDING_TOP];
  for (CellRef at = Coll_TreePrevSibling(&tree->store, container); at;
       at = Coll_TreePrevSibling(&tree->store, at)) {
    uint32_t kind = KindOf(tree, at);
    if (kind == BOX_KIND_GROUP || kind == BOX_KIND_LAYER_REF) continue;
    y = FlowBottom(tree, at);
    break;
  }
  SetW(tree, container, CONT_X, p[S0_BORDER_LEFT] + p[S0_PADDING_LEFT]);
  SetW(tree, container, CONT_LINE_WIDTH, line_width);
  SetW(tree, container, CONT_Y, y);
  SetW(tree, container, CONT_HEIGHT, 0);
  Box_PlaceVertically(tree, container, PLACE_TOP);
}

void Box_SizeInlineBox(RenderTree* tree, CellRef object) {
  CellRef flow = Box_GetRef(tree, object, OBJ_FLOW);
  const int32_t* v = Box_GetStyle2(tree, flow)->value;
  int32_t left = v[S2_MARGIN_LEFT] + v[S2_BORDER_LEFT] + v[S2_PADDING_LEFT];
  int32_t top = v[S2_MARGIN_TOP] + v[S2_BORDER_TOP] + v[S2_PADDING_TOP];
  int32_t width = v[S2_FIXED_WIDTH] == -1 ? 0 : v[S2_FIXED_WIDTH];
  int32_t height = v[S2_FIXED_HEIGHT] == -1 ? 0 : v[S2_FIXED_HEIGHT];
  SetW(tree, object, OBJ_CONTENT_LEFT, left);
  SetW(tree, object, OBJ_CONTENT_TOP, top);
  SetW(tree, object, OBJ_CONTENT_WIDTH, width);
  SetW(tree, object, OBJ_CONTENT_HEIGHT, height);
  SetW(tree, object, OBJ_WIDTH,
       left + width + v[S2_PADDING_RIGHT] + v[S2_BORDER_RIGHT] + v[S2_MARGIN_RIGHT]);
  SetW(tree, object, OBJ_HEIGHT,
       top + height + v[S2_PADDING_BOTTOM] + v[S2_BORDER_BOTTOM] + v[S2_MARGIN_BOTTOM]);
}

void Box_ResetPosition(RenderTree* tree, CellRef box) {
  SetW(tree, box, 6, W(tree, box, 9));
  SetW(tree, box, 4, 0);
  SetW(tree, box, 5, 0);
}

void Box_ResetPosition2(RenderTree* tree, CellRef box) {
  Box_ResetPosition(tree, box);
}

// Float bands.
CellRef Box_BandContaining(const RenderTree* tree, CellRef group, int32_t y) {
  CellRef band = FirstBand(tree, group);
  while (band && Links(tree, band)->next && !(y < BandEnd(tree, band)))
    band = Links(tree, band)->next;
  return band;
}

void Box_BandAt(const RenderTree* tree, CellRef group, int32_t y, int32_t* out_left,
                int32_t* out_right) {
  CellRef band = Box_BandContaining(tree, group, y);
  *out_left = band ? W(tree, band, BAND_LEFT) : BOX_LOWEST;
  *out_right = band ? W(tree, band, BAND_RIGHT) : BOX_HIGHEST;
}

int32_t Box_BandLimitsAt(const RenderTree* tree, CellRef group, int32_t y, int32_t left,
                         int32_t right, int32_t* out_left, int32_t* out_right) {
  CellRef band = Box_BandContaining(tree, group, y);
  *out_left = left;
  *out_right = right;
  if (!band || (W(tree, band, BAND_LEFT) == BOX_LOWEST && W(tree, band, BAND_RIGHT) == BOX_HIGHEST))
    return 0;
  CellRef next = Links(tree, band)->next;
  if (!next) return 0;
  *out_left = std::max(left, W(tree, next, BAND_LEFT));
  *out_right = std::min(right, W(tree, next, BAND_RIGHT));
  return Clamp(static_cast<int64_t>(W(tree, next, BAND_TOP)) - y);
}

void Box_WidthLimits(RenderTree* tree, CellRef box, int32_t y, int32_t* out_min, int32_t* out_max) {
  int32_t ox = 0, oy = y;
  Lay_OffsetInFlow(tree, box, &ox, &oy);
  CellRef group = Box_FindAncestorOfKind(tree, box, BOX_KIND_GROUP);
  int32_t left = BOX_LOWEST, right = BOX_HIGHEST;
  if (group) Box_BandAt(tree, group, oy, &left, &right);
  if (left != BOX_LOWEST) left = Clamp(static_cast<int64_t>(left) - ox);
  if (right != BOX_HIGHEST) right = Clamp(static_cast<int64_t>(right) - ox);
  const int32_t* s = Box_GetStyle0(tree, box)->value;
  int32_t min = std::max(left, s[S0_BORDER_LEFT] + s[S0_PADDING_LEFT]);
  int32_t max =
      std::min(W(tree, box, BLOCK_WIDTH) - s[S0_BORDER_RIGHT] - s[S0_PADDING_RIGHT], right);
  *out_min = min;
  *out_max = std::max(max, min);
}

int32_t Box_Clearance(const RenderTree* tree, CellRef group, int32_t y, int32_t clear) {
  int32_t sides = ClearCodeSides(clear);
  if (!sides) return 0;
  CellRef list = Box_GetRef(tree, group, GROUP_BANDS);
  for (CellRef band = list ? Coll_TreeLastChild(&tree->store, list) : 0; band;
       band = Coll_TreePrevSibling(&tree->store, band)) {
    if (!(W(tree, band, BAND_FLAGS) & sides)) continue;
    CellRef next = Links(tree, band)->next;
    int32_t top = next ? W(tree, next, BAND_TOP) : y;
    return std::max(top, y) - y;
  }
  return 0;
}

CellRef Box_SplitBand(RenderTree* tree, CellRef band, int32_t y) {
  CellRef upper = Box_NewKind10(tree);
  if (!upper) return 0;
  for (int word : {BAND_FLAGS, BAND_LEFT, BAND_RIGHT})
    Box_SetWord(tree, upper, word, Box_GetWord(tree, band, word));
  int64_t top = Box_GetI32(tree, band, BAND_TOP);
  int64_t span = y - top;
  if (span > INT32_MAX) {
    Box_SetI32(tree, upper, BAND_HEIGHT, INT32_MAX);
    Box_SetI32(tree, upper, BAND_TOP, static_cast<int32_t>(y - static_cast<int64_t>(INT32_MAX)));
  } else {
    Box_SetI32(tree, upper, BAND_HEIGHT, static_cast<int32_t>(span));
    Box_SetI32(tree, upper, BAND_TOP, static_cast<int32_t>(top));
  }
  Coll_TreeInsertBefore(&tree->store, Links(tree, band)->parent, band, upper);
  const int32_t height = Box_GetI32(tree, band, BAND_HEIGHT);
  if (height != -1) Box_SetI32(tree, band, BAND_HEIGHT, height - static_cast<int32_t>(span));
  Box_SetI32(tree, band, BAND_TOP, y);
  return upper;
}

int Box_AddFloatBand(RenderTree* tree, CellRef group, const BoxRect* rect, int32_t side) {
  if (!MakeBands(tree, group)) return 0;
  const int64_t top = rect->y;
  const int32_t bottom = Clamp(top + rect->height);
  for (CellRef band = FirstBand(tree, group); band; band = Links(tree, band)->next) {
    if (W(tree, band, BAND_HEIGHT) >= 0 && BandEnd(tree, band) <= top)
      SetW(tree, band, BAND_FLAGS, W(tree, band, BAND_FLAGS) | BAND_ABOVE_FLOAT);
  }
  CellRef band = Box_BandContaining(tree, group, rect->y);
  if (!band) return 0;
  if (W(tree, band, BAND_TOP) < rect->y) {
    CellRef upper = Box_SplitBand(tree, band, rect->y);
    if (!upper) return 0;
    SetW(tree, upper, BAND_FLAGS, W(tree, upper, BAND_FLAGS) | BAND_ABOVE_FLOAT);
  }
  for (CellRef at = band; at && W(tree, at, BAND_HEIGHT) >= 0 && BandEnd(tree, at) <= bottom;
       at = Links(tree, at)->next) {
    Narrow(tree, at, rect, side);
  }
  CellRef last = Box_BandContaining(tree, group, bottom);
  if (last && W(tree, last, BAND_TOP) < bottom) {
    CellRef upper = Box_SplitBand(tree, last, bottom);
    if (!upper) return 0;
    Narrow(tree, upper, rect, side);
  }
  return 1;
}

void Box_FindFloatPosition(const RenderTree* tree, CellRef group, int32_t left, int32_t right,
                           BoxRect* rect, int32_t side, int32_t clear, int32_t* out_full) {
  int32_t y = rect->y;
  if (clear != CSS_KW_NONE)
    y = Clamp(static_cast<int64_t>(y) + Box_Clearance(tree, group, y, clear));
  CellRef start = Box_BandContaining(tree, group, y);
  CellRef band = start;
  int64_t free_left = left, free_right = right;
  // Without a band list the group is one band without limits: the float
  // goes at y, between left and right.
  const bool unlimited = !start && !Box_GetRef(tree, group, GROUP_BANDS);
  for (; band; band = Links(tree, band)->next) {
    int32_t band_left = W(tree, band, BAND_LEFT), band_right = W(tree, band, BAND_RIGHT);
    free_left = std::max(left, band_left);
    free_right = std::min(right, band_right);
    if (!Links(tree, band)->next) break;
    if (W(tree, band, BAND_FLAGS) & BAND_ABOVE_FLOAT) continue;
    if (free_right - free_left >= rect->width || (band_left <= left && band_right >= right)) break;
  }
  if (!band && !unlimited) {
    *out_full = 1;
    return;
  }
  rect->y = band == start ? y : W(tree, band, BAND_TOP);
  if (side == FLOAT_SIDE_LEFT) {
    rect->x = static_cast<int32_t>(free_left);
  } else {
    rect->x = static_cast<int32_t>(std::max<int64_t>(free_right - rect->width, left));
  }
  *out_full = rect->width >= free_right - free_left ? 1 : 0;
}

int Box_ApplyClearance(RenderTree* tree, CellRef box, int32_t clear, CellRef container,
                       int32_t* out_y) {
  const int32_t* c =
      Box_GetStyle0(tree, container && KindOf(tree, container) == BOX_KIND_BLOCK ? container : 0)
          ->value;
  int32_t y = container && KindOf(tree, container) == BOX_KIND_BLOCK
                  ? c[S0_BORDER_TOP] + c[S0_PADDING_TOP]
                  : 0;
  for (CellRef at = Coll_TreePrevSibling(&tree->store, box); at;
       at = Coll_TreePrevSibling(&tree->store, at)) {
    uint32_t kind = KindOf(tree, at);
    if (kind == BOX_KIND_GROUP) continue;
    if (kind != BOX_KIND_LAYER_REF) y += FlowBottom(tree, at);
    break;
  }
  *out_y = y;
  if (KindOf(tree, box) != BOX_KIND_BLOCK) return 0;
  if (W(tree, box, BLOCK_FLAGS) & BLOCK_CLEAR_BOTH)
    clear = CSS_KW_BOTH;
  else if (clear == CSS_KW_NONE)
    return 0;
  CellRef group = Box_FindAncestorOfKind(tree, box, BOX_KIND_GROUP);
  if (!group) return 0;
  // The floats are cleared from where the box's border would stand with its
  // top margin: the border lands on the lowest float's bottom, and a margin
  // already below the floats needs no clearance.
  const int32_t margin = W(tree, box, BLOCK_MARGIN_TOP);
  int32_t clearance = Box_Clearance(tree, group, InFlowY(tree, container, y) + margin, clear);
  if (!clearance) return 0;
  *out_y = y + margin + clearance;
  return 1;
}

// Propagation.
namespace {

// The bottom one child of `box` contributes to its content bottom.
int32_t ChildBottom(RenderTree* tree, CellRef box, CellRef at, uint32_t kind) {
  if (kind == BOX_KIND_CONTAINER && W(tree, at, CONT_HEIGHT) > 0)
    return W(tree, at, CONT_Y) + W(tree, at, CONT_HEIGHT);
  if (kind == BOX_KIND_BLOCK &&
      (W(tree, at, BLOCK_HEIGHT) >= 1 || (W(tree, at, BLOCK_FLAGS) & BLOCK_CLEARED)))
    return W(tree, at, BLOCK_Y) + W(tree, at, BLOCK_HEIGHT);
  if (kind == BOX_KIND_TABLE) return W(tree, at, 7) + W(tree, at, 9);
  if (kind == BOX_KIND_39) {
    CellRef inner = Links(tree, at)->first_child;
    inner = inner ? Links(tree, inner)->first_child : 0;
    const int32_t* s = Box_GetStyle0(tree, box)->value;
    if (inner)
      return (Box_KindWords(KindOf(tree, inner)) > BLOCK_HEIGHT
                  ? W(tree, inner, BLOCK_Y) + W(tree, inner, BLOCK_HEIGHT)
                  : 0) +
             s[S0_BORDER_TOP] + s[S0_PADDING_TOP];
  }
  return 0;
}

// The content bottom up to one child, kept while a formatting walk runs:
// formatting finishes a wide block's children one after the other and asks
// for the bottom up to each, so a later answer extends the last one,
// walking back only to the child it counted. A child's bottom that
// changed since (it was moved or resized) makes the walk start over; an
// earlier child that changes asks for its own bottom first, which moves
// the kept answer back to it.
struct KeptBottom {
  CellRef box = 0;     // the parent box, 0 a free entry
  CellRef upTo = 0;    // the last child counted
  int32_t before = 0;  // the content bottom up to the child before it
};
// Direct-mapped by the parent box: a propagation asks every enclosing
// block in turn, so deep nesting needs many entries and no search.
constexpr int kKeptBits = 8;
struct BottomCache {
  const RenderTree* tree = nullptr;  // the tree of the running walk, null outside one
  KeptBottom entries[1 << kKeptBits];
};
BottomCache g_bottoms;

KeptBottom* KeptFor(CellRef box) {
  return &g_bottoms.entries[(box * 2654435761u) >> (32 - kKeptBits)];
}

// Heights held back during a formatting walk. A block's automatic height
// follows its content; carried up at once, every box placed inside blocks
// nested n deep would climb all n of them, and the walk would cost the
// square of the nesting. During a walk a height change stops at the first
// block with an automatic height above the box (one the walk is inside),
// which is noted here with the child the change came through. It measures
// its content when the walk leaves it, when something asks for its height
// (Box_SettleHeight), or when the walk stops, and carries its own change
// one block up the same way. Every held block encloses the walk's place,
// so blocks inside it were measured first.
struct HeldHeights {
  const RenderTree* tree = nullptr;  // the tree of the running walk, null outside one
  std::unordered_map<CellRef, CellRef> came;  // held block -> its child the last change came through
  // Content reaching past a block's right edge is held the same way: the
  // block's overflow is raised at once and carried to the blocks above
  // when it settles (each new level of nested blocks narrowed to nothing
  // reaches further, and would otherwise climb every level above it).
  std::unordered_map<CellRef, int32_t> reach;  // held block -> farthest right reach, its coordinates
};
HeldHeights g_held;

bool Holding(const RenderTree* tree) {
  return g_held.tree == tree && (!g_held.came.empty() || !g_held.reach.empty());
}

// Measures a held block and carries its changes up (held again at the next
// block while the walk runs).
void Settle(RenderTree* tree, CellRef block) {
  const auto entry = g_held.came.find(block);
  if (entry != g_held.came.end()) {
    const CellRef came = entry->second;
    g_held.came.erase(entry);
    const int32_t* s = Box_GetStyle0(tree, block)->value;
    const int32_t old_height = W(tree, block, BLOCK_HEIGHT);
    const int32_t height =
        Box_ContentBottom(tree, block, came) + s[S0_PADDING_BOTTOM] + s[S0_BORDER_BOTTOM];
    SetW(tree, block, BLOCK_HEIGHT, height);
    if (height != old_height) Box_PropagateOverflow(tree, block, height - old_height, 0, -1);
  }
  const auto reach = g_held.reach.find(block);
  if (reach != g_held.reach.end()) {
    const int32_t right = reach->second;
    g_held.reach.erase(reach);
    Box_PropagateOverflow(tree, block, 0, 0, Clamp(int64_t{right} + XOf(tree, block)));
  }
}

bool AnyHeld() {
  return !g_held.came.empty() || !g_held.reach.empty();
}

// Settles the held blocks from `box` up, innermost first; then any others
// (none while every held block encloses the walk's place).
void SettleFrom(RenderTree* tree, CellRef box) {
  for (CellRef at = box; at && AnyHeld(); at = Links(tree, at)->parent) Settle(tree, at);
  while (!g_held.came.empty()) Settle(tree, g_held.came.begin()->first);
  while (!g_held.reach.empty()) Settle(tree, g_held.reach.begin()->first);
}

}  // namespace

bool Box_BeginHeldHeights(const RenderTree* tree) {
  if (g_held.tree) return false;  // a walk of another tree runs: this one holds nothing
  g_held.came.clear();
  g_held.reach.clear();
  g_held.tree = tree;
  return true;
}

void Box_SettleHeight(RenderTree* tree, CellRef block) {
  if (Holding(tree)) Settle(tree, block);
}

void Box_SettleHeightsFrom(RenderTree* tree, CellRef box) {
  if (Holding(tree)) SettleFrom(tree, box);
}

void Box_EndHeldHeights(RenderTree* tree, CellRef at) {
  if (g_held.tree != tree) return;
  SettleFrom(tree, at);
  g_held.tree = nullptr;
}

void Box_BeginBottomWalk(const RenderTree* tree) {
  g_bottoms = BottomCache{};
  g_bottoms.tree = tree;
}

void Box_EndBottomWalk(const RenderTree* tree) {
  if (g_bottoms.tree == tree) g_bottoms = BottomCache{};
}

int32_t Box_ContentBottom(RenderTree* tree, CellRef box, CellRef from) {
  bool first_only = tree->settings && (tree->settings->flags & LAYOUT_BOTTOM_FIRST_CHILD);
  bool keep = !first_only && from && g_bottoms.tree == tree;
  if (keep) {
    // The bottom up to a child: nothing at a layer reference (it ends the
    // walk), else the larger of its own and the bottom up to the child
    // before it.
    auto up_to = [&](CellRef child, int32_t before) {
      uint32_t kind = KindOf(tree, child);
      return kind == BOX_KIND_LAYER_REF ? 0 : std::max(before, ChildBottom(tree, box, child, kind));
    };
    KeptBottom* entry = KeptFor(box);
    if (entry->box == box && entry->upTo == from) return up_to(from, entry->before);
    // Back over the children before `from` to the one last counted, when
    // it is among them (children added since it was asked for, and asked
    // for only further up the tree, are counted on the way).
    const CellRef counted = entry->box == box ? entry->upTo : 0;
    int32_t before = 0;
    for (CellRef at = Coll_TreePrevSibling(&tree->store, from); at;
         at = Coll_TreePrevSibling(&tree->store, at)) {
      if (at == counted) {
        before = std::max(before, up_to(at, entry->before));
        break;
      }
      uint32_t kind = KindOf(tree, at);
      if (kind == BOX_KIND_LAYER_REF) break;
      before = std::max(before, ChildBottom(tree, box, at, kind));
    }
    entry->box = box;
    entry->upTo = from;
    entry->before = before;
    return up_to(from, before);
  }
  int32_t best = 0;
  bool leading = true;
  CellRef first = Links(tree, box)->first_child;
  for (CellRef at = from ? from : Coll_TreeLastChild(&tree->store, box); at;
       at = Coll_TreePrevSibling(&tree->store, at)) {
    if (first_only && best > 0 && at != first) continue;
    uint32_t kind = KindOf(tree, at);
    if (kind == BOX_KIND_LAYER_REF) {
      if (first_only && leading) continue;
      break;
    }
    leading = false;
    best = std::max(best, ChildBottom(tree, box, at, kind));
  }
  return best;
}

void Box_PropagateOverflow(RenderTree* tree, CellRef box, int32_t height_change, int32_t left_x,
                           int32_t right_x) {
  CellRef came = box;
  for (CellRef at = Links(tree, box)->parent; at && KindOf(tree, at) != BOX_KIND_GROUP;
       came = at, at = Links(tree, at)->parent) {
    bool block = KindOf(tree, at) == BOX_KIND_BLOCK;
    if (height_change != 0 && block) {
      const int32_t* s = Box_GetStyle0(tree, at)->value;
      if (s[S0_EXTRA_HEIGHT] == -1 && g_held.tree == tree) {
        g_held.came[at] = came;
        height_change = 0;
      } else if (s[S0_EXTRA_HEIGHT] == -1) {
        int32_t old_height = W(tree, at, BLOCK_HEIGHT);
        int32_t height =
            Box_ContentBottom(tree, at, came) + s[S0_PADDING_BOTTOM] + s[S0_BORDER_BOTTOM];
        SetW(tree, at, BLOCK_HEIGHT, height);
        height_change = height - old_height;
      } else {
        height_change = 0;
      }
    }
    // A block that already reaches as far as what is carried changes
    // nothing: its own reach was carried up when it was last widened, so
    // the side is not carried further. Without this every block placed
    // would climb to the root, and deep nesting would cost the square of
    // its depth.
    if (right_x > 0 && block) {
      const int32_t* s = Box_GetStyle0(tree, at)->value;
      int32_t width = W(tree, at, BLOCK_WIDTH);
      bool grew = false;
      if (W(tree, at, BLOCK_FLAGS) & BLOCK_SHRINK_WRAP) {
        int32_t wanted = right_x + s[S0_PADDING_RIGHT] + s[S0_BORDER_RIGHT];
        if (width < wanted) {
          SetW(tree, at, BLOCK_WIDTH, wanted);
          grew = true;
        }
      } else if (width < right_x && Box_GetExtent(tree, at, 0) < right_x - width) {
        Box_RaiseExtent0(tree, at, right_x - width);
        grew = true;
        if (g_held.tree == tree) {
          int32_t& held = g_held.reach.try_emplace(at, right_x).first->second;
          held = std::max(held, right_x);
          grew = false;
        }
      }
      if (!grew) right_x = 0;
    }
    if (right_x > 0) right_x += XOf(tree, at);
    if (left_x < 0) {
      if (block) {
        if (Box_GetExtent(tree, at, 1) < -left_x)
          Box_RaiseExtent1(tree, at, -left_x);
        else
          left_x = 0;
      }
      if (left_x < 0) left_x += XOf(tree, at);
    }
    // Nothing left to carry: the boxes further up keep what they have.
    if (height_change == 0 && right_x <= 0 && left_x >= 0) break;
  }
}

int Box_IsEmptyContainer(const RenderTree* tree, CellRef container) {
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  return !list || !Links(tree, list)->first_child ? 1 : 0;
}

int Box_HasOutsideMarkerOnly(RenderTree* tree, CellRef box) {
  if (tree->settings && (tree->settings->flags & LAYOUT_NO_OUTSIDE_MARKERS)) return 0;
  CellRef only = Links(tree, box)->first_child;
  if (!only || Links(tree, only)->next) return 0;
  uint32_t kind = KindOf(tree, only);
  if (kind != BOX_KIND_MARKER && kind != BOX_KIND_IMAGE_MARKER) return 0;
  return (static_cast<uint32_t>(Box_GetI32(tree, only, 6)) >> 16) == CSS_KW_OUTSIDE ? 1 : 0;
}

namespace {

struct MarginWalk {
  int32_t positive = 0;         // largest positive margin collected
  int32_t negative = 0;         // most negative margin collected
  bool keptBlocks = false;      // met a block with BLOCK_OWN_MARGINS
  bool otherMargin = false;     // a block without it had a margin on the collected side
  uint32_t gathered = 0;        // BLOCK_KEEP_TOP / BLOCK_KEEP_BOTTOM of the kept blocks
  bool atContextStart = false;  // the walk ended at the start of the formatting context

  void Collect(RenderTree* tree, CellRef block, int word) {
    int32_t margin = W(tree, block, word);
    uint32_t flags = static_cast<uint32_t>(W(tree, block, BLOCK_FLAGS));
    if (flags & BLOCK_OWN_MARGINS) {
      keptBlocks = true;
      gathered |= flags & (BLOCK_KEEP_TOP | BLOCK_KEEP_BOTTOM);
    } else if (margin != 0) {
      otherMargin = true;
    }
    positive = std::max(positive, margin);
    negative = std::min(negative, margin);
  }
};

bool HasTopEdge(const int32_t* s) {
  return s[S0_BORDER_TOP] || s[S0_PADDING_TOP];
}
bool HasBottomEdge(const int32_t* s) {
  return s[S0_BORDER_BOTTOM] || s[S0_PADDING_BOTTOM] || s[S0_EXTRA_HEIGHT] >= 0;
}
// A block's bottom stands where its height puts it: an edge of its own, or
// an automatic height its limits set (margins within stay within).
bool HasBottomEdge(RenderTree* tree, CellRef block) {
  return HasBottomEdge(Box_GetStyle0(tree, block)->value) ||
         (W(tree, block, BLOCK_FLAGS) & BLOCK_HEIGHT_LIMITED);
}

// Walks backwards from the end of `parent`'s child `at` (0: from the start
// of parent) and answers the reference (in the coordinates of a record
// the walk passed); *out_moved becomes the outermost enclosing block climbed out
// of that still contains `box`.
FlowY WalkBack(RenderTree* tree, CellRef box, CellRef parent, CellRef at, MarginWalk* walk,
                 CellRef* out_moved) {
  // How deep the walk is inside earlier siblings' blocks: at 0 `parent` is
  // `box` or one of its ancestors.
  int32_t inside = 0;
  for (;;) {
    if (!at) {
      // The start of parent, reached from inside.
      if (!parent || KindOf(tree, parent) == BOX_KIND_GROUP) {
        walk->atContextStart = true;
        return FlowY{0, 0};
      }
      if (KindOf(tree, parent) == BOX_KIND_BLOCK) {
        const int32_t* s = Box_GetStyle0(tree, parent)->value;
        bool open = !HasTopEdge(s) && W(tree, parent, BLOCK_CODE) != BLOCK_CODE_ROOT &&
                    !(W(tree, parent, BLOCK_FLAGS) & BLOCK_CLEARED);
        if (!open) {
          return FlowY{Links(tree, parent)->parent,
                       W(tree, parent, BLOCK_Y) + s[S0_BORDER_TOP] + s[S0_PADDING_TOP]};
        }
        walk->Collect(tree, parent, BLOCK_MARGIN_TOP);
      }
      if (inside > 0)
        --inside;
      else if (parent != box && KindOf(tree, parent) == BOX_KIND_BLOCK)
        *out_moved = parent;
      at = Coll_TreePrevSibling(&tree->store, parent);
      parent = Links(tree, parent)->parent;
      continue;
    }
    uint32_t kind = KindOf(tree, at);
    CellRef at_parent = Links(tree, at)->parent;
    if (kind == BOX_KIND_BLOCK) {
      walk->Collect(tree, at, BLOCK_MARGIN_BOTTOM);
      if (HasBottomEdge(tree, at))
        return FlowY{at_parent, W(tree, at, BLOCK_Y) + W(tree, at, BLOCK_HEIGHT)};
      parent = at;
      at = Coll_TreeLastChild(&tree->store, at);
      ++inside;
      continue;
    }
    if (kind == BOX_KIND_CONTAINER) {
      if (!Box_IsEmptyContainer(tree, at)) {
        // A container showing only an outside marker (its other items
        // empty, as an inline around the item's first block leaves it)
        // lets the next block start at its top, beside the marker.
        bool markerOnly = Box_HasOutsideMarkerOnly(tree, at) ||
                          (W(tree, at, CONT_FLAGS) & static_cast<int32_t>(CONT_MARKER_ONLY));
        if (markerOnly && Links(tree, at)->next) {
          return FlowY{at_parent, W(tree, at, CONT_Y) - walk->positive - walk->negative};
        }
        return FlowY{at_parent, W(tree, at, CONT_Y) + W(tree, at, CONT_HEIGHT)};
      }
    } else if (kind == BOX_KIND_39 && at_parent) {
      const int32_t* s = Box_GetStyle0(tree, at_parent)->value;
      return FlowY{Links(tree, at_parent)->parent,
                   W(tree, at_parent, BLOCK_Y) + W(tree, at_parent, BLOCK_HEIGHT) -
                       s[S0_PADDING_BOTTOM] - s[S0_BORDER_BOTTOM]};
    } else if (kind == BOX_KIND_TABLE && at_parent) {
      return FlowY{Links(tree, at_parent)->parent,
                   W(tree, at_parent, BLOCK_Y) + W(tree, at_parent, BLOCK_HEIGHT)};
    }
    at = Coll_TreePrevSibling(&tree->store, at);
  }
}

}  // namespace

void Box_PlaceVertically(RenderTree* tree, CellRef box, int mode) {
  // Only block boxes and (for their top) line containers have the words
  // placement moves.
  uint32_t kind = KindOf(tree, box);
  if (kind != BOX_KIND_BLOCK && !(kind == BOX_KIND_CONTAINER && mode == PLACE_TOP)) return;
  MarginWalk walk;
  bool container = kind == BOX_KIND_CONTAINER;
  CellRef moved = box;
  FlowY reference;
  if (mode == PLACE_TOP) {
    if (!container) walk.Collect(tree, box, BLOCK_MARGIN_TOP);
    reference = WalkBack(tree, box, Links(tree, box)->parent,
                         Coll_TreePrevSibling(&tree->store, box), &walk, &moved);
  } else {
    reference = WalkBack(tree, box, box, Coll_TreeLastChild(&tree->store, box), &walk, &moved);
    moved = box;
  }
  bool keep_out = walk.keptBlocks && !walk.otherMargin;
  if (mode == PLACE_TOP)
    keep_out = keep_out && walk.atContextStart && (walk.gathered & BLOCK_KEEP_TOP);
  else {
    int32_t code = W(tree, box, BLOCK_CODE);
    keep_out = keep_out && (walk.gathered & BLOCK_KEEP_BOTTOM) && code != BLOCK_CODE_BLOCK &&
               code != BLOCK_CODE_MARQUEE && code != BLOCK_CODE_ROOT;
  }
  // The target in the reference's coordinates; each move below is the
  // target less where the record stands now.
  const FlowY target{reference.in,
                     keep_out ? reference.y : reference.y + walk.positive + walk.negative};
  if (mode == PLACE_TOP) {
    int word = YWord(tree, moved);
    int32_t delta = Clamp(
        InFlowDifference(tree, target, FlowY{Links(tree, moved)->parent, W(tree, moved, word)}));
    SetW(tree, moved, word, W(tree, moved, word) + delta);
    if (KindOf(tree, moved) != BOX_KIND_CONTAINER && delta != 0)
      Box_PropagateOverflow(tree, moved, delta, 0, -1);
    return;
  }
  const int32_t* s = Box_GetStyle0(tree, box)->value;
  const FlowY bottom{Links(tree, box)->parent, W(tree, box, BLOCK_Y) + W(tree, box, BLOCK_HEIGHT) -
                                                  s[S0_PADDING_BOTTOM] - s[S0_BORDER_BOTTOM]};
  int32_t delta = Clamp(InFlowDifference(tree, target, bottom));
  SetW(tree, box, BLOCK_HEIGHT, W(tree, box, BLOCK_HEIGHT) + delta);
  if (delta != 0) Box_PropagateOverflow(tree, box, delta, 0, -1);
}

void Box_PropagateHeight(RenderTree* tree, CellRef box) {
  // The blocks above are compared at their measured heights.
  if (Holding(tree)) SettleFrom(tree, Links(tree, box)->parent);
  CellRef came = 0;
  CellRef at = box;
  for (; at && KindOf(tree, at) != BOX_KIND_GROUP; came = at, at = Links(tree, at)->parent) {
    if (KindOf(tree, at) == BOX_KIND_BLOCK && Box_GetStyle0(tree, at)->value[S0_EXTRA_HEIGHT] >= 0)
      break;
  }
  if (!at || KindOf(tree, at) == BOX_KIND_GROUP) return;
  int64_t bottom = Box_ContentBottom(tree, at, came);
  for (; at && KindOf(tree, at) != BOX_KIND_GROUP; at = Links(tree, at)->parent) {
    if (KindOf(tree, at) != BOX_KIND_BLOCK) continue;
    int32_t height = W(tree, at, BLOCK_HEIGHT);
    if (height < bottom) Box_RaiseExtent2(tree, at, Clamp(bottom - height));
    bottom += W(tree, at, BLOCK_Y);
  }
}

void Box_PlaceHorizontally(RenderTree* tree, CellRef box) {
  CellRef parent = Links(tree, box)->parent;
  if (!parent) return;
  const int32_t* s = Box_GetStyle0(tree, box)->value;
  int32_t clear = s[S0_CLEAR];
  int32_t align = s[S0_TEXT_ALIGN];
  int32_t y = 0;
  int cleared = Box_ApplyClearance(tree, box, clear, parent, &y);
  SetW(tree, box, BLOCK_Y, y);
  int32_t flags = W(tree, box, BLOCK_FLAGS);
  SetW(tree, box, BLOCK_FLAGS,
       cleared ? flags | static_cast<int32_t>(BLOCK_CLEARED)
               : flags & ~static_cast<int32_t>(BLOCK_CLEARED));
  CellRef table = Coll_TreeLastChild(&tree->store, box);
  int32_t content = table ? W(tree, table, 8) : 0;
  int32_t outer = W(tree, box, BLOCK_MARGIN_LEFT) + W(tree, box, BLOCK_MARGIN_RIGHT) + content;
  SetW(tree, box, BLOCK_WIDTH, content);
  bool parent_block = KindOf(tree, parent) == BOX_KIND_BLOCK;
  const int32_t* p = Box_GetStyle0(tree, parent_block ? parent : 0)->value;
  int32_t base_x = W(tree, box, BLOCK_MARGIN_LEFT) + p[S0_BORDER_LEFT] + p[S0_PADDING_LEFT];
  CellRef parent_element = parent_block ? Box_GetRef(tree, parent, BLOCK_ELEMENT) : 0;
  if (parent_element && Doc_NodeByte8(&tree->store, parent_element) == 13) {
    SetW(tree, box, BLOCK_X, base_x);
    SetW(tree, parent, BLOCK_GIVEN_WIDTH, outer);
    SetW(tree, parent, BLOCK_WIDTH,
         outer + p[S0_BORDER_LEFT] + p[S0_BORDER_RIGHT] + p[S0_PADDING_LEFT] + p[S0_PADDING_RIGHT]);
  } else {
    int32_t ox = 0, oy = y;
    if (parent_block) Lay_OffsetInFlow(tree, parent, &ox, &oy);
    CellRef group = Box_FindAncestorOfKind(tree, box, BOX_KIND_GROUP);
    int32_t band_left = BOX_LOWEST, band_right = BOX_HIGHEST;
    if (group) Box_BandAt(tree, group, oy, &band_left, &band_right);
    int64_t left = band_left == BOX_LOWEST ? INT64_MIN : static_cast<int64_t>(band_left) - ox;
    int64_t right = band_right == BOX_HIGHEST ? INT64_MAX : static_cast<int64_t>(band_right) - ox;
    int64_t free_left = std::max<int64_t>(left, base_x);
    int64_t free_right =
        std::min<int64_t>(right, static_cast<int64_t>(base_x) + W(tree, parent, BLOCK_GIVEN_WIDTH));
    int64_t free_width = free_right - free_left;
    if (align == CSS_KW_CENTER && outer < free_width)
      free_left += (free_width - outer) / 2;
    else if (align == CSS_KW_RIGHT && outer < free_width)
      free_left = free_right - outer;
    SetW(tree, box, BLOCK_X, Clamp(free_left));
  }
  if (!cleared) Box_PlaceVertically(tree, box, PLACE_TOP);
}
