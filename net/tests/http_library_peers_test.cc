// The HTTP library end to end on 127.0.0.1, every exchange run through its
// request and response machines: python3's http.server and a small python3
// peer that echoes request heads and bodies, sets cookies and asks for Basic
// credentials; nginx with gzip; https to openssl s_server and gnutls-serv;
// tinyproxy for plain proxying, CONNECT tunnels and a 407 with Basic.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "crypto/ssl_context.h"
#include "crypto/tests/ssl_peer.h"
#include "net/http_headers.h"
#include "net/http_library.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"

namespace {

using sslpeer::Server;

// Answers GET /head with the request head it received, byte for byte;
// POST with "type|body"; GET /set with a cookie; GET /private/ only with
// user:secret; anything else with the Cookie it was sent.
const char kEchoPeer[] = R"(
import base64, socket, sys, threading
def serve(c):
    data = b""
    while True:
        while b"\r\n\r\n" not in data:
            more = c.recv(65536)
            if not more:
                return c.close()
            data += more
        head, data = data.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            fields[name.strip().lower()] = value.strip()
        length = int(fields.get(b"content-length", b"0"))
        while len(data) < length:
            data += c.recv(65536)
        body, data = data[:length], data[length:]
        method, path = lines[0].split(b" ")[:2]
        path = path.split(b"?")[0]
        extra = b""
        code = b"200 OK"
        if path.endswith(b"/head"):
            reply = head + b"\r\n\r\n"
        elif method == b"POST":
            reply = fields.get(b"content-type", b"") + b"|" + body
        elif path.endswith(b"/set"):
            reply = b"set"
            extra = b"Set-Cookie: session=abc; Path=/\r\n"
        elif path.endswith(b"/private/"):
            good = b"Basic " + base64.b64encode(b"user:secret")
            if fields.get(b"authorization") == good:
                reply = b"welcome"
            else:
                code = b"401 Unauthorized"
                reply = b"no"
                extra = b'WWW-Authenticate: Basic realm="lark"\r\n'
        else:
            reply = b"cookie=" + fields.get(b"cookie", b"none")
        c.sendall(b"HTTP/1.1 " + code + b"\r\n" + extra + b"Content-Length: " +
                  str(len(reply)).encode() + b"\r\n\r\n" + reply)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// This ends in its own line break, so it can be joined between the request line and "Host:" when a
// test spells out a whole expected head.
const char kAccept[] =
    "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";

// Holds copies, so a test can look at the answer after Fetch has deleted the request. A result of
// 0 means the exchange itself worked, even when the status is an error such as 501.
struct Outcome {
  int32_t result = -99;
  int32_t status = -1;
  std::string head;
  std::string body;
};

// One library lives through a whole test, so connections, cookies and credentials carry over from
// one Fetch to the next. Each test gets a fresh fixture and starts with none of them.
class PeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Http_InitLibrary(lib_));
    // Installed before the first Fetch, since tests compare g_opened with an exact number of
    // connections.
    httppeers::CountOpens(&lib_->connections);
    ASSERT_TRUE(files_.ok());
    page_ = httppeers::TestPage();
  }
  // The library is freed while the context UseSsl gave it still exists. ssl_ stays null in the
  // tests that use plain http only.
  void TearDown() override {
    Http_FreeLibrary(lib_);
    delete lib_;
    if (ssl_) {
      Ssl_TermContext(ssl_);
      delete ssl_;
    }
  }

  ::testing::AssertionResult UseSsl() {
    // Failing here hands the certificate helper's own message to the caller's ASSERT_TRUE, instead
    // of a handshake error much later.
    if (::testing::AssertionResult made = sslpeer::Certs::Made(); !made) return made;
    ssl_ = new SslContext;
    // The order matters: the CA is added only to a context that was set up, and the library
    // receives the context only after both steps succeeded.
    if (!Ssl_InitContext(ssl_, 7) || !httppeers::TrustTestCa(ssl_))
      return ::testing::AssertionFailure() << "the SSL context would not take the test CA";
    Http_SetSslContext(lib_, ssl_);
    return ::testing::AssertionSuccess();
  }

  void UseProxy(int port) {
    StrAtom host = Str_AtomFromCStr("127.0.0.1");
    // Both the plain and the secure proxy port are the same listener. The no-proxy list is empty,
    // so loopback destinations go through the proxy too.
    ASSERT_TRUE(Http_SetProxy(lib_, host, port, port, ""));
    Str_AtomRelease(host);
    // Naming a proxy does not switch it on; this bit does. HeadsAgreeWithCurl clears it to go
    // direct again.
    lib_->options |= HTTP_OPT_USE_PROXY;
  }

  ::testing::AssertionResult StartEcho(Server* server) {
    // The script has to be on disk before python3 starts. "{port}" is filled in by Server and
    // reaches the script as sys.argv[1].
    files_.Write("echo.py", kEchoPeer);
    return server->Start({"python3", files_.folder() + "/echo.py", "{port}"});
  }

  // Prepares, sends and reads one request to the end.
  Outcome Fetch(const std::string& url, HttpMethod method = HTTP_METHOD_GET,
                const std::string* body = nullptr, const char* extra = nullptr) {
    Outcome o;
    HttpRequest* r = Http_NewRequest(lib_);
    StrAtom u = Str_AtomFromCStr(url.c_str());
    // A request refused at this point leaves a nonzero result, which skips both the body and the
    // loop below.
    o.result = Http_SetRequest(r, method, u, extra, nullptr, HTTP_SEND_11, 0, 0,
                               HTTP_SSL_DEFAULT_PROTOCOLS);
    Str_AtomRelease(u);
    if (o.result == 0 && body) {
      // This encoding is what makes the echo peer's answer to a POST begin with
      // "application/x-www-form-urlencoded|".
      o.result = Http_SetRequestData(r, POST_URL_ENCODED, body->data(), int32_t(body->size()));
    }
    // Bounds the whole exchange. When it runs out the loop ends with the result still 0, so a
    // stall is seen in the status, head or body that the test checks.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    uint8_t buffer[3000];
    while (o.result == 0 && std::chrono::steady_clock::now() < deadline) {
      int32_t n = 0;
      // One step per pass: the request machine until the response state is reached, the response
      // machine from then on. While sending, n stays 0 and the append below adds nothing.
      int32_t result = Http_GetState(r) < HTTP_STATE_RESPONSE
                           ? Http_RunRequest(r, nullptr)
                           : Http_ReadResponse(r, buffer, sizeof buffer, &n, nullptr);
      // Appended before the state is looked at, because the read that ends the response can also
      // deliver its last bytes.
      o.body.append(reinterpret_cast<char*>(buffer), size_t(n));
      // Tested before the result code, so a request that reached its end keeps result 0.
      if (Http_GetState(r) == HTTP_STATE_CLOSED) break;
      // -2 and -3 ask for another try later, and 0 means there may be more to do. Any other value
      // is final and is what the caller sees.
      if (result != -2 && result != -3 && result != 0) {
        o.result = result;
        break;
      }
      // Sleeps only when a step brought no body bytes, so a long body is read without pauses and
      // an idle socket does not spin the processor.
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    o.status = Http_GetStatusCode(r);
    // The head belongs to the request, so it is copied by its length before the deletion below. It
    // is null when no head arrived.
    if (const char* head = Http_GetResponseHead(r)) {
      o.head.assign(head, size_t(Http_GetResponseHeadLength(r)));
    }
    Http_DeleteRequest(r);
    return o;
  }

  // Made anew with each fixture and deleted in TearDown, after Http_FreeLibrary has released what
  // it holds.
  HttpLibrary* lib_ = new HttpLibrary;
  SslContext* ssl_ = nullptr;
  PythonFiles files_;
  std::string page_;
};

TEST_F(PeersTest, PythonHttpServer) {
  files_.Write("page.txt", page_);
  Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  for (int i = 0; i < 2; ++i) {
    Outcome get = Fetch(base + "/page.txt");
    EXPECT_EQ(get.result, 0);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, page_);
  }
  EXPECT_EQ(httppeers::g_opened, 1);  // kept alive for the second
  std::string form = "a=1&b=2";
  Outcome post = Fetch(base + "/page.txt", HTTP_METHOD_POST, &form);
  EXPECT_EQ(post.result, 0);
  // python3's file handler has no POST method and answers 501. That is an ordinary response to the
  // library, hence result 0 above.
  EXPECT_EQ(post.status, 501);
}

// Heads and bodies as the peer received them; cookies and credentials
// through the jar and the store.
TEST_F(PeersTest, EchoPeerHeadsBodiesCookiesCredentials) {
  Server server;
  ASSERT_TRUE(StartEcho(&server));
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  std::string base = "http://" + host;
  // The peer cuts the query off before matching "/head" but echoes the head uncut, so "?x=1" must
  // show up in the reply.
  Outcome head = Fetch(base + "/a/head?x=1");
  EXPECT_EQ(head.status, 200);
  // Comparing the whole text fixes the order of the lines as well as their content. Host carries
  // the port because it is not the default one.
  EXPECT_EQ(head.body, "GET /a/head?x=1 HTTP/1.1\r\n" + std::string(kAccept) + "Host: " + host +
                           "\r\nUser-Agent: KOVA HTTP Stream Library\r\n"
                           "Connection: Keep-Alive\r\nAccept-Encoding: deflate, gzip\r\n\r\n");
  // Larger than the peer's 65536-byte recv and Fetch's 3000-byte buffer. The echoed 100034 bytes,
  // 34 of them the type and "|", take at least 34 reads.
  std::string body(100000, 'p');
  // Every seventh byte becomes a letter that depends on its offset: 0 gives 'a', 7 gives 'h', 28
  // gives 'c'. The pattern repeats after 182 bytes, so bytes from a wrong offset do not pass as
  // easily as in a run of equal letters.
  for (size_t i = 0; i < body.size(); i += 7) body[i] = char('a' + i % 26);
  Outcome post = Fetch(base + "/form", HTTP_METHOD_POST, &body);
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "application/x-www-form-urlencoded|" + body);

  // The order is the test: no cookie before "/set", then the cookie on "/other", which "Path=/"
  // covers.
  EXPECT_EQ(Fetch(base + "/other").body, "cookie=none");
  EXPECT_EQ(Fetch(base + "/set").body, "set");
  EXPECT_EQ(Fetch(base + "/other").body, "cookie=session=abc");

  Outcome refused = Fetch(base + "/private/");
  EXPECT_EQ(refused.status, 401);
  ASSERT_NE(refused.head.find("WWW-Authenticate: Basic realm=\"lark\""), std::string::npos);
  StrAtom url = Str_AtomFromCStr((base + "/private/").c_str());
  // The 0 after the URL stores a login for the server itself; the tinyproxy test passes 1 for the
  // proxy. The realm repeats the one in the challenge checked above.
  ASSERT_TRUE(Http_AddCredentials(lib_, url, 0, AUTH_BASIC, "user", "wrong", "lark",
                                  "realm=\"lark\"", 0, 0));
  EXPECT_EQ(Fetch(base + "/private/").status, 401);
  EXPECT_EQ(Http_FindCredential(lib_, url, 0, nullptr), nullptr);  // refused: forgotten
  // Has to be added anew, because the refusal removed the earlier entry. The final lookup shows
  // that an accepted login stays stored.
  ASSERT_TRUE(Http_AddCredentials(lib_, url, 0, AUTH_BASIC, "user", "secret", "lark",
                                  "realm=\"lark\"", 0, 0));
  Outcome welcome = Fetch(base + "/private/");
  EXPECT_EQ(welcome.status, 200);
  EXPECT_EQ(welcome.body, "welcome");
  EXPECT_NE(Http_FindCredential(lib_, url, 0, nullptr), nullptr);
  Str_AtomRelease(url);
}

// The extra configuration maps .txt to text/plain, names that type for compression and lowers the
// size limit to one byte, so the page qualifies whatever its length.
TEST_F(PeersTest, NginxGzipAndPost) {
  Server server;
  ASSERT_TRUE(httppeers::StartNginx(files_, &server,
                                    " gzip on; gzip_min_length 1; gzip_types text/plain;\n"
                                    " types { text/plain txt; }\n"));
  files_.Write("www/page.txt", page_);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // nginx compresses on the fly and gives no Content-Length. The second round works on the same
  // connection only if the first stopped exactly at the end of the chunked body.
  for (int i = 0; i < 2; ++i) {
    Outcome get = Fetch(base + "/page.txt");
    EXPECT_EQ(get.status, 200);
    // Without this check, a page sent uncompressed would pass the body comparison and decoding
    // would go untested.
    EXPECT_NE(get.head.find("Content-Encoding: gzip"), std::string::npos) << get.head;
    EXPECT_EQ(get.body, page_);
  }
  EXPECT_EQ(httppeers::g_opened, 1);
  std::string form = "a=1";
  // nginx refuses a POST to a static file with 405.
  EXPECT_EQ(Fetch(base + "/page.txt", HTTP_METHOD_POST, &form).status, 405);
  EXPECT_EQ(Fetch(base + "/none").status, 404);
}

TEST_F(PeersTest, HttpsToOpenSslServer) {
  ASSERT_TRUE(UseSsl());
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  Server server;
  // Recent OpenSSL accepts TLS 1.0 only at security level 0, hence the cipher string. With -www
  // the server answers a GET with a status page.
  ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1",
                            "-cipher", "DEFAULT:@SECLEVEL=0", "-cert", certs.dir + "/server.pem",
                            "-key", certs.dir + "/server.key", "-www", "-quiet"}));
  // "localhost" goes through the resolver, and the certificate names it.
  Outcome get = Fetch("https://localhost:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body.substr(0, 12), "<HTML><BODY ");
  // s_server gives no length and ends its page by closing, so the closing tags show that the body
  // was read up to that close.
  EXPECT_NE(get.body.find("</BODY></HTML>"), std::string::npos);
}

// gnutls-serv listens on every interface, so the test runs again in a
// network namespace of its own where only loopback exists; where no such
// namespace can be made, it runs here.
TEST_F(PeersTest, HttpsToGnutlsServer) {
  ASSERT_EQ(access("/usr/bin/gnutls-serv", X_OK), 0) << "gnutls-serv is missing";
  // The variable marks the inner run, which would otherwise start itself again without end. The
  // trial command shows whether a namespace can be made; loopback starts out down in a new one and
  // must be brought up.
  if (!std::getenv("LARK_ISOLATED_NET") &&
      system("unshare -n sh -c 'ip link set lo up' > /dev/null 2>&1") == 0) {
    char self[4096];
    // readlink writes no terminating zero, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The filter limits the inner run to this one test, and stderr is merged so that its
    // complaints appear in the outer failure message.
    std::string command = std::string(
                              "unshare -n sh -c 'ip link set lo up && LARK_ISOLATED_NET=1 "
                              "exec \"") +
                          self + "\" --gtest_filter=PeersTest.HttpsToGnutlsServer' 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char line[512];
    while (fgets(line, sizeof line, child)) output += line;
    int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    // A filter that matches no test also exits with 0, so the exit status alone would not show
    // that the inner test ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  ASSERT_TRUE(UseSsl());
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  Server server;
  // The priority string removes every protocol version and then adds back TLS 1.0 alone.
  ASSERT_TRUE(server.Start({"gnutls-serv", "--http", "--port", "{port}", "--x509certfile",
                            certs.dir + "/server.pem", "--x509keyfile", certs.dir + "/server.key",
                            "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.0:%COMPAT"}));
  Outcome get = Fetch("https://localhost:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.status, 200);
  EXPECT_NE(get.body.find("GnuTLS"), std::string::npos) << get.body.substr(0, 300);
}

// tinyproxy started on a temporary folder with extra configuration lines;
// a failure with its complaint when it did not start.
::testing::AssertionResult StartTinyproxy(const PythonFiles& files, Server* server,
                                          const std::string& extra) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0)
    return ::testing::AssertionFailure() << "/usr/bin/tinyproxy is missing (make deps installs it)";
  // The file is written before the port is known to this code, so it holds the marker @PORT@. With
  // port 4000, Server turns the sed command into s/@PORT@/4000/ and the first line becomes "Port
  // 4000".
  files.Write("tinyproxy.in",
              "Port @PORT@\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
              "Allow 127.0.0.1\nLogLevel Critical\n" +
                  extra);
  const std::string root = files.folder();
  // -d keeps tinyproxy in the foreground and exec puts it in the shell's place, so the process
  // Server started is the proxy itself.
  return server->Start({"sh", "-c",
                        "sed 's/@PORT@/{port}/' " + root + "/tinyproxy.in > " + root +
                            "/tinyproxy.conf && exec /usr/bin/tinyproxy -d -c " + root +
                            "/tinyproxy.conf"});
}

TEST_F(PeersTest, ThroughTinyproxy) {
  Server proxy;
  ASSERT_TRUE(StartTinyproxy(files_, &proxy, "DisableViaHeader Yes\n"));
  Server echo;
  ASSERT_TRUE(StartEcho(&echo));
  UseProxy(proxy.port());
  std::string host = "127.0.0.1:" + std::to_string(echo.port());
  Outcome head = Fetch("http://" + host + "/head");
  EXPECT_EQ(head.status, 200);
  // The proxy took the absolute form and passed the origin form on.
  EXPECT_EQ(head.body.substr(0, 20), "GET /head HTTP/1.0\r\n") << head.body;
  EXPECT_NE(head.body.find("User-Agent: KOVA HTTP Stream Library\r\n"), std::string::npos);
  std::string form = "x=1";
  EXPECT_EQ(Fetch("http://" + host + "/form", HTTP_METHOD_POST, &form).body,
            "application/x-www-form-urlencoded|x=1");

  // https through a CONNECT tunnel.
  ASSERT_TRUE(UseSsl());
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  Server tls;
  ASSERT_TRUE(tls.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1", "-cipher",
                         "DEFAULT:@SECLEVEL=0", "-cert", certs.dir + "/server.pem", "-key",
                         certs.dir + "/server.key", "-www", "-quiet"}));
  // The proxy option is still on, so this request goes to the proxy first. TLS runs inside the
  // tunnel, and the certificate is the one of the server behind it.
  Outcome get = Fetch("https://localhost:" + std::to_string(tls.port()) + "/");
  EXPECT_EQ(get.status, 200);
  EXPECT_NE(get.body.find("</BODY></HTML>"), std::string::npos) << get.body.substr(0, 300);
}

// A proxy asking for Basic credentials: a plain request and a CONNECT are
// answered 407; with the credentials stored, both go through.
TEST_F(PeersTest, TinyproxyAsksForCredentials) {
  Server proxy;
  ASSERT_TRUE(StartTinyproxy(files_, &proxy, "BasicAuth user secret\n"));
  ASSERT_TRUE(UseSsl());
  Server echo;
  ASSERT_TRUE(StartEcho(&echo));
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  Server tls;
  ASSERT_TRUE(tls.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1", "-cipher",
                         "DEFAULT:@SECLEVEL=0", "-cert", certs.dir + "/server.pem", "-key",
                         certs.dir + "/server.key", "-www", "-quiet"}));
  UseProxy(proxy.port());
  std::string plain = "http://127.0.0.1:" + std::to_string(echo.port()) + "/other";
  std::string secure = "https://localhost:" + std::to_string(tls.port()) + "/";
  // The first round stores nothing, so both kinds of request are refused; the second round repeats
  // them with the credential in place.
  for (const std::string& url : {plain, secure}) {
    SCOPED_TRACE(url);
    Outcome refused = Fetch(url);
    EXPECT_EQ(refused.status, 407);
    EXPECT_EQ(refused.body.empty(), url == secure);  // a tunnel's refusal shows no body
    EXPECT_NE(refused.head.find("Proxy-Authenticate: Basic"), std::string::npos) << refused.head;
  }
  // One credential for the proxy serves both: its two ports are the same.
  StrAtom u = Str_AtomFromCStr(plain.c_str());
  ASSERT_TRUE(Http_AddCredentials(lib_, u, 1, AUTH_BASIC, "user", "secret", "Tinyproxy",
                                  "realm=\"Tinyproxy\"", 0, 0));
  Str_AtomRelease(u);
  for (const std::string& url : {plain, secure}) {
    SCOPED_TRACE(url);
    Outcome through = Fetch(url);
    EXPECT_EQ(through.status, 200);
    EXPECT_FALSE(through.body.empty());
  }
}

// The request line and Host line that our library and curl send to a socat
// listener agree, directly (with and without a port in the URL), through a
// proxy (absolute target) and for a CONNECT tunnel.
TEST_F(PeersTest, HeadsAgreeWithCurl) {
  ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is missing (make deps installs it)";
  ASSERT_EQ(access("/usr/bin/curl", X_OK), 0) << "curl is missing (make deps installs it)";
  struct Case {
    const char* name;
    bool proxy;
    const char* url;   // {port}: the listener's
    const char* curl;  // curl's arguments besides the URL
  } const cases[] = {
      {"port in the URL", false, "http://127.0.0.1:{port}/a/b?c=d", ""},
      {"default port", false, "http://127.0.0.1/x", "--connect-to ::127.0.0.1:{port}"},
      {"proxy", true, "http://origin.test:8080/a?b", "-x http://127.0.0.1:{port}"},
      {"CONNECT", true, "https://origin.test/s", "-x http://127.0.0.1:{port}"},
  };
  lib_->options |= HTTP_OPT_HTTP11_VIA_PROXY;  // curl keeps HTTP/1.1 through a proxy
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file, numbered by its place in the table: capture-0 to capture-3.
    std::string capture = files_.folder() + "/capture-" + std::to_string(&c - cases);
    Server listener;
    // -u copies from the socket to the file only, so no client gets an answer. fork accepts a
    // second connection, since our library and curl connect one after the other.
    ASSERT_TRUE(listener.Start({"socat", "-u", "TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                                "OPEN:" + capture + ",creat,append"}));
    auto fill = [&](std::string text) {
      // Replaces each "{port}", six characters long, with the listener's number. Text without it,
      // such as the empty curl arguments, comes back unchanged.
      for (size_t at; (at = text.find("{port}")) != std::string::npos;) {
        text.replace(at, 6, std::to_string(listener.port()));
      }
      return text;
    };
    // The request line and the Host line of what arrived, once a whole
    // head is there.
    auto captured = [&] {
      std::string bytes;
      for (int i = 0; i < 3000 && bytes.find("\r\n\r\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read takes a name relative to the folder, so the folder and the slash after it are cut
        // off.
        bytes = files_.Read(capture.substr(files_.folder().size() + 1));
      }
      // Removed so that the next call sees only the other client's bytes; socat creates the file
      // again for the next connection.
      std::filesystem::remove(capture);
      size_t first = bytes.find("\r\n");
      size_t host = bytes.find("\r\nHost:");
      // An incomplete head is returned as it came, so that a failure message shows it.
      if (first == std::string::npos || host == std::string::npos) return bytes;
      // Both lines keep their line ends. In "GET /x HTTP/1.1", then "Host: a", first and host are
      // both 15, the Host line starts at 17 and ends at 24, and the length 24 - 15 = 9 is its 7
      // characters plus 2.
      return bytes.substr(0, first + 2) +
             bytes.substr(host + 2, bytes.find("\r\n", host + 2) - host);
    };
    // A URL without a port connects here, while its text stays free of one. curl gets the same
    // effect from --connect-to.
    lib_->http_port = listener.port();
    // An earlier case may have left the proxy on.
    lib_->options &= ~HTTP_OPT_USE_PROXY;
    if (c.proxy) UseProxy(listener.port());
    HttpRequest* r = Http_NewRequest(lib_);
    StrAtom url = Str_AtomFromCStr(fill(c.url).c_str());
    ASSERT_EQ(Http_SetRequest(r, HTTP_METHOD_GET, url, nullptr, nullptr, HTTP_SEND_11, 0, 0,
                              HTTP_SSL_DEFAULT_PROTOCOLS),
              0);
    Str_AtomRelease(url);
    if (c.proxy) {
      // The proxy's name is numeric: nothing to resolve.
    } else {
      NetAddress loopback = httppeers::kLoopback;
      StrAtom host = Str_AtomFromCStr("127.0.0.1");
      // The cached entry never expires and gives the host's address without asking the resolver.
      Http_AddDnsCache(lib_, host, &loopback, 0xFFFFFFFF);
      Str_AtomRelease(host);
    }
    int32_t result = -2;
    // Sending is enough, as the listener never replies. Starting from -2 lets the loop run, and it
    // stops at a final result or after 2000 tries.
    for (int i = 0; i < 2000 && (result == -2 || result == -3) && Http_GetState(r) < 9; ++i) {
      result = Http_RunRequest(r, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken while the request still exists, so its connection is not closed before the bytes are
    // in the file. The cleanup after it keeps this connection from being used by the next case.
    std::string ours = captured();
    Http_DeleteRequest(r);
    Http_CloseIdleConnections(lib_);
    // -m 1 ends curl's wait for an answer that never comes, and the single quotes keep the shell
    // from interpreting the "?" in the URL.
    std::string command = "curl -s -m 1 -o /dev/null " + fill(c.curl) + " '" + fill(c.url) + "'";
    // curl is expected to time out and exit nonzero, so only a failure to start the command
    // counts.
    EXPECT_NE(system(command.c_str()), -1);
    std::string theirs = captured();
    // Two empty captures would compare equal, so the Host line must be there first.
    EXPECT_NE(ours.find("\r\nHost: "), std::string::npos) << ours;
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
