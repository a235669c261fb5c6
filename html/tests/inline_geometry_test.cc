// The rectangle of an inline element taken from its content on its lines
// (Page_InlineContentRect, for elements shown without start and end boxes)
// against the one its start and end boxes give (Page_GetOffsetRect), on a
// page the whole pipeline loads, builds and formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/viewport.h"
#include "markup/html_dom.h"
#include "port/ui/frame_draw.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_style.h"
#include "style/layout/inline_format.h"
#include "style/layout/page_text.h"
#include "base/mem.h"
#include "style/layout/text_selection.h"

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
    CellRef node = tree != nullptr ? Find(tree, tree->store.root, id) : 0;
    return node ? CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord)
                : 0;
  }
  // The document node of the element with the id, 0 none.
  CellRef Node(const std::string& id) {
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
        return c;
      if (CellRef found = Find(tree, c, id)) return found;
    }
    return 0;
  }
  // Whether the element is shown without start and end boxes.
  bool Boxless(const std::string& id) {
    const CellRef element = Element(id);
    const CellRef mark = element ? Box_GetRef(&frame_->viewport.tree, element, ELEM_PRINCIPAL) : 0;
    return mark != 0 && Box_Kind(&frame_->viewport.tree, mark) == BOX_KIND_FLOW &&
           Box_GetRef(&frame_->viewport.tree, mark, FLOW_SHOWN) == 0;
  }
  // Sets an attribute of the element with the id and runs the passes that
  // follow.
  void SetAttribute(const std::string& id, const char* name, const char* value) {
    DocumentRecord* doc = Html_FrameDocumentRecord(frame_);
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, int32_t(std::strlen(name)));
    ASSERT_NE(info, nullptr);
    NameRef ref = {};
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(&doc->tree), info);
    EXPECT_EQ(Doc_SetAttributeValue(doc, Node(id), &ref, value, int32_t(std::strlen(value))), 0);
    Doc_NameRefRelease(&ref);
    Settle();
  }
  void Settle() {
    for (int pass = 0; pass < 50 || (pass < 2000 && Lay_HasFormatWork(&frame_->viewport.tree));
         ++pass) {
      int32_t next = 0;
      Frm_Tick(frame_, &next);
    }
  }
  // The whole view painted, pixel by pixel.
  std::vector<uint32_t> Screen() {
    RepaintView();
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 320; ++y)
      for (int32_t x = 0; x < 240; ++x) pixels.push_back(uint32_t(Drv_Pixel(x, y)));
    return pixels;
  }
  // The placed text fragments, containers and blocks in tree order.
  std::string Layout() {
    RenderTree* t = &frame_->viewport.tree;
    std::string out;
    constexpr int kEnter = 1;  // the walk's edge entering a record
    TreeWalker w;
    Coll_TreeWalkInit(&w, t->rootBox, kEnter);
    CellRef at = 0;
    int edge = 0;
    while (Coll_TreeWalkNext(&w, &t->store, &at, &edge), at) {
      if (edge != kEnter) continue;
      const uint32_t kind = Box_Kind(t, at);
      int first = 0, last = -1;
      // (A fragment's text offset is the document's text store's.)
      if (kind == BOX_KIND_TEXT_DATA) first = FRAG_LENGTH, last = FRAG_HEIGHT;
      else if (kind == BOX_KIND_CONTAINER) first = CONT_X, last = CONT_HEIGHT;
      else if (kind == BOX_KIND_BLOCK) first = BLOCK_X, last = BLOCK_HEIGHT;
      if (last < 0) continue;
      out += std::to_string(kind) + ":";
      for (int word = first; word <= last; ++word) out += " " + std::to_string(Box_GetI32(t, at, word));
      out += "\n";
    }
    return out;
  }
  // Each element's offset rectangle, geometry and own rectangle.
  std::string Geometry(const std::vector<std::string>& ids) {
    RenderTree* t = &frame_->viewport.tree;
    std::string out;
    for (const std::string& id : ids) {
      const CellRef element = Element(id);
      Rect offset{}, own{};
      GeometryResult g{};
      Page_GetOffsetRect(t, element, 1, &offset);
      Page_BoxGeometry(t, element, 1, &g);
      Page_GetElementOwnRect(frame_, element, &own);
      out += id + " " + Text(offset) + " " + Text(g.rect) + " " + std::to_string(g.first_left) +
             " " + std::to_string(g.baseline) + " " + Text(own) + "\n";
    }
    return out;
  }
  static std::string Text(const Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  }
  void TearDown() override {
    Lay_SetPlainInlinesByContent(1);
    HtmlPageViewTest::TearDown();
  }
};


// Each case: the content's rectangle equals the boxes' (offset rectangle),
// and with the element's mark no longer naming its start box the readers
// (offset rectangle, subtree geometry, own rectangle) take the content's
// and answer as before.
TEST_F(InlineGeometry, ContentGivesTheRectangleTheBoxesGive) {
  // Every element built with its boxes, to compare with.
  Lay_SetPlainInlinesByContent(0);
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

namespace {

// Plain inline elements (nothing of their own a box would carry) and
// others, in a narrow view where the long ones run over lines.
const char kPlainPage[] =
    "<html><body>"
    "<p>one <b id=plain>bold</b> two <i id=it>italic <u id=u>under</u></i></p>"
    "<p><b id=o1>a<i id=o2>b<em id=o3>c</em></i></b> after <big id=big>Big</big>"
    "<small id=small>s</small></p>"
    "<p>start <span id=long>words that run over more than one line of this narrow page "
    "and on</span> end</p>"
    "<p><a id=link href=x.html>a link <b id=inlink>bold</b></a> and <a name=n id=anchor></a>x</p>"
    "<p><b id=empty></b>y <span id=pad style='padding:0 4px'>padded</span> "
    "<span id=bg style='background:#fc0'>bg</span> <s id=strike>struck</s></p>"
    "<p>x<sup id=sup>2</sup> <span id=rel style='position:relative;left:3px'>rel</span> "
    "<span id=bord style='border:1px solid red'>b</span></p>"
    "<p><b id=img>a<img width=20 height=30>b</b> <b id=split>c<div>block</div>d</b></p>"
    "<p id=chain><b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x<b>x</p>"
    // Lines of nothing but white space inside elements (measured by what
    // ends them: such elements keep their boxes).
    "<p><span> </span></p><div><i> <b> </b> </i></div><p>a<br><b> </b><br>b</p>"
    "<pre><b>  </b>\n<i> x </i></pre>"
    "<p><b>x<br> </b></p><p><i>y <br></i> </p>"
    "</body></html>";

// A link keeps its boxes however plain (the pen and the focus find it by
// them); an element inside it need not.
const std::vector<std::string> kPlainIds = {"plain", "it", "u", "o1", "o2", "o3", "big",
                                            "small", "long", "inlink", "img", "strike"};
const std::vector<std::string> kBoxedIds = {"empty", "anchor", "pad", "bg", "sup", "rel", "bord",
                                            "link"};

}  // namespace

// The same page built with every inline element's boxes and with plain
// ones shown by their content alone: the same lines and text, the same
// geometry, the same screen, and a selection across them painted alike.
TEST_F(InlineGeometry, PlainElementsShowTheSameWithoutBoxes) {
  std::vector<std::string> ids = kPlainIds;
  ids.insert(ids.end(), kBoxedIds.begin(), kBoxedIds.end());
  ids.push_back("split");
  struct Shown {
    std::string layout, geometry;
    std::vector<uint32_t> screen, selected, elements;
  } shown[2];
  for (int by_content = 0; by_content < 2; ++by_content) {
    SCOPED_TRACE(by_content ? "plain elements without boxes" : "every element with boxes");
    Lay_SetPlainInlinesByContent(by_content);
    ASSERT_TRUE(Show(kPlainPage));
    for (const std::string& id : kPlainIds) EXPECT_EQ(Boxless(id), by_content == 1) << id;
    for (const std::string& id : kBoxedIds) EXPECT_FALSE(Boxless(id)) << id;
    Shown& s = shown[by_content];
    s.layout = Layout();
    s.geometry = Geometry(ids);
    s.screen = Screen();
    s.geometry += std::to_string(Frm_GetViewport(frame_)->document_width) + "x" +
                  std::to_string(Frm_GetViewport(frame_)->document_height);
    RenderTree* t = &frame_->viewport.tree;
    // From inside the first bold word to the end of the long span.
    const CellRef text = Coll_TreeLinks(&t->store, Element("plain"))->first_child;
    ASSERT_EQ(Box_Kind(t, text), uint32_t{BOX_KIND_TEXT_RECORD});
    const int32_t at = Box_GetI32(t, Box_GetRef(t, text, 1), RUN_START) + 2;
    SelectionRange range{{text, 0, at}, {Element("long"), 0, 0}};
    ASSERT_EQ(Lay_SetSelection(t, &range, 0), 1);
    s.selected = Screen();
    // Element edges: from before the nested one to after the italic one.
    range = SelectionRange{{Element("o2"), 1, 0}, {Element("it"), 0, 0}};
    ASSERT_EQ(Lay_SetSelection(t, &range, 0), 1);
    s.elements = Screen();
    Lay_ClearSelection(t, 0);
  }
  EXPECT_EQ(shown[1].layout, shown[0].layout);
  EXPECT_EQ(shown[1].geometry, shown[0].geometry);
  EXPECT_TRUE(shown[1].screen == shown[0].screen);
  EXPECT_TRUE(shown[1].selected == shown[0].selected);
  EXPECT_FALSE(shown[1].selected == shown[1].screen) << "the selection shows";
  EXPECT_TRUE(shown[1].elements == shown[0].elements);
}

// A plain element given what a box carries by a restyle (a border by its
// style attribute, a padding and background by a class rule) gets its
// boxes and shows as if built with them; one removed leaves the page as
// if it had never been there.
TEST_F(InlineGeometry, RestyleAndRemovalOfElementsWithoutBoxes) {
  const std::string head = "<html><head><style>.edge{padding:0 5px;background:#0c0}</style>"
                           "</head><body><p>a <b id=r1>bold words that go on</b> c ";
  const std::string tail = "<i id=r2>it</i> d <em id=r3>em <b id=r4>in</b></em> e</p>"
                           "<p><span id=r5>after</span></p></body></html>";
  const std::vector<std::string> ids = {"r1", "r2", "r5"};
  ASSERT_TRUE(Show(head + tail));
  for (const char* id : {"r1", "r2", "r3", "r4", "r5"}) EXPECT_TRUE(Boxless(id)) << id;
  SetAttribute("r1", "style", "border:2px solid red");
  SetAttribute("r2", "class", "edge");
  EXPECT_FALSE(Boxless("r1"));
  EXPECT_FALSE(Boxless("r2"));
  EXPECT_TRUE(Boxless("r3"));
  const std::string layout = Layout(), geometry = Geometry(ids);
  const std::vector<uint32_t> screen = Screen();

  const std::string restyled =
      "<html><head><style>.edge{padding:0 5px;background:#0c0}</style></head><body><p>a "
      "<b id=r1 style='border:2px solid red'>bold words that go on</b> c "
      "<i id=r2 class=edge>it</i> d <em id=r3>em <b id=r4>in</b></em> e</p>"
      "<p><span id=r5>after</span></p></body></html>";
  ASSERT_TRUE(Show(restyled));
  EXPECT_FALSE(Boxless("r1"));
  EXPECT_EQ(Layout(), layout);
  EXPECT_EQ(Geometry(ids), geometry);
  EXPECT_TRUE(Screen() == screen);

  // Removal of a plain element (with a plain one inside).
  ASSERT_TRUE(Show(head + tail));
  DocumentRecord* doc = Html_FrameDocumentRecord(frame_);
  const CellRef r3 = Node("r3");
  ASSERT_NE(r3, 0u);
  EXPECT_EQ(Doc_RemoveNodes(doc, Coll_TreeLinks(&doc->tree.store, r3)->parent, r3, r3), 0);
  Settle();
  EXPECT_EQ(Element("r3"), 0u);
  // (The text around it stays two runs: the lines' text is compared on
  // the screen.)
  const std::string removed_geometry = Geometry(ids);
  const std::vector<uint32_t> removed_screen = Screen();
  ASSERT_TRUE(Show(head + "<i id=r2>it</i> d  e</p><p><span id=r5>after</span></p></body></html>"));
  EXPECT_EQ(Geometry(ids), removed_geometry);
  EXPECT_TRUE(Screen() == removed_screen);
}

// Alike inline elements built one after another take the same style groups
// and colour, and one whose declarations differ in between takes its own.
TEST_F(InlineGeometry, AlikeElementsInARowTakeTheirOwnDeclarations) {
  ASSERT_TRUE(Show("<html><body><p><b id=a>a</b> <b id=b style='color:red;font-size:20px'>b</b> "
                   "<b id=c>c</b> <b id=d style='background:#0f0'>d</b> <b id=e>e</b> "
                   "<u id=f>f</u> <b id=g>g</b></p></body></html>"));
  RenderTree* t = &frame_->viewport.tree;
  struct Mark {
    CellRef text, paint;
    int32_t color;
    bool operator==(const Mark& o) const {
      return text == o.text && paint == o.paint && color == o.color;
    }
  };
  auto mark_of = [&](const char* id) {
    const CellRef mark = Box_GetRef(t, Element(id), ELEM_PRINCIPAL);
    return Mark{Box_GetRef(t, mark, FLOW_STYLE2), Box_GetRef(t, mark, FLOW_STYLE3),
                Box_GetI32(t, mark, MARK_COLOR)};
  };
  const Mark a = mark_of("a"), b = mark_of("b"), d = mark_of("d");
  for (const char* id : {"c", "e", "g"}) EXPECT_TRUE(mark_of(id) == a) << id;
  EXPECT_NE(b.text, a.text);
  EXPECT_NE(b.color, a.color);
  EXPECT_EQ(d.text, a.text);
  EXPECT_NE(d.paint, a.paint);
  EXPECT_NE(Box_GetI32(t, Box_GetRef(t, Element("f"), ELEM_PRINCIPAL), MARK_DECORATION),
            Box_GetI32(t, Box_GetRef(t, Element("a"), ELEM_PRINCIPAL), MARK_DECORATION));
}

// A plain element whose content begins or ends with a block takes its boxes
// on a restyle as a build with them places them: the start box on a line
// before the first block, the end box on a line after the last. One with
// nothing but a block takes them where it ends, placed alike.
TEST_F(InlineGeometry, RestyleOfElementsBeginningOrEndingWithABlock) {
  const auto page = [](const char* style) {
    return std::string("<html><body><div>a <b id=s1") + style +
           "><div>first block</div> tail</b> b</div><div><i id=s2" + style +
           ">head <div>last block</div></i></div><div>c <em id=s3" + style +
           "><div>only block</div></em> d</div></body></html>";
  };
  const std::vector<std::string> ids = {"s1", "s2", "s3"};
  ASSERT_TRUE(Show(page("")));
  EXPECT_TRUE(Boxless("s1"));
  EXPECT_TRUE(Boxless("s2"));
  // Without ink of its own it takes its boxes where it ends.
  EXPECT_FALSE(Boxless("s3"));
  for (const std::string& id : ids) SetAttribute(id, "style", "border:2px solid red");
  for (const std::string& id : ids) EXPECT_FALSE(Boxless(id)) << id;
  const std::string layout = Layout(), geometry = Geometry(ids);
  const std::vector<uint32_t> screen = Screen();

  ASSERT_TRUE(Show(page(" style='border:2px solid red'")));
  EXPECT_EQ(Layout(), layout);
  EXPECT_EQ(Geometry(ids), geometry);
  EXPECT_TRUE(Screen() == screen);
}

namespace {

// ---- Text changed by a script ----

// A text node given new text: `before` and `after` are the body's markup
// with the old and the new text; `moved` when a run showed the old text
// (it then shows the new one), false when the node is built again.
struct TextChange {
  const char* name;
  const char* before;
  const char* text;
  const char* after;
  bool moved;
};

const TextChange kTextChanges[] = {
    {"shorter", "<p id=e>A sentence of some length</p><p>Below</p>", "Short",
     "<p id=e>Short</p><p>Below</p>", true},
    {"longer, onto more lines", "<p id=e>Short</p><p>Below</p>",
     "A sentence long enough to need a second line and a third one on this narrow page",
     "<p id=e>A sentence long enough to need a second line and a third one on this narrow page</p>"
     "<p>Below</p>",
     true},
    {"onto fewer lines",
     "<p id=e>A sentence long enough to need a second line and a third one on this narrow page</p>"
     "<p>Below</p>",
     "One line", "<p id=e>One line</p><p>Below</p>", true},
    {"as long", "<p id=e>abc</p><p>Below</p>", "xyz", "<p id=e>xyz</p><p>Below</p>", true},
    {"white space collapsed", "<p id=e>words</p>", "spaced \n\t out", "<p id=e>spaced out</p>",
     true},
    {"inside an inline element", "<p>Before <b id=e>bold</b> after</p>", "heavier text",
     "<p>Before <b id=e>heavier text</b> after</p>", true},
    {"inside a table cell", "<table border=1><tr><td id=e>cell</td><td>next</td></tr></table>",
     "a wider cell", "<table border=1><tr><td id=e>a wider cell</td><td>next</td></tr></table>",
     true},
    {"emptied", "<p>Above</p><p id=e>Gone soon</p><p>Below</p>", "",
     "<p>Above</p><p id=e></p><p>Below</p>", false},
    {"not shown", "<p id=e style='display:none'>hidden</p><p>Below</p>", "still hidden",
     "<p id=e style='display:none'>still hidden</p><p>Below</p>", false},
};

class TextChanges : public InlineGeometry {
 protected:
  static std::string Page(const char* body) {
    return std::string("<html><body>") + body + "</body></html>";
  }
  // The page's laid-out text, a line break between lines.
  std::string ShownText() {
    RenderTree* t = &frame_->viewport.tree;
    SelectionRange all = {{t->rootElement, 1, 0}, {t->rootElement, 0, 0}};
    std::string shown;
    if (StrBuf text = Lay_RangeText(t, &all, "\n", -1)) {
      shown.assign(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
      Mem_FreeBuffer(text);
    }
    return shown;
  }
  // The text record under the element's record whose run starts the
  // node's text, 0 none.
  CellRef TextRecord(CellRef element, CellRef node) {
    RenderTree* t = &frame_->viewport.tree;
    DomTree* dom = Html_FrameDocumentTree(frame_);
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
    if (!element) return 0;
    for (CellRef r = Coll_TreeLinks(&t->store, element)->first_child; r;
         r = Coll_TreeLinks(&t->store, r)->next) {
      if (Box_Kind(t, r) != BOX_KIND_TEXT_RECORD) continue;
      const CellRef run = Box_GetRef(t, r, 1);
      if (run && Box_GetI32(t, run, RUN_START) == text->offset) return r;
    }
    return 0;
  }
};

// The page changed lays out as the page written with the new text; a run
// that showed the old text stays and names the new text at once (its
// fragments within it, a selection inside it too).
TEST_F(TextChanges, ANewTextMovesItsRunOrBuildsTheNodeAgain) {
  RenderTree* t = &frame_->viewport.tree;
  for (const TextChange& c : kTextChanges) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Show(Page(c.after)));
    const std::string want = Layout(), want_text = ShownText();
    ASSERT_TRUE(Show(Page(c.before)));
    DomTree* dom = Html_FrameDocumentTree(frame_);
    const CellRef node = Coll_TreeLinks(&dom->store, Node("e"))->first_child;
    ASSERT_NE(node, 0u);
    const CellRef record = TextRecord(Element("e"), node);
    if (c.moved) {
      ASSERT_NE(record, 0u);
    }
    if (record) {
      // A selection from the second character to the fourth.
      const int32_t start = Box_GetI32(t, Box_GetRef(t, record, 1), RUN_START);
      t->selection = {{record, 1, start + 1}, {record, 1, start + 3}};
    }
    EXPECT_EQ(Doc_SetText(Html_FrameDocumentRecord(frame_), node, c.text,
                          int32_t(std::strlen(c.text))),
              0);
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
    const int64_t end = int64_t{text->offset} + text->length;
    if (c.moved) {
      EXPECT_EQ(TextRecord(Element("e"), node), record);
      const CellRef run = Box_GetRef(t, record, 1);
      EXPECT_EQ(Box_GetI32(t, run, RUN_START), text->offset);
      EXPECT_EQ(Box_GetI32(t, run, RUN_LENGTH), text->length);
      for (CellRef f = Coll_TreeLinks(&t->store, run)->first_child; f;
           f = Coll_TreeLinks(&t->store, f)->next) {
        EXPECT_GE(Box_GetI32(t, f, FRAG_START), text->offset);
        EXPECT_LE(Box_GetI32(t, f, FRAG_START) + Box_GetI32(t, f, FRAG_LENGTH), end);
      }
      for (const SelectionBoundary& b : {t->selection.start, t->selection.end}) {
        EXPECT_GE(b.offset, text->offset);
        EXPECT_LE(b.offset, end);
      }
    } else {
      EXPECT_EQ(TextRecord(Element("e"), node), 0u);
    }
    t->selection = {};
    Settle();
    EXPECT_EQ(ShownText(), want_text);
    // (A node built again may leave its emptied line container behind.)
    if (c.moved) {
      EXPECT_EQ(Layout(), want);
    }
  }
}

}  // namespace
