// The page event queue: phases, propagation, listeners that pause, script
// runs, links and server-side maps, the load event over frames, the unload
// bookkeeping, and a randomised run of pen and key input.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/tests/event_fixture.h"
#include "engine/view_interface.h"

namespace {

using events::ACT_AGAIN;
using events::ACT_STOP;
using events::EventPageTest;

using Lines = std::vector<std::string>;

TEST(PageEventTypes, OneTableOfThirtyTypes) {
  ASSERT_EQ(PAGE_EVENT_TYPES, 30);
  // The table is read by using the type id as the index, here and in the cases below, so a row
  // inserted or moved without renumbering would hand one type the flags of another.
  for (int32_t i = 0; i < PAGE_EVENT_TYPES; ++i) EXPECT_EQ(kEventTypeTable[i].id, uint32_t(i));
  struct Case {
    int32_t id;
    const char* name;
    uint32_t flags;
  };
  const Case cases[] = {
      {PEV_DOM_FOCUS_IN, "DOMFocusIn", 1}, {PEV_DOM_ACTIVATE, "DOMActivate", 3},
      {PEV_CLICK, "click", 3},             {PEV_MOUSEMOVE, "mousemove", 1},
      {PEV_LOAD, "load", 0},               {PEV_SUBMIT, "submit", 2},
      {PEV_PICK, "pick", 0},               {PEV_SCRIPT_SCHEME, "script_scheme", 0},
      {PEV_USER, "user", 3},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kEventTypeNames[c.id], c.name);
    EXPECT_EQ(kEventTypeTable[c.id].flags, c.flags) << c.name;
  }
  // The ids run from 0 to 29, so 30 is the first one past the end; both it and a negative id must
  // give null, not a neighbouring row.
  EXPECT_EQ(Page_EventType(30), nullptr);
  EXPECT_EQ(Page_EventType(-1), nullptr);
  static_assert(sizeof(EventTypeTable) == 8, "rows stay two 32-bit words");
}

// Gives each test a chain of three elements, html over body over a, of which only a_ has a zone
// that pen input can hit. Tests either dispatch straight to an element with Click, where zones
// play no part, or go through Tap, which has to find the element by its position first.
class QueueTest : public EventPageTest {
 protected:
  void SetUp() override {
    EventPageTest::SetUp();
    html_ = Element("html");
    body_ = Element("body", html_);
    a_ = Element("a", body_);
    Zone(a_, Rect{0, 0, 100, 50});
  }
  // Builds a bare click and hands it to the dispatcher, returning the dispatcher's own result. The
  // event lives on this stack frame although it may stay queued long after the return, so the
  // queue has to work from its own copy.
  int Click(CellRef target) {
    PageEvent e;
    Page_InitEvent(&e, PEV_CLICK);
    return Page_DispatchEvent(tree_, target, &e);
  }
  CellRef html_ = 0, body_ = 0, a_ = 0;
};

TEST_F(QueueTest, EventsBubbleFromTheTargetAndCaptureFromTheTop) {
  for (CellRef e : {html_, body_, a_}) Listen(e, {PEV_CLICK, PEV_FOCUS});
  struct Case {
    const char* name;
    int32_t type;
    bool capture;
    Lines heard;
  };
  const Case cases[] = {
      {"bubbling click", PEV_CLICK, false, {"click a", "click body", "click html"}},
      {"focus does not bubble", PEV_FOCUS, false, {"focus a"}},
      {"a capturing listener first", PEV_CLICK, true,
       {"click html!", "click a", "click body", "click html"}},
      {"capture, then the target only", PEV_FOCUS, true, {"focus a"}},
  };
  for (const Case& c : cases) {
    // The cases share one set of listeners and depend on their order. The capturing listener on
    // html_ is added at the first case that wants it, so the first two run without it, and the
    // flag test keeps the fourth from adding it again. It hears clicks only, which is why the
    // capturing focus case still expects just the target.
    if (c.capture && !(page_->flags & PAGE_HAS_CAPTURE)) Listen(html_, {PEV_CLICK}, 0, 0, true);
    PageEvent e;
    Page_InitEvent(&e, c.type);
    ASSERT_EQ(Page_DispatchEvent(tree_, a_, &e), 1);
    Drain();
    EXPECT_EQ(TakeEvents(), c.heard) << c.name;
  }
}

TEST_F(QueueTest, StoppingPropagationEndsThePhases) {
  Listen(a_, {PEV_CLICK}, ACT_STOP);
  Listen(body_, {PEV_CLICK});
  Click(a_);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"click a"}));
}

TEST_F(QueueTest, PendingAndSkippedElementsHoldTheirListeners) {
  Listen(a_, {PEV_CLICK});
  Listen(body_, {PEV_CLICK});
  Listen(html_, {PEV_CLICK});
  Page_ElementAt(page_, RecordOf(a_))->flags |= PEL_SKIP_TAB;     // its listeners are skipped
  Page_ElementAt(page_, RecordOf(html_))->flags |= PEL_PENDING;  // propagation stops at it
  // The click is still aimed at a_, so the test separates the two flags: the skipped element stays
  // silent while the walk goes on to body_, and the pending one ends the walk before its own
  // listener.
  Click(a_);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"click body"}));
}

// A link inside a link: the inner one follows and stops the event.
TEST_F(QueueTest, ATapOnALinkInsideALinkFollowsTheInnerOnce) {
  StrAtom outer = Str_AtomFromCStr("http://host/outer");
  StrAtom inner = Str_AtomFromCStr("http://host/inner");
  const CellRef inner_element = Element("inner", a_);
  Page_ElementAt(page_, RecordOf(a_))->flags = PEL_STATE_LINK;
  Page_ElementAt(page_, RecordOf(inner_element))->flags = PEL_STATE_LINK;
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(a_), outer, nullptr), 0u);
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(inner_element), inner, nullptr), 0u);
  // The zone that SetUp gave a_ is dropped so that the inner element's zone can be listed ahead of
  // it. The point (5,5) lies in both zones, while (50,5) lies only in that of a_.
  world_.zones.clear();
  Zone(inner_element, Rect{0, 0, 10, 10});
  Zone(a_, Rect{0, 0, 100, 50});
  Tap(5, 5);
  Drain();
  EXPECT_EQ(Navigations(), (Lines{"http://host/inner"}));
  Tap(50, 5);
  Drain();
  // Navigations keeps everything loaded so far, unlike TakeEvents, which hands over the lines and
  // starts afresh. The second list therefore repeats the first entry, and a link followed twice
  // would show up as an extra one.
  EXPECT_EQ(Navigations(), (Lines{"http://host/inner", "http://host/outer"}));
  Str_AtomRelease(outer);
  Str_AtomRelease(inner);
}

// A link whose target names no frame asks the host for a new window with a
// request prepared as the frame prepares its own: the same cookie,
// referrer and mark flags as a link followed in place.
TEST_F(QueueTest, ALinkToANewWindowSendsAPreparedRequest) {
  StrAtom url = Str_AtomFromCStr("http://host/next");
  StrAtom elsewhere = Str_AtomFromCStr("elsewhere");
  const CellRef other = Element("other", body_);
  Page_ElementAt(page_, RecordOf(a_))->flags = PEL_STATE_LINK;
  Page_ElementAt(page_, RecordOf(other))->flags = PEL_STATE_LINK;
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(a_), url, nullptr), 0u);
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(other), url, elsewhere), 0u);
  // The two zones do not overlap: a_ covers y from 0 up to 20 and the other link from 30 up to 50,
  // so the taps at 5 and 35 each hit one link.
  world_.zones.clear();
  Zone(a_, Rect{0, 0, 100, 20});
  Zone(other, Rect{0, 30, 100, 20});
  view_->state |= VIEW_STATE_MARKS_REQUESTS;
  constexpr uint32_t kPrepared = NAV_REQUEST_MARKED | NAV_REQUEST_NO_COOKIE | NAV_REQUEST_NO_REFERER;
  const struct {
    int32_t y;
    intptr_t type;
    int32_t request_word;
  } cases[] = {
      {5, ENG_MSG_LOAD_URL, ENG_LOAD_REQUEST},
      {35, ENG_MSG_OPEN_WINDOW, eng_words::W_OPEN_REQUEST},
  };
  uint32_t flags[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Messages from the earlier tap stay in the host's queue, so the search starts at the count
    // taken before this tap and cannot pick up the other link's request.
    const int32_t before = Eng_GetMessageCount(&e_);
    Tap(5, cases[i].y);
    Drain();
    bool found = false;
    for (int32_t n = before; n < Eng_GetMessageCount(&e_); ++n) {
      EngineMessage* m = Eng_PeekMessage(&e_, n);
      if (m == nullptr || m->type != cases[i].type) continue;
      // Both messages carry a load request, but it begins at a different word in each, so the
      // flags word is found by adding its offset within the request to the start for that message
      // type.
      flags[i] = uint32_t(Eng_MessageWord(m, cases[i].request_word + int32_t(LREQ_FLAGS)));
      found = true;
    }
    ASSERT_TRUE(found) << "message type " << cases[i].type;
  }
  // The in-place request must carry the mark first; otherwise the comparison below could pass with
  // the mark absent from both. Only the three prepared bits are compared, as the other flags may
  // differ between the two messages.
  EXPECT_NE(flags[0] & NAV_REQUEST_MARKED, 0u);
  EXPECT_EQ(flags[1] & kPrepared, flags[0] & kPrepared);
  view_->state &= ~uint32_t{VIEW_STATE_MARKS_REQUESTS};
  Str_AtomRelease(url);
  Str_AtomRelease(elsewhere);
}

// Enter through the engine's public entry on the focused link follows it,
// once.
TEST_F(QueueTest, EnterOnTheFocusedLinkFollowsIt) {
  StrAtom url = Str_AtomFromCStr("http://host/entered");
  Page_ElementAt(page_, RecordOf(a_))->flags = PEL_STATE_LINK;
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(a_), url, nullptr), 0u);
  // Enter is routed by focus and not by position: the view names the frame, and the frame names
  // the focused element by its record. Both are set by hand here because no tap has moved the
  // focus.
  view_->focus_frame = frame_;
  frame_->focused_record = intptr_t(RecordOf(a_));
  ASSERT_EQ(Eng_ViewPressEnter(&e_, view_), 1);
  Drain();
  EXPECT_EQ(Navigations(), (Lines{"http://host/entered"}));
  // Without a focused record the top element takes the key: nothing follows.
  frame_->focused_record = 0;
  Eng_ViewPressEnter(&e_, view_);
  Drain();
  EXPECT_EQ(Navigations().size(), 1u);
  Str_AtomRelease(url);
}

TEST_F(QueueTest, AnIsmapImageInALinkLoadsThePoint) {
  StrAtom url = Str_AtomFromCStr("http://host/map");
  const CellRef image = Element("img", a_);
  const CellRef link = Page_SetLinkRecord(page_, RecordOf(a_), url, nullptr);
  ASSERT_NE(link, 0u);
  // The image gets a record that refers to the link made for a_, so a tap on the image finds both
  // the link's address and the need to add the point.
  ASSERT_EQ(Page_LinkRecord(page_, RecordOf(image), Page_NewKind1Record(page_, link)), 1);
  world_.zones.clear();
  Zone(image, Rect{20, 10, 40, 40}, HIT_BOX_IMAGE);
  Tap(30, 30);
  Drain();
  // The point is counted from the image's corner, not the page's: a tap at (30,30) on an image
  // placed at (20,10) gives 30 - 20 = 10 and 30 - 10 = 20.
  EXPECT_EQ(Navigations(), (Lines{"http://host/map?10,20"}));
  Str_AtomRelease(url);
}

// A listener that asks to run again holds the event's default action, and
// the next click waits behind it.
TEST_F(QueueTest, AListenerRunningAgainHoldsTheDefaultAndTheQueue) {
  // The listener asks to run again twice in total, not twice for each event. The first click is
  // therefore heard three times, once at dispatch, once in the single tick and once in the drain,
  // and the second click, finding the requests used up, is heard once.
  Listen(a_, {PEV_CLICK}, ACT_AGAIN, 2);
  Listen(a_, {PEV_DOM_ACTIVATE});
  ASSERT_EQ(Click(a_), 1);
  ASSERT_EQ(Click(a_), 1);
  EXPECT_EQ(TakeEvents(), (Lines{"click a"}));
  EXPECT_EQ(Page_QueuedEventCount(page_), 2);
  Page_ServiceEvents(page_, PAGE_EVENT_BUDGET_MS);
  EXPECT_EQ(TakeEvents(), (Lines{"click a"}));  // still asking
  Drain();
  // Both clicks come before both activations, because a click's default action queues its
  // DOMActivate at the end, behind the click that was already waiting.
  EXPECT_EQ(TakeEvents(), (Lines{"click a", "click a", "DOMActivate a", "DOMActivate a"}));
}

// ---- Script runs through the script host's hooks ----

struct Scripts {
  int started = 0, finished = 0, steps = 0;
  int steps_each = 2;  // pending steps before a run finishes
  // Steps still to go for each run in progress, keyed by the run's node in the page's store. The
  // finish hook erases the entry, so what is left here is what has not been released.
  std::map<CellRef, int> left;
};
// The hooks are lambdas without captures, as plain function pointers demand, so they reach the
// counters of the running test through this pointer. It must be set before any hook can be called.
Scripts* g_scripts = nullptr;

PageScriptEventHooks FakeScripts() {
  PageScriptEventHooks h = {};
  h.start_handler = [](PageObject* p, CellRef queued, CellRef, CellRef node, PageEvent*) {
    // The run is a node in the page's own tree, tied to the queued event, so the queue can find it
    // again and release it along with the event. If the node cannot be made or inserted, the hook
    // returns before it touches the counters or the listener's flags, and no run counts as
    // started.
    const CellRef run = Coll_TreeNewNodeZeroed(&p->store, 8);
    if (run == 0 || !Coll_TreeInsertBefore(&p->store, queued, 0, run)) return;
    ++g_scripts->started;
    g_scripts->left[run] = g_scripts->steps_each;
    Page_NodeRecordAt(p, node)->record_flags |= PNR_LISTEN_SCRIPT_RUN;
  };
  h.step_handler = [](PageObject*, CellRef run, int32_t* wakeup) {
    ++g_scripts->steps;
    *wakeup = std::min(*wakeup, 5);
    // The count is lowered before the test, so with steps_each at 2 it goes to 1, 0 and -1: two
    // steps report the run as pending and the third reports it finished.
    return --g_scripts->left[run] < 0 ? 1 : 0;
  };
  h.finish_handler = [](PageObject*, CellRef run) {
    ++g_scripts->finished;
    g_scripts->left.erase(run);
  };
  return h;
}

class ScriptQueueTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    g_scripts = &scripts_;
    const PageScriptEventHooks hooks = FakeScripts();
    Page_SetScriptEventHooks(&hooks);
  }
  void TearDown() override {
    // The hooks come off before the base class takes the page down and before g_scripts becomes
    // null, since every hook dereferences that pointer.
    Page_SetScriptEventHooks(nullptr);
    QueueTest::TearDown();
    g_scripts = nullptr;
  }
  // Attaches script text to an element as its handler for one event type; the 3 is the length of
  // "f()". The assertions end only this helper, so a test carries on after a failure here, though
  // it is still reported.
  void Handler(CellRef element, int32_t type) {
    const CellRef r = Page_NewAttrTextRecord(page_, type, "f()", 3, 0);
    ASSERT_NE(r, 0u);
    ASSERT_EQ(Page_LinkRecord(page_, RecordOf(element), r), 1);
  }
  Scripts scripts_;
};

TEST_F(ScriptQueueTest, AHandlerThatRunsLongHoldsTheDefaultAction) {
  Handler(a_, PEV_CLICK);
  Listen(body_, {PEV_CLICK});
  Listen(a_, {PEV_DOM_ACTIVATE});
  Click(a_);
  Click(a_);
  // Only the first click has reached its handler. The second waits in the queue without a run of
  // its own, which the reset and drop tests below rely on when they count finished runs.
  EXPECT_EQ(scripts_.started, 1);
  EXPECT_TRUE(TakeEvents().empty());  // the handler's run is pending
  int32_t wakeup = 0;
  const CellRef first = Coll_TreeLinks(&page_->store, page_->events)->first_child;
  // The step hook takes the smaller of the current wakeup and 5, and the smaller of 0 and 5 would
  // be 0. Getting 5 back therefore shows that the dispatcher sets its own starting value and does
  // not use the caller's.
  EXPECT_EQ(Page_DispatchQueuedEvent(page_, first, &wakeup), 0);
  EXPECT_EQ(wakeup, 5);
  Drain();
  EXPECT_EQ(TakeEvents(),
            (Lines{"click body", "click body", "DOMActivate a", "DOMActivate a"}));
  EXPECT_EQ(scripts_.started, 2);
  EXPECT_EQ(scripts_.finished, 2);
}

TEST_F(ScriptQueueTest, AResetReleasesTheRunsOfQueuedEvents) {
  Handler(a_, PEV_CLICK);
  Click(a_);
  Click(a_);
  EXPECT_EQ(scripts_.started, 1);
  // Two events are queued but only the first has a run, so the reset must finish exactly one run,
  // without waiting for its remaining steps.
  Page_Reset(page_, 0);
  EXPECT_EQ(scripts_.finished, 1);
  EXPECT_EQ(Page_QueuedEventCount(page_), 0);
}

TEST_F(ScriptQueueTest, DroppingEventsUnderABoxReleasesThem) {
  Handler(a_, PEV_CLICK);
  Listen(html_, {PEV_CLICK});
  Click(a_);     // pending in its handler
  Click(html_);  // waits
  Click(a_);
  EXPECT_EQ(Page_QueuedEventCount(page_), 3);
  // Both clicks on a_ lie below body_ and go, the one in its handler and the one still waiting,
  // while the click on html_ is outside the subtree and stays. One run had been started, so one is
  // finished.
  Page_DropEventsUnder(page_, body_);
  EXPECT_EQ(Page_QueuedEventCount(page_), 1);
  EXPECT_EQ(scripts_.finished, 1);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"click html"}));
}

// A listener that takes away the subtree of its own event (a script
// removing the element it was called for) ends that event: no listener
// further up and no default action run, and the event is freed once.
CellRef g_drop_box = 0;
// Stands in for a script that removes its own element. It runs while the queue is still working on
// the event it drops, so the queue must not use that event once the listener returns. The box
// comes from g_drop_box, which the test sets before the first click.
void DropOwnSubtree(PageObject* page, CellRef, PageNodeRecord*, PageEvent*) {
  Page_DropEventsUnder(page, g_drop_box);
}

TEST_F(QueueTest, AListenerDroppingItsOwnEventEndsIt) {
  Listen(a_, {PEV_DOM_ACTIVATE});
  Listen(body_, {PEV_CLICK});
  const CellRef n = Page_NewCallbackRecord(page_, PEV_CLICK, 0,
                                           reinterpret_cast<intptr_t>(&DropOwnSubtree), nullptr, 16);
  ASSERT_NE(n, 0u);
  ASSERT_EQ(Page_LinkRecord(page_, RecordOf(a_), n), 1);
  g_drop_box = body_;
  // The two rounds reach the listener by different routes. In the first the queue is empty and the
  // click runs as it is dispatched; in the second a paused mousedown is ahead of it, so the click
  // is dropped from within a later tick.
  for (int queued_behind = 0; queued_behind < 2; ++queued_behind) {
    if (queued_behind) Listen(html_, {PEV_MOUSEDOWN}, ACT_AGAIN, 1);
    if (queued_behind) {
      PageEvent e;
      Page_InitEvent(&e, PEV_MOUSEDOWN);
      ASSERT_EQ(Page_DispatchEvent(tree_, html_, &e), 1);  // pauses
    }
    Click(a_);
    Drain();
    EXPECT_EQ(Page_QueuedEventCount(page_), 0) << queued_behind;
    // The mousedown on html_ is heard twice, at dispatch and when it runs again. Neither round may
    // show the click on body_ or the DOMActivate on a_, as both come after the listener that
    // dropped the event.
    const Lines heard = queued_behind ? Lines{"mousedown html", "mousedown html"} : Lines{};
    EXPECT_EQ(TakeEvents(), heard) << queued_behind;
  }
}

TEST_F(QueueTest, ClearedBoxesGoStraightToTheDefaultAction) {
  Listen(a_, {PEV_CLICK}, ACT_AGAIN, 1);
  Listen(a_, {PEV_DOM_ACTIVATE});
  Click(a_);
  EXPECT_EQ(TakeEvents(), (Lines{"click a"}));
  // Unlike dropping, clearing leaves the click in the queue and takes away only the listeners it
  // had yet to call. The pause would otherwise have brought a second "click a". The DOMActivate is
  // a new event made afterwards, so it still finds its listener on a_.
  Page_ClearEventBoxesUnder(page_, html_);
  Drain();
  // No listener ran again; the click's default action still did.
  EXPECT_EQ(TakeEvents(), (Lines{"DOMActivate a"}));
}

// A tick stops after the event that used up its budget; the rest wait for
// the next tick, which is wanted at once.
TEST_F(QueueTest, ATickStopsWhenItsBudgetIsUsed) {
  Listen(a_, {PEV_MOUSEDOWN}, ACT_AGAIN, 1);
  for (int i = 0; i < 3; ++i) {
    PageEvent e;
    Page_InitEvent(&e, PEV_MOUSEDOWN);
    ASSERT_EQ(Page_DispatchEvent(tree_, a_, &e), 1);
  }
  EXPECT_EQ(Page_QueuedEventCount(page_), 3);  // the first one paused
  // Throws away the line from the first run at dispatch, so that the list at the end holds only
  // what the three ticks did: the rerun of the first event, then the second and the third.
  TakeEvents();
  const int32_t no_time = -1;  // every event overruns it
  // A result of 0 asks for another tick at once, because events remain. Even with no time at all
  // each tick completes one event, so the queue cannot stall; only the tick that empties it
  // returns PAGE_IDLE.
  EXPECT_EQ(Page_ServiceEvents(page_, no_time), 0);
  EXPECT_EQ(Page_QueuedEventCount(page_), 2);
  EXPECT_EQ(Page_ServiceEvents(page_, no_time), 0);
  EXPECT_EQ(Page_QueuedEventCount(page_), 1);
  EXPECT_EQ(Page_ServiceEvents(page_, no_time), PAGE_IDLE);
  EXPECT_EQ(Page_QueuedEventCount(page_), 0);
  EXPECT_EQ(TakeEvents(), (Lines{"mousedown a", "mousedown a", "mousedown a"}));
}

TEST_F(QueueTest, APageWithoutListsTakesNoEvents) {
  Page_Reset(page_, 0);
  PageEvent e;
  Page_InitEvent(&e, PEV_CLICK);
  // A target is filled in by hand, as the event does not pass through the dispatcher here, so the
  // refusal cannot be put down to an empty target.
  e.target = 1;
  EXPECT_EQ(Page_QueueEvent(page_, &e), 0);
}

// ---- The load event ----

class LoadEventTest : public QueueTest {
 protected:
  // Ties a child frame to the element of the parent page that shows it. The load event of the
  // parent waits on done, which the page sets through the mark_done hook.
  struct ObjectRecord {
    PageObject* page;
    FrameRecord* frame;
    CellRef element;
    bool done;
  };
  static inline std::vector<ObjectRecord>* g_records = nullptr;

  void SetUp() override {
    QueueTest::SetUp();
    g_records = &records_;
    PageObjectRecordHooks h = {};
    h.all_done = [](PageObject* p) {
      // A record without a frame or without an element never holds the load back, so children made
      // with element 0, as in the unload test, do not count here.
      for (const ObjectRecord& r : *g_records)
        if (r.page == p && r.frame != nullptr && r.element != 0 && !r.done) return 0;
      return 1;
    };
    // A record's handle is its index plus one, so that 0 can mean no record; the hooks that take a
    // handle subtract the one again. Handles stay valid while the vector grows because they are
    // positions and not pointers, and because nothing is ever erased.
    h.record_of_frame = [](PageObject* p, FrameRecord* child) -> intptr_t {
      for (size_t i = 0; i < g_records->size(); ++i)
        if ((*g_records)[i].page == p && (*g_records)[i].frame == child) return intptr_t(i + 1);
      return 0;
    };
    h.record_of_element = [](PageObject* p, CellRef element) -> intptr_t {
      for (size_t i = 0; i < g_records->size(); ++i)
        if ((*g_records)[i].page == p && (*g_records)[i].element == element) return intptr_t(i + 1);
      return 0;
    };
    h.element_of = [](PageObject*, intptr_t r) { return (*g_records)[size_t(r - 1)].element; };
    h.mark_done = [](PageObject*, intptr_t r) { (*g_records)[size_t(r - 1)].done = true; };
    h.frame_of = [](PageObject*, intptr_t r) { return (*g_records)[size_t(r - 1)].frame; };
    Page_SetObjectRecordHooks(&h);
    // The load event is sent to the tree's root element, so html_ gets the layout class of a
    // document element and is made the root before any test fires a load.
    SetClass(html_, 1);
    tree_->rootElement = html_;
    Listen(html_, {PEV_LOAD});
  }
  void TearDown() override {
    Page_SetObjectRecordHooks(nullptr);
    QueueTest::TearDown();
    g_records = nullptr;
  }
  void SetClass(CellRef element, int32_t cls) {
    Box_SetI32(tree_, element, ELEM_CLASS, cls);
  }
  // A child frame shown by an element of this page, with its own document
  // element (layout class 1) listening to load.
  FrameRecord* Child(const std::string& name, CellRef element) {
    const Rect rect{0, 0, 50, 50};
    // This helper returns a value, and the ASSERT macros can only be used in functions returning
    // void, so failures here are reported by EXPECT and the setup continues.
    FrameRecord* c = Frm_CreateObjectFrame(frame_, &rect, nullptr, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(Page_InitLists(&c->page, 0), 1);
    EXPECT_EQ(Page_OpenViewport(&c->viewport), 1);
    c->flags |= FRAME_DOCUMENT;
    RenderTree* t = &c->viewport.tree;
    const CellRef doc = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, doc), 1);
    Box_SetI32(t, doc, ELEM_CLASS, 1);
    t->rootElement = doc;
    const CellRef r = Page_GetNodeRecord(t, doc, 1);
    const CellRef n = Page_NewCallbackRecord(&c->page, PEV_LOAD, 0,
                                             reinterpret_cast<intptr_t>(&events::Record), nullptr, 16);
    EXPECT_EQ(Page_LinkRecord(&c->page, r, n), 1);
    // The listener is filed under page and record together, since a record's number is only
    // meaningful within its own page. Its label gives lines such as "load c1 document", which tell
    // a child's own document from the element that shows it.
    world_.listeners[{&c->page, n}] = events::Listener{name + " document"};
    records_.push_back({page_, c, element, false});
    return c;
  }
  // Marks the document as parsed and then asks for the load event. For a parent whose children are
  // not done the request does nothing yet; the event comes later, when the last child reports.
  void Finish(FrameRecord* f) {
    f->page.flags |= PAGE_FINISHED;
    Page_FireLoadIfReady(&f->page);
  }
  // Ticks every page until all queues are empty.
  void DrainAll(std::initializer_list<FrameRecord*> frames) {
    // The limit of 20 rounds keeps a test from hanging on a queue that never empties. Reaching it
    // is no failure in itself; the list of heard events has to show it.
    for (int i = 0; i < 20; ++i) {
      int left = 0;
      for (FrameRecord* f : frames) {
        Page_ServiceEvents(&f->page, PAGE_EVENT_BUDGET_MS);
        left += Page_QueuedEventCount(&f->page);
      }
      if (left == 0) return;
    }
  }
  std::vector<ObjectRecord> records_;
};

TEST_F(LoadEventTest, FiresOnceWhenTheDocumentAndItsLoadsAreDone) {
  EXPECT_EQ(Page_FireLoadIfReady(page_), 0);  // not finished
  CellRef r = 0;
  ASSERT_EQ(Page_NewLoadRecord(page_, 0, nullptr, nullptr, LOAD_RECORD_APPROVAL, &r), 0);
  ASSERT_EQ(Page_SetLoadRecordType(page_, r, LOAD_TYPE_IMAGE), 1);
  page_->flags |= PAGE_FINISHED;
  EXPECT_EQ(Page_FireLoadIfReady(page_), 0);  // an image waits for the host
  // The record stays in place and only stops being waited for, which is enough to let the load
  // through. The next two calls show that the event fires once and that asking again has no
  // effect.
  Page_Record(page_, r)->flags |= LOAD_RECORD_NOT_WAITED;
  EXPECT_EQ(Page_FireLoadIfReady(page_), 1);
  EXPECT_EQ(Page_FireLoadIfReady(page_), 0);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"load html"}));
  Page_ServiceEvents(page_, PAGE_EVENT_BUDGET_MS);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(LoadEventTest, AFramesetLoadsAfterItsChildren) {
  const CellRef frame1 = Element("frame1", body_);
  const CellRef frame2 = Element("frame2", body_);
  // This listener stays silent: frame1 has no layout class, so its child's load is not passed on
  // to it. The next test sets a class on the same kind of element and does hear it.
  Listen(frame1, {PEV_LOAD});
  FrameRecord* c1 = Child("c1", frame1);  // FRAME elements of a frameset have no box
  FrameRecord* c2 = Child("c2", frame2);
  Finish(frame_);
  Finish(c2);
  // c2 is done but c1 is not, so the parent's load must still be held back although the parent
  // itself finished first.
  DrainAll({frame_, c1, c2});
  EXPECT_EQ(TakeEvents(), (Lines{"load c2 document"}));
  Finish(c1);
  DrainAll({frame_, c1, c2});
  EXPECT_EQ(TakeEvents(), (Lines{"load c1 document", "load html"}));
}

// A frameset's FRAME element has a layout class but no box of its own: its
// listeners hear its document's load too, before the frameset's.
TEST_F(LoadEventTest, AFramesElementInAFramesetHearsItsLoad) {
  const CellRef frame1 = Element("frame1", body_);
  SetClass(frame1, 33);
  Listen(frame1, {PEV_LOAD});
  FrameRecord* c1 = Child("c1", frame1);
  Finish(frame_);
  Finish(c1);
  DrainAll({frame_, c1});
  EXPECT_EQ(TakeEvents(), (Lines{"load c1 document", "load frame1", "load html"}));
  EXPECT_TRUE(records_[0].done);
}

TEST_F(LoadEventTest, AnIframesListenersHearItsLoadBeforeTheParentsDocument) {
  const CellRef iframe = Element("iframe", body_);
  SetClass(iframe, 33);
  Show(iframe);
  Listen(iframe, {PEV_LOAD});
  FrameRecord* child = Child("child", iframe);
  Finish(frame_);
  Finish(child);
  DrainAll({frame_, child});
  EXPECT_EQ(TakeEvents(), (Lines{"load child document", "load iframe", "load html"}));
  EXPECT_TRUE(records_[0].done);
}

TEST_F(LoadEventTest, ASubframeDoneWithoutADocumentFreesTheParent) {
  const CellRef iframe = Element("iframe", body_);
  FrameRecord* child = Child("child", iframe);
  Finish(frame_);
  EXPECT_EQ(Page_QueuedEventCount(page_), 0);
  // The child never finishes and so never fires a load of its own. Reporting it done is what marks
  // its record and lets the parent's waiting load go.
  Page_OnSubframeDone(page_, child);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"load html"}));
}

TEST_F(LoadEventTest, AFramesLoadReachesItsElementWhenItHasALayoutClass) {
  const CellRef iframe = Element("iframe", body_);
  const CellRef frame = Element("frame", body_);
  Listen(iframe, {PEV_LOAD});
  Listen(frame, {PEV_LOAD});
  SetClass(iframe, 33);
  FrameRecord* with_class = Child("a", iframe);
  FrameRecord* without = Child("b", frame);
  Finish(frame_);
  EXPECT_EQ(Page_DispatchFrameLoad(page_, with_class), 1);
  // The result tells whether an event was sent to the element, not whether the child was accepted.
  // Without a layout class nothing is sent, yet the record is still marked done, and without that
  // the load of html_ would never come.
  EXPECT_EQ(Page_DispatchFrameLoad(page_, without), 0);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"load iframe", "load html"}));
  EXPECT_TRUE(records_[0].done && records_[1].done);
}

// ---- Unload bookkeeping ----

TEST_F(LoadEventTest, UnloadEventsGoToTheDocumentAndMarkTheFrameUnloaded) {
  Listen(html_, {PEV_UNLOAD});
  ASSERT_EQ(Page_QueueUnloadEvent(frame_, frame_, 1), 1);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"unload html"}));
  EXPECT_TRUE(frame_->flags & FRAME_UNLOAD_DONE);
}

TEST_F(LoadEventTest, AnUnloadWaitsForItsChildren) {
  FrameRecord* kids[3];
  for (int i = 0; i < 3; ++i) kids[i] = Child("kid" + std::to_string(i), 0);
  PageEvent e;
  Page_InitEvent(&e, PEV_UNLOAD);
  // The frame named in the detail is the one whose waiting unload is counted down, while the frame
  // marked unloaded is the one whose page ran the event. For the parent's own event both are
  // frame_; the children's events below name frame_ as well, but mark themselves.
  e.detail[PEV_D_UNLOAD_FRAME] = intptr_t(frame_);
  e.detail[PEV_D_UNLOAD_PENDING] = 3;
  ASSERT_EQ(Page_DispatchEvent(tree_, html_, &e), 1);
  ASSERT_EQ(Page_QueuedEventCount(page_), 1);
  const CellRef queued = Coll_TreeLinks(&page_->store, page_->events)->first_child;
  int32_t wakeup = PAGE_IDLE;
  // While children are outstanding the event stays queued, and the wakeup of 0 asks for it to be
  // tried again at once.
  EXPECT_EQ(Page_DispatchQueuedEvent(page_, queued, &wakeup), 0);
  EXPECT_EQ(wakeup, 0);
  const int32_t pending_after[3] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    PageEvent child;
    Page_InitEvent(&child, PEV_UNLOAD);
    child.detail[PEV_D_UNLOAD_FRAME] = intptr_t(frame_);
    RenderTree* t = &kids[i]->viewport.tree;
    ASSERT_EQ(Page_DispatchEvent(t, t->rootElement, &child), 1);
    EXPECT_TRUE(kids[i]->flags & FRAME_UNLOAD_DONE);
    // The count goes from 3 to 2 with the first child, and the parent still waits. With the second
    // it reaches 1, and the tick that follows lets the parent's unload run. The queued event is
    // gone by the third child, so its detail must not be read then.
    if (i < 2) {
      EXPECT_EQ(Page_QueuedEvent(page_, queued)->detail[PEV_D_UNLOAD_PENDING], pending_after[i]);
      Page_ServiceEvents(page_, PAGE_EVENT_BUDGET_MS);
    }
    EXPECT_EQ(Page_QueuedEventCount(page_), i == 0 ? 1 : (i == 1 ? 0 : 0)) << i;
    EXPECT_EQ(bool(frame_->flags & FRAME_UNLOAD_DONE), i >= 1) << i;
  }
}

// ---- Randomised input ----

TEST_F(ScriptQueueTest, RandomPenAndKeyInputGivesAtMostOneClickPerPressAndDrains) {
  // Leaves side by side: every click is heard once, by its target.
  world_.zones.clear();
  std::vector<CellRef> leaves;
  for (int i = 0; i < 6; ++i) {
    const CellRef e = Element("e" + std::to_string(i), body_);
    leaves.push_back(e);
    // The leaves form a grid of three by two: leaf 4, for instance, sits at x = (4 % 3) * 80 = 80
    // and y = (4 / 3) * 100 = 100. The random points range from -30 to 269 across and -30 to 229
    // down, so some fall outside every leaf.
    Zone(e, Rect{(i % 3) * 80, (i / 3) * 100, 80, 100});
    Listen(e, {PEV_MOUSEDOWN, PEV_CLICK, PEV_KEYDOWN}, ACT_AGAIN, 1);
  }
  Handler(leaves[1], PEV_CLICK);
  Handler(leaves[3], PEV_MOUSEDOWN);
  view_->focus_frame = frame_;
  // The seed is fixed, so a failure can be repeated with the same build.
  std::mt19937 random(1234);
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  // The pen is down or up, as on the device: a release follows a press.
  int presses = 0;
  bool down = false;
  int32_t button = 0;
  for (int round = 0; round < 600; ++round) {
    const int kind = pick(6);
    const int32_t x = pick(300) - 30, y = pick(260) - 30;
    if (kind <= 1) {
      if (!down) {
        // About one press in four uses button 1. The choice is kept until the release, so that
        // drag and release carry the button of their press, while a move with the pen up sends -1
        // for none.
        button = pick(4) == 0 ? 1 : 0;
        Send(INPUT_PEN_DOWN, x, y, button);
        ++presses;
      } else {
        Send(INPUT_PEN_UP, x, y, button);
      }
      down = !down;
    } else if (kind <= 3) {
      Send(down ? INPUT_PEN_DRAG : INPUT_PEN_MOVE, x, y, down ? button : -1);
    } else {
      Key(pick(2) ? INPUT_KEY_DOWN : INPUT_KEY_UP, ENG_KEY_BASE + uint32_t(pick(3) ? 65 : 0),
          pick(2) ? uint32_t('a' + pick(26)) : ENG_NO_CHARACTER);
    }
    // The queue is served in only about a third of the rounds, so input keeps arriving while
    // earlier events are paused or waiting in a handler.
    if (pick(3) == 0) Page_ServiceEvents(page_, PAGE_EVENT_BUDGET_MS);
  }
  EXPECT_LT(Drain(1000), 1000);
  EXPECT_EQ(Page_QueuedEventCount(page_), 0);
  // Each click comes from one release, and each release from one press.
  int clicks = 0, mousedowns = 0;
  for (const std::string& line : TakeEvents()) {
    if (line.rfind("click", 0) == 0) ++clicks;
    if (line.rfind("mousedown", 0) == 0) ++mousedowns;
  }
  EXPECT_GT(mousedowns, 0);
  EXPECT_GT(clicks, 0);
  EXPECT_LE(clicks, presses);
  EXPECT_LE(mousedowns, presses);
  EXPECT_EQ(scripts_.started, scripts_.finished);
  // Events queued when the page goes release their runs with it.
  Handler(a_, PEV_KEYDOWN);
  view_->focus_frame = frame_;
  frame_->focused_record = intptr_t(RecordOf(a_));
  // No tick comes between these keys and the reset, so whatever run they start is still unfinished
  // when the page goes, and the reset has to finish it for the two counts to agree.
  for (int i = 0; i < 3; ++i) Key(INPUT_KEY_DOWN, ENG_KEY_BASE + 65, ENG_NO_CHARACTER);
  Page_Reset(page_, 0);
  EXPECT_EQ(scripts_.started, scripts_.finished);
}

}  // namespace
