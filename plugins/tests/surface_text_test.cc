// Text drawn into engine pixel surfaces with the platform's fonts, and the
// pixels of a view captured into a surface, on the headless screen: long
// runs drawn in pieces, colours at 5-6-5 precision, the 5-5-5 transparent
// marker, clipping, and captures refused when sizes disagree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "engine/font_service.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "plugins/surface_text.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/test_surface.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

constexpr int32_t kUtf8 = 31;

class SurfaceText : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    ASSERT_EQ(Port_CreateDibHeader(), 1);
    FrameView_Construct(&view_);
    ASSERT_EQ(FrameView_Create(&view_, nullptr, WS_VISIBLE, RECT{0, 0, 240, 320}), 1);
    ASSERT_NE(view_.memory_dc, nullptr);
    font_ = Port_NewFont(0);
    LOGFONTW lf = {};
    // A negative height asks for characters 16 pixels high; a positive one would set the cell
    // height, which includes internal leading.
    lf.lfHeight = -16;
    const char16_t face[] = u"DejaVu Sans";
    // The 11 letters and their terminator take 24 bytes, which fit the 32 units of lfFaceName.
    std::memcpy(lf.lfFaceName, face, sizeof face);
    font_->font = CreateFontIndirectW(&lf);
    ASSERT_NE(font_->font, nullptr);
  }
  // Undoes SetUp step by step in reverse, so the view goes before the DIB header and the base
  // fixture goes last.
  void TearDown() override {
    Port_ReleaseFont(font_);
    FrameView_Destruct(&view_);
    Port_FreeDibHeader();
    PortUiTest::TearDown();
  }
  // Measures in the font that Draw uses, so a test can place a run by its width. The old font is
  // selected back before the DC is deleted, so the test font is no longer selected anywhere.
  int32_t Advance(const char16_t* text, int32_t count) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_->font);
    SIZE size = {};
    GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
  }
  // The text's rectangle reaches past the surface's right and bottom edges.
  int Draw(TestSurface* s, const std::string& text, int32_t x, int32_t y, uint32_t colour) {
    // Width and height are what remains from the start point: x = 4 on a surface 60 wide gives 56,
    // and a negative x gives more than the surface's width.
    return Plg_DrawSurfaceText(&view_, &s->surface, font_,
                               reinterpret_cast<const uint8_t*>(text.data()),
                               int32_t(text.size()), kUtf8, x, y, s->surface.width - x,
                               s->surface.height - y, colour);
  }
  CFrameViewWnd view_;
  CQZ3Font* font_ = nullptr;
};

// The stride counts bytes, so the pixel starts at y * stride + 4 * x. The copy avoids reading the
// byte buffer through a wider pointer.
uint32_t Get32(TestSurface& s, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, &s.pixels[size_t(y) * size_t(s.surface.stride) + 4 * size_t(x)], 4);
  return v;
}
uint16_t Get16(TestSurface& s, int32_t x, int32_t y) {
  uint16_t v;
  std::memcpy(&v, &s.pixels[size_t(y) * size_t(s.surface.stride) + 2 * size_t(x)], 2);
  return v;
}
void Fill32(TestSurface& s, uint32_t v) {
  for (int32_t y = 0; y < s.surface.height; ++y)
    for (int32_t x = 0; x < s.surface.width; ++x) s.Set32(x, y, v);
}
void Fill16(TestSurface& s, uint16_t v) {
  for (int32_t y = 0; y < s.surface.height; ++y)
    for (int32_t x = 0; x < s.surface.width; ++x) s.Set16(x, y, v);
}

TEST_F(SurfaceText, LongRunsAreDrawnInPiecesThatNeverSplitACharacter) {
  // The run's last characters land in a small surface: everything before
  // them lies to the left of it. Each must look as the tail drawn alone.
  struct Case {
    const char* name;
    int32_t spaces;       // leading spaces
    std::string tail;     // drawn where the spaces end
  } cases[] = {
      {"1024 characters", 1022, "XY"},
      {"1025 characters", 1023, "XY"},
      {"5000 characters", 4998, "XY"},
      // A pair of surrogates across the 1024-unit boundary.
      {"a pair on the boundary", 1023, "\xF0\x9F\x98\x80X"},
  };
  // With 1022 spaces, X and Y are units 1023 and 1024, so the run just fills 1024; with 1023, Y
  // becomes unit 1025. In the last case the four UTF-8 bytes become two UTF-16 units, 1024 and
  // 1025, which a cut after 1024 would separate.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string spaces(size_t(c.spaces), u' ');
    const int32_t lead = Advance(spaces.data(), c.spaces);
    ASSERT_GT(lead, 0);
    TestSurface whole(PIX_FMT_TRGB32, 60, 24), alone(PIX_FMT_TRGB32, 60, 24);
    Fill32(whole, 0xFFFFFF);
    Fill32(alone, 0xFFFFFF);
    // Starting at 4 - lead puts the end of the spaces at x = 4, where the tail drawn alone starts.
    // An advance lost or counted twice between pieces would shift the tail.
    EXPECT_EQ(Draw(&whole, std::string(size_t(c.spaces), ' ') + c.tail, 4 - lead, 2, 0), 1);
    EXPECT_EQ(Draw(&alone, c.tail, 4, 2, 0), 1);
    int32_t ink = 0;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 60; ++x) ink += Get32(alone, x, y) != 0xFFFFFF;
    // Two blank surfaces would compare equal below, so the tail drawn alone must have left visible
    // ink.
    EXPECT_GT(ink, 20);
    auto first_ink = [](TestSurface& t) {
      for (int32_t x = 0; x < 60; ++x)
        for (int32_t y = 0; y < 24; ++y)
          if (Get32(t, x, y) != 0xFFFFFF) return x;
      return -1;
    };
    // Compared before the whole buffers because a wrong advance then shows as two column numbers;
    // -1 means that nothing was drawn.
    EXPECT_EQ(first_ink(whole), first_ink(alone));
    EXPECT_EQ(whole.pixels, alone.pixels);
  }
}

TEST_F(SurfaceText, ColoursAreKeptToFiveSixFivePrecision) {
  TestSurface wide(PIX_FMT_TRGB32, 40, 24), narrow(PIX_FMT_RGB565, 40, 24);
  Fill32(wide, 0xFFFFFF);
  Fill16(narrow, 0xFFFF);
  EXPECT_EQ(Draw(&wide, "MW", 2, 2, 0x123456), 1);
  EXPECT_EQ(Draw(&narrow, "MW", 2, 2, 0x123456), 1);
  int32_t solid = 0, unrounded = 0, solid16 = 0;
  // The shifts run left to right: 0x10 gives 2 << 11, 0x34 gives 13 << 5 and 0x50 gives 10,
  // together 0x11AA.
  const uint16_t kSolid16 = uint16_t(0x10 >> 3 << 11 | 0x34 >> 2 << 5 | 0x50 >> 3);
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      // Five bits of red turn 0x12 into 0x10, six of green keep 0x34, and five of blue turn 0x56
      // into 0x50. The mask leaves the top byte out of the comparison.
      solid += (Get32(wide, x, y) & 0xFFFFFF) == 0x103450;
      unrounded += (Get32(wide, x, y) & 0xFFFFFF) == 0x123456;
      solid16 += Get16(narrow, x, y) == kSolid16;
    }
  }
  EXPECT_GT(solid, 10);
  EXPECT_EQ(unrounded, 0);
  EXPECT_GT(solid16, 10);
}

TEST_F(SurfaceText, FiveFiveFiveSurfacesKeepTheirTransparentMarker) {
  // Transparent pixels under the text become opaque text pixels; the
  // untouched ones stay transparent.
  TestSurface clear(PIX_FMT_TRGB1555, 40, 24);
  // Bit 15 marks a pixel transparent in this format, so the surface starts fully transparent with
  // black colour bits. Black text then differs from it by that bit alone.
  Fill16(clear, 0x8000);
  EXPECT_EQ(Draw(&clear, "MW", 2, 2, 0x000000), 1);
  int32_t opaque = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) opaque += (Get16(clear, x, y) & 0x8000) == 0;
  EXPECT_GT(opaque, 10);
  EXPECT_EQ(Get16(clear, 39, 23), 0x8000);
  // A drawn pixel whose 5-6-5 value is exactly 0x8000 reads back
  // transparent; opaque white elsewhere stays as it was.
  TestSurface white(PIX_FMT_TRGB1555, 40, 24);
  Fill16(white, 0x7FFF);
  // Red 0x80 keeps its top five bits, 16, and 16 << 11 is 0x8000, the same value as the
  // transparent marker.
  EXPECT_EQ(Draw(&white, "MW", 2, 2, 0x800000), 1);
  int32_t marked = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) marked += Get16(white, x, y) == 0x8000;
  EXPECT_GT(marked, 10);
  EXPECT_EQ(Get16(white, 39, 23), 0x7FFF);
}

TEST_F(SurfaceText, NothingIsDrawnOutsideTheSurfaceOrOnOtherFormats) {
  struct Case {
    const char* name;
    int32_t format;
    int32_t x, y, width, height;
  } cases[] = {
      {"left of the surface", PIX_FMT_RGB565, -200, 2, 100, 20},
      {"below the surface", PIX_FMT_RGB565, 2, 40, 100, 20},
      {"an empty rectangle", PIX_FMT_RGB565, 2, 2, 0, 20},
      {"a format without text", PIX_FMT_RGB444, 2, 2, 40, 20},
  };
  // The first rectangle ends at x = -100 and the second starts at row 40 of a surface 24 high.
  // Drawing nothing still counts as success, so each case expects 1 and proves itself by unchanged
  // pixels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface s(c.format, 40, 24);
    const std::vector<uint8_t> before = s.pixels;
    EXPECT_EQ(Plg_DrawSurfaceText(&view_, &s.surface, font_,
                                  reinterpret_cast<const uint8_t*>("MW"), 2, kUtf8, c.x, c.y,
                                  c.width, c.height, 0xFFFFFF),
              1);
    EXPECT_EQ(s.pixels, before);
  }
}

TEST_F(SurfaceText, CaptureCopiesWhatTheViewShowsOrRefuses) {
  // The view's back buffer is 16 bits a pixel.
  for (int32_t y = 0; y < 320; ++y)
    for (int32_t x = 0; x < 240; ++x) view_.bits[y * 240 + x] = uint16_t(x * 3 + y * 7);
  struct Case {
    const char* name;
    int32_t format;
    Rect rect;
    int answer;
  } cases[] = {
      {"inside, same pixel size", PIX_FMT_RGB565, {10, 20, 30, 16}, 1},
      {"the whole view", PIX_FMT_RGB565, {0, 0, 240, 320}, 1},
      {"a 32-bit surface", PIX_FMT_TRGB32, {10, 20, 30, 16}, 0},
      {"past the right edge", PIX_FMT_RGB565, {230, 20, 30, 16}, 0},
      {"above the top", PIX_FMT_RGB565, {10, -1, 30, 16}, 0},
      {"taller than the view", PIX_FMT_RGB565, {0, 0, 240, 321}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface s(c.format, c.rect.width, c.rect.height);
    const std::vector<uint8_t> before = s.pixels;
    // A rectangle that does not fit is refused whole, not clipped: 230 + 30 is 260, past the
    // view's 240 columns, and row -1 or a height of 321 fails likewise.
    EXPECT_EQ(Plg_CaptureViewPixels(&view_, &s.surface, &c.rect), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(s.pixels, before);
      // The pixel loop below must be skipped here, since a refused rectangle can index outside the
      // view's bits.
      continue;
    }
    EXPECT_EQ(s.surface.ready_rows, c.rect.height);
    // The pattern grows by 3 a column and 7 a row, so a copy shifted by one pixel fails. For the
    // first case, x = 3 and y = 5 read view pixel (13, 25), which holds 39 + 175 = 214.
    for (int32_t y = 0; y < c.rect.height; y += 5)
      for (int32_t x = 0; x < c.rect.width; x += 3)
        ASSERT_EQ(Get16(s, x, y), view_.bits[(c.rect.y + y) * 240 + c.rect.x + x]);
  }
}

TEST_F(SurfaceText, TheFontServiceDrawsThroughTheSurfaceText) {
  FontServiceFuncs funcs;
  ASSERT_EQ(Eng_InitFontServiceFuncs(&funcs), 1);
  // The table starts without a text function, so one has to be set before draw_text may be called.
  EXPECT_EQ(funcs.draw_text, nullptr);
  Eng_SetTextDrawFunc(&funcs, Plg_FontServiceDrawText);
  TestSurface s(PIX_FMT_RGB565, 40, 24), reference(PIX_FMT_RGB565, 40, 24);
  funcs.draw_text(nullptr, nullptr, &s.surface, font_, reinterpret_cast<const uint8_t*>("MW"), 2,
                  kUtf8, 2, 2, 40, 24, 0xFFFFFF);
  // The reference is drawn without a view too, so both calls work from the same inputs. The
  // rectangle ends at 42 by 26, beyond the 40 by 24 surface.
  Plg_DrawSurfaceText(nullptr, &reference.surface, font_, reinterpret_cast<const uint8_t*>("MW"),
                      2, kUtf8, 2, 2, 40, 24, 0xFFFFFF);
  EXPECT_EQ(s.pixels, reference.pixels);
  // Equality alone would also hold if neither call drew anything, so some byte has to differ from
  // zero.
  EXPECT_NE(s.pixels, std::vector<uint8_t>(s.pixels.size(), 0));
}

}  // namespace
