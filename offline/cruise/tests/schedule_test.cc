// The next start of regular Auto-Cruise, case by case: the starting second
// keeps today, a time passed today moves to the next chosen day (a week on
// when only today is chosen), month and year ends, Sunday only, no day or
// switched off gives none.
#include <gtest/gtest.h>

#include "offline/cruise/cruise_schedule.h"

namespace {

CruiseSchedule Days(int16_t hour, int16_t minute, const char* days) {
  CruiseSchedule s{1, hour, minute, {0, 0, 0, 0, 0, 0, 0}};
  for (int i = 0; i < 7 && days[i]; ++i) s.days[i] = days[i] == 'x';
  return s;
}

TEST(Schedule, WeekDays) {
  EXPECT_EQ(Cruise_WeekDay(1970, 1, 1), 4);
  EXPECT_EQ(Cruise_WeekDay(2026, 12, 15), 2);  // a Tuesday
  EXPECT_EQ(Cruise_WeekDay(2000, 2, 29), 2);
  EXPECT_EQ(Cruise_WeekDay(2027, 1, 3), 0);
}

TEST(Schedule, TheNextStart) {
  // Days are Monday to Sunday; 2026-12-15 is a Tuesday.
  const struct {
    CruiseSchedule schedule;
    CruiseTime now;
    int result;
    CruiseTime next;
  } cases[] = {
      // The starting second keeps today, milliseconds into it too; a second
      // later is too late.
      {Days(7, 30, ".x....."), {2026, 12, 15, 7, 30, 0, 0}, 1, {2026, 12, 15, 7, 30, 0, 0}},
      {Days(7, 30, ".x....."), {2026, 12, 15, 7, 30, 0, 999}, 1, {2026, 12, 15, 7, 30, 0, 0}},
      {Days(7, 30, ".x....."), {2026, 12, 15, 7, 30, 1, 0}, 1, {2026, 12, 22, 7, 30, 0, 0}},
      // Earlier in the day: today.
      {Days(23, 55, ".x....."), {2026, 12, 15, 0, 0, 0, 0}, 1, {2026, 12, 15, 23, 55, 0, 0}},
      // Every day, time passed: tomorrow.
      {Days(6, 0, "xxxxxxx"), {2026, 12, 15, 6, 5, 0, 0}, 1, {2026, 12, 16, 6, 0, 0, 0}},
      // Sunday only, over the year's end.
      {Days(5, 0, "......x"), {2026, 12, 28, 12, 0, 0, 0}, 1, {2027, 1, 3, 5, 0, 0, 0}},
      // Monday and Friday from a Saturday, over a leap day.
      {Days(9, 15, "x...x.."), {2028, 2, 26, 10, 0, 0, 0}, 1, {2028, 2, 28, 9, 15, 0, 0}},
      {Days(9, 15, "....x.."), {2028, 2, 26, 10, 0, 0, 0}, 1, {2028, 3, 3, 9, 15, 0, 0}},
      // No day, or switched off: none.
      {Days(9, 0, "......."), {2026, 12, 15, 1, 0, 0, 0}, 0, {}},
      {CruiseSchedule{0, 9, 0, {1, 1, 1, 1, 1, 1, 1}}, {2026, 12, 15, 1, 0, 0, 0}, 0, {}},
  };
  for (const auto& c : cases) {
    CruiseTime next{};
    EXPECT_EQ(Cruise_ComputeNextRun(c.schedule, c.now, &next), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(next.year * 10000 + next.month * 100 + next.day,
              c.next.year * 10000 + c.next.month * 100 + c.next.day)
        << c.now.year << "-" << c.now.month << "-" << c.now.day << " " << c.now.hour;
    EXPECT_EQ(next.hour * 100 + next.minute, c.next.hour * 100 + c.next.minute);
    EXPECT_EQ(next.second + next.millisecond, 0);
  }
}

}  // namespace
