// The HTML content sink on real trees: tables of snippets and the trees
// they build, each also fed cut at every byte position and in random
// chunks (same tree); the element handling that reaches the page (title,
// style sheets, base, declared charsets); framesets real and flattened;
// and failures that stop the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/html_attrs.names.h"
#include "markup/html_elements.names.h"
#include "markup/tests/sink_harness.h"
#include "markup/vocabulary.h"

namespace {

using sink_test::ParseResult;
using sink_test::SinkDocument;

// A piece of markup paired with the tree it must build. In the dump, parentheses hold children,
// brackets hold attributes, and each quoted string is one text node, so "a","b" and "ab" are
// different results. Both members are bare pointers, so the strings behind them must outlive the
// ExpectTree call.
struct Snippet {
  const char* html;
  const char* tree;  // the dump of the document's children
};

// Feeds the snippet whole, cut once at every position and in random
// chunks: every way gives the expected tree.
void ExpectTree(SinkDocument& doc, const Snippet& c, const HtmlSinkOptions* options = nullptr) {
  // The whole parse is compared with the expected string, and the other ways of feeding are
  // compared with the whole parse. A wrong expectation therefore reports once instead of at each
  // cut. The ASSERTs return from this helper alone, so a test that loops over snippets goes on
  // with the next one.
  std::string html = c.html;
  ParseResult whole = doc.Parse(html, {}, options);
  ASSERT_FALSE(whole.failed) << html;
  EXPECT_EQ(whole.dump, c.tree) << html;
  EXPECT_EQ(sink_test::CheckWellFormed(doc.tree()), "") << html;
  // The two numbers are the ends of the pieces: "<p>" with a cut at 1 arrives as "<" and then
  // "p>". Starting at 1 and stopping before the size keeps both pieces non-empty, so an empty or
  // one-byte snippet has no cuts at all.
  for (size_t cut = 1; cut < html.size(); ++cut) {
    ParseResult split = doc.Parse(html, {cut, html.size()}, options);
    ASSERT_EQ(split.dump, whole.dump) << html << " cut at " << cut;
    // The null pointer is where the dump taken during the stall would go; here only the finished
    // tree matters.
    ParseResult stalled = doc.ParseStalled(html, cut, nullptr, options);
    ASSERT_EQ(stalled.dump, whole.dump) << html << " stalled at " << cut;
  }
  // Fixed seeds make the random chunks the same on each run, so a failure can be repeated.
  for (uint32_t seed = 1; seed <= 3; ++seed)
    ASSERT_EQ(doc.ParseRandomChunks(html, seed, options).dump, whole.dump) << html;
}

class HtmlSink : public testing::Test {
 protected:
  // The fixture is built anew for each test, so a binding added to the registry or a setting made
  // on the recorder ends with that test. Within one test it stays in force across parses.
  SinkDocument doc_;
};

TEST_F(HtmlSink, ImplicitStructureAndParagraphs) {
  // White space between two paragraphs vanishes, but between two inline elements one space stays.
  // A second BODY tag adds the attributes that are still absent and overrides none: bgcolor stays
  // red and text=x is added, while the second HTML tag's lang=fr loses to lang=en. An unknown tag
  // is dropped and its content kept, but "<_x_td>" stays text, so markup cannot write the implicit
  // cell element by its name.
  const Snippet cases[] = {
      {"", "html(head,body)"},
      {"<title>a  b</title>", "html(head(title(\"a b\")),body)"},
      {"x", "html(head,body(\"x\"))"},
      {"  \n  ", "html(head,body)"},
      {"<p>one<div>two", "html(head,body(p(\"one\"),div(\"two\")))"},
      {"<p>one<span>two", "html(head,body(p(\"one\",span(\"two\"))))"},
      {"<p>one</p>  <p>two", "html(head,body(p(\"one\"),p(\"two\")))"},
      {"<b>one</b>  <i>two", "html(head,body(b(\"one\"),\" \",i(\"two\")))"},
      {"a\n   b  \n\n  c", "html(head,body(\"a b c\"))"},
      {"</p></br></body></html></td>x", "html(head,body(\"x\"))"},
      {"<html lang=en><head profile=p><body>x<html lang=fr>",
       "html[lang=en](head[profile=p],body(\"x\"))"},
      {"<body bgcolor=red><body bgcolor=blue text=x>", "html(head,body[bgcolor=red text=x])"},
      {"<unknown>a</unknown><_x_td>b", "html(head,body(\"a\",\"<_x_td>b\"))"},
      {"<!doctype html><p>a", "html(head,body(p(\"a\")))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

// The registered HTML binding looks the names up knowing the element: a
// binding that hides scrolling on FRAME leaves it on IFRAME.
// Elements nested 100,000 deep build without exhausting the machine
// stack, and the text at the bottom is in the tree.
TEST_F(HtmlSink, ElementsNestedHundredThousandDeep) {
  constexpr int kDepth = 100000;
  const struct {
    const char* name;
    // None of these is closed in the input, so the sink has to cope with the whole stack of open
    // elements when the document ends.
    const char* open;  // one level, never closed
  } levels[] = {{"inline", "<b>"},
                {"blocks", "<div>"},
                {"lists", "<ul><li>"},
                {"tables", "<table><tr><td>"},
                {"spans and fonts", "<span><font>"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    SinkDocument doc;
    ASSERT_NE(doc.Begin(), nullptr);
    std::string html = "<html><body>";
    for (int i = 0; i < kDepth; ++i) html += level.open;
    html += "bottom";
    EXPECT_GE(doc.Write(html, 1), 0);
    doc.Finish();
    DomTree* tree = doc.tree();
    const auto links = [tree](CellRef n) { return Coll_TreeLinks(&tree->store, n); };
    bool found = false;
    int depth = 0, deepest = 0;
    // A walk in document order without recursion, so the test itself needs no machine stack in
    // proportion to the depth. It goes to the first child if there is one, otherwise climbs until
    // a node has a next sibling. Climbing past the top gives 0, which ends both loops.
    for (CellRef at = links(tree->store.root)->first_child; at != 0;) {
      deepest = std::max(deepest, depth);
      if (Doc_NodeType(tree, at)->kind == DOM_KIND_TEXT) {
        const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, at));
        // Text nodes hold an offset and a length into the tree's shared text, with no terminator
        // to rely on, so the length must go into the string. The comparison is with a whole node:
        // "bottom" split over two nodes would not count.
        found = found ||
                std::string(Doc_TextBase(tree) + text->offset, size_t(text->length)) == "bottom";
      }
      if (links(at)->first_child != 0) {
        at = links(at)->first_child;
        ++depth;
        continue;
      }
      while (at != 0 && links(at)->next == 0) {
        at = links(at)->parent;
        --depth;
      }
      if (at != 0) at = links(at)->next;
    }
    EXPECT_TRUE(found);
    // A lower bound that a flattened tree would miss. It does not ask for one tree level per tag,
    // so a limit on nesting inside the builder does not fail the test.
    EXPECT_GE(deepest, 100);
  }
}

TEST_F(HtmlSink, ARegisteredBindingHidesAnAttributeOfOneElement) {
  const NamespaceBinding* html =
      Doc_FindNamespaceBinding(doc_.registry(), nullptr, DOC_NS_HTML, DOC_FIND_BY_ID);
  ASSERT_NE(html, nullptr);
  // Starts from a copy of the registered HTML binding, so everything but the attribute lookup
  // stays as it was. It has to be added before the parses below, which look names up through the
  // registry.
  NamespaceBinding filtered = *html;
  // The lambda captures nothing, which lets it become the plain function pointer the binding
  // holds. The element comes as an integer that may be 0, so it is tested before its name is read.
  filtered.attrLookup = [](intptr_t element, intptr_t source, const char* name,
                           intptr_t length) -> const void* {
    const void* record = Doc_HtmlAttrInfoAt(element, source, name, length);
    const bool frame =
        element != 0 && Doc_NameId(reinterpret_cast<const void*>(element)) == HTML_TAG_FRAME;
    // Returning null makes the name unknown for this element, and the sink then leaves the
    // attribute out. The record is tested for null before Doc_NameId reads it, since the ordinary
    // lookup may already have found nothing.
    return frame && record != nullptr && Doc_NameId(record) == HTML_ATTR_SCROLLING ? nullptr
                                                                                   : record;
  };
  ASSERT_NE(Doc_AddNamespaceBinding(doc_.registry(), &filtered), nullptr);
  const Snippet cases[] = {
      {"<frameset cols=*><frame src=a scrolling=no></frameset>",
       "html(head,frameset[cols=*](frame[src=a]))"},
      {"<iframe src=a scrolling=no></iframe>", "html(head,body(iframe[src=a scrolling=no]))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

TEST_F(HtmlSink, TablesWrapStrayContent) {
  // The innermost open table part picks the wrapper for stray content: directly in TABLE it is
  // _x_caption, in TBODY _x_tr, in TR _x_td. Real row and cell tags get real missing parents
  // instead, so "<table><td>" gains a TBODY and a TR. A table opened in a real TD nests there, but
  // one opened in an implicit cell closes the outer table and becomes its sibling. Outside a
  // table, TD and TR tags are dropped and their text stays.
  const Snippet cases[] = {
      {"<table><tr>x", "html(head,body(table(tbody(tr(_x_td(\"x\"))))))"},
      {"<table>x", "html(head,body(table(_x_caption(\"x\"))))"},
      {"<table><tbody>x", "html(head,body(table(tbody(_x_tr(\"x\")))))"},
      {"<table><td>", "html(head,body(table(tbody(tr(td)))))"},
      {"<table><caption>c<tr>", "html(head,body(table(caption(\"c\"),tbody(tr))))"},
      {"<table><tr><td><table>", "html(head,body(table(tbody(tr(td(table))))))"},
      {"<table><tr>x<table>", "html(head,body(table(tbody(tr(_x_td(\"x\")))),table))"},
      {"<table><col><col><tr><td>a</td></tr></table>",
       "html(head,body(table(colgroup(col,col),tbody(tr(td(\"a\"))))))"},
      {"<table>\n <tr>\n  <td>a</td>\n  <td>b</td>\n </tr>\n</table>",
       "html(head,body(table(tbody(tr(td(\"a\"),td(\"b\"))))))"},
      {"<table><tr><td>a<td>b<tr><th>c</table>d",
       "html(head,body(table(tbody(tr(td(\"a\"),td(\"b\")),tr(th(\"c\")))),\"d\"))"},
      {"<table><tr><b>x</b></tr></table>", "html(head,body(table(tbody(tr(_x_td(b(\"x\")))))))"},
      {"<td>a</td><tr>b", "html(head,body(\"a\",\"b\"))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

// Elements that close an earlier one of their own kind, and elements that are kept only in the
// right parent. OPTION keeps text but loses the tags inside it, text directly in SELECT is lost,
// and AREA outside MAP and LEGEND outside FIELDSET are dropped, the latter leaving its text.
TEST_F(HtmlSink, AnchorsListsSelectsAndForms) {
  // A new A closes the open one, but not across a DIV: "<a>x<div><a>y" nests them. A nested FORM
  // is ignored, while each form end tag leaves an _end-form marker where it stood, even when no
  // form is open. Such an end tag inside a table cell does not close the cell, so the SELECT after
  // it still lands in the same TD.
  const Snippet cases[] = {
      {"<a href=1>x<a href=2>y", "html(head,body(a[href=1](\"x\"),a[href=2](\"y\")))"},
      {"<a>x<div><a>y", "html(head,body(a(\"x\",div(a(\"y\")))))"},
      {"<li>a<li>b", "html(head,body(li(\"a\"),li(\"b\")))"},
      {"<ul><li><ul><li>", "html(head,body(ul(li(ul(li)))))"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "html(head,body(dl(dt(\"a\"),dd(\"b\"),dt(\"c\"))))"},
      {"<select><option>a<option>b<b>c</select>",
       "html(head,body(select(option(\"a\"),option(\"b\",\"c\"))))"},
      {"<select>x<optgroup><option>y</select>z",
       "html(head,body(select(optgroup(option(\"y\"))),\"z\"))"},
      {"<form><form>", "html(head,body(form))"},
      {"<form>a</form>b</form>", "html(head,body(form(\"a\",_end-form),\"b\",_end-form))"},
      {"<form><table><tr><td><input></form><select>x<option>y</select>",
       "html(head,body(form(table(tbody(tr(td(input,_end-form,select(option(\"y\")))))))))"},
      {"<table><form><tr><td>a</td></tr></form></table>",
       "html(head,body(table(_x_caption(form),tbody(tr(td(\"a\")),_end-form))))"},
      {"<fieldset><legend>l<legend>m</fieldset><legend>n",
       "html(head,body(fieldset(legend(\"l\"),legend(\"m\")),\"n\"))"},
      {"<iframe src=x>ignored<b>b</b></iframe>after", "html(head,body(iframe[src=x],\"after\"))"},
      {"<map><area href=a></map><area href=b>", "html(head,body(map(area[href=a])))"},
      {"<button>a<button>b", "html(head,body(button(\"a\"),button(\"b\")))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

TEST_F(HtmlSink, TextRawTextAndReferences) {
  // A reference in body text makes its own node, so "a&amp;b" gives three, while TITLE joins them
  // into one. PRE expands a tab at the line start to eight spaces and drops the first line break,
  // a CR LF counting as one; TEXTAREA keeps its tab. Where an attribute name repeats, the first
  // value stays, whatever the case. An unknown attribute is dropped on P and IMG but kept on
  // EMBED. Character 0 and surrogates become U+FFFD.
  const Snippet cases[] = {
      {"<pre>\nline\n\tx</pre>", "html(head,body(pre(\"line\n        x\")))"},
      {"<pre>\r\n\r\nx</pre>", "html(head,body(pre(\"\nx\")))"},
      {"<script>if (a</b) x();</script>", "html(head(script(\"if (a</b) x();\")),body)"},
      {"<script>a<!-- b -->c</script>", "html(head(script(\"a<!-- b -->c\")),body)"},
      {"<textarea>\n a&amp;b\tc\r\n</textarea>",
       "html(head,body(textarea(\" a\",\"&\",\"b\tc\n\")))"},
      {"<xmp><b>x</b></xmp>", "html(head,body(xmp(\"<b>x\",\"</b>\")))"},
      {"<plaintext><p>a</p>", "html(head,body(plaintext(\"<p>a</p>\")))"},
      {"<q>x</q>", "html(head,body(q(\"\"\",\"x\",\"\"\")))"},
      {"&nbsp;&shy;&#150;", "html(head,body(~,{shy},\"\xE2\x80\x93\"))"},
      {"a&amp;b &lt;&#x41;&bogus; &copy &eacute",
       "html(head,body(\"a\",\"&\",\"b \",\"<\",\"A\",\"&bogus;\",\" \",\"\xC2\xA9\",\" "
       "\",\"\xC3\xA9\"))"},
      {"<title>a&amp;b</title>", "html(head(title(\"a&b\")),body)"},
      {"&#0;&#xD800;", "html(head,body(\"\xEF\xBF\xBD\",\"\xEF\xBF\xBD\"))"},
      {"<image src=x><img foo=1 src=y><embed foo=1 src=z>",
       "html(head,body(img[src=x],img[src=y],embed[foo=1 src=z]))"},
      {"<p a=1 A=2 title=t TITLE=u>", "html(head,body(p[title=t]))"},
      {"<p><![CDATA[x<y]]>", "html(head,body(p(\"x<y\")))"},
      {"<style>p{}</style><noembed><b>x</b></noembed>",
       "html(head(style(\"p{}\"),noembed(\"<b>x\",\"</b>\")),body)"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

// Input that stalls in the middle of a line (its server holds the rest):
// the text that came goes into the tree as far as it came, short of a half
// character, a half reference or tag, a CR, preformatted and raw text; the
// rest continues the same node, and the tree is the whole input's (checked
// at every cut by ExpectTree).
TEST_F(HtmlSink, TextThatCameGoesInWhileTheInputStalls) {
  struct Stall {
    const char* html;
    size_t cut;         // bytes that came before the stall
    const char* shown;  // the tree while it stalls
  };
  // The first case stops after 14 bytes: 3 for the P tag and 11 for "Firsthalf a", all of which is
  // shown. In the two accented cases, 7 bytes end between the two bytes of the last letter, so
  // only "caf" appears, while 8 bytes complete it. A trailing CR is held back because an LF may
  // follow. Two spaces before the stall already show as one.
  const Stall cases[] = {
      {"<p>Firsthalf arrived</p>", 14, "html(head,body(p(\"Firsthalf a\")))"},
      {"<p>one  two</p>", 8, "html(head,body(p(\"one \")))"},
      {"<p>a\nb c</p>", 7, "html(head,body(p(\"a b \")))"},
      {"<p>a &amp; b</p>", 8, "html(head,body(p(\"a \")))"},
      {"<p>a <b>x</b>", 7, "html(head,body(p(\"a \")))"},
      {"<p>x\r\ny</p>", 5, "html(head,body(p(\"x\")))"},
      {"<p>caf\xC3\xA9</p>", 7, "html(head,body(p(\"caf\")))"},
      {"<p>caf\xC3\xA9!</p>", 8, "html(head,body(p(\"caf\xC3\xA9\")))"},
      {"<pre>ab\tc</pre>", 7, "html(head,body(pre))"},
      {"<title>a b</title>", 9, "html(head(title))"},
      {"<script>a = 1;</script>", 11, "html(head(script))"},
  };

  for (const Stall& c : cases) {
    std::string shown;
    ParseResult stalled = doc_.ParseStalled(c.html, c.cut, &shown);
    // The dump taken during the stall shows what a reader would see while waiting; the next check
    // shows that the early text left no trace in the finished tree.
    EXPECT_EQ(shown, c.shown) << c.html;
    EXPECT_EQ(stalled.dump, doc_.Parse(c.html).dump) << c.html;
  }
  // The stalled pages of the tables above, at every cut.
  for (const Stall& c : cases) ExpectTree(doc_, {c.html, doc_.Parse(c.html).dump.c_str()});
}

TEST_F(HtmlSink, NoscriptFollowsTheFrameOption) {
  // By default the NOSCRIPT element stays empty in the head and its content is parsed as ordinary
  // markup, so the B tag opens the body.
  ExpectTree(doc_, {"<noscript><b>n</b></noscript>", "html(head(noscript),body(b(\"n\")))"});
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  // With this option the content becomes raw text inside the NOSCRIPT element and no elements are
  // made from it. The dump shows two nodes because the raw text was split at the "</" that did not
  // end the element.
  o.frameOptions = SINK_FRAME_HIDE_NOSCRIPT;
  ExpectTree(
      doc_,
      {"<noscript><b>n</b></noscript>x", "html(head(noscript(\"<b>n\",\"</b>\")),body(\"x\"))"},
      &o);
  // This assignment replaces the earlier option and does not add to it. With tables and inline
  // frames turned off their tags are dropped and their content joins the body; the content of an
  // IFRAME, otherwise discarded, is then shown.
  o.frameOptions = SINK_FRAME_NO_TABLES | SINK_FRAME_NO_IFRAMES;
  ExpectTree(doc_, {"<table><tr><td>a</table><iframe>b</iframe>", "html(head,body(\"a\",\"b\"))"},
             &o);
}

TEST_F(HtmlSink, XhtmlEmptyElementTags) {
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.xhtml = 1;
  ExpectTree(doc_,
             {"<p/>a<br/><div class='c'/>b", "html(head,body(p,\"a\",br,div[class=c],\"b\"))"}, &o);
  // In plain HTML the slash means nothing: P stays open and takes the text as its child.
  ExpectTree(doc_, {"<p/>a", "html(head,body(p(\"a\")))"});
}

// An XHTML style element holds parsed text: its references are expanded
// (a child selector written "&gt;" reaches the sheet as ">"), and a CDATA
// section or a tag-like run stays text. In HTML the same text is raw.
TEST_F(HtmlSink, XhtmlStyleTextExpandsReferences) {
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.xhtml = 1;
  // Unlike body text, expanded references do not split the style text into several nodes:
  // "a&#62;b&amp;" and what follows arrive as one string. The CDATA marks themselves are removed,
  // and the tab is kept.
  const Snippet xhtml[] = {
      {"<style>p &gt; b{}</style>", "html(head(style(\"p > b{}\")),body)"},
      {"<style>a&#62;b&amp;\tc</style>", "html(head(style(\"a>b&\tc\")),body)"},
      {"<style><![CDATA[p>b{}]]></style>", "html(head(style(\"p>b{}\")),body)"},
      {"<style>x<b>y</b></style><p/>", "html(head(style(\"x<b>y</b>\")),body(p))"},
  };
  for (const Snippet& c : xhtml) ExpectTree(doc_, c, &o);
  ExpectTree(doc_, {"<style>p &gt; b{}</style>", "html(head(style(\"p &gt; b{}\")),body)"});
}

// With namespaces processed, a tag's prefix picks its vocabulary: HTML and
// XHTML names are built, a namespace no vocabulary binds is skipped like
// an unknown name, and an undeclared prefix is plain HTML. Declarations end
// with the element that made them.
TEST_F(HtmlSink, NamespaceDeclarations) {
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.xhtml = 1;
  o.namespaces = 1;
  // An inner declaration hides an outer one for its own element only: x:b inside the SPAN is a B,
  // while x:i after it falls back to the outer namespace and leaves just its text. Once the DIV
  // that declared o is closed, o:p counts as undeclared and builds a P. Attributes of a foreign
  // namespace are dropped on P, but APPLET keeps u:code under its full name, so it does not clash
  // with code. The xml:lang attribute is stored as lang.
  const Snippet cases[] = {
      {"<html xmlns='http://www.w3.org/1999/xhtml'><body><p>a</p></body></html>",
       "html(head,body(p(\"a\")))"},
      {"<p xmlns:h='http://www.w3.org/1999/xhtml'><h:b h:class='c'>x</h:b></p>",
       "html(head,body(p(b[class=c](\"x\"))))"},
      {"<div xmlns:o='urn:office'><o:p>a</o:p><p>b</p></div><o:p>c</o:p>",
       "html(head,body(div(\"a\",p(\"b\")),p(\"c\")))"},
      {"<div xmlns:x='urn:other'><span xmlns:x='http://www.w3.org/1999/xhtml'><x:b>1</x:b></span>"
       "<x:i>2</x:i></div>",
       "html(head,body(div(span(b(\"1\")),\"2\")))"},
      {"<p><img xmlns:q='urn:n'/><q:em>z</q:em></p>", "html(head,body(p(img,em(\"z\"))))"},
      {"<p xmlns:u='urn:u' u:align='left' class='c' xml:lang='en'>t</p>",
       "html(head,body(p[class=c lang=en](\"t\")))"},
      {"<applet xmlns:u='urn:u' u:code='x' code='y'></applet>",
       "html(head,body(applet[u:code=x code=y]))"},
      {"<body xmlns:k='http://www.w3.org/1999/xhtml'><k:i>a</k:i></body>",
       "html(head,body(i(\"a\")))"},
      // A skipped element's declarations end with its tag: its content is HTML.
      {"<div xmlns='urn:z'><p>a</p></div><p>b</p>", "html(head,body(p(\"a\"),p(\"b\")))"},
      {"<p><i xmlns='urn:z'><b>a</b></i>b</p>", "html(head,body(p(b(\"a\"),\"b\")))"},
      {"<div xmlns='urn:z'></div><p xmlns=''>b</p>", "html(head,body(p(\"b\")))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c, &o);
  // The frame may ask for namespaces instead of the handler.
  HtmlSinkOptions frame = SinkDocument::DefaultOptions();
  // The handler's own namespaces option is left unset here, so the skipped h:b proves that the
  // frame's option alone turns the processing on.
  frame.frameOptions = SINK_FRAME_NAMESPACES;
  ExpectTree(doc_, {"<h:b xmlns:h='urn:h'>x</h:b>", "html(head,body(\"x\"))"}, &frame);
  // Without namespaces a prefixed name is just a name no table holds.
  ExpectTree(doc_, {"<o:p xmlns:o='urn:o'>c</o:p><p xmlns='urn:z'>d",
                    "html(head,body(\"c\",p[xmlns=urn:z](\"d\")))"});
}

// A restart drops the declarations read so far and keeps namespaces on:
// the document read again declares them again.
TEST_F(HtmlSink, NamespacesAcrossARestart) {
  // Makes the recorder answer a charset declaration with a switch, which is what causes the
  // restart. It stays set for the later parses in this test, so each cut version restarts too.
  doc_.recorder().switch_to = CS_ISO_8859_1;
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.xhtml = 1;
  o.namespaces = 1;
  const std::string page =
      "<?xml version='1.0' encoding='ISO-8859-1'?>"
      "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:u='urn:u'><u:x>a</u:x><p>b</p></html>";
  ParseResult r = doc_.Parse(page, {}, &o);
  EXPECT_EQ(r.restarts, 1);
  // The flag is read after the restart, so it shows that the second pass still processes
  // namespaces.
  EXPECT_TRUE(r.flags & SINK_NAMESPACES);
  EXPECT_EQ(r.dump, "html(head,body(\"a\",p(\"b\")))");
  // Tries every fifth position, which includes cuts inside the XML declaration that triggers the
  // restart and inside the namespace declarations after it.
  for (size_t cut = 1; cut < page.size(); cut += 5)
    EXPECT_EQ(doc_.Parse(page, {cut, page.size()}, &o).dump, r.dump) << cut;
}

TEST_F(HtmlSink, DoctypeIsRecordedOnce) {
  ParseResult r = doc_.Parse(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://x/strict.dtd\">"
      "<!DOCTYPE other><p>a");
  EXPECT_EQ(r.dump, "html(head,body(p(\"a\")))");
  DomTree* tree = doc_.tree();
  // Stops the test before the name is read if no doctype was recorded. The second doctype,
  // "other", must not replace the first, and the name keeps the case it was written in.
  ASSERT_NE(tree->doctypeName, nullptr);
  EXPECT_STREQ(Str_AtomText(tree->doctypeName), "HTML");
  EXPECT_STREQ(Str_AtomText(tree->doctypePublicId), "-//W3C//DTD HTML 4.01//EN");
  EXPECT_STREQ(Str_AtomText(tree->doctypeSystemId), "http://x/strict.dtd");
}

TEST_F(HtmlSink, FinishedTreeState) {
  // Both elements are left open, so the end of the document has to close them. Afterwards the tree
  // must have no parse node any more.
  doc_.Parse("<p>a<b>b");
  DomTree* tree = doc_.tree();
  EXPECT_NE(tree->flags & DOM_TREE_TEXT_CHARSET, 0u);
  EXPECT_EQ(tree->textCharset, CS_UTF8);
  EXPECT_NE(tree->flags & DOM_TREE_TEXT_REUSE, 0u);
  EXPECT_NE(tree->flags & DOM_TREE_PARSE_POINT, 0u);
  EXPECT_EQ(tree->parseNode, 0u);
  EXPECT_EQ(tree->mimeType, 10);
  // Source offsets are the builder words of the elements.
  auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, doc_.Find(HTML_TAG_P)));
  auto* b = static_cast<DomElementPayload*>(Doc_NodePayload(tree, doc_.Find(HTML_TAG_B)));
  // The P tag starts at byte 0, takes three bytes, and the "a" takes byte 3, so the B tag starts
  // at byte 4. The BODY was implied and has no place in the source, which is marked by -1.
  EXPECT_EQ(p->builderWord, 0);
  EXPECT_EQ(b->builderWord, 4);
  auto* body = static_cast<DomElementPayload*>(Doc_NodePayload(tree, doc_.Find(HTML_TAG_BODY)));
  EXPECT_EQ(body->builderWord, -1);
}

// ---- What reaches the page ----

TEST_F(HtmlSink, StyleSheetsFromLinkStyleAndInstructions) {
  // Sheets the sink must not load leave no call at all: a type other than a style sheet's, a link
  // without an address, a processing instruction with media given twice or an unquoted value.
  // Alternate sheets are reported, with other flags than ordinary ones. Addresses are resolved
  // against the base in force: the first usable BASE wins, and "-" does not count, so b/ is taken
  // after it.
  struct Case {
    const char* html;
    // The exact calls in order. Sheets of the head come before content-start, and one found in the
    // body comes after it. The media value is a hexadecimal mask: print alone gives 20, and
    // "screen, print" gives a0. A reference in an address is expanded before the call, so
    // "c.css?a&amp;b" is requested with a bare ampersand.
    std::vector<std::string> calls;
  } cases[] = {
      {"<link rel='alternate stylesheet' href=a.css>"
       "<link rel=stylesheet type=text/plain href=b.css>"
       "<link rel=StyleSheet href=\"c.css?a&amp;b\" media=\"screen, print\">"
       "<link rel=stylesheet><link rel=icon href=i.png>",
       {"sheet:node:http://host/dir/a.css:media=1:flags=41",
        "sheet:node:http://host/dir/c.css?a&b:media=a0:flags=21", "content-start"}},
      {"<style media=print>p{}</style><style type=text/x>q</style><body><style>q{}</style>",
       {"sheet:node:inline:media=20:flags=20", "content-start",
        "sheet:node:inline:media=1:flags=a0"}},
      {"<?xml-stylesheet href=\"s.css\"?><?xml-stylesheet href=\"t.css\" media=\"print\" "
       "media=\"screen\"?><?xml-stylesheet type=\"text/xsl\" href=\"u.xsl\"?>"
       "<?xml-stylesheet href='v.css' alternate='yes' title='x'?><?xml-stylesheet href=w.css?>",
       {"sheet:pi:http://host/dir/s.css:media=1:flags=21",
        "sheet:pi:http://host/dir/v.css:media=1:flags=41", "content-start"}},
      {"<base href=sub/ target=one><base href=other/ target=two><link rel=stylesheet href=x.css>",
       {"sheet:node:http://host/dir/sub/x.css:media=1:flags=21", "content-start"}},
      {"<base href=-><base href=b/><link rel=stylesheet href=x.css>",
       {"sheet:node:http://host/dir/b/x.css:media=1:flags=21", "content-start"}},
  };
  for (const Case& c : cases) EXPECT_EQ(doc_.Parse(c.html).calls, c.calls) << c.html;
}

// The two attributes of BASE follow opposite rules: the first address stays, the last target
// replaces the earlier one. The sink is driven by hand because its fields are read before Finish
// ends it.
TEST_F(HtmlSink, BaseTargetLastWins) {
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  StrAtom url = Str_AtomFromCStr("http://host/");
  o.documentUrl = url;
  HtmlSinkInstance* s = doc_.Begin(&o);
  ASSERT_NE(s, nullptr);
  std::string html = "<base href=a/ target=one><base href=b/ target=\"t&amp;wo\">";
  // The second argument marks the last piece of input, and the result is the number of bytes
  // consumed, here all of them.
  ASSERT_EQ(doc_.Write(html, 1), int32_t(html.size()));
  EXPECT_STREQ(Str_AtomText(s->baseUrl), "http://host/a/");
  EXPECT_STREQ(Str_AtomText(s->defaultTarget), "t&wo");
  EXPECT_NE(s->flags & SINK_BASE_SET, 0u);
  doc_.Finish();
  // The test made this atom and gives it up after Finish, so it stays valid for as long as the
  // sink is running on these options.
  Str_AtomRelease(url);
}

TEST_F(HtmlSink, OnlyTheFirstTitleReachesTheFrame) {
  // The reported title has its white space collapsed and its ends trimmed. An empty title is still
  // reported, as the next check shows.
  EXPECT_EQ(doc_.Parse("<title> one\n two </title><title>three</title>").calls,
            (std::vector<std::string>{"title:one two", "content-start"}));
  EXPECT_EQ(doc_.Parse("<title></title>").calls,
            (std::vector<std::string>{"title:", "content-start"}));
}

TEST_F(HtmlSink, DeclaredCharsetRestartsOnce) {
  doc_.recorder().switch_to = CS_ISO_8859_1;
  std::string page =
      "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">"
      "<meta http-equiv=content-type content='text/html; charset=utf-8'><p>x";
  ParseResult r = doc_.Parse(page);
  // The first META asks for another charset than the one in use and causes the restart. When the
  // document is read again, the second META, asking for utf-8, must not cause another, or the two
  // declarations could send the parser back and forth.
  EXPECT_EQ(r.restarts, 1);
  EXPECT_EQ(r.dump,
            "html(head(meta[http-equiv=Content-Type content=text/html; charset=iso-8859-1],"
            "meta[http-equiv=content-type content=text/html; charset=utf-8]),body(p(\"x\")))");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"charset:4", "content-start"}));
  EXPECT_EQ(doc_.tree()->textCharset, CS_ISO_8859_1);
  // Cut anywhere, the same.
  for (size_t cut = 1; cut < page.size(); cut += 7)
    EXPECT_EQ(doc_.Parse(page, {cut, page.size()}).dump, r.dump) << cut;

  // After the body has begun, a declaration is not acted upon.
  r = doc_.Parse("<p>x<meta http-equiv=content-type content=\"text/html;charset=iso-8859-1\">");
  EXPECT_EQ(r.restarts, 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"content-start"}));
  // Other META elements, and a charset fixed by the protocol, do nothing.
  r = doc_.Parse("<meta http-equiv=refresh content=\"5; charset=iso-8859-1\">");
  EXPECT_EQ(r.restarts, 0);
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  // The same page restarted once above; with the charset fixed beforehand its declarations must
  // leave the parse alone.
  o.presetCharset = 1;
  EXPECT_EQ(doc_.Parse(page, {}, &o).restarts, 0);
  // The XML declaration declares one too.
  r = doc_.Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>x");
  EXPECT_EQ(r.restarts, 1);
  EXPECT_EQ(r.dump, "html(head,body(p(\"x\")))");
}

// A fragment is parsed into a detached holder while the document's parse
// waits, and the parse then goes on where it was.
TEST_F(HtmlSink, FragmentsParseIntoADetachedHolder) {
  HtmlSinkInstance* s = doc_.Begin();
  ASSERT_NE(s, nullptr);
  DomTree* tree = doc_.tree();
  auto write = [&](const std::string& text, int final) { return doc_.Write(text, final); };
  // The 33 bytes are 10 for the DIV tag, 3 for "one", 15 for the three table tags and 5 for "cell"
  // with its line break. The input is not final, so the parse now waits inside the table cell.
  ASSERT_EQ(write("<div id=d>one<table><tr><td>cell\n", 0), 33);
  CellRef div = doc_.Find(HTML_TAG_DIV);
  // The waiting position and the number of recorded calls are kept, to show later that the
  // fragment disturbed neither.
  CellRef parse_node = tree->parseNode;
  size_t mutations = doc_.recorder().calls.size();
  // The document node and the root element are refused as a context, with -8. The refusals leave
  // the sink usable, as the successful start after them shows. A second fragment inside a running
  // one is refused with -2.
  EXPECT_EQ(Doc_HtmlBeginFragment(s, tree->store.root, 0), -8);
  EXPECT_EQ(Doc_HtmlBeginFragment(s, Doc_RootElement(tree), 0), -8);
  ASSERT_EQ(Doc_HtmlBeginFragment(s, div, 0), 0);
  EXPECT_EQ(Doc_HtmlBeginFragment(s, div, 0), -2);
  // The final mark ends the fragment's input and not the document's. All 42 bytes are consumed.
  ASSERT_EQ(write("<b>bold<p>para</div>x<script>no()</script>", 1), 42);
  CellRef holder = Doc_HtmlEndFragment(s);
  ASSERT_NE(holder, 0u);
  // The DIV end tag has no effect, because the DIV is the context and was not opened by the
  // fragment. The "x" therefore goes on inside P.
  EXPECT_EQ(doc_.Dump(holder), "b(\"bold\",p(\"para\",\"x\",script(\"no()\")))");
  // The result hangs under the tree's own holder and outside the page. The checks below confirm
  // that the document's parse position is unchanged and that the page was told of no change.
  EXPECT_EQ(Coll_TreeLinks(&tree->store, holder)->parent, tree->holder);
  EXPECT_EQ(tree->parseNode, parse_node);
  EXPECT_EQ(doc_.recorder().calls.size(), mutations);
  // Text-only markup of a TEXTAREA, and plain text.
  CellRef td = doc_.Find(HTML_TAG_TD);
  // The last argument asks for plain text: the tags in the input become characters of a single
  // text node.
  ASSERT_EQ(Doc_HtmlBeginFragment(s, td, 1), 0);
  write("<i>not markup</i>", 1);
  EXPECT_EQ(doc_.Dump(Doc_HtmlEndFragment(s)), "\"<i>not markup</i>\"");
  // The document goes on in its table cell.
  ASSERT_EQ(write(" more</table>after", 1), 18);
  Doc_HtmlEndDocument(s);
  EXPECT_EQ(doc_.Dump(tree->store.root),
            "html(head,body(div[id=d](\"one\",table(tbody(tr(td(\"cell \",\" more\")))),"
            "\"after\")))");
  Doc_HtmlSinkRelease(s);
}

// A derived handler's hooks: one token kind handled its own way, and the
// collected attributes edited before they are stored.
int CommentAsText(HtmlSinkInstance* sink, const MarkupToken* token) {
  // The token's text is given by pointer and length with no terminator, so both go into the
  // string. The brackets tell it apart from ordinary text in the dump.
  std::string text =
      "[" +
      std::string(reinterpret_cast<const char*>(token->name.data), size_t(token->name.length)) +
      "]";
  // The consumed result tells the sink that the comment needs no further handling. If the text
  // could not be added, the abort result stops the parse instead of going on with a gap.
  return Doc_HtmlAddText(sink, text.data(), int32_t(text.size()), 0) ? SINK_TOKEN_CONSUMED
                                                                     : SINK_TOKEN_ABORT;
}
// Runs on the collected attributes of a tag before they are stored. Removing only when the index
// is not negative matters, because many tags have no onclick. The second search must return -2,
// the answer for an absent attribute, and the hook returns the count left after the removal.
int32_t DropEventAttributes(AttrCollector* collector, const HtmlElementInfo*, CellRef) {
  int32_t index = Doc_AttrCollectorFind(collector, HTML_ATTR_ONCLICK, nullptr, nullptr);
  if (index >= 0) Doc_AttrCollectorRemove(collector, index);
  const char* value = nullptr;
  int32_t length = 0;
  EXPECT_EQ(Doc_AttrCollectorFind(collector, HTML_ATTR_ONCLICK, &value, &length), -2);
  return collector->count;
}

TEST_F(HtmlSink, DerivedHandlerHooks) {
  // The empty braces clear every hook, so those not set below leave the sink's own handling in
  // place. The structure is held by pointer in the options and must outlive the parses.
  HtmlSinkHooks hooks{};
  hooks.token[SINK_HOOK_COMMENT] = CommentAsText;
  hooks.attributes = DropEventAttributes;
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.hooks = &hooks;
  ExpectTree(doc_,
             {"<p onclick=x() id=a>one<!--note-->two<b onclick=y()>b",
              "html(head,body(p[id=a](\"one\",\"[note]\",\"two\",b(\"b\"))))"},
             &o);
}

// An attribute hook also sees the tags that have no attributes, and what it
// adds is stored.
int32_t MarkEveryElement(AttrCollector* collector, const HtmlElementInfo*, CellRef) {
  // Adds the attribute only where there is none, so an id from the markup, such as k on the B
  // element, is kept.
  if (Doc_AttrCollectorFind(collector, HTML_ATTR_ID, nullptr, nullptr) < 0)
    Doc_AttrCollectorAdd(collector, nullptr, HTML_ATTR_ID, "m", 1);
  return collector->count;
}

// The hook also runs for HTML, HEAD and BODY, which this input never mentions, so they carry the
// added id as well.
TEST_F(HtmlSink, AttributeHookSeesTagsWithoutAttributes) {
  HtmlSinkHooks hooks{};
  hooks.attributes = MarkEveryElement;
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.hooks = &hooks;
  ExpectTree(doc_,
             {"<p>x<b id=k>y<i >z",
              "html[id=m](head[id=m],body[id=m](p[id=m](\"x\",b[id=k](\"y\",i[id=m](\"z\")))))"},
             &o);
}

// Tag names one after another, as the sink remembers the names it looked
// up in a few slots: names that differ in case, in a letter or in length,
// names that share a slot, unknown names, and names too long to remember.
TEST_F(HtmlSink, TagNamesOneAfterAnother) {
  // A remembered name must match in length as well as in letters: "blockquotes" is unknown
  // although it starts like a known name, and BLOCKQUOTE is still found after it. The 17-letter
  // names differ only in the last letter and stay unknown each time they are looked up. Case does
  // not matter, so "</B>" closes a lower-case B.
  const Snippet cases[] = {
      {"<b>1<B>2<b>3", "html(head,body(b(\"1\",b(\"2\",b(\"3\")))))"},
      {"<i>1<b>2<i>3<bb>4<b>5", "html(head,body(i(\"1\",b(\"2\",i(\"3\",\"4\",b(\"5\"))))))"},
      {"<blockquote>1<blockquotes>2<blockquote>3",
       "html(head,body(blockquote(\"1\",\"2\",blockquote(\"3\"))))"},
      {"<abcdefghijklmnopq>1<b>2<abcdefghijklmnopq>3<abcdefghijklmnopr>4",
       "html(head,body(\"1\",b(\"2\",\"3\",\"4\")))"},
      {"<h1>1<h2>2<h1>3<br>4<b>5<BR>6",
       "html(head,body(h1(\"1\",h2(\"2\",h1(\"3\",br,\"4\",b(\"5\",br,\"6\"))))))"},
      {"<b>1</b>2<b>3</B>4", "html(head,body(b(\"1\"),\"2\",b(\"3\"),\"4\"))"},
      {"<sub>1<code>2<sub>3<cite>4",
       "html(head,body(sub(\"1\",code(\"2\",sub(\"3\",cite(\"4\"))))))"},
      {"<em>1<small>2<em>3", "html(head,body(em(\"1\",small(\"2\",em(\"3\")))))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
}

// ---- Framesets ----

TEST_F(HtmlSink, RealFramesets) {
  // A frameset takes the place of the body as long as the body is not settled. An empty DIV before
  // it does not settle it and moves into the frameset, while text or an explicit BODY tag does,
  // and then the frameset is dropped. A FRAME outside a frameset is dropped too.
  const Snippet cases[] = {
      {"<frameset cols='50%,50%'><frame name=a src=x><frame "
       "src=y></frameset><noframes>no</noframes>",
       "html(head,frameset[cols=50%,50%](frame[name=a src=x],frame[src=y]))"},
      {"<frameset rows=*,*><frameset cols=*><frame src=a></frameset><frame src=b></frameset>",
       "html(head,frameset[rows=*,*](frameset[cols=*](frame[src=a]),frame[src=b]))"},
      {"<div><frameset cols=*><frame src=a></frameset>",
       "html(head,frameset[cols=*](div,frame[src=a]))"},
      {"x<frameset><frame src=a>", "html(head,body(\"x\"))"},
      {"<body><frameset rows=*><frame src=a></frameset>", "html(head,body)"},
      {"<frame src=a>x", "html(head,body(\"x\"))"},
  };
  for (const Snippet& c : cases) ExpectTree(doc_, c);
  // A page made of frames announces itself with frameset-start in place of content-start.
  EXPECT_EQ(doc_.Parse("<frameset><frame src=a></frameset>").calls,
            (std::vector<std::string>{"frameset-start"}));
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  // With frames turned off the frameset leaves nothing, and the content of NOFRAMES is parsed into
  // the body.
  o.frameOptions = SINK_FRAME_NO_FRAMES;
  ExpectTree(doc_,
             {"<frameset><frame src=a></frameset><noframes><b>x</b></noframes>",
              "html(head(noframes),body(b(\"x\")))"},
             &o);
}

TEST_F(HtmlSink, FlattenedFramesetsBecomeTables) {
  // The attributes of the source tag come first, followed by those the sink adds to the generated
  // table.
  const char* kTable = "table[cols=50%,50% width=100% border=1 frame=void rules=all cellspacing=0]";
  const char* kCell = "td[style=background-color: #ccf0ff; border-width: 1; border-color: white;]";
  const std::string page = "<frameset cols='50%,50%'><frame name=a src=x><frame src=y></frameset>";
  HtmlSinkOptions o = SinkDocument::DefaultOptions();
  o.flatten = SINK_FLATTEN;
  // By default each frame gets a row of its own, holding a link to its source. The link's text is
  // the frame's name, or its address when it has no name: the first shows "a", the second "y". The
  // strings are kept in variables because Snippet stores only pointers.
  std::string two_rows = std::string("html(head,body(") + kTable + "(tbody(tr(" + kCell +
                         "(a[name=a src=x href=x](\"a\"))),tr(" + kCell +
                         "(a[src=y href=y](\"y\")))))))";
  ExpectTree(doc_, {page.c_str(), two_rows.c_str()}, &o);
  // The same page with both cells in a single row.
  o.flatten = SINK_FLATTEN | SINK_FLATTEN_SHARE_ROW;
  std::string one_row = std::string("html(head,body(") + kTable + "(tbody(tr(" + kCell +
                        "(a[name=a src=x href=x](\"a\"))," + kCell +
                        "(a[src=y href=y](\"y\")))))))";
  ExpectTree(doc_, {page.c_str(), one_row.c_str()}, &o);
  // Here the cells hold inline frames instead of links and carry no style. A nested frameset
  // becomes a table inside a cell of the outer one, and the NOFRAMES content is dropped.
  o.flatten = SINK_FLATTEN | SINK_FLATTEN_IFRAMES;
  ExpectTree(doc_,
             {"<frameset rows=*,*><frame src=x><frameset cols=*><frame src=z></frameset></frameset>"
              "<noframes>n</noframes>",
              "html(head,body(table[rows=*,* width=100% border=1 frame=void rules=all "
              "cellspacing=0](tbody(tr(td(iframe[src=x width=100% height=50%])),tr(td(table[cols=* "
              "width=100% border=1 frame=void rules=all cellspacing=0](tbody(tr(td(iframe[src=z "
              "width=100% height=50%]))))))))))"},
             &o);
  // The options still ask for inline frames, and in this mode neither content-start nor
  // frameset-start is reported.
  EXPECT_EQ(doc_.Parse(page, {}, &o).calls, std::vector<std::string>{});
}

// ---- Failures ----

TEST_F(HtmlSink, RefusedNoticeStopsTheSinkAndKeepsWhatWasBuilt) {
  doc_.recorder().refuse_mutations = 4;  // html, head, body, then p is refused
  ParseResult r = doc_.Parse("<p>a<b>b</b>");
  EXPECT_TRUE(r.failed);
  // The P is already in the tree when its notice is refused, so it stays. Nothing after it is
  // built, neither the text nor the B, and what remains must still be a sound tree.
  EXPECT_EQ(r.dump, "html(head,body(p))");
  EXPECT_EQ(sink_test::CheckWellFormed(doc_.tree()), "");
}

TEST_F(HtmlSink, DeepNestingAndLongRuns) {
  std::string deep;
  for (int i = 0; i < 8000; ++i) deep += "<div><b>";
  deep += "x";
  ParseResult r = doc_.Parse(deep);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(sink_test::CheckWellFormed(doc_.tree()), "");
  // Every element closed at the end: "</b></div>" each, around the page's own tags.
  EXPECT_EQ(r.serialized.size(), deep.size() + 8000 * 10 + 39);
  // A text of one long line, and thousands of unclosed table cells.
  std::string text(60000, 'a');
  // However the line is chopped up, it must end as one text node and not as one for each chunk.
  EXPECT_EQ(doc_.ParseRandomChunks(text, 5, nullptr, 4096).dump,
            "html(head,body(\"" + text + "\"))");
  std::string cells = "<table>";
  // Neither the cells nor the rows are closed, so each new TR has to close the cell and the row
  // before it.
  for (int i = 0; i < 3000; ++i) cells += "<tr><td>c";
  r = doc_.Parse(cells);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(sink_test::CheckWellFormed(doc_.tree()), "");
}

// With every unlocked movable block moved on each allocation, an address
// kept across one would fail: the trees stay the same.
TEST_F(HtmlSink, NoAddressIsKeptAcrossAnAllocation) {
  const std::string page =
      "<html><head><title>T&amp;t</title><base href=b/ target=\"x&amp;y\">"
      "<link rel=stylesheet href=\"s.css?a&amp;b\"><style>p{}</style>"
      "<meta http-equiv=content-type content=\"text/html; charset=utf-8\"></head>"
      "<body bgcolor=red><p class=a id=b>one &nbsp; two&shy;<b>three</b>\n four</p>"
      "<table border=1><tr>x<td>y<td>z</table><form><input name=q value=v></form>"
      "<pre>\n\tp</pre><embed a=1 b=2 src=e>";
  std::string expected = doc_.Parse(page).dump;
  std::vector<std::string> calls = doc_.Parse(page).calls;
  // The switch is global to the process. It is turned off again before the first check, and no
  // ASSERT stands in between, so a failure cannot leave it on for later tests. The reference
  // results above were taken with it off.
  Mem_SetMoveOnAllocate(1);
  ParseResult moved = doc_.Parse(page);
  ParseResult moved_cut = doc_.ParseRandomChunks(page, 3);
  Mem_SetMoveOnAllocate(0);
  EXPECT_EQ(moved.dump, expected);
  EXPECT_EQ(moved.calls, calls);
  EXPECT_EQ(moved_cut.dump, expected);
}

TEST_F(HtmlSink, ManyAttributesKeepTheFirst254) {
  // EMBED is used because it keeps attributes with unknown names, which other elements drop. The
  // tag has 301 attributes; the count stops at 254, so the last 47, src among them, are left out.
  std::string html = "<embed";
  for (int i = 0; i < 300; ++i) html += " a" + std::to_string(i) + "=" + std::to_string(i);
  html += " src=s>";
  doc_.Parse(html);
  CellRef embed = doc_.Find(HTML_TAG_EMBED);
  ASSERT_NE(embed, 0u);
  CellRef list = Doc_NodeAttrList(doc_.tree(), embed);
  EXPECT_EQ(Doc_AttrListAt(doc_.tree(), list)->count, 254);
}

TEST(ScriptText, TrimsAHidingLastLine) {
  // A last line is removed when it holds nothing but blanks before "-->"; the line break in front
  // of it stays. With "//" before the marks the line is ordinary script and is kept, trailing
  // blanks included. Text without such a line, and empty text, come back unchanged.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a();\n-->", "a();\n"},
      {"a();\n//-->  \n", "a();\n//-->  \n"},
      {"a();\r\n  -->\n", "a();\r\n"},
      {"-->", ""},
      {"\n-->", "\n"},
      {"a();", "a();"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const char* text = c.in;
    int32_t length = int32_t(std::strlen(c.in));
    // The pointer and the length are both passed by address and may be changed, while the text
    // itself is constant. The result is therefore read through this pair and not up to a
    // terminator.
    Doc_TrimScriptText(&text, &length);
    EXPECT_EQ(std::string(text, size_t(length)), c.out) << c.in;
  }
}

}  // namespace
