// Rules every image decoder shares: when the data is complete, what a sniff
// answers when bytes are lacking, taking the size limits once, and filling a
// new 32-bit frame so that rows the data never reaches hold no old heap bytes.
//
// Does not: decode anything or keep state of its own.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

// True when no more data will come: the total is known and all of it is here.
inline bool Img_AllPresent(int32_t available, int32_t total) {
  return total >= 0 && available >= total;
}

// A sniff lacking bytes: more may come, or the data is complete and too short.
inline int Img_SniffShort(int32_t available, int32_t total) {
  return Img_AllPresent(available, total) ? IMG_SNIFF_NOT_MINE : IMG_SNIFF_NEED_DATA;
}

// The limits are taken from the first decode call that gives values of at
// least -1; the state starts with -2 (not given yet).
inline void Img_TakeLimits(int32_t* max_width, int32_t* max_height, int32_t width, int32_t height) {
  if (*max_width == -2 && width >= -1 && height >= -1) {
    *max_width = width;
    *max_height = height;
  }
}

// Sets every pixel word of a locked-or-not 32-bit surface to `word`.
inline void Img_FillWords(PixelSurface* frame, uint32_t word) {
  auto* words = reinterpret_cast<uint32_t*>(Pix_Lock(frame, nullptr, nullptr));
  if (words) {
    int64_t count = static_cast<int64_t>(frame->stride) / 4 * frame->height;
    for (int64_t i = 0; i < count; ++i) words[i] = word;
  }
  Pix_Unlock(frame);
}

// A sniff's answer for a size read from the header: not mine below 1 x 1,
// else the size fitted to the limits.
inline int Img_SniffSize(int32_t width, int32_t height, int32_t max_width, int32_t max_height,
                         int32_t* out_width, int32_t* out_height) {
  if (width < 1 || height < 1) return IMG_SNIFF_NOT_MINE;
  Img_FitSize(&width, &height, max_width, max_height);
  if (width < 1 || height < 1) return IMG_SNIFF_NOT_MINE;
  *out_width = width;
  *out_height = height;
  return IMG_SNIFF_RECOGNISED;
}
