/*
 * Converts between day-and-millisecond time values, calendar fields and text. Computation runs on
 * Instant, whose 64-bit day count may exceed what a TimeValue holds; Store clamps the result,
 * while the parser refuses dates out of range. FromFields64 leads from fields to an instant and
 * Time_ToFields leads back, on a Gregorian calendar that has a year 0. Local times pass through
 * BiasAt, which asks the port layer for the zone's bias at an instant. Time_Parse gathers numbers
 * and words in a DateParse that FinishParse combines; Time_Format writes through an output that
 * also counts what does not fit.
 */
#include "base/time.h"

#include <cstring>

#include "port/clock.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kDaysTo2000 = 10957;  // 1970-01-01 to 2000-01-01
constexpr int32_t kDaysPer400Years = 146097;
// A century whose first year is not a leap year: 100 * 365 + 24. One that begins with a leap year
// has a day more.
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

constexpr int16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Rounds toward minus infinity, where plain division truncates, so that negative fields and times
// before 1970 carry the right way: FloorDiv(-1, 12) is -1 and FloorMod(-1, 12) is 11, which makes
// month -1 December of the year before.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

bool IsLeap(int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Days from 1970-01-01 to 1 January of y, negative before 1970. Two formulas keep the dividends
// non-negative, so truncating division counts the leap days correctly on both sides of 2000. For
// 1970: 10957 - 10950 - 30 / 4 = 0. For 2005: 10958 + 1825 + 4 / 4 = 12784, the 1 being the leap
// day of 2004.
int64_t DaysBeforeYear(int64_t y) {
  if (y > 2000)
    return 10958 + (y - 2000) * 365 + (y - 2001) / 4 - (y - 2001) / 100 + (y - 2001) / 400;
  return kDaysTo2000 + (y - 2000) * 365 - (2000 - y) / 4 + (2000 - y) / 100 - (2000 - y) / 400;
}

// A point in time while it is being computed: days of any size and
// milliseconds into the day (0 .. 86399999).
struct Instant {
  int64_t days;
  int64_t ms;
};

// Carries whole days out of ms, borrowing for a negative value: MakeInstant(0, -1) is day -1 at
// 86399999.
Instant MakeInstant(int64_t days, int64_t ms) {
  return {days + FloorDiv(ms, kMsPerDay), FloorMod(ms, kMsPerDay)};
}

bool InRange(const Instant& t) {
  return t.days >= INT32_MIN && t.days <= INT32_MAX;
}

void Store(const Instant& t, TimeValue* out) {
  if (t.days < INT32_MIN) {
    *out = {INT32_MIN, 0};
  } else if (t.days > INT32_MAX) {
    *out = {INT32_MAX, int32_t(kMsPerDay - 1)};
  } else {
    *out = {static_cast<int32_t>(t.days), static_cast<int32_t>(t.ms)};
  }
}

// Milliseconds since 1970 of an instant in range.
int64_t TotalMs(const Instant& t) {
  // Requires InRange: with 32-bit day counts the product fits easily, with larger ones it could
  // overflow.
  return t.days * kMsPerDay + t.ms;
}

Instant FromTotalMs(int64_t ms) {
  return MakeInstant(0, ms);
}

Instant FromFields64(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                     int64_t second, int64_t millisecond) {
  // month counts from 0, day from 1, and both may lie outside their usual range. The month is
  // folded into the year first because the leap rule and the month table depend on the final year.
  // Month 13, day 30 of 2023 becomes 30 February 2024 and so 1 March.
  year += FloorDiv(month, 12);
  month = FloorMod(month, 12);
  int64_t days = DaysBeforeYear(year) + kDaysBeforeMonth[IsLeap(year)][month] + day - 1;
  days += FloorDiv(hour, 24) + FloorDiv(minute, 1440) + FloorDiv(second, 86400) +
          FloorDiv(millisecond, kMsPerDay);
  // Each term is below one day but the sum may not be; MakeInstant carries the excess.
  int64_t ms = FloorMod(hour, 24) * 3600000 + FloorMod(minute, 1440) * 60000 +
               FloorMod(second, 86400) * 1000 + FloorMod(millisecond, kMsPerDay);
  return MakeInstant(days, ms);
}

// The zone bias in force at a UTC instant, minutes.
int32_t BiasAt(int64_t utc_ms) {
  return Port_GetTimeZoneBiasAt(FloorDiv(utc_ms, 1000));
}

// The UTC instant of a local time, both in ms since 1970. The offset is the
// one in force at the result; a local time that a forward change skips is
// read with the offset before the change (the larger bias).
int64_t LocalToUtc(int64_t local) {
  // The first probe reads the local time as if it were UTC. Take a bias of 300 that turns 240 at
  // 07:00 UTC. Local 03:30 finds 300, then 240 at 08:30, and 07:30 confirms 240. Local 02:30,
  // which is skipped, finds 300, then 240 at 07:30, then 300 at 06:30; nothing agrees, so the
  // larger bias gives 07:30.
  int32_t first = BiasAt(local);
  int64_t utc = local + int64_t(first) * 60000;
  int32_t second = BiasAt(utc);
  if (second == first) return utc;
  utc = local + int64_t(second) * 60000;
  if (BiasAt(utc) == second) return utc;
  return local + int64_t(first > second ? first : second) * 60000;
}

// ---- Parser ----

enum WordKind : int8_t { kWeekday, kMonth, kZone, kHalf, kEra };

struct Word {
  const char* text;  // upper case
  WordKind kind;
  int16_t value;  // month 0-11, zone minutes to add to reach UTC, half 0 AM / 1 PM, era 0 BC / 1 AD
};

// In lookup order: a word matches the first entry that it begins, so "MA" is
// May and "JU" July.
constexpr Word kWords[] = {
    {"SUNDAY", kWeekday, 0},    {"MONDAY", kWeekday, 0},   {"TUESDAY", kWeekday, 0},
    {"WEDNESDAY", kWeekday, 0}, {"THURSDAY", kWeekday, 0}, {"FRIDAY", kWeekday, 0},
    {"SATURDAY", kWeekday, 0},  {"DECEMBER", kMonth, 11},  {"NOVEMBER", kMonth, 10},
    {"OCTOBER", kMonth, 9},     {"SEPTEMBER", kMonth, 8},  {"AUGUST", kMonth, 7},
    {"JULY", kMonth, 6},        {"JUNE", kMonth, 5},       {"MAY", kMonth, 4},
    {"APRIL", kMonth, 3},       {"MARCH", kMonth, 2},      {"FEBRUARY", kMonth, 1},
    {"JANUARY", kMonth, 0},     {"GMT", kZone, 0},         {"UT", kZone, 0},
    {"UTC", kZone, 0},          {"EST", kZone, 300},       {"EDT", kZone, 240},
    {"CST", kZone, 360},        {"CDT", kZone, 300},       {"MST", kZone, 420},
    {"MDT", kZone, 360},        {"PST", kZone, 480},       {"PDT", kZone, 420},
    {"JST", kZone, -540},       {"AM", kHalf, 0},          {"A.M.", kHalf, 0},
    {"PM", kHalf, 1},           {"P.M.", kHalf, 1},        {"BC", kEra, 0},
    {"B.C.", kEra, 0},          {"AD", kEra, 1},           {"A.D.", kEra, 1},
};

// Matches prefixes, ignoring case: "sept" finds SEPTEMBER. An entry must be at least as long as
// the word, so "UTC" passes over "UT" and reaches its own entry.
const Word* FindWord(const char* word, int32_t length) {
  char upper[10];
  if (length > int32_t(sizeof upper)) return nullptr;  // longer than every entry
  for (int32_t i = 0; i < length; ++i) {
    char c = word[i];
    upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  }
  for (const Word& w : kWords) {
    if (int32_t(std::strlen(w.text)) >= length && std::memcmp(w.text, upper, length) == 0)
      return &w;
  }
  return nullptr;
}

bool IsLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

constexpr int64_t kNumberCap = 1000000000000;  // larger numbers are held here

struct Number {
  int64_t value;     // capped at kNumberCap
  int32_t digits;    // digit count
  // Weighted by position, so leading zeros count: ".5" gives 50000 and ".05" gives 5000.
  int64_t fraction;  // the first five digits as a five-digit fraction
  char next;         // the separator after it (":,/-."), or 0
};

// Parser state; -1 is unset.
struct DateParse {
  int64_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, ms = -1;
  int half = -1;             // 0 AM, 1 PM
  int era = -1;              // 0 B.C., 1 A.D.
  bool has_offset = false;   // a numeric zone offset was given
  bool offset_plus = false;  // it was given with "+" (so it is negative, or a negative zero)
  int64_t offset = 0;        // minutes to add to reach UTC
  bool has_zone_name = false;
  int32_t zone_name = 0;  // minutes to add to reach UTC
  // While set, a dash joins the parts of a date; otherwise a number after '-' is read as a zone
  // offset.
  bool dash_date = false;
  bool time_in_progress = false;
  // The time ended with its minutes, so a fraction behind it is part of a minute and a later
  // number is not its seconds.
  bool minute_based = false;
  bool fraction_expected = false;
  bool zone_minutes_expected = false;
  char last_separator = ' ';
};

// Decides what a number means from the separators around it and from what is already known. The
// first branch that fits takes it, so their order matters. "1/15/2024 10:30" fills month, day,
// year, hour and minute in turn. A false answer ends the parse.
bool TakeNumber(DateParse& p, const Number& n) {
  const int64_t v = n.value;
  const char sep = p.last_separator;
  if ((sep == '+' || sep == '-') && !p.dash_date) {
    // Below 24 the value is hours, otherwise hhmm: 530 gives 5 * 60 + 30 = 330. A zone written
    // with '+' is ahead of UTC, so its minutes are subtracted to reach it.
    int64_t minutes = v >= 24 ? (v / 100) * 60 + v % 100 : v * 60;
    p.has_offset = true;
    p.offset_plus = sep == '+';
    p.offset = p.offset_plus ? -minutes : minutes;
    p.zone_minutes_expected = n.next == ':';
  } else if (p.zone_minutes_expected) {
    // The sign comes from offset_plus because the hours may be 0, as in "+00:30", and then offset
    // itself has no sign to follow.
    p.offset += p.offset_plus ? -v : v;
    p.zone_minutes_expected = false;
  } else if (p.fraction_expected) {
    // Half a minute arrives as 50000 and gives 50000 * 60 / 100000 = 30 seconds. Behind seconds,
    // ".25" arrives as 25000 and gives 250 ms.
    if (p.minute_based) {
      p.second = n.fraction * 60 / 100000;
      p.ms = (n.fraction * 60 / 100) % 1000;
    } else {
      p.ms = n.fraction / 100;
    }
    p.fraction_expected = false;
  } else if (p.year < 0 &&
             (v >= 70 || (p.month >= 0 && p.day >= 0 && !p.time_in_progress && n.next != ':'))) {
    // A long number is a compact date yyyymmdd only while month and day are
    // still open, and only with a real month and day in it: once they are
    // known it is the year itself, however long, so that a far year written
    // after its day and month reads back as that year and never wraps into
    // another date.
    if (n.digits >= 6 && p.month < 0 && p.day < 0) {
      // 20240115 splits into day 15, month 1 and year 2024; the month is then stored counting from
      // 0.
      const int64_t day = v % 100, month = (v / 100) % 100;
      if (month < 1 || month > 12 || day < 1 || day > 31) return false;
      p.day = day;
      p.month = month - 1;
      p.year = v / 10000;
    } else {
      p.year = v;
    }
    p.dash_date = n.next == '-' && p.month < 0 && p.day < 0;
  } else if (sep == '-' && p.dash_date) {
    if (p.day >= 0) return false;
    if (p.month < 0)
      p.month = v - 1;
    else
      p.day = v;
    // Ends with the first number that has no dash behind it, so in "2024-01-15 10:30 -0500" the
    // last dash starts a zone offset.
    p.dash_date = n.next == '-';
  } else if (n.next == ':') {
    if (p.hour < 0) {
      p.hour = v;
      p.time_in_progress = true;
    } else if (p.minute < 0) {
      p.minute = v;
      p.time_in_progress = true;
    } else if (p.second < 0) {
      p.second = v;
      p.time_in_progress = false;
    } else {
      return false;
    }
  } else if (n.next == '/') {
    // With slashes the month comes before the day. In "2024/1/15" the year was taken further up,
    // and the 15, with no slash behind it, falls through to the last branch as the day.
    if (p.month < 0) {
      p.month = v - 1;
    } else {
      if (p.day >= 0) return false;
      p.day = v;
    }
  } else if (p.hour >= 0 && (p.minute < 0 || (p.second < 0 && !p.minute_based))) {
    if (p.minute < 0) {
      p.minute = v;
      p.minute_based = true;
    } else {
      p.second = v;
    }
    p.fraction_expected = n.next == '.';
    p.time_in_progress = false;
  } else if (p.hour < 0 && p.year >= 0 && p.month >= 0 && p.day >= 0 && p.minute < 0 &&
             p.second < 0) {
    int64_t hhmmss;
    // Once the date is complete and no time is known, bare digits are hhmm or hhmmss: 1030 becomes
    // 103000, split into 10, 30 and 0.
    if (n.digits == 4) {
      hhmmss = v * 100;
      p.minute_based = true;
    } else if (n.digits == 6) {
      hhmmss = v;
    } else {
      return false;
    }
    p.second = hhmmss % 100;
    p.minute = (hhmmss / 100) % 100;
    p.hour = hhmmss / 10000;
    p.fraction_expected = n.next == '.';
    p.time_in_progress = false;
  } else {
    if (p.day >= 0) return false;
    p.day = v;
    // For dates like "15-Jan-2024": without the flag, the dash before the year would turn it into
    // a zone offset.
    if (p.month < 0 && p.year < 0 && n.next == '-') p.dash_date = true;
  }
  return true;
}

bool TakeWord(DateParse& p, const char* word, int32_t length) {
  if (length == 1) {
    char c = word[0];
    // T may join a complete date to its time, and Z means UTC once hour and minute are known.
    // Other single characters fail the parse, stray punctuation included.
    if ((c == 'T' || c == 't') && p.year >= 0 && p.month >= 0 && p.day >= 0) return true;
    if ((c == 'Z' || c == 'z') && p.hour >= 0 && p.minute >= 0) {
      p.has_offset = true;
      p.offset_plus = false;
      p.offset = 0;
      return true;
    }
    return false;
  }
  int32_t dots = 0;
  for (int32_t i = 1; i < length; ++i) dots += word[i] == '.';
  // Demands two characters besides dots, so that a lone letter is not matched as a prefix: "A.M"
  // passes with 3 >= 1 + 2, "A." fails with 2 < 3.
  if (length < dots + 2) return false;
  const Word* w = FindWord(word, length);
  if (w == nullptr) return false;
  switch (w->kind) {
    // Accepted but not compared with the date.
    case kWeekday:
      break;
    case kMonth:
      if (p.month >= 0) return false;
      p.month = w->value;
      break;
    case kZone:
      p.has_zone_name = true;
      p.zone_name = w->value;
      break;
    case kHalf:
      p.half = w->value;
      break;
    case kEra:
      p.era = w->value;
      break;
  }
  return true;
}

// Places a year below 100 written without era in the century window of the
// current year.
int64_t WindowYear(int64_t year, int flags) {
  if (flags & TIME_PARSE_TWO_DIGIT_1900) return 1900 + year;
  int32_t f[7];
  if (Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) != 0)
    return year < 90 ? 2000 + year : 1900 + year;
  int64_t now = f[0];
  // Puts the year into the current century, then shifts it by 100 if it lies outside now - 80 ..
  // now + 19. In 2024, 43 stays 2043, while 44 becomes 2044 and then 1944.
  year += now - FloorMod(now, 100);
  if (year < now - 80) year += 100;
  if (year > now + 19) year -= 100;
  return year;
}

bool FinishParse(DateParse& p, int flags, TimeValue* out) {
  // A full date is required, while a missing time means midnight. Since out is written at the very
  // end, a failed parse leaves it untouched.
  if (p.year < 0 || p.month < 0 || p.day < 0) return false;
  if (p.hour < 0) {
    p.hour = p.minute = p.second = p.ms = 0;
  } else {
    if (p.minute < 0) p.minute = 0;
    if (p.second < 0) {
      p.second = 0;
      p.ms = 0;
    } else if (p.ms < 0) {
      p.ms = 0;
    }
  }
  // 12 PM is noon and 12 AM is midnight, so PM leaves 12 alone and AM turns it into 0.
  if (p.half == 1 && p.hour != 12) p.hour += 12;
  if (p.half == 0 && p.hour == 12) p.hour = 0;
  // 1 B.C. is year 0 and 2 B.C. year -1. An explicit A.D. keeps a year below 100 as written,
  // without the century window.
  if (p.era == 0)
    p.year = 1 - p.year;
  else if (p.era < 0 && p.year < 100)
    p.year = WindowYear(p.year, flags);
  bool local = false;
  // A numeric offset wins over a zone name, so "GMT+0900" is nine hours ahead. The minute may
  // leave 0 .. 59 here; FromFields64 carries it.
  if (p.has_offset)
    p.minute += p.offset;
  else if (p.has_zone_name)
    p.minute += p.zone_name;
  else
    local = !(flags & TIME_PARSE_DEFAULT_UTC);
  // Capped numbers keep every field far inside what 64-bit arithmetic holds.
  Instant t = FromFields64(p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms);
  // Tested before the zone step, because TotalMs needs days in range, and again after it, because
  // the bias can push the time over the edge.
  if (!InRange(t)) return false;
  if (local) {
    t = FromTotalMs(LocalToUtc(TotalMs(t)));
    if (!InRange(t)) return false;
  }
  Store(t, out);
  return true;
}

// ---- Formatter ----

constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

void PutName(TimeFormatOutput* out, const char* name, bool abbreviated) {
  Time_FormatPutStr(out, name, abbreviated ? 3 : int32_t(std::strlen(name)));
}

// The zone offset for fields read as local time: "+" or "-", hours, an
// optional colon, minutes.
void PutZone(TimeFormatOutput* out, const TimeFields* f, bool colon, bool alternate) {
  Instant local =
      FromFields64(f->year, f->month, f->day, f->hour, f->minute, f->second, f->millisecond);
  // Fields too far out to convert get the bias in force now.
  int32_t bias = InRange(local) ? BiasAt(LocalToUtc(TotalMs(local))) : Port_GetTimeZoneBias();
  if (bias == 0) {
    if (alternate) Time_FormatPutChar(out, 'Z');
    return;
  }
  // The bias is what local time needs to reach UTC, so the written sign is its opposite: -330
  // becomes "+05:30" with the colon.
  Time_FormatPutChar(out, bias <= 0 ? '+' : '-');
  int32_t minutes = bias < 0 ? -bias : bias;
  Time_FormatPutNumber(out, minutes / 60, 2, 0);
  if (colon) Time_FormatPutChar(out, ':');
  Time_FormatPutNumber(out, minutes % 60, 2, 0);
}

}  // namespace

int Time_Now(TimeValue* out) {
  // The bias is read on both sides of the local time; when a zone change
  // falls between the reads, once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int32_t bias = Port_GetTimeZoneBias();
    int32_t f[7];
    if (Port_GetLocalTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) != 0) break;
    if (attempt == 0 && Port_GetTimeZoneBias() != bias) continue;
    // Adding the bias to the local minutes gives UTC. The month is passed unchanged, so the port's
    // clock must count it from 0.
    Store(FromFields64(f[0], f[1], f[2], f[3], int64_t(f[4]) + bias, f[5], f[6]), out);
    return 1;
  }
  *out = {0, 0};
  return 0;
}

int32_t Time_GetZoneBias() {
  return Port_GetTimeZoneBias();
}

int Time_IsLeapYear(int32_t year) {
  return IsLeap(year);
}

int64_t Time_DaysBeforeYear(int32_t year) {
  return DaysBeforeYear(year);
}

// day runs from 0 to 1460 in four years that begin with a leap year. Day 365 is still year 0; day
// 731 gives (731 - 366) / 365 + 1 = 2.
int32_t Time_YearInQuad(int32_t day) {
  return day < 366 ? 0 : (day - 366) / 365 + 1;
}

int32_t Time_YearInCycle(int32_t day) {
  if (day < 36525)  // the first century, whose year 0 is a leap year
    return 4 * (day / kDaysPer4Years) + Time_YearInQuad(day % kDaysPer4Years);
  // Later centuries open with four common years, 1460 days, before groups of 1461 follow. Day
  // 37985 gives c = 1460, k = 0 and r = 1460, hence year 100 + 4 = 104.
  int32_t c = day - 36525;
  int32_t k = c / kDaysPer100Years;
  int32_t r = c - k * kDaysPer100Years;
  if (r >= 1460)
    return 100 * (k + 1) + 4 * ((r - 1460) / kDaysPer4Years + 1) +
           Time_YearInQuad((r - 1460) % kDaysPer4Years);
  return 100 * (k + 1) + r / 365;
}

int32_t Time_YearOfDay(int32_t day) {
  // Cycles are anchored at 2000, and flooring keeps the day within the cycle non-negative for
  // earlier dates. Day 0 gives e = -10957, cycle -1 and day 135140 of it, which is year 370: 2000
  // - 400 + 370 = 1970.
  int64_t e = int64_t(day) - kDaysTo2000;
  int64_t cycles = FloorDiv(e, kDaysPer400Years);
  return static_cast<int32_t>(
      2000 + 400 * cycles + Time_YearInCycle(static_cast<int32_t>(e - cycles * kDaysPer400Years)));
}

void Time_Normalize(TimeValue* value) {
  Store(MakeInstant(value->days, value->milliseconds), value);
}

void Time_ToFields(const TimeValue* value, TimeFields* out) {
  // The divisions below need milliseconds within one day, so a normalised copy is split and the
  // caller's value stays as it is.
  TimeValue v = *value;
  Time_Normalize(&v);
  int32_t year = Time_YearOfDay(v.days);
  int32_t yday = static_cast<int32_t>(v.days - DaysBeforeYear(year));
  const int16_t* before = kDaysBeforeMonth[IsLeap(year)];
  // Months have at most 31 days, so this is the right month or the one before it. In a common year
  // 1 March is yday 59: 59 / 31 = 1, and before[2] = 59 moves it on to 2. In a leap year before[2]
  // is 60, and yday 59 stays 29 February.
  int32_t month = yday / 31;
  if (month != 11 && yday >= before[month + 1]) ++month;
  out->year = year;
  out->month = month;
  out->day = yday - before[month] + 1;
  out->weekday = static_cast<int32_t>(FloorMod(int64_t(v.days) + 4, 7));  // 1970-01-01: Thursday
  out->day_of_year = yday;
  out->hour = v.milliseconds / 3600000;
  out->minute = v.milliseconds % 3600000 / 60000;
  out->second = v.milliseconds % 60000 / 1000;
  out->millisecond = v.milliseconds % 1000;
}

void Time_ToLocalFields(const TimeValue* value, TimeFields* out) {
  TimeValue v = *value;
  Time_Normalize(&v);
  int64_t utc = TotalMs({v.days, v.milliseconds});
  // Stores local time as though it were UTC, so that Time_ToFields can split it without knowing
  // about zones.
  Store(FromTotalMs(utc - int64_t(BiasAt(utc)) * 60000), &v);
  Time_ToFields(&v, out);
}

// weekday and day_of_year are not read, so a caller may change the other fields without keeping
// these two in step.
void Time_FromFields(const TimeFields* f, TimeValue* out) {
  Store(FromFields64(f->year, f->month, f->day, f->hour, f->minute, f->second, f->millisecond),
        out);
}

void Time_FromLocalFields(const TimeFields* f, TimeValue* out) {
  Instant t =
      FromFields64(f->year, f->month, f->day, f->hour, f->minute, f->second, f->millisecond);
  // A date out of range skips the zone step and is clamped by Store.
  if (InRange(t)) t = FromTotalMs(LocalToUtc(TotalMs(t)));
  Store(t, out);
}

// Negative seconds work too: from day 0 at 0 ms, -1 leaves -1000 ms, and MakeInstant borrows a day
// to give day -1 at 86399000.
void Time_AddSeconds(TimeValue* value, int64_t seconds) {
  // Whole days apart first, so that no product can overflow.
  Instant t = MakeInstant(int64_t(value->days) + seconds / 86400,
                          int64_t(value->milliseconds) + seconds % 86400 * 1000);
  Store(t, value);
}

// Days decide before milliseconds, so both values must be normalised: {0, 86400000} ranks below
// {1, 0} although it is the same instant. An unknown op answers 0.
int Time_Compare(const TimeValue* a, const TimeValue* b, int op) {
  int order = a->days != b->days                   ? (a->days < b->days ? -1 : 1)
              : a->milliseconds != b->milliseconds ? (a->milliseconds < b->milliseconds ? -1 : 1)
                                                   : 0;
  switch (op) {
    case TIME_LESS:
      return order < 0;
    case TIME_GREATER:
      return order > 0;
    case TIME_LESS_EQUAL:
      return order <= 0;
    case TIME_GREATER_EQUAL:
      return order >= 0;
    case TIME_EQUAL:
      return order == 0;
    case TIME_NOT_EQUAL:
      return order != 0;
    default:
      return 0;
  }
}

int64_t Time_DiffSeconds(const TimeValue* a, const TimeValue* b) {
  bool a_earlier = Time_Compare(a, b, TIME_LESS);
  const TimeValue* later = a_earlier ? b : a;
  const TimeValue* earlier = a_earlier ? a : b;
  int64_t diff = (int64_t(later->days) - earlier->days) * 86400 +
                 (int64_t(later->milliseconds) - earlier->milliseconds) / 1000;
  return a_earlier ? -diff : diff;
}

int Time_Parse(const char* text, int32_t length, int flags, TimeValue* out) {
  if (text == nullptr || length < 1) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  DateParse p;
  int32_t i = 0;
  while (i < length) {
    uint8_t c = s[i];
    if (c <= 32) {
      ++i;
    } else if (c == ',' || c == '+' || c == '-' || c == ':' || c == '/' || c == '.') {
      p.last_separator = static_cast<char>(c);
      ++i;
    } else if (c == '(') {
      // Text in parentheses is skipped and may nest; if it is left open, the skip runs to the end
      // of the text.
      int32_t depth = 1;
      for (++i; i < length && depth > 0; ++i) depth += s[i] == '(' ? 1 : s[i] == ')' ? -1 : 0;
      p.last_separator = ' ';
    } else if (IsDigit(c)) {
      Number n = {0, 0, 0, 0};
      static constexpr int64_t kWeights[5] = {10000, 1000, 100, 10, 1};
      for (; i < length && IsDigit(s[i]); ++i) {
        int d = s[i] - '0';
        // Stops adding digits once the cap is reached, so the value cannot overflow however long
        // the number is, while digits goes on counting.
        if (n.value < kNumberCap) n.value = n.value * 10 + d;
        if (n.digits < 5) n.fraction += d * kWeights[n.digits];
        ++n.digits;
      }
      while (i < length && s[i] <= 32) ++i;
      // Looks ahead without consuming: the main loop meets the same separator next and records it
      // for the following number. Blanks before it are allowed, so "10 : 30" is a time.
      if (i < length && std::strchr(":,/-.", s[i]) != nullptr && s[i] != 0)
        n.next = static_cast<char>(s[i]);
      if (!TakeNumber(p, n)) return 0;
      p.last_separator = ' ';
    } else {
      // Takes the first byte whatever it is, so the loop advances even on a non-letter, which
      // TakeWord then refuses.
      int32_t start = i++;
      while (i < length && (IsLetter(s[i]) || s[i] == '.')) ++i;
      if (!TakeWord(p, text + start, i - start)) return 0;
      p.last_separator = ' ';
    }
  }
  return FinishParse(p, flags, out) ? 1 : 0;
}

void Time_FormatPutChar(TimeFormatOutput* out, char byte) {
  // length goes on counting past the limit, or with no buffer, so the caller learns how much room
  // the whole text needs.
  if (out->dst != nullptr && out->length < out->limit) out->dst[out->length] = byte;
  ++out->length;
}

void Time_FormatPutStr(TimeFormatOutput* out, const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) Time_FormatPutChar(out, text[i]);
}

void Time_FormatPutNumber(TimeFormatOutput* out, int64_t value, int32_t width, int no_pad) {
  if (value < 0) Time_FormatPutChar(out, '-');
  // Negating as unsigned also holds for INT64_MIN, whose magnitude does not fit an int64_t.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  char digits[20];
  int32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The width also cuts, keeping the lowest digits: 2024 at width 2 gives "24". no_pad drops the
  // zero fill but not this cut, and a negative width turns off both.
  if (width >= 0 && n > width) n = width;
  if (width >= 0 && !no_pad)
    for (int32_t i = n; i < width; ++i) Time_FormatPutChar(out, '0');
  while (n > 0) Time_FormatPutChar(out, digits[--n]);
}

int32_t Time_Format(char* dst, int32_t size, const char* format, const TimeFields* f) {
  // One byte is held back for the terminator. With a size below 1 the limit is -1, so a given dst
  // stays unwritten and the answer is 0.
  TimeFormatOutput out = {dst, size > 0 ? size - 1 : -1, 0};
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      Time_FormatPutChar(&out, *p);
      continue;
    }
    bool alternate = p[1] == '#';
    if (alternate) ++p;
    char directive = *++p;
    // A '%' or "%#" at the very end stops here; otherwise the loop's increment would step over the
    // terminator.
    if (directive == 0) break;
    const int np = alternate;
    // Wrapped so that the name tables are indexed within bounds, whatever the fields hold; %w and
    // %m print the unwrapped field.
    const int32_t weekday = static_cast<int32_t>(FloorMod(f->weekday, 7));
    const int32_t month = static_cast<int32_t>(FloorMod(f->month, 12));
    switch (directive) {
      case 'a':
      case 'A':
        PutName(&out, kWeekdayNames[weekday], directive == 'a');
        break;
      case 'b':
      case 'B':
        PutName(&out, kMonthNames[month], directive == 'b');
        break;
      case 'd':
        Time_FormatPutNumber(&out, f->day, 2, np);
        break;
      case 'H':
        Time_FormatPutNumber(&out, f->hour, 2, np);
        break;
      case 'I': {
        int64_t h = FloorMod(f->hour, 12);
        Time_FormatPutNumber(&out, h == 0 ? 12 : h, 2, np);
        break;
      }
      case 'j':
        Time_FormatPutNumber(&out, f->day_of_year, 3, np);
        break;
      case 'm':
        Time_FormatPutNumber(&out, int64_t(f->month) + 1, 2, np);
        break;
      case 'M':
        Time_FormatPutNumber(&out, f->minute, 2, np);
        break;
      case 'S':
        Time_FormatPutNumber(&out, f->second, 2, np);
        break;
      case 'F':
        Time_FormatPutNumber(&out, f->millisecond, 3, np);
        break;
      case 'p':
        Time_FormatPutStr(&out, f->hour >= 12 ? "PM" : "AM", 2);
        break;
      case 'w':
        Time_FormatPutNumber(&out, f->weekday, 1, np);
        break;
      case 'y':
        Time_FormatPutNumber(&out, f->year, 2, np);
        break;
      case 'Y':
        Time_FormatPutNumber(&out, f->year, -1, np);
        break;
      case 'E':
        if (f->year > 0) {
          Time_FormatPutNumber(&out, f->year, -1, np);
        } else {
          // Undoes the mapping in FinishParse: year 0 is written as 1 B.C. and -1 as 2 B.C.
          Time_FormatPutNumber(&out, 1 - int64_t(f->year), -1, np);
          Time_FormatPutStr(&out, " B.C.", 5);
        }
        break;
      // Here '#' asks for "Z" when the bias is 0 and has no effect on padding; 'z' writes the
      // colon, 'Z' leaves it out.
      case 'Z':
      case 'z':
        PutZone(&out, f, directive == 'z', alternate);
        break;
      case '%':
        Time_FormatPutChar(&out, '%');
        break;
      default:
        break;  // unknown directives write nothing
    }
  }
  if (dst == nullptr) return out.length;
  // Text that does not fit answers 0 and leaves dst without a terminator. An empty result also
  // answers 0, but is terminated.
  if (out.length > out.limit) return 0;
  dst[out.length] = 0;
  return out.length;
}
