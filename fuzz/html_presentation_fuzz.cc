// Drives the HTML element cascade over any document: every element's
// presentational attributes and element defaults are written into its
// declaration block (with the BODY's colour attributes as page rules), which
// must never crash, loop or fail (only out of memory may stop it), and must
// leave no block or atom behind.
//
// Input: the document's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/tree_store.h"
#include "fuzz/html_page_fuzz_support.h"
#include "fuzz/one_region_heap.h"
#include "html/html_layout.h"
#include "html/presentational.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/tests/sink_harness.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "html_presentation_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size > 65536) return 0;
  sink_test::SinkDocument doc;
  if (doc.Parse(std::string(reinterpret_cast<const char*>(data), size)).failed) return 0;
  html_fuzz::PageStores page;
  Require(html_fuzz::OpenPageStores(&page) == 1, "no declaration or rule store");
  HtmlLayoutHandler handler;
  Html_InitLayoutHandler(&handler, nullptr);
  HtmlLayoutState state = {};
  Html_StartState(&state, &handler, doc.tree());
  state.page.decls = &page.decls;
  state.page.parser = &page.parser;
  state.page.margin_width = state.page.margin_height = -1;
  DomTree* tree = doc.tree();
  std::vector<CellRef> stack = {tree->store.root};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    if (Doc_HtmlTagOf(tree, node) >= 0) {
      if (Doc_HtmlTagOf(tree, node) == HTML_TAG_BODY)
        Require(Html_AddBodyColourRules(&state, node) == 1, "body rules failed");
      const CssCascadeList* matched = nullptr;
      Require(Html_MatchStyleRules(&state, node, &matched) == 0, "matching failed");
      CellRef block = 0;
      Require(Html_BuildElementDecls(&state, node, matched, 0, &block) == 1, "the cascade failed");
      Css_ReleaseBlock(&block, &page.decls);
    }
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
  }
  Require(state.held_count == 0, "atoms left held");
  Require(page.decls.pool.live_cells == 0, "blocks left behind");
  html_fuzz::ClosePageStores(&page);
  return 0;
}
