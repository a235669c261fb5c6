// The wrapper table of one page's script environment: it maps the things of
// a document and of the browser (nodes, windows, constructors, collections,
// attributes, owned objects, binding methods) to their script objects, so
// that a script reaching the same thing twice sees the same object; the
// document generations that tell which document of a frame an object was
// made for; and the host-object side of the collector: finalize, keep-alive
// and the marks that keep a detached subtree whole while any of its wrapped
// nodes is reachable.
//
// Does not: resolve member names, run permission checks or fill the host
// class operation records (the script host does; it hands this table the two
// records it made), walk collections (the collection code keeps its cursor
// in the collection wrappers), or reach frames and documents itself: the
// WrapperHost carries the two small hooks through which the engine side
// answers "the document a frame shows" and "is the frame still loading".
//
// Ownership: a table owns its wrapper records and generations (cells of its
// own pool). A wrapper owns the strings of an attribute key, the atom of a
// named-collection key, the cached item chain of a collection and one lock
// on the object of a method or constructor wrapper. A wrapper refers to its host
// object without a lock: the collector decides the object's life, and the
// object's finalizer frees the wrapper.
//
// Host objects: an ordinary script object whose class operations are the
// host's host-object or constructor record (class numbers 13 and 14: that is
// how an object is known to be one). Its internal value holds the
// table (pointer word) and its wrapper (the 32-bit word); its class data
// holds its HostKind. Its generation is kept in its wrapper record.
//
// Results: 1 done, 0 failed (lack of memory, after the running script was
// aborted where one runs); Bind_FrameDocument 0, -2 (wait) or -6.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "script/value.h"

struct FrameRecord;
struct DocumentRecord;
struct JsClassOps;
struct WrapperTable;

// HostKind numbers the table itself gives or tests.
enum : int32_t {
  HOST_KIND_LOCATION = 2,
  HOST_KIND_WINDOW_COLLECTION = 9,
  HOST_KIND_WINDOW = 11,
  HOST_KIND_NODE = 259,
  HOST_KIND_NODE_LIST = 260,
  HOST_KIND_NAMED_NODE_MAP = 261,
  HOST_KIND_ATTR = 263,
  HOST_KIND_ELEMENT = 264,
  HOST_KIND_TEXT = 265,
  HOST_KIND_HTML_COLLECTION = 273,
  HOST_KIND_HTML_DOCUMENT = 274,
};

// Wrapper kinds: what a record wraps. Each is one bit, so a set of kinds is
// a mask; the numbers are part of every key and its hash.
enum : uint16_t {
  WRAP_METHOD = 1,            // a function object for a binding method; keyA the method's name text
  WRAP_CONSTRUCTOR = 2,       // a constructor object; keyA the HostKind
  WRAP_NODE = 4,              // a document node; keyA generation, keyB node; variant 1: as HTMLDocument
  WRAP_OWNED = 8,             // an object owned by another; keyA owner object (variant: which)
  WRAP_ATTRIBUTE = 16,        // keyA owner, keyB name string, keyC value string (by content)
  WRAP_WINDOW = 32,           // keyA frame, keyB generation
  WRAP_PROPERTY_VALUE = 64,   // keyA owner object, keyB property record
  WRAP_COLLECTION = 256,      // keyA owner, keyB defining member record, keyC tag or name text
  WRAP_NAMED_COLLECTION = 512,  // keyA owner, keyB defining member record, keyC name atom
  WRAP_INDEXED_ITEM = 1024,   // keyA owner object, keyB index
};

// Node wrapper variants.
enum : uint16_t {
  WRAP_NODE_PLAIN = 0,
  WRAP_NODE_AS_DOCUMENT = 1,  // the document node seen as the HTMLDocument object
};

// DocGeneration flags.
enum : uint32_t {
  DOC_GEN_LEFT = 1,       // the frame has left this document
  DOC_GEN_DESTROYED = 2,  // the document is gone for good
};

// Collection codes: how the item walk of a collection goes over its owner's
// subtree, chosen by the member that defines the collection.
enum : uint16_t {
  COLLECTION_BY_NAME = 1,      // getElementsByName
  COLLECTION_OTHER = 2,        // every other member
  COLLECTION_CHILD_NODES = 3,  // childNodes
  COLLECTION_ELEMENTS = 4,     // elements
  COLLECTION_CHILDREN = 5,     // children
  COLLECTION_ROWS = 6,         // rows, rowIndex, sectionRowIndex
  COLLECTION_CELLS = 7,        // cells, cellIndex
};

// A cell of the table's pool: the document a frame showed while objects
// were made for it. Never freed before the table; only flagged.
struct DocGeneration {
  FrameRecord* frame;  // the frame whose document this is
  uint32_t flags;      // DOC_GEN_*
  CellRef next;        // next older generation of the table, 0 at the end
};

// The key of a wrapper, as looked up. Keys holding frames, texts, member
// records or objects are pointer-sized words.
struct WrapperKey {
  uint16_t kind;     // WRAP_*
  uint16_t variant;  // flags whose meaning the kind gives; part of the key
  uintptr_t keyA;    // by kind (see WRAP_*)
  uintptr_t keyB;
  uintptr_t keyC;
};

// The common head of every wrapper record (a cell of the table's pool).
struct WrapperRecord {
  uint16_t kind;         // WRAP_*
  uint16_t variant;      // as in the key
  JsObject object;       // the script object; no lock held (kinds 1 and 2: one lock held)
  CellRef next;          // next record of the same hash bucket
  CellRef generation;    // the DocGeneration the object belongs to, 0 for none
  uintptr_t keyA;        // as in the key; strings and atoms owned by the record
  uintptr_t keyB;
  uintptr_t keyC;
};

// The tail of a node wrapper (kind 4).
struct WrapperNodeTail {
  const char* elementName;  // the element's static name text (NUL-terminated), 0 for none
  CellRef attributeMap;     // the wrapper of the element's NamedNodeMap, 0 until made
};

// The tail of a collection wrapper (kinds 256 and 512): the collection code
// keeps its walk here.
struct WrapperCollectionTail {
  int32_t position;        // index of the cached read position (cell `cachedItem`)
  uint16_t code;           // COLLECTION_*
  CellRef items;           // first cell of the chain of items handed out, 0 none
  uintptr_t word;          // the collection's own word
  CellRef walkNode;        // where the walk stands; the owner's node after a reset
  int32_t walkEdge;        // 1 entered, 0 left
  int32_t count;           // cells in the item chain
  CellRef lastItem;        // last cell of the chain, 0 none
  CellRef cachedItem;      // the cell at `position`, 0 none: reads start at the first cell
  const char* memberName;  // the defining member's name (static text), or null
  CellRef prevCollection;  // the table's list of collection wrappers (so a reset
  CellRef nextCollection;  // visits only those, not every wrapper), 0 at either end
};

// One cell of a collection's item chain.
struct WrapperItemCell {
  JsObject object;  // an item handed out (no lock: the collection's marks keep it)
  CellRef next;     // next cell, 0 at the end
};

// Bytes of the record of a kind: the head and its tail.
int32_t Bind_WrapperSize(int kind);

enum : int32_t { WRAPPER_BUCKETS = 33 };

// Everything the script host shares among its tables: the host class records
// and the hooks into the engine side, and the list of every live table.
struct WrapperHost {
  const JsClassOps* hostOps;         // the class record of host objects
  const JsClassOps* constructorOps;  // the class record of host constructors
  // The document record a frame shows, or null when it holds none.
  DocumentRecord* (*frameDocument)(void* context, FrameRecord* frame);
  // 1 while the frame is still loading its document, or a load-URL message
  // for it waits in the engine's queue.
  int (*frameLoading)(void* context, FrameRecord* frame);
  void* hookContext;     // first argument of the hooks
  WrapperTable* tables;  // every live table, newest first
  // A node of the frame's page that nothing can reach any more (its
  // subtree lost its last object while out of the document): what the page
  // keeps for it goes. Null: nothing to tell.
  void (*nodeGone)(void* context, FrameRecord* frame, CellRef node);
};

// One page environment's wrapper table.
struct OwnerRootMemo;

struct WrapperTable {
  CellPool pool;                       // wrapper records, generations and item cells
  WrapperHost* host;                   // shared with every table of the host
  void* owner;                         // the page environment that embeds the table
  ScriptRuntime* runtime;              // the script runtime
  FrameRecord* frame;                  // the frame whose window this environment serves, or null
  CellRef generations;                 // newest DocGeneration first, 0 none
  CellRef buckets[WRAPPER_BUCKETS];    // hash chains of wrapper records (until grown)
  CellRef* grownBuckets;               // the chains once the table has grown (Mem_Alloc), or null
  int32_t grownCount;                  // chains in grownBuckets
  CellRef collections;                 // the collection wrappers, newest first, 0 none
  int32_t count;                       // wrapper records in the table
  WrapperTable* next;                  // next table of the host
  OwnerRootMemo* ownerRoots;           // subtree tops met by the running collection (new), or null
};

// ---- The table ----

void Bind_InitWrapperHost(WrapperHost* host);
// Sets up an empty table and links it into the host; 1, or 0 (nothing made).
int Bind_InitWrapperTable(WrapperTable* table, WrapperHost* host, ScriptRuntime* runtime,
                          void* owner);
// Tears the table down: every wrapped object is neutralised (finalizer runs
// only for method functions), every wrapper released and freed, the pool
// freed, the table unlinked from its host and its frame cleared.
void Bind_TermWrapperTable(WrapperTable* table);

// The record behind a reference (unlocked: valid until the heap allocates).
WrapperRecord* Bind_WrapperAt(const WrapperTable* table, CellRef wrapper);
DocGeneration* Bind_GenerationAt(const WrapperTable* table, CellRef generation);
// The key's record, or 0.
CellRef Bind_FindWrapper(const WrapperTable* table, const WrapperKey* key);

// ---- Generations ----

// The newest generation of `frame` that is not destroyed, or 0.
CellRef Bind_FindGeneration(const WrapperTable* table, const FrameRecord* frame);
// A new generation of `frame` at the head of the list, or 0 (no memory).
CellRef Bind_PushGeneration(WrapperTable* table, FrameRecord* frame);

// ---- Host objects ----

// A new object of the host class (the constructor class when the flag is
// set) carrying the table and the HostKind, locked once; 0 on lack of memory
// (the running script is then aborted).
JsObject Bind_NewHostObject(ScriptContext* context, WrapperTable* table, int32_t kind,
                            int constructor_flag);
// 1 when the object's class is one of the host's two host classes.
int Bind_IsHostObject(ScriptRuntime* runtime, JsObject object);
// The host fields of a host object (0 for other objects).
WrapperTable* Bind_ObjectTable(ScriptRuntime* runtime, JsObject object);
CellRef Bind_ObjectWrapper(ScriptRuntime* runtime, JsObject object);
CellRef Bind_ObjectGeneration(ScriptRuntime* runtime, JsObject object);
int32_t Bind_ObjectKind(ScriptRuntime* runtime, JsObject object);
// The frame of the object's generation, or null.
FrameRecord* Bind_ObjectFrame(ScriptRuntime* runtime, JsObject object);
// 1 for a host object whose generation is neither destroyed nor left, or,
// once left, a window or window collection. Constructors are never live.
int Bind_IsLiveHostObject(ScriptRuntime* runtime, JsObject object);

// ---- Making wrappers ----

// Finds the key, or makes a new host object for it (HostKind `kind`, the
// constructor class when the flag is set) and a record of `size` bytes. The
// key's string and atom references are the caller's: on a find they are
// released, on a make they move into the record. The object's generation is
// `generation` (kinds other than 1). `out` (when given) becomes the object,
// or undefined on failure; a failure leaves nothing half-made in the table,
// releases the key and aborts the running script. Answers the object or 0.
JsObject Bind_GetOrCreateWrapper(WrapperTable* table, ScriptContext* context,
                                 const WrapperKey* key, CellRef generation, int32_t size,
                                 int32_t kind, int constructor_flag, JsValue* out);

// The window object of `frame` in this table. With a global object (the
// environment's creation) the global object itself becomes that window.
// With take_frame set the table's frame becomes `frame`. 1, or 0 (aborted).
int Bind_WrapWindow(WrapperTable* table, ScriptContext* context, JsObject global, JsValue* out,
                    FrameRecord* frame, int take_frame);
// The object of a node of the generation's document; kind -1 takes the
// kind from the node (Text for text nodes, the element's interface, Element
// when it has none). 1, or 0 (no document, or aborted).
int Bind_WrapNode(WrapperTable* table, ScriptContext* context, CellRef generation, CellRef node,
                  int as_document, int32_t kind, JsValue* out);
int Bind_WrapConstructor(WrapperTable* table, ScriptContext* context, int32_t kind, JsValue* out);
// The function object of a binding method, made once per table and name:
// `make` creates it (locked once) when the table has none. 1, or 0.
int Bind_WrapMethod(WrapperTable* table, ScriptContext* context, const char* name,
                    JsObject (*make)(ScriptContext* context, void* data), void* data,
                    JsValue* out);
// Objects owned by another object (style, current style: variant 0, 1).
int Bind_WrapOwned(WrapperTable* table, ScriptContext* context, JsObject owner, int variant,
                   int32_t kind, JsValue* out);
// An attribute of an owner; takes over one reference on each string.
int Bind_WrapAttribute(WrapperTable* table, ScriptContext* context, JsObject owner,
                       ScriptString name, ScriptString value, JsValue* out);
int Bind_WrapPropertyValue(WrapperTable* table, ScriptContext* context, JsObject owner,
                           const void* property, int32_t kind, JsValue* out);
// A collection defined by a member (its name picks the walk code) with a tag
// or name text; a named collection takes over one reference on its atom.
int Bind_WrapCollection(WrapperTable* table, ScriptContext* context, JsObject owner,
                        const void* member, const char* member_name, const void* text,
                        int32_t kind, JsValue* out);
int Bind_WrapNamedCollection(WrapperTable* table, ScriptContext* context, JsObject owner,
                             const void* member, const char* member_name, StrAtom name,
                             int32_t kind, JsValue* out);
// The NamedNodeMap of an element object of this table, made on first use
// and remembered with the element, whose marks then keep it. 1, or 0 (not
// an element of this table, or aborted).
int Bind_WrapAttributeMap(WrapperTable* table, ScriptContext* context, JsObject element,
                          const void* member, JsValue* out);
int Bind_WrapIndexedItem(WrapperTable* table, ScriptContext* context, JsObject owner,
                         int32_t index, int32_t kind, JsValue* out);
// The walk code of a collection-defining member name.
uint16_t Bind_CollectionCode(const char* member_name);
// Adds an item at the end of a collection's cached chain (count and last
// cell kept); 1, or 0 (no memory).
int Bind_CacheCollectionItem(WrapperTable* table, CellRef collection, JsObject item);

// ---- Windows and documents across navigation ----

// A window object (kind 11) whose generation was left but not destroyed is
// moved to a new generation of the same frame. 1, or 0 (no memory).
int Bind_RefreshWindowGeneration(ScriptRuntime* runtime, JsObject object);
// The object that a live window or HTMLDocument object made for a page its
// frame has since replaced stands for (the current page's own), or the
// object itself.
JsObject Bind_ResolveHostObject(ScriptRuntime* runtime, JsObject object);
// The document object of a window object's frame: null when the generation
// is destroyed or the frame holds nothing and loads nothing (0); the
// HTMLDocument object (0, or -6); -2 with the script's suspend flag set
// while the frame is still loading.
int32_t Bind_FrameDocument(WrapperTable* table, ScriptContext* context, JsObject window,
                           int as_document, int32_t kind, JsValue* out);

// ---- The collector (the host-object class's finalize, keep-alive and trace) ----

// Frees the object's wrapper. For a node of the table's own page whose
// object goes (so the node is out of the document and nothing reaches its
// subtree), the subtree goes too: the other node objects of it are
// neutralised, their wrappers freed, the host's nodeGone hook hears of each
// node, and once the document has ended the subtree leaves the document
// store.
void Bind_HostFinalize(ScriptRuntime* runtime, JsObject object);
// 1 keeps a live object without references: windows, collections and the
// like always; nodes (and the styles and attributes of elements) while the
// node is in its document or busy there, or while no document of the host
// has content yet.
int Bind_HostKeepAlive(ScriptRuntime* runtime, JsObject object);
// Marks what a live object stands on: owned objects, attributes, property
// values and items their owner; collections their owner and cached items;
// an element its attribute map; a node out of the document one other
// wrapped node of its subtree, so that the marks form a ring over it.
void Bind_HostMarkRelated(ScriptRuntime* runtime, JsObject object);

// ---- Engine notices (module operations 3, 4 and 5) over every table ----

// Every generation of `frame` is flagged left, or left and destroyed.
void Bind_NoteFrameLeft(WrapperHost* host, FrameRecord* frame, int destroyed);
// *answer 0 when some table has a plain node wrapper of `node` for a
// generation of `frame` that is not left; else 1.
void Bind_IsNodeReferenced(WrapperHost* host, FrameRecord* frame, CellRef node, int* answer);
// Every NodeList and HTMLCollection of tables with a generation of `frame`
// that is not left restarts its walk and drops its cached items.
void Bind_ResetLiveCollections(WrapperHost* host, FrameRecord* frame);
