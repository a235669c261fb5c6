// The feed tree builders: which elements each feed type knows, captured
// markup, references, CDATA, fatal errors, and the same tree for every cut
// of the input.
#include "markup/feed_builder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "markup/tests/feed_fixture.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// The dumps show vocabulary 8 for elements of this namespace and of the 2005 Atom one alike.
constexpr char kAtom03[] = "http://purl.org/atom/ns#";

struct BuildCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // 29 for the rdf:RDF cases, 30 for rss, 31 for feed. Build subtracts 29 to pick the builder, so
  // no other value may stand here.
  int32_t type;
  std::string text;
  std::string tree;
};

// Cases print as their names (their padding bytes are no one's business).
void PrintTo(const BuildCase& c, std::ostream* out) { *out << c.name; }

// The expected trees show where text nodes split. In a&nbsp;b&eacute;&#160;&shy; the letters a and
// b, the accented letter, both no-break spaces and the soft hyphen each get their own node. Plain
// text has runs of spaces folded to one, while CDATA keeps both of its spaces in a node of its
// own. Captured XHTML becomes a single text node holding its markup, with the namespaces in scope
// written on the outermost tag.
const BuildCase kCases[] = {
    {"XhtmlDivIsOneTextNodeWithItsNamespaceExplicit", 31,
     std::string("<feed xmlns='") + kAtom03 +
         "' xmlns:x='http://www.w3.org/1999/xhtml'><entry><content mode='xml'>"
         "<x:div class=\"a\"  >Hi <x:div>in</x:div> <x:br/>after</x:div></content></entry></feed>",
     std::string("<8:feed><8:entry><8:content 8:mode=xml>\"<x:div class=\"a\" "
                 "xmlns=\"") +
         kAtom03 +
         "\" xmlns:x=\"http://www.w3.org/1999/xhtml\">Hi <x:div>in</x:div> "
         "<x:br/>after</x:div>\"</></></>"},
    {"AnEmptyCapturedElementIsItsTag", 31,
     "<feed xmlns='http://www.w3.org/2005/Atom'><title>a<div "
     "xmlns='http://www.w3.org/1999/xhtml'/>b</title></feed>",
     "<8:feed><8:title>\"a\"\"<div "
     "xmlns=\"http://www.w3.org/1999/xhtml\"/>\"\"b\"</></>"},
    {"GuidIsKnownWithoutNamespaceInRss", 30,
     "<rss version='2.0'><channel><item><guid isPermaLink='false'>g1</guid></item></channel></rss>",
     "<4:rss 4:version=2.0><4:channel><4:item><4:guid "
     "4:isPermaLink=false>\"g1\"</></></></>"},
    {"GuidIsUnknownInTheRss10Namespace", 29,
     "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
     "xmlns='http://purl.org/rss/1.0/'><item rdf:about='http://x/1'><guid>g</guid>"
     "<title>t</title></item></rdf:RDF>",
     "<3:RDF><4:item 3:about=http://x/1><-2:<UNKNOWN>>\"g\"</><4:title>\"t\"</>"
     "</></>"},
    {"ModulesOfRdfFeeds", 29,
     "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
     "xmlns:dc='http://purl.org/dc/elements/1.1/' "
     "xmlns:content='http://purl.org/rss/1.0/modules/content/' "
     "xmlns='http://purl.org/rss/1.0/'><item><dc:date>2004</dc:date>"
     "<content:encoded>&lt;b></content:encoded></item></rdf:RDF>",
     "<3:RDF><4:item><5:date>\"2004\"</><7:encoded>\"<\"\"b>\"</></></>"},
    {"NbspIsANodeEacuteIsText", 30,
     "<rss><channel><title>a&nbsp;b&eacute;&#160;&shy;</title></channel></rss>",
     "<4:rss><4:channel><4:title>\"a\"~ ~\"b\"\"\xC3\xA9\"~ ~---</></></>"},
    {"CdataKeepsItsSpaces", 30,
     "<rss><channel><title>a  b<![CDATA[c  <d>]]></title></channel></rss>",
     "<4:rss><4:channel><4:title>\"a b\"\"c  <d>\"</></></>"},
    {"UnknownAttributesAreDropped", 31,
     std::string("<feed xmlns='") + kAtom03 +
         "'><link rel='next' href='n.xml' foo='1' xml:lang='en'/></feed>",
     "<8:feed><8:link 8:rel=next 8:href=n.xml></></>"},
};

class FeedBuildTable : public FeedBuilderTest, public testing::WithParamInterface<BuildCase> {};

// The first build gets the input at once, the next three get it in pieces of 1, 2 and 3 bytes.
// One-byte pieces end inside each tag, reference and multi-byte character, so state the parser
// fails to carry over between pieces shows up as a different tree.
TEST_P(FeedBuildTable, BuildsTheTreeForEveryCut) {
  const BuildCase& c = GetParam();
  EXPECT_EQ(Build(c.type, c.text), c.tree);
  for (size_t piece = 1; piece < 4; ++piece) EXPECT_EQ(Build(c.type, c.text, piece), c.tree) << piece;
  // Build leaves errors_ alone, so this one check covers all four builds. The message is evaluated
  // only on failure, when front() has an element to return.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, FeedBuildTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                           return std::string(info.param.name);
                         });

// Elements nested 100,000 deep in an entry build, and the feed's view is
// made from them, without exhausting the machine stack.
TEST_F(FeedBuilderTest, ElementsNestedHundredThousandDeep) {
  constexpr int kDepth = 100000;
  const struct {
    const char* name;
    // For captured markup this declares the XHTML namespace once. The unprefixed inner divs
    // inherit it, which keeps the 100,000 levels short.
    const char* outer;  // once, around the levels
    const char* open;   // one level
    const char* close;
    const char* outer_close;
  } levels[] = {
      {"unknown elements", "", "<x>", "</x>", ""},
      {"captured markup", "<div xmlns='http://www.w3.org/1999/xhtml'>", "<div>", "</div>",
       "</div>"},
  };
  // DumpNode calls itself for each level, so printing these trees would itself use up the stack
  // the test wants to measure.
  dump_ = false;
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    std::string feed =
        std::string("<feed xmlns='http://www.w3.org/2005/Atom'><title>Deep</title><entry>"
                    "<title>E</title><summary>") +
        level.outer;
    for (int i = 0; i < kDepth; ++i) feed += level.open;
    feed += "in";
    for (int i = 0; i < kDepth; ++i) feed += level.close;
    feed += std::string(level.outer_close) + "</summary></entry></feed>";
    errors_.clear();
    // With dumps off, "(built)" still proves something: a load that can't be made gives "" and a
    // chain that won't start gives "(no begin)".
    EXPECT_EQ(Build(31, feed), "(built)");
    EXPECT_EQ(BuildView(31, feed), "(built)");
    // Build empties title_ before each load, so the value seen here was set during the BuildView
    // call just above.
    EXPECT_EQ(title_, "Deep");
  }
}

// Tries each two-piece split of one feed that mixes references, escaped content, captured markup
// and whitespace around the title. The cut runs from 1 to size - 1, so neither piece is empty.
TEST_F(FeedBuilderTest, EveryCutOfAFeedBuildsTheSameTree) {
  const std::string feed =
      std::string("<?xml version='1.0'?><feed xmlns='") + kAtom03 +
      "'><title>\n  T &amp;\n U  \n</title> <entry><title>E&nbsp;1</title><content type='text/html' "
      "mode='escaped'>&lt;p>x&lt;/p></content><summary><div "
      "xmlns='http://www.w3.org/1999/xhtml'><p>s</p></div></summary></entry></feed>";
  const std::string whole = Build(31, feed);
  // Guards the comparison below: if the whole build had lost the captured markup, each cut could
  // agree with it and the test would prove nothing.
  ASSERT_NE(whole.find("<p>s</p>"), std::string::npos) << whole;
  for (size_t cut = 1; cut < feed.size(); ++cut) {
    // The chain is reused for each cut, so the document of the previous round must go before a new
    // load begins.
    Doc_ChainClear(&chain_);
    LoadHandle h = nullptr;
    ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/f"), 31, CS_UTF8, 0, &h), 0);
    handles_.push_back(h);
    // Index 2 is the builder for type 31, since the fixture sets up builder i for type 29 + i.
    ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pairs_[2]), 1);
    FeedMemory(h, feed, {cut, feed.size()});
    ASSERT_EQ(Run(), 1);
    // An assertion that stops the test, so a broken cut is reported once with its offset and not
    // again for the cuts after it.
    ASSERT_EQ(DumpTree(&chain_.first.tree), whole) << cut;
  }
}

// The undeclared entity stops the parse inside item. What was built before it stays, so the tree
// has the finished title and an item without children.
TEST_F(FeedBuilderTest, AFatalErrorPostsOnceAndKeepsTheTree) {
  const std::string tree = Build(30, "<rss><channel><title>a</title><item>&bogus;</item></channel></rss>");
  EXPECT_EQ(tree, "<4:rss><4:channel><4:title>\"a\"</><4:item></></></>");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("xml/rule-67"), std::string::npos) << errors_[0];
  EXPECT_TRUE(Doc_FeedBuildFlags(Doc_RecordParser(&chain_.first)) & FEED_BUILD_ERROR_REPORTED);
  // A failed parse still marks its tree complete, so this flag means the building has ended, not
  // that it succeeded.
  EXPECT_TRUE(chain_.first.tree.flags & DOM_TREE_COMPLETE);
}

TEST_F(FeedBuilderTest, ATruncatedFeedFails) {
  // The input ends with title, entry and feed all open. The tree isn't looked at, only the error.
  Build(31, std::string("<feed xmlns='") + kAtom03 + "'><entry><title>cut");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("xml/rule-39"), std::string::npos) << errors_[0];
}

TEST_F(FeedBuilderTest, TheSourcePositionFollowsTheBuilder) {
  Build(30, "<rss><channel><title>t</title></channel></rss>");
  CellRef node = 0;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t edge = -1;
  Doc_ParsePositionForward(&chain_.first.tree, &node, &edge);
  EXPECT_EQ(node, chain_.first.tree.store.root);
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(chain_.first.tree.mimeType, 30);
}

TEST_F(FeedBuilderTest, TheRss091PublicIdentifierNamesTheModuleBinding) {
  const char kId[] = "-//Netscape Communications//DTD RSS 0.91//EN";
  // The length leaves out the terminating zero that sizeof counts.
  const NamespaceBinding* b = Doc_FindNamespaceBinding(&vocabularies_, kId, int32_t(sizeof kId - 1),
                                                       DOC_FIND_BY_SECOND_TEST);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->namespaceId, DOC_NS_RSS_MODULE);
  EXPECT_EQ(Build(30,
                  "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                  "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">"
                  "<rss version='0.91'><channel><language>en</language></channel></rss>"),
            "<4:rss 4:version=0.91><4:channel><4:language>\"en\"</></></>");
  EXPECT_TRUE(chain_.first.tree.flags & DOM_TREE_DOCTYPE);
}

TEST_F(FeedBuilderTest, NameTableLookups) {
  EXPECT_NE(Doc_LookupAtomElement("entry", 5), nullptr);
  EXPECT_EQ(Doc_LookupAtomElement("Entry", 5), nullptr);
  // The RSS table finds a name in another letter case, while the Atom table just above refuses
  // "Entry".
  EXPECT_NE(Doc_LookupRssElement("Channel", 7), nullptr);
  EXPECT_NE(Doc_LookupRssAttr("isPermaLink", 11), nullptr);
  EXPECT_NE(Doc_LookupRdfName("about", 5), nullptr);
  EXPECT_NE(Doc_LookupAtomAttr("href", 4), nullptr);
  EXPECT_NE(Doc_LookupSmilElement("par", 3), nullptr);
  EXPECT_EQ(Doc_LookupSmilAttr("nosuch", 6), nullptr);
}

}  // namespace
