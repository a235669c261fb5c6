// What every layout benchmark formats with, set up once per run: a heap over
// one 64 MiB region, the default layout settings and the formatting hooks.
#pragma once

#include <cstdlib>

#include "base/mem.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/layout/format_driver.h"

struct LayoutBenchWorld {
  LayoutSettings settings;
  LayoutHooks hooks = {};
  LayoutBenchWorld() {
    MemRegion region = {nullptr, 64 << 20};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    Box_InitLayoutSettings(&settings);
    Lay_AddFormattingHooks(&hooks);
    Box_InstallLayoutHooks(&hooks);
  }
};

inline LayoutBenchWorld& LayoutBench_World() {
  static LayoutBenchWorld world;
  return world;
}
