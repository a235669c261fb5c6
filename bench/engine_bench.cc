// Engine core: the message queue's steady state (post, pop, release: cells
// and spare buffers reused), cancelling by request among queued messages,
// applying a settings change, a whole instance set-up and teardown, and the
// event pump: a quiet engine's wake and pass, and a burst of messages
// delivered to a host that hands each to the default handling.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/pump.h"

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

// One timer slot the benchmark fires by hand.
struct OneTimer {
  TimerProvider provider{Schedule, Cancel, this};
  TimerCallback callback = nullptr;
  void* argument = nullptr;
  static uint32_t Schedule(TimerProvider* p, int32_t, TimerCallback callback, void* argument) {
    auto* self = static_cast<OneTimer*>(p->context);
    self->callback = callback;
    self->argument = argument;
    return 1;
  }
  static void Cancel(TimerProvider* p, uint32_t) {
    static_cast<OneTimer*>(p->context)->callback = nullptr;
  }
  void Fire() {
    TimerCallback c = callback;
    callback = nullptr;
    if (c != nullptr) c(argument);
  }
};

intptr_t AnswerByDefault(MessageHandlerRecord* record, EngineMessage* message,
                         MessageAnswer* answer) {
  return Eng_DefaultHandleMessage(record->instance, message, answer);
}

// The pump of the shared engine on its one timer, resumed, with a host that
// answers by default.
OneTimer g_timer;

EventPump& NeedPump() {
  static EventPump pump;
  static MessageHandlerRecord host;
  static bool made = [] {
    OneTimer& timer = g_timer;
    EngineInstance& engine = Need();
    if (!Eng_InitPump(&pump, &engine, &timer.provider, nullptr)) std::abort();
    Eng_InitMessageHandler(&host, &engine, AnswerByDefault, nullptr);
    Eng_PumpSetDefaultHandler(&pump, &host);
    Eng_PumpResume(&pump);
    return true;
  }();
  (void)made;
  return pump;
}

void BM_PumpQuietWakeAndPass(benchmark::State& state) {
  EventPump& pump = NeedPump();
  OneTimer& timer = g_timer;
  timer.Fire();
  for (auto _ : state) {
    Eng_WakeHost(pump.instance);
    timer.Fire();
  }
}
BENCHMARK(BM_PumpQuietWakeAndPass);

// 16 notices posted, then delivered in the one timer event that follows.
void BM_PumpDeliverBurst(benchmark::State& state) {
  EventPump& pump = NeedPump();
  OneTimer& timer = g_timer;
  timer.Fire();
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) Eng_PostBusyState(pump.instance, nullptr, i);
    timer.Fire();
    timer.Fire();  // the wake of the last answer: an idle pass
  }
  if (Eng_GetMessageCount(pump.instance) != 0) state.SkipWithError("messages left undelivered");
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_PumpDeliverBurst);

}  // namespace
