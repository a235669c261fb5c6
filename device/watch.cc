// Descriptor watches over poll(2), with an eventfd per watching thread to cut
// a wait short.
#include "device/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "device/kernel.h"

namespace {

struct Watch {
  int fd;             // the watched descriptor
  uint32_t events;    // DEV_WATCH_* bits asked for
  DevReadyFn ready;   // called once when the descriptor is ready
  void* context;      // its argument
};

struct ThreadWatches {
  std::vector<Watch> watches;  // at most one per descriptor
  int wake = -1;               // eventfd that ends a wait early; -1 until needed
  bool waiting = false;        // in the poll: an interruption writes the eventfd
  bool interrupted = false;    // an interruption came outside the poll
};

std::mutex g_lock;  // a leaf lock: nothing is called while it is held
std::unordered_map<uint32_t, ThreadWatches>& Threads() {
  static auto* threads = new std::unordered_map<uint32_t, ThreadWatches>();
  return *threads;
}

short PollEvents(uint32_t events) {
  return short(((events & DEV_WATCH_READ) ? POLLIN : 0) | ((events & DEV_WATCH_WRITE) ? POLLOUT : 0));
}

// Poll's timeout for a wait in milliseconds: forever stays forever.
int PollTimeout(uint32_t milliseconds) {
  if (milliseconds == INFINITE) return -1;
  return milliseconds > uint32_t(INT_MAX) ? INT_MAX : int(milliseconds);
}

// Polls for up to `timeout` ms; a signal does not cut the wait short.
void PollFor(std::vector<pollfd>* entries, int timeout) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int left = timeout;
    if (timeout > 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      left = spent >= timeout ? 0 : int(timeout - spent);
    }
    if (poll(entries->data(), entries->size(), left) >= 0 || errno != EINTR) return;
  }
}

}  // namespace

int Dev_WatchDescriptor(int fd, uint32_t events, DevReadyFn ready, void* context) {
  events &= DEV_WATCH_READ | DEV_WATCH_WRITE;
  if (fd < 0 || !events || !ready) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  ThreadWatches& mine = Threads()[GetCurrentThreadId()];
  if (mine.wake < 0) {
    mine.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mine.wake < 0) return 0;
  }
  for (Watch& w : mine.watches) {
    if (w.fd != fd) continue;
    w.events |= events;
    w.ready = ready;
    w.context = context;
    return 1;
  }
  mine.watches.push_back(Watch{fd, events, ready, context});
  return 1;
}

void Dev_ForgetDescriptor(int fd) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto& [thread, mine] : Threads()) {
    auto& list = mine.watches;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].fd != fd) continue;
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
}

int32_t Dev_WatchCount(uint32_t thread) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Threads().find(thread);
  return it == Threads().end() ? 0 : int32_t(it->second.watches.size());
}

namespace {

// Polls the watches of `thread` (and its wake descriptor, first) for up to
// `milliseconds`; false at once when it has none. An interruption that came
// before still lets the descriptors be looked at when `look_anyway`.
bool PollWatches(uint32_t thread, uint32_t milliseconds, bool look_anyway,
                 std::vector<pollfd>* entries) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = Threads().find(thread);
    if (it == Threads().end() || it->second.watches.empty()) return false;
    if (it->second.interrupted) {
      it->second.interrupted = false;
      if (!look_anyway) return false;
      milliseconds = 0;
    }
    it->second.waiting = true;
    entries->push_back(pollfd{it->second.wake, POLLIN, 0});
    for (const Watch& w : it->second.watches) entries->push_back(pollfd{w.fd, PollEvents(w.events), 0});
  }
  PollFor(entries, PollTimeout(milliseconds));
  if ((*entries)[0].revents & POLLIN) {
    uint64_t count;
    while (read((*entries)[0].fd, &count, sizeof count) > 0) {
    }
  }
  std::lock_guard<std::mutex> hold(g_lock);
  ThreadWatches& mine = Threads()[thread];
  mine.waiting = false;
  mine.interrupted = false;
  return true;
}

}  // namespace

int32_t Dev_PollWatchesOf(uint32_t thread, uint32_t milliseconds) {
  std::vector<pollfd> entries;
  if (!PollWatches(thread, milliseconds, false, &entries)) return 0;
  int32_t ready = 0;
  for (size_t e = 1; e < entries.size(); ++e) ready += entries[e].revents != 0;
  return ready;
}

int32_t Dev_WaitWatches(uint32_t milliseconds) {
  const uint32_t me = GetCurrentThreadId();
  std::vector<pollfd> entries;
  // Still looks at the descriptors after an interruption.
  if (!PollWatches(me, milliseconds, true, &entries)) return 0;
  std::vector<Watch> fired;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    ThreadWatches& mine = Threads()[me];
    for (size_t e = 1; e < entries.size(); ++e) {
      if (!entries[e].revents) continue;
      auto& list = mine.watches;
      for (size_t i = 0; i < list.size(); ++i) {
        // A watch forgotten during the poll (its socket closed by another
        // thread) is not found and does not fire.
        if (list[i].fd != entries[e].fd) continue;
        fired.push_back(list[i]);
        list[i] = list.back();
        list.pop_back();
        break;
      }
    }
  }
  for (const Watch& w : fired) w.ready(w.context);
  return int32_t(fired.size());
}

void Dev_InterruptWatchWait(uint32_t thread) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Threads().find(thread);
  if (it == Threads().end() || it->second.wake < 0) return;
  // Outside the poll a flag does: the write costs a system call on every
  // post of a busy thread.
  if (!it->second.waiting) {
    it->second.interrupted = true;
    return;
  }
  const uint64_t one = 1;
  ssize_t written = write(it->second.wake, &one, sizeof one);
  (void)written;  // a full counter wakes the waiter just the same
}
