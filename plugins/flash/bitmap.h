// The player's off-screen frame: pixels in an engine surface of the
// display's format, so the paint handler can blit it as it is, and the
// invalidation of the plug-in window where a frame changed.
//
// Does not: convert formats (the paint handler does for the 32-bit BGR
// displays), or draw device text at 24-bit depth: the core's code 6 names
// three-byte pixels, which this surface never has, so such a mask draws
// nothing.
#pragma once

#include <cstdint>

#include "imaging/pixel_surface.h"

class PlatformPlayer;

// Depth codes of the core.
enum : int32_t {
  FLASH_DEPTH_555 = 4,
  FLASH_DEPTH_565 = 5,
  FLASH_DEPTH_24 = 6,
  FLASH_DEPTH_32 = 7,
};

struct PlatformBitmap {
  PixelSurface surface;    // first: the bitmap is a surface for the pixel functions
  int32_t allocated;       // 1 while pixels exist
  PlatformPlayer* player;  // owner; its two format words are read at resize
  void* core_object;       // released through the core with the pixels; null none
  int32_t depth;           // the core's depth code
  int32_t format;          // engine pixel format code
  uint8_t* locked;         // pixel address while locked; null otherwise
  int32_t stride;          // bytes per row: (width x bytes per pixel + 3) & ~3
  intptr_t reserved;
};

void Flash_BitmapInit(PlatformBitmap* bitmap, PlatformPlayer* player, int32_t width, int32_t height);
void Flash_BitmapTerm(PlatformBitmap* bitmap);
// Frees, re-reads the player's format words, allocates: 1 with pixels.
int Flash_BitmapResize(PlatformBitmap* bitmap, int32_t width, int32_t height);
// 1 and the address kept while pixels exist; else 0.
int Flash_BitmapLock(PlatformBitmap* bitmap);
void Flash_BitmapUnlock(PlatformBitmap* bitmap);

// Invalidates and updates the rectangle of the player's window.
void Flash_InvalidateRect(PlatformPlayer* player, int32_t x, int32_t y, int32_t width,
                          int32_t height);

struct FlashMaskRect {
  int32_t left, right, top, bottom;
};
// Fills the mask's set bits (rows of bytes, most significant bit first;
// null: a solid fill) in the colour; each row passes `skip_bits` first and
// leaves out its last `tail_bits`.
void Flash_DrawMask(PlatformBitmap* bitmap, uint8_t red, uint8_t green, uint8_t blue,
                    const FlashMaskRect* rect, const uint8_t* mask, int32_t skip_bits,
                    int32_t tail_bits);
