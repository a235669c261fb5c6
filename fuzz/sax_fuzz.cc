// The SAX parser over random and mutated XML fed in random chunks with
// random budgets, tolerant or not. Traps when a parse does not end (a call
// that makes no progress on final input), when final input ends in anything
// but 2, 3 or 8, when element events do not nest, when endDocument comes
// twice or after a fatal error, or when an attribute span leaves its list.
//
// Input: byte 0 bits 0-1 the features (1 ignore-grammer-error, 2
// permit-invalid-reference), bit 2 budget 0 (one token a call); byte 1 the
// chunk-size seed; the rest is the document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/sax_parser.h"

namespace {

struct Checker {
  int depth = 0;
  int end_documents = 0;
  int fatal = 0;
};

Checker* Of(HandlerRef* ref) { return static_cast<Checker*>(ref->context); }

int StartElement(HandlerRef* ref, const SaxText*, const SaxText* local, const SaxText*,
                 SaxAttributes* attributes) {
  if (local->length < 0) std::abort();
  Xml_AttrLock(attributes);
  for (int32_t i = 0; i < Xml_AttrCount(attributes); ++i) {
    for (int which = 0; which < 3; ++which) {
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      if (!Xml_AttrGet(attributes, i, &bytes, &length, which) || length < 0) std::abort();
      volatile uint8_t sink = 0;
      for (int32_t k = 0; k < length; ++k) sink = sink ^ bytes[k];
    }
  }
  Xml_AttrUnlock(attributes);
  ++Of(ref)->depth;
  return 0;
}
int EndElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*) {
  if (--Of(ref)->depth < 0) std::abort();
  return 0;
}
int Characters(HandlerRef*, const uint8_t* text, int32_t, int32_t length) {
  volatile uint8_t sink = 0;
  for (int32_t k = 0; k < length; ++k) sink = sink ^ text[k];
  return 0;
}
int EndDocument(HandlerRef* ref) {
  Checker* checker = Of(ref);
  if (checker->end_documents++ > 0 || checker->fatal || checker->depth != 0) std::abort();
  return 0;
}
int Fatal(HandlerRef* ref, const SaxException*) {
  Of(ref)->fatal = 1;
  return 0;
}

const ContentHandler kContent = {nullptr,    nullptr, EndDocument, StartElement,
                                 EndElement, Characters, Characters, nullptr,
                                 nullptr,    nullptr, nullptr,     nullptr};
const ErrorHandler kError = {nullptr, nullptr, nullptr, Fatal};

}  // namespace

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
  Checker checker;
  HandlerRef content{&kContent, &checker}, error{&kError, &checker};
  parser.content_handler = &content;
  parser.error_handler = &error;
  std::string own = kSaxOwnFeaturePrefix;
  if (data[0] & 1)
    Xml_SetFeature(&parser, (own + "ignore-grammer-error").c_str(),
                   int32_t(own.size() + 20), 1);
  if (data[0] & 2)
    Xml_SetFeature(&parser, (own + "permit-invalid-reference").c_str(),
                   int32_t(own.size() + 24), 1);
  int32_t budget = (data[0] & 4) ? 0 : -1;
  uint32_t seed = data[1];
  std::vector<uint8_t> bytes(data + 2, data + size);
  SaxInputSource input;
  Xml_InitInputSource(&input, bytes.data(), 0, 0, 0);
  int32_t end = 0;
  int result = SAX_AGAIN;
  size_t calls = 0;
  while (result == SAX_AGAIN) {
    seed = seed * 1103515245u + 12345u;
    end += 1 + int32_t((seed >> 16) % 64);
    int final = end >= int32_t(bytes.size());
    if (final) end = int32_t(bytes.size());
    Xml_SetInputData(&input, bytes.data(), end, final);
    for (;;) {
      ByteWindow* window = Strm_SourceWindow(&input.pipe);
      int32_t read = window->read;
      uint32_t state = parser.state;
      result = Xml_Parse(&parser, &input, budget);
      if (++calls > 8 * bytes.size() + 64) std::abort();  // no progress: a hang
      if (result != SAX_AGAIN) break;
      if (window->read == read && parser.state == state) {
        if (final) std::abort();  // final input must always move on
        break;
      }
    }
    if (final && result == SAX_AGAIN) std::abort();
  }
  if (result != SAX_FINISHED && result != SAX_NO_MEMORY && result != SAX_FATAL) std::abort();
  if (result == SAX_FINISHED && checker.end_documents != 1) std::abort();
  if (result == SAX_FATAL && checker.end_documents != 0) std::abort();
  Xml_TermInputSource(&input);
  Xml_TermParser(&parser);
  return 0;
}
