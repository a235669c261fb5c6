// The table, frame-set and inline-frame handlers: attributes in, the words
// their boxes take out, as tables of cases; then whole documents through the
// HTML build in each table-layout mode and as frame-set documents.
#include <string>
#include <vector>

#include "html/element_handlers.h"
#include "html/frameset_elements.h"
#include "html/tests/html_build_fixture.h"
#include "markup/html_elements.names.h"
#include "style/css_keywords.names.h"
#include "style/layout/frame_loading.h"
#include "style/layout/replaced_boxes.h"

namespace html_test {
namespace {

class ElementHandlers : public HtmlBuild {
 protected:
  // The words of the first box of a kind under the element's record, in
  // tree order; empty when there is none.
  std::vector<BoxWord> BoxOf(CellRef node, uint32_t kind) {
    CellRef record = RecordOf(node);
    if (!record) return {};
    for (CellRef c = record; c; c = Next(c, record))
      if (Box_Kind(&tree_, c) == kind) return Words(c);
    CellRef principal = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
    for (CellRef c = principal; c; c = Next(c, principal))
      if (Box_Kind(&tree_, c) == kind) return Words(c);
    return {};
  }
  std::vector<BoxWord> Words(CellRef box) {
    std::vector<BoxWord> words(size_t(Box_KindWords(Box_Kind(&tree_, box))));
    Box_ReadWords(&tree_, box, words.data(), int(words.size()));
    return words;
  }
  CellRef Next(CellRef c, CellRef top) {
    const TreeLinks* l = Coll_TreeLinks(&tree_.store, c);
    if (l->first_child) return l->first_child;
    while (c && c != top) {
      if (Coll_TreeLinks(&tree_.store, c)->next) return Coll_TreeLinks(&tree_.store, c)->next;
      c = Coll_TreeLinks(&tree_.store, c)->parent;
    }
    return 0;
  }
  // The TableCellBox of a cell: its block's flow's parent.
  CellRef CellBox(CellRef node) {
    CellRef block = Box_GetRef(&tree_, RecordOf(node), ELEM_PRINCIPAL);
    CellRef flow = block ? Coll_TreeLinks(&tree_.store, block)->parent : 0;
    CellRef cell = flow ? Coll_TreeLinks(&tree_.store, flow)->parent : 0;
    return cell && Box_Kind(&tree_, cell) == BOX_KIND_CELL ? cell : 0;
  }
  // The cell-content bits of a cell's block.
  uint32_t CellBits(CellRef td) {
    CellRef block = Box_GetRef(&tree_, RecordOf(td), ELEM_PRINCIPAL);
    return static_cast<uint32_t>(Box_GetI32(&tree_, block, BLOCK_FLAGS)) &
           (BLOCK_CELL_EMPTY | BLOCK_CELL_NESTED_TABLE | BLOCK_CELL_LARGE_IMAGE);
  }
};

TEST(ElementHandlerParsers, RelativeWidths) {
  struct Case {
    const char* width;
    int32_t relative;
  };
  const Case cases[] = {{"*", 1},   {"2*", 2},  {" 3*", 3}, {"0*", 0},   {"*2", 1},
                        {"20", -1}, {"50%", -1}, {"", -1},   {"x*", -1}, {"2 *", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(Html_RelativeWidth(c.width, int32_t(std::string(c.width).size())), c.relative)
        << c.width;
  EXPECT_EQ(Html_RelativeWidth(nullptr, 0), -1);
}

TEST_F(ElementHandlers, TableAttributes) {
  struct Case {
    const char* attributes;
    int32_t align, frame, rules;
  };
  const int32_t none = CSS_CODE_VALUE;
  const Case cases[] = {
      {"", none, 0, 0},
      {"align=CENTER", CSS_KW_CENTER, 0, 0},
      {"align=right", none, 0, 0},
      {"border", none, 120, 6},
      {"border=x", none, 120, 6},
      {"border=3", none, 120, 6},
      {"border=0", none, 0, 0},
      {"border=2 frame=hsides", none, 40, 6},
      {"border=0 rules=rows frame=box", none, 120, 2},
      {"frame=void border=3", none, 0, 6},
      {"frame=above", none, 8, 0},
      {"frame=below", none, 32, 0},
      {"frame=lhs", none, 64, 0},
      {"frame=RHS", none, 16, 0},
      {"frame=vsides", none, 80, 0},
      {"frame=border", none, 120, 0},
      {"rules=groups", none, 0, 1},
      {"rules=cols border", none, 120, 4},
      {"rules=all", none, 0, 6},
      {"rules=bogus border", none, 120, 0},
  };
  for (const Case& c : cases) {
    Load(std::string("<table ") + c.attributes + "><tr><td>x</table>");
    TableAttributes a = Html_TableAttributes(&state_, Element("table"));
    EXPECT_EQ(a.align, c.align) << c.attributes;
    EXPECT_EQ(a.frame, c.frame) << c.attributes;
    EXPECT_EQ(a.rules, c.rules) << c.attributes;
  }
}

TEST_F(ElementHandlers, CellAndColumnAttributes) {
  struct Case {
    const char* markup;
    const char* tag;
    int nth;
    TablePartAttributes expected;
  };
  const char* columns =
      "<table><colgroup span=3 width=2*><col><col width=*><col width=50%></colgroup>"
      "<colgroup span=0 width=40><col span=2 width=3*></colgroup><tr><td>x</table>";
  const Case cases[] = {
      {"<table><tr><td>x</table>", "td", 0, {1, 1, 0}},
      // Spans below 1 become 1: rowspan="0" spans one row.
      {"<table><tr><td rowspan=0 colspan=-2>x</table>", "td", 0, {1, 1, 0}},
      {"<table><tr><th rowspan=3 colspan=' 2' nowrap>x</table>", "th", 0, {3, 2, 1}},
      {"<table><tr><td rowspan=99999 colspan=x>x</table>", "td", 0, {32767, 1, 0}},
      {columns, "colgroup", 0, {3, 2, 0}},
      {columns, "col", 0, {1, 2, 0}},  // no width: the group's relative width
      {columns, "col", 1, {1, 1, 0}},
      {columns, "col", 2, {1, -1, 0}},
      {columns, "colgroup", 1, {1, -1, 0}},
      {columns, "col", 3, {2, 3, 0}},
  };
  for (const Case& c : cases) {
    Load(c.markup);
    CellRef node = Element(c.tag, c.nth);
    ASSERT_NE(node, 0u) << c.markup;
    bool cell = std::string(c.tag) == "td" || std::string(c.tag) == "th";
    TablePartAttributes a = cell ? Html_CellAttributes(&state_, node)
                                 : Html_ColumnAttributes(&state_, node);
    EXPECT_EQ(a.first, c.expected.first) << c.markup << " " << c.tag << c.nth;
    EXPECT_EQ(a.second, c.expected.second) << c.markup << " " << c.tag << c.nth;
    EXPECT_EQ(a.third, c.expected.third) << c.markup << " " << c.tag << c.nth;
  }
}

// Tables laid out as tables: each part's box gets its attributes.
TEST_F(ElementHandlers, TablePartsGetTheirBoxesAndWords) {
  ASSERT_EQ(BuildDocument("<body><table align=center border=1 frame=hsides>"
                          "<caption>c</caption><colgroup span=2 width=2*><col></colgroup>"
                          "<thead><tr><th colspan=2>h</thead>"
                          "<tfoot><tr><td>f</tfoot>"
                          "<tbody><tr><td rowspan=0 nowrap>a<td>b</tbody></table></body>"),
            1);
  const std::vector<BoxWord> table = BoxOf(Element("table"), BOX_KIND_TABLE);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[24], CSS_KW_CENTER);
  EXPECT_EQ(table[25], HTML_TABLE_FRAME_TOP | HTML_TABLE_FRAME_BOTTOM);
  EXPECT_EQ(table[26], HTML_TABLE_RULES_ALL);
  EXPECT_EQ(LayoutClassOf(Element("caption")), LC_CAPTION);
  EXPECT_EQ(LayoutClassOf(Element("colgroup")), LC_COLUMN_GROUP);
  EXPECT_EQ(LayoutClassOf(Element("col")), LC_COLUMN);
  const struct {
    const char* tag;
    int32_t kind;
  } groups[] = {{"thead", HTML_ROW_GROUP_HEAD},
                {"tfoot", HTML_ROW_GROUP_FOOT},
                {"tbody", HTML_ROW_GROUP_BODY}};
  for (const auto& g : groups) {
    EXPECT_EQ(LayoutClassOf(Element(g.tag)), LC_ROW_GROUP) << g.tag;
    EXPECT_EQ(Box_GetI32(&tree_, Box_GetRef(&tree_, RecordOf(Element(g.tag)), ELEM_PRINCIPAL), 1),
              g.kind)
        << g.tag;
  }
  CellRef th = CellBox(Element("th"));
  ASSERT_NE(th, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, th, 1), 1);
  EXPECT_EQ(Box_GetI32(&tree_, th, 2), 2);
  EXPECT_EQ(LayoutClassOf(Element("td", 1)), LC_CELL);
  CellRef td = CellBox(Element("td", 1));
  ASSERT_NE(td, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, td, 1), 1);  // rowspan="0" spans one row
  EXPECT_EQ(Box_GetI32(&tree_, td, 13) & 1, 1);
}

// Tables as plain boxes: blocks for the table, caption and row groups,
// inline boxes for rows and cells, nothing for columns.
TEST_F(ElementHandlers, PlainBoxMode) {
  frame_mode_ = HTML_TABLES_AS_BOXES;
  ASSERT_EQ(BuildDocument("<body><table border><caption>c</caption><colgroup><col></colgroup>"
                          "<tbody><tr><td>a<td></tbody></table></body>"),
            1);
  EXPECT_EQ(LayoutClassOf(Element("table")), LC_BLOCK);
  EXPECT_EQ(LayoutClassOf(Element("caption")), LC_BLOCK);
  EXPECT_EQ(LayoutClassOf(Element("tbody")), LC_BLOCK);
  EXPECT_EQ(LayoutClassOf(Element("tr")), LC_INLINE);
  EXPECT_EQ(LayoutClassOf(Element("td")), LC_INLINE);
  EXPECT_EQ(RecordOf(Element("colgroup")), 0u);
  EXPECT_EQ(RecordOf(Element("col")), 0u);
  EXPECT_TRUE(BoxOf(Element("table"), BOX_KIND_TABLE).empty());
}

// At its end a cell notes what it holds: always whether it is empty, and
// in fit-to-width views or with wrapping tables its nested tables and
// images that are no spacers.
TEST_F(ElementHandlers, CellContent) {
  struct Case {
    const char* content;
    uint32_t plain;  // tables laid out as tables, normal view
    uint32_t noted;  // fit-to-width or wrapping columns
  };
  const uint32_t empty = BLOCK_CELL_EMPTY, table = BLOCK_CELL_NESTED_TABLE,
                 image = BLOCK_CELL_LARGE_IMAGE;
  const Case cases[] = {
      {"", empty, empty},
      {" \n\t ", empty, empty},
      {"&nbsp;", 0, 0},
      {"x", 0, 0},
      {"<b></b>", 0, 0},
      {"<img width=1 height=1>", 0, 0},  // a spacer counts as content only
      {"<img width=100 height=9>", 0, 0},
      {"<img width=100 height=50>", 0, image},
      {"<img>", 0, image},
      {"<table><tr><td><img width=40 height=40></table>", 0, table},
      {"<table><tr><td>t</table><img width=20 height=20>", 0, table | image},
  };
  for (int mode = 0; mode < 3; ++mode) {
    for (const Case& c : cases) {
      frame_mode_ = mode == 2 ? int32_t{HTML_TABLES_MAY_WRAP} : int32_t{HTML_TABLES_AS_TABLES};
      view_flags_ = mode == 1 ? uint32_t{HTML_VIEW_FIT_TO_WIDTH} : 0u;
      ASSERT_EQ(BuildDocument(std::string("<body><table><tr><td>") + c.content +
                              "</td></tr></table></body>"),
                1);
      EXPECT_EQ(CellBits(Element("td")), mode == 0 ? c.plain : c.noted)
          << "mode " << mode << ": " << c.content;
    }
  }
}

// A frame-set document through the whole build: the outermost FRAMESET is
// the root box, nested ones and frames inherit colour and border, and
// nothing outside the frame set is built.
TEST_F(ElementHandlers, FramesetDocument) {
  ASSERT_EQ(BuildDocument("<html><head><title>t</title></head>"
                          "<frameset rows='50%,*' bordercolor=red frameborder=no>"
                          "<frame src=a.html name=top>"
                          "<frameset cols='*,*'><frame src=b.html bordercolor=#00ff00>"
                          "<frame src=c.html frameborder=1></frameset>"
                          "</frameset><body><p>not shown</p></body></html>"),
            1);
  EXPECT_TRUE(state_.flags & HTML_BUILD_FRAMESET);
  EXPECT_TRUE(Lay_IsFramesetBox(&tree_, tree_.rootBox));
  struct Case {
    const char* tag;
    int nth;
    int word;
    BoxWord value;
  };
  const Case cases[] = {
      {"frameset", 0, HTML_FRAMESET_COLOR, 0xFF0000},
      {"frameset", 0, HTML_FRAMESET_BORDER, 0},
      {"frameset", 0, HTML_FRAMESET_WIDTH, HTML_FRAME_BORDER_OFF_WIDTH},
      {"frameset", 1, HTML_FRAMESET_COLOR, 0xFF0000},  // inherited
      {"frameset", 1, HTML_FRAMESET_BORDER, 0},
      {"frameset", 1, HTML_FRAMESET_WIDTH, HTML_FRAME_BORDER_OFF_WIDTH},
      {"frame", 0, HTML_FRAME_COLOR, 0xFF0000},
      {"frame", 1, HTML_FRAME_COLOR, 0x00FF00},
      {"frame", 2, HTML_FRAME_BORDER, 1},
      {"frame", 2, HTML_FRAME_COLOR, 0xFF0000},
  };
  for (const Case& c : cases) {
    CellRef record = RecordOf(Element(c.tag, c.nth));
    ASSERT_NE(record, 0u) << c.tag << c.nth;
    const std::vector<BoxWord> w = Words(Box_GetRef(&tree_, record, ELEM_PRINCIPAL));
    EXPECT_EQ(w[c.word], c.value) << c.tag << c.nth << " word " << c.word;
  }
  EXPECT_EQ(RecordOf(Element("body")), 0u);
  EXPECT_EQ(RecordOf(Element("p")), 0u);
  EXPECT_EQ(tree_.rootElement, 0u);
}

// A frame set's load and unload handlers are the document's.
TEST_F(ElementHandlers, FramesetHandlersGoToTheDocument) {
  PageObject page;
  ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
  ASSERT_EQ(BuildDocument("<frameset rows='*,*' onload='l()' onunload='u()' onclick='c()'>"
                          "<frame onload='f()'><frame></frameset>",
                          "", false, &page),
            1);
  EXPECT_EQ(Handlers(&page, PageRecordOf(&page, doc_.tree()->store.root)),
            std::vector<std::string>({"10=u()", "9=l()"}));
  EXPECT_EQ(PageRecordOf(&page, Element("frameset")), 0u);
  EndTree();
  Page_Term(&page);
}

// A top-level frame set keeps its own border width; a document that
// starts with its FRAMESET (no HEAD) is a frame-set document too.
TEST_F(ElementHandlers, FramesetWithoutHead) {
  drop_head_ = true;
  ASSERT_EQ(BuildDocument("<frameset cols='*,*' border=9><frame><frame></frameset>"), 1);
  ASSERT_EQ(Element("head"), 0u);
  EXPECT_TRUE(Lay_IsFramesetBox(&tree_, tree_.rootBox));
  const std::vector<BoxWord> w =
      Words(Box_GetRef(&tree_, RecordOf(Element("frameset")), ELEM_PRINCIPAL));
  EXPECT_EQ(w[HTML_FRAMESET_WIDTH], 9);
  EXPECT_EQ(w[HTML_FRAMESET_BORDER], 1);
  EXPECT_EQ(w[HTML_FRAMESET_COLOR], HTML_FRAME_DEFAULT_COLOR);
}

// Until sub-frame views exist an inline frame is an ordinary element box
// (what the parser keeps inside it shows there).
TEST_F(ElementHandlers, InlineFrameShowsItsContent) {
  ASSERT_EQ(BuildDocument("<body><iframe src=x.html></iframe></body>"), 1);
  CellRef iframe = Element("iframe");
  ASSERT_NE(iframe, 0u);
  EXPECT_EQ(LayoutClassOf(iframe), LC_INLINE);
}

// Once the layout offers sub-frame views an inline frame gets its frame
// box, and its page record becomes a focusable frame container.
TEST_F(ElementHandlers, InlineFrameWithSubframeViews) {
  static int stand_in = 0;
  services_.subframeView = [](RenderTree*, CellRef, int32_t, int32_t, int* created,
                              void** subframe) {
    *created = 0;  // an existing view: nothing starts loading
    *subframe = &stand_in;
    return 1;
  };
  PageObject page;
  ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
  ASSERT_EQ(BuildDocument("<body><iframe src=x.html width=100 height=50></iframe>"
                          "<iframe style='display: none' src=y.html></iframe></body>",
                          "", false, &page),
            1);
  EXPECT_EQ(LayoutClassOf(Element("iframe")), LC_IFRAME_INLINE);
  CellRef record = PageRecordOf(&page, Element("iframe"));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(Page_ElementAt(&page, record)->flags & (PEL_FRAME | PEL_LINK),
            uint32_t{PEL_FRAME | PEL_LINK});
  EXPECT_NE(Page_FindChildRecord(&page, record, 0, PNR_PSEUDO), 0u);
  // Hidden, it holds no frame and its record is no frame container.
  EXPECT_EQ(LayoutClassOf(Element("iframe", 1)), LC_NONE);
  EXPECT_EQ(PageRecordOf(&page, Element("iframe", 1)), 0u);
  EndTree();
  Page_Term(&page);
  services_.subframeView = nullptr;
}

}  // namespace
}  // namespace html_test
