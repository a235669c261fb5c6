// The plug-in platform table and the plug-in host window on the headless
// screen with a recording engine: windows of both kinds, pen, key and paint
// deliveries, fonts, text, fills, blits and temporary file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "device/files.h"
#include "device/ui/driver.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/ui/child_view.h"
#include "port/ui/font_face.h"
#include "port/ui/page_view.h"
#include "port/ui/plugin_table.h"
#include "port/ui/plugin_window.h"
#include "port/ui/tests/test_surface.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

namespace {

// The fields are 64 bits wide so that pointers fit and the modifier bit 0x80000000 stays a
// positive number when it is compared.
struct Delivery {
  std::string what;  // "down", "up", "move", "key", "keyup", "paint", "init", "release"
  int64_t a, b, c, d;
  bool operator==(const Delivery&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << d.what << "(" << d.a << "," << d.b << "," << d.c << "," << d.d << ")";
}
// Points at the fixture's log, since the callbacks are plain functions. It must stay set until the
// page and its plug-in windows are gone.
std::vector<Delivery>* g_log;

// Records the frame and the instance as numbers, so the made-up addresses given at creation can be
// compared directly.
int Init(EventTarget*, FrameRecord* frame, void* instance) {
  g_log->push_back(
      {"init", reinterpret_cast<intptr_t>(frame), reinterpret_cast<intptr_t>(instance), 0, 0});
  return 1;
}
void Release(EventTarget*) {
  g_log->push_back({"release", 0, 0, 0, 0});
}
int KeyDown(EventTarget*, uint32_t key, uint32_t character, uint32_t modifiers) {
  g_log->push_back({"key", key, character, modifiers, 0});
  return 0;
}
int KeyUp(EventTarget*, uint32_t key, uint32_t character, uint32_t modifiers) {
  g_log->push_back({"keyup", key, character, modifiers, 0});
  return 0;
}
// The last number tells whether the mouse was captured at the moment of the call. The tests expect
// 1 for a down and 0 for an up: capture is taken before the plug-in hears of the press and given
// up before it hears of the release.
int PenDown(EventTarget*, int32_t x, int32_t y, int32_t button, uint32_t) {
  g_log->push_back({"down", x, y, button, GetCapture() != nullptr});
  return 0;
}
int PenUp(EventTarget*, int32_t x, int32_t y, int32_t button, uint32_t) {
  g_log->push_back({"up", x, y, button, GetCapture() != nullptr});
  return 0;
}
// The third number holds the modifiers here, not a button, because a move tells of a held button
// only through them.
int PenMove(EventTarget*, int32_t x, int32_t y, uint32_t modifiers) {
  g_log->push_back({"move", x, y, modifiers, 0});
  return 0;
}
// Fills exactly the rectangle it was asked to paint, in green, so the result can be found on the
// screen.
void Paint(EventTarget*, int32_t x, int32_t y, int32_t w, int32_t h, HDC dc) {
  g_log->push_back({"paint", x, y, w, h});
  const Rect all = {x, y, w, h};
  Port_FillPluginRect(0, dc, &all, 0x00FF00);
}

HWND g_home;
HWND Home() {
  return g_home;
}

// Each test gets a visible page view to serve as parent for the plug-in windows it makes; the
// tests destroy those windows themselves.
class PluginTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    UseOnlyFaces({});
    g_log = &log_;
    // The functions are matched to the fields by position. KeyDown and KeyUp have the same type,
    // as do PenDown and PenUp, so swapping either pair would still compile.
    PluginWindowEngine engine{Init, Release, KeyDown, KeyUp, PenDown, PenUp, PenMove, Paint};
    Port_SetPluginWindowEngine(&engine);
    FrameView_Construct(&page_);
    ASSERT_EQ(FrameView_Create(&page_, nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 240, 300}), 1);
    Drv_RunUntilIdle();
  }
  // The page is destructed while the engine and the log are still in place, so a late delivery has
  // somewhere to go.
  void TearDown() override {
    FrameView_Destruct(&page_);
    Port_SetPluginWindowEngine(nullptr);
    g_log = nullptr;
    PortUiTest::TearDown();
  }
  // The record works in both directions: word 1 says which kind is wanted, 0 for a host window or
  // 1 for a plain one, and word 2 returns the window. The frame and instance are made-up
  // addresses.
  CPluginHostWnd* MakeWindow(intptr_t kind, intptr_t record[4]) {
    record[1] = kind;
    return Port_CreatePluginWindow(&page_, 100, 50, reinterpret_cast<FrameRecord*>(0xF1),
                                   reinterpret_cast<void*>(0x1A), record);
  }

  std::vector<Delivery> log_;
  CFrameViewWnd page_;
};

TEST_F(PluginTest, WindowsOfBothKindsAreMadeHiddenAndPlaced) {
  intptr_t record[4] = {0, 0, 0, 7};
  CPluginHostWnd* window = MakeWindow(0, record);
  ASSERT_NE(window, nullptr);
  // A host window is returned as its object; the plain kind below puts the native window handle in
  // this word instead.
  EXPECT_EQ(record[2], reinterpret_cast<intptr_t>(window));
  EXPECT_EQ(record[3], 7);  // untouched for a host window
  EXPECT_EQ(log_, (std::vector<Delivery>{{"init", 0xF1, 0x1A, 0, 0}}));
  EXPECT_FALSE(IsWindowVisible(window->window));
  EXPECT_EQ(PluginHost_FromHandle(window->window), window);
  Port_MovePluginWindow(0, window, 30, 40);
  Port_ShowPluginWindow(0, window, 1);
  EXPECT_TRUE(IsWindowVisible(window->window));
  // Resizing keeps the position: 30 + 60 = 90 and 40 + 20 = 60. The page sits at the screen's
  // origin, so its coordinates are also screen coordinates.
  Port_ResizePluginWindow(&page_, window, 60, 20);
  RECT place{};
  GetWindowRect(window->window, &place);
  EXPECT_EQ(place.left, 30);
  EXPECT_EQ(place.top, 40);
  EXPECT_EQ(place.right, 90);
  EXPECT_EQ(place.bottom, 60);
  Port_ShowPluginWindow(0, window, 0);
  EXPECT_FALSE(IsWindowVisible(window->window));
  log_.clear();
  Port_DestroyPluginWindow(window);
  EXPECT_EQ(log_, (std::vector<Delivery>{{"release", 0, 0, 0, 0}}));

  intptr_t plain_record[4] = {0, 0, 0, 7};
  CPluginHostWnd* plain = MakeWindow(1, plain_record);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain_record[2], reinterpret_cast<intptr_t>(plain->window));
  EXPECT_EQ(plain_record[3], 0);
  EXPECT_EQ(PluginHost_FromHandle(plain->window), nullptr);  // delivers nothing
  EXPECT_FALSE(IsWindowVisible(plain->window));
  Port_DestroyPluginWindow(plain);

  intptr_t orphan[4] = {};
  // Without a page to act as parent the creation fails with null.
  EXPECT_EQ(Port_CreatePluginWindow(nullptr, 10, 10, nullptr, nullptr, orphan), nullptr);
}

TEST_F(PluginTest, PenAndKeysReachThePluginWithButtonsCaptureAndRepeat) {
  intptr_t record[4] = {};
  CPluginHostWnd* window = MakeWindow(0, record);
  Port_ShowPluginWindow(0, window, 1);
  log_.clear();
  HWND w = window->window;
  // Buttons are numbered 0 for left, 1 for right and 2 for middle, as the expected list shows.
  SendMessageW(w, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 6));
  EXPECT_EQ(GetCapture(), w);
  EXPECT_EQ(GetFocus(), w);
  // The -7 travels as 0xFFF9 in the low word and must be read back as a signed 16-bit value; a
  // position left of the window is normal while the mouse is captured.
  SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(-7, 8));
  SendMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(9, 10));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(w, WM_MBUTTONDOWN, 0, MAKELPARAM(1, 1));
  SendMessageW(w, WM_MBUTTONUP, 0, MAKELPARAM(1, 1));
  SendMessageW(w, WM_KEYDOWN, VK_LEFT, 1);
  // Bit 30 of lparam says that the key was already down. The plug-in receives this as 0x80000000
  // in the modifiers.
  SendMessageW(w, WM_KEYDOWN, VK_LEFT, 1 | 0x40000000);  // held: repeated
  SendMessageW(w, WM_CHAR, 'a', 1);
  SendMessageW(w, WM_KEYUP, VK_LEFT, 1);
  // A key message gives the virtual key plus 0x10000, so VK_LEFT (0x25) becomes 0x10025, with
  // 0xFFFF in place of a character. A character message gives 0x10000 alone and the character
  // beside it.
  const std::vector<Delivery> expected = {
      {"down", 5, 6, 1, 1},
      {"move", -7, 8, 0, 0},
      {"up", 9, 10, 1, 0},
      {"down", 1, 1, 2, 1},
      {"up", 1, 1, 2, 0},
      {"key", 0x10025, 0xFFFF, 0, 0},
      {"key", 0x10025, 0xFFFF, 0x80000000, 0},
      {"key", 0x10000, 'a', 0, 0},
      {"keyup", 0x10025, 0xFFFF, 0, 0},
  };
  EXPECT_EQ(log_, expected);
  // A drag with the pen: down, moves with the left button held, up.
  Drv_RunUntilIdle();
  log_.clear();
  RECT place{};
  // The driver takes screen coordinates while the plug-in receives window coordinates, so left + 2
  // has to arrive as 2.
  GetWindowRect(w, &place);
  Drv_PenDown(place.left + 2, place.top + 3);
  Drv_PenMove(place.left + 4, place.top + 5);
  Drv_PenUp(place.left + 4, place.top + 5);
  Drv_RunUntilIdle();
  // Moves are kept out of the exact comparison, so the test does not depend on how many of them
  // arrive. It asks only that each has the button held and that one reaches x 4.
  std::vector<Delivery> presses;
  for (const Delivery& d : log_) {
    if (d.what == "move") {
      EXPECT_TRUE(d.c & 16) << d;  // the left button is held while it moves
    } else {
      presses.push_back(d);
    }
  }
  EXPECT_EQ(presses, (std::vector<Delivery>{{"down", 2, 3, 0, 1}, {"up", 4, 5, 0, 0}}));
  EXPECT_NE(std::find_if(log_.begin(), log_.end(),
                         [](const Delivery& d) { return d.what == "move" && d.a == 4; }),
            log_.end());
  Port_DestroyPluginWindow(window);
}

TEST_F(PluginTest, PaintIsDeliveredOnlyForAnUpdateRegion) {
  intptr_t record[4] = {};
  CPluginHostWnd* window = MakeWindow(0, record);
  Port_MovePluginWindow(0, window, 10, 10);
  Port_ShowPluginWindow(0, window, 1);
  Drv_RunUntilIdle();
  log_.clear();
  // Clears the update region, so the paint message sent by hand finds nothing to paint and the
  // plug-in must not be called.
  ValidateRect(window->window, nullptr);
  SendMessageW(window->window, WM_PAINT, 0, 0);  // nothing to paint
  EXPECT_TRUE(log_.empty());
  const Rect part = {5, 6, 7, 8};
  Port_InvalidatePluginRect(window, &part);
  // The update delivers the paint at once, before the next invalidation can be merged into the
  // same region.
  Port_UpdatePluginWindow(window);
  Port_InvalidatePluginRect(window, nullptr);  // the whole window
  Port_UpdatePluginWindow(window);
  EXPECT_EQ(log_, (std::vector<Delivery>{{"paint", 5, 6, 7, 8}, {"paint", 0, 0, 100, 50}}));
  Drv_RunUntilIdle();
  // The window was moved to (10,10), so this is its own pixel (2,2).
  EXPECT_EQ(Drv_Pixel(12, 12), RGB(0, 255, 0));  // the plug-in's own drawing
  Port_DestroyPluginWindow(window);
}

TEST_F(PluginTest, FocusGoesToTheWindowOrBackToThePage) {
  intptr_t record[4] = {};
  CPluginHostWnd* window = MakeWindow(0, record);
  Port_ShowPluginWindow(0, window, 1);
  Port_FocusPluginWindow(0, window);
  EXPECT_EQ(GetFocus(), window->window);
  g_home = page_.window;
  Port_Host()->active_root_view_window = Home;
  // A null window means giving the focus back, and the host's hook says which window gets it.
  Port_FocusPluginWindow(0, nullptr);
  EXPECT_EQ(GetFocus(), page_.window);
  Port_DestroyPluginWindow(window);
}

// A 16-bit memory context to draw into, white.
struct Canvas {
  // Sixteen pixels of 16 bits make rows of 32 bytes, which need no padding, so At can step from
  // row to row by 16. White is the background that Inked counts against.
  explicit Canvas(int32_t height = 4) : height(height) {
    dib = Ui_CreateDib(16, height, 16, reinterpret_cast<void**>(&bits));
    dc = CreateCompatibleDC(nullptr);
    previous = SelectObject(dc, dib);
    std::fill(bits, bits + 16 * height, uint16_t(0xFFFF));
  }
  // Counts the pixels that are no longer white; drawing in white would go unnoticed.
  int32_t Inked() const {
    return int32_t(16 * height - std::count(bits, bits + 16 * height, uint16_t(0xFFFF)));
  }
  // The old bitmap is selected back first, because GDI does not delete a bitmap that is still
  // selected into a context.
  ~Canvas() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(dib);
  }
  uint16_t At(int x, int y) const { return bits[y * 16 + x]; }
  HBITMAP dib;
  HDC dc;
  HGDIOBJ previous;
  // The memory belongs to the bitmap and goes away with it.
  uint16_t* bits;
  int32_t height;
};

TEST_F(PluginTest, BlitsDrawOrSkipEachPixelByFormat) {
  Canvas canvas;
  TestSurface s32(PIX_FMT_TRGB32_KEYED, 2, 1);
  const uint32_t opaque = 0x00FF8040, veiled = 0x01FF8040;
  s32.Set32(0, 0, opaque);
  s32.Set32(1, 0, veiled);
  Rect dest = {1, 0, 2, 1};
  Port_BlitPluginSurface(0, canvas.dc, &s32.surface, &dest, 0, 0);
  // Red 0xFF, green 0x80 and blue 0x40 become 31, 32 and 8 in 5-6-5 form, which makes 0xFC08.
  EXPECT_EQ(canvas.At(1, 0), 0xFC08);
  EXPECT_EQ(canvas.At(2, 0), 0xFFFF);  // any transparency leaves the background

  TestSurface s1555(PIX_FMT_TRGB1555, 2, 1);
  const uint16_t a = 0x7FFF, b = 0x8000;
  s1555.Set16(0, 0, a);
  s1555.Set16(1, 0, b);
  dest = {1, 1, 2, 1};
  Port_BlitPluginSurface(0, canvas.dc, &s1555.surface, &dest, 0, 0);
  EXPECT_EQ(canvas.At(1, 1), 0xFFFF);
  // The second pixel has the top bit set and black colour bits. Drawn, it would be 0x0000, so
  // white means it was skipped.
  EXPECT_EQ(canvas.At(2, 1), 0xFFFF);

  TestSurface planed(PIX_FMT_RGB565_PLANE, 2, 1);
  const uint16_t c = 0x1234;
  planed.Set16(0, 0, c);
  planed.Set16(1, 0, c);
  // Both pixels have the same colour; the nonzero plane value alone makes the second one
  // transparent.
  planed.plane[1] = 3;
  dest = {1, 2, 2, 1};
  Port_BlitPluginSurface(0, canvas.dc, &planed.surface, &dest, 0, 0);
  EXPECT_EQ(canvas.At(1, 2), 0x1234);
  EXPECT_EQ(canvas.At(2, 2), 0xFFFF);

  // A source window reaching past the surface draws only what it has.
  TestSurface s565(PIX_FMT_RGB565, 2, 2);
  const uint16_t d = 0x001F;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) s565.Set16(x, y, d);
  }
  // With a source offset of -1 in both directions, the surface's first pixel lands at (5,1) and
  // its 2 by 2 pixels cover columns 5 to 6 and rows 1 to 2. The rest of the 6 by 4 destination
  // must stay untouched.
  dest = {4, 0, 6, 4};
  Port_BlitPluginSurface(0, canvas.dc, &s565.surface, &dest, -1, -1);
  EXPECT_EQ(canvas.At(4, 0), 0xFFFF);
  EXPECT_EQ(canvas.At(5, 1), 0x001F);
  EXPECT_EQ(canvas.At(6, 2), 0x001F);
  EXPECT_EQ(canvas.At(7, 2), 0xFFFF);
  EXPECT_EQ(canvas.At(5, 3), 0xFFFF);

  // Empty destinations draw nothing.
  dest = {0, 3, 0, 1};
  Port_BlitPluginSurface(0, canvas.dc, &s565.surface, &dest, 0, 0);
  EXPECT_EQ(canvas.At(0, 3), 0xFFFF);
}

TEST_F(PluginTest, FillsAndTextDrawIntoTheContextHandedOver) {
  Canvas canvas;
  // Covers columns 2 to 4 and rows 1 to 2. The checks take the first and last filled pixels and
  // then one just past the right and the bottom edge.
  const Rect box = {2, 1, 3, 2};
  Port_FillPluginRect(0, canvas.dc, &box, 0xFF0000);
  EXPECT_EQ(canvas.At(2, 1), 0xF800);
  EXPECT_EQ(canvas.At(4, 2), 0xF800);
  EXPECT_EQ(canvas.At(5, 2), 0xFFFF);
  EXPECT_EQ(canvas.At(2, 3), 0xFFFF);

  Canvas text(24);
  const uint8_t word[] = "W\xC3\xA9";  // UTF-8, converted for the platform
  // The 3 is a count of bytes, not characters: the second letter takes two. A null font must still
  // draw something.
  Port_DrawPluginText(0, text.dc, nullptr, word, 3, 31, 0, 0, 0, 0, 0x000000);
  EXPECT_GT(text.Inked(), 0);
  Canvas none(24);
  // The same text with a count of 0 must draw nothing, so the count decides and not the
  // terminator.
  Port_DrawPluginText(0, none.dc, nullptr, word, 0, 31, 0, 0, 0, 0, 0x000000);
  EXPECT_EQ(none.Inked(), 0);
}

TEST_F(PluginTest, FontsFollowTheDescription) {
  uint8_t description[16] = {};
  description[11] = 6;  // weight class: 700
  description[9] = 2;   // oblique
  CQZ3Font* font = Port_CreatePluginFont(0, nullptr, 12, 0, description);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->keep, 0);
  LOGFONTW face{};
  ASSERT_GT(GetObjectW(font->font, sizeof(face), &face), 0);
  // A positive size of 12 is passed on as -12, which a LOGFONT reads as a character height.
  EXPECT_EQ(face.lfHeight, -12);
  EXPECT_EQ(face.lfWeight, 700);
  EXPECT_EQ(face.lfItalic, 1);
  Port_ReleasePluginFont(font);
  description[9] = 0;
  font = Port_CreatePluginFont(0, nullptr, -9, 0, description);
  ASSERT_NE(font, nullptr);
  ASSERT_GT(GetObjectW(font->font, sizeof(face), &face), 0);
  EXPECT_EQ(face.lfHeight, -9);  // a cell height stays as it is
  EXPECT_EQ(face.lfItalic, 0);
  Port_ReleasePluginFont(font);
  // Releasing no font has to be accepted.
  Port_ReleasePluginFont(nullptr);
}

TEST_F(PluginTest, TemporaryFileNamesAreNewFilesInTheTempFolder) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char* name = Port_MakeTempFileName();
    ASSERT_NE(name, nullptr);
    // Copied before the name is freed below, so the set can still compare it at the end.
    const std::string text = name;
    // The prefix has 11 characters, followed by 8 digits.
    ASSERT_EQ(text.size(), 19u) << text;
    EXPECT_EQ(text.substr(0, 11), "\\temp\\qz3np");
    EXPECT_EQ(text.find_first_not_of("0123456789", 11), std::string::npos) << text;
    std::u16string wide(text.begin(), text.end());
    // The file must exist already when the name is handed out, which keeps the name from being
    // taken by something else.
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << text;
    names.insert(text);
    Port_FreeTempFileName(name);
  }
  EXPECT_EQ(names.size(), 20u);  // no name handed out twice
  Port_FreeTempFileName(nullptr);
}

TEST_F(PluginTest, TheTableHoldsTheOperationsInTheirWords) {
  PluginPlatformTable table;
  // Zeroed first, so that a word left alone by the fill can be told from one that was written.
  std::memset(&table, 0, sizeof(table));
  Port_FillPluginSlots(&table);
  // Reads the table's words back as typed function pointers, which checks that filling and reading
  // agree on where each operation sits.
  const PluginPlatformOps ops = Port_PluginOps(&table);
  EXPECT_EQ(ops.create_window, Port_CreatePluginWindow);
  EXPECT_EQ(ops.blit_surface, Port_BlitPluginSurface);
  EXPECT_EQ(ops.free_temp_file_name, Port_FreeTempFileName);
  EXPECT_EQ(table.ui, nullptr);  // words 0 and 1 are the UI table's
  EXPECT_NE(table.slots[14], nullptr);
}

}  // namespace
