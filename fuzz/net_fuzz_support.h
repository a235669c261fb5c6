// What the network fuzz targets share: a check that aborts with the line
// that failed and the input being run (in hex, when the target named it with
// SetFuzzInput), and the engine heap set up once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/mem.h"

inline const uint8_t* g_fuzz_input;
inline size_t g_fuzz_input_size;

inline void SetFuzzInput(const uint8_t* data, size_t size) {
  g_fuzz_input = data;
  g_fuzz_input_size = size;
}

[[noreturn]] inline void FailFuzzCheck(const char* file, int line) {
  std::fprintf(stderr, "%s: check failed at line %d\n", file, line);
  for (size_t i = 0; i < g_fuzz_input_size; ++i) std::fprintf(stderr, "%02x", g_fuzz_input[i]);
  if (g_fuzz_input_size) std::fprintf(stderr, "\n");
  std::abort();
}

#define Require(ok)                                    \
  do {                                                 \
    if (!(ok)) FailFuzzCheck(__FILE__, __LINE__);      \
  } while (0)

inline bool SetUpNetFuzzHeap() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}
