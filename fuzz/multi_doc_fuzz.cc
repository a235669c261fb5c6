// The multi-document builder over random document lists: up to five
// documents (HTML or plain text, random entry flags), up to four of them
// chosen in random order, built into one page with the parse budget of one
// slice per token or none. Traps when the page does not end, when its tree
// is not well formed, or when the ended page is not one html element
// holding a head and a body whose sections name the chosen documents in
// order.
//
// Input: byte 0 the document count (low 3 bits, 1-5) and bit 3 the
// one-token budget; byte 1 picks the chosen documents and their order; per
// document a flags byte (bit 0 plain text, the rest entry flags), then the
// documents, separated by 0xFF bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/doc_fuzz_support.h"
#include "markup/auto_link.h"
#include "markup/doc_list.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/multi_doc.h"
#include "markup/vocabulary.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/mime_types.names.h"

namespace {

struct Engine : HtmlDocFuzzBase {
  AutoLinkHandler plain;
  SchemeHandler group_handler;
  ContentGroupClass lists;
  MultiDocHandler builder;
  DocTypePair multi_pair;
};

void Check() {}

// The sections' list positions, in page order; traps on a malformed page.
std::vector<int> Sections(DomTree* tree) {
  int count = 0;
  DocFuzzCheckTree(tree, tree->store.root, 0, &count);
  const CellRef html = Doc_RootElement(tree);
  Require(html != 0 && Doc_HtmlTagOf(tree, html) == HTML_TAG_HTML);
  Require(Coll_TreeLinks(&tree->store, html)->next == 0);
  const CellRef head = Doc_RootFirstChild(tree);
  const CellRef body = Doc_RootSecondChild(tree);
  Require(Doc_HtmlTagOf(tree, head) == HTML_TAG_HEAD && Doc_HtmlTagOf(tree, body) == HTML_TAG_BODY);
  std::vector<int> out;
  const void* index = Doc_HtmlPseudoAttr(HTML_PSEUDO_ATTR_CONTENT_INDEX);
  for (CellRef c = Coll_TreeLinks(&tree->store, body)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const int32_t tag = Doc_HtmlTagOf(tree, c);
    Require(tag == HTML_PSEUDO_VIEWER_SYSTEM || tag == HTML_PSEUDO_VIEWER_USER);
    auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, c));
    int position = -1;
    if (payload->attrs != 0) {
      AttrList* list = Doc_AttrListAt(tree, payload->attrs);
      const AttrEntry* entries = Doc_AttrEntries(list);
      for (int32_t i = 0; i < list->count; ++i) {
        if (entries[i].name.word != index || entries[i].valueOffset < 0) continue;
        position = std::stoi(std::string(Doc_TextBase(tree) + entries[i].valueOffset,
                                         size_t(entries[i].valueLength)));
      }
    }
    out.push_back(position);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = [] {
    static Engine engine;
    if (!HtmlDocFuzzInit(&engine)) return static_cast<Engine*>(nullptr);
    Require(Doc_InitAutoLinkBuilder(&engine.plain, &engine.schemes, &engine.text,
                                    &engine.callbacks, &engine.vocabularies, engine.settings));
    Load_InitGroupHandler(&engine.group_handler, 0, reinterpret_cast<intptr_t>(&engine.schemes));
    Doc_InitDocListClass(&engine.lists, &engine.loader, &engine.store, &engine.group_handler);
    Doc_InitMultiDocBuilder(&engine.builder, &engine.lists, &engine.schemes, &engine.text,
                            &engine.callbacks, &engine.vocabularies, engine.settings);
    Require(Doc_MultiDocBindHandler(&engine.builder.slots, MIME_TEXT_HTML, &engine.html.base,
                                    DOC_PARSER_ROOM, nullptr));
    Require(Doc_MultiDocBindHandler(&engine.builder.slots, MIME_TEXT_PLAIN, &engine.plain.base,
                                    DOC_PARSER_ROOM, nullptr));
    engine.multi_pair = {&engine.builder.base, &engine.html_class};
    return &engine;
  }();
  if (e == nullptr || size < 2) return 0;
  const int count = 1 + (data[0] & 7) % 5;
  e->settings[0] = (data[0] & 8) ? 0 : -1;
  const uint8_t order = data[1];
  size_t at = 2;
  if (size < at + size_t(count)) return 0;
  const uint8_t* flags = data + at;
  at += size_t(count);
  DocList* list = Doc_NewDocList(&e->lists, 0);
  if (list == nullptr) return 0;
  StrAtom url = Str_AtomFromCStr("http://fuzz/list");
  Require(Doc_DocListSetUrl(list, url) == 1);
  Str_AtomRelease(url);
  for (int i = 0; i < count; ++i) {
    size_t end = at;
    while (end < size && data[end] != 0xFF) ++end;
    const std::string name = "http://fuzz/d" + std::to_string(i);
    const int32_t position =
        Doc_DocListAdd(list, name.data(), int32_t(name.size()),
                       (flags[i] & 1) ? MIME_TEXT_PLAIN : MIME_TEXT_HTML,
                       reinterpret_cast<const char*>(data + at), int32_t(end - at), flags[i] & 0xFE);
    Require(position == i);
    at = end < size ? end + 1 : end;
  }
  // Up to four choices, each a position picked by two bits of the order byte.
  std::vector<int> chosen;
  for (int n = 0; n < DOC_LIST_MAX_SELECTED && n <= (order >> 6); ++n) {
    const int position = ((order >> (2 * n)) & 3) % count;
    Require(Doc_DocListSelect(list, position, 0) == 1);
    chosen.push_back(position);
  }
  Require(Doc_DocListSelect(list, 0, 0) == (chosen.size() < DOC_LIST_MAX_SELECTED ? 1 : 0));
  if (chosen.size() < DOC_LIST_MAX_SELECTED) chosen.push_back(0);
  LoadHandle root = nullptr;
  Require(Doc_DocListOpen(list, -1, &root) == 0);
  Doc_InitChain(&e->chain, &e->pool_word);
  Require(Doc_ChainBegin(&e->chain, root, &e->multi_pair) == 1);
  Require(HtmlDocFuzzDrain(e, int32_t(size) * 16, Check));
  Require(Sections(&e->chain.first.tree) == chosen);
  Doc_ChainClear(&e->chain);
  Load_ReleaseHandle(root);
  Doc_ReleaseDocList(list);
  return 0;
}
