// Certificate lists and sets: entries, store-backed views, chain ordering
// and the serialised forms.
#include "crypto/cert_list.h"

#include "base/bytes.h"
#include "crypto/cert_store.h"
#include "crypto/cert_verify.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"

namespace {

// Keeps certificate lists in two forms: entries that own their DER bytes in a memory handle, and
// entries that name a record by store slot and index. Readers copy an entry out, change it and
// write it back, and a deleted store entry leaves a reusable gap, so indices stay stable outside
// chain ordering. A certificate taken with X509_GetCert holds a lock or a store reference until
// X509_ReleaseCert, and its entry must stay at its index meanwhile. Sets group lists, each with a
// key, and both serialise to little-endian count-first layouts that the readers bound-check.
bool Owned(const CertListEntry& e) {
  return (e.flags & CERT_ENTRY_OWNED) != 0;
}

bool Deleted(const CertListEntry& e) {
  return (e.flags & CERT_ENTRY_DELETED) != 0;
}

// The field first has two meanings. In an owned entry it is the handle of the DER bytes and second
// is their length; in a store entry first is the slot and second the index within it. Test Owned
// before calling this.
MemHandle HandleOf(const CertListEntry& e) {
  return reinterpret_cast<MemHandle>(e.first);
}

// Returns a copy, so a change to it reaches the list only through X509_SetEntry. The index is not
// checked here.
CertListEntry EntryAt(const CertList* list, int32_t index) {
  CertListEntry e;
  Coll_PagedArrayGet(&list->entries, index, &e);
  return e;
}

bool ValidIndex(const CertList* list, int32_t index) {
  return list && index >= 0 && index < list->entries.count;
}

// Releases the bytes but leaves the entry as it was, so the caller must then drop or overwrite the
// entry, or its handle would be freed twice.
void FreeOwned(const CertListEntry& e) {
  if (Owned(e) && e.first) Mem_FreeHandle(HandleOf(e));
}

// Assembles the value byte by byte, lowest first, so p needs no alignment: 78 56 34 12 reads as
// 0x12345678.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Bytes of a list's serialised form, an empty list included (4); -1 when
// the list cannot be serialised (kind 3, an entry without its own bytes,
// or a size past 2 GB).
int64_t ListBytes(const CertList* list) {
  if (!list || list->kind == CERT_LIST_STORES) return -1;
  int64_t total = 4;
  for (int32_t i = 0; i < list->entries.count; i++) {
    const CertListEntry e = EntryAt(list, i);
    if (!Owned(e)) return -1;
    // Each entry costs 12 bytes of table (flags, status, length) plus its DER. The sum is 64-bit
    // and tested per entry, so it cannot wrap before the limit is noticed. One certificate of 100
    // bytes gives 4 + 12 + 100 = 116.
    total += 12 + int64_t(e.second);
    if (total > 0x7FFFFFFF) return -1;
  }
  return total;
}

// Writes the count, then all flags, all statuses, all lengths, and last the DER blocks in entry
// order. For two entries the flags start at 4, the statuses at 12, the lengths at 20 and the DER
// at 28. The caller must have had a non-negative ListBytes for this list and supply that many
// bytes; the return value is the same number.
int32_t WriteList(const CertList* list, uint8_t* out) {
  const int32_t n = list->entries.count;
  WriteU32(out, uint32_t(n));
  uint8_t* der = out + 4 + 12 * n;
  for (int32_t i = 0; i < n; i++) {
    const CertListEntry e = EntryAt(list, i);
    // X509_ReadCertList refuses an entry whose flags lack this marker, and strips it again before
    // storing them.
    WriteU32(out + 4 + 4 * i, e.flags | CERT_LIST_FLAG_MARKER);
    WriteU32(out + 4 + 4 * n + 4 * i, e.status);
    WriteU32(out + 4 + 8 * n + 4 * i, e.second);
    Mem_Copy(der, Mem_LockHandle(HandleOf(e)), int32_t(e.second));
    Mem_UnlockHandle(HandleOf(e));
    der += e.second;
  }
  return int32_t(der - out);
}

CertListSetElement ElementAt(const CertListSet* set, int32_t index) {
  CertListSetElement el;
  Coll_PagedArrayGet(&set->elements, index, &el);
  return el;
}

}  // namespace

// ---- List life ----

CertList* X509_NewCertList(int32_t kind) {
  // The kinds form one contiguous range, and a value outside it yields null rather than a list
  // that the kind checks elsewhere would misjudge.
  if (kind < CERT_LIST_SERVER || kind > CERT_LIST_STORES) return nullptr;
  // Zeroed memory leaves links null, and the store functions that test it refuse to work until it
  // is set.
  auto* list = static_cast<CertList*>(Mem_AllocZeroed(sizeof(CertList)));
  if (!list) return nullptr;
  if (!Coll_PagedArrayInit(&list->entries, sizeof(CertListEntry))) {
    Mem_Free(list);
    return nullptr;
  }
  list->kind = kind;
  return list;
}

void X509_FreeCertList(CertList* list) {
  if (!list) return;
  // Owned bytes must go before the array that holds their handles. Store entries have nothing to
  // free here, and their records remain in the store.
  for (int32_t i = 0; i < list->entries.count; i++) FreeOwned(EntryAt(list, i));
  Coll_PagedArrayFree(&list->entries);
  Mem_Free(list);
}

// Gives each owned entry a handle of its own, so the two lists can be freed independently. Entries
// keep their order and index. Null means a null or store-backed source, or no memory.
CertList* X509_CopyCertList(const CertList* list) {
  if (!list || list->kind == CERT_LIST_STORES) return nullptr;
  CertList* copy = X509_NewCertList(list->kind);
  if (!copy) return nullptr;
  for (int32_t i = 0; i < list->entries.count; i++) {
    CertListEntry e = EntryAt(list, i);
    if (Owned(e)) {
      MemHandle from = HandleOf(e);
      MemHandle to = Mem_NewHandle(int32_t(e.second));
      if (!to) {
        X509_FreeCertList(copy);
        return nullptr;
      }
      Mem_Copy(Mem_LockHandle(to), Mem_LockHandle(from), int32_t(e.second));
      Mem_UnlockHandle(to), Mem_UnlockHandle(from);
      e.first = reinterpret_cast<uintptr_t>(to);
    }
    if (Coll_PagedArrayAppend(&copy->entries, &e) < 0) {
      // This entry's new handle is not in the copy yet, so freeing the copy alone would leak it.
      FreeOwned(e);
      X509_FreeCertList(copy);
      return nullptr;
    }
  }
  return copy;
}

// Counts deleted entries too, so it is the bound for indices rather than the number of usable
// certificates.
int32_t X509_CertListCount(const CertList* list) {
  return list ? list->entries.count : 0;
}

int32_t X509_GetListKind(const CertList* list) {
  return list ? list->kind : 0;
}

// ---- Entries ----

void X509_GetEntry(const CertList* list, int32_t index, CertListEntry* out) {
  Coll_PagedArrayGet(&list->entries, index, out);
}

// Overwrites without freeing what stood there; a caller replacing an owned entry has to release
// its handle first.
void X509_SetEntry(CertList* list, int32_t index, const CertListEntry* entry) {
  Coll_PagedArraySet(&list->entries, index, entry);
}

uint32_t X509_GetEntryFlags(const CertList* list, int32_t index) {
  return ValidIndex(list, index) ? EntryAt(list, index).flags : 0;
}

uint32_t X509_GetEntryStatus(const CertList* list, int32_t index) {
  return ValidIndex(list, index) ? EntryAt(list, index).status : 0;
}

void X509_OrEntryStatus(CertList* list, int32_t index, uint32_t bits) {
  if (!ValidIndex(list, index)) return;
  CertListEntry e = EntryAt(list, index);
  e.status |= bits;
  X509_SetEntry(list, index, &e);
}

// Fills the first deleted gap before growing the array, so a new entry can land ahead of older
// ones. Use the returned index and do not assume it is the last. The entry is taken as is,
// together with any handle in it.
int32_t X509_AppendEntry(CertList* list, const CertListEntry* entry) {
  for (int32_t i = 0; i < list->entries.count; i++) {
    if (Deleted(EntryAt(list, i))) {
      X509_SetEntry(list, i, entry);
      return i;
    }
  }
  return Coll_PagedArrayAppend(&list->entries, entry);
}

// The list gets its own copy of the DER, which is not parsed here, so undecodable bytes are
// accepted and show up later in X509_GetCert. Returns the entry's index, or -1 with nothing kept.
int32_t X509_AddCertCopy(CertList* list, const uint8_t* der, int32_t length, uint32_t flags) {
  if (!list || !der || length < 1) return -1;
  MemHandle h = Mem_NewHandle(length);
  if (!h) return -1;
  Mem_Copy(Mem_LockHandle(h), der, length);
  Mem_UnlockHandle(h);
  const CertListEntry e = {flags | CERT_ENTRY_OWNED, 0, reinterpret_cast<uintptr_t>(h),
                           uint32_t(length)};
  const int32_t index = X509_AppendEntry(list, &e);
  if (index < 0) Mem_FreeHandle(h);
  return index < 0 ? -1 : index;
}

// Returns 0 with a certificate to be given back through X509_ReleaseCert, or a status bit with
// *out null. Each failure path undoes the lock or store reference it had taken.
uint32_t X509_GetCert(CertList* list, int32_t index, Certificate** out) {
  if (!out) return X509_STATUS_UNDECODABLE;
  *out = nullptr;
  if (!ValidIndex(list, index)) return X509_STATUS_UNDECODABLE;
  const CertListEntry e = EntryAt(list, index);
  if (Deleted(e)) return X509_STATUS_UNDECODABLE;
  if (Owned(e)) {
    Certificate* c = X509_NewCert(0);
    if (!c) return X509_STATUS_NO_MEMORY;
    // The lock is still held on success; X509_ReleaseCert drops it after finding the entry through
    // list_index.
    const auto* der = static_cast<const uint8_t*>(Mem_LockHandle(HandleOf(e)));
    if (X509_ParseCert(c, der, int32_t(e.second)) != 0) {
      Mem_UnlockHandle(HandleOf(e));
      X509_FreeCert(c);
      return X509_STATUS_UNDECODABLE;
    }
    c->list_index = index;
    *out = c;
    return 0;
  }
  // An entry without its own bytes can be resolved only through the stores, so the list must be
  // store-backed and have its links set.
  if (list->kind != CERT_LIST_STORES || !list->links) return X509_STATUS_STORE_ERROR;
  Certificate* c = X509_NewCert(1);
  if (!c) return X509_STATUS_NO_MEMORY;
  const int32_t slot = int32_t(e.first), store_index = int32_t(e.second);
  // The store fills the record inside the certificate, and that same record is handed back to
  // X509_StoreRelease later.
  if (X509_StoreGet(list->links, slot, store_index, c->entry) != 0) {
    X509_FreeCert(c);
    return X509_STATUS_STORE_ERROR;
  }
  if (X509_ParseCert(c, c->entry->der, c->entry->der_length) != 0) {
    X509_StoreRelease(list->links, slot, store_index, c->entry);
    X509_FreeCert(c);
    return X509_STATUS_UNDECODABLE;
  }
  c->list_index = index;
  *out = c;
  return 0;
}

void X509_ReleaseCert(CertList* list, Certificate* cert) {
  if (!cert) return;
  // The entry decides what to undo, so it must still be the one the certificate came from. Moving,
  // replacing or deleting it first would unlock or release the wrong thing.
  if (ValidIndex(list, cert->list_index)) {
    const CertListEntry e = EntryAt(list, cert->list_index);
    if (Owned(e))
      Mem_UnlockHandle(HandleOf(e));
    else if (cert->entry && list->links)
      X509_StoreRelease(list->links, int32_t(e.first), int32_t(e.second), cert->entry);
  }
  // Comes last because the store release above still needs cert->entry.
  X509_FreeCert(cert);
}

// ---- Store-backed lists ----

int32_t X509_AddCertDer(CertList* list, const AddCertRecord* record, int replace) {
  if (!list || list->kind != CERT_LIST_STORES || !record || !record->der ||
      record->der_length < 1 || !list->links)
    return -1;
  int32_t index, dslot, dindex;
  // On success index is the new record's place in record->slot, while dslot and dindex name the
  // record it displaced, with dslot negative when there was none.
  const int32_t rc = X509_StoreAdd(list->links, record, replace, &index, &dslot, &dindex);
  switch (rc) {
    case 0:
      break;
    case STORE_ERR_UNDECODABLE:
      return -4;
    case STORE_ERR_DUPLICATE:
      return -3;
    case STORE_ERR_FULL:
      return -5;
    case STORE_ERR_NO_MEMORY:
      return -2;
    default:
      return -1;
  }
  const CertListEntry e = {uint32_t(record->type) | CERT_ENTRY_STORE, 0, uintptr_t(record->slot),
                           uint32_t(index)};
  if (dslot >= 0) {
    // The entry that named the displaced record is rewritten in place, so the list does not keep a
    // reference to a record that is gone and its index stays valid for callers.
    const int32_t at = X509_FindEntryBySlot(list, dslot, dindex);
    if (at >= 0) {
      X509_SetEntry(list, at, &e);
      return at;
    }
  }
  const int32_t at = X509_AppendEntry(list, &e);
  if (at < 0) {
    // With no displaced record, the addition is undone so that the store holds nothing the list
    // does not show.
    if (dslot < 0) X509_StoreDelete(list->links, record->slot, index);
    return -2;
  }
  return at;
}

// Returns 1 when deleted, 0 when the entry is not a live store entry, or the store's own error
// code. Compare with 1, since an error code is nonzero too.
int32_t X509_DeleteCertEntry(CertList* list, int32_t index) {
  if (!list || list->kind != CERT_LIST_STORES || !ValidIndex(list, index)) return 0;
  CertListEntry e = EntryAt(list, index);
  if (Deleted(e) || Owned(e) || !(e.flags & CERT_ENTRY_STORE)) return 0;
  const int32_t rc = X509_StoreDelete(list->links, int32_t(e.first), int32_t(e.second));
  // A record the store reports as already empty counts as deleted, so the entry is still cleared.
  if (rc != 0 && rc != STORE_ERR_EMPTY) return rc;
  // The entry stays as a gap instead of being removed, which keeps later indices unchanged until
  // X509_AppendEntry fills it.
  e = CertListEntry{CERT_ENTRY_DELETED, 0, 0, 0};
  X509_SetEntry(list, index, &e);
  return 1;
}

uint32_t X509_GetEntryUses(CertList* list, int32_t index) {
  if (!list || list->kind != CERT_LIST_STORES || !ValidIndex(list, index)) return 0;
  const CertListEntry e = EntryAt(list, index);
  if (Deleted(e) || Owned(e)) return 0;
  CertStoreEntry se;
  if (X509_StoreGet(list->links, int32_t(e.first), int32_t(e.second), &se) != 0) return 0;
  // Read before the release, after which the record's contents should not be relied on.
  const uint32_t use = se.use;
  X509_StoreRelease(list->links, int32_t(e.first), int32_t(e.second), &se);
  return use;
}

int32_t X509_SetEntryUses(CertList* list, int32_t index, uint32_t bits, int on) {
  if (!list || list->kind != CERT_LIST_STORES || !ValidIndex(list, index)) return -1;
  const CertListEntry e = EntryAt(list, index);
  if (Deleted(e) || Owned(e)) return -1;
  return X509_StoreSetUses(list->links, int32_t(e.first), int32_t(e.second), bits, on);
}

// Searches the stores, then translates the slot and index found into a list index. It gives -1
// also when the store has the record but no live entry names it. What value must point to depends
// on kind: a NameIter for issuer and subject, and length bytes for the two byte matches.
int32_t X509_FindInStore(CertList* list, int32_t kind, const void* value, int32_t length) {
  if (!list || list->kind != CERT_LIST_STORES || !list->links || !value) return -1;
  uint32_t mask;
  switch (kind) {
    case STORE_MATCH_NAME:
      // The mask selects record types by bit: 15 for the certificate searches, 16 for the CRL
      // searches, and 31 = 15 | 16 so that a name search covers both.
      mask = 31;
      break;
    case STORE_MATCH_ISSUER:
    case STORE_MATCH_SUBJECT:
      if (static_cast<const NameIter*>(value)->length == 0) return -1;
      mask = 15;
      break;
    case STORE_MATCH_ISSUER_SERIAL:
      mask = 15;
      break;
    case STORE_MATCH_CERT_BYTES:
      if (length < 1) return -1;
      mask = 15;
      break;
    case STORE_MATCH_CRL_ISSUER:
      mask = 16;
      break;
    case STORE_MATCH_CRL_BYTES:
      if (length < 1) return -1;
      mask = 16;
      break;
    default:
      return -1;
  }
  const CertMatch m = {mask, kind, value, length};
  int32_t slot, index;
  if (X509_StoreFind(list->links, &m, &slot, &index) != 0) return -1;
  return X509_FindEntryBySlot(list, slot, index);
}

int32_t X509_FindEntryBySlot(const CertList* list, int32_t slot, int32_t index) {
  if (!list) return -1;
  for (int32_t i = 0; i < list->entries.count; i++) {
    const CertListEntry e = EntryAt(list, i);
    // Deleted and owned entries are ruled out first, because their first and second do not hold a
    // slot and index and could match by chance.
    if (!Deleted(e) && !Owned(e) && (e.flags & CERT_ENTRY_STORE) && e.first == uintptr_t(slot) &&
        e.second == uint32_t(index))
      return i;
  }
  return -1;
}

// ---- Chain ordering ----

int X509_OrderChainByKey(CertList* list, const RsaKey* key) {
  if (!list || !key) return 0;
  const int32_t n = list->entries.count;
  if (n == 0) return 0;
  // Parsed certificates (null for those that do not parse) and the new order.
  auto** certs = static_cast<Certificate**>(Mem_AllocZeroed(n * int32_t(sizeof(Certificate*))));
  auto* order = static_cast<int32_t*>(Mem_Alloc(n * int32_t(sizeof(int32_t))));
  auto* placed = static_cast<uint8_t*>(Mem_AllocZeroed(n));
  int result = 0;
  if (certs && order && placed) {
    int32_t first = -1;
    for (int32_t i = 0; i < n; i++) {
      // Parsing goes on after the match is found, since the issuer search below needs every
      // certificate. Those that fail stay null and cannot join the chain.
      if (X509_GetCert(list, i, &certs[i]) != 0) continue;
      const RsaPart& cn = certs[i]->public_key.parts[RSA_N];
      const RsaPart& ce = certs[i]->public_key.parts[RSA_E];
      const RsaPart& kn = key->parts[RSA_N];
      const RsaPart& ke = key->parts[RSA_E];
      // The first match wins. Requiring a nonzero modulus length keeps a certificate without an
      // RSA modulus from matching an empty key.
      if (first < 0 && cn.length > 0 && cn.length == kn.length && ce.length == ke.length &&
          Mem_Compare(cn.bytes, kn.bytes, int32_t(cn.length)) == 0 &&
          Mem_Compare(ce.bytes, ke.bytes, int32_t(ce.length)) == 0)
        first = i;
    }
    if (first >= 0) {
      int32_t count = 0;
      order[count++] = first;
      placed[first] = 1;
      for (int32_t current = first;;) {
        // A type 0 entry ends the chain once reached, but the starting certificate is exempt
        // because its type is rewritten only later.
        if ((EntryAt(list, current).flags & CERT_ENTRY_TYPE_MASK) == 0 && current != first) break;
        int32_t next = -1;
        for (int32_t j = 0; j < n && next < 0; j++)
          if (!placed[j] && certs[j] &&
              X509_NameEquals(&certs[j]->subject, certs[current]->issuer.name,
                              certs[current]->issuer.length))
            next = j;
        // A self-issued root ends here: it is already placed, so it cannot be its own next issuer.
        // The same test stops name loops, and the chain cannot exceed n entries.
        if (next < 0) break;
        order[count++] = next;
        placed[next] = 1;
        current = next;
      }
      // Must precede any change to the entries, because the release looks them up by index and
      // owned bytes are still locked. Nulling the pointers keeps the cleanup at the end from
      // releasing them again.
      for (int32_t i = 0; i < n; i++)
        if (certs[i]) X509_ReleaseCert(list, certs[i]), certs[i] = nullptr;
      // Gather the chain's entries, then write them to the front.
      auto* kept = static_cast<CertListEntry*>(Mem_Alloc(count * int32_t(sizeof(CertListEntry))));
      if (kept) {
        // The entries are gathered first because writing straight to the front would destroy some
        // still needed: with order 1, 3, 0, the first write would overwrite entry 0.
        for (int32_t k = 0; k < count; k++) kept[k] = EntryAt(list, order[k]);
        // Replaces only the type bits, so ownership and the other flags survive.
        kept[0].flags = (kept[0].flags & ~CERT_ENTRY_TYPE_MASK) | STORE_TYPE_CLIENT;
        // Dropped entries give up their bytes now, while their handles can still be read. Kept
        // ones retain their handles, which simply move with the entry.
        for (int32_t i = 0; i < n; i++)
          if (!placed[i]) FreeOwned(EntryAt(list, i));
        for (int32_t k = 0; k < count; k++) X509_SetEntry(list, k, &kept[k]);
        while (list->entries.count > count) Coll_PagedArrayPop(&list->entries);
        Mem_Free(kept);
        result = 1;
      }
    }
  }
  if (certs)
    for (int32_t i = 0; i < n; i++)
      if (certs[i]) X509_ReleaseCert(list, certs[i]);
  Mem_Free(certs);
  Mem_Free(order);
  Mem_Free(placed);
  return result;
}

// ---- Serialisation ----

int32_t X509_SerializedSize(const CertList* list) {
  // An empty list gives 0 here, the same answer as one that cannot be serialised, although
  // ListBytes would give 4.
  if (!list || list->entries.count == 0) return 0;
  const int64_t size = ListBytes(list);
  return size < 0 ? 0 : int32_t(size);
}

// The caller owns the returned handle. Null covers an empty list as well as failure.
MemHandle X509_SerializeCertList(const CertList* list) {
  const int32_t size = X509_SerializedSize(list);
  if (size == 0) return nullptr;
  MemHandle h = Mem_NewHandle(size);
  if (!h) return nullptr;
  WriteList(list, static_cast<uint8_t*>(Mem_LockHandle(h)));
  Mem_UnlockHandle(h);
  return h;
}

// The buffer must hold X509_SerializedSize bytes; its capacity is not passed and so not checked.
// Returns the bytes written, or 0.
int32_t X509_WriteCertList(const CertList* list, uint8_t* buffer) {
  if (X509_SerializedSize(list) == 0 || !buffer) return 0;
  return WriteList(list, buffer);
}

// Appends the entries to the list and returns the bytes consumed, so a caller can find what
// follows; extra bytes are allowed. On -1 the entries read before the failure remain in the list.
int32_t X509_ReadCertList(CertList* list, const uint8_t* bytes, int32_t available) {
  if (!list || list->kind == CERT_LIST_STORES || !bytes || available < 4) return -1;
  const uint32_t n = ReadU32(bytes);
  // Computed in 64 bits since a hostile count would wrap: 357913942 * 12 is 8 in 32 bits and would
  // pass. Once this holds, the table offsets below fit.
  if (int64_t(n) * 12 + 4 > available) return -1;
  const uint8_t* der = bytes + 4 + 12 * n;
  const uint8_t* end = bytes + available;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t flags = ReadU32(bytes + 4 + 4 * i);
    const uint32_t status = ReadU32(bytes + 4 + 4 * n + 4 * i);
    const uint32_t length = ReadU32(bytes + 4 + 8 * n + 4 * i);
    // The length is compared with the bytes left, not added to der first, so a huge value cannot
    // carry the pointer past the end.
    if (!(flags & CERT_LIST_FLAG_MARKER) || length == 0 || length > uint32_t(end - der)) return -1;
    // An entry read in holds its bytes: a stray deleted bit would let the
    // next append overwrite it.
    const int32_t at = X509_AddCertCopy(list, der, int32_t(length),
                                        flags & ~(CERT_LIST_FLAG_MARKER | CERT_ENTRY_DELETED));
    if (at < 0) return -1;
    // The copy starts with status 0, so this restores the saved status exactly.
    X509_OrEntryStatus(list, at, status);
    der += length;
  }
  return int32_t(der - bytes);
}

int X509_DeserializeCertList(CertList* list, MemHandle handle) {
  if (!list || !handle || list->kind == CERT_LIST_STORES) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Mem_LockHandle(handle));
  const int32_t used = X509_ReadCertList(list, bytes, Mem_HandleSize(handle));
  Mem_UnlockHandle(handle);
  return used >= 0;
}

// ---- Sets ----

CertListSet* X509_NewCertListSet() {
  auto* set = static_cast<CertListSet*>(Mem_AllocZeroed(sizeof(CertListSet)));
  if (set && !Coll_PagedArrayInit(&set->elements, sizeof(CertListSetElement))) {
    Mem_Free(set);
    return nullptr;
  }
  return set;
}

// Frees the lists too: a list belongs to the set once it is appended.
void X509_FreeCertListSet(CertListSet* set) {
  if (!set) return;
  for (int32_t i = 0; i < set->elements.count; i++) X509_FreeCertList(ElementAt(set, i).list);
  Coll_PagedArrayFree(&set->elements);
  Mem_Free(set);
}

CertListSet* X509_CopyCertListSet(const CertListSet* set) {
  if (!set) return nullptr;
  CertListSet* copy = X509_NewCertListSet();
  if (!copy) return nullptr;
  for (int32_t i = 0; i < set->elements.count; i++) {
    CertListSetElement el = ElementAt(set, i);
    el.list = X509_CopyCertList(el.list);
    if (!el.list || X509_AppendToSet(copy, &el) < 0) {
      // The failed list is not in the copy, so it is freed separately; it may be null when copying
      // it was what failed.
      X509_FreeCertList(el.list);
      X509_FreeCertListSet(copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t X509_CertListSetCount(const CertListSet* set) {
  return set ? set->elements.count : 0;
}

uint32_t X509_GetSetKey(const CertListSet* set, int32_t index) {
  return set && index >= 0 && index < set->elements.count ? ElementAt(set, index).key : 0;
}

CertList* X509_GetSetList(const CertListSet* set, int32_t index) {
  return set && index >= 0 && index < set->elements.count ? ElementAt(set, index).list : nullptr;
}

// The previous list is not freed; the caller still has to deal with it, while the new one now
// belongs to the set.
void X509_SetSetList(CertListSet* set, int32_t index, CertList* list) {
  if (!set || index < 0 || index >= set->elements.count) return;
  CertListSetElement el = ElementAt(set, index);
  el.list = list;
  Coll_PagedArraySet(&set->elements, index, &el);
}

// Stores the list pointer without copying the list. On a negative result ownership stays with the
// caller.
int32_t X509_AppendToSet(CertListSet* set, const CertListSetElement* element) {
  return set && element ? Coll_PagedArrayAppend(&set->elements, element) : -1;
}

void X509_VerifySet(CertListSet* set, uint32_t flags, const TimeValue* now, StoreLinkSet* links) {
  if (!set) return;
  for (int32_t i = 0; i < set->elements.count; i++) {
    CertListSetElement el = ElementAt(set, i);
    // The key is overwritten with the list's verification result, so whatever it held before is
    // lost.
    el.key = X509_VerifyList(el.list, flags, nullptr, 0, now, links);
    Coll_PagedArraySet(&set->elements, i, &el);
  }
}

// In a set every list is written with its count, an empty one as four zero
// bytes, so that the lists after it are still found.
int32_t X509_SetSerializedSize(const CertListSet* set) {
  if (!set) return 0;
  // The count and one key per list come first. A set with one list of a single 100-byte
  // certificate and one empty list takes 4 + 8 + 116 + 4 = 132 bytes. An empty set still takes 4,
  // so 0 is left to mean failure.
  int64_t total = 4 + 4 * int64_t(set->elements.count);
  for (int32_t i = 0; i < set->elements.count; i++) {
    const int64_t size = ListBytes(ElementAt(set, i).list);
    if (size < 0) return 0;
    total += size;
    if (total > 0x7FFFFFFF) return 0;
  }
  return int32_t(total);
}

MemHandle X509_SerializeCertListSet(const CertListSet* set) {
  const int32_t size = X509_SetSerializedSize(set);
  if (size == 0) return nullptr;
  MemHandle h = Mem_NewHandle(size);
  if (!h) return nullptr;
  auto* out = static_cast<uint8_t*>(Mem_LockHandle(h));
  const int32_t m = set->elements.count;
  WriteU32(out, uint32_t(m));
  uint8_t* p = out + 4 + 4 * m;
  for (int32_t i = 0; i < m; i++) {
    const CertListSetElement el = ElementAt(set, i);
    WriteU32(out + 4 + 4 * i, el.key);
    // No per-list size is stored; the lists follow one another, and the reader advances by what
    // each one consumed.
    p += WriteList(el.list, p);
  }
  Mem_UnlockHandle(h);
  return h;
}

// Appends to the set and returns 1 when all lists were read. On failure the lists appended so far
// stay in the set, to be freed with it.
int X509_DeserializeCertListSet(CertListSet* set, MemHandle handle) {
  if (!set || !handle) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Mem_LockHandle(handle));
  const int32_t available = Mem_HandleSize(handle);
  int ok = 0;
  if (available >= 4) {
    const uint32_t m = ReadU32(bytes);
    // Bounds the count in 64 bits, so the key table lies inside the block and the 32-bit offset
    // below cannot overflow.
    if (int64_t(m) * 4 + 4 <= available) {
      int32_t at = 4 + int32_t(4 * m);
      ok = 1;
      for (uint32_t i = 0; i < m && ok; i++) {
        // The kind is not part of the serialised form, so lists come back as client lists whatever
        // they were when written.
        CertList* list = X509_NewCertList(CERT_LIST_CLIENT);
        const int32_t used = list ? X509_ReadCertList(list, bytes + at, available - at) : -1;
        const CertListSetElement el = {ReadU32(bytes + 4 + 4 * i), list};
        if (used < 0 || X509_AppendToSet(set, &el) < 0) {
          // A list that failed to read or append is not the set's, so it is freed here along with
          // any entries it had received.
          X509_FreeCertList(list);
          ok = 0;
        } else {
          at += used;
        }
      }
    }
  }
  Mem_UnlockHandle(handle);
  return ok;
}
