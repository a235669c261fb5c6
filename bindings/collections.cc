// Live collections and Attr objects.
#include "bindings/collections.h"

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/tree_store.h"
#include "bindings/element_props.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "markup/attr_decode.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/runtime.h"

namespace {

// The fill state of an attribute map (its collection word).
enum : uintptr_t {
  kMapUnfilled = 0,  // made, not yet filled from the document attributes
  kMapFilled = 1,    // filled once; later document attributes are not seen
};

// A tag filter that matches every element.
constexpr int32_t kEveryTag = -2;
// A tag filter naming no HTML tag: matches nothing.
constexpr int32_t kNoTag = -3;

// ---- Records ----

WrapperRecord* RecordOf(WrapperTable* table, CellRef ref) { return Bind_WrapperAt(table, ref); }

WrapperCollectionTail* TailOf(WrapperTable* table, CellRef ref) {
  return reinterpret_cast<WrapperCollectionTail*>(reinterpret_cast<uint8_t*>(RecordOf(table, ref)) +
                                                  sizeof(WrapperRecord));
}

WrapperItemCell* CellAt(WrapperTable* table, CellRef ref) {
  return reinterpret_cast<WrapperItemCell*>(Coll_CellPeek(&table->pool, ref) +
                                            table->pool.header_size);
}

bool IsCollectionKind(uint32_t kind) {
  return kind == WRAP_COLLECTION || kind == WRAP_NAMED_COLLECTION;
}

// The table and wrapper of a collection object, or false.
bool CollectionOf(ScriptRuntime* runtime, JsObject object, WrapperTable** table, CellRef* ref) {
  *table = Bind_ObjectTable(runtime, object);
  *ref = Bind_ObjectWrapper(runtime, object);
  return *table != nullptr && *ref != 0 && IsCollectionKind(RecordOf(*table, *ref)->kind);
}

// The wrapper of an Attr object, or 0.
CellRef AttrWrapper(ScriptRuntime* runtime, JsObject attr, WrapperTable** table) {
  *table = Bind_ObjectTable(runtime, attr);
  CellRef ref = Bind_ObjectWrapper(runtime, attr);
  if (*table == nullptr || ref == 0 || RecordOf(*table, ref)->kind != WRAP_ATTRIBUTE) return 0;
  return ref;
}

// ---- The walk ----

DomTree* TreeOf(DocumentRecord* document) { return &document->tree; }

const TreeLinks* LinksOf(const DomTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}

// One step of a document-order walk of `owner`'s subtree: entering a node,
// then its children, then leaving it. False once the owner has been left.
bool Step(const DomTree* tree, CellRef owner, CellRef* node, int32_t* edge) {
  const TreeLinks* links = LinksOf(tree, *node);
  if (*edge == 1) {
    if (links->first_child != 0) {
      *node = links->first_child;
    } else {
      *edge = 0;
    }
    return true;
  }
  if (*node == owner) return false;
  if (links->next != 0) {
    *node = links->next;
    *edge = 1;
  } else {
    *node = links->parent;
    *edge = 0;
  }
  return *node != 0;
}

// Where the parser stands: the next walk event it has not made yet; node 0
// when the document is built (or was built by hand).
struct ParseLimit {
  CellRef node;
  int32_t edge;
};

ParseLimit LimitOf(DomTree* tree) {
  ParseLimit limit;
  Doc_ParsePosition(tree, &limit.node, &limit.edge);
  if (tree->flags & DOM_TREE_COMPLETE) limit.node = 0;
  return limit;
}

bool AtLimit(const ParseLimit& limit, CellRef node, int32_t edge) {
  return limit.node != 0 && limit.node == node && limit.edge == edge;
}

// 1 when the parser has finished the subtree of `node` (so a walk may jump
// to its end).
bool SubtreeComplete(DomTree* tree, const ParseLimit& limit, CellRef node) {
  return limit.node == 0 || !Doc_IsAncestorOrSelf(tree, node, limit.node);
}

// What a collection looks for.
struct Matcher {
  int32_t code;            // COLLECTION_* or BIND_MATCH_ATTRIBUTE
  CellRef owner;           // the root of the walk
  int32_t tag;             // code 2: the tag id, kEveryTag or kNoTag
  const char* attribute;   // code 0: the attribute's name
  const char* text;        // codes 0, 1 and 4: the value the attribute must have
  int32_t length;          // bytes of text
  bool has_text;           // code 4: a filter is given
  bool links;              // code 2: the "links" member
  bool applets;            // code 2: the "applets" member
};

bool AttributeEquals(DomTree* tree, CellRef node, const char* name, const char* text,
                     int32_t length) {
  int32_t offset = 0, n = 0;
  if (!Doc_GetAttribute(tree, node, name, Str_Length(name), -1, &offset, &n)) return false;
  if (n != length) return false;
  return n == 0 || std::memcmp(Doc_TextBase(tree) + offset, text, size_t(n)) == 0;
}

bool HasAttribute(DomTree* tree, CellRef node, const char* name) {
  int32_t offset = 0, n = 0;
  return Doc_GetAttribute(tree, node, name, Str_Length(name), -1, &offset, &n) != 0;
}

bool IsHtmlElement(DomTree* tree, CellRef node) {
  const uint32_t kind = Doc_NodeKind(tree, node);
  return (kind == DOM_KIND_ELEMENT || kind == DOM_KIND_NAMED) && Doc_HtmlTagOf(tree, node) >= 0;
}

bool IsControlTag(int32_t tag) {
  return tag == HTML_TAG_INPUT || tag == HTML_TAG_BUTTON || tag == HTML_TAG_SELECT ||
         tag == HTML_TAG_TEXTAREA;
}

// Rows (code 6) and cells (code 7) of nested tables sit below a row or cell
// of the collection's own: those are never items.
bool IsRowOrCellTag(int32_t code, int32_t tag) {
  if (code == COLLECTION_ROWS) return tag == HTML_TAG_TR;
  return tag == HTML_TAG_TD || tag == HTML_TAG_TH;
}

bool InsideOwnTablePart(DomTree* tree, const Matcher& m, CellRef node) {
  for (CellRef n = LinksOf(tree, node)->parent; n != 0 && n != m.owner;
       n = LinksOf(tree, n)->parent) {
    if (IsRowOrCellTag(m.code, Doc_HtmlTagOf(tree, n))) return true;
  }
  return false;
}

bool Matches(DomTree* tree, const Matcher& m, CellRef node) {
  if (node == m.owner) return false;
  switch (m.code) {
    case COLLECTION_CHILD_NODES:
      return LinksOf(tree, node)->parent == m.owner;
    case COLLECTION_CHILDREN:
      return LinksOf(tree, node)->parent == m.owner &&
             Doc_NodeKind(tree, node) == DOM_KIND_ELEMENT;
    default:
      break;
  }
  if (!IsHtmlElement(tree, node)) return false;
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  switch (m.code) {
    case BIND_MATCH_ATTRIBUTE:
      return AttributeEquals(tree, node, m.attribute, m.text, m.length);
    case COLLECTION_BY_NAME:
      return AttributeEquals(tree, node, "name", m.text, m.length);
    case COLLECTION_ELEMENTS:
      if (!IsControlTag(tag)) return false;
      return !m.has_text || AttributeEquals(tree, node, "name", m.text, m.length) ||
             AttributeEquals(tree, node, "id", m.text, m.length);
    case COLLECTION_ROWS:
    case COLLECTION_CELLS:
      return IsRowOrCellTag(m.code, tag) && !InsideOwnTablePart(tree, m, node);
    default:
      if (m.links) return (tag == HTML_TAG_A || tag == HTML_TAG_AREA) && HasAttribute(tree, node, "href");
      if (m.applets) return tag == HTML_TAG_APPLET || tag == HTML_TAG_OBJECT;
      return m.tag == kEveryTag || tag == m.tag;
  }
}

// Whether a walk may jump over the subtree of a node it just matched: the
// items of these codes are never found below another item.
bool SkipsMatchedSubtree(int32_t code) {
  return code == COLLECTION_CHILD_NODES || code == COLLECTION_CHILDREN || code == COLLECTION_ROWS ||
         code == COLLECTION_CELLS;
}

// The next match after the walker (which then stands on it), or 0 when the
// walk reached the parser's position (the walker stops before it) or the
// end of its scope (the walker stands on the owner's end).
CellRef NextMatch(DomTree* tree, const Matcher& m, const ParseLimit& limit, CellRef* node,
                  int32_t* edge) {
  for (;;) {
    CellRef n = *node;
    int32_t e = *edge;
    // A matched item whose subtree holds no items is passed over whole.
    if (e == 1 && n != m.owner && SkipsMatchedSubtree(m.code) && Matches(tree, m, n) &&
        SubtreeComplete(tree, limit, n)) {
      e = 0;
    }
    if (!Step(tree, m.owner, &n, &e)) {
      *node = m.owner;
      *edge = 0;
      return 0;
    }
    if (AtLimit(limit, n, e)) return 0;
    *node = n;
    *edge = e;
    if (e != 1) continue;
    if (m.code == COLLECTION_ELEMENTS && Doc_HtmlTagOf(tree, n) == HTML_TAG_END_FORM) {
      *node = m.owner;  // the form's scope ends at its end marker
      *edge = 0;
      return 0;
    }
    if (Matches(tree, m, n)) return n;
  }
}

// The matcher of a collection wrapper.
Matcher MatcherOf(WrapperTable* table, CellRef ref, CellRef owner_node) {
  const WrapperRecord* record = RecordOf(table, ref);
  const WrapperCollectionTail* tail = TailOf(table, ref);
  Matcher m = {};
  m.code = tail->code;
  m.owner = owner_node;
  m.tag = kEveryTag;
  const char* text = nullptr;
  if (record->kind == WRAP_NAMED_COLLECTION) {
    auto atom = reinterpret_cast<StrAtom>(record->keyC);
    if (atom != nullptr) {
      text = Str_AtomText(atom);
      m.length = Str_AtomLength(atom);
    }
  } else if (record->keyC != 0) {
    text = reinterpret_cast<const char*>(record->keyC);
    m.length = Str_Length(text);
  }
  m.text = text;
  m.has_text = text != nullptr;
  if (m.code == COLLECTION_OTHER) {
    const char* member = tail->memberName;
    m.links = member != nullptr && std::strcmp(member, "links") == 0;
    m.applets = member != nullptr && std::strcmp(member, "applets") == 0;
    if (text != nullptr && !(m.length == 1 && text[0] == '*')) {
      const HtmlElementInfo* info = Doc_LookupHtmlTag(text, m.length);
      m.tag = info != nullptr ? Doc_NameId(info) : kNoTag;
      if (m.tag < 0) m.tag = kNoTag;
    }
  }
  return m;
}

// ---- Attribute maps ----

// The private key of attribute maps made before the DOM module names its
// "attributes" property.
const char kAttributesMember[] = "attributes";

const void* AttributesMember(PageScriptEnv* env) {
  if (env != nullptr && env->host != nullptr) {
    for (int32_t i = 0; i < env->host->bindings.count; ++i) {
      const BindingModule* module = env->host->bindings.modules[i];
      if (module == nullptr || module->index != BIND_MODULE_DOM) continue;
      PropertyHandler handler = nullptr;
      BindingName name = {};
      if (const PropertyRecord* record =
              module->findProperty(module, kAttributesMember, 10, &handler, &name)) {
        return record;
      }
    }
  }
  return kAttributesMember;
}

// The element's map wrapper when one was made, else 0.
CellRef ExistingMap(WrapperTable* table, ScriptRuntime* runtime, JsObject element) {
  const CellRef wrapper = Bind_ObjectWrapper(runtime, element);
  if (Bind_ObjectTable(runtime, element) != table || wrapper == 0) return 0;
  const WrapperRecord* record = RecordOf(table, wrapper);
  if (record->kind != WRAP_NODE) return 0;
  const auto* tail = reinterpret_cast<const WrapperNodeTail*>(
      reinterpret_cast<const uint8_t*>(record) + sizeof(WrapperRecord));
  const CellRef map = tail->attributeMap;
  if (map == 0) return 0;
  const WrapperRecord* map_record = RecordOf(table, map);
  if (map_record->kind != WRAP_COLLECTION || map_record->keyA != uintptr_t(uint32_t(element)))
    return 0;
  return map;
}

// Script strings of a name and a value; false (both released) on lack of memory.
bool NewStrings(const char* name, int32_t name_length, const char* value, int32_t value_length,
                ScriptString* out_name, ScriptString* out_value) {
  *out_name = Js_NewString(name, name_length);
  *out_value = *out_name != nullptr ? Js_NewString(value, value_length) : nullptr;
  if (*out_value != nullptr) return true;
  if (*out_name != nullptr) Js_AddStringRef(*out_name, -1);
  *out_name = nullptr;
  return false;
}

// A new Attr of the element appended to the map's chain; 0 after ending the
// script.
JsObject AppendAttr(WrapperTable* table, ScriptContext* context, CellRef map, JsObject element,
                    const char* name, int32_t name_length, const char* value,
                    int32_t value_length) {
  ScriptString name_string, value_string;
  if (!NewStrings(name, name_length, value, value_length, &name_string, &value_string)) {
    Js_AbortScript(context);
    return 0;
  }
  JsValue out;
  if (!Bind_WrapAttribute(table, context, element, name_string, value_string, &out)) return 0;
  if (!Bind_CacheCollectionItem(table, map, out.word)) {
    Js_AbortScript(context);
    return 0;
  }
  return out.word;
}

// Fills a map from the element's document attributes on its first use.
// false after ending the script.
bool FillMap(WrapperTable* table, ScriptContext* context, CellRef map) {
  if (TailOf(table, map)->word == kMapFilled) return true;
  TailOf(table, map)->word = kMapFilled;
  const JsObject element = static_cast<JsObject>(RecordOf(table, map)->keyA);
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!Bind_ObjectDocumentAndNode(table->runtime, element, &document, &node) || node == 0)
    return true;
  DomTree* tree = TreeOf(document);
  const CellRef list = Doc_NodeAttrList(tree, node);
  if (list == 0) return true;
  // The entries are read one at a time: making an Attr may move the tree's
  // records, so nothing of the list is held across it.
  const int32_t charset = tree->textCharset;
  for (int32_t i = 0;; ++i) {
    AttrList* attrs = Doc_AttrListAt(tree, list);
    if (i >= attrs->count) break;
    AttrEntry entry = Doc_AttrEntries(attrs)[i];
    NameText name = {};
    if (!Doc_NameRefIsSet(&entry.name) || !Doc_NameRefGetText(&entry.name, 0, &name)) continue;
    // Copies outside the engine heap: making the Attr moves its blocks.
    const std::string name_copy(name.text, size_t(name.length));
    Doc_NameRefReleaseText(&entry.name, 0);
    std::string value;
    if (entry.valueOffset >= 0)
      value.assign(Doc_TextBase(tree) + entry.valueOffset, size_t(entry.valueLength));
    if (value.find('&') != std::string::npos) {
      // Values are stored as written: references are expanded for scripts.
      StrBuf decoded = Doc_DecodeAttrToStrBuf(value.data(), int32_t(value.size()), nullptr,
                                              charset, charset, 0);
      if (decoded == nullptr) {
        Js_AbortScript(context);
        return false;
      }
      value.assign(static_cast<const char*>(*decoded), size_t(Str_BufLength(decoded)));
      Mem_FreeBuffer(decoded);
    }
    const JsObject attr =
        AppendAttr(table, context, map, element, name_copy.data(), int32_t(name_copy.size()),
                   value.data(), int32_t(value.size()));
    if (attr == 0) return false;
  }
  return true;
}

// The map of an element, made and filled as needed; 0 after ending the
// script or for an object that is no element of a table.
CellRef MapOf(PageScriptEnv* env, ScriptContext* context, JsObject element) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = Bind_ObjectTable(runtime, element);
  if (table == nullptr) return 0;
  CellRef map = ExistingMap(table, runtime, element);
  if (map == 0) {
    JsValue out;
    if (!Bind_ElementAttrMap(env, context, element, &out)) return 0;
    map = Bind_ObjectWrapper(runtime, out.word);
  }
  return FillMap(table, context, map) ? map : 0;
}

bool NameEquals(ScriptString string, const char* name, int32_t length) {
  return Js_StringLength(string) == length &&
         (length == 0 || std::memcmp(Js_StringText(string), name, size_t(length)) == 0);
}

// The cell of the map's Attr named `name`, and the cell before it.
CellRef FindAttrCell(WrapperTable* table, CellRef map, const char* name, int32_t length,
                     CellRef* before) {
  *before = 0;
  for (CellRef cell = TailOf(table, map)->items; cell != 0;) {
    const WrapperItemCell* item = CellAt(table, cell);
    WrapperTable* attr_table = nullptr;
    const CellRef attr = AttrWrapper(table->runtime, item->object, &attr_table);
    if (attr != 0) {
      auto string = reinterpret_cast<ScriptString>(RecordOf(attr_table, attr)->keyB);
      if (string != nullptr && NameEquals(string, name, length)) return cell;
    }
    *before = cell;
    cell = item->next;
  }
  return 0;
}

// The item at `index` of a chain, read from the cached position when that
// is not past it; the cache moves to the answer.
CellRef ItemCellAt(WrapperTable* table, CellRef ref, int32_t index) {
  WrapperCollectionTail* tail = TailOf(table, ref);
  if (index < 0 || index >= tail->count) return 0;
  CellRef cell = tail->items;
  int32_t at = 0;
  if (tail->cachedItem != 0 && tail->position <= index) {
    cell = tail->cachedItem;
    at = tail->position;
  }
  while (cell != 0 && at < index) {
    cell = CellAt(table, cell)->next;
    ++at;
  }
  if (cell != 0) {
    tail->cachedItem = cell;
    tail->position = at;
  }
  return cell;
}

}  // namespace

int Bind_ObjectDocumentAndNode(ScriptRuntime* runtime, JsObject object, DocumentRecord** document,
                               CellRef* node) {
  *node = 0;
  if (!Bind_ObjectDocument(runtime, object, document)) return 0;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef ref = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || ref == 0) return 1;
  const WrapperRecord* record = RecordOf(table, ref);
  if (record->kind == WRAP_NODE) {
    *node = static_cast<CellRef>(record->keyB);
    return 1;
  }
  switch (record->kind) {
    case WRAP_OWNED:
    case WRAP_ATTRIBUTE:
    case WRAP_PROPERTY_VALUE:
    case WRAP_COLLECTION:
    case WRAP_NAMED_COLLECTION:
    case WRAP_INDEXED_ITEM: {
      const auto owner = static_cast<JsObject>(record->keyA);
      WrapperTable* owner_table = Bind_ObjectTable(runtime, owner);
      const CellRef owner_ref = Bind_ObjectWrapper(runtime, owner);
      if (owner_table != nullptr && owner_ref != 0 &&
          RecordOf(owner_table, owner_ref)->kind == WRAP_NODE)
        *node = static_cast<CellRef>(RecordOf(owner_table, owner_ref)->keyB);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- Collections ----

int32_t Bind_RefreshCollection(PageScriptEnv*, ScriptContext* context, JsObject collection) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = nullptr;
  CellRef ref = 0;
  if (!CollectionOf(runtime, collection, &table, &ref)) return BIND_BAD_INPUT;
  if (Bind_ObjectKind(runtime, collection) == HOST_KIND_NAMED_NODE_MAP) {
    return FillMap(table, context, ref) ? BIND_OK : BIND_NO_MEMORY;
  }
  DocumentRecord* document = nullptr;
  CellRef owner = 0;
  if (!Bind_ObjectDocumentAndNode(runtime, collection, &document, &owner) || owner == 0)
    return BIND_OK;
  DomTree* tree = TreeOf(document);
  CellRef node = TailOf(table, ref)->walkNode;
  int32_t edge = TailOf(table, ref)->walkEdge;
  if (node == 0 || (node == owner && edge == 0)) return BIND_OK;  // the walk is over
  const ParseLimit limit = LimitOf(tree);
  {
    CellRef n = node;
    int32_t e = edge;
    if (Step(tree, owner, &n, &e) && AtLimit(limit, n, e)) return BIND_OK;  // nothing new yet
  }
  if (Bind_IsDocumentBusy(document, owner)) {
    Js_SuspendNative(context);
    return BIND_WAIT;
  }
  // A named collection's filter text is an atom: locked, so that the walk
  // may read it while node objects are made.
  const MemHandle filter = RecordOf(table, ref)->kind == WRAP_NAMED_COLLECTION
                               ? reinterpret_cast<MemHandle>(RecordOf(table, ref)->keyC)
                               : nullptr;
  if (filter != nullptr) Mem_LockBuffer(filter);
  const Matcher matcher = MatcherOf(table, ref, owner);
  const CellRef generation = RecordOf(table, ref)->generation;
  int32_t result = BIND_OK;
  for (;;) {
    const CellRef found = NextMatch(tree, matcher, limit, &node, &edge);
    if (found == 0) break;
    JsValue item;
    if (!Bind_WrapNode(table, context, generation, found, 0, -1, &item)) {
      Js_AbortScript(context);
      result = BIND_NO_MEMORY;
      break;
    }
    if (!Bind_CacheCollectionItem(table, ref, item.word)) {
      Js_AbortScript(context);
      result = BIND_NO_MEMORY;
      break;
    }
  }
  if (filter != nullptr) Mem_UnlockBuffer(filter);
  WrapperCollectionTail* tail = TailOf(table, ref);
  tail->walkNode = node;
  tail->walkEdge = edge;
  return result;
}

int32_t Bind_CollectionItem(PageScriptEnv* env, ScriptContext* context, JsObject collection,
                            int32_t mode, int32_t* index, const char* name, int32_t length,
                            JsObject* item) {
  ScriptRuntime* runtime = context->runtime;
  const JsObject wanted = mode == BIND_ITEM_INDEX_OF ? *item : 0;
  *item = 0;
  WrapperTable* table = nullptr;
  CellRef ref = 0;
  if (!CollectionOf(runtime, collection, &table, &ref)) return BIND_BAD_INPUT;
  const int32_t refreshed = Bind_RefreshCollection(env, context, collection);
  if (refreshed != BIND_OK) return refreshed;
  switch (mode) {
    case BIND_ITEM_COUNT:
      *index = TailOf(table, ref)->count;
      return BIND_OK;
    case BIND_ITEM_AT:
      if (CellRef cell = ItemCellAt(table, ref, *index)) *item = CellAt(table, cell)->object;
      return BIND_OK;
    case BIND_ITEM_INDEX_OF: {
      int32_t at = 0;
      *index = -1;
      for (CellRef cell = TailOf(table, ref)->items; cell != 0; ++at) {
        const WrapperItemCell* c = CellAt(table, cell);
        if (c->object == wanted) {
          *index = at;
          *item = wanted;
          break;
        }
        cell = c->next;
      }
      return BIND_OK;
    }
    case BIND_ITEM_BY_ID:
    case BIND_ITEM_BY_NAME: {
      DocumentRecord* document = nullptr;
      CellRef owner = 0;
      if (!Bind_ObjectDocumentAndNode(runtime, collection, &document, &owner)) return BIND_OK;
      DomTree* tree = TreeOf(document);
      const char* attribute = mode == BIND_ITEM_BY_ID ? "id" : "name";
      for (CellRef cell = TailOf(table, ref)->items; cell != 0;) {
        const WrapperItemCell* c = CellAt(table, cell);
        DocumentRecord* item_document = nullptr;
        CellRef node = 0;
        if (Bind_ObjectDocumentAndNode(runtime, c->object, &item_document, &node) && node != 0 &&
            item_document == document && IsHtmlElement(tree, node) &&
            AttributeEquals(tree, node, attribute, name, length)) {
          *item = c->object;
          break;
        }
        cell = c->next;
      }
      return BIND_OK;
    }
    default:
      return BIND_BAD_INPUT;
  }
}

int32_t Bind_FindFirstMatch(PageScriptEnv*, ScriptContext* context, JsObject root, int32_t code,
                            const char* text, const char* value, int32_t length, JsObject* out) {
  ScriptRuntime* runtime = context->runtime;
  *out = 0;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!Bind_ObjectDocumentAndNode(runtime, root, &document, &node) || node == 0) return BIND_OK;
  if (Bind_IsDocumentBusy(document, node)) {
    Js_SuspendNative(context);
    return BIND_WAIT;
  }
  DomTree* tree = TreeOf(document);
  Matcher m = {};
  m.code = code;
  m.owner = node;
  m.tag = kEveryTag;
  m.attribute = text;
  m.text = value;
  m.length = length;
  m.has_text = value != nullptr;
  if (code == COLLECTION_BY_NAME) {
    m.text = text;
    m.length = text != nullptr ? Str_Length(text) : 0;
    m.has_text = text != nullptr;
  } else if (code == COLLECTION_OTHER && text != nullptr &&
             !(text[0] == '*' && text[1] == 0)) {
    const HtmlElementInfo* info = Doc_LookupHtmlTag(text, Str_Length(text));
    m.tag = info != nullptr && Doc_NameId(info) >= 0 ? Doc_NameId(info) : kNoTag;
  } else if (code == BIND_MATCH_ATTRIBUTE && text == nullptr) {
    return BIND_OK;
  }
  int32_t edge = 1;
  const CellRef found = NextMatch(tree, m, LimitOf(tree), &node, &edge);
  if (found == 0) return BIND_OK;
  WrapperTable* table = Bind_ObjectTable(runtime, root);
  JsValue item;
  if (!Bind_WrapNode(table, context, Bind_ObjectGeneration(runtime, root), found, 0, -1, &item)) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  *out = item.word;
  return BIND_OK;
}

// ---- Attribute maps and Attr objects ----

int Bind_ElementAttrMap(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = Bind_ObjectTable(runtime, element);
  if (table == nullptr) {
    *out = Js_Undefined();
    return 0;
  }
  if (CellRef map = ExistingMap(table, runtime, element)) {
    *out = Js_ObjectValue(runtime, RecordOf(table, map)->object);
    return 1;
  }
  return Bind_WrapAttributeMap(table, context, element, AttributesMember(env), out);
}

JsObject Bind_AttrMapLookup(PageScriptEnv*, ScriptContext* context, JsObject map, int32_t mode,
                            int32_t* index, const char* name, int32_t length) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = nullptr;
  CellRef ref = 0;
  if (!CollectionOf(runtime, map, &table, &ref) ||
      Bind_ObjectKind(runtime, map) != HOST_KIND_NAMED_NODE_MAP)
    return 0;
  if (!FillMap(table, context, ref)) return 0;
  switch (mode) {
    case BIND_ITEM_COUNT:
      *index = TailOf(table, ref)->count;
      return 0;
    case BIND_ITEM_AT: {
      const CellRef cell = ItemCellAt(table, ref, *index);
      return cell != 0 ? CellAt(table, cell)->object : 0;
    }
    case BIND_ITEM_BY_NAME: {
      CellRef before = 0;
      const CellRef cell = FindAttrCell(table, ref, name, length, &before);
      return cell != 0 ? CellAt(table, cell)->object : 0;
    }
    default:
      return 0;
  }
}

namespace {

// The element's attribute map and the cell of its Attr named `name` (0 when
// none; *before the cell ahead of it). False when the element has no map
// (not an element, or the script ended).
bool FindElementAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                     const char* name, int32_t length, WrapperTable** table, CellRef* map,
                     CellRef* cell, CellRef* before) {
  *map = MapOf(env, context, element);
  if (*map == 0) return false;
  *table = Bind_ObjectTable(context->runtime, element);
  *cell = FindAttrCell(*table, *map, name, length, before);
  return true;
}

}  // namespace

JsObject Bind_FindAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                             const char* name, int32_t length) {
  WrapperTable* table = nullptr;
  CellRef map = 0, cell = 0, before = 0;
  if (!FindElementAttr(env, context, element, name, length, &table, &map, &cell, &before)) return 0;
  return cell != 0 ? CellAt(table, cell)->object : 0;
}

JsObject Bind_AddAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                            const char* name, int32_t name_length, const char* value,
                            int32_t value_length) {
  WrapperTable* table = nullptr;
  CellRef map = 0, cell = 0, before = 0;
  if (!FindElementAttr(env, context, element, name, name_length, &table, &map, &cell, &before))
    return 0;
  if (cell == 0) return AppendAttr(table, context, map, element, name, name_length, value, value_length);
  const JsObject attr = CellAt(table, cell)->object;
  ScriptString string = Js_NewString(value, value_length);
  if (string == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  JsValue text;
  Js_MakeStringValue(&text, string);
  const int done = Bind_AttrValue(env, context, attr, &text, BIND_MODE_PUT, 0);
  Js_DropUnownedString(&text);
  return done ? attr : 0;
}

int Bind_RemoveAttrObject(PageScriptEnv* env, ScriptContext* context, JsObject element,
                          const char* name, int32_t length) {
  WrapperTable* table = nullptr;
  CellRef map = 0, cell = 0, before = 0;
  if (!FindElementAttr(env, context, element, name, length, &table, &map, &cell, &before) ||
      cell == 0)
    return 0;
  const CellRef next = CellAt(table, cell)->next;
  WrapperCollectionTail* tail = TailOf(table, map);
  if (before != 0) {
    CellAt(table, before)->next = next;
  } else {
    tail->items = next;
  }
  if (tail->lastItem == cell) tail->lastItem = before;
  --tail->count;
  tail->cachedItem = 0;
  tail->position = 0;
  Coll_CellFree(&table->pool, cell);
  return 1;
}

int Bind_AttrName(PageScriptEnv* env, JsObject attr, JsValue* result) {
  *result = Js_Undefined();
  if (env == nullptr) return 0;
  WrapperTable* table = nullptr;
  const CellRef ref = AttrWrapper(env->runtime, attr, &table);
  if (ref == 0) return 0;
  auto name = reinterpret_cast<ScriptString>(RecordOf(table, ref)->keyB);
  if (name == nullptr) return 0;
  result->tag = JS_TAG_STRING;  // borrowed, as a host get answers
  result->word = Js_StringLength(name);
  result->string = name;
  return 1;
}
