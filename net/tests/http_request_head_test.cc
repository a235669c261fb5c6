// Request routing and heads: the no-proxy suffix rule, Host with and without
// a port, user information dropped, the absolute URL and HTTP/1.0 through the
// proxy, CONNECT for https, the fixed header order and the mask, a caller's
// User-Agent and Content-Type kept, and the request line limits. The request
// line and Host of a few heads are checked against what curl sends to a
// python3 listener.
#include "net/http_request_head.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/http_headers.h"
#include "net/tests/python_files.h"

namespace {

// Baseline that the tests copy and change. The empty braces zero whatever is not assigned here, so
// use_proxy, http11_via_proxy and proxy_keep_alive start false and max_head_bytes starts at 0. The
// two proxy ports differ so that a test can tell which one a route took.
HttpHeadSettings Settings() {
  HttpHeadSettings s = {};
  s.proxy_host = "proxy.test";
  s.proxy_port = 3128;
  s.proxy_port_secure = 3129;
  s.no_proxy = " example.org , intra.net,localhost";
  s.http_port = 80;
  s.https_port = 443;
  s.user_agent = "Larkspan/1.0";
  s.accept_text = "Accept: */*\r\n";
  // All bits set keeps every header. A test leaves one out by clearing its bit.
  std::memset(s.header_mask, 0xFF, sizeof s.header_mask);
  return s;
}

std::string Str(StrBuf buf) {
  return buf ? std::string(static_cast<const char*>(*buf), size_t(Str_BufLength(buf))) : "<none>";
}

// What one request produced. When the URL is refused only result and route have been written and
// the strings stay empty.
struct Composed {
  int32_t result;
  std::string head;
  std::string connect;
  HttpRoute route;  // its spans are gone with the URL: use the copies below
  std::string connect_host;
};

// Runs the three steps in the order they depend on each other: route, compose, finish. The first
// failure becomes the result and the later steps are skipped.
Composed Compose(const std::string& url, const HttpHeadSettings& settings,
                 HttpMethod method = HTTP_METHOD_GET, const char* extra = nullptr,
                 bool no_cache = false, HttpVersionId version = HTTP_SEND_11) {
  Composed c{};
  c.result = Http_RouteRequest(url.data(), int32_t(url.size()), settings, &c.route);
  if (c.result != HTTP_HEAD_OK) return c;
  // Copied while url is still alive. Callers often pass a temporary string, which is gone by the
  // time they look at the returned route.
  c.connect_host.assign(c.route.connect_host, size_t(c.route.connect_host_length));
  HttpHeadRequest request = {method, url.data(), int32_t(url.size()), version, extra, no_cache};
  StrBuf head = nullptr;
  StrBuf connect = nullptr;
  HttpVersionId sent;
  c.result = Http_ComposeHead(request, settings, c.route, &head, &connect, &sent);
  // The first -1 stands for no body, so neither Content-Type nor Content-Length appears; the last
  // is the request line limit, here not applied. Finishing works on the same handle, so the head
  // is read out only afterwards.
  if (c.result == HTTP_HEAD_OK)
    c.result = Http_FinishHead(head, settings.header_mask, -1, HTTP_BODY_FORM, nullptr, -1);
  c.head = Str(head);
  c.connect = connect ? Str(connect) : "";
  Mem_FreeHandle(head);
  Mem_FreeHandle(connect);
  return c;
}

TEST(NoProxy, SuffixRuleNeedsTheDot) {
  const char* list = " example.org , intra.net,localhost";
  struct {
    const char* host;
    bool excluded;
  } const cases[] = {{"example.org", true},     {"www.example.org", true},
                     {"badexample.org", false}, {"intra.net", true},
                     {"a.b.intra.net", true},   {"localhost", true},
                     {"xlocalhost", false},     {"org", false},
                     {"EXAMPLE.ORG", false},    {"example.org.uk", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Http_NoProxyExcludes(list, c.host, int32_t(strlen(c.host))), c.excluded) << c.host;
  }
  EXPECT_FALSE(Http_NoProxyExcludes(nullptr, "a", 1));
  // Empty entries must match nothing, although an empty text is a suffix of every host.
  EXPECT_FALSE(Http_NoProxyExcludes(",,", "a", 1));
}

TEST(RequestHead, DirectHeadsInOrder) {
  HttpHeadSettings s = Settings();
  struct {
    const char* url;
    const char* head;
  } const cases[] = {
      {"http://www.test/a/b?c=d#frag",
       "GET /a/b?c=d HTTP/1.1\r\nAccept: */*\r\nHost: www.test\r\nUser-Agent: Larkspan/1.0\r\n"
       "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n"},
      {"http://user:pw@www.test:8080/",
       "GET / HTTP/1.1\r\nAccept: */*\r\nHost: www.test:8080\r\nUser-Agent: Larkspan/1.0\r\n"
       "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n"},
      {"https://secure.test",
       "GET / HTTP/1.1\r\nAccept: */*\r\nHost: secure.test\r\nUser-Agent: Larkspan/1.0\r\n"
       "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n"},
  };
  // The cases show the fragment dropped and the query kept, a missing path sent as "/", and a port
  // named in Host only when it isn't the scheme's default: 8080 appears, 443 does not.
  for (const auto& c : cases) {
    Composed h = Compose(c.url, s);
    EXPECT_EQ(h.result, HTTP_HEAD_OK) << c.url;
    EXPECT_EQ(h.head, c.head) << c.url;
    // https alone doesn't call for a CONNECT; that takes a proxy as well.
    EXPECT_EQ(h.connect, "") << c.url;
    EXPECT_FALSE(h.route.via_proxy);
  }
  Composed h = Compose("http://user@www.test:8080/x", s);
  EXPECT_EQ(h.connect_host, "www.test");
  EXPECT_EQ(h.route.connect_port, 8080);
  // The route is read from a temporary, which is fine for the port because it is a plain number
  // and not a span into the URL.
  EXPECT_EQ(Compose("https://secure.test/", s).route.port, 443);
}

TEST(RequestHead, ThroughTheProxy) {
  HttpHeadSettings s = Settings();
  s.use_proxy = true;
  // Compose asks for HTTP/1.1 by default, yet the line says 1.0 because http11_via_proxy is still
  // false. With proxy_keep_alive also false, no connection header is sent.
  Composed h = Compose("http://www.test:81/p?q", s);
  EXPECT_TRUE(h.route.via_proxy);
  EXPECT_EQ(h.route.connect_port, 3128);
  EXPECT_EQ(h.connect_host, "proxy.test");
  EXPECT_EQ(h.head,
            "GET http://www.test:81/p?q HTTP/1.0\r\nAccept: */*\r\nHost: www.test:81\r\n"
            "User-Agent: Larkspan/1.0\r\nAccept-Encoding: deflate, gzip\r\n\r\n");
  s.http11_via_proxy = true;
  s.proxy_keep_alive = true;
  // With both settings on, the line becomes 1.1 and Proxy-Connection takes the place of
  // Connection.
  h = Compose("http://www.test/", s);
  EXPECT_EQ(h.head,
            "GET http://www.test/ HTTP/1.1\r\nAccept: */*\r\nHost: www.test\r\n"
            "User-Agent: Larkspan/1.0\r\nProxy-Connection: Keep-Alive\r\n"
            "Accept-Encoding: deflate, gzip\r\n\r\n");
  // An https request yields two heads. The CONNECT is meant for the proxy and names the port even
  // though 443 is the default. The second head has the direct form, with a bare path and
  // Connection instead of Proxy-Connection.
  h = Compose("https://secure.test/s", s);
  EXPECT_EQ(h.route.connect_port, 3129);
  EXPECT_EQ(h.connect,
            "CONNECT secure.test:443 HTTP/1.1\r\nHost: secure.test:443\r\n"
            "User-Agent: Larkspan/1.0\r\n\r\n");
  EXPECT_EQ(h.head,
            "GET /s HTTP/1.1\r\nAccept: */*\r\nHost: secure.test\r\nUser-Agent: Larkspan/1.0\r\n"
            "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n");
  h = Compose("http://www.example.org/", s);  // excluded: straight to the server
  EXPECT_FALSE(h.route.via_proxy);
  // 16 is the length of the request line with its CR LF: 14 characters and 2.
  EXPECT_EQ(h.head.substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST(RequestHead, ExtraTextNoCacheMaskAndBodies) {
  HttpHeadSettings s = Settings();
  s.accept_text = nullptr;
  // The caller's lower-case "user-agent" still suppresses the one from the settings, so names are
  // matched without regard to case. The caller's lines come after the generated ones and keep
  // their spelling.
  Composed h =
      Compose("http://www.test/", s, HTTP_METHOD_GET, "user-agent: Mine\r\nX-A: 1\r\n", true);
  EXPECT_EQ(h.head,
            "GET / HTTP/1.1\r\nHost: www.test\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
            "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n"
            "user-agent: Mine\r\nX-A: 1\r\n\r\n");
  h = Compose("http://www.test/", s, HTTP_METHOD_GET, nullptr, true, HTTP_SEND_10);
  EXPECT_EQ(h.head,
            "GET / HTTP/1.0\r\nHost: www.test\r\nUser-Agent: Larkspan/1.0\r\nPragma: no-cache\r\n"
            "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n");
  // Masked ids are left out.
  s.header_mask[HTTP_HEADER_ACCEPT_ENCODING / 8] &=
      uint8_t(~(1u << (HTTP_HEADER_ACCEPT_ENCODING % 8)));
  // The division picks the byte and the remainder the bit, so an id of 10 would be bit 2 of byte
  // 1. Clearing with &= leaves the bit cleared just above as it is.
  s.header_mask[HTTP_HEADER_USER_AGENT / 8] &= uint8_t(~(1u << (HTTP_HEADER_USER_AGENT % 8)));
  h = Compose("http://www.test/", s);
  EXPECT_EQ(h.head, "GET / HTTP/1.1\r\nHost: www.test\r\nConnection: Keep-Alive\r\n\r\n");

  // Bodies: Content-Type unless the caller gave one, then Content-Length.
  s = Settings();
  s.accept_text = nullptr;
  s.user_agent = nullptr;
  struct {
    const char* extra;
    HttpBodyKind kind;
    const char* tail;
  } const bodies[] = {
      {nullptr, HTTP_BODY_FORM,
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n\r\n"},
      {nullptr, HTTP_BODY_TEXT, "Content-Type: text/plain\r\nContent-Length: 12\r\n\r\n"},
      {nullptr, HTTP_BODY_MULTIPART,
       "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 12\r\n\r\n"},
      {"Content-Type: application/json\r\n", HTTP_BODY_FORM,
       "Content-Type: application/json\r\nContent-Length: 12\r\n\r\n"},
  };
  // These heads are built step by step because Compose always finishes without a body and without
  // a boundary.
  for (const auto& b : bodies) {
    std::string url = "http://www.test/post";
    HttpRoute route;
    ASSERT_EQ(Http_RouteRequest(url.data(), int32_t(url.size()), s, &route), 0);
    HttpHeadRequest request = {HTTP_METHOD_POST, url.data(), int32_t(url.size()),
                               HTTP_SEND_11,     b.extra,    false};
    StrBuf head = nullptr;
    StrBuf connect = nullptr;
    HttpVersionId sent;
    ASSERT_EQ(Http_ComposeHead(request, s, route, &head, &connect, &sent), 0);
    // The boundary is passed for every kind but shows up only in the multipart line. The 12 is
    // just the announced length; no body is built here.
    ASSERT_EQ(Http_FinishHead(head, s.header_mask, 12, b.kind, "XyZ", -1), 0);
    EXPECT_EQ(Str(head),
              "POST /post HTTP/1.1\r\nHost: www.test\r\nConnection: Keep-Alive\r\n"
              "Accept-Encoding: deflate, gzip\r\n" +
                  std::string(b.tail));
    Mem_FreeHandle(head);
  }
}

TEST(RequestHead, LimitsAndBadUrls) {
  HttpHeadSettings s = Settings();
  // The request line alone takes 32 bytes, so a limit of 20 is exceeded. The 0 from Settings()
  // lets the longer heads of the other tests through.
  s.max_head_bytes = 20;
  EXPECT_EQ(Compose("http://www.test/a-rather-long-path", s).result, HTTP_HEAD_TOO_LONG);
  s = Settings();
  std::string url = "http://www.test/abcdef";
  HttpRoute route;
  ASSERT_EQ(Http_RouteRequest(url.data(), int32_t(url.size()), s, &route), 0);
  HttpHeadRequest request = {HTTP_METHOD_GET, url.data(), int32_t(url.size()),
                             HTTP_SEND_11,    nullptr,    false};
  StrBuf head = nullptr;
  StrBuf connect = nullptr;
  HttpVersionId sent;
  // Composing has to succeed first, which shows that the failure below comes from the line limit
  // given to Http_FinishHead: "GET /abcdef HTTP/1.1" has 20 characters against 10.
  ASSERT_EQ(Http_ComposeHead(request, s, route, &head, &connect, &sent), 0);
  EXPECT_EQ(Http_FinishHead(head, s.header_mask, -1, HTTP_BODY_FORM, nullptr, 10),
            HTTP_HEAD_LINE_TOO_LONG);
  Mem_FreeHandle(head);
  // In turn: no host, user information with no host after it, a port above 65535, and a port that
  // isn't a number.
  for (const char* bad : {"http:///path", "http://user@/", "http://h:99999/", "http://h:x/"}) {
    EXPECT_EQ(Http_RouteRequest(bad, int32_t(strlen(bad)), s, &route), HTTP_HEAD_BAD_URL) << bad;
  }
}

// curl, sending to a python3 listener that records the head, agrees on the
// request line and Host for a direct request with a port and for the proxy's
// absolute form.
const char kListener[] = R"(
import socket, subprocess, sys
def capture(args):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
    port = s.getsockname()[1]
    cmd = [a.replace("PORT", str(port)) for a in args]
    p = subprocess.Popen(["curl", "-s", "-m", "5", "-o", "/dev/null"] + cmd)
    c, _ = s.accept(); data = b""
    while b"\r\n\r\n" not in data:
        d = c.recv(4096)
        if not d: break
        data += d
    c.sendall(b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"); c.close(); p.wait()
    lines = data.split(b"\r\n")
    host = [l for l in lines if l.lower().startswith(b"host:")][0]
    return (lines[0] + b"|" + host).decode()
print(capture(["http://127.0.0.1:PORT/a/b?c=d"]))
print(capture(["-x", "http://127.0.0.1:PORT", "http://www.test:8080/p?q"]))
print(capture(["-0", "-x", "http://127.0.0.1:PORT", "http://www.test/"]))
)";

TEST(RequestHead, AgreesWithCurl) {
  PythonFiles files;
  bool ok = false;
  std::string out = files.Run(kListener, "", &ok);
  ASSERT_FALSE(!ok || out.empty()) << "python3 and curl are needed for the comparison";
  std::string port = out.substr(out.find("127.0.0.1:") + 10);
  port = port.substr(0, port.find_first_not_of("0123456789"));
  HttpHeadSettings s = Settings();
  // Builds the "request line|Host line" form that the listener prints. Adding 2 to the match steps
  // over the CR LF in front of Host. The head must contain a Host line, since a failed search
  // isn't handled.
  auto first_and_host = [](const std::string& head) {
    std::string line = head.substr(0, head.find("\r\n"));
    size_t at = head.find("\r\nHost: ");
    return line + "|" + head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
  };
  // The newline after each entry matches python's print, and the order must follow the listener's
  // three captures because the whole output is compared at once.
  std::string expected =
      first_and_host(Compose("http://127.0.0.1:" + port + "/a/b?c=d", s).head) + "\n";
  s.use_proxy = true;
  s.http11_via_proxy = true;
  expected += first_and_host(Compose("http://www.test:8080/p?q", s).head) + "\n";
  // The third capture runs curl with -0, so the proxy request has to go back to HTTP/1.0.
  s.http11_via_proxy = false;
  expected += first_and_host(Compose("http://www.test/", s).head) + "\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
