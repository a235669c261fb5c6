/*
 * Lets the selector matcher walk a DomTree through kCssDomTreeAccess, a table of plain functions.
 * The tree arrives as an untyped pointer and a node as a CellRef packed into a CssNode, so the
 * functions unpack both, ask the tree store and pack a node answer again. Css_DomDocument ties
 * table, tree, root and charset together for a match; no state is kept here between calls.
 */
#include "style/css_dom_access.h"

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"

namespace {

const DomTree* Tree(const void* tree) { return static_cast<const DomTree*>(tree); }

int32_t ValueCharset(const DomTree* tree) {
  return tree->textCharset >= 0 ? tree->textCharset : int32_t(CS_UTF8);
}

CssNode Parent(const void* tree, CssNode node) {
  return Css_DomNode(Coll_TreeLinks(&Tree(tree)->store, Css_DomCell(node))->parent);
}

CssNode PreviousSibling(const void* tree, CssNode node) {
  return Css_DomNode(Coll_TreePrevSibling(&Tree(tree)->store, Css_DomCell(node)));
}

int IsElement(const void* tree, CssNode node) {
  return Doc_NodeType(Tree(tree), Css_DomCell(node))->kind == DOM_KIND_ELEMENT;
}

// The info record of a vocabulary with records; names held as interned
// strings have none, and no selector names them.
const void* ElementName(const void* tree, CssNode node) {
  const DomTree* t = Tree(tree);
  CellRef cell = Css_DomCell(node);
  if (Doc_NodeType(t, cell)->kind != DOM_KIND_ELEMENT) return nullptr;
  const NameRef& name = static_cast<const DomElementPayload*>(Doc_NodePayload(t, cell))->name;
  if (!name.vocabulary || !(name.vocabulary->flags & VOCAB_INFO_RECORDS)) return nullptr;
  return name.word;
}

int FindAttribute(const void* tree, CssNode element, const char* name, int32_t length,
                  const char** value, int32_t* value_length) {
  // Doc_GetAttribute takes a mutable tree while the table hands over a const one, hence the cast.
  auto* t = const_cast<DomTree*>(Tree(tree));
  int32_t offset = -1;
  int32_t n = 0;
  if (!Doc_GetAttribute(t, Css_DomCell(element), name, length, -1, &offset, &n)) return 0;
  if (offset < 0) {  // written without a value
    *value = "";
    *value_length = 0;
  } else {
    *value = Doc_TextBase(t) + offset;
    *value_length = n;
  }
  return 1;
}

// The value may lie in the text store: the store is pinned while the
// expansion allocates.
StrBuf DecodeAttribute(const void* tree, const char* value, int32_t length) {
  const DomTree* t = Tree(tree);
  int32_t charset = ValueCharset(t);
  const char* base = Doc_TextBase(t);
  auto at = reinterpret_cast<uintptr_t>(value);
  auto start = reinterpret_cast<uintptr_t>(base);
  // The end counts as inside: with a 100-byte buffer, an empty value at offset 100 still takes the
  // pinned path.
  bool in_store = t->textBuffer && at >= start &&
                  at - start <= static_cast<uintptr_t>(Mem_BufferSize(t->textBuffer));
  if (!in_store) return Doc_DecodeAttrToStrBuf(value, length, nullptr, charset, charset, 0);
  // Taken before the lock, so that the decoder reads from the address the lock returns instead of
  // the older pointer.
  int32_t offset = static_cast<int32_t>(value - base);
  const char* locked = static_cast<const char*>(Mem_LockBuffer(t->textBuffer));
  StrBuf out = Doc_DecodeAttrToStrBuf(locked + offset, length, nullptr, charset, charset, 0);
  Mem_UnlockBuffer(t->textBuffer);
  return out;
}

}  // namespace

// Entries are matched by position: they must stay in the field order of CssTreeAccess.
const CssTreeAccess kCssDomTreeAccess = {Parent,        PreviousSibling, IsElement, ElementName,
                                         FindAttribute, DecodeAttribute, nullptr};

CssDocument Css_DomDocument(const DomTree* tree) {
  return {&kCssDomTreeAccess, tree, Css_DomNode(tree->store.root), ValueCharset(tree)};
}
