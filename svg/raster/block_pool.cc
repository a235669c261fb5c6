/*
 * Hands out blocks of one size, either from a single zeroed slot array or, when count is
 * kSvgPoolFromHeap, by one heap allocation each. A busy word ahead of each slot's block marks it
 * as taken; allocation picks the first free slot, and release wipes the block and frees the slot.
 * Both modes count in in_use.
 */
#include "svg/raster/block_pool.h"

#include "base/bytes.h"
#include "base/mem.h"

namespace {

constexpr int32_t kBusyWordSize = sizeof(void*);  // the busy word, padded
constexpr uint32_t kSlotFree = 0;
constexpr uint32_t kSlotBusy = 1;

// Rounds the block up to pointer size so that each busy word stays aligned. With 8-byte pointers a
// 20-byte block takes 24, and its slot 32.
int64_t SlotSize(const SvgBlockPool* pool) {
  int64_t block = (int64_t{pool->block_size} + kBusyWordSize - 1) & -int64_t{kBusyWordSize};
  return kBusyWordSize + block;
}

uint32_t* BusyWord(uint8_t* slot) { return reinterpret_cast<uint32_t*>(slot); }

}  // namespace

// A count of 0 succeeds, but then each allocation answers null, as it does after a failed init.
int Svg_PoolInit(SvgBlockPool* pool, int32_t block_size, int32_t count) {
  *pool = SvgBlockPool{nullptr, block_size, count, 0};
  if (block_size < 0 || count < kSvgPoolFromHeap) {
    pool->count = 0;
    return 0;
  }
  if (count == kSvgPoolFromHeap || count == 0) return 1;
  int64_t bytes = SlotSize(pool) * count;
  if (bytes > INT32_MAX) {
    pool->count = 0;
    return 0;
  }
  pool->slots = static_cast<uint8_t*>(Mem_AllocZeroed(static_cast<int32_t>(bytes)));
  if (pool->slots == nullptr) {
    pool->count = 0;
    return 0;
  }
  return 1;
}

void Svg_PoolTerm(SvgBlockPool* pool) {
  Mem_Free(pool->slots);
  pool->slots = nullptr;
  pool->in_use = 0;
}

void* Svg_PoolAlloc(SvgBlockPool* pool) {
  void* block = nullptr;
  if (pool->count == kSvgPoolFromHeap) {
    block = Mem_Alloc(pool->block_size);
  } else if (pool->slots != nullptr) {
    const int64_t slot_size = SlotSize(pool);
    for (int32_t i = 0; i < pool->count; ++i) {
      uint8_t* slot = pool->slots + slot_size * i;
      if (*BusyWord(slot) == kSlotFree) {
        *BusyWord(slot) = kSlotBusy;
        block = slot + kBusyWordSize;
        break;
      }
    }
  }
  if (block != nullptr) ++pool->in_use;
  return block;
}

void Svg_PoolRelease(SvgBlockPool* pool, void* block) {
  if (block == nullptr) return;
  auto* address = static_cast<uint8_t*>(block);
  if (pool->count == kSvgPoolFromHeap) {
    Mem_Set(block, 0, pool->block_size);
    Mem_Free(block);
  } else {
    // Only a busy slot of this pool is released: a stray or second release
    // would otherwise corrupt the count or free a slot still in use.
    if (pool->slots == nullptr) return;
    const uintptr_t first_block = reinterpret_cast<uintptr_t>(pool->slots) + kBusyWordSize;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uint64_t slot_size = static_cast<uint64_t>(SlotSize(pool));
    // Checked first because the unsigned subtraction below would wrap.
    if (at < first_block) return;
    const uint64_t offset = at - first_block;
    // With 32-byte slots, offset 64 is slot 2, while 40 lies inside a slot and is refused.
    if (offset % slot_size != 0 || offset / slot_size >= static_cast<uint64_t>(pool->count)) return;
    uint8_t* slot = address - kBusyWordSize;
    if (*BusyWord(slot) != kSlotBusy) return;
    // Wiped before the slot is marked free, so the next user gets a zeroed block.
    Mem_Set(block, 0, pool->block_size);
    *BusyWord(slot) = kSlotFree;
  }
  --pool->in_use;
}
