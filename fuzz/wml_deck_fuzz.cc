// The WML deck builder over random and mutated decks, textual or WBXML,
// strict or tolerant, fed in random chunks. Traps on a tree that is not
// well formed: a node whose links disagree, an element that is not WML, or
// a text node with children.
//
// Input: byte 0 bit 0 WBXML, bit 1 tolerant, bit 2 unknown names ignored,
// bit 3 the parser's grammar errors ignored; byte 1 the chunk-size seed;
// the rest is the deck.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/one_region_heap.h"
#include "html/wml/tests/wml_deck_harness.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "wml_deck_fuzz: %s\n", what);
  std::abort();
}

void Check(DomTree* tree, CellRef node, int depth) {
  Require(depth < 100000, "too deep");
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    Require(Coll_TreeLinks(&tree->store, c)->parent == node, "parent link");
    if (Doc_NodeType(tree, c)->kind == DOM_KIND_TEXT) {
      Require(Coll_TreeLinks(&tree->store, c)->first_child == 0, "text with children");
      continue;
    }
    int32_t kind = Wml_NodeKind(tree, c);
    Require((kind >= 0 && kind <= 44) || kind == WML_EL_CDATA, "not a WML element");
    Check(tree, c, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size < 2 || size > 65536) return 0;
  const bool binary = data[0] & 1;
  wmltest::DeckOptions options;
  options.options = ((data[0] & 2) ? uint32_t(WML_DECK_TOLERANT) : 0u) |
                    ((data[0] & 4) ? uint32_t(WML_DECK_IGNORE_UNKNOWN) : 0u) |
                    ((data[0] & 8) ? uint32_t(WML_DECK_IGNORE_GRAMMAR) : 0u);
  options.declared_restarts = 1;
  std::string deck(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<size_t> cuts;
  uint32_t seed = data[1] | 1u;
  for (size_t at = 0;;) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 64;
    if (at >= deck.size()) break;
    cuts.push_back(at);
  }
  wmltest::DeckRun run = wmltest::BuildDeck(deck, binary, cuts, options, Check);
  Require(run.result == WML_FEED_DONE || run.result == WML_FEED_FAILED ||
              run.result == WML_FEED_MORE,
          "unexpected feed answer");
  return 0;
}
