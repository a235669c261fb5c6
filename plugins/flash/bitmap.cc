// The player's off-screen frame.

#include "plugins/flash/bitmap.h"

#include <cstring>

#include "engine/page_services.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/host.h"
#include "plugins/flash/players.h"
#include "plugins/flash/port_text.h"

namespace {

// The 555 and 565 layouts pack a pixel into two bytes; any other depth code counts as four.
int32_t BytesPerPixel(int32_t depth) {
  return depth == FLASH_DEPTH_555 || depth == FLASH_DEPTH_565 ? 2 : 4;
}

// Leaves the bitmap without core object or pixels, so a second call does nothing. It reads
// core_object, allocated and locked, which must therefore hold valid values or zero beforehand.
void FreePixels(PlatformBitmap* b) {
  if (b->core_object != nullptr) {
    if (const FlashCoreFuncs* core = Flash_Core(); core != nullptr && core->release_object)
      core->release_object(b->core_object);
    b->core_object = nullptr;
  }
  // The core object is dropped above this test, so it goes even when no pixels were ever
  // allocated.
  if (!b->allocated) return;
  // A lock still held is ended first, while the pixels it points into exist.
  if (b->locked != nullptr) Flash_BitmapUnlock(b);
  Pix_FreePixels(&b->surface);
  b->allocated = 0;
}

}  // namespace

void Flash_BitmapInit(PlatformBitmap* bitmap, PlatformPlayer* player, int32_t width,
                      int32_t height) {
  // Zeroing must come before the resize, which starts by freeing whatever the fields say is held.
  std::memset(bitmap, 0, sizeof *bitmap);
  bitmap->player = player;
  Flash_BitmapResize(bitmap, width, height);
}

void Flash_BitmapTerm(PlatformBitmap* bitmap) {
  FreePixels(bitmap);
}

// The old pixels go first, so a failed resize leaves no picture at all: allocated stays 0 and
// Flash_BitmapLock refuses. Depth and format are read from the player again on each call.
int Flash_BitmapResize(PlatformBitmap* b, int32_t width, int32_t height) {
  FreePixels(b);
  b->depth = b->player->depth_code;
  b->format = b->player->frame_format;
  PageServices* services = Flash_GetPageServices(b->player->npp);
  if (services == nullptr || width <= 0 || height <= 0) return 0;
  Pix_InitSurface(&b->surface, &services->pixels);
  Pix_SetFormat(&b->surface, b->format);
  Pix_SetSize(&b->surface, width, height);
  // Rows are rounded up to four bytes: 3 pixels of 2 bytes take 6, giving a stride of 8.
  b->stride = (width * BytesPerPixel(b->depth) + 3) & ~3;
  if (!Pix_AllocPixels(&b->surface)) {
    Pix_TermSurface(&b->surface);
    return 0;
  }
  b->locked = nullptr;
  b->allocated = 1;
  return 1;
}

int Flash_BitmapLock(PlatformBitmap* b) {
  if (!b->allocated) return 0;
  b->locked = Pix_Lock(&b->surface, nullptr, nullptr);
  return b->locked != nullptr ? 1 : 0;
}

void Flash_BitmapUnlock(PlatformBitmap* b) {
  // Without a held lock nothing happens, so Pix_Unlock is not called for a failed or already ended
  // lock.
  if (b->locked == nullptr) return;
  b->locked = nullptr;
  Pix_Unlock(&b->surface);
}

void Flash_InvalidateRect(PlatformPlayer* player, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
  if (width == 0 || height == 0 || Flash_GetHostWindow(player->npp) == nullptr) return;
  Flash_HostInvalidate(player->npp, x, y, width, height);
  Flash_HostUpdateWindow(player->npp);
}

// Paints one colour through a one-bit mask, highest bit first; a null mask fills the drawn part of
// the rectangle.
void Flash_DrawMask(PlatformBitmap* b, uint8_t red, uint8_t green, uint8_t blue,
                    const FlashMaskRect* rect, const uint8_t* mask, int32_t skip_bits,
                    int32_t tail_bits) {
  const int32_t width = rect->right - rect->left;
  const int32_t height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0 || skip_bits < 0 || tail_bits < 0) return;
  uint32_t pixel = 0;
  switch (b->depth) {
    case FLASH_DEPTH_555:
      pixel = uint32_t(red >> 3) << 10 | uint32_t(green >> 3) << 5 | uint32_t(blue >> 3);
      break;
    case FLASH_DEPTH_565:
      // Red 255, green 128, blue 0 gives 31 << 11 | 32 << 5, or 0xFC00.
      pixel = uint32_t(red >> 3) << 11 | uint32_t(green >> 2) << 5 | uint32_t(blue >> 3);
      break;
    case FLASH_DEPTH_32:
      pixel = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
      break;
    default:
      return;  // three-byte pixels: the surface has none
  }
  if (!Flash_BitmapLock(b)) return;
  const int32_t bpp = BytesPerPixel(b->depth);
  // A tail as wide as the rectangle or wider leaves nothing to draw.
  const int32_t drawn = width - tail_bits;
  // A mask row holds the skipped bits, the drawn ones and the tail.
  const int32_t row_step = (skip_bits + width + 7) / 8;
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = rect->top + row;
    const uint8_t* bits = mask != nullptr ? mask + int64_t(row) * row_step : nullptr;
    for (int32_t k = 0; k < drawn; ++k) {
      const int32_t bit = skip_bits + k;
      // Bit 10 is tested in byte 1 with 0x80 >> 2.
      if (bits != nullptr && !(bits[bit >> 3] & (0x80 >> (bit & 7)))) continue;
      const int32_t x = rect->left + k;
      // Only what lies on the surface is drawn.
      if (x < 0 || y < 0 || x >= b->surface.width || y >= b->surface.height) continue;
      uint8_t* p = b->locked + int64_t(y) * b->surface.stride + int64_t(x) * bpp;
      if (bpp == 2) {
        const uint16_t v = uint16_t(pixel);
        std::memcpy(p, &v, 2);
      } else {
        std::memcpy(p, &pixel, 4);
      }
    }
  }
  Flash_BitmapUnlock(b);
}
