/*
 * Paints horizontal runs of 16-bit pixels from a solid colour, a mask, an image or a gradient.
 * Ras_SpanPairFor selects a pair of functions by paint kind and target format: one takes a
 * coverage value per pixel, the other one value for the whole run. Apart from solid colours, they
 * map the first pixel to a source point, step that point along the row, fetch a sample and mix it
 * into the target. Blending ends in Ras_Blend555, and gradients find their ramp entry through
 * Ras_SpreadIndex. Format and transparency are template arguments, so these choices are not made
 * again for each pixel.
 */
#include "svg/raster/span.h"

#include <cmath>
#include <cstring>

namespace {

// v * a / 255, truncated, for 0 <= v, a <= 255.
inline uint32_t Scale255(uint32_t v, uint32_t a) {
  return v * a / 255;
}

// Copying bytes avoids any demand on the alignment of the address; the value is read in the
// machine's own byte order.
inline uint16_t Load16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}

inline void Store16(uint8_t* at, uint16_t v) {
  std::memcpy(at, &v, 2);
}

// Pixels are two bytes wide. Nothing is clipped here or in the span functions, so x, row and count
// must keep the run inside the target.
inline uint8_t* RunStart(const RasterPaint* paint, int32_t x, int32_t row) {
  const RasterTarget* t = paint->target;
  return t->origin + int64_t{x} * 2 + int64_t{row} * t->stride;
}

// The source point of column x on a row: start + x * stepX + row * stepY,
// in 32-bit products that wrap.
inline GeoPoint SourceAt(const RasterPaint* paint, int32_t x, int32_t row) {
  const uint32_t ux = static_cast<uint32_t>(paint->start.x) +
                      static_cast<uint32_t>(x) * static_cast<uint32_t>(paint->step_x.x) +
                      static_cast<uint32_t>(row) * static_cast<uint32_t>(paint->step_y.x);
  const uint32_t uy = static_cast<uint32_t>(paint->start.y) +
                      static_cast<uint32_t>(x) * static_cast<uint32_t>(paint->step_x.y) +
                      static_cast<uint32_t>(row) * static_cast<uint32_t>(paint->step_y.y);
  return GeoPoint{Fx_Wrap(ux), Fx_Wrap(uy)};
}

// Wraps just as SourceAt does, so i steps from column x give exactly the point SourceAt would
// compute for column x + i.
inline void Advance(GeoPoint* p, const GeoPoint& step) {
  p->x = Fx_AddWrap(p->x, step.x);
  p->y = Fx_AddWrap(p->y, step.y);
}

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) {
  return v < low ? low : (v > high ? high : v);
}

// What one pixel of a source contributes: its 16-bit value and its
// transparency s (0 opaque, 255 transparent).
struct Sample {
  uint16_t value;
  uint32_t s;
};

// The transparency at a source position, read as the target format asks:
// format 6 from bit 15 of the 16-bit value in the plane, format 27 from the
// plane's byte. A paint without a plane is opaque.
template <int kFormat>
inline uint32_t TransparencyAt(const RasterPaint* paint, int32_t column, int32_t row) {
  // A negative stride also means that there is no usable plane, and the pixel is then opaque.
  if (paint->plane == nullptr || paint->plane_stride < 0) return 0;
  const uint8_t* line = paint->plane + int64_t{row} * paint->plane_stride;
  if (kFormat == 6) return (Load16(line + int64_t{column} * 2) & 0x8000) ? 255 : 0;
  return line[column];
}

template <int kFormat, bool kTransparency>
inline Sample ImageSample(const RasterPaint* paint, const GeoPoint& p) {
  // Picks a single source pixel without filtering: p.x = 640 is 2.5 pixels and gives column 2.
  // Points outside the image repeat its edge pixels. Width and height must be at least 1, or the
  // clamp has no valid range.
  const int32_t column = Clamp(Fx_DivTrunc(p.x, 256), 0, paint->width - 1);
  const int32_t row = Clamp(Fx_DivTrunc(p.y, 256), 0, paint->height - 1);
  Sample sample;
  sample.value = Load16(paint->pixels + int64_t{row} * paint->stride + int64_t{column} * 2);
  sample.s = kTransparency ? TransparencyAt<kFormat>(paint, column, row) : 0;
  return sample;
}

template <int kFormat, bool kTransparency>
inline Sample RampSample(const RasterPaint* paint, int32_t t) {
  // For gradients, width is the number of ramp entries and colour_or_spread holds the spread mode.
  // The ramp is a single row, hence row 0 for its transparency.
  const int32_t index = Ras_SpreadIndex(t, paint->width, paint->colour_or_spread);
  Sample sample;
  sample.value = Load16(paint->pixels + int64_t{index} * 2);
  sample.s = kTransparency ? TransparencyAt<kFormat>(paint, index, 0) : 0;
  return sample;
}

// The mapping to source space has already turned the gradient's axis into x, counted in ramp
// entries, so y plays no part.
inline int32_t LinearParameter(const GeoPoint& p) {
  return Fx_DivTrunc(p.x, 256);
}

inline int32_t RadialParameter(const RasterPaint* paint, const GeoPoint& p) {
  Fx8 t;
  if (paint->has_focal) {
    // The circle's radius is the last ramp index in 1/256 units, so a point on the circle lands on
    // the last entry: 256 entries give 255 * 256 = 65280. Without a focal point the plain distance
    // from the origin uses the same scale.
    const Fx8 r = Fx_MulWrap(paint->width - 1, 256);
    t = Ras_FocalDistance(&paint->focal, &p, r);
  } else {
    Geo_VectorLength(&p, &t);
  }
  return Fx_DivTrunc(t, 256);
}

// Moves each 5-bit channel to the top of a byte, so 0x7FFF becomes 0xF8 three times. The masks
// drop bit 15, which keeps a format 6 transparency bit out of the red channel.
inline uint16_t BlendValue(uint16_t v, uint32_t a, uint16_t d) {
  return Ras_Blend555((v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8, a, d);
}

// One pixel of a source sample at coverage c.
template <bool kTransparency>
inline void PutSample(uint8_t* at, const Sample& sample, uint32_t c) {
  if (kTransparency) {
    // Opacity and coverage multiply into one weight: s = 55 at coverage 128 gives 200 * 128 / 255
    // = 100. A fully covered pixel still has to be blended, because the sample itself may be
    // transparent.
    Store16(at, BlendValue(sample.value, Scale255(255 - sample.s, c), Load16(at)));
  } else if (c == 255) {
    // An opaque sample at full coverage replaces the pixel bit for bit, without reading the
    // target.
    Store16(at, sample.value);
  } else {
    Store16(at, BlendValue(sample.value, c, Load16(at)));
  }
}

// ---- kind 1: solid colour

template <int kFormat>
void SolidConstant(const RasterPaint* paint, int32_t x, int32_t row, uint32_t c, int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  const uint32_t colour = paint->colour_or_spread;
  if (c == 255) {
    // At full coverage the target does not matter, so the colour is converted once and stored
    // count times.
    const uint16_t v = Ras_ColorTo555(colour);
    for (int32_t i = 0; i < count; ++i) Store16(at + 2 * i, v);
    return;
  }
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  for (int32_t i = 0; i < count; ++i)
    Store16(at + 2 * i, Ras_Blend555(r, g, b, c, Load16(at + 2 * i)));
}

template <int kFormat>
void SolidArray(const RasterPaint* paint, int32_t x, int32_t row, const uint32_t* c,
                int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  const uint32_t colour = paint->colour_or_spread;
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // No shortcut is needed for coverage 255: the blend formula then yields the source colour
  // exactly.
  for (int32_t i = 0; i < count; ++i)
    Store16(at + 2 * i, Ras_Blend555(r, g, b, c[i], Load16(at + 2 * i)));
}

// ---- kind 6: colour through an 8-bit mask

template <int kFormat>
inline void MaskedPixel(const RasterPaint* paint, uint8_t* at, const GeoPoint& p, uint32_t c) {
  const int32_t column = Clamp(Fx_DivTrunc(p.x, 256), 0, paint->width - 1);
  const int32_t line = Clamp(Fx_DivTrunc(p.y, 256), 0, paint->height - 1);
  // The mask has one byte per pixel, so the column is not doubled as it is for 16-bit images.
  const uint32_t m = paint->pixels[int64_t{line} * paint->stride + column];
  const uint32_t colour = paint->colour_or_spread;
  // A mask byte says how much to hold back: 0 lets the colour through in full and 255 leaves the
  // target's colour as it was. With m = 155 and full coverage the weight is 100.
  Store16(at, Ras_Blend555((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                           Scale255(255 - m, c), Load16(at)));
}

template <int kFormat>
void MaskedConstant(const RasterPaint* paint, int32_t x, int32_t row, uint32_t c, int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  // The point moves on after each pixel, so the first one uses the position SourceAt gave.
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x))
    MaskedPixel<kFormat>(paint, at + 2 * i, p, c);
}

template <int kFormat>
void MaskedArray(const RasterPaint* paint, int32_t x, int32_t row, const uint32_t* c,
                 int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x))
    MaskedPixel<kFormat>(paint, at + 2 * i, p, c[i]);
}

// ---- kinds 4 and 7: images

template <int kFormat, bool kTransparency>
void ImageConstant(const RasterPaint* paint, int32_t x, int32_t row, uint32_t c, int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x))
    PutSample<kTransparency>(at + 2 * i, ImageSample<kFormat, kTransparency>(paint, p), c);
}

template <int kFormat, bool kTransparency>
void ImageArray(const RasterPaint* paint, int32_t x, int32_t row, const uint32_t* c,
                int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x)) {
    const Sample sample = ImageSample<kFormat, kTransparency>(paint, p);
    // The per-pixel form always blends.
    if (kTransparency)
      PutSample<true>(at + 2 * i, sample, c[i]);
    else
      Store16(at + 2 * i, BlendValue(sample.value, c[i], Load16(at + 2 * i)));
  }
}

// ---- kinds 2, 3, 8, 9: gradients

template <int kFormat, bool kRadial, bool kTransparency>
void GradientConstant(const RasterPaint* paint, int32_t x, int32_t row, uint32_t c, int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x)) {
    // Both parameters are whole ramp positions that may lie outside the ramp; RampSample brings
    // them into range.
    const int32_t t = kRadial ? RadialParameter(paint, p) : LinearParameter(p);
    PutSample<kTransparency>(at + 2 * i, RampSample<kFormat, kTransparency>(paint, t), c);
  }
}

template <int kFormat, bool kRadial, bool kTransparency>
void GradientArray(const RasterPaint* paint, int32_t x, int32_t row, const uint32_t* c,
                   int32_t count) {
  uint8_t* at = RunStart(paint, x, row);
  GeoPoint p = SourceAt(paint, x, row);
  for (int32_t i = 0; i < count; ++i, Advance(&p, paint->step_x)) {
    const int32_t t = kRadial ? RadialParameter(paint, p) : LinearParameter(p);
    const Sample sample = RampSample<kFormat, kTransparency>(paint, t);
    if (kTransparency)
      PutSample<true>(at + 2 * i, sample, c[i]);
    else
      Store16(at + 2 * i, BlendValue(sample.value, c[i], Load16(at + 2 * i)));
  }
}

// In each entry the per-pixel function stands before the constant one; swapping them would not
// match their parameter types. Kinds 7, 8 and 9 are kinds 4, 2 and 3 with transparency switched
// on.
#define RAS_PAIRS(F)                                                                  \
  {1, F, SolidArray<F>, SolidConstant<F>}, {6, F, MaskedArray<F>, MaskedConstant<F>}, \
      {4, F, ImageArray<F, false>, ImageConstant<F, false>},                          \
      {7, F, ImageArray<F, true>, ImageConstant<F, true>},                            \
      {2, F, GradientArray<F, false, false>, GradientConstant<F, false, false>},      \
      {8, F, GradientArray<F, false, true>, GradientConstant<F, false, true>},        \
      {3, F, GradientArray<F, true, false>, GradientConstant<F, true, false>}, {      \
    9, F, GradientArray<F, true, true>, GradientConstant<F, true, true>               \
  }

// Format 6 first, then format 27, each in the kind order 1, 6, 4, 7, 2, 8, 3, 9.
constexpr RasterSpanPair kSpanPairs[16] = {RAS_PAIRS(6), RAS_PAIRS(27)};

#undef RAS_PAIRS

}  // namespace

// The result points into a constant table, so it stays valid and is not to be freed. An unknown
// kind or format gives null, which callers must check.
const RasterSpanPair* Ras_SpanPairFor(int32_t kind, int32_t format) {
  for (const RasterSpanPair& pair : kSpanPairs)
    if (pair.kind == kind && pair.format == format) return &pair;
  return nullptr;
}

uint16_t Ras_Blend555(uint32_t red, uint32_t green, uint32_t blue, uint32_t a, uint16_t d) {
  // Bit 15 of the target takes no part in the mix. Each channel moves from the target towards the
  // source by a / 255 of the gap: from 0 to 248 with a = 128 gives 124, and from 248 to 0 also
  // 124. With a at most 255 the result stays between the two.
  const int32_t dr = (d >> 7) & 0xF8, dg = (d >> 2) & 0xF8, db = (d << 3) & 0xF8;
  const int32_t w = static_cast<int32_t>(a);
  // Truncation toward zero, as a signed division gives it.
  const int32_t r = dr + (static_cast<int32_t>(red) - dr) * w / 255;
  const int32_t g = dg + (static_cast<int32_t>(green) - dg) * w / 255;
  const int32_t b = db + (static_cast<int32_t>(blue) - db) * w / 255;
  const uint32_t word = (static_cast<uint32_t>(r & 0xFF) << 16) |
                        (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
  return Ras_ColorTo555(word);
}

int32_t Ras_SpreadIndex(int32_t t, int32_t n, uint32_t spread) {
  const int32_t last = n - 1;
  // The period below is n - 1, so a ramp of one entry must leave here to avoid dividing by zero.
  if (last <= 0) return 0;
  switch (spread) {
    case 1: {  // reflect
      // Reflection is symmetric about 0, so the sign can be dropped. The unsigned magnitude also
      // copes with the smallest 32-bit value.
      const uint32_t magnitude = Fx_Abs(t);
      // An odd number of whole periods means the ramp is running backwards. With n = 5, last is 4:
      // t = 5 gives q = 1, r = 1 and index 3, while t = 9 gives q = 2, r = 1 and index 1.
      const uint32_t q = magnitude / static_cast<uint32_t>(last);
      const int32_t r = static_cast<int32_t>(magnitude % static_cast<uint32_t>(last));
      return (q & 1) ? last - r : r;
    }
    case 2:  // repeat
      if (t >= 0) return t % last;
      // Negative positions count back from the end: with last = 4, t = -1 gives 3.
      return last - static_cast<int32_t>(Fx_Abs(t) % static_cast<uint32_t>(last));
    default:  // pad
      return Clamp(t, 0, last);
  }
}

void Ras_FocalHit(const GeoPoint* f, const GeoPoint* d, Fx8 r, GeoPoint* out) {
  // The point where the ray from f through p = f + d leaves the circle:
  // p + s d with |p + s d| = r and s >= 0, solved directly rather than
  // walked towards in ever halved steps (a walk from a point near f creeps
  // in steps of |d| and would take r / |d| of them).
  const double px = static_cast<double>(f->x) + d->x, py = static_cast<double>(f->y) + d->y;
  const double dx = d->x, dy = d->y;
  const double a = dx * dx + dy * dy;
  const double b = 2 * (px * dx + py * dy);
  const double c = px * px + py * py - static_cast<double>(r) * r;
  double s = 0;
  // A zero d has no direction, so s stays 0 and p itself is the result.
  if (a > 0) {
    const double discriminant = b * b - 4 * a * c;
    // For p inside the circle c is negative and the two roots have opposite signs; the larger one
    // is the crossing ahead of p, the other lies behind it.
    if (discriminant > 0) s = (-b + std::sqrt(discriminant)) / (2 * a);
    if (s < 0) s = 0;
  }
  const double x = px + s * dx, y = py + s * dy;
  // Converting an out-of-range double to an integer is undefined, so the value is limited first.
  // The conversion truncates toward zero.
  auto clamp = [](double v) -> Fx8 {
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<Fx8>(v);
  };
  *out = GeoPoint{clamp(x), clamp(y)};
}

Fx8 Ras_FocalDistance(const GeoPoint* f, const GeoPoint* p, Fx8 r) {
  const double px = p->x, py = p->y, radius = r;
  // Beyond the circle the focal point has no influence: the plain distance is returned, and the
  // spread mode decides which entry it selects.
  if (px * px + py * py > radius * radius) {
    Fx8 length;
    Geo_VectorLength(p, &length);
    return length;
  }
  // Leaves before the division by a, which would be zero here. The focal point is the start of the
  // ramp.
  if (p->x == f->x && p->y == f->y) return 0;
  // With the hit q = p + s d (d = p - f), |q - f| = (1 + s) |d|, so the
  // scale |p - f| r / |q - f| is r / (1 + s).
  const double dx = px - f->x, dy = py - f->y;
  const double a = dx * dx + dy * dy;
  const double b = 2 * (px * dx + py * dy);
  const double c = px * px + py * py - radius * radius;
  const double discriminant = b * b - 4 * a * c;
  double s = discriminant > 0 ? (-b + std::sqrt(discriminant)) / (2 * a) : 0;
  if (s < 0) s = 0;
  // The result grows from 0 at the focal point to r on the circle. With f = (128, 0), p = (192, 0)
  // and r = 256, the ray hits at x = 256, so s = 1 and the result is 128, halfway.
  return static_cast<Fx8>(radius / (1 + s));
}
