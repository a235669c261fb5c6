// Path flattening: SVG path data (command kinds 0-9 of a GeoPath) becomes
// outline runs, one kind-16 command per subpath whose values are records
// {point, vector}: the points of a polyline, each paired with the unit
// normal of the segment leaving it (or a miter or cap vector), so that the
// same run serves the fill (the points) and the stroke (points pushed out
// by half the width along the vectors).
//
// Does not: draw general elliptical arcs (only quarter and three-quarter
// arcs of an axis-aligned ellipse, whose end lies exactly one radius away
// on each axis; any other arc is skipped and the current point stays), use
// an arc's rotation, draw round joins or caps (round joins bevel, round
// caps are butt), or choose a curve's depth from its length: cubic curves
// always subdivide to the maximum depth, other curves by their vertical
// extent.
//
// Results: 0, -6 when the output cannot grow, -8 for a command kind above 9
// or a value count the kind does not take. On an error the runs written so
// far stay in the output.
#pragma once

#include <cstdint>

#include "svg/raster/geometry.h"
#include "svg/raster/path.h"

struct FlattenParams {
  Fx8 threshold;      // vertical extent below which a curve is not split (512: 2 pixels)
  int32_t max_depth;  // subdivision depth at most (6)
};

struct FlattenOptions {
  const FlattenParams* params;
  const GeoMatrix* matrix;  // measures curves in device space; null: user space
  int32_t with_normals;     // 1: vectors are normals and joins; 0: markers only
  int32_t separate;         // 1: every segment becomes its own run
};

enum : int32_t {
  RAS_JOIN_MITER = 0,  // any other join bevels
  RAS_CAP_BUTT = 0,
  RAS_CAP_SQUARE = 1,
  RAS_CAP_ROUND = 2,  // drawn as butt
};

struct StrokeStyle {
  Fx8 width;           // full stroke width
  Fx8 miter_limit;     // 1024 = 4
  int32_t join;        // RAS_JOIN_MITER or bevel
  int32_t cap;         // RAS_CAP_*
  const Fx8* dashes;   // dash lengths, or null
  int32_t dash_count;  // entries of dashes
  Fx8 dash_offset;     // where the pattern starts
};

// Width 1, miter limit 4, miter joins, butt caps, no dashes.
inline constexpr StrokeStyle kRasDefaultStroke = {256, 1024, 0, 0, nullptr, 0, 0};
// The vector of a record when the run has no normals.
inline constexpr Fx8 kRasNoVector = 0x7FFFFFFF;

// One record of a run.
struct OutlineRecord {
  GeoPoint point;
  GeoPoint vector;
};

// Walks every command of the cursor's range and appends the runs to the
// writer's path.
int Ras_FlattenCommands(const FlattenOptions* options, const StrokeStyle* style,
                        GeoPathCursor* source, GeoPathWriter* writer);

// The miter test between the normals n0 and n1: 1 with the miter vector
// (length 1 / cos of half the angle) when the corner takes a miter under
// the limit, else 0.
int Ras_MiterVector(const GeoPoint* n0, const GeoPoint* n1, Fx8 limit, GeoPoint* out);
// Subdivision depth from the summed |dy| between the control points.
int32_t Ras_CurveDepth(const FlattenOptions* options, const GeoPoint* points, int32_t count);
