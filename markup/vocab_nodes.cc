#include "markup/vocab_nodes.h"

namespace {

bool IsNamed(const void* payload) {
  if (payload == nullptr) return false;
  const DomNodeType* type = static_cast<const DomElementPayload*>(payload)->type;
  return type != nullptr && (type->kind == DOM_KIND_ELEMENT || type->kind == DOM_KIND_NAMED);
}

// Appends an attribute named by `info` of vocabulary `id`.
int AppendAttr(int32_t id, AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
               int32_t length) {
  NameRef name = {tree->ops->vocabulary(tree->tree, id), info};
  if (name.vocabulary == nullptr || info == nullptr) return 0;
  return tree->ops->attrListPut(list, tree->tree, &name, value, length, 0, -1);
}

// A feed-view element of element id `kind` under `parent` with its extra words.
int NewFeedViewElement(DomTreeAccess* tree, int32_t kind, CellRef parent, const uintptr_t* extra,
                       int32_t extra_count, CellRef* out) {
  const DomTreeOps* ops = tree->ops;
  NameRef name = {ops->vocabulary(tree->tree, VOCAB_FEED_VIEW),
                  Doc_VocabElementAt(VOCAB_FEED_VIEW, kind)};
  if (name.vocabulary == nullptr || name.word == nullptr) return 0;
  CellRef node = ops->newElement(tree->tree, &name, 0, -1);
  if (node == 0) return 0;
  ops->appendChild(tree->tree, parent, node);
  auto* payload = static_cast<FeedViewPayload*>(ops->payload(tree->tree, node));
  for (int32_t i = 0; i < extra_count; i++) payload->extra[i] = extra[i];
  if (out != nullptr) *out = node;
  return 1;
}

}  // namespace

const void* Doc_ElementInfoOfName(int32_t id, const NameRef* name, NameText* out) {
  return Doc_InfoOfNameIn(id, name ? name->vocabulary : nullptr, name ? name->word : nullptr, 1,
                          out);
}

const void* Doc_AttrInfoOfName(int32_t id, const NameRef* name) {
  return Doc_InfoOfNameIn(id, name ? name->vocabulary : nullptr, name ? name->word : nullptr, 0,
                          nullptr);
}

const void* Doc_ElementInfoOfNode(int32_t id, const void* payload, NameText* out) {
  if (!IsNamed(payload)) return Doc_InfoOfNameIn(id, nullptr, nullptr, 1, out);
  const NameRef& name = static_cast<const DomElementPayload*>(payload)->name;
  // A node of another indexed vocabulary is not a node of this one.
  if (name.vocabulary != nullptr && name.vocabulary->id != id &&
      name.vocabulary->id != VOCAB_GENERIC)
    return Doc_InfoOfNameIn(id, nullptr, nullptr, 1, out);
  return Doc_ElementInfoOfName(id, &name, out);
}

const void* Doc_ElementInfoOfNodeRef(int32_t id, DomTreeAccess* tree, CellRef node) {
  const void* payload = node ? tree->ops->payload(tree->tree, node) : nullptr;
  return Doc_ElementInfoOfNode(id, payload, nullptr);
}

const void* Smil_ElementInfoOfName(const NameRef* name, NameText* out) {
  return Doc_ElementInfoOfName(VOCAB_SMIL, name, out);
}
const void* Smil_AttrInfoOfName(const NameRef* name) {
  return Doc_AttrInfoOfName(VOCAB_SMIL, name);
}
const void* Smil_ElementInfo(const void* payload, NameText* out) {
  return Doc_ElementInfoOfNode(VOCAB_SMIL, payload, out);
}

int32_t Smil_ElementKind(const void* payload) {
  return Doc_NameId(Smil_ElementInfo(payload, nullptr));
}

int Smil_AttrIdOfName(const NamespaceBinding* binding, int32_t vocabulary_id, const char* name,
                      int32_t length, int32_t* out_id) {
  if (binding == nullptr || binding->vocabularyId != vocabulary_id ||
      binding->attrLookup == nullptr || name == nullptr)
    return 0;
  const void* record = binding->attrLookup(0, 0, name, length);
  if (record == nullptr) return 0;
  *out_id = Doc_NameId(record);
  return 1;
}

int Atom_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                    int32_t length) {
  return AppendAttr(VOCAB_ATOM, list, tree, info, value, length);
}
int Rss_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                   int32_t length) {
  return AppendAttr(VOCAB_RSS, list, tree, info, value, length);
}
int Rdf_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                   int32_t length) {
  return AppendAttr(VOCAB_RDF, list, tree, info, value, length);
}

CellRef Smil_NewElement(DomTreeAccess* tree, const void* info, CellRef attrs) {
  NameRef name = {tree->ops->vocabulary(tree->tree, VOCAB_SMIL), info};
  if (name.vocabulary == nullptr || info == nullptr) return 0;
  return tree->ops->newElement(tree->tree, &name, attrs, -1);
}

CellRef Smil_AppendNewElement(DomTreeAccess* tree, CellRef parent, const void* info,
                              CellRef attrs) {
  CellRef node = Smil_NewElement(tree, info, attrs);
  if (node != 0) tree->ops->appendChild(tree->tree, parent, node);
  return node;
}

int Doc_FeedViewNewItem(DomTreeAccess* tree, CellRef parent_item, uint32_t item_kind,
                        CellRef* out) {
  const uintptr_t extra[] = {item_kind, parent_item};
  return NewFeedViewElement(tree, FEED_VIEW_ITEM, tree->ops->documentNode(tree->tree), extra, 2,
                            out);
}

int Doc_FeedViewNewInteger(DomTreeAccess* tree, CellRef parent, int32_t value, uint32_t word,
                           uint32_t integer_kind, CellRef* out) {
  const uintptr_t extra[] = {word, integer_kind, static_cast<uint32_t>(value)};
  return NewFeedViewElement(tree, FEED_VIEW_INTEGER, parent, extra, 3, out);
}

int Doc_FeedViewNewHeader(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef* out) {
  const uintptr_t extra[] = {word};
  return NewFeedViewElement(tree, FEED_VIEW_HEADER, parent, extra, 1, out);
}

int Doc_FeedViewNewBody(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef* out) {
  const uintptr_t extra[] = {word};
  return NewFeedViewElement(tree, FEED_VIEW_BODY, parent, extra, 1, out);
}

int Doc_FeedViewNewAnchor(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef text_record,
                          CellRef* out) {
  const uintptr_t extra[] = {word, text_record};
  return NewFeedViewElement(tree, FEED_VIEW_ANCHOR, parent, extra, 2, out);
}

int Doc_FeedViewNewIframe(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef text_record,
                          int32_t mime_type, CellRef* out) {
  // The last word is the page object record the feed view fills in.
  const uintptr_t extra[] = {word, text_record, static_cast<uint32_t>(mime_type), 0};
  return NewFeedViewElement(tree, FEED_VIEW_IFRAME, parent, extra, 4, out);
}
