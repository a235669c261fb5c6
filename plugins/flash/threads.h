// The Flash port's threads and mutexes. Everything runs on the
// user-interface thread: mutexes do nothing, and a thread object keeps
// only its bookkeeping. A started thread reports itself running, but no
// thread is made and its function never runs; stopping it waits out its
// time-out (about 120 ms of engine time for the destructor's 2000).
#pragma once

#include <cstdint>

using FlashThreadFn = void* (*)(void* argument);

intptr_t* Flash_MutexInit(intptr_t* mutex, int32_t recursive);
void Flash_MutexDestroy(intptr_t* mutex);
// The core's yield, wake-up and scheduling hooks: nothing to do.
void Flash_ThreadYield();
void Flash_ThreadWake(void* object);

class TSafeThread {
 public:
  TSafeThread();
  ~TSafeThread();
  TSafeThread(const TSafeThread&) = delete;
  TSafeThread& operator=(const TSafeThread&) = delete;

  void Start(FlashThreadFn function, void* argument);
  int IsRunning();
  // 1 when the thread is not running; 0 once the time-out (in 1/60 000 of
  // a minute of engine time, as the core counts it) has passed.
  int Stop(int32_t timeout);

  int32_t stop_requested = 0;
  intptr_t mutex = 0;
  int32_t running = 0;
  FlashThreadFn function = nullptr;
  void* argument = nullptr;
  intptr_t reserved = 0;
};

// The core's holder of its connection worker.
struct TSafeThreadHolder {
  TSafeThread* thread;
};
