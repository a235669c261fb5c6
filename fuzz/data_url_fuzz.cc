// Parses arbitrary text as a data: URL and decodes it: the spans lie inside
// the text in order, measuring gives exactly what decoding writes, and a
// small buffer is never overrun.
#include <cstdint>
#include <vector>

#include "fuzz/net_fuzz_support.h"
#include "net/data_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpNetFuzzHeap() || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  const auto* text = reinterpret_cast<const char*>(data);
  const int32_t length = int32_t(size);
  DataUrlParts parts;
  int32_t encoding = 0;
  const int ok = Url_ParseDataUrl(text, length, &parts, &encoding);
  Require(encoding == DATA_URL_BASE64 || encoding == DATA_URL_PERCENT);
  if (!ok) return 0;
  const DataUrlSpan* spans[] = {&parts.scheme, &parts.media_type, &parts.parameters, &parts.data};
  const char* at = text;
  for (const DataUrlSpan* s : spans) {
    Require(s->length >= 0 && s->text >= at && s->text + s->length <= text + length);
    at = s->text + s->length;
  }
  Require(parts.data.text + parts.data.length == text + length);
  const int32_t measured = Load_DecodeDataUrl(&parts, encoding, nullptr, 0);
  Require(measured >= 0 && measured <= parts.data.length);
  std::vector<char> out(size_t(measured) + 1);
  Require(Load_DecodeDataUrl(&parts, encoding, out.data(), measured) == measured);
  // Half the room: decoding stops at it.
  std::vector<char> half(size_t(measured / 2) + 1);
  Require(Load_DecodeDataUrl(&parts, encoding, half.data(), measured / 2) <= measured / 2);
  return 0;
}
