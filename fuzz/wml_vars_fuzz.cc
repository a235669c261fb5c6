// WML variable references over random text: parsing never reads outside the
// text, every reference found lies inside it in order, and substitution of
// a well-formed text gives a buffer.
//
// Input: byte 0 the default conversion (mod 3); the rest is the text, whose
// first line also sets variables "a" and "b" to its halves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/one_region_heap.h"
#include "html/wml/wml_vars.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "wml_vars_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size < 1 || size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  WmlContext* context = Wml_NewContext(nullptr);
  Require(context != nullptr, "no context");
  std::string half = text.substr(0, text.size() / 2);
  Wml_SetVar(context, "a", 1, half.data(), int32_t(half.size()), 0);
  Wml_SetVar(context, "b", 1, text.data(), int32_t(text.size()), 0);
  std::vector<WmlVarRef> refs;
  int32_t count = Wml_ParseVarRefs(text.data(), int32_t(text.size()), &refs, data[0] % 3);
  int32_t end = 0;
  for (const WmlVarRef& r : refs) {
    Require(r.offset >= end && r.length >= 2 && r.offset + r.length <= int32_t(text.size()),
            "reference outside the text");
    Require(r.name_offset > r.offset && r.name_offset + r.name_length <= r.offset + r.length,
            "name outside its reference");
    end = r.offset + r.length;
  }
  if (count >= 0) {
    Require(count == int32_t(refs.size()), "count");
    StrBuf out = Wml_SubstituteText(context, text.data(), int32_t(text.size()), refs);
    Require(out != nullptr, "substitution failed");
    Mem_FreeBuffer(out);
  }
  Wml_FreeContext(context);
  return 0;
}
