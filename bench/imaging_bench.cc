// The hot pixel paths in megapixels per second ("items" below): a decoded
// 32-bit frame converted once to the 16-bit display formats, the rasteriser's
// 32-to-16-bit packer, drawing a converted frame, and the nearest and
// smoothing resamplers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "imaging/pixel_pack.h"
#include "imaging/pixel_surface.h"

namespace {

// The first call sets up the heap, which must exist before the registry is initialised. The region
// is 26214400 bytes (25 MiB) with a null base. Later calls return the same registry, so a setting
// changed through it is shared by all surfaces here.
PixelFormatRegistry* Registry() {
  static PixelFormatRegistry* registry = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    static PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return &r;
  }();
  return registry;
}

// A surface of a screen-sized photo-like gradient, every row ready.
void MakeFrame(PixelSurface* s, int32_t code, int32_t width, int32_t height) {
  Pix_InitSurface(s, Registry());
  Pix_SetFormat(s, code);
  Pix_SetSize(s, width, height);
  if (!Pix_AllocPixels(s)) std::abort();
  s->ready_rows = height;
  uint8_t* plane;
  uint8_t* pixels = Pix_Lock(s, &plane, nullptr);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Each colour term is masked to 8 bits and wraps. At x = 10, y = 3 the terms are 73, 9 and
      // 9, giving 0x490909; the top byte becomes 0xFF only where x + y is a multiple of 17.
      uint32_t word = ((x * 7 + y) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | ((y * 3) & 0xFF);
      if ((x + y) % 17 == 0) word |= 0xFF000000;
      uint8_t* at = pixels + static_cast<int64_t>(y) * s->stride + x * s->format->bytes_per_pixel;
      // Copies the word's first bytes_per_pixel bytes, so the format may use at most four. On a
      // little-endian host a two-byte format takes the low half: 0x490909 is stored as 0x0909.
      std::memcpy(at, &word, s->format->bytes_per_pixel);
      // The plane has one byte per pixel and rows exactly width bytes apart, whereas pixel rows
      // are stride bytes apart.
      if (plane) plane[y * width + x] = static_cast<uint8_t>(word >> 24);
    }
  }
  Pix_Unlock(s);
}

// Conversion changes the surface itself, so each round needs a new frame. Building and freeing it
// happen with the clock paused.
void Convert(benchmark::State& state, int32_t from, int32_t to) {
  const int32_t width = 480, height = 640;
  for (auto _ : state) {
    state.PauseTiming();
    PixelSurface s;
    MakeFrame(&s, from, width, height);
    state.ResumeTiming();
    if (!Pix_ConvertFormat(&s, to)) state.SkipWithError("conversion failed");
    state.PauseTiming();
    Pix_FreePixels(&s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_Convert32To565(benchmark::State& state) {
  Convert(state, 1, 4);
}
void BM_Convert32To565Plane(benchmark::State& state) {
  Convert(state, 2, 8);
}
void BM_Convert32To1555Key(benchmark::State& state) {
  Convert(state, 2, 6);
}

void BM_PackPixels32To16(benchmark::State& state) {
  const int32_t width = 480, height = 640;
  std::vector<uint8_t> source(size_t{4} * width * height), work(source.size());
  std::vector<uint8_t> plane(size_t{1} * width * height);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    state.PauseTiming();
    // The packer gets a writable buffer, so it is refilled before each round to keep the input
    // identical.
    std::memcpy(work.data(), source.data(), source.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(Ras_PackPixels32To16(2, width, height, work.data(), plane.data()));
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_DrawKeyed565(benchmark::State& state) {
  PixelSurface source, screen;
  MakeFrame(&source, 2, 480, 640);
  // Converted once before the loop, so the timed rounds contain only drawing.
  Pix_ConvertFormat(&source, 8);
  MakeFrame(&screen, 4, 480, 640);
  Rect clip = {0, 0, 480, 640};
  for (auto _ : state) Pix_DrawInto(&source, 0, 0, &screen, &clip);
  state.SetItemsProcessed(state.iterations() * 480 * 640);
  Pix_FreePixels(&source);
  Pix_FreePixels(&screen);
}

// Resampling a 960 x 1280 frame of format 9 to the given size; items are
// destination pixels.
void Resample(benchmark::State& state, int32_t smoothing, int32_t width, int32_t height) {
  PixelSurface source;
  MakeFrame(&source, 9, 960, 1280);
  // Smoothing lives in the shared registry, not in the surface. It is put back to 0 after the loop
  // so that benchmarks run later do not inherit it.
  Registry()->smoothing = smoothing;
  for (auto _ : state) {
    // The output is new in each round, so its setup and release count towards the time.
    PixelSurface out;
    Pix_InitSurface(&out, Registry());
    if (!Pix_ScaleTo(&source, width, height, &out)) state.SkipWithError("resample failed");
    Pix_FreePixels(&out);
  }
  Registry()->smoothing = 0;
  state.SetItemsProcessed(state.iterations() * width * height);
  Pix_FreePixels(&source);
}

void BM_ResampleNearest(benchmark::State& state) {
  Resample(state, 0, 240, 320);
}
// Shrinks four times in each direction, so 16 source pixels stand behind each destination pixel.
void BM_ResampleBoxAverage(benchmark::State& state) {
  Resample(state, 1, 240, 320);
}
// Same smoothing setting as the box case; only the target differs, at three quarters of the source
// size each way.
void BM_ResampleBilinear(benchmark::State& state) {
  Resample(state, 1, 720, 960);
}

}  // namespace

BENCHMARK(BM_Convert32To565);
BENCHMARK(BM_Convert32To565Plane);
BENCHMARK(BM_Convert32To1555Key);
BENCHMARK(BM_PackPixels32To16);
BENCHMARK(BM_DrawKeyed565);
BENCHMARK(BM_ResampleNearest);
BENCHMARK(BM_ResampleBoxAverage);
BENCHMARK(BM_ResampleBilinear);
