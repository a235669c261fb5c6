// The paint walk and hit testing over small trees built by hand: each paint
// case is compared with a golden log of host calls.
#include <algorithm>
#include <functional>
#include <map>

#include "base/mem.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/tests/paint_fixture.h"

namespace paint_test {
namespace {

constexpr int32_t kSolid = 130;   // a border style code, handed through unread
constexpr int32_t kHidden = 56;   // any visibility but 138

struct PaintCase;

// Trees for the cases; public so that the case table's builders reach them.
class PaintCases : public PaintTest {
 public:
  // The root block fills the viewport's width and 600 pixels of height.
  void Root() {
    BuildRoot();
    Place(root_, 0, 0, 240, 600);
  }
  CellRef Child(CellRef parent, int32_t x, int32_t y, int32_t w, int32_t h, const Paint& p) {
    CellRef block = Block(parent, {});
    Place(block, x, y, w, h);
    SetPaint(block, p);
    return block;
  }
  void Run(const PaintCase& c);
  using PaintTest::Container;
  using PaintTest::Layer;
  using PaintTest::Place;
  using PaintTest::SetBorders;
  using PaintTest::SetPaint;
  using PaintTest::SetRelative;
  RenderTree* tree() { return &tree_; }
  CellRef root() { return root_; }
  CellRef rootLayer() { return tree_.rootBox; }
  Viewport* viewport() { return &frame_->viewport; }
};

struct PaintCase {
  const char* name;
  Rect rect;  // repaint rectangle; width 0 = the whole viewport
  std::function<void(PaintCases*)> build;
};

void PaintCases::Run(const PaintCase& c) {
  c.build(this);
  const Rect* rect = c.rect.width ? &c.rect : nullptr;
  ExpectGolden(c.name, PaintAll(rect));
}

// A table at (x, y) in `parent`: row groups of rows of cells, each cell
// 50x20 side by side with its flow block; `cells[g][r]` lists per cell
// {background, border, empty, placed}.
struct CellLook {
  uint32_t background;
  int32_t border;
  bool empty_hide;  // no content and empty-cells hide
  bool placed;      // the table's rows are placed
};
void Table(PaintCases* t, CellRef parent, int32_t x, int32_t y,
           const std::vector<std::vector<std::vector<CellLook>>>& groups) {
  RenderTree* tree = t->tree();
  CellRef table = Box_InsertKind12(tree, parent, 0);
  Box_SetI32(tree, table, lay::TABLE_X, x);
  Box_SetI32(tree, table, lay::TABLE_Y, y);
  int32_t row_y = 0;
  for (const auto& rows : groups) {
    CellRef group = Box_InsertKind14(tree, table, 0);
    for (const auto& cells : rows) {
      CellRef row = Box_InsertKind15(tree, group, 0);
      int32_t cell_x = 0;
      for (const CellLook& look : cells) {
        CellRef cell = Box_InsertKind16(tree, row, 0);
        Box_SetI32(tree, cell, lay::CELL_X, cell_x);
        Box_SetI32(tree, cell, lay::CELL_Y, row_y);
        Box_SetI32(tree, cell, lay::CELL_WIDTH, 50);
        Box_SetI32(tree, cell, paint::CELL_HEIGHT, 20);
        StyleRecord g;
        Lay_GetStyleGroup(tree, cell, BLOCK_STYLE1, 5, &g);
        g.value[SB_COLOR] = static_cast<int32_t>(look.background);
        for (int side = 0; side < 4; ++side) g.value[SB_BORDER_COLOR + side] = 0x808080;
        ASSERT_EQ(Lay_SetStyleGroup(tree, cell, BLOCK_STYLE1, &g), 1);
        Lay_GetStyleGroup(tree, cell, BLOCK_STYLE0, 4, &g);
        for (int side = 0; side < 4; ++side) g.value[lay::S4_BORDER_FIRST + side] = look.border;
        ASSERT_EQ(Lay_SetStyleGroup(tree, cell, BLOCK_STYLE0, &g), 1);
        CellRef flow = Box_AddKind8Group(tree, cell);
        CellRef block = t->Child(flow, 0, 0, 50, 20, {});
        Box_SetI32(tree, block, BLOCK_CODE, BLOCK_CODE_CELL);
        uint32_t state = 0;
        if (look.empty_hide) state |= paint::STATE_CELL_EMPTY | paint::STATE_EMPTY_CELLS_HIDE;
        if (look.placed) state |= paint::STATE_ROWS_PLACED;
        lay::SetState(tree, block, state, true);
        t->Child(block, 2, 2, 10, 10, {look.background ^ 0xFFFFFF});  // its content
        cell_x += 50;
      }
      row_y += 20;
    }
  }
}

// An absolutely positioned flow in a layer of `level`, anchored at
// `anchor` (its containing block) and standing in `holder`'s line
// container; one block of 200x40 with a blue background inside.
CellRef AbsoluteFlow(PaintCases* t, int32_t level, CellRef anchor, int32_t x, int32_t y) {
  CellRef flow = 0;
  t->Layer(t->rootLayer(), level, &flow);
  RenderTree* tree = t->tree();
  Box_SetI32(tree, flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
  Box_SetRef(tree, flow, GROUP_CONTAINING, anchor);
  Box_SetI32(tree, flow, lay::GROUP_X, x);
  Box_SetI32(tree, flow, lay::GROUP_Y, y);
  if (anchor) {
    CellRef container = t->Container(anchor);
    CellRef holder = Box_InsertKind27(tree, container, 0);
    Box_SetRef(tree, flow, GROUP_PLACEHOLDER, holder);
  }
  return t->Child(flow, 0, 0, 200, 40, {0x0000FF});
}

const PaintCase kPaintCases[] = {
    {"backgrounds_and_borders", {},
     [](PaintCases* t) {
       t->Root();
       t->SetPaint(t->root(), {0xEEEEEE});
       CellRef box = t->Child(t->root(), 10, 10, 100, 50, {0xFF0000, 138, 0x00FF00, kSolid});
       t->SetBorders(box, 2);
       // A bordered block without a background: only its bevel.
       CellRef frame = t->Child(box, 5, 5, 20, 20, {0xFF000000u, 138, 0x123456, kSolid});
       t->SetBorders(frame, 1);
     }},
    {"visibility_hidden", {},
     [](PaintCases* t) {
       t->Root();
       CellRef hidden = t->Child(t->root(), 0, 0, 100, 100, {0xFF0000, kHidden, 0, kSolid});
       t->SetBorders(hidden, 3);
       t->Child(hidden, 10, 10, 20, 20, {0x00FF00});  // visible inside: drawn
     }},
    {"overflow_hidden_clips", {},
     [](PaintCases* t) {
       t->Root();
       CellRef clip = t->Child(t->root(), 20, 30, 100, 60, {0xCCCCCC});
       t->SetBorders(clip, 4);
       lay::SetState(t->tree(), clip, lay::STATE_CLIPS, true);
       t->Child(clip, 50, 50, 200, 200, {0x00FF00});
       t->Child(t->root(), 0, 100, 240, 10, {0x0000FF});  // after it: the clip is back
     }},
    {"overflow_hidden_ancestor_clip", {},
     [](PaintCases* t) {
       t->Root();
       CellRef clip = t->Child(t->root(), 20, 30, 100, 60, {0xCCCCCC});
       lay::SetState(t->tree(), clip, lay::STATE_CLIPS, true);
       // The positioned flow starts inside the clipping block.
       AbsoluteFlow(t, 1, clip, 40, 10);
     }},
    {"negative_levels_under_the_flow", {},
     [](PaintCases* t) {
       t->Root();
       t->Child(t->root(), 0, 0, 240, 100, {0x111111});
       AbsoluteFlow(t, 2, 0, 0, 200);   // above
       AbsoluteFlow(t, -1, 0, 0, 150);  // below
       AbsoluteFlow(t, 0, 0, 0, 250);   // above, before level 2: layers sort by level
     }},
    {"culling_by_the_repaint_rect", {0, 100, 240, 50},
     [](PaintCases* t) {
       // Each block outside the rect holds a child that reaches into it: the
       // child shows whether the walk entered the block.
       t->Root();
       t->Child(t->root(), 0, 90, 240, 30, {0x222222});  // meets it
       CellRef culled = t->Child(t->root(), 0, 200, 240, 30, {0x333333});
       t->Child(culled, 0, -80, 10, 10, {0x3333FF});  // not drawn: its block was culled
       CellRef shrank = t->Child(t->root(), 0, 300, 240, 30, {0x444444});
       lay::SetState(t->tree(), shrank, lay::STATE_SHRANK, true);
       t->Child(shrank, 0, -180, 10, 10, {0x4444FF});  // drawn: a shrunk block is entered
       // Overflow of its content reaches into the rect: entered.
       CellRef overflowing = t->Child(t->root(), 0, 160, 240, 20, {0x555555});
       Box_SetRef(t->tree(), overflowing, BLOCK_EXTENTS, Box_NewExtents(t->tree()));
       Box_RaiseExtent3(t->tree(), overflowing, 30);
       t->Child(overflowing, 0, -30, 10, 10, {0x5555FF});
     }},
    {"empty_cells_hide_their_border", {},
     [](PaintCases* t) {
       t->Root();
       Table(t, t->root(), 10, 10,
             {{{{0xAA0000, 1, false, true}, {0x00AA00, 1, true, true}}}});
     }},
    {"unplaced_rows_stop_at_their_row_group", {},
     [](PaintCases* t) {
       t->Root();
       // The first cell of group one is not placed: its second cell and
       // second row wait; group two is painted, and so is what follows.
       Table(t, t->root(), 0, 0,
             {{{{0x110000, 0, false, false}, {0x220000, 0, false, true}},
               {{0x330000, 0, false, true}}},
              {{{0x000044, 0, false, true}}}});
       t->Child(t->root(), 0, 100, 240, 10, {0x0000FF});
     }},
    {"unformatted_blocks_skipped", {},
     [](PaintCases* t) {
       t->Root();
       CellRef pending = t->Child(t->root(), 0, 0, 240, 50, {0x111111});
       lay::SetState(t->tree(), pending, lay::STATE_STARTED, false);
     }},
    {"relative_offset_and_scroll", {},
     [](PaintCases* t) {
       t->Root();
       t->viewport()->scroll_x = 5;
       t->viewport()->scroll_y = 100;
       CellRef moved = t->Child(t->root(), 10, 120, 50, 50, {0xABCDEF});
       t->SetRelative(moved, 7, -3);
       t->Child(moved, 1, 1, 10, 10, {0x123456});
     }},
};

TEST_F(PaintCases, EveryCaseGivesItsGoldenLog) {
  for (const PaintCase& c : kPaintCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    tree_ = {};
    blocks_.clear();
    SetUp();
    Run(c);
  }
}

TEST_F(PaintCases, NothingIsPaintedWithoutARootLayerOrATarget) {
  EXPECT_EQ(PaintAll(), std::vector<std::string>{});
  Root();
  table_.begin_draw = nullptr;
  log_.clear();
  EXPECT_EQ(Paint_RepaintRect(&tree_, nullptr), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PaintCases, AClipThatCannotBeAllocatedLeavesTheContentUnpainted) {
  Root();
  CellRef clip = Child(root_, 20, 30, 100, 60, {0xCCCCCC});
  lay::SetState(&tree_, clip, lay::STATE_CLIPS, true);
  Child(clip, 50, 50, 200, 200, {0x00FF00});
  Child(root_, 0, 100, 240, 10, {0x0000FF});
  std::vector<void*> hog;
  for (int32_t size = 4096; size >= 8; size /= 2) {
    for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog.push_back(p);
  }
  std::vector<std::string> log = PaintAll();
  for (void* p : hog) Mem_Free(p);
  // The clipping block itself is drawn; what it would have clipped is not,
  // and the blocks after it are.
  EXPECT_EQ(log, (std::vector<std::string>{"fill 0,0,240,320 ffffff", "fill 20,30,100,60 cccccc",
                                           "fill 0,100,240,10 ff"}));
}

// ---- Hit testing ----

struct HitCase {
  const char* what;
  int32_t x, y;
  const char* want;  // the name of the block the test expects, "" none
};

class HitTests : public PaintCases {
 protected:
  // root (no background)
  //   panel 0,0 200x200 background
  //     plain 10,10 50x50 (no background)
  //     hidden 100,10 50x50 background, visibility hidden
  //     button 10,100 50x50, button bit, no background
  //   bare 0,250 240x50 (no background)
  //   a layer of level 1: over 150,150 50x50 background
  //   a layer of level -1: under 0,400 100x50 background (under the root flow)
  void SetUp() override {
    PaintCases::SetUp();
    Root();
    names_[root_] = "root";
    CellRef panel = Child(root_, 0, 0, 200, 200, {0xEEEEEE});
    names_[panel] = "panel";
    names_[Child(panel, 10, 10, 50, 50, {})] = "plain";
    names_[Child(panel, 100, 10, 50, 50, {0xFF0000, kHidden})] = "hidden";
    CellRef button = Child(panel, 10, 100, 50, 50, {});
    lay::SetState(&tree_, button, PAINT_STATE_BUTTON, true);
    names_[button] = "button";
    names_[Child(root_, 0, 250, 240, 50, {})] = "bare";
    CellRef flow = 0;
    Layer(tree_.rootBox, 1, &flow);
    Box_SetI32(&tree_, flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    names_[Child(flow, 150, 150, 50, 50, {0x00FF00})] = "over";
    Layer(tree_.rootBox, -1, &flow);
    Box_SetI32(&tree_, flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    names_[Child(flow, 0, 400, 100, 50, {0x0000FF})] = "under";
  }
  std::string Name(CellRef box) { return box ? names_[box] : ""; }
  std::map<CellRef, std::string> names_;
};

TEST_F(HitTests, ThePointFindsTheTopmostAnsweringBlock) {
  const HitCase cases[] = {
      {"a block with a background", 5, 5, "panel"},
      {"a block without one: the innermost one with a background", 20, 20, "panel"},
      {"visibility hidden falls through to the block below", 120, 20, "panel"},
      {"a button's block answers itself", 20, 120, "button"},
      {"a layer above the flow wins", 160, 160, "over"},
      {"empty space without backgrounds: the fallback", 20, 260, "bare"},
      {"below every block of the flow: the root as fallback", 200, 500, "root"},
      {"the layer under the flow answers when the flow has no background", 10, 410, "under"},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(Name(Paint_HitTest(&tree_, c.x, c.y, nullptr)), c.want) << c.what;
  }
}

TEST_F(HitTests, PointsAreInViewportCoordinates) {
  frame_->viewport.scroll_y = 150;
  EXPECT_EQ(Name(Paint_HitTest(&tree_, 5, 0, nullptr)), "panel");   // document 5,150
  EXPECT_EQ(Name(Paint_HitTest(&tree_, 5, 60, nullptr)), "root");   // document 5,210
  EXPECT_EQ(Name(Paint_HitTest(&tree_, 5, 110, nullptr)), "bare");  // document 5,260
}

TEST_F(HitTests, ARootWithABackgroundAnswersOverTheLayerUnderIt) {
  SetPaint(root_, {0xFFFFFF});
  EXPECT_EQ(Name(Paint_HitTest(&tree_, 10, 410, nullptr)), "root");
}

// Layers, and blocks in a flow, nested 100,000 deep (as deep as a page may
// nest positioned boxes or blocks) are painted, hit and searched for the
// caret without a machine stack per level: the box at the bottom of each
// chain answers at its point; the caret, behind the flow, goes to the end
// of the flow's block above the point.
TEST_F(HitTests, ChainsNestedHundredThousandDeepAnswerFromTheirBottom) {
  constexpr int kDepth = 100000;
  struct Chain {
    const char* what;
    bool layers;           // a chain of layers (else of blocks in the root's flow)
    int32_t level;         // the layers' level
    int32_t y;             // the bottom box's top (document)
    uint32_t colour;       // its background
    const char* position;  // what the caret's search answers at its point
  };
  const Chain chains[] = {
      {"layers in front of the flow", true, 1, 205, 0x112233, "deep"},
      {"layers behind the flow", true, -1, 225, 0x445566, "panel"},
      {"blocks", false, 0, 300, 0x778899, "deep"},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    CellRef deep = 0, top = 0;
    if (c.layers) {
      CellRef layer = tree_.rootBox, flow = 0;
      for (int i = 0; i < kDepth; ++i) {
        layer = Layer(layer, c.level, &flow);
        ASSERT_NE(layer, 0u);
        if (i == 0) top = layer;
        Box_SetI32(&tree_, flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
      }
      deep = Child(flow, 200, c.y, 20, 20, {c.colour});
    } else {
      CellRef block = root_;
      for (int i = 0; i < kDepth; ++i) {
        block = Child(block, 0, i == 0 ? c.y : 0, 240, 20, {});
        ASSERT_NE(block, 0u);
        if (i == 0) top = block;
      }
      deep = Child(block, 200, 0, 20, 20, {c.colour});
    }
    ASSERT_NE(deep, 0u);
    names_[deep] = "deep";
    EXPECT_EQ(Name(Paint_HitTest(&tree_, 205, c.y + 5, nullptr)), "deep");
    HitPosition at{};
    EXPECT_EQ(Name(Paint_PositionAtPoint(&tree_, 205, c.y + 5, &at)), c.position);
    const std::vector<std::string> log = PaintAll();
    const std::string fill = "fill 200," + std::to_string(c.y) + ",20,20 " + Hex(c.colour);
    EXPECT_NE(std::find(log.begin(), log.end(), fill), log.end()) << fill;
    names_.erase(deep);
    Box_FreeSubtree(&tree_, top);  // the next chain takes the memory
  }
}

}  // namespace
}  // namespace paint_test

namespace paint_test {
namespace {

TEST_F(PaintCases, HitTestsStopAtARowGroupWhoseRowsAreNotPlaced) {
  Root();
  Table(this, root_, 0, 0,
        {{{{0x110000, 0, false, false}, {0x220000, 0, false, true}}},
         {{{0x000044, 0, false, true}}}});
  // The first cell's content answers; the second cell waits for its rows;
  // the next row group answers again.
  CellRef first = Paint_HitTest(&tree_, 5, 5, nullptr);
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, root_);
  EXPECT_EQ(Paint_HitTest(&tree_, 55, 5, nullptr), root_);
  CellRef later = Paint_HitTest(&tree_, 5, 25, nullptr);
  EXPECT_NE(later, root_);
  EXPECT_NE(later, first);
}

}  // namespace
}  // namespace paint_test
