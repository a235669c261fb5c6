// Colours packed into the pixel formats snapshots are made in, and block
// backgrounds painted into such surfaces.
#include "style/paint/transition_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "style/paint/tests/paint_fixture.h"

namespace paint_test {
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

PixelFormatRegistry* Registry() {
  static PixelFormatRegistry* registry = [] {
    static PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return &r;
  }();
  return registry;
}

// A surface over memory of its own with guard bytes on both sides; every
// pixel starts as kUntouched.
class Surface {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr uint32_t kUntouched = 0x1234;

  Surface(int32_t format, int32_t w, int32_t h) {
    Pix_InitSurface(&surface_, Registry());
    Pix_SetFormat(&surface_, format);
    Pix_SetSize(&surface_, w, h);
    memory_.assign(static_cast<size_t>(surface_.stride) * h + 2 * kGuard, kGuardByte);
    Pix_AttachPixels(&surface_, memory_.data() + kGuard, nullptr, nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) std::memcpy(At(x, y), &kUntouched, bytes());
  }
  PixelSurface* get() { return &surface_; }
  int32_t bytes() const { return surface_.format_code == 1 ? 4 : 2; }
  uint8_t* At(int32_t x, int32_t y) {
    return memory_.data() + kGuard + static_cast<size_t>(y) * surface_.stride + x * bytes();
  }
  // The surface as rows of characters: '.' untouched, else the case's letter
  // for the pixel value given.
  std::vector<std::string> Rows(uint32_t painted) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < surface_.height; ++y) {
      std::string row;
      for (int32_t x = 0; x < surface_.width; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), bytes());
        row += v == kUntouched ? '.' : v == painted ? '#' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (memory_[i] != kGuardByte || memory_[memory_.size() - 1 - i] != kGuardByte) return false;
    return true;
  }

 private:
  PixelSurface surface_;
  std::vector<uint8_t> memory_;
};

class SnapshotTest : public PaintTest {
 public:
  CellRef Child(CellRef parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    CellRef block = Block(parent, {});
    Place(block, x, y, w, h);
    SetPaint(block, Paint{colour});
    return block;
  }
  using PaintTest::SetBorders;
  using PaintTest::SetRelative;
  RenderTree* tree() { return &tree_; }
  CellRef root() { return root_; }
};

struct SnapshotCase {
  const char* name;
  int32_t format;
  uint32_t colour;  // the background the case paints
  uint32_t pixel;   // what it becomes in the surface
  std::function<void(SnapshotTest*, uint32_t)> build;
  std::vector<std::string> rows;  // 8 x 4
};

TEST_F(SnapshotTest, BlockBackgroundsFillTheirPaddingBoxesInTheSurfaceFormat) {
  const SnapshotCase cases[] = {
      {"white in 5-5-5", 6, 0xFFFFFF, 0x7FFF,
       [](SnapshotTest* t, uint32_t c) { t->Child(t->root(), 2, 1, 3, 2, c); },
       {"........", "..###...", "..###...", "........"}},
      {"white in 5-6-5", 4, 0xFFFFFF, 0xFFFF,
       [](SnapshotTest* t, uint32_t c) { t->Child(t->root(), 2, 1, 3, 2, c); },
       {"........", "..###...", "..###...", "........"}},
      {"red in 24 bits", 1, 0xFF0000, 0xFF0000,
       [](SnapshotTest* t, uint32_t c) { t->Child(t->root(), 0, 0, 8, 1, c); },
       {"########", "........", "........", "........"}},
      {"a block not formatted paints nothing, nor its content", 4, 0x00FF00, 0x07E0,
       [](SnapshotTest* t, uint32_t c) {
         CellRef outer = t->Child(t->root(), 0, 0, 8, 4, c);
         t->Child(outer, 1, 1, 2, 2, c);
         lay::SetState(t->tree(), outer, lay::STATE_STARTED, false);
       },
       {"........", "........", "........", "........"}},
      {"children sit at their parent's offset", 4, 0x0000FF, 0x001F,
       [](SnapshotTest* t, uint32_t c) {
         CellRef outer = t->Child(t->root(), 3, 1, 4, 3, 0xFF000000u);
         t->Child(outer, 1, 1, 2, 1, c);
       },
       {"........", "........", "....##..", "........"}},
      {"a relative offset moves the block", 4, 0x0000FF, 0x001F,
       [](SnapshotTest* t, uint32_t c) {
         CellRef b = t->Child(t->root(), 0, 0, 2, 2, c);
         t->SetRelative(b, 5, 1);
       },
       {"........", ".....##.", ".....##.", "........"}},
      {"borders are left unpainted", 4, 0x0000FF, 0x001F,
       [](SnapshotTest* t, uint32_t c) {
         CellRef b = t->Child(t->root(), 1, 0, 5, 4, c);
         t->SetBorders(b, 1);
       },
       {"........", "..###...", "..###...", "........"}},
      {"fills are clipped to the surface", 4, 0xFFFFFF, 0xFFFF,
       [](SnapshotTest* t, uint32_t c) {
         t->Child(t->root(), -3, -2, 5, 4, c);
         t->Child(t->root(), 6, 3, 100, 100, c);
       },
       {"##......", "##......", "........", "......##"}},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    blocks_.clear();
    SetUp();
    BuildRoot();
    Place(root_, 0, 0, 8, 4);
    c.build(this, c.colour);
    Surface surface(c.format, 8, 4);
    EXPECT_EQ(Paint_SnapshotBoxes(&tree_, root_, surface.get()), 1);
    EXPECT_EQ(surface.Rows(c.pixel), c.rows);
    EXPECT_TRUE(surface.GuardsIntact());
  }
}

// A picture of part of the page: the subtree's origin placed left of and
// above the surface, so only what lies under the surface shows, at its
// place relative to the surface.
TEST_F(SnapshotTest, AnOriginPlacesTheSubtreeInTheSurface) {
  struct Case {
    int32_t x, y;
    std::vector<std::string> rows;
  } cases[] = {
      {0, 0, {"........", "..###...", "..###...", "........"}},
      {-2, -1, {"###.....", "###.....", "........", "........"}},
      {3, 1, {"........", "........", ".....###", ".....###"}},
      {-5, 0, {"........", "........", "........", "........"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    TearDown();
    blocks_.clear();
    SetUp();
    BuildRoot();
    Place(root_, 0, 0, 8, 4);
    Child(root_, 2, 1, 3, 2, 0xFF0000);
    Surface surface(4, 8, 4);
    EXPECT_EQ(Paint_SnapshotBoxes(&tree_, root_, surface.get(), c.x, c.y), 1);
    EXPECT_EQ(surface.Rows(0xF800), c.rows);
    EXPECT_TRUE(surface.GuardsIntact());
  }
}

TEST_F(SnapshotTest, NothingToPaintIntoAnswersZero) {
  BuildRoot();
  Surface empty(4, 0, 0);
  EXPECT_EQ(Paint_SnapshotBoxes(&tree_, root_, empty.get()), 0);
  EXPECT_EQ(Paint_SnapshotBoxes(&tree_, root_, nullptr), 0);
  Surface some(4, 2, 2);
  EXPECT_EQ(Paint_SnapshotBoxes(&tree_, 0, some.get()), 0);
}

}  // namespace
}  // namespace paint_test
