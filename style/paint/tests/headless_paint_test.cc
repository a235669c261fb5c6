// End to end on the headless screen: a page of blocks placed by hand in a
// page view window, painted through the engine's public entry (the frame's
// paint service, the viewport, then the paint walk), compared with a golden
// PNG (tests/data/headless_page.png; LARK_UPDATE_GOLDEN=1 rewrites it). On a
// mismatch the screen and a difference image (differing pixels red on a
// dimmed copy) are written under /tmp. The hit test answers through the
// engine's entry as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/page_elements.h"
#include "engine/page_fonts.h"
#include "base/charset.h"
#include "engine/instance.h"
#include "engine/tests/headless_view.h"
#include "style/paint/tests/painted_view_test.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/style_records.h"
#include "port/ui/font_slots.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/tests/golden_screen.h"
#include "style/layout/layout_common.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint.h"
#include "style/paint/paint_lines.h"

namespace {

class HeadlessPaint : public PaintedViewTest {
 protected:
  void SetUp() override {
    PaintedViewTest::SetUp();
    if (HasFatalFailure()) return;
    BuildPage();
    Page_SetDocumentSize(vp_, 240, 600);
  }

  CellRef Block(CellRef parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background,
                int32_t border = 0, uint32_t border_colour = 0) {
    RenderTree* tree = &vp_->tree;
    CellRef block = Box_InsertKind11(tree, parent, 0, BLOCK_CODE_BLOCK);
    EXPECT_NE(block, 0u);
    Box_SetI32(tree, block, BLOCK_X, x);
    Box_SetI32(tree, block, BLOCK_Y, y);
    Box_SetI32(tree, block, BLOCK_WIDTH, w);
    Box_SetI32(tree, block, BLOCK_HEIGHT, h);
    lay::SetState(tree, block, lay::STATE_STARTED, true);
    StyleRecord g;
    Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &g);
    g.value[SB_COLOR] = static_cast<int32_t>(background);
    for (int side = 0; side < 4; ++side) {
      g.value[SB_BORDER_COLOR + side] = static_cast<int32_t>(border_colour);
      g.value[SB_BORDER_STYLE + side] = 130;
    }
    EXPECT_EQ(Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &g), 1);
    if (border) {
      Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &g);
      for (int side = 0; side < 4; ++side) g.value[S0_BORDER_TOP + side] = border;
      EXPECT_EQ(Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &g), 1);
    }
    return block;
  }

  // The root layer, its flow and a root block 240 x 600: the layer.
  CellRef BuildRoot() {
    RenderTree* tree = &vp_->tree;
    CellRef layer = Box_NewKind3(tree, 0, 0);
    EXPECT_NE(layer, 0u);
    tree->rootBox = layer;
    CellRef flow = Box_AddKind8Group(tree, layer);
    root_ = Box_InsertKind11(tree, flow, 0, BLOCK_CODE_ROOT);
    Box_SetI32(tree, root_, BLOCK_WIDTH, 240);
    Box_SetI32(tree, root_, BLOCK_HEIGHT, 600);
    lay::SetState(tree, root_, lay::STATE_STARTED, true);
    return layer;
  }

  // A page 600 pixels tall: a grey root, a bordered header, a block that
  // clips a wider child, and a layer over the flow.
  virtual void BuildPage() {
    RenderTree* tree = &vp_->tree;
    CellRef layer = BuildRoot();
    header_ = Block(root_, 10, 10, 220, 60, 0x3366CC, 4, 0x112244);
    CellRef clip = Block(root_, 10, 90, 120, 100, 0xDDDDDD, 2, 0x000000);
    lay::SetState(tree, clip, lay::STATE_CLIPS, true);
    Block(clip, 40, 30, 200, 40, 0xCC3333);
    Block(root_, 10, 400, 220, 100, 0x33AA33);
    CellRef over_flow = 0;
    CellRef over = Box_InsertKind3(tree, layer, 1, 0, 0);
    over_flow = Box_AddKind8Group(tree, over);
    Box_SetI32(tree, over_flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    over_ = Block(over_flow, 150, 40, 60, 200, 0xEECC22);
  }


  CellRef root_ = 0, header_ = 0, over_ = 0;
};

TEST_F(HeadlessPaint, APagePaintedThroughTheEngineMatchesItsGolden) {
  RepaintView();
  golden::ExpectScreenMatches("style/paint/tests/data", "headless_page");
  // Checks that do not depend on the golden: the header's border, its
  // background, the layer over the flow, the clipped child's edge.
  EXPECT_NE(Drv_Pixel(12, 12), Drv_Pixel(20, 20));
  EXPECT_NE(Drv_Pixel(20, 20), Drv_Pixel(5, 5));
  EXPECT_EQ(Drv_Pixel(160, 100), Drv_Pixel(200, 50));   // the layer covers the header
  EXPECT_EQ(Drv_Pixel(125, 140), Drv_Pixel(60, 140));   // the red child inside the clip
  EXPECT_EQ(Drv_Pixel(135, 140), Drv_Pixel(5, 5));      // and not beyond it
}

TEST_F(HeadlessPaint, TheFocusedItemsRingIsDrawnLastWhenTheFrameHoldsTheFocus) {
  // A block-level item: its ring has the default width.
  const CellRef record = Page_NewElementRecord(&frame_->page, 0, 1, PEL_BLOCK);
  ASSERT_NE(record, 0u);
  Page_ElementAt(&frame_->page, record)->rect = Rect{40, 240, 60, 20};  // on the canvas
  frame_->focused_record = intptr_t(record);
  for (bool focused : {false, true}) {
    view_->focus_frame = focused ? frame_ : nullptr;
    Rect all;
    Page_GetViewportRect(vp_, &all);
    Page_ClipToViewport(vp_);
    Frm_InvalidateRect(&frame_->draw, &all);
    Frm_FlushRepaint(&frame_->draw);
    Drv_RunUntilIdle();
    // The ring runs round the item's rectangle; inside it the canvas shows.
    bool ring_drawn = false;
    for (int32_t x = 30; x < 110 && !ring_drawn; ++x) {
      for (int32_t y = 230; y < 270 && !ring_drawn; ++y) {
        ring_drawn = Drv_Pixel(x, y) != Drv_Pixel(5, 300);
      }
    }
    EXPECT_EQ(ring_drawn, focused);
    EXPECT_EQ(Drv_Pixel(70, 250), Drv_Pixel(5, 300));
  }
}

TEST_F(HeadlessPaint, ScrollingRepaintsWhatComesIntoViewAndTheHitTestFollows) {
  RepaintView();
  Eng_ScrollFrame(&e_, frame_, 0, 200);
  Drv_RunUntilIdle();
  ASSERT_EQ(vp_->scroll_y, 200);
  // The green block at document 400 shows at view 200.
  EXPECT_EQ(Drv_Pixel(50, 250), Drv_Pixel(50, 210));
  EXPECT_NE(Drv_Pixel(50, 250), Drv_Pixel(5, 150));
  EXPECT_EQ(Paint_HitTest(&vp_->tree, 160, 0, nullptr), over_);     // document 160,200
  EXPECT_EQ(Paint_HitTest(&vp_->tree, 20, -180, nullptr), header_);  // document 20,20
  intptr_t words[ENG_HIT_WORDS];
  EXPECT_EQ(Eng_HitTest(&e_, frame_, 160, 0, words), 1);
}

// ---- Text on the screen ----

const char kPageText[] =
    "Larkspan Pages are painted line by line. A link and the focused one. "
    "Some of this line is selected. First item Second item boxed words";

HitPosition g_start{}, g_end{};
const PaintSelectionHooks kSelection = {
    [](RenderTree*, CellRef, PaintContext* pc) {
      pc->start_hit = g_start;
      pc->end_hit = g_end;
    },
    nullptr,
};

// The page's text measured and drawn in DejaVu Sans at 12 pixels.
class HeadlessText : public HeadlessPaint {
 protected:
  static inline PageLineFont line_font_{};
  static inline const InlineTextSource kSource = {
      [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
        *bytes = reinterpret_cast<const uint8_t*>(kPageText);
        *length = static_cast<int32_t>(sizeof kPageText - 1);
        *charset = CS_UTF8;
        return 1;
      },
      [](RenderTree*) {},
      [](RenderTree*, CellRef) { return static_cast<const lay::LineFont*>(&line_font_.font); },
  };

  void SetUp() override {
    Lay_InstallLineFormatting(&kSource);
    g_start = g_end = HitPosition{};
    HeadlessPaint::SetUp();
    // The page's hooks bring the real selection; these hits stand in for it.
    Paint_InstallSelectionHooks(&kSelection);
  }
  void TearDown() override {
    Paint_InstallSelectionHooks(nullptr);
    Lay_InstallLineFormatting(nullptr);
    HeadlessPaint::TearDown();
  }

  void BuildPage() override {
    RenderTree* tree = &vp_->tree;
    tree->page = &frame_->page;
    const FontSlotTable* table = Frm_GetGlyphCache(&frame_->draw);
    ASSERT_NE(table, nullptr);
    const FontRequest request = {12, 0, 4, 0, 0, 3};
    StrAtom family = Str_AtomFromCStr("DejaVu Sans");
    font_ = Eng_GetFont(&frame_->page, family, &request, table->main[0].charset);
    Str_AtomRelease(family);
    ASSERT_TRUE(font_) << "no DejaVu Sans among the device's fonts (fonts-dejavu-core)";
    const FontRecord* record = Eng_FontRecord(font_);
    Lay_PageLineFont(frame_, record, CS_UTF8, &line_font_);
    line_height_ = record->metrics[FONT_METRIC_ASCENT] + record->metrics[FONT_METRIC_DESCENT];

    BuildRoot();

    // A blue header with white text.
    header_ = Block(root_, 10, 10, 220, 30, 0x3366CC, 2, 0x112244);
    Start(header_, 8, 6);
    Words(Mark(0xFFFFFF), "Larkspan");
    EndLine();
    // A paragraph: plain text, a link, a focused link, a selection.
    CellRef paragraph = Block(root_, 10, 50, 220, 100, 0xFFFFFF);
    Start(paragraph, 4, 4);
    CellRef plain = Mark(0x222222);
    Words(plain, "Pages are painted line by line.");
    EndLine();
    Words(Mark(0x0000EE, 0x0000EE), "A link");
    Words(plain, " and the ");
    Words(Mark(0x0000EE, 0x0000EE, 16), "focused one.");
    EndLine();
    CellRef selected = Words(plain, "Some of this line is selected.");
    EndLine();
    g_start = HitPosition{selected, Offset("this")};
    g_end = HitPosition{selected, Offset("is selected")};
    // A bulleted item and a numbered one.
    CellRef list = Block(root_, 10, 160, 220, 60, 0xF4F4F4);
    Start(list, 4, 4);
    Marker(Mark(0x333333), 33, 1);
    Words(plain, "First item");
    EndLine();
    Marker(Mark(0x333333), 30, 2);
    Words(plain, "Second item");
    EndLine();
    // An inline element with a background and a border.
    CellRef boxed = Block(root_, 10, 230, 220, 40, 0xFFFFFF);
    Start(boxed, 4, 8);
    CellRef mark = Mark(0x000000);
    StyleRecord g;
    Lay_GetStyleGroup(tree, mark, FLOW_STYLE3, 3, &g);
    g.value[SB_COLOR] = 0xFFEE88;
    for (int side = 0; side < 4; ++side) {
      g.value[SB_BORDER_COLOR + side] = 0xCC6600;
      g.value[SB_BORDER_STYLE + side] = 130;
    }
    ASSERT_EQ(Lay_SetStyleGroup(tree, mark, FLOW_STYLE3, &g), 1);
    Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &g);
    for (int side = 0; side < 4; ++side) g.value[S2_BORDER_TOP + side] = 1;
    ASSERT_EQ(Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &g), 1);
    CellRef start = Box_InsertKind30(tree, container_, 0, mark);
    Box_SetI32(tree, start, OBJ_X, x_);
    Box_SetI32(tree, start, OBJ_Y, 0);
    Box_SetI32(tree, start, paint::INLINE_HEIGHT, line_height_);
    first_ = start;
    x_ += 2;
    Words(mark, "boxed words");
    x_ += 2;
    CellRef end = Box_InsertKind31(tree, container_, 0, mark);
    Box_SetRef(tree, start, paint::INLINE_END_BOX, end);
    Box_SetI32(tree, start, paint::INLINE_RIGHT, x_);
    last_ = end;
    EndLine();
    // Its element record, as box construction links an inline element.
    ASSERT_EQ(Box_InsertElementRecord(tree, tree->store.root, 0, 0, 0, &boxed_element_), 1);
    Box_SetRef(tree, boxed_element_, ELEM_PRINCIPAL, mark);
    Box_SetRef(tree, mark, FLOW_ELEMENT, boxed_element_);
    Box_SetRef(tree, mark, FLOW_SHOWN, start);
  }
  CellRef boxed_element_ = 0;

  int32_t Offset(const char* words) {
    return static_cast<int32_t>(std::strstr(kPageText, words) - kPageText);
  }
  // A line container in `block` at (x, y); lines follow one another.
  void Start(CellRef block, int32_t x, int32_t y) {
    container_ = Box_InsertKind19(&vp_->tree, block, 0);
    ASSERT_NE(container_, 0u);
    Box_SetI32(&vp_->tree, container_, CONT_X, x);
    Box_SetI32(&vp_->tree, container_, CONT_Y, y);
    line_y_ = 0;
    x_ = 0;
    first_ = last_ = 0;
  }
  CellRef Mark(uint32_t colour, uint32_t underline = 0xFF000000u, uint32_t decoration = 0) {
    RenderTree* tree = &vp_->tree;
    CellRef mark = Box_InsertKind20(tree, 0, 0);
    EXPECT_NE(mark, 0u);
    Box_SetI32(tree, mark, FLOW_COLOR, static_cast<int32_t>(colour));
    Box_SetI32(tree, mark, FLOW_UNDERLINE, static_cast<int32_t>(underline));
    Box_SetI32(tree, mark, FLOW_DECORATION, static_cast<int32_t>(decoration));
    StyleRecord g;
    Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &g);
    g.value[S2_FONT] = static_cast<int32_t>(Eng_FontRecord(font_)->cell);
    EXPECT_EQ(Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &g), 1);
    return mark;
  }
  // A run of the page text's first occurrence of `words` placed on the
  // current line after what is there: the run.
  CellRef Words(CellRef mark, const char* words) {
    RenderTree* tree = &vp_->tree;
    int32_t start = Offset(words);
    int32_t length = static_cast<int32_t>(std::strlen(words));
    CellRef run = Box_InsertKind21_0(tree, container_, 0, static_cast<int32_t>(mark), start, length);
    EXPECT_NE(run, 0u);
    CellRef fragment = Coll_TreeLinks(&tree->store, run)->first_child;
    EXPECT_NE(fragment, 0u);
    int32_t width = line_font_.font.measure(line_font_.font.context,
                                            reinterpret_cast<const uint8_t*>(kPageText) + start,
                                            length, CS_UTF8);
    Box_SetI32(tree, fragment, FRAG_START, start);
    Box_SetI32(tree, fragment, FRAG_LENGTH, length);
    Box_SetI32(tree, fragment, FRAG_X, x_);
    Box_SetI32(tree, fragment, FRAG_Y, line_y_);
    Box_SetI32(tree, fragment, FRAG_WIDTH, width);
    Box_SetI32(tree, fragment, FRAG_HEIGHT, line_height_);
    x_ += width;
    if (!first_) first_ = fragment;
    last_ = fragment;
    return run;
  }
  void Marker(CellRef mark, int32_t type, int32_t ordinal) {
    RenderTree* tree = &vp_->tree;
    CellRef marker = Box_NewKind35(tree, static_cast<int32_t>(mark), static_cast<uint16_t>(type),
                                   0, ordinal);
    ASSERT_NE(marker, 0u);
    Coll_TreeInsertBefore(&tree->store, container_, 0, marker);
    Box_SetI32(tree, marker, OBJ_X, 0);
    Box_SetI32(tree, marker, OBJ_Y, line_y_);
    Box_SetI32(tree, marker, OBJ_WIDTH, 14);
    Box_SetI32(tree, marker, OBJ_HEIGHT, line_height_);
    first_ = marker;
    x_ = 18;
  }
  void EndLine() {
    RenderTree* tree = &vp_->tree;
    BoxWord draft[7] = {0, 0, line_y_, x_, line_height_ + 2, static_cast<BoxWord>(first_),
                        static_cast<BoxWord>(last_)};
    CellRef line = Box_NewKind38(tree, draft);
    ASSERT_NE(line, 0u);
    Coll_TreeInsertBefore(&tree->store, Box_GetRef(tree, container_, CONT_LIST), 0, line);
    line_y_ += line_height_ + 2;
    Box_SetI32(tree, container_, CONT_HEIGHT, line_y_);
    x_ = 0;
    first_ = last_ = 0;
  }

  FontHandle font_ = nullptr;
  int32_t line_height_ = 0;
  CellRef container_ = 0, first_ = 0, last_ = 0;
  int32_t x_ = 0, line_y_ = 0;
};

TEST_F(HeadlessText, TextListsAndHighlightsMatchTheirGolden) {
  RepaintView();
  golden::ExpectScreenMatches("style/paint/tests/data", "headless_text");
  // The focused link's blue fill and the selection's dark red fill show
  // whatever the glyphs look like.
  bool blue = false, red = false;
  for (int32_t y = 50; y < 150; ++y) {
    for (int32_t x = 10; x < 230; ++x) {
      COLORREF c = Drv_Pixel(x, y);
      blue |= GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) > 240;
      red |= GetRValue(c) > 120 && GetRValue(c) < 136 && GetGValue(c) < 8 && GetBValue(c) < 8;
    }
  }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(red);
}

TEST_F(HeadlessText, PositionsAndLinkTextComeFromTheSameLines) {
  // The selected line's run: points in the left and right halves of its
  // first character, and left of the line.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(kPageText) + Offset("Some");
  int32_t width = line_font_.font.measure(line_font_.font.context, p, 1, CS_UTF8);
  ASSERT_GT(width, 1);
  const int32_t left = 10 + 4, y = 50 + 4 + 2 * (line_height_ + 2) + 3;
  const struct {
    int32_t x;
    int32_t offset;
  } cases[] = {{left, Offset("Some")}, {left + width - 1, Offset("Some") + 1}, {2, Offset("Some")}};
  for (const auto& c : cases) {
    HitPosition pos{};
    ASSERT_NE(Paint_PositionAtPoint(&vp_->tree, c.x, y, &pos), 0u) << c.x;
    EXPECT_EQ(pos.offset, c.offset) << c.x;
  }
}

TEST_F(HeadlessText, TheHitHooksAnswerForLineItems) {
  const PageHitHooks* hooks = Paint_HitHooks();
  // A point on the boxed words: their element, local to the fragment.
  PageHitBox box{};
  const int32_t y = 230 + 8 + 3;
  ASSERT_EQ(hooks->box_at_point(frame_, 10 + 4 + 2 + 5, y, &box), 1);
  EXPECT_EQ(box.element, boxed_element_);
  EXPECT_EQ(box.local_x, 5);
  EXPECT_EQ(box.local_y, 3);
  // The element's text, and its box through its page record.
  StrBuf text = hooks->link_text(frame_, boxed_element_);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(Str_BufEqualsCStr(text, "boxed words"));
  Mem_FreeBuffer(text);
  CellRef record = Page_NewElementRecord(&frame_->page, boxed_element_, 0, 0);
  ASSERT_NE(record, 0u);
  box = PageHitBox{};
  ASSERT_EQ(hooks->box_of_record(frame_, intptr_t(record), &box), 1);
  EXPECT_EQ(box.element, boxed_element_);
  EXPECT_EQ(box.content_kind, 0);
  // Not an image: no sizes.
  ImageSizes sizes{};
  EXPECT_EQ(hooks->image_sizes(frame_, boxed_element_, &sizes), 0);
}

}  // namespace
