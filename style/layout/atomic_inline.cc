// Sizes of atomic inline content (see atomic_inline.h).
#include "style/layout/atomic_inline.h"

#include <algorithm>

#include "base/random.h"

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

}  // namespace lay
