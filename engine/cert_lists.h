// The host's view of the SSL context's certificate stores, and the keyed
// records of a list node in the instance's cell store.
//
// Does not: copy the stores. The list Eng_GetCertList gives is linked to
// them: what the certificate operations add, delete or mark through it
// reaches the store at once, and handing it back closes the stores.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct CertList;
struct CertStore;
struct EngineInstance;
struct KeyedRecord;

// A list of every certificate in the context's stores, linked to them;
// 0 and *out set, -1 without `out` or while a list is out, another
// nonzero code when the stores cannot be opened or listed (*out
// untouched).
int32_t Eng_GetCertList(EngineInstance* instance, CertList** out);
// Frees the list and closes the stores; they can then be opened again.
void Eng_SetCertList(EngineInstance* instance, CertList* list);
// Installs an additional store (slot 2); 0 done.
int32_t Eng_SetExtraCertStore(EngineInstance* instance, CertStore* store);

// Keyed records: a list node holds at most one record per key. Records
// are copied into the cell store; cells move, so callers keep the cell.
// The record with the key, or 0.
CellRef Eng_KeyedRecordFind(EngineInstance* instance, uint32_t key, CellRef list);
// Removes the record of the same key (running its release function), then
// stores a copy of `size` bytes as the list's last record; the new cell, 0
// when out of memory or when `size` is smaller than the head or does not
// match the head's size field.
CellRef Eng_KeyedRecordPut(EngineInstance* instance, const KeyedRecord* record, int32_t size,
                           CellRef list);
// Runs the record's release function (when set) and frees the cell.
void Eng_KeyedRecordRemove(EngineInstance* instance, CellRef cell);
// Removes every record of the list (the list node stays).
void Eng_KeyedRecordClear(EngineInstance* instance, CellRef list);
// Fills the head of a record to be stored: key, release function, size
// (flags zero) and the copy function the frames use in the fourth word. 1,
// or 0 with nothing written when `size` is smaller than the head.
int Eng_InitKeyedRecordHeader(KeyedRecord* record, uint32_t key,
                              void (*release)(KeyedRecord* record), int32_t size,
                              int (*copy)(const KeyedRecord* src, KeyedRecord* dst));
