// Feed normalisation: the view each feed type gives, item by item, for
// every cut of the input; the frame's title; base64 content.
#include "markup/feed_normalizer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "markup/tests/feed_fixture.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// A whole start tag, so a case adds only the children and the closing tag.
constexpr char kAtom03[] = "<feed xmlns='http://purl.org/atom/ns#'>";
constexpr char kAtom10[] = "<feed xmlns='http://www.w3.org/2005/Atom'>";

struct ViewCase {
  const char* name;
  // 29, 30 or 31, which also picks the normaliser: 31 uses the Atom one, the other two share the
  // second.
  int32_t type;
  std::string text;
  std::string view;
};

// Cases print as their names (their padding bytes are no one's business).
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

const ViewCase kCases[] = {
    {"Atom03", 31,
     std::string(kAtom03) +
         "<title>Feed</title><tagline>Tag</tagline><link rel='alternate' href='/home'/>"
         "<copyright>c</copyright><entry><title>One</title><link href='one.html'/>"
         "<id>i1</id><modified>2004-01-01</modified><issued>2004-01-02</issued>"
         "<created>2004-01-03</created><summary>S</summary>"
         "<content type='text/html' mode='escaped'>&lt;b>x&lt;/b></content></entry></feed>",
     "ITEM1(TEXT1'Feed' TEXT2'Tag' LINK0,1'http://host/home' TEXT3'c' HEADER(ANCHOR'http://host/home'('Feed')) BODY('Tag')) ITEM0(TEXT1'One' LINK0,1'http://host/dir/one.html' TEXT6'i1' DATE1'2004-01-01' DATE2'2004-01-02' DATE3'2004-01-03' TEXT2'S' CONTENT1,10'<b>x</b>' HEADER(ANCHOR'http://host/dir/one.html'('One')) BODY(IFRAME10'<b>x</b>'))"},
    {"Atom10DatesAndLinks", 31,
     std::string(kAtom10) +
         "<title>F</title><entry><title>E</title><published>2005</published>"
         "<updated>2006</updated><link rel='NEXT' href='n'/><link rel='prev'/>"
         "<content type='html'>&lt;i>c&lt;/i></content></entry></feed>",
     "ITEM1(TEXT1'F' HEADER('F')) ITEM0(TEXT1'E' LINK0,12'http://host/dir/n' CONTENT1,10'<i>c</i>' HEADER('E') BODY(IFRAME10'<i>c</i>'))"},
    // Atom 1.0 names the kind of its text by a word.
    {"Atom10TextKinds", 31,
     std::string(kAtom10) +
         "<title>F</title><entry><title>T</title><content type='text'>a &lt; b</content></entry>"
         "<entry><title>X</title><content type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'>"
         "<b>x</b></div></content></entry>"
         "<entry><title>U</title><content type='unknown/kind'>u</content></entry></feed>",
     "ITEM1(TEXT1'F' HEADER('F')) ITEM0(TEXT1'T' CONTENT1,12'a < b' HEADER('T') BODY(IFRAME12'a < b')) "
     "ITEM0(TEXT1'X' CONTENT1,11'<div xmlns=\"http://www.w3.org/1999/xhtml\"><b>x</b></div>' HEADER('X') "
     "BODY(IFRAME11'<div xmlns=\"http://www.w3.org/1999/xhtml\"><b>x</b></div>')) "
     "ITEM0(TEXT1'U' CONTENT1,-1'u' HEADER('U') BODY(IFRAME-1'u'))"},
    {"RssDescriptions", 30,
     "<rss version='2.0'><channel><title>C</title><link>http://h/</link>"
     "<description>a &lt; b</description><lastBuildDate>L1</lastBuildDate>"
     "<item><title>I</title><description>&lt;p>x&lt;/p></description>"
     "<lastBuildDate>L2</lastBuildDate><pubDate>P</pubDate><guid>g</guid>"
     "<enclosure url='a.mp3' type='audio/mpeg' length='12345'/></item>"
     "<copyright>late</copyright></channel></rss>",
     "ITEM1(TEXT1'C' LINK0,1'http://h/' TEXT2'a < b' DATE1'L1' HEADER(ANCHOR'http://h/'('C')) BODY('a < b')) ITEM0(TEXT1'I' CONTENT3,10'<p>x</p>' DATE2'P' TEXT6'g' LINK8,9'http://host/dir/a.mp3'(INTEGER4=55 INTEGER1=12345) HEADER('I') BODY(IFRAME10'<p>x</p>'))"},
    {"RssImageIsHidden", 30,
     "<rss><channel><title>C</title><image><url>logo.gif</url><title>L</title>"
     "<link>http://h/</link></image><item><title>I</title></item></channel></rss>",
     "ITEM1(TEXT1'C' HEADER('C')) ITEM14(LINK4,4'http://host/dir/logo.gif' TEXT1'L' LINK0,1'http://h/' HEADER(ANCHOR'http://h/'('L'))) ITEM0(TEXT1'I' HEADER('I'))"},
    {"ItemsBeforeTheChannelMakeNothing", 30,
     "<rss><item><title>x</title></item><channel><title>C</title></channel></rss>", "ITEM1(TEXT1'C' HEADER('C'))"},
    {"Rdf", 29,
     "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
     "xmlns:dc='http://purl.org/dc/elements/1.1/' "
     "xmlns:content='http://purl.org/rss/1.0/modules/content/' "
     "xmlns='http://purl.org/rss/1.0/'><channel rdf:about='http://h/rss'><title>R</title>"
     "<link>http://h/</link><dc:language>en</dc:language></channel>"
     "<item rdf:about='http://h/1'><title>A</title><link>http://h/1</link><dc:date>D</dc:date>"
     "<content:encoded>&lt;p>full&lt;/p></content:encoded></item></rdf:RDF>",
     "ITEM1(TEXT6'http://h/rss' TEXT1'R' LINK0,1'http://h/' TEXT5'en' HEADER(ANCHOR'http://h/'('R'))) ITEM0(TEXT6'http://h/1' TEXT1'A' LINK0,1'http://h/1' DATE2'D' CONTENT1,10'<p>full</p>' HEADER(ANCHOR'http://h/1'('A')) BODY(IFRAME10'<p>full</p>'))"},
};

class FeedViewTable : public FeedBuilderTest, public testing::WithParamInterface<ViewCase> {};

// Compares the whole build with the expected text, then builds from pieces of 1 to 4 bytes with
// the whole build. A wrong expectation thus fails once, and a failure that names a piece size
// points at the handling of cuts.
TEST_P(FeedViewTable, BuildsTheViewForEveryCut) {
  const ViewCase& c = GetParam();
  const std::string whole = BuildView(c.type, c.text);
  EXPECT_EQ(whole, c.view);
  for (size_t piece = 1; piece < 5; ++piece)
    EXPECT_EQ(BuildView(c.type, c.text, piece), whole) << piece;
  // Covers all five builds, since errors_ is not emptied between them.
  EXPECT_TRUE(errors_.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FeedViewTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ViewCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FeedBuilderTest, TheFeedsTitleBecomesTheFramesAtTheFirstEntry) {
  // The title goes through the SetTitle hook into title_. The reference in the middle checks that
  // the hook gets the full text, "Feed & co", and not just the part before the ampersand.
  BuildView(31, std::string(kAtom03) + "<title>Feed &amp; co</title><entry><title>E</title></entry></feed>");
  EXPECT_EQ(title_, "Feed & co");
}

// The mode is matched in capitals too, and the newline inside the data is skipped: PGI+ gives <b>,
// eDwv gives x</ and Yj4= gives b>. The feed has no title, yet its own item is still made, with an
// empty HEADER.
TEST_F(FeedBuilderTest, Base64ContentIsDecoded) {
  const std::string view =
      BuildView(31, std::string(kAtom03) +
                        "<entry><content type='text/html' mode='BASE64'>PGI+eDwv\nYj4=</content>"
                        "</entry></feed>");
  EXPECT_EQ(view, "ITEM1(HEADER) ITEM0(CONTENT1,10'<b>x</b>' HEADER BODY(IFRAME10'<b>x</b>'))");
}

TEST_F(FeedBuilderTest, FinishedItemsShowBeforeTheFeedEnds) {
  settings_[0] = 0;  // the smallest slices
  // The first entry is closed but the feed is not, so its item can be finished while the document
  // can't.
  const std::string head = std::string(kAtom03) + "<title>F</title><entry><title>A</title></entry>";
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/f"), 31, CS_UTF8, 0, &h), 0);
  handles_.push_back(h);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &view_pairs_[2]), 1);
  Load_AppendMemoryData(h, head.data(), int32_t(head.size()));
  // The load is left open here, so there is no end to wait for. A fixed number of rounds serves
  // the loader and then the chain, which is plenty for so short an input even in the smallest
  // slices.
  for (int i = 0; i < 200; ++i) {
    Load_Service(&loader_, nullptr);
    // Reset for each round because the service call takes it by pointer. The loop doesn't wait, so
    // the value is not read afterwards.
    int32_t wake = 0x7FFFFFFF;
    Doc_ChainService(&chain_, &wake);
  }
  // The view is a second document, chained after the source document that the feed is parsed into.
  ASSERT_NE(chain_.first.next, nullptr);
  DomTree* view = &chain_.first.next->tree;
  // The entry already has its HEADER, the part that is made from its title, though the feed's end
  // tag hasn't come.
  EXPECT_EQ(DumpView(view), "ITEM1(TEXT1'F' HEADER('F')) ITEM0(TEXT1'A' HEADER('A'))");
  CellRef at = 0;
  int32_t edge = -1;
  Doc_ParsePositionForward(view, &at, &edge);
  // While the view is growing, its position is the last item under the root, or 0 when there are
  // no items yet. A finished tree gives the root instead, as the source position test expects.
  EXPECT_EQ(at, Coll_TreeLinks(&view->store, view->store.root)->first_child == 0
                    ? 0
                    : Coll_TreeLastChild(&view->store, view->store.root));
  EXPECT_EQ(edge, 0);
  EXPECT_FALSE(view->flags & DOM_TREE_COMPLETE);
  const std::string tail = "<entry><title>B</title></entry></feed>";
  // Goes to the same load, so the parser carries on inside the open feed element.
  FeedMemory(h, tail, {});
  ASSERT_EQ(Run(), 1);
  // Read through the pointer taken before the tail arrived: the view grows in place, with B added
  // after the items already shown.
  EXPECT_EQ(DumpView(view),
            "ITEM1(TEXT1'F' HEADER('F')) ITEM0(TEXT1'A' HEADER('A')) ITEM0(TEXT1'B' HEADER('B'))");
  EXPECT_TRUE(view->flags & DOM_TREE_COMPLETE);
}

// Item and channel are never closed, yet the open item still gets its HEADER. The missing end tags
// are reported as one error.
TEST_F(FeedBuilderTest, ATruncatedFeedStillFinishesItsItems) {
  EXPECT_EQ(BuildView(30, "<rss><channel><title>C</title><item><title>I</title>"),
            "ITEM1(TEXT1'C' HEADER('C')) ITEM0(TEXT1'I' HEADER('I'))");
  EXPECT_EQ(errors_.size(), 1u);
}

// ---- Against python3-feedparser ----

std::string SourceDir() {
  // The environment variable names the root of the source tree. Without it the tests must run from
  // that root.
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}

// Like DumpRecord but without quotes. An absent record gives an empty string, so here it looks the
// same as an empty text.
std::string RecordText(DomTree* tree, uintptr_t record) {
  if (record == 0) return "";
  DomTreeAccess access = Doc_TreeAccess(tree);
  const char* text = Doc_FeedViewLockText(&access, CellRef(record));
  std::string s(text, size_t(Doc_FeedViewTextLength(&access, CellRef(record))));
  Doc_FeedViewUnlockText(&access, CellRef(record));
  return s;
}

// The view's entries as "title|link|dates": the first title, the first
// alternate link, every date text sorted and joined by ",".
std::vector<std::string> Entries(DomTree* tree) {
  std::vector<std::string> lines;
  if (tree->store.root == 0) return lines;
  for (CellRef item = Coll_TreeLinks(&tree->store, tree->store.root)->first_child; item;
       item = Coll_TreeLinks(&tree->store, item)->next) {
    const auto* p = static_cast<const FeedViewPayload*>(Doc_NodePayload(tree, item));
    // Only items of kind 0 are entries. The feed's own item (1) and the hidden image item (14) are
    // passed over.
    if (Doc_NameId(p->element.name.word) != FEED_VIEW_ITEM || p->extra[0] != 0) continue;
    std::string title, link;
    bool titled = false, linked = false;
    std::vector<std::string> dates;
    for (CellRef c = Coll_TreeLinks(&tree->store, item)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      // Text children have another payload type, so they must be skipped before the cast below.
      if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
      const auto* q = static_cast<const FeedViewPayload*>(Doc_NodePayload(tree, c));
      const uintptr_t* x = q->extra;
      switch (Doc_NameId(q->element.name.word)) {
        case FEED_VIEW_TEXT:
          // Kind 1 is the title. The flag, and not an empty string, records that one was found, so
          // an empty first title still wins over a later one.
          if (x[1] == 1 && !titled) title = RecordText(tree, x[2]), titled = true;
          break;
        case FEED_VIEW_LINK:
          // The pair 0,1 marks the alternate link. Enclosures (8,9) and other relations must not
          // take its place.
          if (x[0] == 0 && x[1] == 1 && !linked) link = RecordText(tree, x[2]), linked = true;
          break;
        case FEED_VIEW_DATE: dates.push_back(RecordText(tree, x[2])); break;
        default: break;
      }
    }
    // Sorting makes the line independent of the order in which the feed gives its dates.
    std::sort(dates.begin(), dates.end());
    std::string joined;
    for (const std::string& d : dates) joined += (joined.empty() ? "" : ",") + d;
    // Both bars are written even when a part is missing, so an entry without dates ends in a bar,
    // as the listed differences do.
    lines.push_back(title + "|" + link + "|" + joined);
  }
  return lines;
}

// Where this reader and feedparser part on purpose: Atom 1.0 published and
// updated make no date item here.
const std::map<std::string, std::string> kListedDifferences = {
    {"Crust on granite|http://lichen.example/crust.html|2026-12-12T10:00:00Z,2026-12-13T18:30:02Z",
     "Crust on granite|http://lichen.example/crust.html|"},
    {"Leafy <em>lichens</em>|http://host/dir/leafy.html|2026-12-11T09:00:00Z",
     "Leafy <em>lichens</em>|http://host/dir/leafy.html|"},
};

// Runs the reference script once over all the files, splits its output by file, then builds each
// view and compares the entry lines in order.
TEST_F(FeedBuilderTest, AgreesWithFeedparserOnTitlesLinksAndDates) {
  const std::string folder = SourceDir() + "/markup/tests/data/feeds";
  const struct {
    const char* name;
    int32_t type;
  } kFiles[] = {{"rss091.rss", 30}, {"rss20.rss", 30}, {"rss10.rdf", 29},
                {"atom03.atom", 31}, {"atom10.atom", 31}};
  // The system interpreter comes first because the Debian package installs its module for that
  // one. Another python3 found on the path may not see it.
  const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // The address is the one Build gives its loads, so both sides resolve relative links to the same
  // result.
  std::string command = python + " " + SourceDir() +
                        "/markup/tests/data/feed_reference.py http://host/dir/feed.xml";
  for (const auto& f : kFiles) command += " " + folder + "/" + f.name;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads to the end before pclose, so the script can write all its output and exit by itself.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  // The script uses status 3 for a missing module. It is tested before the general check so that
  // the failure says what to install.
  ASSERT_NE(WEXITSTATUS(status), 3)
      << "python3-feedparser is missing: install the Debian package python3-feedparser";
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  std::map<std::string, std::vector<std::string>> expected;
  std::vector<std::string>* file = nullptr;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // True only when the line starts with the marker. Lines up to the next marker are the entries
    // of that file, and lines before the first one are ignored.
    if (line.rfind("FILE ", 0) == 0) {
      // The pointer stays good while more files are added, because inserting into a std::map
      // doesn't move its elements.
      file = &expected[line.substr(5)];
    } else if (file) {
      // A line known to differ is replaced by what this reader gives. A listed difference that no
      // longer holds therefore fails the comparison.
      const auto listed = kListedDifferences.find(line);
      file->push_back(listed != kListedDifferences.end() ? listed->second : line);
    }
  }
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    // Each fixture is well-formed XML as xmllint reads it.
    const std::string path = folder + "/" + f.name;
    // Checks the fixture apart from this parser, so a mismatch can't come from a malformed file.
    // The option keeps xmllint from fetching anything over the network.
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + path + "'").c_str()), 0);
    // Binary mode hands the parser the exact bytes of the file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    BuildView(f.type, text.str());
    ASSERT_NE(chain_.first.next, nullptr);
    EXPECT_EQ(Entries(&chain_.first.next->tree), expected[f.name]);
    // Looking up a name the script didn't report creates an empty list, which would equal a view
    // without entries. This check catches that case.
    EXPECT_FALSE(expected[f.name].empty());
    EXPECT_TRUE(errors_.empty());
  }
}

}  // namespace
