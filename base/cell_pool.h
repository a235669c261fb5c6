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
  COLL_PAGE_MASK = 0xFFF,              // offset inside a page
  COLL_CELL_MAX = 4088,                // largest cell, header included
  COLL_CELLREF_POS_MASK = 0x3FFFFF,    // position / 8 field of a CellRef
  COLL_FREE_END = COLL_PAGE_SIZE + 8,  // ends a page's free list
};

// The head of every cell pool page (its first 8 bytes; cells follow).
struct CellPageHeader {
  int16_t free_blocks;  // blocks on the free list
  int16_t first_free;   // offset of the first free block, COLL_FREE_END when none
  uint16_t largest;     // size of the largest free block, 0 when none; lets a
                        // search pass over a page without walking its list
  uint16_t unused;
};
// The head of every free block inside a page.
struct CellFreeBlock {
  uint16_t size;  // bytes in the block, a multiple of 8
  uint16_t next;  // offset of the next free block (ascending), COLL_FREE_END at the end
};
static_assert(sizeof(CellPageHeader) == 8 && sizeof(CellFreeBlock) == 4);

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

// A reference from a position and a size, both multiples of 8.
inline CellRef Coll_MakeCellRef(int32_t position, int32_t size) {
  return (static_cast<CellRef>(position) >> 3) | (static_cast<CellRef>(size) << 19);
}

// The common allocation, made where it is asked for instead of in a call:
// a cell of `need` bytes (header included, a multiple of 8, at most
// COLL_CELL_MAX) cut from the end of the hinted page's single free block,
// when that block keeps more than a header (at least 4 bytes) after the cut.
// Answers the cell's address (its header) with *out_ref set, or null with
// nothing changed when Coll_CellAlloc must serve. The block stays the page's
// largest and the page stays the hint; the hint's room entry may stand above
// its figure (see Coll_CellAlloc).
inline uint8_t* Coll_CellCutFromHint(CellPool* pool, int32_t need, CellRef* out_ref) {
  const int32_t hint = pool->hint;
  if (pool->live_cells <= 0 || hint >= pool->store.capacity) return nullptr;
  const MemHandle page = pool->store.pages[hint];
  if (page == nullptr) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(*page);
  auto* header = reinterpret_cast<CellPageHeader*>(base);
  const int32_t first = header->first_free;
  if (first == COLL_FREE_END) return nullptr;
  auto* block = reinterpret_cast<CellFreeBlock*>(base + first);
  const int32_t spare = block->size - need;
  const int32_t keep = pool->header_size < 4 ? 4 : pool->header_size;
  if (block->next != COLL_FREE_END || spare <= keep) return nullptr;
  block->size = static_cast<uint16_t>(spare);
  header->largest = static_cast<uint16_t>(spare);
  const int32_t cell = first + spare;
  reinterpret_cast<CellFreeBlock*>(base + cell)->size = static_cast<uint16_t>(need);
  pool->live_cells++;
  *out_ref = Coll_MakeCellRef((hint << COLL_PAGE_SHIFT) + cell, need);
  return base + cell;
}

// Cell pool.
int Coll_CellPoolInit(CellPool* pool, int32_t header_size);
int Coll_CellPoolInitPlain(CellPool* pool);
void Coll_CellPoolFree(CellPool* pool);
void Coll_CellPoolClear(CellPool* pool);
int Coll_CellPoolIsEmpty(const CellPool* pool);
CellRef Coll_CellAlloc(CellPool* pool, int32_t payload_size, void** out_address);
// Every allocation but the common one, for a cell of `need` bytes (the
// payload rounded up to 8 and the pool's header) that Coll_CellCutFromHint
// could not cut.
CellRef Coll_CellAllocSlow(CellPool* pool, int32_t need, void** out_address);
CellRef Coll_CellNew(CellPool* pool, int32_t payload_size);
CellRef Coll_CellNewZeroed(CellPool* pool, int32_t payload_size);
void Coll_CellFree(CellPool* pool, CellRef ref);
void Coll_CellRead(const CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                   void* destination);
void Coll_CellWrite(CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                    const void* source);
CellRef Coll_CellDuplicate(CellPool* pool, CellRef ref);
