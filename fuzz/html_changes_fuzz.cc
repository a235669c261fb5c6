// Drives the HTML change queue over any document and any sequence of edits
// between format steps: nodes inserted, moved and removed, children
// replaced by new markup, attributes set and removed, restyles asked for.
// Nothing may crash or loop; after every step each DOM element's render
// record is in the render tree and the tree holds no other element record;
// once the queue is drained the build ends.
//
// Input: one byte of document length, the document, then the edits, four
// bytes each: operation, first node, second node, choice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/tree_store.h"
#include "engine/layout_page.h"
#include "fuzz/html_page_fuzz_support.h"
#include "fuzz/one_region_heap.h"
#include "html/attribute_changes.h"
#include "html/dom_changes.h"
#include "html/incremental_build.h"
#include "html/tests/edit_stand_ins.h"
#include "html/tests/stand_in_layout.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/render/layout_hooks.h"
#include "markup/tests/sink_harness.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_services.h"
#include "style/layout/tests/stand_in_style.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "html_changes_fuzz: %s\n", what);
  std::abort();
}

// Time stands still for both the build and the change queue, so a given input takes the same steps
// on a machine of any speed.
uint32_t Clock() {
  return 0;
}

const char* const kTags[] = {"p",  "div",    "b",      "span", "li",    "table", "tr", "td",
                             "br", "select", "option", "form", "input", "img",   "a",  "pre"};
const char* const kAttributes[] = {"class", "style",   "width", "id",    "name",    "href",
                                   "value", "checked", "type",  "color", "onclick", "coords"};
const char* const kValues[] = {"x", "display: none", "20", "", "color: red", "float: left"};

// Turns four-byte edit records into calls on the layout binding, which is how the change queue
// learns of them. New nodes are first built straight in the DOM, under its holder, and only then
// handed to such a call. Node lists are gathered afresh for each edit and each check, because an
// edit can add or remove nodes.
struct Edits {
  sink_test::SinkDocument* doc;
  HtmlLayoutState* state;
  RenderTree* tree;

  DomTree* Dom() { return doc->tree(); }

  // Lists the nodes below the document root and below the holder, leaving out both tops. Nodes
  // parked in the holder can therefore be picked by later edits and put back into the document.
  std::vector<CellRef> Nodes() {
    std::vector<CellRef> nodes;
    DomTree* dom = Dom();
    for (CellRef top : {dom->store.root, dom->holder}) {
      TreeWalker w;
      Coll_TreeWalkInit(&w, top, 1);
      CellRef at = 0;
      int edge = 0;
      // The comma drops the walker's own result: the loop ends when no node comes back, or at the
      // break once the walk returns to its top. Taking nodes only at edge 1 lists each one once.
      while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
        if (at == top && edge == 0) break;
        if (edge == 1 && at != top) nodes.push_back(at);
      }
    }
    return nodes;
  }

  // The element comes back already attached to the holder and with a short text child where that
  // could be made; 0 means that it could not be created or attached.
  CellRef NewElement(const char* tag) {
    DomTree* dom = Dom();
    const HtmlElementInfo* info = Doc_LookupHtmlTag(tag, static_cast<int32_t>(strlen(tag)));
    CellRef node = Doc_NewHtmlElement(dom, info, 0, -1);
    if (node && !Doc_AppendChild(dom, dom->holder, node)) node = 0;
    if (node) {
      CellRef text = Doc_AddText(dom, "t u", 3, DOM_STORE_COLLAPSE);
      if (text) Doc_AppendChild(dom, node, text);
    }
    return node;
  }

  void SetAttribute(CellRef node, const char* name, const char* value) {
    const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, static_cast<int32_t>(strlen(name)));
    if (!info) return;
    NameRef ref = {};
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(Dom()), info);
    Doc_LayoutSetAttribute(&state->binding, node, &ref, value, static_cast<int32_t>(strlen(value)));
    Doc_NameRefRelease(&ref);
  }

  void Apply(const uint8_t* op) {
    std::vector<CellRef> nodes = Nodes();
    if (nodes.empty()) return;
    CellRef a = nodes[op[1] % nodes.size()];
    // Nothing keeps a and b apart: they may be the same node, or one may contain the other, and
    // the layout calls get such pairs as they are.
    CellRef b = nodes[op[2] % nodes.size()];
    TreeStore* store = &Dom()->store;
    CellRef parent_b = Coll_TreeLinks(store, b)->parent;
    switch (op[0] % 8) {
      case 0: {
        CellRef fresh = NewElement(kTags[op[3] % 16]);
        Doc_LayoutInsertNodes(&state->binding, a, 0, fresh, fresh);
        break;
      }
      case 1:
        // Moves a to stand before b, under b's parent.
        Doc_LayoutInsertNodes(&state->binding, parent_b, b, a, a);
        break;
      case 2: {
        CellRef parent = Coll_TreeLinks(store, a)->parent;
        CellRef last = a;
        // Extends the run by up to three siblings, stopping early at the last one: a choice byte
        // of 6 asks for 6 % 4 = 2 more, so at most three nodes go.
        for (int i = 0; i < op[3] % 4 && Coll_TreeLinks(store, last)->next; ++i)
          last = Coll_TreeLinks(store, last)->next;
        Doc_LayoutRemoveNodes(&state->binding, parent, a, last);
        break;
      }
      case 3:
        Doc_LayoutReplaceNodes(&state->binding, static_cast<intptr_t>(parent_b),
                               static_cast<intptr_t>(NewElement(kTags[op[3] % 16])),
                               static_cast<intptr_t>(b));
        break;
      case 4: {
        CellRef holder = NewElement("div");
        CellRef child = NewElement(kTags[op[3] % 16]);
        if (holder && child) {
          // The child was parked in the holder by NewElement, so it is detached before it goes
          // under the new div. The div then carries its own text followed by the child as the
          // replacement content.
          Coll_TreeDetach(store, child);
          Doc_AppendChild(Dom(), holder, child);
          Doc_LayoutReplaceWithFragment(&state->binding, a, op[3] & 1, holder, 0);
        }
        break;
      }
      case 5:
        // The byte that picked the node also picks the value: with ten nodes, 7 means node 7 and
        // value 7 % 6 = 1, "display: none".
        SetAttribute(a, kAttributes[op[3] % 12], kValues[op[1] % 6]);
        break;
      case 6: {
        const char* name = kAttributes[op[3] % 12];
        const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, static_cast<int32_t>(strlen(name)));
        Doc_LayoutRemoveAttribute(&state->binding, a, Doc_HtmlVocabularyOf(Dom())->id, info);
        break;
      }
      default:
        // The low bit chooses between node a and no node, and the top two bits give a number from
        // 0 to 3: 0xC1 passes a and 3.
        Doc_LayoutRestyle(&state->binding, op[3] & 1 ? a : 0, op[3] >> 6);
        break;
    }
  }

  // Compares the two trees by count. Elements without a record are passed over; each record that
  // is linked must be an element record. A record left behind by a removed node makes the render
  // tree's count the larger one, and two nodes sharing a record make it the smaller.
  void CheckRecords() {
    DomTree* dom = Dom();
    int linked = 0;
    for (CellRef n : Nodes()) {
      if (Doc_NodeType(dom, n)->kind != DOM_KIND_ELEMENT) continue;
      auto record = static_cast<CellRef>(
          static_cast<DomElementPayload*>(Doc_NodePayload(dom, n))->renderRecord);
      if (!record) continue;
      ++linked;
      Require(Box_Kind(tree, record) == BOX_KIND_ELEMENT, "a node links to no element record");
    }
    int records = 0;
    TreeWalker w;
    Coll_TreeWalkInit(&w, tree->store.root, 1);
    CellRef at = 0;
    int edge = 0;
    while (Coll_TreeWalkNext(&w, &tree->store, &at, &edge), at) {
      if (edge == 1 && Box_Kind(tree, at) == BOX_KIND_ELEMENT) ++records;
      if (at == tree->store.root && edge == 0) break;
    }
    Require(records == linked, "element records and DOM links differ");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size < 1 || size > 16384) return 0;
  size_t length = data[0];
  // A length byte of 200 in an input of 101 bytes is cut to 100, which leaves no edits.
  if (length > size - 1) length = size - 1;
  sink_test::SinkDocument doc;
  if (doc.Parse(std::string(reinterpret_cast<const char*>(data + 1), length)).failed) return 0;

  html_test::StandInLayout layout;
  html_test::InstallStandInLayout(&layout);

  html_fuzz::PageStores page;
  Require(html_fuzz::OpenPageStores(&page) == 1, "no declaration or rule store");
  HtmlLayoutHandler handler;
  Html_InitLayoutHandler(&handler, nullptr);
  Html_InstallChangeSlots(&handler);
  HtmlLayoutState state = {};
  Html_StartState(&state, &handler, doc.tree());
  state.page.decls = &page.decls;
  state.page.parser = &page.parser;
  state.page.margin_width = state.page.margin_height = -1;
  DocumentRecord record = {};
  state.binding.document = &record;

  RenderFrame frame = {};
  RenderTree tree = {};
  Box_SetupRenderTree(&tree, &layout.settings, &frame);
  Require(Box_InitRenderTree(&tree) == 1, "no render tree");
  tree.declarations = &page.decls;
  auto* build = new HtmlIncrementalBuild;
  Html_BeginIncrementalBuild(build, &state, &tree);
  build->slice_ms = -1;
  build->ticks = Clock;
  state.build = build;
  // This call has to come before the next line, which reaches the queue through state.changes.
  Require(Html_ChangeQueue(&state) != nullptr, "no queue");
  state.changes->ticks = Clock;
  // The log is shared between inputs, so entries of the previous one are cleared before it is
  // pointed at this state.
  edit_stand_ins::TheLog().Clear();
  edit_stand_ins::TheLog().binding = &state.binding;

  // Steps until the build answers nonzero, at most 64 times. A result of 0 therefore means that
  // the limit was reached with work still pending.
  auto run = [&]() {
    int r = 0;
    for (int i = 0; i < 64 && (r = Html_FormatStep(build)) == 0; ++i) {
    }
    return r;
  };
  // The first formatting happens before any edit, so that edits meet a document that already has
  // render records.
  run();
  Edits edits = {&doc, &state, &tree};
  // One to three bytes left over at the end are ignored: with length 10 and size 20, edits start
  // at 11 and 15 only.
  for (size_t at = 1 + length; at + 4 <= size; at += 4) {
    edits.Apply(data + at);
    run();
    edits.CheckRecords();
  }
  // Between edits an unfinished build is accepted; here, with no more edits coming, it must end
  // within the limit.
  Require(run() != 0, "the build did not end");

  // The binding lives in this call's state, so the shared log must let go of it before the return.
  // The build goes before the render tree it was given, and the tree before the declaration store
  // it points to.
  edit_stand_ins::TheLog().binding = nullptr;
  Html_FreeChangeQueue(&state);
  Html_DeleteIncrementalBuild(build);
  Box_TermRenderTree(&tree);
  html_fuzz::ClosePageStores(&page);
  html_test::RemoveStandInLayout();
  return 0;
}
