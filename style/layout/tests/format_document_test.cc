// End to end: documents the HTML sink builds become render trees through box
// construction and are formatted by the driver, whole and in slices. A page
// formatted one box per slice ends with the same geometry as one formatted
// at once; blocks, centred blocks and positioned boxes land where the
// declarations put them.
#include <map>
#include <tuple>

#include "style/layout/format_driver.h"
#include "style/layout/layout_common.h"
#include "style/layout/tests/format_box_test.h"

namespace box_test {
namespace {

class FormatDocumentTest : public FormattingBoxTest {
 protected:
  CellRef BlockOf(const std::string& tag) {
    CellRef record = Record(tag);
    return record ? Box_GetRef(&tree_, record, ELEM_PRINCIPAL) : 0;
  }
};

const char kPage[] =
    "<html><body><p>one</p><div id=c>two</div><div id=a>abs</div>"
    "<p>three</p><ul><li>four</li><li>five</li></ul><p>six</p></body></html>";
const char kSheet[] =
    "body { margin: 8px } p { margin-top: 10px; margin-bottom: 10px }"
    " #c { width: 100px; margin-left: auto; margin-right: auto; padding: 4px }"
    " #a { position: absolute; left: 10px; top: 5px; width: 50px }"
    " ul { padding-left: 40px }";

TEST_F(FormatDocumentTest, BlocksAndPositionedBoxesLandWhereDeclared) {
  ASSERT_EQ(Build(kPage, kSheet), "");
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  CellRef body = BlockOf("body");
  ASSERT_NE(body, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, body, BLOCK_GIVEN_WIDTH), 240 - 16);
  CellRef centred = BlockOf("div");
  ASSERT_NE(centred, 0u);
  int32_t x = 0, y = 0;
  Lay_AddAncestorOffsets(&tree_, centred, &x, &y);
  // Centred in the body's 224 px: (224 - 108) / 2 from the body's edge.
  EXPECT_EQ(x, 8 + (224 - 108) / 2);
  EXPECT_EQ(Box_GetI32(&tree_, centred, BLOCK_WIDTH), 108);
  // The first paragraph's top margin collapses through the body's: 10 px.
  EXPECT_EQ(y, 10 + 20 + 10);
  CellRef list = BlockOf("ul");
  ASSERT_NE(list, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, list, BLOCK_GIVEN_WIDTH), 224 - 40);
  // The absolute box against the root block (its containing block here).
  CellRef absolute = 0;
  for (CellRef layer = Coll_TreeLinks(&tree_.store, tree_.rootBox)->first_child; layer;
       layer = Coll_TreeLinks(&tree_.store, layer)->next) {
    if (Box_Kind(&tree_, layer) != BOX_KIND_LAYER) continue;
    CellRef flow = Box_GetRef(&tree_, layer, LAYER_GROUP);
    absolute = Coll_TreeLinks(&tree_.store, flow)->first_child;
  }
  ASSERT_NE(absolute, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, absolute, BLOCK_GIVEN_WIDTH), 50);
  x = y = 0;
  Lay_AddAncestorOffsets(&tree_, absolute, &x, &y);
  CellRef flow = Coll_TreeLinks(&tree_.store, absolute)->parent;
  CellRef containing = Box_GetRef(&tree_, flow, GROUP_CONTAINING);
  int32_t cx = 0, cy = 0;
  Lay_AddAncestorOffsets(&tree_, containing, &cx, &cy);
  EXPECT_EQ(x - cx, 10 + Box_GetStyle0(&tree_, containing)->value[S0_BORDER_LEFT]);
  EXPECT_EQ(y - cy, 5 + Box_GetStyle0(&tree_, containing)->value[S0_BORDER_TOP]);
  EXPECT_GT(page_.geometry.documentHeight, 0);
}

// Formatting resumes exactly where a slice stopped: one box per slice ends
// with the geometry of a single full pass.
TEST_F(FormatDocumentTest, OneBoxPerSliceMatchesTheFullPass) {
  ASSERT_EQ(Build(kPage, kSheet), "");
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  auto whole = Geometry();
  int32_t height = page_.geometry.documentHeight;

  Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  tree_.flags |= RT_RELAYOUT;
  int passes = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) ++passes;
  EXPECT_GT(passes, 20) << "one box at a time";
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(Geometry(), whole);
  EXPECT_EQ(page_.geometry.documentHeight, height);
}

}  // namespace
}  // namespace box_test
