// A registry-style store file as found on disk. Traps when a store the
// loader accepted does not save to exactly its counted size, or when the
// saved file does not load again to the same size.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/device.h"
#include "fuzz/device_root_support.h"
#include "offline/regstore/regstore.h"

namespace {

const std::string* g_root = nullptr;

bool SetUpRoot() {
  g_root = &FuzzDeviceRoot("/tmp/larkspan-regstore-fuzz-XXXXXX");
  return !g_root->empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpRoot()) return 0;
  {
    std::ofstream out(*g_root + "/files/in.reg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  RegStore store;
  Store_InitRegStore(&store);
  Store_VerifyRegStoreFile("/in.reg");
  if (Store_LoadRegStore(&store, "/in.reg")) {
    const int32_t size_counted = Store_RegStoreFileSize(&store);
    if (Store_SaveRegStore(&store, "/out.reg", 0) != 1) abort();
    if (std::filesystem::file_size(*g_root + "/files/out.reg") != uintmax_t(size_counted)) abort();
    RegStore again;
    Store_InitRegStore(&again);
    if (Store_LoadRegStore(&again, "/out.reg") != 1) abort();
    if (Store_RegStoreFileSize(&again) != size_counted) abort();
    Store_ExportRegStoreText(&again, "/out.txt");
    Store_ClearRegStore(&again);
  } else if (Store_RegStoreFileSize(&store) != 4) {
    abort();
  }
  Store_ClearRegStore(&store);
  return 0;
}
