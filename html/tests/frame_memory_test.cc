// A frame document loaded while the C++ heap runs out: each allocation of a
// node of the frame documents' maps (the frame's document, an image's use)
// fails in turn (this program replaces the global operator new), and each
// time the load ends as a result, never an exception out of the hooks; with
// memory back the same frame loads its document again.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "base/charset.h"
#include "base/tests/failing_new.h"
#include "engine/navigation.h"
#include "engine/pump.h"
#include "html/frame_documents.h"
#include "html/tests/page_view_fixture.h"
#include "markup/dom_tree.h"
#include "markup/layout_handler.h"
#include "markup/render/render_tree.h"
#include "net/load_jobs.h"
#include "net/mime.h"
#include "style/layout/format_driver.h"
#include "style/layout/table_grid.h"

namespace {

// The call (counted from 1 after arming) that fails; 0: none fails.
std::atomic<long> g_fail_at{0};
std::atomic<long> g_calls{0};
std::atomic<bool> g_failed{false};
std::atomic<int> g_kinds_failed{0};  // 1: a document's node, 2: an image use's

// The sizes of the maps' nodes (a key and a value of a pointer's size, of
// a cell's size): only these allocations are counted and failed.
constexpr size_t kDocumentNode = sizeof(std::_Rb_tree_node<std::pair<void* const, void*>>);
constexpr size_t kImageUseNode = sizeof(std::_Rb_tree_node<std::pair<const CellRef, CellRef>>);

}  // namespace

bool FailThisAllocation(size_t size) {
  if (size != kDocumentNode && size != kImageUseNode) return false;
  const long at = g_fail_at.load();
  if (at == 0 || g_calls.fetch_add(1) + 1 != at) return false;
  g_failed = true;
  g_kinds_failed |= size == kDocumentNode ? 1 : 2;
  return true;
}

namespace {

// Allocations of the nodes' sizes come first from the maps: the frame's
// document, then the three images' uses as the build meets them (the
// formatting after them allocates vectors of the same sizes).
constexpr long kMapNodes = 4;

class FrameMemoryTest : public HtmlPageViewTest {
 protected:
  void TearDown() override {
    g_fail_at = 0;
    HtmlPageViewTest::TearDown();
  }
  // Images without a source: each still has its use (its placeholder).
  int Load() { return LoadPage("<html><body><img><div><img></div><img></body></html>"); }
};

TEST_F(FrameMemoryTest, EveryFailedMapInsertionOfALoadIsAResult) {
  ASSERT_EQ(Load(), 1);
  for (long at = 1; at <= kMapNodes; ++at) {
    g_calls = 0;
    g_failed = false;
    g_fail_at = at;
    EXPECT_EQ(Load(), 0) << "failing node " << at;  // the load ends, unbuilt
    g_fail_at = 0;
    EXPECT_TRUE(g_failed) << "failing node " << at;
    ASSERT_EQ(Load(), 1) << "after failing node " << at;
  }
  EXPECT_EQ(g_kinds_failed.load(), 3) << "both maps have had an insertion fail";
}

// Memory ran out while the page was still arriving (its body could not grow,
// or a sheet or script of it could not be built): the page keeps what
// arrived and was built, as Stop leaves it. Its load ends there, what was
// built is laid out, and the engine comes to rest; no empty page takes its
// place. A frame with nothing built is left to the recovery.
TEST_F(FrameMemoryTest, APageCutByMemoryKeepsWhatWasBuiltAndItsLoadEnds) {
  EXPECT_EQ(Eng_KeepPageAfterLowMemory(&e_, view_), 0) << "nothing built yet";
  ASSERT_NE(e_.reserve, nullptr);
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/long.html");
  const std::string first = "<html><body><p>Arrived before memory ran out</p><p>more";
  ASSERT_EQ(Frm_LoadMemoryDocument(frame_, url, MIME_TEXT_HTML, first.data(),
                                   int32_t(first.size()), CS_UTF8, 0),
            1);
  Str_AtomRelease(url);
  auto tick = [&] {
    int32_t next = 0;
    if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
  };
  // The body is still arriving (the load is not finished): the build waits.
  for (int pass = 0; pass < 200 && vp_->tree.rootBox == 0; ++pass) tick();
  for (int pass = 0; pass < 20; ++pass) tick();
  ASSERT_NE(vp_->tree.rootBox, 0u);
  ASSERT_NE(frame_->document_load, 0);
  LoadHandle load = reinterpret_cast<LoadHandle>(frame_->document_load);
  EXPECT_FALSE(Load_IsComplete(load));
  EXPECT_FALSE(Html_FrameDocumentBuildEnded(frame_));

  EXPECT_EQ(Eng_KeepPageAfterLowMemory(&e_, view_), 1);
  EXPECT_EQ(e_.reserve, nullptr) << "the reserve lets the page be laid out";
  for (int pass = 0; pass < 200 && !(frame_->flags & FRAME_FINISHED); ++pass) tick();
  EXPECT_NE(frame_->flags & FRAME_FINISHED, 0u);
  EXPECT_TRUE(Html_FrameDocumentBuildEnded(frame_));
  EXPECT_EQ(view_->pending_loads, 0);
  EXPECT_EQ(frame_->flags & ENG_FRAME_LOW_MEMORY_RELOAD, 0u);
  StrAtom shown = Frm_GetDocumentUrl(frame_);
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(Str_AtomText(shown), "http://127.0.0.1/long.html") << "no empty page instead";
  DomTree* dom = Html_FrameDocumentTree(frame_);
  ASSERT_NE(dom, nullptr);
  EXPECT_GE(dom->textEnd, int32_t(std::string("Arrived before memory ran out").size()));
  EXPECT_GT(vp_->document_height, 0) << "what was built is laid out";
  // Comes to rest: a line the build left open is committed in a pass of its
  // own, after which no pass asks for another at once.
  int32_t next = 0;
  for (int pass = 0; pass < 3 && next == 0; ++pass) Frm_Tick(frame_, &next);
  EXPECT_NE(next, 0);
  Frm_Tick(frame_, &next);
  EXPECT_NE(next, 0);
}

// Stopping the frame's documents marks them ended on the frame at once;
// the layout step's guard is the engine's flag word, and the service pass
// clears it after its step.
TEST_F(FrameMemoryTest, StoppedDocumentsEndAndTheStepGuardIsTheEngines) {
  ASSERT_EQ(LoadPage("<html><body><p>words</p></body></html>"), 1);
  EXPECT_EQ(e_.flags & LAYOUT_ENGINE_IN_STEP, 0u);
  frame_->flags &= ~uint32_t{FRAME_PARSED};
  Frm_Stop(frame_, FRAME_STOP_WORK);
  EXPECT_TRUE(frame_->flags & FRAME_PARSED);
  // A guard a step left set does not outlive the pass.
  e_.flags |= LAYOUT_ENGINE_IN_STEP;
  int32_t next = 0;
  Frm_Tick(frame_, &next);
  EXPECT_EQ(e_.flags & LAYOUT_ENGINE_IN_STEP, 0u);
}

// While the render tree is being re-measured a layout step does nothing,
// not even raise the engine's step guard; once the measure is over the
// step runs again.
TEST_F(FrameMemoryTest, ALayoutStepWaitsWhileTheRenderTreeIsRemeasured) {
  ASSERT_EQ(LoadPage("<html><body><p>words</p></body></html>"), 1);
  LayoutBinding* binding = Html_FrameLayoutBinding(frame_);
  ASSERT_NE(binding, nullptr);
  auto* render = static_cast<RenderTree*>(binding->renderTree);
  ASSERT_NE(render, nullptr);
  EXPECT_NE(Doc_LayoutHandlerStep(binding), 0u) << "a built page has nothing left";
  render->flags |= RT_REMEASURE;
  EXPECT_EQ(Doc_LayoutHandlerStep(binding), 0u);
  EXPECT_EQ(e_.flags & LAYOUT_ENGINE_IN_STEP, 0u);
  render->flags &= ~uint32_t{RT_REMEASURE};
  EXPECT_NE(Doc_LayoutHandlerStep(binding), 0u);
}

// While a table is measured across slices (the walk stands at the table)
// a layout step does nothing either; the formatting passes finish the
// measure and the step runs again.
TEST_F(FrameMemoryTest, ALayoutStepWaitsWhileATableIsMeasuredAcrossSlices) {
  std::string rows;
  for (int r = 0; r < 12; ++r) rows += "<tr><td>r" + std::to_string(r) + "</td><td>x</td></tr>";
  ASSERT_EQ(LoadPage("<html><body><p>before</p><table border=1>" + rows + "</table></body></html>"),
            1);
  LayoutBinding* binding = Html_FrameLayoutBinding(frame_);
  ASSERT_NE(binding, nullptr);
  auto* render = static_cast<RenderTree*>(binding->renderTree);
  ASSERT_NE(render, nullptr);
  for (int pass = 0; pass < 2000 && Lay_HasFormatWork(render); ++pass) Lay_FormatContent(render);
  CellRef table = 0;
  TreeWalker w;
  Coll_TreeWalkInit(&w, render->rootBox, 1);
  for (CellRef at = 0;;) {
    int edge = 0;
    Coll_TreeWalkNext(&w, &render->store, &at, &edge);
    if (!at || (edge == 1 && Box_Kind(render, at) == BOX_KIND_TABLE && (table = at))) break;
  }
  ASSERT_NE(table, 0u);
  EXPECT_EQ(Lay_TableMeasureUnderWay(render), 0);
  // Measured a row at a time: no slice has time for more.
  auto* settings = const_cast<LayoutSettings*>(render->settings);
  const int32_t foreground = settings->sliceBudgets[0], background = settings->sliceBudgets[1];
  Lay_SetSliceBudgets(settings, 0, 0);
  Lay_ReleaseTable(render, table);
  Lay_ReformatEnclosingRoot(render, render->rootElement, nullptr);
  render->flags |= RT_RELAYOUT;
  for (int pass = 0; pass < 100 && !Lay_TableMeasureUnderWay(render); ++pass)
    Lay_FormatContent(render);
  ASSERT_EQ(Lay_TableMeasureUnderWay(render), 1);
  EXPECT_EQ(Doc_LayoutHandlerStep(binding), 0u);
  EXPECT_EQ(e_.flags & LAYOUT_ENGINE_IN_STEP, 0u);
  Lay_SetSliceBudgets(settings, foreground, background);
  for (int pass = 0; pass < 2000 && Lay_TableMeasureUnderWay(render); ++pass)
    Lay_FormatContent(render);
  EXPECT_EQ(Lay_TableMeasureUnderWay(render), 0);
  EXPECT_NE(Doc_LayoutHandlerStep(binding), 0u);
}

}  // namespace
