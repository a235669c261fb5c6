// SVG documents made by the test builder, then built into a render tree,
// laid out and painted into a small format-27 surface, either whole or one
// node or text piece per call (the first byte chooses). No crash, every pass
// ends within a bound of calls, and nothing is written outside the rows the
// target covers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "imaging/pixel_surface.h"
#include "svg/build.h"
#include "svg/paint.h"
#include "svg/raster/raster_target.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/update.h"

namespace {

// Each job's loop hands out at most kCalls slices: 1 << 18 is 262144.
constexpr int32_t kWidth = 48, kHeight = 32, kCalls = 1 << 18;
// The guard rows are compared after conversion to 16 bits, so a stray write shows up only if it
// changes the 1555 value.
constexpr uint32_t kGuard = 0x00123456;

void Require(bool ok) {
  if (!ok) std::abort();
}

// The static runs its set-up once per process. A failed heap is remembered as false, and later
// inputs are then skipped.
bool Ready() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

PixelFormatRegistry* Registry() {
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

// Errors count as ended too. Only the two codes that ask for another call mean there is work left.
bool Ended(int result) {
  return result != SVG_OUT_OF_TIME && result != SVG_RUN_AGAIN;
}

// Runs build, update and paint in turn, each in slices with a fresh deadline, and starts a stage
// only if the one before gave 0. Whatever stage fails, control still reaches the two Term calls at
// the bottom.
void Draw(SvgDocument* document, int32_t budget) {
  PixelFormatRegistry* registry = Registry();
  SvgRenderHost host = {0, &registry, nullptr};
  SvgRenderTree tree;
  if (!Svg_RenderTreeInit(&host, &tree)) return;
  SvgBuildQueue queue;
  if (!Svg_BuildQueueInit(&queue)) {
    Svg_RenderTreeTerm(&tree);
    return;
  }
  SvgView view{};
  view.tree = &tree;
  view.builds = &queue;
  int result = Svg_ViewQueueDocumentJob(&view, document, tree.root);
  for (int32_t calls = 0; result == 0 && calls < kCalls; ++calls) {
    SvgDeadline deadline;
    Svg_DeadlineStart(&deadline, budget);
    result = Svg_BuildRunJobs(&view, &deadline);
    if (Ended(result)) break;
    result = 0;
  }
  Require(Ended(result));
  if (result == 0) {
    SvgPaintJob job;
    Svg_PaintJobStartUpdate(&tree, &job, kWidth, kHeight);
    int32_t calls = 0;
    do {
      SvgDeadline deadline;
      Svg_DeadlineStart(&deadline, budget);
      result = Svg_PaintJobRunUpdate(&tree, &job, &deadline);
    } while (result == SVG_OUT_OF_TIME && ++calls < kCalls);
    // The loop stops on any other result, so being out of time here means all 262144 slices were
    // used up.
    Require(result != SVG_OUT_OF_TIME);
    Svg_PaintJobFinishUpdate(&tree, &job);
  }
  if (result == 0) {
    // Guard rows above and below the target's rows.
    PixelSurface surface;
    Pix_InitSurface(&surface, registry);
    Pix_SetFormat(&surface, PIX_FMT_ARGB1555);
    // Two rows more than the picture: of the 34 rows, row 0 and row 33 are guards and the picture
    // lies between them.
    Pix_SetSize(&surface, kWidth, kHeight + 2);
    if (Pix_AllocPixels(&surface)) {
      const Rect whole = {0, 0, kWidth, kHeight + 2};
      Ras_FillSurfaceRect(&surface, &whole, kGuard);
      const Rect rows = {0, 1, kWidth, kHeight};
      RasterTarget target;
      if (Ras_InitTargetForSurface(&target, &surface, &whole, &rows)) {
        SvgPaintJob job;
        Svg_PaintJobStartPaint(&tree, &job, kWidth, kHeight);
        // The rectangle to paint takes in the guard rows as well, so the bounds of the target have
        // to keep drawing off them.
        Svg_PaintJobAddRect(&job, &whole);
        int32_t calls = 0;
        do {
          SvgDeadline deadline;
          Svg_DeadlineStart(&deadline, budget);
          result = Svg_PaintJobRunPaint(&tree, &job, &target, 1, &deadline);
        } while (result == SVG_OUT_OF_TIME && ++calls < kCalls);
        Require(result != SVG_OUT_OF_TIME);
        Pix_Unlock(&surface);
        const uint8_t* pixels = Pix_Lock(&surface, nullptr, nullptr);
        const uint16_t guard = Ras_ColorTo555(kGuard);
        for (int32_t row : {0, kHeight + 1}) {
          for (int32_t x = 0; x < kWidth; ++x) {
            uint16_t v;
            // The stride is in bytes and a pixel takes two, so pixel 5 of row 33 is at 33 * stride
            // + 10. Copying avoids reading the bytes through a pointer of another type.
            std::memcpy(&v, pixels + row * surface.stride + x * 2, 2);
            Require(v == guard);
          }
        }
        Pix_Unlock(&surface);
      }
      Pix_FreePixels(&surface);
    }
  }
  Svg_BuildQueueTerm(&queue);
  Svg_RenderTreeTerm(&tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 15 || !Ready()) return 0;
  // An odd first byte gives every slice a budget of 0, which exercises stopping and resuming; an
  // even one lets each call run without a time limit. The byte itself is not part of the document.
  int32_t budget = (data[0] & 1) ? 0 : kSvgNoTimeLimit;
  SvgTestDocument builder;
  if (!builder.Build(std::string(reinterpret_cast<const char*>(data + 1), size - 1))) return 0;
  // The builder owns the call's document and stays alive until Draw has released the tree.
  Draw(builder.document(), budget);
  return 0;
}
