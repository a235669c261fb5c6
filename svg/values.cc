/*
 * Turns parsed attribute values into fixed-point numbers for drawing and fills the records that
 * hold them with defaults. Lengths are the base: units convert to user units, and percentages are
 * taken of a reference size. The viewport functions build on that in order: four lengths become a
 * rectangle, viewBox and alignment give the part of user space it shows, and the two rectangles
 * give a matrix. The rest sets up paints, gradients, shape geometry, text position lists and typed
 * values. Nothing is kept between calls; results go into records of the caller.
 */
#include "svg/values.h"

#include <cstring>

#include "svg/raster/results.h"

namespace {

// The low 32 bits of a wide intermediate, as the fixed-point code keeps them.
Fx8 Low32(int64_t v) { return Fx_Wrap(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Lets the length functions answer by return value and through out at once; a null out skips the
// write.
Fx8 Store(Fx8 value, Fx8* out) {
  if (out) *out = value;
  return value;
}

// Horizontal (column) or vertical (row) alignment factor of an align code:
// 0 for Min, 128 for Mid, 256 for Max.
int32_t AlignFactor(int32_t align, bool vertical) {
  // The nine codes run row by row, three columns each. XMAX_YMID is 7, so index 5: column 2 gives
  // 256 horizontally, row 1 gives 128 vertically.
  int32_t index = align - SVG_ALIGN_XMIN_YMIN;
  // A code outside the nine, such as unset or none, is read as xMidYMid.
  if (index < 0 || index > 8) index = SVG_ALIGN_XMID_YMID - SVG_ALIGN_XMIN_YMIN;
  int32_t step = vertical ? index / 3 : index % 3;
  return step * 128;
}

// (a x b) / c through a 64-bit product, truncated; c not 0.
Fx8 MulDivWide(int64_t a, int64_t b, int64_t c) { return Low32(a * b / c); }

}  // namespace

void Svg_LengthSet(SvgLength* length, Fx8 value, int32_t unit) {
  length->value = value;
  length->unit = unit;
}
void Svg_LengthSetFraction(SvgLength* length, int32_t numerator, int32_t denominator,
                           int32_t unit) {
  // The numerator is widened before it is multiplied, so a large one does not overflow 32 bits.
  // 1/3 is stored as 85, which is 0.332.
  Svg_LengthSet(length, Low32(int64_t{numerator} * 256 / denominator), unit);
}
void Svg_LengthSetInt(SvgLength* length, int32_t integer, int32_t unit) {
  Svg_LengthSet(length, Fx_FromInt(integer), unit);
}
void Svg_LengthSetUnset(SvgLength* length) { Svg_LengthSet(length, 0, SVG_UNIT_UNSET); }

// Each factor is itself scaled by 256, hence the division by 256. 12 pt is 3072, and 3072 x 320 /
// 256 = 3840, which is 15.0 user units.
Fx8 Svg_LengthToUser(const SvgLength* length, Fx8* out) {
  int64_t v = length->value;
  switch (length->unit) {
    case SVG_UNIT_PT:
      return Store(Low32(v * 320 / 256), out);  // 1.25 per point
    case SVG_UNIT_PC:
      return Store(Low32(v * 3840 / 256), out);  // 15 per pica
    case SVG_UNIT_MM:
      return Store(Low32(v * 900 / 256), out);  // 3.515625 per millimetre
    case SVG_UNIT_CM:
      return Store(Low32(v * 9000 / 256), out);  // 35.15625 per centimetre
    case SVG_UNIT_IN:
      return Store(Low32(v * 90), out);  // 90 per inch
    // Pixels, plain numbers, em, ex, percentages and unset all arrive here and come back unscaled,
    // so percentages have to go through Svg_LengthResolve.
    default:
      return Store(length->value, out);
  }
}

// The divisor 25600 is 100 for the percentage times 256 for the fixed point. 10 % of 200 is 2560 x
// 51200 / 25600 = 5120, which is 20.0.
Fx8 Svg_LengthResolve(const SvgLength* length, Fx8 reference, Fx8* out) {
  if (length->unit != SVG_UNIT_PERCENT) return Svg_LengthToUser(length, out);
  // One product and one division: dividing by 100 first lost up to 2.3 %
  // (10 % read as 0.0977).
  return Store(Low32(int64_t{length->value} * reference / 25600), out);
}

// Compares the number as written and the unit, not the resolved size: 1in and 90px differ, and so
// do 0 and 0px.
int Svg_LengthEquals(const SvgLength* a, const SvgLength* b) {
  return std::memcmp(a, b, sizeof(SvgLength)) == 0;
}

void Svg_ViewportAttrsInit(SvgViewportAttrs* attrs) {
  Svg_LengthSetInt(&attrs->x, 0, SVG_UNIT_PX);
  Svg_LengthSetInt(&attrs->y, 0, SVG_UNIT_PX);
  Svg_LengthSetInt(&attrs->width, 100, SVG_UNIT_PERCENT);
  Svg_LengthSetInt(&attrs->height, 100, SVG_UNIT_PERCENT);
  Geo_RectSetUnset(&attrs->view_box);
  // Svg_AspectRatioClear writes the alignment and leaves the flags alone, so they are zeroed here.
  attrs->aspect.flags = 0;
  Svg_AspectRatioClear(&attrs->aspect);
}

// The reference point carries a size: its x is the width, used for x and width, and its y is the
// height, used for y and height.
void Svg_ViewportResolve(const SvgViewportAttrs* attrs, const GeoPoint* reference, GeoRect* out) {
  out->x = Svg_LengthResolve(&attrs->x, reference->x, nullptr);
  out->y = Svg_LengthResolve(&attrs->y, reference->y, nullptr);
  out->width = Svg_LengthResolve(&attrs->width, reference->x, nullptr);
  out->height = Svg_LengthResolve(&attrs->height, reference->y, nullptr);
}

// Finds a rectangle with the proportions of the viewport around or inside the viewBox. A 100 x 100
// viewBox in a 200 x 100 viewport with xMidYMid meet gives 200 x 100 starting at x = -50; with
// slice it gives 100 x 50 starting at y = 25.
void Svg_ViewBoxFit(const SvgViewportAttrs* attrs, const GeoRect* viewport, GeoRect* out) {
  const GeoRect* b = &attrs->view_box;
  const bool has_box = !Geo_RectIsUnset(b);
  // A viewport or viewBox of no size shows nothing: an empty rectangle at
  // the viewBox origin (the user-space origin without a viewBox).
  if (viewport->width <= 0 || viewport->height <= 0 ||
      (has_box && (b->width <= 0 || b->height <= 0))) {
    // Returning here also keeps a zero viewport size out of the divisions below.
    Geo_RectSet(out, has_box ? b->x : 0, has_box ? b->y : 0, 0, 0);
    return;
  }
  if (!has_box) {
    Geo_RectSet(out, 0, 0, viewport->width, viewport->height);
    return;
  }
  SvgAspectRatio aspect = attrs->aspect;
  // The whole record is replaced, so a slice flag stored beside an unset alignment has no effect.
  if (Svg_AspectRatioIsUnset(&aspect)) aspect = {0, SVG_ALIGN_XMID_YMID};
  // The viewBox is shown exactly, and Svg_ViewBoxMatrix then scales each axis by its own factor.
  if (aspect.align == SVG_ALIGN_NONE) {
    *out = *b;
    return;
  }
  // sx and sy are user units per viewport unit, the inverse of the scale drawn with. The larger
  // one belongs to the axis that limits the drawing.
  Fx8 sx, sy;
  Fx_Div8(&sx, b->width, viewport->width);
  Fx_Div8(&sy, b->height, viewport->height);
  const bool slice = (aspect.flags & SVG_ASPECT_SLICE) != 0;
  Fx8 w, h;
  // Meet keeps the viewBox size on the axis with the larger ratio and extends the other; slice
  // keeps it on the smaller and cuts the other.
  if (slice ? sx < sy : sx >= sy) {
    w = b->width;
    h = MulDivWide(viewport->height, b->width, viewport->width);
  } else {
    w = MulDivWide(viewport->width, b->height, viewport->height);
    h = b->height;
  }
  const int64_t fx = AlignFactor(aspect.align, false), fy = AlignFactor(aspect.align, true);
  // The difference is negative when the shown size exceeds the viewBox, which moves the origin
  // outward: (100 - 200) x 128 / 256 = -50.
  Geo_RectSet(out, Low32(b->x + (int64_t{b->width} - w) * fx / 256),
              Low32(b->y + (int64_t{b->height} - h) * fy / 256), w, h);
}

// Svg_ViewBoxFit reads the rectangle that Svg_ViewportResolve has just written, so the order is
// fixed.
void Svg_ViewportFit(const SvgViewportAttrs* attrs, const GeoPoint* reference,
                     GeoRect* out_viewport, GeoRect* out_shown) {
  Svg_ViewportResolve(attrs, reference, out_viewport);
  Svg_ViewBoxFit(attrs, out_viewport, out_shown);
}

// The matrix is passed row by row. With a viewport 200 wide at 0 and a shown width of 100 from x =
// 10, sx is 512 (2.0) and the offset is 0 - 2560 x 512 = -1310720, which is -20.0 in Fx16.
void Svg_ViewBoxMatrix(const GeoRect* viewport, const GeoRect* shown, GeoMatrix* out) {
  Fx8 sx = 0, sy = 0;
  if (shown->width != 0) Fx_Div8(&sx, viewport->width, shown->width);
  if (shown->height != 0) Fx_Div8(&sy, viewport->height, shown->height);
  // x' = (x - S.x) sx + V.x: an Fx8 product of two Fx8 values is Fx16.
  Geo_MatrixSet(out, Fx_8To16(sx), 0, Low32(int64_t{viewport->x} * 256 - int64_t{shown->x} * sx),
                0, Fx_8To16(sy), Low32(int64_t{viewport->y} * 256 - int64_t{shown->y} * sy));
}

void Svg_ViewportMatrix(const SvgViewportAttrs* attrs, const GeoPoint* reference, GeoMatrix* out) {
  GeoRect viewport, shown;
  Svg_ViewportFit(attrs, reference, &viewport, &shown);
  Svg_ViewBoxMatrix(&viewport, &shown, out);
}

// The flags stay as they were.
void Svg_AspectRatioClear(SvgAspectRatio* value) { value->align = SVG_ALIGN_UNSET; }
int Svg_AspectRatioIsUnset(const SvgAspectRatio* value) {
  return value->align == SVG_ALIGN_UNSET;
}

// The value word is zeroed too, so two none paints are equal in both words.
void Svg_PaintSetNone(SvgPaint* paint) { *paint = {SVG_PAINT_NONE, 0}; }
void Svg_PaintSetColor(SvgPaint* paint, SvgColor color) { *paint = {SVG_PAINT_COLOR, color}; }
void Svg_PaintSetServer(SvgPaint* paint, uint32_t node) { *paint = {SVG_PAINT_SERVER, node}; }
void Svg_PaintSetCurrentColor(SvgPaint* paint) { *paint = {SVG_PAINT_CURRENT_COLOR, 0}; }

void Svg_GradientAttrsInit(SvgGradientAttrs* attrs, int32_t type) {
  // Clears the fifth length as well, which the linear branch below does not set.
  std::memset(attrs, 0, sizeof(*attrs));
  attrs->type = type;
  attrs->spread = SVG_SPREAD_PAD;
  attrs->units = SVG_UNITS_BOUNDING_BOX;
  Geo_MatrixIdentity(&attrs->transform);
  SvgLength* l = attrs->lengths;
  if (type == SVG_GRADIENT_RADIAL) {
    for (int i = 0; i < 3; ++i) Svg_LengthSetInt(&l[i], 50, SVG_UNIT_PERCENT);  // cx, cy, r
    Svg_LengthSetUnset(&l[3]);  // fx and fy follow cx and cy
    Svg_LengthSetUnset(&l[4]);
  } else {
    // The order is x1, x2, y1, y2, not point by point, so the 100 % at index 1 makes the default
    // gradient run from left to right.
    Svg_LengthSetInt(&l[0], 0, SVG_UNIT_PERCENT);    // x1
    Svg_LengthSetInt(&l[1], 100, SVG_UNIT_PERCENT);  // x2
    Svg_LengthSetInt(&l[2], 0, SVG_UNIT_PERCENT);    // y1
    Svg_LengthSetInt(&l[3], 0, SVG_UNIT_PERCENT);    // y2
  }
}

namespace {
// Treats the record as an array of lengths, so it fits only records made of SvgLength fields
// alone; SvgRectGeom gives six. A field of another type would be overwritten with unset lengths.
template <typename Record>
void ClearLengths(Record* rec) {
  SvgLength* fields = reinterpret_cast<SvgLength*>(rec);
  for (size_t i = 0; i < sizeof(Record) / sizeof(SvgLength); ++i) Svg_LengthSetUnset(&fields[i]);
}
}  // namespace

void Svg_RectGeomClear(SvgRectGeom* rec) { ClearLengths(rec); }
// The braces fill the fields by position, so the radii come before the size, as in the struct.
void Svg_RectGeomSet(SvgRectGeom* rec, const SvgLength* x, const SvgLength* y,
                     const SvgLength* rx, const SvgLength* ry, const SvgLength* width,
                     const SvgLength* height) {
  *rec = {*x, *y, *rx, *ry, *width, *height};
}
// Records are equal when each field has the same number and unit; nothing is resolved first.
int Svg_RectGeomEquals(const SvgRectGeom* a, const SvgRectGeom* b) {
  return Svg_LengthEquals(&a->x, &b->x) && Svg_LengthEquals(&a->y, &b->y) &&
         Svg_LengthEquals(&a->rx, &b->rx) && Svg_LengthEquals(&a->ry, &b->ry) &&
         Svg_LengthEquals(&a->width, &b->width) && Svg_LengthEquals(&a->height, &b->height);
}
void Svg_CircleGeomClear(SvgCircleGeom* rec) { ClearLengths(rec); }
// The radius is the last argument but the first field.
void Svg_CircleGeomSet(SvgCircleGeom* rec, const SvgLength* cx, const SvgLength* cy,
                       const SvgLength* r) {
  *rec = {*r, *cx, *cy};
}
void Svg_EllipseGeomClear(SvgEllipseGeom* rec) { ClearLengths(rec); }
// The arguments start with the centre, the record with the radii.
void Svg_EllipseGeomSet(SvgEllipseGeom* rec, const SvgLength* cx, const SvgLength* cy,
                        const SvgLength* rx, const SvgLength* ry) {
  *rec = {*rx, *ry, *cx, *cy};
}
void Svg_LineGeomClear(SvgLineGeom* rec) { ClearLengths(rec); }
void Svg_LineGeomSet(SvgLineGeom* rec, const SvgLength* x1, const SvgLength* y1,
                     const SvgLength* x2, const SvgLength* y2) {
  *rec = {*x1, *y1, *x2, *y2};
}
void Svg_StarGeomClear(SvgStarGeom* rec) { ClearLengths(rec); }
void Svg_StarGeomSet(SvgStarGeom* rec, const SvgLength* cx, const SvgLength* cy,
                     const SvgLength* outer, const SvgLength* inner) {
  *rec = {*cx, *cy, *outer, *inner};
}
void Svg_BoxGeomClear(SvgBoxGeom* rec) { ClearLengths(rec); }

void Svg_TextPositionsInit(SvgTextPositions* lists) {
  for (GeoPathRange& range : lists->lists) range = kGeoRangeFailed;
}

// Fills the gaps so that each of the five lists has a value to read; lists that already hold
// commands are left alone.
int Svg_TextPositionsComplete(SvgTextPositions* lists, GeoPath* path) {
  for (GeoPathRange& range : lists->lists) {
    if (range.count > 0) continue;
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, path, &range);
    int result = Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0);
    if (result == SVG_DONE) result = Geo_WriterAddValue(&writer, 0);
    // The writer is ended after a failure too, before the result is looked at.
    Geo_WriterEnd(&writer);
    if (result != SVG_DONE) return result;
  }
  return SVG_DONE;
}

// Both sides are compared list by list, and the first difference ends the comparison.
int Svg_TextPositionsEqual(const SvgTextPositions* a, GeoPath* path_a, const SvgTextPositions* b,
                           GeoPath* path_b) {
  for (int i = 0; i < SVG_TEXT_LISTS; ++i) {
    if (!Geo_PathRangesEqual(path_a, &a->lists[i], path_b, &b->lists[i], 1)) return 0;
  }
  return 1;
}

// Lists copied before a failure keep their new values, so the destination may hold a mixture.
int Svg_TextPositionsCopyValues(const SvgTextPositions* source, GeoPath* source_path,
                                const SvgTextPositions* destination, GeoPath* destination_path) {
  for (int i = 0; i < SVG_TEXT_LISTS; ++i) {
    int result = Geo_PathCopyValues(source_path, &source->lists[i], destination_path,
                                    &destination->lists[i]);
    if (result != SVG_DONE) return result;
  }
  return SVG_DONE;
}

// Unlike Svg_TextPositionsCopyValues, this replaces the destination's ranges. The ranges done
// before a failure stay replaced.
int Svg_TextPositionsCopy(const SvgTextPositions* source, GeoPath* source_path,
                          SvgTextPositions* destination, GeoPath* destination_path) {
  for (int i = 0; i < SVG_TEXT_LISTS; ++i) {
    int result = Geo_PathCopyRange(source_path, &source->lists[i], destination_path,
                                   &destination->lists[i], 1);
    if (result != SVG_DONE) return result;
  }
  return SVG_DONE;
}

// Writes just the words named in each case; the others keep what the caller had there, and a
// transform value is not touched at all.
int Svg_ValueSetInitial(SvgValue* value, int32_t type) {
  switch (type) {
    case SVG_TYPE_TRANSFORM:
      return SVG_DONE;
    case SVG_TYPE_KEYWORD:
    case SVG_TYPE_NUMBER:
    case SVG_TYPE_COLOR:
    case SVG_TYPE_5:
      value->words[0] = 0;
      return SVG_DONE;
    case SVG_TYPE_LENGTH:
      value->length = {0, SVG_UNIT_NONE};
      return SVG_DONE;
    case SVG_TYPE_PAINT:
      value->paint.value = 0;
      return SVG_DONE;
    case SVG_TYPE_TEXT:
    case SVG_TYPE_11:
      // -1 in both words means no text, which stays distinct from an empty text at offset 0.
      value->words[0] = value->words[1] = -1;
      return SVG_DONE;
    case SVG_TYPE_COORDS:
    case SVG_TYPE_DASHES:
    case SVG_TYPE_PATH:
    case SVG_TYPE_VIEWBOX:
    case SVG_TYPE_13:
      value->range = kGeoRangeFailed;
      return SVG_DONE;
    default:
      return SVG_MALFORMED;
  }
}

// Dashes answer 0 although they are a number list, as do keywords, text and transforms.
int Svg_ValueTypeIsAdditive(int32_t type) {
  switch (type) {
    case SVG_TYPE_NUMBER:
    case SVG_TYPE_COLOR:
    case SVG_TYPE_LENGTH:
    case SVG_TYPE_PAINT:
    case SVG_TYPE_COORDS:
    case SVG_TYPE_PATH:
    case SVG_TYPE_VIEWBOX:
      return 1;
    default:
      return 0;
  }
}
// Both questions share one list, so a type added there becomes additive and interpolable together.
int Svg_ValueTypeIsInterpolable(int32_t type) { return Svg_ValueTypeIsAdditive(type); }
