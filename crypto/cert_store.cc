// Certificate stores: the two in-memory stores, store slots and link sets,
// and the searches, adds and chains over them.
#include "crypto/cert_store.h"

#include "base/bytes.h"
#include "crypto/cert_list.h"
#include "crypto/cert_verify.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"

// Holds certificates and CRLs in fixed tables of slots and offers them through a table of
// operations, so searches, adds and chains work on any store that fills that table. A caller puts
// stores into the slots, opens a link set over them, works by slot and index, and closes the set.
// Each open adds a link to the in-memory store's own list, and later calls are checked against
// that link and its mode. Entries obtained by a get may point into locked memory, so they are
// released before the link closes. Chain building repeats a search by subject name, going from
// each certificate to its issuer.
struct StoreLink {
  StoreLink* next;  // next open link of the store
  int32_t mode;     // STORE_READ / STORE_WRITE bits
};

namespace {

// One slot of either in-memory store. The reference store keeps the entry's
// pointers as given; the copy store keeps null pointers in `entry` and the
// bytes in the three handles, locked only between a get and its release.
struct MemSlot {
  uint32_t used;         // 1 when the slot holds an entry
  CertStoreEntry entry;  // the entry (copy store: pointers unused)
  MemHandle name;        // copy store: the display name, or null
  MemHandle der;         // copy store: the DER bytes
  MemHandle key;         // copy store: the private key, or null
};

// A chain never grows past this many certificates, whatever the stores hold.
constexpr int32_t kMaxChain = 16;

// Relies on `base` sitting at the very start of MemCertStore, so both pointers share one address.
MemCertStore* Mem(CertStore* store) {
  return reinterpret_cast<MemCertStore*>(store);
}

MemSlot* Slots(MemCertStore* s) {
  return static_cast<MemSlot*>(s->slots);
}

// The link when the store opened it with every bit of `mode`, else null.
StoreLink* CheckLink(MemCertStore* s, void* link, int32_t mode) {
  // The caller's pointer is only compared, and the mode is read from the list's own node, so a
  // null or already closed link is refused without being dereferenced.
  for (StoreLink* l = s->links; l; l = l->next)
    if (l == link) return (l->mode & mode) == mode ? l : nullptr;
  return nullptr;
}

// Tests the range only. The slot may still be free, so callers look at `used` as well.
bool ValidIndex(const MemCertStore* s, int32_t index) {
  return index >= 0 && index < s->capacity;
}

// Returns null when no block can be had, which Store counts as a failure. The block is left
// unlocked, as every stored block is between uses.
MemHandle CopyToHandle(const void* bytes, int32_t n) {
  MemHandle h = Mem_NewHandle(n);
  if (h) Mem_Copy(Mem_LockHandle(h), bytes, n), Mem_UnlockHandle(h);
  return h;
}

// Clears the handles after freeing them, so a second call on the same slot does nothing. In the
// reference store they are null throughout, and the bytes behind its entries stay the caller's.
void FreeHandles(MemSlot* slot) {
  if (slot->name) Mem_FreeHandle(slot->name);
  if (slot->der) Mem_FreeHandle(slot->der);
  if (slot->key) Mem_FreeHandle(slot->key);
  slot->name = slot->der = slot->key = nullptr;
}

// The entry with usable pointers (copy store: handles locked).
void Fetch(MemCertStore* s, MemSlot* slot, CertStoreEntry* out) {
  *out = slot->entry;
  // A reference entry is complete after the plain copy. For the copy store each block that exists
  // is locked below, and the pointers hold only until Unfetch runs on the same slot.
  if (!s->copies) return;
  out->slot = 1;
  out->name = slot->name ? static_cast<const char*>(Mem_LockHandle(slot->name)) : nullptr;
  out->der = slot->der ? static_cast<const uint8_t*>(Mem_LockHandle(slot->der)) : nullptr;
  out->key = slot->key ? static_cast<const uint8_t*>(Mem_LockHandle(slot->key)) : nullptr;
}

// Undoes exactly the locks Fetch took, going by the slot's handles and not by the entry handed
// out. The handles must therefore be the same ones Fetch saw.
void Unfetch(MemCertStore* s, MemSlot* slot) {
  if (!s->copies) return;
  if (slot->name) Mem_UnlockHandle(slot->name);
  if (slot->der) Mem_UnlockHandle(slot->der);
  if (slot->key) Mem_UnlockHandle(slot->key);
}

// Copies the fields of `mask` from `from` into a slot. The copy store makes
// every new block first, so a failure changes nothing.
int32_t Store(MemCertStore* s, MemSlot* slot, const CertStoreEntry* from, uint32_t mask) {
  MemHandle name = nullptr, der = nullptr, key = nullptr;
  if (s->copies) {
    bool failed = false;
    // An absent or empty field makes no block and is no failure. The handle stays null, and
    // installing it below clears the old value.
    if ((mask & STORE_FIELD_NAME) && from->name && from->name_length > 0)
      failed |= !(name = CopyToHandle(from->name, from->name_length));
    if ((mask & STORE_FIELD_DER) && from->der && from->der_length > 0)
      failed |= !(der = CopyToHandle(from->der, from->der_length));
    if ((mask & STORE_FIELD_KEY) && from->key && from->key_length > 0)
      failed |= !(key = CopyToHandle(from->key, from->key_length));
    if (failed) {
      // Gathers whichever blocks did succeed in a temporary slot, so FreeHandles can drop them
      // while the real slot keeps its old contents.
      MemSlot made = {};
      made.name = name, made.der = der, made.key = key;
      FreeHandles(&made);
      return STORE_ERR_NO_MEMORY;
    }
  }
  // Nothing can fail from here on, so the fields change together. Each old block is freed only now
  // that its replacement exists.
  CertStoreEntry& e = slot->entry;
  if (mask & STORE_FIELD_USE) e.use = from->use;
  if (mask & STORE_FIELD_TYPE) e.type = from->type;
  if (mask & STORE_FIELD_NAME) {
    // In the copy store the pointer stays null because a locked address is valid only for a while.
    // Fetch fills it in from the handle each time.
    e.name = s->copies ? nullptr : from->name;
    e.name_length = from->name ? from->name_length : 0;
    if (s->copies && slot->name) Mem_FreeHandle(slot->name);
    if (s->copies) slot->name = name;
  }
  if (mask & STORE_FIELD_DER) {
    e.der = s->copies ? nullptr : from->der;
    e.der_length = from->der_length;
    // The offsets count from the start of the DER, so they have to be replaced together with it.
    // Old offsets over new bytes would make name and serial matches read the wrong place.
    e.serial_offset = from->serial_offset, e.serial_length = from->serial_length;
    e.issuer_offset = from->issuer_offset, e.issuer_length = from->issuer_length;
    e.subject_offset = from->subject_offset, e.subject_length = from->subject_length;
    if (s->copies && slot->der) Mem_FreeHandle(slot->der);
    if (s->copies) slot->der = der;
  }
  if (mask & STORE_FIELD_KEY) {
    e.key = s->copies ? nullptr : from->key;
    e.key_length = from->key ? from->key_length : 0;
    if (s->copies && slot->key) Mem_FreeHandle(slot->key);
    if (s->copies) slot->key = key;
  }
  return 0;
}

// ---- The ten operations ----

int32_t MemOpen(CertStore* store, int32_t mode, void** link) {
  MemCertStore* s = Mem(store);
  auto* l = static_cast<StoreLink*>(Mem_Alloc(sizeof(StoreLink)));
  if (!l) return STORE_ERR_NO_MEMORY;
  // Several links may be open on one store at once, each with its own mode. The new one goes to
  // the head of the list.
  l->mode = mode;
  l->next = s->links;
  s->links = l;
  *link = l;
  return 0;
}

void MemClose(CertStore* store, void* link) {
  MemCertStore* s = Mem(store);
  // Walks the pointers that lead to each node, so the first link is unhooked just like a later
  // one. A link that is not in the list is ignored.
  for (StoreLink** p = &s->links; *p; p = &(*p)->next) {
    if (*p == link) {
      StoreLink* l = *p;
      *p = l->next;
      Mem_Free(l);
      return;
    }
  }
}

// Takes the lowest free slot, so an index given up by MemRemove is used again. With slots 0 and 2
// in use, the next entry gets index 1. `*index` is written only on success.
int32_t MemAdd(CertStore* store, void* link, const CertStoreEntry* entry, int32_t* index) {
  MemCertStore* s = Mem(store);
  if (!CheckLink(s, link, STORE_WRITE) || !entry) return STORE_ERR_FAILED;
  MemSlot* slots = Slots(s);
  for (int32_t i = 0; i < s->capacity; i++) {
    if (slots[i].used) continue;
    // Built in a local slot and copied over at the end, so running out of memory leaves the table
    // slot free and the count unchanged.
    MemSlot made = {};
    made.entry = *entry;
    if (s->copies) {
      // Store sets these pointers to null too, but clearing them first means the caller's
      // addresses are never kept, whichever fields are copied.
      made.entry.name = nullptr, made.entry.der = nullptr, made.entry.key = nullptr;
      const int32_t rc = Store(s, &made, entry, STORE_FIELD_ALL);
      if (rc != 0) return rc;
    }
    made.used = 1;
    slots[i] = made;
    s->used++;
    *index = i;
    return 0;
  }
  return STORE_ERR_FULL;
}

// Other entries keep their indexes, since nothing is shifted down. Lists that refer to entries by
// slot and index depend on this.
int32_t MemRemove(CertStore* store, void* link, int32_t index) {
  MemCertStore* s = Mem(store);
  if (!CheckLink(s, link, STORE_WRITE) || !ValidIndex(s, index)) return STORE_ERR_FAILED;
  MemSlot* slot = &Slots(s)[index];
  if (!slot->used) return STORE_ERR_EMPTY;
  FreeHandles(slot);
  *slot = MemSlot{};
  s->used--;
  return 0;
}

int32_t MemBeginFind(CertStore* store, void* link, void** cursor) {
  if (!CheckLink(Mem(store), link, STORE_READ)) return STORE_ERR_FAILED;
  // The cursor is one heap-allocated integer, the next index to look at. Each search has its own,
  // so searches can be nested, and MemEndFind frees it.
  auto* c = static_cast<int32_t*>(Mem_Alloc(sizeof(int32_t)));
  if (!c) return STORE_ERR_NO_MEMORY;
  *c = 0;
  *cursor = c;
  return 0;
}

int32_t MemFindNext(CertStore* store, void* link, void* cursor, const CertMatch* match,
                    int32_t* index) {
  MemCertStore* s = Mem(store);
  if (!CheckLink(s, link, STORE_READ) || !cursor || !match) return STORE_ERR_FAILED;
  auto* next = static_cast<int32_t*>(cursor);
  // A finished search leaves the cursor at the capacity, and this line turns that back into 0.
  // With 4 slots, the call that reports the end stores 4, and one more call starts again at slot
  // 0. Callers therefore stop at the first STORE_ERR_EMPTY.
  if (*next < 0 || *next >= s->capacity) *next = 0;
  MemSlot* slots = Slots(s);
  for (int32_t i = *next; i < s->capacity; i++) {
    if (!slots[i].used) continue;
    CertStoreEntry e;
    // The blocks are locked only for the comparison, so a match comes back as a bare index and the
    // caller does its own get.
    Fetch(s, &slots[i], &e);
    const int matched = X509_EntryMatches(&e, match);
    Unfetch(s, &slots[i]);
    if (matched) {
      *index = i;
      *next = i + 1;
      return 0;
    }
  }
  *next = s->capacity;
  return STORE_ERR_EMPTY;
}

void MemEndFind(CertStore*, void*, void* cursor) {
  if (cursor) Mem_Free(cursor);
}

// After a successful get the caller owes one release with the same link and index, because the
// copy store's blocks stay locked until then. A failed get locks nothing and needs no release.
int32_t MemGet(CertStore* store, void* link, int32_t index, CertStoreEntry* out) {
  MemCertStore* s = Mem(store);
  if (!CheckLink(s, link, STORE_READ) || !ValidIndex(s, index) || !out) return STORE_ERR_FAILED;
  MemSlot* slot = &Slots(s)[index];
  if (!slot->used) return STORE_ERR_EMPTY;
  Fetch(s, slot, out);
  return 0;
}

void MemRelease(CertStore* store, void* link, int32_t index, CertStoreEntry*) {
  MemCertStore* s = Mem(store);
  // The link is checked again here, so a release must come before the close. After it, the link
  // would not be found and the blocks would stay locked.
  if (!s->copies || !CheckLink(s, link, STORE_READ) || !ValidIndex(s, index)) return;
  MemSlot* slot = &Slots(s)[index];
  if (slot->used) Unfetch(s, slot);
}

// Changes only the fields in `mask`, and the entry keeps its index. If a new block cannot be made,
// Store returns before touching the slot.
int32_t MemUpdate(CertStore* store, void* link, int32_t index, const CertStoreEntry* entry,
                  uint32_t mask) {
  MemCertStore* s = Mem(store);
  if (!CheckLink(s, link, STORE_WRITE) || !ValidIndex(s, index) || !entry) return STORE_ERR_FAILED;
  MemSlot* slot = &Slots(s)[index];
  if (!slot->used) return STORE_ERR_EMPTY;
  return Store(s, slot, entry, mask);
}

// Filled by position, so the order must match the members of CertStoreOps. Both kinds of store
// share this table, and `copies` picks the behaviour inside the functions.
constexpr CertStoreOps kMemOps = {MemOpen,     MemClose,   MemAdd, MemRemove,  MemBeginFind,
                                  MemFindNext, MemEndFind, MemGet, MemRelease, MemUpdate};

// The store is cleared before the capacity check, so a failed init leaves `slots` null and
// X509_TermMemStore then does nothing. The upper limit of 65536 slots also bounds the size
// computed in 32 bits. Zeroed memory makes every slot start unused with null handles.
int InitMem(MemCertStore* store, int32_t capacity, int32_t copies) {
  *store = MemCertStore{};
  if (capacity < 1 || capacity > 0x10000) return 0;
  store->slots = Mem_AllocZeroed(capacity * int32_t(sizeof(MemSlot)));
  if (!store->slots) return 0;
  store->base.ops = kMemOps;
  store->capacity = capacity;
  store->copies = copies;
  return 1;
}

// ---- Matching ----

bool SameBytes(const uint8_t* a, int32_t an, const uint8_t* b, int32_t bn) {
  // Two empty ranges are equal without a look at the pointers, which may then be null. A negative
  // length equals nothing.
  return an == bn && an >= 0 && (an == 0 || Mem_Compare(a, b, an) == 0);
}

bool NameAt(const CertStoreEntry* e, int32_t offset, int32_t length, const NameIter* other) {
  // A negative offset means the entry has no such field, as with the subject of a CRL, so it
  // matches no name.
  if (offset < 0 || length < 1 || !other || other->length < 1) return false;
  // Reads the name straight from the entry's DER, so the entry must come from a Fetch or a get
  // that has not been released.
  NameIter mine = {length, e->der + offset, 0, -1, nullptr, 0};
  return X509_NameEquals(&mine, other->name, other->length) != 0;
}

// ---- Link sets ----

bool IsOpen(const StoreLinkSet* set) {
  // Bit 0 of `flags` marks an open set. X509_OpenLinkSet sets it only after every store has
  // opened.
  return set && set->slots && (set->flags & 1);
}

// Gives null for a closed set, a slot out of range or a slot without a store, so one test in the
// callers covers all three.
CertStore* SlotStore(StoreLinkSet* set, int32_t slot) {
  if (!IsOpen(set) || slot < 0 || slot >= STORE_SLOT_COUNT) return nullptr;
  return set->slots->stores[slot];
}

}  // namespace

int X509_InitRefStore(MemCertStore* store, int32_t capacity) {
  return InitMem(store, capacity, 0);
}

int X509_InitCopyStore(MemCertStore* store, int32_t capacity) {
  return InitMem(store, capacity, 1);
}

// Also frees links that are still open, so no caller may use a link after this. The store ends up
// cleared, and a second call returns at once.
void X509_TermMemStore(MemCertStore* store) {
  if (!store->slots) return;
  MemSlot* slots = Slots(store);
  for (int32_t i = 0; i < store->capacity; i++) FreeHandles(&slots[i]);
  Mem_Free(store->slots);
  while (store->links) {
    StoreLink* l = store->links;
    store->links = l->next;
    Mem_Free(l);
  }
  *store = MemCertStore{};
}

int X509_EntryMatches(const CertStoreEntry* e, const CertMatch* m) {
  // The range check comes first because the type is used as a shift count. Each type has its own
  // bit: a mask of 15 admits types 0 to 3, and 16 admits type 4 alone.
  if (e->type < 0 || e->type > STORE_TYPE_CRL || !(m->type_mask & (1u << e->type))) return 0;
  switch (m->kind) {
    case STORE_MATCH_ANY:
      return 1;
    case STORE_MATCH_NAME: {
      // The stored name is compared by length and bytes, so case matters and a prefix does not
      // match. Entries without a name never match.
      if (!m->pointer || e->name_length < 1 || !e->name) return 0;
      const char* text = static_cast<const char*>(m->pointer);
      const int32_t n = Str_Length(text);
      return SameBytes(reinterpret_cast<const uint8_t*>(e->name), e->name_length,
                       reinterpret_cast<const uint8_t*>(text), n);
    }
    case STORE_MATCH_ISSUER:
      return NameAt(e, e->issuer_offset, e->issuer_length,
                    static_cast<const NameIter*>(m->pointer));
    case STORE_MATCH_SUBJECT:
      return NameAt(e, e->subject_offset, e->subject_length,
                    static_cast<const NameIter*>(m->pointer));
    // Issuer and serial number together identify a certificate. The serial is compared first,
    // being a plain byte comparison, and the name only if it agrees.
    case STORE_MATCH_ISSUER_SERIAL: {
      const auto* c = static_cast<const Certificate*>(m->pointer);
      return c && e->serial_offset >= 0 &&
             SameBytes(e->der + e->serial_offset, e->serial_length, c->serial, c->serial_length) &&
             NameAt(e, e->issuer_offset, e->issuer_length, &c->issuer);
    }
    case STORE_MATCH_CRL_ISSUER: {
      const auto* crl = static_cast<const CrlRecord*>(m->pointer);
      return crl && NameAt(e, e->issuer_offset, e->issuer_length, &crl->issuer);
    }
    // Both kinds compare the whole DER. What keeps certificates and CRLs apart is the type mask
    // tested above.
    case STORE_MATCH_CERT_BYTES:
    case STORE_MATCH_CRL_BYTES:
      return m->pointer && m->length > 0 &&
             SameBytes(e->der, e->der_length, static_cast<const uint8_t*>(m->pointer), m->length);
    default:
      return 0;
  }
}

void X509_ClearStoreSlots(StoreSlots* slots) {
  for (CertStore*& s : slots->stores) s = nullptr;
}

// The slots only point at stores and do not own them, so there is nothing to free.
void X509_TermStoreSlots(StoreSlots*) {}

int32_t X509_SetStoreSlot(StoreSlots* slots, int32_t index, CertStore* store) {
  if (index < 0 || index >= STORE_SLOT_COUNT) return STORE_ERR_FAILED;
  // The searches and link sets call the operations without testing for null, so a store lacking
  // one of them is refused here. A null store is accepted and empties the slot.
  if (store) {
    const CertStoreOps& o = store->ops;
    if (!o.open || !o.close || !o.add || !o.remove || !o.begin_find || !o.find_next ||
        !o.end_find || !o.get || !o.release || !o.update)
      return STORE_ERR_FAILED;
  }
  slots->stores[index] = store;
  return 0;
}

// Leaves the set closed. It keeps the pointer to `slots`, which must outlive the set and should
// not change while the set is open, since links are paired with stores by slot number.
void X509_InitLinkSet(StoreLinkSet* set, StoreSlots* slots) {
  *set = StoreLinkSet{};
  set->slots = slots;
}

// Forgets the links without closing them, so X509_CloseLinkSet has to come first on an open set.
void X509_ClearLinkSet(StoreLinkSet* set) {
  *set = StoreLinkSet{};
}

// Opens every store or none. A set that is already open is refused, because opening again would
// overwrite its links.
int32_t X509_OpenLinkSet(StoreLinkSet* set, int32_t mode) {
  if (!set->slots || (set->flags & 1)) return STORE_ERR_FAILED;
  for (int32_t i = 0; i < STORE_SLOT_COUNT; i++) {
    set->links[i] = nullptr;
    CertStore* s = set->slots->stores[i];
    if (!s) continue;
    const int32_t rc = s->ops.open(s, mode, &set->links[i]);
    if (rc != 0) {
      // Undoes the opens that succeeded. If slot 2 fails, slots 1 and 0 are closed in that order
      // and the store's error is returned.
      for (int32_t j = i - 1; j >= 0; j--) {
        CertStore* o = set->slots->stores[j];
        if (o) o->ops.close(o, set->links[j]);
        set->links[j] = nullptr;
      }
      set->links[i] = nullptr;
      return rc;
    }
  }
  set->flags |= 1;
  return 0;
}

// Calling this on a closed set changes nothing. The result is the remaining flags, with bit 0
// clear.
uint32_t X509_CloseLinkSet(StoreLinkSet* set) {
  if (IsOpen(set)) {
    for (int32_t i = 0; i < STORE_SLOT_COUNT; i++) {
      CertStore* s = set->slots->stores[i];
      if (s) s->ops.close(s, set->links[i]);
      set->links[i] = nullptr;
    }
    set->flags &= ~1u;
  }
  return set->flags;
}

// Success must be paired with X509_StoreRelease for the same slot and index before the set is
// closed.
int32_t X509_StoreGet(StoreLinkSet* set, int32_t slot, int32_t index, CertStoreEntry* out) {
  CertStore* s = SlotStore(set, slot);
  return s ? s->ops.get(s, set->links[slot], index, out) : STORE_ERR_FAILED;
}

int32_t X509_StoreRelease(StoreLinkSet* set, int32_t slot, int32_t index, CertStoreEntry* entry) {
  CertStore* s = SlotStore(set, slot);
  if (!s) return STORE_ERR_FAILED;
  s->ops.release(s, set->links[slot], index, entry);
  return 0;
}

int32_t X509_StoreDelete(StoreLinkSet* set, int32_t slot, int32_t index) {
  CertStore* s = SlotStore(set, slot);
  return s ? s->ops.remove(s, set->links[slot], index) : STORE_ERR_FAILED;
}

int32_t X509_StoreSetUses(StoreLinkSet* set, int32_t slot, int32_t index, uint32_t bits, int on) {
  CertStore* s = SlotStore(set, slot);
  if (!s) return STORE_ERR_FAILED;
  CertStoreEntry e;
  int32_t rc = s->ops.get(s, set->links[slot], index, &e);
  if (rc != 0) return rc;
  // With use 5 and bits 2, switching on gives 7. With use 5 and bits 1, switching off gives 4.
  const uint32_t use = on ? e.use | bits : e.use & ~bits;
  // An unchanged value skips the update, so in the in-memory stores a link without STORE_WRITE
  // fails only when something would really change.
  if (use != e.use) {
    CertStoreEntry changed = e;
    changed.use = use;
    rc = s->ops.update(s, set->links[slot], index, &changed, STORE_FIELD_USE);
  }
  s->ops.release(s, set->links[slot], index, &e);
  return rc;
}

int32_t X509_StoreRename(StoreLinkSet* set, int32_t slot, int32_t index, const char* name,
                         int32_t length) {
  CertStore* s = SlotStore(set, slot);
  if (!s) return STORE_ERR_FAILED;
  // The other fields stay zero and are not stored, because the mask names the display name alone.
  // A null name gets length 0 and so removes the old one.
  CertStoreEntry e = {};
  e.name = name;
  e.name_length = name ? length : 0;
  return s->ops.update(s, set->links[slot], index, &e, STORE_FIELD_NAME);
}

// Visits matches in slot order, then in the order each store yields them. Returns 0 only when the
// visitor stopped the walk with a nonzero answer. STORE_ERR_EMPTY means the walk reached the end,
// even if the visitor saw matches on the way.
int32_t X509_StoreSearch(StoreLinkSet* set, const CertMatch* match, StoreVisitor visitor,
                         void* user) {
  if (!IsOpen(set)) return STORE_ERR_FAILED;
  for (int32_t i = 0; i < STORE_SLOT_COUNT; i++) {
    CertStore* s = set->slots->stores[i];
    if (!s) continue;
    void* cursor;
    int32_t rc = s->ops.begin_find(s, set->links[i], &cursor);
    if (rc != 0) return rc;
    int32_t index;
    while ((rc = s->ops.find_next(s, set->links[i], cursor, match, &index)) == 0) {
      if (visitor(s, set->links[i], index, user) != 0) {
        s->ops.end_find(s, set->links[i], cursor);
        return 0;
      }
    }
    // The cursor is ended on every way out of the loop. STORE_ERR_EMPTY just means this store is
    // done, and anything else ends the whole search.
    s->ops.end_find(s, set->links[i], cursor);
    if (rc != STORE_ERR_EMPTY) return rc;
  }
  return STORE_ERR_EMPTY;
}

namespace {

struct FindState {
  StoreLinkSet* set;  // the set searched
  int32_t slot;       // where the first match is
  int32_t index;
};

// Turns the store pointer back into a slot number, which the search does not pass on. Returning 1
// stops at the first match.
int FindVisitor(CertStore* store, void*, int32_t index, void* user) {
  auto* st = static_cast<FindState*>(user);
  for (int32_t i = 0; i < STORE_SLOT_COUNT; i++)
    if (st->set->slots->stores[i] == store) st->slot = i;
  st->index = index;
  return 1;
}

}  // namespace

int32_t X509_StoreFind(StoreLinkSet* set, const CertMatch* match, int32_t* slot, int32_t* index) {
  FindState st = {set, -1, -1};
  const int32_t rc = X509_StoreSearch(set, match, FindVisitor, &st);
  // The outputs are written only on a match, so callers must set their own defaults for the other
  // cases.
  if (rc == 0) *slot = st.slot, *index = st.index;
  return rc == 0 ? 0 : rc;
}

namespace {

struct ForEachState {
  StoreEntryCallback callback;  // the caller's function
  void* user;                   // its argument
  int32_t result;               // the nonzero answer that stopped the walk
};

int ForEachVisitor(CertStore* store, void* link, int32_t index, void* user) {
  auto* st = static_cast<ForEachState*>(user);
  CertStoreEntry e;
  const int32_t rc = store->ops.get(store, link, index, &e);
  // An entry that cannot be read is skipped and the walk goes on. The callback may use the entry
  // only until it returns, because the release follows directly.
  if (rc != 0) return 0;
  st->result = st->callback(index, &e, st->user);
  store->ops.release(store, link, index, &e);
  return st->result != 0;
}

// Builds the store entry of a record; the certificate or CRL read from its
// DER goes to *cert or *crl (the caller frees it).
int32_t EntryOfRecord(const AddCertRecord* r, CertStoreEntry* e, Certificate** cert,
                      CrlRecord** crl) {
  *e = CertStoreEntry{};
  // The entry borrows the record's name, DER and key, so the record must stay alive until the
  // entry has been handed to a store.
  e->use = r->use, e->type = r->type, e->slot = r->slot;
  e->name = r->name;
  e->name_length = r->name ? Str_Length(r->name) : 0;
  e->der = r->der, e->der_length = r->der_length;
  if (r->type >= STORE_TYPE_ROOT && r->type <= STORE_TYPE_CLIENT) {
    // Stored through `cert` before parsing, so the caller can free it even when the parse fails.
    Certificate* c = *cert = X509_NewCert(0);
    if (!c) return STORE_ERR_NO_MEMORY;
    if (X509_ParseCert(c, r->der, r->der_length) != 0) return STORE_ERR_UNDECODABLE;
    // The parsed fields point into the record's DER, and subtracting its start makes them offsets.
    // A serial 15 bytes in is kept as 15, which stays valid when the store copies the DER
    // elsewhere.
    e->serial_offset = int32_t(c->serial - r->der), e->serial_length = c->serial_length;
    e->issuer_offset = int32_t(c->issuer.name - r->der), e->issuer_length = c->issuer.length;
    e->subject_offset = int32_t(c->subject.name - r->der), e->subject_length = c->subject.length;
    if (r->key && r->key_length >= 1) {
      // The key is decoded only as a check, and only when the use bits include STORE_USE_KEY. The
      // decoded form is dropped and the entry keeps the original bytes.
      if (r->use & STORE_USE_KEY) {
        RsaKey key;
        Crypt_RsaKeyInit(&key, RSA_KEY_REFERENCES_DER);
        const int ok = Crypt_RsaKeyFromDer(&key, r->key, uint32_t(r->key_length));
        Crypt_RsaKeyTerm(&key);
        if (!ok) return STORE_ERR_FAILED;
      }
      e->key = r->key, e->key_length = r->key_length;
    }
    return 0;
  }
  if (r->type == STORE_TYPE_CRL) {
    CrlRecord* l = *crl = X509_NewCrl();
    if (!l) return STORE_ERR_NO_MEMORY;
    if (X509_ParseCrl(l, r->der, r->der_length) != 0) return STORE_ERR_UNDECODABLE;
    // CRLs are looked up by issuer, so the serial and subject are marked as missing.
    e->serial_offset = -1, e->subject_offset = -1;
    e->issuer_offset = int32_t(l->issuer.name - r->der), e->issuer_length = l->issuer.length;
    return 0;
  }
  return STORE_ERR_FAILED;
}

}  // namespace

int32_t X509_StoreForEach(StoreLinkSet* set, const CertMatch* match, StoreEntryCallback callback,
                          void* user) {
  ForEachState st = {callback, user, 0};
  const int32_t rc = X509_StoreSearch(set, match, ForEachVisitor, &st);
  // The callback's nonzero answer and a store error come back through the same return value. A
  // walk that reaches the end, or finds no match, gives 0.
  return rc == 0 ? st.result : (rc == STORE_ERR_EMPTY ? 0 : rc);
}

// Looks for a duplicate in all slots, not just the target one. Its place is reported even when the
// add is refused, so the caller can ask and retry with `replace`. `*index` is set only on success.
int32_t X509_StoreAdd(StoreLinkSet* set, const AddCertRecord* record, int replace, int32_t* index,
                      int32_t* duplicate_slot, int32_t* duplicate_index) {
  *duplicate_slot = -1, *duplicate_index = -1;
  CertStore* target = record ? SlotStore(set, record->slot) : nullptr;
  if (!target || !record->der || record->der_length < 1) return STORE_ERR_FAILED;
  CertStoreEntry e;
  Certificate* cert = nullptr;
  CrlRecord* crl = nullptr;
  int32_t rc = EntryOfRecord(record, &e, &cert, &crl);
  int32_t dslot = -1, dindex = -1;
  if (rc == 0) {
    // A certificate counts as a duplicate when issuer and serial agree, a CRL when the issuer
    // alone does, so a newer CRL can replace the older one from the same issuer.
    const CertMatch m = cert ? CertMatch{15, STORE_MATCH_ISSUER_SERIAL, cert, 0}
                             : CertMatch{16, STORE_MATCH_CRL_ISSUER, crl, 0};
    rc = X509_StoreFind(set, &m, &dslot, &dindex);
    if (rc == STORE_ERR_EMPTY) {
      // No duplicate is the normal case. With `dslot` at -1 it cannot equal the record's slot,
      // which SlotStore has already checked, so the add branch below is taken.
      dslot = -1, rc = 0;
    } else if (rc == 0) {
      *duplicate_slot = dslot, *duplicate_index = dindex;
    }
  }
  if (rc == 0) {
    void* link = set->links[record->slot];
    if (dslot >= 0 && !replace) {
      rc = STORE_ERR_DUPLICATE;
    } else if (dslot == record->slot) {
      // A duplicate in the target store is overwritten in place and keeps its index.
      rc = target->ops.update(target, link, dindex, &e, STORE_FIELD_ALL);
      if (rc == 0) *index = dindex;
    } else {
      rc = target->ops.add(target, link, &e, index);
      // The old entry in the other store goes only after the new one is in, so a failed add leaves
      // it where it was.
      if (rc == 0 && dslot >= 0) X509_StoreDelete(set, dslot, dindex);
    }
  }
  if (cert) X509_FreeCert(cert);
  if (crl) X509_FreeCrl(crl);
  return rc;
}

// With `backed` the list refers to the live entries through `set`, which must stay open while the
// list is used. Otherwise each DER is copied and the list stands alone. `*out` is null on failure.
int32_t X509_StoreExportList(StoreLinkSet* set, uint32_t type_mask, int backed, CertList** out) {
  *out = nullptr;
  if (!IsOpen(set)) return STORE_ERR_FAILED;
  CertList* list = X509_NewCertList(CERT_LIST_STORES);
  if (!list) return STORE_ERR_NO_MEMORY;
  if (backed) list->links = set;
  const CertMatch m = {type_mask, STORE_MATCH_ANY, nullptr, 0};
  for (int32_t i = 0; i < STORE_SLOT_COUNT; i++) {
    CertStore* s = set->slots->stores[i];
    if (!s) continue;
    void* cursor;
    int32_t rc = s->ops.begin_find(s, set->links[i], &cursor);
    if (rc != 0) {
      X509_FreeCertList(list);
      return rc;
    }
    int32_t index;
    while ((rc = s->ops.find_next(s, set->links[i], cursor, &m, &index)) == 0) {
      CertStoreEntry e;
      if ((rc = s->ops.get(s, set->links[i], index, &e)) != 0) break;
      const uint32_t flags = uint32_t(e.type) | CERT_ENTRY_STORE;
      int32_t at;
      if (backed) {
        // Names the entry by place: index 5 of slot 2 becomes first 2 and second 5. No DER is
        // copied.
        const CertListEntry le = {flags, 0, uintptr_t(i), uint32_t(index)};
        at = X509_AppendEntry(list, &le);
      } else {
        at = X509_AddCertCopy(list, e.der, e.der_length, flags);
      }
      s->ops.release(s, set->links[i], index, &e);
      if (at < 0) {
        rc = STORE_ERR_NO_MEMORY;
        break;
      }
    }
    s->ops.end_find(s, set->links[i], cursor);
    // Running out of matches is the expected end of the loop. For any other result the partly
    // filled list is freed.
    if (rc != STORE_ERR_EMPTY) {
      X509_FreeCertList(list);
      return rc;
    }
  }
  *out = list;
  return 0;
}

// Starts from the given entry and follows issuer names upwards through all slots. The walk ends at
// a root, at a missing issuer, at a repeated entry or after kMaxChain certificates, and what was
// gathered is then returned as a success. Signatures and dates are not looked at here.
int32_t X509_StoreBuildChain(StoreLinkSet* set, int32_t kind, uint32_t use_mask, int32_t slot,
                             int32_t index, int backed, CertList** out) {
  *out = nullptr;
  if (!IsOpen(set)) return STORE_ERR_FAILED;
  CertList* list = X509_NewCertList(kind);
  if (!list) return STORE_ERR_NO_MEMORY;
  if (backed) list->links = set;
  // Where the chain has been: an issuer met again ends the walk, so two CAs
  // naming each other cannot make it loop.
  int32_t seen_slot[kMaxChain], seen_index[kMaxChain];
  int32_t rc = 0;
  for (int32_t depth = 0; depth < kMaxChain; depth++) {
    seen_slot[depth] = slot, seen_index[depth] = index;
    CertStoreEntry e;
    if ((rc = X509_StoreGet(set, slot, index, &e)) != 0) break;
    uint32_t flags = uint32_t(e.type) | CERT_ENTRY_STORE;
    // Applies to each certificate in the chain, not just its last one. A zero `use_mask` turns the
    // test off.
    const uint32_t status = use_mask && !(e.use & use_mask) ? X509_STATUS_ANCHOR_NOT_TRUSTED : 0;
    int32_t at;
    if (backed) {
      const CertListEntry le = {flags, status, uintptr_t(slot), uint32_t(index)};
      at = X509_AppendEntry(list, &le);
    } else {
      at = X509_AddCertCopy(list, e.der, e.der_length, flags);
      if (at >= 0) X509_OrEntryStatus(list, at, status);
    }
    const bool root = e.type == STORE_TYPE_ROOT;
    NameIter issuer = {e.issuer_length, e.der + e.issuer_offset, 0, -1, nullptr, 0};
    int32_t next_slot = -1, next_index = -1;
    if (at < 0) {
      rc = STORE_ERR_NO_MEMORY;
    } else if (!root && e.issuer_offset >= 0) {
      // The mask 3 admits types 0 and 1 only, so other types are never taken as issuers. The first
      // match in slot order wins.
      const CertMatch m = {3, STORE_MATCH_SUBJECT, &issuer, 0};
      rc = X509_StoreFind(set, &m, &next_slot, &next_index);
    }
    // Must come after the search, because `issuer` points into this entry's DER, which the copy
    // store may unlock on release.
    X509_StoreRelease(set, slot, index, &e);
    // A missing issuer is no error. It leaves `next_slot` at -1, and the shorter chain is kept.
    if (rc == STORE_ERR_EMPTY) rc = 0;
    if (rc != 0 || root || next_slot < 0) break;
    bool again = false;
    // Includes the current certificate, so one that is found as its own issuer ends the chain
    // instead of being added twice.
    for (int32_t k = 0; k <= depth; k++)
      again |= seen_slot[k] == next_slot && seen_index[k] == next_index;
    if (again) break;
    slot = next_slot, index = next_index;
  }
  if (rc != 0) {
    X509_FreeCertList(list);
    return rc;
  }
  *out = list;
  return 0;
}

// Builds one chain for each client certificate in any slot. The chains hold copies, so they stay
// usable after the link set is closed. An empty set is still a success.
int32_t X509_StoreClientChains(StoreLinkSet* set, CertListSet** out) {
  *out = nullptr;
  if (!IsOpen(set)) return STORE_ERR_FAILED;
  CertListSet* chains = X509_NewCertListSet();
  if (!chains) return STORE_ERR_NO_MEMORY;
  const CertMatch m = {1u << STORE_TYPE_CLIENT, STORE_MATCH_ANY, nullptr, 0};
  int32_t rc = 0;
  for (int32_t i = 0; i < STORE_SLOT_COUNT && rc == 0; i++) {
    CertStore* s = set->slots->stores[i];
    if (!s) continue;
    void* cursor;
    if ((rc = s->ops.begin_find(s, set->links[i], &cursor)) != 0) break;
    int32_t index;
    while ((rc = s->ops.find_next(s, set->links[i], cursor, &m, &index)) == 0) {
      CertList* chain;
      // Runs its own searches while this loop's cursor is open, which works because each search
      // has a separate cursor.
      if ((rc = X509_StoreBuildChain(set, CERT_LIST_CLIENT, STORE_USE_CLIENT, i, index, 0,
                                     &chain)) != 0)
        break;
      if (X509_CertListCount(chain) == 0) {
        X509_FreeCertList(chain);
        continue;
      }
      // The key starts at 0. The set owns the chain once it is appended, so only a failed append
      // has to free it here.
      const CertListSetElement el = {0, chain};
      if (X509_AppendToSet(chains, &el) < 0) {
        X509_FreeCertList(chain);
        rc = STORE_ERR_NO_MEMORY;
        break;
      }
    }
    s->ops.end_find(s, set->links[i], cursor);
    // Resets the normal end of one store's matches, as the loop condition would otherwise skip the
    // remaining slots.
    if (rc == STORE_ERR_EMPTY) rc = 0;
  }
  if (rc != 0) {
    X509_FreeCertListSet(chains);
    return rc;
  }
  *out = chains;
  return 0;
}
