// One fuzz target per image decoder (the DECODER macro picks it): the input
// is sniffed as the page painter does, decoded fed whole, then decoded again
// in two pieces with size limits that make the decoder reduce the image.
// Every read must stay inside the bytes given, and every run must end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "imaging/bmp_decoder.h"
#include "imaging/decoded_image.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/mng_decoder.h"
#include "imaging/png_decoder.h"

namespace {

struct Tables {
  PixelFormatRegistry registry;
  ImageFormatTable table;
  GifDecoderFuncs gif;
  ImageDecoderFuncs jpeg, png, bmp, wbmp;
  MngDecoderFuncs mng;
};

Tables* Setup() {
  static Tables* tables = [] {
    // The largest heap the engine allows (32767 pages).
    MemRegion region = {nullptr, 32767 * 4096};
    if (Mem_InitHeapOverRegions(&region, -1) == nullptr) std::abort();
    static Tables t;
    Pix_InitFormatRegistry(&t.registry);
    Img_InitFormatTable(&t.table, &t.registry);
    t.table.max_loops = 5;
    Img_GifInitFuncs(&t.gif);
    Img_JpegInitFuncs(&t.jpeg);
    Img_PngInitFuncs(&t.png);
    Img_MngInitFuncs(&t.mng, &t.png, &t.jpeg);
    Img_BmpInitFuncs(&t.bmp);
    Img_WbmpInitFuncs(&t.wbmp);
    return &t;
  }();
  return tables;
}

const ImageDecoderFuncs* Decoder(Tables* t) {
  switch (DECODER) {
    case 'g':
      return &t->gif.funcs;
    case 'j':
      return &t->jpeg;
    case 'p':
      return &t->png;
    case 'm':
      return &t->mng.funcs;
    case 'b':
      return &t->bmp;
    default:
      return &t->wbmp;
  }
}

void Run(Tables* t, const ImageDecoderFuncs* funcs, const uint8_t* data, int32_t size,
         int32_t split, int32_t max_width, int32_t max_height) {
  MemHandle image = Img_Create(&t->table);
  MemHandle state = Img_CallCreate(funcs);
  if (image && state) {
    int result = IMG_DECODE_PROGRESS;
    if (split > 0 && split < size) {
      std::vector<uint8_t> part(data, data + split);
      result = Img_CallDecode(state, image, part.data(), split, size, max_width, max_height);
    }
    for (int i = 0; i < 64 && !(result & IMG_DECODE_FINISHED); ++i) {
      result = Img_CallDecode(state, image, data, size, size, max_width, max_height);
    }
    Rect area;
    Img_CallDirtyRect(state, &area);
    int32_t frames = Img_FrameCount(image);
    for (int32_t k = 0; k + 1 < frames; ++k) Img_CallReleaseFrame(state, image, k);
    Img_ConvertFrames(image);
  }
  if (state) Img_CallDestroy(state);
  Img_Destroy(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Tables* t = Setup();
  const ImageDecoderFuncs* funcs = Decoder(t);
  auto n = static_cast<int32_t>(size);
  // The painter's caller takes only sizes it can afford.
  int32_t w = 0, h = 0;
  if (Img_CallSniff(funcs, data, n, n, -1, -1, &w, &h) != IMG_SNIFF_RECOGNISED) return 0;
  if (w < 1 || h < 1 || w > 32767 || h > 32767 || static_cast<int64_t>(w) * h > (1 << 22)) {
    return 0;
  }
  Run(t, funcs, data, n, 0, -1, -1);
  Run(t, funcs, data, n, n / 3, w > 2 ? w / 2 : -1, h > 3 ? h / 3 : 0);
  return 0;
}
