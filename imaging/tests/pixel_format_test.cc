// The format records and their clear, fill, draw, stretch, move and nearest
// resample operations, format by format, against per-pixel models.
#include <vector>

#include "imaging/tests/pixel_test_util.h"

namespace {

using FormatTest = PixelTest;

// A code with a record of its own must come back with that record. Any other code tried here,
// including 0, -1 and 1000, must come back as record 2 with 4 bytes per pixel, so a lookup yields
// a usable record rather than null.
TEST_F(FormatTest, FindFormatGivesTheRecordOrTheFormat2Record) {
  struct Case {
    int32_t code, record, bytes;
  };
  // The first three rows pair a code with itself. The last two hold codes without a record, so
  // their expected record is 2 whatever the code: 7 gives {7, 2, 4}.
  const Case cases[] = {
      {1, 1, 4},   {2, 2, 4},   {3, 3, 4},   {4, 4, 2},   {5, 5, 2},   {6, 6, 2},   {8, 8, 2},
      {9, 9, 2},   {10, 10, 2}, {11, 11, 2}, {13, 13, 2}, {14, 14, 1}, {16, 16, 1}, {20, 20, 1},
      {21, 21, 1}, {25, 25, 4}, {26, 26, 4}, {27, 27, 2}, {28, 28, 2}, {29, 29, 1}, {30, 30, 1},
      {0, 2, 4},   {7, 2, 4},   {12, 2, 4},  {15, 2, 4},  {17, 2, 4},  {19, 2, 4},  {22, 2, 4},
      {23, 2, 4},  {24, 2, 4},  {31, 2, 4},  {-1, 2, 4},  {1000, 2, 4}};
  for (const Case& c : cases) {
    const PixelFormatDesc* desc = Pix_FindFormat(&registry_, c.code);
    EXPECT_EQ(desc->code, c.record) << c.code;
    EXPECT_EQ(desc->bytes_per_pixel, c.bytes) << c.code;
  }
  EXPECT_EQ(registry_.smoothing, 0);
  // The order of the table counts too, because the random tests below pick codes by index from
  // kRecordCodes.
  for (int i = 0; i < PIX_FORMAT_RECORDS; ++i)
    EXPECT_EQ(registry_.formats[i].code, kRecordCodes[i]);
}

TEST_F(FormatTest, SlotsPresentPerFormat) {
  // clear, fill, resample, draw, convert, stretch, move
  struct Case {
    int32_t code;
    const char* slots;
  };
  // A dash means the slot is null. Clear and fill come as a pair except in format 20, which can be
  // cleared but not filled, and format 21 has no operation at all. The codes with M here are the
  // ones the move test may use.
  const Case cases[] = {
      {1, "CFRDVSM"},  {2, "CFRDVS-"},  {3, "--RDVSM"},  {4, "CFRDVSM"},  {11, "CFRDVSM"},
      {27, "CFRDVSM"}, {5, "--RDVSM"},  {6, "CFRDVSM"},  {8, "CFRDVS-"},  {13, "CFRDVS-"},
      {28, "CFRDVS-"}, {9, "--RDVS-"},  {10, "CFRDVSM"}, {14, "--RDVSM"}, {16, "--RDVS-"},
      {20, "C-RDV--"}, {21, "-------"}, {25, "CFRDVSM"}, {26, "CFRDVS-"}, {29, "CFRDVSM"},
      {30, "CFRDVS-"},
  };
  for (const Case& c : cases) {
    const PixelFormatDesc* d = Pix_FindFormat(&registry_, c.code);
    // Each slot adds one character at a fixed position, so the order of these lines has to match
    // the order of letters in the table. V stands for convert, since C is taken by clear.
    std::string have;
    have += d->clear ? 'C' : '-';
    have += d->fill ? 'F' : '-';
    have += d->resample ? 'R' : '-';
    have += d->draw ? 'D' : '-';
    have += d->convert ? 'V' : '-';
    have += d->stretch ? 'S' : '-';
    have += d->move ? 'M' : '-';
    EXPECT_EQ(have, c.slots) << "format " << c.code;
  }
}

TEST_F(FormatTest, ClearAndFillWriteTheFormatsValues) {
  struct Case {
    int32_t code;
    // 64 bits wide so that 0xFF000000 stays a positive value and cannot be mistaken for the -1
    // marker.
    int64_t clear_pixel;  // -1: no clear slot (pixels untouched)
    int clear_plane;      // -1: plane untouched
    bool fill;
  };
  const Case cases[] = {
      {1, 0xFF000000, -1, true}, {2, 0xFF000000, -1, true}, {3, -1, -1, false},
      {4, 0, -1, true},          {11, 0, -1, true},         {27, 0, -1, true},
      {5, -1, -1, false},        {6, 0x8000, -1, true},     {8, 0, 255, true},
      {13, 0, 255, true},        {28, 0, 255, true},        {9, -1, -1, false},
      {10, 0, -1, true},         {14, -1, -1, false},       {16, -1, -1, false},
      {20, 8, -1, false},        {21, -1, -1, false},       {25, 0, -1, true},
      {26, 0, 255, true},        {29, 0, -1, true},         {30, 0, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    PixelSurface s;
    Make(&s, c.code, 5, 4);
    // Shifting a 32-bit 1 by 32 is undefined, so 4-byte formats get their mask directly. The
    // others compute it: 2 bytes give (1 << 16) - 1 = 0xFFFF, 1 byte gives 0xFF.
    const uint32_t mask = Bytes(&s) == 4 ? 0xFFFFFFFF : (1u << (8 * Bytes(&s))) - 1;
    const uint32_t before = 0x5A5A5A5A & mask;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The starting pixel and plane value differ from every value that clear or fill may write,
        // so an untouched pixel can be told from one cleared to 0 or 255.
        Put(&s, x, y, before);
        PutPlane(&s, x, y, 7);
      }
    }
    Rect rect = {1, 1, 10, 2};  // reaches past the right edge: clipped
    Pix_ClearRect(&s, &rect);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // No right bound is tested because the surface is 5 wide: the rectangle spans columns 1 to
        // 10 and clipping leaves 1 to 4. Its rows are 1 and 2.
        bool inside = x >= 1 && y >= 1 && y < 3;
        uint32_t want =
            inside && c.clear_pixel >= 0 ? static_cast<uint32_t>(c.clear_pixel) : before;
        EXPECT_EQ(Get(&s, x, y), want) << x << "," << y;
        if (Pix_IsPlaneFormat(c.code)) {
          EXPECT_EQ(GetPlane(&s, x, y), inside && c.clear_plane >= 0 ? c.clear_plane : 7);
        }
      }
    }
    Rect all = {-3, -3, 100, 100};
    Pix_FillRect(&s, &all, 0x12345678 & mask);
    // Both corners lie outside the rectangle cleared above, so for a format without a fill slot
    // they must still hold the starting value.
    EXPECT_EQ(Get(&s, 0, 0), c.fill ? (0x12345678 & mask) : before);
    EXPECT_EQ(Get(&s, 4, 3), c.fill ? (0x12345678 & mask) : before);
    if (Pix_IsPlaneFormat(c.code)) {
      // Fill sets the plane to 0, which the draw rule keeps, while clear sets it to 255, which the
      // draw rule skips. Row 0 was not cleared, so without a fill the 7 is still there.
      EXPECT_EQ(GetPlane(&s, 4, 0), c.fill ? 0 : 7);
    }
    Pix_FreePixels(&s);
  }
}

// What draw and stretch keep of a source pixel, as the format table says.
bool Drawn(int32_t code, bool flag16, uint32_t pixel, int plane) {
  // The draw and stretch models share this rule. A pixel that fails it leaves the destination as
  // it was. flag16 is the source surface's transparency flag, and plane matters only in the group
  // that tests it.
  switch (code) {
    case 1:
    case 4:
    case 5:
    case 11:
    case 14:
      return true;
    case 2:
      // Only a top byte of exactly 255 is skipped: 0xFF112233 is dropped, but 0xFE000000 is drawn.
      return (pixel >> 24) != 255;
    case 3:
    case 8:
    case 9:
    case 13:
    case 16:
    case 26:
    case 28:
    case 30:
      // 255 is the one plane value that is skipped; 254 is still drawn. The pixel value itself
      // plays no part.
      return plane <= 254;
    case 6:
      // With the flag off, a set top bit hides the pixel: 0x8020 is skipped and 0x7FDF drawn. With
      // the flag on, every pixel is drawn.
      return flag16 || (pixel & 0x8000) == 0;
    case 10:
      // The key bit works the other way round from format 6: it must be set for the pixel to be
      // drawn. With the flag off, 0x8020 is drawn and 0x7FDF, which lacks 0x20, is skipped.
      return flag16 || (pixel & 0x20) != 0;
    case 20:
      // 8 is also the value that clear writes in this format, so a cleared area draws nothing.
      return pixel != 8;
    case 25:
    case 27:
    case 29:
      // The flag decides for the whole surface here: all pixels are drawn or none, whatever their
      // values.
      return flag16;
    default:
      return false;
  }
}

TEST_F(FormatTest, DrawSkipsTransparentPixelsAsEachFormatSays) {
  struct Pixel {
    uint32_t value;
    uint8_t plane;
  };
  // Pixels that exercise each rule: transparency bytes, key bits, plane values.
  const Pixel pixels[] = {{0x00112233, 0}, {0xFF112233, 0}, {0x80000020, 254}, {0x8020, 255},
                          {0x7FDF, 254},   {0x0008, 0},     {0x12345608, 255}, {0xFE000000, 128}};
  for (int32_t code : kRecordCodes) {
    for (int flag16 = 0; flag16 < 2; ++flag16) {
      SCOPED_TRACE(testing::Message() << "format " << code << " flag16 " << flag16);
      PixelSurface source, destination;
      Make(&source, code, 8, 1);
      Make(&destination, code, 10, 3);
      // The bit is set or cleared explicitly, so the result does not depend on the flags the
      // surface was made with.
      source.flags =
          (source.flags & ~PIX_FLAG_TRANSPARENCY) | (flag16 ? uint32_t{PIX_FLAG_TRANSPARENCY} : 0u);
      const uint32_t mask = Bytes(&source) == 4 ? 0xFFFFFFFF : (1u << (8 * Bytes(&source))) - 1;
      for (int x = 0; x < 8; ++x) {
        // Masking makes one list serve all pixel widths. 0x12345608 becomes 0x5608 in 2 bytes and
        // 0x08 in 1 byte, where it turns into the skipped value of format 20.
        Put(&source, x, 0, pixels[x].value & mask);
        PutPlane(&source, x, 0, pixels[x].plane);
      }
      for (int x = 0; x < 10; ++x) {
        Put(&destination, x, 1, 0x99999999 & mask);
        PutPlane(&destination, x, 1, 77);
      }
      // Source pixel (0, 0) lands on the clip's corner, so source column x is expected at
      // destination column x + 2 of row 1.
      Rect clip = {2, 1, 8, 1};
      Pix_DrawInto(&source, 0, 0, &destination, &clip);
      for (int x = 0; x < 8; ++x) {
        uint32_t value = pixels[x].value & mask;
        bool drawn = code != 21 && Drawn(code, flag16, value, pixels[x].plane);
        EXPECT_EQ(Get(&destination, x + 2, 1), drawn ? value : (0x99999999 & mask)) << x;
        if (Pix_IsPlaneFormat(code)) {
          // Draw reads the source plane to decide but leaves the destination plane alone, even
          // where the pixel was drawn.
          EXPECT_EQ(GetPlane(&destination, x + 2, 1), 77);
        }
      }
      Pix_FreePixels(&source);
      Pix_FreePixels(&destination);
    }
  }
}

// Reference draw: every clip pixel whose source and target lie inside.
void ModelDraw(std::vector<uint32_t>* out, int32_t dw, int32_t dh, const std::vector<uint32_t>& in,
               const std::vector<uint8_t>& plane, int32_t sw, int32_t ready, int32_t code,
               bool flag16, int32_t x, int32_t y, const Rect& clip) {
  for (int j = 0; j < clip.height; ++j) {
    for (int i = 0; i < clip.width; ++i) {
      // Source and target advance together from the clip's corner, and clipping does not shift the
      // pairing. With x = -2 and clip.x = 3, source column 0 is reached at i = 2 and goes to
      // target column 5.
      int sx = x + i, sy = y + j, tx = clip.x + i, ty = clip.y + j;
      if (sx < 0 || sy < 0 || sx >= sw || sy >= ready || tx < 0 || ty < 0 || tx >= dw || ty >= dh) {
        continue;
      }
      uint32_t p = in[sy * sw + sx];
      if (Drawn(code, flag16, p, plane[sy * sw + sx])) (*out)[ty * dw + tx] = p;
    }
  }
}

TEST_F(FormatTest, DrawClipsToBothSurfacesAndTheReadyRows) {
  TestRandom random(7);
  for (int step = 0; step < 300; ++step) {
    int32_t code = kRecordCodes[random.Below(PIX_FORMAT_RECORDS)];
    if (code == 21) continue;
    PixelSurface source, destination;
    int32_t sw = random.Between(1, 9), sh = random.Between(1, 9);
    int32_t dw = random.Between(1, 9), dh = random.Between(1, 9);
    Make(&source, code, sw, sh);
    Make(&destination, code, dw, dh);
    // The count may exceed the height by up to 2, so draw has to limit the rows by both. The model
    // gets the smaller of the two, which also keeps its index inside the copied pixels.
    source.ready_rows = random.Between(0, sh + 2);
    Scribble(&source, &random);
    Scribble(&destination, &random);
    std::vector<uint32_t> in, model;
    std::vector<uint8_t> plane;
    for (int y = 0; y < sh; ++y) {
      for (int x = 0; x < sw; ++x) {
        in.push_back(Get(&source, x, y));
        plane.push_back(Pix_IsPlaneFormat(code) ? GetPlane(&source, x, y) : 0);
      }
    }
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) model.push_back(Get(&destination, x, y));
    int32_t x = random.Between(-4, 10), y = random.Between(-4, 10);
    Rect clip = {random.Between(-4, 10), random.Between(-4, 10), random.Between(0, 12),
                 random.Between(0, 12)};
    ModelDraw(&model, dw, dh, in, plane, sw, std::min(source.ready_rows, sh), code,
              Pix_HasTransparency(&source), x, y, clip);
    Pix_DrawInto(&source, x, y, &destination, &clip);
    for (int ty = 0; ty < dh; ++ty) {
      for (int tx = 0; tx < dw; ++tx) {
        ASSERT_EQ(Get(&destination, tx, ty), model[ty * dw + tx])
            << "step " << step << " format " << code << " at " << tx << "," << ty;
      }
    }
    Pix_FreePixels(&source);
    Pix_FreePixels(&destination);
  }
}

TEST_F(FormatTest, DrawBetweenFormatsOfAnotherPixelWidthDoesNothing) {
  PixelSurface source, destination;
  Make(&source, 1, 4, 4);
  Make(&destination, 4, 4, 4);
  // Format 1 draws every pixel, so this one would show up if the 4-byte source were accepted by
  // the 2-byte destination. The check relies on a new destination reading 0.
  Put(&source, 0, 0, 0x00FFFFFF);
  Rect clip = {0, 0, 4, 4};
  Pix_DrawInto(&source, 0, 0, &destination, &clip);
  EXPECT_EQ(Get(&destination, 0, 0), 0u);
  Pix_FreePixels(&source);
  Pix_FreePixels(&destination);
}

TEST_F(FormatTest, StretchMatchesTheNearestNeighbourModel) {
  TestRandom random(11);
  for (int step = 0; step < 300; ++step) {
    int32_t code = kRecordCodes[random.Below(PIX_FORMAT_RECORDS)];
    if (code == 20 || code == 21) continue;  // no stretch slot
    PixelSurface source, destination;
    int32_t sw = random.Between(1, 7), sh = random.Between(1, 7);
    int32_t dw = random.Between(1, 12), dh = random.Between(1, 12);
    Make(&source, code, sw, sh);
    Make(&destination, code, dw, dh);
    source.ready_rows = random.Between(0, sh);
    Scribble(&source, &random);
    Scribble(&destination, &random);
    // Width and height start at 1 because the model divides by them; the clip, in contrast, may be
    // empty.
    Rect placement = {random.Between(-5, 8), random.Between(-5, 8), random.Between(1, 14),
                      random.Between(1, 14)};
    Rect clip = {random.Between(-3, 10), random.Between(-3, 10), random.Between(0, 14),
                 random.Between(0, 14)};
    std::vector<uint32_t> model;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) model.push_back(Get(&destination, x, y));
    bool flag16 = Pix_HasTransparency(&source);
    for (int y = std::max(0, clip.y); y < std::min(dh, clip.y + clip.height); ++y) {
      // This test must precede the division, which truncates toward zero: a row just above the
      // placement could otherwise map to source row 0 instead of being left out.
      if (y < placement.y || y >= placement.y + placement.height) continue;
      // Offsets count from the placement, not the clip, and scale by the full height, not the
      // ready rows. With sh = 3 and a placement height of 7, offsets 0 to 6 give rows 0, 0, 0, 1,
      // 1, 2, 2.
      int row = (y - placement.y) * sh / placement.height;
      // Source rows do not decrease as y grows, so once one is not ready, no later one is either.
      if (row >= source.ready_rows) break;
      for (int x = std::max(0, clip.x); x < std::min(dw, clip.x + clip.width); ++x) {
        if (x < placement.x || x >= placement.x + placement.width) continue;
        int col = (x - placement.x) * sw / placement.width;
        uint32_t p = Get(&source, col, row);
        int plane = Pix_IsPlaneFormat(code) ? GetPlane(&source, col, row) : 0;
        if (Drawn(code, flag16, p, plane)) model[y * dw + x] = p;
      }
    }
    Pix_StretchInto(&source, &destination, &placement, &clip);
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        ASSERT_EQ(Get(&destination, x, y), model[y * dw + x])
            << "step " << step << " format " << code << " at " << x << "," << y;
      }
    }
    Pix_FreePixels(&source);
    Pix_FreePixels(&destination);
  }
}

TEST_F(FormatTest, MoveRectMatchesACopyOfTheSurface) {
  TestRandom random(5);
  // These are the codes with a move slot in the slot table above; the 11 below is the length of
  // this list.
  const int32_t movable[] = {1, 3, 4, 5, 6, 10, 11, 14, 25, 27, 29};
  for (int step = 0; step < 300; ++step) {
    int32_t code = movable[random.Below(11)];
    PixelSurface s;
    int32_t w = random.Between(1, 9), h = random.Between(1, 9);
    Make(&s, code, w, h);
    Scribble(&s, &random);
    std::vector<uint32_t> before, plane;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        before.push_back(Get(&s, x, y));
        plane.push_back(GetPlane(&s, x, y));
      }
    }
    Rect rect = {random.Between(-3, 9), random.Between(-3, 9), random.Between(0, 10),
                 random.Between(0, 10)};
    int32_t dx = random.Between(-5, 5), dy = random.Between(-5, 5);
    // The model reads from the untouched copy because source and target may overlap. Moving the
    // row 5 6 7 right by one must give 5 5 6; reading from the model itself would smear it to 5 5
    // 5. Vacated pixels keep their old values.
    std::vector<uint32_t> model = before, model_plane = plane;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) {
        // A pixel moves only if it starts and ends inside the surface. The two tests are separate
        // because the rectangle may stick out on one side and the offset push it over another.
        bool from_inside = x >= 0 && y >= 0 && x < w && y < h;
        bool to_inside = x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h;
        if (from_inside && to_inside) {
          model[(y + dy) * w + x + dx] = before[y * w + x];
          model_plane[(y + dy) * w + x + dx] = plane[y * w + x];
        }
      }
    }
    Pix_MoveRect(&s, &rect, dx, dy);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(Get(&s, x, y), model[y * w + x]) << "step " << step << " at " << x << "," << y;
        // Format 3 is the only movable code whose draw rule looks at the plane. Its plane has to
        // travel with the pixels, unlike in a draw.
        if (code == 3) {
          ASSERT_EQ(static_cast<uint32_t>(GetPlane(&s, x, y)), model_plane[y * w + x]);
        }
      }
    }
    Pix_FreePixels(&s);
  }
}

TEST_F(FormatTest, NearestResampleMatchesTheModelForEveryFormat) {
  TestRandom random(3);
  for (int step = 0; step < 200; ++step) {
    int32_t code = kRecordCodes[random.Below(PIX_FORMAT_RECORDS)];
    // Format 20 crops instead of scaling and has its own test below; format 21 has no resample
    // slot.
    if (code == 20 || code == 21) continue;
    PixelSurface source, destination;
    int32_t sw = random.Between(1, 9), sh = random.Between(1, 9);
    Make(&source, code, sw, sh);
    Scribble(&source, &random);
    source.ready_rows = random.Between(0, sh);
    int32_t width = random.Between(1, 12), height = random.Between(1, 12);
    // The rectangle is in coordinates of the scaled width by height image, not of the source. It
    // stays inside that image but may be empty, and the call must still return 1 and give the
    // destination that size.
    Rect rect = {random.Between(0, width - 1), random.Between(0, height - 1), 0, 0};
    rect.width = random.Between(0, width - rect.x);
    rect.height = random.Between(0, height - rect.y);
    Pix_InitSurface(&destination, &registry_);
    ASSERT_EQ(Pix_Resample(&source, width, height, &rect, &destination), 1);
    ASSERT_EQ(destination.format_code, code);
    ASSERT_EQ(destination.width, rect.width);
    ASSERT_EQ(destination.height, rect.height);
    for (int r = 0; r < rect.height; ++r) {
      // The rectangle's offset is added before scaling, so a partial result matches the same part
      // of a full one. With sh = 4, height = 8 and rect.y = 3, the first row reads source row 3 *
      // 4 / 8 = 1.
      int row = (r + rect.y) * sh / height;
      if (row >= source.ready_rows) break;
      for (int c = 0; c < rect.width; ++c) {
        int col = (c + rect.x) * sw / width;
        ASSERT_EQ(Get(&destination, c, r), Get(&source, col, row)) << step;
        if (Pix_IsPlaneFormat(code)) {
          // Resampling copies pixel and plane alike and applies no transparency rule, unlike draw
          // and stretch.
          ASSERT_EQ(GetPlane(&destination, c, r), GetPlane(&source, col, row));
        }
      }
    }
    Pix_FreePixels(&source);
    Pix_FreePixels(&destination);
  }
}

TEST_F(FormatTest, ResampleStopsAtTheReadyRows) {
  PixelSurface source, destination;
  Make(&source, 2, 10, 100);
  source.ready_rows = 40;
  Pix_InitSurface(&destination, &registry_);
  ASSERT_EQ(Pix_ScaleTo(&source, 10, 50, &destination), 1);
  // 40 ready rows of 100, scaled to 50, give 40 * 50 / 100 = 20. Destination row 19 reads source
  // row 38, which is ready; row 20 would need row 40, which is not.
  EXPECT_EQ(destination.ready_rows, 20);
  Pix_FreePixels(&source);
  Pix_FreePixels(&destination);
}

TEST_F(FormatTest, Format20ResampleCropsIntoACornerClearedTo8) {
  PixelSurface source, destination;
  Make(&source, 20, 4, 4);
  // The values run from 20 to 71, all different and none equal to 8, so each copied pixel can be
  // told from the cleared background.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(&source, x, y, 16 * y + x + 20);
  Pix_InitSurface(&destination, &registry_);
  Rect rect = {0, 0, 10, 10};
  ASSERT_EQ(Pix_Resample(&source, 10, 10, &rect, &destination), 1);
  ASSERT_EQ(destination.width, 10);
  ASSERT_EQ(destination.height, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      uint32_t want = x < 4 && y < 4 ? 16 * y + x + 20 : 8;
      EXPECT_EQ(Get(&destination, x, y), want) << x << "," << y;
    }
  }
  // A rectangle inside the source: its part goes to the corner.
  Rect part = {1, 2, 3, 3};
  // The 3 by 3 part starts at source (1, 2), but the source ends at row 3, so only two rows have
  // pixels. Destination (2, 1) is source (3, 3), or 71, and row 2 must be 8. The destination still
  // holds the previous 10 by 10 result, which must not show through.
  ASSERT_EQ(Pix_Resample(&source, 5, 5, &part, &destination), 1);
  EXPECT_EQ(Get(&destination, 0, 0), 16u * 2 + 1 + 20);
  EXPECT_EQ(Get(&destination, 2, 1), 16u * 3 + 3 + 20);
  EXPECT_EQ(Get(&destination, 0, 2), 8u);
  Pix_FreePixels(&source);
  Pix_FreePixels(&destination);
}

TEST_F(FormatTest, ClearOfTheEdgeCases) {
  PixelSurface s2, s8, s20;
  Make(&s2, 2, 2, 2);
  Make(&s8, 8, 2, 2);
  Make(&s20, 20, 2, 2);
  Rect all = {0, 0, 2, 2};
  Pix_ClearRect(&s2, &all);
  Pix_ClearRect(&s8, &all);
  Pix_ClearRect(&s20, &all);
  // Each format is cleared to what its own draw rule skips: a top byte of 255 in format 2, a plane
  // of 255 in format 8, and the value 8 in format 20.
  EXPECT_EQ(Get(&s2, 1, 1), 0xFF000000u);
  EXPECT_EQ(Get(&s8, 1, 1), 0u);
  EXPECT_EQ(GetPlane(&s8, 1, 1), 255);
  EXPECT_EQ(Get(&s20, 1, 1), 8u);
  Pix_FreePixels(&s2);
  Pix_FreePixels(&s8);
  Pix_FreePixels(&s20);
}

}  // namespace
