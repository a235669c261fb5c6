// Certificate stores: a table of ten operations that any store offers, two
// in-memory stores (one keeping entries by reference, one copying them into
// movable blocks), three store slots, and the searches over them.
//
// Does not: persist anything (stores live in memory and are refilled at
// every start by their owners), lock (one thread), or verify what it stores
// beyond decoding it: trust is decided by verification, not here.
//
// Does: keep each store's entries in numbered slots (the lowest free slot is
// taken), find entries by name, issuer, subject, issuer and serial, CRL
// issuer or exact bytes, refuse duplicates of the same issuer and serial
// (or the same CRL issuer) unless asked to replace them, and build issuer
// chains that stop at a root, at an issuer already in the chain, or after as
// many steps as the stores hold entries.
//
// Results: 0 or the negative codes below.
#pragma once

#include <cstdint>

#include "base/mem.h"

struct CertList;
struct CertListSet;

enum : int32_t {
  STORE_ERR_FAILED = -1,        // bad link, index, argument or key
  STORE_ERR_EMPTY = -5,         // the slot is empty / no further match
  STORE_ERR_NO_MEMORY = -6,     // a block could not be had
  STORE_ERR_FULL = -12,         // no free slot
  STORE_ERR_DUPLICATE = -13,    // the same certificate or CRL is already stored
  STORE_ERR_UNDECODABLE = -14,  // the DER is not a certificate or CRL
};

// Use bits of a store entry.
enum : uint32_t {
  STORE_USE_WEB = 1,     // trusted for verifying web sites
  STORE_USE_CLIENT = 2,  // trusted for user authentication
  STORE_USE_CRL = 4,     // trusted for CRL verification
  STORE_USE_KEY = 8,     // the entry holds a private key
};

// Entry types.
enum : int32_t {
  STORE_TYPE_ROOT = 0,
  STORE_TYPE_CA = 1,
  STORE_TYPE_SERVER = 2,
  STORE_TYPE_CLIENT = 3,
  STORE_TYPE_CRL = 4,
};

// Update field mask.
enum : uint32_t {
  STORE_FIELD_USE = 1,
  STORE_FIELD_TYPE = 2,
  STORE_FIELD_NAME = 4,
  STORE_FIELD_DER = 8,  // with the serial, issuer and subject offsets
  STORE_FIELD_KEY = 16,
  STORE_FIELD_ALL = 31,
};

// Link modes.
enum : int32_t { STORE_READ = 1, STORE_WRITE = 2, STORE_READ_WRITE = 3 };

// The unit the certificate stores hand in and out.
struct CertStoreEntry {
  uint32_t use;            // STORE_USE_* bits
  int32_t type;            // STORE_TYPE_*; -1 not set
  int32_t slot;            // store slot 0..2; -1 not set
  const char* name;        // display name, 8-bit text
  int32_t name_length;     // bytes of the name, 0 when none
  const uint8_t* der;      // the DER bytes
  int32_t der_length;      // bytes at der
  int32_t serial_offset;   // of the serial number contents in the DER; -1 for a CRL
  int32_t serial_length;   // bytes of the serial number contents
  int32_t issuer_offset;   // of the issuer Name in the DER
  int32_t issuer_length;   // bytes of the issuer Name
  int32_t subject_offset;  // of the subject Name in the DER; -1 for a CRL
  int32_t subject_length;  // bytes of the subject Name
  const uint8_t* key;      // DER RSAPrivateKey, or null
  int32_t key_length;      // bytes at key, 0 when none
};

// What a caller gives to add an entry; the built-in roots are kept in it.
struct AddCertRecord {
  int32_t slot;        // store slot 0..2
  int32_t type;        // STORE_TYPE_*
  uint32_t use;        // STORE_USE_* bits
  const char* name;    // NUL-terminated display name, or null
  const uint8_t* der;  // certificate or CRL bytes
  int32_t der_length;  // bytes at der
  const uint8_t* key;  // DER RSAPrivateKey, or null
  int32_t key_length;  // bytes at key
};

// Match kinds of a CertMatch.
enum : int32_t {
  STORE_MATCH_ANY = 0,
  STORE_MATCH_NAME = 1,           // pointer: NUL-terminated display name
  STORE_MATCH_ISSUER = 2,         // pointer: NameIter holding a Name
  STORE_MATCH_SUBJECT = 3,        // pointer: NameIter holding a Name
  STORE_MATCH_ISSUER_SERIAL = 4,  // pointer: Certificate
  STORE_MATCH_CRL_ISSUER = 5,     // pointer: CrlRecord
  STORE_MATCH_CERT_BYTES = 6,     // pointer: DER bytes, with the length
  STORE_MATCH_CRL_BYTES = 7,      // pointer: DER bytes, with the length
};

// A criterion for find next.
struct CertMatch {
  uint32_t type_mask;   // bit 1 << type of the entries wanted
  int32_t kind;         // STORE_MATCH_*
  const void* pointer;  // what the kind compares with
  int32_t length;       // bytes for kinds 6 and 7
};

struct CertStore;

// The ten operations of every store; a link and a cursor are the store's own.
struct CertStoreOps {
  int32_t (*open)(CertStore* store, int32_t mode, void** link);
  void (*close)(CertStore* store, void* link);
  int32_t (*add)(CertStore* store, void* link, const CertStoreEntry* entry, int32_t* index);
  int32_t (*remove)(CertStore* store, void* link, int32_t index);
  int32_t (*begin_find)(CertStore* store, void* link, void** cursor);
  int32_t (*find_next)(CertStore* store, void* link, void* cursor, const CertMatch* match,
                       int32_t* index);
  void (*end_find)(CertStore* store, void* link, void* cursor);
  int32_t (*get)(CertStore* store, void* link, int32_t index, CertStoreEntry* out);
  void (*release)(CertStore* store, void* link, int32_t index, CertStoreEntry* entry);
  int32_t (*update)(CertStore* store, void* link, int32_t index, const CertStoreEntry* entry,
                    uint32_t mask);
};

// Every store object starts with its operations.
struct CertStore {
  CertStoreOps ops;
};

struct StoreLink;

// The two in-memory stores.
struct MemCertStore {
  CertStore base;    // the ten operations
  void* slots;       // fixed block of `capacity` slots
  int32_t capacity;  // slots in the table
  int32_t used;      // slots in use
  StoreLink* links;  // open links, newest first
  int32_t copies;    // 1: entries copied into movable blocks, 0: kept by reference
};

enum : int32_t { STORE_SLOT_COUNT = 3 };

struct StoreSlots {
  CertStore* stores[STORE_SLOT_COUNT];  // null when the slot is empty
};

struct StoreLinkSet {
  uint32_t flags;                 // bit 0: open
  StoreSlots* slots;              // the stores linked
  void* links[STORE_SLOT_COUNT];  // one link per installed store
};

// The in-memory stores; Term frees what they hold.
int X509_InitRefStore(MemCertStore* store, int32_t capacity);
int X509_InitCopyStore(MemCertStore* store, int32_t capacity);
void X509_TermMemStore(MemCertStore* store);

// 1 when the stored entry matches the criterion (the match rules of find).
int X509_EntryMatches(const CertStoreEntry* entry, const CertMatch* match);

// Slots and links.
void X509_ClearStoreSlots(StoreSlots* slots);
void X509_TermStoreSlots(StoreSlots* slots);
int32_t X509_SetStoreSlot(StoreSlots* slots, int32_t index, CertStore* store);
void X509_InitLinkSet(StoreLinkSet* set, StoreSlots* slots);
void X509_ClearLinkSet(StoreLinkSet* set);
int32_t X509_OpenLinkSet(StoreLinkSet* set, int32_t mode);
uint32_t X509_CloseLinkSet(StoreLinkSet* set);

// Entry operations through an open link set.
int32_t X509_StoreGet(StoreLinkSet* set, int32_t slot, int32_t index, CertStoreEntry* out);
int32_t X509_StoreRelease(StoreLinkSet* set, int32_t slot, int32_t index, CertStoreEntry* entry);
int32_t X509_StoreDelete(StoreLinkSet* set, int32_t slot, int32_t index);
int32_t X509_StoreSetUses(StoreLinkSet* set, int32_t slot, int32_t index, uint32_t bits, int on);
int32_t X509_StoreRename(StoreLinkSet* set, int32_t slot, int32_t index, const char* name,
                         int32_t length);
int32_t X509_StoreFind(StoreLinkSet* set, const CertMatch* match, int32_t* slot, int32_t* index);
int32_t X509_StoreAdd(StoreLinkSet* set, const AddCertRecord* record, int replace, int32_t* index,
                      int32_t* duplicate_slot, int32_t* duplicate_index);

// Walks every match; a visitor's nonzero answer stops the walk (answer 0),
// -5 when none did.
using StoreVisitor = int (*)(CertStore* store, void* link, int32_t index, void* user);
int32_t X509_StoreSearch(StoreLinkSet* set, const CertMatch* match, StoreVisitor visitor,
                         void* user);
using StoreEntryCallback = int32_t (*)(int32_t index, const CertStoreEntry* entry, void* user);
int32_t X509_StoreForEach(StoreLinkSet* set, const CertMatch* match, StoreEntryCallback callback,
                          void* user);

// Lists made from the stores.
int32_t X509_StoreExportList(StoreLinkSet* set, uint32_t type_mask, int backed, CertList** out);
int32_t X509_StoreClientChains(StoreLinkSet* set, CertListSet** out);
int32_t X509_StoreBuildChain(StoreLinkSet* set, int32_t kind, uint32_t use_mask, int32_t slot,
                             int32_t index, int backed, CertList** out);
