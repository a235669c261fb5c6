// The HTTP library object and its request machine over a scripted network:
// request heads byte for byte (order, Host, proxy forms, credentials,
// cookies), the events, restarts on a new connection (a body sent again
// from its first byte), early answers and "100", refused SSL versions,
// time limits on the engine clock, the resolved-name cache, the settings
// table and the SSL callback forwarders.
#include "net/http_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/ssl_context.h"
#include "net/http_headers.h"
#include "net/tests/http_fake_net.h"
#include "port/tests/manual_clock.h"

namespace {

const char kAccept[] =
    "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
const char kUserAgent[] = "User-Agent: KOVA HTTP Stream Library\r\n";
const char kTail[] = "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n";
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Outcome {
  int32_t sent = 0;    // Http_RunRequest's last result
  int32_t result = 0;  // Http_ReadResponse's last result
  int32_t status = -1;
  std::string head;
  std::string body;
};

struct Atom {
  StrAtom atom;
  explicit Atom(const std::string& text) : atom(Str_AtomFromCStr(text.c_str())) {}
  ~Atom() { Str_AtomRelease(atom); }
  operator StrAtom() const { return atom; }  // NOLINT
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Http_InitLibrary(lib_));
    net_.Install(&lib_->connections);
    NetAddress somewhere = {4, 0x0100000A};
    for (const char* name : {"example.test", "www.example.test", "badexample.test", "proxy.test"}) {
      Atom host(name);
      ASSERT_EQ(Http_AddDnsCache(lib_, host, &somewhere, 0xFFFFFFFF), 0);
    }
  }
  void TearDown() override {
    Http_FreeLibrary(lib_);
    delete lib_;
  }

  void UseProxy(const char* no_proxy = "") {
    Atom proxy("proxy.test");
    ASSERT_TRUE(Http_SetProxy(lib_, proxy, 3128, 3129, no_proxy));
    lib_->options |= HTTP_OPT_USE_PROXY;
  }

  HttpRequest* Prepare(const std::string& url, HttpMethod method = HTTP_METHOD_GET,
                       const char* extra = nullptr, HttpVersionId version = HTTP_SEND_11) {
    HttpRequest* r = Http_NewRequest(lib_);
    Atom u(url);
    EXPECT_EQ(
        Http_SetRequest(r, method, u, extra, nullptr, version, 0, 0, HTTP_SSL_DEFAULT_PROTOCOLS),
        0);
    return r;
  }

  // One step of the request: sent further, or 16 bytes of its response
  // read; its result, and the wait it asks for.
  static int32_t Step(HttpRequest* r, int32_t* wait) {
    if (Http_GetState(r) < HTTP_STATE_RESPONSE) {
      int32_t result = Http_RunRequest(r, wait);
      if (result != 0) return result;
    }
    int32_t n = 0;
    uint8_t buffer[16];
    return Http_ReadResponse(r, buffer, sizeof buffer, &n, wait);
  }
  Outcome Run(HttpRequest* r, int32_t capacity = 4096) {
    Outcome o;
    int guard = 0;
    do {
      o.sent = Http_RunRequest(r, nullptr);
    } while ((o.sent == -2 || o.sent == -3) && ++guard < 1000);
    if (o.sent != 0) return o;
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    for (guard = 0; guard < 100000; ++guard) {
      int32_t n = 0;
      o.result = Http_ReadResponse(r, buffer.data(), capacity, &n, nullptr);
      o.body.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
      if (o.result != -2 && o.result != -3) break;
    }
    o.status = Http_GetStatusCode(r);
    if (const char* head = Http_GetResponseHead(r)) {
      o.head.assign(head, size_t(Http_GetResponseHeadLength(r)));
    }
    return o;
  }

  Outcome Fetch(const std::string& url, HttpMethod method = HTTP_METHOD_GET,
                const char* extra = nullptr) {
    HttpRequest* r = Prepare(url, method, extra);
    Outcome o = Run(r);
    Http_DeleteRequest(r);
    return o;
  }

  HttpLibrary* lib_ = new HttpLibrary;
  fakenet::Net net_;
  ManualClock clock_{1000, 1700000000};
};

// Request heads as they go on the wire, and the port connected to.
TEST_F(LibraryTest, RequestHeads) {
  struct Case {
    const char* name;
    bool proxy;
    const char* no_proxy;
    uint32_t more_options;
    const char* url;
    HttpMethod method;
    const char* extra;
    std::string head;
    int32_t port;
  } const cases[] = {
      {"direct", false, "", 0, "http://example.test/a/b?q=1", HTTP_METHOD_GET, nullptr,
       std::string("GET /a/b?q=1 HTTP/1.1\r\n") + kAccept + "Host: example.test\r\n" + kUserAgent +
           kTail + "\r\n",
       80},
      {"user information and port", false, "", 0, "http://me:pw@example.test:8080/",
       HTTP_METHOD_GET, nullptr,
       std::string("GET / HTTP/1.1\r\n") + kAccept + "Host: example.test:8080\r\n" + kUserAgent +
           kTail + "\r\n",
       8080},
      {"own user agent in any case", false, "", 0, "http://example.test/", HTTP_METHOD_GET,
       "user-agent: Mine\r\n",
       std::string("GET / HTTP/1.1\r\n") + kAccept + "Host: example.test\r\n" + kTail +
           "user-agent: Mine\r\n\r\n",
       80},
      {"proxy: absolute target, HTTP/1.0", true, "", 0, "http://example.test/x", HTTP_METHOD_GET,
       nullptr,
       std::string("GET http://example.test/x HTTP/1.0\r\n") + kAccept + "Host: example.test\r\n" +
           kUserAgent + "Proxy-Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n",
       3128},
      {"proxy keeping HTTP/1.1", true, "", HTTP_OPT_HTTP11_VIA_PROXY, "http://example.test/x",
       HTTP_METHOD_GET, nullptr,
       std::string("GET http://example.test/x HTTP/1.1\r\n") + kAccept + "Host: example.test\r\n" +
           kUserAgent + "Proxy-Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n",
       3128},
      {"no-proxy domain suffix", true, "other.test, example.test", 0, "http://www.example.test/",
       HTTP_METHOD_GET, nullptr,
       std::string("GET / HTTP/1.1\r\n") + kAccept + "Host: www.example.test\r\n" + kUserAgent +
           kTail + "\r\n",
       80},
      {"same letters without the dot", true, "example.test", 0, "http://badexample.test/",
       HTTP_METHOD_GET, nullptr,
       std::string("GET http://badexample.test/ HTTP/1.0\r\n") + kAccept +
           "Host: badexample.test\r\n" + kUserAgent +
           "Proxy-Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n",
       3128},
      {"POST keeps its own Content-Type", false, "", 0, "http://example.test/f", HTTP_METHOD_POST,
       "Content-Type: text/xml\r\n",
       std::string("POST /f HTTP/1.1\r\n") + kAccept + "Host: example.test\r\n" + kUserAgent +
           kTail + "Content-Type: text/xml\r\nContent-Length: 3\r\n\r\n<a>",
       80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.proxy) UseProxy(c.no_proxy);
    lib_->options |= c.more_options;
    net_.responses.push_back(kOk);
    HttpRequest* r = Prepare(c.url, c.method, c.extra);
    if (c.method == HTTP_METHOD_POST) {
      ASSERT_EQ(Http_SetRequestData(r, POST_TEXT_PLAIN, "<a>", 3), 0);
    }
    Outcome o = Run(r);
    Http_DeleteRequest(r);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, "ok");
    ASSERT_FALSE(net_.sockets.empty());
    EXPECT_EQ(net_.sockets.back().sent, c.head);
    EXPECT_EQ(net_.sockets.back().port, c.port);
    lib_->options &= ~(HTTP_OPT_USE_PROXY | c.more_options);
    Http_CloseIdleConnections(lib_);
  }
}

// Every body kind gets its Content-Type and Content-Length.
TEST_F(LibraryTest, BodyKinds) {
  PostBody* form = Http_NewPostBody(POST_KIND_FIELDS, POST_MULTIPART);
  ASSERT_EQ(Http_AddPostField(form, "a", 1, "1", 1), 0);
  struct Case {
    uint32_t encoding;
    const char* type;
  } const cases[] = {{POST_URL_ENCODED, "Content-Type: application/x-www-form-urlencoded\r\n"},
                     {POST_TEXT_PLAIN, "Content-Type: text/plain\r\n"}};
  for (const Case& c : cases) {
    net_.responses.push_back(kOk);
    HttpRequest* r = Prepare("http://example.test/", HTTP_METHOD_POST);
    ASSERT_EQ(Http_SetRequestData(r, c.encoding, "a=1", 3), 0);
    EXPECT_EQ(Run(r).status, 200);
    Http_DeleteRequest(r);
    EXPECT_NE(net_.sockets.back().sent.find(std::string(c.type) + "Content-Length: 3\r\n\r\na=1"),
              std::string::npos)
        << net_.sockets.back().sent;
  }
  net_.responses.push_back(kOk);
  HttpRequest* r = Prepare("http://example.test/", HTTP_METHOD_POST);
  ASSERT_EQ(Http_SetRequestBody(r, form), 0);
  EXPECT_EQ(Run(r).status, 200);
  Http_DeleteRequest(r);
  const std::string& sent = net_.sockets.back().sent;
  size_t at = sent.find("Content-Type: multipart/form-data; boundary=");
  ASSERT_NE(at, std::string::npos) << sent;
  std::string boundary = sent.substr(at + 44, sent.find("\r\n", at) - at - 44);
  EXPECT_NE(sent.find("--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\""),
            std::string::npos)
      << sent;
  Http_ReleasePostBody(form);
  EXPECT_EQ(Http_SetRequestBody(Prepare("http://example.test/"), nullptr), HTTP_ERR_NO_BODY);
  lib_->max_body_bytes = 2;
  HttpRequest* big = Http_NewRequest(lib_);
  EXPECT_EQ(Http_SetRequestData(big, POST_TEXT_PLAIN, "abc", 3), HTTP_ERR_BODY_TOO_LARGE);
}

// The event callback sees preparation, each state and the deletion.
TEST_F(LibraryTest, Events) {
  std::vector<int32_t> events;
  Http_SetDefaultEventCallback(
      lib_,
      [](HttpRequest*, StrAtom url, int32_t event, void* user) {
        EXPECT_TRUE(Str_AtomEqualsSpan(url, "http://example.test/", 20) || event == 21);
        static_cast<std::vector<int32_t>*>(user)->push_back(event);
      },
      &events);
  net_.responses.push_back(kOk);
  HttpRequest* r = Prepare("http://example.test/");
  Outcome o = Run(r);
  EXPECT_EQ(o.body, "ok");
  EXPECT_EQ(Http_GetState(r), HTTP_STATE_CLOSED);
  Http_DeleteRequest(r);
  EXPECT_EQ(events, (std::vector<int32_t>{0, 3, 5, 6, 7, 12, 13, 14, 16, 17, 18, 19, 20, 21}));
}

// Set-Cookie goes into the jar, and the next request to the site carries it.
TEST_F(LibraryTest, CookiesFlowThroughTheJar) {
  net_.responses.push_back(
      "HTTP/1.1 200 OK\r\nSet-Cookie: id=42; path=/\r\nContent-Length: 0\r\n\r\n");
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/a").status, 200);
  EXPECT_EQ(Fetch("http://example.test/b").status, 200);
  EXPECT_NE(net_.last_request.find("\r\nCookie: id=42\r\n"), std::string::npos)
      << net_.last_request;
  // A script's write, and no Cookie line with the option off.
  Atom url("http://example.test/");
  EXPECT_EQ(Http_SetCookieFromText(lib_, url, "b=2", 3), 0);
  StrBuf value = Http_GetCookieHeader(lib_, url, 0);
  ASSERT_TRUE(value);
  EXPECT_NE(std::string(static_cast<const char*>(*value)).find("b=2"), std::string::npos);
  Mem_FreeBuffer(value);
  lib_->options &= ~HTTP_OPT_COOKIES;
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/c").status, 200);
  EXPECT_EQ(net_.last_request.find("Cookie:"), std::string::npos);
}

// Credentials of the store are sent in their place; a 401 to them makes the
// store forget them, and the next request goes without.
TEST_F(LibraryTest, CredentialsAndRefusal) {
  Atom url("http://example.test/private/page");
  ASSERT_TRUE(
      Http_AddCredentials(lib_, url, 0, AUTH_BASIC, "user", "pass", "r", "realm=\"r\"", 1, 1));
  StrBuf user = nullptr;
  StrBuf password = nullptr;
  int remember_user = 0;
  ASSERT_TRUE(
      Http_GetStoredCredentials(lib_, url, 0, "r", &user, &password, &remember_user, nullptr));
  EXPECT_TRUE(Str_BufEqualsCStr(user, "user"));
  EXPECT_TRUE(Str_BufEqualsCStr(password, "pass"));
  EXPECT_EQ(remember_user, 1);
  Mem_FreeBuffer(user);
  Mem_FreeBuffer(password);
  EXPECT_FALSE(
      Http_GetStoredCredentials(lib_, url, 0, "other", &user, &password, nullptr, nullptr));
  EXPECT_EQ(user, nullptr);
  net_.responses.push_back(
      "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
      "Content-Length: 0\r\n\r\n");
  HttpRequest* r = Prepare("http://example.test/private/page");
  EXPECT_NE(Http_GetRequestCredential(r, 0), nullptr);
  Outcome o = Run(r);
  EXPECT_EQ(o.status, 401);
  EXPECT_EQ(net_.last_request, std::string("GET /private/page HTTP/1.1\r\n") + kAccept +
                                   "Host: example.test\r\n" + kUserAgent +
                                   "Authorization: Basic dXNlcjpwYXNz\r\n" + kTail + "\r\n");
  EXPECT_EQ(Http_GetRequestCredential(r, 0), nullptr);
  int32_t offset = 0;
  int32_t length = 0;
  ASSERT_TRUE(Http_FindResponseHeaderValue(r, HTTP_HEADER_WWW_AUTHENTICATE, 0, &offset, &length));
  EXPECT_EQ(std::string(Http_GetResponseHead(r) + offset, size_t(length)), "Basic realm=\"r\"");
  Http_DeleteRequest(r);
  EXPECT_EQ(Http_FindCredential(lib_, url, 0, nullptr), nullptr);
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/private/page").status, 200);
  EXPECT_EQ(net_.last_request.find("Authorization:"), std::string::npos);

  // A proxy credential goes on plain requests through the proxy; it is
  // stored as a load's credentials are, by the proxy's URL and port.
  UseProxy();
  StrAtom proxy_url = nullptr;
  ASSERT_EQ(Http_GetProxyUrl(lib_, 0, &proxy_url), 0);
  ASSERT_TRUE(Http_SetCredentials(lib_, AUTH_BASIC, AUTH_PROXY, "realm=\"px\"", "px", "p", "q", url,
                                  proxy_url, 3128, 0, 0));
  Str_AtomRelease(proxy_url);
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/x").status, 200);
  EXPECT_NE(net_.last_request.find(std::string(kUserAgent) +
                                   "Proxy-Authorization: Basic cDpx\r\nProxy-Connection"),
            std::string::npos)
      << net_.last_request;
}

// A Digest credential: never pipelined, and a next nonce from the server's
// Authentication-Info is used by the next request, counted from 1.
TEST_F(LibraryTest, DigestNextNonce) {
  Atom url("http://example.test/d/page");
  ASSERT_TRUE(Http_AddCredentials(lib_, url, 0, AUTH_DIGEST, "u", "p", "d",
                                  "realm=\"d\", nonce=\"first\", qop=\"auth\"", 0, 0));
  net_.responses = {
      "HTTP/1.1 200 OK\r\nAuthentication-Info: nextnonce=\"second\"\r\n"
      "Content-Length: 0\r\n\r\n",
      kOk};
  HttpRequest* r = Http_NewRequest(lib_);
  ASSERT_EQ(Http_SetRequest(r, HTTP_METHOD_GET, url, nullptr, nullptr, HTTP_SEND_11, 0, 1,
                            HTTP_SSL_DEFAULT_PROTOCOLS),
            0);
  EXPECT_FALSE(Http_GetFlags(r) & HTTP_REQ_PIPELINE);
  EXPECT_EQ(Run(r).status, 200);
  Http_DeleteRequest(r);
  EXPECT_NE(net_.last_request.find("Authorization: Digest "), std::string::npos);
  EXPECT_NE(net_.last_request.find("nonce=\"first\""), std::string::npos) << net_.last_request;
  EXPECT_EQ(Fetch("http://example.test/d/page").status, 200);
  EXPECT_NE(net_.last_request.find("nonce=\"second\""), std::string::npos) << net_.last_request;
  EXPECT_NE(net_.last_request.find("nc=00000001"), std::string::npos) << net_.last_request;
}

// The proxy refuses CONNECT with 407: the request sees the proxy's head
// (never its body), and once the proxy credentials are stored the CONNECT
// request carries them.
TEST_F(LibraryTest, TunnelProxyAuthentication) {
  UseProxy();
  net_.responses.push_back(
      "HTTP/1.1 407 Who\r\nProxy-Authenticate: Basic realm=\"px\"\r\nContent-Length: "
      "5\r\n\r\nhello");
  Outcome o = Fetch("https://example.test/s");
  EXPECT_EQ(o.sent, 0);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.status, 407);
  EXPECT_EQ(o.body, "");
  EXPECT_NE(o.head.find("Proxy-Authenticate: Basic realm=\"px\""), std::string::npos);
  EXPECT_EQ(net_.sockets.back().sent,
            "CONNECT example.test:443 HTTP/1.0\r\nHost: example.test:443\r\n"
            "User-Agent: KOVA HTTP Stream Library\r\n\r\n");
  EXPECT_EQ(net_.sockets.back().port, 3129);
  Atom url("https://example.test/s");
  ASSERT_TRUE(Http_AddCredentials(lib_, url, 1, AUTH_BASIC, "p", "q", "px", "realm=\"px\"", 0, 0));
  net_.responses.push_back("HTTP/1.1 200 Connection established\r\n\r\n");
  net_.responses.push_back(kOk);
  o = Fetch("https://example.test/s");
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(o.body, "ok");
  EXPECT_EQ(net_.sockets.back().sent,
            std::string("CONNECT example.test:443 HTTP/1.0\r\nHost: example.test:443\r\n"
                        "User-Agent: KOVA HTTP Stream Library\r\n"
                        "Proxy-Authorization: Basic cDpx\r\n\r\nGET /s HTTP/1.0\r\n") +
                kAccept + "Host: example.test\r\n" + kUserAgent +
                "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n");
}

// A proxy that refuses CONNECT with another status: the request fails in
// the tunnel-reply state and keeps the proxy's status; one that lets the
// tunnel through has said 200.
TEST_F(LibraryTest, ARefusedTunnelKeepsTheProxysStatus) {
  UseProxy();
  net_.responses.push_back("HTTP/1.1 403 Not here\r\nContent-Length: 0\r\n\r\n");
  HttpRequest* r = Prepare("https://example.test/s", HTTP_METHOD_GET, nullptr);
  EXPECT_EQ(Http_GetTunnelStatus(r), -1);
  Outcome o = Run(r);
  EXPECT_EQ(o.sent, HTTP_ERR_TUNNEL_REPLY);
  EXPECT_EQ(Http_GetState(r), HTTP_STATE_TUNNEL_REPLY);
  EXPECT_EQ(Http_GetTunnelStatus(r), 403);
  Http_DeleteRequest(r);
}

// A request sent again on a new connection sends its whole body again from
// the first byte, whichever way the body was given.
TEST_F(LibraryTest, RestartSendsTheBodyFromItsStart) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "field" + std::to_string(i) + "&";
  PostBody* form = Http_NewPostBody(POST_KIND_RAW, POST_URL_ENCODED);
  ASSERT_EQ(Http_SetPostData(form, text.data(), int32_t(text.size())), 0);
  for (bool encoder : {false, true}) {
    SCOPED_TRACE(encoder ? "encoder" : "raw bytes");
    net_.sockets.clear();
    for (int32_t& i : net_.index_of) i = -1;
    Http_ConnCloseAll(&lib_->connections);
    net_.responses = {kOk};
    EXPECT_EQ(Fetch("http://example.test/first").status, 200);
    // The kept-alive connection breaks after part of the body.
    net_.sockets[0].fail_send_at = int64_t(net_.sockets[0].sent.size()) + 3000;
    net_.responses.push_back("HTTP/1.1 201 Made\r\nContent-Length: 0\r\n\r\n");
    HttpRequest* r = Prepare("http://example.test/post", HTTP_METHOD_POST);
    ASSERT_EQ(encoder ? Http_SetRequestBody(r, form)
                      : Http_SetRequestData(r, POST_URL_ENCODED, text.data(), int32_t(text.size())),
              0);
    Outcome o = Run(r);
    Http_DeleteRequest(r);
    EXPECT_EQ(o.status, 201);
    ASSERT_EQ(net_.sockets.size(), 2u);
    const std::string& again = net_.sockets[1].sent;
    size_t end = again.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(again.substr(0, 22), "POST /post HTTP/1.1\r\nA");
    EXPECT_EQ(again.substr(end + 4), text);
  }
  Http_ReleasePostBody(form);
}

// A body handed in piece by piece cannot be produced again: once part of it
// went out, a broken connection fails the request.
TEST_F(LibraryTest, CallerPiecesAreNotRestarted) {
  net_.responses = {kOk};
  EXPECT_EQ(Fetch("http://example.test/first").status, 200);
  net_.sockets[0].fail_send_at = int64_t(net_.sockets[0].sent.size()) + 400;
  HttpRequest* r = Prepare("http://example.test/up", HTTP_METHOD_POST);
  std::string piece(300, 'x');
  ASSERT_EQ(Http_SetRequestData(r, POST_TEXT_PLAIN, nullptr, 900), 0);
  int32_t result = -2;
  int32_t total = 0;
  for (int guard = 0; guard < 100 && (result == -2 || result == -3); ++guard) {
    int32_t sent = 0;
    result =
        Http_SendBodyData(r, piece.data(), std::min<int32_t>(300, 900 - total), &sent, nullptr);
    total += sent;
  }
  EXPECT_EQ(result, HTTP_ERR_SEND);
  EXPECT_EQ(net_.sockets.size(), 1u);
  Http_DeleteRequest(r);
}

// The body goes out in pieces the caller hands in, each as far as the
// socket takes it.
TEST_F(LibraryTest, CallerPieces) {
  net_.defaults.send_limit = 7;
  net_.responses = {kOk};
  HttpRequest* r = Prepare("http://example.test/up", HTTP_METHOD_PUT);
  ASSERT_EQ(Http_SetRequestData(r, POST_TEXT_PLAIN, nullptr, 20), 0);
  std::string body = "0123456789abcdefghij";
  size_t done = 0;
  int32_t result = -2;
  for (int guard = 0; guard < 1000 && done < body.size(); ++guard) {
    int32_t sent = 0;
    result = Http_SendBodyData(r, body.data() + done,
                               int32_t(std::min<size_t>(5, body.size() - done)), &sent, nullptr);
    ASSERT_TRUE(result == -2 || result == 0) << result;
    done += size_t(sent);
  }
  Outcome o = Run(r);
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(net_.sockets[0].sent.substr(net_.sockets[0].sent.size() - 24), "\r\n\r\n" + body);
  int64_t all = 0;
  int64_t sent = 0;
  Http_GetUploadProgress(r, &all, &sent);
  EXPECT_EQ(all, sent);
  Http_DeleteRequest(r);
}

// A kept-alive connection that the server closed before answering: one more
// try on a new connection for a request that may be sent twice; a POST fails.
TEST_F(LibraryTest, ClosedBeforeAnyByte) {
  for (HttpMethod method : {HTTP_METHOD_GET, HTTP_METHOD_POST}) {
    SCOPED_TRACE(method);
    net_.sockets.clear();
    for (int32_t& i : net_.index_of) i = -1;
    Http_ConnCloseAll(&lib_->connections);
    net_.responses = {kOk};
    EXPECT_EQ(Fetch("http://example.test/first").status, 200);
    net_.sockets[0].close_after_answers = 1;
    net_.responses.push_back(kOk);
    HttpRequest* r = Prepare("http://example.test/second", method);
    if (method == HTTP_METHOD_POST) Http_SetRequestData(r, POST_TEXT_PLAIN, "x", 1);
    Outcome o = Run(r);
    Http_DeleteRequest(r);
    if (method == HTTP_METHOD_GET) {
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.status, 200);
      EXPECT_EQ(net_.sockets.size(), 2u);
    } else {
      EXPECT_EQ(o.result, HTTP_ERR_CLOSED);
      EXPECT_EQ(net_.sockets.size(), 1u);
    }
  }
}

// A server that answers while the body is still going out stops the upload;
// a "100" status line lets it go on.
TEST_F(LibraryTest, EarlyAnswerAndContinue) {
  std::string body(20000, 'b');
  net_.answer_on_head = true;
  net_.defaults.send_limit = 1000;
  struct Case {
    const char* answer;
    int32_t status;
    bool whole_body;
  } const cases[] = {
      {"HTTP/1.1 413 Too large\r\nContent-Length: 0\r\n\r\n", 413, false},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    net_.responses = {c.answer};
    HttpRequest* r = Prepare("http://example.test/up", HTTP_METHOD_POST);
    ASSERT_EQ(Http_SetRequestData(r, POST_TEXT_PLAIN, body.data(), int32_t(body.size())), 0);
    Outcome o = Run(r);
    Http_DeleteRequest(r);
    EXPECT_EQ(o.status, c.status);
    const std::string& sent = net_.sockets.back().sent;
    EXPECT_EQ(sent.size() - sent.find("\r\n\r\n") - 4 == body.size(), c.whole_body) << sent.size();
    // A cut upload leaves the server's framing behind: never reused.
    EXPECT_EQ(net_.sockets.back().open, c.whole_body);
    Http_ConnCloseAll(&lib_->connections);
  }
}

// A server refusing the offered protocol version fails the request with that
// error: no silent retry without TLS.
TEST_F(LibraryTest, RefusedSslVersion) {
  net_.defaults.handshake_result = SSL_ERR_TLS_REFUSED;
  HttpRequest* r = Prepare("https://example.test/");
  Outcome o = Run(r);
  EXPECT_EQ(o.sent, HTTP_ERR_SSL_VERSION);
  EXPECT_EQ(net_.sockets.size(), 1u);
  Http_DeleteRequest(r);
}

// Each phase's time limit on the engine clock. The send phase lasts until
// the first byte of the answer; the receive phase bounds each silence after.
TEST_F(LibraryTest, TimeLimits) {
  struct Case {
    const char* name;
    bool connect_pending;
    int32_t send_limit;
    const char* answer;
    int32_t expected;
  } const cases[] = {
      {"connect", true, 1 << 30, nullptr, HTTP_ERR_CONNECT_TIMEOUT},
      {"send", false, 0, nullptr, HTTP_ERR_SEND_TIMEOUT},
      {"no answer", false, 1 << 30, nullptr, HTTP_ERR_SEND_TIMEOUT},
      {"receive", false, 1 << 30, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       HTTP_ERR_RECEIVE_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net_.defaults.connect_pending = c.connect_pending;
    net_.defaults.send_limit = c.send_limit;
    net_.responses.clear();
    if (c.answer) net_.responses.push_back(c.answer);
    HttpRequest* r = Prepare("http://example.test/");
    int32_t wait = 0;
    auto step = [&] { return Step(r, &wait); };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(step(), -2);
    EXPECT_EQ(wait, 20000);
    clock_.ticks += 19999;
    EXPECT_EQ(step(), -2);
    EXPECT_EQ(wait, 1);
    clock_.ticks += 1;
    EXPECT_EQ(step(), c.expected);
    Http_DeleteRequest(r);
    Http_ConnCloseAll(&lib_->connections);
  }
}

// A server trickling its head a byte a second restarts the receive clock
// on every read; the whole head must still come within the receive limit.
// Once the head is in, each silence of the body has the limit again.
TEST_F(LibraryTest, TheWholeHeadHasOneDeadline) {
  net_.responses = {"HTTP/1.1 200 OK\r\nX-Slow: "};
  HttpRequest* r = Prepare("http://example.test/");
  int32_t wait = 0;
  auto step = [&] { return Step(r, &wait); };
  for (int i = 0; i < 8; ++i) ASSERT_EQ(step(), -2);
  ASSERT_FALSE(net_.sockets.empty());
  int32_t result = -2;
  int seconds = 0;
  for (; seconds < 60 && result == -2; ++seconds) {
    clock_.ticks += 1000;
    net_.sockets.back().incoming += "a";
    result = step();
  }
  EXPECT_EQ(result, HTTP_ERR_RECEIVE_TIMEOUT);
  EXPECT_EQ(seconds, 20);
  Http_DeleteRequest(r);
  Http_ConnCloseAll(&lib_->connections);
  // A head limit holds unless a setting changes it.
  EXPECT_EQ(lib_->max_response_head, 65536);
}

// While the host asks the user something, the phase clock stands still.
TEST_F(LibraryTest, PausedTimeLimits) {
  net_.defaults.connect_pending = true;
  HttpRequest* r = Prepare("http://example.test/");
  int32_t wait = 0;
  EXPECT_EQ(Http_RunRequest(r, &wait), -2);
  Http_PauseTimeouts(r);
  clock_.ticks += 50000;
  Http_ResumeTimeouts(r);
  EXPECT_EQ(Http_RunRequest(r, &wait), -2);
  EXPECT_EQ(wait, 20000);
  clock_.ticks += 20000;
  EXPECT_EQ(Http_RunRequest(r, &wait), HTTP_ERR_CONNECT_TIMEOUT);
  Http_DeleteRequest(r);
}

// The resolved-name cache: most recently used first, the least recently
// used dropped beyond the limit, time to live 0 never kept, expiry.
TEST_F(LibraryTest, ResolvedNameCache) {
  Http_ClearDnsCache(lib_);
  std::vector<Atom*> names;
  for (int i = 0; i < 11; ++i) names.push_back(new Atom("host" + std::to_string(i) + ".test"));
  NetAddress address = {4, 0x0100007F};
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(Http_AddDnsCache(lib_, *names[size_t(i)], &address, 60), 0);
  NetAddress out = {};
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[0], &out), 0);  // now the most recent
  EXPECT_EQ(out.address, address.address);
  ASSERT_EQ(Http_AddDnsCache(lib_, *names[10], &address, 0xFFFFFFFF), 0);
  EXPECT_EQ(lib_->dns_cache_count, 10);
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[1], &out), -5);  // pushed out
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[0], &out), 0);
  Atom zero("zero.test");
  EXPECT_EQ(Http_AddDnsCache(lib_, zero, &address, 0), -8);
  EXPECT_EQ(Http_LookupDnsCache(lib_, zero, &out), -5);
  clock_.now += 61;
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[2], &out), -8);
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[2], &out), -5);
  EXPECT_EQ(Http_LookupDnsCache(lib_, *names[10], &out), 0);  // never expires
  for (Atom* a : names) delete a;
}

// A name the resolver knows nothing of fails the request with the
// resolver's result.
TEST_F(LibraryTest, ResolverFailure) {
  lib_->resolver->query = [](const char*, uint8_t*, int32_t*) -> int32_t { return -1; };
  HttpRequest* r = Prepare("http://unknown.test/");
  EXPECT_EQ(Run(r).sent, HTTP_ERR_DNS);
  Http_DeleteRequest(r);
  std::string long_name(300, 'a');
  r = Prepare("http://" + long_name + "/");
  EXPECT_EQ(Run(r).sent, HTTP_ERR_BAD_HOST);
  Http_DeleteRequest(r);
}

// A name resolved by the resolver: the request waits for the answer (the
// wake hook runs when a late answer comes), connects, and the name is cached
// with its time to live.
TEST_F(LibraryTest, ResolvedByTheResolver) {
  lib_->resolver->query = [](const char* name, uint8_t* answer, int32_t* out_length) -> int32_t {
    static const uint8_t kHead[] = {0, 0, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};
    std::string message(reinterpret_cast<const char*>(kHead), sizeof kHead);
    for (const char* label = name; *label;) {
      const char* dot = std::strchr(label, '.');
      size_t n = dot ? size_t(dot - label) : std::strlen(label);
      message += char(n);
      message.append(label, n);
      label += n + (dot ? 1 : 0);
    }
    message += std::string("\0\0\1\0\1", 5);
    message += std::string("\xc0\x0c\0\1\0\1\0\0\0\x3c\0\4\x0a\0\0\2", 16);
    std::memcpy(answer, message.data(), message.size());
    *out_length = int32_t(message.size());
    return 0;
  };
  int wakes = 0;
  Http_SetWakeHook(
      lib_, [](void* user) { ++*static_cast<int*>(user); }, &wakes);
  net_.responses = {kOk};
  HttpRequest* r = Prepare("http://fresh.test/");
  EXPECT_EQ(Http_RunRequest(r, nullptr), -2);
  EXPECT_EQ(Http_GetState(r), HTTP_STATE_RESOLVING);
  lib_->resolver->notify(lib_->resolver->notify_user, r->dns_query);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(Run(r).status, 200);
  Http_DeleteRequest(r);
  Atom host("fresh.test");
  NetAddress cached = {};
  EXPECT_EQ(Http_LookupDnsCache(lib_, host, &cached), 0);
  EXPECT_EQ(cached.address, 0x0200000Au);
  clock_.now += 61;
  EXPECT_EQ(Http_LookupDnsCache(lib_, host, &cached), -8);
}

TEST_F(LibraryTest, ProxySettings) {
  Atom host("proxy.test");
  lib_->options |= HTTP_OPT_PROXY_RESOLVED;
  EXPECT_FALSE(Http_SetProxy(lib_, host, 0, 80, nullptr));
  EXPECT_TRUE(lib_->options & HTTP_OPT_PROXY_RESOLVED);
  EXPECT_EQ(lib_->proxy_host, nullptr);
  EXPECT_TRUE(Http_SetProxy(lib_, host, 81, 82, "a.test"));
  EXPECT_FALSE(lib_->options & HTTP_OPT_PROXY_RESOLVED);
  StrAtom url = nullptr;
  EXPECT_EQ(Http_GetProxyUrl(lib_, 1, &url), 0);
  EXPECT_TRUE(Str_AtomEqualsSpan(url, "http://proxy.test:82", 20));
  Str_AtomRelease(url);
  StrAtom got = nullptr;
  int32_t port = 0;
  int32_t secure = 0;
  StrBuf list = nullptr;
  Http_GetProxy(lib_, &got, &port, &secure, &list);
  EXPECT_EQ(got, host.atom);
  EXPECT_EQ(port, 81);
  EXPECT_EQ(secure, 82);
  EXPECT_TRUE(Str_BufEqualsCStr(list, "a.test"));
  Str_AtomRelease(got);
  Mem_FreeBuffer(list);
}

// No user agent and no Accept text: neither line is sent.
TEST_F(LibraryTest, NoUserAgentOrAccept) {
  Http_SetUserAgent(lib_, nullptr);
  ASSERT_TRUE(Http_SetAcceptHeader(lib_, nullptr));
  uint8_t mask[8];
  std::memset(mask, 0xFF, sizeof mask);
  Http_SetHeaderMaskBit(mask, HTTP_HEADER_ACCEPT_ENCODING, 0);
  Http_SetHeaderMasks(lib_, mask, nullptr);
  net_.responses = {kOk};
  EXPECT_EQ(Fetch("http://example.test/").status, 200);
  EXPECT_EQ(net_.sockets.back().sent,
            "GET / HTTP/1.1\r\nHost: example.test\r\nConnection: Keep-Alive\r\n\r\n");
}

// Response headers whose ids are masked off are not acted on.
TEST_F(LibraryTest, ResponseHeaderMask) {
  Http_SetHeaderMaskBit(lib_->response_header_mask, HTTP_HEADER_SET_COOKIE, 0);
  Http_SetHeaderMaskBit(lib_->response_header_mask, HTTP_HEADER_CONTENT_ENCODING, 0);
  net_.responses = {
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Encoding: gzip\r\n"
      "Content-Length: 3\r\n\r\nraw"};
  HttpRequest* r = Prepare("http://example.test/");
  Outcome o = Run(r);
  EXPECT_EQ(o.body, "raw");
  EXPECT_FALSE(Http_GetFlags(r) & HTTP_RSP_CODED);
  int32_t offset = 0;
  int32_t length = 0;
  EXPECT_FALSE(Http_FindResponseHeaderValue(r, HTTP_HEADER_SET_COOKIE, 0, &offset, &length));
  EXPECT_TRUE(Http_FindResponseHeaderValue(r, HTTP_HEADER_CONTENT_LENGTH, 0, &offset, &length));
  Http_DeleteRequest(r);
  Atom url("http://example.test/");
  EXPECT_EQ(Http_GetCookieHeader(lib_, url, 0), nullptr);
}

// The engine's settings reach the library through the table it fills.
TEST_F(LibraryTest, SettingsTable) {
  HttpSettingsHooks hooks = {};
  Http_FillSettingsHooks(lib_, &hooks);
  EXPECT_EQ(hooks.context, lib_);
  EXPECT_EQ(hooks.set_handler_word, nullptr);  // the scheme handler's part
  struct Word {
    int32_t index;
    int32_t value;
    int32_t* field;
  } const words[] = {{22, 3, &lib_->dns_cache_max},    {50, 1000, &lib_->timeouts[0]},
                     {55, 2000, &lib_->timeouts[1]},   {54, 3000, &lib_->timeouts[2]},
                     {53, 8000, &lib_->http_port},     {56, 8443, &lib_->https_port},
                     {89, 500, &lib_->max_head_bytes}, {90, 600, &lib_->max_body_bytes}};
  for (const Word& w : words) {
    hooks.set_library_word(hooks.context, w.index, w.value);
    EXPECT_EQ(*w.field, w.value) << w.index;
  }
  hooks.set_library_option(hooks.context, HTTP_OPT_USE_PROXY, 1);
  hooks.set_library_option(hooks.context, HTTP_OPT_COOKIES, 0);
  hooks.set_library_option(hooks.context, HTTP_OPT_PROXY_RESOLVED, 1);  // not a setting
  EXPECT_EQ(lib_->options, uint32_t(HTTP_OPT_DEFAULT | HTTP_OPT_USE_PROXY) & ~HTTP_OPT_COOKIES);
  Atom host("proxy.test");
  StrBuf list = Str_BufFromCStr("a.test");
  hooks.set_proxy(hooks.context, host, 1, 2, list);
  EXPECT_EQ(lib_->proxy_host, host.atom);
  EXPECT_TRUE(Str_BufEqualsCStr(lib_->no_proxy_list, "a.test"));
  hooks.set_proxy(hooks.context, nullptr, 1, 2, nullptr);
  EXPECT_EQ(lib_->proxy_host, nullptr);
  Mem_FreeBuffer(list);
  hooks.set_dns_port(hooks.context, 5353);
  EXPECT_EQ(lib_->resolver->port, 5353);
  hooks.set_dns_servers(hooks.context, 0x0A000001, 0);
  EXPECT_EQ(lib_->resolver->server_count, 1);
  hooks.set_cookie_limits(hooks.context, 5, 6, 7);
  EXPECT_EQ(lib_->cookies.max_cookies, 5);
  hooks.set_max_cookies(hooks.context, 100);
  EXPECT_EQ(lib_->cookies.max_total_bytes, 100);
}

// The user agent the engine's settings name replaces the library's own on
// every later request, the CONNECT of a tunnel included; none drops the line.
TEST_F(LibraryTest, SettingsUserAgentReachesTheRequests) {
  HttpSettingsHooks hooks = {};
  Http_FillSettingsHooks(lib_, &hooks);
  ASSERT_NE(hooks.set_user_agent, nullptr);
  {
    Atom agent("Larkspan/3.3 (Pocket)");
    hooks.set_user_agent(hooks.context, agent);
  }  // the library keeps its own reference
  const std::string mine = "User-Agent: Larkspan/3.3 (Pocket)\r\n";
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/").status, 200);
  EXPECT_EQ(net_.sockets.back().sent, std::string("GET / HTTP/1.1\r\n") + kAccept +
                                          "Host: example.test\r\n" + mine + kTail + "\r\n");
  Http_CloseIdleConnections(lib_);
  UseProxy();
  net_.responses.push_back("HTTP/1.1 200 Connection established\r\n\r\n");
  net_.responses.push_back(kOk);
  Fetch("https://example.test/s");
  EXPECT_EQ(net_.sockets.back().sent.rfind(
                "CONNECT example.test:443 HTTP/1.0\r\nHost: example.test:443\r\n" + mine, 0),
            0u);
  lib_->options &= ~HTTP_OPT_USE_PROXY;
  Http_CloseIdleConnections(lib_);
  hooks.set_user_agent(hooks.context, nullptr);
  net_.responses.push_back(kOk);
  EXPECT_EQ(Fetch("http://example.test/").status, 200);
  EXPECT_EQ(net_.sockets.back().sent, std::string("GET / HTTP/1.1\r\n") + kAccept +
                                          "Host: example.test\r\n" + kTail + "\r\n");
}

// The SSL callbacks reach the user only for the library's own connections.
TEST_F(LibraryTest, SslForwardersCheckTheConnection) {
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, 7));
  static int calls = 0;
  Http_SetSslContext(lib_, &context);
  Http_SetServerCertHandler(
      lib_, [](SslHandle, uint32_t, CertList*, void*) { return ++calls; }, nullptr);
  ASSERT_NE(context.server_cert, nullptr);
  int stranger = 0;
  EXPECT_EQ(context.server_cert(reinterpret_cast<SslHandle>(&stranger), 0, nullptr,
                                context.server_cert_user),
            0);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(Http_OwnsConnection(lib_, &stranger));
  Ssl_TermContext(&context);
}

// Without a realm the stored login is the one that covers the URL's host,
// port and directory.
TEST_F(LibraryTest, StoredCredentialsByUrl) {
  Atom stored("http://example.test/private/page");
  ASSERT_TRUE(
      Http_AddCredentials(lib_, stored, 0, AUTH_BASIC, "user", "pass", "r", "realm=\"r\"", 1, 0));
  struct Case {
    const char* url;
    const char* realm;
    int found;
  };
  const Case cases[] = {
      {"http://example.test/private/other", nullptr, 1},
      {"http://example.test/private/deeper/x", nullptr, 1},
      {"http://example.test/public/x", nullptr, 0},
      {"http://example.test:81/private/x", nullptr, 0},
      {"http://www.example.test/private/x", nullptr, 0},
      {"http://example.test/public/x", "r", 1},
      {"http://example.test/private/x", "other", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Atom url(c.url);
    StrBuf user = nullptr;
    StrBuf password = nullptr;
    int remember_user = -1;
    int remember_password = -1;
    EXPECT_EQ(Http_GetStoredCredentials(lib_, url, 0, c.realm, &user, &password, &remember_user,
                                        &remember_password),
              c.found);
    EXPECT_EQ(user != nullptr && Str_BufEqualsCStr(user, "user"), c.found == 1);
    EXPECT_EQ(password != nullptr && Str_BufEqualsCStr(password, "pass"), c.found == 1);
    EXPECT_EQ(remember_user, c.found);
    EXPECT_EQ(remember_password, 0);
    Mem_FreeBuffer(user);
    Mem_FreeBuffer(password);
    HttpCredentialRecord record;
    EXPECT_EQ(Http_LookupCredentials(lib_, url, 0, c.realm, &record), c.found);
    Http_FreeCredentialRecord(&record);
  }
}

// The session-cache table goes to the context the connections use, as it is.
TEST_F(LibraryTest, SslExternalOpsReachTheContext) {
  EXPECT_EQ(Http_SetSslExternalOps(lib_, nullptr), -1) << "no context yet";
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, 7));
  Http_SetSslContext(lib_, &context);
  static int freed = 0;
  SslSessionCacheOps table = {};
  table.user = &freed;
  table.store = [](void*, const SslCacheKey*, const SslSession*) { return int32_t(0); };
  table.lookup = [](void*, const SslCacheKey*, SslSession*) { return int32_t(-5); };
  table.remove = [](void*, const SslCacheKey*) {};
  table.clear = [](void*) {};
  table.free = [](void* user) { ++*static_cast<int*>(user); };
  SslSessionCacheOps incomplete = table;
  incomplete.lookup = nullptr;
  EXPECT_NE(Http_SetSslExternalOps(lib_, &incomplete), 0);
  ASSERT_EQ(Http_SetSslExternalOps(lib_, &table), 0);
  EXPECT_EQ(context.cache_ops.lookup, table.lookup);
  EXPECT_EQ(context.cache_ops.user, &freed);
  EXPECT_EQ(Http_SetSslExternalOps(lib_, nullptr), 0);
  EXPECT_EQ(freed, 1) << "the old table's free operation";
  EXPECT_EQ(context.cache_ops.lookup, nullptr);
  Http_SetSslContext(lib_, nullptr);
  Ssl_TermContext(&context);
}

TEST_F(LibraryTest, SplitUrl) {
  struct Case {
    const char* url;
    const char* host;
    int32_t port;
    const char* directory;
  } const cases[] = {{"http://a.test/b/c.html", "a.test", 80, "/b/"},
                     {"HTTPS://u@a.test:9/x", "a.test", 9, "/"},
                     {"https://a.test", "a.test", 443, ""},
                     {"ftp://a.test/d/", "a.test", 443, "/d/"}};
  for (const Case& c : cases) {
    Atom url(c.url);
    StrAtom host = nullptr;
    int32_t port = 0;
    StrBuf directory = nullptr;
    ASSERT_TRUE(Http_SplitUrl(lib_, url, &host, &port, &directory)) << c.url;
    EXPECT_TRUE(Str_AtomEqualsSpan(host, c.host, int32_t(std::strlen(c.host)))) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_TRUE(Str_BufEqualsCStr(directory, c.directory)) << c.url;
    Str_AtomRelease(host);
    Mem_FreeBuffer(directory);
  }
}

}  // namespace

namespace {

// Responses of every framing give the same status and body whatever pieces
// their bytes arrive in.
TEST_F(LibraryTest, ResponsesInAnyPieces) {
  // "hello world" deflated: gzip member (made by python3's gzip), zlib stream.
  const std::string gzip(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd\xc9\xc9\x57\x28\xcf\x2f\xca\x49\x01"
      "\x00\x85\x11\x4a\x0d\x0b\x00\x00\x00",
      31);
  const std::string zlib(
      "\x78\x9c\xcb\x48\xcd\xc9\xc9\x57\x28\xcf\x2f\xca\x49\x01\x00\x1a\x0b\x04"
      "\x5d",
      19);
  struct Case {
    const char* name;
    std::string response;
    int32_t status;
    std::string body;
  } const cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", 200, "hello world"},
      {"chunked, extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n"
       "0\r\nX-Trailer: t\r\n\r\n",
       200, "hello world"},
      {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 31\r\n\r\n" + gzip,
       200, "hello world"},
      {"x-gzip chunked",
       "HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\nTransfer-Encoding: chunked\r\n\r\n1f\r\n" +
           gzip + "\r\n0\r\n\r\n",
       200, "hello world"},
      {"deflate",
       "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: 19\r\n\r\n" + zlib, 200,
       "hello world"},
      {"100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       200, "ok"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok"},
      {"204 without length", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
  };
  for (const Case& c : cases) {
    for (int32_t piece : {1, 2, 3, 7, 1 << 30}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      net_.defaults.receive_piece = piece;
      net_.responses = {c.response};
      Http_CloseIdleConnections(lib_);  // a new socket with these pieces
      Outcome o = Fetch("http://example.test/");
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.body, c.body);
    }
  }
  // A server that closes after an interim answer cut the response short.
  net_.defaults.receive_piece = 1 << 30;
  net_.defaults.close_after_answers = 1;
  net_.responses = {"HTTP/1.1 100 Continue\r\n\r\n"};
  Http_CloseIdleConnections(lib_);
  EXPECT_EQ(Fetch("http://example.test/").result, HTTP_ERR_CLOSED);
  // Close-delimited HTTP/1.0 and a response without a status line end with
  // the connection.
  for (const char* response :
       {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "no head at all, until the end"}) {
    SCOPED_TRACE(response);
    net_.defaults.receive_piece = 3;
    net_.defaults.close_after_answers = 1;
    net_.responses = {response};
    Http_CloseIdleConnections(lib_);
    Outcome o = Fetch("http://example.test/");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.body.substr(o.body.size() - 13), "until the end");
  }
}

// What each answer leaves of its connection: kept with the server's
// Keep-Alive limits, kept with the defaults, or closed.
TEST_F(LibraryTest, Persistence) {
  struct Case {
    const char* response;
    bool kept;
    int32_t timeout;
    int32_t max;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=5, maxreq=3\r\n"
       "Content-Length: 0\r\n\r\n",
       true, 4500, 3},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, -1, -1},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", false, 0, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, 0, 0},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    Http_ConnCloseAll(&lib_->connections);
    net_.responses = {c.response};
    EXPECT_EQ(Fetch("http://example.test/").status, 200);
    EXPECT_EQ(net_.sockets.back().open, c.kept);
    const HttpConnection& connection = lib_->connections.connections[0];
    if (c.kept) {
      EXPECT_EQ(connection.keep_alive_timeout, c.timeout);
      EXPECT_EQ(connection.keep_alive_max, c.max);
    }
  }
}

// Pipelined requests share one connection: each sends and reads in its turn.
TEST_F(LibraryTest, Pipelined) {
  lib_->connections.connection_count = 1;
  net_.responses = {kOk, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo", kOk};
  EXPECT_EQ(Fetch("http://example.test/warm").body, "ok");  // kept alive
  HttpRequest* a = Http_NewRequest(lib_);
  HttpRequest* b = Http_NewRequest(lib_);
  Atom url("http://example.test/p");
  for (HttpRequest* r : {a, b}) {
    ASSERT_EQ(Http_SetRequest(r, HTTP_METHOD_GET, url, nullptr, nullptr, HTTP_SEND_11, 0, 1,
                              HTTP_SSL_DEFAULT_PROTOCOLS),
              0);
    EXPECT_TRUE(Http_GetFlags(r) & HTTP_REQ_PIPELINE);
  }
  EXPECT_EQ(Http_RunRequest(a, nullptr), 0);   // sent on the kept-alive connection
  EXPECT_EQ(Http_RunRequest(b, nullptr), -3);  // queued behind a
  EXPECT_EQ(Http_RunRequest(b, nullptr), -3);  // a's answer is still to be read
  EXPECT_EQ(Run(a).body, "two");
  EXPECT_EQ(Run(b).body, "ok");
  EXPECT_EQ(net_.sockets.size(), 1u);
  Http_DeleteRequest(a);
  Http_DeleteRequest(b);
}

}  // namespace
