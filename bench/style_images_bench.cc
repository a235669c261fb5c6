// Images through the page path: a large JPEG decoded by the page's image
// records in service steps, the decoded frame scaled and drawn through the
// frame drawing wrappers, and an animated GIF stepped frame by frame. Each
// case runs against its peer in the same run: the decoder, the pixel copy
// or the decoder's frame steps called directly, so the ratio is what the
// page path costs on top.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// After <cstdio>: libjpeg's header needs size_t and FILE.
#include <jpeglib.h>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "net/mime.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/images/tests/gif_writer.h"
#include "style/images/tests/memory_host.h"

namespace {

constexpr int kJpegWidth = 1600, kJpegHeight = 1200;
constexpr int kGifSide = 240, kGifFrames = 24;

MemoryImages* World() {
  static MemoryImages* world = [] {
    MemRegion region = {nullptr, 32767 * 4096};  // 128 MB, room for the largest images
    if (Mem_InitHeapOverRegions(&region, -1) == nullptr) std::abort();
    auto* w = new MemoryImages{};
    MemImages_Init(w);
    w->viewport = {0, 0, kJpegWidth, kJpegHeight};
    return w;
  }();
  return world;
}

// A photo-like picture: gradients and a checker, baseline JPEG at 85.
const std::vector<uint8_t>& Jpeg() {
  static std::vector<uint8_t> file = [] {
    std::vector<uint8_t> row(size_t(kJpegWidth) * 3);
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kJpegWidth;
    c.image_height = kJpegHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < kJpegHeight; ++y) {
      for (int x = 0; x < kJpegWidth; ++x) {
        row[size_t(x) * 3] = uint8_t(x * 255 / kJpegWidth);
        row[size_t(x) * 3 + 1] = uint8_t(y * 255 / kJpegHeight);
        row[size_t(x) * 3 + 2] = uint8_t(((x / 50 + y / 50) % 2) * 120 + (x + y) / 20);
      }
      JSAMPROW line = row.data();
      jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
  }();
  return file;
}

// A looping animation of a moving band, 60 ms a frame.
const std::string& Gif() {
  static std::string file = [] {
    std::vector<imgtest::GifFrame> frames;
    for (int k = 0; k < kGifFrames; ++k) {
      imgtest::GifFrame f{kGifSide, kGifSide, 6, std::vector<uint8_t>(size_t(kGifSide) * kGifSide)};
      for (int y = 0; y < kGifSide; ++y) {
        for (int x = 0; x < kGifSide; ++x) f.pixels[size_t(y) * kGifSide + x] = uint8_t(((x + k * 10) / 20 + y / 30) % 4);
      }
      frames.push_back(std::move(f));
    }
    return imgtest::MakeGif(kGifSide, kGifSide, frames, 0);
  }();
  return file;
}

void Serve(MemoryImages* w, const uint8_t* bytes, size_t size, int32_t type) {
  w->bytes = bytes;
  w->size = int32_t(size);
  w->type = type;
}

// Requests the served image on a fresh page and steps it until decoded.
CellRef LoadThroughPage(MemoryImages* w, PageObject* page) {
  if (!MemImages_OpenPage(w, page)) std::abort();
  StrAtom url = Str_AtomFromCStr("http://bench/image");
  const CellRef use = Paint_RequestImage(page, url, 1, 0, 0);
  Str_AtomRelease(url);
  MemImages_Feed(w, -1);
  while (!(Paint_Image(page, Paint_UseRecord(page, use))->flags & (IMG_REC_DECODED | IMG_REC_FAILED)))
    Paint_StepPageImages(page);
  return use;
}

void JpegDecodeThroughPage(benchmark::State& state) {
  MemoryImages* w = World();
  Serve(w, Jpeg().data(), Jpeg().size(), MIME_IMAGE_JPEG);
  for (auto _ : state) {
    PageObject page;
    const CellRef use = LoadThroughPage(w, &page);
    benchmark::DoNotOptimize(use);
    MemImages_ClosePage(w, &page);
  }
}

void JpegDecodeDirect(benchmark::State& state) {
  MemoryImages* w = World();
  const std::vector<uint8_t>& file = Jpeg();
  const int32_t n = int32_t(file.size());
  for (auto _ : state) {
    int32_t width = 0, height = 0;
    Img_CallSniff(&w->jpeg, file.data(), n, n, -1, -1, &width, &height);
    MemHandle image = Img_Create(&w->services.formats);
    MemHandle decoder = Img_CallCreate(&w->jpeg);
    while (!(Img_CallDecode(decoder, image, file.data(), n, n, width, height) & IMG_DECODE_FINISHED)) {
    }
    Img_CallDestroy(decoder);
    Img_ConvertFrames(image);
    Img_Destroy(image);
  }
}

UiPlatformTable* NoDrawing() {
  static UiPlatformTable table = [] {
    UiPlatformTable t{};
    t.blit_surface = [](CFrameViewWnd*, HDC, PixelSurface* s, const Rect*, int32_t, int32_t) {
      benchmark::DoNotOptimize(s);
    };
    return t;
  }();
  return &table;
}

// The decoded JPEG drawn at half its size: a temporary scaled copy within
// the pixel budget, blitted.
void JpegDrawHalfThroughPage(benchmark::State& state) {
  MemoryImages* w = World();
  Serve(w, Jpeg().data(), Jpeg().size(), MIME_IMAGE_JPEG);
  PageObject page;
  const CellRef use = LoadThroughPage(w, &page);
  ViewDrawState view{NoDrawing(), nullptr, nullptr};
  FrameDrawState frame{};
  frame.view = &view;
  frame.clip = frame.visible = {0, 0, kJpegWidth, kJpegHeight};
  const ImageDrawTarget target = {&frame, nullptr};
  const Rect box = {0, 0, kJpegWidth / 2, kJpegHeight / 2};
  for (auto _ : state) {
    if (Paint_DrawImageFrame(&page, &target, use, &box) != IMG_DRAW_OK) state.SkipWithError("draw");
  }
  MemImages_ClosePage(w, &page);
}

void JpegDrawHalfDirect(benchmark::State& state) {
  MemoryImages* w = World();
  Serve(w, Jpeg().data(), Jpeg().size(), MIME_IMAGE_JPEG);
  PageObject page;
  const CellRef use = LoadThroughPage(w, &page);
  MemHandle image = Paint_Image(&page, Paint_UseRecord(&page, use))->image;
  for (auto _ : state) {
    PixelSurface* source = Img_LockFrame(image, 0);
    PixelSurface copy;
    Pix_InitSurface(&copy, source->registry);
    Pix_MakeCopy(&copy, source->format_code, kJpegWidth / 2, kJpegHeight / 2, source);
    benchmark::DoNotOptimize(copy.pixels);
    Pix_FreePixels(&copy);
    Img_UnlockFrame(image, 0);
  }
  MemImages_ClosePage(w, &page);
}

// One animation frame per iteration: the clock moves to the frame's due
// time and the page steps until the next frame shows (decoding two frames
// ahead and releasing the ones behind).
void GifFrameThroughPage(benchmark::State& state) {
  MemoryImages* w = World();
  Serve(w, reinterpret_cast<const uint8_t*>(Gif().data()), Gif().size(), MIME_IMAGE_GIF);
  PageObject page;
  if (!MemImages_OpenPage(w, &page)) std::abort();
  StrAtom url = Str_AtomFromCStr("http://bench/anim");
  const CellRef use = Paint_RequestImage(&page, url, 1, 0, 0);
  Str_AtomRelease(url);
  Paint_MarkImageNeeded(&page, use);
  MemImages_Feed(w, -1);
  MemHandle image = Paint_Image(&page, Paint_UseRecord(&page, use))->image;
  for (auto _ : state) {
    const int32_t before = Img_FrameCount(image) > 0 ? Img_LockRecord(image)->current_frame : -1;
    if (Img_FrameCount(image) > 0) Img_UnlockRecord(image);
    for (;;) {
      const int32_t wake = Paint_StepPageImages(&page);
      if (wake > 0 && wake != IMG_WAKE_IDLE) w->now += uint32_t(wake);
      const int32_t now = Img_FrameCount(image) > 0 ? Img_LockRecord(image)->current_frame : -1;
      if (Img_FrameCount(image) > 0) Img_UnlockRecord(image);
      if (now != before && now >= 0) break;
      if (wake == IMG_WAKE_IDLE) {
        state.SkipWithError("animation stopped");
        break;
      }
    }
  }
  MemImages_ClosePage(w, &page);
}

// The decoder alone, frame after frame, starting again after the last.
void GifFrameDirect(benchmark::State& state) {
  MemoryImages* w = World();
  const auto* bytes = reinterpret_cast<const uint8_t*>(Gif().data());
  const int32_t n = int32_t(Gif().size());
  MemHandle image = Img_Create(&w->services.formats);
  MemHandle decoder = Img_CallCreate(&w->gif.funcs);
  for (auto _ : state) {
    int result;
    while (!((result = Img_CallDecode(decoder, image, bytes, n, n, kGifSide, kGifSide)) &
             (IMG_DECODE_FRAME_READY | IMG_DECODE_FINISHED))) {
    }
    if (result & IMG_DECODE_FINISHED) {
      Img_CallDestroy(decoder);
      Img_Clear(image);
      decoder = Img_CallCreate(&w->gif.funcs);
    }
  }
  Img_CallDestroy(decoder);
  Img_Destroy(image);
}

BENCHMARK(JpegDecodeThroughPage)->Name("jpeg_1600x1200_decode/larkspan")->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDecodeDirect)->Name("jpeg_1600x1200_decode/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDrawHalfThroughPage)->Name("jpeg_draw_at_half/larkspan")->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDrawHalfDirect)->Name("jpeg_draw_at_half/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(GifFrameThroughPage)->Name("gif_240x240_frame/larkspan")->Unit(benchmark::kMicrosecond);
BENCHMARK(GifFrameDirect)->Name("gif_240x240_frame/reference")->Unit(benchmark::kMicrosecond);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS();
