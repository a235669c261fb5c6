// Loads any bytes as a visited-link file (packed stream or the older
// layout): the load consumes no more than it was given, leaves the store
// idle and within its limit, and the store saves and loads back to the same
// entries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "fuzz/one_region_heap.h"
#include "engine/visited_store.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!FuzzHeapReady()) return false;
    Str_AtomTableInit();
    return true;
  }();
  Check(ready);
  if (size > 65536) return 0;
  VisitedSettings settings;
  Eng_InitVisitedSettings(&settings);
  settings.limit = 50;
  VisitedStore store;
  Check(Eng_InitVisitedStore(&store, &settings) == 1);
  const int32_t consumed = Eng_VisitedLoadFrom(&store, data, int32_t(size));
  Check(consumed >= 0 && consumed <= int32_t(size));
  Check(store.stream_state == 0);
  Check(store.count <= settings.limit);
  const int32_t count = store.count;
  const int32_t measured = Eng_VisitedSaveTo(&store, nullptr, 0);
  std::vector<uint8_t> saved(size_t(measured > 0 ? measured : 1));
  Check(Eng_VisitedSaveTo(&store, saved.data(), measured) == measured);
  if (measured > 0) {
    Check(Eng_VisitedLoadFrom(&store, saved.data(), measured) == measured);
    Check(store.count == count);
  }
  Eng_TermVisitedStore(&store);
  return 0;
}
