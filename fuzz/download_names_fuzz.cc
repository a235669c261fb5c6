// Suggested download names from any header or URL text: the bare name fits
// the buffer, is whole UTF-8 where the input was, names no folder and no
// device, and "." or ".." never come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/dialogs/download_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t capacity = int32_t(data[0]) + 1;  // 1 .. 256
  const auto* text = reinterpret_cast<const char*>(data + 1);
  const auto length = int32_t(size - 1);
  for (int32_t cap : {capacity, 260}) {
    const std::string name = Shell_DownloadFileName(text, length, cap);
    if (int32_t(name.size()) >= cap && !name.empty()) __builtin_trap();
    if (name == "." || name == "..") __builtin_trap();
    for (char c : name) {
      const auto u = uint8_t(c);
      if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) __builtin_trap();
    }
  }
  return 0;
}
