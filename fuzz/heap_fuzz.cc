// Drives random sequences of heap operations against a simple model of every
// live block (size, contents, lock count) and traps on any difference.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"

namespace {

// The model's record of one live allocation. Once made, either handle or fixed is set, not both,
// and locks can rise above zero only on a handle, because the lock operation skips fixed blocks.
// Address reads through the handle on each call since a movable block can change place between
// operations, so its result must not be kept across a heap call.
struct Block {
  MemHandle handle;  // movable block, or null
  void* fixed;       // fixed block, or null
  int32_t size;      // bytes the model knows the contents of
  uint8_t fill;      // every one of those bytes
  int32_t locks;     // lock count the model expects (whole-page handles)
};

void* Address(const Block& b) {
  return b.handle ? *b.handle : b.fixed;
}

// Samples the contents: a size of 40 reads offsets 0, 16, 32 and then 39, and a size of 0 reads
// nothing.
void Check(const Block& b) {
  const auto* bytes = static_cast<const uint8_t*>(Address(b));
  // Every 16th byte and the last: enough to see a lost or half-copied page.
  for (int32_t i = 0; i < b.size; i += 16)
    if (bytes[i] != b.fill) std::abort();
  if (b.size > 0 && bytes[b.size - 1] != b.fill) std::abort();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Big-endian, with zeros once the input runs out, so an operation cut short at the end still
  // gets defined operands.
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
  bool Done() const { return at >= size; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 160 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (base == nullptr) std::abort();
  Input in{data, size};
  std::vector<Block> live;
  Mem_SetMoveOnAllocate(in.Take(1) & 1);
  while (!in.Done() && live.size() < 400) {
    uint32_t op = in.Take(1) % 8;
    uint32_t raw = in.Take(2);
    // The top bit picks the large range: 0x8100 gives 0x100 * 4 = 1024 and 0xFFFF gives 131068,
    // while 0x1000 gives 4096 % 2200 = 1896.
    int32_t length = (raw & 0x8000) ? int32_t(raw & 0x7FFF) * 4 : int32_t(raw % 2200);
    if (op <= 1 || live.empty()) {
      Block b{nullptr, nullptr, length, uint8_t(raw), 0};
      if (op == 0) {
        b.fixed = Mem_Alloc(length);
      } else {
        b.handle = Mem_NewHandle(length);
      }
      // A full heap is a legal answer, so the request is just dropped.
      if (Address(b) == nullptr) continue;
      if (Mem_BlockSize(Address(b)) < length) std::abort();
      std::memset(Address(b), b.fill, size_t(length));
      live.push_back(b);
      continue;
    }
    size_t index = raw % live.size();
    Block& b = live[index];
    Check(b);
    switch (op) {
      case 2:
      case 3: {
        while (b.handle && b.locks > 0) {
          Mem_UnlockHandle(b.handle);
          b.locks--;
        }
        if (b.handle) {
          Mem_FreeHandle(b.handle);
        } else {
          Mem_Free(b.fixed);
        }
        // The last block fills the gap. From here b names that other block, or a removed slot, so
        // it must not be used again.
        live[index] = live.back();
        live.pop_back();
        break;
      }
      case 4: {
        if (b.locks > 0) break;
        int32_t wanted = int32_t(in.Take(2) % 20000);
        bool ok;
        if (b.handle) {
          ok = Mem_ResizeBuffer(b.handle, wanted) == 1;
        } else {
          void* moved = Mem_Realloc(b.fixed, wanted);
          ok = moved != nullptr;
          if (ok) b.fixed = moved;
        }
        if (ok) {
          if (wanted > b.size)
            std::memset(static_cast<char*>(Address(b)) + b.size, b.fill, size_t(wanted - b.size));
          b.size = wanted;
        }
        // Runs after a failed resize too, with the old size, so a refusal must leave the contents
        // intact. After growth from 100 to 300, bytes 0 to 99 must have survived the move.
        Check(b);
        break;
      }
      case 5:
        if (!b.handle) break;
        if (Mem_LockHandle(b.handle) != *b.handle) std::abort();
        b.locks++;
        break;
      case 6:
        if (!b.handle || b.locks == 0) break;
        Mem_UnlockHandle(b.handle);
        b.locks--;
        break;
      default: {
        std::vector<void*> pinned;
        // Only locked handles get an address to compare; an unlocked block may move in the
        // compaction.
        for (const Block& x : live) pinned.push_back(x.handle && x.locks ? *x.handle : nullptr);
        Mem_Compact();
        for (size_t i = 0; i < live.size(); ++i)
          if (pinned[i] && *live[i].handle != pinned[i]) std::abort();
        break;
      }
    }
  }
  for (Block& b : live) {
    Check(b);
    while (b.handle && b.locks-- > 0) Mem_UnlockHandle(b.handle);
    if (b.handle) {
      Mem_FreeHandle(b.handle);
    } else {
      Mem_Free(b.fixed);
    }
  }
  Mem_SetMoveOnAllocate(0);
  int32_t free_bytes = 0, largest = 0, free_pages = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  Mem_GetFreePageCount(&free_pages);
  // The heap outlives each input. With all blocks freed, free runs of 100 and 50 pages would give
  // 100 against 150 and trap.
  if (largest != free_pages) std::abort();  // everything merged back
  return 0;
}
