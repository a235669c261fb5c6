// SMIL transition renderers per frame at 480 x 640 in the 16-bit display
// format (1555) and, for the fades, the 32-bit format, against the cost of
// copying the whole surface once (Pix_CopyPixels) in the same run: the
// "frames" rate of each renderer over the copy's rate is the ratio to read.
// One iteration is a whole transition of 100 frames (1 % a frame), so the
// incremental wipes are measured as they run, band by band.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "imaging/pixel_surface.h"
#include "smil/transition_effects.h"

namespace {

constexpr int32_t kWidth = 480, kHeight = 640, kFrames = 100;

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

void MakePicture(PixelSurface* s, int32_t format, uint32_t seed) {
  Pix_InitSurface(s, Registry());
  Pix_SetFormat(s, format);
  Pix_SetSize(s, kWidth, kHeight);
  if (!Pix_AllocPixels(s)) std::abort();
  s->ready_rows = kHeight;
  uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t word = ((x * 7 + y + seed) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | ((y * 3) & 0xFF);
      if (s->format->bytes_per_pixel == 2) word &= 0x7FFF;
      std::memcpy(pixels + int64_t(y) * s->stride + x * s->format->bytes_per_pixel, &word,
                  s->format->bytes_per_pixel);
    }
  Pix_Unlock(s);
}

struct Pictures {
  PixelSurface s1, s2, t;
  explicit Pictures(int32_t format) {
    MakePicture(&s1, format, 1);
    MakePicture(&s2, format, 2);
    MakePicture(&t, format, 3);
  }
  ~Pictures() {
    Pix_FreePixels(&s1);
    Pix_FreePixels(&s2);
    Pix_FreePixels(&t);
  }
};

void Transition(benchmark::State& state, int32_t type, int32_t subtype, bool outgoing,
                int32_t format) {
  Pictures p(format);
  for (auto _ : state) {
    int32_t last = 0;
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
      (outgoing ? Smil_DrawTransitionOut : Smil_DrawTransitionIn)(type, subtype, 0x204080, &p.s1,
                                                                  &p.s2, &p.t, last, frame);
      last = frame;
    }
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// The yardstick: one whole-surface copy a frame.
void BM_WholeSurfaceCopy(benchmark::State& state) {
  Pictures p(6);
  for (auto _ : state) {
    for (int32_t frame = 1; frame <= kFrames; ++frame) Pix_CopyPixels(&p.s1, &p.t);
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeSurfaceCopy)->Unit(benchmark::kMillisecond);

#define SMIL_TRANSITION_BENCH(name, type, subtype, outgoing, format)           \
  void BM_##name(benchmark::State& state) { Transition(state, type, subtype, outgoing, format); } \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)

SMIL_TRANSITION_BENCH(BarWipeLeftToRight, 1, 1, false, 6);
SMIL_TRANSITION_BENCH(BarWipeTopToBottom, 1, 2, false, 6);
SMIL_TRANSITION_BENCH(BoxWipeBottomRight, 2, 5, false, 6);
SMIL_TRANSITION_BENCH(IrisWipe, 3, 7, false, 6);
SMIL_TRANSITION_BENCH(EllipseWipe, 4, 8, false, 6);
SMIL_TRANSITION_BENCH(SnakeWipeHorizontal, 5, 9, false, 6);
SMIL_TRANSITION_BENCH(SnakeWipeVertical, 5, 10, false, 6);
SMIL_TRANSITION_BENCH(ClockWipe, 6, 11, false, 6);
SMIL_TRANSITION_BENCH(PushWipe, 7, 12, false, 6);
SMIL_TRANSITION_BENCH(SlideWipeIn, 8, 14, false, 6);
SMIL_TRANSITION_BENCH(SlideWipeOut, 8, 13, true, 6);
SMIL_TRANSITION_BENCH(CrossfadeIn, 9, 16, false, 6);
SMIL_TRANSITION_BENCH(CrossfadeOut, 9, 16, true, 6);
SMIL_TRANSITION_BENCH(FadeFromColor1555, 9, 17, false, 6);
SMIL_TRANSITION_BENCH(FadeToColor32, 9, 18, false, 2);

}  // namespace
