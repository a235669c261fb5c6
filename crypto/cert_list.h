// Certificate lists: the container in which certificates travel between the
// SSL client, verification, the importer, the HTTP cache and the shell, and
// sets of lists (the candidate client chains).
//
// Does not: verify (see cert_verify.h), serialise lists of kind 3 (live views
// of the stores), or check indexes in X509_GetEntry / X509_SetEntry.
//
// Does: keep each entry's DER in a movable block the list owns (kinds 1 and
// 2) or refer to a store entry (kind 3); parse an entry into a Certificate on
// demand; write and read the serialised forms below, rejecting any flags word
// without its marker bits and any length that runs past the block.
//
// Serialised list (little-endian): u32 count n; n flags words (| 0xF0F00000);
// n status words; n DER lengths; the DER bytes one after the other.
// Serialised set: u32 count m; m key words; the m lists.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/mem.h"

struct AddCertRecord;
struct Certificate;
struct RsaKey;
struct StoreLinkSet;
struct TimeValue;

enum : int32_t {
  CERT_LIST_SERVER = 1,  // a server's chain (server role)
  CERT_LIST_CLIENT = 2,  // a client chain or an import result (client role)
  CERT_LIST_STORES = 3,  // a live view of the certificate stores
};

enum : uint32_t {
  CERT_ENTRY_TYPE_MASK = 0xFF,         // the store-entry type, or the import kind
  CERT_ENTRY_OWNED = 0x100,            // the DER lives in a block the list owns
  CERT_ENTRY_STORE = 0x400,            // the entry came from a certificate store
  CERT_ENTRY_DELETED = 0x800,          // deleted; the slot may be reused
  CERT_LIST_FLAG_MARKER = 0xF0F00000,  // marks a serialised flags word
};

struct CertListEntry {
  uint32_t flags;   // CERT_ENTRY_* and the type byte
  uint32_t status;  // verification status bits, only ever or-ed
  uintptr_t first;  // owned: the MemHandle of the DER; else the store slot 0..2
  uint32_t second;  // owned: the DER length; else the index inside that store
};

struct CertList {
  PagedArray entries;   // CertListEntry elements; its count is the list's
  int32_t kind;         // CERT_LIST_*
  StoreLinkSet* links;  // the stores behind a kind 3 list, else null
};

struct CertListSetElement {
  uint32_t key;    // the caller's word; for client chains the chain's status
  CertList* list;  // owned by the set
};

struct CertListSet {
  PagedArray elements;  // CertListSetElement elements
};

// List life.
CertList* X509_NewCertList(int32_t kind);
void X509_FreeCertList(CertList* list);
CertList* X509_CopyCertList(const CertList* list);
int32_t X509_CertListCount(const CertList* list);
int32_t X509_GetListKind(const CertList* list);

// Entries.
void X509_GetEntry(const CertList* list, int32_t index, CertListEntry* out);
void X509_SetEntry(CertList* list, int32_t index, const CertListEntry* entry);
uint32_t X509_GetEntryFlags(const CertList* list, int32_t index);
uint32_t X509_GetEntryStatus(const CertList* list, int32_t index);
void X509_OrEntryStatus(CertList* list, int32_t index, uint32_t bits);
int32_t X509_AppendEntry(CertList* list, const CertListEntry* entry);
int32_t X509_AddCertCopy(CertList* list, const uint8_t* der, int32_t length, uint32_t flags);
uint32_t X509_GetCert(CertList* list, int32_t index, Certificate** out);
void X509_ReleaseCert(CertList* list, Certificate* cert);

// Store-backed lists.
int32_t X509_AddCertDer(CertList* list, const AddCertRecord* record, int replace);
int32_t X509_DeleteCertEntry(CertList* list, int32_t index);
uint32_t X509_GetEntryUses(CertList* list, int32_t index);
int32_t X509_SetEntryUses(CertList* list, int32_t index, uint32_t bits, int on);
int32_t X509_FindInStore(CertList* list, int32_t kind, const void* value, int32_t length);
int32_t X509_FindEntryBySlot(const CertList* list, int32_t slot, int32_t index);

// Moves the certificate of the key to the front, its issuers after it, and
// drops the rest; 1, or 0 when no certificate has the key.
int X509_OrderChainByKey(CertList* list, const RsaKey* key);

// Serialisation.
int32_t X509_SerializedSize(const CertList* list);
MemHandle X509_SerializeCertList(const CertList* list);
int32_t X509_WriteCertList(const CertList* list, uint8_t* buffer);
int X509_DeserializeCertList(CertList* list, MemHandle handle);
// Reads one serialised list from `bytes` (at most `available` of them).
int32_t X509_ReadCertList(CertList* list, const uint8_t* bytes, int32_t available);

// Sets.
CertListSet* X509_NewCertListSet();
void X509_FreeCertListSet(CertListSet* set);
CertListSet* X509_CopyCertListSet(const CertListSet* set);
int32_t X509_CertListSetCount(const CertListSet* set);
uint32_t X509_GetSetKey(const CertListSet* set, int32_t index);
CertList* X509_GetSetList(const CertListSet* set, int32_t index);
void X509_SetSetList(CertListSet* set, int32_t index, CertList* list);
int32_t X509_AppendToSet(CertListSet* set, const CertListSetElement* element);
void X509_VerifySet(CertListSet* set, uint32_t flags, const TimeValue* now, StoreLinkSet* links);
int32_t X509_SetSerializedSize(const CertListSet* set);
MemHandle X509_SerializeCertListSet(const CertListSet* set);
int X509_DeserializeCertListSet(CertListSet* set, MemHandle handle);
