// Engine paths to device paths: whatever the text, a mapped path has no "."
// or ".." name left and no "/" or "|", so it cannot leave the device root.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "port/files.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap || size > 4096) return 0;
  std::string path(reinterpret_cast<const char*>(data), size);
  char* native = Port_PathToNative(path.c_str());
  if (!native) return 0;
  std::string mapped = native;
  free(native);
  Require(mapped.size() <= strlen(path.c_str()));
  Require(mapped.find('/') == std::string::npos && mapped.find('|') == std::string::npos);
  size_t start = 0;
  for (;;) {
    size_t end = mapped.find('\\', start);
    std::string name = mapped.substr(start, end == std::string::npos ? end : end - start);
    Require(name != "." && name != "..");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
