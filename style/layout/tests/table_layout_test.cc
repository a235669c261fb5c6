// Table layout end to end: documents built into boxes and formatted by the
// driver with line formatting in a fixed font (every byte 10 px wide, lines
// 10 px high). Each case in tests/data/tables is a document, a sheet, a
// layout width and a mode, and the rectangles it must give; index.txt lists
// the cases. A case file:
//
//   # what the case shows
//   @width 240          layout width in px (default 240)
//   @mode fit           normal (default), fit (fit-to-width) or wrap (mode 2)
//   @css
//   ...sheet...
//   @html
//   ...document...
//   @boxes
//   table X Y W H       each table's border box, document coordinates
//   cell X Y W H content CX CY
//                       its cells in tree order (row groups, rows, cells)
//                       and where each one's content starts
//   after Y             the top of the first block after the last table
//
// The last line of the run says how many cases passed and failed. With
// LARK_PRINT_DUMPS set, every case's actual boxes are printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/charset.h"
#include "markup/dom_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/content_width.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"
#include "style/layout/tests/box_test_support.h"
#include "style/layout/tests/layout_fixture.h"

namespace box_test {
namespace {

int32_t Fixed(void*, const uint8_t*, int32_t length, int32_t) {
  return length * 10;
}
const lay::LineFont kFont = {Fixed, nullptr, 8, 2};

const DomTree* g_dom = nullptr;
const InlineTextSource kSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      if (!g_dom) return 0;
      *bytes = reinterpret_cast<const uint8_t*>(Doc_TextBase(g_dom));
      *length = g_dom->textEnd;
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kFont; },
};

class TableLayoutTest : public BoxTest {
 protected:
  void SetUp() override {
    BoxTest::SetUp();
    Install(240, 0);
  }
  void TearDown() override {
    Lay_InstallLineFormatting(nullptr);
    Page_InstallLayoutOps(nullptr);
    layout_test::g_page = nullptr;
    g_dom = nullptr;
    BoxTest::TearDown();
  }
  void Install(int32_t width, uint32_t flags) {
    page_ = layout_test::FakePage{};
    page_.geometry = {0, 0, 0, 0, width, 320, width, 320};
    page_.viewFlags = flags;
    fake_.viewportWidth = width;
    layout_test::g_page = &page_;
    Lay_AddFormattingHooks(&hooks_);
    Box_InstallLayoutHooks(&hooks_);
    Page_InstallLayoutOps(&layout_test::kFakePageOps);
    Lay_InstallLineFormatting(&kSource);
  }
  std::string BuildAndFormat(const std::string& html, const std::string& css) {
    std::string problem = Build(html, css);
    if (!problem.empty()) return problem;
    g_dom = doc_.tree();
    if (Lay_FinishFormatPass(&tree_, nullptr) != 1) return "formatting failed";
    return "";
  }

  std::vector<CellRef> Boxes(uint32_t kind) const {
    std::vector<CellRef> out;
    std::vector<CellRef> stack = {tree_.rootBox};
    while (!stack.empty()) {
      CellRef at = stack.back();
      stack.pop_back();
      if (Box_Kind(&tree_, at) == kind) out.push_back(at);
      std::vector<CellRef> children;
      for (CellRef c = Coll_TreeLinks(&tree_.store, at)->first_child; c;
           c = Coll_TreeLinks(&tree_.store, c)->next)
        children.push_back(c);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return out;
  }
  // Border boxes of every table and its cells, and the top of the block
  // after the last table, one line each.
  std::string Rectangles() {
    std::ostringstream out;
    CellRef last_wrapper = 0;
    for (CellRef table : Boxes(BOX_KIND_TABLE)) {
      int32_t x = 0, y = 0;
      Lay_AddAncestorOffsets(&tree_, table, &x, &y);
      CellRef wrapper = Coll_TreeLinks(&tree_.store, table)->parent;
      int32_t height = Box_GetI32(&tree_, table, TABLE_BOX_HEIGHT);
      out << "table " << x << " " << y << " " << Box_GetI32(&tree_, table, TABLE_OUTER_WIDTH) << " "
          << height << "\n";
      last_wrapper = wrapper;
      std::vector<CellRef> stack = {table};
      std::vector<CellRef> cells;
      while (!stack.empty()) {
        CellRef at = stack.back();
        stack.pop_back();
        if (Box_Kind(&tree_, at) == BOX_KIND_CELL) {
          cells.push_back(at);
          continue;
        }
        if (Box_Kind(&tree_, at) == BOX_KIND_GROUP) continue;
        std::vector<CellRef> children;
        for (CellRef c = Coll_TreeLinks(&tree_.store, at)->first_child; c;
             c = Coll_TreeLinks(&tree_.store, c)->next)
          children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
      }
      for (CellRef cell : cells) {
        int32_t cx = 0, cy = 0;
        Lay_AddAncestorOffsets(&tree_, cell, &cx, &cy);
        int32_t tx = 0, ty = 0;
        CellRef block = Lay_CellFlowBlock(&tree_, cell);
        if (block) Lay_AddAncestorOffsets(&tree_, block, &tx, &ty);
        out << "cell " << cx << " " << cy << " " << Box_GetI32(&tree_, cell, lay::CELL_WIDTH) << " "
            << Box_GetI32(&tree_, cell, CELL_BOX_HEIGHT) << " content " << tx << " " << ty << "\n";
      }
    }
    // The first block after the last table's wrapper (in its parent).
    for (CellRef at = last_wrapper; at; at = Coll_TreeLinks(&tree_.store, at)->parent) {
      if (Box_Kind(&tree_, at) != BOX_KIND_BLOCK) continue;
      CellRef next = Coll_TreeLinks(&tree_.store, at)->next;
      while (next && Box_Kind(&tree_, next) != BOX_KIND_BLOCK && Box_Kind(&tree_, next) != BOX_KIND_CONTAINER)
        next = Coll_TreeLinks(&tree_.store, next)->next;
      if (!next) continue;
      int32_t x = 0, y = 0;
      Lay_AddAncestorOffsets(&tree_, next, &x, &y);
      if (Box_Kind(&tree_, next) == BOX_KIND_CONTAINER) {
        // A line container's own offset is in its words.
        y += Box_GetI32(&tree_, next, CONT_Y);
      }
      out << "after " << y << "\n";
      break;
    }
    return out.str();
  }

  layout_test::FakePage page_;
};

std::string DataDir() {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  return std::string(source ? source : ".") + "/style/layout/tests/data/tables/";
}

struct Case {
  std::string name, css, html, boxes;
  int32_t width = 240;
  uint32_t flags = 0;
};

bool ReadCase(const std::string& name, Case* out) {
  std::ifstream in(DataDir() + name);
  if (!in) return false;
  out->name = name;
  std::string line, *section = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("@width ", 0) == 0) {
      out->width = std::atoi(line.c_str() + 7);
    } else if (line.rfind("@mode ", 0) == 0) {
      std::string mode = line.substr(6);
      out->flags = mode == "fit" ? uint32_t{LAYOUT_VIEW_FIT_TO_WIDTH} : mode == "wrap" ? uint32_t{LAYOUT_VIEW_WRAP_TABLES} : 0u;
    } else if (line == "@css") {
      section = &out->css;
    } else if (line == "@html") {
      section = &out->html;
    } else if (line == "@boxes") {
      section = &out->boxes;
    } else if (section) {
      *section += line + (section == &out->boxes ? "\n" : " ");
    } else if (!line.empty() && line[0] != '#') {
      return false;
    }
  }
  return true;
}

TEST_F(TableLayoutTest, EveryIndexedCaseGivesItsRectangles) {
  std::ifstream index(DataDir() + (std::getenv("TINDEX") ? std::getenv("TINDEX") : "index.txt"));
  ASSERT_TRUE(index) << "no index in " << DataDir();
  int passed = 0, failed = 0;
  bool print = std::getenv("LARK_PRINT_DUMPS") != nullptr;
  std::string name;
  while (std::getline(index, name)) {
    if (name.empty() || name[0] == '#') continue;
    Case c;
    if (!ReadCase(name, &c)) {
      ADD_FAILURE() << name << ": cannot read the case";
      ++failed;
      continue;
    }
    Fresh();
    Install(c.width, c.flags);
    std::string problem = BuildAndFormat(c.html, c.css);
    std::string boxes = Rectangles();
    if (print) std::printf("== %s\n%s", name.c_str(), boxes.c_str());
    if (problem.empty() && boxes == c.boxes) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << name << ": " << problem << "\nexpected:\n" << c.boxes << "actual:\n" << boxes;
    }
  }
  std::printf("tables: %d passed, %d failed\n", passed, failed);
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace box_test
