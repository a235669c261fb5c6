// DOM changes on a built page: tables of edits through the handler's slots,
// each compared with the page built from its final markup (the render tree
// written out as blocks, inline boxes and text), the queued work, and the
// checks that refuse or defer a change while the page is parsed and built.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "engine/layout_page.h"
#include "html/attribute_changes.h"
#include "html/dom_changes.h"
#include "html/element_start_end.h"
#include "html/forms/forms.h"
#include "html/incremental_build.h"
#include "html/tests/edit_stand_ins.h"
#include "html/tests/html_test_support.h"
#include "html/tests/stand_in_layout.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "style/layout/format_driver.h"
#include "markup/render/layout_hooks.h"
#include "net/scheme.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_services.h"
#include "style/layout/restyle.h"
#include "style/layout/tests/stand_in_style.h"

namespace html_test {
namespace {

using edit_stand_ins::TheLog;

const char kDefaultSheet[] =
    "title, meta, link, base, script, style { display: none }"
    " span, b, i, a { display: inline }";

uint32_t g_clock = 0;
uint32_t FrozenClock() {
  return g_clock;
}

class DomChanges : public HtmlTest {
 public:
  // The cases' edits call the helpers.
  using HtmlTest::Element;

 protected:
  void SetUp() override {
    HtmlTest::SetUp();
    InstallStandInLayout(&layout_);
    Html_InstallChangeSlots(&handler_);
    TheLog().Clear();
    TheLog().binding = &state_.binding;
  }
  void TearDown() override {
    EndBuild();
    if (partial_) doc_.Finish();
    partial_ = false;
    TheLog().binding = nullptr;
    TheLog().Clear();
    RemoveStandInLayout();
    Lay_SetPlainInlinesByContent(1);
    HtmlTest::TearDown();
  }

  void EndBuild() {
    if (!live_) return;
    Html_FreeChangeQueue(&state_);
    Html_EndBoxBuild(&build_.boxes);
    Box_TermRenderTree(&tree_);
    live_ = false;
  }

  // Starts the state and the build over the loaded document.
  void Begin() {
    Html_StartState(&state_, &handler_, doc_.tree());
    RenderFrame frame = {};
    Box_SetupRenderTree(&tree_, &layout_.settings, &frame);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    live_ = true;
    tree_.declarations = &decls_;
    build_ = HtmlIncrementalBuild();
    Html_BeginIncrementalBuild(&build_, &state_, &tree_);
    build_.slice_ms = -1;
    build_.ticks = FrozenClock;
    state_.build = &build_;
    record_ = DocumentRecord();
    state_.binding.document = &record_;
    ASSERT_TRUE(Html_ChangeQueue(&state_));
    state_.changes->ticks = FrozenClock;
  }

  // Parses and builds the whole document.
  void Build(const std::string& html) {
    EndBuild();
    Load(html, {kDefaultSheet, "", author_});
    Begin();
    ASSERT_EQ(Run(), 1);
  }

  // Parses the start of a document and builds what there is.
  void BuildPartial(const std::string& html) {
    EndBuild();
    Load("", {kDefaultSheet, "", author_});
    ASSERT_TRUE(doc_.Begin());
    partial_ = true;
    doc_.Write(html, 0);
    Begin();
    Run();
  }

  // Format steps until the build answers 1 (at most 50): the answer.
  int Run() {
    int r = 0;
    for (int i = 0; i < 50 && (r = Html_FormatStep(&build_)) == 0; ++i) {
    }
    return r;
  }

 public:
  // ---- Nodes ----

  CellRef NewElement(const char* tag, const char* text = nullptr) {
    DomTree* dom = doc_.tree();
    const HtmlElementInfo* info = Doc_LookupHtmlTag(tag, static_cast<int32_t>(strlen(tag)));
    CellRef node = Doc_NewHtmlElement(dom, info, 0, -1);
    EXPECT_TRUE(node);
    EXPECT_EQ(Doc_AppendChild(dom, dom->holder, node), 1);
    if (text) {
      CellRef t = Doc_AddText(dom, text, static_cast<int32_t>(strlen(text)), DOM_STORE_COLLAPSE);
      EXPECT_EQ(Doc_AppendChild(dom, node, t), 1);
    }
    return node;
  }
  CellRef NewText(const char* text) {
    DomTree* dom = doc_.tree();
    CellRef t = Doc_AddText(dom, text, static_cast<int32_t>(strlen(text)), DOM_STORE_COLLAPSE);
    EXPECT_EQ(Doc_AppendChild(dom, dom->holder, t), 1);
    return t;
  }
  CellRef Child(CellRef node, int n) {
    CellRef c = Coll_TreeLinks(&doc_.tree()->store, node)->first_child;
    while (c && n-- > 0) c = Coll_TreeLinks(&doc_.tree()->store, c)->next;
    return c;
  }
  CellRef Parent(CellRef node) { return Coll_TreeLinks(&doc_.tree()->store, node)->parent; }
  CellRef RecordOf(CellRef node) {
    return static_cast<CellRef>(
        static_cast<DomElementPayload*>(Doc_NodePayload(doc_.tree(), node))->renderRecord);
  }

  int32_t Insert(CellRef parent, CellRef ref, CellRef first, CellRef last = 0) {
    return Doc_LayoutInsertNodes(&state_.binding, parent, ref, first, last ? last : first);
  }
  int32_t Remove(CellRef first, CellRef last = 0) {
    return Doc_LayoutRemoveNodes(&state_.binding, Parent(first), first, last ? last : first);
  }
  int32_t Replace(CellRef node, CellRef old) {
    return Doc_LayoutReplaceNodes(&state_.binding, static_cast<intptr_t>(Parent(old)),
                                  static_cast<intptr_t>(node), static_cast<intptr_t>(old));
  }
  int32_t SetAttr(CellRef node, const char* name, const char* value) {
    NameRef ref = {};
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, static_cast<int32_t>(strlen(name)));
    EXPECT_TRUE(info) << name;
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(doc_.tree()), info);
    int32_t r = Doc_LayoutSetAttribute(&state_.binding, node, &ref, value,
                                       value ? static_cast<int32_t>(strlen(value)) : 0);
    Doc_NameRefRelease(&ref);
    return r;
  }
  int32_t RemoveAttr(CellRef node, const char* name) {
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, static_cast<int32_t>(strlen(name)));
    return Doc_LayoutRemoveAttribute(&state_.binding, node, Doc_HtmlVocabularyOf(doc_.tree())->id,
                                     info);
  }
  std::string Attr(CellRef node, const char* name) {
    const char* value = nullptr;
    int32_t length = 0;
    if (!Html_GetAttribute(&state_, node, name, &value, &length)) return "<none>";
    return value ? std::string(value, size_t(length)) : "";
  }

 protected:
  // ---- What the render tree shows ----

  // The render record of every element of the document, with its tag.
  std::map<CellRef, std::string> RecordTags() {
    std::map<CellRef, std::string> tags;
    DomTree* dom = doc_.tree();
    TreeWalker w;
    Coll_TreeWalkInit(&w, dom->store.root, 1);
    CellRef at = 0;
    int edge = 0;
    while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
      if (edge != 1 || Doc_NodeType(dom, at)->kind != DOM_KIND_ELEMENT) continue;
      if (CellRef r = RecordOf(at)) {
        NameText text{nullptr, 0};
        Doc_HtmlElementInfo(Doc_NodePayload(dom, at), &text);
        tags[r] = std::string(text.text, size_t(text.length));
      }
    }
    return tags;
  }

  // The boxes in document order: a block as tag[...], an inline element
  // as <tag ...>, a text run as its text in quotes, a line break as |;
  // layers, groups and anonymous containers are left out.
  std::string Boxes() {
    std::map<CellRef, std::string> tags = RecordTags();
    std::string out;
    if (tree_.rootBox) Write(tree_.rootBox, tags, &out);
    return out;
  }
  void Write(CellRef box, const std::map<CellRef, std::string>& tags, std::string* out) {
    std::string open, close;
    switch (Box_Kind(&tree_, box)) {
      case BOX_KIND_BLOCK: {
        auto found = tags.find(Box_GetRef(&tree_, box, BLOCK_ELEMENT));
        open = (found != tags.end() ? found->second : "?") + "[";
        close = "]";
        break;
      }
      case BOX_KIND_TEXT_RUN: {
        // Runs side by side read as one text, as the parser joins them.
        const char* text = Doc_TextBase(doc_.tree());
        if (!out->empty() && out->back() == '"') {
          out->pop_back();
        } else {
          *out += "\"";
        }
        *out += std::string(text + Box_GetI32(&tree_, box, 2), size_t(Box_GetI32(&tree_, box, 3)));
        *out += "\"";
        return;
      }
      case BOX_KIND_INLINE_BOX: {
        CellRef flow = Box_GetRef(&tree_, box, INLINE_FLOW);
        auto found = tags.find(flow ? Box_GetRef(&tree_, flow, FLOW_ELEMENT) : 0);
        *out += "<" + (found != tags.end() ? found->second : std::string("?"));
        return;
      }
      case BOX_KIND_INLINE_END:
        *out += ">";
        return;
      case BOX_KIND_LINE_BREAK:
        *out += "|";
        return;
      default:
        break;
    }
    *out += open;
    for (CellRef c = Coll_TreeLinks(&tree_.store, box)->first_child; c;
         c = Coll_TreeLinks(&tree_.store, c)->next)
      Write(c, tags, out);
    *out += close;
  }

  // Every element the DOM links to a record has one in the render tree's
  // record tree, and the tree holds no other element records.
  void ExpectRecordsConsistent() {
    std::map<CellRef, std::string> tags = RecordTags();
    for (const auto& [record, tag] : tags)
      EXPECT_EQ(Box_Kind(&tree_, record), uint32_t{BOX_KIND_ELEMENT}) << tag;
    int linked = static_cast<int>(tags.size());
    TreeWalker w;
    CellRef at = 0;
    int edge = 0;
    int records = 0;
    Coll_TreeWalkInit(&w, tree_.store.root, 1);
    while (Coll_TreeWalkNext(&w, &tree_.store, &at, &edge), at) {
      if (edge == 1 && Box_Kind(&tree_, at) == BOX_KIND_ELEMENT) ++records;
      if (at == tree_.store.root && edge == 0) break;
    }
    EXPECT_EQ(records, linked);
  }

  // The boxes of a fresh build of the markup.
  std::string BoxesOf(const std::string& html) {
    Build(html);
    return Boxes();
  }

  std::string author_;
  DocumentRecord record_ = {};  // flags only: the document is bound to no frame
  RenderTree tree_ = {};
  bool live_ = false;
  bool partial_ = false;
  HtmlIncrementalBuild build_;
  StandInLayout layout_;
};

// Structural edits on a built page: each edited page shows what the page
// written in its final form shows, and every DOM element's record is in
// the render tree.
TEST_F(DomChanges, EditedPagesShowTheirFinalForm) {
  struct Case {
    const char* name;
    const char* start;
    std::function<void(DomChanges*)> edit;
    const char* final_form;
  } cases[] = {
      {"append a paragraph", "<p>a</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("body"), 0, t->NewElement("p", "b")), 0);
       },
       "<p>a</p><p>b</p>"},
      {"insert before a paragraph", "<p>a</p><p>c</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("body"), t->Element("p", 1), t->NewElement("p", "b")), 0);
       },
       "<p>a</p><p>b</p><p>c</p>"},
      {"insert text before text", "<p>b</p>",
       [](DomChanges* t) {
         CellRef p = t->Element("p");
         EXPECT_EQ(t->Insert(p, t->Child(p, 0), t->NewText("a ")), 0);
       },
       "<p>a b</p>"},
      {"insert an inline element before an inline element", "<p><b>c</b></p>",
       [](DomChanges* t) {
         CellRef p = t->Element("p");
         EXPECT_EQ(t->Insert(p, t->Element("b"), t->NewElement("i", "a")), 0);
       },
       "<p><i>a</i><b>c</b></p>"},
      {"append text to an inline element", "<p><b>a</b>c</p>",
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("b"), 0, t->NewText("b")), 0); },
       "<p><b>ab</b>c</p>"},
      {"append a block inside a block", "<div><p>a</p></div><p>c</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("div"), 0, t->NewElement("p", "b")), 0);
       },
       "<div><p>a</p><p>b</p></div><p>c</p>"},
      {"remove a paragraph", "<p>a</p><p>b</p><p>c</p>",
       [](DomChanges* t) { EXPECT_EQ(t->Remove(t->Element("p", 1)), 0); }, "<p>a</p><p>c</p>"},
      {"remove an inline element", "<p>a<b>b</b>c</p>",
       [](DomChanges* t) { EXPECT_EQ(t->Remove(t->Element("b")), 0); }, "<p>ac</p>"},
      {"remove three siblings", "<p>a</p><p>b</p><p>c</p><p>d</p>",
       [](DomChanges* t) { EXPECT_EQ(t->Remove(t->Element("p", 0), t->Element("p", 2)), 0); },
       "<p>d</p>"},
      {"replace a paragraph with a division", "<p>a</p><p>b</p><p>c</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Replace(t->NewElement("div", "x"), t->Element("p", 1)), 0);
       },
       "<p>a</p><div>x</div><p>c</p>"},
      {"move a paragraph to the end", "<p>a</p><p>b</p><p>c</p>",
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("body"), 0, t->Element("p", 0)), 0); },
       "<p>b</p><p>c</p><p>a</p>"},
      {"move three siblings in order", "<p>a</p><p>b</p><p>c</p><div>d</div>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("div"), 0, t->Element("p", 0), t->Element("p", 2)), 0);
       },
       "<div>d<p>a</p><p>b</p><p>c</p></div>"},
      {"append an option to a select", "<select><option>a</select><p>z</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("select"), 0, t->NewElement("option", "b")), 0);
       },
       "<select><option>a<option>b</select><p>z</p>"},
      {"append a title to the head", "<p>z</p>",
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("head"), 0, t->NewElement("title", "t")), 0);
       },
       "<p>z</p>"},
      {"move an inline element into another paragraph", "<p>a<b>b</b></p><p>c</p>",
       [](DomChanges* t) {
         CellRef second = t->Element("p", 1);
         EXPECT_EQ(t->Insert(second, t->Child(second, 0), t->Element("b")), 0);
       },
       "<p>a</p><p><b>b</b>c</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = BoxesOf(std::string("<body>") + c.final_form + "</body>");
    Build(std::string("<body>") + c.start + "</body>");
    c.edit(this);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Boxes(), expected);
    EXPECT_TRUE(state_.changes->entries.empty());
    ExpectRecordsConsistent();
  }
}

// Inline elements shown without start and end boxes of their own (their
// content stands in the container by itself): new content goes before the
// first box of a following one's content, and into one at the place where
// what follows it begins.
TEST_F(DomChanges, InsertionsAroundInlineElementsWithoutBoxes) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<std::pair<const char*, int>> unboxed;  // tag, index: shown without boxes
    void (*edit)(DomChanges*);
    const char* boxes;
  };
  const Case cases[] = {
      {"an element before one", "<p><b>c</b></p>", {{"b", 0}},
       [](DomChanges* t) {
         EXPECT_EQ(t->Insert(t->Element("p"), t->Element("b"), t->NewElement("i", "a")), 0);
       },
       "html[body[p[<i\"a\">\"c\"]]]"},
      {"text before one whose content is nested", "<p><b><i>c</i></b></p>",
       {{"b", 0}, {"i", 0}},
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("p"), t->Element("b"), t->NewText("a")), 0); },
       "html[body[p[\"ac\"]]]"},
      {"text before an empty one goes before what follows it", "<p>a<b></b>c</p>", {{"b", 0}},
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("p"), t->Element("b"), t->NewText("x")), 0); },
       "html[body[p[\"axc\"]]]"},
      {"text appended to one", "<p><b>a</b>c</p>", {{"b", 0}},
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("b"), 0, t->NewText("b")), 0); },
       "html[body[p[\"abc\"]]]"},
      {"text appended to the inner one of a chain", "<p><b><i>a</i></b>c</p>",
       {{"b", 0}, {"i", 0}},
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("i"), 0, t->NewText("b")), 0); },
       "html[body[p[\"abc\"]]]"},
      {"text appended inside one with boxes inside one without", "<p><b><i>a</i></b>c</p>",
       {{"b", 0}},
       [](DomChanges* t) { EXPECT_EQ(t->Insert(t->Element("i"), 0, t->NewText("b")), 0); },
       "html[body[p[<i\"ab\">\"c\"]]]"},
  };
  // Built with boxes, the listed elements' boxes then taken away.
  Lay_SetPlainInlinesByContent(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(std::string("<body>") + c.start + "</body>");
    for (const auto& [tag, index] : c.unboxed) {
      // The element's mark shows no start box; its start and end boxes go.
      CellRef record = Html_RenderRecordOf(&state_, Element(tag, index));
      ASSERT_NE(record, 0u);
      CellRef mark = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
      CellRef start = Box_GetRef(&tree_, mark, FLOW_SHOWN);
      ASSERT_NE(start, 0u);
      if (CellRef end = Box_GetRef(&tree_, start, INLINE_END)) Box_FreeSubtree(&tree_, end);
      Box_FreeSubtree(&tree_, start);
      Box_SetRef(&tree_, mark, FLOW_SHOWN, 0);
    }
    c.edit(this);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_TRUE(state_.changes->entries.empty());
    ExpectRecordsConsistent();
  }
}

// The queue's checks before anything is queued.
TEST_F(DomChanges, RefusedChanges) {
  Build("<body><p>a</p><div><p>b</p></div></body>");
  CellRef body = Element("body");
  CellRef div = Element("div");
  // The range may hold neither BODY, HEAD nor HTML; a node does not go
  // inside itself; removals name the range's parent.
  EXPECT_EQ(Insert(div, 0, body), -8);
  EXPECT_EQ(Insert(Element("p", 1), 0, div), -8);
  EXPECT_EQ(Remove(Element("head")), -8);
  EXPECT_EQ(Doc_LayoutRemoveNodes(&state_.binding, div, Element("p"), Element("p")), -8);
  EXPECT_EQ(Replace(NewElement("p"), body), -8);
  EXPECT_TRUE(state_.changes->entries.empty());
  EXPECT_TRUE(TheLog().calls.empty());
}

// Appending to a FORM puts the new nodes before its end marker.
TEST_F(DomChanges, FormAppendGoesBeforeTheEndMarker) {
  Build("<body><form><input name=a></form><p>z</p></body>");
  CellRef form = Element("form");
  CellRef end = Doc_FormEndOf(doc_.tree(), form);
  ASSERT_TRUE(end);
  CellRef p = NewElement("p", "new");
  ASSERT_EQ(Insert(form, 0, p), 0);
  Run();
  EXPECT_EQ(Parent(p), Parent(end));
  EXPECT_EQ(Coll_TreeLinks(&doc_.tree()->store, p)->next, end);
  EXPECT_TRUE(RecordOf(p));
}

// While written markup is parsed, only a new node appended to the
// document's top elements is queued.
TEST_F(DomChanges, WhileMarkupIsParsed) {
  Build("<body><p>a</p><div>b</div></body>");
  record_.flags |= DOC_FRAGMENT_PENDING;
  CellRef body = Element("body");
  CellRef div = Element("div");
  EXPECT_EQ(Insert(div, 0, NewElement("p", "x")), -2);
  EXPECT_EQ(Remove(div), -2);
  EXPECT_EQ(Replace(NewElement("p"), div), -2);
  EXPECT_EQ(Insert(body, Element("p"), NewElement("p", "x")), -2);
  CellRef added = NewElement("p", "y");
  EXPECT_EQ(Insert(body, 0, added), 0);
  record_.flags &= ~uint32_t{DOC_FRAGMENT_PENDING};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Parent(added), body);
  EXPECT_TRUE(RecordOf(added));
}

// While the document is parsed and built: a node whose end the parser has
// not reached is refused; one the boxes pass has not passed is deferred;
// new nodes placed where pass 1 has not come need no subtree build.
TEST_F(DomChanges, WhileTheDocumentIsParsed) {
  BuildPartial("<html><body><p>a</p><div>b");
  CellRef body = Element("body");
  CellRef div = Element("div");
  ASSERT_TRUE(div);
  EXPECT_EQ(Remove(div), -8);
  EXPECT_EQ(Insert(body, 0, div), -8);
  EXPECT_EQ(Remove(Element("p")), 0);  // closed and built
  Run();
  CellRef added = NewElement("p", "y");
  EXPECT_EQ(Insert(div, 0, added), 0);
  EXPECT_EQ(Parent(added), div);
  EXPECT_EQ(state_.changes->subtree_builds, 0u);
  EXPECT_TRUE(state_.changes->entries.empty());
  // Not yet built by the boxes pass: deferred.
  build_.walkers[2] = {};
  EXPECT_EQ(Remove(Element("p")), -2);
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, div), 0);
}

// Inserted nodes ahead of pass 1 need no subtree build; behind it, they
// are built in a subtree build that starts where pass 3 has passed.
TEST_F(DomChanges, SubtreeBuildsOnlyBehindPassOne) {
  Build("<body><p>a</p></body>");
  EXPECT_EQ(Insert(Element("body"), 0, NewElement("p", "b")), 0);
  Run();
  EXPECT_EQ(state_.changes->subtree_builds, 1u);
  EXPECT_TRUE(state_.flags & HTML_BUILD_DONE);
  EXPECT_EQ(build_.stop_node, 0u);
  EXPECT_FALSE(build_.boxes.cursor_active);
  // Without a time limit a step ends with each subtree build.
  CellRef body = Element("body");
  ASSERT_EQ(Html_QueueInsert(&state_.binding, body, 0, NewElement("p", "c"), 0), -8);
  CellRef c = NewElement("p", "c");
  CellRef d = NewElement("p", "d");
  ASSERT_EQ(Html_QueueInsert(&state_.binding, body, 0, c, c), 0);
  ASSERT_EQ(Html_QueueInsert(&state_.binding, body, 0, d, d), 0);
  EXPECT_EQ(Html_FormatStep(&build_), 1);
  EXPECT_EQ(state_.changes->subtree_builds, 2u);
  EXPECT_EQ(state_.changes->entries.size(), 1u);
  EXPECT_EQ(Html_FormatStep(&build_), 1);
  EXPECT_EQ(state_.changes->subtree_builds, 3u);
  EXPECT_TRUE(state_.changes->entries.empty());
  EXPECT_EQ(Boxes(), BoxesOf("<body><p>a</p><p>b</p><p>c</p><p>d</p></body>"));
}

// A large release runs in slices: the step yields and goes on at the next.
TEST_F(DomChanges, ReleaseRunsInSlices) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += "<p>" + std::to_string(i) + "</p>";
  std::string expected = BoxesOf("<body><div>d</div></body>");
  Build("<body>" + many + "<div>d</div></body>");
  // Every reading of the clock is 40 ms later.
  build_.ticks = state_.changes->ticks = [] { return g_clock += 40; };
  ASSERT_EQ(Remove(Element("p", 0), Element("p", 11)), 0);
  int yields = 0;
  while (Html_FormatStep(&build_) == 0 && yields < 100) {
    ++yields;
    EXPECT_TRUE(state_.changes->releasing || state_.changes->entries.empty());
    // No format runs over the boxes while they are being released.
    EXPECT_EQ((tree_.flags & RT_FORMAT_SUSPENDED) != 0, state_.changes->releasing);
  }
  build_.ticks = state_.changes->ticks = FrozenClock;
  EXPECT_FALSE(tree_.flags & RT_FORMAT_SUSPENDED);
  EXPECT_GT(yields, 2);
  EXPECT_TRUE(state_.changes->entries.empty());
  EXPECT_EQ(Boxes(), expected);
  ExpectRecordsConsistent();
}

// A restyle that touches the parser's position waits for the build and
// lets a later change go first.
TEST_F(DomChanges, LaterChangesOvertakeARestyleAtTheParsePoint) {
  BuildPartial("<html><body><p>a</p><div>b");
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, 0, 0), 0);
  ASSERT_EQ(state_.changes->entries.size(), 1u);
  CellRef added = NewElement("p", "x");
  ASSERT_EQ(Insert(Element("body"), Element("div"), added), 0);
  Run();
  EXPECT_EQ(Coll_TreeLinks(&doc_.tree()->store, added)->next, Element("div"));
  ASSERT_EQ(state_.changes->entries.size(), 1u);
  EXPECT_EQ(state_.changes->entries[0].kind, HTML_CHANGE_RESTYLE);
  state_.changes->entries.clear();
}

// Inserting and removing the same content again and again leaves the
// element records, the declaration store and the DOM as after the first
// round.
TEST_F(DomChanges, RepeatedEditsLeaveNothingBehind) {
  Build("<body><p>a</p><div>b</div></body>");
  auto round = [&]() {
    CellRef p = NewElement("p", "x");
    CellRef b = NewElement("b", "y");
    Coll_TreeDetach(&doc_.tree()->store, b);
    Doc_AppendChild(doc_.tree(), p, b);
    ASSERT_EQ(Insert(Element("div"), 0, p), 0);
    Run();
    ASSERT_TRUE(RecordOf(p));
    ASSERT_EQ(Remove(p), 0);
    Run();
  };
  round();
  int32_t blocks = decls_.pool.live_cells;
  int32_t nodes = doc_.tree()->store.pool.live_cells;
  for (int i = 0; i < 50; ++i) round();
  // The boxes' shared style records are box removal's to release.
  EXPECT_EQ(decls_.pool.live_cells, blocks);
  EXPECT_EQ(doc_.tree()->store.pool.live_cells, nodes);
  ExpectRecordsConsistent();
}

// A SELECT is measured again when options come or go.
TEST_F(DomChanges, SelectsAreMeasuredAgain) {
  Build("<body><select><option>a<option>b</select><select><option>c</select><p>z</p></body>");
  std::vector<CellRef> measured;
  state_.changes->questions.context = &measured;
  state_.changes->questions.measureSelect = [](void* c, CellRef select) {
    static_cast<std::vector<CellRef>*>(c)->push_back(select);
  };
  CellRef first = Element("select");
  CellRef second = Element("select", 1);
  ASSERT_EQ(Remove(Element("option")), 0);
  Run();
  EXPECT_EQ(measured, std::vector<CellRef>{first});
  measured.clear();
  ASSERT_EQ(Insert(second, 0, NewElement("option", "d")), 0);
  Run();
  EXPECT_EQ(measured, std::vector<CellRef>{second});
  // An option moved from one to the other: both.
  measured.clear();
  ASSERT_EQ(Insert(first, 0, Element("option", 2)), 0);
  Run();
  EXPECT_EQ(measured, (std::vector<CellRef>{first, second}));
  // A paragraph removed: none.
  measured.clear();
  ASSERT_EQ(Remove(Element("p")), 0);
  Run();
  EXPECT_TRUE(measured.empty());
  ExpectRecordsConsistent();
}

// Every cell takes the padding and border colour of its own table: a table
// after another, a table inside a cell, and a table put where a removed one
// was, in the same build.
TEST_F(DomChanges, CellsTakeTheirOwnTablesWords) {
  Build("<body><table cellpadding=4 bordercolor=red><tr><td>a</table>"
        "<table cellpadding=6><tr><td>b<table><tr><td>c</table><td>d</table></body>");
  auto cell_value = [&](CellRef cell, int32_t property) {
    CellRef record = RecordOf(cell);
    if (!record) return std::string("<no record>");
    return Value(Box_GetRef(&tree_, record, ELEM_STYLE_FIRST), property);
  };
  struct Case {
    int nth;  // the cell, in document order
    const char* padding;
    const char* color;
  } cases[] = {{0, "4px", "#ff0000"}, {1, "6px", "#c0c0c0"}, {2, "1px", "#c0c0c0"},
               {3, "6px", "#c0c0c0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(cell_value(Element("td", c.nth), CSS_PROP_PADDING_LEFT), c.padding) << c.nth;
    EXPECT_EQ(cell_value(Element("td", c.nth), CSS_PROP_BORDER_TOP_COLOR), c.color) << c.nth;
  }

  DomTree* dom = doc_.tree();
  auto set = [&](CellRef node, const char* name, const char* value) {
    NameRef ref = {};
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, static_cast<int32_t>(strlen(name)));
    ASSERT_TRUE(info) << name;
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(dom), info);
    EXPECT_EQ(Doc_SetAttribute(dom, node, &ref, value, static_cast<int32_t>(strlen(value)), 0), 1);
    Doc_NameRefRelease(&ref);
  };
  auto nest = [&](CellRef parent, CellRef child) {
    Coll_TreeDetach(&dom->store, child);
    ASSERT_EQ(Doc_AppendChild(dom, parent, child), 1);
  };
  CellRef table = NewElement("table");
  set(table, "cellpadding", "9");
  set(table, "bordercolor", "blue");
  CellRef body = NewElement("tbody");
  CellRef row = NewElement("tr");
  CellRef cell = NewElement("td", "e");
  nest(row, cell);
  nest(body, row);
  nest(table, body);
  ASSERT_EQ(Remove(Element("table")), 0);
  ASSERT_EQ(Insert(Element("body"), Element("table"), table), 0);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(cell_value(cell, CSS_PROP_PADDING_LEFT), "9px");
  EXPECT_EQ(cell_value(cell, CSS_PROP_BORDER_TOP_COLOR), "#0000ff");
  EXPECT_EQ(cell_value(Element("td", 1), CSS_PROP_PADDING_LEFT), "6px");
  ExpectRecordsConsistent();

  // A script's new border restyles the table and its cells; the cells keep
  // their table's padding and colour, a script's cellpadding is refused.
  EXPECT_EQ(SetAttr(table, "border", "5"), 0);
  EXPECT_EQ(SetAttr(table, "cellpadding", "2"), -10);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Value(Box_GetRef(&tree_, RecordOf(table), ELEM_STYLE_FIRST),
                  CSS_PROP_BORDER_TOP_WIDTH),
            "5px");
  EXPECT_EQ(cell_value(cell, CSS_PROP_PADDING_LEFT), "9px");
  EXPECT_EQ(cell_value(cell, CSS_PROP_BORDER_TOP_COLOR), "#0000ff");
  ExpectRecordsConsistent();
}

// Every built element holds the very block it would write now: a block
// taken from an alike element (the same tag, matched rules, parent block
// and the attributes its presentational rules read) is the one its own
// cascade gives. Blocks are shared by content, so a fresh write finds the
// stored one. Left out: the root and BODY (built together) and what reads
// the build's passing state (a link's state, FONT's base font size).
void ExpectBlocksAsWritten(HtmlLayoutState* state, HtmlIncrementalBuild* build,
                           RenderTree* tree) {
  DomTree* dom = state->binding.tree;
  constexpr int kEnter = 1;  // the walk's edge entering a node
  TreeWalker w;
  Coll_TreeWalkInit(&w, dom->store.root, kEnter);
  CellRef node = 0;
  int edge = 0;
  int checked = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &node, &edge), node) {
    if (node == dom->store.root && edge != kEnter) break;
    if (edge != kEnter || Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) continue;
    const int32_t tag = Doc_HtmlTagOf(dom, node);
    auto record = static_cast<CellRef>(
        static_cast<DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
    if (tag < 0 || tag == HTML_TAG_A || tag == HTML_TAG_HTML || tag == HTML_TAG_BODY ||
        tag == HTML_TAG_FONT || !record || Box_Kind(tree, record) != BOX_KIND_ELEMENT)
      continue;
    CellRef parent = Html_EnclosingRecord(state, node);
    CellRef parent_block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                               ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                               : build->boxes.root_decls;
    const CssCascadeList* matched = nullptr;
    ASSERT_EQ(Html_MatchStyleRules(state, node, &matched), 0);
    CellRef fresh = 0;
    ASSERT_EQ(Html_BuildElementDecls(state, node, matched, parent_block, &fresh), 1);
    EXPECT_EQ(Box_GetRef(tree, record, ELEM_STYLE_FIRST), fresh)
        << "element " << checked << " (tag " << tag << ")";
    Css_ReleaseBlock(&fresh, state->page.decls);
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// Alike elements with attributes share declarations only while the
// attributes their rules read are equal, and each follows its own later
// changes: a class, a style, a table's border, an ALIGN changed under it.
TEST_F(DomChanges, AlikeElementsFollowTheirOwnAttributes) {
  author_ = ".c { text-align: center } .d { color: #010203 }";
  Build("<body><table border=1 cellpadding=2><tr><td>0<td align=right>1<td valign=top>2"
        "<tr><td>3<td align=right>4<td valign=bottom>5<td align=right width=9>5a"
        "<tr valign=top><td>6<td align=left>7<td bordercolor=red>7a<td bgcolor=#00ff00>7b"
        "<td nowrap>7c<td height=4>7d<td background=x.png>7e</table>"
        "<table cellpadding=7 bordercolor=blue><tr><td>8<td align=right>9</table>"
        "<table><tr bordercolor=red><td>t</table>"
        "<table border=1 cellpadding=9><tr><td>u<td align=right>w</table>"
        "<dl><dt id=a><em>x</em> <var>v</var><dt id=b><em>y</em><var>w</var></dl>"
        "<p align=center>p<p align=right>q<p align=center>r<p>s"
        "<ul><li>a<li>b<ul><li>c</ul></ul><ol type=a><li>d</ol><ol type=i><li>e</ol>"
        "<font size=+1>f</font><basefont size=5><font size=+1>g</font>"
        "<img border=2 src=a.png><img border=3 src=b.png><img border=2 src=c.png>"
        "<div class=c>d</div><div class=c style='color: #ff0000'>e</div><div class=c>f</div>"
        "</body>");
  ExpectBlocksAsWritten(&state_, &build_, &tree_);
  auto cell = [&](int nth) { return Box_GetRef(&tree_, RecordOf(Element("td", nth)), ELEM_STYLE_FIRST); };
  EXPECT_EQ(cell(0), cell(3));
  EXPECT_EQ(cell(1), cell(4));
  EXPECT_NE(cell(0), cell(1));
  EXPECT_NE(cell(2), cell(5));
  EXPECT_EQ(Value(cell(14), CSS_PROP_PADDING_LEFT), "7px");
  EXPECT_EQ(Value(cell(14), CSS_PROP_BORDER_TOP_COLOR), "#0000ff");
  // A table alike but for its padding: its cells are not the first table's.
  EXPECT_EQ(Value(cell(17), CSS_PROP_PADDING_LEFT), "9px");
  EXPECT_EQ(Value(cell(18), CSS_PROP_PADDING_LEFT), "9px");
  // The same FONT size after a BASEFONT is another size.
  auto font = [&](int nth) {
    return Value(Box_GetRef(&tree_, RecordOf(Element("font", nth)), ELEM_STYLE_FIRST),
                 CSS_PROP_FONT_SIZE);
  };
  EXPECT_EQ(font(0), "-4px");
  EXPECT_EQ(font(1), "-2px");

  EXPECT_EQ(SetAttr(Element("td", 4), "class", "c"), 0);
  EXPECT_EQ(SetAttr(Element("td", 3), "style", "color: #0000ff"), 0);
  EXPECT_EQ(SetAttr(Element("td", 0), "class", "d"), 0);
  EXPECT_EQ(SetAttr(Element("table"), "border", "5"), 0);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Value(cell(4), CSS_PROP_TEXT_ALIGN), "center");
  EXPECT_EQ(Value(cell(1), CSS_PROP_TEXT_ALIGN), "right");
  EXPECT_EQ(Value(cell(3), CSS_PROP_COLOR), "#0000ff");
  EXPECT_EQ(Value(cell(0), CSS_PROP_COLOR), "#010203");
  EXPECT_EQ(Value(Box_GetRef(&tree_, RecordOf(Element("table")), ELEM_STYLE_FIRST),
                  CSS_PROP_BORDER_TOP_WIDTH),
            "5px");
  ExpectBlocksAsWritten(&state_, &build_, &tree_);

  // An ALIGN the document changes under a cell: the cell is styled again.
  DomTree* dom = doc_.tree();
  NameRef ref = {};
  Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(dom), Doc_LookupHtmlAttr("align", 5));
  EXPECT_EQ(Doc_SetAttribute(dom, Element("td", 7), &ref, "center", 6, 0), 1);
  EXPECT_EQ(Doc_SetAttribute(dom, Element("td", 1), &ref, "left", 4, 0), 1);
  Doc_NameRefRelease(&ref);
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, Element("table"), 0), 0);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Value(cell(7), CSS_PROP_TEXT_ALIGN), "center");
  EXPECT_EQ(Value(cell(1), CSS_PROP_TEXT_ALIGN), "left");
  EXPECT_EQ(Value(cell(4), CSS_PROP_TEXT_ALIGN), "center");
  ExpectBlocksAsWritten(&state_, &build_, &tree_);
  ExpectRecordsConsistent();
}

// Markup replacing an element's children builds only the new children
// and frees the holder.
TEST_F(DomChanges, ReparseReplacesChildren) {
  Build("<body><div><p>old</p><p>older</p></div><p>after</p></body>");
  std::string expected = BoxesOf("<body><div><p>new</p></div><p>after</p></body>");
  Build("<body><div><p>old</p><p>older</p></div><p>after</p></body>");
  CellRef holder = NewElement("div");
  CellRef fresh = NewElement("p", "new");
  Coll_TreeDetach(&doc_.tree()->store, fresh);
  ASSERT_EQ(Doc_AppendChild(doc_.tree(), holder, fresh), 1);
  TheLog().calls.clear();
  ASSERT_EQ(Doc_LayoutReplaceWithFragment(&state_.binding, Element("div"), 0, holder, 0), 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Boxes(), expected);
  EXPECT_EQ(TheLog().Count("remove quiet"), 1);  // the holder
  EXPECT_EQ(state_.changes->subtree_builds, 1u);
  ExpectRecordsConsistent();
}

// A page module that keeps a removed element: the subtree stays whole
// under the holder of detached nodes.
TEST_F(DomChanges, KeptNodesStayWholeUnderTheHolder) {
  Build("<body><div><p>a</p><p>b</p></div></body>");
  state_.changes->questions.mayFree = [](void*, CellRef) { return 0; };
  CellRef div = Element("div");
  ASSERT_EQ(Remove(div), 0);
  Run();
  EXPECT_EQ(Parent(div), doc_.tree()->holder);
  EXPECT_TRUE(Child(div, 1));
  EXPECT_EQ(RecordOf(div), 0u);
  ExpectRecordsConsistent();
}

// Busy tests: a queued change covers its ranges and its parent.
TEST_F(DomChanges, BusyWhileQueued) {
  BuildPartial("<html><body><p>a</p><div><i>b</i></div><p>c");
  CellRef i = Element("i");
  CellRef p = Element("p");
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_REMOVE;
  e.parent = Element("div");
  e.removal_first = e.removal_last = i;
  state_.changes->entries.push_back(e);
  EXPECT_EQ(Doc_LayoutIsNodeBusy(&state_.binding, i), 1);
  EXPECT_EQ(Doc_LayoutIsNodeBusy(&state_.binding, Element("body")), 1);  // contains the parent
  EXPECT_EQ(Doc_LayoutIsNodeBusy(&state_.binding, p), 0);
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, i), 1);
  state_.changes->entries.back().flags |= HTML_CHANGE_AT_PARSE_POINT;
  EXPECT_EQ(Doc_LayoutIsNodeBusy(&state_.binding, i), 0);
  state_.changes->entries.back().current_element = p;
  EXPECT_EQ(Doc_LayoutIsParseNode(&state_.binding, p), 1);
  state_.changes->entries.clear();
}

// The wider busy test before anything is built: what the build will still
// lay out is busy, what it never lays out is not.
TEST_F(DomChanges, BusyUntilLaidOut) {
  EndBuild();
  Load(
      "<html><head><title>t</title><meta name=a content=b></head>"
      "<body><p>a</p><script>s</script></body></html>",
      {kDefaultSheet, "", ""});
  Begin();
  struct Case {
    const char* tag;
    int busy;
  } cases[] = {{"body", 1}, {"p", 1},    {"title", 0}, {"meta", 0},
               {"head", 0}, {"html", 0}, {"script", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, Element(c.tag)), c.busy) << c.tag;
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, NewElement("p")), 0);
  // A frame without scripts asks nothing.
  state_.page.frame_flags |= HTML_FRAME_SCRIPTS_OFF;
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, Element("p")), 0);
  state_.page.frame_flags = 0;
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, Element("p")), 0);
}

// The content of an OBJECT shown by a plug-in is never laid out: once the
// OBJECT is built its content is not busy (a script would wait for it for
// ever); the content of an OBJECT that shows it is laid out as usual.
TEST_F(DomChanges, ContentShownByAPlugInIsNotBusy) {
  EndBuild();
  Load("<html><body><object><p>in</p></object><object><p>fallback</p></object></body></html>",
       {kDefaultSheet, "", ""});
  Begin();
  static CellRef plugin_object = 0;
  plugin_object = Element("object");
  build_.boxes.object_shown = [](void*, CellRef node, CellRef* word) -> int32_t {
    *word = 0;
    return node == plugin_object ? HTML_OBJECT_PLUGIN : HTML_OBJECT_CONTENT;
  };
  ASSERT_EQ(Run(), 1);
  EXPECT_NE(RecordOf(Element("object")), 0u);
  EXPECT_EQ(RecordOf(Element("p")), 0u);  // never laid out
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, Element("p")), 0);
  EXPECT_NE(RecordOf(Element("p", 1)), 0u);
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(&state_.binding, Element("p", 1)), 0);
  // Nodes a script adds to it are not laid out either; the fallback
  // object's are.
  const CellRef added = NewElement("p", "added");
  ASSERT_EQ(Insert(plugin_object, 0, added), 0);
  const CellRef shown = NewElement("p", "shown");
  ASSERT_EQ(Insert(Element("object", 1), 0, shown), 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Parent(added), plugin_object);
  EXPECT_EQ(RecordOf(added), 0u);
  EXPECT_NE(RecordOf(shown), 0u);
  build_.boxes.object_shown = nullptr;
  plugin_object = 0;
}

// Restyles: a sheet change while loading installs the guard rule once and
// blocks on the sheets; after the build a restyle rebuilds the element.
TEST_F(DomChanges, Restyles) {
  BuildPartial("<html><body><p>a</p><div>b");
  int blocks = 0;
  state_.changes->questions.context = &blocks;
  state_.changes->questions.blockOnSheets = [](void* c) {
    ++*static_cast<int*>(c);
    return 1;
  };
  state_.changes->questions.reapplySheets = [](void*) { return 1; };
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, 0, HTML_RESTYLE_SHEETS), 0);
  EXPECT_TRUE(state_.changes->guard_installed);
  ASSERT_EQ(state_.changes->entries.size(), 1u);
  EXPECT_EQ(state_.changes->entries[0].flags & HTML_CHANGE_SHEETS_CHANGED,
            uint32_t{HTML_CHANGE_SHEETS_CHANGED});
  // The root contains the parser's position: later entries may overtake.
  EXPECT_TRUE(state_.changes->entries[0].flags & HTML_CHANGE_AT_PARSE_POINT);
  // Merged into the same new entry.
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, 0, HTML_RESTYLE_SHEETS | HTML_RESTYLE_IMAGES), 0);
  EXPECT_EQ(state_.changes->entries.size(), 1u);
  EXPECT_EQ(blocks, 1);
  // The guard rule hides every element.
  EXPECT_EQ(Prop("p", CSS_PROP_DISPLAY), "none!");
  state_.changes->entries.clear();
}

TEST_F(DomChanges, RestyleAfterTheBuildRebuildsTheElement) {
  Build("<body><p>a</p><div>b<b>c</b></div><table><tr><td>d</table></body>");
  std::string before = Boxes();
  CellRef div = Element("div");
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, div, 0), 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Boxes(), before);
  EXPECT_EQ(state_.changes->subtree_builds, 1u);
  ExpectRecordsConsistent();
  // The whole page: the root is built again from nothing. Without a page
  // that rebuilds its rule store no guard rule is installed.
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, 0, HTML_RESTYLE_SHEETS), 0);
  EXPECT_FALSE(state_.changes->guard_installed);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Boxes(), before);
  EXPECT_EQ(state_.changes->subtree_builds, 2u);
  ExpectRecordsConsistent();
}

// A restyle that applied the sheets again builds its element only once
// every sheet is ready: until then the element has no boxes (it shows
// nothing rather than showing without the page's rules).
TEST_F(DomChanges, ARestyledElementWaitsForTheSheets) {
  Build("<body><p>a</p><div>b<b>c</b></div><p>d</p></body>");
  int ready = 1;
  build_.questions.context = &ready;
  build_.questions.sheetsReady = [](void* c) { return *static_cast<int*>(c); };
  state_.changes->questions.reapplySheets = [](void* c) {
    *static_cast<int*>(c) = 0;  // the sheets come back later
    return 1;
  };
  state_.changes->questions.context = &ready;
  CellRef div = Element("div");
  ASSERT_EQ(Doc_LayoutRestyle(&state_.binding, div, HTML_RESTYLE_SHEETS), 0);
  for (int i = 0; i < 5; ++i) EXPECT_NE(Run(), 1);
  EXPECT_TRUE(state_.changes->subtree);
  EXPECT_EQ(Html_RenderRecordOf(&state_, div), 0u) << "built before the sheets";
  EXPECT_EQ(Boxes(), "html[body[p[\"a\"]p[\"d\"]]]");
  ready = 1;
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(state_.changes->subtree);
  EXPECT_NE(Html_RenderRecordOf(&state_, div), 0u);
  // The guard rule stays in this rule store (nothing rebuilds it), so the
  // element is built hidden.
  EXPECT_EQ(Prop("div", CSS_PROP_DISPLAY), "none!");
  ExpectRecordsConsistent();
}

// Attribute changes: which are allowed, and what each does.
TEST_F(DomChanges, AttributesAllowed) {
  struct Case {
    const char* tag;
    const char* attribute;
    int set;
    int remove;
  } cases[] = {
      {"p", "color", 0, 0},     {"p", "ondblclick", 0, 0},  {"p", "onabort", 0, 0},
      {"p", "onclick", 1, 0},   {"p", "class", 1, 0},       {"p", "style", 1, 0},
      {"a", "href", 1, 0},      {"p", "href", 0, 0},        {"input", "value", 1, 0},
      {"p", "value", 0, 0},     {"input", "checked", 1, 1}, {"option", "selected", 1, 1},
      {"iframe", "name", 0, 0}, {"form", "name", 1, 0},     {"script", "src", 1, 0},
      {"img", "src", 1, 0},     {"input", "type", 1, 0},    {"p", "type", 0, 0},
      {"input", "src", 1, 0},   {"p", "src", 0, 0},
      {"area", "shape", 1, 0},  {"area", "coords", 1, 0},   {"img", "usemap", 1, 0},
      {"td", "colspan", 1, 0},  {"th", "rowspan", 1, 0},    {"p", "colspan", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.attribute);
    int32_t tag = Doc_LookupHtmlTag(c.tag, int32_t(strlen(c.tag)))->id;
    int32_t attribute = Doc_LookupHtmlAttr(c.attribute, int32_t(strlen(c.attribute)))->id;
    EXPECT_EQ(Doc_MaySetHtmlAttribute(tag, attribute), c.set);
    EXPECT_EQ(Doc_MayRemoveHtmlAttribute(tag, attribute), c.remove);
  }
}

struct Page {
  FormStore store = {};
  std::map<CellRef, CellRef> records;  // DOM node -> form record
  std::vector<std::string> events;
  StrAtom link = nullptr;
  int repaints = 0;
  int areas = 0;
  int fail_names = 0;
};

HtmlAttributeQuestions QuestionsFor(Page* page) {
  HtmlAttributeQuestions q = {};
  q.context = page;
  q.formStore = [](void* c) { return &static_cast<Page*>(c)->store; };
  q.formRecordOf = [](void* c, CellRef node) {
    auto& records = static_cast<Page*>(c)->records;
    auto found = records.find(node);
    return found == records.end() ? CellRef{0} : found->second;
  };
  q.setEventText = [](void* c, CellRef, int32_t code, const char* text, int32_t length) {
    static_cast<Page*>(c)->events.push_back(std::to_string(code) + ":" +
                                            std::string(text, size_t(length)));
    return 1;
  };
  q.registerNames = [](void* c, CellRef) { return static_cast<Page*>(c)->fail_names ? 0 : 1; };
  q.updateLink = [](void* c, CellRef, StrAtom url) {
    Page* page = static_cast<Page*>(c);
    if (page->link) Str_AtomRelease(page->link);
    page->link = Str_AtomAddRef(url);
    return 1;
  };
  q.repaint = [](void* c, CellRef) { ++static_cast<Page*>(c)->repaints; };
  q.updateArea = [](void* c, CellRef) {
    ++static_cast<Page*>(c)->areas;
    return 1;
  };
  return q;
}

TEST_F(DomChanges, AttributeReactions) {
  Build(
      "<body><form enctype=x><input id=i name=n value=v checked><input type=text></form>"
      "<a href=a.html>l</a><p onclick=old>p</p>"
      "<map name=m><area href=x coords=0,0,5,5></map></body>");
  state_.page.base_url = Str_AtomFromCStr("http://host/dir/");
  TreeStore scheme_store;
  SchemeRegistry schemes;
  ASSERT_EQ(Coll_TreeInit(&scheme_store), 1);
  ASSERT_EQ(Url_InitSchemeRegistry(&schemes, &scheme_store), 1);
  state_.page.schemes = &schemes;
  Page page;
  TreeStore forms = {};
  ASSERT_EQ(Coll_TreeInit(&forms), 1);
  ASSERT_EQ(Form_InitStore(&page.store, &forms, 0, nullptr), 1);
  FormRecord form_desc = {};
  CellRef form = Form_NewFormRecord(&page.store, &form_desc);
  ASSERT_TRUE(form);
  ControlDesc desc;
  Form_InitControlDesc(&desc, static_cast<intptr_t>(Element("input")), 0);
  desc.kind = FORM_KIND_CHECKBOX;
  desc.form = form;
  CellRef control = Form_CreateControl(&page.store, &desc);
  ASSERT_TRUE(control);
  page.records[Element("form")] = form;
  page.records[Element("input")] = control;
  HtmlAttributeQuestions questions = QuestionsFor(&page);
  ASSERT_EQ(Html_SetAttributeQuestions(&state_, &questions), 1);

  // Not allowed: nothing stored.
  EXPECT_EQ(SetAttr(Element("p"), "color", "red"), -10);
  EXPECT_EQ(Attr(Element("p"), "color"), "<none>");
  EXPECT_EQ(SetAttr(Element("p"), "ondblclick", "x()"), -10);
  EXPECT_EQ(RemoveAttr(Element("input"), "value"), -10);
  // TYPE of an INPUT with its control: refused, the old value kept.
  EXPECT_EQ(SetAttr(Element("input"), "type", "radio"), -10);
  EXPECT_EQ(Attr(Element("input"), "type"), "<none>");
  EXPECT_EQ(SetAttr(Element("input", 1), "type", "password"), 0);
  EXPECT_EQ(Attr(Element("input", 1), "type"), "password");
  // ENCTYPE: case ignored.
  EXPECT_EQ(SetAttr(Element("form"), "enctype", "TEXT/PLAIN"), 0);
  EXPECT_EQ(Form_Form(&page.store, form)->encoding, FORM_ENC_TEXT_PLAIN);
  EXPECT_EQ(SetAttr(Element("form"), "enctype", "application/x-www-form-urlencoded"), 0);
  EXPECT_EQ(Form_Form(&page.store, form)->encoding, FORM_ENC_URLENCODED);
  EXPECT_EQ(SetAttr(Element("form"), "enctype", "Multipart/Form-Data"), 0);
  EXPECT_EQ(Form_Form(&page.store, form)->encoding, FORM_ENC_MULTIPART);
  // CHECKED: the default state follows; removing it clears the default.
  EXPECT_EQ(RemoveAttr(Element("input"), "checked"), 0);
  EXPECT_EQ(Attr(Element("input"), "checked"), "<none>");
  int on = 1;
  Form_GetChecked(&page.store, control, &on, FORM_SET_DEFAULT);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(SetAttr(Element("input"), "checked", nullptr), 0);
  Form_GetChecked(&page.store, control, &on, FORM_SET_DEFAULT);
  EXPECT_EQ(on, 1);
  // An event attribute replaces the handler's text.
  EXPECT_EQ(SetAttr(Element("p"), "onclick", "fresh()"), 0);
  EXPECT_EQ(page.events, std::vector<std::string>{"3:fresh()"});
  EXPECT_EQ(Attr(Element("p"), "onclick"), "fresh()");
  // HREF: the link gets the resolved URL.
  EXPECT_EQ(SetAttr(Element("a"), "href", "b.html#f"), 0);
  ASSERT_TRUE(page.link);
  EXPECT_STREQ(Str_AtomText(page.link), "http://host/dir/b.html#f");
  // SHAPE and COORDS of an AREA reach its map; elsewhere they are stored.
  EXPECT_EQ(SetAttr(Element("area"), "shape", "circle"), 0);
  EXPECT_EQ(SetAttr(Element("area"), "coords", "5,5,5"), 0);
  EXPECT_EQ(SetAttr(Element("p"), "coords", "1,2"), 0);
  EXPECT_EQ(page.areas, 2);
  EXPECT_EQ(Attr(Element("area"), "coords"), "5,5,5");
  // A reaction that fails puts the old value back.
  page.fail_names = 1;
  EXPECT_EQ(SetAttr(Element("input"), "id", "j"), -6);
  EXPECT_EQ(Attr(Element("input"), "id"), "i");
  EXPECT_EQ(SetAttr(Element("p"), "id", "k"), -6);
  EXPECT_EQ(Attr(Element("p"), "id"), "<none>");

  if (page.link) Str_AtomRelease(page.link);
  Str_AtomRelease(state_.page.base_url);
  state_.page.base_url = nullptr;
  Form_FreeStore(&page.store);
  Coll_TreeTerm(&forms);
  state_.page.schemes = nullptr;
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&scheme_store);
}

#ifdef LARK_LAYOUT_STAND_INS
// CLASS restyles the element and every descendant; WIDTH the element
// alone. The change level decides the work: a repaint, a reformat, or a
// rebuild through the queue. Layout's restyle is a recording stand-in here,
// which reports the levels asked for and counts its calls.
TEST_F(DomChanges, RestyleByChangeLevel) {
  author_ = ".x p { color: red } .y { display: block }";
  Build("<body><div><p>a</p><p>b<b>c</b></p></div><span>s</span></body>");
  Page page;
  HtmlAttributeQuestions questions = QuestionsFor(&page);
  questions.formStore = nullptr;
  ASSERT_EQ(Html_SetAttributeQuestions(&state_, &questions), 1);
  TheLog().compare = [](uint32_t, uint32_t, uint32_t*) { return int32_t{CSS_CHANGE_REPAINT}; };
  TheLog().merges = 0;
  EXPECT_EQ(SetAttr(Element("div"), "class", "x"), 0);
  EXPECT_EQ(TheLog().merges, 4);  // DIV, two P, B
  EXPECT_EQ(page.repaints, 1);
  TheLog().merges = 0;
  EXPECT_EQ(SetAttr(Element("div"), "width", "20"), 0);
  EXPECT_EQ(TheLog().merges, 1);
  // Nothing changed: no work.
  TheLog().compare = [](uint32_t, uint32_t, uint32_t*) { return int32_t{CSS_CHANGE_NONE}; };
  page.repaints = 0;
  int restyled = TheLog().restyled_subtrees;
  EXPECT_EQ(SetAttr(Element("div"), "style", "color: red"), 0);
  EXPECT_EQ(page.repaints, 0);
  EXPECT_EQ(TheLog().restyled_subtrees, restyled);
  // Blinking added raises a repaint to a reformat.
  TheLog().compare = [](uint32_t, uint32_t, uint32_t*) { return int32_t{CSS_CHANGE_REPAINT}; };
  TheLog().blink_added = 1;
  EXPECT_EQ(SetAttr(Element("div"), "style", "text-decoration: blink"), 0);
  EXPECT_EQ(page.repaints, 0);
  TheLog().blink_added = 0;
  // A rebuild is queued and built again.
  TheLog().compare = [](uint32_t, uint32_t, uint32_t*) { return int32_t{CSS_CHANGE_REBUILD}; };
  EXPECT_EQ(SetAttr(Element("span"), "class", "y"), 0);
  ASSERT_EQ(state_.changes->entries.size(), 1u);
  EXPECT_EQ(state_.changes->entries[0].kind, HTML_CHANGE_RESTYLE);
  TheLog().compare = nullptr;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(state_.changes->entries.empty());
  EXPECT_NE(Boxes().find("span[\"s\"]"), std::string::npos);
  ExpectRecordsConsistent();
}
#endif  // LARK_LAYOUT_STAND_INS

// Random edits between format steps: the render records stay consistent
// with the DOM, and once settled the page shows what a fresh build of
// its DOM shows.
TEST_F(DomChanges, RandomEditSequences) {
  const char* kTags[] = {"p", "div", "b", "i", "span"};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Build("<body><p>a<b>b</b>c</p><div><p>d</p>e</div><p>f</p></body>");
    for (int step = 0; step < 12; ++step) {
      std::vector<CellRef> nodes;
      TreeWalker w;
      Coll_TreeWalkInit(&w, Element("body"), 1);
      CellRef at = 0;
      int edge = 0;
      while (Coll_TreeWalkNext(&w, &doc_.tree()->store, &at, &edge), at) {
        if (at == Element("body") && edge == 0) break;
        if (edge == 1 && at != Element("body")) nodes.push_back(at);
      }
      CellRef body = Element("body");
      auto pick = [&]() { return nodes.empty() ? body : nodes[random() % nodes.size()]; };
      CellRef target = pick();
      CellRef element_parent =
          Doc_NodeType(doc_.tree(), target)->kind == DOM_KIND_ELEMENT ? target : Parent(target);
      // Blocks go only where the parser would leave them: under BODY or DIV.
      int32_t parent_tag = Doc_HtmlTagOf(doc_.tree(), element_parent);
      bool takes_blocks = parent_tag == HTML_TAG_BODY || parent_tag == HTML_TAG_DIV;
      auto is_block = [&](CellRef n) {
        int32_t tag = Doc_HtmlTagOf(doc_.tree(), n);
        return tag == HTML_TAG_P || tag == HTML_TAG_DIV;
      };
      switch (random() % 4) {
        case 0: {
          const char* tag = kTags[random() % 5];
          if (!takes_blocks && (tag[0] == 'p' || tag[0] == 'd')) tag = "b";
          Insert(element_parent, 0, NewElement(tag, "n"));
          break;
        }
        case 1:
          if (target != body) Remove(target);
          break;
        case 2: {
          CellRef moved = pick();
          if (moved != body && (takes_blocks || !is_block(moved)) &&
              !(is_block(moved) && parent_tag == HTML_TAG_P))
            Insert(element_parent, 0, moved);
          break;
        }
        default:
          SetAttr(element_parent, "class", random() % 2 ? "x" : "y");
          break;
      }
      Run();
      ExpectRecordsConsistent();
    }
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(state_.changes->entries.empty());
    std::string edited = Boxes();
    std::string markup = doc_.Serialize(Doc_RootElement(doc_.tree()), 0, DOC_SERIALIZE_OUTER);
    EXPECT_EQ(BoxesOf(markup), edited) << markup;
  }
}

}  // namespace
}  // namespace html_test
