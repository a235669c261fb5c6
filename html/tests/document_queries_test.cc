// The document queries of the public interface on a parsed document: an
// attribute's text (none for one written without a value), the text of a
// subtree (empty without text nodes), an element by its exact id and the
// elements of a name in document order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/mem.h"
#include "engine/frame_documents_queries.h"
#include "engine/views.h"
#include "html/tests/html_test_support.h"
#include "markup/dom_builder.h"

namespace {

using html_test::HtmlTest;

class DocumentQueries : public HtmlTest {
 protected:
  void Show(const std::string& html) {
    Load(html);
    frame_ = std::make_unique<FrameRecord>();
    *frame_ = FrameRecord{};
    frame_->viewport.tree.document = doc_.tree();
  }
  static std::string Text(StrBuf buffer) {
    if (buffer == nullptr) return "(none)";
    std::string text(static_cast<const char*>(*buffer), size_t(Str_BufLength(buffer)));
    Mem_FreeBuffer(buffer);
    return text;
  }
  std::unique_ptr<FrameRecord> frame_;
};

TEST_F(DocumentQueries, AttributesTextsIdsAndNames) {
  Show("<body><p id=Intro title='a &amp; b' hidden>One <b>two</b> three</p>"
       "<div id=intro><p id=empty></p><P>four</P></div></body>");
  FrameRecord* f = frame_.get();
  const CellRef first = Element("p");
  StrBuf out = nullptr;
  ASSERT_EQ(Frm_GetAttributeText(f, first, "title", 5, 0, &out), 1);
  EXPECT_EQ(Text(out), "a & b");
  ASSERT_EQ(Frm_GetAttributeText(f, first, "hidden", 6, 0, &out), 1);
  EXPECT_EQ(out, nullptr) << "written without a value";
  EXPECT_EQ(Frm_GetAttributeText(f, first, "lang", 4, 0, &out), 0);

  ASSERT_EQ(Frm_GetTextContent(f, first, &out), 1);
  EXPECT_EQ(Text(out), "One two three");
  ASSERT_EQ(Frm_GetTextContent(f, Element("p", 1), &out), 1);
  EXPECT_EQ(Text(out), "");

  StrBuf tag = nullptr;
  EXPECT_EQ(Frm_FindElementById(f, "intro", 5, &tag), Element("div"));
  EXPECT_EQ(Text(tag), "div");
  EXPECT_EQ(Frm_FindElementById(f, "Intro", 5, nullptr), first) << "case matters";
  EXPECT_EQ(Frm_FindElementById(f, "intr", 4, nullptr), 0u);

  NodeCollection* ps = Frm_GetElementsByTagName(f, "p", 1);
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(ps->count, 3);
  EXPECT_EQ(CellRef(Doc_CollectionGet(ps, 0)), first);
  EXPECT_EQ(CellRef(Doc_CollectionGet(ps, 2)), Element("p", 2));
  Doc_FreeCollection(ps);

  FrameRecord blank{};
  EXPECT_EQ(Frm_FindElementById(&blank, "intro", 5, nullptr), 0u) << "no document";
}

}  // namespace
