// Shared helpers of the decoder tests: the six decoder tables, a driver that
// feeds a file whole, byte by byte or with the length unknown (each call
// sees a fresh copy of exactly the bytes received, so a read past them
// fails under the address sanitizer and a kept address goes stale), frame
// snapshots, and readers of the reference files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "imaging/bmp_decoder.h"
#include "imaging/decoded_image.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/mng_decoder.h"
#include "imaging/png_decoder.h"
#include "imaging/tests/pixel_test_util.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string SourceDir() {
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}

inline std::string FixtureDir() {
  return SourceDir() + "/imaging/tests/data/";
}

// The outside test suites' folder: LARK_TESTDATA as the build set it, else
// ../shared/testdata beside the repository.
inline std::string TestDataDir() {
  if (const char* dir = std::getenv("LARK_TESTDATA"); dir && *dir) return dir;
  return SourceDir() + "/../shared/testdata";
}

// PngSuite's folder with a trailing "/", or "" when it is missing.
inline std::string PngSuiteDir() {
  std::string path = TestDataDir() + "/pngsuite/";
  return std::ifstream(path + "basn0g01.png").good() ? path : "";
}

// The line a test needing PngSuite skips with when it is missing.
inline std::string PngSuiteMissing() {
  return "skipped: the pngsuite suite is missing (no " + TestDataDir() +
         "/pngsuite); set LARK_TESTDATA to the folder that holds pngsuite/ (see README.md)";
}

// How a file reaches the decoder.
enum class Feed {
  kWhole,        // every byte at once, length known
  kByteByByte,   // one more byte per call, length known
  kUnknownSize,  // one more byte per call, length unknown until the last
  kChunks,       // 97 more bytes per call, length known
};

// One decoded frame: words as the decoder left them.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  uint32_t flags = 0;
  int32_t duration = 0;
  int32_t ready_rows = 0;
  std::vector<uint32_t> words;  // 32-bit formats only
  bool operator==(const Frame& o) const {
    return width == o.width && height == o.height && format == o.format && words == o.words &&
           duration == o.duration && ((flags ^ o.flags) & PIX_FLAG_COMPLETE) == 0;
  }
};

struct Decoded {
  int result = -1;  // the last decode result; bit 2 depends on where the data was cut
  int32_t width = 0;
  int32_t height = 0;
  int32_t loop_count = 0;
  int32_t end_action = 0;
  std::vector<Frame> frames;
  bool operator==(const Decoded& o) const {
    return (result | IMG_DECODE_FRAME_READY) == (o.result | IMG_DECODE_FRAME_READY) &&
           width == o.width && height == o.height && loop_count == o.loop_count &&
           end_action == o.end_action && frames == o.frames;
  }
};

inline Frame Snapshot(MemHandle image, int32_t n) {
  Frame f;
  PixelSurface* s = Img_LockFrame(image, n);
  if (s == nullptr) return f;
  f.width = s->width;
  f.height = s->height;
  f.format = s->format_code;
  f.flags = s->flags;
  f.duration = s->duration;
  f.ready_rows = s->ready_rows;
  uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
  if (pixels && s->format && s->format->bytes_per_pixel == 4) {
    for (int32_t y = 0; y < s->height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(y) * s->stride);
      f.words.insert(f.words.end(), row, row + s->width);
    }
  }
  Pix_Unlock(s);
  Img_UnlockFrame(image, n);
  return f;
}

// Decodes `file` with `funcs` fed as `feed`; the image is destroyed after
// its frames were copied out.
inline Decoded DecodeWith(const ImageDecoderFuncs* funcs, ImageFormatTable* table,
                          const Bytes& file, Feed feed, int32_t max_width = -1,
                          int32_t max_height = -1) {
  Decoded out;
  MemHandle image = Img_Create(table);
  MemHandle state = funcs->create(funcs);
  if (image == nullptr || state == nullptr) return out;
  const auto n = static_cast<int32_t>(file.size());
  int result = IMG_DECODE_PROGRESS;
  auto call = [&](int32_t available, int32_t total) {
    Bytes copy(file.begin(), file.begin() + available);  // moves the buffer every call
    result = Img_CallDecode(state, image, copy.data(), available, total, max_width, max_height);
  };
  int32_t step = feed == Feed::kChunks ? 97 : 1;
  if (feed != Feed::kWhole) {
    for (int32_t k = 0; k < n && !(result & IMG_DECODE_FINISHED); k += step) {
      call(k, feed == Feed::kUnknownSize ? -1 : n);
    }
  }
  // All bytes: call again while the decoder asks to.
  for (int i = 0; i < 10000 && !(result & IMG_DECODE_FINISHED); ++i) {
    call(n, n);
    if (result == IMG_DECODE_NEED_DATA) break;
  }
  out.result = result;
  DecodedImage* record = Img_LockRecord(image);
  out.width = record->width;
  out.height = record->height;
  out.loop_count = record->loop_count;
  out.end_action = record->end_action;
  int32_t frames = record->frame_count;
  Img_UnlockRecord(image);
  for (int32_t k = 0; k < frames; ++k) out.frames.push_back(Snapshot(image, k));
  Img_CallDestroy(state);
  Img_Destroy(image);
  return out;
}

// A reference picture: 0x00RRGGBB words, or kRefTransparent where alpha is 0.
inline constexpr uint32_t kRefTransparent = 0xFF000000u;

struct Reference {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> words;
};

// Reads a PAM file (depth 1 to 4, maxval 255 or 1).
inline Reference ReadPam(const std::string& path) {
  Reference ref;
  Bytes file = ReadFile(path);
  std::string text(file.begin(), file.end());
  size_t end = text.find("ENDHDR\n");
  if (text.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return ref;
  auto field = [&](const char* name) {
    size_t at = text.find(name);
    return at < end ? std::atoi(text.c_str() + at + std::string(name).size()) : 0;
  };
  ref.width = field("WIDTH ");
  ref.height = field("HEIGHT ");
  int depth = field("DEPTH ");
  int maxval = field("MAXVAL ");
  const uint8_t* p = file.data() + end + 7;
  size_t count = static_cast<size_t>(ref.width) * ref.height;
  if (file.size() < end + 7 + count * depth) return Reference{};
  for (size_t i = 0; i < count; ++i, p += depth) {
    auto level = [&](int v) { return static_cast<uint32_t>(maxval == 1 ? v * 255 : v); };
    uint32_t r, g, b, a = 255;
    if (depth <= 2) {
      r = g = b = level(p[0]);
      if (depth == 2) a = level(p[1]);
    } else {
      r = level(p[0]);
      g = level(p[1]);
      b = level(p[2]);
      if (depth == 4) a = level(p[3]);
    }
    ref.words.push_back(a == 0 ? kRefTransparent : r << 16 | g << 8 | b);
  }
  return ref;
}

// Compares a frame with a reference: transparent exactly where the
// reference is, the same colour elsewhere. Answers the mismatches.
inline int CountMismatches(const Frame& frame, const Reference& ref) {
  if (frame.width != ref.width || frame.height != ref.height ||
      frame.words.size() != ref.words.size()) {
    return -1;
  }
  int bad = 0;
  for (size_t i = 0; i < ref.words.size(); ++i) {
    uint32_t ours = frame.words[i];
    bool transparent = (ours >> 24) == 255;
    if (ref.words[i] == kRefTransparent ? !transparent : ours != ref.words[i]) ++bad;
  }
  return bad;
}

// A file that must fail clearly when cut or damaged.
struct BadInputCase {
  const char* name;  // a file name
  char format;       // g j p m b w
};

// The six tables over one format table and registry; moves blocks at every
// allocation so that an address kept across a call fails.
class DecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    Pix_InitFormatRegistry(&registry_);
    Img_InitFormatTable(&table_, &registry_);
    Img_GifInitFuncs(&gif_);
    Img_JpegInitFuncs(&jpeg_);
    Img_PngInitFuncs(&png_);
    Img_MngInitFuncs(&mng_, &png_, &jpeg_);
    Img_WbmpInitFuncs(&wbmp_);
    Img_BmpInitFuncs(&bmp_);
    Mem_SetMoveOnAllocate(1);
  }
  void TearDown() override {
    Mem_SetMoveOnAllocate(0);
    Img_BmpTermFuncs(&bmp_);
    Img_WbmpTermFuncs(&wbmp_);
    Img_MngTermFuncs(&mng_);
    Img_PngTermFuncs(&png_);
    Img_JpegTermFuncs(&jpeg_);
    Img_GifTermFuncs(&gif_);
  }

  Decoded Decode(const ImageDecoderFuncs* funcs, const Bytes& file, Feed feed = Feed::kWhole,
                 int32_t max_width = -1, int32_t max_height = -1) {
    return DecodeWith(funcs, &table_, file, feed, max_width, max_height);
  }

  // Whole and byte by byte (and with the length unknown) must agree.
  Decoded DecodeEveryWay(const ImageDecoderFuncs* funcs, const Bytes& file, int32_t max_width = -1,
                         int32_t max_height = -1) {
    Decoded whole = Decode(funcs, file, Feed::kWhole, max_width, max_height);
    for (Feed feed : {Feed::kByteByByte, Feed::kUnknownSize, Feed::kChunks}) {
      Decoded split = Decode(funcs, file, feed, max_width, max_height);
      EXPECT_TRUE(split == whole) << "feed " << static_cast<int>(feed) << ": result "
                                  << split.result << " vs " << whole.result << ", frames "
                                  << split.frames.size() << " vs " << whole.frames.size();
    }
    return whole;
  }

  // The decoder of a format letter: g j p m b w.
  const ImageDecoderFuncs* Funcs(char format) {
    return format == 'g'   ? &gif_.funcs
           : format == 'j' ? &jpeg_
           : format == 'p' ? &png_
           : format == 'm' ? &mng_.funcs
           : format == 'b' ? &bmp_
                           : &wbmp_;
  }

  // Cut anywhere and damaged: each file of `dir` fails clearly or ends inside
  // its data.
  void ExpectBadInputFailsClearly(const std::string& dir, const std::vector<BadInputCase>& cases,
                                  TestRandom* random) {
    for (const BadInputCase& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes file = ReadFile(dir + c.name);
      ASSERT_FALSE(file.empty());
      const ImageDecoderFuncs* funcs = Funcs(c.format);
      // Cut anywhere and delivered whole: a clear failure (MNG: an end at a
      // chunk boundary is a normal end; BMP: the last row's padding may go).
      size_t last_cut = c.format == 'b' ? file.size() - 3 : file.size();
      for (size_t cut = 0; cut < last_cut; cut += 1 + file.size() / 97) {
        Bytes part(file.begin(), file.begin() + cut);
        Decoded d = Decode(funcs, part);
        if (c.format == 'm') {
          EXPECT_TRUE(d.result & IMG_DECODE_FINISHED) << cut;
        } else {
          EXPECT_EQ(d.result & IMG_DECODE_ERROR, IMG_DECODE_ERROR) << cut;
        }
      }
      // Damaged bytes: the decoder ends one way or another, inside its data.
      for (int round = 0; round < 40; ++round) {
        Bytes damaged = file;
        for (int k = 0; k < 1 + round % 4; ++k) {
          damaged[random->Below(static_cast<int32_t>(damaged.size()))] =
              static_cast<uint8_t>(random->Next());
        }
        Decoded d = Decode(funcs, damaged, round % 8 == 0 ? Feed::kChunks : Feed::kWhole);
        EXPECT_TRUE(d.result & IMG_DECODE_FINISHED) << round;
      }
    }
  }

  PixelFormatRegistry registry_;
  ImageFormatTable table_;
  GifDecoderFuncs gif_;
  ImageDecoderFuncs jpeg_;
  ImageDecoderFuncs png_;
  MngDecoderFuncs mng_;
  ImageDecoderFuncs wbmp_;
  ImageDecoderFuncs bmp_;
};

// The tests over PngSuite files (one of the outside suites): skipped when it
// is missing. The build runs them as their own CTest test (SUITE_TESTS).
class PngSuiteTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    dir_ = PngSuiteDir();
    if (dir_.empty()) GTEST_SKIP() << PngSuiteMissing();
  }
  std::string dir_;  // with a trailing "/"
};
