// The page's name index and its client-side image maps.
#include "engine/image_maps.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "base/bytes.h"
#include "engine/page.h"
#include "engine/views.h"
#include "markup/attr_values.h"

namespace {

constexpr int32_t kPolyTokenLimit = AREA_MAX_POLY + 1;  // counting stops after this many
constexpr int32_t kPolyMinimum = 6;                     // three points
constexpr int32_t kRectCount = 4;
constexpr int32_t kCircleCount = 3;

TreeStore* Store(PageObject* p) {
  return &p->store;
}
// The index is a tree in the page's store: image_maps is the root, name entries are its children,
// and a map's areas are the children of its entry. The helpers below walk it without testing, so
// entry points check this first.
bool HasIndex(const PageObject* p) {
  return (p->flags & PAGE_LISTS) != 0 && p->image_maps != 0;
}
CellRef FirstChild(const PageObject* p, CellRef parent) {
  return Coll_TreeLinks(&p->store, parent)->first_child;
}
CellRef NextSibling(const PageObject* p, CellRef node) {
  return Coll_TreeLinks(&p->store, node)->next;
}

CellRef NewEntry(PageObject* p, const char* name, int32_t length, uint32_t flags,
                 intptr_t element, intptr_t key) {
  if (!HasIndex(p)) return 0;
  // A negative length counts as an empty name. The entry keeps this atom reference until its name
  // is replaced or released.
  StrAtom atom = Str_AtomFromBytes(name, length < 0 ? 0 : length);
  if (atom == nullptr) return 0;
  const CellRef entry = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(NameEntry)));
  if (entry == 0) {
    Str_AtomRelease(atom);
    return 0;
  }
  NameEntry* e = Page_NameEntry(p, entry);
  e->flags = flags;
  e->name = atom;
  // The node starts zeroed, so an unbound entry keeps 0 for element and key.
  if (flags & NAME_BOUND) {
    e->element = element;
    e->key = key;
  }
  Coll_TreeInsertBefore(Store(p), p->image_maps, 0, entry);
  return entry;
}

// A MAP entry's areas go with it; the name is the caller's to release.
void FreeEntry(PageObject* p, CellRef entry) {
  Page_ClearMapAreas(p, entry);
  // The node is taken out of its parent's list before its memory goes, so that no walk over the
  // siblings can meet it.
  Coll_TreeDetach(Store(p), entry);
  Coll_TreeFreeSubtree(Store(p), entry);
}

// Shape words.
int32_t ShapeOf(const char* text, int32_t length, int32_t* count) {
  // A missing or unknown word gives a rectangle with four values. "default" and "circle" have to
  // match whole, without regard to case.
  if (text != nullptr && length > 0) {
    if (Str_SpanEqualsCStrNoCase(text, length, "default")) {
      *count = 0;
      return AREA_DEFAULT;
    }
    if (Str_SpanEqualsCStrNoCase(text, length, "circle")) {
      *count = kCircleCount;
      return AREA_CIRCLE;
    }
    // Matching the start takes "polygon" as well as "poly". The count set here is provisional:
    // Page_AddMapArea replaces it with PolyCount's.
    if (Str_SpanStartsWithCStrNoCase(text, length, "poly")) {
      *count = kPolyMinimum;
      return AREA_POLY;
    }
  }
  *count = kRectCount;
  return AREA_RECT;
}

// Comma-separated tokens, counting stops after the limit; even, at least 6.
int32_t PolyCount(const char* text, int32_t length) {
  int32_t tokens = 0;
  if (text != nullptr && length > 0) {
    tokens = 1;
    for (int32_t i = 0; i < length && tokens < kPolyTokenLimit; ++i) {
      if (text[i] == ',') ++tokens;
    }
  }
  // Values go in x, y pairs, so an odd last one is dropped: 9 tokens count as 8. Three tokens
  // become 2 and are then raised to 6, with the gap filled by Page_AddMapArea.
  if (tokens & 1) --tokens;
  if (tokens > AREA_MAX_POLY) tokens = AREA_MAX_POLY;
  return tokens < kPolyMinimum ? kPolyMinimum : tokens;
}

bool IsSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads up to count numbers separated by commas or spaces; answers how many.
int32_t ReadCoords(const char* text, int32_t length, int32_t* out, int32_t count) {
  // A run of separators counts as one, so "10, ,20" gives two numbers, not three.
  int32_t n = 0;
  int32_t i = 0;
  while (text != nullptr && n < count && i < length) {
    while (i < length && IsSeparator(text[i])) ++i;
    if (i >= length) break;
    const char* end = nullptr;
    out[n++] = Doc_ParseInt16(text + i, length - i, &end, nullptr);
    int32_t next = int32_t(end - text);
    // No progress means no number was found. Without the skip the loop would read the same token
    // until out is full. "5,a,7" gives 5, 0, 7.
    if (next <= i) {
      // Not a number: the token counts as 0 and is skipped.
      next = i;
      while (next < length && !IsSeparator(text[next])) ++next;
    }
    i = next;
  }
  return n;
}

void Order(int32_t* a, int32_t* b) {
  if (*a > *b) {
    const int32_t t = *a;
    *a = *b;
    *b = t;
  }
}

// Crossing count over the polygon's edges; the edge arithmetic runs in 64
// bits, since coordinate differences reach 65535.
bool PolyContains(const MapArea* area, int32_t x, int32_t y) {
  if (area->count < kPolyMinimum) return false;
  const int32_t n = area->count / 2;
  const int32_t* c = area->coords;
  int crossings = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The last point is joined to the first, so the polygon closes without repeating its start.
    const int32_t j = (i + 1) % n;
    const int64_t xi = c[2 * i], yi = c[2 * i + 1];
    const int64_t xj = c[2 * j], yj = c[2 * j + 1];
    if (yj == yi) continue;
    // An end level with the point is moved by one so that its edge counts only if the other end
    // has a smaller y. A corner passed by one edge from above and one from below therefore counts
    // once; counting it twice would turn inside into outside.
    int64_t a = y - yi;
    if (yi == y) --a;
    int64_t b = yj - yi;
    if (yj == y) ++b;
    if ((a < 0) != (b < 0)) continue;
    const int64_t abs_a = a < 0 ? -a : a;
    const int64_t abs_b = b < 0 ? -b : b;
    // Counts edges that lie to the right of the point at its height, multiplied out to avoid a
    // division. For the square 0,0 10,0 10,10 0,10 and the point 5,5, the right edge gives 0 > -50
    // and counts, the left gives 0 > 50 and does not: one crossing, so inside.
    if (abs_a <= abs_b && abs_a * (xj - xi) > abs_b * (x - xi)) ++crossings;
  }
  return (crossings & 1) != 0;
}

// With natural size 200 shown at 100, 50 becomes 100. A size below 1 leaves the value as it is,
// which also keeps the division from meeting zero. Swapping the two sizes gives the inverse.
int32_t ToNatural(int32_t value, int32_t natural, int32_t displayed) {
  if (natural < 1 || displayed < 1) return value;
  return int32_t(int64_t(value) * natural / displayed);
}

// Under the frame's zoom flag the stored coordinates are the map's values
// times the text scale, while a point of the image given with its sizes
// is first brought to natural pixels: it meets the areas only after the
// same scaling (and the areas' bounds come back through its inverse).
const FrameRecord* ScalingFrame(const PageObject* p) {
  const FrameRecord* f = p->frame;
  return f != nullptr && (f->display.flags_a & VIEW_A_TEXT_SCALE) ? f : nullptr;
}

void ToAreaSpace(const PageObject* p, const ImageSizes* sizes, int32_t* x, int32_t* y) {
  // Without sizes the point is taken to be in the areas' own coordinates already.
  if (sizes == nullptr) return;
  *x = ToNatural(*x, sizes->natural_width, sizes->displayed_width);
  *y = ToNatural(*y, sizes->natural_height, sizes->displayed_height);
  if (const FrameRecord* f = ScalingFrame(p)) {
    *x = Frm_ScaleTextSize(f, *x);
    *y = Frm_ScaleTextSize(f, *y);
  }
}

}  // namespace

NameEntry* Page_NameEntry(const PageObject* p, CellRef entry) {
  return static_cast<NameEntry*>(Coll_TreePayload(&p->store, entry));
}

MapArea* Page_MapAreaRecord(const PageObject* p, CellRef area) {
  return static_cast<MapArea*>(Coll_TreePayload(&p->store, area));
}

CellRef Page_AddName(PageObject* p, const char* name, int32_t length, uint32_t flags) {
  // NAME_BOUND is stripped because no element is given; such an entry is passed over by
  // Page_FindNameEntry and Page_RemoveNameEntries.
  return NewEntry(p, name, length, flags & ~uint32_t{NAME_BOUND}, 0, 0);
}

CellRef Page_AddElementName(PageObject* p, const char* name, int32_t length, uint32_t flags,
                            intptr_t element, intptr_t key) {
  return NewEntry(p, name, length, flags | NAME_BOUND, element, key);
}

// Both values have to match, so one element can own several entries under different keys.
CellRef Page_FindNameEntry(PageObject* p, intptr_t element, intptr_t key) {
  if (!HasIndex(p)) return 0;
  for (CellRef e = FirstChild(p, p->image_maps); e != 0; e = NextSibling(p, e)) {
    const NameEntry* entry = Page_NameEntry(p, e);
    if ((entry->flags & NAME_BOUND) && entry->element == element && entry->key == key) return e;
  }
  return 0;
}

CellRef Page_SetElementName(PageObject* p, const char* name, int32_t length, uint32_t flags,
                            intptr_t element, intptr_t key) {
  const CellRef e = Page_FindNameEntry(p, element, key);
  if (e == 0) return Page_AddElementName(p, name, length, flags, element, key);
  // The new atom is made before the old one is released, so a failure leaves the old name in
  // place. An existing entry keeps its flags and its areas; the flags passed in count only for a
  // new one.
  StrAtom atom = Str_AtomFromBytes(name, length < 0 ? 0 : length);
  if (atom == nullptr) return 0;
  NameEntry* entry = Page_NameEntry(p, e);
  Str_AtomRelease(entry->name);
  entry->name = atom;
  return e;
}

void Page_RemoveNameEntries(PageObject* p, intptr_t element) {
  if (!HasIndex(p)) return;
  CellRef e = FirstChild(p, p->image_maps);
  while (e != 0) {
    // Read before FreeEntry, which takes the node and its links away.
    const CellRef next = NextSibling(p, e);
    NameEntry* entry = Page_NameEntry(p, e);
    if ((entry->flags & NAME_BOUND) && entry->element == element) {
      Str_AtomRelease(entry->name);
      FreeEntry(p, e);
    }
    e = next;
  }
}

// Releases only the names; the nodes and areas stay in the store. Clearing each name makes a
// second call harmless and lets Page_LookupName pass the entry over.
void Page_ReleaseNameIndex(PageObject* p) {
  if (!HasIndex(p)) return;
  for (CellRef e = FirstChild(p, p->image_maps); e != 0; e = NextSibling(p, e)) {
    NameEntry* entry = Page_NameEntry(p, e);
    if (entry->name != nullptr) Str_AtomRelease(entry->name);
    entry->name = nullptr;
  }
}

// An exact match anywhere in the list beats an earlier one that differs in case. With entries
// "Top" and "top", "top" finds the second and "TOP" the first. A mask of 0 admits entries of every
// kind.
CellRef Page_LookupName(PageObject* p, const char* text, int32_t length, uint32_t mask) {
  if (!HasIndex(p) || text == nullptr || length < 0) return 0;
  CellRef folded = 0;
  for (CellRef e = FirstChild(p, p->image_maps); e != 0; e = NextSibling(p, e)) {
    const NameEntry* entry = Page_NameEntry(p, e);
    if ((entry->flags & mask) != mask || entry->name == nullptr) continue;
    if (Str_AtomEqualsSpan(entry->name, text, length)) return e;
    if (folded == 0 && Str_AtomEqualsSpanNoCase(entry->name, text, length)) folded = e;
  }
  return folded;
}

CellRef Page_LookupNameAtom(PageObject* p, StrAtom atom, uint32_t mask) {
  if (atom == nullptr) return 0;
  return Page_LookupName(p, Str_AtomText(atom), Str_AtomLength(atom), mask);
}

CellRef Page_AddMapArea(PageObject* p, CellRef map, intptr_t element, const char* shape,
                        int32_t shape_length, const char* coords, int32_t coords_length,
                        int has_link, int no_link) {
  if (!HasIndex(p) || map == 0) return 0;
  if (coords_length < 0) coords_length = 0;
  int32_t count = 0;
  const int32_t kind = ShapeOf(shape, shape_length, &count);
  if (kind == AREA_POLY) count = PolyCount(coords, coords_length);
  // The record ends in its coordinates and is allocated for exactly count of them, so count must
  // not grow later.
  const int32_t size = int32_t(offsetof(MapArea, coords) + sizeof(int32_t) * size_t(count));
  const CellRef area = Coll_TreeNewNodeZeroed(Store(p), size);
  if (area == 0) return 0;
  MapArea* a = Page_MapAreaRecord(p, area);
  a->shape = kind;
  a->element = element;
  a->has_link = has_link != 0;
  a->no_link = no_link != 0;
  a->count = count;
  const int32_t read = ReadCoords(coords, coords_length, a->coords, count);
  const FrameRecord* f = p->frame;
  // Coordinates are stored already scaled, which is why ToAreaSpace applies the same scale to a
  // point. The fill below copies scaled values: a rectangle given as "5,6,20" takes its fourth
  // value from the second.
  if (f != nullptr && (f->display.flags_a & VIEW_A_TEXT_SCALE)) {
    for (int32_t i = 0; i < read; ++i) a->coords[i] = Frm_ScaleTextSize(f, a->coords[i]);
  }
  // Missing values repeat the first value of their axis.
  for (int32_t i = read; i < count; ++i) a->coords[i] = i < 2 ? 0 : a->coords[i % 2];
  // The corners may come in any order, but the hit test needs the smaller value first: 30,40,10,20
  // is stored as 10,20,30,40.
  if (kind == AREA_RECT) {
    Order(&a->coords[0], &a->coords[2]);
    Order(&a->coords[1], &a->coords[3]);
  }
  Coll_TreeInsertBefore(Store(p), map, 0, area);
  return area;
}

// Empties the map but keeps its entry, so new areas can be added under the same name.
void Page_ClearMapAreas(PageObject* p, CellRef map) {
  if (!HasIndex(p) || map == 0) return;
  CellRef a = FirstChild(p, map);
  while (a != 0) {
    const CellRef next = NextSibling(p, a);
    Coll_TreeDetach(Store(p), a);
    Coll_TreeFreeSubtree(Store(p), a);
    a = next;
  }
}

int Page_AreaContainsPoint(const MapArea* a, int32_t x, int32_t y) {
  switch (a->shape) {
    case AREA_DEFAULT:
      return 1;
    case AREA_RECT:
      // Left and top edges belong to the rectangle, right and bottom do not, so neighbours that
      // share an edge never both match and one without width matches nothing.
      return a->coords[0] <= x && x < a->coords[2] && a->coords[1] <= y && y < a->coords[3];
    case AREA_CIRCLE: {
      const int64_t dx = int64_t(x) - a->coords[0];
      const int64_t dy = int64_t(y) - a->coords[1];
      const int64_t r = a->coords[2];
      // Comparing squares avoids a root; a point exactly on the rim is outside.
      return dx * dx + dy * dy < r * r;
    }
    case AREA_POLY:
      return PolyContains(a, x, y);
    default:
      return 0;
  }
}

// Answers how many areas match, even beyond capacity, so a call with a null out only counts.
int32_t Page_MapAreasAtPoint(PageObject* p, CellRef map, int32_t x, int32_t y,
                             const ImageSizes* sizes, uint32_t shapes, MapAreaHit* out,
                             int32_t capacity) {
  if (!HasIndex(p) || map == 0) return 0;
  const FrameRecord* scaling = ScalingFrame(p);
  // Undoes ToAreaSpace in reverse order: text scale first, then natural to displayed pixels.
  auto shown = [sizes, scaling](int32_t value, bool horizontal) {
    if (sizes == nullptr) return value;
    if (scaling != nullptr) value = Frm_UnscaleTextSize(scaling, value);
    const int32_t natural = horizontal ? sizes->natural_width : sizes->natural_height;
    const int32_t displayed = horizontal ? sizes->displayed_width : sizes->displayed_height;
    return ToNatural(value, displayed, natural);  // the inverse scale
  };
  ToAreaSpace(p, sizes, &x, &y);
  int32_t count = 0, index = 0;
  for (CellRef a = FirstChild(p, map); a != 0; a = NextSibling(p, a), ++index) {
    const MapArea* area = Page_MapAreaRecord(p, a);
    // The range test comes before the shift, since shifting a 32-bit value by 32 or more is
    // undefined.
    if (area->shape < 0 || area->shape > 31 || !(shapes & (1u << area->shape))) continue;
    if (!Page_AreaContainsPoint(area, x, y)) continue;
    if (count < capacity && out != nullptr) {
      int64_t left = 0, top = 0, right = 0, bottom = 0;
      if (area->shape == AREA_CIRCLE && area->count >= 3) {
        left = int64_t(area->coords[0]) - area->coords[2];
        right = int64_t(area->coords[0]) + area->coords[2];
        top = int64_t(area->coords[1]) - area->coords[2];
        bottom = int64_t(area->coords[1]) + area->coords[2];
      } else if (area->count >= 2) {
        // Starting from the first point keeps a false 0 out of the minimum and maximum. A default
        // area stores no coordinates and keeps bounds of 0.
        left = right = area->coords[0];
        top = bottom = area->coords[1];
        for (int32_t i = 0; i + 1 < area->count; i += 2) {
          left = std::min<int64_t>(left, area->coords[i]);
          right = std::max<int64_t>(right, area->coords[i]);
          top = std::min<int64_t>(top, area->coords[i + 1]);
          bottom = std::max<int64_t>(bottom, area->coords[i + 1]);
        }
      }
      // Half the range on each side lets the difference of two clamped bounds still fit in 32
      // bits.
      auto clamp = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
      };
      const int32_t l = shown(clamp(left), true), t = shown(clamp(top), false);
      out[count] = {a, index, l, t, shown(clamp(right), true) - l,
                    shown(clamp(bottom), false) - t};
    }
    ++count;
  }
  return count;
}

CellRef Page_MapAreaAtPoint(PageObject* p, CellRef map, int32_t x, int32_t y,
                            const ImageSizes* sizes) {
  if (!HasIndex(p) || map == 0) return 0;
  ToAreaSpace(p, sizes, &x, &y);
  for (CellRef a = FirstChild(p, map); a != 0; a = NextSibling(p, a)) {
    const MapArea* area = Page_MapAreaRecord(p, a);
    // The first area in list order that holds the point decides. If it has no_link set the answer
    // is 0 at once, so it hides the areas after it.
    if (Page_AreaContainsPoint(area, x, y)) return area->no_link ? 0 : a;
  }
  return 0;
}
