// SVG text through the test builder: every element made and set up at its
// start tag, then the document's readers over every element (viewport, box,
// gradient and stop attributes, white-space mode, conditions, titles, zoom
// and pan, size). No crash, no read outside the text; set-up answers 0, -6
// or -8 and the tallies stay within the bytes of the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "svg/raster/results.h"
#include "svg/setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Ready() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16 || !Ready()) return 0;
  SvgTestDocument builder;
  if (!builder.Build(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  SvgDocument* document = builder.document();
  Require(builder.tally().malformed >= 0 && size_t(builder.tally().malformed) <= size + 1);
  Require(builder.tally().out_of_range >= 0 && size_t(builder.tally().out_of_range) <= size);
  for (const SvgElementTally& element : builder.elements()) {
    Require(element.result == 0 || element.result == SVG_MALFORMED ||
            element.result == SVG_NO_MEMORY);
    CellRef e = element.element;
    SvgParseTally tally;
    Svg_TallyClear(&tally);
    SvgViewportAttrs viewport;
    Require(Svg_ReadViewportAttrs(document, e, &viewport, &tally) == 0);
    SvgBoxGeom box;
    Svg_ReadBoxGeom(document, e, &box, &tally);
    SvgGradientAttrs gradient;
    Svg_ReadGradientAttrs(document, e, &gradient, &tally);
    SvgColor color;
    Fx16 offset;
    Fx8 opacity;
    int stop = Svg_ReadStop(document, e, &color, &offset, &opacity, &tally);
    Require(stop == 0 || stop == SVG_MALFORMED);
    int32_t mode = Svg_XmlSpaceMode(document, e);
    Require(mode >= 0 && mode <= 3);
    Svg_ExternalResourcesRequired(document, e);
    Require(Svg_ElementCondition(document, e) == 0 || Svg_ElementCondition(document, e) == 1);
    int32_t index = 0;
    Svg_StopIndex(document, e, &index);
    Svg_StopCount(document, e);
  }
  StrBuf title = nullptr;
  int result = Svg_GetDocumentTitle(document, &title);
  Require(result == 0 || result == SVG_ABSENT || result == SVG_NO_MEMORY);
  if (title != nullptr) Mem_FreeBuffer(title);
  Svg_GetZoomAndPan(document);
  SvgLength width, height;
  Svg_GetDocumentSize(document, &width, &height);
  return 0;
}
