// The formatting driver on a manual engine clock: slices bounded by the
// foreground and background budgets resume where they stopped; a complete
// document asks for reformatting once; frameset roots are never sliced;
// elements are formatted once the walk has passed them; a failed slice
// keeps its marks; positions in the document; the full pass and its scroll
// clamp.
#include "style/layout/format_driver.h"

#include "style/layout/layout_common.h"
#include "style/layout/layout_install.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

class DriverTest : public LayoutTest {
 protected:
  // root > body (margins 8) > `count` paragraphs, each with one line
  // container.
  void BuildPage(int count) {
    BuildRoot();
    body_ = Block(root_, {Px(CSS_PROP_MARGIN_TOP, 8), Px(CSS_PROP_MARGIN_RIGHT, 8),
                          Px(CSS_PROP_MARGIN_BOTTOM, 8), Px(CSS_PROP_MARGIN_LEFT, 8)});
    CellRef body_element = Box_GetRef(&tree_, body_, BLOCK_ELEMENT);
    paragraphs_.clear();
    containers_.clear();
    for (int i = 0; i < count; ++i) {
      CellRef p = Block(body_, {}, BLOCK_CODE_BLOCK, 3, body_element);
      paragraphs_.push_back(p);
      containers_.push_back(Container(p));
    }
    page_.geometry.layoutWidth = 240;
  }
  CellRef Layer() { return tree_.rootBox; }
  CellRef Cursor() { return Box_GetRef(&tree_, Layer(), LAYER_CURSOR); }
  int32_t Y(CellRef box) {
    int32_t x = 0, y = 0;
    Lay_AddAncestorOffsets(&tree_, box, &x, &y);
    return y;
  }

  CellRef body_ = 0;
  std::vector<CellRef> paragraphs_, containers_;
};

TEST_F(DriverTest, UnformattableFrames) {
  EXPECT_EQ(Lay_FormatContent(&tree_), 0) << "no root box yet";
  BuildPage(1);
  page_.displayed = false;
  EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  page_.displayed = true;
  page_.loaded = false;
  EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  page_.loaded = true;
  tree_.flags |= RT_FORMAT_SUSPENDED;
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  tree_.flags &= ~RT_FORMAT_SUSPENDED;
  page_.unlimited = true;
  EXPECT_EQ(Lay_FormatContent(&tree_), 0) << "unlimited views wait for the whole document";
  EXPECT_EQ(lines_.calls, 0);
  Page_InstallLayoutOps(nullptr);
  EXPECT_EQ(Lay_FormatContent(&tree_), 1) << "no viewport: nothing is shown";
  Page_InstallLayoutOps(&kFakePageOps);
}

// A shared image proportion lasts one pass: a pass starts with the pair
// unset and the record flag clear, keeping whether the state is active and
// its threshold; a pass refused before it starts leaves it alone.
TEST_F(DriverTest, APassStartsWithTheImageRatioUnset) {
  BuildPage(1);
  const ImageRatioState recorded = {1, IMAGE_RATIO_RECORD, 120, 75, 150};
  tree_.imageRatio = recorded;
  tree_.flags |= RT_FORMAT_SUSPENDED;
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(tree_.imageRatio.newWidth, 75) << "no pass while suspended";
  EXPECT_EQ(tree_.imageRatio.flags, IMAGE_RATIO_RECORD);
  tree_.flags &= ~RT_FORMAT_SUSPENDED;
  Lay_FormatContent(&tree_);
  EXPECT_EQ(tree_.imageRatio.active, 1);
  EXPECT_EQ(tree_.imageRatio.threshold, 120);
  EXPECT_EQ(tree_.imageRatio.flags, 0u);
  EXPECT_EQ(tree_.imageRatio.newWidth, -1);
  EXPECT_EQ(tree_.imageRatio.oldWidth, -1);
}

TEST_F(DriverTest, FramesetRootIsNeverSliced) {
  CellRef frameset = Box_NewKind5(&tree_, nullptr);
  ASSERT_NE(frameset, 0u);
  tree_.rootBox = frameset;
  tree_.flags |= RT_RELAYOUT;
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  // The full pass loads the frames instead of formatting; without a
  // document to read the grid from that fails.
  EXPECT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 0);
  EXPECT_EQ(page_.drops, 0);
  EXPECT_EQ(page_.afterFormats, 0);
  tree_.rootBox = 0;
  Box_FreeSubtree(&tree_, frameset);
}

// Each container costs 30 ms: a slice stops at the first box that reaches
// its budget, never later.
TEST_F(DriverTest, SlicesResumeWhereTheyStopped) {
  struct {
    const char* name;
    int32_t budget;
    std::vector<int> containers_per_slice;
  } cases[] = {
      {"engine default, 100 ms", 100, {4, 4, 2}},
      {"shell default, 1000 ms", 1000, {10}},
      {"a short budget, 50 ms", 50, {2, 2, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Lay_SetSliceBudgets(&settings_, c.budget, c.budget);
    lines_.msPerContainer = 30;
    BuildPage(10);
    std::vector<int> seen;
    for (int pass = 0; pass < 10 && lines_.calls < 10; ++pass) {
      int before = lines_.calls;
      uint32_t start = clock_.ticks;
      EXPECT_EQ(Lay_FormatContent(&tree_), 0);
      seen.push_back(lines_.calls - before);
      EXPECT_LE(clock_.ticks - start, static_cast<uint32_t>(c.budget) + lines_.msPerContainer);
    }
    EXPECT_EQ(seen, c.containers_per_slice);
    // Every paragraph got its line, stacked in order.
    for (size_t i = 0; i < paragraphs_.size(); ++i)
      EXPECT_EQ(I(paragraphs_[i], BLOCK_Y), static_cast<int32_t>(20 * i));
    EXPECT_EQ(I(body_, BLOCK_HEIGHT), 200);
  }
}

TEST_F(DriverTest, BackgroundBudgetOfZeroFormatsOneBoxPerSlice) {
  Lay_SetSliceBudgets(&settings_, 100, 0);
  BuildPage(3);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  page_.geometry.visibleHeight = 10;  // the page reaches below the visible area
  // An image below the visible area got its size: the last paragraph's line
  // is formatted again, in the background.
  Lay_MarkDirtyFrom(&tree_, containers_[2], 1000);
  EXPECT_EQ(Lay_IsElementFormatted(&tree_, Box_GetRef(&tree_, paragraphs_[2], BLOCK_ELEMENT)), 0);
  EXPECT_EQ(Lay_IsElementFormatted(&tree_, Box_GetRef(&tree_, paragraphs_[0], BLOCK_ELEMENT)), 0)
      << "the layer is marked";
  int calls = lines_.calls;
  // Enter and leave the container, then leave the paragraph, the body, the
  // root and the flow.
  const int events = 6;
  std::vector<std::pair<CellRef, int32_t>> cursors;
  for (int pass = 0; pass < events; ++pass) {
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    cursors.push_back({Cursor(), I(Layer(), LAYER_CURSOR_EDGE)});
  }
  EXPECT_EQ(lines_.calls, calls + 1) << "only the marked container was formatted again";
  std::vector<std::pair<CellRef, int32_t>> want = {
      {containers_[2], 0}, {paragraphs_[2], 0}, {body_, 0}, {root_, 0}, {flow_, 0}, {0, 0}};
  EXPECT_EQ(cursors, want);
  EXPECT_EQ(Lay_IsElementFormatted(&tree_, Box_GetRef(&tree_, paragraphs_[2], BLOCK_ELEMENT)), 1);
}

TEST_F(DriverTest, ElementFormattedOnceTheWalkPassedIt) {
  Lay_SetSliceBudgets(&settings_, 0, 0);
  BuildPage(3);
  CellRef second = Box_GetRef(&tree_, paragraphs_[1], BLOCK_ELEMENT);
  std::vector<int> answers;
  for (int pass = 0; pass < 12 && (pass == 0 || Cursor()); ++pass) {
    answers.push_back(Lay_IsElementFormatted(&tree_, second));
    Lay_FormatContent(&tree_);
  }
  answers.push_back(Lay_IsElementFormatted(&tree_, second));
  // The first restart is the root block: root, body, p1, c1, c1 out, p1 out,
  // p2, c2, c2 out, p2 out; formatted once the walk has left it.
  std::vector<int> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(answers, want);
  EXPECT_EQ(Lay_IsElementFormatted(&tree_, 0), 1) << "no box: nothing to wait for";
}

TEST_F(DriverTest, CompleteDocumentRequestsReformatOnce) {
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  BuildPage(4);
  tree_.flags |= RT_RELAYOUT;
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(lines_.calls, 4);
  EXPECT_EQ(page_.drops, 1) << "one reformat request";
  EXPECT_TRUE(tree_.flags & RT_REFORMAT);
  EXPECT_EQ(page_.afterFormats, 1);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  EXPECT_EQ(page_.drops, 1);
  EXPECT_EQ(page_.afterFormats, 1);
  EXPECT_EQ(lines_.calls, 4);
  // The page's request for its records forces the after-pass alone.
  page_.recordsRequest = true;
  EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  EXPECT_EQ(page_.afterFormats, 2);
}

TEST_F(DriverTest, IncompleteDocumentKeepsAskingForService) {
  BuildPage(2);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0) << "no work, document still growing";
  EXPECT_EQ(page_.drops, 0);
  EXPECT_FALSE(tree_.flags & RT_REFORMAT);
}

// While the build takes in new content, a paragraph it added below the
// visible area waits for the next pass; each condition below ends the wait
// and the paragraph is formatted in that pass.
TEST_F(DriverTest, ContentBelowTheViewWaitsWhileInputFlows) {
  enum Change { INPUT_WAITS, COMPLETE, HALF_A_SECOND, NOT_SETTLED, IN_VIEW };
  struct {
    const char* name;
    Change change;
  } cases[] = {
      {"the build waits for input", INPUT_WAITS},
      {"the document is complete", COMPLETE},
      {"half a second since the last format", HALF_A_SECOND},
      {"the view still goes to its target", NOT_SETTLED},
      {"the view shows the new content", IN_VIEW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildPage(3);
    page_.geometry.visibleHeight = 30;
    tree_.flags |= RT_INPUT_FLOWING;
    // The first screenful is formatted at once, though input flows.
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    ASSERT_EQ(lines_.calls, 3);
    ASSERT_EQ(page_.afterFormats, 1);
    CellRef body_element = Box_GetRef(&tree_, body_, BLOCK_ELEMENT);
    CellRef added = Container(Block(body_, {}, BLOCK_CODE_BLOCK, 3, body_element));
    Box_MarkDirty(&tree_, body_);
    clock_.ticks += 100;
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    EXPECT_EQ(lines_.calls, 3) << "below the view: it waits";
    EXPECT_EQ(page_.afterFormats, 1) << "nothing formatted, nothing repainted";
    EXPECT_EQ(Lay_HasFormatWork(&tree_), 1);
    switch (c.change) {
      case INPUT_WAITS: tree_.flags &= ~RT_INPUT_FLOWING; break;
      case COMPLETE: tree_.flags |= RT_RELAYOUT; break;
      case HALF_A_SECOND: clock_.ticks += 400; break;
      case NOT_SETTLED: page_.settled = false; break;
      case IN_VIEW: page_.geometry.visibleHeight = 400; break;
    }
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    EXPECT_EQ(lines_.calls, 4);
    EXPECT_EQ(page_.afterFormats, 2);
    EXPECT_TRUE(I(added, CONT_FLAGS) & lay::kContainerDone);
  }
}

// A pass that took long (its walk through a long chain of open blocks costs
// in proportion to the page) makes new content wait four times as long as it
// took, in the view too and before the view has settled: formatting keeps
// to a fifth of the load's time however slow each pass. After a quick pass
// (25 ms or less), content below a settled view waits half a second, other
// content none.
TEST_F(DriverTest, AFormatThatTookLongWaitsInProportion) {
  struct {
    const char* name;
    uint32_t msPerContainer;
    bool inView;
    bool settled;    // the view has reached its initial position
    uint32_t waits;  // ms after the first pass's start that still wait (to 1 ms), 0 none
  } cases[] = {
      {"a quick pass, below the view", 0, false, true, 499},
      {"a pass of 24 ms, below the view", 8, false, true, 499},
      {"a pass of 24 ms, in view", 8, true, true, 0},
      {"a pass of 24 ms, the view not settled", 8, false, false, 0},
      {"a pass of 30 ms, in view", 10, true, true, 119},
      {"a pass of 90 ms, below the view", 30, false, true, 499},
      {"a pass of 300 ms, below the view", 100, false, true, 1199},
      {"a pass of 300 ms, in view", 100, true, true, 1199},
      {"a pass of 300 ms, the view not settled", 100, true, false, 1199},
      {"a pass of 600 ms, in view", 200, true, true, 2399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Lay_SetSliceBudgets(&settings_, 1000, 1000);
    lines_.msPerContainer = c.msPerContainer;
    BuildPage(3);
    page_.geometry.visibleHeight = c.inView ? 400 : 30;
    page_.settled = c.settled;
    tree_.flags |= RT_INPUT_FLOWING;
    const uint32_t start = clock_.ticks;
    ASSERT_EQ(Lay_FormatContent(&tree_), 0);
    ASSERT_EQ(lines_.calls, 3);
    ASSERT_EQ(clock_.ticks - start, 3 * c.msPerContainer);
    CellRef body_element = Box_GetRef(&tree_, body_, BLOCK_ELEMENT);
    Container(Block(body_, {}, BLOCK_CODE_BLOCK, 3, body_element));
    Box_MarkDirty(&tree_, body_);
    if (c.waits) {
      clock_.ticks = start + c.waits - 1;
      EXPECT_EQ(Lay_FormatContent(&tree_), 0);
      EXPECT_EQ(lines_.calls, 3) << "it waits";
      clock_.ticks = start + c.waits + 1;
    }
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    EXPECT_EQ(lines_.calls, 4) << "formatted";
  }
}

// A walk its budget cut short goes on in the next pass however long that
// pass took, unless new content came meanwhile: that may restart the walk,
// and then it waits as after any pass that took long.
TEST_F(DriverTest, AWalkCutShortGoesOnUnlessNewContentCame) {
  for (bool added : {false, true}) {
    SCOPED_TRACE(added ? "new content came" : "nothing new");
    TearDown();
    SetUp();
    Lay_SetSliceBudgets(&settings_, 100, 100);
    lines_.msPerContainer = 30;
    BuildPage(10);
    page_.geometry.visibleHeight = 400;
    tree_.flags |= RT_INPUT_FLOWING;
    ASSERT_EQ(Lay_FormatContent(&tree_), 0);
    ASSERT_EQ(lines_.calls, 4) << "cut short after 120 ms";
    if (added) {
      CellRef body_element = Box_GetRef(&tree_, body_, BLOCK_ELEMENT);
      Container(Block(body_, {}, BLOCK_CODE_BLOCK, 3, body_element));
      Box_MarkDirty(&tree_, body_);
    }
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    EXPECT_EQ(lines_.calls, added ? 4 : 8);
  }
}

TEST_F(DriverTest, PendingScrollClampedAfterFirstFormat) {
  BuildPage(1);
  page_.clampOnApply = true;
  // The layer awaits its first format; a search that finds no work applies
  // the pending scroll position.
  ASSERT_EQ(Lay_FormatContent(&tree_), 0);
  Box_MarkDirty(&tree_, root_);
  ASSERT_GT(tree_.dirtyCount, 0);
  Box_SetRef(&tree_, Layer(), LAYER_CURSOR, 0);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.refreshes, 1);
}

// A slice that runs out of memory is final: a walk tried again would fail
// again on every slice, so the page keeps what was laid out, the passes
// that follow find no work, and the user hears of it once. A later change
// of the page formats it again.
TEST_F(DriverTest, AFailedSliceIsFinalAndTellsTheUser) {
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  BuildPage(4);
  tree_.flags |= RT_RELAYOUT;
  lines_.failAt = 2;
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.lowMemoryNotices, 1);
  EXPECT_EQ(Cursor(), 0u) << "formatting was aborted";
  EXPECT_EQ(I(Layer(), LAYER_STATE) & LAYER_MARKS, 0) << "nothing is left to try again";
  EXPECT_EQ(page_.afterFormats, 1);
  EXPECT_EQ(I(containers_[0], CONT_HEIGHT), 20) << "what was laid out stays";
  lines_.failAt = -1;
  const int calls = lines_.calls;
  for (int pass = 0; pass < 3; ++pass) Lay_FormatContent(&tree_);
  EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  EXPECT_EQ(lines_.calls, calls) << "no pass formats again";
  EXPECT_EQ(page_.lowMemoryNotices, 1);

  // The page changes: the rest is formatted.
  Lay_MarkDirtyFrom(&tree_, containers_[2], 0);
  for (int pass = 0; pass < 4 && Lay_FormatContent(&tree_) == 0; ++pass) {
  }
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    EXPECT_EQ(I(paragraphs_[i], BLOCK_Y), static_cast<int32_t>(20 * i));
    EXPECT_EQ(I(containers_[i], CONT_HEIGHT), 20);
  }
  EXPECT_EQ(I(body_, BLOCK_HEIGHT), 80);
}

// After a failed slice the frame may sleep whether or not the document is
// complete: a pass without work answers 1 instead of asking for service
// again at once.
TEST_F(DriverTest, AFailedSliceLetsTheFrameSleep) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    tree_.flags &= ~(RT_RELAYOUT | RT_REFORMAT);
    Lay_SetSliceBudgets(&settings_, 1000, 1000);
    BuildPage(3);
    if (complete) tree_.flags |= RT_RELAYOUT;
    lines_.calls = 0;
    lines_.failAt = 2;
    EXPECT_EQ(Lay_FormatContent(&tree_), 0);
    lines_.failAt = -1;
    EXPECT_TRUE(tree_.flags & RT_REFORMAT);
    EXPECT_EQ(Lay_FormatContent(&tree_), 1);
  }
}

TEST_F(DriverTest, FullPassClampsTheScrollPosition) {
  BuildPage(5);
  page_.geometry.scrollX = 50;
  page_.geometry.scrollY = 1000;
  page_.geometry.visibleHeight = 60;
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  // 8 + 5 x 20 + 8.
  EXPECT_EQ(page_.geometry.documentHeight, 116);
  EXPECT_EQ(page_.geometry.documentWidth, 240);
  EXPECT_EQ(page_.geometry.scrollY, 116 - 60);
  EXPECT_EQ(page_.geometry.scrollX, 0);
  EXPECT_EQ(page_.afterFormats, 1);
  EXPECT_EQ(I(body_, BLOCK_X), 8);
  EXPECT_EQ(I(body_, BLOCK_GIVEN_WIDTH), 240 - 16);
  EXPECT_EQ(Y(containers_[3]), 8 + 60);
  // Skipped when the options say so.
  const int32_t skip[1] = {1};
  EXPECT_EQ(Lay_FinishFormatPass(&tree_, skip), 1);
  EXPECT_EQ(page_.afterFormats, 1);
}

// Blocks nested 100,000 deep around one line (as a hostile page nests
// them) take their contents' heights in one full pass whose cost grows with
// the nesting, not its square: each level is measured as the walk leaves
// it. Plain blocks, blocks with padding, and blocks with top and bottom
// borders, padding and margins as fieldsets are drawn, also with side
// borders and margins that narrow the levels to nothing, so that each
// level's content reaches further right than the last. The geometry is the
// one the pass gives such chains at any depth (checked against a pass that
// carries every change to the top at once): each level adds its share to
// the outermost block's height and to the line's depth.
TEST_F(DriverTest, BlocksNestedHundredThousandDeepTakeTheirContentsHeight) {
  constexpr int kDepth = 100000;
  struct Shape {
    const char* name;
    int32_t padding;  // top and bottom
    int32_t border;   // top and bottom
    int32_t margin;   // top and bottom
    int32_t side;     // left and right margins, and borders on every side
    int32_t height;   // the outermost block's height per level
    int32_t below;    // the line's depth per level
    int32_t extra;    // the outermost block's height beside the levels'
    int32_t reach;    // how far right the content reaches per level (0: within the page)
  } const shapes[] = {
      {"plain blocks", 0, 0, 0, 0, 0, 0, 20, 0},
      {"padded blocks", 1, 0, 0, 0, 2, 1, 20, 0},
      {"fieldsets", 1, 1, 2, 0, 6, 3, 16, 0},
      {"fieldsets narrowed to nothing", 1, 1, 2, 2, 6, 3, 16, 2},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TearDown();
    SetUp();
    BuildRoot();
    const std::vector<Decl> decls = {
        Px(CSS_PROP_PADDING_TOP, shape.padding), Px(CSS_PROP_PADDING_BOTTOM, shape.padding),
        Px(CSS_PROP_MARGIN_TOP, shape.margin), Px(CSS_PROP_MARGIN_BOTTOM, shape.margin),
        Px(CSS_PROP_MARGIN_LEFT, shape.side), Px(CSS_PROP_MARGIN_RIGHT, shape.side)};
    CellRef block = root_, outer = 0;
    for (int i = 0; i < kDepth; ++i) {
      block = Block(block, decls);
      ASSERT_NE(block, 0u);
      if (shape.border) {
        StyleRecord g;
        Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &g);
        g.value[S0_BORDER_TOP] = g.value[S0_BORDER_BOTTOM] = shape.border;
        g.value[S0_BORDER_LEFT] = g.value[S0_BORDER_RIGHT] = shape.side ? shape.border : 0;
        ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &g), 1);
      }
      if (i == 0) outer = block;
    }
    const CellRef line = Container(block);
    page_.geometry.layoutWidth = 240;
    ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
    const int32_t height = kDepth * shape.height + shape.extra;
    EXPECT_EQ(I(outer, BLOCK_HEIGHT), height);
    EXPECT_EQ(I(outer, BLOCK_Y), shape.margin);
    EXPECT_EQ(Y(line), kDepth * shape.below);
    EXPECT_EQ(page_.geometry.documentHeight, height + 2 * shape.margin);
    EXPECT_EQ(page_.geometry.documentWidth, shape.reach ? kDepth * shape.reach : 240);
  }
}

TEST_F(DriverTest, ReformatEnclosingRootRestartsTheLayer) {
  BuildPage(3);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  int calls = lines_.calls;
  Lay_ReformatEnclosingRoot(&tree_, Box_GetRef(&tree_, paragraphs_[1], BLOCK_ELEMENT), nullptr);
  EXPECT_TRUE(I(Layer(), LAYER_STATE) & LAYER_REFORMAT_ALL);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(lines_.calls, calls + 3);
  EXPECT_EQ(I(paragraphs_[2], BLOCK_Y), 40);
}

TEST_F(DriverTest, AbortDropsEveryCursor) {
  Lay_SetSliceBudgets(&settings_, 0, 0);
  BuildPage(2);
  Lay_FormatContent(&tree_);
  ASSERT_NE(Cursor(), 0u);
  Lay_AbortFormatting(&tree_, tree_.rootBox);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(DriverTest, DocumentPositions) {
  BuildPage(2);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  int32_t x = 0, y = 0;
  EXPECT_EQ(Lay_AddAncestorOffsets(&tree_, containers_[1], &x, &y), 0);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 28);
  x = y = 0;
  Lay_OffsetInFlow(&tree_, containers_[1], &x, nullptr);
  EXPECT_EQ(x, 8);

  // A relatively positioned block moves by its offsets.
  StyleRecord paint;
  Lay_GetStyleGroup(&tree_, paragraphs_[1], BLOCK_STYLE1, 1, &paint);
  paint.value[lay::S1_RELATIVE_LEFT] = 5;
  paint.value[lay::S1_RELATIVE_TOP] = 6;
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, paragraphs_[1], BLOCK_STYLE1, &paint), 1);
  lay::SetState(&tree_, paragraphs_[1], lay::STATE_RELATIVE, true);
  x = y = 0;
  EXPECT_EQ(Lay_AddAncestorOffsets(&tree_, containers_[1], &x, &y), 0);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 34);

  // A fixed flow adds the scroll position; a marquee flow's position moves.
  page_.geometry.scrollX = 3;
  page_.geometry.scrollY = 400;
  CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
  CellRef fixed = Box_AddKind8Group(&tree_, layer);
  Box_SetI32(&tree_, fixed, GROUP_TYPE, lay::FLOW_FIXED);
  Box_SetI32(&tree_, fixed, lay::GROUP_X, 10);
  Box_SetI32(&tree_, fixed, lay::GROUP_Y, 20);
  CellRef inside = Box_InsertKind11(&tree_, fixed, 0, BLOCK_CODE_POSITIONED + 4);
  x = y = 0;
  EXPECT_EQ(Lay_AddAncestorOffsets(&tree_, inside, &x, &y), LAY_POSITION_FIXED);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 420);
  CellRef marquee = Box_InsertKind8Group(&tree_, paragraphs_[0], 0);
  Box_SetI32(&tree_, marquee, GROUP_TYPE, lay::FLOW_MARQUEE);
  CellRef scrolled = Box_InsertKind11(&tree_, marquee, 0, 176);
  EXPECT_EQ(Lay_AddAncestorOffsets(&tree_, scrolled, &x, &y) & LAY_POSITION_MOVES,
            LAY_POSITION_MOVES);
}

TEST_F(DriverTest, AbsoluteFlowPlacedAgainstItsContainingBlock) {
  BuildPage(2);
  CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  Box_SetI32(&tree_, group, GROUP_TYPE, lay::FLOW_ABSOLUTE);
  Box_SetRef(&tree_, group, GROUP_CONTAINING, paragraphs_[1]);
  CellRef box = Block(group, {Px(CSS_PROP_LEFT, 5), Px(CSS_PROP_TOP, 7), Px(CSS_PROP_WIDTH, 50),
                              Px(CSS_PROP_HEIGHT, 300)},
                      BLOCK_CODE_POSITIONED, 5);
  Container(box);
  Box_SetI32(&tree_, layer, LAYER_STATE, LAYER_DIRTY);
  tree_.dirtyCount++;
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 50);
  int32_t x = 0, y = 0;
  Lay_AddAncestorOffsets(&tree_, box, &x, &y);
  EXPECT_EQ(x, 8 + 5);
  EXPECT_EQ(y, 8 + 20 + 7);
  // It reaches below the flow: the document grows to hold it.
  EXPECT_EQ(page_.geometry.documentHeight, 8 + 20 + 7 + 300);
  EXPECT_EQ(tree_.dirtyCount, 0);
}

}  // namespace
}  // namespace layout_test

namespace layout_test {
namespace {

// A float registered before the first unformatted box cannot be rebuilt from
// its placeholder here: the layer is formatted again from its top.
TEST_F(DriverTest, RestartAfterAFloatReformatsTheLayer) {
  BuildPage(3);
  ASSERT_NE(Box_InsertKind26(&tree_, containers_[0], 0, FLOAT_SIDE_LEFT), 0u);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  int calls = lines_.calls;
  Lay_MarkDirtyFrom(&tree_, containers_[2], 0);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(lines_.calls, calls + 3);
}

TEST_F(DriverTest, RestartWithoutFloatsKeepsTheBoxesBefore) {
  BuildPage(3);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  int calls = lines_.calls;
  Lay_MarkDirtyFrom(&tree_, containers_[1], 0);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(lines_.calls, calls + 2);
  EXPECT_EQ(I(paragraphs_[2], BLOCK_Y), 40);
}

// The after-pass is told where the walks began, so that the page measures
// again only what lies from there on; a full pass tells it nothing moved
// less than the whole.
TEST_F(DriverTest, TheAfterPassHearsWhereTheWalksBegan) {
  BuildPage(4);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  EXPECT_EQ(page_.walkedWhole, 1);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  // Two marks: the walk begins at the earlier one.
  Lay_MarkDirtyFrom(&tree_, containers_[2], 0);
  Lay_MarkDirtyFrom(&tree_, containers_[1], 0);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.walkedWhole, 0);
  EXPECT_EQ(page_.walkedFrom, containers_[1]);
  EXPECT_EQ(page_.walkedFromEdge, 1);
  // Slices that stop and resume: the first slice tells where it began, the
  // next one where it resumed.
  Lay_SetSliceBudgets(&settings_, 1, 1);
  lines_.msPerContainer = 5;
  Lay_MarkDirtyFrom(&tree_, containers_[0], 0);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.walkedFrom, containers_[0]);
  const CellRef resume = Cursor();
  ASSERT_NE(resume, 0u);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.walkedFrom, resume);
  EXPECT_EQ(page_.walkedWhole, 0);
  // A place the page does not take is not kept for the next pass.
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  ASSERT_EQ(Cursor(), 0u);
  page_.takesWalked = false;
  Lay_MarkDirtyFrom(&tree_, containers_[3], 0);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(page_.walkedFrom, containers_[3]);
  EXPECT_EQ(tree_.walkedFrom, 0u);
  EXPECT_EQ(tree_.walkedWhole, 1);
}

// A positioned box whose values came from percentages is formatted again
// when its containing block is.
TEST_F(DriverTest, ContainingBlockChangeReformatsPercentPositionedBoxes) {
  BuildPage(2);
  lay::SetState(&tree_, paragraphs_[1], lay::STATE_POSITIONED_INSIDE, true);
  CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  Box_SetI32(&tree_, group, GROUP_TYPE, lay::FLOW_ABSOLUTE);
  Box_SetRef(&tree_, group, GROUP_CONTAINING, paragraphs_[1]);
  CellRef ref = Box_NewKind28(&tree_, layer);
  ASSERT_TRUE(Coll_TreeInsertBefore(&tree_.store, paragraphs_[1],
                                    Coll_TreeLinks(&tree_.store, paragraphs_[1])->first_child, ref));
  CellRef box = Block(group, {Pct(CSS_PROP_WIDTH, 50), Px(CSS_PROP_LEFT, 0), Px(CSS_PROP_TOP, 0)},
                      BLOCK_CODE_POSITIONED, 5);
  Container(box);
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  EXPECT_EQ(I(group, GROUP_TYPE) & lay::FLOW_DEPENDS_ON_CONTAINER, lay::FLOW_DEPENDS_ON_CONTAINER);
  EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 112);  // half of the body's 224 px
  int calls = lines_.calls;
  Lay_MarkDirtyFrom(&tree_, containers_[1], 0);
  Lay_SetSliceBudgets(&settings_, 1000, 1000);
  EXPECT_EQ(Lay_FormatContent(&tree_), 0);
  EXPECT_EQ(lines_.calls, calls + 2) << "the paragraph's line and the positioned box's line";
}

}  // namespace
}  // namespace layout_test

namespace layout_test {
namespace {

TEST(LayoutInstallTest, TheDriverAnswersTheRenderTreesHooks) {
  const LayoutHooks* hooks = Lay_InstallLayoutHooks();
  EXPECT_EQ(Box_LayoutHooks(), hooks);
  EXPECT_NE(hooks->requestReformat, nullptr);
  EXPECT_NE(hooks->offsetInFlow, nullptr);
  EXPECT_NE(hooks->abortFormatting, nullptr);
  EXPECT_NE(hooks->styleRootBlock, nullptr);
  EXPECT_NE(hooks->computeRootStyle, nullptr) << "the computed declarations";
  EXPECT_NE(hooks->computeElementStyle, nullptr);
  Lay_RemoveLayoutHooks();
  EXPECT_EQ(Box_LayoutHooks(), nullptr);
}

}  // namespace
}  // namespace layout_test
