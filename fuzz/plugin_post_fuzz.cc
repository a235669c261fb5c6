// The header lines before a plug-in's POST body: every accepted header is
// a token name and a value without line ends or other control bytes, and
// the body is a tail of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/plugin_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const char* text = reinterpret_cast<const char*>(data);
  if (!Plg_ReadPostBuffer(size ? text : nullptr, uint32_t(size), &headers, &body)) return 0;
  if (body.size() > size || std::string(text + (size - body.size()), body.size()) != body)
    __builtin_trap();
  for (auto& [name, value] : headers) {
    if (name.empty()) __builtin_trap();
    for (unsigned char c : name)
      if (c <= ' ' || c == ':' || c >= 0x7F) __builtin_trap();
    for (unsigned char c : value)
      if ((c < ' ' && c != '\t') || c == 0x7F) __builtin_trap();
  }
  return 0;
}
