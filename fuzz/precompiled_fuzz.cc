// Loads arbitrary bytes as a precompiled script image; an image that loads
// is written back, and the written image must load again and write the same
// bytes. Traps on a result other than the three the loader has, a unit
// returned with a failure, or a round trip that changes the image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "script/precompiled.h"
#include "script/runtime.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> WriteAll(MemHandle code) {
  int32_t size = 0;
  Require(Js_WriteImage(code, nullptr, &size) == JS_IMAGE_OK);
  std::vector<uint8_t> image(size_t(size) + 1);
  uint8_t* at = image.data();
  int32_t room = size;
  Require(Js_WriteImage(code, &at, &room) == JS_IMAGE_OK && room == 0);
  image.resize(size_t(size));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap_ready || size > 65536) return 0;
  ScriptRuntime runtime;
  Require(Js_InitRuntime(&runtime, nullptr) == 1);
  ScriptEnvironment* environment = Js_NewEnvironment(&runtime, 31);
  ScriptContext* context = environment ? Js_NewContext(environment) : nullptr;
  Require(context != nullptr && Js_PrepareContext(context) == 1);
  MemHandle code = nullptr;
  int32_t result = Js_LoadImage(context, data, int32_t(size), &code);
  Require(result == JS_IMAGE_OK || result == JS_IMAGE_MALFORMED || result == JS_IMAGE_MEMORY);
  Require((result == JS_IMAGE_OK) == (code != nullptr));
  if (code) {
    std::vector<uint8_t> image = WriteAll(code);
    Js_AdjustCodeRef(code, -1);
    Js_ResetContext(context);
    Require(Js_PrepareContext(context) == 1);
    MemHandle again = nullptr;
    Require(Js_LoadImage(context, image.data(), int32_t(image.size()), &again) == JS_IMAGE_OK);
    Require(WriteAll(again) == image);
    Js_AdjustCodeRef(again, -1);
  }
  Js_ClearCompletionValue(context);
  Js_TermRuntime(&runtime);
  return 0;
}
