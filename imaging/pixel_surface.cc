/*
 * Manages the life of pixel surfaces: a record is initialised, bound to a format, given a size and
 * then storage, in that order, because sizing reads the format record and allocation reads the
 * strides. The storage bits in flags decide how the three memory words are read, so locking,
 * unlocking and freeing branch on them. Clearing, drawing, stretching, moving and converting go
 * through function slots of the bound format record. The copy functions build on these steps: they
 * duplicate or resample the source in its own format, carry over its progress rows and convert
 * last.
 */
#include "imaging/pixel_surface.h"

#include <cstring>

#include "base/mem.h"

namespace {

uint32_t StorageOf(const PixelSurface* surface) {
  return surface->flags & PIX_STORAGE_MASK;
}

// Takes a 64-bit value so that row arithmetic such as a scaled row minus rect->y can go negative
// or large before it is brought into range.
int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return static_cast<int32_t>(value);
}

// value x to / from with a 64-bit product; 0 when from is not positive.
int64_t ScaleRow(int32_t value, int32_t to, int32_t from) {
  if (from <= 0) return 0;
  return static_cast<int64_t>(value) * to / from;
}

}  // namespace

// Overwrites the memory words without freeing what they name, so a surface that owns buffers must
// go through Pix_FreePixels instead.
void Pix_InitSurface(PixelSurface* surface, PixelFormatRegistry* registry) {
  // Every word, so that nothing later reads what the memory held before.
  *surface = PixelSurface{};
  surface->registry = registry;
  surface->duration = -1;
}

// Leaves the stride alone, so Pix_SetSize has to follow. The transparency flag is added here but
// not removed when a later code lacks it.
void Pix_SetFormat(PixelSurface* surface, int32_t code) {
  surface->format_code = code;
  surface->format = Pix_FindFormat(surface->registry, code);
  if (Pix_FormatSetsTransparency(code)) surface->flags |= PIX_FLAG_TRANSPARENCY;
}

void Pix_SetPlaneFormat(PixelSurface* surface, int32_t code) {
  surface->plane_format = code;
  switch (code) {
    case PIX_FMT_TRGB32:
    case PIX_FMT_RGB565:
    case PIX_FMT_RGB565_SWAPPED:
    case PIX_FMT_RGB444:
    case PIX_FMT_RGB332:
      surface->flags |= PIX_FLAG_TRANSPARENCY;
      break;
    default:
      break;
  }
}

// The sum is formed in 64 bits, so an oversized row is detected instead of wrapping. Two bytes per
// pixel and width 5 give 10 + 3 = 13, rounded down to 12.
int32_t Pix_StrideFor(int32_t bytes_per_pixel, int32_t width) {
  int64_t stride = (static_cast<int64_t>(bytes_per_pixel) * width + 3) & ~int64_t{3};
  if (width < 0 || stride > INT32_MAX) return -1;
  return static_cast<int32_t>(stride);
}

// Unlike Pix_SetFormat this recomputes the stride for the current width and leaves the flags as
// they are. The storage is not resized, so the existing block must hold height rows of the new
// stride.
void Pix_RebindFormat(PixelSurface* surface, int32_t code) {
  surface->format_code = code;
  surface->format = Pix_FindFormat(surface->registry, code);
  surface->stride = Pix_StrideFor(surface->format->bytes_per_pixel, surface->width);
}

// Needs a bound format, whose record supplies the pixel width. Existing storage is neither freed
// nor resized.
void Pix_SetSize(PixelSurface* surface, int32_t width, int32_t height) {
  surface->width = width;
  surface->height = height;
  surface->plane_stride = width;
  surface->stride = Pix_StrideFor(surface->format->bytes_per_pixel, width);
}

// Sizes the blocks from the strides and height set earlier; a stride of -1 from Pix_StrideFor is
// refused here. Old storage is not freed, since the three memory words are simply replaced.
int Pix_AllocPixels(PixelSurface* surface) {
  int64_t bytes = static_cast<int64_t>(surface->stride) * surface->height;
  int64_t plane_bytes = static_cast<int64_t>(surface->plane_stride) * surface->height;
  if (surface->stride < 0 || surface->height < 0 || surface->width < 0 || bytes > INT32_MAX) {
    return 0;
  }
  MemHandle pixels = Mem_NewBuffer(static_cast<int32_t>(bytes));
  if (pixels == nullptr) return 0;
  MemHandle plane = nullptr;
  if (Pix_IsPlaneFormat(surface->format_code)) {
    if (plane_bytes > INT32_MAX) plane_bytes = -1;  // fails below
    plane = Mem_NewBuffer(static_cast<int32_t>(plane_bytes));
    if (plane == nullptr) {
      // The surface has not been touched yet, so the pixel buffer would be lost if it were not
      // released here.
      Mem_FreeBuffer(pixels);
      return 0;
    }
  }
  surface->pixels = pixels;
  surface->plane = plane;
  surface->extra = nullptr;
  surface->flags = (surface->flags & ~PIX_STORAGE_MASK) | PIX_STORAGE_BUFFERS;
  return 1;
}

// Frees memory for engine buffers only; caller memory and callbacks are just forgotten. The reset
// that follows also clears format, size and flags, so everything but the registry must be set
// again before reuse.
void Pix_FreePixels(PixelSurface* surface) {
  if (StorageOf(surface) == PIX_STORAGE_BUFFERS) {
    if (surface->pixels) Mem_FreeBuffer(static_cast<MemHandle>(surface->pixels));
    if (surface->plane) Mem_FreeBuffer(static_cast<MemHandle>(surface->plane));
    if (surface->extra) Mem_FreeBuffer(static_cast<MemHandle>(surface->extra));
  }
  surface->pixels = surface->plane = surface->extra = nullptr;
  Pix_InitSurface(surface, surface->registry);
}

void Pix_TermSurface(PixelSurface* surface) {
  Pix_FreePixels(surface);
}

// Set the height first, because ready_rows is taken from it. The caller keeps ownership, and
// buffers the surface held before are not freed.
void Pix_AttachPixels(PixelSurface* surface, void* pixels, void* plane, void* extra) {
  surface->pixels = pixels;
  surface->plane = plane;
  surface->extra = extra;
  surface->flags = (surface->flags & ~PIX_STORAGE_MASK) | PIX_STORAGE_CALLER | PIX_FLAG_COMPLETE;
  surface->ready_rows = surface->height;
}

void Pix_AttachCallback(PixelSurface* surface, void* context, PixLockFn callback) {
  surface->pixels = context;
  surface->plane = reinterpret_cast<void*>(callback);
  surface->extra = nullptr;
  // The callback kind has both storage bits set, so OR alone replaces any earlier kind.
  // Pix_AttachPixels must clear the bits first, as 1 | 2 would read as 3.
  surface->flags |= PIX_STORAGE_CALLBACK | PIX_FLAG_COMPLETE;
  surface->ready_rows = surface->height;
}

// Addresses are valid until the matching Pix_Unlock. A null result means there is no pixel memory
// to use, and both out-pointers may be null when the caller does not need those blocks.
uint8_t* Pix_Lock(PixelSurface* surface, uint8_t** out_plane, uint8_t** out_extra) {
  uint8_t* pixels = nullptr;
  uint8_t* plane = nullptr;
  uint8_t* extra = nullptr;
  switch (StorageOf(surface)) {
    case PIX_STORAGE_BUFFERS:
      if (surface->pixels) {
        pixels = static_cast<uint8_t*>(Mem_LockBuffer(static_cast<MemHandle>(surface->pixels)));
      }
      if (surface->plane) {
        plane = static_cast<uint8_t*>(Mem_LockBuffer(static_cast<MemHandle>(surface->plane)));
      }
      if (surface->extra) {
        extra = static_cast<uint8_t*>(Mem_LockBuffer(static_cast<MemHandle>(surface->extra)));
      }
      break;
    case PIX_STORAGE_CALLER:
      pixels = static_cast<uint8_t*>(surface->pixels);
      plane = static_cast<uint8_t*>(surface->plane);
      extra = static_cast<uint8_t*>(surface->extra);
      break;
    case PIX_STORAGE_CALLBACK:
      if (surface->plane) {
        auto callback = reinterpret_cast<PixLockFn>(surface->plane);
        // Here pixels holds the context and plane the function. Passing the locals gives the
        // callback valid out-pointers even when the caller of Pix_Lock passed null.
        pixels = callback(surface->pixels, &plane, &extra, 1);
      }
      break;
    default:
      break;
  }
  if (out_plane) *out_plane = plane;
  if (out_extra) *out_extra = extra;
  return pixels;
}

// Finds the blocks to release from the current flags and memory words, so these must not change
// between lock and unlock. Caller memory needs no release.
void Pix_Unlock(PixelSurface* surface) {
  switch (StorageOf(surface)) {
    case PIX_STORAGE_BUFFERS:
      if (surface->pixels) Mem_UnlockBuffer(static_cast<MemHandle>(surface->pixels));
      if (surface->plane) Mem_UnlockBuffer(static_cast<MemHandle>(surface->plane));
      if (surface->extra) Mem_UnlockBuffer(static_cast<MemHandle>(surface->extra));
      break;
    case PIX_STORAGE_CALLBACK:
      if (surface->plane) {
        reinterpret_cast<PixLockFn>(surface->plane)(surface->pixels, nullptr, nullptr, 0);
      }
      break;
    default:
      break;
  }
}

int Pix_HasTransparency(const PixelSurface* surface) {
  return (surface->flags & PIX_FLAG_TRANSPARENCY) ? 1 : 0;
}

void Pix_ClearRect(PixelSurface* surface, const Rect* rect) {
  if (surface->format->clear) surface->format->clear(surface, rect);
}

void Pix_FillRect(PixelSurface* surface, const Rect* rect, uint32_t colour) {
  if (surface->format->fill) surface->format->fill(surface, rect, colour);
}

void Pix_DrawInto(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination,
                  const Rect* clip) {
  // The source's record picks the operation; the destination's format is not consulted here.
  if (source->format->draw) source->format->draw(source, x, y, destination, clip);
}

void Pix_StretchInto(PixelSurface* source, PixelSurface* destination, const Rect* placement,
                     const Rect* clip) {
  if (source->format->stretch) source->format->stretch(source, destination, placement, clip);
}

void Pix_MoveRect(PixelSurface* surface, const Rect* rect, int32_t dx, int32_t dy) {
  if (surface->format->move == nullptr) return;
  // Keep the pixels whose source and target both lie inside the surface.
  int64_t left = rect->x, top = rect->y;
  int64_t right = left + rect->width, bottom = top + rect->height;
  // With width 100 and dx = 10, high_x is 90: a rectangle covering columns 80 to 109 is cut to 80
  // to 89, which lands on 90 to 99. A negative dx raises low_x in the same way. Negating in 64
  // bits keeps the smallest int32_t from overflowing.
  int64_t low_x = dx < 0 ? -static_cast<int64_t>(dx) : 0;
  int64_t low_y = dy < 0 ? -static_cast<int64_t>(dy) : 0;
  int64_t high_x = static_cast<int64_t>(surface->width) - (dx > 0 ? dx : 0);
  int64_t high_y = static_cast<int64_t>(surface->height) - (dy > 0 ? dy : 0);
  if (left < low_x) left = low_x;
  if (top < low_y) top = low_y;
  if (right > high_x) right = high_x;
  if (bottom > high_y) bottom = high_y;
  if (right <= left || bottom <= top) return;
  Rect inside = {static_cast<int32_t>(left), static_cast<int32_t>(top),
                 static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  surface->format->move(surface, &inside, dx, dy);
}

int Pix_ConvertFormat(PixelSurface* surface, int32_t code) {
  // A surface already marked converted is accepted whatever code is asked for, so success does not
  // prove that format_code equals code.
  if (surface->flags & PIX_FLAG_CONVERTED) return 1;
  if (surface->format_code != code) {
    // The converter comes from the target format's record, not from the one bound to the surface.
    // On failure the converted flag stays clear.
    const PixelFormatDesc* target = Pix_FindFormat(surface->registry, code);
    if (target->convert == nullptr || target->convert(surface, code) == 0) return 0;
  }
  surface->flags |= PIX_FLAG_CONVERTED;
  return 1;
}

int Pix_ScaleTo(PixelSurface* source, int32_t width, int32_t height, PixelSurface* destination) {
  Rect all = {0, 0, width, height};
  return Pix_Resample(source, width, height, &all, destination);
}

// Here width and height are the size of the whole scaled picture, and rect is the part of it that
// the destination receives. The slot does the pixel work; the progress rows are then scaled and
// shifted into rect. With 50 of 100 rows ready, height 40 and rect->y 10, that gives 50 * 40 / 100
// - 10 = 10 ready rows.
int Pix_Resample(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                 PixelSurface* destination) {
  if (source->format->resample == nullptr) return 0;
  if (!source->format->resample(source, width, height, rect, destination)) return 0;
  int32_t h = source->height;
  destination->ready_rows =
      Clamp(ScaleRow(source->ready_rows, height, h) - rect->y, 0, rect->height);
  destination->changed_top =
      Clamp(ScaleRow(source->changed_top, height, h) - rect->y, 0, rect->height);
  // Scales the end of the band rather than its row count, so that rounding cannot lose it. Going
  // from 10 rows to 5, a band at row 1 of one row runs from 0 to 1, while scaling the count would
  // give 0 rows.
  int32_t band_end = Clamp(
      ScaleRow(source->changed_top + source->changed_rows, height, h) - rect->y, 0, rect->height);
  destination->changed_rows = band_end - destination->changed_top;
  destination->flags |= source->flags & (PIX_FLAG_CONVERTED | PIX_FLAG_TRANSPARENCY);
  return 1;
}

void Pix_CopyPixels(PixelSurface* source, PixelSurface* destination) {
  // Equal strides let the whole block move at once. Formats are not compared, so matching them is
  // up to the caller.
  if (source->stride != destination->stride || source->height != destination->height ||
      source->width != destination->width || source->stride < 0 || source->height < 0) {
    return;
  }
  uint8_t *source_plane, *destination_plane;
  uint8_t* from = Pix_Lock(source, &source_plane, nullptr);
  uint8_t* to = Pix_Lock(destination, &destination_plane, nullptr);
  if (from && to) {
    std::memmove(to, from, static_cast<size_t>(source->stride) * source->height);
    if (Pix_IsPlaneFormat(source->format_code) && source_plane && destination_plane) {
      std::memmove(destination_plane, source_plane,
                   static_cast<size_t>(source->plane_stride) * source->height);
    }
    destination->ready_rows = source->height;
  }
  // Both surfaces are unlocked even if one lock gave null, because the other may have succeeded.
  Pix_Unlock(destination);
  Pix_Unlock(source);
}

// Copies without scaling between surfaces of equal pixel width. Destination pixels that fall
// outside the source keep their contents.
void Pix_CopyArea(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination) {
  int32_t bytes = source->format->bytes_per_pixel;
  if (destination->format->bytes_per_pixel != bytes) return;
  // The part of the destination whose source pixel lies inside the source.
  int64_t first_col = x < 0 ? -static_cast<int64_t>(x) : 0;
  int64_t first_row = y < 0 ? -static_cast<int64_t>(y) : 0;
  // With x = -3, source width 10 and destination width 8, first_col is 3 and end_col is 13 cut to
  // 8, so destination columns 3 to 7 receive source columns 0 to 4.
  int64_t end_col = static_cast<int64_t>(source->width) - x;
  int64_t end_row = static_cast<int64_t>(source->height) - y;
  if (end_col > destination->width) end_col = destination->width;
  if (end_row > destination->height) end_row = destination->height;
  uint8_t *source_plane, *destination_plane;
  uint8_t* from = Pix_Lock(source, &source_plane, nullptr);
  uint8_t* to = Pix_Lock(destination, &destination_plane, nullptr);
  // The column test must come before the cast to size_t, where a negative run would become huge.
  // An empty row range simply skips the loop.
  if (from && to && end_col > first_col) {
    bool plane = Pix_IsPlaneFormat(source->format_code) && source_plane && destination_plane;
    size_t run = static_cast<size_t>(end_col - first_col);
    for (int64_t row = first_row; row < end_row; ++row) {
      int64_t source_row = row + y;
      std::memmove(to + row * destination->stride + first_col * bytes,
                   from + source_row * source->stride + (first_col + x) * bytes, run * bytes);
      if (plane) {
        std::memmove(destination_plane + row * destination->plane_stride + first_col,
                     source_plane + source_row * source->plane_stride + first_col + x, run);
      }
    }
  }
  Pix_Unlock(destination);
  Pix_Unlock(source);
  destination->ready_rows = destination->height;
}

namespace {

// The shared start of both copy operations: destination bound to the
// source's registry and format, still without storage.
void BeginCopy(PixelSurface* destination, PixelSurface* source) {
  // Any storage the destination still holds is dropped without being freed, so it must be empty or
  // uninitialised on entry.
  Pix_InitSurface(destination, source->registry);
  Pix_SetFormat(destination, source->format_code);
}

int FinishCopy(PixelSurface* destination, int32_t code, PixelSurface* source) {
  // The converted flag has to be carried over before Pix_ConvertFormat runs: a copy of a converted
  // source then keeps the source's format, even if code differs.
  destination->flags |= PIX_FLAG_COMPLETE | (source->flags & PIX_FLAG_CONVERTED);
  if (Pix_ConvertFormat(destination, code)) return 1;
  Pix_FreePixels(destination);
  return 0;
}

}  // namespace

// At equal size the bytes are duplicated; otherwise the source is scaled. Both paths work in the
// source's format, and FinishCopy converts afterwards. On failure the destination is left reset,
// without storage.
int Pix_MakeCopy(PixelSurface* destination, int32_t code, int32_t width, int32_t height,
                 PixelSurface* source) {
  BeginCopy(destination, source);
  if (source->width == width && source->height == height) {
    Pix_SetSize(destination, width, height);
    if (!Pix_AllocPixels(destination)) {
      Pix_FreePixels(destination);
      return 0;
    }
    Pix_CopyPixels(source, destination);
    // Pix_CopyPixels has just reported all rows as ready, so the source's real progress must be
    // stored after it.
    destination->ready_rows = source->ready_rows;
    destination->changed_top = source->changed_top;
    destination->changed_rows = source->changed_rows;
  } else if (!Pix_ScaleTo(source, width, height, destination)) {
    Pix_FreePixels(destination);
    return 0;
  }
  return FinishCopy(destination, code, source);
}

// The rectangle is in coordinates of the source scaled to width x height. When that equals the
// source's own size, the area is copied directly.
int Pix_MakeCopyOfArea(PixelSurface* destination, int32_t code, int32_t width, int32_t height,
                       const Rect* rect, PixelSurface* source) {
  BeginCopy(destination, source);
  if (source->width == width && source->height == height) {
    Pix_SetSize(destination, rect->width, rect->height);
    if (!Pix_AllocPixels(destination)) {
      Pix_FreePixels(destination);
      return 0;
    }
    Pix_CopyArea(source, rect->x, rect->y, destination);
    // Kept unclamped so that the band's end is right when it starts above the rectangle. For
    // changed_top 5, 10 changed rows and rect->y 8, top is -3 and the end is 7, giving 7 changed
    // rows from row 0.
    int64_t top = static_cast<int64_t>(source->changed_top) - rect->y;
    // Replaces the full height that Pix_CopyArea stored.
    destination->ready_rows =
        Clamp(static_cast<int64_t>(source->ready_rows) - rect->y, 0, rect->height);
    destination->changed_top = Clamp(top, 0, rect->height);
    destination->changed_rows =
        Clamp(top + source->changed_rows, 0, rect->height) - destination->changed_top;
  } else if (!Pix_Resample(source, width, height, rect, destination)) {
    Pix_FreePixels(destination);
    return 0;
  }
  return FinishCopy(destination, code, source);
}
