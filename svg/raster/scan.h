// Scan conversion: closed polygons in Fx8 device coordinates become
// horizontal spans with a coverage per pixel, handed to a paint's span
// functions, under the even-odd or nonzero rule.
//
// Does not: supersample vertically (each pixel row is sampled once, on the
// line y = row; partial coverage comes only from how far each edge moves
// sideways between two row lines), close contours (the last point is not
// joined to the first), or copy points: edges point into the caller's point
// arrays, which must stay put from Ras_FillAddContour to Ras_FillFinish.
// Rows outside the target's clip are never visited and no span reaches
// past it.
//
// An edge entering the scan below its top row (the clip began beneath it)
// takes its sweep from the row line above, so strips of targets over one
// surface get exactly the pixels one target would.
//
// The active-edge lists grow with the shape (their first 64 entries need no
// allocation); a row crossed by more edges than memory allows stops the fill
// with -6.
//
// One fill: Ras_FillBegin, Ras_FillAddContour per contour, Ras_FillPrepare,
// Ras_FillSpans per target, Ras_FillFinish, Ras_FillEnd.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/tree_store.h"
#include "svg/raster/geometry.h"
#include "svg/raster/paint.h"
#include "svg/raster/raster_target.h"

// One y-monotone chain of a contour.
struct RasterEdge {
  const GeoPoint* first;    // the chain's end with the smaller y
  const GeoPoint* last;     // the other end
  int32_t step;             // +1 when first..last runs along the contour, -1 against it
  Fx8 y_min;                // y of first
  Fx8 y_max;                // y of last
  Fx8 x;                    // x at the current row line
  Fx8 prev_x;               // x at the previous row line evaluated
  const GeoPoint* current;  // start of the segment holding the current row line
  Fx8 dx, dy;               // the segment's direction, halved until |dx| <= 3840
};

inline constexpr int32_t kRasInlineActive = 64;  // active edges held without allocation

// The active edges: two orders of the same edges.
struct RasterActiveEdges {
  RasterEdge* by_y_max_inline[kRasInlineActive];  // storage while few are active
  RasterEdge* by_x_inline[kRasInlineActive];
  RasterEdge** by_y_max;  // active edges by yMax (inline storage or a heap block)
  RasterEdge** by_x;      // the same, by x at the current row
  int32_t capacity;       // entries either order holds
  int32_t count;          // active edges
  RasterEdge** order;     // all edges by yMin (the locked order array)
  int32_t edge_count;     // edges in order
  int32_t next;           // index in order of the next edge not yet activated
};

struct RasterScanner {
  GrowArray edges;           // RasterEdge: every edge of the shape being filled
  GrowArray order;           // RasterEdge*: the edges by yMin
  RasterActiveEdges active;  // the scan's active edges
  uint32_t* coverage;        // one entry per pixel of a span (Mem_Alloc)
  int32_t capacity;          // entries coverage holds; starts at 240, only grows
  RasterRampCache ramps;     // gradient ramps of the context
  RasterEdge* locked_edges;  // edge storage locked between prepare and finish; null none
};

// Life. Init: 1, or 0 with everything undone.
int Ras_ScannerInit(RasterScanner* scanner, TreeStore* store);
void Ras_ScannerTerm(RasterScanner* scanner);
void Ras_ScannerClear(RasterScanner* scanner);
void Ras_ScannerFlushRamps(RasterScanner* scanner);
void Ras_ScannerSetRegistry(RasterScanner* scanner, PixelFormatRegistry* registry);

// One fill.
int Ras_FillBegin(RasterScanner* scanner, RasterFill* fill);  // 1
// Appends the edges of a contour of count >= 3 points: 1, or 0 when the
// edge array cannot grow.
int Ras_FillAddContour(RasterFill* fill, const GeoPoint* points, int32_t count);
// Sorts the edges by yMin: 1, or 0 when the order array cannot grow.
int Ras_FillPrepare(RasterFill* fill);
// Scans the shape into one target with the spec's paint: 0, or -6 when the
// coverage buffer cannot grow, the paint cannot be set up or the active
// lists cannot grow.
int Ras_FillSpans(RasterFill* fill, RasterPaintSpec* spec, const RasterTarget* target);
void Ras_FillFinish(RasterFill* fill);
void Ras_FillEnd(RasterFill* fill);

// The same contour step on the scanner, and plain edge appends.
int Ras_ScannerAddContour(RasterScanner* scanner, const GeoPoint* points, int32_t count);
int Ras_AppendEdges(RasterScanner* scanner, const RasterEdge* edges, int32_t n);
// Over the sorted order: the largest yMin but at least 0; the smallest yMin
// but at most 0; 0 for an empty order.
Fx8 Ras_OrderMaxYMin(const RasterScanner* scanner);
Fx8 Ras_OrderMinYMin(const RasterScanner* scanner);

// x of an edge at row line y (the edge's current segment moves on).
void Ras_EdgeAdvance(RasterEdge* edge, Fx8 y);
