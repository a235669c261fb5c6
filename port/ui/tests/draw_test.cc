// Drawing primitives on the page view window's back buffer of the headless
// screen, checked pixel by pixel: fills, focus outlines, list markers,
// bevels, the three blits and tiling, text in Latin, Japanese and Chinese,
// text widths and their cache, and the areas reported as drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "device/ui/gdi.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/ui/draw.h"
#include "port/ui/font_slots.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/test_surface.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

// Draws through the Port_ functions into the device context that DrawTest opens on a 240 by 320
// view, then reads the result back, as a colour with At or as the stored 16-bit word with Raw.
// Drawing for the view also grows view_.drawn, so a test that checks a later area empties that
// rectangle first, and the last test shows the end of the pass copying to the screen and emptying
// it. Many checks rely on the buffer starting out white. Draw32Test adds a 32-bit bitmap for blits
// that the 16-bit buffer cannot show. Text and metrics are compared with direct platform calls on
// the same font, not with stored numbers.
constexpr COLORREF kWhite = RGB(255, 255, 255);

class DrawTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    ASSERT_EQ(Port_CreateDibHeader(), 1);
    FrameView_Construct(&view_);
    ASSERT_EQ(FrameView_Create(&view_, nullptr, WS_VISIBLE, RECT{0, 0, 240, 320}), 1);
    dc_ = Port_BeginOffscreenDraw(&view_, 0);
    ASSERT_NE(dc_, nullptr);
  }
  // Undoes SetUp in reverse: the view goes before the DIB header made ahead of it, and the base
  // fixture goes last. Googletest runs this even when an ASSERT in SetUp has failed.
  void TearDown() override {
    FrameView_Destruct(&view_);
    Port_FreeDibHeader();
    PortUiTest::TearDown();
  }
  COLORREF At(int32_t x, int32_t y) { return GetPixel(dc_, x, y); }
  // Indexes the buffer with the view's width of 240 and no row padding, so a view of another width
  // would need another factor. Raw(20, 30) reads word 30 * 240 + 20 = 7220. Nothing checks the
  // range.
  uint16_t Raw(int32_t x, int32_t y) { return view_.bits[y * 240 + x]; }
  // The colour a 0x00RRGGBB value becomes in the back buffer.
  COLORREF Stored(uint32_t colour) {
    // Borrows the bottom right pixel: the colour is written and read back, so the result carries
    // the rounding to 16 bits that a drawn pixel gets. The old pixel is put back, and SetPixel
    // goes straight to the device context, so view_.drawn stays as it was.
    COLORREF old = GetPixel(dc_, 239, 319);
    SetPixel(dc_, 239, 319, Port_PlatformColour(colour));
    COLORREF c = GetPixel(dc_, 239, 319);
    SetPixel(dc_, 239, 319, old);
    return c;
  }
  // Adds one for each pixel that differs from pure white, so 0 means the rectangle is untouched on
  // a white background.
  int32_t Ink(const Rect& r) {
    int32_t n = 0;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
      for (int32_t x = r.x; x < r.x + r.width; ++x) n += At(x, y) != kWhite;
    }
    return n;
  }
  CFrameViewWnd view_;
  HDC dc_ = nullptr;
};

TEST_F(DrawTest, PlatformColourSwapsRedAndBlueAndMarksThePalette) {
  // Red 0x11 and blue 0x33 trade places, giving 0x332211, and the top byte becomes 2, which marks
  // a palette-relative RGB value in a COLORREF.
  EXPECT_EQ(Port_PlatformColour(0x00112233), 0x02332211u);
  EXPECT_EQ(Port_PlatformColour(0x00FF0000), 0x020000FFu);
}

TEST_F(DrawTest, FillRectPaintsOnlyVisibleRectanglesAndReportsThem) {
  // Covers columns 10 to 39 and rows 20 to 24, so the checks take the first and last painted pixel
  // and then one step past the right and bottom edges.
  Rect r = {10, 20, 30, 5};
  Port_FillRect(&view_, dc_, &r, 0xFF0000);
  EXPECT_EQ(At(10, 20), RGB(255, 0, 0));
  EXPECT_EQ(At(39, 24), RGB(255, 0, 0));
  EXPECT_EQ(At(40, 24), kWhite);
  EXPECT_EQ(At(10, 25), kWhite);
  EXPECT_TRUE(Rect_Equals(&view_.drawn, &r));

  Rect clip = {0, 0, 100, 100};
  Port_SetClipRect(&view_, dc_, &clip);
  Rect got;
  Port_GetClipRect(&view_, dc_, &got);
  EXPECT_TRUE(Rect_Equals(&got, &clip));
  // Drops the area left by the first fill; otherwise the empty check below could not tell whether
  // the clipped fill reported anything.
  view_.drawn = Rect{};
  Rect outside = {150, 150, 10, 10};
  Port_FillRect(&view_, dc_, &outside, 0x0000FF);
  // The clip has to go before the pixel is read: GetPixel in GDI gives CLR_INVALID outside the
  // clip region, which would not compare equal to white.
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(At(155, 155), kWhite);
  EXPECT_TRUE(Rect_IsEmpty(&view_.drawn));
}

TEST_F(DrawTest, FocusRectangleRunsOutsideTheRectangleInRed) {
  struct Case {
    int32_t width;                     // outline width
    int32_t left, top, right, bottom;  // columns and rows the outline runs along
  };
  // The rectangle holds columns 50 to 69 and rows 50 to 59. At width 1 the outline runs on the
  // neighbours 49 and 70, 49 and 60. At width 2 the left and top checks stay at 49 while right and
  // bottom move out to 71 and 61.
  const Case cases[] = {{1, 49, 49, 70, 60}, {2, 49, 49, 71, 61}};
  for (const Case& c : cases) {
    Rect white = {0, 0, 240, 320};
    // Wipes the previous outline. Both cases share column 49 and row 49, so red left from width 1
    // would let the width 2 checks pass without any drawing.
    Port_FillRect(nullptr, dc_, &white, 0xFFFFFF);
    view_.drawn = Rect{};
    Rect r = {50, 50, 20, 10};
    Port_DrawFocusRect(&view_, dc_, &r, c.width);
    const COLORREF red = RGB(255, 0, 0);
    for (int32_t x = c.left; x <= c.right; ++x) {
      EXPECT_EQ(At(x, c.top), red) << c.width << " x " << x;
      EXPECT_EQ(At(x, c.bottom), red) << c.width << " x " << x;
    }
    for (int32_t y = c.top; y <= c.bottom; ++y) {
      EXPECT_EQ(At(c.left, y), red) << c.width << " y " << y;
      EXPECT_EQ(At(c.right, y), red) << c.width << " y " << y;
    }
    EXPECT_EQ(At(c.left - 1, c.top), kWhite);
    EXPECT_EQ(At(c.right + 1, c.bottom), kWhite);
    EXPECT_EQ(At(60, 55), kWhite);
    // The reported area grows by the full width on every side. Width 2 gives {48, 48, 24, 14},
    // which takes in column 48 although the pixel checked there stays white.
    Rect grown = {50 - c.width, 50 - c.width, 20 + 2 * c.width, 10 + 2 * c.width};
    EXPECT_TRUE(Rect_Equals(&view_.drawn, &grown)) << c.width;
  }
}

// Code 33 paints a filled ellipse, 21 an ellipse outline with an untouched middle, and 7 a filled
// square. The pixels are picked to tell these shapes apart: the centre, the corner of the box and
// the middle of its top edge.
TEST_F(DrawTest, ListMarkersByCode) {
  const COLORREF blue = RGB(0, 0, 255);
  Rect disc = {10, 100, 11, 11};
  Port_DrawListMarker(&view_, dc_, 33, &disc, 0x0000FF);
  EXPECT_EQ(At(15, 105), blue);
  EXPECT_EQ(At(10, 100), kWhite);  // corner outside the ellipse
  Rect circle = {40, 100, 11, 11};
  Port_DrawListMarker(&view_, dc_, 21, &circle, 0x0000FF);
  EXPECT_EQ(At(45, 105), kWhite);
  EXPECT_EQ(At(45, 100), blue);
  Rect square = {70, 100, 5, 5};
  Port_DrawListMarker(&view_, dc_, 7, &square, 0x0000FF);
  EXPECT_EQ(At(70, 100), blue);
  EXPECT_EQ(At(74, 104), blue);
  // The drawn area is one bounding box, gaps included: it runs from column 10 of the disc to
  // column 74 of the square, 65 wide, and takes its height of 11 from the round markers.
  Rect all = {10, 100, 65, 11};
  EXPECT_TRUE(Rect_Equals(&view_.drawn, &all));
}

// Works out the expected shade independently of the bevel code. Lighter moves v halfway to 255 and
// quarters s, darker halves v, both in integer arithmetic: a v of 192 becomes 223 or 96. The hue
// is kept.
uint32_t Shaded(uint32_t colour, bool lighter) {
  int32_t h, s, v;
  Num_RgbToHsv(colour, &h, &s, &v);
  if (lighter) {
    v = (v + 255) / 2;
    s /= 4;
  } else {
    v /= 2;
  }
  return Num_HsvToRgb(h, s, v);
}

TEST_F(DrawTest, BevelShadesOutsetAndInsetSides) {
  const uint32_t colour = 0x3080C0;
  const uint32_t colours[4] = {colour, colour, colour, colour};
  // With the inner rectangle 10 pixels in on every side, the sides cover 100 to 109 and 130 to
  // 139. The sample points 104 and 135 lie inside those bands, at the middle of a side and away
  // from the corner joins.
  Rect outer = {100, 100, 40, 40};
  Rect inner = {110, 110, 20, 20};
  const int32_t outset[4] = {88, 88, 88, 88};
  Port_DrawBevel(&view_, dc_, &outer, &inner, colours, outset);
  // The shades pass through Stored because the back buffer cannot hold every 24-bit colour;
  // comparing with the unrounded value could fail on a correct bevel.
  COLORREF light = Stored(Shaded(colour, true));
  COLORREF dark = Stored(Shaded(colour, false));
  EXPECT_NE(light, dark);
  EXPECT_EQ(At(120, 104), light);  // top
  EXPECT_EQ(At(104, 120), light);  // left
  EXPECT_EQ(At(135, 120), dark);   // right
  EXPECT_EQ(At(120, 135), dark);   // bottom
  EXPECT_EQ(At(120, 120), kWhite);
  // Style 54 swaps the shades of style 88: top and left turn dark, right and bottom light.
  const int32_t inset[4] = {54, 54, 54, 54};
  Port_DrawBevel(&view_, dc_, &outer, &inner, colours, inset);
  EXPECT_EQ(At(120, 104), dark);
  EXPECT_EQ(At(135, 120), light);
  const int32_t solid[4] = {1, 1, 1, 1};
  // A top byte of 0xFF makes a side be skipped. The one real colour, at index 1, belongs to the
  // right side, and style 1 paints it without shading.
  const uint32_t mixed[4] = {0xFF000000u, colour, 0xFF000000u, 0xFF000000u};
  Port_DrawBevel(&view_, dc_, &outer, &inner, mixed, solid);
  EXPECT_EQ(At(120, 104), dark);            // skipped side keeps its pixels
  EXPECT_EQ(At(135, 120), Stored(colour));  // unshaded colour

  // Nothing to draw, yet the area counts as drawn; equal rectangles draw nothing.
  view_.drawn = Rect{};
  const uint32_t none[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  Rect elsewhere = {10, 200, 20, 20};
  Rect elsewhere_inner = {12, 202, 16, 16};
  Port_DrawBevel(&view_, dc_, &elsewhere, &elsewhere_inner, none, solid);
  EXPECT_TRUE(Rect_Equals(&view_.drawn, &elsewhere));
  EXPECT_EQ(Ink(elsewhere), 0);
  view_.drawn = Rect{};
  // The colours here are drawable, so it is the equal rectangles, leaving no band between them,
  // that stop both the drawing and the report.
  Port_DrawBevel(&view_, dc_, &elsewhere, &elsewhere, colours, solid);
  EXPECT_TRUE(Rect_IsEmpty(&view_.drawn));
}

TEST_F(DrawTest, SixteenBitBlitByFormat) {
  TestSurface s565(PIX_FMT_RGB565, 3, 1);
  s565.Set16(0, 0, 0xF800);
  s565.Set16(1, 0, 0x07E0);
  s565.Set16(2, 0, 0x001F);
  Rect dest = {20, 30, 3, 1};
  Port_BlitSurface16(&view_, dc_, &s565.surface, &dest, 0, 0);
  EXPECT_EQ(Raw(20, 30), 0xF800);
  EXPECT_EQ(Raw(21, 30), 0x07E0);
  EXPECT_EQ(Raw(22, 30), 0x001F);
  EXPECT_TRUE(Rect_Equals(&view_.drawn, &dest));

  TestSurface s1555(PIX_FMT_TRGB1555, 3, 1);
  // Green grows from five bits to six. 0x7FFF becomes full white 0xFFFF, and the lowest green step
  // 0x0020 becomes 0x0060, which is 3 in the six-bit field. A set top bit drops the pixel.
  s1555.Set16(0, 0, 0x7FFF);
  s1555.Set16(1, 0, 0x0020);
  s1555.Set16(2, 0, 0x8000);  // transparent
  dest = {20, 31, 3, 1};
  Port_BlitSurface16(&view_, dc_, &s1555.surface, &dest, 0, 0);
  EXPECT_EQ(Raw(20, 31), 0xFFFF);
  EXPECT_EQ(Raw(21, 31), 0x0060);
  EXPECT_EQ(Raw(22, 31), 0xFFFF);  // the white background stays

  TestSurface planed(PIX_FMT_RGB565_PLANE, 2, 1);
  planed.Set16(0, 0, 0x1234);
  planed.Set16(1, 0, 0x4321);
  // A nonzero plane byte leaves the target alone in this 16-bit format, so the second pixel stays
  // white instead of becoming 0x4321. There is no partial blend, unlike the 32-bit plane format
  // tested further down.
  planed.plane[1] = 7;
  dest = {20, 32, 2, 1};
  Port_BlitSurface16(&view_, dc_, &planed.surface, &dest, 0, 0);
  EXPECT_EQ(Raw(20, 32), 0x1234);
  EXPECT_EQ(Raw(21, 32), 0xFFFF);
}

TEST_F(DrawTest, BlitReadsOnlyWhatTheSurfaceHas) {
  TestSurface s(PIX_FMT_RGB565, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) s.Set16(x, y, 0x001F);
  }
  // Source position and size reach past every edge of the surface.
  Rect dest = {50, 50, 9, 9};
  // A negative source position shifts the picture right and down: source (0, 0) lands on (52, 53)
  // and source (3, 3) on (55, 56). The rest of the 9 by 9 target has no source pixel behind it and
  // must stay white.
  Port_BlitSurface16(&view_, dc_, &s.surface, &dest, -2, -3);
  EXPECT_EQ(Raw(51, 52), 0xFFFF);
  EXPECT_EQ(Raw(52, 53), 0x001F);
  EXPECT_EQ(Raw(55, 56), 0x001F);
  EXPECT_EQ(Raw(56, 56), 0xFFFF);
  EXPECT_EQ(Raw(55, 57), 0xFFFF);
  // Starting at source (3, 3) leaves a single pixel of the 4 by 4 surface, so one target pixel is
  // painted although 3 by 2 were asked for.
  Rect odd = {60, 60, 3, 2};
  Port_BlitSurface16(&view_, dc_, &s.surface, &odd, 3, 3);
  EXPECT_EQ(Raw(60, 60), 0x001F);
  EXPECT_EQ(Raw(61, 60), 0xFFFF);
}

// Replaces the view's buffer as the target with a white 16 by 4 bitmap at 32 bits, and tells the
// host that the display has that depth. The white ground matters because the blended results are
// computed against it.
class Draw32Test : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    Port_Host()->display_bits = 32;
    memory_ = CreateCompatibleDC(nullptr);
    bitmap_ = Ui_CreateDib(16, 4, 32, nullptr);
    old_ = SelectObject(memory_, bitmap_);
    RECT all = {0, 0, 16, 4};
    FillRect(memory_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  void TearDown() override {
    // A bitmap still selected into a device context cannot be deleted in GDI, so the original
    // object goes back in first.
    SelectObject(memory_, old_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
    DrawTest::TearDown();
  }
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(Draw32Test, ThirtyTwoBitBlitsCopyAndBlend) {
  struct Case {
    int32_t code;       // surface format
    uint32_t pixel;     // the surface's one pixel
    uint8_t plane;      // its plane byte
    bool shared;        // through the shared-header blit instead
    COLORREF expected;  // what the target shows
  };
  // In the keyed format the top byte is transparency: 0x80 lets about half of the white ground
  // through black, giving 0x80 per channel, and 0xFF leaves the ground as it is. The plane format
  // takes the same amount from its plane byte, where 0 is solid. The shared-header blit ignores
  // PIX_FMT_TBGR32.
  const Case cases[] = {
      {PIX_FMT_TRGB32, 0x00112233, 0, false, RGB(0x11, 0x22, 0x33)},
      {PIX_FMT_TRGB32_KEYED, 0x80000000, 0, false, RGB(0x80, 0x80, 0x80)},
      {PIX_FMT_TRGB32_KEYED, 0xFF000000, 0, false, RGB(255, 255, 255)},
      {PIX_FMT_TBGR32, 0x00112233, 0, false, RGB(0x11, 0x22, 0x33)},
      {PIX_FMT_TBGR32_PLANE, 0x00000000, 0x80, false, RGB(0x80, 0x80, 0x80)},
      {PIX_FMT_TBGR32_PLANE, 0x00000000, 0, false, RGB(0, 0, 0)},
      {PIX_FMT_TRGB32, 0x00112233, 0, true, RGB(0x11, 0x22, 0x33)},
      {PIX_FMT_TRGB32_KEYED, 0x80000000, 0, true, RGB(0x80, 0x80, 0x80)},
      {PIX_FMT_TBGR32, 0x00112233, 0, true, RGB(255, 255, 255)},  // not drawn
  };
  int32_t x = 0;
  for (const Case& c : cases) {
    TestSurface s(c.code, 1, 1);
    s.Set32(0, 0, c.pixel);
    s.plane[0] = c.plane;
    // Every case gets its own column, so no blend sees the result of an earlier one. The bitmap is
    // 16 wide, which limits how many cases the table can hold.
    Rect dest = {x, 0, 1, 1};
    if (c.shared) {
      Port_BlitSurface(nullptr, memory_, &s.surface, &dest, 0, 0);
    } else {
      Port_BlitSurface32(nullptr, memory_, &s.surface, &dest, 0, 0);
    }
    EXPECT_EQ(GetPixel(memory_, x, 0), c.expected) << x;
    ++x;
  }
}

TEST_F(DrawTest, TileStartFollowsTheOffset) {
  struct Case {
    int32_t offset, size, repeat, start;  // offset, tile size, repeat flag, expected start - 100
  };
  // With repeat on, the offset is brought into the range above -size and up to 0, so the first
  // tile starts at or just before the edge: 13 leaves 3, and 3 - 10 is -7. Exact multiples such as
  // 20 and -10 give 0. Without repeat the offset is used as it is.
  const Case cases[] = {{-3, 10, 1, -3}, {13, 10, 1, -7}, {20, 10, 1, 0},
                        {0, 10, 1, 0},   {-10, 10, 1, 0}, {5, 10, 0, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(Port_TileStart(100, c.offset, c.size, c.repeat), 100 + c.start) << c.offset;
  }
}

TEST_F(DrawTest, TilingRepeatsTheSurfaceOverTheRectangle) {
  TestSurface s(PIX_FMT_RGB565, 4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) s.Set16(x, y, 0x07E0);
  }
  s.Set16(0, 0, 0xF800);  // marks each tile's origin
  Rect r = {30, 40, 10, 7};
  // Tile origins fall on columns 29, 33 and 37 and rows 40, 43 and 46. Column 29 is outside the
  // rectangle, so (30, 40) shows the second column of a cut tile, and row 46 shows just the top
  // row of the last ones.
  Port_TileSurface(&view_, dc_, &s.surface, &r, -1, 0, 1, 1);
  // Offset -1: tiles start one pixel left of the rectangle.
  for (int32_t y : {40, 43, 46}) {
    for (int32_t x : {33, 37}) EXPECT_EQ(Raw(x, y), 0xF800) << x << "," << y;
  }
  EXPECT_EQ(Raw(30, 40), 0x07E0);
  EXPECT_EQ(Raw(40, 40), 0xFFFF);
  EXPECT_EQ(Raw(30, 47), 0xFFFF);
  EXPECT_TRUE(Rect_Equals(&view_.drawn, &r));
  // Without repeat a single tile at the offset.
  Rect once = {100, 100, 20, 20};
  // The one tile covers columns 102 to 105 and rows 103 to 105. The rectangle has room for more,
  // so white at column 106 and row 106 proves that nothing repeats.
  Port_TileSurface(&view_, dc_, &s.surface, &once, 2, 3, 0, 0);
  EXPECT_EQ(Raw(102, 103), 0xF800);
  EXPECT_EQ(Raw(106, 103), 0xFFFF);
  EXPECT_EQ(Raw(102, 106), 0xFFFF);
}

// Builds a font with keep 0, which the caller hands back with Port_ReleaseFont. The zeroed
// LOGFONTW supplies the terminator that the copy loop leaves out, so the face name must be shorter
// than LF_FACESIZE. A negative height asks for character height, not cell height.
CQZ3Font* MakeFont(const char16_t* face, int32_t height, uint8_t charset) {
  CQZ3Font* font = Port_NewFont(0);
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfCharSet = charset;
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  font->font = CreateFontIndirectW(&lf);
  return font;
}

TEST_F(DrawTest, TextInLatinJapaneseAndChineseDrawsTheConvertedCharacters) {
  struct Case {
    const char* bytes;     // engine text
    int32_t charset;       // its charset id
    const char16_t* face;  // font face
    uint8_t font_charset;  // platform charset of the font
    const char16_t* wide;  // the same text in UTF-16
  };
  const Case cases[] = {
      {"Caf\xE9 au lait", CS_ISO_8859_1, u"DejaVu Sans", ANSI_CHARSET, u"Caf\u00E9 au lait"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", CS_UTF8, u"WenQuanYi Micro Hei", SHIFTJIS_CHARSET,
       u"\u65E5\u672C\u8A9E"},
      {"\xE4\xB8\xAD\xE6\x96\x87", CS_UTF8, u"WenQuanYi Micro Hei", GB2312_CHARSET,
       u"\u4E2D\u6587"},
  };
  HDC reference = CreateCompatibleDC(nullptr);
  // The reference has 16 bits per pixel like the back buffer, so both sides round colours and
  // glyph edges the same way.
  HBITMAP bitmap = Ui_CreateDib(240, 40, 16, nullptr);
  HGDIOBJ old_bitmap = SelectObject(reference, bitmap);
  for (const Case& c : cases) {
    CQZ3Font* font = MakeFont(c.face, -20, c.font_charset);
    Rect all = {0, 0, 240, 40};
    Port_FillRect(nullptr, dc_, &all, 0xFFFFFF);
    // A length in bytes, not characters: the Japanese sample is 9 bytes in UTF-8 but 3 characters
    // in UTF-16, which is the count that the platform calls need.
    int32_t length = int32_t(std::strlen(c.bytes));
    int32_t width = Port_GetTextWidth(&view_, font, reinterpret_cast<const uint8_t*>(c.bytes),
                                      length, c.charset);
    int32_t count = int32_t(std::char_traits<char16_t>::length(c.wide));
    EXPECT_EQ(width, Port_MeasureWideText(&view_, font, c.wide, count));
    EXPECT_GT(width, 10);
    Port_DrawText(&view_, dc_, font, reinterpret_cast<const uint8_t*>(c.bytes), length, c.charset,
                  5, 5, width, 25, 0x000080);
    // The same characters drawn by the platform directly.
    RECT white = {0, 0, 240, 40};
    FillRect(reference, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = SelectObject(reference, font->font);
    SetBkMode(reference, TRANSPARENT);
    SetTextColor(reference, RGB(0, 0, 0x80));
    ExtTextOutW(reference, 5, 5, 0, nullptr, c.wide, uint32_t(count), nullptr);
    // Takes the font out of the reference context before Port_ReleaseFont gets it at the end of
    // the pass.
    SelectObject(reference, old);
    int32_t ink = 0;
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 240; ++x) {
        // ASSERT stops at the first differing pixel; one wrong glyph position could otherwise
        // report thousands of the 9600 pixels.
        ASSERT_EQ(At(x, y), GetPixel(reference, x, y)) << x << "," << y;
        ink += At(x, y) != kWhite;
      }
    }
    // Two blank images would also compare equal, so some ink is required.
    EXPECT_GT(ink, 20);
    Port_ReleaseFont(font);
  }
  SelectObject(reference, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(reference);
}

TEST_F(DrawTest, SingleCharacterWidthsAreCachedPerFont) {
  CQZ3Font* font = MakeFont(u"WenQuanYi Micro Hei", -16, SHIFTJIS_CHARSET);
  const uint8_t kana[] = {0xE3, 0x81, 0x82};  // U+3042, in the cached range
  // The width cache does not exist until the first single-character measurement creates it.
  EXPECT_EQ(font->owned_block, nullptr);
  int32_t w = Port_GetTextWidth(&view_, font, kana, 3, CS_UTF8);
  ASSERT_NE(font->owned_block, nullptr);
  // One byte per character, indexed from 0x2000 for this range, so U+3042 sits at 0x1042. Codes in
  // the high range subtract 0xD000 instead, which puts U+FF21 at 0x2F21 in the same block.
  EXPECT_EQ(static_cast<uint8_t*>(font->owned_block)[0x3042 - 0x2000], w);
  static_cast<uint8_t*>(font->owned_block)[0x3042 - 0x2000] = 99;  // served from the cache
  EXPECT_EQ(Port_GetTextWidth(&view_, font, kana, 3, CS_UTF8), 99);
  const uint8_t fullwidth_a[] = {0xEF, 0xBC, 0xA1};  // U+FF21: index 0x2F21
  int32_t a = Port_GetTextWidth(&view_, font, fullwidth_a, 3, CS_UTF8);
  EXPECT_EQ(static_cast<uint8_t*>(font->owned_block)[0xFF21 - 0xD000], a);
  EXPECT_EQ(Port_GetTextWidth(&view_, nullptr, kana, 3, CS_UTF8), 0);
  Port_ReleaseFont(font);

  // A width of 256 or more is answered but not kept.
  CQZ3Font* huge = MakeFont(u"WenQuanYi Micro Hei", -300, SHIFTJIS_CHARSET);
  int32_t big = Port_GetTextWidth(&view_, huge, kana, 3, CS_UTF8);
  EXPECT_GE(big, 256);
  EXPECT_EQ(static_cast<uint8_t*>(huge->owned_block)[0x3042 - 0x2000], 0);
  Port_ReleaseFont(huge);
}

// A width table leaves the printable bytes that read as themselves for the
// engine to measure one at a time through the text-width slot: each must
// come out as the whole table measures it, and every other entry the same.
TEST_F(DrawTest, WidthTableLeavesOnlyWhatTheTextWidthSlotMeasuresAlike) {
  struct Case {
    const char16_t* face;
    uint8_t font_charset;
    int32_t charset;  // the engine's charset of the text
    int32_t left;     // entries left for their first use
  };
  const Case cases[] = {
      {u"DejaVu Sans", ANSI_CHARSET, CS_ISO_8859_1, 95},
      {u"DejaVu Sans Mono", ANSI_CHARSET, CS_UTF8, 95},
      {u"WenQuanYi Micro Hei", SHIFTJIS_CHARSET, CS_SHIFT_JIS, -1},  // as the charset reads
  };
  for (const Case& c : cases) {
    // Two separate fonts keep the comparison honest: widths cached in the owned_block of one
    // cannot answer for the other.
    CQZ3Font* whole_font = MakeFont(c.face, -15, c.font_charset);
    CQZ3Font* font = MakeFont(c.face, -15, c.font_charset);
    int16_t whole[256], table[256];
    ASSERT_EQ(Port_FillWholeWidthTable(&view_, whole_font, c.charset, whole), 1);
    ASSERT_EQ(Port_FillWidthTable(&view_, font, c.charset, table), 1);
    int32_t left = 0;
    for (int k = 0; k < 256; ++k) {
      // The marker must not turn up as a real width, or the branch below would take a measured
      // entry for one that was left open.
      EXPECT_NE(whole[k], kWidthMeasureOnce) << k;
      if (table[k] != kWidthMeasureOnce) {
        EXPECT_EQ(table[k], whole[k]) << k;
        continue;
      }
      ++left;
      EXPECT_TRUE(k >= 0x20 && k < 0x7F) << k;
      const uint8_t byte = uint8_t(k);
      EXPECT_EQ(Port_GetTextWidth(&view_, font, &byte, 1, c.charset), whole[k]) << k;
    }
    if (c.left >= 0) {
      EXPECT_EQ(left, c.left) << int(c.charset);
    } else {
      // For Shift_JIS the exact number is not fixed, but nearly all of the 95 printable bytes must
      // be left; a table measured in full would give 0 and fail.
      EXPECT_GT(left, 90) << int(c.charset);
    }
    Port_ReleaseFont(whole_font);
    Port_ReleaseFont(font);
  }
}

TEST_F(DrawTest, MetricsAndFontCreation) {
  CQZ3Font* font = MakeFont(u"DejaVu Sans", -20, ANSI_CHARSET);
  int32_t m[4], full[4];
  Port_GetFontMetrics(&view_, font, m);
  Port_GetFullFontMetrics(&view_, font, full);
  TEXTMETRICW tm;
  HDC dc = GetDC(view_.window);
  HGDIOBJ old = SelectObject(dc, font->font);
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(view_.window, dc);
  EXPECT_EQ(m[0], tm.tmAscent);
  EXPECT_EQ(m[1], tm.tmDescent);
  // The plain metrics take the internal leading out of the height, while the full ones keep it.
  // Ascent, descent and half the ascent fill the other three entries.
  EXPECT_EQ(m[2], tm.tmAscent + tm.tmDescent - tm.tmInternalLeading);
  EXPECT_EQ(full[2], tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(m[3], tm.tmAscent / 2);
  Port_ReleaseFont(font);

  // The slot's face record is the template; size sign and description bytes.
  FontFaceRecord record = {};
  for (int i = 0; u"DejaVu Sans"[i]; ++i) record.font.elfLogFont.lfFaceName[i] = u"DejaVu Sans"[i];
  FontSlot slot = {};
  slot.record = &record;
  uint8_t description[12] = {};
  description[9] = 2;   // oblique counts as italic
  description[11] = 6;  // weight 700
  struct Case {
    int32_t size;    // asked
    int32_t height;  // lfHeight made
  };
  // A positive size is negated to ask for character height, so 12 becomes -12; a size that is
  // already negative passes unchanged, and so does 0. The charset comes from the last argument,
  // since the record's own is left at 0.
  for (const Case& c : {Case{12, -12}, Case{0, 0}, Case{-15, -15}}) {
    CQZ3Font* made = Port_CreateFont(&view_, &slot, c.size, nullptr, description, GB2312_CHARSET);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->keep, 0);
    LOGFONTW lf;
    GetObjectW(made->font, sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
    Port_ReleaseFont(made);
  }
  EXPECT_EQ(Port_CreateFont(&view_, nullptr, 12, nullptr, description, 0), nullptr);
}

TEST_F(DrawTest, EndOfPassCopiesExactlyTheDrawnArea) {
  // Lets the pending first paint finish, so that it cannot bring the fill below to the screen
  // before the pass ends.
  Drv_RunUntilIdle();  // the window's first paint
  Rect a = {10, 10, 5, 5};
  Port_FillRect(&view_, dc_, &a, 0x000000);
  // Drawn into the back buffer only: the screen is still white there.
  Drv_RunUntilIdle();
  Rect b = {100, 10, 5, 5};
  Port_FillRect(&view_, dc_, &b, 0x000000);
  EXPECT_EQ(Drv_Pixel(12, 12), kWhite);
  // Both fills were gathered in view_.drawn, and ending the pass brings both to the screen. The
  // view sits at the screen's origin, so buffer and screen coordinates agree.
  Port_EndOffscreenDraw(&view_, dc_);
  EXPECT_EQ(Drv_Pixel(12, 12), RGB(0, 0, 0));
  EXPECT_EQ(Drv_Pixel(102, 12), RGB(0, 0, 0));
  EXPECT_TRUE(Rect_IsEmpty(&view_.drawn));
}

}  // namespace
