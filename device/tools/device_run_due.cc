// device_run_due: carries out the device's scheduled starts that are due,
// for the times when no browser runs (while it runs, its own scheduler does
// this). Run it every minute with --minute from the user's crontab; the
// line, for this program and device root, is what --crontab prints:
//
//   * * * * * '/path/to/build/release/device/device_run_due' --root '/home/u/.local/share/larkspan'
//   --minute >/dev/null 2>&1
//
// Usage: device_run_due [--root FOLDER] [--list | --minute | --crontab]
//   --root FOLDER  the device root (default: LARKSPAN_ROOT, else
//                  $XDG_DATA_HOME/larkspan, else ~/.local/share/larkspan)
//   --list         only list the stored notifications, start nothing
//   --minute       also waits for what falls due in the next 60 seconds and
//                  starts it on time, so that a run each minute misses no
//                  second of it; it ends after the last such start
//   --crontab      prints the crontab line that runs this program every
//                  minute on this device root, starts nothing
// Prints one line per program started; exits with 0, 1 when --crontab
// cannot tell its own path, or 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "device/notify.h"
#include "device/process.h"
#include "device/system.h"

namespace {

int StartAndReport(void*, const std::u16string& application, const std::u16string& arguments) {
  DevProcessInformation information;
  int ok = CreateProcessW(application.c_str(), arguments.c_str(), 0, &information);
  std::printf("%s %s %s\n", ok ? "started" : "failed", Dev_Utf16ToUtf8(application).c_str(),
              Dev_Utf16ToUtf8(arguments).c_str());
  if (ok) {
    CloseHandle(information.process);
    CloseHandle(information.thread);
  }
  return ok;
}

void List() {
  uint32_t count = 0;
  CeGetUserNotificationHandles(nullptr, 0, &count);
  std::vector<uint32_t> handles(count);
  CeGetUserNotificationHandles(handles.data(), count, &count);
  for (uint32_t i = 0; i < count && i < handles.size(); ++i) {
    DevNotificationInfo info;
    if (!CeGetUserNotification(handles[i], &info)) continue;
    const DevSystemTime& t = info.trigger.start_time;
    std::printf("%u type %u %s %04u-%02u-%02u %02u:%02u:%02u %s %s\n", info.handle,
                info.trigger.type, info.status ? "active" : "pending", t.year, t.month, t.day,
                t.hour, t.minute, t.second, Dev_Utf16ToUtf8(info.trigger.application).c_str(),
                Dev_Utf16ToUtf8(info.trigger.arguments).c_str());
  }
}

// A word of a crontab command, in single quotes; cron itself reads a bare
// "%" as the end of the command.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else if (c == '%')
      out += "'\\%'";
    else
      out += c;
  }
  return out + "'";
}

// The crontab line: this program's absolute path and the root, each quoted.
int PrintCrontab() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "device_run_due: cannot tell its own path\n");
    return 1;
  }
  std::printf("* * * * * %s --root %s --minute >/dev/null 2>&1\n", Quoted(self.string()).c_str(),
              Quoted(Dev_GetRoot()).c_str());
  return 0;
}

// What is due now, then each start that falls due within the minute at its
// time.
void RunTheMinute() {
  constexpr uint64_t kMinute = 60 * 1000;
  const uint64_t began = Dev_Now();
  for (uint64_t now = began;; now = Dev_Now()) {
    uint64_t next = UINT64_MAX;
    Dev_RunDueNotifications(now, &next);
    if (next == UINT64_MAX || next >= began + kMinute) return;
    if (next > now) Sleep(uint32_t(next - now));
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum { kRun, kList, kMinute, kCrontab } what = kRun;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
      if (!Dev_SetRoot(argv[++i])) {
        std::fprintf(stderr, "device_run_due: cannot use the root folder %s\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--list") && what == kRun) {
      what = kList;
    } else if (!std::strcmp(argv[i], "--minute") && what == kRun) {
      what = kMinute;
    } else if (!std::strcmp(argv[i], "--crontab") && what == kRun) {
      what = kCrontab;
    } else {
      std::fprintf(stderr,
                   "usage: device_run_due [--root FOLDER] [--list | --minute | --crontab]\n");
      return 2;
    }
  }
  if (Dev_GetRoot().empty()) {
    std::fprintf(stderr, "device_run_due: no device root folder\n");
    return 2;
  }
  switch (what) {
    case kList:
      List();
      return 0;
    case kCrontab:
      return PrintCrontab();
    case kMinute:
      Dev_SetProgramStarter(StartAndReport, nullptr);
      RunTheMinute();
      return 0;
    case kRun:
      break;
  }
  Dev_SetProgramStarter(StartAndReport, nullptr);
  Dev_RunDueNotifications(Dev_Now());
  return 0;
}
