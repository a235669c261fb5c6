// Kernel objects over one table in shared memory, guarded by a robust
// process-shared mutex, with one change count that every change of state
// moves on and wakes the waiters of (a futex: a process killed while it
// waits leaves nothing behind, as it could inside a condition variable).
#include "device/kernel.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "device/internal.h"

uint32_t DevObject::Wait(uint32_t) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

namespace {

constexpr uint32_t kMagic = 0x4C4B4F42;  // "LKOB"
constexpr uint32_t kVersion = 3;
constexpr int kEntries = 512;
constexpr int kOpeners = 16;
constexpr size_t kMaxName = 260;

enum SyncKind : uint32_t { KIND_MUTEX = 1, KIND_EVENT, KIND_SEMAPHORE, KIND_MAPPING };

struct Opener {
  int32_t pid;     // process holding handles; 0 = free slot
  uint32_t count;  // its handles on the entry
};

struct Entry {
  uint32_t in_use;              // 1 while any process holds a handle
  uint32_t kind;                // SyncKind
  uint32_t serial;              // bumped on every reuse of the slot
  uint32_t name_length;         // units; 0 = unnamed
  char16_t name[kMaxName + 1];  // the object's name
  int32_t state;                // event: signalled 0/1; semaphore: count
  int32_t maximum;              // semaphore: maximum count
  uint32_t manual_reset;        // event: 1 manual, 0 automatic
  int32_t owner_pid;            // mutex: owning process, 0 = free
  int32_t owner_tid;            // mutex: owning thread
  uint32_t recursion;           // mutex: times taken by the owner
  uint64_t size;                // mapping: bytes
  Opener openers[kOpeners];     // processes with handles
};

struct Table {
  uint32_t magic;           // kMagic once set up
  uint32_t version;         // kVersion
  uint32_t used;            // entries ever taken: those from here on are untouched,
                            // so scans stop here and a start maps in only what it uses
  uint32_t unused;
  pthread_mutex_t lock;     // robust, process-shared
  uint32_t changes;         // moved on under the lock by every change of state
  uint32_t unused2;
  Entry entries[kEntries];  // the objects
};

std::mutex table_setup;
Table* table = nullptr;
std::string table_root;  // device root the mapped table belongs to

Table* GetTable() {
  std::lock_guard<std::mutex> hold(table_setup);
  std::string root = Dev_GetRoot();
  if (table && table_root == root) return table;
  if (root.empty()) return nullptr;
  std::string path = Dev_RunDir() + "/kernel-objects";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  Table* mapped = nullptr;
  if (fstat(fd, &st) == 0 &&
      (size_t(st.st_size) >= sizeof(Table) || ftruncate(fd, sizeof(Table)) == 0)) {
    void* address = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address != MAP_FAILED) mapped = static_cast<Table*>(address);
  }
  if (mapped && (mapped->magic != kMagic || mapped->version != kVersion)) {
    // A file just made reads as zeros already: writing them would only bring
    // in every page of it.
    if (st.st_size != 0) std::memset(static_cast<void*>(mapped), 0, sizeof(Table));
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mapped->lock, &ma);
    pthread_mutexattr_destroy(&ma);
    mapped->version = kVersion;
    mapped->magic = kMagic;
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (!mapped) return nullptr;
  table = mapped;  // an earlier root's table stays mapped: handles may use it
  table_root = root;
  return table;
}

// A thread's id never changes, so each thread asks the kernel once; a child
// made by fork (whose one thread has a new id) asks again, because the fork
// moves the generation on.
std::atomic<uint32_t> g_fork_generation{1};
struct CachedTid {
  uint32_t generation = 0;
  int32_t tid = 0;
};
thread_local CachedTid t_tid;
[[maybe_unused]] const int kForkHandler =
    pthread_atfork(nullptr, nullptr, [] { g_fork_generation.fetch_add(1); });

int32_t Tid() {
  const uint32_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (t_tid.generation != generation) {
    t_tid.tid = int32_t(syscall(SYS_gettid));
    t_tid.generation = generation;
  }
  return t_tid.tid;
}

bool Alive(int32_t pid) {
  return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

void Lock(Table* t) {
  if (pthread_mutex_lock(&t->lock) == EOWNERDEAD) pthread_mutex_consistent(&t->lock);
}
void Unlock(Table* t) {
  pthread_mutex_unlock(&t->lock);
}

// Moves the change count on and wakes every process's waiters (under the
// lock, so a waiter that read the count before cannot miss it).
void Changed(Table* t) {
  __atomic_add_fetch(&t->changes, 1, __ATOMIC_RELEASE);
  syscall(SYS_futex, &t->changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Leaves the lock and sleeps until the change count moves on from what it
// is now, or the monotonic clock reaches `deadline` (nullptr: no end); then
// takes the lock again. Answers ETIMEDOUT when the time was up.
int WaitForChange(Table* t, const timespec* deadline) {
  const uint32_t seen = __atomic_load_n(&t->changes, __ATOMIC_ACQUIRE);
  Unlock(t);
  const long slept = syscall(SYS_futex, &t->changes, FUTEX_WAIT_BITSET, seen, deadline, nullptr,
                             FUTEX_BITSET_MATCH_ANY);
  const int error = slept == 0 ? 0 : errno;
  Lock(t);
  return error;
}

std::string MappingPath(int index, uint32_t serial) {
  return Dev_RunDir() + "/mapping-" + std::to_string(index) + "-" + std::to_string(serial);
}

void FreeEntry(Entry& e, int index) {
  if (e.kind == KIND_MAPPING && e.name_length) unlink(MappingPath(index, e.serial).c_str());
  e.in_use = 0;
}

// Entries that may be in use (the file is shared: its count is not trusted
// beyond the table).
int Used(const Table* t) {
  return t->used < uint32_t(kEntries) ? int(t->used) : kEntries;
}

// Drops the openers that died; frees entries nobody holds any more.
void Prune(Table* t) {
  for (int i = 0, used = Used(t); i < used; ++i) {
    Entry& e = t->entries[i];
    if (!e.in_use) continue;
    bool held = false;
    for (Opener& o : e.openers) {
      if (o.pid && !Alive(o.pid)) o = {};
      held |= o.pid != 0;
    }
    if (!held) FreeEntry(e, i);
  }
}

bool AddOpener(Entry& e) {
  int32_t pid = getpid();
  for (Opener& o : e.openers)
    if (o.pid == pid) return ++o.count, true;
  for (Opener& o : e.openers)
    if (!o.pid) return o = {pid, 1}, true;
  return false;
}

// A handle's view of one table entry.
struct SyncObject : DevObject {
  SyncObject(Table* t, int i) : DevObject(DEV_OBJ_SYNC), table(t), index(i) {
    serial = t->entries[i].serial;
  }
  ~SyncObject() override {
    Lock(table);
    Entry& e = table->entries[index];
    if (e.in_use && e.serial == serial) {
      bool held = false;
      for (Opener& o : e.openers) {
        if (o.pid == getpid() && --o.count == 0) o = {};
        held |= o.pid != 0;
      }
      if (!held) FreeEntry(e, index);
    }
    Unlock(table);
  }
  uint32_t Wait(uint32_t milliseconds) override;
  Entry& entry() { return table->entries[index]; }
  Table* table;     // the table of the device root it was made in
  int index;        // entry index
  uint32_t serial;  // entry serial at opening
};

// Tries to take the object for the calling thread; answers the wait result
// or WAIT_TIMEOUT when it is not signalled.
uint32_t TryTake(Entry& e) {
  switch (e.kind) {
    case KIND_MUTEX:
      if (e.owner_pid == getpid() && e.owner_tid == Tid()) {
        ++e.recursion;
        return WAIT_OBJECT_0;
      }
      if (e.owner_pid == 0 || !Alive(e.owner_pid)) {
        uint32_t result = e.owner_pid ? WAIT_ABANDONED : WAIT_OBJECT_0;
        e.owner_pid = getpid(), e.owner_tid = Tid(), e.recursion = 1;
        return result;
      }
      return WAIT_TIMEOUT;
    case KIND_EVENT:
      if (!e.state) return WAIT_TIMEOUT;
      if (!e.manual_reset) e.state = 0;
      return WAIT_OBJECT_0;
    case KIND_SEMAPHORE:
      if (e.state <= 0) return WAIT_TIMEOUT;
      --e.state;
      return WAIT_OBJECT_0;
  }
  return WAIT_FAILED;
}

timespec Deadline(uint32_t milliseconds) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += milliseconds / 1000;
  ts.tv_nsec += long(milliseconds % 1000) * 1000000;
  if (ts.tv_nsec >= 1000000000) ts.tv_sec += 1, ts.tv_nsec -= 1000000000;
  return ts;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

uint32_t SyncObject::Wait(uint32_t milliseconds) {
  if (entry().kind == KIND_MAPPING) return DevObject::Wait(milliseconds);
  timespec deadline = Deadline(milliseconds);
  Lock(table);
  uint32_t result;
  for (;;) {
    result = TryTake(entry());
    if (result != WAIT_TIMEOUT || milliseconds == 0) break;
    // A mutex's owner may die without a word: wake at least every 100 ms to
    // notice. Events and semaphores change only through a signal, which wakes
    // every waiter, so their waits sleep until it comes or the time is up.
    int error;
    bool last;
    if (entry().kind == KIND_MUTEX) {
      timespec wake = Deadline(100);
      last = milliseconds != INFINITE && !Before(wake, deadline);
      error = WaitForChange(table, last ? &deadline : &wake);
    } else if (milliseconds == INFINITE) {
      last = false;
      error = WaitForChange(table, nullptr);
    } else {
      last = true;
      error = WaitForChange(table, &deadline);
    }
    if (last && error == ETIMEDOUT) {
      result = TryTake(entry());
      break;
    }
  }
  Unlock(table);
  return result;
}

// Creates or opens a named object (or makes an unnamed one). Sets the last
// error to ERROR_ALREADY_EXISTS when the name existed.
DevHandle MakeObject(SyncKind kind, const char16_t* name, bool create,
                     void (*init)(Entry&, const void*), const void* arg) {
  size_t length = Dev_StrLen(name);
  if (length > kMaxName) return Dev_Fail(ERROR_INVALID_PARAMETER);
  Table* t = GetTable();
  if (!t) return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  Lock(t);
  Prune(t);
  int found = -1, free_slot = -1;
  for (int i = 0, used = Used(t); i < used; ++i) {
    Entry& e = t->entries[i];
    if (!e.in_use) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    if (length && e.name_length == length && !std::memcmp(e.name, name, length * 2)) {
      found = i;
      break;
    }
  }
  uint32_t error = ERROR_SUCCESS;
  int index = found;
  if (found >= 0) {
    if (t->entries[found].kind != kind) error = ERROR_INVALID_HANDLE;
  } else if (!create) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (free_slot < 0 && Used(t) == kEntries) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    index = free_slot >= 0 ? free_slot : Used(t);
    if (index == Used(t)) t->used = uint32_t(index + 1);
    Entry& e = t->entries[index];
    uint32_t serial = e.serial + 1;
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    e.serial = serial;
    e.kind = kind;
    e.name_length = uint32_t(length);
    if (length) std::memcpy(e.name, name, length * 2);
    if (init) init(e, arg);
    e.in_use = 1;
  }
  if (!error && !AddOpener(t->entries[index])) error = ERROR_NOT_ENOUGH_MEMORY;
  if (error) {
    if (index >= 0 && found < 0 && t->entries[index].in_use) FreeEntry(t->entries[index], index);
    Unlock(t);
    return Dev_Fail(error);
  }
  auto object = std::make_shared<SyncObject>(t, index);
  Unlock(t);
  DevHandle handle = Dev_AddHandle(object);
  if (!handle) return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(found >= 0 && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

std::shared_ptr<SyncObject> GetSync(DevHandle handle, uint32_t kind) {
  auto object = Dev_GetHandleAs<SyncObject>(handle, DEV_OBJ_SYNC);
  if (object && object->entry().kind != kind) return nullptr;
  return object;
}

// Changes an object's state under the table lock and wakes every waiter.
template <typename F>
int Signal(DevHandle handle, uint32_t kind, F change) {
  auto object = GetSync(handle, kind);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  Lock(object->table);
  int ok = change(object->entry());
  Changed(object->table);
  Unlock(object->table);
  return ok;
}

// ---- Mappings ----

struct MappingObject : DevObject {
  MappingObject() : DevObject(DEV_OBJ_MAPPING) {}
  ~MappingObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;                       // backing file
  uint64_t size = 0;                 // bytes
  std::shared_ptr<DevObject> entry;  // the table entry, named mappings only
};

std::mutex views_lock;
std::map<const void*, size_t> views;  // mapped address -> length

// ---- Threads ----

struct ThreadState {
  std::mutex lock;                        // guards the fields below
  std::condition_variable changed;        // resumed or finished
  uint32_t suspend_count = 0;             // > 0: not started yet
  bool finished = false;                  // the entry returned
  uint32_t exit_code = STILL_ACTIVE;      // the entry's result once finished
  int priority = THREAD_PRIORITY_NORMAL;  // kept for the asking
  uint32_t id = 0;                        // host thread id
};

struct ThreadObject : DevObject {
  ThreadObject() : DevObject(DEV_OBJ_THREAD), state(std::make_shared<ThreadState>()) {}
  uint32_t Wait(uint32_t milliseconds) override {
    std::unique_lock<std::mutex> hold(state->lock);
    auto done = [&] { return state->finished; };
    if (milliseconds == INFINITE) {
      state->changed.wait(hold, done);
      return WAIT_OBJECT_0;
    }
    return state->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), done)
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
  }
  std::shared_ptr<ThreadState> state;
};

thread_local int current_priority = THREAD_PRIORITY_NORMAL;

}  // namespace

uint32_t WaitForSingleObject(DevHandle handle, uint32_t milliseconds) {
  auto object = Dev_GetHandle(handle, 0);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

DevHandle CreateMutexW(int initial_owner, const char16_t* name) {
  // A new mutex is owned from its making; an existing one is only opened.
  auto own = [](Entry& e, const void*) {
    e.owner_pid = getpid(), e.owner_tid = Tid(), e.recursion = 1;
  };
  return MakeObject(KIND_MUTEX, name, true, initial_owner ? +own : nullptr, nullptr);
}

DevHandle CreateEventW(int manual_reset, int initial_state, const char16_t* name) {
  int32_t args[2] = {manual_reset ? 1 : 0, initial_state ? 1 : 0};
  return MakeObject(
      KIND_EVENT, name, true,
      [](Entry& e, const void* arg) {
        auto a = static_cast<const int32_t*>(arg);
        e.manual_reset = uint32_t(a[0]);
        e.state = a[1];
      },
      args);
}

DevHandle CreateSemaphoreW(int32_t initial_count, int32_t maximum_count, const char16_t* name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count)
    return Dev_Fail(ERROR_INVALID_PARAMETER);
  int32_t args[2] = {initial_count, maximum_count};
  return MakeObject(
      KIND_SEMAPHORE, name, true,
      [](Entry& e, const void* arg) {
        auto a = static_cast<const int32_t*>(arg);
        e.state = a[0];
        e.maximum = a[1];
      },
      args);
}

DevHandle OpenMutexW(const char16_t* name) {
  if (!Dev_StrLen(name)) return Dev_Fail(ERROR_INVALID_PARAMETER);
  return MakeObject(KIND_MUTEX, name, false, nullptr, nullptr);
}

DevHandle OpenEventW(const char16_t* name) {
  if (!Dev_StrLen(name)) return Dev_Fail(ERROR_INVALID_PARAMETER);
  return MakeObject(KIND_EVENT, name, false, nullptr, nullptr);
}

int ReleaseMutex(DevHandle mutex) {
  return Signal(mutex, KIND_MUTEX, [](Entry& e) {
    if (e.owner_pid != getpid() || e.owner_tid != Tid()) return Dev_Fail(288);  // not owner
    if (--e.recursion == 0) e.owner_pid = 0, e.owner_tid = 0;
    return 1;
  });
}

int SetEvent(DevHandle event) {
  return Signal(event, KIND_EVENT, [](Entry& e) { return e.state = 1, 1; });
}

int ResetEvent(DevHandle event) {
  return Signal(event, KIND_EVENT, [](Entry& e) { return e.state = 0, 1; });
}

int ReleaseSemaphore(DevHandle semaphore, int32_t count, int32_t* previous) {
  return Signal(semaphore, KIND_SEMAPHORE, [&](Entry& e) {
    if (count <= 0 || e.state > e.maximum - count) return Dev_Fail(298);  // too many posts
    if (previous) *previous = e.state;
    e.state += count;
    return 1;
  });
}

namespace {

DevHandle MakeMapping(const char16_t* name, uint64_t size, bool create) {
  auto object = std::make_shared<MappingObject>();
  bool named = Dev_StrLen(name) != 0;
  uint32_t existed = 0;
  if (named) {
    uint64_t asked = size;
    DevHandle sync = MakeObject(
        KIND_MAPPING, name, create,
        [](Entry& e, const void* arg) { e.size = *static_cast<const uint64_t*>(arg); }, &asked);
    if (!sync) return 0;
    existed = GetLastError();
    auto entry = GetSync(sync, KIND_MAPPING);
    object->size = entry->entry().size;
    std::string path = MappingPath(entry->index, entry->serial);
    object->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mapping holds the entry itself, not a handle on it.
    object->entry = entry;
    CloseHandle(sync);
  } else {
    object->size = size;
    object->fd = memfd_create("larkspan-mapping", MFD_CLOEXEC);
  }
  struct stat st;
  if (object->fd < 0 || fstat(object->fd, &st) != 0 ||
      (uint64_t(st.st_size) < object->size && ftruncate(object->fd, off_t(object->size)) != 0))
    return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  DevHandle handle = Dev_AddHandle(object);
  if (!handle) return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(existed);
  return handle;
}

}  // namespace

DevHandle CreateFileMappingW(DevHandle file, uint32_t protect, uint32_t size_high,
                             uint32_t size_low, const char16_t* name) {
  if (file != INVALID_HANDLE_VALUE) return Dev_Fail(ERROR_NOT_SUPPORTED);
  (void)protect;
  uint64_t size = uint64_t(size_high) << 32 | size_low;
  if (size == 0 || size > (uint64_t(1) << 31)) return Dev_Fail(ERROR_INVALID_PARAMETER);
  return MakeMapping(name, size, true);
}

DevHandle OpenFileMappingW(uint32_t access, const char16_t* name) {
  (void)access;
  if (!Dev_StrLen(name)) return Dev_Fail(ERROR_INVALID_PARAMETER);
  return MakeMapping(name, 0, false);
}

void* MapViewOfFile(DevHandle mapping, uint32_t access, uint32_t offset_high, uint32_t offset_low,
                    uint32_t size) {
  auto object = Dev_GetHandleAs<MappingObject>(mapping, DEV_OBJ_MAPPING);
  if (!object) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  uint64_t offset = uint64_t(offset_high) << 32 | offset_low;
  if (offset % 4096 || offset >= object->size)
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  uint64_t length = size ? size : object->size - offset;
  if (length > object->size - offset) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  int protection = PROT_READ | ((access & FILE_MAP_WRITE) ? PROT_WRITE : 0);
  void* address = mmap(nullptr, length, protection, MAP_SHARED, object->fd, off_t(offset));
  if (address == MAP_FAILED) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  std::lock_guard<std::mutex> hold(views_lock);
  views[address] = size_t(length);
  return address;
}

int UnmapViewOfFile(const void* address) {
  std::lock_guard<std::mutex> hold(views_lock);
  auto it = views.find(address);
  if (it == views.end()) return Dev_Fail(ERROR_INVALID_PARAMETER);
  munmap(const_cast<void*>(address), it->second);
  views.erase(it);
  return 1;
}

DevHandle CreateThread(DevThreadEntry entry, void* parameter, uint32_t flags, uint32_t* thread_id) {
  if (!entry) return Dev_Fail(ERROR_INVALID_PARAMETER);
  auto object = std::make_shared<ThreadObject>();
  std::shared_ptr<ThreadState> state = object->state;
  state->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;
  std::mutex started;
  std::condition_variable started_cv;
  bool have_id = false;
  try {
    std::thread([state, entry, parameter, &started, &started_cv, &have_id] {
      {
        // Notified under the lock: the creator's locals end once it sees the id.
        std::lock_guard<std::mutex> hold(started);
        std::lock_guard<std::mutex> hold_state(state->lock);
        state->id = uint32_t(Tid());
        have_id = true;
        started_cv.notify_one();
      }
      {
        std::unique_lock<std::mutex> hold(state->lock);
        state->changed.wait(hold, [&] { return state->suspend_count == 0; });
        current_priority = state->priority;
      }
      uint32_t code = entry(parameter);
      std::lock_guard<std::mutex> hold(state->lock);
      state->exit_code = code;
      state->finished = true;
      state->changed.notify_all();
    }).detach();
  } catch (...) {
    return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  {
    std::unique_lock<std::mutex> hold(started);
    started_cv.wait(hold, [&] { return have_id; });
  }
  if (thread_id) *thread_id = state->id;
  DevHandle handle = Dev_AddHandle(object);
  if (!handle) return Dev_Fail(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

uint32_t ResumeThread(DevHandle thread) {
  auto object = Dev_GetHandleAs<ThreadObject>(thread, DEV_OBJ_THREAD);
  if (!object) return SetLastError(ERROR_INVALID_HANDLE), 0xFFFFFFFFu;
  std::lock_guard<std::mutex> hold(object->state->lock);
  uint32_t previous = object->state->suspend_count;
  if (previous) {
    --object->state->suspend_count;
    object->state->changed.notify_all();
  }
  return previous;
}

int GetExitCodeThread(DevHandle thread, uint32_t* code) {
  auto object = Dev_GetHandleAs<ThreadObject>(thread, DEV_OBJ_THREAD);
  if (!object || !code) return Dev_Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> hold(object->state->lock);
  *code = object->state->exit_code;
  return 1;
}

int SetThreadPriority(DevHandle thread, int priority) {
  if (priority < 0 || priority > THREAD_PRIORITY_IDLE) return Dev_Fail(ERROR_INVALID_PARAMETER);
  if (thread == 0) return current_priority = priority, 1;
  auto object = Dev_GetHandleAs<ThreadObject>(thread, DEV_OBJ_THREAD);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> hold(object->state->lock);
  object->state->priority = priority;
  return 1;
}

int GetThreadPriority(DevHandle thread) {
  if (thread == 0) return current_priority;
  auto object = Dev_GetHandleAs<ThreadObject>(thread, DEV_OBJ_THREAD);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE), 0x7FFFFFFF;
  std::lock_guard<std::mutex> hold(object->state->lock);
  return object->state->priority;
}

uint32_t GetCurrentThreadId() {
  return uint32_t(Tid());
}
uint32_t GetCurrentProcessId() {
  return uint32_t(getpid());
}

void InitializeCriticalSection(DevCriticalSection* section) {
  section->lock = new std::recursive_mutex;
}
void DeleteCriticalSection(DevCriticalSection* section) {
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}
void EnterCriticalSection(DevCriticalSection* section) {
  static_cast<std::recursive_mutex*>(section->lock)->lock();
}
int TryEnterCriticalSection(DevCriticalSection* section) {
  return static_cast<std::recursive_mutex*>(section->lock)->try_lock() ? 1 : 0;
}
void LeaveCriticalSection(DevCriticalSection* section) {
  static_cast<std::recursive_mutex*>(section->lock)->unlock();
}
