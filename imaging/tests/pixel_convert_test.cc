// Conversions between every pair of formats against a per-pixel model of the
// conversion table, round trips of representable colours, the red-blue
// exchange and the 32-to-16-bit packer.
#include <vector>

#include "imaging/debug_png.h"
#include "imaging/pixel_convert.h"
#include "imaging/pixel_pack.h"
#include "imaging/tests/pixel_test_util.h"

namespace {

using ConvertTest = PixelTest;

// These four split a 32-bit word into transparency, red, green and blue, from the top byte down. A
// transparency of 0 is opaque and 255 fully transparent.
uint32_t T(uint32_t w) {
  return w >> 24;
}
uint32_t R(uint32_t w) {
  return (w >> 16) & 0xFF;
}
uint32_t G(uint32_t w) {
  return (w >> 8) & 0xFF;
}
uint32_t B(uint32_t w) {
  return w & 0xFF;
}
// Exchanges the two low bytes and drops whatever lies above them: 0x1234 becomes 0x3412.
uint32_t Swap16(uint32_t v) {
  return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
// Each channel is cut to its top bits without rounding. For 0x123456, red 0x12 gives 2, green 0x34
// gives 13 and blue 0x56 gives 10, together 0x11AA.
uint32_t P565(uint32_t w) {
  return (R(w) >> 3) << 11 | (G(w) >> 2) << 5 | B(w) >> 3;
}
// Bit 15 stays clear, which leaves it to the caller to add a transparency bit: 0x123456 becomes
// 0x08CA.
uint32_t P555(uint32_t w) {
  return (R(w) >> 3) << 10 | (G(w) >> 3) << 5 | B(w) >> 3;
}
// Only the low 12 bits are used: 0x123456 becomes 0x0135.
uint32_t P444(uint32_t w) {
  return (R(w) >> 4) << 8 | (G(w) >> 4) << 4 | B(w) >> 4;
}
// Blue gets two bits and the others three: 0xFF8040 gives 7, 4 and 1, together 0xF1.
uint32_t P332(uint32_t w) {
  return (R(w) >> 5) << 5 | (G(w) >> 5) << 2 | B(w) >> 6;
}

// Codes 21 to 24 store palette indexes of 8, 4, 2 and 1 bits, as IndexBits spells out.
bool IsIndexed(int32_t code) {
  return code >= 21 && code <= 24;
}

// What the conversion table says about a source format and a target; a
// pair without a rule is refused.
enum Handling { kPixels, kPalette, kFails };

// Says how a pair must be handled, kept apart from the converter so that both have to agree. Pairs
// listed for a target convert pixel by pixel, and indexed sources go through their palette.
// Targets 11 and 13 accept only 8-bit indexes, so 22, 23 and 24 are refused there.
Handling HandlingOf(int32_t source, int32_t target) {
  auto any = [source](std::initializer_list<int32_t> list) {
    for (int32_t code : list)
      if (code == source) return true;
    return false;
  };
  const bool indexed = IsIndexed(source);
  switch (target) {
    case 1:
    case 2:
      return any({7}) ? kPixels : indexed ? kPalette : kFails;
    case 3:
      return any({2}) ? kPixels : indexed ? kPalette : kFails;
    case 4:
    case 5:
      return any({1}) ? kPixels : indexed ? kPalette : kFails;
    case 6:
      return any({1, 2, 4, 7}) ? kPixels : indexed ? kPalette : kFails;
    case 8:
    case 9:
      return any({2}) ? kPixels : indexed ? kPalette : kFails;
    case 10:
      return any({1, 2, 6}) ? kPixels : indexed ? kPalette : kFails;
    case 11:
      return any({1}) ? kPixels : source == 21 ? kPalette : kFails;
    case 13:
      return any({2}) ? kPixels : source == 21 ? kPalette : kFails;
    case 14:
      return any({1}) ? kPixels : indexed ? kPalette : kFails;
    case 16:
      return any({2}) ? kPixels : indexed ? kPalette : kFails;
    case 25:
    case 27:
    case 29:
      return any({1, 2}) ? kPixels : indexed ? kPalette : kFails;
    case 26:
    case 28:
      return any({2}) ? kPixels : indexed ? kPalette : kFails;
    case 30:
      return any({1, 2}) ? kPixels : indexed ? kPalette : kFails;
    default:  // 20, 21: no rule
      return kFails;
  }
}

// The converted pixel of a source pixel (raw value as stored) and its plane
// byte (-1: none).
void ModelPixel(int32_t source, int32_t target, uint32_t w, uint32_t* out, int* plane) {
  *plane = -1;
  // Source 7 is a 1-5-5-5 pixel stored with its bytes exchanged. Target 6 takes the swapped value
  // as it is. The 32-bit targets get each 5-bit field in the top of its byte with zeros below, so
  // full red becomes 0xF8 and not 0xFF, and bit 15 becomes a transparency of 255.
  if (source == 7) {
    uint32_t v = Swap16(w);
    if (target == 6) {
      *out = v;
    } else {
      *out = ((v & 0x8000) ? 0xFF000000u : 0) | ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 |
             (v & 31) << 3;
    }
    return;
  }
  // For 0x0840, red 1 moves to bit 10 and green 2 halves to 1, which gives 0x0420.
  if (source == 4) {  // target 6: green loses its lowest bit, opaque
    *out = (w >> 11) << 10 | (((w >> 5) & 63) >> 1) << 5 | (w & 31);
    return;
  }
  // In target 10 the value 0 stands for transparent. Bit 5, the lowest green bit, is therefore set
  // in every opaque pixel, and opaque black becomes 0x0020 instead of 0.
  if (source == 6) {  // target 10
    *out = (w & 0x8000) ? 0 : ((w & 0x7FE0) << 1) | 0x20 | (w & 0x1F);
    return;
  }
  // The sources left here are 1 and 2. Both are modelled with the same word layout, so the target
  // alone decides.
  switch (target) {
    case 3:
      *out = w;
      *plane = T(w);
      break;
    case 4:
      *out = P565(w);
      break;
    case 5:
      *out = Swap16(P565(w));
      break;
    // Only a transparency of exactly 255 makes the pixel transparent; 128 counts as opaque and
    // leaves no trace.
    case 6:
      *out = T(w) == 255 ? 0x8000 : P555(w);
      break;
    case 8:
      *out = P565(w);
      *plane = T(w);
      break;
    case 9:
      *out = Swap16(P565(w));
      *plane = T(w);
      break;
    // Uses the same bit 5 marker as the conversion from source 6, again with 255 as the only
    // transparent value.
    case 10:
      *out = T(w) == 255 ? 0 : P565(w) | 0x20;
      break;
    case 11:
      *out = P444(w);
      break;
    case 13:
      *out = P444(w);
      *plane = T(w);
      break;
    case 14:
    case 29:
      *out = P332(w);
      break;
    case 16:
    case 30:
      *out = P332(w);
      *plane = T(w);
      break;
    // Red and blue change places and the top byte is cleared, so transparency is lost unless the
    // target has a plane, as 26 does.
    case 25:
      *out = B(w) << 16 | G(w) << 8 | R(w);
      break;
    case 26:
      *out = B(w) << 16 | G(w) << 8 | R(w);
      *plane = T(w);
      break;
    // Here any transparency other than 0 sets bit 15, unlike target 6, where only 255 does.
    case 27:
      *out = (T(w) ? 0x8000 : 0) | P555(w);
      break;
    case 28:
      *out = (T(w) ? 0x8000 : 0) | P555(w);
      *plane = T(w);
      break;
    default:
      *out = w;
      break;
  }
}

// Meaningful for indexed codes only, since every other code falls through to 1. Callers check
// IsIndexed first.
int IndexBits(int32_t code) {
  return code == 21 ? 8 : code == 22 ? 4 : code == 23 ? 2 : 1;
}

class ConvertPairs : public ConvertTest {
 protected:
  // The odd width makes 4-bit rows end in half a byte and 16-bit rows end in padding, so a
  // confusion of width and stride shows up.
  static constexpr int32_t kWidth = 5, kHeight = 3;

  // A source surface of any decoding format with random content; for indexed
  // formats a palette of entries of the target's width.
  void MakeSource(PixelSurface* s, int32_t code, int32_t target, TestRandom* random,
                  std::vector<uint32_t>* values, std::vector<uint32_t>* palette) {
    Make(s, code, kWidth, kHeight);
    values->clear();
    uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint32_t v = random->Next();
        if (code == 1 || code == 2) {
          // Transparency bytes of every kind: opaque, transparent, between.
          const uint32_t ts[] = {0, 255, 1, 128};
          v = (v & 0xFFFFFF) | ts[random->Below(4)] << 24;
          std::memcpy(pixels + y * s->stride + 4 * x, &v, 4);
        } else if (code == 6 || code == 7) {
          v &= 0xFFFF;
          std::memcpy(pixels + y * s->stride + 2 * x, &v, 2);
        } else if (!IsIndexed(code)) {
          // Any other format: raw pixels of its own width, never converted.
          int bytes = Bytes(s);
          // The value is cut to what the pixel can hold, so that the recorded value equals what is
          // read back. Four-byte pixels skip this, because a shift by 32 would be undefined.
          if (bytes < 4) v &= (1u << (8 * bytes)) - 1;
          std::memcpy(pixels + y * s->stride + bytes * x, &v, bytes);
        } else {
          int bits = IndexBits(code);
          // Rows of less than 8 bits a pixel are packed to whole 32-bit units and do not follow
          // s->stride: five 4-bit pixels are 20 bits and take 4 bytes.
          int64_t row_bytes = bits == 8 ? s->stride : ((bits * kWidth + 31) / 32) * 4;
          v &= (1u << bits) - 1;
          int per_byte = 8 / bits;
          uint8_t* at = pixels + y * row_bytes + x / per_byte;
          // The leftmost pixel sits in the highest bits. With 4-bit indexes, x = 0 shifts by 4 and
          // x = 1 by 0; the other pixels of the byte are kept.
          int shift = (per_byte - 1 - x % per_byte) * bits;
          *at = static_cast<uint8_t>((*at & ~(((1u << bits) - 1) << shift)) | v << shift);
        }
        // Records the raw stored value, row after row: an index for indexed formats, otherwise the
        // pixel before conversion.
        values->push_back(v);
      }
    }
    Pix_Unlock(s);
    if (IsIndexed(code)) {
      // Palette entries are already pixels of the target format, so their size comes from the
      // target and a conversion only has to look them up.
      int entry = Pix_FindFormat(&registry_, target)->bytes_per_pixel;
      int entries = 1 << IndexBits(code);
      MemHandle block = Mem_NewBuffer(entries * entry);
      ASSERT_NE(block, nullptr);
      palette->clear();
      auto* bytes = static_cast<uint8_t*>(Mem_LockBuffer(block));
      for (int i = 0; i < entries; ++i) {
        uint32_t e = random->Next();
        if (entry < 4) e &= (1u << (8 * entry)) - 1;
        std::memcpy(bytes + i * entry, &e, entry);
        palette->push_back(e);
      }
      Mem_UnlockBuffer(block);
      s->extra = block;
    }
  }
};

TEST_F(ConvertPairs, EverySourceToEveryTargetFollowsTheTable) {
  std::vector<int32_t> sources(std::begin(kRecordCodes), std::end(kRecordCodes));
  // These codes are added as sources only; the targets come from kRecordCodes alone.
  sources.insert(sources.end(), {7, 22, 23, 24});
  TestRandom random(42);
  for (int32_t source : sources) {
    for (int32_t target : kRecordCodes) {
      if (target == source) continue;
      SCOPED_TRACE(testing::Message() << source << " -> " << target);
      PixelSurface s;
      std::vector<uint32_t> values, palette;
      MakeSource(&s, source, target, &random, &values, &palette);
      // Values unlike those of a fresh surface show whether a conversion, done or refused, leaves
      // the bookkeeping alone. Only two of the three rows are marked ready, yet all three must
      // come out converted.
      s.ready_rows = 2;
      s.changed_top = 1;
      s.changed_rows = 1;
      s.duration = 70;
      s.flags |= PIX_FLAG_COMPLETE | PIX_FLAG_TRANSPARENT_COLOUR;
      const Handling handling = HandlingOf(source, target);
      const int32_t stride_before = s.stride;
      const int result = Pix_ConvertFormat(&s, target);
      ASSERT_EQ(result, handling == kFails ? 0 : 1);
      EXPECT_EQ(s.ready_rows, 2);
      EXPECT_EQ(s.changed_top, 1);
      EXPECT_EQ(s.changed_rows, 1);
      EXPECT_EQ(s.duration, 70);
      EXPECT_NE(s.flags & PIX_FLAG_COMPLETE, 0u);
      EXPECT_NE(s.flags & PIX_FLAG_TRANSPARENT_COLOUR, 0u);
      // A refusal must leave format, stride and flags as they were, with no converted mark, so
      // that the caller can go on using the surface.
      if (handling == kFails) {
        EXPECT_EQ(s.format_code, source);
        EXPECT_EQ(s.stride, stride_before);
        EXPECT_EQ(s.flags & PIX_FLAG_CONVERTED, 0u);
        if (!IsIndexed(source) && source != 7) {
          for (int i = 0; i < kWidth * kHeight; ++i) {
            ASSERT_EQ(Get(&s, i % kWidth, i / kWidth), values[i]);
          }
        }
        Pix_FreePixels(&s);
        continue;
      }
      ASSERT_EQ(s.format_code, target);
      ASSERT_EQ(s.format, Pix_FindFormat(&registry_, target));
      // The stride must be the one a fresh surface of the target format would have, which means
      // the rows have moved closer together where pixels became narrower.
      ASSERT_EQ(s.stride, Pix_StrideFor(s.format->bytes_per_pixel, kWidth));
      EXPECT_NE(s.flags & PIX_FLAG_CONVERTED, 0u);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          uint32_t want;
          int want_plane;
          uint32_t v = values[y * kWidth + x];
          if (handling == kPalette) {
            want = palette[v];
            // This source was given no plane of its own. Target 3 fills its plane from the entry's
            // top byte, and any other plane format gets 0.
            want_plane = target == 3 ? static_cast<int>(T(want)) : 0;
          } else {
            ModelPixel(source, target, v, &want, &want_plane);
          }
          ASSERT_EQ(Get(&s, x, y), want) << x << "," << y << " from " << std::hex << v;
          // For targets without a plane the expected plane value means nothing and is not looked
          // at.
          if (Pix_IsPlaneFormat(target)) {
            ASSERT_EQ(GetPlane(&s, x, y), want_plane) << x << "," << y;
          }
        }
      }
      Pix_FreePixels(&s);
    }
  }
}

TEST_F(ConvertPairs, PaletteConversionsCarryTheSourcePlaneOfTheSameWidth) {
  struct Case {
    int32_t target, plane_format;
    bool copied;
  };
  // The source plane is carried over when its format has pixels as wide as the target's: 28 with 9
  // are both 16 bits, so it is copied, while 8 with 16 pairs 16 bits with 8, so it is not.
  const Case cases[] = {{8, 8, true},   {9, 13, true},  {28, 9, true},  {8, 16, false},
                        {16, 30, true}, {30, 8, false}, {26, 26, true}, {26, 8, false},
                        {3, 1, true},   {3, 3, true},   {3, 8, false}};
  TestRandom random(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " plane format " << c.plane_format);
    PixelSurface s;
    std::vector<uint32_t> values, palette;
    // MakeSource serves here only to produce indexes and a palette. Both are copied out before the
    // surface is freed and then attached as caller memory.
    MakeSource(&s, 21, c.target, &random, &values, &palette);
    // Hand the indexes over as caller memory with a plane of its own.
    std::vector<uint8_t> indexes(s.stride * kHeight), plane(kWidth * kHeight);
    uint8_t* pixels = Pix_Lock(&s, nullptr, nullptr);
    std::memcpy(indexes.data(), pixels, indexes.size());
    Pix_Unlock(&s);
    const int entry_bytes = Pix_FindFormat(&registry_, c.target)->bytes_per_pixel;
    auto* entries = static_cast<uint8_t*>(Mem_LockBuffer(static_cast<MemHandle>(s.extra)));
    std::vector<uint8_t> palette_bytes(entries, entries + 256 * entry_bytes);
    Mem_UnlockBuffer(static_cast<MemHandle>(s.extra));
    Pix_FreePixels(&s);
    // The steps of 17 run from 0 to 238 without repeating, so a cleared or shifted plane cannot
    // match.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 17);
    Pix_SetFormat(&s, 21);
    Pix_SetSize(&s, kWidth, kHeight);
    Pix_SetPlaneFormat(&s, c.plane_format);
    Pix_AttachPixels(&s, indexes.data(), plane.data(), palette_bytes.data());
    ASSERT_EQ(Pix_ConvertFormat(&s, c.target), 1);
    // The result must live in engine buffers even though the source was caller memory, so freeing
    // the surface at the end concerns only those.
    EXPECT_EQ(s.flags & PIX_STORAGE_MASK, PIX_STORAGE_BUFFERS);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint32_t want = palette[values[y * kWidth + x]];
        EXPECT_EQ(Get(&s, x, y), want);
        // Without a matching width the outcome is the same as with no source plane: the entry's
        // top byte for target 3, otherwise 0.
        int want_plane = c.copied ? plane[y * kWidth + x] : c.target == 3 ? T(want) : 0;
        EXPECT_EQ(GetPlane(&s, x, y), want_plane) << x << "," << y;
      }
    }
    Pix_FreePixels(&s);
  }
}

TEST_F(ConvertTest, PaletteIndexesPastThePaletteGiveColourZero) {
  PixelSurface s;
  Make(&s, 21, 4, 1);
  // Index 200 lies far beyond the four entries, so the converter has to go by the palette's actual
  // size and not assume 256 entries.
  for (int x = 0; x < 4; ++x) Put(&s, x, 0, x == 3 ? 200 : x);
  MemHandle palette = Mem_NewBuffer(8);  // four 16-bit entries
  auto* entries = static_cast<uint16_t*>(Mem_LockBuffer(palette));
  for (int i = 0; i < 4; ++i) entries[i] = static_cast<uint16_t>(0x1000 + i);
  Mem_UnlockBuffer(palette);
  s.extra = palette;
  ASSERT_EQ(Pix_ConvertFormat(&s, 4), 1);
  EXPECT_EQ(Get(&s, 2, 0), 0x1002u);
  EXPECT_EQ(Get(&s, 3, 0), 0u);
  Pix_FreePixels(&s);

  // Without a palette there is nothing to convert from.
  Make(&s, 21, 4, 1);
  EXPECT_EQ(Pix_ConvertFormat(&s, 4), 0);
  EXPECT_EQ(s.format_code, 21);
  Pix_FreePixels(&s);
}

// A 16-bit screen's captures come as 5-6-5 and pictures want the 1-5-5-5
// display format: every channel keeps its top bits and the pixel is opaque.
// A pair the table has no rule for is refused rather than passed as done.
TEST_F(ConvertTest, RGB565NarrowsToTheOpaque1555FormatAndUnlistedPairsAreRefused) {
  struct Case {
    uint16_t in, out;
  };
  // 0x0020 holds only the lowest green bit, which has no place in five bits, so it turns to 0. In
  // 0x8410 each channel is at half, and it keeps that as 0x4210.
  const Case cases[] = {{0xFFFF, 0x7FFF}, {0xF800, 0x7C00}, {0x07E0, 0x03E0}, {0x001F, 0x001F},
                        {0x0020, 0x0000}, {0x0840, 0x0420}, {0x0000, 0x0000}, {0x8410, 0x4210}};
  const int32_t n = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
  PixelSurface s;
  Make(&s, 4, n, 2);
  for (int32_t x = 0; x < n; ++x) {
    Put(&s, x, 0, cases[x].in);
    // The second row holds the cases in reverse, so a row read from the wrong offset gives wrong
    // colours.
    Put(&s, x, 1, cases[n - 1 - x].in);
  }
  ASSERT_EQ(Pix_ConvertFormat(&s, 6), 1);
  ASSERT_EQ(s.format_code, 6);
  for (int32_t x = 0; x < n; ++x) {
    EXPECT_EQ(Get(&s, x, 0), cases[x].out) << std::hex << cases[x].in;
    EXPECT_EQ(Get(&s, x, 1), cases[n - 1 - x].out) << std::hex << cases[n - 1 - x].in;
  }
  Pix_FreePixels(&s);

  struct Refused {
    int32_t source, target;
  };
  // A rule in one direction says nothing about the other: 4 converts from 1, but 1 does not
  // convert from 4.
  const Refused refused[] = {{6, 8}, {4, 1}, {8, 6}, {5, 6}, {1, 20}, {14, 4}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(testing::Message() << r.source << " -> " << r.target);
    Make(&s, r.source, 3, 1);
    // 0x34 fits even an 8-bit pixel, so one value serves every source in the list.
    Put(&s, 1, 0, 0x34);
    EXPECT_EQ(Pix_ConvertFormat(&s, r.target), 0);
    EXPECT_EQ(s.format_code, r.source);
    EXPECT_EQ(s.flags & PIX_FLAG_CONVERTED, 0u);
    EXPECT_EQ(Get(&s, 1, 0), 0x34u);
    Pix_FreePixels(&s);
  }
}

TEST_F(ConvertTest, EdgeCasesOfTheTable) {
  PixelSurface s;
  Make(&s, 2, 1, 1);
  // Full transparency does not wipe the colour here: 0x123456 is still packed to 0x11AA, and the
  // 255 goes to the plane.
  Put(&s, 0, 0, 0xFF123456);
  ASSERT_EQ(Pix_ConvertFormat(&s, 8), 1);
  EXPECT_EQ(Get(&s, 0, 0), 0x11AAu);
  EXPECT_EQ(GetPlane(&s, 0, 0), 255);
  Pix_FreePixels(&s);

  Make(&s, 6, 2, 1);
  Put(&s, 0, 0, 0x8000);
  // For 0x7FFF red and green move up one bit to 0xFFC0, and the marker bit and blue fill in the
  // rest to 0xFFFF.
  Put(&s, 1, 0, 0x7FFF);
  ASSERT_EQ(Pix_ConvertFormat(&s, 10), 1);
  EXPECT_EQ(Get(&s, 0, 0), 0u);
  EXPECT_EQ(Get(&s, 1, 0), 0xFFFFu);
  Pix_FreePixels(&s);

  // Width 3, 100 rows: 1200 bytes shrink to 800 (a 1024-byte block).
  Make(&s, 1, 3, 100);
  // Block sizes are rounded up, so 1200 bytes occupy 2048. After the conversion 100 rows of 8
  // bytes fit into 1024, which shows that the buffer really shrank.
  EXPECT_EQ(Mem_BufferSize(static_cast<MemHandle>(s.pixels)), 2048);
  ASSERT_EQ(Pix_ConvertFormat(&s, 4), 1);
  EXPECT_EQ(s.format_code, 4);
  EXPECT_EQ(s.stride, 8);
  EXPECT_EQ(Mem_BufferSize(static_cast<MemHandle>(s.pixels)), 1024);
  Pix_FreePixels(&s);

  // Code 22 to format 4 through its 16-bit palette, high nibble first.
  Make(&s, 22, 3, 1);
  uint8_t* pixels = Pix_Lock(&s, nullptr, nullptr);
  // The high nibble 2 is pixel 0 and the low nibble 1 is pixel 1. Pixel 2 is the F of the next
  // byte, whose low nibble lies past the width.
  pixels[0] = 0x21;
  pixels[1] = 0xF0;
  Pix_Unlock(&s);
  MemHandle palette = Mem_NewBuffer(32);
  auto* entries = static_cast<uint16_t*>(Mem_LockBuffer(palette));
  for (int i = 0; i < 16; ++i) entries[i] = static_cast<uint16_t>(0xA000 + i);
  Mem_UnlockBuffer(palette);
  s.extra = palette;
  ASSERT_EQ(Pix_ConvertFormat(&s, 4), 1);
  EXPECT_EQ(Get(&s, 0, 0), 0xA002u);
  EXPECT_EQ(Get(&s, 1, 0), 0xA001u);
  EXPECT_EQ(Get(&s, 2, 0), 0xA00Fu);
  Pix_FreePixels(&s);
}

TEST_F(ConvertTest, LargeSurfacesConvertInPlaceRowByRow) {
  // Several pages: the buffer shrinks while rows keep their content.
  TestRandom random(9);
  PixelSurface s;
  // The last row starts at byte 36 * 1204 = 43344 and moves to about half that offset. A row
  // overwritten before it was read would show as wrong words.
  Make(&s, 2, 301, 37);
  std::vector<uint32_t> words;
  for (int y = 0; y < 37; ++y) {
    for (int x = 0; x < 301; ++x) {
      words.push_back(random.Next());
      Put(&s, x, y, words.back());
    }
  }
  ASSERT_EQ(Pix_ConvertFormat(&s, 28), 1);
  for (int y = 0; y < 37; ++y) {
    for (int x = 0; x < 301; ++x) {
      uint32_t w = words[y * 301 + x];
      // The pixel keeps only whether there is any transparency, while the plane keeps its exact
      // value.
      ASSERT_EQ(Get(&s, x, y), (T(w) ? 0x8000u : 0) | P555(w));
      ASSERT_EQ(GetPlane(&s, x, y), static_cast<int>(T(w)));
    }
  }
  Pix_FreePixels(&s);
}

// Colours that a target keeps exactly come back unchanged.
TEST_F(ConvertTest, RepresentableColoursRoundTrip) {
  struct Case {
    int32_t source, target;
    uint32_t colour_mask;  // bits of red, green, blue the target keeps
    bool keeps_t;          // transparency survives (in the pixel or the plane)
  };
  // Each mask mirrors the bits of its target: 0xF8FCF8 for 5-6-5, 0xF0F0F0 for 4-4-4 and 0xE0E0C0
  // for 3-3-2. Colours cut to the mask lose nothing in the conversion.
  const Case cases[] = {
      {1, 4, 0xF8FCF8, false},  {1, 5, 0xF8FCF8, false},  {2, 8, 0xF8FCF8, true},
      {2, 9, 0xF8FCF8, true},   {1, 11, 0xF0F0F0, false}, {2, 13, 0xF0F0F0, true},
      {1, 14, 0xE0E0C0, false}, {2, 16, 0xE0E0C0, true},  {2, 26, 0xFFFFFF, true},
      {1, 25, 0xFFFFFF, false}, {2, 28, 0xF8F8F8, true},  {2, 30, 0xE0E0C0, true},
      {2, 3, 0xFFFFFF, true},
  };
  TestRandom random(21);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
    PixelSurface s;
    Make(&s, c.source, 7, 5);
    std::vector<uint32_t> words;
    for (int i = 0; i < 35; ++i) {
      // Where the target drops transparency the source is made opaque, otherwise the rebuilt word
      // could not match.
      uint32_t t = c.keeps_t ? random.Next() << 24 : 0;
      words.push_back(t | (random.Next() & c.colour_mask));
      Put(&s, i % 7, i / 7, words.back());
    }
    ASSERT_EQ(Pix_ConvertFormat(&s, c.target), 1);
    for (int i = 0; i < 35; ++i) {
      // Back to a 32-bit word by shifting each field to the top of its byte.
      uint32_t v = Get(&s, i % 7, i / 7);
      int plane = GetPlane(&s, i % 7, i / 7);
      uint32_t back = 0;
      switch (c.target) {
        case 5:
        case 9:
          // Targets 5 and 9 are 4 and 8 with their bytes exchanged, so undoing the swap lets them
          // share the unpacking below.
          v = Swap16(v);
          [[fallthrough]];
        case 4:
        case 8:
          // Red goes to bit 19, green to bit 10 and blue to bit 3, the top of each byte. The bits
          // below stay 0, just as the mask left them in the source.
          back = (v >> 11) << 19 | ((v >> 5) & 63) << 10 | (v & 31) << 3;
          break;
        case 11:
        case 13:
          back = (v >> 8) << 20 | ((v >> 4) & 15) << 12 | (v & 15) << 4;
          break;
        case 14:
        case 16:
        case 30:
          back = (v >> 5) << 21 | ((v >> 2) & 7) << 13 | (v & 3) << 6;
          break;
        case 25:
        case 26:
          // Exchanging red and blue a second time restores the order.
          back = B(v) << 16 | G(v) << 8 | R(v);
          break;
        case 28:
          // Bit 15 is ignored, because the exact transparency comes back from the plane.
          back = ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
          break;
        case 3:
          back = v & 0xFFFFFF;
          break;
      }
      // A negative answer stands for no plane and leaves the word opaque.
      if (plane >= 0) back |= static_cast<uint32_t>(plane) << 24;
      ASSERT_EQ(back, words[i]) << i;
    }
    Pix_FreePixels(&s);
  }
}

TEST_F(ConvertTest, APlaneThatCannotBeHadLeavesTheSurfaceAlone) {
  // Caller memory without a plane: the plane cannot be added.
  uint32_t words[4] = {0xFF000000, 0x00112233, 0x80445566, 0x00778899};
  PixelSurface s;
  Pix_InitSurface(&s, &registry_);
  Pix_SetFormat(&s, 2);
  Pix_SetSize(&s, 2, 2);
  Pix_AttachPixels(&s, words, nullptr, nullptr);
  // The refusal has to come before any pixel is narrowed, because the caller still reads this
  // memory as 32-bit words.
  EXPECT_EQ(Pix_ConvertFormat(&s, 8), 0);
  EXPECT_EQ(s.format_code, 2);
  EXPECT_EQ(words[1], 0x00112233u);
  // Without plane the narrowing works in the caller's memory.
  EXPECT_EQ(Pix_ConvertFormat(&s, 10), 1);
  EXPECT_EQ(s.format_code, 10);
  // The first word has a transparency of 255, which becomes the transparent value 0 of format 10.
  EXPECT_EQ(Get(&s, 0, 0), 0u);
  EXPECT_EQ(Get(&s, 1, 0), ((0x11u >> 3) << 11) | ((0x22u >> 2) << 5) | 0x20 | (0x33u >> 3));

  // Engine buffers when the heap has no page left for the plane.
  Make(&s, 2, 64, 64);
  Put(&s, 5, 5, 0x00ABCDEF);
  Mem_SetMoveOnAllocate(0);
  // The sizes go down so that smaller blocks fill the gaps left by larger ones. A plane of 64 x 64
  // bytes takes 4096, the last size to be used up.
  std::vector<MemHandle> hog;
  for (int32_t size : {1 << 20, 1 << 16, 4096}) {
    while (MemHandle h = Mem_NewBuffer(size)) hog.push_back(h);
  }
  EXPECT_EQ(Pix_ConvertFormat(&s, 8), 0);
  EXPECT_EQ(s.format_code, 2);
  EXPECT_EQ(s.plane, nullptr);
  EXPECT_EQ(Get(&s, 5, 5), 0x00ABCDEFu);
  PixelSurface copy;
  // A copy that cannot get its memory must fail too and end up without storage, so there is
  // nothing to free.
  EXPECT_EQ(Pix_MakeCopy(&copy, 2, 64, 64, &s), 0);
  EXPECT_EQ(copy.flags & PIX_STORAGE_MASK, PIX_STORAGE_NONE);
  for (MemHandle h : hog) Mem_FreeBuffer(h);
  // With the memory back, the same conversion goes through, which shows that the failed attempt
  // left the surface fit for use.
  EXPECT_EQ(Pix_ConvertFormat(&s, 8), 1);
  EXPECT_EQ(GetPlane(&s, 5, 5), 0);
  Pix_FreePixels(&s);
}

TEST_F(ConvertTest, SwapRedBlueAndThePacker) {
  uint32_t words[6] = {0x01020304, 0xFF0A0B0C, 0x80FFFFFF, 0, 0x00F80000, 0x000000F8};
  uint8_t plane[6];
  // 99 is no transparency value in the words above, so it marks plane bytes that were not written.
  std::memset(plane, 99, sizeof plane);
  uint32_t copy[6];
  std::memcpy(copy, words, sizeof words);
  // Works in place on 3 x 2 pixels, so `copy` is restored from `words` before each further call.
  // Source 2 moves transparency into the plane and clears the top byte.
  Pix_SwapRedBlue(2, 3, 2, reinterpret_cast<uint8_t*>(copy), plane, 25);
  EXPECT_EQ(copy[0], 0x00040302u);
  EXPECT_EQ(copy[1], 0x000C0B0Au);
  EXPECT_EQ(plane[1], 255);
  EXPECT_EQ(plane[2], 128);
  std::memcpy(copy, words, sizeof words);
  std::memset(plane, 99, sizeof plane);
  Pix_SwapRedBlue(1, 3, 2, reinterpret_cast<uint8_t*>(copy), plane, 25);
  EXPECT_EQ(copy[1], 0x000C0B0Au);
  EXPECT_EQ(plane[1], 99);  // source 1 writes no plane

  // The packer: rows of 3 pixels become rows of 8 bytes.
  std::memcpy(copy, words, sizeof words);
  auto* bytes = reinterpret_cast<uint8_t*>(copy);
  // Packs in place and answers the address just behind the packed rows. Three 16-bit pixels are
  // padded to 8 bytes, so two rows end at byte 16.
  uint8_t* end = Ras_PackPixels32To16(2, 3, 2, bytes, plane);
  EXPECT_EQ(end, bytes + 16);
  uint16_t out[8];
  std::memcpy(out, bytes, 16);
  // Red 2, green 3 and blue 4 all vanish when cut to five bits, and the transparency of 1 is
  // enough to set bit 15.
  EXPECT_EQ(out[0], 0x8000u);  // only the transparency bit survives
  EXPECT_EQ(out[1], 0x8000u | (0x0Au >> 3) << 10 | (0x0Bu >> 3) << 5 | (0x0Cu >> 3));
  EXPECT_EQ(out[4], 0x0000u);  // second row starts at byte 8
  EXPECT_EQ(out[5], 0x7C00u);  // red only
  EXPECT_EQ(out[6], 0x001Fu);  // blue only
  EXPECT_EQ(plane[0], 1);
  EXPECT_EQ(plane[3], 0);
  std::memcpy(copy, words, sizeof words);
  // With source 1 the packer writes 0 into the plane, where Pix_SwapRedBlue leaves the plane
  // untouched.
  Ras_PackPixels32To16(1, 3, 2, bytes, plane);
  EXPECT_EQ(plane[0], 0);
  std::memcpy(copy, words, sizeof words);
  // An unsupported code answers the start address, meaning no bytes were packed, and the pixels
  // stay as they were.
  EXPECT_EQ(Ras_PackPixels32To16(6, 3, 2, bytes, plane), bytes);  // other codes: nothing
  EXPECT_EQ(copy[0], words[0]);
}

TEST_F(ConvertTest, DebugPngWritesASurface) {
  PixelSurface s;
  Make(&s, 8, 4, 3);
  Rect all = {0, 0, 4, 3};
  // 0xF800 is full red in 5-6-5. The debug reader widens it to 0xFF, unlike the plain shift in
  // ModelPixel, which would give 0xF8.
  Pix_FillRect(&s, &all, 0xF800);
  Rect corner = {0, 0, 1, 1};
  // Clearing makes the one corner pixel fully transparent, so it reads back with 255 in the top
  // byte.
  Pix_ClearRect(&s, &corner);
  EXPECT_EQ(PixDebug_ReadPixel(&s, 1, 1), 0x00FF0000u);
  EXPECT_EQ(PixDebug_ReadPixel(&s, 0, 0), 0xFF000000u);
  std::string path = testing::TempDir() + "imaging_debug.png";
  EXPECT_EQ(PixDebug_WritePng(&s, path.c_str()), 1);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Starts as zeros, so a short read cannot pass for a signature. A PNG file has the letter P as
  // its second byte.
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(signature[1], 'P');
  Pix_FreePixels(&s);
}

}  // namespace
