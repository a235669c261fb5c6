// A pixel surface over memory the test owns, zeroed, with a plane of one
// byte a pixel, for the blit tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"

// The surface is initialised with the registry's address and given raw pointers into both vectors,
// so copying is disabled and the vectors must not be resized after construction.
struct TestSurface {
  TestSurface(int32_t code, int32_t width, int32_t height) {
    Pix_InitFormatRegistry(&registry);
    Pix_InitSurface(&surface, &registry);
    Pix_SetFormat(&surface, code);
    Pix_SetSize(&surface, width, height);
    // The stride is read back from the surface, so the format and size have to be set first.
    pixels.assign(size_t(surface.stride) * size_t(height), 0);
    plane.assign(size_t(width) * size_t(height), 0);
    Pix_AttachPixels(&surface, pixels.data(), plane.data(), nullptr);
  }
  // Tears down in reverse order: the surface was set up with the registry, so it goes first.
  ~TestSurface() {
    Pix_TermSurface(&surface);
    Pix_TermFormatRegistry(&registry);
  }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;
  // x counts pixels, not bytes: with a stride of 16, pixel (3, 1) starts at byte 22. The caller
  // keeps x and y inside the surface.
  void Set16(int32_t x, int32_t y, uint16_t v) {
    std::memcpy(&pixels[size_t(y) * size_t(surface.stride) + 2 * size_t(x)], &v, 2);
  }
  void Set32(int32_t x, int32_t y, uint32_t v) {
    std::memcpy(&pixels[size_t(y) * size_t(surface.stride) + 4 * size_t(x)], &v, 4);
  }
  PixelFormatRegistry registry;
  PixelSurface surface;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> plane;
};
