// Box construction with stand-in styles (see stand_in_layout.h).
#include "html/tests/stand_in_layout.h"

#include "base/tree_store.h"
#include "markup/render/render_tree.h"
#include "style/layout/box_hooks.h"
#include "style/layout/tests/stand_in_style.h"

namespace html_test {

void InstallStandInLayout(StandInLayout* layout) {
  Lay_FillBoxHooks(&layout->hooks);
  layout->hooks.computeRootStyle = [](RenderTree* tree, CellRef element) {
    return stand_in_style::ComputeFrom(tree, element, 0);
  };
  layout->hooks.computeElementStyle = [](RenderTree* tree, CellRef element) {
    CellRef parent = Coll_TreeLinks(&tree->store, element)->parent;
    // The second style reference is read only from an element box; with no parent, or one of
    // another kind, the block is 0, as for the root.
    CellRef block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                        ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                        : 0;
    return stand_in_style::ComputeFrom(tree, element, block);
  };
  Box_InstallLayoutHooks(&layout->hooks);
  // Every tree gets the same size; fields not set here stay zero.
  layout->page_ops.geometry = [](const RenderTree*, LayoutViewGeometry* out) {
    *out = {};
    out->layoutWidth = 240;
    out->layoutHeight = 320;
  };
  Page_InstallLayoutOps(&layout->page_ops);
  Lay_InstallBoxServices(&layout->services);
  Box_InitLayoutSettings(&layout->settings);
}

// Passes null to each installer, in the reverse of the order they were installed.
void RemoveStandInLayout() {
  Lay_InstallBoxServices(nullptr);
  Page_InstallLayoutOps(nullptr);
  Box_InstallLayoutHooks(nullptr);
}

}  // namespace html_test
