// The rectangle of an inline element taken from its content on its lines
// (Page_InlineContentRect, for elements shown without start and end boxes)
// against the one its start and end boxes give (Page_GetOffsetRect), on a
// page the whole pipeline loads, builds and formats.
#include <gtest/gtest.h>

#include <string>

#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/input_translation.h"
#include "engine/navigation.h"
#include "html/frame_documents.h"
#include "engine/page_elements.h"
#include "html/tests/page_view_fixture.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_attrs.names.h"
#include "markup/vocabulary.h"
#include "style/layout/format_driver.h"

namespace {

class InlineGeometry : public HtmlPageViewTest {
 protected:
  // Loads the page and runs passes until it is formatted to its end.
  ::testing::AssertionResult Show(const std::string& html) {
    if (!LoadPage(html)) return ::testing::AssertionFailure() << "the page was not built";
    for (int pass = 0; pass < 2000 && Lay_HasFormatWork(&frame_->viewport.tree); ++pass) {
      int32_t next = 0;
      Frm_Tick(frame_, &next);
    }
    if (Lay_HasFormatWork(&frame_->viewport.tree))
      return ::testing::AssertionFailure() << "the page was not formatted";
    return ::testing::AssertionSuccess();
  }
  // The render element record of the element with the id, 0 none.
  CellRef Element(const std::string& id) {
    DomTree* tree = Html_FrameDocumentTree(frame_);
    return tree != nullptr ? Find(tree, tree->store.root, id) : 0;
  }
  CellRef Find(DomTree* tree, CellRef node, const std::string& id) {
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
      int32_t offset = 0, length = 0;
      if (Doc_GetAttribute(tree, c, nullptr, HTML_ATTR_ID, VOCAB_HTML, &offset, &length) &&
          std::string(Doc_TextBase(tree) + offset, size_t(length)) == id)
        return CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, c))->renderRecord);
      if (CellRef found = Find(tree, c, id)) return found;
    }
    return 0;
  }
};

// Rect as text for the messages.
std::string Text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// Each case: the content's rectangle equals the boxes' (offset rectangle),
// and with the element's mark no longer naming its start box the readers
// (offset rectangle, subtree geometry, own rectangle) take the content's
// and answer as before.
TEST_F(InlineGeometry, ContentGivesTheRectangleTheBoxesGive) {
  // A narrow view (240 pixels): the long elements run over lines.
  const std::string page =
      "<html><body>"
      "<p>one <b id=plain>bold</b> two</p>"
      "<p><b id=outer>a<i id=inner>b</i>c</b> after</p>"
      "<p>x <b id=wrap><i>only nested</i></b> y</p>"
      "<p><b id=sizes>x<big>Big</big><small>small</small>z</b></p>"
      "<p>start <b id=two>words that run over more than one line of this page</b> end</p>"
      "<p><span id=three>a span of words long enough to run over three lines of the narrow "
      "page that this test shows it on, and then some</span></p>"
      "<p><b id=nest2>outer <i id=deep>inner words that go on past the end of the line</i>"
      " and back</b></p>"
      "<p><b id=image>a<img width=20 height=30>b</b> <b id=imgonly><img width=12 height=9></b>"
      "</p>"
      "<form><p><b id=control>a<input size=4>b</b></p></form>"
      "<p><a id=link href=x.html>a link</a> and <a href=y.html><b id=inlink>in a link</b></a></p>"
      "<p><b id=split>a<div>block</div>c</b></p>"
      "<p><u id=under>under</u><tt id=tt>mono</tt><em id=em>em <b id=emb>b</b></em></p>"
      "<p>before <b id=empty></b>after</p>"
      "</body></html>";
  ASSERT_TRUE(Show(page));
  RenderTree* t = &frame_->viewport.tree;
  const struct {
    const char* id;
    int lines;  // 1 on one line, 2 over several, 0 no content
  } cases[] = {{"plain", 1}, {"outer", 1},  {"inner", 1},  {"wrap", 1},    {"sizes", 1},
               {"two", 2},   {"three", 2},  {"nest2", 2},  {"deep", 2},    {"image", 1},
               {"imgonly", 1}, {"control", 1}, {"link", 1}, {"inlink", 1}, {"split", 2},
               {"under", 1}, {"tt", 1},     {"em", 1},     {"emb", 1},     {"empty", 0}};
  for (const auto& c : cases) {
    const CellRef element = Element(c.id);
    ASSERT_NE(element, 0u) << c.id;
    Rect boxes;
    ASSERT_EQ(Page_GetOffsetRect(t, element, 1, &boxes), 0) << c.id;
    GeometryResult geometry;
    ASSERT_EQ(Page_BoxGeometry(t, element, 1, &geometry), 1) << c.id;
    Rect own;
    Page_GetElementOwnRect(frame_, element, &own);
    Rect content;
    int fixed = 1;
    EXPECT_EQ(Page_InlineContentRect(t, element, &content, &fixed), c.lines ? 1 : 0) << c.id;
    EXPECT_EQ(fixed, 0) << c.id;
    if (c.lines == 0) {
      // Nothing to place it by: an element without content keeps its boxes.
      EXPECT_TRUE(Rect_IsEmpty(&content)) << c.id;
      continue;
    }
    EXPECT_EQ(Text(content), Text(boxes)) << c.id;
    // The lines the case is meant to cover (a line is under 30 pixels).
    EXPECT_EQ(content.height > 30, c.lines == 2) << c.id << " " << Text(content);

    const CellRef mark = Box_GetRef(t, element, ELEM_PRINCIPAL);
    const CellRef start = Box_GetRef(t, mark, FLOW_SHOWN);
    Box_SetRef(t, mark, FLOW_SHOWN, 0);
    Rect read;
    EXPECT_EQ(Page_GetOffsetRect(t, element, 1, &read), 0) << c.id;
    EXPECT_EQ(Text(read), Text(boxes)) << c.id;
    GeometryResult read_geometry;
    EXPECT_EQ(Page_BoxGeometry(t, element, 1, &read_geometry), 1) << c.id;
    EXPECT_EQ(Text(read_geometry.rect), Text(geometry.rect)) << c.id;
    EXPECT_EQ(read_geometry.first_left, geometry.first_left) << c.id;
    EXPECT_EQ(read_geometry.baseline, geometry.baseline) << c.id;
    EXPECT_EQ(Page_GetElementOwnRect(frame_, element, &read), 1) << c.id;
    EXPECT_EQ(Text(read), Text(own)) << c.id;
    Box_SetRef(t, mark, FLOW_SHOWN, start);
  }
  // A chain of elements none of which names its boxes: the outer one
  // counts the inner one's content.
  const CellRef outer = Element("outer"), inner = Element("inner");
  Rect before;
  ASSERT_EQ(Page_GetOffsetRect(t, outer, 1, &before), 0);
  CellRef marks[2] = {Box_GetRef(t, outer, ELEM_PRINCIPAL), Box_GetRef(t, inner, ELEM_PRINCIPAL)};
  CellRef starts[2];
  for (int i = 0; i < 2; ++i) {
    starts[i] = Box_GetRef(t, marks[i], FLOW_SHOWN);
    Box_SetRef(t, marks[i], FLOW_SHOWN, 0);
  }
  Rect after;
  EXPECT_EQ(Page_GetOffsetRect(t, outer, 1, &after), 0);
  EXPECT_EQ(Text(after), Text(before));
  for (int i = 0; i < 2; ++i) Box_SetRef(t, marks[i], FLOW_SHOWN, starts[i]);

  // A link's page record: its geometry still counts the element's own part
  // (its content), and its rectangle comes out as before.
  const CellRef link = Element("link");
  const CellRef record = Page_ElementPageRecord(t, link);
  ASSERT_NE(record, 0u);
  const Rect kept = Page_ElementAt(&frame_->page, record)->rect;
  ASSERT_FALSE(Rect_IsEmpty(&kept));
  const CellRef link_mark = Box_GetRef(t, link, ELEM_PRINCIPAL);
  const CellRef link_start = Box_GetRef(t, link_mark, FLOW_SHOWN);
  Box_SetRef(t, link_mark, FLOW_SHOWN, 0);
  Page_RefreshNodeRecordFlags(t, link);
  EXPECT_TRUE(Page_ElementAt(&frame_->page, record)->flags & PEL_OWN_BOX);
  Page_ElementAt(&frame_->page, record)->rect = Rect{};
  Page_UpdateRecordRects(&frame_->page);
  EXPECT_EQ(Text(Page_ElementAt(&frame_->page, record)->rect), Text(kept));
  Box_SetRef(t, link_mark, FLOW_SHOWN, link_start);
  Page_RefreshNodeRecordFlags(t, link);
}

}  // namespace
