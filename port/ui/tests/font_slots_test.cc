// Font slots: the first start that measures and writes the cache and asks for
// a restart, the next start that only reads it, damaged and incomplete cache
// files, size ranges, and the Japanese device's default block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/ui/gdi.h"
#include "port/ui/draw.h"
#include "port/ui/font_slots.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

struct Recorder {
  std::vector<int> popup;  // toggle_wait_popup arguments
  int cursor = 0;          // wait-cursor depth
  int reboots = 0;         // reboot requests
  int closes = 0;          // WM_CLOSE seen by the main window
};
Recorder* g_recorder;

void Popup(int flag) {
  g_recorder->popup.push_back(flag);
}
void Cursor(int delta) {
  g_recorder->cursor += delta;
}
void Reboot(void*) {
  g_recorder->reboots++;
}
const char16_t* Preferred() {
  return u"DejaVu Sans";
}
LRESULT MainProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    g_recorder->closes++;
    return 0;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

class FontSlotTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    g_recorder = &recorder_;
    PortHost* host = Port_Host();
    host->toggle_wait_popup = Popup;
    host->wait_cursor = Cursor;
    host->font_face = Preferred;
    Dev_SetRebootHandler(Reboot, nullptr);
    WNDCLASSW c = {};
    c.lpfnWndProc = MainProc;
    c.lpszClassName = u"PortTestMain";
    RegisterClassW(&c);
    host->main_window = CreateWindowExW(0, u"PortTestMain", u"Main", WS_VISIBLE, 0, 0, 240, 320,
                                        nullptr, 0, nullptr, nullptr);
    UseOnlyFaces({{u"DejaVu Sans", ANSI_CHARSET}});
  }
  void TearDown() override {
    Port_FreeFontSlots();
    Dev_SetRebootHandler(nullptr, nullptr);
    Dev_SetLocale(0x0409, 1252);
    g_recorder = nullptr;
    PortUiTest::TearDown();
  }
  std::u16string CacheName() {
    FontCharsetList* list = Port_FontList(Port_FontRegistry(), ANSI_CHARSET);
    return std::u16string(list->records[0]->font.elfFullName) + u"4.ar";
  }
  std::u16string CachePath() { return u"\\Program Files\\Larkspan33\\font\\" + CacheName(); }
  // Entries of the cache file as read back; -1 when it is missing or unusable.
  int32_t CacheFileEntries() {
    GlyphCacheFile cache;
    Port_InitGlyphCacheFile(&cache);
    const int32_t count = Port_LoadGlyphCacheFile(&cache, CacheName().c_str()) ? cache.count : -1;
    Port_TermGlyphCacheFile(&cache);
    return count;
  }
  // Widths and metrics of every slot of a block, in order (each slot used,
  // so read from its cache file).
  static std::vector<int32_t> Snapshot(const FontSlot* slots, int32_t count) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; ++i) {
      Port_SlotFont(&slots[i]);
      out.insert(out.end(), slots[i].widths, slots[i].widths + 256);
      out.insert(out.end(), slots[i].metrics, slots[i].metrics + 4);
    }
    return out;
  }
  Recorder recorder_;
};

TEST_F(FontSlotTest, FirstStartMeasuresWritesTheCacheAndAsksForARestart) {
  Drv_AnswerPrompts({IDOK});
  FontSlotTable* table = Port_SetUpFontSlots();
  EXPECT_EQ(table->zero, 0);
  EXPECT_EQ(table->language_mark, 13);
  EXPECT_EQ(std::vector<int32_t>(table->sizes, table->sizes + 8),
            (std::vector<int32_t>{16, 15, 14, 14, 13, 12, 12, 10}));
  ASSERT_EQ(table->main_count, 192);
  ASSERT_EQ(table->fallback_count, 192);
  for (int32_t i = 0; i < table->main_count; ++i) {
    const FontSlot& slot = table->main[i];
    EXPECT_EQ(slot.charset, 4);
    EXPECT_EQ(std::u16string(slot.face), u"DejaVu Sans");
    ASSERT_NE(slot.font, nullptr);
    EXPECT_EQ(slot.font->keep, 1);
    EXPECT_EQ(slot.slant_count, 1);
    EXPECT_EQ(slot.metrics[2], slot.metrics[0] + slot.metrics[1]);
    EXPECT_EQ(slot.metrics[3], slot.metrics[0] / 2);
  }
  // Variant order: regular, bold, italic, bold italic, then the other quality.
  EXPECT_EQ(table->main[0].min_weight, 0);
  EXPECT_EQ(table->main[0].max_weight, 4) << "600 (class 5) is drawn bold";
  EXPECT_EQ(table->main[24].min_weight, 5);
  EXPECT_EQ(table->main[48].slants[0], 1);
  EXPECT_EQ(table->main[72].max_weight, 255);
  LOGFONTW first = {}, later = {};
  GetObjectW(table->main[0].font->font, sizeof(first), &first);
  GetObjectW(table->main[96].font->font, sizeof(later), &later);
  EXPECT_EQ(first.lfQuality, 0);
  EXPECT_EQ(later.lfQuality, 6);

  EXPECT_EQ(CacheFileEntries(), 192);

  EXPECT_EQ(recorder_.popup, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(recorder_.cursor, 0);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].text, u"You must reboot this PocketPC.\nReboot now?");
  EXPECT_EQ(Drv_Prompts()[0].caption, u"Reboot");
  EXPECT_EQ(recorder_.reboots, 1);
  EXPECT_EQ(recorder_.closes, 0);
}

TEST_F(FontSlotTest, NextStartReadsTheCacheSilentlyWithTheSameValues) {
  Drv_AnswerPrompts({IDCANCEL});
  FontSlotTable* table = Port_SetUpFontSlots();
  std::vector<int32_t> measured = Snapshot(table->main, table->main_count);
  Drv_RunUntilIdle();
  EXPECT_EQ(recorder_.closes, 1);  // cancel closes the program
  EXPECT_EQ(recorder_.reboots, 0);
  Port_FreeFontSlots();

  recorder_.popup.clear();
  table = Port_SetUpFontSlots();
  EXPECT_EQ(Snapshot(table->main, table->main_count), measured);
  EXPECT_EQ(recorder_.popup, std::vector<int>{1});  // only hidden, never shown
  EXPECT_EQ(Drv_Prompts().size(), 1u);              // no second question
}

// Slots whose widths are equal name one table, in both blocks; tables that
// differ stay apart, and each slot keeps its own metrics.
TEST_F(FontSlotTest, EqualWidthTablesAreShared) {
  FontSlotTable* table = Port_SetUpFontSlots();
  std::vector<const FontSlot*> slots;
  for (int32_t i = 0; i < table->main_count; ++i) slots.push_back(&table->main[i]);
  for (int32_t i = 0; i < table->fallback_count; ++i) slots.push_back(&table->fallback[i]);
  ASSERT_EQ(slots.size(), 384u);
  for (const FontSlot* slot : slots) Port_SlotFont(slot);  // the later block reads the file
  size_t distinct = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i; ++j) {
      const bool equal = std::memcmp(slots[i]->widths, slots[j]->widths, 512) == 0;
      ASSERT_EQ(equal, slots[i]->widths == slots[j]->widths) << i << " " << j;
      ASSERT_NE(slots[i]->metrics, slots[j]->metrics);
      seen |= equal;
    }
    distinct += seen ? 0 : 1;
  }
  EXPECT_LT(distinct, 192u);  // the two blocks are the same faces: at least half shared
  // Cleared slot by slot, the shared tables go with the last slot naming them
  // (the sanitizer build sees any table freed twice or left over).
  Port_FreeFontSlots();
  table = Port_SetUpFontSlots();
  Port_SlotFont(&table->main[5]);
  Port_SlotFont(&table->fallback[5]);
  ASSERT_NE(table->main[5].widths, nullptr);
  EXPECT_EQ(table->main[5].widths, table->fallback[5].widths);
}

// A start that finds the cache file reads nothing and makes no font at
// start-up: the first use of a slot reads its character set's slots from the
// file and makes that slot's font, the one a measuring start makes, once.
TEST_F(FontSlotTest, SlotsWithACacheFileAreReadOnFirstUse) {
  FontSlotTable* table = Port_SetUpFontSlots();  // measures: every slot has its font
  std::vector<LOGFONTW> fonts;
  for (int32_t i = 0; i < table->main_count; ++i) {
    LOGFONTW lf = {};
    ASSERT_NE(table->main[i].font, nullptr);
    GetObjectW(table->main[i].font->font, sizeof(lf), &lf);
    fonts.push_back(lf);
  }
  const std::vector<int32_t> measured = Snapshot(table->main, table->main_count);
  Port_FreeFontSlots();

  table = Port_SetUpFontSlots();  // finds the file written above
  ASSERT_EQ(table->main_count, int32_t(fonts.size()));
  for (int32_t i = 0; i < table->main_count; ++i) {
    const FontSlot& slot = table->main[i];
    EXPECT_EQ(slot.font, nullptr) << i;
    EXPECT_EQ(slot.widths, nullptr) << i;
    EXPECT_EQ(slot.metrics, nullptr) << i;
  }
  for (int32_t i : {0, 7, 30, 55, 100, 191}) {
    const FontSlot& slot = table->main[i];
    CQZ3Font* font = Port_SlotFont(&slot);
    ASSERT_NE(font, nullptr) << i;
    EXPECT_EQ(font->keep, 1);
    EXPECT_EQ(Port_SlotFont(&slot), font);
    EXPECT_EQ(slot.font, font);
    LOGFONTW lf = {};
    GetObjectW(font->font, sizeof(lf), &lf);
    EXPECT_EQ(std::memcmp(&lf, &fonts[size_t(i)], sizeof(lf)), 0) << i;
    for (char16_t c : {u'a', u'W', u' '})
      EXPECT_EQ(slot.widths[c], Port_MeasureWideText(nullptr, font, &c, 1)) << i;
  }
  // The whole character set was read with the first, with no more fonts.
  EXPECT_NE(table->main[1].widths, nullptr);
  EXPECT_NE(table->main[1].metrics, nullptr);
  EXPECT_EQ(table->main[1].font, nullptr);
  EXPECT_EQ(table->fallback[1].widths, nullptr);  // a block of its own: not yet
  EXPECT_EQ(Snapshot(table->main, table->main_count), measured);
  EXPECT_EQ(recorder_.popup, (std::vector<int>{1, 0, 1, 1}));  // measured only at the first
  EXPECT_EQ(Port_SlotFont(nullptr), nullptr);
  FontSlot bare = {};  // a slot with nothing to read or make (an engine's own table)
  EXPECT_EQ(Port_SlotFont(&bare), nullptr);
}

// A file that went away after the start is measured on first use and
// written again, with no popup and no question.
TEST_F(FontSlotTest, CacheFileGoneBeforeFirstUseIsMeasuredAndWritten) {
  Port_SetUpFontSlots();
  Port_FreeFontSlots();
  const size_t prompts = Drv_Prompts().size();
  FontSlotTable* table = Port_SetUpFontSlots();
  ASSERT_TRUE(DeleteFileW(CachePath().c_str()));
  recorder_.popup.clear();
  const FontSlot& slot = table->main[11];
  ASSERT_NE(Port_SlotFont(&slot), nullptr);
  char16_t x = u'x';
  EXPECT_EQ(slot.widths[int('x')], Port_MeasureWideText(nullptr, slot.font, &x, 1));
  EXPECT_TRUE(recorder_.popup.empty());
  EXPECT_EQ(Drv_Prompts().size(), prompts);
  EXPECT_EQ(CacheFileEntries(), 192);
}

TEST_F(FontSlotTest, WidthTablesEqualMeasuredWidths) {
  FontSlotTable* table = Port_SetUpFontSlots();
  for (int32_t i : {0, 11, 23, 30, 100, 191}) {
    const FontSlot& slot = table->main[i];
    for (char16_t c = 0; c <= 128; ++c) {
      ASSERT_EQ(slot.widths[c], Port_MeasureWideText(nullptr, Port_SlotFont(&slot), &c, 1))
          << i << " " << int(c);
    }
    char16_t ideograph = 0x4E9C;
    int32_t w = Port_MeasureWideText(nullptr, Port_SlotFont(&slot), &ideograph, 1);
    ASSERT_GT(w, 0);
    EXPECT_EQ(slot.widths[129], w);
    for (int k = 228; k <= 233; ++k) EXPECT_EQ(slot.widths[k], w);
    for (int k : {130, 200, 227, 234, 255}) EXPECT_EQ(slot.widths[k], -30000);
  }
}

// The engine's search: first slot of the charset whose ranges hold the request.
const FontSlot* Find(const FontSlotTable* table, int32_t charset, int32_t size, int32_t weight,
                     uint8_t slant) {
  for (int32_t i = 0; i < table->main_count; ++i) {
    const FontSlot& s = table->main[i];
    if (s.charset != charset) continue;
    if (s.min_size && (size < s.min_size || size > s.max_size)) continue;
    if (s.min_weight >= 0 && (weight < s.min_weight || weight > s.max_weight)) continue;
    if (s.slants && std::memchr(s.slants, slant, size_t(s.slant_count)) == nullptr) continue;
    return &s;
  }
  return nullptr;
}

TEST_F(FontSlotTest, SizeRangesCoverEverySize) {
  FontSlotTable* table = Port_SetUpFontSlots();
  struct Case {
    int32_t size;  // asked
    int32_t slot;  // smallest size of the slot found
  };
  const Case cases[] = {{2, 2}, {3, 2}, {8, 8}, {17, 16}, {43, 40}, {44, 44}, {100, 44}, {255, 44}};
  for (const Case& c : cases) {
    const FontSlot* slot = Find(table, 4, c.size, 3, 0);
    ASSERT_NE(slot, nullptr) << c.size;
    EXPECT_EQ(slot->min_size, c.slot) << c.size;
  }
  EXPECT_EQ(Find(table, 4, 256, 3, 0), nullptr);
  const FontSlot* bold = Find(table, 4, 12, 6, 1);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold - table->main, 3 * 24 + 7);  // bold italic, size 12
}

TEST_F(FontSlotTest, CorruptCacheIsRebuiltWithoutAQuestion) {
  FontSlotTable* table = Port_SetUpFontSlots();
  std::vector<int32_t> measured = Snapshot(table->main, table->main_count);
  std::u16string path = CachePath();
  Port_FreeFontSlots();
  DevHandle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  WriteFile(file, "\x78\x9c\x01\x02", 4, &done);
  CloseHandle(file);
  size_t prompts = Drv_Prompts().size();

  recorder_.popup.clear();
  table = Port_SetUpFontSlots();
  // The file is there, so the start reads it on first use: it finds it
  // unusable then and measures, with no popup (the start is over) and no
  // question.
  EXPECT_EQ(Snapshot(table->main, table->main_count), measured);
  EXPECT_EQ(recorder_.popup, std::vector<int>{1});
  EXPECT_EQ(Drv_Prompts().size(), prompts);
  EXPECT_EQ(CacheFileEntries(), 192);
}

TEST_F(FontSlotTest, CacheLackingKeysIsUsedForWhatItHasAndCompleted) {
  Port_SetUpFontSlots();
  std::u16string name = CacheName();
  Port_FreeFontSlots();
  // A file with one entry, for regular size 12 of the default quality.
  GlyphCacheFile cache;
  Port_InitGlyphCacheFile(&cache);
  int16_t widths[256];
  for (int i = 0; i < 256; ++i) widths[i] = 77;
  int32_t metrics[4] = {40, 10, 50, 20};
  Port_PutGlyphEntry(&cache, Port_GlyphCacheKey(12, 0, 0, 0), widths, metrics);
  cache.rewrite = 1;
  Port_SaveGlyphCacheFile(&cache, name.c_str());

  FontSlotTable* table = Port_SetUpFontSlots();
  EXPECT_EQ(table->main[7].min_size, 12);
  ASSERT_NE(Port_SlotFont(&table->main[7]), nullptr);
  EXPECT_EQ(table->main[7].widths[int('a')], 77);
  EXPECT_EQ(table->main[7].metrics[0], 40);
  EXPECT_NE(table->main[8].widths[int('a')], 77);
  EXPECT_EQ(CacheFileEntries(), 192);
}

TEST_F(FontSlotTest, JapaneseDeviceDefaultsToShiftJisSlots) {
  Dev_SetLocale(0x0411, 932);
  UseOnlyFaces({{u"DejaVu Sans", ANSI_CHARSET}, {u"WenQuanYi Micro Hei", SHIFTJIS_CHARSET}});
  FontSlotTable* table = Port_SetUpFontSlots();
  EXPECT_EQ(table->language_mark, 12);
  EXPECT_EQ(std::vector<int32_t>(table->sizes, table->sizes + 8),
            (std::vector<int32_t>{16, 15, 14, 14, 12, 10, 10, 10}));
  ASSERT_EQ(table->main_count, 384);
  EXPECT_EQ(table->main[0].charset, 4);
  EXPECT_EQ(table->main[192].charset, 1);
  ASSERT_EQ(table->fallback_count, 192);
  EXPECT_EQ(table->fallback[0].charset, 1);
  // Shift_JIS lead byte 0x81 and the UTF-8 ideograph leads share one width.
  ASSERT_NE(Port_SlotFont(&table->fallback[11]), nullptr);  // read from the file main wrote
  EXPECT_GT(table->fallback[11].widths[129], 0);
  EXPECT_EQ(table->fallback[11].widths[229], table->fallback[11].widths[129]);
}

TEST_F(FontSlotTest, NoFacesGivesEmptyBlocks) {
  UseOnlyFaces({});
  FontSlotTable* table = Port_SetUpFontSlots();
  EXPECT_EQ(table->main_count, 0);
  EXPECT_EQ(table->fallback_count, 0);
  EXPECT_TRUE(Drv_Prompts().empty());
}

}  // namespace
