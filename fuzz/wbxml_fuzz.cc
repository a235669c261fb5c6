// The WBXML parser over random and mutated documents fed in random chunks
// with random budgets, tolerant or not, under a token table that knows
// every tag and attribute token of page 0 and answers every hook (owned
// texts included). Traps when a parse does not end, when final input ends in
// anything but 2, 3 or 8, when element events do not nest, or when
// endDocument comes twice or after a fatal error.
//
// Input: byte 0 bit 0 ignore-grammer-error, bit 1 budget 0, bit 2 the table
// leaves its optional hooks empty; byte 1 the chunk-size seed; the rest is
// the document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "markup/wbxml_parser.h"

namespace {

struct Checker {
  int depth = 0;
  int end_documents = 0;
  int fatal = 0;
};

Checker* Of(HandlerRef* ref) { return static_cast<Checker*>(ref->context); }

void Touch(const uint8_t* bytes, intptr_t length) {
  volatile uint8_t sink = 0;
  for (intptr_t k = 0; k < length; ++k) sink = sink ^ bytes[k];
}

int StartElement(HandlerRef* ref, const SaxText*, const SaxText* local, const SaxText*,
                 SaxAttributes* attributes) {
  Touch(local->bytes, local->length);
  Xml_AttrLock(attributes);
  for (int32_t i = 0; i < Xml_AttrCount(attributes); ++i) {
    for (int which = 0; which < 3; ++which) {
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      if (!Xml_AttrGet(attributes, i, &bytes, &length, which)) std::abort();
      Touch(bytes, length);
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
  Touch(text, length);
  return 0;
}
int Pi(HandlerRef*, const SaxText* target, const SaxText* data) {
  Touch(target->bytes, target->length);
  Touch(data->bytes, data->length);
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

const ContentHandler kContent = {nullptr,    nullptr,    EndDocument, StartElement,
                                 EndElement, Characters, Characters,  Pi,
                                 nullptr,    nullptr,    nullptr,     nullptr};
const ErrorHandler kError = {nullptr, nullptr, nullptr, Fatal};

const char* const kNames[] = {"a", "bb", "ccc", "dddd"};
WbxmlText Constant(int32_t n) {
  const char* text = kNames[n & 3];
  return WbxmlText{-1, reinterpret_cast<const uint8_t*>(text), intptr_t(strlen(text)), 0};
}
WbxmlText Owned(const uint8_t* bytes, intptr_t length) {
  auto* copy = new uint8_t[size_t(length) + 1];
  if (length > 0) memcpy(copy, bytes, size_t(length));
  return WbxmlText{-1, copy, length, 1};
}

int Select(WbxmlTokenPair*, const uint8_t*, int32_t) { return 1; }
int ElementName(WbxmlTokenPair*, WbxmlQuery* query) {
  if (query->page != 0) return 0;
  query->text1 = Constant(query->value);
  return 1;
}
int AttributeStart(WbxmlTokenPair*, WbxmlQuery* query) {
  if (query->page != 0) return 0;
  query->text1 = Constant(query->value);
  query->text2 = Constant(query->value >> 2);
  return 1;
}
int AttributeValue(WbxmlTokenPair*, WbxmlQuery* query) {
  query->text1 = Constant(query->value);
  return query->page == 0;
}
int Extension(WbxmlTokenPair*, WbxmlQuery* query) {
  query->text1 = Owned(query->ext_bytes, query->ext_length);
  return 0;
}
int ContentExtension(WbxmlTokenPair*, SaxParser*, WbxmlQuery* query) {
  Touch(query->ext_bytes, query->ext_length);
  return 0;
}
int String(WbxmlTokenPair*, WbxmlQuery* query) {
  query->text1 = Owned(query->string_bytes, query->string_length);
  return 0;
}
int Opaque(WbxmlTokenPair*, WbxmlQuery* query) {
  query->text1 = Owned(query->opaque_bytes, query->opaque_length);
  return 0;
}

const WbxmlTokenFuncs kFull = {nullptr,   Select, ElementName, AttributeStart, AttributeValue,
                               Extension, ContentExtension, String, String, nullptr, Opaque};
const WbxmlTokenFuncs kBare = {nullptr, Select,  ElementName, AttributeStart, AttributeValue,
                               nullptr, nullptr, nullptr,     nullptr,        nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  static FilterClass decoder_class = [] {
    FilterClass c{};
    Xml_WbxmlConverterInit(&c);
    return c;
  }();
  SaxTokenSource source;
  Xml_InitWbxmlTokenSource(&source, &decoder_class);
  WbxmlTokenPair pair;
  Xml_SetWbxmlTokenFuncs(&pair, (data[0] & 4) ? &kBare : &kFull, nullptr);
  SaxParser parser{};
  if (!Xml_InitWbxmlParser(&parser, &source, &pair, nullptr)) return 0;
  Checker checker;
  HandlerRef content{&kContent, &checker}, error{&kError, &checker};
  parser.content_handler = &content;
  parser.error_handler = &error;
  if (data[0] & 1) {
    std::string name = std::string(kSaxOwnFeaturePrefix) + "ignore-grammer-error";
    Xml_SetFeature(&parser, name.data(), int32_t(name.size()), 1);
  }
  int32_t budget = (data[0] & 2) ? 0 : -1;
  uint32_t seed = data[1];
  std::vector<uint8_t> bytes(data + 2, data + size);
  SaxInputSource input;
  Xml_InitInputSource(&input, bytes.data(), 0, 0, 0);
  int32_t end = 0;
  int result = SAX_AGAIN;
  size_t calls = 0;
  while (result == SAX_AGAIN) {
    seed = seed * 1103515245u + 12345u;
    end += 1 + int32_t((seed >> 16) % 32);
    int final = end >= int32_t(bytes.size());
    if (final) end = int32_t(bytes.size());
    Xml_SetInputData(&input, bytes.data(), end, final);
    for (;;) {
      ByteWindow* window = Strm_SourceWindow(&input.pipe);
      int32_t read = window->read;
      uint32_t state = parser.state;
      result = Xml_Parse(&parser, &input, budget);
      if (++calls > 8 * bytes.size() + 64) std::abort();
      if (result != SAX_AGAIN) break;
      if (window->read == read && parser.state == state) {
        if (final) std::abort();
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
