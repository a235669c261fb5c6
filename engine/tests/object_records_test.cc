// Object records and their object frames: a new frame with a host view of
// its own, a kept frame taken again after a reload, no frame (and one
// notice) at the frame limit or without a host view, and the load event's
// view of which records are done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "port/ui/ui_table.h"

namespace {

struct Host {
  int32_t made = 0;
  int refuse = 0;
  std::vector<std::string> log;
};
Host* g_host = nullptr;

class ObjectRecords : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Mem_SetMoveOnAllocate(GetParam());
    g_host = &host_;
    table_.create_view_at = [](void*, void*, const Rect* rect, void** container,
                               CFrameViewWnd** view) {
      if (g_host->refuse) return 0;
      ++g_host->made;
      *container = reinterpret_cast<void*>(intptr_t{500 + g_host->made});
      *view = reinterpret_cast<CFrameViewWnd*>(intptr_t{2000 + g_host->made});
      g_host->log.push_back("view " + std::to_string(rect->width) + "x" +
                            std::to_string(rect->height));
      return 1;
    };
    table_.destroy_view_at = [](void*, CFrameViewWnd* view) {
      g_host->log.push_back("destroy " + std::to_string(reinterpret_cast<intptr_t>(view)));
    };
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    engine_.ui_tables[0] = &table_;
    view_ = Page_CreateView(&engine_.views.standard, &engine_, nullptr, nullptr,
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{1}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    top_ = view_->root;
    ASSERT_EQ(Page_InitLists(&top_->page, 0), 1);
  }
  void TearDown() override {
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
    Mem_SetMoveOnAllocate(0);
    g_host = nullptr;
  }
  int32_t Notices(intptr_t subtype) {
    int32_t n = 0;
    for (int32_t i = 0; i < Eng_GetMessageCount(&engine_); ++i) {
      EngineMessage m;
      if (Eng_CopyMessage(&engine_, i, &m) && m.type == 30 &&
          Eng_MessageWord(&m, ENG_NOTICE_SUBTYPE) == subtype)
        ++n;
      Eng_ReleaseMessage(&m);
    }
    return n;
  }
  // A record of an element (any nonzero node) prepared at 120 x 60.
  FrameRecord* Prepare(CellRef* record, int expected = 1) {
    *record = Page_NewObjectRecord(&top_->page, 7);
    EXPECT_NE(*record, 0u);
    FrameRecord* frame = nullptr;
    EXPECT_EQ(Page_PrepareObjectFrame(&top_->page, *record, 120, 60, &frame), expected);
    return frame;
  }
  Host host_;
  UiPlatformTable table_ = {};
  EngineInstance engine_ = {};
  EngineView* view_ = nullptr;
  FrameRecord* top_ = nullptr;
};

TEST_P(ObjectRecords, ARecordGetsAFrameWithAViewOfItsOwn) {
  CellRef record = 0;
  FrameRecord* frame = Prepare(&record);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(host_.log, std::vector<std::string>{"view 120x60"});
  EXPECT_TRUE(frame->flags & FRAME_OBJECT);
  EXPECT_EQ(frame->object_rect.width, 120);
  EXPECT_TRUE(top_->flags & FRAME_HAS_OBJECTS);
  const ObjectRecord* r = Page_ObjectRecordAt(&top_->page, record);
  EXPECT_EQ(r->flags & OBJECT_SIZED, OBJECT_SIZED);
  EXPECT_EQ(r->height, 60);
  EXPECT_EQ(Page_FindObjectRecordOfFrame(&top_->page, frame), record);
  FrameRecord* frames[2];
  EXPECT_EQ(Page_ObjectFrames(&top_->page, frames, 2), 1);
  // The load event waits until the record is done.
  EXPECT_EQ(Page_AllObjectsDone(&top_->page), 0);
  Page_ObjectRecordAt(&top_->page, record)->flags |= OBJECT_DONE;
  EXPECT_EQ(Page_AllObjectsDone(&top_->page), 1);
}

TEST_P(ObjectRecords, AKeptFrameIsTakenAgainWithoutANewView) {
  CellRef first = 0;
  FrameRecord* frame = Prepare(&first);
  ASSERT_NE(frame, nullptr);
  // A reload keeps the frame for the parent's next document.
  frame->flags |= FRAME_KEPT;
  top_->flags &= ~FRAME_HAS_OBJECTS;
  ASSERT_EQ(Page_InitLists(&top_->page, 0), 1);
  CellRef second = 0;
  EXPECT_EQ(Prepare(&second), frame);
  EXPECT_EQ(host_.made, 1);
  EXPECT_FALSE(frame->flags & FRAME_KEPT);
  EXPECT_TRUE(top_->flags & FRAME_HAS_OBJECTS);
}

TEST_P(ObjectRecords, NoFrameAtTheLimitOrWithoutAView) {
  struct Case {
    const char* name;
    bool at_limit;
    int refuse;
    intptr_t notice;
  };
  const Case kCases[] = {
      {"the frame limit reached", true, 0, ENG_NOTICE_CONTENT_ERROR_2},
      {"the host gives no view", false, 1, ENG_NOTICE_CONTENT_ERROR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    while (Eng_GetMessageCount(&engine_) > 0) {
      EngineMessage m;
      Eng_TakeMessage(&engine_, 0, &m);
      Eng_ReleaseMessage(&m);
    }
    const int32_t limit = view_->frame_limit;
    if (c.at_limit) view_->frame_limit = view_->frame_count;
    host_.refuse = c.refuse;
    CellRef record = 0;
    EXPECT_EQ(Prepare(&record), nullptr);
    EXPECT_EQ(Notices(c.notice), 1);
    const ObjectRecord* r = Page_ObjectRecordAt(&top_->page, record);
    EXPECT_EQ(r->frame, nullptr);
    EXPECT_EQ(r->flags & OBJECT_SIZED, OBJECT_SIZED);
    EXPECT_EQ(Page_AllObjectsDone(&top_->page), 1) << "nothing to wait for";
    view_->frame_limit = limit;
    host_.refuse = 0;
  }
  EXPECT_EQ(host_.made, 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ObjectRecords, testing::Values(0, 1));

}  // namespace
