// Points, matrices and rectangles: the known values, and transform-list
// products against python3-svgelements within a stated tolerance.
#include "svg/raster/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "svg/raster/path.h"
#include "svg/raster/tests/python_run.h"

namespace {

// Checks the fixed-point geometry functions against results worked out by hand, and transform
// lists against an outside library. Coordinates are 24.8 integers, so 256 is one pixel, while
// matrix elements, translations included, are 16.16. Small helpers build a matrix from one
// operation, map one point and compare matrices element by element, which lets most checks ask for
// exact equality. The last test writes each list both into a path and as SVG text, runs the text
// through Python, and compares the two matrices within a tolerance.
constexpr Fx8 Px(int v) { return v * 256; }

GeoMatrix Identity() {
  GeoMatrix m;
  Geo_MatrixIdentity(&m);
  return m;
}

// The careful mapping is the default; the fast one is asked for only where the two are compared.
GeoPoint Map(const GeoMatrix& m, GeoPoint p, int careful = 1) {
  GeoPoint out;
  Geo_TransformPoints(&m, &p, &out, 1, careful);
  return out;
}

// The matrix of one transform operation applied to the identity.
GeoMatrix Apply(int kind, std::vector<Fx8> values) {
  // The accumulator works on m itself, so m must hold the identity before it starts and is
  // returned only after the accumulator is ended.
  GeoMatrix m = Identity();
  GeoMatrixAccumulator accumulator;
  Geo_AccumInit(&accumulator, &m);
  // Also expects 0 for operations that are ignored, such as a rotation with two values: these
  // count as no change, not as an error.
  EXPECT_EQ(Geo_AccumApply(&accumulator, kind, values.data(), static_cast<int32_t>(values.size())), 0);
  Geo_AccumTerm(&accumulator);
  return m;
}

::testing::AssertionResult SameMatrix(const GeoMatrix& a, const GeoMatrix& b) {
  // Exact equality with no tolerance; on failure both matrices are printed as raw 16.16 integers.
  if (Geo_MatrixEquals(&a, &b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "{" << a.m00 << ", " << a.m01 << ", " << a.m02 << ", " << a.m10 << ", " << a.m11
         << ", " << a.m12 << "} != {" << b.m00 << ", " << b.m01 << ", " << b.m02 << ", " << b.m10
         << ", " << b.m11 << ", " << b.m12 << "}";
}

TEST(GeometryTest, TransformOperations) {
  GeoMatrix m;
  // A quarter turn must be exact: (1, 0) lands on (0, 1) with no rounding left over from sine or
  // cosine.
  Geo_MatrixRotateInt(&m, 90);
  GeoPoint p = Map(m, {256, 0});
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 256);
  Geo_MatrixRotate(&m, 0);
  EXPECT_TRUE(SameMatrix(m, Identity()));

  EXPECT_TRUE(SameMatrix(Apply(GEO_TRANSLATE, {Px(10)}), Apply(GEO_TRANSLATE, {Px(10), 0})));
  EXPECT_TRUE(SameMatrix(Apply(GEO_SCALE, {Px(2)}), Apply(GEO_SCALE, {Px(2), Px(2)})));
  // The tangent has no value at 90 degrees, so such a skew is expected to leave the matrix alone.
  EXPECT_TRUE(SameMatrix(Apply(GEO_SKEW_X, {Px(90)}), Identity()));
  EXPECT_TRUE(SameMatrix(Apply(GEO_SKEW_Y, {Px(-90)}), Identity()));
  // matrix(a, b, c, d, e, f) is stored {a, c, e, b, d, f}.
  GeoMatrix expected;
  // Shifting a 24.8 value left by 8 makes it 16.16: Px(3) << 8 is 3 * 65536.
  Geo_MatrixSet(&expected, Px(1) << 8, Px(3) << 8, Px(5) << 8, Px(2) << 8, Px(4) << 8, Px(6) << 8);
  EXPECT_TRUE(SameMatrix(Apply(GEO_MATRIX, {Px(1), Px(2), Px(3), Px(4), Px(5), Px(6)}), expected));
  // Counts a kind does not take, and kinds that are no transform, change nothing.
  EXPECT_TRUE(SameMatrix(Apply(GEO_ROTATE, {Px(30), Px(1)}), Identity()));
  EXPECT_TRUE(SameMatrix(Apply(GEO_MATRIX, {Px(1), Px(2), Px(3)}), Identity()));
  EXPECT_TRUE(SameMatrix(Apply(GEO_LINETO, {Px(1), Px(2)}), Identity()));

  // rotate(90, 10, 10) keeps its centre.
  Geo_MatrixRotateAbout(&m, Px(90), Px(10), Px(10));
  p = Map(m, {Px(10), Px(10)});
  EXPECT_EQ(p.x, Px(10));
  EXPECT_EQ(p.y, Px(10));
  // The offset (10, 0) from the centre turns into (0, 10), which gives (10, 20).
  p = Map(m, {Px(20), Px(10)});
  EXPECT_EQ(p.x, Px(10));
  EXPECT_EQ(p.y, Px(20));
}

TEST(GeometryTest, MultiplyMayWriteIntoAnOperand) {
  GeoMatrix a, b, separate;
  Geo_MatrixRotateInt(&a, 30);
  // Gives the rotation a translation, so that the product of all three columns is put to the test.
  a.m02 = Px(7) << 8;
  Geo_MatrixSetFx8(&b, Px(2), 64, Px(3), -128, Px(1), Px(-4));
  Geo_MatrixMultiply(&separate, &a, &b);
  // Copies, so that each call overwrites one operand while a and b stay intact. A product that
  // stored elements before it had read the old ones would differ from the separate result.
  GeoMatrix in_a = a, in_b = b;
  Geo_MatrixMultiply(&in_a, &in_a, &b);
  Geo_MatrixMultiply(&in_b, &a, &in_b);
  EXPECT_TRUE(SameMatrix(in_a, separate));
  EXPECT_TRUE(SameMatrix(in_b, separate));
  // b applies first: scale(2) then translate(5, 0) maps 1 to 7.
  GeoMatrix scale, translate, both;
  Geo_MatrixScale(&scale, Px(2), Px(2));
  Geo_MatrixTranslate(&translate, Px(5), 0);
  Geo_MatrixMultiply(&both, &translate, &scale);
  EXPECT_EQ(Map(both, {Px(1), 0}).x, Px(7));
}

TEST(GeometryTest, CarefulAndFastMapping) {
  GeoMatrix m;
  // Maps x to 2x - y + 3 and y to x/2 + y - 2. The points include negative and fractional ones, so
  // the two ways must round alike too.
  Geo_MatrixSetFx8(&m, Px(2), Px(-1), Px(3), 128, Px(1), Px(-2));
  const GeoPoint small[] = {{0, 0}, {Px(1), Px(1)}, {-77, 1234}, {Px(-300), Px(200)}};
  GeoPoint careful[4], fast[4];
  Geo_TransformPoints(&m, small, careful, 4, 1);
  Geo_TransformPoints(&m, small, fast, 4, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(careful[i].x, fast[i].x) << i;
    EXPECT_EQ(careful[i].y, fast[i].y) << i;
  }
  EXPECT_EQ(careful[1].x, Px(4));      // 2 - 1 + 3
  EXPECT_EQ(careful[1].y, Px(1) + 128 - Px(2));
  // 32768.0 x 2 needs the careful road: the plain product wraps.
  GeoMatrix scale;
  Geo_MatrixScale(&scale, Px(2), Px(2));
  // The raw product is 2^23 * 2^17 = 2^40, too wide for 32 bits, though the result, 65536.0 or
  // 2^24 in 24.8, fits again.
  GeoPoint far = {Px(32768), 0};
  EXPECT_EQ(Map(scale, far, 1).x, Px(65536));
  EXPECT_NE(Map(scale, far, 0).x, Px(65536));
  // The same array may be source and destination.
  GeoPoint points[2] = {{Px(1), Px(2)}, {Px(3), Px(4)}};
  Geo_MatrixRotateInt(&m, 90);
  // In place, the new x must not be stored before y is computed from the old one: (1, 2) turns
  // into (-2, 1).
  Geo_TransformPoints(&m, points, points, 2, 1);
  EXPECT_EQ(points[0].x, Px(-2));
  EXPECT_EQ(points[0].y, Px(1));
  EXPECT_EQ(points[1].x, Px(-4));
  EXPECT_EQ(points[1].y, Px(3));
}

TEST(GeometryTest, InversePairs) {
  GeoMatrix m;
  Geo_MatrixScale(&m, Px(2), Px(2));
  // Two points in a row, x and y in turn; one call undoes the matrix for both.
  const Fx8 in[4] = {512, 512, 1024, -512};
  Fx8 out[4];
  ASSERT_EQ(Geo_InverseTransformPair(&m, in, out, 1), 0);
  EXPECT_EQ(out[0], 256);
  EXPECT_EQ(out[1], 256);
  EXPECT_EQ(out[2], 512);
  EXPECT_EQ(out[3], -256);

  Geo_MatrixSet(&m, 0, 0, 0, 0, 0, 0);
  // A matrix of zeros has no inverse and must be reported with this code.
  EXPECT_EQ(Geo_InverseTransformPair(&m, in, out, 1), -8);

  // translate(10, 20) x scale(2): with translation the point comes back;
  // without it the input is a vector, only unscaled.
  GeoMatrix t, s;
  Geo_MatrixTranslate(&t, Px(10), Px(20));
  Geo_MatrixScale(&s, Px(2), Px(2));
  Geo_MatrixMultiply(&m, &t, &s);
  // Scale comes first, so (1, 1) goes to (2 + 10, 2 + 20) = (12, 22), and the origin goes to (10,
  // 20).
  const Fx8 mapped[4] = {Px(12), Px(22), Px(10), Px(20)};
  ASSERT_EQ(Geo_InverseTransformPair(&m, mapped, out, 1), 0);
  EXPECT_EQ(out[0], Px(1));
  EXPECT_EQ(out[1], Px(1));
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
  // With the last argument 0 the translation is not taken off, so (12, 22) is simply halved to (6,
  // 11).
  ASSERT_EQ(Geo_InverseTransformPair(&m, mapped, out, 0), 0);
  EXPECT_EQ(out[0], Px(6));
  EXPECT_EQ(out[1], Px(11));

  // A zero first column needs the pivot from the second row: rotate(90).
  Geo_MatrixRotateInt(&m, 90);
  // The inputs are the images of (1, 0) and (0, 1) under the quarter turn, so the two unit vectors
  // must come back.
  const Fx8 turned[4] = {0, 256, -256, 0};
  ASSERT_EQ(Geo_InverseTransformPair(&m, turned, out, 1), 0);
  EXPECT_EQ(out[0], 256);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 256);
}

TEST(GeometryTest, VectorLengths) {
  struct Case {
    GeoPoint v;
    Fx8 length;
  };
  // The expected lengths include the loss of 24.8 squares: 300 and 400 give 351 + 625 = 976, whose
  // root is 499 instead of 500, and the square of 1 vanishes altogether.
  const Case cases[] = {
      {{768, 1024}, 1280},
      {{0x100000, 0}, 0x100000},  // halved twice, shifted back
      {{300, 400}, 499},
      {{1, 1}, 0},
      {{-768, 1024}, 1280},
      {{0, 0}, 0},
      {{INT32_MIN, 0}, INT32_MIN},  // 8388608.0 itself does not fit
  };
  for (const auto& c : cases) {
    Fx8 length;
    Geo_VectorLength(&c.v, &length);
    EXPECT_EQ(length, c.length) << c.v.x << ", " << c.v.y;
  }
  GeoPoint p = {Px(1), Px(1)}, q = {Px(4), Px(5)};
  Fx8 d;
  Geo_PointDistance(&p, &q, &d);
  EXPECT_EQ(d, Px(5));
  Geo_PointManhattanDistance(&p, &q, &d);
  EXPECT_EQ(d, Px(7));
  // A negative component counts by its size: 300 + 200.
  GeoPoint v = {-300, 200};
  Geo_VectorManhattan(&v, &d);
  EXPECT_EQ(d, 500);
  Geo_VectorLengthSquared(&v, &d);
  // 90000 / 256 and 40000 / 256 with their fractions dropped, 507 in total.
  EXPECT_EQ(d, 351 + 156);
  GeoPoint w = {512, -256};
  Geo_VectorDot(&v, &w, &d);
  EXPECT_EQ(d, -600 - 200);
}

TEST(GeometryTest, NormalisingAndPrescaling) {
  // A vector this short would lose its length if squared as it is, since 25 / 256 truncates to 0;
  // it must still come out as a full unit.
  GeoPoint v = {0, 5}, out;
  EXPECT_EQ(Geo_VectorNormalize(&out, &v), 1);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 256);
  v = {Px(3), Px(-4)};
  EXPECT_EQ(Geo_VectorNormalize(&out, &v), 1);
  // 0.6 * 256 is 153.6 and -0.8 * 256 is -204.8; both are cut toward zero.
  EXPECT_EQ(out.x, 153);   // 0.6
  EXPECT_EQ(out.y, -204);  // -0.8
  // Both components at 2048.0 after prescaling: still the diagonal.
  v = {0x100000, 0x100000};
  EXPECT_EQ(Geo_VectorNormalize(&out, &v), 1);
  EXPECT_EQ(out.x, 181);
  EXPECT_EQ(out.y, 181);
  v = {0, 0};
  // A zero vector has no direction: the result is 0 and the output is zero rather than left unset.
  EXPECT_EQ(Geo_VectorNormalize(&out, &v), 0);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);

  GeoPoint p = {Px(1), Px(1)}, q = {Px(1), Px(3)};
  // The segment points down, (0, 1), and its normal is (1, 0). That is the opposite turn to
  // Geo_VectorRotate90, which would give (-1, 0).
  EXPECT_EQ(Geo_SegmentNormal(&out, &p, &q), 1);
  EXPECT_EQ(out.x, 256);
  EXPECT_EQ(out.y, 0);

  v = {0x300000, -0x10};
  // A positive result counts shifts to the right. Two would leave 0xC0000, still above the limit
  // of 0x80000, and three give 0x60000.
  EXPECT_EQ(Geo_VectorPrescale(&out, &v, 256, 0x80000), 3);
  EXPECT_EQ(out.x, 0x60000);
  EXPECT_EQ(out.y, -2);
  v = {3, -1};
  // A negative result counts shifts to the left. After six, 192 and 64 add up to 256; after five
  // they would make only 128.
  EXPECT_EQ(Geo_VectorPrescale(&out, &v, 256, 0x80000), -6);
  EXPECT_EQ(out.x, 192);
  EXPECT_EQ(out.y, -64);
  v = {0, 0};
  // Shifting can never lift a zero vector to the lower bound, so it must be left alone with a
  // count of 0.
  EXPECT_EQ(Geo_VectorPrescale(&out, &v, 256, 0x80000), 0);
}

TEST(GeometryTest, PointArithmetic) {
  GeoPoint p = {Px(3), -5}, q = {Px(1), 7}, out;
  Geo_PointAdd(&out, &p, &q);
  EXPECT_EQ(out.x, Px(4));
  EXPECT_EQ(out.y, 2);
  Geo_PointSub(&out, &p, &q);
  EXPECT_EQ(out.x, Px(2));
  EXPECT_EQ(out.y, -12);
  Geo_PointNegate(&out, &p);
  EXPECT_EQ(out.x, Px(-3));
  EXPECT_EQ(out.y, 5);
  // Mirrors q through p, that is 2p - q: 2 * 3 - 1 = 5 pixels across and 2 * -5 - 7 = -17 units
  // down.
  Geo_PointReflect(&out, &p, &q);
  EXPECT_EQ(out.x, Px(5));
  EXPECT_EQ(out.y, -17);
  Geo_PointScale(&out, &p, 128);
  EXPECT_EQ(out.x, 384);
  EXPECT_EQ(out.y, -2);  // -2.5 truncated toward zero
  // Turns (x, y) into (-y, x).
  Geo_VectorRotate90(&out, &p);
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, Px(3));
}

TEST(GeometryTest, Rectangles) {
  GeoRect r, pixels;
  Geo_RectSetUnset(&r);
  EXPECT_EQ(Geo_RectIsUnset(&r), 1);
  // The edges lie at -1/256 and 1/256. The left one rounds down to -1 and the right one up to 1,
  // so a sliver of two units touches two pixels.
  Geo_RectSet(&r, -1, 0, 2, Px(3));
  EXPECT_EQ(Geo_RectIsUnset(&r), 0);
  Geo_RectToPixels(&r, &pixels);
  EXPECT_EQ(pixels.x, -1);
  EXPECT_EQ(pixels.width, 2);
  EXPECT_EQ(pixels.y, 0);
  EXPECT_EQ(pixels.height, 3);
  Geo_RectEdgesToPixels(&pixels, 384, -384, 256, 1);
  EXPECT_EQ(pixels.x, 1);
  EXPECT_EQ(pixels.width, 2);  // 1.5 .. 2.5
  EXPECT_EQ(pixels.y, -2);
  EXPECT_EQ(pixels.height, 1);  // -1.5 .. -1.496

  Geo_RectSetInt(&r, 1, 2, 3, 0);
  EXPECT_EQ(r.x, Px(1));
  EXPECT_EQ(r.height, 0);
  // One side of zero is enough, even with a width of 3.
  EXPECT_EQ(Geo_RectIsZeroSize(&r), 1);

  GeoRect a, b, out;
  Geo_RectSetInt(&a, 0, 0, 10, 10);
  Geo_RectSetInt(&b, 10, 5, 10, 10);  // touches a's right edge
  // A value no intersection can give, to prove that the output is written even when the answer is
  // 0.
  out.width = -1;
  EXPECT_EQ(Geo_RectIntersect(&a, &b, &out), 0);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, Px(5));
  // Spans x 4 to 7 and y -2 to 3, so the part above a is cut off and three rows remain.
  Geo_RectSetInt(&b, 4, -2, 3, 5);
  EXPECT_EQ(Geo_RectIntersect(&a, &b, nullptr), 1);
  EXPECT_EQ(Geo_RectIntersect(&a, &b, &out), 1);
  EXPECT_EQ(out.x, Px(4));
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.width, Px(3));
  EXPECT_EQ(out.height, Px(3));
  // Disjoint on both axes: the sizes must stop at 0 instead of going to 10 - 20 = -10.
  Geo_RectSetInt(&b, 20, 20, 1, 1);
  EXPECT_EQ(Geo_RectIntersect(&a, &b, &out), 0);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, 0);
}

// Transform lists against python3-svgelements: each list is written as
// commands into a path and as SVG text for svgelements.
struct TransformOp {
  // One of the six transform kinds from GEO_MATRIX on; SvgText uses the distance from it as an
  // index.
  int kind;
  std::vector<double> values;  // exact in 24.8
};

std::string SvgText(const std::vector<TransformOp>& ops) {
  // Must follow the order of the GEO_ transform constants, since the name is looked up by op.kind
  // - GEO_MATRIX.
  static const char* const kNames[] = {"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
  std::string text;
  for (const TransformOp& op : ops) {
    text += kNames[op.kind - GEO_MATRIX];
    text += "(";
    for (size_t i = 0; i < op.values.size(); ++i) {
      char number[32];
      // The space goes before each value but the first, giving for example "rotate(45 10 10)".
      std::snprintf(number, sizeof number, "%s%.8g", i ? " " : "", op.values[i]);
      text += number;
    }
    text += ") ";
  }
  return text;
}

TEST(GeometryTest, TransformListsAgreeWithSvgelements) {
  // Linear elements within 0.0002 (13 units of 16.16) of svgelements'
  // doubles; translations within 0.001 plus 0.00002 of the largest value in
  // the list, since a rotation's error grows with its centre's distance.
  constexpr double kLinearTolerance = 0.0002;
  constexpr double kTranslationTolerance = 0.001;
  const std::vector<std::vector<TransformOp>> lists = {
      {{GEO_TRANSLATE, {10, 20}}, {GEO_SCALE, {2}}},
      {{GEO_ROTATE, {30}}},
      {{GEO_ROTATE, {45, 10, 10}}},
      {{GEO_SCALE, {1.5, 0.5}}, {GEO_ROTATE, {-60}}, {GEO_TRANSLATE, {-12.25, 7}}},
      {{GEO_SKEW_X, {30}}, {GEO_SKEW_Y, {-15}}},
      {{GEO_MATRIX, {0.5, 0.25, -0.75, 1, 3, 4}}, {GEO_ROTATE, {120}}},
      {{GEO_TRANSLATE, {100}}, {GEO_ROTATE, {210, -5, 8}}, {GEO_SCALE, {3}}},
      {{GEO_SKEW_Y, {80}}, {GEO_TRANSLATE, {0.5, -0.5}}},
      {{GEO_ROTATE, {-370.5}}, {GEO_SCALE, {0.25, 4}}},
      {{GEO_ROTATE, {12.5, 300, -200}}, {GEO_SKEW_X, {-44}}, {GEO_MATRIX, {1, 0, 0, 1, 7.5, 0}}},
  };
  // One Python run serves the whole table and prints six numbers for each list, in table order.
  std::string program = "import svgelements\nfor t in [";
  for (const auto& ops : lists) program += "\"" + SvgText(ops) + "\",";
  program +=
      "]:\n  m = svgelements.Matrix(t)\n  print(m.a, m.b, m.c, m.d, m.e, m.f)\n";
  // svgelements is Debian's package, for Debian's interpreter.
  std::vector<double> expected = ParseNumbers(RunPython(program, {"/usr/bin/python3", "python3"}));
  ASSERT_FALSE(expected.empty()) << "python3-svgelements is not installed (make deps installs it)";
  // Checked before the loop, which indexes six numbers per list without looking at the size again.
  ASSERT_EQ(expected.size(), lists.size() * 6);

  GeoPath path;
  // Success is 1 here, unlike the writer calls below, which return 0.
  ASSERT_EQ(Geo_PathInit(&path), 1);
  // The lists share one path and are told apart by their ranges, so the path is freed only after
  // the last one.
  for (size_t n = 0; n < lists.size(); ++n) {
    GeoPathWriter writer;
    GeoPathRange range;
    Geo_WriterBegin(&writer, &path, &range);
    double largest_translation = 0;
    for (const TransformOp& op : lists[n]) {
      ASSERT_EQ(Geo_WriterAddCommand(&writer, op.kind, 0), 0);
      // The values are multiples of 1/256, so the cast loses nothing: -12.25 becomes -3136.
      for (double v : op.values) ASSERT_EQ(Geo_WriterAddValue(&writer, static_cast<Fx8>(v * 256)), 0);
      // Takes in each value, angles and scales too, so it may be larger than the real translation
      // and only loosens the bound.
      for (double v : op.values) largest_translation = std::max(largest_translation, std::fabs(v));
    }
    // The range is complete only once the writer has ended, so this comes before the matrix is
    // built from it.
    Geo_WriterEnd(&writer);
    GeoMatrix m;
    ASSERT_EQ(Geo_MatrixFromTransformList(&path, &range, &m), 0);
    const double* e = &expected[n * 6];
    const std::string text = SvgText(lists[n]);
    EXPECT_NEAR(m.m00 / 65536.0, e[0], kLinearTolerance) << text;
    // SVG lists a matrix by columns, so b is m10 and c, the third number, is m01.
    EXPECT_NEAR(m.m10 / 65536.0, e[1], kLinearTolerance) << text;
    EXPECT_NEAR(m.m01 / 65536.0, e[2], kLinearTolerance) << text;
    EXPECT_NEAR(m.m11 / 65536.0, e[3], kLinearTolerance) << text;
    // For the list that turns about (300, -200) this allows 0.001 + 0.006 = 0.007.
    const double translation_tolerance = kTranslationTolerance + 0.00002 * largest_translation;
    EXPECT_NEAR(m.m02 / 65536.0, e[4], translation_tolerance) << text;
    EXPECT_NEAR(m.m12 / 65536.0, e[5], translation_tolerance) << text;
  }
  Geo_PathFree(&path);
}

}  // namespace
