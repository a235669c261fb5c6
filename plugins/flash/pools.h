// The player core's memory: one pool set per plug-in registration, on the
// engine heap. Seven size classes of fixed-size elements carved from chunks
// of about 4 KB, and three lists of single large blocks, two of which clean
// up the outside resource an object holds before its block goes.
//
// Does not: return null. An allocation the heap cannot serve leaves the
// core through the jump of the current entry (plugins/flash/call_context.h).
// Does not lock: every allocation runs on the user-interface thread inside
// an entry of the glue.
//
// A free must name the kind of the allocation; a free of another kind is
// refused (and asserted in debug builds): the block stays where it is.
#pragma once

#include <cstdint>

// Block kinds.
enum : int32_t {
  FLASH_KIND_PLAIN = 0,  // the core's general memory
  FLASH_KIND_JPEG = 1,   // a JPEG decompressor object, destroyed at release
  FLASH_KIND_FONT = 2,   // a device-font record, its font released at release
};

constexpr int32_t kFlashPoolClasses = 7;
constexpr int32_t kFlashLargestClass = 1008;  // bytes; larger plain requests are single blocks
constexpr int32_t kFlashChunkBytes = 4096;    // target size of a chunk with its header

struct FlashPoolChunk;
struct FlashPool;

// Every pointer handed out follows one of these.
struct FlashAllocHeader {
  FlashPoolChunk* chunk;  // the chunk of a pooled element; null for a single block
  uint32_t size_kind;     // requested size in the low 28 bits, kind in the top 4
  uint32_t pad;
};
static_assert(sizeof(FlashAllocHeader) == 16, "two words");

struct FlashPoolChunk {
  FlashPool* pool;           // owner
  FlashPoolChunk* next;      // in the pool's chunk list
  FlashPoolChunk* previous;
  void* free_list;           // free elements: word 0 the chunk, word 1 the next free one
  uint16_t in_use;           // elements handed out
  uint16_t serial;           // order of making within the pool
};

struct FlashPool {
  int32_t element_size;      // class size rounded to 8, plus the header
  int32_t per_chunk;         // elements in one chunk
  uint16_t counter;          // next chunk serial
  uint16_t keep_empty;       // 0: an empty chunk goes back to the heap at once
  FlashPoolChunk* first;
  FlashPoolChunk* last;
  FlashPoolChunk* cursor;    // where allocation takes from
};

// A single block: its links, then the header, then the data.
struct FlashLargeBlock {
  FlashLargeBlock* previous;
  FlashLargeBlock* next;
  FlashAllocHeader header;
};

// Called with each block's data before a release frees it.
using FlashBlockCleanup = void (*)(void* data);

struct FlashBlockList {
  FlashLargeBlock* head;     // newest first
  FlashBlockCleanup cleanup; // null: none
};

struct FlashPoolSet {
  FlashPool pools[kFlashPoolClasses];  // 16, 32, 64, 128, 256, 512, 1008 bytes
  FlashBlockList lists[3];             // by kind
  intptr_t lock;                       // its operations are empty here
};

// Sets up the seven pools and the three lists; 1.
int Flash_PoolSetInit(FlashPoolSet* set);
// Frees every chunk and every block (clean-ups first).
void Flash_PoolSetRelease(FlashPoolSet* set);
// The data pointer; leaves through the current entry's jump when the heap
// cannot serve the request. Negative sizes and sizes past 2^28 - 1 take
// the same exit.
void* Flash_PoolAlloc(FlashPoolSet* set, int32_t size, int32_t kind);
// Returns the memory; null is ignored; a kind other than the allocation's
// is refused. Answers 1 freed, 0 refused or null.
int Flash_PoolFree(FlashPoolSet* set, void* data, int32_t kind);
// The current pool set's general allocation and release (kind 0).
void* Flash_Alloc(int32_t size);
void Flash_Free(void* data);

// The clean-up of device-font records (kind 2), installed by the font
// service; null until then.
void Flash_SetFontRecordCleanup(FlashBlockCleanup cleanup);

// For the tests: the class index a pooled element came from (-1 a single
// block), and its chunk's serial.
int32_t Flash_PoolClassOf(const void* data);
int32_t Flash_PoolSerialOf(const void* data);
// Chunks a pool holds now.
int32_t Flash_PoolChunkCount(const FlashPoolSet* set, int32_t class_index);
