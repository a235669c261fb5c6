#ifndef LARKSPAN_SHELL_TESTS_SMIL_SERVER_H_
#define LARKSPAN_SHELL_TESTS_SMIL_SERVER_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace shelltest {

// The command that serves `folder` to the SMIL page tests
// (shell/tests/data/smil_server.py: the images the presentations show are
// made there at start; `log`, when given, gets each request's path). Empty
// without the source tree.
inline std::vector<std::string> SmilServer(const std::string& folder, const std::string& log = "") {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  if (source == nullptr) return {};
  return {"python3", std::string(source) + "/shell/tests/data/smil_server.py", folder,
          log.empty() ? "-" : log, "{port}"};
}

}  // namespace shelltest

#endif  // LARKSPAN_SHELL_TESTS_SMIL_SERVER_H_
