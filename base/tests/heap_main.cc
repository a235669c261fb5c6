// Test main for programs that use the engine heap: one heap of the shell's
// size for the whole run, as in the program.
#include <gtest/gtest.h>

#include "base/mem.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  MemRegion region = {nullptr, 26214400};
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 2;
  int result = RUN_ALL_TESTS();
  Mem_TermHeap(&region, -1);
  return result;
}
