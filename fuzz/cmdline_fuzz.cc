// Command lines: any text splits without fault, and joining the arguments
// again gives a line that splits into the same arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(char16_t(data[i] | data[i + 1] << 8));
  for (bool program : {false, true}) {
    auto arguments = Dev_SplitCommandLine(line, program);
    if (program) continue;  // the program's name has no quoting rule to undo
    if (Dev_SplitCommandLine(Dev_JoinCommandLine(arguments), false) != arguments) __builtin_trap();
  }
  return 0;
}
