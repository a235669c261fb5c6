// The size of list markers: the host's bullet metrics for disc, circle and
// square (the port answers 8, 8, 0), the marker text measured in the font
// otherwise, and an image's natural size scaled with the frame's text.
#include <memory>

#include "engine/views.h"
#include "port/ui/draw.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "markup/render/style_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_style.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

// Checks marker sizes in two ways: by calling Lay_GetMarkerSize directly for a table of types,
// ordinals and images, and by building lists from HTML and CSS and reading the marker boxes that
// result. SetUp links the tree to a frame, the frame to a view and the view to a platform table
// with fake text measures, so text sizes can be worked out by hand. The list test points the tree
// at the frame again after each Fresh().
class MarkerSizeTest : public BoxTest {
 protected:
  void SetUp() override {
    BoxTest::SetUp();
    table_.reserved_query = Port_ReservedQuery;
    // Each character counts 6, so a width tells how long the marker text was: ordinal 12 gives
    // "12.", three characters, 18 wide.
    table_.get_text_width = [](CFrameViewWnd*, CQZ3Font*, const uint8_t*, int32_t length,
                               int32_t) { return 6 * length; };
    table_.get_font_metrics = [](CFrameViewWnd*, CQZ3Font*, int32_t out[4]) {
      out[0] = 10;
      out[1] = 3;
    };
    view_.table = &table_;
    frame_ = std::make_unique<FrameRecord>();
    frame_->draw.view = &view_;
    // The scale counts in 256ths: 384 / 256 is 1.5, so the 20 by 9 image becomes 30 by 13, with
    // 13.5 cut down.
    frame_->display.text_scale = 384;  // 1.5
    tree_.frame = frame_.get();
    // Only image 5 has a size. Image 6 gets 0 with the outputs untouched, and its marker falls
    // back to the text "7.", 12 wide.
    services_.markerImageSize = [](RenderTree*, CellRef use, int32_t* width, int32_t* height) {
      if (use != 5) return 0;
      *width = 20;
      *height = 9;
      return 1;
    };
  }
  void TearDown() override {
    // tree_ comes from a base class and outlives frame_, a member of this one, so the borrowed
    // pointer is dropped first.
    tree_.frame = nullptr;
    BoxTest::TearDown();
  }

  UiPlatformTable table_ = {};
  ViewDrawState view_ = {};
  std::unique_ptr<FrameRecord> frame_;
};

TEST_F(MarkerSizeTest, BulletsTextAndImages) {
  // An image of 0 means none. For the roman row, 399 is CCCXCIX: seven letters and the dot, 8 * 6
  // = 48.
  struct Row {
    const char* what;
    int32_t type, ordinal;
    CellRef use;
    uint32_t view_flags;
    int32_t width, ascent, descent;
  } rows[] = {
      {"disc from the host", CSS_KW_DISC, 1, 0, 0, 8, 8, 0},
      {"square from the host", CSS_KW_SQUARE, 3, 0, 0, 8, 8, 0},
      {"decimal text with its dot", CSS_KW_DECIMAL, 12, 0, 0, 18, 10, 3},
      {"roman text", CSS_KW_UPPER_ROMAN, 399, 0, 0, 48, 10, 3},
      {"an image that can be shown", CSS_KW_DISC, 1, 5, 0, 20, 9, 0},
      {"scaled with the frame's text", CSS_KW_DISC, 1, 5, 1, 30, 13, 0},
      {"an image that cannot be shown falls back", CSS_KW_DECIMAL, 7, 6, 0, 12, 10, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Set for each row because the rows share one frame; a flag left on would carry over to the
    // next.
    frame_->display.flags_a = r.view_flags;
    int32_t width = -1, ascent = -1, descent = -1;
    Lay_GetMarkerSize(&tree_, r.type, r.ordinal, nullptr, r.use, &width, &ascent, &descent);
    EXPECT_EQ(width, r.width);
    EXPECT_EQ(ascent, r.ascent);
    EXPECT_EQ(descent, r.descent);
  }
}

// A list item's marker takes the item's colour, decoration, list style and
// font: its size is measured when the boxes are built, and its mark's text
// holds the marker on the baseline.
TEST_F(MarkerSizeTest, AListItemStylesItsMarker) {
  struct Row {
    const char* css;
    int32_t type, position;
    int32_t width, height;
    int32_t colour, underline;
  } rows[] = {
      {"li { list-style-type: lower-roman; list-style-position: inside; color: #ff0000;"
       " text-decoration: underline }",
       CSS_KW_LOWER_ROMAN, CSS_KW_INSIDE, 6 * 4, 13, 0xFF0000, 0xFF0000},  // "iii."
      {"li { list-style-type: square }", CSS_KW_SQUARE, CSS_KW_OUTSIDE, 8, 8, 0, STYLE_COLOR_NONE},
      {"li { list-style-type: upper-alpha; color: #0000ff }", CSS_KW_UPPER_ALPHA, CSS_KW_OUTSIDE,
       6 * 2, 13, 0x0000FF, STYLE_COLOR_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.css);
    Fresh();
    tree_.frame = frame_.get();
    ASSERT_EQ(Build("<ol><li>x</li><li>y</li><li>z</li></ol>", r.css), "");
    const CellRef item = order_[order_.size() - 1];  // the third LI: ordinal 3
    const CellRef marker = Lay_ListItemMarker(&tree_, item);
    ASSERT_NE(marker, 0u) << Dump();
    // One field packs both keywords: the type in the low 16 bits, the position in the high 16.
    const int32_t style = Box_GetI32(&tree_, marker, LAY_MARKER_STYLE);
    EXPECT_EQ(style & 0xFFFF, r.type);
    EXPECT_EQ((style >> 16) & 0xFFFF, r.position);
    EXPECT_EQ(Box_GetI32(&tree_, marker, 4), r.width);
    EXPECT_EQ(Box_GetI32(&tree_, marker, 5), r.height);
    const CellRef mark = Box_GetRef(&tree_, marker, 1);
    EXPECT_EQ(Box_GetI32(&tree_, mark, MARK_COLOR), r.colour);
    EXPECT_EQ(Box_GetI32(&tree_, mark, MARK_UNDERLINE), r.underline);
    const int32_t* t = Box_GetStyle2(&tree_, mark)->value;
    // Bounds, not exact values: the mark's ascent and descent together must cover the marker's
    // height, and its line height must cover both.
    EXPECT_GE(t[S2_ASCENT], t[S2_VALIGN_LENGTH]);
    EXPECT_GE(t[S2_LINE_HEIGHT], t[S2_ASCENT] + t[S2_DESCENT]);
    EXPECT_GE(t[S2_ASCENT] + t[S2_DESCENT], r.height);
  }
  // Restyled in place: the item's block style takes the marker along.
  const CellRef item = order_[order_.size() - 1];
  // Works on the list the last row left, whose items are blue upper-alpha; the colour of 0 checked
  // at the end shows that the blue went with the replaced style.
  Box_SetRef(&tree_, item, ELEM_STYLE_SECOND,
             Keywords({{CSS_PROP_LIST_STYLE_TYPE, CSS_KW_DECIMAL},
                       {CSS_PROP_LIST_STYLE_POSITION, CSS_KW_INSIDE}}));
  ASSERT_EQ(Lay_StyleBlockBox(&tree_, item), 1);
  const CellRef marker = Lay_ListItemMarker(&tree_, item);
  ASSERT_NE(marker, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, marker, LAY_MARKER_STYLE), CSS_KW_DECIMAL | (CSS_KW_INSIDE << 16));
  EXPECT_EQ(Box_GetI32(&tree_, marker, 4), 6 * 2);  // "3."
  EXPECT_EQ(Box_GetI32(&tree_, Box_GetRef(&tree_, marker, 1), MARK_COLOR), 0);
}

}  // namespace
}  // namespace box_test
