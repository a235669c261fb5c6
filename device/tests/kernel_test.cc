#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "device/tests/fixture.h"

namespace {

using Kernel = DeviceTest;

TEST_F(Kernel, NamedMutexKeepsASingleInstanceAcrossProcesses) {
  InstallHelper();
  const std::u16string name = u"/Program Files/Larkspan33/Larkspan33.exe";
  EXPECT_EQ(RunHelper(u"single \"" + name + u"\""), 0u);  // nobody holds it
  DevHandle mine = CreateMutexW(0, name.c_str());
  ASSERT_NE(mine, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(RunHelper(u"single \"" + name + u"\""), 1u);  // a second instance
  DevHandle again = CreateMutexW(0, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
  CloseHandle(mine);
  EXPECT_EQ(RunHelper(u"single \"" + name + u"\""), 0u);  // gone with the last handle
}

// A program that starts itself again in place keeps its process id: closing
// every handle first lets the new program be the single instance.
TEST_F(Kernel, ClosingEveryHandleReleasesTheInstanceMark) {
  const std::u16string name = u"/Program Files/Larkspan33/Larkspan33.exe";
  ASSERT_NE(CreateMutexW(0, name.c_str()), 0u);  // kept, as the running instance keeps it
  DevHandle event = CreateEventW(1, 0, nullptr);
  ASSERT_NE(event, 0u);
  Dev_CloseEveryHandle();
  EXPECT_EQ(CloseHandle(event), 0);  // gone with the rest
  DevHandle again = CreateMutexW(0, name.c_str());
  ASSERT_NE(again, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // nobody holds it any more
  CloseHandle(again);
}

// The table of named objects holds 512; a freed entry is taken again, and a
// name is found wherever in the table it lies.
TEST_F(Kernel, ObjectTableFillsAndReusesFreedEntries) {
  std::vector<DevHandle> events;
  for (int i = 0; i < 512; ++i) {
    const std::u16string name = u"event " + std::u16string(1, char16_t(u'A' + i / 26 % 26)) +
                                std::u16string(1, char16_t(u'a' + i % 26)) +
                                std::u16string(1, char16_t(u'0' + i / 676));
    DevHandle event = CreateEventW(1, 0, name.c_str());
    ASSERT_NE(event, 0u) << i;
    events.push_back(event);
  }
  EXPECT_EQ(CreateEventW(1, 0, u"one too many"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateEventW(1, 0, nullptr), 0u);  // unnamed ones take entries too
  DevHandle again = CreateEventW(1, 0, u"event Tr0");  // the last one made (511 = 19 * 26 + 17)
  ASSERT_NE(again, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
  ASSERT_EQ(CloseHandle(events[100]), 1);
  DevHandle fresh = CreateEventW(1, 0, u"one too many");
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(CreateEventW(1, 0, u"and another"), 0u);
  CloseHandle(fresh);
  for (size_t i = 0; i < events.size(); ++i) {
    if (i != 100) CloseHandle(events[i]);
  }
}

TEST_F(Kernel, MutexOfAProcessThatDiedIsAbandoned) {
  InstallHelper();
  EXPECT_EQ(RunHelper(u"mutex-abandon CVM_INST_MUTEX_PLUGIN"), 0u);
  // The helper has ended: its objects are gone, so the name is new again.
  DevHandle m = CreateMutexW(0, u"CVM_INST_MUTEX_PLUGIN");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(m);

  // Held by a live process that then dies while we wait.
  DevHandle go = CreateEventW(1, 0, u"hold-go");
  DevHandle ready = CreateEventW(1, 0, u"M-ready");
  DevHandle mutex = CreateMutexW(0, u"M");
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"mutex-abandon M", 0, &info), 1);
  ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(info.process, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
  EXPECT_EQ(ReleaseMutex(mutex), 1);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  for (DevHandle h : {go, ready, mutex, info.process, info.thread}) CloseHandle(h);
}

TEST_F(Kernel, MutexIsRecursiveAndOwnedByOneThread) {
  DevHandle m = CreateMutexW(1, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ReleaseMutex(m), 1);
  std::atomic<uint32_t> other{0};
  DevHandle thread = CreateThread(
      [](void* p) -> uint32_t {
        auto* mutex = static_cast<DevHandle*>(p);
        uint32_t r = WaitForSingleObject(*mutex, 0);
        uint32_t released = ReleaseMutex(*mutex);
        return r * 10 + released;
      },
      &m, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  uint32_t code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, WAIT_TIMEOUT * 10 + 0);  // held by us; not theirs to release
  EXPECT_EQ(ReleaseMutex(m), 1);
  EXPECT_EQ(ReleaseMutex(m), 0);
  CloseHandle(thread);
  CloseHandle(m);
  (void)other;
}

TEST_F(Kernel, EventsResetAutomaticallyOrByHand) {
  DevHandle automatic = CreateEventW(0, 1, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(automatic, 1), WAIT_TIMEOUT);
  SetEvent(automatic);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);

  DevHandle manual = CreateEventW(1, 0, u"CVMPI_SENDMTX_PLUGIN");
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  // A name holds one kind of object.
  EXPECT_EQ(CreateMutexW(0, u"CVMPI_SENDMTX_PLUGIN"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEventW(u"no such event"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetEvent(12345), 0);
  EXPECT_EQ(WaitForSingleObject(12345, 0), WAIT_FAILED);
  CloseHandle(automatic);
  CloseHandle(manual);
}

TEST_F(Kernel, AnotherProcessSetsAnEventWeWaitOn) {
  InstallHelper();
  DevHandle event = CreateEventW(0, 0, u"CVM_INST_EVENT_PLUGIN");
  EXPECT_EQ(RunHelper(u"event-set CVM_INST_EVENT_PLUGIN"), 0u);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  EXPECT_EQ(RunHelper(u"event-set CVM_INST_EVENT_PLUGIN"), 104u);  // gone with its handles
}

TEST_F(Kernel, SemaphoreCounts) {
  DevHandle s = CreateSemaphoreW(1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  int32_t previous = -1;
  EXPECT_EQ(ReleaseSemaphore(s, 2, &previous), 1);
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(ReleaseSemaphore(s, 1, &previous), 0);  // above the maximum
  CloseHandle(s);
  EXPECT_EQ(CreateSemaphoreW(3, 2, nullptr), 0u);
}

TEST_F(Kernel, MappingIsSharedWithAnotherProcess) {
  InstallHelper();
  DevHandle mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE | SEC_COMMIT, 0, 4096,
                                         u"CVMPI_MMAP_PLUGIN");
  ASSERT_NE(mapping, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(view[i], 0);  // new: zero-filled
  DevHandle done = CreateEventW(1, 0, u"CVMPI_MMAP_PLUGIN-done");
  EXPECT_EQ(RunHelper(u"map-write CVMPI_MMAP_PLUGIN \"start block\""), 0u);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(std::string(view, 11), "start block");
  // A second creation finds the same object with its own size.
  DevHandle again =
      CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 8192, u"CVMPI_MMAP_PLUGIN");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* other = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  EXPECT_EQ(std::string(other, 11), "start block");
  EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 8192), nullptr);
  EXPECT_EQ(UnmapViewOfFile(other), 1);
  EXPECT_EQ(UnmapViewOfFile(view), 1);
  EXPECT_EQ(UnmapViewOfFile(view), 0);
  for (DevHandle h : {mapping, again, done}) CloseHandle(h);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, u"CVMPI_MMAP_PLUGIN"), 0u);
}

TEST_F(Kernel, ThreadsStartSuspendedAndGiveExitCodes) {
  static std::atomic<int> ran{0};
  ran = 0;
  uint32_t id = 0;
  DevHandle t = CreateThread(
      [](void*) -> uint32_t {
        ran = 1;
        return 42;
      },
      nullptr, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, 0u);
  EXPECT_NE(id, 0u);
  uint32_t code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(SetThreadPriority(t, THREAD_PRIORITY_IDLE), 1);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_IDLE);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(ran, 1);
  CloseHandle(t);
  EXPECT_EQ(SetThreadPriority(0, THREAD_PRIORITY_IDLE), 1);
  EXPECT_EQ(GetThreadPriority(0), THREAD_PRIORITY_IDLE);
  SetThreadPriority(0, THREAD_PRIORITY_NORMAL);
}

// The id is kept per thread: each thread sees its own, a thread started
// later sees the one its creator was given, and a forked child (one thread,
// a new id) does not keep its parent's.
TEST_F(Kernel, EachThreadSeesItsOwnIdAlsoAfterAFork) {
  const uint32_t me = GetCurrentThreadId();
  EXPECT_EQ(me, uint32_t(syscall(SYS_gettid)));
  EXPECT_EQ(GetCurrentThreadId(), me);
  static std::atomic<uint32_t> seen{0};
  seen = 0;
  uint32_t id = 0;
  DevHandle t = CreateThread(
      [](void*) -> uint32_t {
        seen = GetCurrentThreadId();
        return seen == uint32_t(syscall(SYS_gettid)) ? 0 : 1;
      },
      nullptr, 0, &id);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  uint32_t code = 9;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(seen.load(), id);
  EXPECT_NE(seen.load(), me);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(GetCurrentThreadId() == uint32_t(getpid()) ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetCurrentThreadId(), me);
}

// Until the thread `stat` names sleeps (bounded; it can sleep only in the
// wait it is about to make).
bool SleepsSoon(const std::string& stat) {
  for (int i = 0; i < 20000; ++i) {
    FILE* file = fopen(stat.c_str(), "r");
    char state = 0;
    if (file) {
      if (fscanf(file, "%*d (%*[^)]) %c", &state) != 1) state = 0;
      fclose(file);
    }
    if (state == 'S') return true;
    usleep(1000);
  }
  return false;
}

// A process killed while it waits on an object leaves nothing behind in
// the shared table: later signals and waits go on. (A waiter that died
// inside a process-shared condition variable kept a reference there that
// the signal after the next one waited for: every process of the device
// root hung in its next signal.)
TEST_F(Kernel, AWaiterKilledInItsWaitLeavesSignalsWorking) {
  DevHandle never = CreateEventW(0, 0, nullptr);
  DevHandle later = CreateEventW(0, 0, nullptr);
  ASSERT_NE(never, 0u);
  ASSERT_NE(later, 0u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(int(WaitForSingleObject(never, INFINITE)));
  EXPECT_TRUE(SleepsSoon("/proc/" + std::to_string(child) + "/stat"));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(SetEvent(never), 1);  // the dead waiter's turn comes and goes
  std::atomic<int32_t> tid{0};
  uint32_t result = 0;
  std::thread waiter([&] {
    tid = int32_t(syscall(SYS_gettid));
    result = WaitForSingleObject(later, INFINITE);
  });
  while (tid == 0) usleep(100);
  EXPECT_TRUE(SleepsSoon("/proc/self/task/" + std::to_string(tid) + "/stat"));
  EXPECT_EQ(SetEvent(later), 1);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(never, 0), WAIT_OBJECT_0);
  CloseHandle(never);
  CloseHandle(later);
}

TEST_F(Kernel, CriticalSectionsAreRecursive) {
  DevCriticalSection section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_EQ(TryEnterCriticalSection(&section), 1);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

}  // namespace
