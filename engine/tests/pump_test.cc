// The event pump end to end with a test host: timers, delivery, default
// handling, the service pass, the modal pass, notices and the low-memory
// recovery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/tests/fake_host.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "net/url.h"
#include "port/tests/manual_clock.h"

namespace {

using Lines = std::vector<std::string>;

// The host: records every message it is handed, then answers it with the
// preset (or a fixed result for the tests of the handler results).
struct Host {
  MessageHandlerRecord record{};
  std::vector<intptr_t> types;
  std::vector<intptr_t> subtypes;
  intptr_t answer_with = 0;   // 0: hand the message to the default handling
  bool release_only = false;  // release it without the default handling (no wake)
  static intptr_t Handle(MessageHandlerRecord* r, EngineMessage* m, MessageAnswer* a) {
    auto* self = static_cast<Host*>(r->context);
    self->types.push_back(m->type);
    self->subtypes.push_back(m->type == ENG_MSG_INPUT_NOTICE ? Eng_MessageWord(m, 5) : -1);
    if (self->release_only) {
      Eng_ReleaseMessage(m);
      return self->answer_with;
    }
    const intptr_t result = Eng_DefaultHandleMessage(r->instance, m, a);
    return self->answer_with != 0 ? self->answer_with : result;
  }
};

class Pump : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_.loader = &loader_.table;
    MessageOwnerHooks owners = {};
    owners.free_request = FakeLoader::FreeRequest;
    Eng_SetMessageOwnerHooks(&owners);
    ASSERT_EQ(Eng_InitPump(&pump_, &engine_, &timers_.provider, nullptr), 1);
    ASSERT_EQ(Eng_InitMessageHandler(&host_.record, &engine_, Host::Handle, &host_), 1);
    Eng_PumpSetDefaultHandler(&pump_, &host_.record);
  }
  void TearDown() override {
    Eng_TermPump(&pump_);
    Eng_SetMessageOwnerHooks(nullptr);
    if (frames_->view.url != nullptr) Str_AtomRelease(frames_->view.url);
    EngineTest::TearDown();
  }
  ManualClock clock_{1000};
  FakeLoader loader_;
  TenSlotTimers timers_;
  EventPump pump_;
  Host host_;
};

TEST_F(Pump, OpenUrlIsPostedDeliveredAndStartedInTheTopFrame) {
  Eng_PumpResume(&pump_);
  ASSERT_EQ(timers_.FireZeroDelays(), 1);  // the resume's kick: an idle pass
  EXPECT_EQ(timers_.Armed(), 0);
  ASSERT_EQ(Eng_OpenUrl(&engine_, frames_->View(), "http://example.com/a", nullptr, 0, -1), 1);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  EXPECT_EQ(frames_->view.pending, 1);
  EXPECT_EQ(timers_.Armed(), 1);  // the post and the entry woke the host: one timer
  timers_.FireZeroDelays();
  EXPECT_EQ(host_.types, (std::vector<intptr_t>{ENG_MSG_LOAD_URL}));
  EXPECT_EQ(frames_->log,
            (Lines{"load request top", "pending 1 kind 0",
                   "start load top url http://example.com/a key 7", "pending -1 kind 0"}));
  EXPECT_EQ(frames_->view.pending, 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  EXPECT_EQ(timers_.Armed(), 0);
}

// The view's Stop before the engine's next pass cancels the load asked for:
// it never starts, and its pending count is given back.
TEST_F(Pump, AQueuedLoadOfTheViewIsCancelledBeforeItStarts) {
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  ASSERT_EQ(Eng_OpenUrl(&engine_, frames_->View(), "http://example.com/a", nullptr, 0, -1), 1);
  EXPECT_EQ(frames_->view.pending, 1);
  Eng_CancelViewLoadMessages(&engine_, frames_->View());
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  EXPECT_EQ(frames_->view.pending, 0);
  timers_.FireZeroDelays();
  EXPECT_TRUE(host_.types.empty());
  EXPECT_EQ(frames_->log, (Lines{"load request top", "pending 1 kind 0", "pending -1 kind 0"}));
}

TEST_F(Pump, ALoadTheStartTookOverCountsDownOnceAndAChildTellsItsParent) {
  struct Case {
    const char* what;
    bool child;
    int takes_over;
    Lines after_start;
  };
  const Case cases[] = {
      {"top frame, not taken over", false, 0, {"pending -1 kind 0"}},
      {"top frame, taken over", false, 1, {"pending -1 kind 0"}},
      {"child frame, not taken over", true, 0, {"child load done child", "pending -1 kind 0"}},
      {"child frame, taken over", true, 1, {"pending -1 kind 0"}},
  };
  for (const Case& c : cases) {
    frames_->log.clear();
    frames_->start_takes_over = c.takes_over;
    LoadRequest request = {};
    StrAtom url = Str_AtomFromCStr("http://h/");
    request.words[0] = reinterpret_cast<intptr_t>(url);
    FrameRecord* frame = c.child ? frames_->Child() : frames_->Top();
    ASSERT_EQ(Eng_PostLoadUrl(&engine_, frame, nullptr, &request, 0, 1, nullptr), 1) << c.what;
    EXPECT_EQ(request.words[0], 0) << c.what;  // moved into the message
    Eng_PumpResume(&pump_);
    timers_.FireZeroDelays();
    Lines expected = {"pending 1 kind 0", std::string("start load ") + (c.child ? "child" : "top") +
                                              " url http://h/ key 1"};
    expected.insert(expected.end(), c.after_start.begin(), c.after_start.end());
    EXPECT_EQ(frames_->log, expected) << c.what;
  }
}

TEST_F(Pump, AURLTheLoaderRefusesGivesOneBadUrlNotice) {
  EXPECT_EQ(Eng_OpenUrl(&engine_, frames_->View(), "gopher://example.com/", nullptr, 0, -1), 0);
  ASSERT_EQ(Eng_GetMessageCount(&engine_), 1);
  EngineMessage m;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &m), 1);
  EXPECT_EQ(m.type, ENG_MSG_INPUT_NOTICE);
  EXPECT_EQ(m.target, ENG_NOTICE_VIEW);
  EXPECT_EQ(Eng_MessageWord(&m, ENG_NOTICE_SUBTYPE), ENG_NOTICE_BAD_URL);
  EXPECT_EQ(Eng_MessageWord(&m, ENG_NOTICE_HOST), 0x5000);
  EXPECT_EQ(Eng_MessageWord(&m, ENG_NOTICE_VIEW_WORD), reinterpret_cast<intptr_t>(frames_->View()));
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(Eng_MessageWord(&m, ENG_NOTICE_TEXT))),
               "gopher://example.com/");
  EXPECT_TRUE(frames_->log.empty());
  EXPECT_EQ(frames_->view.pending, 0);
  // Text that does not resolve to an absolute URL is no load at all: no
  // notice either.
  EXPECT_EQ(Eng_OpenUrl(&engine_, frames_->View(), "no scheme here", nullptr, 0, -1), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  // Without a top frame or a view nothing happens.
  EXPECT_EQ(Eng_OpenUrl(&engine_, nullptr, "http://a/", nullptr, 0, -1), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
}

TEST_F(Pump, PaintAndHitTestReachThePage) {
  const Rect rect = {1, 2, 30, 40};
  int target = 0;
  Eng_PaintFrame(&engine_, frames_->Top(), &target, &rect);
  Eng_PaintFrame(&engine_, nullptr, &target, &rect);
  Eng_PaintFrame(&engine_, frames_->Top(), nullptr, &rect);
  intptr_t hit[ENG_HIT_WORDS];
  EXPECT_EQ(Eng_HitTest(&engine_, frames_->Child(), 5, 6, hit), 1);
  EXPECT_EQ(hit[0], 1);
  int node = 0;
  EXPECT_EQ(Eng_HitTestNode(&engine_, frames_->Top(), &node, hit), 1);
  EXPECT_EQ(Eng_HitTest(&engine_, nullptr, 5, 6, hit), 0);
  EXPECT_EQ(frames_->log,
            (Lines{"paint top 1,2 30x40", "hit child point 5,6", "hit top node 0,0"}));
}

TEST_F(Pump, BurstsOfWakesArmOneTimerAndAnIdlePassArmsNone) {
  EXPECT_EQ(Eng_PumpIsSuspended(&pump_), 1);
  Eng_WakeHost(&engine_);
  EXPECT_EQ(timers_.Armed(), 0);  // suspended
  Eng_PumpResume(&pump_);
  Eng_WakeHost(&engine_);
  Eng_WakeHost(&engine_);
  EXPECT_EQ(timers_.Armed(), 1);
  EXPECT_EQ(timers_.armed_delays, (std::vector<int32_t>{0}));
  ASSERT_TRUE(timers_.FireOne());  // an idle pass
  EXPECT_EQ(timers_.Armed(), 0);
  // A pass that wants to come back later arms one timer for that delay.
  loader_.service_next = 250;
  Eng_WakeHost(&engine_);
  ASSERT_TRUE(timers_.FireOne());
  EXPECT_EQ(timers_.Armed(), 1);
  EXPECT_EQ(timers_.armed_delays.back(), 250);
  // A wake (input, a posted message) does not wait for that pass: the pass
  // comes at once instead, and further wakes arm nothing more.
  loader_.service_next = ENG_IDLE;
  timers_.armed_delays.clear();
  Eng_WakeHost(&engine_);
  Eng_WakeHost(&engine_);
  EXPECT_EQ(timers_.Armed(), 1);
  EXPECT_EQ(timers_.armed_delays, (std::vector<int32_t>{0}));
  ASSERT_TRUE(timers_.FireOne());
  EXPECT_EQ(timers_.Armed(), 0);
  // Refused, the wake keeps the later pass armed.
  loader_.service_next = 250;
  Eng_WakeHost(&engine_);
  ASSERT_TRUE(timers_.FireOne());
  timers_.refuse = 1;
  EXPECT_EQ(Eng_PumpKick(&pump_), 0);
  timers_.refuse = 0;
  EXPECT_EQ(timers_.Armed(), 1);
  EXPECT_EQ(timers_.armed_delays.back(), 250);
  // Suspending cancels it; a refused timer leaves the pump unarmed.
  Eng_PumpSuspend(&pump_);
  EXPECT_EQ(timers_.Armed(), 0);
  timers_.refuse = 1;
  pump_.flags &= ~ENG_PUMP_SUSPENDED;
  EXPECT_EQ(Eng_PumpKick(&pump_), 0);
  timers_.refuse = 0;
  EXPECT_EQ(Eng_PumpKick(&pump_), 1);
  EXPECT_EQ(timers_.Armed(), 1);
}

TEST_F(Pump, ThePassTakesTheSmallestTimeAndFloorsAWaitingNetwork) {
  struct Case {
    const char* what;
    int32_t loader, tick, waiting, floor;
    int32_t expected;
  };
  const Case cases[] = {
      {"all idle", ENG_IDLE, ENG_IDLE, 0, -1, ENG_IDLE},
      {"loader first", 40, 90, 0, -1, 40},
      {"a frame first", 40, 15, 0, -1, 15},
      {"waiting network below the floor", 5, ENG_IDLE, 1, 200, 200},
      {"no waiting job: no floor", 5, ENG_IDLE, 0, 200, 5},
      {"floor off", 5, ENG_IDLE, 1, 0, 5},
  };
  for (const Case& c : cases) {
    loader_.service_next = c.loader;
    loader_.waiting = c.waiting;
    frames_->tick_next = c.tick;
    engine_.applied[ENG_SET_SERVICE_FLOOR_MS] = c.floor;
    EXPECT_EQ(Eng_RunEngine(&engine_), c.expected) << c.what;
  }
  // A message waiting makes the pass answer 0; a halted engine runs nothing.
  Eng_PostBusyState(&engine_, frames_->View(), 0);
  EXPECT_EQ(Eng_RunEngine(&engine_), 0);
  engine_.halt = 1;
  EXPECT_EQ(Eng_RunEngine(&engine_), ENG_IDLE);
}

TEST_F(Pump, AFrameTimeFollowsTheEngineClock) {
  // A frame that wants to run at engine time 1500 says how long is left.
  struct Due {
    static int32_t Tick(void*, FrameRecord*, int32_t* next) {
      *next = int32_t(1500 - Port_GetEngineTicks());
      return 0;
    }
  };
  frames_->table.tick = Due::Tick;
  EXPECT_EQ(Eng_RunEngine(&engine_), 500);
  clock_.ticks += 300;
  EXPECT_EQ(Eng_RunEngine(&engine_), 200);
}

// The slices of one pass's modules (scripts, then the page build) do not
// add up: a slice taken late in a pass gets what the pass has left of it,
// but never less than its floor; outside a pass the whole slice.
struct LateSlice {
  static ManualClock* clock;
  static EngineInstance* engine;
  static int32_t answer;
  // Frames whose scripts spend 70 ms before their build takes its slice:
  // the first gets the rest of the pass, those after it the floor.
  static int32_t Tick(void*, FrameRecord*, int32_t* next) {
    clock->ticks += 70;
    if (answer == 0) answer = Eng_PassSliceLeft(engine, 100, 10);
    *next = ENG_IDLE;
    return 0;
  }
};
ManualClock* LateSlice::clock = nullptr;
EngineInstance* LateSlice::engine = nullptr;
int32_t LateSlice::answer = 0;

TEST_F(Pump, ASliceTakenLateInAPassGetsWhatThePassHasLeft) {
  struct Case {
    const char* what;
    uint32_t spent;  // ms the pass spent before the slice is taken
    int32_t budget, floor;
    int32_t expected;
  };
  const Case cases[] = {
      {"first in the pass", 0, 100, 10, 100},
      {"after a short script", 30, 100, 10, 70},
      {"after a whole script quota", 100, 100, 10, 10},
      {"far past it", 250, 100, 10, 10},
      {"a floor above the budget", 100, 5, 10, 5},
      {"no bound stays none", 100, -1, 10, -1},
  };
  for (const Case& c : cases) {
    engine_.flags |= ENG_INSTANCE_IN_SERVICE;
    engine_.pass_began = Port_GetEngineTicks();
    clock_.ticks += c.spent;
    EXPECT_EQ(Eng_PassSliceLeft(&engine_, c.budget, c.floor), c.expected) << c.what;
    engine_.flags &= ~ENG_INSTANCE_IN_SERVICE;
    EXPECT_EQ(Eng_PassSliceLeft(&engine_, c.budget, c.floor), c.budget) << c.what << ", no pass";
  }
  // The pass notes when it begins: each pass's frame gets the same rest.
  LateSlice::clock = &clock_;
  LateSlice::engine = &engine_;
  frames_->table.tick = LateSlice::Tick;
  for (int pass = 0; pass < 2; pass++) {
    LateSlice::answer = 0;
    Eng_RunEngine(&engine_);
    EXPECT_EQ(LateSlice::answer, 30) << pass;
  }
}

TEST_F(Pump, HandlerResultsSteerTheDelivery) {
  struct Case {
    const char* what;
    intptr_t result;
    size_t delivered;
    std::vector<int32_t> armed;  // delays of the timers the step armed
  };
  const Case cases[] = {
      {"-2 comes back at once", -2, 1, {0}},
      {"-3 stays idle until the next wake", -3, 1, {}},
      {"others deliver on, and an empty queue comes back at once", 1, 3, {0}},
  };
  host_.release_only = true;
  for (const Case& c : cases) {
    host_.types.clear();
    host_.answer_with = c.result;
    Eng_PumpSuspend(&pump_);
    for (int i = 0; i < 3; ++i) Eng_PostBusyState(&engine_, frames_->View(), i);
    Eng_PumpResume(&pump_);
    timers_.armed_delays.clear();
    ASSERT_TRUE(timers_.FireOne()) << c.what;
    EXPECT_EQ(host_.types.size(), c.delivered) << c.what;
    EXPECT_EQ(timers_.armed_delays, c.armed) << c.what;
    EXPECT_EQ(timers_.Armed(), int32_t(c.armed.size())) << c.what;
    while (Eng_GetMessageCount(&engine_) > 0) Eng_ReleaseMessage(Eng_PopMessage(&engine_, 0));
  }
}

TEST_F(Pump, AnUntakenMessageIsDroppedAndReleased) {
  Eng_PumpSetDefaultHandler(&pump_, nullptr);
  static int drops;
  drops = 0;
  ASSERT_EQ(
      Eng_PostCustomMessage(
          &engine_, 900, 0, [](EngineMessage*) { ++drops; }, nullptr, nullptr, nullptr, "abc", 3),
      1);
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
}

TEST_F(Pump, FilteredHandlersComeFirstNewestFirst) {
  Host first, second;
  ASSERT_EQ(Eng_InitMessageHandler(&first.record, &engine_, Host::Handle, &first), 1);
  ASSERT_EQ(Eng_InitMessageHandler(&second.record, &engine_, Host::Handle, &second), 1);
  const MessageFilter by_view = {ENG_FILTER_VIEW, reinterpret_cast<intptr_t>(frames_->View()), 0,
                                 0};
  const MessageFilter by_download = {ENG_FILTER_DOWNLOAD, 3, 0, 0};
  MessageHandlerRecord* previous = &host_.record;
  ASSERT_EQ(Eng_PumpAddHandler(&pump_, &first.record, &by_view, &previous), 1);
  EXPECT_EQ(previous, nullptr);
  ASSERT_EQ(Eng_PumpAddHandler(&pump_, &second.record, &by_download, nullptr), 1);
  // The same filter again reuses the node and hands back its record.
  ASSERT_EQ(Eng_PumpAddHandler(&pump_, &first.record, &by_view, &previous), 1);
  EXPECT_EQ(previous, &first.record);
  const MessageFilter all = {ENG_FILTER_ALL, 0, 0, 0};
  EXPECT_EQ(Eng_PumpAddHandler(&pump_, &first.record, &all, nullptr), 0);
  EXPECT_EQ(Eng_PumpAddHandler(&pump_, nullptr, &by_view, nullptr), 0);
  MessageHandlerRecord* found = nullptr;
  EXPECT_EQ(Eng_PumpFindHandler(&pump_, &by_download, &found), 1);
  EXPECT_EQ(found, &second.record);

  Eng_PostBusyState(&engine_, frames_->View(), 0);  // about the view
  Eng_PostContentToHost(&engine_, 3);               // download 3
  Eng_PostContentToHost(&engine_, 4);               // nobody's: the default
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  EXPECT_EQ(first.types, (std::vector<intptr_t>{ENG_MSG_BUSY_STATE}));
  EXPECT_EQ(second.types, (std::vector<intptr_t>{ENG_MSG_CONTENT_TO_HOST}));
  EXPECT_EQ(host_.types, (std::vector<intptr_t>{ENG_MSG_CONTENT_TO_HOST}));
  EXPECT_EQ(Eng_PumpRemoveHandler(&pump_, &second.record), 1);
  EXPECT_EQ(Eng_PumpFindHandler(&pump_, &by_download, &found), 0);
  EXPECT_EQ(Eng_PumpRemoveHandler(&pump_, &second.record), 0);
}

TEST_F(Pump, TheModalPassRunsImageLoadsOnly) {
  frames_->image_loads_next = 60;
  Eng_PostBusyState(&engine_, frames_->View(), 0);
  Eng_PumpBeginModal(&pump_);
  Eng_PumpResume(&pump_);
  ASSERT_TRUE(timers_.FireOne());
  EXPECT_TRUE(host_.types.empty());  // nothing delivered
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  EXPECT_EQ(frames_->log,
            (Lines{"lock top 1", "loads top mode 1 modal", "lock top -1", "flush top",
                   "lock child 1", "loads child mode 1 modal", "lock child -1", "flush child"}));
  EXPECT_EQ(frames_->top.flags & ENG_FRAME_MODAL_PASS, 0u);
  EXPECT_EQ(timers_.armed_delays.back(), 60);
  EXPECT_NE(Eng_PumpEndModal(&pump_) & ENG_PUMP_MODAL, 0u);
  timers_.FireOne();
  EXPECT_EQ(host_.types, (std::vector<intptr_t>{ENG_MSG_BUSY_STATE}));
}

// The notice hook records what it is handed.
std::vector<uint32_t>& Notices() {
  static std::vector<uint32_t> notices;
  return notices;
}

TEST_F(Pump, AnOutOfMemoryNoticeWaitsForTheLoadsToEnd) {
  Notices().clear();
  Eng_PumpSetNoticeHook(&pump_, [](EventPump*, uint32_t bits) { Notices().push_back(bits); });
  frames_->view.pending = 1;  // a view of the first ring is loading
  EXPECT_EQ(Eng_PostInputError(&engine_, ENG_NOTICE_ENGINE, nullptr, ENG_NOTICE_OUT_OF_MEMORY,
                               nullptr, 4096),
            0);  // queued at the front without a wake
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  EXPECT_EQ(timers_.Armed(), 0);
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  EXPECT_EQ(host_.subtypes, (std::vector<intptr_t>{0}));
  EXPECT_EQ(Eng_PumpNotices(&pump_), uint32_t(ENG_PUMP_NOTICE_MEMORY));
  Eng_WakeHost(&engine_);
  timers_.FireZeroDelays();
  EXPECT_TRUE(Notices().empty());  // still loading
  frames_->view.pending = 0;
  Eng_WakeHost(&engine_);
  timers_.FireZeroDelays();
  Eng_WakeHost(&engine_);
  timers_.FireZeroDelays();
  EXPECT_EQ(Notices(), (std::vector<uint32_t>{ENG_PUMP_NOTICE_MEMORY}));
  EXPECT_EQ(Eng_PumpNotices(&pump_), 0u);
}

// A page that stopped short to keep the heap's reserve: the notice reaches
// the host as any out-of-memory notice, but nothing asks for the recovery
// that would put an empty page in its place.
TEST_F(Pump, AReserveKeptNoticeLeavesThePage) {
  Notices().clear();
  Eng_PumpSetNoticeHook(&pump_, [](EventPump*, uint32_t bits) { Notices().push_back(bits); });
  EXPECT_EQ(Eng_OnLowMemory(&engine_, kMemReserveKept), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  EXPECT_EQ(host_.subtypes, (std::vector<intptr_t>{ENG_NOTICE_OUT_OF_MEMORY}));
  EXPECT_EQ(Eng_PumpNotices(&pump_), 0u);
  Eng_WakeHost(&engine_);
  timers_.FireZeroDelays();
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(frames_->top.flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
}

// Formatting that ran out of memory ends where it stood and says so the way
// a builder stopped short does: the notice the failed allocation posted
// first (in the one cell held back for it) now says the page stands, so the
// user hears of it once and no recovery puts an empty page in its place.
TEST_F(Pump, ALayoutOutOfMemoryKeepsThePageItLaidOut) {
  Notices().clear();
  Eng_PumpSetNoticeHook(&pump_, [](EventPump*, uint32_t bits) { Notices().push_back(bits); });
  EXPECT_EQ(Eng_OnLowMemory(&engine_, 4096), 0);
  EXPECT_EQ(Eng_OnLowMemory(&engine_, kMemReserveKept), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 1);
  Eng_PumpResume(&pump_);
  timers_.FireZeroDelays();
  EXPECT_EQ(host_.subtypes, (std::vector<intptr_t>{ENG_NOTICE_OUT_OF_MEMORY}));
  EXPECT_EQ(Eng_PumpNotices(&pump_), 0u);
  Eng_WakeHost(&engine_);
  timers_.FireZeroDelays();
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(frames_->top.flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
}

TEST_F(Pump, LowMemoryRecoveryLoadsAnEmptyPageOnce) {
  frames_->view.url = Str_AtomFromCStr("http://example.com/form");
  frames_->view.load_kind = 0x4000;
  EXPECT_EQ(Eng_RecoverFromLowMemory(&engine_, nullptr), 0);
  EXPECT_EQ(Eng_RecoverFromLowMemory(&engine_, frames_->View()), 1);
  EXPECT_EQ(engine_.reserve, nullptr);
  EXPECT_NE(frames_->top.flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
  EXPECT_EQ(frames_->log,
            (Lines{"reset navigation", "about blank top http://example.com/form kind 16384"}));
  EXPECT_EQ(Eng_RecoverFromLowMemory(&engine_, frames_->View()), 0);
  EXPECT_EQ(frames_->log.size(), 2u);
}

// A page that has something built stops where it stands and keeps it; the
// freed reserve is what lets it be laid out and drawn. A page with nothing
// built is left to the recovery, reserve and all.
TEST_F(Pump, APageWithSomethingBuiltIsKeptAfterLowMemory) {
  EXPECT_EQ(Eng_KeepPageAfterLowMemory(&engine_, nullptr), 0);
  EXPECT_EQ(Eng_KeepPageAfterLowMemory(&engine_, frames_->View()), 0);
  EXPECT_NE(engine_.reserve, nullptr);
  frames_->keeps_page = 1;
  EXPECT_EQ(Eng_KeepPageAfterLowMemory(&engine_, frames_->View()), 1);
  EXPECT_EQ(engine_.reserve, nullptr);
  EXPECT_EQ(frames_->top.flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
  EXPECT_EQ(frames_->log, (Lines{"nothing to keep", "stop and keep top"}));
}

TEST_F(Pump, LowMemoryRecoveryLeavesAViewThatWantsMoreToThePump) {
  // A view that always wants another slice at once: the recovery runs a few
  // and returns instead of holding the host's loop.
  frames_->view.url = Str_AtomFromCStr("http://example.com/long");
  frames_->tick_next = 0;
  EXPECT_EQ(Eng_RecoverFromLowMemory(&engine_, frames_->View()), 1);
  EXPECT_NE(frames_->top.flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
}

TEST_F(Pump, ALongQueueIsDeliveredInTurns) {
  // Messages past one turn's budget wait for the next timer, armed at once,
  // so that the host's loop runs between the turns.
  host_.release_only = true;
  host_.answer_with = 1;
  constexpr int kPosted = 100;
  for (int i = 0; i < kPosted; ++i) Eng_PostBusyState(&engine_, frames_->View(), i & 1);
  Eng_PumpResume(&pump_);
  ASSERT_TRUE(timers_.FireOne());
  EXPECT_EQ(host_.types.size(), 64u);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), kPosted - 64);
  EXPECT_EQ(timers_.Armed(), 1);
  EXPECT_EQ(timers_.armed_delays.back(), 0);
  ASSERT_TRUE(timers_.FireOne());
  EXPECT_EQ(host_.types.size(), size_t(kPosted));
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
}

TEST_F(Pump, FrameContentGoesToItsHandlerAndAFailureEndsTheLoad) {
  struct Case {
    int32_t answer;
    bool ends;
  };
  const Case cases[] = {{0, false}, {-2, false}, {-5, false}, {-8, true}, {1, true}};
  for (const Case& c : cases) {
    frames_->log.clear();
    frames_->content_answer = c.answer;
    EXPECT_EQ(Eng_HandleFrameContent(&engine_, frames_->Child()), c.answer);
    Lines expected = {"content child"};
    if (c.ends) expected.push_back("end load child 5");
    EXPECT_EQ(frames_->log, expected) << c.answer;
  }
  // A tick that asks for the content handler gets it within the slice.
  frames_->log.clear();
  frames_->tick_state = ENG_TICK_NEEDS_CONTENT;
  frames_->content_answer = 0;
  Eng_RunViewSlice(&engine_, frames_->View());
  EXPECT_EQ(frames_->log, (Lines{"content top", "content child"}));
  EXPECT_EQ(frames_->view.flags & ENG_VIEW_IN_SLICE, 0u);
}

TEST_F(Pump, ALoadingViewWhoseStepAsksAgainAnswersZero) {
  frames_->view.pending = 2;
  frames_->step_answer = 0;
  EXPECT_EQ(Eng_RunViewSlice(&engine_, frames_->View()), 0);
  EXPECT_EQ(Eng_CountLoadingViews(&engine_), 1);
  frames_->step_answer = 1;
  frames_->tick_next = 33;
  EXPECT_EQ(Eng_RunViewSlice(&engine_, frames_->View()), 33);
  EXPECT_EQ(Eng_RunViewSlice(&engine_, nullptr), ENG_IDLE);
}

}  // namespace

namespace {

// One load whose job the substitution of expired content works on.
struct ExpiringLoad {
  LoadStatus status = {};
  int32_t write_answer = 0;
  Lines log;
  static inline ExpiringLoad* current = nullptr;
  ExpiringLoad() { current = this; }
  ~ExpiringLoad() { current = nullptr; }
  void Install(LoaderServices* l, FrameServices* f) {
    f->pending_load = [](void*, FrameRecord*) { return intptr_t{0x900}; };
    l->load_status = [](intptr_t, LoadStatus* out) {
      *out = current->status;
      return 1;
    };
    l->set_job_error = [](intptr_t, int32_t e) {
      current->status.job_error = e;
      current->log.push_back("job error " + std::to_string(e));
    };
    l->end_job = [](intptr_t) {
      current->status.complete = 1;
      current->log.push_back("job ended");
    };
    l->write_body = [](intptr_t, const char* bytes, int32_t length) {
      current->log.push_back("body " + std::string(bytes, size_t(length)));
      if (current->write_answer == 0) current->status.has_data = 1;
      return current->write_answer;
    };
    l->set_content_type = [](intptr_t, int32_t type) {
      current->log.push_back("type " + std::to_string(type));
    };
    l->set_job_flag = [](intptr_t, uint32_t flag) {
      current->log.push_back("job flag " + std::to_string(flag));
    };
    l->set_response_flag = [](intptr_t, uint32_t flag) {
      current->log.push_back("response flag " + std::to_string(flag));
    };
  }
};

TEST_F(Pump, ARefusedResubmissionShowsTheExpiredPageOnlyForHistoryLoads) {
  ExpiringLoad load;
  load.Install(&loader_.table, &frames_->table);
  const std::string page = "body <html><body>Content is expired.</body></html>";
  struct Case {
    const char* what;
    LoadStatus status;
    int32_t write_answer;
    int32_t result;
    Lines loader_log;
    Lines frame_log;
  };
  const Case cases[] = {
      {"no error: the content handler", {0, 0, 1, 1}, 0, 0, {}, {"content top"}},
      {"an ordinary load refused: ended",
       {-185, 0, 1, 0},
       0,
       -1,
       {"job error 0", "job ended"},
       {"end load top 5"}},
      {"a history load refused: the expired page",
       {-186, 0x4000, 1, 0},
       0,
       0,
       {page, "type 10", "job flag 16", "response flag 2"},
       {"content top"}},
      {"no room for the page",
       {-185, 0x8000, 1, 0},
       -6,
       -1,
       {page, "response flag 2"},
       {"end load top 5"}},
      {"a history load with data is left alone", {-186, 0x4000, 1, 1}, 0, 0, {}, {"content top"}},
      {"complete without data", {0, 0, 1, 0}, 0, -1, {}, {"end load top 5"}},
  };
  for (const Case& c : cases) {
    load.status = c.status;
    load.write_answer = c.write_answer;
    load.log.clear();
    frames_->log.clear();
    EXPECT_EQ(Eng_HandleFrameContent(&engine_, frames_->Top()), c.result) << c.what;
    EXPECT_EQ(load.log, c.loader_log) << c.what;
    EXPECT_EQ(frames_->log, c.frame_log) << c.what;
  }
}

}  // namespace
