#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "markup/dom_tree.h"
#include "markup/render/tests/render_fixture.h"
#include "markup/render/window_items.h"

namespace render_test {
namespace {

using Make = std::function<CellRef(RenderTree*)>;

struct KindCase {
  const char* name;
  uint32_t kind, subkind;
  int32_t words;
  Make make;
  std::map<int, BoxWord> set;  // words other than 0 that the constructor sets
};

constexpr BoxWord kLow = INT32_MIN;
constexpr BoxWord kHigh = INT32_MAX;

TEST_F(RenderTest, EveryConstructorSetsItsKindSizeAndDefaults) {
  const KindCase cases[] = {
      {"root", 0, 0, 1, [](RenderTree* t) { return Box_NewKind0(t); }, {}},
      {"element", 1, 0, 6, [](RenderTree* t) { return Box_NewKind1(t, 0, 0); }, {}},
      {"text record", 2, 0, 2, [](RenderTree* t) { return Box_NewKind2(t); }, {}},
      {"layer", 3, 0, 23, [](RenderTree* t) { return Box_NewKind3(t, -4, 77); }, {{2, -4}, {3, 77}}},
      {"float layer", 4, 0, 4, [](RenderTree* t) { return Box_NewKind4(t, 78); }, {{3, 78}}},
      {"kind 5", 5, 0, 9, [](RenderTree* t) { return Box_NewKind5(t, nullptr); }, {}},
      {"kind 6", 6, 0, 12, [](RenderTree* t) { return Box_NewKind6(t, nullptr); }, {}},
      {"kind 7", 7, 0, 11, [](RenderTree* t) { return Box_NewKind7(t, 5, 6); }, {{1, 5}, {10, 6}}},
      {"group", 8, 0, 10, [](RenderTree* t) { return Box_NewKind8(t, 99); }, {{3, 99}}},
      {"band list", 9, 0, 1, [](RenderTree* t) { return Box_NewKind9(t); }, {}},
      {"band", 10, 0, 6, [](RenderTree* t) { return Box_NewKind10(t); },
       {{2, kLow}, {3, kHigh}, {4, kLow}, {5, -1}}},
      {"block", 11, 0, 17, [](RenderTree* t) { return Box_NewKind11(t, 64); }, {{1, 64}}},
      {"table", 12, 0, 44, [](RenderTree* t) { return Box_NewKind12(t); }, {}},
      {"kind 13", 13, 0, 39, [](RenderTree* t) { return Box_NewKind13(t); }, {}},
      {"row group", 14, 0, 2, [](RenderTree* t) { return Box_NewKind14(t); }, {{1, 3}}},
      {"row", 15, 0, 1, [](RenderTree* t) { return Box_NewKind15(t); }, {}},
      {"cell", 16, 0, 17, [](RenderTree* t) { return Box_NewKind16(t); }, {{1, 1}, {2, 1}}},
      {"kind 17", 17, 0, 6, [](RenderTree* t) { return Box_NewKind17(t, nullptr); }, {}},
      {"kind 18", 18, 0, 7, [](RenderTree* t) { return Box_NewKind18(t, nullptr); }, {{1, 1}}},
      {"container", 19, 0, 7, [](RenderTree* t) { return Box_NewKind19(t, 42); }, {{6, 42}}},
      {"flow", 20, 0, 8, [](RenderTree* t) { return Box_NewKind20(t); }, {}},
      {"text run", 21, 0, 4, [](RenderTree* t) { return Box_NewKind21_0(t, 1, 2, 3); },
       {{1, 1}, {2, 2}, {3, 3}}},
      {"nbsp run", 21, 1, 4, [](RenderTree* t) { return Box_NewKind21_1(t, 4, 5, 6); },
       {{1, 4}, {2, 5}, {3, 6}}},
      {"soft hyphen run", 21, 2, 4, [](RenderTree* t) { return Box_NewKind21_2(t, 7, 8, 9); },
       {{1, 7}, {2, 8}, {3, 9}}},
      {"text data", 22, 0, 7, [](RenderTree* t) { return Box_NewKind22(t, 10, 11); },
       {{1, 10}, {2, 11}, {4, kLow}}},
      {"inline object", 23, 0, 12, [](RenderTree* t) { return Box_NewKind23(t, 3, 4); },
       {{1, 3}, {3, kLow}, {11, 4}}},
      {"control object", 24, 0, 11, [](RenderTree* t) { return Box_NewKind24(t, 3, 4); },
       {{1, 3}, {3, kLow}, {10, 4}}},
      {"embedded object", 25, 0, 11, [](RenderTree* t) { return Box_NewKind25(t, 3, 4); },
       {{1, 3}, {3, kLow}, {10, 4}}},
      {"float mark", 26, 0, 6, [](RenderTree* t) { return Box_NewKind26(t, 3); }, {{3, 3}}},
      {"positioned mark", 27, 0, 5, [](RenderTree* t) { return Box_NewKind27(t); }, {}},
      {"layer ref", 28, 0, 2, [](RenderTree* t) { return Box_NewKind28(t, 12); }, {{1, 12}}},
      {"line break", 29, 0, 3, [](RenderTree* t) { return Box_NewKind29(t, 8, 82); },
       {{1, 8}, {2, 82}}},
      {"inline box", 30, 0, 8, [](RenderTree* t) { return Box_NewKind30(t, 13); },
       {{1, 13}, {7, kLow}}},
      {"inline end", 31, 0, 7, [](RenderTree* t) { return Box_NewKind31(t, 14); },
       {{1, 14}, {6, kHigh}}},
      {"kind 32", 32, 0, 2, [](RenderTree* t) { return Box_NewKind32(t, 15); }, {{1, 15}}},
      {"kind 33", 33, 0, 4, [](RenderTree* t) { return Box_NewKind33(t, 16); }, {{1, 16}}},
      {"kind 34", 34, 0, 13, [](RenderTree* t) { return Box_NewKind34(t); }, {}},
      {"marker", 35, 0, 8, [](RenderTree* t) { return Box_NewKind35(t, 2, 30, 89, 17); },
       {{1, 2}, {6, 30 | (89 << 16)}, {7, 17}}},
      {"image marker", 36, 0, 9,
       [](RenderTree* t) { return Box_NewKind36(t, 2, 30, 88, 17, 21); },
       {{1, 2}, {6, 30 | (88 << 16)}, {7, 17}, {8, 21}}},
      {"container list", 37, 0, 1, [](RenderTree* t) { return Box_NewKind37(t); }, {}},
      {"kind 38", 38, 0, 7, [](RenderTree* t) { return Box_NewKind38(t, nullptr); }, {}},
      {"kind 39", 39, 0, 9, [](RenderTree* t) { return Box_NewKind39(t, nullptr); }, {{5, 6}}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    CellRef node = c.make(&tree_);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Doc_NodeKindAny(&tree_.store, node), c.kind);
    EXPECT_EQ(Box_Type(&tree_, node)->subkind, c.subkind);
    EXPECT_EQ(Box_KindWords(c.kind), c.words);
    EXPECT_GE(Coll_CellSize(node), COLL_TREE_HEADER + Box_PayloadBytes(c.words));
    EXPECT_FALSE(Coll_TreeIsAttached(&tree_.store, node));
    for (int w = 1; w < c.words; ++w) {
      auto it = c.set.find(w);
      EXPECT_EQ(Box_GetWord(&tree_, node, w), it == c.set.end() ? 0 : it->second) << "word " << w;
    }
    Coll_TreeFreeSubtree(&tree_.store, node);
  }
}

TEST_F(RenderTest, TemplatesAreCopiedBehindANewKindWord) {
  BoxWord words[9];
  for (int i = 0; i < 9; ++i) words[i] = 100 + i;
  CellRef node = Box_NewKind39(&tree_, words);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(Kind(node), 39u);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(Box_GetWord(&tree_, node, i), 100 + i);
  CellRef row = Box_NewKind18(&tree_, words);
  EXPECT_EQ(I(row, 1), 1);  // set after the copy
  EXPECT_EQ(I(row, 2), 102);
  Coll_TreeFreeSubtree(&tree_.store, node);
  Coll_TreeFreeSubtree(&tree_.store, row);
}

// Words 0 and 1 hold addresses whole; the later words are 32 bits each, so
// a 17-word block box takes 96 bytes of the store, and a word written never
// reaches its neighbours.
TEST_F(RenderTest, WordsAfterTheFirstTwoAre32Bits) {
  EXPECT_EQ(sizeof(BoxWord), sizeof(void*));
  EXPECT_EQ(Box_WordOffset(1), int32_t(sizeof(void*)));
  EXPECT_EQ(Box_WordOffset(2), int32_t(2 * sizeof(void*)));
  EXPECT_EQ(Box_WordOffset(3), Box_WordOffset(2) + 4);
  CellRef block = Box_NewKind11(&tree_, 16);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Coll_CellSize(block), COLL_TREE_HEADER + 80);
  struct Case {
    int word;
    BoxWord value, reads;  // written whole, read back whole
  } cases[] = {
      {1, reinterpret_cast<BoxWord>(&tree_), reinterpret_cast<BoxWord>(&tree_)},
      {1, -5, -5},
      {BLOCK_Y, INT32_MIN, INT32_MIN},
      {BLOCK_ELEMENT, BoxWord{0xFFFFFFF8u}, -8},  // a CellRef with its top bit set
      {BLOCK_EXTENTS, 7, 7},                    // the last word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    for (int w = 1; w < Box_KindWords(BOX_KIND_BLOCK); ++w) Box_SetI32(&tree_, block, w, -1);
    Box_SetWord(&tree_, block, c.word, c.value);
    EXPECT_EQ(Box_GetWord(&tree_, block, c.word), c.reads);
    EXPECT_EQ(I(block, c.word), static_cast<int32_t>(c.value));
    EXPECT_EQ(R(block, c.word), static_cast<CellRef>(c.value));
    for (int w = 1; w < Box_KindWords(BOX_KIND_BLOCK); ++w) {
      if (w == c.word) continue;
      EXPECT_EQ(Box_GetWord(&tree_, block, w), -1) << "word " << w;
    }
    EXPECT_EQ(Box_Type(&tree_, block)->kind, BOX_KIND_BLOCK);
  }
  Box_SetRef(&tree_, block, 1, 0xFFFFFFF8u);  // a CellRef in a wide word stays unsigned
  EXPECT_EQ(Doc_NodeWord1(&tree_.store, block), BoxWord{0xFFFFFFF8u});
  Box_SetI32(&tree_, block, 2, 0x1234);
  Box_SetLowByte(&tree_, block, 2, 0x56);
  EXPECT_EQ(I(block, 2), 0x1256);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, block), 0x56);
  Coll_TreeFreeSubtree(&tree_.store, block);
}

TEST_F(RenderTest, KindReadersWorkOnTheDocumentTreeToo) {
  DomTree dom{};
  ASSERT_EQ(Doc_InitTree(&dom, nullptr), 1);
  CellRef text = Doc_NewTextNode(&dom, 0, 0);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(Doc_NodeKindAny(&dom.store, text), 3u);
  Doc_TermTree(&dom);
  CellRef run = Box_NewKind21_1(&tree_, 0, 0, 1);
  EXPECT_EQ(Doc_NodeKindAny(&tree_.store, run), 21u);
  EXPECT_EQ(Box_Type(&tree_, run)->subkind, 1u);
  Coll_TreeFreeSubtree(&tree_.store, run);
}

TEST_F(RenderTest, ElementRecordsCountTheirDeclarationBlocks) {
  CellRef first = Block(CSS_PROP_DISPLAY, CSS_KW_BLOCK);
  CellRef second = Block(CSS_PROP_POSITION, CSS_KW_ABSOLUTE);
  CellRef record = 0;
  ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, first, second, &record), 1);
  EXPECT_EQ(R(record, ELEM_STYLE_FIRST), first);
  EXPECT_EQ(R(record, ELEM_STYLE_SECOND), second);
  EXPECT_EQ(BlockRefs(first), 2u);
  EXPECT_EQ(R(record, ELEM_PRINCIPAL), 0u);
  // Moving the record with a new first block swaps the counted reference.
  CellRef other = Block(CSS_PROP_DISPLAY, CSS_KW_INLINE);
  CellRef parent = 0;
  ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &parent), 1);
  ASSERT_EQ(Box_InsertElementRecord(&tree_, parent, 0, other, 0, &record), 1);
  EXPECT_EQ(Parent(record), parent);
  EXPECT_EQ(BlockRefs(first), 1u);
  EXPECT_EQ(BlockRefs(other), 2u);
  EXPECT_EQ(BlockRefs(second), 2u);
  // Freeing the record gives its references back.
  Box_FreeSubtree(&tree_, record);
  EXPECT_EQ(BlockRefs(other), 1u);
  EXPECT_EQ(BlockRefs(second), 1u);
}

TEST_F(RenderTest, ElementRecordWithoutDeclarationStoreIsRefused) {
  tree_.declarations = nullptr;
  int32_t live = tree_.store.pool.live_cells;
  EXPECT_EQ(Box_NewKind1(&tree_, 8, 0), 0u);
  EXPECT_EQ(tree_.store.pool.live_cells, live);
  CellRef plain = Box_NewKind1(&tree_, 0, 0);
  EXPECT_NE(plain, 0u);
  Box_FreeSubtree(&tree_, plain);
}

// The records of the native-window kinds (inline frames 7, controls 24,
// plug-in objects 25) are kept as they are made and freed: a look-up finds
// those below the top in document order, whatever order they were made or
// moved in, never a freed one, and not those outside the top.
TEST_F(RenderTest, WindowRecordsAreFoundInDocumentOrderUntilFreed) {
  const CellRef layer = Box_NewKind3(&tree_, 0, 0);
  const CellRef first = Box_NewKind11(&tree_, 0), second = Box_NewKind11(&tree_, 0);
  for (CellRef block : {first, second}) Coll_TreeInsertBefore(&tree_.store, layer, 0, block);
  auto below = [&] {
    const CellRef* items = nullptr;
    const int32_t count = Box_WindowItemsBelow(&tree_, layer, &items);
    return std::vector<CellRef>(items, items + count);
  };
  const CellRef control = Box_NewKind24(&tree_, 0, 0);
  const CellRef frame = Box_NewKind7(&tree_, 0, 0);
  const CellRef plugin = Box_NewKind25(&tree_, 0, 0);
  const CellRef image = Box_NewKind23(&tree_, 0, 0);  // no window
  const CellRef loose = Box_NewKind24(&tree_, 0, 0);  // never linked below the layer
  Coll_TreeInsertBefore(&tree_.store, second, 0, control);
  Coll_TreeInsertBefore(&tree_.store, first, 0, frame);
  Coll_TreeInsertBefore(&tree_.store, first, frame, plugin);
  Coll_TreeInsertBefore(&tree_.store, first, 0, image);
  EXPECT_EQ(below(), (std::vector<CellRef>{plugin, frame, control}));
  EXPECT_EQ(below(), (std::vector<CellRef>{plugin, frame, control})) << "asked again";
  // Moved: found where it now stands.
  Coll_TreeDetach(&tree_.store, control);
  Coll_TreeInsertBefore(&tree_.store, first, plugin, control);
  EXPECT_EQ(below(), (std::vector<CellRef>{control, plugin, frame}));
  Coll_TreeInsertBefore(&tree_.store, layer, first, loose);
  EXPECT_EQ(below(), (std::vector<CellRef>{loose, control, plugin, frame}));
  // Freed with its block: gone from the list.
  Box_FreeSubtree(&tree_, first);
  EXPECT_EQ(below(), (std::vector<CellRef>{loose}));
  for (CellRef gone : {control, plugin, frame}) EXPECT_FALSE(Box_HasWindowItem(&tree_, gone));
  EXPECT_TRUE(Box_HasWindowItem(&tree_, loose));
  // Many made and most freed between look-ups: the list keeps the living in
  // order.
  std::vector<CellRef> made;
  for (int i = 0; i < 200; ++i) {
    made.push_back(Box_NewKind24(&tree_, 0, 0));
    Coll_TreeInsertBefore(&tree_.store, second, 0, made.back());
  }
  std::vector<CellRef> kept = {loose};
  for (size_t i = 0; i < made.size(); ++i) {
    if (i % 4 == 0) {
      kept.push_back(made[i]);
    } else {
      Box_FreeSubtree(&tree_, made[i]);
    }
  }
  EXPECT_EQ(below(), kept);
  Box_FreeSubtree(&tree_, layer);
  EXPECT_TRUE(below().empty());
}

// A parent with a group as its only child and element records for keys, in
// document order a < b < c.
class LayerOrderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    parent_ = Box_NewKind3(&tree_, 0, 0);
    group_ = Box_AddKind8Group(&tree_, parent_);
    for (CellRef* key : {&a_, &b_, &c_})
      ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, key), 1);
  }
  void TearDown() override {
    Box_FreeSubtree(&tree_, parent_);
    RenderTest::TearDown();
  }
  CellRef parent_ = 0, group_ = 0, a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(LayerOrderTest, LayersKeepLevelKindAndDocumentOrder) {
  CellRef l0b = Box_InsertKind3(&tree_, parent_, 0, b_, 0);
  CellRef lm1 = Box_InsertKind3(&tree_, parent_, -1, a_, 0);
  CellRef l5 = Box_InsertKind3(&tree_, parent_, 5, a_, 0);
  CellRef l0a = Box_InsertKind3(&tree_, parent_, 0, a_, 0);
  EXPECT_EQ(Children(parent_), (std::vector<CellRef>{lm1, group_, l0a, l0b, l5}));
  EXPECT_TRUE(tree_.flags & RT_HAS_LAYERS);
  // Exact: after the equal ones whatever their keys.
  CellRef l0exact = Box_InsertKind3(&tree_, parent_, 0, a_, 1);
  EXPECT_EQ(Children(parent_), (std::vector<CellRef>{lm1, group_, l0a, l0b, l0exact, l5}));
  // Negative levels: before the group, lower first, equal ones in key order.
  CellRef lm1c = Box_InsertKind3(&tree_, parent_, -1, c_, 0);
  CellRef lm3 = Box_InsertKind3(&tree_, parent_, -3, c_, 0);
  EXPECT_EQ(Children(parent_),
            (std::vector<CellRef>{lm3, lm1, lm1c, group_, l0a, l0b, l0exact, l5}));
}

TEST_F(LayerOrderTest, LevelZeroLayersFollowFloatLayers) {
  CellRef layer = Box_InsertKind3(&tree_, parent_, 0, a_, 0);
  CellRef float_b = Box_InsertKind4(&tree_, parent_, b_, 0);
  CellRef float_c = Box_InsertKind4(&tree_, parent_, c_, 1);
  EXPECT_EQ(Children(parent_), (std::vector<CellRef>{group_, float_b, float_c, layer}));
  // A later level-0 layer, though first in document order, still follows them.
  CellRef layer2 = Box_InsertKind3(&tree_, parent_, 0, a_, 1);
  EXPECT_EQ(Children(parent_), (std::vector<CellRef>{group_, float_b, float_c, layer, layer2}));
  EXPECT_EQ(I(float_b, LAYER_LEVEL), 0);
  EXPECT_EQ(R(float_b, LAYER_KEY), b_);
}

// A group's band list comes with its first float (until then the group
// reads as one band without limits) and goes with the group.
TEST_F(RenderTest, GroupsMakeTheirBandsWithTheirFirstFloatAndLinkTheirLayer) {
  CellRef layer = Box_InsertKind4(&tree_, 0, 0, 0);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  ASSERT_NE(group, 0u);
  EXPECT_EQ(R(layer, LAYER_GROUP), group);
  EXPECT_EQ(R(group, GROUP_LAYER), layer);
  EXPECT_EQ(R(group, GROUP_BANDS), 0u);
  CellRef inner = Box_InsertKind8Group(&tree_, group, 0);
  EXPECT_EQ(R(inner, GROUP_LAYER), 0u);
  EXPECT_EQ(R(inner, GROUP_BANDS), 0u);
  BoxRect rect = {0, 10, 50, 20};
  ASSERT_EQ(Box_AddFloatBand(&tree_, group, &rect, FLOAT_SIDE_LEFT), 1);
  CellRef bands = R(group, GROUP_BANDS);
  EXPECT_EQ(Kind(bands), BOX_KIND_BAND_LIST);
  EXPECT_EQ(Parent(bands), 0u);
  ASSERT_EQ(Children(bands).size(), 3u);
  int32_t live = tree_.store.pool.live_cells;
  Box_FreeSubtree(&tree_, layer);
  EXPECT_EQ(tree_.store.pool.live_cells, live - 7);  // layer, 2 groups, a list, 3 bands
}

TEST_F(RenderTest, MarkDirtyCountsEachLayerOnce) {
  CellRef root = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  tree_.rootBox = root;
  CellRef group = Box_AddKind8Group(&tree_, root);
  CellRef block = Box_InsertKind11(&tree_, group, 0, 16);
  // Without layers below the root the root box is marked.
  Box_MarkDirty(&tree_, block);
  Box_MarkDirty(&tree_, block);
  EXPECT_EQ(tree_.dirtyCount, 1);
  EXPECT_TRUE(I(root, LAYER_FLAGS) & LAYER_DIRTY);
  CellRef layer = Box_InsertKind3(&tree_, root, 2, 0, 1);
  CellRef inner = Box_AddKind8Group(&tree_, layer);
  CellRef deep = Box_InsertKind11(&tree_, inner, 0, 24);
  tree_.flags |= RT_MARK_INSERTS;
  CellRef text = Box_InsertKind19(&tree_, deep, 0);  // marks the layer and clears the request
  ASSERT_NE(text, 0u);
  EXPECT_FALSE(tree_.flags & RT_MARK_INSERTS);
  EXPECT_EQ(tree_.dirtyCount, 2);
  Box_MarkDirty(&tree_, deep);
  EXPECT_EQ(tree_.dirtyCount, 2);
  tree_.rootBox = 0;
  Box_FreeSubtree(&tree_, root);
}

TEST_F(RenderTest, RelayoutAsksForAReformatOnlyWhenNothingIsQueued) {
  Box_RequestRelayout(&tree_);
  EXPECT_TRUE(tree_.flags & RT_RELAYOUT);
  EXPECT_EQ(fake_.reformats, 1);
  tree_.dirtyCount = 1;
  Box_RequestRelayout(&tree_);
  EXPECT_EQ(fake_.reformats, 1);
}

TEST_F(RenderTest, InsertersLinkTheirCompanionRecords) {
  CellRef block = Box_NewKind11(&tree_, 16);
  CellRef container = Box_InsertKind19(&tree_, block, 0);
  EXPECT_EQ(Kind(R(container, CONT_LIST)), BOX_KIND_CONTAINER_LIST);
  EXPECT_EQ(Box_IsEmptyContainer(&tree_, container), 1);
  CellRef after = Box_InsertKind11(&tree_, block, 0, 16);
  EXPECT_EQ(I(container, CONT_FLAGS), static_cast<int32_t>(CONT_BLOCK_FOLLOWS));
  CellRef run = Box_InsertKind21_2(&tree_, container, 0, 3, 40, 2);
  ASSERT_EQ(Children(run).size(), 1u);
  CellRef data = Children(run)[0];
  EXPECT_EQ(Kind(data), BOX_KIND_TEXT_DATA);
  EXPECT_EQ(I(data, 1), 40);
  EXPECT_EQ(I(data, 2), 2);
  CellRef flow = Box_InsertKind20(&tree_, 0, 0);
  CellRef inline_box = Box_InsertKind30(&tree_, container, run, flow);
  Box_SetRef(&tree_, flow, FLOW_SHOWN, inline_box);
  CellRef end = Box_InsertKind31(&tree_, container, 0, flow);
  EXPECT_EQ(R(inline_box, INLINE_END), end);
  EXPECT_EQ(R(end, 1), flow);
  EXPECT_EQ(Children(container), (std::vector<CellRef>{inline_box, run, end}));
  EXPECT_EQ(Children(block), (std::vector<CellRef>{container, after}));
  Box_FreeSubtree(&tree_, flow);
  Box_FreeSubtree(&tree_, block);
}

// A block element record with an inline child element record, linked to a
// block box with its flow record and to the child's flow record.
class LinkedTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &element_), 1);
    ASSERT_EQ(Box_InsertElementRecord(&tree_, element_, 0, 0, 0, &child_), 1);
    block_ = Box_NewKind11(&tree_, 16);
    flow_ = Box_NewKind20(&tree_);
    Box_LinkElementWithEnd(&tree_, element_, 3, block_, flow_);
    child_flow_ = Box_NewKind20(&tree_);
    Box_LinkElement(&tree_, child_, 39, child_flow_);
  }
  void TearDown() override {
    for (CellRef r : {block_, flow_, child_flow_}) Box_FreeSubtree(&tree_, r);
    RenderTest::TearDown();
  }
  CellRef element_ = 0, child_ = 0, block_ = 0, flow_ = 0, child_flow_ = 0;
};

TEST_F(LinkedTest, LinkingSetsBothDirections) {
  CellRef element = element_, child = child_, block = block_, flow = flow_;
  EXPECT_EQ(R(element, ELEM_PRINCIPAL), block);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, element), 3);
  EXPECT_EQ(Doc_LinkedNodeKind(&tree_.store, element), BOX_KIND_BLOCK);
  EXPECT_EQ(R(block, BLOCK_ELEMENT), element);
  EXPECT_EQ(R(block, BLOCK_FLOW), flow);
  EXPECT_EQ(R(flow, FLOW_ELEMENT), element);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, child), 39);
  EXPECT_EQ(Doc_NodeWord1(&tree_.store, child_flow_), static_cast<BoxWord>(child));
  EXPECT_EQ(Box_FindRecordBlockBox(&tree_, child), block);
  EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, child), element);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, element), element);
  EXPECT_EQ(Box_IsInLayout(&tree_, child), 1);
}

// Deep inline nesting: every record finds the block element above it, also
// after answers were kept and the chain changed below the block (a record
// moved to another block element, the block unlinked, records freed).
TEST_F(LinkedTest, TheBlockAboveADeepInlineChainFollowsChanges) {
  std::vector<CellRef> chain = {child_};
  for (int i = 0; i < 300; ++i) {
    CellRef record = 0;
    ASSERT_EQ(Box_InsertElementRecord(&tree_, chain.back(), 0, 0, 0, &record), 1);
    chain.push_back(record);
  }
  for (CellRef record : chain) EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, record), element_);
  // A second block element beside the first; the middle of the chain moves
  // under it.
  CellRef other = 0;
  ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &other), 1);
  CellRef other_block = Box_NewKind11(&tree_, 16);
  CellRef other_flow = Box_NewKind20(&tree_);
  Box_LinkElementWithEnd(&tree_, other, 3, other_block, other_flow);
  CellRef moved = chain[150];
  ASSERT_EQ(Box_InsertElementRecord(&tree_, other, 0, 0, 0, &moved), 1);
  EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain.back()), other);
  EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain[149]), element_);
  // The other element loses its block: nothing above the moved part.
  Box_SetRef(&tree_, other, ELEM_PRINCIPAL, 0);
  EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain.back()), 0u);
  Box_SetRef(&tree_, other, ELEM_PRINCIPAL, other_block);
  // Freed records take their kept answers with them.
  Box_FreeSubtree(&tree_, chain[10]);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain[i]), element_);
  Box_FreeSubtree(&tree_, other);
  Box_FreeSubtree(&tree_, other_block);
  Box_FreeSubtree(&tree_, other_flow);
}

// Many answers kept, then half of them dropped as their records are freed
// (their records' cells are made again for new records): every record left
// is still answered at once from what was kept for it, and the new records
// get answers of their own, not those of the freed records.
TEST_F(LinkedTest, KeptAnswersOutliveTheFreesOfOtherRecords) {
  constexpr int kChains = 3000, kDepth = 4;
  std::vector<std::vector<CellRef>> chains(kChains);
  auto makeChain = [&](CellRef parent, std::vector<CellRef>* chain) {
    chain->clear();
    for (int d = 0; d < kDepth; ++d) {
      CellRef record = 0;
      const CellRef above = chain->empty() ? parent : chain->back();
      if (Box_InsertElementRecord(&tree_, above, 0, 0, 0, &record) != 1) return false;
      chain->push_back(record);
    }
    return true;
  };
  for (auto& chain : chains) {
    ASSERT_TRUE(makeChain(child_, &chain));
    ASSERT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, chain.back()), element_);
  }
  for (int i = 0; i < kChains; i += 2) Box_FreeSubtree(&tree_, chains[size_t(i)].front());
  int64_t before = Box_OwnerSearchSteps();
  for (int i = 1; i < kChains; i += 2) {
    for (CellRef record : chains[size_t(i)])
      ASSERT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, record), element_);
  }
  EXPECT_EQ(Box_OwnerSearchSteps() - before, int64_t{kChains / 2} * kDepth)
      << "every record left was answered from its kept answer";
  // New chains under a block element of their own.
  CellRef other = 0;
  ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &other), 1);
  CellRef other_block = Box_NewKind11(&tree_, 16);
  CellRef other_flow = Box_NewKind20(&tree_);
  Box_LinkElementWithEnd(&tree_, other, 3, other_block, other_flow);
  for (int i = 0; i < kChains; i += 2) {
    ASSERT_TRUE(makeChain(other, &chains[size_t(i)]));
    for (CellRef record : chains[size_t(i)])
      ASSERT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, record), other);
  }
  for (int i = 1; i < kChains; i += 2) {
    ASSERT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, chains[size_t(i)].back()), element_);
  }
  for (int i = 0; i < kChains; ++i) Box_FreeSubtree(&tree_, chains[size_t(i)].front());
  Box_FreeSubtree(&tree_, other);
  Box_FreeSubtree(&tree_, other_block);
  Box_FreeSubtree(&tree_, other_flow);
}

// The searches of a page of unclosed inline elements: each new record asks
// for the block above it while records beside the chain come and go, then
// every record asks again from the deepest up as the chain is closed. The
// climb is counted: one step per record and search, whatever the depth.
TEST_F(LinkedTest, ADeepInlineChainIsSearchedInLinearSteps) {
  for (const int depth : {2000, 20000}) {
    SCOPED_TRACE(depth);
    const int64_t before = Box_OwnerSearchSteps();
    std::vector<CellRef> chain = {child_};
    for (int i = 0; i < depth; ++i) {
      CellRef record = 0;
      ASSERT_EQ(Box_InsertElementRecord(&tree_, chain.back(), 0, 0, 0, &record), 1);
      chain.push_back(record);
      EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, record), element_);
      // A record made and freed beside the chain (a text or a removed
      // element) keeps the answers of the others.
      CellRef aside = 0;
      ASSERT_EQ(Box_InsertElementRecord(&tree_, element_, 0, 0, 0, &aside), 1);
      Box_FreeSubtree(&tree_, aside);
    }
    for (size_t i = chain.size(); i-- > 1;)
      ASSERT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain[i]), element_);
    EXPECT_LE(Box_OwnerSearchSteps() - before, 8 * int64_t{depth});
    // A record in the middle gets a block of its own: the records below
    // find it.
    CellRef middle = chain[size_t(depth / 2)];
    CellRef block = Box_NewKind11(&tree_, 16);
    CellRef flow = Box_NewKind20(&tree_);
    Box_LinkElementWithEnd(&tree_, middle, 3, block, flow);
    EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, chain.back()), middle);
    EXPECT_EQ(Box_FindAncestorLinkedToBlock(&tree_, middle), element_);
    Box_FreeSubtree(&tree_, chain[1]);
    Box_FreeSubtree(&tree_, block);
    Box_FreeSubtree(&tree_, flow);
  }
}

// The search keeps its last answers and answers a record from its own, its
// parent's or its child's: each of those must give way when the record it
// was kept for is freed (its cell made again for a record elsewhere), when
// the chain below the owner changes, or when the owner loses its block.
TEST_F(LinkedTest, RecentAnswersGiveWayToChanges) {
  CellRef other = 0;
  ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &other), 1);
  CellRef other_block = Box_NewKind11(&tree_, 16);
  CellRef other_flow = Box_NewKind20(&tree_);
  Box_LinkElementWithEnd(&tree_, other, 3, other_block, other_flow);
  auto add = [&](CellRef parent) {
    CellRef record = 0;
    EXPECT_EQ(Box_InsertElementRecord(&tree_, parent, 0, 0, 0, &record), 1);
    return record;
  };
  // A child asked about, then its parent: the child's answer serves.
  CellRef a = add(child_), b = add(a);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, b), element_);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, a), element_);
  // The parent gets a block of its own: it and its child answer with it.
  CellRef a_block = Box_NewKind11(&tree_, 16);
  CellRef a_flow = Box_NewKind20(&tree_);
  Box_LinkElementWithEnd(&tree_, a, 3, a_block, a_flow);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, a), a);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, b), a);
  Box_FreeSubtree(&tree_, a);
  Box_FreeSubtree(&tree_, a_block);
  Box_FreeSubtree(&tree_, a_flow);
  // Records asked about and freed: new records (on the freed cells) under
  // the other block element take its answer, for themselves, their
  // parents and their children.
  a = add(child_);
  b = add(a);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, b), element_);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, a), element_);
  Box_FreeSubtree(&tree_, a);
  CellRef p = add(other), q = add(p), r = add(q);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, q), other);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, r), other);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, p), other);
  // The owner loses its block: no kept answer names it any more.
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, r), other);
  Box_SetRef(&tree_, other, ELEM_PRINCIPAL, 0);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, q), 0u);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, r), 0u);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, p), 0u);
  Box_SetRef(&tree_, other, ELEM_PRINCIPAL, other_block);
  // A record moved from one chain to the other answers with its new owner,
  // and so do the records asked about beside it.
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, r), other);
  a = add(child_);
  ASSERT_EQ(Box_InsertElementRecord(&tree_, a, 0, 0, 0, &r), 1);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, r), element_);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, q), other);
  EXPECT_EQ(Box_FindSelfOrAncestorLinkedToBlock(&tree_, a), element_);
  Box_FreeSubtree(&tree_, a);
  Box_FreeSubtree(&tree_, other);
  Box_FreeSubtree(&tree_, other_block);
  Box_FreeSubtree(&tree_, other_flow);
}

// A block filled through the insertion-point finders, as the box builders do.
TEST_F(LinkedTest, InsertionPointsMakeAndSplitContainers) {
  CellRef element = element_, inline_el = child_, block = block_, flow = flow_;
  CellRef inline_flow = child_flow_;

  CellRef container = 0, out_flow = 0, ref = 7;
  int32_t zero = 5;
  LayoutCursor cursor = {0, static_cast<BoxWord>(block), 0};
  ASSERT_EQ(Box_FindInsertionPoint(&tree_, element, &cursor, &container, &out_flow, &zero, &ref), 1);
  EXPECT_EQ(Kind(container), BOX_KIND_CONTAINER);
  EXPECT_EQ(Parent(container), block);
  EXPECT_EQ(out_flow, flow);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(ref, 0u);
  // The same container again while it is the last child; the inline
  // element's own flow record for content of the inline element.
  CellRef again = 0;
  ASSERT_EQ(Box_FindInsertionPoint(&tree_, inline_el, &cursor, &again, &out_flow, &zero, &ref), 1);
  EXPECT_EQ(again, container);
  EXPECT_EQ(out_flow, inline_flow);
  CellRef run1 = Box_InsertKind21_0(&tree_, container, 0, 0, 0, 3);
  CellRef run2 = Box_InsertKind21_0(&tree_, container, 0, 3, 3, 3);
  // A block before run2 splits the container there.
  cursor.next = static_cast<BoxWord>(run2);
  CellRef parent = 0;
  ASSERT_EQ(Box_FindBlockInsertionPoint(&tree_, inline_el, &cursor, &parent, &ref), 1);
  EXPECT_EQ(parent, block);
  ASSERT_EQ(Children(block).size(), 2u);
  CellRef second = Children(block)[1];
  EXPECT_EQ(ref, second);
  EXPECT_EQ(Children(container), (std::vector<CellRef>{run1}));
  EXPECT_EQ(Children(second), (std::vector<CellRef>{run2}));
  EXPECT_EQ(fake_.moved, (std::vector<CellRef>{run2}));
  CellRef mid = Box_InsertKind11(&tree_, parent, ref, 16);
  EXPECT_EQ(I(container, CONT_FLAGS) & CONT_BLOCK_FOLLOWS, static_cast<int32_t>(CONT_BLOCK_FOLLOWS));
  // Inline content before that block goes into the container before it.
  cursor.next = static_cast<BoxWord>(mid);
  ASSERT_EQ(Box_FindInsertionPoint(&tree_, element, &cursor, &again, &out_flow, &zero, &ref), 1);
  EXPECT_EQ(again, container);
  EXPECT_EQ(ref, 0u);
  // Before a block that follows a block, a new container is made.
  CellRef next_block = Box_InsertKind11(&tree_, block, second, 16);
  cursor.next = static_cast<BoxWord>(next_block);
  ASSERT_EQ(Box_FindInsertionPoint(&tree_, element, &cursor, &again, &out_flow, &zero, &ref), 1);
  EXPECT_EQ(Kind(again), BOX_KIND_CONTAINER);
  EXPECT_EQ(Children(block), (std::vector<CellRef>{container, mid, again, next_block, second}));
}

TEST_F(RenderTest, SplitFailsCleanlyWhenLayoutCannotMoveTheRun) {
  CellRef block = Box_NewKind11(&tree_, 16);
  CellRef container = Box_InsertKind19(&tree_, block, 0);
  Box_InsertKind21_0(&tree_, container, 0, 0, 0, 1);
  CellRef run = Box_InsertKind21_0(&tree_, container, 0, 1, 1, 1);
  fake_.moveResult = 0;
  int32_t live = tree_.store.pool.live_cells;
  EXPECT_EQ(Box_InsertAnonymousContainer(&tree_, container, run), 0u);
  EXPECT_EQ(tree_.store.pool.live_cells, live);
  EXPECT_EQ(Children(block).size(), 1u);
  Box_FreeSubtree(&tree_, block);
}

TEST_F(RenderTest, FindersWalkGroupsAndLayers) {
  CellRef root = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  CellRef root_group = Box_AddKind8Group(&tree_, root);
  CellRef body = Box_InsertKind11(&tree_, root_group, 0, 16);
  CellRef rel = Box_InsertKind11(&tree_, body, 0, 16);
  Box_SetI32(&tree_, rel, BLOCK_FLAGS, BLOCK_RELATIVE);
  CellRef text = Box_InsertKind19(&tree_, rel, 0);
  CellRef container = 0;
  EXPECT_EQ(Box_FindLayerAndContainer(&tree_, text, &container), root);
  EXPECT_EQ(container, rel);
  EXPECT_EQ(Box_FindLayerAndContainer(&tree_, body, &container), root);
  EXPECT_EQ(container, body);  // first child of the root layer's group
  // Inside a float, the float layer's nearest positioned layer.
  CellRef float_layer = Box_InsertKind4(&tree_, body, 0, 1);
  CellRef float_group = Box_AddKind8Group(&tree_, float_layer);
  CellRef float_block = Box_InsertKind11(&tree_, float_group, 0, 17);
  EXPECT_EQ(Box_FindEnclosingLayer(&tree_, float_block), float_layer);
  EXPECT_EQ(Box_FindLayerAndContainer(&tree_, float_block, &container), root);
  EXPECT_EQ(Box_FindAncestorOfKind(&tree_, float_block, BOX_KIND_BLOCK), body);
  EXPECT_EQ(Box_FindAncestorOfKindOrSelf(&tree_, float_block, BOX_KIND_BLOCK), float_block);
  EXPECT_EQ(Box_IsDescendantOf(&tree_, root, float_block), 1);
  EXPECT_EQ(Box_IsDescendantOf(&tree_, float_block, root), 0);
  EXPECT_EQ(Box_FirstFlowParent(&tree_, rel), body);
  CellRef after = Box_InsertKind11(&tree_, body, 0, 16);
  EXPECT_EQ(Box_FirstFlowParent(&tree_, after), 0u);
  Box_FreeSubtree(&tree_, root);
}

TEST_F(RenderTest, BuildRootMakesLayerGroupBlockAndFlowOnce) {
  CellRef style = Block(CSS_PROP_DISPLAY, CSS_KW_BLOCK);
  CellRef root = Box_BuildRoot(&tree_, style);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(tree_.rootElement, root);
  EXPECT_EQ(Parent(root), tree_.store.root);
  CellRef layer = tree_.rootBox;
  EXPECT_EQ(Kind(layer), BOX_KIND_LAYER);
  EXPECT_EQ(Parent(layer), 0u);
  EXPECT_EQ(R(layer, LAYER_KEY), root);
  CellRef block = R(root, ELEM_PRINCIPAL);
  EXPECT_EQ(I(block, BLOCK_CODE), BLOCK_CODE_ROOT);
  EXPECT_EQ(Parent(block), R(layer, LAYER_GROUP));
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, root), 1);
  EXPECT_EQ(Kind(R(block, BLOCK_FLOW)), BOX_KIND_FLOW);
  EXPECT_TRUE(tree_.flags & RT_ROOT_BUILT);
  EXPECT_EQ(BlockRefs(style), 2u);
  // Again: the same records.
  EXPECT_EQ(Box_BuildRoot(&tree_, 0), root);
  EXPECT_EQ(tree_.rootBox, layer);
  EXPECT_EQ(R(root, ELEM_PRINCIPAL), block);
  // Tear-down lets layout release the root and gives the block back.
  Box_TermRenderTree(&tree_);
  EXPECT_EQ(fake_.aborts, 1);
  EXPECT_EQ(BlockRefs(style), 1u);
  ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
}

TEST_F(RenderTest, BuildRootFailsWhenLayoutCannotStyleIt) {
  fake_.rootStyleResult = 0;
  EXPECT_EQ(Box_BuildRoot(&tree_, 0), 0u);
  EXPECT_FALSE(tree_.flags & RT_ROOT_BUILT);
  Box_InstallLayoutHooks(nullptr);
  EXPECT_EQ(Box_BuildRoot(&tree_, 0), 0u);
}

}  // namespace
}  // namespace render_test
