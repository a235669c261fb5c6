// The memory monitor against a memory source the test sets: the first
// sample is taken at Start, the thread follows the source, the limit is
// kept while the monitor runs, a limit of 0 never warns, a Start after
// Stop takes the new limit, and the thread samples each period whether or
// not anything asks (a check only reads).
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

// Waits (a few sampling periods at most), without asking the monitor,
// until its sample is `bytes`.
bool Samples(const MemoryMonitor& monitor, uint64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (monitor.Sample() != bytes) {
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

// Megabytes become bytes; past the word's range the limit saturates
// instead of wrapping to a small one.
TEST_F(MemoryMonitorTest, TheLimitInBytes) {
  const struct {
    uint32_t mb;
    uint32_t bytes;
  } rows[] = {{0, 0}, {20, 20 << 20}, {4095, 4095u << 20}, {4096, UINT32_MAX}, {70000, UINT32_MAX}};
  for (const auto& row : rows) {
    MemoryMonitor monitor;
    g_free = 0;
    EXPECT_EQ(monitor.Start(row.mb), 0);
    EXPECT_EQ(monitor.Limit(), row.bytes) << row.mb;
    EXPECT_EQ(monitor.Stop(), 1);
  }
}

TEST_F(MemoryMonitorTest, TheThreadSamplesEachPeriodWithoutBeingAsked) {
  MemoryMonitor monitor(10);
  g_free = 30 * kMb;
  EXPECT_EQ(monitor.Start(20), 0);
  // Nothing asks; the sample follows the source all the same, and the
  // first check reads it.
  for (uint64_t bytes : {10 * kMb, 40 * kMb, 5 * kMb}) {
    g_free = bytes;
    ASSERT_TRUE(Samples(monitor, bytes)) << bytes;
  }
  EXPECT_TRUE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Sample(), 5 * kMb) << "a check takes no sample of its own";
  // Stopped: the thread has ended and samples no more.
  EXPECT_EQ(monitor.Stop(), 1);
  EXPECT_FALSE(monitor.IsBelowLimit());
  g_free = 1 * kMb;
  EXPECT_FALSE(monitor.IsBelowLimit());
  EXPECT_EQ(monitor.Sample(), 5 * kMb);
}

}  // namespace
