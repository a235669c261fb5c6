// Path flattening into outline runs, dashing, and the fill and stroke
// polygons.
#include <gtest/gtest.h>

#include <vector>

#include "svg/raster/flatten.h"
#include "svg/raster/shape.h"
#include "svg/raster/tests/raster_support.h"

namespace {

// One outline record in user units: a point, and the vector along which a stroke is pushed away
// from it.
struct Record {
  double x, y, vx, vy;
};

constexpr FlattenParams kParams = {512, 6};

// Flattens a path; the records of each run.
std::vector<std::vector<Record>> Flatten(TestPath& p, const StrokeStyle& style, int normals = 1,
                                         int* result = nullptr, int separate = 0) {
  FlattenOptions options;
  Ras_OptionsInit(&kParams, &options, nullptr, separate, normals);
  GeoPath out;
  Geo_PathInit(&out);
  GeoPathRange range;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &out, &range);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, &p.path, &p.range);
  // The result is handed out and not asserted, so that tests of malformed paths can inspect it.
  // The cursor and the range are closed before Commands reads the output.
  const int r = Ras_FlattenCommands(&options, &style, &cursor, &writer);
  Geo_CursorEnd(&cursor);
  Geo_WriterEndRange(&writer);
  if (result != nullptr) *result = r;
  std::vector<std::vector<Record>> runs;
  for (const auto& values : Commands(&out, &range)) {
    std::vector<Record> run;
    // Four Fx8 values make a record. They are copied out as doubles, so the path can be freed
    // before the runs are returned.
    for (size_t i = 0; i + 3 < values.size(); i += 4)
      run.push_back(
          {values[i] / 256.0, values[i + 1] / 256.0, values[i + 2] / 256.0, values[i + 3] / 256.0});
    runs.push_back(run);
  }
  Geo_PathFree(&out);
  return runs;
}

// The tolerance is about 5/256. A size mismatch ends only this helper, not the calling test; it
// has to come first because the loop indexes both lists.
void ExpectRecords(const std::vector<Record>& got, const std::vector<Record>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 0.02) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 0.02) << i;
    EXPECT_NEAR(got[i].vx, want[i].vx, 0.02) << i;
    EXPECT_NEAR(got[i].vy, want[i].vy, 0.02) << i;
  }
}

TEST(FlattenTest, CornerRecordsByJoin) {
  TestPath p;
  p.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0, 10, 10});
  StrokeStyle style = kRasDefaultStroke;
  auto runs = Flatten(p, style);
  ASSERT_EQ(runs.size(), 1u);
  // The normal of a direction (dx, dy) is (dy, -dx): (0, -1) along the first line and (1, 0) down
  // the second. The mitred corner holds one vector, (1, -1), which reaches both offset edges. Each
  // open end appears twice, with opposite normals, so the outline can turn round there.
  ExpectRecords(runs[0],
                {{0, 0, 0, 1}, {0, 0, 0, -1}, {10, 0, 1, -1}, {10, 10, 1, 0}, {10, 10, -1, 0}});
  style.join = 1;  // bevel: the corner twice, once with each normal
  runs = Flatten(p, style);
  ExpectRecords(runs[0], {{0, 0, 0, 1},
                          {0, 0, 0, -1},
                          {10, 0, 0, -1},
                          {10, 0, 1, 0},
                          {10, 10, 1, 0},
                          {10, 10, -1, 0}});
}

TEST(FlattenTest, MiterLimit) {
  const GeoPoint a = {0, -256}, b = {256, 0};
  GeoPoint m;
  // The two normals meet at a right angle, so the miter vector is (1, -1) with a length of about
  // 1.41: within the limit 4, but over the limit 1.
  EXPECT_EQ(Ras_MiterVector(&a, &b, F(4), &m), 1);
  EXPECT_NEAR(m.x, 256, 3);
  EXPECT_NEAR(m.y, -256, 3);
  EXPECT_EQ(Ras_MiterVector(&a, &b, F(1), &m), 0);
  // Parallel normals: the same way passes, a turn back fails.
  EXPECT_EQ(Ras_MiterVector(&b, &b, F(1), &m), 1);
  // Opposite normals cancel out, so the offset edges have no meeting point and no limit can accept
  // them.
  const GeoPoint back = {-256, 0};
  EXPECT_EQ(Ras_MiterVector(&b, &back, F(4), &m), 0);
}

TEST(FlattenTest, QuarterArcsOnly) {
  TestPath quarter, skewed;
  quarter.Add(GEO_MOVETO, {0, 0}).Add(GEO_ARC, {10, 10, 0, 0, 1, 10, 10});
  // Same end points, but radii 10 and 5, so this is not a quarter of a circle.
  skewed.Add(GEO_MOVETO, {0, 0}).Add(GEO_ARC, {10, 5, 0, 0, 1, 10, 10});
  int result = -1;
  auto drawn = Flatten(quarter, kRasDefaultStroke, 0, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_GT(drawn[0].size(), 3u);
  EXPECT_NEAR(drawn[0].back().x, 10, 0.01);
  auto skipped = Flatten(skewed, kRasDefaultStroke, 0, &result);
  EXPECT_EQ(result, 0);  // a skipped arc is not an error
  ASSERT_EQ(skipped.size(), 1u);
  // The skipped arc adds no points: what is left in the run stays at the start, x 0.
  for (const Record& r : skipped[0]) EXPECT_EQ(r.x, 0);
}

TEST(FlattenTest, CurveDepths) {
  TestPath cubic, quad;
  cubic.Add(GEO_MOVETO, {0, 0}).Add(GEO_CURVETO, {0, 10, 10, 10, 10, 0});
  quad.Add(GEO_MOVETO, {0, 0}).Add(GEO_QUADTO, {5, 0.5, 10, 0});
  StrokeStyle style = kRasDefaultStroke;
  // Start cap, start, 64 interior points, end, end cap.
  EXPECT_EQ(Flatten(cubic, style, 0)[0].size(), 68u);
  // The control lies only half a unit off the chord, so a single split is enough: start cap,
  // start, middle, end, end cap.
  auto q = Flatten(quad, style, 0)[0];
  ASSERT_EQ(q.size(), 5u);
  EXPECT_NEAR(q[2].x, 5, 0.01);  // the chord midpoint
  EXPECT_NEAR(q[3].x, 10, 0.01);
}

TEST(FlattenTest, SmoothQuadraticAfterCubicReflectsItsControl) {
  TestPath p;
  p.Add(GEO_MOVETO, {0, 0}).Add(GEO_CURVETO, {0, 0, 8, -8, 10, 0}).Add(GEO_SMOOTH_QUADTO, {20, 0});
  auto runs = Flatten(p, kRasDefaultStroke, 0);
  ASSERT_EQ(runs.size(), 1u);
  // The reflected control (12, 8) pulls the second curve below the axis.
  double lowest = 0;
  for (const Record& r : runs[0])
    if (r.x > 10) lowest = std::max(lowest, r.y);
  // The reflected control is 2 * (10, 0) - (8, -8) = (12, 8), which bends the curve to y 4 at its
  // middle. Without the reflection it would stay on the axis and this value would be 0.
  EXPECT_GT(lowest, 2);
}

TEST(FlattenTest, SmoothCurvesReflectTheirPredecessorInBothModes) {
  TestPath p;
  p.Add(GEO_MOVETO, {0, 0}).Add(GEO_QUADTO, {5, 10, 10, 0}).Add(GEO_SMOOTH_QUADTO, {20, 0, 30, 0});
  // The first smooth curve's control is (15, -10), the second's (25, 10):
  // the last curve bends below the axis whether the segments are one run or
  // runs of their own.
  for (int separate : {0, 1}) {
    SCOPED_TRACE(separate);
    auto runs = Flatten(p, kRasDefaultStroke, 0, nullptr, separate);
    // As runs of their own the three curves are written one by one, so the control to reflect has
    // to be carried over from one segment to the next.
    ASSERT_EQ(runs.size(), separate ? 3u : 1u);
    double lowest = 0, highest = 0;
    for (const auto& run : runs)
      for (const Record& r : run) {
        // The windows leave out the joints at x 10, 20 and 30, so each extreme comes from one
        // curve. A control 10 units off the axis bends its curve by 5 at the middle, well past the
        // threshold of 2.
        if (r.x > 21 && r.x < 29) lowest = std::max(lowest, r.y);
        if (r.x > 11 && r.x < 19) highest = std::min(highest, r.y);
      }
    EXPECT_GT(lowest, 2);
    EXPECT_LT(highest, -2);
  }
}

TEST(FlattenTest, ClosedRunsHaveNoCapsAndMalformedCommandsFail) {
  TestPath closed;
  closed.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0, 10, 10}).Add(GEO_CLOSEPATH, {});
  auto runs = Flatten(closed, kRasDefaultStroke);
  ASSERT_EQ(runs.size(), 1u);
  // The first and last records must be the same in point and vector, because the closing corner is
  // an ordinary join shared by both ends.
  EXPECT_EQ(runs[0].front().x, runs[0].back().x);
  EXPECT_EQ(runs[0].front().vx, runs[0].back().vx);
  EXPECT_EQ(runs[0].front().vy, runs[0].back().vy);

  struct Case {
    int kind;
    std::initializer_list<double> values;
  };
  // Value counts that do not suit the command: a cubic takes six, a closepath none, a lineto
  // pairs, a horizontal line at least one and an arc seven. GEO_POINTS is refused here as well,
  // even with a full pair.
  const Case bad[] = {{GEO_CURVETO, {1, 2, 3}}, {GEO_CLOSEPATH, {1}}, {GEO_LINETO, {1, 2, 3}},
                      {GEO_HLINETO, {}},        {GEO_ARC, {1, 2, 3}}, {GEO_POINTS, {1, 2}}};
  for (const Case& c : bad) {
    TestPath p;
    p.Add(GEO_MOVETO, {0, 0}).Add(c.kind, c.values);
    int result = 0;
    Flatten(p, kRasDefaultStroke, 1, &result);
    EXPECT_EQ(result, -8) << c.kind;
  }
  // A lone moveto gives a run whose vectors are all zero.
  TestPath lone;
  lone.Add(GEO_MOVETO, {3, 3});
  runs = Flatten(lone, kRasDefaultStroke);
  ASSERT_EQ(runs.size(), 1u);
  // A single point has no direction, so no normal can be derived from it.
  for (const Record& r : runs[0]) EXPECT_TRUE(r.vx == 0 && r.vy == 0);
}

// ---- dashing and polygons

struct Piece {
  double from, to;
};

// A build of a path's dashed runs and, with polygons, its stroke polygons;
// both paths are freed with it.
struct StrokeBuild {
  // The build structure points at the other members, and the destructor frees both paths. A copy
  // would point into the original and free its memory twice, so keep a StrokeBuild where it was
  // constructed.
  GeoPath flat, polygons;
  GeoPathRange flat_range, dashed, stroke;
  ShapeBuild build{};
  StrokeBuild(TestPath& p, const StrokeStyle& style, bool with_polygons) {
    Geo_PathInit(&flat);
    Geo_PathInit(&polygons);
    FlattenOptions options;
    Ras_OptionsInit(&kParams, &options, nullptr, 0, 1);
    build.source = &p.path;
    build.source_range = &p.range;
    build.flat = &flat;
    build.flat_range = &flat_range;
    build.dashed_range = &dashed;
    build.polygons = &polygons;
    // A null range asks for no stroke polygons; the dashed runs are still written into flat.
    build.stroke_range = with_polygons ? &stroke : nullptr;
    // A fatal assertion cannot be used in a constructor, so a failed build is reported and the
    // test goes on.
    EXPECT_EQ(Ras_BuildShape(&options, &style, &build), 0);
  }
  ~StrokeBuild() {
    Geo_PathFree(&flat);
    Geo_PathFree(&polygons);
  }
};

// The dashes of a 40-unit line as stretches along it.
std::vector<Piece> Dashes(std::initializer_list<double> pattern, double offset) {
  TestPath p;
  p.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {40, 0});
  // The style only points at these lengths, so the vector has to outlive the build below.
  std::vector<Fx8> dashes;
  for (double d : pattern) dashes.push_back(F(d));
  StrokeStyle style = kRasDefaultStroke;
  style.dashes = dashes.data();
  style.dash_count = static_cast<int32_t>(dashes.size());
  style.dash_offset = F(offset);
  StrokeBuild built(p, style, false);
  std::vector<Piece> pieces;
  for (const auto& values : Commands(&built.flat, &built.dashed)) {
    // The line lies on the x axis, so the lowest and highest x of a run are the start and end of
    // its dash, whatever the order of its records.
    double low = 1e9, high = -1e9;
    for (size_t i = 0; i + 3 < values.size(); i += 4) {
      low = std::min(low, values[i] / 256.0);
      high = std::max(high, values[i] / 256.0);
    }
    pieces.push_back({low, high});
  }
  return pieces;
}

TEST(DashTest, PatternsAndOffsets) {
  struct Case {
    std::initializer_list<double> pattern;
    double offset;
    std::vector<Piece> pieces;
  };
  // Pattern 10, 5 repeats after 15. Offset 12 starts inside the gap with 3 left, so the first dash
  // runs from 3 to 13 and the last is cut at 40; offset -3 is the same phase, as -3 + 15 = 12. A
  // single length 10 is used for dash and gap alike, a period of 20.
  const Case cases[] = {
      {{10, 5}, 0, {{0, 10}, {15, 25}, {30, 40}}},
      {{10, 5}, 12, {{3, 13}, {18, 28}, {33, 40}}},
      {{10, 5}, -3, {{3, 13}, {18, 28}, {33, 40}}},
      {{10}, 0, {{0, 10}, {20, 30}}},
      {{10}, -3, {{3, 13}, {23, 33}}},
      {{0, 0}, 0, {{0, 40}}},   // not usable: drawn solid
      {{5, -1}, 0, {{0, 40}}},  // not usable either
  };
  for (const Case& c : cases) {
    const auto got = Dashes(c.pattern, c.offset);
    ASSERT_EQ(got.size(), c.pieces.size()) << c.offset;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].from, c.pieces[i].from, 0.05) << c.offset << " piece " << i;
      EXPECT_NEAR(got[i].to, c.pieces[i].to, 0.05) << c.offset << " piece " << i;
    }
  }
  // No dashes at all count as not usable, the same answer that makes a line solid.
  EXPECT_EQ(Ras_DashesUsable(nullptr, 0), 0);
}

// The user-space stroke polygons of a path.
std::vector<std::vector<Fx8>> StrokePolygons(TestPath& p, const StrokeStyle& style) {
  // The result is copied out of the build before the destructor frees the polygons.
  StrokeBuild built(p, style, true);
  return Commands(&built.polygons, &built.stroke);
}

TEST(StrokeTest, OpenLineWithButtAndSquareCaps) {
  TestPath line;
  line.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0});
  StrokeStyle style = kRasDefaultStroke;
  style.width = F(2);
  auto butt = StrokePolygons(line, style);
  ASSERT_EQ(butt.size(), 1u);
  const std::vector<Fx8> want = {0,     F(-1), F(10), F(-1), F(10), F(1),
                                 F(10), F(1),  F(0),  F(1),  F(0),  F(-1)};
  EXPECT_EQ(butt[0], want);
  style.cap = RAS_CAP_SQUARE;
  auto square = StrokePolygons(line, style);
  ASSERT_EQ(square.size(), 1u);
  Fx8 low = 0, high = 0;
  for (size_t i = 0; i < square[0].size(); i += 2) {
    low = std::min(low, square[0][i]);
    high = std::max(high, square[0][i]);
  }
  // A square cap extends the line by half the width, from 0..10 to -1..11.
  EXPECT_EQ(low, F(-1));
  EXPECT_EQ(high, F(11));
}

TEST(StrokeTest, ClosedSquareGivesTwoContours) {
  TestPath square;
  square.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0, 10, 10, 0, 10}).Add(GEO_CLOSEPATH, {});
  StrokeStyle style = kRasDefaultStroke;
  style.width = F(2);
  auto polygons = StrokePolygons(square, style);
  ASSERT_EQ(polygons.size(), 2u);
  // The outer corner (10, 0) pushed out to (11, -1), the inner one in.
  bool outer = false, inner = false;
  // The whole contour is searched, so it does not matter at which corner it starts, but the order
  // does: the outer contour comes first. The tolerance is 3/256.
  for (size_t i = 0; i + 1 < polygons[0].size(); i += 2)
    outer |= std::abs(polygons[0][i] - F(11)) <= 3 && std::abs(polygons[0][i + 1] - F(-1)) <= 3;
  for (size_t i = 0; i + 1 < polygons[1].size(); i += 2)
    inner |= std::abs(polygons[1][i] - F(9)) <= 3 && std::abs(polygons[1][i + 1] - F(1)) <= 3;
  EXPECT_TRUE(outer);
  EXPECT_TRUE(inner);
}

TEST(BoundsTest, PointsToPixels) {
  const GeoPoint one = {F(10.5), F(3.25)};
  Rect r;
  // The box runs from the floor to the ceiling of the coordinates: 10.5 gives 10 to 11 and 3.25
  // gives 3 to 4, so a single point still covers one pixel. A count of 0 gives an empty box.
  Ras_PointsBounds(&one, 1, &r);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 3);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 1);
  Ras_PointsBounds(&one, 0, &r);
  EXPECT_EQ(r.width, 0);
}

}  // namespace

namespace {

// What the rasteriser leaves out on purpose, each with the behaviour kept:
// round caps are butt, round joins bevel, an arc's rotation is not used and
// a general arc is skipped (the quarter-arc test above), a fill leaving the
// drawable range is skipped with its stroke (the context tests).
TEST(KeptLimitsTest, RoundCapsAndJoinsAndArcRotation) {
  TestPath corner;
  corner.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0, 10, 10});
  // The two styles ask for different caps and joins and must give the same records.
  StrokeStyle round = kRasDefaultStroke, plain = kRasDefaultStroke;
  round.cap = RAS_CAP_ROUND;
  round.join = 2;
  plain.cap = RAS_CAP_BUTT;
  plain.join = 1;
  auto a = Flatten(corner, round), b = Flatten(corner, plain);
  ASSERT_EQ(a.size(), b.size());
  ExpectRecords(a[0], b[0]);

  TestPath turned, straight;
  // Equal radii describe the same circle at any rotation, so the arc turned by 45 degrees must
  // match the unturned one record by record.
  turned.Add(GEO_MOVETO, {0, 0}).Add(GEO_ARC, {10, 10, 45, 0, 1, 10, 10});
  straight.Add(GEO_MOVETO, {0, 0}).Add(GEO_ARC, {10, 10, 0, 0, 1, 10, 10});
  auto c = Flatten(turned, kRasDefaultStroke), d = Flatten(straight, kRasDefaultStroke);
  ASSERT_EQ(c.size(), 1u);
  ExpectRecords(c[0], d[0]);
}

}  // namespace

namespace {

TEST(FlattenPathTest, SeparateSegmentsForMotionAlongAPath) {
  TestPath p;
  p.Add(GEO_MOVETO, {0, 0}).Add(GEO_LINETO, {10, 0, 10, 10}).Add(GEO_CLOSEPATH, {});
  // The path is passed in without Geo_PathInit, unlike in Flatten above, and is released with
  // Ras_FreeFlattened. The runs must be read through the range before that.
  GeoPath out;
  GeoPathRange range;
  ASSERT_EQ(Ras_FlattenPath(&kParams, &p.path, &p.range, 1, &out, &range), 0);
  const auto runs = Commands(&out, &range);
  ASSERT_EQ(runs.size(), 3u);  // two lines and the closing segment
  // The closing run goes from (10, 10) back to the subpath's start.
  EXPECT_EQ(runs[2][0], F(10));
  EXPECT_EQ(runs[2][1], F(10));
  // The fourth and third values from the end are the point of the last record, which must be the
  // subpath's start (0, 0).
  EXPECT_EQ(runs[2][runs[2].size() - 4], 0);
  EXPECT_EQ(runs[2][runs[2].size() - 3], 0);
  Ras_FreeFlattened(0, &out);
  GeoPath whole;
  ASSERT_EQ(Ras_FlattenPath(&kParams, &p.path, &p.range, 0, &whole, &range), 0);
  // The same path without separation is one continuous closed run.
  EXPECT_EQ(Commands(&whole, &range).size(), 1u);
  Ras_FreeFlattened(0, &whole);
}

}  // namespace
