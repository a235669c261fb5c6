// The HTML builder end to end: HTML bytes from a file: load or a memory
// load, read through the loader and the parse driver into a document
// record's tree, which the serialiser prints; every chunking of the load
// gives the same tree; declared charsets; XHTML empty-element tags.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_dom.h"
#include "markup/script_text.h"
#include "markup/text_references.h"
#include "markup/wap_profile.h"
#include "net/builtin_handlers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "port/files.h"
#include "markup/tests/doc_fixture.h"
#include "port/tests/device_root.h"

namespace {

// The builder sees this only as the opaque context in html_.page. Has answers from the recorded
// list itself, so from the first title on the builder is told that one exists, until ParseMemory
// clears the list for the next load.
struct TitleRecorder {
  std::vector<std::string> titles;
  static int Has(void* context) { return !static_cast<TitleRecorder*>(context)->titles.empty(); }
  // The text comes as a pointer and a count, so it is copied by length and not read up to a NUL.
  // The last argument is ignored here.
  static void Set(void* context, const char* text, int32_t n, int32_t) {
    static_cast<TitleRecorder*>(context)->titles.emplace_back(text, size_t(n));
  }
};

// The base fixture supplies the loader, the document chain and the Run loop, and this class plugs
// the HTML builder in through pair_, which each test hands to Doc_ChainBegin. Tests that change
// html_ must do so before they start a load through it.
class HtmlBuilderTest : public DocLoadFixture {
 protected:
  void InitBuilder() override {
    ASSERT_EQ(Doc_InitHtmlBuilder(&html_, &schemes_, &text_options_, &callbacks_, &vocabularies_,
                                  settings_),
              1);
    // On for all tests using html_, yet it changes nothing for text/html pages:
    // XhtmlTypesTakeEmptyElementTags reads the same bytes under both types and gets two different
    // trees.
    html_.sinkOptions = HTML_BUILDER_XHTML;
    html_.page.context = &titles_;
    html_.page.hasTitle = TitleRecorder::Has;
    html_.page.setTitle = TitleRecorder::Set;
  }
  void TermBuilder() override { Doc_TermHtmlBuilder(&html_); }
  // Serialises the current document from its root element, with 0 as the end node so that just
  // that element and its content are written. The DOCTYPE lies outside the element and never shows
  // up here.
  std::string Markup() {
    DomTree* tree = &chain_.current->tree;
    StrBuf buf = nullptr;
    if (Doc_SerializeRange(tree, Doc_RootElement(tree), 0, DOC_SERIALIZE_OUTER, &buf) != 0)
      return "<failed>";
    // The result is a handle to a counted buffer, so it is dereferenced once, copied by its
    // length, and freed only after the copy.
    std::string out(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
    Mem_FreeBuffer(buf);
    return out;
  }
  // Parses bytes of a memory load of `type` fed in the given pieces.
  std::string ParseMemory(const std::string& bytes, const std::vector<size_t>& pieces,
                          int32_t type = MIME_TEXT_HTML, int32_t forced = -2) {
    // Dropping the previous document and its titles first lets one test call this repeatedly. Node
    // references and tree pointers taken from an earlier call must not be used afterwards.
    Doc_ChainClear(&chain_);
    titles_.titles.clear();
    LoadHandle h = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/page.html"), type, forced, 0, &h),
              0);
    handles_.push_back(h);
    EXPECT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
    // The chain is attached to the load before a byte has arrived, so the parser meets the data as
    // it comes in. FileLoadBecomesATree covers the opposite order, with the load complete before
    // the chain begins.
    FeedMemory(h, bytes, pieces);
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(chain_.current->tree.flags & DOM_TREE_COMPLETE);
    return Markup();
  }

  HtmlSinkHandler html_;
  TitleRecorder titles_;
  DocumentClass html_class_ = {nullptr, nullptr};
  // Holds the address of a handler and does not own it. SingleObjectDocuments points it at a local
  // handler and has to put html_.base back before that local goes away.
  DocTypePair pair_ = {&html_.base, &html_class_};
};

// Each oddity is there for a rule: CR LF line ends, a double space in the title, named references,
// unquoted attribute values, and a table with no TBODY and no cell end tags.
const char kPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
    "<html>\r\n<head>\r\n<title>A  page</title>\r\n</head>\r\n<body bgcolor=white>\r\n"
    "<h1>Head&shy;line</h1>\r\n<p>One &amp; two<br>\r\nthree&nbsp;four</p>\r\n"
    "<table border=1><tr><td>a<td>b</table>\r\n<form action=go><input name=q></form>\r\n"
    "</body>\r\n</html>\r\n";
// The line ends between blocks vanish, the two spaces in the title become one, the soft hyphen
// reference comes out as a hyphen and the no-break space as a space. TBODY and the missing cell
// ends are supplied by the builder.
const char kPageMarkup[] =
    "<html><head><title>A page</title></head><body bgcolor=\"white\">"
    "<h1>Head-line</h1><p>One &amp; two<br>three four</p>"
    "<table border=\"1\"><tbody><tr><td>a</td><td>b</td></tr></tbody></table>"
    "<form action=\"go\"><input name=\"q\"></form></body></html>";

// The sink looks attribute names and character references up through the
// document's parse session: the handler's binding and converter rule them.
NamespaceBinding g_session_binding;
// Global because the replacement hooks are lambdas converted to plain function pointers, which
// cannot capture. It keeps the original lookup so that the replacement can pass other names on.
const void* (*g_html_attr_lookup)(intptr_t, intptr_t, const char*, intptr_t) = nullptr;

TEST_F(HtmlBuilderTest, NamesAndReferencesGoThroughTheParseSession) {
  html_.base.bindingFor = [](ParserInstance* instance, int32_t vocabulary, int32_t) {
    // Works on a copy, so the binding the builder shares between parses keeps its own lookup. The
    // copy is static because the hook returns its address, which must outlive the call.
    g_session_binding = *Doc_HtmlBindingFor(instance, vocabulary, 0);
    g_html_attr_lookup = g_session_binding.attrLookup;
    g_session_binding.attrLookup = [](intptr_t a, intptr_t b, const char* name,
                                      intptr_t n) -> const void* {
      // The length is tested first, so memcmp never reads past a shorter name. A null result makes
      // the attribute unknown, which is why title=t is missing from the expected markup while id=i
      // survives.
      if (n == 5 && std::memcmp(name, "title", 5) == 0) return nullptr;  // hidden
      return g_html_attr_lookup(a, b, name, n);
    };
    return static_cast<const NamespaceBinding*>(&g_session_binding);
  };
  html_.base.prepareConverter = [](ParserInstance* instance) {
    // The standard preparation runs first and just the lookup is replaced after it; in the other
    // order it could overwrite the test's hook.
    Doc_HtmlPrepareConverter(instance);
    instance->converter.lookup = [](TextConverter* c, const char* name, int32_t n, int semicolon,
                                    uint32_t* code, uint32_t flags) {
      // Names other than "hello" go to the standard lookup, so &amp; in the same paragraph still
      // resolves. For "hello" one code point is stored and 1 returned, giving the H in the output.
      if (n != 5 || std::memcmp(name, "hello", 5) != 0)
        return Doc_EntityLookupHook(c, name, n, semicolon, code, flags);
      *code = 'H';
      return 1;
    };
  };
  EXPECT_EQ(ParseMemory("<p title=t id=i>&hello;&amp;</p>", {}),
            "<html><head></head><body><p id=\"i\">H&amp;</p></body></html>");
}

TEST_F(HtmlBuilderTest, FileLoadBecomesATree) {
  PortFile file = Port_FileOpen("/page.html", PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
  ASSERT_NE(file, PORT_INVALID_FILE);
  // The size of the array counts its closing NUL, which must not end up in the file.
  Port_FileWrite(file, kPage, static_cast<int32_t>(sizeof kPage - 1));
  Port_FileClose(file);
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_KIND_DOCUMENT, LOAD_METHOD_GET, nullptr,
                             Atom("file:///page.html"), CS_UTF8, nullptr),
            0);
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_StartRequest(&loader_, &request, &h), 0);
  // The request can be released as soon as the load has started; from here on the handle alone
  // carries it.
  Load_FreeRequest(&request);
  handles_.push_back(h);
  // The turns are bounded, so a load that never completes fails at the content type check below
  // and does not hang the test.
  for (int i = 0; i < 100 && !Load_IsComplete(h); i++) Load_Service(&loader_, nullptr);
  ASSERT_EQ(Load_GetContentType(h), MIME_TEXT_HTML);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  ASSERT_EQ(Run(), 1);
  DomTree* tree = &chain_.first.tree;
  EXPECT_TRUE(tree->flags & DOM_TREE_COMPLETE);
  EXPECT_EQ(tree->textCharset, CS_UTF8);
  EXPECT_EQ(tree->mimeType, MIME_TEXT_HTML);
  // One comparison checks two things: the ended bit is set and the failed bit is clear.
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED);
  EXPECT_EQ(Markup(), kPageMarkup);
  EXPECT_EQ(titles_.titles, std::vector<std::string>{"A page"});
  // Checked on the tree because the serialised markup starts at the root element and so cannot
  // show the DOCTYPE.
  ASSERT_NE(tree->doctypeName, nullptr);
  EXPECT_STREQ(Str_AtomText(tree->doctypeName), "HTML");
}

TEST_F(HtmlBuilderTest, EveryChunkingGivesTheSameTree) {
  std::string page = kPage;
  EXPECT_EQ(ParseMemory(page, {}), kPageMarkup);
  // A fixed seed makes the cuts the same in every run, so a reported round can be reproduced.
  std::mt19937 rng(47);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> pieces;
    // The remainder is 0 to 39, so a piece has 1 to 40 bytes and is never empty.
    for (int i = 0; i < 8; ++i) pieces.push_back(1 + rng() % 40);
    ASSERT_EQ(ParseMemory(page, pieces), kPageMarkup) << round;
  }
  // Two pieces, with the cut moving through the page in steps of three, so it falls inside tags,
  // references and line ends. At cut 64 the first piece ends with the CR of the first line and the
  // second begins with its LF.
  for (size_t cut = 1; cut < page.size(); cut += 3)
    ASSERT_EQ(ParseMemory(page, {cut, page.size()}), kPageMarkup) << cut;
  // Every unlocked movable block moved on each allocation: the same.
  Mem_SetMoveOnAllocate(1);
  // A raw pointer into a movable block that is kept across an allocation goes stale under this
  // switch and would spoil the markup. The result is stored and the switch turned off again before
  // the comparison.
  std::string moved = ParseMemory(page, {5, 17, 1});
  Mem_SetMoveOnAllocate(0);
  EXPECT_EQ(moved, kPageMarkup);
}

TEST_F(HtmlBuilderTest, DeclaredCharsetDecodesThePage) {
  // Latin-1 bytes with the charset named in a META element: the reader's
  // declaration sniffer settles it before the text is handed on.
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
      "</head><body><p>caf\xE9 &#150;</p></body></html>";
  // Byte E9 is é in Latin-1 and becomes C3 A9 in UTF-8. Reference 150 lies in the range 128 to
  // 159, which HTML reads through windows-1252, so it becomes the en dash U+2013, or E2 80 93.
  EXPECT_EQ(ParseMemory(page, {}),
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=iso-8859-1\"></head><body><p>caf\xC3\xA9 \xE2\x80\x93</p></body></html>");
  // The tree keeps both charsets: the one the bytes arrived in and the one its text is stored in
  // after conversion.
  EXPECT_EQ(chain_.current->tree.sourceCharset, CS_ISO_8859_1);
  EXPECT_EQ(chain_.current->tree.textCharset, CS_UTF8);
}

TEST_F(HtmlBuilderTest, XhtmlTypesTakeEmptyElementTags) {
  std::string page = "<html><body><p/>a<br/><div class=\"c\"/>b</body></html>";
  // As XHTML the slash closes the element at once, so P and DIV stay empty and "a" and "b" become
  // their siblings.
  EXPECT_EQ(ParseMemory(page, {}, MIME_APPLICATION_XHTML_XML),
            "<html><head></head><body><p></p>a<br><div class=\"c\"></div>b</body></html>");
  // As HTML the slash is ignored. P stays open and takes "a" and the BR until the DIV start closes
  // it, and the DIV then holds "b" up to the end of BODY.
  EXPECT_EQ(ParseMemory(page, {}, MIME_TEXT_HTML),
            "<html><head></head><body><p>a<br></p><div class=\"c\">b</div></body></html>");
}

// A document's frame options are its frame's (the engine's hook), not the
// handler's; the handler's stand when no hook tells.
TEST_F(HtmlBuilderTest, FrameOptionsComeFromTheFrame) {
  // The asked counter shows how often the builder consults the hook, besides what it is told.
  struct Frame {
    uint32_t options;
    int asked = 0;
  } frame{SINK_FRAME_NO_TABLES | SINK_FRAME_NAMESPACES};
  DocFrameHooks hooks{};
  hooks.parse_options = [](void*, void* f) {
    ++static_cast<Frame*>(f)->asked;
    return static_cast<Frame*>(f)->options;
  };
  // Without namespaces "o:b" is a name no table holds; with them, a name in
  // a namespace no vocabulary binds: skipped either way, but "o:i" is an
  // I only under an undeclared prefix with namespaces on.
  const std::string page =
      "<table><tr><td>a</table><p xmlns:o='urn:o'><o:b>x</o:b><i>y</i></p><o:i>z</o:i>";
  // Set on the handler while no hook is installed. The page has no IFRAME, so the table is built
  // as usual, and the undeclared o:i is skipped with its text kept.
  html_.frameOptions = SINK_FRAME_NO_IFRAMES;
  EXPECT_EQ(ParseMemory(page, {}),
            "<html><head></head><body><table><tbody><tr><td>a</td></tr></tbody></table>"
            "<p>x<i>y</i></p>z</body></html>");
  // Both pointers refer to locals of this test, which is why they are set back to null at its end,
  // before the fixture tears down.
  pool_.frames = &hooks;
  chain_.frame = &frame;
  // Now the frame's options rule: the table tags are dropped and leave the bare "a" in BODY, and
  // with namespaces on o:i is read as an I.
  EXPECT_EQ(ParseMemory(page, {}),
            "<html><head></head><body>a<p>x<i>y</i></p><i>z</i></body></html>");
  // One document asks its frame once, however many tags it has. The first parse ran without a hook
  // and added nothing.
  EXPECT_EQ(frame.asked, 1);
  // Namespaces for every document, whatever the frame says.
  frame.options = 0;
  html_.sinkOptions |= HTML_BUILDER_NAMESPACES;
  EXPECT_EQ(ParseMemory(page, {}),
            "<html><head></head><body><table><tbody><tr><td>a</td></tr></tbody></table>"
            "<p>x<i>y</i></p><i>z</i></body></html>");
  pool_.frames = nullptr;
  chain_.frame = nullptr;
}

// Under the WAP profile a page that looks like HTML but is declared as an
// XHTML type is decided as application/xhtml+xml (then built as XHTML).
TEST_F(HtmlBuilderTest, WapProfileTypeDecision) {
  // A type of -1 means none was given. The sniffed type decides only when nothing is declared; a
  // declared text/plain holds against sniffed HTML, and the WAP spelling of XHTML is folded into
  // application/xhtml+xml.
  const struct {
    int32_t declared, sniffed, decided;
  } rows[] = {
      {MIME_APPLICATION_XHTML_XML, MIME_TEXT_HTML, MIME_APPLICATION_XHTML_XML},
      {MIME_APPLICATION_VND_WAP_XHTML_XML, MIME_TEXT_HTML, MIME_APPLICATION_XHTML_XML},
      {MIME_TEXT_HTML, MIME_TEXT_HTML, MIME_TEXT_HTML},
      {-1, MIME_TEXT_HTML, MIME_TEXT_HTML},
      {MIME_TEXT_PLAIN, MIME_TEXT_HTML, MIME_TEXT_PLAIN},
      {MIME_APPLICATION_XHTML_XML, -1, MIME_APPLICATION_XHTML_XML},
  };
  for (const auto& row : rows) {
    ContentTypeResolver r{};
    r.callbacks = &callbacks_;
    r.declared_type = row.declared;
    r.sniffed_type = row.sniffed;
    EXPECT_EQ(Doc_WapDecideContentType(&r, 1), row.decided) << row.declared << " " << row.sniffed;
  }
  EXPECT_NE(std::string(kDocWapAcceptLine).find("text/vnd.wap.wml"), std::string::npos);
  // The constant carries its own line end, so it can be put among header lines as it stands.
  EXPECT_EQ(std::string(kDocWapAcceptLine).substr(std::strlen(kDocWapAcceptLine) - 2), "\r\n");
}

TEST_F(HtmlBuilderTest, ScriptEditsThroughTheDocument) {
  ParseMemory("<p id=a class=x>t</p><input type=checkbox checked>", {});
  DocumentRecord* document = chain_.current;
  DomTree* tree = &document->tree;
  // Elements are made detached, under the holder.
  CellRef made = 0;
  // The name is matched without regard to case, and its length is passed separately. An unknown
  // name such as blink2 below gives -8.
  EXPECT_EQ(Doc_CreateElementByName(document, "DIV", 3, 0, &made), 0);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Coll_TreeLinks(&tree->store, made)->parent, tree->holder);
  EXPECT_EQ(Doc_HtmlTagOf(tree, made), HTML_TAG_DIV);
  EXPECT_EQ(Doc_CreateElementByName(document, "blink2", 6, 0, &made), -8);
  // Attributes the builder changes in place, and those it leaves alone.
  CellRef p = 0, input = 0;
  Doc_FindNamedElement(tree, tree->store.root, nullptr, HTML_TAG_P, VOCAB_HTML, &p, 0);
  Doc_FindNamedElement(tree, tree->store.root, nullptr, HTML_TAG_INPUT, VOCAB_HTML, &input, 0);
  const Vocabulary* html = Doc_FindVocabulary(&vocabularies_, VOCAB_HTML);
  NameRef cls{html, Doc_LookupHtmlAttr("class", 5)};
  NameRef align{html, Doc_LookupHtmlAttr("align", 5)};
  // 0 means the builder made the change itself. -10 means it declined and left the tree as it was,
  // as the markup below proves: class is changed in its place and no align appears.
  EXPECT_EQ(Doc_SetAttributeValue(document, p, &cls, "y z", 3), 0);
  EXPECT_EQ(Doc_SetAttributeValue(document, p, &align, "left", 4), -10);
  EXPECT_EQ(Markup(),
            "<html><head></head><body><p id=\"a\" class=\"y z\">t</p>"
            "<input type=\"checkbox\" checked=\"\"></body></html>");
  EXPECT_EQ(Doc_RemoveAttributeValue(document, input, VOCAB_HTML, Doc_LookupHtmlAttr("checked", 7)),
            0);
  // CLASS can be set but not removed by the builder, unlike CHECKED, which allows both.
  EXPECT_EQ(Doc_RemoveAttributeValue(document, p, VOCAB_HTML, Doc_LookupHtmlAttr("class", 5)), -10);
  EXPECT_EQ(Markup(),
            "<html><head></head><body><p id=\"a\" class=\"y z\">t</p>"
            "<input type=\"checkbox\"></body></html>");
  // A control shown by a box keeps its type.
  NameRef type{html, Doc_LookupHtmlAttr("type", 4)};
  // A nonzero record marks the control as having a box. The payload is looked up afresh each time
  // and not held across an edit, which may move the block it lies in.
  static_cast<DomElementPayload*>(Doc_NodePayload(tree, input))->renderRecord = 1;
  EXPECT_EQ(Doc_SetAttributeValue(document, input, &type, "radio", 5), -10);
  static_cast<DomElementPayload*>(Doc_NodePayload(tree, input))->renderRecord = 0;
  EXPECT_EQ(Doc_SetAttributeValue(document, input, &type, "radio", 5), 0);
}

// A document that no layout shows is edited by the builder itself: the
// top elements never move, a FORM keeps what is appended to it, and markup
// parsed for a script lands in place.
TEST_F(HtmlBuilderTest, NodeEditsWithoutALayout) {
  ParseMemory("<form id=f><input name=q></form><p id=a>one</p><p id=b>two</p>", {});
  DocumentRecord* document = chain_.current;
  DomTree* tree = &document->tree;
  // A precondition for all that follows: with a layout bound, the edits would not be the builder's
  // own.
  ASSERT_EQ(Doc_RecordLayoutBinding(document), nullptr);
  // Finds the first element of a tag, so a P lookup gives the one with id a; the second P is
  // reached as its next sibling.
  auto find = [&](int32_t tag) {
    CellRef found = 0;
    Doc_FindNamedElement(tree, tree->store.root, nullptr, tag, VOCAB_HTML, &found, 0);
    return found;
  };
  const CellRef body = find(HTML_TAG_BODY), head = find(HTML_TAG_HEAD);
  const CellRef form = find(HTML_TAG_FORM), a = find(HTML_TAG_P);
  const CellRef html = Coll_TreeLinks(&tree->store, head)->parent;
  CellRef b = Coll_TreeLinks(&tree->store, a)->next;
  ASSERT_NE(b, 0u);
  CellRef div = 0, span = 0;
  ASSERT_EQ(Doc_CreateElementByName(document, "div", 3, 0, &div), 0);
  ASSERT_EQ(Doc_CreateElementByName(document, "span", 4, 0, &span), 0);
  struct Case {
    const char* what;
    std::function<int32_t()> edit;
    int32_t result;
  };
  // All cases run in order on one tree, so the sequence matters. The four refused edits must leave
  // no trace; then the DIV goes into the FORM, the SPAN takes the place of b, and a is removed,
  // leaving the FORM and the SPAN in BODY.
  const Case cases[] = {
      {"BODY never moves", [&] { return Doc_InsertNodes(document, form, 0, body, body); }, -8},
      {"HEAD is never removed", [&] { return Doc_RemoveNodes(document, html, head, head); }, -8},
      {"a node under itself", [&] { return Doc_InsertNodes(document, a, 0, a, a); }, -8},
      {"removal of another's children", [&] { return Doc_RemoveNodes(document, form, a, a); }, -8},
      {"appended to a FORM", [&] { return Doc_InsertNodes(document, form, 0, div, div); }, 0},
      {"replaced",
       [&] { return Doc_ReplaceNodes(document, intptr_t(body), intptr_t(span), intptr_t(b)); }, 0},
      {"removed", [&] { return Doc_RemoveNodes(document, body, a, a); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.edit(), c.result) << c.what;
  EXPECT_EQ(Markup(),
            "<html><head></head><body><form id=\"f\"><input name=\"q\"><div></div></form>"
            "<span></span></body></html>");
  // A fragment being parsed holds the document's nodes.
  document->flags |= DOC_FRAGMENT_PENDING;
  // The same kind of removal that worked above is refused with -2 while the flag is set. The SPAN
  // must survive this, since it is filled next.
  EXPECT_EQ(Doc_RemoveNodes(document, body, span, span), -2);
  document->flags &= ~DOC_FRAGMENT_PENDING;
  // The nine bytes of markup become the content of the SPAN; the SPAN itself stays.
  EXPECT_EQ(Doc_ReplaceFromMarkup(document, span, "<b>x</b>y", 9, 0, 0, 0), 0);
  EXPECT_EQ(Markup(),
            "<html><head></head><body><form id=\"f\"><input name=\"q\"><div></div></form>"
            "<span><b>x</b>y</span></body></html>");
}

// Stands for the engine's list of image types it can decode. The answer picks between an IMG and
// an OBJECT for a single-object page.
int GifOnly(int32_t type) {
  return type == MIME_IMAGE_GIF;
}

TEST_F(HtmlBuilderTest, SingleObjectDocuments) {
  HtmlSinkHandler object;
  ASSERT_EQ(Doc_InitHtmlBuilderVariant(&object, &schemes_, &text_options_, &callbacks_,
                                       &vocabularies_, settings_),
            1);
  object.imageDecoderFor = GifOnly;
  // This variant has no element hook at all: the tree is built from the address and type of the
  // load, so the "<b>" in the fake GIF below leaves nothing behind.
  EXPECT_EQ(object.base.createElement, nullptr);
  pair_.handler = &object.base;
  // The body is never read as markup.
  EXPECT_EQ(ParseMemory("GIF89a<b>", {}, MIME_IMAGE_GIF),
            "<html><head></head><body><img src=\"http://host/page.html\"></body></html>");
  // With no decoder for PNG, the resource is embedded as an OBJECT filling a page without
  // scrolling or margins, and its type is named for whoever shows it.
  EXPECT_EQ(ParseMemory("\x89PNG", {}, MIME_IMAGE_PNG),
            "<html><head></head><body scroll=\"no\" marginwidth=\"0\" marginheight=\"0\">"
            "<object width=\"100%\" height=\"100%\" type=\"image/png\" "
            "data=\"http://host/page.html\"></object></body></html>");
  // The documents were built through the local handler, so they are dropped before it is
  // terminated, and pair_ is pointed back at the fixture's handler.
  Doc_ChainClear(&chain_);
  pair_.handler = &html_.base;
  Doc_TermHtmlBuilder(&object);
}

// A real page read in network-sized pieces builds what it builds whole.
TEST_F(HtmlBuilderTest, RealPageInPieces) {
  // The test needs this file on the machine and fails, rather than skips, when it is absent.
  const char* kDoc = "/usr/share/doc/zlib1g-dev/examples/zlib_how.html";
  FILE* f = std::fopen(kDoc, "rb");
  ASSERT_FALSE(f == nullptr) << kDoc << " is not installed (Debian package zlib1g-dev)";
  std::string page;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) page.append(buffer, n);
  std::fclose(f);
  std::string whole = ParseMemory(page, {});
  // Guards the comparisons below, which would also hold if each parse gave an almost empty
  // document.
  EXPECT_GT(whole.size(), page.size() / 2);
  EXPECT_EQ(ParseMemory(page, {1460}), whole);
  EXPECT_EQ(ParseMemory(page, {1, 7, 512, 3, 1460}), whole);
}

}  // namespace
