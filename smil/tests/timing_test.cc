// The timing model's durations and its event list on a test clock.
#include "smil/timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/vocabulary.h"
#include "smil/values.h"

namespace {

// A node with the given kinds (begin, end, dur, repeatCount, repeatDur).
SmilNode Node(uint32_t begin, uint32_t end, uint32_t dur, uint32_t count, uint32_t repeat_dur) {
  SmilNode n{};
  // Each kind takes four bits: begin in bits 0-3, end in 4-7, dur in 8-11, repeatCount in 12-15,
  // repeatDur in 16-19. Tests OR flags such as kSmilComputedDurValid into the same word
  // afterwards.
  n.timing = begin | end << 4 | dur << 8 | count << 12 | repeat_dur << 16;
  // The kind and the value are separate: a kind of V with no value assigned still reads as
  // indefinite. begin_offset keeps the 0 from the initializer.
  n.dur = kSmilIndefinite;
  n.end_offset = kSmilIndefinite;
  n.repeat_dur = kSmilIndefinite;
  n.computed_dur = kSmilIndefinite;
  return n;
}
constexpr uint32_t U = kSmilKindUnspecified, I = kSmilKindIndefinite, V = kSmilKindValue,
                   E = kSmilKindEvent;

TEST(SmilDurations, SimpleDurationByElement) {
  struct Case {
    const char* name;
    SmilNode node;
    // An element (SMIL_EL_*), not one of the kSmilKind values packed into the node.
    int32_t kind;
    int32_t media;
    int32_t expected;
  };
  SmilNode dur2 = Node(U, U, V, U, U);
  dur2.dur = 2000;
  SmilNode computed = Node(U, U, U, U, U);
  // The flag and the value are set together; the "img implicit" case below has neither and expects
  // 0.
  computed.timing |= kSmilComputedDurValid;
  computed.computed_dur = 1234;
  const Case cases[] = {
      {"dur value", dur2, SMIL_EL_IMG, kSmilMediaNone, 2000},
      {"dur indefinite", Node(U, U, I, U, U), SMIL_EL_IMG, kSmilMediaNone, kSmilIndefinite},
      {"end alone", Node(U, V, U, U, U), SMIL_EL_IMG, kSmilMediaNone, kSmilIndefinite},
      {"computed", computed, SMIL_EL_IMG, kSmilMediaNone, 1234},
      {"img implicit", Node(U, U, U, U, U), SMIL_EL_IMG, kSmilMediaNone, 0},
      {"animate implicit", Node(U, U, U, U, U), SMIL_EL_ANIMATE, kSmilMediaNone, 1000},
      {"par implicit", Node(U, U, U, U, U), SMIL_EL_PAR, kSmilMediaNone, kSmilIndefinite},
      {"audio with plug-in", Node(U, U, U, U, U), SMIL_EL_AUDIO, kSmilMediaPlugin, kSmilIndefinite},
      {"audio without", Node(U, U, U, U, U), SMIL_EL_AUDIO, kSmilMediaNoPlugin, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Smil_SimpleDuration(&c.node, c.kind, c.media), c.expected) << c.name;
}

TEST(SmilDurations, RepeatActiveAndLimited) {
  SmilNode count = Node(U, U, V, V, U);
  count.dur = 2000;
  // A fractional count cuts the last iteration.
  EXPECT_EQ(Smil_RepeatDuration(&count, 2000, 384), 3000);
  // Counts are in 256ths: 288 / 256 = 1.125 iterations of 2000 ms, so 2250.
  EXPECT_EQ(Smil_RepeatDuration(&count, 2000, 288), 2250);
  EXPECT_EQ(Smil_RepeatDuration(&count, kSmilIndefinite, 384), kSmilIndefinite);
  EXPECT_EQ(Smil_RepeatDuration(&count, 2000, kSmilIndefinite), kSmilIndefinite);
  EXPECT_EQ(Smil_RepeatDuration(&count, 0, 384), 0);
  // The product is far beyond int32_t, so the result must become indefinite instead of wrapping.
  EXPECT_EQ(Smil_RepeatDuration(&count, 2000000000, 32767 * 256), kSmilIndefinite);
  SmilNode bounded = Node(U, U, V, V, V);
  bounded.repeat_dur = 2500;
  // Three iterations would take 6000 ms; the shorter repeatDur of 2500 wins.
  EXPECT_EQ(Smil_RepeatDuration(&bounded, 2000, 3 * 256), 2500);
  SmilNode only_dur = Node(U, U, V, U, V);
  only_dur.repeat_dur = 5000;
  EXPECT_EQ(Smil_RepeatDuration(&only_dur, 2000, 0), 5000);
  SmilNode plain = Node(U, U, V, U, U);
  EXPECT_EQ(Smil_RepeatDuration(&plain, 2000, 0), 2000);

  SmilNode ended = Node(V, V, V, U, U);
  ended.begin_offset = 1000;
  ended.end_offset = 2500;
  // The end is measured from the begin: 2500 - 1000 = 1500, which is less than the 4000 ms of
  // repeats.
  EXPECT_EQ(Smil_ActiveDuration(&ended, 4000, 0), 1500);
  SmilNode end_only = Node(U, E, U, U, U);
  EXPECT_EQ(Smil_ActiveDuration(&end_only, kSmilIndefinite, 0), kSmilIndefinite);
  // Until this flag is set, an event end sets no bound. Once it is, the bound is end_time -
  // parent_begin = 1100 - 100 = 1000, with a begin offset of 0.
  end_only.timing |= kSmilEndResolved;
  end_only.parent_begin = 100;
  end_only.end_time = 1100;
  EXPECT_EQ(Smil_ActiveDuration(&end_only, kSmilIndefinite, 0), 1000);
  SmilNode open_end = Node(U, I, V, U, U);
  EXPECT_EQ(Smil_ActiveDuration(&open_end, 2000, 0), 2000);

  // The arguments are duration, min, max: here min raises 500 to 1000, and in the next call max
  // cuts 5000 to 3000.
  EXPECT_EQ(Smil_LimitedDuration(500, 1000, kSmilIndefinite), 1000);
  EXPECT_EQ(Smil_LimitedDuration(5000, 0, 3000), 3000);
  EXPECT_EQ(Smil_LimitedDuration(kSmilIndefinite, 1000, 3000), 3000);
  EXPECT_EQ(Smil_LimitedDuration(500, 2000, 1000), 500);  // min above max: no limits
}

// A test clock, the timer's last arming and what ran.
struct Clock {
  uint32_t now = 1000;
  // Starts at -2 so that a timer never touched differs from one that was stopped.
  int32_t armed = -2;  // -1 stopped
  std::vector<std::string> ran;
  SmilTimeline* timeline = nullptr;
  int reschedules = 0;  // events that schedule another at once
};

uint32_t Now(void* player) { return static_cast<Clock*>(player)->now; }
void Arm(void* player, const SmilEvent* first, int32_t delay) {
  static_cast<Clock*>(player)->armed = first != nullptr ? delay : -1;
}
int Dispatch(void* player, CellRef element, int32_t kind) {
  auto* c = static_cast<Clock*>(player);
  c->ran.push_back(std::to_string(element) + ":" + std::to_string(kind));
  // The count drops before the new event is scheduled, and that event is added while
  // Smil_RunDueEvents is still running.
  if (c->reschedules > 0) {
    --c->reschedules;
    Smil_ScheduleEvent(c->timeline, element, 0, kind);
  }
  return 1;
}

class SmilEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Coll_TreeInit(&store_));
    clock_.timeline = &timeline_;
  }
  void TearDown() override {
    // The timeline works on store_, so its events must go before the store is terminated.
    Smil_ClearEvents(&timeline_);
    Coll_TreeTerm(&store_);
  }
  TreeStore store_{};
  Clock clock_;
  // Holds the addresses of store_ and clock_; the pointer back from the clock is set in SetUp.
  SmilTimeline timeline_{&store_, 0, &clock_, Now, Arm};
};

TEST_F(SmilEventsTest, EqualDueTimesRunInTheOrderScheduled) {
  ASSERT_NE(Smil_ScheduleEvent(&timeline_, 1, 500, kSmilEventBegin), 0u);
  EXPECT_EQ(clock_.armed, 500);
  ASSERT_NE(Smil_ScheduleEvent(&timeline_, 2, 200, kSmilEventSimpleEnd), 0u);
  EXPECT_EQ(clock_.armed, 200);
  // Elements 1, 3 and 4 are all due at 1500. Their kinds run as 0, 7, 6, so an order by kind would
  // fail the check below.
  ASSERT_NE(Smil_ScheduleEvent(&timeline_, 3, 500, kSmilEventMax), 0u);
  ASSERT_NE(Smil_ScheduleEvent(&timeline_, 4, 500, kSmilEventMin), 0u);
  // An indefinite delay queues nothing and returns 0.
  EXPECT_EQ(Smil_ScheduleEvent(&timeline_, 5, kSmilIndefinite, kSmilEventBegin), 0u);
  clock_.now += 200;
  EXPECT_EQ(Smil_RunDueEvents(&timeline_, 50, Dispatch), 0);
  EXPECT_EQ(clock_.ran, (std::vector<std::string>{"2:4"}));
  EXPECT_EQ(clock_.armed, 300);
  // The clock is now 1600, 100 ms past the shared due time, and one run must deliver all three.
  clock_.now += 400;
  EXPECT_EQ(Smil_RunDueEvents(&timeline_, 50, Dispatch), 0);
  EXPECT_EQ(clock_.ran, (std::vector<std::string>{"2:4", "1:0", "3:7", "4:6"}));
  EXPECT_EQ(clock_.armed, -1);
  EXPECT_EQ(Smil_FirstEvent(&timeline_), 0u);
}

TEST_F(SmilEventsTest, CancelAndRemove) {
  CellRef a = Smil_ScheduleEvent(&timeline_, 7, 100, kSmilEventSimpleEnd);
  Smil_ScheduleEvent(&timeline_, 7, 300, kSmilEventRepeatDurEnd);
  Smil_ScheduleEvent(&timeline_, 8, 200, kSmilEventSimpleEnd);
  // The mask has one bit per kind, so element 7 keeps its simple end, which the next call removes
  // by its reference.
  EXPECT_EQ(Smil_CancelEvents(&timeline_, 7, 1u << kSmilEventRepeatDurEnd), 1);
  Smil_RemoveEvent(&timeline_, a);
  EXPECT_EQ(clock_.armed, 200);
  clock_.now += 1000;
  Smil_RunDueEvents(&timeline_, 50, Dispatch);
  EXPECT_EQ(clock_.ran, (std::vector<std::string>{"8:4"}));
}

TEST_F(SmilEventsTest, ARunOnAFrozenClockEnds) {
  // Every event schedules another due at once; the clock does not move.
  clock_.reschedules = 1 << 20;
  // The dispatcher could reschedule 1 << 20 times, so it is the run's own limit of 4096 events
  // that stops it. It then returns 1, not 0, and leaves the timer armed at 0 for the event still
  // due.
  Smil_ScheduleEvent(&timeline_, 1, 0, kSmilEventBegin);
  EXPECT_EQ(Smil_RunDueEvents(&timeline_, 50, Dispatch), 1);
  EXPECT_EQ(clock_.ran.size(), 4096u);
  EXPECT_EQ(clock_.armed, 0);
}

TEST_F(SmilEventsTest, TheClockMayWrap) {
  clock_.now = 0xFFFFFF00u;
  // Due at 0x100 after wrapping, while the next event is due at 0xFFFFFF10. Comparing the raw
  // values would put this one first, though it comes later.
  Smil_ScheduleEvent(&timeline_, 1, 0x200, kSmilEventBegin);
  Smil_ScheduleEvent(&timeline_, 2, 0x10, kSmilEventBegin);
  EXPECT_EQ(clock_.armed, 0x10);
  clock_.now += 0x100;  // wrapped to 0
  Smil_RunDueEvents(&timeline_, 50, Dispatch);
  EXPECT_EQ(clock_.ran, (std::vector<std::string>{"2:0"}));
  // At clock 0 the second event was 0xF0 overdue and has run; the first still has 0x100 to go.
  EXPECT_EQ(clock_.armed, 0x100);
}

}  // namespace
