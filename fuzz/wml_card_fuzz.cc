// What entering a card asks of a deck's tree, over random and mutated
// decks (textual, tolerant): the card a random fragment picks, every
// card's soft keys with the template's, its event holders, timer and start
// value, the task of every key, link and event holder with its URL
// attribute and post fields, and every table brought into its boxed shape
// twice. Traps on a tree that is not well formed afterwards, on a second
// row group, and on a soft key or task that names a node of another kind.
//
// Input: byte 0 the length of the fragment that follows (taken modulo 16);
// then the fragment; the rest is the deck.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/one_region_heap.h"
#include "html/wml/tests/wml_deck_harness.h"
#include "html/wml/wml_card.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"

namespace {

std::string g_fragment;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "wml_card_fuzz: %s\n", what);
  std::abort();
}

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

void Collect(DomTree* tree, CellRef node, int depth, std::vector<CellRef>* out) {
  Require(depth < 100000, "too deep");
  for (CellRef c = Links(tree, node)->first_child; c != 0; c = Links(tree, c)->next) {
    Require(Links(tree, c)->parent == node, "parent link");
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) {
      Require(Links(tree, c)->first_child == 0, "text with children");
      continue;
    }
    out->push_back(c);
    Collect(tree, c, depth + 1, out);
  }
}

void CheckTask(DomTree* tree, CellRef holder, int32_t trigger) {
  WmlTask task;
  Wml_FindTask(tree, holder, trigger, &task);
  if (task.type == WML_TASK_NONE) return;
  Require(task.element != 0, "a task without its element");
  const int32_t kind = Wml_ElementKindOf(tree, task.element);
  Require(kind >= 0, "a task element that is not WML");
  Wml_TaskUrlAttribute(tree, &task);
  Wml_TaskHasPostFields(tree, task.element);
}

void EnterCards(DomTree* tree, CellRef root, int) {
  const CellRef templ = Wml_FindTemplate(tree);
  const CellRef picked =
      Wml_SelectCard(tree, g_fragment.empty() ? nullptr : g_fragment.data(),
                     int32_t(g_fragment.size()));
  if (picked != 0) Require(Wml_ElementKindOf(tree, picked) == WML_EL_CARD, "picked a non-card");
  std::vector<CellRef> elements;
  Collect(tree, root, 0, &elements);
  std::vector<CellRef> tables;
  for (CellRef node : elements) {
    switch (Wml_ElementKindOf(tree, node)) {
      case WML_EL_CARD: {
        for (const WmlSoftKey& key : Wml_CollectSoftKeys(tree, node, templ)) {
          Require(Wml_ElementKindOf(tree, key.holder) == WML_EL_DO, "a key that is not a do");
          Require(key.type_code >= 0 && key.type_code <= 8, "a key type out of range");
          CheckTask(tree, key.holder, WML_TRIGGER_SOFT_KEY);
        }
        const WmlEventHolders events = Wml_CollectEventHolders(tree, node, templ);
        CheckTask(tree, events.enter_forward, WML_TRIGGER_ENTER_FORWARD);
        CheckTask(tree, events.enter_backward, WML_TRIGGER_ENTER_BACKWARD);
        CheckTask(tree, events.timer, WML_TRIGGER_TIMER);
        if (const CellRef timer = Wml_CardTimer(tree, node)) {
          std::string value;
          Wml_AttrString(tree, timer, WML_ATTR_VALUE, &value);
          Require(Wml_TimerStartValue(value.data(), int32_t(value.size()), value.data(),
                                      int32_t(value.size())) >= 0,
                  "a negative start value");
        }
        break;
      }
      case WML_EL_A:
      case WML_EL_ANCHOR:
        CheckTask(tree, node, WML_TRIGGER_LINK);
        break;
      case WML_EL_TABLE:
        tables.push_back(node);
        break;
      default:
        break;
    }
  }
  for (CellRef table : tables) {
    if (!Wml_PrepareTable(tree, nullptr, table)) continue;
    Require(Wml_PrepareTable(tree, nullptr, table) == 1, "a boxed table refused");
    int groups = 0;
    for (CellRef c = Links(tree, table)->first_child; c; c = Links(tree, c)->next)
      groups += Wml_ElementKindOf(tree, c) == WML_EL_TBODY ? 1 : 0;
    Require(groups == 1, "not one row group");
  }
  std::vector<CellRef> after;
  Collect(tree, root, 0, &after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size < 1 || size > 65536) return 0;
  const size_t fragment = data[0] % 16;
  if (size < 1 + fragment) return 0;
  g_fragment.assign(reinterpret_cast<const char*>(data + 1), fragment);
  wmltest::DeckOptions options;
  options.options = WML_DECK_TOLERANT | WML_DECK_IGNORE_UNKNOWN;
  const std::string deck(reinterpret_cast<const char*>(data + 1 + fragment),
                         size - 1 - fragment);
  wmltest::BuildDeck(deck, false, {}, options, EnterCards);
  return 0;
}
