// A random HTML page whose scripts are lists of writes, parsed through the
// parse driver in random chunks, then edited by a random sequence of
// fragment parses (inner and outer markup, plain text), range moves,
// removals (a layout that keeps some nodes) and writes, with service passes
// between them, also while the page loads. Traps when a pass or an edit crashes or hangs, when a
// document does not end, or when the tree is not well formed after any
// step (links that disagree, a cycle, a span outside the text store).
//
// Input: byte 0 the chunk size, byte 1 the ops seed; then the page up to a
// 0 byte; then ops, each an op byte and two argument bytes; markup for the
// fragment and write ops is taken from the page text at an offset the
// arguments choose. Scripts are lists of writes (markup/tests/write_scripts.h).
#include <cstdint>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "fuzz/doc_fuzz_support.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_dom.h"
#include "markup/layout_handler.h"
#include "markup/script_text.h"
#include "markup/tests/write_scripts.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

struct Engine : HtmlDocFuzzBase {
  LayoutHandler layout;
  LayoutBinding binding{};
  int frame = 0;
  write_scripts::Module module;
};

Engine* g_engine = nullptr;

// ---- The frame and its layout ----

LayoutBinding* Binding(void*, void*) {
  g_engine->binding.document = g_engine->chain.current;
  g_engine->binding.tree = &g_engine->chain.current->tree;
  return &g_engine->binding;
}
// Elements with an "id" stay whole when removed, as if their boxes were busy.
int MayFree(LayoutBinding* b, CellRef node, CellRef) {
  int32_t offset = 0, length = 0;
  return !Doc_GetAttribute(b->tree, node, nullptr, HTML_ATTR_ID, VOCAB_HTML, &offset, &length);
}
int32_t Place(LayoutBinding* b, CellRef target, int outer, CellRef fragment, intptr_t) {
  return Doc_PlaceFragmentNodes(b->document, target, outer, fragment);
}

// ---- Checks ----

void CheckAll() {
  DocumentRecord* r = g_engine->chain.current;
  if (r == nullptr || r->tree.store.root == 0) return;
  int count = 0;
  DocFuzzCheckTree(&r->tree, r->tree.store.root, 0, &count);
  if (r->tree.holder != 0) DocFuzzCheckTree(&r->tree, r->tree.holder, 0, &count);
}

// The nodes under BODY, in document order.
void Collect(DomTree* tree, CellRef node, std::vector<CellRef>* out) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    out->push_back(c);
    Collect(tree, c, out);
  }
}

void Service(int passes) {
  for (int i = 0; i < passes; i++) {
    Load_Service(&g_engine->loader, nullptr);
    int32_t wake = 0;
    Doc_ChainService(&g_engine->chain, &wake);
    CheckAll();
  }
  for (int32_t result : g_engine->module.results) Require(result == 0 || result == -1 || result == -2);
}

void Edit(uint8_t op, uint8_t a, uint8_t b, const std::string& page) {
  DocumentRecord* r = g_engine->chain.current;
  DomTree* tree = &r->tree;
  CellRef root = Doc_RootElement(tree);
  if (root == 0) return;
  CellRef body = Coll_TreeLinks(&tree->store, root)->first_child;
  if (body != 0) body = Coll_TreeLinks(&tree->store, body)->next;
  if (body == 0) return;
  std::vector<CellRef> nodes{body};
  Collect(tree, body, &nodes);
  CellRef node = nodes[a % nodes.size()];
  size_t from = page.empty() ? 0 : (size_t(a) * 7 + b) % page.size();
  std::string text = page.substr(from, b % 48);
  switch (op % 6) {
    case 0:  // inner or outer markup, or plain text
      Doc_ReplaceFromMarkup(r, node, text.data(), int32_t(text.size()), (b >> 6) & 1,
                            (b >> 7) & 1, 0);
      break;
    case 1: {  // move a run of siblings under another element
      CellRef parent = nodes[b % nodes.size()];
      if (Doc_NodeKind(tree, parent) != DOM_KIND_ELEMENT || node == body) break;
      CellRef last = node;
      for (int i = b % 4; i > 0 && Coll_TreeLinks(&tree->store, last)->next != 0; i--)
        last = Coll_TreeLinks(&tree->store, last)->next;
      Doc_InsertRange(r, parent, 0, node, last);
      break;
    }
    case 2:  // remove a node
      if (node != body) Doc_RemoveRange(r, node, node, b & 1);
      break;
    case 3:  // a write from outside the parse, sometimes closed at once
      Doc_Write(r, text.data(), int32_t(text.size()), CS_UTF8, 1, nullptr);
      if (b & 1) Doc_Close(r, 1, nullptr);
      break;
    case 4:  // a script level of its own
      Doc_PushScriptLevel(r, text.data(), int32_t(text.size()), 1, CS_UTF8, -1, 0);
      break;
    default:
      Service(1 + b % 4);
      break;
  }
  CheckAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = [] {
    static Engine engine;
    if (!HtmlDocFuzzInit(&engine)) return static_cast<Engine*>(nullptr);
    engine.frames.layout_binding = Binding;
    engine.scripts = engine.module.Hooks(
        [](void*) { return g_engine != nullptr ? g_engine->chain.current : nullptr; }, nullptr);
    engine.pool.scripts = &engine.scripts;
    Doc_LayoutHandlerClear(&engine.layout);
    engine.layout.mayFreeNode = MayFree;
    engine.layout.replaceWithFragment = Place;
    engine.binding.handler = &engine.layout;
    return &engine;
  }();
  if (e == nullptr || size < 3 || size > 1 << 14) return 0;
  SetFuzzInput(data, size);
  g_engine = e;
  const int32_t chunk = 1 + data[0] % 61;
  size_t end = 2;
  while (end < size && data[end] != 0) end++;
  std::string page(reinterpret_cast<const char*>(data + 2), end - 2);
  LoadHandle handle = HtmlDocFuzzBegin(e, &e->frame);
  if (handle == nullptr) return 0;
  size_t op = end + 1;
  int32_t length = int32_t(page.size());
  for (int32_t at = 0; at < length; at += chunk) {
    int32_t n = length - at < chunk ? length - at : chunk;
    Load_AppendMemoryData(handle, page.data() + at, n);
    Service(1);
    // Edits while the page loads.
    if (op + 2 < size && (data[1] & 1)) {
      Edit(data[op], data[op + 1], data[op + 2], page);
      op += 3;
    }
  }
  Load_FinishMemoryData(handle);
  const int ended = HtmlDocFuzzDrain(e, length, CheckAll);
  // Text written from outside the parse holds it until its deadline.
  Require(ended || (e->chain.current->flags & (DOC_WRITE_LEVELS | DOC_WRITTEN_WAITING)));
  for (; op + 2 < size; op += 3) Edit(data[op], data[op + 1], data[op + 2], page);
  Service(4);
  Doc_ChainClear(&e->chain);
  Load_ReleaseHandle(handle);
  e->module.Clear();
  return 0;
}
