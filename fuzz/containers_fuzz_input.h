// What the container fuzz targets share: one small engine heap, the input
// read as a stream of bytes (zeros past the end) and a check that stops the
// run on a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"

struct FuzzInput {
  const uint8_t* data;  // the fuzzer's bytes
  size_t size;          // their count
  size_t at = 0;        // next byte to take
  uint32_t Take() { return at < size ? data[at++] : 0; }
  int32_t Take32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | Take();
    return static_cast<int32_t>(v);
  }
  bool Done() const { return at >= size; }
};

inline void Require(bool ok) {
  if (!ok) std::abort();
}

// Sets up a heap of 400 pages on the first call; later calls do nothing.
inline void FuzzEnsureHeap() {
  static void* base = [] {
    MemRegion region = {nullptr, 400 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Require(base != nullptr);
}
