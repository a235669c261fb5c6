#include "imaging/pixel_convert.h"

#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "imaging/pixel_pack.h"
#include "imaging/pixel_surface.h"

namespace {

uint32_t StorageOf(const PixelSurface* surface) {
  return surface->flags & PIX_STORAGE_MASK;
}

uint32_t Load32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

uint16_t Load16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, 2);
  return value;
}

void Store32(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, 4);
}
void Store16(uint8_t* at, uint16_t value) {
  std::memcpy(at, &value, 2);
}

uint16_t Swap16(uint32_t value) {
  return static_cast<uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

// ---------------------------------------------------------------------------
// Pixel rules from a 32-bit word (T red green blue).

uint32_t Rgb565(uint32_t w) {
  return ((w >> 8) & 0xF800) | ((w >> 5) & 0x07E0) | ((w >> 3) & 0x001F);
}
uint32_t Rgb444(uint32_t w) {
  return ((w >> 12) & 0x0F00) | ((w >> 8) & 0x00F0) | ((w >> 4) & 0x000F);
}
uint32_t Rgb332(uint32_t w) {
  return ((w >> 16) & 0xE0) | ((w >> 11) & 0x1C) | ((w >> 6) & 0x03);
}
uint32_t Rgb555(uint32_t w) {
  return ((w >> 9) & 0x7C00) | ((w >> 6) & 0x03E0) | ((w >> 3) & 0x001F);
}
bool FullyTransparent(uint32_t w) {
  return (w >> 24) == 255;
}

struct To565 {
  uint32_t operator()(uint32_t w) const { return Rgb565(w); }
};
struct To565Swapped {
  uint32_t operator()(uint32_t w) const { return Swap16(Rgb565(w)); }
};
struct To1555 {
  uint32_t operator()(uint32_t w) const { return FullyTransparent(w) ? 0x8000 : Rgb555(w); }
};
struct To565GKey {
  uint32_t operator()(uint32_t w) const { return FullyTransparent(w) ? 0 : Rgb565(w) | 0x20; }
};
struct To444 {
  uint32_t operator()(uint32_t w) const { return Rgb444(w); }
};
struct To332 {
  uint32_t operator()(uint32_t w) const { return Rgb332(w); }
};
struct Keep32 {
  uint32_t operator()(uint32_t w) const { return w; }
};

// Gives a plane-less surface of engine buffers its plane (width x height
// bytes); surfaces of other storage must bring their own.
// A callback surface's plane is known only once locked; the caller checks it.
bool EnsurePlane(PixelSurface* surface) {
  if (StorageOf(surface) == PIX_STORAGE_CALLBACK || surface->plane) return true;
  if (StorageOf(surface) != PIX_STORAGE_BUFFERS) return false;
  int64_t bytes = static_cast<int64_t>(surface->width) * surface->height;
  if (bytes > INT32_MAX) return false;
  MemHandle plane = Mem_NewBuffer(static_cast<int32_t>(bytes));
  if (plane == nullptr) return false;
  surface->plane = plane;
  surface->plane_stride = surface->width;
  return true;
}

// Locks a surface whose pixels are rewritten in place, with its plane
// (added first) when with_plane; false, unlocked, when either is missing.
bool LockForRewrite(PixelSurface* surface, bool with_plane, uint8_t** pixels, uint8_t** plane) {
  if (StorageOf(surface) == PIX_STORAGE_NONE) return false;
  if (with_plane && !EnsurePlane(surface)) return false;
  *pixels = Pix_Lock(surface, plane, nullptr);
  if (*pixels == nullptr || (with_plane && *plane == nullptr)) {
    Pix_Unlock(surface);
    return false;
  }
  if (!with_plane) *plane = nullptr;
  return true;
}

// After rows were rewritten narrower: shrink the buffer and rebind.
void FinishNarrowing(PixelSurface* surface, int32_t code, int32_t out_bytes) {
  int32_t stride = Pix_StrideFor(out_bytes, surface->width);
  if (StorageOf(surface) == PIX_STORAGE_BUFFERS && stride < surface->stride) {
    // A failed shrink keeps the larger block, which still holds every row.
    Mem_ResizeBuffer(static_cast<MemHandle>(surface->pixels),
                     static_cast<int32_t>(static_cast<int64_t>(stride) * surface->height));
  }
  Pix_RebindFormat(surface, code);
}

// Rewrites a surface of 32-bit words in place through rule, narrowing each
// pixel to OutBytes; with plane_from_t the transparency byte goes to the plane
// (allocated first).
template <int OutBytes, typename Rule>
int ConvertWords(PixelSurface* surface, int32_t code, Rule rule, bool plane_from_t) {
  uint8_t *pixels, *plane;
  if (!LockForRewrite(surface, plane_from_t, &pixels, &plane)) return 0;
  const int64_t in_stride = surface->stride;
  const int64_t out_stride = Pix_StrideFor(OutBytes, surface->width);
  const int32_t width = surface->width;
  for (int64_t row = 0; row < surface->height; ++row) {
    const uint8_t* in = pixels + row * in_stride;
    uint8_t* out = pixels + row * out_stride;
    uint8_t* plane_row = plane ? plane + row * surface->plane_stride : nullptr;
    for (int32_t i = 0; i < width; ++i) {
      uint32_t word = Load32(in + int64_t{4} * i);
      if (plane_row) plane_row[i] = static_cast<uint8_t>(word >> 24);
      uint32_t value = rule(word);
      if constexpr (OutBytes == 4) Store32(out + int64_t{4} * i, value);
      if constexpr (OutBytes == 2) Store16(out + int64_t{2} * i, static_cast<uint16_t>(value));
      if constexpr (OutBytes == 1) out[i] = static_cast<uint8_t>(value);
    }
  }
  Pix_Unlock(surface);
  FinishNarrowing(surface, code, OutBytes);
  return 1;
}

// Rewrites a surface of 16-bit pixels in place (same width), rows packed to
// the 16-bit stride.
template <typename Rule>
int Convert16(PixelSurface* surface, int32_t code, Rule rule) {
  uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  if (pixels == nullptr) {
    Pix_Unlock(surface);
    return 0;
  }
  const int64_t in_stride = surface->stride;
  const int64_t out_stride = Pix_StrideFor(2, surface->width);
  for (int64_t row = 0; row < surface->height; ++row) {
    const uint8_t* in = pixels + row * in_stride;
    uint8_t* out = pixels + row * out_stride;
    for (int32_t i = 0; i < surface->width; ++i) {
      Store16(out + int64_t{2} * i, rule(Load16(in + int64_t{2} * i)));
    }
  }
  Pix_Unlock(surface);
  FinishNarrowing(surface, code, 2);
  return 1;
}

// Replaces the surface's storage by that of fresh, keeping its progress,
// its time and its flags other than the storage kind.
void TakeOver(PixelSurface* surface, PixelSurface* fresh) {
  PixelSurface old = *surface;
  Pix_FreePixels(surface);
  *surface = *fresh;
  surface->plane_format = old.plane_format;
  surface->ready_rows = old.ready_rows;
  surface->changed_top = old.changed_top;
  surface->changed_rows = old.changed_rows;
  surface->duration = old.duration;
  surface->flags = fresh->flags | (old.flags & ~PIX_STORAGE_MASK);
}

// A new surface of engine buffers in format code, the size of surface.
bool MakeFresh(const PixelSurface* surface, int32_t code, PixelSurface* fresh) {
  Pix_InitSurface(fresh, surface->registry);
  Pix_SetFormat(fresh, code);
  Pix_SetSize(fresh, surface->width, surface->height);
  return Pix_AllocPixels(fresh) != 0;
}

// ---------------------------------------------------------------------------
// Palette paths: every index of a 21-24 surface gives an entry of the
// target's pixel width from the palette in the extra block.

int IndexBits(int32_t code) {
  switch (code) {
    case PIX_FMT_INDEX8:
      return 8;
    case PIX_FMT_INDEX4:
      return 4;
    case PIX_FMT_INDEX2:
      return 2;
    case PIX_FMT_INDEX1:
      return 1;
    default:
      return 0;
  }
}

bool Is32(int32_t code) {
  return code == PIX_FMT_TRGB32 || code == PIX_FMT_TRGB32_KEYED;
}

uint32_t BitOf(int32_t code) {
  return code >= 0 && code < 32 ? 1u << code : 0;
}

// plane_sources: the plane formats whose plane is carried over (a bit per
// code). Without one the new plane is 0 (opaque), or for the 32-bit words of
// format 3 the word's transparency byte.
int ConvertIndexes(PixelSurface* surface, int32_t code, uint32_t plane_sources) {
  const int bits = IndexBits(surface->format_code);
  uint8_t *plane, *palette;
  uint8_t* indexes = Pix_Lock(surface, &plane, &palette);
  PixelSurface fresh;
  if (indexes == nullptr || palette == nullptr || !MakeFresh(surface, code, &fresh)) {
    Pix_Unlock(surface);
    return 0;
  }
  // Sub-byte rows are packed to 4-byte boundaries of their own.
  const int64_t in_stride =
      bits == 8 ? surface->stride : ((int64_t{bits} * surface->width + 31) / 32) * 4;
  uint8_t* fresh_plane;
  uint8_t* out = Pix_Lock(&fresh, &fresh_plane, nullptr);
  const int32_t entry_bytes = fresh.format->bytes_per_pixel;
  int64_t entries = int64_t{1} << bits;
  if (StorageOf(surface) == PIX_STORAGE_BUFFERS) {
    entries = Mem_BufferSize(static_cast<MemHandle>(surface->extra)) / entry_bytes;
  }
  const bool copy_plane = plane && (BitOf(surface->plane_format) & plane_sources);
  const bool plane_from_word = code == PIX_FMT_TRGB32_PLANE;
  const uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
  for (int64_t row = 0; row < surface->height; ++row) {
    const uint8_t* in = indexes + row * in_stride;
    uint8_t* out_row = out + row * fresh.stride;
    uint8_t* plane_row = fresh_plane ? fresh_plane + row * fresh.plane_stride : nullptr;
    for (int32_t i = 0; i < surface->width; ++i) {
      uint32_t shift = (per_byte - 1 - i % per_byte) * bits;
      uint32_t index = (in[i / per_byte] >> shift) & mask;
      uint32_t entry = 0;
      if (index < entries) {
        const uint8_t* at = palette + static_cast<int64_t>(index) * entry_bytes;
        entry = entry_bytes == 4 ? Load32(at) : entry_bytes == 2 ? Load16(at) : at[0];
      }
      if (entry_bytes == 4) Store32(out_row + int64_t{4} * i, entry);
      if (entry_bytes == 2) Store16(out_row + int64_t{2} * i, static_cast<uint16_t>(entry));
      if (entry_bytes == 1) out_row[i] = static_cast<uint8_t>(entry);
      if (plane_row && !copy_plane) {
        plane_row[i] = plane_from_word ? static_cast<uint8_t>(entry >> 24) : 0;
      }
    }
    if (plane_row && copy_plane) {
      std::memcpy(plane_row, plane + row * surface->plane_stride, surface->width);
    }
  }
  Pix_Unlock(&fresh);
  Pix_Unlock(surface);
  TakeOver(surface, &fresh);
  return 1;
}

// Format 7 (big-endian 1-5-5-5) widened to 32-bit words.
int Convert7To32(PixelSurface* surface, int32_t code) {
  uint8_t* in = Pix_Lock(surface, nullptr, nullptr);
  PixelSurface fresh;
  if (in == nullptr || !MakeFresh(surface, code, &fresh)) {
    Pix_Unlock(surface);
    return 0;
  }
  uint8_t* out = Pix_Lock(&fresh, nullptr, nullptr);
  for (int64_t row = 0; row < surface->height; ++row) {
    const uint8_t* in_row = in + row * surface->stride;
    uint8_t* out_row = out + row * fresh.stride;
    for (int32_t i = 0; i < surface->width; ++i) {
      uint32_t v = (uint32_t{in_row[2 * i]} << 8) | in_row[2 * i + 1];
      uint32_t t = (v & 0x8000) ? 0xFF000000u : 0;
      uint32_t word = t | (((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3);
      Store32(out_row + int64_t{4} * i, word);
    }
  }
  Pix_Unlock(&fresh);
  Pix_Unlock(surface);
  TakeOver(surface, &fresh);
  return 1;
}

int Pack32To16(PixelSurface* surface, int32_t code, bool with_plane) {
  uint8_t *pixels, *plane;
  if (!LockForRewrite(surface, with_plane, &pixels, &plane)) return 0;
  Ras_PackPixels32To16(surface->format_code, surface->width, surface->height, pixels, plane);
  Pix_Unlock(surface);
  FinishNarrowing(surface, code, 2);
  return 1;
}

int SwapRedBlue(PixelSurface* surface, int32_t code, bool with_plane) {
  uint8_t *pixels, *plane;
  if (!LockForRewrite(surface, with_plane, &pixels, &plane)) return 0;
  Pix_SwapRedBlue(surface->format_code, surface->width, surface->height, pixels, plane, code);
  Pix_Unlock(surface);
  Pix_RebindFormat(surface, code);
  return 1;
}

}  // namespace

void Pix_SwapRedBlue(int32_t source_code, int32_t width, int32_t height, uint8_t* pixels,
                     uint8_t* plane, int32_t target_code) {
  if (target_code == PIX_FMT_ARGB1555 || target_code == PIX_FMT_ARGB1555_PLANE) {
    Ras_PackPixels32To16(source_code, width, height, pixels, plane);
    return;
  }
  if (!Is32(source_code) || width <= 0 || height <= 0) return;
  const int64_t stride = int64_t{4} * width;
  for (int64_t row = 0; row < height; ++row) {
    uint8_t* words = pixels + row * stride;
    for (int32_t i = 0; i < width; ++i) {
      uint32_t w = Load32(words + int64_t{4} * i);
      if (plane && source_code == PIX_FMT_TRGB32_KEYED) plane[row * width + i] = w >> 24;
      Store32(words + int64_t{4} * i, ((w & 0xFF) << 16) | (w & 0xFF00) | ((w >> 16) & 0xFF));
    }
  }
}

namespace {

// How a target format takes a source format.
enum Action : uint8_t {
  kKeepWords,     // 32-bit words kept (the plane gets the transparency byte)
  kTo565,         // RGB565
  kTo565Swapped,  // RGB565, bytes swapped
  kTo1555,        // transparency byte 255 -> 0x8000, else 1-5-5-5
  kTo565GKey,     // transparency byte 255 -> 0, else RGB565 with green bit 0 set
  kTo444,         // RGB444
  kTo332,         // RGB332 (also the packing of formats 29 and 30)
  kToBgr,         // red and blue exchanged, transparency byte 0
  kPack1555,      // the rasteriser's packer: bit 15 for any transparency
  kWiden7,        // big-endian 1-5-5-5 to 32-bit words
  kSwap7,         // big-endian 1-5-5-5 to format 6: bytes swapped
  kRekey1555,     // format 6 to 10
  kNarrow565,     // RGB565 to format 6: the lowest green bit dropped, opaque
  kPalette,       // indexes through the palette in the extra block
};

constexpr uint32_t Bits(std::initializer_list<int32_t> codes) {
  uint32_t bits = 0;
  for (int32_t code : codes) bits |= 1u << code;
  return bits;
}

constexpr uint32_t kIndexed = Bits({21, 22, 23, 24});
constexpr uint32_t kWords = Bits({1, 2});
constexpr uint32_t kPath8Planes = Bits({8, 9, 13, 28});
constexpr uint32_t kPath16Planes = Bits({16, 30});
constexpr uint32_t kPath2Planes = Bits({26});
constexpr uint32_t kWordPlanes = Bits({1, 3});

struct ConvertRule {
  int32_t target;    // record code of the target format
  uint32_t sources;  // a bit per source format code
  Action action;
  bool plane;        // the target's plane receives the transparency byte
  uint32_t carried;  // palette path: plane formats whose plane is carried over
};

// The conversion table. A source no row names is refused: the surface stays
// as it is and the caller learns that it does not hold the format it asked
// for.
constexpr ConvertRule kRules[] = {
    {1, Bits({7}), kWiden7, false, 0},
    {1, kIndexed, kPalette, false, 0},
    {2, Bits({7}), kWiden7, false, 0},
    {2, kIndexed, kPalette, false, 0},
    {3, Bits({2}), kKeepWords, true, 0},
    {3, kIndexed, kPalette, false, kWordPlanes},
    {4, Bits({1}), kTo565, false, 0},
    {4, kIndexed, kPalette, false, kPath8Planes},
    {5, Bits({1}), kTo565Swapped, false, 0},
    {5, kIndexed, kPalette, false, kPath8Planes},
    {6, kWords, kTo1555, false, 0},
    {6, Bits({7}), kSwap7, false, 0},
    {6, Bits({4}), kNarrow565, false, 0},
    {6, kIndexed, kPalette, false, kPath8Planes},
    {8, Bits({2}), kTo565, true, 0},
    {8, kIndexed, kPalette, false, kPath8Planes},
    {9, Bits({2}), kTo565Swapped, true, 0},
    {9, kIndexed, kPalette, false, kPath8Planes},
    {10, Bits({6}), kRekey1555, false, 0},
    {10, kWords, kTo565GKey, false, 0},
    {10, kIndexed, kPalette, false, kPath8Planes},
    {11, Bits({1}), kTo444, false, 0},
    {11, Bits({21}), kPalette, false, kPath8Planes},
    {13, Bits({2}), kTo444, true, 0},
    {13, Bits({21}), kPalette, false, kPath8Planes},
    {14, Bits({1}), kTo332, false, 0},
    {14, kIndexed, kPalette, false, kPath16Planes},
    {16, Bits({2}), kTo332, true, 0},
    {16, kIndexed, kPalette, false, kPath16Planes},
    {25, kWords, kToBgr, false, 0},
    {25, kIndexed, kPalette, false, kPath2Planes},
    {26, Bits({2}), kToBgr, true, 0},
    {26, kIndexed, kPalette, false, kPath2Planes},
    {27, kWords, kPack1555, false, 0},
    {27, kIndexed, kPalette, false, kPath8Planes},
    {28, Bits({2}), kPack1555, true, 0},
    {28, kIndexed, kPalette, false, kPath8Planes},
    {29, kWords, kTo332, false, 0},
    {29, kIndexed, kPalette, false, kPath16Planes},
    {30, kWords, kTo332, true, 0},
    {30, kIndexed, kPalette, false, kPath16Planes},
};

int Apply(const ConvertRule& rule, PixelSurface* surface, int32_t code) {
  switch (rule.action) {
    case kKeepWords:
      return ConvertWords<4>(surface, code, Keep32{}, rule.plane);
    case kTo565:
      return ConvertWords<2>(surface, code, To565{}, rule.plane);
    case kTo565Swapped:
      return ConvertWords<2>(surface, code, To565Swapped{}, rule.plane);
    case kTo1555:
      return ConvertWords<2>(surface, code, To1555{}, rule.plane);
    case kTo565GKey:
      return ConvertWords<2>(surface, code, To565GKey{}, rule.plane);
    case kTo444:
      return ConvertWords<2>(surface, code, To444{}, rule.plane);
    case kTo332:
      return ConvertWords<1>(surface, code, To332{}, rule.plane);
    case kToBgr:
      return SwapRedBlue(surface, code, rule.plane);
    case kPack1555:
      return Pack32To16(surface, code, rule.plane);
    case kWiden7:
      return Convert7To32(surface, code);
    case kSwap7:
      return Convert16(surface, code, [](uint16_t v) { return Swap16(v); });
    case kRekey1555:
      return Convert16(surface, code, [](uint16_t v) -> uint16_t {
        if (v & 0x8000) return 0;
        return static_cast<uint16_t>(((v & 0x7FE0) << 1) | 0x20 | (v & 0x1F));
      });
    case kNarrow565:
      return Convert16(surface, code, [](uint16_t v) -> uint16_t {
        return static_cast<uint16_t>(((v >> 1) & 0x7FE0) | (v & 0x1F));
      });
    case kPalette:
      return ConvertIndexes(surface, code, rule.carried);
  }
  return 0;
}

}  // namespace

int Pix_ConvertTo(PixelSurface* surface, int32_t code) {
  // Codes without a record of their own convert as the format-2 record does.
  const int32_t target = Pix_FindFormat(surface->registry, code)->code;
  const uint32_t bit = BitOf(surface->format_code);
  for (const ConvertRule& rule : kRules) {
    if (rule.target == target && (rule.sources & bit)) return Apply(rule, surface, code);
  }
  // Nothing to do when the surface already has the record's format.
  return surface->format_code == target ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Smoothing resampler of the byte-swapped RGB565 formats 5 and 9.

namespace {

struct Channels {
  int64_t red, green, blue, plane;
};

Channels Split(const uint8_t* pixel, const uint8_t* plane) {
  uint32_t v = Swap16(Load16(pixel));
  return {v >> 11, (v >> 5) & 63, v & 31, plane ? *plane : 0};
}

void Put(uint8_t* pixel, uint8_t* plane, const Channels& c) {
  uint32_t v = static_cast<uint32_t>((c.red << 11) | (c.green << 5) | c.blue);
  Store16(pixel, Swap16(v));
  if (plane) *plane = static_cast<uint8_t>(c.plane);
}

struct Resampling {
  const uint8_t* from;        // source pixels
  const uint8_t* from_plane;  // source plane or null
  const PixelSurface* source;
  uint8_t* to;        // destination pixels
  uint8_t* to_plane;  // destination plane or null
  const PixelSurface* destination;
  int32_t width, height;                           // the scaled size
  const Rect* rect;                                // the part of the scaled image made
  int32_t ready;                                   // source rows that hold data
  int64_t first_col, end_col, first_row, end_row;  // rect within the scaled image
};

const uint8_t* PlaneAt(const Resampling& r, int64_t x, int64_t y) {
  return r.from_plane ? r.from_plane + y * r.source->plane_stride + x : nullptr;
}

const uint8_t* PixelAt(const Resampling& r, int64_t x, int64_t y) {
  return r.from + y * r.source->stride + 2 * x;
}

// Each destination pixel is the mean of the source box it covers.
void BoxAverage(const Resampling& r) {
  const int64_t W = r.source->width, H = r.source->height;
  for (int64_t row = r.first_row; row < r.end_row; ++row) {
    int64_t y0 = row * H / r.height, y1 = (row + 1) * H / r.height;
    if (y0 >= r.ready) break;
    if (y1 > r.ready) y1 = r.ready;
    int64_t out_row = row - r.rect->y;
    uint8_t* out = r.to + out_row * r.destination->stride;
    uint8_t* out_plane = r.to_plane ? r.to_plane + out_row * r.destination->plane_stride : nullptr;
    for (int64_t col = r.first_col; col < r.end_col; ++col) {
      int64_t x0 = col * W / r.width, x1 = (col + 1) * W / r.width;
      Channels sum = {0, 0, 0, 0};
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          Channels c = Split(PixelAt(r, x, y), PlaneAt(r, x, y));
          sum.red += c.red;
          sum.green += c.green;
          sum.blue += c.blue;
          sum.plane += c.plane;
        }
      }
      int64_t n = (y1 - y0) * (x1 - x0);
      if (n <= 0) continue;
      int64_t out_col = col - r.rect->x;
      Put(out + 2 * out_col, out_plane ? out_plane + out_col : nullptr,
          {sum.red / n, sum.green / n, sum.blue / n, sum.plane / n});
    }
  }
}

// Exact division of numbers below 2^40 by a fixed divisor of at most 2^31,
// by one multiplication (rounded-up reciprocal, shift of 40 + log2 divisor).
struct ExactDivider {
  uint64_t magic;
  int shift;
  explicit ExactDivider(uint64_t divisor) {
    int log = 0;
    while ((uint64_t{1} << log) < divisor) ++log;
    shift = 40 + log;
    magic = static_cast<uint64_t>((static_cast<unsigned __int128>(1) << shift) / divisor) + 1;
  }
  int64_t Divide(int64_t n) const {
    return static_cast<int64_t>((static_cast<unsigned __int128>(n) * magic) >> shift);
  }
};

// One channel: the exact weighted sum of the four neighbours over
// width x height (never negative, below 2^40 for 8-bit channels and a target
// of fewer than 2^31 pixels).
int64_t Blend(int64_t p00, int64_t p10, int64_t p01, int64_t p11, int64_t fx, int64_t fy,
              int64_t width, int64_t height, const ExactDivider& area) {
  return area.Divide(((p11 - p10 - p01 + p00) * fy + (p10 - p00) * height) * fx +
                     (p01 - p00) * fy * width + p00 * width * height);
}

// Each destination pixel interpolates the four source pixels around its
// exact source position; a neighbour past the right edge or past the rows
// that hold data is replaced by its neighbour inside.
void Bilinear(const Resampling& r) {
  const int64_t W = r.source->width, H = r.source->height;
  const ExactDivider area(static_cast<uint64_t>(r.width) * r.height);
  for (int64_t row = r.first_row; row < r.end_row; ++row) {
    int64_t y = row * H / r.height, fy = row * H % r.height;
    if (y >= r.ready) break;
    int64_t y1 = y + 1 < r.ready ? y + 1 : y;
    int64_t out_row = row - r.rect->y;
    uint8_t* out = r.to + out_row * r.destination->stride;
    uint8_t* out_plane = r.to_plane ? r.to_plane + out_row * r.destination->plane_stride : nullptr;
    for (int64_t col = r.first_col; col < r.end_col; ++col) {
      int64_t x = col * W / r.width, fx = col * W % r.width;
      int64_t x1 = x + 1 < W ? x + 1 : x;
      Channels p00 = Split(PixelAt(r, x, y), PlaneAt(r, x, y));
      Channels p10 = Split(PixelAt(r, x1, y), PlaneAt(r, x1, y));
      Channels p01 = Split(PixelAt(r, x, y1), PlaneAt(r, x, y1));
      Channels p11 = Split(PixelAt(r, x1, y1), PlaneAt(r, x1, y1));
      Channels c;
      c.red = Blend(p00.red, p10.red, p01.red, p11.red, fx, fy, r.width, r.height, area);
      c.green = Blend(p00.green, p10.green, p01.green, p11.green, fx, fy, r.width, r.height, area);
      c.blue = Blend(p00.blue, p10.blue, p01.blue, p11.blue, fx, fy, r.width, r.height, area);
      c.plane = Blend(p00.plane, p10.plane, p01.plane, p11.plane, fx, fy, r.width, r.height, area);
      int64_t out_col = col - r.rect->x;
      Put(out + 2 * out_col, out_plane ? out_plane + out_col : nullptr, c);
    }
  }
}

}  // namespace

int Pix_ResampleSmooth565(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                          PixelSurface* destination) {
  const int64_t W = source->width, H = source->height;
  bool box = W > int64_t{2} * width && H > int64_t{2} * height;
  bool bilinear = width < W && height < H;
  if (source->registry->smoothing == 0 || (!box && !bilinear) || width <= 0 || height <= 0) {
    return Pix_ResampleNearest(source, width, height, rect, destination);
  }
  if (!Pix_BeginResample(source, rect->width, rect->height, destination)) return 0;
  Resampling r;
  uint8_t* from_plane;
  r.from = Pix_Lock(source, &from_plane, nullptr);
  r.from_plane = from_plane;
  r.to = Pix_Lock(destination, &r.to_plane, nullptr);
  if (r.from == nullptr) {
    Pix_Unlock(destination);
    Pix_Unlock(source);
    Pix_FreePixels(destination);
    return 0;
  }
  r.source = source;
  r.destination = destination;
  r.width = width;
  r.height = height;
  r.rect = rect;
  r.ready = source->ready_rows < source->height ? source->ready_rows : source->height;
  r.first_col = rect->x > 0 ? rect->x : 0;
  r.end_col = static_cast<int64_t>(rect->x) + rect->width;
  if (r.end_col > width) r.end_col = width;
  r.first_row = rect->y > 0 ? rect->y : 0;
  r.end_row = static_cast<int64_t>(rect->y) + rect->height;
  if (r.end_row > height) r.end_row = height;
  if (!Pix_IsPlaneFormat(source->format_code)) r.from_plane = r.to_plane = nullptr;
  if (box) {
    BoxAverage(r);
  } else {
    Bilinear(r);
  }
  Pix_Unlock(destination);
  Pix_Unlock(source);
  return 1;
}
