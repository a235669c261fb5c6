// The feed builders and normalisers over random and mutated feeds fed
// through a memory load in random chunks, with the parse budget of one
// token per slice or none. Traps when a document does not end, when the
// source tree's or the view's insertion point moves backwards, when a
// chunked feed gives another source tree or another view than the whole
// one, or when a stopped feed does not end at once.
//
// Input: byte 0 the feed type (0-2: RDF, RSS, Atom; bit 2: a third run
// stopped halfway; bit 3: slices of one token), byte 1 the chunk-size
// seed; the rest is the feed.
#include <cstdint>
#include <string>

#include "base/cs_names.h"
#include "fuzz/doc_fuzz_support.h"
#include "markup/feed_builder.h"
#include "markup/feed_normalizer.h"
#include "markup/tests/feed_dump.h"
#include "markup/tokenizer.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

struct Engine : DocFuzzBase {
  MarkupTokenizerClass tokenizer_class;
  SaxTokenSource xml_source;
  FeedBuilder builders[3];
  FeedNormalizer normalizers[2];
  DocumentClass view_class = {nullptr, Doc_FeedViewNodeSize};
  FeedSourceClass source_classes[2];
  DocTypePair pairs[3];
};

// Whether walking forward from (from, from_edge) reaches (to, to_edge).
bool Reaches(DomTree* tree, CellRef from, int32_t from_edge, CellRef to, int32_t to_edge) {
  if (from == to && from_edge == to_edge) return true;
  TreeWalker w;
  Coll_TreeWalkInit(&w, from, from_edge);
  CellRef node = 0;
  int edge = 0;
  Coll_TreeWalkNext(&w, &tree->store, &node, &edge);  // the start itself
  for (int32_t steps = 0; steps < (1 << 22); ++steps) {
    Coll_TreeWalkNext(&w, &tree->store, &node, &edge);
    if (node == 0) return false;
    if (node == to && edge == to_edge) return true;
  }
  return false;
}

struct Position {
  CellRef node = 0;
  int32_t edge = 1;
};

void CheckForward(DomTree* tree, Position* last) {
  if (tree->store.root == 0) return;
  Position now;
  Doc_ParsePositionForward(tree, &now.node, &now.edge);
  if (now.node == 0) return;
  if (last->node != 0) Require(Reaches(tree, last->node, last->edge, now.node, now.edge));
  *last = now;
}

std::string Parse(Engine* e, const uint8_t* body, int32_t length, int32_t type, int32_t chunk,
                  bool stop_halfway) {
  LoadHandle handle = nullptr;
  StrAtom url = Str_AtomFromCStr("http://fuzz/dir/feed.xml");
  const int32_t made = Load_NewMemoryHandle(&e->loader, url, type, CS_UTF8, 0, &handle);
  Str_AtomRelease(url);
  if (made != 0) return "";
  DocumentChain chain;
  Doc_InitChain(&chain, &e->pool_word);
  Require(Doc_ChainBegin(&chain, handle, &e->pairs[type - 29]) == 1);
  Require(chain.first.next != nullptr);
  Position source_at, view_at;
  int32_t wake = 0;
  auto service = [&]() {
    const int ended = Doc_ChainService(&chain, &wake);
    CheckForward(&chain.first.tree, &source_at);
    CheckForward(&chain.first.next->tree, &view_at);
    return ended;
  };
  for (int32_t at = 0; at < length; at += chunk) {
    const int32_t n = length - at < chunk ? length - at : chunk;
    Load_AppendMemoryData(handle, reinterpret_cast<const char*>(body + at), n);
    service();
    if (stop_halfway && at >= length / 2) {
      Doc_ChainStop(&chain);
      Require(Doc_ChainService(&chain, &wake) == 1);
      DumpTree(&chain.first.tree);
      DumpView(&chain.first.next->tree);
      Doc_ChainClear(&chain);
      Load_ReleaseHandle(handle);
      return "";
    }
  }
  Load_FinishMemoryData(handle);
  int ended = 0;
  for (int i = 0; i < 64 * length + 256 && !ended; i++) ended = service();
  Require(ended);
  std::string out = DumpTree(&chain.first.tree) + "\n" + DumpView(&chain.first.next->tree);
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(handle);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = [] {
    static Engine engine;
    if (!DocFuzzInitBase(&engine)) return static_cast<Engine*>(nullptr);
    Xml_TokenizerInitXml(&engine.tokenizer_class);
    Xml_InitTokenSource(&engine.xml_source, &engine.tokenizer_class.base);
    for (int atom = 0; atom < 2; ++atom) {
      Doc_InitFeedNormalizer(&engine.normalizers[atom], atom, &engine.schemes, &engine.text,
                             &engine.callbacks, &engine.vocabularies, engine.settings);
      engine.source_classes[atom] = {{Doc_FeedSourceBegin, Doc_FeedSourceNodeSize},
                                     {&engine.normalizers[atom].base, &engine.view_class}};
    }
    for (int i = 0; i < 3; ++i) {
      if (!Doc_InitFeedBuilder(&engine.builders[i], 29 + i, &engine.schemes, &engine.text,
                               &engine.callbacks, &engine.vocabularies, engine.settings,
                               &engine.xml_source))
        return static_cast<Engine*>(nullptr);
      engine.pairs[i] = {&engine.builders[i].base, &engine.source_classes[i == 2 ? 1 : 0].base};
    }
    return &engine;
  }();
  if (e == nullptr || size < 2 || size > 1 << 14) return 0;
  SetFuzzInput(data, size);
  const int32_t type = 29 + (data[0] & 3) % 3;
  const int32_t chunk = 1 + data[1] % 61;
  const uint8_t* body = data + 2;
  const auto length = static_cast<int32_t>(size - 2);
  e->settings[0] = (data[0] & 8) ? 0 : -1;
  const std::string whole = Parse(e, body, length, type, length > 0 ? length : 1, false);
  const std::string chunked = Parse(e, body, length, type, chunk, false);
  Require(whole == chunked);
  if (data[0] & 4) Parse(e, body, length, type, chunk, true);
  return 0;
}
