/*
 * Supplies the clear, fill, draw, stretch, move and resample routines for the pixel formats and
 * builds the registry through which they are found. The table kFormats picks a template instance
 * per format, by pixel type and draw rule; Pix_InitFormatRegistry copies its leading entries into
 * registry slots, and Pix_FindFormat maps a code back to the same slot, so both depend on the
 * table's order. Draw and stretch settle the rule from the source's flags, clip, lock both
 * surfaces, run a row loop and unlock. In plane formats the plane holds one byte per pixel, and
 * 255 there keeps a pixel from being drawn.
 */
#include "imaging/pixel_format.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixel_convert.h"
#include "imaging/pixel_surface.h"

namespace {

// ---------------------------------------------------------------------------
// Geometry

struct Span {
  int32_t x, y, width, height;  // a non-empty, clipped area
};

// rect clipped to [0, width) x [0, height); false when nothing is left.
bool ClipTo(const Rect* rect, int32_t width, int32_t height, Span* out) {
  // The edges are computed in 64 bits because x + width can exceed the 32-bit range. With x = -5,
  // width 20 and a limit of 10, left is 0 and right goes from 15 to 10, so 10 columns remain.
  int64_t left = rect->x > 0 ? rect->x : 0;
  int64_t top = rect->y > 0 ? rect->y : 0;
  int64_t right = static_cast<int64_t>(rect->x) + rect->width;
  int64_t bottom = static_cast<int64_t>(rect->y) + rect->height;
  if (right > width) right = width;
  if (bottom > height) bottom = height;
  // Also catches a zero or negative width or height in rect, so callers need no check of their
  // own. out is left unwritten in this case.
  if (right <= left || bottom <= top) return false;
  *out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
  return true;
}

// Rows of a source that hold data.
int32_t ReadyRows(const PixelSurface* surface) {
  // The row count is held within 0 to height, so loops bounded by it stay inside the buffer even
  // if ready_rows is negative or too large.
  int32_t ready = surface->ready_rows;
  if (ready > surface->height) ready = surface->height;
  return ready < 0 ? 0 : ready;
}

template <typename T>
T Load(const uint8_t* at) {
  // Copying through memcpy makes the read valid at any byte address and free of aliasing trouble;
  // a cast to T* would need an aligned address.
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Walks k x num / den for k = start, start + 1, ... (start >= 0) exactly,
// without a division per step.
struct ScaledWalk {
  // value is the quotient and remainder what is left of k x num, with 0 <= remainder < den between
  // steps. den must be positive; callers reject empty target sizes before they build a walk.
  int64_t value, remainder, step, step_remainder, den;
  ScaledWalk(int64_t start, int64_t num, int64_t d)
      : value(start * num / d),
        remainder(start * num % d),
        step(num / d),
        step_remainder(num % d),
        den(d) {}
  void Next() {
    value += step;
    remainder += step_remainder;
    // Both remainders are below den, so their sum is below twice den and one correction is enough.
    // For num 3, den 2 from 0 the step is 1 with remainder 1, giving values 0, 1, 3, the same as k
    // x 3 / 2 rounded down.
    if (remainder >= den) {
      ++value;
      remainder -= den;
    }
  }
};

// ---------------------------------------------------------------------------
// Clear and fill

// Writes value into the pixels of rect and, when plane_value >= 0 and the
// surface has a plane, plane_value into its plane.
template <typename T>
void FillArea(PixelSurface* surface, const Rect* rect, T value, int plane_value) {
  Span area;
  // Returning before the lock keeps Pix_Lock and Pix_Unlock paired: below this point the unlock is
  // reached even when the lock gave null.
  if (!ClipTo(rect, surface->width, surface->height, &area)) return;
  uint8_t* plane;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  if (pixels) {
    for (int32_t row = area.y; row < area.y + area.height; ++row) {
      // The row is widened before the multiplication so that the offset of a row deep in a large
      // surface does not overflow 32 bits.
      uint8_t* at = pixels + static_cast<int64_t>(row) * surface->stride + area.x * sizeof(T);
      for (int32_t i = 0; i < area.width; ++i) Store<T>(at + i * sizeof(T), value);
      if (plane_value >= 0 && plane) {
        std::memset(plane + static_cast<int64_t>(row) * surface->plane_stride + area.x, plane_value,
                    area.width);
      }
    }
  }
  Pix_Unlock(surface);
}

// A cleared pixel gets plane byte 255, which kPlaneRule skips, so a cleared area of a plane format
// draws as nothing. The -1 tells FillArea to leave the plane alone.
template <typename T, uint32_t kValue, bool kPlane>
void ClearOp(PixelSurface* surface, const Rect* rect) {
  FillArea<T>(surface, rect, static_cast<T>(kValue), kPlane ? 255 : -1);
}

// Narrower formats take the low bits of colour, which must already be in the surface's own pixel
// layout. Plane byte 0 is within the range kPlaneRule copies, so filled pixels become visible, the
// reverse of ClearOp.
template <typename T, bool kPlane>
void FillOp(PixelSurface* surface, const Rect* rect, uint32_t colour) {
  FillArea<T>(surface, rect, static_cast<T>(colour), kPlane ? 0 : -1);
}

// ---------------------------------------------------------------------------
// Draw and stretch

enum DrawRule {
  // The rules that depend on flag 16 appear only in the table and are turned into one of the
  // others by Resolve; neither Keep nor WithRule handles them.
  kCopy,          // every pixel, transparency included
  kSkipT255,      // 32-bit: skip a transparency byte of 255
  kPlaneRule,     // copy where the plane is at most 254; never write the plane
  kKeyBit15,      // flag 16 clear: skip bit 15 set; set: copy
  kKeyBit5,       // flag 16 clear: only pixels with bit 5 set; set: copy
  kKeyByte8,      // skip bytes equal to 8
  kCopyIfFlag16,  // flag 16 set: copy; clear: nothing
  kSkipBit15,     // resolved form of kKeyBit15
  kOnlyBit5,      // resolved form of kKeyBit5
};

// Decides whether one source pixel is written. R is fixed at compile time, so the row loops carry
// only the test they need; kCopy reaches the final return.
template <typename T, DrawRule R>
inline bool Keep(T pixel, const uint8_t* plane) {
  if constexpr (R == kSkipT255) return (static_cast<uint32_t>(pixel) >> 24) != 255;
  // A source without a plane counts as fully drawable.
  if constexpr (R == kPlaneRule) return plane == nullptr || *plane <= 254;
  if constexpr (R == kSkipBit15) return (pixel & 0x8000) == 0;
  if constexpr (R == kOnlyBit5) return (pixel & 0x20) != 0;
  if constexpr (R == kKeyByte8) return pixel != 8;
  return true;
}

// The rule that applies to this source, or -1 when nothing is drawn.
int Resolve(DrawRule rule, const PixelSurface* source) {
  bool flag16 = (source->flags & PIX_FLAG_TRANSPARENCY) != 0;
  switch (rule) {
    case kKeyBit15:
      return flag16 ? kCopy : kSkipBit15;
    case kKeyBit5:
      return flag16 ? kCopy : kOnlyBit5;
    case kCopyIfFlag16:
      // The caller must test for -1 before WithRule and can then skip locking altogether.
      return flag16 ? kCopy : -1;
    default:
      return rule;
  }
}

// Calls Op<T, rule>::Run(job) for a resolved rule.
template <template <typename, DrawRule> class Op, typename T, typename Job>
void WithRule(int rule, const Job& job) {
  switch (rule) {
    case kCopy:
      Op<T, kCopy>::Run(job);
      break;
    case kSkipT255:
      Op<T, kSkipT255>::Run(job);
      break;
    case kPlaneRule:
      Op<T, kPlaneRule>::Run(job);
      break;
    case kSkipBit15:
      Op<T, kSkipBit15>::Run(job);
      break;
    case kOnlyBit5:
      Op<T, kOnlyBit5>::Run(job);
      break;
    case kKeyByte8:
      Op<T, kKeyByte8>::Run(job);
      break;
    // An unresolved rule would end here and draw nothing, so Resolve has to run first.
    default:
      break;
  }
}

// A draw, clipped: width x height pixels from (sx, sy) to (dx, dy).
struct DrawJob {
  const uint8_t* from;        // source pixels
  const uint8_t* from_plane;  // source plane or null
  const PixelSurface* source;
  uint8_t* to;  // destination pixels
  const PixelSurface* destination;
  // Both origins are already clipped, so the row loop does no bounds checks of its own.
  int32_t sx, sy, dx, dy, width, height;
};

template <typename T, DrawRule R>
struct DrawRows {
  static void Run(const DrawJob& j) {
    for (int32_t k = 0; k < j.height; ++k) {
      // The source row drives the pixel and the plane address alike; each has its own stride, and
      // the plane advances one byte per pixel whatever T is.
      const int64_t row = j.sy + k;
      const uint8_t* in = j.from + row * j.source->stride + j.sx * int64_t{sizeof(T)};
      uint8_t* out = j.to + int64_t{j.dy + k} * j.destination->stride + j.dx * int64_t{sizeof(T)};
      if constexpr (R == kCopy) {
        // With nothing to skip, a whole row moves at once. memmove permits the two ranges to
        // overlap, as they can when source and destination are the same surface.
        std::memmove(out, in, static_cast<size_t>(j.width) * sizeof(T));
      } else {
        const uint8_t* plane =
            j.from_plane ? j.from_plane + row * j.source->plane_stride + j.sx : nullptr;
        for (int32_t i = 0; i < j.width; ++i) {
          T pixel = Load<T>(in + i * sizeof(T));
          // A skipped pixel leaves the destination as it was, which is how the picture underneath
          // shows through.
          if (Keep<T, R>(pixel, plane ? plane + i : nullptr)) Store<T>(out + i * sizeof(T), pixel);
        }
      }
    }
  }
};

// Draws the source so that its pixel (x, y) lands on the top-left corner of clip; x and y may be
// negative.
template <typename T, DrawRule R>
void DrawOp(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination,
            const Rect* clip) {
  // Only the pixel size is compared, not the format code: bits are copied unchanged between
  // formats of equal size, and any other size draws nothing.
  if (destination->format->bytes_per_pixel != static_cast<int32_t>(sizeof(T))) return;
  int rule = Resolve(R, source);
  if (rule < 0) return;
  // Offsets i, j into the clip-sized area with both ends inside their surface.
  int64_t i0 = 0, j0 = 0, i1 = clip->width, j1 = clip->height;
  // Each bound is the tightest of three: the clip, the source and the destination. For x = -3,
  // source width 20, clip x 10 and width 8, and destination width 15, i runs from 3 to 5: two
  // pixels, from source column 0 to destination column 13.
  i0 = std::max({i0, -int64_t{x}, -int64_t{clip->x}});
  j0 = std::max({j0, -int64_t{y}, -int64_t{clip->y}});
  i1 = std::min({i1, int64_t{source->width} - x, int64_t{destination->width} - clip->x});
  // The limit is the number of rows ready, not the height, so a partly loaded source draws only
  // what it has.
  j1 = std::min({j1, int64_t{ReadyRows(source)} - y, int64_t{destination->height} - clip->y});
  if (i1 <= i0 || j1 <= j0) return;
  DrawJob job;
  job.source = source;
  job.destination = destination;
  job.sx = static_cast<int32_t>(x + i0);
  job.sy = static_cast<int32_t>(y + j0);
  job.dx = static_cast<int32_t>(clip->x + i0);
  job.dy = static_cast<int32_t>(clip->y + j0);
  job.width = static_cast<int32_t>(i1 - i0);
  job.height = static_cast<int32_t>(j1 - j0);
  uint8_t* plane;
  job.from = Pix_Lock(source, &plane, nullptr);
  job.from_plane = plane;
  job.to = Pix_Lock(destination, nullptr, nullptr);
  // Either lock may fail; the job is then skipped, but both unlocks still run, in reverse order of
  // the locks.
  if (job.from && job.to) WithRule<DrawRows, T>(rule, job);
  Pix_Unlock(destination);
  Pix_Unlock(source);
}

// A stretch of the whole source into placement, limited to area.
struct StretchJob {
  const uint8_t* from;        // source pixels
  const uint8_t* from_plane;  // source plane or null
  const PixelSurface* source;
  uint8_t* to;  // destination pixels
  const PixelSurface* destination;
  const Rect* placement;
  Span area;  // clip within placement and destination
};

template <typename T, DrawRule R>
struct StretchRows {
  static void Run(const StretchJob& j) {
    const int32_t ready = ReadyRows(j.source);
    const Span& area = j.area;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
      // Maps a destination row to a source row, rounding down. With source height 4 and placement
      // height 8, offset 5 takes row 5 x 4 / 8 = 2.
      int64_t row =
          static_cast<int64_t>(y - j.placement->y) * j.source->height / j.placement->height;
      // Source rows never decrease as y grows, so once one is not ready, no later one can be and
      // the loop may end.
      if (row >= ready) break;
      const uint8_t* in = j.from + row * j.source->stride;
      const uint8_t* plane = j.from_plane ? j.from_plane + row * j.source->plane_stride : nullptr;
      uint8_t* out = j.to + static_cast<int64_t>(y) * j.destination->stride;
      // Starts at the offset within the placement, not within the clip, so a partial redraw picks
      // the same source columns as a full one. The offset stays below the placement width, hence
      // the column stays below the source width.
      ScaledWalk walk(area.x - j.placement->x, j.source->width, j.placement->width);
      for (int32_t x = area.x; x < area.x + area.width; ++x, walk.Next()) {
        const int64_t col = walk.value;
        T pixel = Load<T>(in + col * sizeof(T));
        if (Keep<T, R>(pixel, plane ? plane + col : nullptr)) Store<T>(out + x * sizeof(T), pixel);
      }
    }
  }
};

template <typename T, DrawRule R>
void StretchOp(PixelSurface* source, PixelSurface* destination, const Rect* placement,
               const Rect* clip) {
  if (destination->format->bytes_per_pixel != static_cast<int32_t>(sizeof(T))) return;
  // The placement sizes become divisors in StretchRows, and a source with no columns has no pixel
  // to load. An empty height needs no test, since ReadyRows is then 0 and the row loop stops at
  // once.
  if (placement->width <= 0 || placement->height <= 0 || source->width <= 0) return;
  int rule = Resolve(R, source);
  if (rule < 0) return;
  // The clip inside both the placement and the destination.
  Span in_destination;
  StretchJob job;
  if (!ClipTo(clip, destination->width, destination->height, &in_destination)) return;
  // ClipTo clips against an area that starts at 0, so the rectangle is shifted to placement
  // coordinates, clipped and shifted back. With a placement at x 50, width 100, and a clip of 0 to
  // 80, the local range -50 to 30 becomes 0 to 30, which is 50 to 80 again.
  Rect local = {in_destination.x - placement->x, in_destination.y - placement->y,
                in_destination.width, in_destination.height};
  if (!ClipTo(&local, placement->width, placement->height, &job.area)) return;
  job.area.x += placement->x;
  job.area.y += placement->y;
  job.source = source;
  job.destination = destination;
  job.placement = placement;
  uint8_t* plane;
  job.from = Pix_Lock(source, &plane, nullptr);
  job.from_plane = plane;
  job.to = Pix_Lock(destination, nullptr, nullptr);
  if (job.from && job.to) WithRule<StretchRows, T>(rule, job);
  Pix_Unlock(destination);
  Pix_Unlock(source);
}

// ---------------------------------------------------------------------------
// Move

template <typename T, bool kPlane>
void MoveOp(PixelSurface* surface, const Rect* rect, int32_t dx, int32_t dy) {
  uint8_t* plane;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  if (pixels) {
    // Bottom-up when the target lies lower, so no row is overwritten before it is read.
    int32_t first = dy > 0 ? rect->height - 1 : 0;
    int32_t step = dy > 0 ? -1 : 1;
    for (int32_t k = 0, j = first; k < rect->height; ++k, j += step) {
      int64_t from_row = rect->y + j, to_row = from_row + dy;
      // Row order settles vertical overlap; memmove settles overlap within a row, which occurs
      // when dy is 0 and dx is smaller than the width.
      std::memmove(pixels + to_row * surface->stride + (rect->x + dx) * int64_t{sizeof(T)},
                   pixels + from_row * surface->stride + rect->x * int64_t{sizeof(T)},
                   static_cast<size_t>(rect->width) * sizeof(T));
      // The plane travels with its pixels; otherwise kPlaneRule would later judge the moved pixels
      // by the wrong bytes.
      if (kPlane && plane) {
        std::memmove(plane + to_row * surface->plane_stride + rect->x + dx,
                     plane + from_row * surface->plane_stride + rect->x, rect->width);
      }
    }
  }
  Pix_Unlock(surface);
}

// ---------------------------------------------------------------------------
// Resampling

template <typename T>
void NearestRows(const uint8_t* from, const uint8_t* from_plane, const PixelSurface* source,
                 uint8_t* to, uint8_t* to_plane, const PixelSurface* destination, int32_t width,
                 int32_t height, const Rect* rect) {
  int32_t ready = ReadyRows(source);
  if (source->width <= 0) return;  // no pixel to take
  int64_t first_col = rect->x > 0 ? rect->x : 0;
  int64_t end_col = static_cast<int64_t>(rect->x) + rect->width;
  if (end_col > width) end_col = width;
  int64_t first_row = rect->y > 0 ? rect->y : 0;
  int64_t end_row = static_cast<int64_t>(rect->y) + rect->height;
  for (int64_t r = first_row; r < end_row; ++r) {
    // With source height 10 and scaled height 20, rows 5 to 8 take source rows 2, 3, 3, 4.
    int64_t row = r * source->height / height;
    // Also ends the loop at the bottom of the scaled picture, which is why end_row needs no limit:
    // r >= height gives a row at or past the source height, and ready never exceeds that.
    if (row >= ready) break;
    const uint8_t* in = from + row * source->stride;
    const uint8_t* in_plane = from_plane ? from_plane + row * source->plane_stride : nullptr;
    int64_t out_row = r - rect->y;
    uint8_t* out = to + out_row * destination->stride;
    uint8_t* out_plane = to_plane ? to_plane + out_row * destination->plane_stride : nullptr;
    ScaledWalk walk(first_col, source->width, width);
    for (int64_t c = first_col; c < end_col; ++c, walk.Next()) {
      const int64_t col = walk.value;
      int64_t out_col = c - rect->x;
      // Source and destination share T because Pix_BeginResample gives the destination the
      // source's format, so no conversion is needed.
      Store<T>(out + out_col * sizeof(T), Load<T>(in + col * sizeof(T)));
      if (in_plane && out_plane) out_plane[out_col] = in_plane[col];
    }
  }
}

// Format 20 does not scale: the part of the source inside rect goes to the
// top-left corner of a width x height destination cleared to 8.
int CropResample(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                 PixelSurface* destination) {
  if (!Pix_BeginResample(source, width, height, destination)) return 0;
  uint8_t* from = Pix_Lock(source, nullptr, nullptr);
  if (from == nullptr) {
    Pix_Unlock(source);
    Pix_FreePixels(destination);
    return 0;
  }
  uint8_t* to = Pix_Lock(destination, nullptr, nullptr);
  // 8 is the byte that kKeyByte8 skips and that this format's clear writes, so the area the source
  // does not cover stays undrawn.
  std::memset(to, 8, static_cast<size_t>(destination->stride) * height);
  Span part;
  // Here rect is in source coordinates, unlike in NearestRows. If it misses the ready rows
  // entirely, the result is still a success, filled with 8.
  if (ClipTo(rect, source->width, ReadyRows(source), &part)) {
    // The destination size limits the copy as well, since rect may be larger than width x height.
    int32_t columns = part.width < width ? part.width : width;
    int32_t rows = part.height < height ? part.height : height;
    for (int32_t j = 0; j < rows; ++j) {
      std::memcpy(to + static_cast<int64_t>(j) * destination->stride,
                  from + static_cast<int64_t>(part.y + j) * source->stride + part.x, columns);
    }
  }
  Pix_Unlock(source);
  Pix_Unlock(destination);
  return 1;
}

// ---------------------------------------------------------------------------
// The one table of formats. Codes with a record come first, in registry
// order; the rest only have properties.

enum : uint8_t {
  kRecord = 1,        // has an operation record of its own
  kPlane = 2,         // Pix_AllocPixels gives it a plane
  kTransparency = 4,  // Pix_SetFormat sets flag 16
};

// One row of the table. bytes must equal the size of the pixel type used in the entry's routines,
// because DrawOp and StretchOp compare the registry's copy of it with sizeof(T). A null pointer
// means the format has no such operation.
struct FormatEntry {
  int32_t code;
  int32_t bytes;
  uint8_t properties;
  PixClearFn clear;
  PixFillFn fill;
  PixResampleFn resample;
  PixDrawFn draw;
  PixConvertFn convert;
  PixStretchFn stretch;
  PixMoveFn move;
};

using U32 = uint32_t;
using U16 = uint16_t;
using U8 = uint8_t;

// Format 2 must stay first, because slot 0 serves every code that has no record. Where a format
// has a keyed draw rule, its clear value is one that rule skips: 0x8000 has bit 15 set for format
// 6, and 0 has bit 5 clear for format 10.
constexpr FormatEntry kFormats[] = {
    {2, 4, kRecord, ClearOp<U32, 0xFF000000, false>, FillOp<U32, false>, Pix_ResampleNearest,
     DrawOp<U32, kSkipT255>, Pix_ConvertTo, StretchOp<U32, kSkipT255>, nullptr},
    {1, 4, kRecord | kTransparency, ClearOp<U32, 0xFF000000, false>, FillOp<U32, false>,
     Pix_ResampleNearest, DrawOp<U32, kCopy>, Pix_ConvertTo, StretchOp<U32, kCopy>,
     MoveOp<U32, false>},
    {3, 4, kRecord | kPlane, nullptr, nullptr, Pix_ResampleNearest, DrawOp<U32, kPlaneRule>,
     Pix_ConvertTo, StretchOp<U32, kPlaneRule>, MoveOp<U32, true>},
    {8, 2, kRecord | kPlane, ClearOp<U16, 0, true>, FillOp<U16, true>, Pix_ResampleNearest,
     DrawOp<U16, kPlaneRule>, Pix_ConvertTo, StretchOp<U16, kPlaneRule>, nullptr},
    {9, 2, kRecord | kPlane, nullptr, nullptr, Pix_ResampleSmooth565, DrawOp<U16, kPlaneRule>,
     Pix_ConvertTo, StretchOp<U16, kPlaneRule>, nullptr},
    {6, 2, kRecord, ClearOp<U16, 0x8000, false>, FillOp<U16, false>, Pix_ResampleNearest,
     DrawOp<U16, kKeyBit15>, Pix_ConvertTo, StretchOp<U16, kKeyBit15>, MoveOp<U16, false>},
    {4, 2, kRecord | kTransparency, ClearOp<U16, 0, false>, FillOp<U16, false>, Pix_ResampleNearest,
     DrawOp<U16, kCopy>, Pix_ConvertTo, StretchOp<U16, kCopy>, MoveOp<U16, false>},
    {5, 2, kRecord | kTransparency, nullptr, nullptr, Pix_ResampleSmooth565, DrawOp<U16, kCopy>,
     Pix_ConvertTo, StretchOp<U16, kCopy>, MoveOp<U16, false>},
    {10, 2, kRecord, ClearOp<U16, 0, false>, FillOp<U16, false>, Pix_ResampleNearest,
     DrawOp<U16, kKeyBit5>, Pix_ConvertTo, StretchOp<U16, kKeyBit5>, MoveOp<U16, false>},
    {13, 2, kRecord | kPlane, ClearOp<U16, 0, true>, FillOp<U16, true>, Pix_ResampleNearest,
     DrawOp<U16, kPlaneRule>, Pix_ConvertTo, StretchOp<U16, kPlaneRule>, nullptr},
    {11, 2, kRecord | kTransparency, ClearOp<U16, 0, false>, FillOp<U16, false>,
     Pix_ResampleNearest, DrawOp<U16, kCopy>, Pix_ConvertTo, StretchOp<U16, kCopy>,
     MoveOp<U16, false>},
    {16, 1, kRecord | kPlane, nullptr, nullptr, Pix_ResampleNearest, DrawOp<U8, kPlaneRule>,
     Pix_ConvertTo, StretchOp<U8, kPlaneRule>, nullptr},
    {14, 1, kRecord | kTransparency, nullptr, nullptr, Pix_ResampleNearest, DrawOp<U8, kCopy>,
     Pix_ConvertTo, StretchOp<U8, kCopy>, MoveOp<U8, false>},
    {20, 1, kRecord, ClearOp<U8, 8, false>, nullptr, CropResample, DrawOp<U8, kKeyByte8>,
     Pix_ConvertTo, nullptr, nullptr},
    {21, 1, kRecord, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {26, 4, kRecord | kPlane, ClearOp<U32, 0, true>, FillOp<U32, true>, Pix_ResampleNearest,
     DrawOp<U32, kPlaneRule>, Pix_ConvertTo, StretchOp<U32, kPlaneRule>, nullptr},
    {25, 4, kRecord | kTransparency, ClearOp<U32, 0, false>, FillOp<U32, false>,
     Pix_ResampleNearest, DrawOp<U32, kCopyIfFlag16>, Pix_ConvertTo, StretchOp<U32, kCopyIfFlag16>,
     MoveOp<U32, false>},
    {28, 2, kRecord | kPlane, ClearOp<U16, 0, true>, FillOp<U16, true>, Pix_ResampleNearest,
     DrawOp<U16, kPlaneRule>, Pix_ConvertTo, StretchOp<U16, kPlaneRule>, nullptr},
    {27, 2, kRecord | kTransparency, ClearOp<U16, 0, false>, FillOp<U16, false>,
     Pix_ResampleNearest, DrawOp<U16, kCopyIfFlag16>, Pix_ConvertTo, StretchOp<U16, kCopyIfFlag16>,
     MoveOp<U16, false>},
    {30, 1, kRecord | kPlane, ClearOp<U8, 0, true>, FillOp<U8, true>, Pix_ResampleNearest,
     DrawOp<U8, kPlaneRule>, Pix_ConvertTo, StretchOp<U8, kPlaneRule>, nullptr},
    {29, 1, kRecord | kTransparency, ClearOp<U8, 0, false>, FillOp<U8, false>, Pix_ResampleNearest,
     DrawOp<U8, kCopyIfFlag16>, Pix_ConvertTo, StretchOp<U8, kCopyIfFlag16>, MoveOp<U8, false>},
    // Codes without a record: they take the format-2 record.
    {7, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {19, 4, kPlane, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {22, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {23, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {24, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The pair pins PIX_FORMAT_RECORDS to the border between the two groups, so adding a record
// without raising the constant stops the build.
static_assert(kFormats[PIX_FORMAT_RECORDS - 1].properties & kRecord);
static_assert(!(kFormats[PIX_FORMAT_RECORDS].properties & kRecord));

// Searches the codes without a record too, so their properties count: 19 has a plane although it
// uses the format-2 record. An unlisted code gives null.
const FormatEntry* FindEntry(int32_t code) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Registry position of each code's record, 0 (the format-2 record) for the rest.
struct RecordIndex {
  int8_t of[PIX_FMT_CODE_LIMIT];
  // The array starts as all zeros, so unlisted codes already point to slot 0 and only the records
  // need filling in. Code 6, sixth in the table, gets 5. As this runs at compile time, a record
  // code at or past PIX_FMT_CODE_LIMIT fails the build.
  constexpr RecordIndex() : of() {
    for (int i = 0; i < PIX_FORMAT_RECORDS; ++i) of[kFormats[i].code] = static_cast<int8_t>(i);
  }
};
constexpr RecordIndex kRecordIndex;

}  // namespace

void Pix_InitFormatRegistry(PixelFormatRegistry* registry) {
  registry->smoothing = 0;
  for (int i = 0; i < PIX_FORMAT_RECORDS; ++i) {
    // Slot i must take table entry i, because kRecordIndex holds table positions that
    // Pix_FindFormat uses as slot numbers.
    const FormatEntry& entry = kFormats[i];
    PixelFormatDesc* desc = &registry->formats[i];
    *desc = PixelFormatDesc{};
    desc->code = entry.code;
    desc->bytes_per_pixel = entry.bytes;
    desc->clear = entry.clear;
    desc->fill = entry.fill;
    desc->resample = entry.resample;
    desc->draw = entry.draw;
    desc->convert = entry.convert;
    desc->stretch = entry.stretch;
    desc->move = entry.move;
  }
}

void Pix_TermFormatRegistry(PixelFormatRegistry*) {}

const PixelFormatDesc* Pix_FindFormat(const PixelFormatRegistry* registry, int32_t code) {
  // The range test must precede the lookup, which would otherwise read outside the index array.
  // Unknown codes get the format-2 record, never null.
  if (code < 0 || code >= PIX_FMT_CODE_LIMIT) return &registry->formats[0];
  // The record's own code can differ from the one asked for: code 19 yields a record whose code is
  // 2. The pointer leads into the registry and is valid only as long as that is.
  return &registry->formats[kRecordIndex.of[code]];
}

// Answers from the table rather than from the record found, which for a code without one would
// describe format 2 instead.
int Pix_IsPlaneFormat(int32_t code) {
  const FormatEntry* entry = FindEntry(code);
  return entry && (entry->properties & kPlane) ? 1 : 0;
}

int Pix_FormatSetsTransparency(int32_t code) {
  const FormatEntry* entry = FindEntry(code);
  return entry && (entry->properties & kTransparency) ? 1 : 0;
}

// Gives destination the source's format and fresh pixels of the given size. Its old pixels are
// freed first, so it must not be the source itself.
int Pix_BeginResample(PixelSurface* source, int32_t width, int32_t height,
                      PixelSurface* destination) {
  // Refused before anything is touched, so destination keeps its contents in this case; a later
  // failure does not. Zero sizes pass here, and callers that divide by the size must reject them.
  if (width < 0 || height < 0) return 0;
  Pix_FreePixels(destination);
  // A destination that already has a registry keeps it; only an unset one borrows the source's,
  // ahead of the format being set.
  if (destination->registry == nullptr) destination->registry = source->registry;
  Pix_SetFormat(destination, source->format_code);
  Pix_SetSize(destination, width, height);
  if (Pix_AllocPixels(destination)) return 1;
  Pix_FreePixels(destination);
  return 0;
}

int Pix_ResampleNearest(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                        PixelSurface* destination) {
  // These are the divisors of the scaling in NearestRows.
  if (width <= 0 || height <= 0) return 0;
  // The destination gets the size of rect, not of the scaled picture. For a scale to 200 x 100
  // with a 50 x 40 rect, only 50 x 40 pixels are allocated.
  if (!Pix_BeginResample(source, rect->width, rect->height, destination)) return 0;
  uint8_t *from_plane, *to_plane;
  uint8_t* from = Pix_Lock(source, &from_plane, nullptr);
  if (from == nullptr) {
    Pix_Unlock(source);
    Pix_FreePixels(destination);
    return 0;
  }
  uint8_t* to = Pix_Lock(destination, &to_plane, nullptr);
  if (to) {
    // Only the pixel size matters, since pixels are copied whole. The table has sizes 1, 2 and 4,
    // so the default case is the 4-byte one.
    switch (source->format->bytes_per_pixel) {
      case 1:
        NearestRows<U8>(from, from_plane, source, to, to_plane, destination, width, height, rect);
        break;
      case 2:
        NearestRows<U16>(from, from_plane, source, to, to_plane, destination, width, height, rect);
        break;
      default:
        NearestRows<U32>(from, from_plane, source, to, to_plane, destination, width, height, rect);
        break;
    }
  }
  Pix_Unlock(destination);
  Pix_Unlock(source);
  return 1;
}
