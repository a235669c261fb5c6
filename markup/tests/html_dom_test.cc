// HTML elements of a tree: descriptors, document structure, the FORM and
// "_end-form" pair, the builder tests, escaping and the serialiser (with
// serialise, parse again, compare), and the handler slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "markup/html_dom.h"
#include "markup/tests/sink_harness.h"

namespace {

using sink_test::SinkDocument;

// One document is parsed into again and again; lookups and serialising refer to the latest parse,
// so a node has to be found anew after each one.
class HtmlDom : public testing::Test {
 protected:
  // Parses and returns the markup of the first element with the tag. Without the outer flag this
  // is its content alone. A missing element is reported and gives an empty string, so node 0 never
  // reaches the serialiser.
  std::string Inner(const std::string& html, int32_t tag, uint32_t flags = 0) {
    doc_.Parse(html);
    CellRef node = doc_.Find(tag);
    EXPECT_NE(node, 0u) << html;
    return node ? doc_.Serialize(node, 0, flags) : "";
  }
  SinkDocument doc_;
};

TEST_F(HtmlDom, EscapesTextAndQuotesAttributes) {
  // Seven markup characters, each written as its entity.
  EXPECT_EQ(Inner("<p>a&lt;b &amp; c&gt;\"d\"'e'</p>", HTML_TAG_P),
            "a&lt;b &amp; c&gt;&quot;d&quot;&apos;e&apos;");
  // Double quotes are the default delimiter, and a value holding a double quote gets single ones.
  // An attribute without a value is written with an empty one, and the reference in a&amp;b comes
  // out as it was written. The name Foo, not in lower case, keeps its spelling.
  struct Case {
    const char* html;
    const char* markup;
  } cases[] = {
      {"<div title='say \"hi\"'></div>", "<div title='say \"hi\"'></div>"},
      {"<div title=\"it's\"></div>", "<div title=\"it's\"></div>"},
      {"<div title></div>", "<div title=\"\"></div>"},
      {"<div title=\"\"></div>", "<div title=\"\"></div>"},
      // Both quote kinds (an unquoted value): the delimiting one becomes a reference.
      {"<div title=a\"b'c></div>", "<div title='a\"b&apos;c'></div>"},
      {"<div title=\"a&amp;b\" id=x></div>", "<div title=\"a&amp;b\" id=\"x\"></div>"},
      {"<embed Foo=1 src=s>", "<embed Foo=\"1\" src=\"s\">"},
  };
  // The explicit BODY start puts each fragment in BODY, whose content is then exactly the
  // fragment's own markup.
  for (const Case& c : cases)
    EXPECT_EQ(Inner(std::string("<body>") + c.html, HTML_TAG_BODY), c.markup) << c.html;
}

TEST_F(HtmlDom, SerialisesRangesWithTheirRules) {
  // The FORM start closes the P, so the FORM becomes its sibling. The "x" directly in a row stays
  // where it stands and is not moved out of the table.
  doc_.Parse("<p>a<br>b<form id=f><input name=n>c</form>d<table><tr>x<td>y</table>");
  CellRef p = doc_.Find(HTML_TAG_P);
  CellRef form = doc_.Find(HTML_TAG_FORM);
  CellRef br = doc_.Find(HTML_TAG_BR);
  ASSERT_NE(form, 0u);
  EXPECT_EQ(doc_.Serialize(p, 0, 0), "a<br>b");
  // Self-closing affects only elements that cannot have content, such as BR; P still gets its end
  // tag.
  EXPECT_EQ(doc_.Serialize(p, 0, DOC_SERIALIZE_SELF_CLOSE | DOC_SERIALIZE_OUTER),
            "<p>a<br />b</p>");
  EXPECT_EQ(doc_.Serialize(br, 0, DOC_SERIALIZE_OUTER), "<br>");
  EXPECT_EQ(doc_.Serialize(br, 0, DOC_SERIALIZE_OUTER | DOC_SERIALIZE_SELF_CLOSE), "<br />");
  // A form runs to its end marker, which writes "</form>".
  EXPECT_EQ(doc_.Serialize(form, 0, DOC_SERIALIZE_OUTER),
            "<form id=\"f\"><input name=\"n\">c</form>");
  EXPECT_EQ(doc_.Serialize(Doc_RootSecondChild(doc_.tree()), 0, 0),
            "<p>a<br>b</p><form id=\"f\"><input name=\"n\">c</form>d"
            "<table><tbody><tr>x<td>y</td></tr></tbody></table>");
  // Only the text nodes in document order: a, b, c, d, x and y, with no tags and nothing put
  // between them.
  EXPECT_EQ(doc_.Serialize(Doc_RootElement(doc_.tree()), 0, DOC_SERIALIZE_TEXT_ONLY), "abcdxy");
  // A range from one node to the leaving of a later one (the form's content
  // and end marker lie inside it).
  EXPECT_EQ(doc_.Serialize(br, form, DOC_SERIALIZE_OUTER),
            "<br>b</p><form id=\"f\"><input name=\"n\">c</form>");
  // Without the outer flag the BR that starts the range is left out, but everything after it is
  // written, including the end tag of the P whose start lies before the range.
  EXPECT_EQ(doc_.Serialize(br, form, 0), "b</p><form id=\"f\"><input name=\"n\">c</form>");
}

TEST_F(HtmlDom, RemovedAndPseudoElements) {
  doc_.Parse("<div>a<span>b</span>c</div>");
  DomTree* tree = doc_.tree();
  CellRef span = doc_.Find(HTML_TAG_SPAN);
  CellRef div = doc_.Find(HTML_TAG_DIV);
  auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, span));
  // Only the name word in the node is swapped; the SPAN keeps its child. The removed name hides
  // the whole subtree, so "b" goes too, while the ignored name below hides just the tags and
  // leaves "abc".
  payload->name.word = Doc_HtmlPseudoElement(HTML_PSEUDO_REMOVED);
  EXPECT_EQ(doc_.Serialize(div, 0, DOC_SERIALIZE_OUTER), "<div>ac</div>");
  // The payload is fetched again after the serialiser has run, as the pointer from before is not
  // assumed to hold across that call.
  payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, span));
  payload->name.word = Doc_HtmlPseudoElement(HTML_PSEUDO_IGNORED);
  EXPECT_EQ(doc_.Serialize(div, 0, DOC_SERIALIZE_OUTER), "<div>abc</div>");
}

TEST_F(HtmlDom, DescriptorsAndFallback) {
  doc_.Parse("<p>x</p>");
  DomTree* tree = doc_.tree();
  CellRef p = doc_.Find(HTML_TAG_P);
  NameText name{nullptr, 0};
  // The name comes back as a pointer and a length, so the check builds its string from both.
  const HtmlElementInfo* info = Doc_HtmlElementInfo(Doc_NodePayload(tree, p), &name);
  EXPECT_EQ(Doc_NameId(info), HTML_TAG_P);
  EXPECT_EQ(std::string(name.text, size_t(name.length)), "p");
  // An element of another vocabulary, and a text node, give the fallback.
  NameRef smil{Doc_FindVocabulary(tree->settings->registry, VOCAB_SMIL),
               Doc_VocabElementAt(VOCAB_SMIL, 0)};
  // Made from a SMIL name, so the HTML tables have no descriptor for it. The fallback has id -1
  // and block class, and its name contains angle brackets that no real tag name could have.
  CellRef other = Doc_NewElement(tree, &smil, 0, -1);
  ASSERT_NE(other, 0u);
  info = Doc_HtmlElementInfo(Doc_NodePayload(tree, other), &name);
  EXPECT_EQ(Doc_NameId(info), -1);
  EXPECT_EQ(info->element_class, uint32_t(HTML_CLASS_BLOCK));
  EXPECT_EQ(std::string(name.text, size_t(name.length)), ">UNKNOWN<");
  CellRef text = Coll_TreeLinks(&tree->store, p)->first_child;
  EXPECT_EQ(Doc_HtmlTagOf(tree, text), -1);
  // A generic (interned) name the HTML tables know reads as HTML.
  NameRef generic;
  // A name built from text is interned and holds a reference that must be released below. The SMIL
  // name comes straight from a vocabulary table and needs no release.
  ASSERT_EQ(Doc_NameRefInitText(
                &generic, Doc_FindVocabulary(tree->settings->registry, VOCAB_GENERIC), "TABLE", 5),
            1);
  EXPECT_EQ(Doc_NameId(Doc_HtmlElementInfoOfName(&generic, nullptr)), HTML_TAG_TABLE);
  Doc_NameRefRelease(&generic);
  // Not in a document.
  Doc_AppendChild(tree, tree->holder, other);
  // A detached element under the holder is its own topmost node, which is how it is told from one
  // in the document, whose owner is the store's root. No node gives 0.
  EXPECT_EQ(Doc_OwnerRoot(tree, other), other);
  EXPECT_EQ(Doc_OwnerRoot(tree, text), tree->store.root);
  EXPECT_EQ(Doc_OwnerRoot(tree, 0), 0u);
  EXPECT_EQ(Doc_RootFirstChild(tree), doc_.Find(HTML_TAG_HEAD));
  EXPECT_EQ(Doc_RootSecondChild(tree), doc_.Find(HTML_TAG_BODY));
}

// An element's tag is the id of its descriptor, for every node a tree
// holds: HTML elements, elements of another vocabulary or with an interned
// name, text, the document node, and no node. The HTML elements the parser
// made carry their descriptor as their word.
TEST_F(HtmlDom, TagOfIsTheDescriptorsId) {
  doc_.Parse("<table><tr><td>a<b>b</b><form><input></form></table><p>c<!--d-->e<pre>f</pre>");
  DomTree* tree = doc_.tree();
  const VocabularyRegistry* registry = tree->settings->registry;
  NameRef smil{Doc_FindVocabulary(registry, VOCAB_SMIL), Doc_VocabElementAt(VOCAB_SMIL, 0)};
  NameRef generic;
  ASSERT_EQ(Doc_NameRefInitText(&generic, Doc_FindVocabulary(registry, VOCAB_GENERIC), "TABLE", 5),
            1);
  CellRef body = doc_.Find(HTML_TAG_BODY);
  ASSERT_NE(body, 0u);
  CellRef generic_node = 0;
  // The order of the two names matters: the last element made is the one with the interned name,
  // and generic_node must end up naming it.
  for (const NameRef* name : {&smil, &generic}) {
    CellRef made = Doc_NewElement(tree, name, 0, -1);
    ASSERT_NE(made, 0u);
    Doc_AppendChild(tree, body, made);
    generic_node = made;
  }
  // The elements keep what they need of the name, so the local reference can go before the tree is
  // walked.
  Doc_NameRefRelease(&generic);
  int32_t seen = 0, elements = 0;
  // Visits nodes in document order without recursion or a stack: down to the first child if there
  // is one, otherwise up to the nearest ancestor with a next sibling. Climbing past the root gives
  // 0 and ends the loop.
  for (CellRef node = tree->store.root; node != 0;) {
    ++seen;
    const int32_t tag = Doc_HtmlTagOf(tree, node);
    EXPECT_EQ(tag, Doc_NameId(Doc_HtmlNodeInfo(tree, node))) << "node " << seen;
    const HtmlElementInfo* word = Doc_HtmlWordRecord(tree, node);
    if (word != nullptr) {
      EXPECT_EQ(word, Doc_HtmlNodeInfo(tree, node)) << "node " << seen;
    }
    // The interned TABLE is the one exception: it has an HTML tag because its name is looked up,
    // but it does not have to carry the descriptor as its word.
    if (tag >= 0 && node != generic_node) {
      EXPECT_NE(word, nullptr) << "node " << seen;
    }
    if (tag >= 0) ++elements;
    const TreeLinks* links = Coll_TreeLinks(&tree->store, node);
    if (links->first_child != 0) {
      node = links->first_child;
      continue;
    }
    while (node != 0 && Coll_TreeLinks(&tree->store, node)->next == 0)
      node = Coll_TreeLinks(&tree->store, node)->parent;
    if (node != 0) node = Coll_TreeLinks(&tree->store, node)->next;
  }
  EXPECT_GT(seen, elements);
  // Shows that the walk did not stop early. HTML, HEAD, BODY, TABLE, the implied TBODY, TR, TD, B,
  // FORM, INPUT, P and PRE alone make twelve.
  EXPECT_GE(elements, 12);
  EXPECT_EQ(Doc_HtmlTagOf(tree, 0), -1);
  EXPECT_EQ(Doc_HtmlTagOf(tree, tree->store.root), -1);
}

TEST_F(HtmlDom, FormsAndTheirEnds) {
  // The first FORM ends inside a table cell, and its marker is a node of its own there. Which form
  // a control belongs to therefore depends on document order up to that marker, not on nesting
  // alone.
  doc_.Parse(
      "<form id=a><table><tr><td><input name=i></form><input name=j><form id=b></form>"
      "<input name=k>");
  DomTree* tree = doc_.tree();
  CellRef first = doc_.Find(HTML_TAG_FORM);
  std::vector<CellRef> inputs;
  std::vector<CellRef> ends;
  for (CellRef n = tree->store.root; n != 0;) {
    int32_t tag = Doc_HtmlTagOf(tree, n);
    if (tag == HTML_TAG_INPUT) inputs.push_back(n);
    if (tag == HTML_TAG_END_FORM) ends.push_back(n);
    CellRef next = Coll_TreeLinks(&tree->store, n)->first_child;
    // The same walk as above in another shape: if there is no child, take the next sibling,
    // climbing until one is found or the root has been left, which makes both variables 0.
    while (next == 0 && n != 0) {
      next = Coll_TreeLinks(&tree->store, n)->next;
      if (next == 0) n = Coll_TreeLinks(&tree->store, n)->parent;
    }
    n = next;
  }
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(Doc_FindEnclosingForm(tree, inputs[0]), first);
  EXPECT_EQ(Doc_FindEnclosingForm(tree, inputs[1]), 0u);  // after the first form's end
  EXPECT_EQ(Doc_FindEnclosingForm(tree, inputs[2]), 0u);
  // Starting from the form gives its own marker; a node that is not a form gives 0.
  EXPECT_EQ(Doc_FormEndOf(tree, first), ends[0]);
  EXPECT_EQ(Doc_FormEndOf(tree, inputs[0]), 0u);
  EXPECT_EQ(Doc_FindFormEnd(tree, inputs[1]), 0u);  // the second form comes first
}

TEST_F(HtmlDom, BuilderTests) {
  doc_.Parse("<p>a</p><div>b</div>");
  DomTree* tree = doc_.tree();
  CellRef head = doc_.Find(HTML_TAG_HEAD), body = doc_.Find(HTML_TAG_BODY);
  CellRef p = doc_.Find(HTML_TAG_P), div = doc_.Find(HTML_TAG_DIV);
  // A range of ordinary siblings may be moved, but not one made of HEAD and BODY. A first node of
  // 0 is no reason to refuse.
  EXPECT_EQ(Doc_CanRelocateRange(tree, p, div), 1);
  EXPECT_EQ(Doc_CanRelocateRange(tree, head, body), 0);
  EXPECT_EQ(Doc_CanRelocateRange(tree, 0, div), 1);
  // Descriptors are taken straight from the tables, and node 0 is passed with them below, so the
  // answers depend on tag and attribute alone and not on any element in the tree.
  auto el = [](int32_t tag) { return Doc_HtmlElementInfoAt(nullptr, tag); };
  auto at = [](int32_t id) { return Doc_HtmlAttrInfoAt(0, 0, nullptr, id); };
  // The pairs are chosen for contrast: HREF is settable on A but not on LINK, SRC on SCRIPT but
  // not on IMG, NAME on INPUT but not on IFRAME. Only CHECKED and SELECTED are removable, and both
  // are settable too.
  struct Case {
    int32_t tag, attr;
    int settable, removable;
  } cases[] = {
      {HTML_TAG_DIV, HTML_ATTR_CLASS, 1, 0},     {HTML_TAG_DIV, HTML_ATTR_ONCLICK, 1, 0},
      {HTML_TAG_INPUT, HTML_ATTR_CHECKED, 1, 1}, {HTML_TAG_OPTION, HTML_ATTR_SELECTED, 1, 1},
      {HTML_TAG_IFRAME, HTML_ATTR_NAME, 0, 0},   {HTML_TAG_INPUT, HTML_ATTR_NAME, 1, 0},
      {HTML_TAG_A, HTML_ATTR_HREF, 1, 0},        {HTML_TAG_LINK, HTML_ATTR_HREF, 0, 0},
      {HTML_TAG_SCRIPT, HTML_ATTR_SRC, 1, 0},    {HTML_TAG_IMG, HTML_ATTR_SRC, 0, 0},
      {HTML_TAG_BUTTON, HTML_ATTR_TYPE, 1, 0},   {HTML_TAG_OPTION, HTML_ATTR_VALUE, 1, 0},
      {HTML_TAG_DIV, HTML_ATTR_VALUE, 0, 0},     {HTML_TAG_DIV, HTML_ATTR_ALIGN, 0, 0},
      {HTML_TAG_DIV, HTML_ATTR_ONABORT, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Doc_IsBuilderSettableAttribute(tree, 0, el(c.tag), at(c.attr)), c.settable)
        << c.tag << "/" << c.attr;
    EXPECT_EQ(Doc_IsBuilderRemovableAttribute(tree, 0, el(c.tag), at(c.attr)), c.removable);
  }
}

TEST(HandlerSlots, BindFindAndFull) {
  DocHandlerSlots slots;
  Doc_InitHandlerSlots(&slots);
  // Only the addresses are used, as distinct handler pointers; the values are never read.
  int handlers[9];
  int32_t slot = 7;
  // A miss while there is room returns null but reports the free slot, here 0, where a new entry
  // could go.
  EXPECT_EQ(Doc_MultiDocFindHandler(&slots, 10, &slot), nullptr);
  EXPECT_EQ(slot, 0);
  // Starts out non-null so that the check below proves a first binding writes null here and does
  // not just leave it alone.
  void* previous = &slot;
  ASSERT_EQ(Doc_MultiDocBindHandler(&slots, 10, &handlers[0], 100, &previous), 1);
  EXPECT_EQ(previous, nullptr);
  // Binding an id again replaces its handler in place and hands back the old one. The largest
  // instance is a running maximum, so 50 after 100 leaves it at 100.
  ASSERT_EQ(Doc_MultiDocBindHandler(&slots, 10, &handlers[1], 50, &previous), 1);
  EXPECT_EQ(previous, &handlers[0]);
  EXPECT_EQ(slots.largest_instance, 100);
  // Ids 12 to 18 add seven entries to the one for id 10, which fills all eight slots.
  for (int i = 2; i < 9; ++i)
    ASSERT_EQ(Doc_MultiDocBindHandler(&slots, 10 + i, &handlers[i], 200, nullptr), 1);
  EXPECT_EQ(slots.largest_instance, 200);
  DocHandlerSlots before = slots;
  // A refused bind must change nothing: the maximum stays at 200 although 900 was offered.
  EXPECT_EQ(Doc_MultiDocBindHandler(&slots, 99, &handlers[0], 900, nullptr), 0);
  EXPECT_EQ(slots.largest_instance, before.largest_instance);
  EXPECT_EQ(Doc_MultiDocFindHandler(&slots, 99, &slot), nullptr);
  // Unlike the first miss, there is no free slot left to report, so the index is -1.
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(Doc_MultiDocFindHandler(&slots, 12, &slot), &handlers[2]);
  // Id 12 was the second distinct id bound; binding id 10 twice used up one slot only.
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(Doc_MultiDocFindHandler(&slots, -1, nullptr), nullptr);
}

// Serialise, parse the markup again, serialise again: the same markup and
// the same tree, and an attribute value never spills into other attributes.
TEST_F(HtmlDom, SerialisedMarkupReadsBackTheSame) {
  // The inputs leave out end tags, quotes and implied elements on purpose, so the first markup
  // usually differs from the input. That is why the comparison starts from the first markup and
  // not from the source.
  const char* cases[] = {
      "<p>one<b>two</b> three</p><div class=a id=\"b\">x &amp; y &lt; z</div>",
      "<ul><li>a<li>b<ol><li>c</ol></ul><dl><dt>t<dd>d</dl>",
      "<table border=1><caption>c</caption><tr><th>h<td>d</table>",
      ("<form action=x><input name=a value=\"q'q\"><select name=s><option selected>o</select>"
       "<textarea>t</textarea></form>"),
      "<p title=a\"b'c onclick=\"f('x')\">q</p><img alt='1\"2' src=i.png>",
      "<pre>line\n  indented</pre><blockquote>b</blockquote><a href=\"a?b=1&amp;c=2\">l</a>",
      "<div title=\"&quot;x&quot;\">&lt;tag&gt; &quot;q&quot; &apos;s&apos;</div>",
      "<h1>h</h1><hr><p>a<br>b</p><span lang=en>s</span><font color=red>f</font>",
  };
  for (const char* html : cases) {
    sink_test::ParseResult first = doc_.Parse(html);
    ASSERT_FALSE(first.failed);
    sink_test::ParseResult second = doc_.Parse(first.serialized);
    EXPECT_EQ(second.serialized, first.serialized) << html;
    // Stored values may differ in spelling once (a quote written as a
    // reference, an empty value for a missing one), then the tree is stable.
    EXPECT_EQ(doc_.Parse(second.serialized).dump, second.dump) << html;
  }
  // The value holding both quote kinds stays one attribute.
  sink_test::ParseResult r = doc_.Parse(doc_.Parse("<p title=a\"b'c id=i>q</p>").serialized);
  // The dump shows the stored value: references in attribute values are kept as written, so the
  // single quote remains &apos; after the second parse. The id attribute is still separate, so the
  // delimiter did not end the value too soon.
  EXPECT_EQ(r.dump, "html(head,body(p[title=a\"b&apos;c id=i](\"q\")))");
}

}  // namespace
