/*
 * Converts between 64-bit tick counts from 1601 and calendar fields, formats dates and times by
 * picture strings, and compares UTF-16 text. Calendar work goes through day numbers relative to
 * 1970-01-01, which the tick conversions shift to 1601. Formatting checks its arguments and the
 * fields it will print, cuts the picture into tokens, drops the fields the flags exclude, renders
 * the rest and copies the result out. Failures set the thread's last error and return 0.
 */
#include "device/dates.h"

#include <time.h>

#include <string>
#include <vector>

namespace {

// A tick is 100 nanoseconds, so a millisecond is 10000 ticks.
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600ll;
constexpr int kLastYear = 30827;

uint64_t Join(const DevFileTime& t) { return (uint64_t(t.high) << 32) | t.low; }
DevFileTime Split(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day falls at the end of a year. 1970-01-01 becomes year
  // 1969, day 306: era 4 and day 135080 within it, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, year 369 of the era and day 306, then month
// index 10, which is January and so moves the year on to 1970.
void CivilFromDays(int64_t z, int* year, unsigned* month, unsigned* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int(int64_t(yoe) + era * 400 + (*month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The month is checked before DaysInMonth uses it as an index. The lower bound of 1601 keeps the
// day difference in SystemTimeToFileTime from going negative.
bool ValidDate(const DevSystemTime& t) {
  return t.year >= 1601 && t.year <= kLastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month);
}

bool ValidTime(const DevSystemTime& t) {
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.milliseconds <= 999;
}

int DayOfWeek(const DevSystemTime& t) {
  int64_t days = DaysFromCivil(t.year, t.month, t.day);  // 1970-01-01 was a Thursday
  // The remainder is negative before 1970, hence the added 7. Sunday is 0: day 0 gives 11 % 7 = 4,
  // Thursday.
  return int(((days % 7) + 7 + 4) % 7);
}

// The United States English conventions.
constexpr char16_t kShortDate[] = u"M/d/yyyy";
constexpr char16_t kLongDate[] = u"dddd, MMMM d, yyyy";
constexpr char16_t kTime[] = u"h:mm:ss tt";
const char16_t* const kMonths[12] = {u"January", u"February", u"March",     u"April",
                                     u"May",     u"June",     u"July",      u"August",
                                     u"September", u"October", u"November", u"December"};
const char16_t* const kDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                  u"Thursday", u"Friday", u"Saturday"};

// Only the low 16 bits, the language, must match, so a sort order in the higher bits is accepted.
bool KnownLocale(uint32_t locale) {
  return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT ||
         (locale & 0xFFFF) == LOCALE_EN_US;
}

// A picture cut into runs of one field letter and pieces of copied text.
struct Token {
  char16_t field;  // the letter, or 0 for copied text
  int count;       // run length of the letter
  std::u16string text;
};

// Letters outside fields are copied as text, so a 'd' in a time picture prints as itself. Quoted
// and plain text merge: h 'o''clock' gives the field h and the text " o'clock". An unclosed quote
// runs to the end.
std::vector<Token> Tokenize(const char16_t* picture, std::u16string_view fields) {
  std::vector<Token> tokens;
  auto literal = [&tokens](char16_t c) {
    if (tokens.empty() || tokens.back().field) tokens.push_back({0, 0, {}});
    tokens.back().text += c;
  };
  for (const char16_t* p = picture; *p;) {
    if (*p == u'\'') {
      ++p;
      while (*p) {
        if (*p == u'\'') {
          if (p[1] != u'\'') break;  // the closing quote
          ++p;                       // '' inside quotes is one quote
        }
        literal(*p++);
      }
      if (*p) ++p;
      continue;
    }
    if (fields.find(*p) == std::u16string_view::npos) {
      literal(*p++);
      continue;
    }
    char16_t c = *p;
    int n = 0;
    while (*p == c) ++p, ++n;
    tokens.push_back({c, n, {}});
  }
  return tokens;
}

// Removes the fields of the letter together with the text that joins each
// to the field before it (or, for a leading field, to the field after it).
void Drop(std::vector<Token>& tokens, char16_t letter) {
  for (size_t i = 0; i < tokens.size();) {
    if (tokens[i].field != letter) {
      ++i;
      continue;
    }
    // Dropping s from h:mm:ss tt removes the second colon with it, leaving h:mm tt; dropping m
    // next leaves h tt. A leading field takes the text after it instead.
    size_t first = i, last = i + 1;
    if (i > 0 && !tokens[i - 1].field && i > 1) {
      first = i - 1;  // the separator after the previous field
    } else if (i == 0 || (i == 1 && !tokens[0].field)) {
      if (last < tokens.size() && !tokens[last].field) ++last;  // the text after it
    }
    tokens.erase(tokens.begin() + long(first), tokens.begin() + long(last));
    // Everything from first on has shifted down, so the scan resumes there.
    i = first;
  }
}

std::u16string Number(int value, int width) {
  std::u16string digits;
  for (std::string s = std::to_string(value); char c : s) digits += char16_t(c);
  while (int(digits.size()) < width) digits.insert(digits.begin(), u'0');
  return digits;
}

// Indexes the name tables by month and weekday, so the date must be valid if the tokens hold d or
// M fields.
std::u16string Render(const std::vector<Token>& tokens, const DevSystemTime& t, bool force24) {
  std::u16string out;
  for (const Token& k : tokens) {
    int n = k.count;
    switch (k.field) {
      case 0:
        out += k.text;
        break;
      case u'd':
        if (n >= 4)
          out += kDays[DayOfWeek(t)];
        else if (n == 3)
          out += std::u16string(kDays[DayOfWeek(t)]).substr(0, 3);
        else
          out += Number(t.day, n);
        break;
      case u'M':
        if (n >= 4)
          out += kMonths[t.month - 1];
        else if (n == 3)
          out += std::u16string(kMonths[t.month - 1]).substr(0, 3);
        else
          out += Number(t.month, n);
        break;
      case u'y':
        // For 2005, y gives "5", yy gives "05", and three or more letters give "2005".
        out += n >= 3 ? Number(t.year, 1) : Number(t.year % 100, n);
        break;
      case u'h':
        if (!force24) {
          // On the 12-hour clock, hours 0 and 12 both print as 12, and 13 prints as 1.
          out += Number(t.hour % 12 ? t.hour % 12 : 12, n >= 2 ? 2 : 1);
          break;
        }
        [[fallthrough]];
      case u'H':
        out += Number(t.hour, n >= 2 ? 2 : 1);
        break;
      case u'm':
        out += Number(t.minute, n >= 2 ? 2 : 1);
        break;
      case u's':
        out += Number(t.second, n >= 2 ? 2 : 1);
        break;
      case u't':
        out += std::u16string(t.hour < 12 ? u"AM" : u"PM").substr(0, n >= 2 ? 2 : 1);
        break;
    }
  }
  return out;
}

// Capacity 0 asks for the size needed, terminator included. A buffer that is too small is left
// untouched.
int Deliver(const std::u16string& text, char16_t* out, int capacity) {
  int needed = int(text.size()) + 1;
  if (capacity == 0) return needed;
  if (capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  return needed;
}

int Fail(uint32_t error) {
  SetLastError(error);
  return 0;
}

// The given calendar time, or the local time now.
DevSystemTime TimeOrNow(const DevSystemTime* time) {
  DevSystemTime now;
  if (time) return *time;
  GetLocalTime(&now);
  return now;
}

bool BadArguments(uint32_t locale, char16_t* out, int capacity) {
  if (!KnownLocale(locale) || capacity < 0 || (capacity > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

}  // namespace

// The upper year limit matches ValidDate, so a result can be converted back. system_time is
// written only on success.
int FileTimeToSystemTime(const DevFileTime* file_time, DevSystemTime* system_time) {
  uint64_t v = Join(*file_time);
  int64_t days = int64_t(v / kTicksPerDay) + DaysFromCivil(1601, 1, 1);
  int year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  if (year > kLastYear) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint64_t rest = v % kTicksPerDay;
  DevSystemTime t;
  t.year = uint16_t(year);
  t.month = uint16_t(month);
  t.day = uint16_t(day);
  t.hour = uint16_t(rest / (3600 * kTicksPerSecond));
  t.minute = uint16_t(rest / (60 * kTicksPerSecond) % 60);
  t.second = uint16_t(rest / kTicksPerSecond % 60);
  t.milliseconds = uint16_t(rest / 10000 % 1000);
  t.day_of_week = uint16_t(DayOfWeek(t));
  *system_time = t;
  return 1;
}

int SystemTimeToFileTime(const DevSystemTime* system_time, DevFileTime* file_time) {
  const DevSystemTime& t = *system_time;
  if (!ValidDate(t) || !ValidTime(t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // day_of_week is ignored here, as the date alone fixes the day.
  uint64_t days = uint64_t(DaysFromCivil(t.year, t.month, t.day) - DaysFromCivil(1601, 1, 1));
  uint64_t seconds = uint64_t(t.hour) * 3600 + t.minute * 60u + t.second;
  *file_time = Split(days * kTicksPerDay + seconds * kTicksPerSecond + t.milliseconds * 10000ull);
  return 1;
}

int FileTimeToLocalFileTime(const DevFileTime* utc, DevFileTime* local) {
  uint64_t v = Join(*utc);
  time_t seconds = time_t(int64_t(v / kTicksPerSecond) - kSecondsFrom1601To1970);
  tm t;
  if (!localtime_r(&seconds, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The offset is the one in force at that moment in the host's time zone, so summer and winter
  // times shift differently.
  int64_t offset = int64_t(t.tm_gmtoff) * int64_t(kTicksPerSecond);
  // Keeps the shifted count within 64 bits. A negative offset then works through unsigned
  // wraparound, which amounts to subtracting it.
  if ((offset < 0 && v < uint64_t(-offset)) || (offset > 0 && v > UINT64_MAX - uint64_t(offset))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *local = Split(v + uint64_t(offset));
  return 1;
}

int GetDateFormatW(uint32_t locale, uint32_t flags, const DevSystemTime* time,
                   const char16_t* format, char16_t* out, int capacity) {
  if (BadArguments(locale, out, capacity)) return 0;
  // A caller's picture excludes both style flags, and the two styles exclude each other.
  if ((flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) ||
      (flags & DATE_SHORTDATE && flags & DATE_LONGDATE) || (format && flags))
    return Fail(ERROR_INVALID_FLAGS);
  const DevSystemTime t = TimeOrNow(time);
  if (!ValidDate(t)) return Fail(ERROR_INVALID_PARAMETER);
  if (!format) format = flags & DATE_LONGDATE ? kLongDate : kShortDate;
  return Deliver(Render(Tokenize(format, u"dMy"), t, false), out, capacity);
}

int GetTimeFormatW(uint32_t locale, uint32_t flags, const DevSystemTime* time,
                   const char16_t* format, char16_t* out, int capacity) {
  if (BadArguments(locale, out, capacity)) return 0;
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                TIME_FORCE24HOURFORMAT))
    return Fail(ERROR_INVALID_FLAGS);
  const DevSystemTime t = TimeOrNow(time);
  // Only the time fields are checked; the pictures cut here hold no date fields, so Render never
  // reads the date.
  if (!ValidTime(t)) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<Token> tokens = Tokenize(format ? format : kTime, u"hHmst");
  // Leaving out minutes leaves out seconds as well. Drop must run before Render, while separators
  // are still tokens of their own.
  if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) Drop(tokens, u's');
  if (flags & TIME_NOMINUTESORSECONDS) Drop(tokens, u'm');
  if (flags & TIME_NOTIMEMARKER) Drop(tokens, u't');
  return Deliver(Render(tokens, t, flags & TIME_FORCE24HOURFORMAT), out, capacity);
}

namespace {

// Folds to small letters, unlike Dev_FoldCase. This affects order: '_' (0x5F) sorts before 'A',
// which becomes 0x61. 0xD7 is the multiplication sign and stays.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  return c;
}

}  // namespace

// Orders by folded code unit; the locale is checked but does not change the order.
int CompareStringW(uint32_t locale, uint32_t flags, const char16_t* a, int a_length,
                   const char16_t* b, int b_length) {
  if (!KnownLocale(locale) || !a || !b) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~uint32_t(NORM_IGNORECASE | NORM_IGNOREKANATYPE)) return Fail(ERROR_INVALID_FLAGS);
  const auto fold = [flags](char16_t c) {
    if (flags & NORM_IGNORECASE) c = FoldCase(c);
    // Katakana U+30A1-U+30F6 stand 0x60 above their hiragana.
    if ((flags & NORM_IGNOREKANATYPE) && c >= 0x30A1 && c <= 0x30F6) c = char16_t(c - 0x60);
    return c;
  };
  // A negative length means the text ends at its terminator. With an explicit length, zero units
  // inside it are compared like the others.
  const size_t n = a_length < 0 ? std::char_traits<char16_t>::length(a) : size_t(a_length);
  const size_t m = b_length < 0 ? std::char_traits<char16_t>::length(b) : size_t(b_length);
  for (size_t i = 0; i < n && i < m; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  // All shared units are equal here, so the shorter string sorts first: "ab" before "abc".
  if (n == m) return CSTR_EQUAL;
  return n < m ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
