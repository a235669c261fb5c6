// The page the layout fuzz targets and benchmarks format against: its view
// is shown, it has a document load, its viewport is `width` by 320 pixels,
// and it keeps no scroll position, extent or records of its own.
#pragma once

#include <cstdint>

#include "engine/layout_page.h"

struct FixedLayoutPage {
  int32_t width = 240;
  int formatsUnlimited = 0;
  uint32_t viewFlags = 0;
};
inline FixedLayoutPage g_fixed_page;

inline const LayoutPageOps kFixedPageOps = {
    [](const RenderTree*) { return 1; },  // view shown
    [](const RenderTree*) { return 1; },  // document load
    [](const RenderTree*) { return g_fixed_page.formatsUnlimited; },
    [](const RenderTree*) { return g_fixed_page.viewFlags; },
    [](const RenderTree*) { return 0; },
    [](const RenderTree*, LayoutViewGeometry* out) {
      const int32_t width = g_fixed_page.width;
      *out = LayoutViewGeometry{0, 0, 0, 0, width, 320, width, 320};
    },
    [](RenderTree*, int32_t, int32_t) {},
    [](RenderTree*, int32_t, int32_t) {},
    [](RenderTree*) { return 0; },
    [](RenderTree*) {},
    [](RenderTree*) { return 0; },
    [](RenderTree*) {},
    [](RenderTree*) {},
    [](RenderTree*) {},
    [](const RenderTree*) { return 0; },  // never settled: format all input at once
};
