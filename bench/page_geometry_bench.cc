// Page geometry: the image-map point tests a tap runs through (a 50-point
// polygon, the largest kept, and a circle), and the scroll arithmetic every
// key press and wheel step runs (clamping a scroll, the delta that brings a
// rectangle into view).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/image_maps.h"
#include "engine/viewport.h"

namespace {

// A MapArea with room for its coordinates.
std::vector<int32_t> AreaWords(int32_t shape, const std::vector<int32_t>& coords) {
  std::vector<int32_t> words((sizeof(MapArea) + sizeof(int32_t) * coords.size()) /
                                 sizeof(int32_t) + 1);
  MapArea* a = reinterpret_cast<MapArea*>(words.data());
  a->shape = shape;
  a->element = 0;
  a->has_link = 1;
  a->no_link = 0;
  a->count = int32_t(coords.size());
  for (size_t i = 0; i < coords.size(); ++i) a->coords[i] = coords[i];
  return words;
}

// A 25-point star-like outline around (100, 100).
std::vector<int32_t> Star() {
  static constexpr int32_t kDx[] = {0, 31, 59, 81, 95, 100, 95, 81, 59, 31, 0, -31, -59,
                                    -81, -95, -100, -95, -81, -59, -31, 0, 31, 59, 81, 95};
  static constexpr int32_t kDy[] = {100, 95, 81, 59, 31, 0, -31, -59, -81, -95, -100, -95, -81,
                                    -59, -31, 0, 31, 59, 81, 95, 100, 95, 81, 59, 31};
  std::vector<int32_t> coords;
  for (int i = 0; i < AREA_MAX_POLY / 2; ++i) {
    const int32_t r = (i % 2 == 0) ? 90 : 40;
    coords.push_back(100 + kDx[i] * r / 100);
    coords.push_back(100 + kDy[i] * r / 100);
  }
  return coords;
}

// Argument: the area's shape (AREA_POLY with 50 coordinates, or a circle).
void BM_AreaHit(benchmark::State& state) {
  const int32_t shape = int32_t(state.range(0));
  const std::vector<int32_t> words =
      AreaWords(shape, shape == AREA_POLY ? Star() : std::vector<int32_t>{100, 100, 50});
  const MapArea* area = reinterpret_cast<const MapArea*>(words.data());
  int32_t x = 0;
  for (auto _ : state) {
    x = (x + 7) % 200;
    benchmark::DoNotOptimize(Page_AreaContainsPoint(area, x, 100));
  }
}
BENCHMARK(BM_AreaHit)->Arg(AREA_POLY)->Arg(AREA_CIRCLE);

Viewport Document() {
  Viewport vp{};
  vp.client_width = 240;
  vp.client_height = 300;
  vp.document_width = 240;
  vp.document_height = 20000;
  return vp;
}

void BM_ClampScroll(benchmark::State& state) {
  const Viewport vp = Document();
  int32_t dy = -500;
  for (auto _ : state) {
    dy = dy > 500 ? -500 : dy + 37;
    int32_t x, y;
    Page_ClampScroll(&vp, 0, dy, &x, &y);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_ClampScroll);

void BM_ScrollDeltaForRect(benchmark::State& state) {
  Viewport vp = Document();
  vp.scroll_y = 1000;
  Rect r{10, 0, 50, 20};
  for (auto _ : state) {
    r.y = r.y > 2000 ? 0 : r.y + 41;
    int32_t dx, dy;
    Page_ScrollDeltaForRect(&vp, &r, &dx, &dy);
    benchmark::DoNotOptimize(dy);
  }
}
BENCHMARK(BM_ScrollDeltaForRect);

}  // namespace
