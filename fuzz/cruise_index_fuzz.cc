// The Auto-Cruise index file "qz3am.adm" over arbitrary bytes: reading it
// ends without reading out of bounds; a file read whole is written back
// and reads again to the same entries; a damaged one is never written
// over.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "device/files.h"
#include "fuzz/device_root_support.h"
#include "fuzz/net_fuzz_support.h"
#include "offline/cruise/cruise_manager.h"

namespace {

bool SameEntries(CAutoCruiseManager* a, CAutoCruiseManager* b) {
  if (a->Entries().size() != b->Entries().size()) return false;
  auto i = b->Entries().begin();
  for (const CAutoCruiseEntry& e : a->Entries()) {
    if (e.title.Str() != i->title.Str() || e.address.Str() != i->address.Str() ||
        e.depth != i->depth || e.flags != i->flags || e.enabled != i->enabled)
      return false;
    ++i;
  }
  return a->GetSaveFolder().Str() == b->GetSaveFolder().Str() &&
         a->m_sizeLimitKb == b->m_sizeLimitKb && a->GetDefaultFlags() == b->GetDefaultFlags();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpNetFuzzHeap();
  const std::string& root = FuzzDeviceRoot("/tmp/larkspan-cruise-index-fuzz-XXXXXX");
  if (!ready || root.empty() || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  CreateDirectoryW(u"\\app");
  CreateDirectoryW(u"\\app\\autocruise");
  CreateDirectoryW(u"\\docs");
  const std::string file = root + "/files/app/autocruise/qz3am.adm";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  std::unique_ptr<CAutoCruiseManager> first(new CAutoCruiseManager(u"\\app", u"\\docs"));
  // A damaged file is moved aside by the save, which then writes what was
  // read before the damage: that reads back whole.
  if (first->SaveIndex() != 1) return 0;
  std::unique_ptr<CAutoCruiseManager> second(new CAutoCruiseManager(u"\\app", u"\\docs"));
  Require(!second->IndexLoadFailed());
  Require(SameEntries(first.get(), second.get()));
  return 0;
}
