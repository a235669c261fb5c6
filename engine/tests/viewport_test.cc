// The viewport: clamping, blits against full repaints, the scroll bars'
// interplay, bringing rectangles into view, pending targets and fragments,
// through a recording host table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/cs_names.h"
#include "engine/image_maps.h"
#include "engine/page_elements.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/tests/viewport_fixture.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "markup/render/render_tree.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime_types.names.h"
#include "port/ui/frame_draw.h"

namespace {

using Log = std::vector<std::string>;

class Viewports : public ViewportPageTest {
 protected:
  // A document of the size given, with both bars already settled.
  void Document(int32_t width, int32_t height) {
    Page_SetDocumentSize(vp_, width, height);
    Page_CheckScrollBarsH(vp_);
    Page_CheckScrollBarsV(vp_);
    TakeLog();
  }
};

TEST_F(Viewports, ClampsToTheDocument) {
  struct Case {
    int32_t from, delta, expect;
  } cases[] = {
      {0, 10000, 700},          // 1000 tall in a 300 view
      {20, -50, 0},             // never above the top
      {650, 40, 690},
      {700, 0, 700},            // no delta keeps the value
      {5, INT32_MAX, 700},      // no overflow
      {5, INT32_MIN, 0},
  };
  Page_SetDocumentSize(vp_, 240, 1000);
  for (const Case& c : cases) {
    vp_->scroll_y = c.from;
    int32_t x = -1, y = -1;
    Page_ClampScroll(vp_, 0, c.delta, &x, &y);
    EXPECT_EQ(y, c.expect) << c.from << " by " << c.delta;
    EXPECT_EQ(x, 0);
  }
  // A document smaller than the view cannot scroll at all.
  Page_SetDocumentSize(vp_, 100, 100);
  vp_->scroll_y = 0;
  int32_t x, y;
  Page_ClampScroll(vp_, 50, 50, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(Viewports, BlitsShortScrollsAndRepaintsLongOnes) {
  Document(200, 1000);  // the vertical bar takes 10 of 240: the view is 230 x 300
  EXPECT_EQ(Page_ViewportWidth(vp_), 230);
  struct Case {
    int32_t dy;
    uint32_t extra_flags;
    Log expect;
  } cases[] = {
      {100, 0,
       {"begin", "scroll 0,0,230,300 by 0,-100", "end", "bar 256 100/300/1000",
        "invalidate 0,200,230,100", "update"}},
      {-40, 0,
       {"begin", "scroll 0,0,230,300 by 0,40", "end", "bar 256 60/300/1000",
        "invalidate 0,0,230,40", "update"}},
      {300, 0, {"bar 256 360/300/1000", "invalidate 0,0,230,300", "update"}},  // a whole view
      {10, VIEWPORT_FIXED_BACKGROUND,
       {"bar 256 370/300/1000", "invalidate 0,0,230,300", "update"}},  // fixed: always whole
  };
  for (const Case& c : cases) {
    vp_->flags |= c.extra_flags;
    Page_ScrollBy(vp_, 0, c.dy, 1);
    EXPECT_EQ(TakeLog(), c.expect) << c.dy;
    vp_->flags &= ~c.extra_flags;
  }
  // The frame's scroll words follow for the host's queries.
  int32_t x, y;
  Frm_GetScrollPosition(frame_, &x, &y);
  EXPECT_EQ(y, 370);
  // Without repaint only the position moves; at the end nothing happens.
  Page_ScrollBy(vp_, 0, 1000, 0);
  EXPECT_EQ(vp_->scroll_y, 700);
  Page_ScrollBy(vp_, 0, 5, 1);
  EXPECT_EQ(TakeLog(), Log{});
}

// The frame's scroll moves are the viewport's, with its repaint; the
// frame's words follow.
TEST_F(Viewports, TheFrameScrollsThroughItsViewport) {
  Document(200, 1000);
  const struct {
    bool by;
    int32_t x, y;
    int32_t expect;
  } cases[] = {
      {false, 0, 100, 100}, {true, 0, 10000, 700}, {true, 0, -50, 650}, {false, -5, -5, 0},
  };
  for (const auto& c : cases) {
    if (c.by)
      Frm_ScrollBy(frame_, c.x, c.y);
    else
      Frm_ScrollTo(frame_, c.x, c.y);
    EXPECT_EQ(vp_->scroll_y, c.expect) << c.y;
    EXPECT_EQ(vp_->scroll_x, 0);
    int32_t x = -1, y = -1;
    Frm_GetScrollPosition(frame_, &x, &y);
    EXPECT_EQ(y, c.expect);
    const Log log = TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "update"), log.end()) << "repainted";
  }
}

TEST_F(Viewports, WithoutTheScrollSlotEveryScrollRepaints) {
  const auto scroll = table_.scroll_view;
  table_.scroll_view = nullptr;
  Document(200, 1000);
  Page_ScrollBy(vp_, 0, 10, 1);
  EXPECT_EQ(TakeLog(), (Log{"bar 256 10/300/1000", "invalidate 0,0,230,300", "update"}));
  // Native windows move before a whole repaint.
  PageViewportHooks hooks{};
  hooks.move_native_windows = [](Viewport* vp) {
    g_page_host->log.push_back("native windows at " + std::to_string(vp->scroll_y));
  };
  Page_InstallViewportHooks(&hooks);
  Page_ScrollBy(vp_, 0, 10, 1);
  // They are put in place again once the view has moved, as after a blit.
  EXPECT_EQ(TakeLog(), (Log{"native windows at 20", "bar 256 20/300/1000",
                            "invalidate 0,0,230,300", "update", "native windows at 20"}));
  table_.scroll_view = scroll;  // a blit
  Page_ScrollBy(vp_, 0, 10, 1);
  Page_InstallViewportHooks(nullptr);
  const Log log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "native windows at 30");
  EXPECT_EQ(std::count(log.begin(), log.end(), "native windows at 30"), 1);
}

TEST_F(Viewports, RefusedOrInactiveViewportsDoNotScroll) {
  Page_SetDocumentSize(vp_, 1000, 1000);
  Frm_SetViewportPair(frame_, 4, 5, SCROLL_MODE_REFUSED);  // through the frame
  EXPECT_EQ(Page_ScrollBarMode(vp_), SCROLL_MODE_REFUSED);
  EXPECT_EQ(vp_->margin_width, 4);
  Page_ScrollBy(vp_, 0, 50, 1);
  EXPECT_EQ(vp_->scroll_y, 0);
  Page_SetScrollMode(vp_, -1, -1, 0);
  Page_CloseViewport(vp_);
  TakeLog();
  Page_ScrollBy(vp_, 0, 50, 1);
  Page_ScrollTo(vp_, 0, 50, 1);
  EXPECT_EQ(vp_->scroll_y, 0);
  EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(Viewports, ScrollBarsFollowEachOther) {
  // The view is 240 x 300 with bars of 10.
  struct Case {
    int32_t width, height;
    uint32_t bars;  // VIEWPORT_VBAR | VIEWPORT_HBAR expected
    Log expect;
  } cases[] = {
      {200, 1000, VIEWPORT_VBAR, {"show 256", "bar 256 0/300/1000"}},
      // The vertical bar narrows the view to 230: the horizontal one follows.
      {235, 1000, VIEWPORT_VBAR | VIEWPORT_HBAR,
       {"show 256", "bar 256 0/300/1000", "show 128", "bar 128 0/230/235", "bar 256 0/290/1000",
        "bar 128 0/230/235"}},
      {500, 100, VIEWPORT_HBAR, {"show 128", "bar 128 0/240/500"}},
      {200, 300, 0, {}},
      {245, 295, VIEWPORT_VBAR | VIEWPORT_HBAR,
       {"show 128", "bar 128 0/240/245", "show 256", "bar 256 0/290/295", "bar 128 0/230/245"}},
  };
  for (const Case& c : cases) {
    Page_UpdateScrollBars(vp_);  // hides what is shown: a fresh start
    TakeLog();
    Page_SetDocumentSize(vp_, c.width, c.height);
    Page_CheckScrollBarsH(vp_);
    Page_CheckScrollBarsV(vp_);
    EXPECT_EQ(vp_->flags & (VIEWPORT_VBAR | VIEWPORT_HBAR), c.bars) << c.width << "x" << c.height;
    EXPECT_EQ(TakeLog(), c.expect) << c.width << "x" << c.height;
  }
  // In "never" mode no bar is shown; "always" shows both at once.
  Page_UpdateScrollBars(vp_);
  Page_SetScrollMode(vp_, -1, -1, SCROLL_MODE_NEVER);
  TakeLog();
  Page_CheckScrollBarsH(vp_);
  EXPECT_EQ(TakeLog(), Log{});
  Page_SetScrollMode(vp_, -1, -1, SCROLL_MODE_ALWAYS);
  Page_UpdateScrollBars(vp_);
  EXPECT_EQ(TakeLog(), Log{"show 384"});
}

TEST_F(Viewports, DeltaForRectangles) {
  Page_SetDocumentSize(vp_, 240, 2000);
  vp_->scroll_y = 100;  // the view shows 100..400 (client height 290 with the bar room)
  vp_->client_height = 300;
  struct Case {
    Rect r;
    int32_t dx, dy;
  } cases[] = {
      {{10, 60, 20, 20}, 0, -40},    // 40 above: top aligned
      {{10, 420, 20, 20}, 0, 40},    // 40 below: bottom aligned
      {{10, 50, 20, 500}, 0, 0},     // taller than the view: left alone
      {{10, 150, 20, 20}, 0, 0},     // inside
      {{10, 390, 20, 20}, 0, 0},     // straddling the bottom... a < 0, b > 0? no: b = -10
      {{-30, 200, 20, 20}, -30, 0},  // left of the view
      {{250, 200, 20, 20}, 40, 0},   // right of the view
  };
  cases[4].dy = 10;  // 390..410 below 400: the bottom comes 10 down
  for (const Case& c : cases) {
    int32_t dx = 7, dy = 7;
    Page_ScrollDeltaForRect(vp_, &c.r, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << RectText(&c.r);
    EXPECT_EQ(dy, c.dy) << RectText(&c.r);
  }
  const Rect above{0, 60, 20, 20};
  Page_ScrollRectIntoView(vp_, &above);
  EXPECT_EQ(vp_->scroll_y, 60);
}

// Boxes placed by hand: a root layer and one block per named element.
class Fragments : public Viewports {
 protected:
  void SetUp() override {
    Viewports::SetUp();
    RenderTree* t = &vp_->tree;
    layer_ = Box_NewKind3(t, 0, 0);
    ASSERT_NE(layer_, 0u);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, layer_), 1);
    t->rootBox = layer_;
    Page_SetDocumentSize(vp_, 240, 2000);
    handle_ = LoadHandleRecord{};
    frame_->document_load = reinterpret_cast<intptr_t>(&handle_);
  }
  void TearDown() override {
    frame_->document_load = 0;
    if (handle_.fragment != nullptr) Mem_FreeBuffer(handle_.fragment);
    Viewports::TearDown();
  }
  // An element named `name` whose block sits at y.
  CellRef Named(const char* name, uint32_t flags, int32_t y) {
    RenderTree* t = &vp_->tree;
    const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
    EXPECT_NE(block, 0u);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, layer_, 0, block), 1);
    Box_SetI32(t, block, BLOCK_Y, y);
    const CellRef element = Box_NewKind1(t, 0, 0);
    EXPECT_NE(element, 0u);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, element), 1);
    Box_SetRef(t, element, ELEM_PRINCIPAL, block);
    EXPECT_NE(Page_AddElementName(page_, name, int32_t(strlen(name)), flags, element, 0), 0u);
    return element;
  }
  void Fragment(const char* text) {
    ASSERT_EQ(Load_SetHandleFragment(&handle_, text, int32_t(strlen(text)), 0), 1);
  }
  void Finish() { page_->flags |= PAGE_FINISHED; }

  CellRef layer_ = 0;
  LoadHandleRecord handle_{};
};

TEST_F(Fragments, JumpToTheNamedElement) {
  Named("intro", NAME_NAME, 500);
  Named("Intro", NAME_ID | NAME_NAME, 800);
  Named("only", NAME_ID | NAME_NAME, 1200);
  struct Case {
    const char* fragment;
    int32_t expect_y;
  } cases[] = {
      {"#Intro", 800},   // exact first
      {"#intro", 500},
      {"#ONLY", 1200},   // then ignoring case
      {"#nothing", 0},   // names nothing: the top
  };
  Finish();
  for (const Case& c : cases) {
    Fragment(c.fragment);
    vp_->flags &= ~uint32_t{VIEWPORT_SETTLED};
    vp_->scroll_y = 300;
    EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 1) << c.fragment;
    EXPECT_EQ(vp_->scroll_y, c.expect_y) << c.fragment;
    EXPECT_NE(vp_->flags & VIEWPORT_SETTLED, 0u);
    // Settled: a second pass leaves the position alone.
    vp_->scroll_y = 42;
    EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 0);
    EXPECT_EQ(vp_->scroll_y, 42);
  }
}

TEST_F(Fragments, AFocusableTargetTakesTheFocus) {
  const CellRef element = Named("go", NAME_NAME, 900);
  const CellRef record = Page_NewElementRecord(page_, element, 1, PEL_LINK);
  Page_ElementAt(page_, record)->rect = Rect{0, 900, 50, 20};
  Finish();
  Fragment("#go");
  view_->focus_frame = frame_;
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 1);
  EXPECT_EQ(vp_->scroll_y, 900);
  EXPECT_EQ(frame_->focused_record, intptr_t(record));
  // With the instance's setting the target keeps no focus.
  frame_->focused_record = 0;
  vp_->settings->flags |= VIEWPORT_FRAGMENT_NO_FOCUS;
  vp_->flags &= ~uint32_t{VIEWPORT_SETTLED};
  vp_->scroll_y = 0;
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 1);
  EXPECT_EQ(frame_->focused_record, 0);
  vp_->settings->flags = 0;
}

TEST_F(Fragments, TheTargetPassesOverWrapperClasses) {
  RenderTree* t = &vp_->tree;
  const CellRef outer = Box_NewKind1(t, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, outer), 1);
  const CellRef record = Page_NewElementRecord(page_, outer, 1, PEL_LINK);
  struct Case {
    int32_t inner_class;
    int32_t middle_class;
    CellRef expect;
  } cases[] = {
      {40, 41, record},  // both wrappers passed over
      {41, 41, record},
      {40, 3, 0},        // the middle element is the target; it has no record
  };
  for (const Case& c : cases) {
    const CellRef middle = Box_NewKind1(t, 0, 0);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, outer, 0, middle), 1);
    Box_SetI32(t, middle, ELEM_CLASS, c.middle_class);
    const CellRef inner = Named("deep", NAME_NAME, 700);
    Coll_TreeDetach(&t->store, inner);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, middle, 0, inner), 1);
    Box_SetI32(t, inner, ELEM_CLASS, c.inner_class);
    Finish();
    Fragment("#deep");
    int found = 0;
    intptr_t target = -1;
    EXPECT_EQ(Page_FindFragmentTarget(vp_, &found, &target, 0), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(target, intptr_t(c.expect)) << c.inner_class << " " << c.middle_class;
    Page_RemoveNameEntries(page_, intptr_t(inner));
    vp_->scroll_y = 0;
  }
}

TEST_F(Fragments, WaitForTheFinishedRootAndTheBox) {
  Fragment("#late");
  Named("late", NAME_NAME, BOX_LOWEST);  // not laid out yet
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 0);  // the root is not finished
  Finish();
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 0);  // the box has no place yet
  EXPECT_EQ(vp_->flags & VIEWPORT_SETTLED, 0u);
  int found = 0;
  intptr_t target = 0;
  EXPECT_EQ(Page_FindFragmentTarget(vp_, &found, &target, 1), 0);
  EXPECT_EQ(found, 0);
}

// A deck's fragment names the card the WML handler shows: the view is not
// scrolled to a name of that text, the position is settled once the root
// is finished, and the focus stays where it is.
TEST_F(Fragments, AWmlCardFragmentIsLeftToTheDeck) {
  const CellRef element = Named("second", NAME_ID | NAME_NAME, 900);
  const CellRef record = Page_NewElementRecord(page_, element, 1, PEL_LINK);
  Page_ElementAt(page_, record)->rect = Rect{0, 900, 50, 20};
  view_->focus_frame = frame_;
  handle_.type_override = MIME_TEXT_VND_WAP_WML;
  Fragment("#second");
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 0);
  EXPECT_EQ(vp_->flags & VIEWPORT_SETTLED, 0u);  // the root is not finished
  Finish();
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 0);
  EXPECT_NE(vp_->flags & VIEWPORT_SETTLED, 0u);
  EXPECT_EQ(vp_->scroll_y, 0);
  EXPECT_EQ(frame_->focused_record, 0);
}

// The fragment's bytes come in the charset of the link that made the load;
// the page's names are kept in the document's charset, and the fragment is
// looked up converted to it.
int32_t g_document_charset = -1;
int32_t DocumentCharset(void*, FrameRecord*, int32_t) { return g_document_charset; }

TEST_F(Fragments, AFragmentIsLookedUpInTheDocumentsCharset) {
  FrameDocumentHooks hooks = {};
  hooks.charset = DocumentCharset;
  const FrameDocumentHooks* saved = frame_->frame_class->documents;
  frame_->frame_class->documents = &hooks;
  Named("caf\xe9", NAME_ID | NAME_NAME, 700);        // ISO-8859-1
  Named("na\xc3\xafve", NAME_ID | NAME_NAME, 1100);  // UTF-8
  struct Case {
    const char* fragment;
    int32_t link_charset;
    int32_t document_charset;
    int32_t expect_y;
  } const cases[] = {
      {"#caf%C3%A9", CS_UTF8, CS_ISO_8859_1, 700},
      {"#caf%E9", CS_ISO_8859_1, CS_ISO_8859_1, 700},
      {"#na%EFve", CS_ISO_8859_1, CS_UTF8, 1100},
      {"#na%C3%AFve", CS_UTF8, -1, 1100},  // no document charset: the bytes as they came
  };
  Finish();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    g_document_charset = c.document_charset;
    ASSERT_EQ(Load_SetHandleFragment(&handle_, c.fragment, int32_t(strlen(c.fragment)),
                                     c.link_charset),
              1);
    vp_->flags &= ~uint32_t{VIEWPORT_SETTLED};
    vp_->scroll_y = 300;
    EXPECT_EQ(Page_ApplyPendingScroll(vp_, 1), 1);
    EXPECT_EQ(vp_->scroll_y, c.expect_y);
  }
  frame_->frame_class->documents = saved;
}

TEST_F(Fragments, PendingTargetsWaitForTheDocument) {
  // The target lies below the end of a document still loading.
  Page_SetDocumentSize(vp_, 240, 600);
  Page_SetPendingScroll(vp_, 0, 900, -1);
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 0), 0);
  EXPECT_EQ(vp_->pending_y, 900);
  // A taken lock holds it too.
  vp_->pending_lock = 1;
  Page_SetDocumentSize(vp_, 240, 2000);
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 0), 0);
  vp_->pending_lock = -1;
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 0), 0);  // reachable now: no clamping needed
  EXPECT_EQ(vp_->scroll_y, 900);
  EXPECT_EQ(vp_->pending_y, -1);

  // Once the root is finished a target beyond the end is clamped to it.
  vp_->scroll_y = 0;
  Page_SetDocumentSize(vp_, 240, 1000);
  Page_SetPendingScroll(vp_, 0, 900, -1);
  vp_->flags |= VIEWPORT_KEEP_PENDING;
  Finish();
  EXPECT_EQ(Page_ApplyPendingScroll(vp_, 0), 1);
  // The target is clamped against the client height, the scroll against the
  // whole view: the view ends at the document's end.
  EXPECT_EQ(vp_->scroll_y, 1000 - Page_ViewportHeight(vp_));
}

TEST_F(Viewports, PaintsBlankBeforeTheFirstLayout) {
  const Rect r{0, 0, 50, 50};
  Page_PaintViewport(vp_, reinterpret_cast<void*>(intptr_t{0xDC}), &r);
  EXPECT_EQ(TakeLog(), Log{"fill 0,0,50,50 16777215"});  // clipped to the request
  EXPECT_EQ(RectText(&vp_->blank), "0,0,240,300");
  const Rect empty{0, 0, 0, 10};
  Page_PaintViewport(vp_, reinterpret_cast<void*>(intptr_t{0xDC}), &empty);
  EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(Viewports, PaintingGoesThroughTheInstalledHook) {
  static std::vector<std::string>* seen;
  std::vector<std::string> calls;
  seen = &calls;
  PageViewportHooks hooks{};
  hooks.paint = [](Viewport*, void*, const Rect* r) { seen->push_back("paint " + RectText(r)); };
  Page_InstallViewportHooks(&hooks);
  vp_->tree.rootBox = Box_NewKind3(&vp_->tree, 0, 0);
  const Rect r{5, 6, 7, 8};
  Eng_PaintFrame(&e_, frame_, reinterpret_cast<void*>(intptr_t{0xDC}), &r);
  Page_InstallViewportHooks(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"paint 5,6,7,8"}));
}

TEST_F(Viewports, ImagesAreFittedAgainOnlyWhenTheViewGrows) {
  // The images stand-in fits to the viewport's size and counts refits.
  static int refits;
  PageImageHooks images{};
  images.fit_size = [](PageObject* p, int32_t* w, int32_t* h) {
    const Viewport* vp = Frm_GetViewport(p->frame);
    *w = vp->client_width;
    *h = vp->client_height;
  };
  images.refit = [](PageObject*) { ++refits; };
  Page_SetImageHooks(&images);
  struct Case {
    int32_t width, height;
    int refit;
  } cases[] = {
      {240, 300, 0},  // the same size
      {300, 300, 1},  // wider
      {200, 300, 0},  // narrower only
      {200, 400, 1},  // narrower but taller
      {200, 400, 0},
  };
  for (const Case& c : cases) {
    refits = 0;
    host_.client_width = c.width;
    host_.client_height = c.height;
    Page_RestartLayout(vp_);
    EXPECT_EQ(refits, c.refit) << c.width << " x " << c.height;
  }
  // A page without its lists has no images to fit.
  page_->flags &= ~uint32_t{PAGE_LISTS};
  refits = 0;
  host_.client_width = 500;
  Page_RestartLayout(vp_);
  page_->flags |= PAGE_LISTS;
  Page_SetImageHooks(nullptr);
  EXPECT_EQ(refits, 0);
}

TEST_F(Viewports, TheDrawingPassTakesTheViewportRectangle) {
  Page_SetDocumentSize(vp_, 200, 1000);
  Page_CheckScrollBarsH(vp_);
  HDC dc = Frm_BeginDraw(&frame_->draw, 0);
  EXPECT_EQ(RectText(&frame_->draw.visible), "0,0,230,300");
  Frm_EndDraw(&frame_->draw, dc);
}

}  // namespace
