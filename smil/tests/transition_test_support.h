// Pictures for the transition tests: pixel surfaces over memory the test
// owns, with guard bytes before the first row and after the last, so a write
// outside the picture shows as a changed guard.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "smil/transition_effects.h"

namespace smiltest {

inline PixelFormatRegistry* Registry() {
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

class Picture {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

  Picture(int32_t format, int32_t w, int32_t h) {
    Pix_InitSurface(&surface_, Registry());
    Pix_SetFormat(&surface_, format);
    Pix_SetSize(&surface_, w, h);
    size_t bytes = surface_.stride > 0 ? static_cast<size_t>(surface_.stride) * h : 0;
    memory_.assign(bytes + 2 * kGuard, kGuardByte);
    Pix_AttachPixels(&surface_, memory_.data() + kGuard, nullptr, nullptr);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  PixelSurface* surface() { return &surface_; }
  int32_t w() const { return surface_.width; }
  int32_t h() const { return surface_.height; }
  int32_t bytes() const { return Smil_TransitionPixelBytes(surface_.format_code); }
  uint8_t* Row(int32_t y) { return memory_.data() + kGuard + static_cast<size_t>(y) * surface_.stride; }

  // Every pixel a value of its own (seeded), never transparent.
  void FillPattern(uint32_t seed) {
    for (int32_t y = 0; y < h(); ++y)
      for (int32_t x = 0; x < w(); ++x) Set(x, y, Opaque(seed * 7919u + y * 131u + x * 17u + 1));
  }
  void Fill(uint32_t value) {
    for (int32_t y = 0; y < h(); ++y)
      for (int32_t x = 0; x < w(); ++x) Set(x, y, value);
  }
  uint32_t Opaque(uint32_t v) const {
    return bytes() == 4 ? (v * 2654435761u) & 0x00FFFFFF : (v * 40503u) & 0x7FFF;
  }
  uint32_t At(int32_t x, int32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, Row(y) + x * bytes(), bytes());
    return v;
  }
  void Set(int32_t x, int32_t y, uint32_t v) { std::memcpy(Row(y) + x * bytes(), &v, bytes()); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (memory_[i] != kGuardByte || memory_[memory_.size() - 1 - i] != kGuardByte) return false;
    return true;
  }
  // Pixel bytes only (row padding left out).
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h(); ++y) out.insert(out.end(), Row(y), Row(y) + w() * bytes());
    return out;
  }

 private:
  PixelSurface surface_;
  std::vector<uint8_t> memory_;
};

}  // namespace smiltest
