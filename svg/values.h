// Small value records of the SVG engine and the operations on them once an
// attribute is parsed: lengths and their units, percentages, viewports with
// their viewBox and preserveAspectRatio, paints, gradient defaults, the
// geometry records of the basic shapes and of boxed elements, the position
// lists of text, and the 8-byte attribute value with its initial value by
// type.
//
// Does not: parse text (svg/grammar.h), scale em and ex by a font size (they
// count as user units), resolve percentages of shapes, or keep any state.
// Everything is fixed point: Fx8 coordinates, Fx16 matrix elements; every
// division truncates toward zero, and a zero divisor is avoided as stated
// at each operation.
#pragma once

#include <cstdint>

#include "svg/raster/fixed.h"
#include "svg/raster/geometry.h"
#include "svg/raster/path.h"

// Units of an SvgLength.
enum SvgUnit : int32_t {
  SVG_UNIT_NONE = 0,  // a plain number: user units
  SVG_UNIT_PX = 1,
  SVG_UNIT_PT = 2,
  SVG_UNIT_PC = 3,
  SVG_UNIT_MM = 4,
  SVG_UNIT_CM = 5,
  SVG_UNIT_IN = 6,
  SVG_UNIT_EM = 7,
  SVG_UNIT_EX = 8,
  SVG_UNIT_DEG = 9,
  SVG_UNIT_GRAD = 10,
  SVG_UNIT_RAD = 11,
  SVG_UNIT_HZ = 12,
  SVG_UNIT_KHZ = 13,
  SVG_UNIT_MS = 14,
  SVG_UNIT_S = 15,
  SVG_UNIT_PERCENT = 16,  // the value is the percentage number: 50 % = 50.0
  SVG_UNIT_UNSET = 17,    // no value; the value word is 0. Never parsed.
};

struct SvgLength {
  Fx8 value;     // the number as written (percent: the percentage)
  int32_t unit;  // SvgUnit
};

// preserveAspectRatio. Align 0 (unset) is read as xMidYMid meet.
enum : uint32_t { SVG_ASPECT_DEFER = 1, SVG_ASPECT_SLICE = 2 };
enum SvgAlign : int32_t {
  SVG_ALIGN_UNSET = 0,
  SVG_ALIGN_NONE = 1,
  SVG_ALIGN_XMIN_YMIN = 2,
  SVG_ALIGN_XMID_YMIN = 3,
  SVG_ALIGN_XMAX_YMIN = 4,
  SVG_ALIGN_XMIN_YMID = 5,
  SVG_ALIGN_XMID_YMID = 6,
  SVG_ALIGN_XMAX_YMID = 7,
  SVG_ALIGN_XMIN_YMAX = 8,
  SVG_ALIGN_XMID_YMAX = 9,
  SVG_ALIGN_XMAX_YMAX = 10,
};
struct SvgAspectRatio {
  uint32_t flags;  // SVG_ASPECT_DEFER | SVG_ASPECT_SLICE (clear: meet)
  int32_t align;   // SvgAlign
};

// The attributes of an element that establishes a viewport.
struct SvgViewportAttrs {
  SvgLength x, y, width, height;
  GeoRect view_box;       // kGeoRectUnset words when the element has none
  SvgAspectRatio aspect;  // preserveAspectRatio
};

// 0x00RRGGBB in parsed colours; arithmetic treats all four bytes as channels.
using SvgColor = uint32_t;

enum SvgPaintKind : int32_t {
  SVG_PAINT_NONE = 0,
  SVG_PAINT_COLOR = 1,          // value: SvgColor
  SVG_PAINT_SERVER = 2,         // value: the paint server's cell (a gradient node when painting)
  SVG_PAINT_CURRENT_COLOR = 3,  // value 0
};
struct SvgPaint {
  int32_t kind;    // SvgPaintKind
  uint32_t value;  // by kind
};

// A linearGradient or radialGradient element's attributes.
enum : int32_t { SVG_GRADIENT_LINEAR = 0, SVG_GRADIENT_RADIAL = 1 };
enum : int32_t { SVG_SPREAD_PAD = 0, SVG_SPREAD_REPEAT = 1, SVG_SPREAD_REFLECT = 2 };
enum : int32_t { SVG_UNITS_USER_SPACE = 0, SVG_UNITS_BOUNDING_BOX = 1 };
struct SvgGradientAttrs {
  int32_t type;    // SVG_GRADIENT_*
  int32_t spread;  // SVG_SPREAD_*
  int32_t units;   // SVG_UNITS_*
  GeoMatrix transform;
  // Linear: x1, x2, y1, y2 (the fifth is not read). Radial: cx, cy, r, fx, fy.
  SvgLength lengths[5];
};

// Geometry records, fields in record order.
struct SvgRectGeom {
  SvgLength x, y, rx, ry, width, height;
};
struct SvgCircleGeom {
  SvgLength r, cx, cy;
};
struct SvgEllipseGeom {  // a circle becomes one with rx = ry = r
  SvgLength rx, ry, cx, cy;
};
struct SvgLineGeom {
  SvgLength x1, y1, x2, y2;
};
struct SvgStarGeom {
  SvgLength cx, cy, outer, inner;  // attributes cx, cy, or, ir
};
struct SvgBoxGeom {  // use, image and other elements placed by a box
  SvgLength x, y, width, height;
};

// The position lists of a text or tspan element, ranges into the document's
// GeoPath; an empty list is {0, -1}.
enum { SVG_TEXT_X = 0, SVG_TEXT_Y, SVG_TEXT_DX, SVG_TEXT_DY, SVG_TEXT_ROTATE, SVG_TEXT_LISTS };
struct SvgTextPositions {
  GeoPathRange lists[SVG_TEXT_LISTS];  // x, y, dx, dy, rotate
};

// Value types of attributes, by code (the attribute table gives each
// attribute its type).
enum SvgValueType : int32_t {
  SVG_TYPE_TRANSFORM = 0,  // GeoPathRange of transform commands
  SVG_TYPE_KEYWORD = 1,    // keyword id
  SVG_TYPE_NUMBER = 2,     // Fx8
  SVG_TYPE_COLOR = 3,      // SvgColor
  SVG_TYPE_LENGTH = 4,     // SvgLength
  SVG_TYPE_5 = 5,          // one word, combined like a keyword
  SVG_TYPE_PAINT = 6,      // SvgPaint
  SVG_TYPE_TEXT = 7,       // {offset in the document text store, length}; {-1, -1} none
  SVG_TYPE_COORDS = 8,     // GeoPathRange: one number or point list command
  SVG_TYPE_DASHES = 9,     // GeoPathRange: one number list command
  SVG_TYPE_PATH = 10,      // GeoPathRange of path commands
  SVG_TYPE_11 = 11,        // GeoPathRange, not interpolated
  SVG_TYPE_VIEWBOX = 12,   // GeoPathRange: one command of x, y, width, height
  SVG_TYPE_13 = 13,        // GeoPathRange, not interpolated
  SVG_TYPE_LAST = 13,
};

// The 8-byte value of an attribute; which member holds it follows the type.
union SvgValue {
  int32_t words[2];
  Fx8 number;
  SvgColor color;
  int32_t keyword;
  SvgLength length;
  SvgPaint paint;
  GeoPathRange range;
};
static_assert(sizeof(SvgValue) == 8, "attribute values are two words");

// Lengths.
void Svg_LengthSet(SvgLength* length, Fx8 value, int32_t unit);
// value = numerator x 256 / denominator (denominator not 0).
void Svg_LengthSetFraction(SvgLength* length, int32_t numerator, int32_t denominator,
                           int32_t unit);
void Svg_LengthSetInt(SvgLength* length, int32_t integer, int32_t unit);
void Svg_LengthSetUnset(SvgLength* length);  // {0, 17}
// pt, pc, mm, cm and in to user units (90 per inch); any other unit keeps
// its value word. Answers the result and stores it in out when given.
Fx8 Svg_LengthToUser(const SvgLength* length, Fx8* out);
// A percentage of reference (value x reference / 25600, truncated once);
// anything else as Svg_LengthToUser.
Fx8 Svg_LengthResolve(const SvgLength* length, Fx8 reference, Fx8* out);
int Svg_LengthEquals(const SvgLength* a, const SvgLength* b);

// Viewports. The reference size is {width, height} in Fx8.
void Svg_ViewportAttrsInit(SvgViewportAttrs* attrs);
void Svg_ViewportResolve(const SvgViewportAttrs* attrs, const GeoPoint* reference, GeoRect* out);
// The rectangle of user space shown in the viewport rectangle.
void Svg_ViewBoxFit(const SvgViewportAttrs* attrs, const GeoRect* viewport, GeoRect* out);
void Svg_ViewportFit(const SvgViewportAttrs* attrs, const GeoPoint* reference,
                     GeoRect* out_viewport, GeoRect* out_shown);
// The matrix mapping the shown rectangle onto the viewport; a scale factor
// is 0 when the shown rectangle has no width (height).
void Svg_ViewBoxMatrix(const GeoRect* viewport, const GeoRect* shown, GeoMatrix* out);
void Svg_ViewportMatrix(const SvgViewportAttrs* attrs, const GeoPoint* reference, GeoMatrix* out);
void Svg_AspectRatioClear(SvgAspectRatio* value);
int Svg_AspectRatioIsUnset(const SvgAspectRatio* value);

// Paints.
void Svg_PaintSetNone(SvgPaint* paint);
void Svg_PaintSetColor(SvgPaint* paint, SvgColor color);
void Svg_PaintSetServer(SvgPaint* paint, uint32_t node);
void Svg_PaintSetCurrentColor(SvgPaint* paint);

// Gradients: pad, objectBoundingBox, identity; linear 0 % 100 % 0 % 0 %,
// radial cx = cy = r = 50 % with fx and fy unset.
void Svg_GradientAttrsInit(SvgGradientAttrs* attrs, int32_t type);

// Geometry records: Clear makes every field unset; Set stores in record
// order, taking the values in the order the attribute readers collect them.
void Svg_RectGeomClear(SvgRectGeom* rec);
void Svg_RectGeomSet(SvgRectGeom* rec, const SvgLength* x, const SvgLength* y,
                     const SvgLength* rx, const SvgLength* ry, const SvgLength* width,
                     const SvgLength* height);
int Svg_RectGeomEquals(const SvgRectGeom* a, const SvgRectGeom* b);
void Svg_CircleGeomClear(SvgCircleGeom* rec);
void Svg_CircleGeomSet(SvgCircleGeom* rec, const SvgLength* cx, const SvgLength* cy,
                       const SvgLength* r);
void Svg_EllipseGeomClear(SvgEllipseGeom* rec);
void Svg_EllipseGeomSet(SvgEllipseGeom* rec, const SvgLength* cx, const SvgLength* cy,
                        const SvgLength* rx, const SvgLength* ry);
void Svg_LineGeomClear(SvgLineGeom* rec);
void Svg_LineGeomSet(SvgLineGeom* rec, const SvgLength* x1, const SvgLength* y1,
                     const SvgLength* x2, const SvgLength* y2);
void Svg_StarGeomClear(SvgStarGeom* rec);
void Svg_StarGeomSet(SvgStarGeom* rec, const SvgLength* cx, const SvgLength* cy,
                     const SvgLength* outer, const SvgLength* inner);
void Svg_BoxGeomClear(SvgBoxGeom* rec);

// Text position lists.
void Svg_TextPositionsInit(SvgTextPositions* lists);
// Every empty list gets a new number list holding 0. 0, or the writer's
// first failure (the lists done before it stay).
int Svg_TextPositionsComplete(SvgTextPositions* lists, GeoPath* path);
int Svg_TextPositionsEqual(const SvgTextPositions* a, GeoPath* path_a, const SvgTextPositions* b,
                           GeoPath* path_b);
// Values into lists of the same structure; the first failure (-8 on a
// mismatch).
int Svg_TextPositionsCopyValues(const SvgTextPositions* source, GeoPath* source_path,
                                const SvgTextPositions* destination, GeoPath* destination_path);
// New ranges with values in the destination path; the first failure.
int Svg_TextPositionsCopy(const SvgTextPositions* source, GeoPath* source_path,
                          SvgTextPositions* destination, GeoPath* destination_path);

// Values by type.
int Svg_ValueSetInitial(SvgValue* value, int32_t type);  // 0, or -8 for a type above 13
int Svg_ValueTypeIsAdditive(int32_t type);      // 2, 3, 4, 6, 8, 10, 12
int Svg_ValueTypeIsInterpolable(int32_t type);  // the same types
