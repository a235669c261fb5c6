// The engine heap: one reserved address region carved into 4096-byte pages,
// committed page by page as blocks need them.
//
// Does not: take locks (one thread at a time), keep per-block headers, or
// move a block between two heap calls. Blocks of 2048 bytes or less never
// move; unlocked movable blocks above that may move during an allocation, a
// resize or a compaction, and their master-pointer slot is rewritten then.
//
// Three kinds of memory:
//   fixed blocks (Mem_Alloc ...): plain addresses that never move;
//   movable blocks behind a MemHandle (Mem_NewHandle / Mem_NewBuffer ...);
//   small blocks of 8..2048 bytes in power-of-two size classes, used for both.
//
// Sizes are signed 32-bit byte counts; a negative size fails; addresses and
// handles are null on failure. Results of the switch-like calls: 1 done,
// 0 failed.
#pragma once

#include <cstdint>

// A movable block: the address of a master-pointer slot that always holds the
// block's current address. Slots are pointer-sized on this 64-bit build, so a
// handle page holds 511 slots after its header word instead of 1023; the page
// layout is otherwise unchanged.
using MemHandle = void**;

// The largest heap Mem_InitHeapOverRegions makes, in bytes: sizes are
// signed 32-bit byte counts, so the whole 4 KiB pages below 2 GiB.
constexpr int32_t kMemMaxHeapBytes = INT32_MAX / 4096 * 4096;

// One caller-supplied address range for Mem_InitHeapOverRegions.
struct MemRegion {
  void* start;   // first byte of the range
  int32_t size;  // bytes in the range
};

// A low-memory callback: asked to release memory for a request of `requested`
// bytes; answers nonzero when it released something. `requested` is
// kMemReserveKept when nothing failed: a builder stopped short to leave the
// heap a reserve, and what it built stands.
using MemLowMemoryFn = int (*)(void* context, int32_t requested);
constexpr int32_t kMemReserveKept = -1;
// 1 when fewer than an eighth of the heap's pages are free (0 before the
// heap is made): the part kept for laying out and drawing what was built.
int Mem_BelowReserve();

// Start and end.
void* Mem_InitHeapOverRegions(MemRegion* regions, int count);
void* Mem_InitHeap(void* base, int32_t size);
void Mem_TermHeap(MemRegion* regions, int count);
void Mem_HeapNoOp();
int Mem_AddLowMemoryCallback(MemLowMemoryFn function, void* context);
int Mem_RemoveLowMemoryCallback(MemLowMemoryFn function, void* context);
int Mem_CallLowMemoryCallbacks(int32_t requested);

// Fixed blocks.
void* Mem_Alloc(int32_t size);
void* Mem_AllocZeroed(int32_t size);
void* Mem_AllocReserving(int32_t size, int32_t reserve_pages);
void Mem_Free(void* block);
void* Mem_Realloc(void* block, int32_t size);

// Movable blocks. The Buffer names are the same operations, kept for growable
// data such as string buffers and arrays.
MemHandle Mem_NewHandle(int32_t size);
MemHandle Mem_NewHandleZeroed(int32_t size);
MemHandle Mem_NewHandleArray(int32_t count, int32_t element_size);
MemHandle Mem_NewHandleReserving(int32_t size, int32_t reserve_pages);
void Mem_FreeHandle(MemHandle handle);
void* Mem_LockHandle(MemHandle handle);
int32_t Mem_UnlockHandle(MemHandle handle);  // answers the previous lock count
int32_t Mem_HandleSize(MemHandle handle);    // capacity, not the size asked for

MemHandle Mem_NewBuffer(int32_t size);
MemHandle Mem_NewBufferZeroed(int32_t size);
MemHandle Mem_NewBufferArray(int32_t count, int32_t element_size);
MemHandle Mem_NewBufferReserving(int32_t size, int32_t reserve_pages);
void Mem_FreeBuffer(MemHandle handle);
void* Mem_LockBuffer(MemHandle handle);
int32_t Mem_UnlockBuffer(MemHandle handle);
int32_t Mem_BufferSize(MemHandle handle);
int Mem_ResizeBuffer(MemHandle handle, int32_t size);

int32_t Mem_BlockSize(const void* block);

// The size to grow a block to that needs `needed` bytes, when `slack` more
// would spare moving it again soon: needed + slack while the heap keeps its
// reserve (an eighth of its pages) free beside a block of that size, else
// needed. A growing buffer near the heap's end then asks for what it needs,
// not for room that would fail or take the reserve.
int32_t Mem_SizeWithSlack(int32_t needed, int32_t slack);

// Internal operations, public for the tests and the statistics.
enum : int {
  MEM_FLAG_HIGH = 1,        // take pages from the high end (fixed blocks)
  MEM_FLAG_NO_COMPACT = 2,  // never compact inside this call
};
void* Mem_AllocBlock(int32_t size, int flags, void** out_address, int32_t* out_pages);
void* Mem_AllocBlockEx(int32_t size, int flags, void** out_address, int32_t* out_pages);
void* Mem_AllocRaw(int32_t size, int flags);
void Mem_FreeBlock(void* block, int flag, void** out_address, int32_t* out_pages);
void Mem_FreeBlockEx(void* block, int flag, void** out_address, int32_t* out_pages);
void Mem_FreeRaw(void* block, int flag);
void Mem_AdjustLockCount(void* block, int32_t delta);
void Mem_SetBlockOwner(void* block, MemHandle slot);
void* Mem_ResizeBlock(void* block, int32_t size, int flags);
void Mem_Compact();

// Statistics and switches.
void Mem_GetPageSize(int32_t* out);
void Mem_GetHeapPageCount(int32_t* out);  // pages of the whole heap; 0 before it is made
void Mem_GetFreePageCount(int32_t* out);
void Mem_GetFreeStats(int32_t* out_free_bytes, int32_t* out_largest_run);
void Mem_SetCompactionDisabled(int flag);
// Nonzero: pages freed from now on stay committed as free pages, beyond
// the allowance kept otherwise, until a call with 0 decommits what exceeds
// it, a free run's worth per call. For a caller about to free a great
// many blocks at once (a script runtime ending): freed one by one into a
// fragmented heap they would be decommitted a page or two per call as
// they go, where at the end they lie in long runs. Calls nest; answers
// the holds still on.
int32_t Mem_HoldFreedPages(int hold);

// Debugging aid for the check build: when on, every allocation first moves
// every unlocked movable block, so that an address kept across an allocation
// fails at once. Off by default.
void Mem_SetMoveOnAllocate(int flag);
