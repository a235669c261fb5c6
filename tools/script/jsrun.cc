// jsrun: runs script files with the engine. Each file runs in the same
// global object, in order; the completion value of the last one is printed,
// an uncaught exception goes to standard error as "name: message".
// print(...) writes its arguments. `--heap MB` sizes the engine heap (25 MiB
// unless said), for programs that keep many objects alive. Exit status: 0 ran,
// 1 uncaught exception, 2 aborted or unfinished, 3 usage or file error.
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
constexpr long kMaxHeapMegabytes = 2047;  // the region size is a 32-bit count of bytes

void Usage() {
  std::fprintf(stderr, "usage: jsrun [--heap MB] FILE...\n");
}

}  // namespace

int main(int argc, char** argv) {
  long heap = kDefaultHeapBytes;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--heap") == 0) {
    char* end = nullptr;
    long megabytes = argc > 2 ? std::strtol(argv[2], &end, 10) : 0;
    if (end == nullptr || *end != 0 || megabytes < 1 || megabytes > kMaxHeapMegabytes) {
      Usage();
      return 3;
    }
    heap = megabytes * 1024 * 1024;
    first = 3;
  }
  if (argc <= first) {
    Usage();
    return 3;
  }
  MemRegion region = {nullptr, static_cast<int32_t>(heap)};
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 3;
  ScriptShell shell;
  if (!Shell_Open(&shell, 1)) {
    std::fprintf(stderr, "jsrun: the engine could not start\n");
    return 3;
  }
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
  Shell_Close(&shell);
  Mem_TermHeap(&region, -1);
  return status;
}
