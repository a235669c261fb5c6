// Filling the UI platform table: slot positions, the drawing mode's
// operations and the blit chosen by display depth.
#include <gtest/gtest.h>

#include "port/ui/draw.h"
#include "port/ui/font_slots.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

namespace {

// Runs each test with an empty font list and the shared bitmap header created, and holds the two
// tables that Fill writes. The tables have no contents until a test calls Fill.
class UiTableTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    // Has to follow the base SetUp, which resets the font source to null.
    UseOnlyFaces({});  // no fonts to measure
    ASSERT_EQ(Port_CreateDibHeader(), 1);
  }
  void TearDown() override {
    // Undone before the base TearDown, which stops the screen driver and resets the host record.
    Port_FreeDibHeader();
    PortUiTest::TearDown();
  }
  // Writes the mode and depth to the host record first, because the filling reads them from there.
  // The base fixture resets that record around each test, so the values do not carry over.
  void Fill(int32_t offscreen, int32_t bits) {
    Port_Host()->offscreen = offscreen;
    Port_Host()->display_bits = bits;
    Port_FillPlatformTables(&ui_, &plugin_);
  }
  UiPlatformTable ui_;
  PluginPlatformTable plugin_;
};

TEST_F(UiTableTest, SlotsSitAtTheirWordNumbers) {
  Fill(1, 16);
  // Reads the struct as an array of pointer-sized words; the header's static assertion of 58 words
  // rules out padding, so the index is the slot number.
  auto* words = reinterpret_cast<void* const*>(&ui_);
  // The first two words hold plain integers rather than pointers, so they are compared as
  // intptr_t.
  EXPECT_EQ(reinterpret_cast<intptr_t>(words[0]), GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(reinterpret_cast<intptr_t>(words[1]), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(words[2], static_cast<void*>(ui_.glyph_cache));
  struct Slot {
    int word;    // slot number
    void* what;  // operation expected there
  };
  // Slots 9, 10, 16 and 18 depend on mode and depth; the entries here are those for offscreen
  // drawing at 16 bits.
  const Slot slots[] = {
      {3, reinterpret_cast<void*>(Port_GetButtonLabel)},
      {4, reinterpret_cast<void*>(Port_CreateFont)},
      {5, reinterpret_cast<void*>(Port_ReleaseFont)},
      {6, reinterpret_cast<void*>(Port_GetFontMetrics)},
      {7, reinterpret_cast<void*>(Port_FillWidthTable)},
      {8, reinterpret_cast<void*>(Port_GetTextWidth)},
      {9, reinterpret_cast<void*>(Port_BeginOffscreenDraw)},
      {10, reinterpret_cast<void*>(Port_EndOffscreenDraw)},
      {11, reinterpret_cast<void*>(Port_DrawText)},
      {15, reinterpret_cast<void*>(Port_FillRect)},
      {16, reinterpret_cast<void*>(Port_BlitSurface16)},
      {17, reinterpret_cast<void*>(Port_TileSurface)},
      {18, reinterpret_cast<void*>(Port_InvalidateOffscreenRect)},
      {19, reinterpret_cast<void*>(Port_UpdateView)},
      {45, reinterpret_cast<void*>(Port_DrawBevel)},
      {46, reinterpret_cast<void*>(Port_GetClipRect)},
      {47, reinterpret_cast<void*>(Port_SetClipRect)},
      {49, reinterpret_cast<void*>(Port_DrawFocusRect)},
      {52, reinterpret_cast<void*>(Port_ReservedQuery)},
      {53, reinterpret_cast<void*>(Port_DrawListMarker)},
      {54, reinterpret_cast<void*>(Port_ScrollView)},
      {55, reinterpret_cast<void*>(Port_ScrollViewAndValidate)},
  };
  // The slot number is printed on failure, since the pointers alone would not tell which entry is
  // wrong.
  for (const Slot& s : slots) EXPECT_EQ(words[s.word], s.what) << s.word;
  // The child-view and plug-in slots are filled with the rest.
  for (int word : {12, 13, 14, 20, 21, 22, 23, 24, 34, 48, 56, 57})
    EXPECT_NE(words[word], nullptr) << word;
  void* const* plugin_words = reinterpret_cast<void* const*>(&plugin_);
  // Words 0 and 1 are the UI table and the glyph cache, compared by value below; 2 to 16 are the
  // fifteen operation slots.
  for (int word = 2; word <= 16; ++word) EXPECT_NE(plugin_words[word], nullptr) << word;
  EXPECT_EQ(plugin_.ui, &ui_);
  EXPECT_EQ(plugin_.glyph_cache, ui_.glyph_cache);
  // Filling also makes the table the main one, with no separate call to Port_SetMainUiTable.
  EXPECT_EQ(Port_MainUiTable(), &ui_);
  EXPECT_EQ(ui_.get_button_label(0, 0, nullptr, nullptr), 0);
  // The starting values differ from the expected 8, 8 and 0, so the checks pass only if the call
  // writes all three.
  int32_t a = 0, b = 0, c = 1;
  ui_.reserved_query(nullptr, 0, &a, &b, &c);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 0);
}

TEST_F(UiTableTest, ModeAndDepthChooseTheDrawingOperations) {
  struct Case {
    int32_t offscreen;  // drawing mode
    int32_t bits;       // display depth
    void* begin;        // slot 9
    void* end;          // slot 10
    void* blit;         // slot 16
    void* invalidate;   // slot 18
  };
  auto* off_begin = reinterpret_cast<void*>(Port_BeginOffscreenDraw);
  auto* off_end = reinterpret_cast<void*>(Port_EndOffscreenDraw);
  auto* off_invalidate = reinterpret_cast<void*>(Port_InvalidateOffscreenRect);
  // Depths 15 and 16 share a blit, 32 has its own, and 24 stands for the depths that fall back to
  // the general one. The last row has offscreen off at 16 bits and still expects the general blit:
  // depth matters only when drawing offscreen.
  const Case cases[] = {
      {1, 16, off_begin, off_end, reinterpret_cast<void*>(Port_BlitSurface16), off_invalidate},
      {1, 15, off_begin, off_end, reinterpret_cast<void*>(Port_BlitSurface16), off_invalidate},
      {1, 32, off_begin, off_end, reinterpret_cast<void*>(Port_BlitSurface32), off_invalidate},
      {1, 24, off_begin, off_end, reinterpret_cast<void*>(Port_BlitSurface), off_invalidate},
      {0, 16, reinterpret_cast<void*>(Port_BeginDraw), reinterpret_cast<void*>(Port_EndDraw),
       reinterpret_cast<void*>(Port_BlitSurface), reinterpret_cast<void*>(Port_InvalidateRect)},
  };
  for (const Case& c : cases) {
    // Each fill sets up the font slots again, so those of the previous row are freed first.
    Port_FreeFontSlots();
    Fill(c.offscreen, c.bits);
    // On failure the mode and depth are printed with nothing between them: 1 and 16 read as 116.
    EXPECT_EQ(reinterpret_cast<void*>(ui_.begin_draw), c.begin) << c.offscreen << c.bits;
    EXPECT_EQ(reinterpret_cast<void*>(ui_.end_draw), c.end) << c.offscreen << c.bits;
    EXPECT_EQ(reinterpret_cast<void*>(ui_.blit_surface), c.blit) << c.offscreen << c.bits;
    EXPECT_EQ(reinterpret_cast<void*>(ui_.invalidate_rect), c.invalidate) << c.offscreen << c.bits;
    // Filling rectangles does not depend on mode or depth, so the same function is expected for
    // every row.
    EXPECT_EQ(reinterpret_cast<void*>(ui_.fill_rect), reinterpret_cast<void*>(Port_FillRect));
  }
}

TEST_F(UiTableTest, SharedHeaderIsThirtyTwoBitBitFields) {
  const BITMAPINFO* h = Port_DibHeader();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bmiHeader.biSize, 40u);
  EXPECT_EQ(h->bmiHeader.biPlanes, 1);
  EXPECT_EQ(h->bmiHeader.biBitCount, 32);
  // 3 is BI_BITFIELDS: the colour entries that follow are channel masks, not a palette.
  EXPECT_EQ(h->bmiHeader.biCompression, 3u);
  // The masks put red in bits 16-23, green in 8-15 and blue in 0-7, which matches colours written
  // 0x00RRGGBB.
  EXPECT_EQ(h->bmiColors[0], 0x00FF0000u);
  EXPECT_EQ(h->bmiColors[1], 0x0000FF00u);
  EXPECT_EQ(h->bmiColors[2], 0x000000FFu);
  // The display header is a separate one: 0xF800 covers bits 11-15, the red mask of a 5-6-5 pixel.
  EXPECT_EQ(Port_DisplayHeader()->bmiColors[0], 0xF800u);
}

}  // namespace
