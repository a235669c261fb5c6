// Box construction with the heap and the render tree's pages exhausted:
// every builder answers 0 (or 1 when it had nothing to build) and leaves a
// tree that can still be walked and freed.
#include <functional>
#include <vector>

#include "base/mem.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

// Builds a small tree, uses up the heap and then the tree's cells, and expects the builders to
// answer 0 until both are given back, after which a build succeeds again. Element records get
// their styles while memory lasts, since nothing can be allocated after Exhaust. What Exhaust
// takes is kept in two lists, heap blocks in hog_ and cells in filler_, so that the test can
// return it.
class BoxOutOfMemoryTest : public BoxTest {
 protected:
  void TearDown() override {
    // Runs before the base teardown so that step has the heap back even if a test stopped early.
    // After a full run hog_ is already empty and the loop does nothing.
    for (void* p : hog_) Mem_Free(p);
    hog_.clear();
    BoxTest::TearDown();
  }
  void Exhaust() {
    // Halving the size fills the gaps the larger one left: a 3000-byte hole refuses 4096 but can
    // still take 2048, then smaller blocks.
    for (int32_t size = 4096; size >= 8; size /= 2) {
      for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog_.push_back(p);
    }
    // The store may still have room for cells without asking the heap, so both kinds are created
    // until they answer 0.
    for (CellRef r; (r = Box_NewKind12(&tree_)) != 0;) filler_.push_back(r);
    for (CellRef r; (r = Box_NewKind0(&tree_)) != 0;) filler_.push_back(r);
  }
  // An element record under parent with its computed style, not built yet.
  CellRef Prepared(CellRef parent, std::initializer_list<std::pair<int32_t, int32_t>> decls) {
    // Needs memory, so call it before Exhaust. A failed step is reported but does not stop the
    // test.
    CellRef record = 0;
    EXPECT_EQ(Box_InsertElementRecord(&tree_, parent, 0, Keywords(decls), 0, &record), 1);
    EXPECT_EQ(hooks_.computeElementStyle(&tree_, record), 1);
    return record;
  }
  std::vector<void*> hog_;
  std::vector<CellRef> filler_;
};

TEST_F(BoxOutOfMemoryTest, BuildersFailWithoutBreakingTheTree) {
  CellRef root = Box_BuildRoot(&tree_, Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}));
  ASSERT_NE(root, 0u);
  CellRef body = 0;
  ASSERT_EQ(Lay_OpenElementBox(&tree_, root, nullptr, 0,
                               Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}), &body),
            1);
  struct Attempt {
    const char* what;
    std::initializer_list<std::pair<int32_t, int32_t>> decls;
  };
  const Attempt attempts[] = {
      {"block", {{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}},
      {"inline", {{CSS_PROP_DISPLAY, CSS_KW_INLINE}}},
      {"float", {{CSS_PROP_FLOAT, CSS_KW_LEFT}}},
      {"positioned", {{CSS_PROP_POSITION, CSS_KW_ABSOLUTE}}},
      {"list item", {{CSS_PROP_DISPLAY, CSS_KW_LIST_ITEM}}},
      {"table", {{CSS_PROP_DISPLAY, CSS_KW_TABLE}}},
  };
  std::vector<CellRef> records;
  for (const Attempt& a : attempts) records.push_back(Prepared(body, a.decls));
  CellRef image = Prepared(body, {{CSS_PROP_FLOAT, CSS_KW_RIGHT}});
  CellRef object = Prepared(body, {{CSS_PROP_DISPLAY, CSS_KW_INLINE}});
  // From here the style is already computed.
  hooks_.computeElementStyle = [](RenderTree*, CellRef) { return 1; };
  Exhaust();
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(attempts[i].what);
    CellRef record = records[i];
    // The table must stay the last attempt: of the six, index 5 goes to Lay_OpenTableBox and 0 to
    // 4 to Lay_OpenElementBox.
    int result = i + 1 == records.size()
                     ? Lay_OpenTableBox(&tree_, body, nullptr, 0, nullptr, &record)
                     : Lay_OpenElementBox(&tree_, body, nullptr, 0, 0, &record);
    EXPECT_EQ(result, 0);
  }
  CellRef text = 0;
  EXPECT_EQ(Lay_AddTextRun(&tree_, body, nullptr, 0, 1, &text), 0);
  EXPECT_EQ(Lay_AddImageBox(&tree_, body, nullptr, 0, 0, &image), 0);
  BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
  EXPECT_EQ(Lay_BuildObjectBoxes(&tree_, body, nullptr, object, 1, parameters), 0);
  // The memory comes back: the tree builds again and frees cleanly.
  for (void* p : hog_) Mem_Free(p);
  // Without this TearDown would free the same blocks a second time.
  hog_.clear();
  for (CellRef r : filler_) Coll_TreeFreeSubtree(&tree_.store, r);
  filler_.clear();
  CellRef again = 0;
  EXPECT_EQ(Lay_OpenElementBox(&tree_, body, nullptr, 0,
                               Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}), &again),
            1);
}

}  // namespace
}  // namespace box_test
