// The loopback peer helper: it waits for the peer to accept, says which peer
// failed and why, and leaves nothing running behind it.
#include "base/tests/loopback_peer.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using larktest::LoopbackPeer;

// A python3 server that sleeps before it listens, as a loaded machine makes
// a slow start look; it writes its pid to `pid_file` once it listens.
std::string SlowServer(double seconds, const std::string& pid_file) {
  return "import os, socket, sys, time\n"
         "time.sleep(" +
         std::to_string(seconds) +
         ")\n"
         "s = socket.socket()\n"
         "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
         "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
         "s.listen(5)\n"
         "open('" +
         pid_file +
         "', 'w').write(str(os.getpid()))\n"
         "while True:\n"
         "    c, _ = s.accept()\n"
         "    c.sendall(b'hello')\n"
         "    c.close()\n";
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

pid_t ReadPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

TEST(LoopbackPeer, WaitsForASlowPeerAndStopsItsWholeGroup) {
  char folder[] = "/tmp/larkspan-peer-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pid_file = std::string(folder) + "/pid";
  // The server runs under a shell that stays (no exec), so the listener is a
  // child of the peer's leader: its port still counts as the peer's own.
  LoopbackPeer peer;
  ASSERT_TRUE(peer.Start({"sh", "-c", "python3 -c \"$0\" {port}; true", SlowServer(1.5, pid_file)}));
  EXPECT_TRUE(larktest::LoopbackAccepts(peer.port()));
  const pid_t server = ReadPid(pid_file);
  ASSERT_GT(server, 0);
  EXPECT_TRUE(Alive(server));
  peer.Stop();
  EXPECT_FALSE(peer.running());
  // The grandchild is gone too (reaped by init, so poll briefly for it).
  bool gone = false;
  for (int i = 0; i < 2000 && !(gone = !Alive(server)); i++) usleep(5000);
  EXPECT_TRUE(gone) << "the server under the shell outlived Stop";
  EXPECT_FALSE(larktest::LoopbackAccepts(peer.port()));
  peer.Stop();  // twice is harmless
  unlink(pid_file.c_str());
  rmdir(folder);
}

// A peer that fails says which one it was and what it wrote.
TEST(LoopbackPeer, AFailedStartNamesThePeerAndShowsItsOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int seconds;
    const char* says;
  } const cases[] = {
      {"exits at once", {"sh", "-c", "echo 'no config here' >&2; exit 3", "{port}"}, 60,
       "exited with status 3"},
      {"never listens", {"sh", "-c", "echo waiting; exec sleep 30", "{port}"}, 1,
       "did not accept"},
      {"not installed", {"/nonexistent/larkspan-peer"}, 60, "exited with status 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    larktest::PeerOptions options;
    options.start_seconds = c.seconds;
    const ::testing::AssertionResult started = peer.Start(c.args, options);
    ASSERT_FALSE(started);
    const std::string message = started.message();
    EXPECT_NE(message.find(c.args[0]), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_FALSE(peer.running());
  }
  LoopbackPeer peer;
  const ::testing::AssertionResult started =
      peer.Start({"sh", "-c", "echo 'no config here' >&2; exit 3"});
  EXPECT_NE(std::string(started.message()).find("no config here"), std::string::npos)
      << started.message();
}

// The port's listener is told apart by the process group that holds it, so
// that another program answering on a port picked for a peer is not taken
// for the peer.
TEST(LoopbackPeer, APortsListenerIsKnownByItsProcessGroup) {
  char folder[] = "/tmp/larkspan-peer-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pid_file = std::string(folder) + "/pid";
  LoopbackPeer other;
  ASSERT_TRUE(other.Start({"python3", "-c", SlowServer(0, pid_file), "{port}"}));
  EXPECT_TRUE(larktest::PortHeldByGroup(other.port(), getpgid(ReadPid(pid_file))));
  EXPECT_FALSE(larktest::PortHeldByGroup(other.port(), getpgrp()));
  EXPECT_FALSE(larktest::PortHeldByGroup(larktest::FreeLoopbackPort(), getpgid(ReadPid(pid_file))));
  unlink(pid_file.c_str());
  rmdir(folder);
}

TEST(LoopbackPeer, FreePortsAreFreeAndBelowTheSystemsOwnRange) {
  for (int i = 0; i < 20; i++) {
    const int port = larktest::FreeLoopbackPort();
    EXPECT_GT(port, 1023);
    EXPECT_FALSE(larktest::LoopbackAccepts(port));
  }
}

}  // namespace
