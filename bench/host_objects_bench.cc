// Property reads in page scripts: a host object's property (window.location,
// location.protocol) through the binding modules and the wrapper table,
// against a plain object's property read in the same engine and the same
// loop; and the loop alone, to take its share out. Each case runs a script of
// kReads reads (in a function, so that its variables are no window
// properties) in a page environment of the script host on a bare frame. The
// ratio to look at is (host - loop) / (plain - loop).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "base/mem.h"
#include "bindings/modules.h"
#include "bindings/script_host.h"
#include "engine/views.h"
#include "net/load_jobs.h"

namespace {

constexpr int kReads = 10000;

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// The script host with the built-in modules and one page on a frame that
// shows a document of a URL.
struct Host {
  ScriptModule module{};
  FrameRecord frame{};
  LoadJob job{};
  LoadHandleRecord handle{};
  alignas(PageModuleSlot) unsigned char room[sizeof(PageModuleSlot)] = {};
  bool ok = false;

  Host() {
    Bind_InitPageModule(&module, nullptr);
    const int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 320, 16, 16};
    if (Bind_ModuleAttach(&module.ops, reinterpret_cast<intptr_t>(screen),
                          reinterpret_cast<intptr_t>(Bind_BuiltinModules()), 0) != 1)
      return;
    job.url = Str_AtomFromCStr("http://a.test/dir/page.html?q=1");
    handle.job = &job;
    frame.document_load = reinterpret_cast<intptr_t>(&handle);
    Slot()->module = &module.ops;
    ok = Bind_CreatePageEnvironment(Slot(), nullptr, 0, &frame) == 1;
  }
  ~Host() {
    if (Slot()->environment != 0) Bind_ReleasePageEnvironment(Slot());
    Bind_ModuleDetach(&module.ops);
    if (job.url != nullptr) Str_AtomRelease(job.url);
  }
  PageModuleSlot* Slot() { return reinterpret_cast<PageModuleSlot*>(room); }

  // Compiles and runs the text to its end; false when it did not compile.
  bool Run(const std::string& text) {
    ScriptContext* context =
        Bind_CompileScript(Slot(), text.data(), int32_t(text.size()), 1);
    if (context == nullptr) return false;
    while (Bind_IsScriptRunnable(Slot(), context)) {
      Bind_ModuleNextWakeTime(&module.ops);  // a new pass budget
      Bind_RunScripts(Slot(), 0);
    }
    Bind_ResetScriptContext(Slot(), context);
    return true;
  }
};

// The reads in a function whose variables are its own: the loop then
// touches no window property but the one it reads.
std::string Loop(const std::string& read) {
  return "(function () { var o = window.o, l = window.location, w = window, x; "
         "for (var i = 0; i < " + std::to_string(kReads) + "; i++) x = " + read + "; })()";
}

void RunReads(benchmark::State& state, const char* setup, const char* read) {
  Host host;
  if (!host.ok || !host.Run(setup)) {
    state.SkipWithError("no page environment");
    return;
  }
  const std::string text = Loop(read);
  for (auto _ : state) {
    if (!host.Run(text)) {
      state.SkipWithError("the script did not compile");
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReads);
}

void BM_LoopAlone(benchmark::State& state) {
  RunReads(state, "var o = { protocol: 'http:' };", "i");
}
BENCHMARK(BM_LoopAlone)->Unit(benchmark::kMicrosecond);

void BM_PlainObjectProperty(benchmark::State& state) {
  RunReads(state, "var o = { protocol: 'http:' };", "o.protocol");
}
BENCHMARK(BM_PlainObjectProperty)->Unit(benchmark::kMicrosecond);

void BM_WindowLocation(benchmark::State& state) {
  RunReads(state, "var o = { protocol: 'http:' };", "w.location");
}
BENCHMARK(BM_WindowLocation)->Unit(benchmark::kMicrosecond);

void BM_LocationProtocol(benchmark::State& state) {
  RunReads(state, "var o = { protocol: 'http:' };", "l.protocol");
}
BENCHMARK(BM_LocationProtocol)->Unit(benchmark::kMicrosecond);

}  // namespace
