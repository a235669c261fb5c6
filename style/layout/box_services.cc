// The table of neighbouring services box construction reads.
#include "style/layout/box_services.h"

#include "engine/layout_page.h"

namespace {
// Only the pointer is kept, so the installed table must stay alive until it is replaced or removed
// with null. Render trees share this one table.
const LayoutServices* g_services = nullptr;
}

void Lay_InstallBoxServices(const LayoutServices* services) {
  g_services = services;
}

const LayoutServices* Lay_BoxServices() {
  return g_services;
}

int Lay_FontMetrics(RenderTree* tree, MemHandle font, LayFontMetrics* out) {
  *out = LayFontMetrics{};
  // The output is already zeroed here, so an early return never leaves metrics from an earlier
  // call in it.
  if (!font || !g_services || !g_services->fontMetrics) return 0;
  return g_services->fontMetrics(tree, font, out);
}

void Lay_ReleaseImageUse(RenderTree* tree, CellRef use) {
  if (use && g_services && g_services->releaseImageUse) g_services->releaseImageUse(tree, use);
}

void Lay_SetImageUseOwner(RenderTree* tree, CellRef use, CellRef element) {
  if (use && g_services && g_services->setUseOwner) g_services->setUseOwner(tree, use, element);
}

void Lay_ViewportSize(RenderTree* tree, int32_t* width, int32_t* height) {
  *width = *height = 0;
  const LayoutPageOps* ops = Page_LayoutOps();
  if (!ops || !ops->geometry) return;
  LayoutViewGeometry geometry = {};
  ops->geometry(tree, &geometry);
  *width = geometry.layoutWidth;
  *height = geometry.layoutHeight;
}

// The handle is read as well as written: it must hold 0 or the use the element has now.
int Lay_UpdateImageUse(RenderTree* tree, CellRef element, StrAtom url, int32_t kind,
                       CellRef* handle) {
  CellRef old = *handle;
  if (!url || !g_services || !g_services->useImage) {
    // No image: whatever was shown goes.
    Lay_ReleaseImageUse(tree, old);
    *handle = 0;
    return 0;
  }
  int32_t error = 0;
  CellRef use = g_services->useImage(tree, element, url, kind, &error);
  if (!use) {
    // Only lack of memory fails the caller; an image that cannot be had
    // (a bad URL) is simply not shown.
    Lay_ReleaseImageUse(tree, old);
    *handle = 0;
    return error == -6 ? -6 : 0;
  }
  // The service may hand back the use already held without adding a reference. With old 40 and use
  // 40, a release would give up the use still stored in the handle; with use 52, 40 is released.
  if (use != old) Lay_ReleaseImageUse(tree, old);
  Lay_SetImageUseOwner(tree, use, element);
  *handle = use;
  return 0;
}
