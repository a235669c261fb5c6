#include "port/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/tests/loopback_peer.h"

namespace {

const NetAddress kLoopback = {4, htonl(INADDR_LOOPBACK)};

// Every wait loop below gives up after this many 100 ms polls: a minute,
// which a loaded machine needs at worst; the loops end as soon as the
// socket is ready.
constexpr int kMaxPolls = larktest::kExchangeSeconds * 10;

uint32_t PortOf(int fd) {
  sockaddr_in in = {};
  socklen_t size = sizeof in;
  getsockname(fd, reinterpret_cast<sockaddr*>(&in), &size);
  return ntohs(in.sin_port);
}

// A loopback peer made with the plain system calls; its accepted sockets
// keep a small receive buffer so that a sender fills it quickly.
class SocketTest : public testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    int small = 4096;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    port_ = PortOf(listener_);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    if (client_ >= 0) Port_SocketClose(client_);
    close(listener_);
  }

  // Opens a client with the port layer, connects it and accepts the peer.
  void Connect() {
    client_ = Port_TcpOpen();
    ASSERT_GE(client_, 0);
    int32_t started = Port_TcpConnect(client_, &kLoopback, port_);
    ASSERT_TRUE(started == 0 || started == PORT_SOCKET_WOULD_BLOCK) << started;
    int32_t connected = started == 0 ? 1 : 0;
    for (int i = 0; i < kMaxPolls && connected == 0; ++i)
      connected = Port_TcpWaitConnected(client_);
    ASSERT_EQ(connected, 1);
    pollfd entry = {listener_, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }

  // Sends until the port layer says the send would block and the socket
  // stays unwritable for a whole poll (the peer reads nothing).
  void FillSendBuffer() {
    std::string chunk(65536, 'x');
    for (int round = 0; round < kMaxPolls; ++round) {
      int32_t sent = 0;
      for (int i = 0; i < 1000 && sent >= 0; ++i)
        sent = Port_SocketSend(client_, chunk.data(), int32_t(chunk.size()));
      ASSERT_EQ(sent, PORT_SOCKET_WOULD_BLOCK);
      if (Port_SocketWait(client_, PORT_WAIT_WRITE) == 0) return;
    }
    FAIL() << "the send buffer never filled";
  }

  // Waits for the client to become readable.
  void WaitReadable() {
    int32_t ready = 0;
    for (int i = 0; i < kMaxPolls && ready == 0; ++i)
      ready = Port_SocketWait(client_, PORT_WAIT_READ);
    ASSERT_EQ(ready, 1);
  }

  int listener_ = -1;
  int peer_ = -1;    // the accepted end
  int client_ = -1;  // the port layer's socket
  uint32_t port_ = 0;
};

TEST_F(SocketTest, ConnectReceiveInPieces) {
  Connect();
  char buffer[16] = {};
  EXPECT_EQ(Port_SocketRecv(client_, buffer, sizeof buffer), PORT_SOCKET_WOULD_BLOCK)
      << "no data yet";
  ASSERT_EQ(send(peer_, "hello world", 11, 0), 11);
  WaitReadable();
  EXPECT_EQ(Port_SocketRecv(client_, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(Port_SocketRecv(client_, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), " world");
  EXPECT_EQ(Port_SocketSend(client_, "ping", 4), 4);
  char got[4];
  ASSERT_EQ(recv(peer_, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(got, 4), "ping");
}

// Small writes are not held back for the peer's acknowledgement (a request
// after a resumed handshake would wait for a delayed ACK).
TEST_F(SocketTest, SmallWritesGoOutAtOnce) {
  Connect();
  int on = 0;
  socklen_t size = sizeof on;
  ASSERT_EQ(getsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
  EXPECT_NE(on, 0);
}

TEST_F(SocketTest, WaitKinds) {
  Connect();
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_WRITE), 2) << "writable is 2, not 1";
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_BOTH), 2);
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_READ), 0) << "nothing to read within 100 ms";
  EXPECT_EQ(Port_SocketPoll(client_, PORT_WAIT_READ), 0) << "nothing to read now";
  EXPECT_EQ(Port_SocketPoll(client_, PORT_WAIT_BOTH), 2);
  ASSERT_EQ(send(peer_, "x", 1, 0), 1);
  WaitReadable();
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_BOTH), 3);
  EXPECT_EQ(Port_SocketPoll(client_, PORT_WAIT_READ), 1) << "what has arrived is seen at once";
  EXPECT_EQ(Port_SocketPoll(-1, PORT_WAIT_READ), -1);
  EXPECT_EQ(Port_SocketWait(client_, 7), 3) << "any other kind waits for both";
  EXPECT_EQ(Port_SocketWaitAny(client_, PORT_WAIT_BOTH), 3);
  char byte;
  ASSERT_EQ(Port_SocketRecv(client_, &byte, 1), 1);

  FillSendBuffer();
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_BOTH), 0) << "neither within 100 ms";
  ASSERT_EQ(send(peer_, "y", 1, 0), 1);
  WaitReadable();
  EXPECT_EQ(Port_SocketWait(client_, PORT_WAIT_BOTH), 1) << "readable only";
  EXPECT_EQ(Port_SocketWait(-1, PORT_WAIT_READ), -1);
}

TEST_F(SocketTest, PeerCloses) {
  Connect();
  ASSERT_EQ(send(peer_, "bye", 3, 0), 3);
  shutdown(peer_, SHUT_WR);
  WaitReadable();
  char buffer[8];
  EXPECT_EQ(Port_SocketRecv(client_, buffer, sizeof buffer), 3);
  EXPECT_EQ(Port_SocketRecv(client_, buffer, sizeof buffer), 0) << "the peer closed";
}

// A reset from the peer is a failure, and sending into it raises no signal.
TEST_F(SocketTest, PeerResets) {
  Connect();
  char buffer[8];
  linger reset = {1, 0};
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer_);
  peer_ = -1;
  WaitReadable();
  EXPECT_EQ(Port_SocketRecv(client_, buffer, sizeof buffer), PORT_SOCKET_ERROR);
  EXPECT_EQ(Port_SocketSend(client_, "x", 1), PORT_SOCKET_ERROR);
}

// Closing a socket of the port layer resets the connection (linger 0).
TEST_F(SocketTest, CloseSendsAReset) {
  Connect();
  EXPECT_EQ(Port_SocketClose(client_), 0);
  client_ = -1;
  pollfd entry = {peer_, POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 5000), 1);
  char byte;
  EXPECT_EQ(recv(peer_, &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
}

TEST_F(SocketTest, ShutdownClose) {
  Connect();
  EXPECT_EQ(Port_SocketShutdownClose(client_), 0);
  client_ = -1;
  EXPECT_EQ(Port_SocketShutdownClose(-1), 0);
}

// A refused connect is a failure, not a connection.
TEST_F(SocketTest, RefusedConnect) {
  close(listener_);
  listener_ = socket(AF_INET, SOCK_STREAM, 0);  // the port now has no listener
  client_ = Port_TcpOpen();
  ASSERT_GE(client_, 0);
  int32_t result = Port_TcpConnect(client_, &kLoopback, port_);
  for (int i = 0; i < kMaxPolls && result == PORT_SOCKET_WOULD_BLOCK; ++i) {
    int32_t waited = Port_TcpWaitConnected(client_);
    if (waited != 0) result = waited;
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Port_TcpConnect(client_, nullptr, port_), -1);
}

TEST(Udp, SendAndReceive) {
  int32_t a = Port_UdpOpen(), b = Port_UdpOpen();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  char buffer[16];
  NetAddress from = {};
  uint32_t from_port = 0;
  EXPECT_EQ(Port_UdpRecvFrom(b, buffer, sizeof buffer, &from, &from_port), PORT_SOCKET_WOULD_BLOCK);
  EXPECT_EQ(Port_UdpSendTo(a, "query", 5, &kLoopback, PortOf(b)), 5);
  pollfd entry = {b, POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 5000), 1);
  EXPECT_EQ(Port_UdpRecvFrom(b, buffer, sizeof buffer, &from, &from_port), 5);
  EXPECT_EQ(std::string(buffer, 5), "query");
  EXPECT_EQ(from.length, 4u);
  EXPECT_EQ(from.address, kLoopback.address);
  EXPECT_EQ(from_port, PortOf(a));
  EXPECT_EQ(Port_SocketClose(a), 0);
  EXPECT_EQ(Port_SocketClose(b), 0);
}

// A real HTTP server as the peer: python3's http.server on loopback.
TEST(HttpPeer, FetchesAPage) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("larkspan-http-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    std::FILE* f = std::fopen((folder / "index.html").c_str(), "w");
    std::fputs("<p>hi</p>", f);
    std::fclose(f);
  }
  larktest::LoopbackPeer server;
  ASSERT_TRUE(server.Start({"python3", "-m", "http.server", "{port}", "--bind", "127.0.0.1",
                            "--directory", folder.string()}));
  const uint32_t port = uint32_t(server.port());

  int32_t client = Port_TcpOpen();
  ASSERT_GE(client, 0);
  int32_t connected = Port_TcpConnect(client, &kLoopback, port) == 0 ? 1 : 0;
  for (int i = 0; i < kMaxPolls && connected == 0; ++i) connected = Port_TcpWaitConnected(client);
  ASSERT_EQ(connected, 1);
  std::string request = "GET /index.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(Port_SocketSend(client, request.data(), int32_t(request.size())),
            int32_t(request.size()));
  std::string response;
  char buffer[512];
  for (int i = 0; i < kMaxPolls; ++i) {
    if (Port_SocketWait(client, PORT_WAIT_READ) != 1) continue;
    int32_t got = Port_SocketRecv(client, buffer, sizeof buffer);
    if (got <= 0) break;
    response.append(buffer, size_t(got));
  }
  Port_SocketClose(client);
  server.Stop();
  std::filesystem::remove_all(folder);
  EXPECT_EQ(response.compare(0, 15, "HTTP/1.0 200 OK"), 0) << response;
  EXPECT_NE(response.find("\r\n\r\n<p>hi</p>"), std::string::npos) << response;
}

}  // namespace
