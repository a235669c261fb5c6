// The connection manager end to end on 127.0.0.1: python3's http.server and
// nginx kept alive, reused and pipelined; the slot and connection limits;
// orderly close and reset seen by a python peer; idle expiry; CONNECT
// replies from a stand-in proxy; an https handshake with openssl s_server;
// a real Set-Cookie through the jar.
#include "net/http_conn.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/ssl_context.h"
#include "crypto/ssl_suites.h"
#include "crypto/tests/ssl_peer.h"
#include "net/cookie_jar.h"
#include "net/http_headers.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"

namespace {

using sslpeer::Server;

using httppeers::Drive;
using httppeers::g_opened;
using httppeers::kLoopback;

// Content-Length of a head, -1 when none.
long ContentLength(const std::string& head) {
  // The search runs on a lowercase copy, so a server may spell the header name any way. The copy
  // has the same length, so an offset found in it also fits head. The leading CRLF in the pattern
  // ties the match to the start of a header line.
  std::string lower = head;
  for (char& c : lower) c = char(tolower(c));
  size_t at = lower.find("\r\ncontent-length:");
  // The pattern is 17 characters long, so at + 17 is just past the colon, and stol skips the space
  // that follows. For "HTTP/1.1 200 OK\r\nContent-Length: 2" the match is at 15 and parsing starts
  // at 32, giving 2.
  return at == std::string::npos ? -1 : std::stol(head.substr(at + 17));
}

// Fixture for the tests here: one connection manager and one folder of server files per test. Its
// helpers cover the usual order of calls: take a slot, attach, send, receive, set keep-alive,
// release.
class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Http_ConnInit(&m_);
    httppeers::CountOpens(&m_);
    ASSERT_TRUE(files_.ok());
  }
  // An ASSERT that fails leaves the test body at once and skips its releases, so whatever is still
  // open is closed here.
  void TearDown() override { Http_ConnCloseAll(&m_); }

  // The port is passed twice, once as the port to connect to and once as the origin's own port;
  // the two differ only behind a proxy. The two zeros ask for neither https nor a CONNECT tunnel:
  // the handshake test passes 1, 0 there and the proxy test 1, 1. A null host is enough for plain
  // http.
  int32_t Attach(int32_t slot, int port, int pipelining = 0, StrAtom host = nullptr) {
    return Http_ConnAttach(&m_, slot, &kLoopback, port, pipelining, 0, 0, host, port);
  }

  // Connects (when new), sends the request and marks it sent.
  void Send(int32_t slot, const std::string& request) {
    // A failing ASSERT returns from Send alone. The calling test goes on, and its next Receive
    // then fails as well.
    ASSERT_EQ(Drive([&] { return Http_ConnWaitConnected(&m_, slot); }), 0);
    // With no CONNECT head to send, this call only takes the connection past its tunnel step,
    // which comes between connecting and the first request byte.
    ASSERT_EQ(Http_ConnSendTunnel(&m_, slot, nullptr, 0), 0);
    size_t sent = 0;
    // One call may take only part of the request, so sent is the offset of the first byte still to
    // go. A result of 0 has to fail below, as the loop would otherwise never end.
    while (sent < request.size()) {
      int32_t r = Drive([&] {
        return Http_ConnSend(&m_, slot, request.data() + sent, int32_t(request.size() - sent));
      });
      ASSERT_GT(r, 0);
      sent += size_t(r);
    }
    // Marking the request sent ends this slot's turn to send. In a pipeline the slot behind it has
    // to wait for that.
    ASSERT_EQ(Http_ConnRequestSent(&m_, slot), 0);
  }

  // Reads one whole response (head and Content-Length body) through the
  // connection buffer, consuming only its bytes.
  std::string Receive(int32_t slot) {
    // Without HTTP_READ_COPY, the read points p into the connection buffer and consumes nothing.
    // Each successful pass therefore sees the response again from its first byte, and have is
    // rebuilt instead of appended to. It follows that the whole response must fit in
    // HTTP_CONN_BUFFER bytes.
    std::string response;
    // Mode 0 lets the first read be answered from bytes already buffered, such as a pipelined
    // response that arrived together with the one before it.
    int32_t mode = 0;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      uint8_t* p = nullptr;
      int32_t r = Http_ConnRead(&m_, slot, &p, HTTP_CONN_BUFFER, mode);
      if (r == -2 || r == -3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Zero is the end of the connection and the remaining negative values are failures. Both end
      // in "(incomplete)", which then fails the caller's comparison.
      if (r <= 0) break;
      std::string have(reinterpret_cast<char*>(p), size_t(r));
      size_t head = have.find("\r\n\r\n");
      if (head != std::string::npos) {
        // The cut at head + 2 keeps the CRLF that ends the last header line. For "HTTP/1.1 200
        // OK\r\nContent-Length: 2\r\n\r\nok" head is 34, body is 2 and total is 34 + 4 + 2 = 40. A
        // head without Content-Length counts as having no body.
        long body = ContentLength(have.substr(0, head + 2));
        size_t total = head + 4 + size_t(body < 0 ? 0 : body);
        if (have.size() >= total) {
          // Bytes past total belong to the next pipelined response and must stay in the buffer.
          // The text returned comes from the copy in have, so consuming first does not disturb it.
          Http_ConnConsume(&m_, slot, int32_t(total));
          // Only a whole response is marked done. This is what lets the next slot in the pipeline
          // reach receive position 0, which Pipeline waits for.
          EXPECT_EQ(Http_ConnResponseDone(&m_, slot), 0);
          return have.substr(0, total);
        }
      }
      // The buffered bytes were not enough. Asking in mode 0 again could return the same ones, so
      // from here on the read must go to the socket for more.
      mode = HTTP_READ_SOCKET;
    }
    return "(incomplete)";
  }

  // Runs pipelined requests the way their machines would: each pass lets
  // every slot send when its turn has come, and read when its response's
  // turn has come. Answers the bodies' last six bytes, in slot order.
  std::vector<std::string> Pipeline(const std::vector<int32_t>& slots,
                                    const std::vector<std::string>& paths) {
    // slots and paths run in parallel and must have the same length. A slot not finished by the
    // deadline leaves its string empty, so the caller's comparison fails instead of the test
    // hanging.
    std::vector<std::string> out(slots.size());
    std::vector<bool> sent(slots.size(), false), done(slots.size(), false);
    size_t finished = 0;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (finished < slots.size() && std::chrono::steady_clock::now() < deadline) {
      for (size_t i = 0; i < slots.size(); ++i) {
        if (!sent[i]) {
          // Any nonzero answer leaves the slot for a later pass, so one slot that is not ready
          // does not hold up the others.
          if (Http_ConnWaitConnected(&m_, slots[i]) != 0) continue;
          Http_ConnSendTunnel(&m_, slots[i], nullptr, 0);
          std::string request = "GET " + paths[i] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
          int32_t r = Http_ConnSend(&m_, slots[i], request.data(), int32_t(request.size()));
          // These are the two call-again results, here mostly a slot whose turn to send has not
          // come. Nothing was sent, so the whole request is built and tried again on the next
          // pass.
          if (r == -2 || r == -3) continue;
          // Each request is about 40 bytes, so it is expected to go out in a single call, with no
          // loop over partial sends as in Send.
          EXPECT_EQ(r, int32_t(request.size()));
          Http_ConnRequestSent(&m_, slots[i]);
          sent[i] = true;
        } else if (!done[i] && m_.slots[slots[i]].receive_position == 0) {
          // A slot is read in a later pass than the one it sent in, so the slots behind it can
          // send before the first response is taken off the connection. Receive then blocks until
          // this response is whole.
          std::string r = Receive(slots[i]);
          // Six bytes cover a whole test body, "alpha\n" or "bravo\n".
          out[i] = r.size() >= 6 ? r.substr(r.size() - 6) : r;
          done[i] = true;
          ++finished;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
  }

  // extra must be made of whole header lines, each ending in CRLF, for example "Connection:
  // close\r\n". The CRLF added after it is the blank line that ends the head.
  std::string Get(int32_t slot, const std::string& path, const std::string& extra = "") {
    Send(slot, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    return Receive(slot);
  }

  // A completed exchange on a new slot, kept alive, then released.
  std::string Fetch(int port, const std::string& path) {
    int32_t slot = Http_ConnTakeSlot(&m_);
    EXPECT_EQ(Attach(slot, port), 0);
    std::string response = Get(slot, path);
    // Keep-alive has to be set before the release, because a release without it closes the
    // connection. The two -1 values mean that the server named neither a time-out nor a request
    // limit.
    Http_ConnSetKeepAlive(&m_, slot, 1, -1, -1);
    Http_ConnRelease(&m_, slot);
    return response;
  }

  ::testing::AssertionResult StartPythonServer(Server* server) {
    // Every server of a test serves the same folder, so starting several of them only writes the
    // same two files again.
    files_.Write("a.txt", "alpha\n");
    files_.Write("b.txt", "bravo\n");
    return httppeers::StartPythonHttpServer(files_.folder(), server);
  }

  HttpConnManager m_;
  PythonFiles files_;
};

// The two fetches use separate slots, so reuse can only come from the manager keeping the
// connection after the first release. The count of opens proves it.
TEST_F(ConnTest, PythonServerKeptAliveAndReused) {
  Server server;
  ASSERT_TRUE(StartPythonServer(&server));
  std::string first = Fetch(server.port(), "/a.txt");
  EXPECT_EQ(first.substr(0, 15), "HTTP/1.1 200 OK") << first;
  // Taking the last six characters stays in range for a failed exchange too, since "(incomplete)"
  // has twelve. A failure then shows as a mismatch and not as an exception.
  EXPECT_EQ(first.substr(first.size() - 6), "alpha\n");
  std::string second = Fetch(server.port(), "/b.txt");
  EXPECT_EQ(second.substr(second.size() - 6), "bravo\n");
  EXPECT_EQ(g_opened, 1);  // one connection for both
  // An idle kept-alive connection waits on the timer, not at once.
  int32_t next = Http_ConnService(&m_);
  EXPECT_GT(next, 0);
  EXPECT_LE(next, HTTP_IDLE_POLL_MS);
}

TEST_F(ConnTest, PythonServerPipelined) {
  Server server;
  ASSERT_TRUE(StartPythonServer(&server));
  // With a single connection allowed, the three requests below cannot spread over several and have
  // to queue on the same one.
  m_.connection_count = 1;
  Fetch(server.port(), "/a.txt");  // learns keep-alive
  int32_t slots[3];
  for (int i = 0; i < 3; ++i) {
    slots[i] = Http_ConnTakeSlot(&m_);
    // The first slot gets the idle connection and may send at once. The other two are attached as
    // well, but are told to wait behind it.
    EXPECT_EQ(Attach(slots[i], server.port(), 1), i == 0 ? 0 : HTTP_CONN_WAIT_TURN);
  }
  EXPECT_EQ(m_.slots[slots[2]].send_position, 2);
  uint8_t* p;
  // The refused "x" must not reach the wire. It would end up in front of the real request sent
  // next, and the server would answer that one with an error.
  EXPECT_EQ(Http_ConnSend(&m_, slots[1], "x", 1), HTTP_CONN_WAIT_TURN);     // not its turn
  EXPECT_EQ(Http_ConnRead(&m_, slots[1], &p, 10, 0), HTTP_CONN_WAIT_TURN);  // reads in order
  std::vector<std::string> bodies =
      Pipeline({slots[0], slots[1], slots[2]}, {"/a.txt", "/b.txt", "/a.txt"});
  EXPECT_EQ(bodies, (std::vector<std::string>{"alpha\n", "bravo\n", "alpha\n"}));
  for (int32_t s : slots) Http_ConnRelease(&m_, s);
  EXPECT_EQ(g_opened, 1);
}

TEST_F(ConnTest, NginxKeptAliveAndPipelined) {
  Server server;
  // A machine without nginx fails this test; it is not skipped.
  ASSERT_TRUE(httppeers::StartNginx(files_, &server)) << "nginx is missing or did not start";
  // The file may be written after the start because nginx opens it only when it is requested.
  files_.Write("www/a.txt", "alpha\n");
  int port = server.port();
  std::string first = Fetch(port, "/a.txt");
  EXPECT_EQ(first.substr(0, 15), "HTTP/1.1 200 OK") << first;
  // The limit is lowered only after the first fetch, and the connection which that fetch left idle
  // is the one the three slots must share.
  m_.connection_count = 1;
  int32_t slots[3];
  for (int i = 0; i < 3; ++i) {
    slots[i] = Http_ConnTakeSlot(&m_);
    EXPECT_EQ(Attach(slots[i], port, 1), i == 0 ? 0 : HTTP_CONN_WAIT_TURN);
  }
  std::vector<std::string> bodies =
      Pipeline({slots[0], slots[1], slots[2]}, {"/a.txt", "/a.txt", "/a.txt"});
  EXPECT_EQ(bodies, (std::vector<std::string>(3, "alpha\n")));
  for (int32_t s : slots) Http_ConnRelease(&m_, s);
  EXPECT_EQ(g_opened, 1);
}

TEST_F(ConnTest, SlotsAndConnectionsRunOut) {
  int32_t taken[HTTP_SLOT_COUNT];
  // The slot number is assigned inside the check, so taken is filled while each value is tested.
  for (int32_t& s : taken) EXPECT_GE(s = Http_ConnTakeSlot(&m_), 0);
  EXPECT_EQ(Http_ConnTakeSlot(&m_), HTTP_CONN_WAIT_TURN);  // the seventeenth waits
  Http_ConnRelease(&m_, taken[5]);
  // Slots are handed out in index order, so taken[5] is slot 5, and it is the only free one at
  // this point. Taking it again restores the value already in taken[5], and the loop below
  // releases every slot.
  EXPECT_EQ(Http_ConnTakeSlot(&m_), 5);
  for (int32_t s : taken) Http_ConnRelease(&m_, s);

  // Five servers, four connections: the fifth waits, then evicts an idle one.
  Server servers[5];
  // Each server has its own port, so no connection to one of them can serve a request for another.
  for (Server& s : servers) ASSERT_TRUE(StartPythonServer(&s));
  int32_t busy[4];
  for (int i = 0; i < 4; ++i) {
    busy[i] = Http_ConnTakeSlot(&m_);
    ASSERT_EQ(Attach(busy[i], servers[i].port()), 0);
  }
  int32_t fifth = Http_ConnTakeSlot(&m_);
  // All four connections belong to busy slots, so there is neither a free record nor an idle one
  // to evict. The answer is to call again, and the slot stays without a connection.
  EXPECT_EQ(Attach(fifth, servers[4].port()), HTTP_CONN_AGAIN);
  // A finished exchange, keep-alive and a release together turn the first connection into an idle
  // one, the only kind that may be evicted.
  Get(busy[0], "/a.txt");
  Http_ConnSetKeepAlive(&m_, busy[0], 1, -1, -1);
  Http_ConnRelease(&m_, busy[0]);
  EXPECT_EQ(Attach(fifth, servers[4].port()), 0);
  // The fifth slot gets the record that busy[0] used, now connected to another server. That makes
  // five opens over four records.
  EXPECT_EQ(m_.slots[fifth].connection, &m_.connections[0]);
  std::string r = Get(fifth, "/b.txt");
  EXPECT_EQ(r.substr(r.size() - 6), "bravo\n");
  EXPECT_EQ(g_opened, 5);
  for (int i = 1; i < 4; ++i) Http_ConnRelease(&m_, busy[i]);
  Http_ConnRelease(&m_, fifth);
}

// A peer that answers one request, then reports how the client closed:
// "fin" for an orderly close, "reset" for a reset.
const char kClosePeer[] = R"(
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1)
out = open(sys.argv[2], 'w')
served = 0
while served < 2:
    c, _ = s.accept(); c.settimeout(10)
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = c.recv(4096)
        if not chunk: break
        data += chunk
    if not data:
        c.close(); continue  # a probe of the port
    served += 1
    if b'/partial' in data: c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc')
    else: c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
    try:
        out.write('fin\n' if c.recv(10) == b'' else 'data\n')
    except ConnectionResetError:
        out.write('reset\n')
    out.flush(); c.close()
)";

// The peer reports from its own side how each connection ended, so the test checks what was really
// sent on the wire and not the manager's flags.
TEST_F(ConnTest, OrderlyCloseAfterAnExchangeResetOnAbort) {
  std::string script = files_.Write("peer.py", kClosePeer);
  std::string report = files_.folder() + "/closes.txt";
  Server server;
  ASSERT_TRUE(server.Start({"python3", script, "{port}", report}));
  int port = server.port();
  // A completed exchange without keep-alive closes in order.
  int32_t slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Attach(slot, port), 0);
  EXPECT_EQ(Get(slot, "/whole"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // Keep-alive was never set and the response was read to its end, so the release closes the
  // connection and the peer's recv returns no bytes.
  Http_ConnRelease(&m_, slot);
  // An aborted one (body not read) is reset.
  slot = Http_ConnTakeSlot(&m_);
  // Any nonzero answer from Attach is turned into -2, which makes Drive try again until the
  // connection is handed out.
  ASSERT_EQ(Drive([&] { return Attach(slot, port) == 0 ? 0 : -2; }), 0);
  Send(slot, "GET /partial HTTP/1.1\r\nHost: x\r\n\r\n");
  uint8_t* p;
  // This waits until part of the response has arrived. The head promises 100 bytes and only 3
  // come, so the release below happens in the middle of a response, which must give a reset.
  Drive([&] { return Http_ConnRead(&m_, slot, &p, 100, 0); });
  Http_ConnRelease(&m_, slot);
  std::string text;
  // The peer writes its report in its own time, so the file is opened afresh every 10 ms, at most
  // 500 times or about five seconds, until it holds two lines.
  for (int i = 0; i < 500 && std::count(text.begin(), text.end(), '\n') < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(report);
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  server.Stop();
  EXPECT_NE(text.find("fin\n"), std::string::npos) << text;
  EXPECT_NE(text.find("reset\n"), std::string::npos) << text;
}

TEST_F(ConnTest, IdleConnectionsExpireAndClosedOnesGo) {
  Server server;
  ASSERT_TRUE(StartPythonServer(&server));
  int32_t slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Attach(slot, server.port()), 0);
  Get(slot, "/a.txt");
  // The time-out is in milliseconds. At 40, the service pass below must ask to be called within
  // 40, and the sleep of 60 is sure to pass it.
  Http_ConnSetKeepAlive(&m_, slot, 1, 40, -1);
  Http_ConnRelease(&m_, slot);
  int32_t next = Http_ConnService(&m_);
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The largest int32_t means that no connection is left to wait for.
  EXPECT_EQ(Http_ConnService(&m_), 0x7FFFFFFF);
  EXPECT_FALSE(m_.connections[0].conn_flags & HTTP_CONN_OPEN);
  // The server closing an idle connection: the next pass closes the record.
  slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Attach(slot, server.port()), 0);
  Get(slot, "/a.txt", "Connection: close\r\n");
  Http_ConnSetKeepAlive(&m_, slot, 1, -1, -1);  // as if the server had not said
  Http_ConnRelease(&m_, slot);
  // The server's close arrives at a moment the test cannot know, so service passes are repeated
  // until one finds nothing open.
  EXPECT_EQ(Drive([&] { return Http_ConnService(&m_) == 0x7FFFFFFF ? 0 : -2; }), 0);
  // The ceiling bounds a server's time-out; without one the ceiling is taken.
  m_.keep_alive_ceiling = 5000;
  slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Attach(slot, server.port()), 0);
  Http_ConnSetKeepAlive(&m_, slot, 1, 60000, -1);
  // The smaller of 60000 and the ceiling of 5000 is kept. The -1 below names no time-out and ends
  // at 5000 as well.
  EXPECT_EQ(m_.slots[slot].connection->keep_alive_timeout, 5000);
  Http_ConnSetKeepAlive(&m_, slot, 1, -1, -1);
  EXPECT_EQ(m_.slots[slot].connection->keep_alive_timeout, 5000);
  Http_ConnRelease(&m_, slot);
}

TEST_F(ConnTest, Ipv6Refused) {
  HttpHostAddress literal;
  ASSERT_EQ(Http_ParseIpAddress("[::1]", 5, &literal), 1);
  // The odd value is a marker: after the refused IPv6 literal it must still be there, which shows
  // that a failure does not touch the output.
  NetAddress out = {0, 0xDEADBEEF};
  EXPECT_EQ(Http_ConnAddressFromLiteral(&literal, &out), HTTP_ERR_CONNECT);
  EXPECT_EQ(out.address, 0xDEADBEEFu);
  ASSERT_EQ(Http_ParseIpAddress("127.0.0.1", 9, &literal), 1);
  EXPECT_EQ(Http_ConnAddressFromLiteral(&literal, &out), 0);
  EXPECT_EQ(out.address, kLoopback.address);
  NetAddress six = {16, 0};
  int32_t slot = Http_ConnTakeSlot(&m_);
  // The refusal comes before any socket is asked for, so the count of opens stays at zero.
  EXPECT_EQ(Http_ConnAttach(&m_, slot, &six, 80, 0, 0, 0, nullptr, 80), HTTP_ERR_CONNECT);
  EXPECT_EQ(g_opened, 0);
}

// Reads until a result other than "call again" or the bound of polls.
int32_t ReadSome(HttpConnManager* m, int32_t slot, std::string* text, int polls) {
  // With HTTP_READ_COPY the bytes land in the caller's buffer and are consumed, so they are
  // appended once each, unlike in Receive. Successful reads use up polls too. When the polls run
  // out the last result is returned, which is HTTP_CONN_AGAIN for a silent peer.
  int32_t r = HTTP_CONN_AGAIN;
  for (int i = 0; i < polls; ++i) {
    uint8_t buffer[256];
    uint8_t* p = buffer;
    r = Http_ConnRead(m, slot, &p, sizeof buffer, HTTP_READ_COPY);
    if (r > 0) {
      text->append(reinterpret_cast<char*>(buffer), size_t(r));
      continue;
    }
    if (r != -2 && r != -3) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return r;
}

// SO_LINGER switched on with a time of 0 makes close send a reset instead of an orderly end. A
// connection that closes without sending anything, such as a probe of the port, is skipped. The
// script runs until it is stopped.
const char kResetPeer[] = R"(
import socket, struct, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(4)
while True:
    c, _ = s.accept(); c.settimeout(10)
    try:
        if not c.recv(4096): c.close(); continue
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc')
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    except OSError: pass
    c.close()
)";

TEST_F(ConnTest, PeersThatStallCloseOrReset) {
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is not installed";
  {
    // Accepts and never answers: reads keep asking to be called again and
    // the send phase's clock runs.
    Server stall;
    // The sleep writes nothing and outlasts the 20 polls, which take about 40 ms.
    ASSERT_TRUE(stall.Start(
        {"socat", "TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork", "SYSTEM:sleep 30"}));
    int32_t slot = Http_ConnTakeSlot(&m_);
    ASSERT_EQ(Attach(slot, stall.port()), 0);
    Send(slot, request);
    std::string text;
    EXPECT_EQ(ReadSome(&m_, slot, &text, 20), HTTP_CONN_AGAIN);
    int32_t phase = -1;
    EXPECT_GE(Http_ConnPhase(&m_, slot, &phase), 0);
    // The phase is still the send phase although the request has gone out, because no byte of the
    // response has arrived.
    EXPECT_EQ(phase, HTTP_PHASE_SEND);
    Http_ConnRelease(&m_, slot);
  }
  {
    // Closes in the middle of the body: the bytes, then the end.
    std::string partial =
        files_.Write("partial.txt", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    Server close;
    // With -U, socat copies only from the file to the client and closes at the end of the file.
    ASSERT_TRUE(close.Start({"socat", "-U", "TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                             "OPEN:" + partial + ",rdonly"}));
    int32_t slot = Http_ConnTakeSlot(&m_);
    ASSERT_EQ(Attach(slot, close.port()), 0);
    Send(slot, request);
    std::string text;
    // The end is reported as 0 even though 97 of the 100 promised bytes are missing. Reads at this
    // level do not compare the body with Content-Length; that is left to the caller.
    EXPECT_EQ(ReadSome(&m_, slot, &text, 2000), 0);
    EXPECT_EQ(text, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    EXPECT_TRUE(Http_ConnHasFlag(&m_, slot, HTTP_CONN_PEER_CLOSED));
    Http_ConnRelease(&m_, slot);
  }
  {
    // Resets after part of the body: a receive failure, not an end.
    std::string script = files_.Write("reset.py", kResetPeer);
    Server reset;
    ASSERT_TRUE(reset.Start({"python3", script, "{port}"}));
    int32_t slot = Http_ConnTakeSlot(&m_);
    ASSERT_EQ(Attach(slot, reset.port()), 0);
    Send(slot, request);
    std::string text;
    int32_t r = ReadSome(&m_, slot, &text, 2000);
    EXPECT_TRUE(r == HTTP_ERR_CLOSED || r == 0) << r;  // a reset may overtake the bytes
    Http_ConnRelease(&m_, slot);
  }
}

// A stand-in proxy: reads a CONNECT head and answers with argv[2] (escapes
// \r \n), then holds the connection until the client goes.
const char kProxy[] = R"(
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(4)
reply = sys.argv[2].encode().decode('unicode_escape').encode('latin-1')
while True:
    c, _ = s.accept(); c.settimeout(10); data = b''
    try:
        while b'\r\n\r\n' not in data:
            chunk = c.recv(4096)
            if not chunk: break
            data += chunk
        if data: c.sendall(reply); c.recv(10)
    except OSError: pass
    c.close()
)";

TEST_F(ConnTest, ConnectRepliesFromAProxy) {
  std::string script = files_.Write("proxy.py", kProxy);
  // Each row gives a proxy's reply, the result the tunnel read must end with and the flag it must
  // leave on the connection. Only the 200 opens the tunnel. The 407 is kept apart from the other
  // refusals so that a caller can answer it, and a 302 is refused, not followed.
  struct Case {
    // The escapes are doubled so that they reach the script as plain text, which it decodes
    // itself. A command argument cannot carry a NUL byte, so "\\x00" could not be passed in any
    // other way.
    const char* reply;
    int32_t result;
    uint16_t flag;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\\r\\n\\r\\n", 0, 0},
      {"HTTP/1.0 407 Proxy Authentication Required\\r\\nProxy-Authenticate: Basic "
       "realm=\\\"p\\\"\\r\\n\\r\\n",
       HTTP_TUNNEL_PROXY_AUTH, HTTP_CONN_PROXY_AUTH},
      {"HTTP/1.0 302 Found\\r\\nLocation: http://elsewhere/\\r\\nSet-Cookie: a=1\\r\\n\\r\\n",
       HTTP_ERR_TUNNEL_REPLY, HTTP_CONN_TUNNEL_REFUSED},
      {"garbage\\n\\n", HTTP_ERR_TUNNEL_REPLY, HTTP_CONN_TUNNEL_REFUSED},
      // A NUL in the head is nonsense, never a 407 to answer.
      {"\\x00 407\\r\\r", HTTP_ERR_TUNNEL_REPLY, HTTP_CONN_TUNNEL_REFUSED},
  };
  StrAtom origin = Str_AtomFromCStr("origin.test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Server proxy;
    ASSERT_TRUE(proxy.Start({"python3", script, "{port}", c.reply}));
    int32_t slot = Http_ConnTakeSlot(&m_);
    // The connection goes to the proxy's port, while the origin is recorded as origin.test on 443.
    ASSERT_EQ(Http_ConnAttach(&m_, slot, &kLoopback, proxy.port(), 0, 1, 1, origin, 443), 0);
    ASSERT_EQ(Drive([&] { return Http_ConnWaitConnected(&m_, slot); }), 0);
    const std::string connect = "CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n";
    ASSERT_EQ(Drive([&] {
                return Http_ConnSendTunnel(&m_, slot, connect.data(), int32_t(connect.size()));
              }),
              0);
    // Once the whole CONNECT head is out, the tunnel waits for the proxy's reply. It is not ready
    // for the origin's bytes yet.
    EXPECT_EQ(Http_ConnTunnelState(&m_, slot), uint32_t(HTTP_TUNNEL_WAITING));
    const char* reply = nullptr;
    int32_t length = 0;
    EXPECT_EQ(Drive([&] { return Http_ConnReadTunnelReply(&m_, slot, &reply, &length); }),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(Http_ConnTunnelState(&m_, slot), uint32_t(HTTP_TUNNEL_READY));
    } else {
      EXPECT_TRUE(Http_ConnHasFlag(&m_, slot, c.flag));
      // The proxy's reply is never read as the origin's response.
      uint8_t* p;
      EXPECT_EQ(Http_ConnRead(&m_, slot, &p, 100, 0), HTTP_ERR_TUNNEL_REPLY);
      EXPECT_EQ(Http_ConnSend(&m_, slot, "x", 1), HTTP_ERR_TUNNEL_REPLY);
      if (c.result == HTTP_TUNNEL_PROXY_AUTH) {
        // The head is handed back for a 407, so that the caller can read the challenge. It is
        // copied here, before the slot is released.
        std::string head(reply, size_t(length));
        EXPECT_NE(head.find("Proxy-Authenticate: Basic"), std::string::npos);
      }
      // After a refusal the connection must not go back to the idle ones, where a later request
      // could pick it up.
      EXPECT_FALSE(Http_ConnHasFlag(&m_, slot, HTTP_CONN_KEEP_ALIVE));
    }
    Http_ConnRelease(&m_, slot);
  }
  Str_AtomRelease(origin);
}

// A transport that connects at once and records nothing: for the choice of
// connections alone.
int32_t FakeOpen(void* context, int32_t, int32_t* out) {
  // Claims the first free record, marked by -1, with a number that only has to differ from -1:
  // record 2 gets 1002. The number never reaches the system, because the other operations are
  // fakes too. With no free record the open fails with -1.
  auto* m = static_cast<HttpConnManager*>(context);
  for (int32_t i = 0; i < HTTP_CONN_COUNT; ++i) {
    if (m->sockets[i].socket == -1) {
      m->sockets[i].socket = 1000 + i;
      *out = i;
      ++g_opened;
      return 0;
    }
  }
  return -1;
}
int32_t FakeRelease(void* context, int32_t index) {
  // Putting -1 back makes the record free for FakeOpen again.
  static_cast<HttpConnManager*>(context)->sockets[index] = {-1, nullptr};
  return 0;
}
int32_t FakeZero(void*, int32_t) {
  return 0;
}
int32_t FakeConnect(void*, int32_t, const NetAddress*, int32_t) {
  return 0;
}
int32_t FakeProbe(void*, int32_t) {
  // A call-again answer means that nothing has arrived and the peer has not closed, so an idle
  // connection counts as alive and can be reused.
  return -3;
}

TEST_F(ConnTest, HttpsReusedOnlyForTheSameOrigin) {
  // The null entries are operations these tests do not reach, since no byte is sent or read.
  TransportOps fake = {&m_,     FakeOpen,  FakeRelease, FakeConnect, FakeZero, nullptr, nullptr,
                       nullptr, FakeProbe, FakeZero,    nullptr,     nullptr,  nullptr};
  Http_SetSslTransportOps(&m_, &fake);
  StrAtom a = Str_AtomFromCStr("a.test"), b = Str_AtomFromCStr("b.test");
  // Plays a finished https exchange without a handshake. The state is set straight to handshake
  // done, and positions of -1 say that the request is sent and the response read. Keep-alive and
  // the release then leave the connection idle. The pointer returned stays good because the
  // records live in the manager's own array.
  auto exchange = [&](StrAtom host, int32_t port) {
    int32_t slot = Http_ConnTakeSlot(&m_);
    EXPECT_EQ(Http_ConnAttach(&m_, slot, &kLoopback, port, 0, 1, 0, host, port), 0);
    HttpConnection* c = m_.slots[slot].connection;
    c->tunnel_state = HTTP_TUNNEL_SSL_DONE;
    m_.slots[slot].send_position = m_.slots[slot].receive_position = -1;
    Http_ConnSetKeepAlive(&m_, slot, 1, -1, -1);
    Http_ConnRelease(&m_, slot);
    return c;
  };
  HttpConnection* first = exchange(a, 443);
  EXPECT_EQ(exchange(a, 443), first);  // the same origin reuses it
  EXPECT_NE(exchange(b, 443), first);  // another name on the same address does not
  EXPECT_EQ(g_opened, 2);
  // Closing here happens while the table of fakes and both atoms still exist; TearDown runs after
  // they are gone.
  Http_ConnCloseAll(&m_);
  Str_AtomRelease(a);
  Str_AtomRelease(b);
}

// Requests queued on one kept-alive connection: a request released before
// it sent lets the ones behind it move up; a connection whose server takes
// at most two requests never takes a queued second one.
TEST_F(ConnTest, QueuedRequestsMoveUpAndRespectTheServersMaximum) {
  TransportOps fake = {&m_,     FakeOpen,  FakeRelease, FakeConnect, FakeZero, nullptr, nullptr,
                       nullptr, FakeProbe, FakeZero,    nullptr,     nullptr,  nullptr};
  Http_SetTransportOps(&m_, &fake);
  m_.connection_count = 1;
  // With a limit, one request fewer than the limit gets in: 2 lets in one of the three, 3 lets in
  // two. Without a limit all three queue.
  struct Case {
    int32_t maximum;  // the server's request limit, -1 none
    int32_t queued;   // requests of three that get the connection; the rest wait
  } cases[] = {
      {-1, 3},
      {2, 1},
      {3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    // One finished exchange leaves the connection kept alive and idle.
    const int32_t learn = Http_ConnTakeSlot(&m_);
    ASSERT_EQ(Attach(learn, 8080), 0);
    HttpConnection* connection = m_.slots[learn].connection;
    Http_ConnSetKeepAlive(&m_, learn, 1, -1, c.maximum);
    // Nothing really goes over the fake transport, so the request and the response are marked
    // finished by hand. The connection counts as idle only after both.
    ASSERT_EQ(Http_ConnRequestSent(&m_, learn), 0);
    ASSERT_EQ(Http_ConnResponseDone(&m_, learn), 0);
    Http_ConnRelease(&m_, learn);
    int32_t slots[3];
    int32_t queued = 0;
    for (int i = 0; i < 3; ++i) {
      slots[i] = Http_ConnTakeSlot(&m_);
      const int32_t r = Attach(slots[i], 8080, 1);
      if (i < c.queued) {
        EXPECT_EQ(r, i == 0 ? 0 : HTTP_CONN_WAIT_TURN) << i;
        EXPECT_EQ(m_.slots[slots[i]].connection, connection) << i;
        EXPECT_EQ(m_.slots[slots[i]].send_position, i);
        ++queued;
      } else {
        // This differs from waiting for a turn: the slot got no connection at all, so its caller
        // has to attach again later.
        EXPECT_EQ(r, HTTP_CONN_AGAIN) << i;
        EXPECT_EQ(m_.slots[slots[i]].connection, nullptr) << i;
      }
    }
    EXPECT_EQ(queued, c.queued);
    if (c.queued == 3) {
      Http_ConnRelease(&m_, slots[1]);  // the middle one, before it sent
      // With slot 1 gone, the last slot moves from position 2 to 1 on the same connection. It
      // still may not send, because the first slot has not sent yet.
      EXPECT_EQ(m_.slots[slots[2]].send_position, 1);
      EXPECT_EQ(m_.slots[slots[2]].connection, connection);
      EXPECT_EQ(Http_ConnSend(&m_, slots[2], "x", 1), HTTP_CONN_WAIT_TURN);
    }
    for (int32_t slot : slots) Http_ConnRelease(&m_, slot);
    // The next row needs a new connection, without the limit and the exchange recorded on this
    // one.
    Http_ConnCloseAll(&m_);
  }
}

// Adds an SSL context that trusts the test CA, for tests that make a real handshake.
class ConnSslTest : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    ASSERT_TRUE(sslpeer::Certs::Made());
    ASSERT_TRUE(Ssl_InitContext(&context_, 7));
    // Set as soon as the context exists, so that TearDown frees it even when adding the CA fails
    // on the next line.
    ready_ = true;
    ASSERT_TRUE(httppeers::TrustTestCa(&context_));
    m_.ssl_context = &context_;
  }
  void TearDown() override {
    // Connections go first, since their SSL state was made from the context that is freed next.
    Http_ConnCloseAll(&m_);
    if (ready_) Ssl_TermContext(&context_);
  }
  SslContext context_;
  bool ready_ = false;
};

TEST_F(ConnSslTest, HandshakeWithOpenSslServer) {
  Server server;
  // The server is held to TLS 1.0, and security level 0 is needed because OpenSSL's higher levels
  // can refuse that version. With -www it answers a GET with a status page.
  ASSERT_TRUE(
      server.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1", "-cipher",
                    "DEFAULT:@SECLEVEL=0", "-cert", sslpeer::Certs::Get().dir + "/server.pem",
                    "-key", sslpeer::Certs::Get().dir + "/server.key", "-www", "-quiet"}));
  StrAtom host = Str_AtomFromCStr("localhost");
  int32_t slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Http_ConnAttach(&m_, slot, &kLoopback, server.port(), 0, 1, 0, host, server.port()), 0);
  ASSERT_EQ(Drive([&] { return Http_ConnWaitConnected(&m_, slot); }), 0);
  ASSERT_EQ(Http_ConnSendTunnel(&m_, slot, nullptr, 0), 0);
  EXPECT_EQ(Http_ConnTunnelState(&m_, slot), uint32_t(HTTP_TUNNEL_READY));
  // The order is fixed: connect, pass the tunnel step, attach SSL, then shake hands. A proxy's
  // CONNECT exchange would run in the clear before this point.
  ASSERT_EQ(Http_ConnAttachSsl(&m_, slot, 0), 0);
  ASSERT_EQ(Drive([&] { return Http_ConnHandshake(&m_, slot); }), 0);
  EXPECT_EQ(Http_ConnTunnelState(&m_, slot), uint32_t(HTTP_TUNNEL_SSL_DONE));
  EXPECT_TRUE(
      Http_ConnHoldsSsl(&m_, slot, m_.sockets[m_.slots[slot].connection->socket_index].ssl));
  // HTTP/1.0 makes the server close after its page, so the read loop below can run until it gets
  // 0, with no Content-Length to follow.
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(
      Drive([&] { return Http_ConnSend(&m_, slot, request.data(), int32_t(request.size())); }),
      int32_t(request.size()));
  Http_ConnRequestSent(&m_, slot);
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    uint8_t buffer[4096];
    uint8_t* p = buffer;
    int32_t r = Http_ConnRead(&m_, slot, &p, sizeof buffer, HTTP_READ_COPY);
    if (r == -2 || r == -3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (r <= 0) break;
    text.append(reinterpret_cast<char*>(buffer), size_t(r));
  }
  EXPECT_EQ(text.substr(0, 15), "HTTP/1.0 200 ok") << text.substr(0, 200);
  HttpSslInfo info;
  // The caller owns the list returned. info.chain is the same pointer and not a second list, so it
  // is freed once.
  CertList* chain = Http_ConnSslInfo(&m_, slot, &info);
  EXPECT_NE(chain, nullptr);
  // TLS 1.0, the suite the server chose, and a chain the test CA vouches for.
  EXPECT_EQ(info.version[0], 3);
  EXPECT_EQ(info.version[1], 1);
  EXPECT_GT(info.suite, 0);
  // The suite is an index into the suite table, so it must stay below SSL_SUITE_COUNT.
  EXPECT_LT(info.suite, int32_t(SSL_SUITE_COUNT));
  EXPECT_EQ(info.chain, chain);
  if (chain) X509_FreeCertList(chain);
  // The same through the connection itself; nothing without one.
  HttpSslInfo again;
  // This call returns a list of its own, which has to be freed apart from the first.
  CertList* second = Http_ConnSslInfo(m_.slots[slot].connection, &again);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(again.suite, info.suite);
  if (second) X509_FreeCertList(second);
  EXPECT_EQ(Http_ConnSslInfo(static_cast<HttpConnection*>(nullptr), &again), nullptr);
  Http_ConnResponseDone(&m_, slot);
  Http_ConnRelease(&m_, slot);
  Str_AtomRelease(host);
}

// A server that sets a cookie and echoes the Cookie header it receives.
const char kCookieServer[] = R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        body = (self.headers.get('Cookie') or '(none)').encode()
        self.send_response(200)
        if self.path.startswith('/shop/set'):
            self.send_header('Set-Cookie', 'cart=42; Path=/shop; Max-Age=3600')
            self.send_header('Set-Cookie', 'theme=dark')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers(); self.wfile.write(body)
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

TEST_F(ConnTest, RealSetCookieThroughTheJar) {
  std::string script = files_.Write("cookies.py", kCookieServer);
  Server server;
  ASSERT_TRUE(server.Start({"python3", script, "{port}"}));
  CookieJar jar;
  Cookie_InitJar(&jar, 1000, 10, 4096);
  jar.mode = COOKIE_ACCEPT;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  std::string response = Fetch(server.port(), "/shop/set");
  HttpHeaderScan scan;
  // The scan covers the head with its closing blank line and stops before the body, so body text
  // cannot be taken for a header.
  Http_InitHeaderScan(&scan, response.data(), int32_t(response.find("\r\n\r\n") + 4));
  int cookies = 0;
  std::string url = base + "/shop/set";
  while (scan.rest.length > 0) {
    // A false answer skips a line that gives no header, such as the status line. The scan is over
    // only when rest is empty.
    if (!Http_NextHeaderLine(&scan)) continue;
    // The name is a pointer with a length, not a terminated string, so the length is checked
    // before ten characters are compared.
    if (scan.name.length == 10 && strncasecmp(scan.name.data, "Set-Cookie", 10) == 0) {
      ++cookies;
      EXPECT_EQ(Cookie_SetFromHeader(&jar, url.data(), int32_t(url.size()), scan.value.data,
                                     scan.value.length),
                0);
    }
  }
  EXPECT_EQ(cookies, 2);
  // A null buffer means that no cookie fits the path and becomes an empty string. Otherwise the
  // text is copied out before the buffer is freed.
  auto header_for = [&](const std::string& path) {
    std::string u = base + path;
    int32_t length = 0;
    StrBuf h = Cookie_BuildHeader(&jar, u.data(), int32_t(u.size()), 0, &length);
    std::string out = h ? std::string(static_cast<const char*>(*h), size_t(length)) : "";
    Mem_FreeBuffer(h);
    return out;
  };
  std::string cookie = header_for("/shop/cart");
  // theme was set without a Path, so its path comes from the request for /shop/set and is /shop/,
  // six characters against the five of cart's /shop.
  EXPECT_EQ(cookie, "theme=dark; cart=42");  // the longer path (/shop/) first
  int32_t slot = Http_ConnTakeSlot(&m_);
  ASSERT_EQ(Attach(slot, server.port()), 0);
  std::string echoed = Get(slot, "/shop/cart", "Cookie: " + cookie + "\r\n");
  // The server's body is exactly the Cookie header it received, so the end of the response must
  // equal what the jar built.
  EXPECT_EQ(echoed.substr(echoed.size() - cookie.size()), cookie);
  Http_ConnRelease(&m_, slot);
  EXPECT_EQ(header_for("/other"), "");  // theme's path is /shop/, cart's /shop
  Cookie_ClearJar(&jar);
}

}  // namespace
