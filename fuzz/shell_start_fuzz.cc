// Classifies arbitrary command lines (UTF-16, two bytes a unit): never a
// fault, and the text a start takes from the line is a whole tail of it (less
// blanks after it and one closing quote of a quoted path, with the blanks
// inside that quote for a "-u" or "-m" path), so nothing of a path or URL is
// lost or made up; a URL starts with no blank unless it was quoted with it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/command_line.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
    if (unit == 0) break;  // the line ends at its NUL, as handed over
    line.push_back(unit);
  }
  const ShellStartRequest request = Shell_ParseCommandLine(line.c_str());
  const std::u16string& argument = request.argument.Str();
  switch (request.kind) {
    case SHELL_START_URL: {
      // Blanks before a URL are skipped, but a quoted one keeps its own.
      const size_t first = line.find_first_not_of(u' ');
      const bool quoted = first != std::u16string::npos && line[first] == u'"';
      Require(!argument.empty() && (argument[0] != u' ' || quoted));
      [[fallthrough]];
    }
    case SHELL_START_SHORTCUT:
    case SHELL_START_SAVED_PAGE: {
      const auto trimmed = [](std::u16string_view text) {
        while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
        return text;
      };
      const std::u16string_view tail = trimmed(line);
      const auto ends_with = [&](std::u16string_view text) {
        return argument.size() <= text.size() &&
               text.compare(text.size() - argument.size(), argument.size(), argument) == 0;
      };
      // A quoted path loses the blanks inside its closing quote as well.
      Require(ends_with(tail) || (!tail.empty() && tail.back() == u'"' &&
                                  (ends_with(tail.substr(0, tail.size() - 1)) ||
                                   ends_with(trimmed(tail.substr(0, tail.size() - 1))))));
      break;
    }
    case SHELL_START_HOME:
    case SHELL_START_CRUISE:
    case SHELL_START_NOTIFICATION:
    case SHELL_START_EMPTY:
      Require(argument.empty());
      break;
    default:
      Require(false);
  }
  // The scheduler's switch counts only alone.
  if (request.kind == SHELL_START_CRUISE && line.find(u"-a") == std::u16string::npos)
    Require(line.find(kShellRunAtTime) != std::u16string::npos);
  return 0;
}
