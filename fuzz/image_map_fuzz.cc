// Parses any bytes as an image-map area's shape and coordinates, then asks
// for the area at points around them: the parser keeps within the texts,
// keeps a count the shape allows, orders a rectangle's edges, and the hit
// tests answer without overflow.
//
// Input: one byte splitting the rest into the shape text and the coords
// text, then the texts.
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"
#include "base/strings.h"
#include "engine/image_maps.h"
#include "engine/page.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 256 * 4096};
    void* heap = Mem_InitHeapOverRegions(&region, -1);
    Str_AtomTableInit();
    return heap;
  }();
  Check(base != nullptr);
  if (size < 1 || size > 2048) return 0;
  const int32_t rest = int32_t(size - 1);
  const int32_t split = rest == 0 ? 0 : data[0] % (rest + 1);
  const char* shape = reinterpret_cast<const char*>(data + 1);
  const char* coords = shape + split;
  // A page with only its name index.
  PageObject page{};
  if (!Coll_TreeInit(&page.store)) return 0;
  page.flags = PAGE_LISTS;
  page.image_maps = Coll_TreeNewNodeZeroed(&page.store, 0);
  const CellRef map = Page_AddElementName(&page, "m", 1, NAME_NAME | NAME_MAP, 1, 0);
  if (page.image_maps != 0 && map != 0) {
    const CellRef area =
        Page_AddMapArea(&page, map, 2, shape, split, coords, rest - split, data[0] & 1, 0);
    if (area != 0) {
      const MapArea* a = Page_MapAreaRecord(&page, area);
      Check(a->shape >= AREA_DEFAULT && a->shape <= AREA_POLY);
      Check(a->count >= 0 && a->count <= AREA_MAX_POLY && (a->shape != AREA_POLY ||
                                                          (a->count >= 6 && a->count % 2 == 0)));
      if (a->shape == AREA_RECT) Check(a->coords[0] <= a->coords[2] && a->coords[1] <= a->coords[3]);
      for (int32_t i = 0; i < a->count; ++i)
        Check(a->coords[i] >= -32768 && a->coords[i] <= 32767);
      const int32_t points[][2] = {{0, 0}, {-32768, 32767}, {32767, -32768}, {100, 100}};
      const ImageSizes sizes{7, 3, 14, 1};
      for (const auto& p : points) {
        Page_MapAreaAtPoint(&page, map, p[0], p[1], nullptr);
        Page_MapAreaAtPoint(&page, map, p[0], p[1], &sizes);
      }
    }
    Page_ReleaseNameIndex(&page);
  }
  Coll_TreeTerm(&page.store);
  Coll_CellPoolFree(&page.store.pool);
  return 0;
}
