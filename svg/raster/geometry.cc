/*
 * Works in fixed point on points, 2x3 matrices and rectangles, writing results through the
 * caller's pointers and keeping no state between calls. Matrices hold Fx16 entries, but mapping
 * points and solving the inverse first bring them down to Fx8, so those results have Fx8
 * precision. A transform list is folded into one caller-owned matrix: bind an accumulator to it,
 * then apply the operations in list order. Lengths and unit vectors first scale the input by a
 * power of two, so that the squares neither overflow nor vanish.
 */
#include "svg/raster/geometry.h"

#include <algorithm>

#include "svg/raster/path.h"
#include "svg/raster/results.h"

namespace {

constexpr int32_t kLengthPrescaleLimit = 0x80000;  // 2048.0: squares stay in 32 bits
constexpr int32_t kPlainSquareLimit = 32766;       // c x c fits 31 bits up to here
constexpr Fx8 kSqrtTolerance = 4;                  // 4/256
constexpr int kInverseRows = 3;
constexpr int kInverseColumns = 5;

inline Fx8 Mul8(Fx8 a, Fx8 b) {
  Fx8 out;
  Fx_Mul8(&out, a, b);
  return out;
}

inline Fx16 Mul16(Fx16 a, Fx16 b) {
  Fx16 out;
  Fx_Mul16(&out, a, b);
  return out;
}

// A plain 32-bit product divided by 256, truncated toward zero.
inline Fx8 PlainMul8(Fx8 a, Fx8 b) { return Fx_MulWrap(a, b) / 256; }

inline Fx8 Add3(int32_t a, int32_t b, int32_t c) { return Fx_AddWrap(Fx_AddWrap(a, b), c); }

// The tangent is sine over cosine and stays 0 when cosine is 0, which leaves the identity. With
// x_axis it lands in m01, so x shifts in proportion to y; otherwise it lands in m10 and y shifts
// with x.
void Skew(GeoMatrix* m, Fx8 angle, bool x_axis) {
  Fx16 sine, cosine, tangent = 0;
  Fx_SinCos(angle, &sine, &cosine);
  if (cosine != 0) Fx_Div16(&tangent, sine, cosine);
  Geo_MatrixSet(m, kFx16One, x_axis ? tangent : 0, 0, x_axis ? 0 : tangent, kFx16One, 0);
}

}  // namespace

void Geo_MatrixIdentity(GeoMatrix* m) { *m = GeoMatrix{kFx16One, 0, 0, 0, kFx16One, 0}; }

void Geo_MatrixSet(GeoMatrix* m, Fx16 m00, Fx16 m01, Fx16 m02, Fx16 m10, Fx16 m11, Fx16 m12) {
  *m = GeoMatrix{m00, m01, m02, m10, m11, m12};
}

void Geo_MatrixSetFx8(GeoMatrix* m, Fx8 m00, Fx8 m01, Fx8 m02, Fx8 m10, Fx8 m11, Fx8 m12) {
  *m = GeoMatrix{Fx_8To16(m00), Fx_8To16(m01), Fx_8To16(m02),
                 Fx_8To16(m10), Fx_8To16(m11), Fx_8To16(m12)};
}

void Geo_MatrixTranslate(GeoMatrix* m, Fx8 tx, Fx8 ty) {
  *m = GeoMatrix{kFx16One, 0, Fx_8To16(tx), 0, kFx16One, Fx_8To16(ty)};
}

void Geo_MatrixScale(GeoMatrix* m, Fx8 sx, Fx8 sy) {
  *m = GeoMatrix{Fx_8To16(sx), 0, 0, 0, Fx_8To16(sy), 0};
}

void Geo_MatrixRotate(GeoMatrix* m, Fx8 angle) {
  Fx16 sine, cosine;
  Fx_SinCos(angle, &sine, &cosine);
  *m = GeoMatrix{cosine, -sine, 0, sine, cosine, 0};
}

void Geo_MatrixRotateInt(GeoMatrix* m, int32_t degrees) {
  Geo_MatrixRotate(m, Fx_FromInt(degrees));
}

void Geo_MatrixSkewX(GeoMatrix* m, Fx8 angle) { Skew(m, angle, true); }

void Geo_MatrixSkewY(GeoMatrix* m, Fx8 angle) { Skew(m, angle, false); }

void Geo_MatrixRotateAbout(GeoMatrix* m, Fx8 angle, Fx8 cx, Fx8 cy) {
  GeoMatrix to, rotate, back;
  Geo_MatrixTranslate(&to, cx, cy);
  Geo_MatrixRotate(&rotate, angle);
  // The factors read right to left for a point: back moves the centre to the origin, rotate turns,
  // to moves it out again, so (cx, cy) itself maps to (cx, cy).
  Geo_MatrixTranslate(&back, Fx_NegWrap(cx), Fx_NegWrap(cy));
  Geo_MatrixMultiply(m, &to, &rotate);
  // m is both output and left factor here, which works because Geo_MatrixMultiply finishes its
  // result in a local before writing out.
  Geo_MatrixMultiply(m, m, &back);
}

void Geo_MatrixMultiply(GeoMatrix* out, const GeoMatrix* a, const GeoMatrix* b) {
  // The translation term is a.m02 x 65536 / 65536, which is a.m02 exactly.
  GeoMatrix r;
  // Both inputs have an implied third row (0, 0, 1). All six sums are collected in r first,
  // because out may be one of the operands and an early write would corrupt the later products.
  r.m00 = Fx_AddWrap(Mul16(a->m00, b->m00), Mul16(a->m01, b->m10));
  r.m01 = Fx_AddWrap(Mul16(a->m00, b->m01), Mul16(a->m01, b->m11));
  r.m02 = Add3(Mul16(a->m00, b->m02), Mul16(a->m01, b->m12), a->m02);
  r.m10 = Fx_AddWrap(Mul16(a->m10, b->m00), Mul16(a->m11, b->m10));
  r.m11 = Fx_AddWrap(Mul16(a->m10, b->m01), Mul16(a->m11, b->m11));
  r.m12 = Add3(Mul16(a->m10, b->m02), Mul16(a->m11, b->m12), a->m12);
  *out = r;
}

int Geo_MatrixEquals(const GeoMatrix* a, const GeoMatrix* b) {
  return a->m00 == b->m00 && a->m01 == b->m01 && a->m02 == b->m02 && a->m10 == b->m10 &&
         a->m11 == b->m11 && a->m12 == b->m12;
}

void Geo_TransformPoints(const GeoMatrix* m, const GeoPoint* source, GeoPoint* destination,
                         int32_t count, int careful) {
  // The entries are converted once for the whole array.
  const Fx8 m00 = Fx_16To8(m->m00), m01 = Fx_16To8(m->m01), m02 = Fx_16To8(m->m02);
  const Fx8 m10 = Fx_16To8(m->m10), m11 = Fx_16To8(m->m11), m12 = Fx_16To8(m->m12);
  if (careful) {
    for (int32_t i = 0; i < count; ++i) {
      // Both coordinates are read before either is written, so that mapping an array onto itself
      // does not feed the new x into y.
      Fx8 x = source[i].x, y = source[i].y;
      destination[i].x = Add3(Mul8(x, m00), Mul8(y, m01), m02);
      destination[i].y = Add3(Mul8(x, m10), Mul8(y, m11), m12);
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      Fx8 x = source[i].x, y = source[i].y;
      // For example x = 2.0 (512) times 1.5 (384) is 196608, and divided by 256 gives 768, which
      // is 3.0. A coordinate of 1000.0 (256000) times 40.0 (10240) already passes 2^31 and wraps,
      // so such input needs careful set.
      destination[i].x = Add3(PlainMul8(x, m00), PlainMul8(y, m01), m02);
      destination[i].y = Add3(PlainMul8(x, m10), PlainMul8(y, m11), m12);
    }
  }
}

int Geo_InverseTransformPair(const GeoMatrix* m, const Fx8 in[4], Fx8 out[4],
                             int with_translation) {
  // Gauss-Jordan elimination in Fx8 on [M | p q] with a third row for the
  // homogeneous coordinate.
  Fx8 rows[kInverseRows][kInverseColumns] = {
      {Fx_16To8(m->m00), Fx_16To8(m->m01), with_translation ? Fx_16To8(m->m02) : 0, in[0], in[2]},
      {Fx_16To8(m->m10), Fx_16To8(m->m11), with_translation ? Fx_16To8(m->m12) : 0, in[1], in[3]},
      {0, 0, kFx8One, kFx8One, kFx8One},
  };
  // The first two rounds solve the 2x2 part for both right-hand columns at once; the last
  // subtracts the translation, and is skipped for rows whose column 2 is 0. Example: scale 2.0 and
  // translation 1.0 with p.x = 3.0 gives the row {512, 0, 256, 768}, then {256, 0, 128, 384} after
  // division, and 384 - 128 = 256, which is 1.0.
  for (int k = 0; k < kInverseRows; ++k) {
    // The first non-zero entry serves as pivot, not the largest. The search is needed for matrices
    // such as a quarter turn, where m00 is 0 though the matrix can be inverted.
    int pivot_row = k;
    while (pivot_row < kInverseRows && rows[pivot_row][k] == 0) ++pivot_row;
    if (pivot_row == kInverseRows) return SVG_MALFORMED;
    if (pivot_row != k) std::swap(rows[pivot_row], rows[k]);
    // Kept in a local because the closing division overwrites rows[k][k] in its first affected
    // column while later columns still need the old value.
    const Fx8 pivot = rows[k][k];
    for (int r = 0; r < kInverseRows; ++r) {
      if (r == k || rows[r][k] == 0) continue;
      Fx8 f = Fx_DivTrunc(Fx_MulWrap(rows[r][k], kFx8One), pivot);
      for (int c = 0; c < kInverseColumns; ++c)
        rows[r][c] = Fx_SubWrap(rows[r][c], PlainMul8(f, rows[k][c]));
    }
    for (int c = 0; c < kInverseColumns; ++c)
      rows[k][c] = Fx_DivTrunc(Fx_MulWrap(rows[k][c], kFx8One), pivot);
  }
  out[0] = rows[0][3];
  out[1] = rows[1][3];
  out[2] = rows[0][4];
  out[3] = rows[1][4];
  return SVG_DONE;
}

void Geo_AccumInit(GeoMatrixAccumulator* accumulator, GeoMatrix* target) {
  // Only the pointer is stored. The matrix keeps its present value, which becomes the left factor
  // of the first operation, so a caller wanting just the list's result must set the identity
  // first.
  accumulator->target = target;
}

int Geo_AccumApply(GeoMatrixAccumulator* accumulator, int kind, const Fx8* values, int32_t count) {
  GeoMatrix t;
  switch (kind) {
    case GEO_MATRIX:
      if (count != 6) return SVG_DONE;
      // The values arrive in SVG order, column by column, while the setter takes rows; hence 0, 2,
      // 4 and then 1, 3, 5.
      Geo_MatrixSetFx8(&t, values[0], values[2], values[4], values[1], values[3], values[5]);
      break;
    case GEO_TRANSLATE:
      if (count != 1 && count != 2) return SVG_DONE;
      Geo_MatrixTranslate(&t, values[0], count == 2 ? values[1] : 0);
      break;
    case GEO_SCALE:
      if (count != 1 && count != 2) return SVG_DONE;
      // A single scale value applies to both axes, whereas a single translate value leaves y at 0.
      Geo_MatrixScale(&t, values[0], count == 2 ? values[1] : values[0]);
      break;
    case GEO_ROTATE:
      if (count == 1) {
        Geo_MatrixRotate(&t, values[0]);
      } else if (count == 3) {
        Geo_MatrixRotateAbout(&t, values[0], values[1], values[2]);
      } else {
        return SVG_DONE;
      }
      break;
    case GEO_SKEW_X:
    case GEO_SKEW_Y:
      if (count != 1) return SVG_DONE;
      if (kind == GEO_SKEW_X) {
        Geo_MatrixSkewX(&t, values[0]);
      } else {
        Geo_MatrixSkewY(&t, values[0]);
      }
      break;
    default:
      return SVG_DONE;
  }
  // Multiplying on the right makes the operation listed last act first on a point: translate(10)
  // followed by scale(2) takes x = 1 to 2 and then to 12.
  Geo_MatrixMultiply(accumulator->target, accumulator->target, &t);
  return SVG_DONE;
}

void Geo_AccumTerm(GeoMatrixAccumulator*) {}

void Geo_PointAdd(GeoPoint* out, const GeoPoint* p, const GeoPoint* q) {
  *out = GeoPoint{Fx_AddWrap(p->x, q->x), Fx_AddWrap(p->y, q->y)};
}

void Geo_PointSub(GeoPoint* out, const GeoPoint* p, const GeoPoint* q) {
  *out = GeoPoint{Fx_SubWrap(p->x, q->x), Fx_SubWrap(p->y, q->y)};
}

void Geo_PointNegate(GeoPoint* out, const GeoPoint* p) {
  *out = GeoPoint{Fx_NegWrap(p->x), Fx_NegWrap(p->y)};
}

void Geo_PointReflect(GeoPoint* out, const GeoPoint* p, const GeoPoint* q) {
  *out = GeoPoint{Fx_SubWrap(Fx_ShlWrap(p->x, 1), q->x), Fx_SubWrap(Fx_ShlWrap(p->y, 1), q->y)};
}

void Geo_PointScale(GeoPoint* out, const GeoPoint* p, Fx8 s) {
  *out = GeoPoint{Mul8(p->x, s), Mul8(p->y, s)};
}

void Geo_VectorRotate90(GeoPoint* out, const GeoPoint* v) {
  *out = GeoPoint{Fx_NegWrap(v->y), v->x};
}

void Geo_VectorDot(const GeoPoint* v, const GeoPoint* w, Fx8* out) {
  *out = Fx_AddWrap(Mul8(v->x, w->x), Mul8(v->y, w->y));
}

void Geo_VectorManhattan(const GeoPoint* v, Fx8* out) {
  *out = Fx_Wrap(Fx_Abs(v->x) + Fx_Abs(v->y));
}

void Geo_PointManhattanDistance(const GeoPoint* p, const GeoPoint* q, Fx8* out) {
  *out = Fx_Wrap(Fx_Abs(Fx_SubWrap(p->x, q->x)) + Fx_Abs(Fx_SubWrap(p->y, q->y)));
}

void Geo_VectorLengthSquared(const GeoPoint* v, Fx8* out) {
  auto square = [](Fx8 c) {
    return c >= -kPlainSquareLimit && c <= kPlainSquareLimit ? (c * c) / 256 : Mul8(c, c);
  };
  *out = Fx_AddWrap(square(v->x), square(v->y));
}

void Geo_VectorLength(const GeoPoint* v, Fx8* out) {
  uint32_t ax = Fx_Abs(v->x);
  uint32_t ay = Fx_Abs(v->y);
  int s = 0;
  // Both components shrink together, which keeps the direction. Once both are below 2048.0 each
  // square is below 2^30, so the plain addition under the root cannot overflow. Example: (3000.0,
  // 4000.0) is halved once to (1500.0, 2000.0), whose length of about 2500.0 is shifted back to
  // about 5000.0.
  while (ax >= kLengthPrescaleLimit || ay >= kLengthPrescaleLimit) {
    ax >>= 1;
    ay >>= 1;
    ++s;
  }
  const Fx8 x = static_cast<Fx8>(ax), y = static_cast<Fx8>(ay);
  Fx8 length;
  Fx_Sqrt8(&length, Mul8(x, x) + Mul8(y, y), kSqrtTolerance);
  *out = s >= 32 ? 0 : Fx_ShlWrap(length, s);
}

void Geo_PointDistance(const GeoPoint* p, const GeoPoint* q, Fx8* out) {
  GeoPoint d;
  Geo_PointSub(&d, p, q);
  Geo_VectorLength(&d, out);
}

int Geo_VectorPrescale(GeoPoint* out, const GeoPoint* v, int32_t min, int32_t max) {
  *out = *v;
  int64_t larger = std::max(Fx_Abs(v->x), Fx_Abs(v->y));
  int steps = 0;
  if (larger > max) {
    while (larger > max && larger > 0) {
      out->x >>= 1;
      out->y >>= 1;
      larger >>= 1;
      ++steps;
    }
    return steps;
  }
  int64_t sum = int64_t{Fx_Abs(v->x)} + Fx_Abs(v->y);
  // Without this exit the doubling loop would never end for a positive min, since twice zero is
  // still zero.
  if (sum == 0) return 0;  // a zero vector stays as it is
  // For example (0.25, 0) has the sum 64; with min 256 it is doubled twice and the answer is -2.
  while (sum < min) {
    out->x = Fx_ShlWrap(out->x, 1);
    out->y = Fx_ShlWrap(out->y, 1);
    sum <<= 1;
    ++steps;
  }
  return -steps;
}

int Geo_VectorNormalize(GeoPoint* out, const GeoPoint* v) {
  GeoPoint scaled;
  // Tiny vectors would lose their squares: (3, 4) in raw units gives 9 / 256 and 16 / 256, both 0.
  // Six doublings make it (192, 256) with a squared length of 400, a length of about 320 and a
  // result near (153, 204).
  Geo_VectorPrescale(&scaled, v, kFx8One, kLengthPrescaleLimit);
  Fx8 squared;
  Geo_VectorLengthSquared(&scaled, &squared);
  if (squared < 0) {
    // Both components at 2048.0: the sum of squares needs the 32nd bit.
    // Half the vector has the same direction.
    scaled.x >>= 1;
    scaled.y >>= 1;
    Geo_VectorLengthSquared(&scaled, &squared);
  }
  Fx8 length;
  Fx_Sqrt8(&length, squared, kSqrtTolerance);
  if (length == 0) {
    *out = GeoPoint{0, 0};
    return 0;
  }
  *out = GeoPoint{(scaled.x * 256) / length, (scaled.y * 256) / length};
  return 1;
}

int Geo_SegmentNormal(GeoPoint* out, const GeoPoint* p, const GeoPoint* q) {
  // A segment running to the right gives (0, -1.0), which points up because y grows downwards.
  GeoPoint d = {Fx_SubWrap(q->y, p->y), Fx_SubWrap(p->x, q->x)};
  return Geo_VectorNormalize(out, &d);
}

void Geo_RectSetUnset(GeoRect* r) {
  *r = GeoRect{kGeoRectUnset, kGeoRectUnset, kGeoRectUnset, kGeoRectUnset};
}

int Geo_RectIsUnset(const GeoRect* r) {
  return r->x == kGeoRectUnset && r->y == kGeoRectUnset && r->width == kGeoRectUnset &&
         r->height == kGeoRectUnset;
}

void Geo_RectSet(GeoRect* r, Fx8 x, Fx8 y, Fx8 width, Fx8 height) {
  *r = GeoRect{x, y, width, height};
}

void Geo_RectSetInt(GeoRect* r, int32_t x, int32_t y, int32_t width, int32_t height) {
  *r = GeoRect{Fx_FromInt(x), Fx_FromInt(y), Fx_FromInt(width), Fx_FromInt(height)};
}

int Geo_RectIsZeroSize(const GeoRect* r) { return r->width == 0 || r->height == 0; }

void Geo_RectToPixels(const GeoRect* r, GeoRect* out) {
  int32_t x0 = Fx_Floor8(r->x);
  int32_t y0 = Fx_Floor8(r->y);
  // The far edge is rounded, not the width: x = 0.5 with width 1.0 covers pixels 0 and 1, so x1 is
  // 2 and the width 2, where rounding the width alone would give 1.
  int32_t x1 = Fx_Ceil8(Fx_AddWrap(r->x, r->width));
  int32_t y1 = Fx_Ceil8(Fx_AddWrap(r->y, r->height));
  *out = GeoRect{x0, y0, Fx_SubWrap(x1, x0), Fx_SubWrap(y1, y0)};
}

void Geo_RectEdgesToPixels(GeoRect* out, Fx8 x, Fx8 y, Fx8 width, Fx8 height) {
  GeoRect r;
  Geo_RectSet(&r, x, y, width, height);
  Geo_RectToPixels(&r, out);
}

int Geo_RectIntersect(const GeoRect* a, const GeoRect* b, GeoRect* out) {
  int32_t x = std::max(a->x, b->x);
  int32_t y = std::max(a->y, b->y);
  int32_t w = Fx_SubWrap(std::min(Fx_AddWrap(a->x, a->width), Fx_AddWrap(b->x, b->width)), x);
  int32_t h = Fx_SubWrap(std::min(Fx_AddWrap(a->y, a->height), Fx_AddWrap(b->y, b->height)), y);
  // Rectangles that merely touch, such as 0..10 and 10..20, give a width of 0 and the answer 0.
  // Both inputs have been read by now, so out may be one of them.
  if (out) *out = GeoRect{x, y, std::max(w, 0), std::max(h, 0)};
  return w > 0 && h > 0;
}
