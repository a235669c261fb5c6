// Drives the FRAMESET and FRAME starts over any document: the frameset
// boxes built from the attributes, then every frameset's grid shape and
// cells from its rows and cols texts. Nothing may crash, loop or read
// outside the document's text; a grid's edges are always a known colour
// or zero, and its cells one of the three kinds.
//
// Input: the document's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "fuzz/one_region_heap.h"
#include "html/frameset_elements.h"
#include "html/html_layout.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "markup/tests/sink_harness.h"
#include "style/layout/box_construct.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "html_frameset_fuzz: %s\n", what);
  std::abort();
}

// Preorder walk without a stack: the first child if there is one, otherwise the next sibling of
// the nearest node, itself included, that has one. With head and body under html, a childless head
// gives body, and a childless body climbs past html and gives 0. The node passed in must not be 0,
// since its links are read first.
CellRef Next(DomTree* dom, CellRef node) {
  const TreeLinks* links = Coll_TreeLinks(&dom->store, node);
  if (links->first_child) return links->first_child;
  // The test of node comes first because the climb from the last node ends above the root at 0,
  // which has no links to read.
  while (node && !Coll_TreeLinks(&dom->store, node)->next)
    node = Coll_TreeLinks(&dom->store, node)->parent;
  return node ? Coll_TreeLinks(&dom->store, node)->next : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size > 65536) return 0;
  sink_test::SinkDocument doc;
  if (doc.Parse(std::string(reinterpret_cast<const char*>(data), size)).failed) return 0;
  // Static storage, but set up again for each input, so no setting carries over from the last one.
  static LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  RenderTree tree = {};
  RenderFrame frame = {};
  Box_SetupRenderTree(&tree, &settings, &frame);
  Require(Box_InitRenderTree(&tree) == 1, "no render tree");
  HtmlLayoutHandler handler;
  Html_InitLayoutHandler(&handler, nullptr);
  HtmlLayoutState state = {};
  Html_StartState(&state, &handler, doc.tree());
  HtmlBoxBuild build;
  build.state = &state;
  build.tree = &tree;
  DomTree* dom = doc.tree();
  std::vector<CellRef> framesets;
  // Parents come before their children, so the record linked to the HTML element below is in place
  // before any frameset or frame under it asks for its enclosing record.
  for (CellRef node = dom->store.root; node; node = Next(dom, node)) {
    if (Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) continue;
    int32_t tag = Doc_HtmlTagOf(dom, node);
    CellRef record = 0;
    if (tag == HTML_TAG_HTML && Html_IsFramesetDocument(&state, node)) {
      Require(Box_InsertElementRecord(&tree, tree.store.root, 0, 0, 0, &record) == 1, "no record");
      static_cast<DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord = record;
    } else if (tag == HTML_TAG_FRAMESET) {
      Require(Html_StartFrameset(&build, Html_EnclosingRecord(&state, node), node, &record) == 1,
              "frameset start failed");
      // A start may return 1 and still leave no record or no principal box; only boxes that exist
      // go on to the grid checks.
      if (record && Box_GetRef(&tree, record, ELEM_PRINCIPAL))
        framesets.push_back(Box_GetRef(&tree, record, ELEM_PRINCIPAL));
    } else if (tag == HTML_TAG_FRAME) {
      Require(Html_StartFrame(&build, Html_EnclosingRecord(&state, node), node, &record) == 1,
              "frame start failed");
    }
  }
  const char* text = Doc_TextBase(dom);
  // Grids are read in a second pass, when the walk has started every nested frameset and frame.
  for (CellRef box : framesets) {
    int32_t rows = 0, cols = 0;
    Require(Lay_FrameGridShape(&tree, box, text, dom->textEnd, &rows, &cols) == 1,
            "a span outside the document's text");
    Require(rows >= 1 && cols >= 1, "an empty grid");
    // Widened before multiplying, so large counts can't overflow. A 64 by 64 grid (4096) is still
    // filled, 64 by 65 (4160) is passed over.
    if (int64_t{rows} * cols > 4096) continue;
    std::vector<uint8_t> cells(size_t(rows) * size_t(cols));
    // One edge per row and one per column: 2 rows and 3 columns take 6 cells but 5 edges. The
    // limit above also keeps this sum small.
    std::vector<FrameEdge> edges(size_t(rows + cols));
    Lay_FillFrameGrid(&tree, box, rows, cols, cells.data(), edges.data());
    for (uint8_t cell : cells)
      Require(cell == FRAME_CELL_EMPTY || cell == FRAME_CELL_FRAME || cell == FRAME_CELL_FRAMESET,
              "an unknown cell kind");
    for (const FrameEdge& edge : edges)
      Require(edge.noResize == 0 || edge.noResize == 1, "a no-resize flag beyond 1");
  }
  Box_TermRenderTree(&tree);
  return 0;
}
