// The message loop's sleep: it waits for watched sockets beside posts,
// timers and input, and wakes for whichever comes first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "device/kernel.h"
#include "device/tests/socket_pair.h"
#include "device/ui/driver.h"
#include "device/ui/ui.h"
#include "device/watch.h"

namespace {

using MessageWait = SocketPairTest;

void QuitWhenReady(void* code) {
  PostQuitMessage(*static_cast<int32_t*>(code));
}

// A thread whose loop has nothing but a socket to wait for sleeps until the
// socket is ready, then its ready function runs on that thread.
TEST_F(MessageWait, ReadySocketEndsTheWait) {
  int32_t code = 7;
  WPARAM exit_code = 0;
  int got = -1;
  std::thread loop([&] {
    Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, QuitWhenReady, &code);
    MSG msg;
    got = GetMessageW(&msg, nullptr, 0, 0);
    exit_code = msg.wParam;
  });
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  loop.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(exit_code, WPARAM(7));
}

// A post from another thread ends a wait on sockets that stay quiet.
TEST_F(MessageWait, PostEndsTheSocketWait) {
  int32_t code = 1;
  std::atomic<uint32_t> thread{0};
  MSG msg = {};
  std::thread loop([&] {
    Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, QuitWhenReady, &code);
    thread = GetCurrentThreadId();
    GetMessageW(&msg, nullptr, 0, 0);
    Dev_ForgetDescriptor(pair_[0]);
  });
  while (thread == 0) std::this_thread::yield();
  ASSERT_TRUE(PostThreadMessageW(thread, WM_USER, 5, 0));
  loop.join();
  EXPECT_EQ(msg.message, uint32_t(WM_USER));
  EXPECT_EQ(msg.wParam, WPARAM(5));
}

// Under the test driver a loop that has nothing else to run looks at the
// watched sockets without waiting.
TEST_F(MessageWait, DriverRunsReadyFunctions) {
  ASSERT_TRUE(Drv_Start(240, 320));
  static int fired;
  fired = 0;
  Dev_WatchDescriptor(pair_[0], DEV_WATCH_READ, [](void*) { ++fired; }, nullptr);
  Drv_RunUntilIdle();
  EXPECT_EQ(fired, 0);
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  Drv_RunUntilIdle();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(Dev_WatchCount(GetCurrentThreadId()), 0);
  Drv_Stop();
}

}  // namespace
