// A render tree, a fake view with a build queue, and documents built from
// SVG text: the common ground of the build, update, paint and focus tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/build.h"
#include "svg/fonts.h"
#include "svg/paint.h"
#include "svg/raster/deadline.h"
#include "svg/raster/results.h"
#include "svg/raster/tests/raster_support.h"
#include "svg/render_tree.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/update.h"
#include "svg/view.h"

// Takes documents from SVG text to pixels on one render tree, one build queue and one fake view.
// Build parses the text and queues the document under the tree root, RunJobs makes the render
// nodes, and Update and Paint then walk the finished tree. The view's owner points back at the
// fixture, which is how the static hooks reach errors_ and notified_. Lookups by id go from the
// element to its anchor and along the nodes made for it, so they need a document from Build first.
// Reset lets one test run several documents in turn.
class SvgBuildFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Clear(); }

  void Clear() {
    // live_ is set after both inits succeed, so the first Reset from SetUp, or a Clear after a
    // failed init, terminates nothing that was never set up.
    if (live_) {
      Svg_BuildQueueTerm(&queue_);
      Svg_RenderTreeTerm(&tree_);
      live_ = false;
    }
    // The document goes after the queue and the tree, which were given it to build from.
    doc_.reset();
    errors_.clear();
    notified_.clear();
  }
  void Reset() {
    Clear();
    ASSERT_EQ(Svg_RenderTreeInit(&host_, &tree_), 1);
    ASSERT_EQ(Svg_BuildQueueInit(&queue_), 1);
    live_ = true;
    hooks_ = {};
    hooks_.report_error = Error;
    hooks_.notify = Notify;
    // A fresh view drops whatever the last document left in it; the pointers set next are to
    // members, so they hold for the fixture's whole life.
    view_ = SvgView{};
    view_.hooks = &hooks_;
    view_.tree = &tree_;
    view_.owner = this;
    view_.builds = &queue_;
  }
  static void Error(SvgView* view, SvgDocument*, int32_t result) {
    static_cast<SvgBuildFixture*>(view->owner)->errors_.push_back(result);
  }
  static int Notify(SvgView* view, SvgDocument*, int32_t code) {
    static_cast<SvgBuildFixture*>(view->owner)->notified_.push_back(code);
    return 0;
  }

  // root_attrs is pasted straight after a closing quote, so a value that isn't empty has to start
  // with a space.
  void Build(const std::string& body, const std::string& root_attrs = "") {
    doc_ = std::make_unique<SvgTestDocument>();
    ASSERT_EQ(doc_->Build("<svg xmlns='http://www.w3.org/2000/svg' "
                          "xmlns:xlink='http://www.w3.org/1999/xlink'" +
                          root_attrs + ">" + body + "</svg>"),
              1);
    ASSERT_EQ(Svg_ViewQueueDocumentJob(&view_, doc_->document(), tree_.root), 0);
  }
  // Each call starts a deadline of its own, and a walk that stopped early goes on from its place
  // at the next call.
  int RunJobs(int32_t budget = kSvgNoTimeLimit) {
    SvgDeadline deadline;
    Svg_DeadlineStart(&deadline, budget);
    return Svg_BuildRunJobs(&view_, &deadline);
  }
  CellRef Anchor(const char* id) {
    CellRef element = doc_->ById(id);
    if (element == 0) return 0;
    auto anchor = CellRef(Svg_ElementIdWord(doc_->document(), element));
    // The id word can also hold a node that is no anchor, as it does for a gradient; the check of
    // the kind turns that into 0.
    if (anchor == 0 || Svg_RenderNodeKind(&tree_, anchor) != SVG_NODE_ANCHOR) return 0;
    return anchor;
  }
  int NodeCount(const char* id) {
    CellRef anchor = Anchor(id);
    int count = 0;
    for (CellRef n = anchor != 0 ? Svg_AnchorFirst(&tree_, anchor) : 0; n != 0;
         n = Svg_NodeNextOfElement(&tree_, n))
      ++count;
    return count;
  }
  CellRef FirstNode(const char* id) {
    CellRef anchor = Anchor(id);
    return anchor != 0 ? Svg_AnchorFirst(&tree_, anchor) : 0;
  }
  SvgPaintProps Paint(CellRef node) {
    SvgPropertyView view;
    Svg_NodeLockProperties(&tree_, node, &view);
    // Copied while the properties are locked, so the result stays usable after the unlock.
    SvgPaintProps paint = *view.paint;
    Svg_NodeUnlockProperties(&view);
    return paint;
  }
  SvgDocumentPair Pair() {
    return {doc_->document()->tree.textBuffer, &doc_->document()->geometry};
  }

  // Update and paint passes over the whole tree at a viewport size, each in
  // slices of the budget (0: one node or text piece per call).
  int Update(int32_t width, int32_t height, int32_t budget = kSvgNoTimeLimit,
             Rect* damage = nullptr, int* calls = nullptr) {
    SvgPaintJob job;
    Svg_PaintJobStartUpdate(&tree_, &job, width, height);
    // Starting from SVG_OUT_OF_TIME makes the loop run at least once. The cap on n ends a walk
    // that never finishes and leaves SVG_OUT_OF_TIME as the result, so the test fails instead of
    // hanging.
    int result = SVG_OUT_OF_TIME, n = 0;
    while (result == SVG_OUT_OF_TIME && n < 100000) {
      SvgDeadline deadline;
      Svg_DeadlineStart(&deadline, budget);
      result = Svg_PaintJobRunUpdate(&tree_, &job, &deadline);
      ++n;
    }
    if (damage != nullptr) Svg_PaintJobGetRect(&job, damage);
    if (calls != nullptr) *calls = n;
    // Finishing is for a completed update; after an error or the cap the job is left as it stands.
    if (result == 0) Svg_PaintJobFinishUpdate(&tree_, &job);
    return result;
  }
  int Paint(Canvas* canvas, int32_t budget = kSvgNoTimeLimit, int* calls = nullptr) {
    SvgPaintJob job;
    Svg_PaintJobStartPaint(&tree_, &job, canvas->surface.width, canvas->surface.height);
    Rect clip = {0, 0, canvas->surface.width, canvas->surface.height};
    Svg_PaintJobAddRect(&job, &clip);
    const RasterTarget* target = canvas->Whole();
    int result = SVG_OUT_OF_TIME, n = 0;
    while (result == SVG_OUT_OF_TIME && n < 100000) {
      SvgDeadline deadline;
      Svg_DeadlineStart(&deadline, budget);
      result = Svg_PaintJobRunPaint(&tree_, &job, target, 1, &deadline);
      ++n;
    }
    if (calls != nullptr) *calls = n;
    return result;
  }
  // Builds, updates and paints a document into a white format-27 canvas.
  std::unique_ptr<Canvas> Render(const std::string& body, int32_t width, int32_t height,
                                 const std::string& root_attrs = "") {
    Build(body, root_attrs);
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(RunJobs(), 0);
    EXPECT_EQ(Update(width, height), 0);
    auto canvas = std::make_unique<Canvas>(27, width, height);
    EXPECT_EQ(Paint(canvas.get()), 0);
    return canvas;
  }

  PixelFormatRegistry* registry_ = TestRegistry();
  SvgRenderHost host_ = {0, &registry_, nullptr};
  SvgRenderTree tree_{};
  SvgBuildQueue queue_{};
  SvgViewHooks hooks_{};
  SvgView view_{};
  bool live_ = false;
  std::unique_ptr<SvgTestDocument> doc_;
  std::vector<int32_t> errors_;
  std::vector<int32_t> notified_;  // notify codes the walks posted
};
