// Markup text expansion and the text detectors over arbitrary input. The
// first byte picks the flags and the source charset. Checks: the measure
// bounds the write; the multiplexer's tokens cover the text exactly, in
// order, whether it comes whole or in two pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/mem.h"
#include "base/text_build.h"
#include "base/text_detect.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Skips byte 0 unchecked and takes letters, digits and '#' up to index 39. For "&amp;" the name
// length is 3 and the total 5; without the semicolon the total is 4. The name points into the
// input, and a lone first byte returns 0.
int ScanReference(const uint8_t* bytes, int32_t n, int32_t, CsReference* out) {
  int32_t i = 1;
  while (i < n && i < 40 && (Str_IsAlnum(bytes[i]) || bytes[i] == '#')) ++i;
  if (i == 1) return 0;
  out->name = reinterpret_cast<const char*>(bytes + 1);
  out->name_length = i - 1;
  out->semicolon = i < n && bytes[i] == ';';
  out->length = i + out->semicolon;
  return 1;
}

// Knows a single name, so other references go down the converter's path for unknown names.
int Named(const char* name, int32_t n, uint32_t* code) {
  if (!Str_SpanEqualsCStr(name, n, "amp")) return 0;
  *code = '&';
  return 1;
}

struct Collected {
  PipeSink sink;     // first: the writer receives it
  std::string text;  // the tokens' bytes, joined
};

int Collect(PipeSink* sink, const FilterToken* token, void*) {
  // The cast is valid only while sink is the first member of Collected. Appending by length keeps
  // zero bytes.
  reinterpret_cast<Collected*>(sink)->text.append(reinterpret_cast<const char*>(token->data),
                                                  size_t(token->length));
  return 0;
}

// Pushes the text through a new filter and returns the joined tokens, which the caller compares
// with the input. The text is taken by value because the source wants a writable pointer.
std::string RunDetectors(const KeyValueFilterClass* cls, std::string text, int32_t charset,
                         size_t cut) {
  Filter* filter = Strm_NewFilter(&cls->base);
  Check(filter != nullptr);
  SinkWriter writer;
  Strm_InitWriter(&writer, Collect);
  Collected collected;
  Strm_InitSink(&collected.sink, &writer);
  Pump pump;
  Strm_InitPump(&pump, filter, &collected.sink, nullptr);
  auto* data = reinterpret_cast<uint8_t*>(text.data());
  PipeSource source;
  // The last argument marks the end of input. It is set only when the cut leaves nothing over, so
  // otherwise the filter must hold back an unfinished match.
  Strm_InitSource(&source, data, int32_t(cut), charset, cut == text.size());
  int r = Strm_RunPump(&pump, &source, -1);
  Check(r != STRM_PUMP_ERROR);
  if (cut < text.size()) {
    // The second call passes the same start and the full length, not just the remaining bytes, and
    // now marks the end.
    Strm_SetSourceData(&source, data, int32_t(text.size()), 1);
    r = Strm_RunPump(&pump, &source, -1);
    Check(r == STRM_PUMP_DONE);
  }
  Strm_DeleteFilter(filter);
  return collected.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 256 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Check(base != nullptr);
  if (size < 2 || size > 4096) return 0;
  // Twelve flag bits: byte 0 supplies the upper eight and the low half of byte 1 the rest, so 0xAB
  // and 0x93 give 0xAB3.
  uint32_t flags = uint32_t(data[0]) << 4 | (data[1] & 0xF);
  const int32_t charsets[4] = {CS_UTF8, CS_SHIFT_JIS, CS_ISO_8859_1, CS_UCS2_BE};
  // Bits 6 and 7 choose the source and bits 4 and 5 the target: 0x93 reads ISO 8859-1 and writes
  // ISO-2022-JP.
  int32_t source_charset = charsets[data[1] >> 6];
  const uint8_t* text = data + 2;
  int32_t n = int32_t(size - 2);

  Cs_SetMarkupScanner(ScanReference, Named);
  TextOptions options;
  Cs_InitTextOptions(&options, nullptr);
  TextConverter converter;
  Cs_InitTextConverter(&converter, &options, nullptr);
  const int32_t targets[4] = {CS_UTF8, CS_ISO_2022_JP, CS_SHIFT_JIS, CS_UCS2_LE};
  int32_t target = targets[(data[1] >> 4) & 3];
  // A null output only measures. The later write repeats the same arguments, or the two lengths
  // could not be compared.
  int32_t measured = Cs_ExpandText(&converter, nullptr, text, n, target, source_charset, flags);
  Check(measured >= 0 || measured == CS_TEXT_FAILED);
  if (measured >= 0) {
    // At least one byte, because an empty vector may hand out a null pointer, which would ask for
    // measuring again.
    std::vector<uint8_t> out(size_t(measured > 0 ? measured : 1));
    int32_t written = Cs_ExpandText(&converter, out.data(), text, n, target, source_charset, flags);
    Check(written >= 0 && written <= measured);
  }

  KeyValueFilterClass mux;
  Check(Strm_InitKeyValueFilter(&mux) == 1);
  UrlDetectorClass url;
  Strm_InitUrlDetector(&url);
  PhoneDetectorClass phone;
  Strm_InitPhoneDetector(&phone);
  // Both detectors are locals that the multiplexer refers to, so they have to live until its last
  // run.
  Check(Strm_RegisterMatcher(&mux, 1, &url.base, 1) &&
        Strm_RegisterMatcher(&mux, 2, &phone.base, 2));
  std::string whole(reinterpret_cast<const char*>(text), size_t(n));
  // The detectors get UTF-8 in place of UCS-2, with the bytes themselves unchanged.
  int32_t charset = source_charset == CS_UCS2_BE ? CS_UTF8 : source_charset;
  Check(RunDetectors(&mux, whole, charset, whole.size()) == whole);
  // The cut runs from 0 to the full size: 25 with 10 bytes gives 25 % 11 = 3. At 0 the first run
  // sees an empty, unfinished source.
  Check(RunDetectors(&mux, whole, charset, data[0] % (whole.size() + 1)) == whole);
  Strm_TermKeyValueFilter(&mux);
  return 0;
}
