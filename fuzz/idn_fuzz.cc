// Converts the host of an arbitrary URL both ways and decodes it for
// display, and reads arbitrary bytes as punycode and as labels of both
// steps: nothing reads or writes out of bounds, nothing is made for an
// unknown charset, every answer stays within its limits, and an ASCII form
// made from UTF-8 is plain ASCII up to its path.
#include <cstdint>
#include <vector>

#include "base/charset.h"
#include "fuzz/net_fuzz_support.h"
#include "net/idn.h"
#include "net/url.h"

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
  for (int32_t charset : {int32_t(CS_UTF8), int32_t(CS_SHIFT_JIS), -1}) {
    for (UrlLabelStep step : {URL_LABEL_TO_ASCII, URL_LABEL_TO_UNICODE}) {
      StrBuf out = Url_ConvertHost(text, int32_t(size), charset, step);
      Require(charset >= 0 || !out);
      if (!out) continue;
      if (charset == CS_UTF8 && step == URL_LABEL_TO_ASCII) {
        // The host (after any user information) holds no byte above 0x7F.
        const char* bytes = static_cast<const char*>(*out);
        UrlParts parts;
        Url_Parse(bytes, Str_BufLength(out), &parts);
        int32_t from = 0;
        for (int32_t i = 0; i < parts.host.length; ++i) {
          if (parts.host.text[i] == '@') from = i + 1;
        }
        for (int32_t i = from; i < parts.host.length; ++i)
          Require(static_cast<uint8_t>(parts.host.text[i]) < 0x80);
      }
      Mem_FreeBuffer(out);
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
