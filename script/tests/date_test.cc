/*
 * Checks date arithmetic, zone offsets and date texts twice: through direct calls to the C-level
 * functions, and through scripts that use an installed Date. Both fixtures pin the process-wide TZ
 * variable, because the expected local values hold only under that zone rule. The direct tests
 * turn component lists or millisecond numbers into a TimeValue, a day count since 1970 plus
 * milliseconds within the day, and compare numbers or text. The script tests start an engine on
 * top of the pinned zone and compare the text each script yields.
 */
#include "script/date.h"

#include "script/date_builtins.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// Local time is US Eastern with its daylight saving rules (no zone files).
class DateTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied before setenv below, which may overwrite the storage getenv points into.
    if (old) old_tz_ = old;
    // In POSIX form the 5 means hours west of UTC. Summer time runs from the second Sunday in
    // March to the first Sunday in November, changing at 02:00 by default.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // The C library takes up a changed TZ here; without the call, local-time conversions could go
    // on using the earlier zone.
    tzset();
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    CheckHeap();
  }

  // Milliseconds since 1970 of a MakeDate call, NaN when invalid.
  static double Make(std::initializer_list<double> values, uint32_t flags, int32_t first = 0) {
    // In component order: year, month, day, hours, minutes, seconds, milliseconds. The day is 1
    // because days count from one, while months count from zero.
    static const double kDefaults[7] = {0, 0, 1, 0, 0, 0, 0};
    TimeValue t;
    if (!Js_MakeDate(values.begin(), int32_t(values.size()), first, kDefaults, flags, &t))
      return std::nan("");
    // The cast makes the product a double. The largest date, 100,000,000 days, gives 8.64e15,
    // which is below 2^53 and so exact.
    return double(t.days) * JS_DATE_MS_PER_DAY + t.milliseconds;
  }

  static std::string Text(double ms, int32_t layout) {
    TimeValue t = {};
    int valid = Js_NumberToTimeValue(ms, &t);
    ScriptString s = Js_DateToText(valid, &t, layout);
    std::string text = Js_StringText(s);
    // Drops the reference to the string, which must come after its text is copied out.
    Js_AddStringRef(s, -1);
    return text;
  }

  bool had_tz_ = false;
  std::string old_tz_;
};

constexpr double kHour = 3600000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(DateTest, MakesDatesFromComponents) {
  const uint32_t local = JS_DATE_YEAR_RULE;
  const uint32_t utc = JS_DATE_YEAR_RULE | JS_DATE_UTC;
  // The backing arrays of these lists live as long as the cases array only because Case is an
  // aggregate initialised with braces. With a constructor they would end with the initialisation.
  struct Case {
    std::initializer_list<double> values;
    uint32_t flags;
    double expected;
  };
  // With no values the default year 0 becomes 1900 under the year rule. Local midnight in winter
  // is 05:00 UTC, hence the five hours added for 1999. Noon on 8 March 2020 is 16:00 UTC, as the
  // four-hour offset already holds by then, though that day began at five.
  const Case cases[] = {
      {{}, utc, -2208988800000.0},  // Date.UTC()
      {{70}, utc, 0},               // the year rule
      {{1970}, JS_DATE_UTC, 0},
      {{99, 0}, local, 915148800000.0 + 5 * kHour},      // 1999-01-01 local (EST)
      {{100, 0}, utc, -59011459200000.0},                // year 100 stays
      {{2000, 12, 1}, utc, 978307200000.0},              // 2001-01-01
      {{2000, 0, 0}, utc, 946598400000.0},               // 1999-12-31
      {{2000, 0, 1, 0, 0, 0, -1}, utc, 946684799999.0},  // carries borrow downwards
      {{2000.9, 0.9, 1.9}, utc, 946684800000.0},         // truncated
      {{2020, 6, 15}, local, 1594785600000.0},           // 04:00 UTC: summer time
      {{2020, 0, 15}, local, 1579064400000.0},           // 05:00 UTC: winter time
      {{2020, 2, 8, 12}, local, 1583683200000.0},        // the day the clocks moved
      {{kNaN}, utc, kNaN},
      {{2000, INFINITY}, utc, kNaN},
      {{275760, 8, 13}, utc, 8.64e15},
      {{275760, 8, 13, 0, 0, 0, 1}, utc, kNaN},
      {{1e10}, utc, kNaN},
      {{2000, 0, 1e12}, utc, kNaN},
  };
  for (const Case& c : cases) {
    double got = Make(c.values, c.flags);
    // NaN is unequal to itself, so EXPECT_EQ could not match it.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_EQ(got, c.expected) << (c.values.size() ? *c.values.begin() : -1);
  }
  // A setter's component: setMonth(5) over 2000-01-31 UTC carries into July.
  double defaults[7];
  TimeValue start = {10957 + 30, 0};  // 2000-01-31
  Js_DateDefaults(&start, JS_DATE_UTC, defaults);
  EXPECT_EQ(defaults[2], 31);
  TimeValue out;
  double month = 5;
  // The single value takes the month's place and the day stays 31 from the defaults. June has 30
  // days, so June 31 becomes July 1, which is month 6 counted from zero.
  ASSERT_EQ(Js_MakeDate(&month, 1, JS_DATE_MONTH, defaults, JS_DATE_UTC, &out), 1);
  TimeFields f;
  Time_ToFields(&out, &f);
  EXPECT_EQ(f.month, 6);
  EXPECT_EQ(f.day, 1);
}

TEST_F(DateTest, SplitsNumbersAndKeepsTheRange) {
  TimeValue t;
  // The split rounds the day down, so the milliseconds stay non-negative: -1 is day -1 plus
  // 86399999.
  EXPECT_EQ(Js_NumberToTimeValue(-1, &t), 1);
  EXPECT_EQ(t.days, -1);
  EXPECT_EQ(t.milliseconds, JS_DATE_MS_PER_DAY - 1);
  EXPECT_EQ(Js_NumberToTimeValue(1.7, &t), 1);
  EXPECT_EQ(t.milliseconds, 1);
  EXPECT_EQ(Js_NumberToTimeValue(8.64e15, &t), 1);
  EXPECT_EQ(Js_NumberToTimeValue(-8.64e15, &t), 1);
  // Doubles still hold whole numbers exactly at this size, so this really is one millisecond past
  // the limit.
  EXPECT_EQ(Js_NumberToTimeValue(8.64e15 + 1, &t), 0);
  EXPECT_EQ(Js_NumberToTimeValue(1e300, &t), 0);
  EXPECT_EQ(Js_NumberToTimeValue(kNaN, &t), 0);

  JsValue v;
  t = {0, 5};
  Js_TimeValueToNumber(&v, 1, &t, nullptr);
  EXPECT_EQ(v.tag, uint32_t(JS_TAG_INT));
  EXPECT_EQ(v.word, 5);
  t = {20000, 0};
  // 20000 days are 1728000000000 ms, too large for a 32-bit integer, so the value comes back as a
  // double.
  Js_TimeValueToNumber(&v, 1, &t, nullptr);
  EXPECT_EQ(v.tag, uint32_t(JS_TAG_DOUBLE));
  EXPECT_EQ(v.number, 1728000000000.0);
  // The valid argument decides here: t still holds 20000 days, yet the result is NaN.
  Js_TimeValueToNumber(&v, 0, &t, nullptr);
  EXPECT_EQ(v.tag, uint32_t(JS_TAG_NAN));
  ScriptEnvironment reduced = {};
  reduced.flags = JS_ENV_INTEGER_ONLY;
  // The same date that gave a double above gives NaN when the environment is limited to integers.
  Js_TimeValueToNumber(&v, 1, &t, &reduced);
  EXPECT_EQ(v.tag, uint32_t(JS_TAG_NAN));
}

TEST_F(DateTest, ZoneOffsetIsTheOneInForceOnTheDay) {
  TimeValue winter = {18276, 0}, summer = {18458, 0};  // 2020-01-15, 2020-07-15
  // Offsets are minutes to add to local time to reach UTC, so zones west of it are positive.
  EXPECT_EQ(Js_DateZoneOffset(&winter), 300);
  EXPECT_EQ(Js_DateZoneOffset(&summer), 240);
}

TEST_F(DateTest, WritesTheLayouts) {
  EXPECT_EQ(Text(0, JS_DATE_TEXT_UTC), "Thu, 01 Jan 1970 00:00:00 UTC");
  EXPECT_EQ(Text(0, JS_DATE_TEXT_FULL), "Wed Dec 31 19:00:00 UTC-0500 1969");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_FULL), "Wed Jul 15 00:00:00 UTC-0400 2020");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_DATE), "Wed Jul 15 2020");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_TIME), "00:00:00 UTC-0400");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_LOCALE), "Wednesday, July 15, 2020 00:00:00");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_LOCALE_DATE), "Wednesday, July 15, 2020");
  EXPECT_EQ(Text(1594785600000.0, JS_DATE_TEXT_LOCALE_TIME), "00:00:00");
  EXPECT_EQ(Text(kNaN, JS_DATE_TEXT_FULL), "NaN");
  EXPECT_EQ(Text(8.64e15, JS_DATE_TEXT_UTC), "Sat, 13 Sep 275760 00:00:00 UTC");
}

// Scripts with Date installed; local time as in DateTest.
class DateScriptTest : public DateTest {
 protected:
  void SetUp() override {
    DateTest::SetUp();
    // A failed ASSERT in SetUp makes gtest skip the test body, but TearDown still runs.
    ASSERT_TRUE(scripts_.Start());
    ASSERT_EQ(Js_DateInstall(scripts_.ctx, scripts_.env->global), 1);
  }
  void TearDown() override {
    // The engine stops first, since the base TearDown restores the zone and then checks the heap.
    scripts_.Stop();
    DateTest::TearDown();
  }
  std::string Run(const std::string& source) { return scripts_.Run(source); }

  ScriptRunner scripts_;
};

TEST_F(DateScriptTest, ConstructsAndReadsDates) {
  // Each row is a script and its expected result as text. A date passed to the constructor goes
  // through its text, which has whole seconds only, so 1234 comes back as 1000.
  const char* cases[][2] = {
      {"new Date(99, 0).getFullYear()", "1999"},
      {"new Date(100, 0).getFullYear()", "100"},
      {"var d = new Date(2000, 12, 1); d.getFullYear() * 100 + d.getMonth()", "200100"},
      {"new Date(2000, 0, 0).getDate()", "31"},
      {"new Date(8.64e15 + 1).getTime()", "NaN"},
      {"new Date(NaN) + ''", "NaN"},
      {"new Date(0).getTimezoneOffset()", "300"},
      {"new Date(2020, 6, 1).getTimezoneOffset()", "240"},
      {"Date.UTC()", "-2208988800000"},
      {"Date.UTC(2000, 0, 1, 12)", "946728000000"},
      {"typeof Date(1, 2)", "string"},
      {"typeof new Date()", "object"},
      {"new Date(0).toUTCString()", "Thu, 01 Jan 1970 00:00:00 UTC"},
      {"new Date(0) + ''", "Wed Dec 31 19:00:00 UTC-0500 1969"},
      {"new Date(0) - 0", "0"},
      {"new Date('Thu, 01 Jan 1970 00:00:00 GMT').valueOf()", "0"},
      {"Date.parse('Thu, 01 Jan 1970 00:00:01 GMT')", "1000"},
      {"Date.parse('no date')", "NaN"},
      {"new Date(1e12).getUTCDay()", "0"},
      {"new Date(2000, 0, 1, 10, 20, 30, 400).getMilliseconds()", "400"},
      {"new Date(2000, 0, 1).getYear()", "100"},
      {"Date.prototype.getTime()", "NaN"},
      {"Date.prototype.getTime.call({})", "throws TypeError"},
      {"new Date(new Date(1234)).getTime()", "1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c[0]), c[1]) << c[0];
}

// An environment whose host makes its own date texts has every date text
// made by it, with the date, the layout and the environment's charset.
TEST_F(DateScriptTest, AHostsDateTextHookMakesTheTexts) {
  // Static, so that the hook outlives the environment's use of the pointer handed over below.
  static const JsDateTextHook hook = {
      [](int valid, const TimeValue* value, int32_t layout, int32_t charset) {
        // An invalid date's value is not read.
        const std::string text = "host " + std::to_string(valid) + " " +
                                 (valid ? std::to_string(value->milliseconds) : "-") + " " +
                                 std::to_string(layout) + " " + std::to_string(charset);
        return Js_NewStringFromCString(text.c_str());
      }};
  Js_SetEnvironmentUserWord(scripts_.env, const_cast<JsDateTextHook*>(&hook));
  const std::string charset = std::to_string(scripts_.env->charset);
  EXPECT_EQ(Run("new Date(1234).toUTCString()"),
            "host 1 1234 " + std::to_string(JS_DATE_TEXT_UTC) + " " + charset);
  EXPECT_EQ(Run("new Date(5) + ''"),
            "host 1 5 " + std::to_string(JS_DATE_TEXT_FULL) + " " + charset);
  EXPECT_EQ(Run("new Date(NaN).toLocaleDateString()"),
            "host 0 - " + std::to_string(JS_DATE_TEXT_LOCALE_DATE) + " " + charset);
  // Clearing the user word brings the built-in texts back.
  Js_SetEnvironmentUserWord(scripts_.env, nullptr);
  EXPECT_EQ(Run("new Date(0).toUTCString()"), "Thu, 01 Jan 1970 00:00:00 UTC");
}

TEST_F(DateScriptTest, SettersFollowTheirComponents) {
  // February 31 in 2000 runs over into March 2, giving 2 * 100 + 2 = 202. The hours case sums to
  // 90000000 + 60000 + 2000 + 3, and setUTCMinutes ignores its surplus arguments. On an invalid
  // date setFullYear starts again from zeroed components, while setHours leaves it NaN.
  const char* cases[][2] = {
      {"var d = new Date(2000, 0, 31); d.setMonth(1); d.getMonth() * 100 + d.getDate()", "202"},
      {"var d = new Date(2000, 0, 1); d.setMonth(); d.getTime()", "NaN"},
      {"var d = new Date(NaN); d.setFullYear(2000); d.getMonth() * 100 + d.getHours()", "0"},
      {"var d = new Date(NaN); d.setHours(1)", "NaN"},
      {"var d = new Date(0); d.setUTCHours(25, 1, 2, 3)", "90062003"},
      {"var d = new Date(0); d.setUTCMinutes(1, 2, 3, 4, 5)", "62003"},
      {"var d = new Date(0); d.setTime(12.9); d.getTime()", "12"},
      {"var d = new Date(0); d.setTime(Infinity)", "NaN"},
      {"var d = new Date(2000, 5, 1); d.setYear(99); d.getFullYear()", "1999"},
      {"var d = new Date(2000, 0, 1); d.setDate(32, 5); d.getMonth()", "1"},
      {"var d = new Date(0); d.setUTCMilliseconds({valueOf: function() { return 7; }})", "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c[0]), c[1]) << c[0];
}

}  // namespace
