#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/notify.h"
#include "device/tests/fixture.h"

namespace {

DevSystemTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                 uint16_t second) {
  DevSystemTime t{};
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

uint64_t Ms(const DevSystemTime& local) {
  uint64_t ms = 0;
  EXPECT_EQ(Dev_LocalToTime(local, &ms), 1);
  return ms;
}

// Records the starts instead of making them.
struct Starts {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::u16string> lines;  // application and arguments
};

int Record(void* context, const std::u16string& application, const std::u16string& arguments) {
  auto* starts = static_cast<Starts*>(context);
  std::lock_guard<std::mutex> hold(starts->lock);
  starts->lines.push_back(application + u" " + arguments);
  starts->changed.notify_all();
  return 1;
}

class Notifications : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Dev_SetProgramStarter(Record, &starts_);
  }
  void TearDown() override {
    Dev_StopScheduler();
    Dev_SetProgramStarter(nullptr, nullptr);
    Dev_SetClock(nullptr);
    DeviceTest::TearDown();
  }
  // The two registrations of a scheduled Auto-Cruise wake-up.
  void RegisterWakeUp(const DevSystemTime& when) {
    DevNotificationTrigger trigger{
        CNT_TIME,        0,    u"\"\\Program Files\\Larkspan33\\qz3Launcher.exe\"",
        u"AppRunAtTime", when, {}};
    DevUserNotification user{PUN_LED | PUN_DIALOG, u"WakeUp Notification!", u"Do Auto-Cruising",
                             u"", 0};
    ASSERT_NE(CeSetUserNotificationEx(0, &trigger, &user), 0u);
    trigger.start_time.second = 5;
    ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  }
  std::vector<uint32_t> AllHandles() {
    uint32_t count = 0;
    CeGetUserNotificationHandles(nullptr, 0, &count);
    std::vector<uint32_t> handles(count);
    CeGetUserNotificationHandles(handles.data(), count, &count);
    return handles;
  }
  Starts starts_;
};

TEST_F(Notifications, StoresReadsAndClears) {
  RegisterWakeUp(At(2026, 12, 14, 6, 30, 0));
  std::vector<uint32_t> handles = AllHandles();
  ASSERT_EQ(handles.size(), 2u);
  DevNotificationInfo info;
  ASSERT_EQ(CeGetUserNotification(handles[0], &info), 1);
  EXPECT_EQ(info.trigger.type, uint32_t(CNT_TIME));
  EXPECT_EQ(info.trigger.application, u"\"\\Program Files\\Larkspan33\\qz3Launcher.exe\"");
  EXPECT_EQ(info.trigger.arguments, u"AppRunAtTime");
  EXPECT_EQ(info.trigger.start_time.minute, 30);
  EXPECT_TRUE(info.has_user);
  EXPECT_EQ(info.user.dialog_title, u"WakeUp Notification!");
  ASSERT_EQ(CeGetUserNotification(handles[1], &info), 1);
  EXPECT_FALSE(info.has_user);
  EXPECT_EQ(info.trigger.start_time.second, 5);
  EXPECT_EQ(CeClearUserNotification(handles[0]), 1);
  EXPECT_EQ(CeClearUserNotification(handles[0]), 0);
  EXPECT_EQ(AllHandles(), std::vector<uint32_t>{handles[1]});
  // Handles are not used twice, also after one was given by the caller.
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\x.exe", u"", At(2026, 1, 1, 0, 0, 0), {}};
  EXPECT_EQ(CeSetUserNotificationEx(handles[1] + 1, &trigger, nullptr), handles[1] + 1);
  uint32_t another = CeSetUserNotificationEx(0, &trigger, nullptr);
  EXPECT_NE(another, handles[0]);
  EXPECT_NE(another, handles[1]);
  EXPECT_NE(another, handles[1] + 1);
  // A time trigger needs a real time.
  trigger.start_time = At(2026, 2, 30, 0, 0, 0);
  EXPECT_EQ(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
}

TEST_F(Notifications, DueStartsRunOnceAtTheirTime) {
  DevSystemTime when = At(2026, 12, 14, 6, 30, 0);
  RegisterWakeUp(when);
  EXPECT_EQ(Dev_RunDueNotifications(Ms(when) - 1), 0);
  EXPECT_TRUE(starts_.lines.empty());
  // At 6:30:00 the dialog part becomes active; nothing starts yet.
  EXPECT_EQ(Dev_RunDueNotifications(Ms(when)), 0);
  std::vector<uint32_t> handles = AllHandles();
  ASSERT_EQ(handles.size(), 2u);
  DevNotificationInfo info;
  CeGetUserNotification(handles[0], &info);
  EXPECT_EQ(info.status, uint32_t(DEV_NOTIFICATION_ACTIVE));
  // At 6:30:05 the launcher starts, with the quotes taken off its path.
  EXPECT_EQ(Dev_RunDueNotifications(Ms(when) + 5000), 1);
  ASSERT_EQ(starts_.lines.size(), 1u);
  EXPECT_EQ(starts_.lines[0], u"\\Program Files\\Larkspan33\\qz3Launcher.exe AppRunAtTime");
  EXPECT_EQ(Dev_RunDueNotifications(Ms(when) + 60000), 0);  // only once
  EXPECT_EQ(AllHandles().size(), 1u);
  // The browser marks its notifications handled.
  EXPECT_EQ(CeHandleAppNotifications(u"\\PROGRAM FILES\\Larkspan33\\qz3launcher.exe"), 1);
  EXPECT_TRUE(AllHandles().empty());
}

TEST_F(Notifications, MissedStartsRunLateAndPeriodsEnd) {
  DevSystemTime when = At(2026, 3, 1, 23, 55, 0);
  DevNotificationTrigger start{CNT_TIME, 0, u"\\a.exe", u"x", when, {}};
  CeSetUserNotificationEx(0, &start, nullptr);
  DevNotificationTrigger period{CNT_PERIOD, 0, u"\\b.exe", u"", when, At(2026, 3, 2, 0, 0, 0)};
  DevUserNotification user{PUN_LED, u"", u"", u"", 0};
  uint32_t p = CeSetUserNotificationEx(0, &period, &user);
  DevNotificationTrigger event{CNT_EVENT, 1, u"\\c.exe", u"", {}, {}};
  uint32_t e = CeSetUserNotificationEx(0, &event, nullptr);
  ASSERT_NE(e, 0u);
  // A day late: the start still happens, the period has ended, the event stays.
  EXPECT_EQ(Dev_RunDueNotifications(Ms(when) + 86400000), 1);
  EXPECT_EQ(starts_.lines, std::vector<std::u16string>{u"\\a.exe x"});
  DevNotificationInfo info;
  EXPECT_EQ(CeGetUserNotification(p, &info), 0);
  EXPECT_EQ(AllHandles(), std::vector<uint32_t>{e});
}

TEST_F(Notifications, SchedulerRunsWhatFallsDueOnTheDeviceClock) {
  static uint64_t now;
  DevSystemTime when = At(2026, 6, 1, 12, 0, 5);
  now = Ms(when) - 1000;
  DevClock clock = {[](void*) { return now; }, [](void*) { return uint32_t(now); },
                    [](void*, uint32_t ms) { now += ms; }, nullptr};
  Dev_SetClock(&clock);
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\launcher.exe", u"AppRunAtTime", when, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  ASSERT_EQ(Dev_StartScheduler(), 1);
  Sleep(1000);  // the device clock reaches the start time
  Dev_PokeScheduler();
  std::unique_lock<std::mutex> hold(starts_.lock);
  ASSERT_TRUE(starts_.changed.wait_for(hold, std::chrono::seconds(30),
                                       [&] { return !starts_.lines.empty(); }));
  EXPECT_EQ(starts_.lines[0], u"\\launcher.exe AppRunAtTime");
}

// On the host's clock: a start registered for two seconds ahead is made by
// the scheduler waking at its time by itself, not before it.
TEST_F(Notifications, SchedulerWakesByItselfWhenAStartFallsDue) {
  ASSERT_EQ(Dev_StartScheduler(), 1);
  DevSystemTime when;
  Dev_TimeToLocal(Dev_Now() + 2000, &when);
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\soon.exe", u"AppRunAtTime", when, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  std::unique_lock<std::mutex> hold(starts_.lock);
  ASSERT_TRUE(starts_.changed.wait_for(hold, std::chrono::seconds(30),
                                       [&] { return !starts_.lines.empty(); }));
  EXPECT_GE(Dev_Now(), Ms(when));
  EXPECT_EQ(starts_.lines, std::vector<std::u16string>{u"\\soon.exe AppRunAtTime"});
}

// With nothing due for a day the scheduler sleeps: over three seconds it
// looks at the store at most once more (waking every second it would look
// three times), and a poke wakes it at once.
TEST_F(Notifications, SchedulerSleepsUntilSomethingFallsDue) {
  DevSystemTime tomorrow;
  Dev_TimeToLocal(Dev_Now() + 86400000, &tomorrow);
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\later.exe", u"", tomorrow, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  DevNotificationTrigger event{CNT_EVENT, 1, u"\\event.exe", u"", {}, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &event, nullptr), 0u);
  ASSERT_EQ(Dev_StartScheduler(), 1);
  auto passes_reach = [](uint32_t count) {
    for (int i = 0; i < 6000 && Dev_SchedulerPasses() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Dev_SchedulerPasses() >= count;
  };
  ASSERT_TRUE(passes_reach(1));
  const uint32_t first = Dev_SchedulerPasses();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LE(Dev_SchedulerPasses(), first + 1);
  const uint32_t before = Dev_SchedulerPasses();
  Dev_PokeScheduler();
  EXPECT_TRUE(passes_reach(before + 1));
  EXPECT_TRUE(starts_.lines.empty());
}

TEST_F(Notifications, RunDueCommandStartsTheProgram) {
  InstallHelper();
  DevSystemTime past = At(2020, 1, 1, 0, 0, 0);
  DevNotificationTrigger trigger{
      CNT_TIME, 0, u"\"\\Windows\\helper.exe\"", u"cmdline \\Temp\\ran.txt AppRunAtTime", past, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  DevHandle done = CreateEventW(1, 0, u"helper-done");
  // The command runs in a process of its own on the same root.
  Dev_SetProgramStarter(nullptr, nullptr);
  std::string command = std::string(DEVICE_RUN_DUE) + " --root " + root_ + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The helper was started and wrote its command line.
  ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  CloseHandle(done);
  std::string text = ReadDeviceFile(u"\\Temp\\ran.txt");
  EXPECT_EQ(text.substr(0, text.find('\n')), "cmdline \\Temp\\ran.txt AppRunAtTime");
  EXPECT_TRUE(AllHandles().empty());
}

// A command's standard output; *code is its exit status.
std::string Output(const std::string& command, int* code) {
  std::string out;
  *code = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    *code = pclose(p);
  }
  return out;
}

// The cron form waits for what falls due within its minute and starts it
// then; what falls due later is left for a later run.
TEST_F(Notifications, RunDueMinuteStartsWhatFallsDueWithinTheMinute) {
  InstallHelper();
  // Host time, as the command in its own process reads it: two whole
  // seconds ahead, and ten minutes ahead.
  const uint64_t host_now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  DevSystemTime soon, later;
  Dev_TimeToLocal((host_now / 1000 + 2) * 1000, &soon);
  Dev_TimeToLocal(host_now + 10 * 60 * 1000, &later);
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\Windows\\helper.exe", u"cmdline \\Temp\\soon.txt",
                                 soon,     {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  trigger.arguments = u"cmdline \\Temp\\later.txt";
  trigger.start_time = later;
  const uint32_t left = CeSetUserNotificationEx(0, &trigger, nullptr);
  ASSERT_NE(left, 0u);
  DevHandle done = CreateEventW(1, 0, u"helper-done");
  int code = -1;
  const std::string out =
      Output(std::string(DEVICE_RUN_DUE) + " --root '" + root_ + "' --minute", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "started \\Windows\\helper.exe cmdline \\Temp\\soon.txt\n");
  ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  CloseHandle(done);
  uint32_t count = 0;
  CeGetUserNotificationHandles(nullptr, 0, &count);
  EXPECT_EQ(count, 1u);
  DevNotificationInfo info;
  ASSERT_EQ(CeGetUserNotification(left, &info), 1);
  EXPECT_EQ(info.trigger.arguments, u"cmdline \\Temp\\later.txt");
}

// The crontab line names the command and the root by absolute paths,
// quoted for the shell and with cron's "%" escaped.
TEST_F(Notifications, CrontabLineRunsTheCommandEveryMinute) {
  const std::string odd = root_ + "/it's 100%";
  ASSERT_TRUE(std::filesystem::create_directory(odd));
  int code = -1;
  const std::string out =
      Output(std::string(DEVICE_RUN_DUE) + " --root \"" + odd + "\" --crontab", &code);
  EXPECT_EQ(code, 0);
  const std::string program = std::filesystem::canonical(DEVICE_RUN_DUE).string();
  EXPECT_EQ(out, "* * * * * '" + program + "' --root '" + root_ +
                     "/it'\\''s 100'\\%'' --minute >/dev/null 2>&1\n");
  EXPECT_EQ(Output(std::string(DEVICE_RUN_DUE) + " --crontab --list 2>/dev/null", &code), "");
  EXPECT_NE(code, 0);
}

}  // namespace
