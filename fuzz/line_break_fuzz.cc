// Random bytes as paragraph text in every charset, cut into random inline
// items with random styles and widths, broken into lines with a fixed-width
// font. Checks: breaking ends; every text byte lands on exactly one line or
// is a dropped space; no line is wider than its band unless what overflows
// cannot be broken; measuring ends with a minimum no larger than the maximum.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/charset.h"
#include "style/layout/line_break.h"

namespace {

using namespace lay;

int32_t Measure(void*, const uint8_t*, int32_t length, int32_t) {
  return length * 7;
}
const LineFont kFont = {Measure, nullptr, 8, 2};

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Droppable(uint8_t c) {
  return c == ' ' || c < 0x20 || c == 0x7F;
}

struct Bands {
  int32_t bottom = 0, width = 0;
  static void At(void* c, int32_t y, int32_t* left, int32_t* right) {
    auto* b = static_cast<Bands*>(c);
    *left = y < b->bottom ? b->width : 0;
    *right = 1 << 20;
  }
  static int32_t Place(void* c, int32_t, int32_t y, int32_t w, int32_t h, uint8_t) {
    auto* b = static_cast<Bands*>(c);
    b->width = w;
    b->bottom = y + h;
    return y;
  }
  static int32_t Below(void* c, int32_t y) {
    auto* b = static_cast<Bands*>(c);
    return y < b->bottom ? b->bottom - y : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  LineOptions o = {};
  o.charset = data[0] % kCsCharsetCount;
  o.widthLimit = data[1] * 2;
  o.lineHeight = 10;
  o.preserve = (data[2] >> 1) & 1;
  o.noWrap = (data[2] & 1) | o.preserve;  // pre never wraps but in fit-to-width mode
  o.wordWrap = !((data[2] >> 2) & 1);
  o.japaneseRules = (data[2] >> 3) & 1;
  o.fitToWidth = (data[2] >> 4) & 1;
  o.textIndent = (data[2] >> 5) * 3;
  o.markerGap = 4;
  o.startY = data[3] & 0x30;  // a paragraph resumed below its committed lines
  uint8_t seed = data[3];
  const uint8_t* text = data + 4;
  int32_t n = static_cast<int32_t>(size - 4);

  // Items: a new one starts where a byte mixed with the seed says so.
  std::vector<InlineItem> items;
  int32_t start = 0;
  auto addText = [&](int32_t end, uint8_t pick) {
    if (end <= start) return;
    InlineItem it = {};
    it.kind = pick % 9 == 0 ? ITEM_NBSP_RUN : pick % 11 == 0 ? ITEM_SOFT_HYPHEN : ITEM_TEXT;
    it.start = start;
    it.length = end - start;
    if (it.kind == ITEM_SOFT_HYPHEN) {  // a soft hyphen run holds one character
      it.length = Lay_TextCharLength(text + start, end - start, o.charset);
      items.push_back(it);
      it.kind = ITEM_TEXT;
      it.start += it.length;
      it.length = end - it.start;
      if (it.length == 0) {
        start = end;
        return;
      }
    }
    it.font = &kFont;
    it.letterSpacing = pick % 5 == 0 ? 1 : 0;
    it.wordSpacing = pick % 7 == 0 ? 2 : 0;
    it.element = -1;
    items.push_back(it);
    start = end;
  };
  for (int32_t i = 0; i < n; i++) {
    uint8_t mix = static_cast<uint8_t>(text[i] ^ seed);
    if (mix % 13 != 0) continue;
    addText(i, mix);
    InlineItem it = {};
    it.kind = static_cast<InlineItemKind>(3 + (mix >> 4) % 7);  // atomic .. anchor
    it.width = (mix >> 1) % 40;
    it.height = (mix >> 2) % 30;
    it.minWidth = it.width / 2;
    it.clear = it.kind == ITEM_LINE_BREAK ? (mix >> 3) % 4 : (mix >> 3) % 2;
    it.outside = (mix >> 5) & 1;
    it.placed = it.kind == ITEM_FLOAT && (mix >> 6) == 3;  // placed by an earlier call
    if (it.kind == ITEM_INLINE_START || it.kind == ITEM_INLINE_END) it.element = (mix >> 3) % 4;
    items.push_back(it);
  }
  addText(n, seed);
  int32_t count = static_cast<int32_t>(items.size());

  Bands fake;
  LineBands bands = {Bands::At, Bands::Place, Bands::Below, nullptr, &fake};
  LineLayout layout;
  Check(Lay_BreakLines(text, items.data(), count, o, (seed & 1) ? &bands : nullptr, nullptr,
                       nullptr, &layout) == 1);

  // Every byte of every text item once: pieces in order, gaps droppable.
  std::vector<int32_t> reached(static_cast<size_t>(count), -1);
  for (int32_t i = 0; i < count; i++) reached[i] = items[i].start;
  for (const LinePiece& p : layout.pieces) {
    Check(p.item >= 0 && p.item < count);
    const InlineItem& it = items[p.item];
    if (it.kind > ITEM_SOFT_HYPHEN) continue;
    if (it.kind == ITEM_SOFT_HYPHEN && p.length == 0) {  // hidden hyphen: the whole item
      reached[p.item] = it.start + it.length;
      continue;
    }
    Check(p.length >= 0);
    Check(p.start >= reached[p.item]);
    for (int32_t b = reached[p.item]; b < p.start; b++) Check(Droppable(text[b]));
    reached[p.item] = p.start + p.length;
    Check(reached[p.item] <= it.start + it.length);
  }
  for (int32_t i = 0; i < count; i++) {
    if (items[i].kind > ITEM_SOFT_HYPHEN) continue;
    for (int32_t b = reached[i]; b < items[i].start + items[i].length; b++) Check(Droppable(text[b]));
  }

  // A line wider than its band holds something that cannot be broken.
  bool wrapping = !o.noWrap || o.fitToWidth;
  for (const LineOut& line : layout.lines) {
    if (!wrapping || line.width <= line.available || line.pieceCount <= 1) continue;
    std::vector<InlineItem> pieces;
    bool marker = false;  // a marker inside a line takes its room without wrapping
    for (int32_t k = 0; k < line.pieceCount; k++) {
      const LinePiece& p = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
      InlineItem it = items[p.item];
      marker = marker || (it.kind == ITEM_MARKER && !it.outside);
      if (it.kind <= ITEM_SOFT_HYPHEN) {
        it.start = p.start;
        it.length = p.length;
      }
      pieces.push_back(it);
    }
    if (marker) continue;
    LineOptions m = o;
    m.textIndent = 0;
    InlineMeasure w = Lay_MeasureInline(text, pieces.data(), static_cast<int32_t>(pieces.size()), m);
    if (w.minimum + o.textIndent + 2 * 40 + 10 < line.available && std::getenv("LINE_FUZZ_VERBOSE")) {
      std::fprintf(stderr, "cs %d limit %d flags %x width %d avail %d min %d\n", o.charset,
                   o.widthLimit, data[2], line.width, line.available, w.minimum);
      for (const InlineItem& it : pieces) {
        std::fprintf(stderr, " kind %d w %d [", it.kind, it.width);
        for (int32_t b = 0; it.kind <= ITEM_SOFT_HYPHEN && b < it.length; b++)
          std::fprintf(stderr, "%02x ", text[it.start + b]);
        std::fprintf(stderr, "]\n");
      }
    }
    Check(w.minimum + o.textIndent + 2 * 40 + 10 >= line.available);
  }

  InlineMeasure m = Lay_MeasureInline(text, items.data(), count, o);
  Check(m.minimum >= 0 && (o.noWrap || m.minimum <= m.maximum));
  return 0;
}
