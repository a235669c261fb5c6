// Decodes the host of an arbitrary URL for display, and arbitrary bytes as
// punycode and as labels of both steps: nothing reads or writes out of
// bounds, nothing is shown for an unknown charset, and every answer stays
// within its limits.
#include <cstdint>
#include <vector>

#include "base/charset.h"
#include "fuzz/net_fuzz_support.h"
#include "net/idn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpNetFuzzHeap() || size > 4096) return 0;
  SetFuzzInput(data, size);
  const auto* text = reinterpret_cast<const char*>(data);
  for (int32_t charset : {int32_t(CS_UTF8), int32_t(CS_SHIFT_JIS), -1}) {
    if (StrBuf shown = Url_DecodeHostForDisplay(text, int32_t(size), charset)) {
      Require(charset >= 0);
      Mem_FreeBuffer(shown);
    }
  }
  // The bytes as one label's characters.
  std::vector<uint32_t> label(data, data + size);
  uint32_t decoded[URL_LABEL_UNICODE_MAX];
  const int32_t n = Url_PunycodeDecode(label.data(), int32_t(label.size()), URL_LABEL_UNICODE_MAX,
                                       decoded);
  Require(n >= -8 && n <= URL_LABEL_UNICODE_MAX);
  if (n > 0) {
    char encoded[256];
    const int32_t m = Url_PunycodeEncode(decoded, n, int32_t(sizeof encoded), encoded);
    Require(m >= -8 && m <= int32_t(sizeof encoded));
  }
  std::vector<uint32_t> prepared = label;
  const int32_t p = Url_Nameprep(prepared.data(), int32_t(prepared.size()));
  Require(p == -8 || (p > 0 && p <= int32_t(prepared.size())));
  char ascii[URL_LABEL_ASCII_MAX];
  const int32_t a = Url_LabelToAscii(label.data(), int32_t(label.size()), ascii);
  Require(a <= URL_LABEL_ASCII_MAX);
  uint32_t unicode[URL_LABEL_UNICODE_MAX];
  const int32_t u = Url_LabelToUnicode(label.data(), int32_t(label.size()), unicode);
  Require(u <= URL_LABEL_UNICODE_MAX);
  return 0;
}
