// A small document tree turned into a render tree through the construction
// interface and placed with the placement operations, with a stand-in for
// layout's box builders.
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/render/tests/render_fixture.h"
#include "markup/vocab_nodes.h"
#include "markup/vocabulary.h"

namespace render_test {
namespace {

// What the stand-in layout knows of each element.
struct ElementStyle {
  const char* tag;
  int32_t display, floating, clear;
  int32_t margin_top, margin_bottom;
  int32_t width, height;  // a float's size
  int32_t text_height;    // one line of text inside, 0 = none
};

class DocumentTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&dom_settings_, &registry_);
    Doc_SetDomSettings(&dom_, &dom_settings_);
    ASSERT_EQ(Doc_InitTree(&dom_, nullptr), 1);
    hooks_.openElementBox = nullptr;
  }
  void TearDown() override {
    Doc_TermTree(&dom_);
    Doc_TermDomSettings(&dom_settings_);
    RenderTest::TearDown();
  }

  CellRef Element(CellRef parent, const ElementStyle& style) {
    NameRef name;
    Doc_NameRefInitIndexed(&name, Doc_FindVocabulary(&registry_, VOCAB_HTML),
                           Doc_LookupHtmlTag(style.tag, Str_Length(style.tag)));
    CellRef node = Doc_NewElement(&dom_, &name, 0, -1);
    EXPECT_NE(node, 0u);
    if (parent) {
      EXPECT_EQ(Doc_AppendChild(&dom_, parent, node), 1);
    }
    styles_[node] = style;
    return node;
  }

  // The stand-in box builder: one element, its boxes placed at once.
  void Build(CellRef dom_node, CellRef parent_record) {
    const ElementStyle& style = styles_[dom_node];
    CellRef record = 0;
    ASSERT_EQ(Box_InsertElementRecord(&tree_, parent_record, 0, 0, 0, &record), 1);
    static_cast<DomElementPayload*>(Doc_NodePayload(&dom_, dom_node))->renderRecord = record;
    records_[style.tag + std::to_string(records_.size())] = record;
    fake_.display = style.display;
    fake_.floating = style.floating;
    int32_t code = Box_PlacementFlags(&tree_, record);
    CellRef group = R(tree_.rootBox, LAYER_GROUP);
    if (code == PLACE_BLOCK) {
      CellRef parent = 0, ref = 0;
      LayoutCursor cursor = {};
      ASSERT_EQ(Box_FindBlockInsertionPoint(&tree_, parent_record, &cursor, &parent, &ref), 1);
      CellRef block = Box_InsertKind11(&tree_, parent, ref, BLOCK_CODE_BLOCK);
      ASSERT_NE(block, 0u);
      Box_LinkElementWithEnd(&tree_, record, 3, block, 0);
      Box_SetI32(&tree_, block, BLOCK_GIVEN_WIDTH, 200);
      Box_SetI32(&tree_, block, BLOCK_MARGIN_TOP, style.margin_top);
      Box_SetI32(&tree_, block, BLOCK_MARGIN_BOTTOM, style.margin_bottom);
      if (style.clear != CSS_KW_NONE) SetStyle0(block, {{S0_CLEAR, style.clear}});
      Box_SizeBlock(&tree_, block);
      blocks_.push_back(block);
    } else if (code == PLACE_BLOCK + PLACE_FLOAT_LEFT) {
      // The placeholder goes into the flow, the float's block into its own
      // layer and group; the float takes the first place the bands allow.
      CellRef container = 0, flow = 0, ref = 0;
      int32_t zero;
      LayoutCursor cursor = {};
      ASSERT_EQ(Box_FindInsertionPoint(&tree_, parent_record, &cursor, &container, &flow, &zero,
                                       &ref),
                1);
      Box_SizeLineContainer(&tree_, container);
      CellRef mark = Box_InsertKind26(&tree_, container, ref, FLOAT_SIDE_LEFT);
      ASSERT_NE(mark, 0u);
      CellRef layer = Box_InsertKind4(&tree_, tree_.rootBox, record, 0);
      CellRef own = Box_AddKind8Group(&tree_, layer);
      Box_SetI32(&tree_, own, GROUP_TYPE, 1);
      Box_SetRef(&tree_, own, GROUP_PLACEHOLDER, mark);
      CellRef block = Box_InsertKind11(&tree_, own, 0, BLOCK_CODE_FLOAT_LEFT);
      Box_LinkElementWithEnd(&tree_, record, 8, block, 0);
      int32_t x = 0, y = I(container, CONT_Y);
      Lay_OffsetInFlow(&tree_, Parent(container), &x, &y);
      BoxRect rect = {0, y, style.width, style.height};
      int32_t full = -1;
      Box_FindFloatPosition(&tree_, group, 0, 200, &rect, FLOAT_SIDE_LEFT, CSS_KW_NONE, &full);
      ASSERT_EQ(Box_AddFloatBand(&tree_, group, &rect, FLOAT_SIDE_LEFT), 1);
      Box_SetI32(&tree_, block, BLOCK_X, rect.x);
      Box_SetI32(&tree_, block, BLOCK_Y, rect.y);
      Box_SetI32(&tree_, block, BLOCK_WIDTH, rect.width);
      Box_SetI32(&tree_, block, BLOCK_HEIGHT, rect.height);
      floats_.push_back(block);
    }
    if (style.text_height > 0) {
      CellRef container = 0, flow = 0, ref = 0;
      int32_t zero;
      LayoutCursor cursor = {};
      ASSERT_EQ(Box_FindInsertionPoint(&tree_, record, &cursor, &container, &flow, &zero, &ref), 1);
      Box_SizeLineContainer(&tree_, container);
      CellRef run = Box_InsertKind21_0(&tree_, R(container, CONT_LIST), 0, 0, 0, 4);
      ASSERT_NE(run, 0u);
      Box_SetI32(&tree_, container, CONT_HEIGHT, style.text_height);
      Box_PropagateOverflow(&tree_, container, style.text_height, 0, -1);
    }
    for (CellRef child = Coll_TreeLinks(&dom_.store, dom_node)->first_child; child;
         child = Coll_TreeLinks(&dom_.store, child)->next) {
      Build(child, record);
    }
  }

  VocabularyRegistry registry_;
  DomSettings dom_settings_;
  DomTree dom_{};
  std::map<CellRef, ElementStyle> styles_;
  std::map<std::string, CellRef> records_;
  std::vector<CellRef> blocks_, floats_;
};

constexpr int32_t kNone = CSS_KW_NONE;

TEST_F(DocumentTest, FloatsClearanceAndCollapsedMargins) {
  CellRef html = Element(0, {"html", CSS_KW_BLOCK, kNone, kNone, 0, 0, 0, 0, 0});
  CellRef body = Element(html, {"body", CSS_KW_BLOCK, kNone, kNone, 0, 0, 0, 0, 0});
  Element(body, {"p", CSS_KW_BLOCK, kNone, kNone, 0, 0, 0, 0, 10});
  Element(body, {"div", CSS_KW_BLOCK, CSS_KW_LEFT, kNone, 0, 0, 50, 20, 0});
  Element(body, {"div", CSS_KW_BLOCK, CSS_KW_LEFT, kNone, 0, 0, 30, 10, 0});
  Element(body, {"p", CSS_KW_BLOCK, kNone, CSS_KW_LEFT, 3, 20, 0, 0, 10});
  Element(body, {"p", CSS_KW_BLOCK, kNone, kNone, 30, 0, 0, 0, 10});
  Element(body, {"p", CSS_KW_BLOCK, kNone, kNone, -5, 0, 0, 0, 10});

  // The root and its block come from the construction interface; body and
  // the rest from the stand-in builder.
  CellRef root = Box_BuildRoot(&tree_, 0);
  ASSERT_NE(root, 0u);
  static_cast<DomElementPayload*>(Doc_NodePayload(&dom_, html))->renderRecord = root;
  Build(body, root);
  if (HasFatalFailure()) return;
  ASSERT_EQ(blocks_.size(), 5u);  // body and four paragraphs
  ASSERT_EQ(floats_.size(), 2u);
  CellRef root_block = R(root, ELEM_PRINCIPAL);
  CellRef body_block = blocks_[0];
  EXPECT_EQ(Parent(body_block), root_block);

  // The first float at 0, 10 under the first line; the second beside it.
  EXPECT_EQ(I(floats_[0], BLOCK_X), 0);
  EXPECT_EQ(I(floats_[0], BLOCK_Y), 10);
  EXPECT_EQ(I(floats_[1], BLOCK_X), 50);
  EXPECT_EQ(I(floats_[1], BLOCK_Y), 10);
  // Float layers follow the root's group in the root layer.
  std::vector<CellRef> layers = Children(tree_.rootBox);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(Kind(layers[1]), BOX_KIND_FLOAT_LAYER);

  // The cleared paragraph: its line would start at 10 in the floats' band;
  // with its top margin it would stand at 13, inside the band: its border
  // moves down to the band's end at 30.
  CellRef cleared = blocks_[2];
  EXPECT_EQ(I(cleared, BLOCK_Y), 30);
  EXPECT_TRUE(I(cleared, BLOCK_FLAGS) & BLOCK_CLEARED);
  EXPECT_EQ(I(cleared, BLOCK_HEIGHT), 10);
  // Margins 20 and 30 collapse to 30; then 0 (collapsed 30 ... ) and -5.
  EXPECT_EQ(I(blocks_[3], BLOCK_Y), 40 + 30);
  EXPECT_EQ(I(blocks_[4], BLOCK_Y), 80 - 5);
  // The body grew around its content, the root block around the body.
  EXPECT_EQ(I(body_block, BLOCK_HEIGHT), 85);
  EXPECT_EQ(I(root_block, BLOCK_HEIGHT), 85);
  // Clearance asked of the bands at the cleared paragraph's line.
  CellRef group = R(tree_.rootBox, LAYER_GROUP);
  EXPECT_EQ(Box_Clearance(&tree_, group, 15, CSS_KW_LEFT), 15);
  EXPECT_EQ(Box_Clearance(&tree_, group, 40, CSS_KW_LEFT), 0);
  // Every element record names its principal box and lies in the layout.
  for (auto& [name, record] : records_) {
    EXPECT_TRUE(Box_IsInLayout(&tree_, record)) << name;
    EXPECT_NE(R(record, ELEM_PRINCIPAL), 0u) << name;
  }
}

}  // namespace
}  // namespace render_test
