// The style pool: shared, counted style records and their defaults, the
// readers, group storage by the sharing rules, and block extents.
#include "markup/render/style_records.h"

#include <atomic>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/span_hash.h"
#include "style/css_keywords.names.h"

namespace {

// Stores box style values as counted records in a pool and hash index owned by each tree, so
// holders with equal values share one record. A holder word of 0 stands for the defaults of its
// type, which take no pool space. Lay_GetStyleGroup copies values into a buffer, and
// Lay_SetStyleGroup turns a buffer back into a reference, trying a per-thread memo, then the
// defaults, then the index, before it allocates. Lay_InitStyleGroupTable has to succeed first.
// Block extents use the same economy: a box without an extents node reads as if it had a fresh
// one.
constexpr int32_t kValueCounts[STYLE_TYPES] = {17, 24, 26, 19, 9, 17};
constexpr int32_t kNone = CSS_KW_NONE;
constexpr int32_t kColorNone = STYLE_COLOR_NONE;

// The default records, header {0, 0, 0, type}.
constexpr StyleRecord kDefaults[STYLE_TYPES] = {
    {0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, kNone, CSS_KW_LEFT, 0, -1, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0,
                  CSS_KW_NORMAL}},
    {0, 0, 0, 1, {CSS_KW_SCROLL, 0, 0, 0, 4, 4, CSS_KW_REPEAT, kColorNone, 0, 0, 0, 0, kNone, kNone,
                  kNone, kNone, 0, 0, 0, 0, CSS_KW_VISIBLE, CSS_KW_VISIBLE, 0, 0}},
    {0, 0, 0, 2, {0, 0, 0, 0, 0, 0, CSS_KW_BASELINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  -1, -1, CSS_KW_LTR, CSS_KW_NORMAL}},
    {0, 0, 0, 3, {CSS_KW_SCROLL, 0, 0, 0, 0, 0, CSS_KW_REPEAT, kColorNone, 0, 0, 0, 0, kNone, kNone,
                  kNone, kNone, kColorNone, kColorNone, CSS_KW_VISIBLE}},
    {0, 0, 0, 4, {CSS_KW_MIDDLE, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0, 0, 0, 5, {CSS_KW_SCROLL, 0, 0, 0, 0, 0, CSS_KW_REPEAT, kColorNone, 0, 0, 0, 0, kNone, kNone,
                  kNone, kNone, CSS_KW_VISIBLE}},
};

// Size of the values alone, without the header: type 4 has 9 values, so 36 bytes. The type is not
// checked here, so callers must pass one below STYLE_TYPES.
inline int32_t ValueBytes(uint32_t type) {
  return 4 * kValueCounts[type];
}

// Takes no page lock, unlike Lock below, and has no fallback to the defaults for a 0 reference;
// callers in this file test for 0 first where it can occur.
inline StyleRecord* Peek(const RenderTree* tree, CellRef ref) {
  return reinterpret_cast<StyleRecord*>(Coll_CellPeek(&tree->stylePool, ref));
}

// The index's key is the record's address, so hashing only reads the hash kept in the record. That
// field must therefore be filled in before a record or a lookup buffer reaches the index.
uint32_t HashOf(void*, uintptr_t key) {
  return reinterpret_cast<const StyleRecord*>(key)->hash;
}
uint32_t HashOfLookup(uintptr_t key) {
  return reinterpret_cast<const StyleRecord*>(key)->hash;
}

// Records freed by any tree (and tables set up or torn down): a kept record
// reference is only trusted while this count stays where it was.
std::atomic<uint64_t> g_style_frees{0};

// The record each type last stored, per thread: a run of alike boxes (the
// nested elements of one paragraph, the cells of a table column) stores the
// same values again and again, and comparing them with the last record is
// cheaper than hashing them and searching the index. Equal values are one
// record in the index, so the answer is the one the search would give.
struct LastStored {
  // Compared as an address, never followed. A later tree could sit at the same address, which is
  // why table setup and teardown also advance the free count.
  const RenderTree* tree = nullptr;
  uint64_t frees = 0;             // g_style_frees when kept
  CellRef ref[STYLE_TYPES] = {};  // 0 none kept
};
thread_local LastStored g_last_stored;

// The count is shared by all trees and threads, so one freed record makes every thread's memo
// stale, including those kept for other trees. That costs an extra search but never gives a wrong
// record.
void ForgetStored() {
  g_style_frees.fetch_add(1, std::memory_order_relaxed);
}

// The kept record of the type, or 0 when none is kept for this tree or any
// record was freed since.
CellRef LastStoredRef(const RenderTree* tree, uint32_t type) {
  const LastStored& last = g_last_stored;
  if (last.tree != tree || last.frees != g_style_frees.load(std::memory_order_relaxed)) return 0;
  return last.ref[type];
}

// When the tree or the free count has changed, all types are cleared before the new one is kept;
// otherwise the fresh stamp would make old references of the other types look valid again.
void KeepStored(const RenderTree* tree, uint32_t type, CellRef ref) {
  LastStored& last = g_last_stored;
  const uint64_t frees = g_style_frees.load(std::memory_order_relaxed);
  if (last.tree != tree || last.frees != frees) {
    last = LastStored{};
    last.tree = tree;
    last.frees = frees;
  }
  last.ref[type] = ref;
}

// One reference fewer on a stored record; at none it leaves the index and
// the pool.
void DropReference(RenderTree* tree, CellRef ref) {
  // A 0 reference means default values, which are not counted, so there is nothing to give back.
  if (!ref) return;
  StyleRecord* record = Peek(tree, ref);
  if (--record->refs > 0) return;
  // Memos are made stale before the cell goes back to the pool, since a kept reference could
  // otherwise name a cell reused for other values. The index removal also has to come before the
  // free, because the chain link lies inside the record.
  ForgetStored();
  Coll_HashRemove(&tree->styleIndex, ref);
  Coll_CellFree(&tree->stylePool, ref);
}

// Holder word of a type on a record of the render tree.
inline CellRef HolderWord(const RenderTree* tree, CellRef holder, int word) {
  return Box_GetRef(tree, holder, word);
}

// Defaults are returned without locking a page. Unlock reads the holder word again to decide what
// to undo, so the word must not change between the two calls, or the unlock will not match the
// lock.
const StyleRecord* Lock(RenderTree* tree, CellRef holder, int word, uint32_t type) {
  CellRef ref = HolderWord(tree, holder, word);
  if (!ref) return &kDefaults[type];
  MemHandle page;
  return static_cast<const StyleRecord*>(
      Coll_PagedStoreLock(&tree->stylePool.store, Coll_CellPos(ref), &page));
}

void Unlock(RenderTree* tree, CellRef holder, int word) {
  CellRef ref = HolderWord(tree, holder, word);
  if (ref) Mem_UnlockHandle(Coll_PagedStoreGetPage(&tree->stylePool.store, Coll_CellPos(ref)));
}

}  // namespace

int32_t Box_StyleValueCount(uint32_t type) {
  return type < STYLE_TYPES ? kValueCounts[type] : 0;
}

const StyleRecord* Box_DefaultStyle(uint32_t type) {
  return type < STYLE_TYPES ? &kDefaults[type] : nullptr;
}

const StyleRecord* Box_StyleAt(const RenderTree* tree, CellRef style) {
  return Peek(tree, style);
}

void Lay_SetDefaultStyleGroups(LayoutSettings* settings) {
  for (int type = 0; type < STYLE_TYPES; ++type) settings->defaults[type] = &kDefaults[type];
}

uintptr_t Lay_StyleGroupKeyOf(void* record) {
  return reinterpret_cast<uintptr_t>(record);
}

// The hash covers the values but not the type, and one index serves all types. Types 0 and 5 both
// have 17 values, so equal contents would give equal hashes; the type test keeps their records
// apart.
int Lay_StyleGroupsEqual(void*, uintptr_t stored, uintptr_t lookup, uint32_t) {
  auto* a = reinterpret_cast<const StyleRecord*>(stored);
  auto* b = reinterpret_cast<const StyleRecord*>(lookup);
  return a->type == b->type && a->hash == b->hash && a->type < STYLE_TYPES &&
         Mem_Compare(a->value, b->value, ValueBytes(a->type)) == 0;
}

void* Lay_StyleGroupAddress(void* pool, HashRef record) {
  return Coll_CellPeek(static_cast<CellPool*>(pool), static_cast<CellRef>(record));
}

void Lay_StyleGroupIdentity(void*, HashRef) {}

int Lay_InitStyleGroupTable(RenderTree* tree) {
  ForgetStored();
  if (!Coll_CellPoolInitPlain(&tree->stylePool)) return 0;
  // The index links records through their own chain field and finds them through the pool, so the
  // pool is set up first and is freed again if the index fails.
  if (!Coll_HashInit(&tree->styleIndex, STYLE_BUCKETS, offsetof(StyleRecord, chain),
                     &tree->stylePool, tree, Lay_StyleGroupKeyOf, HashOf, HashOfLookup,
                     Lay_StyleGroupsEqual, Lay_StyleGroupAddress, Lay_StyleGroupIdentity,
                     tree->styleBuckets)) {
    Coll_CellPoolFree(&tree->stylePool);
    return 0;
  }
  return 1;
}

void Lay_TermStyleGroupTable(RenderTree* tree) {
  ForgetStored();
  Coll_HashTerm(&tree->styleIndex);
  Coll_CellPoolFree(&tree->stylePool);
  Mem_Set(tree->styleBuckets, 0, sizeof(tree->styleBuckets));
}

// The buffer is cleared in full because a record may be shorter than StyleRecord; the tail past
// its values then reads as zero. The type argument matters only when there is no stored record, as
// the copied size follows the type in the source. No reference is taken.
void Lay_GetStyleGroup(RenderTree* tree, CellRef holder, int word, uint32_t type,
                       StyleRecord* buffer) {
  CellRef ref = holder ? HolderWord(tree, holder, word) : 0;
  const StyleRecord* from = ref ? Peek(tree, ref) : &kDefaults[type];
  Mem_Set(buffer, 0, sizeof(*buffer));
  Mem_Copy(buffer, from, Box_StyleRecordBytes(from->type));
}

// Returns 0 for a bad type or a failed allocation, and the holder then keeps its previous record.
// On other paths past the default check the buffer's chain, refs and hash are overwritten, so
// callers should not rely on them afterwards.
int Lay_SetStyleGroup(RenderTree* tree, CellRef holder, int word, StyleRecord* buffer) {
  uint32_t type = buffer->type;
  if (type >= STYLE_TYPES) return 0;
  CellRef previous = HolderWord(tree, holder, word);
  // Default values are never stored, so a kept record equal to the buffer
  // settles it before the defaults are compared.
  CellRef found = LastStoredRef(tree, type);
  // Only the values need comparing, as the memo is kept per type. A mismatch clears the reference
  // and falls through to the default check and the full search.
  if (found && Mem_Compare(Peek(tree, found)->value, buffer->value, ValueBytes(type)) != 0)
    found = 0;
  if (!found && Mem_Compare(buffer->value, kDefaults[type].value, ValueBytes(type)) == 0) {
    Box_SetRef(tree, holder, word, 0);
    DropReference(tree, previous);
    return 1;
  }
  buffer->chain = 0;
  buffer->refs = 0;
  int32_t bucket = 0;
  if (found) {
    // Bucket stays 0 on this path, which is harmless because it is used only when a new record is
    // linked.
    buffer->hash = Peek(tree, found)->hash;
  } else {
    buffer->hash = Str_HashSpanFast(buffer->value, ValueBytes(type));
    found = static_cast<CellRef>(
        Coll_HashFind(&tree->styleIndex, reinterpret_cast<uintptr_t>(buffer), &bucket));
  }
  // The holder already counts for this record, so the count must stay as it is: with refs at 1,
  // adding without dropping would leave 2 for a single holder.
  if (found && found == previous) {
    KeepStored(tree, type, found);
    return 1;
  }
  if (found) {
    Peek(tree, found)->refs++;
  } else {
    void* address;
    found = Coll_CellAlloc(&tree->stylePool, Box_StyleRecordBytes(type), &address);
    if (!found) return 0;
    Mem_Copy(address, buffer, Box_StyleRecordBytes(type));
    static_cast<StyleRecord*>(address)->refs = 1;
    // Links into the bucket that the failed search reported, which saves a second lookup. Nothing
    // between the search and this line may change the index.
    Coll_HashLinkAt(&tree->styleIndex, found, address, bucket);
  }
  DropReference(tree, previous);
  Box_SetRef(tree, holder, word, found);
  // Comes after the drop on purpose: if the previous record was freed, the count has moved, and a
  // memo stamped earlier would already be stale.
  KeepStored(tree, type, found);
  return 1;
}

// Calling this twice does no harm, since the second call finds the word at 0 and drops nothing.
void Lay_ReleaseStyleGroup(RenderTree* tree, CellRef holder, int word) {
  CellRef previous = HolderWord(tree, holder, word);
  Box_SetRef(tree, holder, word, 0);
  DropReference(tree, previous);
}

// Lock and unlock come in pairs for each type and leave the reference count alone. The release
// reader does nothing; a holder gives up its reference through Lay_ReleaseStyleGroup.
#define LARK_STYLE_READERS(n)                                                 \
  const StyleRecord* Box_LockStyle##n(RenderTree* tree, CellRef holder) {     \
    return Lock(tree, holder, kStyleHolderWords[n], n);                       \
  }                                                                           \
  void Box_UnlockStyle##n(RenderTree* tree, CellRef holder) {                 \
    Unlock(tree, holder, kStyleHolderWords[n]);                               \
  }                                                                           \
  void Box_ReleaseStyle##n(RenderTree* tree, CellRef holder) {                \
    (void)tree;                                                               \
    (void)holder;                                                             \
  }
LARK_STYLE_TYPES(LARK_STYLE_READERS)
#undef LARK_STYLE_READERS

// Extents.
CellRef Box_NewExtents(RenderTree* tree) {
  CellRef node = Coll_TreeNewNodeZeroed(&tree->store, EXTENT_WORDS * 4);
  if (node) {
    auto* words = static_cast<int32_t*>(Coll_TreePayload(&tree->store, node));
    words[EXTENT_LIMIT] = 0x7FFFFFFF;
  }
  return node;
}

namespace {
int32_t* ExtentWords(const RenderTree* tree, CellRef box) {
  CellRef extents = Box_GetRef(tree, box, BLOCK_EXTENTS);
  return extents ? static_cast<int32_t*>(Coll_TreePayload(&tree->store, extents)) : nullptr;
}

// Creates the node on first use. If that fails, the box is left without extents and the result is
// null.
int32_t* EnsureExtents(RenderTree* tree, CellRef box) {
  if (!Box_GetRef(tree, box, BLOCK_EXTENTS)) {
    CellRef extents = Box_NewExtents(tree);
    if (!extents) return nullptr;
    Box_SetRef(tree, box, BLOCK_EXTENTS, extents);
  }
  return ExtentWords(tree, box);
}

// Keeps the maximum seen so far: a word at 12 stays 12 when raised with 8 and becomes 20 when
// raised with 20. The node is created even if the value then changes nothing.
int Raise(RenderTree* tree, CellRef box, int which, int32_t value) {
  int32_t* words = EnsureExtents(tree, box);
  if (!words) return 0;
  if (words[which] < value) words[which] = value;
  return 1;
}
}  // namespace

int Box_RaiseExtent0(RenderTree* tree, CellRef box, int32_t value) {
  return Raise(tree, box, 0, value);
}
int Box_RaiseExtent1(RenderTree* tree, CellRef box, int32_t value) {
  return Raise(tree, box, 1, value);
}
int Box_RaiseExtent2(RenderTree* tree, CellRef box, int32_t value) {
  return Raise(tree, box, 2, value);
}
int Box_RaiseExtent3(RenderTree* tree, CellRef box, int32_t value) {
  return Raise(tree, box, 3, value);
}

int Box_SetExtentLimit(RenderTree* tree, CellRef box, int32_t value) {
  // Setting the default limit on a box without extents would store what readers already report, so
  // no node is made. With a node present the value is still written, which lets a caller lift an
  // earlier limit.
  if (!Box_GetRef(tree, box, BLOCK_EXTENTS) && value == 0x7FFFFFFF) return 1;
  int32_t* words = EnsureExtents(tree, box);
  if (!words) return 0;
  words[EXTENT_LIMIT] = value;
  return 1;
}

int32_t Box_GetExtentLimit(const RenderTree* tree, CellRef box) {
  const int32_t* words = ExtentWords(tree, box);
  return words ? words[EXTENT_LIMIT] : 0x7FFFFFFF;
}

// The index is not range-checked, so it must name a word within EXTENT_WORDS. Without a node the
// answers match the starting values in Box_NewExtents, and the two must be kept in step.
int32_t Box_GetExtent(const RenderTree* tree, CellRef box, int which) {
  const int32_t* words = ExtentWords(tree, box);
  if (!words) return which == EXTENT_LIMIT ? 0x7FFFFFFF : 0;
  return words[which];
}
