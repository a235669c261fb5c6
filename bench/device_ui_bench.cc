// The drawing paths a page view uses every frame: the back buffer copied to
// the screen, fills, and a line of text measured and drawn.
#include <benchmark/benchmark.h>

#include "device/ui/font.h"
#include "device/ui/gdi.h"

namespace {

// Ties a memory DC to a bitmap of the given depth. The bitmap first selected in the DC is kept,
// because ours has to be deselected before it can be deleted.
struct Surface {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  Surface(int32_t w, int32_t h, int bits) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = Ui_CreateDib(w, h, bits, nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// A full 480x640 back buffer to a screen-format surface.
void BM_BlitScreen16(benchmark::State& state) {
  // Both surfaces have the same depth, so no pixel needs converting.
  Surface back(480, 640, 16), screen(480, 640, 16);
  for (auto _ : state) BitBlt(screen.dc, 0, 0, 480, 640, back.dc, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_BlitScreen16);

// The same from a 32-bit surface: a conversion per pixel.
void BM_BlitConvert32To16(benchmark::State& state) {
  Surface back(480, 640, 32), screen(480, 640, 16);
  for (auto _ : state) BitBlt(screen.dc, 0, 0, 480, 640, back.dc, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_BlitConvert32To16);

void BM_FillScreen16(benchmark::State& state) {
  Surface screen(480, 640, 16);
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  // right and bottom are exclusive, so this covers the whole surface.
  RECT all = {0, 0, 480, 640};
  for (auto _ : state) FillRect(screen.dc, &all, brush);
  state.SetItemsProcessed(state.iterations() * 480 * 640);
  DeleteObject(brush);
}
BENCHMARK(BM_FillScreen16);

// 56 characters without the terminator, the count passed to the calls below.
const char16_t kLine[] = u"The quick brown fox jumps over the lazy dog, 0123456789.";

void BM_MeasureLine(benchmark::State& state) {
  // Measuring draws nothing, so a tiny surface will do.
  Surface s(16, 16, 16);
  LOGFONTW lf = {};
  // A negative height asks for a character height of 24 pixels, not a cell height.
  lf.lfHeight = -24;
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(s.dc, font);
  int32_t dx[64];
  for (auto _ : state) {
    // dx receives running widths, so dx[55] is the width of the whole line.
    GetTextExtentExPointW(s.dc, kLine, 56, 0, nullptr, dx, nullptr);
    benchmark::DoNotOptimize(dx[55]);
  }
  state.SetItemsProcessed(state.iterations() * 56);
  // The font must leave the DC before it is deleted.
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}
BENCHMARK(BM_MeasureLine);

void BM_DrawLine(benchmark::State& state) {
  Surface s(480, 40, 16);
  LOGFONTW lf = {};
  lf.lfHeight = -24;
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(s.dc, font);
  // Only the glyphs are painted, with no background fill behind them.
  SetBkMode(s.dc, TRANSPARENT);
  for (auto _ : state) ExtTextOutW(s.dc, 0, 0, 0, nullptr, kLine, 56, nullptr);
  state.SetItemsProcessed(state.iterations() * 56);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}
BENCHMARK(BM_DrawLine);

}  // namespace
