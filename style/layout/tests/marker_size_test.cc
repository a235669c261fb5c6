// The size of list markers: the host's bullet metrics for disc, circle and
// square (the port answers 8, 8, 0), the marker text measured in the font
// otherwise, and an image's natural size scaled with the frame's text.
#include <memory>

#include "engine/views.h"
#include "port/ui/draw.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

class MarkerSizeTest : public BoxTest {
 protected:
  void SetUp() override {
    BoxTest::SetUp();
    table_.reserved_query = Port_ReservedQuery;
    table_.get_text_width = [](CFrameViewWnd*, CQZ3Font*, const uint8_t*, int32_t length,
                               int32_t) { return 6 * length; };
    table_.get_font_metrics = [](CFrameViewWnd*, CQZ3Font*, int32_t out[4]) {
      out[0] = 10;
      out[1] = 3;
    };
    view_.table = &table_;
    frame_ = std::make_unique<FrameRecord>();
    frame_->draw.view = &view_;
    frame_->display.text_scale = 384;  // 1.5
    tree_.frame = frame_.get();
    services_.markerImageSize = [](RenderTree*, CellRef use, int32_t* width, int32_t* height) {
      if (use != 5) return 0;
      *width = 20;
      *height = 9;
      return 1;
    };
  }
  void TearDown() override {
    tree_.frame = nullptr;
    BoxTest::TearDown();
  }

  UiPlatformTable table_ = {};
  ViewDrawState view_ = {};
  std::unique_ptr<FrameRecord> frame_;
};

TEST_F(MarkerSizeTest, BulletsTextAndImages) {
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
    frame_->display.flags_a = r.view_flags;
    int32_t width = -1, ascent = -1, descent = -1;
    Lay_GetMarkerSize(&tree_, r.type, r.ordinal, nullptr, r.use, &width, &ascent, &descent);
    EXPECT_EQ(width, r.width);
    EXPECT_EQ(ascent, r.ascent);
    EXPECT_EQ(descent, r.descent);
  }
}

}  // namespace
}  // namespace box_test
