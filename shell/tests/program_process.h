// The real program (Larkspan33) as a separate process of the tests, and the
// process helpers the tests that run it share: children started in process
// groups of their own, ended as a group, and a device root whose
// glyph-width caches are built once per test program, so that no start
// asks the reboot question.
//
// The test program is built with LARKSPAN33_PROGRAM naming the program's
// file. Every wait polls a condition; none depends on a fixed sleep alone.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace proctest {

// How long a wait for the program or a file it writes may take: generous,
// as a loaded machine stretches every start.
constexpr int kWaitSeconds = 60;

// A child process: argv[0] looked up on PATH, the extra NAME=VALUE pairs
// added to (or replacing) this process's environment, standard output to
// `out_fd` (or /dev/null), standard error to `err_fd` (or the same), in a
// process group of its own, in `cwd` when given; `keep_fd` stays open in
// the child. -1 when fork fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, int out_fd,
            int err_fd, const std::string& cwd, int keep_fd = -1);

// Ends a process group: SIGTERM, then SIGKILL after `term_seconds`; reaps
// the leader. Answers the leader's wait status (0 when already reaped).
int EndGroup(pid_t pid, int term_seconds);

// Polls `done` every few milliseconds until it holds or `seconds` pass.
bool WaitUntil(const std::function<bool()>& done, int seconds = kWaitSeconds);

// The device root with the program's glyph-width caches, made once per
// test program (and removed at its end); every run's root starts as a copy
// of it. On failure *error says why.
const std::string& TemplateRoot(std::string* error);

// The program on the headless screen over a device root of the test's,
// with its output kept in a file. Ended (SIGTERM, then SIGKILL) when it
// goes.
class HeadlessProgram {
 public:
  HeadlessProgram() = default;
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;
  ~HeadlessProgram() { Stop(); }

  // Starts the program with the arguments over `root`, its storage card
  // and output file in `folder`: false when it could not be started.
  bool Start(const std::string& root, const std::string& folder,
             const std::vector<std::string>& arguments);
  // True while the program runs.
  bool Running();
  // Ends it at once with SIGKILL, as a crash would, and reaps it: true
  // when the signal ended it.
  bool Kill();
  // Ends it as Stop of a session does. Safe twice.
  void Stop();
  // The end of the program's output so far.
  std::string Output() const;
  // The wait status of the program once it has ended (Running false).
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::string log_;
};

}  // namespace proctest
