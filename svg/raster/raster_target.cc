/*
 * Turns colour words into native pixel values, works out where pixels lie in a surface, and fills
 * or clears rectangles in it. A target is built on a locked surface: the frame's corner fixes its
 * origin, and addresses are computed from it until the release unlocks the surface. The fills and
 * clears need no target; they clip the rectangle, then either write 16-bit values under their own
 * short lock or hand over to the pixel format's routines.
 */
#include "svg/raster/raster_target.h"

#include <cstring>

namespace {

// The rectangle's part inside the surface; false when nothing is left.
bool ClipToSurface(const PixelSurface* surface, const Rect* rect, Rect* out) {
  const Rect whole = {0, 0, surface->width, surface->height};
  if (rect->width <= 0 || rect->height <= 0) return false;
  return Rect_Intersect(&whole, rect, out) != 0 && out->width > 0 && out->height > 0;
}

// Writes a 16-bit value over the clipped rectangle and, when plane_value is
// not negative and the surface has a plane, that byte into the plane.
void Write16(PixelSurface* surface, const Rect* rect, uint16_t value, int plane_value) {
  Rect area;
  if (!ClipToSurface(surface, rect, &area)) return;
  // A surface whose pixels are narrower than 16 bits has no row for them.
  if (surface->stride < 0 || int64_t{area.x + area.width} * 2 > surface->stride) return;
  uint8_t* plane = nullptr;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  if (pixels != nullptr) {
    for (int32_t row = area.y; row < area.y + area.height; ++row) {
      // The 64-bit products keep row * stride from overflowing, and memcpy stores the value
      // without needing an aligned address.
      uint8_t* at = pixels + int64_t{row} * surface->stride + int64_t{area.x} * 2;
      for (int32_t i = 0; i < area.width; ++i) std::memcpy(at + 2 * i, &value, 2);
      // The plane holds one byte per pixel and has its own stride, so x is not scaled here.
      if (plane_value >= 0 && plane != nullptr)
        std::memset(plane + int64_t{row} * surface->plane_stride + area.x, plane_value, area.width);
    }
  }
  // Runs even when Pix_Lock gave no pixels, so that lock and unlock stay paired.
  Pix_Unlock(surface);
}

}  // namespace

int32_t Ras_BytesPerPixel(int32_t format) {
  switch (format) {
    case 1:
    case 2:
    case 3:
      return 4;
    case 4:
    case 6:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 27:
    case 28:
      return 2;
    default:
      return 0;
  }
}

void Ras_InitTarget(RasterTarget* target, int32_t format, int32_t, int32_t, int32_t stride,
                    uint8_t* pixels, const Rect* frame, const Rect* clip) {
  target->format = format;
  target->bytes_per_pixel = Ras_BytesPerPixel(format);
  target->stride = stride;
  target->clip = *clip;
  const int64_t bpp = target->bytes_per_pixel;
  // With 2 bytes per pixel, stride 200, frame corner (10, 5) and clip {3, 2, 4, 2}, origin is
  // pixels + 1020, clip_first pixels + 1426 and clip_end pixels + 1634.
  target->origin = pixels + int64_t{frame->x} * bpp + int64_t{frame->y} * stride;
  target->clip_first = target->origin + int64_t{clip->x} * bpp + int64_t{clip->y} * stride;
  target->clip_end =
      target->clip_first + int64_t{clip->height - 1} * stride + int64_t{clip->width} * bpp;
  target->frame_end =
      target->origin + int64_t{frame->height - 1} * stride + int64_t{clip->width} * bpp;
}

int Ras_InitTargetForSurface(RasterTarget* target, PixelSurface* surface, const Rect* frame,
                             const Rect* clip) {
  uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  if (pixels == nullptr) {
    Pix_Unlock(surface);
    *target = RasterTarget{};
    return 0;
  }
  // The surface in target coordinates bounds what the clip may name.
  const Rect inside = {-frame->x, -frame->y, surface->width, surface->height};
  // Stays empty at the clip's corner when the clip is empty or misses the surface. With a surface
  // 100 wide and frame x 30, inside covers x from -30 to 69, so a clip from x 0 with width 100 is
  // narrowed to 70.
  Rect narrowed = {clip->x, clip->y, 0, 0};
  if (clip->width > 0 && clip->height > 0 && !Rect_Intersect(clip, &inside, &narrowed))
    narrowed = Rect{clip->x, clip->y, 0, 0};
  Ras_InitTarget(target, surface->format_code, surface->width, surface->height, surface->stride,
                 pixels, frame, &narrowed);
  return 1;
}

int Ras_InitTargetWhole(RasterTarget* target, PixelSurface* surface) {
  const Rect whole = {0, 0, surface->width, surface->height};
  return Ras_InitTargetForSurface(target, surface, &whole, &whole);
}

void Ras_ReleaseTarget(RasterTarget* target, PixelSurface* surface) {
  Pix_Unlock(surface);
  target->origin = nullptr;
}

uint8_t* Ras_TargetPixelAddress(const RasterTarget* target, int32_t x, int32_t y) {
  return target->origin + int64_t{x} * target->bytes_per_pixel + int64_t{y} * target->stride;
}

// Tests one run of bytes, so with a stride wider than the clip the bytes between its rows count as
// inside too.
int Ras_TargetContains(const RasterTarget* target, const uint8_t* address) {
  return address >= target->clip_first && address < target->clip_end ? 1 : 0;
}

// Keeps the top four bits of each channel: 0x00FF8040 becomes 0xF84.
uint16_t Ras_ColorTo444(uint32_t c) {
  return static_cast<uint16_t>(((c >> 12) & 0xF00) | ((c >> 8) & 0xF0) | ((c >> 4) & 0xF));
}

// 0x00FF8040 becomes 0xFC08: red 31, green 32, blue 8.
uint16_t Ras_ColorTo565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
}

uint16_t Ras_ColorTo555(uint32_t c) {
  // One bit is all that remains of T, so 0x01 marks the pixel transparent just as 0xFF does.
  const uint16_t t = (c >> 24) != 0 ? 0x8000 : 0;
  return static_cast<uint16_t>(t | ((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F));
}

uint32_t Ras_ColorToPixel(uint32_t colour, int32_t format) {
  switch (format) {
    case 1:
    case 2:
      return colour;
    case 4:
    case 8:
    case 10:
      return Ras_ColorTo565(colour);
    case 6:
    case 27:
      return Ras_ColorTo555(colour);
    case 11:
    case 12:
    case 13:
      return Ras_ColorTo444(colour);
    default:
      return 0;
  }
}

void Ras_FillSurfaceRect(PixelSurface* surface, const Rect* rect, uint32_t colour) {
  const uint32_t value = Ras_ColorToPixel(colour, surface->format_code);
  const int32_t format = surface->format_code;
  // These bypass Pix_FillRect because the plane has to become opaque together with the pixels.
  if (format == 11 || format == 12 || format == 13) {
    Ras_Fill444Rect(surface, rect, value);
    return;
  }
  Rect area;
  if (ClipToSurface(surface, rect, &area)) Pix_FillRect(surface, &area, value);
}

void Ras_Fill444Rect(PixelSurface* surface, const Rect* rect, uint32_t value) {
  Write16(surface, rect, static_cast<uint16_t>(value), 0);
}

void Ras_ClearSurfaceRect(PixelSurface* surface, const Rect* rect) {
  switch (surface->format_code) {
    case 11:
    case 13:
      Write16(surface, rect, 0, 255);
      return;
    case 12:
      // The -1 leaves the plane as it is; here the pixel value itself carries the transparency.
      Write16(surface, rect, 0xF000, -1);
      return;
    case 27:
      Write16(surface, rect, Ras_ColorTo555(0xFF000000u), -1);
      return;
    default: {
      Rect area;
      if (ClipToSurface(surface, rect, &area)) Pix_ClearRect(surface, &area);
    }
  }
}
