/*
 * Keeps style declarations as packed records in reference-counted blocks and shares blocks whose
 * records are identical. A write copies the old block into a scratch inside the writer, changes it
 * there by puts, inheritance and merges, and ends in StoreImage, which finds or stores the result
 * and then releases the old block. A scratch lacks the end record that stored blocks have, and
 * atoms are counted for stored blocks alone. The comparison functions walk two blocks in both
 * directions and grade the difference as a change level, judging offsets and border styles
 * together through collected box metrics.
 */
#include "style/decl_block.h"

#include <cstddef>

#include "base/bytes.h"
#include "base/span_hash.h"
#include "style/css_vocabulary.h"

// Used by Css_InitDeclStore when the caller gives no defaults. The values are positional, so their
// order must follow the fields of CssDefaults.
const CssDefaults kCssBuiltinDefaults = {
    CSS_KW_INLINE,   CSS_KW_NONE,
    CSS_KW_STATIC,   CSS_KW_BASELINE,
    CSS_KW_MIDDLE,   CSS_KW_REPEAT,
    CSS_KW_SCROLL,   CSS_KW_LEFT,
    CSS_KW_NORMAL,   CSS_KW_NONE,
    CSS_KW_SEPARATE, CSS_KW_VISIBLE,
    CSS_KW_TOP,      CSS_KW_DISC,
    CSS_KW_LTR,      100,
    0xFF000000u,     0,
    nullptr,         -5,
    {150, 100},      {100, 150},
};

namespace {

constexpr int32_t kHeader = sizeof(DeclBlock);
// Size of the end record, which has kind CSS_KIND_END. The `used` count of a stored block includes
// it and that of an open scratch does not; mixing the two up shifts each later append by one
// record.
constexpr int32_t kEndSize = 8;
static_assert(kHeader + CSS_PROPERTY_COUNT * 32 + kEndSize <= CSS_SCRATCH_SIZE,
              "a scratch holds every property at the largest record size");

inline uint8_t* RecordBytes(DeclBlock* block) {
  return reinterpret_cast<uint8_t*>(block + 1);
}
inline DeclarationRecord* FirstRecord(DeclBlock* block) {
  return reinterpret_cast<DeclarationRecord*>(block + 1);
}

// The record that follows one (the end record included).
inline DeclarationRecord* After(DeclarationRecord* record) {
  return reinterpret_cast<DeclarationRecord*>(reinterpret_cast<uint8_t*>(record) +
                                              Css_RecordSize(record->kind));
}

// Turns a reference into an address, with 0 meaning no block. The page is not locked, so the
// address must not be kept across an allocation that may move pages.
inline DeclBlock* Peek(const DeclStore* store, CellRef ref) {
  return ref ? reinterpret_cast<DeclBlock*>(Coll_CellPeek(&store->pool, ref)) : nullptr;
}

// The record of a property among `length` bytes of records, or null.
DeclarationRecord* FindIn(uint8_t* records, int32_t length, int32_t id) {
  // Bounded by the length and not by an end record, because an open scratch has none. Records
  // differ in size, so the walk must step by each record's kind.
  for (int32_t at = 0; at < length;) {
    auto* record = reinterpret_cast<DeclarationRecord*>(records + at);
    if (record->property == id) return record;
    at += Css_RecordSize(record->kind);
  }
  return nullptr;
}

// A stored block's record of a property, or null.
DeclarationRecord* FindInBlock(DeclBlock* block, int32_t id) {
  // The presence mask answers most misses without a walk. It must therefore match the records, or
  // a stored property becomes invisible here.
  if (!block || !Css_PresenceHas(block->presence, id)) return nullptr;
  return FindIn(RecordBytes(block), block->used - kEndSize, id);
}

// The scratch block's presence mask names exactly what was put into it (a
// put of a new property skips the search); ids outside
// 0..CSS_PROPERTY_COUNT-1 are never in it.
inline DeclarationRecord* FindInScratch(DeclWriter* writer, int32_t id) {
  DeclBlock* scratch = writer->scratch;
  if (!Css_PresenceHas(scratch->presence, id)) return nullptr;
  return FindIn(RecordBytes(scratch), scratch->used, id);
}

// Copies everything after the four header bytes. The target must already have the source's kind,
// since the number of bytes comes from the source.
inline void CopyValue(DeclarationRecord* to, const DeclarationRecord* from) {
  Mem_Copy(reinterpret_cast<uint8_t*>(to) + 4, reinterpret_cast<const uint8_t*>(from) + 4,
           Css_RecordSize(from->kind) - 4);
}

// Text and URL records keep their atom at byte 8, after the zero word. No reference is taken here;
// that happens when the block is stored.
inline void SetAtom(DeclarationRecord* record, StrAtom atom) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + 8, &atom, sizeof(atom));
}

// Adds (delta 1) or drops (-1) the block's references on the atoms it names.
void AdjustAtoms(DeclBlock* block, int32_t delta) {
  // Counts each record on its own, so an atom named by two records is adjusted twice. The walk
  // stops at the end record, which must already be in place.
  for (DeclarationRecord* r = FirstRecord(block); r->property != CSS_PROPERTY_END; r = After(r)) {
    if (r->kind == CSS_KIND_TEXT || r->kind == CSS_KIND_URL) {
      StrAtom atom = Css_RecordAtom(r);
      if (atom) Str_AtomAdjustRef(atom, delta);
    }
  }
}

// Sharing table callbacks: keys are block addresses.
uintptr_t KeyOf(void* record) {
  return reinterpret_cast<uintptr_t>(record);
}
uint32_t HashOfKey(void*, uintptr_t key) {
  return reinterpret_cast<DeclBlock*>(key)->hash;
}
// The key looked up is the address of an image that is not stored yet, so its hash field must be
// filled in before the search.
uint32_t HashOfLookup(uintptr_t key) {
  return reinterpret_cast<DeclBlock*>(key)->hash;
}
int Matches(void*, uintptr_t stored, uintptr_t lookup, uint32_t) {
  auto* a = reinterpret_cast<DeclBlock*>(stored);
  auto* b = reinterpret_cast<DeclBlock*>(lookup);
  // The cheap fields are compared first and the bytes last. Since the bytes are compared in order,
  // the same declarations put in a different order make two separate blocks; Css_BlocksEqual is
  // the test that ignores order.
  return a->presence[0] == b->presence[0] && a->presence[1] == b->presence[1] &&
         a->presence[2] == b->presence[2] && a->hash == b->hash && a->used == b->used &&
         Mem_Compare(RecordBytes(a), RecordBytes(b), a->used) == 0;
}
void* LockBlock(void* context, HashRef ref) {
  // The table asks for a lock, but a plain address is enough here, and so the matching unlock has
  // nothing to undo.
  return Coll_CellPeek(static_cast<CellPool*>(context), static_cast<CellRef>(ref));
}
void UnlockBlock(void*, HashRef) {}

// Stores a finished block image (end record included) in place of *ref:
// shares an identical stored block or stores a new one. 0 when out of
// memory, *ref untouched.
int StoreImage(DeclStore* store, DeclBlock* image, CellRef* ref) {
  CellRef result = 0;
  // An image with no records and no font is not stored at all: the reference becomes 0, which the
  // readers treat as an empty block.
  if (image->used > kEndSize || image->font) {
    // An image copied from a stored block still carries that block's chain link and count, so both
    // are reset. The hash covers the records alone.
    image->link = 0;
    image->ref_count = 0;
    image->hash = Str_HashSpanFast(RecordBytes(image), image->used);
    int32_t bucket;
    result = static_cast<CellRef>(
        Coll_HashFind(&store->sharing, reinterpret_cast<uintptr_t>(image), &bucket));
    if (result) {
      // The block already holds its references on the atoms, so sharing it raises only the block's
      // own count.
      Peek(store, result)->ref_count++;
    } else {
      void* address;
      // The failing step comes before any change to *ref or the table. The image lies outside the
      // pool, so it stays valid even if the allocation moves pages.
      result = Coll_CellAlloc(&store->pool, kHeader + image->used, &address);
      if (!result) return 0;
      Mem_Copy(address, image, kHeader + image->used);
      auto* block = static_cast<DeclBlock*>(address);
      block->ref_count = 1;
      // The new block takes its atom references before the old block drops its own below. An atom
      // named by both therefore keeps at least one reference throughout.
      AdjustAtoms(block, 1);
      // Uses the bucket found by the search above, so nothing may change the table in between.
      Coll_HashLinkAt(&store->sharing, result, address, bucket);
    }
  }
  // Released last because the result may be the very block that *ref names. Its count then goes
  // from 1 to 2 and back to 1; releasing first would free it.
  Css_ReleaseBlock(ref, store);
  *ref = result;
  return 1;
}

// Scratch room for a record of `size` more bytes, the end record kept free.
inline int HasRoom(const DeclWriter* writer, int32_t size) {
  // The limit covers the whole image, so the header counts too. The end record's eight bytes are
  // reserved in advance, which lets Css_EndDeclWrite append it without a check.
  return kHeader + writer->scratch->used + size + kEndSize <= writer->limit;
}

// Puts a record header with its flags byte exactly as given and zeroes the
// value bytes. An existing record keeps its place (its size changes with the
// kind, which only a caller that breaks the one-size-per-property rule sees).
DeclarationRecord* PutRaw(DeclWriter* writer, int32_t id, int32_t kind, int32_t flags,
                          int32_t keyword) {
  if (!writer->scratch || id < 0 || id >= CSS_PROPERTY_COUNT || kind < 0 || kind > CSS_KIND_RECT) {
    return nullptr;
  }
  DeclBlock* scratch = writer->scratch;
  int32_t size = Css_RecordSize(kind);
  DeclarationRecord* record = FindInScratch(writer, id);
  if (record) {
    // A locked record refuses the put. This is not counted in `dropped`, which counts puts that
    // failed for lack of room.
    if (record->flags & CSS_DECL_LOCKED) return nullptr;
    int32_t old_size = Css_RecordSize(record->kind);
    if (old_size != size) {
      if (size > old_size && !HasRoom(writer, size - old_size)) {
        writer->dropped++;
        return nullptr;
      }
      uint8_t* at = reinterpret_cast<uint8_t*>(record);
      // Everything behind the old record has to move when its size changes. Going from 8 to 16
      // bytes shifts the tail up by 8 and adds 8 to `used`.
      int32_t tail = static_cast<int32_t>(RecordBytes(scratch) + scratch->used - (at + old_size));
      Mem_Move(at + size, at + old_size, tail);
      scratch->used += size - old_size;
    }
  } else {
    if (!HasRoom(writer, size)) {
      writer->dropped++;
      return nullptr;
    }
    record = reinterpret_cast<DeclarationRecord*>(RecordBytes(scratch) + scratch->used);
    scratch->used += size;
    // Must go together with the new record: the lookup trusts the mask, and a missing bit would
    // lead to a second record of the same property.
    Css_PresenceAdd(scratch->presence, id);
  }
  // A record is whole 8-byte words: zeroed in place rather than by a call.
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  // The zeroes matter beyond tidiness. Bytes that no setter fills still enter the hash and the
  // byte comparison, and leftovers would keep equal blocks from being shared.
  for (int32_t at = 0; at < size; at += 8) __builtin_memset(bytes + at, 0, 8);
  record->property = static_cast<uint8_t>(id);
  record->kind = static_cast<uint8_t>(kind);
  record->flags = static_cast<uint8_t>(flags);
  record->keyword = static_cast<uint8_t>(keyword);
  // Set by every successful put in this id range, even when the value stays the same.
  if (id >= CSS_PROP_FONT_SIZE && id <= CSS_PROP_RESERVED_39) writer->font_changed = 1;
  return record;
}

// Puts a copy of a record with the given flags byte.
DeclarationRecord* PutCopy(DeclWriter* writer, const DeclarationRecord* source, int32_t flags) {
  DeclRecordBuffer copy;  // the source may sit in the scratch itself
  // PutRaw may move records or clear the source's bytes, so the whole record is saved first. The
  // flags go in as given; unlike Css_PutDeclaration, this path does not add the writer's level.
  Mem_Copy(&copy, source, Css_RecordSize(source->kind));
  DeclarationRecord* record =
      PutRaw(writer, copy.record.property, copy.record.kind, flags, copy.record.keyword);
  if (record) CopyValue(record, &copy.record);
  return record;
}

// Copies a parent record by inheritance unless a locked record is in the way.
int InheritRecord(DeclWriter* writer, const DeclarationRecord* parent_record) {
  // The copy is marked as inherited and its lock is removed, so that a later declaration of the
  // child can still replace it.
  DeclarationRecord* record = PutCopy(
      writer, parent_record, (parent_record->flags | CSS_DECL_INHERITED) & ~CSS_DECL_LOCKED);
  if (!record) return 0;
  if ((record->kind == CSS_KIND_INTEGER || record->kind == CSS_KIND_SCALED) &&
      (record->flags & CSS_DECL_UNIT_MASK) == CSS_UNIT_PERCENT) {
    // A percentage refers to the parent's own box; the child computes it again.
    record->flags &= ~CSS_DECL_UNIT_MASK;
    // Marks the value as one to be taken from the parent; IsAutoOrInherit and
    // Css_MergeDeclarations both look for this keyword.
    record->keyword = CSS_KW_INHERIT;
  }
  return 1;
}

// The four offsets have bits of their own, and each other id counts as a border style. It may thus
// be asked only about properties flagged CSS_INIT_EDGE_CHANGE.
uint32_t EdgeOf(int32_t id) {
  switch (id) {
    case CSS_PROP_TOP:
      return CSS_EDGE_TOP;
    case CSS_PROP_RIGHT:
      return CSS_EDGE_RIGHT;
    case CSS_PROP_BOTTOM:
      return CSS_EDGE_BOTTOM;
    case CSS_PROP_LEFT:
      return CSS_EDGE_LEFT;
    default:
      return CSS_EDGE_BORDER_STYLE;
  }
}

// The size and offset records of a box-edge collection, with the keyword of
// their default (value 0).
const struct {
  uint8_t id;
  uint8_t keyword;
  DeclarationRecord BoxMetricDecls::*field;
} kSizes[] = {
    {CSS_PROP_WIDTH, CSS_KW_AUTO, &BoxMetricDecls::width},
    {CSS_PROP_HEIGHT, CSS_KW_AUTO, &BoxMetricDecls::height},
    {CSS_PROP_MAX_WIDTH, CSS_KW_NONE, &BoxMetricDecls::max_width},
    {CSS_PROP_MAX_HEIGHT, CSS_KW_NONE, &BoxMetricDecls::max_height},
    {CSS_PROP_MIN_WIDTH, CSS_CODE_VALUE, &BoxMetricDecls::min_width},
    {CSS_PROP_MIN_HEIGHT, CSS_CODE_VALUE, &BoxMetricDecls::min_height},
    {CSS_PROP_LEFT, CSS_KW_AUTO, &BoxMetricDecls::left},
    {CSS_PROP_RIGHT, CSS_KW_AUTO, &BoxMetricDecls::right},
    {CSS_PROP_TOP, CSS_KW_AUTO, &BoxMetricDecls::top},
    {CSS_PROP_BOTTOM, CSS_KW_AUTO, &BoxMetricDecls::bottom},
};

// Applies one record to a box-edge collection (non-edge properties are
// ignored).
void ApplyToMetrics(BoxMetricDecls* m, const DeclarationRecord* r) {
  // Finds the slot by subtracting the group's first id, so each group's four ids must stay
  // consecutive and in the same side order: the first id maps to slot 0 and the last to slot 3.
  int32_t id = r->property;
  DeclarationRecord* slot = nullptr;
  if (id >= CSS_PROP_MARGIN_TOP && id <= CSS_PROP_MARGIN_LEFT) {
    slot = &m->margin[id - CSS_PROP_MARGIN_TOP];
  } else if (id >= CSS_PROP_BORDER_TOP_WIDTH && id <= CSS_PROP_BORDER_LEFT_WIDTH) {
    slot = &m->border_width[id - CSS_PROP_BORDER_TOP_WIDTH];
  } else if (id >= CSS_PROP_PADDING_TOP && id <= CSS_PROP_PADDING_LEFT) {
    slot = &m->padding[id - CSS_PROP_PADDING_TOP];
  } else if (id >= CSS_PROP_BORDER_TOP_STYLE && id <= CSS_PROP_BORDER_LEFT_STYLE) {
    slot = &m->border_style[id - CSS_PROP_BORDER_TOP_STYLE];
  } else {
    for (const auto& size : kSizes) {
      if (size.id == id) slot = &(m->*size.field);
    }
    if (!slot) return;
  }
  // Copies the header and the value word, the eight bytes that a slot holds. Box-edge properties
  // are expected to use the 8-byte kinds.
  Mem_Copy(slot, r, 8);
}

// Fills every slot with its default, so that two collections can be compared without asking which
// records were present. Border styles start as "none", which makes an undeclared side count as
// hidden.
void StartMetrics(BoxMetricDecls* m, int32_t medium_border_width) {
  auto set = [](DeclarationRecord* r, int32_t id, int32_t kind, int32_t keyword, int32_t value) {
    *r = {static_cast<uint8_t>(id), static_cast<uint8_t>(kind), 0, static_cast<uint8_t>(keyword),
          static_cast<uint32_t>(value)};
  };
  for (int side = 0; side < 4; ++side) {
    set(&m->margin[side], CSS_PROP_MARGIN_TOP + side, CSS_KIND_INTEGER, CSS_CODE_VALUE, 0);
    set(&m->border_width[side], CSS_PROP_BORDER_TOP_WIDTH + side, CSS_KIND_INTEGER, CSS_CODE_VALUE,
        medium_border_width);
    set(&m->padding[side], CSS_PROP_PADDING_TOP + side, CSS_KIND_INTEGER, CSS_CODE_VALUE, 0);
    set(&m->border_style[side], CSS_PROP_BORDER_TOP_STYLE + side, CSS_KIND_KEYWORD, CSS_KW_NONE, 0);
  }
  for (const auto& size : kSizes) {
    set(&(m->*size.field), size.id, CSS_KIND_INTEGER, size.keyword, 0);
  }
  m->changed_edges = 0;
}

inline int IsAutoOrInherit(const DeclarationRecord* r) {
  return r->keyword == CSS_KW_AUTO || r->keyword == CSS_KW_INHERIT;
}

inline int HidesBorder(uint8_t keyword) {
  return keyword == CSS_KW_NONE || keyword == CSS_KW_HIDDEN;
}

// Does `record` restate what the element gets anyway from `other` (its
// record of the property, or the property's initial value when it lacks one)?
int EqualsOtherOrInitial(const DeclStore* store, DeclBlock* other,
                         const DeclarationRecord* record) {
  DeclarationRecord* match = FindInBlock(other, record->property);
  // What the other block says comes first; the initial value is used only when it has no record. A
  // property without a fixed initial value can't be judged that way and counts as different.
  if (match) return Css_RecordsEqual(record, match);
  DeclRecordBuffer initial;
  return Css_GetInitialValue(store, record->property, &initial) &&
         Css_RecordsEqual(record, &initial.record);
}

// Tests the costlier flag first, so a property that carries both is graded as a rebuild.
inline int ImpactOf(uint8_t initial_flags) {
  if (initial_flags & CSS_INIT_REBUILD) return CSS_CHANGE_REBUILD;
  if (initial_flags & CSS_INIT_REFORMAT) return CSS_CHANGE_REFORMAT;
  return CSS_CHANGE_REPAINT;
}

// One direction of a block comparison: the level a's records give against b,
// with a's box-edge records collected into `metrics`.
int CompareOneWay(DeclStore* store, DeclBlock* a, DeclBlock* b, BoxMetricDecls* metrics,
                  uint32_t* out_flags) {
  // The metrics are started even for a missing block, because the caller compares both collections
  // afterwards and needs the defaults in them.
  StartMetrics(metrics, Css_MediumBorderWidth(store));
  if (!a) return CSS_CHANGE_NONE;
  int level = CSS_CHANGE_NONE;
  for (DeclarationRecord* r = FirstRecord(a); r->property != CSS_PROPERTY_END; r = After(r)) {
    uint8_t flags = kCssPropertyRecords[r->property].initial_flags;
    // Collected before the equality test below, since unchanged records matter as well: whether a
    // moved offset costs a new layout depends on the width and height.
    if (flags & CSS_INIT_BOX_EDGE) ApplyToMetrics(metrics, r);
    if (EqualsOtherOrInitial(store, b, r)) continue;
    if (flags & CSS_INIT_EDGE_CHANGE) {
      // Only noted here. What an offset change costs depends on the opposite side and on the size,
      // which are known once the whole block has been read.
      metrics->changed_edges |= EdgeOf(r->property);
    } else {
      int impact = ImpactOf(flags);
      if (impact > level) level = impact;
    }
    if (r->property == CSS_PROP_Z_INDEX) *out_flags |= CSS_CHANGE_Z_INDEX;
    // Nothing ranks above a rebuild, so the walk stops. The metrics are incomplete then and must
    // not be compared, which Css_CompareBlocks respects.
    if (level == CSS_CHANGE_REBUILD) break;
  }
  return level;
}

int OneWayEqual(DeclStore* store, DeclBlock* a, DeclBlock* b) {
  if (!a) return 1;
  for (DeclarationRecord* r = FirstRecord(a); r->property != CSS_PROPERTY_END; r = After(r)) {
    // Focus bits are left out of equality. A property that only the other block has is not seen in
    // this direction, hence the two calls in Css_BlocksEqual.
    if (r->property != CSS_PROP_FOCUS_BITS && !EqualsOtherOrInitial(store, b, r)) return 0;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Store

int Css_InitDeclStore(DeclStore* store, const int16_t* medium_border_width,
                      const CssDefaults* defaults) {
  // The defaults and the border width are kept as pointers, not copied. Both must outlive the
  // store, and a later change of the width is picked up at the next read.
  store->defaults = defaults ? defaults : &kCssBuiltinDefaults;
  store->medium_border_width = medium_border_width;
  store->used_medium_border_width = 0;
  if (!Coll_CellPoolInitPlain(&store->pool)) return 0;
  if (!Coll_HashInit(&store->sharing, CSS_SHARING_BUCKETS, offsetof(DeclBlock, link), &store->pool,
                     store, KeyOf, HashOfKey, HashOfLookup, Matches, LockBlock, UnlockBlock,
                     store->buckets)) {
    // Undoes the first step, so a failed start leaves no pool behind.
    Coll_CellPoolFree(&store->pool);
    return 0;
  }
  return 1;
}

void Css_FreeDeclStore(DeclStore* store) {
  // Every stored block is in the sharing table: drop what they hold there.
  for (HashRef ref : store->buckets) {
    // Drops the atom references chain by chain, whatever the blocks' own counts are. The blocks'
    // memory then goes with the pool, so references still held elsewhere are invalid afterwards.
    while (ref) {
      DeclBlock* block = Peek(store, static_cast<CellRef>(ref));
      AdjustAtoms(block, -1);
      ref = block->link;
    }
  }
  Mem_Set(store->buckets, 0, sizeof(store->buckets));
  Coll_CellPoolFree(&store->pool);
}

int32_t Css_MediumBorderWidth(const DeclStore* store) {
  // A width set through Css_SetUsedMediumBorderWidth overrides the device's. With 0 set and no
  // device pointer the result is 4.
  if (store->used_medium_border_width > 0) return store->used_medium_border_width;
  return Css_DeviceMediumBorderWidth(store);
}

int32_t Css_DeviceMediumBorderWidth(const DeclStore* store) {
  return store->medium_border_width ? *store->medium_border_width : 4;
}

void Css_SetUsedMediumBorderWidth(DeclStore* store, int32_t width) {
  // Zero or a negative width removes the override.
  store->used_medium_border_width = width > 0 ? width : 0;
}

int Css_AssignBlock(CellRef* destination, CellRef source, DeclStore* store) {
  // The count is raised before the old block is released, so assigning a block to the reference
  // that already holds it does not free it.
  if (source) Peek(store, source)->ref_count++;
  Css_ReleaseBlock(destination, store);
  *destination = source;
  return 1;
}

void Css_ReleaseBlock(CellRef* ref, DeclStore* store) {
  CellRef block_ref = *ref;
  *ref = 0;
  if (!block_ref) return;
  DeclBlock* block = Peek(store, block_ref);
  // The order below matters. The block leaves the sharing table first so that no search can find
  // it again, its atoms are dropped while the records can still be read, and the cell is freed
  // last.
  if (--block->ref_count > 0) return;
  Coll_HashRemove(&store->sharing, block_ref);
  AdjustAtoms(block, -1);
  Coll_CellFree(&store->pool, block_ref);
}

int Css_GetInitialValue(const DeclStore* store, int32_t id, DeclRecordBuffer* out) {
  const CssPropertyRecord* p = Css_PropertyById(id);
  // Returns 0 for an unknown id and for properties whose initial value depends on the element;
  // callers must then treat the value as unknown.
  if (!p || (p->initial_flags & CSS_INIT_NOT_FIXED)) return 0;
  Mem_Set(out, 0, sizeof(*out));
  DeclarationRecord* r = &out->record;
  r->property = static_cast<uint8_t>(id);
  r->kind = p->kind;
  r->keyword = p->initial_keyword;
  uint32_t value = p->initial_value;
  switch (p->initial_from) {
    case CSS_FROM_FONT_SIZE:
      value = static_cast<uint32_t>(store->defaults->font_size);
      break;
    case CSS_FROM_COLOR:
      value = store->defaults->color;
      break;
    case CSS_FROM_MEDIUM_BORDER:
      value = static_cast<uint32_t>(Css_MediumBorderWidth(store));
      break;
    case CSS_FROM_FAMILY:
      SetAtom(r, store->defaults->font_family);
      return 1;
    default:
      break;
  }
  if (p->kind == CSS_KIND_PAIR) {
    // A pair keeps two units in its value word and its numbers behind it, which stay 0 here. Unit
    // 4 gives 0x00040004, that is "0% 0%".
    r->value = p->initial_unit | static_cast<uint32_t>(p->initial_unit) << 16;
    return 1;
  }
  if (p->kind == CSS_KIND_TEXT || p->kind == CSS_KIND_URL) return 1;  // no text
  // Only these two kinds keep a unit in the flags; for the others the flags stay 0.
  if (p->kind == CSS_KIND_INTEGER || p->kind == CSS_KIND_SCALED) r->flags = p->initial_unit;
  r->value = value;
  return 1;
}

// ---------------------------------------------------------------------------
// Writer

int Css_BeginDeclWrite(DeclWriter* writer, DeclStore* store, CellRef* destination, CellRef parent,
                       uint8_t level_flags) {
  writer->store = store;
  writer->destination = destination;
  writer->parent = parent;
  writer->level = level_flags;
  writer->font_changed = 0;
  writer->dropped = 0;
  writer->limit = CSS_BLOCK_MAX;
  // The scratch lies inside the writer itself, so a writer must not be copied or moved while a
  // write is open.
  writer->scratch = reinterpret_cast<DeclBlock*>(writer->room);
  DeclBlock* existing = Peek(store, *destination);
  if (existing) {
    // Takes over the header and the records but not the end record, since new records are appended
    // where it stood. The stored block is untouched and *destination keeps naming it until
    // Css_EndDeclWrite succeeds.
    Mem_Copy(writer->scratch, existing, kHeader + existing->used - kEndSize);
    writer->scratch->used -= kEndSize;
  } else {
    // Clearing the header is enough, because each record is zeroed when it is put.
    Mem_Set(writer->scratch, 0, kHeader);
  }
  return 1;
}

DeclarationRecord* Css_PutDeclaration(DeclWriter* writer, int32_t id, int32_t kind, int32_t flags,
                                      int32_t keyword) {
  // The caller supplies the low five flag bits, and the level comes from the writer, so one write
  // gives its records one level.
  return PutRaw(writer, id, kind, (flags & 31) | writer->level, keyword);
}

namespace {
int PutWord(DeclWriter* writer, int32_t id, int32_t kind, int32_t flags, int32_t keyword,
            uint32_t value) {
  DeclarationRecord* r = Css_PutDeclaration(writer, id, kind, flags, keyword);
  // A null record means locked, no room or a bad id, and is passed on as 0 with nothing written.
  // PutRaw has zeroed the record, so the value has to be set after the put.
  if (!r) return 0;
  r->value = value;
  return 1;
}
int PutAtom(DeclWriter* writer, int32_t id, int32_t kind, int32_t flags, int32_t keyword,
            StrAtom atom) {
  DeclarationRecord* r = Css_PutDeclaration(writer, id, kind, flags, keyword);
  if (!r) return 0;
  // The scratch holds the atom without a reference. The caller must keep it alive until
  // Css_EndDeclWrite, where a newly stored block takes its own.
  SetAtom(r, atom);
  return 1;
}
}  // namespace

int Css_SetKeyword(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword) {
  return Css_PutDeclaration(writer, id, CSS_KIND_KEYWORD, flags, keyword) != nullptr;
}
int Css_SetNumber(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, int32_t value) {
  // A keyword other than CSS_CODE_VALUE takes the place of the number when the record is read.
  // This lets a property hold "auto" in its usual kind and so keep its record size.
  return PutWord(writer, id, CSS_KIND_INTEGER, flags, keyword, static_cast<uint32_t>(value));
}
int Css_SetScaledNumber(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword,
                        int32_t value) {
  // The value is 24.8 fixed point: 1.5em is passed as 384 with CSS_UNIT_EM in the flags.
  return PutWord(writer, id, CSS_KIND_SCALED, flags, keyword, static_cast<uint32_t>(value));
}
int Css_SetBits(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, uint32_t bits) {
  return PutWord(writer, id, CSS_KIND_BITS, flags, keyword, bits);
}
int Css_SetColor(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, uint32_t rgb) {
  return PutWord(writer, id, CSS_KIND_COLOR, flags, keyword, rgb);
}
int Css_SetString(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, StrAtom text) {
  return PutAtom(writer, id, CSS_KIND_TEXT, flags, keyword, text);
}
int Css_SetUrl(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, StrAtom url) {
  return PutAtom(writer, id, CSS_KIND_URL, flags, keyword, url);
}

int Css_SetPair(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, int32_t value1,
                int32_t value2, int32_t unit1, int32_t unit2) {
  DeclarationRecord* r = Css_PutDeclaration(writer, id, CSS_KIND_PAIR, flags, keyword);
  if (!r) return 0;
  // Each unit takes 16 bits of the value word, the first one in the low half. The casts keep a
  // unit from spilling into the other half: 4 and 0 give 0x00000004.
  r->value = static_cast<uint16_t>(unit1) | static_cast<uint32_t>(static_cast<uint16_t>(unit2))
                                                << 16;
  __builtin_memcpy(reinterpret_cast<uint8_t*>(r) + 8, &value1, 4);
  __builtin_memcpy(reinterpret_cast<uint8_t*>(r) + 12, &value2, 4);
  return 1;
}

int Css_SetFlagBits(DeclWriter* writer, int32_t id, int32_t flags, uint32_t bits, int on) {
  if (!writer->scratch || id < 0 || id >= CSS_PROPERTY_COUNT) return 0;
  DeclarationRecord* existing = FindInScratch(writer, id);
  // The old bits are read before the put, which zeroes the record. A record of another kind counts
  // as no bits. With 5 stored, switching bit 4 off leaves 1 and switching 2 on gives 7.
  uint32_t old = existing && existing->kind == CSS_KIND_BITS ? existing->value : 0;
  return PutWord(writer, id, CSS_KIND_BITS, flags, CSS_CODE_VALUE, on ? old | bits : old & ~bits);
}

int Css_CopyDeclaration(DeclWriter* writer, const DeclarationRecord* record, uint8_t level_flags) {
  // Replaces the record's level with the given one and keeps its low five flag bits.
  return PutCopy(writer, record, (level_flags & CSS_DECL_LEVEL_MASK) + (record->flags & 31)) !=
         nullptr;
}

int Css_PutDeclarationWithLevel(DeclWriter* writer, const DeclarationRecord* record,
                                uint32_t* out_flags) {
  *out_flags = 0;
  int32_t id = record->property;
  if (!writer->scratch || id >= CSS_PROPERTY_COUNT || record->kind > CSS_KIND_RECT) return 0;
  DeclarationRecord* existing = FindInScratch(writer, id);
  int restates = 0;
  if (existing) {
    // Nothing is written for a locked record or for one that already says the same, and no change
    // is reported.
    if ((existing->flags & CSS_DECL_LOCKED) || Css_RecordsEqual(existing, record)) return 0;
  } else {
    if (!HasRoom(writer, Css_RecordSize(record->kind))) {
      writer->dropped++;
      return 0;
    }
    // A new record may repeat what the parent block or the initial value gives anyway. It is still
    // stored, but costs no change level. An existing record that differs is always taken as a
    // change.
    restates = EqualsOtherOrInitial(writer->store, Peek(writer->store, writer->parent), record);
  }
  int level = CSS_CHANGE_NONE;
  if (!restates) {
    uint8_t flags = kCssPropertyRecords[id].initial_flags;
    if (flags & CSS_INIT_EDGE_CHANGE) {
      DeclBlock* scratch = writer->scratch;
      // A temporary end record lets Css_CollectBoxMetrics walk the open scratch. `used` is not
      // raised, so the next appended record overwrites it.
      auto* end = reinterpret_cast<DeclarationRecord*>(RecordBytes(scratch) + scratch->used);
      *end = {CSS_PROPERTY_END, 0, 0, 0, 0};
      BoxMetricDecls before, after;
      Css_CollectBoxMetrics(&before, FirstRecord(scratch), Css_MediumBorderWidth(writer->store));
      // The state after the change is worked out from a copy, so the comparison has to run before
      // the record is put into the scratch.
      after = before;
      ApplyToMetrics(&after, record);
      after.changed_edges |= EdgeOf(id);
      level = Css_CompareBoxMetrics(&before, &after);
    } else {
      level = ImpactOf(flags);
    }
    if (id == CSS_PROP_Z_INDEX && level < CSS_CHANGE_REBUILD) *out_flags |= CSS_CHANGE_Z_INDEX;
  }
  if (!PutCopy(writer, record, record->flags)) return 0;
  return level;
}

void Css_InheritDeclarations(DeclWriter* writer) {
  DeclBlock* parent = Peek(writer->store, writer->parent);
  if (!parent || !writer->scratch) return;
  // The parent's address stays valid during the loop, since the puts write into the scratch and
  // allocate nothing in the pool.
  for (DeclarationRecord* r = FirstRecord(parent); r->property != CSS_PROPERTY_END; r = After(r)) {
    if (r->property < CSS_PROPERTY_COUNT &&
        (kCssPropertyRecords[r->property].initial_flags & CSS_INIT_INHERITED)) {
      // Replaces unlocked records that the scratch already has, so the element's own declarations
      // have to be put after this call.
      InheritRecord(writer, r);
    }
  }
}

int Css_InheritProperty(DeclWriter* writer, int32_t id) {
  if (!writer->scratch || id < 0 || id >= CSS_PROPERTY_COUNT) return 0;
  // Works for each stored property, inherited by default or not, as an explicit "inherit"
  // requires. If the parent lacks the property the scratch stays as it is and the result is 0.
  DeclarationRecord* r = FindInBlock(Peek(writer->store, writer->parent), id);
  return r ? InheritRecord(writer, r) : 0;
}

void Css_MergeDeclarations(DeclWriter* writer, CellRef other) {
  DeclBlock* block = Peek(writer->store, other);
  if (!block || !writer->scratch) return;
  for (DeclarationRecord* r = FirstRecord(block); r->property != CSS_PROPERTY_END; r = After(r)) {
    // Resolved now, against this writer's parent, instead of copying the keyword. This test comes
    // first and therefore applies at every level.
    if (r->keyword == CSS_KW_INHERIT) {
      Css_InheritProperty(writer, r->property);
    } else if ((r->flags & CSS_DECL_LEVEL_MASK) == CSS_LEVEL_GAP) {
      DeclarationRecord* existing = FindInScratch(writer, r->property);
      // A gap record fills in only where the scratch has nothing, or merely a handler-level
      // record, and is then stored at handler level itself. Other records are put over what is
      // there unless it is locked.
      if (!existing || (existing->flags & CSS_DECL_LEVEL_MASK) == CSS_LEVEL_HANDLER) {
        PutCopy(writer, r, (r->flags & 31) | CSS_LEVEL_HANDLER);
      }
    } else {
      PutCopy(writer, r, r->flags);
    }
  }
}

int Css_EndDeclWrite(DeclWriter* writer) {
  DeclBlock* scratch = writer->scratch;
  // The scratch is null after an end or an abort, so ending a second time returns 0 and stores
  // nothing.
  if (!scratch) return 0;
  auto* end = reinterpret_cast<DeclarationRecord*>(RecordBytes(scratch) + scratch->used);
  *end = {CSS_PROPERTY_END, 0, 0, 0, 0};
  // From here on `used` counts the end record, as StoreImage and the readers of stored blocks
  // expect.
  scratch->used += kEndSize;
  int result = StoreImage(writer->store, scratch, writer->destination);
  // The write is closed even when storing failed; in that case the destination still names the old
  // block.
  writer->scratch = nullptr;
  return result;
}

void Css_AbortDeclWrite(DeclWriter* writer) {
  // Nothing has to be given back, since the scratch is part of the writer and holds no atom
  // references.
  writer->scratch = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

namespace {
DeclarationRecord* OpenIterator(DeclIterator* iter, CellRef* ref, DeclStore* store,
                                DeclBlock* block) {
  iter->store = store;
  iter->ref = ref;
  iter->block = block;
  iter->font = block ? block->font : nullptr;
  iter->first = block ? FirstRecord(block) : nullptr;
  iter->locked_page = nullptr;
  iter->copy = nullptr;
  // A block may consist of an end record alone when it carries just a font. The iterator then
  // still gives the font and the block, but no first record.
  return block && iter->first->property != CSS_PROPERTY_END ? iter->first : nullptr;
}
}  // namespace

DeclarationRecord* Css_DeclIterBegin(DeclIterator* iter, CellRef* ref, DeclStore* store) {
  // The page is not locked, so the records may be used only as long as nothing moves the pool's
  // pages. Use the locked form to hold them longer.
  return OpenIterator(iter, ref, store, Peek(store, *ref));
}

DeclarationRecord* Css_DeclIterBeginLocked(DeclIterator* iter, CellRef* ref, DeclStore* store) {
  MemHandle page = nullptr;
  // Locks the page that holds the block, which keeps the record addresses fixed until
  // Css_DeclIterEnd.
  DeclBlock* block = *ref ? static_cast<DeclBlock*>(
                                Coll_PagedStoreLock(&store->pool.store, Coll_CellPos(*ref), &page))
                          : nullptr;
  DeclarationRecord* first = OpenIterator(iter, ref, store, block);
  iter->locked_page = page;
  return first;
}

void Css_DeclIterEnd(DeclIterator* iter) {
  // Does nothing for an iterator opened without a lock, and clearing the handle keeps a second
  // call from unlocking the page again.
  if (iter->locked_page) Mem_UnlockHandle(iter->locked_page);
  iter->locked_page = nullptr;
}

DeclarationRecord* Css_DeclCopyBegin(DeclIterator* iter, CellRef* ref, DeclStore* store) {
  DeclBlock* copy = nullptr;
  if (*ref) {
    // `used` includes the end record here, so the copy is a complete image that can be walked and
    // stored as it is.
    int32_t size = kHeader + Peek(store, *ref)->used;
    copy = static_cast<DeclBlock*>(Mem_Alloc(size));
    if (copy) Mem_Copy(copy, Peek(store, *ref), size);  // the allocation may move pages
  }
  DeclarationRecord* first = OpenIterator(iter, ref, store, copy);
  // The caller may edit the copy, while the stored block, which others may share, stays unchanged.
  // If the allocation failed the iterator looks empty and Css_DeclCopyEnd returns 0.
  iter->copy = copy;
  return first;
}

int Css_DeclCopyEnd(DeclIterator* iter) {
  DeclBlock* copy = iter->copy;
  if (!copy) return 0;
  // The caller may have changed records in place: the mask follows them.
  for (uint32_t& word : copy->presence) word = 0;
  for (DeclarationRecord* r = FirstRecord(copy); r->property != CSS_PROPERTY_END; r = After(r)) {
    Css_PresenceAdd(copy->presence, r->property);
  }
  // Only this reference moves to the edited block; other holders of the old block keep it.
  // StoreImage copies the bytes, so the copy can be freed whether it succeeded or not.
  int result = StoreImage(iter->store, copy, iter->ref);
  Mem_Free(copy);
  iter->copy = nullptr;
  // Lookups through the iterator find nothing from now on instead of reading the freed copy.
  iter->block = nullptr;
  return result;
}

DeclarationRecord* Css_FindDeclaration(const DeclIterator* iter, int32_t id) {
  return FindInBlock(iter->block, id);
}

int Css_GetElementDeclarationRaw(CellRef ref, DeclStore* store, DeclRecordBuffer* record) {
  // The property id in the record is the input, so it is saved before the buffer is cleared.
  uint8_t id = record->record.property;
  Mem_Set(record, 0, sizeof(*record));
  record->record.property = id;
  record->record.keyword = CSS_CODE_VALUE;
  DeclarationRecord* found = FindInBlock(Peek(store, ref), id);
  if (!found) {
    // Separates a missing record from one that holds a value; the result 0 says the same.
    record->record.keyword = CSS_CODE_ABSENT;
    return 0;
  }
  Mem_Copy(record, found, Css_RecordSize(found->kind));
  return 1;
}

// Names no stored property, and PutRaw would refuse it because 94 is not below CSS_PROPERTY_COUNT.
void Css_InitEmptyDeclaration(DeclarationRecord* record) {
  *record = {CSS_PROPERTY_NONE, 0, 0, CSS_CODE_VALUE, 0};
}

int Css_RecordsEqual(const DeclarationRecord* a, const DeclarationRecord* b) {
  // The property id is not compared, so the caller must pass two records of the same property. The
  // kinds must agree before the value bytes are compared, because the kind sets their number.
  if (a->kind != b->kind || a->keyword != b->keyword) return 0;
  if (Mem_Compare(reinterpret_cast<const uint8_t*>(a) + 4, reinterpret_cast<const uint8_t*>(b) + 4,
                  Css_RecordSize(a->kind) - 4) != 0) {
    return 0;
  }
  if ((a->flags ^ b->flags) & CSS_DECL_UNIT_MASK) {
    // 0px and 0% are the same length; other unit differences are real.
    if ((a->kind != CSS_KIND_INTEGER && a->kind != CSS_KIND_SCALED) || a->value != 0) return 0;
  }
  // Of the level bits only the gap level counts, since Css_MergeDeclarations treats such records
  // differently. Records of two other levels can be equal.
  return ((a->flags & CSS_DECL_LEVEL_MASK) == CSS_LEVEL_GAP) ==
         ((b->flags & CSS_DECL_LEVEL_MASK) == CSS_LEVEL_GAP);
}

int Css_BlocksEqual(CellRef a, CellRef b, DeclStore* store) {
  DeclBlock* block_a = Peek(store, a);
  DeclBlock* block_b = Peek(store, b);
  // Two different blocks can be equal: one may state an initial value that the other leaves out.
  // Both directions are needed to see the properties that only one side has.
  return OneWayEqual(store, block_a, block_b) && OneWayEqual(store, block_b, block_a);
}

int Css_CompareBlocks(CellRef old_block, CellRef new_block, DeclStore* store, uint32_t* out_flags) {
  *out_flags = 0;
  DeclBlock* a = Peek(store, old_block);
  DeclBlock* b = Peek(store, new_block);
  BoxMetricDecls old_metrics, new_metrics;
  int level = CompareOneWay(store, a, b, &old_metrics, out_flags);
  // Returns before the metrics are used, as a rebuild ends their collection early.
  if (level == CSS_CHANGE_REBUILD) return level;
  // The second pass finds properties that only the new block has and collects the new metrics.
  int back = CompareOneWay(store, b, a, &new_metrics, out_flags);
  if (back > level) level = back;
  // Box edges can add at most a reformat, so they are judged only while the level is below that.
  if (level < CSS_CHANGE_REFORMAT && (old_metrics.changed_edges | new_metrics.changed_edges)) {
    int edges = Css_CompareBoxMetrics(&old_metrics, &new_metrics);
    if (edges > level) level = edges;
  }
  return level;
}

void Css_CollectBoxMetrics(BoxMetricDecls* metrics, const DeclarationRecord* records,
                           int32_t medium_border_width) {
  StartMetrics(metrics, medium_border_width);
  // Null records are allowed and leave the defaults. The changed edges stay 0, so the caller has
  // to set the ones it wants judged.
  for (const DeclarationRecord* r = records; r && r->property != CSS_PROPERTY_END;
       r = reinterpret_cast<const DeclarationRecord*>(reinterpret_cast<const uint8_t*>(r) +
                                                      Css_RecordSize(r->kind))) {
    ApplyToMetrics(metrics, r);
  }
}

int Css_CompareBoxMetrics(const BoxMetricDecls* o, const BoxMetricDecls* n) {
  uint32_t changed = o->changed_edges | n->changed_edges;
  if (changed & CSS_EDGE_BORDER_STYLE) {
    for (int side = 0; side < 4; ++side) {
      int old_hidden = HidesBorder(o->border_style[side].keyword);
      int new_hidden = HidesBorder(n->border_style[side].keyword);
      // A border that appears or disappears changes the room the box takes. If it is hidden in
      // both states its width has no effect and is not compared.
      if (old_hidden != new_hidden) return CSS_CHANGE_REFORMAT;
      if (!old_hidden && !Css_RecordsEqual(&o->border_width[side], &n->border_width[side])) {
        return CSS_CHANGE_REFORMAT;
      }
    }
  }
  int left = (changed & CSS_EDGE_LEFT) != 0;
  int right = (changed & CSS_EDGE_RIGHT) != 0;
  int top = (changed & CSS_EDGE_TOP) != 0;
  int bottom = (changed & CSS_EDGE_BOTTOM) != 0;
  // Changing both opposite sides can change the distance between them and with it the size, so the
  // box is laid out again.
  if (left && right) return CSS_CHANGE_REFORMAT;
  if (left || right) {
    // With an automatic or inherited width a shifted side can change the width as well. With a
    // fixed width it merely moves the box.
    if (IsAutoOrInherit(&o->width) || (top && bottom)) return CSS_CHANGE_REFORMAT;
    if (!top && !bottom) return CSS_CHANGE_MOVE;
  } else {
    if (top && bottom) return CSS_CHANGE_REFORMAT;
    // No offset changed, and the border test above found no change in size, so new painting is
    // enough.
    if (!top && !bottom) return CSS_CHANGE_REPAINT;
  }
  // Reached when exactly one of top and bottom changed. With a height of 100px a new top moves the
  // box; with an automatic height the box is laid out again.
  return IsAutoOrInherit(&o->height) ? CSS_CHANGE_REFORMAT : CSS_CHANGE_MOVE;
}
