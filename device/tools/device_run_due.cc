// device_run_due: carries out the device's scheduled starts that are due,
// for the times when no browser runs (while it runs, its own scheduler does
// this). Run it every minute, for example from the user's crontab:
//
//   * * * * *  /path/to/build/release/device/device_run_due
//
// Usage: device_run_due [--root FOLDER] [--list]
//   --root FOLDER  the device root (default: LARKSPAN_ROOT, else
//                  $XDG_DATA_HOME/larkspan, else ~/.local/share/larkspan)
//   --list         only list the stored notifications, start nothing
// Prints one line per program started; exits with 0, or 2 on bad usage.
#include <cstdio>
#include <cstring>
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

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
      if (!Dev_SetRoot(argv[++i])) {
        std::fprintf(stderr, "device_run_due: cannot use the root folder %s\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--list")) {
      list = true;
    } else {
      std::fprintf(stderr, "usage: device_run_due [--root FOLDER] [--list]\n");
      return 2;
    }
  }
  if (Dev_GetRoot().empty()) {
    std::fprintf(stderr, "device_run_due: no device root folder\n");
    return 2;
  }
  if (list) {
    List();
    return 0;
  }
  Dev_SetProgramStarter(StartAndReport, nullptr);
  Dev_RunDueNotifications(Dev_Now());
  return 0;
}
