// A page on a real engine view for the page-record tests, with a host font
// table of fixed metrics: a font of pixel size s has ascent 3s/4, descent
// s - 3s/4 (em size s), x-height 3s/8; its width table gives 6 px to bytes
// below 0xC0 and -1 (ask the host) to every UTF-8 lead byte from 0xC0; the
// host measures 10 px per byte. Every create, release and host measurement
// is counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_fonts.h"
#include "engine/views.h"
#include "port/ui/font_slots.h"
#include "port/ui/ui_table.h"

namespace pagetest {

constexpr int32_t kUtf8 = 31;
constexpr int32_t kOtherCharset = 7;
constexpr int16_t kByteWidth = 6;
constexpr int32_t kHostWidthPerByte = 10;

struct FakeFonts {
  FontSlotTable table = {};
  std::vector<FontSlot> main;
  std::vector<FontSlot> fallback;
  std::vector<int32_t> made;  // pixel size of each created font, by font number - 1
  int32_t released = 0;
  int32_t host_measures = 0;
  bool no_width_table = false;
  uint8_t italic[1] = {1};
  int16_t cached_widths[FONT_WIDTHS];
  int32_t cached_metrics[4] = {9, 3, 12, 4};
  UiPlatformTable ui = {};
};

inline FakeFonts*& Fonts() {
  static FakeFonts* current = nullptr;
  return current;
}

inline int32_t FontSize(CQZ3Font* font) {
  const auto n = size_t(reinterpret_cast<intptr_t>(font) / 16);
  return n >= 1 && n <= Fonts()->made.size() ? Fonts()->made[n - 1] : 0;
}

inline FontSlot Entry(int32_t charset, const char16_t* face) {
  FontSlot s = {};
  s.charset = charset;
  s.face = face;
  s.min_weight = -1;
  return s;
}

inline void FillFakeFonts(FakeFonts* f) {
  static const int32_t kSizes[8] = {16, 15, 14, 14, 13, 12, 12, 10};
  std::memcpy(f->table.sizes, kSizes, sizeof kSizes);
  f->main.clear();
  f->fallback.clear();
  f->main.push_back(Entry(kOtherCharset, u"Other"));
  f->main.push_back(Entry(kUtf8, u"Alpha"));
  FontSlot beta = Entry(kUtf8, u"Beta");  // italic only
  beta.slants = f->italic;
  beta.slant_count = 1;
  f->main.push_back(beta);
  FontSlot gamma = Entry(kUtf8, u"Gamma");  // 600 to 900
  gamma.min_weight = 5;
  gamma.max_weight = 8;
  f->main.push_back(gamma);
  FontSlot small = Entry(kUtf8, u"Small");  // 1 to 9 px
  small.min_size = 1;
  small.max_size = 9;
  f->main.push_back(small);
  FontSlot sized = Entry(kOtherCharset + 1, u"Sized");  // a charset of its own, 20-30 px
  sized.min_size = 20;
  sized.max_size = 30;
  f->main.push_back(sized);
  FontSlot big = Entry(0, u"Fallback big");
  big.min_size = 20;
  big.max_size = 30;
  f->fallback.push_back(big);
  FontSlot any = Entry(0, u"Fallback any");
  any.min_weight = 0;
  any.max_weight = 3;
  f->fallback.push_back(any);
  f->table.main = f->main.data();
  f->table.main_count = int32_t(f->main.size());
  f->table.fallback = f->fallback.data();
  f->table.fallback_count = int32_t(f->fallback.size());
  for (int i = 0; i < FONT_WIDTHS; ++i) f->cached_widths[i] = int16_t(i < 0xC0 ? 4 : -1);

  UiPlatformTable& t = f->ui;
  t.glyph_cache = &f->table;
  t.create_font = [](CFrameViewWnd*, const FontSlot*, int32_t size, const uint8_t*,
                     const uint8_t*, int32_t) {
    Fonts()->made.push_back(size);
    return reinterpret_cast<CQZ3Font*>(intptr_t(Fonts()->made.size()) * 16);
  };
  t.release_font = [](CQZ3Font*) { ++Fonts()->released; };
  t.get_font_metrics = [](CFrameViewWnd*, CQZ3Font* font, int32_t out[4]) {
    const int32_t s = FontSize(font);
    out[0] = s * 3 / 4;
    out[1] = s - s * 3 / 4;
    out[2] = s;
    out[3] = s * 3 / 8;
  };
  t.fill_width_table = [](CFrameViewWnd*, CQZ3Font*, int32_t, int16_t table[256]) {
    if (Fonts()->no_width_table) return 0;
    for (int i = 0; i < 256; ++i) table[i] = int16_t(i < 0xC0 ? kByteWidth : -1);
    return 1;
  };
  t.get_text_width = [](CFrameViewWnd*, CQZ3Font*, const uint8_t*, int32_t length, int32_t) {
    ++Fonts()->host_measures;
    return length * kHostWidthPerByte;
  };
}

// An engine with one view whose root frame's page has its lists.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem_SetMoveOnAllocate(1);
    Fonts() = &fonts_;
    FillFakeFonts(&fonts_);
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.ui_tables[0] = &fonts_.ui;
    view_ = Page_CreateView(&e_.views.standard, &e_, nullptr, nullptr,
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{1}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    frame_ = view_->root;
    page_ = &frame_->page;
    ASSERT_EQ(Page_InitLists(page_, 0), 1);
  }
  void TearDown() override {
    Page_Reset(page_, 0);
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Fonts() = nullptr;
    Mem_SetMoveOnAllocate(0);
  }
  FontHandle Font(const char* family, int32_t size, uint8_t weight = 3, uint8_t slant = 0,
                  int32_t charset = kUtf8) {
    StrAtom atom = family != nullptr ? Str_AtomFromCStr(family) : nullptr;
    const FontRequest request = {size, 0, 4, slant, 0, weight};
    FontHandle h = Eng_GetFont(page_, atom, &request, charset);
    if (atom != nullptr) Str_AtomRelease(atom);
    return h;
  }
  static std::string Face(const FontSlot* slot) {
    std::string out;
    if (slot == nullptr) return "none";
    for (const char16_t* c = slot->face; *c != 0; ++c) out += char(*c);
    return out;
  }

  FakeFonts fonts_;
  EngineInstance e_;
  EngineView* view_ = nullptr;
  FrameRecord* frame_ = nullptr;
  PageObject* page_ = nullptr;
};

}  // namespace pagetest
