// The HTTP side as the engine installs it: the settings reach the scheme
// handler, its library and cache; a page from python3's http.server is
// navigated through a frame, and comes from the disk cache on the next
// visit; a redirect the handler asks about is answered through the host's
// default handling.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "crypto/tests/ssl_peer.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/settings.h"
#include "engine/tests/notice_text.h"
#include "engine/view_commands.h"
#include "engine/views.h"
#include "net/http_confirm.h"
#include "net/http_conn.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/scheme.h"
#include "net/tests/http_peers.h"
#include "port/clock.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

namespace {

std::vector<std::string>* g_log = nullptr;  // dispatches of the running test

FrameDocumentHooks MakeDocs() {
  FrameDocumentHooks d = {};
  d.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
  return d;
}

// Every ready load is committed as the frame's document.
int32_t Dispatch(FrameRecord* f) {
  auto* h = reinterpret_cast<LoadHandle>(f->pending_load);
  g_log->push_back("dispatch " + Text(h->job->url) + " " + std::to_string(Load_GetContentType(h)));
  return Frm_CommitPendingLoad(f, 0, 0);
}

constexpr char kPage[] = "<html><body>served over http</body></html>\n";

class HttpNavigation : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    g_log = &log_;
    docs_ = MakeDocs();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    ASSERT_EQ(e_.http_ready, 1);
    ASSERT_EQ(e_.http, &e_.http_table);
    e_.ui_tables[0] = &table_;
    e_.applied[ENG_SET_LOCATION_NOTICES] = 1;
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Dispatch;
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
    Eng_InitSettings(&record_, 0);
  }
  void TearDown() override {
    Eng_FreeSettings(&record_);
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    g_log = nullptr;
    PortDeviceTest::TearDown();
  }
  void Apply() {
    Eng_ApplySettings(&e_, &record_, 0);
    Eng_FreeSettings(&record_);
    Eng_InitSettings(&record_, 0);
  }
  // A disk-only cache, and an hour of freshness for responses without one.
  void CacheOnDisk() {
    const int32_t limits[][2] = {
        {ENG_SET_CACHE_LIMIT_1, 0},       {ENG_SET_CACHE_LIMIT_2, 0},
        {ENG_SET_CACHE_LIMIT_3, 0},       {ENG_SET_CACHE_LIMIT_4, 50},
        {ENG_SET_CACHE_LIMIT_5, 1 << 20}, {ENG_SET_CACHE_LIMIT_6, 1 << 20},
        {ENG_SET_HANDLER_WORD_51, 3600},
    };
    for (const auto& l : limits) Eng_SetSettingInt(&record_, l[0], l[1]);
    Apply();
  }
  // python3's http.server on a folder holding the page and a folder sub/.
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", kPage);
    mkdir((files_.folder() + "/sub").c_str(), 0755);
    files_.Write("sub/index.html", kPage);
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  // A GET of the URL, or a POST of the form body when one is given.
  int Navigate(const std::string& url, uint32_t flags = 0, const char* form = nullptr) {
    LoadRequest r;
    std::memset(&r, 0, sizeof r);
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    const int32_t method = form != nullptr ? int32_t{LOAD_METHOD_POST} : int32_t{LOAD_METHOD_GET};
    EXPECT_EQ(Load_InitRequest(&r, &e_.loader_context, flags, method, nullptr, atom, 31, nullptr),
              0);
    Str_AtomRelease(atom);
    if (form != nullptr) {
      EXPECT_EQ(Load_SetRequestRawBody(&r, "application/x-www-form-urlencoded", form,
                                       int32_t(std::strlen(form))),
                1);
    }
    const int posted = Frm_LoadRequest(root_, nullptr, &r, 0);
    Load_FreeRequest(&r);
    return posted;
  }
  // Takes every queued message: notices are written down, decisions get
  // the preset answer through the default handling.
  void Drain() {
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      notices_.push_back(Describe(m));
      if (m->type == ENG_MSG_LOAD_ERROR) errors_.push_back(m->target);
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      if (m->type == ENG_MSG_CREDENTIALS && login_ != nullptr) {
        answer.words[0] = 1;
        answer.words[1] = reinterpret_cast<intptr_t>(login_[0]);
        answer.words[2] = reinterpret_cast<intptr_t>(login_[1]);
        answer.words[3] = answer.words[4] = 1;  // keep both
      }
      if (m->type == ENG_MSG_POST_CONFIRM) answer.words[0] = confirm_posts_;
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  // Service passes until the view has no load left, for at most ten
  // seconds of real time (the server is another process).
  void Run() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      const int32_t next = Eng_RunEngine(&e_);
      if (Eng_GetMessageCount(&e_) == 0 && view_->pending_loads == 0 && root_->pending_load == 0)
        break;
      if (next > 0 && Eng_GetMessageCount(&e_) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Drain();
  }

  UiPlatformTable table_ = {};
  FrameDocumentHooks docs_;
  EngineInstance e_;
  EngineSettings record_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
  std::vector<std::string> log_;
  std::vector<std::string> notices_;
  std::vector<intptr_t> errors_;  // codes of the load errors posted
  const char* const* login_ = nullptr;  // user name and password the host types
  intptr_t confirm_posts_ = 0;          // the host's answer when asked to send a form
  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(HttpNavigation, SettingsReachTheHandlerItsLibraryAndCache) {
  HttpSchemeHandler& h = e_.http_handler;
  const struct {
    int32_t index;
    int32_t value;
  } values[] = {
      {ENG_SET_HANDLER_WORD_51, 600},  {ENG_SET_HANDLER_FIELD_52, 4},
      {ENG_SET_HANDLER_OPTION_1, 0},   {ENG_SET_PROTOCOL_OPTIONS, 1},
      {ENG_SET_SSL_VERSIONS, 7},       {ENG_SET_HTTP_PORT, 8080},
      {ENG_SET_CACHE_LIMIT_1, 10},     {ENG_SET_CACHE_LIMIT_2, 20000},
      {ENG_SET_CACHE_LIMIT_3, 15000},  {ENG_SET_CACHE_LIMIT_4, 30},
      {ENG_SET_CACHE_LIMIT_5, 400000}, {ENG_SET_CACHE_LIMIT_6, 300000},
      {ENG_SET_FILE_SCHEME_OFF, 1},
  };
  for (const auto& v : values) Eng_SetSettingInt(&record_, v.index, v.value);
  ASSERT_NE(Load_FindSchemeHandler(&e_.loader_context, nullptr, SCHEME_FILE), nullptr)
      << "bound by the defaults";
  Apply();
  EXPECT_EQ(h.default_max_age, 600);
  EXPECT_EQ(h.concurrency_limit, 4);
  EXPECT_EQ(h.options & HTTP_HANDLER_PIPELINE, 0u);
  EXPECT_EQ(h.library.cookies.mode, COOKIE_ACCEPT);
  EXPECT_EQ(h.ssl_protocols, uint32_t(HTTP_SSL_V3 | HTTP_SSL_TLS1)) << "SSL 2.0 is never offered";
  EXPECT_EQ(h.library.http_port, 8080);
  EXPECT_EQ(h.cache.memory.max_entries, 10);
  EXPECT_EQ(h.cache.memory.max_total, 20000);
  EXPECT_EQ(h.cache.memory.max_body, 15000);
  EXPECT_EQ(h.cache.disk.part.max_entries, 30);
  EXPECT_EQ(h.cache.disk.part.max_total, 400000);
  EXPECT_EQ(h.cache.disk.part.max_body, 300000);
  EXPECT_EQ(Load_FindSchemeHandler(&e_.loader_context, nullptr, SCHEME_FILE), nullptr);
  // A concurrency limit of 0 would hold every load for ever.
  Eng_SetSettingInt(&record_, ENG_SET_HANDLER_FIELD_52, 0);
  Eng_SetSettingInt(&record_, ENG_SET_FILE_SCHEME_OFF, 0);
  Apply();
  EXPECT_EQ(h.concurrency_limit, -1);
  EXPECT_EQ(Load_FindSchemeHandler(&e_.loader_context, nullptr, SCHEME_FILE),
            &e_.file_handler.base);
}

TEST_F(HttpNavigation, PageThroughTheFrameThenFromTheDiskCache) {
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  CacheOnDisk();
  const std::string url = Url("/page.html");
  ASSERT_EQ(Navigate(url), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
  EXPECT_TRUE(root_->flags & FRAME_FINISHED);
  EXPECT_EQ(view_->pending_loads, 0);
  EXPECT_EQ(log_, std::vector<std::string>{"dispatch " + url + " 10"});
  // Lifecycle notices in order: the host's decision, the load started and
  // opened, the request's states as the passes saw them (how many depends on
  // how fast the server answers), the commit, the location, the load done
  // before its end.
  std::vector<std::string> lifecycle;
  int32_t last_state = 0, done_at = -1;
  for (size_t i = 0; i < notices_.size(); ++i) {
    const std::string& n = notices_[i];
    const int32_t state = n.rfind("state ", 0) == 0 ? std::stoi(n.substr(6)) : -1;
    if (state > JOB_STATE_OPENED && state < JOB_STATE_DONE) {
      EXPECT_GT(state, last_state) << "request states only move forward";
      last_state = state;
    } else if (state == JOB_STATE_DONE) {
      EXPECT_EQ(done_at, -1);
      done_at = int32_t(i);
    } else {
      lifecycle.push_back(n);
    }
  }
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"type 0", "busy 0", "busy 1", "event 0", "state 0",
                                                 "event 1", "location 0", "event 2", "busy 2"}));
  EXPECT_GT(last_state, JOB_STATE_OPENED) << "the network was used";
  EXPECT_EQ(done_at, int32_t(notices_.size()) - 3) << "done, then the load's end";
  EXPECT_EQ(Cache_GetDiskUsage(&e_.http_handler.cache, 0, 0) > 0, true) << "stored on disk";
  EXPECT_EQ(e_.http_handler.cache.memory.count, 0);

  // The second visit needs no server: the fresh entry is served.
  server_.Stop();
  ASSERT_EQ(Navigate(Url("/next.html")), 1);  // another document between
  Run();
  log_.clear();
  notices_.clear();
  ASSERT_EQ(Navigate(url), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
  EXPECT_EQ(log_, std::vector<std::string>{"dispatch " + url + " 10"});
  EXPECT_EQ(notices_, (std::vector<std::string>{"type 0", "busy 0", "busy 1", "event 0", "state 7",
                                                "event 1", "location 0", "event 2", "busy 2"}))
      << "state 7: served without the network";
}

// The engine clock only the test moves, while it lives.
uint32_t g_test_ticks = 0;
struct TestClock {
  TestClock() {
    g_test_ticks = 1000;
    const PortClockSource clock = {[](void*) { return g_test_ticks; },
                                   [](void*) { return int64_t(std::time(nullptr)); }, nullptr,
                                   nullptr};
    Port_SetClockSource(&clock);
  }
  ~TestClock() { Port_SetClockSource(nullptr); }
};

// After a page the server's connection stays open for the next request;
// the network passes wake for its expiry and close it once its idle
// lifetime is over.
TEST_F(HttpNavigation, AnIdleConnectionIsClosedWhenItsLifetimeEnds) {
  TestClock clock;
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  ASSERT_EQ(Navigate(Url("/page.html")), 1);
  Run();
  ASSERT_TRUE(root_->flags & FRAME_FINISHED);
  HttpConnManager* m = &e_.http_handler.library.connections;
  auto idle = [&]() -> HttpConnection* {
    for (int32_t i = 0; i < m->connection_count; ++i) {
      HttpConnection* c = &m->connections[i];
      const uint32_t kept = HTTP_CONN_OPEN | HTTP_CONN_KEEP_ALIVE;
      if ((c->conn_flags & kept) == kept && c->users == 0) return c;
    }
    return nullptr;
  };
  HttpConnection* c = idle();
  ASSERT_NE(c, nullptr) << "the HTTP/1.1 server's connection was not kept";
  const int32_t lifetime = c->keep_alive_timeout >= 0 ? c->keep_alive_timeout
                                                      : int32_t{HTTP_IDLE_DEFAULT_MS};
  // The pass asks to be woken while the connection lives.
  int32_t next = Eng_ServiceNetwork(&e_, nullptr);
  EXPECT_GT(next, 0);
  EXPECT_LE(next, int32_t{HTTP_IDLE_POLL_MS});
  g_test_ticks += uint32_t(lifetime) / 2;
  Eng_ServiceNetwork(&e_, nullptr);
  EXPECT_EQ(idle(), c) << "closed before its time";
  g_test_ticks += uint32_t(lifetime);
  Eng_ServiceNetwork(&e_, nullptr);
  EXPECT_EQ(idle(), nullptr) << "still open after its idle lifetime";
  EXPECT_FALSE(c->conn_flags & HTTP_CONN_OPEN);
}

TEST_F(HttpNavigation, ARedirectTheHandlerAsksAboutIsAnsweredByTheHost) {
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  e_.http_handler.options |= HTTP_HANDLER_ASK_REDIRECT;
  // The server sends a folder without its slash on to the folder.
  ASSERT_EQ(Navigate(Url("/sub")), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), Url("/sub/"));
  int asked = 0;
  for (const std::string& n : notices_) asked += n == "type " + std::to_string(ENG_MSG_REDIRECT);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view_->pending_loads, 0);
}

// A server that wants Basic credentials: 401 until they come.
constexpr char kAuthServer[] = R"(
import base64, http.server, sys
WANTED = 'Basic ' + base64.b64encode(b'user:secret').decode()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        if self.headers.get('Authorization') == WANTED:
            body, status = b'<html><body>inside</body></html>', 200
        else:
            body, status = b'denied', 401
        self.send_response(status)
        if status == 401:
            self.send_header('WWW-Authenticate', 'Basic realm="lark"')
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

TEST_F(HttpNavigation, CredentialsTheHostTypesReachTheHandler) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("auth_server.py", kAuthServer);
  ASSERT_TRUE(server_.Start({"python3", script, "{port}"})) << "python3 did not start";
  e_.http_handler.options |= HTTP_HANDLER_ASK_AUTH;
  static const char* const kLogin[2] = {"user", "secret"};
  login_ = kLogin;
  const std::string url = Url("/inside.html");
  ASSERT_EQ(Navigate(url), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
  int asked = 0;
  for (const std::string& n : notices_) asked += n == "type " + std::to_string(ENG_MSG_CREDENTIALS);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(log_, std::vector<std::string>{"dispatch " + url + " 10"});
  // The login is kept for the realm, as the host asked.
  StrAtom atom = Str_AtomFromCStr(url.c_str());
  HttpCredentialRecord found;
  ASSERT_EQ(Http_LookupCredentials(&e_.http_handler.library, atom, 0, "lark", &found), 1);
  EXPECT_STREQ(static_cast<const char*>(*found.user), "user");
  EXPECT_STREQ(static_cast<const char*>(*found.password), "secret");
  EXPECT_EQ(found.remember_user, 1);
  Http_FreeCredentialRecord(&found);
  EXPECT_EQ(Http_LookupCredentials(&e_.http_handler.library, atom, 0, "other", &found), 0);
  EXPECT_EQ(found.user, nullptr);
  Str_AtomRelease(atom);
}

// A load stopped while its credentials question waits takes the question
// with it: the host never sees it, and nothing is left queued.
TEST_F(HttpNavigation, AStoppedLoadTakesItsQuestionAlong) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("auth_server.py", kAuthServer);
  ASSERT_TRUE(server_.Start({"python3", script, "{port}"})) << "python3 did not start";
  e_.http_handler.options |= HTTP_HANDLER_ASK_AUTH;
  ASSERT_EQ(Navigate(Url("/inside.html")), 1);
  auto asking = [&] {
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage m;  // a plain copy: the queue keeps what it owns
      if (Eng_CopyMessage(&e_, i, &m) && m.type == ENG_MSG_CREDENTIALS) return true;
    }
    return false;
  };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  while (!asking() && std::chrono::steady_clock::now() < deadline) {
    AnswerPresetsUntil(&e_, asking);  // everything before the question
    Eng_RunEngine(&e_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(asking()) << "the server's 401 never turned into a question";
  Eng_StopViewLoads(&e_, view_);
  for (int i = 0; i < 20 && asking(); ++i) Eng_RunEngine(&e_);
  EXPECT_FALSE(asking());
  Run();
  for (const std::string& n : notices_) EXPECT_NE(n, "type " + std::to_string(ENG_MSG_CREDENTIALS));
}

// Chains of redirects up to the loader's limit are followed, asked about
// or not; a loop ends in the too-many-redirects error.
TEST_F(HttpNavigation, RedirectChainsAreFollowedAndLoopsEndInAnError) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("redirect_server.py", httppeers::kRedirectServer);
  const std::string log = files_.folder() + "/requests.log";
  ASSERT_TRUE(server_.Start({"python3", script, "{port}", log})) << "python3 did not start";
  struct Case {
    const char* path;
    bool ask;
    const char* arrives;  // null: the load fails
  };
  const std::string hops_limit = "/hops/" + std::to_string(LOAD_REDIRECT_LIMIT - 1);
  const Case cases[] = {
      {"/hops/2", false, "/page.html"}, {"/hops/2", true, "/page.html"},
      {"/hops/5", true, "/page.html"},  {hops_limit.c_str(), false, "/page.html"},
      {"/self", false, nullptr},        {"/a", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.ask ? " asked" : ""));
    if (c.ask) e_.http_handler.options |= HTTP_HANDLER_ASK_REDIRECT;
    else e_.http_handler.options &= ~uint32_t(HTTP_HANDLER_ASK_REDIRECT);
    log_.clear();
    notices_.clear();
    errors_.clear();
    ASSERT_EQ(Navigate(Url(c.path)), 1);
    Run();
    if (c.arrives != nullptr) {
      EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), Url(c.arrives));
      // A link to the address asked for shows as visited, as does the one
      // arrived at.
      for (const std::string& visited : {Url(c.path), Url(c.arrives)}) {
        StrAtom atom = Str_AtomFromCStr(visited.c_str());
        EXPECT_TRUE(Frm_IsVisited(root_, atom)) << visited;
        Str_AtomRelease(atom);
      }
      EXPECT_EQ(log_, std::vector<std::string>{"dispatch " + Url(c.arrives) + " 10"});
    } else {
      EXPECT_TRUE(log_.empty()) << log_.front();
      EXPECT_EQ(errors_, std::vector<intptr_t>{HTTP_ERR_TOO_MANY_REDIRECTS});
    }
    EXPECT_EQ(view_->pending_loads, 0);
  }
}

// python3's http.server on a folder, writing "METHOD path" of every request
// it answers to a log file, and its User-Agent header ("-" for none) to the
// same file's ".agents" twin; a POST is answered with the file its path
// names.
constexpr char kLoggingServer[] = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def note(self):
        with open(sys.argv[2], 'a') as log:
            log.write(self.command + ' ' + self.path + '\n')
        with open(sys.argv[2] + '.agents', 'a') as log:
            log.write(self.headers.get('User-Agent', '-') + '\n')
    def do_GET(self):
        self.note()
        super().do_GET()
    def do_POST(self):
        self.note()
        self.rfile.read(int(self.headers.get('Content-Length', '0')))
        super().do_GET()
    def log_message(self, *args):
        pass
handler = functools.partial(Handler, directory=sys.argv[3])
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()
)";

// A 1x1 GIF.
constexpr unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

class HttpPeerNavigation : public HttpNavigation {
 protected:
  // The logging server on the folder holding the page and an image.
  ::testing::AssertionResult StartLoggingServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", kPage);
    files_.Write("image.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
    const std::string script = files_.Write("logging_server.py", kLoggingServer);
    return server_.Start({"python3", script, "{port}", files_.folder() + "/requests.log",
                          files_.folder()});
  }
  // The requests the logging server answered, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    const std::string log = files_.Read("requests.log");
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
  }
  // Starts an image load of the URL from the shown page.
  int32_t StartImage(const std::string& url, CellRef* record) {
    LoadRequest r;
    std::memset(&r, 0, sizeof r);
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    EXPECT_EQ(
        Load_InitRequest(&r, &e_.loader_context, 0, LOAD_METHOD_GET, nullptr, atom, 31, nullptr),
        0);
    Str_AtomRelease(atom);
    const int32_t started =
        Page_StartLoad(&root_->page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, record);
    Load_FreeRequest(&r);
    return started;
  }
  // The shown HTTPS page asks for the logging server's image: refused
  // while the check is on, loaded once setting 1 switches it off.
  void CheckMixedContent(const std::string& page) {
    ASSERT_EQ(Navigate(page), 1);
    Run();
    ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), page);
    ASSERT_EQ(log_, std::vector<std::string>{"dispatch " + page + " 10"});
    notices_.clear();

    // The check on: refused, with one notice and no request made.
    const std::string image = Url("/image.gif");
    CellRef record = 0;
    EXPECT_EQ(StartImage(image, &record), -2);
    EXPECT_EQ(record, 0u);
    Drain();
    EXPECT_EQ(Count("notice " + std::to_string(ENG_NOTICE_MIXED_CONTENT)), 1);
    EXPECT_EQ(notices_.size(), 1u);
    EXPECT_TRUE(Requests().empty());

    // Setting 1 switches it off: the image comes from the HTTP server.
    Eng_SetSettingInt(&record_, ENG_SET_PAGE_SERVICES_OPTION, 1);
    Apply();
    ASSERT_EQ(e_.pages.security, nullptr);
    notices_.clear();
    ASSERT_EQ(StartImage(image, &record), 1);
    ASSERT_NE(record, 0u);
    LoadHandle load = Page_Record(&root_->page, record)->load;
    ASSERT_NE(load, nullptr);
    Run();
    EXPECT_TRUE(Load_IsComplete(load));
    EXPECT_EQ(load->job->status_code, 200);
    EXPECT_EQ(load->job->error, 0);
    EXPECT_EQ(Count("notice " + std::to_string(ENG_NOTICE_MIXED_CONTENT)), 0);
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET /image.gif"});
    EXPECT_EQ(view_->pending_loads, 0);
  }

  int Count(const std::string& notice) const {
    int n = 0;
    for (const std::string& s : notices_) n += s == notice;
    return n;
  }

  sslpeer::Server tls_;
};

// The user agent of the settings is what the server sees, from the next
// request on, and again after it changes.
TEST_F(HttpPeerNavigation, TheSettingsUserAgentIsSentWithTheRequests) {
  ASSERT_TRUE(StartLoggingServer()) << "python3 http.server did not start";
  ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_USER_AGENT, "Larkspan/3.3 (Pocket; en)"), 1);
  Apply();
  ASSERT_EQ(Navigate(Url("/page.html")), 1);
  Run();
  ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_USER_AGENT, "Larkspan/3.3 (Other)"), 1);
  Apply();
  ASSERT_EQ(Navigate(Url("/page.html?again")), 1);
  Run();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /page.html", "GET /page.html?again"}));
  EXPECT_EQ(files_.Read("requests.log.agents"),
            "Larkspan/3.3 (Pocket; en)\nLarkspan/3.3 (Other)\n");
}

// An HTTPS page from openssl s_server asks for an image over plain HTTP.
TEST_F(HttpPeerNavigation, MixedContentFromAnHttpsPage) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(sslpeer::Certs::Made());
  ASSERT_TRUE(StartLoggingServer()) << "python3 did not start";
  ASSERT_TRUE(httppeers::TrustTestCa(&e_.ssl));
  // -WWW instead of -www: the files of its working folder are served.
  std::string command = "cd '" + files_.folder() + "' && exec";
  for (const std::string& a : sslpeer::OpenSslServer(certs, "DEFAULT"))
    command += " '" + (a == "-www" ? std::string("-WWW") : a) + "'";
  ASSERT_TRUE(tls_.Start({"sh", "-c", command}));
  CheckMixedContent("https://localhost:" + std::to_string(tls_.port()) + "/page.html");
}

// Against the logging server: a link to a fragment of the shown page only
// scrolls, also on a page that came by POST; a reload with the fragment, and
// a POST to it while the page came by GET, fetch again. A new POST goes at once; the same POST sent again
// (a reload) waits for the host's confirmation.
TEST_F(HttpPeerNavigation, FragmentsAndPostAgainstTheServer) {
  ASSERT_TRUE(StartLoggingServer()) << "python3 did not start";
  const std::string url = Url("/page.html");
  const std::string part = url + "#part";
  ASSERT_EQ(Navigate(url), 1);
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
  ASSERT_EQ(Requests(), std::vector<std::string>{"GET /page.html"});
  auto* doc = reinterpret_cast<LoadHandle>(root_->document_load);

  const struct {
    const char* what;
    uint32_t flags;
    const char* form;
    const char* request;  // what the server sees, null: nothing
    int confirmations;    // POST confirmations asked
  } steps[] = {
      {"fragment only", 0, nullptr, nullptr, 0},
      {"reload with the fragment", NAV_KIND_RELOAD, nullptr, "GET /page.html", 0},
      {"POST to the fragment of a page that came by GET", 0, "a=1", "POST /page.html", 0},
      {"a link to the fragment of the page that came by POST", 0, nullptr, nullptr, 0},
      {"the POST again", NAV_KIND_RELOAD, "a=1", "POST /page.html", 1},
  };
  std::vector<std::string> expected = Requests();
  confirm_posts_ = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    log_.clear();
    notices_.clear();
    ASSERT_EQ(Navigate(part, step.flags, step.form), 1);
    Run();
    if (step.request != nullptr) expected.push_back(step.request);
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(Count("type " + std::to_string(ENG_MSG_POST_CONFIRM)), step.confirmations);
    EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
    EXPECT_EQ(log_.size(), step.request != nullptr ? 1u : 0u) << "a new document only when fetched";
    if (step.request == nullptr) {
      EXPECT_EQ(reinterpret_cast<LoadHandle>(root_->document_load), doc) << "the same document";
    }
    doc = reinterpret_cast<LoadHandle>(root_->document_load);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->fragment, nullptr);
    EXPECT_STREQ(static_cast<const char*>(*doc->fragment), "#part");
    EXPECT_EQ(view_->pending_loads, 0);
  }
}

// The same page from nginx over TLS.
TEST_F(HttpPeerNavigation, MixedContentFromAnHttpsPageOfNginx) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(sslpeer::Certs::Made());
  ASSERT_TRUE(StartLoggingServer()) << "python3 did not start";
  ASSERT_TRUE(httppeers::TrustTestCa(&e_.ssl));
  PythonFiles site;
  ASSERT_TRUE(site.ok());
  // The TLS listener on the same port comes first and makes the port TLS.
  const std::string tls =
      " ssl_certificate " + certs.dir + "/server.pem;\n ssl_certificate_key " + certs.dir +
      "/server.key;\n ssl_protocols TLSv1;\n" + " ssl_ciphers DEFAULT:@SECLEVEL=0;\n" +
      " server { listen 127.0.0.1:@PORT@ ssl; root " + site.folder() + "/www; }\n";
  ASSERT_TRUE(httppeers::StartNginx(site, &tls_, tls)) << "nginx is missing or did not start";
  site.Write("www/page.html", kPage);
  CheckMixedContent("https://localhost:" + std::to_string(tls_.port()) + "/page.html");
  tls_.Stop();  // before its folder goes
}

}  // namespace
