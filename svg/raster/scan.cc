/*
 * Scans polygons row by row and hands the covered runs to a paint. Contours are cut into chains
 * that run one way in y, the chains are sorted by their top, and on each row line the active ones
 * are sorted by x and paired by a running sum of their directions. Smooth coverage compares an
 * edge's x on this line with its x on the line before, so rows must be visited from top to bottom.
 * The edges are reused for each target; only the active set starts afresh.
 */
#include "svg/raster/scan.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "svg/raster/results.h"

namespace {

constexpr int32_t kInitialCoverage = 240;  // coverage entries of a new scanner
// 3840 * 559240 is 2147481600, just under 2^31.
constexpr int32_t kDxLimit = 3840;         // |dx| after halving: dx * 559240 fits 32 bits
constexpr int32_t kPlainProduct = 559240;  // below it the product needs no 64-bit step
// Above this many edges the sorts are merge sorts, so that a long path
// cannot stall a row in quadratic work.
constexpr int32_t kSelectionSortLimit = 64;
constexpr Fx8 kNoEvent = 0x7FFFFFFF;

// Rounds toward minus infinity: -1 gives -256, and Frac(-1) is 255 to match.
inline Fx8 FloorPixel(Fx8 v) {
  return static_cast<Fx8>(static_cast<uint32_t>(v) & ~0xFFu);
}
inline int32_t Frac(Fx8 v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFF);
}
inline int32_t FloorColumn(Fx8 v) {
  return v >> 8;
}
inline int32_t CeilColumn(Fx8 v) {
  return static_cast<int32_t>((int64_t{v} + 255) >> 8);
}

inline int64_t Abs64(int64_t v) {
  return v < 0 ? -v : v;
}

inline uint32_t ScaleBy(int64_t v, uint32_t a) {
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint32_t>(v) * a / 255;
}

// ---- the edge at a row line

Fx8 EvaluateAt(const RasterEdge* e, Fx8 y) {
  // Besides flat segments this catches nearly flat ones whose dy became 0 when Ras_EdgeAdvance
  // halved it; the divisions below need a nonzero dy.
  if (e->dy == 0) return e->current->x;
  const int64_t d = int64_t{y} - e->current->y;
  int64_t offset;
  if (d < kPlainProduct) {
    offset = int64_t{e->dx} * d / e->dy;
  } else {
    int32_t q;
    Fx_MulDiv(&q, e->dx, static_cast<int32_t>(d), e->dy);
    offset = q;
  }
  return Fx_Wrap(static_cast<uint32_t>(int64_t{e->current->x} + offset));
}

// ---- active edges

void ResetActive(RasterActiveEdges* a) {
  a->count = 0;
  a->next = 0;
}

void FreeActive(RasterActiveEdges* a) {
  // Both orders move to the heap together, so one pointer tells for both.
  if (a->by_y_max != a->by_y_max_inline) {
    Mem_Free(a->by_y_max);
    Mem_Free(a->by_x);
  }
  a->by_y_max = a->by_y_max_inline;
  a->by_x = a->by_x_inline;
  a->capacity = kRasInlineActive;
}

// Doubles both orders; 0 when memory runs out (nothing changed).
int GrowActive(RasterActiveEdges* a) {
  // Doubling ends at 2^25 entries, so that the byte count still fits int32_t: 2^28 with 8-byte
  // pointers.
  if (a->capacity > (1 << 24)) return 0;
  const int32_t capacity = a->capacity * 2;
  const int32_t bytes = capacity * int32_t{sizeof(RasterEdge*)};
  auto* by_y_max = static_cast<RasterEdge**>(Mem_Alloc(bytes));
  auto* by_x = static_cast<RasterEdge**>(Mem_Alloc(bytes));
  if (by_y_max == nullptr || by_x == nullptr) {
    Mem_Free(by_y_max);
    Mem_Free(by_x);
    return 0;
  }
  std::memcpy(by_y_max, a->by_y_max, sizeof(RasterEdge*) * a->count);
  std::memcpy(by_x, a->by_x, sizeof(RasterEdge*) * a->count);
  if (a->by_y_max != a->by_y_max_inline) {
    Mem_Free(a->by_y_max);
    Mem_Free(a->by_x);
  }
  a->by_y_max = by_y_max;
  a->by_x = by_x;
  a->capacity = capacity;
  return 1;
}

// Steps the active edges to event line y: 1, or 0 when the lists cannot
// grow.
int ActiveStep(RasterActiveEdges* a, Fx8 y) {
  // The list is ordered by y_max, so finished edges form its front. An edge is active for y_min <=
  // y < y_max, so where one chain ends and another begins on the same row line, only the new one
  // counts.
  int32_t gone = 0;
  while (gone < a->count && a->by_y_max[gone]->y_max <= y) ++gone;
  if (gone > 0) {
    std::memmove(a->by_y_max, a->by_y_max + gone, sizeof(RasterEdge*) * (a->count - gone));
    a->count -= gone;
  }
  while (a->next < a->edge_count) {
    RasterEdge* e = a->order[a->next];
    if (e->y_min > y) break;
    if (a->count == a->capacity && !GrowActive(a)) return 0;
    ++a->next;
    // An edge lying wholly between two row lines, such as y 10 to 200, never becomes active, and
    // neither does a flat one.
    if (y >= e->y_max) continue;
    // A scan into an earlier target may have moved current and x, so the edge is rewound to its
    // top.
    e->current = e->first;
    e->x = e->first->x;
    // An edge that already crossed the previous row line starts from its x
    // there, as it would had the scan begun above: a shape drawn into strips
    // of targets then gets the same pixels as into one.
    Ras_EdgeAdvance(e, e->y_min <= y - 256 ? y - 256 : y);
    int32_t at = 0;
    while (at < a->count && a->by_y_max[at]->y_max <= e->y_max) ++at;
    std::memmove(a->by_y_max + at + 1, a->by_y_max + at, sizeof(RasterEdge*) * (a->count - at));
    a->by_y_max[at] = e;
    ++a->count;
  }
  // This copy is not yet in x order; ActiveAdvance sorts it once every active edge has its x for
  // the row.
  std::memcpy(a->by_x, a->by_y_max, sizeof(RasterEdge*) * a->count);
  return 1;
}

// No edge begins or ends before the returned line, so the rows up to it can be drawn without
// another ActiveStep.
Fx8 NextEvent(const RasterActiveEdges* a) {
  Fx8 next = a->count > 0 ? a->by_y_max[0]->y_max : kNoEvent;
  if (a->next < a->edge_count) next = std::min(next, a->order[a->next]->y_min);
  return next;
}

// Selection sort: at each position the first strictly smallest remaining
// edge is swapped in.
template <typename Key>
void SelectionSort(RasterEdge** edges, int32_t n, Key key) {
  if (n > kSelectionSortLimit) {
    std::stable_sort(edges, edges + n,
                     [&](const RasterEdge* a, const RasterEdge* b) { return key(a) < key(b); });
    return;
  }
  // A swap can reorder equal keys (2a 2b 1 becomes 1 2b 2a), whereas the stable_sort above keeps
  // their order.
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (key(edges[j]) < key(edges[best])) best = j;
    if (best != i) std::swap(edges[i], edges[best]);
  }
}

void ActiveAdvance(RasterActiveEdges* a, Fx8 y) {
  for (int32_t i = 0; i < a->count; ++i) Ras_EdgeAdvance(a->by_x[i], y);
  SelectionSort(a->by_x, a->count, [](const RasterEdge* e) { return e->x; });
}

// ---- spans

struct ScanRow {
  RasterPaint* paint;
  const RasterTarget* target;
  uint32_t* coverage;
  int32_t capacity;
  int32_t row;
  Fx8 x_min, x_max;
  uint32_t opacity;
};

// Every run goes out clipped to the target's clip, whatever the arithmetic
// before it gave.
void EmitConstant(const ScanRow& s, int32_t x, uint32_t c, int32_t count) {
  const Rect& clip = s.target->clip;
  int64_t from = x, to = int64_t{x} + count;
  from = std::max<int64_t>(from, clip.x);
  to = std::min<int64_t>(to, int64_t{clip.x} + clip.width);
  if (to <= from) return;
  s.paint->pair->constant(s.paint, static_cast<int32_t>(from), s.row, c,
                          static_cast<int32_t>(to - from));
}

void EmitArray(const ScanRow& s, int32_t x, const uint32_t* c, int32_t count) {
  const Rect& clip = s.target->clip;
  int64_t from = x, to = int64_t{x} + count;
  // Columns cut off at the left must drop as many coverage entries: x -3 with 10 entries and a
  // clip at 0 emits c + 3 for 7 pixels.
  const int64_t skip = from < clip.x ? clip.x - from : 0;
  from += skip;
  to = std::min<int64_t>(to, int64_t{clip.x} + clip.width);
  if (to <= from) return;
  s.paint->pair->array(s.paint, static_cast<int32_t>(from), s.row, c + skip,
                       static_cast<int32_t>(to - from));
}

// The partial pixels of one edge's sweep [a, b]: rising for a left edge,
// falling for a right one.
void SpanRamp(const ScanRow& s, Fx8 a, Fx8 b, bool rising, uint32_t alpha) {
  auto f = [rising](int64_t v) -> int64_t {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return rising ? v : 255 - v;
  };
  // Both ends fall in one pixel, so its coverage is taken at the midpoint: 0x120 to 0x160 has
  // midpoint fraction 64, giving 191 for a left edge and 64 for a right one.
  if (a >= FloorPixel(b)) {
    const Fx8 m = static_cast<Fx8>((int64_t{a} + b) / 2);
    const int32_t fm = Frac(m);
    // An edge standing on a pixel boundary has no partial pixel; SpanSmooth's solid run starts or
    // stops right there.
    if (fm == 0) return;
    EmitConstant(s, FloorColumn(a), ScaleBy(rising ? 255 - fm : fm, alpha), 1);
    return;
  }
  const int32_t c0 = FloorColumn(a);
  const int64_t n = int64_t{CeilColumn(b)} - c0;
  // b lies exactly on the next pixel boundary here, since a is below FloorPixel(b) yet one column
  // holds the sweep. From 0x80 to 0x100 a left edge covers 64 of 255 and a right edge 191.
  if (n == 1) {
    int64_t v;
    if (Frac(a) == 0)
      v = rising ? 255 : 0;
    else
      v = f((256 - Frac(a)) / 2);
    EmitConstant(s, c0, ScaleBy(v, alpha), 1);
    return;
  }
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, s.capacity));
  // The coverage gained per column; the divisor is positive because a < FloorPixel(b) <= b. A
  // sweep from 0 to 1024 gives step 64 and t 64, so at full opacity a left edge emits 32, 96, 160,
  // 223 and a right edge 223, 159, 95, 32.
  const int64_t step = 65536 / (int64_t{b} - a);
  const int64_t e = 256 - Frac(a);
  const int64_t t = e * e * step / 65536;
  s.coverage[0] = ScaleBy(f(t / 2), alpha);
  for (int32_t i = 1; i + 1 < count; ++i)
    s.coverage[i] = ScaleBy(f(t + step / 2 + (i - 1) * step), alpha);
  // A sweep ending on a boundary fills its last column, so fraction 0 counts as 256.
  const int64_t g = Frac(b) == 0 ? 256 : Frac(b);
  const int64_t u = (g * g * step / 65536) / 2;
  if (count > 1) s.coverage[count - 1] = ScaleBy(rising ? 255 - u : u, alpha);
  EmitArray(s, c0, s.coverage, count);
}

inline Fx8 ClampX(const ScanRow& s, Fx8 v) {
  return std::clamp(v, s.x_min, s.x_max);
}

void SpanAliased(const ScanRow& s, const RasterEdge* l, const RasterEdge* r) {
  const int32_t from = Fx_DivTrunc(std::max(s.x_min, l->x), 256);
  const int32_t to = Fx_DivTrunc(std::min(s.x_max, r->x), 256);
  if (to > from) EmitConstant(s, from, s.opacity, to - from);
}

void SpanSmooth(const ScanRow& s, const RasterEdge* l, const RasterEdge* r) {
  uint32_t alpha = s.opacity;
  Fx8 a1, b1, a2, b2;
  if (l->prev_x >= r->prev_x) {  // crossed since the previous row
    // Each side now runs from one edge's old x to the other's new x. If l went from 1000 to 200
    // and r from 200 to 1000, the solid part is 200 to 1000, and the two triangles of the crossing
    // fill half of it, hence the halved alpha.
    a1 = std::min(r->prev_x, l->x), b1 = std::max(r->prev_x, l->x);
    a2 = std::min(l->prev_x, r->x), b2 = std::max(l->prev_x, r->x);
    alpha /= 2;
  } else {
    a1 = std::min(l->prev_x, l->x), b1 = std::max(l->prev_x, l->x);
    a2 = std::min(r->prev_x, r->x), b2 = std::max(r->prev_x, r->x);
  }
  a1 = ClampX(s, a1), b1 = ClampX(s, b1), a2 = ClampX(s, a2), b2 = ClampX(s, b2);
  Fx8 e1 = b1, s2 = a2;
  if (b1 >= FloorPixel(a2) && a2 < b1) {  // the two sweeps share a pixel
    // The span gets one mean coverage: the gap between the edges against gap plus movement. With l
    // going 100 to 300 and r 200 to 400, apart is 200 and total 600, so an alpha of 255 becomes
    // 85. The ramps then stop short of the overlap on both sides.
    const int64_t apart = Abs64(int64_t{l->x} - r->x) + Abs64(int64_t{l->prev_x} - r->prev_x);
    const int64_t total =
        apart + Abs64(int64_t{l->x} - l->prev_x) + Abs64(int64_t{r->x} - r->prev_x);
    alpha = total > 0 ? static_cast<uint32_t>(apart * alpha / total) : 0;
    e1 = a2;
    s2 = b1;
  }
  SpanRamp(s, a1, e1, true, alpha);
  // Only columns neither ramp touches: e1 0x280 and s2 0x640 give columns 3, 4 and 5.
  const int32_t from = CeilColumn(e1), to = FloorColumn(s2);
  if (to > from) EmitConstant(s, from, alpha, to - from);
  SpanRamp(s, s2, b2, false, alpha);
}

void DrawRow(const ScanRow& s, const RasterActiveEdges* a, int32_t mask, int anti_alias) {
  auto span = [&](const RasterEdge* l, const RasterEdge* r) {
    if (anti_alias)
      SpanSmooth(s, l, r);
    else
      SpanAliased(s, l, r);
  };
  const int32_t n = a->count;
  if (n < 2) return;
  // Closed contours cross a row line with steps that cancel, so a lone pair bounds one span under
  // either fill rule.
  if (n == 2) {
    span(a->by_x[0], a->by_x[1]);
    return;
  }
  int32_t sum = 0, begin = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t before = sum;
    sum = Fx_AddWrap(sum, a->by_x[k]->step);
    // A span opens where the masked sum leaves 0 and closes at the edge that brings it back. With
    // steps 1, 1, -1, -1 a mask of 1 pairs edges 0-1 and 2-3, while a mask of all bits pairs 0-3.
    if ((before & mask) == 0 && (sum & mask) != 0) begin = k;
    if ((sum & mask) != 0 && k + 1 < n && (Fx_AddWrap(sum, a->by_x[k + 1]->step) & mask) == 0)
      span(a->by_x[begin], a->by_x[k + 1]);
  }
}

int ScanFill(RasterFill* fill, const RasterPaintSpec* spec, const RasterTarget* target) {
  RasterScanner* scanner = fill->scanner;
  RasterActiveEdges* a = &scanner->active;
  ResetActive(a);
  const Rect& clip = target->clip;
  ScanRow s;
  s.paint = &fill->paint;
  s.target = target;
  s.coverage = scanner->coverage;
  s.capacity = scanner->capacity;
  s.x_min = Fx_FromInt(clip.x);
  s.x_max = Fx_FromInt(clip.x + clip.width);
  s.opacity = static_cast<uint32_t>(std::clamp(spec->opacity, 0, 255));
  const int32_t mask = spec->fill_rule_mask;
  const int anti_alias = spec->anti_alias;
  Fx8 y = Fx_FromInt(clip.y);
  const Fx8 end = Fx_FromInt(clip.y + clip.height);
  Fx8 next_event = INT32_MIN;
  while (y < end) {
    if (next_event <= y) {
      if (!ActiveStep(a, y)) return SVG_NO_MEMORY;
      next_event = NextEvent(a);
    }
    if (a->edge_count > 0 && a->count > 0) {
      // An event between row lines takes effect on the next line: with an event at 300, y 0 and
      // 256 still use the old set and y 512 steps it.
      const Fx8 limit = std::min(end, next_event);
      if (limit <= y) {
        y += 256;
        continue;
      }
      while (y < limit) {
        ActiveAdvance(a, y);
        s.row = y >> 8;
        DrawRow(s, a, mask, anti_alias);
        y += 256;
      }
    } else {
      y += 256;
    }
  }
  return SVG_DONE;
}

}  // namespace

void Ras_EdgeAdvance(RasterEdge* e, Fx8 y) {
  bool changed = false;
  // Moves forward only, so y must not decrease until the edge is rewound. current stops short of
  // last, so current + step is still a point of the chain.
  while (e->current != e->last) {
    const GeoPoint* next = e->current + e->step;
    if (next->y <= y && next != e->last) {
      e->current = next;
      changed = true;
    } else {
      break;
    }
  }
  // A rewound edge needs its first segment's direction even when current did not move.
  if (changed || e->current == e->first) {
    const GeoPoint* next = e->current + e->step;
    int64_t dx = int64_t{next->x} - e->current->x;
    int64_t dy = int64_t{next->y} - e->current->y;
    // Halving both keeps the slope: 10000, 1000 becomes 2500, 250.
    while (dx > kDxLimit || dx < -kDxLimit) {
      dx >>= 1;
      dy >>= 1;
    }
    e->dx = static_cast<Fx8>(dx);
    e->dy = static_cast<Fx8>(dy);
  }
  // SpanSmooth reads prev_x to x as the row's sweep. A second call for the same line makes them
  // equal, as happens on the first row of an edge that began less than a row above.
  e->prev_x = e->x;
  e->x = EvaluateAt(e, y);
}

int Ras_ScannerInit(RasterScanner* scanner, TreeStore* store) {
  // The failure path below frees arrays whose init may not have run, so they have to start zeroed.
  std::memset(scanner, 0, sizeof *scanner);
  scanner->active.by_y_max = scanner->active.by_y_max_inline;
  scanner->active.by_x = scanner->active.by_x_inline;
  scanner->active.capacity = kRasInlineActive;
  const bool arrays = Coll_GrowArrayInit(&scanner->edges, int32_t{sizeof(RasterEdge)}, 0) &&
                      Coll_GrowArrayInit(&scanner->order, int32_t{sizeof(RasterEdge*)}, 0);
  scanner->coverage =
      arrays ? static_cast<uint32_t*>(Mem_Alloc(kInitialCoverage * int32_t{sizeof(uint32_t)}))
             : nullptr;
  if (scanner->coverage == nullptr || !Ras_RampCacheInit(&scanner->ramps, store)) {
    Mem_Free(scanner->coverage);
    Coll_GrowArrayFree(&scanner->edges);
    Coll_GrowArrayFree(&scanner->order);
    std::memset(scanner, 0, sizeof *scanner);
    return 0;
  }
  scanner->capacity = kInitialCoverage;
  return 1;
}

void Ras_ScannerTerm(RasterScanner* scanner) {
  Ras_RampCacheTerm(&scanner->ramps);
  Mem_Free(scanner->coverage);
  scanner->coverage = nullptr;
  scanner->capacity = 0;
  Coll_GrowArrayFree(&scanner->edges);
  Coll_GrowArrayFree(&scanner->order);
  FreeActive(&scanner->active);
}

void Ras_ScannerClear(RasterScanner* scanner) {
  Coll_GrowArrayClear(&scanner->edges);
  Coll_GrowArrayClear(&scanner->order);
}

void Ras_ScannerFlushRamps(RasterScanner* scanner) {
  Ras_RampCacheFlush(&scanner->ramps);
}

void Ras_ScannerSetRegistry(RasterScanner* scanner, PixelFormatRegistry* registry) {
  scanner->ramps.registry = registry;
}

int Ras_FillBegin(RasterScanner* scanner, RasterFill* fill) {
  fill->scanner = scanner;
  fill->paint = RasterPaint{};
  fill->ramp = 0;
  // Ras_FillFinish clears only the order, so the last fill's edges are dropped here.
  Ras_ScannerClear(scanner);
  ResetActive(&scanner->active);
  scanner->active.edge_count = 0;
  scanner->active.order = nullptr;
  return 1;
}

int Ras_ScannerAddContour(RasterScanner* scanner, const GeoPoint* p, int32_t n) {
  if (n < 2) return 1;
  GrowArray* edges = &scanner->edges;
  const int32_t old = edges->count;
  // n points make at most n - 1 chains, so n slots are enough; the surplus is given back at the
  // end. The first test keeps the byte size within int32_t.
  if (int64_t{old} + n > INT32_MAX / int32_t{sizeof(RasterEdge)} ||
      !Coll_GrowArraySetCount(edges, old + n))
    return 0;
  auto* base = static_cast<RasterEdge*>(Mem_LockBuffer(edges->buffer)) + old;
  int32_t made = 0;
  // A step's class: rising y (dy < 0) or not; the step before p0 has the
  // class of p0 -> p1.
  auto rising = [p](int32_t i) { return p[i].y < p[i - 1].y; };
  int32_t start = 0;
  bool cls = rising(1);
  for (int32_t i = 1; i <= n; ++i) {
    // Chains are cut where the direction turns, and i == n closes the last. For y values 0, 10,
    // 20, 5, 0 the first chain runs from p0 to p2 with step 1, the second from p4 back to p2 with
    // step -1.
    if (i < n && rising(i) == cls) continue;
    // Flat steps are trimmed from either end, but one step remains, so first and last differ.
    int32_t s = start, e = i - 1;
    while (e - s > 1 && p[s].y == p[s + 1].y) ++s;
    while (e - s > 1 && p[e].y == p[e - 1].y) --e;
    RasterEdge& edge = base[made++];
    if (p[s].y > p[e].y) {
      edge.first = &p[e];
      edge.last = &p[s];
      edge.step = -1;
    } else {
      edge.first = &p[s];
      edge.last = &p[e];
      edge.step = 1;
    }
    edge.y_min = edge.first->y;
    edge.y_max = edge.last->y;
    edge.x = edge.prev_x = edge.first->x;
    edge.current = edge.first;
    edge.dx = edge.dy = 0;
    if (i < n) {
      start = i - 1;
      cls = rising(i);
    }
  }
  Mem_UnlockBuffer(edges->buffer);
  Coll_GrowArraySetCount(edges, old + made);
  return 1;
}

int Ras_FillAddContour(RasterFill* fill, const GeoPoint* points, int32_t count) {
  return Ras_ScannerAddContour(fill->scanner, points, count);
}

int Ras_AppendEdges(RasterScanner* scanner, const RasterEdge* edges, int32_t n) {
  return Coll_GrowArrayAppend(&scanner->edges, edges, n) >= 0 ? 1 : 0;
}

int Ras_FillPrepare(RasterFill* fill) {
  RasterScanner* scanner = fill->scanner;
  const int32_t n = scanner->edges.count;
  if (!Coll_GrowArraySetCount(&scanner->order, n)) return 0;
  void* base = nullptr;
  Coll_GrowArrayLock(&scanner->edges, 0, &base);
  scanner->locked_edges = static_cast<RasterEdge*>(base);
  RasterEdge** order = nullptr;
  // An empty shape leaves order null, which tells Ras_FillFinish not to unlock it.
  if (n > 0) {
    order = static_cast<RasterEdge**>(Mem_LockBuffer(scanner->order.buffer));
    // These pointers aim into the locked edge storage, so no edge may be added before
    // Ras_FillFinish.
    for (int32_t i = 0; i < n; ++i) order[i] = scanner->locked_edges + i;
    SelectionSort(order, n, [](const RasterEdge* e) { return e->y_min; });
  }
  scanner->active.order = order;
  scanner->active.edge_count = n;
  ResetActive(&scanner->active);
  return 1;
}

int Ras_FillSpans(RasterFill* fill, RasterPaintSpec* spec, const RasterTarget* target) {
  RasterScanner* scanner = fill->scanner;
  const Rect& clip = target->clip;
  if (clip.width <= 0 || clip.height <= 0) return SVG_DONE;
  // SpanRamp's sweeps are clamped to the clip, so one entry per clip column is enough.
  if (scanner->capacity < clip.width) {
    auto* grown = static_cast<uint32_t*>(
        Mem_Realloc(scanner->coverage, clip.width * int32_t{sizeof(uint32_t)}));
    if (grown == nullptr) return SVG_NO_MEMORY;
    scanner->coverage = grown;
    scanner->capacity = clip.width;
  }
  if (!Ras_PaintSetup(fill, spec, target)) return SVG_NO_MEMORY;
  const int result = ScanFill(fill, spec, target);
  // Runs after a failed scan as well, so setup and release stay paired.
  Ras_PaintRelease(fill, spec);
  return result;
}

void Ras_FillFinish(RasterFill* fill) {
  RasterScanner* scanner = fill->scanner;
  if (scanner->active.order != nullptr) Mem_UnlockBuffer(scanner->order.buffer);
  if (scanner->locked_edges != nullptr) Mem_UnlockBuffer(scanner->edges.buffer);
  scanner->locked_edges = nullptr;
  scanner->active.order = nullptr;
  scanner->active.edge_count = 0;
  Coll_GrowArrayClear(&scanner->order);
}

void Ras_FillEnd(RasterFill*) {}

Fx8 Ras_OrderMaxYMin(const RasterScanner* scanner) {
  const RasterActiveEdges& a = scanner->active;
  // Finishing the fill nulls order, so a real value comes only between Ras_FillPrepare and
  // Ras_FillFinish.
  if (a.order == nullptr || a.edge_count == 0) return 0;
  return std::max(a.order[a.edge_count - 1]->y_min, 0);
}

Fx8 Ras_OrderMinYMin(const RasterScanner* scanner) {
  const RasterActiveEdges& a = scanner->active;
  if (a.order == nullptr || a.edge_count == 0) return 0;
  return std::min(a.order[0]->y_min, 0);
}
