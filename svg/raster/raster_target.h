// Raster targets and pixel values: the colour word every paint carries, its
// native pixel value in each surface format the rasteriser knows, the
// RasterTarget through which span functions address pixels, and the
// surface-level fills and clears whose colour rules differ from the pixel
// formats' own.
//
// Does not: lock surfaces for longer than one call (except a target made for
// a surface, which stays locked until Ras_ReleaseTarget), convert formats, or
// write outside a surface: rectangles are clipped to the surface, and a
// target's clip to the part of its frame that lies in the surface.
//
//   colour word  0xTTRRGGBB: red 16-23, green 8-15, blue 0-7, T a
//                transparency byte (0 opaque, 255 fully transparent).
//   formats 6, 27  RGB555 with bit 15 marking a transparent pixel; the only
//                targets the span functions draw into.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "imaging/pixel_surface.h"

// Where span functions write: the pixel at target coordinates (x, y) lives
// at origin + x * bytes_per_pixel + y * stride.
struct RasterTarget {
  int32_t format;           // pixel format code of the surface
  int32_t bytes_per_pixel;  // Ras_BytesPerPixel(format)
  int32_t stride;           // bytes per surface row
  Rect clip;                // the writable part of the plane, target coordinates
  uint8_t* clip_first;      // the clip's top-left pixel
  uint8_t* clip_end;        // one past the last byte of the clip's bottom row
  uint8_t* origin;          // target coordinate (0, 0); null once released
  uint8_t* frame_end;       // origin + (frame height - 1) * stride + clip width * bytes per pixel
};

// 4 for formats 1-3; 2 for 4, 6, 8, 10, 11, 12, 13, 27, 28; else 0.
int32_t Ras_BytesPerPixel(int32_t format);

// Fills the target from a locked surface's pixel address: frame is the
// surface rectangle whose corner becomes target (0, 0), clip the writable
// rectangle in target coordinates (taken as given; width and height are not
// used).
void Ras_InitTarget(RasterTarget* target, int32_t format, int32_t width, int32_t height,
                    int32_t stride, uint8_t* pixels, const Rect* frame, const Rect* clip);
// Locks the surface (until Ras_ReleaseTarget) and makes a target over it;
// the clip is narrowed to the part of the frame inside the surface. 1, or 0
// (nothing locked) when the surface has no pixels.
int Ras_InitTargetForSurface(RasterTarget* target, PixelSurface* surface, const Rect* frame,
                             const Rect* clip);
// Frame and clip both the whole surface.
int Ras_InitTargetWhole(RasterTarget* target, PixelSurface* surface);
void Ras_ReleaseTarget(RasterTarget* target, PixelSurface* surface);
uint8_t* Ras_TargetPixelAddress(const RasterTarget* target, int32_t x, int32_t y);
// 1 when clip_first <= address < clip_end.
int Ras_TargetContains(const RasterTarget* target, const uint8_t* address);

// Native values of a colour word.
uint16_t Ras_ColorTo444(uint32_t colour);  // bits 12-15 clear
uint16_t Ras_ColorTo565(uint32_t colour);
uint16_t Ras_ColorTo555(uint32_t colour);  // bit 15 set when T is not 0
// Formats 1, 2: the word; 4, 8, 10: 565; 6, 27: 555; 11, 12, 13: 444; else 0.
uint32_t Ras_ColorToPixel(uint32_t colour, int32_t format);

// Fills the rectangle (clipped to the surface) with the colour's native
// value: formats 11-13 by Ras_Fill444Rect, the others by their format's fill.
void Ras_FillSurfaceRect(PixelSurface* surface, const Rect* rect, uint32_t colour);
// Writes a 16-bit value into every pixel of the rectangle (clipped) and 0
// (opaque) into the plane bytes when the surface has a plane.
void Ras_Fill444Rect(PixelSurface* surface, const Rect* rect, uint32_t value);
// Makes the rectangle transparent: formats 11 and 13 pixel 0 (and plane
// 255), 12 0xF000, 27 0x8000; others through their format's clear.
void Ras_ClearSurfaceRect(PixelSurface* surface, const Rect* rect);
