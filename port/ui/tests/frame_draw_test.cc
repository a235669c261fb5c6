// The frame drawing wrappers: clipping, pending repaints and the repaint
// hold through a recording table, and a drawing pass through the real table
// on the headless screen.
#include "port/ui/frame_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/gdi.h"
#include "port/ui/draw.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

// The recorders sit in the table as plain function pointers, so they cannot see the fixture and
// write through this pointer instead. SetUp points it at the fixture's log and TearDown sets it
// back to null, so a recorder may run only between the two.
std::vector<std::string>* g_log;
// Nothing resets this between tests, so a test that reads the host clip sets it first.
Rect g_host_clip = {0, 0, 0, 0};  // what the recording slot 46 answers

// Made-up addresses: the recorders only compare or print them. Code that dereferenced one would
// fault, so these tests can only exercise wrappers that hand the window and context on.
CFrameViewWnd* const kTarget = reinterpret_cast<CFrameViewWnd*>(0x7A47);
HDC const kDc = reinterpret_cast<HDC>(0xDC);

// The last two numbers are width and height, not the right and bottom edges: "190,90,10,10" ends
// at 200,100.
std::string R(const Rect* r) {
  std::ostringstream out;
  out << r->x << "," << r->y << "," << r->width << "," << r->height;
  return out.str();
}
void Log(const std::string& line) {
  g_log->push_back(line);
}

// Returning kDc lets RecFill check that the context it is handed is the one the begin gave out.
HDC RecBegin(CFrameViewWnd* v, intptr_t) {
  EXPECT_EQ(v, kTarget);
  Log("begin");
  return kDc;
}
void RecEnd(CFrameViewWnd*, HDC) {
  Log("end");
}
// A colour of 0 doubles as the switch for the short form, so tests that only care about geometry
// pass 0 and compare just the length and the box.
void RecText(CFrameViewWnd* v, HDC, CQZ3Font*, const uint8_t* text, int32_t length,
             int32_t charset, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  EXPECT_EQ(v, kTarget);
  std::string line = "text " + std::to_string(length) + " " + std::to_string(x) + "," +
                     std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
  // The run itself, its charset and colour only where a test gives a colour.
  if (colour != 0) {
    // The string is built from the pointer and the length, so the run needs no terminating zero.
    line += " '" + std::string(reinterpret_cast<const char*>(text), size_t(length)) + "' cs " +
            std::to_string(charset) + " colour " + std::to_string(colour);
  }
  Log(line);
}
void RecFill(CFrameViewWnd* v, HDC dc, const Rect* r, uint32_t) {
  EXPECT_EQ(v, kTarget);
  EXPECT_EQ(dc, kDc);
  Log("fill " + R(r));
}
void RecBlit(CFrameViewWnd*, HDC, PixelSurface*, const Rect* r, int32_t sx, int32_t sy) {
  Log("blit " + R(r) + " from " + std::to_string(sx) + "," + std::to_string(sy));
}
// The two repeat values are printed with no separator: "repeat 10" is rx 1 and ry 0.
void RecTile(CFrameViewWnd*, HDC, PixelSurface*, const Rect* r, int32_t ox, int32_t oy, int32_t rx,
             int32_t ry) {
  Log("tile " + R(r) + " origin " + std::to_string(ox) + "," + std::to_string(oy) + " repeat " +
      std::to_string(rx) + std::to_string(ry));
}
void RecInvalidate(CFrameViewWnd*, const Rect* r) {
  Log("invalidate " + R(r));
}
void RecUpdate(CFrameViewWnd*) {
  Log("update");
}
// Only the first rectangle is logged; the second one, the colours and the styles leave no trace in
// the log.
void RecBevel(CFrameViewWnd*, HDC, const Rect* o, const Rect*, const uint32_t*, const int32_t*) {
  Log("bevel " + R(o));
}
void RecFocus(CFrameViewWnd*, HDC, const Rect* r, int32_t w) {
  Log("focus " + R(r) + " width " + std::to_string(w));
}
void RecMarker(CFrameViewWnd*, HDC, int32_t code, const Rect* r, uint32_t) {
  Log("marker " + std::to_string(code) + " " + R(r));
}
void RecScroll(CFrameViewWnd*, HDC, const Rect* r, int32_t dx, int32_t dy) {
  Log("scroll " + R(r) + " by " + std::to_string(dx) + "," + std::to_string(dy));
}
void RecScrollValidate(CFrameViewWnd*, HDC, const Rect* r, int32_t dx, int32_t dy) {
  Log("scroll+validate " + R(r) + " by " + std::to_string(dx) + "," + std::to_string(dy));
}
void RecGetClip(CFrameViewWnd*, HDC, Rect* out) {
  Log("getclip");
  *out = g_host_clip;
}
void RecSetClip(CFrameViewWnd*, HDC, const Rect* r) {
  Log("setclip " + R(r));
}
// Logs all seven arguments in order, so the expected line shows which window landed in which
// place. The text of a pointer depends on the library, which is why the test builds its expected
// line with the same kind of stream.
int RecReparent(void* host, void* top_host, CFrameViewWnd* top_view, CFrameViewWnd* parent_view,
                void* frame_host, CFrameViewWnd* frame_view, int32_t flag) {
  std::ostringstream out;
  out << "reparent " << host << " " << top_host << " " << top_view << " " << parent_view << " "
      << frame_host << " " << frame_view << " " << flag;
  Log(out.str());
  return 1;
}

// Stands in for the engine's viewport query. The opaque viewport pointer is really an array of two
// int32_t, width then height, so each frame passed here must have its viewport field set to such
// an array.
void Viewport(void* viewport, Rect* out) {
  const auto* size = static_cast<const int32_t*>(viewport);
  *out = Rect{0, 0, size[0], size[1]};
}

class FrameDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    // The table member has no initializer of its own here, so it is cleared before the slots are
    // set. The reparent slot is left empty, and the one test that needs it fills it in.
    Frm_ClearUiTable(&table_);
    table_.begin_draw = RecBegin;
    table_.end_draw = RecEnd;
    table_.draw_text = RecText;
    table_.fill_rect = RecFill;
    table_.blit_surface = RecBlit;
    table_.tile_surface = RecTile;
    table_.invalidate_rect = RecInvalidate;
    table_.update_view = RecUpdate;
    table_.draw_bevel = RecBevel;
    table_.draw_focus_rect = RecFocus;
    table_.draw_list_marker = RecMarker;
    table_.scroll_view = RecScroll;
    table_.scroll_view_and_validate = RecScrollValidate;
    table_.get_clip_rect = RecGetClip;
    table_.set_clip_rect = RecSetClip;
    view_.table = &table_;
    // frame_ becomes the view's top frame while its own parent stays null from the value
    // initialization; the reparenting test relies on both.
    view_.top_frame = &frame_;
    frame_.view = &view_;
    frame_.view_window = kTarget;
    frame_.viewport = viewport_size_;
    // This hook is global rather than part of the frame, so TearDown has to take it out again.
    Frm_SetViewportRectFn(Viewport);
    // Every test starts after one real begin, because that is what fills in the visible and clip
    // rectangles. Its "begin" line is then dropped, so each test compares the log against its own
    // calls only.
    EXPECT_EQ(Frm_BeginDraw(&frame_, 0), kDc);
    log_.clear();
  }
  void TearDown() override {
    Frm_SetViewportRectFn(nullptr);
    g_log = nullptr;
  }

  std::vector<std::string> log_;
  UiPlatformTable table_;
  ViewDrawState view_{};
  FrameDrawState frame_{};
  int32_t viewport_size_[2] = {200, 100};  // the clip after a begin: (0, 0, 200, 100)
};

TEST_F(FrameDrawTest, BeginDrawSetsVisibleAndClipToTheViewport) {
  EXPECT_EQ(R(&frame_.visible), "0,0,200,100");
  EXPECT_EQ(R(&frame_.clip), "0,0,200,100");
}

// The result and the host call are separate matters: a rectangle that misses the clip gives 0,
// while an empty one inside it gives 1 although the host is not called.
TEST_F(FrameDrawTest, DrawingReachesTheHostOnlyWhereItMeetsTheClip) {
  struct Case {
    Rect rect;
    int result;
    const char* host;  // what the host sees, "" for nothing
  };
  // The clip is 0,0,200,100. The second case spans x from -10 to 10, of which 0 to 10 is left, so
  // the width becomes 10. The fourth would end at 240,140 and is cut at 200,100, leaving 10 by 10.
  // Right and bottom edges are exclusive, so a rectangle starting at x 200 does not meet the clip.
  const Case fills[] = {
      {{300, 0, 10, 10}, 0, ""},                    // wholly outside
      {{-10, 10, 20, 10}, 1, "fill 0,10,10,10"},    // half inside: only that half
      {{10, 10, 5, 5}, 1, "fill 10,10,5,5"},        // inside: unchanged
      {{190, 90, 50, 50}, 1, "fill 190,90,10,10"},  // over a corner
      {{200, 0, 10, 10}, 0, ""},                    // touching the right edge only
      {{10, 10, 0, 10}, 1, ""},                     // empty: nothing left to draw
  };
  for (const Case& c : fills) {
    log_.clear();
    EXPECT_EQ(Frm_FillRect(&frame_, kDc, &c.rect, 0), c.result) << R(&c.rect);
    EXPECT_EQ(log_.empty() ? "" : log_[0], c.host) << R(&c.rect);
  }
}

TEST_F(FrameDrawTest, BlitAndTileMoveTheirSourceWithTheCut) {
  frame_.clip = Rect{0, 0, 200, 200};
  const Rect image = {-20, 0, 100, 100};
  // The image spans x from -20 to 80. Cutting 20 off the left leaves a width of 80, and the source
  // x goes from 0 to 20 so that the visible pixels stay where they were.
  EXPECT_EQ(Frm_BlitSurface(&frame_, kDc, nullptr, &image, 0, 0), 1);
  const Rect tile = {-20, -5, 100, 100};
  // A tile origin moves the other way from a blit source: cutting 20 and 5 off gives 3 - 20 = -17
  // and 4 - 5 = -1, which keeps the pattern in phase.
  EXPECT_EQ(Frm_TileSurface(&frame_, kDc, nullptr, &tile, 3, 4, 1, 0), 1);
  const Rect outside = {-200, 0, 100, 100};
  // This image ends at x -100, so the result is 0 and the log gains no line.
  EXPECT_EQ(Frm_BlitSurface(&frame_, kDc, nullptr, &outside, 0, 0), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"blit 0,0,80,100 from 20,0",
                                            "tile 0,0,80,95 origin -17,-1 repeat 10"}));
}

// A bevel, marker, outline or text run cut to the clip would come out as a different shape, so
// here the clip only decides whether the call is made.
TEST_F(FrameDrawTest, ShapesPassTheirRectangleUnclippedWhenTheyMeetTheClip) {
  const Rect across = {-5, -5, 20, 20};
  const Rect away = {500, 500, 5, 5};
  const uint32_t colours[4] = {};
  const int32_t styles[4] = {};
  EXPECT_EQ(Frm_DrawBevel(&frame_, kDc, &across, &across, colours, styles), 1);
  EXPECT_EQ(Frm_DrawBevel(&frame_, kDc, &away, &away, colours, styles), 0);
  EXPECT_EQ(Frm_DrawListMarker(&frame_, kDc, 33, &across, 0), 1);
  EXPECT_EQ(Frm_DrawListMarker(&frame_, kDc, 33, &away, 0), 0);
  // A focus outline just outside the clip still shows its grown border.
  const Rect beside = {201, 10, 5, 5};
  // The width takes part in the test against the clip: 201 grown by 2 starts at 199 and overlaps
  // the edge at 200, while grown by 1 it starts at 200 and only touches it. The host still
  // receives the rectangle without the growth.
  EXPECT_EQ(Frm_DrawFocusRect(&frame_, kDc, &beside, 2), 1);
  EXPECT_EQ(Frm_DrawFocusRect(&frame_, kDc, &beside, 1), 0);
  // A width of 0 is refused even though the rectangle itself meets the clip.
  EXPECT_EQ(Frm_DrawFocusRect(&frame_, kDc, &across, 0), 0);
  const uint8_t text[] = "abc";
  // The text box decides, not the glyphs: from -30 a width of 40 reaches x 10 and is drawn, while
  // a width of 30 ends at 0, only touches the clip and is refused.
  EXPECT_EQ(Frm_DrawText(&frame_, kDc, nullptr, text, 3, 31, -30, 0, 40, 12, 0, 0), 1);
  EXPECT_EQ(Frm_DrawText(&frame_, kDc, nullptr, text, 3, 31, -30, 0, 30, 12, 0, 0), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"bevel -5,-5,20,20", "marker 33 -5,-5,20,20",
                                            "focus 201,10,5,5 width 2", "text 3 -30,0,40,12"}));
}

// The host's text slot has no direction: whatever the run's direction
// flags, it gets the same run in its stored order at the same place.
TEST_F(FrameDrawTest, TextReachesTheHostUnchangedWhateverItsDirection) {
  enum : uint32_t { kRtl = 1, kEmbed = 2, kOverride = 4 };
  const uint32_t cases[] = {0, kRtl, kRtl | kEmbed, kRtl | kOverride, kEmbed};
  const uint8_t text[] = "abc";
  for (uint32_t bidi : cases) {
    SCOPED_TRACE(bidi);
    log_.clear();
    // The colour is not 0, so RecText also logs the characters and the charset; 0x123456 prints as
    // 1193046.
    EXPECT_EQ(Frm_DrawText(&frame_, kDc, nullptr, text, 3, 31, 10, 20, 40, 12, 0x123456, bidi), 1);
    // At x 300 the box lies right of the clip, so this call must add nothing and the log keeps a
    // single line for every combination of flags.
    EXPECT_EQ(Frm_DrawText(&frame_, kDc, nullptr, text, 3, 31, 300, 20, 40, 12, 0x123456, bidi),
              0);
    EXPECT_EQ(log_, (std::vector<std::string>{"text 3 10,20,40,12 'abc' cs 31 colour 1193046"}));
  }
}

TEST_F(FrameDrawTest, ScrollingPassesThroughUnlessNothingStaysVisible) {
  const Rect area = {0, 0, 100, 50};
  // The plain scroll goes through even when the shift of 500 exceeds the width of 100; only the
  // validating one looks at what would remain.
  EXPECT_EQ(Frm_ScrollView(&frame_, kDc, &area, 500, 0), 1);
  // A shift as large as the area leaves none of it in place: 100 of 100 across, or 50 of 50 down
  // in either direction. With -99 and 49 a single pixel still overlaps, so the call is made.
  EXPECT_EQ(Frm_ScrollViewAndValidate(&frame_, kDc, &area, 100, 0), 0);
  EXPECT_EQ(Frm_ScrollViewAndValidate(&frame_, kDc, &area, 0, -50), 0);
  EXPECT_EQ(Frm_ScrollViewAndValidate(&frame_, kDc, &area, -99, 49), 1);
  const Rect away = {400, 0, 100, 50};
  // The shift is small here, but the area lies outside the clip, which alone is enough for a
  // refusal.
  EXPECT_EQ(Frm_ScrollViewAndValidate(&frame_, kDc, &away, 1, 1), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"scroll 0,0,100,50 by 500,0",
                                            "scroll+validate 0,0,100,50 by -99,49"}));
}

TEST_F(FrameDrawTest, AnInvalidationIsRepaintedOnceAndNotWhileHeld) {
  const Rect area = {-10, 0, 20, 20};
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 0);  // nothing pending
  // The area spans x from -10 to 10 and is cut before the host hears of it, hence "0,0,10,20" in
  // the log.
  EXPECT_EQ(Frm_InvalidateRect(&frame_, &area), 1);
  EXPECT_TRUE(frame_.flags & kFramePendingRepaint);
  // A held flush must leave the pending flag set, otherwise the repaint would be lost once the
  // hold is lifted.
  frame_.repaint_hold = 1;
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 0);
  EXPECT_TRUE(frame_.flags & kFramePendingRepaint);
  frame_.repaint_hold = 0;
  // The flush that goes through clears the flag, so the next one returns 0 and the log holds one
  // "update".
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 1);
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 0);
  EXPECT_FALSE(frame_.flags & kFramePendingRepaint);
  // An invalidation outside the clip marks nothing.
  const Rect away = {0, 300, 5, 5};
  EXPECT_EQ(Frm_InvalidateRect(&frame_, &away), 0);
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"invalidate 0,0,10,20", "update"}));
}

TEST_F(FrameDrawTest, ClipRectanglesStayInsideTheVisibleArea) {
  const Rect wide = {-50, 50, 500, 500};
  // The wanted rectangle spans x -50 to 450 and y 50 to 550. Cut to the visible 0,0,200,100, it
  // leaves 0,50,200,50 as the frame's clip.
  EXPECT_EQ(Frm_SetClipRect(&frame_, kDc, &wide), 1);
  EXPECT_EQ(R(&frame_.clip), "0,50,200,50");
  const Rect away = {300, 300, 5, 5};
  // Missing the visible area is not a failure here: the call returns 1, the host is still told,
  // and the frame's clip becomes empty.
  EXPECT_EQ(Frm_SetClipRect(&frame_, kDc, &away), 1);
  EXPECT_EQ(R(&frame_.clip), "0,0,0,0");
  g_host_clip = Rect{150, 80, 100, 100};
  Rect out;
  // The caller gets the host's answer as it is, while the frame keeps the part inside the visible
  // area: 200 - 150 = 50 by 100 - 80 = 20. The clip was empty just before, so the cut is made
  // against the visible rectangle and not against the old clip.
  EXPECT_EQ(Frm_GetClipRect(&frame_, kDc, &out), 1);
  EXPECT_EQ(R(&out), "150,80,100,100");
  EXPECT_EQ(R(&frame_.clip), "150,80,50,20");
  g_host_clip = Rect{300, 0, 10, 10};
  // An answer wholly outside the visible area turns the result to 0, although the host has been
  // asked.
  EXPECT_EQ(Frm_GetClipRect(&frame_, kDc, &out), 0);
  // The host is handed the rectangle it was asked for, not the narrowed one.
  EXPECT_EQ(log_, (std::vector<std::string>{"setclip -50,50,500,500", "setclip 300,300,5,5",
                                            "getclip", "getclip"}));
}

TEST_F(FrameDrawTest, EmptySlotsAndMissingParentsCallNothing) {
  UiPlatformTable empty;
  Frm_ClearUiTable(&empty);
  // With every slot empty the wrappers must answer 0 or null instead of calling through a null
  // pointer.
  view_.table = &empty;
  const Rect area = {0, 0, 10, 10};
  EXPECT_EQ(Frm_FillRect(&frame_, kDc, &area, 0), 0);
  EXPECT_EQ(Frm_BeginDraw(&frame_, 0), nullptr);
  const uint8_t* text = nullptr;
  int32_t length = 0;
  EXPECT_EQ(Frm_GetButtonLabel(&frame_, 0, 0, &text, &length), 0);
  view_.table = &table_;
  table_.reparent_view = RecReparent;
  EXPECT_EQ(Frm_ReparentView(&frame_, 1), 0);  // a top frame has no parent
  FrameDrawState child{};
  child.view = &view_;
  child.parent = &frame_;
  // Each handle has its own value, so two swapped arguments would change the logged line.
  child.view_window = reinterpret_cast<CFrameViewWnd*>(0xC1);
  child.host_window = reinterpret_cast<void*>(0xC2);
  frame_.host_window = reinterpret_cast<void*>(0xA2);
  view_.host_window = reinterpret_cast<void*>(0xB0);
  EXPECT_EQ(Frm_ReparentView(&child, 1), 1);
  // The order is the view's host, the top frame's host, the top and the parent view windows, then
  // the child's host and view window. The parent is the top frame here, so kTarget appears twice.
  std::ostringstream expected;
  expected << "reparent " << view_.host_window << " " << frame_.host_window << " " << kTarget << " "
           << kTarget << " " << child.host_window << " " << child.view_window << " 1";
  EXPECT_EQ(log_, (std::vector<std::string>{expected.str()}));
  PluginPlatformTable plugin;
  // The bytes are made nonzero first, so a null read afterwards can only come from the clearing.
  std::memset(&plugin, 0xAB, sizeof(plugin));
  Frm_ClearPluginTable(&plugin);
  EXPECT_EQ(plugin.ui, nullptr);
  EXPECT_EQ(plugin.slots[14], nullptr);
}

// The same wrappers over the real table and a page view window of 100 x 80
// on the headless screen.
class FrameDrawScreenTest : public PortUiTest {
 protected:
  // The tables are filled before any frame uses them, and the queue is run until idle after the
  // window is created, so that messages left from its creation do not mix with the painting a test
  // looks at.
  void SetUp() override {
    PortUiTest::SetUp();
    UseOnlyFaces({});  // nothing here measures text
    ASSERT_EQ(Port_CreateDibHeader(), 1);
    Port_FillPlatformTables(&table_, &plugin_);
    FrameView_Construct(&window_);
    ASSERT_EQ(FrameView_Create(&window_, nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 80}), 1);
    Drv_RunUntilIdle();
    frame_.view = &view_;
    frame_.view_window = &window_;
  }
  void TearDown() override {
    // The frame may be a made-up address and the engine a local of a finished test, so both are
    // detached before the window is destructed.
    window_.frame = nullptr;
    Frm_SetViewportRectFn(nullptr);
    Port_SetFrameViewEngine(nullptr);
    FrameView_Destruct(&window_);
    Port_FreeDibHeader();
    PortUiTest::TearDown();
  }
  UiPlatformTable table_;
  PluginPlatformTable plugin_;
  CFrameViewWnd window_;
  // Only the table's address is taken here; its slots are filled in SetUp.
  ViewDrawState view_{&table_, nullptr, nullptr};
  FrameDrawState frame_{};
};

// A pass draws into the back buffer and its end copies what was drawn,
// clipped to the frame, to the screen.
TEST_F(FrameDrawScreenTest, ARealPassDrawsOnlyInsideTheFrame) {
  int32_t size[2] = {60, 40};  // the viewport is smaller than the window
  frame_.viewport = size;
  Frm_SetViewportRectFn(Viewport);
  HDC dc = Frm_BeginDraw(&frame_, 0);
  ASSERT_NE(dc, nullptr);
  const Rect all = {0, 0, 100, 80};
  // The wrapper takes red in the high byte, 0x00FF0000, while a GDI colour keeps it in the low
  // one; RGB(255, 0, 0) below is the same red.
  EXPECT_EQ(Frm_FillRect(&frame_, dc, &all, 0x00FF0000), 1);
  Frm_EndDraw(&frame_, dc);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(10, 10), RGB(255, 0, 0));
  // Pixel 59,39 is the last one inside the 60 by 40 frame; x 60 and y 40 are the first outside.
  EXPECT_EQ(Drv_Pixel(59, 39), RGB(255, 0, 0));
  EXPECT_NE(Drv_Pixel(60, 10), RGB(255, 0, 0));
  EXPECT_NE(Drv_Pixel(10, 40), RGB(255, 0, 0));
}

// The engine's paint callback is a plain function, so the window it paints and the list it appends
// to are reached through globals set by the test.
CFrameViewWnd* g_painted_view;
std::vector<std::string>* g_paints;
// Notes the rectangle it was asked to paint, then fills far more than the window holds. Whatever
// limits the blue on the screen is therefore the marked region and not this fill.
void PaintFrame(EngineInstance*, FrameRecord*, HDC dc, const Rect* rect) {
  g_paints->push_back(R(rect));
  const Rect all = {0, 0, 1000, 1000};
  Port_FillRect(g_painted_view, dc, &all, 0x0000FF);
}

// An invalidation reaches the screen only when the frame's repaint is
// flushed, and not while it is held; it marks what lies in the visible
// rectangle, whatever the clip of the last paint.
TEST_F(FrameDrawScreenTest, InvalidationsAreRepaintedWhenFlushed) {
  std::vector<std::string> paints;
  g_paints = &paints;
  g_painted_view = &window_;
  FrameViewEngine engine{};
  engine.paint_frame = PaintFrame;
  Port_SetFrameViewEngine(&engine);
  // A made-up frame: PaintFrame ignores it, and TearDown sets it back to null before the window
  // goes.
  window_.frame = reinterpret_cast<FrameRecord*>(0xF1);
  // No begin runs in this test, so the visible rectangle is set by hand to the left half of the
  // window.
  frame_.visible = Rect{0, 0, 50, 80};
  // The clip a last paint left behind does not narrow what is marked.
  frame_.clip = Rect{0, 0, 20, 20};
  // The area spans x from 40 to 70 and is cut at the visible edge of 50, leaving 40,10,10,20. It
  // lies wholly outside the 20 by 20 clip, so using that clip would mark nothing.
  const Rect area = {40, 10, 30, 20};
  EXPECT_EQ(Frm_InvalidateRect(&frame_, &area), 1);
  frame_.repaint_hold = 1;
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 0);
  // Running the queue while the repaint is held must not paint either; the invalidation waits for
  // the flush.
  Drv_RunUntilIdle();
  EXPECT_TRUE(paints.empty());
  EXPECT_NE(Drv_Pixel(45, 15), RGB(0, 0, 255));
  frame_.repaint_hold = 0;
  EXPECT_EQ(Frm_FlushRepaint(&frame_), 1);
  Drv_RunUntilIdle();
  // Only the part inside the frame's visible rectangle was marked, so only it
  // is repainted.
  EXPECT_EQ(paints, (std::vector<std::string>{"40,10,10,20"}));
  EXPECT_EQ(Drv_Pixel(45, 15), RGB(0, 0, 255));
  // Pixel 55,15 lies in the requested area but beyond the visible edge.
  EXPECT_NE(Drv_Pixel(55, 15), RGB(0, 0, 255));
}

}  // namespace
