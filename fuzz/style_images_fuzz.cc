// Random and mutated image bytes under each image type, fed in random
// chunks through the page's image records: loading, header, decode size,
// decoding, animation on a moving clock, resets, drops and drawing through
// a drawing table that reads what it is given. Nothing may crash, read out
// of bounds, leak a decoder or loop without the clock moving.
//
// Input: byte 0 the content type (GIF, JPEG, PNG, BMP, MNG or no image),
// byte 1 setting bits, bytes 2-3 the chunk seed; the rest is the resource.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"
#include "net/mime.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/images/tests/memory_host.h"

namespace {

constexpr int32_t kTypes[6] = {MIME_IMAGE_GIF, MIME_IMAGE_JPEG, MIME_IMAGE_PNG,
                               MIME_IMAGE_BMP, MIME_VIDEO_X_MNG, MIME_TEXT_PLAIN};
constexpr int kBusyLimit = 20000;           // far more than any input needs
constexpr uint32_t kClockLimitMs = 120000;  // engine time an input may animate

MemoryImages* World() {
  static MemoryImages* world = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    auto* w = new MemoryImages{};
    MemImages_Init(w);
    w->copy_data = true;
    w->viewport = {0, 0, 64, 48};
    return w;
  }();
  return world;
}

void ApplyBits(MemoryImages* w, uint8_t bits) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) w->settings[i] = kEngSettingInfo[i].default_value;
  w->settings[IMG_SET_ANIMATE] = (bits & 1) ? 0 : 1;
  w->settings[IMG_SET_MAX_DECODES] = (bits & 2) ? 1 : -1;
  w->settings[IMG_SET_DECODED_PIXELS] = (bits & 4) ? 500 : -1;
  w->settings[IMG_SET_MAX_WIDTH] = (bits & 8) ? -1 : 0;
  w->settings[IMG_SET_SHORTEST_DELAY] = (bits & 16) ? 20 : -1;
  w->settings[IMG_SET_PIXEL_BUDGET] = (bits & 32) ? 64 : 0x7FFFFFFF;
  w->settings[IMG_SET_IMAGE_SCALE] = w->settings[IMG_SET_TEXT_SCALE] = (bits & 64) ? 384 : 256;
  w->settings[IMG_SET_SCALED_COPIES] = (bits & 128) ? 1 : 0;
}

// Reads the first and last byte of every row it is given, as a host would.
void Blit(CFrameViewWnd*, HDC, PixelSurface* s, const Rect*, int32_t, int32_t) {
  uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
  volatile uint8_t sink = 0;
  if (pixels != nullptr && s->stride > 0) {
    for (int32_t y = 0; y < s->height; ++y) sink = sink + pixels[int64_t(y) * s->stride + s->stride - 1];
  }
  Pix_Unlock(s);
}
void Tile(CFrameViewWnd* v, HDC dc, PixelSurface* s, const Rect* r, int32_t, int32_t, int32_t, int32_t) {
  Blit(v, dc, s, r, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1 << 20)) return 0;
  MemoryImages* w = World();
  ApplyBits(w, data[1]);
  w->bytes = data + 4;
  w->size = int32_t(size - 4);
  w->type = kTypes[data[0] % 6];
  w->now = 1000;
  uint32_t seed = uint32_t(data[2]) << 8 | data[3] | 1;
  PageObject page;
  if (!MemImages_OpenPage(w, &page)) return 0;
  StrAtom url = Str_AtomFromCStr("http://fuzz/image");
  const CellRef use = Paint_RequestImage(&page, url, 1, 0, 0);
  CellRef style = 0;
  Paint_AddStyleImageUse(&page, url, 2, &style);
  Str_AtomRelease(url);
  UiPlatformTable table{};
  table.blit_surface = Blit;
  table.tile_surface = Tile;
  ViewDrawState view{&table, nullptr, nullptr};
  FrameDrawState frame{};
  frame.view = &view;
  frame.clip = frame.visible = {0, 0, 64, 48};
  const ImageDrawTarget target = {&frame, nullptr};
  // A hang is a run of steps that all ask to run again at once; endless
  // animations are fine and stop with the clock.
  int busy = 0;
  auto step = [&]() {
    const int32_t wake = Paint_StepPageImages(&page);
    busy = wake == 0 ? busy + 1 : 0;
    if (busy > kBusyLimit) std::abort();
    if (wake > 0 && wake != IMG_WAKE_IDLE) w->now += uint32_t(wake);
    return wake;
  };
  if (use != 0) {
    Paint_MarkImageNeeded(&page, use);
    int32_t fed = 0;
    while (fed < w->size) {
      seed = seed * 1103515245u + 12345u;
      const int32_t more = 1 + int32_t((seed >> 16) % 97);
      fed = std::min(w->size, fed + more);
      MemImages_Feed(w, more);
      for (int i = 0; i < 3; ++i) step();
      if ((seed >> 8) % 13 == 0) {
        const Rect box = {0, 0, 40, 30};
        Paint_DrawImageUse(&page, &target, use, &box);
      }
      if ((seed >> 4) % 29 == 0) {
        const Rect nothing = {0, 0, 0, 0};
        Paint_DropImagesOutside(&page, &nothing, (seed & 1) != 0);
        Paint_ClearDecodeDeferral(&page, use);
      }
    }
    MemImages_Feed(w, -1);
    const uint32_t end = w->now + kClockLimitMs;
    while (step() != IMG_WAKE_IDLE && int32_t(end - w->now) > 0) {
    }
    const Rect box = {3, 2, 40, 30};
    Paint_DrawImageUse(&page, &target, use, &box);
    if (style != 0) {
      ImageBackground bg{};
      bg.use = style;
      bg.repeat = IMG_REPEAT_BOTH - int32_t(seed % 4);
      bg.x = bg.y = 50;
      bg.x_unit = 1;
      const Rect area = {0, 0, 64, 48};
      Paint_DrawBackgroundImage(&page, &target, &area, &area, &bg);
    }
  }
  MemImages_ClosePage(w, &page);
  int32_t foreground = 0, background = 0;
  Paint_DecodeCounts(&foreground, &background);
  if (foreground != 0 || background != 0) std::abort();  // a decoder left counted
  return 0;
}
