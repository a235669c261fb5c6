// Kernel objects: mutexes, events and semaphores (named ones shared by every
// process of the device), shared memory through file mappings, threads,
// critical sections and waits.
//
// Does not: wait on several objects at once, pulse events, map real files
// under a name, or run on the injectable clock of system.h (waits and time-
// outs use the host's monotonic clock).
//
// Named objects live in one table shared by the processes of a device root
// (the root's "run" folder): a name used by a second process finds the same
// object, and a create call on an existing name opens it and sets the last
// error to ERROR_ALREADY_EXISTS, as on the handset. Names are case-sensitive
// and at most 260 units. An object lives while any process holds a handle on
// it; the handles of a process that died are dropped, and a mutex it owned is
// abandoned: the next wait takes it and answers WAIT_ABANDONED.
#pragma once

#include <cstdint>

#include "device/device.h"

enum : uint32_t {
  WAIT_OBJECT_0 = 0,
  WAIT_ABANDONED = 0x80,
  WAIT_TIMEOUT = 258,
  WAIT_FAILED = 0xFFFFFFFFu,
  INFINITE = 0xFFFFFFFFu,
};

// Waits for a mutex, event, semaphore, thread or process handle.
uint32_t WaitForSingleObject(DevHandle handle, uint32_t milliseconds);

// Each answers a handle, or 0 with the last error set.
DevHandle CreateMutexW(int initial_owner, const char16_t* name);
DevHandle CreateEventW(int manual_reset, int initial_state, const char16_t* name);
DevHandle CreateSemaphoreW(int32_t initial_count, int32_t maximum_count, const char16_t* name);
// Open an existing named object; ERROR_FILE_NOT_FOUND when there is none.
DevHandle OpenMutexW(const char16_t* name);
DevHandle OpenEventW(const char16_t* name);

// 1 done, 0 failed.
int ReleaseMutex(DevHandle mutex);  // only by the owning thread
int SetEvent(DevHandle event);
int ResetEvent(DevHandle event);
int ReleaseSemaphore(DevHandle semaphore, int32_t count, int32_t* previous);

// File mappings. Only the paging-file form exists: file must be
// INVALID_HANDLE_VALUE. A new mapping is zero-filled; opening an existing
// name gives its object with its own size (the size asked for is not used).
enum : uint32_t {
  PAGE_READONLY = 0x02,
  PAGE_READWRITE = 0x04,
  SEC_COMMIT = 0x8000000,
  FILE_MAP_WRITE = 0x2,
  FILE_MAP_READ = 0x4,
  FILE_MAP_ALL_ACCESS = 0xF001F,
};
DevHandle CreateFileMappingW(DevHandle file, uint32_t protect, uint32_t size_high,
                             uint32_t size_low, const char16_t* name);
DevHandle OpenFileMappingW(uint32_t access, const char16_t* name);
// Maps bytes of a mapping (size 0: to its end); the offset must be a
// multiple of 4096. Answers the address, or null.
void* MapViewOfFile(DevHandle mapping, uint32_t access, uint32_t offset_high, uint32_t offset_low,
                    uint32_t size);
int UnmapViewOfFile(const void* address);

// Threads. The entry's result becomes the exit code.
using DevThreadEntry = uint32_t (*)(void* parameter);
constexpr uint32_t CREATE_SUSPENDED = 0x4;
constexpr uint32_t STILL_ACTIVE = 259;
enum : int {
  THREAD_PRIORITY_TIME_CRITICAL = 0,
  THREAD_PRIORITY_HIGHEST = 1,
  THREAD_PRIORITY_NORMAL = 3,
  THREAD_PRIORITY_IDLE = 7,
};
DevHandle CreateThread(DevThreadEntry entry, void* parameter, uint32_t flags, uint32_t* thread_id);
// Answers the previous suspend count, 0xFFFFFFFF on failure.
uint32_t ResumeThread(DevHandle thread);
int GetExitCodeThread(DevHandle thread, uint32_t* code);
// Priorities are kept for the asking; the host schedules as it likes. A
// handle of 0 stands for the calling thread.
int SetThreadPriority(DevHandle thread, int priority);
int GetThreadPriority(DevHandle thread);
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();

// Critical sections: recursive locks inside one process.
struct DevCriticalSection {
  void* lock;  // owned; made by InitializeCriticalSection
};
void InitializeCriticalSection(DevCriticalSection* section);
void DeleteCriticalSection(DevCriticalSection* section);
void EnterCriticalSection(DevCriticalSection* section);
int TryEnterCriticalSection(DevCriticalSection* section);
void LeaveCriticalSection(DevCriticalSection* section);
