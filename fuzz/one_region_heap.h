// The heap of every input of a fuzz target: one region of 4 MiB, set up on
// the first call.
#pragma once

#include "base/mem.h"

// False when the heap could not be set up.
inline bool FuzzHeapReady() {
  static void* heap = [] {
    MemRegion region = {nullptr, 1024 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  return heap != nullptr;
}
