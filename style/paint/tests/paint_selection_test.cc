// What the selection lends each flow walk: while the frame shows a range
// the walk runs in selection mode (focus highlights and rings stay off);
// an empty or collapsed range leaves them on.
#include <gtest/gtest.h>

#include "style/layout/tests/page_text_support.h"
#include "style/layout/text_selection.h"
#include "style/paint/paint.h"
#include "style/paint/paint_decoration.h"

namespace {

using page_text_test::PageText;

TEST(PaintSelectionTest, ARangeShownTurnsSelectionModeOn) {
  struct Case {
    const char* name;
    int32_t start, end;  // byte offsets; -1 no range
    int32_t mode;
  };
  const Case cases[] = {
      {"no range", -1, -1, 0},
      {"collapsed", 3, 3, 0},
      {"a range", 0, 4, 1},
      {"a range made backwards", 4, 1, 1},
  };
  Paint_InstallSelection();
  const PaintSelectionHooks* hooks = paint::PaintSelection();
  ASSERT_NE(hooks, nullptr);
  ASSERT_NE(hooks->prepare, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageText page;
    ASSERT_TRUE(page.Build("<b>ab cd</><b>ef</>"));
    RenderTree* tree = page.tree();
    tree->selection = c.start < 0 ? SelectionRange{} : SelectionRange{page.At(c.start), page.At(c.end)};
    PaintContext pc{};
    pc.tree = tree;
    hooks->prepare(tree, tree->rootElement, &pc);
    EXPECT_EQ(pc.selection_mode, c.mode);
  }
  Paint_RemoveSelection();
}

}  // namespace
