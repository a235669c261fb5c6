// Notification store in the registry and the scheduler that carries it out.
#include "device/notify.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/internal.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/registry.h"

namespace {

constexpr char16_t kStore[] = u"Larkspan Device\\Notifications";

// Serialises the store between threads and processes.
struct StoreLock {
  // The thread mutex is taken before the file lock and, being a member, is released after the
  // destructor body has dropped the file lock. It is not recursive: code that holds a StoreLock
  // must not call a function that takes another, or the thread blocks on itself.
  StoreLock() : hold(thread_lock) {
    fd = open((Dev_RunDir() + "/notifications.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~StoreLock() {
    if (fd >= 0) {
      flock(fd, LOCK_UN);
      close(fd);
    }
  }
  static std::mutex thread_lock;     // the threads of this process
  std::lock_guard<std::mutex> hold;  // held for the lock's life
  int fd = -1;                       // the lock file, flock'd
};
std::mutex StoreLock::thread_lock;

// Handle 7 becomes the subkey name "7". Handles parses these names back, so the two must change
// together.
std::u16string HandleName(uint32_t handle) {
  char text[16];
  snprintf(text, sizeof text, "%u", handle);
  return Dev_Utf8ToUtf16(text);
}

void PutDword(DevKey key, const char16_t* name, uint32_t value) {
  RegSetValueExW(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
}
uint32_t GetDword(DevKey key, const char16_t* name) {
  uint32_t value = 0, size = 4, type = 0;
  // A missing value, another type and another size all read as 0. Callers lean on that: without
  // NextHandle the numbering starts from 0, and an entry without Status counts as pending.
  if (RegQueryValueExW(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size) ||
      type != REG_DWORD || size != 4)
    return 0;
  return value;
}
void PutText(DevKey key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and includes the terminating zero: "ab" is stored as 6 bytes.
  RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                 uint32_t((text.size() + 1) * 2));
}
std::u16string GetText(DevKey key, const char16_t* name) {
  uint32_t size = 0, type = 0;
  if (RegQueryValueExW(key, name, &type, nullptr, &size) || type != REG_SZ) return {};
  // The first query delivered the size in bytes, so half as many characters are needed. The
  // terminator that PutText stored comes along and is stripped after the second query.
  std::u16string text(size / 2, u'\0');
  RegQueryValueExW(key, name, &type, reinterpret_cast<uint8_t*>(text.data()), &size);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}
// The raw bytes of the structure are the stored format. If DevSystemTime changes size, GetTime
// reads the values already stored as all zeros.
void PutTime(DevKey key, const char16_t* name, const DevSystemTime& time) {
  RegSetValueExW(key, name, REG_BINARY, reinterpret_cast<const uint8_t*>(&time), sizeof time);
}
DevSystemTime GetTime(DevKey key, const char16_t* name) {
  DevSystemTime time{};
  uint32_t size = sizeof time, type = 0;
  if (RegQueryValueExW(key, name, &type, reinterpret_cast<uint8_t*>(&time), &size) ||
      size != sizeof time)
    time = {};
  return time;
}

std::u16string Unquoted(std::u16string text) {
  // Only a full pair is taken off; a text that is a single quote has size 1 and stays as it is.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// Called with a StoreLock held, so the values belong to one registration. False means the subkey
// could not be opened; single missing values do not fail the read but come out as 0 or empty.
bool ReadEntry(DevKey store, uint32_t handle, DevNotificationInfo* out) {
  DevKey key;
  if (RegOpenKeyExW(store, HandleName(handle).c_str(), &key)) return false;
  out->handle = handle;
  out->status = GetDword(key, u"Status");
  out->trigger.type = GetDword(key, u"Type");
  out->trigger.event = GetDword(key, u"Event");
  out->trigger.application = GetText(key, u"Application");
  out->trigger.arguments = GetText(key, u"Arguments");
  out->trigger.start_time = GetTime(key, u"Start");
  out->trigger.end_time = GetTime(key, u"End");
  out->has_user = GetDword(key, u"User") != 0;
  // Cleared first, so a structure the caller uses again does not keep the user part of an earlier
  // entry.
  out->user = {};
  if (out->has_user) {
    out->user.action_flags = GetDword(key, u"Actions");
    out->user.dialog_title = GetText(key, u"Title");
    out->user.dialog_text = GetText(key, u"Text");
    out->user.sound = GetText(key, u"Sound");
    out->user.max_sound = GetDword(key, u"MaxSound");
  }
  RegCloseKey(key);
  return true;
}

// Gathers the whole list before the callers act on it. They delete entries while walking the
// handles, and deleting during an enumeration by index would shift the remaining subkeys and skip
// some.
std::vector<uint32_t> Handles(DevKey store) {
  std::vector<uint32_t> out;
  char16_t name[32];
  for (uint32_t i = 0;; ++i) {
    // Goes in as the buffer's capacity in characters and comes back as the name's length, so it is
    // set again for each subkey.
    uint32_t size = 32;
    if (RegEnumKeyExW(store, i, name, &size)) break;
    std::string text = Dev_Utf16ToUtf8(std::u16string_view(name, size));
    char* end;
    unsigned long value = strtoul(text.c_str(), &end, 10);
    // A name such as "12x" leaves end at the x and is passed over. 0 is left out because
    // CeSetUserNotificationEx takes handle 0 as a request for a new number.
    if (*end == 0 && value > 0 && value <= 0xFFFFFFFFul) out.push_back(uint32_t(value));
  }
  return out;
}

std::mutex starter_lock;
DevProgramStarter starter = nullptr;
void* starter_context = nullptr;

int StartProgram(const std::u16string& application, const std::u16string& arguments) {
  DevProgramStarter chosen;
  void* context;
  {
    // The function and its context are copied as a pair and called after the lock is released, so
    // a starter may itself call Dev_SetProgramStarter.
    std::lock_guard<std::mutex> hold(starter_lock);
    chosen = starter, context = starter_context;
  }
  if (chosen) return chosen(context, application, arguments);
  DevProcessInformation information;
  if (!CreateProcessW(application.c_str(), arguments.c_str(), 0, &information)) return 0;
  // Closing the handles does not end the program; the process object collects the child later.
  CloseHandle(information.process);
  CloseHandle(information.thread);
  return 1;
}

// Shared by the scheduler thread and the calls that start, poke and stop it. The flag running
// answers whether a thread is owned here, while stop is the order to that thread; they change
// together under the lock.
struct Scheduler {
  std::mutex lock;               // guards the fields below
  std::condition_variable wake;  // poked or stopped
  std::thread thread;            // the scheduler thread while running
  bool running = false;          // started and not stopped
  bool poked = false;            // run again at once
  bool stop = false;             // the thread is to end
  uint32_t passes = 0;           // looks at the store since the start
};
Scheduler scheduler;

}  // namespace

uint32_t CeSetUserNotificationEx(uint32_t handle, const DevNotificationTrigger* trigger,
                                 const DevUserNotification* user) {
  // The range test relies on the CNT_ values running without a gap from 1 to 4. All checks come
  // before the store is touched, so a refused request leaves an existing notification as it was.
  if (!trigger || trigger->type < CNT_EVENT || trigger->type > CNT_CLASSICTIME)
    return Dev_Fail(ERROR_INVALID_PARAMETER);
  uint64_t ignored;
  // Only the validity matters here. The local time is what gets stored, and RunDue converts it
  // again on each pass.
  if (trigger->type != CNT_EVENT && !Dev_LocalToTime(trigger->start_time, &ignored))
    return Dev_Fail(ERROR_INVALID_PARAMETER);
  if (trigger->type == CNT_PERIOD && !Dev_LocalToTime(trigger->end_time, &ignored))
    return Dev_Fail(ERROR_INVALID_PARAMETER);
  StoreLock locked;
  DevKey store;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStore, &store, nullptr))
    return Dev_Fail(ERROR_ACCESS_DENIED);
  if (handle == 0) {
    // The next number that no stored notification uses.
    handle = GetDword(store, u"NextHandle");
    DevKey taken;
    // NextHandle is where the search begins, not a promise that the number is free. With
    // NextHandle 5 and subkeys 5 and 6 present, opening 7 fails, so 7 is taken and 8 is stored.
    // The test for 0 also covers the wrap after 4294967295.
    for (;; ++handle) {
      if (handle == 0) continue;
      if (RegOpenKeyExW(store, HandleName(handle).c_str(), &taken)) break;
      RegCloseKey(taken);
    }
    PutDword(store, u"NextHandle", handle + 1);
  } else {
    // The old subkey goes as a whole, so Title or Sound of a former user part cannot outlive a
    // replacement without one. The result is ignored: a handle that is not stored yet is simply
    // created under its number.
    RegDeleteKeyW(store, HandleName(handle).c_str());
  }
  DevKey key;
  if (RegCreateKeyExW(store, HandleName(handle).c_str(), &key, nullptr)) {
    RegCloseKey(store);
    return Dev_Fail(ERROR_ACCESS_DENIED);
  }
  // This holds for a replacement too: an active notification becomes pending again and waits for
  // its new time.
  PutDword(key, u"Status", DEV_NOTIFICATION_PENDING);
  PutDword(key, u"Type", trigger->type);
  PutDword(key, u"Event", trigger->event);
  PutText(key, u"Application", trigger->application);
  PutText(key, u"Arguments", trigger->arguments);
  PutTime(key, u"Start", trigger->start_time);
  PutTime(key, u"End", trigger->end_time);
  PutDword(key, u"User", user ? 1 : 0);
  if (user) {
    PutDword(key, u"Actions", user->action_flags);
    PutText(key, u"Title", user->dialog_title);
    PutText(key, u"Text", user->dialog_text);
    PutText(key, u"Sound", user->sound);
    PutDword(key, u"MaxSound", user->max_sound);
  }
  RegCloseKey(key);
  RegFlushKey(store);
  RegCloseKey(store);
  // Called with the StoreLock still held. That cannot deadlock, because the scheduler thread lets
  // go of scheduler.lock before it asks for the store; its next pass just waits until this
  // function returns.
  Dev_PokeScheduler();
  SetLastError(ERROR_SUCCESS);
  return handle;
}

int CeGetUserNotificationHandles(uint32_t* handles, uint32_t capacity, uint32_t* needed) {
  StoreLock locked;
  std::vector<uint32_t> all;
  DevKey store;
  // A store that cannot be opened counts as empty: *needed becomes 0 and the call still succeeds.
  if (!RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStore, &store)) {
    all = Handles(store);
    RegCloseKey(store);
  }
  // The full count, even when capacity is smaller, so a caller can pass null handles first to
  // learn how large an array to bring.
  if (needed) *needed = uint32_t(all.size());
  for (uint32_t i = 0; handles && i < capacity && i < all.size(); ++i) handles[i] = all[i];
  return 1;
}

int CeGetUserNotification(uint32_t handle, DevNotificationInfo* information) {
  if (!information) return Dev_Fail(ERROR_INVALID_PARAMETER);
  StoreLock locked;
  DevKey store;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStore, &store)) return Dev_Fail(ERROR_INVALID_HANDLE);
  bool found = ReadEntry(store, handle, information);
  RegCloseKey(store);
  return found ? 1 : Dev_Fail(ERROR_INVALID_HANDLE);
}

int CeClearUserNotification(uint32_t handle) {
  StoreLock locked;
  DevKey store;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStore, &store)) return Dev_Fail(ERROR_INVALID_HANDLE);
  uint32_t error = RegDeleteKeyW(store, HandleName(handle).c_str());
  if (!error) RegFlushKey(store);
  RegCloseKey(store);
  return error ? Dev_Fail(ERROR_INVALID_HANDLE) : 1;
}

int CeHandleAppNotifications(const char16_t* application) {
  std::u16string program = Unquoted(application ? application : u"");
  StoreLock locked;
  DevKey store;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStore, &store)) return 1;
  bool changed = false;
  for (uint32_t handle : Handles(store)) {
    DevNotificationInfo info;
    // Pending notifications of the same program stay and still fall due at their time.
    if (ReadEntry(store, handle, &info) && info.status == DEV_NOTIFICATION_ACTIVE &&
        Dev_EqualNoCase(Unquoted(info.trigger.application), program)) {
      RegDeleteKeyW(store, HandleName(handle).c_str());
      changed = true;
    }
  }
  if (changed) RegFlushKey(store);
  RegCloseKey(store);
  return 1;
}

void Dev_SetProgramStarter(DevProgramStarter chosen, void* context) {
  std::lock_guard<std::mutex> hold(starter_lock);
  starter = chosen;
  starter_context = chosen ? context : nullptr;
}

namespace {

// Carries out what is due at now, as Dev_RunDueNotifications, and sets *next
// to the earliest later time at which something falls due (UINT64_MAX: none).
int RunDue(uint64_t now, uint64_t* next) {
  struct Start {
    std::u16string application, arguments;
  };
  // Starts are gathered under the store lock and made after its release. A starter that calls back
  // into the notification functions would otherwise block on the mutex this thread holds.
  std::vector<Start> starts;
  *next = UINT64_MAX;
  auto later = [&](uint64_t when) {
    if (when < *next) *next = when;
  };
  {
    StoreLock locked;
    DevKey store;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStore, &store)) return 0;
    bool changed = false;
    for (uint32_t handle : Handles(store)) {
      DevNotificationInfo info;
      uint64_t start, end;
      if (!ReadEntry(store, handle, &info) || info.trigger.type == CNT_EVENT ||
          !Dev_LocalToTime(info.trigger.start_time, &start))
        continue;
      // The variable end is set only when this is true. A period whose end time does not convert
      // becomes active and is not dropped by time.
      const bool has_end =
          info.trigger.type == CNT_PERIOD && Dev_LocalToTime(info.trigger.end_time, &end);
      // A start equal to now is already due, so each time reported through later lies after now.
      if (start > now) {
        later(start);
        continue;
      }
      std::u16string name = HandleName(handle);
      // Writes only on the change from pending to active; later passes over an active entry leave
      // the store untouched and cause no flush.
      auto activate = [&] {
        DevKey key;
        if (info.status == DEV_NOTIFICATION_ACTIVE || RegOpenKeyExW(store, name.c_str(), &key))
          return;
        PutDword(key, u"Status", DEV_NOTIFICATION_ACTIVE);
        RegCloseKey(key);
        changed = true;
      };
      if (info.trigger.type == CNT_PERIOD) {
        // The end moment still belongs to the period. With an end of 5000, a pass at 5000 keeps
        // the entry active and asks for 5001, and the pass at 5001 deletes it.
        if (has_end && end < now) {
          RegDeleteKeyW(store, name.c_str());
          changed = true;
        } else {
          activate();
          if (has_end) later(end + 1);  // dropped once it has ended
        }
      } else if (info.has_user) {
        // No next time is set for it: from here on it waits to be handled, cleared or replaced.
        activate();
      } else {
        // Taken out of the store before it starts, so it starts only once.
        RegDeleteKeyW(store, name.c_str());
        changed = true;
        starts.push_back({Unquoted(info.trigger.application), info.trigger.arguments});
      }
    }
    if (changed) RegFlushKey(store);
    RegCloseKey(store);
  }
  int started = 0;
  // A failed start is not counted and not tried again, since its entry has already left the store.
  for (const Start& s : starts) started += StartProgram(s.application, s.arguments) ? 1 : 0;
  return started;
}

// The longest the scheduler sleeps. Other processes of the device (the
// launcher, setup, another browser) change the store without a word to this
// one, and the host's clock may be set while it sleeps; waking once a minute
// catches both, as often as cron runs the device_run_due command.
constexpr uint64_t kLongestSleep = 60 * 1000;

// The scheduler thread: a pass over the store, then sleep until the next
// thing falls due, a poke or the stop.
void RunScheduler() {
  std::unique_lock<std::mutex> hold(scheduler.lock);
  while (!scheduler.stop) {
    // Cleared before the pass, not after it: a poke that arrives while RunDue works stays set, and
    // the wait below then returns at once for another pass.
    scheduler.poked = false;
    ++scheduler.passes;
    hold.unlock();
    // The steady clock is read before the pass, so the time spent starting programs counts towards
    // the sleep, and setting the wall clock does not stretch it.
    const auto began = std::chrono::steady_clock::now();
    const uint64_t now = Dev_Now();
    uint64_t next;
    RunDue(now, &next);  // next is later than now
    // The subtraction cannot wrap because next is later than now. Something due in 2500 ms gives a
    // sleep of 2500 ms; UINT64_MAX is cut to 60000 before it becomes a duration, which would
    // overflow otherwise.
    const auto deadline = began + std::chrono::milliseconds(std::min(next - now, kLongestSleep));
    hold.lock();
    scheduler.wake.wait_until(hold, deadline, [] { return scheduler.stop || scheduler.poked; });
  }
}

}  // namespace

int Dev_RunDueNotifications(uint64_t now, uint64_t* next) {
  uint64_t later;
  return RunDue(now, next ? next : &later);
}

int Dev_StartScheduler() {
  std::lock_guard<std::mutex> hold(scheduler.lock);
  if (scheduler.running) return 1;
  scheduler.running = true;
  scheduler.stop = false;
  scheduler.passes = 0;
  // Created under the lock, so the new thread waits at the top of RunScheduler until the fields
  // are set and this function returns.
  scheduler.thread = std::thread(RunScheduler);
  return 1;
}

void Dev_PokeScheduler() {
  std::lock_guard<std::mutex> hold(scheduler.lock);
  // Without a running thread this has no effect, as RunScheduler clears the flag before its first
  // pass.
  scheduler.poked = true;
  scheduler.wake.notify_all();
}

void Dev_StopScheduler() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(scheduler.lock);
    if (!scheduler.running) return;
    scheduler.stop = true;
    scheduler.running = false;
    scheduler.wake.notify_all();
    // Moved out so that the join happens without the lock, which RunScheduler needs in order to
    // see stop and leave. A program starter running on the scheduler thread must not call this
    // function, as the thread would join itself.
    thread = std::move(scheduler.thread);
  }
  thread.join();
}

uint32_t Dev_SchedulerPasses() {
  std::lock_guard<std::mutex> hold(scheduler.lock);
  return scheduler.passes;
}
