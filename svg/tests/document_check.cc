/*
 * Turns the text of one SVG document into a row of values per element, and a row into a
 * tab-separated line. The test builder parses and sets up the text; its element tallies are then
 * walked in order, and the outline of each shape is first scanned for percentages and arcs, then
 * handed to the rasteriser for its bounds. One draw item with an identity matrix serves all
 * shapes, so the bounds stay in user space. The rows copy their strings and can outlive the
 * document, which goes with the builder.
 */
#include "svg/tests/document_check.h"

#include <cstdio>

#include "svg/raster/context.h"
#include "svg/setup.h"
#include "svg/shapes.h"
#include "svg/tests/svg_test_builder.h"

namespace {

std::string IdOf(SvgDocument* document, CellRef element) {
  int32_t offset = 0, length = 0;
  if (!Svg_FindAttr(document, element, SVG_AT_ID, &offset, &length)) return "";
  return std::string(Doc_TextBase(&document->tree) + offset, size_t(length));
}

bool HasPercent(SvgDocument* document, const GeoPathRange& range, bool* arcs) {
  bool percent = false;
  *arcs = false;
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, &document->geometry, &range);
  // Both answers need the whole outline, so the walk goes on after the first percentage or arc.
  // Percentages are marked by bits in the relative field, not by a kind of their own.
  while (Geo_CursorNext(&cursor)) {
    if (Geo_CursorCommand(&cursor)->relative &
        (SVG_SHAPE_PERCENT_X | SVG_SHAPE_PERCENT_Y | SVG_SHAPE_PERCENT_RADIUS)) {
      percent = true;
    }
    if (Geo_CursorCommand(&cursor)->kind == GEO_ARC) *arcs = true;
  }
  Geo_CursorEnd(&cursor);
  return percent;
}

}  // namespace

bool SvgCheck_Document(const std::string& text, std::vector<SvgCheckLine>* out, int* parse_result) {
  SvgTestDocument builder;
  if (!builder.Build(text)) return false;
  *parse_result = builder.parse_result();
  SvgDocument* document = builder.document();
  RasterContext context;
  // A failed context also answers false, by now with *parse_result set and no rows added.
  if (!Ras_ContextInit(&context)) return false;
  RasterDrawItem item;
  Ras_ItemInit(&context, &item);
  GeoMatrix identity;
  Geo_MatrixIdentity(&identity);
  item.matrix = &identity;
  Ras_SpecSetNone(&item, RAS_FILL);
  Ras_SpecSetNone(&item, RAS_STROKE);
  int32_t index = 0;
  for (const SvgElementTally& element : builder.elements()) {
    SvgCheckLine line{};
    line.index = index++;
    NameText name;
    Svg_ElementNameText(Svg_ElementAt(document, element.element)->dom.name.word, &name);
    line.name.assign(name.text, size_t(name.length));
    line.id = IdOf(document, element.element);
    line.category = Svg_NodeCategory(document, element.element);
    line.condition = Svg_ElementCondition(document, element.element);
    line.malformed = element.tally.malformed;
    line.clamped = element.tally.out_of_range;
    line.setup_result = element.result;
    // Stays -5 for elements that are not shapes and for outlines with a count of 0 or less;
    // SvgCheck_Format then prints "-".
    line.bounds_result = -5;
    if (line.category == SVG_CATEGORY_SHAPE) {
      GeoPathRange range = Svg_ElementOutline(document, element.element);
      if (range.count > 0) {
        bool arcs = false;
        line.percent = HasPercent(document, range, &arcs);
        int32_t id = Svg_NodeElementId(document, element.element);
        // Only arcs that come from path data set the flag; an arc in the outline of any other
        // shape leaves it comparable.
        line.arcs = arcs && (id == SVG_EL_PATH || id == SVG_EL_GLYPH || id == SVG_EL_MISSING_GLYPH);
        Rect bounds{};
        line.bounds_result = Ras_ShapeBounds(&item, &document->geometry, &range, &bounds);
        line.x0 = bounds.x;
        line.y0 = bounds.y;
        line.x1 = bounds.x + bounds.width;
        line.y1 = bounds.y + bounds.height;
      }
    }
    out->push_back(line);
  }
  Ras_ItemTerm(&item);
  Ras_ContextTerm(&context);
  return true;
}

std::string SvgCheck_Format(const SvgCheckLine& line) {
  char bounds[96] = "-";
  if (line.bounds_result == 0) {
    std::snprintf(bounds, sizeof bounds, "%d %d %d %d%s", line.x0, line.y0, line.x1, line.y1,
                  line.percent ? " %"
                  : line.arcs  ? " arcs"
                               : "");
  } else if (line.bounds_result != -5) {
    std::snprintf(bounds, sizeof bounds, "error %d", line.bounds_result);
  }
  char text[512];
  // setup_result has no column here, so a caller that needs it must read the row itself. Lines are
  // cut at 511 characters.
  std::snprintf(text, sizeof text, "%d\t%s\t%s\t%d\t%d\t%d\t%d\t%s", line.index, line.name.c_str(),
                line.id.empty() ? "-" : line.id.c_str(), line.category, line.condition,
                line.malformed, line.clamped, bounds);
  return text;
}
