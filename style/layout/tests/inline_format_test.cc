// Line formatting of a line container in the box tree, with a fixed-width
// font: fragments per line, line boxes, item places, reformatting.
#include "style/layout/inline_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/charset.h"
#include "engine/views.h"
#include "markup/dom_tree.h"
#include "markup/render/box_place.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

// Runs take the first 11 bytes unless they grow.
const char kText[] = "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq rrr sss";

int32_t Fixed(void*, const uint8_t*, int32_t length, int32_t) {
  return length * 10;
}
const lay::LineFont kFont = {Fixed, nullptr, 8, 2};

int g_locks = 0;
const InlineTextSource kSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      g_locks++;
      *bytes = reinterpret_cast<const uint8_t*>(kText);
      *length = static_cast<int32_t>(std::strlen(kText));
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) { g_locks--; },
    [](RenderTree*, CellRef) { return &kFont; },
};

class InlineFormatTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    Lay_InstallLineFormatting(&kSource);
    Lay_InstallFormatters(&layout_test::kFakeFormatters);  // the driver test installs the real one
    BuildRoot();
    container_ = Container(Block(root_, {}));
    Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 75);
    run_ = Box_InsertKind21_0(&tree_, container_, 0, 0, 0, 11);
    ASSERT_NE(run_, 0u);
  }
  void TearDown() override {
    Lay_InstallLineFormatting(nullptr);
    EXPECT_EQ(g_locks, 0);
    LayoutTest::TearDown();
  }
  // A fresh container for a case after the first, in fit-to-width mode,
  // its text run empty.
  void FitToWidthCase(bool first) {
    if (!first) {
      TearDown();
      SetUp();
    }
    page_.viewFlags = static_cast<uint32_t>(LAYOUT_VIEW_FIT_TO_WIDTH);
    Box_SetI32(&tree_, run_, RUN_LENGTH, 0);
  }
  // An element mark whose text style `edit` sets (0 when it cannot be made).
  template <typename Edit>
  CellRef MarkWithText(Edit edit) {
    CellRef mark = Box_InsertKind20(&tree_, root_, 0);
    if (!mark) return 0;
    StyleRecord text;
    Lay_GetStyleGroup(&tree_, mark, FLOW_STYLE2, 2, &text);
    edit(text.value);
    return Lay_SetStyleGroup(&tree_, mark, FLOW_STYLE2, &text) == 1 ? mark : 0;
  }
  std::vector<std::vector<int32_t>> Fragments() {
    std::vector<std::vector<int32_t>> out;
    for (CellRef f = FirstChildOf(run_); f; f = Coll_TreeLinks(&tree_.store, f)->next) {
      out.push_back({I(f, FRAG_START), I(f, FRAG_LENGTH), I(f, FRAG_X), I(f, FRAG_Y),
                     I(f, FRAG_WIDTH), I(f, FRAG_HEIGHT)});
    }
    return out;
  }
  std::vector<std::vector<int32_t>> Lines() {
    std::vector<std::vector<int32_t>> out;
    CellRef list = Box_GetRef(&tree_, container_, CONT_LIST);
    for (CellRef l = FirstChildOf(list); l; l = Coll_TreeLinks(&tree_.store, l)->next) {
      out.push_back({I(l, LINE_X), I(l, LINE_Y), I(l, LINE_WIDTH), I(l, LINE_HEIGHT)});
    }
    return out;
  }
  CellRef FirstChildOf(CellRef node) { return Coll_TreeLinks(&tree_.store, node)->first_child; }
  // Appends runs of `step` bytes after the last of `runs` up to byte `to`.
  void AppendRuns(std::vector<CellRef>* runs, int32_t to, int32_t step) {
    CellRef last = runs->back();
    for (int32_t at = I(last, RUN_START) + I(last, RUN_LENGTH); at < to; at += step) {
      runs->push_back(Box_InsertKind21_0(&tree_, container_, 0, 0, at, std::min(step, to - at)));
      ASSERT_NE(runs->back(), 0u);
    }
  }
  // A sliced format of the run grown to one word of `length` bytes: the
  // word is the open line.
  InlineFormatOptions FormatWordAsOpenLine(int32_t length) {
    InlineFormatOptions sliced = {};
    sliced.sliced = 1;
    Box_SetI32(&tree_, run_, RUN_LENGTH, length);
    EXPECT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
    EXPECT_EQ(Lines().size(), 0u) << "the word is the open line";
    return sliced;
  }
  // The lines, then the fragments of each of `runs`.
  std::vector<std::vector<int32_t>> LinesAndFragments(const std::vector<CellRef>& runs) {
    std::vector<std::vector<int32_t>> out = Lines();
    for (CellRef run : runs) {
      for (CellRef f = FirstChildOf(run); f; f = Coll_TreeLinks(&tree_.store, f)->next)
        out.push_back({I(f, FRAG_START), I(f, FRAG_LENGTH), I(f, FRAG_X), I(f, FRAG_Y)});
    }
    return out;
  }

  CellRef container_ = 0, run_ = 0;
};

TEST_F(InlineFormatTest, RunCutIntoOneFragmentPerLine) {
  InlineFormatOptions options = {};
  // Formatting twice gives the same boxes: the first pass is reset.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    const std::vector<std::vector<int32_t>> fragments = {{0, 7, 0, 0, 70, 10},
                                                         {8, 3, 0, 10, 30, 10}};
    EXPECT_EQ(Fragments(), fragments);
    const std::vector<std::vector<int32_t>> lines = {{0, 0, 70, 10}, {0, 10, 30, 10}};
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(I(container_, CONT_HEIGHT), 20);
    EXPECT_EQ(options.extentRight, 70);
  }
}

// Line order walks a run's fragments, then what follows the run; the last
// item has none after it.
TEST_F(InlineFormatTest, LineOrderWalksFragmentsThenTheItemAfterTheRun) {
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  const CellRef first = FirstChildOf(run_);
  ASSERT_NE(first, 0u);
  const CellRef second = Coll_TreeLinks(&tree_.store, first)->next;
  ASSERT_NE(second, 0u);
  const CellRef image = Box_InsertKind23(&tree_, container_, 0, 0, 0);
  ASSERT_NE(image, 0u);
  const struct {
    const char* name;
    CellRef from, want;
  } cases[] = {
      {"a fragment to the next of its run", first, second},
      {"a run's last fragment to the item after the run", second, image},
      {"the last item", image, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lay_NextLineItem(&tree_, c.from), c.want);
  }
}

// An image of declared size sits on the baseline: the line grows above the
// text to hold it.
TEST_F(InlineFormatTest, AtomicItemPlacedOnItsLine) {
  CellRef mark = Box_InsertKind20(&tree_, root_, 0);
  ASSERT_NE(mark, 0u);
  StyleRecord text;
  Lay_GetStyleGroup(&tree_, mark, FLOW_STYLE2, 2, &text);
  text.value[S2_FIXED_WIDTH] = 40;
  text.value[S2_FIXED_HEIGHT] = 30;
  text.value[S2_MARGIN_LEFT] = 2;
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, mark, FLOW_STYLE2, &text), 1);
  CellRef image = Box_InsertKind23(&tree_, container_, 0, static_cast<BoxWord>(mark), 0);
  ASSERT_NE(image, 0u);
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 80);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  EXPECT_EQ(I(image, OBJ_WIDTH), 42);
  EXPECT_EQ(I(image, OBJ_HEIGHT), 30);
  EXPECT_EQ(I(image, OBJ_CONTENT_LEFT), 2);
  EXPECT_EQ(I(image, OBJ_X), 30);
  EXPECT_EQ(I(image, OBJ_Y), 10);
  // The text's baseline (8 below its top) meets the image's bottom.
  EXPECT_EQ(Fragments().back()[3], 10 + 30 - 8);
  EXPECT_EQ(I(container_, CONT_HEIGHT), 10 + 32);
}

// A container without a width (its block takes its content's width) wraps
// at the room the block may take and takes the widest line's width.
TEST_F(InlineFormatTest, ShrinkToFitWrapsAtTheBlocksLimit) {
  CellRef block = Coll_TreeLinks(&tree_.store, container_)->parent;
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, -1);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  EXPECT_EQ(Lines().size(), 1u) << "no limit: one line";
  EXPECT_EQ(I(container_, CONT_LINE_WIDTH), 110);
  ASSERT_EQ(Box_SetExtentLimit(&tree_, block, 75), 1);
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, -1);
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(I(container_, CONT_LINE_WIDTH), 70);
  EXPECT_EQ(options.extentRight, 70);
}

// A forced break ends its line; placing the line leaves the break (a record
// of three words, without a place of its own) and its neighbours intact.
TEST_F(InlineFormatTest, ForcedBreakEndsTheLine) {
  Box_SetI32(&tree_, run_, RUN_LENGTH, 3);
  CellRef br = Box_InsertKind29(&tree_, container_, 0, 0, 82);
  CellRef second = Box_InsertKind21_0(&tree_, container_, 0, 0, 4, 3);
  ASSERT_NE(br, 0u);
  ASSERT_NE(second, 0u);
  for (int pass = 0; pass < 2; pass++) {
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    const std::vector<std::vector<int32_t>> lines = {{0, 0, 30, 10}, {0, 10, 30, 10}};
    EXPECT_EQ(Lines(), lines);
    std::vector<CellRef> children;
    for (CellRef c = FirstChildOf(container_); c; c = Coll_TreeLinks(&tree_.store, c)->next)
      children.push_back(c);
    EXPECT_EQ(children, (std::vector<CellRef>{run_, br, second}));
    EXPECT_EQ(Coll_TreeLinks(&tree_.store, second)->parent, container_);
  }
}

// In fit-to-width mode a plug-in object wider than the line narrows into it
// and keeps its proportions; elsewhere it overflows.
TEST_F(InlineFormatTest, FitToWidthNarrowsAtomicContent) {
  Box_SetI32(&tree_, run_, RUN_LENGTH, 0);
  CellRef object = Box_NewKind25(&tree_, 0, 0);
  ASSERT_NE(object, 0u);
  ASSERT_EQ(Coll_TreeInsertBefore(&tree_.store, container_, 0, object), 1);
  for (bool fit : {false, true}) {
    SCOPED_TRACE(fit);
    page_.viewFlags = fit ? static_cast<uint32_t>(LAYOUT_VIEW_FIT_TO_WIDTH) : 0u;
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(I(object, OBJ_WIDTH), fit ? 75 : 192);
    EXPECT_EQ(I(object, OBJ_HEIGHT), fit ? 75 : 192);
  }
}

// Where the view scales its text, the gap beside a marker grows with it.
TEST_F(InlineFormatTest, AMarkersGapFollowsTheTextScale) {
  auto frame = std::make_unique<FrameRecord>();
  frame->display.text_scale = 2 * VIEW_SCALE_ONE;
  void* const saved = tree_.frame;
  tree_.frame = frame.get();
  struct Case {
    uint32_t flags;
    int32_t markerX, textX;
  } const cases[] = {{0, 0, 8}, {VIEW_A_TEXT_SCALE, 0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    frame->display.flags_a = c.flags;
    CellRef marker = Box_InsertKind35(&tree_, container_, run_, 0, CSS_KW_DISC, CSS_KW_INSIDE, 1);
    ASSERT_NE(marker, 0u);
    InlineFormatOptions options = {};
    EXPECT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(I(marker, OBJ_X), c.markerX);
    EXPECT_EQ(Fragments().front()[2], c.textX);
    Box_FreeSubtree(&tree_, marker);
  }
  tree_.frame = saved;
}

// Fit-to-width: the edges of content wider than the line shrink before the
// content does (borders keep a pixel a side, paddings and margins go), and
// what painting reads of them shrinks alike; content narrower than the line
// keeps its width and gives up margins only.
TEST_F(InlineFormatTest, FitToWidthShrinksTheEdgesBeforeTheContent) {
  struct Case {
    const char* name;
    int32_t margin, border, padding;  // each side
    int32_t width, out_width;         // content width given and laid out
    int32_t out_margin, out_border, out_padding;
  } const cases[] = {
      {"no edges", 0, 0, 0, 192, 75, 0, 0, 0},
      {"wider than the line", 5, 4, 3, 192, 73, 0, 1, 0},
      {"margins only give way", 10, 0, 0, 60, 60, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitToWidthCase(&c == cases);
    CellRef mark = MarkWithText([&](int32_t* v) {
      for (int side : {1, 3}) {
        v[S2_MARGIN_TOP + side] = c.margin;
        v[S2_BORDER_TOP + side] = c.border;
        v[S2_PADDING_TOP + side] = c.padding;
      }
      v[S2_FIXED_WIDTH] = c.width;
      v[S2_FIXED_HEIGHT] = c.width;
    });
    ASSERT_NE(mark, 0u);
    CellRef object = Box_NewKind25(&tree_, mark, 0);
    ASSERT_NE(object, 0u);
    ASSERT_EQ(Coll_TreeInsertBefore(&tree_.store, container_, 0, object), 1);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(I(object, OBJ_CONTENT_WIDTH), c.out_width);
    const int32_t* v = Box_GetStyle2(&tree_, mark)->value;
    EXPECT_EQ(v[S2_MARGIN_LEFT], c.out_margin);
    EXPECT_EQ(v[S2_BORDER_LEFT], c.out_border);
    EXPECT_EQ(v[S2_PADDING_LEFT], c.out_padding);
    EXPECT_LE(I(object, OBJ_WIDTH), 75) << "within the line";
    EXPECT_EQ(I(object, OBJ_CONTENT_LEFT), c.out_margin + c.out_border + c.out_padding);
  }
}

// Fit-to-width with the tree's shared image proportion: the first narrowed
// image whose outer width reaches the threshold records its new and old
// widths while the record flag is set, and clears the flag, so a second
// image leaves the pair alone; either way an image keeps its proportions.
TEST_F(InlineFormatTest, FitToWidthRecordsTheTreesImageRatioOnce) {
  struct Case {
    const char* name;
    int32_t active;
    uint32_t flags;
    int32_t threshold;
    int32_t widths[2];             // declared content widths (height = width / 2)
    int32_t new_width, old_width;  // the pair after formatting
    uint32_t flags_after;
  } const cases[] = {
      {"inactive", 0, IMAGE_RATIO_RECORD, 0, {150, 300}, -1, -1, IMAGE_RATIO_RECORD},
      {"flag clear", 1, 0, 0, {150, 300}, -1, -1, 0},
      {"first narrowed image records", 1, IMAGE_RATIO_RECORD, 100, {150, 300}, 75, 150, 0},
      {"below the threshold", 1, IMAGE_RATIO_RECORD, 200, {150, 300}, 75, 300, 0},
      {"nothing reaches it", 1, IMAGE_RATIO_RECORD, 400, {150, 300}, -1, -1, IMAGE_RATIO_RECORD},
      {"narrow images do not count", 1, IMAGE_RATIO_RECORD, 0, {60, 150}, 75, 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitToWidthCase(&c == cases);
    tree_.imageRatio = {c.active, c.flags, c.threshold, -1, -1};
    std::vector<CellRef> images;
    for (int32_t width : c.widths) {
      CellRef mark = MarkWithText([&](int32_t* v) {
        v[S2_FIXED_WIDTH] = width;
        v[S2_FIXED_HEIGHT] = width / 2;
      });
      ASSERT_NE(mark, 0u);
      CellRef image = Box_NewKind23(&tree_, mark, 0);
      ASSERT_NE(image, 0u);
      ASSERT_EQ(Coll_TreeInsertBefore(&tree_.store, container_, 0, image), 1);
      images.push_back(image);
    }
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(tree_.imageRatio.newWidth, c.new_width);
    EXPECT_EQ(tree_.imageRatio.oldWidth, c.old_width);
    EXPECT_EQ(tree_.imageRatio.flags, c.flags_after);
    for (size_t i = 0; i < images.size(); i++) {
      const int32_t width = std::min(c.widths[i], 75);
      EXPECT_EQ(I(images[i], OBJ_CONTENT_WIDTH), width) << i;
      EXPECT_EQ(I(images[i], OBJ_CONTENT_HEIGHT), width / 2) << i;
    }
  }
}

// The view's Japanese line rules: on, a full stop that must not start a
// line takes the character before it to the next line; off (the view's
// kinsoku switch), it starts the next line itself.
const char kJapanese[] = "\x82\xA0\x82\xA0.";  // two hiragana a (Shift_JIS), a stop
const InlineTextSource kJapaneseSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      g_locks++;
      *bytes = reinterpret_cast<const uint8_t*>(kJapanese);
      *length = static_cast<int32_t>(std::strlen(kJapanese));
      *charset = CS_SHIFT_JIS;
      return 1;
    },
    [](RenderTree*) { g_locks--; },
    [](RenderTree*, CellRef) { return &kFont; },
};

TEST_F(InlineFormatTest, TheViewsKinsokuSwitchTurnsTheJapaneseRulesOff) {
  Lay_InstallLineFormatting(&kJapaneseSource);
  Box_SetI32(&tree_, run_, RUN_LENGTH, 5);
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 45);
  struct Case {
    uint32_t view;
    std::vector<std::vector<int32_t>> fragments;  // start and length of each line's text
  } const cases[] = {
      {0, {{0, 2}, {2, 3}}},
      {LAYOUT_VIEW_NO_KINSOKU, {{0, 4}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    page_.viewFlags = c.view;
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    std::vector<std::vector<int32_t>> got;
    for (const std::vector<int32_t>& f : Fragments()) got.push_back({f[0], f[1]});
    EXPECT_EQ(got, c.fragments);
  }
  page_.viewFlags = 0;
  Lay_InstallLineFormatting(&kSource);
}

// An inline-block takes its block's outer size on the line, and its flow
// moves to where the item stands.
TEST_F(InlineFormatTest, InlineBlockTakesItsBlocksSize) {
  CellRef block = Coll_TreeLinks(&tree_.store, container_)->parent;
  CellRef group = Box_InsertKind8Group(&tree_, block, container_);
  CellRef inner = Box_InsertKind11(&tree_, group, 0, BLOCK_CODE_BLOCK);
  ASSERT_NE(inner, 0u);
  Box_SetI32(&tree_, inner, BLOCK_WIDTH, 26);
  Box_SetI32(&tree_, inner, BLOCK_MARGIN_LEFT, 4);
  Box_SetI32(&tree_, inner, BLOCK_HEIGHT, 10);
  CellRef item = Box_InsertKind34(&tree_, container_, 0);
  ASSERT_NE(item, 0u);
  Box_SetRef(&tree_, item, 10, group);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  EXPECT_EQ(I(item, OBJ_WIDTH), 30);
  EXPECT_EQ(I(item, OBJ_HEIGHT), 10);
  EXPECT_EQ(I(item, OBJ_X), 30);
  EXPECT_EQ(I(group, lay::GROUP_X), 30);
  EXPECT_EQ(I(group, lay::GROUP_Y), I(item, OBJ_Y));
}

TEST_F(InlineFormatTest, DriverFormatsLinesThroughTheInstalledFormatter) {
  Lay_InstallLineFormatting(&kSource);
  CellRef block = Coll_TreeLinks(&tree_.store, container_)->parent;
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 0);
  tree_.flags |= RT_RELAYOUT;
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  EXPECT_EQ(lines_.calls, 0) << "the stand-in formatter was replaced";
  int32_t width = I(container_, CONT_LINE_WIDTH);
  ASSERT_GT(width, 0);
  size_t lines = Lines().size();
  EXPECT_EQ(lines, width >= 110 ? 1u : width >= 70 ? 2u : 3u);
  EXPECT_EQ(I(container_, CONT_HEIGHT), static_cast<int32_t>(10 * lines));
  EXPECT_EQ(I(block, BLOCK_HEIGHT), I(container_, CONT_HEIGHT));
}

TEST_F(InlineFormatTest, BlockStyleAlignsAndKeepsWhiteSpace) {
  struct Case {
    const char* name;
    int32_t word, value;
    std::vector<std::vector<int32_t>> lines;  // x, y, width, height
  };
  const Case cases[] = {
      {"center", S0_TEXT_ALIGN, CSS_KW_CENTER, {{2, 0, 70, 10}, {22, 10, 30, 10}}},
      {"right", S0_TEXT_ALIGN, CSS_KW_RIGHT, {{5, 0, 70, 10}, {45, 10, 30, 10}}},
      {"pre", S0_WHITE_SPACE, CSS_KW_PRE, {{0, 0, 110, 10}}},
      {"nowrap", S0_WHITE_SPACE, CSS_KW_NOWRAP, {{0, 0, 110, 10}}},
      {"indent", S0_TEXT_INDENT, 20, {{0, 0, 50, 10}, {0, 10, 70, 10}}},
  };
  CellRef block = Coll_TreeLinks(&tree_.store, container_)->parent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StyleRecord saved, g;
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &saved);
    g = saved;
    g.value[c.word] = c.value;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &g), 1);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(Lines(), c.lines);
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &saved), 1);
  }
}

TEST_F(InlineFormatTest, FloatBandNarrowsTheLinesBesideIt) {
  BoxRect rect = {0, 0, 40, 15};
  ASSERT_EQ(Box_AddFloatBand(&tree_, flow_, &rect, FLOAT_SIDE_LEFT), 1);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  const std::vector<std::vector<int32_t>> lines = {
      {40, 0, 30, 10}, {40, 10, 30, 10}, {0, 20, 30, 10}};
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(I(container_, CONT_HEIGHT), 30);
}

TEST_F(InlineFormatTest, InlineElementOverThreeLinesGetsSpans) {
  CellRef flow = Box_InsertKind20(&tree_, root_, 0);
  ASSERT_NE(flow, 0u);
  CellRef start = Box_InsertKind30(&tree_, container_, run_, flow);
  CellRef end = Box_InsertKind31(&tree_, container_, 0, flow);
  ASSERT_NE(start, 0u);
  ASSERT_NE(end, 0u);
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 35);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    CellRef list = Box_GetRef(&tree_, container_, CONT_LIST);
    std::vector<CellRef> lines;
    for (CellRef l = FirstChildOf(list); l; l = Coll_TreeLinks(&tree_.store, l)->next) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(static_cast<CellRef>(I(lines[0], LINE_FIRST)), start);
    CellRef whole = static_cast<CellRef>(I(lines[1], LINE_FIRST));
    ASSERT_EQ(Box_Kind(&tree_, whole), 33u);
    EXPECT_EQ(Box_GetRef(&tree_, whole, 1), flow);
    EXPECT_EQ(Box_GetRef(&tree_, whole, 2), lines[1]);
    CellRef ending = static_cast<CellRef>(I(lines[2], LINE_FIRST));
    ASSERT_EQ(Box_Kind(&tree_, ending), 32u);
    EXPECT_EQ(Box_GetRef(&tree_, ending, 1), end);
    EXPECT_EQ(static_cast<CellRef>(I(lines[2], LINE_LAST)), end);
    int children = 0;
    for (CellRef c = FirstChildOf(run_); c; c = Coll_TreeLinks(&tree_.store, c)->next) children++;
    EXPECT_EQ(children, 5) << "three fragments and two spans";
    // The element's box runs to the end of its first line and from the
    // start of its last.
    EXPECT_EQ(I(start, 7), 30);
    EXPECT_EQ(I(end, 6), 0);
  }
}

// An element open across a line's start counts for the line's height with
// its own metrics when it shows across the line (a top or bottom border, a
// background colour or image); without, only its content does. On its first
// line its start box counts only with a horizontal edge.
TEST_F(InlineFormatTest, ABackgroundedElementKeepsItsLineHeightOnEveryLineItCovers) {
  struct Case {
    const char* name;
    int32_t border_bottom;
    uint32_t background;  // 0: the default (none)
    std::vector<int32_t> heights;
  } const cases[] = {
      {"plain", 0, 0, {10, 10, 10}},
      {"a background colour", 0, 0xFFFF00, {10, 40, 40}},
      {"a bottom border", 2, 0, {10, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // a fresh container for each case
      TearDown();
      SetUp();
    }
    Box_FreeSubtree(&tree_, run_);
    CellRef outer = Box_InsertKind20(&tree_, root_, 0);
    ASSERT_NE(outer, 0u);
    CellRef inner = Box_InsertKind20(&tree_, outer, 0);
    ASSERT_NE(inner, 0u);
    for (CellRef flow : {outer, inner}) {
      StyleRecord text;
      Lay_GetStyleGroup(&tree_, flow, FLOW_STYLE2, 2, &text);
      text.value[S2_LINE_HEIGHT] = flow == outer ? 40 : 10;
      text.value[S2_ASCENT] = 8;
      text.value[S2_DESCENT] = 2;
      if (flow == outer) text.value[S2_BORDER_BOTTOM] = c.border_bottom;
      ASSERT_EQ(Lay_SetStyleGroup(&tree_, flow, FLOW_STYLE2, &text), 1);
    }
    if (c.background) {
      StyleRecord paint;
      Lay_GetStyleGroup(&tree_, outer, FLOW_STYLE3, 3, &paint);
      paint.value[SB_COLOR] = static_cast<int32_t>(c.background);
      ASSERT_EQ(Lay_SetStyleGroup(&tree_, outer, FLOW_STYLE3, &paint), 1);
    }
    CellRef outer_start = Box_InsertKind30(&tree_, container_, 0, outer);
    CellRef inner_start = Box_InsertKind30(&tree_, container_, 0, inner);
    run_ = Box_InsertKind21_0(&tree_, container_, 0, static_cast<BoxWord>(inner), 0, 11);
    CellRef inner_end = Box_InsertKind31(&tree_, container_, 0, inner);
    CellRef outer_end = Box_InsertKind31(&tree_, container_, 0, outer);
    ASSERT_TRUE(outer_start && inner_start && run_ && inner_end && outer_end);
    Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 35);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    std::vector<int32_t> heights;
    for (const std::vector<int32_t>& line : Lines()) heights.push_back(line[3]);
    EXPECT_EQ(heights, c.heights);
  }
}

// A chain of thousands of nested elements open around one run (unclosed
// inline elements): every line gets a span of each element open at its
// start, whole lines and the last (where all end) alike, outermost first;
// each start box runs to its first line's end and each end box from its last
// line's start.
TEST_F(InlineFormatTest, ADeepChainOfElementsOverThreeLines) {
  constexpr int kDepth = 3000;
  std::vector<CellRef> flows, starts, ends;
  for (int i = 0; i < kDepth; i++) {
    CellRef flow = Box_InsertKind20(&tree_, flows.empty() ? root_ : flows.back(), 0);
    ASSERT_NE(flow, 0u);
    flows.push_back(flow);
    starts.push_back(Box_InsertKind30(&tree_, container_, run_, flow));
    ASSERT_NE(starts.back(), 0u);
  }
  for (int i = kDepth - 1; i >= 0; i--) {
    ends.push_back(Box_InsertKind31(&tree_, container_, 0, flows[static_cast<size_t>(i)]));
    ASSERT_NE(ends.back(), 0u);
  }
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 35);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  CellRef list = Box_GetRef(&tree_, container_, CONT_LIST);
  std::vector<CellRef> lines;
  for (CellRef l = FirstChildOf(list); l; l = Coll_TreeLinks(&tree_.store, l)->next) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(static_cast<CellRef>(I(lines[0], LINE_FIRST)), starts.front());
  // The spans of a line stand in document order before its first item.
  for (size_t line = 1; line < 3; line++) {
    SCOPED_TRACE(line);
    CellRef span = static_cast<CellRef>(I(lines[line], LINE_FIRST));
    for (int i = 0; i < kDepth; i++, span = Coll_TreeLinks(&tree_.store, span)->next) {
      ASSERT_NE(span, 0u) << i;
      if (line == 1) {
        ASSERT_EQ(Box_Kind(&tree_, span), 33u) << i;
        ASSERT_EQ(Box_GetRef(&tree_, span, 1), flows[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(Box_GetRef(&tree_, span, 2), lines[1]) << i;
      } else {
        ASSERT_EQ(Box_Kind(&tree_, span), 32u) << i;
        ASSERT_EQ(Box_GetRef(&tree_, span, 1), ends[static_cast<size_t>(kDepth - 1 - i)]) << i;
      }
    }
    EXPECT_EQ(Box_Kind(&tree_, span), BOX_KIND_TEXT_DATA) << "the line's text follows its spans";
  }
  for (int i = 0; i < kDepth; i++) {
    ASSERT_EQ(I(starts[static_cast<size_t>(i)], 7), 30) << i;
    ASSERT_EQ(I(ends[static_cast<size_t>(i)], 6), 0) << i;
  }
  EXPECT_EQ(static_cast<CellRef>(I(lines[2], LINE_LAST)), ends.back());
}

// Unclosed elements around one letter each, every one nested in the one
// before: each letter stands where its own vertical-align puts it against
// its parent's, whether its style is its parent's (a run of raised ones
// keeps rising, one on its baseline stays) or not. Ascent 8, descent 2 and
// a line height of 10 everywhere: super raises 4 pixels, sub lowers 6.
TEST_F(InlineFormatTest, AChainOfElementsKeepsEachOnesVerticalAlign) {
  Box_FreeSubtree(&tree_, run_);
  run_ = 0;
  const int32_t kAlign[] = {0, CSS_KW_SUPER, CSS_KW_SUPER, 0, CSS_KW_SUB, 0, CSS_KW_SUPER, 0, 0};
  const int32_t kOffset[] = {0, -4, -8, -8, -2, -2, -6, -6, -6};
  std::vector<CellRef> runs;
  CellRef parent = root_;
  for (size_t i = 0; i < std::size(kAlign); i++) {
    CellRef flow = Box_InsertKind20(&tree_, parent, 0);
    ASSERT_NE(flow, 0u);
    StyleRecord text;
    Lay_GetStyleGroup(&tree_, flow, FLOW_STYLE2, 2, &text);
    text.value[S2_LINE_HEIGHT] = 10;
    text.value[S2_ASCENT] = 8;
    text.value[S2_DESCENT] = 2;
    text.value[S2_VALIGN] = kAlign[i];
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, flow, FLOW_STYLE2, &text), 1);
    runs.push_back(Box_InsertKind21_0(&tree_, container_, 0, static_cast<BoxWord>(flow),
                                      static_cast<int32_t>(i), 1));
    ASSERT_NE(runs.back(), 0u);
    parent = flow;
  }
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 1000);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    ASSERT_EQ(Lines().size(), 1u);
    const int32_t first = I(FirstChildOf(runs[0]), FRAG_Y);
    for (size_t i = 0; i < runs.size(); i++) {
      EXPECT_EQ(I(FirstChildOf(runs[i]), FRAG_Y) - first, kOffset[i]) << i;
    }
  }
}

// A time-sliced format keeps the last line of a container that may still
// grow open; more text continues it below the committed lines (which stay
// as they were); once a block follows, the last line is committed and the
// result is what one format of the whole text gives.
TEST_F(InlineFormatTest, GrowingParagraphKeepsItsLastLineOpen) {
  InlineFormatOptions sliced = {};
  sliced.sliced = 1;
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  const std::vector<std::vector<int32_t>> first = {{0, 0, 70, 10}};
  EXPECT_EQ(Lines(), first);
  EXPECT_EQ(I(container_, CONT_HEIGHT), 10);
  CellRef list = Box_GetRef(&tree_, container_, CONT_LIST);
  CellRef firstLine = FirstChildOf(list);

  // More text arrives in the run: the open line goes on.
  Box_SetI32(&tree_, run_, RUN_LENGTH, 19);
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  EXPECT_EQ(FirstChildOf(list), firstLine) << "committed lines are not laid out again";
  const std::vector<std::vector<int32_t>> second = {{0, 0, 70, 10}, {0, 10, 70, 10}};
  EXPECT_EQ(Lines(), second);
  EXPECT_EQ(I(container_, CONT_HEIGHT), 20);

  // A block follows: the last line is committed.
  Box_SetI32(&tree_, container_, CONT_FLAGS, I(container_, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  auto lines = Lines();
  auto fragments = Fragments();
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(I(container_, CONT_HEIGHT), 30);
  InlineFormatOptions whole = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(Fragments(), fragments);
}

// A long open line (a word of thousands of bytes, or thousands of items
// after it) is broken again only once as much again has come after it, so
// a paragraph that grows slice by slice is not scanned whole each slice;
// once the paragraph closes, its lines are those of one format of the whole.
std::string g_longText;
const InlineTextSource kLongSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      g_locks++;
      *bytes = reinterpret_cast<const uint8_t*>(g_longText.data());
      *length = static_cast<int32_t>(g_longText.size());
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) { g_locks--; },
    [](RenderTree*, CellRef) { return &kFont; },
};

// The parameter: text after the word comes in runs of its own (else in the
// word's run).
class LongOpenLineTest : public InlineFormatTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LongOpenLineTest, WaitsUntilAsMuchAgainHasCome) {
  constexpr int32_t kWord = 10000;
  g_longText = std::string(kWord, 'w');
  for (int i = 0; i < 4000; i++) g_longText += " ab";
  const int32_t total = static_cast<int32_t>(g_longText.size());
  const bool newRuns = GetParam();
  {
    Lay_InstallLineFormatting(&kLongSource);
    std::vector<CellRef> runs = {run_};
    auto grow = [&](int32_t to) {
      if (newRuns) {
        AppendRuns(&runs, to, 3);
      } else {
        Box_SetI32(&tree_, run_, RUN_LENGTH, to);
      }
    };
    auto lines = [&] { return LinesAndFragments(runs); };
    InlineFormatOptions sliced = FormatWordAsOpenLine(kWord);
    // Less than the word came: the line waits, though it could now end.
    grow(kWord + 3000);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
    EXPECT_EQ(Lines().size(), 0u);
    grow(kWord + 6000);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lines().size(), 0u);
    // As much again: the word's line and the lines after it are placed.
    grow(total);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
    EXPECT_GT(Lines().size(), 1000u);
    Box_SetI32(&tree_, container_, CONT_FLAGS, I(container_, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
    const auto grown = lines();
    const int32_t height = I(container_, CONT_HEIGHT);
    InlineFormatOptions whole = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
    EXPECT_EQ(lines(), grown);
    EXPECT_EQ(I(container_, CONT_HEIGHT), height);
  }
}
INSTANTIATE_TEST_SUITE_P(Growth, LongOpenLineTest, ::testing::Bool());

// A long open line without a break opportunity (one word, within elements
// without edges: a page of unclosed inline elements around letters) stays
// one line however much more such content comes: it is not gathered and
// broken again at all (no font is asked for), only the new content is read.
// Content with a break opportunity breaks it again, and once the paragraph
// closes its lines are those of one format of the whole.
int g_fontCalls = 0;
const InlineTextSource kCountingSource = {
    kLongSource.lockText, kLongSource.unlockText,
    [](RenderTree*, CellRef) {
      g_fontCalls++;
      return &kFont;
    },
};

TEST_F(InlineFormatTest, AnUnbreakableOpenLineWaitsWhileOnlyLettersCome) {
  constexpr int32_t kWord = 10000;
  g_longText = std::string(4 * kWord, 'w') + " ab cd";
  const int32_t total = static_cast<int32_t>(g_longText.size());
  Lay_InstallLineFormatting(&kCountingSource);
  std::vector<CellRef> runs = {run_};
  InlineFormatOptions sliced = FormatWordAsOpenLine(kWord);
  // Three times the line again, in runs and within an element without
  // edges: the line waits, though as much again came long ago.
  // (The element's mark stands before the paragraph: nothing may follow it.)
  CellRef flow = Box_InsertKind20(&tree_, root_, FirstChildOf(root_));
  ASSERT_NE(flow, 0u);
  ASSERT_NE(Box_InsertKind30(&tree_, container_, 0, flow), 0u);
  const int fonts = g_fontCalls;
  for (int32_t to = 2 * kWord; to <= 4 * kWord; to += kWord) {
    AppendRuns(&runs, to, 1000);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
    EXPECT_EQ(Lines().size(), 0u) << to;
  }
  EXPECT_EQ(g_fontCalls, fonts) << "the open line was not gathered again";
  // A space: the word's line is placed, the rest stays open.
  AppendRuns(&runs, total, 1000);
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_GT(g_fontCalls, fonts);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  EXPECT_EQ(Lines().size(), 1u);
  Box_SetI32(&tree_, container_, CONT_FLAGS, I(container_, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  const auto grown = LinesAndFragments(runs);
  const int32_t height = I(container_, CONT_HEIGHT);
  InlineFormatOptions whole = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
  EXPECT_EQ(LinesAndFragments(runs), grown);
  EXPECT_EQ(I(container_, CONT_HEIGHT), height);
}

// A paragraph laid out while it may grow, its last line left open, then
// committed once a block follows, gives the lines and fragments of one
// format of the whole, whatever its last line holds: white space alone
// after a wrapped line makes a line there too, and its fragment is placed.
TEST_F(InlineFormatTest, AnOpenLineCommittedIsThatOfOneFormat) {
  const struct {
    const char* name;
    const char* text;
    int32_t width;
    size_t lines;  // lines of one format of the whole
  } cases[] = {
      {"words over lines", "aaa bbb ccc", 75, 2},
      {"spaces after a wrapped word", "aaaa  ", 40, 2},
      {"controls after a wrapped word", "\xA3\xF8oon\x1F \x01", 50, 2},
      {"spaces after a word on the only line", "aa  ", 75, 1},
      {"spaces alone", "   ", 75, 0},
  };
  Lay_InstallLineFormatting(&kLongSource);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_longText = c.text;
    Box_SetI32(&tree_, run_, RUN_LENGTH, static_cast<int32_t>(g_longText.size()));
    Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, c.width);
    const int32_t flags = I(container_, CONT_FLAGS) & ~static_cast<int32_t>(CONT_BLOCK_FOLLOWS);
    Box_SetI32(&tree_, container_, CONT_FLAGS, flags);
    InlineFormatOptions whole = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
    const auto lines = Lines();
    const auto fragments = Fragments();
    EXPECT_EQ(lines.size(), c.lines);

    InlineFormatOptions sliced = {};
    sliced.sliced = 1;
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    Box_SetI32(&tree_, container_, CONT_FLAGS, flags | CONT_BLOCK_FOLLOWS);
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
    EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(Fragments(), fragments);
    if (c.lines == 0) continue;
    for (const auto& f : Fragments()) EXPECT_NE(f[3], INT32_MIN) << "a fragment left unplaced";
  }
}

// The last line stays open only while text may still come: not once a
// block follows the paragraph's block or the document tree is complete.
TEST_F(InlineFormatTest, OnlyTheLastParagraphOfAGrowingDocumentStaysOpen) {
  InlineFormatOptions sliced = {};
  sliced.sliced = 1;
  DomTree dom = {};
  tree_.document = &dom;
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  dom.flags |= DOM_TREE_COMPLETE;
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  EXPECT_EQ(Lines().size(), 2u);
  tree_.document = nullptr;
  Block(root_, {});
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &sliced), 1);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  EXPECT_EQ(Lines().size(), 2u);
}

// A time-sliced pass whose budget is spent pauses a paragraph after a line
// and goes on with the next line when the driver comes back: the lines are
// those of one pass without a budget.
TEST_F(InlineFormatTest, SpentBudgetPausesBetweenLines) {
  Lay_InstallLineFormatting(&kSource);
  Box_SetI32(&tree_, run_, RUN_LENGTH, static_cast<int32_t>(std::strlen(kText)));
  Box_SetI32(&tree_, container_, CONT_FLAGS, I(container_, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
  tree_.flags |= RT_RELAYOUT;
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  auto lines = Lines();
  auto fragments = Fragments();
  ASSERT_GE(lines.size(), 3u);
  Lay_ReformatEnclosingRoot(&tree_, rootElement_, nullptr);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  int passes = 0;
  bool partial = false;  // a pass ended with some of the lines placed
  while (Lay_FormatContent(&tree_) == 0 && passes < 100) {
    passes++;
    size_t placed = Lines().size();
    partial = partial || (placed > 0 && placed < lines.size());
  }
  EXPECT_TRUE(partial);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(Fragments(), fragments);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
}

// A large paragraph whose lines are final is formatted a piece at a time
// in a time-sliced pass, across slices when the budget is spent (here at
// every piece): its items gathered, its one line broken and its pieces
// placed in pieces, the line's box appended once the line is whole. The
// lines, fragments, item places and spans are those of one format at once.
struct PiecedCase {
  const char* name;
  int elements;     // nested elements opened before the runs (none closed here)
  int runs;         // runs of `step` bytes over the text, each after its element
  int32_t step;
  bool closed;      // the elements end after the runs, innermost first
  int32_t width;
  bool growing;     // the paragraph was first laid out as an open line
  size_t minLines;  // at least this many lines
};
const char kLetters[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
const PiecedCase kPiecedCases[] = {
    // Unclosed elements around letters: one line with no break opportunity.
    {"UnclosedElementsOneLine", 40, 40, 1, false, 75, false, 1},
    {"ClosedElementsOneLine", 40, 40, 1, true, 75, false, 1},
    // The committed format of a growing page of unclosed elements.
    {"UnclosedElementsAfterTheOpenLine", 40, 40, 1, false, 75, true, 1},
    // Words over several lines, elements open over all of them.
    {"WordsOverLinesWithOpenElements", 6, 25, 3, true, 35, false, 3},
    {"WordsOverLines", 0, 25, 3, false, 75, false, 2},
    {"WordsOverLinesAfterTheOpenLine", 3, 25, 3, true, 35, true, 3},
};

class PiecedFormatTest : public InlineFormatTest,
                         public ::testing::WithParamInterface<PiecedCase> {
 protected:
  void TearDown() override {
    Lay_SetLineFormatPiece(0);
    InlineFormatTest::TearDown();
  }
  // What a format leaves: each line box with its first and last record,
  // then each child of the container in order with the words formatting
  // writes (a span names its line by index).
  std::vector<std::vector<int64_t>> Laid() {
    std::vector<std::vector<int64_t>> out;
    std::vector<CellRef> lines;
    CellRef list = Box_GetRef(&tree_, container_, CONT_LIST);
    for (CellRef l = FirstChildOf(list); l; l = Coll_TreeLinks(&tree_.store, l)->next) {
      lines.push_back(l);
      out.push_back({I(l, LINE_X), I(l, LINE_Y), I(l, LINE_WIDTH), I(l, LINE_HEIGHT),
                     Record(static_cast<CellRef>(I(l, LINE_FIRST))),
                     Record(static_cast<CellRef>(I(l, LINE_LAST)))});
    }
    out.push_back({I(container_, CONT_HEIGHT)});
    // Spans stand before a line's first item: among the container's
    // children, or among a run's fragments.
    auto note = [&](CellRef c) {
      const uint32_t kind = Box_Kind(&tree_, c);
      if (kind == 32 || kind == 33) {
        int64_t line = -1;
        for (size_t i = 0; i < lines.size(); i++) {
          if (kind == 33 && Box_GetRef(&tree_, c, 2) == lines[i]) line = static_cast<int64_t>(i);
        }
        out.push_back({kind, Box_GetRef(&tree_, c, 1), line});
      } else if (kind == BOX_KIND_TEXT_DATA) {
        out.push_back({kind, I(c, FRAG_START), I(c, FRAG_LENGTH), I(c, FRAG_X), I(c, FRAG_Y),
                       I(c, FRAG_WIDTH), I(c, FRAG_HEIGHT)});
      } else if (kind != BOX_KIND_TEXT_RUN) {
        // An element's start keeps its box's right edge on its line (word
        // 7), its end the left edge (word 6).
        const int edge = kind == BOX_KIND_INLINE_BOX ? 7 : kind == BOX_KIND_INLINE_END ? 6 : 0;
        out.push_back({kind, c, I(c, OBJ_X), I(c, OBJ_Y), edge ? I(c, edge) : 0});
      }
    };
    for (CellRef c = FirstChildOf(container_); c; c = Coll_TreeLinks(&tree_.store, c)->next) {
      note(c);
      if (Box_Kind(&tree_, c) == BOX_KIND_TEXT_RUN) {
        for (CellRef f = FirstChildOf(c); f; f = Coll_TreeLinks(&tree_.store, f)->next) note(f);
      }
    }
    return out;
  }
  // A line's first or last record: an item box as it is, a fragment by its
  // run and start, a span by its kind and target.
  int64_t Record(CellRef r) {
    if (!r) return 0;
    const uint32_t kind = Box_Kind(&tree_, r);
    if (kind == BOX_KIND_TEXT_DATA)
      return (int64_t{Coll_TreeLinks(&tree_.store, r)->parent} << 20) + I(r, FRAG_START);
    if (kind == 32 || kind == 33) return (int64_t{kind} << 32) + Box_GetRef(&tree_, r, 1);
    return r;
  }
};

TEST_P(PiecedFormatTest, SlicedPiecesLayOutAsOneFormat) {
  const PiecedCase& c = GetParam();
  g_longText = c.step == 1 ? kLetters : kText;
  Lay_InstallLineFormatting(&kLongSource);
  // run_ (the fixture's) holds the text before the first element's.
  Box_SetI32(&tree_, run_, RUN_LENGTH, c.step);
  // The elements' marks stand before the paragraph: nothing may follow it.
  std::vector<CellRef> flows;
  for (int i = 0; i < c.elements; i++) {
    CellRef flow = flows.empty() ? Box_InsertKind20(&tree_, root_, FirstChildOf(root_))
                                 : Box_InsertKind20(&tree_, flows.back(), 0);
    ASSERT_NE(flow, 0u);
    flows.push_back(flow);
  }
  for (int i = 0; i < c.runs; i++) {
    if (i < c.elements) {
      ASSERT_NE(Box_InsertKind30(&tree_, container_, 0, flows[static_cast<size_t>(i)]), 0u);
    }
    ASSERT_NE(Box_InsertKind21_0(&tree_, container_, 0, 0, (i + 1) * c.step, c.step), 0u);
  }
  if (c.closed) {
    for (int i = c.elements - 1; i >= 0; i--)
      ASSERT_NE(Box_InsertKind31(&tree_, container_, 0, flows[static_cast<size_t>(i)]), 0u);
  }
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, c.width);
  DomTree dom = {};
  tree_.document = &dom;
  if (c.growing) {
    // Laid out while the page loads: the last line stays open.
    Lay_SetSliceBudgets(&settings_, 1000, 1000);
    ASSERT_EQ(Lay_FormatContent(&tree_), 0);
    ASSERT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  }
  dom.flags |= DOM_TREE_COMPLETE;
  Lay_SetLineFormatPiece(2);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  if (!c.growing) Lay_ReformatEnclosingRoot(&tree_, rootElement_, nullptr);
  int passes = 0;
  size_t fewest = SIZE_MAX;  // the fewest line boxes a pass ended with
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) {
    passes++;
    fewest = std::min(fewest, Lines().size());
  }
  EXPECT_GT(passes, 10) << "the format went a piece at a time";
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  const auto sliced = Laid();
  EXPECT_GE(Lines().size(), c.minLines);
  EXPECT_LT(fewest, Lines().size()) << "the last line's box came once its pieces were placed";

  Lay_SetLineFormatPiece(0);
  InlineFormatOptions whole = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
  EXPECT_EQ(Laid(), sliced);
  tree_.document = nullptr;
}
// A paragraph changed while its format stands between two pieces (an item
// put before another): the format starts again, and the lines are those of
// one format of the paragraph as it is now.
TEST_F(PiecedFormatTest, AChangeBetweenPiecesStartsTheFormatAgain) {
  g_longText = kText;
  Lay_InstallLineFormatting(&kLongSource);
  Box_SetI32(&tree_, run_, RUN_LENGTH, 3);
  std::vector<CellRef> runs = {run_};
  for (int32_t at = 4; at + 3 <= 60; at += 4) {
    runs.push_back(Box_InsertKind21_0(&tree_, container_, 0, 0, at, 3));
    ASSERT_NE(runs.back(), 0u);
  }
  Box_SetI32(&tree_, container_, CONT_FLAGS, I(container_, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
  Lay_SetLineFormatPiece(2);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  Lay_ReformatEnclosingRoot(&tree_, rootElement_, nullptr);
  for (int pass = 0; pass < 3; pass++) ASSERT_EQ(Lay_FormatContent(&tree_), 0);
  ASSERT_NE(Box_InsertKind21_0(&tree_, container_, runs[3], 0, 64, 3), 0u);
  int passes = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) passes++;
  const auto sliced = Laid();
  Lay_SetLineFormatPiece(0);
  InlineFormatOptions whole = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &whole), 1);
  EXPECT_EQ(Laid(), sliced);
}

INSTANTIATE_TEST_SUITE_P(Cases, PiecedFormatTest, ::testing::ValuesIn(kPiecedCases),
                         [](const ::testing::TestParamInfo<PiecedCase>& info) {
                           return std::string(info.param.name);
                         });

// A complete document commits the open line: the driver comes back to the
// container on its own.
TEST_F(InlineFormatTest, CompleteDocumentCommitsTheOpenLine) {
  Lay_InstallLineFormatting(&kSource);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  ASSERT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 1);
  size_t open = Lines().size();
  tree_.flags |= RT_RELAYOUT;
  for (int pass = 0; pass < 10 && Lay_IsLineContainerOpen(&tree_, container_); pass++)
    Lay_FormatContent(&tree_);
  EXPECT_EQ(Lay_IsLineContainerOpen(&tree_, container_), 0);
  EXPECT_EQ(Lines().size(), open + 1);
}

TEST_F(InlineFormatTest, MeasuredWidths) {
  int32_t narrowest = -1, minimum = -1, maximum = -1, total = -1;
  ASSERT_EQ(Lay_MeasureInlineContainer(&tree_, container_, &narrowest, &minimum, &maximum, &total), 1);
  EXPECT_EQ(minimum, 30);
  EXPECT_EQ(maximum, 110);
  EXPECT_EQ(total, 110);
  EXPECT_EQ(narrowest, 10) << "the font's height when smaller";
  EXPECT_EQ(Lay_MeasureInlineContainer(&tree_, container_, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(FirstChildOf(run_), Coll_TreeLinks(&tree_.store, run_)->first_child);
  Lay_InstallLineFormatting(nullptr);
  EXPECT_EQ(Lay_MeasureInlineContainer(&tree_, container_, &narrowest, &minimum, &maximum, &total), 0);
}

// A float met at the start of the paragraph is placed in the flow's bands
// and the lines beside it narrow.
TEST_F(InlineFormatTest, FloatInTheLineNarrowsTheBand) {
  CellRef block = Coll_TreeLinks(&tree_.store, container_)->parent;
  CellRef group = Box_InsertKind8Group(&tree_, block, container_);
  ASSERT_NE(group, 0u);
  CellRef floated = Box_InsertKind11(&tree_, group, 0, BLOCK_CODE_FLOAT_LEFT);
  ASSERT_NE(floated, 0u);
  Box_SetI32(&tree_, floated, BLOCK_WIDTH, 36);
  Box_SetI32(&tree_, floated, BLOCK_MARGIN_RIGHT, 4);
  Box_SetI32(&tree_, floated, BLOCK_HEIGHT, 15);
  CellRef placeholder = Box_InsertKind26(&tree_, container_, run_, FLOAT_SIDE_LEFT);
  ASSERT_NE(placeholder, 0u);
  Box_SetRef(&tree_, placeholder, 2, group);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  const std::vector<std::vector<int32_t>> lines = {
      {40, 0, 30, 10}, {40, 10, 30, 10}, {0, 20, 30, 10}};
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(I(placeholder, 1) & 1, 1) << "placed";
  EXPECT_EQ(I(group, lay::GROUP_X), 0);
  EXPECT_EQ(I(group, lay::GROUP_Y), 0);
}

// A list marker outside the line hangs left of it and takes no room; one
// inside takes its width and the gap.
TEST_F(InlineFormatTest, ListMarkers) {
  struct Case {
    const char* name;
    uint16_t position;
    int32_t markerX, textX;
  } const cases[] = {
      {"outside", CSS_KW_OUTSIDE, -8, 0},
      {"inside", CSS_KW_INSIDE, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellRef marker = Box_InsertKind35(&tree_, container_, run_, 0, CSS_KW_DISC, c.position, 1);
    ASSERT_NE(marker, 0u);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    EXPECT_EQ(I(marker, OBJ_X), c.markerX);
    EXPECT_EQ(Fragments().front()[2], c.textX);
    Box_FreeSubtree(&tree_, marker);
  }
}

// An inline element on one line: its start box reaches to the right edge of
// its border box (past the end's padding and border, not its margin), and its
// end notes that no part of it began on an earlier line, so the box is drawn
// whole with its right border.
TEST_F(InlineFormatTest, AnInlineOnOneLineEndsAtItsBorderBox) {
  CellRef flow = Box_InsertKind20(&tree_, root_, 0);
  ASSERT_NE(flow, 0u);
  StyleRecord text;
  Lay_GetStyleGroup(&tree_, flow, FLOW_STYLE2, 2, &text);
  for (int side : {1, 3}) {  // right, left
    text.value[S2_MARGIN_TOP + side] = 5;
    text.value[S2_BORDER_TOP + side] = 2;
    text.value[S2_PADDING_TOP + side] = 3;
  }
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, flow, FLOW_STYLE2, &text), 1);
  CellRef start = Box_InsertKind30(&tree_, container_, run_, flow);
  CellRef end = Box_InsertKind31(&tree_, container_, 0, flow);
  ASSERT_NE(start, 0u);
  ASSERT_NE(end, 0u);
  Lay_SetInlineStartEdges(&tree_, start);
  Lay_SetInlineEndEdges(&tree_, end);
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 500);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  EXPECT_EQ(Fragments().front()[2], 10) << "the text after margin, border and padding";
  EXPECT_EQ(I(end, OBJ_X), 120);
  EXPECT_EQ(I(start, 7), 125) << "the right edge: the end, its padding and border";
  EXPECT_EQ(I(end, 6), BOX_HIGHEST) << "begun on the same line";
}

// A line of nothing but empty inline edges and white space that collapses
// takes no height, as does one whose only text is a space after an empty
// inline; a container whose one line shows nothing but an outside marker
// (an item that starts with a block inside an inline) is noted, so the
// block that follows starts beside the marker.
TEST_F(InlineFormatTest, LinesShowingOnlyAnOutsideMarker) {
  Box_FreeSubtree(&tree_, run_);
  run_ = 0;
  CellRef flow = Box_InsertKind20(&tree_, root_, 0);
  ASSERT_NE(flow, 0u);
  struct Case {
    const char* name;
    // The items in order: 'o' an outside marker, 'i' an inside one, '<' the
    // inline's start, '>' its end, 't' a word, ' ' a space.
    const char* items;
    bool empty;  // the container takes no height
    bool markerOnly;
  } const cases[] = {
      {"an empty inline", "<>", true, false},
      {"an inline start", "<", true, false},
      {"an empty inline between spaces", " <> ", true, false},
      {"a space after an empty inline", "<> ", true, false},
      {"an inline holding a space", "< >", true, false},
      {"text between spaces", " t ", false, false},
      {"an outside marker", "o", false, true},
      {"an outside marker and an inline start", "o<", false, true},
      {"an outside marker and an empty inline", "o<>", false, true},
      {"an outside marker and text", "ot", false, false},
      {"an inside marker and an inline start", "i<", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CellRef> made;
    bool marker = false;
    for (const char* at = c.items; *at; ++at) {
      switch (*at) {
        case 'o':
        case 'i':
          marker = true;
          made.push_back(Box_InsertKind35(&tree_, container_, 0, 0, CSS_KW_DISC,
                                          *at == 'o' ? CSS_KW_OUTSIDE : CSS_KW_INSIDE, 1));
          break;
        case '<':
          made.push_back(Box_InsertKind30(&tree_, container_, 0, flow));
          break;
        case '>':
          made.push_back(Box_InsertKind31(&tree_, container_, 0, flow));
          break;
        case 't':
          made.push_back(Box_InsertKind21_0(&tree_, container_, 0, 0, 0, 3));
          break;
        default:
          made.push_back(Box_InsertKind21_0(&tree_, container_, 0, 0, 3, 1));
          break;
      }
      ASSERT_NE(made.back(), 0u);
    }
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    if (c.empty) {
      EXPECT_EQ(I(container_, CONT_HEIGHT), 0);
    } else if (!marker) {  // the fixture's markers have no size
      EXPECT_GT(I(container_, CONT_HEIGHT), 0);
    }
    EXPECT_EQ((I(container_, CONT_FLAGS) & CONT_MARKER_ONLY) != 0, c.markerOnly);
    for (CellRef box : made) Box_FreeSubtree(&tree_, box);
  }
}

TEST(PageLineFontTest, MeasuresThroughThePageFontWidths) {
  int16_t widths[FONT_WIDTHS];
  for (int b = 0; b < FONT_WIDTHS; b++) widths[b] = b == ' ' ? 3 : 6;
  widths[0x82] = 12;  // lead byte of a Shift_JIS pair: one wide glyph
  FontRecord record = {};
  record.metrics[FONT_METRIC_ASCENT] = 9;
  record.metrics[FONT_METRIC_DESCENT] = 3;
  record.widths = widths;
  PageLineFont font;
  Lay_PageLineFont(nullptr, &record, CS_SHIFT_JIS, &font);
  EXPECT_EQ(font.font.ascent, 9);
  EXPECT_EQ(font.font.descent, 3);
  const std::string text = "ab \x82\xA0\x82\xA0";
  EXPECT_EQ(font.font.measure(font.font.context, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<int32_t>(text.size()), CS_SHIFT_JIS),
            6 + 6 + 3 + 12 + 12);
  // Through line breaking: the wide pair breaks between its characters.
  lay::InlineItem item = {};
  item.kind = lay::ITEM_TEXT;
  item.length = static_cast<int32_t>(text.size());
  item.font = &font.font;
  lay::LineOptions o = {};
  o.charset = CS_SHIFT_JIS;
  o.widthLimit = 20;
  o.wordWrap = 1;
  lay::LineLayout layout;
  lay::Lay_BreakLines(reinterpret_cast<const uint8_t*>(text.data()), &item, 1, o, nullptr,
                      nullptr, nullptr, &layout);
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_EQ(layout.lines[0].width, 12);
  EXPECT_EQ(layout.lines[1].width, 12);
  EXPECT_EQ(layout.lines[2].width, 12);
}

// Line breaking adds up ASCII words from the record's widths itself: what
// it finds is what the page's measure answers, and a byte the widths leave
// to the host (or a record without widths) goes to that measure.
TEST(PageLineFontTest, AsciiWidthsAreTheRecordsOwn) {
  int16_t widths[FONT_WIDTHS];
  for (int b = 0; b < FONT_WIDTHS; b++) widths[b] = static_cast<int16_t>(4 + b % 3);
  FontRecord record = {};
  record.widths = widths;
  PageLineFont font;
  Lay_PageLineFont(nullptr, &record, CS_UTF8, &font);
  EXPECT_EQ(font.font.asciiWidths, widths);
  const std::string text = "Browser table layout width";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  lay::InlineItem item = {};
  item.kind = lay::ITEM_TEXT;
  item.length = length;
  item.font = &font.font;
  lay::LineOptions o = {};
  o.charset = CS_UTF8;
  o.widthLimit = 1000;
  o.wordWrap = 1;
  EXPECT_EQ(lay::Lay_MeasureInline(bytes, &item, 1, o).maximum,
            font.font.measure(font.font.context, bytes, length, CS_UTF8));
  // A width the record learns later (or one it leaves to the host) is read
  // where it stands at the next measure: nothing of the last one is kept.
  const int32_t before = lay::Lay_MeasureInline(bytes, &item, 1, o).maximum;
  widths[int('a')] = static_cast<int16_t>(widths[int('a')] + 10);
  EXPECT_EQ(lay::Lay_MeasureInline(bytes, &item, 1, o).maximum, before + 2 * 10);  // "table", "layout"
  widths[int('w')] = -1;  // the host's, and there is no host here: the measure answers 0 for it
  EXPECT_EQ(lay::Lay_MeasureInline(bytes, &item, 1, o).maximum,
            font.font.measure(font.font.context, bytes, length, CS_UTF8));
  FontRecord bare = {};
  Lay_PageLineFont(nullptr, &bare, CS_UTF8, &font);
  EXPECT_EQ(font.font.asciiWidths, nullptr);
  Lay_PageLineFont(nullptr, nullptr, CS_UTF8, &font);
  EXPECT_EQ(font.font.asciiWidths, nullptr);
}

TEST_F(InlineFormatTest, WithoutTextSourceFails) {
  Lay_InstallLineFormatting(nullptr);
  InlineFormatOptions options = {};
  EXPECT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 0);
}

}  // namespace
}  // namespace layout_test
