// The path-to-polygon pipeline of one shape: flatten the path into outline
// runs, cut the runs into dashes, derive the fill and stroke polygons in
// user space, map them into device space, and measure the pixel bounds of
// each stage. Every stage is optional and asked for by its range.
//
// Does not: draw, join dashes across subpaths, or round anything (joins and
// caps are those of flatten.h). A dash pattern finer than the path can show
// stops after 2^20 dash steps per run rather than walking on for ever.
//
// Polygons are kind-2 commands whose values are the polygon's points, one
// command per contour. Results: 0, -6 when a path cannot grow, -8 for a
// command that is not an outline run where one is expected or malformed
// path data; the first failing stage stops the build and leaves what was
// written in the caller's paths.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "svg/raster/flatten.h"
#include "svg/raster/path.h"

struct ShapeBuild {
  Rect fill_bounds;                   // user-space fill polygons, whole pixels
  Rect stroke_bounds;                 // user-space stroke polygons
  Rect device_fill_bounds;            // device-space fill polygons
  Rect device_stroke_bounds;          // device-space stroke polygons
  GeoPath* source;                    // the path to draw
  const GeoPathRange* source_range;   // its range; null skips flattening
  GeoPath* flat;                      // receives the outline runs
  GeoPathRange* flat_range;           // range of the runs
  GeoPathRange* dashed_range;         // runs to stroke (dashes, or flat_range's); null skips
  GeoPath* polygons;                  // receives user-space polygons
  GeoPathRange* fill_range;           // null skips the stage
  GeoPathRange* stroke_range;         // null skips the stage
  GeoPath* device;                    // receives device-space polygons
  GeoPathRange* device_fill_range;    // null skips the stage
  GeoPathRange* device_stroke_range;  // null skips the stage
};

int Ras_BuildShape(const FlattenOptions* options, const StrokeStyle* style, ShapeBuild* build);

int Ras_OptionsInit(const FlattenParams* params, FlattenOptions* options, const GeoMatrix* matrix,
                    int32_t separate, int32_t with_normals);
void Ras_OptionsTerm(FlattenOptions* options);
int Ras_ParamsInit(FlattenParams* params, int32_t max_depth, Fx8 threshold);
void Ras_ParamsTerm(FlattenParams* params);

// The stages on their own.
int Ras_FillPolygons(const FlattenOptions* options, GeoPathCursor* cursor, GeoPathWriter* writer);
int Ras_StrokePolygons(const FlattenOptions* options, GeoPathCursor* cursor, GeoPathWriter* writer,
                       const StrokeStyle* style);
int Ras_TransformRuns(const FlattenOptions* options, GeoPathCursor* cursor, GeoPathWriter* writer);
// Writes the dashes of one run (records, count) into the writer.
int Ras_DashRun(const OutlineRecord* records, int32_t count, const Fx8* dashes, int32_t dash_count,
                Fx8 offset, Fx8 width, GeoPathWriter* writer);
// 1 when no entry is negative and the sum is positive.
int Ras_DashesUsable(const Fx8* dashes, int32_t count);
// The index of the last record before n whose point differs from record n's.
int32_t Ras_TrimTailIndex(const OutlineRecord* records, int32_t n);

// Pixel bounds: floor of the smallest, ceiling of the largest coordinates;
// no points give {0, 0, 0, 0}.
void Ras_PointsBounds(const GeoPoint* points, int32_t n, Rect* out);
// The union of the bounds of every command of a range.
void Ras_PathBounds(GeoPath* path, const GeoPathRange* range, Rect* out);
