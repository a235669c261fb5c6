// Whole exchanges on 127.0.0.1: heads composed by the request head builder,
// sent through the connection manager, answers read by the response machine.
// python3's http.server (GET, and a POST it refuses), nginx with gzip on
// (a chunked gzip body decoded byte for byte, and a kept-alive connection
// reused) and openssl s_server -www over https.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/ssl_context.h"
#include "crypto/tests/ssl_peer.h"
#include "net/http_request_head.h"
#include "net/http_response.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"

namespace {

using sslpeer::Server;

using httppeers::Drive;
using httppeers::g_opened;
using httppeers::kLoopback;

// What one Run saw. status stays -1 and head stays empty when the response ended before its
// headers were complete.
struct Exchange {
  int32_t result = 0;
  int32_t status = -1;
  std::string head;
  std::string body;
  uint32_t flags = 0;
};

// The connection manager lives as long as the test, so a connection that one Run leaves alive can
// serve the next. The tests check this through g_opened.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Http_ConnInit(&m_);
    httppeers::CountOpens(&m_);
    ASSERT_TRUE(files_.ok());
    page_ = httppeers::TestPage();
  }
  void TearDown() override { Http_ConnCloseAll(&m_); }

  // One request on a new slot: compose, send, read the response, release.
  Exchange Run(const std::string& url, HttpMethod method, const std::string& body, int port,
               bool ssl = false) {
    Exchange out;
    HttpHeadSettings s = {};
    // Both schemes get the peer's port, so the same settings serve the http and the https test.
    s.http_port = port;
    s.https_port = port;
    s.user_agent = "Larkspan-test";
    // Sets every bit of the mask, which is given to Http_FinishHead below.
    std::memset(s.header_mask, 0xFF, sizeof s.header_mask);
    HttpRoute route;
    EXPECT_EQ(Http_RouteRequest(url.data(), int32_t(url.size()), s, &route), 0);
    HttpHeadRequest request = {method,       url.data(), int32_t(url.size()),
                               HTTP_SEND_11, nullptr,    false};
    StrBuf head = nullptr;
    StrBuf connect = nullptr;
    HttpVersionId sent;
    EXPECT_EQ(Http_ComposeHead(request, s, route, &head, &connect, &sent), 0);
    // The body length is -1 when there is no body to announce. A POST always passes its real size,
    // even when that is 0.
    EXPECT_EQ(
        Http_FinishHead(head, s.header_mask,
                        body.empty() && method != HTTP_METHOD_POST ? -1 : int64_t(body.size()),
                        HTTP_BODY_TEXT, nullptr, -1),
        0);
    // Copies the head out of its buffer before that is freed, and joins the body to it so that one
    // send loop covers both.
    std::string bytes =
        std::string(static_cast<const char*>(*head), size_t(Str_BufLength(head))) + body;
    Mem_FreeHandle(head);

    StrAtom host = Str_AtomFromCStr("localhost");
    int32_t slot = Http_ConnTakeSlot(&m_);
    EXPECT_EQ(Http_ConnAttach(&m_, slot, &kLoopback, port, 0, ssl ? 1 : 0, 0, host, port), 0);
    EXPECT_EQ(Drive([&] { return Http_ConnWaitConnected(&m_, slot); }), 0);
    EXPECT_EQ(Http_ConnSendTunnel(&m_, slot, nullptr, 0), 0);
    // A kept-alive https connection has already finished its handshake, so only a connection not
    // yet in that state attaches SSL and shakes hands.
    if (ssl && Http_ConnTunnelState(&m_, slot) != HTTP_TUNNEL_SSL_DONE) {
      EXPECT_EQ(Http_ConnAttachSsl(&m_, slot, 0), 0);
      EXPECT_EQ(Drive([&] { return Http_ConnHandshake(&m_, slot); }), 0);
    }
    size_t done = 0;
    // One send may take only part of the bytes, so each round goes on from done. A result of zero
    // or less ends the loop.
    while (done < bytes.size()) {
      int32_t r = Drive([&] {
        return Http_ConnSend(&m_, slot, bytes.data() + done, int32_t(bytes.size() - done));
      });
      if (r <= 0) break;
      done += size_t(r);
    }
    EXPECT_EQ(Http_ConnRequestSent(&m_, slot), 0);

    // The response's source and hooks both reach the connection through this local, so the
    // response has to be freed before Run returns.
    HttpConnBinding binding = {&m_, slot};
    auto* response = new HttpResponse;
    // The last value tells the reader that a HEAD answer has no body. Without it the reader would
    // wait for the bytes that the Content-Length announces.
    Http_ResponseInit(response, Http_ConnResponseSource(&binding), Http_ConnResponseHooks(&binding),
                      {-1, 0, false, false, method == HTTP_METHOD_HEAD});
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    uint8_t buffer[3000];
    // Reads on while the answer is HTTP_BODY_MORE or HTTP_BODY_WAIT_TURN, and sleeps only after a
    // read without bytes. When the deadline passes, the unfinished result stays in out.result, and
    // the tests that expect 0 there fail instead of hanging.
    for (;;) {
      int32_t delivered = 0;
      out.result = Http_ReadResponse(response, buffer, sizeof buffer, &delivered);
      out.body.append(reinterpret_cast<char*>(buffer), size_t(delivered));
      if (out.result != HTTP_BODY_MORE && out.result != HTTP_BODY_WAIT_TURN) break;
      if (std::chrono::steady_clock::now() > deadline) break;
      if (delivered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The head belongs to the response, so it is copied here, before Http_ResponseFree.
    if (response->flags & HTTP_RSP_HEADERS) {
      out.status = response->status;
      out.head.assign(response->head, size_t(response->head_bytes));
    }
    out.flags = response->flags;
    Http_ResponseFree(response);
    delete response;
    // The manager first hears that the response is over and then gets the slot back; the
    // kept-alive tests rely on the connection still being usable after this pair.
    Http_ConnResponseDone(&m_, slot);
    Http_ConnRelease(&m_, slot);
    Str_AtomRelease(host);
    return out;
  }

  HttpConnManager m_;
  PythonFiles files_;
  std::string page_;
};

// Covers GET, reuse of the connection, HEAD and a refused POST. The 501 is a complete exchange, so
// its result is 0 just like a successful one.
TEST_F(ExchangeTest, PythonServerGetAndPost) {
  files_.Write("page.txt", page_);
  Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  Exchange get = Run(base + "/page.txt", HTTP_METHOD_GET, "", server.port());
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, page_);
  Exchange again = Run(base + "/page.txt", HTTP_METHOD_GET, "", server.port());
  EXPECT_EQ(again.body, page_);
  EXPECT_EQ(g_opened, 1);  // the kept-alive connection served both
  Exchange head = Run(base + "/page.txt", HTTP_METHOD_HEAD, "", server.port());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  Exchange post = Run(base + "/page.txt", HTTP_METHOD_POST, "a=1&b=2", server.port());
  EXPECT_EQ(post.result, 0);
  EXPECT_EQ(post.status, 501);  // http.server has no POST
}

TEST_F(ExchangeTest, NginxGzipChunkedAndKeptAlive) {
  Server server;
  // A minimum length of 1 makes nginx compress even a small page. It does so while sending and
  // cannot know the size beforehand, hence the chunked coding.
  ASSERT_TRUE(httppeers::StartNginx(files_, &server,
                                    " gzip on; gzip_min_length 1; gzip_types text/plain;\n"
                                    " types { text/plain txt; }\n"));
  files_.Write("www/page.txt", page_);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The second round must decode the same bytes over the same connection, which works only if the
  // first round consumed the chunked body up to its end.
  for (int i = 0; i < 2; ++i) {
    Exchange get = Run(base + "/page.txt", HTTP_METHOD_GET, "", server.port());
    EXPECT_EQ(get.result, 0);
    EXPECT_EQ(get.status, 200);
    EXPECT_TRUE(get.flags & HTTP_RSP_GZIP) << get.head;
    EXPECT_TRUE(get.flags & HTTP_RSP_CHUNKED) << get.head;
    EXPECT_EQ(get.body, page_);
  }
  EXPECT_EQ(g_opened, 1);
  Exchange post = Run(base + "/page.txt", HTTP_METHOD_POST, "a=1", server.port());
  EXPECT_EQ(post.result, 0);
  // nginx does not take a POST for a static file. The exchange itself still completes.
  EXPECT_EQ(post.status, 405);
  Exchange missing = Run(base + "/none", HTTP_METHOD_GET, "", server.port());
  EXPECT_EQ(missing.status, 404);
}

// The page has no length and ends when the server closes, so this covers a body ended by the
// connection over TLS.
TEST_F(ExchangeTest, HttpsToOpenSslServer) {
  ASSERT_TRUE(sslpeer::Certs::Made());
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, 7));
  ASSERT_TRUE(httppeers::TrustTestCa(&context));
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  m_.ssl_context = &context;
  Server server;
  // The server is held to TLS 1.0, which newer OpenSSL releases offer only at security level 0.
  ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1",
                            "-cipher", "DEFAULT:@SECLEVEL=0", "-cert", certs.dir + "/server.pem",
                            "-key", certs.dir + "/server.key", "-www", "-quiet"}));
  Exchange get = Run("https://localhost:" + std::to_string(server.port()) + "/", HTTP_METHOD_GET,
                     "", server.port(), true);
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.head.substr(0, 15), "HTTP/1.0 200 ok");
  // The status page ends when the server closes: the whole page arrives.
  EXPECT_EQ(get.body.substr(0, 12), "<HTML><BODY ") << get.body.substr(0, 300);
  EXPECT_NE(get.body.find("</BODY></HTML>"), std::string::npos)
      << get.body.substr(get.body.size() > 300 ? get.body.size() - 300 : 0);
  // The context is a local of this test. Connections that use it must be closed before it is
  // ended, and TearDown would run too late for that.
  Http_ConnCloseAll(&m_);
  Ssl_TermContext(&context);
}

}  // namespace
