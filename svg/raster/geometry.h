// Plane geometry of the rasteriser and the SVG engine: points and vectors,
// 2x3 affine matrices built from SVG transform operations, mapping points
// through a matrix, vector lengths, and rectangles with their whole-pixel
// cover.
//
// Does not: keep state, saturate (overflowing products wrap, as in
// svg/raster/fixed.h), or accept a zero vector where a direction is needed:
// Geo_VectorPrescale leaves it as it is and Geo_VectorNormalize and
// Geo_SegmentNormal give (0, 0) and answer 0 for it.
//
//   GeoPoint   {x, y} in Fx8; also a 2-D vector. Point arrays are x, y, x, y.
//   GeoMatrix  six Fx16 {m00, m01, m02, m10, m11, m12}: (x, y) maps to
//              (m00 x + m01 y + m02, m10 x + m11 y + m12). SVG's
//              matrix(a, b, c, d, e, f) is stored {a, c, e, b, d, f}.
//   GeoRect    {x, y, width, height} in Fx8; all four 0x80000000 = unset.
//              Pixel rectangles hold whole numbers in the same record.
#pragma once

#include <cstdint>

#include "svg/raster/fixed.h"

struct GeoPoint {
  Fx8 x;
  Fx8 y;
};

struct GeoMatrix {
  Fx16 m00, m01, m02;  // first row: x' = m00 x + m01 y + m02
  Fx16 m10, m11, m12;  // second row: y' = m10 x + m11 y + m12
};

struct GeoRect {
  Fx8 x;       // left edge (whole pixels in a pixel rectangle)
  Fx8 y;       // top edge
  Fx8 width;   // extent to the right
  Fx8 height;  // extent downwards
};

inline constexpr int32_t kGeoRectUnset = INT32_MIN;  // each word of an unset rectangle

// Multiplies transform operations into a target matrix one after another.
struct GeoMatrixAccumulator {
  GeoMatrix* target;  // the caller's matrix, bound by Geo_AccumInit
};

// Matrices.
void Geo_MatrixIdentity(GeoMatrix* m);
void Geo_MatrixSet(GeoMatrix* m, Fx16 m00, Fx16 m01, Fx16 m02, Fx16 m10, Fx16 m11, Fx16 m12);
void Geo_MatrixSetFx8(GeoMatrix* m, Fx8 m00, Fx8 m01, Fx8 m02, Fx8 m10, Fx8 m11, Fx8 m12);
void Geo_MatrixTranslate(GeoMatrix* m, Fx8 tx, Fx8 ty);
void Geo_MatrixScale(GeoMatrix* m, Fx8 sx, Fx8 sy);
void Geo_MatrixRotate(GeoMatrix* m, Fx8 angle);  // degrees
void Geo_MatrixRotateInt(GeoMatrix* m, int32_t degrees);
void Geo_MatrixSkewX(GeoMatrix* m, Fx8 angle);  // identity at +-90 degrees
void Geo_MatrixSkewY(GeoMatrix* m, Fx8 angle);
// translate(cx, cy) x rotate(angle) x translate(-cx, -cy).
void Geo_MatrixRotateAbout(GeoMatrix* m, Fx8 angle, Fx8 cx, Fx8 cy);
// out = a x b: b applies first, then a. out may be a or b.
void Geo_MatrixMultiply(GeoMatrix* out, const GeoMatrix* a, const GeoMatrix* b);
int Geo_MatrixEquals(const GeoMatrix* a, const GeoMatrix* b);
// Maps count points. With careful set every product goes through Fx_Mul8;
// without it, plain 32-bit products divided by 256 (only for coordinates
// whose products fit 32 bits). source and destination may be the same array.
void Geo_TransformPoints(const GeoMatrix* m, const GeoPoint* source, GeoPoint* destination,
                         int32_t count, int careful);
// in and out are {p.x, p.y, q.x, q.y}: out receives the points that m maps
// onto p and q (without translation, onto the vectors p and q). 0, or -8 when
// m is singular.
int Geo_InverseTransformPair(const GeoMatrix* m, const Fx8 in[4], Fx8 out[4], int with_translation);

// Transform lists: kinds 10 matrix, 11 translate, 12 scale, 13 rotate, 14
// skewX, 15 skewY of the command lists, each with its Fx8 values.
void Geo_AccumInit(GeoMatrixAccumulator* accumulator, GeoMatrix* target);
// target = target x the operation; an unknown kind or a value count the kind
// does not take leaves the target as it is. Answers 0.
int Geo_AccumApply(GeoMatrixAccumulator* accumulator, int kind, const Fx8* values, int32_t count);
void Geo_AccumTerm(GeoMatrixAccumulator* accumulator);

// Points and vectors (Fx8; divisions by 256 truncate toward zero).
void Geo_PointAdd(GeoPoint* out, const GeoPoint* p, const GeoPoint* q);
void Geo_PointSub(GeoPoint* out, const GeoPoint* p, const GeoPoint* q);
void Geo_PointNegate(GeoPoint* out, const GeoPoint* p);
void Geo_PointReflect(GeoPoint* out, const GeoPoint* p, const GeoPoint* q);  // 2p - q
void Geo_PointScale(GeoPoint* out, const GeoPoint* p, Fx8 s);
void Geo_VectorRotate90(GeoPoint* out, const GeoPoint* v);  // (-v.y, v.x)
void Geo_VectorDot(const GeoPoint* v, const GeoPoint* w, Fx8* out);
void Geo_VectorManhattan(const GeoPoint* v, Fx8* out);
void Geo_PointManhattanDistance(const GeoPoint* p, const GeoPoint* q, Fx8* out);
void Geo_VectorLengthSquared(const GeoPoint* v, Fx8* out);
void Geo_VectorLength(const GeoPoint* v, Fx8* out);
void Geo_PointDistance(const GeoPoint* p, const GeoPoint* q, Fx8* out);
// out = v scaled by a power of two so that its larger component does not
// exceed max and |x| + |y| is at least min; answers the halvings (positive)
// or minus the doublings.
int Geo_VectorPrescale(GeoPoint* out, const GeoPoint* v, int32_t min, int32_t max);
// out = v scaled to length 256; 1, or 0 with (0, 0) for a zero vector.
int Geo_VectorNormalize(GeoPoint* out, const GeoPoint* v);
// The unit normal of the segment p -> q: normalised (q.y - p.y, p.x - q.x).
int Geo_SegmentNormal(GeoPoint* out, const GeoPoint* p, const GeoPoint* q);

// Rectangles.
void Geo_RectSetUnset(GeoRect* r);
int Geo_RectIsUnset(const GeoRect* r);
void Geo_RectSet(GeoRect* r, Fx8 x, Fx8 y, Fx8 width, Fx8 height);
void Geo_RectSetInt(GeoRect* r, int32_t x, int32_t y, int32_t width, int32_t height);
int Geo_RectIsZeroSize(const GeoRect* r);
// The whole-pixel rectangle covering r.
void Geo_RectToPixels(const GeoRect* r, GeoRect* out);
void Geo_RectEdgesToPixels(GeoRect* out, Fx8 x, Fx8 y, Fx8 width, Fx8 height);
// The intersection into out (may be null; width and height never below 0);
// 1 when it has positive width and height.
int Geo_RectIntersect(const GeoRect* a, const GeoRect* b, GeoRect* out);
