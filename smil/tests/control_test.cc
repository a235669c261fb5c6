// Player control over presentations played on a test clock: the items of
// the body, commands that step, replay and jump among them, the jump
// that waits for the start, and the head's meta contents.
#include "smil/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "markup/vocab_nodes.h"
#include "smil/builder.h"
#include "smil/node.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

// Drives the SMIL control functions on a clock moved by hand and checks their effect through a
// text log. The presentation's hooks and the control ops both carry a Player as context, so show,
// remove, scroll and focus calls end up as lines in one log. The fixture parses markup into a
// tree, files each element's timing and hooks the presentation to the clock. Build must come
// first; a test then starts the body or runs a command, and calls Step so that due events take
// effect before it reads the log. Taking the log empties it, so a check sees just what happened
// since the last take.
struct Player {
  SmilPresentation presentation;
  DomTree* tree = nullptr;
  uint32_t now = 0;
  // Delay in ms to the next event, counted from the clock at the time of the Arm call; -1 means
  // that no event waits, which ends the loop in Step.
  int32_t armed = -1;
  // Reported to the control code through RunState. With 5 the commands act; with 3 they are taken
  // but dropped.
  int32_t run_state = 5;
  std::vector<std::string> log;  // "show b", "remove b", "scroll 3,4", "focus 2"
  int restarts = 0;

  // The id is a span of the document's text, not a terminated string, so it is copied out by
  // length.
  std::string Name(CellRef element) {
    int32_t offset = 0, length = 0;
    if (Doc_GetAttribute(tree, element, nullptr, SMIL_ATTR_ID, VOCAB_SMIL, &offset, &length))
      return std::string(Doc_TextBase(tree) + offset, size_t(length));
    return "?";
  }
};

// Timeline callbacks receive the presentation, while lifecycle hooks receive the Player itself.
// This gets from the one to the other through hooks.context, which Build sets.
Player* Of(void* presentation) {
  return static_cast<Player*>(static_cast<SmilPresentation*>(presentation)->hooks.context);
}
uint32_t Now(void* presentation) { return Of(presentation)->now; }
void Arm(void* presentation, const SmilEvent* first, int32_t delay) {
  Of(presentation)->armed = first != nullptr ? delay : -1;
}
int Show(void* context, CellRef e) {
  auto* p = static_cast<Player*>(context);
  p->log.push_back("show " + p->Name(e));
  return 1;
}
// Containers are left out of the log, so the end of the par 'a' reads as "remove a1", "remove a2"
// with no line for 'a'.
void Remove(void* context, CellRef e) {
  auto* p = static_cast<Player*>(context);
  if (Smil_IsMediaKind(Smil_NodeKind(p->tree, e))) p->log.push_back("remove " + p->Name(e));
}
void Freeze(void*, CellRef) {}
int Fire(void*, CellRef, int32_t) { return 0; }
void Ended(void*) {}
int32_t Media(void*, CellRef) { return kSmilMediaNone; }

int FileInto(void* presentation, CellRef element, int32_t attr, const SmilTimeValue* value,
             const char*, int32_t) {
  return Smil_FileDependent(static_cast<SmilPresentation*>(presentation), element, attr, value);
}

// Walks depth first and files a parent's timing before its children's. The node passed in is not
// read itself, and nodes that are not elements are skipped.
void ReadTiming(DomTree* tree, CellRef node, SmilPresentation* presentation) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    SmilTimingRegistrar registrar{presentation, FileInto};
    Smil_ReadElementTiming(tree, c, kSmilIndefinite, &registrar);
    // Restart walks the tree again, so this also returns every element to idle for the new run.
    static_cast<SmilNode*>(Doc_NodePayload(tree, c))->state = kSmilStateIdle;
    ReadTiming(tree, c, presentation);
  }
}

int32_t RunState(void* player) { return static_cast<Player*>(player)->run_state; }
int Restart(void* player) {
  auto* p = static_cast<Player*>(player);
  ++p->restarts;
  // The reset must come before ReadTiming, which files into this same presentation. The tree is
  // kept, so the markup is not parsed again.
  Smil_ResetPresentation(&p->presentation);
  ReadTiming(p->tree, p->tree->store.root, &p->presentation);
  return 1;
}
void ScrollTo(void* player, int32_t x, int32_t y) {
  static_cast<Player*>(player)->log.push_back("scroll " + std::to_string(x) + "," +
                                              std::to_string(y));
}
void Focus(void* player, int32_t position) {
  static_cast<Player*>(player)->log.push_back("focus " + std::to_string(position));
}

// Three items of 10 s each; the first a par of two images.
constexpr const char* kItems =
    "<par id='a'><img id='a1' src='x' dur='10s'/><img id='a2' src='x' dur='10s'/></par>"
    "<img id='b' src='x' dur='10s'/><img id='c' src='x' dur='10s'/>";

class SmilControlTest : public testing::Test {
 protected:
  // Later steps are handed what earlier ones set up: the settings take the registry, the token
  // source the tokenizer, the tree the settings.
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&settings_, &registry_);
    Xml_TokenizerInitXml(&tokenizer_);
    Xml_InitTokenSource(&source_, &tokenizer_.base);
    Doc_InitTree(&tree_, Smil_NodeRecordSize);
    Doc_SetDomSettings(&tree_, &settings_);
  }
  // The presentation goes before the tree it was given, and the tree before its settings.
  void TearDown() override {
    Smil_TermPresentation(&player_.presentation);
    Doc_TermTree(&tree_);
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }

  void Build(const std::string& body, const std::string& head = "") {
    const std::string text = "<smil>" + head + "<body>" + body + "</body></smil>";
    SmilBuilder builder;
    ASSERT_EQ(Smil_BuilderBegin(&builder, &tree_, &registry_, &source_, nullptr, "s.smil"), 1);
    ASSERT_EQ(Smil_BuilderFeed(&builder, text.data(), int32_t(text.size()), 1), SMIL_FEED_DONE);
    Smil_BuilderEnd(&builder);
    player_.tree = &tree_;
    SmilTimeline timeline{nullptr, 0, nullptr, Now, Arm};
    SmilLifecycleHooks hooks{&player_, Show,  Remove,  Freeze,  Fire,
                             Ended,    Media, nullptr, nullptr, nullptr};
    Smil_InitPresentation(&player_.presentation, &tree_, timeline, hooks);
    // Walks the finished tree, so it has to follow both the parse and the set-up of the
    // presentation it files into.
    ReadTiming(&tree_, tree_.store.root, &player_.presentation);
  }
  // Step(0) runs what is due at once, so the first item's show lines are in the log when Start
  // returns.
  void Start() { ASSERT_EQ(Smil_StartBody(&player_.presentation), 1); Step(0); }
  // Runs what is due by `ms` from now.
  void Step(uint32_t ms) {
    const uint32_t until = player_.now + ms;
    // Each round runs the due events, then moves the clock by exactly the armed delay, so events
    // run at their own times and may arm others. From 0 with 10000 armed, Step(3000) breaks at
    // once, as 10000 is past 3000. The guard ends the loop should events keep arming a zero delay.
    for (int guard = 0; guard < 100; ++guard) {
      Smil_RunEvents(&player_.presentation, 50);
      if (player_.armed < 0 || player_.now + uint32_t(player_.armed) > until) break;
      player_.now += uint32_t(player_.armed);
    }
    // The clock lands on the target even when the last event came earlier, so successive steps add
    // up.
    player_.now = until;
  }
  int Run(int32_t command, int32_t index = 0) {
    block_.command = command;
    block_.index = index;
    // Marks the block as holding a command; the tests expect it back at 0 after the run, whether
    // the command was obeyed or not.
    block_.pending = 1;
    return Smil_RunCommand(&block_, &player_.presentation, Ops());
  }
  SmilControlOps Ops() { return {&player_, RunState, Restart, nullptr, ScrollTo, Focus}; }
  int32_t Current() { return Smil_CurrentItemOf(&player_.presentation); }
  std::vector<std::string> TakeLog() { return std::exchange(player_.log, {}); }

  VocabularyRegistry registry_{};
  DomSettings settings_{};
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_{};
  DomTree tree_{};
  Player player_;
  SmilCommandBlock block_{};
};

using Log = std::vector<std::string>;

TEST_F(SmilControlTest, TheBodysChildrenAreTheItems) {
  Build(kItems);
  EXPECT_EQ(Smil_ItemCountOf(&tree_), 3);
  EXPECT_EQ(player_.Name(Smil_ItemAt(&tree_, 2)), "c");
  EXPECT_EQ(Smil_ItemAt(&tree_, 3), 0u);
  EXPECT_EQ(Smil_ItemAt(&tree_, -1), 0u);
  EXPECT_EQ(Current(), 0) << "before any began: the first item";
  // The first child of 'a' is a1 and the next link leads to a2, whose top-level item is the par
  // 'a' around it.
  const CellRef a2 = Coll_TreeLinks(&tree_.store, Smil_ItemAt(&tree_, 0))->first_child;
  EXPECT_EQ(player_.Name(Smil_TopLevelItem(&tree_, Coll_TreeLinks(&tree_.store, a2)->next)), "a");
}

TEST_F(SmilControlTest, AnEmptyBodyHasNoCurrentItem) {
  Build("");
  EXPECT_EQ(Smil_ItemCountOf(&tree_), 0);
  // With no items the index is -1, unlike the 0 given before the start when items exist.
  EXPECT_EQ(Current(), -1);
  EXPECT_EQ(Run(kSmilCmdNext), 0);
}

// Each row runs one command on the presentation where the rows before
// left it.
TEST_F(SmilControlTest, CommandsStepAmongTheItems) {
  Build(kItems);
  Start();
  EXPECT_EQ(TakeLog(), (Log{"show a1", "show a2"}));
  struct Row {
    int32_t command, index;
    int answer;
    int32_t current;
    Log log;
  };
  // The current item goes 0, 1, 2, stays at 2 for the two refused rows, then 1, 0, 0 and 0. Moving
  // or adding a row changes what the later ones must expect. The last row shows that an unknown
  // command answers 0 and changes nothing.
  const Row rows[] = {
      {kSmilCmdPrevious, 0, 0, 0, {}},  // nothing before the first item
      {kSmilCmdNext, 0, 1, 1, {"remove a1", "remove a2", "show b"}},
      {kSmilCmdNext, 0, 1, 2, {"remove b", "show c"}},
      {kSmilCmdNext, 0, 0, 2, {}},  // nothing after the last item
      {kSmilCmdItem, 5, 0, 2, {}},
      {kSmilCmdPrevious, 0, 1, 1, {"remove c", "show b"}},
      {kSmilCmdItem, 0, 1, 0, {"remove b", "show a1", "show a2"}},
      {kSmilCmdReplay, 0, 1, 0, {"remove a1", "remove a2", "show a1", "show a2"}},
      {9, 0, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.command << " " << row.index);
    EXPECT_EQ(Run(row.command, row.index), row.answer);
    // The new item is shown by the event run, so the log is complete only after this.
    Step(0);
    EXPECT_EQ(Current(), row.current);
    EXPECT_EQ(TakeLog(), row.log);
    EXPECT_EQ(block_.pending, 0);
  }
}

// The items after the one gone to follow in turn.
TEST_F(SmilControlTest, TheItemsAfterTheTargetFollow) {
  Build(kItems);
  Start();
  Step(3000);
  ASSERT_EQ(Run(kSmilCmdItem, 1), 1);
  Step(0);
  TakeLog();
  // The jump at 3000 started b there, so its 10 s end at 13000, which this step just reaches. On
  // the timeline without a jump b would have ended at 20000.
  Step(10000);
  EXPECT_EQ(TakeLog(), (Log{"remove b", "show c"}));
  EXPECT_EQ(Current(), 2);
}

// Replay of a nested element restarts its whole item.
TEST_F(SmilControlTest, ReplayRestartsTheTopLevelItemOfANestedElement) {
  Build("<img id='z' src='x' dur='1s'/><seq id='s'><img id='s1' src='x' dur='5s'/>"
        "<img id='s2' src='x' dur='5s'/></seq>");
  Start();
  // z fills 0 to 1 s, s1 1 to 6 s and s2 6 to 11 s, so at 7 s the current element is nested in
  // item 1.
  Step(7000);  // s2 plays
  EXPECT_EQ(player_.Name(player_.presentation.current_item), "s2");
  TakeLog();
  ASSERT_EQ(Run(kSmilCmdReplay), 1);
  Step(0);
  EXPECT_EQ(TakeLog(), (Log{"remove s2", "show s1"}));
  EXPECT_EQ(Current(), 1);
}

TEST_F(SmilControlTest, CommandsBeforeThePresentationPlaysAreDropped) {
  Build(kItems);
  player_.run_state = 3;
  for (int32_t command : {kSmilCmdReplay, kSmilCmdPrevious, kSmilCmdNext, kSmilCmdItem}) {
    // An answer of 1 means here that the command was consumed, not that an item changed. Index 1
    // exists, so the run state alone causes the drop.
    EXPECT_EQ(Run(command, 1), 1) << command;
    EXPECT_EQ(block_.pending, 0);
  }
  EXPECT_EQ(player_.restarts, 0);
}

// A jump stored while preparing starts the presentation at its item, then
// scrolls and focuses as stored.
TEST_F(SmilControlTest, AJumpStartsThePresentationAtItsItem) {
  Build(kItems);
  player_.run_state = 3;
  // Start is not called in this test: the jump itself has to begin the presentation, at index 2.
  block_ = SmilCommandBlock{kSmilCmdJump, 0, 2, 0, 4, 10, 20, 1};
  player_.run_state = 5;
  EXPECT_EQ(Smil_RunCommand(&block_, &player_.presentation, Ops()), 1);
  Step(0);
  // Scroll and focus are logged ahead of the show because the item appears only when Step(0) runs
  // the events.
  EXPECT_EQ(TakeLog(), (Log{"scroll 10,20", "focus 4", "show c"}));
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(block_.pending, 0);
  block_ = SmilCommandBlock{kSmilCmdJump, 0, 7, 0, -1, 0, 0, 1};
  EXPECT_EQ(Smil_RunCommand(&block_, &player_.presentation, Ops()), 0) << "no such item";
  EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(SmilControlTest, MetaContentsOfTheHead) {
  Build(kItems,
        "<head><meta name='title' content='Hello'/><meta name='empty'/>"
        "<meta name='empty' content=''/></head>");
  struct Row {
    const char* name;
    int32_t size;
    int answer;
    const char* content;
  };
  // "Hello" fits a size of 5 exactly, so no terminator is counted; a size of 4 answers -8. Names
  // must match in case and in full, or the answer is -5. Empty content is a success even with size
  // 0.
  const Row rows[] = {{"title", 5, 0, "Hello"}, {"title", 4, -8, ""},  {"Title", 8, -5, ""},
                      {"tit", 8, -5, ""},       {"empty", 0, 0, ""},   {"none", 8, -5, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[8] = {};
    int32_t length = -1;
    EXPECT_EQ(Smil_MetaOf(&tree_, row.name, int32_t(std::strlen(row.name)), buffer, row.size,
                          &length),
              row.answer);
    // The content is cut by the returned length, which is used only on success.
    EXPECT_EQ(std::string(buffer, size_t(row.answer == 0 ? length : 0)), row.content);
  }
}

}  // namespace

namespace {

TEST(SmilJump, AJumpIsStoredUnlessItsItemIsPastTheLast) {
  struct Row {
    int32_t current, last, delta;
    int answer;
    int32_t index;
  };
  // The target is current plus delta and may equal last: 2+0 is stored, 2+1 is refused. A current
  // of -1 is refused too. In the last row the sum exceeds int32_t, and must be refused rather than
  // wrap to a negative index.
  const Row rows[] = {{0, 2, 1, 1, 1}, {2, 2, 0, 1, 2}, {2, 2, 1, 0, -1}, {-1, -1, 0, 0, -1},
                      {0x7FFFFFFF, 0x7FFFFFFF, 1, 0, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.current << "+" << row.delta);
    SmilCommandBlock block{};
    // The words are the current item, the last item, the focus and the two scroll positions, in
    // that order.
    const int32_t status[kSmilStatusWords] = {row.current, row.last, 3, 7, 9};
    EXPECT_EQ(Smil_StoreJump(&block, status, row.delta), row.answer);
    if (row.answer == 0) {
      EXPECT_EQ(block.command, 0);
      continue;
    }
    EXPECT_EQ(block.command, kSmilCmdJump);
    EXPECT_EQ(block.index, row.index);
    EXPECT_EQ(block.focus, 3);
    EXPECT_EQ(block.scroll_x, 7);
    EXPECT_EQ(block.scroll_y, 9);
    EXPECT_EQ(block.pending, 0) << "it waits for the start";
  }
}

}  // namespace
