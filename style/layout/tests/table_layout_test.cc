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
//   caption X Y W H content CX CY
//                       its captions after its cells
//   after Y             the top of the first block after the last table
//
// The last line of the run says how many cases passed and failed. With
// LARK_PRINT_DUMPS set, every case's actual boxes are printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "base/charset.h"
#include "base/mem.h"
#include "markup/dom_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/content_width.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/layout/page_animation.h"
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

constexpr uint32_t kCaptionKind = 13;  // TableCaptionBox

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

  // Marks the line container of `cell` changed, as an edit of its text does.
  void DirtyCell(CellRef cell) {
    CellRef container = Lay_CellFlowBlock(&tree_, cell);
    while (container && Box_Kind(&tree_, container) != BOX_KIND_CONTAINER)
      container = Coll_TreeLinks(&tree_.store, container)->first_child;
    ASSERT_NE(container, 0u);
    Lay_MarkDirtyFrom(&tree_, container, 0);
  }
  // Formats until the tree is laid out again (a bounded number of passes).
  void FormatAgain() {
    tree_.flags |= RT_RELAYOUT;
    for (int passes = 0; Lay_FormatContent(&tree_) == 0 && passes < 100;) ++passes;
  }

  // Marks the second cell of a two-cell row changed, or with row -1 the
  // whole layer.
  void ChangeRowOrLayer(const std::vector<CellRef>& cells, int row) {
    if (row < 0) Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
    else DirtyCell(cells[size_t(row) * 2 + 1]);
  }
  // The table as it is now, against what a walk over the whole layer lays
  // out.
  void ExpectAsTheWholeLayerLaysItOut() {
    const std::string rectangles = Rectangles(), lines = Lines();
    Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
    FormatAgain();
    EXPECT_EQ(Rectangles(), rectangles);
    EXPECT_EQ(Lines(), lines);
  }

  // The measure of every table: its grid, widths, rows and columns.
  std::string Grids() {
    std::ostringstream out;
    for (CellRef table : Boxes(BOX_KIND_TABLE)) {
      const TableRecord* r = Lay_TableRecordOf(&tree_, table);
      if (!r) {
        out << "no record\n";
        continue;
      }
      out << "table " << r->rows << "x" << r->columns << " " << r->narrowest << " " << r->minimum
          << " " << r->maximum << " edges";
      for (int side = 0; side < 4; ++side) out << " " << r->edge[side];
      out << "\n";
      for (int32_t c = 0; c < r->columns; ++c) {
        const TableColumn& col = r->column[c];
        out << " column " << col.narrowest << " " << col.minimum << " " << col.maximum << " "
            << col.percent << " " << col.width << "\n";
      }
      for (int32_t row = 0; row < r->rows; ++row) {
        out << " row " << r->row[row].height << " " << r->row[row].y << "\n";
        for (int32_t c = 0; c < r->columns; ++c) {
          const TableSlot& s = r->grid[int64_t{row} * r->columns + c];
          if (!s.cell) continue;
          out << "  slot " << c << " " << s.rowSpan << " " << s.columnSpan << " " << s.narrowest
              << " " << s.minimum << " " << s.maximum << " " << s.total << " " << s.height << " "
              << s.baseline << " " << int(s.flags);
          for (int side = 0; side < 4; ++side)
            out << " " << int(s.codes[side]) << "/" << Lay_SlotHalf(r, &s, side);
          out << "\n";
        }
      }
    }
    return out.str();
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
      std::vector<CellRef> cells, captions;
      while (!stack.empty()) {
        CellRef at = stack.back();
        stack.pop_back();
        if (Box_Kind(&tree_, at) == BOX_KIND_CELL) {
          cells.push_back(at);
          continue;
        }
        if (Box_Kind(&tree_, at) == kCaptionKind) {
          captions.push_back(at);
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
      for (CellRef caption : captions) {
        int32_t cx = 0, cy = 0;
        Lay_AddAncestorOffsets(&tree_, caption, &cx, &cy);
        int32_t tx = 0, ty = 0;
        CellRef flow = Coll_TreeLinks(&tree_.store, caption)->first_child;
        CellRef block = flow ? Coll_TreeLinks(&tree_.store, flow)->first_child : 0;
        if (block) Lay_AddAncestorOffsets(&tree_, block, &tx, &ty);
        out << "caption " << cx << " " << cy << " "
            << Box_GetI32(&tree_, caption, lay::CAPTION_WIDTH) << " "
            << Box_GetI32(&tree_, caption, CAPTION_BOX_HEIGHT) << " content " << tx << " " << ty << "\n";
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

  // Every line container's height and lines (x y width height), one line
  // each, in tree order.
  std::string Lines() {
    std::ostringstream out;
    for (CellRef container : Boxes(BOX_KIND_CONTAINER)) {
      out << "container " << Box_GetI32(&tree_, container, CONT_HEIGHT);
      CellRef list = Box_GetRef(&tree_, container, CONT_LIST);
      for (CellRef line = list ? Coll_TreeLinks(&tree_.store, list)->first_child : 0; line;
           line = Coll_TreeLinks(&tree_.store, line)->next) {
        out << " | " << Box_GetI32(&tree_, line, LINE_X) << " " << Box_GetI32(&tree_, line, LINE_Y)
            << " " << Box_GetI32(&tree_, line, LINE_WIDTH) << " "
            << Box_GetI32(&tree_, line, LINE_HEIGHT);
      }
      out << "\n";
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
  RunIndexedCases(DataDir(), "tables", [this](const std::string& name, CaseOutcome* out) {
    Case c;
    if (!ReadCase(name, &c)) return false;
    Fresh();
    Install(c.width, c.flags);
    out->problem = BuildAndFormat(c.html, c.css);
    out->actual = Rectangles();
    out->expected = c.boxes;
    return true;
  });
}

// Ending the tree gives back the tables' layout records (they hang from
// the boxes, not from the element records): the same page laid out and
// ended again and again leaves the heap as it found it.
TEST_F(TableLayoutTest, EndingTheTreeGivesBackTheTableRecords) {
  std::vector<int32_t> free_bytes;
  for (int round = 0; round < 6; ++round) {
    Fresh();
    Install(240, 0);
    int32_t free = 0, largest = 0;
    Mem_GetFreeStats(&free, &largest);
    free_bytes.push_back(free);
    ASSERT_EQ(BuildAndFormat("<table><tr><td>1<td>2</tr><tr><td>3<td>4</table>", ""), "");
    const std::vector<CellRef> tables = Boxes(BOX_KIND_TABLE);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_NE(Lay_TableRecordOf(&tree_, tables[0]), nullptr);
  }
  EXPECT_EQ(free_bytes[2], free_bytes.back());
}

// The TableCellBox of a cell element (its content block's flow's parent).
CellRef CellOf(const RenderTree* tree, CellRef element) {
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  CellRef flow = block ? Coll_TreeLinks(&tree->store, block)->parent : 0;
  return flow ? Coll_TreeLinks(&tree->store, flow)->parent : 0;
}

std::vector<CellRef> CellsInOrder(const std::vector<CellRef>& order,
                                  const std::map<CellRef, std::string>& tags, const RenderTree* tree) {
  std::vector<CellRef> out;
  for (CellRef record : order) {
    auto it = tags.find(record);
    if (it != tags.end() && it->second == "td") out.push_back(CellOf(tree, record));
  }
  return out;
}

// Span 0 is not what markup gives (its spans are at least 1) but other cell
// boxes may carry it: a column span of 0 reaches to the end of the row, a
// row span of 0 to the end of the row group, never past it.
TEST_F(TableLayoutTest, SpanZeroReachesTheEndOfTheRowOrGroup) {
  ASSERT_EQ(Build("<table><tbody><tr><td>a</td><td>b</td><td>c</td></tr>"
                  "<tr><td>d</td></tr><tr><td>e</td><td>f</td></tr></tbody>"
                  "<tbody><tr><td>g</td><td>h</td></tr></tbody></table>",
                  "body { margin: 0 } table { border-spacing: 0 }"),
            "");
  std::vector<CellRef> cells = CellsInOrder(order_, tags_, &tree_);
  ASSERT_EQ(cells.size(), 8u);
  Box_SetI32(&tree_, cells[3], CELL_COLUMN_SPAN, 0);  // d: the whole row
  Box_SetI32(&tree_, cells[0], CELL_ROW_SPAN, 0);     // a: to the end of the first group
  g_dom = doc_.tree();
  ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  CellRef table = Boxes(BOX_KIND_TABLE)[0];
  TableRecord* record = Lay_TableRecordOf(&tree_, table);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->rows, 4);
  EXPECT_EQ(record->columns, 3);
  // a covers rows 0-2 of column 0; d starts in column 1 and reaches column 2.
  EXPECT_EQ(Lay_TableSlot(record, 0, 0)->rowSpan, 3);
  EXPECT_EQ(Box_GetI32(&tree_, cells[3], CELL_COLUMN_INDEX), 1);
  EXPECT_EQ(Lay_TableSlot(record, 1, 1)->columnSpan, 2);
  // The second group starts free again.
  EXPECT_EQ(Box_GetI32(&tree_, cells[6], CELL_COLUMN_INDEX), 0);
  EXPECT_EQ(Box_GetI32(&tree_, cells[6], CELL_ROW_INDEX), 3);
  int32_t ax = 0, ay = 0, gx = 0, gy = 0;
  Lay_AddAncestorOffsets(&tree_, cells[0], &ax, &ay);
  Lay_AddAncestorOffsets(&tree_, cells[6], &gx, &gy);
  EXPECT_EQ(ay + Box_GetI32(&tree_, cells[0], CELL_BOX_HEIGHT), gy);
  EXPECT_EQ(Box_GetI32(&tree_, cells[3], lay::CELL_WIDTH), 20);
}

// A formatted page taken down gives its tables' layout records back: the
// heap holds as much free after the second page as after the first.
TEST_F(TableLayoutTest, TakingTheTreeDownFreesItsTableRecords) {
  int32_t free_bytes[2] = {};
  for (int32_t& free_after : free_bytes) {
    ASSERT_EQ(BuildAndFormat("<table><tr><td>a</td><td>b</td></tr></table>"
                             "<div><table><tr><td>c</td></tr></table></div>",
                             ""),
              "");
    ASSERT_EQ(Boxes(BOX_KIND_TABLE).size(), 2u);
    for (CellRef table : Boxes(BOX_KIND_TABLE)) ASSERT_NE(Lay_TableRecordOf(&tree_, table), nullptr);
    Fresh();
    int32_t largest = 0;
    Mem_GetFreeStats(&free_after, &largest);
  }
  EXPECT_EQ(free_bytes[1], free_bytes[0]);
}

// A cell's and a caption's content flows in a group of their own, which the
// table code's one reader finds; a part holding no group answers none.
TEST_F(TableLayoutTest, CellsAndCaptionsAnswerTheGroupTheirContentFlowsIn) {
  ASSERT_EQ(BuildAndFormat("<table><caption>c</caption><tr><td>a</td><td>b</td></tr></table>", ""), "");
  std::vector<CellRef> parts = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(parts.size(), 2u);
  parts.push_back(Boxes(kCaptionKind).at(0));
  for (CellRef part : parts) {
    const CellRef group = Lay_OwnFlowGroup(&tree_, part);
    ASSERT_NE(group, 0u);
    EXPECT_EQ(Box_Kind(&tree_, group), BOX_KIND_GROUP);
    EXPECT_EQ(Coll_TreeLinks(&tree_.store, group)->parent, part);
  }
  const CellRef block = Lay_CellFlowBlock(&tree_, parts[0]);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, block)->parent, Lay_OwnFlowGroup(&tree_, parts[0]));
  const CellRef row = Coll_TreeLinks(&tree_.store, parts[0])->parent;
  EXPECT_EQ(Lay_OwnFlowGroup(&tree_, row), 0u);
  EXPECT_EQ(Lay_CellFlowBlock(&tree_, row), 0u);
}

// With collapsed borders the table draws the whole of a border it won
// (its cells start past the border's inner half), none where a cell won,
// and a caption keeps its own borders and paddings in its box.
TEST_F(TableLayoutTest, BordersTheTableAndItsCaptionDraw) {
  ASSERT_EQ(BuildAndFormat("<table><caption>c</caption><tr><td>a</td><td>b</td></tr></table>",
                           "body { margin: 0 } table { border-collapse: collapse;"
                           " border: 5px solid black; border-right-width: 1px }"
                           " td { border: 2px solid black; padding: 0 }"
                           " caption { border: 1px solid black; border-left: 4px dotted red;"
                           " padding: 3px }"),
            "");
  CellRef table = Boxes(BOX_KIND_TABLE)[0];
  const int32_t expected[4] = {5, 0, 5, 5};  // the cells' 2px win on the right
  for (int side = 0; side < 4; ++side)
    EXPECT_EQ(Box_GetI32(&tree_, table, TABLE_BORDER_FIRST + side), expected[side]) << side;
  CellRef caption = Boxes(kCaptionKind)[0];
  EXPECT_EQ(Box_GetI32(&tree_, caption, CAPTION_BORDER_WIDTH_FIRST + SIDE_LEFT), 4);
  EXPECT_EQ(Box_GetI32(&tree_, caption, CAPTION_BORDER_STYLE_WORD + SIDE_LEFT), CSS_KW_DOTTED);
  EXPECT_EQ(Lay_CaptionEdge(&tree_, caption, SIDE_LEFT), 7);
  EXPECT_EQ(Lay_CaptionEdge(&tree_, caption, SIDE_TOP), 4);
}

// A marquee's content block is as wide as its content unwrapped, whatever
// the room around it.
TEST_F(TableLayoutTest, AMarqueeIsItsMaximumWidth) {
  Install(50, 0);
  ASSERT_EQ(BuildAndFormat("<marquee>aaa bbb ccc</marquee>", "body { margin: 0 }"), "");
  std::vector<CellRef> marquees = Boxes(LAY_KIND_MARQUEE);
  ASSERT_EQ(marquees.size(), 1u);
  CellRef flow = Coll_TreeLinks(&tree_.store, marquees[0])->first_child;
  ASSERT_NE(flow, 0u);
  CellRef content = Coll_TreeLinks(&tree_.store, flow)->first_child;
  ASSERT_NE(content, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, content, BLOCK_GIVEN_WIDTH), 110);
  int32_t maximum = 0, minimum = 0;
  ASSERT_EQ(Lay_MeasureContentWidths(&tree_, marquees[0], &maximum, &minimum, nullptr, nullptr), 1);
  EXPECT_EQ(maximum, 110);
  EXPECT_EQ(minimum, 30);
}

// A marquee's content travels inside the outer block's borders: the
// paddings belong to the content block and move with it. In flow the outer
// block takes the width equation; positioned with an automatic width it
// fills what the containing block leaves beside its offset and borders.
TEST_F(TableLayoutTest, AMarqueesPaddingsTravelWithItsContent) {
  struct Case {
    const char* name;
    const char* style;  // declarations of the marquee
    int32_t outer;      // the outer block's content width
    int32_t border;     // its left border
    int32_t padding;    // the content block's left and right padding
  } const cases[] = {
      {"in flow", "width: 200px; padding: 10px; border: 2px solid", 200, 2, 10},
      {"in flow, automatic width", "padding: 7px 3px; border: 1px solid", 240 - 2, 1, 3},
      {"positioned, automatic width",
       "position: absolute; left: 10px; padding: 5px; border: 1px solid", 240 - 10 - 2, 1, 5},
      {"positioned, given width", "position: absolute; left: 10px; width: 90px; padding: 4px", 90,
       0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Install(240, 0);
    const std::string sheet = std::string("body { margin: 0 } marquee { ") + c.style + " }";
    ASSERT_EQ(BuildAndFormat("<marquee>moving words</marquee>", sheet), "");
    CellRef element = Record("marquee");
    ASSERT_NE(element, 0u);
    LayMarqueeParts parts;
    ASSERT_EQ(Lay_FindMarqueeParts(&tree_, element, &parts), 1);
    const int32_t* outer = Box_GetStyle0(&tree_, parts.clip)->value;
    const int32_t* inner = Box_GetStyle0(&tree_, parts.content)->value;
    EXPECT_EQ(Box_GetI32(&tree_, parts.clip, BLOCK_GIVEN_WIDTH), c.outer);
    EXPECT_EQ(Box_GetI32(&tree_, parts.clip, BLOCK_WIDTH), c.outer + 2 * c.border);
    EXPECT_EQ(outer[S0_BORDER_LEFT], c.border);
    EXPECT_EQ(outer[S0_PADDING_LEFT], 0);
    EXPECT_EQ(outer[S0_PADDING_RIGHT], 0);
    EXPECT_EQ(inner[S0_BORDER_LEFT], 0);
    EXPECT_EQ(inner[S0_PADDING_LEFT], c.padding);
    EXPECT_EQ(inner[S0_PADDING_RIGHT], c.padding);
    // Measured without wrapping: 12 characters of 10 px.
    EXPECT_EQ(Box_GetI32(&tree_, parts.content, BLOCK_GIVEN_WIDTH), 120);
    EXPECT_EQ(Box_GetI32(&tree_, parts.content, BLOCK_WIDTH), 120 + 2 * c.padding);
    // The outer block is as tall as its content block between its borders.
    EXPECT_EQ(Box_GetI32(&tree_, parts.clip, BLOCK_HEIGHT),
              Box_GetI32(&tree_, parts.content, BLOCK_HEIGHT) + outer[S0_BORDER_TOP] +
                  outer[S0_BORDER_BOTTOM]);
  }
}

// The content block holds the marquee's vertical paddings too: the marquee
// grows by them.
TEST_F(TableLayoutTest, AMarqueeGrowsByItsVerticalPaddings) {
  auto heights = [&](const char* style) {
    Fresh();
    Install(240, 0);
    EXPECT_EQ(BuildAndFormat("<marquee>words</marquee>",
                             std::string("body { margin: 0 } marquee { ") + style + " }"),
              "");
    LayMarqueeParts parts;
    EXPECT_EQ(Lay_FindMarqueeParts(&tree_, Record("marquee"), &parts), 1);
    return std::make_pair(Box_GetI32(&tree_, parts.content, BLOCK_HEIGHT),
                          Box_GetI32(&tree_, parts.clip, BLOCK_HEIGHT));
  };
  const auto plain = heights("");
  const auto padded = heights("padding: 7px 3px 5px");
  EXPECT_EQ(padded.first, plain.first + 12);
  EXPECT_EQ(padded.second, plain.second + 12);
}

// The blocks in a marquee are as wide as its content: the widest of them
// without wrapping.
TEST_F(TableLayoutTest, BlocksInAMarqueeTakeItsContentWidth) {
  ASSERT_EQ(
      BuildAndFormat("<marquee><div>one</div><div>three</div></marquee>", "body { margin: 0 }"),
      "");
  LayMarqueeParts parts;
  ASSERT_EQ(Lay_FindMarqueeParts(&tree_, Record("marquee"), &parts), 1);
  EXPECT_EQ(Box_GetI32(&tree_, parts.content, BLOCK_GIVEN_WIDTH), 50);
  int blocks = 0;
  for (CellRef at = Coll_TreeLinks(&tree_.store, parts.content)->first_child; at;
       at = Coll_TreeLinks(&tree_.store, at)->next) {
    if (Box_Kind(&tree_, at) != BOX_KIND_BLOCK) continue;
    ++blocks;
    EXPECT_EQ(Box_GetI32(&tree_, at, BLOCK_WIDTH), 50) << blocks;
  }
  EXPECT_EQ(blocks, 2);
}

// A marquee moves as one piece: a pass that reaches it lays its content
// out whole, even when each slice may take a single box, and the page ends
// as a single pass puts it.
TEST_F(TableLayoutTest, AMarqueeIsLaidOutWholeInOneSlice) {
  const char* html =
      "<p>before</p><marquee><div>one</div><div>two</div><div>three</div><div>four</div>"
      "</marquee><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 }"), "");
  const std::string whole = Rectangles();
  // Whether a slice stopped with the walk inside the marquee.
  auto inside = [&] {
    CellRef at = Box_GetRef(&tree_, tree_.rootBox, LAYER_CURSOR);
    for (at = at ? Coll_TreeLinks(&tree_.store, at)->parent : 0; at;
         at = Coll_TreeLinks(&tree_.store, at)->parent) {
      if (Box_Kind(&tree_, at) == LAY_KIND_MARQUEE) return true;
    }
    return false;
  };
  Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  tree_.flags |= RT_RELAYOUT;
  int passes = 0, stopped_inside = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) {
    ++passes;
    stopped_inside += inside();
  }
  EXPECT_GT(passes, 3);
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(stopped_inside, 0);
  EXPECT_EQ(Rectangles(), whole);
}

// A floating or positioned table's outer block is sized by its table:
// built content-sized, without width or margins, and shown as the table is.
TEST_F(TableLayoutTest, AFloatingOrPositionedTablesOuterBlockWaitsForItsTable) {
  for (const char* placement : {"float: left", "position: absolute"}) {
    SCOPED_TRACE(placement);
    Fresh();
    Install(240, 0);
    const std::string sheet = std::string("table { margin: 7px; width: 100px; ") + placement + " }";
    ASSERT_EQ(Build("<table><tr><td>x</td></tr></table>", sheet), "");
    CellRef outer = Box_GetRef(&tree_, Record("table"), ELEM_PRINCIPAL);
    ASSERT_NE(outer, 0u);
    ASSERT_EQ(Box_Kind(&tree_, outer), uint32_t{BOX_KIND_BLOCK});
    EXPECT_NE(Box_GetI32(&tree_, outer, BLOCK_CODE), BLOCK_CODE_TABLE);
    EXPECT_EQ(Box_GetI32(&tree_, outer, BLOCK_FLAGS) & lay::STATE_CONTENT_SIZED,
              int32_t{lay::STATE_CONTENT_SIZED});
    EXPECT_EQ(Box_GetI32(&tree_, outer, BLOCK_GIVEN_WIDTH), -1);
    EXPECT_EQ(Box_GetI32(&tree_, outer, BLOCK_MARGIN_LEFT), 0);
    CellRef wrapper = Coll_TreeLinks(&tree_.store, outer)->first_child;
    CellRef table = wrapper ? Coll_TreeLinks(&tree_.store, wrapper)->first_child : 0;
    ASSERT_NE(table, 0u);
    EXPECT_EQ(Box_GetStyle1(&tree_, outer)->value[S1_VISIBILITY],
              Box_GetI32(&tree_, table, TABLE_VISIBILITY));
  }
}

// A table formatted one box per slice ends where a single pass puts it.
TEST_F(TableLayoutTest, OneBoxPerSliceMatchesTheFullPass) {
  const char* html =
      "<p>before</p><table><caption>cc</caption><tr><td rowspan=2>aa bb</td><td>c</td></tr>"
      "<tr><td><table><tr><td>n</td></tr></table></td></tr></table><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } p { margin: 4px }"), "");
  std::string whole = Rectangles();
  int32_t height = page_.geometry.documentHeight;
  Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  tree_.flags |= RT_RELAYOUT;
  int passes = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) ++passes;
  EXPECT_GT(passes, 10);
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(Rectangles(), whole);
  EXPECT_EQ(page_.geometry.documentHeight, height);
}

// A table measured across slices, a row of its grid per slice, comes out
// with the grid, column widths and layout of the same table measured whole
// in one pass; the measure goes on from where each slice stopped it.
TEST_F(TableLayoutTest, ATableMeasuredAcrossSlicesMatchesOneMeasuredWhole) {
  struct Case {
    const char* name;
    const char* html;
    const char* css;
  };
  const Case cases[] = {
      {"spans",
       "<table border=1><tr><td rowspan=3>a b c</td><td colspan=2>wide cell here</td></tr>"
       "<tr><td>x</td><td>y yy</td></tr><tr><td colspan=0>to the end</td></tr>"
       "<tr><td>1</td><td>2</td><td>3</td><td rowspan=0>4</td></tr><tr><td>5</td></tr></table>",
       ""},
      {"captions",
       "<table><caption>a caption wider than the cells</caption><tr><td>a</td></tr>"
       "<tr><td>bb</td></tr><tr><td>ccc</td></tr><caption>below</caption></table>",
       "caption { padding: 3px }"},
      {"nested tables",
       "<table border=1><tr><td><table><tr><td>n1</td><td>n2 n2</td></tr><tr><td>n3</td></tr>"
       "</table></td><td>o</td></tr><tr><td>p</td><td><table cellpadding=4><tr><td>q</td></tr>"
       "<tr><td><table><tr><td>deep</td></tr></table></td></tr></table></td></tr></table>",
       ""},
      {"percent widths",
       "<table width=100%><tr><td width=30%>a</td><td>b</td></tr><tr><td>c</td>"
       "<td width=50%>d d</td></tr><tr><td>e</td><td style='width: 20px'>f</td></tr></table>",
       ""},
      {"collapsed borders",
       "<table border=2 style='border-collapse: collapse'><tr><td>a</td>"
       "<td style='border: 4px solid'>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
       ""},
      {"row groups and columns",
       "<table><colgroup><col width=40><col></colgroup><thead><tr><td>h</td></tr></thead>"
       "<tbody><tr><td>b1</td><td>b2</td></tr></tbody><tbody></tbody><tfoot><tr><td>f</td>"
       "</tr></tfoot></table>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Install(240, 0);
    ASSERT_EQ(BuildAndFormat(c.html, c.css), "");
    const std::string whole = Rectangles(), grid = Grids(), lines = Lines();
    ASSERT_EQ(grid.find("no record"), std::string::npos);
    // Nothing of the whole measure is left to the slices.
    for (CellRef table : Boxes(BOX_KIND_TABLE)) Lay_ReleaseTable(&tree_, table);
    Lay_ReformatEnclosingRoot(&tree_, Record("table"), nullptr);
    Lay_SetSliceBudgets(&settings_, 0, 0);
    tree_.flags |= RT_RELAYOUT;
    int passes = 0, paused = 0;
    while (Lay_FormatContent(&tree_) == 0 && passes < 5000) {
      ++passes;
      for (CellRef table : Boxes(BOX_KIND_TABLE)) paused += Lay_TableMeasurePaused(&tree_, table);
    }
    EXPECT_LT(passes, 5000);
    // The outer table has at least two rows: its measure stopped at least
    // once, and nothing waits once the walk is done.
    EXPECT_GT(paused, 0);
    for (CellRef table : Boxes(BOX_KIND_TABLE)) EXPECT_EQ(Lay_TableMeasurePaused(&tree_, table), 0);
    EXPECT_EQ(Grids(), grid);
    EXPECT_EQ(Rectangles(), whole);
    EXPECT_EQ(Lines(), lines);
  }
}

// A bordered table of two-cell rows, each numbered in its first cell.
std::string NumberedRows(int rows) {
  std::string html = "<table border=1>";
  for (int r = 0; r < rows; ++r) html += "<tr><td>r" + std::to_string(r) + "</td><td>x</td></tr>";
  return html + "</table>";
}

// A measure stopped half-way is dropped with the rest of the format state
// (aborting frees it and the half-filled record) and by a whole measure of
// the same table; the next sliced walk measures the table from its start.
TEST_F(TableLayoutTest, AMeasureStoppedHalfWayIsDroppedOrStartedOver) {
  ASSERT_EQ(
      BuildAndFormat("<p>before</p>" + NumberedRows(12) + "<p>after</p>", "body { margin: 0 }"),
      "");
  const std::string whole = Rectangles();
  const CellRef table = Boxes(BOX_KIND_TABLE).at(0);
  auto start_sliced = [&] {
    Lay_ReleaseTable(&tree_, table);
    Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
    Lay_SetSliceBudgets(&settings_, 0, 0);
    tree_.flags |= RT_RELAYOUT;
    for (int passes = 0; !Lay_TableMeasurePaused(&tree_, table) && passes < 100; ++passes)
      Lay_FormatContent(&tree_);
    ASSERT_EQ(Lay_TableMeasurePaused(&tree_, table), 1);
  };
  start_sliced();
  // A change above the table waits for its measure: the next slice goes on
  // with it instead of starting the layer over from the change.
  Lay_MarkDirtyFrom(&tree_, Boxes(BOX_KIND_CONTAINER).at(0), 0);
  Lay_FormatContent(&tree_);
  EXPECT_NE(Lay_TableRecordOf(&tree_, table), nullptr);
  Lay_AbortFormatting(&tree_, tree_.rootBox);
  EXPECT_EQ(Lay_TableMeasurePaused(&tree_, table), 0);
  EXPECT_EQ(Lay_TableRecordOf(&tree_, table), nullptr);
  // The whole measure of the same table drops the waiting one too.
  start_sliced();
  ASSERT_EQ(Lay_MeasureTable(&tree_, table), 1);
  EXPECT_EQ(Lay_TableMeasurePaused(&tree_, table), 0);
  Lay_AbortFormatting(&tree_, tree_.rootBox);
  start_sliced();
  int passes = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) ++passes;
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(Rectangles(), whole);
}

// A measure waiting for its next slice finds its table as it left it, or
// starts over: a row that came into the table meanwhile (here moved in
// from another table, unseen by the walk) is measured with the rest, and
// the grid is the one a whole measure makes.
TEST_F(TableLayoutTest, AMeasureWhoseTableChangedWhileItWaitedStartsOver) {
  ASSERT_EQ(BuildAndFormat(
                NumberedRows(6) + "<table><tr><td>moved row</td><td>a</td><td>b</td></tr></table>",
                "body { margin: 0 }"),
            "");
  const std::vector<CellRef> tables = Boxes(BOX_KIND_TABLE);
  ASSERT_EQ(tables.size(), 2u);
  const CellRef table = tables[0];
  Lay_ReleaseTable(&tree_, table);
  ASSERT_EQ(Lay_MeasureTableFor(&tree_, table, 0), 2);
  ASSERT_EQ(Lay_TableMeasurePaused(&tree_, table), 1);
  const std::vector<CellRef> rows = Boxes(LAY_KIND_ROW);
  ASSERT_EQ(rows.size(), 7u);
  const CellRef moved = rows[6], last = rows[5];
  Coll_TreeDetach(&tree_.store, moved);
  ASSERT_TRUE(
      Coll_TreeInsertAfter(&tree_.store, Coll_TreeLinks(&tree_.store, last)->parent, last, moved));
  ASSERT_EQ(Lay_MeasureTableFor(&tree_, table, -1), 1);
  const TableRecord* record = Lay_TableRecordOf(&tree_, table);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->rows, 7);
  EXPECT_EQ(record->columns, 3);
  const std::string sliced = Grids();
  ASSERT_EQ(Lay_MeasureTable(&tree_, table), 1);
  EXPECT_EQ(Grids(), sliced);
}

// Formatting again keeps the measures of the cells that did not change: one
// cell marked changed (as an image's size marks it) is the only one measured
// again, and the table comes out as the full pass laid it out; a walk over
// the whole layer (a restyle) measures every cell.
TEST_F(TableLayoutTest, OnlyChangedCellsAreMeasuredAgain) {
  std::string html = "<table border=1 cellpadding=2>";
  for (int r = 0; r < 30; ++r) {
    html += "<tr>";
    for (int c = 0; c < 4; ++c) html += "<td>" + std::string(size_t(1 + (r * 7 + c) % 5), 'w') + " x</td>";
    html += "</tr>";
  }
  html += "</table><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } p { margin: 4px }"), "");
  const std::string whole = Rectangles();
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 120u);
  const std::string lines = Lines();
  int64_t laid_out = 0;
  auto again = [&] {
    const int64_t before = Lay_TableCellsMeasured();
    const int64_t laid_before = Lay_TableCellsLaidOut();
    tree_.flags |= RT_RELAYOUT;
    int passes = 0;
    while (Lay_FormatContent(&tree_) == 0 && passes < 5000) ++passes;
    EXPECT_LT(passes, 5000);
    laid_out = Lay_TableCellsLaidOut() - laid_before;
    return Lay_TableCellsMeasured() - before;
  };
  // One box per pass (each pass outruns its budget, as a slow build's do)
  // and no budget at all: the table is entered once either way. A cell
  // whose content and width did not change keeps its lines too.
  struct Case {
    const char* name;
    int32_t budget;
    bool whole_layer;
    int64_t measured;
  } cases[] = {{"one cell changed, sliced", 0, false, 1},
               {"the layer formatted whole, sliced", 0, true, 120},
               {"one cell changed, one pass", 1000000, false, 1},
               {"the layer formatted whole, one pass", 1000000, true, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lay_SetSliceBudgets(&settings_, c.budget, c.budget);
    if (c.whole_layer) {
      Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
    } else {
      DirtyCell(cells[61]);
    }
    EXPECT_EQ(again(), c.measured);
    EXPECT_EQ(laid_out, c.measured);
    EXPECT_EQ(Rectangles(), whole);
    EXPECT_EQ(Lines(), lines);
  }
}

// Cells declaring percent widths (one of them spanning) and percent
// heights keep them while other cells change: measuring again measures the
// changed cell alone, and the table comes out as before and as a walk over
// the whole layer lays it out.
TEST_F(TableLayoutTest, KeptCellsKeepTheirDeclaredPercents) {
  std::string html = "<table><tr><td id=s colspan=2>aa</td><td>b</td></tr>";
  for (int r = 0; r < 5; ++r) html += "<tr><td>c</td><td class=h>d</td><td>eee x</td></tr>";
  html += "</table><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } table { border-spacing: 0; width: 200px;"
                                 " height: 120px } #s { width: 60% } .h { height: 30% }"),
            "");
  const std::string whole = Rectangles();
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 17u);
  const int64_t before = Lay_TableCellsMeasured();
  DirtyCell(cells.back());
  FormatAgain();
  EXPECT_EQ(Lay_TableCellsMeasured() - before, 1);
  EXPECT_EQ(Rectangles(), whole);
  ExpectAsTheWholeLayerLaysItOut();
}

// Rows are placed again from the first one whose cells changed: the rows
// above keep their heights and places, a cell spanning down from above
// takes its rows with it, and a walk over the whole layer places every row.
// Each time the table comes out as the whole layer's walk lays it out.
TEST_F(TableLayoutTest, RowsArePlacedFromTheFirstChangedOne) {
  struct Case {
    const char* name;
    int spanning_row;  // a cell of this row spans 3 rows, -1 none
    int changed_row;   // -1: the layer formatted whole
    int64_t placed;    // rows placed (the whole layer's walk: at least these)
  } cases[] = {{"one cell changed", -1, 12, 8},
               {"a cell spans down into its row", 10, 12, 10},
               {"a cell spans from its row", 12, 12, 8},
               {"the first row changed", -1, 0, 20},
               {"the layer formatted whole", -1, -1, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a page of its own
      TearDown();
      SetUp();
    }
    std::string html = "<table cellspacing=3 border=1>";
    for (int r = 0; r < 20; ++r) {
      html += "<tr>";
      const bool spans = r == c.spanning_row;
      if (spans) html += "<td rowspan=3>a b c d e f g h</td>";
      if (r <= c.spanning_row || r > c.spanning_row + 2) html += "<td>t</td>";
      html += "<td>" + std::string(size_t(1 + r % 4), 'w') + " x</td><td valign=bottom>y</td></tr>";
    }
    html += "</table><p>after</p>";
    ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } p { margin: 4px }"), "");
    const std::string whole = Rectangles(), lines = Lines();
    std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
    if (c.changed_row < 0) {
      Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
    } else {
      CellRef changed = 0;
      for (CellRef cell : cells)
        if (Box_GetI32(&tree_, cell, CELL_ROW_INDEX) == c.changed_row) changed = cell;
      ASSERT_NE(changed, 0u);
      DirtyCell(changed);
    }
    const int64_t before = Lay_TableRowsPlaced();
    FormatAgain();
    if (c.changed_row < 0) EXPECT_GE(Lay_TableRowsPlaced() - before, c.placed);
    else EXPECT_EQ(Lay_TableRowsPlaced() - before, c.placed);
    EXPECT_EQ(Rectangles(), whole);
    EXPECT_EQ(Lines(), lines);
  }
}

// Placing the columns starts below the rows kept since the last placement
// while the columns stay where they were; a cell that widens its column
// moves the columns and every cell is placed again; fitting to the width
// places every cell. Each time the table comes out as the whole layer's
// walk lays it out.
TEST_F(TableLayoutTest, CellsArePlacedFromTheFirstChangedRow) {
  struct Case {
    const char* name;
    uint32_t view_flags;
    int changed_row;      // -1: the layer formatted whole
    bool widens;          // the changed cell's text grows wider than its column
    int64_t placed;       // cells placed (the whole layer's walk: at least these)
  } cases[] = {{"one cell changed", 0, 12, false, 16},
               {"the first row changed", 0, 0, false, 40},
               {"a cell widened its column", 0, 12, true, 40},
               {"fitted to the width", LAYOUT_VIEW_FIT_TO_WIDTH, 12, false, 40},
               {"the layer formatted whole", 0, -1, false, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a page of its own
      TearDown();
      SetUp();
    }
    Install(60, c.view_flags);
    std::string html = "<table cellspacing=2 border=1>";
    for (int r = 0; r < 20; ++r)
      html += "<tr><td>" + std::string(size_t(1 + r % 3), 'w') + " x</td><td>y y</td></tr>";
    html += "</table><p>after</p>";
    ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } p { margin: 4px }"), "");
    std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
    ASSERT_EQ(cells.size(), 40u);
    if (c.widens) {
      // "y y" becomes "yyy": one word as wide as the column, and a space
      // less to collapse, so the column's widest line changes.
      char* text = const_cast<char*>(Doc_TextBase(doc_.tree()));
      const std::string_view all(text, size_t(doc_.tree()->textEnd));
      size_t at = 0;
      for (int r = 0; r <= c.changed_row; ++r) at = all.find("y y", at) + (r < c.changed_row ? 3 : 0);
      ASSERT_NE(at, std::string_view::npos);
      text[at + 1] = 'y';
    }
    ChangeRowOrLayer(cells, c.changed_row);
    const int64_t before = Lay_TableCellsPlaced();
    FormatAgain();
    if (c.changed_row >= 0 && !c.widens && !c.view_flags) EXPECT_EQ(Lay_TableCellsPlaced() - before, c.placed);
    else EXPECT_GE(Lay_TableCellsPlaced() - before, c.placed);
    ExpectAsTheWholeLayerLaysItOut();
  }
}

// A measure takes the columns from the one before and lets the filling
// check them: a span that moves a later cell into a new column, or reaches
// past the last column or to the row's end, makes the table counted and
// measured whole, and it comes out as the whole layer's walk lays it out.
TEST_F(TableLayoutTest, ColumnsTakenFromTheLastMeasureAreChecked) {
  struct Case {
    const char* name;
    int cell;          // the cell whose column span changes
    int32_t span;
    int32_t columns;   // columns after the change
  } cases[] = {{"a span moves a later cell into a new column", 0, 2, 3},
               {"a span reaches past the last column", 3, 5, 2},
               {"a span reaches to the row's end", 2, 0, 2},
               {"nothing moves", 1, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a page of its own
      TearDown();
      SetUp();
    }
    ASSERT_EQ(BuildAndFormat("<table border=1><tr><td>a a</td><td>b</td></tr><tr><td>c</td>"
                             "<td>d d d</td></tr></table><p>after</p>",
                             "body { margin: 0 } p { margin: 4px }"),
              "");
    std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
    ASSERT_EQ(cells.size(), 4u);
    const CellRef table = Boxes(BOX_KIND_TABLE).at(0);
    Box_SetI32(&tree_, cells[size_t(c.cell)], CELL_COLUMN_SPAN, c.span);
    DirtyCell(cells[size_t(c.cell)]);
    FormatAgain();
    // And once more, as the next slice's walk would.
    DirtyCell(cells[1]);
    FormatAgain();
    ASSERT_NE(Lay_TableRecordOf(&tree_, table), nullptr);
    EXPECT_EQ(Lay_TableRecordOf(&tree_, table)->columns, c.columns);
    ExpectAsTheWholeLayerLaysItOut();
  }
}

// A walk passes by the rows whose cells all kept their content in the walk
// before and did not change since; the table still comes out as the whole
// layer's walk lays it out, and a walk over the whole layer settles none.
TEST_F(TableLayoutTest, RowsThatKeptTheirCellsArePassedByTheNextWalk) {
  std::string html = "<table cellspacing=2 border=1>";
  for (int r = 0; r < 20; ++r)
    html += "<tr><td>" + std::string(size_t(1 + r % 3), 'w') + " x</td><td>y y</td></tr>";
  html += "</table><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } p { margin: 4px }"), "");
  const std::string whole = Rectangles(), lines = Lines();
  const CellRef table = Boxes(BOX_KIND_TABLE).at(0);
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 40u);
  struct Step {
    int changed_row;  // -1: the layer formatted whole
    int32_t settled;  // rows settled after the walk
  } steps[] = {{5, 5}, {12, 12}, {3, 3}, {-1, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.changed_row);
    ChangeRowOrLayer(cells, step.changed_row);
    const int64_t laid_before = Lay_TableCellsLaidOut();
    FormatAgain();
    if (step.changed_row >= 0) {
      EXPECT_EQ(Lay_TableCellsLaidOut() - laid_before, 1);
    }
    EXPECT_EQ(Lay_TableRecordOf(&tree_, table)->settledRows, step.settled);
    EXPECT_EQ(Rectangles(), whole);
    EXPECT_EQ(Lines(), lines);
  }
}

// A row whose cells paint only between its top and the spacing below it
// is marked so that painting may pass it by whole; a cell spanning rows or
// whose content reaches out of it is not.
TEST_F(TableLayoutTest, RowsTellWhetherTheirCellsPaintWithinThem) {
  struct Case {
    const char* name;
    const char* middle_row;
    bool within;
  } cases[] = {
      {"plain cells", "<td>a b</td><td>c</td>", true},
      {"an empty cell", "<td></td><td>c</td>", true},
      {"a cell spanning down", "<td rowspan=2>a</td><td>c</td>", false},
      {"content reaching above its cell", "<td><div style='margin-top: -40px'>a</div></td><td>c</td>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a page of its own
      TearDown();
      SetUp();
    }
    const std::string html = std::string("<table cellspacing=2><tr><td>x</td><td>y</td></tr><tr>") +
                             c.middle_row + "</tr><tr><td>x</td><td>y</td></tr></table>";
    ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 }"), "");
    std::vector<CellRef> tables = Boxes(BOX_KIND_TABLE);
    ASSERT_EQ(tables.size(), 1u);
    const TableRecord* record = Lay_TableRecordOf(&tree_, tables[0]);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->rows, 3);
    EXPECT_EQ(record->placeFrom, 3);
    EXPECT_NE(record->row[0].flags & ROW_PAINTS_WITHIN, 0);
    EXPECT_EQ((record->row[1].flags & ROW_PAINTS_WITHIN) != 0, c.within);
  }
}

// A cell whose widest line grows narrower (its text lost a letter to a
// collapsed space) narrows its column: the cells of that column are laid
// out again at the new width, the others keep their lines, and the table
// comes out as a walk over the whole layer lays it out.
TEST_F(TableLayoutTest, ACellsColumnNarrowingLaysOutThatColumnOnly) {
  Install(1000, 0);
  std::string html = "<table>";
  for (int r = 0; r < 10; ++r)
    html += r == 4 ? "<tr><td>a</td><td>aaaa bbbb</td><td>a b</td></tr>"
                   : "<tr><td>a</td><td>a</td><td>a b</td></tr>";
  html += "</table><p>after</p>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } td { padding: 0 }"), "");
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 30u);
  EXPECT_EQ(Box_GetI32(&tree_, cells[13], lay::CELL_WIDTH), 90);
  // "aaaa bbbb" becomes "aaaa  bbb": 80 px once its spaces collapse.
  char* text = const_cast<char*>(Doc_TextBase(doc_.tree()));
  const size_t at = std::string_view(text, size_t(doc_.tree()->textEnd)).find("aaaa bbbb");
  ASSERT_NE(at, std::string_view::npos);
  text[at + 5] = ' ';
  DirtyCell(cells[13]);
  const int64_t laid_before = Lay_TableCellsLaidOut();
  FormatAgain();
  EXPECT_EQ(Lay_TableCellsLaidOut() - laid_before, 10);
  EXPECT_EQ(Box_GetI32(&tree_, cells[13], lay::CELL_WIDTH), 80);
  const std::string rectangles = Rectangles(), lines = Lines();
  Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
  for (int passes = 0; Lay_FormatContent(&tree_) == 0 && passes < 100;) ++passes;
  EXPECT_EQ(Rectangles(), rectangles);
  EXPECT_EQ(Lines(), lines);
}

// Cells alike in a column are given their edges from one read of their
// declarations; each still gets its own: a cell of another class, one in
// the first or last row (the frame draws there, the rules hide the sides
// between rows) and cells with a background image of their own (read
// each time).
TEST_F(TableLayoutTest, CellsOfAColumnTakeTheirOwnEdges) {
  const char* classes[] = {"a", "a", "b", "a", "b", "img", "img", "a"};
  std::string html = "<table border=1 rules=cols>";
  for (const char* c : classes) html += std::string("<tr><td class=") + c + ">x</td><td>y</td></tr>";
  html += "</table>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } td { padding: 1px }"
                                 " td.b { border-top: 3px solid; padding-left: 4px }"
                                 " td.img { background-image: url(i.png) }"),
            "");
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 16u);
  struct Expected {
    int32_t top, bottom, padding_left, minimum;
  } expected[] = {{1, 0, 1, 14}, {0, 0, 1, 14}, {3, 0, 4, 17}, {0, 0, 1, 14},
                  {3, 0, 4, 17}, {0, 0, 1, 14}, {0, 0, 1, 14}, {0, 1, 1, 14}};
  for (size_t row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    const CellRef cell = cells[row * 2];
    const StyleRecord* geometry = Box_GetStyle4(&tree_, cell);
    EXPECT_EQ(geometry->value[lay::S4_BORDER_FIRST + SIDE_TOP], expected[row].top);
    EXPECT_EQ(geometry->value[lay::S4_BORDER_FIRST + SIDE_BOTTOM], expected[row].bottom);
    EXPECT_EQ(geometry->value[lay::S4_PADDING_FIRST + SIDE_LEFT], expected[row].padding_left);
    EXPECT_EQ(Box_GetI32(&tree_, cell, CELL_MIN_WIDTH), expected[row].minimum);
  }
}

// Cells of one column declaring widths and heights (or none) in turn:
// each takes its own, though alike cells of a column read their
// declarations once a measure.
TEST_F(TableLayoutTest, CellsOfAColumnTakeTheirOwnDeclaredSizes) {
  const char* classes[] = {"n", "w", "w", "p", "n", "p", "w", "n"};
  std::string html = "<table>";
  for (const char* c : classes) html += std::string("<tr><td class=") + c + ">x</td><td>y</td></tr>";
  html += "</table>";
  ASSERT_EQ(BuildAndFormat(html, "body { margin: 0 } td.w { width: 40px }"
                                 " td.p { width: 30%; height: 20px }"),
            "");
  std::vector<CellRef> cells = Boxes(BOX_KIND_CELL);
  ASSERT_EQ(cells.size(), 16u);
  constexpr int32_t kSizeFlags =
      CELL_WIDTH_PX | CELL_WIDTH_PERCENT | CELL_HEIGHT_PX | CELL_HEIGHT_PERCENT;
  struct Expected {
    int32_t width, height, flags;
  } none = {-1, -1, 0}, px = {40, -1, CELL_WIDTH_PX},
    percent = {30, 20, CELL_WIDTH_PERCENT | CELL_HEIGHT_PX};
  const Expected expected[] = {none, px, px, percent, none, percent, px, none};
  for (size_t row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    const CellRef cell = cells[row * 2];
    EXPECT_EQ(Box_GetI32(&tree_, cell, CELL_DECLARED_WIDTH), expected[row].width);
    EXPECT_EQ(Box_GetI32(&tree_, cell, CELL_DECLARED_HEIGHT), expected[row].height);
    EXPECT_EQ(Box_GetI32(&tree_, cell, CELL_FLAGS) & kSizeFlags, expected[row].flags);
    EXPECT_EQ(Box_GetI32(&tree_, cells[row * 2 + 1], CELL_FLAGS) & kSizeFlags, 0);
  }
}

TEST_F(TableLayoutTest, CollapsedBordersCompare) {
  struct Row {
    int32_t width_a, style_a, width_b, style_b, a_wins;
  } rows[] = {
      {1, CSS_KW_HIDDEN, 9, CSS_KW_DOUBLE, 1},  // hidden over everything
      {9, CSS_KW_DOUBLE, 1, CSS_KW_HIDDEN, 0},
      {0, CSS_KW_NONE, 1, CSS_KW_INSET, 0},     // none loses to everything
      {2, CSS_KW_DOTTED, 1, CSS_KW_DOUBLE, 1},  // wider first
      {2, CSS_KW_SOLID, 2, CSS_KW_DOUBLE, 0},   // then by style
      {2, CSS_KW_DASHED, 2, CSS_KW_DOTTED, 1},
      {2, CSS_KW_INSET, 2, CSS_KW_GROOVE, 0},
      {2, CSS_KW_RIDGE, 2, CSS_KW_OUTSET, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Lay_CompareBorders(r.width_a, r.style_a, r.width_b, r.style_b), r.a_wins)
        << r.width_a << "/" << r.style_a << " against " << r.width_b << "/" << r.style_b;
}

// The collapsed half-borders are kept beside the grid only for a table that
// collapses its borders: a cell's side won over a thinner table border
// keeps half of its own width; with separate borders there are none (each
// reads 0) and measuring again changes nothing.
TEST_F(TableLayoutTest, OnlyACollapsingTableKeepsHalfBorders) {
  struct Case {
    const char* name;
    const char* css;
    bool halves;
    int32_t left_half;  // the first cell's left side
  } cases[] = {
      {"collapsed", "table { border-collapse: collapse; border: 2px solid } td { border: 4px solid }",
       true, 2},
      {"separate", "table { border: 2px solid } td { border: 4px solid }", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a page of its own
      TearDown();
      SetUp();
    }
    ASSERT_EQ(BuildAndFormat("<table><tr><td>a<td>b</tr><tr><td>c<td>d</tr></table><p>after</p>",
                             std::string("body { margin: 0 } ") + c.css),
              "");
    const std::vector<CellRef> tables = Boxes(BOX_KIND_TABLE);
    ASSERT_EQ(tables.size(), 1u);
    const std::string rectangles = Rectangles();
    for (int measure = 0; measure < 2; ++measure) {
      SCOPED_TRACE(measure == 0 ? "laid out" : "measured again");
      const TableRecord* record = Lay_TableRecordOf(&tree_, tables[0]);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->halves != nullptr, c.halves);
      EXPECT_EQ(Lay_SlotHalf(record, Lay_TableSlot(const_cast<TableRecord*>(record), 0, 0), SIDE_LEFT),
                c.left_half);
      Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
      FormatAgain();
      EXPECT_EQ(Rectangles(), rectangles);
    }
  }
}

TEST_F(TableLayoutTest, SharesAreTruncatedAndTheLastTakesTheRest) {
  struct Row {
    int32_t amount;
    std::vector<int32_t> weights, shares;
  } rows[] = {
      {10, {1, 1, 1}, {3, 3, 4}},
      {10, {0, 0}, {5, 5}},
      {7, {2, 0, 1}, {4, 0, 3}},
      {-5, {1, 1}, {-2, -3}},
  };
  for (const Row& r : rows) {
    std::vector<int32_t> shares(r.weights.size());
    Lay_SpreadByWeight(r.amount, r.weights.data(), static_cast<int32_t>(r.weights.size()), shares.data());
    EXPECT_EQ(shares, r.shares) << r.amount;
  }
}

// An image grid: at least two thirds of the cells hold images of 10 px or
// more, and along each row images and text alternate at most twice.
TEST_F(TableLayoutTest, ImageGridsAreToldFromTextTables) {
  struct Row {
    const char* what;
    const char* cells;  // i image, s spacer image, t text, per row, rows split by '/'
    int grid;
  } rows[] = {
      {"all images", "iii/iii", 1},
      {"two thirds", "iit/iti", 1},
      {"fewer than two thirds", "itt/iit", 0},
      {"spacers are no images", "iss/iss", 0},
      {"alternating twice", "itiiii/iiiiii", 1},
      {"alternating three times", "ititii/iiiiii", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fresh();
    Install(240, 0);
    std::string html = "<table><tr>";
    for (const char* c = r.cells; *c; ++c) {
      if (*c == '/') html += "</tr><tr>";
      else html += *c == 't' ? "<td>x</td>" : *c == 's' ? "<td><img class=s></td>" : "<td><img></td>";
    }
    html += "</tr></table>";
    ASSERT_EQ(BuildAndFormat(html, ""), "");
    // Images have no sizes without a page: give them theirs, spacers 1 px.
    std::string kinds;
    for (const char* c = r.cells; *c; ++c)
      if (*c == 'i' || *c == 's') kinds += *c;
    std::vector<CellRef> images = Boxes(BOX_KIND_INLINE_OBJECT);
    ASSERT_EQ(images.size(), kinds.size());
    for (size_t k = 0; k < images.size(); ++k) {
      Box_SetI32(&tree_, images[k], OBJ_WIDTH, kinds[k] == 's' ? 1 : 40);
      Box_SetI32(&tree_, images[k], OBJ_HEIGHT, kinds[k] == 's' ? 1 : 30);
    }
    CellRef table = Boxes(BOX_KIND_TABLE)[0];
    EXPECT_EQ(Lay_TableIsImageGrid(&tree_, table, Lay_TableRecordOf(&tree_, table)), r.grid);
  }
}

// Replaced content on lines formatted for real: images take the width and
// height their elements declare, percentages of the containing block (the
// line's width, the block's height, or for a block-level image the width of
// the block it sits in). Without a page an image's own size is unknown (0 x
// 0), so an image given one side keeps the other at 0.
TEST_F(TableLayoutTest, ImagesTakeTheirDeclaredSizes) {
  struct Row {
    const char* what;
    const char* html;
    const char* css;
    int32_t width, height;  // the image's content size
  };
  const Row rows[] = {
      {"pixels", "<p>a <img class=i> b</p>", ".i { width: 20px; height: 10px }", 20, 10},
      {"no size", "<p><img></p>", "", 0, 0},
      {"percent of the line", "<p><img class=i></p>", ".i { width: 50%; height: 7px }", 120, 7},
      {"one side only", "<p><img class=i></p>", ".i { width: 30px }", 30, 0},
      {"percent of the block's height", "<div><img class=i></div>",
       "div { height: 100px } .i { width: 5px; height: 30% }", 5, 30},
      {"a block image in a narrower block", "<div><img class=i></div>",
       "div { width: 200px } .i { display: block; width: 25%; height: 4px }", 50, 4},
      {"a floating image", "<div><img class=i></div>",
       "div { width: 100px } .i { float: left; width: 40%; height: 9px }", 40, 9},
      {"a positioned image", "<div><img class=i></div>",
       "div { width: 100px } .i { position: absolute; width: 50%; height: 10% }", 120, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fresh();
    Install(240, 0);
    ASSERT_EQ(BuildAndFormat(r.html, std::string("body { margin: 0 } p { margin: 0 } ") + r.css), "");
    std::vector<CellRef> images = Boxes(BOX_KIND_INLINE_OBJECT);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Box_GetI32(&tree_, images[0], OBJ_CONTENT_WIDTH), r.width);
    EXPECT_EQ(Box_GetI32(&tree_, images[0], OBJ_CONTENT_HEIGHT), r.height);
    EXPECT_EQ(Box_GetI32(&tree_, images[0], OBJ_WIDTH), r.width);
    EXPECT_EQ(Box_GetI32(&tree_, images[0], OBJ_HEIGHT), r.height);
  }
}

// A table is as wide as what its cells and captions hold, measured before
// any width is known: each block counts its declared width and the margins
// and paddings given in pixels (percentages count as nothing), a marquee its
// width alone (its paddings travel inside it), a caption its declared width.
TEST_F(TableLayoutTest, ATablesMeasureCountsWhatEachBlockDeclares) {
  struct Case {
    const char* name;
    const char* cell;
    int32_t width;  // the table's
  } const cases[] = {
      {"text alone", "xx", 20},
      {"a width with margins and paddings", "<div style='width:100px;margin-left:10px;"
                                            "padding:0 5px'>x</div>", 120},
      {"a percentage width counts nothing", "<div style='width:50%'>xx</div>", 20},
      {"percentage margins count nothing, paddings do",
       "<div style='margin-right:10%;padding-left:3px'>xx</div>", 23},
      {"shorthand margins around text", "<div style='margin:0 4px'>xx</div>", 28},
      {"a marquee counts its width, not its paddings",
       "<marquee style='width:80px;padding:0 10px'>x</marquee>", 80},
      {"a caption counts its declared width",
       "x</td></tr><caption style='width:150px'>c</caption><tr><td>", 150},
      {"a caption's percentage width counts nothing",
       "x</td></tr><caption style='width:50%'>c</caption><tr><td>", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(BuildAndFormat(std::string("<table><tr><td>") + c.cell + "</td></tr></table>",
                             "body { margin: 0 } table { border-spacing: 0 }"
                             " td { padding: 0 }"),
              "");
    std::vector<CellRef> tables = Boxes(BOX_KIND_TABLE);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(Box_GetI32(&tree_, tables[0], TABLE_WIDTH), c.width);
  }
}

}  // namespace
}  // namespace box_test
