// What a page's style values are measured and resolved by: the output
// device of the engine's style environment, as it stood when the page was
// made, and the document's URL.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "engine/page_sheets.h"
#include "engine/style_forwards.h"
#include "html/tests/page_view_fixture.h"
#include "markup/browsing_modes.h"
#include "markup/html_elements.names.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/css_keywords.names.h"
#include "style/css_parser.h"
#include "style/decl_block.h"

namespace {

class PageStyleDevice : public HtmlPageViewTest {};

TEST_F(PageStyleDevice, APageMeasuresForTheEnginesDevice) {
  struct Case {
    const char* name;
    int16_t device[4];  // pixels per inch, thick, medium, thin
  } cases[] = {
      {"as set up", {96, 6, 4, 2}},
      {"a smaller screen", {72, 5, 3, 1}},
      {"a denser screen", {192, 12, 8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page_SetStyleDevice(&e_.pages, c.device);
    ASSERT_EQ(LoadPage("<html><body><p style='border: thin solid'>text</p></body></html>"), 1);
    const auto* parser = reinterpret_cast<const CssParser*>(frame_->page.style_parser);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(std::memcmp(parser->device, c.device, sizeof c.device), 0);
    EXPECT_EQ(std::memcmp(parser->env->device, c.device, sizeof c.device), 0);
    // A border that names no width is as wide as the sheets' "medium".
    const DeclStore* decls = Frm_GetViewport(frame_)->tree.declarations;
    ASSERT_NE(decls, nullptr);
    EXPECT_EQ(Css_DeviceMediumBorderWidth(decls), c.device[CSS_DEVICE_MEDIUM]);
  }
}

// Style values of a page resolve against its document's URL, which the
// document gives as its base.
TEST_F(PageStyleDevice, StyleValuesResolveAgainstTheDocumentsUrl) {
  ASSERT_EQ(LoadPage("<html><body><p style='background-image: url(a.png)'>text</p></body></html>"),
            1);
  StrAtom base = Page_StyleBaseUrl(&frame_->page);
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(Str_AtomText(base), "http://127.0.0.1/page.html");
}

// A STYLE element's sheet resolves its url() and @import against the
// document's base (its BASE element), as every other URL of the page does.
TEST_F(PageStyleDevice, EmbeddedSheetsResolveAgainstTheBaseElement) {
  // The imported sheet is never served: the page is read as far as it goes.
  LoadPage("<html><head><base href='http://127.0.0.1/sub/'>"
           "<style>@import 'more.css'; p { color: red }</style></head>"
           "<body><p>text</p></body></html>");
  PageObject* page = &frame_->page;
  ASSERT_NE(page->sheets, 0u);
  const CellRef embedded = Coll_TreeLinks(&page->store, page->sheets)->first_child;
  ASSERT_NE(embedded, 0u);
  ASSERT_NE(Page_SheetAt(page, embedded)->url, nullptr);
  EXPECT_STREQ(Str_AtomText(Page_SheetAt(page, embedded)->url), "http://127.0.0.1/sub/");
  const CellRef imported = Coll_TreeLinks(&page->store, embedded)->first_child;
  ASSERT_NE(imported, 0u) << "the @import made no sheet";
  ASSERT_NE(Page_SheetAt(page, imported)->url, nullptr);
  EXPECT_STREQ(Str_AtomText(Page_SheetAt(page, imported)->url), "http://127.0.0.1/sub/more.css");
}

// Rapid-Render shows an HTML page without positioning or hiding: the
// tree's position and visibility readers answer static and visible there,
// and the element's own values in the other modes.
TEST_F(PageStyleDevice, RapidRenderTurnsPositioningAndHidingOff) {
  ASSERT_EQ(LoadPage("<html><body><div style='position:absolute;visibility:hidden'>x</div>"
                     "</body></html>"),
            1);
  const std::vector<CellRef> divs = Elements(HTML_TAG_DIV);
  ASSERT_EQ(divs.size(), 1u);
  const CellRef element = RenderRecordOf(divs[0]);
  ASSERT_NE(element, 0u);
  RenderTree* tree = &Frm_GetViewport(frame_)->tree;
  const LayoutSettings* settings = tree->settings;
  ASSERT_NE(settings, nullptr);
  const CellRef declarations = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  struct Case {
    int32_t mode, position, visibility;
  } cases[] = {
      {DOC_MODE_FULL, CSS_KW_ABSOLUTE, CSS_KW_HIDDEN},
      {DOC_MODE_RAPID, CSS_KW_STATIC, CSS_KW_VISIBLE},
      {DOC_MODE_REDUCED, CSS_KW_ABSOLUTE, CSS_KW_HIDDEN},
  };
  const int32_t shown_in = frame_->layout_mode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    frame_->layout_mode = c.mode;
    EXPECT_EQ(settings->positionReader(tree, declarations, settings), c.position);
    EXPECT_EQ(settings->visibilityReader(tree, declarations, settings), c.visibility);
  }
  frame_->layout_mode = shown_in;
}

}  // namespace
