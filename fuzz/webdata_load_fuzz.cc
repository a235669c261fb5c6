// Loads any bytes as a web-data file: the load consumes no more than it was
// given, leaves the store idle, within its limit and with two-way pair
// links; what it kept saves and loads back to the same number of entries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "fuzz/one_region_heap.h"
#include "offline/webdata/webdata.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t Entries(const WebDataStore& store) {
  int32_t n = 0;
  for (const WebDataEntry* e = store.most_recent; e; e = e->older) {
    if (e->password) Check(e->password->user == e);
    if (e->user) Check(e->user->password == e);
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(FuzzHeapReady());
  if (size > 65536) return 0;
  WebDataStore store;
  Check(Store_InitWebData(&store) == 1);
  const int32_t consumed = Store_LoadWebData(&store, data, int32_t(size));
  Check(consumed >= 0 && consumed <= int32_t(size));
  Check(store.load_state == WD_LOAD_IDLE && store.load == nullptr);
  Check(store.count <= store.limit);
  const int32_t entries = Entries(store);
  const int32_t measured = Store_SaveWebData(&store, nullptr, 0);
  Check(measured >= 0);
  if (measured > 0) {
    std::vector<uint8_t> saved(static_cast<size_t>(measured));
    Check(Store_SaveWebData(&store, saved.data(), measured) == measured);
    WebDataStore again;
    Check(Store_InitWebData(&again) == 1);
    Check(Store_LoadWebData(&again, saved.data(), measured) == measured);
    Check(Entries(again) == entries);
    Store_TermWebData(&again);
  }
  Store_TermWebData(&store);
  return 0;
}
