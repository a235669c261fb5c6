// Object records and their object frames: a new frame with a host view of
// its own, a kept frame taken again after a reload, no frame (and one
// notice) at the frame limit or without a host view, and the load event's
// view of which records are done.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/page_sheets.h"
#include "engine/posters.h"
#include "engine/settings.list.h"
#include "engine/style_forwards.h"
#include "engine/view_settings.h"
#include "engine/viewport.h"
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

// A reset that keeps the frames for the next document first brings the
// host views of the page's object frames up to date: a frame whose element
// has no box is hidden; the view's active frame only loses its mark. A
// reset that drops the frames does not.
TEST_P(ObjectRecords, AKeepingResetValidatesTheObjectViewsFirst) {
  table_.show_view_at = [](void*, CFrameViewWnd* view, int32_t show) {
    g_host->log.push_back("show " + std::to_string(reinterpret_cast<intptr_t>(view)) + " " +
                          std::to_string(show));
  };
  const struct {
    int32_t mode;
    bool active;
    std::vector<std::string> log;
  } cases[] = {
      {FRAME_RESET_KEEP, false, {"show 2001 0"}},
      {FRAME_RESET_RELOAD, false, {"show 2001 0"}},
      {FRAME_RESET_KEEP, true, {}},
      {FRAME_RESET_REPLACE, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Page_InitLists(&top_->page, 0), 1);
    top_->flags |= FRAME_DOCUMENT;
    CellRef record = 0;
    FrameRecord* frame = Prepare(&record);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Page_ObjectRecordAt(&top_->page, record)->flags & OBJECT_VALIDATE);
    frame->flags |= FRAME_DOCUMENT;
    if (c.active) view_->active_frame = frame;
    host_.log.clear();
    host_.made = 0;
    Frm_ResetTree(top_, c.mode);
    std::vector<std::string> shown;
    for (const std::string& line : host_.log)
      if (line.rfind("show", 0) == 0) shown.push_back(line);
    EXPECT_EQ(shown, c.log);
    view_->active_frame = nullptr;
    view_->saved_active_frame = nullptr;
    // The next round starts without the kept frame.
    while (FrameRecord* kept = top_->first_child) {
      Frm_Unlink(kept, 1);
      Frm_Destroy(kept);
    }
  }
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

// Geometry records: a skipped one keeps its reach, the others are
// recomputed after layout (an element without boxes reaches nothing).
TEST_P(ObjectRecords, ListRectsRecomputeAllButSkippedRecords) {
  PageObject* page = &top_->page;
  const CellRef followed = Page_AddGeometryRecord(page, 0);
  const CellRef skipped = Page_AddGeometryRecord(page, 0);
  ASSERT_NE(followed, 0u);
  ASSERT_NE(skipped, 0u);
  Page_GeometryRecordAt(page, followed)->reach = 9;
  Page_GeometryRecordAt(page, skipped)->reach = 9;
  Page_GeometryRecordAt(page, skipped)->flags |= GEOMETRY_SKIP;
  // An element is followed by one record; once it goes, the record is
  // skipped and names it no more.
  constexpr CellRef kElement = 7;
  const CellRef gone = Page_FollowGeometry(page, kElement);
  ASSERT_NE(gone, 0u);
  EXPECT_EQ(Page_FollowGeometry(page, kElement), gone);
  EXPECT_EQ(Page_GeometryRecordOf(page, kElement), gone);
  Page_ForgetGeometry(page, kElement);
  EXPECT_EQ(Page_GeometryRecordOf(page, kElement), 0u);
  EXPECT_EQ(Page_GeometryRecordAt(page, gone)->element, 0u);
  EXPECT_NE(Page_GeometryRecordAt(page, gone)->flags & GEOMETRY_SKIP, 0u);
  Page_UpdateListRects(page);
  EXPECT_EQ(Page_GeometryRecordAt(page, followed)->reach, 0);
  EXPECT_EQ(Page_GeometryRecordAt(page, skipped)->reach, 9);
}

// The frame's media against a sheet's: a shared bit, or "all" on either side.
TEST_P(ObjectRecords, MediaMatchByASharedBitOrAll) {
  struct Case {
    uint32_t frame, sheet;
    int matches;
  };
  const Case kCases[] = {{0x4, 0x4, 1}, {0x4, 0x8, 0}, {MEDIA_ALL, 0x8, 1},
                         {0x4, MEDIA_ALL, 1}, {0x4, 0x0, 0}};
  const uint32_t saved = top_->display.media_mask;
  for (const Case& c : kCases) {
    top_->display.media_mask = c.frame;
    EXPECT_EQ(Page_MediaMatches(&top_->page, c.sheet), c.matches) << c.frame << " " << c.sheet;
  }
  top_->display.media_mask = saved;
  EXPECT_EQ(Page_MediaMatches(nullptr, 0x8), 1) << "without a frame every medium matches";
}

// The URL style values resolve against: the document's own base when its
// document side names one, else the URL it was loaded from (none here).
TEST_P(ObjectRecords, StyleBaseIsTheDocumentsOwnElseItsUrl) {
  static StrAtom named = nullptr;
  named = Str_AtomFromCStr("http://127.0.0.1/sheets/");
  FrameDocumentHooks docs = {};
  const FrameDocumentHooks* saved = top_->frame_class->documents;
  struct Case {
    const char* name;
    StrAtom (*base_url)(void*, FrameRecord*);
    StrAtom expected;
  } cases[] = {
      {"a base named", [](void*, FrameRecord*) { return named; }, named},
      {"none named", [](void*, FrameRecord*) { return StrAtom{nullptr}; }, nullptr},
      {"no document side", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    docs.base_url = c.base_url;
    top_->frame_class->documents = c.base_url != nullptr ? &docs : nullptr;
    EXPECT_EQ(Page_StyleBaseUrl(&top_->page), c.expected) << c.name;
  }
  top_->frame_class->documents = saved;
  EXPECT_EQ(Page_StyleBaseUrl(nullptr), nullptr);
  Str_AtomRelease(named);
}

// The view's decode and load margins reach the page's images as the area
// work asks: negative decode margins do nothing, background work takes the
// viewport alone when decoding waits for painting.
struct AreaCalls {
  std::vector<int32_t> margins;
};
AreaCalls* g_areas = nullptr;

TEST_P(ObjectRecords, DecodeAndLoadAreasReachTheImages) {
  AreaCalls areas;
  g_areas = &areas;
  PageImageHooks hooks = {};
  hooks.apply_decode_area = [](PageObject*, CellRef, int32_t margin) {
    g_areas->margins.push_back(margin);
    return 0;
  };
  Page_SetImageHooks(&hooks);
  top_->page.flags |= PAGE_HAS_IMAGES;
  struct Case {
    int32_t decode_margin;
    bool decoded;
  };
  for (const Case c : {Case{120, true}, Case{0, true}, Case{-1, false}, Case{INT32_MIN, false}}) {
    areas.margins.clear();
    view_->display.decode_margin = c.decode_margin;
    Frm_DecodeVisibleImages(top_, 0);
    EXPECT_EQ(areas.margins, c.decoded ? std::vector<int32_t>{c.decode_margin}
                                       : std::vector<int32_t>{})
        << c.decode_margin;
  }
  // A moved (or laid out) viewport applies the decode area.
  areas.margins.clear();
  view_->display.decode_margin = 120;
  Page_OnViewportMoved(Frm_GetViewport(top_));
  EXPECT_EQ(areas.margins, std::vector<int32_t>{120});
  areas.margins.clear();
  view_->display.load_margin = 320;
  Frm_LoadVisibleImages(top_, 0, 0);
  engine_.applied[ENG_SET_IMAGE_SCHEDULE_142] = 0;
  Frm_LoadVisibleImages(top_, 0, 1);
  engine_.applied[ENG_SET_IMAGE_SCHEDULE_142] = 1;
  Frm_LoadVisibleImages(top_, 0, 1);
  EXPECT_EQ(areas.margins, (std::vector<int32_t>{320, 0x7FFFFFFF, 0}));
  // The load area set by the host: leaving the unlimited area for a
  // limited one drops what lies outside the viewport; a frame without a
  // document has nothing to schedule.
  struct LoadCase {
    int32_t from, to;
    std::vector<int32_t> margins;
  } load_cases[] = {
      {VIEW_LOAD_AREA_UNLIMITED, -1, {0}},
      {VIEW_LOAD_AREA_UNLIMITED, VIEW_LOAD_AREA_UNLIMITED, {VIEW_LOAD_AREA_UNLIMITED}},
      {VIEW_LOAD_AREA_UNLIMITED, 640, {640}},
      {320, -1, {-1}}};
  ASSERT_NE(engine_.frames, nullptr);
  const intptr_t load = top_->document_load;
  top_->document_load = 1;  // shows a document (only tested for nonzero)
  for (const LoadCase& c : load_cases) {
    view_->display.load_margin = c.from;
    areas.margins.clear();
    Eng_SetViewLoadArea(&engine_, view_, c.to);
    EXPECT_EQ(areas.margins, c.margins) << c.from << " -> " << c.to;
  }
  top_->document_load = 0;
  areas.margins.clear();
  Frm_ScheduleImages(top_, 0, 0);
  EXPECT_TRUE(areas.margins.empty());
  top_->document_load = load;
  // A page without its lists has no image work.
  areas.margins.clear();
  top_->page.flags &= ~uint32_t{PAGE_HAS_IMAGES};
  Frm_DecodeVisibleImages(top_, 0);
  Frm_LoadVisibleImages(top_, 0, 0);
  EXPECT_TRUE(areas.margins.empty());
  Page_SetImageHooks(nullptr);
  g_areas = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ObjectRecords, testing::Values(0, 1));

}  // namespace
