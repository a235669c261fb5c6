// Long random sequences of inserts, removals and style changes against a
// simple model of the tree and of the style sharing, compared after every
// step, with every unlocked block moved at each allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "markup/render/tests/render_fixture.h"

namespace render_test {
namespace {

struct ModelNode {
  uint32_t kind;
  CellRef parent;
  std::vector<CellRef> children;
  // Compare works out from this value which blocks should share a style record and how many
  // references it should have.
  int32_t padding;  // type 0 padding-top of a block, 0 = default
};

// Insert, Remove and Restyle each make one random change to the tree and the same change to
// model_, which is keyed by record reference. Compare then walks the model and checks every
// record, the links between them and the live cell counts of both pools. root_ is a detached block
// that is never removed, so there is always a parent to insert under and a block to restyle.
class RenderModelTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    root_ = Box_NewKind11(&tree_, BLOCK_CODE_ROOT);
    ASSERT_NE(root_, 0u);
    model_[root_] = {BOX_KIND_BLOCK, 0, {}, 0};
    Mem_SetMoveOnAllocate(1);
  }
  // Every styled block lies under root_, so freeing it must drop the last reference to each style
  // record and leave the pool empty.
  void TearDown() override {
    Mem_SetMoveOnAllocate(0);
    Box_FreeSubtree(&tree_, root_);
    EXPECT_EQ(tree_.stylePool.live_cells, 0);
    RenderTest::TearDown();
  }

  bool CanHoldChildren(uint32_t kind) {
    return kind == BOX_KIND_BLOCK || kind == BOX_KIND_CONTAINER || kind == BOX_KIND_GROUP;
  }

  CellRef Pick(bool containers_only) {
    std::vector<CellRef> nodes;
    for (auto& [ref, node] : model_) {
      if (!containers_only || CanHoldChildren(node.kind)) nodes.push_back(ref);
    }
    return nodes[rng_() % nodes.size()];
  }

  void Insert() {
    CellRef parent = Pick(true);
    std::vector<CellRef>& siblings = model_[parent].children;
    // One more position than there are siblings: the last one gives a ref of 0, which appends.
    size_t at = rng_() % (siblings.size() + 1);
    CellRef ref = at < siblings.size() ? siblings[at] : 0;
    CellRef node = 0;
    uint32_t kind = 0;
    switch (rng_() % 6) {
      case 0: node = Box_InsertKind11(&tree_, parent, ref, 16); kind = BOX_KIND_BLOCK; break;
      case 1: node = Box_InsertKind19(&tree_, parent, ref); kind = BOX_KIND_CONTAINER; break;
      case 2: node = Box_InsertKind8Group(&tree_, parent, ref); kind = BOX_KIND_GROUP; break;
      case 3: node = Box_InsertKind21_0(&tree_, parent, ref, 1, 2, 3); kind = BOX_KIND_TEXT_RUN; break;
      case 4: node = Box_InsertKind29(&tree_, parent, ref, 0, 82); kind = BOX_KIND_LINE_BREAK; break;
      default: node = Box_InsertKind26(&tree_, parent, ref, 2); kind = BOX_KIND_FLOAT_MARK; break;
    }
    ASSERT_NE(node, 0u);
    // siblings does not hold the new block yet, so at - 1 is the record just before it. The flag
    // is checked only when the block lands between two siblings, not when it is appended.
    if (kind == BOX_KIND_BLOCK && siblings.size() > at && at > 0 &&
        model_[siblings[at - 1]].kind == BOX_KIND_CONTAINER) {
      EXPECT_TRUE(Box_GetI32(&tree_, siblings[at - 1], CONT_FLAGS) & CONT_BLOCK_FOLLOWS);
    }
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), node);
    model_[node] = {kind, parent, {}, 0};
    if (kind == BOX_KIND_TEXT_RUN) {
      // Its text data child.
      CellRef data = Coll_TreeLinks(&tree_.store, node)->first_child;
      // A text run brings this child with it. Unless the model has it too, the child lists and
      // cell counts would differ.
      model_[node].children.push_back(data);
      model_[data] = {BOX_KIND_TEXT_DATA, node, {}, 0};
    }
  }

  void ForgetSubtree(CellRef node) {
    // Erasing the children's map entries leaves this node's own vector valid, so the node itself
    // goes last.
    for (CellRef child : model_[node].children) ForgetSubtree(child);
    model_.erase(node);
  }

  void Remove() {
    if (model_.size() < 2) return;
    CellRef node = Pick(false);
    // Text data goes only with its run, and the root stays. Drawing either makes this step do
    // nothing.
    if (node == root_ || model_[node].kind == BOX_KIND_TEXT_DATA) return;
    // The parent is looked up before ForgetSubtree, because model_[node] would afterwards create
    // an empty entry.
    auto& siblings = model_[model_[node].parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    ForgetSubtree(node);
    Box_FreeSubtree(&tree_, node);
  }

  void Restyle() {
    std::vector<CellRef> blocks;
    for (auto& [ref, node] : model_) {
      if (node.kind == BOX_KIND_BLOCK) blocks.push_back(ref);
    }
    CellRef block = blocks[rng_() % blocks.size()];
    int32_t padding = static_cast<int32_t>(rng_() % 4);  // 0 is the default
    StyleRecord group;
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &group);
    // Only this field ever changes, so blocks with equal padding have equal groups and must share
    // one record.
    group.value[S0_PADDING_TOP] = padding;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &group), 1);
    model_[block].padding = padding;
  }

  void Compare() {
    int32_t live_boxes = 0;
    std::map<int32_t, uint32_t> holders;  // padding -> blocks using it
    for (auto& [ref, node] : model_) {
      SCOPED_TRACE(ref);
      ASSERT_EQ(Box_Kind(&tree_, ref), node.kind);
      ASSERT_EQ(Parent(ref), node.parent);
      ASSERT_EQ(Children(ref), node.children);
      if (node.kind == BOX_KIND_BLOCK) {
        CellRef style = R(ref, BLOCK_STYLE0);
        // Default padding needs no record: the reference is 0 and the getter still answers 0.
        EXPECT_EQ(style == 0, node.padding == 0);
        EXPECT_EQ(Box_GetStyle0(&tree_, ref)->value[S0_PADDING_TOP], node.padding);
        if (node.padding) holders[node.padding]++;
      }
      // Companion records: a container's list (a group's band list comes with
      // its first float, and these groups hold none).
      live_boxes += node.kind == BOX_KIND_CONTAINER ? 2 : 1;
    }
    EXPECT_EQ(tree_.store.pool.live_cells, base_cells_ + live_boxes);
    // One record for each distinct padding: blocks with 2, 2 and 3 make two live records.
    EXPECT_EQ(tree_.stylePool.live_cells, static_cast<int32_t>(holders.size()));
    // A second pass, since the holder counts are complete only after the first. With paddings 2, 2
    // and 3 the records must show 2 references and 1.
    for (auto& [ref, node] : model_) {
      if (node.kind == BOX_KIND_BLOCK && node.padding) {
        EXPECT_EQ(Box_StyleAt(&tree_, R(ref, BLOCK_STYLE0))->refs, holders[node.padding]);
      }
    }
  }

  std::mt19937 rng_{46};
  CellRef root_ = 0;
  std::map<CellRef, ModelNode> model_;
  int32_t base_cells_ = 1;  // the tree's kind 0 root record
};

TEST_F(RenderModelTest, InsertRemoveAndRestyleMatchTheModel) {
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    unsigned action = rng_() % 10;
    // Of ten draws five insert, two remove and three restyle, so the tree tends to grow although a
    // removal takes a whole subtree.
    if (action < 5) Insert();
    else if (action < 7) Remove();
    else Restyle();
    Compare();
    // A fatal check inside a helper only leaves that helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST_F(RenderModelTest, LayersStaySortedByLevelAndKey) {
  CellRef parent = Box_NewKind3(&tree_, 0, 0);
  CellRef group = Box_AddKind8Group(&tree_, parent);
  std::vector<CellRef> keys(8);
  for (CellRef& key : keys) ASSERT_EQ(Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &key), 1);
  // The keys were inserted one after another, and their place in this list is the order expected
  // among layers of equal level.
  auto index_of = [&](CellRef key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  for (int step = 0; step < 300; ++step) {
    // Levels run from -3 to 3, so layers fall on both sides of the group.
    int32_t level = static_cast<int32_t>(rng_() % 7) - 3;
    CellRef key = keys[rng_() % keys.size()];
    ASSERT_NE(Box_InsertKind3(&tree_, parent, level, key, 0), 0u);
    std::vector<CellRef> order = Children(parent);
    // The group plus one layer for each step so far: two children after step 0.
    ASSERT_EQ(order.size(), static_cast<size_t>(step + 2));
    auto at = std::find(order.begin(), order.end(), group);
    ASSERT_NE(at, order.end());
    for (auto it = order.begin(); it != order.end(); ++it) {
      if (it == at) continue;
      int32_t l = I(*it, LAYER_LEVEL);
      // Negative levels come before the group, zero and above after it.
      EXPECT_EQ(l < 0, it < at);
      // Pairs with the group between them are skipped, as the sign check already orders them.
      if (it + 1 != order.end() && it + 1 != at && *(it + 1) != group) {
        int32_t next = I(*(it + 1), LAYER_LEVEL);
        EXPECT_LE(l, next);
        if (l == next) {
          EXPECT_LE(index_of(R(*it, LAYER_KEY)), index_of(R(*(it + 1), LAYER_KEY)));
        }
      }
    }
    if (HasFatalFailure()) break;
  }
  // This layer is not under root_, so TearDown's release of root_ would not reach it.
  Box_FreeSubtree(&tree_, parent);
}

}  // namespace
}  // namespace render_test
