// Sizes of atomic inline content (see atomic_inline.h).
#include "style/layout/atomic_inline.h"

#include <algorithm>

#include "base/random.h"
#include "engine/views.h"
#include "markup/render/box_place.h"
#include "markup/render/style_records.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/layout/block_layout.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/box_style.h"
#include "style/layout/form_controls.h"
#include "style/layout/layout_common.h"
#include "style/layout/positioned.h"

namespace lay {
namespace {

const PluginSizeHooks* g_pluginHooks = nullptr;

int32_t Percent(int32_t base, int32_t percent) {
  return Num_MulDivSaturate(base, percent, 100);
}

}  // namespace

void Lay_ImageContentSize(const ImageSizeIn& in, int32_t* width, int32_t* height) {
  int32_t iw = in.intrinsicWidth, ih = in.intrinsicHeight;
  if (in.loading) {
    *width = iw;
    *height = ih;
    return;
  }
  Dim w = in.width, h = in.height;
  if (w.kind == DIM_PERCENT && in.baseWidth < 1) w.kind = DIM_AUTO;
  int32_t baseHeight = in.baseHeight;
  if (h.kind == DIM_PERCENT && baseHeight < 0) h.kind = DIM_AUTO;
  auto resolveW = [&] { return w.kind == DIM_PERCENT ? Percent(in.baseWidth, w.value) : w.value; };
  auto resolveH = [&] { return h.kind == DIM_PERCENT ? Percent(baseHeight, h.value) : h.value; };
  if (w.kind == DIM_AUTO && h.kind == DIM_AUTO) {
    *width = iw;
    *height = ih;
    return;
  }
  if (w.kind == DIM_AUTO) {
    *height = resolveH();
    *width = in.known && ih > 0 ? Num_MulDivSaturate(*height, iw, ih) : iw;
  } else {
    *width = resolveW();
    if (h.kind == DIM_AUTO) {
      *height = in.known && iw > 0 ? Num_MulDivSaturate(*width, ih, iw) : ih;
    } else {
      *height = resolveH();
    }
  }
  *width = std::max(*width, 0);
  *height = std::max(*height, 0);
}

void Lay_MeasureImageContentSize(const ImageSizeIn& in, int32_t* width, int32_t* height) {
  int32_t iw = in.intrinsicWidth, ih = in.intrinsicHeight;
  int32_t w = -1, h = -1;
  if (!in.loading) {
    if (in.width.kind != DIM_AUTO) w = in.width.kind == DIM_PERCENT ? iw : in.width.value;
    if (in.height.kind != DIM_AUTO) h = in.height.kind == DIM_PERCENT ? ih : in.height.value;
  }
  if (w < 0 && h < 0) {
    w = iw;
    h = ih;
  } else if (w < 0) {
    w = in.known && ih > 0 ? Num_MulDivSaturate(h, iw, ih) : iw;
  } else if (h < 0) {
    h = in.known && iw > 0 ? Num_MulDivSaturate(w, ih, iw) : ih;
  }
  *width = std::max(w, 0);
  *height = std::max(h, 0);
}

void Lay_AtomicOuterSize(int32_t contentWidth, int32_t contentHeight, const BoxEdges& edges,
                         int32_t* outerWidth, int32_t* outerHeight) {
  int64_t w = int64_t{contentWidth} + edges.left + edges.right;
  int64_t h = int64_t{contentHeight} + edges.top + edges.bottom;
  *outerWidth = static_cast<int32_t>(std::clamp<int64_t>(w, 0, INT32_MAX));
  *outerHeight = static_cast<int32_t>(std::clamp<int64_t>(h, 0, INT32_MAX));
}

int32_t Lay_MarkerGap(int32_t setting, bool scaleText, int32_t zoomPercent) {
  int32_t gap = std::clamp(setting, 0, 10);
  return scaleText ? Percent(gap, zoomPercent) : gap;
}

void Lay_InstallPluginSizeHooks(const PluginSizeHooks* hooks) {
  g_pluginHooks = hooks;
}

const PluginSizeHooks* Lay_PluginSizeHooks() {
  return g_pluginHooks;
}

void Lay_SetPluginObjectSize(RenderTree* tree, CellRef object, int32_t width, int32_t height) {
  if (g_pluginHooks && g_pluginHooks->setObjectSize) {
    g_pluginHooks->setObjectSize(tree, object, width, height);
  }
}

namespace {

// A width or height of the element's computed block: a length in pixels (the
// page's scales already applied) or a percentage; anything else is auto.
Dim DeclaredDim(RenderTree* tree, CellRef element, int32_t property) {
  uint8_t keyword = CSS_CODE_ABSENT, unit = CSS_UNIT_PX;
  const int32_t value = ComputedNumber(tree, element, property, &keyword, &unit);
  if (keyword != CSS_CODE_VALUE || value < 0) return {DIM_AUTO, 0};
  if (unit == CSS_UNIT_PERCENT) return {DIM_PERCENT, value};
  return unit == CSS_UNIT_PX ? Dim{DIM_PX, value} : Dim{DIM_AUTO, 0};
}

// A size a builder fixed in the text style (-1 none) when the element
// declares nothing.
Dim FixedDim(Dim declared, int32_t fixed) {
  if (declared.kind != DIM_AUTO || fixed < 0) return declared;
  return {DIM_PX, fixed};
}

// What percentages of replaced content refer to: the containing width W
// (< 1 unknown) and height H (-1 unknown). Content on a line refers to the
// line's width and its block's used height. The wrapper block of floating
// and block-level replaced content is sized by that content, so the block
// around the wrapper counts; a positioned one refers to its containing block.
int32_t UsedHeight(RenderTree* tree, CellRef block) {
  const int32_t used = block ? Box_GetStyle0(tree, block)->value[S0_EXTRA_HEIGHT] : -1;
  return used < 0 ? -1 : used;
}

void PercentBases(RenderTree* tree, CellRef object, int32_t* width, int32_t* height) {
  *width = *height = -1;
  CellRef container = Box_FindAncestorOfKind(tree, object, BOX_KIND_CONTAINER);
  CellRef block = container ? Box_FindAncestorOfKind(tree, container, BOX_KIND_BLOCK) : 0;
  if (!block) return;
  if (!(W(tree, block, BLOCK_FLAGS) & STATE_REPLACED)) {
    *width = W(tree, container, CONT_LINE_WIDTH);
    *height = UsedHeight(tree, block);
    return;
  }
  const CellRef flow = Box_FindAncestorOfKind(tree, block, BOX_KIND_GROUP);
  const int32_t code = W(tree, block, BLOCK_CODE);
  if ((code == BLOCK_CODE_POSITIONED || code == BLOCK_CODE_POSITIONED + 4) && flow) {
    Lay_GetPositionedContainer(tree, flow, width, height, nullptr);
    return;
  }
  const CellRef outer = Box_FindAncestorOfKind(tree, block, BOX_KIND_BLOCK);
  if (!outer) return;
  *width = W(tree, outer, BLOCK_GIVEN_WIDTH);
  *height = UsedHeight(tree, outer);
}

bool InTableCell(RenderTree* tree, CellRef object) {
  return Box_FindAncestorOfKind(tree, object, BOX_KIND_CELL) != 0;
}

// An image waiting to be fetched (images off, or not yet in the load area)
// shows its placeholder: declared sizes wait for it unless the view asks
// for them at once.
bool WaitingForImage(RenderTree* tree, PageObject* page, CellRef use) {
  if (!page || !use) return false;
  const ImageRecord* record = Paint_Image(page, Paint_UseRecord(page, use));
  if (!record || record->state != IMG_STATE_WAITING) return false;
  const auto* frame = static_cast<const FrameRecord*>(tree->frame);
  return !(frame && (frame->display.flags_b & VIEW_B_BIT_1));
}

// An image's own size as the page shows it: the view's zoom scales it as
// it scales every length given in pixels (at 50 % a picture takes half its
// room, as the text beside it does), and the view's image scale on top.
int32_t ScaledImageLength(const FrameRecord* frame, int32_t length) {
  if (frame == nullptr || length <= 0) return length;
  auto scale = [&](int32_t factor) {
    if (factor <= 0 || factor == VIEW_SCALE_ONE) return;
    length = std::max(1, Num_MulDivSaturate(length, factor, VIEW_SCALE_ONE));
  };
  if (frame->display.flags_a & VIEW_A_ZOOM) scale(frame->display.zoom_scale);
  scale(frame->display.image_scale);
  return length;
}

// The size an element image is laid out at: kept in its use as computed,
// then within the page's largest image width and height, its proportions
// kept. (The image scale is the view's, applied to its own size above: the
// page's rule would scale it a second time.)
void AdjustImageSize(PageObject* page, CellRef use, int32_t* width, int32_t* height) {
  if (!page || !use) return;
  if (ImageUse* u = Paint_Use(page, use)) {
    u->layout_width = *width;
    u->layout_height = *height;
  }
  Paint_LimitImageSize(page, width, height);
}

// A height kept within the element's max-height and then its min-height
// (lengths, or percentages of `base`); other values set no limit.
int32_t LimitedHeight(RenderTree* tree, CellRef element, int32_t height, int32_t base) {
  auto limit = [&](int32_t property, int32_t none) {
    const Dim d = DeclaredDim(tree, element, property);
    if (d.kind == DIM_PERCENT) return Percent(base, d.value);
    return d.kind == DIM_PX ? d.value : none;
  };
  height = std::min(height, limit(CSS_PROP_MAX_HEIGHT, INT32_MAX));
  return std::max(height, limit(CSS_PROP_MIN_HEIGHT, 0));
}

bool IsReplacedBlock(uint8_t layout_class) {
  switch (layout_class) {
    case LC_IMAGE_BLOCK:
    case LC_OBJECT_BLOCK:
    case 28:
    case LC_IMAGE_INPUT_BLOCK:
    case LC_IFRAME_BLOCK:
      return true;
    default:
      return false;
  }
}

// The edges an item starts each sizing from: its declared margins and
// paddings (percentages of `base`, 0 without one) and border widths, as the
// style set them up, whatever an earlier sizing centred or shrank.
void RestoreDeclaredEdges(RenderTree* tree, CellRef mark, CellRef element, int32_t base) {
  if (!mark || !element || !tree->declarations) return;
  int32_t margins[4], paddings[4], borders[4];
  {
    Computed c(tree, element);
    if (!c.open()) return;
    Lay_GetResolvedSides(&c.iter, margins, base, CSS_PROP_MARGIN_TOP);
    Lay_GetResolvedSides(&c.iter, paddings, base, CSS_PROP_PADDING_TOP);
    Css_GetBorderWidths(&c.iter, borders);
  }
  StyleRecord text;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &text);
  int32_t* v = text.value;
  bool same = true;
  for (int side = 0; side < 4; ++side) {
    same = same && v[S2_MARGIN_TOP + side] == margins[side] &&
           v[S2_PADDING_TOP + side] == paddings[side] && v[S2_BORDER_TOP + side] == borders[side];
    v[S2_MARGIN_TOP + side] = margins[side];
    v[S2_PADDING_TOP + side] = paddings[side];
    v[S2_BORDER_TOP + side] = borders[side];
  }
  if (!same) Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text);  // kept when it cannot be stored
}

// Block-level replaced content with automatic horizontal margins stands in
// the room between the floats beside its line: centred when both are
// automatic, else pushed against the given one. The margins go into the
// element's text style (painting insets the item by them) and `edges`.
void AlignReplacedBlock(RenderTree* tree, CellRef object, CellRef mark, CellRef element,
                        int32_t width, BoxEdges* edges) {
  if (!mark || !element || !IsReplacedBlock(Doc_NodeByte8(&tree->store, element))) return;
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  const bool auto_left = IsAuto(m.margin[3]), auto_right = IsAuto(m.margin[1]);
  if (!auto_left && !auto_right) return;
  const CellRef wrapper = Box_FindAncestorOfKind(tree, object, BOX_KIND_BLOCK);
  const CellRef outer = wrapper ? Box_FindAncestorOfKind(tree, wrapper, BOX_KIND_BLOCK) : 0;
  if (!outer || W(tree, wrapper, BLOCK_CODE) != BLOCK_CODE_BLOCK) return;
  int32_t left = 0, right = 0;
  Box_WidthLimits(tree, outer, W(tree, wrapper, BLOCK_Y), &left, &right);
  StyleRecord text;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &text);
  int32_t* v = text.value;
  const int64_t room = int64_t{right} - left - v[S2_BORDER_LEFT] - v[S2_BORDER_RIGHT] -
                       v[S2_PADDING_LEFT] - v[S2_PADDING_RIGHT];
  int64_t ml = v[S2_MARGIN_LEFT], mr = v[S2_MARGIN_RIGHT];
  if (auto_left && auto_right) {
    ml = std::max<int64_t>((room - width) / 2, 0);
    mr = room - width - ml;
  } else if (auto_left) {
    ml = room - width - mr;
    if (ml < 0) {
      mr = room - width;
      ml = 0;
    }
  } else {
    mr = room - width - ml;
  }
  // Content wider than the room keeps its margins at 0, not below.
  ml = std::max<int64_t>(ml, 0);
  mr = std::max<int64_t>(mr, 0);
  if (ml == v[S2_MARGIN_LEFT] && mr == v[S2_MARGIN_RIGHT]) return;
  edges->left = Sat(int64_t{edges->left} - v[S2_MARGIN_LEFT] + ml);
  edges->right = Sat(int64_t{edges->right} - v[S2_MARGIN_RIGHT] + mr);
  v[S2_MARGIN_LEFT] = Sat(ml);
  v[S2_MARGIN_RIGHT] = Sat(mr);
  Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text);  // kept as it was when it cannot be stored
}

// Content wider than the fit-to-width room: its margins, borders and
// paddings shrink first (outermost last), then the content. The shrunk
// edges go into the element's text style, where painting finds them, and
// `edges`; answers the content width.
int32_t FitIntoRoom(RenderTree* tree, CellRef mark, int32_t room, int32_t width, BoxEdges* edges) {
  if (!mark) return std::max(room - std::max(edges->left + edges->right, 0), 0);
  StyleRecord text;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &text);
  int32_t* v = text.value;
  int32_t margin[2] = {std::max(v[S2_MARGIN_RIGHT], 0), std::max(v[S2_MARGIN_LEFT], 0)};
  int32_t border[2] = {v[S2_BORDER_RIGHT], v[S2_BORDER_LEFT]};
  int32_t padding[2] = {v[S2_PADDING_RIGHT], v[S2_PADDING_LEFT]};
  const int64_t extras =
      int64_t{margin[0]} + margin[1] + border[0] + border[1] + padding[0] + padding[1];
  const int32_t narrowed =
      extras <= 0
          ? room
          : Lay_FitHorizontalExtras(tree, room, false, width, INT32_MAX, border, padding, margin);
  v[S2_MARGIN_RIGHT] = margin[0];
  v[S2_MARGIN_LEFT] = margin[1];
  v[S2_BORDER_RIGHT] = border[0];
  v[S2_BORDER_LEFT] = border[1];
  v[S2_PADDING_RIGHT] = padding[0];
  v[S2_PADDING_LEFT] = padding[1];
  Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text);  // kept as it was when it cannot be stored
  edges->left = margin[1] + border[1] + padding[1];
  edges->right = margin[0] + border[0] + padding[0];
  return std::max(narrowed, 0);
}

// A narrowed image's height: the tree's shared proportion when this image
// is the first of the pass to reach its threshold (it records it), else its
// own.
int32_t NarrowedImageHeight(RenderTree* tree, int32_t height, int64_t outer, int32_t narrowed,
                            int32_t width) {
  ImageRatioState& ratio = tree->imageRatio;
  if (ratio.active && (ratio.flags & IMAGE_RATIO_RECORD) && outer >= ratio.threshold) {
    ratio.newWidth = narrowed;
    ratio.oldWidth = width;
    ratio.flags &= ~IMAGE_RATIO_RECORD;
    return Num_MulDivSaturate(height, ratio.newWidth, ratio.oldWidth);
  }
  return Num_MulDivSaturate(height, narrowed, width);
}

}  // namespace

void Lay_SizeAtomicInline(RenderTree* tree, CellRef object, int32_t fitRoom, bool measure) {
  uint32_t kind = Box_Kind(tree, object);
  CellRef mark = Box_GetRef(tree, object, OBJ_FLOW);
  if (mark && Box_Kind(tree, mark) != BOX_KIND_FLOW) mark = 0;
  const CellRef element = mark ? Box_GetRef(tree, mark, FLOW_ELEMENT) : 0;
  int32_t baseW = -1, baseH = -1;
  if (!measure) PercentBases(tree, object, &baseW, &baseH);
  // A form control's edges are its control's: it keeps them as styled.
  const bool own_edges = kind != LAY_KIND_FORM_CONTROL;
  if (own_edges) RestoreDeclaredEdges(tree, mark, element, baseW);
  const int32_t* v = mark ? Box_GetStyle2(tree, mark)->value : Box_DefaultStyle(2)->value;
  BoxEdges edges = {v[S2_MARGIN_LEFT] + v[S2_BORDER_LEFT] + v[S2_PADDING_LEFT],
                    v[S2_MARGIN_RIGHT] + v[S2_BORDER_RIGHT] + v[S2_PADDING_RIGHT],
                    v[S2_MARGIN_TOP] + v[S2_BORDER_TOP] + v[S2_PADDING_TOP],
                    v[S2_MARGIN_BOTTOM] + v[S2_BORDER_BOTTOM] + v[S2_PADDING_BOTTOM]};
  const Dim declaredW = FixedDim(DeclaredDim(tree, element, CSS_PROP_WIDTH), v[S2_FIXED_WIDTH]);
  const Dim declaredH = FixedDim(DeclaredDim(tree, element, CSS_PROP_HEIGHT), v[S2_FIXED_HEIGHT]);
  const LayoutViewGeometry view = ViewGeometry(tree);
  int32_t width = 0, height = 0;
  bool declared_used = false;  // an image sized by its declarations (not waiting for them)
  switch (kind) {
    case BOX_KIND_INLINE_OBJECT: {
      ImageSizeIn in = {};
      auto* page = static_cast<PageObject*>(tree->page);
      CellRef use = Box_GetRef(tree, object, 11);
      if (page && use) {
        in.known =
            Paint_GetImageUseSize(page, use, &in.intrinsicWidth, &in.intrinsicHeight, 0) ? 1 : 0;
      }
      const auto* frame = static_cast<const FrameRecord*>(tree->frame);
      in.intrinsicWidth = ScaledImageLength(frame, std::max(in.intrinsicWidth, 0));
      in.intrinsicHeight = ScaledImageLength(frame, std::max(in.intrinsicHeight, 0));
      in.loading = WaitingForImage(tree, page, use) ? 1 : 0;
      declared_used = !in.loading;
      in.width = declaredW;
      in.height = declaredH;
      in.baseWidth = baseW;
      // A percentage height without a known containing height takes the
      // viewport's, except inside a table cell.
      in.baseHeight = baseH >= 0 || InTableCell(tree, object) ? baseH : view.layoutHeight;
      if (measure) {
        Lay_MeasureImageContentSize(in, &width, &height);
      } else {
        Lay_ImageContentSize(in, &width, &height);
      }
      AdjustImageSize(page, use, &width, &height);
      break;
    }
    case 24: {  // a form control keeps the size its control gave it
      int32_t controlWidth = Box_GetI32(tree, object, OBJ_CONTENT_WIDTH);
      int32_t controlHeight = Box_GetI32(tree, object, OBJ_CONTENT_HEIGHT);
      Lay_FormControlSize(tree, object, &controlWidth, &controlHeight);
      width = v[S2_FIXED_WIDTH] >= 0 ? v[S2_FIXED_WIDTH] : controlWidth;
      height = v[S2_FIXED_HEIGHT] >= 0 ? v[S2_FIXED_HEIGHT] : controlHeight;
      break;
    }
    default: {  // a plug-in object or an inline frame
      const bool plugin = kind == 25;
      width = plugin ? PLUGIN_DEFAULT_SIZE : SUBFRAME_DEFAULT_WIDTH;
      height = plugin ? PLUGIN_DEFAULT_SIZE : SUBFRAME_DEFAULT_HEIGHT;
      // While measuring a percentage is not known yet: the default stays.
      if (declaredW.kind == DIM_PX) width = declaredW.value;
      if (declaredH.kind == DIM_PX) height = declaredH.value;
      if (!measure && declaredW.kind == DIM_PERCENT)
        width = Num_MulDivSaturate(baseW < 1 ? view.layoutWidth : baseW, declaredW.value, 100);
      if (!measure && declaredH.kind == DIM_PERCENT)
        height = Num_MulDivSaturate(baseH < 1 ? view.layoutHeight : baseH, declaredH.value, 100);
      if (!measure)
        height = LimitedHeight(tree, element, height, baseH < 1 ? view.layoutHeight : baseH);
      break;
    }
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!measure && own_edges) AlignReplacedBlock(tree, object, mark, element, width, &edges);
  // Fit-to-width: wider content narrows into the room; images and plug-ins
  // keep their proportions, a form control its height.
  if (fitRoom >= 0 && int64_t{width} + edges.left + edges.right > fitRoom) {
    const int64_t outer = int64_t{width} + edges.left + edges.right;
    const int32_t narrowed = FitIntoRoom(tree, own_edges ? mark : 0, fitRoom, width, &edges);
    if (kind == BOX_KIND_INLINE_OBJECT && declared_used && narrowed > 0 && narrowed != width)
      height = NarrowedImageHeight(tree, height, outer, narrowed, width);
    else if (kind != 24 && kind != 7 && width > 0)
      height = Num_MulDivSaturate(height, narrowed, width);
    width = narrowed;
  }
  int32_t outerWidth = 0, outerHeight = 0;
  Lay_AtomicOuterSize(width, height, edges, &outerWidth, &outerHeight);
  Box_SetI32(tree, object, OBJ_CONTENT_LEFT, edges.left);
  Box_SetI32(tree, object, OBJ_CONTENT_TOP, edges.top);
  Box_SetI32(tree, object, OBJ_CONTENT_WIDTH, width);
  Box_SetI32(tree, object, OBJ_CONTENT_HEIGHT, height);
  Box_SetI32(tree, object, OBJ_WIDTH, outerWidth);
  Box_SetI32(tree, object, OBJ_HEIGHT, outerHeight);
  // The plug-in's window takes the size its box has on the page; a
  // measuring pass knows no percentages yet and leaves the window alone.
  if (kind == 25 && !measure) Lay_SetPluginObjectSize(tree, object, width, height);
  // So does an inline frame's sub-frame.
  if (kind == BOX_KIND_SUBFRAME && !measure) {
    const LayoutServices* services = Lay_BoxServices();
    if (services && services->sizeSubframe)
      services->sizeSubframe(tree, Box_GetRef(tree, object, 10), width, height);
  }
}

}  // namespace lay
