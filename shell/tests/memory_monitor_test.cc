// The memory monitor against a memory source the test sets: the first
// sample is taken at Start, the thread follows the source, the limit is
// kept while the monitor runs, a limit of 0 never warns, a Start after
// Stop takes the new limit, and a monitor nobody asks rests until a check
// comes, which answers from a sample of its own.
#include "shell/memory_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device/system.h"

namespace {

std::atomic<uint64_t> g_free{0};

int FakeMemory(void*, DevMemoryStatus* status) {
  status->memory_load = 50;
  status->total_physical = uint64_t(1) << 32;
  status->avail_physical = g_free.load();
  return 1;
}

constexpr uint64_t kMb = 1 << 20;

class MemoryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { Dev_SetMemorySource(FakeMemory, nullptr); }
  void TearDown() override { Dev_SetMemorySource(nullptr, nullptr); }
};

// Waits until the unasked monitor has gone to rest.
bool Rests(const MemoryMonitor& monitor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!monitor.Resting()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits (a few sampling periods at most) until the monitor answers `below`.
bool Answers(const MemoryMonitor& monitor, BOOL below) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (monitor.IsBelowLimit() != below) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(MemoryMonitorTest, SamplesAgainstTheLimit) {
  MemoryMonitor monitor;
  g_free = 10 * kMb;
  EXPECT_FALSE(monitor.IsBelowLimit());  // not running
  EXPECT_EQ(monitor.Start(20), 0);
  EXPECT_EQ(monitor.Limit(), 20 * kMb);
  EXPECT_EQ(monitor.Sample(), 10 * kMb);  // taken at once
  EXPECT_TRUE(monitor.IsBelowLimit());
  // A second Start changes nothing, the limit included.
  EXPECT_EQ(monitor.Start(5), 0);
  EXPECT_EQ(monitor.Limit(), 20 * kMb);
  // The thread follows the source.
  g_free = 30 * kMb;
  EXPECT_TRUE(Answers(monitor, FALSE));
  g_free = 20 * kMb - 1;
  EXPECT_TRUE(Answers(monitor, TRUE));
  // Stopped: no answer from the old sample; started again: the new limit.
  EXPECT_EQ(monitor.Stop(), 1);
  EXPECT_FALSE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Start(8), 0);
  EXPECT_EQ(monitor.Limit(), 8 * kMb);
  EXPECT_FALSE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Stop(), 1);
}

TEST_F(MemoryMonitorTest, LimitZeroNeverWarns) {
  MemoryMonitor monitor;
  g_free = 0;
  EXPECT_EQ(monitor.Start(0), 0);
  EXPECT_FALSE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Stop(), 1);
  EXPECT_EQ(monitor.Stop(), 1);  // twice is harmless
}

TEST_F(MemoryMonitorTest, RestsUntilAskedAndAnswersFromAFreshSample) {
  MemoryMonitor monitor(10);
  g_free = 30 * kMb;
  EXPECT_EQ(monitor.Start(20), 0);
  ASSERT_TRUE(Rests(monitor));
  // Memory ran short while it rested: the first check sees it at once.
  g_free = 10 * kMb;
  EXPECT_EQ(monitor.Sample(), 30 * kMb);
  EXPECT_TRUE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Sample(), 10 * kMb);
  EXPECT_FALSE(monitor.Resting());
  // Asked again, the thread follows the source each period.
  g_free = 40 * kMb;
  EXPECT_TRUE(Answers(monitor, FALSE));
  // It rests again once the checks stop, and a Stop ends a resting thread.
  ASSERT_TRUE(Rests(monitor));
  EXPECT_EQ(monitor.Stop(), 1);
  EXPECT_FALSE(monitor.Resting());
  EXPECT_FALSE(monitor.IsBelowLimit());
  // A stopped monitor takes no sample for a check.
  g_free = 1 * kMb;
  EXPECT_EQ(monitor.Sample(), 40 * kMb);
}

}  // namespace
