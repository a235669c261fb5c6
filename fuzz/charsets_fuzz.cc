// Converts the input from the charset its first byte names into every
// charset (and an unknown id), and checks: the measure bounds the write, no
// more than the source is consumed, and the output is text of the target that
// the target reads back unchanged. A charset whose codec is left out of a
// build must say so rather than produce anything.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"

namespace {

int32_t IdOf(uint8_t byte) {
  int32_t id = byte % (kCsCharsetCount + 1);
  return id == kCsCharsetCount ? CS_UNKNOWN : id;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 256 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Check(base != nullptr);
  if (size < 1 || size > 4096) return 0;
  int32_t from = IdOf(data[0]);
  const uint8_t* text = data + 1;
  int32_t n = int32_t(size - 1);
  for (int32_t to = -1; to < kCsCharsetCount; ++to) {
    CsText source = {text, n};
    int32_t measured = Cs_Convert(nullptr, &source, to, from);
    bool available =
        Cs_CharsetAvailable(from) && Cs_CharsetAvailable(Cs_Group(to) != -1 ? to : from);
    if (!available) {
      Check(measured == CS_ERR_NOT_AVAILABLE && source.length == 0);
      continue;
    }
    Check(measured >= 0 && source.length <= n);
    // An exact-size block, so that a write past the measure is caught.
    std::vector<uint8_t> out(size_t(measured > 0 ? measured : 1));
    source = {text, n};
    int32_t written = Cs_Convert(out.data(), &source, to, from);
    Check(written >= 0 && written <= measured);
    Check(source.length >= 0 && source.length <= n);
    // Read back in the target: every byte is part of a whole, valid character
    // (but within the Chinese groups, whose text passes as it stands).
    int32_t target = Cs_Group(to) != -1 ? to : from;
    int32_t group = Cs_Group(from);
    if (group == Cs_Group(target) && from != target &&
        (group == CS_GROUP_SIMPLIFIED_CHINESE || group == CS_GROUP_TRADITIONAL_CHINESE))
      continue;
    std::vector<uint8_t> again(size_t(written > 0 ? written : 1));
    CsText back = {out.data(), written};
    int32_t copied = Cs_Convert(again.data(), &back, target, target);
    Check(copied == written && back.length == written);
    Check(written == 0 || std::memcmp(again.data(), out.data(), size_t(written)) == 0);
  }
  return 0;
}
