// qz3Launcher's command lines: any text gives a plan or none without fault;
// a plan names a program that fits its buffer and ends where its form
// says (a quoted name at its quote, a plain one at a blank), and program and arguments are taken from the line as it
// stands (nothing added, nothing cut).
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(char16_t(data[i] | data[i + 1] << 8));
  // The exact switch reads the device's registry: it has a test of its own.
  if (line == kLauncherRunAtTime) return 0;
  LaunchPlan plan;
  if (!Launcher_Plan(line, &plan)) {
    if (!plan.program.empty() || !plan.arguments.empty()) __builtin_trap();
    return 0;
  }
  if (plan.program.empty() || plan.program.size() >= LAUNCHER_PATH_UNITS ||
      plan.arguments.size() >= LAUNCHER_ARGUMENT_UNITS)
    __builtin_trap();
  // Only the blank separates; a tab belongs to the name or argument.
  const size_t first = line.find_first_not_of(u' ');
  const bool quoted = first != std::u16string::npos && line[first] == u'"';
  // A quoted name ends at its closing quote; a plain one at a blank.
  if (quoted && plan.program.find(u'"') != std::u16string::npos) __builtin_trap();
  if (!quoted && plan.program.find(u' ') != std::u16string::npos) __builtin_trap();
  const size_t at = line.find(plan.program);
  if (at == std::u16string::npos) __builtin_trap();
  if (!plan.arguments.empty() &&
      line.compare(line.size() - plan.arguments.size(), plan.arguments.size(), plan.arguments) != 0)
    __builtin_trap();
  return 0;
}
