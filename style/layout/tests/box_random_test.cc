// Random documents of nested elements with random placements, built end to
// end: the build never fails and the box tree keeps its shape (lines only
// in blocks, runs only in lines, blocks linked both ways with their
// elements, every float and positioned flow named by its placeholder).
#include <random>

#include "style/layout/box_construct.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

// Generates nested markup from these tags and styles, builds a new tree from it for each seed, and
// checks the result in two passes. CheckShape walks down from the root box and tests each box
// against its parent and its placeholder links; CheckRecords starts from the element records and
// follows their blocks and end marks back. Both return a description of the first fault, which the
// test compares with an empty string.
const char* const kTags[] = {"div", "p", "span", "b", "ul", "li", "table", "tr", "td",
                             "caption", "img", "object", "button", "hr", "marquee", "em"};
const char* const kStyles[] = {"", "", "", "float: left", "float: right", "position: absolute",
                               "position: relative", "position: fixed", "display: none",
                               "display: block", "display: inline", "display: list-item",
                               "text-decoration: underline", "overflow: hidden"};

// Draws 0 to 3 children, each a short text or an element filled by a recursive call. Calls at
// depth 5 write text only, so elements nest at most five deep and the recursion ends.
std::string RandomContent(std::mt19937& random, int depth) {
  std::string out;
  int children = static_cast<int>(random() % 4);
  for (int i = 0; i < children; ++i) {
    if (depth > 4 || random() % 3 == 0) {
      out += "t" + std::to_string(random() % 100) + " ";
      continue;
    }
    const char* tag = kTags[random() % std::size(kTags)];
    const char* style = kStyles[random() % std::size(kStyles)];
    // Every tag gets content and an end tag, img and hr included.
    out += std::string("<") + tag + " style='" + style + "'>" + RandomContent(random, depth + 1) +
           "</" + tag + ">";
  }
  return out;
}

class BoxRandomTest : public BoxTest {
 protected:
  // "" when the tree keeps its shape, else the first fault.
  std::string CheckShape(CellRef box) {
    const RenderTree* t = &tree_;
    // The root box has no parent, so Box_Kind is not asked about cell 0.
    CellRef parent = Coll_TreeLinks(&t->store, box)->parent;
    uint32_t kind = Box_Kind(t, box);
    uint32_t parent_kind = parent ? Box_Kind(t, parent) : 0;
    if (kind == BOX_KIND_CONTAINER && parent_kind != BOX_KIND_BLOCK) return "lines outside a block";
    if (kind == BOX_KIND_TEXT_RUN && parent_kind != BOX_KIND_CONTAINER) return "run outside lines";
    if (kind == BOX_KIND_FLOAT_MARK || kind == BOX_KIND_POSITIONED_MARK) {
      // The two marks keep their reference in different slots, 2 for a float and 1 for a
      // positioned box. The box named there must name this same mark as its placeholder.
      CellRef root = Box_GetRef(t, box, kind == BOX_KIND_FLOAT_MARK ? 2 : 1);
      if (!root || Box_GetRef(t, root, GROUP_PLACEHOLDER) != box) return "placeholder unlinked";
      // A float must also record the mark's parent as its container.
      if (kind == BOX_KIND_FLOAT_MARK && Box_GetRef(t, root, GROUP_CONTAINING) != parent)
        return "float's container wrong";
    }
    for (CellRef c = Coll_TreeLinks(&t->store, box)->first_child; c;
         c = Coll_TreeLinks(&t->store, c)->next) {
      std::string fault = CheckShape(c);
      if (!fault.empty()) return fault;
    }
    return "";
  }
  std::string CheckRecords() {
    for (CellRef r : order_) {
      // Elements without a principal box, or with one of another kind, are skipped; the links
      // below exist for blocks.
      CellRef box = Box_GetRef(&tree_, r, ELEM_PRINCIPAL);
      if (!box || Box_Kind(&tree_, box) != BOX_KIND_BLOCK) continue;
      if (Box_GetRef(&tree_, box, BLOCK_ELEMENT) != r) return tags_[r] + ": block not linked back";
      // The block's end mark must lead to the same element as the block itself.
      CellRef end = Box_GetRef(&tree_, box, BLOCK_FLOW);
      if (!end || Box_GetRef(&tree_, end, FLOW_ELEMENT) != r) return tags_[r] + ": end mark";
    }
    return "";
  }
};

TEST_F(BoxRandomTest, RandomDocumentsBuildIntoSoundTrees) {
  int built = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    // A new generator per seed lets one failing document be made again without running the seeds
    // before it.
    std::mt19937 random(seed);
    std::string html = "<body>" + RandomContent(random, 0) + RandomContent(random, 0) + "</body>";
    SCOPED_TRACE(html);
    Fresh();
    // The build is asserted first, so the checks never walk a tree whose build reported a fault.
    ASSERT_EQ(Build(html), "");
    ASSERT_EQ(CheckShape(tree_.rootBox), "");
    ASSERT_EQ(CheckRecords(), "");
    ++built;
  }
  EXPECT_EQ(built, 150);
}

}  // namespace
}  // namespace box_test
