// The argument list of a plug-in object: the attributes in order (DATA
// named src), the PARAM separator and the PARAMs, nested objects' PARAMs
// left to them, and the HIDDEN values that hide.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/object_params.h"
#include "html/tests/html_test_support.h"

namespace {

using html_test::HtmlTest;

// Each test loads markup, picks the nth element of a tag, builds its argument list and compares
// the entries as flat strings. The built list stays in the fixture after Entries returns, so a
// test can go on to check its address, type and hidden flag. Entries blanks that list without
// freeing it, so a test that builds twice must free the first list in between; TearDown frees the
// last one.
class ObjectParams : public HtmlTest {
 protected:
  // "name=value" per entry ("PARAM" for the separator).
  std::vector<std::string> Entries(const std::string& html, const char* tag, int nth = 0,
                                   const char* type = nullptr) {
    Load(html);
    const CellRef element = Element(tag, nth);
    EXPECT_NE(element, 0u);
    list_ = {};
    EXPECT_EQ(Html_BuildObjectParams(doc_.tree(), element, "data", type, 1, &list_), 1);
    std::vector<std::string> out;
    // A null value prints as the bare name, which keeps the separator apart from a PARAM with an
    // empty value, shown as "loop=".
    for (int32_t i = 0; i < list_.count; ++i)
      out.push_back(list_.values[i] ? std::string(list_.names[i]) + "=" + list_.values[i]
                                    : std::string(list_.names[i]));
    return out;
  }
  void TearDown() override {
    Html_FreeObjectParams(&list_);
    HtmlTest::TearDown();
  }
  ObjectParamList list_ = {};
};

TEST_F(ObjectParams, AttributesThenTheSeparatorThenParams) {
  const auto entries = Entries(
      "<object data='movie.swf' type='application/x-shockwave-flash' width=40>"
      "<param name=quality value=high><param name=loop><p>fallback</p></object>",
      "object");
  const std::vector<std::string> want = {"src=movie.swf", "type=application/x-shockwave-flash",
                                         "width=40", "PARAM", "quality=high", "loop="};
  EXPECT_EQ(entries, want);
  EXPECT_EQ(list_.has_params, 1);
  EXPECT_EQ(std::string(list_.url, size_t(list_.url_length)), "movie.swf");
  EXPECT_EQ(std::string(list_.type, size_t(list_.type_length)), "application/x-shockwave-flash");
  EXPECT_EQ(list_.hidden, 0);
  // Every text is in the block, NUL-terminated.
  int32_t bytes = 0;
  // "loop" takes 5 bytes plus 1 for its empty value, while the separator takes 6 and nothing for
  // its null value. The sum must equal the used size exactly, so the block holds no padding.
  for (int32_t i = 0; i < list_.count; ++i)
    bytes += int32_t(std::strlen(list_.names[i])) + 1 +
             (list_.values[i] ? int32_t(std::strlen(list_.values[i])) + 1 : 0);
  EXPECT_EQ(bytes, list_.used);
}

TEST_F(ObjectParams, ANestedObjectKeepsItsParams) {
  const char kPage[] =
      "<object data=outer.bin><param name=a value=1>"
      "<object data=inner.bin><param name=b value=2></object>"
      "<div><param name=c value=&amp;3></div></object>";
  // The search goes down through the DIV to reach c but stops at the inner object, so b is missing
  // here. The entity in c's value arrives decoded.
  const std::vector<std::string> outer = {"src=outer.bin", "PARAM", "a=1", "c=&3"};
  EXPECT_EQ(Entries(kPage, "object", 0), outer);
  Html_FreeObjectParams(&list_);
  const std::vector<std::string> inner = {"src=inner.bin", "PARAM", "b=2"};
  EXPECT_EQ(Entries(kPage, "object", 1), inner);
}

TEST_F(ObjectParams, WithoutNamedParamsThereIsNoSeparator) {
  // A PARAM without a name is dropped, and the type passed by the caller fills the list's type
  // without becoming an entry.
  const std::vector<std::string> want = {"code=Game.class"};
  EXPECT_EQ(Entries("<applet code=Game.class><param value=x>text</applet>", "applet", 0,
                    "application/x-java"),
            want);
  EXPECT_EQ(list_.has_params, 0);
  EXPECT_EQ(std::string(list_.type, size_t(list_.type_length)), "application/x-java");
  // The address comes from the DATA attribute, which this applet lacks.
  EXPECT_EQ(list_.url, nullptr);
}

TEST_F(ObjectParams, HiddenValues) {
  struct Case {
    const char* attribute;
    int hidden;
  };
  // Only a bare attribute or "true" in either case hides; "yes" does not.
  const Case kCases[] = {{"", 0},           {"hidden", 1},         {"hidden=TRUE", 1},
                         {"hidden=true", 1}, {"hidden=false", 0},  {"hidden=yes", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attribute);
    // The first pass frees a list that was never built, so freeing must accept a zeroed one.
    Html_FreeObjectParams(&list_);
    Entries(std::string("<embed src=a.mid ") + c.attribute + ">", "embed");
    EXPECT_EQ(list_.hidden, c.hidden);
  }
}

}  // namespace
