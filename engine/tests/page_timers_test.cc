// Page timers on a hand-moved clock, blinking text and marquees over boxes
// that a fake layout describes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/page_timers.h"
#include "engine/tests/viewport_fixture.h"
#include "markup/render/render_tree.h"
#include "port/tests/manual_clock.h"

namespace {

constexpr int32_t kUnknownKind = 9;  // fires harmlessly

class PageTimers : public ViewportPageTest {
 protected:
  // Makes a timer with no data beyond the common PageTimer header, which suits tests that look
  // only at when it fires and not at what firing does.
  CellRef Timer() { return Page_NewTimer(page_, int32_t(sizeof(PageTimer)), kUnknownKind); }
  // The clock moves only when a test adds to ticks, so due ticks are exact: a delay of 250 from
  // here falls due at 1250.
  ManualClock clock_{1000};
};

TEST_F(PageTimers, EqualDueTicksFireInStartOrder) {
  const CellRef a = Timer(), b = Timer(), c = Timer(), later = Timer();
  EXPECT_EQ(Page_RunTimers(page_), PAGE_TIMER_IDLE);  // nothing armed
  // Started first but due last, at 1050 against 1010 for the others, so start order can decide
  // only between equal due ticks.
  Page_StartTimer(page_, later, 50);
  Page_StartTimer(page_, a, 10);
  Page_StartTimer(page_, b, 10);
  Page_StartTimer(page_, c, 10);
  // With nothing due yet, the return value is the wait until the nearest due tick: 1010 - 1000 =
  // 10.
  EXPECT_EQ(Page_RunTimers(page_), 10);
  clock_.ticks += 10;
  const CellRef order[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    Page_RunTimers(page_);  // one per call
    // After call i the timers 0 to i have fired and are disarmed, while the rest are still armed
    // although they are due as well. After the first call only b and c remain.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Page_IsTimerArmed(page_, order[j]), j > i) << i;
  }
  // The clock stands at 1010 and the last timer is due at 1050, which leaves 40.
  EXPECT_EQ(Page_RunTimers(page_), 40);
  Page_StopTimer(page_, later);
  EXPECT_EQ(Page_RunTimers(page_), PAGE_TIMER_IDLE);
  // All four timers share this kind and none is armed by now. The lookup still finds one, and it
  // is the first that was created.
  EXPECT_EQ(Page_FindTimerOfKind(page_, kUnknownKind), a);
}

TEST_F(PageTimers, PeriodicTimersTakeTheirPeriod) {
  const CellRef t = Timer();
  Page_Timer(page_, t)->flags |= PAGE_TIMER_PERIODIC;
  Page_Timer(page_, t)->period = 250;
  // A delay of -1 asks for the timer's own period. The return value is the absolute due tick, 1000
  // + 250, and not the delay.
  EXPECT_EQ(Page_StartTimer(page_, t, -1), 1250u);
}

class WrappingTimers : public ViewportPageTest {
 protected:
  // Starts 0x100 ticks before the 32-bit counter wraps to zero, so a test can put due ticks on
  // both sides of the wrap.
  ManualClock clock_{0xFFFFFF00u};
};

TEST_F(WrappingTimers, TheTickCounterMayWrap) {
  const CellRef late = Page_NewTimer(page_, int32_t(sizeof(PageTimer)), kUnknownKind);
  const CellRef early = Page_NewTimer(page_, int32_t(sizeof(PageTimer)), kUnknownKind);
  // 0xFFFFFF00 + 0x300 wraps to 0x200, numerically below the other timer's due tick of 0xFFFFFF80.
  // Ordering by plain value would therefore fire this one first; the order has to come from the
  // distance to the current tick.
  EXPECT_EQ(Page_StartTimer(page_, late, 0x300), 0x200u);  // past the wrap
  Page_StartTimer(page_, early, 0x80);                     // before it
  EXPECT_EQ(Page_RunTimers(page_), 0x80);
  clock_.ticks += 0x80;
  Page_RunTimers(page_);
  EXPECT_FALSE(Page_IsTimerArmed(page_, early));
  // The clock is at 0xFFFFFF80, and 0x200 minus that in unsigned arithmetic is 0x280, so the wait
  // comes out right across the wrap.
  EXPECT_EQ(Page_RunTimers(page_), 0x280);
  clock_.ticks += 0x280;  // now 0x200
  // This call fires the late timer and then finds nothing armed, so a single call both runs the
  // last timer and reports idle.
  EXPECT_EQ(Page_RunTimers(page_), PAGE_TIMER_IDLE);
  EXPECT_FALSE(Page_IsTimerArmed(page_, late));
}

TEST_F(PageTimers, APausedClockHoldsThem) {
  const CellRef t = Timer();
  Page_StartTimer(page_, t, 1000);
  Port_PauseEngineClock();
  // These ticks pass while the engine clock is paused and must not count against the timer, so the
  // full 1000 is still to wait after the resume.
  clock_.ticks += 5000;
  Port_ResumeEngineClock();
  EXPECT_EQ(Page_RunTimers(page_), 1000);
  EXPECT_TRUE(Page_IsTimerArmed(page_, t));
  clock_.ticks += 1000;
  Page_RunTimers(page_);
  EXPECT_FALSE(Page_IsTimerArmed(page_, t));
}

// The SMIL player joins with its own hook, which the layout's set of
// animation hooks does not clear; a slot in that set comes first.
int32_t g_smil_fired = 0;
TEST_F(PageTimers, ASmilTimerReachesThePlayersHookBesideTheLayoutsSet) {
  // The counter is a global, because a hook without captures can reach nothing else, so it has to
  // be reset for each run of the test.
  g_smil_fired = 0;
  // The comma expression counts the call and then returns 70, the wait that the hook asks for
  // until its next turn.
  Page_SetSmilTimerHook([](PageObject*) { return ++g_smil_fired, int32_t{70}; });
  PageAnimationHooks layout{};  // the layout's set leaves the SMIL slot empty
  Page_InstallAnimationHooks(&layout);
  const CellRef t = Page_NewTimer(page_, int32_t(sizeof(PageTimer)), PAGE_TIMER_SMIL);
  Page_StartTimer(page_, t, 10);
  clock_.ticks += 10;
  EXPECT_EQ(Page_RunTimers(page_), 70);  // the hook's wish: no timer is armed
  EXPECT_EQ(g_smil_fired, 1);
  layout.smil_timer = [](PageObject*) { return int32_t{5}; };
  Page_InstallAnimationHooks(&layout);
  // A delay of 0 is due at once, so the next run fires the timer without the clock being moved.
  Page_StartTimer(page_, t, 0);
  EXPECT_EQ(Page_RunTimers(page_), 5);
  // The count stays at 1: the slot in the layout's set took the call, and the player's own hook
  // was not run as well.
  EXPECT_EQ(g_smil_fired, 1);
  // Neither setter takes a page, so what they install outlives this test's page. Both are cleared
  // here, which also sets up the last case.
  Page_InstallAnimationHooks(nullptr);
  Page_SetSmilTimerHook(nullptr);
  Page_StartTimer(page_, t, 0);
  EXPECT_EQ(Page_RunTimers(page_), PAGE_TIMER_IDLE);  // no player: nothing runs
}

// ---- Blinking ----

std::vector<std::string>* g_restyles;
// The hooks are lambdas without captures, so they reach the running fixture's vector through
// g_restyles. Each restyle is noted as element:change, for example 100:32.
PageAnimationHooks BlinkHooks() {
  PageAnimationHooks h{};
  h.restyle = [](PageObject*, intptr_t element, int32_t change) {
    g_restyles->push_back(std::to_string(element) + ":" + std::to_string(change));
  };
  h.blink_rect = [](PageObject*, intptr_t element, Rect* out) {
    *out = Rect{10, int32_t(element), 50, 20};  // the element number is its top
    return 1;
  };
  return h;
}

class Blinking : public PageTimers {
 protected:
  // The base set-up comes first because the steps after it use the page and the viewport.
  // g_restyles is pointed at this fixture's vector before the hooks that write through it are
  // installed.
  void SetUp() override {
    PageTimers::SetUp();
    g_restyles = &restyles_;
    const PageAnimationHooks hooks = BlinkHooks();
    Page_InstallAnimationHooks(&hooks);
    // A page's lists start with its blink timer.
    timer_ = Page_FindTimerOfKind(page_, PAGE_TIMER_BLINK);
    ASSERT_NE(timer_, 0u);
    // The document is made tall so that a test can scroll to 1500 and leave its elements above the
    // view.
    Page_SetDocumentSize(vp_, 240, 2000);
  }
  void TearDown() override {
    // The hooks go before the base tears down, so that no late restyle writes through g_restyles,
    // which points into this fixture.
    Page_InstallAnimationHooks(nullptr);
    PageTimers::TearDown();
  }
  std::vector<std::string> restyles_;
  CellRef timer_ = 0;
};

TEST_F(Blinking, BlinksForEverWhileInView) {
  Page_GetAnimRecord(page_, 100);
  Page_GetAnimRecord(page_, 900);  // out of view
  // Fetches the rectangles through blink_rect, giving tops of 100 and 900. The viewport call that
  // follows decides from them whether anything in view needs the timer, so it has to come second.
  Page_UpdateAnimRects(page_);
  Page_OnViewportMoved(vp_);
  EXPECT_TRUE(Page_IsTimerArmed(page_, timer_));
  // Empties the log of what the set-up wrote, so that the check below sees only the repaint of one
  // blink.
  TakeLog();
  clock_.ticks += 1500;
  Page_RunTimers(page_);
  EXPECT_NE(page_->flags & PAGE_BLINK_PHASE, 0u);
  // Only the element at 100 is repainted; the one at 900 is out of view and adds no line.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"invalidate 10,100,50,20", "update"}));
  // Nothing is due, so this call only reports the wait. The phase with the flag set lasts 800
  // ticks and the other 1500, which is why the two waits differ.
  EXPECT_EQ(Page_RunTimers(page_), 800);  // on phase
  clock_.ticks += 800;
  Page_RunTimers(page_);
  EXPECT_EQ(page_->flags & PAGE_BLINK_PHASE, 0u);
  EXPECT_EQ(Page_RunTimers(page_), 1500);
  // Scrolled away: nothing visible stops the timer.
  vp_->scroll_y = 1500;
  Page_OnViewportMoved(vp_);
  EXPECT_FALSE(Page_IsTimerArmed(page_, timer_));
  // With no duration set, blinking only repaints: neither starting nor stopping the timer restyles
  // an element.
  EXPECT_TRUE(restyles_.empty());
}

TEST_F(Blinking, ADurationStopsAndRestartsIt) {
  // Sets a blink duration of 3000 ticks before the record is made. The first test leaves it unset
  // and its text blinks without end.
  e_.applied[ENG_SET_PAGE_TIMER_6] = 3000;
  const CellRef r = Page_GetAnimRecord(page_, 100);
  EXPECT_NE(Page_BlinkRecord(page_, r)->flags & BLINK_STOPPED, 0u);  // until it is seen
  Page_UpdateAnimRects(page_);
  Page_OnViewportMoved(vp_);
  // Coming into view starts the record and restyles the element with change 0. The later stop
  // restyles it with change 32.
  EXPECT_EQ(restyles_, std::vector<std::string>{"100:0"});
  EXPECT_EQ(Page_BlinkRecord(page_, r)->flags & BLINK_STOPPED, 0u);
  // Six steps of 1500 make 9000 ticks, well past the duration of 3000. The exact list below then
  // also shows that the stop restyles once and is not repeated by later steps.
  for (int i = 0; i < 6; ++i) {
    clock_.ticks += 1500;
    Page_RunTimers(page_);
  }
  EXPECT_NE(Page_BlinkRecord(page_, r)->flags & BLINK_STOPPED, 0u);
  EXPECT_EQ(restyles_, (std::vector<std::string>{"100:0", "100:32"}));
  // Back into view: another duration.
  Page_OnViewportMoved(vp_);
  EXPECT_EQ(Page_BlinkRecord(page_, r)->flags & BLINK_STOPPED, 0u);
  EXPECT_EQ(restyles_.back(), "100:0");
  // A removed record keeps nothing to repaint.
  Page_RemoveAnimRecord(page_, 100);
  EXPECT_TRUE(Rect_IsEmpty(&Page_BlinkRecord(page_, r)->rect));
  // Asking again for the same element gives back the same record, so removal does not give its
  // cell to a new one.
  EXPECT_EQ(Page_GetAnimRecord(page_, 100), r);
}

// ---- Marquees ----

MarqueeBoxes g_boxes;
std::vector<std::string>* g_moves;
// Stands in for the layout: read_marquee answers with whatever g_boxes holds at the time, so a
// test changes a marquee by editing that global, and move_marquee notes each position as x,y.
PageAnimationHooks MarqueeHooks() {
  PageAnimationHooks h{};
  h.read_marquee = [](PageObject*, intptr_t, MarqueeBoxes* out) {
    *out = g_boxes;
    return 1;
  };
  h.move_marquee = [](PageObject*, intptr_t, int32_t x, int32_t y) {
    g_moves->push_back(std::to_string(x) + "," + std::to_string(y));
  };
  return h;
}

class Marquees : public PageTimers {
 protected:
  void SetUp() override {
    PageTimers::SetUp();
    g_moves = &moves_;
    // Tests edit this global, so it is refilled for each one.
    g_boxes = MarqueeBoxes{};
    g_boxes.layout_class = MARQUEE_CLASS_A;
    g_boxes.display = MARQUEE_DISPLAY;
    g_boxes.behaviour = 102;  // scroll
    g_boxes.direction = MARQUEE_RTL;
    g_boxes.loop_count = MARQUEE_ENDLESS;
    // A step is 10 units every 85 ticks. Content 30 wide in an inner width of 100 scrolls over
    // -30..100, which the left inset of 2 turns into -28..102.
    g_boxes.amount = 10;
    g_boxes.delay = 85;
    g_boxes.left_inset = 2;
    g_boxes.top_inset = 3;
    g_boxes.inner_width = 100;
    g_boxes.inner_height = 20;
    g_boxes.content_width = 30;
    g_boxes.content_height = 10;
    g_boxes.clip_visible = 1;
    g_boxes.content_rect = Rect{2, 3, 30, 10};
    // The clip box is the inner box plus the insets on both sides: 2 + 100 + 2 = 104 and 3 + 20 +
    // 3 = 26.
    g_boxes.clip_rect = Rect{0, 0, 104, 26};
    const PageAnimationHooks hooks = MarqueeHooks();
    Page_InstallAnimationHooks(&hooks);
    Page_SetDocumentSize(vp_, 240, 2000);
    // The marquee gets a real element in the render tree, because content records are found
    // through the tree below it.
    element_ = Element();
    link_ = Page_GetMarqueeRecord(page_, intptr_t(element_));
    ASSERT_NE(link_, 0u);
  }
  void TearDown() override {
    Page_InstallAnimationHooks(nullptr);
    PageTimers::TearDown();
  }
  MarqueeTimer* T() { return Page_MarqueeTimer(page_, link_); }
  // Steps the marquee n times on the clock; the positions on its axis.
  std::vector<int32_t> Steps(int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) {
      // Moves the clock by exactly one delay, so a running marquee takes one step for each pass.
      // Once the timer has stopped, the same position is simply noted again.
      clock_.ticks += uint32_t(g_boxes.delay);
      Page_RunTimers(page_);
      out.push_back(g_boxes.direction == MARQUEE_UP || g_boxes.direction == MARQUEE_DOWN ? T()->y
                                                                                          : T()->x);
    }
    return out;
  }
  // A render element record for a marquee's content.
  CellRef Element() {
    RenderTree* t = &vp_->tree;
    const CellRef e = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, e), 1);
    return e;
  }
  std::vector<std::string> moves_;
  CellRef element_ = 0;
  CellRef link_ = 0;
};

// Start is the lower coordinate and end the higher, whichever way the content moves. Scrolling
// runs from -size to inner, so 30 in 100 gives -30..100. Alternating runs between 0 and inner -
// size, so 30 gives 0..70 and 150 gives -50..0. These values are without insets.
TEST(MarqueeTravel, ByBehaviourAndDirection) {
  struct Case {
    int32_t behaviour, direction, inner, size, start, end;
  } cases[] = {
      {MARQUEE_SLIDE, MARQUEE_DOWN, 100, 30, -30, 70},
      {MARQUEE_SLIDE, MARQUEE_UP, 100, 30, 0, 100},
      {MARQUEE_SLIDE, MARQUEE_LTR, 100, 150, -150, 0},
      {MARQUEE_SLIDE, MARQUEE_RTL, 100, 150, -50, 100},
      {MARQUEE_ALTERNATE, MARQUEE_LTR, 100, 30, 0, 70},
      {MARQUEE_ALTERNATE, MARQUEE_RTL, 100, 150, -50, 0},
      {MARQUEE_BEHAVIOUR_156, MARQUEE_RTL, 100, 150, -150, 0},
      {MARQUEE_BEHAVIOUR_156, MARQUEE_RTL, 100, 30, 0, 0},
      {MARQUEE_BEHAVIOUR_157, MARQUEE_UP, 100, 150, -50, 0},
      {102, MARQUEE_RTL, 100, 30, -30, 100},
      {102, MARQUEE_DOWN, 20, 10, -10, 20},
  };
  for (const Case& c : cases) {
    // No row expects 1, so an output that the function failed to write would show up.
    int32_t start = 1, end = 1;
    Page_MarqueeTravel(c.behaviour, c.direction, c.inner, c.size, &start, &end);
    EXPECT_EQ(start, c.start) << c.behaviour << "/" << c.direction << " " << c.size;
    EXPECT_EQ(end, c.end) << c.behaviour << "/" << c.direction << " " << c.size;
  }
}

TEST_F(Marquees, ScrollOnceAndRest) {
  struct Case {
    int32_t direction;
    uint32_t rest;
    int32_t expect_axis;  // where it rests
    int32_t expect_x, expect_y;
  } cases[] = {
      {MARQUEE_RTL, 0, 0, -28, 3},   // travel 2-30..102: rests at the start
      {MARQUEE_LTR, 0, 0, 102, 3},   // at the end
      {MARQUEE_RTL, 1, 0, 2, 3},     // the rest flag: at the insets
      {MARQUEE_DOWN, 0, 0, 2, 23},
  };
  for (const Case& c : cases) {
    g_boxes.direction = c.direction;
    g_boxes.loop_count = 1;
    g_boxes.rest = c.rest;
    // The record is shared by all the rows, so its timer is stopped before it is set up again with
    // the next row's boxes.
    Page_StopTimer(page_, Page_MarqueeLink(page_, link_)->timer);
    Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
    ASSERT_TRUE(Page_IsTimerArmed(page_, Page_MarqueeLink(page_, link_)->timer));
    // The longest travel is 130, or 13 steps of 10, so 40 steps are more than enough to finish the
    // single loop and show that the content stays at rest.
    Steps(40);
    EXPECT_EQ(T()->loops, 0) << c.direction;
    EXPECT_EQ(T()->x, c.expect_x) << c.direction;
    EXPECT_EQ(T()->y, c.expect_y) << c.direction;
    EXPECT_FALSE(Page_IsTimerArmed(page_, Page_MarqueeLink(page_, link_)->timer));
    // The last position given to the move hook has to agree with the timer's own, or the content
    // would be drawn somewhere else.
    EXPECT_EQ(moves_.back(), std::to_string(c.expect_x) + "," + std::to_string(c.expect_y));
  }
}

TEST_F(Marquees, StepsRestOneStepAtTheLimitAndLoop) {
  g_boxes.direction = MARQUEE_LTR;
  g_boxes.loop_count = 2;
  g_boxes.inner_width = 40;
  g_boxes.content_width = 20;  // travel -20..40, +2 inset: -18..42
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  EXPECT_EQ(T()->x, -18);
  // Six steps of 10 cover the 60 from -18 to 42. The seventh puts the content back at -18 and uses
  // up one of the two loops, and the eighth goes on from there.
  EXPECT_EQ(Steps(8), (std::vector<int32_t>{-8, 2, 12, 22, 32, 42, -18, -8}));
  EXPECT_EQ(T()->loops, 1);
  // The repaint covers the old and the new place, clipped to the marquee.
  TakeLog();
  Steps(1);
  // The fake layout keeps content_rect at 2..32 across. A step of 10 to the right adds 12..42, and
  // the two together give left 2 and width 40, which lies wholly inside the clip box.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"invalidate 2,3,40,10", "update"}));
}

TEST_F(Marquees, AlternateReversesAtEachEnd) {
  g_boxes.behaviour = MARQUEE_ALTERNATE;
  g_boxes.direction = MARQUEE_LTR;
  g_boxes.content_width = 130;  // wider: travel -30..0, +2: -28..2
  g_boxes.amount = 15;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  EXPECT_EQ(T()->x, -43);  // one step back, so the first lands on the start
  // Reaching a limit and turning are separate steps, so 2 and -28 each appear twice. The eight
  // steps include two turns, which leaves the direction as it began.
  EXPECT_EQ(Steps(8), (std::vector<int32_t>{-28, -13, 2, 2, -13, -28, -28, -13}));
  EXPECT_EQ(T()->direction, MARQUEE_LTR);
}

TEST_F(Marquees, SuspendedDrawingReturnsToTheStart) {
  g_boxes.direction = MARQUEE_LTR;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  Steps(3);
  EXPECT_EQ(T()->x, 2);
  view_->state |= VIEW_STATE_HOLD_DRAWING;
  Steps(1);
  // The step taken while drawing is held goes back to the start, 2 - 30 = -28, instead of on to
  // 12, and does not arm the timer again.
  EXPECT_EQ(T()->x, -28);
  EXPECT_FALSE(Page_IsTimerArmed(page_, Page_MarqueeLink(page_, link_)->timer));
  view_->state &= ~uint32_t{VIEW_STATE_HOLD_DRAWING};
}

TEST_F(Marquees, HeldHiddenOrInactiveMarqueesStayPut) {
  const CellRef timer = Page_MarqueeLink(page_, link_)->timer;
  // With this flag on the page, setting up a marquee does not start its timer.
  page_->flags |= PAGE_MARQUEES_HELD;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  EXPECT_FALSE(Page_IsTimerArmed(page_, timer));
  page_->flags &= ~uint32_t{PAGE_MARQUEES_HELD};
  // Another display code: the content goes to the insets and nothing runs.
  g_boxes.display = 0;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  EXPECT_EQ(moves_.back(), "2,3");
  EXPECT_FALSE(Page_IsTimerArmed(page_, timer));
  // Not a marquee box: the step does nothing.
  g_boxes.display = MARQUEE_DISPLAY;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  // Changed after the setup has armed the timer, so the step itself has to read the boxes again
  // and refuse to move.
  g_boxes.layout_class = 0;
  const int32_t x = T()->x;
  Steps(2);
  EXPECT_EQ(T()->x, x);
  // Removed: the timer stops; found again it is the same link.
  Page_RemoveMarquee(page_, intptr_t(element_));
  EXPECT_FALSE(Page_IsTimerArmed(page_, timer));
  EXPECT_EQ(Page_GetMarqueeRecord(page_, intptr_t(element_)), link_);
}

TEST_F(Marquees, ContentRecordsMoveWithTheMarquee) {
  // A link inside the marquee's content keeps its focus rectangle on it.
  RenderTree* t = &vp_->tree;
  const CellRef inner = Box_NewKind1(t, 0, 0);
  // The inner box goes below the marquee's element, which makes the link record on it part of the
  // content that moves along.
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, element_, 0, inner), 1);
  const CellRef record = Page_NewElementRecord(page_, inner, 1, PEL_LINK);
  Page_ElementAt(page_, record)->rect = Rect{10, 5, 20, 10};
  g_boxes.direction = MARQUEE_LTR;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);  // at -28
  Steps(2);                                               // -8: 20 to the right
  EXPECT_NE(Page_MarqueeLink(page_, link_)->flags & MARQUEE_COLLECTED, 0u);
  // Two steps take the marquee from -28 to -8, so the link's left edge goes from 10 to 30. Its top
  // and size stay as they were.
  EXPECT_EQ(RectText(&Page_ElementAt(page_, record)->rect), "30,5,20,10");
  // Forgotten before the next layout; collected again on the next move.
  Page_ForgetAllMarqueeContent(page_);
  EXPECT_EQ(Page_MarqueeLink(page_, link_)->flags & MARQUEE_COLLECTED, 0u);
  Steps(1);
  // One step of 10 is added to the 30 already reached. Forgetting the content neither puts the
  // rectangle back nor applies the earlier moves twice.
  EXPECT_EQ(RectText(&Page_ElementAt(page_, record)->rect), "40,5,20,10");
}

// A subtree change told to the page's modules drops what the marquees
// collected, so content added or removed is moved from then on.
TEST_F(Marquees, ANotifiedChangeDropsTheCollectedContent) {
  g_boxes.direction = MARQUEE_LTR;
  Page_SetupMarquee(page_, link_, MARQUEE_AFTER_LAYOUT);
  Steps(1);
  ASSERT_NE(Page_MarqueeLink(page_, link_)->flags & MARQUEE_COLLECTED, 0u);
  PageServices services{};  // no module registered
  // The collected content is dropped even though no module is registered to hear of the change.
  Page_NotifyModules(&services, frame_, intptr_t(element_));
  EXPECT_EQ(Page_MarqueeLink(page_, link_)->flags & MARQUEE_COLLECTED, 0u);
  Steps(1);
  EXPECT_NE(Page_MarqueeLink(page_, link_)->flags & MARQUEE_COLLECTED, 0u);
}

TEST_F(Marquees, DeferredUntilTheVisibleAreaChanges) {
  // Takes the fixture's own marquee away, so that the one made below, with the setting on, is the
  // one under test.
  Page_RemoveMarquee(page_, intptr_t(element_));
  e_.applied[ENG_SET_PAGE_WORD_143] = 1;
  const CellRef link = Page_GetMarqueeRecord(page_, intptr_t(Element()));
  const CellRef timer = Page_MarqueeLink(page_, link)->timer;
  Page_SetupMarquee(page_, link, MARQUEE_AFTER_LAYOUT);
  EXPECT_FALSE(Page_IsTimerArmed(page_, timer));
  // The setup after layout only left the marquee deferred. This call starts it and clears the
  // mark.
  Page_OnViewportMoved(vp_);  // mode 2 over the visible area
  EXPECT_TRUE(Page_IsTimerArmed(page_, timer));
  EXPECT_EQ(Page_MarqueeLink(page_, link)->flags & MARQUEE_DEFERRED, 0u);
}

}  // namespace
