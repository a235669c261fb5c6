// The recent search texts and addresses as found in the install folder.
// Byte 0 picks the file: even the search-text archive "\QZ3.fnd", odd the
// address store "\QZ3.his"; the rest is the file. Traps when what a list
// loaded does not survive its own save and load.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/device.h"
#include "fuzz/device_root_support.h"
#include "device/process.h"
#include "shell/dialogs/common/recent_list.h"

namespace {

bool SetUpRoot() {
  static bool ready = [] {
    const std::string& root = FuzzDeviceRoot("/tmp/larkspan-recent-fuzz-XXXXXX");
    if (root.empty()) return false;
    Dev_SetModulePath(u"\\Larkspan\\browser.exe");
    std::filesystem::create_directories(root + "/files/Larkspan");
    return true;
  }();
  return ready;
}

template <class List>
void RoundTrip() {
  List list;
  list.Load();
  const int count = list.GetCount();
  list.Save();
  List again;
  again.Load();
  if (again.GetCount() != count) abort();
  for (POSITION a = list.GetHeadPosition(), b = again.GetHeadPosition(); a && b;)
    if (list.GetNext(a) != again.GetNext(b)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpRoot() || size == 0) return 0;
  const bool addresses = data[0] & 1;
  {
    const std::string file = FuzzDeviceRoot("") + "/files/Larkspan/" +
                             (addresses ? "QZ3.his" : "QZ3.fnd");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  if (addresses)
    RoundTrip<CBrowserURLList>();
  else
    RoundTrip<CBrowserSearchTextList>();
  return 0;
}
