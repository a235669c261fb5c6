// Sizes of atomic inline content (see atomic_inline.h).
#include "style/layout/atomic_inline.h"

#include <algorithm>

#include "base/random.h"
#include "markup/render/style_records.h"
#include "style/images/image_records.h"
#include "style/layout/form_controls.h"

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

void Lay_SetPluginObjectSize(RenderTree* tree, CellRef object, int32_t width, int32_t height) {
  if (g_pluginHooks && g_pluginHooks->setObjectSize) {
    g_pluginHooks->setObjectSize(tree, object, width, height);
  }
}

void Lay_SizeAtomicInline(RenderTree* tree, CellRef object, int32_t fitRoom) {
  uint32_t kind = Box_Kind(tree, object);
  CellRef mark = Box_GetRef(tree, object, OBJ_FLOW);
  if (mark && Box_Kind(tree, mark) != BOX_KIND_FLOW) mark = 0;
  const int32_t* v = mark ? Box_GetStyle2(tree, mark)->value : Box_DefaultStyle(2)->value;
  BoxEdges edges = {v[S2_MARGIN_LEFT] + v[S2_BORDER_LEFT] + v[S2_PADDING_LEFT],
                    v[S2_MARGIN_RIGHT] + v[S2_BORDER_RIGHT] + v[S2_PADDING_RIGHT],
                    v[S2_MARGIN_TOP] + v[S2_BORDER_TOP] + v[S2_PADDING_TOP],
                    v[S2_MARGIN_BOTTOM] + v[S2_BORDER_BOTTOM] + v[S2_PADDING_BOTTOM]};
  int32_t declaredWidth = v[S2_FIXED_WIDTH], declaredHeight = v[S2_FIXED_HEIGHT];
  int32_t width = 0, height = 0;
  switch (kind) {
    case BOX_KIND_INLINE_OBJECT: {
      ImageSizeIn in = {};
      auto* page = static_cast<PageObject*>(tree->page);
      CellRef use = Box_GetRef(tree, object, 11);
      if (page && use) {
        in.known = Paint_GetImageUseSize(page, use, &in.intrinsicWidth, &in.intrinsicHeight, 0) ? 1 : 0;
      }
      in.intrinsicWidth = std::max(in.intrinsicWidth, 0);
      in.intrinsicHeight = std::max(in.intrinsicHeight, 0);
      in.width = declaredWidth >= 0 ? Dim{DIM_PX, declaredWidth} : Dim{DIM_AUTO, 0};
      in.height = declaredHeight >= 0 ? Dim{DIM_PX, declaredHeight} : Dim{DIM_AUTO, 0};
      in.baseHeight = -1;
      Lay_ImageContentSize(in, &width, &height);
      break;
    }
    case 24: {  // a form control keeps the size its control gave it
      int32_t controlWidth = Box_GetI32(tree, object, OBJ_CONTENT_WIDTH);
      int32_t controlHeight = Box_GetI32(tree, object, OBJ_CONTENT_HEIGHT);
      Lay_FormControlSize(tree, object, &controlWidth, &controlHeight);
      width = declaredWidth >= 0 ? declaredWidth : controlWidth;
      height = declaredHeight >= 0 ? declaredHeight : controlHeight;
      break;
    }
    case 25:
      width = declaredWidth >= 0 ? declaredWidth : PLUGIN_DEFAULT_SIZE;
      height = declaredHeight >= 0 ? declaredHeight : PLUGIN_DEFAULT_SIZE;
      break;
    default:  // an inline frame
      width = declaredWidth >= 0 ? declaredWidth : SUBFRAME_DEFAULT_WIDTH;
      height = declaredHeight >= 0 ? declaredHeight : SUBFRAME_DEFAULT_HEIGHT;
      break;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Fit-to-width: wider content narrows into the room; images and plug-ins
  // keep their proportions, a form control its height.
  int32_t extras = edges.left + edges.right;
  if (fitRoom >= 0 && int64_t{width} + extras > fitRoom) {
    int32_t narrowed = std::max(fitRoom - std::max(extras, 0), 0);
    if (kind != 24 && kind != 7 && width > 0) height = Num_MulDivSaturate(height, narrowed, width);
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
  if (kind == 25) Lay_SetPluginObjectSize(tree, object, width, height);
}

}  // namespace lay
