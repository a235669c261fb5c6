// Linked into every test program: a test that runs far longer than any test
// should (a wait that never ends, a loop that never yields) is named on the
// error stream and the program ends, so the run reports which test hung
// instead of sitting until an outside time limit kills it without a word.
// LARK_TEST_WATCHDOG sets the bound in seconds (default 900; 0 turns it off).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Kept for the whole run and never freed: the watching thread outlives the
// listeners, which gtest deletes at exit.
struct Watched {
  std::mutex mutex;
  std::string name;
  Clock::time_point started;
  bool running = false;
  long bound = 0;
};
Watched* g_watched;  // reachable for the leak checker

[[noreturn]] void Watch(Watched* w) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::lock_guard<std::mutex> lock(w->mutex);
    if (!w->running) continue;
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - w->started);
    if (ran.count() < w->bound) continue;
    const std::string line = "\n[  HUNG    ] " + w->name + " has run for " +
                             std::to_string(ran.count()) + " s; the program ends here\n";
    (void)!write(STDOUT_FILENO, line.data(), line.size());
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(124);
  }
}

class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(long seconds) : watched_(g_watched = new Watched) { watched_->bound = seconds; }

  void OnTestStart(const testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(watched_->mutex);
    watched_->name = std::string(info.test_suite_name()) + "." + info.name();
    watched_->started = Clock::now();
    watched_->running = true;
    if (!thread_started_) {
      thread_started_ = true;
      std::thread(Watch, watched_).detach();
    }
  }

  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(watched_->mutex);
    watched_->running = false;
  }

 private:
  Watched* const watched_;
  bool thread_started_ = false;
};

long Bound() {
  const char* text = std::getenv("LARK_TEST_WATCHDOG");
  if (text == nullptr || *text == '\0') return 900;
  return std::strtol(text, nullptr, 10);
}

// Appended before main runs: gtest keeps its listeners across InitGoogleTest.
const bool installed = [] {
  const long seconds = Bound();
  if (seconds > 0) testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
  return true;
}();

}  // namespace
