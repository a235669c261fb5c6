// Live collections and Attr objects: how a NodeList or HTMLCollection
// (childNodes, children, all, forms, images, links, elements, options, rows,
// cells, getElementsByTagName, getElementsByName ...) finds its items in the
// document, grows while the page is parsed, and is read by index, id, name
// or identity; and the NamedNodeMap of Attr objects behind `attributes`.
//
// A collection is a host object whose wrapper (bindings/wrappers.h) keeps
// the walk: the owner whose subtree it covers, the walk code its defining
// member chose, the chain of items found so far and the tree position where
// the next search starts. Between resets of the page's collections
// (Bind_ResetLiveCollections) a collection only grows, never past the
// parser's position; the items are read through a cached position, so that
// reading c[i] for rising i costs the same for every item.
//
// An Attr object (HostKind HOST_KIND_ATTR) holds its owner element object,
// its name and its value as script strings. An element's attribute map is
// filled from the document attributes on its first use; attributes the
// document gains later are not seen until the map is made again (the
// element's object is collected and wrapped anew), while writes through the
// element property bodies (bindings/element_props.h) are.
//
// Does not: make the collection objects (the wrapper table does, keyed by
// their owner and member), decide which member yields which collection (the
// property handlers do), or raise exceptions.
//
// Texts passed in (names, values, filters) must not move while a call runs:
// static, fixed (Mem_Alloc) or locked bytes, since making objects allocates.
//
// Results: 0 done, -2 the document is busy (the native call is marked to run
// again, Js_SuspendNative), -6 out of memory (the script has been ended).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "script/value.h"

struct PageScriptEnv;
struct ScriptContext;
struct ScriptRuntime;
struct DocumentRecord;

// Modes of Bind_CollectionItem (and, 0, 1 and 3, of Bind_AttrMapLookup).
enum : int32_t {
  BIND_ITEM_COUNT = 0,     // the item count, into *index
  BIND_ITEM_AT = 1,        // the item at *index
  BIND_ITEM_BY_ID = 2,     // the first item whose "id" attribute equals the name
  BIND_ITEM_BY_NAME = 3,   // the first item whose "name" attribute equals the name
  BIND_ITEM_INDEX_OF = 4,  // the index of the object *item, into *index (-1 when absent)
};

// Match codes of Bind_FindFirstMatch beyond the collection walk codes
// (COLLECTION_* of bindings/wrappers.h).
enum : int32_t {
  BIND_MATCH_ATTRIBUTE = 0,  // elements whose named attribute has the given value
};

// The document a host object's frame shows and the object's node: the
// wrapper's node for node objects, else the node of the object's owner. 1
// when the frame holds a document (*node may be 0), else 0.
int Bind_ObjectDocumentAndNode(ScriptRuntime* runtime, JsObject object, DocumentRecord** document,
                               CellRef* node);

// ---- Collections ----

// Reads a collection. `name` (`length` bytes) is the id or name of modes 2
// and 3. A missing item answers 0 with *item 0. For mode 4 *item is the
// object asked about on entry.
int32_t Bind_CollectionItem(PageScriptEnv* env, ScriptContext* context, JsObject collection,
                            int32_t mode, int32_t* index, const char* name, int32_t length,
                            JsObject* item);
// Brings the collection's items up to the parser's position (nothing when
// its owner has no document any more). 0, -2, -6.
int32_t Bind_RefreshCollection(PageScriptEnv* env, ScriptContext* context, JsObject collection);
// The first node below `root` (in document order, the root excluded) that
// matches: code BIND_MATCH_ATTRIBUTE elements whose attribute `text` equals
// `value`; a COLLECTION_* code as that collection would, with `text` its tag
// name filter (null: every element) or, for COLLECTION_BY_NAME, the name.
// *out is its object, or 0 when none. 0, -2, -6.
int32_t Bind_FindFirstMatch(PageScriptEnv* env, ScriptContext* context, JsObject root,
                            int32_t code, const char* text, const char* value, int32_t length,
                            JsObject* out);

// ---- Attribute maps and Attr objects ----

// The element's NamedNodeMap (the object of its "attributes"), made on first
// use. 1, or 0 (not an element, or ended).
int Bind_ElementAttrMap(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        JsValue* out);
// Reads a NamedNodeMap: mode 0 the count into *index, 1 the Attr at *index,
// 3 the Attr named `name` (`length` bytes, exact bytes). The Attr or 0.
JsObject Bind_AttrMapLookup(PageScriptEnv* env, ScriptContext* context, JsObject map,
                            int32_t mode, int32_t* index, const char* name, int32_t length);
// The element's Attr object named `name`, or 0.
JsObject Bind_FindAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                             const char* name, int32_t length);
// A new Attr (name, value) appended to the element's map; an Attr of that
// name already there has its value replaced instead. The Attr, or 0 (ended).
JsObject Bind_AddAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                            const char* name, int32_t name_length, const char* value,
                            int32_t value_length);
// Takes the element's Attr named `name` out of its map: 1 removed, 0 none.
int Bind_RemoveAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                          const char* name, int32_t length);
// `result` becomes the Attr's name string, borrowed as a host get answers
// (the caller copies it to keep it). 1, or 0 for an object that is no Attr.
int Bind_AttrName(PageScriptEnv* env, JsObject attr, JsValue* result);
