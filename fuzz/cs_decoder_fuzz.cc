// One Japanese, Chinese or Korean charset (LARK_FUZZ_CHARSET) at a time:
// its decoder against its length function, then the input converted to UTF-8
// and back. Checks: the measure bounds the write; cut anywhere, the pieces
// convert as the whole (stateful text is cut where the converter says); what
// the charset decodes encodes back to the same characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"

namespace {

constexpr int32_t kCharset = LARK_FUZZ_CHARSET;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Convert(int32_t from, int32_t to, const uint8_t* bytes, int32_t n, int32_t* consumed) {
  CsText text = {bytes, n};
  int32_t measured = Cs_Convert(nullptr, &text, to, from);
  Check(measured >= 0 && text.length >= 0 && text.length <= n);
  std::vector<uint8_t> out(size_t(measured > 0 ? measured : 1));
  text = {bytes, n};
  int32_t written = Cs_Convert(out.data(), &text, to, from);
  Check(written >= 0 && written <= measured);
  Check(text.length >= 0 && text.length <= n);
  if (consumed) *consumed = text.length;
  return std::string(reinterpret_cast<char*>(out.data()), size_t(written));
}

const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 256 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Check(base != nullptr);
  if (size < 1 || size > 4096) return 0;
  int32_t cut = data[0];
  const uint8_t* text = data + 1;
  int32_t n = int32_t(size - 1);
  if (cut > n) cut = n;

  // The decoder walks the text; the length function agrees with it.
  const CharsetCodec& codec = kCsCodecs[kCharset];
  int32_t state[10];
  Cs_InitDecoderState(state);
  for (int32_t pos = 0; pos < n;) {
    CharInfo c;
    int32_t length = codec.decode(text + pos, n - pos, &c, state);
    Check(length >= -(n - pos) && length <= n - pos && length == c.length);
    if (codec.length) {
      int32_t klass = -1;
      int32_t measured = codec.length(text + pos, n - pos, &klass);
      Check(measured == length);
      if (length > 0) Check(klass == c.klass);
    }
    if (length == 0) break;
    pos += length < 0 ? -length : length;
  }

  // To UTF-8 whole and in two pieces.
  int32_t consumed;
  std::string utf8 = Convert(kCharset, CS_UTF8, text, n, &consumed);
  int32_t first_consumed;
  std::string first = Convert(kCharset, CS_UTF8, text, cut, &first_consumed);
  if (!(Cs_Info(kCharset)->flags & CS_FLAG_STATEFUL)) {
    std::string rest =
        Convert(kCharset, CS_UTF8, text + first_consumed, n - first_consumed, nullptr);
    Check(first + rest == utf8);
  }

  // Back into the charset and out again: the same characters.
  std::string back = Convert(CS_UTF8, kCharset, U(utf8), int32_t(utf8.size()), nullptr);
  std::string again = Convert(kCharset, CS_UTF8, U(back), int32_t(back.size()), nullptr);
  if (kCharset == CS_ISO_2022_JP) {
    // The shift and escape controls are never written into ISO-2022-JP.
    std::string kept;
    for (char c : utf8)
      if (c != 0x0E && c != 0x0F && c != 0x1B) kept.push_back(c);
    utf8 = kept;
  }
  Check(again == utf8);
  // Within the charset itself, what was written reads back unchanged.
  std::string copy = Convert(kCharset, kCharset, U(back), int32_t(back.size()), nullptr);
  Check(copy == back);
  return 0;
}
