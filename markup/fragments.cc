// Markup a script assigns to an element's inner or outer markup: parsed as
// a fragment by the document's own handler while the document's input
// waits, then placed by the frame's layout handler (or the document type's
// handler without a frame).
#include "base/mem.h"
#include "markup/dom_builder.h"
#include "markup/layout_handler.h"
#include "markup/script_text.h"

namespace {

LayoutBinding* Bound(DocumentRecord* record) {
  LayoutBinding* binding = Doc_RecordLayoutBinding(record);
  return binding != nullptr && binding->handler != nullptr ? binding : nullptr;
}

void FreeText(DocumentRecord* record) {
  if (record->fragmentText != nullptr) Mem_FreeBuffer(record->fragmentText);
  record->fragmentText = nullptr;
}

// A fragment that could not be placed is dropped with its holder.
void DropFragment(DocumentRecord* record, CellRef fragment) {
  if (fragment != 0) Doc_FreeNode(&record->tree, fragment);
}

// Whether the parser the caller runs in is still building `node`.
bool StillBuilding(DocumentRecord* record, CellRef node, int outer) {
  DomTree* tree = &record->tree;
  CellRef at = 0;
  int32_t edge = 0;
  if (outer) {
    Doc_ParsePositionForward(tree, &at, &edge);
    return at != 0 && Doc_IsAncestorOrSelf(tree, node, at);
  }
  Doc_ParsePosition(tree, &at, &edge);
  int order = Coll_TreeComparePositions(&tree->store, at, edge, node, 1);
  return order != COLL_TREE_AFTER && order != COLL_TREE_APART;
}

}  // namespace

int32_t Doc_ReplaceFromMarkup(DocumentRecord* record, CellRef node, const char* markup,
                              int32_t length, int outer, int32_t argument, intptr_t script) {
  ParserInstance* parser = Doc_RecordParser(record);
  DocTypeHandler* handler = parser->handler;
  if (handler == nullptr || handler->beginFragment == nullptr || handler->endFragment == nullptr)
    return -1;
  LayoutBinding* binding = Bound(record);
  if (binding != nullptr ? binding->handler->replaceWithFragment == nullptr
                         : handler->placeFragment == nullptr)
    return -1;
  DomTree* tree = &record->tree;
  if (node == 0) return -8;
  if (Doc_IsScriptLevel(record, script) && StillBuilding(record, node, outer)) return -8;
  if (record->flags & DOC_FRAGMENT_PENDING) return -2;
  CellRef target = node;
  if (outer) target = Coll_TreeLinks(&tree->store, node)->parent;
  // Markup goes only under an element.
  if (target == 0 || Doc_NodeKind(tree, target) != DOM_KIND_ELEMENT) return -8;
  if (length < 0 || markup == nullptr) length = 0;
  StrBuf text = Str_BufFromBytes(markup != nullptr ? markup : "", length);
  if (text == nullptr) return -6;
  record->fragmentTarget = node;
  record->fragmentScript = script;
  if (outer)
    record->flags |= DOC_FRAGMENT_OUTER;
  else
    record->flags &= ~DOC_FRAGMENT_OUTER;
  int32_t begun = Doc_SessionBeginFragment(parser, target, argument);
  if (begun != 0) {
    Mem_FreeBuffer(text);
    return begun;
  }
  FreeText(record);
  record->fragmentText = text;
  record->flags |= DOC_FRAGMENT_PENDING;
  int32_t fed = Doc_FeedFragment(record);
  if (fed == -2) return 0;
  record->flags &= ~DOC_FRAGMENT_PENDING;
  return fed;
}

int32_t Doc_FeedPendingText(DocumentRecord* record) {
  ParserInstance* parser = Doc_RecordParser(record);
  StrBuf text = record->fragmentText;
  if (text == nullptr) return 0;
  int32_t length = Str_BufLength(text);
  parser->nestedDepth++;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  int32_t r = Doc_SessionWrite(parser, bytes, length, nullptr, record->tree.textCharset, 1);
  Mem_UnlockBuffer(text);
  parser->nestedDepth--;
  if (r >= 0 && r < length) {
    if (r > 0) Str_BufDeleteRange(text, 0, r);
    return -2;
  }
  FreeText(record);
  return r < 0 ? -1 : 0;
}

int32_t Doc_FeedFragment(DocumentRecord* record) {
  int32_t r = Doc_FeedPendingText(record);
  if (r == -2) return -2;
  ParserInstance* parser = Doc_RecordParser(record);
  CellRef fragment = 0;
  Doc_SessionEndFragment(parser, r, &fragment);
  if (r != 0) {
    DropFragment(record, fragment);
    return r;
  }
  int outer = (record->flags & DOC_FRAGMENT_OUTER) != 0;
  int32_t placed;
  if (LayoutBinding* binding = Bound(record)) {
    placed = Doc_LayoutReplaceWithFragment(binding, record->fragmentTarget, outer, fragment,
                                           record->fragmentScript);
  } else if (parser->handler != nullptr && parser->handler->placeFragment != nullptr) {
    placed = parser->handler->placeFragment(parser, record->fragmentTarget, outer, fragment,
                                            record->fragmentScript);
  } else {
    placed = -1;
  }
  if (placed != 0) DropFragment(record, fragment);
  return placed;
}

int32_t Doc_PlaceFragmentNodes(DocumentRecord* record, CellRef target, int outer,
                               CellRef fragment) {
  DomTree* tree = &record->tree;
  TreeStore* store = &tree->store;
  if (target == 0 || fragment == 0) return -8;
  CellRef first = Coll_TreeLinks(store, fragment)->first_child;
  CellRef last = first != 0 ? Coll_TreeLastChild(store, fragment) : 0;
  int32_t r;
  if (outer) {
    CellRef parent = Coll_TreeLinks(store, target)->parent;
    if (parent == 0) return -8;
    r = first != 0 ? Doc_InsertRange(record, parent, target, first, last) : 0;
    if (r == 0) r = Doc_RemoveRange(record, target, target, 0);
  } else {
    CellRef old_first = Coll_TreeLinks(store, target)->first_child;
    CellRef old_last = old_first != 0 ? Coll_TreeLastChild(store, target) : 0;
    r = first != 0 ? Doc_InsertRange(record, target, 0, first, last) : 0;
    if (r == 0 && old_first != 0) r = Doc_RemoveRange(record, old_first, old_last, 0);
  }
  if (r == 0) Doc_FreeNode(tree, fragment);
  return r;
}
