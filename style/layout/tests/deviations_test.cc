// The deliberate departures from the usual CSS rules, as listed in
// tests/data/deviations.txt: every listed departure has a check here that
// shows it holds, and every check here is listed.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "style/layout/block_layout.h"
#include "style/layout/layout_common.h"
#include "style/layout/positioned.h"
#include "style/layout/table_outer.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {


// The ids of deviations.txt, or an empty set with *error set.
std::set<std::string> ListedDeviations(std::string* error) {
  std::set<std::string> ids;
  const char* root = std::getenv("LARK_SOURCE_DIR");
  if (!root) {
    *error = "LARK_SOURCE_DIR is not set";
    return ids;
  }
  std::ifstream in(std::string(root) + "/style/layout/tests/data/deviations.txt");
  if (!in) {
    *error = "deviations.txt is missing";
    return ids;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The id is the text before the first tab. A line without one fails the check below but
    // doesn't stop the read: substr up to npos then takes the whole line as the id.
    size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << "no description: " << line;
    ids.insert(line.substr(0, tab));
  }
  return ids;
}

class DeviationsTest : public LayoutTest {
 protected:
  // Lays out one positioned box directly, without the driver, so the containing width of 300 is
  // set by hand on the root and the page. The flow group stays in group_ for the caller to read.
  CellRef AbsoluteBox(std::initializer_list<Decl> decls) {
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
    CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
    group_ = Box_AddKind8Group(&tree_, layer);
    Box_SetI32(&tree_, group_, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    Box_SetRef(&tree_, group_, GROUP_CONTAINING, root_);
    page_.geometry.layoutWidth = 300;
    CellRef box = Block(group_, decls, BLOCK_CODE_POSITIONED, 5);
    EXPECT_EQ(Lay_LayoutPositionedBlock(&tree_, box), 1);
    return box;
  }

  // With left and right both unset, the box is centred: (300 - 100) / 2 = 100.
  void AbsoluteCentred() {
    AbsoluteBox({Px(CSS_PROP_WIDTH, 100)});
    EXPECT_EQ(I(group_, lay::GROUP_X), 100);
  }
  // The declared 5 px margins are dropped. Left, width and right take 10 + 100 + 10 = 120 of the
  // 300, and the right margin absorbs the other 180.
  void AbsoluteOverconstrained() {
    CellRef box = AbsoluteBox({Px(CSS_PROP_LEFT, 10), Px(CSS_PROP_WIDTH, 100),
                               Px(CSS_PROP_RIGHT, 10), Px(CSS_PROP_MARGIN_LEFT, 5),
                               Px(CSS_PROP_MARGIN_RIGHT, 5)});
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), 0);
    EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 180);
    EXPECT_EQ(I(group_, lay::GROUP_X), 10);
  }
  // A declared width of 300 is cut to the root's 200, and the side margins give way entirely.
  void FitToWidth() {
    page_.viewFlags = LAYOUT_VIEW_FIT_TO_WIDTH;
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 200);
    CellRef box = Block(root_, {Px(CSS_PROP_WIDTH, 300), Px(CSS_PROP_MARGIN_LEFT, 20),
                                Px(CSS_PROP_MARGIN_RIGHT, 20)});
    ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1);
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 200);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT) + I(box, BLOCK_MARGIN_RIGHT), 0);
  }

  // Set by AbsoluteBox; the horizontal position is read from this group, not from the box.
  CellRef group_ = 0;
};

TEST_F(DeviationsTest, EveryListedDepartureHolds) {
  std::string error;
  std::set<std::string> listed = ListedDeviations(&error);
  ASSERT_TRUE(error.empty()) << error;
  const std::map<std::string, std::function<void()>> checks = {
      {"absolute-centred", [&] { AbsoluteCentred(); }},
      {"absolute-overconstrained", [&] { AbsoluteOverconstrained(); }},
      {"fit-to-width", [&] { FitToWidth(); }},
  };
  for (const std::string& id : listed) {
    SCOPED_TRACE(id);
    auto check = checks.find(id);
    ASSERT_NE(check, checks.end()) << "listed without a check";
    // Each check builds its own tree, so the fixture is restarted in between. The last SetUp is
    // paired with the framework's own TearDown.
    TearDown();
    SetUp();
    check->second();
  }
  // The reverse direction: an empty list file sets no error, but fails here for every check.
  for (const auto& [id, check] : checks) EXPECT_TRUE(listed.count(id)) << id << " is not listed";
}

}  // namespace
}  // namespace layout_test
