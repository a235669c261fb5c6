// Random spans through the attribute value parser for every element and
// attribute pair: byte 0 picks the element, bytes 1-2 the attribute, the
// rest is the value. The value is parsed trimmed (as the readers give it)
// and untrimmed; the answer is 0, -8 or -6, a list or path value that fails
// leaves its range void, and clamp counts stay within the value's bytes.
// The document holds a gradient and a pattern for url() paints to find.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/mem.h"
#include "svg/attr_types.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

SvgTestDocument* Document() {
  static SvgTestDocument* document = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    if (Mem_InitHeapOverRegions(&region, -1) == nullptr)
      return static_cast<SvgTestDocument*>(nullptr);
    auto* d = new SvgTestDocument;
    d->Build(
        "<svg xmlns='http://www.w3.org/2000/svg'><linearGradient id='g'/>"
        "<pattern id='p'/></svg>");
    return d;
  }();
  return document;
}

void Check(SvgDocument* document, int32_t element, int32_t attr, const char* text, int32_t length,
           bool trimmed) {
  SvgAttrInfo info;
  Require(Svg_GetAttrInfo(element, attr, &info) == 0);
  SvgValue value;
  value.words[0] = value.words[1] = 0x5A5A5A5A;
  int32_t clamps = 0;
  int result = trimmed ? Svg_ParseAttrSpan(document, attr, element, text, length, &value, &clamps)
                       : Svg_ParseAttrValue(document, &info, text, length, &value, &clamps);
  Require(result == 0 || result == SVG_MALFORMED || result == SVG_NO_MEMORY);
  Require(clamps >= 0 && clamps <= length);
  bool ranged =
      info.type == SVG_TYPE_COORDS || info.type == SVG_TYPE_DASHES || info.type == SVG_TYPE_PATH;
  if (result != 0 && ranged && value.words[0] != 0x5A5A5A5A) Require(value.range.count == -1);
  if (result == 0 && info.type == SVG_TYPE_TEXT && trimmed) {
    Require(value.words[1] == -1 ||
            (value.words[0] >= 0 && value.words[0] + value.words[1] <= length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  SvgTestDocument* builder = Document();
  if (builder == nullptr) return 0;
  SvgDocument* document = builder->document();
  int32_t element = data[0] % kSvgElementCount;
  int32_t attr = int32_t((data[1] | (data[2] << 8)) % kSvgAttrCount);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  Check(document, element, attr, text.data(), int32_t(text.size()), true);
  Check(document, element, attr, text.data(), int32_t(text.size()), false);
  // The geometry store only grows here: start afresh now and then.
  if (Geo_PathCommandCount(&document->geometry) > 100000) {
    Geo_PathFree(&document->geometry);
    Geo_PathInit(&document->geometry);
  }
  return 0;
}
