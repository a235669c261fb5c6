// The wrapper table and host object lifetime (see wrappers.h).
#include "bindings/wrappers.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "base/tree_store.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/script_text.h"
#include "markup/vocabulary.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/runtime.h"

namespace {

// Class numbers of the two host classes whose objects carry host fields.
enum : intptr_t { HOST_CLASS_OBJECT = 13, HOST_CLASS_CONSTRUCTOR = 14 };

// The node and collection tails start this many bytes into a payload. InsertRecord also takes it
// as the least size of a record, so the head fields fit even when a caller asks for less.
constexpr int32_t kHeadSize = static_cast<int32_t>(sizeof(WrapperRecord));

// Gives the cell's bytes after the pool's own header. It does not test for ref 0, so callers check
// the ref first. Records, generations and item cells all live in this one pool and differ just in
// the type the payload is read as.
uint8_t* Payload(const WrapperTable* table, CellRef ref) {
  return Coll_CellPeek(&table->pool, ref) + table->pool.header_size;
}

// Valid for WRAP_NODE records alone: Bind_WrapperSize reserves the tail for that kind, and nothing
// here checks it. On a record of a smaller kind the pointer would lie past the end of its cell.
WrapperNodeTail* NodeTail(const WrapperTable* table, CellRef ref) {
  return reinterpret_cast<WrapperNodeTail*>(Payload(table, ref) + kHeadSize);
}

// Valid for the two kinds IsCollection names. The kind must be known before the call, since other
// records have different bytes, or none, at this place.
WrapperCollectionTail* CollectionTail(const WrapperTable* table, CellRef ref) {
  return reinterpret_cast<WrapperCollectionTail*>(Payload(table, ref) + kHeadSize);
}

// An item cell has no record head, so its fields start at the payload itself.
WrapperItemCell* ItemAt(const WrapperTable* table, CellRef ref) {
  return reinterpret_cast<WrapperItemCell*>(Payload(table, ref));
}

// A page's node objects share kind and generation: their node joins the
// hash, else every node lookup would walk one chain holding them all (and
// rereading a long collection after a reset would grow with its square).
// Other kinds keep to kind and first key, since some compare their second
// key by content.
int32_t HashOf(uint32_t kind, uintptr_t key_a, uintptr_t key_b, int32_t chains) {
  // Example: with kind + key_a = 100, key_b = 48 and 17 chains, a node gives 48 ^ 3 ^ 0 = 51, and
  // 151 % 17 = chain 15. Whatever goes into the sum must not change while a record is linked, or
  // Unlink and Bind_FindWrapper would look in another chain.
  uintptr_t h = kind + key_a;
  if (kind == WRAP_NODE) h += key_b ^ (key_b >> 4) ^ (key_b >> 9);
  // The remainder is taken unsigned, so a sum that wraps still gives an index from 0 to chains -
  // 1.
  return static_cast<int32_t>(h % static_cast<uintptr_t>(chains));
}

// The array inside the table serves until GrowChains first succeeds. This count and the array that
// Chains picks depend on the same test, so an index made from one fits the other.
int32_t ChainCount(const WrapperTable* table) {
  return table->grownBuckets != nullptr ? table->grownCount : WRAPPER_BUCKETS;
}

CellRef* Chains(WrapperTable* table) {
  return table->grownBuckets != nullptr ? table->grownBuckets : table->buckets;
}

const CellRef* Chains(const WrapperTable* table) {
  return table->grownBuckets != nullptr ? table->grownBuckets : table->buckets;
}

// Gives the address of the chain's head rather than its value, so that callers can put a record in
// front or unlink the first one through it.
CellRef* ChainOf(WrapperTable* table, uint32_t kind, uintptr_t key_a, uintptr_t key_b) {
  return &Chains(table)[HashOf(kind, key_a, key_b, ChainCount(table))];
}

// Records of these kinds have a WrapperCollectionTail and are also on the table's `collections`
// list; code that adds, removes or releases a record asks here whether that second part applies.
bool IsCollection(uint32_t kind) {
  return kind == WRAP_COLLECTION || kind == WRAP_NAMED_COLLECTION;
}

// Strings of attribute keys compare by content; a missing value string
// equals only another missing one.
bool SameString(uintptr_t a, uintptr_t b) {
  if (a == b) return true;
  if (a == 0 || b == 0) return false;
  return Js_StringEquals(reinterpret_cast<ScriptString>(a), reinterpret_cast<ScriptString>(b)) != 0;
}

// Decides whether a record is the one a key asks for. Kind, variant and first key must be equal
// for every kind; how much of the other two key words counts depends on the kind.
bool Matches(const WrapperRecord* record, const WrapperKey* key) {
  if (record->kind != key->kind || record->variant != key->variant) return false;
  if (record->keyA != key->keyA) return false;
  switch (key->kind) {
    // The first key says it all for these three. For a method it is the address of the name, so
    // the same text at another address counts as another method.
    case WRAP_METHOD:
    case WRAP_CONSTRUCTOR:
    case WRAP_OWNED:
      return true;
    case WRAP_ATTRIBUTE:
      return SameString(record->keyB, key->keyB) && SameString(record->keyC, key->keyC);
    // Both words are compared as they stand, not by content: a plain collection's text by its
    // address, a named one's name by its atom.
    case WRAP_COLLECTION:
    case WRAP_NAMED_COLLECTION:
      return record->keyB == key->keyB && record->keyC == key->keyC;
    default:
      return record->keyB == key->keyB;
  }
}

// Drops the references a key (or a record's key words) holds.
void ReleaseKeyWords(uint32_t kind, uintptr_t key_b, uintptr_t key_c) {
  // Attribute keys hold a reference to the name string and one to the value string, and a named
  // collection's key holds one to its name atom. The words of other kinds are object numbers, cell
  // refs or borrowed pointers with nothing to drop.
  if (kind == WRAP_ATTRIBUTE) {
    if (key_b != 0) Js_AddStringRef(reinterpret_cast<ScriptString>(key_b), -1);
    if (key_c != 0) Js_AddStringRef(reinterpret_cast<ScriptString>(key_c), -1);
  } else if (kind == WRAP_NAMED_COLLECTION && key_c != 0) {
    Str_AtomRelease(reinterpret_cast<StrAtom>(key_c));
  }
}

// Reads `next` before the cell goes back to the pool. The item objects are left alone, because the
// chain holds no lock on them; Bind_HostMarkRelated is what keeps them alive.
void FreeItems(WrapperTable* table, CellRef first) {
  while (first != 0) {
    CellRef next = ItemAt(table, first)->next;
    Coll_CellFree(&table->pool, first);
    first = next;
  }
}

// Method functions and constructors are kept by their wrapper's lock: the
// constructor class has no finalizer that would let its wrapper go, so a
// collected constructor would leave the table naming a freed object.
bool HoldsLock(uint32_t kind) {
  return kind == WRAP_METHOD || kind == WRAP_CONSTRUCTOR;
}

// Releases what a record owns: its key's references, a collection's item
// chain and a method wrapper's lock on its function.
void ReleaseRecord(WrapperTable* table, CellRef ref) {
  WrapperRecord* record = Bind_WrapperAt(table, ref);
  const uint32_t kind = record->kind;
  const JsObject object = record->object;
  ReleaseKeyWords(kind, record->keyB, record->keyC);
  // With the key words zeroed the references cannot be dropped twice. Attribute and collection
  // keys can no longer be matched afterwards, so the record must be out of its chain by now.
  record->keyB = record->keyC = 0;
  if (IsCollection(kind)) {
    WrapperCollectionTail* tail = CollectionTail(table, ref);
    // The tail is emptied before the cells are freed, so it does not name a freed item cell at any
    // time.
    CellRef items = tail->items;
    tail->items = 0;
    tail->lastItem = tail->cachedItem = 0;
    tail->count = tail->position = 0;
    FreeItems(table, items);
  }
  if (HoldsLock(kind) && object != 0) Js_AdjustLock(table->runtime, object, -1);
}

// Adds a collection wrapper to the front of the table's list of them.
void LinkCollection(WrapperTable* table, CellRef ref) {
  WrapperCollectionTail* tail = CollectionTail(table, ref);
  tail->prevCollection = 0;
  tail->nextCollection = table->collections;
  // The former first collection must learn its new predecessor; without this, UnlinkCollection
  // would take it for the head of the list and cut off those in front of it.
  if (table->collections != 0) CollectionTail(table, table->collections)->prevCollection = ref;
  table->collections = ref;
}

// No predecessor means the record is the head, so the table's own field is moved on instead. Both
// neighbours are fixed before the record's links are cleared, since they are found through those
// links.
void UnlinkCollection(WrapperTable* table, CellRef ref) {
  WrapperCollectionTail* tail = CollectionTail(table, ref);
  if (tail->prevCollection != 0) {
    CollectionTail(table, tail->prevCollection)->nextCollection = tail->nextCollection;
  } else {
    table->collections = tail->nextCollection;
  }
  if (tail->nextCollection != 0)
    CollectionTail(table, tail->nextCollection)->prevCollection = tail->prevCollection;
  tail->prevCollection = tail->nextCollection = 0;
}

// Takes a record out of its bucket chain (and a collection out of the
// table's list); 1 when it was there.
int Unlink(WrapperTable* table, CellRef ref) {
  WrapperRecord* record = Bind_WrapperAt(table, ref);
  // `link` points at the place that holds a ref, first the chain's head and then a record's
  // `next`. Removing the first record and one further along is therefore the same single store.
  CellRef* link = ChainOf(table, record->kind, record->keyA, record->keyB);
  const CellRef next = record->next;
  while (*link != 0) {
    if (*link == ref) {
      *link = next;
      --table->count;
      if (IsCollection(record->kind)) UnlinkCollection(table, ref);
      return 1;
    }
    link = &Bind_WrapperAt(table, *link)->next;
  }
  // A record that is not in its chain changes nothing: the count and the list of collections stay
  // as they were.
  return 0;
}

// Ends a record entirely, but not its object, whose host fields may still hold the freed ref.
// Callers see to that: Bind_HostFinalize clears the fields beforehand, DropDetachedSubtree resets
// the object right after.
void RemoveRecord(WrapperTable* table, CellRef ref) {
  Unlink(table, ref);  // first: the chain is found from the key
  ReleaseRecord(table, ref);
  Coll_CellFree(&table->pool, ref);
}

// A page makes thousands of node objects: more chains keep every lookup
// short. Without the memory the table keeps its chains, only slower.
void GrowChains(WrapperTable* table) {
  const int32_t old_count = ChainCount(table);
  // Example: 17 chains become 137, and InsertRecord asks for this when the 69th record comes in,
  // as 69 > 4 * 17. The new count is odd, so refs that are multiples of a power of two still
  // spread over the chains.
  const int32_t new_count = old_count * 8 + 1;
  auto* grown = static_cast<CellRef*>(
      Mem_AllocZeroed(new_count * static_cast<int32_t>(sizeof(CellRef))));
  if (grown == nullptr) return;
  CellRef* old_chains = Chains(table);
  for (int32_t i = 0; i < old_count; ++i) {
    for (CellRef ref = old_chains[i]; ref != 0;) {
      WrapperRecord* record = Bind_WrapperAt(table, ref);
      // `next` is about to be overwritten with the new chain's head, so the rest of the old chain
      // is remembered first. Records are relinked, not copied: their refs, which the objects hold,
      // stay valid.
      const CellRef next = record->next;
      CellRef* head = &grown[HashOf(record->kind, record->keyA, record->keyB, new_count)];
      record->next = *head;
      *head = ref;
      ref = next;
    }
    old_chains[i] = 0;
  }
  // At the first growth there is no earlier grown array and the pointer is null; the array inside
  // the table is not freed. Pointer and count change together, after all records have moved.
  Mem_Free(table->grownBuckets);
  table->grownBuckets = grown;
  table->grownCount = new_count;
}

// A new record for a key (its references move in), linked; 0 on lack of
// memory (the key untouched).
CellRef InsertRecord(WrapperTable* table, const WrapperKey* key, JsObject object,
                     CellRef generation, int32_t size) {
  if (size < kHeadSize) size = kHeadSize;
  // The cell comes zeroed, so a new node has no attribute map and a new collection has no items
  // and no cached position without further setup.
  CellRef ref = Coll_CellNewZeroed(&table->pool, size);
  if (ref == 0) return 0;
  WrapperRecord* record = Bind_WrapperAt(table, ref);
  record->kind = key->kind;
  record->variant = key->variant;
  record->object = object;
  record->generation = generation;
  record->keyA = key->keyA;
  record->keyB = key->keyB;
  record->keyC = key->keyC;
  CellRef* head = ChainOf(table, key->kind, key->keyA, key->keyB);
  record->next = *head;
  *head = ref;
  // The record is counted and linked before the chains may grow, because GrowChains moves just
  // what it finds in them. Growth starts at an average of more than four records a chain.
  ++table->count;
  if (IsCollection(key->kind)) LinkCollection(table, ref);
  if (table->count > 4 * ChainCount(table)) GrowChains(table);
  return ref;
}

// Stores the two words that lead from an object back to its record; Bind_ObjectTable and
// Bind_ObjectWrapper read them. Wrapper 0 stands for an object that has a table but no record,
// which the finalizer and the liveness test treat as having nothing behind it.
void SetHostFields(ScriptRuntime* runtime, JsObject object, WrapperTable* table, CellRef wrapper) {
  JsValue value = Js_Undefined();
  value.word = static_cast<int32_t>(wrapper);  // the wrapper's CellRef, bit for bit
  value.native = table;                        // the table, in the pointer word
  Js_SetInternalValue(runtime, object, &value);
}

// The common end of failed wrapper calls: the result is undefined and the script is aborted. Both
// pointers may be null, for callers that want no value or have no context to end.
void Fail(ScriptContext* context, JsValue* out) {
  if (out != nullptr) *out = Js_Undefined();
  if (context != nullptr) Js_AbortScript(context);
}

void SetOut(ScriptRuntime* runtime, JsValue* out, JsObject object) {
  if (out != nullptr) *out = Js_ObjectValue(runtime, object);
}

// Answers null for a null frame, for a host without the hook and for a frame that shows no
// document at the moment. The document is asked for at each use, since a frame's document changes
// with navigation.
DocumentRecord* FrameDocument(const WrapperHost* host, FrameRecord* frame) {
  if (frame == nullptr || host->frameDocument == nullptr) return nullptr;
  return host->frameDocument(host->hookContext, frame);
}

CellRef FirstChild(const DomTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node)->first_child;
}

// The next node after `node` in document order within the subtree of `top`,
// or 0 at its end.
CellRef NextInSubtree(const DomTree* tree, CellRef top, CellRef node) {
  // Example: a top with children A and B, where A has a child A1, gives A, A1, B, then 0. From A1
  // the climb goes to A and takes its sibling B. The climb stops on reaching the top, before the
  // top's own siblings are looked at.
  if (CellRef child = FirstChild(tree, node)) return child;
  while (node != 0 && node != top) {
    const TreeLinks* links = Coll_TreeLinks(&tree->store, node);
    if (links->next != 0) return links->next;
    node = links->parent;
  }
  return 0;
}

// 1 when some table's frame shows a document with at least one child node:
// until then nothing is known to be out of a document, and every wrapped
// object is kept.
bool AnyDocumentHasContent(const WrapperHost* host) {
  for (const WrapperTable* t = host->tables; t != nullptr; t = t->next) {
    DocumentRecord* document = FrameDocument(host, t->frame);
    if (document == nullptr) continue;
    CellRef root = document->tree.store.root;
    if (root != 0 && FirstChild(&document->tree, root) != 0) return true;
  }
  return false;
}

// The table that serves `frame` as its own window, or null.
WrapperTable* TableOfFrame(const WrapperHost* host, const FrameRecord* frame) {
  for (WrapperTable* t = host->tables; t != nullptr; t = t->next) {
    // Tables start with a null frame until Bind_WrapWindow gives them one, so a null argument must
    // not match them.
    if (t->frame == frame && frame != nullptr) return t;
  }
  return nullptr;
}

// The newest generation of `frame` in the table with none of the flags, or 0.
CellRef NewestGeneration(const WrapperTable* table, const FrameRecord* frame, uint32_t excluded) {
  // Bind_PushGeneration adds at the front, so the first match is the newest. One flag out of
  // `excluded` is enough to pass a generation over.
  for (CellRef g = table->generations; g != 0;) {
    const DocGeneration* generation = Bind_GenerationAt(table, g);
    if (generation->frame == frame && !(generation->flags & excluded)) return g;
    g = generation->next;
  }
  return 0;
}

// Testing DOC_GEN_LEFT covers destroyed frames too, because Bind_NoteFrameLeft sets both flags for
// them. Bind_FindGeneration differs: it also returns a generation that was left but not destroyed.
CellRef LiveGeneration(const WrapperTable* table, const FrameRecord* frame) {
  return NewestGeneration(table, frame, DOC_GEN_LEFT);
}

bool HasLiveGeneration(const WrapperTable* table, const FrameRecord* frame) {
  return LiveGeneration(table, frame) != 0;
}

// The generation is part of the key, so a node of an earlier document with the same ref is not
// mistaken for this one.
CellRef NodeWrapper(const WrapperTable* table, CellRef generation, CellRef node, uint16_t variant) {
  WrapperKey key = {WRAP_NODE, variant, generation, node, 0};
  return Bind_FindWrapper(table, &key);
}

// The node of an owner object when it is a node wrapper, else 0.
CellRef OwnerNode(ScriptRuntime* runtime, JsObject owner) {
  // The owner's own table is asked, which need not be the table the caller works on.
  WrapperTable* table = Bind_ObjectTable(runtime, owner);
  CellRef ref = Bind_ObjectWrapper(runtime, owner);
  if (table == nullptr || ref == 0) return 0;
  const WrapperRecord* record = Bind_WrapperAt(table, ref);
  return record->kind == WRAP_NODE ? static_cast<CellRef>(record->keyB) : 0;
}

// The document and node a keep-alive or mark decision is about: the node
// itself for node wrappers, the owner's node for owned objects and
// attributes; 0 for other kinds.
CellRef SubjectNode(ScriptRuntime* runtime, const WrapperRecord* record) {
  if (record->kind == WRAP_NODE) return static_cast<CellRef>(record->keyB);
  if (record->kind == WRAP_OWNED || record->kind == WRAP_ATTRIBUTE) {
    return OwnerNode(runtime, static_cast<JsObject>(record->keyA));
  }
  return 0;
}

}  // namespace

// The subtree tops a collection has found. Marking asks for the top of
// every wrapped node's subtree, and a deep detached chain would be climbed
// once per wrapper; the tree does not change while the heap is marked, so
// each climb stops at the first node an earlier one passed.
struct OwnerRootMemo {
  int32_t collection = -1;                   // the collection the answers belong to
  const DomTree* tree = nullptr;             // the tree they were found in
  std::unordered_map<CellRef, CellRef> top;  // node strictly below its top -> Doc_OwnerRoot
  std::vector<CellRef> path;                 // the nodes of the current climb
};

namespace {

// Doc_OwnerRoot, remembered while a collection runs.
CellRef OwnerRootOf(WrapperTable* table, const DomTree* tree, CellRef node) {
  const JsHeap& heap = table->runtime->heap;
  // The remembered tops hold just while the tree stands still, so outside a collection the
  // question goes straight to Doc_OwnerRoot.
  if (!heap.collecting || node == 0) return Doc_OwnerRoot(tree, node);
  try {
    // Made at first need and kept for later collections; Bind_TermWrapperTable deletes it.
    if (table->ownerRoots == nullptr) table->ownerRoots = new OwnerRootMemo;
    OwnerRootMemo& memo = *table->ownerRoots;
    // Answers of an earlier collection or of another document's tree are thrown away, since the
    // same refs may by then have other tops.
    if (memo.collection != heap.collections || memo.tree != tree) {
      memo.top.clear();
      memo.collection = heap.collections;
      memo.tree = tree;
    }
    memo.path.clear();
    CellRef n = node;
    CellRef found = 0;
    for (;;) {
      // Example: in a detached chain T, A, B, C a climb from C notes T as the top of all the nodes
      // it passed. A later question about B is then answered here at the first step instead of by
      // another climb.
      auto known = memo.top.find(n);
      if (known != memo.top.end()) {
        found = known->second;
        break;
      }
      const CellRef parent = Coll_TreeLinks(&tree->store, n)->parent;
      if (parent == 0) {
        // A detached subtree's top is the holder's child it lies under.
        found = n == tree->holder && !memo.path.empty() ? memo.path.back() : n;
        break;
      }
      memo.path.push_back(n);
      n = parent;
    }
    // Each node passed on the way gets the answer, not just the one asked about; that is what
    // keeps the cost of many wrappers in one deep subtree down.
    for (CellRef below : memo.path) memo.top[below] = found;
    return found;
  } catch (const std::bad_alloc&) {
    // Without memory for the memo the answer is still right, only slower. The exception must not
    // leave this function, which runs in the midst of marking.
    return Doc_OwnerRoot(tree, node);
  }
}

bool InDocumentTree(WrapperTable* table, const DomTree* tree, CellRef node) {
  return OwnerRootOf(table, tree, node) == tree->store.root;
}

// The object of another wrapped node of the detached subtree that holds
// `node`: the first after it in document order, else the first from the
// subtree's top down to it. The marks so form a ring over the subtree.
JsObject NextWrappedInSubtree(const WrapperTable* table, CellRef generation, const DomTree* tree,
                              CellRef top, CellRef node) {
  // Example: with T and B wrapped in a subtree T, A, B, asking from T gives B. Asking from B finds
  // nothing after it, so the second loop starts over at the top and gives T. A node that is the
  // only wrapped one gets 0.
  for (CellRef n = NextInSubtree(tree, top, node); n != 0; n = NextInSubtree(tree, top, n)) {
    if (CellRef w = NodeWrapper(table, generation, n, WRAP_NODE_PLAIN)) {
      return Bind_WrapperAt(table, w)->object;
    }
  }
  for (CellRef n = top; n != 0 && n != node; n = NextInSubtree(tree, top, n)) {
    if (CellRef w = NodeWrapper(table, generation, n, WRAP_NODE_PLAIN)) {
      return Bind_WrapperAt(table, w)->object;
    }
  }
  return 0;
}

// Picks the host kind from the node itself when the caller gives none. Elements take the interface
// their element info names, and the general element kind when there is no info or it names no
// interface.
int32_t NodeKindOf(const DomTree* tree, CellRef node, int as_document) {
  if (as_document) return HOST_KIND_HTML_DOCUMENT;
  switch (Doc_NodeKind(const_cast<DomTree*>(tree), node)) {
    case DOM_KIND_TEXT:
      return HOST_KIND_TEXT;
    case DOM_KIND_ELEMENT:
    case DOM_KIND_NAMED: {
      const HtmlElementInfo* info = Doc_HtmlNodeInfo(tree, node);
      return info != nullptr && info->dom_interface != 0 ? static_cast<int32_t>(info->dom_interface)
                                                         : HOST_KIND_ELEMENT;
    }
    default:
      return HOST_KIND_NODE;
  }
}

// The static name text of an HTML element, or 0.
const char* ElementNameOf(const DomTree* tree, CellRef node) {
  if (Doc_NodeKind(const_cast<DomTree*>(tree), node) != DOM_KIND_ELEMENT) return nullptr;
  NameText text = {nullptr, 0};
  const HtmlElementInfo* info = Doc_HtmlElementInfo(Doc_NodePayload(tree, node), &text);
  // Elements without a known name get null rather than a text, which Bind_WrapNode then stores as
  // the element's name.
  if (info == nullptr || info == &kHtmlUnknownElement || Doc_NameId(info) < 0) return nullptr;
  return text.text;
}

// Drops the detached subtree of a node whose object the collector frees:
// the other wrapped nodes of the subtree lose their objects and wrappers,
// and the subtree leaves the document store once the document has ended.
void DropDetachedSubtree(WrapperTable* table, CellRef self, CellRef generation,
                         FrameRecord* frame, CellRef node) {
  ScriptRuntime* runtime = table->runtime;
  DocumentRecord* document = FrameDocument(table->host, frame);
  if (document == nullptr) return;
  DomTree* tree = &document->tree;
  // Asks Doc_OwnerRoot directly, not the collection's memo: the memo relies on an unchanging tree,
  // and this function may take nodes out of it.
  const CellRef top = Doc_OwnerRoot(tree, node);
  if (top == 0 || top == tree->store.root) return;  // still in the document: nothing to drop
  for (CellRef n = top; n != 0; n = NextInSubtree(tree, top, n)) {
    // A node may have two wrappers, one as a plain node and one as a document, and both must go
    // with it.
    static const uint16_t kVariants[] = {WRAP_NODE_PLAIN, WRAP_NODE_AS_DOCUMENT};
    for (uint16_t variant : kVariants) {
      CellRef w = NodeWrapper(table, generation, n, variant);
      if (w == 0 || w == self) continue;
      // The object is read first because RemoveRecord frees the cell it is stored in.
      JsObject object = Bind_WrapperAt(table, w)->object;
      RemoveRecord(table, w);
      if (object != 0) Js_ResetObject(runtime, object, 0);
    }
    // Nothing reaches the node again, ended document or not: listeners a
    // script gave it before it had a box would wait for one forever.
    if (table->host->nodeGone != nullptr) table->host->nodeGone(table->host->hookContext, frame, n);
  }
  // Comes after the loop, which still needs the tree links of the nodes removed here. The top
  // stands for both ends of the range, so its whole subtree goes at once.
  if (document->flags & DOC_ENDED) Doc_RemoveRange(document, top, top, 1);
}

}  // namespace

int32_t Bind_WrapperSize(int kind) {
  switch (kind) {
    case WRAP_NODE:
      return kHeadSize + static_cast<int32_t>(sizeof(WrapperNodeTail));
    case WRAP_COLLECTION:
    case WRAP_NAMED_COLLECTION:
      return kHeadSize + static_cast<int32_t>(sizeof(WrapperCollectionTail));
    default:
      return kHeadSize;
  }
}

// ---- The table ----

void Bind_InitWrapperHost(WrapperHost* host) {
  // Leaves all hooks null and the list of tables empty. The code here tests the hooks for null
  // before calling them, so a host may leave out the ones it does not serve.
  std::memset(host, 0, sizeof *host);
}

int Bind_InitWrapperTable(WrapperTable* table, WrapperHost* host, ScriptRuntime* runtime,
                          void* owner) {
  std::memset(table, 0, sizeof *table);
  // On failure the table has not been put on the host's list yet, so no engine notice will reach
  // it.
  if (!Coll_CellPoolInitPlain(&table->pool)) return 0;
  table->host = host;
  table->owner = owner;
  table->runtime = runtime;
  table->next = host->tables;
  host->tables = table;
  return 1;
}

// Takes the table down record by record, then the pool, then its place on the host's list. Objects
// that outlive the table are reset here so that none leads back into it.
void Bind_TermWrapperTable(WrapperTable* table) {
  ScriptRuntime* runtime = table->runtime;
  CellRef* chains = Chains(table);
  for (int32_t i = 0, n = ChainCount(table); i < n; ++i) {
    CellRef& head = chains[i];
    while (head != 0) {
      CellRef ref = head;
      WrapperRecord* record = Bind_WrapperAt(table, ref);
      const uint32_t kind = record->kind;
      const JsObject object = record->object;
      // The chain moves on before the object is reset and the cell freed, so the record can no
      // longer be found while it is being taken apart.
      head = record->next;
      --table->count;
      // A method's function is an engine object: it keeps its finalizer.
      // Host objects lose their class first, so theirs finds no wrapper.
      if (object != 0) Js_ResetObject(runtime, object, kind == WRAP_METHOD ? 1 : 0);
      // Comes after the reset: for methods and constructors this drops the wrapper's lock, which
      // until then holds the object.
      ReleaseRecord(table, ref);
      Coll_CellFree(&table->pool, ref);
    }
  }
  // Generations are cells of this pool too, so they need no walk of their own. The refs zeroed
  // below would otherwise name cells that are gone.
  Coll_CellPoolFree(&table->pool);
  delete table->ownerRoots;
  table->ownerRoots = nullptr;
  Mem_Free(table->grownBuckets);
  table->grownBuckets = nullptr;
  table->grownCount = 0;
  table->collections = 0;
  table->generations = 0;
  table->frame = nullptr;
  if (table->host != nullptr) {
    for (WrapperTable** link = &table->host->tables; *link != nullptr; link = &(*link)->next) {
      if (*link == table) {
        *link = table->next;
        break;
      }
    }
  }
  table->next = nullptr;
}

WrapperRecord* Bind_WrapperAt(const WrapperTable* table, CellRef wrapper) {
  return reinterpret_cast<WrapperRecord*>(Payload(table, wrapper));
}

DocGeneration* Bind_GenerationAt(const WrapperTable* table, CellRef generation) {
  return reinterpret_cast<DocGeneration*>(Payload(table, generation));
}

// Takes over none of the key's references, found or not; they stay the caller's to release or to
// pass on.
CellRef Bind_FindWrapper(const WrapperTable* table, const WrapperKey* key) {
  for (CellRef ref = Chains(table)[HashOf(key->kind, key->keyA, key->keyB, ChainCount(table))];
       ref != 0;) {
    const WrapperRecord* record = Bind_WrapperAt(table, ref);
    if (Matches(record, key)) return ref;
    ref = record->next;
  }
  return 0;
}

// ---- Generations ----

CellRef Bind_FindGeneration(const WrapperTable* table, const FrameRecord* frame) {
  // May return a generation whose document has been left. Bind_WrapWindow wants that one, since
  // the existing window object is found under it and refreshed afterwards.
  return NewestGeneration(table, frame, DOC_GEN_DESTROYED);
}

// Starts a new document period of a frame in this table. The cell comes zeroed, so the generation
// has no flags and counts as live; 0 means no memory and an unchanged list.
CellRef Bind_PushGeneration(WrapperTable* table, FrameRecord* frame) {
  CellRef ref = Coll_CellNewZeroed(&table->pool, static_cast<int32_t>(sizeof(DocGeneration)));
  if (ref == 0) return 0;
  DocGeneration* generation = Bind_GenerationAt(table, ref);
  generation->frame = frame;
  generation->next = table->generations;
  table->generations = ref;
  return ref;
}

// ---- Host objects ----

JsObject Bind_NewHostObject(ScriptContext* context, WrapperTable* table, int32_t kind,
                            int constructor_flag) {
  // The new object comes with one lock. Bind_GetOrCreateWrapper drops it once the record exists,
  // or leaves it as the wrapper's lock for a constructor.
  JsObject object = Js_NewObject(context, JS_GEN_YOUNG);
  if (object == 0) return 0;
  ScriptRuntime* runtime = context->runtime;
  Js_SetClassOps(runtime, object,
                 constructor_flag ? table->host->constructorOps : table->host->hostOps);
  // Wrapper 0 until the record is made: should the object end before that, Bind_HostFinalize finds
  // nothing to remove.
  SetHostFields(runtime, object, table, 0);
  Js_ObjectRecord(runtime, object)->class_data = static_cast<int16_t>(kind);
  return object;
}

// Goes by class number, so both host classes count. The other object queries depend on this test,
// because the value words of other objects do not hold a table and a wrapper.
int Bind_IsHostObject(ScriptRuntime* runtime, JsObject object) {
  if (object == 0) return 0;
  const JsClassOps* ops = Js_ObjectRecord(runtime, object)->ops;
  return ops != nullptr && (ops->class_number == HOST_CLASS_OBJECT ||
                            ops->class_number == HOST_CLASS_CONSTRUCTOR);
}

WrapperTable* Bind_ObjectTable(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsHostObject(runtime, object)) return nullptr;
  return static_cast<WrapperTable*>(Js_ObjectRecord(runtime, object)->value.native);
}

CellRef Bind_ObjectWrapper(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsHostObject(runtime, object)) return 0;
  return static_cast<CellRef>(Js_ObjectRecord(runtime, object)->value.word);
}

// Constructors are wrapped with generation 0, so they answer 0 here, have no frame and do not pass
// Bind_IsLiveHostObject.
CellRef Bind_ObjectGeneration(ScriptRuntime* runtime, JsObject object) {
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0) return 0;
  return Bind_WrapperAt(table, wrapper)->generation;
}

int32_t Bind_ObjectKind(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsHostObject(runtime, object)) return 0;
  // The kind is kept in a signed 16-bit field and read back unsigned: 40000 would be stored as
  // -25536 and still come out as 40000.
  return static_cast<uint16_t>(Js_ObjectRecord(runtime, object)->class_data);
}

FrameRecord* Bind_ObjectFrame(ScriptRuntime* runtime, JsObject object) {
  CellRef generation = Bind_ObjectGeneration(runtime, object);
  if (generation == 0) return nullptr;
  return Bind_GenerationAt(Bind_ObjectTable(runtime, object), generation)->frame;
}

int Bind_IsLiveHostObject(ScriptRuntime* runtime, JsObject object) {
  CellRef generation = Bind_ObjectGeneration(runtime, object);
  if (generation == 0) return 0;
  const uint32_t flags = Bind_GenerationAt(Bind_ObjectTable(runtime, object), generation)->flags;
  if (flags & DOC_GEN_DESTROYED) return 0;
  if (!(flags & DOC_GEN_LEFT)) return 1;
  // After a navigation the frame goes on with another document, so its window and window
  // collection stay usable, while nodes and other objects of the left document do not. A destroyed
  // frame was ruled out above for all kinds.
  const int32_t kind = Bind_ObjectKind(runtime, object);
  return kind == HOST_KIND_WINDOW || kind == HOST_KIND_WINDOW_COLLECTION;
}

// ---- Making wrappers ----

JsObject Bind_GetOrCreateWrapper(WrapperTable* table, ScriptContext* context,
                                 const WrapperKey* key, CellRef generation, int32_t size,
                                 int32_t kind, int constructor_flag, JsValue* out) {
  // Takes over the key's references in every outcome: dropped when a wrapper exists, as that
  // record has its own, moved into a new record, or dropped on failure. The caller must not
  // release them again. When a wrapper is found, `kind`, `size` and `generation` are ignored.
  ScriptRuntime* runtime = table->runtime;
  const int32_t least = Bind_WrapperSize(key->kind);  // the kind's tail is always there
  if (size < least) size = least;
  if (CellRef found = Bind_FindWrapper(table, key)) {
    JsObject object = Bind_WrapperAt(table, found)->object;
    ReleaseKeyWords(key->kind, key->keyB, key->keyC);
    SetOut(runtime, out, object);
    return object;
  }
  JsObject object = Bind_NewHostObject(context, table, kind, constructor_flag);
  CellRef ref = object != 0 ? InsertRecord(table, key, object, generation, size) : 0;
  if (ref == 0) {
    // Undoes the half-made object: it is reset first and then loses the lock it was made with,
    // which leaves it to the collector.
    if (object != 0) {
      Js_ResetObject(runtime, object, 0);
      Js_AdjustLock(runtime, object, -1);
    }
    ReleaseKeyWords(key->kind, key->keyB, key->keyC);
    Fail(context, out);
    return 0;
  }
  // From here on the object leads to its record and the record to its object, so its finalizer can
  // remove the record.
  SetHostFields(runtime, object, table, ref);
  if (!HoldsLock(key->kind)) Js_AdjustLock(runtime, object, -1);  // the collector decides

  SetOut(runtime, out, object);
  return object;
}

int Bind_WrapWindow(WrapperTable* table, ScriptContext* context, JsObject global, JsValue* out,
                    FrameRecord* frame, int take_frame) {
  ScriptRuntime* runtime = table->runtime;
  CellRef generation = Bind_FindGeneration(table, frame);
  if (generation == 0) generation = Bind_PushGeneration(table, frame);
  if (generation == 0) {
    Fail(context, out);
    return 0;
  }
  WrapperKey key = {WRAP_WINDOW, 0, reinterpret_cast<uintptr_t>(frame), generation, 0};
  // Set before the window is made and not taken back if that fails. Bind_HostFinalize and
  // TableOfFrame go by this field to tell the table's own page from others.
  if (take_frame) table->frame = frame;
  if (global == 0) {
    JsObject window = Bind_GetOrCreateWrapper(table, context, &key, generation,
                                              Bind_WrapperSize(WRAP_WINDOW), HOST_KIND_WINDOW, 0,
                                              out);
    if (window == 0) return 0;
    // The window found may still carry a generation that was left; it gets a fresh one here so
    // that new wrappers made through it are live.
    if (!Bind_RefreshWindowGeneration(runtime, window)) {
      Fail(context, out);
      return 0;
    }
    return 1;
  }
  // The global object itself becomes the window of its environment.
  CellRef ref = InsertRecord(table, &key, global, generation, Bind_WrapperSize(WRAP_WINDOW));
  if (ref == 0) {
    Fail(context, out);
    return 0;
  }
  // The global is changed only once its record exists, so a failed insert leaves the object as it
  // was. Its lock count is not touched, since it was not made here.
  Js_SetClassOps(runtime, global, table->host->hostOps);
  SetHostFields(runtime, global, table, ref);
  Js_ObjectRecord(runtime, global)->class_data = HOST_KIND_WINDOW;
  SetOut(runtime, out, global);
  return 1;
}

int Bind_WrapNode(WrapperTable* table, ScriptContext* context, CellRef generation, CellRef node,
                  int as_document, int32_t kind, JsValue* out) {
  if (out != nullptr) *out = Js_Undefined();
  // These early returns give 0 with undefined and let the script go on, as does a frame without a
  // document below. A 0 from lack of memory, in contrast, has aborted the script.
  if (generation == 0 || node == 0) return 0;
  DocumentRecord* document =
      FrameDocument(table->host, Bind_GenerationAt(table, generation)->frame);
  if (document == nullptr) return 0;
  const DomTree* tree = &document->tree;
  // A negative kind means the caller leaves the choice to the node; any other is used as given.
  if (kind < 0) kind = NodeKindOf(tree, node, as_document);
  const char* name = ElementNameOf(tree, node);
  const uint16_t variant = as_document ? WRAP_NODE_AS_DOCUMENT : WRAP_NODE_PLAIN;
  WrapperKey key = {WRAP_NODE, variant, generation, node, 0};
  JsObject object = Bind_GetOrCreateWrapper(table, context, &key, generation,
                                            Bind_WrapperSize(WRAP_NODE), kind, 0, out);
  if (object == 0) return 0;
  // Written for a wrapper that was found as well as for a new one, so the stored name follows the
  // latest call.
  NodeTail(table, Bind_ObjectWrapper(table->runtime, object))->elementName = name;
  return 1;
}

// One constructor object per table and kind. It belongs to no document, hence generation 0, and is
// held by the lock its wrapper keeps.
int Bind_WrapConstructor(WrapperTable* table, ScriptContext* context, int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_CONSTRUCTOR, 0, static_cast<uintptr_t>(kind), 0, 0};
  return Bind_GetOrCreateWrapper(table, context, &key, 0, Bind_WrapperSize(WRAP_CONSTRUCTOR), kind,
                                 1, out) != 0;
}

int Bind_WrapMethod(WrapperTable* table, ScriptContext* context, const char* name,
                    JsObject (*make)(ScriptContext* context, void* data), void* data,
                    JsValue* out) {
  ScriptRuntime* runtime = table->runtime;
  WrapperKey key = {WRAP_METHOD, 0, reinterpret_cast<uintptr_t>(name), 0, 0};
  // `make` runs once per name and table: later calls get the same function back, along with
  // whatever a script stored on it. The name's address is the key, so callers must pass the same
  // pointer each time.
  if (CellRef found = Bind_FindWrapper(table, &key)) {
    SetOut(runtime, out, Bind_WrapperAt(table, found)->object);
    return 1;
  }
  JsObject function = make(context, data);  // locked once: that lock becomes the wrapper's
  if (function == 0 || InsertRecord(table, &key, function, 0, Bind_WrapperSize(WRAP_METHOD)) == 0) {
    if (function != 0) Js_AdjustLock(runtime, function, -1);
    Fail(context, out);
    return 0;
  }
  SetOut(runtime, out, function);
  return 1;
}

namespace {

// A wrapper whose object belongs with its owner's document.
JsObject WrapForOwner(WrapperTable* table, ScriptContext* context, const WrapperKey* key,
                      int32_t kind, JsValue* out) {
  // The first key must be the owner object. Its generation is taken over, so the new object stops
  // being live together with its owner when the frame is left.
  const CellRef generation = Bind_ObjectGeneration(table->runtime, static_cast<JsObject>(key->keyA));
  return Bind_GetOrCreateWrapper(table, context, key, generation, Bind_WrapperSize(key->kind), kind,
                                 0, out);
}

// Makes or finds a collection and, when new, gives it its walk code and
// starts its walk at the owner's node.
int WrapCollectionKey(WrapperTable* table, ScriptContext* context, const WrapperKey* key,
                      const char* member_name, int32_t kind, JsValue* out) {
  // Must be asked before WrapForOwner, after which a new and a found wrapper look alike. A
  // collection that existed keeps its items and its place in the walk.
  const bool existed = Bind_FindWrapper(table, key) != 0;
  JsObject object = WrapForOwner(table, context, key, kind, out);
  if (object == 0) return 0;
  if (!existed) {
    WrapperCollectionTail* tail = CollectionTail(table, Bind_ObjectWrapper(table->runtime, object));
    tail->code = Bind_CollectionCode(member_name);
    tail->memberName = member_name;
    // The same starting point that Bind_ResetLiveCollections goes back to. An owner that is not a
    // node wrapper gives 0.
    tail->walkNode = OwnerNode(table->runtime, static_cast<JsObject>(key->keyA));
    tail->walkEdge = 1;
  }
  return 1;
}

}  // namespace

// `variant` tells apart several objects of one owner: variants 0 and 1 of the same owner are two
// wrappers, while asking for 0 twice gives one. It is cut to 16 bits.
int Bind_WrapOwned(WrapperTable* table, ScriptContext* context, JsObject owner, int variant,
                   int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_OWNED, static_cast<uint16_t>(variant), static_cast<uintptr_t>(owner), 0,
                    0};
  return WrapForOwner(table, context, &key, kind, out) != 0;
}

// Takes over one reference each to name and value. Both are part of the key by content, so the
// same name with another value gives another object; either string may be missing.
int Bind_WrapAttribute(WrapperTable* table, ScriptContext* context, JsObject owner,
                       ScriptString name, ScriptString value, JsValue* out) {
  WrapperKey key = {WRAP_ATTRIBUTE, 0, static_cast<uintptr_t>(owner),
                    reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(value)};
  return WrapForOwner(table, context, &key, HOST_KIND_ATTR, out) != 0;
}

// The property is known by its address, so the caller must pass the same pointer for the same
// property to get the same object back.
int Bind_WrapPropertyValue(WrapperTable* table, ScriptContext* context, JsObject owner,
                           const void* property, int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_PROPERTY_VALUE, 0, static_cast<uintptr_t>(owner),
                    reinterpret_cast<uintptr_t>(property), 0};
  return WrapForOwner(table, context, &key, kind, out) != 0;
}

int Bind_WrapCollection(WrapperTable* table, ScriptContext* context, JsObject owner,
                        const void* member, const char* member_name, const void* text,
                        int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_COLLECTION, 0, static_cast<uintptr_t>(owner),
                    reinterpret_cast<uintptr_t>(member), reinterpret_cast<uintptr_t>(text)};
  return WrapCollectionKey(table, context, &key, member_name, kind, out);
}

// Takes over the caller's reference to the name atom whether the collection is found, made or
// fails. The name in the key gives each name its own collection, with its own items and walk.
int Bind_WrapNamedCollection(WrapperTable* table, ScriptContext* context, JsObject owner,
                             const void* member, const char* member_name, StrAtom name,
                             int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_NAMED_COLLECTION, 0, static_cast<uintptr_t>(owner),
                    reinterpret_cast<uintptr_t>(member), reinterpret_cast<uintptr_t>(name)};
  return WrapCollectionKey(table, context, &key, member_name, kind, out);
}

int Bind_WrapAttributeMap(WrapperTable* table, ScriptContext* context, JsObject element,
                          const void* member, JsValue* out) {
  ScriptRuntime* runtime = table->runtime;
  const CellRef element_wrapper = Bind_ObjectWrapper(runtime, element);
  // The map's ref is stored in the element's node tail and counts in this table's pool alone, so
  // the element must be a node wrapper of this very table. Others get undefined, and the script
  // goes on.
  if (Bind_ObjectTable(runtime, element) != table || element_wrapper == 0 ||
      Bind_WrapperAt(table, element_wrapper)->kind != WRAP_NODE) {
    if (out != nullptr) *out = Js_Undefined();
    return 0;
  }
  if (!Bind_WrapCollection(table, context, element, member, "attributes", nullptr,
                           HOST_KIND_NAMED_NODE_MAP, out))
    return 0;
  WrapperKey key = {WRAP_COLLECTION, 0, static_cast<uintptr_t>(element),
                    reinterpret_cast<uintptr_t>(member), 0};
  // Looked up with the key the call above used, whose null text is third key 0. Through this ref
  // Bind_HostMarkRelated keeps the map alive as long as its element.
  NodeTail(table, element_wrapper)->attributeMap = Bind_FindWrapper(table, &key);
  return 1;
}

// The index goes through an unsigned 32-bit value, so -1 becomes key 4294967295 and is not widened
// with its sign.
int Bind_WrapIndexedItem(WrapperTable* table, ScriptContext* context, JsObject owner,
                         int32_t index, int32_t kind, JsValue* out) {
  WrapperKey key = {WRAP_INDEXED_ITEM, 0, static_cast<uintptr_t>(owner),
                    static_cast<uintptr_t>(static_cast<uint32_t>(index)), 0};
  return WrapForOwner(table, context, &key, kind, out) != 0;
}

uint16_t Bind_CollectionCode(const char* member_name) {
  struct Entry {
    const char* name;
    uint16_t code;
  };
  // Several members share a walk: the row index members use the code of `rows`, and `cellIndex`
  // that of `cells`. Names are compared exactly, case included; null and unlisted names give
  // COLLECTION_OTHER.
  static const Entry kCodes[] = {
      {"childNodes", COLLECTION_CHILD_NODES}, {"getElementsByName", COLLECTION_BY_NAME},
      {"elements", COLLECTION_ELEMENTS},      {"children", COLLECTION_CHILDREN},
      {"rows", COLLECTION_ROWS},              {"rowIndex", COLLECTION_ROWS},
      {"sectionRowIndex", COLLECTION_ROWS},   {"cells", COLLECTION_CELLS},
      {"cellIndex", COLLECTION_CELLS},
  };
  if (member_name != nullptr) {
    for (const Entry& entry : kCodes) {
      if (std::strcmp(entry.name, member_name) == 0) return entry.code;
    }
  }
  return COLLECTION_OTHER;
}

// Appends, so the chain keeps the order in which the walk found the items. The object gets no lock
// and lives through the collection's marking. Without memory the answer is 0 and the chain and
// count stay as they were.
int Bind_CacheCollectionItem(WrapperTable* table, CellRef collection, JsObject item) {
  CellRef cell = Coll_CellNewZeroed(&table->pool, static_cast<int32_t>(sizeof(WrapperItemCell)));
  if (cell == 0) return 0;
  ItemAt(table, cell)->object = item;
  WrapperCollectionTail* tail = CollectionTail(table, collection);
  if (tail->lastItem != 0) {
    ItemAt(table, tail->lastItem)->next = cell;
  } else {
    tail->items = cell;
  }
  tail->lastItem = cell;
  ++tail->count;
  return 1;
}

// ---- Windows and documents across navigation ----

int Bind_RefreshWindowGeneration(ScriptRuntime* runtime, JsObject object) {
  if (Bind_ObjectKind(runtime, object) != HOST_KIND_WINDOW) return 1;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0) return 1;
  const CellRef old = Bind_WrapperAt(table, wrapper)->generation;
  if (old == 0) return 1;
  const DocGeneration* generation = Bind_GenerationAt(table, old);
  // Goes on just for a frame that was left but still exists. With neither flag the generation is
  // current; with both the frame is destroyed and the window keeps its old one. Either way the
  // answer is 1, as nothing failed.
  if ((generation->flags & (DOC_GEN_LEFT | DOC_GEN_DESTROYED)) != DOC_GEN_LEFT) return 1;
  const CellRef fresh = Bind_PushGeneration(table, generation->frame);
  if (fresh == 0) return 0;
  WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  record->generation = fresh;
  // The generation is also the window's second key and must follow, or a later Bind_WrapWindow
  // would not find this window and make another. The record can stay in its chain, because HashOf
  // takes in the second key for nodes alone.
  if (record->kind == WRAP_WINDOW) record->keyB = fresh;
  return 1;
}

// Swaps an object made by another page for the one the frame's own page uses, so both see the same
// window or document. This covers windows and HTML documents; other objects, and those without a
// counterpart, come back unchanged. It makes no wrapper.
JsObject Bind_ResolveHostObject(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsLiveHostObject(runtime, object)) return object;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  FrameRecord* frame = Bind_ObjectFrame(runtime, object);
  WrapperTable* current = TableOfFrame(table->host, frame);
  if (current == nullptr || current == table) return object;
  const WrapperRecord* record = Bind_WrapperAt(table, Bind_ObjectWrapper(runtime, object));
  const CellRef generation = Bind_FindGeneration(current, frame);
  if (generation == 0) return object;
  CellRef found = 0;
  if (record->kind == WRAP_WINDOW) {
    WrapperKey key = {WRAP_WINDOW, 0, reinterpret_cast<uintptr_t>(frame), generation, 0};
    found = Bind_FindWrapper(current, &key);
  } else if (record->kind == WRAP_NODE &&
             Bind_ObjectKind(runtime, object) == HOST_KIND_HTML_DOCUMENT) {
    DocumentRecord* document = FrameDocument(table->host, frame);
    if (document != nullptr) {
      found = NodeWrapper(current, generation, document->tree.store.root, record->variant);
    }
  }
  return found != 0 ? Bind_WrapperAt(current, found)->object : object;
}

// Answers 0 with the document object or null in *out, -6 after a failure that ended the script,
// and -2 when the call was suspended. Null means no frame is left to ask, or a frame that neither
// has a document nor is loading one.
int32_t Bind_FrameDocument(WrapperTable* table, ScriptContext* context, JsObject window,
                           int as_document, int32_t kind, JsValue* out) {
  ScriptRuntime* runtime = table->runtime;
  if (out != nullptr) *out = Js_Null();
  CellRef generation = Bind_ObjectGeneration(runtime, window);
  if (generation == 0) return 0;
  WrapperTable* owner = Bind_ObjectTable(runtime, window);
  if (Bind_GenerationAt(owner, generation)->flags & DOC_GEN_DESTROYED) return 0;
  FrameRecord* frame = Bind_GenerationAt(owner, generation)->frame;
  if (DocumentRecord* document = FrameDocument(table->host, frame)) {
    // The window may still stand for the document before this one. Wrapping the root under that
    // left generation would give an object that is dead from the start, so the window is renewed
    // first and its generation read again.
    if (!Bind_RefreshWindowGeneration(runtime, window)) {
      Fail(context, out);
      return -6;
    }
    generation = Bind_ObjectGeneration(runtime, window);
    if (owner != table) {
      // The window was made by another page: its document object is made
      // in this table, for this table's own generation of the frame.
      generation = Bind_FindGeneration(table, frame);
      if (generation == 0) generation = Bind_PushGeneration(table, frame);
      if (generation == 0) {
        Fail(context, out);
        return -6;
      }
    }
    if (!Bind_WrapNode(table, context, generation, document->tree.store.root, as_document, kind,
                       out))
      return -6;
    return 0;
  }
  const WrapperHost* host = table->host;
  // A document is on its way, so the native is suspended instead of answering null.
  if (host->frameLoading != nullptr && host->frameLoading(host->hookContext, frame)) {
    if (out != nullptr) *out = Js_Undefined();
    Js_SuspendNative(context);
    return -2;
  }
  return 0;
}

// ---- The collector ----

void Bind_HostFinalize(ScriptRuntime* runtime, JsObject object) {
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0) return;
  // Cleared before the record goes, so that no one asking the object from here on is led to a
  // freed cell.
  SetHostFields(runtime, object, table, 0);
  const WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  const CellRef generation = record->generation;
  if (record->kind == WRAP_NODE && generation != 0) {
    const DocGeneration* g = Bind_GenerationAt(table, generation);
    FrameRecord* frame = g->frame;
    // The detached subtree is dropped just for the page's own frame and while its document is
    // still shown. After a navigation the frame's tree is another one, and the node's ref would
    // mean nothing in it.
    if (!(g->flags & DOC_GEN_LEFT) && frame == table->frame) {
      const CellRef node = static_cast<CellRef>(record->keyB);
      // `generation`, `frame` and `node` were copied above because this frees the record they came
      // from.
      RemoveRecord(table, wrapper);
      DropDetachedSubtree(table, wrapper, generation, frame, node);
      return;
    }
  }
  RemoveRecord(table, wrapper);
}

// Tells the collector whether an object must live although no script may refer to it. That holds
// for wrapped nodes in the document, since a script can reach them again and expects its own
// properties on them. Answer 0 leaves the object to ordinary marking.
int Bind_HostKeepAlive(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsLiveHostObject(runtime, object)) return 0;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const WrapperRecord* record = Bind_WrapperAt(table, Bind_ObjectWrapper(runtime, object));
  const uint32_t kind = record->kind;
  // The comparison depends on the order of the kinds: each kind numbered from WRAP_WINDOW up is
  // kept while live, so a new kind must be placed with that in mind.
  if (kind >= WRAP_WINDOW || kind == WRAP_METHOD || kind == WRAP_CONSTRUCTOR) return 1;
  const CellRef node = SubjectNode(runtime, record);
  if (node == 0) return 0;
  if (!AnyDocumentHasContent(table->host)) return 1;
  DocumentRecord* document = FrameDocument(table->host, Bind_ObjectFrame(runtime, object));
  if (document == nullptr) return 1;  // the frame is between documents: nothing to decide on
  if (InDocumentTree(table, &document->tree, node)) return 1;
  // A detached node is kept for its own sake only while the document says it is busy; otherwise it
  // lives through references and the ring of Bind_HostMarkRelated.
  return Doc_IsNodeBusy(document, node);
}

void Bind_HostMarkRelated(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsLiveHostObject(runtime, object)) return;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  FrameRecord* frame = Bind_ObjectFrame(runtime, object);
  DocumentRecord* document = FrameDocument(table->host, frame);
  if (document == nullptr || !AnyDocumentHasContent(table->host)) return;
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  const WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  switch (record->kind) {
    case WRAP_OWNED:
    case WRAP_ATTRIBUTE:
    case WRAP_PROPERTY_VALUE:
    case WRAP_INDEXED_ITEM:
      // A script can get from such an object back to its owner, so the owner must live as long as
      // it does.
      Js_GrayObject(runtime, static_cast<JsObject>(record->keyA));
      return;
    case WRAP_COLLECTION:
    case WRAP_NAMED_COLLECTION:
      Js_GrayObject(runtime, static_cast<JsObject>(record->keyA));
      // The cached items have no lock of their own; unmarked, they could be freed while the chain
      // still names them.
      for (CellRef item = CollectionTail(table, wrapper)->items; item != 0;) {
        const WrapperItemCell* cell = ItemAt(table, item);
        Js_GrayObject(runtime, cell->object);
        item = cell->next;
      }
      return;
    case WRAP_NODE:
      break;
    default:
      return;
  }
  const CellRef node = static_cast<CellRef>(record->keyB);
  CellRef generation = record->generation;
  if (CellRef map = NodeTail(table, wrapper)->attributeMap) {
    // The ref is checked against the record it names: only a collection whose owner is this very
    // object is marked.
    const WrapperRecord* map_record = Bind_WrapperAt(table, map);
    if (map_record->kind == WRAP_COLLECTION && map_record->keyA == static_cast<uintptr_t>(object))
      Js_GrayObject(runtime, map_record->object);
  }
  const DomTree* tree = &document->tree;
  const CellRef top = OwnerRootOf(table, tree, node);
  // Nodes in the document are kept by Bind_HostKeepAlive one by one and need no ring.
  if (top == tree->store.root) return;
  // A node of another frame's page is tied into that page's own ring.
  const WrapperTable* search = table;
  if (frame != table->frame) {
    if (const WrapperTable* own = TableOfFrame(table->host, frame)) {
      if (CellRef live = LiveGeneration(own, frame)) {
        search = own;
        generation = live;
      }
    }
  }
  // Example: with T, A and B wrapped in one detached subtree, marking A grays B, B grays T and T
  // grays A. One reference to any of them thus keeps all three, and without one they are all freed
  // together.
  Js_GrayObject(runtime, NextWrappedInSubtree(search, generation, tree, top, node));
}

// ---- Engine notices ----

void Bind_NoteFrameLeft(WrapperHost* host, FrameRecord* frame, int destroyed) {
  // Goes through every table, since other pages may have wrapped this frame's window or nodes.
  // Objects are not visited: they look up their generation's flags when asked, so setting the flag
  // changes them all at once.
  const uint32_t flags = destroyed ? DOC_GEN_LEFT | DOC_GEN_DESTROYED : DOC_GEN_LEFT;
  for (WrapperTable* t = host->tables; t != nullptr; t = t->next) {
    for (CellRef g = t->generations; g != 0;) {
      DocGeneration* generation = Bind_GenerationAt(t, g);
      if (generation->frame == frame) generation->flags |= flags;
      g = generation->next;
    }
  }
}

// The answer is the reverse of what the name suggests: 0 when a live generation of the frame has a
// wrapper for the node, 1 when none has. Only the plain node wrapper counts, not the one made as a
// document.
void Bind_IsNodeReferenced(WrapperHost* host, FrameRecord* frame, CellRef node, int* answer) {
  *answer = 1;
  for (const WrapperTable* t = host->tables; t != nullptr; t = t->next) {
    for (CellRef g = t->generations; g != 0;) {
      const DocGeneration* generation = Bind_GenerationAt(t, g);
      if (generation->frame == frame && !(generation->flags & DOC_GEN_LEFT) &&
          NodeWrapper(t, g, node, WRAP_NODE_PLAIN) != 0) {
        *answer = 0;
        return;
      }
      g = generation->next;
    }
  }
}

void Bind_ResetLiveCollections(WrapperHost* host, FrameRecord* frame) {
  for (WrapperTable* t = host->tables; t != nullptr; t = t->next) {
    // A table that knows a live document of the frame has all its node lists and HTML collections
    // reset, including those of other frames. Those are merely walked again when next read.
    if (!HasLiveGeneration(t, frame)) continue;
    for (CellRef ref = t->collections; ref != 0; ref = CollectionTail(t, ref)->nextCollection) {
      const WrapperRecord* record = Bind_WrapperAt(t, ref);
      if (record->object == 0) continue;
      const int32_t kind = Bind_ObjectKind(t->runtime, record->object);
      // Other collection kinds, such as the attribute map, keep their items here.
      if (kind != HOST_KIND_NODE_LIST && kind != HOST_KIND_HTML_COLLECTION) continue;
      WrapperCollectionTail* tail = CollectionTail(t, ref);
      const CellRef owner_node = OwnerNode(t->runtime, static_cast<JsObject>(record->keyA));
      CellRef items = tail->items;
      tail->items = 0;
      tail->lastItem = tail->cachedItem = 0;
      tail->count = tail->position = 0;
      // The walk starts over at the owner's node, as for a new collection. The collection objects
      // themselves stay, so a script that holds one sees the changed tree through it.
      tail->walkNode = owner_node;
      tail->walkEdge = 1;
      FreeItems(t, items);
    }
  }
}
