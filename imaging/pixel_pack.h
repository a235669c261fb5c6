// Packing of 32-bit pixel rows into 16-bit rows in place, for the vector
// rasteriser and the converters into formats 27 and 28.
//
// Does not: accept other source formats than 1 and 2 (other codes change
// nothing), or keep the colour's low bits.
#pragma once

#include <cstdint>

// Rewrites height rows of width 32-bit words (format 1 or 2) starting at
// pixels as 16-bit pixels, each output row starting on a 4-byte boundary:
// bit 15 set when the transparency byte is not 0, red, green and blue as the
// top 5 bits of each (bits 10-14, 5-9, 0-4). With a plane (width bytes per
// row), format 1 writes 0 and format 2 the transparency byte into it.
// Answers the end of the written 16-bit rows (pixels itself when nothing was
// written).
uint8_t* Ras_PackPixels32To16(int32_t source_code, int32_t width, int32_t height, uint8_t* pixels,
                              uint8_t* plane);
