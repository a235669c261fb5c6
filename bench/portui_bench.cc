// The port's per-font and per-frame costs: a slot's width table, text widths
// with and without the per-font cache, 16-bit blits of image surfaces, and
// reading a character set's glyph cache file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "device/ui/gdi.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/glyph_cache.h"

namespace {

// The engine heap, as the program has it.
struct Heap {
  Heap() { Mem_InitHeapOverRegions(&region, -1); }
  ~Heap() { Mem_TermHeap(&region, -1); }
  MemRegion region = {nullptr, 26214400};
};
Heap g_heap;

CQZ3Font* Font(const char16_t* face, uint8_t charset) {
  CQZ3Font* font = Port_NewFont(0);
  LOGFONTW lf = {};
  lf.lfHeight = -16;
  lf.lfCharSet = charset;
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  font->font = CreateFontIndirectW(&lf);
  return font;
}

// One slot's measuring at start-up (192 of these per character set).
void BM_FillWidthTable(benchmark::State& state) {
  CQZ3Font* font = Font(u"DejaVu Sans", ANSI_CHARSET);
  int16_t table[256];
  for (auto _ : state) Port_FillWidthTable(nullptr, font, CS_ISO_8859_1, table);
  Port_ReleaseFont(font);
}
BENCHMARK(BM_FillWidthTable);

// A kana's width: the first call measures, later ones hit the font's cache.
void BM_TextWidthKanaCached(benchmark::State& state) {
  CQZ3Font* font = Font(u"WenQuanYi Micro Hei", SHIFTJIS_CHARSET);
  const uint8_t kana[] = {0xE3, 0x81, 0x82};
  for (auto _ : state) benchmark::DoNotOptimize(Port_GetTextWidth(nullptr, font, kana, 3, CS_UTF8));
  Port_ReleaseFont(font);
}
BENCHMARK(BM_TextWidthKanaCached);

// An ideograph outside the cached ranges: measured every time.
void BM_TextWidthIdeographMeasured(benchmark::State& state) {
  CQZ3Font* font = Font(u"WenQuanYi Micro Hei", SHIFTJIS_CHARSET);
  const uint8_t ideograph[] = {0xE6, 0x97, 0xA5};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Port_GetTextWidth(nullptr, font, ideograph, 3, CS_UTF8));
  }
  Port_ReleaseFont(font);
}
BENCHMARK(BM_TextWidthIdeographMeasured);

// A 200x200 image drawn into a 16-bit back buffer, by format.
void BM_BlitSurface16(benchmark::State& state) {
  int32_t code = int32_t(state.range(0));
  PixelFormatRegistry registry;
  Pix_InitFormatRegistry(&registry);
  PixelSurface surface;
  Pix_InitSurface(&surface, &registry);
  Pix_SetFormat(&surface, code);
  Pix_SetSize(&surface, 200, 200);
  std::vector<uint8_t> pixels(size_t(surface.stride) * 200, 0x21);
  std::vector<uint8_t> plane(200 * 200, 0);
  Pix_AttachPixels(&surface, pixels.data(), plane.data(), nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP back = Ui_CreateDib(240, 320, 16, nullptr);
  HGDIOBJ old = SelectObject(dc, back);
  Rect dest = {20, 20, 200, 200};
  for (auto _ : state) Port_BlitSurface16(nullptr, dc, &surface, &dest, 0, 0);
  state.SetItemsProcessed(state.iterations() * 200 * 200);
  SelectObject(dc, old);
  DeleteObject(back);
  DeleteDC(dc);
  Pix_TermSurface(&surface);
}
BENCHMARK(BM_BlitSurface16)->Arg(PIX_FMT_RGB565)->Arg(PIX_FMT_TRGB1555)->Arg(PIX_FMT_RGB565_PLANE);

// A character set's cache file (192 entries) inflated and read.
void BM_ReadGlyphCache(benchmark::State& state) {
  GlyphCacheFile file;
  Port_InitGlyphCacheFile(&file);
  int16_t widths[256];
  int32_t metrics[4] = {12, 3, 15, 6};
  for (int k = 0; k < 192; ++k) {
    for (int i = 0; i < 256; ++i) widths[i] = int16_t((i * 3 + k) % 20);
    Port_PutGlyphEntry(&file, uint32_t(k * 10), widths, metrics);
  }
  size_t length = 0;
  uint8_t* stream = Port_WriteGlyphCacheStream(&file, &length);
  for (auto _ : state) {
    GlyphCacheFile read;
    Port_InitGlyphCacheFile(&read);
    benchmark::DoNotOptimize(Port_ReadGlyphCacheStream(&read, stream, length));
    Port_TermGlyphCacheFile(&read);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
  std::free(stream);
  Port_TermGlyphCacheFile(&file);
}
BENCHMARK(BM_ReadGlyphCache);

}  // namespace
