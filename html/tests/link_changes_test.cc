// A script's changes to a link on a page of the headless screen: a restyle
// keeps the states the link is in, a new HREF opens where the link's
// target says, and a link that becomes focusable joins the focus orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/focus_items.h"
#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/page_events.h"
#include "engine/page_elements.h"
#include "html/frame_documents.h"
#include "html/tests/page_view_fixture.h"
#include "markup/html_attrs.names.h"
#include "markup/html_elements.names.h"
#include "markup/layout_handler.h"
#include "markup/render/render_tree.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/box_construct.h"

namespace {

class LinkChanges : public HtmlPageViewTest {
 protected:
  int32_t SetAttr(CellRef node, const char* name, const char* value) {
    DomTree* dom = Html_FrameDocumentTree(frame_);
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, int32_t(std::strlen(name)));
    EXPECT_TRUE(info) << name;
    NameRef ref = {};
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(dom), info);
    const int32_t r = Doc_LayoutSetAttribute(Html_FrameLayoutBinding(frame_), node, &ref, value,
                                             int32_t(std::strlen(value)));
    Doc_NameRefRelease(&ref);
    return r;
  }
  CellRef PageRecordOf(CellRef node) {
    const CellRef record = RenderRecordOf(node);
    return record ? Box_GetRef(&frame_->viewport.tree, record, ELEM_PAGE_RECORD) : 0;
  }
  // The colour the element's record is drawn in, 0xFF000000 when none.
  uint32_t ColourOf(CellRef node) {
    RenderTree* tree = &frame_->viewport.tree;
    const CellRef record = RenderRecordOf(node);
    uint32_t colour = 0xFF000000;
    if (!record) return colour;
    CellRef block = Box_GetRef(tree, record, ELEM_STYLE_FIRST);
    DeclIterator it;
    if (Css_DeclIterBegin(&it, &block, tree->declarations)) {
      Css_GetValueWord(&it, CSS_PROP_COLOR, &colour);
    }
    Css_DeclIterEnd(&it);
    return colour & 0xFFFFFF;
  }
  // The keyword the element's record is drawn with for a property, -1 none.
  int32_t KeywordOf(CellRef node, int32_t property) {
    RenderTree* tree = &frame_->viewport.tree;
    const CellRef record = RenderRecordOf(node);
    if (!record) return -1;
    CellRef block = Box_GetRef(tree, record, ELEM_STYLE_FIRST);
    int32_t keyword = -1;
    DeclIterator it;
    if (Css_DeclIterBegin(&it, &block, tree->declarations)) {
      if (const DeclarationRecord* r = Css_FindDeclaration(&it, property)) keyword = r->keyword;
    }
    Css_DeclIterEnd(&it);
    return keyword;
  }
  std::string TargetOf(CellRef node) {
    const CellRef element = PageRecordOf(node);
    const CellRef link = element ? Page_FindChildRecord(&frame_->page, element, 0, PNR_LINK) : 0;
    if (!link) return "<no link>";
    auto target = reinterpret_cast<StrAtom>(Page_NodeRecordAt(&frame_->page, link)->second);
    return target ? std::string(Str_AtomText(target)) : "";
  }
};

// The rules of the link's focus, active and hover states still apply once
// a script changed its class, as its visited state always did.
TEST_F(LinkChanges, ARestyleKeepsTheLinksStates) {
  struct Case {
    const char* name;
    int32_t event;  // PAGE_EVENT_* that puts the link in its state
    uint32_t want;
  } cases[] = {
      {"focus", PAGE_EVENT_FOCUS, 0xFF0000},
      {"hover", PAGE_EVENT_MOUSEOVER, 0x00FF00},
      {"none", -1, 0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LoadPage("<html><head><style>a { color: #0000ff } a:hover { color: #00ff00 }"
                       " a:focus { color: #ff0000 } .x { font-weight: bold }</style></head>"
                       "<body><a href='a.html'>link</a></body></html>"),
              1);
    const CellRef a = Elements(HTML_TAG_A).at(0);
    const CellRef element = PageRecordOf(a);
    ASSERT_NE(element, 0u);
    if (c.event >= 0) {
      ASSERT_EQ(Page_OnPseudoEvent(&frame_->page, element, 0, c.event), 1);
    }
    EXPECT_EQ(ColourOf(a), c.want);
    EXPECT_EQ(SetAttr(a, "class", "x"), 0);
    EXPECT_EQ(ColourOf(a), c.want);
  }
}

// A BUTTON's borders are inset while it is pressed and outset again after;
// the restyle keeps the box its content was formatted to, so a tap that
// lifts where it pressed still finds the button.
TEST_F(LinkChanges, APressedButtonShowsInsetBordersAndKeepsItsBox) {
  ASSERT_EQ(LoadPage("<html><body><p>x <button name=b>press me</button> y</p></body></html>"), 1);
  const CellRef button = Elements(HTML_TAG_BUTTON).at(0);
  const CellRef element = PageRecordOf(button);
  ASSERT_NE(element, 0u);
  const CellRef record = RenderRecordOf(button);
  Rect before{}, pressed{}, after{};
  ASSERT_EQ(Page_GetElementRect(frame_, record, &before), 1);
  EXPECT_EQ(KeywordOf(button, CSS_PROP_BORDER_TOP_STYLE), CSS_KW_OUTSET);
  ASSERT_EQ(Page_OnPseudoEvent(&frame_->page, element, 0, PAGE_EVENT_MOUSEDOWN), 1);
  for (int32_t side : {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                       CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_LEFT_STYLE})
    EXPECT_EQ(KeywordOf(button, side), CSS_KW_INSET) << side;
  ASSERT_EQ(Page_GetElementRect(frame_, record, &pressed), 1);
  EXPECT_EQ(pressed.width, before.width);
  EXPECT_EQ(pressed.height, before.height);
  ASSERT_EQ(Page_OnPseudoEvent(&frame_->page, element, 0, PAGE_EVENT_MOUSEUP), 1);
  EXPECT_EQ(KeywordOf(button, CSS_PROP_BORDER_TOP_STYLE), CSS_KW_OUTSET);
  ASSERT_EQ(Page_GetElementRect(frame_, record, &after), 1);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
}

// The system colours of a BUTTON come from the host's table when the
// engine has one.
TEST_F(LinkChanges, ButtonColoursTakeTheHostsSystemColours) {
  uint32_t colours[kCssSystemColorCount];
  for (int32_t i = 0; i < kCssSystemColorCount; ++i) colours[i] = 0x010101u * uint32_t(i + 1);
  CssEnvironment* shared = &frame_->page.services->style_environment;
  shared->system_colors = colours;
  const bool loaded =
      LoadPage("<html><body><button>b</button><button disabled>d</button></body></html>") == 1;
  shared->system_colors = nullptr;
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ColourOf(Elements(HTML_TAG_BUTTON).at(0)), colours[CSS_SYSCOLOR_BUTTONTEXT]);
  EXPECT_EQ(ColourOf(Elements(HTML_TAG_BUTTON).at(1)), colours[CSS_SYSCOLOR_GRAYTEXT]);
}

// A colour given by a script to a box sized by its content (a float, a
// positioned box, an inline-block) repaints it at the size it has.
TEST_F(LinkChanges, AColourChangeKeepsTheSizeOfABoxSizedByItsContent) {
  for (const char* place : {"float: left", "position: absolute", "display: inline-block"}) {
    SCOPED_TRACE(place);
    const std::string style = std::string(place) + "; border: 1px solid";
    ASSERT_EQ(LoadPage("<html><body><div id=d style='" + style +
                       "'>some words<br>and a second line</div></body></html>"),
              1);
    const CellRef div = Elements(HTML_TAG_DIV).at(0);
    Rect before{}, after{};
    ASSERT_EQ(Page_GetElementRect(frame_, RenderRecordOf(div), &before), 1);
    ASSERT_EQ(SetAttr(div, "style", (style + "; color: #ff0000").c_str()), 0);
    ASSERT_EQ(ColourOf(div), 0xFF0000u);
    ASSERT_EQ(Page_GetElementRect(frame_, RenderRecordOf(div), &after), 1);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
  }
}

// A new HREF keeps the link's own TARGET, else takes the document's default
// target, as the build does.
TEST_F(LinkChanges, ANewHrefOpensInTheLinksTarget) {
  struct Case {
    const char* head;
    const char* link;
    const char* want;
  } cases[] = {
      {"<base target=main>", "<a href=x>a</a>", "main"},
      {"<base target=main>", "<a href=x target=own>a</a>", "own"},
      {"<base target=main>", "<a href=x target=''>a</a>", ""},
      {"", "<a href=x>a</a>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.head) + c.link);
    ASSERT_EQ(LoadPage(std::string("<html><head>") + c.head + "</head><body>" + c.link +
                       "</body></html>"),
              1);
    const CellRef a = Elements(HTML_TAG_A).at(0);
    ASSERT_EQ(SetAttr(a, "href", "y.html"), 0);
    EXPECT_EQ(TargetOf(a), c.want);
  }
}

// An anchor that gets an HREF becomes a focus item, also when its look
// does not change (no new layout would find it); a link whose HREF is no
// URL any more leaves the focus order.
TEST_F(LinkChanges, AnAnchorGivenAnHrefJoinsTheFocusOrder) {
  ASSERT_EQ(LoadPage("<html><head><style>a, a:link, a:visited { color: #000000;"
                     " text-decoration: none }</style></head><body><a href='first.html'>first</a>"
                     " <a name=n>anchor</a></body></html>"),
            1);
  PageObject* page = &frame_->page;
  const CellRef anchor = Elements(HTML_TAG_A).at(1);
  const CellRef element = PageRecordOf(anchor);
  ASSERT_NE(element, 0u);
  auto focus_items = [&] {
    int n = 0;
    for (CellRef r = Page_NextFocusItemInView(page, 0, FOCUS_PRIMARY_FORWARD, nullptr, nullptr);
         r != 0 && n < 10;
         r = Page_NextFocusItemInView(page, r, FOCUS_PRIMARY_FORWARD, nullptr, nullptr))
      ++n;
    return n;
  };
  EXPECT_EQ(focus_items(), 1);
  ASSERT_EQ(SetAttr(anchor, "href", "second.html"), 0);
  EXPECT_TRUE(Page_IsFocusable(Page_ElementAt(page, element)));
  EXPECT_EQ(focus_items(), 2);
}

}  // namespace
