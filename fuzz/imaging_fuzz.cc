// Drives the pixel operations with random formats, sizes, progress rows,
// rectangles and storage kinds: draws, stretches, moves, clears, fills,
// resamples (smoothing on and off), copies, conversions between every pair
// of formats and tiled images. Every access must stay inside its surface.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_surface.h"

namespace {

// Builds two small surfaces from the input and applies up to 24 random operations to them, each
// with random and often out-of-range arguments. Input hands out the bytes that decide everything,
// MakeSurface sets up each surface, and the registry is shared by all runs in the process. No
// result is compared, so a fault shows only as a crash or a memory checker's report.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    // Bytes are taken high first, with zeros once the input runs out: Take(4) with only 12 34
    // (hex) left gives 0x12340000.
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
  int32_t Range(int32_t low, int32_t high) {
    // Both ends are included and high must not be below low. For -6 to 20 there are 27 values, so
    // byte 30 gives -3.
    return low + static_cast<int32_t>(Take(1) % static_cast<uint32_t>(high - low + 1));
  }
  bool More() const { return at < size; }
};

// Entries are picked by a byte modulo the table's size, so adding one changes what existing inputs
// do.
const int32_t kCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 16, 19, 20,
                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 0,  12, 17, 31, -3};

PixelFormatRegistry* Registry() {
  // The heap has to exist before the registry is set up. Both are made once and kept for later
  // inputs.
  static PixelFormatRegistry* registry = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    static PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return &r;
  }();
  return registry;
}

// Corners are drawn independently, so empty, reversed and partly outside rectangles all occur.
Rect TakeRect(Input* in) {
  return {in->Range(-6, 20), in->Range(-6, 20), in->Range(-2, 24), in->Range(-2, 24)};
}

// A surface of engine buffers, or of caller memory kept in `keep`, with
// random content, progress and palette.
bool MakeSurface(Input* in, PixelSurface* s, std::vector<std::vector<uint8_t>>* keep) {
  Pix_InitSurface(s, Registry());
  Pix_SetFormat(s, kCodes[in->Take(1) % (sizeof kCodes / sizeof kCodes[0])]);
  Pix_SetSize(s, in->Range(0, 17), in->Range(0, 17));
  if (in->Take(1) & 1) Pix_SetPlaneFormat(s, in->Range(0, 31));
  // Both sizes are read back from the surface, so the format and dimensions must be set first.
  const int64_t bytes = static_cast<int64_t>(s->stride) * s->height;
  const int64_t plane_bytes = static_cast<int64_t>(s->width) * s->height;
  if (in->Take(1) % 4 == 0) {
    // The extra byte keeps the pointer non-null for an empty surface. Later growth of keep moves
    // the vectors but not their bytes, so pixels stays valid.
    keep->emplace_back(bytes + 1, 0);
    uint8_t* pixels = keep->back().data();
    uint8_t* plane = nullptr;
    if (in->Take(1) & 1) {
      keep->emplace_back(plane_bytes + 1, 0);
      plane = keep->back().data();
    }
    keep->emplace_back(256 * 4, 0);  // a whole palette of the widest entries
    for (uint8_t& b : keep->back()) b = static_cast<uint8_t>(in->Take(1));
    Pix_AttachPixels(s, pixels, plane, keep->back().data());
  } else {
    if (!Pix_AllocPixels(s)) return false;
    if (in->Take(1) & 1) {
      s->extra = Mem_NewBuffer(in->Range(0, 1024));
      if (s->extra)
        std::memset(*static_cast<MemHandle>(s->extra), 0x5A,
                    Mem_BufferSize(static_cast<MemHandle>(s->extra)));
    }
  }
  uint8_t* plane;
  uint8_t* pixels = Pix_Lock(s, &plane, nullptr);
  for (int64_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(in->Take(1));
  if (plane) {
    for (int64_t i = 0; i < plane_bytes; ++i) plane[i] = static_cast<uint8_t>(in->Take(1));
  }
  Pix_Unlock(s);
  // Progress may lie outside the surface on purpose: with 10 rows, a change can start at row 8 and
  // claim 10 rows.
  s->ready_rows = in->Range(-2, s->height + 2);
  s->changed_top = in->Range(-2, s->height);
  s->changed_rows = in->Range(0, s->height);
  if (in->Take(1) & 1) s->flags |= PIX_FLAG_TRANSPARENCY;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  PixelFormatRegistry* registry = Registry();
  std::vector<std::vector<uint8_t>> keep;
  PixelSurface a, b;
  // Both are initialized before either is built, because the failure path frees both, even if b
  // was never reached.
  Pix_InitSurface(&a, registry);
  Pix_InitSurface(&b, registry);
  if (!MakeSurface(&in, &a, &keep) || !MakeSurface(&in, &b, &keep)) {
    Pix_FreePixels(&a);
    Pix_FreePixels(&b);
    return 0;
  }
  for (int step = 0; step < 24 && in.More(); ++step) {
    registry->smoothing = static_cast<int32_t>(in.Take(1) & 1);
    PixelSurface* s = (in.Take(1) & 1) ? &a : &b;
    // t is always the other surface, so source and target are never the same object.
    PixelSurface* t = s == &a ? &b : &a;
    Rect r = TakeRect(&in), r2 = TakeRect(&in);
    switch (in.Take(1) % 11) {
      case 0:
        Pix_ClearRect(s, &r);
        break;
      case 1:
        Pix_FillRect(s, &r, in.Take(4));
        break;
      case 2:
        Pix_DrawInto(s, in.Range(-8, 20), in.Range(-8, 20), t, &r);
        break;
      case 3:
        Pix_StretchInto(s, t, &r, &r2);
        break;
      case 4:
        Pix_MoveRect(s, &r, in.Range(-20, 20), in.Range(-20, 20));
        break;
      case 5:
        Pix_ConvertFormat(s, kCodes[in.Take(1) % (sizeof kCodes / sizeof kCodes[0])]);
        break;
      case 6: {
        PixelSurface out;
        Pix_InitSurface(&out, registry);
        Pix_Resample(s, in.Range(-1, 40), in.Range(-1, 40), &r, &out);
        Pix_FreePixels(&out);
        break;
      }
      case 7: {
        PixelSurface out;
        // Unlike the resampling target, out is passed without Pix_InitSurface, so the copy itself
        // must leave it fit to be freed.
        Pix_MakeCopyOfArea(&out, in.Range(0, 31), in.Range(0, 30), in.Range(0, 30), &r, s);
        Pix_FreePixels(&out);
        break;
      }
      case 8: {
        PixelSurface out;
        Pix_MakeCopy(&out, in.Range(0, 31), in.Range(0, 30), in.Range(0, 30), s);
        Pix_FreePixels(&out);
        break;
      }
      case 9:
        Pix_CopyArea(s, in.Range(-8, 20), in.Range(-8, 20), t);
        break;
      case 10: {
        ImageFormatTable table;
        Img_InitFormatTable(&table, registry);
        MemHandle image = Img_Create(&table);
        if (image && Img_SetFrameFormat(image, s->format_code, in.Range(1, 6), in.Range(1, 6))) {
          // The tiled image has its own handle, separate from its source, and sizes of 0 and -1
          // are tried too.
          MemHandle tiled = Img_MakeTiled(image, in.Range(-1, 20), in.Range(-1, 20));
          Img_Destroy(tiled);
        }
        Img_Destroy(image);
        break;
      }
    }
  }
  // Attached pixels belong to keep, which outlives these calls.
  Pix_FreePixels(&a);
  Pix_FreePixels(&b);
  return 0;
}
