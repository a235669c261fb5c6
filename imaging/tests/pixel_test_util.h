// Shared helpers of the imaging tests: a registry, surfaces of any format
// with raw pixel access, and a deterministic random source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/mem.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"

// Every code with an operation record, in registry order.
inline constexpr int32_t kRecordCodes[PIX_FORMAT_RECORDS] = {
    2, 1, 3, 8, 9, 6, 4, 5, 10, 13, 11, 16, 14, 20, 21, 26, 25, 28, 27, 30, 29};

struct TestRandom {
  uint64_t state;
  explicit TestRandom(uint64_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
  int32_t Below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(Next() % n); }
  int32_t Between(int32_t low, int32_t high) { return low + Below(high - low + 1); }
};

// A fixture with its own registry; every surface it makes is freed at the end.
// Blocks are moved at every allocation, so an address kept across one fails.
class PixelTest : public testing::Test {
 protected:
  void SetUp() override {
    Pix_InitFormatRegistry(&registry_);
    Mem_SetMoveOnAllocate(1);
  }
  void TearDown() override { Mem_SetMoveOnAllocate(0); }

  // An allocated surface of engine buffers, every row ready.
  void Make(PixelSurface* s, int32_t code, int32_t width, int32_t height) {
    Pix_InitSurface(s, &registry_);
    Pix_SetFormat(s, code);
    Pix_SetSize(s, width, height);
    ASSERT_EQ(Pix_AllocPixels(s), 1);
    s->ready_rows = height;
    uint8_t* plane;
    uint8_t* pixels = Pix_Lock(s, &plane, nullptr);
    std::memset(pixels, 0, static_cast<size_t>(s->stride) * height);
    if (plane) std::memset(plane, 0, static_cast<size_t>(width) * height);
    Pix_Unlock(s);
  }

  static int32_t Bytes(const PixelSurface* s) { return s->format->bytes_per_pixel; }

  static uint32_t Get(PixelSurface* s, int32_t x, int32_t y) {
    uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
    uint32_t value = 0;
    std::memcpy(&value, pixels + static_cast<int64_t>(y) * s->stride + x * Bytes(s), Bytes(s));
    Pix_Unlock(s);
    return value;
  }

  static void Put(PixelSurface* s, int32_t x, int32_t y, uint32_t value) {
    uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
    std::memcpy(pixels + static_cast<int64_t>(y) * s->stride + x * Bytes(s), &value, Bytes(s));
    Pix_Unlock(s);
  }

  static int GetPlane(PixelSurface* s, int32_t x, int32_t y) {
    uint8_t* plane;
    Pix_Lock(s, &plane, nullptr);
    int value = plane ? plane[static_cast<int64_t>(y) * s->plane_stride + x] : -1;
    Pix_Unlock(s);
    return value;
  }

  static void PutPlane(PixelSurface* s, int32_t x, int32_t y, uint8_t value) {
    uint8_t* plane;
    Pix_Lock(s, &plane, nullptr);
    if (plane) plane[static_cast<int64_t>(y) * s->plane_stride + x] = value;
    Pix_Unlock(s);
  }

  // Fills every pixel (and plane byte) with random values.
  static void Scribble(PixelSurface* s, TestRandom* random) {
    for (int32_t y = 0; y < s->height; ++y) {
      for (int32_t x = 0; x < s->width; ++x) {
        Put(s, x, y, random->Next());
        PutPlane(s, x, y, static_cast<uint8_t>(random->Next()));
      }
    }
  }

  PixelFormatRegistry registry_;
};
