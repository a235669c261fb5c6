// The builder and attribute interface of a document tree: appending
// character data, attribute lists (put, find, remove, set, merge, iterate),
// tree queries, the text of an element, node collections, the document-level
// edit entry points that hand a change to the frame's layout handler or the
// document type's handler, and the operation table the vocabulary node
// operations build through.
//
// Does not: parse markup, decide nesting (the content sinks do), lay out
// anything, or check that CellRefs belong to the tree. Readers take a value
// span and read the bytes at that offset of the text store themselves.
//
// Results: constructors answer the new node or 0 when out of memory; the
// list and set operations 1 done / 0 out of memory; the document-level entry
// points 0 ok or a negative code (-1 / -10 nobody handles it, -2 busy, -6
// out of memory, -8 not allowed).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/dom_tree.h"
#include "markup/vocab_nodes.h"

struct DocumentRecord;

// ---- Character data ----

CellRef Doc_AddText(DomTree* tree, const char* bytes, int32_t n, uint32_t store_flags);
CellRef Doc_AppendText(DomTree* tree, CellRef parent, const char* bytes, int32_t n,
                       uint32_t store_flags);
CellRef Doc_AddNbsp(DomTree* tree, const char* bytes, int32_t n);
CellRef Doc_AppendNbsp(DomTree* tree, CellRef parent, const char* bytes, int32_t n);
CellRef Doc_AddSoftHyphen(DomTree* tree, const char* bytes, int32_t n);
CellRef Doc_AppendSoftHyphen(DomTree* tree, CellRef parent, const char* bytes, int32_t n);
// Links `child` as the last child of `parent`; 0 when that would make a cycle.
int Doc_AppendChild(DomTree* tree, CellRef parent, CellRef child);

// ---- Attribute lists ----

void Doc_AttrListClear(AttrList* list);
// Index -1 appends at `count` (a full list drops the entry and answers 1:
// a list keeps its first entries); index >= 0 rewrites that entry's value.
// A value span (value_is_span) is stored as given; null bytes store "no
// value"; other bytes are copied with DOM_STORE_KEEP.
int Doc_AttrListPut(AttrList* list, DomTree* tree, const NameRef* name, const char* value,
                    int32_t length, int value_is_span, int32_t index);
void Doc_AttrListReleaseNames(AttrList* list);
int32_t Doc_FindAttrIndex(AttrList* list, const char* name, int32_t length_or_id,
                          int32_t vocabulary_id);
int Doc_FindAttribute(DomTree* tree, CellRef list, const char* name, int32_t length_or_id,
                      int32_t vocabulary_id, int32_t* out_offset, int32_t* out_length);
int Doc_GetAttribute(DomTree* tree, CellRef node, const char* name, int32_t length_or_id,
                     int32_t vocabulary_id, int32_t* out_offset, int32_t* out_length);
CellRef Doc_NodeAttrList(DomTree* tree, CellRef node);
void Doc_RemoveAttribute(DomTree* tree, CellRef list, const char* name, int32_t length_or_id,
                         int32_t vocabulary_id);
void Doc_RemoveElementAttribute(DomTree* tree, CellRef node, const char* name,
                                int32_t length_or_id, int32_t vocabulary_id);
int Doc_SetAttribute(DomTree* tree, CellRef node, const NameRef* name, const char* value,
                     int32_t length, int value_is_span);
int Doc_MergeAttributes(DomTree* tree, CellRef element, CellRef list);

// ---- Attribute iteration ----

// Caller-owned; while open, the text store and the list are locked: store
// no text and free no list until Doc_AttrIterEnd.
struct AttrIterator {
  int32_t index;        // current entry, -1 before the first
  AttrEntry* entry;     // current entry
  const char* value;    // current value bytes (base + offset)
  int32_t valueLength;  // bytes
  AttrList* list;       // the locked list
  const char* base;     // the locked text store
  CellRef listRef;      // the list, 0 when the iteration did not begin
  DomTree* tree;        // the tree
  MemHandle page;       // the list's locked page
};
int Doc_AttrIterBegin(AttrIterator* iterator, DomTree* tree, CellRef list);
int Doc_AttrIterNext(AttrIterator* iterator, AttrEntry** out_entry, const char** out_value,
                     int32_t* out_length);
void Doc_AttrIterEnd(AttrIterator* iterator);

// ---- Tree queries ----

uint32_t Doc_NodeKind(DomTree* tree, CellRef node);
int Doc_IsAncestorOrSelf(DomTree* tree, CellRef ancestor, CellRef node);
int Doc_IsInRange(DomTree* tree, CellRef node, CellRef first, CellRef last);
CellRef Doc_FindAncestorById(DomTree* tree, CellRef node, uintptr_t render_record);
int Doc_CanMoveRange(DomTree* tree, CellRef new_parent, CellRef ref, CellRef first, CellRef last);
int Doc_SameParent(DomTree* tree, CellRef parent, CellRef a, CellRef b);
int Doc_IsValidInsertRef(DomTree* tree, CellRef parent, CellRef node, CellRef ref);
// Mode 0: start's descendants in document order; otherwise its ancestors
// from the parent up, the root excluded.
int Doc_FindNamedElement(DomTree* tree, CellRef start, const char* name, int32_t length_or_id,
                         int32_t vocabulary_id, CellRef* out_found, int mode);
void Doc_ParsePosition(DomTree* tree, CellRef* out_node, int32_t* out_edge);
void Doc_ParsePositionForward(DomTree* tree, CellRef* out_node, int32_t* out_edge);
// Records the builder's last event (node entered: edge 1, left: 0).
void Doc_SetParseEvent(DomTree* tree, CellRef node, int32_t edge);

// ---- Text of elements ----

enum : uint32_t {
  DOC_COLLECT_TRIM = 1,      // leading run of the first, trailing run of the last node removed
  DOC_COLLECT_COLLAPSE = 2,  // white-space runs collapsed to one space
};
// 0 ok (*out a new StrBuf), -5 no character-data child, -6 out of memory.
int32_t Doc_CollectText(DomTree* tree, CellRef element, StrBuf* out, uint32_t flags);
void Doc_MergeAdjacentText(DomTree* tree, CellRef element);

// ---- Node collections ----

// Entries are records with one 32-bit value, children of a holder record.
struct NodeCollection {
  int32_t count;     // entries
  CellRef holder;    // holder record, never linked into a document
  TreeStore* store;  // the store that holds it
};
int Doc_CollectionInit(NodeCollection* collection, TreeStore* store);
NodeCollection* Doc_NewCollection(TreeStore* store);
int Doc_CollectionAppend(NodeCollection* collection, uint32_t value);
CellRef Doc_CollectionEntryAt(NodeCollection* collection, int32_t index);
uint32_t Doc_CollectionGet(NodeCollection* collection, int32_t index);
void Doc_CollectionClear(NodeCollection* collection);
void Doc_FreeCollection(NodeCollection* collection);

// ---- Document-level entry points ----

// Through the frame's layout handler when one is bound, else through the
// document type's handler.
int32_t Doc_CreateElementByName(DocumentRecord* document, const char* name, int32_t length,
                                int32_t flags, CellRef* out_node);
CellRef Doc_CreateTextNode(DocumentRecord* document, const char* bytes, int32_t n,
                           uint32_t store_flags);
int32_t Doc_InsertNodes(DocumentRecord* document, CellRef parent, CellRef ref, CellRef first,
                        CellRef last);
int32_t Doc_RemoveNodes(DocumentRecord* document, CellRef parent, CellRef first, CellRef last);
int32_t Doc_ReplaceNodes(DocumentRecord* document, intptr_t a, intptr_t b, intptr_t c);
int32_t Doc_SetAttributeValue(DocumentRecord* document, CellRef element, const NameRef* name,
                              const char* value, int32_t length);
int32_t Doc_RemoveAttributeValue(DocumentRecord* document, CellRef element, int32_t vocabulary_id,
                                 const void* attr_info);
int32_t Doc_SetText(DocumentRecord* document, CellRef text_node, const char* bytes, int32_t n);
int Doc_IsFragmentCaller(DocumentRecord* document, intptr_t script_context);
int Doc_IsNodeBusy(DocumentRecord* document, CellRef node);
int Doc_IsNodeBusy2(DocumentRecord* document, CellRef node);

// ---- The operation table of the vocabulary node operations ----

extern const DomTreeOps kDomTreeOps;
inline DomTreeAccess Doc_TreeAccess(DomTree* tree) { return DomTreeAccess{&kDomTreeOps, tree}; }
