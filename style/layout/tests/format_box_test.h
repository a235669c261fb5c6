// Box construction tests that also format: the documents the HTML sink
// builds, formatted by the driver against the stand-in page and line
// formatter of layout_fixture.h, and the geometry of every block box.
#pragma once

#include <tuple>
#include <vector>

#include "style/layout/format_driver.h"
#include "style/layout/tests/box_test_support.h"
#include "style/layout/tests/layout_fixture.h"

namespace box_test {

class FormattingBoxTest : public BoxTest {
 protected:
  void SetUp() override {
    BoxTest::SetUp();
    InstallFormatting();
  }
  void TearDown() override {
    Lay_InstallFormatters(nullptr);
    Page_InstallLayoutOps(nullptr);
    layout_test::g_page = nullptr;
    layout_test::g_lines = nullptr;
    BoxTest::TearDown();
  }
  // The stand-in page (240 x 320) and line formatter, and the driver's hooks.
  void InstallFormatting() {
    page_ = layout_test::FakePage{};
    page_.geometry = {0, 0, 0, 0, 240, 320, 240, 320};
    lines_ = layout_test::FakeLines{};
    layout_test::g_page = &page_;
    layout_test::g_lines = &lines_;
    Lay_AddFormattingHooks(&hooks_);
    Box_InstallLayoutHooks(&hooks_);
    Page_InstallLayoutOps(&layout_test::kFakePageOps);
    Lay_InstallFormatters(&layout_test::kFakeFormatters);
  }

  // Document position and size of every block box, in tree order.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Geometry() {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> out;
    for (CellRef at = tree_.rootBox; at;) {
      if (Box_Kind(&tree_, at) == BOX_KIND_BLOCK) {
        int32_t x = 0, y = 0;
        Lay_AddAncestorOffsets(&tree_, at, &x, &y);
        out.push_back({x, y, Box_GetI32(&tree_, at, BLOCK_WIDTH), Box_GetI32(&tree_, at, BLOCK_HEIGHT)});
      }
      CellRef child = Coll_TreeLinks(&tree_.store, at)->first_child;
      if (child) {
        at = child;
        continue;
      }
      while (at && at != tree_.rootBox && !Coll_TreeLinks(&tree_.store, at)->next)
        at = Coll_TreeLinks(&tree_.store, at)->parent;
      at = at && at != tree_.rootBox ? Coll_TreeLinks(&tree_.store, at)->next : 0;
    }
    return out;
  }

  layout_test::FakePage page_;
  layout_test::FakeLines lines_;
};

}  // namespace box_test
