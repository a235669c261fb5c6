// Random and mutated image bytes under each image type, fed in random
// chunks through the page's image records: loading, header, decode size,
// decoding, animation on a moving clock, resets, drops and drawing through
// an empty drawing table. Nothing may crash, read out of bounds, leak a
// decoder or run for ever.
//
// Input: byte 0 the content type (GIF, JPEG, PNG, BMP, MNG or no image),
// byte 1 setting bits, bytes 2-3 the chunk seed; the rest is the resource.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "imaging/bmp_decoder.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/mng_decoder.h"
#include "imaging/png_decoder.h"
#include "net/mime.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"

namespace {

struct Load {
  const uint8_t* bytes;
  int32_t size;
  int32_t fed;
  int32_t type;
  bool complete;
  bool aborted;
};

struct World {
  Load load;
  uint32_t now;
  uint8_t bits;
  PageServices services;
  GifDecoderFuncs gif;
  ImageDecoderFuncs jpeg, png, bmp;
  MngDecoderFuncs mng;
};
World* g;

Load* L(LoadHandle h) {
  return reinterpret_cast<Load*>(h);
}

int32_t Setting(void*, PageObject*, int32_t index) {
  switch (index) {
    case IMG_SET_ANIMATE: return (g->bits & 1) ? 0 : 1;
    case IMG_SET_MAX_DECODES: return (g->bits & 2) ? 1 : -1;
    case IMG_SET_DECODED_PIXELS: return (g->bits & 4) ? 500 : -1;
    case IMG_SET_MAX_WIDTH: return (g->bits & 8) ? -1 : 0;
    case IMG_SET_SHORTEST_DELAY: return (g->bits & 16) ? 20 : -1;
    case IMG_SET_PIXEL_BUDGET: return (g->bits & 32) ? 64 : 0x7FFFFFFF;
    case IMG_SET_IMAGE_SCALE: case IMG_SET_TEXT_SCALE: return (g->bits & 64) ? 384 : 256;
    case IMG_SET_IMAGES: return 1;
    case IMG_SET_LOAD_AREA: return -1;
    default: return index == IMG_SET_INTRINSIC_PIXELS ? -1 : 0;
  }
}
uint32_t Now(void*) { return g->now; }
int Zero(void*, PageObject*) { return 0; }
int32_t Eager(void*, PageObject*) { return -1; }
int32_t KeepAll(void*, PageObject*) { return 0x7FFFFFFF; }
void Viewport(void*, PageObject*, Rect* out) { *out = {0, 0, 64, 48}; }
int64_t Heap(void*) { return 1 << 22; }
StrAtom NoDocument(void*, PageObject*) { return nullptr; }
int32_t StartLoad(void*, PageObject* p, StrAtom url, int32_t, CellRef* out) {
  return Page_NewLoadRecord(p, 0, url, reinterpret_cast<LoadHandle>(&g->load), 0, out) == 0 ? 0 : -1;
}
void StopLoad(void*, PageObject* p, CellRef r) {
  LoadRecord* rec = Page_Record(p, r);
  rec->load = nullptr;
  if (rec->url != nullptr) Str_AtomRelease(rec->url);
  rec->url = nullptr;
}
const ImageDecoderFuncs* FindDecoder(void*, PageObject*, int32_t type) {
  const ImageDecoderEntry* e = Eng_FindDecoder(&g->services, type);
  return e != nullptr ? e->funcs : nullptr;
}
ImageFormatTable* Formats(void*, PageObject*) { return &g->services.formats; }
int32_t ContentType(void*, LoadHandle h) { return L(h)->fed > 0 ? L(h)->type : -2; }
int32_t Received(void*, LoadHandle h) { return L(h)->fed; }
int32_t Total(void*, LoadHandle h) { return L(h)->complete ? L(h)->size : -1; }
int Complete(void*, LoadHandle h) { return L(h)->complete || L(h)->aborted; }
int HasData(void*, LoadHandle h) { return L(h)->fed > 0; }
// A copy of the bytes so far, so that reading past them is caught.
uint8_t* g_view = nullptr;
const uint8_t* Lock(void*, LoadHandle h) {
  g_view = static_cast<uint8_t*>(std::malloc(size_t(L(h)->fed) + 1));
  std::memcpy(g_view, L(h)->bytes, size_t(L(h)->fed));
  return g_view;
}
void Unlock(void*, LoadHandle) {
  std::free(g_view);
  g_view = nullptr;
}
void Abort(void*, LoadHandle h) { L(h)->aborted = true; }
int UseRect(void*, PageObject*, CellRef, Rect* out) {
  *out = {0, 0, 40, 30};
  return 1;
}
int Accepts(void*, PageObject*) { return 1; }

const ImageHost kHost = {nullptr,  Setting,   Now,      Zero,     Eager,       KeepAll,  Viewport,
                         Heap,     Zero,      NoDocument, StartLoad, StopLoad,  FindDecoder, Formats,
                         ContentType, Received, Total,  Complete, HasData,     Lock,     Unlock,
                         Abort,    UseRect,   nullptr,  nullptr,  nullptr,     nullptr,  Accepts,
                         nullptr};

void Blit(CFrameViewWnd*, HDC, PixelSurface* s, const Rect*, int32_t, int32_t) {
  // Touch the surface's first row, as a host would.
  uint8_t* pixels = Pix_Lock(s, nullptr, nullptr);
  volatile uint8_t sink = pixels != nullptr && s->height > 0 && s->stride > 0 ? pixels[0] : 0;
  (void)sink;
  Pix_Unlock(s);
}
void TileBlit(CFrameViewWnd* v, HDC dc, PixelSurface* s, const Rect* r, int32_t, int32_t, int32_t,
              int32_t) {
  Blit(v, dc, s, r, 0, 0);
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  MemRegion region = {nullptr, 26214400};
  Mem_InitHeapOverRegions(&region, -1);
  g = new World{};
  PageServices_Init(&g->services, 0);
  Img_GifInitFuncs(&g->gif);
  Img_JpegInitFuncs(&g->jpeg);
  Img_PngInitFuncs(&g->png);
  Img_BmpInitFuncs(&g->bmp);
  Img_MngInitFuncs(&g->mng, &g->png, &g->jpeg);
  Page_RegisterDecoder(&g->services, MIME_IMAGE_GIF, &g->gif.funcs);
  Page_RegisterDecoder(&g->services, MIME_IMAGE_JPEG, &g->jpeg);
  Page_RegisterDecoder(&g->services, MIME_IMAGE_PNG, &g->png);
  Page_RegisterDecoder(&g->services, MIME_IMAGE_BMP, &g->bmp);
  Page_RegisterDecoder(&g->services, MIME_VIDEO_X_MNG, &g->mng.funcs);
  Paint_SetImageHost(&kHost);
}

constexpr int32_t kTypes[6] = {MIME_IMAGE_GIF, MIME_IMAGE_JPEG, MIME_IMAGE_PNG,
                               MIME_IMAGE_BMP, MIME_VIDEO_X_MNG, MIME_TEXT_PLAIN};
constexpr int kBusyLimit = 20000;          // far more than any input needs
constexpr uint32_t kClockLimitMs = 120000;  // engine time an input may animate

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 4 || size > (1 << 20)) return 0;
  g->load = {data + 4, int32_t(size - 4), 0, kTypes[data[0] % 6], false, false};
  g->bits = data[1];
  uint32_t seed = uint32_t(data[2]) << 8 | data[3] | 1;
  g->now = 1000;
  PageObject page{};
  page.services = &g->services;
  if (!Coll_TreeInit(&page.store)) return 0;
  page.load_list = Coll_TreeNewNodeZeroed(&page.store, 0);
  page.page_records = Coll_TreeNewNodeZeroed(&page.store, 0);
  page.flags = PAGE_LISTS;
  StrAtom url = Str_AtomFromCStr("http://fuzz/image");
  const CellRef use = Paint_RequestImage(&page, url, 1, 0, 0);
  CellRef style = 0;
  Paint_AddStyleImageUse(&page, url, 2, &style);
  Str_AtomRelease(url);
  UiPlatformTable table{};
  table.blit_surface = Blit;
  table.tile_surface = TileBlit;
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
    if (wake > 0 && wake != IMG_WAKE_IDLE) g->now += uint32_t(wake);
    return wake;
  };
  if (use != 0) {
    Paint_MarkImageNeeded(&page, use);
    while (g->load.fed < g->load.size) {
      seed = seed * 1103515245u + 12345u;
      g->load.fed = std::min(g->load.size, g->load.fed + 1 + int32_t((seed >> 16) % 97));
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
    g->load.complete = true;
    const uint32_t end = g->now + kClockLimitMs;
    while (step() != IMG_WAKE_IDLE && int32_t(end - g->now) > 0) {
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
  Paint_ReleasePageImages(&page);
  for (CellRef r = Coll_TreeLinks(&page.store, page.load_list)->first_child; r != 0;
       r = Coll_TreeLinks(&page.store, r)->next)
    StopLoad(nullptr, &page, r);
  int32_t fg = 0, bg = 0;
  Paint_DecodeCounts(&fg, &bg);
  if (fg != 0 || bg != 0) std::abort();  // a decoder left counted
  Coll_TreeTerm(&page.store);
  Coll_CellPoolFree(&page.store.pool);
  return 0;
}
