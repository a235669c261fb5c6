/*
 * Runs the program as a child process and makes sure that it and its descendants in the same group
 * can be ended together. Spawn makes each child the leader of a new process group, so its pid also
 * serves as the group id that the later kill calls use. HeadlessProgram keeps that pid while the
 * child is unreaped and sets it to -1 once a wait has collected it, so no later signal goes to a
 * reused number. TemplateRoot uses the same Spawn once, to build the shared device root.
 */
#include "shell/tests/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/tests/loopback_peer.h"

extern char** environ;

namespace proctest {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, int out_fd,
            int err_fd, const std::string& cwd, int keep_fd) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) {
      const size_t eq = x.find('=');
      // Compares up to and including the '=', so LARK_CARD does not replace a longer name that
      // begins the same way. Each extra must therefore contain an '='.
      if (entry.compare(0, eq + 1, x, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env_strings.push_back(entry);
  }
  for (const std::string& x : extra) env_strings.push_back(x);
  std::vector<char*> args;
  // These pointers borrow the strings of argv and env_strings, which must stay unchanged until the
  // exec.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(err_fd >= 0 ? err_fd : (out_fd >= 0 ? out_fd : null_fd), 2);
  // The standard streams are already duplicated onto 0 to 2, so the inherited originals can go;
  // otherwise the child would hold the test's files and sockets open.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execvpe(args[0], args.data(), envp.data());
  // _exit skips the exit handlers copied from the parent, one of which removes the template root.
  // A failed exec ends with 127, a failed chdir with 126.
  _exit(127);
}

int EndGroup(pid_t pid, int term_seconds) {
  // Negating 0 or -1 would signal the caller's own group or process 1.
  if (pid <= 0) return 0;
  kill(-pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(term_seconds);
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // anything the leader left behind
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check counts a condition that came true during the final sleep.
  return done();
}

const std::string& TemplateRoot(std::string* error) {
  static std::once_flag once;
  static std::string root;
  static std::string failure;
  std::call_once(once, [] {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/larkspan-root-XXXXXX";
    if (!mkdtemp(pattern)) {
      failure = "cannot make a scratch folder";
      return;
    }
    root = pattern;
    // Kept beside the root, not in it, so copies of the root do not contain it.
    const std::string log = root + ".log";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({LARKSPAN33_PROGRAM, "--build-font-caches"},
                            {"LARKSPAN_ROOT=" + root, "LARKSPAN_PRESENTER=headless"}, fd, fd, root);
    if (fd >= 0) close(fd);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      failure = "Larkspan33 --build-font-caches failed: " + larktest::FileTail(log);
    }
    unlink(log.c_str());
    // Registered after the static root was constructed, so it runs before that string is
    // destroyed.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
  });
  if (!failure.empty()) *error = failure;
  return root;
}

bool HeadlessProgram::Start(const std::string& root, const std::string& folder,
                            const std::vector<std::string>& arguments) {
  Stop();
  const std::string card = folder + "/card";
  std::error_code ignored;
  fs::create_directories(card, ignored);
  log_ = folder + "/program.log";
  // Appending keeps the output of earlier starts in the same folder.
  const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> argv = {LARKSPAN33_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_ = Spawn(argv,
               {"LARKSPAN_ROOT=" + root, "LARKSPAN_PRESENTER=headless", "LARKSPAN_SCREEN=480x640",
                "LARK_CARD=" + card},
               log_fd, log_fd, card);
  if (log_fd >= 0) close(log_fd);
  // Tells only that the fork succeeded; a failed exec shows later as exit status 127.
  return pid_ > 0;
}

bool HeadlessProgram::Running() {
  if (pid_ <= 0) return false;
  // A finished child is reaped here, and its status kept for Status.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  return true;
}

bool HeadlessProgram::Kill() {
  if (pid_ <= 0) return false;
  kill(-pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = -1;
  // False when the program had already exited by itself before the signal.
  return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

void HeadlessProgram::Stop() {
  if (pid_ > 0) status_ = EndGroup(pid_, 10);
  pid_ = -1;
}

std::string HeadlessProgram::Output() const {
  return log_.empty() ? std::string() : larktest::FileTail(log_);
}

}  // namespace proctest
