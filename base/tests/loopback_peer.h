// A loopback peer for the tests: a server program (python3 scripts and
// http.server, nginx, lighttpd, openssl s_server, gnutls-serv, tinyproxy,
// socat, ...) started on a free 127.0.0.1 port, in a process group of its own,
// with its output kept in a file. Start answers once the peer accepts
// connections on its port, or, when it cannot, a failure that names the peer
// and shows why in its own words. Stop (or the destructor) ends the whole
// group and reaps it.
//
// A busy machine can take many seconds to start a python3 or nginx, so the
// wait polls connect() for up to a minute, stretched by how many times over
// the machine's processors are wanted (the load average per processor), and
// ends early when the peer exits. A port picked as free can be taken by
// another program before the peer binds it; the peer then exits or someone
// else answers on the port, and the peer is started again on another port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace larktest {

// How long a test waits for an exchange with a loopback peer (a page, a
// handshake, a request) to end. The waits end as soon as the exchange does,
// so a generous bound costs a passing test nothing and keeps a loaded
// machine from failing it.
constexpr int kExchangeSeconds = 60;

struct PeerOptions {
  bool input = false;             // the peer reads its standard input from Type
  std::vector<std::string> logs;  // files the peer writes its errors to (nginx's error.log)
  int start_seconds = 60;         // how long one start may take on an idle machine
};

class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  ~LoopbackPeer();

  // Runs argv (args[0] looked up on PATH) with "{port}" in any argument
  // replaced by the chosen port. Success once 127.0.0.1:port accepts and the
  // listening socket is the peer's own; otherwise a failure saying which peer
  // failed, how, and the end of its output.
  ::testing::AssertionResult Start(const std::vector<std::string>& args,
                                   const PeerOptions& options = {});
  ::testing::AssertionResult Start(const std::vector<std::string>& args, bool input) {
    PeerOptions options;
    options.input = input;
    return Start(args, options);
  }

  // Writes text to the peer's standard input (PeerOptions::input).
  void Type(const std::string& text);

  // Ends the peer's process group (SIGTERM, then SIGKILL after a while) and
  // reaps the peer. Safe to call twice.
  void Stop();

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // The peer's standard output and error so far (the end of them).
  std::string Output() const;

 private:
  enum class Attempt { kUp, kExited, kTaken, kTimedOut, kNoFork };
  Attempt StartOnce(std::vector<std::string> args, const PeerOptions& options, std::string* detail);
  std::string Report(const std::vector<std::string>& args, const PeerOptions& options,
                     const std::string& what) const;

  pid_t pid_ = -1;
  int port_ = 0;
  int input_ = -1;           // the write end of the peer's standard input, -1 none
  std::string output_path_;  // the peer's standard output and error
};

// A loopback TCP port nothing listens on now, outside the range the system
// hands out for outgoing connections, picked at random so that tests running
// at once rarely try the same one.
int FreeLoopbackPort();

// True when 127.0.0.1:port accepts a connection now.
bool LoopbackAccepts(int port);

// True when a listening TCP socket on `port` (any local address) is held by a
// process of the process group `group`; also true when the system does not
// let us tell.
bool PortHeldByGroup(int port, pid_t group);

// The last `bytes` bytes of a file, "" when it cannot be read.
std::string FileTail(const std::string& path, size_t bytes = 4000);

}  // namespace larktest
