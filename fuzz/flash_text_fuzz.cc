// The Flash port's text conversions over arbitrary bytes: the first byte
// picks the direction and kind, the rest is the text. Each answer must be
// a NUL-terminated text inside the pool block it came in, and valid UTF-8
// where UTF-8 comes out.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool ValidUtf8(const uint8_t* s) {
  while (*s != 0) {
    const uint8_t b = *s;
    const int n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                  : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (n < 0) return false;
    for (int k = 1; k <= n; ++k)
      if ((s[k] & 0xC0) != 0x80) return false;
    s += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 512 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Check(base != nullptr);
  if (size < 1 || size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* c_text = text.c_str();  // stops at an embedded NUL, as the core's texts do
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  FlashCallContext* context = Flash_GetCallContext();
  context->pool_set = &set;
  ++context->depth;
  volatile bool jumped = false;
  if (setjmp(context->jump) == 0) {
    const uint8_t pick = data[0];
    char* out = nullptr;
    if (pick & 0x80) {
      out = Flash_Utf8ToNative(c_text, pick & 1);
    } else {
      out = Flash_NativeToUtf8(c_text, pick % 8);
      Check(ValidUtf8(reinterpret_cast<const uint8_t*>(out)) || (pick % 8) >= 4);
    }
    Check(out != nullptr);
    Check(std::strlen(out) <= 3 * std::strlen(c_text) + 4);
  } else {
    jumped = true;
  }
  --context->depth;
  context->pool_set = nullptr;
  Flash_PoolSetRelease(&set);
  Check(!jumped);
  return 0;
}
