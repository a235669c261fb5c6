// The view's selection, copy and find entries: what they hand the
// selection hooks of the view's selection frame, and what they answer
// without a view, a selection frame, a document or hooks.
#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"
#include "engine/input_translation.h"
#include "engine/view_interface.h"
#include "engine/views.h"

namespace {

// Link between a test and the hooks: the test sets has, found and copy before a call to choose
// what the hooks answer, then reads log and tree to see what reached them.
struct Calls {
  std::string log;
  RenderTree* tree = nullptr;  // the tree of the last call
  int has = 0;
  int found = 0;
  const char* copy = nullptr;  // text the copy hook gives, null none
};
// The hooks are captureless lambdas used as plain function pointers, so they can reach the running
// test only through this global. It is set from SetUp to TearDown; a hook called outside that span
// would dereference null.
Calls* g_calls = nullptr;

// The initialisers are positional, so their order must follow the fields of PageSelectionHooks.
const PageSelectionHooks kHooks = {
    nullptr,
    [](RenderTree* tree, int32_t x, int32_t y) {
      g_calls->tree = tree;
      g_calls->log += "extend " + std::to_string(x) + "," + std::to_string(y) + ";";
    },
    [](RenderTree* tree) {
      g_calls->tree = tree;
      g_calls->log += "all;";
    },
    [](RenderTree* tree) {
      g_calls->tree = tree;
      g_calls->log += "clear;";
    },
    [](RenderTree* tree) {
      g_calls->tree = tree;
      // Adds nothing to the log, so a test may ask for the selection state without changing the
      // expected call string.
      return g_calls->has;
    },
    [](RenderTree* tree, const char* line_break, int32_t limit) -> StrBuf {
      g_calls->tree = tree;
      g_calls->log += "copy " + std::to_string(limit) + (std::string(line_break) == "\r\n"
                                                            ? " crlf;"
                                                            : " other;");
      // Makes a new buffer for each call and keeps no pointer to it; null stands for nothing
      // selected.
      return g_calls->copy ? Str_BufFromCStr(g_calls->copy) : nullptr;
    },
    [](RenderTree* tree, const uint8_t* text, int32_t length, int32_t options) {
      g_calls->tree = tree;
      // Built from the pointer and length, so the log shows exactly the bytes passed and needs no
      // terminator.
      g_calls->log += "find " + std::string(reinterpret_cast<const char*>(text), size_t(length)) +
                      " " + std::to_string(options) + ";";
      return g_calls->found;
    },
    [](RenderTree* tree, const Rect* rect) {
      g_calls->tree = tree;
      g_calls->log += "rect " + std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                      std::to_string(rect->width) + "," + std::to_string(rect->height) + ";";
      return g_calls->found;
    },
    [](RenderTree* tree) {
      g_calls->tree = tree;
      g_calls->log += "collapse;";
    },
};

// Two frames share one view, the root and a separate selection frame, so the recorded tree address
// tells which of them an entry used.
class SelectionEntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls = &calls_;
    Page_SetSelectionHooks(&kHooks);
    top_.view = &view_;
    other_.view = &view_;
    view_.root = &top_;
    view_.selection_frame = &other_;
    // top_ keeps a zero rootElement, so an entry that wrongly went to the root frame would find no
    // document there.
    other_.viewport.tree.rootElement = 1;  // a laid-out document
  }
  void TearDown() override {
    Page_SetSelectionHooks(nullptr);
    g_calls = nullptr;
  }
  // Starts with "old" in the buffer so that a copy which leaves it untouched shows up in the
  // result. The returned length must match the buffer's own.
  std::string Copy(EngineView* view, int32_t limit) {
    StrBuf buffer = Str_BufFromCStr("old");
    const int32_t length = limit == -2 ? Eng_CopySelection(view, buffer)
                                       : Eng_CopySelectionLimited(view, buffer, limit);
    // Taken before the buffer is freed, since the text lives inside it.
    std::string text(static_cast<const char*>(*buffer), size_t(Str_BufLength(buffer)));
    Mem_FreeBuffer(buffer);
    EXPECT_EQ(size_t(length), text.size());
    return text;
  }

  Calls calls_;
  FrameRecord top_{};
  FrameRecord other_{};
  EngineView view_{};
};

// Every entry acts on the selection frame's tree, not the top frame's.
TEST_F(SelectionEntriesTest, EntriesReachTheSelectionFrame) {
  EXPECT_EQ(Eng_SelectAll(&view_), 1);
  EXPECT_EQ(Eng_ExtendSelection(&view_, 5, -7), 1);
  Eng_ClearSelection(&view_);
  calls_.has = 1;
  EXPECT_EQ(Eng_HasSelection(&view_), 1);
  const Rect rect = {1, 2, 3, 4};
  calls_.found = 1;
  EXPECT_EQ(Eng_SelectInRect(&view_, &rect), 1);
  Eng_CollapseSelection(&view_);
  EXPECT_EQ(calls_.log, "all;extend 5,-7;clear;rect 1,2,3,4;collapse;");
  EXPECT_EQ(calls_.tree, &other_.viewport.tree);
  // A frame's own entry extends in that frame.
  top_.viewport.tree.rootElement = 1;
  // The view's selection frame is still other_, so a match with top_'s tree shows that the frame
  // passed in decides.
  EXPECT_EQ(Eng_FrameExtendSelection(&top_, 1, 2), 1);
  EXPECT_EQ(calls_.tree, &top_.viewport.tree);
}

TEST_F(SelectionEntriesTest, CopyReplacesTheCallersBuffer) {
  struct Case {
    const char* name;
    const char* text;  // what the selection gives, null none
    int32_t limit;     // -2: the unlimited entry
    const char* log;
    const char* copied;
  };
  // A limit of -5 goes through the limited entry and reaches the hook as -1, the same value the
  // unlimited entry sends.
  const Case cases[] = {
      {"whole", "a\r\nb", -2, "copy -1 crlf;", "a\r\nb"},
      {"limited", "a", 1, "copy 1 crlf;", "a"},
      {"a negative limit is none", "ab", -5, "copy -1 crlf;", "ab"},
      {"nothing selected", nullptr, -2, "copy -1 crlf;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.log.clear();
    calls_.copy = c.text;
    EXPECT_EQ(Copy(&view_, c.limit), c.copied);
    EXPECT_EQ(calls_.log, c.log);
  }
}

TEST_F(SelectionEntriesTest, FindMapsDirectionAndFlags) {
  struct Case {
    const char* name;
    int32_t direction, flags;
    int answer;
    const char* log;
  };
  // Direction sets bit 0 of the options and the three flags together give 14, bits 1 to 3. Of
  // 0x31, bits 4 and 5 never reach the hook, which sees just 1 for backward.
  const Case cases[] = {
      {"forward", ENG_FIND_FORWARD, 0, 1, "find ab 0;"},
      {"backward", ENG_FIND_BACKWARD, 0, 1, "find ab 1;"},
      {"options", ENG_FIND_FORWARD, ENG_FIND_IGNORE_CASE | ENG_FIND_WHOLE_WORDS | ENG_FIND_WRAP,
       1, "find ab 14;"},
      {"unknown flags dropped", ENG_FIND_BACKWARD, 0x31, 1, "find ab 1;"},
      {"a direction outside 0-1", 2, 0, 0, ""},
      {"not found", ENG_FIND_FORWARD, 0, 0, "find ab 0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.log.clear();
    calls_.found = c.answer;
    EXPECT_EQ(Eng_FindText(&view_, "ab", 2, c.direction, c.flags), c.answer);
    // For direction 2 the hook would answer 0 as well, so the empty log is what shows the call was
    // refused before it.
    EXPECT_EQ(calls_.log, c.log);
  }
  EXPECT_EQ(Eng_FindText(&view_, "", 0, 0, 0), 0);
  EXPECT_EQ(Eng_FindText(&view_, nullptr, 2, 0, 0), 0);
}

// No view, no selection frame, no document or no hooks: nothing happens
// and every entry answers 0.
TEST_F(SelectionEntriesTest, NothingWithoutAViewFrameDocumentOrHooks) {
  // Nonzero answers make sure that a 0 below comes from the entry itself and not from a hook.
  calls_.has = 1;
  calls_.found = 1;
  calls_.copy = "x";
  auto expect_nothing = [&](EngineView* view) {
    calls_.log.clear();
    EXPECT_EQ(Eng_SelectAll(view), 0);
    EXPECT_EQ(Eng_ExtendSelection(view, 1, 1), 0);
    EXPECT_EQ(Eng_FindText(view, "ab", 2, 0, 0), 0);
    const Rect rect = {0, 0, 10, 10};
    EXPECT_EQ(Eng_SelectInRect(view, &rect), 0);
    Eng_CollapseSelection(view);
    // The caller's buffer is emptied even when there is nothing to copy from.
    EXPECT_EQ(Copy(view, -2), "");
  };
  expect_nothing(nullptr);
  EXPECT_EQ(Eng_HasSelection(nullptr), 0);
  Eng_ClearSelection(nullptr);
  EXPECT_EQ(Eng_FrameExtendSelection(nullptr, 1, 1), 0);
  other_.viewport.tree.rootElement = 0;
  calls_.log.clear();
  EXPECT_EQ(Eng_SelectAll(&view_), 0);
  EXPECT_EQ(Eng_ExtendSelection(&view_, 1, 1), 0);
  EXPECT_EQ(calls_.log, "");
  view_.selection_frame = nullptr;
  expect_nothing(&view_);
  EXPECT_EQ(Eng_HasSelection(&view_), 0);
  // Frame and document are put back first, so the missing hooks are the only cause left for the
  // zeros that follow.
  view_.selection_frame = &other_;
  other_.viewport.tree.rootElement = 1;
  Page_SetSelectionHooks(nullptr);
  expect_nothing(&view_);
  EXPECT_EQ(Eng_HasSelection(&view_), 0);
}

}  // namespace
