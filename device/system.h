// Small device services: the clock and calendar time, time zone, locale,
// system version, free memory, the text clipboard, the idle timer and
// reboot requests.
//
// Does not: change the host's clock, locale or power state. A reboot request
// is recorded and ends the emulated device session through the handler its
// owner installs; the host is never touched.
//
// The device settings live in the registry under HKEY_LOCAL_MACHINE
// "Larkspan Device": "LangId" and "CodePage" (REG_DWORD; default 0x0409 and
// 1252), "OsMajor" and "OsMinor" (default 5 and 1), "PlatformType" (REG_SZ,
// default "PocketPC"). Dev_SetLocale writes the first two.
#pragma once

#include <cstdint>
#include <string>

#include "device/device.h"

// ---- Clock ----

// A calendar time, as the platform's SYSTEMTIME.
struct DevSystemTime {
  uint16_t year;          // full year
  uint16_t month;         // 1-12
  uint16_t day_of_week;   // 0 = Sunday
  uint16_t day;           // 1-31
  uint16_t hour;          // 0-23
  uint16_t minute;        // 0-59
  uint16_t second;        // 0-59
  uint16_t milliseconds;  // 0-999
};

// The clock behind every time of this header (not behind kernel waits).
// Tests install one that they move by hand.
struct DevClock {
  uint64_t (*now)(void* context);                       // ms since 1970-01-01 UTC
  uint32_t (*ticks)(void* context);                     // ms counter, wraps
  void (*sleep)(void* context, uint32_t milliseconds);  // waits, or moves a test clock
  void* context;                                        // first argument of the three
};
// Installs a clock (copied); null goes back to the host's clock.
void Dev_SetClock(const DevClock* clock);

uint64_t Dev_Now();  // ms since 1970-01-01 UTC
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);
void GetSystemTime(DevSystemTime* time);
void GetLocalTime(DevSystemTime* time);
// Conversions between ms since 1970 UTC and local calendar time (the host's
// time zone; a local time in a daylight-saving gap or overlap is resolved by
// the host). The conversion to ms answers 0 for an invalid calendar time.
void Dev_TimeToLocal(uint64_t utc_ms, DevSystemTime* local);
int Dev_LocalToTime(const DevSystemTime& local, uint64_t* utc_ms);

enum : uint32_t {
  TIME_ZONE_ID_UNKNOWN = 0,
  TIME_ZONE_ID_STANDARD = 1,
  TIME_ZONE_ID_DAYLIGHT = 2,
};
struct DevTimeZoneInformation {
  int32_t bias;           // minutes; UTC = local standard time + bias
  int32_t standard_bias;  // 0
  int32_t daylight_bias;  // minutes added to bias in daylight time (e.g. -60)
};
// Answers which of the two is in force now.
uint32_t GetTimeZoneInformation(DevTimeZoneInformation* information);

// ---- Locale and version ----

uint16_t GetUserDefaultLangID();
uint16_t GetSystemDefaultLangID();
uint32_t GetACP();
uint32_t GetOEMCP();
void Dev_SetLocale(uint16_t language_id, uint32_t code_page);

struct DevVersionInfo {
  uint32_t major;        // system major version
  uint32_t minor;        // system minor version
  uint32_t build;        // build number
  uint32_t platform_id;  // 3, the handset platform
};
int GetVersionExW(DevVersionInfo* information);
// The platform type text ("PocketPC").
std::u16string Dev_GetPlatformType();

// ---- Memory ----

struct DevMemoryStatus {
  uint32_t memory_load;     // percent of physical memory in use
  uint64_t total_physical;  // bytes
  uint64_t avail_physical;  // bytes free for programs
};
// From the host's /proc/meminfo, or from the source a test installs.
void GlobalMemoryStatus(DevMemoryStatus* status);
using DevMemorySource = int (*)(void* context, DevMemoryStatus* status);
void Dev_SetMemorySource(DevMemorySource source, void* context);  // null: the host

// ---- Clipboard ----

// The device's clipboard text, shared by the device's processes. 1 done,
// 0 failed; reading an empty clipboard answers 0.
int Dev_SetClipboardText(std::u16string_view text);
int Dev_GetClipboardText(std::u16string* text);

// ---- Sounds ----

// Plays the sound of a message-box icon kind (MB_ICON*, 0xFFFFFFFF the
// simple beep); the stand-in has no speaker and counts the calls. 1.
int MessageBeep(uint32_t type);
uint32_t Dev_GetMessageBeeps();

// ---- Idle timer and reboot ----

// Keeps the device awake; the stand-in counts the calls.
void SystemIdleTimerReset();
uint32_t Dev_GetIdleTimerResets();

using DevRebootHandler = void (*)(void* context);
// Records a reboot request (the registry value "RebootRequests" under the
// device settings counts them) and calls the handler that ends the session.
void Dev_RequestReboot();
void Dev_SetRebootHandler(DevRebootHandler handler, void* context);
int Dev_RebootRequested();  // 1 after a request in this process
