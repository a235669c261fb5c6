/*
 * Turns stored pixels into one common word, transparency byte then red, green and blue, and dumps
 * a whole surface as a PNG through the same path. The reader locks the surface, loads the raw
 * value at each width the format allows, then lets the format code choose how its bits are split.
 * The PNG writer calls that reader once per pixel, so every pixel costs a lock and an unlock.
 */
#include "imaging/debug_png.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

// Moves the value to the top of the byte, then fills the low bits with copies of it: 5 of 3 bits
// goes 10100000, 10110100, 10110110. The value must fit in its bits, since higher ones would be
// shifted back down into the result.
uint32_t Widen(uint32_t value, int bits) {
  uint32_t out = value << (8 - bits);
  for (int have = bits; have < 8; have += bits) out |= out >> have;
  return out & 0xFF;
}

uint32_t Word(uint32_t t, uint32_t r, uint32_t g, uint32_t b) {
  return (t << 24) | (r << 16) | (g << 8) | b;
}

uint32_t From565(uint32_t v, uint32_t t) {
  return Word(t, Widen(v >> 11, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5));
}

uint32_t From555(uint32_t v, uint32_t t) {
  return Word(t, Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
}

uint32_t From444(uint32_t v, uint32_t t) {
  return Word(t, Widen((v >> 8) & 15, 4), Widen((v >> 4) & 15, 4), Widen(v & 15, 4));
}

uint32_t From332(uint32_t v, uint32_t t) {
  return Word(t, Widen(v >> 5, 3), Widen((v >> 2) & 7, 3), Widen(v & 3, 2));
}

uint32_t Grey(uint32_t v, uint32_t t) {
  return Word(t, v, v, v);
}

uint32_t Swap(uint32_t v) {
  return ((v & 0xFF) << 8) | (v >> 8);
}

}  // namespace

uint32_t PixDebug_ReadPixel(PixelSurface* surface, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) return 0;
  uint8_t* plane;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  // The unlock is made even when the lock gave no pixels.
  if (pixels == nullptr) {
    Pix_Unlock(surface);
    return 0;
  }
  const int32_t code = surface->format_code;
  const uint8_t* row = pixels + static_cast<int64_t>(y) * surface->stride;
  uint32_t t = plane ? plane[static_cast<int64_t>(y) * surface->plane_stride + x] : 0;
  uint32_t v32 = 0, v16 = 0, v8 = row[x];
  // memcpy loads the value whatever the alignment of the row.
  if (surface->format->bytes_per_pixel == 4) std::memcpy(&v32, row + 4 * x, 4);
  if (surface->format->bytes_per_pixel >= 2) {
    uint16_t half;
    std::memcpy(&half, row + 2 * x, 2);
    v16 = half;
  }
  uint32_t colour = 0;
  switch (code) {
    case 1:
    case 2:
    case 3:
      colour = v32;
      break;
    case 25:
      // Red sits in the lowest byte here: 0x00332211 gives red 0x11, green 0x22, blue 0x33.
      colour = Word(v32 >> 24, v32 & 0xFF, (v32 >> 8) & 0xFF, (v32 >> 16) & 0xFF);
      break;
    case 26:
      colour = Word(t, v32 & 0xFF, (v32 >> 8) & 0xFF, (v32 >> 16) & 0xFF);
      break;
    case 4:
      colour = From565(v16, 0);
      break;
    case 5:
      colour = From565(Swap(v16), 0);
      break;
    case 8:
      colour = From565(v16, t);
      break;
    case 9:
      colour = From565(Swap(v16), t);
      break;
    case 10:
      // Bit 5 set means opaque, the reverse of bit 15 in the 555 formats below. It also stays in
      // the value as the lowest green bit.
      colour = From565(v16, (v16 & 0x20) ? 0 : 255);
      break;
    case 6:
      colour = From555(v16, (v16 & 0x8000) ? 255 : 0);
      break;
    case 7:
      colour = From555(Swap(v16), (Swap(v16) & 0x8000) ? 255 : 0);
      break;
    case 27:
      colour = From555(v16, (v16 & 0x8000) ? 255 : 0);
      break;
    case 28:
      colour = From555(v16, t);
      break;
    case 11:
      colour = From444(v16, 0);
      break;
    case 13:
      colour = From444(v16, t);
      break;
    case 14:
    case 29:
      colour = From332(v8, 0);
      break;
    case 16:
    case 30:
      colour = From332(v8, t);
      break;
    case 20:
      colour = Grey(v8, v8 == 8 ? 255 : 0);
      break;
    case 21:
      colour = Grey(v8, 0);
      break;
    default:
      colour = Grey(v8, 0);
      break;
  }
  Pix_Unlock(surface);
  return colour;
}

int PixDebug_WritePng(PixelSurface* surface, const char* path) {
  if (surface->width <= 0 || surface->height <= 0) return 0;
  std::vector<uint8_t> rgba(static_cast<size_t>(surface->width) * surface->height * 4);
  size_t at = 0;
  for (int32_t y = 0; y < surface->height; ++y) {
    for (int32_t x = 0; x < surface->width; ++x) {
      // A pixel that could not be read comes back as 0 and is written as opaque black.
      uint32_t c = PixDebug_ReadPixel(surface, x, y);
      rgba[at++] = static_cast<uint8_t>(c >> 16);
      rgba[at++] = static_cast<uint8_t>(c >> 8);
      rgba[at++] = static_cast<uint8_t>(c);
      rgba[at++] = static_cast<uint8_t>(255 - (c >> 24));
    }
  }
  png_image image;
  // libpng's simplified API wants the structure zeroed and its version set before use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface->width);
  image.height = static_cast<png_uint_32>(surface->height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows are packed without gaps, as the loop above wrote
  // them.
  int ok = png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? 1 : 0;
}
