// Engine heap against glibc malloc on the same patterns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/mem.h"
#include "bench/ratio_reporter.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// Sizes of the small records the engine allocates most: 8 to 256 bytes.
std::vector<int32_t> SmallSizes() {
  // A fixed seed, so the engine heap and malloc are asked for the same sizes in the same order.
  std::mt19937 rng(1);
  std::vector<int32_t> sizes(1024);
  // The shift is 0 to 5, which gives 8, 16, 32, 64, 128 or 256 bytes.
  for (auto& s : sizes) s = 8 << (rng() % 6);
  return sizes;
}

// Allocate a batch, touch each block, free in a shuffled order.
template <typename Alloc, typename Free>
void SmallPattern(benchmark::State& state, Alloc alloc, Free free_block) {
  std::vector<int32_t> sizes = SmallSizes();
  std::vector<void*> blocks(sizes.size());
  std::vector<size_t> order(sizes.size());
  // 389 is odd and 1024 a power of two, so the products visit each index once: 0, 389, 778, 143
  // and so on. With a batch size sharing a factor with 389, blocks would be freed twice.
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 389) % order.size();
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      blocks[i] = alloc(sizes[i]);
      *static_cast<char*>(blocks[i]) = 1;
    }
    for (size_t i : order) free_block(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * sizes.size()));
}

void SmallBlocks_larkspan(benchmark::State& state) {
  SmallPattern(state, Mem_Alloc, Mem_Free);
}
void SmallBlocks_reference(benchmark::State& state) {
  SmallPattern(
      state, [](int32_t s) { return std::malloc(size_t(s)); }, std::free);
}
BENCHMARK(SmallBlocks_larkspan)->Name("SmallBlocks/larkspan");
BENCHMARK(SmallBlocks_reference)->Name("SmallBlocks/reference");

// Steady state: a live set of 4096 small records in which one random record
// is replaced at a time, as the engine's pools and strings churn.
template <typename Alloc, typename Free>
void SteadyPattern(benchmark::State& state, Alloc alloc, Free free_block) {
  std::vector<int32_t> sizes = SmallSizes();
  std::vector<void*> live(4096);
  // The 1024 sizes are gone through four times to fill the 4096 slots, before timing starts.
  for (size_t i = 0; i < live.size(); ++i) live[i] = alloc(sizes[i % sizes.size()]);
  uint32_t x = 12345;
  size_t n = 0;
  for (auto _ : state) {
    for (int k = 0; k < 1024; ++k) {
      // A cheap generator that wraps at 32 bits, so picking a slot adds little to the time. Its
      // low bits repeat after few steps (the lowest merely alternates), which is why the slot is
      // taken from bit 8 upwards.
      x = x * 1664525u + 1013904223u;
      size_t slot = (x >> 8) % live.size();
      // Freed before the new block is asked for, so the live set never exceeds 4096 and the
      // allocator may reuse the hole at once.
      free_block(live[slot]);
      // n runs on across iterations and is independent of the slot, so the new block often differs
      // in size from the one it replaces.
      live[slot] = alloc(sizes[n++ % sizes.size()]);
      *static_cast<char*>(live[slot]) = 1;
    }
    benchmark::ClobberMemory();
  }
  for (void* p : live) free_block(p);
  // One item is one replacement: a free and an allocation.
  state.SetItemsProcessed(int64_t(state.iterations() * 1024));
}

void SteadyBlocks_larkspan(benchmark::State& state) {
  SteadyPattern(state, Mem_Alloc, Mem_Free);
}
void SteadyBlocks_reference(benchmark::State& state) {
  SteadyPattern(
      state, [](int32_t s) { return std::malloc(size_t(s)); }, std::free);
}
BENCHMARK(SteadyBlocks_larkspan)->Name("SteadyBlocks/larkspan");
BENCHMARK(SteadyBlocks_reference)->Name("SteadyBlocks/reference");

// Handles: allocate, lock, write, unlock, free; malloc with one pointer of
// indirection does the same work.
void Handles_larkspan(benchmark::State& state) {
  int32_t size = int32_t(state.range(0));
  std::vector<MemHandle> handles(256);
  for (auto _ : state) {
    for (auto& h : handles) {
      h = Mem_NewHandle(size);
      // Writes 16 bytes whatever the size, so the 64-byte and 16 KB rows differ in allocation
      // cost, not in filling. A size argument below 16 would write past the block.
      std::memset(Mem_LockHandle(h), 1, 16);
      Mem_UnlockHandle(h);
    }
    // All 256 handles are live before the first is freed; at 16 KB that is 4 MB of the 25 MB heap.
    for (auto& h : handles) Mem_FreeHandle(h);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * handles.size()));
}
void Handles_reference(benchmark::State& state) {
  size_t size = size_t(state.range(0));
  std::vector<void**> handles(256);
  for (auto _ : state) {
    for (auto& h : handles) {
      // Two allocations per handle: a cell for the pointer, then the block it leads to.
      h = static_cast<void**>(std::malloc(sizeof(void*)));
      *h = std::malloc(size);
      std::memset(*h, 1, 16);
    }
    for (auto& h : handles) {
      // The block goes first, since its address is kept only in the cell.
      std::free(*h);
      std::free(h);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * handles.size()));
}
BENCHMARK(Handles_larkspan)->Name("Handles64/larkspan")->Arg(64);
BENCHMARK(Handles_reference)->Name("Handles64/reference")->Arg(64);
BENCHMARK(Handles_larkspan)->Name("Handles16K/larkspan")->Arg(16384);
BENCHMARK(Handles_reference)->Name("Handles16K/reference")->Arg(16384);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
