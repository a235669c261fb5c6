// Paint set-up and gradient ramps: turns a RasterPaintSpec into the
// RasterPaint the span functions read (span pair, locked source, inverse
// mapping from device pixels into source space), and keeps the one-row
// gradient ramps built from colour stops, cached per drawing context.
//
// Does not: evict ramps (they stay until the cache is flushed or ended),
// filter images, or draw into targets other than formats 6 and 27 (the
// set-up fails for them). A source whose pixel width the span functions do
// not read (an image not of 16-bit pixels, a mask not of bytes) is refused
// rather than read past its rows.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "imaging/pixel_format.h"
#include "svg/raster/geometry.h"
#include "svg/raster/span.h"

struct RasterScanner;

// One colour stop: eight bytes.
struct GradientStop {
  uint32_t colour;  // colour word; T = 255 minus the stop's opacity
  Fx16 offset;      // 0 .. 65536, rising from stop to stop
};

// Paint types of a spec.
enum RasterPaintType : int32_t {
  RAS_PAINT_NONE = 0,
  RAS_PAINT_COLOR = 1,
  RAS_PAINT_LINEAR = 2,
  RAS_PAINT_RADIAL = 3,
  RAS_PAINT_IMAGE = 4,
  RAS_PAINT_MASKED_COLOR = 6,
};

// What to paint a shape's fill or stroke with. The first three fields are
// read by the scan converter; the rest by the paint set-up, by type.
struct RasterPaintSpec {
  int32_t opacity;            // 0-255
  int32_t fill_rule_mask;     // 1 even-odd, all bits set nonzero
  int32_t anti_alias;         // 0 aliased, 1 anti-aliased
  int32_t type;               // RasterPaintType
  uint32_t colour;            // colour word (1, 6)
  int32_t spread;             // 0 pad, 1 reflect, 2 repeat (2, 3)
  PixelSurface* surface;      // the image (4) or the 8-bit mask (6), not owned
  const GradientStop* stops;  // (2, 3) referenced, not copied
  int32_t stop_count;         // (2, 3)
  GeoRect placement;          // user-space rectangle of the image or mask (4, 6)
  GeoMatrix matrix;           // user to device, copied
  GeoPoint point;             // start point (2) or centre (3)
  GeoPoint vector;            // gradient vector, end minus start (2)
  Fx8 radius;                 // (3)
  GeoPoint focal;             // (3); moved onto the circle when outside it
};

// The ramps of one drawing context: records of a tree store, children of
// one list node.
struct RasterRampCache {
  TreeStore* store;               // the context's record store
  CellRef list;                   // the list node; 0 when closed
  PixelFormatRegistry* registry;  // bound to every new ramp surface
};

// A cached ramp: its surface (width = entries, height 1) and a copy of the
// stops it was built from. Lives in a fixed block the list record points to.
struct RasterRamp {
  PixelSurface surface;  // format 2, 6, 8, 13 or 28
  int32_t stop_count;    // stops copied after the record
  GradientStop* stops;   // the copy (same block)
  int32_t locks;         // paints holding it
};

// One fill in progress (on the caller's stack).
struct RasterFill {
  RasterScanner* scanner;  // bound by Ras_FillBegin
  RasterPaint paint;       // the paint set up for the current target
  CellRef ramp;            // the gradient ramp the paint holds, 0 none
};

// Set-up: 1, or 0 when the type has no paint, no span pair exists for the
// kind and the target's format, a source is unusable or a ramp cannot be
// made; a failed set-up leaves nothing locked.
int Ras_PaintSetup(RasterFill* fill, RasterPaintSpec* spec, const RasterTarget* target);
void Ras_PaintRelease(RasterFill* fill, const RasterPaintSpec* spec);

int Ras_PaintSetupSolid(RasterPaint* paint, const RasterTarget* target, uint32_t colour,
                        PixelSurface* mask, const GeoMatrix* matrix, const GeoRect* placement);
int Ras_PaintSetupImage(RasterPaint* paint, const RasterTarget* target, PixelSurface* surface,
                        const GeoMatrix* matrix, const GeoRect* placement);
int Ras_PaintSetupLinear(RasterPaint* paint, const RasterTarget* target, int32_t spread,
                         RasterRamp* ramp, const GeoPoint* start, const GeoPoint* vector,
                         const GeoMatrix* matrix);
int Ras_PaintSetupRadial(RasterPaint* paint, const RasterTarget* target, int32_t spread,
                         RasterRamp* ramp, const GeoPoint* centre, Fx8 radius, GeoPoint* focal,
                         const GeoMatrix* matrix);
// Unlocks the paint's source and clears its target.
void Ras_PaintUnlockSource(RasterPaint* paint);

// 1 when the surface's flag 64 is set or its format carries no transparency
// of its own (Pix_HasTransparency 0).
int Ras_SourceHasTransparency(const PixelSurface* surface);

// Ramp cache.
int Ras_RampCacheInit(RasterRampCache* cache, TreeStore* store);
void Ras_RampCacheTerm(RasterRampCache* cache);
void Ras_RampCacheFlush(RasterRampCache* cache);
int32_t Ras_RampCacheCount(const RasterRampCache* cache);
// The first cached ramp compatible with the target format whose stops are
// byte-equal; the spread takes no part. 0 when none.
CellRef Ras_RampFind(RasterRampCache* cache, const GradientStop* stops, int32_t count,
                     int32_t spread, int32_t target_format);
// Ras_RampFind, else a newly built ramp appended to the cache; 0 when out of
// memory.
CellRef Ras_RampGet(RasterRampCache* cache, const GradientStop* stops, int32_t count,
                    int32_t spread, int32_t target_format);
RasterRamp* Ras_RampOf(RasterRampCache* cache, CellRef record);

// Ramp contents.
int32_t Ras_RampLength(const GradientStop* stops, int32_t count);  // 1 .. 512
uint32_t Ras_RampLerp(const GradientStop* a, const GradientStop* b, Fx16 p, Fx16 span);
// Fills n colour words; answers 1 when any stop's transparency byte is not 255.
int Ras_RampFill(uint32_t* entries, int32_t n, const GradientStop* stops, int32_t count);
int Ras_RampFormatCompatible(int32_t target_format, int32_t ramp_format);
int32_t Ras_RampFormatFor(int32_t target_format);
