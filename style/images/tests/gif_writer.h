// Writes GIF files of chosen sizes, frames, delays and loop counts, with a
// four-colour palette and LZW codes that never grow past three bits.
//
// Does not: compress (every pixel costs about four and a half bits) or
// write local palettes, transparency or disposal methods.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

// One GIF frame: its colour index for every pixel, row by row.
struct GifFrame {
  int32_t width, height;
  int32_t delay_cs;            // hundredths of a second
  std::vector<uint8_t> pixels;  // indices 0-3
};

// A GIF with a four-colour palette; loops < 0 writes no loop extension.
std::string MakeGif(int32_t width, int32_t height, const std::vector<GifFrame>& frames,
                    int32_t loops);
// A one-frame GIF of a size, half colour 1, half colour 2.
std::string SolidGif(int32_t width, int32_t height);
// A GIF header that declares a size and nothing more.
std::string GifHeader(int32_t width, int32_t height);

}  // namespace imgtest
