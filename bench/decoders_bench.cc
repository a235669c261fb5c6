// Decode time of a large PNG and a large JPEG, through our decoders and
// through libpng and libjpeg called directly on the same bytes with the same
// output (32-bit words in a freshly allocated frame, as every decode makes
// one): the ratio is the wrappers' cost. Also a large animated GIF. Files are
// made in memory at start.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// After <cstdio>: libjpeg's header needs size_t and FILE.
#include <jpeglib.h>
#include <png.h>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "imaging/decoded_image.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 2000, kHeight = 1500;

// Lives for the whole process as a static in Setup, since the format table is initialised with a
// pointer to the registry beside it.
struct Tables {
  PixelFormatRegistry registry;
  ImageFormatTable table;
  GifDecoderFuncs gif;
  ImageDecoderFuncs jpeg, png;
};

// Builds the heap first, then the registry, then the table that refers to it, then the decoder
// entries. Later calls only return the pointer, so calling it inside a timed loop costs next to
// nothing.
Tables* Setup() {
  static Tables* tables = [] {
    // The largest heap the engine allows (32767 pages).
    MemRegion region = {nullptr, 32767 * 4096};
    if (Mem_InitHeapOverRegions(&region, -1) == nullptr) std::abort();
    static Tables t;
    Pix_InitFormatRegistry(&t.registry);
    Img_InitFormatTable(&t.table, &t.registry);
    Img_GifInitFuncs(&t.gif);
    Img_JpegInitFuncs(&t.jpeg);
    Img_PngInitFuncs(&t.png);
    return &t;
  }();
  return tables;
}

// A photo-like RGB picture: smooth gradients with some texture.
const Bytes& Picture() {
  static Bytes rgb = [] {
    Bytes p(static_cast<size_t>(kWidth) * kHeight * 3);
    // A fixed seed and unsigned wraparound give the same texture on each run.
    uint32_t noise = 1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        uint8_t* px = &p[(static_cast<size_t>(y) * kWidth + x) * 3];
        // noise >> 29 leaves the top three bits, 0 to 7. The sum may pass 255 and wrap: at x =
        // 1999 the gradient is 254, and with noise 7 the byte becomes 261 - 256 = 5.
        px[0] = static_cast<uint8_t>(x * 255 / kWidth + (noise >> 29));
        px[1] = static_cast<uint8_t>(y * 255 / kHeight);
        // Squares of 40 pixels alternate between adding 0 and 30. The diagonal ramp wraps as well,
        // starting again from 0 where x + y reaches 2048.
        px[2] = static_cast<uint8_t>((x + y) / 8 + ((x / 40 + y / 40) % 2) * 30);
      }
    }
    return p;
  }();
  return rgb;
}

const Bytes& PngFile() {
  static Bytes file = [] {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call writes into a
    // buffer of that size. A row stride of 0 means rows packed without gaps.
    png_image_write_to_memory(&image, nullptr, &size, 0, Picture().data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, Picture().data(), 0, nullptr);
    // size now holds the bytes really written, so the buffer is cut to match.
    out.resize(size);
    return out;
  }();
  return file;
}

const Bytes& JpegFile() {
  static Bytes file = [] {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager has to be in place before the compressor is created, since creation can
    // already report errors through it.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed. It belongs to the
    // caller, hence the free below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults are chosen from in_color_space, so that must be set first; the quality call
    // then adjusts the tables set up here.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(&Picture()[cinfo.next_scanline * kWidth * 3]);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress, so the copy has to wait for it.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
  }();
  return file;
}

// GIF with a standard LZW coder (8-bit codes, clear when the table is full).
void GifLzw(const uint8_t* pixels, size_t n, Bytes* out) {
  const int m = 8, clear = 256;
  // Indexed by prefix code * 256 + next pixel, it gives the code of the longer string, or -1 if
  // that string has none yet.
  std::vector<int16_t> dict(4096 * 256, -1);
  Bytes data;
  uint32_t bits = 0;
  // Codes begin 9 bits wide. 256 is clear and 257 is end, so the first free code is 258.
  int count = 0, size = m + 1, next = clear + 2;
  auto emit = [&](int code) {
    // Codes are packed from the lowest bit up. At most 7 bits are left over between calls, so with
    // a 12-bit code no more than 19 are held.
    bits |= static_cast<uint32_t>(code) << count;
    count += size;
    while (count >= 8) {
      data.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  emit(clear);
  int prefix = pixels[0];
  for (size_t i = 1; i < n; ++i) {
    int c = pixels[i];
    int16_t& slot = dict[static_cast<size_t>(prefix) * 256 + c];
    if (slot >= 0) {
      prefix = slot;
      continue;
    }
    // The longest known string ends here: its code goes out and the string plus c gets a new one.
    // Pixels 5 5 5 5 give 5, then 258 for "5 5", then the final 5.
    emit(prefix);
    slot = static_cast<int16_t>(next++);
    // A decoder adds each entry one code later than this coder, so the width grows once next
    // passes the power of two: after code 512 is assigned, not 511.
    if (next > (1 << size) && size < 12) ++size;
    if (next == 4096) {
      // The clear code must go out at the old width, before size drops back to 9 bits.
      emit(clear);
      std::fill(dict.begin(), dict.end(), -1);
      size = m + 1;
      next = clear + 2;
    }
    prefix = c;
  }
  emit(prefix);
  emit(clear + 1);
  // Bits left over fill one last byte, padded with zeros.
  if (count > 0) data.push_back(static_cast<uint8_t>(bits));
  out->push_back(m);
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t k = std::min<size_t>(255, data.size() - at);
    out->push_back(static_cast<uint8_t>(k));
    out->insert(out->end(), data.begin() + at, data.begin() + at + k);
  }
  out->push_back(0);
}

constexpr int kGifWidth = 480, kGifHeight = 360, kGifFrames = 60;

const Bytes& GifFile() {
  static Bytes file = [] {
    // Sizes are stored low byte first: 480 becomes 224, 1 and 360 becomes 104, 1. The low three
    // bits of 0xF7 announce the 256 palette entries added next.
    Bytes b = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               kGifWidth & 255,
               kGifWidth >> 8,
               kGifHeight & 255,
               kGifHeight >> 8,
               0xF7,
               0,
               0};
    for (int i = 0; i < 256; ++i) {
      b.insert(b.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                         static_cast<uint8_t>(i * 7)});
    }
    b.insert(b.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                       0, 0, 0});
    Bytes frame(static_cast<size_t>(kGifWidth) * kGifHeight);
    for (int k = 0; k < kGifFrames; ++k) {
      for (int y = 0; y < kGifHeight; ++y) {
        for (int x = 0; x < kGifWidth; ++x) {
          // The centre of the rings moves three pixels right per frame, so successive frames
          // differ. Values above 255 wrap, which repeats the rings outwards.
          int dx = x - kGifWidth / 2 - k * 3, dy = y - kGifHeight / 2;
          frame[static_cast<size_t>(y) * kGifWidth + x] =
              static_cast<uint8_t>((dx * dx + dy * dy) / 64 + ((x / 16) % 3));
        }
      }
      // Each frame stays up for 4 hundredths of a second; the delay is stored low byte first.
      b.insert(b.end(), {0x21, 0xF9, 4, 0x04, 4, 0, 0, 0});
      b.insert(b.end(), {0x2C, 0, 0, 0, 0, kGifWidth & 255, kGifWidth >> 8, kGifHeight & 255,
                         kGifHeight >> 8, 0});
      GifLzw(frame.data(), frame.size(), &b);
    }
    b.push_back(0x3B);
    return b;
  }();
  return file;
}

int DecodeOurs(const ImageDecoderFuncs* funcs, const Bytes& file) {
  Tables* t = Setup();
  MemHandle image = Img_Create(&t->table);
  MemHandle state = Img_CallCreate(funcs);
  auto n = static_cast<int32_t>(file.size());
  int result = IMG_DECODE_PROGRESS;
  // Decode is called again with the whole file until it sets the finished bit; the limit of 1000
  // keeps a decoder that never does so from hanging the run.
  for (int i = 0; i < 1000 && !(result & IMG_DECODE_FINISHED); ++i) {
    result = Img_CallDecode(state, image, file.data(), n, n, -1, -1);
  }
  // The count must be read before the image is destroyed.
  int32_t frames = Img_FrameCount(image);
  Img_CallDestroy(state);
  Img_Destroy(image);
  if ((result & 3) == IMG_DECODE_ERROR) std::abort();  // BMP adds bit 2
  return frames;
}

void BM_Png(benchmark::State& state, bool ours) {
  Setup();
  // The file is made on first use, here, so encoding it stays outside the timing.
  const Bytes& file = PngFile();
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(DecodeOurs(&Setup()->png, file));
      continue;
    }
    // new[] without an initialiser leaves the bytes unset, so the reference pays for the
    // allocation but not for clearing.
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(kWidth) * kHeight * 4]);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
    // Reading the header fills in the file's own format; overwriting it afterwards asks libpng to
    // convert to four bytes per pixel.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, out.get(), 0, nullptr)) std::abort();
    benchmark::DoNotOptimize(out.get());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Jpeg(benchmark::State& state, bool ours) {
  Setup();
  const Bytes& file = JpegFile();
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(DecodeOurs(&Setup()->jpeg, file));
      continue;
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(kWidth) * kHeight * 4]);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output colour space and jpeg_start_decompress acts on it,
    // so the change has to fall between the two.
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    // jpeg_read_scanlines advances output_scanline, which also places the next row. All rows must
    // be read before jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.get() + static_cast<size_t>(cinfo.output_scanline) * kWidth * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Gif(benchmark::State& state) {
  Setup();
  const Bytes& file = GifFile();
  for (auto _ : state) {
    // Checking the frame count keeps a decode that stopped early from passing as a fast one.
    if (DecodeOurs(&Setup()->gif.funcs, file) != kGifFrames) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kGifWidth * kGifHeight * kGifFrames);
}

// Each pair shares its name up to the slash; the captured flag picks our decoder or the library.
BENCHMARK_CAPTURE(BM_Png, larkspan, true)
    ->Name("png_2000x1500/larkspan")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Png, reference, false)
    ->Name("png_2000x1500/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Jpeg, larkspan, true)
    ->Name("jpeg_2000x1500/larkspan")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Jpeg, reference, false)
    ->Name("jpeg_2000x1500/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif)->Name("gif_480x360x60/larkspan")->Unit(benchmark::kMillisecond);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS();
