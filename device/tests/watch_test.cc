// Descriptor watches: one-shot, per thread, forgotten at close, and a wait
// that an interruption ends.
#include "device/watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "device/kernel.h"
#include "device/tests/socket_pair.h"

namespace {

class Watches : public SocketPairTest {
 protected:
  static void Count(void* context) { ++*static_cast<int*>(context); }
  int fired_ = 0;
};

TEST_F(Watches, ReadyDescriptorFiresOnce) {
  const uint32_t me = GetCurrentThreadId();
  ASSERT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, Count, &fired_), 1);
  EXPECT_EQ(Dev_WatchCount(me), 1);
  EXPECT_EQ(Dev_WaitWatches(0), 0);  // nothing to read yet
  EXPECT_EQ(fired_, 0);
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  EXPECT_EQ(Dev_WaitWatches(INFINITE), 1);
  EXPECT_EQ(fired_, 1);
  // One-shot: the watch is gone, and a wait without watches returns at once.
  EXPECT_EQ(Dev_WatchCount(me), 0);
  EXPECT_EQ(Dev_WaitWatches(INFINITE), 0);
  EXPECT_EQ(fired_, 1);
}

TEST_F(Watches, EventsJoinOnOneDescriptor) {
  const uint32_t me = GetCurrentThreadId();
  // Nothing to read: a read watch waits.
  ASSERT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, Count, &fired_), 1);
  EXPECT_EQ(Dev_WaitWatches(0), 0);
  // An empty socket has room to send: the joined watch fires.
  ASSERT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_WRITE, Count, &fired_), 1);
  EXPECT_EQ(Dev_WatchCount(me), 1);
  EXPECT_EQ(Dev_WaitWatches(INFINITE), 1);
  EXPECT_EQ(fired_, 1);
}

TEST_F(Watches, BadArgumentsAreRefused) {
  EXPECT_EQ(Dev_WatchDescriptor(-1, DEV_WATCH_READ, Count, &fired_), 0);
  EXPECT_EQ(Dev_WatchDescriptor(pair_[0], 0, Count, &fired_), 0);
  EXPECT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, nullptr, nullptr), 0);
  EXPECT_EQ(Dev_WatchCount(GetCurrentThreadId()), 0);
}

TEST_F(Watches, ForgottenDescriptorNeverFires) {
  const uint32_t me = GetCurrentThreadId();
  ASSERT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, Count, &fired_), 1);
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  Dev_ForgetDescriptor(pair_[0]);
  EXPECT_EQ(Dev_WatchCount(me), 0);
  EXPECT_EQ(Dev_WaitWatches(0), 0);
  EXPECT_EQ(fired_, 0);
}

TEST_F(Watches, WatchesBelongToTheirThread) {
  const uint32_t me = GetCurrentThreadId();
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  int other_fired = 0;
  int32_t other_count = -1;
  std::thread other([&] {
    Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, Count, &other_fired);
    other_count = Dev_WatchCount(GetCurrentThreadId());
    Dev_ForgetDescriptor(pair_[0]);
  });
  other.join();
  EXPECT_EQ(other_count, 1);
  EXPECT_EQ(Dev_WatchCount(me), 0);
  EXPECT_EQ(Dev_WaitWatches(0), 0);  // this thread has nothing to wait on
  EXPECT_EQ(other_fired, 0);
}

TEST_F(Watches, InterruptionEndsTheWait) {
  const uint32_t me = GetCurrentThreadId();
  ASSERT_EQ(Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, Count, &fired_), 1);
  // An interruption that comes before the wait ends it at once; one that
  // comes during it ends it too.
  Dev_InterruptWatchWait(me);
  EXPECT_EQ(Dev_WaitWatches(INFINITE), 0);
  std::thread other([me] { Dev_InterruptWatchWait(me); });
  EXPECT_EQ(Dev_WaitWatches(INFINITE), 0);
  other.join();
  EXPECT_EQ(fired_, 0);
  EXPECT_EQ(Dev_WatchCount(me), 1);  // the watch stays
}

}  // namespace
