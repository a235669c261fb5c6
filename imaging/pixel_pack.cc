/*
 * Shrinks 32-bit pixels to 16-bit ones inside the same buffer, working forward from the first row
 * because the output rows are no longer than the input rows.
 */
#include "imaging/pixel_pack.h"

#include <cstring>

uint8_t* Ras_PackPixels32To16(int32_t source_code, int32_t width, int32_t height, uint8_t* pixels,
                              uint8_t* plane) {
  if ((source_code != 1 && source_code != 2) || width <= 0 || height <= 0) return pixels;
  const int64_t in_stride = int64_t{4} * width;
  // Rounds up to a multiple of 4: width 3 needs 6 bytes and gets 8.
  const int64_t out_stride = (int64_t{2} * width + 3) & ~int64_t{3};
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* in = pixels + row * in_stride;
    uint8_t* out = pixels + row * out_stride;
    uint8_t* plane_row = plane ? plane + row * width : nullptr;
    // Output never overtakes input: out + 2 i <= in + 4 i.
    for (int32_t i = 0; i < width; ++i) {
      uint32_t word;
      std::memcpy(&word, in + int64_t{4} * i, 4);
      uint32_t t = word >> 24;
      // Shifting by 9 takes red's top five bits from 19-23 to 10-14; green and blue move likewise.
      auto packed = static_cast<uint16_t>((t != 0 ? 0x8000u : 0u) | ((word >> 9) & 0x7C00u) |
                                          ((word >> 6) & 0x03E0u) | ((word >> 3) & 0x001Fu));
      std::memcpy(out + int64_t{2} * i, &packed, 2);
      if (plane_row) plane_row[i] = source_code == 2 ? static_cast<uint8_t>(t) : 0;
    }
  }
  return pixels + out_stride * height;
}
