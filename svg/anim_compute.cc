/*
 * Computes what one animation contributes to its target attribute at one sampled moment.
 * Svg_AnimComputeValue copies the animation's record, looks at the kind of the target, and either
 * hands over to Svg_AnimTransform or Svg_AnimMotion or loads the base and animated values and runs
 * Svg_AnimInterpolate. An additive animation builds on the animated value already present and a
 * non-additive one starts from the base, so the order in which animations are computed decides the
 * result. Progress and scale are integers giving the fraction p / scale, while key times, key
 * points and coordinates are Fx8 with 256 as one. List values live as ranges in the document's
 * geometry path, where sums borrow scratch space at the end that is given back on return.
 */
#include "svg/anim_compute.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "svg/current_values.h"
#include "svg/raster/context.h"
#include "svg/raster/results.h"
#include "svg/value_math.h"

namespace {

// True for values that are a range in the geometry path rather than plain words. The test relies
// on the order of the type constants: whatever is numbered from SVG_TYPE_COORDS up is handled as a
// list.
bool IsListType(int32_t type) {
  return type == SVG_TYPE_TRANSFORM || type >= SVG_TYPE_COORDS;
}

// Values, key times and key points share one array, each record holding the start of its own
// stretch. The index is not checked here, so callers keep it below the matching count.
SvgValue Entry(SvgAnimationContext* context, int32_t first, int32_t index) {
  SvgValue value;
  Coll_GrowArrayGet(&context->values, first + index, &value);
  return value;
}
Fx8 KeyTime(SvgAnimationContext* context, const SvgAnimationRecord* record, int32_t m) {
  return Entry(context, record->key_times_first, m).words[0];
}
Fx8 KeyPoint(SvgAnimationContext* context, const SvgAnimationRecord* record, int32_t m) {
  return Entry(context, record->key_points_first, m).words[0];
}

// Where the progress stands, as an Fx16 fraction: key times are Fx8, but a
// progress cut to 1/256 of the duration would move values by up to a 256th
// of a key interval's change (a full unit along a long motion path).
int32_t Fraction(int32_t p, int32_t scale) {
  // The product is formed in 64 bits because p x 65536 overflows 32 bits from p = 32768 on. With p
  // = 250 and scale = 1000 the result is 16384, a quarter of 65536.
  return static_cast<int32_t>(static_cast<int64_t>(p) * 65536 / scale);
}
// Brings an Fx8 key time to the Fx16 units of Fraction, so that 256 (the end) becomes 65536 and
// the two can be compared.
int32_t Wide(Fx8 key_time) {
  return key_time * 256;
}
// (pf - ti) x S / (tj - ti) with Fx8 key times and an Fx16 fraction, or S
// for an empty interval.
int32_t LocalProgress(int32_t pf, Fx8 ti, Fx8 tj, int32_t scale) {
  // Besides avoiding a division by zero, this makes an empty interval count as finished, so the
  // caller lands on its end value. Otherwise, with pf = 32768, ti = 64, tj = 192 and scale = 1000,
  // the result is 16384 x 1000 / 32768 = 500.
  if (tj == ti) return scale;
  return static_cast<int32_t>(static_cast<int64_t>(pf - Wide(ti)) * scale / (Wide(tj) - Wide(ti)));
}

// Room for list sums: ranges appended at the end of the document's path,
// given back when the computation ends. Only the commands are copied (the
// values start at 0), and once the path's arrays have grown to hold them
// no tick allocates again.
class ScratchRanges {
 public:
  // The counts taken here mark where the permanent contents end. Everything appended later is
  // scratch and disappears with this object, so a result must be copied to its destination before
  // the object goes out of scope.
  explicit ScratchRanges(GeoPath* path)
      : path_(path), commands_(path->commands.count), values_(path->values.count) {}
  ~ScratchRanges() {
    Coll_GrowArraySetCount(&path_->commands, commands_);
    Coll_GrowArraySetCount(&path_->values, values_);
  }
  // A copy's destructor would cut the arrays back while ranges handed out by the original were
  // still in use.
  ScratchRanges(const ScratchRanges&) = delete;
  ScratchRanges& operator=(const ScratchRanges&) = delete;

  // A range of the commands of `shape`, each with as many values.
  int Like(const GeoPathRange& shape, GeoPathRange* out) {
    *out = kGeoRangeNone;
    // The shape must lie wholly below the mark taken at construction, so a scratch range is
    // refused as a shape. Callers therefore pass the animation's own list as the shape and a
    // possible scratch range as the other operand. The 64-bit sum keeps first + count from
    // overflowing.
    if (shape.first < 0 || shape.count < 0 ||
        int64_t{shape.first} + shape.count > commands_) {
      return SVG_MALFORMED;
    }
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, path_, out);
    for (int32_t c = 0; c < shape.count && !writer.error; ++c) {
      GeoPathCommand command;
      // The command is taken out as a copy before the writer appends to the same array, so nothing
      // points into storage that may move as it grows.
      Coll_GrowArrayGet(&path_->commands, shape.first + c, &command);
      if (Geo_WriterAddCommand(&writer, command.kind, command.relative & 1) == 0)
        Geo_WriterExtendValues(&writer, command.value_count);
    }
    Geo_WriterEnd(&writer);
    // A negative count after the writer has ended marks a range that could not be built.
    return out->count < 0 ? SVG_NO_MEMORY : 0;
  }

 private:
  GeoPath* path_;
  int32_t commands_;
  int32_t values_;
};

// out = a + b. A list sum goes into a scratch range shaped like a, so that
// neither the animation's own values nor the attribute's are written.
int Add(GeoPath* path, int32_t type, const SvgValue& a, const SvgValue& b, SvgValue* out,
        ScratchRanges* scratch) {
  // The sum is built in a local and stored last, so out may be the same object as a or b, as in
  // Add(from, u, &from). When no scratch range can be had, out keeps its old contents.
  SvgValue sum = a;
  if (IsListType(type) && a.range.count > 0) {
    int result = scratch->Like(a.range, &sum.range);
    if (result != 0) return result;
  }
  int result = Svg_ValueAdd(path, type, &a, &b, &sum);
  *out = sum;
  return result;
}

// The list a times k, value by value, into a scratch range (the value
// arithmetic scales a list by copying it, which would accumulate the last
// value once whatever the iteration).
int ScaleList(GeoPath* path, const GeoPathRange& a, int32_t k, ScratchRanges* scratch,
              GeoPathRange* out) {
  int result = scratch->Like(a, out);
  // The values are copied first and multiplied in the copy, which leaves the animation's own list
  // intact for the next tick. k is a plain iteration number, not an Fx8 value: a list value of 512
  // with k = 3 becomes 1536.
  if (result == 0) result = Geo_PathCopyValues(path, &a, path, out);
  if (result != 0) return result;
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, out);
  while (Geo_CursorNext(&cursor)) {
    Fx8* values = Geo_CursorValues(&cursor);
    for (int32_t i = 0; i < Geo_CursorCommand(&cursor)->value_count; ++i)
      values[i] = Fx_MulWrap(values[i], k);
  }
  Geo_CursorEnd(&cursor);
  return 0;
}

// ---- Transform operands ----

int32_t IdentityValues(int32_t type, Fx8 out[6], int32_t count) {
  // The neutral operand from which a by animation starts: factors of one for a scale, zeros for
  // other types. The count passes through unchanged so that the call can wrap the read of the
  // other operand.
  for (int32_t c = 0; c < 6; ++c) out[c] = 0;
  if (type == GEO_SCALE) out[0] = out[1] = kFx8One;
  return count;
}

// ---- Motion paths ----

struct Run {
  int32_t first;  // value index of its first record (4 values each)
  int32_t count;  // records after trimming
};

// The flattened form of a motion path, filled by FlattenMotion and given up by ReleaseMotion. Each
// record is four values, a point followed by its vector, and v points into the locked buffer, so
// it must not be used after the release.
struct Motion {
  GeoPath flat{};  // zeroed: freeing it is safe even when flattening never began
  GeoPathRange range = kGeoRangeNone;
  Run* runs = nullptr;
  int32_t run_count = 0;
  const Fx8* v = nullptr;  // the flattened values, locked
  int64_t length = 0;      // over all runs
};

GeoPoint PointAt(const Motion& m, int32_t record) {
  return {m.v[record * 4], m.v[record * 4 + 1]};
}
GeoPoint VectorAt(const Motion& m, int32_t record) {
  GeoPoint v = {m.v[record * 4 + 2], m.v[record * 4 + 3]};
  // A record without a vector gets (0, -1), the normal of a segment running along +x, which leaves
  // an element unturned.
  if (v.x == kRasNoVector) v = {0, -kFx8One};
  return v;
}
// All lengths along the path use this one measure. Total length, run lengths and the walk in
// PointAtDistance have to agree on it, or a fraction of the length would land at the wrong place.
Fx8 Distance(const GeoPoint& p, const GeoPoint& q) {
  Fx8 d;
  Geo_PointManhattanDistance(&p, &q, &d);
  return d;
}
int64_t RunLength(const Motion& m, const Run& run) {
  int64_t total = 0;
  // Run.first counts values and records hold four of them, hence the division. A run of zero or
  // one record has length 0.
  int32_t base = run.first / 4;
  for (int32_t k = 0; k + 1 < run.count; ++k)
    total += Distance(PointAt(m, base + k), PointAt(m, base + k + 1));
  return total;
}

struct MotionPoint {
  GeoPoint point;
  GeoPoint direction;
};

// Along runs [from, to): the point at distance d.
MotionPoint PointAtDistance(const Motion& m, int32_t from, int32_t to, int64_t d) {
  // The gap between the end of one run and the start of the next adds no distance, so the point
  // jumps across it. When d falls exactly on a boundary, the earlier segment wins and gives the
  // direction.
  int64_t total = 0;
  int32_t last = -1;
  for (int32_t r = from; r < to; ++r) {
    int32_t base = m.runs[r].first / 4;
    for (int32_t k = 0; k + 1 < m.runs[r].count; ++k) {
      GeoPoint p = PointAt(m, base + k), q = PointAt(m, base + k + 1);
      int64_t l = Distance(p, q);
      total += l;
      if (total < d) continue;
      if (l == 0) return {p, VectorAt(m, base + k)};
      // t is how far the segment's end lies past d, so l - t is the distance into the segment.
      // With segments of 100 and 50 and d = 120, the second brings the total to 150, t is 30, and
      // the point lies 20/50 of the way along it.
      int64_t t = total - d;
      MotionPoint out;
      out.point.x = static_cast<Fx8>(p.x + (static_cast<int64_t>(q.x) - p.x) * (l - t) / l);
      out.point.y = static_cast<Fx8>(p.y + (static_cast<int64_t>(q.y) - p.y) * (l - t) / l);
      if (!Geo_SegmentNormal(&out.direction, &p, &q)) out.direction = {0, -kFx8One};
      return out;
    }
    // Remembers the final point so far, which is the answer when d exceeds the length of the runs.
    // Without any point at all the origin is returned.
    if (m.runs[r].count > 0) last = base + m.runs[r].count - 1;
  }
  if (last < 0) return {{0, 0}, {0, -kFx8One}};
  return {PointAt(m, last), VectorAt(m, last)};
}

// Flattens the source and splits it into trimmed runs, adding up their length. It can return early
// with m partly filled, so the caller must call ReleaseMotion whatever the result. An empty
// flattened range is a success with run_count 0.
int FlattenMotion(SvgDocument* document, const GeoPathRange& source, int32_t separate,
                  Motion* m) {
  int result = Ras_FlattenPath(&document->animation.flatten, &document->geometry, &source,
                               separate, &m->flat, &m->range);
  if (result != 0) return result;
  if (m->range.count <= 0) return 0;
  m->runs = static_cast<Run*>(Mem_Alloc(m->range.count * static_cast<int32_t>(sizeof(Run))));
  if (m->runs == nullptr) return SVG_NO_MEMORY;
  void* values = nullptr;
  Coll_GrowArrayLock(&m->flat.values, 0, &values);
  // v is set right after the lock, and ReleaseMotion unlocks the buffer when v is not null. Both
  // PointAt and RunLength below read through it.
  m->v = static_cast<const Fx8*>(values);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, &m->flat, &m->range);
  while (Geo_CursorNext(&cursor)) {
    const GeoPathCommand* command = Geo_CursorCommand(&cursor);
    Run run = {command->first_value, command->value_count / 4};
    // Repeated leading and trailing records make no segment.
    auto same = [m](int32_t a, int32_t b) {
      GeoPoint p = PointAt(*m, a), q = PointAt(*m, b);
      return p.x == q.x && p.y == q.y;
    };
    // Points are compared, not vectors. Points A A B C C shrink to A B C: first moves on by 4 and
    // count drops from 5 to 3. A run whose points are all equal keeps one record.
    while (run.count >= 2 && same(run.first / 4, run.first / 4 + 1)) {
      run.first += 4;
      run.count--;
    }
    while (run.count >= 2 && same(run.first / 4 + run.count - 1, run.first / 4 + run.count - 2))
      run.count--;
    m->runs[m->run_count++] = run;
    m->length += RunLength(*m, run);
  }
  Geo_CursorEnd(&cursor);
  return 0;
}

void ReleaseMotion(Motion* m) {
  // The buffer is unlocked before the flattened path that owns it is freed. The null tests let
  // this run after any early return of FlattenMotion.
  if (m->v != nullptr) Mem_UnlockBuffer(m->flat.values.buffer);
  if (m->runs != nullptr) Mem_Free(m->runs);
  Ras_FreeFlattened(0, &m->flat);
}

// Finds the point for progress p / scale. Paced and spline modes measure along the whole path,
// matching key points give distances directly, and otherwise time is shared out among the runs.
// The caller guarantees at least one run and a total length above zero.
MotionPoint MotionPointAt(SvgAnimationContext* context, const SvgAnimationRecord* record,
                          const Motion& m, int32_t p, int32_t scale) {
  int32_t calc = record->calc_mode;
  if (calc == SVG_CALC_PACED || calc == SVG_CALC_SPLINE) {
    int64_t d = p >= scale ? m.length : m.length * p / scale;
    return PointAtDistance(m, 0, m.run_count, d);
  }
  int32_t k = record->key_times_count;
  // Key points apply when there is one for each key time. They are Fx8 fractions of the whole
  // length: 128 on a length of 1000 gives 500. Linear mode moves between the two distances, and
  // discrete mode stays at the first.
  if (record->key_points_count > 0 && record->key_points_count == k) {
    SvgAnimSample sample = {p, scale, 0, 0, 0};
    int32_t ti, tj, i, j;
    Svg_AnimKeyTimeSegment(context, record, &sample, &ti, &tj, &i, &j);
    int64_t di = KeyPoint(context, record, i) * m.length / 256;
    int64_t dj = KeyPoint(context, record, j) * m.length / 256;
    int64_t d = di;
    if (calc == SVG_CALC_LINEAR) {
      int32_t local = LocalProgress(Fraction(p, scale), ti, tj, scale);
      d = di + (dj - di) * local / scale;
    }
    return PointAtDistance(m, 0, m.run_count, d);
  }
  int32_t n = m.run_count, r, local, local_scale = scale;
  bool linear = calc == SVG_CALC_LINEAR;
  if (n == 1) {
    r = 0;
    // With a single run, discrete mode shows its start for the first half of the time and its end
    // from then on.
    local = linear ? p : (p < scale / 2 ? 0 : scale);
  } else if (k >= 1 && k == n + 1) {
    int32_t pf = Fraction(p, scale);
    r = 0;
    // These values stand when no key time reaches pf.
    local = scale;
    for (int32_t q = 1; q < k; ++q) {
      Fx8 kq = KeyTime(context, record, q), kp = KeyTime(context, record, q - 1);
      if (Wide(kq) >= pf) {
        r = q - 1;
        local = LocalProgress(pf, kp, kq, scale);
        break;
      }
    }
  } else if (linear) {
    // Runs get equal shares of the time. With scale = 1000 and n = 3 the share is 333, and p =
    // 1000 is held to run 2 with local = 334. That asks for slightly more than the run's length,
    // which PointAtDistance answers with the last point.
    local_scale = scale / n > 1 ? scale / n : 1;
    r = p / local_scale < n - 1 ? p / local_scale : n - 1;
    local = p - r * local_scale;
  } else if (p < scale) {
    // Discrete mode has n + 1 stops: the start of each run, then the end of the last. With n = 3
    // and scale = 1000, p = 500 gives q = 2, the start of the third run, while p = 800 gives q =
    // 3, its end.
    int32_t q = static_cast<int32_t>(static_cast<int64_t>(p) * (n + 1) / scale);
    r = q < n ? q : n - 1;
    local = q < n ? 0 : scale;
  } else {
    r = n - 1;
    local = scale;
  }
  const Run& run = m.runs[r];
  // A run trimmed to a single point has no segment to walk, so it yields that point with the
  // unturned direction.
  if (run.count < 2) {
    return {run.count > 0 ? PointAt(m, run.first / 4) : GeoPoint{0, 0}, {0, -kFx8One}};
  }
  int64_t l = RunLength(m, run);
  int64_t d = linear ? l * local / local_scale : (local < local_scale ? 0 : l);
  return PointAtDistance(m, r, r + 1, d);
}

void ApplyCommand(GeoMatrix* target, int kind, const Fx8* values, int32_t count) {
  GeoMatrixAccumulator accumulator;
  Geo_AccumInit(&accumulator, target);
  Geo_AccumApply(&accumulator, kind, values, count);
}

}  // namespace

// Finds the key time interval that holds the sample and returns its two indices and times. If the
// progress is complete or beyond the last key time, both indices are the last one, and equal times
// make LocalProgress return the full scale.
void Svg_AnimKeyTimeSegment(SvgAnimationContext* context, const SvgAnimationRecord* record,
                            const SvgAnimSample* sample, int32_t* out_ti, int32_t* out_tj,
                            int32_t* out_i, int32_t* out_j) {
  int32_t k = record->key_times_count;
  int32_t pf = Fraction(sample->progress, sample->scale);
  int32_t i = k - 1;
  if (pf != 65536 && k >= 2) {
    for (int32_t m = 0; m <= k - 2; ++m) {
      Fx8 next = KeyTime(context, record, m + 1);
      // Requiring a real increase skips empty intervals made by repeated key times. A sample
      // exactly on a key time belongs to the interval ending there: with times 0, 128, 256 and pf
      // = 32768, i is 0 and j is 1.
      if (next > KeyTime(context, record, m) && Wide(next) >= pf) {
        i = m;
        break;
      }
    }
  }
  // Without key times i would be -1. Indices and times are then all 0.
  if (i < 0) i = 0;
  int32_t j = i + 1 < k - 1 ? i + 1 : (k > 0 ? k - 1 : 0);
  *out_i = i;
  *out_j = j;
  *out_ti = k > 0 ? KeyTime(context, record, i) : 0;
  *out_tj = k > 0 ? KeyTime(context, record, j) : 0;
}

// Chooses the two values around the sample and the progress between them. The scale may shrink to
// one interval's share, so the caller must use out_progress together with out_scale, not with the
// sample's scale.
void Svg_AnimSegment(SvgAnimationContext* context, const SvgAnimationRecord* record,
                     const SvgAnimSample* sample, int32_t* out_i, int32_t* out_j,
                     int32_t* out_progress, int32_t* out_scale) {
  int32_t n = record->values_count, p = sample->progress, s = sample->scale;
  int32_t k = record->key_times_count;
  *out_scale = s;
  if (n <= 1) {
    *out_i = *out_j = 0;
    *out_progress = 0;
  } else if (k >= 1 && record->calc_mode != SVG_CALC_PACED && k == n) {
    int32_t ti, tj;
    Svg_AnimKeyTimeSegment(context, record, sample, &ti, &tj, out_i, out_j);
    *out_progress = LocalProgress(Fraction(p, s), ti, tj, s);
  } else if (record->calc_mode != SVG_CALC_DISCRETE) {
    // n values span n - 1 equal intervals. With n = 3, s = 1000 and p = 600, i is 1, the local
    // scale is 500 and the progress is 100, a fifth of the way from value 1 to value 2.
    int32_t i = static_cast<int32_t>(static_cast<int64_t>(p) * (n - 1) / s);
    if (i > n - 1) i = n - 1;
    int32_t local_scale = s / (n - 1) > 1 ? s / (n - 1) : 1;
    *out_i = i;
    *out_j = i + 1 < n - 1 ? i + 1 : n - 1;
    *out_scale = local_scale;
    // At the end the last value stands exactly (an interpolation from it to
    // itself would lose a unit to truncation).
    *out_progress = i == n - 1 ? local_scale : p - i * local_scale;
  } else {
    // Discrete values each get an equal share of the time, n shares rather than n - 1. With n = 3
    // and s = 1000, p = 700 selects value 2. Both indices are equal, so no progress is needed.
    int32_t i = p < s ? static_cast<int32_t>(static_cast<int64_t>(p) * n / s) : n - 1;
    *out_i = *out_j = i < n - 1 ? i : n - 1;
    *out_progress = 0;
  }
}

// Forms the two operands from the value mode, interpolates between them into animated, then adds
// what earlier iterations accumulated. A removed animation, or one without values, returns 0 and
// leaves animated as it was.
int Svg_AnimInterpolate(SvgDocument* document, const SvgAnimationRecord* record,
                        const SvgAnimSample* sample, const SvgValue* base, SvgValue* animated) {
  if (sample->inactive && sample->fill == SVG_SAMPLE_REMOVED) return 0;
  SvgAnimationContext* context = &document->animation;
  GeoPath* path = &document->geometry;
  // Declared before the operands, because from and to may refer to its ranges until the function
  // returns. Each early return below gives the space back as well.
  ScratchRanges scratch(path);
  int32_t type = record->value_type;
  bool list = IsListType(type);
  bool sum = record->additive == 1;
  int32_t n = record->values_count, first = record->values_first;
  if (n < 1 || first < 0) return 0;
  // A list's U is read where it lies: the animated range is written only
  // by the interpolation, after every operand has been formed.
  SvgValue u = sum ? *animated : *base;
  SvgValue from, to;
  int32_t p = sample->progress, s = sample->scale;
  int result = 0;
  switch (record->value_mode) {
    case SVG_MODE_FROM_TO:
    case SVG_MODE_FROM_BY: {
      if (n < 2) return SVG_MALFORMED;
      SvgValue v0 = Entry(context, first, 0), v1 = Entry(context, first, 1);
      from = v0;
      to = v1;
      // With u = 10 and values 2 and 5, an additive from-to runs from 12 to 15, and an additive
      // from-by from 12 to 17, since from already contains u. Without addition the from-by runs
      // from 2 to 7. The animation's own entry comes first in each sum because it supplies the
      // shape.
      if (sum) result = Add(path, type, v0, u, &from, &scratch);
      if (result == 0 && record->value_mode == SVG_MODE_FROM_TO && sum)
        result = Add(path, type, v1, u, &to, &scratch);
      if (result == 0 && record->value_mode == SVG_MODE_FROM_BY)
        result = sum ? Add(path, type, v1, from, &to, &scratch)
                     : Add(path, type, v0, v1, &to, &scratch);
      break;
    }
    case SVG_MODE_TO:
      from = u;
      to = Entry(context, first, 0);
      break;
    case SVG_MODE_BY:
      from = u;
      // The underlying value is the start whether or not the animation is additive; u alone
      // differs between the two cases.
      result = Add(path, type, Entry(context, first, 0), u, &to, &scratch);
      break;
    case SVG_MODE_VALUES: {
      int32_t i, j;
      // Replaces p and s with the progress inside the chosen interval, which the interpolation
      // further down uses.
      Svg_AnimSegment(context, record, sample, &i, &j, &p, &s);
      from = Entry(context, first, i);
      to = Entry(context, first, j);
      if (sum) {
        result = Add(path, type, from, u, &from, &scratch);
        if (result == 0) result = Add(path, type, to, u, &to, &scratch);
      }
      break;
    }
    default:
      from = to = Entry(context, first, 0);
      break;
  }
  if (result != 0) return result;
  if (record->element_kind == SVG_ANIM_SET) {
    result = Svg_ValueCopy(path, type, &to, animated);
  } else if (record->calc_mode == SVG_CALC_DISCRETE) {
    // The segment search has already picked the current value as from. The other modes have two
    // operands and switch at half time: with s = 1000, 499 still shows from and 500 shows to.
    if (record->value_mode == SVG_MODE_VALUES)
      result = Svg_ValueCopy(path, type, &from, animated);
    else
      result = Svg_ValueInterpolate(path, type, &from, &to, animated, p < s / 2 ? 0 : s, s);
  } else if (record->calc_mode >= SVG_CALC_LINEAR && record->calc_mode <= SVG_CALC_SPLINE) {
    result = Svg_ValueInterpolate(path, type, &from, &to, animated, p, s);
  } else {
    return SVG_MALFORMED;
  }
  if (result != 0) return result;
  int32_t k = sample->iteration;
  if (record->accumulate == 1 && Svg_ValueTypeIsInterpolable(type) && k >= 1 &&
      record->value_mode != SVG_MODE_TO) {
    // Takes the raw entry that ends an iteration, not the operand to, which may include u and
    // would then multiply the underlying value too. With a last value of 10 in iteration 2, 20 is
    // added.
    int32_t index = record->value_mode == SVG_MODE_BY       ? 0
                    : record->value_mode == SVG_MODE_VALUES ? n - 1
                                                            : 1;
    if (index >= n) return 0;
    SvgValue a = Entry(context, first, index), scaled = a, sum_value = *animated;
    if (list) {
      // Added in place: an empty animated list has no room for a sum and
      // stays as the interpolation left it.
      result = ScaleList(path, a.range, k, &scratch, &scaled.range);
      // sum_value was copied from *animated and shares its range, so the sum lands directly in the
      // animated list. Plain values need the assignment in the other branch.
      if (result == 0) result = Svg_ValueAdd(path, type, animated, &scaled, &sum_value);
    } else {
      result = Svg_ValueScale(path, type, &a, k, &scaled);
      if (result == 0) result = Svg_ValueAdd(path, type, animated, &scaled, &sum_value);
      if (result == 0) *animated = sum_value;
    }
  }
  return result;
}

// Reads the first command of a transform list into six slots, padding with zeros, and returns how
// many slots count. One-value forms are completed: scale 2 becomes 2, 2, and a rotation gets a
// centre of 0, 0. This lets short and long forms be interpolated slot by slot.
int32_t Svg_AnimReadTransformValues(GeoPath* path, const GeoPathRange* range, Fx8 out[6]) {
  for (int32_t c = 0; c < 6; ++c) out[c] = 0;
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  int32_t count = 0, kind = -1;
  if (Geo_CursorNext(&cursor)) {
    const GeoPathCommand* command = Geo_CursorCommand(&cursor);
    kind = command->kind;
    count = command->value_count < 6 ? command->value_count : 6;
    const Fx8* values = Geo_CursorValues(&cursor);
    for (int32_t c = 0; c < count; ++c) out[c] = values[c];
  }
  Geo_CursorEnd(&cursor);
  if (kind == GEO_SCALE && count == 1) {
    out[1] = out[0];
    count = 2;
  } else if (kind == GEO_ROTATE && count == 1) {
    count = 3;
  }
  return count;
}

int Svg_AnimTransform(SvgDocument* document, const SvgAnimationRecord* record,
                      const SvgAnimSample* sample, CellRef transform_record) {
  if (sample->inactive && sample->fill == SVG_SAMPLE_REMOVED) return 0;
  SvgAnimationContext* context = &document->animation;
  GeoPath* path = &document->geometry;
  // Works on a copy and looks the record up again for the final store, so no pointer is held
  // across the calls between. The malformed return leaves the stored attribute unchanged.
  auto attr = *static_cast<SvgAnimTransformAttr*>(Svg_AnimAttrAt(context, transform_record));
  bool sum = record->additive == 1;
  if (!sum) attr.animated = attr.base;
  int32_t type = record->transform_type, n = record->values_count, first = record->values_first;
  int32_t mode = record->value_mode, p = sample->progress, s = sample->scale;
  Fx8 from[6], to[6];
  int32_t count = 0;
  auto read = [&](int32_t index, Fx8 out[6]) {
    SvgValue v = Entry(context, first, index);
    return Svg_AnimReadTransformValues(path, &v.range, out);
  };
  bool operands = first >= 0;
  if (operands && (mode == SVG_MODE_FROM_TO || mode == SVG_MODE_FROM_BY) && n >= 2) {
    count = read(0, from);
    int32_t other = read(1, to);
    if (mode == SVG_MODE_FROM_BY) {
      // Slots that the by operand lacks add nothing. From 30 and by 60 degrees, the end is 90, 0,
      // 0.
      for (int32_t c = 0; c < count; ++c) to[c] = Fx_AddWrap(from[c], c < other ? to[c] : 0);
    }
  } else if (operands && mode == SVG_MODE_TO && n >= 1) {
    count = read(0, from);
    read(0, to);
  } else if (operands && mode == SVG_MODE_BY && n >= 1) {
    count = IdentityValues(type, from, read(0, to));
  } else if (operands && mode == SVG_MODE_VALUES && n >= 1) {
    int32_t i, j;
    Svg_AnimSegment(context, record, sample, &i, &j, &p, &s);
    count = read(i, from);
    read(j, to);
  } else {
    // With no usable operands the interpolation is skipped, and the attribute is stored as its
    // base, or unchanged if additive.
    operands = false;
  }
  if (operands) {
    if (record->calc_mode > SVG_CALC_SPLINE || record->calc_mode < 0) return SVG_MALFORMED;
    Fx8 r[6];
    for (int32_t c = 0; c < count; ++c) {
      SvgValue f, t, out;
      f.number = from[c];
      t.number = to[c];
      int32_t at = p;
      if (record->calc_mode == SVG_CALC_DISCRETE) {
        // For a values list the segment search has already made from the current entry, so
        // position 0 selects it. The other modes switch at half time.
        at = mode == SVG_MODE_VALUES ? 0 : (p < s / 2 ? 0 : s);
      }
      Svg_ValueInterpolate(path, SVG_TYPE_NUMBER, &f, &t, &out, at, s);
      r[c] = out.number;
    }
    GeoMatrix m;
    Geo_MatrixIdentity(&m);
    ApplyCommand(&m, type, r, count);
    // These modes state a complete transform and replace the base when not additive. In the other
    // cases the matrix is multiplied onto what attr.animated holds, which is the base for a
    // non-additive animation.
    if (!sum && (mode == SVG_MODE_FROM_TO || mode == SVG_MODE_FROM_BY || mode == SVG_MODE_VALUES))
      attr.animated = m;
    else
      Geo_MatrixMultiply(&attr.animated, &attr.animated, &m);
    int32_t k = sample->iteration;
    if (record->accumulate == 1 && k >= 1 && mode != SVG_MODE_TO) {
      Fx8 end[6];
      // In values mode to is merely the end of the current interval, so the last entry is read
      // afresh. The slots are multiplied by the iteration: a 90 degree end in iteration 2 applies
      // a further 180 degrees.
      int32_t end_count = mode == SVG_MODE_VALUES ? read(n - 1, end) : count;
      if (mode != SVG_MODE_VALUES) Mem_Copy(end, to, sizeof end);
      for (int32_t c = 0; c < end_count; ++c) end[c] = Fx_MulWrap(end[c], k);
      ApplyCommand(&attr.animated, type, end, end_count);
    }
  }
  static_cast<SvgAnimTransformAttr*>(Svg_AnimAttrAt(context, transform_record))->animated =
      attr.animated;
  return 0;
}

int Svg_AnimMotion(SvgDocument* document, const SvgAnimationRecord* record,
                   const SvgAnimSample* sample, CellRef motion_record) {
  if (sample->inactive && sample->fill == SVG_SAMPLE_REMOVED) return 0;
  SvgAnimationContext* context = &document->animation;
  auto attr = *static_cast<SvgAnimMotionAttr*>(Svg_AnimAttrAt(context, motion_record));
  if (record->additive != 1) attr.animated = attr.base;
  int result = 0;
  if (record->values_count >= 1 && record->values_first >= 0) {
    // This return comes before anything is flattened, so there is nothing to release.
    if (record->calc_mode > SVG_CALC_SPLINE || record->calc_mode < 0) return SVG_MALFORMED;
    SvgValue source = Entry(context, record->values_first, 0);
    bool separate = record->calc_mode == SVG_CALC_LINEAR || record->calc_mode == SVG_CALC_DISCRETE;
    Motion m;
    result = FlattenMotion(document, source.range, separate ? 1 : 0, &m);
    // A path that is empty or has no length moves nothing, and the attribute keeps its starting
    // matrix.
    if (result == 0 && m.run_count > 0 && m.length > 0) {
      int32_t s = sample->scale, k = sample->iteration;
      if (record->accumulate == 1 && k >= 1) {
        // Asking for progress s out of s gives the point where an iteration ends. Each completed
        // iteration shifts the start by it: an end at (100, 0) in iteration 2 shifts by (200, 0).
        MotionPoint end = MotionPointAt(context, record, m, s, s);
        Fx8 shift[2] = {Fx_MulWrap(end.point.x, k), Fx_MulWrap(end.point.y, k)};
        ApplyCommand(&attr.animated, GEO_TRANSLATE, shift, 2);
      }
      MotionPoint at = MotionPointAt(context, record, m, sample->progress, s);
      Fx8 move[2] = {at.point.x, at.point.y};
      ApplyCommand(&attr.animated, GEO_TRANSLATE, move, 2);
      if (record->rotate_kind == SVG_ROTATE_ANGLE) {
        // The turn is applied after the move. The two do not commute, so swapping them would swing
        // the path position itself around the origin.
        ApplyCommand(&attr.animated, GEO_ROTATE, &record->rotate_value, 1);
      } else if (record->rotate_kind == SVG_ROTATE_KEYWORD) {
        // Turns the x axis onto the tangent: the direction is the normal (dy, -dx).
        Fx8 dx = at.direction.x, dy = at.direction.y;
        GeoMatrix turn;
        // The factor 256 takes Fx8 components to the matrix's Fx16. A segment along +x has the
        // normal (0, -256), which gives 65536 on the diagonal and zeros elsewhere, the identity.
        Geo_MatrixSet(&turn, Fx_MulWrap(-dy, 256), Fx_MulWrap(-dx, 256), 0, Fx_MulWrap(dx, 256),
                      Fx_MulWrap(-dy, 256), 0);
        Geo_MatrixMultiply(&attr.animated, &attr.animated, &turn);
        if (record->rotate_value == SVG_ROTATE_AUTO_REVERSE) {
          Fx8 half = kFx8HalfTurn;
          ApplyCommand(&attr.animated, GEO_ROTATE, &half, 1);
        }
      }
    }
    // Reached whether flattening succeeded or failed, once for each Motion.
    ReleaseMotion(&m);
  }
  static_cast<SvgAnimMotionAttr*>(Svg_AnimAttrAt(context, motion_record))->animated =
      attr.animated;
  return result;
}

int Svg_AnimComputeValue(SvgDocument* document, CellRef animation, const SvgAnimSample* sample) {
  SvgAnimationContext* context = &document->animation;
  // Copied by value, so the record stays usable whatever happens to the store during the
  // computation. An animated reference of 0 means there is no target.
  const SvgAnimationRecord record = *Svg_AnimationAt(context, animation);
  if (record.animated == 0) return 0;
  void* p = Svg_AnimAttrAt(context, record.animated);
  uint32_t kind = static_cast<SvgAnimAttrHeader*>(p)->kind;
  SvgValue base, animated;
  int32_t slot = -1;
  switch (kind) {
    case SVG_ANIMATTR_VALUE: {
      auto* a = static_cast<SvgAnimValueAttr*>(p);
      base = a->base;
      animated = a->animated;
      int result = Svg_AnimInterpolate(document, &record, sample, &base, &animated);
      // The attribute is looked up again after the computation instead of reusing the earlier
      // pointer.
      a = static_cast<SvgAnimValueAttr*>(Svg_AnimAttrAt(context, record.animated));
      a->animated = animated;
      // A removed animation leaves the value to the others and to inheritance.
      bool removed = sample->inactive && sample->fill == SVG_SAMPLE_REMOVED;
      // Counts animations that really supplied a value.
      if (result == 0 && !removed && record.values_count > 0) a->contributions++;
      return result;
    }
    case SVG_ANIMATTR_TRANSFORM:
      return Svg_AnimTransform(document, &record, sample, record.animated);
    case SVG_ANIMATTR_MOTION:
      return Svg_AnimMotion(document, &record, sample, record.animated);
    case SVG_ANIMATTR_BOX:
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR: {
      // The slot tells which of the element's geometry values this attribute is. A negative slot
      // means the element has no such value, and nothing is changed.
      slot = Svg_AnimGeometrySlot(kind, record.attr_id);
      if (slot < 0) return 0;
      if (kind == SVG_ANIMATTR_BOX) {
        base.length = static_cast<SvgAnimBoxAttr*>(p)->base[slot];
        animated.length = static_cast<SvgAnimBoxAttr*>(p)->animated[slot];
      } else {
        base.length = static_cast<SvgAnimShapeAttr*>(p)->base[slot];
        animated.length = static_cast<SvgAnimShapeAttr*>(p)->animated[slot];
      }
      break;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      auto* a = static_cast<SvgAnimViewBoxAttr*>(p);
      base.range = a->base;
      animated.range = a->animated;
      break;
    }
    case SVG_ANIMATTR_PATH: {
      auto* a = static_cast<SvgAnimPathAttr*>(p);
      base.range = a->base;
      animated.range = a->animated;
      break;
    }
    case SVG_ANIMATTR_POSITIONS: {
      static constexpr int32_t kLists[] = {SVG_AT_X, SVG_AT_Y, SVG_AT_DX, SVG_AT_DY, SVG_AT_ROTATE};
      for (int32_t i = 0; i < 5; ++i)
        if (kLists[i] == record.attr_id) slot = i;
      // An attribute outside the five position lists is left alone.
      if (slot < 0) return 0;
      auto* a = static_cast<SvgAnimPositionsAttr*>(p);
      base.range = a->base.lists[slot];
      animated.range = a->animated.lists[slot];
      break;
    }
    case SVG_ANIMATTR_TEXT: {
      auto* a = static_cast<SvgAnimTextAttr*>(p);
      base.words[0] = a->base[0];
      base.words[1] = a->base[1];
      animated.words[0] = a->animated[0];
      animated.words[1] = a->animated[1];
      break;
    }
    default:
      return 0;
  }
  int result = Svg_AnimInterpolate(document, &record, sample, &base, &animated);
  p = Svg_AnimAttrAt(context, record.animated);
  switch (kind) {
    case SVG_ANIMATTR_BOX:
      static_cast<SvgAnimBoxAttr*>(p)->animated[slot] = animated.length;
      break;
    case SVG_ANIMATTR_TEXT:
      static_cast<SvgAnimTextAttr*>(p)->animated[0] = animated.words[0];
      static_cast<SvgAnimTextAttr*>(p)->animated[1] = animated.words[1];
      break;
    case SVG_ANIMATTR_VIEWBOX:
    case SVG_ANIMATTR_PATH:
    case SVG_ANIMATTR_POSITIONS:
      break;  // written in place in the geometry store
    // The remaining kinds that get this far are the shapes sharing SvgAnimShapeAttr, and their
    // slot was checked above.
    default:
      static_cast<SvgAnimShapeAttr*>(p)->animated[slot] = animated.length;
      break;
  }
  return result;
}
