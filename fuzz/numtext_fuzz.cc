// Scans arbitrary text as a script number in every way the engine does
// (StringToNumber in both profiles, integers in every radix, decimals, and
// ToNumber of a script string) and writes every double it gets back as text
// in a radix; traps when an end position leaves the text or a number text
// overruns its 64-byte buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/numtext.h"
#include "script/runtime.h"

namespace {

void CheckEnd(const char* text, int32_t length, const char* end, int32_t remaining) {
  if (end < text || end > text + length || remaining != text + length - end) std::abort();
}

void CheckText(const JsValue& v, int radix) {
  if (v.tag != JS_TAG_DOUBLE) return;
  char buffer[80];
  std::memset(buffer, 0x5A, sizeof buffer);
  int32_t n = Js_NumberToText(v.number, radix, buffer);
  if (n <= 0 || n >= 64 || buffer[n] != 0 || static_cast<int32_t>(std::strlen(buffer)) != n) {
    std::abort();
  }
  for (int i = 64; i < 80; ++i) {
    if (buffer[i] != 0x5A) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap_ready || size == 0 || size > 4096) return 0;
  int radix = data[0] % 38;  // 0, 1 and 37 are out of range on purpose
  const char* text = reinterpret_cast<const char*>(data + 1);
  int32_t length = static_cast<int32_t>(size - 1);
  ScriptEnvironment full{};
  ScriptEnvironment integer_only{};
  integer_only.flags = JS_ENV_INTEGER_ONLY;
  for (const ScriptEnvironment* env : {&full, &integer_only}) {
    JsValue v;
    const char* end = nullptr;
    int32_t remaining = -1;
    Js_TextToNumber(text, length, env, &end, &remaining, &v);
    CheckEnd(text, length, end, remaining);
    CheckText(v, radix < 2 || radix > 36 ? 10 : radix);
    Js_ScanInteger(text, length, radix, env, &end, &remaining, &v);
    CheckEnd(text, length, end, remaining);
    Js_ScanDecimal(text, length, env, &end, &remaining, &v);
    CheckEnd(text, length, end, remaining);
    CheckText(v, 10);
  }
  ScriptString string = Js_NewString(text, length);
  if (string == nullptr) return 0;
  JsValue value;
  Js_MakeStringValue(&value, string);
  JsValue number;
  Js_ToNumber(&value, &full, &number);
  CheckText(number, 2);
  Js_DropUnownedString(&value);
  return 0;
}
