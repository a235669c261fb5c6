// The next start of regular Auto-Cruise.
#include "offline/cruise/cruise_schedule.h"

#include "device/framework/afxwin.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts a leap day last. For 1970-01-01, y is 1969, era 4,
  // yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* year, int32_t* month, int32_t* day) {
  // Undoes DaysFromCivil: day 0 gives era 4, doe 135080, yoe 369 and mp 10, so January 1, whose
  // year is then raised by one to 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = int32_t(yoe + era * 400 + (m <= 2));
  *month = int32_t(m);
  *day = int32_t(d);
}

// The order must match the indexes in ScheduleValue: "dow0" is days[0], Monday.
constexpr const char16_t* kScheduleNames[10] = {u"isset", u"hour", u"minute", u"dow0", u"dow1",
                                                 u"dow2",  u"dow3", u"dow4",   u"dow5", u"dow6"};
constexpr char16_t kScheduleSection[] = u"Autocruise";

int16_t* ScheduleValue(CruiseSchedule* s, int i) {
  switch (i) {
    case 0:
      return &s->enabled;
    case 1:
      return &s->hour;
    case 2:
      return &s->minute;
    default:
      return &s->days[i - 3];
  }
}

}  // namespace

int32_t Cruise_WeekDay(int32_t year, int32_t month, int32_t day) {
  // Sunday is 0. The 11 is Thursday's 4 plus 7, which keeps days before 1970 positive: -1 gives 10
  // % 7 = 3, Wednesday.
  const int64_t days = DaysFromCivil(year, month, day);
  return int32_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int Cruise_ComputeNextRun(const CruiseSchedule& s, const CruiseTime& now, CruiseTime* out) {
  if (!s.enabled) return 0;
  bool any = false;
  for (int16_t d : s.days) any = any || d != 0;
  if (!any) return 0;
  int64_t day = DaysFromCivil(now.year, now.month, now.day);
  // Whole seconds: a start asked for later in the starting second itself
  // is still today's.
  const int64_t now_s = (int64_t(now.hour) * 60 + now.minute) * 60 + now.second;
  const int64_t start_s = (int64_t(s.hour) * 60 + s.minute) * 60;
  // With a 10:30 start, 10:30:00 still means today and 10:30:01 means tomorrow.
  if (now_s > start_s) ++day;
  // Seven steps suffice, as some day is ticked: if that is only today's weekday and the start has
  // passed, the seventh lands a week from today.
  for (int i = 0; i < 7; ++i) {
    const int32_t weekday = int32_t(((day % 7) + 11) % 7);
    if (s.days[(weekday + 6) % 7]) break;  // days[0] is Monday
    ++day;
  }
  CruiseTime t{};
  CivilFromDays(day, &t.year, &t.month, &t.day);
  t.hour = s.hour;
  t.minute = s.minute;
  *out = t;
  return 1;
}

void Cruise_ReadSchedule(CruiseSchedule* schedule) {
  CWinApp* app = AfxGetApp();
  for (int i = 0; i < 10; ++i)
    *ScheduleValue(schedule, i) =
        app != nullptr ? int16_t(app->GetProfileInt(kScheduleSection, kScheduleNames[i], 0)) : 0;
}

void Cruise_WriteSchedule(const CruiseSchedule& schedule) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  // ScheduleValue needs a schedule it may change, hence the copy.
  CruiseSchedule copy = schedule;
  for (int i = 0; i < 10; ++i)
    app->WriteProfileInt(kScheduleSection, kScheduleNames[i], *ScheduleValue(&copy, i));
}
