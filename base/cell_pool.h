// Paged stores and cell pools: records addressed by byte position inside an
// array of 4096-byte movable heap pages, so that records survive compaction and
// refer to each other by position instead of by address.
//
// Does not: check positions or references (a position must lie in an existing
// page, a reference must come from this pool's allocation), keep addresses
// valid across an allocation (peek again, or lock the page), take locks.
//
// A PagedStore is an array of page handles created on demand. A CellPool keeps
// variable-size cells of at most 4088 bytes (header included) in such pages,
// each page with its own first-fit free list, and names a cell by a CellRef:
//   bits 0-21   cell position / 8
//   bits 22-31  cell size / 8 (header included; may exceed what was asked)
// 0 is no cell. Results: 1 done, 0 failed; references and addresses 0 on
// failure.
#pragma once

#include <cstdint>

#include "base/mem.h"

using CellRef = uint32_t;

enum : int32_t {
  COLL_PAGE_SIZE = 4096,
  COLL_PAGE_SHIFT = 12,
  COLL_PAGE_MASK = 0xFFF,            // offset inside a page
  COLL_CELL_MAX = 4088,              // largest cell, header included
  COLL_CELLREF_POS_MASK = 0x3FFFFF,  // position / 8 field of a CellRef
};

struct PagedStore {
  MemHandle* pages;    // fixed block; entry p is page p's handle, null when absent
  int32_t capacity;    // entries in pages (starts at 2, only grows)
  int32_t page_count;  // pages that exist
};

struct CellPool {
  PagedStore store;      // the pages
  int32_t live_cells;    // cells allocated and not freed
  int16_t header_size;   // bytes before each payload, a multiple of 8 (16 for trees)
  int16_t hint;          // page number the next allocation looks at first
  int32_t highest_page;  // position of the highest page ever used (multiple of 4096)
  int32_t room_leaves;   // pages the room index covers (a power of two, 0 before the first)
  uint16_t* room;        // fixed block: a max tree over every page's largest free block
                         // (0 for an absent page), leaves at room_leaves + page, so an
                         // allocation finds the lowest page that fits without a scan
};

// Paged store.
int Coll_PagedStoreInit(PagedStore* store);
void Coll_PagedStoreFree(PagedStore* store);
MemHandle Coll_PagedStoreGetPage(PagedStore* store, int32_t position);
void* Coll_PagedStoreLock(PagedStore* store, int32_t position, MemHandle* out_handle);
void Coll_PagedStoreFreePage(PagedStore* store, int32_t position);
void Coll_PagedStoreFreePages(PagedStore* store);

// Address of the byte at a position, unlocked: valid until the heap next
// allocates, resizes or compacts.
inline uint8_t* Coll_PagedStorePeek(const PagedStore* store, int32_t position) {
  return static_cast<uint8_t*>(*store->pages[(position >> COLL_PAGE_SHIFT) & 0xFFFFF]) +
         (position & COLL_PAGE_MASK);
}

inline int32_t Coll_CellPos(CellRef ref) {
  return static_cast<int32_t>(ref & COLL_CELLREF_POS_MASK) * 8;
}
inline int32_t Coll_CellSize(CellRef ref) {
  return static_cast<int32_t>(ref >> 22) * 8;
}

// Address of a cell (its header), unlocked like Coll_PagedStorePeek.
inline uint8_t* Coll_CellPeek(const CellPool* pool, CellRef ref) {
  return Coll_PagedStorePeek(&pool->store, Coll_CellPos(ref));
}

// Cell pool.
int Coll_CellPoolInit(CellPool* pool, int32_t header_size);
int Coll_CellPoolInitPlain(CellPool* pool);
void Coll_CellPoolFree(CellPool* pool);
void Coll_CellPoolClear(CellPool* pool);
int Coll_CellPoolIsEmpty(const CellPool* pool);
CellRef Coll_CellAlloc(CellPool* pool, int32_t payload_size, void** out_address);
CellRef Coll_CellNew(CellPool* pool, int32_t payload_size);
CellRef Coll_CellNewZeroed(CellPool* pool, int32_t payload_size);
void Coll_CellFree(CellPool* pool, CellRef ref);
void Coll_CellRead(const CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                   void* destination);
void Coll_CellWrite(CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                    const void* source);
CellRef Coll_CellDuplicate(CellPool* pool, CellRef ref);
