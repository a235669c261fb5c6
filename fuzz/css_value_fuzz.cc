// The value parsers: the first byte picks a property (any name of the
// property dictionary, shorthands included), the rest is its value text,
// read through the property's parser and through the single-value parser.
#include "fuzz/css_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  uint8_t pick = size ? data[0] : 0;
  env.flags = (pick & 0x80) ? static_cast<uint32_t>(CSS_ENV_STRICT) : 0u;
  CssParser parser;
  Require(Css_OpenParser(&parser, &env, nullptr) == 1);
  const char* text = size ? reinterpret_cast<const char*>(data) + 1 : "";
  const char* end = text + (size ? size - 1 : 0);
  int32_t index = pick % kCssPropertyCount;
  parser.origin = CSS_ORIGIN_AUTHOR;
  parser.order = Css_InitSpecificity(CSS_ORIGIN_AUTHOR);
  for (int pass = 0; pass < 3; ++pass) {
    parser.start = parser.pos = text;
    parser.end = end;
    CssDeclList list = {nullptr, nullptr};
    if (pass == 0) {
      CssPropertyParseFn parse = env.parsers[index] ? env.parsers[index] : Css_ParseSingleValue;
      parse(&parser, index, &list);
    } else if (pass == 1) {
      DeclRecordBuffer value;
      if (Css_ParseValue(&parser, &value, index, 1)) Css_ReleaseValue(&value);
    } else {
      while (parser.pos < parser.end) {
        const char* before = parser.pos;
        Css_ParseDeclaration(&parser, &list);
        if (parser.pos == before) ++parser.pos;
      }
    }
    Require(parser.pos >= text && parser.pos <= end);
    for (const CssDeclaration* d = list.first; d; d = d->next) {
      Require(d->property->property < CSS_PROPERTY_COUNT);
      Require(!d->value || d->value->value.record.property == d->property->property);
    }
  }
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
  return 0;
}
