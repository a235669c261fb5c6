// Reads an Internet shortcut from arbitrary bytes: the URL found never
// holds a line end, and writing it again reads back as what the writer
// stored.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "shell/dialogs/url_shortcut.h"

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
  if (!heap || size > 65536) return 0;
  CString url(u"stale");
  int found = Shell_ParseUrlShortcut(data, size, &url);
  Require(found == 0 || found == 1);
  if (!found) {
    Require(url.IsEmpty());
    return 0;
  }
  Require(url.Find(u'\r') < 0 && url.Find(u'\n') < 0);
  // What the writer would store for it reads back unchanged.
  CString target = Shell_UrlShortcutTarget(url);
  std::string text = Dev_Utf16ToUtf8(target.Str());
  if (Dev_Utf8ToUtf16(text) != target.Str()) return 0;  // not valid UTF-16 to begin with
  std::string file = "[InternetShortcut]\r\nURL=" + text + "\r\n";
  CString back;
  Require(Shell_ParseUrlShortcut(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                 &back) == 1);
  Require(back == target);
  return 0;
}
