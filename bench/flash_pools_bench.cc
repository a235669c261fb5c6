// The Flash port's pool set against glibc malloc on the core's pattern:
// mixed sizes (mostly small records, some single blocks above 1008 bytes),
// allocated in a batch and freed in a shuffled order.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/pools.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// The fixed seed gives both allocators the same sizes. About one in 16 is a large block of 1009 to
// 4008 bytes; the others are 1 to 300 bytes.
std::vector<int32_t> MixedSizes() {
  std::mt19937 rng(7);
  std::vector<int32_t> sizes(2048);
  for (auto& s : sizes) s = rng() % 16 == 0 ? 1009 + int32_t(rng() % 3000) : 1 + int32_t(rng() % 300);
  return sizes;
}

template <typename Alloc, typename Free>
void Mixed(benchmark::State& state, Alloc alloc, Free free_block) {
  const std::vector<int32_t> sizes = MixedSizes();
  std::vector<void*> blocks(sizes.size());
  std::vector<size_t> order(sizes.size());
  // 1031 is odd and the 2048 entries are a power of two, so every index comes up exactly once: 0,
  // 1031, 14, 1045 and so on. A count sharing a factor with 1031 would free some blocks twice and
  // others never.
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 1031) % order.size();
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

FlashPoolSet g_set;

void MixedPool_larkspan(benchmark::State& state) {
  Flash_PoolSetInit(&g_set);
  // The call context must name the set, and hold a jump target, before the first allocation:
  // running out of memory comes back through setjmp with a nonzero value instead of returning
  // null.
  FlashCallContext* c = Flash_GetCallContext();
  c->pool_set = &g_set;
  ++c->depth;
  if (setjmp(c->jump) == 0) {
    Mixed(state, [](int32_t s) { return Flash_PoolAlloc(&g_set, s, FLASH_KIND_PLAIN); },
          [](void* p) { Flash_PoolFree(&g_set, p, FLASH_KIND_PLAIN); });
  } else {
    state.SkipWithError("out of memory");
  }
  // Both branches pass here, so the depth is balanced and the context lets go of the set before
  // the set is released.
  --c->depth;
  c->pool_set = nullptr;
  Flash_PoolSetRelease(&g_set);
}
void MixedPool_reference(benchmark::State& state) {
  Mixed(state, [](int32_t s) { return std::malloc(size_t(s)); }, std::free);
}
BENCHMARK(MixedPool_larkspan)->Name("FlashPoolMixed/larkspan");
BENCHMARK(MixedPool_reference)->Name("FlashPoolMixed/reference");

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
