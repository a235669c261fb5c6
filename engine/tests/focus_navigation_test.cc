// Moving the focus by direction over a small page of links: scroll
// amounts, classification, and each mode's moves and scrolls.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/focus_navigator.h"
#include "engine/instance.h"
#include "engine/view_commands.h"

namespace {

// A page of items in position order (forward order 3; order 2 backward),
// a view on it, and what navigation asked of it.
struct FakePage {
  // Numbers start at 1 so that 0 can mean no item, in the hooks as well as in the answers. The
  // order of this list is the order in which first and next walk the page.
  std::vector<NavItemInfo> items;  // item n is items[n - 1]
  // With the page 1000 high, a view of 320 can scroll down to 680 at most, a number that many
  // expected logs come back to.
  Rect view{0, 0, 240, 320};
  int32_t doc_w = 240, doc_h = 1000;
  uint32_t layout = NAV_LAYOUT_LINE_POSITIONS;
  intptr_t focused = 0;
  intptr_t neighbour = 0;       // the description's neighbour, any direction
  int neighbour_can = 0;
  std::string log;              // the calls, in order
  bool frame_set = false;       // the view's top frame is a frame set
  bool edge_frame = false;      // the frame set has a frame to take the focus
  intptr_t frame_first = 0;     // the item that frame focuses
  bool frame_unfocused = false;  // the item's frame lacks the view's focus

  // The hooks are plain function pointers without captures, so each gets its page back from the
  // context pointer.
  static FakePage* Of(void* c) { return static_cast<FakePage*>(c); }
  // After the rectangle the item gets its left edge and its bottom, y + h. The new list size is
  // returned because it is also the number of the item just added.
  intptr_t Add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t state = NAV_STATE_CANDIDATE) {
    items.push_back(NavItemInfo{state, 1, Rect{x, y, w, h}, x, y + h, 0});
    return intptr_t(items.size());
  }
  void Install() {
    NavPageHooks h{};
    // The hooks keep the address of this page, so it must not move or go away while they are
    // installed. A test therefore installs the page where it stands, and the destructor takes the
    // hooks out.
    h.context = this;
    h.geometry = [](void* c, EngineView*, Rect* v, int32_t* w, int32_t* hh) {
      *v = Of(c)->view;
      *w = Of(c)->doc_w;
      *hh = Of(c)->doc_h;
      return 1;
    };
    h.layout_flags = [](void* c, EngineView*) { return Of(c)->layout; };
    h.focused = [](void* c, EngineView*) { return Of(c)->focused; };
    // Only the lowest bit of the order counts: 3 starts at item 1 and 2 at the last item. An empty
    // page gives 0.
    h.first = [](void* c, EngineView*, int32_t order) -> intptr_t {
      const intptr_t n = intptr_t(Of(c)->items.size());
      if (!n) return 0;
      return (order & 1) ? 1 : n;
    };
    // Steps by one and returns 0 past either end. Wrapping is left to the navigator, so a wrapped
    // move in a log is the navigator's doing.
    h.next = [](void* c, EngineView*, intptr_t item, int32_t order) -> intptr_t {
      const intptr_t n = intptr_t(Of(c)->items.size());
      const intptr_t next = (order & 1) ? item + 1 : item - 1;
      return next >= 1 && next <= n ? next : 0;
    };
    // A number outside the list is refused and the output stays untouched. That covers 0 and also
    // item 21, which the frame set test uses for an item of another frame.
    h.item = [](void* c, EngineView*, intptr_t item, NavItemInfo* out) {
      if (item < 1 || item > intptr_t(Of(c)->items.size())) return 0;
      *out = Of(c)->items[size_t(item - 1)];
      return 1;
    };
    h.neighbour = [](void* c, EngineView*, int32_t, int32_t, int32_t, int* can) {
      *can = Of(c)->neighbour_can;
      return Of(c)->neighbour;
    };
    // Focus and scroll come as one step. The amounts are applied without clamping, so a navigator
    // that asked for too much would push the view off the page, where the random test would
    // notice.
    h.set_focus = [](void* c, EngineView*, intptr_t item, int32_t dx, int32_t dy) {
      FakePage* p = Of(c);
      p->log += "focus " + std::to_string(item) + " " + std::to_string(dx) + "," +
                std::to_string(dy) + ";";
      p->focused = item;
      p->view.x += dx;
      p->view.y += dy;
      return 1;
    };
    h.focus_native = [](void* c, EngineView*, intptr_t item) {
      Of(c)->log += "native " + std::to_string(item) + ";";
    };
    // Relative scrolls are logged as "by" and absolute ones as "to", so a log also tells which
    // kind of scroll the navigator chose.
    h.scroll_by = [](void* c, EngineView*, int32_t dx, int32_t dy) {
      Of(c)->log += "by " + std::to_string(dx) + "," + std::to_string(dy) + ";";
      Of(c)->view.x += dx;
      Of(c)->view.y += dy;
    };
    h.scroll_to = [](void* c, EngineView*, int32_t x, int32_t y) {
      Of(c)->log += "to " + std::to_string(x) + "," + std::to_string(y) + ";";
      Of(c)->view.x = x;
      Of(c)->view.y = y;
    };
    h.set_pending = [](void* c, EngineView*, intptr_t item) {
      Of(c)->log += "pending " + std::to_string(item) + ";";
    };
    h.frame_set = [](void* c, EngineView*) { return Of(c)->frame_set ? 1 : 0; };
    // The request is logged before it is answered, so a log shows that a frame was asked for even
    // if none took the focus.
    h.edge_frame = [](void* c, EngineView*, int last) {
      FakePage* p = Of(c);
      p->log += last ? "last frame;" : "first frame;";
      if (!p->edge_frame) return 0;
      p->focused = p->frame_first;
      return 1;
    };
    // Answers 1 only once: it clears the flag, so when the move is read again the frame counts as
    // focused and the navigation goes on to the item.
    h.focus_frame = [](void* c, EngineView*) {
      FakePage* p = Of(c);
      if (!p->frame_unfocused) return 0;
      p->frame_unfocused = false;
      p->log += "frame focus;";
      return 1;
    };
    Page_SetNavPageHooks(&h);
  }
  // Without this the hooks would go on pointing at a page that no longer exists.
  ~FakePage() { Page_SetNavPageHooks(nullptr); }
};

// Serves as a non-null handle and is not a real view: the hooks above ignore their view argument,
// and nothing may read through it.
EngineView* const kView = reinterpret_cast<EngineView*>(&FakePage::Of);

// Two columns of links in five rows: items 1-10, rows at y 20, 120, 220,
// 420 and 820 (the last two below the first view).
void LinkGrid(FakePage* page) {
  // Rows are the outer loop, so odd numbers are the left column and even ones the right. Down from
  // item 3 in the same column is 5, and right of it is 4.
  for (int32_t y : {20, 120, 220, 420, 820})
    for (int32_t x : {10, 130}) page->Add(x, y, 100, 20);
}

// Item and view are given as start and length on one axis. Item 400 to 420 against view 0 to 320,
// going backward, needs 420 - 320 = 100 to align the ends, which is under the limit of 200. Going
// forward, the same item gets the whole limit. An item at 600 is too far, so only the step of 160
// is made.
TEST(FocusNavigation, ScrollAmountsOnOneAxis) {
  struct Case {
    const char* what;
    int32_t a, al, b, bl;
    int forward, strict;
    int32_t amount, first_move;
  } cases[] = {
      // step 160, limit 200
      {"inside", 10, 20, 0, 320, 1, 0, 0, 0},
      {"covers the view", -10, 400, 0, 320, 1, 0, 0, 160},
      {"covers the view backward", -10, 400, 0, 320, 0, 0, 0, -160},
      {"far after, forward: a step", 600, 20, 0, 320, 1, 0, 160, 160},
      {"just after, forward: up to it", 400, 20, 0, 320, 1, 0, 200, 200},
      {"after, backward", 400, 20, 0, 320, 0, 0, 100, 0},
      {"far before, backward: a step", -300, 20, 0, 320, 0, 0, -160, -160},
      {"just before, backward: the limit", -100, 20, 0, 320, 0, 0, -200, -200},
      {"before, forward", -100, 20, 0, 320, 1, 0, -100, 0},
      {"overlapping the bottom, forward", 310, 20, 0, 320, 1, 0, 200, 200},
      {"overlapping the top, backward: bottoms aligned up to the limit", -10, 20, 0, 320, 0, 0,
       -200, -200},
      {"longer than the view, strict", 100, 400, 0, 320, 1, 1, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The strict argument goes only to the first function. The two differ for an item that covers
    // the view: the scroll amount is 0, while the first move still goes a step of 160 in the
    // direction pressed.
    EXPECT_EQ(Page_NavScrollAmount(c.a, c.al, c.b, c.bl, 160, 200, c.forward, c.strict), c.amount);
    EXPECT_EQ(Page_NavFirstMoveAmount(c.a, c.al, c.b, c.bl, 160, 200, c.forward), c.first_move);
  }
}

// The distances run between facing edges. The item at y 200 is 200 - 120 = 80 below the focused
// one, and the item ending at x 60 is 60 - 100 = -40 to its left. On a diagonal the larger
// distance picks the class, so 50 across and 80 down is down, while 50 and 50 sets both bits.
TEST(FocusNavigation, ClassifiesItemsAroundTheFocus) {
  const Rect focused{100, 100, 50, 20};
  const Rect view{0, 0, 1000, 1000};
  struct Case {
    const char* what;
    Rect item;
    int32_t pass, bits, dx, dy;
  } cases[] = {
      {"straight above", {100, 40, 50, 20}, 0, NAV_CLASS_UP, 0, -40},
      {"below, shifted", {120, 200, 50, 20}, 0, NAV_CLASS_DOWN, 0, 80},
      {"left, same row", {10, 100, 50, 20}, 0, NAV_CLASS_LEFT, -40, 0},
      {"right, taller", {200, 90, 50, 40}, 0, NAV_CLASS_RIGHT, 50, 0},
      {"diagonal, farther down", {200, 200, 50, 20}, 0, NAV_CLASS_DOWN, 50, 80},
      {"exact diagonal", {200, 170, 50, 20}, 0, NAV_CLASS_DOWN | NAV_CLASS_RIGHT, 50, 50},
      {"same rectangle, first pass", {100, 100, 50, 20}, 0, NAV_CLASS_LEFT | NAV_CLASS_RIGHT,
       0, 0},
      {"same rectangle, second pass", {100, 100, 50, 20}, 1, 0, 0, 0},
      {"inside, near the top", {110, 101, 30, 5}, 0, NAV_CLASS_UP, 0, -13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // NAV_DOWN is passed for each row although the classes differ, so in these cases the class
    // follows from the rectangles and not from the key pressed.
    const NavClass k = Page_NavClassify(&c.item, &focused, &view, NAV_DOWN, c.pass);
    EXPECT_EQ(k.bits, c.bits);
    EXPECT_EQ(k.dx, c.dx);
    EXPECT_EQ(k.dy, c.dy);
  }
}

// One row is one key press: where the view and focus start, what the call answers, and the exact
// hook calls in order. An empty log means the navigator asked the page for nothing.
struct MoveCase {
  const char* what;
  int32_t mode;  // -1: no navigator
  uint32_t flags;
  int32_t view_y;
  intptr_t focused;
  int32_t direction;
  intptr_t answer;
  const char* log;
};

// From item 5 down to item 7 at y 420 the modes scroll differently: mode 1 goes half a view, 320 /
// 2 = 160, while mode 3 aligns the bottoms, 440 - 320 = 120. In mode 4 the page step to 160 leaves
// item 1 behind and item 5 at 220 is the first in view. Upward from 680 the view goes to 520 and
// still holds item 9, so there it only scrolls.
TEST(FocusNavigation, MovesOverALinkGrid) {
  const MoveCase cases[] = {
      {"mode 1 down to the next row", 1, 0, 0, 1, NAV_DOWN, 3, "focus 3 0,0;"},
      {"mode 1 up keeps the column", 1, 0, 0, 3, NAV_UP, 1, "focus 1 0,0;"},
      {"mode 0 turns up into left", 0, 0, 0, 3, NAV_UP, 2, "focus 2 0,0;"},
      {"mode 0 turns down into right", 0, 0, 0, 3, NAV_DOWN, 4, "focus 4 0,0;"},
      {"mode 1 down scrolls the limit toward a row below", 1, 0, 0, 5, NAV_DOWN, 7,
       "focus 7 0,160;"},
      {"mode 1 right in the row", 1, 0, 0, 1, NAV_RIGHT, 2, "focus 2 0,0;"},
      {"mode 1 from nothing: the first item in view", 1, 0, 0, 0, NAV_DOWN, 1, "focus 1 0,0;"},
      {"mode 2 down to the nearest below", 2, 0, 0, 2, NAV_DOWN, 4, "focus 4 0,0;"},
      {"mode 2 left in the row", 2, 0, 0, 4, NAV_LEFT, 3, "focus 3 0,0;"},
      {"mode 3 down: the row below is aligned at the bottom", 3, 0, 0, 5, NAV_DOWN, 7,
       "focus 7 0,120;"},
      {"mode 4 down: a page, the focus to the first item in it", 4, 0, 0, 1, NAV_DOWN, 5,
       "focus 5 0,160;"},
      {"mode 4 up: a page, the focused item still in it", 4, 0, 680, 9, NAV_UP, 9, "to 0,520;"},
      {"mode 5 right at the page's edge without wrap: the geometric search", 5, 0, 680, 9,
       NAV_RIGHT, 10, "focus 10 0,0;"},
      {"mode 5 with wrap: down at the bottom jumps to the top", 5, NAV_WRAP, 680, 9, NAV_DOWN,
       1, "focus 1 0,-680;"},
      {"mode 5 with wrap: up at the top jumps to the bottom", 5, NAV_WRAP, 0, 1, NAV_UP, 10,
       "focus 10 0,680;"},
      {"mode 7 moves nothing", 7, 0, 0, 1, NAV_DOWN, 1, ""},
      {"custom mode without a function moves nothing", 100, 0, 0, 3, NAV_DOWN, 3, ""},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Page and navigator are new for each case, because the hooks change the focus and the view
    // while the move runs.
    FakePage page;
    LinkGrid(&page);
    page.Install();
    page.view.y = c.view_y;
    page.focused = c.focused;
    FocusNavigator n;
    // Mode and flags are set after this call, since it would otherwise be free to overwrite them
    // with its starting values.
    Page_InitNavigator(&n, nullptr);
    n.mode = c.mode;
    n.flags = c.flags;
    EXPECT_EQ(Page_NavigateFocus(nullptr, kView, &n, c.direction), c.answer);
    EXPECT_EQ(page.log, c.log);
  }
}

// In a frame set the searching modes go item by item (aligned). Past a
// frame's last item in the direction, with wrap or with nothing focused, the
// frame set's first frame (down, right) or last frame (up, left) takes the
// focus; otherwise the directional search, which aligns the view.
TEST(FocusNavigation, AFrameSetGoesToItsFirstOrLastFrame) {
  // The log tells the two ways past the last item apart: a frame that takes the focus leaves only
  // "first frame;", while a refused request is followed by the directional search, as in "first
  // frame;focus 9 0,0;".
  const struct {
    const char* what;
    int32_t mode;
    uint32_t flags;
    intptr_t focused;
    int32_t direction;
    bool frame_set, edge_frame;
    intptr_t answer;
    const char* log;
  } cases[] = {
      {"mode 1 inside the frame: the next item of the order, aligned", 1, 0, 1, NAV_DOWN, true,
       true, 2, "focus 2 0,0;"},
      {"mode 3 up inside the frame: the previous item of the order", 3, 0, 4, NAV_UP, true, true, 3,
       "focus 3 0,0;"},
      {"nothing focused in the frame: its first item from the view's edge", 3, 0, 0, NAV_DOWN, true,
       true, 1, "focus 1 0,0;"},
      {"past the frame's last item without wrap: the search, the view aligned", 1, 0, 10,
       NAV_DOWN, true, true, 10, ""},
      {"mode 2 past the first item up without wrap: no frame change", 2, 0, 1, NAV_UP, true, true,
       1, ""},
      {"with wrap, down past the last item: the first frame", 3, NAV_WRAP, 10, NAV_DOWN, true,
       true, 21, "first frame;"},
      {"with wrap, up past the first item: the last frame", 1, NAV_WRAP, 1, NAV_UP, true, true, 21,
       "last frame;"},
      {"mode 0 with wrap, right past the last item: the first frame", 0, NAV_WRAP, 10, NAV_RIGHT,
       true, true, 21, "first frame;"},
      {"with wrap but no frame to take it: the search, the first visible item", 3, NAV_WRAP, 10,
       NAV_DOWN, true, false, 9, "first frame;focus 9 0,0;"},
      {"no frame set: no frame step", 1, 0, 10, NAV_DOWN, false, true, 10, "focus 10 0,0;"},
      {"paging never steps frames", 4, 0, 1, NAV_DOWN, true, true, 5, "focus 5 0,160;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePage page;
    LinkGrid(&page);
    page.Install();
    page.frame_set = c.frame_set;
    page.edge_frame = c.edge_frame;
    // There are only ten items on this page, so an answer of 21 can come only from the frame that
    // took the focus.
    page.frame_first = 21;
    page.focused = c.focused;
    // 680 is the end of the page, 1000 - 320, and shows y 680 to 1000, which holds the row at 820.
    // From the top, the focused item would be out of view and the search would start under other
    // conditions.
    if (c.focused == 10) page.view.y = 680;  // the frame's last items in view
    FocusNavigator n;
    Page_InitNavigator(&n, nullptr);
    n.mode = c.mode;
    n.flags = c.flags;
    EXPECT_EQ(Page_NavigateFocus(nullptr, kView, &n, c.direction), c.answer);
    EXPECT_EQ(page.log, c.log);
  }
}

// The page has no items, so only scrolling is left. With a navigator the step is 50 percent of the
// view: from 600 it would reach 760 and is cut to 680. At the top the scroll is still requested,
// as "to 0,0;", although the view does not move.
TEST(FocusNavigation, ScrollsWhenNothingIsInReach) {
  const MoveCase cases[] = {
      {"no navigator: 30 pixels down", -1, 0, 0, 0, NAV_DOWN, 0, "by 0,30;"},
      {"no navigator: 30 pixels left", -1, 0, 0, 0, NAV_LEFT, 0, "by -30,0;"},
      {"50 percent of 320 pixels", 1, 0, 0, 0, NAV_DOWN, 0, "to 0,160;"},
      {"clamped at the bottom", 1, 0, 600, 0, NAV_DOWN, 0, "to 0,680;"},
      {"up at the top stays", 1, 0, 0, 0, NAV_UP, 0, "to 0,0;"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePage page;
    page.Install();
    page.view.y = c.view_y;
    FocusNavigator n;
    Page_InitNavigator(&n, nullptr);
    n.mode = c.mode;
    // The mode of -1 is not a mode of the navigator; it picks the null pointer here and so the
    // default scroll of 30 pixels.
    EXPECT_EQ(Page_NavigateFocus(nullptr, kView, c.mode < 0 ? nullptr : &n, c.direction),
              c.answer);
    EXPECT_EQ(page.log, c.log);
  }
}

// Without a navigator, the engine's entry runs the default scroll: the
// description's neighbour, else 30 pixels; it wakes the host once whatever
// it did.
TEST(FocusNavigation, DefaultScrollTakesTheDescriptionsNeighbour) {
  // The answer follows the focus. A neighbour that can take it gives 4, one that cannot clears the
  // focus and gives 0, and with no neighbour at all the view scrolls and item 1 stays focused.
  struct Case {
    intptr_t neighbour;
    int can;
    intptr_t answer;
    const char* log;
  } cases[] = {
      {4, 1, 4, "focus 4 0,0;"},
      {4, 0, 0, "focus 0 0,30;"},  // a neighbour that cannot take it: cleared with the scroll
      {0, 0, 1, "by 0,30;"},
  };
  for (const Case& c : cases) {
    FakePage page;
    LinkGrid(&page);
    page.Install();
    page.focused = 1;
    page.neighbour = c.neighbour;
    page.neighbour_can = c.can;
    EngineInstance engine{};
    int32_t wakes = 0;
    // The wake callback has no captures either, so it counts through its argument. Both fields
    // must be set before the call, or the count would stay at 0.
    engine.wake = [](void* count) -> intptr_t { return ++*static_cast<int32_t*>(count); };
    engine.wake_argument = &wakes;
    EXPECT_EQ(Eng_NavigateFocus(&engine, kView, nullptr, NAV_DOWN), c.answer);
    EXPECT_EQ(page.log, c.log);
    EXPECT_EQ(wakes, 1) << c.log;
  }
}

// One key press on the page with a navigator of the mode (-1: none).
intptr_t Press(int32_t mode, uint32_t flags, int32_t direction) {
  // The navigator is made anew for each press, so nothing it might remember carries over. Focus
  // and view live in the page and do carry over.
  FocusNavigator n;
  Page_InitNavigator(&n, nullptr);
  n.mode = mode;
  n.flags = flags;
  return Page_NavigateFocus(nullptr, kView, mode < 0 ? nullptr : &n, direction);
}

// An item focused in a frame that lacks the view's focus: the frame takes
// the focus first (default scroll and mode 2), then the move is read again.
TEST(FocusNavigation, AnUnfocusedFrameTakesTheFocusFirst) {
  const MoveCase cases[] = {
      {"no navigator", -1, 0, 0, 1, NAV_DOWN, 4, "frame focus;focus 4 0,0;"},
      {"mode 2", 2, 0, 0, 2, NAV_DOWN, 4, "frame focus;focus 4 0,0;"},
      {"mode 2 with nothing focused: the search from the view's edge", 2, 0, 0, 0, NAV_DOWN, 1,
       "focus 1 0,0;"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePage page;
    LinkGrid(&page);
    page.Install();
    page.focused = c.focused;
    // With nothing focused there is no frame to give the focus to, so the last case expects a log
    // without "frame focus;".
    page.frame_unfocused = c.focused != 0;
    // The neighbour is what the default scroll moves to. Mode 2 reaches the same item 4 by its own
    // search from item 2, as in the grid test.
    page.neighbour = 4;
    page.neighbour_can = 1;
    EXPECT_EQ(Press(c.mode, c.flags, c.direction), c.answer);
    EXPECT_EQ(page.log, c.log);
  }
}

// Mode 1 sideways with nothing in reach on a page wider than the view: the
// focused item's row comes into view, then the view steps sideways.
TEST(FocusNavigation, SidewaysStepBringsTheRowIntoView) {
  const struct {
    const char* what;
    int32_t doc_w, view_y;
    int32_t direction;
    const char* log;
  } cases[] = {
      {"row above the view: up at most the limit, then right", 480, 200, NAV_RIGHT, "to 120,40;"},
      {"row in view: only the step", 480, 0, NAV_RIGHT, "to 120,0;"},
      {"page no wider than the view: the row is not sought", 240, 200, NAV_RIGHT, "to 0,200;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePage page;
    page.doc_w = c.doc_w;
    page.Add(10, 120, 100, 20);
    page.Install();
    page.focused = 1;
    page.view.y = c.view_y;
    // The focus stays on item 1 in all cases, even where the step to x 120 moves the view past the
    // item's right edge at 110.
    EXPECT_EQ(Press(1, 0, c.direction), 1);
    EXPECT_EQ(page.log, c.log);
  }
}

TEST(FocusNavigation, TallItemAndItemsThatMustBeSeen) {
  FocusNavigator n;
  Page_InitNavigator(&n, nullptr);
  {
    SCOPED_TRACE("mode 3 aligns a tall item's top with the view's");
    FakePage page;
    page.Add(10, 20, 100, 20);
    // At 600 the item is taller than the view of 320 and cannot fit, so its top decides: the view
    // moves from 0 to 200.
    const intptr_t tall = page.Add(10, 200, 100, 600);
    page.Install();
    page.focused = 1;
    n.mode = NAV_MODE_ALIGNED;
    EXPECT_EQ(Page_NavigateFocus(nullptr, kView, &n, NAV_DOWN), tall);
    EXPECT_EQ(page.log, "focus 2 0,200;");
  }
  // The navigator is shared by these rounds, so mode and flags are both set each time before the
  // press. The page is new, so the focus starts at item 1 again.
  for (uint32_t flags : {0u, uint32_t{NAV_LOST_OUTSIDE}}) {
    for (int32_t mode : {NAV_MODE_SEARCH, NAV_MODE_GEOMETRIC}) {
      SCOPED_TRACE(testing::Message() << "an item that must be seen, mode " << mode
                                      << " flags " << flags);
      FakePage page;
      page.Add(10, 20, 100, 20);
      // Item 2 starts at 400, below the view's end at 320. The step of 160 moves the view to 160
      // to 480, where the item would be visible, yet this press must not give it the focus.
      page.Add(10, 400, 100, 20, NAV_STATE_CANDIDATE | NAV_STATE_MUST_SHOW);
      page.Install();
      page.focused = 1;
      n.mode = mode;
      n.flags = flags;
      const intptr_t answer = Page_NavigateFocus(nullptr, kView, &n, NAV_DOWN);
      EXPECT_NE(answer, 2);
      // The answer alone would not show a focus that was set and then taken away, so the log is
      // searched as well.
      EXPECT_EQ(page.log.find("focus 2"), std::string::npos) << page.log;
      // The view stepped on; the focus left behind is kept (mode 1 without
      // NAV_LOST_OUTSIDE) or cleared.
      EXPECT_EQ(page.view.y, 160);
      EXPECT_EQ(answer, flags || mode == NAV_MODE_GEOMETRIC ? 0 : 1);
    }
  }
}

TEST(FocusNavigation, NativeControlFocusForTextEntries) {
  FakePage page;
  page.Add(10, 20, 100, 20);
  page.Add(10, 120, 100, 20);
  // Only item 2 is a text entry, which leaves item 1 as the counterexample once the flag is set.
  page.items[1].text_entry = 1;
  page.Install();
  FocusNavigator n;
  Page_InitNavigator(&n, nullptr);
  // Being a text entry is not enough: without NAV_FOCUS_NATIVE the native control is left alone.
  EXPECT_EQ(Page_FocusItemAndScroll(&n, kView, 2, 0, 0), 1);
  EXPECT_EQ(page.log, "focus 2 0,0;");
  page.log.clear();
  n.flags = NAV_FOCUS_NATIVE;
  EXPECT_EQ(Page_FocusItemAndScroll(&n, kView, 2, 0, 5), 1);
  // The native control gets its focus before the page's focus and scroll are set, and the log
  // fixes that order.
  EXPECT_EQ(page.log, "native 2;focus 2 0,5;");
  page.log.clear();
  // The flag is still set, but item 1 is no text entry, so no native call is made.
  EXPECT_EQ(Page_FocusItemAndScroll(&n, kView, 1, 0, 0), 1);
  EXPECT_EQ(page.log, "focus 1 0,0;");
}

// Random grids and key presses in every mode: the view never leaves the
// page, and the answer is 0 or an item that can take the focus.
TEST(FocusNavigation, RandomLayoutsKeepTheViewOnThePage) {
  // The fixed seed lets the same build repeat the same rounds, so the round and press named in a
  // failure can be run again.
  std::mt19937 random(97);
  for (int round = 0; round < 200; ++round) {
    FakePage page;
    // The page is at least as large as the view, so there is a valid scroll position in every
    // round.
    page.doc_h = 320 + int32_t(random() % 2000);
    page.doc_w = 240 + int32_t(random() % 300);
    const int count = int(random() % 12);
    int32_t y = 0;
    for (int i = 0; i < count; ++i) {
      // y only grows, which keeps the list in position order as the first and next hooks assume.
      // Steps of 0 are possible, so items may share a row or overlap.
      y += int32_t(random() % 200);
      // About one item in five must be seen to take the focus. Of the rest, about one in seven has
      // state 0 and cannot take it at all, so the navigator has to pass over it.
      const uint32_t state =
          random() % 5 == 0 ? NAV_STATE_CANDIDATE | NAV_STATE_MUST_SHOW
                            : (random() % 7 == 0 ? 0u : uint32_t{NAV_STATE_CANDIDATE});
      // The top left corner is kept on the page, while width and height may reach past its edges.
      // That tests the clamping, since aligning with such an item could pull the view off the
      // page.
      page.Add(int32_t(random() % page.doc_w), std::min(y, page.doc_h - 1),
               1 + int32_t(random() % 200), 1 + int32_t(random() % 500), state);
    }
    page.Install();
    FocusNavigator n;
    Page_InitNavigator(&n, nullptr);
    n.mode = int32_t(random() % 6);
    // Takes a random mix of the five lowest flag bits, with NAV_NO_HORIZONTAL left out.
    n.flags = uint32_t(random() % 32) & ~uint32_t{NAV_NO_HORIZONTAL};
    // The presses build on each other: navigator, focus and view are kept, so later ones start
    // from positions that the earlier ones produced.
    for (int press = 0; press < 20; ++press) {
      const int32_t direction = int32_t(random() % 4);
      SCOPED_TRACE(testing::Message() << "round " << round << " mode " << n.mode << " press "
                                      << press << " direction " << direction);
      const Rect before = page.view;
      const intptr_t answer = Page_NavigateFocus(nullptr, kView, &n, direction);
      // The fake page applies scrolls unclamped, so these four checks test the navigator's own
      // limits.
      EXPECT_GE(page.view.x, 0);
      EXPECT_GE(page.view.y, 0);
      EXPECT_LE(page.view.x + page.view.width, std::max(page.doc_w, page.view.width));
      EXPECT_LE(page.view.y + page.view.height, std::max(page.doc_h, page.view.height));
      // The item is examined only if this press set the focus. An item that merely kept it may be
      // out of view after a scroll, which is allowed.
      if (answer && answer == page.focused && page.log.find("focus " + std::to_string(answer)) !=
                                                   std::string::npos) {
        const NavItemInfo& item = page.items[size_t(answer - 1)];
        EXPECT_EQ(item.state & NAV_STATE_MASK, uint32_t{NAV_STATE_CANDIDATE});
        if (item.state & NAV_STATE_MUST_SHOW) {
          const Rect& r = item.rect;
          // Strict comparisons ask for a real overlap with the view after the move, so an item
          // that only touches its edge does not count as seen.
          EXPECT_TRUE(r.x < page.view.x + page.view.width && page.view.x < r.x + r.width &&
                      r.y < page.view.y + page.view.height && page.view.y < r.y + r.height)
              << "before y " << before.y;
        }
      }
      // Without this an earlier press that focused the same item would satisfy the log search
      // above.
      page.log.clear();
    }
  }
}

}  // namespace
