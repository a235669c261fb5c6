#include "port/clock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

uint32_t HostTicks(void*) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like the handset's tick count
}

int64_t HostNow(void*) {
  return static_cast<int64_t>(time(nullptr));
}

int64_t HostNowMs(void*) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const PortClockSource kHostClocks = {HostTicks, HostNow, nullptr, HostNowMs};
PortClockSource g_source = kHostClocks;

// The engine clock's words; all 0 at start.
struct EngineClock {
  uint32_t base;       // subtracted from the tick count
  uint32_t paused_at;  // clock value recorded by the last pause
  uint32_t seen;       // largest value handed out since then, as an offset from paused_at
  int32_t paused;      // 1 between a pause and the next resume
};
EngineClock g_clock = {0, 0, 0, 0};

uint32_t Ticks() {
  return g_source.ticks(g_source.context);
}

// The last instant broken down and the zone setting (TZ) it was broken
// down in: the time now asks three times within a second (the bias on both
// sides of the local time), a page asks once a link, and the C library's
// conversion costs about a thousand instructions each time. The C library
// reads the zone again only when TZ changed, so the same second in the same
// setting breaks down the same. One per thread.
struct LastFields {
  bool valid = false;
  bool had_zone = false;
  int64_t seconds = 0;
  char zone[64] = {};
  tm fields = {};
};
thread_local LastFields t_last;

bool SameZone(const LastFields& last, const char* zone) {
  if (!last.valid || (zone != nullptr) != last.had_zone) return false;
  return zone == nullptr || std::strcmp(zone, last.zone) == 0;
}

// Local calendar fields of a UTC instant; false when the C library cannot
// break it down.
bool LocalFields(int64_t utc_seconds, tm* out) {
  const char* zone = std::getenv("TZ");
  LastFields& last = t_last;
  if (last.seconds == utc_seconds && SameZone(last, zone)) {
    *out = last.fields;
    return true;
  }
  tzset();  // the C library reads TZ again only when it changed
  time_t t = static_cast<time_t>(utc_seconds);
  if (localtime_r(&t, out) == nullptr) return false;
  last.valid = zone == nullptr || std::strlen(zone) < sizeof(last.zone);
  if (!last.valid) return true;
  last.had_zone = zone != nullptr;
  if (zone) std::strcpy(last.zone, zone);
  last.seconds = utc_seconds;
  last.fields = *out;
  return true;
}

}  // namespace

uint32_t Port_GetEngineTicks() {
  uint32_t now = Ticks() - g_clock.base;
  if (g_clock.paused) {
    uint32_t offset = now - g_clock.paused_at;
    if (offset > g_clock.seen) g_clock.seen = offset;
  }
  return now;
}

uint32_t Port_PauseEngineClock() {
  g_clock.paused_at = Ticks() - g_clock.base;
  g_clock.seen = 0;
  g_clock.paused = 1;
  return g_clock.paused_at;
}

void Port_ResumeEngineClock() {
  if (!g_clock.paused) return;
  // Continue from the last value handed out, which is paused_at when nothing
  // read the clock during the pause: the rest of the pause is cut out.
  g_clock.base = Ticks() - (g_clock.paused_at + g_clock.seen);
  g_clock.paused = 0;
}

int Port_GetLocalTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                      int32_t* second, int32_t* milliseconds) {
  int64_t seconds;
  int32_t millisecond = 0;
  if (g_source.now_ms) {
    const int64_t ms = g_source.now_ms(g_source.context);
    seconds = ms / 1000 - (ms % 1000 < 0);  // floor: 1969 instants too
    millisecond = static_cast<int32_t>(ms - seconds * 1000);
  } else {
    seconds = g_source.now(g_source.context);
  }
  tm fields;
  if (!LocalFields(seconds, &fields)) return -1;
  *year = fields.tm_year + 1900;
  *month = fields.tm_mon;
  *day = fields.tm_mday;
  *hour = fields.tm_hour;
  *minute = fields.tm_min;
  *second = fields.tm_sec;
  *milliseconds = millisecond;
  return 0;
}

int32_t Port_GetTimeZoneBias() {
  return Port_GetTimeZoneBiasAt(g_source.now(g_source.context));
}

int32_t Port_GetTimeZoneBiasAt(int64_t utc_seconds) {
  tm fields;
  if (!LocalFields(utc_seconds, &fields)) return 0;
  return static_cast<int32_t>(-fields.tm_gmtoff / 60);
}

void Port_SetClockSource(const PortClockSource* source) {
  g_source = source ? *source : kHostClocks;
  g_clock = EngineClock{0, 0, 0, 0};
}
