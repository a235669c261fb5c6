// What the HTTP client's fuzz targets share: a check that aborts with the
// line that failed, and the engine heap set up once per process.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/mem.h"

#define Require(ok)                                                              \
  do {                                                                           \
    if (!(ok)) {                                                                 \
      std::fprintf(stderr, "%s: check failed at line %d\n", __FILE__, __LINE__); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

inline bool SetUpNetFuzzHeap() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}
