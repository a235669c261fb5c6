#include "base/cell_pool.h"

#include <cstring>

#include "base/bytes.h"

namespace {

using FreeBlock = CellFreeBlock;

constexpr uint16_t kFreeEnd = COLL_FREE_END;  // ends a free list
constexpr int32_t kFirstCell = 8;             // offset of the first cell in a page
constexpr int32_t kMaxPagePos = COLL_CELLREF_POS_MASK * 8;

inline FreeBlock* BlockAt(uint8_t* page, int32_t offset) {
  return reinterpret_cast<FreeBlock*>(page + offset);
}

inline int32_t RoundUp8(int32_t n) {
  return (n + 7) & ~7;
}

void InitCellPage(uint8_t* page) {
  auto* header = reinterpret_cast<CellPageHeader*>(page);
  header->free_blocks = 1;
  header->first_free = kFirstCell;
  header->largest = COLL_CELL_MAX;
  FreeBlock* block = BlockAt(page, kFirstCell);
  block->size = COLL_CELL_MAX;
  block->next = kFreeEnd;
}

// Size of the largest block on a page's free list, 0 when the list is empty.
uint16_t LargestFree(uint8_t* page) {
  uint16_t largest = 0;
  for (int32_t offset = reinterpret_cast<CellPageHeader*>(page)->first_free; offset != kFreeEnd;
       offset = BlockAt(page, offset)->next) {
    if (BlockAt(page, offset)->size > largest) largest = BlockAt(page, offset)->size;
  }
  return largest;
}

// First free block of at least `need` bytes in a page; its offset, or 0, with
// the offset of the block whose link points to it in *out_prev (0 = the header).
int32_t FindFit(uint8_t* page, int32_t need, int32_t* out_prev) {
  auto* header = reinterpret_cast<CellPageHeader*>(page);
  if (header->largest < need) return 0;
  int32_t prev = 0;
  int32_t offset = header->first_free;
  while (offset != kFreeEnd) {
    FreeBlock* block = BlockAt(page, offset);
    if (block->size >= need) {
      *out_prev = prev;
      return offset;
    }
    prev = offset;
    offset = block->next;
  }
  return 0;
}

inline void SetLink(uint8_t* page, int32_t prev, uint16_t value) {
  if (prev == 0) {
    reinterpret_cast<CellPageHeader*>(page)->first_free = static_cast<int16_t>(value);
  } else {
    BlockAt(page, prev)->next = value;
  }
}

inline bool PageExists(const PagedStore* store, int32_t page) {
  return page < store->capacity && store->pages[page] != nullptr;
}

// The room index: a max tree over the pages' largest free blocks. Node 1 is
// the root, node i has children 2i and 2i + 1, page p is leaf room_leaves + p.

// Records a page's largest free block (0 when the page is absent or full).
void SetRoom(CellPool* pool, int32_t page, uint16_t largest) {
  if (page >= pool->room_leaves) return;  // beyond the index: only ever 0
  int32_t node = pool->room_leaves + page;
  if (pool->room[node] == largest) return;
  pool->room[node] = largest;
  for (node >>= 1; node >= 1; node >>= 1) {
    uint16_t left = pool->room[2 * node];
    uint16_t right = pool->room[2 * node + 1];
    uint16_t most = left > right ? left : right;
    if (pool->room[node] == most) break;
    pool->room[node] = most;
  }
}

// Makes the index cover `page`; false when memory is short (nothing changed).
bool CoverPage(CellPool* pool, int32_t page) {
  if (page < pool->room_leaves) return true;
  int32_t leaves = pool->room_leaves > 0 ? pool->room_leaves : 16;
  while (leaves <= page) leaves *= 2;
  auto* room = static_cast<uint16_t*>(
      Mem_AllocZeroed(static_cast<int32_t>(2 * leaves * sizeof(uint16_t))));
  if (room == nullptr) return false;
  if (pool->room != nullptr) {
    Mem_Copy(room + leaves, pool->room + pool->room_leaves,
             static_cast<int32_t>(pool->room_leaves * sizeof(uint16_t)));
    Mem_Free(pool->room);
  }
  for (int32_t node = leaves - 1; node >= 1; node--) {
    room[node] = room[2 * node] > room[2 * node + 1] ? room[2 * node] : room[2 * node + 1];
  }
  pool->room = room;
  pool->room_leaves = leaves;
  return true;
}

// Lowest page whose largest free block holds `need` bytes, -1 when none does.
int32_t LowestPageWithRoom(const CellPool* pool, int32_t need) {
  if (pool->room == nullptr || pool->room[1] < need) return -1;
  int32_t node = 1;
  while (node < pool->room_leaves) {
    node = pool->room[2 * node] >= need ? 2 * node : 2 * node + 1;
  }
  return node - pool->room_leaves;
}

// The index entry of the hinted page may stand above that page's largest
// free block: allocations carve that page one cell after another, and
// lowering its entry each time would climb the whole tree each time (the
// newest page is the fullest leaf of the index). Before the index is
// searched or the hint moves, the entry is brought down to the page's own
// figure; every other entry is exact.
void SettleHint(CellPool* pool) {
  const int32_t hint = pool->hint;
  if (!PageExists(&pool->store, hint)) return;
  SetRoom(pool, hint, reinterpret_cast<CellPageHeader*>(*pool->store.pages[hint])->largest);
}

void ForgetRoom(CellPool* pool) {
  Mem_Free(pool->room);
  pool->room = nullptr;
  pool->room_leaves = 0;
}

}  // namespace

int Coll_PagedStoreInit(PagedStore* store) {
  store->pages = static_cast<MemHandle*>(Mem_AllocZeroed(2 * sizeof(MemHandle)));
  store->capacity = store->pages ? 2 : 0;
  store->page_count = 0;
  return store->pages != nullptr;
}

void Coll_PagedStoreFree(PagedStore* store) {
  if (store->pages == nullptr) return;
  Coll_PagedStoreFreePages(store);
  Mem_Free(store->pages);
  store->pages = nullptr;
  store->capacity = 0;
}

MemHandle Coll_PagedStoreGetPage(PagedStore* store, int32_t position) {
  if (position < 0) return nullptr;
  int32_t page = position >> COLL_PAGE_SHIFT;
  if (page >= store->capacity) {
    auto* pages = static_cast<MemHandle*>(
        Mem_Realloc(store->pages, static_cast<int32_t>((page + 1) * sizeof(MemHandle))));
    if (pages == nullptr) return nullptr;
    Mem_Set(pages + store->capacity, 0,
            (page + 1 - store->capacity) * static_cast<int32_t>(sizeof(MemHandle)));
    store->pages = pages;
    store->capacity = page + 1;
  }
  if (store->pages[page] == nullptr) {
    // Zero-filled, so that a fresh cell reads zero whatever the heap held.
    MemHandle handle = Mem_NewHandleZeroed(COLL_PAGE_SIZE);
    if (handle == nullptr) return nullptr;
    store->pages[page] = handle;
    store->page_count++;
  }
  return store->pages[page];
}

void* Coll_PagedStoreLock(PagedStore* store, int32_t position, MemHandle* out_handle) {
  MemHandle handle = store->pages[(position >> COLL_PAGE_SHIFT) & 0xFFFFF];
  if (out_handle) *out_handle = handle;
  return static_cast<uint8_t*>(Mem_LockHandle(handle)) + (position & COLL_PAGE_MASK);
}

void Coll_PagedStoreFreePage(PagedStore* store, int32_t position) {
  int32_t page = (position >> COLL_PAGE_SHIFT) & 0xFFFFF;
  if (page >= store->capacity || store->pages[page] == nullptr) return;
  Mem_FreeHandle(store->pages[page]);
  store->pages[page] = nullptr;
  store->page_count--;
}

void Coll_PagedStoreFreePages(PagedStore* store) {
  for (int32_t page = 0; page < store->capacity && store->page_count > 0; page++) {
    if (store->pages[page] != nullptr) Coll_PagedStoreFreePage(store, page << COLL_PAGE_SHIFT);
  }
}

int Coll_CellPoolInit(CellPool* pool, int32_t header_size) {
  pool->live_cells = 0;
  pool->header_size = static_cast<int16_t>(RoundUp8(header_size));
  pool->hint = 0;
  pool->highest_page = 0;
  pool->room_leaves = 0;
  pool->room = nullptr;
  return Coll_PagedStoreInit(&pool->store);
}

int Coll_CellPoolInitPlain(CellPool* pool) {
  return Coll_CellPoolInit(pool, 0);
}

void Coll_CellPoolFree(CellPool* pool) {
  Coll_PagedStoreFree(&pool->store);
  ForgetRoom(pool);
}

void Coll_CellPoolClear(CellPool* pool) {
  Coll_PagedStoreFreePages(&pool->store);
  pool->live_cells = 0;
  pool->hint = 0;
  pool->highest_page = 0;
  ForgetRoom(pool);
}

int Coll_CellPoolIsEmpty(const CellPool* pool) {
  return pool->live_cells == 0;
}

CellRef Coll_CellAllocSlow(CellPool* pool, int32_t need, void** out_address) {
  PagedStore* store = &pool->store;
  int32_t page = -1;  // page that serves
  int32_t block = 0;  // offset of the block taken, 0 = a fresh page
  int32_t prev = 0;   // offset of the link pointing to that block
  if (pool->live_cells > 0) {
    // The hinted page, else the lowest page that fits (the hinted page cannot:
    // its largest block is too small), else the lowest absent page.
    int32_t hint = pool->hint;
    if (PageExists(store, hint)) {
      block = FindFit(static_cast<uint8_t*>(*store->pages[hint]), need, &prev);
      if (block) page = hint;
    }
    if (page < 0) {
      SettleHint(pool);
      page = LowestPageWithRoom(pool, need);
      if (page >= 0) block = FindFit(static_cast<uint8_t*>(*store->pages[page]), need, &prev);
    }
    if (page < 0) {
      int32_t highest = pool->highest_page >> COLL_PAGE_SHIFT;
      page = highest + 1;
      if (store->page_count <= highest) {  // a page below the highest was given back
        for (int32_t p = 0; p <= highest; p++) {
          if (!PageExists(store, p)) {
            page = p;
            break;
          }
        }
      }
      if ((page << COLL_PAGE_SHIFT) > kMaxPagePos) return 0;
    }
  } else {
    page = 0;
  }
  if (page != pool->hint) SettleHint(pool);

  int32_t page_pos = page << COLL_PAGE_SHIFT;
  if (block == 0) {
    if (!CoverPage(pool, page)) return 0;
    MemHandle handle = Coll_PagedStoreGetPage(store, page_pos);
    if (handle == nullptr) return 0;
    InitCellPage(static_cast<uint8_t*>(*handle));
    if (page_pos > pool->highest_page) pool->highest_page = page_pos;
    block = kFirstCell;
    prev = 0;
  }

  // Carve from the end of the block, or take all of it when the rest would be
  // too small to be worth keeping.
  uint8_t* base = static_cast<uint8_t*>(*store->pages[page]);
  auto* header = reinterpret_cast<CellPageHeader*>(base);
  FreeBlock* free_block = BlockAt(base, block);
  bool was_largest = free_block->size == header->largest;
  int32_t spare = free_block->size - need;
  int32_t limit = pool->header_size < 4 ? 4 : pool->header_size;
  int32_t cell = block;
  int32_t size = need;
  if (spare > limit) {
    free_block->size = static_cast<uint16_t>(spare);
    cell = block + spare;
  } else {
    size = free_block->size;
    SetLink(base, prev, free_block->next);
    header->free_blocks--;
  }
  if (was_largest) header->largest = LargestFree(base);
  // The page becomes the hint: its entry may stay high (SettleHint).
  if (page >= pool->room_leaves || header->largest > pool->room[pool->room_leaves + page])
    SetRoom(pool, page, header->largest);
  BlockAt(base, cell)->size = static_cast<uint16_t>(size);

  pool->live_cells++;
  pool->hint = static_cast<int16_t>(page);
  if (out_address) *out_address = base + cell;
  return Coll_MakeCellRef(page_pos + cell, size);
}


CellRef Coll_CellAlloc(CellPool* pool, int32_t payload_size, void** out_address) {
  if (out_address) *out_address = nullptr;
  if (payload_size < 0) return 0;
  int32_t need = RoundUp8(payload_size) + pool->header_size;
  if (need <= 4 || need > COLL_CELL_MAX) return 0;

  // The common case, as the general path below would serve it but without
  // its searches (Coll_CellCutFromHint). The hinted page's room entry may
  // then stand above its figure (SettleHint).
  CellRef ref;
  if (uint8_t* cell = Coll_CellCutFromHint(pool, need, &ref)) {
    if (out_address) *out_address = cell;
    return ref;
  }
  return Coll_CellAllocSlow(pool, need, out_address);
}

CellRef Coll_CellNew(CellPool* pool, int32_t payload_size) {
  return Coll_CellAlloc(pool, payload_size, nullptr);
}

CellRef Coll_CellNewZeroed(CellPool* pool, int32_t payload_size) {
  void* address;
  CellRef ref = Coll_CellAlloc(pool, payload_size, &address);
  if (ref) std::memset(static_cast<uint8_t*>(address) + pool->header_size, 0, size_t(payload_size));
  return ref;
}

void Coll_CellFree(CellPool* pool, CellRef ref) {
  if (ref == 0) return;
  int32_t position = Coll_CellPos(ref);
  int32_t size = Coll_CellSize(ref);
  int32_t cell = position & COLL_PAGE_MASK;
  uint8_t* base = Coll_PagedStorePeek(&pool->store, position & ~COLL_PAGE_MASK);
  auto* header = reinterpret_cast<CellPageHeader*>(base);
  pool->live_cells--;

  // The last free block below the cell (0 = the page header, a block of size 0)
  // and the block after it.
  int32_t prev = 0;
  int32_t next = header->first_free;
  while (next != kFreeEnd && next < cell) {
    prev = next;
    next = BlockAt(base, next)->next;
  }
  int32_t prev_end = prev == 0 ? 0 : prev + BlockAt(base, prev)->size;
  bool joins_next = cell + size == next;
  FreeBlock* merged;  // the free block that now holds the cell
  if (prev_end != cell) {
    merged = BlockAt(base, cell);
    if (joins_next) {
      FreeBlock* after = BlockAt(base, next);
      merged->size = static_cast<uint16_t>(size + after->size);
      merged->next = after->next;
    } else {
      merged->size = static_cast<uint16_t>(size);
      merged->next = static_cast<uint16_t>(next);
      header->free_blocks++;
    }
    SetLink(base, prev, static_cast<uint16_t>(cell));
  } else {
    merged = BlockAt(base, prev);
    merged->size = static_cast<uint16_t>(merged->size + size);
    if (joins_next) {
      FreeBlock* after = BlockAt(base, next);
      merged->size = static_cast<uint16_t>(merged->size + after->size);
      merged->next = after->next;
      header->free_blocks--;
    }
  }
  if (merged->size > header->largest) header->largest = merged->size;

  int32_t page = position >> COLL_PAGE_SHIFT;
  if (BlockAt(base, header->first_free)->size == COLL_CELL_MAX) {
    Coll_PagedStoreFreePage(&pool->store, position);
    SetRoom(pool, page, 0);
    SettleHint(pool);
    pool->hint = 0;
  } else {
    SetRoom(pool, page, header->largest);
    if (page < pool->hint) {
      SettleHint(pool);
      pool->hint = static_cast<int16_t>(page);
    }
  }
}

void Coll_CellRead(const CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                   void* destination) {
  Mem_Copy(destination, Coll_CellPeek(pool, ref) + pool->header_size + offset, length);
}

void Coll_CellWrite(CellPool* pool, CellRef ref, int32_t offset, int32_t length,
                    const void* source) {
  Mem_Copy(Coll_CellPeek(pool, ref) + pool->header_size + offset, source, length);
}

CellRef Coll_CellDuplicate(CellPool* pool, CellRef ref) {
  int32_t payload = Coll_CellSize(ref) - pool->header_size;
  CellRef copy = Coll_CellNew(pool, payload);
  if (copy == 0) return 0;
  // The allocation may have moved pages: peek both only now.
  Mem_Copy(Coll_CellPeek(pool, copy) + pool->header_size,
           Coll_CellPeek(pool, ref) + pool->header_size, payload);
  return copy;
}
