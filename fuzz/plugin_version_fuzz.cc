// A plug-in library's file: the section reader answers a span inside the
// input or nothing, and every version-block lookup stays inside its block
// (the input as an ELF image, and the input as a bare block).
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/plugin_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0, length = 0;
  const uint8_t* block = data;
  size_t block_size = size;
  if (Plg_FindElfSection(data, size, kPluginVersionSection, &offset, &length)) {
    if (offset > size || length > size - offset) __builtin_trap();
    block = data + offset;
    block_size = length;
  }
  static const char* const kKeys[] = {
      "\\", "\\StringFileInfo\\040904e4\\ProductName", "\\StringFileInfo\\040904E4\\MIMEType",
      "\\StringFileInfo\\041104b0\\FileExtents", "\\StringFileInfo\\", "\\Other"};
  std::string value;
  for (const char* key : kKeys) {
    Plg_QueryVersionValue(block, block_size, key, &value);
    if (block != data) Plg_QueryVersionValue(data, size, key, &value);
  }
  return 0;
}
