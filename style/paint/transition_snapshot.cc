#include "style/paint/transition_snapshot.h"

uint32_t Paint_ColorToPixel(uint32_t colour, int32_t format) {
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  const uint32_t rgb565 = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  switch (format) {
    case 1:
      return colour & 0xFFFFFF;
    case 4:
    case 8:
      return rgb565;
    case 6:
    case 27:
    case 28:
      return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 10:
      return rgb565 | 0x20;
    default:
      return colour;
  }
}
