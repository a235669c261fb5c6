// Clock, time zone, locale, version, memory, clipboard, idle timer, reboot.
#include "device/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "device/internal.h"
#include "device/registry.h"

namespace {

uint64_t HostNow(void*) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The monotonic clock is not moved by setting the host's time. The cast keeps the low 32 bits, so
// the count wraps to 0 after 2^32 ms, about 49.7 days; an interval taken by unsigned subtraction
// stays right across one wrap.
uint32_t HostTicks(void*) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

void HostSleep(void*, uint32_t milliseconds) {
  timespec ts = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
  // An interrupted nanosleep writes the time still left into ts, so the loop sleeps only the
  // remainder. 2500 ms starts as 2 s and 500000000 ns.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::mutex clock_lock;
DevClock current_clock = {HostNow, HostTicks, HostSleep, nullptr};

// Hands out a copy made under the lock, so the function pointers and their context belong to the
// same clock. Callers run the clock after the lock is released; a long sleep therefore does not
// hold up Dev_SetClock or other readers.
DevClock Clock() {
  std::lock_guard<std::mutex> hold(clock_lock);
  return current_clock;
}

// tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12. It has no
// milliseconds, so callers pass those separately.
void FromTm(const tm& t, uint16_t milliseconds, DevSystemTime* out) {
  out->year = uint16_t(t.tm_year + 1900);
  out->month = uint16_t(t.tm_mon + 1);
  out->day_of_week = uint16_t(t.tm_wday);
  out->day = uint16_t(t.tm_mday);
  out->hour = uint16_t(t.tm_hour);
  out->minute = uint16_t(t.tm_min);
  out->second = uint16_t(t.tm_sec);
  out->milliseconds = milliseconds;
}

constexpr char16_t kSettings[] = u"Larkspan Device";

// A missing key, a failed read, another type or a size other than 4 bytes all give the fallback,
// so callers need no error path.
uint32_t ReadSetting(const char16_t* name, uint32_t fallback) {
  DevKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettings, &key)) return fallback;
  uint32_t value = fallback, type = 0, size = 4;
  uint32_t error = RegQueryValueExW(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size);
  RegCloseKey(key);
  return (error || type != REG_DWORD || size != 4) ? fallback : value;
}

// Flushes before closing, so the setting reaches the hive file and other processes at once.
// Failures are not reported to the caller.
void WriteSetting(const char16_t* name, uint32_t value) {
  DevKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettings, &key, nullptr)) return;
  RegSetValueExW(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
  RegFlushKey(key);
  RegCloseKey(key);
}

// The kilobytes of a "Name:   123 kB" line of the text, or 0.
uint64_t MemInfoKb(const char* text, const char* name) {
  // Matches only at the start of a line; strtoull then skips the blanks and stops at the unit.
  const size_t length = std::strlen(name);
  for (const char* line = text; *line;) {
    if (std::strncmp(line, name, length) == 0) return std::strtoull(line + length, nullptr, 10);
    const char* end = std::strchr(line, '\n');
    if (!end) break;
    line = end + 1;
  }
  return 0;
}

// The memory monitor samples this every second for the life of the
// program: one read of the kernel's table and two lines looked at.
int HostMemory(void*, DevMemoryStatus* status) {
  char text[4096];
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t got = 0;
  // A read may return only part of the table, so it repeats until the end, an error or a full
  // buffer. One byte stays reserved for the NUL that the text search needs.
  for (ssize_t n; got + 1 < sizeof(text) &&
                  (n = read(fd, text + got, sizeof(text) - 1 - got)) > 0;) {
    got += size_t(n);
  }
  close(fd);
  text[got] = 0;
  const uint64_t total = MemInfoKb(text, "MemTotal:") * 1024;
  const uint64_t available = MemInfoKb(text, "MemAvailable:") * 1024;
  // A zero total means the line was not found; answering 0 makes GlobalMemoryStatus report an
  // all-zero status.
  if (!total) return 0;
  status->total_physical = total;
  status->avail_physical = available;
  return 1;
}

// Guards the source and its context as a pair, so a reader cannot combine an old function with a
// new context.
std::mutex memory_lock;
DevMemorySource memory_source = HostMemory;
void* memory_context = nullptr;

std::atomic<uint32_t> idle_resets{0};
std::atomic<uint32_t> message_beeps{0};
std::mutex reboot_lock;
DevRebootHandler reboot_handler = nullptr;
void* reboot_context = nullptr;
std::atomic<int> reboot_requested{0};

}  // namespace

void Dev_SetClock(const DevClock* clock) {
  std::lock_guard<std::mutex> hold(clock_lock);
  current_clock = clock ? *clock : DevClock{HostNow, HostTicks, HostSleep, nullptr};
}

uint64_t Dev_Now() {
  DevClock c = Clock();
  return c.now(c.context);
}

uint32_t GetTickCount() {
  DevClock c = Clock();
  return c.ticks(c.context);
}

void Sleep(uint32_t milliseconds) {
  DevClock c = Clock();
  c.sleep(c.context, milliseconds);
}

void GetSystemTime(DevSystemTime* time) {
  uint64_t now = Dev_Now();
  time_t seconds = time_t(now / 1000);
  tm t;
  gmtime_r(&seconds, &t);
  FromTm(t, uint16_t(now % 1000), time);
}

void Dev_TimeToLocal(uint64_t utc_ms, DevSystemTime* local) {
  time_t seconds = time_t(utc_ms / 1000);
  tm t;
  localtime_r(&seconds, &t);
  FromTm(t, uint16_t(utc_ms % 1000), local);
}

void GetLocalTime(DevSystemTime* time) {
  Dev_TimeToLocal(Dev_Now(), time);
}

// The ranges are checked first because mktime would accept and normalize values such as month 13.
// day_of_week is ignored.
int Dev_LocalToTime(const DevSystemTime& local, uint64_t* utc_ms) {
  if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour > 23 ||
      local.minute > 59 || local.second > 59 || local.milliseconds > 999 || local.year < 1970)
    return 0;
  tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  // A negative value lets the host decide whether daylight time applies at that local time.
  t.tm_isdst = -1;
  time_t seconds = mktime(&t);
  // mktime turns February 30, 2026 into March 2, so a changed day exposes the invalid date. The
  // sign test also refuses local times that fall before 1970 in UTC, such as midnight on
  // 1970-01-01 in a zone east of it.
  if (seconds < 0 || t.tm_mday != local.day) return 0;  // no such day in that month
  *utc_ms = uint64_t(seconds) * 1000 + local.milliseconds;
  return 1;
}

uint32_t GetTimeZoneInformation(DevTimeZoneInformation* information) {
  time_t now = time_t(Dev_Now() / 1000);
  tm t;
  localtime_r(&now, &t);
  // The standard offset: the smaller of January's and July's.
  tm probe = t;
  long offsets[2];
  for (int i = 0; i < 2; ++i) {
    // Month 0 is January and 6 is July. One of them lies in daylight time in either hemisphere
    // where it is used, so the smaller offset is the standard one.
    probe.tm_mon = i * 6;
    probe.tm_mday = 1;
    probe.tm_isdst = -1;
    time_t at = mktime(&probe);
    tm local;
    localtime_r(&at, &local);
    offsets[i] = local.tm_gmtoff;
  }
  long standard = std::min(offsets[0], offsets[1]);
  long daylight = std::max(offsets[0], offsets[1]);
  // tm_gmtoff counts seconds east of UTC while bias counts minutes to add to local time, hence the
  // sign change. With offsets of -18000 and -14400, bias is 300 and daylight_bias is -60.
  information->bias = int32_t(-standard / 60);
  information->standard_bias = 0;
  information->daylight_bias = int32_t(-(daylight - standard) / 60);
  if (standard == daylight) return TIME_ZONE_ID_UNKNOWN;
  return t.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

uint16_t GetUserDefaultLangID() {
  return uint16_t(ReadSetting(u"LangId", 0x0409));
}
uint16_t GetSystemDefaultLangID() {
  return GetUserDefaultLangID();
}
uint32_t GetACP() {
  return ReadSetting(u"CodePage", 1252);
}
uint32_t GetOEMCP() {
  return GetACP();
}

void Dev_SetLocale(uint16_t language_id, uint32_t code_page) {
  WriteSetting(u"LangId", language_id);
  WriteSetting(u"CodePage", code_page);
}

int GetVersionExW(DevVersionInfo* information) {
  if (!information) return Dev_Fail(ERROR_INVALID_PARAMETER);
  information->major = ReadSetting(u"OsMajor", 5);
  information->minor = ReadSetting(u"OsMinor", 1);
  information->build = 0;
  information->platform_id = 3;
  return 1;
}

std::u16string Dev_GetPlatformType() {
  std::u16string text = u"PocketPC";
  DevKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettings, &key)) return text;
  char16_t buffer[64];
  // Leaves one unit of the buffer unused, so up to 126 bytes fit; a longer value fails the query
  // and the default text stays.
  uint32_t type = 0, size = sizeof buffer - 2;
  if (!RegQueryValueExW(key, u"PlatformType", &type, reinterpret_cast<uint8_t*>(buffer), &size) &&
      type == REG_SZ) {
    // The length comes from the byte count, as the registry may hold the string without a NUL. Any
    // NULs stored at the end are stripped next.
    text.assign(buffer, size / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
  }
  RegCloseKey(key);
  return text;
}

void GlobalMemoryStatus(DevMemoryStatus* status) {
  *status = {};
  DevMemorySource source;
  void* context;
  {
    std::lock_guard<std::mutex> hold(memory_lock);
    source = memory_source, context = memory_context;
  }
  // The source runs outside the lock, so it may itself call Dev_SetMemorySource. When it fails,
  // anything it had partly filled in is cleared.
  if (!source(context, status)) *status = {};
  // Guards the division by zero. With 1000 bytes in total and 255 available, the share free is cut
  // to 25 and the load is 75.
  if (status->total_physical)
    status->memory_load = uint32_t(100 - status->avail_physical * 100 / status->total_physical);
}

void Dev_SetMemorySource(DevMemorySource source, void* context) {
  std::lock_guard<std::mutex> hold(memory_lock);
  memory_source = source ? source : HostMemory;
  memory_context = source ? context : nullptr;
}

int Dev_SetClipboardText(std::u16string_view text) {
  std::string path = Dev_RunDir() + "/clipboard";
  // The process number keeps two processes from writing the same temporary file. Renaming it over
  // the old one lets a reader see either the former text or the whole new one.
  std::string temp = path + ".new." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Dev_Fail(ERROR_ACCESS_DENIED);
  std::string bytes;
  // Stores the low byte first whatever the host's byte order: U+0041 becomes 41 00.
  // Dev_GetClipboardText joins the pairs in the same order.
  for (char16_t c : text) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
  // A short write counts as failure, so cut text never replaces the clipboard.
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return Dev_Fail(ERROR_ACCESS_DENIED);
  }
  return 1;
}

int Dev_GetClipboardText(std::u16string* text) {
  text->clear();
  std::ifstream in(Dev_RunDir() + "/clipboard", std::ios::binary);
  // A file that cannot be opened yields no bytes, so a clipboard never set reads as empty and
  // answers 0.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text->push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return text->empty() ? 0 : 1;
}

int MessageBeep(uint32_t) {
  ++message_beeps;
  return 1;
}
uint32_t Dev_GetMessageBeeps() {
  return message_beeps;
}

void SystemIdleTimerReset() {
  ++idle_resets;
}
uint32_t Dev_GetIdleTimerResets() {
  return idle_resets;
}

void Dev_RequestReboot() {
  // The flag is set and the count flushed before the handler runs, because the handler may end the
  // session and not return.
  reboot_requested = 1;
  WriteSetting(u"RebootRequests", ReadSetting(u"RebootRequests", 0) + 1);
  DevRebootHandler handler;
  void* context;
  {
    std::lock_guard<std::mutex> hold(reboot_lock);
    handler = reboot_handler, context = reboot_context;
  }
  // Called after the lock is released, so the handler can call Dev_SetRebootHandler without
  // deadlocking.
  if (handler) handler(context);
}

void Dev_SetRebootHandler(DevRebootHandler handler, void* context) {
  std::lock_guard<std::mutex> hold(reboot_lock);
  reboot_handler = handler;
  reboot_context = context;
}

int Dev_RebootRequested() {
  return reboot_requested;
}
