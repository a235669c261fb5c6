// The HTTP scheme handler end to end: loads through the loader from a
// python3 server on 127.0.0.1 that the test starts, kept in the cache under
// a temporary device root, served again while fresh, revalidated with 304,
// completed with a range, redirected, and answered with Basic and Digest
// credentials through the host hooks.
#include "net/http_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/tests/ssl_peer.h"
#include "net/http_confirm.h"
#include "net/http_settings.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "port/tests/device_root.h"
#include "port/tests/manual_clock.h"

namespace {

// Routes: /page/NAME (ETag, Last-Modified, max-age from ?age=), /nocache,
// /big (ranges), /r/CODE?to=PATH, /chain/N (N more redirects), /basic,
// /digest (each nonce answers once, then is stale), /schemes (an unknown
// scheme before Basic), /echo (method and body), /noloc (302 without
// Location), /file (302 to a file: URL), /log (what was asked since the
// last /log).
constexpr char kServer[] = R"PY(
import hashlib, http.server, socketserver, sys, threading, time
log = []
nonces = {}
counter = [0]
version = [1]
cut = [0]
BIG = bytes((i * 7) % 251 for i in range(40000))
def md5(s): return hashlib.md5(s.encode()).hexdigest()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def send(self, code, body=b'', headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD': self.wfile.write(body)
    def note(self):
        if self.path == '/log': return
        extra = ''
        for h in ('If-None-Match', 'If-Modified-Since', 'Range', 'If-Range', 'Authorization', 'Cookie'):
            if self.headers.get(h): extra += ' %s=%s' % (h, self.headers.get(h))
        log.append(self.command + ' ' + self.path + extra)
    def body(self):
        n = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(n) if n else b''
    def do_POST(self): self.do_GET()
    def do_GET(self):
        self.note()
        data = self.body()
        p, _, q = self.path.partition('?')
        args = dict(a.split('=', 1) for a in q.split('&') if '=' in a)
        if p == '/log':
            text = '\n'.join(log).encode(); log.clear(); return self.send(200, text)
        if p.startswith('/page/'):
            tag = '"' + p[6:] + '-v1"'
            hs = [('ETag', tag), ('Last-Modified', 'Sun, 06 Nov 1994 08:49:37 GMT'),
                  ('Content-Type', 'text/plain'), ('Cache-Control', 'max-age=' + args.get('age', '0'))]
            if self.headers.get('If-None-Match') == tag: return self.send(304, b'', hs)
            return self.send(200, ('page ' + p[6:]).encode(), hs)
        if p == '/nocache':
            return self.send(200, b'fresh each time', [('Cache-Control', 'no-cache'), ('Content-Type', 'text/plain')])
        if p == '/cutnext':
            cut[0] = int(args['n']); return self.send(200, b'armed')
        if p == '/bump':
            version[0] += 1; return self.send(200, b'bumped')
        if p == '/big':
            tag = '"big%d"' % version[0]
            hs = [('ETag', tag), ('Accept-Ranges', 'bytes'), ('Content-Type', 'application/octet-stream')]
            r = self.headers.get('Range')
            if r and self.headers.get('If-Range') == tag:
                start = int(r[6:].split('-')[0])
                hs.append(('Content-Range', 'bytes %d-%d/%d' % (start, len(BIG) - 1, len(BIG))))
                return self.send(206, BIG[start:], hs)
            if cut[0]:
                # The head promises everything, the connection ends early.
                n = cut[0]; cut[0] = 0
                self.send_response(200)
                for k, v in hs: self.send_header(k, v)
                self.send_header('Content-Length', str(len(BIG)))
                self.send_header('Connection', 'close')
                self.end_headers(); self.wfile.write(BIG[:n]); self.wfile.flush()
                self.close_connection = True
                return
            return self.send(200, BIG, hs)
        if p.startswith('/r/'):
            return self.send(int(p[3:]), b'moved', [('Location', args.get('to', '/echo'))])
        if p.startswith('/chain/'):
            n = int(p[7:])
            if n == 0: return self.send(200, b'end of chain', [('Content-Type', 'text/plain')])
            return self.send(302, b'', [('Location', '/chain/%d' % (n - 1))])
        if p == '/nolen':
            # No Content-Length: the body ends when the connection closes.
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Cache-Control', 'max-age=3600')
            self.send_header('Connection', 'close')
            self.end_headers(); self.wfile.write(b'until the end'); self.wfile.flush()
            self.close_connection = True
            return
        if p == '/stall':
            # The head promises a kilobyte; ten bytes come, then silence.
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', '1000')
            self.end_headers(); self.wfile.write(b'first part'[:int(args.get('send', '10'))])
            self.wfile.flush()
            time.sleep(float(args.get('hold', '5')))
            self.close_connection = True
            return
        if p == '/noloc': return self.send(302, b'', [('Location', '')])
        if p == '/file': return self.send(302, b'', [('Location', 'file:///etc/passwd')])
        if p == '/echo':
            return self.send(200, (self.command + ' ' + data.decode()).encode(), [('Content-Type', 'text/plain')])
        if p == '/basic':
            if self.headers.get('Authorization') == 'Basic dXNlcjpwYXNz':
                return self.send(200, b'welcome', [('Content-Type', 'text/plain')])
            return self.send(401, b'who?', [('WWW-Authenticate', 'Basic realm="test"')])
        if p == '/schemes':
            if self.headers.get('Authorization') == 'Basic dXNlcjpwYXNz':
                return self.send(200, b'second scheme', [('Content-Type', 'text/plain')])
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Negotiate')
            self.send_header('WWW-Authenticate', 'Basic realm="two"')
            self.send_header('Content-Length', '0'); self.end_headers(); return
        if p == '/digest':
            a = self.headers.get('Authorization') or ''
            stale = False
            if a.startswith('Digest '):
                f = {}
                for part in a[7:].split(','):
                    k, _, v = part.strip().partition('=')
                    f[k] = v.strip('"')
                nonce = f.get('nonce', '')
                ha1 = md5('user:dig:pass')
                ha2 = md5('GET:' + f.get('uri', ''))
                want = md5(':'.join([ha1, nonce, f.get('nc', ''), f.get('cnonce', ''), f.get('qop', ''), ha2]))
                if f.get('response') == want:
                    if nonces.get(nonce) == 'fresh':
                        nonces[nonce] = 'used'
                        return self.send(200, b'digest ok', [('Content-Type', 'text/plain')])
                    stale = nonce in nonces
            counter[0] += 1
            nonce = 'n%d' % counter[0]
            nonces[nonce] = 'fresh'
            c = 'Digest realm="dig", qop="auth", nonce="%s"' % nonce
            if stale: c += ', stale=true'
            return self.send(401, b'digest please', [('WWW-Authenticate', c)])
        self.send(404, b'nothing here')
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
S(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// A copy of everything the tests look at, taken before the load's handle is released. status stays
// -1 when the load could not even be started.
struct Result {
  int32_t status = -1;
  int32_t error = 0;
  int32_t origin = 0;
  std::string body;
  std::string url;
  int32_t request_size = 0;  // the job's upload figures at the end
  int32_t sent_bytes = 0;
  int32_t chain_count = 0;   // certificates of the server's chain the response carries
  std::string chain;         // that chain serialised; empty without one
};

// What a host hook was asked, and what it answers. All three hooks below write here: statuses
// holds the HTTP status for redirects but the scheme for authentication, and targets holds the
// target URL or the realm. Tests count the questions by the size of loads.
struct HookLog {
  std::vector<intptr_t> loads;
  std::vector<int32_t> statuses;
  std::vector<std::string> targets;
  int32_t answer = 0;
};

// Runs inside a service pass and only records. With the default answer of 0 the load stays open
// until the test calls Http_AnswerRedirect or Http_CancelRedirect from its own loop. The target is
// copied as text, so the log does not depend on the atom.
int32_t RedirectHook(intptr_t load, int32_t status, uint32_t, int32_t, StrAtom, StrAtom target,
                     void* user) {
  auto* log = static_cast<HookLog*>(user);
  log->loads.push_back(load);
  log->statuses.push_back(status);
  log->targets.push_back(Str_AtomText(target));
  return log->answer;
}

// Works like the redirect hook: 0 leaves the load waiting for credentials. The realm comes with a
// length, so the string is built from that and not from a terminator.
int32_t AuthHook(intptr_t load, int32_t, int32_t scheme, const char*, int32_t, const char* realm,
                 int32_t realm_length, StrAtom, StrAtom, int32_t, void* user) {
  auto* log = static_cast<HookLog*>(user);
  log->loads.push_back(load);
  log->statuses.push_back(scheme);
  log->targets.push_back(std::string(realm, size_t(realm_length)));
  return log->answer;
}

// The tests choose the outcome through answer: HTTP_HOOK_LATER holds the load back until it is
// resumed, and 1 refuses it at once.
int32_t PostHook(intptr_t load, StrAtom, int32_t, PostBody*, void* user) {
  auto* log = static_cast<HookLog*>(user);
  log->loads.push_back(load);
  return log->answer;
}

// One python3 server runs for the whole suite, while the loader, handler and cache are new for
// each test. The server's nonces and the version of /big therefore carry over between tests, and
// so does its log until SetUp clears it.
class HttpHandlerTest : public PortDeviceTest {
 protected:
  static void SetUpTestSuite() {
    files_ = new PythonFiles;
    server_ = new sslpeer::Server;
    std::string script = files_->Write("server.py", kServer);
    // The result is kept and checked in each SetUp, so when the server cannot start every test
    // reports why.
    started_ = server_->Start({"python3", script, "{port}"});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }
  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_TRUE(started_);
    // Built from the bottom up: both registries sit on the tree store, the loader takes both
    // registries, and the handler takes the schemes. TearDown undoes it in the opposite order.
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    ASSERT_EQ(Http_InitHandler(&h_, 0, reinterpret_cast<intptr_t>(&schemes_)), 1);
    // Set only once the handler is up, so TearDown does not end objects that a failed SetUp never
    // initialised.
    handler_ready_ = true;
    // One handler object serves both schemes, so http and https loads share its cache, credentials
    // and connections.
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &h_.base), 1);
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTPS, &h_.base), 1);
    // The first three limits are for the memory part and the last three for the disk part. Tests
    // that need only one of them set the other three to 0.
    int32_t me = 20, mt = 1 << 20, mb = 1 << 20, de = 20, dt = 1 << 20, db = 1 << 20;
    Cache_SetLimits(&h_.cache, &me, &mt, &mb, &de, &dt, &db);
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    Fetch("/log");  // forget what earlier tests asked
  }
  void TearDown() override {
    // The flag stays set in tests that end the handler themselves, so they must initialise a new
    // one before they return.
    if (handler_ready_) {
      Load_TermLoader(&loader_);
      Http_TermHandler(&h_);
      Mime_TermRegistry(&mimes_);
      Url_TermSchemeRegistry(&schemes_);
      Coll_TreeTerm(&store_);
    }
    PortDeviceTest::TearDown();
  }

  // Loads a path (or a whole URL) through the loader and waits for the end;
  // answer runs in every pass while the load is open.
  template <typename Answer>
  Result Load(const std::string& path, uint32_t flags, int32_t method, const char* body,
              Answer answer) {
    Result out;
    // A path is put behind the test server's address, while anything containing "://" is taken as
    // a whole URL, for nginx and https.
    std::string url = path.find("://") == std::string::npos ? base_ + path : path;
    StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    LoadRequest request;
    EXPECT_EQ(Load_InitRequest(&request, &loader_, flags, method, nullptr, atom, CS_UTF8, nullptr), 0);
    Str_AtomRelease(atom);
    if (body) {
      PostBody* post = Http_NewPostBody(POST_KIND_RAW, POST_TEXT_PLAIN);
      // The length comes from strlen, so a test body cannot contain a zero byte.
      Http_SetPostData(post, body, int32_t(strlen(body)));
      request.words[LREQ_BODY] = reinterpret_cast<intptr_t>(post);
    }
    LoadHandle handle = nullptr;
    EXPECT_EQ(Load_StartRequest(&loader_, &request, &handle), 0);
    Load_FreeRequest(&request);
    // The load could not be started. The default Result goes back and the expectation above has
    // already recorded the failure.
    if (!handle) return out;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    // Each round runs one service pass and then answer. A hook called during the pass only logs
    // its load, and the test's reply is given afterwards, outside the loader. The deadline ends a
    // load that nobody answers.
    while (!Load_IsComplete(handle) && std::chrono::steady_clock::now() < deadline) {
      int32_t next = Load_Service(&loader_, nullptr);
      answer();
      // Sleeps only when the loader reports that it has nothing to do right now, so a busy load
      // runs at full speed.
      if (next > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Load_IsComplete(handle)) << url;
    // Read from the job while the handle is still held. After redirects, url is the address that
    // answered in the end, not the one asked for.
    out.status = handle->job->status_code;
    out.error = Load_GetError(handle);
    out.origin = handle->job->origin;
    out.url = Str_AtomText(handle->job->url);
    out.request_size = handle->job->request_size;
    out.sent_bytes = handle->job->sent_bytes;
    // The two queries must agree for every load in this file, so plain http pages check the answer
    // without a chain too.
    EXPECT_EQ(Load_HasPeerCertChain(handle) != 0, Load_GetPeerCertChain(handle) != nullptr);
    if (const CertList* chain = Load_GetPeerCertChain(handle)) {
      out.chain_count = X509_CertListCount(chain);
      // The string gets its serialised size first, because the write goes straight into its
      // memory. Comparing these bytes then compares whole chains.
      out.chain.resize(size_t(X509_SerializedSize(chain)));
      X509_WriteCertList(chain, reinterpret_cast<uint8_t*>(out.chain.data()));
    }
    MemHandle buffer = Load_GetDataBuffer(handle);
    if (buffer) {
      // Nothing has read from the load before, so the unread length is the length of the whole
      // body. The copy is made while the buffer is locked.
      out.body.assign(static_cast<const char*>(Mem_LockBuffer(buffer)),
                      size_t(Load_GetUnreadLength(handle)));
      Mem_UnlockBuffer(buffer);
    }
    Load_ReleaseHandle(handle);
    // Gives the loader a few passes after the release, before a test looks at the server's log or
    // starts its next load.
    for (int i = 0; i < 4; ++i) Load_Service(&loader_, nullptr);
    return out;
  }
  Result Load(const std::string& path, uint32_t flags = LOAD_CACHE_NORMAL,
              int32_t method = LOAD_METHOD_GET, const char* body = nullptr) {
    return Load(path, flags, method, body, [] {});
  }
  // https through the handler: the test CA trusted, "localhost" on the
  // loopback and (cache_https) https answers served from the cache too.
  void StartTls(SslContext* context, bool cache_https) {
    ASSERT_TRUE(Ssl_InitContext(context, 7));
    ASSERT_TRUE(httppeers::TrustTestCa(context));
    // Kept apart from the setup above, so that a test which restarts the handler can give the same
    // context to the new one.
    UseTls(context, cache_https);
  }
  void UseTls(SslContext* context, bool cache_https) {
    Http_SetSslContext(&h_.library, context);
    StrAtom host = Str_AtomFromCStr("localhost");
    // Maps the name to the loopback address in the library's own cache. The URL has to say
    // "localhost" and not the address, since that is the name the tests load the https pages by.
    ASSERT_EQ(Http_AddDnsCache(&h_.library, host, &httppeers::kLoopback, 0xFFFFFFFFu), 0);
    Str_AtomRelease(host);
    if (cache_https) h_.options |= HTTP_HANDLER_CACHE_HTTPS;
  }
  // nginx over TLS serving one page at *url; a failure saying why when the
  // test certificates could not be made or nginx did not start.
  static ::testing::AssertionResult TlsPage(const PythonFiles& site, sslpeer::Server* nginx,
                                            const std::string& http_extra, const std::string& name,
                                            const std::string& text, std::string* url) {
    // Hands on the reason for a failed start, so the caller's ASSERT_TRUE prints it.
    if (::testing::AssertionResult started = httppeers::StartNginxTls(site, nginx, http_extra);
        !started)
      return started;
    // Written once nginx is running, which works because nginx opens the file when it is
    // requested.
    site.Write("www/" + name, text);
    *url = "https://localhost:" + std::to_string(nginx->port()) + "/" + name;
    return ::testing::AssertionSuccess();
  }
  // Must run before the test's local context goes out of scope. Idle connections still use the
  // context, so they are closed first, then the library lets go of it, and only then is it ended.
  void EndTls(SslContext* context) {
    Http_CloseIdleConnections(&h_.library);
    Http_SetSslContext(&h_.library, nullptr);
    Ssl_TermContext(context);
  }
  // What the server was asked since the last call.
  std::string Asked() { return Fetch("/log"); }
  // For control paths such as /log and /cutnext. These flags fetch from the server each time and
  // keep the answer out of the cache, so helper requests do not disturb the entries under test.
  std::string Fetch(const std::string& path) {
    return Load(path, LOAD_CACHE_NETWORK | LOAD_FLAG_NO_CACHE_WRITE).body;
  }

  static PythonFiles* files_;
  static sslpeer::Server* server_;
  // Starts as a failure, so tests cannot run if the suite's setup did not get as far as starting
  // the server.
  static ::testing::AssertionResult started_;
  TreeStore store_;
  SchemeRegistry schemes_;
  MimeRegistry mimes_;
  LoaderContext loader_;
  HttpSchemeHandler h_;
  bool handler_ready_ = false;
  std::string base_;
};

PythonFiles* HttpHandlerTest::files_;
sslpeer::Server* HttpHandlerTest::server_;
::testing::AssertionResult HttpHandlerTest::started_ = ::testing::AssertionFailure();

// Walks through the basic choices: serve a fresh entry, revalidate a stale one, and fetch without
// conditions. The server's log is the evidence, since a body alone cannot tell a cached page from
// a fetched one.
TEST_F(HttpHandlerTest, FreshPagesComeFromTheCacheAndStaleOnesAreRevalidated) {
  Result first = Load("/page/a?age=3600");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "page a");
  EXPECT_EQ(first.origin, 1);  // the network
  EXPECT_EQ(Asked(), "GET /page/a?age=3600");

  Result again = Load("/page/a?age=3600");
  EXPECT_EQ(again.body, "page a");
  EXPECT_EQ(again.status, 200);
  // origin is 1 for the network and the kind of cache part otherwise.
  EXPECT_EQ(again.origin, int32_t(CACHE_KIND_MEMORY));
  EXPECT_EQ(Asked(), "") << "a fresh entry needs no traffic";

  // max-age 0: stale at once, revalidated with both validators, 304.
  Load("/page/b");
  // Throws away the log of the first request, so the next check sees only the revalidation.
  Asked();
  Result revalidated = Load("/page/b");
  EXPECT_EQ(revalidated.body, "page b");
  // The server answered 304, but the load reports the status of the stored response.
  EXPECT_EQ(revalidated.status, 200);
  EXPECT_EQ(Asked(),
            "GET /page/b If-None-Match=\"b-v1\" If-Modified-Since=Sun, 06 Nov 1994 08:49:37 GMT");

  // Network mode asks unconditionally; no-cache entries are fetched again.
  Load("/page/a?age=3600", LOAD_CACHE_NETWORK);
  // The entry from the start of the test still has its validators, yet network mode sends none of
  // them.
  EXPECT_EQ(Asked(), "GET /page/a?age=3600");
  Load("/nocache");
  Load("/nocache");
  // Two plain requests: the stored answer is neither served nor used for a conditional request.
  EXPECT_EQ(Asked(), "GET /nocache\nGET /nocache");
}

TEST_F(HttpHandlerTest, TheDiskCopyServesTheNextStartAndCacheOnlyMisses) {
  Load("/page/d?age=3600");
  // Ending the handler writes the cache index, cache.fat, which the next Http_InitHandler reads to
  // find the entry again.
  Http_TermHandler(&h_);
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTP);
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTPS);
  ASSERT_TRUE(std::filesystem::exists(root_ + "/files/cache/cache.fat"));
  ASSERT_EQ(Http_InitHandler(&h_, 0, reinterpret_cast<intptr_t>(&schemes_)), 1);
  Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &h_.base);
  // With the memory part off, the page can come only from its entry file, so origin must name the
  // disk.
  int32_t me = 0, mt = 0, mb = 0, de = 20, dt = 1 << 20, db = 1 << 20;
  Cache_SetLimits(&h_.cache, &me, &mt, &mb, &de, &dt, &db);
  Asked();
  Result disk = Load("/page/d?age=3600");
  EXPECT_EQ(disk.body, "page d");
  EXPECT_EQ(disk.origin, int32_t(CACHE_KIND_DISK));
  Result offline = Load("/page/d?age=3600", LOAD_CACHE_ONLY);
  EXPECT_EQ(offline.body, "page d");
  Result missing = Load("/page/never", LOAD_CACHE_ONLY);
  // A cache-only load without an entry fails with this error and does not go to the network.
  EXPECT_EQ(missing.error, HTTP_ERR_NOT_IN_CACHE);
  // Covers all three loads since the last look at the log: two hits on the disk copy and one miss,
  // without a single request.
  EXPECT_EQ(Asked(), "");
}

TEST_F(HttpHandlerTest, APartialBodyIsCompletedWithARange) {
  // Arms the server for one request: the next /big promises 40000 bytes, sends 10000 and closes.
  Fetch("/cutnext?n=10000");
  Result cut = Load("/big");
  // The cut load fails, but the 10000 bytes that came stay in the cache as an incomplete entry,
  // which the next load builds on.
  EXPECT_NE(cut.error, 0);
  Asked();
  Result whole = Load("/big");
  // The job shows the 206 of the completing request, although the body is the whole resource.
  EXPECT_EQ(whole.status, 206);
  ASSERT_EQ(whole.body.size(), 40000u);
  // Checks the joint between the stored and the new part. Byte 10000, the first from the server's
  // second answer, must be 70000 % 251, or 222. The pattern repeats every 251 bytes, so a small
  // shift or overlap would show.
  for (size_t i = 0; i < whole.body.size(); ++i)
    ASSERT_EQ(uint8_t(whole.body[i]), (i * 7) % 251) << i;
  // rfind from position 0 only tests the beginning. The version in the tag is left open because
  // /bump in another test may have raised it.
  EXPECT_EQ(Asked().rfind("GET /big Range=bytes=10000- If-Range=\"big", 0), 0u);
  // Complete now, and confirmed by the 206: the next load is served whole
  // from memory.
  Result again = Load("/big");
  EXPECT_EQ(again.body.size(), 40000u);
  EXPECT_EQ(Asked(), "");
}

// The stored part must be dropped when the server answers the range request with the whole
// resource. Joining them would give 5000 + 40000 bytes.
TEST_F(HttpHandlerTest, AWholeAnswerReplacesAPartialEntry) {
  Fetch("/cutnext?n=5000");
  Load("/big");
  Fetch("/bump");  // the resource changes: If-Range no longer matches
  Asked();
  Result whole = Load("/big");
  // The old tag in If-Range no longer matches, so the server ignores the range and sends a
  // complete 200.
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.error, 0);
  ASSERT_EQ(whole.body.size(), 40000u);
  // The last byte is 279993 % 251, or 128, which shows that the new body starts at its own
  // beginning and not behind the stored part.
  EXPECT_EQ(uint8_t(whole.body[39999]), (39999 * 7) % 251);
  EXPECT_EQ(Asked().rfind("GET /big Range=bytes=5000-", 0), 0u);
}

TEST_F(HttpHandlerTest, ARedirectLeavesAnAliasForCacheOnlyLoads) {
  // The server splits at the first question mark only, so the whole of /page/z?age=3600 becomes
  // the Location, and the target is stored as fresh for an hour.
  Result moved = Load("/r/302?to=/page/z?age=3600");
  EXPECT_EQ(moved.body, "page z");
  Result offline = Load("/r/302?to=/page/z?age=3600", LOAD_CACHE_ONLY);
  // Without the network the load finds the target through what the redirect left in the cache, and
  // it reports the target's URL as its own.
  EXPECT_EQ(offline.error, 0);
  EXPECT_EQ(offline.body, "page z");
  EXPECT_EQ(offline.url, base_ + "/page/z?age=3600");
}

TEST_F(HttpHandlerTest, RedirectsChangeTheMethodAsTheirStatusSays) {
  // /echo answers with the method, a space and the body. "GET " therefore means that the POST
  // turned into a GET and lost its body, while 307 must keep both.
  struct Case {
    int status;
    const char* expected;
  } cases[] = {{301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST form=1"}};
  for (const Case& c : cases) {
    Result r = Load("/r/" + std::to_string(c.status) + "?to=/echo", LOAD_CACHE_NETWORK,
                    LOAD_METHOD_POST, "form=1");
    EXPECT_EQ(r.status, 200) << c.status;
    EXPECT_EQ(r.body, c.expected) << c.status;
    EXPECT_EQ(r.url, base_ + "/echo");
  }
  // No method is given for 308, unlike the four statuses above.
  EXPECT_EQ(Http_RedirectMethod(308, 3), -1);
}

// The job carries the size of what was sent (head and body) and how much
// of it went out, for the page's progress totals.
TEST_F(HttpHandlerTest, UploadProgressReachesTheJob) {
  const std::string body(5000, 'x');
  // The body is 5000 bytes, so a request_size above that shows that the head is counted too. At
  // the end everything counted must also have been sent.
  Result r = Load("/echo", LOAD_CACHE_NETWORK, LOAD_METHOD_POST, body.c_str());
  EXPECT_EQ(r.status, 200);
  EXPECT_GT(r.request_size, int32_t(body.size()));
  EXPECT_EQ(r.sent_bytes, r.request_size);
}

TEST_F(HttpHandlerTest, RedirectLimitsAndRefusedLocations) {
  loader_.redirect_limit = 4;  // 30 by default; the rule is the same
  // /chain/4 takes exactly four redirects to reach /chain/0, so the limit itself is still allowed
  // and the fifth redirect is the one that fails.
  Result chain = Load("/chain/4");
  EXPECT_EQ(chain.body, "end of chain");
  Result too_long = Load("/chain/5");
  EXPECT_EQ(too_long.error, HTTP_ERR_TOO_MANY_REDIRECTS);
  // A limit of -1 lets a longer chain through than the 4 set before.
  loader_.redirect_limit = -1;
  EXPECT_EQ(Load("/chain/6").body, "end of chain");
  // An empty Location and a file: target both end the load with an error, so a server cannot send
  // a page load on to local files.
  Result empty = Load("/noloc");
  EXPECT_EQ(empty.error, HTTP_ERR_BAD_REDIRECT);
  Result file = Load("/file");
  EXPECT_EQ(file.error, HTTP_ERR_BAD_REDIRECT);
}

TEST_F(HttpHandlerTest, TheHostConfirmsARedirect) {
  HookLog log;
  Http_SetRedirectHook(&h_, RedirectHook, &log);
  // The hook is asked only while this option is set; registering it is not enough for that. The
  // same holds for HTTP_HANDLER_ASK_AUTH in the tests below.
  h_.options |= HTTP_HANDLER_ASK_REDIRECT;
  StrAtom post_target = nullptr;
  // Without the host a 302 would turn this POST into a GET. The host answers with POST, and the
  // echoed "POST x=2" shows that its choice counts and that the body is still there.
  Result kept = Load("/r/302?to=/echo", LOAD_CACHE_NETWORK, LOAD_METHOD_POST, "x=2", [&] {
    // The pointer doubles as the mark that the answer was given, because this runs on every pass
    // and the load must be answered once.
    if (!log.loads.empty() && !post_target) {
      post_target = Str_AtomFromCStr(log.targets[0].c_str());
      Http_AnswerRedirect(&h_, log.loads[0], LOAD_METHOD_POST, post_target);
    }
  });
  Str_AtomRelease(post_target);
  EXPECT_EQ(kept.body, "POST x=2");
  ASSERT_EQ(log.statuses.size(), 1u);
  EXPECT_EQ(log.statuses[0], 302);

  // Clears the log in place, including its answer. The handler keeps the pointer to this object,
  // so it must not be replaced by another.
  log = {};
  bool answered = false;
  Result canceled = Load("/r/301", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
    if (!log.loads.empty() && !answered) {
      answered = true;
      Http_CancelRedirect(&h_, log.loads[0]);
    }
  });
  EXPECT_EQ(canceled.error, HTTP_ERR_REDIRECT_CANCELED);

  log = {};
  // This time the hook itself decides: the redirect is not followed and its own answer, status and
  // body, becomes the document.
  log.answer = HTTP_ERR_REDIRECT_KEEP;
  Result shown = Load("/r/302", LOAD_CACHE_NETWORK);
  EXPECT_EQ(shown.status, 302);
  EXPECT_EQ(shown.body, "moved");
}

TEST_F(HttpHandlerTest, BasicCredentialsComeFromTheHostOnceAndThenFromTheStore) {
  // Without the hook the load ends with the challenge.
  Result refused = Load("/basic", LOAD_CACHE_NETWORK);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.error, 0);

  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  // Guards the answer for the whole first part, so a second question would go unanswered and show
  // up in the count of loads.
  bool answered = false;
  auto answer = [&] {
    if (!log.loads.empty() && !answered) {
      answered = true;
      Http_AnswerCredentials(&h_, log.loads[0], AUTH_BASIC, AUTH_SERVER, "realm=\"test\"", "test",
                             "user", "pass", 1, 0);
    }
  };
  Result ok = Load("/basic", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, answer);
  EXPECT_EQ(ok.body, "welcome");
  ASSERT_EQ(log.targets.size(), 1u);
  // The hook gets the realm without the quotes it has in the header.
  EXPECT_EQ(log.targets[0], "test");
  // Loaded without an answer callback: if the host were asked again, nobody would reply.
  Result again = Load("/basic", LOAD_CACHE_NETWORK);
  EXPECT_EQ(again.body, "welcome");
  EXPECT_EQ(log.loads.size(), 1u) << "the store answers the second time";

  // The first challenge names a scheme nobody speaks; the second is Basic.
  log = {};
  answered = false;
  // The server sends two WWW-Authenticate headers. The handler has to pass over Negotiate and
  // offer the host the second one, whose realm is "two".
  Result second = Load("/schemes", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
    if (!log.loads.empty() && !answered) {
      answered = true;
      Http_AnswerCredentials(&h_, log.loads[0], AUTH_BASIC, AUTH_SERVER, "realm=\"two\"", "two",
                             "user", "pass", 0, 0);
    }
  });
  EXPECT_EQ(second.body, "second scheme");

  // Cancelled: the 401 is the document.
  Http_ClearCredentials(&h_.library);
  log = {};
  answered = false;
  // With the store emptied the host is asked again and declines. The 401 and its body are then
  // shown like any other page.
  Result shown = Load("/basic", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
    if (!log.loads.empty() && !answered) {
      answered = true;
      Http_CancelCredentials(&h_, log.loads[0]);
    }
  });
  EXPECT_EQ(shown.status, 401);
  EXPECT_EQ(shown.body, "who?");
}

// The host's answer travels with the load to its next request: a store
// that dropped the realm before the reload was sent (its host limit) still
// has it when the request goes out, and the host is not asked again.
TEST_F(HttpHandlerTest, TheHostsAnswerReachesTheReloadEvenWhenTheStoreDroppedIt) {
  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  bool answered = false;
  Result ok = Load("/basic", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
    if (!log.loads.empty() && !answered) {
      answered = true;
      Http_AnswerCredentials(&h_, log.loads[0], AUTH_BASIC, AUTH_SERVER, "realm=\"test\"", "test",
                             "user", "pass", 0, 0);
      // Empties the store right after the answer and before the next service pass sends the
      // request, so the credentials can only come from the load itself.
      Http_ClearCredentials(&h_.library);
    }
  });
  EXPECT_EQ(ok.body, "welcome");
  EXPECT_EQ(log.loads.size(), 1u);
  HttpCredentialRecord found;
  StrAtom url = Str_AtomFromCStr((base_ + "/basic").c_str());
  // After the successful load the realm can be looked up in the store again, although it was
  // cleared in between.
  EXPECT_EQ(Http_LookupCredentials(&h_.library, url, 0, "test", &found), 1);
  Http_FreeCredentialRecord(&found);
  Str_AtomRelease(url);
}

// Counts how often the host is asked before a load gives up. The server and the proxy have
// separate limits, and -1 sets none that these cases reach.
TEST_F(HttpHandlerTest, WrongAnswersEndWithTooManyAuthenticationAttempts) {
  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  const struct {
    const char* what;
    int32_t server_limit, proxy_limit;
    // Counted from 1, like the answers below, so 0 can never match.
    size_t right_at;  // the answer that gives the right password; 0: none does
    int32_t error;
    size_t asked;
  } cases[] = {
      {"every answer wrong: asked up to the limit, then failed", 3, -1, 0, HTTP_ERR_TOO_MANY_AUTH,
       3},
      {"a right answer at the last allowed attempt gets in", 3, -1, 3, 0, 3},
      {"the proxy's limit does not bound a server's challenges", -1, 1, 5, 0, 5},
  };
  for (const auto& c : cases) {
    // Each load counts its own attempts, and asks afresh.
    Http_ClearCredentials(&h_.library);
    loader_.server_auth_limit = c.server_limit;
    loader_.proxy_auth_limit = c.proxy_limit;
    log = {};
    size_t answered = 0;
    Result r = Load("/basic", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
      // Replies to each question exactly once, however many have come up. The counter is raised
      // before the comparison: with right_at 3, answers one and two send "wrong" and the third
      // sends "pass".
      while (answered < log.loads.size()) {
        const bool right = ++answered == c.right_at;
        Http_AnswerCredentials(&h_, log.loads[answered - 1], AUTH_BASIC, AUTH_SERVER,
                               "realm=\"test\"", "test", "user", right ? "pass" : "wrong", 0, 0);
      }
    });
    // With a limit of 3 and no right answer, the third rejection fails the load without a fourth
    // question. In the second case the third answer is right, so the same limit does no harm.
    EXPECT_EQ(r.error, c.error) << c.what;
    if (c.right_at) {
      EXPECT_EQ(r.body, "welcome") << c.what;
    }
    EXPECT_EQ(log.loads.size(), c.asked) << c.what;
  }
}

// The server accepts each nonce once and then calls it stale. The second load first uses the
// stored, spent nonce, gets a 401 with stale=true and a new nonce, and must answer that from the
// stored password.
TEST_F(HttpHandlerTest, AStaleDigestNonceIsRetriedWithoutAskingAgain) {
  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  // Counts over both loads, so a question during the second one would be answered as well, and
  // only the size of loads would give it away.
  size_t answered = 0;
  auto answer = [&] {
    while (answered < log.loads.size()) {
      Http_AnswerCredentials(&h_, log.loads[answered++], AUTH_DIGEST, AUTH_SERVER,
                             "realm=\"dig\", qop=\"auth\", nonce=\"n1\"", "dig", "user", "pass", 0, 0);
    }
  };
  Result first = Load("/digest", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, answer);
  EXPECT_EQ(first.body, "digest ok");
  EXPECT_EQ(log.loads.size(), 1u);
  EXPECT_EQ(log.statuses[0], AUTH_DIGEST);
  // The nonce is spent: the server says stale, the handler retries once.
  Result second = Load("/digest", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, answer);
  EXPECT_EQ(second.body, "digest ok");
  EXPECT_EQ(log.loads.size(), 1u) << "a stale nonce does not ask the host";
}

// The first POST is held back until the host resumes it, and the second is refused by the hook
// itself.
TEST_F(HttpHandlerTest, APostFromHistoryWaitsForTheHost) {
  HookLog log;
  log.answer = HTTP_HOOK_LATER;
  Http_SetPostConfirmHook(&h_, PostHook, &log);
  bool resumed = false;
  Result r = Load("/echo", LOAD_CACHE_NETWORK | 0x4000, LOAD_METHOD_POST, "again=1", [&] {
    if (!log.loads.empty() && !resumed) {
      // While the load waits, the handler can be asked whether it needs the confirmation.
      EXPECT_EQ(Http_NeedsPostConfirmation(&h_, log.loads[0]), 1);
      resumed = true;
      Http_ResumeAfterConfirm(&h_, log.loads[0]);
    }
  });
  EXPECT_EQ(r.body, "POST again=1");
  log = {};
  log.answer = 1;  // refused at once
  Result refused = Load("/echo", LOAD_CACHE_NETWORK, LOAD_METHOD_POST, "x");
  // A refusal fails the load with its own error, so it cannot be taken for a network failure.
  EXPECT_EQ(refused.error, HTTP_ERR_POST_REFUSED);
  // Only the confirmed POST reached the server; the refused one was stopped before anything was
  // sent.
  EXPECT_EQ(Asked(), "POST /echo");
}

}  // namespace

namespace {

// Cache decisions over entries in the memory part, without a server.
class CacheDecisionTest : public PortDeviceTest {
 protected:
  // The disk limits are 0, so entries live in memory only and Decide can expect a single cache
  // kind. No loader is needed, because the tests call the decision function directly.
  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_EQ(Http_InitHandler(&h_, 0, 0), 1);
    int32_t me = 50, mt = 1 << 20, mb = 1 << 20, de = 0, dt = 0, db = 0;
    Cache_SetLimits(&h_.cache, &me, &mt, &mb, &de, &dt, &db);
  }
  void TearDown() override {
    Http_TermHandler(&h_);
    PortDeviceTest::TearDown();
  }
  // Puts a response for url into the memory part.
  void Put(const char* url, uint32_t flags, int32_t expiry_kind, int64_t expires_in,
           int32_t method = LOAD_METHOD_GET) {
    // Builds by hand what a finished load would leave behind, a job with its response, and stores
    // it under the job's URL and method.
    LoadJob job{};
    job.url = Str_AtomFromCStr(url);
    job.method = method;
    // A stored POST has a body, and the same body object is kept in body_ so that Decide can look
    // the entry up with it later.
    if (method == LOAD_METHOD_POST) {
      job.body = Http_NewPostBody(POST_KIND_RAW, POST_TEXT_PLAIN);
      Http_SetPostData(job.body, "a", 1);
    }
    ResponseInfo* r = Load_NewResponse();
    r->body = Mem_NewBuffer(1);
    // Both lengths are 1, so an entry counts as partial only through the CACHE_RESP_INCOMPLETE
    // flag and not through its size.
    r->received = r->total_length = 1;
    r->type_id = 12;
    r->flags = flags;
    r->etag = Str_BufFromCStr("\"e\"");
    r->expiry_kind = expiry_kind;
    // The expiry is relative to the clock at this moment, and a negative expires_in puts it in the
    // past. Tests with a manual clock must install it before calling Put.
    Time_Now(&r->expiry);
    Time_AddSeconds(&r->expiry, expires_in);
    job.response = r;
    // The entry comes back from the store in use. The -1 gives that use up again, so the entry is
    // not left held.
    Cache_AdjustEntryUse(&h_.cache, Cache_StoreHeld(&h_.cache, &job), -1);
    Load_ReleaseResponse(r);
    Str_AtomRelease(job.url);
    // Overwritten on every call: a Put for a GET sets it back to null, so the Put for a POST has
    // to come last.
    body_ = job.body;
  }
  int32_t Decide(const char* url, uint32_t mode, int32_t lookup,
                 int32_t method = LOAD_METHOD_GET) {
    StrAtom atom = Str_AtomFromCStr(url);
    // Starts at a value no case expects, so the function must write the kind on every path.
    int32_t kind = -1;
    int32_t d = Http_DecideCacheUse(&h_.base, atom, method, body_, mode, lookup, &kind);
    // A kind is reported only when an entry is really going to be used. For a fetch or a miss it
    // is 0, even if an entry exists.
    EXPECT_EQ(kind, d == HTTP_CACHE_REVALIDATE || d == HTTP_CACHE_SERVE
                        ? int32_t(CACHE_KIND_MEMORY) : 0) << url;
    Str_AtomRelease(atom);
    return d;
  }

  HttpSchemeHandler h_;
  PostBody* body_ = nullptr;
};

TEST_F(CacheDecisionTest, ModesAndEntriesDecideTheFetch) {
  // One entry for each property that can sway the decision. Apart from the one under test, the
  // properties are kept harmless, mostly an hour of freshness.
  Put("http://h/fresh", 0, CACHE_EXPIRY_KNOWN, 3600);
  Put("http://h/stale", 0, CACHE_EXPIRY_KNOWN, -60);
  Put("http://h/revalidate", 0, CACHE_EXPIRY_REVALIDATE, 0);
  Put("http://h/nocache", RESP_NO_CACHE, CACHE_EXPIRY_KNOWN, 3600);
  Put("http://h/partial", CACHE_RESP_INCOMPLETE, CACHE_EXPIRY_KNOWN, 3600);
  // Past its expiry on purpose: the confirmed flag alone must make normal mode serve it, while a
  // reload still revalidates it.
  Put("http://h/confirmed", CACHE_RESP_CONFIRMED, CACHE_EXPIRY_KNOWN, -60);
  // The opposite of the entry above: an hour of freshness left, but marked as expired, so it has
  // to be revalidated.
  Put("http://h/marked", CACHE_RESP_EXPIRED, CACHE_EXPIRY_KNOWN, 3600);
  Put("http://h/none", 0, CACHE_EXPIRY_NONE, 0);
  Put("https://h/secure", 0, CACHE_EXPIRY_KNOWN, 3600);
  const int32_t F = HTTP_CACHE_FETCH, R = HTTP_CACHE_REVALIDATE, S = HTTP_CACHE_SERVE,
                M = HTTP_CACHE_MISSING;
  // Any-age mode ignores a passed expiry, but not an entry that demands revalidation or is
  // incomplete. A cache-only load gives M when nothing usable is found, where the other modes
  // fetch. With HTTP_LOOKUP_SKIP even the fresh entry counts as missing.
  struct Case {
    const char* url;
    uint32_t mode;
    int32_t lookup;
    int32_t expected;
  } cases[] = {
      {"http://h/fresh", LOAD_CACHE_NORMAL, 0, S},
      {"http://h/fresh", LOAD_CACHE_NETWORK, 0, F},
      {"http://h/fresh", LOAD_CACHE_ALWAYS_NETWORK, 0, F},
      {"http://h/stale", LOAD_CACHE_NORMAL, 0, R},
      {"http://h/stale", LOAD_CACHE_ANY_AGE, 0, S},
      {"http://h/stale", LOAD_CACHE_ONLY, 2, S},
      {"http://h/revalidate", LOAD_CACHE_NORMAL, 0, R},
      {"http://h/revalidate", LOAD_CACHE_ANY_AGE, 0, R},
      {"http://h/revalidate", LOAD_CACHE_ANY_AGE, 3, S},  // history navigation
      {"http://h/nocache", LOAD_CACHE_NORMAL, 0, F},
      {"http://h/nocache", LOAD_CACHE_NORMAL, 3, S},
      {"http://h/nocache", LOAD_CACHE_ONLY, 2, S},
      {"http://h/partial", LOAD_CACHE_NORMAL, 0, R},
      {"http://h/partial", LOAD_CACHE_ANY_AGE, 0, R},
      {"http://h/confirmed", LOAD_CACHE_NORMAL, 0, S},
      {"http://h/confirmed", LOAD_CACHE_RELOAD, 0, R},
      {"http://h/marked", LOAD_CACHE_NORMAL, 0, R},
      {"http://h/none", LOAD_CACHE_NORMAL, 0, R},
      {"http://h/missing", LOAD_CACHE_NORMAL, 0, F},
      {"http://h/missing", LOAD_CACHE_ONLY, 2, M},
      {"http://h/fresh", LOAD_CACHE_ONLY, HTTP_LOOKUP_SKIP | 2, M},
      {"https://h/secure", LOAD_CACHE_NORMAL, 0, F},
      {"https://h/secure", LOAD_CACHE_ANY_AGE, 0, S},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decide(c.url, c.mode, c.lookup), c.expected)
        << c.url << " mode " << std::hex << c.mode << " lookup " << c.lookup;
  // Normal mode fetched this https entry above although it was fresh. With the option set the same
  // entry is served.
  h_.options |= HTTP_HANDLER_CACHE_HTTPS;
  EXPECT_EQ(Decide("https://h/secure", LOAD_CACHE_NORMAL, 0), S);
}

// An entry is fresh up to and including the instant it expires.
TEST_F(CacheDecisionTest, AnEntryServesUntilItsExpiryInstant) {
  // Stops the time, so that the entries end exactly now, one second ago and in one second, without
  // the test's own running time blurring the edge.
  ManualClock clock(1000, 1700000000);
  Put("http://h/ends-now", 0, CACHE_EXPIRY_KNOWN, 0);
  Put("http://h/ended", 0, CACHE_EXPIRY_KNOWN, -1);
  Put("http://h/ends-later", 0, CACHE_EXPIRY_KNOWN, 1);
  struct Case {
    const char* url;
    int32_t expected;
  } cases[] = {
      {"http://h/ends-now", HTTP_CACHE_SERVE},
      {"http://h/ended", HTTP_CACHE_REVALIDATE},
      {"http://h/ends-later", HTTP_CACHE_SERVE},
  };
  for (const Case& c : cases) EXPECT_EQ(Decide(c.url, LOAD_CACHE_NORMAL, 0), c.expected) << c.url;
  // One second later each entry has moved up one place: ends-now lies one second in the past and
  // ends-later is exactly at its expiry, which still counts as fresh.
  clock.now += 1;
  EXPECT_EQ(Decide("http://h/ends-now", LOAD_CACHE_NORMAL, 0), HTTP_CACHE_REVALIDATE);
  EXPECT_EQ(Decide("http://h/ends-later", LOAD_CACHE_NORMAL, 0), HTTP_CACHE_SERVE);
}

// The engine's handler words reach their fields through the settings
// table; values outside a word's range leave it as it was.
TEST_F(CacheDecisionTest, SettingsReachTheHandlersWords) {
  // The hooks find the handler through this target, which is a local, so they may be called only
  // inside this test.
  HttpSettingsTarget target{&h_, nullptr, nullptr};
  HttpSettingsHooks hooks{};
  Http_FillHandlerSettingsHooks(&target, &hooks);
  // Filling the hooks leaves the handler with these two starting values, before any word has been
  // set.
  EXPECT_EQ(h_.settings_word_91, 4);
  EXPECT_EQ(h_.settings_field_15, -1);
  // Applied in order, each on top of the last value. Word 91 takes 1, ignores 5 and 0 and so stays
  // at 1, and then takes 4. The other two rules differ: a maximum age of -7 and a concurrency of 0
  // are both stored as -1.
  struct Case {
    int32_t index;
    int32_t value;
    int32_t* field;
    int32_t expected;
  } const cases[] = {
      {HTTP_HANDLER_WORD_MAX_AGE, 600, &h_.default_max_age, 600},
      {HTTP_HANDLER_WORD_MAX_AGE, -7, &h_.default_max_age, -1},
      {HTTP_HANDLER_WORD_CONCURRENCY, 3, &h_.concurrency_limit, 3},
      {HTTP_HANDLER_WORD_CONCURRENCY, 0, &h_.concurrency_limit, -1},
      {HTTP_HANDLER_WORD_91, 1, &h_.settings_word_91, 1},
      {HTTP_HANDLER_WORD_91, 5, &h_.settings_word_91, 1},
      {HTTP_HANDLER_WORD_91, 0, &h_.settings_word_91, 1},
      {HTTP_HANDLER_WORD_91, 4, &h_.settings_word_91, 4},
      {HTTP_HANDLER_FIELD_15, 12, &h_.settings_field_15, 12},
      {HTTP_HANDLER_FIELD_15, -1, &h_.settings_field_15, -1},
  };
  for (const Case& c : cases) {
    hooks.set_handler_word(hooks.context, c.index, c.value);
    EXPECT_EQ(*c.field, c.expected) << c.index << " <- " << c.value;
  }
  // The user agent passes on to the handler's library.
  StrAtom agent = Str_AtomFromCStr("Larkspan/3.3");
  hooks.set_user_agent(hooks.context, agent);
  // Compares the atoms themselves, not their text: the library must hold the very atom it was
  // given.
  EXPECT_EQ(h_.library.user_agent, agent);
  Str_AtomRelease(agent);
  // The test has given up its own reference, so this reads the atom through the one the library
  // took.
  EXPECT_STREQ(Str_AtomText(h_.library.user_agent), "Larkspan/3.3");
}

TEST_F(CacheDecisionTest, APostIsNeverSentConditionally) {
  // Stored as expired with validators. A GET in this state would be revalidated, but a POST must
  // be fetched in full.
  Put("http://h/form", 0, CACHE_EXPIRY_KNOWN, -60, LOAD_METHOD_POST);
  EXPECT_EQ(Decide("http://h/form", LOAD_CACHE_NORMAL, 0, LOAD_METHOD_POST), HTTP_CACHE_FETCH);
  EXPECT_EQ(Decide("http://h/form", LOAD_CACHE_ANY_AGE, 0, LOAD_METHOD_POST), HTTP_CACHE_SERVE);
  // The entry belongs to the POST, so a GET for the same URL does not find it and is fetched.
  EXPECT_EQ(Decide("http://h/form", LOAD_CACHE_NORMAL, 0, LOAD_METHOD_GET), HTTP_CACHE_FETCH);
  // The body made by Put is still held by the test and is released here, after the last decision
  // that needs it.
  Http_ReleasePostBody(body_);
  body_ = nullptr;
}

}  // namespace

namespace {

// The only https load here without HTTP_HANDLER_CACHE_HTTPS: TLS, the trusted test CA and a page
// that ends with the connection work together through the loader.
TEST_F(HttpHandlerTest, HttpsLoadsThroughTheHandler) {
  ASSERT_TRUE(sslpeer::Certs::Made());
  SslContext context;
  StartTls(&context, false);
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1",
                            "-cipher", "DEFAULT:@SECLEVEL=0", "-cert", certs.dir + "/server.pem",
                            "-key", certs.dir + "/server.key", "-www", "-quiet"}));
  Result page = Load("https://localhost:" + std::to_string(server.port()) + "/", LOAD_CACHE_NORMAL);
  EXPECT_EQ(page.error, 0);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.substr(0, 12), "<HTML><BODY ");
  EndTls(&context);
}

}  // namespace

namespace {

// An https page from nginx keeps the server's chain in its response: fresh
// from the network, again from the memory part, and from its entry file
// after the handler has ended and started again. A plain http page has none.
TEST_F(HttpHandlerTest, AnHttpsPageFromTheCacheCarriesTheServersChain) {
  PythonFiles site;
  sslpeer::Server nginx;
  std::string url;
  // The one-hour expiry makes the stored page fresh, so the later loads are served without asking
  // nginx.
  ASSERT_TRUE(TlsPage(site, &nginx, " expires 1h;\n", "s.html", "<p>over tls</p>\n", &url));
  SslContext context;
  StartTls(&context, true);

  Result network = Load(url);
  ASSERT_EQ(network.error, 0);
  EXPECT_EQ(network.status, 200);
  EXPECT_EQ(network.body, "<p>over tls</p>\n");
  EXPECT_EQ(network.origin, 1);
  EXPECT_EQ(network.chain_count, 2) << "the server certificate and the test CA";
  ASSERT_FALSE(network.chain.empty());

  Result memory = Load(url);
  EXPECT_EQ(memory.origin, int32_t(CACHE_KIND_MEMORY));
  // Compares the serialised chains byte for byte, so the order and content of the certificates
  // count and not just their number.
  EXPECT_EQ(memory.chain, network.chain);

  // The handler ends (its index written) and starts again: the page comes
  // from its entry file.
  Http_CloseIdleConnections(&h_.library);
  Http_SetSslContext(&h_.library, nullptr);
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTP);
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTPS);
  Http_TermHandler(&h_);
  ASSERT_EQ(Http_InitHandler(&h_, 0, reinterpret_cast<intptr_t>(&schemes_)), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &h_.base), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTPS, &h_.base), 1);
  // A newly initialised handler does not know the limits set in SetUp, so they are set once more
  // before the page is loaded.
  int32_t me = 20, mt = 1 << 20, mb = 1 << 20, de = 20, dt = 1 << 20, db = 1 << 20;
  Cache_SetLimits(&h_.cache, &me, &mt, &mb, &de, &dt, &db);
  UseTls(&context, true);
  // The memory part of the new handler is empty, so this load has to read the header block, chain
  // and body back from the entry file.
  Result disk = Load(url);
  EXPECT_EQ(disk.error, 0);
  EXPECT_EQ(disk.origin, int32_t(CACHE_KIND_DISK));
  EXPECT_EQ(disk.body, "<p>over tls</p>\n");
  EXPECT_EQ(disk.chain_count, 2);
  EXPECT_EQ(disk.chain, network.chain);

  // The same fields must stay empty for plain http, so a chain from an earlier load must not stick
  // to a later one.
  Result plain = Load("/page/plain?age=3600");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.chain_count, 0);
  EXPECT_TRUE(plain.chain.empty());
  EndTls(&context);
}

}  // namespace

namespace {

// Without an expiry nginx's page is revalidated at every load: its 304
// serves the stored copy, which keeps the chain it was stored with.
TEST_F(HttpHandlerTest, AnHttpsRevalidationKeepsTheStoredChain) {
  PythonFiles site;
  sslpeer::Server nginx;
  std::string url;
  // No expires line this time, so the stored page has to be confirmed by nginx before it is
  // served.
  ASSERT_TRUE(TlsPage(site, &nginx, "", "r.html", "<p>revalidated</p>\n", &url));
  SslContext context;
  StartTls(&context, true);
  Result first = Load(url);
  ASSERT_EQ(first.error, 0);
  EXPECT_EQ(first.origin, 1);
  EXPECT_EQ(first.chain_count, 2);
  Result second = Load(url);
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(second.status, 200) << "the stored status, not the 304";
  EXPECT_EQ(second.origin, int32_t(CACHE_KIND_MEMORY)) << "the 304 served the stored copy";
  EXPECT_EQ(second.body, "<p>revalidated</p>\n");
  // The response that is handed out is the stored one, so its chain must equal the one from the
  // first load.
  EXPECT_EQ(second.chain, first.chain);
  EndTls(&context);
}

}  // namespace

namespace {

// An entry file that no longer holds what its record says sends the load
// to the network instead of failing it, and the broken entry is replaced
// by the new answer.
TEST_F(HttpHandlerTest, AnUnreadableEntryFileIsFetchedAgain) {
  // Memory off: the page goes to its entry file at once.
  int32_t me = 0, mt = 0, mb = 0, de = -1, dt = -1, db = -1;
  Cache_SetLimits(&h_.cache, &me, &mt, &mb, &de, &dt, &db);
  struct Case {
    const char* name;
    // Added to the stored header length when after_header is set. "cut inside the body" thus
    // leaves the whole header block and two bytes of the body.
    size_t keep;        // bytes of the entry file left
    bool after_header;  // counted from the end of the stored header block
  } const cases[] = {{"cut inside the header block", 5, false},
                     {"cut inside the body", 2, true},
                     {"emptied", 0, false}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own path, so the copy stored again in one case cannot be found by the
    // next.
    const std::string path = "/page/unreadable-" + std::to_string(n++) + "?age=3600";
    Result first = Load(path);
    ASSERT_EQ(first.origin, 1) << c.name;
    // Takes the first entry of the disk part as the one just stored. It must be picked up right
    // after the load, before another page is stored.
    CacheEntry* e = h_.cache.disk.part.first;
    ASSERT_NE(e, nullptr) << c.name;
    char digits[16];
    // Entry files are named by their number, padded with zeros to eight digits: entry 7 lives in
    // 00000007.dcf.
    snprintf(digits, sizeof digits, "%08d", int(e->file_number));
    const std::string file = root_ + "/files/cache/" + digits + ".dcf";
    ASSERT_TRUE(std::filesystem::exists(file)) << c.name;
    // Shortens the file behind the cache's back. The entry in memory still records the old
    // lengths, so the damage shows only when the file is read.
    std::filesystem::resize_file(file, c.keep + (c.after_header ? size_t(e->header_length) : 0));
    Asked();
    Result again = Load(path);
    EXPECT_EQ(again.error, 0) << c.name;
    EXPECT_EQ(again.origin, 1) << c.name << ": from the network";
    EXPECT_EQ(again.body, first.body) << c.name;
    // A plain GET without validators: after the failed read there is no copy left that a 304 could
    // confirm.
    EXPECT_EQ(Asked(), "GET " + path) << c.name;
    Result third = Load(path);
    // Served from the disk again, so the new answer has replaced the broken file.
    EXPECT_EQ(third.origin, int32_t(CACHE_KIND_DISK)) << c.name << ": stored again";
    EXPECT_EQ(third.body, first.body) << c.name;
  }
}

}  // namespace

namespace {

// A 407 from a proxy goes to the authentication hook as a proxy challenge;
// the answer is kept for the proxy and the load goes through.
TEST_F(HttpHandlerTest, AProxyChallengeIsAnsweredForTheProxy) {
  ASSERT_EQ(access("/usr/bin/tinyproxy", X_OK), 0) << "tinyproxy is missing";
  PythonFiles folder;
  // The port is not known yet, so the file holds a placeholder. sed fills in the port that the
  // server helper puts into the command below.
  folder.Write("tinyproxy.in",
               "Port @PORT@\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
               "Allow 127.0.0.1\nLogLevel Critical\nBasicAuth user secret\n");
  const std::string root = folder.folder();
  sslpeer::Server proxy;
  // exec replaces the shell, so the process the helper started is the proxy itself, and -d keeps
  // it in the foreground.
  ASSERT_TRUE(proxy.Start({"sh", "-c",
                           "sed 's/@PORT@/{port}/' " + root + "/tinyproxy.in > " + root +
                               "/tinyproxy.conf && exec /usr/bin/tinyproxy -d -c " + root +
                               "/tinyproxy.conf"}))
      << "tinyproxy did not start";
  StrAtom host = Str_AtomFromCStr("127.0.0.1");
  // The proxy is set only now, after SetUp has used the direct way to clear the server's log.
  ASSERT_TRUE(Http_SetProxy(&h_.library, host, proxy.port(), proxy.port(), ""));
  Str_AtomRelease(host);
  h_.library.options |= HTTP_OPT_USE_PROXY;
  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  size_t answered = 0;
  Result r = Load("/echo", LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, [&] {
    while (answered < log.loads.size()) {
      // AUTH_PROXY files the answer under the proxy instead of the test server. The realm is taken
      // from what the hook logged, because tinyproxy chooses it.
      Http_AnswerCredentials(&h_, log.loads[answered++], AUTH_BASIC, AUTH_PROXY,
                             ("realm=\"" + log.targets[0] + "\"").c_str(), log.targets[0].c_str(),
                             "user", "secret", 0, 0);
    }
  });
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "GET ");
  // One question is enough: the repeated request carries the proxy's credentials and reaches
  // /echo.
  ASSERT_EQ(log.loads.size(), 1u);
  EXPECT_EQ(log.statuses[0], AUTH_BASIC);
  h_.library.options &= ~HTTP_OPT_USE_PROXY;
}

}  // namespace

namespace {

// The engine may end the handler while a load is still open: the load
// fails, a late answer for it does nothing, and closing it frees it.
TEST_F(HttpHandlerTest, LoadsOpenWhenTheHandlerEndsAreLeftSafely) {
  HookLog log;
  Http_SetAuthHook(&h_, AuthHook, &log);
  h_.options |= HTTP_HANDLER_ASK_AUTH;
  Http_ClearCredentials(&h_.library);
  // The load is started by hand, because Load runs until completion and this test has to step in
  // while the load is still waiting.
  std::string url = base_ + "/basic";
  StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr, atom,
                             CS_UTF8, nullptr),
            0);
  Str_AtomRelease(atom);
  LoadHandle handle = nullptr;
  ASSERT_EQ(Load_StartRequest(&loader_, &request, &handle), 0);
  Load_FreeRequest(&request);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  // Runs until the hook has been asked. Its answer of 0 leaves the load open, waiting for
  // credentials.
  while (log.loads.empty() && std::chrono::steady_clock::now() < deadline) {
    Load_Service(&loader_, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(log.loads.size(), 1u);  // waiting for credentials
  // Ends the handler under the waiting load. The load object is still held by the loader and the
  // test, so it must stay valid after this.
  Http_TermHandler(&h_);
  // The load's number is no longer known to the ended handler, so this must neither touch the load
  // nor start it again.
  Http_AnswerCredentials(&h_, log.loads[0], AUTH_BASIC, AUTH_SERVER, "realm=\"test\"", "test",
                         "user", "pass", 0, 0);
  // The failure may need a pass or two to reach the loader, so up to four are run before the load
  // must be complete.
  for (int i = 0; i < 4 && !Load_IsComplete(handle); ++i) Load_Service(&loader_, nullptr);
  EXPECT_TRUE(Load_IsComplete(handle));
  Load_ReleaseHandle(handle);
  for (int i = 0; i < 4; ++i) Load_Service(&loader_, nullptr);
  // A new handler for the fixture to end.
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTP);
  Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTPS);
  // TearDown ends the handler again, so there has to be a live one. It is not registered, because
  // no further load follows.
  ASSERT_EQ(Http_InitHandler(&h_, 0, reinterpret_cast<intptr_t>(&schemes_)), 1);
}

}  // namespace

namespace {

// nginx as the reference server: its own ETag and Last-Modified bring a 304
// for the second load, and the page comes from the cache.
TEST_F(HttpHandlerTest, NginxAnswersTheRevalidationWith304) {
  PythonFiles site;
  sslpeer::Server nginx;
  // Started without extra settings, so no expiry is sent and the second load has to ask.
  ASSERT_TRUE(httppeers::StartNginx(site, &nginx)) << "nginx is missing or did not start";
  site.Write("www/n.html", "<p>from nginx</p>\n");
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/n.html";
  Result first = Load(url);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.origin, 1);
  Result second = Load(url);
  EXPECT_EQ(second.body, "<p>from nginx</p>\n");
  EXPECT_EQ(second.status, 200) << "the stored status, not the 304";
  // An unconditional fetch would give the same body and status; only the origin shows that the 304
  // led back to the stored copy.
  EXPECT_EQ(second.origin, int32_t(CACHE_KIND_MEMORY)) << "the 304 served the memory copy";
}

}  // namespace

namespace {

// The answer has no Content-Length and says Connection: close, so the close is its proper end. It
// must be stored as complete, or the next load would ask for a range.
TEST_F(HttpHandlerTest, ABodyThatEndsWithTheConnectionIsComplete) {
  Result first = Load("/nolen");
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(first.body, "until the end");
  Asked();
  Result again = Load("/nolen");
  EXPECT_EQ(again.body, "until the end");
  EXPECT_EQ(Asked(), "") << "a complete entry, fresh: no Range request, no request at all";
}

// A server that sends part of the body and then goes silent past the
// receive time-out: the load fails with the time-out, whether part of the
// body came or none; a truncated page is never shown as finished.
TEST_F(HttpHandlerTest, AReceiveTimeOutFailsTheLoadEvenAfterPartOfTheBody) {
  // Well below the five seconds the server stays silent, so the time-out has to come before the
  // server closes.
  h_.library.timeouts[HTTP_PHASE_RECEIVE] = 300;
  // Ten of the promised 1000 bytes arrive before the silence.
  Result first = Load("/stall?hold=5", LOAD_CACHE_NETWORK);
  EXPECT_EQ(first.error, HTTP_ERR_RECEIVE_TIMEOUT);
  // Here the head arrives but no byte of the body, which must end in the same error.
  Result none = Load("/stall?send=0", LOAD_CACHE_NETWORK);
  EXPECT_EQ(none.error, HTTP_ERR_RECEIVE_TIMEOUT);
}

TEST_F(HttpHandlerTest, TheConcurrencyLimitHoldsTheSecondLoadBack) {
  // Only one request may be active. The second load is accepted all the same and waits its turn,
  // so both starts below succeed.
  h_.concurrency_limit = 1;
  LoadHandle handles[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::string url = base_ + "/page/c" + std::to_string(i);
    StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    LoadRequest request;
    ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_CACHE_NETWORK, LOAD_METHOD_GET, nullptr,
                               atom, CS_UTF8, nullptr),
              0);
    Str_AtomRelease(atom);
    ASSERT_EQ(Load_StartRequest(&loader_, &request, &handles[i]), 0);
    Load_FreeRequest(&request);
  }
  int32_t most = 0;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  while (!(Load_IsComplete(handles[0]) && Load_IsComplete(handles[1])) &&
         std::chrono::steady_clock::now() < deadline) {
    Load_Service(&loader_, nullptr);
    // Sampled after every pass, so an overlap that lasts beyond a single pass is caught even if
    // both loads end well.
    if (h_.active_requests > most) most = h_.active_requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Exactly 1: a 2 would mean that the limit was ignored, and a 0 that no request was ever counted
  // as active.
  EXPECT_EQ(most, 1);
  for (LoadHandle handle : handles) {
    EXPECT_TRUE(Load_IsComplete(handle));
    EXPECT_EQ(Load_GetError(handle), 0);
    Load_ReleaseHandle(handle);
  }
  // Finished loads must give their place back, or a limit of 1 would block every later load.
  EXPECT_EQ(h_.active_requests, 0);
}

}  // namespace
