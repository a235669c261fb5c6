// Session history over a stand-in frame tree: entries at commit, limits,
// reloads that replace, back and forward with their loads, POST documents,
// framesets stored as deltas, saved form values and passwords.
#include <gtest/gtest.h>

#include "engine/tests/history_fixture.h"
#include "net/load_groups.h"

namespace histtest {
namespace {

using SessionHistoryTest = HistoryFixture;

TEST_F(SessionHistoryTest, EntryLimits) {
  struct Case {
    int32_t limit;
    int32_t pages;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {0, 3, {}},
      {10, 3, {"http://p/0", "http://p/1", "http://p/2"}},
      {2, 4, {"http://p/2", "http://p/3"}},
  };
  for (const Case& c : cases) {
    Hist_Clear(&history_);
    top_.url.clear();
    class_.limit = c.limit;
    for (int32_t i = 0; i < c.pages; ++i) Navigate(&top_, "http://p/" + std::to_string(i));
    EXPECT_EQ(Urls(), c.urls) << "limit " << c.limit;
    EXPECT_EQ(history_.count, int32_t(c.urls.size()));
    if (!c.urls.empty()) {
      EXPECT_EQ(CurrentIndex(), int32_t(c.urls.size()) - 1);
    }
  }
}

// Records another layer keeps with an entry live exactly as long as the
// entry: dropped by the limit, by a new page cutting the forward list and
// with the history; one per key.
struct CountedRecord {
  HistoryEntryRecord header;
  int* live;
};
void ReleaseCounted(HistoryEntryRecord* r) {
  CountedRecord* c = reinterpret_cast<CountedRecord*>(r);
  --*c->live;
  delete c;
}

TEST_F(SessionHistoryTest, EntryRecordsGoWithTheirEntries) {
  int live = 0;
  auto add = [&](uint32_t key) {
    auto* c = new CountedRecord{{nullptr, key, ReleaseCounted}, &live};
    ++live;
    Hist_AddEntryRecord(Hist_EntryAt(&history_, 0), &c->header);
  };
  class_.limit = 3;
  for (int i = 0; i < 8; ++i) {
    Navigate(&top_, "http://p/" + std::to_string(i));
    add(7);
  }
  EXPECT_EQ(history_.count, 3);
  EXPECT_EQ(live, 3);
  // The same key again replaces the entry's record; another key adds one.
  add(7);
  EXPECT_EQ(live, 3);
  add(8);
  EXPECT_EQ(live, 4);
  ASSERT_NE(Hist_FindEntryRecord(Hist_EntryAt(&history_, 0), 8), nullptr);
  EXPECT_EQ(Hist_FindEntryRecord(Hist_EntryAt(&history_, 0), 9), nullptr);
  // Back two, then a new page: the two newer entries go with their records.
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  Navigate(&top_, "http://q/");
  EXPECT_EQ(live, 1);
  Hist_Clear(&history_);
  EXPECT_EQ(live, 0);
}

TEST_F(SessionHistoryTest, TrimKeepsTheCurrentsOlderNeighbour) {
  class_.limit = 3;
  for (const char* u : {"http://a/", "http://b/", "http://c/"}) Navigate(&top_, u);
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  ASSERT_EQ(CurrentIndex(), 0);
  // A reload keeps the newer entries: the count passes the limit rather
  // than dropping the current entry's older neighbour.
  Navigate(&top_, "http://a/");
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/", "http://c/"}));
  // A new page drops the forward list.
  Navigate(&top_, "http://d/");
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://d/"}));
}

TEST_F(SessionHistoryTest, ReloadReplacesAndPostReloadAdds) {
  struct Case {
    std::string second;
    int32_t method;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"http://a/#x", HIST_GET, {"http://a/#x"}},  // same URL and fragment
      {"http://a/#y", HIST_GET, {"http://a/#x", "http://a/#y"}},
      {"http://a/#x", HIST_POST, {"http://a/#x", "http://a/#x"}},
  };
  for (const Case& c : cases) {
    Hist_Clear(&history_);
    top_.url.clear();
    Navigate(&top_, "http://a/#x");
    Navigate(&top_, c.second, c.method, "q=1");
    EXPECT_EQ(Urls(), c.urls) << c.second << " " << c.method;
  }
  // A replacing reload keeps the forward list.
  Hist_Clear(&history_);
  top_.url.clear();
  Navigate(&top_, "http://a/");
  Navigate(&top_, "http://b/");
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  Navigate(&top_, "http://a/");
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
  EXPECT_EQ(CurrentIndex(), 0);
}

TEST_F(SessionHistoryTest, BackAndForwardRestoreScroll) {
  Navigate(&top_, "http://a/");
  top_.scroll_y = 120;
  Navigate(&top_, "http://b/");
  top_.scroll_y = 40;
  EXPECT_EQ(Hist_EntryAt(&history_, 1), nullptr);
  ASSERT_TRUE(GoApproved(-1));
  EXPECT_EQ(posted_, (std::vector<int32_t>{-1}));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].url, "http://a/");
  EXPECT_EQ(loads_[0].flags, uint32_t(HIST_LOAD_BACK | 0x500));
  EXPECT_EQ(loads_[0].options & 1, 0u);  // the host approved the go as a whole
  // Until the load commits the origin stays current.
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_FALSE(GoApproved(-1));  // a go is being loaded
  CommitLoads();
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(top_.restored_scroll_y, 120);
  ASSERT_TRUE(GoApproved(1));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].url, "http://b/");
  EXPECT_EQ(loads_[0].flags, uint32_t(HIST_LOAD_FORWARD | 0x500));
  CommitLoads();
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(top_.restored_scroll_y, 40);

  StrAtom url = nullptr;
  StrBuf title = nullptr;
  int32_t charset = 0;
  ASSERT_EQ(Hist_GetEntryInfo(&history_, -1, &url, &title, &charset), 1);
  EXPECT_STREQ(Str_AtomText(url), "http://a/");
  EXPECT_STREQ(static_cast<const char*>(*title), "T http://a/");
  Str_AtomRelease(url);
  Mem_FreeBuffer(title);
}

TEST_F(SessionHistoryTest, RefusedAndBlockedGoes) {
  Navigate(&top_, "http://a/");
  Navigate(&top_, "http://b/");
  // The host says no: nothing changes.
  EXPECT_TRUE(GoApproved(-1, false));
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(CurrentIndex(), 1);
  struct Case {
    uint32_t flags;
    int32_t offset;
  };
  const Case blocked[] = {{HIST_SAVING, -1}, {HIST_LOADING, -1}, {HIST_GO_POSTED, -1}, {0, -2},
                          {0, 1}};
  for (const Case& c : blocked) {
    history_.flags = c.flags;
    EXPECT_EQ(Hist_RequestGo(&history_, c.offset, 0, 0), 0) << c.flags;
  }
  history_.flags = HIST_SAVING;
  EXPECT_EQ(Hist_EntryAt(&history_, 0), nullptr);
  history_.flags = 0;
}

TEST_F(SessionHistoryTest, PostDocumentsAndTheCache) {
  struct Case {
    bool cached;
    bool confirm;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    Hist_Clear(&history_);
    top_.url.clear();
    cached_.clear();
    Navigate(&top_, "http://form/", HIST_POST, "name=x");
    Navigate(&top_, "http://next/");
    if (c.cached) cached_.push_back("http://form/");
    ASSERT_TRUE(GoApproved(-1));
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(loads_[0].method, HIST_POST);
    EXPECT_EQ(loads_[0].body, "name=x");
    EXPECT_EQ(loads_[0].confirm_post, c.confirm) << "cached " << c.cached;
    CommitLoads();
  }
}

TEST_F(SessionHistoryTest, AboutBlankLoadsWithoutTheLoader) {
  Navigate(&top_, "about:blank");
  Navigate(&top_, "http://b/");
  ASSERT_TRUE(GoApproved(-1));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_TRUE(loads_[0].about_blank);
}

TEST_F(SessionHistoryTest, FramesetStoresOneDeltaPerNavigation) {
  auto [left, right] = FramesetWithTwoNavigations();
  ASSERT_EQ(history_.count, 3);
  // Deltas: the older entries hold one frame node each.
  for (HistoryEntry* e = history_.oldest; e != history_.current; e = e->newer) {
    ASSERT_NE(e->root, nullptr);
    EXPECT_EQ(e->root->first_child, nullptr);
    EXPECT_EQ(e->root->next_sibling, nullptr);
  }
  ASSERT_TRUE(GoApproved(-1));
  ASSERT_EQ(loads_.size(), 1u);  // only the frame that changed
  EXPECT_EQ(loads_[0].frame, right);
  EXPECT_EQ(loads_[0].url, "http://r/1");
  CommitLoads();
  ASSERT_TRUE(GoApproved(-1));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].frame, left);
  EXPECT_EQ(loads_[0].url, "http://l/1");
  CommitLoads();
  EXPECT_EQ(CurrentIndex(), 0);
  ASSERT_TRUE(GoApproved(1));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].url, "http://l/2");
  CommitLoads();
  EXPECT_EQ(left->restored_scroll_y, 9);
  // The current entry holds the complete tree again.
  ASSERT_NE(history_.current->root, nullptr);
  EXPECT_EQ(Hist_NodeNumber(history_.current->root,
                            history_.current->root->first_child->next_sibling),
            2);
}

TEST_F(SessionHistoryTest, FormValuesAndPasswords) {
  Navigate(&top_, "http://login/");
  top_.forms = {{{HIST_CONTROL_TEXT, "alice", 0, {}},
                 {HIST_CONTROL_PASSWORD, "secret", 0, {}},
                 {HIST_CONTROL_CHECKBOX, "", 1, {}},
                 {HIST_CONTROL_SELECT, "", 0, {0, 1}}}};
  Navigate(&top_, "http://next/");
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  struct Case {
    int32_t kind;
    int32_t control;
    int32_t option;
    int restored;
    std::string text;
    int flag;
  };
  const Case cases[] = {
      {HIST_CONTROL_TEXT, 0, 0, 1, "alice", 0},
      {HIST_CONTROL_PASSWORD, 1, 0, 0, "", 0},  // erased when the entry was left
      {HIST_CONTROL_CHECKBOX, 2, 0, 1, "", 1},
      {HIST_CONTROL_OPTION, 3, 1, 1, "", 1},
      {HIST_CONTROL_OPTION, 3, 0, 1, "", 0},
      {HIST_CONTROL_RADIO, 2, 0, 0, "", 0},  // another kind
  };
  for (const Case& c : cases) {
    StrBuf text = nullptr;
    int32_t charset = -1;
    int flag = -1;
    EXPECT_EQ(Hist_RestoreControlValue(&history_, top_.Record(), c.kind, 0, c.control, c.option,
                                       &text, &charset, &flag),
              c.restored)
        << c.control;
    if (text) {
      EXPECT_EQ(std::string(static_cast<const char*>(*text)), c.text);
      Mem_FreeBuffer(text);
    } else if (c.restored) {
      EXPECT_EQ(flag, c.flag);
    }
  }
  // Uncacheable content loses its saved values.
  top_.load_flags = 0x100000;
  Hist_DropFormsIfUncacheable(&history_, top_.Record());
  EXPECT_EQ(history_.current->root->document->forms, nullptr);
}

// With a saved-text budget one capture keeps texts up to it in total; a
// text past it keeps what the previous capture kept at its place.
TEST_F(SessionHistoryTest, SavedTextsKeepWithinTheBudget) {
  class_.text_budget = 8;
  Navigate(&top_, "http://form/");
  top_.forms = {{{HIST_CONTROL_TEXT, "abc", 0, {}}, {HIST_CONTROL_TEXTAREA, "old", 0, {}}}};
  ASSERT_EQ(Hist_SaveCurrentState(&history_), 1);
  top_.forms = {{{HIST_CONTROL_TEXT, "abcde", 0, {}},
                 {HIST_CONTROL_TEXTAREA, "far too long", 0, {}},
                 {HIST_CONTROL_TEXT, "xyz", 0, {}}}};
  ASSERT_EQ(Hist_SaveCurrentState(&history_), 1);
  struct Case {
    int32_t control;
    const char* text;  // null: nothing kept
  } cases[] = {
      {0, "abcde"},  // 5 of 8
      {1, "old"},    // would pass the budget: the earlier text stays
      {2, "xyz"},    // 8 of 8
  };
  const SavedControl* c = history_.current->root->document->forms->controls;
  for (const Case& want : cases) {
    ASSERT_NE(c, nullptr) << want.control;
    ASSERT_NE(c->text, nullptr) << want.control;
    EXPECT_EQ(std::string(static_cast<const char*>(*c->text)), want.text) << want.control;
    c = c->next;
  }
}

// With form values not remembered nothing is captured, so nothing returns.
TEST_F(SessionHistoryTest, FormValuesNotRemembered) {
  class_.remember_forms = 0;
  Navigate(&top_, "http://login/");
  top_.forms = {{{HIST_CONTROL_TEXT, "alice", 0, {}}}};
  Navigate(&top_, "http://next/");
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  StrBuf text = nullptr;
  int32_t charset = -1;
  int flag = -1;
  EXPECT_EQ(Hist_RestoreControlValue(&history_, top_.Record(), HIST_CONTROL_TEXT, 0, 0, 0, &text,
                                     &charset, &flag),
            0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(history_.current->root->document->forms, nullptr);
}

TEST_F(SessionHistoryTest, ReloadFrameLoadsASubtreeForApproval) {
  top_.kind_bits = HIST_FRAMESET_OUTER;
  FakeFrame* left = top_.Add("left");
  left->url = "http://l/1";
  Navigate(&top_, "http://set/");
  EXPECT_EQ(Hist_ReloadFrame(&history_, reinterpret_cast<FrameRecord*>(&history_), 0, 0), -5);
  // Shown already: nothing to load.
  EXPECT_EQ(Hist_ReloadFrame(&history_, left->Record(), HIST_LOAD_KIND_HISTORY, 0), -5);
  history_.current->root->first_child->flags &= ~uint32_t(HIST_ATTACHED);
  history_.current->root->first_child->document->flags &= ~uint32_t(HIST_ATTACHED);
  EXPECT_EQ(Hist_ReloadFrame(&history_, left->Record(), HIST_LOAD_KIND_HISTORY, 0), 0);
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].options & 1, 1u);  // posted for the host's approval
}

}  // namespace
}  // namespace histtest

namespace histtest {
namespace {

// States of a stand-in group class: equal when their keys are.
struct KeyState {
  GroupState base;
  int key;
};
const GroupStateClass kKeyStates = {
    [](const GroupState* a, const GroupState* b) {
      return reinterpret_cast<const KeyState*>(a)->key == reinterpret_cast<const KeyState*>(b)->key
                 ? 1
                 : 0;
    },
    nullptr, [](GroupState* s) { delete reinterpret_cast<KeyState*>(s); }};
GroupState* NewKeyState(int key) {
  auto* s = new KeyState{{&kKeyStates, 1}, key};
  return &s->base;
}

TEST_F(SessionHistoryTest, EntriesOfADeletedArchiveGo) {
  for (const char* u : {"http://a/", "http://b/", "http://c/", "http://d/"}) Navigate(&top_, u);
  // b and d came from archive 1, c from archive 2.
  const int keys[] = {0, 1, 2, 1};
  int i = 0;
  for (HistoryEntry* e = history_.oldest; e; e = e->newer, ++i) {
    ASSERT_NE(e->root, nullptr);
    ASSERT_NE(e->root->document, nullptr);
    if (keys[i]) e->root->document->group_state = NewKeyState(keys[i]);
  }
  GroupState* gone = NewKeyState(1);
  Hist_RemoveByGroupState(&history_, gone);
  Load_ReleaseGroupState(gone);
  // The current entry stays until it is left.
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://c/", "http://d/"}));
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_TRUE(history_.flags & HIST_DROP_CURRENT);
}

// A class may replace each default step: releasing a removed entry,
// performing an approved go, adding the entry of a commit, and the step
// before a document is replaced; without a hook the default runs.
std::vector<std::string>* g_hook_calls = nullptr;

TEST_F(SessionHistoryTest, ClassHooksReplaceTheDefaults) {
  std::vector<std::string> calls;
  g_hook_calls = &calls;
  Navigate(&top_, "http://p/0");
  Navigate(&top_, "http://p/1");
  ASSERT_EQ(history_.count, 2);

  class_.before_load_hook = [](SessionHistory*, FrameRecord*, const HistoryFrameInfo* next) {
    g_hook_calls->push_back(std::string("before ") + (next ? Str_AtomText(next->url) : "-"));
  };
  class_.add_entry_hook = [](SessionHistory*, FrameRecord*) { g_hook_calls->push_back("add"); };
  Navigate(&top_, "http://p/2");
  EXPECT_EQ(calls, (std::vector<std::string>{"before http://p/2", "add"}));
  EXPECT_EQ(history_.count, 2);  // the hook added nothing
  class_.before_load_hook = nullptr;
  class_.add_entry_hook = nullptr;

  calls.clear();
  class_.go_hook = [](SessionHistory*, int32_t offset, int32_t, const HistoryGoItem*, intptr_t) {
    g_hook_calls->push_back("go " + std::to_string(offset));
    return 1;
  };
  EXPECT_EQ(Hist_AnswerGo(&history_, -1, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(Hist_AnswerGo(&history_, -1, 0, nullptr, 0, 0), 1);  // refused: no go at all
  EXPECT_EQ(calls, (std::vector<std::string>{"go -1"}));
  EXPECT_EQ(CurrentIndex(), 1);
  class_.go_hook = nullptr;

  calls.clear();
  class_.remove_entry_hook = [](SessionHistory*, HistoryEntry* e) {
    g_hook_calls->push_back(std::string("remove ") + Str_AtomText(e->url));
    Hist_FreeEntry(e);
  };
  Hist_Prune(&history_, 1, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"remove http://p/0"}));
  EXPECT_EQ(history_.count, 1);
  class_.remove_entry_hook = nullptr;
  g_hook_calls = nullptr;
}

}  // namespace
}  // namespace histtest
