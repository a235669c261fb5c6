// Elements of a page's document have sequence numbers in document order,
// which the page reads to find the element that had the focus before the
// page was made again.
#include <gtest/gtest.h>

#include <vector>

#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "html/tests/page_view_fixture.h"

namespace {

class ElementSequence : public HtmlPageViewTest {
 protected:
  // The nodes of the page's element records that stand for links, in
  // record order.
  std::vector<intptr_t> LinkNodes() {
    std::vector<intptr_t> nodes;
    PageObject* p = &frame_->page;
    for (CellRef r = Coll_TreeLinks(&p->store, p->page_records)->first_child; r != 0;
         r = Coll_TreeLinks(&p->store, r)->next) {
      const PageElementRecord* e = Page_ElementAt(p, r);
      if (e->kind == PAGE_RECORD_ELEMENT && (e->flags & PEL_LINK)) nodes.push_back(e->node);
    }
    return nodes;
  }
};

TEST_F(ElementSequence, LinksAreNumberedInDocumentOrder) {
  ASSERT_EQ(LoadPage("<html><body><p><a href='a'>A</a> <a href='b'>B</a></p>"
                     "<div><a href='c'>C</a></div></body></html>"),
            1);
  const std::vector<intptr_t> links = LinkNodes();
  ASSERT_EQ(links.size(), 3u);
  int32_t last = -1;
  for (intptr_t node : links) {
    const int32_t number = Page_NodeSequence(&frame_->page, node);
    EXPECT_GT(number, last);
    last = number;
  }
  EXPECT_EQ(Page_NodeSequence(&frame_->page, 0), -1);
}

// The restore follows the records made in order: the element whose number
// the position names becomes the candidate and the following ends the
// search; a position between two elements takes the nearer one.
TEST_F(ElementSequence, TheRestorePositionFindsItsElement) {
  // Six elements lie between the second link and the third.
  ASSERT_EQ(LoadPage("<html><body><a href='a'>A</a> <a href='b'>B</a>"
                     "<p><b>1</b><i>2</i><u>3</u><s>4</s></p><p>5</p>"
                     "<a href='c'>C</a></body></html>"),
            1);
  const std::vector<intptr_t> links = LinkNodes();
  ASSERT_EQ(links.size(), 3u);
  PageObject* p = &frame_->page;
  const int32_t second = Page_NodeSequence(p, links[1]);
  struct Case {
    const char* name;
    int32_t position;
    size_t expected;  // the link whose record becomes the candidate
  } cases[] = {
      {"the second link's own number", second, 1},
      {"just before the third", Page_NodeSequence(p, links[2]) - 1, 2},
      {"just after the second", second + 1, 1},
      {"the first link's number", Page_NodeSequence(p, links[0]), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->elements.restore_position = c.position;
    p->elements.restore_candidate = 0;
    std::vector<CellRef> made;
    for (intptr_t node : links) made.push_back(Page_NewElementRecord(p, 0, node, 0));
    EXPECT_EQ(p->elements.restore_candidate, made[c.expected]);
    EXPECT_EQ(p->elements.restore_position, -1);
  }
}

}  // namespace
