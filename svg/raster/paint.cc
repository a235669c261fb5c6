/*
 * Turns a paint description into what drawing spans needs: a pair of span functions chosen by
 * paint kind and target format, a locked source surface, and the start and steps that walk through
 * that source per target pixel. The steps come from inverting the paint's matrix. Gradients are
 * sampled from one-row colour ramps, which a cache builds on demand and keeps as records in a tree
 * store, to be shared by paints with equal stops and a fitting format. A fill that was set up must
 * go through Ras_PaintRelease with the same spec, which unlocks the source and lowers the ramp's
 * use count.
 */
#include "svg/raster/paint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "svg/raster/scan.h"

namespace {

constexpr int32_t kMaxRampEntries = 512;

inline TreeStore* Store(RasterRampCache* cache) {
  return cache->store;
}

// The list record's payload: the address of the ramp's fixed block.
RasterRamp** Slot(RasterRampCache* cache, CellRef record) {
  return static_cast<RasterRamp**>(Coll_TreePayload(Store(cache), record));
}

// A null surface is the mark that no source is locked; Ras_PaintUnlockSource tests it, so calling
// that twice unlocks once.
void PaintNoSource(RasterPaint* paint) {
  paint->surface = nullptr;
  paint->pixels = nullptr;
  paint->plane = nullptr;
  paint->width = paint->height = paint->stride = paint->plane_stride = -1;
}

// Clears the whole paint first, so it has to run before the colour, spread or source are stored.
// It answers 0 when no span functions exist for this kind and format.
int ChoosePair(RasterPaint* paint, const RasterTarget* target, int32_t kind) {
  *paint = RasterPaint{};
  paint->pair = Ras_SpanPairFor(kind, target->format);
  if (paint->pair == nullptr) return 0;
  paint->target = target;
  PaintNoSource(paint);
  return 1;
}

// Binds and locks a source; the plane is where its transparency is read.
int BindSource(RasterPaint* paint, PixelSurface* surface, bool transparency) {
  uint8_t* plane = nullptr;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  // The unlock runs even when the lock gave no pixels, as in RampBuild, so each lock is matched by
  // one unlock. A caller that gets 0 from here has nothing left to undo.
  if (pixels == nullptr) {
    Pix_Unlock(surface);
    return 0;
  }
  paint->surface = surface;
  paint->pixels = pixels;
  paint->width = surface->width;
  paint->height = surface->height;
  paint->stride = surface->stride;
  paint->plane = nullptr;
  paint->plane_stride = -1;
  if (transparency) {
    switch (surface->format_code) {
      case 2:
      case 6:
      case 29:
        // For these format codes the transparency is read from the pixels themselves, so plane and
        // pixels are the same address with the same stride.
        paint->plane = pixels;
        paint->plane_stride = surface->stride;
        break;
      case 8:
      case 13:
      case 28:
        // These codes use the separate plane reported by the lock. If there is none, plane stays
        // null and its stride -1.
        if (plane != nullptr) {
          paint->plane = plane;
          paint->plane_stride = surface->plane_stride;
        }
        break;
      default:
        break;
    }
  }
  return 1;
}

// The span functions read sources of a fixed pixel width.
bool SourceFits(const PixelSurface* surface, int32_t bytes) {
  // The null test comes first because the later ones read the surface. Masks need 1 byte per
  // pixel, images and ramps 2. The stride test makes sure a row really holds width pixels.
  return surface != nullptr && surface->width > 0 && surface->height > 0 &&
         surface->format != nullptr && surface->format->bytes_per_pixel == bytes &&
         surface->stride >= surface->width * bytes;
}

// start = -(tx' * stepX + ty' * stepY), tx' and ty' the matrix's
// translation in Fx8, moved on by half a step each way: a pixel takes the
// source at its centre, not at its top-left corner, so that gradients and
// scaled images do not lie half a pixel up and to the left.
void MapStart(RasterPaint* paint, const GeoMatrix* m, GeoPoint* out) {
  // Needs the steps from MapSteps. Example: with steps of 1.0 and a translation of 10.0, tx
  // becomes 9.5 and the start -9.5, so target pixel 10 reads the source at 0.5, the centre of its
  // first pixel.
  const Fx8 tx = Fx_SubWrap(Fx_16To8(m->m02), 128), ty = Fx_SubWrap(Fx_16To8(m->m12), 128);
  Fx8 ax, ay, bx, by;
  Fx_Mul8(&ax, tx, paint->step_x.x);
  Fx_Mul8(&ay, tx, paint->step_x.y);
  Fx_Mul8(&bx, ty, paint->step_y.x);
  Fx_Mul8(&by, ty, paint->step_y.y);
  out->x = Fx_NegWrap(Fx_AddWrap(ax, bx));
  out->y = Fx_NegWrap(Fx_AddWrap(ay, by));
}

// stepX and stepY: the vectors s with M s = (sx, 0) and M s = (0, sy).
int MapSteps(RasterPaint* paint, const GeoMatrix* m, Fx8 sx, Fx8 sy) {
  // in packs the two vectors (sx, 0) and (0, sy), solved in one call. The translation is left out
  // because steps are differences between neighbouring pixels; MapStart brings it in.
  Fx8 in[4] = {sx, 0, 0, sy};
  Fx8 out[4];
  // A matrix that shrinks much (a gradient ramp on a small icon) loses its
  // determinant in the elimination's precision: scaling the matrix and the
  // steps alike keeps the answer and brings the entries back into range.
  GeoMatrix scaled = *m;
  // Example: an Fx16 entry of 64 is only a quarter of the smallest Fx8 unit, and two doublings
  // make it one whole unit. m02 and m12 need no doubling, as this call ignores them.
  for (int doubling = 0; Geo_InverseTransformPair(&scaled, in, out, 0) != 0; ++doubling) {
    const int64_t largest =
        std::max({std::abs(int64_t{scaled.m00}), std::abs(int64_t{scaled.m01}),
                  std::abs(int64_t{scaled.m10}), std::abs(int64_t{scaled.m11}),
                  std::abs(int64_t{in[0]}), std::abs(int64_t{in[3]})});
    // A matrix that is truly singular fails at every scale, so the attempts end after 16
    // doublings. The bound of 2^29 keeps the next doubling within 32 bits.
    if (doubling == 16 || largest > (int64_t{1} << 29)) return 0;
    scaled.m00 *= 2, scaled.m01 *= 2, scaled.m10 *= 2, scaled.m11 *= 2;
    in[0] *= 2, in[3] *= 2;
  }
  paint->step_x = GeoPoint{out[0], out[1]};
  paint->step_y = GeoPoint{out[2], out[3]};
  return 1;
}

// G = {Vx/n, -Vy/n, Px; Vy/n, Vx/n, Py} in Fx16.
void GradientMatrix(GeoMatrix* g, const GeoPoint* point, const GeoPoint* vector, int32_t n) {
  Fx16 vx, vy;
  // One unit along x in G is one ramp entry, a 1/n part of the gradient vector: a vector of 100.0
  // with 50 entries moves 2.0 per entry. The second column is the first turned by a quarter, so
  // the lines of equal colour lie square to the vector.
  Fx_Div16(&vx, Fx_8To16(vector->x), Fx_MulWrap(n, 65536));
  Fx_Div16(&vy, Fx_8To16(vector->y), Fx_MulWrap(n, 65536));
  Geo_MatrixSet(g, vx, Fx_NegWrap(vy), Fx_8To16(point->x), vy, vx, Fx_8To16(point->y));
}

int MapPlacement(RasterPaint* paint, const GeoMatrix* d, const GeoRect* r) {
  if (r->width <= 0 || r->height <= 0) return 0;
  // Source pixels per unit of placement, in Fx8. The factor 65536 is 256 for the result and 256 to
  // cancel the Fx8 scale of r->width: 20 pixels over a width of 10.0 (2560) give 512, which is
  // 2.0. BindSource must have set width and height by now.
  const Fx8 sx = static_cast<Fx8>(int64_t{paint->width} * 65536 / r->width);
  const Fx8 sy = static_cast<Fx8>(int64_t{paint->height} * 65536 / r->height);
  GeoMatrix t, m;
  Geo_MatrixTranslate(&t, r->x, r->y);
  // The placement's corner is moved into place before d acts, so the source's origin falls on
  // (r->x, r->y) in the space that d maps from.
  Geo_MatrixMultiply(&m, d, &t);
  if (!MapSteps(paint, &m, sx, sy)) return 0;
  MapStart(paint, &m, &paint->start);
  return 1;
}

void RampFreeContents(RasterRamp* ramp) {
  Pix_FreePixels(&ramp->surface);
}

void RampFree(RasterRampCache* cache, CellRef record) {
  // The record holds the address of a separately allocated block, so pixels and block are freed
  // before the record that leads to them.
  RasterRamp* ramp = *Slot(cache, record);
  if (ramp != nullptr) {
    RampFreeContents(ramp);
    Mem_Free(ramp);
  }
  Coll_TreeFreeSubtree(Store(cache), record);
}

// Builds a ramp for the stops in the target's ramp format; null when out
// of memory.
RasterRamp* RampBuild(RasterRampCache* cache, const GradientStop* stops, int32_t count,
                      int32_t target_format) {
  // One block holds the ramp and, right behind it, its own copy of the stops, so freeing the ramp
  // frees both and the caller's array need not outlive the call. The limit on count in Ras_RampGet
  // keeps this size within 32 bits.
  const int32_t bytes = int32_t{sizeof(RasterRamp)} + count * int32_t{sizeof(GradientStop)};
  auto* ramp = static_cast<RasterRamp*>(Mem_AllocZeroed(bytes));
  if (ramp == nullptr) return nullptr;
  const int32_t n = Ras_RampLength(stops, count);
  PixelSurface* surface = &ramp->surface;
  Pix_InitSurface(surface, cache->registry);
  // The ramp starts in format 2 because Ras_RampFill writes 32-bit entries; the conversion below
  // runs only when the target cannot use that format.
  Pix_SetFormat(surface, 2);
  Pix_SetSize(surface, n, 1);
  if (!Pix_AllocPixels(surface)) {
    Mem_Free(ramp);
    return nullptr;
  }
  auto* entries = reinterpret_cast<uint32_t*>(Pix_Lock(surface, nullptr, nullptr));
  const int transparency = entries != nullptr ? Ras_RampFill(entries, n, stops, count) : 0;
  Pix_Unlock(surface);
  if (entries == nullptr) {
    Pix_FreePixels(surface);
    Mem_Free(ramp);
    return nullptr;
  }
  surface->flags |= PIX_FLAG_COMPLETE;
  // The setup functions see this flag through Ras_SourceHasTransparency and then choose the span
  // kind that handles transparency.
  if (transparency) surface->flags |= PIX_FLAG_TRANSPARENT_COLOUR;
  if (!Ras_RampFormatCompatible(target_format, 2) &&
      !Pix_ConvertFormat(surface, Ras_RampFormatFor(target_format))) {
    Pix_FreePixels(surface);
    Mem_Free(ramp);
    return nullptr;
  }
  ramp->stop_count = count;
  ramp->stops = reinterpret_cast<GradientStop*>(ramp + 1);
  std::memcpy(ramp->stops, stops, sizeof(GradientStop) * count);
  return ramp;
}

}  // namespace

int Ras_SourceHasTransparency(const PixelSurface* surface) {
  return (surface->flags & PIX_FLAG_TRANSPARENT_COLOUR) || !Pix_HasTransparency(surface) ? 1 : 0;
}

void Ras_PaintUnlockSource(RasterPaint* paint) {
  if (paint->surface != nullptr) Pix_Unlock(paint->surface);
  PaintNoSource(paint);
  paint->target = nullptr;
}

int Ras_PaintSetupSolid(RasterPaint* paint, const RasterTarget* target, uint32_t colour,
                        PixelSurface* mask, const GeoMatrix* matrix, const GeoRect* placement) {
  if (mask == nullptr) {
    // Without a mask the colour is the same everywhere, so matrix and placement are not read and
    // no source is locked.
    if (!ChoosePair(paint, target, RAS_KIND_SOLID)) return 0;
    paint->colour_or_spread = colour;
    return 1;
  }
  if (!SourceFits(mask, 1) || !ChoosePair(paint, target, RAS_KIND_MASKED)) return 0;
  paint->colour_or_spread = colour;
  if (!BindSource(paint, mask, false)) return 0;
  // From here on the mask is locked, so a failure has to unlock it before answering 0.
  if (!MapPlacement(paint, matrix, placement)) {
    Ras_PaintUnlockSource(paint);
    return 0;
  }
  return 1;
}

int Ras_PaintSetupImage(RasterPaint* paint, const RasterTarget* target, PixelSurface* surface,
                        const GeoMatrix* matrix, const GeoRect* placement) {
  if (!SourceFits(surface, 2)) return 0;
  // The one answer decides both the span kind and whether BindSource looks for a plane, so the two
  // always agree.
  const bool transparency = Ras_SourceHasTransparency(surface) != 0;
  if (!ChoosePair(paint, target, transparency ? RAS_KIND_IMAGE_T : RAS_KIND_IMAGE)) return 0;
  if (!BindSource(paint, surface, transparency)) return 0;
  if (!MapPlacement(paint, matrix, placement)) {
    Ras_PaintUnlockSource(paint);
    return 0;
  }
  return 1;
}

int Ras_PaintSetupLinear(RasterPaint* paint, const RasterTarget* target, int32_t spread,
                         RasterRamp* ramp, const GeoPoint* start, const GeoPoint* vector,
                         const GeoMatrix* matrix) {
  PixelSurface* surface = &ramp->surface;
  const bool transparency = Ras_SourceHasTransparency(surface) != 0;
  if (!SourceFits(surface, 2) ||
      !ChoosePair(paint, target, transparency ? RAS_KIND_LINEAR_T : RAS_KIND_LINEAR))
    return 0;
  if (!BindSource(paint, surface, transparency)) return 0;
  const int32_t n = surface->width;
  // With a single entry every position reads the same colour, so the spread makes no difference
  // and is stored as 0.
  paint->colour_or_spread = n == 1 ? 0 : static_cast<uint32_t>(spread);
  GeoMatrix g, m;
  GradientMatrix(&g, start, vector, n);
  Geo_MatrixMultiply(&m, matrix, &g);
  // Both scales are 1.0 because the gradient matrix already counts in ramp entries.
  if (!MapSteps(paint, &m, 256, 256)) {
    Ras_PaintUnlockSource(paint);
    return 0;
  }
  MapStart(paint, &m, &paint->start);
  return 1;
}

int Ras_PaintSetupRadial(RasterPaint* paint, const RasterTarget* target, int32_t spread,
                         RasterRamp* ramp, const GeoPoint* centre, Fx8 radius, GeoPoint* focal,
                         const GeoMatrix* matrix) {
  PixelSurface* surface = &ramp->surface;
  const bool transparency = Ras_SourceHasTransparency(surface) != 0;
  if (!SourceFits(surface, 2) ||
      !ChoosePair(paint, target, transparency ? RAS_KIND_RADIAL_T : RAS_KIND_RADIAL))
    return 0;
  if (!BindSource(paint, surface, transparency)) return 0;
  const int32_t n = surface->width;
  paint->colour_or_spread = n == 1 ? 0 : static_cast<uint32_t>(spread);
  paint->has_focal = focal->x != centre->x || focal->y != centre->y;
  if (paint->has_focal) {
    Fx8 distance;
    Geo_PointDistance(focal, centre, &distance);
    // The moved point is written back through focal, so Ras_PaintSetup's caller finds it in
    // spec->focal. Example: centre (0, 0), radius 5 and focal (6, 8) have a distance of 10; the
    // unit vector (0.6, 0.8) times 5 puts the focal point at about (3, 4).
    if (radius <= distance) {  // a focal point outside the circle moves onto it
      GeoPoint away, unit, reach;
      Geo_PointSub(&away, focal, centre);
      Geo_VectorNormalize(&unit, &away);
      Geo_PointScale(&reach, &unit, radius);
      Geo_PointAdd(focal, centre, &reach);
    }
  }
  // The n entries span one radius, laid along x. A radius of 0 leaves nothing to invert, so
  // MapSteps refuses it and the setup answers 0.
  const GeoPoint along = {radius, 0};
  GeoMatrix gf, gk, mf, mk;
  GradientMatrix(&gf, focal, &along, n);
  GradientMatrix(&gk, centre, &along, n);
  Geo_MatrixMultiply(&mf, matrix, &gf);
  Geo_MatrixMultiply(&mk, matrix, &gk);
  // One set of steps serves both matrices, since they differ only in their translation.
  if (!MapSteps(paint, &mf, 256, 256)) {
    Ras_PaintUnlockSource(paint);
    return 0;
  }
  GeoPoint from_focal;
  MapStart(paint, &mk, &paint->start);
  MapStart(paint, &mf, &from_focal);
  // The difference of the two starts is the focal point's position relative to the centre, in ramp
  // entries: with 50 entries over a radius of 100.0 and no further transform, a focal point 20.0
  // to the right gives 10.0.
  paint->focal =
      GeoPoint{Fx_SubWrap(paint->start.x, from_focal.x), Fx_SubWrap(paint->start.y, from_focal.y)};
  return 1;
}

int Ras_PaintSetup(RasterFill* fill, RasterPaintSpec* spec, const RasterTarget* target) {
  RasterPaint* paint = &fill->paint;
  switch (spec->type) {
    case RAS_PAINT_COLOR:
      return Ras_PaintSetupSolid(paint, target, spec->colour, nullptr, &spec->matrix,
                                 &spec->placement);
    case RAS_PAINT_MASKED_COLOR:
      return Ras_PaintSetupSolid(paint, target, spec->colour, spec->surface, &spec->matrix,
                                 &spec->placement);
    case RAS_PAINT_IMAGE:
      return Ras_PaintSetupImage(paint, target, spec->surface, &spec->matrix, &spec->placement);
    case RAS_PAINT_LINEAR:
    case RAS_PAINT_RADIAL: {
      if (spec->stops == nullptr || spec->stop_count < 1) return 0;
      RasterRampCache* cache = &fill->scanner->ramps;
      const CellRef record =
          Ras_RampGet(cache, spec->stops, spec->stop_count, spec->spread, target->format);
      if (record == 0) return 0;
      RasterRamp* ramp = Ras_RampOf(cache, record);
      const int made = spec->type == RAS_PAINT_LINEAR
                           ? Ras_PaintSetupLinear(paint, target, spec->spread, ramp, &spec->point,
                                                  &spec->vector, &spec->matrix)
                           : Ras_PaintSetupRadial(paint, target, spec->spread, ramp, &spec->point,
                                                  spec->radius, &spec->focal, &spec->matrix);
      if (!made) return 0;
      // Counted only after the setup succeeded, so a failed one needs no release; its ramp simply
      // stays in the cache. Flushing the cache does not look at locks, so fills must be released
      // before that.
      ramp->locks += 1;
      fill->ramp = record;
      return 1;
    }
    default:
      return 0;
  }
}

void Ras_PaintRelease(RasterFill* fill, const RasterPaintSpec* spec) {
  Ras_PaintUnlockSource(&fill->paint);
  // fill->ramp is cleared after the count goes down, so a second release does not lower it again.
  // The spec must still have the type used at setup, or the count stays up.
  if ((spec->type == RAS_PAINT_LINEAR || spec->type == RAS_PAINT_RADIAL) && fill->ramp != 0) {
    Ras_RampOf(&fill->scanner->ramps, fill->ramp)->locks -= 1;
    fill->ramp = 0;
  }
}

// ---- the ramp cache

int Ras_RampCacheInit(RasterRampCache* cache, TreeStore* store) {
  cache->store = store;
  // A caller that wants a registry has to set it after this call. RampBuild passes whatever is
  // here to Pix_InitSurface.
  cache->registry = nullptr;
  cache->list = Coll_TreeNewNodeZeroed(store, int32_t{sizeof(RasterRamp*)});
  return cache->list != 0 ? 1 : 0;
}

void Ras_RampCacheTerm(RasterRampCache* cache) {
  if (cache->list == 0) return;
  // The flush must come first: freeing the list's subtree alone would drop the records but not the
  // ramps they point to. With list at 0 the other cache functions that test it do nothing.
  Ras_RampCacheFlush(cache);
  Coll_TreeFreeSubtree(Store(cache), cache->list);
  cache->list = 0;
}

void Ras_RampCacheFlush(RasterRampCache* cache) {
  if (cache->list == 0) return;
  // The first child is fetched anew each round because RampFree has just freed the record, whose
  // links can no longer be followed.
  for (CellRef c = Coll_TreeLinks(Store(cache), cache->list)->first_child; c != 0;
       c = Coll_TreeLinks(Store(cache), cache->list)->first_child)
    RampFree(cache, c);
}

int32_t Ras_RampCacheCount(const RasterRampCache* cache) {
  if (cache->list == 0) return 0;
  int32_t n = 0;
  for (CellRef c = Coll_TreeLinks(cache->store, cache->list)->first_child; c != 0;
       c = Coll_TreeLinks(cache->store, c)->next)
    ++n;
  return n;
}

RasterRamp* Ras_RampOf(RasterRampCache* cache, CellRef record) {
  return *Slot(cache, record);
}

// The unnamed parameter is the spread. It does not influence a ramp's entries, so gradients that
// differ only in spread share one ramp. The stop count is compared before the bytes, which keeps
// memcmp inside the ramp's own copy.
CellRef Ras_RampFind(RasterRampCache* cache, const GradientStop* stops, int32_t count, int32_t,
                     int32_t target_format) {
  if (cache->list == 0) return 0;
  for (CellRef c = Coll_TreeLinks(Store(cache), cache->list)->first_child; c != 0;
       c = Coll_TreeLinks(Store(cache), c)->next) {
    const RasterRamp* ramp = *Slot(cache, c);
    if (Ras_RampFormatCompatible(target_format, ramp->surface.format_code) &&
        ramp->stop_count == count &&
        std::memcmp(ramp->stops, stops, sizeof(GradientStop) * count) == 0)
      return c;
  }
  return 0;
}

CellRef Ras_RampGet(RasterRampCache* cache, const GradientStop* stops, int32_t count,
                    int32_t spread, int32_t target_format) {
  if (cache->list == 0 || count < 1 || count > (1 << 20)) return 0;
  const CellRef found = Ras_RampFind(cache, stops, count, spread, target_format);
  if (found != 0) return found;
  const CellRef record = Coll_TreeNewNodeZeroed(Store(cache), int32_t{sizeof(RasterRamp*)});
  if (record == 0) return 0;
  RasterRamp* ramp = RampBuild(cache, stops, count, target_format);
  if (ramp == nullptr) {
    Coll_TreeFreeSubtree(Store(cache), record);
    return 0;
  }
  *Slot(cache, record) = ramp;
  // The record joins the list only once its slot is filled, because Ras_RampFind reads through the
  // slot of every listed record without a null test.
  Coll_TreeInsertBefore(Store(cache), cache->list, 0, record);
  return record;
}

// ---- ramp contents

int32_t Ras_RampLength(const GradientStop* stops, int32_t count) {
  int64_t sum = 0;
  for (int32_t i = 1; i < count; ++i) {
    int32_t largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t a = (stops[i - 1].colour >> shift) & 0xFF;
      const int32_t b = (stops[i].colour >> shift) & 0xFF;
      largest = std::max(largest, a > b ? a - b : b - a);
    }
    sum += largest;
  }
  if (sum < 1) return 1;
  return sum > kMaxRampEntries ? kMaxRampEntries : static_cast<int32_t>(sum);
}

uint32_t Ras_RampLerp(const GradientStop* a, const GradientStop* b, Fx16 p, Fx16 span) {
  // These exits return the stops' colours exactly, free of rounding. A span of 0 with p = 0 also
  // leaves here, before the divisions by span.
  if (p == 0) return a->colour;
  if (p == span) return b->colour;
  if (a->colour == b->colour) return a->colour;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t ca = (a->colour >> shift) & 0xFF;
    const int64_t cb = (b->colour >> shift) & 0xFF;
    // Each of the four bytes is blended on its own. Halfway through a span of 65536 from 0 to 255
    // this is 255 x 32768 / 65536, truncated to 127. The limits below matter only for p outside
    // the span.
    int64_t v = ((ca * 65536) / span) * (span - p) + ((cb * 65536) / span) * p;
    v /= 65536;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

int Ras_RampFill(uint32_t* entries, int32_t n, const GradientStop* stops, int32_t count) {
  Fx16 step;
  Fx_Div16(&step, 65536, Fx_MulWrap(n, 65536));
  // A step of 0 would keep the loops below from advancing.
  if (step <= 0) step = 1;
  int32_t written = 0;
  for (int64_t position = 0; written < n && position < stops[0].offset; position += step)
    entries[written++] = stops[0].colour;
  for (int32_t i = 1; i < count && written < n; ++i) {
    const int64_t span = int64_t{stops[i].offset} - stops[i - 1].offset;
    if (span > 0x7FFFFFFF) break;
    // The position restarts at each stop, so a segment begins with its stop's exact colour and
    // takes span / step entries, rounded up: with n = 4 the step is 16384, and a span of 19661
    // takes two. Stops at equal or falling offsets take none, which gives a hard edge. Because of
    // the rounding up, the row can be full before the last stop, hence the test of written.
    for (int64_t position = 0; written < n && position < span; position += step)
      entries[written++] = Ras_RampLerp(&stops[i - 1], &stops[i], static_cast<Fx16>(position),
                                        static_cast<Fx16>(span));
  }
  while (written < n) entries[written++] = stops[count - 1].colour;
  // Judged from the stops, not the entries, so a stop that received no entry counts too.
  int transparency = 0;
  for (int32_t i = 0; i < count; ++i)
    if ((stops[i].colour >> 24) != 255) transparency = 1;
  return transparency;
}

// Serves both the cache lookup and RampBuild's choice whether to convert. It is not plain
// equality: target 11 takes a ramp in format 13, which is also what Ras_RampFormatFor names for
// it.
int Ras_RampFormatCompatible(int32_t target_format, int32_t ramp_format) {
  switch (target_format) {
    case 1:
    case 2:
      return ramp_format == 1 || ramp_format == 2;
    case 4:
    case 10:
      return ramp_format == 4 || ramp_format == 8;
    case 6:
      return ramp_format == 6;
    case 11:
    case 12:
      return ramp_format == 13;
    case 27:
      return ramp_format == 27 || ramp_format == 28;
    default:
      return 0;
  }
}

// Asked by RampBuild only when format 2 does not suit the target.
int32_t Ras_RampFormatFor(int32_t target_format) {
  switch (target_format) {
    case 4:
      return 8;
    case 6:
      return 6;
    case 11:
    case 12:
      return 13;
    case 27:
    case 28:
      return 28;
    default:
      return 2;
  }
}
