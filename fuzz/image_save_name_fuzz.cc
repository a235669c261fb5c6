// Names proposed for saving an image: any URL text and content type give a
// base name and an extension that hold no separator, drive colon or
// control character, a base name that is no run of dots, and a name of at
// most the decoded path's bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/browser_operations.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Safe(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kTypes[] = {"image/gif", "image/jpeg", "image/png", "image/bmp",
                                       "video/x-mng", "", "text/html"};
  const std::string url(reinterpret_cast<const char*>(data), size);
  const char* type = kTypes[size % (sizeof kTypes / sizeof kTypes[0])];
  std::string base, extension;
  Require(Shell_GetImageSaveName(url, type, &base, &extension) == 1);
  Require(Safe(base) && Safe(extension));
  Require(base.find_first_not_of('.') != std::string::npos || base.empty());
  Require(base.size() + extension.size() <= 259);
  Require(extension.empty() || extension[0] == '.');
  return 0;
}
