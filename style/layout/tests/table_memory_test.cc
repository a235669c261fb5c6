// A table measured and laid out while the C++ heap runs out: each
// allocation of the call fails in turn (this program replaces the global
// operator new), and each time the call answers 0 instead of throwing into
// the formatting driver; with memory back the table measures and lays out as
// before.
#include <atomic>
#include <new>

#include "base/tests/failing_new.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"
#include "style/layout/tests/format_box_test.h"

namespace {

// The allocation (counted from 1 after arming) that fails; 0: none fails.
std::atomic<long> g_fail_at{0};
std::atomic<long> g_calls{0};
std::atomic<bool> g_armed{false};
std::atomic<bool> g_failed{false};

}  // namespace

bool FailThisAllocation(size_t) {
  if (!g_armed) return false;
  const long call = g_calls.fetch_add(1) + 1;
  if (g_fail_at == 0 || call != g_fail_at) return false;
  g_failed = true;
  return true;
}

namespace box_test {
namespace {

class TableMemoryTest : public FormattingBoxTest {
 protected:
  void TearDown() override {
    g_armed = false;
    FormattingBoxTest::TearDown();
  }
  // Runs the call with allocation `at` failing (0: none); -2 when the
  // failure escaped as an exception. `failed`: the allocation was made.
  template <typename Call>
  int Run(long at, Call call, bool* failed) {
    g_calls = 0;
    g_failed = false;
    g_fail_at = at;
    g_armed = true;
    int result = -1;
    try {
      result = call();
    } catch (const std::bad_alloc&) {
      result = -2;
    }
    g_armed = false;
    *failed = g_failed;
    return result;
  }
};

TEST_F(TableMemoryTest, EveryFailedAllocationOfAMeasureOrLayoutIsAResult) {
  // Spanning cells both ways, so that the measure spreads their widths and
  // the rows share a spanning cell's height.
  ASSERT_EQ(Build("<html><body><table><tr><td colspan=2>wide cell</td><td>c</td></tr>"
                  "<tr><td>a</td><td rowspan=2>b<br>b<br>b</td><td>c</td></tr>"
                  "<tr><td>d</td><td>e</td></tr></table></body></html>"),
            "");
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  const CellRef wrapper = Box_GetRef(&tree_, Record("table"), ELEM_PRINCIPAL);
  const CellRef table = Lay_TableOfWrapper(&tree_, wrapper);
  ASSERT_NE(table, 0u);
  struct Step {
    const char* name;
    int (*call)(RenderTree*, CellRef);
  };
  const Step steps[] = {
      {"measure", Lay_MeasureTable},
      {"columns", Lay_LayoutTableColumns},
      {"rows", Lay_LayoutTableRows},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto measure = [&] { return Lay_MeasureTable(&tree_, table); };
    const auto call = [&] { return step.call(&tree_, table); };
    bool failed = false;
    ASSERT_EQ(Run(0, measure, &failed), 1);
    const TableRecord* before = Lay_TableRecordOf(&tree_, table);
    ASSERT_NE(before, nullptr);
    const int32_t minimum = before->minimum, maximum = before->maximum;
    long at = 1;
    for (; at < 10000; ++at) {
      const int result = Run(at, call, &failed);
      if (!failed) {
        EXPECT_EQ(result, 1);
        break;
      }
      EXPECT_EQ(result, 0) << "failing allocation " << at;
      // With memory back the table is measured and laid out as before.
      ASSERT_EQ(Run(0, measure, &failed), 1);
      ASSERT_EQ(Run(0, call, &failed), 1);
      const TableRecord* again = Lay_TableRecordOf(&tree_, table);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->minimum, minimum) << "after failing allocation " << at;
      EXPECT_EQ(again->maximum, maximum) << "after failing allocation " << at;
    }
    EXPECT_GT(at, 1) << "the call made no allocation to fail";
  }
}

}  // namespace
}  // namespace box_test
