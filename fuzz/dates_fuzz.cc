// The date parser over any text with both flag sets, and the formatter over
// any format and any fields into buffers of every small size. A parsed date
// must format back to a text that parses to the same instant (as ISO 8601
// for four-digit years, as day, month and year for every year from 100);
// measuring must agree with writing; nothing may be written past the size.
//
// Input: byte 0 the flags, then the text (also used as the format).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/time.h"
#include "port/clock.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

uint32_t FixedTicks(void*) {
  return 0;
}
int64_t FixedNow(void*) {
  return 1151755200;  // 2006-07-01 12:00:00 UTC
}

void CheckFormat(const char* format, const TimeFields& f) {
  int32_t needed = Time_Format(nullptr, 0, format, &f);
  Require(needed >= 0);
  std::string big(size_t(needed) + 1, 'x');
  Require(Time_Format(big.data(), needed + 1, format, &f) == needed);
  Require(big[size_t(needed)] == 0);
  for (int32_t size = 0; size <= needed && size < 40; ++size) {
    std::string small(size_t(size) + 1, 'y');
    Require(Time_Format(small.data(), size, format, &f) == 0);
    Require(small[size_t(size)] == 'y');  // nothing past the size
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock_set = [] {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    PortClockSource source = {FixedTicks, FixedNow, nullptr, nullptr};
    Port_SetClockSource(&source);
    return true;
  }();
  (void)clock_set;
  if (size < 1) return 0;
  int flags = data[0] & 5;
  const char* text = reinterpret_cast<const char*>(data + 1);
  int32_t length = int32_t(size - 1);

  TimeValue v = {123, 456};
  int ok = Time_Parse(text, length, flags, &v);
  Require(ok == 0 || ok == 1);
  if (!ok) Require(v.days == 123 && v.milliseconds == 456);
  Require(v.milliseconds >= 0 && v.milliseconds < 86400000);

  TimeFields f;
  Time_ToFields(&v, &f);
  if (ok && f.year >= 1000 && f.year <= 9999) {
    char iso[64];
    int32_t n = Time_Format(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.%FZ", &f);
    Require(n == 24);
    TimeValue again;
    Require(Time_Parse(iso, n, 0, &again) == 1);
    Require(again.days == v.days && again.milliseconds == v.milliseconds);
    n = Time_Format(iso, sizeof iso, "%a, %d %b %Y %H:%M:%S GMT", &f);
    Require(Time_Parse(iso, n, 0, &again) == 1);
    Require(again.days == v.days && again.milliseconds / 1000 == v.milliseconds / 1000);
  }
  // Every year from 100 on (below it a year is windowed) reads back from
  // the day-month-year text that stores keep, far years included.
  if (ok && f.year >= 100) {
    char text_date[64];
    const int32_t n = Time_Format(text_date, sizeof text_date, "%d %b %Y %H:%M:%S GMT", &f);
    TimeValue again;
    Require(n > 0 && Time_Parse(text_date, n, 0, &again) == 1);
    Require(again.days == v.days && again.milliseconds / 1000 == v.milliseconds / 1000);
  }
  TimeFields local;
  Time_ToLocalFields(&v, &local);
  TimeValue back;
  Time_FromLocalFields(&local, &back);

  // The text as a format, over fields made from its first bytes.
  std::string format(text, size_t(length));
  TimeFields any;
  int32_t* words = &any.year;
  for (int i = 0; i < 9; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
      w = w << 8 | (size_t(1 + i * 4 + b) < size ? data[1 + i * 4 + b] : 0);
    words[i] = int32_t(w);
  }
  CheckFormat(format.c_str(), any);
  CheckFormat(format.c_str(), f);
  return 0;
}
