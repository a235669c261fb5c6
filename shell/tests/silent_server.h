// A loopback listener nobody reads: the kernel takes the connection and the
// request, and no answer ever comes (a server that hangs); and one that
// answers with part of a page and then holds the connection open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace shelltest {

class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &size) != 0)
      return;
    port_ = ntohs(in.sin_port);
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }
  // Whether a connection waits in the backlog.
  bool Connected() const {
    pollfd entry = {fd_, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  }

 protected:
  int listener() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes the connection waiting in the backlog, reads its request as the
// client sends it and answers with what the test gives (a response head and
// the first part of its body); the connection then stays open, unanswered,
// until the server goes. Driven from the test's own thread between runs of
// the program, so no second thread touches the program.
class HoldingServer : public SilentServer {
 public:
  HoldingServer() = default;
  ~HoldingServer() {
    if (client_ >= 0) close(client_);
  }
  // Takes the waiting connection; false when none waits.
  bool Accept() {
    if (client_ < 0 && Connected())
      client_ = accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return client_ >= 0;
  }
  // Reads what the client has sent; true once the request's head is whole.
  bool RequestRead() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = client_ < 0 ? -1 : read(client_, buffer, sizeof buffer);
      if (got <= 0) break;
      request_.append(buffer, size_t(got));
    }
    return request_.find("\r\n\r\n") != std::string::npos;
  }
  // Sends all of `bytes` (small: the kernel's buffer takes them); false
  // when the connection failed.
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (client_ >= 0 && sent < bytes.size()) {
      pollfd entry = {client_, POLLOUT, 0};
      if (poll(&entry, 1, 1000) != 1) return false;
      const ssize_t put = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return false;
      sent += size_t(put);
    }
    return sent == bytes.size();
  }
  const std::string& request() const { return request_; }
  // True once the program closed its end of the connection (a load it
  // gave up); what it sent meanwhile is read and kept.
  bool ClientClosed() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = client_ < 0 ? -1 : read(client_, buffer, sizeof buffer);
      if (got == 0) return true;
      if (got < 0) return false;
      request_.append(buffer, size_t(got));
    }
  }

 private:
  int client_ = -1;
  std::string request_;
};

}  // namespace shelltest
