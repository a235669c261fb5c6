// Registry hive images: the reader must refuse damaged input cleanly, and an
// image it accepts must be read the same way again.
#include <cstddef>
#include <cstdint>

#include "device/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int first = Dev_CheckHiveImage(data, size);
  if (Dev_CheckHiveImage(data, size) != first) __builtin_trap();
  return 0;
}
