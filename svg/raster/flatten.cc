/*
 * Turns path commands into outline runs appended to a writer, with the state of the walk kept in
 * one Flattener that lives for a single Ras_FlattenCommands call. Commands pass through WalkNormal
 * or WalkSeparate to the line, curve and arc handlers, which emit through LineTo or
 * EmitCurvePoint. A run opens with a point, and new points are appended behind the vector that
 * leaves the point before them, so an open run is one vector short until EndSubpath or ClosePath
 * supplies it. Start caps and the closing miter depend on segments that come later, so they are
 * patched into the run under a lock. The old run has to be ended before a new one is added,
 * because the end caps are appended to the writer's last command.
 */
#include "svg/raster/flatten.h"

#include <algorithm>

#include "base/mem.h"
#include "svg/raster/results.h"

namespace {

// In 24.8 fixed point, 141 / 256 = 0.551.
constexpr Fx8 kArcKappa = 141;         // about 0.55: the cubic's handle on a quarter arc
constexpr int32_t kDepthCeiling = 16;  // subdivision never goes deeper, whatever the params
// Has to differ from both counter and counter - 1 in Reflected. The counter is already 1 at the
// first command, so a plain 0 here would pass for a curve just before it.
constexpr int32_t kNoCurve = static_cast<int32_t>(0x80000001);

// Tells EmitCurvePoint whether the next point is the first of a curve command. Only that point
// gets a miter or bevel; the points after it carry a single normal each.
enum Emission : int {
  kJoinNext = 0,  // the next emitted point joins with the previous segment
  kInCurve = 1,   // inside a curve
  kAfterCurve = 2,
};

struct Flattener {
  const FlattenOptions* options;
  const StrokeStyle* style;
  GeoPathCursor* source;
  GeoPathWriter* out;
  int32_t runs;     // runs begun
  int32_t counter;  // commands walked
  bool run_open;
  int emission;  // Emission
  // Where a closepath returns to, and where a new run begins when a drawing command follows a
  // closepath without a moveto. It is (0, 0) until the first moveto.
  GeoPoint run_start;
  // The path's own position, from which relative coordinates count. It can differ from
  // last_emitted between the curves of one command, where the curve's true end is set here but
  // only chord midpoints have been emitted.
  GeoPoint current;
  GeoPoint control;       // second-to-last control point of the previous curve
  int32_t curve_command;  // command number of the previous curve
  GeoPoint last_emitted;
  // Vector of the latest segment, not yet written to the run. The zero value tells LineTo that
  // there is no earlier segment to join with.
  GeoPoint last_vector;  // (0, 0) at a run start
  // Each record takes 4 values, so the first real point of the run lies at index cap_records * 4.
  int32_t cap_records;   // start-cap placeholder records of the open run
};

inline bool Same(const GeoPoint& a, const GeoPoint& b) {
  return a.x == b.x && a.y == b.y;
}
inline bool IsZero(const GeoPoint& v) {
  return v.x == 0 && v.y == 0;
}
inline GeoPoint Neg(const GeoPoint& v) {
  return {Fx_NegWrap(v.x), Fx_NegWrap(v.y)};
}
inline GeoPoint Add(const GeoPoint& a, const GeoPoint& b) {
  return {Fx_AddWrap(a.x, b.x), Fx_AddWrap(a.y, b.y)};
}
inline GeoPoint Sub(const GeoPoint& a, const GeoPoint& b) {
  return {Fx_SubWrap(a.x, b.x), Fx_SubWrap(a.y, b.y)};
}
// Takes a 64-bit sum so that adding weighted 32-bit coordinates cannot overflow before the
// division; the quotient is truncated toward zero.
inline Fx8 Trunc(int64_t v, int64_t d) {
  return Fx_Wrap(static_cast<uint32_t>(v / d));
}

inline GeoPoint Marker() {
  return {kRasNoVector, kRasNoVector};
}

GeoPoint Resolve(const Fx8* v, bool relative, const GeoPoint& from) {
  GeoPoint p = {v[0], v[1]};
  return relative ? Add(p, from) : p;
}

int Put(Flattener* f, const GeoPoint& p) {
  return Geo_WriterAddPoint(f->out, &p);
}

// Two appends, so a failure of the second leaves half a record behind. Callers pass either point
// and vector, or vector and next point, depending on which half of a record the run is waiting
// for.
int PutRecord(Flattener* f, const GeoPoint& p, const GeoPoint& v) {
  int r = Put(f, p);
  return r != SVG_DONE ? r : Put(f, v);
}

// The open run's values (the writer's last command), locked until Unlock.
struct RunValues {
  Fx8* values;
  int32_t count;
};

// The values pointer is for use up to UnlockRun only; code here copies out what it needs and
// appends after unlocking.
RunValues LockRun(Flattener* f) {
  RunValues run;
  Geo_WriterLockValues(f->out, &run.values, &run.count);
  return run;
}

void UnlockRun(Flattener* f) {
  Geo_WriterUnlockValues(f->out);
}

GeoPoint PointAt(const RunValues& run, int32_t index) {
  return {run.values[index], run.values[index + 1]};
}

void SetPoint(const RunValues& run, int32_t index, const GeoPoint& p) {
  run.values[index] = p.x;
  run.values[index + 1] = p.y;
}

// 0 when a closepath comes before the next moveto; 1 when the next moveto
// (with a point) or the end comes first.
int SubpathNeedsCaps(const GeoPathCursor* c) {
  const int32_t end = c->range.first + c->range.count;
  for (int32_t i = c->index + 1; i < end; ++i) {
    const GeoPathCommand& command = c->commands[i];
    if (command.kind == GEO_CLOSEPATH) return 0;
    if (command.kind == GEO_MOVETO) return command.value_count >= 2 ? 1 : 0;
  }
  return 1;
}

// Ends an open run that was not closed: the last vector, then the caps.
void EndSubpath(Flattener* f) {
  if (!f->run_open) return;
  // Cleared before the early returns below, so that a run is ended at most once.
  f->run_open = false;
  int32_t count;
  Fx8* values;
  Geo_WriterLockValues(f->out, &values, &count);
  Geo_WriterUnlockValues(f->out);
  // A run without cap placeholders that holds only its start point has 2 values. It has no
  // segment, so it gets neither vector nor caps.
  if (count < 3) return;
  const GeoPoint n = f->last_vector;
  // Completes the record of the last point, which has been waiting for its vector.
  if (Put(f, n) != SVG_DONE) return;
  // No placeholders were reserved at the start, so the end gets no cap either.
  if (f->cap_records == 0) return;
  const GeoPoint last = f->last_emitted;
  if (f->style->cap == RAS_CAP_SQUARE) {
    GeoPoint t;
    Geo_VectorRotate90(&t, &n);
    if (PutRecord(f, last, Add(t, n)) != SVG_DONE || PutRecord(f, last, Sub(t, n)) != SVG_DONE ||
        PutRecord(f, last, Neg(n)) != SVG_DONE)
      return;
  } else if (PutRecord(f, last, Neg(n)) != SVG_DONE) {
    return;
  }
  RunValues run = LockRun(f);
  const int32_t start = f->cap_records * 4;
  // The first segment's normal, read from the record after the placeholders. It did not exist when
  // StartRun wrote them with zero vectors.
  const GeoPoint n0 = PointAt(run, start + 2);
  if (f->cap_records == 3) {
    GeoPoint t0;
    Geo_VectorRotate90(&t0, &n0);
    SetPoint(run, 2, Neg(n0));
    SetPoint(run, 6, Sub(t0, n0));
    SetPoint(run, 10, Add(t0, n0));
  } else {
    SetPoint(run, 2, Neg(n0));
  }
  UnlockRun(f);
}

// Writes nothing for p itself. With last_emitted at p and a zero last_vector, the next segment
// starts without a join, and a segment of zero length is dropped.
void MoveTo(Flattener* f, const GeoPoint& p, bool keep_run_start) {
  EndSubpath(f);
  f->current = p;
  if (!keep_run_start) f->run_start = p;
  f->last_emitted = p;
  f->last_vector = GeoPoint{0, 0};
}

// Begins a run at p: the start-cap placeholders when the subpath ends
// open, then the start point.
int StartRun(Flattener* f, const GeoPoint& p, bool keep_run_start = false) {
  // Comes before the new command is added, since it ends the previous run and EndSubpath still
  // appends to and patches that run as the writer's last command.
  MoveTo(f, p, keep_run_start);
  int r = Geo_WriterAddCommand(f->out, GEO_POINTS, 0);
  if (r != SVG_DONE) return r;
  f->cap_records = 0;
  // Square caps need three records and other caps one. The count is kept because EndSubpath and
  // ClosePath use it to find the first real point.
  if (SubpathNeedsCaps(f->source)) f->cap_records = f->style->cap == RAS_CAP_SQUARE ? 3 : 1;
  for (int32_t i = 0; i < f->cap_records; ++i) {
    r = PutRecord(f, p, GeoPoint{0, 0});
    if (r != SVG_DONE) return r;
  }
  r = Put(f, p);
  if (r != SVG_DONE) return r;
  f->runs += 1;
  f->run_open = true;
  return SVG_DONE;
}

// Appends the vector that leaves last_emitted, then the target. At a corner, a miter gives the
// shared point one record with the miter vector. A bevel gives it two, first with the old normal
// and then with the new one, so 8 values are written instead of 4.
int LineTo(Flattener* f, const GeoPoint& target) {
  // A repeated point has no direction to take a normal from, so nothing is emitted and the
  // previous vector stays in force for the next join.
  if (Same(target, f->last_emitted)) {
    f->current = target;
    return SVG_DONE;
  }
  GeoPoint n = Marker();
  if (f->options->with_normals) Geo_SegmentNormal(&n, &f->last_emitted, &target);
  int r;
  // Without normals last_vector holds the marker, which is not zero, so the option has to be
  // tested as well to keep markers out of the join code.
  if (IsZero(f->last_vector) || !f->options->with_normals) {
    r = PutRecord(f, n, target);
  } else {
    GeoPoint m;
    if (f->style->join == RAS_JOIN_MITER &&
        Ras_MiterVector(&f->last_vector, &n, f->style->miter_limit, &m)) {
      r = PutRecord(f, m, target);
    } else {
      r = PutRecord(f, f->last_vector, f->last_emitted);
      if (r == SVG_DONE) r = PutRecord(f, n, target);
    }
  }
  f->last_vector = n;
  f->current = f->last_emitted = target;
  return r;
}

int ClosePath(Flattener* f, int32_t count) {
  if (count != 0) return SVG_MALFORMED;
  // Draws the closing segment; when the path is already back at the run start this adds nothing.
  // The following Put then completes the last record, so the run consists of whole records from
  // here on.
  int r = LineTo(f, f->run_start);
  if (r == SVG_DONE) r = Put(f, f->last_vector);
  if (r != SVG_DONE) return r;
  RunValues run = LockRun(f);
  const int32_t first = f->cap_records * 4;
  const int32_t records = (run.count - first) / 4;
  GeoPoint m;
  bool mitred = false;
  // Fewer than three records means at most one distinct corner besides the start, so no miter is
  // tried there.
  if (records >= 3 && f->options->with_normals && f->style->join == RAS_JOIN_MITER) {
    const GeoPoint n0 = PointAt(run, first + 2);
    if (Ras_MiterVector(&f->last_vector, &n0, f->style->miter_limit, &m)) {
      // The start point stands in the run twice, as first and as last record. Both get the same
      // miter vector, so the outline meets itself at the corner.
      SetPoint(run, first + 2, m);
      SetPoint(run, run.count - 2, m);
      mitred = true;
    }
  }
  // Copied while the run is locked, because the record is appended after the unlock.
  const GeoPoint first_point = PointAt(run, first);
  const GeoPoint first_vector = PointAt(run, first + 2);
  UnlockRun(f);
  // Without a miter the last record keeps the last segment's normal, and this extra record at the
  // same point carries the first segment's. Together they bevel the closing corner.
  if (!mitred) r = PutRecord(f, first_point, first_vector);
  f->run_open = false;
  return r;
}

// ---- curves

int EmitCurvePoint(Flattener* f, const GeoPoint& p) {
  if (f->emission == kJoinNext) {
    f->emission = kInCurve;
    return LineTo(f, p);
  }
  if (Same(p, f->last_emitted)) return SVG_DONE;
  GeoPoint n = Marker();
  if (f->options->with_normals) Geo_SegmentNormal(&n, &f->last_emitted, &p);
  f->last_vector = n;
  f->last_emitted = f->current = p;
  return PutRecord(f, n, p);
}

GeoPoint Mid(const GeoPoint& a, const GeoPoint& b) {
  return {Trunc(int64_t{a.x} + b.x, 2), Trunc(int64_t{a.y} + b.y, 2)};
}

// Splits the curve at its middle and recurses left before right, so points come out in path order.
// A leaf emits the midpoint of its chord, not its ends: depth 6 gives 64 midpoints, and the true
// end comes from CurveEnd.
int SubdivideCubic(Flattener* f, const GeoPoint* p, int32_t depth) {
  if (depth == 0) return EmitCurvePoint(f, Mid(p[0], p[3]));
  auto mix = [](int64_t a, int64_t b, int64_t c, int64_t d, int64_t w) {
    return Trunc(a + b + c + d, w);
  };
  // The split points are computed straight from the original control points with one division
  // each, (a + 3b + 3c + d) / 8 here, so truncation errors do not add up within a level.
  const GeoPoint m = {mix(p[0].x, 3 * int64_t{p[1].x}, 3 * int64_t{p[2].x}, p[3].x, 8),
                      mix(p[0].y, 3 * int64_t{p[1].y}, 3 * int64_t{p[2].y}, p[3].y, 8)};
  const GeoPoint left[4] = {p[0],
                            Mid(p[0], p[1]),
                            {mix(p[0].x, 2 * int64_t{p[1].x}, p[2].x, 0, 4),
                             mix(p[0].y, 2 * int64_t{p[1].y}, p[2].y, 0, 4)},
                            m};
  const GeoPoint right[4] = {m,
                             {mix(p[1].x, 2 * int64_t{p[2].x}, p[3].x, 0, 4),
                              mix(p[1].y, 2 * int64_t{p[2].y}, p[3].y, 0, 4)},
                             Mid(p[2], p[3]),
                             p[3]};
  int r = SubdivideCubic(f, left, depth - 1);
  return r != SVG_DONE ? r : SubdivideCubic(f, right, depth - 1);
}

// The quadratic counterpart of SubdivideCubic, with the same order and the same chord midpoints at
// the leaves.
int SubdivideQuad(Flattener* f, const GeoPoint* q, int32_t depth) {
  if (depth == 0) return EmitCurvePoint(f, Mid(q[0], q[2]));
  const GeoPoint m = {Trunc(int64_t{q[0].x} + 2 * int64_t{q[1].x} + q[2].x, 4),
                      Trunc(int64_t{q[0].y} + 2 * int64_t{q[1].y} + q[2].y, 4)};
  const GeoPoint left[3] = {q[0], Mid(q[0], q[1]), m};
  const GeoPoint right[3] = {m, Mid(q[1], q[2]), q[2]};
  int r = SubdivideQuad(f, left, depth - 1);
  return r != SVG_DONE ? r : SubdivideQuad(f, right, depth - 1);
}

int32_t MaxDepth(const Flattener* f) {
  return std::clamp(f->options->params->max_depth, 0, kDepthCeiling);
}

void CurveBegin(Flattener* f) {
  f->emission = kJoinNext;
}

int CurveEnd(Flattener* f, const GeoPoint& end, const GeoPoint& control) {
  // The leaves stop half a chord short of the end, so the exact end point is emitted here.
  const int r = EmitCurvePoint(f, end);
  f->emission = kAfterCurve;
  f->current = end;
  // Lets a smooth curve in the next command see that a curve came directly before it. The control
  // point is kept whatever the curve's kind, so a smooth quadratic also reflects the control point
  // of a cubic or an arc.
  f->curve_command = f->counter;
  f->control = control;
  return r;
}

// The first control point of a smooth curve: the previous curve's
// second-to-last control point reflected through the start.
GeoPoint Reflected(const Flattener* f, bool first_of_command, const GeoPoint& previous) {
  // A curve of this same command counts too: with separate segments each
  // curve of a command is walked on its own.
  if (first_of_command && f->curve_command != f->counter - 1 && f->curve_command != f->counter)
    return f->current;
  GeoPoint out;
  // Inside a command the caller passes the control point of its previous curve, because f->control
  // is updated only by CurveEnd.
  Geo_PointReflect(&out, &f->current, first_of_command ? &f->control : &previous);
  return out;
}

int CubicTo(Flattener* f, const Fx8* v, int32_t count, bool relative, bool smooth) {
  const int32_t per = smooth ? 4 : 6;
  if (count < per || count % per != 0) return SVG_MALFORMED;
  CurveBegin(f);
  GeoPoint start = f->current, control = f->control, end = f->current;
  for (int32_t i = 0; i < count; i += per) {
    GeoPoint p[4];
    p[0] = start;
    if (smooth) {
      p[1] = Reflected(f, i == 0, control);
      p[2] = Resolve(v + i, relative, start);
      p[3] = Resolve(v + i + 2, relative, start);
    } else {
      p[1] = Resolve(v + i, relative, start);
      p[2] = Resolve(v + i + 2, relative, start);
      p[3] = Resolve(v + i + 4, relative, start);
    }
    // Plain cubics take the full depth, while smooth ones are measured by Ras_CurveDepth.
    const int32_t depth = smooth ? Ras_CurveDepth(f->options, p, 4) : MaxDepth(f);
    const int r = SubdivideCubic(f, p, std::min(depth, MaxDepth(f)));
    if (r != SVG_DONE) return r;
    control = p[2];
    start = end = p[3];
    // Emitting points moved current to the last chord midpoint. It has to be set back to the true
    // end, since Reflected mirrors the next curve's control point through it.
    f->current = start;
  }
  return CurveEnd(f, end, control);
}

int QuadTo(Flattener* f, const Fx8* v, int32_t count, bool relative, bool smooth) {
  const int32_t per = smooth ? 2 : 4;
  if (count < per || count % per != 0) return SVG_MALFORMED;
  CurveBegin(f);
  GeoPoint start = f->current, control = f->control, end = f->current;
  for (int32_t i = 0; i < count; i += per) {
    GeoPoint q[3];
    q[0] = start;
    if (smooth) {
      q[1] = Reflected(f, i == 0, control);
      q[2] = Resolve(v + i, relative, start);
    } else {
      q[1] = Resolve(v + i, relative, start);
      q[2] = Resolve(v + i + 2, relative, start);
    }
    const int r = SubdivideQuad(f, q, Ras_CurveDepth(f->options, q, 3));
    if (r != SVG_DONE) return r;
    control = q[1];
    start = end = q[2];
    f->current = start;
  }
  return CurveEnd(f, end, control);
}

// One quarter arc as a cubic from start to end (|d| equal to the radii).
int QuarterPiece(Flattener* f, const GeoPoint& start, const GeoPoint& end, bool sweep,
                 GeoPoint* out_control) {
  const GeoPoint d = Sub(end, start);
  GeoPoint kd;
  Geo_PointScale(&kd, &d, kArcKappa);
  // The signs of d and the sweep flag decide whether the arc leaves its start vertically or
  // horizontally. For d = (256, 256) without sweep, the first handle goes along y and the last one
  // arrives along x.
  const bool a = d.x >= 0, b = d.y >= 0;
  GeoPoint p[4] = {start, start, end, end};
  if ((!sweep && a == b) || (sweep && a != b)) {
    p[1] = Add(start, GeoPoint{0, kd.y});
    p[2] = Sub(end, GeoPoint{kd.x, 0});
  } else {
    p[1] = Add(start, GeoPoint{kd.x, 0});
    p[2] = Sub(end, GeoPoint{0, kd.y});
  }
  *out_control = p[2];
  return SubdivideCubic(f, p, Ras_CurveDepth(f->options, p, 4));
}

// Draws the arc from the current point when it is a quarter (or, with the
// large-arc flag, three-quarter) arc; -5 when it is skipped.
int QuarterArc(Flattener* f, const GeoPoint& end, Fx8 rx, Fx8 ry, bool large, bool sweep,
               GeoPoint* out_control) {
  const GeoPoint start = f->current;
  const GeoPoint d = Sub(end, start);
  if (rx < 0) rx = 0;
  if (ry < 0) ry = 0;
  // The comparison is exact, so an end point off by a single unit of 1/256 makes the arc count as
  // skipped. Negative radii were set to 0 above and match only a zero offset.
  if (Fx_Abs(d.x) != static_cast<uint32_t>(rx) || Fx_Abs(d.y) != static_cast<uint32_t>(ry))
    return SVG_ABSENT;
  if (!large) return QuarterPiece(f, start, end, sweep, out_control);
  const bool a = d.x >= 0, b = d.y >= 0;
  // Three quarter steps whose sum is d, each with the radii as its offsets. For d = (256, 256)
  // without sweep they are (-256, 256), (256, 256) and (256, -256), which add up to (256, 256).
  GeoPoint steps[3];
  if ((!sweep && a == b) || (sweep && a != b)) {
    steps[0] = {Fx_NegWrap(d.x), d.y}, steps[1] = d, steps[2] = {d.x, Fx_NegWrap(d.y)};
  } else {
    steps[0] = {d.x, Fx_NegWrap(d.y)}, steps[1] = d, steps[2] = {Fx_NegWrap(d.x), d.y};
  }
  GeoPoint from = start;
  for (const GeoPoint& step : steps) {
    const GeoPoint to = Add(from, step);
    const int r = QuarterPiece(f, from, to, sweep, out_control);
    if (r != SVG_DONE) return r;
    from = to;
  }
  return SVG_DONE;
}

int ArcTo(Flattener* f, const Fx8* v, int32_t count, bool relative) {
  if (count < 7 || count % 7 != 0) return SVG_MALFORMED;
  CurveBegin(f);
  bool drawn = false;
  GeoPoint control = f->control, end = f->current;
  for (int32_t i = 0; i < count; i += 7) {
    // Relative to current, which moves only when an arc is drawn, so an arc after a skipped one
    // starts from the same place.
    const GeoPoint to = Resolve(v + i + 5, relative, f->current);
    const int r = QuarterArc(f, to, v[i], v[i + 1], v[i + 3] != 0, v[i + 4] != 0, &control);
    if (r == SVG_ABSENT) continue;  // a skipped arc is not an error
    if (r != SVG_DONE) return r;
    drawn = true;
    end = to;
    f->current = to;
  }
  // CurveEnd is left out, so a later smooth curve does not take this command for a preceding
  // curve.
  if (!drawn) return SVG_DONE;  // nothing to end: the reservation alone goes
  return CurveEnd(f, end, control);
}

// ---- lines

int LineToList(Flattener* f, const GeoPathCommand& c, const Fx8* v) {
  const bool relative = (c.relative & 1) != 0;
  switch (c.kind) {
    case GEO_LINETO:
      if (c.value_count < 2 || c.value_count % 2 != 0) return SVG_MALFORMED;
      for (int32_t i = 0; i < c.value_count; i += 2) {
        const int r = LineTo(f, Resolve(v + i, relative, f->current));
        if (r != SVG_DONE) return r;
      }
      return SVG_DONE;
    case GEO_HLINETO:
    case GEO_VLINETO:
      if (c.value_count < 1) return SVG_MALFORMED;
      for (int32_t i = 0; i < c.value_count; ++i) {
        // Starts from current on each pass, so relative values add up and the other coordinate is
        // kept.
        GeoPoint p = f->current;
        Fx8& coordinate = c.kind == GEO_HLINETO ? p.x : p.y;
        coordinate = relative ? Fx_AddWrap(coordinate, v[i]) : v[i];
        const int r = LineTo(f, p);
        if (r != SVG_DONE) return r;
      }
      return SVG_DONE;
    default:
      return SVG_MALFORMED;
  }
}

int BeginSubpath(Flattener* f, const Fx8* v, int32_t count, bool relative) {
  if (count < 2 || count % 2 != 0) return SVG_MALFORMED;
  int r = StartRun(f, Resolve(v, relative, f->current));
  // Further pairs after the first are lines, each relative pair counted from the point before it.
  for (int32_t i = 2; i < count && r == SVG_DONE; i += 2)
    r = LineTo(f, Resolve(v + i, relative, f->current));
  return r;
}

int WalkNormal(Flattener* f, const GeoPathCommand& c, const Fx8* v) {
  const bool relative = (c.relative & 1) != 0;
  switch (c.kind) {
    case GEO_MOVETO:
      return BeginSubpath(f, v, c.value_count, relative);
    case GEO_CLOSEPATH:
      return ClosePath(f, c.value_count);
    case GEO_LINETO:
    case GEO_HLINETO:
    case GEO_VLINETO:
      return LineToList(f, c, v);
    case GEO_CURVETO:
      return CubicTo(f, v, c.value_count, relative, false);
    case GEO_SMOOTH_CURVETO:
      return CubicTo(f, v, c.value_count, relative, true);
    case GEO_QUADTO:
      return QuadTo(f, v, c.value_count, relative, false);
    case GEO_SMOOTH_QUADTO:
      return QuadTo(f, v, c.value_count, relative, true);
    case GEO_ARC:
      return ArcTo(f, v, c.value_count, relative);
    default:
      return SVG_MALFORMED;
  }
}

// Every segment its own run; the run start stays the subpath's.
int WalkSeparate(Flattener* f, const GeoPathCommand& c, const Fx8* v) {
  const bool relative = (c.relative & 1) != 0;
  const int32_t n = c.value_count;
  // Checks the value count, then opens a run at the current point for each group of per values and
  // lets draw add that segment. StartRun ends the previous run and clears the last vector, so
  // segments are not joined to each other.
  auto each = [&](int32_t per, auto draw) -> int {
    if (n < per || n % per != 0) return SVG_MALFORMED;
    for (int32_t i = 0; i < n; i += per) {
      int r = StartRun(f, f->current, true);
      if (r == SVG_DONE) r = draw(i);
      if (r != SVG_DONE) return r;
    }
    return SVG_DONE;
  };
  switch (c.kind) {
    case GEO_MOVETO: {
      if (n < 2 || n % 2 != 0) return SVG_MALFORMED;
      // Only moves; a run is opened once there is a segment to put in it.
      MoveTo(f, Resolve(v, relative, f->current), false);
      for (int32_t i = 2; i < n; i += 2) {
        const GeoPoint to = Resolve(v + i, relative, f->current);
        int r = StartRun(f, f->current, true);
        if (r == SVG_DONE) r = LineTo(f, to);
        if (r != SVG_DONE) return r;
      }
      return SVG_DONE;
    }
    case GEO_CLOSEPATH: {
      if (n != 0) return SVG_MALFORMED;
      // The closing line is drawn as an ordinary segment back to the subpath's start, which is
      // still known because runs opened here leave run_start alone.
      int r = StartRun(f, f->current, true);
      return r == SVG_DONE ? LineTo(f, f->run_start) : r;
    }
    case GEO_LINETO:
      return each(2, [&](int32_t i) { return LineTo(f, Resolve(v + i, relative, f->current)); });
    case GEO_HLINETO:
    case GEO_VLINETO:
      return each(1, [&](int32_t i) {
        GeoPoint p = f->current;
        Fx8& coordinate = c.kind == GEO_HLINETO ? p.x : p.y;
        coordinate = relative ? Fx_AddWrap(coordinate, v[i]) : v[i];
        return LineTo(f, p);
      });
    case GEO_CURVETO:
      return each(6, [&](int32_t i) { return CubicTo(f, v + i, 6, relative, false); });
    case GEO_SMOOTH_CURVETO:
      return each(4, [&](int32_t i) { return CubicTo(f, v + i, 4, relative, true); });
    case GEO_QUADTO:
      return each(4, [&](int32_t i) { return QuadTo(f, v + i, 4, relative, false); });
    case GEO_SMOOTH_QUADTO:
      return each(2, [&](int32_t i) { return QuadTo(f, v + i, 2, relative, true); });
    case GEO_ARC:
      return ArcTo(f, v, n, relative);
    default:
      return SVG_MALFORMED;
  }
}

}  // namespace

int Ras_MiterVector(const GeoPoint* n0, const GeoPoint* n1, Fx8 limit, GeoPoint* out) {
  Fx8 d;
  Geo_VectorDot(n0, n1, &d);
  const int64_t magnitude = d < 0 ? -int64_t{d} : d;
  // Unit normals have a dot product near 256 or -256 when parallel. A straight continuation just
  // uses n1. A path that turns back on itself gets no miter, and leaving here also keeps d = -256
  // from making the divisor below zero.
  if (magnitude >= 252 && magnitude <= 260) {  // parallel normals
    if (d > 0) {
      *out = *n1;
      return 1;
    }
    return 0;
  }
  // The squared miter length, 2 / (1 + cos), in 24.8. For a right angle d = 0 and k = 512, that is
  // 2.0, which gives a length of about 362, or 1.41.
  const int64_t k = 131072 / (256 + int64_t{d});
  // Compares squares, so the root is taken only for corners that pass. A limit of 1024 gives 4096
  // here: d = -223 yields k = 3971 and a miter, d = -224 yields 4096 and none.
  if (k >= int64_t{limit} * limit / 256) return 0;
  GeoPoint sum = Add(*n0, *n1), unit;
  Geo_VectorNormalize(&unit, &sum);
  Fx8 length;
  Fx_Sqrt8(&length, static_cast<Fx8>(k), 4);
  Geo_PointScale(out, &unit, length);
  return 1;
}

int32_t Ras_CurveDepth(const FlattenOptions* options, const GeoPoint* points, int32_t count) {
  GeoPoint mapped[4];
  const int32_t n = std::min(count, 4);
  if (options->matrix != nullptr)
    Geo_TransformPoints(options->matrix, points, mapped, n, 1);
  else
    std::copy(points, points + n, mapped);
  int64_t extent = 0;
  for (int32_t i = 1; i < n; ++i) {
    const int64_t dy = int64_t{mapped[i].y} - mapped[i - 1].y;
    extent += dy < 0 ? -dy : dy;
  }
  const int32_t max_depth = std::clamp(options->params->max_depth, 0, kDepthCeiling);
  const Fx8 threshold = options->params->threshold;
  // With no usable threshold the curve is split as far as allowed.
  if (threshold <= 0) return max_depth;
  int32_t depth = 0;
  // Each level is taken to halve the extent. With a threshold of 512, an extent of 5000 goes to
  // 2500, 1250, 625 and 312, so the depth is 4. A purely horizontal curve has extent 0 and is not
  // split.
  while (extent >= threshold && depth < max_depth) {
    extent /= 2;
    ++depth;
  }
  return depth;
}

int Ras_FlattenCommands(const FlattenOptions* options, const StrokeStyle* style,
                        GeoPathCursor* source, GeoPathWriter* writer) {
  Flattener f{};
  f.options = options;
  f.style = style;
  f.source = source;
  f.out = writer;
  f.emission = kAfterCurve;
  f.curve_command = kNoCurve;
  while (Geo_CursorNext(source)) {
    f.counter += 1;
    const GeoPathCommand command = *Geo_CursorCommand(source);
    const Fx8* values = Geo_CursorValues(source);
    // Refused before a run is opened, so an unknown kind adds nothing to the output.
    if (command.kind > GEO_ARC) return SVG_MALFORMED;
    int r = SVG_DONE;
    // A drawing command after a closepath, or at the very start of the path, has no open run, so
    // one is begun at the last subpath's start. Separate mode opens its runs in WalkSeparate.
    if (command.kind != GEO_MOVETO && !f.run_open && !options->separate)
      r = StartRun(&f, f.run_start);
    if (r == SVG_DONE)
      r = options->separate ? WalkSeparate(&f, command, values) : WalkNormal(&f, command, values);
    if (r != SVG_DONE) return r;
  }
  // The last subpath has no following moveto to end it, so its final vector and caps are written
  // here.
  EndSubpath(&f);
  return SVG_DONE;
}
