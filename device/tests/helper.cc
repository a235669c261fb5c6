// A second device program for the tests. Its first argument names what it
// does; the device root comes from its parent.
#include <cstdlib>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/handover.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/registry.h"

namespace {

int WriteText(const std::u16string& path, const std::string& text) {
  DevHandle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint32_t done = 0;
  WriteFile(file, text.data(), uint32_t(text.size()), &done);
  CloseHandle(file);
  return 1;
}

}  // namespace

int main() {
  std::u16string line = Dev_GetCommandLine();
  std::vector<std::u16string> args = Dev_SplitCommandLine(line, false);
  if (args.empty()) return 100;
  std::string mode = Dev_Utf16ToUtf8(args[0]);
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::u16string(); };

  if (mode == "exit") return std::atoi(Dev_Utf16ToUtf8(arg(1)).c_str());
  if (mode == "cmdline") {
    // The raw line, the module path and each argument, one per line.
    char16_t module[260];
    GetModuleFileNameW(nullptr, module, 260);
    std::string text = Dev_Utf16ToUtf8(line) + "\n" + Dev_Utf16ToUtf8(module) + "\n";
    for (const auto& a : args) text += Dev_Utf16ToUtf8(a) + "\n";
    if (!WriteText(arg(1), text)) return 101;
    if (DevHandle done = OpenEventW(u"helper-done")) SetEvent(done);
    return 0;
  }
  if (mode == "single") {
    // The browser's single-instance test.
    DevHandle mutex = CreateMutexW(0, arg(1).c_str());
    if (!mutex) return 102;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
  }
  if (mode == "mutex-abandon") {
    // Takes the mutex, says so, and ends while owning it.
    DevHandle mutex = CreateMutexW(0, arg(1).c_str());
    DevHandle ready = CreateEventW(1, 0, (arg(1) + u"-ready").c_str());
    if (!mutex || !ready || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 103;
    SetEvent(ready);
    return 0;
  }
  if (mode == "event-set") {
    DevHandle event = OpenEventW(arg(1).c_str());
    return event && SetEvent(event) ? 0 : 104;
  }
  if (mode == "map-write") {
    // Writes the text into the named mapping, then sets "<name>-done".
    DevHandle mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, arg(1).c_str());
    if (!mapping) return 105;
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return 106;
    std::string text = Dev_Utf16ToUtf8(arg(2));
    text.copy(view, text.size());
    UnmapViewOfFile(view);
    DevHandle done = CreateEventW(1, 0, (arg(1) + u"-done").c_str());
    SetEvent(done);
    return 0;
  }
  if (mode == "send") {
    // Hands the text over; the exit code is the receiver's answer.
    std::u16string text = arg(2);
    intptr_t answer = -1;
    if (!Dev_SendCopyData(arg(1).c_str(), 0, text.c_str(), uint32_t((text.size() + 1) * 2),
                          INFINITE, &answer))
      return 107;
    return int(answer);
  }
  if (mode == "reg-set") {
    DevKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", &key, nullptr)) return 108;
    std::u16string value = arg(1);
    RegSetValueExW(key, u"Shared", REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                   uint32_t((value.size() + 1) * 2));
    RegCloseKey(key);
    return 0;  // flushed at the end of the process
  }
  if (mode == "publish") {
    // Publishes a receiver, says so, and waits to be killed.
    DevCopyDataReceiver* receiver = Dev_PublishCopyDataReceiver(
        arg(1).c_str(), [](void*, uintptr_t, const void*, uint32_t, uint32_t) -> intptr_t { return 0; },
        nullptr);
    DevHandle published = CreateEventW(1, 0, (arg(1) + u"-published").c_str());
    if (!receiver || !published) return 111;
    SetEvent(published);
    DevHandle never = CreateEventW(1, 0, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
  }
  if (mode == "open-hold") {
    // Holds a file open without sharing until "release" is set.
    DevHandle file = CreateFileW(arg(1).c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0);
    DevHandle held = CreateEventW(1, 0, u"held");
    DevHandle release = CreateEventW(1, 0, u"release");
    if (file == INVALID_HANDLE_VALUE || !held || !release) return 112;
    SetEvent(held);
    WaitForSingleObject(release, INFINITE);
    return 0;
  }
  if (mode == "wait-event") {
    DevHandle event = CreateEventW(1, 0, arg(1).c_str());
    return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 ? 0 : 109;
  }
  return 110;
}
