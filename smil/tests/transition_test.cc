// Transition records read from transition elements, and instances run on a
// test clock: when they start, the progress each step draws, how a late
// first frame shortens the run, and that every way an instance ends calls
// its end function exactly once. transOut starts are scheduled so that the
// transition ends with the element.
#include "smil/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "markup/vocab_nodes.h"
#include "smil/builder.h"
#include "smil/node.h"
#include "smil/transition_effects.h"
#include "smil/values.h"

namespace {

class SmilTransitionTest : public testing::Test {
 public:
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&settings_, &registry_);
    Xml_TokenizerInitXml(&tokenizer_);
    Xml_InitTokenSource(&source_, &tokenizer_.base);
    Doc_InitTree(&tree_, Smil_NodeRecordSize);
    Doc_SetDomSettings(&tree_, &settings_);
  }
  void TearDown() override {
    if (transitions_.tree) {
      Smil_StopAllTransitions(&transitions_);
      Smil_ClearEvents(&timeline_);
    }
    transitions_ = SmilTransitions{};
    timeline_ = SmilTimeline{};
    Doc_TermTree(&tree_);
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }

  void Build(const std::string& head, const std::string& body) {
    const std::string text = "<smil><head>" + head + "</head><body>" + body + "</body></smil>";
    SmilBuilder builder;
    ASSERT_EQ(Smil_BuilderBegin(&builder, &tree_, &registry_, &source_, nullptr, "s.smil"), 1);
    ASSERT_EQ(Smil_BuilderFeed(&builder, text.data(), int32_t(text.size()), 1), SMIL_FEED_DONE);
    Smil_BuilderEnd(&builder);
    timeline_ = SmilTimeline{&tree_.store, 0, this, NowOf, Arm};
    SmilTransitionHooks hooks{this,     ActiveDuration, HasBox,   nullptr,
                              AddFlags, TransOut,       Eligible, nullptr};
    Smil_InitTransitions(&transitions_, &tree_, &timeline_, hooks);
    Smil_ParseAllTransitions(&transitions_);
  }

  CellRef ById(const std::string& id) {
    for (CellRef n = tree_.store.root; n != 0;) {
      int32_t offset = 0, length = 0;
      if (Doc_NodeType(&tree_, n)->kind == DOM_KIND_ELEMENT &&
          Doc_GetAttribute(&tree_, n, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length) &&
          std::string(Doc_TextBase(&tree_) + offset, size_t(length)) == id)
        return n;
      const TreeLinks* l = Coll_TreeLinks(&tree_.store, n);
      if (l->first_child) {
        n = l->first_child;
        continue;
      }
      while (n && Coll_TreeLinks(&tree_.store, n)->next == 0) n = Coll_TreeLinks(&tree_.store, n)->parent;
      if (n) n = Coll_TreeLinks(&tree_.store, n)->next;
    }
    return 0;
  }
  TransitionRecord RecordOf(const std::string& element, int32_t attr) {
    return Smil_RecordValues(&transitions_, Smil_FindTransition(&transitions_, ById(element), attr));
  }
  void Activate(CellRef element) {
    static_cast<SmilNode*>(Doc_NodePayload(&tree_, element))->state = kSmilStateActive;
  }
  void SetState(CellRef element, int32_t state) {
    static_cast<SmilNode*>(Doc_NodePayload(&tree_, element))->state = state;
  }

  // A transIn instance of the element's record with the test's functions.
  CellRef MakeInstance(const std::string& id) {
    CellRef e = ById(id);
    Activate(e);
    CellRef record = Smil_FindTransition(&transitions_, e, SMIL_ATTR_TRANSIN);
    CellRef instance = Smil_NewTransitionInstance(&transitions_, int32_t(sizeof(TransitionInstance)),
                                                  record, e, 0, Step, Start, End);
    Smil_TransitionWordsOf(&tree_, e)->transition = instance;
    return instance;
  }

  // Runs events up to `until`, moving the clock to each armed time; `at`
  // runs once the clock reaches its time.
  void RunUntil(uint32_t until, uint32_t at_time = 0, void (*at)(SmilTransitionTest*) = nullptr) {
    bool done_at = at == nullptr;
    for (int guard = 0; guard < 100000; ++guard) {
      Smil_RunDueEvents(&timeline_, 1000, Dispatch);
      if (!done_at && now_ >= at_time) {
        at(this);
        done_at = true;
        continue;
      }
      int64_t next = armed_ >= 0 ? int64_t(now_) + armed_ : INT64_MAX;
      if (!done_at) next = std::min<int64_t>(next, at_time);
      if (next == INT64_MAX || next > int64_t(until)) break;
      now_ = uint32_t(next);
    }
  }

  static SmilTransitionTest* Of(void* p) { return static_cast<SmilTransitionTest*>(p); }
  static uint32_t NowOf(void* p) { return Of(p)->now_; }
  static void Arm(void* p, const SmilEvent* first, int32_t delay) {
    Of(p)->armed_ = first ? delay : -1;
  }
  static int Dispatch(void* p, CellRef element, int32_t kind) {
    auto* self = Of(p);
    if (kind == kSmilEventTransitionIn) return Smil_TransitionEvent(&self->transitions_, element);
    if (kind == kSmilEventTransitionOut) return Smil_TransOutEvent(&self->transitions_, element);
    return 1;
  }
  static int32_t ActiveDuration(void* p, CellRef) { return Of(p)->active_; }
  static int HasBox(void*, CellRef) { return 1; }
  static void AddFlags(void* p, uint32_t flags) { Of(p)->flags_ |= flags; }
  static int TransOut(void* p, CellRef) {
    Of(p)->trans_out_at_.push_back(Of(p)->now_);
    return 1;
  }
  static int Eligible(void*, CellRef) { return 1; }
  static int Step(TransitionInstance*, SmilTransitions* t, CellRef, int32_t percent) {
    auto* self = Of(t->hooks.context);
    self->steps_.push_back({self->now_, percent});
    return self->step_result_;
  }
  static int Start(SmilTransitions* t, CellRef, const TransitionRecord*, TransitionInstance*) {
    auto* self = Of(t->hooks.context);
    return self->now_ >= self->start_from_ ? self->start_result_ : kSmilStartNotYet;
  }
  static void End(TransitionInstance*, SmilTransitions* t) { ++Of(t->hooks.context)->ends_; }

  VocabularyRegistry registry_;
  DomSettings settings_;
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_;
  DomTree tree_;
  SmilTimeline timeline_{};
  SmilTransitions transitions_{};
  uint32_t now_ = 0;
  int32_t armed_ = -1;
  int32_t active_ = kSmilIndefinite;
  uint32_t flags_ = 0;
  uint32_t start_from_ = 0;
  int start_result_ = kSmilStarted;
  int step_result_ = 0;
  int ends_ = 0;
  std::vector<std::pair<uint32_t, int32_t>> steps_;  // (clock, percent)
  std::vector<uint32_t> trans_out_at_;
};

TEST_F(SmilTransitionTest, RecordsFromTransitionElements) {
  struct Case {
    const char* attributes;
    TransitionRecord expected;
  } cases[] = {
      // (a transition without a type never gets here: the builder refuses it)
      {"type='wipe'", {0, 0, 0, 0}},  // not one of the nine: a zero record
      {"type='barWipe'", {1, 1, 1000, 0}},
      {"type='barWipe' dur='0s'", {1, 1, 1000, 0}},
      {"type='barWipe' dur='-1s'", {1, 1, 1000, 0}},
      {"type='barWipe' dur='soon'", {1, 1, 1000, 0}},
      {"type='barWipe' dur='2.5s' subtype='topToBottom'", {1, 2, 2500, 0}},
      {"type='boxWipe' subtype='bottomLeft'", {2, 6, 1000, 0}},
      {"type='boxWipe' subtype='middle'", {2, 3, 1000, 0}},
      {"type='irisWipe' subtype='diamond'", {3, 7, 1000, 0}},
      {"type='ellipseWipe'", {4, 8, 1000, 0}},
      {"type='snakeWipe' subtype='topLeftVertical'", {5, 10, 1000, 0}},
      {"type='clockWipe' subtype='clockwiseNine'", {6, 11, 1000, 0}},
      {"type='pushWipe' subtype='fromTop'", {7, 12, 1000, 0}},
      {"type='slideWipe' subtype='fromTop'", {8, 13, 1000, 0}},
      {"type='slideWipe' subtype='fromBottom'", {8, 15, 1000, 0}},
      {"type='fade'", {9, 16, 1000, 0}},
      {"type='fade' subtype='fadeToColor' fadeColor='#ff8000'", {9, 18, 1000, 0xFF8000}},
      {"type='fade' subtype='fadeFromColor' fadeColor='sky'", {9, 17, 1000, 0}},
      {"type='Fade'", {0, 0, 0, 0}},  // names are exact bytes
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Build(std::string("<transition id='t' ") + c.attributes + "/>",
          "<img id='a' src='a.png' transIn='t'/>");
    TransitionRecord r = RecordOf("a", SMIL_ATTR_TRANSIN);
    EXPECT_EQ(r.type, c.expected.type) << c.attributes;
    EXPECT_EQ(r.subtype, c.expected.subtype) << c.attributes;
    EXPECT_EQ(r.dur, c.expected.dur) << c.attributes;
    EXPECT_EQ(r.colour, c.expected.colour) << c.attributes;
    // What an instance's owner reads of it.
    int32_t type = -1, subtype = -1;
    uint32_t colour = 1;
    Smil_RecordTypeSubtype(&transitions_,
                           Smil_FindTransition(&transitions_, ById("a"), SMIL_ATTR_TRANSIN), &type,
                           &subtype);
    EXPECT_EQ(type, c.expected.type) << c.attributes;
    EXPECT_EQ(subtype, c.expected.subtype) << c.attributes;
    const CellRef instance = MakeInstance("a");
    const TransitionInstance* i = Smil_InstanceAt(&transitions_, instance);
    type = subtype = -1;
    Smil_InstanceTypeSubtype(&transitions_, i, &type, &subtype);
    Smil_InstanceFadeColor(&transitions_, i, &colour);
    EXPECT_EQ(type, c.expected.type) << c.attributes;
    EXPECT_EQ(subtype, c.expected.subtype) << c.attributes;
    EXPECT_EQ(colour, c.expected.colour) << c.attributes;
    Smil_DropTransition(&transitions_, ById("a"));
  }
}

TEST_F(SmilTransitionTest, TheFirstTransitionWithTheIdWins) {
  Build("<transition id='t' type='fade'/><transition id='t' type='barWipe'/>"
        "<transition id='u' type='clockWipe'/>",
        "<img id='a' src='a.png' transIn='t' transOut='u'/><img id='b' src='b.png' transIn='v'/>"
        "<img id='c' src='c.png'/>");
  EXPECT_EQ(RecordOf("a", SMIL_ATTR_TRANSIN).type, SMIL_TRANS_FADE);
  EXPECT_EQ(RecordOf("a", SMIL_ATTR_TRANSOUT).type, SMIL_TRANS_CLOCK_WIPE);
  EXPECT_EQ(Smil_FindTransition(&transitions_, ById("b"), SMIL_ATTR_TRANSIN), 0u);
  EXPECT_EQ(Smil_FindTransition(&transitions_, ById("c"), SMIL_ATTR_TRANSIN), 0u);
}

// The progress runs from the first running frame to creation + dur: a first
// frame 300 ms late runs the rest over 700 ms, in 10 ms frames, and ends at
// 100 with one call of the end function.
TEST_F(SmilTransitionTest, ALateFirstFrameRunsOverWhatIsLeft) {
  Build("<transition id='t' type='barWipe' dur='1s'/>", "<img id='a' src='a.png' transIn='t'/>");
  MakeInstance("a");
  start_from_ = 300;
  ASSERT_EQ(Smil_StartTransition(&transitions_, ById("a")), 1);
  EXPECT_EQ(Smil_ActiveTransitionCount(&transitions_), 1);
  RunUntil(5000);
  // Started at 300, its first frame 1 ms later: the progress counts from
  // 301 over the 699 ms left to creation + dur.
  ASSERT_FALSE(steps_.empty());
  EXPECT_GT(steps_.front().first, 301u);
  for (auto [clock, percent] : steps_)
    EXPECT_EQ(percent, std::min<int32_t>(100, int32_t(clock - 301) * 100 / 699)) << clock;
  EXPECT_EQ(steps_[steps_.size() / 2].first, 301u + 10u * uint32_t(steps_.size() / 2 + 1));
  EXPECT_EQ(steps_.back().second, 100);
  EXPECT_EQ(steps_.back().first, 1001u);
  EXPECT_EQ(steps_.size(), 70u);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(Smil_ElementInstance(&transitions_, ById("a")), 0u);
  EXPECT_EQ(Smil_ActiveTransitionCount(&transitions_), 0);
  EXPECT_EQ(transitions_.active, 0u);
}

// Ways an instance ends without reaching 100: a zero record (span below 1),
// an active duration shorter than the span, the element leaving its active
// state, a step that says done, a start that gives up.
TEST_F(SmilTransitionTest, InstancesEndOnceWhateverEndsThem) {
  struct Case {
    const char* name;
    const char* transition;
    int32_t active;
    int start_result;
    int step_result;
    bool leave_active;
    size_t steps;
  } cases[] = {
      {"zero record", "<transition id='t' type='wipe'/>", kSmilIndefinite, kSmilStarted, 0, false, 0},
      {"active shorter", "<transition id='t' type='fade'/>", 900, kSmilStarted, 0, false, 0},
      {"active equal", "<transition id='t' type='fade'/>", 1000, kSmilStarted, 0, false, 100},
      {"left active", "<transition id='t' type='fade'/>", kSmilIndefinite, kSmilStarted, 0, true, 0},
      {"step done", "<transition id='t' type='fade'/>", kSmilIndefinite, kSmilStarted, 1, false, 1},
      {"step failed", "<transition id='t' type='fade'/>", kSmilIndefinite, kSmilStarted, -1, false, 1},
      {"give up", "<transition id='t' type='fade'/>", kSmilIndefinite, kSmilStartGiveUp, 0, false, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    steps_.clear();
    ends_ = 0;
    now_ = 0;
    Build(c.transition, "<img id='a' src='a.png' transIn='t'/>");
    active_ = c.active;
    start_result_ = c.start_result;
    step_result_ = c.step_result;
    MakeInstance("a");
    if (c.leave_active) SetState(ById("a"), kSmilStateIdle);
    ASSERT_EQ(Smil_StartTransition(&transitions_, ById("a")), 1) << c.name;
    RunUntil(5000);
    EXPECT_EQ(ends_, 1) << c.name;
    if (c.steps == 100)
      EXPECT_GT(steps_.size(), 50u) << c.name;
    else
      EXPECT_EQ(steps_.size(), c.steps) << c.name;
    EXPECT_EQ(Smil_ElementInstance(&transitions_, ById("a")), 0u) << c.name;
    EXPECT_EQ(transitions_.active, 0u) << c.name;
    EXPECT_EQ(Smil_FirstEvent(&timeline_), 0u) << c.name;
  }
}

// Starting an instance that already runs (the element shown again while its
// transIn is under way) changes nothing: it is listed once, keeps its
// progress and its clock, steps every 10 ms as before and ends once.
TEST_F(SmilTransitionTest, AStartedTransInIsNotRestarted) {
  Build("<transition id='t' type='fade' dur='1s'/>", "<img id='a' src='a.png' transIn='t'/>");
  MakeInstance("a");
  ASSERT_EQ(Smil_StartTransition(&transitions_, ById("a")), 1);
  RunUntil(1000, 400, [](SmilTransitionTest* self) {
    const CellRef instance = Smil_ElementInstance(&self->transitions_, self->ById("a"));
    const TransitionInstance before = *Smil_InstanceAt(&self->transitions_, instance);
    EXPECT_EQ(Smil_StartTransition(&self->transitions_, self->ById("a")), 1);
    EXPECT_EQ(Smil_ActiveTransitionCount(&self->transitions_), 1);
    const TransitionInstance* after = Smil_InstanceAt(&self->transitions_, instance);
    EXPECT_EQ(after->start, before.start);
    EXPECT_EQ(after->progress, before.progress);
    EXPECT_EQ(after->state, kSmilInstanceRunning);
  });
  RunUntil(5000);
  ASSERT_FALSE(steps_.empty());
  for (size_t i = 1; i < steps_.size(); ++i) {
    EXPECT_EQ(steps_[i].first, steps_[i - 1].first + 10) << i;
    EXPECT_GT(steps_[i].second, steps_[i - 1].second) << i;
  }
  EXPECT_EQ(steps_.back().second, 100);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(transitions_.active, 0u);
  EXPECT_EQ(Smil_FirstEvent(&timeline_), 0u);
}

// Removing an element while its transition runs ends it once; no later
// event steps it, and stopping everything afterwards ends nothing again.
TEST_F(SmilTransitionTest, RemovalMidTransitionEndsItOnce) {
  Build("<transition id='t' type='fade' dur='2s'/>",
        "<par><img id='a' src='a.png' transIn='t'/><img id='b' src='b.png' transIn='t'/></par>");
  MakeInstance("a");
  MakeInstance("b");
  ASSERT_EQ(Smil_StartTransition(&transitions_, ById("a")), 1);
  ASSERT_EQ(Smil_StartTransition(&transitions_, ById("b")), 1);
  EXPECT_EQ(Smil_ActiveTransitionCount(&transitions_), 2);
  RunUntil(800, 500, [](SmilTransitionTest* self) {
    Smil_DropTransition(&self->transitions_, self->ById("a"));
    EXPECT_EQ(self->ends_, 1);
    Smil_DropTransition(&self->transitions_, self->ById("a"));
    EXPECT_EQ(self->ends_, 1);
  });
  EXPECT_EQ(Smil_ActiveTransitionCount(&transitions_), 1);
  Smil_StopAllTransitions(&transitions_);
  EXPECT_EQ(ends_, 2);
  EXPECT_EQ(transitions_.active, 0u);
  EXPECT_EQ(Smil_ElementInstance(&transitions_, ById("b")), 0u);
  size_t steps = steps_.size();
  RunUntil(5000);
  EXPECT_EQ(steps_.size(), steps);
  EXPECT_EQ(ends_, 2);
}

// A transOut starts at active duration - d, at the begin when they are
// equal, never when d is longer.
TEST_F(SmilTransitionTest, TransOutStartsSoThatItEndsWithTheElement) {
  struct Case {
    int32_t active;
    const char* dur;
    std::vector<uint32_t> expected;
  } cases[] = {{3000, "1s", {2000}},
               {1000, "1s", {0}},
               {900, "1s", {}},
               {kSmilIndefinite, "1s", {}},
               {2500, "0.5s", {2000}}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    trans_out_at_.clear();
    now_ = 0;
    Build(std::string("<transition id='t' type='barWipe' dur='") + c.dur + "'/>",
          "<img id='a' src='a.png' transOut='t'/><img id='b' src='b.png'/>");
    active_ = c.active;
    ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("a")), 1);
    ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("b")), 1);
    RunUntil(10000);
    EXPECT_EQ(trans_out_at_, c.expected) << c.active << " " << c.dur;
  }
  // A cancelled start never comes.
  TearDown();
  SetUp();
  trans_out_at_.clear();
  Build("<transition id='t' type='barWipe'/>", "<img id='a' src='a.png' transOut='t'/>");
  active_ = 3000;
  ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("a")), 1);
  Smil_CancelTransOut(&transitions_, ById("a"));
  RunUntil(10000);
  EXPECT_TRUE(trans_out_at_.empty());
  // The element's events went with its end (the timing engine cancels them
  // itself): a new begin schedules one start, not two.
  ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("a")), 1);
  Smil_CancelEvents(&timeline_, ById("a"), ~0u);
  ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("a")), 1);
  ASSERT_EQ(Smil_ScheduleTransOutAtBegin(&transitions_, ById("a")), 1);
  {
    uint32_t from = now_;
    RunUntil(now_ + 10000);
    EXPECT_EQ(trans_out_at_, (std::vector<uint32_t>{from + 2000}));
    trans_out_at_.clear();
  }
  // An end moved by a key: 1500 ms left with d = 1000 starts 500 ms later.
  ASSERT_EQ(Smil_RescheduleTransOut(&transitions_, ById("a"), 1500), 1);
  uint32_t from = now_;
  RunUntil(now_ + 10000);
  ASSERT_EQ(trans_out_at_.size(), 1u);
  EXPECT_EQ(trans_out_at_[0] - from, 500u);
}

}  // namespace
