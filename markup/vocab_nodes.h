// Vocabulary operations on names and nodes of a document tree: the info
// record of a NameRef or of an element node read through one vocabulary,
// the SMIL element kind and attribute ids, appending attributes of the
// Atom, RSS and RDF vocabularies, making SMIL elements, and the element
// constructors of the feed-view page.
//
// Does not: reach the tree store directly. Every change to a tree goes
// through a DomTreeOps table (kDomTreeOps of markup/dom_builder.h for a real
// tree, a recording fake in the tests); these functions only decide
// which names and payload words the new nodes get. Results: 1 done, 0 out of
// memory (nothing made is left behind); CellRef 0 is no node.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "markup/dom_tree.h"
#include "markup/vocabulary.h"

// The tree operations these functions use, as the tree store provides them.
struct DomTreeOps {
  // An element named by a copy of `name`, unlinked; 0 when out of memory.
  CellRef (*newElement)(DomTree* tree, const NameRef* name, CellRef attrs, int32_t builder_word);
  // Links `child` as the last child of `parent`.
  void (*appendChild)(DomTree* tree, CellRef parent, CellRef child);
  // Frees an unlinked node with its own name and attributes.
  void (*freeNode)(DomTree* tree, CellRef node);
  // Appends (index -1) or rewrites an entry; 1 / 0 out of memory.
  int (*attrListPut)(AttrList* list, DomTree* tree, const NameRef* name, const char* value,
                     int32_t length, int value_is_span, int32_t index);
  // A text node over a copy of the bytes, last child of `parent`; 0 when out of memory.
  CellRef (*appendText)(DomTree* tree, CellRef parent, const char* bytes, int32_t length,
                        uint32_t store_flags);
  // The payload of a node, valid until the next allocation in the tree.
  void* (*payload)(DomTree* tree, CellRef node);
  CellRef (*firstChild)(DomTree* tree, CellRef node);   // 0 when none
  CellRef (*nextSibling)(DomTree* tree, CellRef node);  // 0 when none
  CellRef (*documentNode)(DomTree* tree);               // the root
  // The registered vocabulary of an id (the tree's registry), or null.
  const Vocabulary* (*vocabulary)(DomTree* tree, int32_t id);
  // A zero-filled record of the tree's store with `size` payload bytes,
  // unlinked; 0 when out of memory.
  CellRef (*newRecord)(DomTree* tree, int32_t size);
  // Unlinks a record (when linked) and frees it, its descendants' records too.
  void (*freeRecord)(DomTree* tree, CellRef record);
  // Sets the builder's position (parseNode, parseEdge) in the enter/leave
  // event form (the boundary-point flag cleared).
  void (*setParseEvent)(DomTree* tree, CellRef node, int32_t edge);
};

// A tree with the operations that act on it.
struct DomTreeAccess {
  const DomTreeOps* ops;  // supplied by the tree's owner
  DomTree* tree;          // the document's tree
};

// ---- Names ----

// Element / attribute info of a name reference through vocabulary `id`;
// generic (interned) names are looked up in that vocabulary's tables.
const void* Doc_ElementInfoOfName(int32_t id, const NameRef* name, NameText* out);
const void* Doc_AttrInfoOfName(int32_t id, const NameRef* name);
// Element info of a node payload: its record for an element (or named node)
// of vocabulary `id`, otherwise the unknown record and name.
const void* Doc_ElementInfoOfNode(int32_t id, const void* payload, NameText* out);
const void* Doc_ElementInfoOfNodeRef(int32_t id, DomTreeAccess* tree, CellRef node);

const void* Smil_ElementInfoOfName(const NameRef* name, NameText* out);
const void* Smil_AttrInfoOfName(const NameRef* name);
const void* Smil_ElementInfo(const void* payload, NameText* out);
// The SMIL element id of a node payload (SMIL_EL_*), -1 for any other node.
int32_t Smil_ElementKind(const void* payload);
// The attribute id `binding` gives a name of vocabulary `vocabulary_id`:
// 1 with *out_id set, 0 when the binding serves another vocabulary or does
// not know the name.
int Smil_AttrIdOfName(const NamespaceBinding* binding, int32_t vocabulary_id, const char* name,
                      int32_t length, int32_t* out_id);

// ---- Attributes and elements ----

// Append an attribute of the vocabulary to `list` (which has room for it).
int Atom_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                    int32_t length);
int Rss_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                   int32_t length);
int Rdf_AppendAttr(AttrList* list, DomTreeAccess* tree, const void* info, const char* value,
                   int32_t length);

// A SMIL element (builder word -1), unlinked; the second form appends it as
// the last child of `parent`. 0 when out of memory.
CellRef Smil_NewElement(DomTreeAccess* tree, const void* info, CellRef attrs);
CellRef Smil_AppendNewElement(DomTreeAccess* tree, CellRef parent, const void* info, CellRef attrs);

// ---- Feed-view page ----

// The payload of a feed-view element: the element payload and the words the
// feed normalisers give it (the tree's size callback reserves them).
struct FeedViewPayload {
  DomElementPayload element;  // name of vocabulary 2
  uintptr_t extra[4];         // per-kind words, in constructor order
};

// Each constructor makes a feed-view element, appends it as the last child
// of its parent, fills its extra words in the listed order, stores it in
// *out when out is given and returns 1; 0 when out of memory.
int Doc_FeedViewNewItem(DomTreeAccess* tree, CellRef parent_item, uint32_t item_kind, CellRef* out);
int Doc_FeedViewNewInteger(DomTreeAccess* tree, CellRef parent, int32_t value, uint32_t word,
                           uint32_t integer_kind, CellRef* out);
int Doc_FeedViewNewHeader(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef* out);
int Doc_FeedViewNewBody(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef* out);
int Doc_FeedViewNewAnchor(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef text_record,
                          CellRef* out);
int Doc_FeedViewNewIframe(DomTreeAccess* tree, CellRef parent, uint32_t word, CellRef text_record,
                          int32_t mime_type, CellRef* out);

// A text record: a tree record, child of a text-pool node, holding the
// length and a movable block with the text and a terminating NUL.
struct FeedViewTextRecord {
  uint32_t length;  // bytes, NUL excluded
  MemHandle block;  // the text; owned by the record
};

// A text record under `pool` holding a copy of the bytes, or 0 when out of
// memory.
CellRef Doc_FeedViewNewTextRecord(DomTreeAccess* tree, CellRef pool, const char* text,
                                  int32_t length);
void Doc_FeedViewFreeTextRecord(DomTreeAccess* tree, CellRef record);  // 0 is ignored
// Frees every text record under `pool`, then the pool node.
void Doc_FeedViewFreeTextPool(DomTreeAccess* tree, CellRef pool);
const char* Doc_FeedViewLockText(DomTreeAccess* tree, CellRef record);
void Doc_FeedViewUnlockText(DomTreeAccess* tree, CellRef record);
int32_t Doc_FeedViewTextLength(DomTreeAccess* tree, CellRef record);

// Constructors that take a text store a non-empty one as a text record
// under `pool` first (word 0 when the text is empty) and free it again
// when the element cannot be made.
int Doc_FeedViewNewText(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t word, uint32_t text_kind, CellRef pool, CellRef* out);
int Doc_FeedViewNewLink(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t link_kind, uint32_t relation, CellRef pool, CellRef* out);
int Doc_FeedViewNewContent(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                           int32_t mime_type, uint32_t word, uint32_t content_kind, CellRef pool,
                           CellRef* out);
int Doc_FeedViewNewDate(DomTreeAccess* tree, CellRef parent, const char* text, int32_t length,
                        uint32_t word, uint32_t date_kind, CellRef pool, CellRef* out);

// Makes `node` the builder's position: the node was left (edge 0).
void Doc_FeedViewSetInsertion(DomTreeAccess* tree, CellRef node);

// Arranges an item for display: a HEADER with the title (under an ANCHOR
// to the item's link when it has one) and, with a summary or content, a
// BODY with the summary text or an IFRAME of the content. With
// `out_title`, a copy of the title (null when the item has none) goes to
// the caller. 1 done; 0 out of memory (the title buffer is freed).
int Doc_FeedViewFinishItem(DomTreeAccess* tree, CellRef item, StrBuf* out_title);
