// The layout handler base against a recording fake layout: binding, the
// step guard, defaults of absent slots, DOM changes laid out at once, and
// the document-level edit entries going to the layout or to the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/layout_handler.h"

namespace {

// A frame of the fake engine: its binding, flags and render tree.
struct FakeFrame {
  LayoutBinding binding{};
  int render_tree = 0;  // stands for the render tree record
  bool blocked = false;
  std::vector<std::string> calls;
};

struct FakeEngine {
  uint32_t flags = 0;
  int ended_frames = 0;
  std::vector<std::string> text_changes;
  int moves_text = 1;  // the text_changed hook's answer
};

FakeEngine* Engine(void* context) { return static_cast<FakeEngine*>(context); }

const DocFrameHooks kHooks = {
    nullptr,
    [](void* c, void*) { Engine(c)->ended_frames++; },
    nullptr,
    [](void*, void* frame) { return &static_cast<FakeFrame*>(frame)->binding; },
    [](void*, void* frame, LayoutBinding* b) {
      b->renderTree = &static_cast<FakeFrame*>(frame)->render_tree;
      b->viewport = frame;
    },
    [](void*, void* render_tree) {
      // The frame record starts with its binding; the render tree word sits after it.
      auto* frame = reinterpret_cast<FakeFrame*>(static_cast<uint8_t*>(render_tree) -
                                                 offsetof(FakeFrame, render_tree));
      return frame->blocked ? 1 : 0;
    },
    [](void* c, void*) { return &Engine(c)->flags; },
    [](void* c, LayoutBinding* b, CellRef node, int32_t offset, int32_t length, int32_t change) {
      // Told while the node still names its old text.
      const auto* p = static_cast<const DomTextPayload*>(Doc_NodePayload(b->tree, node));
      Engine(c)->text_changes.push_back(std::to_string(p->offset) + ">" + std::to_string(offset) +
                                        "+" + std::to_string(length) + "/" +
                                        std::to_string(change));
      return Engine(c)->moves_text;
    },
    nullptr,
};

FakeFrame* FrameOf(LayoutBinding* b) { return static_cast<FakeFrame*>(b->frame); }

// The fake layout: records each slot it is asked for.
uint32_t g_step_result = 0;
LayoutBinding* g_reentry = nullptr;

LayoutHandler MakeFakeLayout() {
  LayoutHandler h;
  Doc_LayoutHandlerClear(&h);
  h.kind = LAYOUT_KIND_HTML;
  h.bind = [](LayoutBinding* b, LayoutHandler*, DocumentRecord*, void*) {
    FrameOf(b)->calls.push_back("bind");
    return 1;
  };
  h.release = [](LayoutBinding* b, int32_t mode) {
    FrameOf(b)->calls.push_back("release " + std::to_string(mode));
  };
  h.step = [](LayoutBinding* b) -> uint32_t {
    FrameOf(b)->calls.push_back("step");
    // A step re-entered from inside a step must not run.
    if (g_reentry != nullptr) {
      EXPECT_EQ(Doc_LayoutHandlerStep(g_reentry), 0u);
    }
    return g_step_result;
  };
  h.stop = [](LayoutBinding* b) {
    FrameOf(b)->calls.push_back("stop");
    b->state |= LAYOUT_STATE_STOPPED;
  };
  h.insertNodes = [](LayoutBinding* b, CellRef, CellRef, CellRef, CellRef) -> int32_t {
    FrameOf(b)->calls.push_back("insert");
    return 0;
  };
  h.removeNodes = [](LayoutBinding* b, CellRef, CellRef, CellRef) -> int32_t {
    FrameOf(b)->calls.push_back("remove");
    return -6;
  };
  h.setAttribute = [](LayoutBinding* b, CellRef, const NameRef*, const char*, int32_t) -> int32_t {
    FrameOf(b)->calls.push_back("set");
    return 0;
  };
  h.nodesInserting = [](LayoutBinding* b, CellRef, CellRef, CellRef) -> int32_t {
    FrameOf(b)->calls.push_back("inserting");
    return 0;
  };
  h.restyle = [](LayoutBinding* b, CellRef, uint32_t) -> int32_t {
    FrameOf(b)->calls.push_back("restyle");
    return 0;
  };
  return h;
}

class LayoutHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    Doc_InitVocabRegistry(&vocabularies_);
    Doc_RegisterMarkupVocabularies(&vocabularies_);
    Doc_InitDomSettings(&settings_, &vocabularies_);
    Doc_InitRecordPool(&pool_, slots_, DOC_POOL_RECORDS, nullptr, &settings_, nullptr, nullptr);
    hooks_ = kHooks;
    hooks_.context = &engine_;
    pool_.frames = &hooks_;
    Doc_SetRecordPool(&pool_word_, &pool_);
    Doc_InitChain(&chain_, &pool_word_);
    chain_.frame = &frame_;
    record_ = &chain_.first;
    record_->flags = DOC_IN_USE;
    Doc_InitRecord(record_, &pool_, nullptr);
    record_->chain = &chain_;
    ASSERT_EQ(Doc_InitTree(&record_->tree, nullptr), 1);
    layout_ = MakeFakeLayout();
    g_step_result = 0;
    g_reentry = nullptr;
  }
  void TearDown() override { Doc_TermTree(&record_->tree); }

  VocabularyRegistry vocabularies_;
  DomSettings settings_;
  DocumentRecord slots_[DOC_POOL_RECORDS];
  DocumentRecordPool pool_;
  DocumentRecordPool* pool_word_ = nullptr;
  DocFrameHooks hooks_;
  FakeEngine engine_;
  FakeFrame frame_;
  DocumentChain chain_;
  DocumentRecord* record_ = nullptr;
  LayoutHandler layout_;
};

TEST_F(LayoutHandlerTest, BindStepAndUnbind) {
  LayoutBinding* b = &frame_.binding;
  ASSERT_EQ(Doc_LayoutHandlerBind(b, &layout_, record_, &frame_), 1);
  EXPECT_EQ(b->tree, &record_->tree);
  EXPECT_EQ(b->renderTree, &frame_.render_tree);
  EXPECT_EQ(Doc_LayoutHandlerStep(b), 0u);
  EXPECT_EQ(engine_.flags & LAYOUT_ENGINE_IN_STEP, 0u);  // cleared after the step
  // Re-entry from inside a step returns 0 at once.
  g_reentry = b;
  EXPECT_EQ(Doc_LayoutHandlerStep(b), 0u);
  g_reentry = nullptr;
  // A blocked render tree is not stepped.
  frame_.blocked = true;
  EXPECT_EQ(Doc_LayoutHandlerStep(b), 0u);
  frame_.blocked = false;
  // The end of the work is reported as it is.
  g_step_result = LAYOUT_STEP_MORE;
  EXPECT_EQ(Doc_LayoutHandlerStep(b), LAYOUT_STEP_MORE);
  Doc_LayoutHandlerStop(b);
  EXPECT_TRUE(b->state & LAYOUT_STATE_STOPPED);
  Doc_LayoutHandlerUnbind(b, LAYOUT_RELEASE_RELOAD);
  EXPECT_EQ(b->handler, nullptr);
  EXPECT_EQ(Doc_LayoutHandlerStep(b), 1u);  // nothing bound
  EXPECT_EQ(frame_.calls, (std::vector<std::string>{"bind", "step", "step", "step", "stop",
                                                    "release 2"}));
  // A refused bind leaves the binding empty.
  layout_.bind = [](LayoutBinding*, LayoutHandler*, DocumentRecord*, void*) { return 0; };
  EXPECT_EQ(Doc_LayoutHandlerBind(b, &layout_, record_, &frame_), 0);
  EXPECT_EQ(b->handler, nullptr);
}

// A failed parse ends the layout's work only once the layout has laid out
// what the parse left: a layout that lags a closed tree goes on building
// it; one held, or lagging a tree left open, is stopped once (it ends with
// what it built) and the step reports the failed end.
TEST_F(LayoutHandlerTest, AFailedParseEndsTheLayoutOnceWhatItLeftIsLaidOut) {
  struct Case {
    const char* name;
    uint32_t step;
    bool tree_complete;
    uint32_t answer;
    int stops;
  } cases[] = {
      {"lagging a closed tree", 0, true, 0, 0},
      {"lagging an open tree", 0, false, 3, 1},
      {"held on a closed tree", LAYOUT_STEP_WAITING, true, 3, 1},
      {"held on an open tree", LAYOUT_STEP_WAITING, false, 3, 1},
      {"done", LAYOUT_STEP_MORE, true, LAYOUT_STEP_MORE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutBinding* b = &frame_.binding;
    frame_.calls.clear();
    record_->flags = DOC_IN_USE | DOC_ENDED | DOC_FAILED;
    ASSERT_EQ(Doc_LayoutHandlerBind(b, &layout_, record_, &frame_), 1);
    if (c.tree_complete)
      record_->tree.flags |= DOM_TREE_COMPLETE;
    else
      record_->tree.flags &= ~uint32_t{DOM_TREE_COMPLETE};
    g_step_result = c.step;
    // Stepped twice: a stop is made once only.
    EXPECT_EQ(Doc_LayoutHandlerStep(b), c.answer);
    EXPECT_EQ(Doc_LayoutHandlerStep(b), c.answer);
    EXPECT_EQ(std::count(frame_.calls.begin(), frame_.calls.end(), "stop"), c.stops);
    Doc_LayoutHandlerUnbind(b, LAYOUT_RELEASE_DESTROY);
  }
}

TEST_F(LayoutHandlerTest, AbsentSlotsGiveTheirDefaults) {
  LayoutHandler bare;
  Doc_LayoutHandlerClear(&bare);
  bare.bind = layout_.bind;
  LayoutBinding* b = &frame_.binding;
  ASSERT_EQ(Doc_LayoutHandlerBind(b, &bare, record_, &frame_), 1);
  EXPECT_EQ(Doc_LayoutNodesInserting(b, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutNodeRemoved(b, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutMayFreeNode(b, 0), 1);
  EXPECT_EQ(Doc_LayoutInsertNodes(b, 0, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutReplaceNodes(b, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutReplaceWithFragment(b, 0, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutRemoveNodes(b, 0, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutRestyle(b, 0, 0), -1);
  EXPECT_EQ(Doc_LayoutSetAttribute(b, 0, nullptr, nullptr, 0), -10);
  EXPECT_EQ(Doc_LayoutRemoveAttribute(b, 0, 0, nullptr), -10);
  EXPECT_EQ(Doc_LayoutIsParseNode(b, 0), 0);
  EXPECT_EQ(Doc_LayoutIsNodeBusy(b, 0), 0);
  EXPECT_EQ(Doc_LayoutIsNodeBusy2(b, 0), 0);
  EXPECT_EQ(Doc_LayoutHandlerStep(b), 1u);  // no step slot
}

TEST_F(LayoutHandlerTest, DomChangesGoToTheLayoutAndAreLaidOutAtOnce) {
  LayoutBinding* b = &frame_.binding;
  ASSERT_EQ(Doc_LayoutHandlerBind(b, &layout_, record_, &frame_), 1);
  frame_.calls.clear();
  EXPECT_EQ(Doc_InsertNodes(record_, 0, 0, 0, 0), 0);
  EXPECT_EQ(Doc_RemoveNodes(record_, 0, 0, 0), -6);  // a failing slot is not laid out
  EXPECT_EQ(Doc_ReplaceNodes(record_, 0, 0, 0), -1);
  EXPECT_EQ(frame_.calls, (std::vector<std::string>{"insert", "step", "remove"}));
  // Attribute changes: the observer's refusal turns success into -6.
  static int refusals = 0;
  record_->observer = [](DocumentRecord*, int32_t code, CellRef) {
    EXPECT_EQ(code, DOC_OBSERVE_ATTR_SET);
    refusals++;
    return 0;
  };
  EXPECT_EQ(Doc_SetAttributeValue(record_, 0, nullptr, "v", 1), -6);
  EXPECT_EQ(refusals, 1);
  record_->observer = nullptr;
  EXPECT_EQ(Doc_RemoveAttributeValue(record_, 0, VOCAB_HTML, nullptr), -10);
  EXPECT_EQ(Doc_SetText(record_, record_->tree.store.root, "x", 1), -8);  // not a text node
}

// A text node's new text goes to the render tree with the new span and the
// move of its offset, before the node takes it. A render tree that moved
// the node's run is done; one that has no run for it has the node built
// again (its records go first, then a restyle laid out at once).
TEST_F(LayoutHandlerTest, TextChangesMoveTheRunOrBuildTheNodeAgain) {
  struct Case {
    const char* name;
    int moves;                     // the render tree's answer
    std::vector<std::string> calls;  // the layout's slots after the change
  };
  const Case cases[] = {
      {"moved by the render tree", 1, {}},
      {"no run: built again", 0, {"inserting", "restyle", "step"}},
  };
  LayoutBinding* b = &frame_.binding;
  ASSERT_EQ(Doc_LayoutHandlerBind(b, &layout_, record_, &frame_), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellRef text = Doc_AppendText(&record_->tree, record_->tree.store.root, "abc", 3, 0);
    auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(&record_->tree, text));
    const int32_t old_offset = p->offset;
    engine_.moves_text = c.moves;
    engine_.text_changes.clear();
    frame_.calls.clear();
    EXPECT_EQ(Doc_SetText(record_, text, "  de  ", 6), 0);
    p = static_cast<DomTextPayload*>(Doc_NodePayload(&record_->tree, text));
    EXPECT_EQ(std::string(Doc_TextBase(&record_->tree) + p->offset, size_t(p->length)), " de ");
    EXPECT_EQ(engine_.text_changes,
              (std::vector<std::string>{std::to_string(old_offset) + ">" +
                                        std::to_string(p->offset) + "+4/" +
                                        std::to_string(p->offset - old_offset)}));
    EXPECT_EQ(frame_.calls, c.calls);
  }
  // Without the render tree's hook the node is built again.
  hooks_.text_changed = nullptr;
  CellRef text = Doc_AppendText(&record_->tree, record_->tree.store.root, "abc", 3, 0);
  frame_.calls.clear();
  EXPECT_EQ(Doc_SetText(record_, text, "x", 1), 0);
  EXPECT_EQ(frame_.calls, (std::vector<std::string>{"inserting", "restyle", "step"}));
}

TEST_F(LayoutHandlerTest, WithoutALayoutTheHandlerFallbacksAnswer) {
  DocTypeHandler handler;
  Doc_InitHandlerBase(&handler, nullptr, nullptr, nullptr, &vocabularies_, nullptr);
  Doc_RecordParser(record_)->handler = &handler;
  EXPECT_EQ(Doc_InsertNodes(record_, 0, 0, 0, 0), -1);
  EXPECT_EQ(Doc_RemoveNodes(record_, 0, 0, 0), -1);
  EXPECT_EQ(Doc_SetAttributeValue(record_, 0, nullptr, nullptr, 0), -10);
  EXPECT_EQ(Doc_CreateElementByName(record_, "p", 1, 0, nullptr), -8);  // no load
  handler.insertNodes = [](ParserInstance*, CellRef, CellRef, CellRef, CellRef) -> int32_t {
    return 0;
  };
  EXPECT_EQ(Doc_InsertNodes(record_, 0, 0, 0, 0), 0);
  CellRef node = Doc_CreateTextNode(record_, "t", 1, 0);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(Coll_TreeLinks(&record_->tree.store, node)->parent, record_->tree.holder);
  // Busy while a fragment parse targets the node or one around it.
  NameRef div;
  Doc_NameRefInitIndexed(&div, Doc_FindVocabulary(&vocabularies_, VOCAB_HTML),
                         Doc_LookupHtmlTag("div", 3));
  CellRef outer = Doc_NewElement(&record_->tree, &div, 0, -1);
  CellRef inner = Doc_NewElement(&record_->tree, &div, 0, -1);
  Doc_AppendChild(&record_->tree, record_->tree.store.root, outer);
  Doc_AppendChild(&record_->tree, outer, inner);
  record_->flags |= DOC_FRAGMENT_PENDING;
  record_->fragmentTarget = inner;
  record_->fragmentScript = 42;
  EXPECT_EQ(Doc_IsNodeBusy(record_, outer), 1);
  EXPECT_EQ(Doc_IsNodeBusy2(record_, inner), 1);
  EXPECT_EQ(Doc_IsNodeBusy(record_, node), 0);
  EXPECT_EQ(Doc_IsFragmentCaller(record_, 42), 1);
  EXPECT_EQ(Doc_IsFragmentCaller(record_, 7), 0);
  record_->flags &= ~DOC_FRAGMENT_PENDING;
  Doc_RecordParser(record_)->handler = nullptr;
}

}  // namespace
