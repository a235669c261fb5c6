// The memory monitor: a worker thread samples the device's free physical
// memory once a second into one word, and the user-interface thread asks,
// without a lock or a system call, whether that sample is below the limit
// (the "MemoryLimit" preference, in megabytes). The browser core asks
// before each idle pass of the engine's pump and stops the loads when it
// is.
//
// Does not: call the engine or any window from its thread. Stop waits for
// the thread to end, so a Start right after a Stop always starts afresh
// with the new limit.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/framework/afxwin.h"

class MemoryMonitor {
 public:
  static constexpr uint32_t kPeriodMs = 1000;  // between samples

  explicit MemoryMonitor(uint32_t period_ms = kPeriodMs);
  ~MemoryMonitor();
  MemoryMonitor(const MemoryMonitor&) = delete;
  MemoryMonitor& operator=(const MemoryMonitor&) = delete;

  // Starts sampling with the limit (megabytes) unless the monitor runs
  // (then the limit stays); the first sample is taken at once. 0.
  int Start(uint32_t limit_mb);
  // Ends the sampling and waits for the thread. 1.
  int Stop();
  // 1 while the monitor runs and the last sample is below the limit; two
  // loads, nothing else.
  BOOL IsBelowLimit() const;

  uint32_t Sample() const { return m_free.load(std::memory_order_relaxed); }
  uint32_t Limit() const { return m_limit.load(std::memory_order_relaxed); }

 private:
  static UINT Thread(void* monitor);
  static uint32_t FreeBytes();

  const uint32_t m_period;                   // ms between samples
  std::atomic<uint32_t> m_free{0};           // bytes, the last sample
  std::atomic<uint32_t> m_limit{0};          // bytes; written by Start only
  std::atomic<int32_t> m_running{0};         // 1 while the thread samples
  std::atomic<int32_t> m_stopping{0};        // the thread is to end
  CEvent m_wake;                             // auto-reset: set by Stop
  CWinThread* m_thread = nullptr;            // the running thread (not auto-deleted), or null
  CCriticalSection m_lock;                   // Start against the thread's end
};
