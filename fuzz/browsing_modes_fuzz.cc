// Drives the reduced-mode HTML builder and the Rapid-Render pre-scanner
// over any bytes through the parse driver: the page fed whole and in
// random chunks must build (only out of memory stops a build), the scan
// must end, and both ways must build the same tree and find the same
// resources, every one a URL that resolved. The pre-scanner alone is also
// fed the bytes in random chunks without a load.
//
// Input: one byte of options (bits 0-1 the mode 1-3 (0 counts as 2), bit 2
// cells and rows dropped, bits 3-7 cleared scan options), one byte seeding
// the chunk sizes, then the page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fuzz/doc_fuzz_support.h"
#include "markup/browsing_modes.h"
#include "markup/dom_tree.h"
#include "markup/text_references.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

struct Engine : DocFuzzBase {
  HtmlSinkHandler full;
  ReducedBuilder reduced;
  ModeDispatcher dispatcher;
  DocumentClass html_class = {nullptr, nullptr};
  DocTypePair pair = {nullptr, nullptr};
  int32_t mode = DOC_MODE_RAPID;
  uint32_t frame_flags = 0;
  uint32_t cleared = 0;
  std::vector<std::string> found;
};
Engine* g_engine = nullptr;

int32_t Mode(void*, void*) { return g_engine->mode; }
uint32_t FrameFlags(void*, void*) { return g_engine->frame_flags; }
uint32_t Options(void*, void*, uint32_t options) { return options & ~g_engine->cleared; }
int32_t Resource(void*, void*, StrAtom url, int32_t kind) {
  Require(url != nullptr && Str_AtomLength(url) > 0);
  g_engine->found.push_back(std::to_string(kind) + " " + Str_AtomText(url));
  return 0;
}

// The tree's dump: node kinds and text lengths, depth first.
std::string Dump(DomTree* tree, CellRef node) {
  std::string out;
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const DomNodeType* type = Doc_NodeType(tree, c);
    out += "(" + std::to_string(type->kind);
    out += Dump(tree, c) + ")";
  }
  return out;
}

std::string Parse(Engine* e, const uint8_t* body, int32_t length, uint32_t seed) {
  e->found.clear();
  LoadHandle handle = nullptr;
  StrAtom url = Str_AtomFromCStr("http://fuzz/dir/page.html");
  const int32_t made = Load_NewMemoryHandle(&e->loader, url, MIME_TEXT_HTML, CS_UTF8, 0, &handle);
  Str_AtomRelease(url);
  if (made != 0) return "";
  DocumentChain chain;
  Doc_InitChain(&chain, &e->pool_word);
  Require(Doc_ChainBegin(&chain, handle, &e->pair) == 1);
  std::mt19937 rng(seed);
  int32_t wake = 0;
  for (int32_t at = 0; at < length;) {
    int32_t n = seed == 0 ? length : int32_t(1 + rng() % 23);
    if (n > length - at) n = length - at;
    Load_AppendMemoryData(handle, reinterpret_cast<const char*>(body + at), n);
    at += n;
    Doc_ChainService(&chain, &wake);
  }
  Load_FinishMemoryData(handle);
  int ended = 0;
  for (int i = 0; i < 4 * length + 64 && !ended; i++) ended = Doc_ChainService(&chain, &wake);
  Require(ended);
  std::string out;
  if (!(chain.first.flags & DOC_FAILED)) {
    Require(chain.first.tree.flags & DOM_TREE_COMPLETE);
    out = Dump(&chain.first.tree, chain.first.tree.store.root);
  }
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(handle);
  for (const std::string& f : e->found) out += "\n" + f;
  return out;
}

// The scanner alone over the bytes in chunks (each write repeats what the
// last one left).
std::vector<std::string> ScanText(Engine* e, const uint8_t* body, int32_t length, uint32_t seed) {
  e->found.clear();
  ModeScanner scanner;
  StrAtom base = Str_AtomFromCStr("http://fuzz/dir/page.html");
  const int begun = Doc_ScannerBeginText(&scanner, &e->reduced.scanner, base,
                                         DOC_SCAN_DEFAULT & ~e->cleared, nullptr);
  Str_AtomRelease(base);
  if (!begun) return {};
  std::mt19937 rng(seed);
  std::string pending;
  for (int32_t at = 0; at < length;) {
    int32_t n = int32_t(1 + rng() % 19);
    if (n > length - at) n = length - at;
    pending.append(reinterpret_cast<const char*>(body + at), size_t(n));
    at += n;
    const int32_t taken =
        Doc_ScannerWrite(&scanner, pending.data(), int32_t(pending.size()), at >= length);
    Require(taken >= 0 && taken <= int32_t(pending.size()));
    pending.erase(0, size_t(taken));
  }
  if (length == 0) Doc_ScannerWrite(&scanner, "", 0, 1);
  Require((Doc_ScannerStep(&scanner) & DOC_SCAN_DONE) != 0);
  Doc_ScannerEnd(&scanner);
  return e->found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = [] {
    static Engine engine;
    if (!DocFuzzInitBase(&engine)) return static_cast<Engine*>(nullptr);
    Xml_InstallTextScanners();
    if (!Doc_InitHtmlBuilder(&engine.full, &engine.schemes, &engine.text, &engine.callbacks,
                             &engine.vocabularies, engine.settings) ||
        !Doc_InitReducedBuilder(&engine.reduced, &engine.schemes, &engine.text, &engine.callbacks,
                                &engine.vocabularies, engine.settings) ||
        !Doc_InitModeDispatcher(&engine.dispatcher, &engine.full, &engine.reduced))
      return static_cast<Engine*>(nullptr);
    engine.reduced.modes = {&engine, Mode, FrameFlags, Options, nullptr, nullptr, Resource,
                            nullptr};
    engine.pair = {&engine.dispatcher.base, &engine.html_class};
    return &engine;
  }();
  Require(e != nullptr);
  g_engine = e;
  if (size < 2 || size > 32768) return 0;
  e->mode = (data[0] & 3) == 0 ? DOC_MODE_RAPID : int32_t(data[0] & 3);
  e->frame_flags = (data[0] & 4) ? uint32_t(DOC_FRAME_DROP_TABLE_PARTS) : 0u;
  e->cleared = uint32_t(data[0] >> 3) << 2;
  const uint8_t* body = data + 2;
  const auto length = static_cast<int32_t>(size - 2);
  const std::string whole = Parse(e, body, length, 0);
  const std::string cut = Parse(e, body, length, data[1] + 1u);
  Require(whole == cut);
  const std::vector<std::string> scanned = ScanText(e, body, length, data[1]);
  const std::vector<std::string> again = ScanText(e, body, length, data[1] + 7u);
  Require(scanned == again);
  return 0;
}
