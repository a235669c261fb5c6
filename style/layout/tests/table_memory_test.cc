// A table measured and laid out while the C++ heap runs out: each
// allocation of the call fails in turn (this program replaces the global
// operator new), and each time the call answers 0 instead of throwing into
// the formatting driver; with memory back the table measures and lays out as
// before.
#include "base/tests/counted_failing_new.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"
#include "style/layout/tests/format_box_test.h"

namespace box_test {
namespace {

class TableMemoryTest : public FormattingBoxTest {
 protected:
  void TearDown() override {
    counted_failure::armed = false;
    FormattingBoxTest::TearDown();
  }
  template <typename Call>
  int Run(long at, Call call, bool* failed) {
    return counted_failure::Run(at, call, failed);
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
