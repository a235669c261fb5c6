// Box construction for HTML tests and fuzz targets without the computed-style
// module: the render tree's hooks filled by layout, with every element's
// style computed by the stand-in from its declarations and its parent's,
// and a view 240 by 320 pixels.
#pragma once

#include "engine/layout_page.h"
#include "markup/render/layout_hooks.h"
#include "style/layout/box_services.h"

namespace html_test {

struct StandInLayout {
  LayoutHooks hooks = {};
  LayoutServices services = {};
  LayoutPageOps page_ops = {};
  LayoutSettings settings = {};
};

// Fills and installs the hooks, page operations and services; Remove takes
// them away again.
void InstallStandInLayout(StandInLayout* layout);
void RemoveStandInLayout();

}  // namespace html_test
