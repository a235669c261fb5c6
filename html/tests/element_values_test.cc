// Attribute values an element's start hands to the page are read with their
// references expanded: an image's alternative text and the names an element
// registers. A form's end marker builds nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/image_maps.h"
#include "html/frame_documents.h"
#include "html/html_layout.h"
#include "html/tests/page_view_fixture.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "style/images/image_records.h"

namespace {

class ElementValues : public HtmlPageViewTest {
 protected:
  std::string UseText(CellRef node) {
    const CellRef use = Html_FrameImageUse(frame_, node);
    if (!use) return "<no use>";
    StrBuf text = Paint_Use(&frame_->page, use)->text;
    if (!text) return "<no text>";
    return std::string(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
  }
  bool Named(const char* name) {
    return Page_LookupName(&frame_->page, name, int32_t(std::strlen(name)), NAME_MASK_ANY) != 0;
  }
};

// ALT of an IMG and of an image INPUT is kept as the text it stands for.
TEST_F(ElementValues, AlternativeTextIsDecoded) {
  ASSERT_EQ(LoadPage("<html><body><img alt='Fish &amp; Chips &lt;3'>"
                     "<img alt='caf&#233; &#x41;'><img alt='plain'>"
                     "<img alt=''>"
                     "<form><input type=image alt='Go &gt;'></form></body></html>"),
            1);
  const std::vector<CellRef> images = Elements(HTML_TAG_IMG);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(UseText(images[0]), "Fish & Chips <3");
  EXPECT_EQ(UseText(images[1]), "caf\xC3\xA9 A");
  EXPECT_EQ(UseText(images[2]), "plain");
  EXPECT_EQ(UseText(images[3]), "<no text>");
  const std::vector<CellRef> inputs = Elements(HTML_TAG_INPUT);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(UseText(inputs[0]), "Go >");
}

// IDs and the NAMEs of A, AREA and IMG go to the name index decoded; the
// text as written names nothing.
TEST_F(ElementValues, NamesAreRegisteredDecoded) {
  ASSERT_EQ(LoadPage("<html><body><div id='a&amp;b'>d</div><a name='caf&eacute;'>x</a>"
                     "<img name='n&lt;m' id='i&#49;'><p id=''>e</p>"
                     "<form><input name=q id='f&amp;'></form></body></html>"),
            1);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"a&b", true},       {"a&amp;b", false}, {"caf\xC3\xA9", true}, {"caf&eacute;", false},
      {"n<m", true},       {"n&lt;m", false},  {"i1", true},          {"f&amp;", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Named(c.name), c.found) << c.name;
  // A control's ID is an ID kind, found by a label's FOR.
  EXPECT_NE(Page_LookupName(&frame_->page, "f&", 2, NAME_MASK_ID), 0u);
}

// The marker where a form's controls end is no element of the page.
TEST_F(ElementValues, AFormsEndMarkerGetsNoBox) {
  ASSERT_EQ(LoadPage("<html><body><form><input name=q></form><p>after</p></body></html>"), 1);
  const std::vector<CellRef> ends = Elements(HTML_TAG_END_FORM);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(RenderRecordOf(ends[0]), 0u);
}

// The page's document sizes its nodes by the HTML kind's payload sizes.
TEST_F(ElementValues, TheDocumentAsksTheHtmlKindForNodeSizes) {
  ASSERT_EQ(LoadPage("<html><body><p>text</p></body></html>"), 1);
  DomTree* dom = Html_FrameDocumentTree(frame_);
  ASSERT_NE(dom, nullptr);
  EXPECT_EQ(dom->sizeCallback, &Html_NodePayloadSize);
}

}  // namespace
