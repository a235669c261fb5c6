/*
 * Builds and edits a document tree kept in a paged cell store: character data nodes, attribute
 * lists, position queries, text extraction and small value collections. Nodes are named by CellRef
 * and turned into pointers on demand, since an allocation may move the pages; code that needs a
 * pointer across one locks the page or reads the pointer again. Text bytes live in the tree's text
 * buffer, and nodes and attributes hold offset and length pairs into it. Attribute lists grow by
 * building a new list, moving the entries over bitwise and swapping the reference in the node's
 * payload. The table at the end offers part of this to the vocabulary node operations.
 */
#include "markup/dom_builder.h"

#include <cstring>

#include "base/bytes.h"

namespace {

// Guards the cast in Named: the payload is read as a DomNamedPayload for these two kinds, so
// callers holding an arbitrary node test this first.
bool IsNamedKind(uint32_t kind) { return kind == DOM_KIND_NAMED || kind == DOM_KIND_ELEMENT; }
// Counts every control byte as white space along with the blank and 0x7F. Bytes from 0x80 up are
// not space, so multi-byte characters stay whole; callers cast to uint8_t first because a plain
// char may be negative.
bool IsSpace(uint8_t c) { return c <= 0x20 || c == 0x7F; }

TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

uint32_t KindOf(DomTree* tree, CellRef node) {
  const DomNodeType* type = Doc_NodeType(tree, node);
  // A node without a type answers all ones, so callers can compare the result without a separate
  // null test.
  return type != nullptr ? type->kind : 0xFFFFFFFFu;
}

DomNamedPayload* Named(DomTree* tree, CellRef node) {
  return static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node));
}

// Locks the store page that holds `address` for as long as the caller keeps
// a pointer into it across an allocation; null when it lies in no page.
MemHandle LockPageHolding(DomTree* tree, const void* address) {
  const PagedStore& pages = tree->store.pool.store;
  const auto* p = static_cast<const uint8_t*>(address);
  // Reads the page's current start through its handle on each probe, because an unlocked page may
  // have moved since the last search.
  auto holds = [&](int32_t i) {
    MemHandle page = pages.pages[i];
    if (page == nullptr) return false;
    const auto* start = static_cast<const uint8_t*>(*page);
    return p >= start && p < start + COLL_PAGE_SIZE;
  };
  // The page found last is tried first, then its neighbours outwards: an
  // element's attributes go into the list just made, mostly on the page of
  // the one before or the page after it (a long document has thousands of
  // pages to search).
  static thread_local int32_t last = 0;
  // The remembered index is shared by all trees of the thread, so it may lie beyond this store's
  // pages. It is only a starting point; holds() still checks the address itself.
  if (last >= pages.capacity) last = 0;
  int32_t found = -1;
  // With last = 5 and 8 pages the order is 5, 6, 4, 7, 3, 2, 1, 0. The loop ends once both
  // directions have run out of pages.
  for (int32_t d = 0; found < 0 && (last + d < pages.capacity || last - d >= 0); ++d) {
    if (last + d < pages.capacity && holds(last + d))
      found = last + d;
    else if (d > 0 && last - d >= 0 && holds(last - d))
      found = last - d;
  }
  if (found < 0) return nullptr;
  last = found;
  // The caller owns this lock and must undo it with Mem_UnlockHandle, as ListLock does.
  Mem_LockHandle(pages.pages[found]);
  return pages.pages[found];
}

// A list and its spilled entries held in place across allocations.
struct ListLock {
  // Declared before spill so that the page is locked first. The handles are kept here so the
  // destructor releases exactly what was locked; a copy of this object would unlock them a second
  // time.
  MemHandle page;
  MemHandle spill;
  ListLock(DomTree* tree, AttrList* list)
      : page(LockPageHolding(tree, list)), spill(list->spill) {
    if (spill != nullptr) Mem_LockHandle(spill);
  }
  ~ListLock() {
    if (spill != nullptr) Mem_UnlockHandle(spill);
    if (page != nullptr) Mem_UnlockHandle(page);
  }
};

// Stores the bytes first and then has `make` build a node over the stored span. If the node can't
// be made the span is given back, so a failure leaves no text without an owner.
CellRef AddCharacterData(DomTree* tree, const char* bytes, int32_t n, uint32_t store_flags,
                         CellRef (*make)(DomTree*, int32_t, int32_t)) {
  int32_t offset, length;
  if (!Doc_StoreText(tree, bytes, n, store_flags, &offset, &length)) return 0;
  CellRef node = make(tree, offset, length);
  if (node == 0) Doc_FreeText(tree, offset, length);
  return node;
}

// Takes over `node`: if linking fails the node is freed and 0 returned, so the caller has nothing
// to clean up. A node of 0 passes through, which lets the append functions chain the constructor's
// result directly.
CellRef AppendTo(DomTree* tree, CellRef parent, CellRef node) {
  if (node != 0 && !Doc_AppendChild(tree, parent, node)) {
    Doc_FreeNode(tree, node);
    return 0;
  }
  return node;
}

// The entry of a list whose name is `name` (by text for interned names,
// else by the 16-bit id), -1 when none.
int32_t FindEntryOfName(AttrList* list, const NameRef* name) {
  // A name lacking its vocabulary or word matches nothing, so setting such a name goes on to
  // append an entry.
  if (name->vocabulary == nullptr || name->word == nullptr) return -1;
  if (name->vocabulary->flags & VOCAB_ATOM_NAMES) {
    // The lookup functions take a name in two forms: text with its byte length for atom
    // vocabularies, or a null text with the numeric id in the length's place.
    auto atom = static_cast<StrAtom>(const_cast<void*>(name->word));
    return Doc_FindAttrIndex(list, Str_AtomText(atom), Str_AtomLength(atom), name->vocabulary->id);
  }
  return Doc_FindAttrIndex(list, nullptr, Doc_NameId(name->word), name->vocabulary->id);
}

}  // namespace

// ---- Character data ----

CellRef Doc_AddText(DomTree* tree, const char* bytes, int32_t n, uint32_t store_flags) {
  return AddCharacterData(tree, bytes, n, store_flags, Doc_NewTextNode);
}

CellRef Doc_AppendText(DomTree* tree, CellRef parent, const char* bytes, int32_t n,
                       uint32_t store_flags) {
  return AppendTo(tree, parent, Doc_AddText(tree, bytes, n, store_flags));
}

CellRef Doc_AddNbsp(DomTree* tree, const char* bytes, int32_t n) {
  return AddCharacterData(tree, bytes, n, DOM_STORE_COLLAPSE, Doc_NewNbspNode);
}

CellRef Doc_AppendNbsp(DomTree* tree, CellRef parent, const char* bytes, int32_t n) {
  return AppendTo(tree, parent, Doc_AddNbsp(tree, bytes, n));
}

// The caller's bytes are ignored: the node holds a one-byte "-" of its own, stored with
// DOM_STORE_KEEP.
CellRef Doc_AddSoftHyphen(DomTree* tree, const char*, int32_t) {
  return AddCharacterData(tree, "-", 1, DOM_STORE_KEEP, Doc_NewSoftHyphenNode);
}

CellRef Doc_AppendSoftHyphen(DomTree* tree, CellRef parent, const char* bytes, int32_t n) {
  return AppendTo(tree, parent, Doc_AddSoftHyphen(tree, bytes, n));
}

int Doc_AppendChild(DomTree* tree, CellRef parent, CellRef child) {
  // The reference 0 stands for no following sibling, which puts the child at the end.
  return Coll_TreeInsertBefore(&tree->store, parent, 0, child);
}

// ---- Attribute lists ----

void Doc_AttrListClear(AttrList* list) { list->count = 0; }

// Writes one entry, either a new one at `count` or the value of an existing one. Answers 0 for an
// index at or past `count` as well as for a failed copy or store. `name` is not looked at when an
// index is given, so the entry keeps the name it has.
int Doc_AttrListPut(AttrList* list, DomTree* tree, const NameRef* name, const char* value,
                    int32_t length, int value_is_span, int32_t index) {
  if (index >= 0 && index >= list->count) return 0;
  if (index < 0 && list->count >= list->capacity) return 1;  // the first entries are kept
  // Copying the name and storing the text can allocate. Without the lock the list or its spilled
  // entries could move and leave `entry` dangling.
  ListLock lock(tree, list);
  AttrEntry* entry = &Doc_AttrEntries(list)[index < 0 ? list->count : index];
  if (index < 0) {
    if (!Doc_NameRefCopy(&entry->name, name)) return 0;
  } else {
    // The old text is released before the new is stored, and the span zeroed so that the entry
    // doesn't go on naming freed bytes if storing fails.
    Doc_FreeText(tree, entry->valueOffset, entry->valueLength);
    entry->valueOffset = 0;
    entry->valueLength = 0;
  }
  // These defaults are the form of an attribute without a value: offset -1 and length 0.
  int32_t offset = -1, stored = 0;
  if (value_is_span) {
    // For a span the pointer argument is no address but carries the offset itself: 120 with length
    // 5 names bytes 120 to 124 of the text store.
    offset = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    stored = length;
  } else if (value != nullptr &&
             !Doc_StoreText(tree, value, length, DOM_STORE_KEEP, &offset, &stored)) {
    Doc_NameRefRelease(&entry->name);
    return 0;
  }
  entry->valueOffset = offset;
  entry->valueLength = offset < 0 ? 0 : stored;
  // The count goes up last, so a failed append leaves the half-written entry outside the list. The
  // tree flag is needed only here, as rewriting a value brings in no new name.
  if (index < 0) {
    list->count++;
    if (name->vocabulary != nullptr && (name->vocabulary->flags & VOCAB_ATOM_NAMES) &&
        name->word != nullptr)
      tree->flags |= DOM_TREE_ATOM_NAMES;
  }
  return 1;
}

// Releases the names only; the count and the values stay as they were.
void Doc_AttrListReleaseNames(AttrList* list) {
  AttrEntry* entries = Doc_AttrEntries(list);
  for (int32_t i = 0; i < list->count; i++) Doc_NameRefRelease(&entries[i].name);
}

int32_t Doc_FindAttrIndex(AttrList* list, const char* name, int32_t length_or_id,
                          int32_t vocabulary_id) {
  if (list == nullptr) return -1;
  AttrEntry* entries = Doc_AttrEntries(list);
  for (int32_t i = 0; i < list->count; i++) {
    if (Doc_NameRefMatches(&entries[i].name, name, length_or_id, vocabulary_id, 0)) return i;
  }
  return -1;
}

// The out parameters are written only on a match, so a caller must test the result before reading
// them.
int Doc_FindAttribute(DomTree* tree, CellRef list, const char* name, int32_t length_or_id,
                      int32_t vocabulary_id, int32_t* out_offset, int32_t* out_length) {
  if (list == 0) return 0;
  AttrList* l = Doc_AttrListAt(tree, list);
  int32_t i = Doc_FindAttrIndex(l, name, length_or_id, vocabulary_id);
  if (i < 0) return 0;
  const AttrEntry& e = Doc_AttrEntries(l)[i];
  if (out_offset != nullptr) *out_offset = e.valueOffset;
  if (out_length != nullptr) *out_length = e.valueLength;
  return 1;
}

// Makes no kind check: the caller must already know that the node is a named one. 0 means the node
// has no list.
CellRef Doc_NodeAttrList(DomTree* tree, CellRef node) { return Named(tree, node)->attrs; }

int Doc_GetAttribute(DomTree* tree, CellRef node, const char* name, int32_t length_or_id,
                     int32_t vocabulary_id, int32_t* out_offset, int32_t* out_length) {
  if (node == 0 || !IsNamedKind(KindOf(tree, node))) return 0;
  return Doc_FindAttribute(tree, Named(tree, node)->attrs, name, length_or_id, vocabulary_id,
                           out_offset, out_length);
}

// Empties the entry but leaves its slot in place: `count` does not drop and later entries keep
// their indexes. Iteration still visits the slot, so readers must expect an entry whose name was
// released.
void Doc_RemoveAttribute(DomTree* tree, CellRef list, const char* name, int32_t length_or_id,
                         int32_t vocabulary_id) {
  if (list == 0) return;
  AttrList* l = Doc_AttrListAt(tree, list);
  int32_t i = Doc_FindAttrIndex(l, name, length_or_id, vocabulary_id);
  if (i < 0) return;
  AttrEntry* e = &Doc_AttrEntries(l)[i];
  Doc_NameRefRelease(&e->name);
  Doc_FreeText(tree, e->valueOffset, e->valueLength);
  e->valueOffset = 0;
  e->valueLength = 0;
}

void Doc_RemoveElementAttribute(DomTree* tree, CellRef node, const char* name,
                                int32_t length_or_id, int32_t vocabulary_id) {
  if (node == 0 || !IsNamedKind(KindOf(tree, node))) return;
  Doc_RemoveAttribute(tree, Named(tree, node)->attrs, name, length_or_id, vocabulary_id);
}

// Rewrites the value in place when the name is present, otherwise replaces the whole list by one
// with room for another entry. A node that can't hold attributes is left alone and answers 1, so 1
// does not prove that the attribute was stored.
int Doc_SetAttribute(DomTree* tree, CellRef node, const NameRef* name, const char* value,
                     int32_t length, int value_is_span) {
  if (node == 0 || !IsNamedKind(KindOf(tree, node))) return 1;
  CellRef old = Named(tree, node)->attrs;
  int32_t old_count = 0;
  if (old != 0) {
    AttrList* l = Doc_AttrListAt(tree, old);
    int32_t i = FindEntryOfName(l, name);
    if (i >= 0) return Doc_AttrListPut(l, tree, name, value, length, value_is_span, i);
    old_count = l->count;
    // A full list keeps its first entries; the new one is dropped.
    if (old_count >= DOM_ATTR_LIST_MAX) return 1;
  }
  // The list grows by one: with 3 entries, room for 4 is requested, 3 are copied, and the put at
  // index -1 fills entry 3 and makes the count 4.
  CellRef fresh = Doc_NewAttrList(tree, old_count + 1);
  if (fresh == 0) return 0;
  AttrList* f = Doc_AttrListAt(tree, fresh);
  if (old != 0) {
    // Fetched again rather than reused from above, because making the new list may have moved the
    // old one.
    AttrList* l = Doc_AttrListAt(tree, old);
    std::memcpy(Doc_AttrEntries(f), Doc_AttrEntries(l), sizeof(AttrEntry) * old_count);
    f->count = old_count;
  }
  if (!Doc_AttrListPut(f, tree, name, value, length, value_is_span, -1)) {
    Doc_FreeAttrListRecord(tree, fresh);  // the copied names still belong to the old list
    return 0;
  }
  // Only the record goes. The bitwise copy moved the names and value spans to the new list, so
  // releasing them here would pull them from under it.
  if (old != 0) Doc_FreeAttrListRecord(tree, old);
  Named(tree, node)->attrs = fresh;
  return 1;
}

// Joins `second` to the element's own list; where both have a name the element's entry wins. On 1
// the record of `second` has been freed and its reference must not be used again; on 0 it still
// exists. The element must be a named node.
int Doc_MergeAttributes(DomTree* tree, CellRef element, CellRef second) {
  if (second == 0) return 1;
  CellRef own = Named(tree, element)->attrs;
  AttrList* s = Doc_AttrListAt(tree, second);
  int32_t survivors = s->count;
  if (own != 0) {
    AttrList* o = Doc_AttrListAt(tree, own);
    survivors = 0;
    for (int32_t i = 0; i < s->count; i++) {
      AttrEntry* e = &Doc_AttrEntries(s)[i];
      // Duplicates are marked by releasing their name; this loop, the survivor count and the copy
      // below all rely on the release leaving `word` null. With 3 own entries and 4 more of which
      // 1 is shared, 3 survive and a list of 6 is requested.
      for (int32_t j = 0; j < o->count && e->name.word != nullptr; j++) {
        if (Doc_NameRefEquals(&Doc_AttrEntries(o)[j].name, &e->name, 0)) Doc_NameRefRelease(&e->name);
      }
      if (e->name.word != nullptr) survivors++;
    }
    if (survivors == 0) {
      Doc_FreeAttrListRecord(tree, second);
      return 1;
    }
  }
  // An element without attributes keeps the reference 0 instead of getting an empty list.
  if (own == 0 && s->count == 0) {
    Doc_FreeAttrListRecord(tree, second);
    return 1;
  }
  int32_t own_count = own != 0 ? Doc_AttrListAt(tree, own)->count : 0;
  CellRef merged = Doc_NewAttrList(tree, own != 0 ? own_count + survivors : s->count);
  if (merged == 0) return 0;
  AttrList* m = Doc_AttrListAt(tree, merged);
  // Making the merged list may have moved pages, so `s` is looked up again, and the element's own
  // list below as well.
  s = Doc_AttrListAt(tree, second);
  AttrEntry* out = Doc_AttrEntries(m);
  if (own != 0) {
    AttrList* o = Doc_AttrListAt(tree, own);
    std::memcpy(out, Doc_AttrEntries(o), sizeof(AttrEntry) * own_count);
    m->count = own_count;
  }
  for (int32_t i = 0; i < s->count; i++) {
    AttrEntry* e = &Doc_AttrEntries(s)[i];
    // Skips what the survivor count left out, so the copy agrees with the size requested.
    if (own != 0 && e->name.word == nullptr) continue;
    if (m->count >= m->capacity) {
      // Beyond the most a list holds: the entry is dropped.
      Doc_NameRefRelease(&e->name);
      continue;
    }
    // A bitwise move: the merged list now owns the name and the value span, which is why the
    // source lists lose only their records below.
    out[m->count++] = *e;
    if (e->name.vocabulary != nullptr && (e->name.vocabulary->flags & VOCAB_ATOM_NAMES) &&
        e->name.word != nullptr)
      tree->flags |= DOM_TREE_ATOM_NAMES;
  }
  // The payload is looked up afresh and switched before the old list is freed, so the element
  // never refers to a freed record.
  Named(tree, element)->attrs = merged;
  if (own != 0) Doc_FreeAttrListRecord(tree, own);
  Doc_FreeAttrListRecord(tree, second);
  return 1;
}

// ---- Attribute iteration ----

int Doc_AttrIterBegin(AttrIterator* it, DomTree* tree, CellRef list) {
  // Zeroing leaves listRef at 0 when there is nothing to iterate, and Next and End then do
  // nothing. End may therefore follow a Begin that answered 0.
  std::memset(it, 0, sizeof *it);
  it->index = -1;
  if (tree == nullptr || list == 0) return 0;
  it->tree = tree;
  it->listRef = list;
  it->list = static_cast<AttrList*>(
      Coll_PagedStoreLock(&tree->store.pool.store, Coll_CellPos(list), &it->page));
  // The lock gives the start of the cell, where the tree header sits; the list is the payload
  // behind it.
  it->list = reinterpret_cast<AttrList*>(reinterpret_cast<uint8_t*>(it->list) + COLL_TREE_HEADER);
  if (it->list->spill != nullptr) Mem_LockHandle(it->list->spill);
  it->base = static_cast<const char*>(Mem_LockBuffer(tree->textBuffer));
  return 1;
}

int Doc_AttrIterNext(AttrIterator* it, AttrEntry** out_entry, const char** out_value,
                     int32_t* out_length) {
  // The index starts at -1, so the first call lands on entry 0. At the end the index stays on the
  // last entry and further calls keep answering 0.
  if (it->listRef == 0 || it->index + 1 >= it->list->count) return 0;
  it->index++;
  it->entry = &Doc_AttrEntries(it->list)[it->index];
  // A value-less attribute points one byte before the base: read the length.
  it->value = it->base + it->entry->valueOffset;
  it->valueLength = it->entry->valueLength;
  if (out_entry != nullptr) *out_entry = it->entry;
  if (out_value != nullptr) *out_value = it->value;
  if (out_length != nullptr) *out_length = it->valueLength;
  return 1;
}

void Doc_AttrIterEnd(AttrIterator* it) {
  if (it->listRef == 0) return;
  // The spill handle is read from the list itself, so this has to come before the page lock is
  // dropped.
  if (it->list->spill != nullptr) Mem_UnlockHandle(it->list->spill);
  Mem_UnlockBuffer(it->tree->textBuffer);
  if (it->page != nullptr) Mem_UnlockHandle(it->page);
  // Makes a second End harmless, as the locks must be released only once.
  it->listRef = 0;
}

// ---- Tree queries ----

uint32_t Doc_NodeKind(DomTree* tree, CellRef node) { return KindOf(tree, node); }

int Doc_IsAncestorOrSelf(DomTree* tree, CellRef ancestor, CellRef node) {
  // A node without children is the ancestor of none: no climb from a deep
  // node to learn that a fresh one may go under it.
  if (ancestor != 0 && Links(tree, ancestor)->first_child == 0) return node == ancestor;
  for (CellRef n = node; n != 0; n = Links(tree, n)->parent) {
    if (n == ancestor) return 1;
  }
  return 0;
}

// Tests whether `node` is one of the siblings from `first` to `last` or lies below one. If `last`
// is not reached from `first`, the test runs on to the final sibling.
int Doc_IsInRange(DomTree* tree, CellRef node, CellRef first, CellRef last) {
  for (CellRef s = first; s != 0; s = Links(tree, s)->next) {
    if (Doc_IsAncestorOrSelf(tree, s, node)) return 1;
    if (s == last) break;
  }
  return 0;
}

// Searches strictly above `node` and gives up at the document node. A record of 0 finds nothing,
// so it can't match an element whose field is zero.
CellRef Doc_FindAncestorById(DomTree* tree, CellRef node, uintptr_t render_record) {
  if (render_record == 0 || node == 0) return 0;
  for (CellRef n = Links(tree, node)->parent; n != 0; n = Links(tree, n)->parent) {
    uint32_t kind = KindOf(tree, n);
    if (kind == DOM_KIND_DOCUMENT) return 0;
    if (kind == DOM_KIND_ELEMENT &&
        static_cast<DomElementPayload*>(Doc_NodePayload(tree, n))->renderRecord == render_record)
      return n;
  }
  return 0;
}

int Doc_CanMoveRange(DomTree* tree, CellRef new_parent, CellRef ref, CellRef first, CellRef last) {
  // A reference of 0 means appending and needs no parent check.
  if (ref != 0 && Links(tree, ref)->parent != new_parent) return 0;
  if (first == 0 || last == 0) return 1;
  // The new parent must not lie in the moved range, or the range would end up beneath itself. Nor
  // may the reference, since it would move along with the nodes to be placed before it.
  if (Doc_IsInRange(tree, new_parent, first, last)) return 0;
  if (ref != 0 && Doc_IsInRange(tree, ref, first, last)) return 0;
  return 1;
}

int Doc_SameParent(DomTree* tree, CellRef parent, CellRef a, CellRef b) {
  return a != 0 && b != 0 && Links(tree, a)->parent == parent && Links(tree, b)->parent == parent;
}

// Unlike Doc_CanMoveRange, this refuses a reference of 0: it asks about a position before an
// existing child.
int Doc_IsValidInsertRef(DomTree* tree, CellRef parent, CellRef node, CellRef ref) {
  if (ref == 0 || ref == node || Links(tree, ref)->parent != parent) return 0;
  return Doc_IsAncestorOrSelf(tree, node, parent) ? 0 : 1;
}

int Doc_FindNamedElement(DomTree* tree, CellRef start, const char* name, int32_t length_or_id,
                         int32_t vocabulary_id, CellRef* out_found, int mode) {
  if (out_found != nullptr) *out_found = 0;
  if (start == 0) return 0;
  auto matches = [&](CellRef n) {
    return IsNamedKind(KindOf(tree, n)) &&
           Doc_NameRefMatches(&Named(tree, n)->name, name, length_or_id, vocabulary_id, 1);
  };
  if (mode != 0) {
    for (CellRef n = Links(tree, start)->parent; n != 0 && n != tree->store.root;
         n = Links(tree, n)->parent) {
      if (matches(n)) {
        if (out_found != nullptr) *out_found = n;
        return 1;
      }
    }
    return 0;
  }
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, start, 1);
  CellRef node;
  int edge;
  for (;;) {
    Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
    // Edge 1 is entering a node and 0 leaving it. Leaving `start` ends the search, which keeps it
    // within that subtree.
    if (node == 0 || (node == start && edge == 0)) return 0;
    if (edge == 1 && node != start && matches(node)) {
      if (out_found != nullptr) *out_found = node;
      return 1;
    }
  }
}

// Stores the event just finished. With DOM_TREE_PARSE_POINT clear, the pair means what has
// happened; with it set, the pair means the position that comes next.
void Doc_SetParseEvent(DomTree* tree, CellRef node, int32_t edge) {
  tree->flags &= ~DOM_TREE_PARSE_POINT;
  tree->parseNode = node;
  tree->parseEdge = edge;
}

// Gives the position after the stored event by taking one step of a document-order walk; a stored
// point is returned as it is. If A has the childless children B and C, entered A gives (B, 1),
// entered B gives (B, 0), left B gives (C, 1) and left C gives (A, 0).
void Doc_ParsePosition(DomTree* tree, CellRef* out_node, int32_t* out_edge) {
  CellRef n = tree->parseNode;
  int32_t edge = tree->parseEdge;
  if (!(tree->flags & DOM_TREE_PARSE_POINT) && n != 0) {
    TreeLinks* l = Links(tree, n);
    if (edge == 1) {
      if (l->first_child != 0) {
        n = l->first_child;
      } else {
        edge = 0;
      }
    } else if (l->next != 0) {
      n = l->next;
      edge = 1;
    } else {
      n = l->parent;
      edge = 0;
    }
  }
  *out_node = n;
  *out_edge = edge;
}

// The reverse step: turns a stored point into the event before it, and returns a stored event
// unchanged. With the same A, B and C, (C, 1) gives (B, 0), (B, 1) gives (A, 1), (A, 0) gives (C,
// 0) and (C, 0) gives (C, 1).
void Doc_ParsePositionForward(DomTree* tree, CellRef* out_node, int32_t* out_edge) {
  CellRef n = tree->parseNode;
  int32_t edge = tree->parseEdge;
  if (tree->flags & DOM_TREE_PARSE_POINT) {
    // Stepping past the leaving of the root yields node 0, so the event before that is leaving the
    // root.
    if (n == 0) {
      n = tree->store.root;
      edge = 0;
    } else if (edge == 1) {
      TreeLinks* l = Links(tree, n);
      // Whether n is the first child is decided through the parent, and `previous` is followed
      // only when it is not.
      if (l->parent != 0 && Links(tree, l->parent)->first_child != n) {
        n = l->previous;
        edge = 0;
      } else {
        n = l->parent;
        edge = 1;
      }
    } else {
      CellRef last = Coll_TreeLastChild(&tree->store, n);
      if (last != 0) {
        n = last;
      } else {
        edge = 1;
      }
    }
  }
  *out_node = n;
  *out_edge = edge;
}

// ---- Text of elements ----

int32_t Doc_CollectText(DomTree* tree, CellRef element, StrBuf* out, uint32_t flags) {
  *out = nullptr;
  // Takes the first unbroken run of text children: nodes before it are skipped, and the first
  // child of another kind after it ends the collection. Text deeper in the tree is not visited.
  CellRef node = Links(tree, element)->first_child;
  while (node != 0 && KindOf(tree, node) != DOM_KIND_TEXT) node = Links(tree, node)->next;
  if (node == 0) return -5;
  StrBuf buf = Str_BufFromBytes("", 0);
  if (buf == nullptr) return -6;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  // `text` points into this buffer while the appends below allocate, so it stays locked for the
  // whole loop. Errors leave through `ok` rather than a return, so that the unlock is reached.
  Mem_LockBuffer(tree->textBuffer);
  bool ok = true;
  while (ok && node != 0 && KindOf(tree, node) == DOM_KIND_TEXT) {
    // Payloads are read again after each append: appending may move pages.
    auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
    const char* text = Doc_TextBase(tree) + p->offset;
    int32_t length = p->length;
    bool nbsp = p->type->subkind == DOM_TEXT_NBSP;
    CellRef next = Links(tree, node)->next;
    bool last = next == 0 || KindOf(tree, next) != DOM_KIND_TEXT;
    if (!nbsp && (flags & DOC_COLLECT_TRIM)) {
      // Tests the output and not the node's position: if the first node was all blanks, the next
      // one is trimmed at its start too. No-break space nodes skip both trimming and collapsing.
      if (b.length == 0) {
        while (length > 0 && IsSpace(static_cast<uint8_t>(*text))) {
          text++;
          length--;
        }
      }
      if (last) {
        while (length > 0 && IsSpace(static_cast<uint8_t>(text[length - 1]))) length--;
      }
    }
    if (!nbsp && (flags & DOC_COLLECT_COLLAPSE)) {
      // With both flags a single node "  a  b " is trimmed to "a  b" and then written as "a b".
      // The state starts afresh for each node.
      bool in_space = false;
      for (int32_t i = 0; ok && i < length; i++) {
        auto c = static_cast<uint8_t>(text[i]);
        if (IsSpace(c)) {
          if (!in_space) ok = Str_BuilderAppendChar(buf, &b, ' ');
          in_space = true;
        } else {
          ok = Str_BuilderAppendChar(buf, &b, c);
          in_space = false;
        }
      }
    } else {
      ok = Str_BuilderAppendBytes(buf, &b, text, length);
    }
    node = next;
  }
  Mem_UnlockBuffer(tree->textBuffer);
  Str_BuilderEnd(buf, &b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return -6;
  }
  *out = buf;
  return 0;
}

// Works from the last child back, so a whole chain folds up: spans (0,3), (3,2) and (5,4) become
// (0,3) and (3,6), then (0,9). Spans that don't touch in the text store stay separate.
void Doc_MergeAdjacentText(DomTree* tree, CellRef element) {
  CellRef node = Coll_TreeLastChild(&tree->store, element);
  while (node != 0) {
    CellRef previous = Coll_TreePrevSibling(&tree->store, node);
    if (previous == 0) break;
    const DomNodeType* a = Doc_NodeType(tree, previous);
    const DomNodeType* b = Doc_NodeType(tree, node);
    // Compares type descriptors and not kinds, so text nodes with another descriptor are left
    // alone.
    if (a == &kDomTextType && b == &kDomTextType) {
      auto* pa = static_cast<DomTextPayload*>(Doc_NodePayload(tree, previous));
      auto* pb = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
      if (pa->offset + pa->length == pb->offset) {
        pa->length += pb->length;
        // Frees the node's cells directly and not through Doc_FreeNode, because its bytes now
        // belong to the previous node's span.
        Coll_TreeFreeSubtree(&tree->store, node);
      }
    }
    node = previous;
  }
}

// ---- Node collections ----

int Doc_CollectionInit(NodeCollection* collection, TreeStore* store) {
  collection->count = 0;
  collection->store = store;
  collection->holder = Coll_TreeNewNodeZeroed(store, 1);
  return collection->holder != 0;
}

NodeCollection* Doc_NewCollection(TreeStore* store) {
  auto* c = static_cast<NodeCollection*>(Mem_Alloc(sizeof(NodeCollection)));
  if (c == nullptr) return nullptr;
  if (!Doc_CollectionInit(c, store)) {
    Mem_Free(c);
    return nullptr;
  }
  return c;
}

// Answers 0 when out of memory and also after Doc_CollectionClear, which leaves no holder to
// append to until Doc_CollectionInit runs again.
int Doc_CollectionAppend(NodeCollection* c, uint32_t value) {
  if (c->holder == 0) return 0;
  CellRef entry = Coll_TreeNewNodeZeroed(c->store, 4);
  if (entry == 0) return 0;
  *static_cast<uint32_t*>(Coll_TreePayload(c->store, entry)) = value;
  Coll_TreeInsertBefore(c->store, c->holder, 0, entry);
  c->count++;
  return 1;
}

// Walks the sibling chain, so the cost grows with the index. It returns 0 past the end, while a
// negative index gives the first entry; Doc_CollectionGet checks the range beforehand.
CellRef Doc_CollectionEntryAt(NodeCollection* c, int32_t index) {
  if (c->holder == 0) return 0;
  CellRef entry = Coll_TreeLinks(c->store, c->holder)->first_child;
  for (int32_t i = 0; entry != 0 && i < index; i++) entry = Coll_TreeLinks(c->store, entry)->next;
  return entry;
}

// An index out of range gives 0, the same as a stored 0; compare with `count` to tell them apart.
uint32_t Doc_CollectionGet(NodeCollection* c, int32_t index) {
  if (index < 0 || index >= c->count) return 0;
  CellRef entry = Doc_CollectionEntryAt(c, index);
  return entry != 0 ? *static_cast<uint32_t*>(Coll_TreePayload(c->store, entry)) : 0;
}

void Doc_CollectionClear(NodeCollection* c) {
  // The entries are children of the holder, so freeing its subtree frees them as well.
  if (c->holder != 0) Coll_TreeFreeSubtree(c->store, c->holder);
  c->holder = 0;
  c->count = 0;
}

// For collections made by Doc_NewCollection, since the struct itself is freed; one set up in place
// by Doc_CollectionInit is ended with Doc_CollectionClear.
void Doc_FreeCollection(NodeCollection* c) {
  if (c == nullptr) return;
  Doc_CollectionClear(c);
  Mem_Free(c);
}

// ---- The operation table ----

namespace {

// Drops the result, so users of the table don't learn whether the child was linked.
void OpAppendChild(DomTree* tree, CellRef parent, CellRef child) {
  Doc_AppendChild(tree, parent, child);
}
void* OpPayload(DomTree* tree, CellRef node) { return Doc_NodePayload(tree, node); }
CellRef OpFirstChild(DomTree* tree, CellRef node) { return Links(tree, node)->first_child; }
CellRef OpNextSibling(DomTree* tree, CellRef node) { return Links(tree, node)->next; }
CellRef OpDocumentNode(DomTree* tree) { return tree->store.root; }
const Vocabulary* OpVocabulary(DomTree* tree, int32_t id) {
  if (tree->settings == nullptr || tree->settings->registry == nullptr) return nullptr;
  return Doc_FindVocabulary(tree->settings->registry, id);
}
CellRef OpNewRecord(DomTree* tree, int32_t size) {
  // A size out of range is answered like a failed allocation, with 0.
  if (size < 0 || size > DOM_RECORD_PAYLOAD_MAX) return 0;
  return Coll_TreeNewNodeZeroed(&tree->store, size);
}
void OpFreeRecord(DomTree* tree, CellRef record) {
  if (record != 0) Coll_TreeFreeSubtree(&tree->store, record);
}

}  // namespace

// Filled by position, so the order must follow the members of DomTreeOps.
const DomTreeOps kDomTreeOps = {Doc_NewElement, OpAppendChild,  Doc_FreeNode,   Doc_AttrListPut,
                                Doc_AppendText, OpPayload,      OpFirstChild,   OpNextSibling,
                                OpDocumentNode, OpVocabulary,   OpNewRecord,    OpFreeRecord,
                                Doc_SetParseEvent};
