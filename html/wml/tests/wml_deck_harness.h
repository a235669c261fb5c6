// Test support: builds a WML deck (text or WBXML) into a document tree fed
// in given cuts, records what the hooks were asked, and dumps the tree.
#pragma once

#include <string>
#include <vector>

#include "html/wml/wml_deck.h"
#include "markup/tokenizer.h"

namespace wmltest {

struct DeckRun {
  int32_t result = 0;          // the last feed's answer
  uint32_t state = 0;          // the deck's state flags at the end
  std::string tree;            // the dump
  std::vector<std::string> xml_errors;  // exception ids posted
  std::vector<std::string> denials;     // "url|referrer|domain|path"
  int abandons = 0;
  int restarts = 0;
};

struct DeckOptions {
  uint32_t options = 0;
  std::string referrer;
  int declared_restarts = 0;  // charset declarations that ask for a restart
};

// Looks at the finished tree (from its root, depth 0) before it is freed.
using TreeCheck = void (*)(DomTree* tree, CellRef root, int depth);
// Feeds `bytes` cut at `cuts` (ascending offsets).
DeckRun BuildDeck(const std::string& bytes, bool binary, const std::vector<size_t>& cuts = {},
                  const DeckOptions& options = {}, TreeCheck check = nullptr);
// The tree: one line per node, indented; elements with their attributes in
// order, text in quotes, nbsp and soft-hyphen nodes marked.
std::string DumpTree(DomTree* tree);
// A WBXML build of an XML text by xml2wbxml (empty when it failed).
std::string ToWbxml(const std::string& xml);

}  // namespace wmltest
