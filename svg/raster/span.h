// Span functions: write one horizontal run of pixels of a paint into a
// RasterTarget, with one coverage for the whole run or one per pixel, and
// blend partly covered pixels.
//
// Does not: draw into any target format but 6 and 27 (RGB555, bit 15 the
// transparency mark), filter or wrap sources (nearest sample, clamped to the
// source's edges), or check that the run lies inside the target's clip: the
// scan converter hands only clipped runs.
//
// A blended pixel always ends opaque (bit 15 clear), even at coverage 0; a
// fully covered run of a solid colour, an opaque image or a gradient is a
// plain copy that keeps the source's own bit 15.
#pragma once

#include <cstdint>

#include "svg/raster/geometry.h"
#include "svg/raster/raster_target.h"

struct RasterPaint;

// Paint kinds, by what a span reads per pixel.
enum RasterPaintKind : int32_t {
  RAS_KIND_SOLID = 1,     // the paint's colour word
  RAS_KIND_LINEAR = 2,    // ramp entry, no transparency
  RAS_KIND_RADIAL = 3,    // ramp entry, no transparency
  RAS_KIND_IMAGE = 4,     // 16-bit RGB555 source value
  RAS_KIND_MASKED = 6,    // the colour through an 8-bit mask byte
  RAS_KIND_IMAGE_T = 7,   // source value and its transparency
  RAS_KIND_LINEAR_T = 8,  // ramp entry and its transparency
  RAS_KIND_RADIAL_T = 9,  // ramp entry and its transparency
};

// (paint, x column, row, coverage 0-255 with the opacity folded in, count)
using RasSpanFn = void (*)(const RasterPaint* paint, int32_t x, int32_t row, uint32_t coverage,
                           int32_t count);
// (paint, x column, row, one coverage per pixel, count)
using RasSpanArrayFn = void (*)(const RasterPaint* paint, int32_t x, int32_t row,
                                const uint32_t* coverage, int32_t count);

struct RasterSpanPair {
  int32_t kind;          // RasterPaintKind
  int32_t format;        // target format, 6 or 27
  RasSpanArrayFn array;  // coverage per pixel
  RasSpanFn constant;    // one coverage for the run
};

// What a span function reads; filled by the paint set-up (paint.h).
struct RasterPaint {
  const RasterSpanPair* pair;  // chosen by kind and target format
  const RasterTarget* target;  // where the run is written
  PixelSurface* surface;       // the locked source (image, mask or ramp), or null
  const uint8_t* pixels;       // its pixels, from Pix_Lock; null for a plain colour
  const uint8_t* plane;        // where the source's transparency is read; null none
  int32_t width;               // source size in pixels (ramp: its entries); -1 none
  int32_t height;              // source rows; -1 none
  int32_t stride;              // bytes per source row; -1 none
  int32_t plane_stride;        // bytes per plane row; -1 when there is none
  GeoPoint start;              // source point of device pixel (0, 0), Fx8
  GeoPoint step_x;             // source vector of one pixel to the right
  GeoPoint step_y;             // source vector of one row down
  GeoPoint focal;              // radial: focal point from the centre, ramp units
  int32_t has_focal;           // 1 when focal and centre differ
  uint32_t colour_or_spread;   // colour word (kinds 1, 6) or spread 0 pad, 1 reflect, 2 repeat
};

// The pair for a paint kind and target format; null for any other format or
// kind.
const RasterSpanPair* Ras_SpanPairFor(int32_t kind, int32_t format);

// dC + (C - dC) * a / 255 per channel over the destination's channels
// (RGB555 widened with zero low bits); bit 15 of the result is clear.
uint16_t Ras_Blend555(uint32_t red, uint32_t green, uint32_t blue, uint32_t a, uint16_t d);

// Radial index with a focal point f (ramp units from the centre) for a
// source point p and radius r (in the same units).
Fx8 Ras_FocalDistance(const GeoPoint* f, const GeoPoint* p, Fx8 r);
// Where the ray from f through f + d meets the circle of radius r about the
// centre (the point p + s d, s >= 0, at distance r).
void Ras_FocalHit(const GeoPoint* f, const GeoPoint* d, Fx8 r, GeoPoint* out);
// Ramp index of a gradient parameter t (whole entries) for n entries.
int32_t Ras_SpreadIndex(int32_t t, int32_t n, uint32_t spread);
