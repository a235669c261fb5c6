/*
 * Keeps a recent figure for free physical memory so that IsBelowLimit can answer from atomics
 * alone. Start takes the first sample itself and creates the thread suspended, resuming it once
 * the fields are set. The thread waits on the event with the period as timeout: a timeout brings
 * another sample, a signal ends the loop. Stop sets the flag and the event, waits for the thread
 * and deletes its object.
 */
#include "shell/memory_monitor.h"

#include "device/kernel.h"
#include "device/system.h"

MemoryMonitor::MemoryMonitor(uint32_t period_ms)
    : m_period(period_ms ? period_ms : kPeriodMs), m_wake(FALSE, FALSE) {}

MemoryMonitor::~MemoryMonitor() {
  Stop();
}

uint32_t MemoryMonitor::FreeBytes() {
  DevMemoryStatus status{};
  GlobalMemoryStatus(&status);
  return status.avail_physical > UINT32_MAX ? UINT32_MAX : uint32_t(status.avail_physical);
}

int MemoryMonitor::Start(uint32_t limit_mb) {
  m_lock.Lock();
  if (!m_running.load()) {
    // Megabytes past the word's range would wrap to a small limit: the
    // word's top stands for them (a sample is capped there as well).
    m_limit.store(limit_mb >= 4096 ? UINT32_MAX : limit_mb << 20);
    m_free.store(FreeBytes());
    m_stopping.store(0);
    CWinThread* thread =
        AfxBeginThread(&MemoryMonitor::Thread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread) {
      m_running.store(1);
      // A Stop with no thread waiting leaves the event set, and the new thread would end at its
      // first wait.
      m_wake.ResetEvent();
      // Stop waits on this object's handle and deletes it, so it must outlive the thread.
      thread->m_bAutoDelete = FALSE;
      m_thread = thread;
      thread->ResumeThread();
    }
  }
  m_lock.Unlock();
  return 0;
}

int MemoryMonitor::Stop() {
  m_stopping.store(1);
  m_wake.SetEvent();
  m_lock.Lock();
  CWinThread* thread = m_thread;
  m_thread = nullptr;
  m_lock.Unlock();
  if (thread) {
    WaitForSingleObject(thread->m_hThread, INFINITE);
    delete thread;
  }
  m_running.store(0);
  return 1;
}

BOOL MemoryMonitor::IsBelowLimit() const {
  if (!m_running.load(std::memory_order_relaxed)) return FALSE;
  return m_free.load(std::memory_order_relaxed) < m_limit.load(std::memory_order_relaxed) ? TRUE
                                                                                          : FALSE;
}

UINT MemoryMonitor::Thread(void* parameter) {
  auto* self = static_cast<MemoryMonitor*>(parameter);
  if (!self) return 1;
  // A sample each period until Stop sets the event.
  while (!self->m_wake.Lock(self->m_period) && !self->m_stopping.load())
    self->m_free.store(FreeBytes(), std::memory_order_relaxed);
  self->m_running.store(0);
  return 0;
}
