// Surface set-up, storage kinds, locking, copies and the progress band.
#include <vector>

#include "imaging/tests/pixel_test_util.h"

namespace {

using SurfaceTest = PixelTest;

// Each case gives code, width and expected stride for one row. Code 14 takes one byte per pixel,
// so width 5 needs 5 bytes and rounds up to 8, while width 4 already fits and stays 4. Width 0
// gives a stride of 0, not a minimum of 4.
TEST_F(SurfaceTest, StrideIsRoundedToFourBytesAndThePlaneIsNot) {
  struct Case {
    int32_t code, width, stride;
  };
  const Case cases[] = {{4, 3, 8}, {1, 3, 12}, {14, 3, 4}, {14, 4, 4},  {14, 5, 8},
                        {8, 1, 4}, {8, 2, 4},  {21, 7, 8}, {22, 3, 12}, {4, 0, 0}};
  for (const Case& c : cases) {
    PixelSurface s;
    Pix_InitSurface(&s, &registry_);
    Pix_SetFormat(&s, c.code);
    Pix_SetSize(&s, c.width, 2);
    EXPECT_EQ(s.stride, c.stride) << c.code << " x " << c.width;
    // The plane holds one byte per pixel with no padding, so code that walks both must step them
    // by different strides.
    EXPECT_EQ(s.plane_stride, c.width);
  }
}

TEST_F(SurfaceTest, InitAndSetFormatFlags) {
  PixelSurface s;
  // Stale values go in first, so the zeros and the -1 checked below can only come from
  // Pix_InitSurface.
  s.flags = 0xFF;
  s.duration = 5;
  Pix_InitSurface(&s, &registry_);
  EXPECT_EQ(s.registry, &registry_);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.format_code, 0);
  EXPECT_EQ(s.duration, -1);
  for (int32_t code = 0; code < 32; ++code) {
    // The surface is set up again for each code because the transparency flag sticks; one code
    // that sets it would otherwise make the later ones look as if they did too.
    Pix_InitSurface(&s, &registry_);
    Pix_SetFormat(&s, code);
    bool sets = code == 1 || code == 4 || code == 5 || code == 11 || code == 14 || code == 25 ||
                code == 27 || code == 29;
    EXPECT_EQ(Pix_HasTransparency(&s), sets ? 1 : 0) << code;
  }
  // Setting a format never clears the flag.
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 1);
  Pix_SetFormat(&s, 2);
  EXPECT_EQ(Pix_HasTransparency(&s), 1);
  Pix_InitSurface(&s, &registry_);
  // The plane format follows the same rule as the main format: code 8 leaves the flag alone, code
  // 14 sets it.
  Pix_SetPlaneFormat(&s, 8);
  EXPECT_EQ(s.plane_format, 8);
  EXPECT_EQ(Pix_HasTransparency(&s), 0);
  Pix_SetPlaneFormat(&s, 14);
  EXPECT_EQ(Pix_HasTransparency(&s), 1);
}

TEST_F(SurfaceTest, AllocGivesPlaneFormatsTheirPlane) {
  for (int32_t code = 1; code <= 30; ++code) {
    PixelSurface s;
    Pix_InitSurface(&s, &registry_);
    Pix_SetFormat(&s, code);
    Pix_SetSize(&s, 5, 3);
    ASSERT_EQ(Pix_AllocPixels(&s), 1);
    EXPECT_EQ(s.flags & PIX_STORAGE_MASK, PIX_STORAGE_BUFFERS);
    // Both pointers start as non-null junk, so a null afterwards proves that Pix_Lock wrote it and
    // did not just leave the output untouched.
    uint8_t* plane = reinterpret_cast<uint8_t*>(1);
    uint8_t* extra = reinterpret_cast<uint8_t*>(1);
    EXPECT_NE(Pix_Lock(&s, &plane, &extra), nullptr);
    // Code 19 belongs here although kRecordCodes has no entry for it: having a plane does not
    // depend on having an operation record.
    bool plane_format = code == 3 || code == 8 || code == 9 || code == 13 || code == 16 ||
                        code == 19 || code == 26 || code == 28 || code == 30;
    EXPECT_EQ(plane != nullptr, plane_format) << code;
    EXPECT_EQ(extra, nullptr);
    Pix_Unlock(&s);
    // With engine buffers the pixels field holds a memory handle, not an address. The size is
    // checked as a lower bound only, so a block larger than three strides passes.
    EXPECT_GE(Mem_BufferSize(static_cast<MemHandle>(s.pixels)), s.stride * 3);
    Pix_FreePixels(&s);
    // Freeing clears the transparency flag along with the storage kind but keeps the registry.
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.registry, &registry_);
  }
}

TEST_F(SurfaceTest, AllocRefusesSizesThatDoNotFit) {
  PixelSurface s;
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 1);
  // At four bytes per pixel, 0x40000000 x 4 has a row of 2^32 bytes, which wraps to 0 in 32 bits.
  // 40000 x 40000 needs 6,400,000,000 bytes, which wraps to the positive 2,105,032,704, so a test
  // for a negative product would miss it.
  const int32_t sizes[][2] = {{-1, 4}, {4, -1}, {0x40000000, 4}, {40000, 40000}};
  for (const auto& size : sizes) {
    Pix_SetSize(&s, size[0], size[1]);
    EXPECT_EQ(Pix_AllocPixels(&s), 0) << size[0] << " x " << size[1];
    // A refused allocation leaves no storage kind behind, so the same surface can go straight into
    // the next round.
    EXPECT_EQ(s.flags & PIX_STORAGE_MASK, PIX_STORAGE_NONE);
  }
}

TEST_F(SurfaceTest, CallerMemoryIsNeverFreed) {
  uint32_t pixels[4] = {1, 2, 3, 4};
  uint8_t plane[4] = {};
  PixelSurface s;
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 3);
  Pix_SetSize(&s, 2, 2);
  // Format and size are set before attaching, since the attached surface at once counts its full
  // height of 2 as ready.
  Pix_AttachPixels(&s, pixels, plane, nullptr);
  EXPECT_EQ(s.flags & 7u, 6u);
  EXPECT_EQ(s.ready_rows, 2);
  uint8_t* locked_plane;
  EXPECT_EQ(Pix_Lock(&s, &locked_plane, nullptr), reinterpret_cast<uint8_t*>(pixels));
  EXPECT_EQ(locked_plane, plane);
  Pix_Unlock(&s);
  // Both arrays live on the stack, so freeing may only detach them; the last pixel still has its
  // value afterwards.
  Pix_FreePixels(&s);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.registry, &registry_);
  EXPECT_EQ(pixels[3], 4u);
}

struct CallbackLog {
  int locks = 0, unlocks = 0;
  uint32_t pixels[4] = {};
  uint8_t plane[4] = {};
};

// Mode 0 means unlock and comes with a null out_plane. In any other mode both outputs are written
// without a null test, so a locking call has to pass two real addresses.
uint8_t* LockCallback(void* context, uint8_t** out_plane, uint8_t** out_extra, int32_t mode) {
  auto* log = static_cast<CallbackLog*>(context);
  if (mode == 0) {
    EXPECT_EQ(out_plane, nullptr);
    ++log->unlocks;
    return nullptr;
  }
  ++log->locks;
  *out_plane = log->plane;
  *out_extra = nullptr;
  return reinterpret_cast<uint8_t*>(log->pixels);
}

TEST_F(SurfaceTest, CallbackStorageLocksThroughTheCallback) {
  CallbackLog log;
  PixelSurface s;
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 1);
  Pix_SetSize(&s, 2, 2);
  Pix_AttachCallback(&s, &log, LockCallback);
  EXPECT_EQ(s.flags & 7u, 7u);
  EXPECT_EQ(s.ready_rows, 2);
  Rect all = {0, 0, 2, 2};
  Pix_FillRect(&s, &all, 0x00ABCDEF);
  // Rows are 2 x 4 = 8 bytes, so row 1 starts at index 2 and index 3 is the bottom right pixel,
  // the last one the fill reaches.
  EXPECT_EQ(log.pixels[3], 0x00ABCDEFu);
  // One lock and one unlock cover the whole fill, which also shows that attaching did not call the
  // callback to lock.
  EXPECT_EQ(log.locks, 1);
  EXPECT_EQ(log.unlocks, 1);
  Pix_FreePixels(&s);
  EXPECT_EQ(log.locks, 1);
}

TEST_F(SurfaceTest, NoStorageLocksToNothing) {
  PixelSurface s;
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 8);
  Pix_SetSize(&s, 4, 4);
  uint8_t* plane = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(Pix_Lock(&s, &plane, nullptr), nullptr);
  EXPECT_EQ(plane, nullptr);
  // Unlocking is accepted even after a lock that returned null, so callers can keep the two calls
  // paired.
  Pix_Unlock(&s);
  Rect all = {0, 0, 4, 4};
  Pix_FillRect(&s, &all, 1);  // nothing to write into: nothing happens
  PixelSurface copy;
  Pix_InitSurface(&copy, &registry_);
  // Scaling from a surface without storage fails before the destination gets any.
  EXPECT_EQ(Pix_ScaleTo(&s, 2, 2, &copy), 0);
  EXPECT_EQ(copy.flags & PIX_STORAGE_MASK, PIX_STORAGE_NONE);
}

TEST_F(SurfaceTest, ConvertFormatOnAConvertedSurfaceChangesNothing) {
  PixelSurface s;
  Make(&s, 1, 3, 3);
  s.flags |= PIX_FLAG_CONVERTED;
  // The converted flag wins over the code asked for: the call answers 1 and the format stays 1.
  EXPECT_EQ(Pix_ConvertFormat(&s, 4), 1);
  EXPECT_EQ(s.format_code, 1);
  s.flags &= ~PIX_FLAG_CONVERTED;
  EXPECT_EQ(Pix_ConvertFormat(&s, 1), 1);  // already right: only marked
  EXPECT_NE(s.flags & PIX_FLAG_CONVERTED, 0u);
  s.flags &= ~PIX_FLAG_CONVERTED;
  // A failed conversion must not set the flag, or later calls would take the surface as done.
  EXPECT_EQ(Pix_ConvertFormat(&s, 21), 0);  // format 21 has no converter
  EXPECT_EQ(s.flags & PIX_FLAG_CONVERTED, 0u);
  Pix_FreePixels(&s);
}

TEST_F(SurfaceTest, MakeCopyOfAConvertedSourceKeepsItsFormat) {
  PixelSurface source, copy;
  Make(&source, 2, 4, 4);
  Put(&source, 3, 3, 0x00102030);
  source.flags |= PIX_FLAG_CONVERTED;
  source.ready_rows = 3;
  source.changed_top = 1;
  source.changed_rows = 2;
  // The copy goes in without Pix_InitSurface. Code 8 is asked for, but the converted source keeps
  // its own code 2, and the ready rows and changed band come along unscaled.
  ASSERT_EQ(Pix_MakeCopy(&copy, 8, 4, 4, &source), 1);
  EXPECT_EQ(copy.format_code, 2);
  EXPECT_EQ(Get(&copy, 3, 3), 0x00102030u);
  EXPECT_EQ(copy.ready_rows, 3);
  EXPECT_EQ(copy.changed_top, 1);
  EXPECT_EQ(copy.changed_rows, 2);
  EXPECT_NE(copy.flags & PIX_FLAG_COMPLETE, 0u);
  EXPECT_NE(copy.flags & PIX_FLAG_CONVERTED, 0u);
  Pix_FreePixels(&copy);

  // Not converted: the copy is converted to the code asked for.
  source.flags &= ~PIX_FLAG_CONVERTED;
  ASSERT_EQ(Pix_MakeCopy(&copy, 8, 4, 4, &source), 1);
  EXPECT_EQ(copy.format_code, 8);
  // Packed as 5-6-5 bits: 0x10 gives 2, 0x20 gives 8 and 0x30 gives 6, so the pixel is 4096 + 256
  // + 6 = 0x1106.
  EXPECT_EQ(Get(&copy, 3, 3), ((0x10u >> 3) << 11) | ((0x20u >> 2) << 5) | (0x30u >> 3));
  Pix_FreePixels(&copy);

  // Another size: a scaled copy.
  source.ready_rows = 4;
  // All four source rows have to be ready here: with three, only 3 x 8 / 4 = 6 of the new rows
  // would be. Target pixel 7 reads source pixel 7 x 4 / 8 = 3, the one set above.
  ASSERT_EQ(Pix_MakeCopy(&copy, 2, 8, 8, &source), 1);
  EXPECT_EQ(copy.width, 8);
  EXPECT_EQ(Get(&copy, 7, 7), 0x00102030u);
  Pix_FreePixels(&copy);
  Pix_FreePixels(&source);
}

TEST_F(SurfaceTest, ResampleCarriesTheProgressBandOver) {
  struct Case {
    // The first three describe a source of 10 rows. The height is that of the whole scaled image,
    // and the rectangle picks the part of it that is made.
    int32_t ready, top, rows, height;
    Rect rect;
    int32_t want_ready, want_top, want_rows;
  };
  // Rows are scaled by height / 10, then shifted by the rectangle's top and clamped to it. In the
  // fourth case the top goes 4 x 2 - 5 = 3, the 3 rows become 6, and ready is 10 x 2 - 5 = 15, cut
  // to 10.
  const Case cases[] = {
      {5, 0, 5, 20, {0, 0, 4, 20}, 10, 0, 10},    // half decoded, twice the height
      {10, 0, 10, 20, {0, 0, 4, 20}, 20, 0, 20},  // whole, clamped to the rectangle
      {10, 4, 3, 5, {0, 0, 4, 5}, 5, 2, 1},       // half the height
      {10, 4, 3, 20, {0, 5, 4, 10}, 10, 3, 6},    // a band of rows further down
      {2, 0, 2, 20, {0, 8, 4, 10}, 0, 0, 0},      // nothing ready in the rectangle
  };
  for (const Case& c : cases) {
    PixelSurface source, destination;
    Make(&source, 2, 4, 10);
    source.ready_rows = c.ready;
    source.changed_top = c.top;
    source.changed_rows = c.rows;
    source.flags |= PIX_FLAG_CONVERTED | PIX_FLAG_TRANSPARENCY;
    Pix_InitSurface(&destination, &registry_);
    ASSERT_EQ(Pix_Resample(&source, 4, c.height, &c.rect, &destination), 1);
    EXPECT_EQ(destination.ready_rows, c.want_ready);
    EXPECT_EQ(destination.changed_top, c.want_top);
    EXPECT_EQ(destination.changed_rows, c.want_rows);
    EXPECT_NE(destination.flags & PIX_FLAG_CONVERTED, 0u);
    EXPECT_NE(destination.flags & PIX_FLAG_TRANSPARENCY, 0u);
    Pix_FreePixels(&source);
    Pix_FreePixels(&destination);
  }
}

TEST_F(SurfaceTest, ResampleRefusesAnEmptyTargetSize) {
  PixelSurface source, destination;
  Make(&source, 2, 4, 4);
  Pix_InitSurface(&destination, &registry_);
  EXPECT_EQ(Pix_ScaleTo(&source, 0, 4, &destination), 0);
  EXPECT_EQ(Pix_ScaleTo(&source, 4, -1, &destination), 0);
  source.height = 0;  // a source without rows: nothing to scale, no division by zero
  source.ready_rows = 0;
  // Unlike an empty target, an empty source counts as success, with no rows ready.
  EXPECT_EQ(Pix_ScaleTo(&source, 4, 4, &destination), 1);
  EXPECT_EQ(destination.ready_rows, 0);
  source.height = 4;
  Pix_FreePixels(&source);
  Pix_FreePixels(&destination);
}

TEST_F(SurfaceTest, CopyAreaAndMakeCopyOfArea) {
  PixelSurface source, part;
  Make(&source, 8, 6, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      Put(&source, x, y, 100 * y + x);
      PutPlane(&source, x, y, static_cast<uint8_t>(10 * y + x));
    }
  }
  source.ready_rows = 4;
  source.changed_top = 2;
  // The band covers rows 2 to 4 and so reaches past the 4 ready rows. In the part it becomes top 1
  // with 3 rows, against 3 ready rows: it is not cut to them.
  source.changed_rows = 3;
  Rect rect = {2, 1, 3, 4};
  ASSERT_EQ(Pix_MakeCopyOfArea(&part, 8, 6, 6, &rect, &source), 1);
  EXPECT_EQ(part.width, 3);
  EXPECT_EQ(part.height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(Get(&part, x, y), 100u * (y + 1) + x + 2);
      EXPECT_EQ(GetPlane(&part, x, y), 10 * (y + 1) + x + 2);
    }
  }
  EXPECT_EQ(part.ready_rows, 3);
  EXPECT_EQ(part.changed_top, 1);
  EXPECT_EQ(part.changed_rows, 3);
  EXPECT_NE(part.flags & PIX_FLAG_COMPLETE, 0u);
  Pix_FreePixels(&part);

  // An area reaching past the source copies what lies inside.
  PixelSurface corner;
  Make(&corner, 8, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) Put(&corner, x, y, 7);
  // Only a 2 x 2 corner of the source lies at or beyond (4, 4), so (1, 1) receives source pixel
  // (5, 5) and (2, 2) keeps its 7. Source row 5 is copied although just 4 rows are ready, and the
  // target's ready rows stay as Make set them.
  Pix_CopyArea(&source, 4, 4, &corner);
  EXPECT_EQ(Get(&corner, 1, 1), 100u * 5 + 5);
  EXPECT_EQ(Get(&corner, 2, 2), 7u);
  EXPECT_EQ(corner.ready_rows, 3);
  Pix_FreePixels(&corner);
  Pix_FreePixels(&source);
}

TEST_F(SurfaceTest, CopyPixelsNeedsTheSameShape) {
  PixelSurface a, b, c;
  Make(&a, 3, 3, 2);
  Make(&b, 3, 3, 2);
  Make(&c, 3, 4, 2);
  Put(&a, 2, 1, 0x11223344);
  PutPlane(&a, 2, 1, 9);
  Pix_CopyPixels(&a, &b);
  EXPECT_EQ(Get(&b, 2, 1), 0x11223344u);
  EXPECT_EQ(GetPlane(&b, 2, 1), 9);
  EXPECT_EQ(b.ready_rows, 2);
  // One column more is enough for the copy to do nothing, without an error to the caller.
  Pix_CopyPixels(&a, &c);
  EXPECT_EQ(Get(&c, 2, 1), 0u);
  Pix_FreePixels(&a);
  Pix_FreePixels(&b);
  Pix_FreePixels(&c);
}

TEST_F(SurfaceTest, MoveRectKeepsOnlyPixelsWhoseTargetIsInside) {
  PixelSurface s;
  Make(&s, 4, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(&s, x, y, 10 * y + x);
  Rect all = {0, 0, 4, 4};
  Pix_MoveRect(&s, &all, 1, 2);  // downwards: rows copied bottom-up
  // This pixel held 21 and now has the 0 of (0, 0). Likewise (3, 3) takes the 12 of (2, 1), while
  // pixels whose target falls outside are dropped.
  EXPECT_EQ(Get(&s, 1, 2), 0u);
  EXPECT_EQ(Get(&s, 3, 3), 12u);
  EXPECT_EQ(Get(&s, 0, 0), 0u);
  EXPECT_EQ(Get(&s, 0, 3), 30u);  // column 0 is not a target
  Pix_FreePixels(&s);
}

}  // namespace
