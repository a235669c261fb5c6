#include "base/tests/loopback_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace larktest {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The low end of the ports the system hands out by itself, 32768 when it
// cannot be read.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (range >> low >> high && low > 0) return low;
  return 32768;
}

// Whether 127.0.0.1:port can be bound now (no listener, no connection on it).
bool Bindable(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a = Loopback(port);
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was killed by ") + strsignal(WTERMSIG(status));
  return "stopped";
}

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    const bool quote = a.find_first_of(" \t'\"$;&|") != std::string::npos;
    line += quote ? "'" + a + "'" : a;
  }
  if (line.size() > 400) line = line.substr(0, 400) + " ...";
  return line;
}

// Listening sockets on `port` in one of /proc/net/tcp and tcp6: their inodes.
void ListeningInodes(const char* table, int port, std::set<std::string>* inodes, bool* read) {
  std::ifstream in(table);
  if (!in) return;
  *read = true;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes->insert(inode);
  }
}

// The process group of a process, -1 when it is gone.
pid_t GroupOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  const size_t close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = 0, group = -1;
  rest >> state >> parent >> group;
  return pid_t(group);
}

// How many times over the machine is asked for: the one-minute load
// average over the processors, at least 1.
double Oversubscription() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (!(in >> load) || processors <= 0) return 1;
  return std::max(1.0, load / double(processors));
}

}  // namespace

int FreeLoopbackPort() {
  static std::mt19937 random(std::random_device{}() ^ uint32_t(getpid()) ^
                             uint32_t(Clock::now().time_since_epoch().count()));
  const int high = EphemeralLow();
  const int low = std::max(1024, high - 12000);
  if (high - low >= 1000) {
    std::uniform_int_distribution<int> pick(low, high - 1);
    for (int i = 0; i < 200; i++) {
      const int port = pick(random);
      if (Bindable(port)) return port;
    }
  }
  // No room below the system's range: let the system choose.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

bool LoopbackAccepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a = Loopback(port);
  bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!up && errno == EINPROGRESS) {
    // A listener whose queue is full lets the handshake wait; give it a second.
    pollfd entry = {s, POLLOUT, 0};
    int error = 0;
    socklen_t n = sizeof error;
    up = poll(&entry, 1, 1000) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &n) == 0 &&
         error == 0;
  }
  close(s);
  return up;
}

bool PortHeldByGroup(int port, pid_t group) {
  std::set<std::string> inodes;
  bool read = false;
  ListeningInodes("/proc/net/tcp", port, &inodes, &read);
  ListeningInodes("/proc/net/tcp6", port, &inodes, &read);
  if (!read) return true;  // nothing to tell by
  if (inodes.empty()) return false;
  DIR* processes = opendir("/proc");
  if (!processes) return true;
  bool held = false;
  while (dirent* p = readdir(processes)) {
    const std::string pid = p->d_name;
    if (held || pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    if (GroupOf(pid) != group) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) continue;
    while (dirent* f = readdir(dir)) {
      char target[64];
      const ssize_t n = readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      const std::string link = target;  // "socket:[inode]"
      if (link.compare(0, 8, "socket:[") == 0 &&
          inodes.count(link.substr(8, link.size() - 9)) != 0) {
        held = true;
        break;
      }
    }
    closedir(dir);
  }
  closedir(processes);
  return held;
}

std::string FileTail(const std::string& path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > bytes) text = "..." + text.substr(text.size() - bytes);
  return text;
}

LoopbackPeer::~LoopbackPeer() {
  Stop();
  if (!output_path_.empty()) unlink(output_path_.c_str());
}

::testing::AssertionResult LoopbackPeer::Start(const std::vector<std::string>& args,
                                               const PeerOptions& options) {
  Stop();
  if (args.empty()) return ::testing::AssertionFailure() << "a loopback peer needs a command";
  if (output_path_.empty()) {
    char name[] = "/tmp/larkspan-peer-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      return ::testing::AssertionFailure()
             << "no file for the output of " << CommandLine(args) << ": " << strerror(errno);
    }
    close(fd);
    output_path_ = name;
  }
  // A port taken between our check and the peer's bind makes the peer exit
  // or lets another program answer: start again on another port.
  std::string detail;
  for (int attempt = 0; attempt < 5; attempt++) {
    switch (StartOnce(args, options, &detail)) {
      case Attempt::kUp:
        return ::testing::AssertionSuccess();
      case Attempt::kExited:
      case Attempt::kTaken:
        continue;
      case Attempt::kTimedOut:
      case Attempt::kNoFork:
        return ::testing::AssertionFailure() << Report(args, options, detail);
    }
  }
  return ::testing::AssertionFailure() << Report(args, options, detail + " (5 tries)");
}

LoopbackPeer::Attempt LoopbackPeer::StartOnce(std::vector<std::string> args,
                                              const PeerOptions& options, std::string* detail) {
  port_ = FreeLoopbackPort();
  for (std::string& a : args) {
    for (size_t at; (at = a.find("{port}")) != std::string::npos;)
      a.replace(at, 6, std::to_string(port_));
  }
  int fds[2] = {-1, -1};
  if (options.input && pipe2(fds, O_CLOEXEC) != 0) {
    *detail = std::string("could not make its input pipe: ") + strerror(errno);
    return Attempt::kNoFork;
  }
  const int output = open(output_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(options.input ? fds[0] : null, 0);
    dup2(output >= 0 ? output : null, 1);
    dup2(output >= 0 ? output : null, 2);
    // Nothing of the test program (its sockets, its files) goes with the peer.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
      for (int fd = 3; fd < 1024; fd++) close(fd);
    }
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    static const char kNotRun[] = "could not run the program (execvp failed)\n";
    (void)!write(2, kNotRun, sizeof kNotRun - 1);
    _exit(127);
  }
  if (output >= 0) close(output);
  if (options.input) close(fds[0]);
  if (pid < 0) {
    if (options.input) close(fds[1]);
    *detail = std::string("could not be started: ") + strerror(errno);
    return Attempt::kNoFork;
  }
  setpgid(pid, pid);  // also here, so that Stop reaches the group however the race went
  pid_ = pid;
  input_ = options.input ? fds[1] : -1;

  // The bound stretches with the machine's load, read again on every poll: a
  // start that takes a second alone can take minutes when every processor
  // is wanted many times over.
  const auto started = Clock::now();
  double stretch = Oversubscription();
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (input_ >= 0) close(input_);
      input_ = -1;
      kill(-pid, SIGKILL);  // what it left behind in its group
      *detail = Describe(status) + " before accepting on 127.0.0.1:" + std::to_string(port_);
      return Attempt::kExited;
    }
    if (LoopbackAccepts(port_)) {
      if (PortHeldByGroup(port_, pid_)) return Attempt::kUp;
      *detail = "found 127.0.0.1:" + std::to_string(port_) + " taken by another program";
      Stop();
      return Attempt::kTaken;
    }
    stretch = std::max(stretch, Oversubscription());
    const double waited = std::chrono::duration<double>(Clock::now() - started).count();
    if (waited >= options.start_seconds * stretch) {
      char load[64];
      std::snprintf(load, sizeof load, "%.1f", stretch);
      *detail = "did not accept on 127.0.0.1:" + std::to_string(port_) + " within " +
                std::to_string(int(waited)) + " s (" + std::to_string(options.start_seconds) +
                " s, times " + load + " for the machine's load)";
      Stop();
      return Attempt::kTimedOut;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

std::string LoopbackPeer::Report(const std::vector<std::string>& args, const PeerOptions& options,
                                 const std::string& what) const {
  std::string report = "the loopback peer `" + CommandLine(args) + "` " + what + ".";
  const std::string output = Output();
  report += output.empty() ? "\nIt wrote nothing." : "\nIts output:\n" + output;
  for (const std::string& log : options.logs) {
    const std::string text = FileTail(log);
    if (!text.empty()) report += "\n" + log + ":\n" + text;
  }
  return report;
}

void LoopbackPeer::Type(const std::string& text) {
  if (input_ < 0) return;
  // A peer that has gone must not take the test down with SIGPIPE.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  (void)!write(input_, text.data(), text.size());
  sigaction(SIGPIPE, &old, nullptr);
}

void LoopbackPeer::Stop() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  pid_ = -1;
  kill(-pid, SIGTERM);
  // Wait for the leader to end without reaping it, so that its group id
  // cannot be handed to another process before the stragglers are killed.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  siginfo_t info = {};
  while (Clock::now() < deadline) {
    info.si_pid = 0;
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string LoopbackPeer::Output() const {
  return output_path_.empty() ? "" : FileTail(output_path_);
}

}  // namespace larktest
