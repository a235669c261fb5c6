// Animations of region attributes on a test clock: what each step sends to
// the box or the plug-in, the values they start from, freezing and
// restoring, and the values that take effect at a media element's first show.
#include "smil/region_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "markup/vocab_nodes.h"
#include "smil/builder.h"
#include "smil/node.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

// Runs region animations against a clock that moves only when a test moves it. Build parses a
// presentation, reads its timing, connects the timeline and the hooks to this fixture and binds
// the animates. A started animation files events; RunUntil jumps from one to the next, Dispatch
// hands them to Smil_AnimationEvent, and the hooks record what reaches the box in styles_ and what
// reaches the plug-in in levels_. Tests that loop over cases call TearDown and SetUp themselves
// and reset by hand the recorded state they depend on.
class SmilAnimationTest : public testing::Test {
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
    // The timeline refers to the tree's store, so its events go before the tree does. Without a
    // Build there is no timeline to clear, which is the case on the first pass of the tests that
    // call TearDown at the top of their loop.
    if (built_) Smil_ClearEvents(&timeline_);
    built_ = false;
    Doc_TermTree(&tree_);
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }
  void Build(const std::string& head, const std::string& body) {
    const std::string text = "<smil><head>" + head + "</head><body>" + body + "</body></smil>";
    SmilBuilder builder;
    // A failed ASSERT leaves only Build; the calling test goes on.
    ASSERT_EQ(Smil_BuilderBegin(&builder, &tree_, &registry_, &source_, nullptr, "s.smil"), 1);
    ASSERT_EQ(Smil_BuilderFeed(&builder, text.data(), int32_t(text.size()), 1), SMIL_FEED_DONE);
    Smil_BuilderEnd(&builder);
    // Passing this as the context lets the static callbacks find the fixture again through Of.
    timeline_ = SmilTimeline{&tree_.store, 0, this, NowOf, Arm};
    SmilAnimationHooks hooks{this,          BoxOf,   BoxInTree,  CurrentValue,
                             BoxBackground, Restyle, SoundLevel, PluginMedia};
    Smil_InitAnimations(&animations_, &tree_, &timeline_, hooks);
    built_ = true;
    // Timing as the presentation reads it: dur, fill and end of each element.
    for (CellRef n = tree_.store.root; n != 0; n = Next(n)) {
      // Nodes without a SMIL kind are skipped before their payload is used as a SmilNode.
      if (Smil_NodeKind(&tree_, n) < 0) continue;
      Smil_ReadElementTiming(&tree_, n, kSmilIndefinite, nullptr);
      // Nothing here plays the presentation, so each element is declared active by hand. The
      // freeze test later sets its target to idle to stop it.
      static_cast<SmilNode*>(Doc_NodePayload(&tree_, n))->state = kSmilStateActive;
    }
    Smil_BindAllAnimates(&animations_);
  }
  // Document order: the first child, otherwise the next sibling of the node or of its nearest
  // ancestor that has one. Returns 0 after the last node; n itself must not be 0.
  CellRef Next(CellRef n) {
    const TreeLinks* l = Coll_TreeLinks(&tree_.store, n);
    if (l->first_child) return l->first_child;
    while (n && Coll_TreeLinks(&tree_.store, n)->next == 0) n = Coll_TreeLinks(&tree_.store, n)->parent;
    return n ? Coll_TreeLinks(&tree_.store, n)->next : 0;
  }
  // The node kind is checked first, so that attributes are asked of elements only. The comparison
  // is exact, and an unknown id gives 0.
  CellRef ById(const std::string& id) {
    for (CellRef n = tree_.store.root; n != 0; n = Next(n)) {
      int32_t offset = 0, length = 0;
      if (Doc_NodeType(&tree_, n)->kind == DOM_KIND_ELEMENT &&
          Doc_GetAttribute(&tree_, n, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length) &&
          std::string(Doc_TextBase(&tree_) + offset, size_t(length)) == id)
        return n;
    }
    return 0;
  }
  // Expects an id that the built text contains.
  SmilNode* Node(const std::string& id) {
    return static_cast<SmilNode*>(Doc_NodePayload(&tree_, ById(id)));
  }
  // Runs what is due, then sets the clock forward by the armed delay, so seconds of animation take
  // no real time. It ends on a failed step, when nothing is armed, or when the next event lies
  // beyond until. The clock then stays at the last event reached and is not moved up to until. The
  // guard bounds the loop should events keep re-arming without delay.
  void RunUntil(uint32_t until) {
    for (int guard = 0; guard < 100000; ++guard) {
      Smil_RunDueEvents(&timeline_, 100000, Dispatch);
      if (failed_ || armed_ < 0 || now_ + uint32_t(armed_) > until) break;
      now_ += uint32_t(armed_);
    }
  }
  // The last value restyled for `property` at or before `clock`.
  int32_t ValueAt(int32_t property, uint32_t clock) {
    // Records are appended as the clock advances, so the last match is the newest. -1 means that
    // nothing was recorded; no check here expects it as a value.
    int32_t value = -1;
    for (const auto& s : styles_)
      if (s.property == property && s.clock <= clock) value = s.value;
    return value;
  }

  static SmilAnimationTest* Of(void* p) { return static_cast<SmilAnimationTest*>(p); }
  static uint32_t NowOf(void* p) { return Of(p)->now_; }
  // The delay counts from the current clock. No first event means an empty queue, kept as -1 so
  // that it differs from an event due now, whose delay is 0.
  static void Arm(void* p, const SmilEvent* first, int32_t delay) { Of(p)->armed_ = first ? delay : -1; }
  static int Dispatch(void* p, CellRef element, int32_t kind) {
    // Events of other kinds count as handled and change nothing.
    if (kind != kSmilEventRegionAnimation) return 1;
    if (!Smil_AnimationEvent(&Of(p)->animations_, element)) {
      // RunUntil looks at this flag, so the clock stays at the step that failed.
      Of(p)->failed_ = true;
      return 0;
    }
    return 1;
  }
  // The element's box: the element's own reference, one past it once the
  // element was shown again with a new box.
  static CellRef BoxOf(void* p, CellRef element) {
    return Of(p)->boxless_ ? 0 : element + (Of(p)->new_box_ ? 1 : 0);
  }
  // A box is in the tree only while BoxOf would still return it. Setting new_box_ or boxless_
  // therefore makes the box an animation started with disappear.
  static int BoxInTree(void* p, CellRef element, CellRef box) { return BoxOf(p, element) == box; }
  // Answers only for properties a test has put in current_. For the others it returns 0, and the
  // start value has to come from elsewhere.
  static int CurrentValue(void* p, CellRef, int32_t property, SmilAnimValue* out) {
    auto found = Of(p)->current_.find(property);
    if (found == Of(p)->current_.end()) return 0;
    *out = found->second;
    return 1;
  }
  static uint32_t BoxBackground(void* p, CellRef) { return Of(p)->box_background_; }
  // Element and box are not recorded; the tests that read styles_ have a single target each.
  static int Restyle(void* p, CellRef, CellRef, const SmilAnimValue* v) {
    Of(p)->styles_.push_back({Of(p)->now_, v->property, v->value});
    return 1;
  }
  // Kept apart from styles_, so a test can show that a level went to the plug-in and not to the
  // box.
  static int SoundLevel(void* p, CellRef, int32_t level) {
    Of(p)->levels_.push_back({Of(p)->now_, level});
    return 1;
  }
  // The answer is the same for an audio and an img, so the different outcome of soundLevel on the
  // two does not come from this hook.
  static int PluginMedia(void*, CellRef) { return 1; }

  struct Style {
    uint32_t clock;
    int32_t property;
    int32_t value;
  };

  VocabularyRegistry registry_{};
  DomSettings settings_{};
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_{};
  DomTree tree_{};
  SmilTimeline timeline_{};
  SmilAnimations animations_{};
  bool built_ = false;
  bool failed_ = false;
  bool boxless_ = false;
  bool new_box_ = false;
  uint32_t now_ = 0;
  int32_t armed_ = -1;
  // No test changes this value; the tests for a missing from call a box with it transparent.
  uint32_t box_background_ = 0xFF000000;
  std::map<int32_t, SmilAnimValue> current_;
  std::vector<Style> styles_;
  std::vector<std::pair<uint32_t, int32_t>> levels_;
};

TEST_F(SmilAnimationTest, AttributesAndWhereTheyMayBeAnimated) {
  struct Case {
    const char* name;
    int32_t id, property;
    // Both spellings of the background colour lead to one property, and they alone are open to
    // animateColor. soundLevel has an id but no CSS property. Names are case-sensitive: "Left"
    // gives -1, which has no property and is allowed nowhere.
    bool animate, animate_color;
  } cases[] = {{"soundLevel", SMIL_ATTR_SOUNDLEVEL, kSmilPropNone, true, false},
               {"backgroundColor", SMIL_ATTR_BACKGROUNDCOLOR, kSmilPropBackgroundColor, true, true},
               {"background-color", SMIL_ATTR_BACKGROUND_COLOR, kSmilPropBackgroundColor, true, true},
               {"top", SMIL_ATTR_TOP, kSmilPropTop, true, false},
               {"left", SMIL_ATTR_LEFT, kSmilPropLeft, true, false},
               {"width", SMIL_ATTR_WIDTH, kSmilPropWidth, true, false},
               {"height", SMIL_ATTR_HEIGHT, kSmilPropHeight, true, false},
               {"Left", -1, kSmilPropNone, false, false},
               {"color", -1, kSmilPropNone, false, false}};
  for (const Case& c : cases) {
    const int32_t id = Smil_AnimatedAttrId(c.name, int32_t(std::strlen(c.name)));
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(Smil_AttrToCssProperty(id), c.property) << c.name;
    EXPECT_EQ(Smil_AttrAllowed(SMIL_EL_ANIMATE, id) != 0, c.animate) << c.name;
    EXPECT_EQ(Smil_AttrAllowed(SMIL_EL_ANIMATECOLOR, id) != 0, c.animate_color) << c.name;
  }
}

TEST_F(SmilAnimationTest, BindingAndStartingNeedAnAllowedAttributeAndTarget) {
  Build("", "<par><img id='i' src='a.png'>"
            "<animateColor id='c' attributeName='left' to='100'/>"
            "<animate id='w' attributeName='width' to='100' dur='1s'/></img>"
            "<video id='v' src='v.3gp'><animate id='vw' attributeName='width' to='9'/></video></par>");
  EXPECT_EQ(Smil_AnimateWordsOf(&tree_, ById("vw"))->target, 0u) << "a video is no target";
  EXPECT_EQ(Smil_StartAnimation(&animations_, ById("vw")), 0);
  // Binding and starting check different things: the animateColor gets its target although it may
  // not animate left, and only the start refuses it, leaving no animation behind.
  EXPECT_EQ(Smil_AnimateWordsOf(&tree_, ById("c"))->target, ById("i"));
  EXPECT_EQ(Smil_StartAnimation(&animations_, ById("c")), 0) << "left is for animate only";
  EXPECT_EQ(Smil_AnimationOf(&animations_, ById("c")), nullptr);
  EXPECT_EQ(Smil_StartAnimation(&animations_, ById("w")), 1);
  EXPECT_NE(Smil_AnimationOf(&animations_, ById("w")), nullptr);
}

// soundLevel from 20% to 80% over 6 s sends 20 at the start, 50 after 3 s
// and 80 at the end.
TEST_F(SmilAnimationTest, SoundLevelGoesToThePlugin) {
  Build("", "<audio id='a' src='a.amr'><animate id='s' attributeName='soundLevel' from='20%' "
            "to='80%' dur='6s'/></audio>");
  ASSERT_EQ(Smil_StartAnimation(&animations_, ById("s")), 1);
  RunUntil(7000);
  ASSERT_FALSE(levels_.empty());
  // The first step runs 1 ms after the start, so the clocks in these tests are the elapsed time
  // plus 1.
  EXPECT_EQ(levels_.front(), (std::pair<uint32_t, int32_t>{1, 20}));
  auto at = [&](uint32_t clock) {
    int32_t level = -1;
    for (auto [c, l] : levels_)
      if (c <= clock) level = l;
    return level;
  };
  // 3000 of 6000 ms is half way: 20 + 60 / 2 = 50.
  EXPECT_EQ(at(3001), 50);
  EXPECT_EQ(levels_.back().second, 80);
  // The end is due at 6001; the check allows the last step to come up to 10 ms later.
  EXPECT_LE(levels_.back().first, 6011u);
  EXPECT_TRUE(styles_.empty());
}

// In an img there is no plug-in and the value is no length: the first step
// fails, which stops the presentation.
TEST_F(SmilAnimationTest, SoundLevelOfAnImageFailsAtItsFirstStep) {
  Build("", "<img id='i' src='a.png'><animate id='s' attributeName='soundLevel' to='50%' "
            "dur='2s'/></img>");
  // The start itself succeeds; only the first step, at clock 1, reports the failure.
  ASSERT_EQ(Smil_StartAnimation(&animations_, ById("s")), 1);
  RunUntil(3000);
  EXPECT_TRUE(failed_);
  EXPECT_EQ(now_, 1u);
}

TEST_F(SmilAnimationTest, LengthsAndColoursInterpolate) {
  struct Case {
    const char* animate;
    int32_t property;
    std::map<int32_t, SmilAnimValue> current;
    std::vector<std::pair<uint32_t, int32_t>> expected;  // (clock, value)
  } cases[] = {
      // No from: the left the box has now.
      {"<animate id='x' attributeName='left' to='100' dur='1s'/>", kSmilPropLeft,
       {{kSmilPropLeft, {kSmilPropLeft, kSmilValueLength, 0, 30}}},
       {{1, 30}, {501, 65}, {1001, 100}}},
      {"<animate id='x' attributeName='top' from='10' to='-10' dur='2s'/>", kSmilPropTop, {},
       {{1, 10}, {1001, 0}, {2001, -10}}},
      {"<animateColor id='x' attributeName='backgroundColor' from='#000000' to='#ffffff' "
       "dur='1s'/>",
       kSmilPropBackgroundColor, {}, {{1, 0}, {501, 0x7F7F7F}, {1001, 0xFFFFFF}}},
      // No from, a transparent box, no root-layout: white.
      {"<animate id='x' attributeName='background-color' to='#000000' dur='1s'/>",
       kSmilPropBackgroundColor, {}, {{1, 0xFFFFFF}, {1001, 0}}},
  };
  for (const Case& c : cases) {
    // The framework has already called SetUp once, so each row first ends that state and starts
    // with a new tree. The recordings and the clock are not touched by SetUp and are reset here.
    TearDown();
    SetUp();
    styles_.clear();
    now_ = 0;
    current_ = c.current;
    Build("", std::string("<img id='i' src='a.png'>") + c.animate + "</img>");
    ASSERT_EQ(Smil_StartAnimation(&animations_, ById("x")), 1) << c.animate;
    RunUntil(5000);
    EXPECT_FALSE(failed_);
    for (auto [clock, value] : c.expected)
      EXPECT_EQ(ValueAt(c.property, clock), value) << c.animate << " at " << clock;
    // The animation can still be looked up after its last step; only freezing or removing it takes
    // it away.
    EXPECT_EQ(Smil_AnimationOf(&animations_, ById("x"))->progress, 100) << c.animate;
  }
}

// No from on a transparent box: the start colour is the root-layout's
// background (backgroundColor before background-color), white when it
// names none or a transparent one, or when there is no root-layout.
TEST_F(SmilAnimationTest, ATransparentBoxStartsFromTheRootLayoutBackground) {
  const struct {
    const char* layout;
    int32_t start;
  } cases[] = {
      {"<root-layout backgroundColor='#123456' background-color='#654321'/>", 0x123456},
      {"<root-layout background-color='#654321'/>", 0x654321},
      {"<root-layout/>", 0xFFFFFF},
      {"<root-layout background-color='transparent'/>", 0xFFFFFF},
      {"", 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    TearDown();
    SetUp();
    styles_.clear();
    now_ = 0;
    // current_ is empty in this test, so CurrentValue has no colour to offer and the start depends
    // on the box background and the root-layout.
    Build(std::string("<layout>") + c.layout + "</layout>",
          "<img id='i' src='a.png'><animate id='x' attributeName='background-color' "
          "to='#000000' dur='1s'/></img>");
    ASSERT_EQ(Smil_StartAnimation(&animations_, ById("x")), 1);
    RunUntil(5000);
    EXPECT_EQ(ValueAt(kSmilPropBackgroundColor, 1), c.start);
    EXPECT_EQ(ValueAt(kSmilPropBackgroundColor, 1001), 0);
  }
}

// A target that stops at 70 %: a frozen animation shows its end value, one
// that is removed keeps 70 % until removal puts the base value back.
TEST_F(SmilAnimationTest, FreezeShowsTheEndAndRemovalTheBase) {
  for (bool freeze : {true, false}) {
    TearDown();
    SetUp();
    styles_.clear();
    now_ = 0;
    Build("<layout><region id='r' left='5'/></layout>",
          std::string("<img id='i' src='a.png' region='r'><animate id='x' attributeName='left' "
                      "from='0' to='100' dur='1s' fill='") +
              (freeze ? "freeze" : "remove") + "'/></img>");
    ASSERT_EQ(Smil_StartAnimation(&animations_, ById("x")), 1);
    RunUntil(701);
    // 700 of 1000 ms have passed on the way from 0 to 100.
    EXPECT_EQ(ValueAt(kSmilPropLeft, 701), 70);
    Node("i")->state = kSmilStateIdle;  // the target stops
    // Steps that run from here on meet a stopped target. With freeze the last value sent jumps to
    // 100; with remove nothing newer than 70 is sent.
    RunUntil(2000);
    if (freeze) {
      EXPECT_EQ(styles_.back().value, 100);
      Smil_FreezeAnimation(&animations_, ById("x"));
      EXPECT_EQ(styles_.back().value, 100);
    } else {
      EXPECT_EQ(styles_.back().value, 70);
      EXPECT_EQ(Smil_RemoveAnimation(&animations_, ById("x")), 1);
      // The base is the region's left of 5, neither the from value of 0 nor the 70 shown last.
      EXPECT_EQ(styles_.back().value, 5) << "the region's left comes back";
    }
    EXPECT_EQ(Smil_AnimationOf(&animations_, ById("x")), nullptr);
  }
}

// A target that shows another box (or none) ends the animation of the box
// it left: no value reaches either box after that.
TEST_F(SmilAnimationTest, ABoxThatLeftTheTreeEndsItsAnimation) {
  for (bool boxless : {false, true}) {
    SCOPED_TRACE(boxless);
    TearDown();
    SetUp();
    styles_.clear();
    now_ = 0;
    // SetUp does not reset these flags, and the first pass leaves new_box_ set.
    new_box_ = boxless_ = false;
    Build("", "<img id='i' src='a.png'><animate id='x' attributeName='left' from='0' to='100' "
              "dur='1s'/></img>");
    ASSERT_EQ(Smil_StartAnimation(&animations_, ById("x")), 1);
    RunUntil(301);
    const size_t before = styles_.size();
    EXPECT_EQ(ValueAt(kSmilPropLeft, 301), 30);
    (boxless ? boxless_ : new_box_) = true;
    // The next step finds that BoxInTree no longer holds for the box the animation started with.
    // It ends without a restyle and without counting as a failure, so the number of records stays
    // as it was.
    RunUntil(2000);
    EXPECT_EQ(styles_.size(), before);
    EXPECT_FALSE(failed_);
  }
}

// Values at the very start: a width from 50 that begins at 0 sizes the
// first show; one that begins at 1 s does not.
TEST_F(SmilAnimationTest, BeginValuesTakeEffectAtTheFirstShow) {
  struct Case {
    const char* children;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (property, value)
  } cases[] = {
      {"<animate attributeName='width' from='50' to='90' dur='2s'/>", {{kSmilPropWidth, 50}}},
      {"<animate attributeName='width' begin='1s' from='50' to='90'/>", {}},
      {"<animate attributeName='width' to='90'/><animate attributeName='left' from='7' to='9'/>",
       {{kSmilPropLeft, 7}}},
      {"<animateColor attributeName='backgroundColor' from='#00ff00' to='red'/>"
       "<animate attributeName='top' begin='0s' from='3' to='4'/>",
       {{kSmilPropTop, 3}, {kSmilPropBackgroundColor, 0x00FF00}}},
      {"<animateColor attributeName='background-color' from='#00ff00' to='red'/>", {}},
      // An attribute the table does not name ends the search.
      {"<animate attributeName='color' to='red'/><animate attributeName='left' from='7' to='9'/>",
       {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    styles_.clear();
    Build("", std::string("<img id='i' src='a.png'>") + c.children + "</img>");
    // No animation is started and the clock does not run: the values come straight from the
    // attributes. The call returns 1 even when there is nothing to apply.
    EXPECT_EQ(Smil_ApplyInitialValues(&animations_, ById("i")), 1);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const auto& s : styles_) got.push_back({s.property, s.value});
    // The vectors are compared whole, so the order of the values counts as well.
    EXPECT_EQ(got, c.expected) << c.children;
  }
}

}  // namespace
