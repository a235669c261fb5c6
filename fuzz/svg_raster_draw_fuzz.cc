// Random command lists, stroke styles and paint specs drawn by the
// rasteriser (Ras_DrawShape, Ras_FillRect) into a clipped target over a
// larger surface: nothing outside the clip may change, and every input must
// end in time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/one_region_heap.h"
#include "imaging/pixel_surface.h"
#include "svg/raster/context.h"

namespace {

constexpr int32_t kWidth = 48, kHeight = 40;
constexpr uint16_t kBackground = 0x1234;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
  int32_t Range(int32_t low, int32_t high) {  // low .. high inclusive
    return low + static_cast<int32_t>(Take(2) % static_cast<uint32_t>(high - low + 1));
  }
  // A coordinate: mostly within the picture, now and then anywhere.
  Fx8 Coordinate() {
    const uint32_t kind = Take(1);
    if (kind < 8) return static_cast<Fx8>(Take(4));
    return Range(-40 * 256, 90 * 256);
  }
};

PixelFormatRegistry* Registry() {
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

struct Surface {
  PixelSurface s;
  bool ok;
  Surface(int32_t format, int32_t w, int32_t h) {
    Pix_InitSurface(&s, Registry());
    Pix_SetFormat(&s, format);
    Pix_SetSize(&s, w, h);
    ok = Pix_AllocPixels(&s) != 0;
  }
  ~Surface() { Pix_FreePixels(&s); }
};

void SetPaint(Input& in, RasterDrawItem* item, int32_t which, Surface* image, Surface* mask,
              std::vector<GradientStop>* stops, const GeoMatrix* matrix) {
  RasterPaintSpec* spec = Ras_ItemSpec(item, which);
  const uint32_t colour = in.Take(4);
  GeoRect place = {in.Coordinate(), in.Coordinate(), in.Range(-256, 60 * 256),
                   in.Range(-256, 60 * 256)};
  switch (in.Take(1) % 7) {
    case 0:
      Ras_SpecSetNone(item, which);
      break;
    case 1:
    case 5:
      Ras_SpecSetColor(item, which, colour);
      break;
    case 2:
    case 3: {
      stops->clear();
      const int32_t n = in.Range(1, 4);
      for (int32_t i = 0; i < n; ++i)
        stops->push_back({in.Take(4), static_cast<Fx16>(in.Range(-1000, 70000))});
      const GeoPoint a = {in.Coordinate(), in.Coordinate()}, b = {in.Coordinate(), in.Coordinate()};
      if (in.Take(1) & 1)
        Ras_SpecSetLinearGradient(item, which, in.Range(0, 3), stops->data(), n, &a, &b, matrix);
      else
        Ras_SpecSetRadialGradient(item, which, in.Range(0, 3), stops->data(), n, &a,
                                  in.Range(-256, 40 * 256), &b, matrix);
      break;
    }
    case 4:
      Ras_SpecSetImage(item, which, &image->s, matrix, &place);
      break;
    default:
      Ras_SpecSetMaskedColor(item, which, &mask->s, matrix, &place, colour);
      break;
  }
  spec->opacity = in.Range(0, 300);
  spec->anti_alias = in.Take(1) & 1;
  if (which == RAS_FILL) spec->fill_rule_mask = (in.Take(1) & 1) ? 1 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzHeapReady()) return 0;
  Input in{data, size};
  const int32_t format = (in.Take(1) & 1) ? 27 : 6;
  Surface canvas(format, kWidth, kHeight);
  Surface image((in.Take(1) & 1) ? 27 : 28, 8, 6);
  Surface mask(29, 5, 7);
  if (!canvas.ok || !image.ok || !mask.ok) return 0;
  uint8_t* pixels = Pix_Lock(&canvas.s, nullptr, nullptr);
  for (int32_t i = 0; i < kWidth * kHeight; ++i) std::memcpy(pixels + 2 * i, &kBackground, 2);
  uint8_t* image_pixels = Pix_Lock(&image.s, nullptr, nullptr);
  for (int32_t i = 0; i < image.s.stride * image.s.height; ++i) image_pixels[i] = in.Take(1);
  Pix_Unlock(&image.s);
  uint8_t* mask_pixels = Pix_Lock(&mask.s, nullptr, nullptr);
  for (int32_t i = 0; i < mask.s.stride * mask.s.height; ++i) mask_pixels[i] = in.Take(1);
  Pix_Unlock(&mask.s);

  const Rect whole = {0, 0, kWidth, kHeight};
  const Rect clip = {in.Range(0, kWidth - 1), in.Range(0, kHeight - 1), in.Range(0, 30),
                     in.Range(0, 30)};
  RasterTarget target;
  Ras_InitTargetForSurface(&target, &canvas.s, &whole, &clip);

  RasterContext context;
  if (!Ras_ContextInit(&context)) {
    Ras_ReleaseTarget(&target, &canvas.s);
    Pix_Unlock(&canvas.s);
    return 0;
  }
  Ras_ContextSetRegistry(&context, Registry());
  GeoMatrix matrix;
  Geo_MatrixSet(&matrix, in.Range(-3 << 16, 3 << 16), in.Range(-1 << 16, 1 << 16),
                static_cast<Fx16>(in.Take(1) < 8 ? in.Take(4) : in.Range(-20 << 16, 20 << 16)),
                in.Range(-1 << 16, 1 << 16), in.Range(-3 << 16, 3 << 16),
                in.Range(-20 << 16, 20 << 16));
  RasterDrawItem item;
  Ras_ItemInit(&context, &item);
  item.matrix = &matrix;
  std::vector<GradientStop> fill_stops, stroke_stops;
  SetPaint(in, &item, RAS_FILL, &image, &mask, &fill_stops, &matrix);
  SetPaint(in, &item, RAS_STROKE, &image, &mask, &stroke_stops, &matrix);
  Fx8 dashes[4];
  const int32_t dash_count = in.Range(0, 4);
  for (int32_t i = 0; i < dash_count; ++i) dashes[i] = in.Range(-16, 32 * 16) * 16;
  item.style = StrokeStyle{in.Range(0, 8 * 256),
                           in.Range(0, 8 * 256),
                           in.Range(0, 2),
                           in.Range(0, 2),
                           dash_count > 0 ? dashes : nullptr,
                           dash_count,
                           in.Range(-100 * 256, 100 * 256)};

  GeoPath path;
  if (Geo_PathInit(&path)) {
    GeoPathRange range;
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, &path, &range);
    const int32_t commands = in.Range(0, 16);
    for (int32_t c = 0; c < commands && in.at < in.size; ++c) {
      const uint32_t kind = in.Take(1) % 11;  // 10: a transform, which the flattener refuses
      Geo_WriterAddCommand(&writer, static_cast<int>(kind), in.Take(1) & 1);
      const int32_t values = kind == 9 ? 7 * in.Range(0, 2) : in.Range(0, 12);
      for (int32_t v = 0; v < values; ++v) {
        // Arc flags and radii now and then equal to the step, so that
        // quarter arcs are drawn too.
        Geo_WriterAddValue(&writer, kind == 9 && (v % 7 == 3 || v % 7 == 4) ? in.Range(0, 1) * 256
                                                                            : in.Coordinate());
      }
    }
    Geo_WriterEndRange(&writer);
    Rect bounds;
    Ras_DrawShape(&item, &path, &range, &target, 1, &bounds);
    Ras_ShapeBounds(&item, &path, &range, &bounds);
    const Rect rect = {in.Range(-60, 60), in.Range(-60, 60), in.Range(0, 80), in.Range(0, 80)};
    Ras_FillRect(&item, &rect, &target, 1, &bounds);
    Geo_PathFree(&path);
  }
  Ras_ContextTerm(&context);

  // Nothing outside the clip changed.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool inside = x >= target.clip.x && x < target.clip.x + target.clip.width &&
                          y >= target.clip.y && y < target.clip.y + target.clip.height;
      uint16_t v;
      std::memcpy(&v, pixels + y * canvas.s.stride + 2 * x, 2);
      if (!inside && v != kBackground) std::abort();
    }
  Ras_ReleaseTarget(&target, &canvas.s);
  Pix_Unlock(&canvas.s);
  return 0;
}
