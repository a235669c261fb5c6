// Objects and images built call by call: the size an object asks of its
// plug-in, what happens without a plug-in host or when the instance cannot
// be made, and images inside table parts.
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/layout/box_construct.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

// Builds replaced elements on a small tree and checks what layout asks of the plug-in and
// sub-frame services and which box results. A test makes a body, writes a declaration block and
// passes both to one of the Lay_Add calls. The element record that comes back leads through
// ELEM_PRINCIPAL to a mark and through FLOW_SHOWN to the box. An element that gets no box still
// gets a record, with no principal mark. Service replies are set before the call, since they
// decide its outcome.
class ReplacedTest : public BoxTest {
 protected:
  // A cascaded block: display inline plus the given width and height
  // records (keyword auto when unit is 255).
  CellRef Sized(int32_t width, uint8_t width_unit, int32_t height, uint8_t height_unit) {
    // The slot has to exist before the writer takes its address; the finished block is read back
    // from it.
    held_.push_back(0);
    DeclWriter writer;
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &held_.back(), 0, 0x80), 1);
    Css_SetKeyword(&writer, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE);
    // A negative width writes no record at all, which is a different case from auto.
    if (width_unit == 255) Css_SetKeyword(&writer, CSS_PROP_WIDTH, 0, CSS_KW_AUTO);
    else if (width >= 0) Css_SetNumber(&writer, CSS_PROP_WIDTH, width_unit, CSS_CODE_VALUE, width);
    // Only the width treats unit 255 as auto; the height's unit is handed on as it is.
    if (height >= 0) Css_SetNumber(&writer, CSS_PROP_HEIGHT, height_unit, CSS_CODE_VALUE, height);
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    return held_.back();
  }
  CellRef Body() {
    // The body is left open so that boxes can be added to it. Tests with a table call this once
    // per row, which gives each row a body of its own.
    CellRef root = Box_BuildRoot(&tree_, Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}));
    CellRef body = 0;
    EXPECT_EQ(Lay_OpenElementBox(&tree_, root, nullptr, 0,
                                 Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}), &body),
              1);
    return body;
  }
};

// Percentages are taken of the viewport: 50% of 240 is 120, and 25% giving 80 means a height of
// 320. A side that is auto or undeclared falls back to 50. Em and pt numbers pass through
// unconverted, so 7em asks for 7.
TEST_F(ReplacedTest, AnObjectAsksItsPluginForItsDeclaredSize) {
  struct Row {
    const char* what;
    int32_t width;
    uint8_t width_unit;
    int32_t height;
    uint8_t height_unit;
    int32_t want_width, want_height;
  } rows[] = {
      {"half the 240-pixel viewport", 50, CSS_UNIT_PERCENT, 20, CSS_UNIT_PX, 120, 20},
      {"nothing declared", -1, 0, -1, 0, 50, 50},
      {"auto", 0, 255, 25, CSS_UNIT_PERCENT, 50, 80},
      {"other units as they stand", 7, CSS_UNIT_EM, 9, CSS_UNIT_PT, 7, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CellRef body = Body();
    // Zeroed for each row: the call writes the size into these words, and a nonzero
    // PLUGIN_EXPLICIT_SIZE would keep it from doing so.
    BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
    CellRef record = 0;
    ASSERT_EQ(Lay_AddObjectBox(&tree_, body, nullptr, 77,
                               Sized(r.width, r.width_unit, r.height, r.height_unit), parameters,
                               &record),
              1);
    EXPECT_EQ(parameters[PLUGIN_WIDTH], r.want_width);
    EXPECT_EQ(parameters[PLUGIN_HEIGHT], r.want_height);
    // What the plug-in host itself was asked, as opposed to what was written back to the caller's
    // words.
    EXPECT_EQ(fake_.askedWidth, r.want_width);
    CellRef mark = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
    ASSERT_NE(mark, 0u);
    CellRef box = Box_GetRef(&tree_, mark, FLOW_SHOWN);
    EXPECT_EQ(Box_Kind(&tree_, box), uint32_t{LAY_KIND_PLUGIN});
    // Word 10 of the box holds the node value passed in, here 77.
    EXPECT_EQ(Box_GetRef(&tree_, box, 10), 77u);
    EXPECT_EQ(Doc_NodeByte8(&tree_.store, record), LC_OBJECT_INLINE);
  }
}

// The declared 50% would give 120 and the missing height 50; with the explicit flag set, both
// words keep the caller's numbers.
TEST_F(ReplacedTest, AnExplicitSizeIsLeftAsTheCallerGaveIt) {
  CellRef body = Body();
  BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
  parameters[PLUGIN_EXPLICIT_SIZE] = 1;
  parameters[PLUGIN_WIDTH] = 11;
  parameters[PLUGIN_HEIGHT] = 12;
  CellRef record = 0;
  ASSERT_EQ(Lay_AddObjectBox(&tree_, body, nullptr, 1, Sized(50, CSS_UNIT_PERCENT, -1, 0),
                             parameters, &record),
            1);
  EXPECT_EQ(parameters[PLUGIN_WIDTH], 11);
  EXPECT_EQ(parameters[PLUGIN_HEIGHT], 12);
}

TEST_F(ReplacedTest, WithoutAPluginHostAnObjectGetsNoBox) {
  services_.createPluginInstance = nullptr;
  CellRef body = Body();
  BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
  CellRef record = 0;
  // The call still returns 1 and makes a record, so a missing host does not stop the build.
  ASSERT_EQ(Lay_AddObjectBox(&tree_, body, nullptr, 1, Sized(-1, 0, -1, 0), parameters, &record), 1);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(Box_GetRef(&tree_, record, ELEM_PRINCIPAL), 0u);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, record), LC_NONE);
}

// The host's result decides: 0 makes the whole call fail, while -1 lets it succeed with a box that
// has no instance behind it.
TEST_F(ReplacedTest, AnInstanceThatCannotBeMade) {
  CellRef body = Body();
  // Lack of memory stops the build.
  fake_.createResult = 0;
  BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
  CellRef record = 0;
  EXPECT_EQ(Lay_AddObjectBox(&tree_, body, nullptr, 1, Sized(-1, 0, -1, 0), parameters, &record), 0);
  // Any other failure leaves a box without an instance.
  fake_.createResult = -1;
  CellRef other = 0;
  ASSERT_EQ(Lay_AddObjectBox(&tree_, body, nullptr, 2, Sized(-1, 0, -1, 0), parameters, &other), 1);
  EXPECT_NE(Box_GetRef(&tree_, other, ELEM_PRINCIPAL), 0u);
  // Covers both attempts: neither the failed build nor the empty box counts as an instance.
  EXPECT_EQ(fake_.instances, 0);
}

// What the stand-in sub-frame service was asked.
struct SubframeCalls {
  int views = 0;
  int validated = 0;
  // -1 means never asked, which keeps it apart from a real request for 0.
  int32_t width = -1, height = -1;
  int created = 1;
  int result = 1;
};
// The services are lambdas without captures, so they reach the running test's record through this
// global.
SubframeCalls* g_subframes = nullptr;
int g_subframe_stand_in = 0;  // stands for the sub-frame record

class InlineFrameTest : public ReplacedTest {
 protected:
  void SetUp() override {
    ReplacedTest::SetUp();
    g_subframes = &calls_;
    services_.subframeView = [](RenderTree*, CellRef, int32_t width, int32_t height,
                                int* created, void** subframe) {
      ++g_subframes->views;
      g_subframes->width = width;
      g_subframes->height = height;
      *created = g_subframes->created;
      *subframe = &g_subframe_stand_in;
      return g_subframes->result;
    };
    services_.validateChildView = [](RenderTree*, CellRef) { ++g_subframes->validated; };
  }
  void TearDown() override {
    // calls_ goes away with the fixture, so the global must not keep pointing at it.
    g_subframes = nullptr;
    ReplacedTest::TearDown();
  }
  // Unlike Sized, takes any display value and always declares a height of 60 px, the height the
  // frame tests expect to be asked for.
  CellRef WithDisplay(uint16_t display, int32_t width, uint8_t unit) {
    held_.push_back(0);
    DeclWriter writer;
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &held_.back(), 0, 0x80), 1);
    Css_SetKeyword(&writer, CSS_PROP_DISPLAY, 0, display);
    if (width >= 0) Css_SetNumber(&writer, CSS_PROP_WIDTH, unit, CSS_CODE_VALUE, width);
    Css_SetNumber(&writer, CSS_PROP_HEIGHT, CSS_UNIT_PX, CSS_CODE_VALUE, 60);
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    return held_.back();
  }
  SubframeCalls calls_;
};

// Only a pixel width is passed on: 200 px asks for 200, but 50% asks for 0. For display none and
// list-item no view is requested, so the asked width stays -1; of these two only display none has
// the view validated.
TEST_F(InlineFrameTest, InlineFramesByPlacement) {
  struct Row {
    const char* what;
    uint16_t display;
    int32_t width;
    uint8_t unit;
    uint8_t layout_class;  // LC_NONE: no box
    int32_t asked_width;
    int validated;
  } rows[] = {
      {"inline, pixels", CSS_KW_INLINE, 200, CSS_UNIT_PX, LC_IFRAME_INLINE, 200, 0},
      {"block, a percentage is no pixel size", CSS_KW_BLOCK, 50, CSS_UNIT_PERCENT,
       LC_IFRAME_BLOCK, 0, 0},
      {"display none: no box, the view validated", CSS_KW_NONE, 200, CSS_UNIT_PX, LC_NONE, -1, 1},
      {"list item builds nothing", CSS_KW_LIST_ITEM, 200, CSS_UNIT_PX, LC_NONE, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Puts the width back to -1 and the counts to 0, so a row can't pass on what an earlier one
    // left.
    calls_ = SubframeCalls{};
    CellRef body = Body();
    CellRef record = 0;
    ASSERT_EQ(Lay_AddInlineFrameBox(&tree_, body, nullptr, WithDisplay(r.display, r.width, r.unit),
                                    55, nullptr, &record),
              1);
    EXPECT_EQ(Doc_NodeByte8(&tree_.store, record), r.layout_class);
    EXPECT_EQ(calls_.width, r.asked_width);
    EXPECT_EQ(calls_.validated, r.validated);
    if (r.layout_class == LC_NONE) {
      EXPECT_EQ(calls_.views, 0);
      continue;
    }
    EXPECT_EQ(calls_.height, 60);
    // Inline or in its wrapper block, the element's mark shows the box.
    CellRef mark = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
    ASSERT_NE(mark, 0u);
    // The path is the same for the inline and the block frame, although the block one has a
    // wrapper around it.
    CellRef box = Box_GetRef(&tree_, mark, FLOW_SHOWN);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Box_Kind(&tree_, box), uint32_t{LAY_KIND_SUBFRAME});
    EXPECT_EQ(Box_GetRef(&tree_, box, 10), 55u);
  }
}

TEST_F(InlineFrameTest, WithoutSubframeViewsTheFallbackShows) {
  services_.subframeView = nullptr;
  CellRef body = Body();
  CellRef record = 0;
  // As with a missing plug-in host, the call succeeds and the record has class LC_NONE and no
  // mark.
  ASSERT_EQ(Lay_AddInlineFrameBox(&tree_, body, nullptr, WithDisplay(CSS_KW_INLINE, 10, CSS_UNIT_PX),
                                  55, nullptr, &record),
            1);
  EXPECT_EQ(Box_GetRef(&tree_, record, ELEM_PRINCIPAL), 0u);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, record), LC_NONE);
}

// The created reply decides whether the source is loaded. With 0 the words stay as they were; with
// 1 the sub-frame is written to word 1 before loading starts, so it is there even though the load,
// and with it the call, fails.
TEST_F(InlineFrameTest, AViewMadeNowStartsLoadingTheSource) {
  CellRef body = Body();
  BoxWord parameters[FRAME_WORDS] = {};
  CellRef record = 0;
  // The view already existed: nothing is loaded, the parameters untouched.
  calls_.created = 0;
  ASSERT_EQ(Lay_AddInlineFrameBox(&tree_, body, nullptr, WithDisplay(CSS_KW_INLINE, 10, CSS_UNIT_PX),
                                  55, parameters, &record),
            1);
  EXPECT_EQ(parameters[1], 0);
  // Made now: the parameters name the sub-frame and its source is loaded
  // (a source taken from the document's text needs the document the tree
  // shows; there is none here).
  parameters[8] = 5;  // the source's length
  calls_.created = 1;
  EXPECT_EQ(Lay_AddInlineFrameBox(&tree_, body, nullptr, WithDisplay(CSS_KW_INLINE, 10, CSS_UNIT_PX),
                                  55, parameters, &record),
            0);
  EXPECT_EQ(parameters[1], reinterpret_cast<BoxWord>(&g_subframe_stand_in));
  // A view that cannot be made stops the build.
  calls_.result = 0;
  // No parameters are passed this time, so the 0 comes from the service's result and not from a
  // failed load.
  EXPECT_EQ(Lay_AddInlineFrameBox(&tree_, body, nullptr, WithDisplay(CSS_KW_INLINE, 10, CSS_UNIT_PX),
                                  55, nullptr, &record),
            0);
}

TEST_F(ReplacedTest, ImagesUnderTablePartsGetNoBox) {
  CellRef body = Body();
  CellRef table = 0, group = 0, image = 0;
  ASSERT_EQ(Lay_OpenTableBox(&tree_, body, nullptr, Keywords({{CSS_PROP_DISPLAY, CSS_KW_TABLE}}),
                             nullptr, &table), 1);
  // The image goes straight into the row group, with no row or cell between them.
  ASSERT_EQ(Lay_OpenTableRowGroupBox(&tree_, table, nullptr, 0, 3, &group), 1);
  ASSERT_EQ(Lay_AddImageBox(&tree_, group, nullptr, Sized(-1, 0, -1, 0), 0, &image), 1);
  EXPECT_NE(image, 0u);
  EXPECT_EQ(Box_GetRef(&tree_, image, ELEM_PRINCIPAL), 0u);
}

TEST_F(ReplacedTest, FramesAreBuiltOnlyInsideAFrameset) {
  CellRef body = Body();
  BoxWord words[FRAME_WORDS] = {};
  CellRef frame = 0;
  ASSERT_EQ(Lay_AddFrame(&tree_, body, nullptr, words, &frame), 1);
  EXPECT_EQ(Box_GetRef(&tree_, frame, ELEM_PRINCIPAL), 0u);
  // A frameset's root does not replace a body already shown.
  CellRef root_box = tree_.rootBox;
  BoxWord set[FRAMESET_WORDS] = {};
  CellRef frameset = 0;
  ASSERT_EQ(Lay_AddFramesetRoot(&tree_, set, &frameset), 1);
  EXPECT_EQ(tree_.rootBox, root_box);
}

// Word 2 is where the rows text starts and word 3 its length. Start 2 with length 10 would end at
// 12, past the 6 bytes. Length 3 ends at 5 and selects "2,3", whose two entries make two rows.
TEST_F(ReplacedTest, ARowsTextOutsideTheDocumentTextIsRefused) {
  BoxWord set[FRAMESET_WORDS] = {};
  set[2] = 2;
  set[3] = 10;  // past the end of a 6-byte text
  CellRef frameset = 0;
  // The bad range is not refused here but when the grid's shape is asked for. No body was built,
  // so the frameset becomes the tree's root box.
  ASSERT_EQ(Lay_AddFramesetRoot(&tree_, set, &frameset), 1);
  int32_t rows = -1, cols = -1;
  EXPECT_EQ(Lay_FrameGridShape(&tree_, tree_.rootBox, "1,2,3,", 6, &rows, &cols), 0);
  Box_SetI32(&tree_, tree_.rootBox, 3, 3);
  ASSERT_EQ(Lay_FrameGridShape(&tree_, tree_.rootBox, "1,2,3,", 6, &rows, &cols), 1);
  EXPECT_EQ(rows, 2);  // "2,3"
  EXPECT_EQ(cols, 1);  // no cols text: "*"
}

}  // namespace
}  // namespace box_test
