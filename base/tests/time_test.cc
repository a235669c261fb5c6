/*
 * Checks the calendar, parsing, formatting and zone functions against fixed values and against
 * outside references: the calendar of std::chrono, python3 and the date command. A TimeValue holds
 * days since 1970 plus milliseconds within the day, and TimeFields holds the split date with
 * months counted from 0; most checks reduce a time to one count of milliseconds with Ms and
 * compare it with Utc. Parsing depends on the current year and the local zone, so the fixture sets
 * both before each test. The comparisons with Python fail where python3 cannot be run.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/python_oracle.h"
#include "port/tests/manual_clock.h"
#include "port/tests/scoped_zone.h"

namespace {

constexpr int64_t kNow2006 = 1151755200;  // 2006-07-01 12:00:00 UTC
// A POSIX zone rule, where offsets count westward, so CET-1 is one hour ahead of UTC. Summer time
// runs from the last Sunday of March at 02:00 to the last Sunday of October at 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Every test runs in a zone it chooses (UTC unless it says otherwise) with
// the current time at kNow2006; the old TZ comes back afterwards.
class TimeTest : public testing::Test {
 protected:
  // For tests that change the zone midway; zone_ still puts the old TZ back at the end.
  static void SetZone(const char* zone) { ScopedZone::Set(zone); }
  ScopedZone zone_{"UTC0"};
  // Tests set clock_.now to move the current time. INT64_MAX there makes reading it fail.
  ManualClock clock_{0, kNow2006};
};

int64_t Ms(const TimeValue& v) {
  // Widened before the multiplication: in 32 bits the product would overflow from day 25 on. Days
  // before 1970 work too, as {-1, 86399000} gives -1000.
  return int64_t(v.days) * 86400000 + v.milliseconds;
}

// INT64_MIN stands for a refused text. No TimeValue can reach it, since 32 bit days give at most
// about 1.9e17 milliseconds either way.
int64_t Parse(const char* text, int flags = TIME_PARSE_DEFAULT_UTC) {
  TimeValue v = {7, 7};
  if (!Time_Parse(text, int32_t(std::strlen(text)), flags, &v)) return INT64_MIN;
  return Ms(v);
}

// ms since 1970 of a UTC date, through the C++ library's civil calendar.
int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  using namespace std::chrono;
  // Months count from 1 here but from 0 in TimeFields, so the same date is written with different
  // month numbers in the tables below.
  sys_days day = year{y} / month{unsigned(mo)} / d;
  return int64_t(day.time_since_epoch().count()) * 86400000 + ((h * 60 + mi) * 60 + s) * 1000 + ms;
}

// Splits each day into fields, compares them with std::chrono and joins them again, which must
// give back the same value. The listed days sit on edges: 10957 is 2000-01-01, 11016 is
// 2000-02-29, and -719468 is 1 March of year 0.
TEST_F(TimeTest, FieldsAgreeWithTheCivilCalendar) {
  std::mt19937 random(3);
  std::vector<int32_t> days = {0,       -1,      10957,   10956,     11016,   11017,
                               -719468, -719469, 2932896, -11687428, 11000000};
  // About 30100 years either way, which stays within the 32767 that std::chrono::year can hold.
  // The cast comes before the subtraction so that the result can be negative.
  for (int i = 0; i < 5000; ++i) days.push_back(int32_t(random() % 22000000) - 11000000);
  for (int32_t d : days) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{std::chrono::days{d}}};
    weekday wd{sys_days{std::chrono::days{d}}};
    TimeValue v = {d, 45296789};  // 12:34:56.789
    TimeFields f;
    Time_ToFields(&v, &f);
    ASSERT_EQ(f.year, int(ymd.year())) << d;
    // std::chrono counts months from 1 and the fields from 0.
    ASSERT_EQ(f.month, int(unsigned(ymd.month())) - 1) << d;
    ASSERT_EQ(f.day, int(unsigned(ymd.day()))) << d;
    ASSERT_EQ(f.weekday, int(wd.c_encoding())) << d;
    // day_of_year counts from 0, so it is the day number less that of 1 January.
    ASSERT_EQ(f.day_of_year, d - Time_DaysBeforeYear(f.year)) << d;
    ASSERT_EQ(Time_YearOfDay(d), f.year) << d;
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.minute, 34);
    EXPECT_EQ(f.second, 56);
    EXPECT_EQ(f.millisecond, 789);
    TimeValue back;
    Time_FromFields(&f, &back);
    ASSERT_EQ(back.days, d);
    ASSERT_EQ(back.milliseconds, v.milliseconds);
  }
}

// Year 0 exists and follows the same leap rule as the others, so 0 and -4 are leap years and -100
// is not.
TEST_F(TimeTest, CalendarSteps) {
  const int32_t leap[] = {2000, 2004, 1600, 0, -4, 2400};
  const int32_t common[] = {1900, 2001, 2100, -1, -100, 1};
  for (int32_t y : leap) EXPECT_TRUE(Time_IsLeapYear(y)) << y;
  for (int32_t y : common) EXPECT_FALSE(Time_IsLeapYear(y)) << y;
  EXPECT_EQ(Time_DaysBeforeYear(1970), 0);
  EXPECT_EQ(Time_DaysBeforeYear(2000), 10957);
  EXPECT_EQ(Time_DaysBeforeYear(2001), 11323);
  EXPECT_EQ(Time_DaysBeforeYear(1969), -365);
  // A group of four years starts with its leap year. Days 0 to 365 are therefore year 0, day 366
  // opens year 1, and 1460 is the last of 1461 days.
  EXPECT_EQ(Time_YearInQuad(365), 0);
  EXPECT_EQ(Time_YearInQuad(366), 1);
  EXPECT_EQ(Time_YearInQuad(1460), 3);
  // The first century of a 400 year cycle has 25 leap years, because year 0 is one, and so 36525
  // days: day 36524 is still in year 99. The cycle ends with day 146096.
  EXPECT_EQ(Time_YearInCycle(36524), 99);
  EXPECT_EQ(Time_YearInCycle(36525), 100);
  EXPECT_EQ(Time_YearInCycle(146096), 399);
}

// Fields outside their range carry into the next larger one. Hour 25, minute 61, second 61 and
// millisecond 1001 on 1 January give 02:02:02.001 on 2 January. Weekday and day_of_year are 0 in
// each row, even where the date has others, and do not affect the result.
TEST_F(TimeTest, FromFieldsCarriesEveryField) {
  struct Case {
    TimeFields f;
    int64_t ms;
  };
  const Case cases[] = {
      {{2006, 12, 1, 0, 0, 0, 0, 0, 0}, Utc(2007, 1, 1)},
      {{2006, -1, 1, 0, 0, 0, 0, 0, 0}, Utc(2005, 12, 1)},
      {{2006, 1, 29, 0, 0, 0, 0, 0, 0}, Utc(2006, 3, 1)},
      {{2006, 0, 0, 0, 0, 0, 0, 0, 0}, Utc(2005, 12, 31)},
      {{2006, 0, 1, 0, 0, -1, 0, 0, 0}, Utc(2005, 12, 31, 23)},
      {{2006, 0, 1, 0, 0, 25, 61, 61, 1001}, Utc(2006, 1, 2, 2, 2, 2, 1)},
      {{2006, 0, 1, 0, 0, 0, 0, -1, -1}, Utc(2005, 12, 31, 23, 59, 58, 999)},
      {{1, 0, 1, 0, 0, 0, 0, 0, 0}, Utc(1, 1, 1)},
  };
  for (const Case& c : cases) {
    TimeValue v;
    Time_FromFields(&c.f, &v);
    EXPECT_EQ(Ms(v), c.ms) << c.f.year << "-" << c.f.month << "-" << c.f.day;
  }
  TimeFields huge = {INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, INT32_MAX, 0, 0, 0};
  TimeValue v;
  Time_FromFields(&huge, &v);
  EXPECT_EQ(v.days, INT32_MAX);  // held at the end of the range
}

// Normalizing brings the milliseconds into 0 to 86399999 and moves whole days over: {5, -86400001}
// is two days back and becomes {3, 86399999}. At either end of the day range there is no day left
// to carry into, so the value stops at the last or first millisecond instead.
TEST_F(TimeTest, NormalizeAddCompareDiff) {
  struct Norm {
    TimeValue in, out;
  };
  const Norm norms[] = {{{0, -1}, {-1, 86399999}},
                        {{0, 86400000}, {1, 0}},
                        {{5, -86400001}, {3, 86399999}},
                        {{INT32_MAX, 86400000}, {INT32_MAX, 86399999}},
                        {{INT32_MIN, -1}, {INT32_MIN, 0}}};
  for (const Norm& n : norms) {
    TimeValue v = n.in;
    Time_Normalize(&v);
    EXPECT_EQ(v.days, n.out.days) << n.in.days << " " << n.in.milliseconds;
    EXPECT_EQ(v.milliseconds, n.out.milliseconds) << n.in.days << " " << n.in.milliseconds;
  }
  TimeValue v = {0, 1000};
  Time_AddSeconds(&v, -2);
  EXPECT_EQ(Ms(v), -1000);
  Time_AddSeconds(&v, 86400LL * 400 + 1);
  EXPECT_EQ(Ms(v), 86400000LL * 400);

  const TimeValue a = {10, 500}, b = {10, 600}, c = {11, 0};
  // The rows are operators 0 to 5, which behave as <, >, <=, >=, == and !=. The columns are the
  // pairs (a, b), (b, a) and (a, a).
  const bool expect[6][3] = {
      // a<b, b<a, a=a for each operator
      {true, false, false}, {false, true, false}, {true, false, true},
      {false, true, true},  {false, false, true}, {true, true, false},
  };
  for (int op = 0; op < 6; ++op) {
    EXPECT_EQ(Time_Compare(&a, &b, op), expect[op][0]) << op;
    EXPECT_EQ(Time_Compare(&b, &a, op), expect[op][1]) << op;
    EXPECT_EQ(Time_Compare(&a, &a, op), expect[op][2]) << op;
  }
  // A number outside 0 to 5 answers 0 for a pair that several of the operators accept.
  EXPECT_EQ(Time_Compare(&a, &b, 6), 0);
  EXPECT_EQ(Time_Compare(&a, &b, -1), 0);
  // Days and milliseconds are taken apart: 1 day less 500 ms counts as 86400.
  EXPECT_EQ(Time_DiffSeconds(&c, &a), 86400);
  EXPECT_EQ(Time_DiffSeconds(&a, &c), -86400);
  // The 100 ms between a and b are less than a second and count as 0.
  EXPECT_EQ(Time_DiffSeconds(&b, &a), 0);
  // The day difference alone exceeds 32 bits, so it has to be widened before the subtraction.
  const TimeValue far = {INT32_MAX, 0}, near = {INT32_MIN, 0};
  EXPECT_EQ(Time_DiffSeconds(&far, &near), (int64_t(INT32_MAX) - INT32_MIN) * 86400);
}

// An offset is taken off to reach UTC, so +0900 gives an earlier instant and -05:30 a later one. A
// fraction belongs to the last unit written: "1020.5" is 30 seconds past 10:20, and "10:20.75" is
// 45. 12 A.M. is hour 0 and 12 P.M. hour 12. 44 B.C. is year 1 - 44 = -43, since year 0 is 1 B.C.
TEST_F(TimeTest, ParsesTheForms) {
  struct Case {
    const char* text;
    int64_t ms;
  };
  const int64_t nov6 = Utc(1994, 11, 6, 8, 49, 37);
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
      {"Sun Nov  6 08:49:37 1994", nov6},
      {"2006-01-02T10:20:30Z", Utc(2006, 1, 2, 10, 20, 30)},
      {"2006-01-02t10:20:30.25z", Utc(2006, 1, 2, 10, 20, 30, 250)},
      {"20060102", Utc(2006, 1, 2)},
      {"20060102T102030Z", Utc(2006, 1, 2, 10, 20, 30)},
      {"20060102 1020", Utc(2006, 1, 2, 10, 20)},
      {"20060102 1020.5", Utc(2006, 1, 2, 10, 20, 30)},
      {"10:20.75 1994-11-06", Utc(1994, 11, 6, 10, 20, 45)},
      {"11/06/1994", Utc(1994, 11, 6)},
      {"Sun, 06 Nov 1994 08:49:37 +0900", nov6 - 9 * 3600000},
      {"Sun, 06 Nov 1994 08:49:37 -05:30", nov6 + 330 * 60000},
      {"Sun, 06 Nov 1994 08:49:37 +00:30", nov6 - 30 * 60000},
      {"Sun, 06 Nov 1994 08:49:37 -5", nov6 + 5 * 3600000},
      {"Sun, 06 Nov 1994 08:49:37 PST", nov6 + 8 * 3600000},
      {"Sun, 06 Nov 1994 08:49:37 jst", nov6 - 9 * 3600000},
      {"6 November 1994 8:49:37 pm", nov6 + 12 * 3600000},
      {"6 Nov 1994 12:00 A.M.", Utc(1994, 11, 6)},
      {"6 Nov 1994 12:00 p.m.", Utc(1994, 11, 6, 12)},
      {"Sun (a (nested) comment) 6 Nov 1994", Utc(1994, 11, 6)},
      {"6 Ma 1994", Utc(1994, 5, 6)},   // May comes before March
      {"6 Mar 1994", Utc(1994, 3, 6)},  //
      {"6 ju 1994", Utc(1994, 7, 6)},   // July before June
      {"1 Jan 44 B.C.", Utc(-43, 1, 1)},
      {"1 Jan 50 AD", Utc(50, 1, 1)},
      {"1994-11-06 08:49:37", nov6},
      {"Nov 6, 1994", Utc(1994, 11, 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.ms) << c.text;
}

TEST_F(TimeTest, RefusesWhatIsNotADate) {
  const char* const texts[] = {
      "",
      "Sun, Nov 1994 08:49:37 GMT",          // no day
      "Sun, 06 Nov 1994 08:49:37 10:11:12",  // a second time after the seconds
      "06 Nov Nov 1994",                     // month twice
      "06 Nov 1994 08:49:37 XYZ",            // unknown word
      "06 Nov 1994 #",                       // a lone byte
      "T 06 Nov 1994",                       // T before the date
      "06 Nov 1994 Z",                       // Z before a time
      "a. 06 Nov 1994",                      // too many dots for its length
      "06 Nov 99999999999999999999999",      // beyond the range
      "1994-11-06-07",                       // a fourth dash part
      "20060102 10203",                      // a compact time of 5 digits
  };
  for (const char* text : texts) {
    // Set to 7 beforehand to show that a refused text leaves the caller's value as it was.
    TimeValue v = {7, 7};
    EXPECT_EQ(Time_Parse(text, int32_t(std::strlen(text)), TIME_PARSE_DEFAULT_UTC, &v), 0) << text;
    EXPECT_EQ(v.days, 7) << text;
    EXPECT_EQ(v.milliseconds, 7) << text;
  }
  TimeValue v;
  // A null text is refused whatever its length, and a negative length is refused too.
  EXPECT_EQ(Time_Parse(nullptr, 5, 0, &v), 0);
  EXPECT_EQ(Time_Parse("1994-11-06", -1, 0, &v), 0);
}

// A year of more than four digits after its day and month is that year; a
// compact date needs a month and day of the calendar. Nothing wraps into
// another date, and the formatter's text reads back as the same day.
TEST_F(TimeTest, FarYearsAreTheYearItself) {
  // In a compact date the last four digits are month and day and the rest is the year, so
  // "12345670101" is 1 January 1234567.
  struct Case {
    const char* text;
    int32_t year;  // 0: refused
    int32_t month, day;
  };
  const Case cases[] = {
      {"01 Jan 123456", 123456, 0, 1},
      {"01 Jan 1234567", 1234567, 0, 1},
      {"01 Jan 2066641 00:00:00 GMT", 2066641, 0, 1},
      {"Jan 01 10:00:00 123456", 123456, 0, 1},
      {"01 Jan 20666366666", 0, 0, 0},  // beyond the range
      {"01 Jan 99999999", 0, 0, 0},     // beyond the range
      {"20666366666", 0, 0, 0},         // month 63
      {"1234567", 0, 0, 0},             // month 45
      {"20061301", 0, 0, 0},            // month 13
      {"20060100", 0, 0, 0},            // day 0
      {"20060132", 0, 0, 0},            // day 32
      {"12345670101", 1234567, 0, 1},   // compact, far year
      {"20060102", 2006, 0, 2},         // compact, as before
  };
  for (const Case& c : cases) {
    TimeValue v = {7, 7};
    const int ok = Time_Parse(c.text, int32_t(std::strlen(c.text)), TIME_PARSE_DEFAULT_UTC, &v);
    // Year 0 marks a refusal in this table, so a row cannot test the real year 0.
    if (c.year == 0) {
      EXPECT_EQ(ok, 0) << c.text;
      EXPECT_EQ(v.days, 7) << c.text;
      continue;
    }
    ASSERT_EQ(ok, 1) << c.text;
    TimeFields f;
    Time_ToFields(&v, &f);
    EXPECT_EQ(f.year, c.year) << c.text;
    EXPECT_EQ(f.month, c.month) << c.text;
    EXPECT_EQ(f.day, c.day) << c.text;
    char text[64];
    // A far year makes the text longer than the usual 29 characters, so its real length n is what
    // goes back into the parser.
    const int32_t n = Time_Format(text, sizeof text, "%d %b %Y %H:%M:%S GMT", &f);
    ASSERT_GT(n, 0) << c.text;
    TimeValue back = {7, 7};
    ASSERT_EQ(Time_Parse(text, n, TIME_PARSE_DEFAULT_UTC, &back), 1) << text;
    EXPECT_EQ(back.days, v.days) << text;
    EXPECT_EQ(back.milliseconds, v.milliseconds) << text;
  }
}

// With 2006 as the current year, 25 is read as 2025 and 26 as 1926. The flag
// TIME_PARSE_TWO_DIGIT_1900 turns this window off and puts all hundred years into the 1900s.
TEST_F(TimeTest, TwoDigitYearsFollowTheCurrentCentury) {
  for (int yy = 0; yy < 100; ++yy) {
    char text[32];
    std::snprintf(text, sizeof text, "1 Jan %02d", yy);
    int windowed = yy <= 25 ? 2000 + yy : 1900 + yy;  // the current year is 2006
    EXPECT_EQ(Parse(text), Utc(windowed, 1, 1)) << text;
    EXPECT_EQ(Parse(text, TIME_PARSE_DEFAULT_UTC | TIME_PARSE_TWO_DIGIT_1900), Utc(1900 + yy, 1, 1))
        << text;
  }
  clock_.now = INT64_MAX;  // the current time cannot be read
  // Without a current year a fixed limit applies: 89 still falls in the 2000s and 90 in the 1900s.
  EXPECT_EQ(Parse("1 Jan 89"), Utc(2089, 1, 1));
  EXPECT_EQ(Parse("1 Jan 90"), Utc(1990, 1, 1));
}

// The clock stands in July, yet a January date must use the winter offset: the offset comes from
// the date being converted, not from the current time.
TEST_F(TimeTest, LocalTimeUsesTheOffsetOfItsOwnDate) {
  SetZone(kBerlin);
  EXPECT_EQ(Parse("2006-07-01 12:00:00", 0), Utc(2006, 7, 1, 10));      // summer time
  EXPECT_EQ(Parse("2006-01-02 12:00:00", 0), Utc(2006, 1, 2, 11));      // winter time
  // 02:30 did not exist that night. It is read with the winter offset, giving 01:30 UTC, which
  // local clocks showed as 03:30.
  EXPECT_EQ(Parse("2006-03-26 02:30:00", 0), Utc(2006, 3, 26, 1, 30));  // skipped: 03:30 summer
  // A zone in the text overrides the local one, even without the UTC flag.
  EXPECT_EQ(Parse("2006-07-01 12:00:00 GMT", 0), Utc(2006, 7, 1, 12));
  // The last two instants lie on either side of the change at 01:00 UTC: 00:30 is 02:30 in summer
  // time and 01:30 is 02:30 again in winter time.
  const int64_t instants[] = {Utc(2006, 7, 1, 10), Utc(2006, 1, 2, 11), Utc(2006, 10, 29, 0, 30),
                              Utc(2006, 10, 29, 1, 30)};
  const int hours[] = {12, 12, 2, 2};  // 02:30 twice on the night of the change back
  for (int i = 0; i < 4; ++i) {
    // Plain division is enough because these instants lie after 1970; an earlier one would leave a
    // negative remainder.
    TimeValue v = {int32_t(instants[i] / 86400000), int32_t(instants[i] % 86400000)};
    TimeFields f;
    Time_ToLocalFields(&v, &f);
    EXPECT_EQ(f.hour, hours[i]) << i;
  }
}

TEST_F(TimeTest, NowFromTheDeviceClock) {
  SetZone(kBerlin);
  clock_.now = kNow2006 + 59;
  TimeValue v;
  ASSERT_EQ(Time_Now(&v), 1);
  EXPECT_EQ(Ms(v), (kNow2006 + 59) * 1000);
  // The bias is the number of minutes to add to local time to get UTC, so two hours ahead is -120,
  // the opposite sign to the "+0200" that the formatter prints.
  EXPECT_EQ(Time_GetZoneBias(), -120);
  clock_.now = INT64_MAX;
  // Unlike a refused parse, a clock that cannot be read sets the value to zero, so the 5s must be
  // gone.
  v = {5, 5};
  EXPECT_EQ(Time_Now(&v), 0);
  EXPECT_EQ(v.days, 0);
  EXPECT_EQ(v.milliseconds, 0);
}

// Formats twice: with a null buffer and size 0 the function only measures, and that length must
// equal the one written. The length does not include the closing zero byte.
std::string Format(const char* format, const TimeFields& f) {
  char out[128];
  int32_t n = Time_Format(out, sizeof out, format, &f);
  EXPECT_EQ(Time_Format(nullptr, 0, format, &f), n) << format;
  return std::string(out, n);
}

// "#" drops the leading zeros, so "%#d" gives 6. "%j" counts from 0, unlike strftime: 6 November
// is the 310th day of 1994 and prints as 309. An unknown letter, or a "%" with nothing after it,
// prints nothing.
TEST_F(TimeTest, Formats) {
  TimeValue v = {int32_t(Utc(1994, 11, 6) / 86400000), (8 * 3600 + 49 * 60 + 37) * 1000 + 5};
  TimeFields f;
  Time_ToFields(&v, &f);
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"%a, %d %b %Y %H:%M:%S GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"%A %B %#d %I%p %j %w %y %F %m", "Sunday November 6 08AM 309 0 94 005 11"},
      {"%#H:%#M %E %%", "8:49 1994 %"},
      {"%Q%", ""},
      {"%#", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, f), c.text) << c.format;
  TimeFields bc = f;
  // Year 0 is 1 B.C., so "%E" prints 1 minus the year: -43 becomes 44 B.C. "%Y" and "%y" show the
  // signed number as it is.
  bc.year = 0;
  EXPECT_EQ(Format("%E", bc), "1 B.C.");
  bc.year = -43;
  EXPECT_EQ(Format("%E %Y %y", bc), "44 B.C. -43 -43");
  bc.hour = 0;
  EXPECT_EQ(Format("%I %p", bc), "12 AM");
  bc.hour = 12;
  EXPECT_EQ(Format("%I %p", bc), "12 PM");
  // Such values wrap around: weekday 9 is 9 - 7 = 2, Tuesday, and month -1 is 11, December.
  bc.weekday = 9;  // out of range fields never read outside the name tables
  bc.month = -1;
  EXPECT_EQ(Format("%a %b", bc), "Tue Dec");
}

// The text has 29 characters and needs a 30th byte for the closing zero. One byte too few answers
// 0 and not a shortened text.
TEST_F(TimeTest, FormatFitsOrAnswersZero) {
  TimeFields f = {1994, 10, 6, 0, 309, 8, 49, 37, 0};
  const char* format = "%a, %d %b %Y %H:%M:%S GMT";
  const int32_t length = 29;
  char out[40];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(Time_Format(out, length, format, &f), 0);
  EXPECT_EQ(out[length], 'x');  // nothing beyond the size
  EXPECT_EQ(Time_Format(out, length + 1, format, &f), length);
  EXPECT_EQ(out[length], 0);
  // Size 0 with a real buffer answers 0 and does not measure; only a null buffer does that.
  EXPECT_EQ(Time_Format(out, 0, format, &f), 0);
  // An empty format also answers 0 but still writes the closing zero, so 0 alone does not tell an
  // empty text from one that did not fit.
  EXPECT_EQ(Time_Format(out, 1, "", &f), 0);
  EXPECT_EQ(out[0], 0);
}

TEST_F(TimeTest, FormatsTheZoneOfTheFieldsDate) {
  // z, colon and alternate are the texts expected from "%Z", "%z" and "%#Z".
  struct Case {
    const char* zone;
    int month;
    const char* z;
    const char* colon;
    const char* alternate;
  };
  // Month 6 is July and 0 January: the two rows for one zone show that the offset follows the date
  // in the fields and not the July clock. At offset zero "%Z" and "%z" print nothing, and only
  // "%#Z" prints "Z".
  const Case cases[] = {
      {kBerlin, 6, "+0200", "+02:00", "+0200"},
      {kBerlin, 0, "+0100", "+01:00", "+0100"},
      {"JST-9", 6, "+0900", "+09:00", "+0900"},
      {"EST5EDT,M3.2.0,M11.1.0", 0, "-0500", "-05:00", "-0500"},
      {"IST-5:30", 0, "+0530", "+05:30", "+0530"},
      {"UTC0", 0, "", "", "Z"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    TimeFields f = {2006, c.month, 1, 0, 0, 12, 0, 0, 0};
    EXPECT_EQ(Format("%Z", f), c.z) << c.zone;
    EXPECT_EQ(Format("%z", f), c.colon) << c.zone;
    EXPECT_EQ(Format("%#Z", f), c.alternate) << c.zone;
  }
}

// python3 makes dates in the HTTP, asctime and ISO 8601 forms with zones and
// fractions and says which instant each one is; GNU date reads the same
// texts. All three must agree.
const char kDates[] = R"(
import random, datetime, email.utils
random.seed(11)
for i in range(400):
    t = random.randrange(0, 4102444800) + random.randrange(1000) / 1000
    off = random.choice([0, 0, 60, -300, 330, 540, -570, 765])
    tz = datetime.timezone(datetime.timedelta(minutes=off))
    d = datetime.datetime.fromtimestamp(t, tz)
    form = i % 5
    if form == 0:
        d = d.replace(microsecond=0)
        text = email.utils.format_datetime(d, usegmt=(off == 0 and i % 2 == 0) and d.tzinfo == datetime.timezone.utc)
        if off == 0: text = email.utils.format_datetime(d.astimezone(datetime.timezone.utc), usegmt=True)
        ms = int(email.utils.parsedate_to_datetime(text).timestamp()) * 1000
    elif form == 1:
        d = datetime.datetime.fromtimestamp(int(t) % 946684800, datetime.timezone.utc)
        text = d.strftime("%A, %d-%b-%y %H:%M:%S GMT")
        ms = int(email.utils.mktime_tz(email.utils.parsedate_tz(text))) * 1000
    elif form == 2:
        d = datetime.datetime.fromtimestamp(int(t), datetime.timezone.utc)
        text = d.strftime("%a %b ") + ("%2d" % d.day) + d.strftime(" %H:%M:%S %Y")
        ms = int(email.utils.mktime_tz(email.utils.parsedate_tz(text + " GMT"))) * 1000
    elif form == 3:
        text = d.isoformat(timespec="milliseconds")
        if off == 0: text = text[:-6] + "Z"
        ms = round(datetime.datetime.fromisoformat(text).timestamp() * 1000)
    else:
        text = d.isoformat(timespec="seconds")
        ms = round(datetime.datetime.fromisoformat(text).timestamp() * 1000)
    print("%d\t%s" % (ms, text))
)";

// Python writes 400 lines of milliseconds, a tab and a date text. The texts then go through a file
// to the date command, and lastly both answers are compared with the parser's for each text.
TEST_F(TimeTest, ParseAgreesWithPythonAndDate) {
  bool ok = false;
  // The script is passed inside single quotes, so kDates must not contain one.
  std::string out = RunPython("-c '" + std::string(kDates) + "'", &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  std::vector<int64_t> expected;
  std::vector<std::string> texts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A tab separates the two parts because the dates themselves contain spaces, commas and
    // colons.
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    expected.push_back(std::stoll(line.substr(0, tab)));
    texts.push_back(line.substr(tab + 1));
  }
  // The number of rounds in kDates; change the two together.
  ASSERT_EQ(texts.size(), 400u);

  // mkstemp writes the final name over the X characters, so this has to be an array and not a
  // pointer to a literal.
  char path[] = "/tmp/lark_dates_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The stream takes over fd, and fclose closes both. It must come before date runs, or the last
  // lines could still be in the buffer.
  FILE* file = fdopen(fd, "w");
  for (const std::string& t : texts) std::fprintf(file, "%s\n", t.c_str());
  std::fclose(file);
  // "%s%3N" prints seconds directly followed by three digits of milliseconds, so 1.25 seconds
  // reads as 1250, the same unit as Python's numbers.
  std::string command = std::string("TZ=UTC0 date -u -f ") + path + " +%s%3N";
  FILE* date = popen(command.c_str(), "r");
  ASSERT_NE(date, nullptr);
  std::vector<int64_t> by_date;
  long long value;
  while (std::fscanf(date, "%lld", &value) == 1) by_date.push_back(value);
  // date exits with an error if it could not read one of the texts.
  EXPECT_EQ(pclose(date), 0);
  std::remove(path);
  // Must stop here on a mismatch, because the loop below reads by_date with the index of texts.
  ASSERT_EQ(by_date.size(), texts.size());

  for (size_t i = 0; i < texts.size(); ++i) {
    // The form with two digit years is kept below 946684800, the start of 2000, so each of its
    // years belongs to the 1900s. The asctime form names no zone and is read as UTC through the
    // other flag.
    EXPECT_EQ(Parse(texts[i].c_str(), TIME_PARSE_DEFAULT_UTC | TIME_PARSE_TWO_DIGIT_1900),
              expected[i])
        << texts[i];
    EXPECT_EQ(by_date[i], expected[i]) << texts[i];
  }
}

TEST_F(TimeTest, HttpDatesAgreeWithPython) {
  std::mt19937 random(9);
  std::vector<int64_t> seconds;
  // All the times go to one Python process as arguments, which avoids starting it 300 times.
  // Python stops reading its own options after -c, so negative numbers reach the script as plain
  // arguments.
  std::string arguments =
      "-c 'import sys, email.utils\nfor t in sys.argv[1:]: print(email.utils.formatdate(int(t), "
      "usegmt=True))'";
  for (int i = 0; i < 300; ++i) {
    int64_t t = int64_t(random() % 253402300800ULL) - 30610224000LL;  // years 1000 to 9999
    seconds.push_back(t);
    arguments += " " + std::to_string(t);
  }
  bool ok = false;
  std::string out = RunPython(arguments, &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  std::istringstream lines(out);
  // The script prints one line per argument in the order given, so the lines pair up with seconds
  // by position.
  for (int64_t t : seconds) {
    std::string expect;
    std::getline(lines, expect);
    // Starts at 1970 and adds the seconds, so times before 1970 also test a negative step and the
    // borrowing of days.
    TimeValue v = {0, 0};
    Time_AddSeconds(&v, t);
    TimeFields f;
    Time_ToFields(&v, &f);
    EXPECT_EQ(Format("%a, %d %b %Y %H:%M:%S GMT", f), expect) << t;
  }
}

}  // namespace
