// A wait on the host's window events and our watched sockets at once. The
// host's event queue (SDL's) can only be waited on by its own call, so a
// helper thread polls the sockets meanwhile and wakes the host's wait when
// one is ready; the waiting thread then runs the ready functions itself.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/ui/internal.h"
#include "device/watch.h"

namespace {

struct Helper {
  std::mutex lock;
  std::condition_variable changed;
  uint32_t thread = 0;      // whose watches to poll
  uint32_t milliseconds = 0;
  bool armed = false;       // a poll asked for and not yet begun
  bool busy = false;        // polling
};

void Run(Helper* h) {
  std::unique_lock<std::mutex> hold(h->lock);
  for (;;) {
    h->changed.wait(hold, [h] { return h->armed; });
    h->armed = false;
    h->busy = true;
    const uint32_t thread = h->thread, milliseconds = h->milliseconds;
    hold.unlock();
    if (Dev_PollWatchesOf(thread, milliseconds) > 0) Ui_PresenterWake();
    hold.lock();
    h->busy = false;
    h->changed.notify_all();
  }
}

// One helper serves the input thread, the only one that waits on the host.
// It lives as long as the process and sleeps between waits.
Helper* TheHelper() {
  static Helper* helper = [] {
    auto* h = new Helper();
    std::thread(Run, h).detach();
    return h;
  }();
  return helper;
}

}  // namespace

void Ui_WaitHostAndWatches(uint32_t me, uint32_t milliseconds) {
  Helper* h = TheHelper();
  {
    std::lock_guard<std::mutex> hold(h->lock);
    h->thread = me;
    h->milliseconds = milliseconds;
    h->armed = true;
  }
  h->changed.notify_all();
  Ui_PresenterWait(milliseconds);
  // Ends the helper's poll, or keeps it from starting one.
  Dev_InterruptWatchWait(me);
  {
    std::unique_lock<std::mutex> hold(h->lock);
    h->changed.wait(hold, [h] { return !h->armed && !h->busy; });
  }
  Dev_WaitWatches(0);
}
