/*
 * Parses one attribute value with the grammar its kind names and reports the outcome in a
 * ValueCheck. CheckSvgValue trims the text, answers "inherit" for presentation properties, then
 * picks the parser. Path data and length lists go through WithPath, which fills a temporary path
 * and counts what was stored; for path data PathEndPoints then walks that path and records
 * absolute end points with their error bounds. Most kinds describe what was read only after
 * SVG_DONE, while style gives its declaration count either way.
 */
#include "svg/tests/value_check.h"

#include <cstdio>

#include "base/bytes.h"
#include "svg/grammar.h"
#include "svg/raster/path.h"
#include "svg/raster/results.h"

namespace {

// Fx8 counts 1/256ths, so 384 becomes 1.5.
double D(Fx8 v) { return v / 256.0; }

std::string Format(const char* format, double a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

// The end points of a path's segments as a reader of the path data sees
// them, each with the truncation loss its coordinates may carry: an
// absolute coordinate carries one number's, a relative one adds its own to
// the current point's.
void PathEndPoints(GeoPath* path, const GeoPathRange* range, ValueCheck* check) {
  // These persist across commands: relative coordinates, one-axis lines and closepath all build on
  // what earlier commands left here.
  double x = 0, y = 0, start_x = 0, start_y = 0;
  double ex = 0, ey = 0, start_ex = 0, start_ey = 0;  // losses
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  auto emit = [&] {
    check->numbers.push_back(x);
    check->numbers.push_back(y);
    check->tolerances.push_back(ex);
    check->tolerances.push_back(ey);
  };
  // For "m1 1l2 2" the second x is 3 with a loss of two kSvgNumberLoss; an absolute coordinate
  // would drop it back to one.
  auto coordinate = [](double* v, double* e, Fx8 value, bool relative) {
    *v = relative ? *v + D(value) : D(value);
    *e = relative ? *e + kSvgNumberLoss : kSvgNumberLoss;
  };
  while (Geo_CursorNext(&cursor)) {
    const GeoPathCommand* c = Geo_CursorCommand(&cursor);
    const Fx8* v = Geo_CursorValues(&cursor);
    const bool rel = c->relative & 1;
    // The defaults fit commands made of plain x, y pairs, such as moveto. An index of -1 marks an
    // axis the command leaves alone, value and loss alike.
    int32_t group = 2, xi = 0, yi = 1;  // values per segment, end point index
    switch (c->kind) {
      case GEO_CLOSEPATH:
        // Closing returns to the subpath's start with the loss that point had, and counts as a
        // segment. The continue moves the while loop on, skipping the value loop below.
        x = start_x, y = start_y, ex = start_ex, ey = start_ey;
        emit();
        continue;
      case GEO_HLINETO:
        group = 1, yi = -1;
        break;
      case GEO_VLINETO:
        group = 1, xi = -1, yi = 0;
        break;
      case GEO_CURVETO:
        group = 6, xi = 4, yi = 5;
        break;
      case GEO_SMOOTH_CURVETO:
      case GEO_QUADTO:
        group = 4, xi = 2, yi = 3;
        break;
      case GEO_ARC:
        group = 7, xi = 5, yi = 6;
        break;
      default:
        break;
    }
    // One command may hold several segments: a curve with 12 values runs at i = 0 and i = 6 and
    // gives two end points. A remainder shorter than a group is not read.
    for (int32_t i = 0; i + group <= c->value_count; i += group) {
      if (xi >= 0) coordinate(&x, &ex, v[i + xi], rel);
      if (yi >= 0) coordinate(&y, &ey, v[i + yi], rel);
      // Only the first pair of a moveto opens a subpath; later pairs are implicit lines. In "M1 1
      // 5 5z" the close goes back to 1,1. This must follow the coordinate calls, which have made
      // the point absolute by then.
      if (c->kind == GEO_MOVETO && i == 0) start_x = x, start_y = y, start_ex = ex, start_ey = ey;
      emit();
    }
  }
  Geo_CursorEnd(&cursor);
}

// Parses into a fresh path with a list parser; a first command may be given.
template <typename Parser>
int WithPath(const std::string& value, Parser parser, int first_kind, ValueCheck* check,
             bool end_points) {
  GeoPath path;
  if (!Geo_PathInit(&path)) return SVG_NO_MEMORY;
  GeoPathRange range;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path, &range);
  // A negative first_kind adds nothing, as path data names its own commands; a bare list of
  // numbers gets one command up front to hold them.
  int result = first_kind >= 0 ? Geo_WriterAddCommand(&writer, first_kind, 0) : SVG_DONE;
  if (result == SVG_DONE)
    result = parser(value.data(), static_cast<int32_t>(value.size()), &writer, &check->clamps);
  // Runs after a failed parse as well, and before range is read below.
  Geo_WriterEnd(&writer);
  if (result == SVG_DONE) {
    // The number count covers the whole path. It matches range because the path is fresh and holds
    // this one value.
    check->output = std::to_string(range.count) + " commands, " +
                    std::to_string(Geo_PathValueCount(&path)) + " numbers";
    if (end_points) PathEndPoints(&path, &range, check);
  }
  // Has to come after PathEndPoints, whose cursor reads the path.
  Geo_PathFree(&path);
  return result;
}

void AddColor(SvgColor color, ValueCheck* check) {
  char text[16];
  // The width of six is a minimum: a colour with its top byte set prints up to eight digits, which
  // still fit, while numbers takes the low three bytes. 0xFF8000 gives "#ff8000" and 255, 128, 0.
  std::snprintf(text, sizeof text, "#%06x", color);
  check->output = text;
  check->numbers = {double((color >> 16) & 0xFF), double((color >> 8) & 0xFF),
                    double(color & 0xFF)};
}

}  // namespace

ValueCheck CheckSvgValue(const std::string& kind, const std::string& raw) {
  ValueCheck check;
  const char* text = raw.data();
  int32_t length = static_cast<int32_t>(raw.size());
  // Narrows the span in place: text still points into raw, and trimmed space may follow its end,
  // so the parsers need length too.
  Str_SpanTrimSpace(&text, &length);
  const std::string value(text, length);
  // Presentation properties take "inherit" before their grammar, as the
  // attribute readers do: the property keeps its initial value.
  if ((kind == "color" || kind == "paint" || kind == "plength") && value == "inherit") {
    // result keeps its default 0, so this counts as a success without numbers.
    check.output = "inherit";
    return check;
  }
  if (kind == "path") {
    check.result = WithPath(value, Svg_ParsePathData, -1, &check, true);
  } else if (kind == "transform") {
    GeoMatrix m;
    check.result = Svg_ParseTransformMatrix(text, length, &m, &check.clamps);
    if (check.result == SVG_DONE) {
      // SVG's matrix(a, b, c, d, e, f) is stored {a, c, e, b, d, f}.
      const double k = 65536.0;
      // The entries are 16.16 fixed point, 65536 being 1. "translate(10, 20)" reads as "1 0 0 1 10
      // 20".
      check.numbers = {m.m00 / k, m.m10 / k, m.m01 / k, m.m11 / k, m.m02 / k, m.m12 / k};
      for (double n : check.numbers) check.output += Format(check.output.empty() ? "%g" : " %g", n);
    }
  } else if (kind == "points") {
    check.result = WithPath(value, Svg_ParseLengthList, GEO_MOVETO, &check, false);
  } else if (kind == "coords") {
    check.result = WithPath(value, Svg_ParseLengthList, GEO_NUMBERS, &check, false);
  } else if (kind == "length" || kind == "plength") {
    SvgLength l;
    check.result = Svg_ParseLength(text, length, &l, &check.clamps);
    if (check.result == SVG_DONE)
      check.output = Format("%g", D(l.value)) + " unit " + std::to_string(l.unit);
  } else if (kind == "color") {
    SvgColor color;
    check.result = Svg_ParseColor(text, length, &color, &check.clamps);
    if (check.result == SVG_DONE) AddColor(color, &check);
  } else if (kind == "paint") {
    SvgPaintDesc paint;
    check.result = Svg_ParsePaint(text, length, &paint, 1);
    // AddColor assigns output while the later parts append to it, so it must stay first. "none" is
    // reported when no part wrote anything.
    if (check.result == SVG_DONE) {
      if (paint.has_color) AddColor(paint.color, &check);
      if (paint.has_reference)
        check.output += " url " + std::string(paint.reference, paint.reference_length);
      if (paint.is_current_color) check.output += " currentColor";
      if (paint.is_inherit) check.output += " inherit";
      if (check.output.empty()) check.output = "none";
    }
  } else if (kind == "viewbox") {
    Fx8 box[4];
    check.result = Svg_ParseViewBox(text, length, box, &check.clamps);
    if (check.result == SVG_DONE) {
      for (Fx8 n : box) check.output += Format(check.output.empty() ? "%g" : " %g", D(n));
    }
  } else if (kind == "aspect") {
    SvgAspectRatio aspect;
    check.result = Svg_ParseAspectRatio(text, length, &aspect);
    if (check.result == SVG_DONE)
      check.output = "flags " + std::to_string(aspect.flags) + " align " +
                     std::to_string(aspect.align);
  } else if (kind == "style") {
    int declarations = 0;
    // The lambda captures nothing, so the count travels through the context pointer.
    check.result = Svg_ParseStyle(
        text, length,
        [](const char*, int32_t, const char*, int32_t, void* context) {
          ++*static_cast<int*>(context);
          return 0;
        },
        &declarations);
    // Set whatever the result, so a malformed style still shows how many declarations reached the
    // callback.
    check.output = std::to_string(declarations) + " declarations";
  } else {
    // result alone looks like a bad value of a known kind; known_kind is what tells the two apart.
    check.known_kind = false;
    check.result = SVG_MALFORMED;
  }
  return check;
}
