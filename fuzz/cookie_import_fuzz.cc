// Cookie export texts as a file gives them: the import never faults, and
// what it stored exports to a text that imports whole and exports the same
// again.
#include <cstdint>
#include <string>

#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/cookie_export.h"

namespace {

// 2026-01-01 00:00:00 UTC.
int FixedClock(TimeValue* out) {
  *out = {20454, 0};
  return 1;
}

std::string Export(CookieJar* jar) {
  int32_t length = 0;
  StrBuf text = Cookie_ExportJar(jar, &length);
  Require(text != nullptr);
  std::string out(static_cast<const char*>(*text), size_t(length));
  Mem_FreeBuffer(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536 || !SetUpNetFuzzHeap()) return 0;
  SetFuzzInput(data, size);
  CookieJar jar, again;
  for (CookieJar* j : {&jar, &again}) {
    Cookie_InitJar(j, 1000, 10, 4096);
    j->clock = FixedClock;
  }
  Cookie_ImportJar(&jar, reinterpret_cast<const char*>(data), int32_t(size));
  const std::string text = Export(&jar);
  Require(Cookie_ImportJar(&again, text.data(), int32_t(text.size())) == 1);
  Require(Export(&again) == text);
  Cookie_ClearJar(&jar);
  Cookie_ClearJar(&again);
  return 0;
}
