// Compiles and runs arbitrary source text with a real global object, in
// short slices under a clock that advances on every read, so that loops and
// deep recursion end at the slice or step limits. Nothing may crash, and once
// the runtime is gone every page it took must be back.
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"
#include "script/code.h"
#include "script/heap.h"
#include "script/tests/fakes.h"
#include "tools/script/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    Js_SetCollectStress(1);  // an object kept without a root goes at once
    Fake_InstallClock();
    return true;
  }();
  (void)heap_ready;
  if (size > 4096) return 0;
  int32_t pages_before;
  Mem_GetFreePageCount(&pages_before);
  g_fake_tick_step = 1;
  ScriptShell shell;
  if (!Shell_Open(&shell, 0)) std::abort();
  shell.quota = 2;
  shell.max_slices = 300;
  char out[256];
  char name[64];
  // The first byte picks the code kind; the rest is the source.
  int32_t kind = size > 0 && (data[0] & 1) ? JS_CODE_EVAL : JS_CODE_GLOBAL;
  const char* text = size > 0 ? reinterpret_cast<const char*>(data) + 1 : "";
  int32_t length = size > 0 ? static_cast<int32_t>(size - 1) : 0;
  Shell_Run(&shell, text, length, kind, out, sizeof out, name, sizeof name);
  Shell_Close(&shell);
  g_fake_tick_step = 0;
  int32_t pages_after;
  Mem_GetFreePageCount(&pages_after);
  if (pages_after != pages_before) std::abort();  // something was kept
  return 0;
}
