// A pool of fixed-size blocks for records that are created and dropped
// often: a fixed number of slots in one zero-filled allocation, or, with a
// slot count of -1, blocks straight from the heap.
//
// Does not: grow (a full pool answers null, which callers treat as out of
// memory), zero heap blocks on allocation (slot blocks start zeroed because
// every release fills its block with zeros), or take locks.
//
// Slot layout: a busy word (0 free, 1 busy) padded to pointer size, then the
// block rounded up to pointer size, so that every block is pointer-aligned.
#pragma once

#include <cstdint>

inline constexpr int32_t kSvgPoolFromHeap = -1;  // slot count: every block from the heap

struct SvgBlockPool {
  uint8_t* slots;      // slot storage, null when none
  int32_t block_size;  // bytes per block
  int32_t count;       // slots, or -1 when every block comes from the heap
  int32_t in_use;      // blocks handed out and not yet released
};

// 1, or 0 (the pool empty) when the slot storage cannot be allocated or the
// sizes are negative; always 1 for count -1.
int Svg_PoolInit(SvgBlockPool* pool, int32_t block_size, int32_t count);
void Svg_PoolTerm(SvgBlockPool* pool);
// A block, or null when every slot is busy or the heap is exhausted.
void* Svg_PoolAlloc(SvgBlockPool* pool);
// Fills the block with zeros and frees its slot (or heap block). Null, and a
// block that is not a busy slot of this pool, are ignored.
void Svg_PoolRelease(SvgBlockPool* pool, void* block);
