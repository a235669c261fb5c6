// The WBXML parser over random and mutated documents fed in random chunks
// with random budgets, tolerant or not, under a token table that knows
// every tag and attribute token of page 0 and answers every hook (owned
// texts included). Traps when a parse does not end, when final input ends in
// anything but 2, 3 or 8, when element events do not nest, or when
// endDocument comes twice or after a fatal error.
//
// Input: byte 0 bit 0 ignore-grammer-error, bit 1 budget 0, bit 2 the table
// leaves its optional hooks empty, bits 3-4 the target charset (the
// document's, UTF-8, ISO-8859-1, UTF-16LE); byte 1 the chunk-size seed; the
// rest is the document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/sax_fuzz_support.h"
#include "markup/wbxml_parser.h"

namespace {

using sax_fuzz::Touch;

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
  if (data[0] & 1) {
    std::string name = std::string(kSaxOwnFeaturePrefix) + "ignore-grammer-error";
    Xml_SetFeature(&parser, name.data(), int32_t(name.size()), 1);
  }
  static const int32_t kTargets[] = {-1, 31, 4, 33};
  Xml_SetWbxmlTargetCharset(&parser, kTargets[(data[0] >> 3) & 3]);
  int32_t budget = (data[0] & 2) ? 0 : -1;
  std::vector<uint8_t> bytes(data + 2, data + size);
  sax_fuzz::Feed(&parser, &bytes, data[1], 32, budget);
  Xml_TermParser(&parser);
  return 0;
}
