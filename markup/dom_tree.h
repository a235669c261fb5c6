// The document tree store: the nodes of one parsed document as records of a
// TreeStore, plus one movable text buffer that holds every text span and
// every attribute value of the document.
//
// Does not: parse anything, decide where nodes go (the builders do), keep
// text inside node records (a text node or an attribute value is an
// (offset, length) span of the text store), check that a CellRef belongs to
// this tree, or keep payload addresses valid across an allocation (peek
// again after anything that may allocate).
//
// Limits: a record holds at most COLL_CELL_MAX bytes with its link header;
// an attribute list holds at most DOM_ATTR_LIST_MAX entries (entries that do
// not fit the record itself live in a movable heap block owned by the list);
// the text store is at most 2^31 - 1 bytes.
//
// Results: 1 done, 0 out of memory; CellRef 0 is no node.
//
// Text store: in append mode spans are packed end to end. In reuse mode
// (switched on when a document is complete, so that script edits reuse
// freed spans) every span starts at a multiple of 8 and occupies its length
// raised to a multiple of 8; a free span holds {i32 next free offset (-1 =
// end), i32 size} at its own offset, the list is kept in offset order and
// neighbours are always merged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cell_pool.h"
#include "base/mem.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "markup/vocabulary.h"

// A node's name: a vocabulary and its name word (an info record, or a
// StrAtom under a vocabulary with VOCAB_ATOM_NAMES). A word of 0 means no
// name: the reference was released (a removed attribute).
struct NameRef {
  const Vocabulary* vocabulary;  // the vocabulary the word belongs to
  NameWord word;                 // info record or StrAtom; null = released
};

// The static kind record word 0 of every node payload points to.
struct DomNodeType {
  uint32_t kind;     // DOM_KIND_*
  uint32_t subkind;  // character data: which reference the span stands for
};

enum : uint32_t {
  DOM_KIND_DOCUMENT = 0,
  DOM_KIND_NAMED = 1,  // read like an element for name and attributes
  DOM_KIND_ELEMENT = 2,
  DOM_KIND_TEXT = 3,  // character data, any subkind
};

enum : uint32_t {
  DOM_TEXT_PLAIN = 0,        // ordinary text; the only subkind that merges
  DOM_TEXT_NBSP = 1,         // stands for a reference to U+00A0
  DOM_TEXT_SOFT_HYPHEN = 2,  // stands for a reference to U+00AD; its text is "-"
};

// The kind records, shared by every tree.
extern const DomNodeType kDomDocumentType;
extern const DomNodeType kDomNamedType;
extern const DomNodeType kDomElementType;
extern const DomNodeType kDomTextType;
extern const DomNodeType kDomNbspType;
extern const DomNodeType kDomSoftHyphenType;

// Payload layouts (after the store's 16-byte link header). Word-sized links
// are pointer-sized on this build; order and meaning are fixed.
struct DomDocumentPayload {
  const DomNodeType* type;  // kDomDocumentType
};
struct DomNamedPayload {
  const DomNodeType* type;  // kDomNamedType
  NameRef name;             // node name
  CellRef attrs;            // attribute list, 0 = none
};
struct DomElementPayload {
  const DomNodeType* type;  // kDomElementType
  NameRef name;             // element name
  CellRef attrs;            // attribute list, 0 = none
  int32_t builderWord;      // builder's word, -1 when unset
  uintptr_t renderRecord;   // layout's render element record, 0 at creation
};
struct DomTextPayload {
  const DomNodeType* type;  // one of the three character-data kinds
  int32_t offset;           // span in the text store
  int32_t length;           // bytes
};
// The name and attribute fields sit at the same place in both named layouts.
static_assert(offsetof(DomNamedPayload, attrs) == offsetof(DomElementPayload, attrs));

// Default payload sizes the constructors ask the size callback about.
enum : int32_t {
  DOM_DOCUMENT_SIZE = static_cast<int32_t>(sizeof(DomDocumentPayload)),
  DOM_NAMED_SIZE = static_cast<int32_t>(sizeof(DomNamedPayload)),
  DOM_ELEMENT_SIZE = static_cast<int32_t>(sizeof(DomElementPayload)),
  DOM_TEXT_SIZE = static_cast<int32_t>(sizeof(DomTextPayload)),
  DOM_RECORD_PAYLOAD_MAX = static_cast<int32_t>(COLL_CELL_MAX) - static_cast<int32_t>(COLL_TREE_HEADER),  // what one record holds
};

// One attribute: a name and a value span. Offset -1 with length 0 is an
// attribute written without a value; a removed attribute keeps its entry
// with name word 0, offset 0 and length 0.
struct AttrEntry {
  NameRef name;         // attribute name
  int32_t valueOffset;  // span in the text store, -1 = no value
  int32_t valueLength;  // bytes
};

// An attribute list: a record of the tree's store, never linked into the
// tree, referenced from the attrs word of a named node or element. Its
// entries follow the record's fields (read them with Doc_AttrEntries); a
// list whose capacity does not fit one record keeps them in `spill`.
struct AttrList {
  int32_t count;     // entries in use; never decreased
  int32_t capacity;  // entries there is room for, fixed when made
  MemHandle spill;   // movable block of the entries, null when they follow the record
};

enum : int32_t {
  DOM_ATTR_LIST_MAX = 254,  // most entries a list holds
  // Most entries that fit behind the fields of one record.
  DOM_ATTR_INLINE_MAX =
      (DOM_RECORD_PAYLOAD_MAX - static_cast<int32_t>(sizeof(AttrList))) /
      static_cast<int32_t>(sizeof(AttrEntry)),
};

// The entries of a list (unlocked: valid until the heap next allocates).
inline AttrEntry* Doc_AttrEntries(AttrList* list) {
  if (list->spill != nullptr) return static_cast<AttrEntry*>(*list->spill);
  return reinterpret_cast<AttrEntry*>(reinterpret_cast<uint8_t*>(list) + sizeof(AttrList));
}

// The engine-wide settings every tree shares.
struct DomSettings {
  const VocabularyRegistry* registry;  // the engine's vocabularies
  int32_t tabWidth;                    // TAB expansion width, a power of two; 1 after init
};

// The payload size to give a new node: (kind, name or null, default size)
// -> size, at least the default and at most DOM_RECORD_PAYLOAD_MAX. Extra
// bytes beyond the default start zero.
using DomSizeFn = int32_t (*)(uint32_t kind, const NameRef* name, int32_t default_size);

// DomTree flags.
enum : uint32_t {
  DOM_TREE_TEXT_CHARSET = 1,   // textCharset is valid
  DOM_TREE_COMPLETE = 2,       // the builder finished the document
  DOM_TREE_ATOM_NAMES = 16,    // some name is an interned string: tear-down releases names
  DOM_TREE_TEXT_REUSE = 32,    // the text store keeps a free list
  DOM_TREE_DOCTYPE = 64,       // a DOCTYPE was recorded
  DOM_TREE_PARSE_POINT = 128,  // parseNode/parseEdge hold a boundary point
  DOM_TREE_SPILLED = 0x100,    // some attribute list keeps its entries in a heap block
  DOM_TREE_CUT = 0x200,        // the builder stopped short of the input's end to leave the
                               // heap its reserve: the document ends where it stopped
  DOM_TREE_LAID_OUT = 0x400,   // a layout builds from the tree and keeps its nodes (where its
                               // walks stand, its boxes): the tree is never reset in place
};

// Store flags of Doc_StoreText.
enum : uint32_t {
  DOM_STORE_COLLAPSE = 0,    // white-space runs become one space
  DOM_STORE_KEEP = 1,        // every byte kept; CR LF and lone CR become LF
  DOM_STORE_EXPAND_TABS = 2,  // with KEEP: TABs expanded to the TAB width
  DOM_STORE_ROOM_FOR_TABS = 4,  // with KEEP and EXPAND_TABS: TABs kept, room reserved as if expanded
};

// One document's tree. The caller owns the record; the tree owns what it
// points to.
struct DomTree {
  TreeStore store;             // node and attribute-list records; root = document node
  const DomSettings* settings;  // engine-wide, not owned; null until attached
  DomSizeFn sizeCallback;      // payload sizes; null = the defaults
  uint32_t flags;              // DOM_TREE_*
  int32_t mimeType;            // MIME type id of the document
  StrAtom doctypeName;         // or 0
  StrAtom doctypePublicId;     // or 0
  StrAtom doctypeSystemId;     // or 0
  int32_t sourceOffsetBase;    // added to source positions the parser reports
  MemHandle textBuffer;        // the text store (Mem_NewBuffer)
  int32_t textEnd;             // where the next appended span goes
  int32_t textCharset;         // charset id of stored text, -1 until recorded
  int32_t reuseFloor;          // spans below this offset are never reused
  int32_t freeHead;            // first free span, -1 none
  int32_t sourceCharset;       // charset id of the document's source, -1 until recorded
  CellRef parseNode;           // the builder's position ...
  int32_t parseEdge;           // ... 1 entered / before, 0 left / after
  CellRef holder;              // unlinked document node holding detached subtrees
};

// Settings.
void Doc_InitDomSettings(DomSettings* settings, const VocabularyRegistry* registry);
void Doc_TermDomSettings(DomSettings* settings);
void Doc_SetDomSettings(DomTree* tree, const DomSettings* settings);
void Doc_ClearDomSettings(DomTree* tree);

// Set-up and tear-down. A tree that was never set up, or was torn down, is
// all zero apart from its settings and size callback.
int Doc_InitTree(DomTree* tree, DomSizeFn size_callback);
void Doc_TermTree(DomTree* tree);
int Doc_ResetTree(DomTree* tree);
CellRef Doc_SetMimeType(DomTree* tree, int32_t mime_type);
// 0 ok, -1 a DOCTYPE was already recorded, -6 out of memory. Parts with
// null bytes or no length stay 0.
int32_t Doc_SetDoctype(DomTree* tree, const char* name, int32_t name_length, const char* public_id,
                       int32_t public_length, const char* system_id, int32_t system_length);

// Node access (unlocked, valid until the heap next allocates).
inline void* Doc_NodePayload(const DomTree* tree, CellRef node) {
  return Coll_TreePayload(&tree->store, node);
}
inline const DomNodeType* Doc_NodeType(const DomTree* tree, CellRef node) {
  return *static_cast<const DomNodeType* const*>(Doc_NodePayload(tree, node));
}
inline AttrList* Doc_AttrListAt(const DomTree* tree, CellRef list) {
  return static_cast<AttrList*>(Doc_NodePayload(tree, list));
}

// Node constructors: the new node unlinked, or 0 when out of memory.
CellRef Doc_NewDocumentNode(DomTree* tree);
CellRef Doc_NewNamedNode(DomTree* tree, const NameRef* name, CellRef attrs);
CellRef Doc_NewElement(DomTree* tree, const NameRef* name, CellRef attrs, int32_t builder_word);
// An empty list with room for `capacity` entries (at most DOM_ATTR_LIST_MAX;
// a larger capacity is cut to it).
CellRef Doc_NewAttrList(DomTree* tree, int32_t capacity);
int32_t Doc_AttrListSize(int32_t capacity);  // payload bytes of a list holding its entries
// Frees a list record (and its entry block) without touching names or values.
void Doc_FreeAttrListRecord(DomTree* tree, CellRef list);
CellRef Doc_NewTextNode(DomTree* tree, int32_t offset, int32_t length);
CellRef Doc_NewNbspNode(DomTree* tree, int32_t offset, int32_t length);
CellRef Doc_NewSoftHyphenNode(DomTree* tree, int32_t offset, int32_t length);
// Releases the node's own name, attributes and span, then frees its record
// and those of its descendants (whose names and spans stay to tear-down).
void Doc_FreeNode(DomTree* tree, CellRef node);

// Text store.
int Doc_StoreText(DomTree* tree, const char* bytes, int32_t n, uint32_t store_flags,
                  int32_t* out_offset, int32_t* out_length);
void Doc_FreeText(DomTree* tree, int32_t offset, int32_t length);
void Doc_EnableTextReuse(DomTree* tree);
// The text store's bytes (unlocked, like payloads).
inline const char* Doc_TextBase(const DomTree* tree) {
  return static_cast<const char*>(*tree->textBuffer);
}

// Names. `which` 1 asks element names, 0 attribute names.
int Doc_NameRefInitIndexed(NameRef* ref, const Vocabulary* vocabulary, const void* info);
int Doc_NameRefInitText(NameRef* ref, const Vocabulary* vocabulary, const char* bytes, int32_t n);
int Doc_NameRefCopy(NameRef* destination, const NameRef* source);
void Doc_NameRefRelease(NameRef* ref);
int Doc_NameRefIsSet(const NameRef* ref);
int Doc_NameRefGetText(const NameRef* ref, int which, NameText* out);
void Doc_NameRefReleaseText(const NameRef* ref, int which);
// With name bytes: by text (vocabulary -1 on either side matches any);
// without: by the 16-bit id of an indexed name of exactly that vocabulary.
int Doc_NameRefMatches(const NameRef* ref, const char* name, int32_t length_or_id,
                       int32_t vocabulary_id, int which);
int Doc_NameRefEquals(const NameRef* a, const NameRef* b, int which);
