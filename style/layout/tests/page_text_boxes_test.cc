// Finding and copying page text over boxes built from real documents: the
// element records box construction classes as blocks, inline elements,
// breaks and table parts.
#include <cstring>
#include <string>

#include "base/cs_names.h"
#include "style/layout/page_text.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

class PageTextBoxesTest : public BoxTest {
 protected:
  // The match of a forward search from the top as text, "" when none.
  std::string Find(const char* pattern) {
    tree_.document = doc_.tree();
    SelectionRange match = {};
    int result = Lay_SearchText(&tree_, reinterpret_cast<const uint8_t*>(pattern),
                                static_cast<int32_t>(std::strlen(pattern)), CS_UTF8, 0, nullptr,
                                &match);
    if (result != LAY_FIND_FOUND) return "";
    SelectionRange range = match;
    StrBuf text = Lay_RangeText(&tree_, &range, "\r\n", -1);
    std::string out(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
    Mem_FreeBuffer(text);
    return out;
  }
  std::string CopyAll() {
    tree_.document = doc_.tree();
    SelectionRange all = {{tree_.rootElement, 1, 0}, {tree_.rootElement, 0, 0}};
    StrBuf text = Lay_RangeText(&tree_, &all, "\r\n", -1);
    if (!text) return "<null>";
    std::string out(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
    Mem_FreeBuffer(text);
    return out;
  }
};

TEST_F(PageTextBoxesTest, FindJoinsInlineElementsOnly) {
  ASSERT_EQ("", Build("<p>xa<b>b</b>y</p><p>c<br>d</p><p>e</p><p>f</p>"));
  EXPECT_EQ("ab", Find("ab"));
  EXPECT_EQ("", Find("cd"));
  EXPECT_EQ("", Find("ef"));
}

TEST_F(PageTextBoxesTest, CopyGivesParagraphsAndCells) {
  ASSERT_EQ("", Build("<p>one</p><p>t<b>w</b>o</p>"));
  EXPECT_EQ("one\r\ntwo\r\n", CopyAll());
  Fresh();
  ASSERT_EQ("", Build("<table><tr><td>a</td><td>b</td></tr></table>"));
  // The row ends its line; the block around the table ends one more.
  EXPECT_EQ("a b \r\n\r\n", CopyAll());
}

}  // namespace
}  // namespace box_test
