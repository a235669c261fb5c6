// The SAX parser over random and mutated XML fed in random chunks with
// random budgets, tolerant or not. Traps when a parse does not end (a call
// that makes no progress on final input), when final input ends in anything
// but 2, 3 or 8, when element events do not nest, when endDocument comes
// twice or after a fatal error, or when an attribute span leaves its list.
//
// Input: byte 0 bits 0-1 the features (1 ignore-grammer-error, 2
// permit-invalid-reference), bit 2 budget 0 (one token a call), bits 3-4
// the input's charset (UTF-8, ISO-8859-1, Shift_JIS, UTF-16BE); byte 1 the
// chunk-size seed; the rest is the document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/sax_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  static MarkupTokenizerClass tokenizer_class = [] {
    MarkupTokenizerClass c{};
    Xml_TokenizerInitXml(&c);
    return c;
  }();
  SaxTokenSource source;
  Xml_InitTokenSource(&source, &tokenizer_class.base);
  SaxParser parser{};
  if (!Xml_InitParser(&parser, &source, nullptr)) return 0;
  std::string own = kSaxOwnFeaturePrefix;
  if (data[0] & 1)
    Xml_SetFeature(&parser, (own + "ignore-grammer-error").c_str(),
                   int32_t(own.size() + 20), 1);
  if (data[0] & 2)
    Xml_SetFeature(&parser, (own + "permit-invalid-reference").c_str(),
                   int32_t(own.size() + 24), 1);
  int32_t budget = (data[0] & 4) ? 0 : -1;
  static const int32_t kCharsets[] = {31, 4, 1, 32};
  std::vector<uint8_t> bytes(data + 2, data + size);
  sax_fuzz::Feed(&parser, &bytes, data[1], 64, budget, kCharsets[(data[0] >> 3) & 3]);
  Xml_TermParser(&parser);
  return 0;
}
