/*
 * Turns the length records of the basic shapes into command ranges of a GeoPath, with numbers in
 * Fx8, where 256 is 1.0. One pass appends the commands with room for their values, a second walks
 * the finished range and fills in the numbers, and ToPath runs both with the range ended in
 * between. The passes agree through the order of the commands and their value counts, so a shape's
 * skeleton and its value rows must change together. Circles become ellipse records and share that
 * code.
 */
#include "svg/shapes.h"

#include <initializer_list>

#include "svg/raster/fixed.h"
#include "svg/raster/results.h"

namespace {

constexpr Fx8 kFlagOn = 256;  // an arc flag of 1, stored as Fx8

// One command to append: values is how many Fx8 numbers it takes, and flags is the full word of
// SVG_SHAPE bits, not the relative bit alone.
struct Skeleton {
  uint16_t kind;
  uint16_t flags;
  int32_t values;
};

// A length in another unit, or unset, adds no bit: x = 50% with y = 10 gives 2.
uint16_t PercentFlags(const SvgLength& x, const SvgLength& y) {
  return static_cast<uint16_t>((x.unit == SVG_UNIT_PERCENT ? SVG_SHAPE_PERCENT_X : 0) |
                               (y.unit == SVG_UNIT_PERCENT ? SVG_SHAPE_PERCENT_Y : 0));
}

Fx8 User(const SvgLength& length) { return Svg_LengthToUser(&length, nullptr); }

// Adds the commands and reserves their values; the flags go into the
// command word after the writer has stored the relative bit.
int WriteSkeleton(GeoPathWriter* writer, std::initializer_list<Skeleton> commands) {
  for (const Skeleton& s : commands) {
    int result = Geo_WriterAddCommand(writer, s.kind, s.flags & SVG_SHAPE_RELATIVE);
    if (result != SVG_DONE) return result;
    // Works on the command just added, the last in the array. The copy goes back before the values
    // are reserved, so it cannot overwrite what the reservation records about the command.
    GrowArray* array = &writer->path->commands;
    GeoPathCommand command;
    Coll_GrowArrayGet(array, array->count - 1, &command);
    command.relative = s.flags;
    Coll_GrowArraySet(array, array->count - 1, &command);
    result = Geo_WriterExtendValues(writer, s.values);
    if (result != SVG_DONE) return result;
  }
  return SVG_DONE;
}

// Fills the outline's commands in order with the given value rows. -8, and
// nothing written, when the range holds other commands or counts.
int WriteValues(GeoPath* path, const GeoPathRange* range,
                std::initializer_list<std::initializer_list<Fx8>> rows) {
  // The number of commands is compared here and each value count in the walk below, all before the
  // first write, so a mismatch leaves the old outline whole.
  if (range->count != static_cast<int32_t>(rows.size())) return SVG_MALFORMED;
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  int result = SVG_DONE;
  for (const auto& row : rows) {
    if (!Geo_CursorNext(&cursor) ||
        Geo_CursorCommand(&cursor)->value_count != static_cast<int32_t>(row.size())) {
      result = SVG_MALFORMED;
      // Leaves the loop and not the function, so that Geo_CursorEnd still closes the cursor.
      break;
    }
  }
  Geo_CursorEnd(&cursor);
  if (result != SVG_DONE) return result;
  // The second walk is known to match row for row, so the cursor's result needs no test. The empty
  // row of a closing command writes nothing.
  Geo_CursorBegin(&cursor, path, range);
  for (const auto& row : rows) {
    Geo_CursorNext(&cursor);
    Fx8* values = Geo_CursorValues(&cursor);
    for (Fx8 v : row) *values++ = v;
  }
  Geo_CursorEnd(&cursor);
  return SVG_DONE;
}

// The range has to be ended before the value step, which reads writer->range and compares its
// count with the shape's rows. It must therefore hold this shape's commands and no others.
template <typename Record, typename SkeletonFn, typename ValuesFn>
int ToPath(const Record* rec, GeoPathWriter* writer, SkeletonFn skeleton, ValuesFn values) {
  int result = skeleton(rec, writer);
  if (result != SVG_DONE) return result;
  Geo_WriterEndRange(writer);
  return values(rec, writer->path, writer->range);
}

// Ellipse values: rx and ry when set and not negative, else 0.
Fx8 Radius(const SvgLength& r) {
  if (r.unit == SVG_UNIT_UNSET) return 0;
  Fx8 v = User(r);
  return v < 0 ? 0 : v;
}

// The percent bits of the centre and of the radii sit on two separate moves; arc_flags lets the
// circle mark its radius on the arcs as well. An arc takes seven values: rx, ry, rotation,
// large-arc flag, sweep flag and the end point.
int EllipseSkeleton(const SvgEllipseGeom* rec, GeoPathWriter* writer, uint16_t arc_flags) {
  const uint16_t radius = SVG_SHAPE_RELATIVE | PercentFlags(rec->rx, rec->ry);
  return WriteSkeleton(writer, {{GEO_MOVETO, PercentFlags(rec->cx, rec->cy), 2},
                                {GEO_MOVETO, radius, 2},
                                {GEO_ARC, arc_flags, 7},
                                {GEO_ARC, arc_flags, 7},
                                {GEO_CLOSEPATH, 0, 0}});
}

// Star vertex k at 72 + 36 k degrees.
GeoPoint StarVertex(Fx8 cx, Fx8 cy, Fx8 radius, int k) {
  // The product is taken in Fx16 and brought back to Fx8 before the centre is added. k = 3 is 180
  // degrees, giving (cx - radius, cy); k = 9 asks for 396 degrees, past a full turn.
  Fx16 sine, cosine, x, y;
  Fx_SinCos(Fx_FromInt(72 + 36 * k), &sine, &cosine);
  Fx_Mul16(&x, Fx_8To16(radius), cosine);
  Fx_Mul16(&y, Fx_8To16(radius), sine);
  return {Fx_AddWrap(cx, Fx_16To8(x)), Fx_AddWrap(cy, Fx_16To8(y))};
}

}  // namespace

// ---- Rectangle ----

int Svg_RectSkeleton(const SvgRectGeom* rec, GeoPathWriter* writer) {
  // Square corners keep their arc commands, so every rectangle has the same ten commands and the
  // value step can refill an outline when the radii change.
  const uint16_t flags = SVG_SHAPE_RELATIVE | PercentFlags(rec->width, rec->height);
  return WriteSkeleton(writer, {{GEO_MOVETO, PercentFlags(rec->x, rec->y), 2},
                                {GEO_MOVETO, flags, 2},
                                {GEO_ARC, flags, 7},
                                {GEO_HLINETO, flags, 1},
                                {GEO_ARC, flags, 7},
                                {GEO_VLINETO, flags, 1},
                                {GEO_ARC, flags, 7},
                                {GEO_HLINETO, flags, 1},
                                {GEO_ARC, flags, 7},
                                {GEO_CLOSEPATH, 0, 0}});
}

int Svg_RectValues(const SvgRectGeom* rec, GeoPath* path, const GeoPathRange* range) {
  const Fx8 x = User(rec->x), y = User(rec->y);
  Fx8 width = User(rec->width), height = User(rec->height);
  Fx8 rx = User(rec->rx), ry = User(rec->ry);
  const bool rx_set = rec->rx.unit != SVG_UNIT_UNSET, ry_set = rec->ry.unit != SVG_UNIT_UNSET;
  // A single radius serves for both axes. The test is on the unit, so an explicit rx of 0 is not
  // replaced by ry.
  if (!rx_set && ry_set) rx = ry;
  if (rx_set && !ry_set) ry = rx;
  Fx8 flag = kFlagOn;
  if (rec->width.unit == SVG_UNIT_UNSET || rec->height.unit == SVG_UNIT_UNSET || width < 0 ||
      height < 0 || rx < 0 || ry < 0) {
    width = height = rx = ry = flag = 0;  // degenerate: nothing but the start point
  }
  // Each radius is held to half its side, after negative sizes are gone: width 20 with rx 15 gives
  // rx 10 and a straight edge w of 0.
  if (rx > width / 2) rx = width / 2;
  if (ry > height / 2) ry = height / 2;
  const Fx8 w = Fx_SubWrap(width, Fx_MulWrap(rx, 2)), h = Fx_SubWrap(height, Fx_MulWrap(ry, 2));
  // The second move starts the subpath at (x, y + ry), and the edges run clockwise from the top
  // left corner. The last arc ends at (x, y + ry + h), so the closing command draws the left edge.
  return WriteValues(path, range,
                     {{x, y},
                      {0, ry},
                      {rx, ry, 0, 0, flag, rx, -ry},
                      {w},
                      {rx, ry, 0, 0, flag, rx, ry},
                      {h},
                      {rx, ry, 0, 0, flag, -rx, ry},
                      {Fx_NegWrap(w)},
                      {rx, ry, 0, 0, flag, -rx, -ry},
                      {}});
}

int Svg_RectToPath(const SvgRectGeom* rec, GeoPathWriter* writer) {
  return ToPath(rec, writer, Svg_RectSkeleton, Svg_RectValues);
}

// ---- Ellipse and circle ----

int Svg_EllipseSkeleton(const SvgEllipseGeom* rec, GeoPathWriter* writer) {
  return EllipseSkeleton(rec, writer, SVG_SHAPE_RELATIVE);
}

int Svg_EllipseValues(const SvgEllipseGeom* rec, GeoPath* path, const GeoPathRange* range) {
  const Fx8 rx = Radius(rec->rx), ry = Radius(rec->ry);
  // With centre (50, 50) and both radii 10, the first arc is the quarter from (50, 40) to (60,
  // 50), and the second, with the large-arc flag on, the other three quarters back to (50, 40).
  // One arc could not do it, as an arc that ends where it starts draws nothing.
  return WriteValues(path, range,
                     {{User(rec->cx), User(rec->cy)},
                      {0, -ry},
                      {rx, ry, 0, 0, kFlagOn, rx, ry},
                      {rx, ry, 0, kFlagOn, kFlagOn, -rx, -ry},
                      {}});
}

int Svg_EllipseToPath(const SvgEllipseGeom* rec, GeoPathWriter* writer) {
  return ToPath(rec, writer, Svg_EllipseSkeleton, Svg_EllipseValues);
}

// The initialiser goes by position and depends on the ellipse's fields being in the order rx, ry,
// cx, cy.
void Svg_CircleToEllipse(const SvgCircleGeom* circle, SvgEllipseGeom* out) {
  *out = {circle->r, circle->r, circle->cx, circle->cy};
}

int Svg_CircleSkeleton(const SvgCircleGeom* rec, GeoPathWriter* writer) {
  SvgEllipseGeom ellipse;
  Svg_CircleToEllipse(rec, &ellipse);
  // A percentage r is marked twice: the move to the top gets both coordinate bits, as r stands for
  // rx and ry (flags 7), and the arcs get the radius bit (flags 9).
  const uint16_t arc = rec->r.unit == SVG_UNIT_PERCENT
                           ? SVG_SHAPE_RELATIVE | SVG_SHAPE_PERCENT_RADIUS
                           : SVG_SHAPE_RELATIVE;
  return EllipseSkeleton(&ellipse, writer, arc);
}

int Svg_CircleValues(const SvgCircleGeom* rec, GeoPath* path, const GeoPathRange* range) {
  SvgEllipseGeom ellipse;
  Svg_CircleToEllipse(rec, &ellipse);
  return Svg_EllipseValues(&ellipse, path, range);
}

int Svg_CircleToPath(const SvgCircleGeom* rec, GeoPathWriter* writer) {
  return ToPath(rec, writer, Svg_CircleSkeleton, Svg_CircleValues);
}

// ---- Line ----

int Svg_LineSkeleton(const SvgLineGeom* rec, GeoPathWriter* writer) {
  return WriteSkeleton(writer, {{GEO_MOVETO, PercentFlags(rec->x1, rec->y1), 2},
                                {GEO_LINETO, PercentFlags(rec->x2, rec->y2), 2}});
}

int Svg_LineValues(const SvgLineGeom* rec, GeoPath* path, const GeoPathRange* range) {
  return WriteValues(path, range,
                     {{User(rec->x1), User(rec->y1)}, {User(rec->x2), User(rec->y2)}});
}

int Svg_LineToPath(const SvgLineGeom* rec, GeoPathWriter* writer) {
  return ToPath(rec, writer, Svg_LineSkeleton, Svg_LineValues);
}

// ---- Star ----

int Svg_StarSkeleton(const SvgStarGeom* rec, GeoPathWriter* writer) {
  // Vertices are absolute and each contains the centre, so the centre's percent bits go on all ten
  // commands.
  const uint16_t flags = PercentFlags(rec->cx, rec->cy);
  int result = WriteSkeleton(writer, {{GEO_MOVETO, flags, 2}});
  for (int k = 1; k < 10 && result == SVG_DONE; ++k)
    result = WriteSkeleton(writer, {{GEO_LINETO, flags, 2}});
  return result == SVG_DONE ? WriteSkeleton(writer, {{GEO_CLOSEPATH, 0, 0}}) : result;
}

int Svg_StarValues(const SvgStarGeom* rec, GeoPath* path, const GeoPathRange* range) {
  const Fx8 cx = User(rec->cx), cy = User(rec->cy);
  Fx8 outer = 0, inner = 0;
  // One missing radius makes both 0, which puts all ten vertices on the centre; a negative one is
  // set to 0 by itself.
  if (rec->outer.unit != SVG_UNIT_UNSET && rec->inner.unit != SVG_UNIT_UNSET) {
    outer = User(rec->outer);
    inner = User(rec->inner);
    if (outer < 0) outer = 0;
    if (inner < 0) inner = 0;
  }
  GeoPoint v[10];
  // Even k takes the outer radius. Ten vertex rows and the empty closing row match the skeleton's
  // eleven commands.
  for (int k = 0; k < 10; ++k) v[k] = StarVertex(cx, cy, k % 2 ? inner : outer, k);
  return WriteValues(path, range,
                     {{v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y}, {v[3].x, v[3].y},
                      {v[4].x, v[4].y}, {v[5].x, v[5].y}, {v[6].x, v[6].y}, {v[7].x, v[7].y},
                      {v[8].x, v[8].y}, {v[9].x, v[9].y}, {}});
}

int Svg_StarToPath(const SvgStarGeom* rec, GeoPathWriter* writer) {
  return ToPath(rec, writer, Svg_StarSkeleton, Svg_StarValues);
}
