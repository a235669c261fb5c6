// The browser program on a headless 480 x 640 screen: the time from the
// start of the application object to the first painted frame, and the
// memory the idle program holds (resident set growth, counter "idle_kb").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "device/device.h"
#include "device/ui/driver.h"
#include "shell/program.h"

namespace {

long ResidentKb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
  }
  return kb;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  char pattern[] = "/tmp/larkspan-bench-XXXXXX";
  if (!mkdtemp(pattern) || !Dev_SetRoot(pattern)) {
    state.SkipWithError("no device root");
    return;
  }
  long idle_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Drv_Start(480, 640);
    const long before = ResidentKb();
    state.ResumeTiming();
    Shell_PrepareProgram();
    auto* app = new CBrowserApp;
    const int started = Shell_StartProgram(app, u"");
    Drv_RunUntilIdle();  // runs the first paint
    state.PauseTiming();
    if (!started) state.SkipWithError("the program did not start");
    idle_kb = ResidentKb() - before;
    if (started) Shell_EndProgram(app);
    delete app;
    Drv_Stop();
    state.ResumeTiming();
  }
  state.counters["idle_kb"] = double(idle_kb);
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
