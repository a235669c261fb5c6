// Thread bookkeeping of the Flash port.

#include "plugins/flash/threads.h"

#include "plugins/flash/call_context.h"
#include "plugins/flash/port_text.h"

intptr_t* Flash_MutexInit(intptr_t* mutex, int32_t) {
  return mutex;
}

void Flash_MutexDestroy(intptr_t*) {}
void Flash_ThreadYield() {}
void Flash_ThreadWake(void*) {}

TSafeThread::TSafeThread() {
  Flash_MutexInit(&mutex, 0);
}

TSafeThread::~TSafeThread() {
  Stop(2000);
  Flash_MutexDestroy(&mutex);
}

void TSafeThread::Start(FlashThreadFn fn, void* arg) {
  Flash_DebugLog("TSafeThread::Start");
  function = fn;
  argument = arg;
  FlashCallContext* c = Flash_GetCallContext();
  if (c->thread_request) c->thread_request = 0;
  if (c->threads_off) {
    Flash_DebugLog("Warning: pthread_create shut off in Communicator");
    running = 0;
  } else {
    running = 1;
  }
}

int TSafeThread::IsRunning() {
  return running;
}

int TSafeThread::Stop(int32_t timeout) {
  stop_requested = 1;
  // Elapsed engine ms, taken modulo 2^32 so the tick wrap does not end the
  // wait early, scaled in 64 bits so it never overflows.
  const uint32_t start = Flash_GetTicks();
  for (;;) {
    if (running == 0) {
      Flash_DebugLog("TSafeThread::Stop done");
      return 1;
    }
    Flash_ThreadYield();
    const uint64_t elapsed = uint64_t(uint32_t(Flash_GetTicks() - start)) * 1000 / 60;
    if (elapsed >= uint64_t(int64_t(timeout) < 0 ? 0 : timeout)) {
      Flash_DebugLog("TSafeThread::Stop timeout");
      return 0;
    }
  }
}
