// A whole Auto-Cruise run against a loopback site the test serves: the
// crawler loads each page into its offscreen view (HTML parsed and laid out
// on the display that draws nothing), follows links to depth 2 and a META
// refresh target, honours robots.txt (its own record over "*") and a
// page's robots META, fetches each address once, saves each page as an
// MHT file recorded by the page collector (python3's email package parses
// each) and writes the page store's index, which reads back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "crypto/tests/ssl_peer.h"
#include "device/files.h"
#include "device/modules.h"
#include "device/system.h"
#include "engine/browsing_modes.h"
#include "engine/hit_test.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/tests/viewport_fixture.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "html/tests/page_hooks.h"
#include "net/cache_store.h"
#include "net/cookie_jar.h"
#include "net/tests/python_files.h"
#include "offline/archive/page_collector.h"
#include "offline/archive/page_index.h"
#include "offline/cruise/cruise_manager.h"
#include "offline/cruise/cruise_session.h"
#include "port/files.h"
#include "port/tests/device_root.h"

namespace {

// Serves the folder; every request's Host header and path go to the log.
constexpr char kServer[] = R"(
import http.server, os, sys
port, folder, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.headers.get("Host", "") + " " + self.path + "\n")
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// Parses each saved page with python3's email package: one line per file,
// its name, whether it is multipart and its parts' types.
constexpr char kParse[] = R"(
import email, os, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.endswith('.mht'):
        continue
    message = email.message_from_bytes(open(os.path.join(folder, name), 'rb').read())
    types = [part.get_content_type() for part in message.walk() if not part.is_multipart()]
    print(name, message.is_multipart(), ' '.join(sorted(types)))
)";

constexpr unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

std::string Text(StrAtom atom) {
  return atom != nullptr ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom)))
                         : std::string();
}

class Crawl : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    HtmlTest_InstallPageHooks();
    Arch_InstallPageStore();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    made_ = true;
    Html_InstallFrameDocuments(&e_);
  }
  void TearDown() override {
    if (session_.engine != nullptr) Cruise_TermCrawler(&session_);
    server_.Stop();
    if (made_) {
      Html_RemoveFrameDocuments(&e_);
      Eng_TermInstance(&e_);
    }
    Eng_TermLibrary();
    PortDeviceTest::TearDown();
  }
  void Site(const std::string& port) {
    const std::string base = "http://127.0.0.1:" + port;
    mkdir((files_.folder() + "/sub").c_str(), 0755);
    mkdir((files_.folder() + "/sub/deeper").c_str(), 0755);
    mkdir((files_.folder() + "/private").c_str(), 0755);
    files_.Write("robots.txt",
                 "User-agent: *\nDisallow: /\n\n"
                 "User-agent: Larkspan\nDisallow: /private/\nDisallow:\n");
    files_.Write("index.html",
                 "<html><head><title>Start</title>"
                 "<meta http-equiv=\"refresh\" content=\"30; url=moved.html\"></head><body>"
                 "<p><img src=\"pic.gif\" width=10 height=10></p>"
                 "<p><a href=\"index.html\">Self</a> <a href=\"#top\">Top</a></p>"
                 "<p><a href=\"a.html\">A</a> <a href=\"sub/b.html#part\">B</a></p>"
                 "<p><a href=\"private/p.html\">Private</a></p>"
                 "<p><a href=\"http://localhost:" + port + "/elsewhere.html\">Elsewhere</a></p>"
                 "<p><a href=\"mailto:someone@example.com\">Mail</a></p>"
                 "</body></html>\n");
    files_.Write("moved.html", "<html><body><p>Moved here</p></body></html>\n");
    files_.Write("a.html",
                 "<html><body><p><a href=\"index.html\">Back</a> "
                 "<a href=\"sub/b.html\">B again</a> <a href=\"" + base +
                     "/sub/deeper/c.html\">C</a></p></body></html>\n");
    files_.Write("sub/b.html",
                 "<html><head><meta name=\"robots\" content=\"noindex, nofollow\"></head>"
                 "<body><p><a href=\"unfollowed.html\">Not followed</a></p></body></html>\n");
    files_.Write("sub/unfollowed.html", "<html><body>never</body></html>\n");
    files_.Write("sub/deeper/c.html",
                 "<html><body><p><a href=\"d.html\">Too deep</a></p></body></html>\n");
    files_.Write("sub/deeper/d.html", "<html><body>too deep</body></html>\n");
    files_.Write("private/p.html", "<html><body>private</body></html>\n");
    files_.Write("pic.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
  }
  // Serves the test's folder, logging every request to "requests.log".
  bool StartServer() {
    if (!files_.ok()) return false;
    const std::string script = files_.Write("server.py", kServer);
    return server_.Start({"python3", script, "{port}", files_.folder(),
                          files_.folder() + "/requests.log"});
  }
  // Loads the URL with a plain load job of the engine (no crawler) and steps
  // it to an end, bounded in real time: the job's last step result.
  static int32_t LoadWithJob(OffscreenJob* job, const std::string& url) {
    if (Eng_OffscreenJobLoad(job, LOAD_METHOD_GET, url.c_str(), int32_t(url.size()), nullptr, -1,
                             nullptr, 0) != 0)
      return ENG_JOB_UNFINISHED;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    int32_t r = ENG_JOB_LOADING;
    while (r == ENG_JOB_LOADING && std::chrono::steady_clock::now() < deadline) {
      r = Eng_OffscreenJobStep(job);
      if (r == ENG_JOB_LOADING && job->last_wait > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
  }
  // Steps the run's current page to an end, bounded in real time.
  int32_t RunPage(CruiseSession* s) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    int32_t r = CRUISE_STEP_AGAIN;
    while (std::chrono::steady_clock::now() < deadline) {
      r = Cruise_Step(s);
      if (r != CRUISE_STEP_AGAIN && r != CRUISE_STEP_WAIT) break;
      if (s->job.last_wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
  }

  EngineInstance e_{};
  bool made_ = false;
  CruiseSession session_;
  PythonFiles files_;
  sslpeer::Server server_;
};

// The addresses a crawl from `start` fetches, in order (below the base).
std::vector<std::string> CrawlFrom(CruiseSession* session, EngineInstance* e,
                                   const std::string& base, const std::string& start,
                                   int32_t depth, uint32_t flags,
                                   const std::function<int32_t(CruiseSession*)>& run_page) {
  std::vector<std::string> fetched;
  if (Cruise_InitCrawler(session, e, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE) != 1) return fetched;
  StrAtom url = Str_AtomFromCStr((base + start).c_str());
  Cruise_AddStart(session, url, depth, flags, nullptr);
  Str_AtomRelease(url);
  for (int32_t guard = 0; guard < 20; ++guard) {
    StrAtom next = Cruise_NextPage(session);
    if (next == nullptr) break;
    fetched.push_back(Text(next).substr(base.size()));
    if (Cruise_StartLoad(session) == 0) run_page(session);
  }
  Cruise_TermCrawler(session);
  return fetched;
}

TEST_F(Crawl, DepthAndScopeDecideWhatIsFetched) {
  ASSERT_TRUE(StartServer());
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  mkdir((files_.folder() + "/site").c_str(), 0755);
  mkdir((files_.folder() + "/site/in").c_str(), 0755);
  mkdir((files_.folder() + "/other").c_str(), 0755);
  auto page = [](const std::string& links) {
    return "<html><body>" + links + "</body></html>\n";
  };
  files_.Write("site/start.html",
               page("<a href=\"../up.html\">Up</a> <a href=\"same.html\">Same</a> "
                    "<a href=\"in/x1.html\">Below</a> <a href=\"../other/o.html\">Beside</a>"));
  files_.Write("up.html", page(""));
  files_.Write("other/o.html", page(""));
  files_.Write("site/same.html", page(""));
  files_.Write("site/in/x1.html", page("<a href=\"x2.html\">2</a>"));
  files_.Write("site/in/x2.html", page("<a href=\"x3.html\">3</a>"));
  files_.Write("site/in/x3.html", page("<a href=\"x4.html\">4</a>"));
  files_.Write("site/in/x4.html", page(""));
  using List = std::vector<std::string>;
  const struct {
    int32_t depth;
    uint32_t flags;
    List fetched;
  } cases[] = {
      {0, 0, {"/site/start.html"}},
      {1, 0, {"/site/start.html", "/up.html", "/site/same.html", "/site/in/x1.html",
              "/other/o.html"}},
      {3, 0, {"/site/start.html", "/up.html", "/site/same.html", "/site/in/x1.html",
              "/other/o.html", "/site/in/x2.html", "/site/in/x3.html"}},
      // Upper-level links: above and beside the page go; the same folder
      // and below stay.
      {3, CRUISE_IGNORE_UPPER,
       {"/site/start.html", "/site/same.html", "/site/in/x1.html", "/site/in/x2.html",
        "/site/in/x3.html"}},
      // Lower-level links: below the page goes.
      {3, CRUISE_IGNORE_LOWER, {"/site/start.html", "/up.html", "/site/same.html", "/other/o.html"}},
  };
  for (const auto& c : cases) {
    const List fetched = CrawlFrom(&session_, &e_, base, "/site/start.html", c.depth,
                                   c.flags | CRUISE_IGNORE_ROBOTS_TXT,
                                   [this](CruiseSession* s) { return RunPage(s); });
    EXPECT_EQ(fetched, c.fetched) << "depth " << c.depth << " flags " << c.flags;
  }
  // A start page's refresh target keeps its depth: depth 0 still fetches it,
  // but none of the target's links.
  files_.Write("site/moving.html",
               "<html><head><meta http-equiv=\"refresh\" content=\"0; url=in/x1.html\"></head>"
               "<body><a href=\"same.html\">Same</a></body></html>\n");
  EXPECT_EQ(CrawlFrom(&session_, &e_, base, "/site/moving.html", 0, CRUISE_IGNORE_ROBOTS_TXT,
                      [this](CruiseSession* s) { return RunPage(s); }),
            (List{"/site/moving.html", "/site/in/x1.html"}));
}

TEST_F(Crawl, ARunFetchesEachAllowedPageOnceAndSavesIt) {
  ASSERT_TRUE(StartServer());
  const std::string port = std::to_string(server_.port());
  Site(port);
  const std::string base = "http://127.0.0.1:" + port;
  ASSERT_EQ(Port_MakeFolder("/store"), 0);

  CruiseSession& session = session_;
  ASSERT_EQ(Cruise_InitCrawler(&session, &e_, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE), 1);
  StrAtom start = Str_AtomFromCStr((base + "/index.html").c_str());
  ASSERT_EQ(Cruise_AddStart(&session, start, 2, CRUISE_IGNORE_EXTERNAL, nullptr), 1);
  Str_AtomRelease(start);
  std::vector<std::string> fetched;
  std::map<std::string, int32_t> results;
  int32_t saved = 0;
  for (int32_t guard = 0; guard < 20; ++guard) {
    StrAtom url = Cruise_NextPage(&session);
    if (url == nullptr) break;
    const std::string text = Text(url);
    fetched.push_back(text.substr(base.size()));
    ASSERT_EQ(Cruise_StartLoad(&session), 0) << text;
    const int32_t r = RunPage(&session);
    results[text.substr(base.size())] = r;
    if (r != CRUISE_STEP_DONE) continue;
    const std::string path = "/store/page" + std::to_string(++saved) + ".mht";
    EXPECT_EQ(Cruise_SavePage(&session, path.c_str()), 1) << text;
  }
  EXPECT_EQ(Cruise_NextPage(&session), nullptr) << "the run ended on its own";
  // Breadth-first: the start page, its refresh target and links, then the
  // links found at depth 1. The self link, the fragment link, the mail
  // link, the external page, the private page, the page behind nofollow
  // and the page at depth 3 are not fetched; B is fetched once.
  EXPECT_EQ(fetched, (std::vector<std::string>{"/index.html", "/moved.html", "/a.html",
                                               "/sub/b.html", "/sub/deeper/c.html"}));
  for (const auto& [page, r] : results) EXPECT_EQ(r, CRUISE_STEP_DONE) << page;
  EXPECT_TRUE(session.core.refused.empty());

  // The server saw each address once, robots.txt first of its links.
  const std::string log = files_.Read("requests.log");
  std::map<std::string, int> seen;
  std::vector<std::string> order;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    const std::string path = line.substr(line.find(' ') + 1);
    ++seen[path];
    order.push_back(path);
  }
  for (const auto& [path, count] : seen) EXPECT_EQ(count, 1) << path << " in\n" << log;
  for (const char* never : {"/private/p.html", "/sub/unfollowed.html", "/sub/deeper/d.html",
                            "/elsewhere.html"})
    EXPECT_EQ(seen.count(never), 0u) << never;
  EXPECT_EQ(seen.count("/robots.txt"), 1u);
  EXPECT_EQ(seen.count("/pic.gif"), 1u);
  EXPECT_EQ(log.find("localhost"), std::string::npos) << log;

  // Each page is an MHT file python3 reads; the start page carries its image.
  bool ok = false;
  const std::string store = Dev_HostFilePath(u"\\store");
  ASSERT_FALSE(store.empty());
  const std::string parsed = files_.Run(kParse, store, &ok);
  ASSERT_TRUE(ok) << parsed;
  EXPECT_EQ(parsed,
            "page1.mht True image/gif text/html\n"
            "page2.mht False text/html\n"
            "page3.mht False text/html\n"
            "page4.mht False text/html\n"
            "page5.mht False text/html\n");

  // The index of the page store, written and read back.
  PageCollector* collector = Arch_EngineCollector(&e_);
  ASSERT_NE(collector, nullptr);
  const char kStore[] = "/store/";
  IndexCursor cursor;
  Arch_IndexCursorInit(&cursor);
  std::string index;
  while (Arch_IndexNextChain(&cursor, collector)) {
    ASSERT_EQ(Arch_IndexSetFolder(&cursor, kStore, int32_t(sizeof kStore - 1)), 1);
    std::string block(size_t(Arch_IndexWrite(collector, &cursor, nullptr, 0)), '\0');
    ASSERT_EQ(Arch_IndexWrite(collector, &cursor, &block[0], int32_t(block.size())),
              int32_t(block.size()));
    index += block;
  }
  Arch_IndexCursorFree(&cursor);
  EXPECT_FALSE(index.empty());
  Arch_ClearCollector(collector);
  Arch_IndexCursorInit(&cursor);
  ASSERT_EQ(Arch_IndexSetFolder(&cursor, kStore, int32_t(sizeof kStore - 1)), 1);
  EXPECT_EQ(Arch_IndexRead(collector, &cursor, index.data(), int32_t(index.size())),
            int32_t(index.size()));
  Arch_IndexCursorFree(&cursor);

  // The manager writes the same index into its save folder; offline
  // browsing reads it into the emptied collector, which then serves the
  // start page; back online the collector is emptied.
  CreateDirectoryW(u"\\app");
  CAutoCruiseManager manager(u"\\app", u"\\docs");
  manager.SetSaveFolder(u"\\store", u"");
  manager.SetSaveFolder(u"\\missing", u"");
  EXPECT_EQ(manager.SavePageStoreIndex(&e_), -1) << "no folder for the file";
  manager.SetSaveFolder(u"\\store", u"");
  ASSERT_EQ(manager.SavePageStoreIndex(&e_), 0);
  PythonFiles check;
  const std::string written = check.Run(
      "import sys\nprint(open(sys.argv[1], 'rb').read().hex())\n", "'" + store + "/qz3psc.dat'",
      &ok);
  ASSERT_TRUE(ok) << written;
  std::string hex;
  for (unsigned char c : index) {
    const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(written, hex + "\n") << "the blocks the test wrote itself";
  StrAtom start_url = Str_AtomFromCStr((base + "/index.html").c_str());
  manager.SetOfflineMode(&e_, 1, 0x400);
  EXPECT_EQ(e_.cache_mode, 0x600);
  EXPECT_EQ(manager.PageStoreLoaded(), 1);
  EXPECT_NE(Arch_FindStoredCopy(collector, start_url, 1, nullptr), nullptr);
  manager.SetOfflineMode(&e_, 0, 0x400);
  EXPECT_EQ(e_.cache_mode, 0x400);
  EXPECT_EQ(manager.PageStoreLoaded(), 0);
  EXPECT_EQ(Arch_FindStoredCopy(collector, start_url, 1, nullptr), nullptr);
  Str_AtomRelease(start_url);
}

}  // namespace

namespace {

// A run crawls in the full browsing mode whatever the user browses in, and
// its view takes the user's mode again afterwards.
TEST_F(Crawl, TheCrawlViewBrowsesInFullModeWhileARunCrawls) {
  ASSERT_EQ(Cruise_InitCrawler(&session_, &e_, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE), 1);
  EngineView* view = Cruise_View(&session_);
  ASSERT_NE(view, nullptr);
  CreateDirectoryW(u"\\app");
  CAutoCruiseManager manager(u"\\app", u"\\docs");
  const struct {
    int32_t before;
    int running;
    int32_t user_mode;
    int32_t after;
  } cases[] = {
      {1, 1, 1, 0},  // text mode: full while crawling
      {0, 1, 1, 0},  // full already
      {0, 0, 1, 1},  // the run over: the user's text mode again
      {3, 0, 3, 3},  // the user's mode already
      {2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Frm_SetViewLayoutMode(&e_, view, c.before);
    ASSERT_EQ(view->layout_mode, c.before);
    manager.SetCrawlLayout(&session_, c.running, c.user_mode);
    EXPECT_EQ(view->layout_mode, c.after) << c.before << " " << c.running << " " << c.user_mode;
  }
  manager.SetCrawlLayout(nullptr, 1, 0);  // no crawler: nothing happens
  // The crawl view loads every image of a page, not only those near the
  // part a screen would show.
  EXPECT_EQ(view->display.load_margin, VIEW_LOAD_AREA_UNLIMITED);
}

// The enabled entries, in the list's order, become the run's start URLs.
TEST_F(Crawl, TheEnabledEntriesAreQueuedInOrder) {
  ASSERT_EQ(Cruise_InitCrawler(&session_, &e_, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE), 1);
  CreateDirectoryW(u"\\app");
  CAutoCruiseManager manager(u"\\app", u"\\docs");
  manager.AddEntry(u"One", u"http://one.test/", 1, 0, 1, 0);
  manager.AddEntry(u"Off", u"http://off.test/", 1, 0, 0, 0);
  manager.AddEntry(u"B\u00fccher", u"http://b\u00fccher.test/", 2, CRUISE_IGNORE_IMAGES, 1, 0);
  EXPECT_EQ(manager.QueueEnabledEntries(&session_), 2);
  EXPECT_EQ(manager.m_queued, 2);
  std::vector<std::string> queued;
  for (StrAtom url; (url = Cruise_NextPage(&session_)) != nullptr;) queued.push_back(Text(url));
  EXPECT_EQ(queued, (std::vector<std::string>{"http://one.test/", "http://b\xc3\xbc" "cher.test/"}));
}

// Two addresses that map to one file name (the name is cut at a ':'): the
// second page takes another name, so that each address is served offline
// from its own file; a page saved again keeps its own name.
TEST_F(Crawl, APageWhoseNameHoldsAnotherPageTakesAnother) {
  ASSERT_TRUE(StartServer());
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  mkdir((files_.folder() + "/clash").c_str(), 0755);
  files_.Write("clash/index.html",
               "<html><body><a href=\"./p.html:one\">1</a> <a href=\"./p.html:two\">2</a></body></html>\n");
  files_.Write("clash/p.html:one", "<html><body>first</body></html>\n");
  files_.Write("clash/p.html:two", "<html><body>second</body></html>\n");
  CreateDirectoryW(u"\\app");
  CreateDirectoryW(u"\\store");
  CAutoCruiseManager manager(u"\\app", u"\\docs");
  manager.SetSaveFolder(u"\\store", u"");
  PageCollector* collector = Arch_EngineCollector(&e_);
  ASSERT_NE(collector, nullptr);
  const std::string folder = "/store/http/127.0.0.1_" + std::to_string(server_.port()) + "/clash/";
  const struct {
    const char* page;
    const char* file;
  } expected[] = {{"/clash/index.html", "index.html.mht"},
                  {"/clash/p.html:one", "p.html.mht"},
                  {"/clash/p.html:two", "p.html~2.mht"}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::vector<std::string> fetched =
        CrawlFrom(&session_, &e_, base, "/clash/index.html", 1, CRUISE_IGNORE_ROBOTS_TXT,
                  [&](CruiseSession* s) {
                    const int32_t r = RunPage(s);
                    if (r == CRUISE_STEP_DONE) {
                      EXPECT_EQ(manager.SavePage(s), 0);
                    }
                    return r;
                  });
    ASSERT_EQ(fetched.size(), 3u);
    for (const auto& e : expected) {
      StrAtom url = Str_AtomFromCStr((base + e.page).c_str());
      StoredCopy* copy = Arch_FindStoredCopy(collector, url, 1, nullptr);
      Str_AtomRelease(url);
      ASSERT_NE(copy, nullptr) << e.page;
      EXPECT_EQ(Text(copy->file), folder + e.file) << e.page;
    }
  }
  const std::string host = Dev_HostFilePath(u"\\store") + "/http/127.0.0.1_" +
                           std::to_string(server_.port()) + "/clash";
  bool ok = false;
  const std::string names = files_.Run(
      "import os, sys\nprint(' '.join(sorted(os.listdir(sys.argv[1]))))\n", "'" + host + "'", &ok);
  ASSERT_TRUE(ok) << names;
  EXPECT_EQ(names, "index.html.mht p.html.mht p.html~2.mht\n");
  // Each file holds its own page.
  constexpr char kBody[] =
      "import email, sys\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
      "print([p for p in m.walk() if not p.is_multipart()][0].get_payload(decode=True).decode())\n";
  for (const char* file : {"p.html.mht", "p.html~2.mht"}) {
    const std::string body = files_.Run(kBody, "'" + host + "/" + file + "'", &ok);
    ASSERT_TRUE(ok) << body;
    EXPECT_NE(body.find(file[6] == '~' ? "second" : "first"), std::string::npos) << file << body;
  }
}

// A page whose file cannot be made (a read-only file stands there) counts
// as obtained and the run goes on; no record points at the file it could
// not write. A saved page's chain carries its file's modification time
// (seconds, halved), not the clock's.
TEST_F(Crawl, APageWhoseFileCannotBeMadeCountsAndTheRunGoesOn) {
  ASSERT_TRUE(StartServer());
  const std::string port = std::to_string(server_.port());
  const std::string base = "http://127.0.0.1:" + port;
  mkdir((files_.folder() + "/keep").c_str(), 0755);
  files_.Write("keep/index.html",
               "<html><body><a href=\"a.html\">A</a> <a href=\"b.html\">B</a></body></html>\n");
  files_.Write("keep/a.html", "<html><body>a</body></html>\n");
  files_.Write("keep/b.html", "<html><body>b</body></html>\n");
  CreateDirectoryW(u"\\app");
  CreateDirectoryW(u"\\store");
  CAutoCruiseManager manager(u"\\app", u"\\docs");
  manager.SetSaveFolder(u"\\store", u"");
  const std::u16string folder = u"\\store\\http\\127.0.0.1_" + Dev_Utf8ToUtf16(port) + u"\\keep";
  ASSERT_EQ(manager.MakeFolders(CString((folder + u"\\x").c_str())), 0);
  const std::u16string blocked = folder + u"\\a.html.mht";
  DevHandle file = CreateFileW(blocked.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_TRUE(SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_READONLY));
  // A clock years away from the files' own times.
  DevClock fixed = {[](void*) -> uint64_t { return 1000000000000ull; },
                    [](void*) -> uint32_t {
                      return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
                    },
                    [](void*, uint32_t ms) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    },
                    nullptr};
  std::vector<int> saved;
  const std::vector<std::string> fetched =
      CrawlFrom(&session_, &e_, base, "/keep/index.html", 1, CRUISE_IGNORE_ROBOTS_TXT,
                [&](CruiseSession* s) {
                  const int32_t r = RunPage(s);
                  if (r == CRUISE_STEP_DONE) {
                    Dev_SetClock(&fixed);
                    saved.push_back(manager.SavePage(s));
                    Dev_SetClock(nullptr);
                  }
                  return r;
                });
  EXPECT_EQ(fetched, (std::vector<std::string>{"/keep/index.html", "/keep/a.html", "/keep/b.html"}));
  EXPECT_EQ(saved, (std::vector<int>{0, 0, 0})) << "every page counts";
  EXPECT_EQ(manager.m_stopReason, CRUISE_STOP_NONE);
  PageCollector* collector = Arch_EngineCollector(&e_);
  ASSERT_NE(collector, nullptr);
  const std::string host = Dev_HostFilePath(folder.c_str());
  for (const char* page : {"index.html", "a.html", "b.html"}) {
    SCOPED_TRACE(page);
    StrAtom url = Str_AtomFromCStr((base + "/keep/" + page).c_str());
    StoredCopy* copy = Arch_FindStoredCopy(collector, url, 1, nullptr);
    Str_AtomRelease(url);
    if (std::string(page) == "a.html") {
      EXPECT_EQ(copy, nullptr) << "no record of a file never written";
      continue;
    }
    ASSERT_NE(copy, nullptr);
    struct stat status {};
    ASSERT_EQ(stat((host + "/" + page + ".mht").c_str(), &status), 0);
    EXPECT_EQ(copy->group, uint32_t(status.st_mtime) >> 1);
  }
  struct stat left {};
  ASSERT_EQ(stat((host + "/a.html.mht").c_str(), &left), 0);
  EXPECT_EQ(left.st_size, 0) << "the file there is left alone";
  SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A start page behind a certificate nobody has seen: nothing asks, the page
// is skipped and kept in the list of refused pages, and the run goes on to
// the next entry.
TEST_F(Crawl, APageBehindAnUnseenCertificateIsSkippedAndReported) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(sslpeer::Certs::Made());
  ASSERT_TRUE(files_.ok());
  files_.Write("page.html", "<html><body><a href=\"other.html\">other</a></body></html>\n");
  std::string command = "cd '" + files_.folder() + "' && exec";
  for (const std::string& a : sslpeer::OpenSslServer(certs, "DEFAULT"))
    command += " '" + (a == "-www" ? std::string("-WWW") : a) + "'";
  ASSERT_TRUE(server_.Start({"sh", "-c", command}));
  const std::string url = "https://localhost:" + std::to_string(server_.port()) + "/page.html";
  ASSERT_EQ(Eng_SetServerCertHook(&e_), 1);  // the program asks about certificates
  ASSERT_EQ(Cruise_InitCrawler(&session_, &e_, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE), 1);
  StrAtom start = Str_AtomFromCStr(url.c_str());
  ASSERT_EQ(Cruise_AddStart(&session_, start, 1, 0, nullptr), 1);
  ASSERT_EQ(Cruise_AddStart(&session_, start, 1, 0, nullptr), 1) << "a second entry";
  Str_AtomRelease(start);
  ASSERT_NE(Cruise_NextPage(&session_), nullptr);
  ASSERT_EQ(Cruise_StartLoad(&session_), 0);
  EXPECT_EQ(RunPage(&session_), CRUISE_STEP_REFUSED);
  ASSERT_EQ(session_.core.refused.size(), 1u);
  EXPECT_EQ(Text(session_.core.refused[0]), url);
  EXPECT_EQ(Frm_GetDocumentUrl(Cruise_View(&session_)->root), nullptr);
  EXPECT_EQ(Cruise_NextPage(&session_), nullptr) << "the same URL is not fetched twice in a run";
}

}  // namespace

namespace {

// A load job of its own on the start page lists the page's images once,
// without their fragments.
TEST_F(Crawl, AJobListsTheImagesOfItsPage) {
  ASSERT_TRUE(StartServer());
  const std::string port = std::to_string(server_.port());
  Site(port);
  files_.Write("images.html",
               "<html><body><img src=\"pic.gif\"> <img src=\"pic.gif#again\"> "
               "<img src=\"sub/other.gif\"></body></html>\n");
  files_.Write("sub/other.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
  const std::string base = "http://127.0.0.1:" + port;
  OffscreenJob job;
  ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, ENG_JOB_KEEP_CACHE_MODE), 1);
  const std::string url = base + "/images.html";
  EXPECT_EQ(LoadWithJob(&job, url), ENG_JOB_DONE);
  std::vector<std::string> listed;
  for (StrAtom resource : job.resources) listed.push_back(Text(resource));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{base + "/pic.gif", base + "/sub/other.gif"}));
  Eng_OffscreenJobClose(&job);
}

}  // namespace

namespace {

// Nobody is asked during a crawl: a site's cookie is taken and its plug-in
// content let load, although both questions come refused by default.
TEST_F(Crawl, TheCrawlerTakesCookiesAndLetsPluginContentLoad) {
  ASSERT_EQ(Cruise_InitCrawler(&session_, &e_, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE), 1);
  ASSERT_EQ(e_.http_ready, 1);
  const std::string url = "http://www.example.com/page.html";
  StrAtom atom = Str_AtomFromCStr(url.c_str());
  ASSERT_EQ(Eng_PostCookiePrompt(&e_, 0, atom, "taken=1", 7), 1);
  ASSERT_EQ(Eng_PostPluginRequest(&e_, 0, 0, 0, 0, 0, "", atom, "", ""), 1);
  Str_AtomRelease(atom);
  for (const int32_t type : {int32_t(ENG_MSG_COOKIE_PROMPT), int32_t(ENG_MSG_PLUGIN_REQUEST)}) {
    EngineMessage* m = Eng_PopMessage(&e_, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, type);
    MessageAnswer answer;
    std::memset(&answer, 0, sizeof answer);
    Eng_PresetAnswer(m, &answer);
    EXPECT_EQ(answer.words[0], 0) << type;
    Cruise_OnCrawlerMessage(&session_, m, &answer);
    EXPECT_EQ(answer.words[0], 1) << type;
    if (m->type != ENG_MESSAGE_NONE) {
      Eng_RunMessageDropHandler(m);
      Eng_ReleaseMessage(m);
    }
  }
  int32_t length = 0;
  StrBuf header = Cookie_BuildHeader(&e_.http_handler.library.cookies, url.c_str(),
                                     int32_t(url.size()), 0, &length);
  ASSERT_NE(header, nullptr) << "the cookie was stored";
  EXPECT_NE(std::string(static_cast<const char*>(*header), size_t(length)).find("taken=1"),
            std::string::npos);
  Mem_FreeBuffer(header);
}

}  // namespace

namespace {

// A page that sends its window elsewhere by itself does not take the
// crawl's page away: where it goes joins the pending list.
TEST_F(Crawl, APageThatNavigatesByItselfQueuesItsTarget) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("server.py", kServer);
  ASSERT_TRUE(server_.Start(
      {"python3", script, "{port}", files_.folder(), files_.folder() + "/requests.log"}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  files_.Write("start.html",
               "<html><head><meta http-equiv=\"refresh\" content=\"0; url=next.html\"></head>"
               "<body><p>Start</p></body></html>\n");
  files_.Write("next.html", "<html><body><p>Next</p></body></html>\n");
  const std::vector<std::string> fetched = CrawlFrom(
      &session_, &e_, base, "/start.html", 0, CRUISE_IGNORE_ROBOTS_TXT, [this](CruiseSession* s) {
        const int32_t r = RunPage(s);
        StrAtom at = Frm_GetDocumentUrl(Cruise_View(s)->root);
        EXPECT_EQ(Text(at), Text(Cruise_GetCurrentUrl(&s->core)));
        return r;
      });
  EXPECT_EQ(fetched, (std::vector<std::string>{"/start.html", "/next.html"}));
}

}  // namespace

namespace {

// A run leaves the user's cache as it was (the saved pages hold what it
// fetched), where a load of the user's own keeps the page and its image.
TEST_F(Crawl, ARunLeavesTheCacheAsItWas) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("server.py", kServer);
  ASSERT_TRUE(server_.Start(
      {"python3", script, "{port}", files_.folder(), files_.folder() + "/requests.log"}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  files_.Write("page.html", "<html><body><p><img src=\"pic.gif\"></p></body></html>\n");
  files_.Write("pic.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
  // A memory cache such as the program sets up.
  int32_t limits[6] = {64, 1 << 20, 1 << 19, -1, -1, -1};
  Cache_SetLimits(&e_.http_handler.cache, &limits[0], &limits[1], &limits[2], &limits[3],
                  &limits[4], &limits[5]);
  const auto cached = [this](const std::string& url) {
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    CacheKey key = {atom, LOAD_METHOD_GET, nullptr};
    uint32_t kind = 0;
    const bool found = Cache_FindEntry(&e_.http_handler.cache, 0, &key, &kind) != 0;
    Str_AtomRelease(atom);
    return found;
  };
  const std::vector<std::string> fetched =
      CrawlFrom(&session_, &e_, base, "/page.html", 0, CRUISE_IGNORE_ROBOTS_TXT,
                [this](CruiseSession* s) { return RunPage(s); });
  EXPECT_EQ(fetched, (std::vector<std::string>{"/page.html"}));
  EXPECT_NE(files_.Read("requests.log").find("/pic.gif"), std::string::npos) << "the image came";
  for (const char* path : {"/page.html", "/pic.gif"}) EXPECT_FALSE(cached(base + path)) << path;

  OffscreenJob job;
  ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, ENG_JOB_KEEP_CACHE_MODE), 1);
  const std::string url = base + "/page.html";
  EXPECT_EQ(LoadWithJob(&job, url), ENG_JOB_DONE);
  Eng_OffscreenJobClose(&job);
  EXPECT_TRUE(cached(url)) << "the user's own load is kept";
}

// The links a page gives: every link record with a URL below an element
// (not only the first), without its fragment; an element that is in no
// document (no rectangle and no box) gives none.
using PageLinks = ViewportPageTest;

TEST_F(PageLinks, EveryLinkRecordOfAnElementCountsUnlessItIsInNoDocument) {
  const auto element = [this](uint32_t flags, std::vector<const char*> urls) {
    const CellRef record = Page_NewElementRecord(page_, 0, 0, flags);
    ASSERT_NE(record, 0);
    for (const char* url : urls) {
      StrAtom atom = url != nullptr ? Str_AtomFromCStr(url) : nullptr;
      ASSERT_NE(Page_LinkRecord(page_, record, Page_NewLinkRecord(page_, atom, nullptr)), 0);
      if (atom != nullptr) Str_AtomRelease(atom);
    }
  };
  element(PEL_LINK, {"http://h/a.html#top", "http://h/b.html"});
  element(PEL_LINK | PEL_NO_RECT, {"http://h/unplaced.html"});
  element(PEL_LINK, {nullptr, "http://h/c.html"});
  element(PEL_NO_RECT | PEL_AREA, {});
  StrAtom document = Str_AtomFromCStr("http://h/index.html");
  std::vector<CruiseLink> links;
  ASSERT_EQ(Cruise_GatherPageLinks(page_, document, 1, &links), 1);
  std::vector<std::string> urls;
  for (CruiseLink& link : links) {
    urls.push_back(Text(link.url));
    EXPECT_EQ(link.referer, document);
    EXPECT_EQ(link.nofollow, 1);
    Str_AtomRelease(link.url);
    Str_AtomRelease(link.referer);
  }
  Str_AtomRelease(document);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://h/a.html", "http://h/b.html",
                                            "http://h/c.html"}));
}

}  // namespace
