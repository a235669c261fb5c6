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
    // A limit past the word's range is no limit a sample could fall under.
    m_limit.store(limit_mb >= 4096 ? UINT32_MAX : limit_mb << 20);
    m_free.store(FreeBytes());
    m_stopping.store(0);
    m_resting.store(0);
    m_asked.store(0);
    CWinThread* thread =
        AfxBeginThread(&MemoryMonitor::Thread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread) {
      m_running.store(1);
      m_wake.ResetEvent();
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
  m_resting.store(0);
  return 1;
}

BOOL MemoryMonitor::IsBelowLimit() const {
  if (!m_running.load(std::memory_order_relaxed)) return FALSE;
  // One store per period at most: the check runs on every idle pass.
  if (!m_asked.load(std::memory_order_relaxed)) m_asked.store(1, std::memory_order_relaxed);
  if (m_resting.load(std::memory_order_relaxed) && m_resting.exchange(0)) {
    // The sample is as old as the rest: take one now, and the thread takes
    // them again from here.
    m_free.store(FreeBytes(), std::memory_order_relaxed);
    m_wake.SetEvent();
  }
  return m_free.load(std::memory_order_relaxed) < m_limit.load(std::memory_order_relaxed) ? TRUE
                                                                                          : FALSE;
}

UINT MemoryMonitor::Thread(void* parameter) {
  auto* self = static_cast<MemoryMonitor*>(parameter);
  if (!self) return 1;
  for (;;) {
    const bool woken = self->m_wake.Lock(self->m_resting.load() ? INFINITE : self->m_period);
    if (self->m_stopping.load()) break;
    if (woken) continue;  // a check ended the rest and sampled
    if (self->m_asked.exchange(0)) {
      self->m_free.store(FreeBytes(), std::memory_order_relaxed);
    } else {
      // Nobody asked for a whole period: nothing reads the sample until a
      // check comes, and that check samples itself.
      self->m_resting.store(1);
    }
  }
  self->m_running.store(0);
  return 0;
}
