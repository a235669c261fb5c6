/*
 * Does rectangle arithmetic, keeps regions as lists of rectangles, and converts colours between
 * HSV and RGB. Edges are computed in 64 bits and narrowed when stored; right and bottom are
 * exclusive. A region is a memory handle whose block holds a SlotList, and adding or subtracting
 * cuts rectangles with Rect_Subtract so that the stored ones do not overlap. Operations that
 * change a region lock its handle meanwhile, and those that allocate leave its rectangles as they
 * were on failure. An iteration holds the lock from Rect_RegionIterBegin to Rect_RegionIterEnd.
 */
#include "base/region.h"

namespace {

// 64 bits, because the sum can leave the 32-bit range: x 2147483647 and width 1 give 2147483648.
inline int64_t Right(const Rect* r) {
  return int64_t{r->x} + r->width;
}
inline int64_t Bottom(const Rect* r) {
  return int64_t{r->y} + r->height;
}
inline int64_t Min(int64_t a, int64_t b) {
  return a < b ? a : b;
}
inline int64_t Max(int64_t a, int64_t b) {
  return a > b ? a : b;
}

// Takes the edges by value, so rect may be one of the rectangles they were computed from. The size
// is subtracted in 64 bits before it is narrowed.
inline void SetEdges64(Rect* rect, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  rect->x = static_cast<int32_t>(left);
  rect->y = static_cast<int32_t>(top);
  rect->width = static_cast<int32_t>(right - left);
  rect->height = static_cast<int32_t>(bottom - top);
}

// A rectangle that covers at least one pixel.
inline bool Covers(const Rect* r) {
  return r->width > 0 && r->height > 0;
}

inline SlotList* LockList(Region region) {
  return static_cast<SlotList*>(Mem_LockHandle(region));
}
inline void UnlockList(Region region) {
  Mem_UnlockHandle(region);
}

// The pointer is good only until the next insert into this list, which may move the pages; fetch
// it again afterwards.
inline Rect* RectAt(const SlotList* list, int32_t element) {
  return reinterpret_cast<Rect*>(Coll_SlotPayload(&list->pool, element));
}

// A growable array in a fixed heap block, for what an operation builds or
// records before it changes the region for good.
template <typename T>
struct Vec {
  T* items;       // fixed block, null until the first push
  int32_t count;  // items in use
  int32_t capacity;

  // Doubles from 16 up to 2^24 items, which keeps the byte count within 32 bits for the item types
  // used here. On failure the old block and count stay valid for Free. The item must not lie in
  // this same array, since growing may move it before it is copied.
  bool Push(const T& item) {
    if (count == capacity) {
      int32_t grown = capacity ? capacity * 2 : 16;
      if (grown > (1 << 24)) return false;
      auto* block = static_cast<T*>(Mem_Realloc(items, grown * static_cast<int32_t>(sizeof(T))));
      if (block == nullptr) return false;
      items = block;
      capacity = grown;
    }
    items[count++] = item;
    return true;
  }
  void Free() {
    if (items) Mem_Free(items);
    *this = Vec{};
  }
};
using RectVec = Vec<Rect>;

// Appends the pieces of `a` outside `b`, last piece first.
bool PushPieces(RectVec* vec, const Rect& a, const Rect& b) {
  Rect pieces[4];
  // Counting down gives the last-first order; on failure the pieces already pushed stay in vec.
  for (int i = Rect_Subtract(&a, &b, pieces); i-- > 0;) {
    if (!vec->Push(pieces[i])) return false;
  }
  return true;
}

// Replaces the region's rectangles by `pieces`, or leaves it as it was.
int ReplaceList(Region region, const RectVec& pieces) {
  // The new list is built completely before the old one is touched, so a failed insert costs only
  // the new list.
  SlotList fresh;
  if (!Coll_SlotListInit(&fresh, sizeof(Rect))) return 0;
  for (int32_t i = 0; i < pieces.count; i++) {
    if (!Coll_SlotListInsertBefore(&fresh, 0, &pieces.items[i])) {
      Coll_SlotListFree(&fresh);
      return 0;
    }
  }
  SlotList* list = LockList(region);
  // The old elements are freed first, then the struct is copied over them; from there the region
  // owns the new elements, so fresh must not be freed.
  Coll_SlotListFree(list);
  *list = fresh;
  UnlockList(region);
  return 1;
}

}  // namespace

int Rect_Set(Rect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  *rect = Rect{x, y, width, height};
  return 1;
}

int Rect_SetEdges(Rect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SetEdges64(rect, left, top, right, bottom);
  return 1;
}

int Rect_Copy(Rect* destination, const Rect* source) {
  *destination = *source;
  return 1;
}

int Rect_Swap(Rect* a, Rect* b) {
  Rect t = *a;
  *a = *b;
  *b = t;
  return 1;
}

// Tests for zero only: a negative size does not count as empty here, whereas Covers rejects it.
int Rect_IsEmpty(const Rect* rect) {
  return rect->width == 0 || rect->height == 0;
}

int Rect_Equals(const Rect* a, const Rect* b) {
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

// Left and top belong to the rectangle, right and bottom do not: x 10 with width 5 holds 10 to 14.
int Rect_ContainsPoint(const Rect* rect, int32_t px, int32_t py) {
  return rect->x <= px && px < Right(rect) && rect->y <= py && py < Bottom(rect);
}

int Rect_ContainsRect(const Rect* outer, const Rect* inner) {
  return inner->x >= outer->x && inner->y >= outer->y && Right(inner) <= Right(outer) &&
         Bottom(inner) <= Bottom(outer);
}

// Strict comparisons, so rectangles that merely share an edge do not overlap. A zero-width
// rectangle strictly inside another does pass, with a zero-width overlap; region operations that
// take a rectangle rule such input out with Covers. out may be null, and is zeroed when there is
// no overlap.
int Rect_Intersect(const Rect* a, const Rect* b, Rect* out) {
  if (Right(a) > b->x && Right(b) > a->x && Bottom(a) > b->y && Bottom(b) > a->y) {
    if (out) {
      SetEdges64(out, Max(a->x, b->x), Max(a->y, b->y), Min(Right(a), Right(b)),
                 Min(Bottom(a), Bottom(b)));
    }
    return 1;
  }
  if (out) *out = Rect{};
  return 0;
}

// Counts empty rectangles too: an empty one at 0,0 joined with 100,100 size 10x10 gives 0,0 size
// 110x110. Rect_Union would return the second one unchanged.
int Rect_UnionAll(const Rect* a, const Rect* b, Rect* out) {
  SetEdges64(out, Min(a->x, b->x), Min(a->y, b->y), Max(Right(a), Right(b)),
             Max(Bottom(a), Bottom(b)));
  return 1;
}

// Ignores an empty operand and answers 0, with a zeroed out, when both are empty. The result is
// built in a local, so out may be a or b.
int Rect_Union(const Rect* a, const Rect* b, Rect* out) {
  bool empty_a = Rect_IsEmpty(a);
  bool empty_b = Rect_IsEmpty(b);
  Rect result{};
  if (empty_a && empty_b) {
    if (out) *out = result;
    return 0;
  }
  if (empty_a) {
    result = *b;
  } else if (empty_b) {
    result = *a;
  } else {
    Rect_UnionAll(a, b, &result);
  }
  if (out) *out = result;
  return 1;
}

// Returns how many of the pieces in out are set: 1 with a itself when nothing overlaps, 0 when b
// covers a. For a 10x10 square at 0,0 and b of 4x4 at 3,3 the edges are 0,0,7,3 then 7,0,10,7 then
// 0,3,3,10 then 3,7,10,10: four pieces of 21 pixels, and 84 is 100 less 16.
int Rect_Subtract(const Rect* a, const Rect* b, Rect out[4]) {
  Rect o;
  if (!Rect_Intersect(a, b, &o)) {
    out[0] = *a;
    return 1;
  }
  int64_t ax = a->x, ay = a->y, ar = Right(a), ab = Bottom(a);
  int64_t ox = o.x, oy = o.y, orr = Right(&o), ob = Bottom(&o);
  int n = 0;
  // A pinwheel around the overlap: top, right, left, bottom.
  const int64_t pieces[4][4] = {
      {ax, ay, orr, oy},  // left, top, right, bottom
      {orr, ay, ar, ob},
      {ax, oy, ox, ab},
      {ox, ob, ar, ab},
  };
  for (const auto& p : pieces) {
    // Pieces without width or height are dropped, so the index of a piece does not tell which side
    // it came from.
    if (p[2] - p[0] >= 1 && p[3] - p[1] >= 1) SetEdges64(&out[n++], p[0], p[1], p[2], p[3]);
  }
  return n;
}

// Adds in 64 bits and then narrows, since a signed 32-bit addition that overflows is undefined.
int Rect_Offset(Rect* rect, int32_t dx, int32_t dy) {
  rect->x = static_cast<int32_t>(int64_t{rect->x} + dx);
  rect->y = static_cast<int32_t>(int64_t{rect->y} + dy);
  return 1;
}

int Rect_MoveToOrigin(Rect* rect) {
  rect->x = 0;
  rect->y = 0;
  return 1;
}

int Rect_Grow(Rect* rect, int32_t dw, int32_t dh) {
  rect->width = static_cast<int32_t>(int64_t{rect->width} + dw);
  rect->height = static_cast<int32_t>(int64_t{rect->height} + dh);
  return 1;
}

// Each side moves in, so the size shrinks by twice the amount: 10x10 inset by 2 is 6x6. A width of
// 3 would become -1, which Rect_IsEmpty does not report as empty.
int Rect_Inset(Rect* rect, int32_t dx, int32_t dy) {
  return Rect_InsetEdges(rect, dy, dx, dy, dx);
}

int Rect_InsetEdges(Rect* rect, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  rect->x = static_cast<int32_t>(int64_t{rect->x} + left);
  rect->y = static_cast<int32_t>(int64_t{rect->y} + top);
  rect->width = static_cast<int32_t>(int64_t{rect->width} - left - right);
  rect->height = static_cast<int32_t>(int64_t{rect->height} - top - bottom);
  return 1;
}

namespace {

// e * to / from, truncated towards 0, plus 1 when the division leaves a rest.
// An edge may lie 2^32 away and the product reach 2^63: 128 bits hold it.
int64_t ScaleEdge(int64_t e, int64_t from, int64_t to) {
  // With an edge of 5 scaled from 4 to 2 the product is 10, the quotient 2 and the rest 2, so the
  // result is 3.
  __int128 product = static_cast<__int128>(e) * to;
  return static_cast<int64_t>(product / from + (product % from != 0 ? 1 : 0));
}

}  // namespace

// Scales edges, not sizes, so rectangles that share an edge still share it afterwards. Scaling x
// 1, width 3 from 2 to 1 turns the edges 1 and 4 into 1 and 2, so the width becomes 1.
int Rect_Scale(Rect* rect, int32_t from_width, int32_t from_height, int32_t to_width,
               int32_t to_height) {
  int64_t left = rect->x, top = rect->y, right = Right(rect), bottom = Bottom(rect);
  // A pair with equal values is left alone; so is one scaled from 0, which has
  // no meaning.
  if (from_width != to_width && from_width != 0) {
    left = ScaleEdge(left, from_width, to_width);
    right = ScaleEdge(right, from_width, to_width);
  }
  if (from_height != to_height && from_height != 0) {
    top = ScaleEdge(top, from_height, to_height);
    bottom = ScaleEdge(bottom, from_height, to_height);
  }
  SetEdges64(rect, left, top, right, bottom);
  return 1;
}

// Returns null when either the handle or the list cannot be had; the handle is unlocked before it
// is given back. The caller frees the region with Rect_FreeRegion.
Region Rect_NewRegion() {
  Region region = Mem_NewHandle(sizeof(SlotList));
  if (region == nullptr) return nullptr;
  SlotList* list = LockList(region);
  int ok = Coll_SlotListInit(list, sizeof(Rect));
  UnlockList(region);
  if (!ok) {
    Mem_FreeHandle(region);
    return nullptr;
  }
  return region;
}

void Rect_FreeRegion(Region region) {
  if (region == nullptr) return;
  SlotList* list = LockList(region);
  // The elements go before the handle, because the list that leads to them lives in the handle's
  // block.
  Coll_SlotListFree(list);
  UnlockList(region);
  Mem_FreeHandle(region);
}

int Rect_ClearRegion(Region region) {
  SlotList* list = LockList(region);
  Coll_SlotListClear(list);
  UnlockList(region);
  return 1;
}

int Rect_RegionIsEmpty(Region region) {
  // Reads through the handle without a lock, which holds only because nothing between fetching the
  // pointer and using it can move the block.
  return static_cast<const SlotList*>(*region)->count == 0;
}

int32_t Rect_RegionCount(Region region) {
  return static_cast<const SlotList*>(*region)->count;
}

// Appends in list order, so the copy keeps the order of the original. If an insert fails the
// partial copy is freed and null returned.
Region Rect_CopyRegion(Region region) {
  Region copy = Rect_NewRegion();
  if (copy == nullptr) return nullptr;
  SlotList* from = LockList(region);
  SlotList* to = LockList(copy);
  int ok = 1;
  for (int32_t e = from->head; e && ok; e = Coll_SlotListNext(from, e)) {
    Rect rect = *RectAt(from, e);  // the insert may move pages: copy first
    ok = Coll_SlotListInsertBefore(to, 0, &rect) != 0;
  }
  UnlockList(copy);
  UnlockList(region);
  if (!ok) {
    Rect_FreeRegion(copy);
    return nullptr;
  }
  return copy;
}

// One offset for all rectangles, so their distances stay the same and none begins to overlap
// another.
int Rect_OffsetRegion(Region region, int32_t dx, int32_t dy) {
  SlotList* list = LockList(region);
  for (int32_t e = list->head; e; e = Coll_SlotListNext(list, e)) {
    Rect_Offset(RectAt(list, e), dx, dy);
  }
  UnlockList(region);
  return 1;
}

// With 0,0 size 10x10 in the region, adding 5,0 size 10x10 appends only 10,0 size 5x10. When no
// piece is left the rectangle was already covered and the list stays unchanged.
int Rect_RegionAddRect(Region region, const Rect* rect) {
  if (!Covers(rect)) return 1;
  SlotList* list = LockList(region);
  // Cut the new rectangle by every rectangle already there; what is left is
  // the part not yet covered.
  RectVec pieces{}, next{};
  int ok = pieces.Push(*rect);
  for (int32_t e = list->head; e && ok && pieces.count > 0; e = Coll_SlotListNext(list, e)) {
    Rect have = *RectAt(list, e);
    // A rectangle that touches no piece would give every piece back as it
    // was, in the same order: skip the copy.
    bool touches = false;
    for (int32_t i = 0; i < pieces.count && !touches; i++) {
      touches = Rect_Intersect(&pieces.items[i], &have, nullptr);
    }
    if (!touches) continue;
    next.count = 0;
    for (int32_t i = 0; i < pieces.count && ok; i++) {
      ok = PushPieces(&next, pieces.items[i], have);
    }
    // Swapping the two arrays reuses their blocks from round to round; both are freed at the end,
    // whichever name they then have.
    RectVec t = pieces;
    pieces = next;
    next = t;
  }
  int32_t added = 0;
  while (ok && added < pieces.count) {
    ok = Coll_SlotListInsertBefore(list, 0, &pieces.items[added]) != 0;
    if (ok) added++;
  }
  if (!ok) {
    // The new pieces were appended, so taking the last element off as many times as were added
    // restores the old list.
    for (; added > 0; added--) Coll_SlotListRemove(list, Coll_SlotListLast(list));
  }
  pieces.Free();
  next.Free();
  UnlockList(region);
  return ok;
}

// The walk only goes forward, so pieces linked in before the current element are not visited
// again.
int Rect_RegionSubtractRect(Region region, const Rect* rect) {
  if (!Covers(rect)) return 1;
  SlotList* list = LockList(region);
  // Each rectangle that overlaps gives way to its pieces, last piece first, in
  // its own place: the first piece goes into its slot and the others are
  // linked in before it, so the order is that of a rebuilt list. Every change
  // is recorded so that a failed allocation can undo them all; rectangles
  // with no piece left are removed only once nothing can fail any more.
  enum { kAdded, kChanged, kCovered };
  struct Edit {
    int32_t element;  // the element added, changed or wholly covered
    int32_t kind;     // kAdded, kChanged or kCovered
    Rect before;      // a changed element's rectangle
  };
  Vec<Edit> edits{};
  int ok = 1;
  for (int32_t e = list->head; e && ok; e = Coll_SlotListNext(list, e)) {
    Rect have = *RectAt(list, e);
    if (!Rect_Intersect(&have, rect, nullptr)) continue;
    Rect pieces[4];
    int n = Rect_Subtract(&have, rect, pieces);
    if (n == 0) {
      // A covered element stays in the list for now, because putting it back after a later failure
      // would need an allocation.
      ok = edits.Push({e, kCovered, have});
      continue;
    }
    // Inserting from the last piece down to piece 1, each directly before the element, gives the
    // order 3, 2, 1 and then 0 in the element itself.
    for (int i = n - 1; i >= 1 && ok; i--) {
      int32_t added = Coll_SlotListInsertBefore(list, e, &pieces[i]);
      ok = added != 0 && edits.Push({added, kAdded, {}});
      // This element has no edit record, so the undo pass below would miss it; it is removed here.
      if (!ok && added) Coll_SlotListRemove(list, added);
    }
    // The old rectangle is recorded before it is overwritten. The payload address is looked up
    // again because the inserts may have moved it.
    if (ok && (ok = edits.Push({e, kChanged, have}))) *RectAt(list, e) = pieces[0];
  }
  // One pass serves both outcomes. On success it removes the covered elements; on failure it
  // removes the added ones and restores the changed ones, while covered ones were never touched.
  for (int32_t i = edits.count; i-- > 0;) {
    const Edit& edit = edits.items[i];
    if (ok ? edit.kind == kCovered : edit.kind == kAdded) {
      Coll_SlotListRemove(list, edit.element);
    } else if (!ok && edit.kind == kChanged) {
      *RectAt(list, edit.element) = edit.before;
    }
  }
  edits.Free();
  UnlockList(region);
  return ok;
}

int Rect_RegionIntersectRect(Region region, const Rect* rect) {
  if (!Covers(rect)) return Rect_ClearRegion(region);
  SlotList* list = LockList(region);
  // Every rectangle shrinks to its overlap in place or goes: nothing is
  // allocated, so nothing can fail.
  for (int32_t e = list->head, next; e; e = next) {
    // Fetched before the element may be removed, after which it can no longer lead to its
    // successor.
    next = Coll_SlotListNext(list, e);
    Rect* have = RectAt(list, e);
    Rect overlap;
    if (Rect_Intersect(have, rect, &overlap)) {
      *have = overlap;
    } else {
      Coll_SlotListRemove(list, e);
    }
  }
  UnlockList(region);
  return 1;
}

// Collects the overlap of each pair, in the order of a and then of b. Two lists free of overlaps
// give pieces free of overlaps. Only a changes, and only when all pieces could be stored.
int Rect_RegionIntersectRegion(Region a, Region b) {
  SlotList* list_a = LockList(a);
  SlotList* list_b = LockList(b);
  RectVec pieces{};
  int ok = 1;
  for (int32_t ea = list_a->head; ea && ok; ea = Coll_SlotListNext(list_a, ea)) {
    for (int32_t eb = list_b->head; eb && ok; eb = Coll_SlotListNext(list_b, eb)) {
      Rect overlap;
      if (Rect_Intersect(RectAt(list_a, ea), RectAt(list_b, eb), &overlap)) {
        ok = pieces.Push(overlap);
      }
    }
  }
  UnlockList(b);
  if (ok) ok = ReplaceList(a, pieces);
  pieces.Free();
  UnlockList(a);
  return ok;
}

// Stops at the first hit. The handle is not locked, so nothing that can move memory may be added
// inside the loop.
int Rect_RegionOverlapsRect(Region region, const Rect* rect) {
  if (!Covers(rect)) return 0;
  const SlotList* list = static_cast<const SlotList*>(*region);
  for (int32_t e = list->head; e; e = Coll_SlotListNext(list, e)) {
    if (Rect_Intersect(RectAt(list, e), rect, nullptr)) return 1;
  }
  return 0;
}

int Rect_RegionSort(Region region, int by_x) {
  SlotList* list = LockList(region);
  // With fewer than two there is nothing to sort, and the loop below relies on the head being a
  // real element.
  if (list->count >= 2) {
    // Bubble sort by swapping payloads: stable, and nothing is allocated.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (int32_t e = list->head, f; (f = Coll_SlotListNext(list, e)) != 0; e = f) {
        Rect* a = RectAt(list, e);
        Rect* b = RectAt(list, f);
        // Only a strictly greater coordinate swaps: equal ones keep their order, and swapping them
        // would keep the loop from ending. The other coordinate plays no part.
        if (by_x ? a->x > b->x : a->y > b->y) {
          Rect_Swap(a, b);
          swapped = true;
        }
      }
    }
  }
  UnlockList(region);
  return 1;
}

// On success the region stays locked until Rect_RegionIterEnd, so each successful begin needs its
// end. On failure the lock is released and the list set to null, which makes the moves return null
// and the end do nothing.
int Rect_RegionIterBegin(Region region, RegionIter* iter) {
  iter->list = LockList(region);
  if (Coll_SlotListCursorOpen(iter->list, 0, &iter->cursor)) return 1;
  UnlockList(region);
  iter->list = nullptr;
  return 0;
}

void Rect_RegionIterEnd(Region region, RegionIter* iter) {
  if (iter->list == nullptr) return;
  // The cursor is closed while the list is still locked; the null afterwards turns a second end
  // into a no-op.
  Coll_SlotListCursorClose(iter->list, &iter->cursor);
  UnlockList(region);
  iter->list = nullptr;
}

Rect* Rect_RegionIterFirst(Region, RegionIter* iter) {
  return iter->list ? static_cast<Rect*>(Coll_SlotListCursorFirst(iter->list, &iter->cursor))
                    : nullptr;
}

Rect* Rect_RegionIterLast(Region, RegionIter* iter) {
  return iter->list ? static_cast<Rect*>(Coll_SlotListCursorLast(iter->list, &iter->cursor))
                    : nullptr;
}

Rect* Rect_RegionIterNext(Region, RegionIter* iter) {
  return iter->list ? static_cast<Rect*>(Coll_SlotListCursorNext(iter->list, &iter->cursor))
                    : nullptr;
}

Rect* Rect_RegionIterPrev(Region, RegionIter* iter) {
  return iter->list ? static_cast<Rect*>(Coll_SlotListCursorPrev(iter->list, &iter->cursor))
                    : nullptr;
}

// One sector of the hue circle is 60 * 256 = 15360, so valid hues run from 0 to 92159. Hue 15360
// with saturation and value 255 gives sector 1 and f 0, hence q 255 and p 0: 0xFFFF00.
uint32_t Num_HsvToRgb(int32_t hue, int32_t saturation, int32_t value) {
  // 64 bits: values out of range give an undefined colour, never an overflow.
  int64_t s6 = hue / 60;
  int64_t sector = s6 / 256;
  int64_t f = s6 % 256;
  int64_t s = saturation, v = value;
  int64_t p = ((256 - s) * v) / 256;
  int64_t q = ((256 - (f * s) / 256) * v) / 256;
  int64_t t = ((256 - ((256 - f) * s) / 256) * v) / 256;
  int64_t r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    // Sector 5, but also whatever lies outside the circle: 92160 lands here and does not wrap
    // round to sector 0.
    default:
      r = v, g = p, b = q;
      break;
  }
  auto clamp = [](int64_t c) { return static_cast<uint32_t>(c > 255 ? 255 : c < 0 ? 0 : c); };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

void Num_RgbToHsv(uint32_t colour, int32_t* out_hue, int32_t* out_saturation, int32_t* out_value) {
  int32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  *out_value = max;
  // Black has neither hue nor saturation, and max is a divisor below.
  if (max == 0) {
    *out_hue = 0;
    *out_saturation = 0;
    return;
  }
  int32_t d = max - min;
  // A colour with min 0 gives exactly 256, which is stored as 255 to stay within a byte.
  int32_t saturation = (d * 256) / max;
  *out_saturation = saturation >= 256 ? 255 : saturation;
  // Any difference d of at least 1 gives at least 1 here, since max is at most 255. Zero therefore
  // means d is 0, a grey, and returning keeps the hue from being divided by it.
  if (saturation == 0) {
    *out_hue = 0;
    return;
  }
  int32_t hue;
  // The largest channel picks the base, 0, 30720 or 61440, and the other two move the hue up to
  // 15360 either way. For 0xFF00FF red wins the tie and the hue is -15360, which the last line
  // turns into 76800.
  if (r == max) {
    hue = (g - b) * 15360 / d;
  } else if (g == max) {
    hue = (b - r) * 15360 / d + 30720;
  } else {
    hue = (r - g) * 15360 / d + 61440;
  }
  *out_hue = hue < 0 ? hue + 92160 : hue;
}
