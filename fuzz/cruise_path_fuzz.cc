// Saved pages' paths from arbitrary URLs: the path is empty (not http or
// https) or lies below the save folder: no "." or ".." segment, no "\",
// none of the characters a device file name cannot hold.
#include <cstdint>
#include <string>

#include "fuzz/net_fuzz_support.h"
#include "offline/cruise/cruise_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpNetFuzzHeap();
  if (!ready || size > 1 << 12) return 0;
  SetFuzzInput(data, size);
  const std::string base = "/My Documents/psv";
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string path = Cruise_MapUrlToPath(base, url.c_str());
  if (path.empty()) return 0;
  Require(path.compare(0, base.size() + 1, base + "/") == 0);
  const std::string below = path.substr(base.size() + 1);
  Require(below.find('\\') == std::string::npos);
  Require(below.find_first_of("%&|<>:*\"") == std::string::npos);
  size_t at = 0;
  for (;;) {
    const size_t end = below.find('/', at);
    const std::string segment = below.substr(at, end == std::string::npos ? end : end - at);
    Require(segment != "." && segment != ".." && !segment.empty());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return 0;
}
