/*
 * Checks the device's clock, calendar, locale, memory figures, clipboard, idle and reboot
 * requests, and its telephone and connection calls. The clock, memory source and reboot handler
 * are set for the whole process through function pointers with a context pointer. A test that
 * replaces one puts the default back with null, since later tests share it and the manual clock
 * lives on the test's stack.
 */
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "device/network.h"
#include "device/system.h"
#include "device/tests/fixture.h"
#include "device/tests/zone_scope.h"

namespace {

// A clock the test moves by hand.
struct ManualClock {
  uint64_t now = 0;    // ms since 1970 UTC
  uint32_t ticks = 0;  // ms counter
  // The functions capture nothing, so they fit plain function pointers; the clock reaches them as
  // the context and must outlive its use.
  static DevClock Make(ManualClock* c) {
    return {[](void* p) { return static_cast<ManualClock*>(p)->now; },
            [](void* p) { return static_cast<ManualClock*>(p)->ticks; },
            [](void* p, uint32_t ms) {
              // Sleep moves both counters and returns without real waiting.
              static_cast<ManualClock*>(p)->now += ms;
              static_cast<ManualClock*>(p)->ticks += ms;
            },
            c};
  }
};

using System = DeviceTest;

TEST_F(System, ClockDrivesTicksSleepAndCalendar) {
  ZoneScope zone("UTC0");
  ManualClock manual;
  manual.now = 1796083201234ull;  // 2026-12-01 00:00:01.234 UTC, a Tuesday
  // 0x100 ms before the 32-bit counter wraps, so the sleep of 0x200 below ends at 0x100.
  manual.ticks = 0xFFFFFF00u;
  DevClock clock = ManualClock::Make(&manual);
  Dev_SetClock(&clock);
  DevSystemTime t;
  GetLocalTime(&t);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.day_of_week, 2);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.milliseconds, 234);
  uint32_t before = GetTickCount();
  Sleep(0x200);
  // Unsigned subtraction gives the right span over the wrap: 0x100 - 0xFFFFFF00 is 0x200.
  EXPECT_EQ(uint32_t(GetTickCount() - before), 0x200u);  // across the wrap
  EXPECT_LT(GetTickCount(), before);
  uint64_t back = 0;
  ASSERT_EQ(Dev_LocalToTime(t, &back), 1);
  // The calendar time was read before the sleep, so the 0x200 ms are taken off again.
  EXPECT_EQ(back, manual.now - 0x200);
  Dev_SetClock(nullptr);
  EXPECT_GT(Dev_Now(), 1600000000000ull);
}

TEST_F(System, TimeZoneBiasIsTheStandardOffset) {
  {
    ZoneScope zone("JST-9");
    DevTimeZoneInformation tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
    // The bias is what is added to local time to get UTC, in minutes: nine hours ahead is -540.
    EXPECT_EQ(tz.bias, -540);
  }
  {
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    DevTimeZoneInformation tz;
    uint32_t id = GetTimeZoneInformation(&tz);
    // Which one depends on the day the test runs; the bias stays at the standard -60 either way.
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(tz.bias, -60);
    EXPECT_EQ(tz.daylight_bias, -60);
  }
}

TEST_F(System, InvalidCalendarTimesAreRefused) {
  DevSystemTime t{2026, 2, 0, 29, 0, 0, 0, 0};  // 2026 is not a leap year
  uint64_t ms;
  EXPECT_EQ(Dev_LocalToTime(t, &ms), 0);
  // The 28th is valid, so the refusal below is due to hour 24 alone.
  t.day = 28;
  t.hour = 24;
  EXPECT_EQ(Dev_LocalToTime(t, &ms), 0);
}

TEST_F(System, LocaleAndVersionAreDeviceSettings) {
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  EXPECT_EQ(GetACP(), 1252u);
  Dev_SetLocale(0x0411, 932);
  // The low ten bits hold the primary language: 0x0411 & 0x3FF = 0x11.
  EXPECT_EQ(GetUserDefaultLangID() & 0x3FF, 0x11);  // primary language Japanese
  EXPECT_EQ(GetACP(), 932u);
  DevVersionInfo version;
  ASSERT_EQ(GetVersionExW(&version), 1);
  EXPECT_EQ(version.major, 5u);
  EXPECT_EQ(Dev_GetPlatformType(), u"PocketPC");
}

TEST_F(System, MemoryComesFromTheHostOrATestSource) {
  DevMemoryStatus status;
  GlobalMemoryStatus(&status);
  EXPECT_GT(status.total_physical, 0u);
  EXPECT_LE(status.avail_physical, status.total_physical);
  EXPECT_GT(status.avail_physical, 0u);
  // The host's figure is the kernel's MemTotal line.
  std::ifstream meminfo("/proc/meminfo");
  unsigned long long total_kb = 0;
  for (std::string line; std::getline(meminfo, line);) {
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &total_kb) == 1) break;
  }
  EXPECT_EQ(status.total_physical, uint64_t(total_kb) * 1024);
  Dev_SetMemorySource(
      [](void*, DevMemoryStatus* s) {
        s->total_physical = 64u << 20;
        s->avail_physical = 16u << 20;
        return 1;
      },
      nullptr);
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.avail_physical, 16u << 20);
  // 16 of 64 MB are free, so 48 are in use: 75 percent.
  EXPECT_EQ(status.memory_load, 75u);
  Dev_SetMemorySource(nullptr, nullptr);
}

TEST_F(System, ClipboardHoldsText) {
  std::u16string text;
  EXPECT_EQ(Dev_GetClipboardText(&text), 0);
  ASSERT_EQ(Dev_SetClipboardText(u"http://example.com/\u65E5"), 1);
  EXPECT_EQ(Dev_GetClipboardText(&text), 1);
  EXPECT_EQ(text, u"http://example.com/\u65E5");
}

TEST_F(System, IdleResetsAndRebootRequestsAreRecorded) {
  uint32_t before = Dev_GetIdleTimerResets();
  SystemIdleTimerReset();
  EXPECT_EQ(Dev_GetIdleTimerResets(), before + 1);
  // Static because a function without captures cannot reach a local variable.
  static int ended = 0;
  Dev_SetRebootHandler([](void*) { ++ended; }, nullptr);
  Dev_RequestReboot();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Dev_RebootRequested(), 1);
  Dev_SetRebootHandler(nullptr, nullptr);
}

TEST_F(System, DialUpAndTelephonyHaveNothingAndTheConnectionIsUp) {
  // Starts at 9 so that the 0 below must have been written by the call.
  uint32_t count = 9;
  EXPECT_EQ(RasEnumEntries(&count), ERROR_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(RasGetEntryDialParams(u"GPRS"), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  uint32_t state = 0;
  EXPECT_NE(RasGetConnectStatus(0, &state), ERROR_SUCCESS);
  uint32_t app = 0, devices = 9;
  EXPECT_EQ(lineInitialize(&app, &devices), 0);
  EXPECT_EQ(devices, 0u);
  EXPECT_EQ(lineTranslateAddress(app, 0, u"+81 (3) 1234"), LINEERR_BADDEVICEID);
  EXPECT_EQ(lineShutdown(app), 0);

  DevGuid destination;
  ASSERT_EQ(ConnMgrMapURL(u"http://www.example.com/", &destination), S_OK);
  DevHandle connection = 0;
  ASSERT_EQ(ConnMgrEstablishConnection(&destination, &connection), S_OK);
  // Establishing returns before the connection is up; its handle is signalled once it is. The Sync
  // call below does the waiting itself.
  EXPECT_EQ(WaitForSingleObject(connection, 1500), WAIT_OBJECT_0);
  uint32_t status = 0;
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
  EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
  char proxy[1288];
  EXPECT_LT(ConnMgrProviderMessage(connection, &destination, proxy, sizeof proxy), 0);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  ASSERT_EQ(ConnMgrEstablishConnectionSync(&destination, &connection, 0xFFFFFFFF, &status), S_OK);
  EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
  ConnMgrReleaseConnection(connection, 0);
}

}  // namespace
