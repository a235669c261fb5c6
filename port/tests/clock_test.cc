#include "port/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "port/tests/manual_clock.h"
#include "port/tests/scoped_zone.h"

namespace {

TEST(EngineClock, FollowsTheTickCountAndWrapsWithIt) {
  ManualClock clock(0xFFFFFFF0u);
  EXPECT_EQ(Port_GetEngineTicks(), 0xFFFFFFF0u);
  clock.ticks += 0x20;  // the tick count wraps
  uint32_t after = Port_GetEngineTicks();
  EXPECT_EQ(after, 0x10u);
  EXPECT_EQ(after - 0xFFFFFFF0u, 0x20u);  // differences stay right modulo 2^32
}

TEST(EngineClock, PauseWithNothingReadCutsThePausedTimeOut) {
  ManualClock clock(1000);
  EXPECT_EQ(Port_PauseEngineClock(), 1000u);
  clock.ticks += 5000;
  Port_ResumeEngineClock();
  EXPECT_EQ(Port_GetEngineTicks(), 1000u);
  clock.ticks += 7;
  EXPECT_EQ(Port_GetEngineTicks(), 1007u);
}

// The clock keeps advancing while paused, so that work done meanwhile keeps
// its budgets; the resume then continues from the last value read and never
// goes back below it.
TEST(EngineClock, ResumeNeverGoesBackBelowAValueReadDuringThePause) {
  ManualClock clock(1000);
  Port_PauseEngineClock();
  clock.ticks += 2000;
  EXPECT_EQ(Port_GetEngineTicks(), 3000u);
  clock.ticks += 3000;  // not read: cut out
  Port_ResumeEngineClock();
  EXPECT_EQ(Port_GetEngineTicks(), 3000u);
  clock.ticks += 1;
  EXPECT_EQ(Port_GetEngineTicks(), 3001u);
}

TEST(EngineClock, ResumeWithoutPauseChangesNothing) {
  ManualClock clock(500);
  Port_ResumeEngineClock();
  EXPECT_EQ(Port_GetEngineTicks(), 500u);
  Port_PauseEngineClock();
  clock.ticks += 100;
  Port_ResumeEngineClock();
  clock.ticks += 100;
  Port_ResumeEngineClock();  // the second resume has no pause to end
  EXPECT_EQ(Port_GetEngineTicks(), 600u);
}

TEST(EngineClock, TwoPausesThenOneResumeContinueFromTheSecondPause) {
  ManualClock clock(1000);
  EXPECT_EQ(Port_PauseEngineClock(), 1000u);
  clock.ticks += 2000;
  EXPECT_EQ(Port_PauseEngineClock(), 3000u);
  clock.ticks += 4000;
  Port_ResumeEngineClock();
  EXPECT_EQ(Port_GetEngineTicks(), 3000u);
}

TEST(EngineClock, PauseAcrossTheWrap) {
  ManualClock clock(0xFFFFFF00u);
  Port_PauseEngineClock();
  clock.ticks += 0x80;
  EXPECT_EQ(Port_GetEngineTicks(), 0xFFFFFF80u);
  clock.ticks += 0x1000;
  EXPECT_EQ(Port_GetEngineTicks(), 0xF80u);  // read after the wrap
  clock.ticks += 0x5000;
  Port_ResumeEngineClock();
  EXPECT_EQ(Port_GetEngineTicks(), 0xF80u);
}

// Random pauses, resumes, reads and waits: no read is ever below the one
// before it (modulo 2^32), and the engine's time line is the real time less
// exactly the paused stretches that nobody looked at.
TEST(EngineClock, RandomScheduleNeverRunsBackwards) {
  std::mt19937 random(5);
  ManualClock clock(0xFFF00000u);
  uint32_t last = Port_GetEngineTicks();
  uint64_t expected = last;  // engine time so far, unwrapped
  uint64_t unseen = 0;       // paused time not yet looked at
  bool paused = false;
  for (int step = 0; step < 20000; ++step) {
    switch (random() % 4) {
      case 0: {  // wait
        uint32_t wait = random() % 5000;
        clock.ticks += wait;
        (paused ? unseen : expected) += wait;
        break;
      }
      case 1: {
        uint32_t now = Port_GetEngineTicks();
        EXPECT_LT(int32_t(now - last), 1 << 30) << "step " << step;
        expected += unseen;
        unseen = 0;
        EXPECT_EQ(now, static_cast<uint32_t>(expected)) << "step " << step;
        last = now;
        break;
      }
      case 2:
        expected += unseen;  // a pause reads the clock too
        unseen = 0;
        EXPECT_EQ(Port_PauseEngineClock(), static_cast<uint32_t>(expected));
        paused = true;
        break;
      case 3:
        Port_ResumeEngineClock();
        unseen = 0;
        paused = false;
        break;
    }
  }
}

TEST(EngineClock, HostTicksAreTheMonotonicClockInMilliseconds) {
  Port_SetClockSource(nullptr);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint32_t expect = static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  uint32_t first = Port_GetEngineTicks();
  uint32_t second = Port_GetEngineTicks();
  EXPECT_LT(first - expect, 1000u);
  EXPECT_LT(second - first, 1000u);
}

// Each test sets the zones it needs; the old one comes back afterwards.
class ZoneTest : public testing::Test {
 protected:
  static void SetZone(const char* zone) { ScopedZone::Set(zone); }
  ScopedZone zone_{"UTC0"};
};

constexpr int64_t kWinter2006 = 1136203200;  // 2006-01-02 12:00:00 UTC
constexpr int64_t kSummer2006 = 1151755200;  // 2006-07-01 12:00:00 UTC
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST_F(ZoneTest, BiasIsTheZonesRealOffsetAtTheTimeAsked) {
  struct Case {
    const char* zone;
    int64_t when;
    int32_t bias;
  };
  const Case cases[] = {
      {"UTC0", kSummer2006, 0},     {"JST-9", kWinter2006, -540},    {"JST-9", kSummer2006, -540},
      {kBerlin, kWinter2006, -60},  {kBerlin, kSummer2006, -120},    {kNewYork, kWinter2006, 300},
      {kNewYork, kSummer2006, 240}, {"IST-5:30", kSummer2006, -330},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    EXPECT_EQ(Port_GetTimeZoneBiasAt(c.when), c.bias) << c.zone << " at " << c.when;
    ManualClock clock(0, c.when);
    EXPECT_EQ(Port_GetTimeZoneBias(), c.bias) << c.zone << " now " << c.when;
  }
}

// Asked again and again for one second, the answer follows every change
// of the zone setting in between, back to an earlier one too.
TEST_F(ZoneTest, OneSecondInTurnsOfZonesGivesEachZonesAnswer) {
  const struct {
    const char* zone;
    int32_t bias;
  } turns[] = {{kBerlin, -120}, {kBerlin, -120}, {kNewYork, 240}, {"JST-9", -540},
               {kBerlin, -120}, {"UTC0", 0},      {"UTC0", 0}};
  ManualClock clock(0, kSummer2006);
  for (const auto& t : turns) {
    SetZone(t.zone);
    EXPECT_EQ(Port_GetTimeZoneBias(), t.bias) << t.zone;
    EXPECT_EQ(Port_GetTimeZoneBiasAt(kSummer2006), t.bias) << t.zone;
    EXPECT_EQ(Port_GetTimeZoneBiasAt(kWinter2006), t.bias == -120 ? -60 : t.bias == 240 ? 300 : t.bias)
        << t.zone;
  }
}

TEST_F(ZoneTest, LocalTimeFields) {
  SetZone(kBerlin);
  ManualClock clock(0, kSummer2006 + 61);
  int32_t f[7] = {-1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]), 0);
  const int32_t expect[7] = {2006, 6, 1, 14, 1, 1, 0};  // July is month 6
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], expect[i]) << "field " << i;

  SetZone("JST-9");
  clock.now = 1136127599;  // 2006-01-01 14:59:59 UTC: the last second of the year in Tokyo
  ASSERT_EQ(Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]), 0);
  const int32_t new_year[7] = {2006, 0, 1, 23, 59, 59, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], new_year[i]) << "field " << i;
}

// A source that knows milliseconds hands them on; instants before 1970 round
// down to the earlier second.
TEST_F(ZoneTest, LocalTimeMilliseconds) {
  SetZone("UTC0");
  struct Case {
    int64_t ms;
    int32_t expect[7];
  };
  const Case cases[] = {
      {(kSummer2006 + 61) * 1000 + 234, {2006, 6, 1, 12, 1, 1, 234}},
      {-1, {1969, 11, 31, 23, 59, 59, 999}},
      {-1000, {1969, 11, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : cases) {
    int64_t now = c.ms;
    PortClockSource source = {[](void*) -> uint32_t { return 0; },
                              [](void* p) { return *static_cast<int64_t*>(p) / 1000; }, &now,
                              [](void* p) { return *static_cast<int64_t*>(p); }};
    Port_SetClockSource(&source);
    int32_t f[7] = {-1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]), 0) << c.ms;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], c.expect[i]) << c.ms << " field " << i;
  }
  Port_SetClockSource(nullptr);
}

TEST_F(ZoneTest, LocalTimeOutsideTheCLibrarysRangeFails) {
  SetZone("UTC0");
  ManualClock clock(0, INT64_MAX);
  int32_t f[7] = {-1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]), -1);
  EXPECT_EQ(f[0], -1);
  EXPECT_EQ(Port_GetTimeZoneBias(), 0);
}

}  // namespace
