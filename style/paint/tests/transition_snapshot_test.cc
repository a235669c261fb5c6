// Colours packed into the pixel formats snapshots are made in.
#include "style/paint/transition_snapshot.h"

#include <gtest/gtest.h>

namespace {

TEST(TransitionSnapshot, ColoursPackIntoTheSurfaceFormat) {
  struct Case {
    uint32_t colour;
    int32_t format;
    uint32_t pixel;
  } cases[] = {
      {0xFFFFFF, 6, 0x7FFF},     {0xFFFFFF, 4, 0xFFFF},     {0xFFFFFF, 1, 0xFFFFFF},
      {0xFF0000, 4, 0xF800},     {0xFF0000, 8, 0xF800},     {0xFF0000, 6, 0x7C00},
      {0xFF0000, 27, 0x7C00},    {0xFF0000, 28, 0x7C00},    {0x000000, 10, 0x0020},
      {0x00FF00, 10, 0x07E0},    {0x0000FF, 6, 0x001F},     {0x123456, 1, 0x123456},
      {0x80808080, 1, 0x808080}, {0x80808080, 2, 0x80808080}, {0x123456, 11, 0x123456},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Paint_ColorToPixel(c.colour, c.format), c.pixel)
        << std::hex << c.colour << " in format " << std::dec << c.format;
}

}  // namespace
