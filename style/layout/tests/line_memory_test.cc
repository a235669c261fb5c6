// A paragraph formatted and measured while the C++ heap runs out: each
// allocation of the call (the items, the lines, the fonts of the runs) fails
// in turn (this program replaces the global operator new), and each time
// the call answers 0 instead of throwing into the layout driver; with memory
// back the same container formats as before.
#include <vector>

#include "base/tests/counted_failing_new.h"
#include "style/layout/tests/page_lines_fixture.h"

namespace {

class LineMemoryTest : public PageLinesTest {
 protected:
  void TearDown() override {
    counted_failure::armed = false;
    PageLinesTest::TearDown();
  }
  // Runs the call with allocation `at` failing (0: none); -2 when the
  // failure escaped as an exception. `failed`: the allocation was made.
  template <typename Call>
  int Run(long at, Call call, bool* failed) {
    // Every call makes its lists anew, as the first after a start does,
    // rather than on those the last one left.
    Lay_FreeLineFormatScratch();
    return counted_failure::Run(at, call, failed);
  }

 public:
  int Format() {
    InlineFormatOptions options = {};
    return Lay_FormatInlineContainer(tree_, container_, &options);
  }
  int Measure() {
    int32_t narrowest = 0, minimum = 0, maximum = 0, total = 0;
    return Lay_MeasureInlineContainer(tree_, container_, &narrowest, &minimum, &maximum, &total);
  }
};

TEST_F(LineMemoryTest, EveryFailedAllocationOfAFormatOrMeasureIsAResult) {
  Box_SetI32(tree_, container_, CONT_LINE_WIDTH, 120);
  struct Case {
    const char* what;
    int (LineMemoryTest::*call)();
  } cases[] = {{"format", &LineMemoryTest::Format}, {"measure", &LineMemoryTest::Measure}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto call = [&] { return (this->*k.call)(); };
    bool failed = false;
    ASSERT_EQ(Run(0, call, &failed), 1);
    const int32_t height = lay::W(tree_, container_, CONT_HEIGHT);
    // Each allocation in turn, until the call makes no more of them.
    long at = 1;
    for (; at < 100000; ++at) {
      const int result = Run(at, call, &failed);
      if (!failed) {
        EXPECT_EQ(result, 1);
        break;
      }
      EXPECT_EQ(result, 0) << "failing allocation " << at;
      ASSERT_EQ(Run(0, call, &failed), 1) << "after failing allocation " << at;
      EXPECT_EQ(lay::W(tree_, container_, CONT_HEIGHT), height) << "after failing " << at;
    }
    EXPECT_GT(at, 2) << "the call allocates (a font and its items at least)";
  }
}

// A container of thousands of nested inline elements (an unclosed chain)
// is formatted with a number of allocations that does not grow with the
// elements: their ids and metrics go in tables, not a node each.
TEST_F(LineMemoryTest, AChainOfElementsIsFormattedWithoutAnAllocationEach) {
  auto allocationsFor = [&](int depth) -> long {
    CellRef parent = Box_GetRef(tree_, run_, RUN_MARK);
    std::vector<CellRef> flows;
    for (int i = 0; i < depth; i++) {
      CellRef flow = Box_InsertKind20(tree_, flows.empty() ? parent : flows.back(), 0);
      if (!flow || !Box_InsertKind30(tree_, container_, run_, flow)) return -1;
      flows.push_back(flow);
    }
    for (int i = depth - 1; i >= 0; i--) {
      if (!Box_InsertKind31(tree_, container_, 0, flows[static_cast<size_t>(i)])) return -1;
    }
    bool failed = false;
    if (Run(0, [&] { return Format(); }, &failed) != 1) return -1;
    return counted_failure::calls.load();
  };
  Box_SetI32(tree_, container_, CONT_LINE_WIDTH, 120);
  const long few = allocationsFor(100);
  ASSERT_GT(few, 0);
  const long many = allocationsFor(2000);  // 2100 elements
  ASSERT_GT(many, 0);
  EXPECT_LT(many - few, 200) << few << " allocations for 100 elements, " << many << " for 2100";
}

// The lists a format leaves for the next one are kept only while small: a
// container of ten thousand elements grows them to megabytes, which are
// freed once it is formatted; a small container's are kept.
TEST_F(LineMemoryTest, ListsKeptForTheNextFormatStaySmall) {
  Box_SetI32(tree_, container_, CONT_LINE_WIDTH, 120);
  ASSERT_EQ(Format(), 1);
  EXPECT_GT(Lay_LineFormatScratchBytes(), 0u);
  const int32_t height = lay::W(tree_, container_, CONT_HEIGHT);
  ASSERT_EQ(Format(), 1);  // on the kept lists: the same lines
  EXPECT_EQ(lay::W(tree_, container_, CONT_HEIGHT), height);
  CellRef parent = Box_GetRef(tree_, run_, RUN_MARK);
  std::vector<CellRef> flows;
  for (int i = 0; i < 10000; i++) {
    CellRef flow = Box_InsertKind20(tree_, flows.empty() ? parent : flows.back(), 0);
    ASSERT_TRUE(flow && Box_InsertKind30(tree_, container_, run_, flow));
    flows.push_back(flow);
  }
  for (auto at = flows.rbegin(); at != flows.rend(); ++at)
    ASSERT_TRUE(Box_InsertKind31(tree_, container_, 0, *at));
  ASSERT_EQ(Format(), 1);
  EXPECT_LE(Lay_LineFormatScratchBytes(), 2 * lay::kLineScratchKeep);
}

}  // namespace
