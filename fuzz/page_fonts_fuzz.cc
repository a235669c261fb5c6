// Family lists from page style: the input's first four bytes make a font
// request (size, slant, style, weight) and a charset, the rest is the
// family text and then the text measured. Every name handed out must lie
// inside the text, be trimmed and hold no comma; an entry is always chosen
// (the table has secondary entries) and lies in the table; measuring stays
// inside the text whatever the charset's length rule says.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/page_fonts.h"
#include "port/ui/font_slots.h"

namespace {

uint8_t kItalic[1] = {1};
uint8_t kStyles[2] = {0, 1};

FontSlot Slot(int32_t charset, const char16_t* face, int32_t min_size, int32_t max_size,
              int32_t min_weight, int32_t max_weight) {
  FontSlot s = {};
  s.charset = charset;
  s.face = face;
  s.min_size = min_size;
  s.max_size = max_size;
  s.min_weight = min_weight;
  s.max_weight = max_weight;
  return s;
}

struct Table {
  FontSlot main[5];
  FontSlot fallback[2];
  FontSlotTable table = {};
  Table() {
    main[0] = Slot(0, u"Serif", 0, 0, -1, 0);
    main[1] = Slot(31, u"Sans", 8, 20, 0, 4);
    main[2] = Slot(31, u"Sans", 8, 20, 5, 8);
    main[2].slants = kItalic;
    main[2].slant_count = 1;
    main[3] = Slot(31, u"Mono Space", 0, 0, -1, 0);
    main[3].styles = kStyles;
    main[3].style_count = 2;
    main[4] = Slot(12, u"\u00e9t\u00e9", 0, 0, -1, 0);
    fallback[0] = Slot(0, u"Fallback", 30, 40, -1, 0);
    fallback[1] = Slot(0, nullptr, 0, 0, -1, 0);
    static const int32_t kSizes[8] = {16, 15, 14, 14, 13, 12, 12, 10};
    std::memcpy(table.sizes, kSizes, sizeof kSizes);
    table.main = main;
    table.main_count = 5;
    table.fallback = fallback;
    table.fallback_count = 2;
  }
};

struct Span {
  const char* begin;
  const char* end;
};

int Check(const char* name, int32_t length, void* context) {
  const auto* text = static_cast<const Span*>(context);
  if (length <= 0 || name < text->begin || name + length > text->end) std::abort();
  for (int32_t i = 0; i < length; ++i) {
    if (name[i] == ',') std::abort();
  }
  if (name[0] == ' ' || name[length - 1] == ' ') std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Table t;
  if (size < 5) return 0;
  FontRequest request = {};
  request.size = int8_t(data[0]);  // negative: a logical size
  request.slant = data[1] % 3;
  request.style_b = data[2] % 3;
  request.weight = data[3] % 9;
  const int32_t charset = data[4] % 40;
  const char* text = reinterpret_cast<const char*>(data + 5);
  const auto length = int32_t(size - 5);
  const int32_t split = length > 0 ? int32_t(data[5] % (length + 1)) : 0;

  const Span span = {text, text + split};
  Eng_ForEachFamily(text, split, Check, const_cast<Span*>(&span));
  const int32_t pixels = Eng_ResolveFontSize(&t.table, nullptr, request.size);
  const FontSlot* entry = Eng_SelectFontEntry(&t.table, text, split, &request, pixels, charset);
  const bool in_main = entry >= t.main && entry < t.main + 5;
  const bool in_fallback = entry >= t.fallback && entry < t.fallback + 2;
  if (!in_main && !in_fallback) std::abort();

  int16_t widths[FONT_WIDTHS];
  for (int i = 0; i < FONT_WIDTHS; ++i) widths[i] = int16_t(i >= 0xC0 ? -1 : i % 7);
  FontRecord font = {};
  font.widths = widths;
  TextLengthRule rule;
  Eng_TextLengthRuleFor(charset, &rule);
  const auto* measured = reinterpret_cast<const uint8_t*>(text + split);
  const int32_t width = Eng_MeasureText(nullptr, &font, measured, length - split, 0, &rule);
  if (width < 0 || width > 6 * (length - split)) std::abort();
  return 0;
}
