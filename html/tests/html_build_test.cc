// End to end: HTML documents through the element cascade and box
// construction, a few built by hand and spot-checked, then the old,
// attribute-heavy HTML of Debian's installed documentation as a corpus.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "engine/image_maps.h"
#include "engine/instance.h"
#include "engine/layout_page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "engine/viewport.h"
#include "engine/visited_store.h"
#include "html/attribute_changes.h"
#include "html/element_start_end.h"
#include "html/html_build.h"
#include "html/incremental_build.h"
#include "html/tests/html_build_fixture.h"
#include "html/tests/html_test_support.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/html_sink.h"
#include "markup/render/layout_hooks.h"
#include "net/scheme.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_services.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/tests/stand_in_style.h"

namespace html_test {
namespace {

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
  // SCRIPT builds nothing and its text stays off.
  EXPECT_EQ(RecordOf(Element("script")), 0u);
  EXPECT_EQ(LayoutClassOf(Element("img")), LC_IMAGE_INLINE);
  // The BODY's link colour became a page rule that the link matched.
  EXPECT_EQ(Stored(Element("a"), CSS_PROP_COLOR), "#ff0000");
  EXPECT_EQ(state_.link_state, HTML_LINK_NONE);
  // The DD's indent is on the right under an inherited rtl direction.
  EXPECT_EQ(Stored(Element("dd"), CSS_PROP_MARGIN_RIGHT), "30px");
  EXPECT_EQ(Stored(Element("dd"), CSS_PROP_MARGIN_LEFT), "");
}

// End to end: the paragraphs of a built document become line boxes. The
// render tree names its document, whose text store line formatting reads
// (here measured 10 px per byte); every word of a paragraph lands in a
// fragment of its line container, in order, and no line passes the width.
const lay::LineFont kTenPerByte = {
    [](void*, const uint8_t*, int32_t length, int32_t) { return length * 10; }, nullptr, 8, 2};
const InlineTextSource kDocumentText = {
    [](RenderTree* tree, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      if (!tree->document) return 0;
      *bytes = reinterpret_cast<const uint8_t*>(Doc_TextBase(tree->document));
      *length = tree->document->textEnd;
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kTenPerByte; },
};

TEST_F(HtmlBuild, ParagraphsBecomeLineBoxes) {
  ASSERT_EQ(BuildDocument("<html><body><p>one two three four five six</p>"
                          "<p>seven <b>eight nine</b> ten</p></body></html>",
                          "body { margin: 0 } p { margin: 0 }"),
            1);
  EXPECT_EQ(tree_.document, doc_.tree());
  LayoutHooks hooks = hooks_;
  Lay_AddFormattingHooks(&hooks);
  Box_InstallLayoutHooks(&hooks);
  Lay_InstallLineFormatting(&kDocumentText);
  EXPECT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
  Lay_InstallLineFormatting(nullptr);
  Box_InstallLayoutHooks(&hooks_);
  const char* text = Doc_TextBase(doc_.tree());
  std::vector<std::string> paragraphs;
  std::vector<int> lines;
  std::vector<CellRef> stack = {tree_.rootBox};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    if (Box_Kind(&tree_, node) != BOX_KIND_CONTAINER) {
      std::vector<CellRef> children;
      for (CellRef c = Coll_TreeLinks(&tree_.store, node)->first_child; c;
           c = Coll_TreeLinks(&tree_.store, c)->next)
        children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
      continue;
    }
    std::string words;
    int32_t lastY = 0, lastRight = 0;
    for (CellRef run = Coll_TreeLinks(&tree_.store, node)->first_child; run;
         run = Coll_TreeLinks(&tree_.store, run)->next) {
      if (Box_Kind(&tree_, run) != BOX_KIND_TEXT_RUN) continue;
      for (CellRef f = Coll_TreeLinks(&tree_.store, run)->first_child; f;
           f = Coll_TreeLinks(&tree_.store, f)->next) {
        if (Box_Kind(&tree_, f) != BOX_KIND_TEXT_DATA) continue;
        std::string piece(text + Box_GetI32(&tree_, f, FRAG_START),
                          static_cast<size_t>(Box_GetI32(&tree_, f, FRAG_LENGTH)));
        // A fragment on the same line as the last one goes on at its x.
        int32_t x = Box_GetI32(&tree_, f, FRAG_X), y = Box_GetI32(&tree_, f, FRAG_Y);
        if (!words.empty()) words += y != lastY ? "|" : x > lastRight ? " " : "";
        words += piece;
        lastY = y;
        lastRight = x + Box_GetI32(&tree_, f, FRAG_WIDTH);
        EXPECT_LE(Box_GetI32(&tree_, f, FRAG_X) + Box_GetI32(&tree_, f, FRAG_WIDTH), 240) << piece;
      }
    }
    CellRef list = Box_GetRef(&tree_, node, CONT_LIST);
    int count = 0;
    for (CellRef l = list ? Coll_TreeLinks(&tree_.store, list)->first_child : 0; l;
         l = Coll_TreeLinks(&tree_.store, l)->next)
      count++;
    if (!words.empty()) {
      paragraphs.push_back(words);
      lines.push_back(count);
    }
  }
  // 24 bytes fit a 240 px line: the first paragraph takes two lines. A
  // space between runs stays between their words.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"one two three four five|six",
                                                  "seven eight nine ten"}));
  EXPECT_EQ(lines, (std::vector<int>{2, 1}));
}

// Head mode: only META and TITLE act; an IMG or DIV in the head builds
// nothing. Text between the end of HEAD and BODY stays off.
TEST_F(HtmlBuild, HeadModeBuildsNothing) {
  ASSERT_EQ(BuildDocument("<html><head><title>t</title><img src=a.png><div>d</div></head>"
                          "<body><p>x</p></body></html>"),
            1);
  ASSERT_TRUE(Element("img"));
  ASSERT_TRUE(Element("div"));
  EXPECT_EQ(RecordOf(Element("title")), 0u);
  EXPECT_TRUE(RecordOf(Element("p")));
  EXPECT_FALSE(state_.flags & (HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF));
}

// A BASEFONT's COLOR met before the BODY colours the BODY's text, under
// the BODY's own TEXT; one met inside the BODY comes too late for it.
TEST_F(HtmlBuild, BaseFontColourBeforeTheBodyColoursItsText) {
  struct Case {
    const char* html;
    const char* body_color;
  } cases[] = {
      {"<head><basefont color=red></head><body><p>t</p></body>", "#ff0000"},
      {"<head><basefont color=red><basefont color=\"\"></head><body><p>t</p>", "#ff0000"},
      {"<head><basefont color=red></head><body text=#0000ff><p>t</p>", "#0000ff"},
      {"<body><p>t</p><basefont color=red><p>u</p></body>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(BuildDocument(c.html), 1);
    EXPECT_EQ(Stored(Element("body"), CSS_PROP_COLOR), c.body_color);
  }
}

// An element without attributes takes the declarations the alike element
// before it got only when everything they follow from is equal: the same
// matched rules (first-child, a class or a link around it set them apart),
// no attribute (ALIGN sets a P apart), the same parent block (the
// inherited direction places DD's indent; an element with attributes
// between the two is never taken from) and, for a cell, the same row (its
// BORDERCOLOR). Alike neighbours share one block.
TEST_F(HtmlBuild, AlikeElementsShareOnlyWhatFollowsFromTheSame) {
  ASSERT_EQ(BuildDocument("<body><p><b>0</b><b>1</b><b style='color: #010203'>2</b><b>3</b>"
                          "<b class=x>4</b><b>5</b></p>"
                          "<dl style='direction: rtl'><dd>r</dl>"
                          "<dl style='direction: ltr'><dd>l</dl>"
                          "<a href=x><i>6</i></a><a name=y><i>7</i></a>"
                          "<p>8</p><p align=right>9</p><table><tr><td>t</td></tr>"
                          "<tr bordercolor=red><td>u</td><td>v</td></tr></table></body>",
                          "b:first-child { color: #0000ff } .x { color: #00ff00 }"
                          " a:link i { color: #ff0000 }"),
            1);
  struct Case {
    const char* tag;
    int nth;
    int32_t property;
    const char* value;
  } cases[] = {
      {"b", 0, CSS_PROP_COLOR, "#0000ff"},    {"b", 1, CSS_PROP_COLOR, ""},
      {"b", 2, CSS_PROP_COLOR, "#010203"},    {"b", 3, CSS_PROP_COLOR, ""},
      {"b", 4, CSS_PROP_COLOR, "#00ff00"},    {"b", 5, CSS_PROP_COLOR, ""},
      {"b", 5, CSS_PROP_FONT_WEIGHT, "700"},  {"dd", 0, CSS_PROP_MARGIN_RIGHT, "30px"},
      {"dd", 0, CSS_PROP_MARGIN_LEFT, ""},    {"dd", 1, CSS_PROP_MARGIN_LEFT, "30px"},
      {"dd", 1, CSS_PROP_MARGIN_RIGHT, ""},   {"i", 0, CSS_PROP_COLOR, "#ff0000"},
      {"i", 1, CSS_PROP_COLOR, ""},           {"p", 1, CSS_PROP_TEXT_ALIGN, ""},
      {"p", 2, CSS_PROP_TEXT_ALIGN, "right"}, {"td", 0, CSS_PROP_BORDER_TOP_COLOR, "#c0c0c0"},
      {"td", 1, CSS_PROP_BORDER_TOP_COLOR, "#ff0000"},
      {"td", 2, CSS_PROP_BORDER_TOP_COLOR, "#ff0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.nth));
    EXPECT_EQ(Stored(Element(c.tag, c.nth), c.property), c.value);
  }
  auto block = [this](int nth) {
    return Box_GetRef(&tree_, RecordOf(Element("b", nth)), ELEM_STYLE_FIRST);
  };
  EXPECT_NE(block(1), 0u);
  EXPECT_EQ(block(1), block(3));
  EXPECT_EQ(block(1), block(5));
  EXPECT_NE(block(0), block(1));
  auto cell = [this](int nth) {
    return Box_GetRef(&tree_, RecordOf(Element("td", nth)), ELEM_STYLE_FIRST);
  };
  EXPECT_EQ(cell(1), cell(2));
  EXPECT_NE(cell(0), cell(1));
}

// The ordinals of the list markers, in document order of the boxes.
std::vector<int32_t> MarkerOrdinals(RenderTree* tree) {
  std::vector<int32_t> out;
  std::vector<CellRef> stack = {tree->rootBox};
  while (!stack.empty()) {
    CellRef r = stack.back();
    stack.pop_back();
    if (Box_Kind(tree, r) == BOX_KIND_MARKER) out.push_back(Box_GetI32(tree, r, 7));
    std::vector<CellRef> children;
    for (CellRef c = Coll_TreeLinks(&tree->store, r)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

TEST_F(HtmlBuild, ListNumbering) {
  struct Case {
    const char* html;
    std::vector<int32_t> ordinals;
  } cases[] = {
      {"<ol><li>a<li>b</ol>", {1, 2}},
      {"<ol start=5><li>a<li>b</ol>", {5, 6}},
      {"<ol start=0><li>a<li>b</ol>", {0, 1}},
      {"<ol start=x3><li>a</ol>", {1}},
      {"<ol start=-4><li>a</ol>", {1}},
      {"<ol start=99999><li>a<li>b</ol>", {32767, 32768}},
      {"<ol><li value=7>a<li>b</ol>", {7, 8}},
      {"<ol><li value=q>a<li>b</ol>", {1, 2}},
      {"<ul><li>a<li value=3>b<li>c</ul>", {1, 3, 4}},
      {"<ol><li>a<ol><li>b</ol><li>c</ol>", {1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(BuildDocument(std::string("<body>") + c.html, "li { list-style-type: decimal }"), 1);
    EXPECT_EQ(LayoutClassOf(Element("li")), LC_LIST_ITEM);
    EXPECT_EQ(MarkerOrdinals(&tree_), c.ordinals);
  }
}

TEST_F(HtmlBuild, ListItemOutsideAListIsAnOrdinaryBox) {
  ASSERT_EQ(BuildDocument("<body><div><li>a</li></div>"), 1);
  EXPECT_TRUE(RecordOf(Element("li")));
}

TEST(HtmlElementStart, AttributeParsers) {
  EXPECT_EQ(Html_ParseListStart("12", 2), 12);
  EXPECT_EQ(Html_ParseListStart("12x", 3), 12);
  EXPECT_EQ(Html_ParseListStart("", 0), 1);
  EXPECT_EQ(Html_ParseListStart("+3", 2), 1);
  EXPECT_EQ(Html_ParseListStart("123456", 6), 32767);
  int32_t n = -5;
  EXPECT_EQ(Html_ParseItemValue("7", 1, &n), 1);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(Html_ParseItemValue("-7", 2, &n), 0);
  EXPECT_EQ(Html_ParseItemValue(nullptr, 0, &n), 0);
  struct {
    const char* value;
    uint16_t clear;
  } clears[] = {{"left", CSS_KW_LEFT}, {"RIGHT", CSS_KW_RIGHT}, {"ALL", CSS_KW_BOTH},
                {"Both", CSS_KW_BOTH}, {"none", CSS_KW_NONE}, {"al", CSS_KW_NONE},
                {"", CSS_KW_NONE}};
  for (const auto& c : clears) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Html_ClearOfAttribute(c.value, int32_t(std::strlen(c.value))), c.clear);
  }
  EXPECT_EQ(Html_ClearOfAttribute(nullptr, 0), CSS_KW_NONE);
}

TEST(HtmlElementStart, EventCodes) {
  struct {
    int32_t tag;
    const char* name;
    int32_t code;
  } cases[] = {
      {HTML_TAG_DIV, "onclick", 3},     {HTML_TAG_DIV, "ONMOUSEOVER", 6},
      {HTML_TAG_DIV, "onblur", 18},     {HTML_TAG_DIV, "onkeyup", 25},
      {HTML_TAG_DIV, "onload", 9},      {HTML_TAG_DIV, "ondblclick", -1},
      {HTML_TAG_BODY, "ondblclick", -1}, {HTML_TAG_DIV, "onabort", -1},
      {HTML_TAG_DIV, "onsubmit", -1},   {HTML_TAG_FORM, "onsubmit", 15},
      {HTML_TAG_DIV, "onreset", -1},    {HTML_TAG_FORM, "onreset", 16},
      {HTML_TAG_DIV, "onunload", -1},   {HTML_TAG_BODY, "onunload", 10},
      {HTML_TAG_DIV, "onclic", -1},     {HTML_TAG_DIV, "onclickx", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Html_EventCodeOfAttribute(c.tag, c.name, int32_t(std::strlen(c.name))), c.code);
  }
}

TEST_F(HtmlBuild, EventAttributesAreFoundOncePerCode) {
  ASSERT_EQ(BuildDocument("<body><div onclick='a()' ondblclick='b()' onsubmit='c()'"
                          " onunload='d()' onkeydown='e()' onfocus>x</div>"
                          "<form onsubmit='f()'></form>"),
            1);
  HtmlEventAttribute found[HTML_EVENT_ATTRIBUTES_MAX];
  int32_t n = Html_EventAttributes(&state_, Element("div"), found);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(found[0].code, HTML_EVENT_CLICK);
  EXPECT_EQ(std::string(found[0].text, size_t(found[0].length)), "a()");
  EXPECT_EQ(found[1].code, HTML_EVENT_KEYDOWN);
  n = Html_EventAttributes(&state_, Element("form"), found);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0].code, HTML_EVENT_SUBMIT);
}

// Event attributes reach the page: each code once, the first winning;
// ondblclick never; onsubmit and onreset only on FORM; BODY's on the
// document's record, onunload only there.
TEST_F(HtmlBuild, EventAttributesAreRegisteredOnThePage) {
  PageObject page;
  ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
  ASSERT_EQ(BuildDocument("<body onload='l()' onunload='u()' onclick='c()' ondblclick='d()'>"
                          "<div onclick='a()' ondblclick='b()' onsubmit='s()' onunload='x()'>t</div>"
                          "<form onsubmit='f()' onreset='r()'></form><p>plain</p>"
                          "<span onclick='first()' onclick='second()'>s</span>",
                          "", false, &page),
            1);
  EXPECT_EQ(Handlers(&page, PageRecordOf(&page, Element("div"))),
            std::vector<std::string>({"3=a()"}));
  EXPECT_EQ(Handlers(&page, PageRecordOf(&page, Element("form"))),
            std::vector<std::string>({"15=f()", "16=r()"}));
  EXPECT_EQ(Handlers(&page, PageRecordOf(&page, doc_.tree()->store.root)),
            std::vector<std::string>({"10=u()", "3=c()", "9=l()"}));
  EXPECT_EQ(PageRecordOf(&page, Element("p")), 0u);
  EXPECT_EQ(Handlers(&page, PageRecordOf(&page, Element("span"))),
            std::vector<std::string>({"3=first()"}));
  EndTree();
  Page_Term(&page);
}

// Links, images and names reach the page: a link's URL, target, shortcut
// key, tab index and state; an image's map name and the server-side map of
// its enclosing link; IDs and anchor names in the page's name index.
TEST_F(HtmlBuild, LinksImagesAndNamesReachThePage) {
  PageObject page;
  ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
  TreeStore store;
  SchemeRegistry schemes;
  ASSERT_EQ(Coll_TreeInit(&store), 1);
  ASSERT_EQ(Url_InitSchemeRegistry(&schemes, &store), 1);
  state_.page.schemes = &schemes;
  ASSERT_EQ(BuildDocument("<body><a href='http://host/next.html' target=side accesskey=' k '"
                          " tabindex=4 name=top>go</a><a name=plain>plain</a>"
                          "<a href='http://host/map'><img src=i.png ismap usemap='#m'></a>"
                          "<a href='http://host/x' accesskey=kk tabindex=-2>x</a>"
                          "<div id=box>d</div><p>none</p>"
                          "<label for=q accesskey=L>l</label><label>m</label>"
                          "<map name=m><area href=a coords=0,0,5,5></map>",
                          "", false, &page),
            1);
  struct Link {
    int nth;
    const char* url;  // null: no URL
    const char* target;
    intptr_t key;
    int32_t tab_index;
  } links[] = {
      {0, "http://host/next.html", "side", 'k', 4},
      {1, nullptr, nullptr, 0, 0},
      {2, "http://host/map", nullptr, 0, 0},
      {3, "http://host/x", nullptr, 0, 0},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.nth);
    CellRef element = PageRecordOf(&page, Element("a", l.nth));
    ASSERT_NE(element, 0u);
    const PageElementRecord* e = Page_ElementAt(&page, element);
    EXPECT_EQ(e->shortcut, l.key);
    EXPECT_EQ(e->tab_index, l.tab_index);
    EXPECT_EQ(e->flags & (PEL_LINK | PEL_STATE_LINK | PEL_STATE_VISITED),
              l.url ? uint32_t{PEL_LINK | PEL_STATE_LINK} : 0u);
    CellRef link = Page_FindChildRecord(&page, element, 0, PNR_LINK);
    ASSERT_NE(link, 0u);
    const PageNodeRecord* n = Page_NodeRecordAt(&page, link);
    auto text = [](intptr_t word) {
      StrAtom atom = reinterpret_cast<StrAtom>(word);
      return atom ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom))) : "";
    };
    EXPECT_EQ(text(n->value), l.url ? l.url : "");
    EXPECT_EQ(text(n->second), l.target ? l.target : "");
    EXPECT_NE(Page_FindChildRecord(&page, element, 0, PNR_PSEUDO), 0u);
  }
  EXPECT_EQ(page.tab_index_count, 1);  // tabindex=4 counts, -2 does not
  CellRef image = PageRecordOf(&page, Element("img"));
  ASSERT_NE(image, 0u);
  EXPECT_NE(Page_FindChildRecord(&page, image, 0, PNR_MAP_NAME), 0u);
  EXPECT_NE(Page_FindChildRecord(&page, image, 0, PNR_SERVER_MAP), 0u);
  EXPECT_TRUE(Page_ElementAt(&page, image)->flags & PEL_USES_MAP);
  EXPECT_NE(Page_LookupName(&page, "m", 1, NAME_MASK_MAP), 0u);
  for (const char* name : {"top", "plain", "box"}) {
    CellRef entry = Page_LookupName(&page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
    ASSERT_NE(entry, 0u) << name;
  }
  const NameEntry* top = Page_NameEntry(&page, Page_LookupName(&page, "top", 3, NAME_MASK_ANY));
  EXPECT_EQ(top->element, static_cast<intptr_t>(RecordOf(Element("a"))));
  EXPECT_EQ(PageRecordOf(&page, Element("p")), 0u);
  // Labels: the FOR name, or none for the control inside; the shortcut.
  for (int nth : {0, 1}) {
    CellRef label = PageRecordOf(&page, Element("label", nth));
    ASSERT_NE(label, 0u);
    CellRef record = Page_FindChildRecord(&page, label, 0, PNR_LABEL);
    ASSERT_NE(record, 0u);
    StrAtom name = reinterpret_cast<StrAtom>(Page_NodeRecordAt(&page, record)->value);
    EXPECT_EQ(name ? std::string(Str_AtomText(name)) : "", nth == 0 ? "q" : "");
    EXPECT_EQ(Page_ElementAt(&page, label)->shortcut, nth == 0 ? 'L' : 0);
  }
  EXPECT_FALSE(state_.flags & HTML_BUILD_LABEL_INSIDE);
  EndTree();
  Page_Term(&page);
  state_.page.schemes = nullptr;
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&store);
}

// A link without a TARGET of its own opens in the document's default
// target (the last BASE in the HEAD that names one); its own TARGET, even
// an empty one, wins.
TEST_F(HtmlBuild, ALinkWithoutATargetTakesTheDocumentsDefaultOne) {
  struct Case {
    const char* head;
    const char* link;
    const char* want;
  } cases[] = {
      {"<base target=first><base target=main>", "<a href=x>a</a>", "main"},
      {"<base target=main><base target=''>", "<a href=x>a</a>", "main"},
      {"<base target=main>", "<a href=x target=own>a</a>", "own"},
      {"<base target=main>", "<a href=x target=''>a</a>", ""},
      {"", "<a href=x>a</a>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.head) + c.link);
    PageObject page;
    ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
    ASSERT_EQ(BuildDocument(std::string("<html><head>") + c.head + "</head><body>" + c.link, "",
                            false, &page),
              1);
    CellRef element = PageRecordOf(&page, Element("a"));
    ASSERT_NE(element, 0u);
    CellRef link = Page_FindChildRecord(&page, element, 0, PNR_LINK);
    ASSERT_NE(link, 0u);
    StrAtom target = reinterpret_cast<StrAtom>(Page_NodeRecordAt(&page, link)->second);
    EXPECT_EQ(target ? std::string(Str_AtomText(target)) : "", c.want);
    EndTree();
    Page_Term(&page);
  }
}

// A link whose URL, without its fragment, is in the frame's visited store
// is built visited: it matches the visited rules (the BODY's VLINK) and its
// page record carries the visited state; the others stay links.
TEST_F(HtmlBuild, VisitedLinksTakeTheVisitedRules) {
  PageObject page;
  ASSERT_NO_FATAL_FAILURE(OpenPage(&page));
  TreeStore store;
  SchemeRegistry schemes;
  ASSERT_EQ(Coll_TreeInit(&store), 1);
  ASSERT_EQ(Url_InitSchemeRegistry(&schemes, &store), 1);
  VisitedSettings settings;
  Eng_InitVisitedSettings(&settings);
  VisitedStore visited;
  ASSERT_EQ(Eng_InitVisitedStore(&visited, &settings), 1);
  VisitRecord visit{};
  visit.url = Str_AtomFromCStr("http://host/seen.html");
  ASSERT_NE(visit.url, nullptr);
  visit.charset = -1;
  Time_Now(&visit.time);
  ASSERT_EQ(Eng_VisitedAdd(&visited, &visit), 0);
  Str_AtomRelease(visit.url);
  state_.page.schemes = &schemes;
  state_.page.visited = &visited;
  ASSERT_EQ(BuildDocument("<body link=red vlink=green><a href='http://host/seen.html#part'>a</a>"
                          "<a href='http://host/new.html'>b</a><a href='http://host/seen.html?q'>c</a>"
                          "<a href='http://host/seen.html'>d</a></body>",
                          "", false, &page),
            1);
  struct Case {
    int nth;
    bool visited;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    CellRef node = Element("a", c.nth);
    EXPECT_EQ(Stored(node, CSS_PROP_COLOR), c.visited ? "#008000" : "#ff0000");
    CellRef element = PageRecordOf(&page, node);
    ASSERT_NE(element, 0u);
    EXPECT_EQ(Page_ElementAt(&page, element)->flags & (PEL_LINK | PEL_STATE_LINK | PEL_STATE_VISITED),
              uint32_t{PEL_LINK} | (c.visited ? PEL_STATE_VISITED : PEL_STATE_LINK));
  }
  EXPECT_EQ(state_.link_state, HTML_LINK_NONE);
  // Restyled in place (a script set its class or style), each link keeps
  // the state the page found for it.
  state_.binding.renderTree = &tree_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    CellRef node = Element("a", c.nth);
    ASSERT_EQ(Html_RestyleElement(&state_, node, 0), HTML_ATTR_CHANGE_OK);
    EXPECT_EQ(Stored(node, CSS_PROP_COLOR), c.visited ? "#008000" : "#ff0000");
  }
  state_.binding.renderTree = nullptr;
  EndTree();
  Page_Term(&page);
  state_.page.schemes = nullptr;
  state_.page.visited = nullptr;
  Eng_TermVisitedStore(&visited);
  Eng_TermVisitedSettings(&settings);
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&store);
}

// BR: the computed clear wins; else the CLEAR attribute, case ignored;
// none when its display is none.
TEST_F(HtmlBuild, LineBreakClear) {
  struct {
    const char* html;
    int32_t clear;  // -1: no line break box
  } cases[] = {
      {"<br>", CSS_KW_NONE},
      {"<br clear=ALL>", CSS_KW_BOTH},
      {"<br clear=Both>", CSS_KW_BOTH},
      {"<br clear=LEFT>", CSS_KW_LEFT},
      {"<br clear=right>", CSS_KW_RIGHT},
      {"<br clear=middle>", CSS_KW_NONE},
      {"<br clear=left style='clear: right'>", CSS_KW_RIGHT},
      {"<br clear=left style='clear: none'>", CSS_KW_LEFT},
      {"<br clear=all style='display: none'>", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(BuildDocument(std::string("<body>a") + c.html + "b"), 1);
    CellRef record = RecordOf(Element("br"));
    CellRef box = record ? Box_GetRef(&tree_, record, ELEM_PRINCIPAL) : 0;
    EXPECT_EQ(box ? Box_GetI32(&tree_, box, 2) : -1, c.clear);
  }
}

// The scroll amount word of the element's marquee, -1 when it has none.
int32_t ScrollAmountOf(RenderTree* tree, CellRef element) {
  std::vector<CellRef> stack = {tree->rootBox};
  while (!stack.empty()) {
    CellRef r = stack.back();
    stack.pop_back();
    // The marquee's outer block names the element; the marquee is its child.
    if (Box_Kind(tree, r) == BOX_KIND_BLOCK && Box_GetRef(tree, r, BLOCK_ELEMENT) == element) {
      CellRef marquee = Coll_TreeLinks(&tree->store, r)->first_child;
      if (marquee && Box_Kind(tree, marquee) == BOX_KIND_39)
        return Box_GetI32(tree, marquee, MARQUEE_SCROLL_AMOUNT);
    }
    for (CellRef c = Coll_TreeLinks(&tree->store, r)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
  }
  return -1;
}

// An A whose display under focus is -wap-marquee is built as a marquee
// with the default scroll amount; MARQUEE takes its SCROLLAMOUNT.
TEST_F(HtmlBuild, Marquees) {
  services_.marqueeRecord = [](RenderTree*, CellRef, CellRef) -> CellRef { return 1; };
  Lay_InstallBoxServices(&services_);
  ASSERT_EQ(BuildDocument("<body><a class=m href=x>m</a> <a href=y>n</a>"
                          "<marquee scrollamount=9>q</marquee><marquee>r</marquee>"
                          "<marquee scrollamount=x>s</marquee>",
                          "a.m:focus { display: -wap-marquee }"),
            1);
  EXPECT_EQ(LayoutClassOf(Element("a")), LC_MARQUEE);
  EXPECT_EQ(ScrollAmountOf(&tree_, RecordOf(Element("a"))), 6);
  EXPECT_EQ(LayoutClassOf(Element("a", 1)), LC_INLINE);
  EXPECT_EQ(ScrollAmountOf(&tree_, RecordOf(Element("marquee"))), 9);
  EXPECT_EQ(ScrollAmountOf(&tree_, RecordOf(Element("marquee", 1))), 6);
  EXPECT_EQ(ScrollAmountOf(&tree_, RecordOf(Element("marquee", 2))), 6);
}

// The text records under the element records.
int32_t TextRuns(RenderTree* tree) {
  int32_t n = 0;
  std::vector<CellRef> stack = {tree->store.root};
  while (!stack.empty()) {
    CellRef r = stack.back();
    stack.pop_back();
    if (Box_Kind(tree, r) == BOX_KIND_TEXT_RECORD) ++n;
    for (CellRef c = Coll_TreeLinks(&tree->store, r)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
  }
  return n;
}

TEST_F(HtmlBuild, WhichTextIsLaidOut) {
  struct {
    const char* html;
    bool without_body;
    int32_t runs;
  } cases[] = {
      {"<html><head><title>t</title></head><body>x</body></html>", false, 1},
      {"<html><body>x<script>s</script>y<title>t</title>z</body></html>", false, 3},
      {"<p>x</p>", false, 1},
      // Without BODY the root's content is laid out, after the head.
      {"<html><head><title>t</title></head><body>x<p>y</p></body></html>", true, 2},
      {"<html><body>x<p>y</p></body></html>", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(BuildDocument(c.html, "", c.without_body), 1);
    EXPECT_EQ(Element("body") != 0, !c.without_body);
    EXPECT_EQ(TextRuns(&tree_), c.runs);
  }
}

// The canvas takes the root's background, or the BODY's when the root has
// none; white when neither has one. The BODY keeps its own and is a block,
// or nothing when either is hidden. The BODY's text colour is kept for the
// tables of old pages, whether or not the BODY has a background colour.
TEST_F(HtmlBuild, CanvasBackground) {
  constexpr int64_t kAnyText = -1;
  struct {
    const char* sheet;
    const char* root_color;
    const char* body_color;  // "": none of its own
    bool root_image;
    uint32_t moved;
    const char* body_display;
    int64_t text = kAnyText;  // the BODY's text colour kept
  } cases[] = {
      {"body { color: #102030 }", "#ffffff", "#ffffff", false, 0, "block", 0x102030},
      {"body { color: #102030; background: #ffffff }", "#ffffff", "#ffffff", false,
       HTML_CANVAS_COLOUR_MOVED, "block", 0x102030},
      {"html { background: #ff0000 } body { background: #0000ff }", "#ff0000", "#0000ff", false, 0,
       "block"},
      {"body { background: #0000ff }", "#0000ff", "#0000ff", false, HTML_CANVAS_COLOUR_MOVED,
       "block"},
      {"", "#ffffff", "#ffffff", false, 0, "block"},
      {"html { background: transparent } body { background-color: #00ff00 }", "#00ff00", "#00ff00",
       false, HTML_CANVAS_COLOUR_MOVED, "block"},
      {"body { background: #0000ff url(http://host/b.png) }", "#0000ff", "#0000ff", true,
       HTML_CANVAS_COLOUR_MOVED | HTML_CANVAS_IMAGE_MOVED, "block"},
      {"html { background: #ff0000 url(http://host/r.png) } body { background: url(b.png) }",
       "#ff0000", "", true, 0, "block"},
      {"html { background: #ff0000 } body { display: inline }", "#ff0000", "", false, 0, "block"},
      {"body { display: none }", "#ffffff", "#ffffff", false, 0, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    Load("<html><body>x</body></html>", {kDefaultSheet, "", c.sheet});
    CellRef root = 0, body = 0;
    uint32_t moved = 99;
    state_.body_text_color = 0xABCDEF;
    ASSERT_EQ(Html_PropagateCanvasBackground(&state_, Decls(Element("html")),
                                             Decls(Element("body")), &root, &body, &moved),
              1);
    held_.push_back(root);
    held_.push_back(body);
    EXPECT_EQ(Value(root, CSS_PROP_BACKGROUND_COLOR), c.root_color);
    std::string body_color = Value(body, CSS_PROP_BACKGROUND_COLOR);
    if (*c.body_color) EXPECT_EQ(body_color, c.body_color);
    else EXPECT_TRUE(body_color == "" || body_color == "transparent") << body_color;
    std::string image = Value(root, CSS_PROP_BACKGROUND_IMAGE);
    EXPECT_EQ(image != "" && image != "none", c.root_image) << image;
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(Value(body, CSS_PROP_DISPLAY), c.body_display);
    if (c.text != kAnyText) {
      EXPECT_EQ(state_.body_text_color, uint32_t(c.text));
    }
  }
}

// The page's answers to the build, set by each case.
struct Answers {
  bool images_settled = false;
  bool sheet_ready = false;
  bool sheets_ready = true;
  int images_loaded = 0;
  std::vector<std::string> list_images;  // the URLs list items asked for
};

uint32_t g_clock = 0;
uint32_t FrozenClock() { return g_clock; }

class HtmlIncremental : public HtmlBuild {
 protected:
  // Loads the document and begins a build of it (slice as given).
  void TearDown() override {
    Html_EndBoxBuild(&build_.boxes);
    HtmlBuild::TearDown();
  }
  void Begin(const std::string& html, int32_t slice, const std::string& author = "") {
    Html_EndBoxBuild(&build_.boxes);
    EndTree();
    Load(html, {kDefaultSheet, "", author});
    RenderFrame frame = {};
    Box_SetupRenderTree(&tree_, &settings_, &frame);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    tree_live_ = true;
    tree_.declarations = &decls_;
    Html_BeginIncrementalBuild(&build_, &state_, &tree_);
    build_.slice_ms = slice;
    build_.ticks = FrozenClock;
    build_.questions.context = &answers_;
    build_.questions.loadImage = [](void* c, CellRef) {
      ++static_cast<Answers*>(c)->images_loaded;
      return 1;
    };
    build_.questions.imageSettled = [](void* c, CellRef) {
      return int(static_cast<Answers*>(c)->images_settled);
    };
    build_.questions.sheetReady = [](void* c, CellRef) {
      return int(static_cast<Answers*>(c)->sheet_ready);
    };
    build_.questions.sheetsReady = [](void* c) {
      return int(static_cast<Answers*>(c)->sheets_ready);
    };
    build_.questions.listImageSettled = [](void* c, StrAtom url) {
      auto* answers = static_cast<Answers*>(c);
      answers->list_images.push_back(Str_AtomText(url));
      return int(answers->images_settled);
    };
    // Pass 1 shows every OBJECT as an image.
    build_.boxes.object_shown = [](void*, CellRef, CellRef* word) -> int32_t {
      *word = 0;
      return HTML_OBJECT_IMAGE;
    };
  }
  // Steps until the build answers 1 or `limit` steps were taken: the count
  // of steps, limit + 1 when it did not finish. A step that waits for a
  // load goes on like one with more to do; `last_` keeps the last answer.
  int Run(int limit) {
    for (int i = 1; i <= limit; ++i) {
      last_ = Html_FormatStep(&build_);
      if (last_ != 0 && last_ != HTML_STEP_WAITING) return i;
    }
    return limit + 1;
  }
  int last_ = 0;

  HtmlIncrementalBuild build_;
  Answers answers_;
};

// Holds of pass 2: an image without both dimensions until it settles, a
// STYLE or LINK until its sheet is ready, a BODY until every blocking
// sheet is.
TEST_F(HtmlIncremental, HoldsUntilReady) {
  struct Case {
    const char* html;
    bool incremental_reflow;
    bool holds;
    void (*release)(Answers*);
  } cases[] = {
      {"<body><img src=a.png><p>after</p>", false, true,
       [](Answers* a) { a->images_settled = true; }},
      {"<body><img src=a.png width=10 height=20><p>after</p>", false, false, nullptr},
      {"<body><img src=a.png width=10><p>after</p>", false, true,
       [](Answers* a) { a->images_settled = true; }},
      {"<body><img src=a.png width height><p>after</p>", false, true,
       [](Answers* a) { a->images_settled = true; }},
      {"<body><img src=a.png><p>after</p>", true, false, nullptr},
      {"<body><input type=IMAGE src=a.png><p>after</p>", false, true,
       [](Answers* a) { a->images_settled = true; }},
      {"<body><input type=text><p>after</p>", false, false, nullptr},
      {"<body><object data=a.png></object><p>after</p>", false, true,
       [](Answers* a) { a->images_settled = true; }},
      {"<body><object data=a.png width=10 height=20></object><p>after</p>", false, false, nullptr},
      {"<body><style>p { }</style><p>after</p>", false, true,
       [](Answers* a) { a->sheet_ready = true; }},
      {"<head><link rel=stylesheet href=s.css></head><body><p>after</p>", false, true,
       [](Answers* a) { a->sheet_ready = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    answers_ = {};
    Begin(c.html, -1);
    build_.incremental_reflow = c.incremental_reflow;
    int steps = Run(5);
    if (!c.holds) {
      EXPECT_LE(steps, 5);
      EXPECT_TRUE(RecordOf(Element("p")));
      continue;
    }
    EXPECT_EQ(steps, 6);
    EXPECT_FALSE(RecordOf(Element("p")));  // boxes stop before the held element
    // Standing at the hold with nothing new, the step waits for the load
    // instead of asking to be run again at once.
    EXPECT_EQ(last_, HTML_STEP_WAITING);
    c.release(&answers_);
    EXPECT_LE(Run(5), 5);
    EXPECT_TRUE(RecordOf(Element("p")));
    EXPECT_TRUE(state_.flags & HTML_BUILD_DONE);
    EXPECT_FALSE(state_.flags & HTML_BUILD_FAILED);
  }
}

// A list item whose own rules give its marker an image holds pass 2 until
// that image settles (its load is asked for either way); an image only
// inherited from the list, or an inherit, does not hold.
TEST_F(HtmlIncremental, ListItemsWaitForTheirOwnImage) {
  struct Case {
    const char* sheet;
    bool incremental_reflow;
    bool holds;
    bool asked;  // the image's load was asked for
  } cases[] = {
      {"li { list-style-image: url(dot.png) }", false, true, true},
      {"li { list-style: square url(dot.png) inside }", false, true, true},
      {"li { list-style-image: url(dot.png) }", true, false, true},
      {"ul { list-style-image: url(dot.png) }", false, false, false},
      {"ul { list-style-image: url(dot.png) } li { list-style-image: inherit }", false, false,
       false},
      {"li { list-style-image: none }", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    answers_ = {};
    Begin("<body><ul><li>one</ul><p>after</p>", -1, c.sheet);
    build_.incremental_reflow = c.incremental_reflow;
    const int steps = Run(5);
    ASSERT_EQ(!answers_.list_images.empty(), c.asked);
    if (c.asked) {
      EXPECT_NE(answers_.list_images[0].find("dot.png"), std::string::npos);
    }
    if (!c.holds) {
      EXPECT_LE(steps, 5);
      EXPECT_TRUE(RecordOf(Element("p")));
      continue;
    }
    EXPECT_EQ(steps, 6);
    EXPECT_FALSE(RecordOf(Element("li")));
    EXPECT_EQ(last_, HTML_STEP_WAITING);
    answers_.images_settled = true;
    EXPECT_LE(Run(5), 5);
    EXPECT_TRUE(RecordOf(Element("p")));
    EXPECT_FALSE(state_.flags & HTML_BUILD_FAILED);
  }
}

TEST_F(HtmlIncremental, BodyWaitsForBlockingSheets) {
  answers_ = {};
  answers_.sheets_ready = false;
  Begin("<head><title>t</title></head><body><p>x</p>", -1);
  EXPECT_EQ(Run(4), 5);
  EXPECT_EQ(last_, HTML_STEP_WAITING);
  EXPECT_FALSE(RecordOf(Element("body")));
  EXPECT_FALSE(RecordOf(Element("p")));
  answers_.sheets_ready = true;
  EXPECT_LE(Run(4), 4);
  EXPECT_TRUE(RecordOf(Element("p")));
}

// A later BODY tag's attributes, merged into the BODY after its boxes were
// made, are taken once the document is built: the canvas takes the new
// background and the BODY the new text colour. Without the builder's mark
// nothing is taken again.
TEST_F(HtmlIncremental, AttributesALaterBodyTagBringsAreTakenAtTheEnd) {
  for (bool merged : {true, false}) {
    SCOPED_TRACE(merged);
    answers_ = {};
    Begin("<body><style>p { }</style><p>after</p>", -1);
    EXPECT_EQ(Run(5), 6);  // held at the sheet, the BODY built
    ASSERT_TRUE(RecordOf(Element("body")));
    DomTree* dom = doc_.tree();
    for (const auto& [name, value] : {std::pair{"bgcolor", "#ff0000"}, {"text", "#00ff00"}}) {
      NameRef ref = {};
      const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, int32_t(strlen(name)));
      ASSERT_TRUE(info) << name;
      Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(dom), info);
      EXPECT_EQ(Doc_SetAttribute(dom, Element("body"), &ref, value, int32_t(strlen(value)), 0), 1);
      Doc_NameRefRelease(&ref);
    }
    if (merged) dom->flags |= kDomTreeBodyMerged;
    answers_.sheet_ready = true;
    EXPECT_LE(Run(5), 5);
    ASSERT_TRUE(state_.flags & HTML_BUILD_DONE);
    EXPECT_EQ(
        Value(Box_GetRef(&tree_, tree_.rootElement, ELEM_STYLE_SECOND), CSS_PROP_BACKGROUND_COLOR),
        merged ? "#ff0000" : "#ffffff");
    EXPECT_EQ(Value(Decls(Element("body")), CSS_PROP_COLOR), merged ? "#00ff00" : "");
    EXPECT_FALSE(dom->flags & kDomTreeBodyMerged);
  }
}

// Pass 1 makes image uses, and the step returns before styles are matched.
TEST_F(HtmlIncremental, ImageLoadsStartBeforeStyle) {
  answers_ = {};
  answers_.images_settled = true;
  Begin("<body><img src=a.png><img src=b.png><input type=image src=c.png>", -1);
  EXPECT_EQ(Html_FormatStep(&build_), 0);
  EXPECT_EQ(answers_.images_loaded, 3);
  EXPECT_FALSE(RecordOf(Element("img")));
  EXPECT_LE(Run(3), 3);
  EXPECT_TRUE(RecordOf(Element("img")));
}

// With a slice of 0 each walk handles one event: each step moves each pass
// on by one event while the clock stands still; a negative slice finishes
// in one step.
TEST_F(HtmlIncremental, TimeSliceOfZeroHandlesOneEventPerWalk) {
  const char* html = "<body><p>a</p><p>b</p>";
  answers_ = {};
  Begin(html, -1);
  EXPECT_EQ(Run(10), 1);
  answers_ = {};
  Begin(html, 0);
  // Count the events of the document: each node is entered and left.
  int nodes = 0;
  std::vector<CellRef> stack = {doc_.tree()->store.root};
  while (!stack.empty()) {
    CellRef n = stack.back();
    stack.pop_back();
    ++nodes;
    for (CellRef c = Coll_TreeLinks(&doc_.tree()->store, n)->first_child; c;
         c = Coll_TreeLinks(&doc_.tree()->store, c)->next)
      stack.push_back(c);
  }
  EXPECT_EQ(Html_FormatStep(&build_), 0);
  EXPECT_EQ(build_.reach[0].node, doc_.tree()->store.root);  // one event: the document entered
  EXPECT_EQ(build_.reach[1].node, doc_.tree()->store.root);
  EXPECT_EQ(Html_FormatStep(&build_), 0);
  EXPECT_EQ(build_.reach[0].node, Element("html"));
  // One step per event (two nodes in, two out so far); the step whose cycle
  // reaches the leave of the document finishes.
  EXPECT_EQ(Run(4 * nodes), 2 * nodes - 2);
  EXPECT_TRUE(RecordOf(Element("p", 1)));
}

// A clock that moves on ends the step once the slice is used up.
TEST_F(HtmlIncremental, UsedUpSliceEndsTheStep) {
  answers_ = {};
  Begin("<body><p>a</p><p>b</p><p>c</p>", 5);
  build_.ticks = [] { return g_clock += 3; };
  int steps = Run(100);
  EXPECT_GT(steps, 1);
  EXPECT_LE(steps, 100);
  EXPECT_TRUE(RecordOf(Element("p", 2)));
}

// With the view's format-below flag an interim format waits while the
// bottom of the view is above the document's current height, unless a
// format is forced; once the view reaches the bottom it runs again.
TEST_F(HtmlIncremental, FormatBelowWaitsUntilTheViewReachesTheBottom) {
  answers_ = {};
  Begin("<body><p>a</p>", -1);
  Viewport view = {};
  view.layout_height = 100;
  view.document_height = 500;
  tree_.viewport = &view;
  build_.view_flags = HTML_VIEW_FORMAT_BELOW;
  struct Case {
    int32_t scroll_y;
    bool force;
    bool formats;
  } const cases[] = {
      {0, false, false},   // the bottom (100) is above the document's 500
      {399, false, false},
      {0, true, true},     // forced
      {400, false, true},  // the view reaches the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scroll_y);
    g_clock += 2000;
    build_.next_interim = g_clock - 1;  // due
    build_.force_format = c.force;
    view.scroll_y = c.scroll_y;
    EXPECT_EQ(Html_InterimFormat(&build_), 1);
    EXPECT_EQ(build_.next_interim != g_clock - 1, c.formats);
    EXPECT_FALSE(c.formats && build_.force_format);
  }
  tree_.viewport = nullptr;
}

// A document that never started ends with no boxes.
TEST_F(HtmlIncremental, EmptyDocumentEnds) {
  answers_ = {};
  Begin("", -1);
  EXPECT_EQ(Run(3), 1);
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

// A build whose boxes no longer fit its render tree ends there, and what it
// built is formatted to its end (a relayout, as at the document's end): the
// formatter does not wait for the rest of the document for ever.
TEST_F(HtmlIncremental, ABuildOutOfRoomHasWhatItBuiltFormatted) {
  std::string html = "<body>";
  for (int i = 0; i < 2000; ++i) html += "<b>x";
  Begin(html, -1);
  std::vector<CellRef> filler;
  while (CellRef cell = Coll_TreeNewNode(&tree_.store, 4000)) filler.push_back(cell);
  ASSERT_GT(filler.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {  // room for the first boxes only
    Coll_TreeFreeSubtree(&tree_.store, filler.back());
    filler.pop_back();
  }
  EXPECT_LE(Run(50), 50);
  EXPECT_TRUE(state_.flags & HTML_BUILD_FAILED);
  EXPECT_TRUE(tree_.rootBox);
  EXPECT_TRUE(tree_.flags & RT_RELAYOUT);
}

TEST_F(HtmlBuild, DebianHtmlDocumentationBuildsWithoutFailure) {
  std::vector<std::string> all;
  Collect("/usr/share/doc", &all);
  ASSERT_FALSE(all.empty())
      << "no installed HTML documentation in /usr/share/doc (libxslt1-dev has some)";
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
    // A frame set's page is its frames: no element of its own gets a box.
    std::string lower = html;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("<frameset") != std::string::npos) continue;
    ++built;
    ASSERT_EQ(BuildDocument(html), 1);
    // Every HTML element got a record; a TABLE's border attribute reached it.
    DomTree* dom = doc_.tree();
    // The head and the elements whose start builds nothing are left out.
    std::vector<CellRef> stack = {dom->store.root};
    int elements = 0, missing = 0;
    std::string without;  // the tags of the elements left without a record
    while (!stack.empty()) {
      CellRef node = stack.back();
      stack.pop_back();
      int32_t tag = Doc_HtmlTagOf(dom, node);
      if (tag == HTML_TAG_HEAD || tag == HTML_TAG_SCRIPT || tag == HTML_TAG_TITLE ||
          tag == HTML_TAG_META || tag == HTML_TAG_NOSCRIPT || tag == HTML_TAG_END_FORM)
        continue;
      if (tag >= 0) {
        ++elements;
        if (!RecordOf(node)) {
          ++missing;
          without += " " + std::to_string(tag);
        }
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
    EXPECT_EQ(missing, 0) << "tags without a record:" << without;
  }
  std::printf("built %d documents: %d tables with border, %d with bgcolor\n", built,
              tables_with_border, tables_with_colour);
}

}  // namespace
}  // namespace html_test
