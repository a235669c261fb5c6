// Text layout and drawing on arbitrary UTF-16 text, formats, rectangles and
// clips: DrawTextW (prefixes, breaking, ellipses), ExtTextOutW with spacing
// and extents; every pixel written must stay inside the bitmap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/ui/font.h"
#include "device/ui/gdi.h"

namespace {

// Measures and draws one arbitrary string on a device context and bitmap kept for the whole
// process. Take strips a short header off the input for font, format, rectangle and clip, and what
// is left becomes the text. Because the context outlives a run, the entry point sets font, clip
// and background mode anew before drawing.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HFONT fonts[2];
  Canvas() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = Ui_CreateDib(48, 32, 16, nullptr);
    SelectObject(dc, bitmap);
    LOGFONTW lf = {};
    lf.lfHeight = -11;
    fonts[0] = CreateFontIndirectW(&lf);
    lf.lfHeight = 15;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    fonts[1] = CreateFontIndirectW(&lf);
  }
};

int32_t Take(const uint8_t*& data, size_t& size, int bytes) {
  int32_t v = 0;
  // High byte first. Input that runs out gives a value from the bytes left: 0x12 alone yields
  // 0x12, not 0x1200.
  for (int i = 0; i < bytes && size > 0; ++i, --size) v = (v << 8) | *data++;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Canvas canvas;
  HDC dc = canvas.dc;
  SelectObject(dc, canvas.fonts[Take(data, size, 1) & 1]);
  uint32_t format = uint32_t(Take(data, size, 2));
  // Braces evaluate left to right, so the bytes always map to the same sides. Values can be
  // negative or inverted: 0xFF9C is -100, and % 64 gives -36.
  RECT r = {int16_t(Take(data, size, 2)) % 64, int16_t(Take(data, size, 2)) % 64,
            int16_t(Take(data, size, 2)) % 96, int16_t(Take(data, size, 2)) % 96};
  int32_t clip = Take(data, size, 1);
  SelectClipRgn(dc, nullptr);
  // The bits overlap: 0x35 clips from (3, 4), and also selects OPAQUE and passes dx below.
  if (clip & 1) IntersectClipRect(dc, clip >> 4, clip & 0xE, 40, 30);
  SetBkMode(dc, (clip & 0x10) ? OPAQUE : TRANSPARENT);
  std::vector<char16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  int32_t n = int32_t(text.size());
  RECT measured = r;
  DrawTextW(dc, text.data(), n, &measured, format | DT_CALCRECT);
  DrawTextW(dc, text.data(), n, &r, format & ~uint32_t(DT_CALCRECT));
  std::vector<int32_t> dx(text.size() + 1, 0);
  int32_t fit = 0;
  SIZE extent;
  GetTextExtentExPointW(dc, text.data(), n, r.right, &fit, dx.data(), &extent);
  if (fit < 0 || fit > n) std::abort();
  for (int32_t i = 1; i < n; ++i) {
    if (dx[size_t(i)] < dx[size_t(i - 1)]) std::abort();  // positions never go back
  }
  ExtTextOutW(dc, r.left, r.top, ETO_CLIPPED | ETO_OPAQUE, &r, text.data(), uint32_t(n),
              (clip & 0x20) ? dx.data() : nullptr);
  return 0;
}
