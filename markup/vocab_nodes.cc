/*
 * Reads names and element nodes of a document tree through one chosen vocabulary, and builds SMIL
 * and feed-view nodes. Lookups reduce a NameRef or a node payload to a vocabulary and a word and
 * pass both to Doc_InfoOfNameIn, which decides whether the name belongs. Building goes through the
 * DomTreeOps table in the caller's DomTreeAccess. TEXT, LINK and CONTENT elements keep their
 * strings as records in a text pool; Doc_FeedViewFinishItem scans them and adds a HEADER and a
 * BODY for display. The new anchor and iframe refer to the same records, so the pool must outlive
 * them.
 */
#include "markup/vocab_nodes.h"

#include "base/bytes.h"
#include "base/mem.h"

namespace {

// Guards every read of `name` in a payload here: a null payload, a payload without a type and node
// kinds other than these two answer false.
bool IsNamed(const void* payload) {
  if (payload == nullptr) return false;
  const DomNodeType* type = static_cast<const DomElementPayload*>(payload)->type;
  return type != nullptr && (type->kind == DOM_KIND_ELEMENT || type->kind == DOM_KIND_NAMED);
}

// Appends an attribute named by `info` of vocabulary `id`.
int AppendAttr(int32_t id, AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
               int32_t length) {
  // The vocabulary is null when `id` is not registered in this tree, and that gives 0 just as
  // running out of memory does.
  NameRef name = {tree->ops->vocabulary(tree->tree, id), info};
  if (name.vocabulary == nullptr || info == nullptr) return 0;
  return tree->ops->attrListPut(list, tree->tree, &name, value, length, 0, -1);
}

// A feed-view element of element id `kind` under `parent` with its extra words.
int NewFeedViewElement(DomTreeAccess* tree, int32_t kind, CellRef parent, const uintptr_t* extra,
                       int32_t extra_count, CellRef* out) {
  const DomTreeOps* ops = tree->ops;
  // `kind` serves as an index into the feed-view element table, so an id outside the table gives a
  // null word and the call ends before anything is allocated.
  NameRef name = {ops->vocabulary(tree->tree, VOCAB_FEED_VIEW),
                  Doc_VocabElementAt(VOCAB_FEED_VIEW, kind)};
  if (name.vocabulary == nullptr || name.word == nullptr) return 0;
  CellRef node = ops->newElement(tree->tree, &name, 0, -1);
  if (node == 0) return 0;
  ops->appendChild(tree->tree, parent, node);
  // The payload is fetched only now because a payload pointer is valid only until the next
  // allocation in the tree. `extra_count` is not checked: it must be at most 4, the size of
  // FeedViewPayload::extra.
  auto* payload = static_cast<FeedViewPayload*>(ops->payload(tree->tree, node));
  for (int32_t i = 0; i < extra_count; i++) payload->extra[i] = extra[i];
  if (out != nullptr) *out = node;
  return 1;
}

// Stores a non-empty text as a record under `pool`: 1 with *record set (0
// for an empty text), 0 out of memory.
int StoreText(DomTreeAccess* tree, CellRef pool, const char* text, int32_t length,
              CellRef* record) {
  *record = 0;
  // An empty text counts as success with record 0, so callers must tell it from failure by the
  // result and not by the record.
  if (length <= 0) return 1;
  *record = Doc_FeedViewNewTextRecord(tree, pool, text, length);
  return *record != 0;
}

// A constructor that takes a text: the text record is the last extra word.
int NewWithText(DomTreeAccess* tree, int32_t kind, CellRef parent, const char* text, int32_t length,
                CellRef pool, uintptr_t* extra, int32_t extra_count, CellRef* out) {
  CellRef record;
  // The text is stored before the element is made, so that the record can go into the words the
  // element is filled with. If the element then fails, the record is already linked under the pool
  // and has to be freed here.
  if (!StoreText(tree, pool, text, length, &record)) return 0;
  // Overwrites the placeholder 0 the constructors put last: with the four words of a CONTENT
  // element the record lands in extra[3], with the three of a TEXT element in extra[2].
  extra[extra_count - 1] = record;
  if (NewFeedViewElement(tree, kind, parent, extra, extra_count, out)) return 1;
  Doc_FeedViewFreeTextRecord(tree, record);
  return 0;
}

// The feed-view element id of a node, -1 for any other node.
int32_t FeedViewKind(DomTreeAccess* tree, CellRef node) {
  const void* payload = tree->ops->payload(tree->tree, node);
  if (!IsNamed(payload)) return -1;
  const NameRef& name = static_cast<const DomElementPayload*>(payload)->name;
  // Element ids are only unique within a vocabulary, so a node of another one must be turned away
  // before its id is compared with FEED_VIEW_* values.
  if (name.vocabulary == nullptr || name.vocabulary->id != VOCAB_FEED_VIEW) return -1;
  return Doc_NameId(name.word);
}

// Appends the text of a text record as a text node under `parent`.
int AppendRecordText(DomTreeAccess* tree, CellRef parent, CellRef record) {
  int32_t length = Doc_FeedViewTextLength(tree, record);
  // The text lies in a movable block, so it stays locked while appendText copies the bytes. The
  // unlock comes before the result is tested and so also runs when no node was made.
  const char* text = Doc_FeedViewLockText(tree, record);
  CellRef node = tree->ops->appendText(tree->tree, parent, text, length, 0);
  Doc_FeedViewUnlockText(tree, record);
  return node != 0;
}

// Kinds the item finaliser looks for (set by the feed normalisers).
enum : uintptr_t {
  // These values are compared with extra[1] of different element kinds. Three of them are 1, so
  // each has a meaning only after the element kind has been checked.
  FEED_TEXT_TITLE = 1,
  FEED_TEXT_SUMMARY = 2,
  FEED_LINK_ALTERNATE = 1,  // the relation of the item's own link
  FEED_CONTENT_FULL = 1,
  FEED_CONTENT_FALLBACK = 3,  // taken only when nothing better is there
};

}  // namespace

const void* Doc_ElementInfoOfName(int32_t id, const NameRef* name, NameText* out) {
  // A null name is passed on as a null vocabulary and word, which yields the unknown record of
  // vocabulary `id`, or null when `id` has no tables.
  return Doc_InfoOfNameIn(id, name ? name->vocabulary : nullptr, name ? name->word : nullptr, 1,
                          out);
}

const void* Doc_AttrInfoOfName(int32_t id, const NameRef* name) {
  return Doc_InfoOfNameIn(id, name ? name->vocabulary : nullptr, name ? name->word : nullptr, 0,
                          nullptr);
}

const void* Doc_ElementInfoOfNode(int32_t id, const void* payload, NameText* out) {
  // Asking with no name still fills `out` with the unknown name, so callers need no case of their
  // own for text nodes or null payloads.
  if (!IsNamed(payload)) return Doc_InfoOfNameIn(id, nullptr, nullptr, 1, out);
  const NameRef& name = static_cast<const DomElementPayload*>(payload)->name;
  // A node of another indexed vocabulary is not a node of this one.
  if (name.vocabulary != nullptr && name.vocabulary->id != id &&
      name.vocabulary->id != VOCAB_GENERIC)
    return Doc_InfoOfNameIn(id, nullptr, nullptr, 1, out);
  return Doc_ElementInfoOfName(id, &name, out);
}

const void* Doc_ElementInfoOfNodeRef(int32_t id, DomTreeAccess* tree, CellRef node) {
  // Node 0 is allowed and reads like a node without a name.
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
  // Works for any payload, since VOCAB_SMIL has tables and the lookup therefore returns at least
  // the unknown record.
  return Doc_NameId(Smil_ElementInfo(payload, nullptr));
}

int Smil_AttrIdOfName(const NamespaceBinding* binding, int32_t vocabulary_id, const char* name,
                      int32_t length, int32_t* out_id) {
  // A null name must not reach attrLookup: the table lookups behind it would take `length` as an
  // index and return an unrelated record. On every 0 result *out_id is left as it was.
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
  // A missing SMIL registration and a null `info` both give 0 before anything is allocated;
  // `attrs` is not freed here on any path, so it remains the caller's concern after a failure.
  if (name.vocabulary == nullptr || info == nullptr) return 0;
  return tree->ops->newElement(tree->tree, &name, attrs, -1);
}

CellRef Smil_AppendNewElement(DomTreeAccess* tree, CellRef parent, const void* info,
                              CellRef attrs) {
  CellRef node = Smil_NewElement(tree, info, attrs);
  // Linked only when the node exists; on 0 the parent's children are unchanged.
  if (node != 0) tree->ops->appendChild(tree->tree, parent, node);
  return node;
}

int Doc_FeedViewNewItem(DomTreeAccess* tree, CellRef parent_item, uint32_t item_kind,
                        CellRef* out) {
  // `parent_item` is only remembered in extra[1]. The element itself is linked under the document
  // node, so nested items are siblings in the tree.
  const uintptr_t extra[] = {item_kind, parent_item};
  return NewFeedViewElement(tree, FEED_VIEW_ITEM, tree->ops->documentNode(tree->tree), extra, 2,
                            out);
}

int Doc_FeedViewNewInteger(DomTreeAccess* tree, CellRef parent, int32_t value, uint32_t word,
                           uint32_t integer_kind, CellRef* out) {
  // The cast through uint32_t keeps just the 32 bits: -1 is stored as 0xFFFFFFFF even where a word
  // has 64 bits. A reader has to cast back to int32_t to get the sign.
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
  // Only the reference is stored. The text record stays a child of its pool, and several elements
  // may name the same one.
  const uintptr_t extra[] = {word, text_record};
  return NewFeedViewElement(tree, FEED_VIEW_ANCHOR, parent, extra, 2, out);
}

int Doc_FeedViewNewIframe(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef text_record,
                          int32_t mime_type, CellRef* out) {
  // The last word is the page object record the feed view fills in.
  const uintptr_t extra[] = {word, text_record, static_cast<uint32_t>(mime_type), 0};
  return NewFeedViewElement(tree, FEED_VIEW_IFRAME, parent, extra, 4, out);
}

CellRef Doc_FeedViewNewTextRecord(DomTreeAccess* tree, CellRef pool, const char* text,
                                  int32_t length) {
  // A null text is accepted with length 0 only; that makes a record holding just the NUL.
  if (length < 0 || (text == nullptr && length > 0)) return 0;
  // One byte more than the text for the NUL: a text of 3 bytes takes a block of 4 and the NUL goes
  // to bytes[3].
  MemHandle block = Mem_NewHandle(length + 1);
  if (block == nullptr) return 0;
  char* bytes = static_cast<char*>(Mem_LockHandle(block));
  if (length > 0) Mem_Copy(bytes, text, length);
  bytes[length] = 0;
  Mem_UnlockHandle(block);
  CellRef record = tree->ops->newRecord(tree->tree, sizeof(FeedViewTextRecord));
  if (record == 0) {
    // The block is not yet attached to any record, so it must be freed here or it would leak.
    Mem_FreeHandle(block);
    return 0;
  }
  // Filled in before the record is linked, so the pool never shows a record without its block.
  auto* r = static_cast<FeedViewTextRecord*>(tree->ops->payload(tree->tree, record));
  r->length = static_cast<uint32_t>(length);
  r->block = block;
  tree->ops->appendChild(tree->tree, pool, record);
  return record;
}

void Doc_FeedViewFreeTextRecord(DomTreeAccess* tree, CellRef record) {
  if (record == 0) return;
  auto* r = static_cast<FeedViewTextRecord*>(tree->ops->payload(tree->tree, record));
  // The tree sees the block only as payload bytes, so it is released first, while the payload that
  // holds its handle still exists.
  if (r->block != nullptr) Mem_FreeHandle(r->block);
  tree->ops->freeRecord(tree->tree, record);
}

void Doc_FeedViewFreeTextPool(DomTreeAccess* tree, CellRef pool) {
  if (pool == 0) return;
  // Starts again at the first child each time, because freeing a record unlinks it and its sibling
  // link can no longer be read. The loop ends only because of that unlinking.
  for (CellRef r = tree->ops->firstChild(tree->tree, pool); r != 0;
       r = tree->ops->firstChild(tree->tree, pool)) {
    Doc_FeedViewFreeTextRecord(tree, r);
  }
  tree->ops->freeRecord(tree->tree, pool);
}

const char* Doc_FeedViewLockText(DomTreeAccess* tree, CellRef record) {
  // Pair each call with Doc_FeedViewUnlockText and drop the pointer after it, as the block may
  // move. Record 0 is not tested for here, so callers check it first.
  auto* r = static_cast<FeedViewTextRecord*>(tree->ops->payload(tree->tree, record));
  return static_cast<const char*>(Mem_LockHandle(r->block));
}

void Doc_FeedViewUnlockText(DomTreeAccess* tree, CellRef record) {
  auto* r = static_cast<FeedViewTextRecord*>(tree->ops->payload(tree->tree, record));
  Mem_UnlockHandle(r->block);
}

int32_t Doc_FeedViewTextLength(DomTreeAccess* tree, CellRef record) {
  auto* r = static_cast<FeedViewTextRecord*>(tree->ops->payload(tree->tree, record));
  // The length came from a non-negative int32_t, so converting it back loses nothing.
  return static_cast<int32_t>(r->length);
}

int Doc_FeedViewNewText(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t word, uint32_t text_kind, CellRef pool, CellRef* out) {
  // Doc_FeedViewFinishItem reads this layout by position: the kind in extra[1] and the text record
  // in extra[2].
  uintptr_t extra[] = {word, text_kind, 0};
  return NewWithText(tree, FEED_VIEW_TEXT, parent, text, length, pool, extra, 3, out);
}

int Doc_FeedViewNewLink(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t link_kind, uint32_t relation, CellRef pool, CellRef* out) {
  // The relation must stay in extra[1] and the address text in extra[2], where the item finaliser
  // looks for them.
  uintptr_t extra[] = {link_kind, relation, 0};
  return NewWithText(tree, FEED_VIEW_LINK, parent, text, length, pool, extra, 3, out);
}

int Doc_FeedViewNewContent(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                           int32_t mime_type, uint32_t word, uint32_t content_kind, CellRef pool,
                           CellRef* out) {
  // Has one word more than the other text constructors, so the record is in extra[3] and the MIME
  // type in extra[2].
  uintptr_t extra[] = {word, content_kind, static_cast<uint32_t>(mime_type), 0};
  return NewWithText(tree, FEED_VIEW_CONTENT, parent, text, length, pool, extra, 4, out);
}

int Doc_FeedViewNewDate(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t word, uint32_t date_kind, CellRef pool, CellRef* out) {
  uintptr_t extra[] = {word, date_kind, 0};
  return NewWithText(tree, FEED_VIEW_DATE, parent, text, length, pool, extra, 3, out);
}

int Doc_FeedViewFinishItem(DomTreeAccess* tree, CellRef item, StrBuf* out_title) {
  const DomTreeOps* ops = tree->ops;
  CellRef title = 0, summary = 0, link = 0, content = 0;
  uintptr_t content_kind = 0, content_mime = 0;
  // Only collects references. The new elements are made after the walk, since they are appended to
  // the same item and would otherwise be visited too.
  for (CellRef child = ops->firstChild(tree->tree, item); child != 0;
       child = ops->nextSibling(tree->tree, child)) {
    int32_t kind = FeedViewKind(tree, child);
    // The address is taken for every child but read only in the branches below, where the kind
    // shows that the node is a feed-view element.
    const uintptr_t* extra = static_cast<FeedViewPayload*>(ops->payload(tree->tree, child))->extra;
    if (kind == FEED_VIEW_TEXT) {
      // The first title with text wins: an empty title has record 0, so a later one can still fill
      // the place.
      if (extra[1] == FEED_TEXT_TITLE && title == 0) title = static_cast<CellRef>(extra[2]);
      if (extra[1] == FEED_TEXT_SUMMARY && summary == 0) summary = static_cast<CellRef>(extra[2]);
    } else if (kind == FEED_VIEW_LINK) {
      if (extra[1] == FEED_LINK_ALTERNATE && link == 0) link = static_cast<CellRef>(extra[2]);
    } else if (kind == FEED_VIEW_CONTENT) {
      // The first full content wins and replaces a fallback; a fallback is taken only while there
      // is nothing. With kinds 3, 1, 1 the first is taken, the second replaces it and the third is
      // passed over.
      bool take = (extra[1] == FEED_CONTENT_FULL &&
                   (content == 0 || content_kind == FEED_CONTENT_FALLBACK)) ||
                  (extra[1] == FEED_CONTENT_FALLBACK && content == 0);
      if (take && extra[3] != 0) {
        content = static_cast<CellRef>(extra[3]);
        content_kind = extra[1];
        content_mime = extra[2];
      }
    }
  }

  StrBuf title_copy = nullptr;
  // Cleared up front so that the caller finds null after any failure; the copy is handed over only
  // at the very end.
  if (out_title != nullptr) *out_title = nullptr;
  // Copied before any element is made, so running out of memory here leaves the item unchanged.
  if (out_title != nullptr && title != 0) {
    const char* text = Doc_FeedViewLockText(tree, title);
    title_copy = Str_BufFromBytes(text, Doc_FeedViewTextLength(tree, title));
    Doc_FeedViewUnlockText(tree, title);
    if (title_copy == nullptr) return 0;
  }

  CellRef header = 0, anchor = 0, body = 0, iframe = 0;
  // The chain stops at the first failure. The title goes under the anchor when there is a link,
  // else straight under the header; a link without a title gives an anchor with no text.
  bool ok = Doc_FeedViewNewHeader(tree, item, 0, &header) &&
            (link == 0 || Doc_FeedViewNewAnchor(tree, header, 0, link, &anchor)) &&
            (title == 0 || AppendRecordText(tree, anchor ? anchor : header, title));
  // Content takes precedence: when an item has both, the body gets only the iframe and the summary
  // is not shown. With neither, no body is made.
  if (ok && (summary != 0 || content != 0)) {
    ok = Doc_FeedViewNewBody(tree, item, 0, &body) &&
         (content != 0 ? Doc_FeedViewNewIframe(tree, body, 0, content,
                                               static_cast<int32_t>(content_mime), &iframe)
                       : AppendRecordText(tree, body, summary));
  }
  if (!ok) {
    if (title_copy != nullptr) Mem_FreeBuffer(title_copy);
    return 0;
  }
  if (out_title != nullptr) *out_title = title_copy;
  return 1;
}

void Doc_FeedViewSetInsertion(DomTreeAccess* tree, CellRef node) {
  tree->ops->setParseEvent(tree->tree, node, 0);
}
