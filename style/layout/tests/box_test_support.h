// Test support for box construction: a render tree with box construction's
// hooks installed, a stand-in for computed style (the parent's inherited
// properties merged with the element's own, no fonts), a document the HTML
// sink builds with its cascade, the build of its boxes as the HTML handler
// would drive it (start tag, text, end tag, no cursor), and a readable dump
// of the box tree.
//
// Dump form: one line per box, indented two spaces per level, from the root
// layer down: the kind's name, then its key words (block creation code,
// element tag, flags); text runs show their text. After a line "--", the
// element records in document order with their layout class.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/layout_page.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/tests/sink_harness.h"
#include "style/css_parser.h"
#include "style/decl_block.h"
#include "style/layout/box_services.h"

namespace box_test {

// What the stand-in services answer.
struct FakeServices {
  int32_t viewportWidth = 240;
  int32_t viewportHeight = 320;
  int fixedNoted = 0;
  int createResult = 1;  // plug-in instance creation
  int instances = 0;
  int32_t askedWidth = -1, askedHeight = -1;
  int marquees = 0;             // marquee records made
  std::vector<CellRef> ended;   // marquee records told their content ended
};

class BoxTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parses the document with the author sheet and builds its boxes: "" when
  // done, else what failed.
  std::string Build(const std::string& html, const std::string& css = "");
  std::string Dump();
  // A new tree, document and services for the next case of a table.
  void Fresh();

  // The element record built for the first element with the tag.
  CellRef Record(const std::string& tag) const;
  // A cascaded block of keyword declarations {property, keyword}, held by
  // the test.
  CellRef Keywords(std::initializer_list<std::pair<int32_t, int32_t>> declarations);
  std::string Text(CellRef run) const;

  RenderTree tree_ = {};
  LayoutSettings settings_ = {};
  DeclStore decls_ = {};
  LayoutHooks hooks_ = {};
  LayoutServices services_ = {};
  LayoutPageOps page_ops_ = {};
  FakeServices fake_;
  sink_test::SinkDocument doc_;
  std::map<CellRef, std::string> tags_;  // element record -> tag
  std::vector<CellRef> order_;           // element records in document order
  std::vector<CellRef> held_;            // blocks the test holds
  std::map<CellRef, int32_t> ordinals_;  // list element record -> last item's ordinal
  std::set<CellRef> fallback_;           // objects built without a box

 private:
  void BuildNode(CellRef node, CellRef parent_record, CssParser* parser);
  std::string DumpBox(CellRef box, int depth) const;
  bool Find(CellRef node, const char* tag);
  std::string failure_;
};

// Runs the cases an index file lists (one file name a line; '#' lines and
// empty ones skipped) in `folder`: `run` reads the named case and answers
// its expected and actual results and what went wrong ("" nothing), false
// when the case cannot be read. Prints each actual result with
// LARK_PRINT_DUMPS set; the last line says how many passed and failed.
struct CaseOutcome {
  std::string expected, actual, problem;
};
void RunIndexedCases(const std::string& folder, const char* what,
                     const std::function<bool(const std::string& name, CaseOutcome* out)>& run);

}  // namespace box_test
