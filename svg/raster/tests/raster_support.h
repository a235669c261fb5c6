// Shared pieces of the rasteriser tests: a pixel-format registry, surfaces
// with targets over them, and paths written command by command.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/mem.h"
#include "imaging/debug_png.h"
#include "imaging/pixel_surface.h"
#include "svg/raster/context.h"
#include "svg/raster/path.h"
#include "svg/raster/raster_target.h"

inline PixelFormatRegistry* TestRegistry() {
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

inline Fx8 F(double v) {
  return static_cast<Fx8>(v * 256);
}

// A surface of one format, filled with a colour word, with a whole target.
struct Canvas {
  PixelSurface surface;
  RasterTarget target;
  int32_t locks = 0;  // targets made over the surface; each keeps it locked

  Canvas(int32_t format, int32_t width, int32_t height, uint32_t colour = 0x00FFFFFF) {
    Pix_InitSurface(&surface, TestRegistry());
    Pix_SetFormat(&surface, format);
    Pix_SetSize(&surface, width, height);
    EXPECT_EQ(Pix_AllocPixels(&surface), 1);
    const Rect whole = {0, 0, width, height};
    Ras_FillSurfaceRect(&surface, &whole, colour);
  }
  ~Canvas() {
    while (locks-- > 0) Pix_Unlock(&surface);
    Pix_FreePixels(&surface);
  }
  const RasterTarget* Whole() {
    Ras_InitTargetWhole(&target, &surface);
    ++locks;
    return &target;
  }
  // A target over one clip of the whole frame.
  RasterTarget Clipped(const Rect& clip) {
    const Rect whole = {0, 0, surface.width, surface.height};
    RasterTarget t;
    Ras_InitTargetForSurface(&t, &surface, &whole, &clip);
    ++locks;
    return t;
  }
  uint16_t At(int32_t x, int32_t y) {
    const uint8_t* pixels = Pix_Lock(&surface, nullptr, nullptr);
    uint16_t v;
    std::memcpy(&v, pixels + y * surface.stride + x * 2, 2);
    Pix_Unlock(&surface);
    return v;
  }
  std::vector<uint8_t> Bytes() {
    const uint8_t* pixels = Pix_Lock(&surface, nullptr, nullptr);
    std::vector<uint8_t> out(pixels, pixels + int64_t{surface.stride} * surface.height);
    Pix_Unlock(&surface);
    return out;
  }
};

// A path written command by command, in whole or fractional units.
struct TestPath {
  GeoPath path;
  GeoPathRange range;
  GeoPathWriter writer;

  TestPath() {
    Geo_PathInit(&path);
    Geo_WriterBegin(&writer, &path, &range);
  }
  ~TestPath() { Geo_PathFree(&path); }
  TestPath& Add(int kind, std::initializer_list<double> values, bool relative = false) {
    Geo_WriterAddCommand(&writer, kind, relative);
    for (double v : values) Geo_WriterAddValue(&writer, F(v));
    Geo_WriterEndRange(&writer);
    return *this;
  }
  TestPath& Raw(int kind, std::initializer_list<Fx8> values) {
    Geo_WriterAddCommand(&writer, kind, 0);
    for (Fx8 v : values) Geo_WriterAddValue(&writer, v);
    Geo_WriterEndRange(&writer);
    return *this;
  }
};

// The commands of a range as vectors of values.
inline std::vector<std::vector<Fx8>> Commands(GeoPath* path, const GeoPathRange* range) {
  std::vector<std::vector<Fx8>> out;
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  while (Geo_CursorNext(&cursor)) {
    const Fx8* v = Geo_CursorValues(&cursor);
    out.emplace_back(v, v + Geo_CursorCommand(&cursor)->value_count);
  }
  Geo_CursorEnd(&cursor);
  return out;
}

// A context with the test registry, ended with the fixture.
struct ContextFixture : ::testing::Test {
  RasterContext context;
  RasterDrawItem item;
  GeoMatrix identity = {65536, 0, 0, 0, 65536, 0};
  void SetUp() override {
    Mem_SetMoveOnAllocate(1);  // an address kept across an allocation shows at once
    ASSERT_EQ(Ras_ContextInit(&context), 1);
    Ras_ContextSetRegistry(&context, TestRegistry());
    Ras_ItemInit(&context, &item);
    item.matrix = &identity;
  }
  void TearDown() override {
    Ras_ContextTerm(&context);
    Mem_SetMoveOnAllocate(0);
  }
  void SolidFill(uint32_t colour, int anti_alias = 1, int32_t rule = -1) {
    Ras_SpecSetColor(&item, RAS_FILL, colour);
    item.fill.opacity = 255;
    item.fill.anti_alias = anti_alias;
    item.fill.fill_rule_mask = rule;
  }
  void SolidStroke(uint32_t colour, double width, int anti_alias = 1) {
    Ras_SpecSetColor(&item, RAS_STROKE, colour);
    item.stroke.opacity = 255;
    item.stroke.anti_alias = anti_alias;
    item.style = kRasDefaultStroke;
    item.style.width = F(width);
  }
};
