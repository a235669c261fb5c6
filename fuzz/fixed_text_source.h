// The text the line fuzz targets lay out: bytes the target points at, in a
// charset it picks, measured in a font whose every byte is 7 pixels wide.
#pragma once

#include <cstdint>

#include "style/layout/inline_format.h"

struct FuzzText {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t charset = 0;
};
inline FuzzText g_fuzz_text;

inline int32_t FuzzFixedMeasure(void*, const uint8_t*, int32_t length, int32_t) {
  return length * 7;
}
inline const lay::LineFont kFuzzFixedFont = {FuzzFixedMeasure, nullptr, 8, 2};

inline const InlineTextSource kFuzzTextSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      *bytes = g_fuzz_text.bytes;
      *length = g_fuzz_text.length;
      *charset = g_fuzz_text.charset;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kFuzzFixedFont; },
};
