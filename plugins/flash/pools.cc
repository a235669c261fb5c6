// The player core's pools: size classes in chunks, and single blocks.

#include "plugins/flash/pools.h"


#include <cassert>
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "base/mem.h"
#include "plugins/flash/call_context.h"

namespace {

constexpr int32_t kClassBytes[kFlashPoolClasses] = {16, 32, 64, 128, 256, 512, kFlashLargestClass};
// The low 28 bits of size_kind hold the size, so 0x0FFFFFFF is also the largest request
// Flash_PoolAlloc accepts.
constexpr uint32_t kSizeMask = 0x0FFFFFFF;
constexpr int32_t kKindShift = 28;
constexpr int32_t kChunkHeader = int32_t(sizeof(FlashPoolChunk));

// One hook for all pool sets; null until the font service installs it, and then font records are
// freed without a clean-up.
FlashBlockCleanup g_font_cleanup = nullptr;

FlashAllocHeader* HeaderOf(void* data) {
  return reinterpret_cast<FlashAllocHeader*>(static_cast<uint8_t*>(data) - sizeof(FlashAllocHeader));
}
const FlashAllocHeader* HeaderOf(const void* data) {
  return reinterpret_cast<const FlashAllocHeader*>(static_cast<const uint8_t*>(data) -
                                                   sizeof(FlashAllocHeader));
}

// A free element's two words.
struct FreeElement {
  // Lies over FlashAllocHeader: this word falls on its chunk pointer, and next covers size_kind
  // and pad. An element therefore needs no extra room while free, but its header is valid only
  // while it is handed out.
  FlashPoolChunk* chunk;
  FreeElement* next;
};

uint8_t* ElementsOf(FlashPoolChunk* chunk) {
  return reinterpret_cast<uint8_t*>(chunk) + kChunkHeader;
}

// Makes a chunk and appends it to the pool's list, so the list runs from oldest to newest. Null
// when the heap is out, with the pool unchanged.
FlashPoolChunk* NewChunk(FlashPool* pool) {
  const int32_t bytes = pool->per_chunk * pool->element_size + kChunkHeader;
  auto* chunk = static_cast<FlashPoolChunk*>(Mem_Alloc(bytes));
  if (chunk == nullptr) return nullptr;
  chunk->pool = pool;
  chunk->next = nullptr;
  chunk->previous = pool->last;
  chunk->in_use = 0;
  chunk->serial = pool->counter++;
  // Every element on the free list, in address order.
  FreeElement* next = nullptr;
  // Runs from the last element down, so that each one can point at its higher neighbour and the
  // lowest address ends up at the head.
  for (int32_t k = pool->per_chunk - 1; k >= 0; --k) {
    auto* e = reinterpret_cast<FreeElement*>(ElementsOf(chunk) + k * pool->element_size);
    e->chunk = chunk;
    e->next = next;
    next = e;
  }
  chunk->free_list = next;
  if (pool->last != nullptr) {
    pool->last->next = chunk;
  } else {
    pool->first = chunk;
  }
  pool->last = chunk;
  return chunk;
}

// Only takes the chunk out of the list. Its own links and the pool's cursor keep their values, so
// the caller must move the cursor before freeing the chunk.
void UnlinkChunk(FlashPool* pool, FlashPoolChunk* chunk) {
  if (chunk->previous != nullptr) {
    chunk->previous->next = chunk->next;
  } else {
    pool->first = chunk->next;
  }
  if (chunk->next != nullptr) {
    chunk->next->previous = chunk->previous;
  } else {
    pool->last = chunk->previous;
  }
}

// An element's header address, or null when the heap is out.
FlashAllocHeader* TakeElement(FlashPool* pool) {
  // The cursor may rest on a chunk that has just become full; that is noticed here, at the next
  // request. The scan starts at the oldest chunk, and a new chunk is made only when no existing
  // one has a free element.
  if (pool->cursor == nullptr || pool->cursor->free_list == nullptr) {
    pool->cursor = nullptr;
    for (FlashPoolChunk* c = pool->first; c != nullptr; c = c->next) {
      if (c->free_list != nullptr) {
        pool->cursor = c;
        break;
      }
    }
  }
  if (pool->cursor == nullptr) pool->cursor = NewChunk(pool);
  FlashPoolChunk* chunk = pool->cursor;
  if (chunk == nullptr) return nullptr;
  auto* e = static_cast<FreeElement*>(chunk->free_list);
  // The next link must be read before the header fields are written, because pad shares its bytes.
  chunk->free_list = e->next;
  ++chunk->in_use;
  auto* header = reinterpret_cast<FlashAllocHeader*>(e);
  header->chunk = chunk;
  header->pad = 0;
  return header;
}

// Puts the element at the head of its chunk's free list, so the element freed last is the first
// one reused. The pool is found through the chunk, not through the caller's set.
void ReturnElement(FlashPoolChunk* chunk, FlashAllocHeader* header) {
  FlashPool* pool = chunk->pool;
  auto* e = reinterpret_cast<FreeElement*>(header);
  e->chunk = chunk;
  e->next = static_cast<FreeElement*>(chunk->free_list);
  chunk->free_list = e;
  --chunk->in_use;
  // keep_empty is 0 after Flash_PoolSetInit, so a chunk goes back to the heap with its last
  // element.
  if (chunk->in_use == 0 && !pool->keep_empty) {
    UnlinkChunk(pool, chunk);
    // The chunk is already unlinked, so first is another chunk or null. A full or null first is
    // fine, since TakeElement searches again or makes a chunk.
    if (pool->cursor == chunk) pool->cursor = pool->first;
    Mem_Free(chunk);
    return;
  }
  // Allocation prefers the oldest chunks, so the newer ones empty out.
  if (pool->cursor == nullptr || chunk->serial < pool->cursor->serial) pool->cursor = chunk;
}

// Releases what libjpeg holds for the object; the struct itself is the block's data and is freed
// by the caller afterwards.
void DestroyDecompressor(void* data) {
  auto* info = static_cast<jpeg_decompress_struct*>(data);
  jpeg_destroy_decompress(info);
  std::memset(info, 0, sizeof *info);
}

// Reads the hook at release time, so Flash_SetFontRecordCleanup also takes effect for sets
// initialised earlier.
void CleanFontRecord(void* data) {
  if (g_font_cleanup != nullptr) g_font_cleanup(data);
}

// Relies on kClassBytes ascending, so the first fit is the smallest: 0 to 16 give class 0, 17
// gives 1, 1009 gives -1.
int32_t ClassFor(int32_t size) {
  for (int32_t k = 0; k < kFlashPoolClasses; ++k)
    if (size <= kClassBytes[k]) return k;
  return -1;
}

}  // namespace

int Flash_PoolSetInit(FlashPoolSet* set) {
  std::memset(set, 0, sizeof *set);
  for (int32_t k = 0; k < kFlashPoolClasses; ++k) {
    FlashPool& pool = set->pools[k];
    pool.element_size = ((kClassBytes[k] + 7) & ~7) + int32_t(sizeof(FlashAllocHeader));
    // With a 40-byte chunk header, the smallest class has 16 + 16 = 32 bytes per element and 4056
    // / 32 = 126 elements; the largest has 1024 bytes and 3 elements.
    pool.per_chunk = (kFlashChunkBytes - kChunkHeader) / pool.element_size;
    if (pool.per_chunk > 65000 / pool.element_size) pool.per_chunk = 65000 / pool.element_size;
  }
  set->lists[FLASH_KIND_JPEG].cleanup = DestroyDecompressor;
  set->lists[FLASH_KIND_FONT].cleanup = CleanFontRecord;
  return 1;
}

// Chunks go without a look at their elements, so every pointer into the set is dead afterwards.
// Sizes, serial counters and clean-ups stay set.
void Flash_PoolSetRelease(FlashPoolSet* set) {
  for (FlashPool& pool : set->pools) {
    for (FlashPoolChunk* c = pool.first; c != nullptr;) {
      FlashPoolChunk* next = c->next;
      Mem_Free(c);
      c = next;
    }
    pool.first = pool.last = pool.cursor = nullptr;
  }
  for (FlashBlockList& list : set->lists) {
    for (FlashLargeBlock* b = list.head; b != nullptr;) {
      FlashLargeBlock* next = b->next;
      // Chunks and large plain blocks are already freed here, so a clean-up must not follow
      // pointers into plain memory of this set.
      if (list.cleanup != nullptr) list.cleanup(b + 1);
      Mem_Free(b);
      b = next;
    }
    list.head = nullptr;
  }
}

void* Flash_PoolAlloc(FlashPoolSet* set, int32_t size, int32_t kind) {
  FlashAllocHeader* header = nullptr;
  if (size >= 0 && uint32_t(size) <= kSizeMask && kind >= 0 && kind <= FLASH_KIND_FONT) {
    // JPEG and font objects skip the size classes however small they are, because the release
    // finds them by walking their kind's list.
    const int32_t klass = kind == FLASH_KIND_PLAIN ? ClassFor(size) : -1;
    if (klass >= 0) {
      header = TakeElement(&set->pools[klass]);
    } else if (size <= INT32_MAX - int32_t(sizeof(FlashLargeBlock))) {
      auto* block = static_cast<FlashLargeBlock*>(Mem_Alloc(size + int32_t(sizeof(FlashLargeBlock))));
      if (block != nullptr) {
        FlashBlockList& list = set->lists[kind];
        block->previous = nullptr;
        block->next = list.head;
        if (list.head != nullptr) list.head->previous = block;
        list.head = block;
        // The null chunk marks a single block; Flash_PoolClassOf and Flash_PoolSerialOf answer -1
        // because of it.
        block->header.chunk = nullptr;
        block->header.pad = 0;
        header = &block->header;
      }
    }
  }
  // Bad arguments and an exhausted heap both end here. The call leaves by a jump, so the lines
  // below can count on a header.
  if (header == nullptr) Flash_OutOfMemoryExit();
  // Flash_PoolFree depends on this word to find its way back. Size 100 of kind 1 is stored as
  // 0x10000064.
  header->size_kind = uint32_t(size) | uint32_t(kind) << kKindShift;
  return header + 1;
}

// Does not run the list's clean-up; whatever a JPEG or font object holds must be released by the
// caller first.
int Flash_PoolFree(FlashPoolSet* set, void* data, int32_t kind) {
  if (data == nullptr) return 0;
  FlashAllocHeader* header = HeaderOf(data);
  const int32_t stored = int32_t(header->size_kind >> kKindShift);
  // Putting a block on a list it is not on would corrupt both lists.
  assert(stored == kind && "freed with another kind than its allocation's");
  if (stored != kind) return 0;
  const int32_t size = int32_t(header->size_kind & kSizeMask);
  // Must make the same choice as Flash_PoolAlloc: a plain size up to 1008 came from a chunk,
  // everything else is a single block.
  if (kind == FLASH_KIND_PLAIN && size <= kFlashLargestClass) {
    ReturnElement(header->chunk, header);
    return 1;
  }
  auto* block = reinterpret_cast<FlashLargeBlock*>(reinterpret_cast<uint8_t*>(header) -
                                                   offsetof(FlashLargeBlock, header));
  // The set matters here: a block at the head of its list moves that set's head, so it must be the
  // set that allocated it.
  FlashBlockList& list = set->lists[kind];
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    list.head = block->next;
  }
  if (block->next != nullptr) block->next->previous = block->previous;
  Mem_Free(block);
  return 1;
}

void* Flash_Alloc(int32_t size) {
  return Flash_PoolAlloc(Flash_GetCallContext()->pool_set, size, FLASH_KIND_PLAIN);
}

void Flash_Free(void* data) {
  if (data != nullptr) Flash_PoolFree(Flash_GetCallContext()->pool_set, data, FLASH_KIND_PLAIN);
}

void Flash_SetFontRecordCleanup(FlashBlockCleanup cleanup) {
  g_font_cleanup = cleanup;
}

// Works back from the element size, which is different for each class: 144 - 16 = 128 gives class
// 3.
int32_t Flash_PoolClassOf(const void* data) {
  const FlashAllocHeader* header = HeaderOf(data);
  if (header->chunk == nullptr) return -1;
  const FlashPool* pool = header->chunk->pool;
  const int32_t data_bytes = pool->element_size - int32_t(sizeof(FlashAllocHeader));
  for (int32_t k = 0; k < kFlashPoolClasses; ++k)
    if (((kClassBytes[k] + 7) & ~7) == data_bytes) return k;
  return -1;
}

int32_t Flash_PoolSerialOf(const void* data) {
  const FlashAllocHeader* header = HeaderOf(data);
  return header->chunk != nullptr ? header->chunk->serial : -1;
}

// The index is not checked; it must be 0 to 6.
int32_t Flash_PoolChunkCount(const FlashPoolSet* set, int32_t class_index) {
  int32_t n = 0;
  for (FlashPoolChunk* c = set->pools[class_index].first; c != nullptr; c = c->next) ++n;
  return n;
}
