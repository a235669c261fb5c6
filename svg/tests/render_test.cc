// The update and paint passes and focus over render trees built from
// documents: damage, text layout with anchors and slicing, paints and
// gradients set up from properties, pixels in format-27 surfaces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/decoded_image.h"
#include "svg/focus.h"
#include "svg/paint.h"
#include "svg/raster/results.h"
#include "svg/tests/build_fixture.h"
#include "svg/update.h"

namespace {

// A font service whose characters all advance half the size.
void* CreateFont(void*, FrameRecord*, const char*, const FontServiceDescription* d, int32_t) {
  // The font handle is just a heap integer holding the size, which the other callbacks read back
  // and ReleaseFont deletes. Sizes below 1 count as 1.
  return new int32_t(d->size < 1 ? 1 : d->size);
}
void ReleaseFont(void*, FrameRecord*, void* font) { delete static_cast<int32_t*>(font); }
int32_t Width(void*, FrameRecord*, void* font, const uint8_t*, int32_t length, int32_t) {
  // The characters themselves are ignored, so layouts can be worked out by hand: at size 20 each
  // takes 10, and at size 10 each takes 5. The halving is an integer one, so an odd size rounds
  // down.
  return length * (*static_cast<int32_t*>(font) / 2);
}
int32_t Metrics(void*, FrameRecord*, void* font, int32_t out[5]) {
  const int32_t size = *static_cast<int32_t*>(font);
  out[0] = size * 3 / 4;
  // Taken as the remainder, so the first two values add up to the size despite rounding: size 20
  // gives 15 and 5, size 10 gives 7 and 3.
  out[1] = size - out[0];
  out[2] = size;
  out[3] = out[4] = 0;
  return out[0];
}
void Draw(void*, FrameRecord*, PixelSurface* surface, void* font, const uint8_t*, int32_t length,
          int32_t, int32_t x, int32_t y, int32_t, int32_t height, uint32_t colour) {
  // The same half-size advance as in Width, so the painted box is exactly as wide as the layout
  // measured it. A run is one solid box, spaces included.
  const int32_t advance = *static_cast<int32_t*>(font) / 2;
  const Rect box = {x, y, length * advance, height};
  Ras_FillSurfaceRect(surface, &box, colour);
}
const FontServiceFuncs kBoxFont = {CreateFont, ReleaseFont, Width, Metrics, Draw};

class RenderFixture : public SvgBuildFixture {
 protected:
  // Sets the table in the raster context of the current tree; the test that calls Reset calls this
  // again before building anew.
  void UseBoxFont() { Ras_ContextSetTextFuncs(&tree_.raster, &kBoxFont); }
  // Goes from the text node to its child at the given index, counted from 0, and collects the runs
  // that are that child's children. The runs are copied, so they can still be compared after the
  // tree is rebuilt. With no child at that index the result is empty.
  std::vector<SvgTextRun> Runs(const char* id, int index = 0) {
    CellRef text = FirstNode(id);
    CellRef drawable = Coll_TreeLinks(&tree_.store, text)->first_child;
    for (int i = 0; i < index && drawable != 0; ++i)
      drawable = Coll_TreeLinks(&tree_.store, drawable)->next;
    std::vector<SvgTextRun> runs;
    for (CellRef r = drawable != 0 ? Coll_TreeLinks(&tree_.store, drawable)->first_child : 0; r != 0;
         r = Coll_TreeLinks(&tree_.store, r)->next)
      runs.push_back(*static_cast<SvgTextRun*>(Svg_TreeRecord(&tree_, r)));
    return runs;
  }
  std::string RunText(const SvgTextRun& run) {
    // A run holds only an offset and a length into the document's character data, so it has to be
    // read while the document it came from is still in place.
    return std::string(Doc_TextBase(&doc_->document()->tree) + run.offset, run.length);
  }
  // The item a node's properties set up, with its bounds.
  void SetUpItem(const char* id, RasterDrawItem* item, SvgItemContext* context, int32_t width,
             int32_t height) {
    CellRef node = FirstNode(id);
    ASSERT_NE(node, 0u);
    // The bounds come from the node as the last update left them, so a test calls Update before
    // setting up an item.
    Rect bounds = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, node))->bounds;
    bounds_ = bounds;
    Svg_NodeGetCtm(&tree_, node, &ctm_);
    // The item is set up from these locked properties, and they stay locked until Release, so each
    // SetUpItem needs its Release.
    Svg_NodeLockProperties(&tree_, node, &view_lock_);
    Ras_ItemInit(&tree_.raster, item);
    // The viewport size is passed in 1/256 units: a width of 100 becomes 25600. It is what
    // percentages are measured against, so it should match the size given to Update.
    Svg_ItemSetup(item, &tree_, &view_lock_, context, &doc_->document()->geometry, &ctm_,
                  width * 256, height * 256, &bounds_);
  }
  void Release(RasterDrawItem* item, SvgItemContext* context) {
    // Undone in reverse order: the item goes first, while the properties it was set up from are
    // still locked.
    Svg_ItemRelease(item, context);
    Svg_NodeUnlockProperties(&view_lock_);
  }
  // Members rather than locals, because their addresses go into the item's setup and must stay
  // valid after SetUpItem returns. There is one set of them, so one item is set up and released
  // before the next.
  Rect bounds_{};
  GeoMatrix ctm_{};
  SvgPropertyView view_lock_{};
};

// Expected colours pass through the engine's own conversion to 16 bits, so they can be compared
// directly with what Canvas reads back. Shades that differ only in the lowest bits of a channel
// can come out equal.
uint16_t Pixel(uint32_t colour) { return Ras_ColorTo555(colour); }

TEST_F(RenderFixture, AnUpdateWithoutChangesDamagesNothing) {
  Build("<rect id='r' x='10' y='10' width='20' height='20' fill='red'/>");
  ASSERT_EQ(RunJobs(), 0);
  Rect damage;
  // The first update of a new tree damages the whole shape, 10..30, and leaves the tree clean for
  // the second one.
  ASSERT_EQ(Update(100, 100, kSvgNoTimeLimit, &damage), 0);
  EXPECT_EQ(damage.x, 10);
  EXPECT_EQ(damage.width, 20);
  EXPECT_EQ(Svg_TreeIsClean(&tree_), 1);
  int calls = 0;
  // With a limit of 0 the pass gives up control so often that the number of calls shows how much
  // of the tree it visited.
  ASSERT_EQ(Update(100, 100, 0, &damage, &calls), 0);
  EXPECT_EQ(calls, 2);  // entering and leaving the top node alone, found clean
  EXPECT_TRUE(Rect_IsEmpty(&damage));
}

TEST_F(RenderFixture, AMovedShapeDamagesItsOldAndNewRectangles) {
  Build("<rect id='r' x='10' y='10' width='20' height='20'/>"
        "<rect id='s' x='60' y='60' width='5' height='5'/>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(100, 100), 0);
  CellRef node = FirstNode("r");
  Rect bounds_before = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, node))->bounds;
  // Matrix entries are 16.16 fixed point, so 65536 is 1, and the third entry moves the shape 30
  // units along x.
  GeoMatrix moved = {65536, 0, 30 * 65536, 0, 65536, 0};
  ASSERT_EQ(Svg_NodeSetLocalMatrix(&tree_, node, &moved), 1);
  Svg_NodeInvalidate(&tree_, node);
  Rect damage;
  ASSERT_EQ(Update(100, 100, kSvgNoTimeLimit, &damage), 0);
  EXPECT_EQ(damage.x, 10);
  EXPECT_EQ(damage.y, 10);
  // Had the untouched s at 60..65 been damaged as well, the width would be 55.
  EXPECT_EQ(damage.width, 50);  // 10..30 before, 40..60 after
  EXPECT_EQ(damage.height, 20);
  Rect bounds_after = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, node))->bounds;
  // The bounds are in the shape's own coordinates and do not change when its matrix does. The
  // node's rect is on the surface and goes from 10 to 40.
  EXPECT_TRUE(Rect_Equals(&bounds_before, &bounds_after));
  EXPECT_EQ(Svg_TreeNode(&tree_, node)->rect.x, 40);
}

TEST_F(RenderFixture, TextPiecesFollowThePositionLists) {
  UseBoxFont();
  Build("<text id='t' x='10 20 30' y='50' font-size='20'>abcdef</text>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(200, 100), 0);
  std::vector<SvgTextRun> runs = Runs("t");
  ASSERT_EQ(runs.size(), 3u);
  // Each listed x starts a new piece, and the last one takes all the characters left over: three
  // positions for six characters give a, b and cdef.
  const char* texts[] = {"a", "b", "cdef"};
  const Fx8 xs[] = {10 * 256, 20 * 256, 30 * 256};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(RunText(runs[i]), texts[i]);
    EXPECT_EQ(runs[i].x, xs[i]);
    EXPECT_EQ(runs[i].y, 50 * 256);
  }
}

TEST_F(RenderFixture, TextAnchorMiddleShiftsOnce) {
  UseBoxFont();
  // Ten characters of 10 units: 100 wide.
  Build("<text id='t' x='100' y='50' font-size='20' text-anchor='middle'>abcdefghij</text>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(200, 100), 0);
  std::vector<SvgTextRun> runs = Runs("t");
  ASSERT_EQ(runs.size(), 1u);
  // The text is 100 wide and its middle belongs at x 100, so it starts at 100 - 50 = 50.
  EXPECT_EQ(runs[0].x, 50 * 256);
  CellRef drawable = Coll_TreeLinks(&tree_.store, FirstNode("t"))->first_child;
  // The drawable's bounds follow the shift too; they are in whole units, whereas a run's x is in
  // 1/256 units.
  EXPECT_EQ(reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, drawable))->bounds.x, 50);
  // The update is run again on laid-out text. If the anchor's shift were applied to the already
  // shifted run, it would land at 0 instead of 50.
  ASSERT_EQ(Update(200, 100), 0);
  EXPECT_EQ(Runs("t")[0].x, 50 * 256);
}

TEST_F(RenderFixture, SlicedPassesGiveTheSameRunsAndPixels) {
  // Mixes a plain shape, text cut into five pieces and a stroked circle, so that the slices fall
  // into different kinds of work.
  const std::string body =
      "<rect x='5' y='5' width='50' height='30' fill='blue'/>"
      "<text id='t' x='10 20 30 40 50' y='60' font-size='10' fill='green'>abcdefghijkl</text>"
      "<circle cx='70' cy='70' r='20' fill='red' stroke='black' stroke-width='3'/>";
  UseBoxFont();
  Build(body);
  ASSERT_EQ(RunJobs(), 0);
  Rect whole_damage;
  ASSERT_EQ(Update(100, 100, kSvgNoTimeLimit, &whole_damage), 0);
  // Copied now, because Reset below discards the tree they are read from.
  std::vector<SvgTextRun> whole_runs = Runs("t");
  Canvas whole(27, 100, 100);
  ASSERT_EQ(Paint(&whole), 0);

  Reset();
  UseBoxFont();
  Build(body);
  int result = SVG_OUT_OF_TIME, build_calls = 0;
  // A limit of 0 makes each call stop early with SVG_OUT_OF_TIME, and the next call goes on from
  // there. The bound keeps a build that makes no progress from looping for ever; the assertion
  // after the loop then fails.
  while (result == SVG_OUT_OF_TIME && build_calls < 10000) {
    result = RunJobs(0);
    ++build_calls;
  }
  ASSERT_EQ(result, 0);
  // Shows that the build really was interrupted. Without this, and the two counts below, the
  // comparison could be between two unsliced drawings.
  EXPECT_GT(build_calls, 5);
  Rect sliced_damage;
  int update_calls = 0, paint_calls = 0;
  ASSERT_EQ(Update(100, 100, 0, &sliced_damage, &update_calls), 0);
  std::vector<SvgTextRun> sliced_runs = Runs("t");
  Canvas sliced(27, 100, 100);
  ASSERT_EQ(Paint(&sliced, 0, &paint_calls), 0);
  EXPECT_GT(update_calls, 8);
  EXPECT_GT(paint_calls, 8);
  EXPECT_TRUE(Rect_Equals(&whole_damage, &sliced_damage));
  ASSERT_EQ(whole_runs.size(), sliced_runs.size());
  for (size_t i = 0; i < whole_runs.size(); ++i) {
    EXPECT_EQ(whole_runs[i].x, sliced_runs[i].x);
    EXPECT_EQ(whole_runs[i].length, sliced_runs[i].length);
  }
  // Compares the whole surfaces byte for byte, so a difference at a slice boundary shows wherever
  // it falls.
  EXPECT_EQ(whole.Bytes(), sliced.Bytes());
}

TEST_F(RenderFixture, PaintsFromProperties) {
  struct Case {
    const char* name;
    const char* body;
    uint32_t fill_type;
    uint32_t colour;
    // On a scale of 0 to 255: an opacity of 0.5 is 127.5 and is expected as 128.
    int32_t opacity;
  };
  // Gradients that cannot vary. One stop paints as its plain colour and no stop paints nothing. In
  // same both ends lie at x 0.5, and in flat the radius is 0, so the colour of the last stop,
  // blue, is expected for both.
  const char* kGrads =
      "<defs><linearGradient id='one'><stop offset='0' stop-color='#00ff00'/></linearGradient>"
      "<linearGradient id='none'/>"
      "<linearGradient id='same' x1='0.5' x2='0.5'><stop offset='0' stop-color='red'/>"
      "<stop offset='1' stop-color='blue'/></linearGradient>"
      "<radialGradient id='flat' r='0'><stop offset='0' stop-color='red'/>"
      "<stop offset='1' stop-color='#0000ff'/></radialGradient></defs>";
  const Case cases[] = {
      {"one stop", "<rect id='r' width='9' height='9' fill='url(#one)'/>", RAS_PAINT_COLOR,
       0x00FF00, 255},
      {"no stop", "<rect id='r' width='9' height='9' fill='url(#none)'/>", RAS_PAINT_NONE, 0, 255},
      {"coinciding points", "<rect id='r' width='9' height='9' fill='url(#same)'/>",
       RAS_PAINT_COLOR, 0x0000FF, 255},
      {"radius 0", "<rect id='r' width='9' height='9' fill='url(#flat)'/>", RAS_PAINT_COLOR,
       0x0000FF, 255},
      {"opacity 1.0", "<rect id='r' width='9' height='9' fill='red' fill-opacity='1.0'/>",
       RAS_PAINT_COLOR, 0xFF0000, 255},
      {"opacity 0.5", "<rect id='r' width='9' height='9' fill='red' fill-opacity='0.5'/>",
       RAS_PAINT_COLOR, 0xFF0000, 128},
      {"currentColor", "<rect id='r' width='9' height='9' color='#123456' fill='currentColor'/>",
       RAS_PAINT_COLOR, 0x123456, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the id r and the gradient ids, so each starts from an empty tree.
    Reset();
    Build(std::string(kGrads) + c.body);
    ASSERT_EQ(RunJobs(), 0);
    ASSERT_EQ(Update(100, 100), 0);
    RasterDrawItem item;
    SvgItemContext context;
    SetUpItem("r", &item, &context, 100, 100);
    EXPECT_EQ(uint32_t(item.fill.type), c.fill_type);
    // The colour is compared only where the fill is a plain colour; the case without stops has
    // none to compare. The mask drops the top byte, leaving red, green and blue.
    if (c.fill_type == RAS_PAINT_COLOR) {
      EXPECT_EQ(item.fill.colour & 0xFFFFFF, c.colour);
    }
    EXPECT_EQ(item.fill.opacity, c.opacity);
    Release(&item, &context);
  }
}

// In fixed point: the viewport's diagonal over 1.4140625.
TEST_F(RenderFixture, StrokeWidthPercentOfTheNormalizedDiagonal) {
  // 300 by 400 has a diagonal of 500; over 1.4140625 that is about 353.6, and a tenth of it is
  // 35.36. The larger case is ten times that size, to show that the squares of big sides do not
  // spoil the result, and an empty viewport must give 0.
  const struct {
    int32_t width, height;
    double stroke;  // 10 percent of the normalized diagonal
  } kCases[] = {{300, 400, 35.36}, {100, 100, 10.0}, {3000, 4000, 353.6}, {0, 0, 0.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.width);
    Reset();
    Build("<rect id='r' width='9' height='9' stroke='black' stroke-width='10%'/>");
    ASSERT_EQ(RunJobs(), 0);
    ASSERT_EQ(Update(c.width, c.height), 0);
    RasterDrawItem item;
    SvgItemContext context;
    SetUpItem("r", &item, &context, c.width, c.height);
    // The item's width is in 1/256 units. The relative part of the tolerance allows for the
    // rounded divisor, and the fixed 0.01 covers the 1/256 steps and keeps the zero case from
    // demanding a margin of 0.
    EXPECT_NEAR(item.style.width / 256.0, c.stroke, c.stroke * 0.001 + 0.01);
    Release(&item, &context);
  }
}

TEST_F(RenderFixture, GradientUnitSystems) {
  Build("<defs><linearGradient id='user' gradientUnits='userSpaceOnUse' x1='0' x2='50%'>"
        "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
        "<linearGradient id='box'><stop offset='0' stop-color='red'/>"
        "<stop offset='1' stop-color='blue'/></linearGradient></defs>"
        "<rect id='u' x='10' y='20' width='100' height='50' fill='url(#user)'/>"
        "<rect id='b' x='10' y='20' width='100' height='50' fill='url(#box)'/>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(200, 100), 0);
  RasterDrawItem item;
  SvgItemContext context;
  SetUpItem("u", &item, &context, 200, 100);
  EXPECT_EQ(uint32_t(item.fill.type), uint32_t(RAS_PAINT_LINEAR));
  EXPECT_EQ(item.fill.vector.x, 100 * 256);  // 50 % of the viewport's 200
  // In user space the gradient's coordinates are used as they are, so the matrix does not scale by
  // the shape's width.
  EXPECT_EQ(item.fill.matrix.m00, 65536);
  // Released before the next item is set up, since both use the fixture's single set of bounds,
  // matrix and property lock.
  Release(&item, &context);
  SetUpItem("b", &item, &context, 200, 100);
  EXPECT_EQ(item.fill.vector.x, 256);  // the unit square ...
  EXPECT_EQ(item.fill.matrix.m00, 100 * 65536);  // ... onto the bounds
  // The offsets are the bounds' corner, so the unit square's right edge, x 1, lands at 10 + 100 =
  // 110, the right edge of the rectangle.
  EXPECT_EQ(item.fill.matrix.m02, 10 * 65536);
  EXPECT_EQ(item.fill.matrix.m11, 50 * 65536);
  EXPECT_EQ(item.fill.matrix.m12, 20 * 65536);
  Release(&item, &context);
}

TEST_F(RenderFixture, ShapesPaintInDocumentOrder) {
  auto canvas = Render("<rect x='10' y='10' width='40' height='40' fill='red'/>"
                       "<rect x='30' y='30' width='40' height='40' fill='#0000ff'/>"
                       "<rect x='0' y='80' width='10' height='10' fill='red' visibility='hidden'/>"
                       "<g display='none'><rect x='80' y='0' width='10' height='10'/></g>"
                       "<rect x='80' y='80' width='10' height='10' fill='none'/>",
                       100, 100);
  EXPECT_EQ(canvas->At(15, 15), Pixel(0xFF0000));
  // This point is in the overlap, 30..50 both ways, where the later blue rectangle must cover the
  // red one.
  EXPECT_EQ(canvas->At(40, 40), Pixel(0x0000FF));
  EXPECT_EQ(canvas->At(60, 60), Pixel(0x0000FF));
  // The last three points lie inside shapes that must leave the background white, each for its own
  // reason: hidden visibility, a parent with display none, and a fill of none without a stroke.
  EXPECT_EQ(canvas->At(5, 85), Pixel(0xFFFFFF));
  EXPECT_EQ(canvas->At(85, 5), Pixel(0xFFFFFF));
  EXPECT_EQ(canvas->At(85, 85), Pixel(0xFFFFFF));
}

TEST_F(RenderFixture, PropertiesInheritDownTheTree) {
  auto canvas = Render("<g fill='red' stroke='#0000ff' stroke-width='4'>"
                       "<rect x='10' y='10' width='30' height='30'/>"
                       "<g fill='#00ff00'><rect x='60' y='10' width='30' height='30'/></g></g>"
                       "<rect x='10' y='60' width='30' height='30'/>"
                       "<g fill='#00ff00'><rect x='60' y='60' width='30' height='30' fill='inherit'"
                       " style='stroke: inherit'/></g>",
                       100, 100);
  EXPECT_EQ(canvas->At(75, 75), Pixel(0x00FF00));  // "inherit" takes the group's fill
  EXPECT_EQ(canvas->At(25, 25), Pixel(0xFF0000));
  // A stroke of 4 is centred on the outline at x 10, so it covers 8..12 and hides the fill there.
  EXPECT_EQ(canvas->At(10, 25), Pixel(0x0000FF));
  EXPECT_EQ(canvas->At(75, 25), Pixel(0x00FF00));
  // The inner group replaces only the fill; the stroke still comes from the outer group.
  EXPECT_EQ(canvas->At(60, 25), Pixel(0x0000FF));
  EXPECT_EQ(canvas->At(25, 75), Pixel(0x000000));  // outside the groups: the initial black
  EXPECT_EQ(canvas->At(10, 75), Pixel(0x000000));
  // With a stroke of 4 as in the first group, x 8 would be painted.
  EXPECT_EQ(canvas->At(8, 75), Pixel(0xFFFFFF));   // and no stroke
}

TEST_F(RenderFixture, AViewBoxAndAUseScaleTheDrawing) {
  auto canvas = Render("<defs><rect id='r' width='10' height='10' fill='#00ff00'/></defs>"
                       "<use xlink:href='#r' x='20' y='5'/>",
                       100, 100, " viewBox='0 0 50 50'");
  EXPECT_EQ(canvas->At(45, 15), Pixel(0x00FF00));  // (20..30, 5..15) doubled
  // The scaled square covers 40..60 by 10..30, so this point is left of it, and the next one lies
  // just past its lower right corner.
  EXPECT_EQ(canvas->At(35, 15), Pixel(0xFFFFFF));
  EXPECT_EQ(canvas->At(61, 31), Pixel(0xFFFFFF));
}

TEST_F(RenderFixture, SvgFontGlyphsAreDrawn) {
  auto canvas = Render(
      "<defs><font horiz-adv-x='1000'><font-face font-family='Blocks' units-per-em='1000'/>"
      "<glyph unicode='A' d='M0 0 L1000 0 L1000 1000 L0 1000 Z'/></font></defs>"
      "<text id='t' x='10' y='50' font-family='Blocks' font-size='20' fill='red'>AxA</text>",
      100, 100);
  // Each A fills 20 by 20 above the baseline; x has no glyph and takes 20.
  EXPECT_EQ(canvas->At(15, 40), Pixel(0xFF0000));
  EXPECT_EQ(canvas->At(35, 40), Pixel(0xFFFFFF));
  EXPECT_EQ(canvas->At(55, 40), Pixel(0xFF0000));
  // Font outlines have y pointing up, so the glyph belongs at 30..50, above the baseline at 50. If
  // the axis were not turned over, this point below the baseline would be red.
  EXPECT_EQ(canvas->At(15, 55), Pixel(0xFFFFFF));
  std::vector<SvgTextRun> runs = Runs("t");
  // The character without a glyph stands in a run of its own between the two A runs, so the last A
  // starts at 10 + 20 + 20 = 50.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].x, 50 * 256);
}

TEST_F(RenderFixture, FocusNavigation) {
  Build("<a id='a1'><rect width='10' height='10'/></a>"
        "<g display='none'><a id='hidden'><rect x='20' width='10' height='10'/></a></g>"
        "<a id='empty'><rect x='20' width='0' height='10'/></a>"
        "<a id='a2'><rect id='inner' x='40' width='10' height='10'/></a>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(100, 100), 0);
  CellRef a1 = FirstNode("a1"), a2 = FirstNode("a2");
  EXPECT_EQ(Svg_NodeIsFocusable(&tree_, a1), 1);
  // The two links that cannot take focus show nothing: one is in a group that is not displayed,
  // the other holds a rectangle of zero width.
  EXPECT_EQ(Svg_NodeIsFocusable(&tree_, FirstNode("hidden")), 0);
  EXPECT_EQ(Svg_NodeIsFocusable(&tree_, FirstNode("empty")), 0);
  EXPECT_EQ(Svg_FocusFirst(&tree_), a1);
  // Goes straight from a1 to a2, past both of the links that show nothing.
  EXPECT_EQ(Svg_FocusNext(&tree_, a1), a2);
  // Navigation does not wrap round: past the last link, and before the first one below, the answer
  // is 0.
  EXPECT_EQ(Svg_FocusNext(&tree_, a2), 0u);
  EXPECT_EQ(Svg_FocusPrevious(&tree_, a2), a1);
  EXPECT_EQ(Svg_FocusPrevious(&tree_, a1), 0u);
  // Going back from no node at all gives no node, not the last link.
  EXPECT_EQ(Svg_FocusPrevious(&tree_, 0), 0u);
  // A point hit on the rectangle leads to the link around it.
  EXPECT_EQ(Svg_FocusableAncestor(&tree_, FirstNode("inner")), a2);
  Svg_TreeSetFocus(&tree_, a2);
  // Freeing the node that has the focus must clear the focus, or the tree would go on naming a
  // node that is gone.
  Svg_NodeFree(&tree_, a2);
  EXPECT_EQ(Svg_TreeGetFocus(&tree_), 0u);
}

// Painted, a turned circle keeps the rectangle its outline covers (not the
// larger box of its turned user bounds): moved, it damages only that.
TEST_F(RenderFixture, APaintedShapeKeepsTheRectangleItCovers) {
  auto canvas = Render("<circle id='c' cx='0' cy='0' r='10' fill='red' "
                       "transform='translate(30 30) rotate(45)'/>",
                       100, 100);
  CellRef node = FirstNode("c");
  const Rect drawn = Svg_TreeNode(&tree_, node)->rect;
  // The circle covers 20..40, and one pixel is allowed on each side. The box of its turned bounds
  // would be about 28.3 wide, reaching from about 15.9 to 44.1, and would fail these limits.
  EXPECT_GE(drawn.x, 19);
  EXPECT_LE(drawn.x + drawn.width, 41);
  EXPECT_GE(drawn.y, 19);
  EXPECT_LE(drawn.y + drawn.height, 41);
  EXPECT_EQ(canvas->At(30, 30), Pixel(0xFF0000));
  // The column just outside the rectangle is still white, so the rectangle is not too small for
  // what was painted.
  EXPECT_EQ(canvas->At(drawn.x - 1, 30), Pixel(0xFFFFFF));
  // 46341 is 0.7071 in 16.16, the sine and cosine of 45 degrees. The turn stays the same and only
  // the centre moves, from x 30 to 60.
  GeoMatrix moved = {46341, -46341, 60 * 65536, 46341, 46341, 30 * 65536};
  ASSERT_EQ(Svg_NodeSetLocalMatrix(&tree_, node, &moved), 1);
  Svg_NodeInvalidate(&tree_, node);
  Rect damage;
  ASSERT_EQ(Update(100, 100, kSvgNoTimeLimit, &damage), 0);
  EXPECT_EQ(damage.x, drawn.x) << "the old part starts where the circle was drawn";
}

TEST_F(RenderFixture, DeviceRectanglesMapBackThroughTheViewBox) {
  Build("<rect id='r' x='200' y='200' width='40' height='40'/>", " width='400' height='400' "
                                                                "viewBox='0 0 800 800'");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(400, 400), 0);
  CellRef node = FirstNode("r");
  Rect device = Svg_TreeNode(&tree_, node)->rect;
  // 800 user units are shown on 400 pixels, a scale of one half: 200 becomes 100 and the width of
  // 40 becomes 20.
  EXPECT_EQ(device.x, 100);
  EXPECT_EQ(device.width, 20);
  // The same surface size as in the update above, so the way back undoes the same scale.
  GeoPoint size = {400, 400};
  GeoRect user;
  ASSERT_EQ(Svg_NodeDocumentRect(&tree_, node, &size, &user), 0);
  // The user rectangle is in 1/256 units and matches the attributes in the markup, not the halved
  // pixels.
  EXPECT_EQ(user.x, 200 * 256);
  EXPECT_EQ(user.y, 200 * 256);
  EXPECT_EQ(user.width, 40 * 256);
  EXPECT_EQ(user.height, 40 * 256);
}

// An 8 by 8 green image, shown in format 27.
class ImageFixture : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    Img_InitFormatTable(&table_, TestRegistry());
    Img_SetTableEntry(&table_, PIX_FMT_TRGB32, PIX_FMT_ARGB1555);
    image_ = Img_Create(&table_);
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 8, 8), 1);
    // The frame's pixels are written between the lock and the unlock.
    PixelSurface* frame = Img_LockFrame(image_, 0);
    const Rect whole = {0, 0, 8, 8};
    Ras_FillSurfaceRect(frame, &whole, 0x0000FF00);
    Img_UnlockFrame(image_, 0);
  }
  void TearDown() override {
    // The tree goes first, as it may still refer to the attached image; then the image, and last
    // the format table it was created from.
    RenderFixture::TearDown();
    Img_Destroy(image_);
    Img_TermFormatTable(&table_);
  }
  ImageFormatTable table_{};
  MemHandle image_ = nullptr;
};

TEST_F(ImageFixture, AnAttachedImageIsDrawnInItsBox) {
  Build("<image id='i' x='10' y='10' width='40' height='20' xlink:href='a.png'/>");
  ASSERT_EQ(RunJobs(), 0);
  // The test hands the image over itself instead of loading a.png. The jobs are run again after
  // this, so the attachment is worked in before the update.
  ASSERT_EQ(Svg_ViewAttachImage(&view_, doc_->document(), doc_->ById("i"), image_), 0);
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Update(100, 100), 0);
  Canvas canvas(27, 100, 100);
  ASSERT_EQ(Paint(&canvas), 0);
  EXPECT_EQ(canvas.At(12, 12), Pixel(0x00FF00));
  // With the point above, this shows the square image covering all of the 40 by 20 box, 10..50 by
  // 10..30. Fitted with its proportions kept, it would leave both points white.
  EXPECT_EQ(canvas.At(48, 28), Pixel(0x00FF00));
  // Two pixels past the right edge of the box, so the image does not spill out of it.
  EXPECT_EQ(canvas.At(52, 28), Pixel(0xFFFFFF));
}

// An image whose box would overflow fixed point is skipped like such a
// shape; the circle beside it is drawn.
TEST_F(ImageFixture, AnOverflowingImageIsSkipped) {
  Build("<image id='i' x='0' y='0' width='4000000' height='4000000' xlink:href='a.png'/>"
        "<circle cx='50' cy='50' r='20' fill='red'/>");
  ASSERT_EQ(RunJobs(), 0);
  ASSERT_EQ(Svg_ViewAttachImage(&view_, doc_->document(), doc_->ById("i"), image_), 0);
  ASSERT_EQ(RunJobs(), 0);
  // Skipping the image is not an error: the update and the paint still return 0.
  ASSERT_EQ(Update(100, 100), 0);
  Canvas canvas(27, 100, 100);
  ASSERT_EQ(Paint(&canvas), 0);
  EXPECT_EQ(canvas.At(50, 50), Pixel(0xFF0000));
}

// A failed image reference builds nothing for its element; a later build of
// the whole tree (as a zoom makes) goes on with the circle.
TEST_F(ImageFixture, AFailedImageBuildsNothingAndTheRestIsDrawn) {
  Build("<image id='i' width='40' height='40' xlink:href='missing.png'/>"
        "<circle id='c' cx='50' cy='50' r='20' fill='red'/>");
  ASSERT_EQ(RunJobs(), 0);
  // Puts the reference by hand into the state the test needs, so nothing has to be loaded. The
  // first build ran before this and did not see it.
  reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(doc_->document(), doc_->ById("i")))->state =
      SVG_REF_FAILED;
  // Removes what the first build made, so that the job queued next builds the whole document again
  // under the root with the failed state in place.
  Svg_NodeFree(&tree_, Svg_TreeFirstContent(&tree_));
  ASSERT_EQ(Svg_ViewQueueDocumentJob(&view_, doc_->document(), tree_.root), 0);
  ASSERT_EQ(RunJobs(), 0);
  EXPECT_EQ(NodeCount("i"), 0);
  // Exactly one node: the circle was neither lost after the failed image nor left over from the
  // first build.
  EXPECT_EQ(NodeCount("c"), 1);
  GeoMatrix zoom = {2 * 65536, 0, 0, 0, 2 * 65536, 0};
  Svg_TreeSetViewportMatrix(&tree_, &zoom);
  ASSERT_EQ(Update(200, 200), 0);
  Canvas canvas(27, 200, 200);
  ASSERT_EQ(Paint(&canvas), 0);
  EXPECT_EQ(canvas.At(100, 100), Pixel(0xFF0000));
  // Zoomed by 2, the circle has its centre at 100 and a radius of 40. This point is 30 from the
  // centre, so it is red only if the radius was scaled as well as the position.
  EXPECT_EQ(canvas.At(130, 100), Pixel(0xFF0000));
}

}  // namespace
