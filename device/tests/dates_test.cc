/*
 * Checks date and time formatting, file time conversion and text comparison against tables of
 * inputs with the exact results wanted. The formatting tests build a calendar time with At and
 * pass it through Date or Time, which turn the output buffer into a string that can be compared.
 * Failure cases call the functions directly, since they need the return value and then
 * GetLastError before another call can replace it. The file time test reuses Date and Time to read
 * its results, so a formatting fault can show up there too.
 */
#include "device/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "device/tests/zone_scope.h"

namespace {

// Leaves day_of_week at 0 whatever the date. The cases that want "Tuesday" or "Sat" therefore
// prove that the formatter works out the weekday from the date itself.
DevSystemTime At(int year, int month, int day, int hour, int minute, int second) {
  return {uint16_t(year), uint16_t(month), 0,           uint16_t(day), uint16_t(hour),
          uint16_t(minute), uint16_t(second), 0};
}

std::u16string Date(uint32_t flags, const DevSystemTime& t, const char16_t* format = nullptr) {
  char16_t out[80];
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, format, out, 80);
  // The count includes the NUL, so it is dropped from the string. Zero is tested first, as 0 - 1
  // would become a huge length; the marker text makes a failure visible in the comparison.
  return n ? std::u16string(out, size_t(n - 1)) : u"<failed>";
}

std::u16string Time(uint32_t flags, const DevSystemTime& t, const char16_t* format = nullptr) {
  char16_t out[80];
  int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, format, out, 80);
  return n ? std::u16string(out, size_t(n - 1)) : u"<failed>";
}

// A calendar time, the flags or picture, and the text wanted.
struct FormatCase {
  DevSystemTime time;
  uint32_t flags;
  // Null selects the locale's own format, which the flags then adjust.
  const char16_t* format;
  const char16_t* want;
};

TEST(Dates, DatePicturesAndLocaleFormats) {
  // The number of letters sets the form: for 2009 "y" gives 9 and "yyyy" gives 2009, while "dd"
  // pads 7 to 07. Inside quotes, a doubled quote stands for one quote character.
  FormatCase cases[] = {
      {At(2026, 12, 1, 23, 5, 9), DATE_SHORTDATE, nullptr, u"12/1/2026"},
      {At(2026, 3, 7, 0, 0, 0), 0, nullptr, u"3/7/2026"},
      {At(2026, 12, 1, 0, 0, 0), DATE_LONGDATE, nullptr, u"Tuesday, December 1, 2026"},
      {At(2000, 2, 29, 0, 0, 0), DATE_LONGDATE, nullptr, u"Tuesday, February 29, 2000"},
      {At(2026, 3, 7, 0, 0, 0), 0, u"dd.MM.yy", u"07.03.26"},
      {At(2009, 3, 7, 0, 0, 0), 0, u"d M y yyyy", u"7 3 9 2009"},
      {At(2026, 3, 7, 0, 0, 0), 0, u"ddd, MMM d", u"Sat, Mar 7"},
      {At(2026, 3, 7, 0, 0, 0), 0, u"'day' d 'of' MMMM", u"day 7 of March"},
      {At(2026, 3, 7, 0, 0, 0), 0, u"'it''s' d", u"it's 7"},
      {At(2026, 3, 7, 0, 0, 0), 0, u"h:m d", u"h:m 7"},  // time letters are text here
      {At(1601, 1, 1, 0, 0, 0), 0, u"yyyy-MM-dd dddd", u"1601-01-01 Monday"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Date(c.flags, c.time, c.format), c.want);
}

TEST(Dates, TimePicturesAndFlags) {
  // Hour 0 shows as 12 AM and hour 12 as 12 PM. Dropping a part also drops its separator: without
  // seconds "HH'h'mm ss" gives "07h05", and without the marker "tt h:mm" gives "7:05", with no
  // blank left over.
  FormatCase cases[] = {
      {At(2026, 1, 1, 13, 5, 9), 0, nullptr, u"1:05:09 PM"},
      {At(2026, 1, 1, 13, 5, 9), TIME_NOSECONDS, nullptr, u"1:05 PM"},
      {At(2026, 1, 1, 0, 5, 9), TIME_NOSECONDS, nullptr, u"12:05 AM"},
      {At(2026, 1, 1, 12, 0, 0), TIME_NOSECONDS, nullptr, u"12:00 PM"},
      {At(2026, 1, 1, 13, 5, 9), TIME_NOMINUTESORSECONDS, nullptr, u"1 PM"},
      {At(2026, 1, 1, 13, 5, 9), TIME_NOSECONDS | TIME_NOTIMEMARKER, nullptr, u"1:05"},
      {At(2026, 1, 1, 13, 5, 9), TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, u"13:05:09"},
      {At(2026, 1, 1, 7, 5, 9), 0, u"HH:mm:ss", u"07:05:09"},
      {At(2026, 1, 1, 7, 5, 9), 0, u"hh h H m s t tt", u"07 7 7 5 9 A AM"},
      {At(2026, 1, 1, 7, 5, 9), TIME_NOSECONDS, u"HH'h'mm ss", u"07h05"},
      {At(2026, 1, 1, 19, 5, 9), TIME_NOTIMEMARKER, u"tt h:mm", u"7:05"},
      {At(2026, 1, 1, 19, 5, 9), 0, u"'at' d h", u"at d 7"},  // date letters are text here
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Time(c.flags, c.time, c.format), c.want);
}

TEST(Dates, SizesAndFailures) {
  DevSystemTime t = At(2026, 12, 1, 9, 30, 0);
  char16_t out[16];
  // Capacity 0 answers the units needed with the NUL; exactly that fits.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, nullptr, 0), 10);
  // "12/1/2026" has 9 units, so 10 with the NUL is the smallest capacity that works.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, out, 10), 10);
  EXPECT_EQ(std::u16string(out), u"12/1/2026");
  // "9:30 AM" is 7 units and the NUL.
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, nullptr, nullptr, 0), 8);
  // One unit short fails without writing.
  out[0] = u'x';
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, out, 9), 0);
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[0], u'x');
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, out, 3), 0);
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_INSUFFICIENT_BUFFER));

  // Each row is meant to break one rule, so the error code shows which check refused it. A picture
  // combined with a style flag counts as a flag error; February 29 fails because 2026 is not a
  // leap year.
  struct Bad {
    uint32_t locale, flags;
    DevSystemTime time;
    const char16_t* format;
    uint32_t error;
  } dates[] = {
      {0x0407, DATE_SHORTDATE, t, nullptr, ERROR_INVALID_PARAMETER},
      {LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, t, nullptr, ERROR_INVALID_FLAGS},
      {LOCALE_USER_DEFAULT, DATE_SHORTDATE, t, u"d", ERROR_INVALID_FLAGS},
      {LOCALE_USER_DEFAULT, 0, At(2026, 2, 29, 0, 0, 0), nullptr, ERROR_INVALID_PARAMETER},
      {LOCALE_USER_DEFAULT, 0, At(2026, 13, 1, 0, 0, 0), nullptr, ERROR_INVALID_PARAMETER},
      {LOCALE_USER_DEFAULT, 0, At(2026, 4, 0, 0, 0, 0), nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Bad& b : dates) {
    EXPECT_EQ(GetDateFormatW(b.locale, b.flags, &b.time, b.format, out, 16), 0);
    EXPECT_EQ(GetLastError(), b.error);
  }
  // Hour 24 and minute 60 are the first values past their ranges.
  Bad times[] = {
      {0x0407, 0, t, nullptr, ERROR_INVALID_PARAMETER},
      {LOCALE_USER_DEFAULT, 0x100, t, nullptr, ERROR_INVALID_FLAGS},
      {LOCALE_USER_DEFAULT, 0, At(2026, 1, 1, 24, 0, 0), nullptr, ERROR_INVALID_PARAMETER},
      {LOCALE_USER_DEFAULT, 0, At(2026, 1, 1, 1, 60, 0), nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Bad& b : times) {
    EXPECT_EQ(GetTimeFormatW(b.locale, b.flags, &b.time, b.format, out, 16), 0);
    EXPECT_EQ(GetLastError(), b.error);
  }
  // A buffer that is missing while the capacity claims one.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, nullptr, 16), 0);
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_INVALID_PARAMETER));
}

TEST(Dates, FileTimesConvertToCalendarAndLocalTime) {
  // 2026-12-01 00:00:00 UTC.
  const uint64_t kDecember = 134405568000000000ull;
  // A file time counts 100 ns steps from 1601-01-01 and is split into its low and high 32 bits,
  // low half first.
  DevFileTime ft = {uint32_t(kDecember), uint32_t(kDecember >> 32)};
  DevSystemTime t;
  ASSERT_EQ(FileTimeToSystemTime(&ft, &t), 1);
  EXPECT_EQ(Date(0, t, u"yyyy-MM-dd"), u"2026-12-01");
  EXPECT_EQ(Time(0, t, u"HH:mm:ss"), u"00:00:00");
  EXPECT_EQ(t.day_of_week, 2);  // Tuesday

  // The rows cover the zero point of file times, the 1970 epoch, a leap day and the far year
  // 30827.
  struct Case {
    DevSystemTime time;
  } round_trips[] = {{At(1601, 1, 1, 0, 0, 0)}, {At(1970, 1, 1, 0, 0, 0)},
                     {At(2000, 2, 29, 23, 59, 59)}, {At(30827, 12, 31, 23, 59, 59)}};
  for (const Case& c : round_trips) {
    DevSystemTime in = c.time, back;
    // At leaves milliseconds at 0, so a value is set here to show that the fraction of a second
    // survives.
    in.milliseconds = 999;
    DevFileTime f;
    ASSERT_EQ(SystemTimeToFileTime(&in, &f), 1);
    ASSERT_EQ(FileTimeToSystemTime(&f, &back), 1);
    // Compares texts rather than whole structures, because the conversion fills in day_of_week
    // while the input holds 0.
    EXPECT_EQ(Date(0, back, u"yyyy-MM-dd"), Date(0, in, u"yyyy-MM-dd"));
    EXPECT_EQ(Time(0, back, u"HH:mm:ss"), Time(0, in, u"HH:mm:ss"));
    EXPECT_EQ(back.milliseconds, 999);
  }
  DevSystemTime bad = At(2026, 2, 30, 0, 0, 0);
  EXPECT_EQ(SystemTimeToFileTime(&bad, &ft), 0);
  // 2^64 steps of 100 ns span about 58000 years, which lands far beyond the year 30827 accepted
  // above.
  DevFileTime far = {0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(FileTimeToSystemTime(&far, &t), 0);

  // Local file times take the zone's offset in force at that instant.
  struct Zone {
    // In this notation the sign counts hours west of UTC, so JST-9 is nine hours ahead. The M3 and
    // M11 rules run daylight time from the second Sunday in March to the first in November. Going
    // back 122 days from December 1 reaches August 1, when the offset is 4 hours instead of 5,
    // hence 20:00 rather than 19:00.
    const char* tz;
    uint64_t utc;
    const char16_t* want;
  } zones[] = {
      {"UTC0", kDecember, u"2026-12-01 00:00"},
      {"JST-9", kDecember, u"2026-12-01 09:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kDecember, u"2026-11-30 19:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kDecember - 122ull * 86400 * 10000000, u"2026-07-31 20:00"},
  };
  for (const Zone& z : zones) {
    ZoneScope zone(z.tz);
    DevFileTime utc = {uint32_t(z.utc), uint32_t(z.utc >> 32)}, local;
    ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), 1);
    // The shifted count is read as if it were UTC, which gives the local calendar time directly.
    ASSERT_EQ(FileTimeToSystemTime(&local, &t), 1);
    EXPECT_EQ(Date(0, t, u"yyyy-MM-dd") + u" " + Time(0, t, u"HH:mm"), z.want) << z.tz;
  }
}

TEST(Dates, TextsCompareByUnitWithCaseAndKanaFoldedOnRequest) {
  struct Case {
    const char16_t* a;
    // -1 means up to the NUL; a length of 2 makes "abc" equal to "ab".
    int a_length;
    const char16_t* b;
    uint32_t flags;
    int result;
  };
  // Order follows the unit values, not the meaning: "9 May" is greater than "10 May" because 9
  // comes after 1. Katakana lies 0x60 above its hiragana, so U+30AB folds to U+304B; U+30FB and
  // U+309B are that far apart too but must stay different.
  const Case cases[] = {
      {u"memo", -1, u"MEMO", NORM_IGNORECASE, CSTR_EQUAL},
      {u"memo", -1, u"MEMO", 0, CSTR_GREATER_THAN},
      {u"\u00e9t\u00e9", -1, u"\u00c9T\u00c9", NORM_IGNORECASE, CSTR_EQUAL},
      {u"\u00f7", -1, u"\u00d7", NORM_IGNORECASE, CSTR_GREATER_THAN},  // no case of their own
      {u"ab", -1, u"abc", 0, CSTR_LESS_THAN},
      {u"abc", 2, u"ab", 0, CSTR_EQUAL},
      {u"9 May", -1, u"10 May", 0, CSTR_GREATER_THAN},
      {u"\u30ab\u30ca", -1, u"\u304b\u306a", NORM_IGNOREKANATYPE, CSTR_EQUAL},  // katakana, hiragana
      {u"\u30ab", -1, u"\u304b", 0, CSTR_GREATER_THAN},
      {u"\u30abA", -1, u"\u304ba", NORM_IGNOREKANATYPE | NORM_IGNORECASE, CSTR_EQUAL},
      {u"\u30fb", -1, u"\u309b", NORM_IGNOREKANATYPE, CSTR_GREATER_THAN},  // outside the pairs
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.a_length, c.b, -1), c.result)
        << Dev_Utf16ToUtf8(c.a) << " " << Dev_Utf16ToUtf8(c.b);
  }
  // 0 signals failure here, apart from the three CSTR results.
  EXPECT_EQ(CompareStringW(0x0411, 0, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x10, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_INVALID_FLAGS));
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
}

}  // namespace
