// The page view window with a recording engine: back buffer, dirty regions
// and their flush, paint from the back buffer, scroll bars, pen input in the
// normal and the scroll mode, tap-and-hold, keys, focus border, scrolling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/ui/gdi.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/ui/draw.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

namespace {

// One shape serves all recorded calls, so a whole expected sequence can be compared with a single
// EXPECT_EQ. Moves and drags carry no button and store -1 in c, which keeps them distinct from
// button 0 of a pen-down.
struct Call {
  std::string what;  // "down", "up", "move", "drag", "paint", "scroll", "menu", "key"
  int32_t a, b;      // x and y, dx and dy, or rectangle origin
  int32_t c, d;      // button and modifiers, or rectangle size
  bool operator==(const Call&) const = default;
};
// gtest finds this operator through the namespace of Call and uses it to print both vectors when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.what << "(" << c.a << "," << c.b << "," << c.c << "," << c.d << ")";
}

// Holds both the log that the engine callbacks append to and the answers they give. The target and
// frame are made-up addresses that the callbacks compare but do not follow.
struct Fake {
  std::vector<Call> calls;
  EventTarget* target = reinterpret_cast<EventTarget*>(0x5EED);
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(0xF4A3);
  bool active = false;          // hit test finds a link
  int32_t x = 0, y = 0;         // scroll position
  uint32_t paint = 0x00FF0000;  // colour the engine paints with
  bool selection = false;       // frame-selection state
  CFrameViewWnd* focused_window = nullptr;
  CFrameViewWnd* view = nullptr;  // the window under test
};
// The callbacks are plain function pointers and cannot carry a fixture pointer, so they reach the
// running test's Fake through this. It is set before the view is constructed and cleared after the
// view is destructed.
Fake* g_fake;

// Picks the calls of one kind and keeps their order, for tests that must not depend on what else
// was delivered in between.
std::vector<Call> Only(const std::string& what) {
  std::vector<Call> out;
  for (const Call& c : g_fake->calls) {
    if (c.what == what) out.push_back(c);
  }
  return out;
}

// The modifiers are dropped and d is always 0, so expected values need not say which keys or
// buttons the message carried.
int PenDown(EventTarget* t, int32_t x, int32_t y, int32_t button, uint32_t) {
  EXPECT_EQ(t, g_fake->target);
  g_fake->calls.push_back({"down", x, y, button, 0});
  return 0;
}
int PenUp(EventTarget* t, int32_t x, int32_t y, int32_t button, uint32_t) {
  EXPECT_EQ(t, g_fake->target);
  g_fake->calls.push_back({"up", x, y, button, 0});
  return 0;
}
int PenMove(EventTarget*, int32_t x, int32_t y, uint32_t) {
  g_fake->calls.push_back({"move", x, y, -1, 0});
  return 0;
}
void PenDrag(EventTarget*, int32_t x, int32_t y, uint32_t) {
  g_fake->calls.push_back({"drag", x, y, -1, 0});
}
// The target is recorded as a number because the list test stores small integers such as 11, not
// real pointers, as the controls' targets.
void ValueChanged(EventTarget* t) {
  g_fake->calls.push_back({"changed", int32_t(reinterpret_cast<intptr_t>(t)), 0, 0, 0});
}
// Logs the rectangle asked for and then deliberately fills far more than that, so a pixel coloured
// outside the rectangle shows that the clipping around this call is gone.
void Paint(EngineInstance*, FrameRecord* frame, HDC dc, const Rect* rect) {
  EXPECT_EQ(frame, g_fake->frame);
  g_fake->calls.push_back({"paint", rect->x, rect->y, rect->width, rect->height});
  // The engine draws through the slots; what it draws in a flush is not
  // recorded as drawn.
  Rect whole = {0, 0, 1000, 1000};
  Port_FillRect(g_fake->view, dc, &whole, g_fake->paint);
}
// The return value is 1 with or without a link; the link is told by hit[3] alone. The other
// entries stay as the caller set them.
int HitTest(EngineInstance*, FrameRecord*, int32_t, int32_t, intptr_t hit[9]) {
  hit[3] = g_fake->active ? 1 : 0;
  return 1;
}
// Records the distance without moving x and y, so a position set by a test still holds when a
// second scroll arrives.
void ScrollFrame(EngineInstance*, FrameRecord*, int32_t dx, int32_t dy) {
  g_fake->calls.push_back({"scroll", dx, dy, 0, 0});
}
void ScrollPosition(FrameRecord*, int32_t* x, int32_t* y) {
  *x = g_fake->x;
  *y = g_fake->y;
}
int Selection() {
  return g_fake->selection;
}
void Menu(uint32_t, int32_t x, int32_t y) {
  g_fake->calls.push_back({"menu", x, y, 0, 0});
}
void KeyDown(uint32_t key, uint32_t, uint32_t) {
  g_fake->calls.push_back({"key", int32_t(key), 0, 0, 0});
}
// Ignores the window it is asked about. Null means that no frame window has the focus.
CFrameViewWnd* FocusedWindow(CFrameViewWnd*) {
  return g_fake->focused_window;
}

// SetUp installs the engine and host hooks but only constructs the view; the window itself is made
// by Open, so that a test can choose its style and edges, or create it without binding it.
class PageViewTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    g_fake = &fake_;
    // Value-initialised, so a slot that is not assigned below is null.
    FrameViewEngine engine = {};
    engine.pen_down = PenDown;
    engine.pen_up = PenUp;
    engine.pen_move = PenMove;
    engine.pen_drag = PenDrag;
    engine.paint_frame = Paint;
    engine.value_changed = ValueChanged;
    engine.hit_test = HitTest;
    engine.scroll_frame = ScrollFrame;
    engine.scroll_position = ScrollPosition;
    Port_SetFrameViewEngine(&engine);
    PortHost* host = Port_Host();
    host->frame_selection_state = Selection;
    host->show_context_menu = Menu;
    host->view_key_down = KeyDown;
    host->focused_frame_window = FocusedWindow;
    // Taken from width_, which a derived fixture must therefore change before it calls this SetUp.
    host->screen_width = width_;
    FrameView_Construct(&view_);
    fake_.view = &view_;
  }
  // The view goes first, while the engine table and g_fake are still there for any call made
  // during its destruction. A test may have destructed the view already, so FrameView_Destruct has
  // to accept a second call on the same object.
  void TearDown() override {
    FrameView_Destruct(&view_);
    Port_SetFrameViewEngine(nullptr);
    g_fake = nullptr;
    PortUiTest::TearDown();
  }
  // RECT holds edges while Rect holds an origin and a size, so the default here is 240 wide and
  // 319 high. A failed ASSERT leaves only this helper, not the test that called it.
  void Open(RECT rect = {0, 0, 240, 319}, uint32_t style = WS_VISIBLE) {
    ASSERT_EQ(FrameView_Create(&view_, nullptr, style, rect), 1);
    FrameView_Bind(&view_, fake_.frame, fake_.target);
    Drv_RunUntilIdle();
    // Creating and showing the window may already have caused calls; they are run to the end and
    // dropped so that each test starts from an empty log.
    fake_.calls.clear();
  }
  Fake fake_;
  CFrameViewWnd view_;
};

TEST_F(PageViewTest, BackBufferIsSixteenBitsAndAtLeastOnePixel) {
  Open();
  BITMAP bm = {};
  ASSERT_EQ(GetObjectW(view_.dib, sizeof(bm), &bm), int32_t(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 240);
  EXPECT_EQ(bm.bmHeight, 319);
  EXPECT_EQ(bm.bmBitsPixel, 16);
  EXPECT_EQ(view_.bits[0], 0xFFFF);  // starts white
  // A width of 0 and a height of -4 must still give a usable bitmap; both sides come out as 16.
  ASSERT_EQ(FrameView_CreateBackBuffer(&view_, 0, -4), 1);
  GetObjectW(view_.dib, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  // Binding left the target in the window's user data, and recreating the buffer must not disturb
  // it.
  EXPECT_EQ(GetWindowLongW(view_.window, GWL_USERDATA), reinterpret_cast<intptr_t>(fake_.target));
}

// A copy of the back buffer under a rectangle: what the buffer holds where
// the rectangle meets it, black where it leaves the buffer.
TEST_F(PageViewTest, CopiesOfTheBackBufferTakeTheRectanglesPixels) {
  Open();
  BITMAP bm = {};
  ASSERT_EQ(GetObjectW(view_.dib, sizeof(bm), &bm), int32_t(sizeof(bm)));
  // bmWidthBytes counts bytes and may include padding, while bits is indexed in 16-bit pixels;
  // half of it is the step from one row to the next.
  const int32_t row = bm.bmWidthBytes / 2;
  // The top bit is set in each pattern value, so no pixel of the buffer is 0 and black can only
  // mean outside. For x 10 and y 20 the value is 0x940A. The row is masked to seven bits by the
  // callers to stay clear of that top bit.
  auto value = [](int32_t x, int32_t y) { return uint16_t(0x8000 | (y << 8) | x); };
  for (int32_t y = 0; y < bm.bmHeight; ++y)
    for (int32_t x = 0; x < bm.bmWidth; ++x) view_.bits[y * row + x] = value(x & 0xFF, y & 0x7F);
  // Set up before the surfaces and ended after them, since each surface is initialised with a
  // pointer to it.
  PixelFormatRegistry registry;
  Pix_InitFormatRegistry(&registry);
  // The cases cover inside, one pixel, over each of two corners, wholly outside and empty.
  // {-2,-1,4,3} meets the buffer in 2 by 2 pixels, which land at column 2, row 1 of the copy.
  // Lying wholly outside still succeeds and gives black; a width of 0 is refused.
  struct Case {
    Rect rect;
    int ok;
  } cases[] = {
      {{10, 20, 3, 2}, 1},  {{0, 0, 1, 1}, 1},     {{-2, -1, 4, 3}, 1},
      {{238, 317, 4, 4}, 1}, {{500, 500, 2, 2}, 1}, {{5, 5, 0, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                                    << c.rect.height);
    PixelSurface copy;
    Pix_InitSurface(&copy, &registry);
    ASSERT_EQ(FrameView_CopyBackBuffer(&view_, &c.rect, &copy), c.ok);
    // A refused rectangle must leave no pixels behind, so there is nothing to lock or compare.
    if (!c.ok) {
      EXPECT_EQ(copy.pixels, nullptr);
      continue;
    }
    EXPECT_EQ(copy.format_code, PIX_FMT_RGB565);
    ASSERT_EQ(copy.width, c.rect.width);
    ASSERT_EQ(copy.height, c.rect.height);
    uint8_t* pixels = Pix_Lock(&copy, nullptr, nullptr);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < copy.height; ++y) {
      for (int32_t x = 0; x < copy.width; ++x) {
        const int32_t bx = c.rect.x + x, by = c.rect.y + y;
        const bool inside = bx >= 0 && by >= 0 && bx < bm.bmWidth && by < bm.bmHeight;
        uint16_t got;
        // The stride is in bytes and pixels is a byte pointer, so the 16-bit value is copied out
        // instead of being read through a cast.
        std::memcpy(&got, pixels + y * copy.stride + x * 2, 2);
        EXPECT_EQ(got, inside ? value(bx & 0xFF, by & 0x7F) : 0) << x << "," << y;
      }
    }
    Pix_Unlock(&copy);
    Pix_TermSurface(&copy);
  }
  Pix_TermFormatRegistry(&registry);
}

TEST_F(PageViewTest, FlushRepaintsEachDirtyRectangleOnceAndShowsIt) {
  Open();
  Rect a = {10, 10, 20, 20};
  Rect b = {100, 100, 10, 10};
  Rect inside = {12, 12, 5, 5};  // already covered
  Port_InvalidateOffscreenRect(&view_, &a);
  Port_InvalidateOffscreenRect(&view_, &b);
  Port_InvalidateOffscreenRect(&view_, &inside);
  // The union of a and b: from 10 to the far edge of b at 110 is 100 in both directions.
  Rect bounds = {10, 10, 100, 100};
  EXPECT_TRUE(Rect_Equals(&view_.dirty_bounds, &bounds));
  // Invalidating only notes the damage; the screen stays white until the update below.
  EXPECT_EQ(Drv_Pixel(15, 15), RGB(255, 255, 255));
  Port_UpdateView(&view_);
  std::vector<Call> paints = Only("paint");
  // Two paints for three calls, because the third rectangle lies within the first.
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0], (Call{"paint", 10, 10, 20, 20}));
  EXPECT_EQ(paints[1], (Call{"paint", 100, 100, 10, 10}));
  // Painted into the back buffer, clipped to each rectangle, and copied out.
  EXPECT_EQ(Drv_Pixel(15, 15), RGB(255, 0, 0));
  EXPECT_EQ(Drv_Pixel(105, 105), RGB(255, 0, 0));
  // (50,50) lies inside the bounds but in neither rectangle. White here and in the back buffer
  // shows that the flush went rectangle by rectangle and did not paint the bounds.
  EXPECT_EQ(Drv_Pixel(50, 50), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(view_.memory_dc, 50, 50), RGB(255, 255, 255));
  EXPECT_TRUE(Rect_IsEmpty(&view_.drawn));
  EXPECT_TRUE(Rect_IsEmpty(&view_.dirty_bounds));
  // Nothing dirty: a flush paints nothing.
  fake_.calls.clear();
  Port_UpdateView(&view_);
  EXPECT_TRUE(Only("paint").empty());
}

TEST_F(PageViewTest, DamageAfterALostRegionIsPaintedAsItsBounds) {
  Open();
  Rect a = {10, 10, 10, 10};
  Port_InvalidateOffscreenRect(&view_, &a);
  // As after a failed add: the region is gone until the next flush, and later
  // damage must not start a new one that forgets the first rectangle.
  Rect_FreeRegion(view_.dirty);
  view_.dirty = 0;
  view_.dirty_lost = 1;
  Rect b = {50, 50, 10, 10};
  Port_InvalidateOffscreenRect(&view_, &b);
  // While dirty_lost is set no region may be started, or the flush would paint b and miss a.
  EXPECT_EQ(view_.dirty, nullptr);
  Port_UpdateView(&view_);
  // The bounds of both rectangles, from 10 to 60 in each direction, including the undamaged space
  // between them.
  EXPECT_EQ(Only("paint"), (std::vector<Call>{{"paint", 10, 10, 50, 50}}));
  // The flush ends the lost state, so the next damage is tracked as a region again.
  EXPECT_EQ(view_.dirty_lost, 0);
  fake_.calls.clear();
  Port_InvalidateOffscreenRect(&view_, &b);
  EXPECT_NE(view_.dirty, nullptr);
  Port_UpdateView(&view_);
  EXPECT_EQ(Only("paint"), (std::vector<Call>{{"paint", 50, 50, 10, 10}}));
}

TEST_F(PageViewTest, OverlappingDamageIsPaintedOnce) {
  Open();
  Rect a = {0, 0, 50, 50};
  Rect b = {25, 25, 50, 50};
  Port_InvalidateOffscreenRect(&view_, &a);
  Port_InvalidateOffscreenRect(&view_, &b);
  Port_UpdateView(&view_);
  // Summing areas leaves open how the region is cut into rectangles. The two squares cover 2500 +
  // 2500 - 625 = 4375 pixels; painting the overlap twice would give 5000, and painting the bounds
  // 75 * 75 = 5625.
  int64_t area = 0;
  for (const Call& c : Only("paint")) area += int64_t(c.c) * c.d;
  EXPECT_EQ(area, 50 * 50 + 50 * 50 - 25 * 25);
}

TEST_F(PageViewTest, DrawingThroughTheTableShowsExactlyWhatWasDrawn) {
  Open();
  UseOnlyFaces({});
  ASSERT_EQ(Port_CreateDibHeader(), 1);
  UiPlatformTable ui;
  Port_FillPlatformTables(&ui, nullptr);
  // The context handed out is the back buffer's own, so nothing drawn below reaches the screen
  // until end_draw copies it.
  HDC dc = ui.begin_draw(&view_, 0);
  ASSERT_EQ(dc, view_.memory_dc);
  Rect fill = {10, 10, 50, 30};
  ui.fill_rect(&view_, dc, &fill, 0x336699);
  Rect marker = {70, 10, 9, 9};
  ui.draw_list_marker(&view_, dc, 33, &marker, 0x000000);
  Rect focus = {100, 20, 40, 12};
  ui.draw_focus_rect(&view_, dc, &focus, 2);
  CQZ3Font* font = Port_NewFont(0);
  LOGFONTW lf = {};
  // A negative lfHeight asks for a character height of 14 pixels; a positive one would mean the
  // cell height.
  lf.lfHeight = -14;
  // lf was zeroed, which supplies the terminator that this loop does not copy.
  for (int i = 0; u"DejaVu Sans"[i]; ++i) lf.lfFaceName[i] = u"DejaVu Sans"[i];
  font->font = CreateFontIndirectW(&lf);
  const uint8_t text[] = "Larkspan";
  ui.draw_text(&view_, dc, font, text, 8, 31, 10, 60, 80, 20, 0x000000);
  // Drawn behind the slots' back: stays off the screen.
  Rect hidden = {200, 200, 20, 20};
  Port_FillRect(nullptr, dc, &hidden, 0xFF0000);
  ui.end_draw(&view_, dc);
  // Differences are counted so that a failure gives one message instead of up to 76560. A slot
  // that drew outside the area it noted would leave pixels in the buffer that the screen lacks,
  // and they would be counted here.
  int32_t differing = 0;
  for (int32_t y = 0; y < 319; ++y) {
    for (int32_t x = 0; x < 240; ++x) {
      bool inside_hidden = x >= 200 && x < 220 && y >= 200 && y < 220;
      // Screen and buffer are meant to differ in this square; it is checked on its own after the
      // loop.
      if (inside_hidden) continue;
      differing += Drv_Pixel(x, y) != GetPixel(dc, x, y);
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Drv_Pixel(210, 210), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 210, 210), RGB(255, 0, 0));
  // Guards the comparison above, which would also hold if nothing had been drawn at all. (12,12)
  // lies in the filled rectangle.
  EXPECT_NE(Drv_Pixel(12, 12), RGB(255, 255, 255));
  ui.release_font(font);
  Port_FreeDibHeader();
}

TEST_F(PageViewTest, PaintCopiesTheBackBufferWithoutAskingTheEngine) {
  Open();
  Rect r = {0, 0, 240, 319};
  // Blue goes straight into the buffer without the view being told. The engine would paint red, so
  // blue on the screen can only have come from the buffer.
  Port_FillRect(nullptr, view_.memory_dc, &r, 0x0000FF);
  InvalidateRect(view_.window, nullptr, 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(120, 160), RGB(0, 0, 255));
  EXPECT_TRUE(Only("paint").empty());
}

TEST_F(PageViewTest, ScrollBarActionsScrollByTheirSteps) {
  Open();
  struct Case {
    uint32_t message;  // WM_VSCROLL or WM_HSCROLL
    uint32_t code;     // SB_ code
    int32_t dx, dy;    // scroll expected; none when both are 0
  };
  // The expected line steps are a tenth of the window's size and the page steps nine tenths,
  // rounded down: a height of 319 gives 31 and 287, a width of 240 gives 24 and 216. Top and
  // bottom ask for the largest distance an int32_t holds, while the horizontal ends do nothing.
  const Case cases[] = {
      {WM_VSCROLL, SB_LINEDOWN, 0, 31},   {WM_VSCROLL, SB_LINEUP, 0, -31},
      {WM_VSCROLL, SB_PAGEUP, 0, -287},   {WM_VSCROLL, SB_PAGEDOWN, 0, 287},
      {WM_VSCROLL, SB_TOP, 0, INT32_MIN}, {WM_VSCROLL, SB_BOTTOM, 0, INT32_MAX},
      {WM_HSCROLL, SB_LINERIGHT, 24, 0},  {WM_HSCROLL, SB_PAGELEFT, -216, 0},
      {WM_HSCROLL, SB_LEFT, 0, 0},        {WM_HSCROLL, SB_RIGHT, 0, 0},
      {WM_VSCROLL, SB_ENDSCROLL, 0, 0},
  };
  for (const Case& c : cases) {
    fake_.calls.clear();
    SendMessageW(view_.window, c.message, c.code, 0);
    std::vector<Call> scrolls = Only("scroll");
    if (c.dx == 0 && c.dy == 0) {
      EXPECT_TRUE(scrolls.empty()) << c.code;
    } else {
      ASSERT_EQ(scrolls.size(), 1u) << c.code;
      EXPECT_EQ(scrolls[0], (Call{"scroll", c.dx, c.dy, 0, 0})) << c.code;
    }
  }
}

TEST_F(PageViewTest, ThumbScrollsToTheTrackingPosition) {
  Open(RECT{0, 0, 240, 319}, WS_VISIBLE | WS_VSCROLL);
  // The bar's own position of 400 differs on purpose from the engine's 100 below, so the test can
  // tell which one the distance is measured from.
  SCROLLINFO info = {sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 400, 0};
  SetScrollInfo(view_.window, SB_VERT, &info, 0);
  fake_.x = 7;
  fake_.y = 100;
  SendMessageW(view_.window, WM_VSCROLL, SB_THUMBPOSITION, 0);
  SCROLLINFO got = {sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(view_.window, SB_VERT, &got));
  // The distance is the tracking position less the engine's y; a tracking position of 400 would
  // scroll by 300. The x of 7 plays no part in a vertical scroll. A scroll by zero follows as the
  // end of the thumb action.
  EXPECT_EQ(Only("scroll"),
            (std::vector<Call>{{"scroll", 0, got.nTrackPos - 100, 0, 0}, {"scroll", 0, 0, 0, 0}}));
}

TEST_F(PageViewTest, FrameSelectionTurnsScrollBarClicksIntoATapAtTheOrigin) {
  Open();
  fake_.selection = true;
  SendMessageW(view_.window, WM_VSCROLL, SB_LINEDOWN, 0);
  // Runs whatever the click left in the queue before the results are checked.
  Drv_RunUntilIdle();
  EXPECT_TRUE(Only("scroll").empty());
  EXPECT_EQ(Port_Host()->frame_just_selected, 1);
}

TEST_F(PageViewTest, TapsMovesAndDragsReachTheTarget) {
  Open();
  Drv_Tap(30, 40);
  Drv_RunUntilIdle();
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"down", 30, 40, 0, 0}, {"up", 30, 40, 0, 0}}));
  EXPECT_EQ(GetFocus(), view_.window);
  fake_.calls.clear();
  Drv_PenMove(50, 60);  // no button held
  Drv_RunUntilIdle();
  // Without a button the movement is reported as "move"; the same kind of movement after a
  // pen-down is reported as "drag" further down.
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"move", 50, 60, -1, 0}}));
  EXPECT_EQ(Port_Host()->pen_moved, 1);
  fake_.calls.clear();
  Drv_PenDown(10, 10);
  Drv_PenMove(30, 10);
  Drv_PenMove(60, 20);
  Drv_PenUp(60, 20);
  Drv_RunUntilIdle();
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"down", 10, 10, 0, 0},
                                            {"drag", 30, 10, -1, 0},
                                            {"drag", 60, 20, -1, 0},
                                            {"up", 60, 20, 0, 0}}));
}

TEST_F(PageViewTest, UnboundWindowDeliversNothing) {
  // Created directly and not through Open, so the window has no frame or target although the
  // engine table is installed. Pen and scroll messages must then end in the window.
  ASSERT_EQ(FrameView_Create(&view_, nullptr, WS_VISIBLE, RECT{0, 0, 240, 319}), 1);
  Drv_Tap(30, 40);
  Drv_RunUntilIdle();
  SendMessageW(view_.window, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(PageViewTest, ScrollModeDragsScrollPastTheThreshold) {
  Open();
  // In this mode a pen-down is held back until it is clear whether a click or a scroll follows.
  Port_Host()->scroll_mode = 1;
  Port_Host()->dpi_x = 192;  // threshold (5 * 192 + 48) / 96 = 10 pixels
  // Exactly the threshold: no scrolling, and the pen-up is a click there.
  Drv_PenDown(100, 100);
  Drv_PenMove(110, 100);
  Drv_PenUp(110, 100);
  Drv_RunUntilIdle();
  // The held-back pen-down is delivered together with the pen-up, and at the pen-up's position, so
  // no "down" at (100,100) appears.
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"down", 110, 100, 0, 0}, {"up", 110, 100, 0, 0}}));
  // One more pixel starts scrolling on the next move; the pen-up delivers nothing.
  fake_.calls.clear();
  Drv_PenDown(100, 100);
  Drv_PenMove(111, 100);
  Drv_PenMove(120, 90);
  Drv_PenMove(125, 90);
  Drv_PenUp(125, 90);
  Drv_RunUntilIdle();
  // The move to 111 passes the threshold but scrolls nothing yet. The next one is measured from
  // the pen-down point: 100 - 120 = -20 and 100 - 90 = 10, one call per axis. After that the
  // previous point counts, so 125 gives -5, and the unchanged y gives no call. A scroll by zero
  // ends the drag.
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"scroll", -20, 0, 0, 0},
                                            {"scroll", 0, 10, 0, 0},
                                            {"scroll", -5, 0, 0, 0},
                                            {"scroll", 0, 0, 0, 0}}));
}

TEST_F(PageViewTest, TapAndHoldOpensTheMenu) {
  Open();
  // On empty page space: no pen event at all.
  Drv_PenDown(50, 50);
  // The pen rests in one place long enough to count as holding, so the menu is already open when
  // it is lifted.
  Drv_Wait(600);
  Drv_PenUp(50, 50);
  Drv_Settle();
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"menu", 50, 50, 0, 0}}));
  EXPECT_EQ(Port_Host()->context_menu_frame, fake_.frame);
  // On a link: the pen-down first, the pen-up swallowed.
  fake_.calls.clear();
  // Makes the hit test report a link, which is the one difference from the first half apart from
  // the position.
  fake_.active = true;
  Drv_PenDown(60, 60);
  Drv_Wait(600);
  Drv_PenUp(60, 60);
  Drv_Settle();
  EXPECT_EQ(fake_.calls, (std::vector<Call>{{"down", 60, 60, 0, 0}, {"menu", 60, 60, 0, 0}}));
  // Swallowing the pen-up must not leave the mouse captured, or later pen input would keep going
  // to this window.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PageViewTest, KeysGoToTheMainFrame) {
  Open();
  // The focus is set directly because a tap would put pen events into the log.
  SetFocus(view_.window);
  Drv_Key(VK_DOWN);
  Drv_RunUntilIdle();
  EXPECT_EQ(Only("key"), (std::vector<Call>{{"key", int32_t(VK_DOWN), 0, 0, 0}}));
  EXPECT_TRUE(Only("down").empty());
}

int g_dropped;  // what the combo box answers CB_GETDROPPEDSTATE
// Stands in for the real controls: the test decides through g_dropped whether the list counts as
// open, and other messages get the default handling.
LRESULT ControlProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == 0x0157) return g_dropped;
  return DefWindowProcW(w, message, wparam, lparam);
}

TEST_F(PageViewTest, ListChoicesReportAValueChange) {
  Open();
  // The windows must carry the standard control class names, since the same code, 9 or 1, is
  // expected to act differently for a combo box, a list box and an edit field.
  for (const char16_t* name : {u"ComboBox", u"ListBox", u"Edit"}) {
    WNDCLASSW c = {};
    c.lpfnWndProc = ControlProc;
    c.lpszClassName = name;
    RegisterClassW(&c);
  }
  // Makes a child control whose user data holds the number that must come back as its target.
  auto make = [&](const char16_t* name, intptr_t target) {
    HWND w = CreateWindowExW(0, name, u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, view_.window, 0,
                             nullptr, nullptr);
    SetWindowLongW(w, GWL_USERDATA, target);
    return w;
  };
  HWND combo = make(u"ComboBox", 11);
  HWND list = make(u"ListBox", 12);
  HWND edit = make(u"Edit", 13);
  struct Case {
    HWND control;    // notifying control
    uint32_t code;   // notification code
    int dropped;     // combo list open
    int32_t target;  // target reported, 0 for none
  };
  // A combo box reports on code 9 and only with its list open, a list box on code 1, and an edit
  // field not at all.
  const Case cases[] = {{combo, 9, 1, 11}, {combo, 9, 0, 0}, {combo, 1, 1, 0},
                        {list, 1, 0, 12},  {list, 9, 0, 0},  {edit, 1, 0, 0}};
  for (const Case& c : cases) {
    fake_.calls.clear();
    g_dropped = c.dropped;
    // WM_COMMAND carries the notification code in the high word of wparam and the control's handle
    // in lparam.
    SendMessageW(view_.window, WM_COMMAND, WPARAM(c.code) << 16,
                 reinterpret_cast<LPARAM>(c.control));
    std::vector<Call> want;
    if (c.target) want.push_back({"changed", c.target, 0, 0, 0});
    EXPECT_EQ(Only("changed"), want) << c.code;
  }
}

HWND g_root;
HWND Root() {
  return g_root;
}

TEST_F(PageViewTest, DestroyingTheFocusedViewHandsTheFocusToTheRootView) {
  CFrameViewWnd root;
  FrameView_Construct(&root);
  ASSERT_EQ(FrameView_Create(&root, nullptr, WS_VISIBLE, RECT{0, 0, 240, 160}), 1);
  // The second view takes the lower part of the screen, from row 160 to 319, so that two windows
  // exist and the focus has somewhere to go.
  Open(RECT{0, 160, 240, 319});
  g_root = root.window;
  Port_Host()->active_root_view_window = Root;
  SetFocus(view_.window);
  // The window is destroyed while it has the focus; the host's hook names the root window that
  // must receive it.
  FrameView_Destruct(&view_);
  EXPECT_EQ(GetFocus(), root.window);
  EXPECT_EQ(view_.memory_dc, nullptr);
  // The fixture knows only view_, so this test has to destruct its own root view.
  FrameView_Destruct(&root);
}

TEST_F(PageViewTest, BorderModeOneChangesNothing) {
  Open();
  // The mode asked for is not the number stored: after 1 the field reads 2, after 0 or -1 it reads
  // 0, and after 3 it reads 1.
  FrameView_SetBorderMode(&view_, 1);
  EXPECT_EQ(view_.border_mode, 2);
  FrameView_SetBorderMode(&view_, 0);
  EXPECT_EQ(view_.border_mode, 0);
  FrameView_SetBorderMode(&view_, -1);
  EXPECT_EQ(view_.border_mode, 0);
  FrameView_SetBorderMode(&view_, 3);
  EXPECT_EQ(view_.border_mode, 1);
  ASSERT_NE(view_.memory_dc, nullptr);
}

// A colour as the 5-6-5 screen shows it.
COLORREF OnScreen(COLORREF c) {
  // Keeps the top five bits and repeats the top three of them below, as a 5-bit channel is widened
  // to 8 bits. 0xCC becomes 0xCE here and 0xCF with six bits, while 0 and 255 stay as they are.
  auto five = [](int v) { return (v >> 3) << 3 | v >> 5; };
  auto six = [](int v) { return (v >> 2) << 2 | v >> 6; };
  return RGB(five(GetRValue(c)), six(GetGValue(c)), five(GetBValue(c)));
}

// Samples the middle row at both sides, where each of the outer pixels must have the colour. The
// next pixel in from the left must not, which catches a border that is too thick.
void ExpectBorder(CFrameViewWnd* view, int32_t thickness, COLORREF shown) {
  COLORREF colour = OnScreen(shown);
  RECT box;
  GetWindowRect(view->window, &box);
  int32_t mid = (box.top + box.bottom) / 2;
  for (int32_t i = 0; i < thickness; ++i) {
    EXPECT_EQ(Drv_Pixel(box.left + i, mid), colour) << i;
    // The right edge of a RECT lies just outside the window, hence the extra 1.
    EXPECT_EQ(Drv_Pixel(box.right - 1 - i, mid), colour) << i;
  }
  EXPECT_NE(Drv_Pixel(box.left + thickness, mid), colour);
}

TEST_F(PageViewTest, FocusBorderIsOnePixelOnASmallScreen) {
  Open(RECT{20, 20, 120, 120}, WS_VISIBLE | WS_BORDER);
  fake_.selection = true;
  // With a selection active, the window that the host names as focused gets a red border. Once no
  // window is named, frame_focus turns it blue.
  fake_.focused_window = &view_;
  InvalidateRect(view_.window, nullptr, 0);
  Drv_RunUntilIdle();
  ExpectBorder(&view_, 1, RGB(255, 0, 0));
  fake_.focused_window = nullptr;
  view_.frame_focus = 1;
  InvalidateRect(view_.window, nullptr, 0);
  Drv_RunUntilIdle();
  ExpectBorder(&view_, 1, RGB(0, 0, 255));
}

class LargePageViewTest : public PageViewTest {
 protected:
  void SetUp() override {
    // The size has to be set before the base SetUp, which passes width_ on to the host.
    width_ = 480;
    height_ = 640;
    PageViewTest::SetUp();
  }
};

TEST_F(LargePageViewTest, FocusBorderIsTwoPixelsOnALargeScreen) {
  Open(RECT{20, 20, 220, 220}, WS_VISIBLE | WS_BORDER);
  // Neither a focused window nor frame_focus is set here, which leaves the grey border of an
  // unfocused frame.
  fake_.selection = true;
  InvalidateRect(view_.window, nullptr, 0);
  Drv_RunUntilIdle();
  ExpectBorder(&view_, 2, RGB(0xCC, 0xCC, 0xCC));
}

TEST_F(PageViewTest, ScrollingMovesTheScreenAndTheBackBuffer) {
  Open();
  Rect top = {0, 0, 240, 20};
  Rect rest = {0, 20, 240, 299};
  HDC dc = Port_BeginOffscreenDraw(&view_, 0);
  Port_FillRect(&view_, dc, &top, 0xFF0000);
  Port_FillRect(&view_, dc, &rest, 0x00FF00);
  Port_EndOffscreenDraw(&view_, dc);
  EXPECT_EQ(Drv_Pixel(5, 25), RGB(0, 255, 0));
  // Contents move up by 10: row 15 now shows what row 25 showed.
  Rect all = {0, 0, 240, 319};
  Port_ScrollView(&view_, dc, &all, 0, -10);
  Drv_RunUntilIdle();
  // Row 5 shows what was in row 15, still red. Row 12 shows the old row 22 and is green, although
  // it was red before the scroll, so these two rows place the new edge between them.
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 12), RGB(0, 255, 0));
  EXPECT_EQ(Drv_Pixel(5, 12), RGB(0, 255, 0));
  EXPECT_EQ(Drv_Pixel(5, 5), RGB(255, 0, 0));
}

TEST_F(PageViewTest, ResizeRecreatesTheBackBufferUnlessFrozen) {
  Open();
  FrameView_SetResizeFrozen(&view_, 1);
  MoveWindow(view_.window, 0, 0, 100, 100, 1);
  BITMAP bm = {};
  GetObjectW(view_.dib, sizeof(bm), &bm);
  // The window is now 100 wide but the frozen buffer keeps its old size.
  EXPECT_EQ(bm.bmWidth, 240);
  FrameView_SetResizeFrozen(&view_, 0);
  // A size other than 100 by 100, so that the window really changes again. The bitmap is then read
  // through view_.dib afresh because the old handle has been replaced.
  MoveWindow(view_.window, 0, 0, 120, 90, 1);
  GetObjectW(view_.dib, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 120);
  EXPECT_EQ(bm.bmHeight, 90);
}

}  // namespace
