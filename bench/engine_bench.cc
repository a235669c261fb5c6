// Engine core: the message queue's steady state (post, pop, release: cells
// and spare buffers reused), cancelling by request among queued messages,
// applying a settings change, and a whole instance set-up and teardown.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/mem.h"
#include "engine/instance.h"

namespace {

// Set up on first use, inside main: a static initialiser here could run
// before the heap's own globals are initialised.
EngineInstance& Need() {
  static EngineInstance* engine = [] {
    MemRegion region = {nullptr, 26214400};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    Eng_InitLibrary();
    static EngineInstance e;
    if (!Eng_InitInstance(&e)) std::abort();
    return &e;
  }();
  return *engine;
}

EngineMessage Make(intptr_t type, intptr_t target) {
  EngineMessage m;
  Eng_InitMessage(&m);
  m.type = type;
  m.target = target;
  return m;
}

void BM_PostPopRelease(benchmark::State& state) {
  EngineInstance& engine = Need();
  const EngineMessage m = Make(21, 0);
  for (auto _ : state) {
    Eng_PostMessage(&engine, &m);
    EngineMessage* popped = Eng_PopMessage(&engine, 0);
    benchmark::DoNotOptimize(popped);
    Eng_ReleaseMessage(popped);
  }
}
BENCHMARK(BM_PostPopRelease);

// 64 queued messages, 8 of them about the request that goes away.
void BM_CancelRequest(benchmark::State& state) {
  EngineInstance& engine = Need();
  for (auto _ : state) {
    for (intptr_t i = 0; i < 64; ++i) {
      const EngineMessage m = Make(i % 8 == 0 ? 5 : 21, i % 8 == 0 ? 0x100 : i);
      Eng_PostMessage(&engine, &m);
    }
    Eng_CancelRequestMessages(&engine, reinterpret_cast<void*>(0x100));
    EngineMessage taken;
    while (Eng_TakeMessage(&engine, 0, &taken)) {
    }
  }
}
BENCHMARK(BM_CancelRequest);

void BM_ApplyOneSetting(benchmark::State& state) {
  EngineInstance& engine = Need();
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  int32_t port = 8000;
  for (auto _ : state) {
    Eng_SetSettingInt(&settings, ENG_SET_PROXY_PORT, ++port & 0x7FFF);
    Eng_ApplySettings(&engine, &settings, 0);
  }
}
BENCHMARK(BM_ApplyOneSetting);

void BM_InstanceInitTerm(benchmark::State& state) {
  Need();
  static EngineInstance other;
  for (auto _ : state) {
    if (!Eng_InitInstance(&other)) std::abort();
    Eng_TermInstance(&other);
  }
}
BENCHMARK(BM_InstanceInitTerm);

}  // namespace
