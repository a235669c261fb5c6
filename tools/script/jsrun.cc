// jsrun: runs script files with the engine. Each file runs in the same
// global object, in order; the completion value of the last one is printed,
// an uncaught exception goes to standard error as "name: message".
// print(...) writes its arguments. `--heap MB` sizes the engine heap (25 MiB
// unless said; at most 2047, the most a 32-bit byte count holds), for
// programs that keep many objects alive; `--slices N` lets
// a run go on for N slices of the shell's quota before it is abandoned (for
// long runs under a profiler). Exit status: 0 ran, 1 uncaught exception,
// 2 aborted or unfinished, 3 usage or file error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "script/code.h"
#include "tools/script/shell.h"

namespace {

int ReadFile(const char* path, std::vector<char>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return 1;
}

constexpr long kDefaultHeapBytes = 26214400;
constexpr long kMaxHeapMegabytes = kMemMaxHeapBytes >> 20;

void Usage() {
  std::fprintf(stderr,
               "usage: jsrun [--heap MB] [--slices N] FILE...\n"
               "  --heap MB   the engine heap, 1 to %ld MB (25 unless said)\n"
               "  --slices N  slices of the shell's quota before a run is abandoned\n",
               kMaxHeapMegabytes);
}

// The number after option `argv[at]`, within [1, max]; -1 when it is not one.
long OptionNumber(int argc, char** argv, int at, long max) {
  char* end = nullptr;
  const long n = at + 1 < argc ? std::strtol(argv[at + 1], &end, 10) : 0;
  return end == nullptr || *end != 0 || n < 1 || n > max ? -1 : n;
}

}  // namespace

int main(int argc, char** argv) {
  long heap = kDefaultHeapBytes;
  long slices = 0;  // the shell's own bound unless said
  int first = 1;
  while (first < argc && argv[first][0] == '-' && argv[first][1] == '-') {
    const bool is_heap = std::strcmp(argv[first], "--heap") == 0;
    if (!is_heap && std::strcmp(argv[first], "--slices") != 0) break;
    const long n = OptionNumber(argc, argv, first, is_heap ? kMaxHeapMegabytes : INT32_MAX);
    if (n < 0) {
      if (is_heap) {
        std::fprintf(stderr, "jsrun: --heap takes a number of MB from 1 to %ld\n",
                     kMaxHeapMegabytes);
      } else {
        std::fprintf(stderr, "jsrun: --slices takes a number from 1 to %d\n", INT32_MAX);
      }
      Usage();
      return 3;
    }
    if (is_heap) {
      heap = n * 1024 * 1024;
    } else {
      slices = n;
    }
    first += 2;
  }
  if (argc <= first) {
    Usage();
    return 3;
  }
  MemRegion region = {nullptr, static_cast<int32_t>(heap)};
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) {
    std::fprintf(stderr, "jsrun: no heap of %ld MB could be reserved\n", heap >> 20);
    return 3;
  }
  ScriptShell shell;
  if (!Shell_Open(&shell, 1)) {
    std::fprintf(stderr, "jsrun: the engine could not start\n");
    return 3;
  }
  if (slices > 0) shell.max_slices = static_cast<int32_t>(slices);
  int status = 0;
  std::vector<char> out(4096);
  char name[64];
  for (int i = first; i < argc && status == 0; ++i) {
    std::vector<char> text;
    if (!ReadFile(argv[i], &text)) {
      std::fprintf(stderr, "jsrun: cannot read %s\n", argv[i]);
      status = 3;
      break;
    }
    int result = Shell_Run(&shell, text.data(), static_cast<int32_t>(text.size()), JS_CODE_EVAL,
                           out.data(), static_cast<int32_t>(out.size()), name, sizeof name);
    if (result == SHELL_DONE) {
      if (i == argc - 1) std::printf("%s\n", out.data());
    } else if (result == SHELL_THROWN) {
      std::fprintf(stderr, "%s: uncaught %s\n", argv[i], out.data());
      status = 1;
    } else {
      std::fprintf(stderr, "%s: %s\n", argv[i],
                   result == SHELL_ABORTED ? "aborted" : "still running, abandoned");
      status = 2;
    }
  }
  // The process ends here, and the heap goes back whole: the engine's
  // objects hold nothing but its blocks, and the shell makes no class that
  // holds more, so closing the shell first would free them one by one only
  // to give the same pages back.
  std::fflush(stdout);
  Mem_TermHeap(&region, -1);
  return status;
}
