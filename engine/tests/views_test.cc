// Views and frame trees against a recording UI platform table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/event_target.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/settings.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "net/cache_store.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/child_view.h"
#include "port/ui/page_view.h"
#include "port/ui/ui_table.h"
#include "style/css_vocabulary.h"

namespace {

// The host: child views are numbered from 1000 in creation order; every
// call is logged.
struct RecordingHost {
  std::vector<std::string> log;
  // Handles are plain numbers that the slots log and pass back but never dereference.
  intptr_t next_view = 1000;
  int refuse_child = 0;   // create_child_view answers 0
  int refuse_layout = 0;  // set_frameset_layout answers 0
  // Counts views from create_child_view less those given to destroy_child_view; an unwound build
  // has to bring it back to its old value.
  int32_t live_views = 0;
  // -1 means that no layout has been asked for yet.
  int32_t last_layout_first = -1, last_layout_second = -1;
};
// The table's slots are lambdas without captures and so have no object of their own; they find the
// running test's host here.
RecordingHost* g_host = nullptr;

std::string Id(const void* p) {
  return std::to_string(reinterpret_cast<intptr_t>(p));
}

// Fills the slots these tests exercise and leaves the others null. Each slot writes one log line
// per call, apart from a refused child view, which writes none.
UiPlatformTable MakeTable() {
  UiPlatformTable t = {};
  t.bind_frame_view = [](CFrameViewWnd* view, FrameRecord*) {
    g_host->log.push_back("bind " + Id(view));
  };
  t.create_child_view = [](void*, void*, intptr_t, CFrameViewWnd** view) {
    // The refusal comes before a number is taken or the count raised, so a refused call leaves
    // next_view, live_views and the log as they were.
    if (g_host->refuse_child) return 0;
    *view = reinterpret_cast<CFrameViewWnd*>(g_host->next_view++);
    ++g_host->live_views;
    g_host->log.push_back("create " + Id(*view));
    return 1;
  };
  t.set_frameset_layout = [](void*, void*, CFrameViewWnd*, void* grid, CFrameViewWnd**) {
    auto* r = static_cast<FrameLayoutRecord*>(grid);
    g_host->last_layout_first = r->first_count;
    g_host->last_layout_second = r->second_count;
    // The call is logged even when the answer is a refusal, and the two counts are recorded before
    // that answer.
    g_host->log.push_back("layout");
    return g_host->refuse_layout ? 0 : 1;
  };
  // Leaves live_views alone: the view destroyed here was handed in by the caller of
  // Frm_CreateObjectFrame and never counted by create_child_view.
  t.destroy_view_at = [](void* container, CFrameViewWnd* view) {
    g_host->log.push_back("destroy " + Id(view) + " in " + Id(container));
  };
  t.destroy_child_view = [](CFrameViewWnd* view) {
    --g_host->live_views;
    g_host->log.push_back("destroy " + Id(view));
  };
  t.validate_view = [](void*, void*, CFrameViewWnd* view) {
    g_host->log.push_back("validate " + Id(view));
  };
  return t;
}

class ViewsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Set before the library starts, so the allocations made by the set-up already follow the
    // parameter. TearDown puts it back to 0 after the library has ended.
    Mem_SetMoveOnAllocate(GetParam());
    g_host = &host_;
    table_ = MakeTable();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    engine_.ui_tables[0] = &table_;
  }
  void TearDown() override {
    // Ending the instance can still reach the host's slots, which use g_host without a null test,
    // so the pointer is cleared last.
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
    Mem_SetMoveOnAllocate(0);
    g_host = nullptr;
  }
  // Creates a view through the class-level function, in the standard class unless another is
  // given. The window handle is 1, which is why the tests look for "validate 1" in the log; host
  // context and window are null, which the public Eng_Create entries would refuse.
  EngineView* Make(ViewClass* c = nullptr, EngineView* opener = nullptr) {
    return Page_CreateView(c ? c : &views_.standard, &engine_, nullptr, nullptr,
                           reinterpret_cast<CFrameViewWnd*>(intptr_t{1}), opener, 0);
  }
  // Counts the queued messages of type 30 that carry the given subtype. The queue itself is only
  // read, so a test can take a count before and after a step and compare the two.
  int32_t Notices(intptr_t subtype) {
    int32_t n = 0;
    for (int32_t i = 0; i < Eng_GetMessageCount(&engine_); ++i) {
      EngineMessage m;
      if (Eng_CopyMessage(&engine_, i, &m) && m.type == 30 &&
          Eng_MessageWord(&m, ENG_NOTICE_SUBTYPE) == subtype) {
        ++n;
      }
      Eng_ReleaseMessage(&m);
    }
    return n;
  }
  // A grid of first x second cells on the frame.
  // The frame owns its grid until it leaves its document.
  void Grid(FrameRecord* f, int32_t first, int32_t second) {
    DocFrameGrid grid = MakeGrid(first, second);
    ASSERT_NE(grid.entries, nullptr);
    // The grid moves into the frame, and grid_ then points at the frame's own member. A later Grid
    // call on another frame redirects it.
    Doc_FrameGridMove(&f->grid, &grid);
    grid_ = &f->grid;
  }
  // A grid of first columns x second rows, zero lengths, "*" texts.
  static DocFrameGrid MakeGrid(int32_t first, int32_t second) {
    DocFrameGrid grid{};
    grid.rows = Str_AtomFromCStr("*");
    grid.cols = Str_AtomFromCStr("*");
    grid.column_count = first;
    grid.row_count = second;
    // One zeroed block holds the entries of both directions, so its length is the sum and not the
    // number of cells: a 2 x 3 grid has 5 entries for 6 cells.
    grid.entries = static_cast<DocFrameGridEntry*>(
        Mem_AllocZeroed(int32_t(sizeof(DocFrameGridEntry)) * (first + second)));
    return grid;
  }
  static std::vector<FrameRecord*> Children(FrameRecord* f) {
    std::vector<FrameRecord*> out;
    for (FrameRecord* c = f->first_child; c; c = c->next_sibling) out.push_back(c);
    return out;
  }
  // Lists the views of a class from the head on. The links are circular, so the walk stops on
  // meeting the head again; the cap of 100 ends it even if the links never lead back there.
  static std::vector<EngineView*> Ring(ViewClass* c) {
    std::vector<EngineView*> out;
    if (c->ring == nullptr) return out;
    EngineView* v = c->ring;
    do {
      out.push_back(v);
      v = v->next;
    } while (v != c->ring && out.size() < 100);
    return out;
  }
  // Adds n children under f directly (as a document's frames would).
  std::vector<FrameRecord*> AddChildren(FrameRecord* f, int32_t n) {
    std::vector<FrameRecord*> out;
    // Null puts the first new frame in front of whatever children f already has; each later one
    // goes after the one before it, so the result is in sibling order.
    FrameRecord* previous = nullptr;
    for (int32_t i = 0; i < n; ++i) {
      FrameRecord* c = Frm_Create(&views_.frames, f->view, f, nullptr);
      // Stops at the first refusal, so the size of the result tells how many frames the limits
      // allowed.
      if (c == nullptr) break;
      // Frm_Create was given f as parent. The link is cleared so that Frm_RelinkChild does the
      // linking and sets the place among the siblings.
      c->parent = nullptr;
      Frm_RelinkChild(f, previous, c);
      previous = c;
      out.push_back(c);
    }
    return out;
  }
  RecordingHost host_;
  UiPlatformTable table_;
  EngineInstance engine_;
  // Refers into engine_, so it has to be declared after it.
  EngineViews& views_ = engine_.views;
  DocFrameGrid* grid_ = nullptr;  // the grid of the frame last given one
};

TEST_P(ViewsTest, RingInsertionAndRemoval) {
  EngineView* a = Make();
  EngineView* b = Make();
  EngineView* c = Make();
  ASSERT_TRUE(a && b && c);
  // Each new view goes right after the head.
  EXPECT_EQ(Ring(&views_.standard), (std::vector<EngineView*>{a, c, b}));
  EXPECT_EQ(engine_.open_views, 3);
  struct Step {
    EngineView* gone;
    std::vector<EngineView*> ring;
  };
  // The three removals cover a view inside the ring, the head, and the last one left: without c
  // the ring is a, b; without a the head moves on to b; without b the ring pointer is null.
  const Step steps[] = {{c, {a, b}}, {a, {b}}, {b, {}}};
  for (const Step& s : steps) {
    Page_DeleteView(s.gone);
    EXPECT_EQ(Ring(&views_.standard), s.ring);
  }
  EXPECT_EQ(views_.standard.ring, nullptr);
  EXPECT_EQ(engine_.open_views, 0);
  // Deleting a view also gives its root frame back to the shared frame count.
  EXPECT_EQ(views_.frames.open_frames, 0);
}

TEST_P(ViewsTest, HostClassViewsAreHostNavigatedAndWalkedThroughServices) {
  EngineView* base = Make();
  EngineView* h1 = Make(&views_.host);
  EngineView* h2 = Make(&views_.host);
  ASSERT_TRUE(base && h1 && h2);
  EXPECT_TRUE(h1->state & VIEW_STATE_HOST_NAVIGATED);
  EXPECT_FALSE(base->state & VIEW_STATE_HOST_NAVIGATED);
  const FrameServices* s = engine_.frames;
  ASSERT_EQ(s, &views_.services);
  // The services walk a ring as a plain list: next_view answers null after the last view instead
  // of coming round to the head, so a caller can loop until null.
  EXPECT_EQ(s->first_view(s->context, ENG_RING_BASE), base);
  EXPECT_EQ(s->next_view(s->context, base), nullptr);
  EXPECT_EQ(s->first_view(s->context, ENG_RING_HOST), h1);
  EXPECT_EQ(s->next_view(s->context, h1), h2);
  EXPECT_EQ(s->next_view(s->context, h2), nullptr);
  EXPECT_EQ(s->top_frame(s->context, h2), h2->root);
  EXPECT_EQ(s->view_of(s->context, h2->root), h2);
}

// The instance's own set-up gives the queue the frames' hooks: a view's
// filter takes a message about its frame and leaves the other view's, and a
// frame a filter strips from a history navigation gives its cache-entry use
// back to the HTTP cache.
TEST_P(ViewsTest, QueueFiltersAskTheFramesOfTheInstance) {
  EngineView* a = Make();
  EngineView* b = Make();
  ASSERT_TRUE(a && b);
  // Posts one message for each view, a's first, so index 0 of the queue is a's. The target is the
  // root frame, not the view.
  for (EngineView* v : {a, b}) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = ENG_MSG_ELEMENT_TEXT;
    m.target = reinterpret_cast<intptr_t>(v->root);
    ASSERT_EQ(Eng_PostMessage(&engine_, &m), 1);
  }
  // The filter names a view while the message names a frame. They can match only if the queue can
  // ask which view a frame belongs to, and that is the hook under test.
  const MessageFilter view_a = {ENG_FILTER_VIEW_ALL, reinterpret_cast<intptr_t>(a), 0, 0};
  const MessageFilter view_b = {ENG_FILTER_VIEW_ALL, reinterpret_cast<intptr_t>(b), 0, 0};
  // Copies share what the queued message owns: they are only read.
  EngineMessage first;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &first), 1);
  EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &first, &view_a), 1);
  EXPECT_EQ(Eng_MessageMatches(&engine_.queue, &first, &view_b), 0);
  Eng_CancelViewMessages(&engine_, a);
  ASSERT_EQ(Eng_GetMessageCount(&engine_), 1);
  EngineMessage kept;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &kept), 1);
  EXPECT_EQ(kept.target, reinterpret_cast<intptr_t>(b->root));
  Eng_CancelViewMessages(&engine_, b);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);

  // A cached page held twice: once by its load, once by a's entry in a
  // history navigation's frame list.
  ASSERT_TRUE(engine_.http_ready);
  CacheStore* cache = &engine_.http_handler.cache;
  // A job filled in by hand with just a URL, a method and a response with a body, enough for the
  // cache to store an entry without a real load.
  LoadJob job{};
  job.url = Str_AtomFromCStr("http://example.test/page");
  job.method = LOAD_METHOD_GET;
  job.response = Load_NewResponse();
  ASSERT_NE(job.response, nullptr);
  job.response->body = Mem_NewBuffer(1);
  job.response->type_id = 10;
  const intptr_t held = Cache_StoreHeld(cache, &job);
  ASSERT_NE(held, 0);
  // Adding one use gives 2, so the store itself handed the entry over with one use. Later an
  // adjustment by 0 serves to read the count without changing it.
  ASSERT_EQ(Cache_AdjustEntryUse(cache, held, 1), 2);
  MemHandle list = Mem_NewHandle(2 * int32_t(sizeof(HistoryFrameEntry)));
  ASSERT_NE(list, nullptr);
  // The entries are written through the handle at once, before another allocation is made, because
  // in the moving mode an allocation may shift the block.
  auto* entries = static_cast<HistoryFrameEntry*>(*list);
  entries[0] = {reinterpret_cast<intptr_t>(a->root), held, 0};
  entries[1] = {reinterpret_cast<intptr_t>(b->root), 0, 0};
  EngineMessage go;
  Eng_InitMessage(&go);
  go.type = ENG_MSG_HISTORY_GO;
  go.target = reinterpret_cast<intptr_t>(a);
  // Word 11 is the number of entries and word 12 the handle of the list. Both entries start in it,
  // but only the first holds a cache use.
  Eng_SetMessageWord(&go, 11, 2);
  Eng_SetMessageWord(&go, 12, reinterpret_cast<intptr_t>(list));
  ASSERT_EQ(Eng_PostMessage(&engine_, &go), 1);
  // The frame's messages cancelled: its entry leaves the list (the
  // navigation stays for the other frame) and its use goes back.
  Eng_CancelFrameMessages(&engine_, a->root, 0);
  ASSERT_EQ(Eng_GetMessageCount(&engine_), 1);
  EngineMessage left;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &left), 1);
  // One of two entries is left, the one for b's root, and the cache count has dropped from 2 to 1.
  // A filter that removed the entry without returning its use would leave the count at 2.
  EXPECT_EQ(Eng_MessageWord(&left, 11), 1);
  EXPECT_EQ(Cache_AdjustEntryUse(cache, held, 0), 1);
  Eng_CancelViewMessages(&engine_, a);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  // Gives back the use the store handed out, before the response and the URL of the job are
  // released.
  Cache_AdjustEntryUse(cache, held, -1);
  Load_ReleaseResponse(job.response);
  Str_AtomRelease(job.url);
}

TEST_P(ViewsTest, InstanceLimitPostsOneNoticeAndViewLimitRefuses49th) {
  EngineView* a = Make();
  ASSERT_NE(a, nullptr);
  // The root counts too: with 1 + 47 frames the view stands at 48, and the remaining requests are
  // not made because AddChildren stops at the first refusal.
  EXPECT_EQ(AddChildren(a->root, 60).size(), 47u);  // the 49th frame of a view is refused
  EXPECT_EQ(a->frame_count, 48);
  EXPECT_EQ(Frm_Create(&views_.frames, a, a->root, nullptr), nullptr);
  EngineView* b = Make();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(AddChildren(b->root, 15).size(), 15u);
  // 48 frames in a and 1 + 15 in b make 64, the instance's limit, so the next view fails for want
  // of a root frame.
  EXPECT_EQ(views_.frames.open_frames, 64);
  const int32_t before = Eng_GetMessageCount(&engine_);
  EXPECT_EQ(Make(), nullptr);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), before + 1);
  // Exactly one notice in the whole test, so the refusals by the view limit further up posted none
  // of this kind.
  EXPECT_EQ(Notices(ENG_NOTICE_CONTENT_ERROR_2), 1);
  EXPECT_EQ(engine_.open_views, 2);
}

TEST_P(ViewsTest, CanAddFramesLimits) {
  EngineView* v = Make();
  FrameRecord* f = v->root;
  std::vector<FrameRecord*> chain{f};
  // Each step hangs one frame under the last. The root has depth 1, so seven steps end at depth 8.
  for (int32_t i = 0; i < 7; ++i) chain.push_back(AddChildren(chain.back(), 1).at(0));
  EXPECT_EQ(chain.back()->depth, 8);
  struct Case {
    FrameRecord* frame;
    int32_t count;
    int ok;
  };
  // The view holds 8 frames. Depth decides the first two cases: a child of chain[6] would be at
  // depth 8 and is allowed, one of chain[7] at 9 is not. The count decides the others: 8 + 40 is
  // 48 and fits, 8 + 41 is 49 and does not.
  const Case cases[] = {{chain[6], 1, 1}, {chain[7], 1, 0}, {f, 40, 1}, {f, 41, 0}};
  for (const Case& c : cases) EXPECT_EQ(Frm_CanAddFrames(c.frame, c.count), c.ok) << c.count;
  // A frame at depth 8 gets no frameset children.
  Grid(chain[7], 1, 2);
  EXPECT_EQ(Frm_BuildFramesetChildren(chain[7], nullptr, nullptr), -1);
  EXPECT_EQ(chain[7]->first_child, nullptr);
  // The one notice comes from the refused build; asking Frm_CanAddFrames posts nothing, even when
  // the answer is no.
  EXPECT_EQ(Notices(ENG_NOTICE_CONTENT_ERROR_2), 1);
}

// A walk's record: name letters, '+' entering, '-' leaving.
std::string Walk(FrameRecord* root, const std::vector<FrameRecord*>& names, int skip_kept = 0) {
  std::string out;
  // The iterator visits each frame twice, before and after its children. Frm_IterNext returns the
  // change in depth, so the running sum gives the depth of the frame just reported, with the
  // starting frame at 0.
  FrameIterator it;
  Frm_IterBegin(&it, root, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  int32_t depth = 0;
  while (!Frm_IterAtEnd(&it, root, 0)) {
    depth += Frm_IterNext(&it, &f, &phase, skip_kept);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == f) out += char('a' + i);
    }
    out += phase ? '+' : '-';
    out += std::to_string(depth);
    out += ' ';
  }
  return out;
}

TEST_P(ViewsTest, IteratorSequences) {
  EngineView* v = Make();
  FrameRecord* a = v->root;
  EXPECT_EQ(Walk(a, {a}), "a+0 a-0 ");
  FrameIterator it;
  Frm_IterBegin(&it, a, 1);
  // cur starts out non-null on purpose: the check shows that Frm_IterCurrent writes null before
  // the first step and does not merely leave the variable alone.
  FrameRecord* cur = a;
  Frm_IterCurrent(&it, &cur, nullptr);
  EXPECT_EQ(cur, nullptr);

  auto kids = AddChildren(a, 2);         // b, c
  auto grand = AddChildren(kids[0], 2);  // d, e
  const std::vector<FrameRecord*> names{a, kids[0], kids[1], grand[0], grand[1]};
  // For a leaf the two visits follow each other, as in "d+2 d-2"; b leaves only after both its
  // children have.
  EXPECT_EQ(Walk(a, names), "a+0 b+1 d+2 d-2 e+2 e-2 b-1 c+1 c-1 a-0 ");
  kids[0]->flags |= FRAME_KEPT;
  // With skip_kept a kept frame is passed over with everything below it: b is missing, and so are
  // d and e, although they are not marked themselves.
  EXPECT_EQ(Walk(a, names, 1), "a+0 c+1 c-1 a-0 ");
  kids[0]->flags &= ~FRAME_KEPT;
  // Skipping b's children: b leaves next, then c.
  Frm_IterBegin(&it, a, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  Frm_IterNext(&it, &f, &phase, 0);
  Frm_IterNext(&it, &f, &phase, 0);
  ASSERT_EQ(f, kids[0]);
  // The call applies to the frame just entered. Its leaving step still comes, so entering and
  // leaving stay paired.
  Frm_IterSkipChildren(&it);
  Frm_IterNext(&it, &f, &phase, 0);
  EXPECT_EQ(f, kids[0]);
  EXPECT_EQ(phase, 0);
  Frm_IterNext(&it, &f, &phase, 0);
  EXPECT_EQ(f, kids[1]);
  EXPECT_EQ(grand[1]->depth, 3);
}

TEST_P(ViewsTest, UnlinkAndRelink) {
  EngineView* v = Make();
  FrameRecord* a = v->root;
  auto kids = AddChildren(a, 3);         // b c d
  auto grand = AddChildren(kids[1], 2);  // e f under c
  // Mode 2 lifts the children of c into c's own place in the list and leaves c there without
  // children. Their depth drops from 3 to 2.
  Frm_Unlink(kids[1], 2);                // e f stand before c
  EXPECT_EQ(Children(a),
            (std::vector<FrameRecord*>{kids[0], grand[0], grand[1], kids[1], kids[2]}));
  EXPECT_EQ(grand[0]->depth, 2);
  EXPECT_EQ(kids[1]->first_child, nullptr);
  // Relinking a frame that already has a place moves it: d goes from the end to the front, since a
  // null predecessor means the first position.
  Frm_RelinkChild(a, nullptr, kids[2]);
  EXPECT_EQ(Children(a).front(), kids[2]);
  // Mode 1 takes the frame itself out of the list; its record lives on and can be linked in again,
  // which the next step does under e.
  Frm_Unlink(kids[1], 1);
  EXPECT_EQ(Children(a), (std::vector<FrameRecord*>{kids[2], kids[0], grand[0], grand[1]}));
  Frm_RelinkChild(grand[0], nullptr, kids[1]);
  // The depth follows the new parent: e is at 2, so c is now at 3.
  EXPECT_EQ(kids[1]->depth, 3);
}

TEST_P(ViewsTest, TextScaleAndSizes) {
  EngineView* v = Make();
  struct Case {
    int32_t n, d, scale;
    bool bit;
  };
  // The scale is n * 256 / d: 3/2 gives 384, 1/2 gives 128, and 3/3 gives 256, which also clears
  // the bit. The rows share one view: 0/5 and -1/2 are ignored, so they show the 384 that the row
  // before them set.
  const Case cases[] = {{3, 2, 384, true}, {3, 3, 256, false}, {3, 2, 384, true},
                        {0, 5, 384, true}, {-1, 2, 384, true}, {1, 2, 128, true}};
  for (const Case& c : cases) {
    Page_SetViewTextScale(v, c.n, c.d);
    EXPECT_EQ(v->display.text_scale, c.scale) << c.n << "/" << c.d;
    EXPECT_EQ((v->display.flags_a & VIEW_A_TEXT_SCALE) != 0, c.bit) << c.n << "/" << c.d;
  }
  Page_SetViewZoomScale(v, 2, 1);
  EXPECT_EQ(v->display.zoom_scale, 512);
  EXPECT_TRUE(v->display.flags_a & VIEW_A_ZOOM);
  Page_SetViewImageScale(v, 1, 1);
  EXPECT_EQ(v->display.image_scale, 256);
  // A bare record with just its scales is enough, since the size functions need nothing else from
  // the frame here.
  FrameRecord f = {};
  f.display.text_scale = 100;
  f.display.zoom_scale = 512;
  // 1 * 100 / 256 would round down to 0, but a size that is not zero stays at least 1; a size of 0
  // stays 0. At zoom 512 an image size of 3 becomes 6, and undoing the text scale turns 100 back
  // into 256.
  EXPECT_EQ(Frm_ScaleTextSize(&f, 1), 1);
  EXPECT_EQ(Frm_ScaleTextSize(&f, 0), 0);
  EXPECT_EQ(Frm_ScaleTextSize(&f, 256), 100);
  EXPECT_EQ(Frm_ScaleImageSize(&f, 3), 6);
  EXPECT_EQ(Frm_UnscaleTextSize(&f, 100), 256);
}

// The view words the host sets directly: each setter writes only its word
// and wakes the host; a null view is ignored.
TEST_P(ViewsTest, HostSettersReachTheirViewWords) {
  EngineView* v = Make();
  // Starts from an empty word, so that the cases on bit 2 can compare the whole of flags_b and
  // would notice a setter touching a neighbouring bit.
  v->display.flags_b = 0;
  int32_t wakes = 0;
  Eng_SetWakeHandler(
      &engine_, [](void* count) -> intptr_t { return ++*static_cast<int32_t*>(count); }, &wakes);
  // The style choice fills two words, the mask itself and the media features derived from it; the
  // expected features come from the same lookup.
  const uint32_t media = Css_MediaGroupsOf(0x41);
  // The cases run in order on one view and some lean on the one before: 0/2 must keep the 384 set
  // by 3/2, and each "off" clears what an "on" has set. Word 3 works the other way round: passing
  // 0 sets the bit and passing 1 clears it.
  struct Case {
    const char* what;
    std::function<void(EngineView*)> set;
    std::function<bool(const EngineView*)> holds;
  } cases[] = {
      {"third scale 3/2", [&](EngineView* w) { Eng_SetViewScale3(&engine_, w, 3, 2); },
       [](const EngineView* w) { return w->display.image_scale == 384; }},
      {"third scale 0/2 keeps it", [&](EngineView* w) { Eng_SetViewScale3(&engine_, w, 0, 2); },
       [](const EngineView* w) { return w->display.image_scale == 384; }},
      {"style choice", [&](EngineView* w) { Eng_SetViewStyleChoice(&engine_, w, 0x41); },
       [&](const EngineView* w) {
         return w->display.media_mask == 0x41 && w->display.media_features == media;
       }},
      {"word 9", [&](EngineView* w) { Eng_SetViewWord9(&engine_, w, 77); },
       [](const EngineView* w) { return w->display.word_132 == 77; }},
      {"word 10", [&](EngineView* w) { Eng_SetViewWord10(&engine_, w, 480); },
       [](const EngineView* w) { return w->display.decode_margin == 480; }},
      {"word 3 bit 2 off", [&](EngineView* w) { Eng_SetViewWord3Bit2(&engine_, w, 0); },
       [](const EngineView* w) { return w->display.flags_b == VIEW_B_BIT_1; }},
      {"word 3 bit 2 on clears", [&](EngineView* w) { Eng_SetViewWord3Bit2(&engine_, w, 1); },
       [](const EngineView* w) { return w->display.flags_b == 0; }},
      {"word 2 bit 0x200 on", [&](EngineView* w) { Eng_SetViewWord2Bit512(&engine_, w, 1); },
       [](const EngineView* w) { return (w->display.flags_a & VIEW_A_BIT_9) != 0; }},
      {"word 2 bit 0x200 off", [&](EngineView* w) { Eng_SetViewWord2Bit512(&engine_, w, 0); },
       [](const EngineView* w) { return (w->display.flags_a & VIEW_A_BIT_9) == 0; }},
      {"word 2 bit 0x400 on", [&](EngineView* w) { Eng_SetViewWord2Bit1024(&engine_, w, 1); },
       [](const EngineView* w) { return (w->display.flags_a & VIEW_A_BIT_10) != 0; }},
      {"word 2 bit 0x400 off", [&](EngineView* w) { Eng_SetViewWord2Bit1024(&engine_, w, 0); },
       [](const EngineView* w) { return (w->display.flags_a & VIEW_A_BIT_10) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = wakes;
    c.set(v);
    EXPECT_TRUE(c.holds(v));
    EXPECT_EQ(wakes, before + 1);
    // The same setter with no view must return without waking the host, so the count stays one
    // above its value before the case.
    c.set(nullptr);
    EXPECT_EQ(wakes, before + 1);
  }
  // The handler holds the address of a local counter, so it is removed before that counter goes
  // out of scope.
  Eng_SetWakeHandler(&engine_, nullptr, nullptr);
}

TEST_P(ViewsTest, InheritMaskFromOpener) {
  EngineView* opener = Make();
  Page_SetViewTextScale(opener, 3, 2);
  Page_SetViewZoomScale(opener, 2, 1);
  opener->display.flags_b |= VIEW_B_IMAGES_OFF;
  struct Case {
    int32_t mask;
    int32_t text_scale, zoom;
    uint32_t a_bits, b_images;
  };
  // Each mask bit lets one group of words pass from the opener: 0x1 the text scale, 0x2 the zoom,
  // 0x10 the images-off bit. With 0x3 the new view gets 384 and 512; with 0 it keeps 256 for both,
  // though the opener has other values.
  const Case cases[] = {
      {0x0, 256, 256, 0, 0},
      {0x1, 384, 256, VIEW_A_TEXT_SCALE, 0},
      {0x3, 384, 512, VIEW_A_TEXT_SCALE | VIEW_A_ZOOM, 0},
      {0x10, 256, 256, 0, VIEW_B_IMAGES_OFF},
  };
  for (const Case& c : cases) {
    // The mask is read when a view is created, so every case sets it first and then makes a new
    // view.
    engine_.applied[ENG_SET_INHERIT_MASK] = c.mask;
    EngineView* v = Make(nullptr, opener);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->display.text_scale, c.text_scale) << c.mask;
    EXPECT_EQ(v->display.zoom_scale, c.zoom) << c.mask;
    EXPECT_EQ(v->display.flags_a & (VIEW_A_TEXT_SCALE | VIEW_A_ZOOM), c.a_bits) << c.mask;
    EXPECT_EQ(v->display.flags_b & VIEW_B_IMAGES_OFF, c.b_images) << c.mask;
    // The root frame starts with the same display words as its view, compared as one block so that
    // a word added later is covered too.
    EXPECT_EQ(std::memcmp(&v->root->display, &v->display, sizeof v->display), 0);
    Page_DeleteView(v);
  }
  // Without an opener the masks are not read.
  engine_.applied[ENG_SET_INHERIT_MASK] = 0x1;
  EngineView* plain = Make();
  EXPECT_EQ(plain->display.text_scale, 256);
}

// A new view takes the text-scale setting; only a scale other than 256
// marks the view as text-scaled.
TEST_P(ViewsTest, NewViewsTakeTheTextScaleSetting) {
  const struct {
    intptr_t setting;
    bool flag;
  } cases[] = {{256, false}, {300, true}};
  for (const auto& c : cases) {
    engine_.applied[ENG_SET_TEXT_SCALE] = c.setting;
    EngineView* v = Make();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->display.text_scale, c.setting);
    EXPECT_EQ((v->display.flags_a & VIEW_A_TEXT_SCALE) != 0, c.flag) << c.setting;
    Page_DeleteView(v);
  }
  engine_.applied[ENG_SET_TEXT_SCALE] = 256;
}

TEST_P(ViewsTest, FramesetBuildAndHostRefusalUnwinds) {
  EngineView* v = Make();
  FrameRecord* top = v->root;
  Grid(top, 2, 2);
  // Drops what making the view logged, so the list below holds the build's calls alone.
  host_.log.clear();
  ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"create 1000", "bind 1000", "create 1001",
                                                 "bind 1001", "create 1002", "bind 1002",
                                                 "create 1003", "bind 1003", "layout"}));
  auto kids = Children(top);
  ASSERT_EQ(kids.size(), 4u);
  for (FrameRecord* k : kids) EXPECT_TRUE(k->flags & FRAME_NEW_CHILD);
  EXPECT_TRUE(top->flags & FRAME_CHILD_VIEWS_SHOWN);
  // The focus was on the top frame and moves to the first cell, because no frame of the view is
  // active.
  EXPECT_EQ(v->focus_frame, kids[0]);
  EXPECT_EQ(host_.last_layout_first, 2);

  struct Case {
    const char* name;
    int refuse_child, refuse_layout, limit_after;
    int32_t result;
    intptr_t notice;
  };
  // Three ways a build can fail, each at a different point: after all children exist, at the first
  // child, and part of the way through. The same state must be left behind in each case.
  const Case cases[] = {
      {"host refuses the layout", 0, 1, 0, -1, ENG_NOTICE_CONTENT_ERROR},
      {"host refuses a child view", 1, 0, 0, -1, ENG_NOTICE_CONTENT_ERROR},
      {"instance limit", 0, 0, 1, -1, ENG_NOTICE_CONTENT_ERROR_2},
  };
  for (const Case& c : cases) {
    // Builds inside a cell of the first frameset, so the outer frames have to survive the
    // unwinding of the inner ones.
    FrameRecord* cell = kids[1];
    Grid(cell, 1, 3);
    host_.refuse_child = c.refuse_child;
    host_.refuse_layout = c.refuse_layout;
    // Leaves room for two of the three cells. The third is refused once two frames and their views
    // exist, and these have to be given back.
    if (c.limit_after) views_.frames.frame_limit = views_.frames.open_frames + 2;
    // Counts taken before the build are compared with those after it, so a leaked view or frame
    // shows up whatever the outer frameset holds.
    const int32_t live = host_.live_views;
    const int32_t frames = views_.frames.open_frames;
    const int32_t notices = Notices(c.notice);
    EXPECT_EQ(Frm_BuildFramesetChildren(cell, nullptr, nullptr), c.result) << c.name;
    EXPECT_EQ(cell->first_child, nullptr) << c.name;
    EXPECT_EQ(host_.live_views, live) << c.name;
    EXPECT_EQ(views_.frames.open_frames, frames) << c.name;
    EXPECT_EQ(Notices(c.notice), notices + 1) << c.name;
    // Refusals and the limit go back to normal, or they would carry over into the next case.
    host_.refuse_child = host_.refuse_layout = 0;
    views_.frames.frame_limit = FRAME_INSTANCE_LIMIT;
  }
}

// A frame set's frame that leaves its document, in any mode, has the host
// take its view back from the cells once; a frame that showed no cells
// asks nothing.
TEST_P(ViewsTest, AFrameSetLeavingValidatesItsView) {
  for (int32_t mode : {FRAME_LEAVE_DROP, FRAME_LEAVE_REPLACE, FRAME_LEAVE_KEEP}) {
    SCOPED_TRACE(mode);
    EngineView* v = Make();
    FrameRecord* top = v->root;
    Grid(top, 1, 2);
    ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
    host_.log.clear();
    Frm_Leave(top, mode);
    // The handle 1 is the window Make gave the top frame, so this counts calls for the frameset's
    // own view and not for its cells.
    EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), "validate 1"), 1);
    EXPECT_FALSE(top->flags & FRAME_CHILD_VIEWS_SHOWN);
    // After a drop or a replace the shown flag is already clear, so a second leave finds nothing
    // to take back. The keep mode is left out of this second round.
    if (mode != FRAME_LEAVE_KEEP) {
      host_.log.clear();
      Frm_Leave(top, FRAME_LEAVE_REPLACE);
      EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), "validate 1"), 0);
    }
    Page_DeleteView(v);
  }
}

TEST_P(ViewsTest, ResetModes) {
  struct Case {
    int32_t mode;
    bool top_alive;
    size_t children;  // children of the top frame afterwards
    bool kept;
  };
  // Mode 0 destroys the frame itself, 1 only what is below it, and 2 and 3 leave the children in
  // place, marked as kept for a later build.
  const Case cases[] = {
      {0, false, 0, false}, {1, true, 0, false}, {2, true, 3, true}, {3, true, 3, true}};
  for (const Case& c : cases) {
    EngineView* v = Make();
    FrameRecord* top = v->root;
    Grid(top, 1, 3);
    ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
    auto kids = Children(top);
    // Fresh frames would be dropped by a keeping reset, so the children are first made to look
    // like frames that have loaded a document. The reset must then take the document flag away.
    for (FrameRecord* k : kids)
      k->flags = (k->flags & ~FRAME_NEW_CHILD) | FRAME_DOCUMENT;  // committed
    const int32_t live = host_.live_views;
    Frm_ResetTree(top, c.mode);
    if (!c.top_alive) {
      // A view outlives its top frame: the root pointer is null, the three child views have gone
      // back to the host, and the view itself can still be deleted.
      EXPECT_EQ(v->root, nullptr);
      EXPECT_EQ(v->frame_count, 0);
      EXPECT_EQ(host_.live_views, live - 3);
      Page_DeleteView(v);
      continue;
    }
    auto after = Children(top);
    EXPECT_EQ(after.size(), c.children) << c.mode;
    EXPECT_EQ(v->focus_frame, top) << c.mode;
    for (FrameRecord* k : after) {
      EXPECT_EQ((k->flags & FRAME_KEPT) != 0, c.kept);
      EXPECT_FALSE(k->flags & FRAME_DOCUMENT);
    }
    if (c.kept) {
      // The same shape again reuses the kept frames in order.
      host_.log.clear();
      // One byte for each cell: non-zero lets that cell take a kept frame instead of a new one.
      const uint8_t reuse[3] = {1, 1, 1};
      ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, reuse), 0);
      EXPECT_EQ(Children(top), kids) << c.mode;
      // A lone "layout" shows that the frames kept their host views: none was created or bound
      // again.
      EXPECT_EQ(host_.log, std::vector<std::string>{"layout"});
    }
    Page_DeleteView(v);
  }
  EXPECT_EQ(host_.live_views, 0);
  EXPECT_EQ(views_.frames.open_frames, 0);
}

TEST_P(ViewsTest, NestedFramesetHolderIsDroppedOnKeepReset) {
  EngineView* v = Make();
  FrameRecord* top = v->root;
  Grid(top, 1, 2);
  ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
  auto kids = Children(top);
  // With the fresh mark gone this frame counts as loaded, so the reset keeps it in place.
  kids[0]->flags &= ~FRAME_NEW_CHILD;
  Grid(kids[1], 1, 2);
  // Marks the second cell as a frame that only holds an inner frameset. Such a holder is not worth
  // keeping by itself, but its frames are.
  kids[1]->flags = (kids[1]->flags & ~FRAME_NEW_CHILD) | FRAME_NESTED_FRAMESET;
  ASSERT_EQ(Frm_BuildFramesetChildren(kids[1], nullptr, nullptr), 0);
  auto inner_kids = Children(kids[1]);
  for (FrameRecord* k : inner_kids) k->flags &= ~FRAME_NEW_CHILD;
  Frm_ResetTree(top, FRAME_RESET_KEEP);
  // The nested holder is gone; its frames follow the frames that stay.
  EXPECT_EQ(Children(top), (std::vector<FrameRecord*>{kids[0], inner_kids[0], inner_kids[1]}));
  // The promoted frames move up from depth 3 to 2. Of the five frames, the top, two cells and two
  // inner ones, only the holder is gone.
  EXPECT_EQ(inner_kids[0]->depth, 2);
  EXPECT_EQ(v->frame_count, 4);
}

// The model: each frame's children in order and the three flags the tree
// operations look at. Frames are named by address (records never move).
struct ModelFrame {
  int32_t id = 0;  // creation number: names the frame in a dump
  std::vector<FrameRecord*> children;
  // These mirror FRAME_KEPT, FRAME_NEW_CHILD and FRAME_NESTED_FRAMESET in this order; the dumps
  // print them as k, n and h.
  bool kept = false, fresh = false, holder = false;
};
// A plain version of the tree rules to hold against the engine. A frame's place is recorded twice,
// in its parent's child list and in the parent map, and an operation that moves frames has to
// update both. open counts the frames of all views together, as the instance's limit does.
struct Model {
  std::map<FrameRecord*, ModelFrame> frames;
  std::map<FrameRecord*, FrameRecord*> parent;
  int32_t open = 0;
  int32_t made = 0;
  int32_t mixed_drops = 0;  // drops where frames stayed and others were promoted

  // Records the frame and its parent but does not touch the parent's child list; the build step
  // replaces that whole list afterwards.
  void Add(FrameRecord* f, FrameRecord* p, bool fresh) {
    frames[f] = ModelFrame{};
    frames[f].id = ++made;
    frames[f].fresh = fresh;
    parent[f] = p;
    ++open;
  }
  // Removes a frame and all below it from both maps but leaves its address in the parent's child
  // list. The caller has to clear that list or call DetachFromParent first.
  void RemoveSubtree(FrameRecord* f) {
    for (FrameRecord* c : frames[f].children) RemoveSubtree(c);
    frames.erase(f);
    parent.erase(f);
    --open;
  }
  // Takes the frame out of its parent's child list only. A root has a null parent and is left as
  // it is.
  void DetachFromParent(FrameRecord* f) {
    FrameRecord* p = parent[f];
    if (p == nullptr) return;
    auto& list = frames[p].children;
    list.erase(std::find(list.begin(), list.end(), f));
  }
  int32_t Count(FrameRecord* f) {
    int32_t n = 1;
    for (FrameRecord* c : frames[f].children) n += Count(c);
    return n;
  }
  // Removes fresh frames and holders below f and hands their children up to f. It works from the
  // bottom, so by the time f is handled its grandchildren contain none of either kind, and lifting
  // them one level is enough. Children A, H, B, with H a holder of x and y, become A, B, x, y:
  // promoted frames come after all that stay, not in the holder's place.
  void Drop(FrameRecord* f) {
    for (FrameRecord* c : std::vector<FrameRecord*>(frames[f].children)) Drop(c);
    std::vector<FrameRecord*> stay, promoted;
    for (FrameRecord* c : frames[f].children) {
      ModelFrame& m = frames[c];
      if (m.fresh || m.holder) {
        for (FrameRecord* g : m.children) {
          promoted.push_back(g);
          parent[g] = f;
        }
        m.children.clear();
        frames.erase(c);
        parent.erase(c);
        --open;
      } else {
        stay.push_back(c);
      }
    }
    // Adds one only when both lists have entries, the case where their relative order matters. The
    // test demands at the end that this happened.
    mixed_drops += !stay.empty() && !promoted.empty();
    stay.insert(stay.end(), promoted.begin(), promoted.end());
    frames[f].children = stay;
  }
  // Marks all frames below top that survive a drop. Fresh frames and holders get no mark, and
  // neither does top, which the reset is called on.
  void MarkKept(FrameRecord* f, FrameRecord* top) {
    for (FrameRecord* c : frames[f].children) MarkKept(c, top);
    if (f != top && !frames[f].fresh && !frames[f].holder) frames[f].kept = true;
  }
  // Mode 0 removes top with its subtree, mode 1 only the subtree, and modes 2 and 3 both mark the
  // loaded frames as kept and drop the rest. The model makes no difference between 2 and 3.
  void Reset(FrameRecord* top, int32_t mode) {
    if (mode == 0) {
      DetachFromParent(top);
      RemoveSubtree(top);
      return;
    }
    if (mode == 1) {
      for (FrameRecord* c : frames[top].children) RemoveSubtree(c);
      frames[top].children.clear();
      frames[top].kept = false;
      return;
    }
    MarkKept(top, top);
    frames[top].kept = false;
    Drop(top);
    FrameRecord* p = parent[top];
    // When top is itself fresh or a holder, its children do not stay below it: they go into the
    // parent's list directly before top. Unlike a holder further down, top stays in the tree, now
    // without children.
    if ((frames[top].fresh || frames[top].holder) && p != nullptr) {
      auto& list = frames[p].children;
      auto at = std::find(list.begin(), list.end(), top);
      std::vector<FrameRecord*> moved = frames[top].children;
      for (FrameRecord* c : moved) parent[c] = p;
      list.insert(at, moved.begin(), moved.end());
      frames[top].children.clear();
    }
  }
  // Writes the subtree as text, each frame as its number, depth and marks, followed by its
  // children. A root with a kept child and a holder of one frame reads "(1:1(2:2k)(3:2h(4:3)))".
  std::string Dump(FrameRecord* f, int32_t depth) {
    const ModelFrame& m = frames[f];
    std::string out = "(" + std::to_string(m.id) + ":" + std::to_string(depth) +
                      (m.kept ? "k" : "") + (m.fresh ? "n" : "") + (m.holder ? "h" : "");
    for (FrameRecord* c : m.children) out += Dump(c, depth + 1);
    return out + ")";
  }
};

// Writes the real records in the same form as Model::Dump, so that one string comparison covers
// order, depth and marks. Numbers are looked up in the model by address; a frame it does not know
// prints as 0 and so cannot match. The links the text does not show, to the parent and the
// parent's draw state, are checked on the way.
std::string DumpReal(Model& model, FrameRecord* f) {
  std::string out = "(" + std::to_string(model.frames[f].id) + ":" + std::to_string(f->depth) +
                    ((f->flags & FRAME_KEPT) ? "k" : "") +
                    ((f->flags & FRAME_NEW_CHILD) ? "n" : "") +
                    ((f->flags & FRAME_NESTED_FRAMESET) ? "h" : "");
  for (FrameRecord* c = f->first_child; c; c = c->next_sibling) {
    EXPECT_EQ(c->parent, f);
    EXPECT_EQ(c->draw.parent, &f->draw);
    out += DumpReal(model, c);
  }
  return out + ")";
}

// Long random runs of view creation, frameset builds (reusing kept frames),
// commits, resets in every mode and view deletion, compared with the model
// after every step.
TEST_P(ViewsTest, RandomisedAgainstModel) {
  // Totals over all seeds. They are checked at the end, so that a change in the random choices
  // cannot quietly leave the interesting cases untried.
  int32_t reused = 0, refused = 0, kept_resets = 0, mixed_drops = 0;
  int host_word = 0;  // the host's view context and window for every view
  // With fixed seeds, a failure can be repeated from the seed and step in its message.
  for (uint32_t seed : {41u, 7u, 2026u}) {
    std::mt19937 rng(seed);
    Model model;
    std::vector<EngineView*> views;
    for (int step = 0; step < 600; ++step) {
      // Builds are drawn more often: one draw in six is turned into op 1, and the rest spread
      // evenly over 0 to 4. That makes about one step in three a build and one in six each of the
      // others.
      const int op = int(rng() % 6) == 5 ? 1 : int(rng() % 5);
      std::string what;
      if (op == 0 || views.empty()) {
        what = "view";
        // Through the shell's entries, as the shell makes and frees views.
        auto* target = reinterpret_cast<CFrameViewWnd*>(intptr_t{1});
        EngineView* v = rng() % 2 ? Eng_CreateHostView(&engine_, &host_word, &host_word, target)
                                  : Eng_CreateView(&engine_, &host_word, &host_word, target);
        // A view needs one frame for its root, so creation fails exactly when the instance is
        // already at its limit.
        if (model.open + 1 > FRAME_INSTANCE_LIMIT) {
          EXPECT_EQ(v, nullptr);
        } else {
          ASSERT_NE(v, nullptr);
          views.push_back(v);
          model.Add(v->root, nullptr, false);
        }
      } else {
        EngineView* v = views[rng() % views.size()];
        std::vector<FrameRecord*> all;
        // Collects the frames of the whole view, root included, by stepping through the tree until
        // the walk returns null.
        for (FrameRecord* f = v->root; f; f = views_.services.next_frame(nullptr, v->root, f)) {
          all.push_back(f);
        }
        FrameRecord* f = all[rng() % all.size()];
        // The walk is steered to the frames where the interesting paths
        // start: framesets left for reuse, nested holders, trees holding them.
        auto pick = [&](auto&& good) {
          std::vector<FrameRecord*> c;
          for (FrameRecord* k : all) {
            if (good(k)) c.push_back(k);
          }
          // Takes a frame of the wanted kind three times out of four when there is one; otherwise
          // the evenly chosen frame stands, so ordinary frames are still tried.
          if (!c.empty() && rng() % 4 != 0) f = c[rng() % c.size()];
        };
        auto holder_with_children = [](FrameRecord* k) {
          return (k->flags & FRAME_NESTED_FRAMESET) && k->first_child &&
                 !(k->first_child->flags & FRAME_NEW_CHILD);
        };
        if (op == 1) {
          // For a build the wanted frames are those with kept children to reuse and holders that
          // have no children yet.
          pick([](FrameRecord* k) {
            return (k->first_child && (k->first_child->flags & FRAME_KEPT)) ||
                   ((k->flags & FRAME_NESTED_FRAMESET) && !k->first_child);
          });
        } else if (op == 2) {
          // For a commit the wanted frames are holders whose inner frames are still fresh, so that
          // nested framesets reach the loaded state a later reset needs.
          pick([](FrameRecord* k) {
            return (k->flags & FRAME_NESTED_FRAMESET) && k->first_child &&
                   (k->first_child->flags & FRAME_NEW_CHILD);
          });
        } else if (op == 3) {
          // For a reset the wanted frames are those directly above a holder with loaded children,
          // the start of a promotion.
          pick([&](FrameRecord* k) {
            for (FrameRecord* c = k->first_child; c; c = c->next_sibling) {
              if (holder_with_children(c)) return true;
            }
            return false;
          });
        }
        ModelFrame& m = model.frames[f];
        // A build is tried only where every child is kept, which holds for a frame without
        // children too. Otherwise the step changes nothing, and the trees are compared all the
        // same.
        const bool only_kept = std::all_of(m.children.begin(), m.children.end(),
                                           [&](FrameRecord* c) { return model.frames[c].kept; });
        if (op == 1 && only_kept) {
          DocFrameGrid g = MakeGrid(int32_t(1 + rng() % 2), int32_t(1 + rng() % 3));
          ASSERT_NE(g.entries, nullptr);
          Doc_FrameGridMove(&f->grid, &g);
          // At most 2 x 3 cells, so the six reuse bytes below always cover the grid.
          const int32_t cells = f->grid.column_count * f->grid.row_count;
          uint8_t reuse[6];
          for (uint8_t& r : reuse) r = uint8_t(rng() % 3 != 0);
          what = "build " + std::to_string(cells);
          // The model's build: kept children first in cell order, new ones
          // while the limits allow.
          std::vector<FrameRecord*> list = m.children;
          std::vector<FrameRecord*> order;
          bool ok = true;
          int32_t added = 0;
          for (int32_t i = 0; i < cells; ++i) {
            auto kept = std::find_if(list.begin(), list.end(),
                                     [&](FrameRecord* c) { return model.frames[c].kept; });
            // A cell takes the first kept child still left, and only if its reuse byte allows it.
            // A kept frame passed over by one cell remains available to the next.
            if (reuse[i] && kept != list.end()) {
              order.push_back(*kept);
              list.erase(kept);
              continue;
            }
            // The frames this build has already added count as well, because neither the model's
            // total nor the view's count has changed yet.
            if (model.open + added + 1 > FRAME_INSTANCE_LIMIT ||
                v->frame_count + added + 1 > FRAME_VIEW_LIMIT || f->depth + 1 > FRAME_DEPTH_LIMIT) {
              ok = false;
              break;
            }
            ++added;
            // A null holds the place of a new frame, whose address is known only once the engine
            // has made it.
            order.push_back(nullptr);
          }
          const int32_t r = Frm_BuildFramesetChildren(f, nullptr, reuse);
          ASSERT_EQ(r == 0, ok) << what;
          if (ok) {
            // The real frames are read back for the new cells.
            std::vector<FrameRecord*> real;
            for (FrameRecord* c = f->first_child; c; c = c->next_sibling) real.push_back(c);
            // The list may be longer than the number of cells, since kept frames that no cell took
            // are still there behind them.
            ASSERT_GE(real.size(), order.size());
            for (size_t i = 0; i < order.size(); ++i) {
              if (order[i] != nullptr) {
                EXPECT_EQ(real[i], order[i]) << "kept frame out of order";
                ++reused;
                // A frame in use again loses its mark, while the unused ones behind the cells keep
                // theirs.
                model.frames[order[i]].kept = false;
              } else {
                model.Add(real[i], f, true);
              }
            }
            // Appends the kept frames left over, in their old order. Then the addresses read back
            // from the engine replace the nulls.
            order.insert(order.end(), list.begin(), list.end());
            for (size_t i = 0; i < order.size(); ++i) order[i] = real[i];
            model.frames[f].children = order;
          } else {
            ++refused;
            // A build that fails leaves no children at all: the kept frames that were there before
            // go as well as the new ones.
            for (FrameRecord* c : std::vector<FrameRecord*>(model.frames[f].children)) {
              model.RemoveSubtree(c);
            }
            model.frames[f].children.clear();
          }
          // Gives the grid back after every build, refused or not.
          Doc_FrameGridClear(&f->grid, 0);
        } else if (op == 2) {
          what = "commit";
          // The frames below load their documents: they are no longer
          // fresh; now and then one holds a nested frameset.
          for (FrameRecord* c = f->first_child; c; c = views_.services.next_frame(nullptr, f, c)) {
            ModelFrame& mc = model.frames[c];
            // Record and model are changed by hand side by side; no engine call is being tested in
            // this step.
            c->flags &= ~(FRAME_NEW_CHILD | FRAME_KEPT);
            mc.fresh = mc.kept = false;
            if (rng() % 3 == 0) {
              c->flags |= FRAME_NESTED_FRAMESET;
              mc.holder = true;
            }
          }
        } else if (op == 3) {
          const int32_t mode = int32_t(rng() % 4);
          // Destroying the root would leave a view without frames, which the later steps could not
          // choose from. ResetModes covers that case.
          if (mode == 0 && f == v->root) continue;
          what = "reset " + std::to_string(mode);
          // Counted before the model is reset, because the reset changes the child list it looks
          // at.
          kept_resets += mode >= 2 && model.frames[f].children.size() > 0;
          model.Reset(f, mode);
          Frm_ResetTree(f, mode);
        } else if (op == 4 && (views.size() > 3 || rng() % 3 == 0)) {
          what = "delete view";
          model.RemoveSubtree(v->root);
          Eng_DestroyView(&engine_, v);
          views.erase(std::find(views.begin(), views.end(), v));
        }
      }
      // After each step every view is compared as a whole, and the counts are checked at three
      // levels: the view's own, the instance's total, and the views in the two rings. A frame
      // leaked outside any tree shows up only in the totals.
      int32_t counted = 0;
      for (EngineView* v : views) {
        ASSERT_EQ(DumpReal(model, v->root), model.Dump(v->root, 1))
            << "seed " << seed << " step " << step << " " << what;
        const int32_t n = model.Count(v->root);
        EXPECT_EQ(n, v->frame_count);
        counted += n;
      }
      ASSERT_EQ(counted, model.open);
      ASSERT_EQ(views_.frames.open_frames, model.open);
      ASSERT_EQ(Ring(&views_.standard).size() + Ring(&views_.host).size(), views.size());
    }
    mixed_drops += model.mixed_drops;
    for (EngineView* v : views) Page_DeleteView(v);
    EXPECT_EQ(views_.frames.open_frames, 0);
    EXPECT_EQ(host_.live_views, 0);
  }
  // The runs reach the paths they are for.
  EXPECT_GT(reused, 0) << refused << " " << kept_resets;
  EXPECT_GT(refused, 0);
  EXPECT_GT(kept_resets, 0);
  EXPECT_GT(mixed_drops, 0);
}

// A keyed record with an owned counter: copies and releases are counted.
struct Counted {
  // The header comes first, so a pointer to it is also a pointer to the whole record, and its size
  // field covers the value behind it.
  KeyedRecord header;
  int32_t value;
};
int g_copies = 0, g_releases = 0, g_refuse_copy = 0;
// Answers 0 to refuse a copy. It does not move the value itself, yet copied records do carry it,
// so the bytes are copied by the engine and the hook is there for what a record owns.
int CopyCounted(const KeyedRecord*, KeyedRecord*) {
  if (g_refuse_copy) return 0;
  ++g_copies;
  return 1;
}
void ReleaseCounted(KeyedRecord*) {
  ++g_releases;
}
// Builds a record with both hooks set and the size of the whole struct in its header.
// KEYED_TRAVELS in flags marks one that is to be saved.
Counted Record(uint32_t key, int32_t value, uint8_t flags = 0) {
  Counted c{};
  c.header = {key, ReleaseCounted, flags, 0, uint16_t(sizeof(Counted)), CopyCounted};
  c.value = value;
  return c;
}
// Returns the value stored under a key, or -1 when the list has no such record.
int32_t Value(EngineInstance* e, CellRef list, uint32_t key) {
  Counted c{};
  return Frm_ReadKeyedRecord(e, list, key, &c, sizeof c) ? c.value : -1;
}

TEST_P(ViewsTest, KeyedRecordsPutCopyMergeRestore) {
  // The counters are globals and the test runs once for each parameter, so they start from zero
  // here.
  g_copies = g_releases = g_refuse_copy = 0;
  EngineView* v = Make();
  FrameRecord* f = v->root;
  // Put: a same key replaces; the next document needs a pending load.
  Counted a = Record(1, 10, KEYED_TRAVELS), b = Record(2, 20), a2 = Record(1, 11, KEYED_TRAVELS);
  EXPECT_NE(Frm_PutKeyedRecord(f, &a.header, 0), 0u);
  EXPECT_NE(Frm_PutKeyedRecord(f, &b.header, 0), 0u);
  EXPECT_NE(Frm_PutKeyedRecord(f, &a2.header, 0), 0u);
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(Value(&engine_, f->current_keyed, 1), 11);
  // Without a load under way there is no next document to hold the record. The put answers 0, and
  // the engine takes nothing that would need releasing.
  EXPECT_EQ(Frm_PutKeyedRecord(f, &b.header, 1), 0u);
  ASSERT_EQ(Frm_LoadAboutBlank(f, nullptr, NAV_KIND_SILENT), 1);
  EXPECT_NE(Frm_PutKeyedRecord(f, &b.header, 1), 0u);
  EXPECT_EQ(Frm_KeyedCount(&engine_, f->next_keyed), 1);
  // Save copies the marked records only.
  const CellRef saved = Frm_SaveKeyedRecords(f);
  ASSERT_NE(saved, 0u);
  // Key 1 travels and key 2 does not, so the saved list has a single record, value 11, made with
  // one copy.
  EXPECT_EQ(Frm_KeyedCount(&engine_, saved), 1);
  EXPECT_EQ(g_copies, 1);
  // A copy that fails fails as a whole, releasing the part made.
  g_refuse_copy = 1;
  EXPECT_EQ(Frm_CopyKeyedRecords(f, f->current_keyed, 0), 0u);
  g_refuse_copy = 0;
  // Merge without replace keeps the destination's record of a key.
  Counted a3 = Record(1, 12), c = Record(3, 30);
  // Key 1 now reads 12, and the copy taken next holds 12 for key 1 and 20 for key 2. After the two
  // puts that follow, the current list has 99, 20 and 30.
  Frm_PutKeyedRecord(f, &a3.header, 0);
  const CellRef other = Frm_CopyKeyedRecords(f, f->current_keyed, 0);
  Counted a4 = Record(1, 99);
  Frm_PutKeyedRecord(f, &a4.header, 0);
  Frm_PutKeyedRecord(f, &c.header, 0);
  // Only key 3 moves over, as the destination already has keys 1 and 2. Its 12 wins over the 99 in
  // the source, and those two records stay in the source list.
  Frm_MergeKeyedRecords(f, f->current_keyed, other, 0);
  EXPECT_EQ(Value(&engine_, other, 1), 12);
  EXPECT_EQ(Value(&engine_, other, 3), 30);
  EXPECT_EQ(Frm_KeyedCount(&engine_, f->current_keyed), 2);  // keys 2 and 1 stayed behind
  // Restore brings the saved record back over the current one.
  ASSERT_EQ(Frm_RestoreKeyedRecords(f, saved), 1);
  EXPECT_EQ(Value(&engine_, f->current_keyed, 1), 11);
  Frm_ReleaseKeyedList(&engine_, saved);
  Frm_ReleaseKeyedList(&engine_, other);
  // Deleting the view releases the lists for the current and the next document. The puts that
  // succeeded number seven: a, b, a2, b again for the next document, a3, a4 and c.
  Page_DeleteView(v);
  // Every record made was released: puts and copies alike.
  EXPECT_EQ(g_releases, 7 + g_copies);
}

TEST_P(ViewsTest, DrawStatesFollowTheTree) {
  EngineView* v = Make();
  FrameRecord* top = v->root;
  EXPECT_EQ(v->draw.table, &table_);
  EXPECT_EQ(v->draw.top_frame, &top->draw);
  Grid(top, 1, 2);
  ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
  auto kids = Children(top);
  for (FrameRecord* k : kids) {
    EXPECT_EQ(k->draw.record, k);
    EXPECT_EQ(k->draw.view, &v->draw);
    EXPECT_EQ(k->draw.parent, &top->draw);
    // A child's draw state points at the same window that the host handed out for it.
    EXPECT_EQ(reinterpret_cast<CFrameViewWnd*>(k->draw.view_window), k->drawing_target);
  }
  auto grand = AddChildren(kids[0], 1);
  // Moving a frame has to redirect its draw state as well as the tree links, or drawing would
  // still go through the old parent.
  Frm_RelinkChild(kids[1], nullptr, grand[0]);
  EXPECT_EQ(grand[0]->draw.parent, &kids[1]->draw);
}

TEST_P(ViewsTest, PortHooksReadTheRecords) {
  const FrameViewEngine* fv = Port_FrameViewEngine();
  ASSERT_NE(fv, nullptr);  // installed (copied) by the library start
  ASSERT_EQ(fv->view_of, Eng_FrameViewHooks()->view_of);
  const ChildViewEngine* cv = Eng_ChildViewHooks();
  EngineView* v = Make();
  FrameRecord* top = v->root;
  EXPECT_EQ(fv->engine_of(top), &engine_);
  EXPECT_EQ(fv->view_of(top), v);
  EXPECT_EQ(fv->top_frame(v), top);
  // A new view has its focus on the top frame but no active frame, so the frameset query right
  // after this answers 0.
  EXPECT_EQ(fv->focused_frame(v), top);
  EXPECT_EQ(fv->frameset_has_active_frame(v), 0);
  Grid(top, 1, 2);
  ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
  // The query answers 1 once the top is marked as an outer frameset and one of its cells is the
  // view's active frame; the build alone sets up neither.
  top->flags |= FRAME_OUTER_FRAMESET;
  v->active_frame = top->first_child;
  EXPECT_EQ(fv->frameset_has_active_frame(v), 1);
  EXPECT_EQ(cv->is_active_frame(top->first_child), 1);
  EXPECT_EQ(cv->is_active_frame(top), 0);
  v->state |= VIEW_STATE_FLAG_4;
  EXPECT_EQ(cv->fixed_size_off(top), 1);
  v->state &= ~VIEW_STATE_FLAG_4;
  EXPECT_EQ(cv->fixed_size_off(top), 0);
  EventTarget target{};
  // The target is filled from the frame alone, with the engine found through it, and is released
  // again by the test.
  EXPECT_EQ(cv->init_object_target(&target, top), 1);
  EXPECT_EQ(target.engine, &engine_);
  Eng_TargetRelease(&target);
}

TEST_P(ViewsTest, ObjectFramesAreAppendedAndReleaseTheirOwnView) {
  EngineView* v = Make();
  FrameRecord* top = v->root;
  auto kids = AddChildren(top, 1);
  const Rect box{5, 6, 70, 80};
  // Unlike a frameset's cell, an object frame gets its window and view from the caller. The
  // handles 77 and 2000 lie outside the host's numbering and can be told apart in the log.
  FrameRecord* object = Frm_CreateObjectFrame(top, &box, reinterpret_cast<void*>(intptr_t{77}),
                                              reinterpret_cast<CFrameViewWnd*>(intptr_t{2000}));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Children(top), (std::vector<FrameRecord*>{kids[0], object}));
  EXPECT_TRUE(top->flags & FRAME_HAS_OBJECTS);
  EXPECT_EQ(object->flags & (FRAME_OBJECT | FRAME_NEW_CHILD), FRAME_OBJECT | FRAME_NEW_CHILD);
  EXPECT_EQ(object->object_rect.width, 70);
  EXPECT_EQ(object->draw.host_window, reinterpret_cast<void*>(intptr_t{77}));
  // A kept object frame is taken only as an object frame.
  object->flags |= FRAME_KEPT;
  // The second argument says which kind is wanted: a cell asking for an ordinary frame must not be
  // given the object frame, even though it is the only kept one.
  EXPECT_EQ(Frm_TakeKeptChild(top, 0), nullptr);
  EXPECT_EQ(Frm_TakeKeptChild(top, 1), object);
  host_.log.clear();
  Frm_ResetTree(top, FRAME_RESET_REPLACE);
  // The view goes back through destroy_view_at with the window as its container, and
  // destroy_child_view is not called.
  EXPECT_EQ(host_.log, std::vector<std::string>{"destroy 2000 in 77"});
}

TEST_P(ViewsTest, FocusAfterBuildAndReset) {
  EngineView* v = Make();
  FrameRecord* top = v->root;
  Grid(top, 1, 3);
  // An active frame elsewhere keeps the focus where it is.
  EngineView* other = Make();
  // The active frame belongs to another view, yet it is enough to hold the focus back. The
  // selection still moves to the first new cell.
  v->active_frame = other->root;
  ASSERT_EQ(Frm_BuildFramesetChildren(top, nullptr, nullptr), 0);
  EXPECT_EQ(v->focus_frame, top);
  EXPECT_EQ(v->selection_frame, top->first_child);
  v->active_frame = nullptr;
  auto kids = Children(top);
  // A reset frame without a focus frame in the view takes the focus, and
  // the frameset above remembers which of its cells that is.
  top->flags |= FRAME_OUTER_FRAMESET;
  v->focus_frame = nullptr;
  // Cleared first, so that the 2 found afterwards, the position of kids[2] counted from 0, must
  // have been written by the reset.
  grid_->words[FRAME_GRID_FOCUS_WORD] = 0;
  Frm_ResetTree(kids[2], FRAME_RESET_REPLACE);
  EXPECT_EQ(v->focus_frame, kids[2]);
  EXPECT_EQ(grid_->words[FRAME_GRID_FOCUS_WORD], 2);
}

TEST_P(ViewsTest, RefusingInitHookLeavesNothingBehind) {
  ViewClass refusing;
  // A class of the test's own that shares the instance's frame store, so the refused view's root
  // frame shows up in the same open_frames count.
  Page_InitViewClass(&refusing, &views_.frames, 0);
  // Answering 0 refuses the view late, and creation then has to take back the ring entry, the root
  // frame and the view count.
  refusing.init_hook = [](EngineView*) { return 0; };
  EXPECT_EQ(Make(&refusing), nullptr);
  EXPECT_EQ(refusing.ring, nullptr);
  EXPECT_EQ(views_.frames.open_frames, 0);
  EXPECT_EQ(engine_.open_views, 0);
}

TEST_P(ViewsTest, DestroyedFramesTakeTheirQueuedMessagesAlong) {
  EngineView* v = Make();
  auto kids = AddChildren(v->root, 2);
  const int32_t before = Eng_GetMessageCount(&engine_);
  // One notice for each child. Both are queued behind whatever was there, at positions before and
  // before + 1.
  Eng_PostInputError(&engine_, ENG_NOTICE_FRAME, kids[0], ENG_NOTICE_BAD_URL, nullptr, 0);
  Eng_PostInputError(&engine_, ENG_NOTICE_FRAME, kids[1], ENG_NOTICE_BAD_URL, nullptr, 0);
  ASSERT_EQ(Eng_GetMessageCount(&engine_), before + 2);
  Frm_ResetTree(kids[0], FRAME_RESET_DESTROY);
  ASSERT_EQ(Eng_GetMessageCount(&engine_), before + 1);
  EngineMessage m;
  // With the first notice gone the second moves up to position before; its frame word shows that
  // the right one was removed.
  ASSERT_TRUE(Eng_CopyMessage(&engine_, before, &m));
  EXPECT_EQ(Eng_MessageWord(&m, ENG_NOTICE_FRAME_WORD), reinterpret_cast<intptr_t>(kids[1]));
  Eng_ReleaseMessage(&m);
}

TEST_P(ViewsTest, DocumentFlagsAndTheLoadsToStop) {
  EngineView* v = Make();
  FrameRecord* f = v->root;
  struct Case {
    const char* name;
    uint32_t view_a, view_b;
    uint32_t frame_flags;
    int32_t layout_mode, content_type;
    uint32_t a, b, stop;
  };
  // The frame's words start at zero in each case, so each category the view turns off is answered
  // as one to stop. Style sheets need both bits, 0x20 and 0x40: 0x20 alone stops nothing, while
  // 0x7f0 contains both. In layout mode 2, HTML drops the view's 0x800 and gives 0x7f7; another
  // type keeps it and gives 0xff7.
  const Case cases[] = {
      {"plain copy", 0x4, 0, 0, 0, 10, 0x4, 0, 0},
      {"images turned off", 0, VIEW_B_IMAGES_OFF, 0, 0, 10, 0, 1, FRAME_STOP_IMAGES},
      {"plug-ins turned off", VIEW_A_PLUGINS_OFF, 0, 0, 0, 10, 0x10, 0, FRAME_STOP_PLUGINS},
      {"only one of the two sheet bits", 0, 0x20, 0, 0, 10, 0, 0x20, 0},
      {"quiet frame", 0, 0x1000, FRAME_QUIET, 0, 10, 0x1820, 0x6e0,
       FRAME_STOP_STYLE_SHEETS | FRAME_STOP_SCRIPTS},
      {"layout mode 1", 0, 0, 0, 1, 10, 0, 0x7f7,
       FRAME_STOP_IMAGES | FRAME_STOP_STYLE_SHEETS | FRAME_STOP_SCRIPTS},
      {"layout mode 2, HTML", 0, 0x800, 0, 2, 10, 0, 0x7f7,
       FRAME_STOP_IMAGES | FRAME_STOP_STYLE_SHEETS | FRAME_STOP_SCRIPTS},
      {"layout mode 2, other", 0, 0x800, 0, 2, 3, 0, 0xff7,
       FRAME_STOP_IMAGES | FRAME_STOP_STYLE_SHEETS | FRAME_STOP_SCRIPTS},
      {"layout mode 3", 0, 0, 0, 3, 10, 0, 0x7f0, FRAME_STOP_STYLE_SHEETS | FRAME_STOP_SCRIPTS},
      {"timed document loses fit", 0x4, 0, 0, 0, 23, 0, 0, 0},
  };
  for (const Case& c : cases) {
    f->display.flags_a = 0;
    f->display.flags_b = 0;
    // Clears the quiet flag before adding the case's own, so the quiet case does not affect those
    // after it.
    f->flags = (f->flags & ~FRAME_QUIET) | c.frame_flags;
    f->layout_mode = c.layout_mode;
    v->display.flags_a = c.view_a;
    v->display.flags_b = c.view_b;
    EXPECT_EQ(Frm_ApplyDocumentFlags(f, c.content_type), c.stop) << c.name;
    EXPECT_EQ(f->display.flags_a, c.a) << c.name;
    EXPECT_EQ(f->display.flags_b, c.b) << c.name;
  }
  // Bits already set before the document are not stopped again.
  f->layout_mode = 0;
  f->flags &= ~FRAME_QUIET;
  f->display.flags_b = VIEW_B_IMAGES_OFF;
  v->display.flags_b = VIEW_B_IMAGES_OFF;
  EXPECT_EQ(Frm_ApplyDocumentFlags(f, 10), 0u);
}

// Recomputing the options of a shown document: the two words follow the
// view, only what was just switched off is answered, and the scales the
// document was laid out with stay.
TEST_P(ViewsTest, RecomputedOptionsAnswerWhatWasJustSwitchedOff) {
  EngineView* v = Make();
  FrameRecord* f = v->root;
  struct Case {
    const char* name;
    uint32_t view_a, view_b;
    uint32_t stop;
  };
  // The rows build on each other, since the frame's words are not reset between them: images are
  // answered in the second row, but not in the third, where they were off already. The fifth row
  // keeps plug-ins off and so answers the sheets alone.
  const Case cases[] = {
      {"nothing changed", 0, 0, 0},
      {"images switched off", 0, VIEW_B_IMAGES_OFF, FRAME_STOP_IMAGES},
      {"images stay off", 0, VIEW_B_IMAGES_OFF, 0},
      {"images on, plug-ins off", VIEW_A_PLUGINS_OFF, 0, FRAME_STOP_PLUGINS},
      {"both sheet kinds off", VIEW_A_PLUGINS_OFF, 0x60, FRAME_STOP_STYLE_SHEETS},
      {"scripts and images off", 0, 0x200 | VIEW_B_IMAGES_OFF,
       FRAME_STOP_SCRIPTS | FRAME_STOP_IMAGES},
  };
  f->layout_mode = 0;
  f->flags &= ~FRAME_QUIET;
  f->display.flags_a = f->display.flags_b = 0;
  // Frame and view get different text scales; a recomputation that copied all the display words
  // would turn the 300 into 256.
  f->display.text_scale = 300;
  v->display.text_scale = 256;
  for (const Case& c : cases) {
    v->display.flags_a = c.view_a;
    v->display.flags_b = c.view_b;
    EXPECT_EQ(Frm_RecomputeOptions(f), c.stop) << c.name;
    EXPECT_EQ(f->display.flags_a, c.view_a) << c.name;
    EXPECT_EQ(f->display.flags_b, c.view_b) << c.name;
    EXPECT_EQ(f->display.text_scale, 300) << c.name;
  }
}

TEST_P(ViewsTest, PublicEntriesMakeAndFreeViewsAndWakeTheHost) {
  int wakes = 0;
  Eng_SetWakeHandler(
      &engine_,
      [](void* count) -> intptr_t {
        ++*static_cast<int*>(count);
        return 0;
      },
      &wakes);
  int context = 0;
  int window = 0;
  auto* target = reinterpret_cast<CFrameViewWnd*>(intptr_t{1});
  using Create = EngineView* (*)(EngineInstance*, void*, void*, CFrameViewWnd*);
  // Gives the opener entry the same signature as the other two, with a null opener, so that one
  // loop can run all three.
  const Create from_opener = [](EngineInstance* e, void* c, void* w, CFrameViewWnd* t) {
    return Eng_CreateViewFromOpener(e, c, w, t, nullptr);
  };
  const struct {
    const char* name;
    Create create;
    ViewClass* view_class;
  } cases[] = {
      {"standard", Eng_CreateView, &views_.standard},
      {"from no opener", from_opener, &views_.standard},
      {"host", Eng_CreateHostView, &views_.host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Any missing argument makes no view.
    EXPECT_EQ(c.create(nullptr, &context, &window, target), nullptr);
    EXPECT_EQ(c.create(&engine_, nullptr, &window, target), nullptr);
    EXPECT_EQ(c.create(&engine_, &context, nullptr, target), nullptr);
    EXPECT_EQ(c.create(&engine_, &context, &window, nullptr), nullptr);
    EXPECT_EQ(engine_.open_views, 0);
    EXPECT_EQ(wakes, 0);

    EngineView* v = c.create(&engine_, &context, &window, target);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->view_class, c.view_class);
    // The ring was empty, so the new view is its head; this also shows that the entry chose the
    // right class.
    EXPECT_EQ(c.view_class->ring, v);
    EXPECT_EQ(v->host_context, &context);
    // A host view is host-navigated, its host option word clear.
    EXPECT_EQ((v->state & VIEW_STATE_HOST_NAVIGATED) != 0, c.view_class == &views_.host);
    EXPECT_EQ(v->host_options, 0u);
    ASSERT_NE(v->root, nullptr);
    EXPECT_EQ(v->root->host_window, &window);
    EXPECT_EQ(engine_.open_views, 1);
    EXPECT_EQ(wakes, 1);

    // Another instance's view, or none, is left alone.
    EngineInstance other{};
    Eng_DestroyView(&other, v);
    Eng_DestroyView(&engine_, nullptr);
    EXPECT_EQ(engine_.open_views, 1);
    // Both calls return without waking the host: destroying nothing is not a change it has to hear
    // about.
    EXPECT_EQ(wakes, 1);

    Eng_DestroyView(&engine_, v);
    EXPECT_EQ(c.view_class->ring, nullptr);
    EXPECT_EQ(engine_.open_views, 0);
    EXPECT_EQ(views_.frames.open_frames, 0);
    EXPECT_EQ(wakes, 2);
    // The next case expects no wake before its view is made, so the counter starts again.
    wakes = 0;
  }
}

TEST_P(ViewsTest, PublicOpenerEntryInheritsAsTheClassDoes) {
  int context = 0;
  int window = 0;
  auto* target = reinterpret_cast<CFrameViewWnd*>(intptr_t{1});
  EngineView* opener = Eng_CreateView(&engine_, &context, &window, target);
  ASSERT_NE(opener, nullptr);
  Page_SetViewTextScale(opener, 3, 2);
  // The same opener is used twice, once through the class function and once through the public
  // entry. Comparing the two results keeps the test independent of what the inherit mask happens
  // to allow.
  EngineView* direct = Make(nullptr, opener);
  EngineView* v = Eng_CreateViewFromOpener(&engine_, &context, &window, target, opener);
  ASSERT_TRUE(direct && v);
  EXPECT_EQ(v->display.text_scale, direct->display.text_scale);
  EXPECT_EQ(v->display.flags_a, direct->display.flags_a);
  EXPECT_EQ(v->display.flags_b, direct->display.flags_b);
  EXPECT_EQ(v->layout_mode, direct->layout_mode);
  EXPECT_EQ(engine_.open_views, 3);
}

// Runs every test twice, the parameter going to Mem_SetMoveOnAllocate: once with blocks left in
// place and once with blocks moved on allocation, which brings out pointers held across an
// allocating call.
INSTANTIATE_TEST_SUITE_P(Moves, ViewsTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "MoveOnAllocate" : "Fixed"; });

}  // namespace
