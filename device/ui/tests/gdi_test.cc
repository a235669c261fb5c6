// Drawing primitives, checked pixel by pixel on small bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/ui/gdi.h"

namespace {

// Draws into small in-memory bitmaps and compares the result with expected pictures, written as
// rows of '#' and '.', or with single pixels read back. Canvas holds a context and its bitmap for
// one scope; MakeDib creates the bitmap and can also hand out its raw pixels for the tests that
// look at memory. The GdiTest cases run once at 16 and once at 32 bits, while the plain Gdi tests
// choose their own depths. A pen or brush a test has selected must be out of the context before
// its final DeleteObject, because deleting a selected one is refused.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

HBITMAP MakeDib(int32_t w, int32_t h, int bits, bool top_down, void** pixels = nullptr) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the rows top-down, so the first row in memory is y = 0.
  info.bmiHeader.biHeight = top_down ? -h : h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = uint16_t(bits);
  // The three values put in bmiColors below count only with BI_BITFIELDS: they are the channel
  // masks, five bits of red, six of green and five of blue.
  info.bmiHeader.biCompression = bits == 16 ? BI_BITFIELDS : BI_RGB;
  info.bmiColors[0] = 0xF800;
  info.bmiColors[1] = 0x07E0;
  info.bmiColors[2] = 0x001F;
  void* p = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
  // The block belongs to the bitmap, so the pointer is good only until the bitmap is deleted.
  if (pixels) *pixels = p;
  return b;
}

// A memory context over a fresh bitmap, white, torn down with the fixture.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // What the context held before the bitmap was selected; the destructor puts it back.
  HGDIOBJ old = nullptr;
  int32_t w, h;
  Canvas(int32_t width, int32_t height, int bits) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = MakeDib(w, h, bits, true);
    old = SelectObject(dc, bitmap);
    // A new bitmap is all zero, which reads as black, so without this fill the pictures taken with
    // black ink would be solid.
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The bitmap has to leave the context first, or DeleteObject would refuse it.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Rows of the picture, '#' where the pixel has `ink`, '.' elsewhere.
  std::string Picture(COLORREF ink) const {
    std::string s;
    for (int32_t y = 0; y < h; ++y) {
      // The match is exact, so an ink must survive the trip through 16 bits. The four constants
      // do, since their channels are all 0 or 255.
      for (int32_t x = 0; x < w; ++x) s += GetPixel(dc, x, y) == ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

// The parameter is the bitmap's bits per pixel.
class GdiTest : public ::testing::TestWithParam<int> {};

TEST_P(GdiTest, FillRectCoversRightAndBottomExclusive) {
  Canvas c(6, 4, GetParam());
  HBRUSH red = CreateSolidBrush(kRed);
  // Columns 1 to 3 and rows 1 to 2 are painted: 4 - 1 by 3 - 1 pixels.
  RECT r = {1, 1, 4, 3};
  FillRect(c.dc, &r, red);
  EXPECT_EQ(c.Picture(kRed),
            "......\n"
            ".###..\n"
            ".###..\n"
            "......\n");
  DeleteObject(red);
}

TEST_P(GdiTest, LinesLeaveOutTheirEndPoint) {
  Canvas c(6, 6, GetParam());
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ old = SelectObject(c.dc, pen);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 5, 0);
  // The first line paints columns 0 to 4 of row 0. This one paints (0,1), (1,2), (2,3) and (3,4),
  // and leaves out (4,5).
  POINT diagonal[] = {{0, 1}, {4, 5}};
  Polyline(c.dc, diagonal, 2);
  EXPECT_EQ(c.Picture(kBlue),
            "#####.\n"
            "#.....\n"
            ".#....\n"
            "..#...\n"
            "...#..\n"
            "......\n");
  SelectObject(c.dc, old);
  DeleteObject(pen);
}

TEST_P(GdiTest, RectangleOutlinesWithPenAndFillsWithBrush) {
  Canvas c(6, 5, GetParam());
  HBRUSH brush = CreateSolidBrush(kRed);
  HGDIOBJ old_brush = SelectObject(c.dc, brush);
  // The right and bottom edges are exclusive, so column 5 and row 4 stay white. The context's
  // default black pen takes the border, which leaves columns 1 to 3 of rows 1 and 2 to the brush.
  Rectangle(c.dc, 0, 0, 5, 4);
  EXPECT_EQ(c.Picture(kBlack),
            "#####.\n"
            "#...#.\n"
            "#...#.\n"
            "#####.\n"
            "......\n");
  EXPECT_EQ(c.Picture(kRed),
            "......\n"
            ".###..\n"
            ".###..\n"
            "......\n"
            "......\n");
  SelectObject(c.dc, old_brush);
  DeleteObject(brush);
}

TEST_P(GdiTest, EllipseIsSymmetricAndInscribed) {
  Canvas c(9, 7, GetParam());
  // Without a pen the brush colours the whole shape, which must touch all four sides of its 9 by 7
  // box.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  HBRUSH brush = CreateSolidBrush(kRed);
  HGDIOBJ old = SelectObject(c.dc, brush);
  Ellipse(c.dc, 0, 0, 9, 7);
  EXPECT_EQ(c.Picture(kRed),
            "..#####..\n"
            ".#######.\n"
            "#########\n"
            "#########\n"
            "#########\n"
            ".#######.\n"
            "..#####..\n");
  // With a pen the outline is the edge of the same set, the inside the brush.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  // The red brush is still selected. Row 0 is all edge and keeps its five pixels, while row 1
  // keeps only columns 1 and 7 of the seven it had above.
  Ellipse(c.dc, 0, 0, 9, 7);
  EXPECT_EQ(c.Picture(kBlack),
            "..#####..\n"
            ".#.....#.\n"
            "#.......#\n"
            "#.......#\n"
            "#.......#\n"
            ".#.....#.\n"
            "..#####..\n");
  SelectObject(c.dc, old);
  DeleteObject(brush);
}

// Pixels whose centres lie inside are filled. A tall side of a bevel has
// its rows between the corners filled as one rectangle and its corner rows
// along their diagonals; a clip region with a gap still cuts the rectangle.
TEST_P(GdiTest, PolygonFillsPixelCentresInside) {
  // In the triangle, the centre of pixel (x, y) is inside when x + y + 1 < 6, so row 0 gets
  // columns 0 to 4; column 5 has its centre exactly on the slanted edge and stays empty. On the
  // bevel side, row 0 is empty for the same reason and row 1 gets one pixel. The clipped case
  // loses rows 3 and 4, which fall between its two rectangles.
  struct Case {
    const char* name;
    int32_t width, height;
    std::vector<POINT> points;
    std::vector<RECT> clip;  // a region of these rectangles, none: no clip
    const char* picture;
  } cases[] = {
      {"square", 6, 5, {{1, 1}, {5, 1}, {5, 4}, {1, 4}}, {},
       "......\n.####.\n.####.\n.####.\n......\n"},
      {"triangle", 6, 5, {{0, 0}, {6, 0}, {0, 6}}, {},
       "#####.\n####..\n###...\n##....\n#.....\n"},
      {"bevel side", 4, 8, {{0, 8}, {0, 0}, {2, 2}, {2, 6}}, {},
       "....\n#...\n##..\n##..\n##..\n##..\n#...\n....\n"},
      {"bevel side, clipped", 4, 8, {{0, 8}, {0, 0}, {2, 2}, {2, 6}}, {{0, 0, 4, 3}, {0, 5, 4, 8}},
       "....\n#...\n##..\n....\n....\n##..\n#...\n....\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(k.width, k.height, GetParam());
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    HBRUSH brush = CreateSolidBrush(kBlue);
    HGDIOBJ old = SelectObject(c.dc, brush);
    HRGN region = nullptr;
    // The first rectangle becomes the region itself. Each later one is merged into a new region
    // and both inputs are deleted, so one handle is left to free at the end, or none when the list
    // is empty.
    for (const RECT& r : k.clip) {
      HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      if (!region) {
        region = part;
        continue;
      }
      HRGN joined = CreateRectRgn(0, 0, 0, 0);
      CombineRgn(joined, region, part, RGN_OR);
      DeleteObject(region);
      DeleteObject(part);
      region = joined;
    }
    if (region) SelectClipRgn(c.dc, region);
    Polygon(c.dc, k.points.data(), static_cast<int32_t>(k.points.size()));
    EXPECT_EQ(c.Picture(kBlue), k.picture);
    SelectClipRgn(c.dc, nullptr);
    SelectObject(c.dc, old);
    DeleteObject(brush);
    if (region) DeleteObject(region);
  }
}

TEST_P(GdiTest, ClipRegionsLimitEveryDrawing) {
  Canvas c(6, 4, GetParam());
  HRGN a = CreateRectRgn(0, 0, 2, 4);
  HRGN b = CreateRectRgn(4, 0, 6, 4);
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  // Columns 2 and 3 belong to neither rectangle, so the union cannot be a single one.
  EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
  SelectClipRgn(c.dc, both);
  // This narrows the clip already selected instead of replacing it: rows 1 and 2 remain and the
  // gap stays. The clip box spans the gap, hence its full width of 0 to 6.
  IntersectClipRect(c.dc, 0, 1, 6, 3);
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(box.bottom, 3);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all = {0, 0, 6, 4};
  FillRect(c.dc, &all, red);
  EXPECT_EQ(c.Picture(kRed),
            "......\n"
            "##..##\n"
            "##..##\n"
            "......\n");
  // This rectangle lies wholly in the gap. It crosses the clip box but holds no drawable pixel, so
  // a test against the box alone would wrongly call it visible.
  RECT hidden = {2, 0, 4, 4};
  EXPECT_FALSE(RectVisible(c.dc, &hidden));
  EXPECT_EQ(SetPixel(c.dc, 2, 1, kBlue), CLR_INVALID);
  SelectClipRgn(c.dc, nullptr);
  EXPECT_TRUE(RectVisible(c.dc, &hidden));
  DeleteObject(red);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(both);
}

TEST_P(GdiTest, SaveAndRestoreKeepClipAndObjects) {
  Canvas c(4, 4, GetParam());
  int32_t saved = SaveDC(c.dc);
  // Both changes, this clip and the pen below, come after SaveDC, so RestoreDC has to undo them
  // together.
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(c.dc, pen);
  // The refusal must leave the pen intact, as the same handle is deleted successfully once
  // RestoreDC has taken it out of the context.
  EXPECT_EQ(DeleteObject(pen), 0);  // still selected
  RestoreDC(c.dc, saved);
  EXPECT_NE(GetCurrentObject(c.dc, OBJ_PEN), pen);
  RECT box;
  GetClipBox(c.dc, &box);
  // The restored clip is the whole bitmap again, 4 wide and not 1.
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(DeleteObject(pen), 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, GdiTest, ::testing::Values(16, 32));

TEST(Gdi, SixteenBitPixelsKeepTheirBitsOfEachChannel) {
  Canvas c(1, 1, 16);
  // Red and blue keep five bits and green six, and reading back fills the low bits from the high
  // ones. Red 0x12 becomes 2, read as 2 * 8 + 0 = 0x10; blue 0x56 becomes 10, read as 10 * 8 + 2 =
  // 0x52; green 0x34 becomes 13 and returns unchanged. SetPixel reports the colour as stored, not
  // as asked for.
  EXPECT_EQ(SetPixel(c.dc, 0, 0, RGB(0x12, 0x34, 0x56)), RGB(0x10, 0x34, 0x52));
  void* bits = nullptr;
  HBITMAP b = MakeDib(2, 1, 16, true, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  SetPixel(dc, 1, 0, kRed);
  // Pure red is all five top bits, 0xF800, read here straight from memory at column 1.
  EXPECT_EQ(static_cast<uint16_t*>(bits)[1], 0xF800);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
}

// A large bitmap's pixel block may serve the next bitmap made after it is
// deleted: every new bitmap still starts all zero, whatever the deleted one
// held and whichever is the larger.
TEST(Gdi, NewBitmapsStartClearAfterALargeOneIsDeleted) {
  struct Case {
    int32_t first_w, first_h, next_w, next_h, bits;
  };
  const Case cases[] = {
      {480, 640, 464, 640, 16},  // a back buffer made again beside a scroll bar
      {480, 640, 480, 640, 16},  // the same size
      {300, 300, 280, 300, 32},
      {480, 640, 100, 100, 16},  // far smaller: a fresh block
      {400, 400, 480, 640, 16},  // larger: a fresh block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_w) + "x" + std::to_string(c.first_h) + " then " +
                 std::to_string(c.next_w) + "x" + std::to_string(c.next_h));
    void* bits = nullptr;
    HBITMAP first = MakeDib(c.first_w, c.first_h, c.bits, true, &bits);
    ASSERT_NE(first, nullptr);
    // Bitmap rows are padded to four bytes. The 16-bit widths here are even, so there is no
    // padding (464 * 2 = 928 bytes a row) and this product covers the whole block; an odd width
    // would need the padding added.
    const size_t first_bytes = size_t(c.first_w) * size_t(c.first_h) * size_t(c.bits / 8);
    // Non-zero in every byte, so anything left over from this bitmap shows up in the count below.
    std::memset(bits, 0xA5, first_bytes);
    DeleteObject(first);
    // The old pointer died with the first bitmap; this call overwrites it with the new block.
    HBITMAP next = MakeDib(c.next_w, c.next_h, c.bits, true, &bits);
    ASSERT_NE(next, nullptr);
    const size_t next_bytes = size_t(c.next_w) * size_t(c.next_h) * size_t(c.bits / 8);
    const auto* bytes = static_cast<const uint8_t*>(bits);
    EXPECT_EQ(std::count(bytes, bytes + next_bytes, 0), std::ptrdiff_t(next_bytes));
    DeleteObject(next);
  }
}

TEST(Gdi, BottomUpBitmapsStoreTheLastRowFirst) {
  void* bits = nullptr;
  HBITMAP b = MakeDib(1, 2, 32, false, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  SetPixel(dc, 0, 0, kRed);
  SetPixel(dc, 0, 1, kBlue);
  // In memory a 32-bit pixel has red in the high byte and blue in the low one, the reverse of a
  // COLORREF, so kBlue is stored as 0x0000FF.
  EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0x0000FFu);  // the bottom row, blue
  EXPECT_EQ(static_cast<uint32_t*>(bits)[1], 0xFF0000u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
}

TEST(Gdi, BlitsConvertBetweenDepths) {
  Canvas src(3, 2, 32), dst(3, 2, 16);
  // Chosen to pass through 16 bits unchanged: green 0x82 becomes 32 and reads back as 32 * 4 + 2 =
  // 0x82, and blue 0x08 becomes 1 and reads back as 8.
  SetPixel(src.dc, 0, 0, RGB(0xFF, 0x82, 0x08));
  SetPixel(src.dc, 2, 1, kBlue);
  BitBlt(dst.dc, 0, 0, 3, 2, src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0xFF, 0x82, 0x08));
  EXPECT_EQ(GetPixel(dst.dc, 2, 1), kBlue);
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), kWhite);
  // A blit within one bitmap that overlaps itself moves the old pixels.
  BitBlt(src.dc, 1, 0, 2, 2, src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(src.dc, 1, 0), RGB(0xFF, 0x82, 0x08));
  // Column 2 must get the old white of column 1. Copying left to right in place would have
  // overwritten that column first and smeared the colour along.
  EXPECT_EQ(GetPixel(src.dc, 2, 0), kWhite);
  PatBlt(dst.dc, 0, 0, 1, 1, BLACKNESS);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), kBlack);
  PatBlt(dst.dc, 0, 0, 1, 1, DSTINVERT);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), kWhite);
}

TEST(Gdi, BlitsWithinOneBitmapInEveryDirection) {
  // All but the last target overlap the 3 by 3 source at (1, 1). Two of them, {-2, -1} and {3,
  // -2}, also run off the bitmap and must be cut there.
  const POINT moves[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 2}, {-2, -1}, {3, -2}};
  // Each pixel gets its own colour, so one copied from the wrong place cannot pass.
  auto colour = [](int32_t x, int32_t y) { return RGB(x * 40, y * 40, 7); };
  for (POINT m : moves) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
    Canvas c(6, 6, 32);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 6; ++x) SetPixel(c.dc, x, y, colour(x, y));
    }
    BitBlt(c.dc, 1 + m.x, 1 + m.y, 3, 3, c.dc, 1, 1, SRCCOPY);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        int32_t sx = x - m.x, sy = y - m.y;
        // True inside the target square. For the move {3, -2}, pixel (4, 0) must show what was at
        // (1, 2).
        bool moved = x >= 1 + m.x && x < 4 + m.x && y >= 1 + m.y && y < 4 + m.y;
        ASSERT_EQ(GetPixel(c.dc, x, y), moved ? colour(sx, sy) : colour(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(Gdi, StretchAndTransparentBlits) {
  Canvas src(2, 1, 32), dst(4, 2, 32);
  SetPixel(src.dc, 0, 0, kRed);
  SetPixel(src.dc, 1, 0, kBlue);
  // Each source pixel becomes a block two wide and two high.
  StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(dst.Picture(kRed), "##..\n##..\n");
  EXPECT_EQ(dst.Picture(kBlue), "..##\n..##\n");
  // The key colour leaves the target as it was.
  Canvas back(2, 1, 32);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT all = {0, 0, 2, 1};
  FillRect(back.dc, &all, green);
  TransparentImage(back.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, kBlue);
  EXPECT_EQ(GetPixel(back.dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(back.dc, 1, 0), RGB(0, 255, 0));
  // A mirrored stretch.
  StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 2, 0, -2, 1, SRCCOPY);
  // A source width of -2 from x = 2 reads column 1 and then column 0, so blue comes first.
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), kRed);
  DeleteObject(green);
}

TEST(Gdi, ScrollDcMovesPixelsAndReportsTheUncoveredStrip) {
  Canvas c(4, 4, 16);
  SetPixel(c.dc, 1, 1, kRed);
  RECT scroll = {0, 0, 4, 4};
  RECT update;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // Moving by (2, 1) takes the red pixel from (1, 1) to (3, 2). Columns 0 and 1 and row 0 receive
  // nothing, and this L shape touches all four sides, so its bounding box is the full square.
  ScrollDC(c.dc, 2, 1, &scroll, &scroll, region, &update);
  EXPECT_EQ(GetPixel(c.dc, 3, 2), kRed);
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.top, 0);
  EXPECT_EQ(update.right, 4);
  EXPECT_EQ(update.bottom, 4);
  EXPECT_TRUE(PtInRegion(region, 1, 3));   // left strip
  EXPECT_TRUE(PtInRegion(region, 3, 0));   // top strip
  EXPECT_FALSE(PtInRegion(region, 2, 1));  // got pixels
  DeleteObject(region);
}

TEST(Gdi, HugeCoordinatesDrawOnlyWhatIsVisible) {
  Canvas c(8, 8, 32), src(2, 2, 32);
  HBRUSH red = CreateSolidBrush(kRed);
  // The width, INT32_MAX - INT32_MIN, does not fit in 32 bits, so drawing must clip or widen
  // before it subtracts.
  RECT huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  FillRect(c.dc, &huge, red);
  EXPECT_EQ(c.Picture(kRed),
            "########\n########\n########\n########\n"
            "########\n########\n########\n########\n");
  HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ old_pen = SelectObject(c.dc, blue);
  MoveToEx(c.dc, -2000000000, 4, nullptr);
  LineTo(c.dc, 2000000000, 4);
  EXPECT_EQ(GetPixel(c.dc, 0, 4), kBlue);
  EXPECT_EQ(GetPixel(c.dc, 7, 4), kBlue);
  // From here on nothing is compared: the calls pass by returning, without a crash or an endless
  // walk over invisible pixels.
  Ellipse(c.dc, -1000000000, -1000000000, 1000000000, 1000000000);
  POINT triangle[] = {{INT32_MIN, 0}, {INT32_MAX, 0}, {0, INT32_MAX}};
  Polygon(c.dc, triangle, 3);
  Rectangle(c.dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  DrawFocusRect(c.dc, &huge);
  BitBlt(c.dc, INT32_MIN / 2, 0, INT32_MAX, 8, src.dc, 0, 0, SRCCOPY);
  // INT32_MIN has no positive counterpart in 32 bits, so mirroring cannot simply negate it.
  StretchBlt(c.dc, 0, 0, 8, 8, src.dc, 0, 0, INT32_MAX, INT32_MIN, SRCCOPY);
  StretchBlt(c.dc, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, src.dc, 0, 0, 2, 2, SRCCOPY);
  SelectObject(c.dc, old_pen);
  DeleteObject(blue);
  DeleteObject(red);
}

TEST(Gdi, RegionsCombine) {
  struct Case {
    int32_t mode;
    int32_t kind;
    POINT inside, outside;
  };
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {3, 3}, {1, 1}},   {RGN_OR, COMPLEXREGION, {1, 1}, {5, 0}},
      {RGN_DIFF, COMPLEXREGION, {1, 1}, {3, 3}}, {RGN_XOR, COMPLEXREGION, {5, 5}, {3, 3}},
      {RGN_COPY, SIMPLEREGION, {1, 1}, {5, 5}},
  };
  // The squares share columns and rows 2 to 3. Point (3, 3) is therefore in both, (1, 1) only in
  // a, (5, 5) only in b, and (5, 0) in neither, though it is inside their common bounding box.
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6),
       out = CreateRectRgn(0, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same output region serves every round, so each call must replace what the last one left.
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind);
    EXPECT_TRUE(PtInRegion(out, c.inside.x, c.inside.y));
    EXPECT_FALSE(PtInRegion(out, c.outside.x, c.outside.y));
  }
  // Two halves of a square are one simple region.
  HRGN left = CreateRectRgn(0, 0, 2, 4), right = CreateRectRgn(2, 0, 4, 4);
  // The halves meet at x = 2 and must merge into one rectangle, equal to a.
  EXPECT_EQ(CombineRgn(out, left, right, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(out, a));
  for (HRGN r : {a, b, out, left, right}) DeleteObject(r);
}

TEST(Gdi, RejectsBadBitmapsAndHandles) {
  BITMAPINFO info = {};
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 4;
  info.bmiHeader.biBitCount = 24;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biWidth = 0;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(SetPixel(nullptr, 0, 0, kRed), CLR_INVALID);
  EXPECT_EQ(DeleteObject(nullptr), 0);
  // A bitmap goes into one context at a time.
  HBITMAP b = MakeDib(2, 2, 32, true);
  HDC one = CreateCompatibleDC(nullptr), two = CreateCompatibleDC(nullptr);
  // SelectObject returns the object it replaced, so null means the selection was refused.
  EXPECT_NE(SelectObject(one, b), nullptr);
  EXPECT_EQ(SelectObject(two, b), nullptr);
  // Deleting the context releases the bitmap, which is why DeleteObject succeeds without selecting
  // it out.
  DeleteDC(one);
  DeleteDC(two);
  EXPECT_EQ(DeleteObject(b), 1);
}

TEST(Gdi, FrameControlsShowTheirState) {
  Canvas on(13, 13, 32), off(13, 13, 32);
  RECT r = {0, 0, 13, 13};
  DrawFrameControl(on.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  DrawFrameControl(off.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK);
  // A row of the picture is 13 characters and a newline, so the first 14 are the top edge.
  EXPECT_EQ(off.Picture(kBlack).substr(0, 14), "#############\n");  // the box
  EXPECT_NE(on.Picture(kBlack), off.Picture(kBlack));               // the tick
  DrawFrameControl(on.dc, &r, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  EXPECT_EQ(GetPixel(on.dc, 6, 6), kBlack);  // the dot
  DrawFrameControl(off.dc, &r, DFC_SCROLL, DFCS_SCROLLDOWN);
  EXPECT_EQ(GetPixel(off.dc, 6, 6), kBlack);  // the arrow
  // The check box drawn here earlier left this corner black, so white shows the scroll button
  // painted over it.
  EXPECT_EQ(GetPixel(off.dc, 0, 0), kWhite);  // the raised edge
}

}  // namespace
