/*
 * Turns a path into outline runs, dashes, filled and stroked polygons and device polygons, with
 * Ras_BuildShape chaining the steps in that order. Each stage reads one path through a cursor and
 * writes another through a writer, and the range it fills is the next stage's input, so the order
 * cannot change. A run is a list of records, each a point and a vector. Two conventions tie
 * dashing and stroking together: a run whose first and last records are identical is closed, and
 * records sharing one point at an open end shape that end.
 */
#include "svg/raster/shape.h"

#include <algorithm>
#include <cstring>

#include "svg/raster/results.h"

namespace {

constexpr int32_t kMaxDashSteps = 1 << 20;  // dash steps walked on one run at most

inline bool Same(const GeoPoint& a, const GeoPoint& b) {
  return a.x == b.x && a.y == b.y;
}
// Compares vector as well as point, bit for bit. An open run that merely returns to its starting
// point with another vector is therefore not taken as closed.
inline bool SameRecord(const OutlineRecord& a, const OutlineRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline GeoPoint Neg(const GeoPoint& v) {
  return {Fx_NegWrap(v.x), Fx_NegWrap(v.y)};
}

// A kind-2 command being written through a value window.
struct PolygonOut {
  GeoPathWriter* writer;
  // The first failure sticks: after it Begin and Point do nothing, so callers can emit a whole
  // contour and look at the result once at the end.
  int result = SVG_DONE;

  int Begin() {
    if (result == SVG_DONE) result = Geo_WriterAddCommand(writer, GEO_LINETO, 0);
    return result;
  }
  void Point(const GeoPoint& p) {
    if (result == SVG_DONE) result = Geo_WriterAddPoint(writer, &p);
  }
};

// A record takes four values in the path, written as two points: position first, then vector.
// RecordsOf relies on this layout when it reads the values back as OutlineRecord.
int WriteRecord(GeoPathWriter* w, const GeoPoint& p, const GeoPoint& v) {
  int r = Geo_WriterAddPoint(w, &p);
  return r != SVG_DONE ? r : Geo_WriterAddPoint(w, &v);
}

Fx8 RecordDistance(const OutlineRecord& a, const OutlineRecord& b) {
  const GeoPoint d = {Fx_SubWrap(b.point.x, a.point.x), Fx_SubWrap(b.point.y, a.point.y)};
  Fx8 length;
  Geo_VectorLength(&d, &length);
  return length;
}

// The record at distance d along the segment a -> b of length length:
// a copy of a (for a dash start) or b (for an end) on a zero-length segment.
OutlineRecord PointAlong(const OutlineRecord& a, const OutlineRecord& b, Fx8 length, Fx8 d,
                         bool start) {
  // Both distances are cut to sixteenths of their 1/256 units, so a segment shorter than 16 counts
  // as having no length. With a.x = 0, b.x = 2560, length 2560 and d 640, l is 160 and at is 40,
  // which gives x = 2560 * 40 / 160 = 640.
  const int64_t l = length / 16, at = d / 16;
  if (l == 0) return start ? a : b;
  OutlineRecord out;
  out.point.x =
      Fx_Wrap(static_cast<uint32_t>((int64_t{a.point.x} * (l - at) + int64_t{b.point.x} * at) / l));
  out.point.y =
      Fx_Wrap(static_cast<uint32_t>((int64_t{a.point.y} * (l - at) + int64_t{b.point.y} * at) / l));
  // The vector is computed afresh from the segment, not blended from the vectors of a and b, which
  // may belong to a corner.
  Geo_SegmentNormal(&out.vector, &a.point, &b.point);
  return out;
}

// Where the pattern stands at the offset: the dash index, the distance
// already used of it, and the phase (odd: the dash walked next is drawn).
void DashStart(const Fx8* dashes, int32_t count, Fx8 offset, int32_t* index, Fx8* consumed,
               int32_t* phase) {
  // The caller must have checked the pattern with Ras_DashesUsable: a zero sum would divide by
  // zero below, and the sum is 64-bit because many long dashes can exceed 32 bits.
  int64_t pattern = 0;
  for (int32_t i = 0; i < count; ++i) pattern += dashes[i];
  const bool odd = count % 2 != 0;
  if (odd) pattern *= 2;  // an odd pattern behaves as if written twice
  if (offset >= 0) {
    // Whole patterns are dropped first, so the walk below is short. Dashes {3, 2} at offset 4:
    // rest is 4, the first dash takes 3 of it, and the result is index 1, consumed 1, phase 1.
    // Zero-length dashes are stepped over, and the loop ends because some dash is positive.
    int64_t rest = int64_t{offset} % pattern;
    int32_t i = 0, wraps = 0;
    while (dashes[i] <= rest) {
      rest -= dashes[i];
      i = (i + 1) % count;
      if (i == 0) ++wraps;
    }
    *index = i;
    *consumed = static_cast<Fx8>(rest);
    *phase = i + (odd && (wraps & 1) ? 1 : 0);
  } else {
    // A negative offset walks backwards from the end of the pattern. Dashes {3, 2} at offset -1
    // stop in the last dash with rest 1, so consumed is 2 - 1 = 1, the same place as offset 4.
    int64_t rest = (-int64_t{offset}) % pattern;
    int32_t i = count - 1, arrivals = 0;
    while (dashes[i] <= rest) {
      rest -= dashes[i];
      i = (i + count - 1) % count;
      if (i == 0) ++arrivals;
    }
    *index = i;
    *consumed = static_cast<Fx8>(dashes[i] - rest);
    *phase = i + (odd && (arrivals & 1) == 0 ? 1 : 0);
  }
}

// What stays the same for all dashes of one run. Records before lead repeat its point and records
// after tail repeat that of tail; EmitDash copies them to keep the original ends of an open run.
struct DashWalk {
  const OutlineRecord* r;
  int32_t lead;   // first kept record
  int32_t tail;   // last kept record
  int32_t count;  // all records
  bool closed;
  GeoPathWriter* writer;
};

// Writes one dash as an open run of its own: two records on the start point, the original records
// in between, two records on the end point. At a cut, the outer record of each pair has the
// negated vector, which gives StrokeRun the straight edge across the stroke.
int EmitDash(const DashWalk& w, int32_t start_seg, Fx8 start_pos, int32_t end_seg, Fx8 end_pos,
             bool first_piece, bool reaches_end) {
  const OutlineRecord* r = w.r;
  const OutlineRecord start =
      PointAlong(r[start_seg], r[start_seg + 1], RecordDistance(r[start_seg], r[start_seg + 1]),
                 start_pos, true);
  const OutlineRecord end = PointAlong(r[end_seg], r[end_seg + 1],
                                       RecordDistance(r[end_seg], r[end_seg + 1]), end_pos, false);
  // Tested before the command is opened, so a dash without length leaves no empty run in the path.
  if (Same(start.point, end.point)) return SVG_DONE;
  int32_t interior = 0;
  // A dash may begin exactly at the end of start_seg, because the walk stays on a segment it has
  // just used up. The next record then lies on the start point and must not be written twice. With
  // no record in between, the dash is one straight piece, and both ends take the normal of that
  // piece rather than of the segment left behind.
  for (int32_t i = start_seg + 1; i <= end_seg; ++i)
    if (!Same(r[i].point, start.point)) ++interior;
  GeoPoint v0 = start.vector, v1 = end.vector;
  if (interior == 0) {
    Geo_SegmentNormal(&v0, &start.point, &end.point);
    v1 = v0;
  }
  GeoPathWriter* out = w.writer;
  int result = Geo_WriterAddCommand(out, GEO_POINTS, 0);
  // The piece that begins an open run keeps that run's own leading records, so its cap survives
  // dashing. Other pieces, and those of closed runs, get a cut instead; the far end below is
  // handled the same way.
  if (!w.closed && first_piece) {
    for (int32_t i = 0; i < w.lead && result == SVG_DONE; ++i)
      result = WriteRecord(out, r[i].point, r[i].vector);
  } else if (result == SVG_DONE) {
    result = WriteRecord(out, start.point, Neg(v0));
  }
  if (result == SVG_DONE) result = WriteRecord(out, start.point, v0);
  for (int32_t i = start_seg + 1; i <= end_seg && result == SVG_DONE; ++i)
    if (!Same(r[i].point, start.point)) result = WriteRecord(out, r[i].point, r[i].vector);
  if (result == SVG_DONE) result = WriteRecord(out, end.point, v1);
  if (!w.closed && reaches_end) {
    for (int32_t i = w.tail + 1; i < w.count && result == SVG_DONE; ++i)
      result = WriteRecord(out, r[i].point, r[i].vector);
  } else if (result == SVG_DONE) {
    result = WriteRecord(out, end.point, Neg(v1));
  }
  return result;
}

// Walks the run forward on one side at distance h and backward on the other. An open run gives one
// contour around the stroke; a closed run gives two, the second in the opposite direction, so the
// pair bounds a ring.
int StrokeRun(const OutlineRecord* r, int32_t n, Fx8 h, PolygonOut* out) {
  if (n <= 1) return SVG_DONE;
  const bool closed = SameRecord(r[0], r[n - 1]);
  auto offset = [h](const OutlineRecord& record, bool forward) {
    GeoPoint push;
    Geo_PointScale(&push, &record.vector, h);
    return forward
               ? GeoPoint{Fx_AddWrap(record.point.x, push.x), Fx_AddWrap(record.point.y, push.y)}
               : GeoPoint{Fx_SubWrap(record.point.x, push.x), Fx_SubWrap(record.point.y, push.y)};
  };
  // Coincident end records must be walked once, not twice. With six records where 0 and 1 share a
  // point and 4 and 5 share another, the forward pass covers 1 to 5 and the backward pass 4 to 0.
  // If record 0 holds the negated vector of record 1, the backward pass ends on the very point
  // where the contour began.
  int32_t first = 0;
  if (!closed)
    while (first + 1 < n && Same(r[first].point, r[first + 1].point)) ++first;
  out->Begin();
  for (int32_t i = first; i < n; ++i) out->Point(offset(r[i], true));
  int32_t last = n - 1;
  if (closed) {
    out->Begin();
  } else {
    while (last > 0 && Same(r[last].point, r[last - 1].point)) --last;
  }
  for (int32_t i = last; i >= 0; --i) out->Point(offset(r[i], false));
  return out->result;
}

// The records of the cursor's current command (groups of four values).
int32_t RecordsOf(const GeoPathCursor* cursor, const OutlineRecord** out) {
  *out = reinterpret_cast<const OutlineRecord*>(Geo_CursorValues(cursor));
  return Geo_CursorCommand(cursor)->value_count / 4;
}

int DashRuns(const FlattenOptions*, const StrokeStyle* style, ShapeBuild* build) {
  // The dashes go into a scratch path because the cursor is reading build->flat meanwhile. They
  // are copied into build->flat only after cursor and writer have ended, so that path then holds
  // both the whole runs and the dashes, told apart by their ranges.
  GeoPath dashes;
  if (!Geo_PathInit(&dashes)) return SVG_NO_MEMORY;
  GeoPathRange range;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &dashes, &range);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, build->flat, build->flat_range);
  int result = SVG_DONE;
  while (result == SVG_DONE && Geo_CursorNext(&cursor)) {
    if (Geo_CursorCommand(&cursor)->kind != GEO_POINTS) {
      result = SVG_MALFORMED;
      break;
    }
    const OutlineRecord* records;
    const int32_t n = RecordsOf(&cursor, &records);
    result = Ras_DashRun(records, n, style->dashes, style->dash_count, style->dash_offset,
                         style->width, &writer);
  }
  // Reached after a failure too: the loop breaks out rather than returning, so cursor, writer and
  // scratch path are released on each way out.
  Geo_CursorEnd(&cursor);
  Geo_WriterEnd(&writer);
  if (result == SVG_DONE)
    result = Geo_PathCopyRange(&dashes, &range, build->flat, build->dashed_range, 1);
  Geo_PathFree(&dashes);
  return result;
}

using Stage = int (*)(const FlattenOptions*, GeoPathCursor*, GeoPathWriter*, const StrokeStyle*);

// Opens and closes the writer and cursor around one stage, so the stage can return early without
// cleaning up. They are ended before the caller sees to_range or the result.
int RunStage(const FlattenOptions* options, const StrokeStyle* style, GeoPath* from,
             const GeoPathRange* from_range, GeoPath* to, GeoPathRange* to_range, Stage stage) {
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, to, to_range);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, from, from_range);
  const int result = stage(options, &cursor, &writer, style);
  Geo_CursorEnd(&cursor);
  Geo_WriterEnd(&writer);
  return result;
}

}  // namespace

// Zero entries are accepted as long as some entry is positive. DashStart needs exactly this for
// its modulus and for its loops to end.
int Ras_DashesUsable(const Fx8* dashes, int32_t count) {
  if (dashes == nullptr || count <= 0) return 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (dashes[i] < 0) return 0;
    sum += dashes[i];
  }
  return sum > 0 ? 1 : 0;
}

// Here n is an index that is read, not a count, so the array must hold at least n + 1 records. The
// result is -1 when all earlier points equal that of record n.
int32_t Ras_TrimTailIndex(const OutlineRecord* records, int32_t n) {
  int32_t i = n - 1;
  while (i >= 0 && Same(records[i].point, records[n].point)) --i;
  return i;
}

// Walks the pattern along the run, keeping the position as a segment and a distance within it, and
// hands each drawn stretch to EmitDash. An unusable pattern or a run too short to cut writes
// nothing and still succeeds.
int Ras_DashRun(const OutlineRecord* r, int32_t count, const Fx8* dashes, int32_t dash_count,
                Fx8 offset, Fx8, GeoPathWriter* writer) {
  if (count < 2 || !Ras_DashesUsable(dashes, dash_count)) return SVG_DONE;
  DashWalk w;
  w.r = r;
  w.count = count;
  w.writer = writer;
  w.closed = SameRecord(r[0], r[count - 1]);
  w.lead = 0;
  while (w.lead + 1 < count && Same(r[w.lead].point, r[w.lead + 1].point)) ++w.lead;
  w.tail = count - 1;
  while (w.tail - 1 > w.lead && Same(r[w.tail].point, r[w.tail - 1].point)) --w.tail;
  // All records on one point leave lead at the last record, so there is no segment to walk.
  if (w.tail - w.lead + 1 < 2) return SVG_DONE;

  int32_t index, phase;
  Fx8 consumed;
  DashStart(dashes, dash_count, offset, &index, &consumed, &phase);
  int32_t seg = w.lead;
  int64_t pos = 0;
  bool first_walk = true;
  for (int32_t steps = 0; steps < kMaxDashSteps; ++steps) {
    // Only the first dash is shortened by what the offset already used; consumed is cleared so
    // that later dashes run at full length.
    int64_t remaining = int64_t{dashes[index]} - consumed;
    consumed = 0;
    if (remaining < 0) remaining = 0;
    // Raised before the parity test below, so an even phase from DashStart means the first dash is
    // drawn, an odd one that it is a gap.
    phase += 1;
    const int32_t start_seg = seg;
    const int64_t start_pos = pos;
    bool reached_end = false;
    for (;;) {
      // Uses the same measure as EmitDash, so pos and length agree there. On segments of 100 and
      // 50, a dash of 120 uses up the first, carries 20 over and ends at position 20 of the
      // second.
      const int64_t length = RecordDistance(r[seg], r[seg + 1]);
      if (pos + remaining <= length) {
        pos += remaining;
        // Ending exactly on the last point counts as reaching the end; otherwise another step
        // would start there with nothing left to walk.
        reached_end = seg + 1 == w.tail && pos == length;
        break;
      }
      remaining -= length - pos;
      if (seg + 1 == w.tail) {
        pos = length;
        reached_end = true;
        break;
      }
      ++seg;
      pos = 0;
    }
    if (phase & 1) {
      const int result = EmitDash(w, start_seg, static_cast<Fx8>(start_pos), seg,
                                  static_cast<Fx8>(pos), first_walk, reached_end);
      if (result != SVG_DONE) return result;
    }
    first_walk = false;
    if (reached_end) break;
    index = (index + 1) % dash_count;
  }
  return SVG_DONE;
}

int Ras_FillPolygons(const FlattenOptions*, GeoPathCursor* cursor, GeoPathWriter* writer) {
  PolygonOut out{writer};
  while (out.result == SVG_DONE && Geo_CursorNext(cursor)) {
    if (Geo_CursorCommand(cursor)->kind != GEO_POINTS) return SVG_MALFORMED;
    const OutlineRecord* r;
    const int32_t n = RecordsOf(cursor, &r);
    // Fewer than three records cannot enclose an area, so no command is opened for them.
    if (n < 3) continue;
    out.Begin();
    out.Point(r[0].point);
    for (int32_t i = 1; i < n; ++i)
      if (!Same(r[i].point, r[i - 1].point)) out.Point(r[i].point);
    // The contour is closed explicitly: A B C D becomes A B C D A, while a run that already ends
    // on its first point gets no extra one.
    if (!Same(r[0].point, r[n - 1].point)) out.Point(r[0].point);
  }
  return out.result;
}

int Ras_StrokePolygons(const FlattenOptions*, GeoPathCursor* cursor, GeoPathWriter* writer,
                       const StrokeStyle* style) {
  PolygonOut out{writer};
  // Half the width goes to each side of the path, truncated to a whole 1/256 unit: a width of 257
  // gives 128.
  const Fx8 h = style->width / 2;
  while (out.result == SVG_DONE && Geo_CursorNext(cursor)) {
    if (Geo_CursorCommand(cursor)->kind != GEO_POINTS) return SVG_MALFORMED;
    const OutlineRecord* r;
    const int32_t n = RecordsOf(cursor, &r);
    StrokeRun(r, n, h, &out);
  }
  return out.result;
}

int Ras_TransformRuns(const FlattenOptions* options, GeoPathCursor* cursor, GeoPathWriter* writer) {
  int result = SVG_DONE;
  while (result == SVG_DONE && Geo_CursorNext(cursor)) {
    const int32_t n = Geo_CursorCommand(cursor)->value_count;
    if (n <= 0) continue;
    result = Geo_WriterAddCommand(writer, GEO_LINETO, 0);
    GeoValueWindow window;
    // A failure to add the command is also reported as SVG_NO_MEMORY, whatever code the writer
    // gave.
    if (result != SVG_DONE || !Geo_WriterReserve(writer, &window, n)) return SVG_NO_MEMORY;
    Fx8* to = window.address + window.previous;
    const Fx8* from = Geo_CursorValues(cursor);
    const int32_t points = n / 2;
    if (options->matrix != nullptr)
      Geo_TransformPoints(options->matrix, reinterpret_cast<const GeoPoint*>(from),
                          reinterpret_cast<GeoPoint*>(to), points, 0);
    else
      std::memcpy(to, from, sizeof(Fx8) * points * 2);
    // Points are pairs, so with an odd count the last value has no partner and is carried over
    // untransformed.
    if (n % 2) to[n - 1] = from[n - 1];
    window.filled = n;
    result = Geo_WriterRelease(writer, &window);
  }
  return result;
}

void Ras_PointsBounds(const GeoPoint* points, int32_t n, Rect* out) {
  if (n <= 0) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  Fx8 x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
  for (int32_t i = 1; i < n; ++i) {
    x0 = std::min(x0, points[i].x), x1 = std::max(x1, points[i].x);
    y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
  }
  // Rounding outward keeps partly covered pixels inside: x from 300 to 700 in 1/256 units gives
  // edges 1 and 3.
  Rect_SetEdges(out, Fx_Floor8(x0), Fx_Floor8(y0), Fx_Ceil8(x1), Fx_Ceil8(y1));
}

// Each pair of values is taken as a point, so this suits polygon ranges. On outline runs the
// vectors would be counted as positions.
void Ras_PathBounds(GeoPath* path, const GeoPathRange* range, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  while (Geo_CursorNext(&cursor)) {
    Rect bounds;
    Ras_PointsBounds(reinterpret_cast<const GeoPoint*>(Geo_CursorValues(&cursor)),
                     Geo_CursorCommand(&cursor)->value_count / 2, &bounds);
    Rect merged;
    Rect_Union(out, &bounds, &merged);
    *out = merged;
  }
  Geo_CursorEnd(&cursor);
}

// Keeps the pointers without copying, so params and matrix must outlive the options. Success is 1
// here, not SVG_DONE as in the stages.
int Ras_OptionsInit(const FlattenParams* params, FlattenOptions* options, const GeoMatrix* matrix,
                    int32_t separate, int32_t with_normals) {
  options->params = params;
  options->matrix = matrix;
  options->separate = separate;
  options->with_normals = with_normals;
  return 1;
}

// Nothing to release, since the options own neither params nor matrix.
void Ras_OptionsTerm(FlattenOptions*) {}

int Ras_ParamsInit(FlattenParams* params, int32_t max_depth, Fx8 threshold) {
  params->max_depth = max_depth;
  params->threshold = threshold;
  return 1;
}

void Ras_ParamsTerm(FlattenParams*) {}

int Ras_BuildShape(const FlattenOptions* options, const StrokeStyle* style, ShapeBuild* build) {
  // Cleared before any stage runs, so skipped stages and those after a failure report empty
  // bounds.
  build->fill_bounds = build->stroke_bounds = Rect{0, 0, 0, 0};
  build->device_fill_bounds = build->device_stroke_bounds = Rect{0, 0, 0, 0};
  int result = SVG_DONE;
  // When flattening is skipped, flat and flat_range must already describe outline runs, because
  // the later stages read them.
  if (build->source_range != nullptr) {
    result =
        RunStage(options, style, build->source, build->source_range, build->flat, build->flat_range,
                 [](const FlattenOptions* o, GeoPathCursor* c, GeoPathWriter* w,
                    const StrokeStyle* s) { return Ras_FlattenCommands(o, s, c, w); });
    if (result != SVG_DONE) return result;
  }
  if (build->dashed_range != nullptr) {
    // Without a usable pattern the dashed range simply names the undashed runs, and no records are
    // copied.
    if (style->dashes != nullptr && Ras_DashesUsable(style->dashes, style->dash_count)) {
      result = DashRuns(options, style, build);
      if (result != SVG_DONE) return result;
    } else {
      *build->dashed_range = *build->flat_range;
    }
  }
  if (build->fill_range != nullptr) {
    result =
        RunStage(options, style, build->flat, build->flat_range, build->polygons, build->fill_range,
                 [](const FlattenOptions* o, GeoPathCursor* c, GeoPathWriter* w,
                    const StrokeStyle*) { return Ras_FillPolygons(o, c, w); });
    if (result != SVG_DONE) return result;
    Ras_PathBounds(build->polygons, build->fill_range, &build->fill_bounds);
  }
  if (build->stroke_range != nullptr) {
    // Only the stroke follows the dashes; the fill above reads flat_range and so covers the whole
    // outline.
    const GeoPathRange* runs =
        build->dashed_range != nullptr ? build->dashed_range : build->flat_range;
    result = RunStage(options, style, build->flat, runs, build->polygons, build->stroke_range,
                      Ras_StrokePolygons);
    if (result != SVG_DONE) return result;
    Ras_PathBounds(build->polygons, build->stroke_range, &build->stroke_bounds);
  }
  auto device = [](const FlattenOptions* o, GeoPathCursor* c, GeoPathWriter* w,
                   const StrokeStyle*) { return Ras_TransformRuns(o, c, w); };
  // The device stage reads the user-space polygons, so it also needs fill_range; a device range
  // asked for alone is left untouched.
  if (build->device_fill_range != nullptr && build->fill_range != nullptr) {
    result = RunStage(options, style, build->polygons, build->fill_range, build->device,
                      build->device_fill_range, device);
    if (result != SVG_DONE) return result;
    Ras_PathBounds(build->device, build->device_fill_range, &build->device_fill_bounds);
  }
  if (build->device_stroke_range != nullptr && build->stroke_range != nullptr) {
    result = RunStage(options, style, build->polygons, build->stroke_range, build->device,
                      build->device_stroke_range, device);
    if (result != SVG_DONE) return result;
    Ras_PathBounds(build->device, build->device_stroke_range, &build->device_stroke_bounds);
  }
  return result;
}
