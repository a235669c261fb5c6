// End to end: HTML documents through the element cascade and box
// construction, a few built by hand and spot-checked, then the old,
// attribute-heavy HTML of Debian's installed documentation as a corpus.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "engine/layout_page.h"
#include "html/html_build.h"
#include "html/tests/html_test_support.h"
#include "markup/attr_values.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/layout_hooks.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_services.h"

namespace html_test {
namespace {

// The display values the default style sheet gives the table parts and
// the rest the element defaults leave to it.
const char kDefaultSheet[] =
    "table { display: table } caption { display: table-caption }"
    " thead { display: table-header-group } tbody { display: table-row-group }"
    " tfoot { display: table-footer-group } tr { display: table-row }"
    " td, th { display: table-cell } col { display: table-column }"
    " colgroup { display: table-column-group } title, meta, link, base { display: none }";

// Stand-in computed style (no computed-style library yet): the parent's
// inherited properties, then the element's own declarations.
int ComputeFrom(RenderTree* tree, CellRef element, CellRef parent_block) {
  CellRef own = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  CellRef result = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, tree->declarations, &result, parent_block, 0xC0)) return 0;
  Css_InheritDeclarations(&writer);
  Css_MergeDeclarations(&writer, own);
  if (!Css_EndDeclWrite(&writer)) return 0;
  Box_SetRef(tree, element, ELEM_STYLE_SECOND, result);
  return 1;
}

class HtmlBuild : public HtmlTest {
 protected:
  void SetUp() override {
    HtmlTest::SetUp();
    Lay_FillBoxHooks(&hooks_);
    hooks_.computeRootStyle = [](RenderTree* tree, CellRef element) {
      return ComputeFrom(tree, element, 0);
    };
    hooks_.computeElementStyle = [](RenderTree* tree, CellRef element) {
      CellRef parent = Coll_TreeLinks(&tree->store, element)->parent;
      CellRef block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                          ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                          : 0;
      return ComputeFrom(tree, element, block);
    };
    Box_InstallLayoutHooks(&hooks_);
    page_ops_.geometry = [](const RenderTree*, LayoutViewGeometry* out) {
      *out = {};
      out->layoutWidth = 240;
      out->layoutHeight = 320;
    };
    Page_InstallLayoutOps(&page_ops_);
    Lay_InstallBoxServices(&services_);
    Box_InitLayoutSettings(&settings_);
  }
  void TearDown() override {
    EndTree();
    Lay_InstallBoxServices(nullptr);
    Page_InstallLayoutOps(nullptr);
    Box_InstallLayoutHooks(nullptr);
    HtmlTest::TearDown();
  }

  // Parses and builds the document; the render tree is new each time.
  int BuildDocument(const std::string& html) {
    EndTree();
    Load(html, {kDefaultSheet, "", ""});
    RenderFrame frame = {};
    Box_SetupRenderTree(&tree_, &settings_, &frame);
    if (Box_InitRenderTree(&tree_) != 1) return 0;
    tree_live_ = true;
    tree_.declarations = &decls_;
    return Html_BuildDocumentBoxes(&state_, &tree_);
  }
  void EndTree() {
    if (tree_live_) Box_TermRenderTree(&tree_);
    tree_live_ = false;
  }

  CellRef RecordOf(CellRef node) {
    return node ? static_cast<CellRef>(
                      static_cast<DomElementPayload*>(Doc_NodePayload(doc_.tree(), node))
                          ->renderRecord)
                : 0;
  }
  // A property of the element's cascaded block as its record keeps it.
  std::string Stored(CellRef node, int32_t property) {
    CellRef record = RecordOf(node);
    if (!record || Box_Kind(&tree_, record) != BOX_KIND_ELEMENT) return "<no record>";
    return Value(Box_GetRef(&tree_, record, ELEM_STYLE_FIRST), property);
  }
  uint8_t LayoutClassOf(CellRef node) {
    CellRef record = RecordOf(node);
    return record ? static_cast<uint8_t>(Box_GetI32(&tree_, record, 2) & 0xFF) : 0xFF;
  }

  RenderTree tree_ = {};
  bool tree_live_ = false;
  LayoutSettings settings_ = {};
  LayoutHooks hooks_ = {};
  LayoutServices services_ = {};
  LayoutPageOps page_ops_ = {};
};

TEST_F(HtmlBuild, ElementsGetTheirCascadeAndTheirBoxes) {
  ASSERT_EQ(BuildDocument(
                "<html><head><title>t</title><style>p { color: #010203 }</style></head>"
                "<body link=red><ul><li>a<ul><li>b<li value=7>c<li>d</ul></ul>"
                "<table frame=void border=3><tr><td nowrap width=200>x</table>"
                "<p align=right>p</p><img align=bottom><pre>q</pre>"
                "<script>s</script><a href=x>l</a>"
                "<div style='direction: rtl'><dl><dd>r</dl></div></body></html>"),
            1);
  EXPECT_TRUE(state_.flags & HTML_BUILD_DONE);
  EXPECT_FALSE(state_.flags & HTML_BUILD_FAILED);
  EXPECT_EQ(Stored(Element("ul", 1), CSS_PROP_LIST_STYLE_TYPE), "circle");
  EXPECT_EQ(Stored(Element("ul", 1), CSS_PROP_MARGIN_TOP), "");
  EXPECT_EQ(LayoutClassOf(Element("li")), LC_LIST_ITEM);
  EXPECT_EQ(Stored(Element("table"), CSS_PROP_BORDER_LEFT_WIDTH), "0px");
  EXPECT_EQ(LayoutClassOf(Element("table")), LC_TABLE);
  EXPECT_EQ(LayoutClassOf(Element("td")), LC_CELL);
  EXPECT_EQ(Stored(Element("td"), CSS_PROP_WHITE_SPACE), "");
  EXPECT_EQ(Stored(Element("p"), CSS_PROP_TEXT_ALIGN), "right");
  EXPECT_EQ(Stored(Element("pre"), CSS_PROP_WHITE_SPACE), "pre!");
  EXPECT_EQ(Stored(Element("script"), CSS_PROP_DISPLAY), "none!");
  EXPECT_EQ(LayoutClassOf(Element("script")), LC_NONE);
  EXPECT_EQ(LayoutClassOf(Element("img")), LC_IMAGE_INLINE);
  // The BODY's link colour became a page rule that the link matched.
  EXPECT_EQ(Stored(Element("a"), CSS_PROP_COLOR), "#ff0000");
  EXPECT_EQ(state_.link_state, HTML_LINK_NONE);
  // The DD's indent is on the right under an inherited rtl direction.
  EXPECT_EQ(Stored(Element("dd"), CSS_PROP_MARGIN_RIGHT), "30px");
  EXPECT_EQ(Stored(Element("dd"), CSS_PROP_MARGIN_LEFT), "");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The HTML files of a folder and its subfolders, sorted.
void Collect(const std::string& dir, std::vector<std::string>* out, int depth = 0) {
  if (depth > 4) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
      out->push_back(path);
    } else if (name.find('.') == std::string::npos) {
      Collect(path, out, depth + 1);
    }
  }
}

TEST_F(HtmlBuild, DebianHtmlDocumentationBuildsWithoutFailure) {
  std::vector<std::string> all;
  Collect("/usr/share/doc", &all);
  if (all.empty())
    GTEST_SKIP() << "no installed HTML documentation in /usr/share/doc (libxslt1-dev has some)";
  // An even share of the corpus keeps the run short in every build.
  constexpr size_t kMaxFiles = 60;
  std::vector<std::string> files;
  size_t step = all.size() / kMaxFiles + 1;
  for (size_t i = 0; i < all.size(); i += step) files.push_back(all[i]);
  int tables_with_border = 0, tables_with_colour = 0, built = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string html = Slurp(path);
    // The large generated API pages add time, not cases.
    constexpr size_t kMaxBytes = 256 * 1024;
    if (html.size() > kMaxBytes) continue;
    ++built;
    ASSERT_EQ(BuildDocument(html), 1);
    // Every HTML element got a record; a TABLE's border attribute reached it.
    DomTree* dom = doc_.tree();
    std::vector<CellRef> stack = {dom->store.root};
    int elements = 0, missing = 0;
    while (!stack.empty()) {
      CellRef node = stack.back();
      stack.pop_back();
      if (Doc_HtmlTagOf(dom, node) >= 0) {
        ++elements;
        if (!RecordOf(node)) ++missing;
        const char* value = nullptr;
        int32_t length = 0;
        if (Doc_HtmlTagOf(dom, node) == HTML_TAG_TABLE) {
          // Built as a table, floating when aligned left or right.
          uint8_t layout_class = LayoutClassOf(node);
          EXPECT_TRUE(layout_class == LC_TABLE || layout_class == LC_TABLE_FLOAT ||
                      layout_class == LC_NONE)
              << int(layout_class);
          if (Html_GetAttribute(&state_, node, "border", &value, &length) && value) {
            ++tables_with_border;
            EXPECT_EQ(Stored(node, CSS_PROP_BORDER_TOP_STYLE), "outset");
            EXPECT_EQ(Stored(node, CSS_PROP_BORDER_TOP_WIDTH),
                      std::to_string(std::atoi(std::string(value, size_t(length)).c_str())) +
                          "px");
          }
          if (Html_GetAttribute(&state_, node, "bgcolor", &value, &length) && value) {
            ++tables_with_colour;
            char expected[16];
            std::snprintf(expected, sizeof(expected), "#%06x", Doc_ParseHtmlColor(value, length));
            EXPECT_EQ(Stored(node, CSS_PROP_BACKGROUND_COLOR), expected);
          }
        }
      }
      for (CellRef c = Coll_TreeLinks(&dom->store, node)->first_child; c;
           c = Coll_TreeLinks(&dom->store, c)->next)
        stack.push_back(c);
    }
    EXPECT_GT(elements, 0);
    EXPECT_EQ(missing, 0);
  }
  std::printf("built %d documents: %d tables with border, %d with bgcolor\n", built,
              tables_with_border, tables_with_colour);
}

}  // namespace
}  // namespace html_test
