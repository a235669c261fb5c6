// Presentations built from SMIL text and played on a test clock: what is
// shown, removed and frozen when, for sequences, parallel groups, repeats,
// fills and end values.
#include "smil/lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

struct Player {
  SmilPresentation presentation;
  DomTree* tree = nullptr;
  uint32_t now = 0;
  int32_t armed = -1;
  std::vector<std::string> log;  // "t=2000 show b"
  bool ended = false;
  std::string leave_at;  // the element whose begin leaves the presentation
  std::vector<std::string> moved;  // "y 1500": an end set 1500 ms ahead
  std::set<std::string> raised;    // elements whose begin and end the owner raises

  std::string Name(CellRef element) {
    int32_t offset = 0, length = 0;
    if (Doc_GetAttribute(tree, element, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length))
      return std::string(Doc_TextBase(tree) + offset, size_t(length));
    NameText name{"?", 1};
    Smil_ElementInfo(Doc_NodePayload(tree, element), &name);
    return std::string(name.text, size_t(name.length));
  }
  void Note(const char* what, CellRef element) {
    log.push_back("t=" + std::to_string(now) + " " + what + " " + Name(element));
  }
};

// The timeline's callbacks get the presentation; its hooks' context is the Player.
Player* Of(void* presentation) {
  return static_cast<Player*>(static_cast<SmilPresentation*>(presentation)->hooks.context);
}
uint32_t Now(void* presentation) { return Of(presentation)->now; }
void Arm(void* presentation, const SmilEvent* first, int32_t delay) {
  Of(presentation)->armed = first != nullptr ? delay : -1;
}
int Show(void* context, CellRef e) {
  static_cast<Player*>(context)->Note("show", e);
  return 1;
}
void Remove(void* context, CellRef e) { static_cast<Player*>(context)->Note("remove", e); }
void Freeze(void* context, CellRef e) { static_cast<Player*>(context)->Note("freeze", e); }
// The owner raises begins and ends of the elements named in `raised`
// through its page; the presentation triggers the rest itself.
int Fire(void* context, CellRef e, int32_t code) {
  auto* p = static_cast<Player*>(context);
  if (p->raised.count(p->Name(e)) == 0) return 0;
  p->Note(code == kSmilCodeBegin ? "raise begin" : "raise end", e);
  return 1;
}
void Ended(void* context) {
  auto* p = static_cast<Player*>(context);
  p->ended = true;
  p->log.push_back("t=" + std::to_string(p->now) + " ended");
}
int32_t Media(void*, CellRef) { return kSmilMediaNone; }
int Begun(void* context, CellRef e) {
  auto* p = static_cast<Player*>(context);
  if (p->leave_at.empty() || p->Name(e) != p->leave_at) return kSmilBegunGoOn;
  p->Note("leave", e);
  return kSmilBegunLeft;
}

int EndMoved(void* context, CellRef e, int32_t remaining) {
  auto* p = static_cast<Player*>(context);
  p->moved.push_back(p->Name(e) + " " + std::to_string(remaining));
  return 1;
}

int FileInto(void* presentation, CellRef element, int32_t attr, const SmilTimeValue* value,
             const char*, int32_t) {
  return Smil_FileDependent(static_cast<SmilPresentation*>(presentation), element, attr, value);
}

void ReadTiming(DomTree* tree, CellRef node, SmilPresentation* presentation) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    SmilTimingRegistrar registrar{presentation, FileInto};
    Smil_ReadElementTiming(tree, c, kSmilIndefinite, &registrar);
    static_cast<SmilNode*>(Doc_NodePayload(tree, c))->state = kSmilStateIdle;
    ReadTiming(tree, c, presentation);
  }
}

class SmilLifecycleTest : public testing::Test {
 protected:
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
    Smil_TermPresentation(&player_.presentation);
    Doc_TermTree(&tree_);
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }

  // Builds the body text into a presentation and plays it until `until`
  // ms, stepping the clock to each armed due time (and running the format
  // step's maintenance after each run).
  std::vector<std::string> Play(const std::string& body, uint32_t until) {
    const std::string text = "<smil><body>" + body + "</body></smil>";
    SmilBuilder builder;
    EXPECT_EQ(Smil_BuilderBegin(&builder, &tree_, &registry_, &source_, nullptr, "s.smil"), 1);
    EXPECT_EQ(Smil_BuilderFeed(&builder, text.data(), int32_t(text.size()), 1), SMIL_FEED_DONE);
    Smil_BuilderEnd(&builder);
    player_.tree = &tree_;
    SmilTimeline timeline{nullptr, 0, nullptr, Now, Arm};
    SmilLifecycleHooks hooks{&player_, Show,  Remove,  Freeze, Fire,
                             Ended,    Media, nullptr, Begun,  EndMoved};
    Smil_InitPresentation(&player_.presentation, &tree_, timeline, hooks);
    ReadTiming(&tree_, tree_.store.root, &player_.presentation);
    EXPECT_EQ(Smil_StartBody(&player_.presentation), 1);
    return RunTo(until);
  }
  // Plays on until `until` ms.
  std::vector<std::string> RunTo(uint32_t until) {
    for (int guard = 0; guard < 1000 && !player_.ended; ++guard) {
      Smil_RunEvents(&player_.presentation, 50);
      if (player_.presentation.format_requested) {
        Smil_FinishEndedContainers(&player_.presentation);
        continue;
      }
      if (player_.armed < 0 || player_.now + uint32_t(player_.armed) > until) break;
      player_.now += uint32_t(player_.armed);
    }
    EXPECT_EQ(player_.presentation.failed, 0);
    player_.now = std::max(player_.now, until);
    return player_.log;
  }

  VocabularyRegistry registry_{};
  DomSettings settings_{};
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_{};
  DomTree tree_{};
  Player player_;
};

using Log = std::vector<std::string>;

TEST_F(SmilLifecycleTest, ASequenceShowsOneItemAfterAnother) {
  Log log = Play("<seq><img id='a' src='a' dur='2s'/><img id='b' src='b' dur='2s'/>"
                 "<img id='c' src='c' dur='2s'/></seq>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=2000 remove a", "t=2000 show b", "t=4000 remove b",
                      "t=4000 show c", "t=6000 remove c", "t=6000 ended"}));
}

// Animations inside media begin with their media (at their own offsets)
// and end by their own timing or with their media.
TEST_F(SmilLifecycleTest, AnimationsBeginWithTheirMedia) {
  Log log = Play("<seq><img id='a' src='a' dur='2s'>"
                 "<animate id='x' attributeName='left' to='5' dur='1s'/>"
                 "<animate id='y' attributeName='top' to='5' begin='0.5s' dur='1s' fill='freeze'/>"
                 "</img></seq>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 show x", "t=500 show y", "t=1000 remove x",
                      "t=1500 freeze y", "t=2000 remove y", "t=2000 remove a", "t=2000 ended"}));
}

// A repeating image animates again in every iteration, not in its first
// only: its animations are removed with the iteration and begun anew.
TEST_F(SmilLifecycleTest, AnimationsBeginAgainWhenTheirMediaRepeats) {
  Log log = Play(
      "<seq><img id='a' src='a' dur='2s' repeatCount='2'>"
      "<animate id='x' attributeName='left' to='5' dur='1s'/>"
      "</img></seq>",
      60000);
  EXPECT_EQ(log,
            (Log{"t=0 show a", "t=0 show x", "t=1000 remove x", "t=2000 remove a", "t=2000 show a",
                 "t=2000 show x", "t=3000 remove x", "t=4000 remove a", "t=4000 ended"}));
}

// An animate element that begins again while it runs starts over: one
// without a from value that freezes keeps the value it reached (frozen
// first), then each goes and is shown anew.
TEST_F(SmilLifecycleTest, AnAnimateThatBeginsAgainStartsOver) {
  Log log = Play(
      "<par><img id='a' src='a' dur='5s'>"
      "<animate id='x' attributeName='left' to='5' begin='0s;b.begin' dur='3s' fill='freeze'/>"
      "<animate id='y' attributeName='top' from='1' to='5' begin='0s;b.begin' dur='3s'/>"
      "</img><img id='b' src='b' begin='1s' dur='1s'/></par>",
      60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 show x", "t=0 show y", "t=1000 show b", "t=1000 freeze x",
                      "t=1000 remove x", "t=1000 show x", "t=1000 remove y", "t=1000 show y",
                      "t=2000 remove b", "t=4000 freeze x", "t=4000 remove y", "t=5000 remove x",
                      "t=5000 remove a", "t=5000 ended"}));
}

TEST_F(SmilLifecycleTest, AFrozenItemGoesWhenTheNextBegins) {
  Log log = Play("<seq><img id='a' src='a' dur='1s' fill='freeze'/><img id='b' src='b' dur='1s'/>"
                 "</seq>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=1000 freeze a", "t=1000 show b", "t=1000 remove a",
                      "t=2000 remove b", "t=2000 ended"}));
}

TEST_F(SmilLifecycleTest, AParEndsAfterItsLastChildThenTheSequenceGoesOn) {
  Log log = Play("<seq><par><img id='a' src='a' dur='1s'/><img id='b' src='b' dur='2s'/></par>"
                 "<img id='c' src='c' dur='1s'/></seq>",
                 60000);
  // The par froze (it has no timing of its own) and goes when c begins.
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 show b", "t=1000 remove a", "t=2000 remove b",
                      "t=2000 show c", "t=2000 remove par", "t=3000 remove c", "t=3000 ended"}));
}

TEST_F(SmilLifecycleTest, ABeginAfterItsEndIsNeverScheduled) {
  Log log = Play("<par dur='8s'><img id='a' src='a' begin='5s' end='3s'/>"
                 "<img id='b' src='b' begin='1s' dur='1s'/></par>",
                 60000);
  EXPECT_EQ(log, (Log{"t=1000 show b", "t=2000 remove b", "t=8000 remove par", "t=8000 ended"}));
}

TEST_F(SmilLifecycleTest, AFractionalRepeatCountCutsTheLastIteration) {
  Log log = Play("<seq><img id='a' src='a' dur='2s' repeatCount='1.5'/>"
                 "<img id='b' src='b' dur='1s'/></seq>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=2000 remove a", "t=2000 show a", "t=3000 remove a",
                      "t=3000 show b", "t=4000 remove b", "t=4000 ended"}));
}

// An indefinite repeat count keeps repeating until the parent ends; an
// element ended by its end value is not begun again by a later value; the
// children of a sequence take only offsets, so an "indefinite" begin there
// leaves the begin unspecified and the sequence goes on.
TEST_F(SmilLifecycleTest, RepeatsEndValuesAndIndefiniteBeginsKeepTheirLimits) {
  struct Case {
    const char* body;
    Log log;  // by 20 s
    bool ended;
  };
  const Case cases[] = {
      {"<par dur='7s'><img id='a' src='a' dur='2s' repeatCount='indefinite'/></par>",
       {"t=0 show a", "t=2000 remove a", "t=2000 show a", "t=4000 remove a", "t=4000 show a",
        "t=6000 remove a", "t=6000 show a", "t=7000 remove a", "t=7000 remove par", "t=7000 ended"},
       true},
      {"<par dur='10s'><img id='x' src='a' dur='1s'/>"
       "<img id='y' src='b' begin='0s;x.end+2s' end='2s'/></par>",
       {"t=0 show x", "t=0 show y", "t=1000 remove x", "t=2000 remove y", "t=10000 remove par",
        "t=10000 ended"},
       true},
      // An end event that came before its element began ends nothing of
      // it: the element shows for its whole duration.
      {"<par dur='10s'><img id='x' src='a' dur='1s'/><img id='z' src='c' begin='3s' dur='1s'/>"
       "<img id='y' src='b' begin='z.begin' end='x.end' dur='5s'/></par>",
       {"t=0 show x", "t=1000 remove x", "t=3000 show z", "t=3000 show y", "t=4000 remove z",
        "t=8000 remove y", "t=10000 remove par", "t=10000 ended"},
       true},
      // One that came before the element's seq reached it does nothing.
      {"<par><img id='x' src='x' dur='1s'/><seq><img id='a' src='a' dur='3s'/>"
       "<img id='b' src='b' end='x.end' dur='2s'/></seq></par>",
       {"t=0 show x", "t=0 show a", "t=1000 remove x", "t=3000 remove a", "t=3000 show b",
        "t=5000 remove b", "t=5000 ended"},
       true},
      {"<seq><img id='a' src='a' begin='indefinite' dur='1s'/>"
       "<img id='b' src='b' begin='indefinite' dur='1s'/></seq>",
       {"t=0 show a", "t=1000 remove a", "t=1000 show b", "t=2000 remove b", "t=2000 ended"},
       true},
  };
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      TearDown();
      SetUp();
      player_ = Player{};
    }
    first = false;
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Play(c.body, 20000), c.log);
    EXPECT_EQ(player_.ended, c.ended);
  }
}

TEST_F(SmilLifecycleTest, AnEndOffsetCutsTheElement) {
  Log log = Play("<par><img id='a' src='a' dur='5s' end='2s'/></par>", 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=2000 remove a", "t=2000 ended"}));
}

TEST_F(SmilLifecycleTest, ValuesWaitForOtherElements) {
  // y begins 1 s after x ends; z runs from x's begin to y's begin; w waits
  // for an element that never begins.
  Log log = Play("<par><img id='x' src='a' dur='2s'/><img id='y' src='b' begin='x.end+1s' "
                 "dur='1s'/><img id='z' src='c' begin='x.begin' end='y.begin'/>"
                 "<img id='w' src='d' begin='nobody.end' dur='1s'/></par>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show x", "t=0 show z", "t=2000 remove x", "t=3000 show y",
                      "t=3000 remove z", "t=4000 remove y"}));
  EXPECT_FALSE(player_.ended);  // the par waits for w
}

// An end value with an offset tells where the end went (a pending transOut
// moves with it); one without an offset ends at once and moves nothing.
TEST_F(SmilLifecycleTest, AnEndSetByAnEventWithAnOffsetIsReported) {
  Log log = Play(
      "<par><img id='x' src='a' dur='2s'/><img id='y' src='b' dur='10s' "
      "end='x.end+1500ms'/><img id='z' src='c' dur='10s' end='x.end'/></par>",
      60000);
  EXPECT_EQ(player_.moved, (std::vector<std::string>{"y 1500"}));
  EXPECT_EQ(log, (Log{"t=0 show x", "t=0 show y", "t=0 show z", "t=2000 remove x",
                      "t=2000 remove z", "t=3500 remove y", "t=3500 ended"}));
}

// Values wait for key presses: letters in either case, digits, "*" and "#";
// other punctuation is never waited for. A key begins or ends its element
// at the press, each time it is pressed while the element waits.
TEST_F(SmilLifecycleTest, KeyPressesBeginAndEndTheirElements) {
  Log log = Play("<par dur='20s'><img id='a' src='a' begin='accesskey(a)' end='accesskey(*)'/>"
                 "<img id='b' src='b' begin='accesskey(B)' dur='1s'/>"
                 "<img id='c' src='c' begin='accesskey(!)' dur='1s'/>"
                 "<img id='d' src='d' begin='accesskey(7);accesskey(#)' dur='1s'/></par>",
                 1000);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(Smil_WaitsForKeys(&player_.presentation), 1);
  struct Press {
    int32_t key;
    uint32_t until;
  };
  for (const Press& press : {Press{'A', 2000}, Press{'b', 3500}, Press{'!', 4000},
                             Press{'#', 4500}, Press{'*', 6000}, Press{'7', 8000}}) {
    ASSERT_EQ(Smil_KeyPressed(&player_.presentation, press.key), 1);
    log = RunTo(press.until);
  }
  EXPECT_EQ(log, (Log{"t=1000 show a", "t=2000 show b", "t=3000 remove b", "t=4000 show d",
                      "t=4500 remove a", "t=5000 remove d", "t=6000 show d", "t=7000 remove d"}));
}

TEST_F(SmilLifecycleTest, ElementsWaitingForEachOthersBeginsDoNotLoop) {
  Log log = Play("<par><img id='a' src='x' begin='0s;b.begin' dur='1s'/>"
                 "<img id='b' src='y' begin='a.begin' dur='1s'/></par>",
                 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 show b", "t=1000 remove a", "t=1000 remove b",
                      "t=1000 ended"}));
}

TEST_F(SmilLifecycleTest, MaxCutsAndMinHoldsTheEnd) {
  Log log = Play("<par><img id='a' src='a' dur='5s' max='2s'/>"
                 "<img id='b' src='b' dur='1s' min='3s'/></par>",
                 60000);
  // b's media go at its simple end; the par waits for b's min limit.
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 show b", "t=1000 remove b", "t=2000 remove a",
                      "t=3000 ended"}));
}

TEST_F(SmilLifecycleTest, ElementsOfNoDurationWaitingForEachOtherStop) {
  // a and b take no time and begin each other: the clock does not move.
  Log log = Play("<par dur='1s'><img id='a' src='x' begin='0s;b.begin' fill='remove'/>"
                 "<img id='b' src='y' begin='a.begin' fill='remove'/></par>",
                 60000);
  EXPECT_EQ(log.back(), "t=1000 ended");
  EXPECT_LE(player_.presentation.triggered_begins, 4096);
}

TEST_F(SmilLifecycleTest, AContainerWhoseIterationTakesNoTimeDoesNotRepeat) {
  Log log = Play("<seq repeatDur='indefinite'><img id='a' src='a'/></seq>", 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=0 freeze a", "t=0 remove a", "t=0 ended"}));
}

TEST_F(SmilLifecycleTest, AContainerRepeatsItsChildren) {
  Log log = Play("<seq repeatCount='2'><img id='a' src='a' dur='1s'/></seq>", 60000);
  EXPECT_EQ(log, (Log{"t=0 show a", "t=1000 remove a", "t=1000 show a", "t=2000 remove a",
                      "t=2000 ended"}));
}

// A begin that leaves the presentation (its `a` follows its link) does
// nothing more: the frozen item before stays (else it goes, as with any
// item), and a childless `a` does not end (the sequence waits); what was
// scheduled runs until the frame leaves.
TEST_F(SmilLifecycleTest, ABeginThatLeavesThePresentationEndsItsWork) {
  struct Case {
    const char* body;
    const char* leave_at;
    Log log;
  };
  const Case cases[] = {
      {"<seq><img id='a' src='a' dur='1s' fill='freeze'/>"
       "<a href='x'><img id='b' src='b' dur='1s'/></a></seq>",
       "b",
       {"t=0 show a", "t=1000 freeze a", "t=1000 show b", "t=1000 leave b", "t=2000 remove b",
        "t=2000 ended"}},
      {"<seq><img id='a' src='a' dur='1s'/><a id='l' href='x'/><img id='c' src='c' dur='1s'/>"
       "</seq>",
       "l",
       {"t=0 show a", "t=1000 remove a", "t=1000 leave l"}},
      {"<seq><img id='a' src='a' dur='1s' fill='freeze'/>"
       "<a href='x'><img id='b' src='b' dur='1s'/></a></seq>",
       "",
       {"t=0 show a", "t=1000 freeze a", "t=1000 show b", "t=1000 remove a", "t=2000 remove b",
        "t=2000 ended"}},
      {"<seq><img id='a' src='a' dur='1s'/><a id='l' href='x'/><img id='c' src='c' dur='1s'/>"
       "</seq>",
       "",
       {"t=0 show a", "t=1000 remove a", "t=1000 show c", "t=2000 remove c", "t=2000 ended"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    if (!first) {  // a fresh tree and player for each
      TearDown();
      SetUp();
      player_ = Player{};
    }
    first = false;
    player_.leave_at = c.leave_at;
    EXPECT_EQ(Play(c.body, 60000), c.log);
  }
}

// The element with the id, 0 none.
CellRef FindById(DomTree* tree, CellRef node, const std::string& id) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    int32_t offset = 0, length = 0;
    if (Doc_GetAttribute(tree, c, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length) &&
        offset >= 0 && std::string(Doc_TextBase(tree) + offset, size_t(length)) == id)
      return c;
    if (CellRef found = FindById(tree, c, id)) return found;
  }
  return 0;
}

// Values waiting for a tap (activation), focus in or focus out on an
// element: they are found by the element's id, listen at the `a` around it
// when there is one, make it focusable unless it is a sound, and begin or
// end their elements (after their offsets) when the event comes.
TEST_F(SmilLifecycleTest, UserEventsBeginAndEndTheirElements) {
  struct Case {
    const char* body;
    const char* on;          // the element the user acts on
    const char* target;      // the element whose box hears the events, "" none
    int focusable;
    std::vector<int32_t> codes;  // the events waited for, in document order
    int32_t event;           // the event that comes at 1 s
    Log log;                 // by 10 s
  };
  const Case cases[] = {
      {"<img id='x' src='a' dur='20s'/><img id='y' src='b' begin='x.activateEvent' dur='1s'/>",
       "x", "x", 1, {kSmilCodeActivate}, kSmilCodeActivate,
       {"t=0 show x", "t=1000 show y", "t=2000 remove y"}},
      {"<img id='x' src='a' dur='20s'/>"
       "<img id='y' src='b' begin='x.focusInEvent+1s' dur='1s'/>",
       "x", "x", 1, {kSmilCodeFocusIn}, kSmilCodeFocusIn,
       {"t=0 show x", "t=2000 show y", "t=3000 remove y"}},
      {"<img id='x' src='a' dur='20s'/>"
       "<img id='y' src='b' dur='5s' end='x.focusOutEvent' fill='remove'/>",
       "x", "x", 1, {kSmilCodeFocusOut}, kSmilCodeFocusOut,
       {"t=0 show x", "t=0 show y", "t=1000 remove y"}},
      // Another event than the one waited for does nothing.
      {"<img id='x' src='a' dur='20s'/><img id='y' src='b' begin='x.activateEvent' dur='1s'/>",
       "x", "x", 1, {kSmilCodeActivate}, kSmilCodeFocusIn, {"t=0 show x"}},
      {"<a id='l' href='u'><img id='x' src='a' dur='20s'/></a>"
       "<img id='y' src='b' begin='x.activateEvent' end='x.focusOutEvent' dur='5s'/>",
       "x", "l", 1, {kSmilCodeActivate, kSmilCodeFocusOut}, kSmilCodeActivate,
       {"t=0 show x", "t=1000 show y", "t=6000 remove y"}},
      {"<audio id='s' src='s' dur='20s'/><img id='y' src='b' begin='s.activateEvent' dur='1s'/>",
       "s", "s", 0, {kSmilCodeActivate}, kSmilCodeActivate,
       {"t=0 show s", "t=1000 show y", "t=2000 remove y"}},
      // Values waiting for begins and ends listen too, but take no focus.
      {"<img id='x' src='a' dur='20s'/><img id='y' src='b' begin='x.begin' dur='1s'/>", "x", "x",
       0, {kSmilCodeBegin}, kSmilCodeActivate, {"t=0 show x", "t=0 show y", "t=1000 remove y"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    if (!first) {  // a fresh tree and player for each
      TearDown();
      SetUp();
      player_ = Player{};
    }
    first = false;
    Play(std::string("<par dur='20s'>") + c.body + "</par>", 1000);
    const CellRef on = FindById(&tree_, tree_.store.root, c.on);
    ASSERT_NE(on, 0u);
    SmilUserEvents events;
    const int found = Smil_UserEventsOf(&player_.presentation, on, &events);
    EXPECT_EQ(found, c.codes.empty() ? 0 : 1);
    EXPECT_EQ(events.target, *c.target ? FindById(&tree_, tree_.store.root, c.target) : 0u);
    EXPECT_EQ(events.focusable, c.focusable);
    std::vector<int32_t> codes;
    for (const SmilDependent& d : events.dependents) {
      codes.push_back(d.code);
      if (d.code == c.event) {
        ASSERT_EQ(Smil_TriggerDependent(&player_.presentation, d), 1);
      }
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(RunTo(10000), c.log);
  }
}

// A begin or end the owner raises through its page reaches the waiting
// values from there (the page delivers it as a user event); the
// presentation triggers them itself only for the elements it cannot raise.
TEST_F(SmilLifecycleTest, RaisedBeginsAndEndsAreLeftToThePage) {
  struct Case {
    std::set<std::string> raised;
    Log log;  // by 10 s
  };
  const Case cases[] = {
      {{}, {"t=0 show x", "t=1000 remove x", "t=1000 show y", "t=3000 remove y"}},
      {{"x"},
       {"t=0 show x", "t=0 raise begin x", "t=1000 raise end x", "t=1000 remove x"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      TearDown();
      SetUp();
      player_ = Player{};
    }
    first = false;
    player_.raised = c.raised;
    Play("<par dur='20s'><img id='x' src='a' dur='1s'/>"
         "<img id='y' src='b' begin='x.end' dur='2s'/></par>",
         0);
    EXPECT_EQ(RunTo(10000), c.log);
  }
}

// Media whose fill is remove are not shown at all when they would show for
// less than a millisecond; others are (a frozen one shows its last state).
TEST_F(SmilLifecycleTest, MediaOfNoTimeWithFillRemoveAreNotShown) {
  struct Case {
    const char* img;
    int shows;
  };
  const Case cases[] = {
      {"<img id='x' src='a' dur='2s' fill='remove'/>", 1},
      {"<img id='x' src='a' dur='0s' fill='remove'/>", 0},
      {"<img id='x' src='a' dur='0s' fill='freeze'/>", 1},
      {"<img id='x' src='a' begin='2s' end='1s' dur='5s' fill='remove'/>", 0},
      {"<img id='x' src='a' dur='5s' max='0s' fill='remove'/>", 0},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.img);
    if (!first) {  // a fresh tree and player for each
      TearDown();
      SetUp();
      player_ = Player{};
    }
    first = false;
    Play(std::string("<par dur='10s'>") + c.img + "</par>", 0);
    const CellRef x = FindById(&tree_, tree_.store.root, "x");
    ASSERT_NE(x, 0u);
    EXPECT_EQ(Smil_ShowsAtAll(&player_.presentation, x), c.shows);
  }
}

}  // namespace
