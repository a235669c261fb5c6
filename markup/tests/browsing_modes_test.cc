// Browsing modes through the parse driver: the dispatcher hands documents
// to the full or the reduced builder by the frame's mode; the reduced
// builder runs tables together, shows images as text and keeps only its
// restricted names; in Rapid-Render the pre-scanner finds the page's
// images, sheets and scripts ahead of the parser, the same however the
// load arrives.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "markup/attr_values.h"
#include "markup/browsing_modes.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/text_references.h"
#include "markup/tests/doc_fixture.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/python_files.h"

namespace {

using Found = std::vector<std::pair<int32_t, std::string>>;

// Runs whole pages through the parse driver with a full and a reduced builder behind one mode
// dispatcher, and checks the tree that results and the resources reported ahead of the parser. The
// builder's callbacks get the fixture as their context, so a test steers them by setting mode_,
// frame_flags_ or scan_mask_ before it parses. Parse clears the earlier page and the found list,
// feeds the bytes and runs the load. Body and Nodes then turn the current tree into text, while
// found_ holds kind and address pairs in the order they were reported.
class BrowsingModesTest : public DocLoadFixture {
 public:
  // Both builders must exist before the dispatcher, which is given their addresses. The callbacks
  // capture nothing and reach the test through context, and they read its fields when called, so
  // later changes to those fields take effect without a new setup.
  void InitBuilder() override {
    Xml_InstallTextScanners();  // attribute values' references, as the engine has them
    ASSERT_EQ(Doc_InitHtmlBuilder(&full_, &schemes_, &text_options_, &callbacks_, &vocabularies_,
                                  settings_),
              1);
    ASSERT_EQ(Doc_InitReducedBuilder(&reduced_, &schemes_, &text_options_, &callbacks_,
                                     &vocabularies_, settings_),
              1);
    ASSERT_EQ(Doc_InitModeDispatcher(&dispatcher_, &full_, &reduced_), 1);
    reduced_.modes.context = this;
    reduced_.modes.mode = [](void* c, void*) { return static_cast<BrowsingModesTest*>(c)->mode_; };
    reduced_.modes.frameFlags = [](void* c, void*) {
      return static_cast<BrowsingModesTest*>(c)->frame_flags_;
    };
    reduced_.modes.scanOptions = [](void* c, void*, uint32_t options) {
      return options & static_cast<BrowsingModesTest*>(c)->scan_mask_;
    };
    reduced_.modes.resource = [](void* c, void*, StrAtom url, int32_t kind) {
      static_cast<BrowsingModesTest*>(c)->found_.emplace_back(kind, Str_AtomText(url));
      // Zero lets the scan go on, while a negative result ends it.
      return int32_t(0);
    };
  }
  void TermBuilder() override {
    Cs_SetMarkupScanner(nullptr, nullptr);
    Doc_TermReducedBuilder(&reduced_);
    Doc_TermHtmlBuilder(&full_);
  }
  // Serializes from the root element and cuts out what lies between the first body tag and the
  // last closing one. The 6 is the length of the opening tag. A tree without a plain body tag
  // comes back whole and a failed serialization as a marker text, so either shows up in the
  // comparison.
  std::string Body() {
    DomTree* tree = &chain_.current->tree;
    StrBuf buf = nullptr;
    if (Doc_SerializeRange(tree, Doc_RootElement(tree), 0, DOC_SERIALIZE_OUTER, &buf) != 0)
      return "<failed>";
    std::string out(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
    Mem_FreeBuffer(buf);
    const size_t at = out.find("<body>");
    const size_t end = out.rfind("</body>");
    return at == std::string::npos || end == std::string::npos ? out
                                                               : out.substr(at + 6, end - at - 6);
  }
  // Parses the page in the given mode, fed in pieces; 1 when it was built.
  int Parse(const std::string& bytes, int32_t mode, const std::vector<size_t>& pieces = {}) {
    // Must be set before the chain begins, as the dispatcher asks for the mode there and refuses
    // one that is out of range.
    mode_ = mode;
    found_.clear();
    Doc_ChainClear(&chain_);
    LoadHandle h = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/dir/page.html"), MIME_TEXT_HTML,
                                   charset_, 0, &h),
              0);
    handles_.push_back(h);
    // A refused begin feeds nothing and returns 0, so callers see it like a page that was not
    // built.
    if (!Doc_ChainBegin(&chain_, h, &pair_)) return 0;
    FeedMemory(h, bytes, pieces);
    return Run();
  }

  HtmlSinkHandler full_;
  ReducedBuilder reduced_;
  ModeDispatcher dispatcher_;
  DocumentClass html_class_ = {nullptr, nullptr};
  // Points at the dispatcher's base and not at a builder, so each begin goes through the choice by
  // mode.
  DocTypePair pair_ = {&dispatcher_.base, &html_class_};
  int32_t mode_ = 0;
  int32_t charset_ = -2;  // the handle's forced charset
  uint32_t frame_flags_ = 0;
  uint32_t scan_mask_ = DOC_SCAN_DEFAULT;
  Found found_;
};

// Leaves out the tbody and several end tags, so the full builder has to supply them. The line
// breaks between rows and the space after c show which white space is kept.
const char kTablePage[] =
    "<table border=1 style='color:red'>\n <tr><td>a<td class=x>b</tr>\n<tr><th>c \n</table>";

TEST_F(BrowsingModesTest, ModeChoosesTheBuilder) {
  struct Case {
    int32_t mode;
    const char* body;
  } cases[] = {
      {DOC_MODE_FULL,
       "<table border=\"1\" style=\"color:red\"><tbody><tr><td>a</td><td class=\"x\">b</td></tr>"
       "<tr><th>c </th></tr></tbody></table>"},
      // Cells run together as spans, rows become blocks; the table and the
      // names outside the restricted vocabulary are gone.
      // White space between rows is no content.
      {DOC_MODE_TEXT, "<div><span>a</span><span>b</span></div><div><span>c </span></div>"},
      {DOC_MODE_RAPID, "<div><span>a</span><span>b</span></div><div><span>c </span></div>"},
      {DOC_MODE_REDUCED, "<div><span>a</span><span>b</span></div><div><span>c </span></div>"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(kTablePage, c.mode), 1) << c.mode;
    EXPECT_EQ(Body(), c.body) << c.mode;
  }
}

TEST_F(BrowsingModesTest, AModeOutsideTheRangeFailsTheBegin) {
  // The nearest values on both sides of the valid modes 0 to 3.
  for (int32_t mode : {-1, 4}) {
    mode_ = mode;
    Doc_ChainClear(&chain_);
    LoadHandle h = nullptr;
    ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/a.html"), MIME_TEXT_HTML, -2, 0, &h),
              0);
    handles_.push_back(h);
    EXPECT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 0) << mode;
  }
}

TEST_F(BrowsingModesTest, DroppedTablePartsLeaveScripts) {
  frame_flags_ = DOC_FRAME_DROP_TABLE_PARTS;
  ASSERT_EQ(Parse("<p>x<table><tr><td>a</td></tr></table><script>var a;</script>", DOC_MODE_TEXT),
            1);
  // With the flag set, the table's tags vanish without a div or span in their place, so the cell's
  // text runs straight on from x.
  EXPECT_EQ(Body(), "<p>xa<script>var a;</script></p>");
}

// The nodes under the body: kinds, and the bytes of text nodes.
std::string Nodes(const DomTree* tree, CellRef node) {
  // Writes each node as its kind in brackets with its children nested inside. Two adjacent text
  // nodes stay visible as two, where serialized markup would show the same text as for one node.
  std::string out;
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const DomNodeType* type = Doc_NodeType(tree, c);
    out += "(" + std::to_string(type->kind);
    if (type->kind == DOM_KIND_TEXT) {
      const auto* text = static_cast<const DomTextPayload*>(Coll_TreePayload(&tree->store, c));
      // Text is an offset and a length into the tree's text base, so it is copied by length. The
      // first page below holds zero bytes, which would end a C string early.
      out += "'" + std::string(Doc_TextBase(tree) + text->offset, size_t(text->length)) + "'";
    }
    out += Nodes(tree, c) + ")";
  }
  return out;
}

// White space between table rows and cells is dropped, but not white
// space that continues a line cut between two chunks of input: the whole
// input has it inside the text before, and the tree must not depend on how
// the input was cut.
TEST_F(BrowsingModesTest, TextCutAtALineEndInATableIsTheSameInChunks) {
  struct Case {
    std::string page;
    std::vector<size_t> chunks;
  };
  // The first page has its length given as 37 because of its zero bytes. In the other rows the
  // first cut falls right after the white space: "<table>x", the line end and two spaces make 11
  // bytes, so the "&" or the tag starts the next chunk.
  const Case cases[] = {
      {std::string("<table><t\x01\t<p>xlt=\"\0\0\0\0\0\0\r\0\0\x08\0\0\xda\xd9\xd9\xd9\xd9&", 37),
       {13, 5, 18, 9}},
      {"<table>x\r  &", {11, 1}},
      {"<table>x\n \t&amp;y", {11, 20}},
      {"<table><tr>x\r  &", {15, 1}},
      {"<table>x\r  <td>y", {11, 20}},
  };
  frame_flags_ = DOC_FRAME_DROP_TABLE_PARTS;
  charset_ = CS_UTF8;  // a detected charset would hold the chunks back
  for (int32_t mode : {DOC_MODE_TEXT, DOC_MODE_RAPID, DOC_MODE_REDUCED}) {
    for (const Case& c : cases) {
      ASSERT_EQ(Parse(c.page, mode), 1) << c.page;
      // Kept as a string because the next Parse clears the chain and with it this tree.
      const std::string whole = Nodes(&chain_.current->tree, chain_.current->tree.store.root);
      ASSERT_EQ(Parse(c.page, mode, c.chunks), 1) << c.page;
      EXPECT_EQ(Nodes(&chain_.current->tree, chain_.current->tree.store.root), whole)
          << mode << " " << c.page;
    }
  }
}

TEST_F(BrowsingModesTest, ImagesShowAsText) {
  // One character over the limit of 26, so the capital A is cut and dots are added. Its first 26
  // letters alone pass unchanged.
  const std::string alt27 = "abcdefghijklmnopqrstuvwxyzA";
  ASSERT_EQ(alt27.size(), 27u);
  struct Case {
    std::string markup;
    std::string body;
  } cases[] = {
      {"<p>x<img src=a.png alt='" + alt27 + "'></p>", "<p>x abcdefghijklmnopqrstuvwxyz... </p>"},
      {"<p>x<img src=a.png alt='" + alt27.substr(0, 26) + "'></p>",
       "<p>x abcdefghijklmnopqrstuvwxyz </p>"},
      {"<p>x<img src=a.png alt='A &amp; B'>y</p>", "<p>x A &amp; B y</p>"},
      // Characters, not bytes, are counted.
      {"<p>x<img alt='"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9'></p>",
       "<p>x " + [] {
         // Builds the 26 kept letters, 52 bytes in UTF-8, out of the 27 in the markup. A limit in
         // bytes would have cut after 13.
         std::string e;
         for (int i = 0; i < 26; ++i) e += "\xc3\xa9";
         return e;
       }() + "... </p>"},
      // A linked image without alt shows its file name in brackets.
      {"<p><a href=x><img src='/pics/Sunset.large.jpg?v=2'></a></p>",
       "<p><a href=\"x\">[Sunset.large]</a></p>"},
      {"<p><a href=x><img src='pics/abcdefghijklmnopqrstuvwxyz0123.gif'></a></p>",
       "<p><a href=\"x\">[abcdefghijklmnopqrstuvwxyz...]</a></p>"},
      {"<p><a href=x><img src='pics/logo' alt=''></a></p>", "<p><a href=\"x\">[logo]</a></p>"},
      // An unlinked one shows a space.
      {"<p>x<img src=pics/logo.gif>y</p>", "<p>x y</p>"},
      {"<p>x<image src=pics/logo.gif alt=Logo>y</p>", "<p>x Logo y</p>"},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {DOC_MODE_TEXT, DOC_MODE_RAPID}) {
      ASSERT_EQ(Parse(c.markup, mode), 1) << c.markup;
      EXPECT_EQ(Body(), c.body) << c.markup << " mode " << mode;
    }
  }
  // Mode 3 keeps its images.
  ASSERT_EQ(Parse("<p><img src=a.png alt=A style=x></p>", DOC_MODE_REDUCED), 1);
  // The image stays an element here, but style is not among the names kept and is dropped, as in
  // the other reduced modes.
  EXPECT_EQ(Body(), "<p><img src=\"a.png\" alt=\"A\"></p>");
}

TEST_F(BrowsingModesTest, ImageButtonsBecomeSubmitButtons) {
  struct Case {
    int32_t mode;
    const char* markup;
    const char* body;
  } cases[] = {
      {DOC_MODE_TEXT, "<form><input TYPE=IMAGE src=go.png alt=Go value=x name=q></form>",
       "<form><input src=\"go.png\" alt=\"Go\" name=\"q\" type=\"submit\" value=\"Go\"></form>"},
      {DOC_MODE_RAPID, "<form><input type=image src=go.png></form>",
       "<form><input src=\"go.png\" type=\"submit\"></form>"},
      {DOC_MODE_REDUCED, "<form><input type=image src=go.png alt=Go></form>",
       "<form><input type=\"image\" src=\"go.png\" alt=\"Go\"></form>"},
      {DOC_MODE_TEXT, "<form><input type=text value=v onclick=f()></form>",
       "<form><input type=\"text\" value=\"v\"></form>"},
  };
  // In the text and Rapid-Render modes the button's type turns into submit, and the alt text
  // replaces any value given, so value=x becomes "Go". Without an alt text no value is added. Type
  // and value are written after the attributes that stay.
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.markup, c.mode), 1) << c.markup;
    EXPECT_EQ(Body(), c.body) << c.markup;
  }
}

// Sets resources that should be reported among those that should not. Only the first base counts.
// The second object sits inside the first, so the scan must follow the nesting to know where the
// outer one ends, and two.png after it shows that scanning resumes.
const char kScanPage[] =
    "<html><head><base href='http://cdn.example/base/'><base href='http://other/'>"
    "<link rel=stylesheet href=main.css>"
    "<link rel='alternate stylesheet' href=alt.css>"
    "<link rel=STYLESHEET type=text/plain href=plain.css>"
    "<link rel=stylesheet media=print href=print.css>"
    "<link rel=icon href=icon.png>"
    "<script src=app.js></script>"
    "<script type=text/vbscript src=vb.vbs></script>"
    "<script language=javascript src=lang.js>var s = '<img src=no1.png>';</script>"
    "</head><body><p>Hi<img src=one.png alt=one><input type=image src=go.png>"
    "<iframe src=f.html><img src=no2.png></iframe>"
    "<noscript><img src=no3.png></noscript>"
    "<object type=image/png data=obj.png><img src=no4.png>"
    "<object><img src=no5.png></object></object>"
    "<img src=two.png></body></html>";

// What is left once the alternate, plain text and print sheets, the icon, the VBScript file and
// the numbered images are passed over. Those images lie in script text, an iframe, a noscript or
// an object already reported as an image. The order is that of the page.
const Found kScanFound = {
    {DOC_SCAN_STYLE_SHEET, "http://cdn.example/base/main.css"},
    {DOC_SCAN_SCRIPT, "http://cdn.example/base/app.js"},
    {DOC_SCAN_SCRIPT, "http://cdn.example/base/lang.js"},
    {DOC_SCAN_IMAGE, "http://cdn.example/base/one.png"},
    {DOC_SCAN_IMAGE, "http://cdn.example/base/go.png"},
    {DOC_SCAN_IMAGE, "http://cdn.example/base/obj.png"},
    {DOC_SCAN_IMAGE, "http://cdn.example/base/two.png"},
};

TEST_F(BrowsingModesTest, RapidRenderFindsResourcesAheadOfTheParser) {
  // Refuses print alone and an empty set. The sheet main.css names no medium and is still
  // expected, so the scanner must pass a nonzero set for it.
  reduced_.modes.mediaMatches = [](void*, void*, uint32_t media) {
    return media != 0 && media != Doc_MediaListMatches("print", 5) ? int(1) : int(0);
  };
  // Only PNG has a decoder here, which is what lets the object of type image/png count as an
  // image.
  reduced_.scanner.imageDecoderFor = [](int32_t type) { return type == MIME_IMAGE_PNG ? 1 : 0; };
  ASSERT_EQ(Parse(kScanPage, DOC_MODE_RAPID), 1);
  EXPECT_EQ(found_, kScanFound);
  // However the load arrives.
  std::mt19937 rng(11);
  const std::string page = kScanPage;
  for (int round = 0; round < 12; ++round) {
    std::vector<size_t> pieces;
    // Each round cuts the page into pieces of 1 to 30 bytes, so tags and attribute values get
    // split. The generator has a fixed seed, which makes a failing round repeat with the same
    // cuts.
    for (int i = 0; i < 6; ++i) pieces.push_back(1 + rng() % 30);
    ASSERT_EQ(Parse(page, DOC_MODE_RAPID, pieces), 1);
    ASSERT_EQ(found_, kScanFound) << round;
  }
  // The other modes load nothing ahead.
  for (int32_t mode : {DOC_MODE_FULL, DOC_MODE_TEXT, DOC_MODE_REDUCED}) {
    ASSERT_EQ(Parse(kScanPage, mode), 1);
    EXPECT_TRUE(found_.empty()) << mode;
  }
}

TEST_F(BrowsingModesTest, ViewSettingsNarrowThePreScan) {
  struct Case {
    uint32_t mask;
    size_t images, sheets, scripts;
  } cases[] = {
      {DOC_SCAN_DEFAULT, 2, 1, 1},
      {DOC_SCAN_DEFAULT & ~uint32_t(DOC_SCAN_IMAGES), 0, 1, 1},
      {DOC_SCAN_DEFAULT & ~uint32_t(DOC_SCAN_SHEETS), 2, 0, 1},
      {DOC_SCAN_DEFAULT & ~uint32_t(DOC_SCAN_SCRIPTS), 2, 1, 0},
      {DOC_SCAN_NO_BASE_YET | DOC_SCAN_NO_TEXT_YET, 0, 0, 0},
  };
  const char page[] =
      "<link rel=stylesheet href=s.css><script src=s.js></script>"
      "<img src=a.png><noscript><img src=b.png></noscript><img src=c.png>";
  for (const Case& c : cases) {
    // The mask is applied to the options that the scanner asks for, so it can only take some away.
    // The last row keeps none of the three resource kinds, and so nothing is reported.
    scan_mask_ = c.mask;
    ASSERT_EQ(Parse(page, DOC_MODE_RAPID), 1);
    size_t counts[3] = {};
    // The kind serves directly as an index, so the three kinds must stay within 0 to 2 for this
    // array.
    for (const auto& f : found_) ++counts[f.first];
    EXPECT_EQ(counts[DOC_SCAN_IMAGE], c.images) << c.mask;
    EXPECT_EQ(counts[DOC_SCAN_STYLE_SHEET], c.sheets) << c.mask;
    EXPECT_EQ(counts[DOC_SCAN_SCRIPT], c.scripts) << c.mask;
  }
  // Without the NOSCRIPT skip its content is scanned too.
  scan_mask_ = DOC_SCAN_DEFAULT & ~uint32_t(DOC_SCAN_SKIP_NOSCRIPT);
  ASSERT_EQ(Parse(page, DOC_MODE_RAPID), 1);
  // Three images, as b.png now counts, with one sheet and one script.
  EXPECT_EQ(found_.size(), 5u);
}

TEST_F(BrowsingModesTest, AFramesetPageIsNotScannedFurther) {
  ASSERT_EQ(Parse("<frameset cols=*,*><frame src=a.html><noframes><img src=x.png></noframes>"
                  "</frameset><img src=late.png>",
                  DOC_MODE_RAPID),
            1);
  EXPECT_TRUE(found_.empty());
  // Text has already come before this frameset, so the tag no longer stops the scan and the image
  // after it is found.
  ASSERT_EQ(Parse("<p>text</p><frameset><img src=y.png>", DOC_MODE_RAPID), 1);
  EXPECT_EQ(found_, (Found{{DOC_SCAN_IMAGE, "http://host/dir/y.png"}}));
}

TEST_F(BrowsingModesTest, AFailingCallbackEndsTheScanButNotThePage) {
  // Replaces the fixture's callback with one that also records the address but then fails, so the
  // list shows how far the scan got.
  reduced_.modes.resource = [](void* c, void*, StrAtom url, int32_t kind) {
    static_cast<BrowsingModesTest*>(c)->found_.emplace_back(kind, Str_AtomText(url));
    return int32_t(-2);
  };
  ASSERT_EQ(Parse("<p>x<img src=a.png><img src=b.png></p>", DOC_MODE_RAPID), 1);
  EXPECT_EQ(found_.size(), 1u);
  // Both images still show as a space each, although only the first was reported.
  EXPECT_EQ(Body(), "<p>x  </p>");
  EXPECT_EQ(chain_.current->flags & DOC_FAILED, 0u);
}

// The pre-load list against an outside HTML parser: xmllint's XPath over
// the same page names the images, style sheets and scripts the scanner
// starts, in document order.
constexpr char kPreloadXpath[] =
    "//*[not(ancestor::noscript) and not(ancestor::iframe) and not(ancestor::noembed)]"
    "[self::img or self::image or (self::input and translate(@type,'IMAGE','image')='image')]"
    "/@src"
    " | //link[contains(concat(' ',translate(@rel,'STYLESHEATRN','stylesheatrn'),' '),"
    "' stylesheet ') and not(contains(translate(@rel,'ALTERN','altern'),'alternate'))]/@href"
    " | //script[@src and (not(@type) or @type='text/javascript')]/@src";

TEST_F(BrowsingModesTest, PreloadListMatchesAnOutsideParser) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  const char* pages[] = {
      "<html><head><link rel=stylesheet href=a.css><link rel='Alternate StyleSheet' "
      "href=b.css><script src=c.js></script><script type=text/vbscript src=d.vbs></script>"
      "</head><body><p>x<img src=e.png><input type=IMAGE src=f.png><input src=g.png>"
      "<noscript><img src=h.png></noscript><image src=i.png></body></html>",
      "<p><a href=x><img src=one.gif></a><table><tr><td><img src=two.gif>"
      "<td><link rel=stylesheet href=late.css><script src=late.js></script></table>",
      "<ul><li><img src=a%20b.png><li><img src='q.png?x=1&amp;y=2'></ul>"
      "<iframe src=f.html><img src=in.png></iframe><img src=out.png>",
  };
  for (const char* page : pages) {
    ASSERT_EQ(Parse(page, DOC_MODE_RAPID), 1);
    std::vector<std::string> ours;
    for (const auto& f : found_) {
      const std::string prefix = "http://host/dir/";
      // Searching backwards from position 0 can only match at the start, so this checks for the
      // prefix. With it removed, the addresses compare with the bare attribute values that xmllint
      // prints.
      ASSERT_EQ(f.second.rfind(prefix, 0), 0u) << f.second;
      ours.push_back(f.second.substr(prefix.size()));
    }
    const std::string path = files.Write("page.html", page);
    // The XPath goes to the shell in double quotes, so it may use only single quotes inside.
    // Errors are discarded. If xmllint cannot run, the output is empty and the comparison fails,
    // since each page has resources to find.
    const std::string command =
        std::string("xmllint --html --xpath \"") + kPreloadXpath + "\" " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // The buffer is not a C string, so each read is appended with its own length until a read
    // returns nothing.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    std::vector<std::string> theirs;
    const std::regex attribute("(src|href)=\"([^\"]*)\"");
    // Takes the second group, the text between the quotes, for each src or href in turn. The order
    // matters, as the two lists are compared position by position.
    for (std::sregex_iterator it(output.begin(), output.end(), attribute), end; it != end; ++it) {
      std::string value = (*it)[2];
      // xmllint writes attribute values with their references expanded
      // and escaped again.
      for (size_t at; (at = value.find("&amp;")) != std::string::npos;) value.replace(at, 5, "&");
      // Puts spaces back in the escaped form that the scanner's addresses have, as in a%20b.png.
      // The loop ends because the replacement holds no space.
      for (size_t at; (at = value.find(' ')) != std::string::npos;) value.replace(at, 1, "%20");
      theirs.push_back(value);
    }
    EXPECT_EQ(ours, theirs) << page << "\n" << output;
  }
}

TEST_F(BrowsingModesTest, PlaceholderOfAttributes) {
  // One collector serves all the cases, so it must be cleared after each one, or attributes of an
  // earlier case would still be there.
  AttrCollector attrs;
  Doc_AttrCollectorInit(&attrs, nullptr, nullptr);
  const HtmlElementInfo* img = Doc_LookupHtmlTag("img", 3);
  struct Case {
    const char* attrs;
    int in_link;
    const char* text;
  } cases[] = {
      {"alt='  '", 0, " "},
      {"alt='  ' src=x/y.gif", 1, "[y]"},
      {"src=x/.gif", 1, "[.gif]"},
      {"src=x/", 1, " "},
      {"src=''", 1, " "},
      {"", 1, " "},
      {"alt=Hi src=y.gif", 1, " Hi "},
      {"alt='A &amp; B'", 0, " A & B "},
      {"src='a%20b&amp;c.gif'", 1, "[a%20b&c]"},
  };
  for (const Case& c : cases) {
    // Gets only the attributes, without the tag around them. Zero is a valid result, as the row
    // with no attributes needs, and only a negative one is a failure.
    ASSERT_GE(Doc_AttrCollectorParse(&attrs, img, c.attrs, int32_t(strlen(c.attrs))), 0);
    char out[128];
    const int32_t n = Doc_ImagePlaceholder(&attrs, c.in_link, 26, 26, out, sizeof out);
    // The returned length bounds the text. A blank alt counts as none, so a linked image falls
    // back to the file name without its extension, as y.gif gives [y]. The name .gif is kept
    // whole, since nothing would be left, and an address with no file name gives a space.
    // References are expanded, but %20 stays as written.
    EXPECT_EQ(std::string(out, size_t(n)), c.text) << c.attrs;
    Doc_AttrCollectorClear(&attrs);
  }
}

}  // namespace
