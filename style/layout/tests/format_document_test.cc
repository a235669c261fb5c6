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

// Blocks nested deep are placed against the records between them and the
// box their margins collapse to (not climbed to the formatting context each
// time) and take their heights from their content: the page formatted one
// box per slice ends as the page formatted whole, and the outermost block
// holds every level's edges and the one line.
TEST_F(FormatDocumentTest, NestedBlocksTakeTheirContentsHeight) {
  struct Case {
    const char* name;
    const char* sheet;  // the div's declarations
    int32_t edges;      // the height each level adds
    int depth;
    bool sliced;        // formatted again one box per slice, and compared
  } const cases[] = {
      {"padded", "padding: 2px", 4, 300, false},
      {"bordered", "border: 1px solid", 2, 300, false},
      {"plain", "", 0, 300, false},
      {"padded in slices", "padding: 2px", 4, 200, true},
      {"bordered on top only, in slices", "border-top: 3px solid", 3, 200, true},
      {"margins in slices", "margin: 1px 0", 0, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::string page = "<html><body>";
    for (int i = 0; i < c.depth; ++i) page += "<div>";
    page += "x</body></html>";
    const std::string sheet = std::string("body { margin: 0 } div { ") + c.sheet + " }";
    ASSERT_EQ(Build(page, sheet), "");
    ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
    CellRef outer = BlockOf("div");
    ASSERT_NE(outer, 0u);
    EXPECT_EQ(Box_GetI32(&tree_, outer, BLOCK_HEIGHT), c.depth * c.edges + 20);
    if (!c.sliced) continue;
    const auto whole = Geometry();
    Lay_ReformatEnclosingRoot(&tree_, Record("div"), nullptr);
    Lay_SetSliceBudgets(&settings_, 0, 0);
    tree_.flags |= RT_RELAYOUT;
    int passes = 0;
    while (Lay_FormatContent(&tree_) == 0 && passes < 10 * c.depth) ++passes;
    EXPECT_GT(passes, c.depth) << "one box at a time";
    EXPECT_EQ(Geometry(), whole);
  }
}

// An automatic height keeps within min-height and max-height once its
// content (one 20 px line, or a paragraph with a bottom margin) is in: the
// block after it starts below the height the limits give. A block raised to
// its min-height keeps its last child's bottom margin inside; one whose
// content already reaches its min-height lets the margin pass out.
TEST_F(FormatDocumentTest, AutomaticHeightsKeepWithinTheirLimits) {
  struct Case {
    const char* name;
    const char* limits;   // declarations of the div
    const char* content;  // the div's content
    int32_t height;       // the div's border-box height
    int32_t after;        // the top of the address block after it in the body (-1 not asked)
  } const cases[] = {
      {"no limits", "", "x", 20, 20},
      {"a min-height above the content", "min-height: 50px", "x", 50, 50},
      {"a min-height below the content", "min-height: 10px", "x", 20, 20},
      {"a min-height with padding and border", "min-height: 50px; padding: 5px; border: 2px solid",
       "x", 64, 64},
      {"a max-height below the content", "max-height: 12px", "x", 12, 12},
      {"a max-height above the content", "max-height: 40px", "x", 20, 20},
      {"a min-height above a max-height", "min-height: 30px; max-height: 12px", "x", 30, 30},
      {"a percentage min-height of an automatic body", "min-height: 50%", "x", 20, 20},
      {"a min-height holds the margin within", "min-height: 50px", "<p>x</p>", 50, 50},
      {"a margin past the min-height", "min-height: 35px", "<p>x</p>", 40, 40},
      {"content reaching the min-height lets the margin out", "min-height: 20px", "<p>x</p>", 20,
       40},
      {"a float", "float: left; width: 50px; min-height: 50px", "x", 50, -1},
      {"a float cut to its max-height", "float: left; width: 50px; max-height: 5px", "x", 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::string page = std::string("<html><body><div>") + c.content +
                             "</div><address>after</address></body></html>";
    const std::string sheet =
        std::string("body { margin: 0 } p { margin: 0 0 20px 0 } div { ") + c.limits + " }";
    ASSERT_EQ(Build(page.c_str(), sheet.c_str()), "");
    ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
    CellRef div = BlockOf("div");
    CellRef after = BlockOf("address");
    ASSERT_NE(div, 0u);
    ASSERT_NE(after, 0u);
    EXPECT_EQ(Box_GetI32(&tree_, div, BLOCK_HEIGHT), c.height);
    if (c.after < 0) continue;
    int32_t x = 0, y = 0, body_x = 0, body_y = 0;
    Lay_AddAncestorOffsets(&tree_, after, &x, &y);
    Lay_AddAncestorOffsets(&tree_, BlockOf("body"), &body_x, &body_y);
    EXPECT_EQ(y - body_y, c.after);
    // Formatted again from the div's first box only, the div is left anew
    // with the height set last time: every box stays where it was.
    const auto whole = Geometry();
    Lay_MarkDirtyFrom(&tree_, Coll_TreeLinks(&tree_.store, div)->first_child, 0);
    tree_.flags |= RT_RELAYOUT;
    int passes = 0;
    while (Lay_FormatContent(&tree_) == 0 && passes < 100) ++passes;
    EXPECT_EQ(Geometry(), whole);
  }
}

}  // namespace
}  // namespace box_test
