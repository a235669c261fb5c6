// Computed declarations: font-size steps, factors and units against the
// parent font, bolder and lighter, em, ex and line-height lengths, the text
// scales applied once, and whole element records computed on a render tree
// of a page with the fixed-metric test fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/tests/page_fixture.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/computed/computed_style.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"

namespace {

using pagetest::PageTest;

// One in 24.8 fixed point, the form of em, ex and pt values and of the frame's two scales: 2 em is
// stored as 512, and a scale of 384 means 1.5.
constexpr int32_t kOne = 256;

// One declaration to put into a block.
struct Decl {
  // The CSS_PROP_ code of the declared property.
  int32_t id;
  uint8_t kind;  // CSS_KIND_KEYWORD, _INTEGER or _SCALED
  uint8_t unit;
  // Written for CSS_KIND_KEYWORD alone; Block puts CSS_CODE_VALUE in its place for both number
  // kinds, so the cases leave 0 here.
  int32_t keyword;
  // A plain integer for CSS_KIND_INTEGER and 24.8 fixed point for CSS_KIND_SCALED; not read for a
  // keyword.
  int32_t value;
};

// Gives each test a declaration store and a render tree on the page fixture's frame and fonts.
// Tests either run one rule over a detached copy of a one-record block (FontRule, Length) or build
// elements and run the whole computation on them (Element, then a Lay_Compute call, then Get or
// FontOf).
class ComputedTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
    Box_InitLayoutSettings(&settings_);
    RenderFrame rf = {frame_, nullptr, &fonts_.ui, nullptr, page_};
    Box_SetupRenderTree(&tree_, &settings_, &rf);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    // The tree only points at the store; TearDown frees the store itself. Without this pointer
    // every computation answers 0.
    tree_.declarations = &decls_;
    // Neutral scales. They count only once a test sets VIEW_A_TEXT_SCALE or VIEW_A_ZOOM; with the
    // flags clear the rules do not call the scaling functions at all.
    frame_->display.text_scale = kOne;
    frame_->display.zoom_scale = kOne;
  }
  // Releasing a block needs its store, so the store is freed after the kept references and after
  // the tree whose elements refer to its blocks.
  void TearDown() override {
    for (CellRef& r : blocks_) Css_ReleaseBlock(&r, &decls_);
    if (top_ != 0) Box_FreeSubtree(&tree_, top_);
    Box_TermRenderTree(&tree_);
    Css_FreeDeclStore(&decls_);
    PageTest::TearDown();
  }
  // Writes the declarations as one block of the store. The reference belongs to blocks_ and is
  // released in TearDown, so callers pass the result on and do not release it.
  CellRef Block(std::initializer_list<Decl> list) {
    CellRef ref = 0;
    DeclWriter w;
    EXPECT_EQ(Css_BeginDeclWrite(&w, &decls_, &ref, 0, 0), 1);
    for (const Decl& d : list) {
      if (d.kind == CSS_KIND_KEYWORD) {
        Css_SetKeyword(&w, d.id, d.unit, d.keyword);
      } else if (d.kind == CSS_KIND_SCALED) {
        Css_SetScaledNumber(&w, d.id, d.unit, CSS_CODE_VALUE, d.value);
      } else {
        Css_SetNumber(&w, d.id, d.unit, CSS_CODE_VALUE, d.value);
      }
    }
    EXPECT_EQ(Css_EndDeclWrite(&w), 1);
    blocks_.push_back(ref);
    return ref;
  }
  // Runs the font rules over a copy of a one-record block; the record after.
  DeclarationRecord FontRule(const Decl& d, const ComputedParentFont& parent) {
    CellRef ref = Block({d});
    DeclIterator it;
    // The rules edit records in place, and blocks are shared, so they run on a copy as they do in
    // the real computation.
    Css_DeclCopyBegin(&it, &ref, &decls_);
    const ComputedFrame f = {frame_, &fonts_.table};
    Lay_ResolveFontSizeAndWeight(&it, &parent, &f);
    // Taken by value, because the record lies in the copy that is freed next.
    const DeclarationRecord out = *Css_FindDeclaration(&it, d.id);
    // Frees the copy instead of ending it with Css_DeclCopyEnd, so the changed record is not
    // written back and the block in the store stays as declared.
    Mem_Free(it.copy);
    return out;
  }
  // Runs the length rule in the same way as FontRule; `font` is the element's own font here, not
  // the parent's.
  DeclarationRecord Length(const Decl& d, const ComputedParentFont& font, bool inherited = false) {
    CellRef ref = Block({d});
    DeclIterator it;
    Css_DeclCopyBegin(&it, &ref, &decls_);
    // The block has one record, so the first is the one under test. The mark tells the rule that a
    // pixel value went through the scales at the parent already.
    if (inherited) it.first->flags |= CSS_DECL_INHERITED;
    const ComputedFrame f = {frame_, &fonts_.table};
    Lay_ResolveLengths(&it, &font, &f);
    DeclarationRecord out = *Css_FindDeclaration(&it, d.id);
    Mem_Free(it.copy);
    return out;
  }
  // Adds an element with the given cascaded block but computes nothing; its parent must be
  // computed first, since a computation reads the parent's computed block. An element without a
  // parent becomes top_, the one tree TearDown frees, so a test that wants a second root must free
  // the first.
  CellRef Element(CellRef parent, CellRef cascaded) {
    CellRef e = Box_NewKind1(&tree_, cascaded, 0);
    EXPECT_NE(e, 0u);
    if (parent != 0) {
      Coll_TreeInsertBefore(&tree_.store, parent, 0, e);
    } else {
      top_ = e;
    }
    return e;
  }
  CellRef Computed(CellRef element) { return Box_GetRef(&tree_, element, ELEM_STYLE_SECOND); }
  // A record of an element's computed block: {unit, value} or keyword.
  DeclarationRecord Get(CellRef element, int32_t id) {
    CellRef ref = Computed(element);
    DeclIterator it;
    Css_DeclIterBegin(&it, &ref, &decls_);
    const DeclarationRecord* r = Css_FindDeclaration(&it, id);
    // A missing declaration reads as CSS_CODE_ABSENT with value 0, so an expectation fails plainly
    // instead of following a null pointer.
    DeclarationRecord out = r != nullptr ? *r : DeclarationRecord{0, 0, 0, CSS_CODE_ABSENT, 0};
    Css_DeclIterEnd(&it);
    return out;
  }
  // Reads the font word straight from the block, which lets a test compare it with what
  // Lay_ElementFont answers.
  const FontRecord* FontOf(CellRef element) {
    CellRef ref = Computed(element);
    DeclIterator it;
    Css_DeclIterBegin(&it, &ref, &decls_);
    const FontRecord* f = Eng_FontRecord(it.font);
    Css_DeclIterEnd(&it);
    return f;
  }

  DeclStore decls_ = {};
  LayoutSettings settings_ = {};
  RenderTree tree_ = {};
  // The root TearDown frees; 0 when there is none or the test has freed it already.
  CellRef top_ = 0;
  // One owned reference for each block a test wrote, including those written without Block.
  std::vector<CellRef> blocks_;
};

// The parents are {requested, em, x-height, weight}. A named size moves by one step while it stays
// inside the scale: larger turns -5 into -4. At the end of the scale the step is first made pixels
// and then multiplied: xx-large is 15 px, and 15 * 384 / 256 gives 22. Percent and em read the
// parent's em, ex its x-height: 3ex of 4 px is 12.
TEST_F(ComputedTest, FontSizesBecomeStepsOrPixelsAgainstTheParent) {
  const struct {
    const char* what;
    Decl decl;
    ComputedParentFont parent;
    // Pixels, or a size step when negative.
    int32_t value;
  } cases[] = {
      {"larger under medium", {CSS_PROP_FONT_SIZE, CSS_KIND_KEYWORD, 0, CSS_KW_LARGER, 0},
       {-5, 13, 5, 3}, -4},
      {"larger under xx-large", {CSS_PROP_FONT_SIZE, CSS_KIND_KEYWORD, 0, CSS_KW_LARGER, 0},
       {-2, 15, 5, 3}, 15 * 384 / 256},
      {"larger under 10 px", {CSS_PROP_FONT_SIZE, CSS_KIND_KEYWORD, 0, CSS_KW_LARGER, 0},
       {10, 10, 4, 3}, 15},
      {"smaller under xx-small", {CSS_PROP_FONT_SIZE, CSS_KIND_KEYWORD, 0, CSS_KW_SMALLER, 0},
       {-8, 10, 4, 3}, 10 * 170 / 256},
      {"smaller under medium", {CSS_PROP_FONT_SIZE, CSS_KIND_KEYWORD, 0, CSS_KW_SMALLER, 0},
       {-5, 13, 5, 3}, -6},
      {"150%", {CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PERCENT, 0, 150}, {12, 12, 4, 3}, 18},
      {"2em", {CSS_PROP_FONT_SIZE, CSS_KIND_SCALED, CSS_UNIT_EM, 0, 2 * kOne}, {12, 12, 4, 3}, 24},
      {"3ex", {CSS_PROP_FONT_SIZE, CSS_KIND_SCALED, CSS_UNIT_EX, 0, 3 * kOne}, {12, 12, 4, 3}, 12},
      {"12pt", {CSS_PROP_FONT_SIZE, CSS_KIND_SCALED, CSS_UNIT_PT, 0, 12 * kOne}, {-5, 13, 5, 3}, 12},
      {"20px", {CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 20}, {-5, 13, 5, 3}, 20},
      {"a step stays", {CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, -3}, {12, 12, 4, 3},
       -3},
  };
  for (const auto& c : cases) {
    const DeclarationRecord r = FontRule(c.decl, c.parent);
    // The record's value is unsigned, so the cast is what brings a negative step back.
    EXPECT_EQ(int32_t(r.value), c.value) << c.what;
    // Steps and pixels leave the rule in the same form, an integer in px; the sign alone tells
    // them apart. Children inherit the record in this form.
    EXPECT_EQ(r.kind, CSS_KIND_INTEGER) << c.what;
    EXPECT_EQ(r.flags & CSS_DECL_UNIT_MASK, CSS_UNIT_PX) << c.what;
    EXPECT_EQ(r.keyword, CSS_CODE_VALUE) << c.what;
  }
}

TEST_F(ComputedTest, TextScalingAppliesToOwnPixelSizesOnly) {
  frame_->display.flags_a = VIEW_A_TEXT_SCALE;
  frame_->display.text_scale = 384;
  const ComputedParentFont parent = {12, 12, 4, 3};
  const Decl px10 = {CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 10};
  // 10 * 384 / 256 = 15.
  EXPECT_EQ(int32_t(FontRule(px10, parent).value), 15);
  EXPECT_EQ(int32_t(FontRule({CSS_PROP_FONT_SIZE, CSS_KIND_SCALED, CSS_UNIT_EM, 0, kOne}, parent)
                        .value),
            12)
      << "an em size follows the parent's scaled font";
  // Adds the zoom flag to the text flag: 10 px becomes 15 by the text scale and 30 by the zoom of
  // 512 / 256.
  frame_->display.flags_a |= VIEW_A_ZOOM;
  frame_->display.zoom_scale = 512;
  EXPECT_EQ(int32_t(FontRule(px10, parent).value), 30) << "then the second scale";
}

TEST_F(ComputedTest, BolderAndLighterStepFromTheParentWeight) {
  // Weights 100-900 as codes 0-8.
  const int32_t bolder[9] = {5, 5, 5, 5, 5, 6, 7, 8, 8};
  // From code 4 up the result is 4; below that it is one less, and 0 stays 0. Bolder mirrors this
  // with a floor of 5, one more from there on, and 8 as the end.
  const int32_t lighter[9] = {0, 0, 1, 2, 4, 4, 4, 4, 4};
  for (int32_t w = 0; w <= 8; ++w) {
    const ComputedParentFont parent = {12, 12, 4, w};
    // The resolved weight is left in the keyword byte, not in the value.
    EXPECT_EQ(FontRule({CSS_PROP_FONT_WEIGHT, CSS_KIND_KEYWORD, 0, CSS_KW_BOLDER, 0}, parent).keyword,
              bolder[w])
        << "bolder from " << (w + 1) * 100;
    EXPECT_EQ(
        FontRule({CSS_PROP_FONT_WEIGHT, CSS_KIND_KEYWORD, 0, CSS_KW_LIGHTER, 0}, parent).keyword,
        lighter[w])
        << "lighter from " << (w + 1) * 100;
  }
}

// Percent of line-height and em read the em of 15: 15 * 120 / 100 = 18. A line-height factor and a
// margin percentage have no pixel value at this stage, so their unit and value must come out
// untouched. Own pixel values take the text scale, and line-height takes the zoom as well: 10 to
// 15 to 30.
TEST_F(ComputedTest, LengthsResolveAgainstTheElementsFont) {
  const ComputedParentFont font15 = {15, 15, 5, 3};
  const struct {
    const char* what;
    Decl decl;
    uint32_t view_flags;
    bool inherited;
    uint8_t unit;
    int32_t value;
  } cases[] = {
      {"line-height 120%", {CSS_PROP_LINE_HEIGHT, CSS_KIND_INTEGER, CSS_UNIT_PERCENT, 0, 120}, 0,
       false, CSS_UNIT_PX, 18},
      {"line-height factor", {CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 0, 307}, 0,
       false, CSS_UNIT_NUMBER, 307},
      {"margin 2em", {CSS_PROP_MARGIN_TOP, CSS_KIND_SCALED, CSS_UNIT_EM, 0, 2 * kOne}, 0, false,
       CSS_UNIT_PX, 30},
      {"margin 2ex", {CSS_PROP_MARGIN_TOP, CSS_KIND_SCALED, CSS_UNIT_EX, 0, 2 * kOne}, 0, false,
       CSS_UNIT_PX, 10},
      {"margin 50% stays", {CSS_PROP_MARGIN_TOP, CSS_KIND_INTEGER, CSS_UNIT_PERCENT, 0, 50}, 0,
       false, CSS_UNIT_PERCENT, 50},
      {"margin 10px scaled", {CSS_PROP_MARGIN_TOP, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 10},
       VIEW_A_TEXT_SCALE, false, CSS_UNIT_PX, 15},
      {"inherited 10px not again", {CSS_PROP_TEXT_INDENT, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 10},
       VIEW_A_TEXT_SCALE, true, CSS_UNIT_PX, 10},
      {"line-height px, both scales", {CSS_PROP_LINE_HEIGHT, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 10},
       VIEW_A_TEXT_SCALE | VIEW_A_ZOOM, false, CSS_UNIT_PX, 30},
      {"margin px, only the text scale", {CSS_PROP_MARGIN_TOP, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 10},
       VIEW_A_TEXT_SCALE | VIEW_A_ZOOM, false, CSS_UNIT_PX, 15},
      {"1px at a tiny scale stays 1", {CSS_PROP_MARGIN_TOP, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 1},
       VIEW_A_TEXT_SCALE, false, CSS_UNIT_PX, 1},
  };
  for (const auto& c : cases) {
    // The frame outlives a case, so the flags and both scales are set anew for each one.
    frame_->display.flags_a = c.view_flags;
    // The scale is picked by the word "tiny" in the case's name, so renaming that case changes
    // what it tests. At 16 / 256 one pixel would come to 0, yet 1 is expected.
    frame_->display.text_scale = std::string(c.what).find("tiny") != std::string::npos ? 16 : 384;
    frame_->display.zoom_scale = 512;
    const DeclarationRecord r = Length(c.decl, font15, c.inherited);
    EXPECT_EQ(r.flags & CSS_DECL_UNIT_MASK, c.unit) << c.what;
    EXPECT_EQ(int32_t(r.value), c.value) << c.what;
  }
}

TEST_F(ComputedTest, ElementsInheritAndGetTheirFontsFromThePage) {
  frame_->display.flags_a = VIEW_A_TEXT_SCALE;
  frame_->display.text_scale = 384;
  StrAtom family = Str_AtomFromCStr("'Nothing', Gamma");
  CellRef root_decls = 0;
  {
    // Written by hand because Decl has no room for a string value.
    DeclWriter w;
    ASSERT_EQ(Css_BeginDeclWrite(&w, &decls_, &root_decls, 0, 0), 1);
    Css_SetNumber(&w, CSS_PROP_FONT_SIZE, CSS_UNIT_PX, CSS_CODE_VALUE, 10);
    Css_SetNumber(&w, CSS_PROP_TEXT_INDENT, CSS_UNIT_PX, CSS_CODE_VALUE, 10);
    Css_SetString(&w, CSS_PROP_FONT_FAMILY, 0, CSS_CODE_VALUE, family);
    Css_SetKeyword(&w, CSS_PROP_FONT_WEIGHT, 0, CSS_KW_BOLDER);
    ASSERT_EQ(Css_EndDeclWrite(&w), 1);
    blocks_.push_back(root_decls);
  }
  // Gives up the test's own reference; the block goes on naming the family in the computations
  // below.
  Str_AtomRelease(family);
  const CellRef root = Element(0, root_decls);
  ASSERT_EQ(Lay_ComputeRootElementStyle(&tree_, root), 1);
  EXPECT_EQ(int32_t(Get(root, CSS_PROP_FONT_SIZE).value), 15);
  EXPECT_EQ(int32_t(Get(root, CSS_PROP_TEXT_INDENT).value), 15);
  // The root has no parent, so bolder starts from the default font's code 3 and lands on the floor
  // of 5.
  EXPECT_EQ(Get(root, CSS_PROP_FONT_WEIGHT).keyword, 5) << "bolder than the default 400";
  const FontRecord* root_font = FontOf(root);
  ASSERT_NE(root_font, nullptr);
  EXPECT_EQ(root_font->pixel_size, 15);
  EXPECT_EQ(root_font->request.weight, 5);

  // A child without declarations inherits the scaled values unscaled, and
  // its font is the parent's (the same request gives the same record).
  const CellRef child = Element(root, 0);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, child), 1);
  // Still 15 and not 22: the inherited record carries the mark that keeps the text scale from
  // being applied a second time.
  EXPECT_EQ(int32_t(Get(child, CSS_PROP_FONT_SIZE).value), 15);
  EXPECT_EQ(int32_t(Get(child, CSS_PROP_TEXT_INDENT).value), 15);
  EXPECT_EQ(FontOf(child), root_font);
  EXPECT_EQ(Lay_ElementFont(&tree_, child), root_font);
  EXPECT_EQ(Eng_FontRecord(Eng_FontAtCell(page_, root_font->cell)), root_font)
      << "the cell a text style keeps names the record";

  // em lengths against the element's own font; equal siblings share a block.
  const CellRef own = Block({{CSS_PROP_MARGIN_TOP, CSS_KIND_SCALED, CSS_UNIT_EM, 0, 2 * kOne}});
  const CellRef a = Element(root, own), b = Element(root, own);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, a), 1);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, b), 1);
  EXPECT_EQ(int32_t(Get(a, CSS_PROP_MARGIN_TOP).value), 30);
  // No build step runs here, so b was computed in full. The store found a block with equal records
  // and gave it out again.
  EXPECT_EQ(Computed(a), Computed(b));
  // Computing again gives the same block.
  const CellRef before = Computed(a);
  // Computing releases the old block first; b still refers to it, so it is there to be found
  // again.
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, a), 1);
  EXPECT_EQ(Computed(a), before);

  // Without a font the element keeps its unresolved lengths and fails.
  const CellRef big = Block({{CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 40},
                             {CSS_PROP_MARGIN_TOP, CSS_KIND_SCALED, CSS_UNIT_EM, 0, 2 * kOne}});
  const CellRef failing = Element(root, big);
  // From here new fonts cannot be made. The root's font exists already and serves as the parent
  // font, so the computation gets as far as asking for the new 60 px font.
  fonts_.ui.create_font = [](CFrameViewWnd*, const FontSlot*, int32_t, const uint8_t*,
                             const uint8_t*, int32_t) { return static_cast<CQZ3Font*>(nullptr); };
  EXPECT_EQ(Lay_ComputeElementStyle(&tree_, failing), 0);
  // 40 * 384 / 256 = 60. The size is resolved before the font is looked up and the lengths after
  // it, so a failure between them stores a block with a pixel size, an em margin and no font.
  EXPECT_EQ(int32_t(Get(failing, CSS_PROP_FONT_SIZE).value), 60) << "size already resolved";
  EXPECT_EQ(Get(failing, CSS_PROP_MARGIN_TOP).flags & CSS_DECL_UNIT_MASK, CSS_UNIT_EM);
  EXPECT_EQ(FontOf(failing), nullptr);

  // A tree without the page's declarations computes nothing.
  tree_.declarations = nullptr;
  // Refused before anything is released, so the child keeps the block it had.
  EXPECT_EQ(Lay_ComputeElementStyle(&tree_, child), 0);
  // Put back so that TearDown finds the tree complete.
  tree_.declarations = &decls_;
}

// A border that names only its style is as wide as one declared "medium"
// (stored as the device's 4 px): both go through the text scale.
TEST_F(ComputedTest, ABorderWithoutAWidthIsAsWideAsMedium) {
  for (int32_t scale : {kOne, 384}) {
    SCOPED_TRACE(scale);
    // At scale one the flag is left off too, so the first round covers the unscaled path.
    frame_->display.flags_a = scale == kOne ? 0u : uint32_t{VIEW_A_TEXT_SCALE};
    frame_->display.text_scale = scale;
    const CellRef root = Element(0, 0);
    ASSERT_EQ(Lay_ComputeRootElementStyle(&tree_, root), 1);
    const CellRef style_only = Element(
        root, Block({{CSS_PROP_BORDER_TOP_STYLE, CSS_KIND_KEYWORD, 0, CSS_KW_SOLID, 0}}));
    const CellRef medium = Element(
        root, Block({{CSS_PROP_BORDER_TOP_STYLE, CSS_KIND_KEYWORD, 0, CSS_KW_SOLID, 0},
                     {CSS_PROP_BORDER_TOP_WIDTH, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 4}}));
    // First index: 0 for the style alone, 1 for the declared width. Second index: the side, with
    // the top at 0.
    int32_t widths[2][4];
    int n = 0;
    for (CellRef e : {style_only, medium}) {
      // Computing also stores the scaled medium width in the declaration store, where a border
      // without a width record gets it; the widths are therefore read after it. The declared 4 px
      // is scaled as an own length instead: 4 * 384 / 256 = 6.
      ASSERT_EQ(Lay_ComputeElementStyle(&tree_, e), 1);
      CellRef ref = Computed(e);
      DeclIterator it;
      Css_DeclIterBegin(&it, &ref, &decls_);
      Css_GetBorderWidths(&it, widths[n++]);
      Css_DeclIterEnd(&it);
    }
    EXPECT_EQ(widths[0][0], scale == kOne ? 4 : 6);
    EXPECT_EQ(widths[0][0], widths[1][0]);
    EXPECT_EQ(widths[0][1], 0) << "a side without a style draws nothing";
    // Element overwrites top_ in the next round, so this tree is freed now, and the 0 keeps
    // TearDown from freeing it twice.
    Box_FreeSubtree(&tree_, top_);
    top_ = 0;
  }
}

// While a build step keeps computations, an element whose parent block and
// cascaded block were met before gets the block computed for them; another
// parent gives its own; the step's end gives back the references it held.
TEST_F(ComputedTest, AStepSharesTheComputationOfAPair) {
  // The number of references on a block, 0 when there is no block. Reading it adds none, as the
  // exact counts below require.
  auto refs = [this](CellRef block) {
    DeclIterator it;
    Css_DeclIterBegin(&it, &block, &decls_);
    const int32_t count = it.block != nullptr ? it.block->ref_count : 0;
    Css_DeclIterEnd(&it);
    return count;
  };
  const CellRef root = Element(0, 0);
  ASSERT_EQ(Lay_ComputeRootElementStyle(&tree_, root), 1);
  const CellRef own = Block({{CSS_PROP_MARGIN_TOP, CSS_KIND_SCALED, CSS_UNIT_EM, 0, 2 * kOne}});
  const CellRef large = Block({{CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, 0, 20}});
  ASSERT_TRUE(Lay_BeginStyleSharing(&tree_));
  // A refused call must not be paired with an end: the single Lay_EndStyleSharing below closes the
  // outer step.
  EXPECT_FALSE(Lay_BeginStyleSharing(&tree_)) << "a step inside another keeps nothing of its own";
  const CellRef a = Element(root, own), b = Element(root, own);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, a), 1);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, b), 1);
  EXPECT_EQ(Computed(a), Computed(b));
  // Equal blocks alone would not prove the sharing, since the store also joins equal records. The
  // third reference does: it is the one the step's slot holds.
  EXPECT_EQ(refs(Computed(a)), 3) << "a, b and the step";
  const CellRef other = Element(root, large);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, other), 1);
  // Same cascaded block as a, but under a parent with another computed block, so the pair differs
  // and a's result must not be used.
  const CellRef c = Element(other, own);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, c), 1);
  EXPECT_NE(Computed(c), Computed(a));
  // 2 em of the default 13 px font; c below has the 20 px font of its parent, which gives 40.
  EXPECT_EQ(int32_t(Get(a, CSS_PROP_MARGIN_TOP).value), 26);
  EXPECT_EQ(int32_t(Get(c, CSS_PROP_MARGIN_TOP).value), 40);
  Lay_EndStyleSharing(&tree_);
  // The slot's reference is gone, leaving a and b here and c alone on its block.
  EXPECT_EQ(refs(Computed(a)), 2);
  EXPECT_EQ(refs(Computed(c)), 1);
  // Outside a step the same pair computes the same block afresh.
  const CellRef d = Element(root, own);
  ASSERT_EQ(Lay_ComputeElementStyle(&tree_, d), 1);
  // No slot is consulted now; the full computation ends in equal records, and d becomes the third
  // holder of the same block.
  EXPECT_EQ(Computed(d), Computed(a));
  EXPECT_EQ(refs(Computed(a)), 3);
}

// Calls the computation through the installed table rather than by its own name.
TEST_F(ComputedTest, TheLayoutHooksReachTheComputation) {
  LayoutHooks hooks = {};
  Lay_FillComputedStyleHooks(&hooks);
  Box_InstallLayoutHooks(&hooks);
  const CellRef root = Element(0, 0);
  EXPECT_EQ(Lay_ComputeRootStyle(&tree_, root), 1);
  // With no parent and no declarations the merge leaves no block at all, so one with zero records
  // is written just to carry the font word.
  EXPECT_NE(Computed(root), 0u) << "an empty computed block still names its font";
  ASSERT_NE(FontOf(root), nullptr);
  EXPECT_EQ(FontOf(root)->pixel_size, 13) << "the default medium size";
  // Takes the table out before the local `hooks` goes out of scope, so later tests do not run with
  // it.
  Box_InstallLayoutHooks(nullptr);
}

}  // namespace
