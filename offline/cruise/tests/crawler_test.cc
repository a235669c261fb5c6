// The crawler's decisions: the order pending URLs come in, the link filter
// and its scope boxes, robots.txt records and rules (also against
// python3-protego and urllib.robotparser), and what a robots.txt answer
// means.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "offline/cruise/crawler.h"

namespace {

// Drives the crawler core through its public calls, mostly without a network: tests queue start
// URLs, step to the next page, offer links or a robots.txt text, and compare the answers. Each
// test gets a freshly initialised core in c_. URL atoms made along the way are kept in atoms_ and
// released only after the core is shut down, so they outlive whatever state the core built from
// them. One test also runs the same robots.txt cases through two Python parsers.
class CrawlerTest : public testing::Test {
 protected:
  void SetUp() override { Cruise_InitCrawlerCore(&c_); }
  void TearDown() override {
    Cruise_TermCrawlerCore(&c_);
    for (StrAtom a : atoms_) Str_AtomRelease(a);
  }
  // The fixture owns the reference, so callers use the returned atom without releasing it, even
  // inside a call's argument list.
  StrAtom A(const char* text) {
    atoms_.push_back(Str_AtomFromCStr(text));
    return atoms_.back();
  }
  // Steps the crawler to its next page. An empty string means nothing is pending, which lets tests
  // compare with plain text instead of checking for null.
  std::string Next() {
    StrAtom url = Cruise_NextUrl(&c_);
    return url ? Str_AtomText(url) : "";
  }
  CruiseCrawler c_;
  std::vector<StrAtom> atoms_;
};

// A return of 1 means the call succeeded, not that a URL was queued: the null start URL and the
// duplicates below return 1 too. That duplicates were dropped shows only in the sequence Next()
// gives: a, b, a/1, then nothing.
TEST_F(CrawlerTest, PendingUrlsComeBreadthFirstAndOnce) {
  ASSERT_EQ(Cruise_AddStartUrl(&c_, A("http://a/"), 2, 0, nullptr), 1);
  ASSERT_EQ(Cruise_AddStartUrl(&c_, A("http://b/"), 2, 0, nullptr), 1);
  ASSERT_EQ(Cruise_AddStartUrl(&c_, nullptr, 2, 0, nullptr), 1);  // nothing added
  EXPECT_EQ(Next(), "http://a/");
  ASSERT_EQ(Cruise_AddPending(&c_, 0, A("http://a/1"), A("http://a/"), 1), 1);
  ASSERT_EQ(Cruise_AddPending(&c_, 0, A("http://b/"), A("http://a/"), 1), 1);  // pending already
  EXPECT_EQ(Next(), "http://b/");  // both start pages before any link
  ASSERT_EQ(Cruise_AddPending(&c_, 1, A("http://a/1"), A("http://b/"), 1), 1);  // pending already
  ASSERT_EQ(Cruise_AddPending(&c_, 1, A("http://a/"), A("http://b/"), 1), 1);   // fetched already
  EXPECT_EQ(Next(), "http://a/1");
  // Both a and b link to this page; the referer stays the one that queued it first.
  EXPECT_STREQ(Str_AtomText(Cruise_GetCurrentReferer(&c_)), "http://a/");
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(Cruise_GetCurrentUrl(&c_), nullptr);
}

TEST_F(CrawlerTest, TheLinkFilterKeepsDepthScopeAndNofollow) {
  struct Case {
    const char* name;
    int32_t max_depth;
    uint32_t flags;
    const char* link;
    int nofollow;
    int passes;
  } cases[] = {
      {"depth 0 fetches the start page only", 0, 0, "http://h/d/a.html", 0, 0},
      {"a link within the depth", 1, 0, "http://h/d/a.html", 0, 1},
      {"a link to the page itself", 1, 0, "http://h/d/index.html", 0, 0},
      {"not http", 1, 0, "ftp://h/d/a.html", 0, 0},
      {"nofollow", 1, 0, "http://h/d/a.html", 1, 0},
      {"nofollow ignored", 1, CRUISE_IGNORE_ROBOTS_META, "http://h/d/a.html", 1, 1},
      {"same directory, lower ignored", 1, CRUISE_IGNORE_LOWER, "http://h/d/a.html", 0, 1},
      {"same directory, upper ignored", 1, CRUISE_IGNORE_UPPER, "http://h/d/a.html", 0, 1},
      {"below, lower ignored", 1, CRUISE_IGNORE_LOWER, "http://h/d/e/a.html", 0, 0},
      {"below, upper ignored", 1, CRUISE_IGNORE_UPPER, "http://h/d/e/a.html", 0, 1},
      {"above, upper ignored", 1, CRUISE_IGNORE_UPPER, "http://h/a.html", 0, 0},
      {"above, lower ignored", 1, CRUISE_IGNORE_LOWER, "http://h/a.html", 0, 1},
      {"beside, upper ignored", 1, CRUISE_IGNORE_UPPER, "http://h/x/a.html", 0, 0},
      {"another host, external ignored", 1, CRUISE_IGNORE_EXTERNAL, "http://k/d/a.html", 0, 0},
      {"another host", 1, 0, "http://k/d/a.html", 0, 1},
      {"https from an http start is external", 1, CRUISE_IGNORE_EXTERNAL, "https://h/d/a.html", 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh core for each case keeps the earlier start URL, depth and flags from leaking into
    // this one.
    Cruise_TermCrawlerCore(&c_);
    Cruise_InitCrawlerCore(&c_);
    ASSERT_EQ(Cruise_AddStartUrl(&c_, A("http://h/d/index.html"), c.max_depth, c.flags, nullptr), 1);
    // Takes the start page off the queue, so the filter is asked about a link found on the page
    // being crawled.
    Next();
    EXPECT_EQ(Cruise_FilterLink(&c_, A(c.link), A("http://h/d/index.html"), c.nofollow), c.passes);
  }
}

const char kRobots[] =
    "# a comment line neither separates nor matches\n"
    "User-agent: *\n"
    "Disallow: /private/\n"
    "Allow: /private/open\n"
    "Disallow:\n"
    "\n"
    "User-agent: OtherBot\n"
    "Disallow: /\n";

// Covers CRLF line ends, a comment after the agent name and a lower-case agent name. For /bcd both
// /b and /bc match, and the three-character Allow beats the two-character Disallow; /b matches
// only the Disallow.
const char kOwnRecord[] =
    "User-agent: *\r\n"
    "Disallow: /all-but-us/\r\n"
    "\r\n"
    "User-agent: larkspan # us\r\n"
    "Disallow: /not-for-us/\r\n"
    "Disallow: /b\r\n"
    "Allow: /bc\r\n";

struct RobotsCase {
  const char* robots;
  const char* url;
  int32_t answer;
};
const RobotsCase kRobotsCases[] = {
    {kRobots, "http://h/private/x", CRUISE_DISALLOWED},
    {kRobots, "http://h/private/open/x", CRUISE_ALLOWED},  // the longer rule decides
    {kRobots, "http://h/public", CRUISE_ALLOWED},           // an empty Disallow adds nothing
    {kRobots, "http://h/", CRUISE_ALLOWED},                 // another agent's record
    {kOwnRecord, "http://h/all-but-us/x", CRUISE_ALLOWED},  // our record beats "*"
    {kOwnRecord, "http://h/not-for-us/x", CRUISE_DISALLOWED},
    {kOwnRecord, "http://h/b", CRUISE_DISALLOWED},
    {kOwnRecord, "http://h/bcd", CRUISE_ALLOWED},
    {"", "http://h/x", CRUISE_ALLOWED},
};

TEST_F(CrawlerTest, RobotsRecordsAndRules) {
  for (const RobotsCase& c : kRobotsCases) {
    SCOPED_TRACE(std::string(c.url) + " in\n" + c.robots);
    Cruise_TermCrawlerCore(&c_);
    Cruise_InitCrawlerCore(&c_);
    // Before any robots.txt answer has been taken, the site is unknown, which is a different
    // result from allowed or disallowed.
    EXPECT_EQ(Cruise_CheckRobots(&c_, A(c.url)), CRUISE_NO_SITE);
    ASSERT_EQ(Cruise_TakeRobotsAnswer(&c_, A("http://h/"), 200, c.robots,
                                      int32_t(std::string(c.robots).size())),
              CRUISE_ROBOTS_PARSE);
    EXPECT_EQ(Cruise_CheckRobots(&c_, A(c.url)), c.answer);
  }
  // What an answer means: a missing file gives no rules; a server failure
  // or no answer skips the page.
  const std::pair<int32_t, int32_t> outcomes[] = {
      {200, CRUISE_ROBOTS_PARSE},    {404, CRUISE_ROBOTS_NO_RULES}, {403, CRUISE_ROBOTS_NO_RULES},
      {410, CRUISE_ROBOTS_NO_RULES}, {500, CRUISE_ROBOTS_SKIP},     {503, CRUISE_ROBOTS_SKIP},
      {-1, CRUISE_ROBOTS_SKIP}};
  for (const auto& [status, outcome] : outcomes) EXPECT_EQ(Cruise_RobotsOutcome(status), outcome);
  // Only the path, query and fragment are replaced; user and port stay. The returned atom is not
  // in atoms_, so the test releases it itself.
  StrAtom robots = Cruise_RobotsUrl(A("http://user@h:8080/a/b?c#d"));
  EXPECT_STREQ(Str_AtomText(robots), "http://user@h:8080/robots.txt");
  Str_AtomRelease(robots);
}

// python3-protego (longest match, as we) and urllib.robotparser (first
// match in file order) on the same cases. Listed differences:
// urllib.robotparser takes the first matching line, so "/private/open/x" is
// disallowed there, and it reads "/b" for "/bcd" likewise.
TEST_F(CrawlerTest, RobotsAnswersAgreeWithPythonParsers) {
  const char* python = "/usr/bin/python3";
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import protego' >/dev/null 2>&1"), 0)
      << "python3-protego (make deps) must be installed";
  const std::string dir = testing::TempDir();
  std::string script =
      "import protego, urllib.robotparser\n"
      "cases=[\n";
  // Writes every byte as a Python \x escape, so line ends survive inside a quoted literal: a
  // newline becomes \x0a. The buffer of five holds the backslash, the x, two digits and the
  // terminator. The cast to uint8_t keeps a negative char from widening to eight digits. URLs go
  // in unescaped, so they must hold no quote or backslash.
  for (const RobotsCase& c : kRobotsCases) {
    std::string text;
    for (const char* p = c.robots; *p; ++p) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(*p)));
      text += hex;
    }
    script += "  ('" + text + "','" + c.url + "'),\n";
  }
  // The two can_fetch calls take their arguments in opposite order. The script prints one line per
  // case in table order, which the reading loop relies on.
  script +=
      "]\n"
      "for robots,url in cases:\n"
      "  p=protego.Protego.parse(robots)\n"
      "  r=urllib.robotparser.RobotFileParser(); r.parse(robots.splitlines())\n"
      "  print(int(p.can_fetch(url,'Larkspan')), int(r.can_fetch('Larkspan',url)))\n";
  const std::string path = dir + "/robots_compare.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before popen runs it.
  std::ofstream(path) << script;
  FILE* p = popen((std::string(python) + " " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  const std::vector<std::string> urllib_differs = {"http://h/private/open/x", "http://h/bcd"};
  char line[64];
  for (const RobotsCase& c : kRobotsCases) {
    SCOPED_TRACE(c.url);
    // Reads in step with the table; a script that stops early shows up here as a missing line.
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    int by_protego = -1, by_urllib = -1;
    ASSERT_EQ(std::sscanf(line, "%d %d", &by_protego, &by_urllib), 2);
    const int ours = c.answer == CRUISE_ALLOWED;
    EXPECT_EQ(by_protego, ours);
    bool listed = false;
    for (const std::string& u : urllib_differs) listed |= u == c.url;
    // A listed URL must really differ, so the list cannot keep an entry on which
    // urllib.robotparser agrees.
    if (listed) EXPECT_NE(by_urllib, ours);
    else EXPECT_EQ(by_urllib, ours);
  }
  pclose(p);
}

TEST_F(CrawlerTest, RefusedPagesAreListed) {
  ASSERT_EQ(Cruise_AddStartUrl(&c_, A("https://bad-cert/"), 0, 0, nullptr), 1);
  // Refusing acts on the current page, so the start URL has to be taken from the queue first.
  Next();
  ASSERT_EQ(Cruise_RefuseCurrent(&c_), 1);
  ASSERT_EQ(c_.refused.size(), 1u);
  EXPECT_STREQ(Str_AtomText(c_.refused[0]), "https://bad-cert/");
}

}  // namespace
