// Queries of a frame's current document (see frame_documents_queries.h).
#include "engine/frame_documents_queries.h"

#include <cstring>

#include "base/mem.h"
#include "engine/views.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"

namespace {

DomTree* DocumentOf(FrameRecord* frame) {
  // Null for a null frame as well as for one without a document, so callers test a single result.
  return frame != nullptr ? frame->viewport.tree.document : nullptr;
}

bool IsElement(const DomTree* tree, CellRef node) {
  return node != 0 && Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT;
}

// The next node in document order inside `root` (0 past its end).
CellRef Next(const DomTree* tree, CellRef root, CellRef node) {
  // Goes down to the first child, else climbs until some ancestor has a next sibling. Stopping at
  // root before its siblings are read keeps the walk inside the subtree. With root R, children A
  // and B, and A1 under A, the order is R, A, A1, B: from A1 the climb reaches A and takes B, and
  // from B it reaches R and ends with 0.
  const TreeStore* store = &tree->store;
  if (CellRef child = Coll_TreeLinks(store, node)->first_child) return child;
  while (node != 0 && node != root) {
    if (CellRef next = Coll_TreeLinks(store, node)->next) return next;
    node = Coll_TreeLinks(store, node)->parent;
  }
  return 0;
}

}  // namespace

int Frm_GetAttributeText(FrameRecord* frame, CellRef node, const char* name, int32_t length,
                         int32_t charset, StrBuf* out) {
  *out = nullptr;
  DomTree* tree = DocumentOf(frame);
  if (tree == nullptr || !IsElement(tree, node) || name == nullptr || length <= 0) return 0;
  int32_t offset = -1, n = 0;
  if (!Doc_FindAttribute(tree, Doc_NodeAttrList(tree, node), name, length, -1, &offset, &n))
    return 0;
  // The attribute exists, so this is success with a null buffer; a 0 answer would mean it was not
  // found.
  if (offset < 0) return 1;  // written without a value
  *out = Doc_DecodeAttrToStrBuf(Doc_TextBase(tree) + offset, n, nullptr, tree->textCharset,
                                charset, 0);
  return *out != nullptr ? 1 : 0;
}

int Frm_GetTextContent(FrameRecord* frame, CellRef node, StrBuf* out) {
  *out = nullptr;
  DomTree* tree = DocumentOf(frame);
  if (tree == nullptr || node == 0) return 0;
  // Summed in 64 bits so that many long text nodes cannot overflow the total before the limit
  // below is checked; past that check the cast to int32_t loses nothing.
  int64_t total = 0;
  for (CellRef n = node; n != 0; n = Next(tree, node, n))
    if (Doc_NodeType(tree, n)->kind == DOM_KIND_TEXT)
      total += static_cast<const DomTextPayload*>(Doc_NodePayload(tree, n))->length;
  if (total > 0x3FFFFFFF) return 0;
  StrBuf text = Str_BufFromBytes(nullptr, int32_t(total));
  if (text == nullptr) return 0;
  int32_t at = 0;
  // The same walk and the same filter as the counting pass, so the copies add up to exactly total
  // and stay inside the buffer.
  for (CellRef n = node; n != 0; n = Next(tree, node, n)) {
    if (Doc_NodeType(tree, n)->kind != DOM_KIND_TEXT) continue;
    const auto* t = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, n));
    std::memcpy(static_cast<char*>(*text) + at, Doc_TextBase(tree) + t->offset, size_t(t->length));
    at += t->length;
  }
  *out = text;
  return 1;
}

CellRef Frm_FindElementById(FrameRecord* frame, const char* id, int32_t length,
                            StrBuf* tag_name) {
  if (tag_name != nullptr) *tag_name = nullptr;
  DomTree* tree = DocumentOf(frame);
  if (tree == nullptr || id == nullptr || length < 0) return 0;
  const CellRef root = tree->store.root;
  for (CellRef n = root; n != 0; n = Next(tree, root, n)) {
    if (!IsElement(tree, n)) continue;
    int32_t offset = -1, n_length = 0;
    // Compares the bytes as they stand in the document, so case counts: "Main" does not match
    // "main". The lengths are compared first, which keeps memcmp within both strings. An id
    // written without a value is skipped, even when length is 0.
    if (!Doc_GetAttribute(tree, n, "id", 2, -1, &offset, &n_length) || offset < 0 ||
        n_length != length || std::memcmp(Doc_TextBase(tree) + offset, id, size_t(length)) != 0)
      continue;
    if (tag_name != nullptr) {
      const auto* e = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, n));
      NameText text = {};
      // The name is copied before its text is released. If the text cannot be had, the element is
      // still answered and tag_name stays null.
      if (Doc_NameRefGetText(&e->name, 1, &text)) {
        *tag_name = Str_BufFromBytes(text.text, text.length);
        Doc_NameRefReleaseText(&e->name, 1);
      }
    }
    return n;
  }
  return 0;
}

NodeCollection* Frm_GetElementsByTagName(FrameRecord* frame, const char* name, int32_t length) {
  DomTree* tree = DocumentOf(frame);
  if (tree == nullptr || name == nullptr || length <= 0) return nullptr;
  NodeCollection* found = Doc_NewCollection(&tree->store);
  if (found == nullptr) return nullptr;
  const CellRef root = tree->store.root;
  for (CellRef n = root; n != 0; n = Next(tree, root, n)) {
    if (!IsElement(tree, n)) continue;
    const auto* e = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, n));
    // A failed append drops the whole collection, since a partial one would look complete to the
    // caller. No match at all gives an empty collection, not null.
    if (Doc_NameRefMatches(&e->name, name, length, -1, 1) && !Doc_CollectionAppend(found, n)) {
      Doc_FreeCollection(found);
      return nullptr;
    }
  }
  return found;
}
