// The focus orders of a page.
#include "engine/focus_order.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>
#include <unordered_map>

#include "base/mem.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_timers.h"
#include "engine/viewport.h"
#include "engine/views.h"

namespace {

// Signed comparison of (y, x).
bool Smaller(const FocusOrderItem& a, const FocusOrderItem& b) {
  if (a.key_y != b.key_y) return a.key_y < b.key_y;
  return a.key_x < b.key_x;
}

}  // namespace

// Insertion sort whose ties come out reversed: an item with the same keys as one already placed
// goes in front of it. Two records A and B, both at (10, 5) and given in that order, end as B, A,
// so a stable library sort is no replacement. A count of 0 or 1 changes nothing.
void Page_SortPositionOrder(FocusOrderItem* items, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const FocusOrderItem item = items[i];
    // Walk from the end of the sorted part towards its front until an item
    // strictly smaller than this one; it goes right after that one.
    int32_t j = i;
    // Items that compare equal are shifted too, since the walk stops only at a strictly smaller
    // one.
    while (j > 0 && !Smaller(items[j - 1], item)) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

// Positive tab indexes move to the front in ascending order, and all others follow in the order
// they came in. Indexes 0, 3, -1, 1, 3 become 1, 3, 3, 0, -1. Both steps are stable, so items with
// equal indexes keep their incoming order.
void Page_SortTabIndexOrder(FocusOrderItem* items, int32_t count) {
  std::stable_partition(items, items + count,
                        [](const FocusOrderItem& item) { return item.tab_index > 0; });
  // With no plain item this is the end of the array and everything gets sorted; with no positive
  // index the sorted range is empty.
  const auto first_plain =
      std::find_if(items, items + count, [](const FocusOrderItem& item) { return item.tab_index <= 0; });
  std::stable_sort(items, first_plain, [](const FocusOrderItem& a, const FocusOrderItem& b) {
    return a.tab_index < b.tab_index;
  });
}

// ---- Orders over a page's element records ----

namespace {

constexpr int32_t kTabIndexSetting = ENG_SET_IMAGE_MAP_FOCUS;  // value 43: tab indexes go first
constexpr uint32_t kSetFocusPreference = 0x800;                // display flags B
constexpr int32_t kNoEnd = -1;

// Says which words one order uses, so that Link can write either order with the same code.
struct OrderLinks {
  int prev, next;   // record link words
  int first, last;  // order_ends words
};
constexpr OrderLinks kPrimary{PEL_PRIMARY_PREV, PEL_PRIMARY_NEXT, 0, 1};
constexpr OrderLinks kSecondary{PEL_SECONDARY_PREV, PEL_SECONDARY_NEXT, 2, 3};

// Falls back to the setting's built-in default while the page has no frame, or its frame no class
// or engine, so callers need no check of their own.
int32_t Setting(const PageObject* p, int32_t index) {
  const FrameRecord* f = p->frame;
  if (f != nullptr && f->frame_class != nullptr && f->frame_class->engine != nullptr)
    return int32_t(f->frame_class->engine->applied[index]);
  return kEngSettingInfo[index].default_value;
}
bool SetFocusOn(const PageObject* p) {
  return p->frame != nullptr && (p->frame->display.flags_b & kSetFocusPreference) != 0;
}

CellRef FirstRecord(const PageObject* p) {
  return p->page_records != 0 ? Coll_TreeLinks(&p->store, p->page_records)->first_child : 0;
}
CellRef NextRecord(const PageObject* p, CellRef r) {
  return Coll_TreeLinks(&p->store, r)->next;
}
// The first child is recognised before its previous link is read, so a backward walk ends there
// whatever that link holds.
CellRef PrevRecord(const PageObject* p, CellRef r) {
  if (Coll_TreeLinks(&p->store, p->page_records)->first_child == r) return 0;
  return Coll_TreeLinks(&p->store, r)->previous;
}

// Links items in the order given and stores the order's ends.
void Link(PageObject* p, const FocusOrderItem* items, int32_t count, const OrderLinks& links) {
  // Only the records passed in are written. A record left out keeps its old link words, which is
  // why Page_BuildFocusOrders zeroes them all beforehand. A count of 0 just empties the order's
  // ends.
  for (int32_t i = 0; i < count; ++i) {
    PageElementRecord* e = Page_ElementAt(p, CellRef(items[i].record));
    e->order[links.prev] = i > 0 ? CellRef(items[i - 1].record) : 0;
    e->order[links.next] = i + 1 < count ? CellRef(items[i + 1].record) : 0;
  }
  p->elements.order_ends[links.first] = count > 0 ? CellRef(items[0].record) : 0;
  p->elements.order_ends[links.last] = count > 0 ? CellRef(items[count - 1].record) : 0;
}

// The switch affects only the vertical key: start_y, or the top of the rectangle. The horizontal
// key is start_x in both cases.
FocusOrderItem ItemOf(const PageObject* p, CellRef r, bool start_point) {
  const PageElementRecord* e = Page_ElementAt(p, r);
  return FocusOrderItem{intptr_t(r), start_point ? e->start_y : e->rect.y, e->start_x,
                        e->tab_index};
}

// The area records right in front of an image record.
CellRef FirstAreaBefore(const PageObject* p, CellRef image) {
  // Walks back from the image until a record that is no area copy, and returns the copy farthest
  // to the front, or 0 when there is none. This depends on Page_BuildAreaRecords keeping an
  // image's copies in one unbroken run ending at the image; another image in between stops the
  // walk.
  CellRef first = 0;
  for (CellRef r = PrevRecord(p, image); r != 0; r = PrevRecord(p, r)) {
    const PageElementRecord* e = Page_ElementAt(p, r);
    if (e->kind != PAGE_RECORD_ELEMENT || !(e->flags & PEL_AREA_COPY)) break;
    first = r;
  }
  return first;
}

// Visits the render elements of the tree in document order until the
// visitor answers false.
template <typename Visit>
void ForEachElement(const RenderTree* t, Visit visit) {
  if (t->store.root == 0) return;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, t->store.root, 1);
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&walker, &t->store, &node, &edge);
    // The walk is over when it runs out of nodes or comes back to the root with edge 0.
    if (node == 0 || (node == t->store.root && edge == 0)) return;
    // Taking one edge number only means an element is visited once, not again when the walk leaves
    // it.
    if (edge != 1 || Box_Kind(t, node) != BOX_KIND_ELEMENT) continue;
    if (!visit(node)) return;
  }
}

// Follows the render tree instead of the record list. An image that is not focusable itself but
// has a usable map contributes its focusable area copies at its own place. Items beyond the
// capacity are dropped, and the number stored is returned.
int32_t DocumentOrder(PageObject* p, FocusOrderItem* items, int32_t capacity) {
  int32_t n = 0;
  ForEachElement(&p->frame->viewport.tree, [&](CellRef node) {
    const CellRef r = Page_RecordOfElement(p, node);
    if (r == 0) return true;
    const PageElementRecord* e = Page_ElementAt(p, r);
    if (Page_IsFocusable(e)) {
      if (n < capacity) items[n++] = ItemOf(p, r, false);
    } else if (Page_HasUsableMap(e)) {
      for (CellRef a = FirstAreaBefore(p, r); a != 0 && a != r; a = NextRecord(p, a)) {
        if (n < capacity && Page_IsFocusable(Page_ElementAt(p, a))) items[n++] = ItemOf(p, a, false);
      }
    }
    return true;
  });
  return n;
}

// The flag goes first: without a rectangle the record is not shown, and the second test is not
// made.
bool Shown(PageObject* p, CellRef r) {
  return !(Page_ElementAt(p, r)->flags & PEL_NO_RECT) && Page_IsFocusItemShown(p, r);
}

// Directions 0 and 1 go back and forward in the secondary order, 2 and 3 back and forward in the
// primary one.
CellRef Neighbour(const PageObject* p, CellRef r, int32_t direction) {
  static constexpr int kLink[4] = {PEL_SECONDARY_PREV, PEL_SECONDARY_NEXT, PEL_PRIMARY_PREV,
                                   PEL_PRIMARY_NEXT};
  return Page_ElementAt(p, r)->order[kLink[direction]];
}
// The end at which a walk in the direction starts: going back starts at the last item, going
// forward at the first. Direction 2, for example, reads word 1, the primary order's last item.
CellRef OrderEnd(const PageObject* p, int32_t direction) {
  static constexpr int kEnd[4] = {3, 2, 1, 0};
  return p->elements.order_ends[kEnd[direction]];
}

// Only a frame that holds its view's focus goes through Page_SetFocus. Any other frame just notes
// the record as focused.
void GiveFocus(PageObject* p, CellRef candidate) {
  FrameRecord* f = p->frame;
  if (f->view != nullptr && f->view->focus_frame == f) {
    Page_SetFocus(f->view, f, intptr_t(candidate), 0, 0, 0);
    return;
  }
  // Without this test, focusing the same record again would overwrite the previous focus with the
  // current one.
  if (f->focused_record != intptr_t(candidate)) {
    f->previous_focused_record = f->focused_record;
    f->focused_record = intptr_t(candidate);
  }
}

bool InView(PageObject* p, CellRef r) {
  return Page_IsFocusItemInView(p, r, 0, 0, nullptr) != 0;
}

}  // namespace

// Builds a position order from the record list and a document order from the render tree, and
// links one as primary and the other as secondary. Both are made from scratch, so a change to
// focusability, rectangles or tab indexes shows up only after another call.
void Page_BuildFocusOrders(PageObject* p) {
  p->flags &= ~uint32_t{PAGE_ORDERS_STALE};
  if (!(p->flags & PAGE_LISTS) || p->frame == nullptr) return;
  const int32_t tab_order = Setting(p, ENG_SET_FOCUS_BITS);
  const bool document_primary = (tab_order & TAB_ORDER_DOCUMENT_PRIMARY) != 0;
  int32_t capacity = 0;
  // Area copies are counted as well, so either order fits in the one array.
  for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) ++capacity;
  auto* items = static_cast<FocusOrderItem*>(
      Mem_Alloc(int32_t(sizeof(FocusOrderItem)) * (capacity > 0 ? capacity : 1)));
  if (items == nullptr) {
    // Marked stale again, so the next Page_AfterLayout that gets through its records tries once
    // more. The old links have not been touched at this point.
    p->flags |= PAGE_ORDERS_STALE;
    return;
  }
  // Records that stop being focusable drop out of both orders.
  for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) {
    PageElementRecord* e = Page_ElementAt(p, r);
    // Other kinds of record are left alone; only element records have their order words cleared.
    if (e->kind == PAGE_RECORD_ELEMENT) std::fill(std::begin(e->order), std::end(e->order), 0);
  }
  const OrderLinks& position_links = document_primary ? kSecondary : kPrimary;
  const OrderLinks& document_links = document_primary ? kPrimary : kSecondary;
  int32_t n = 0;
  // With neither bit of the mask set, only the position order is filled. With exactly
  // TAB_ORDER_DOCUMENT_PRIMARY only the document order is, and with any other combination both
  // are.
  if ((tab_order & 5) != TAB_ORDER_DOCUMENT_PRIMARY) {
    const bool start_point = (tab_order & TAB_ORDER_START_POINT) != 0;
    for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) {
      const PageElementRecord* e = Page_ElementAt(p, r);
      if (e->kind == PAGE_RECORD_ELEMENT && Page_IsFocusable(e)) items[n++] = ItemOf(p, r, start_point);
    }
    Page_SortPositionOrder(items, n);
  }
  // Called even when the order was not built: with n at 0 it clears the ends, so no walk can start
  // from an earlier build's records.
  Link(p, items, n, position_links);
  n = 0;
  if ((tab_order & 5) != 0) {
    n = DocumentOrder(p, items, capacity);
    // Tab indexes affect the document order only; the position order stays purely geometric.
    if (Setting(p, kTabIndexSetting) != 0) Page_SortTabIndexOrder(items, n);
  }
  Link(p, items, n, document_links);
  Mem_Free(items);
}

// Returns the next item that may take the focus, even if it lies outside the view: in_view only
// reports that, it does not filter. Both outputs are reset first, so they are zero whenever 0 is
// returned.
CellRef Page_NextFocusItemInView(PageObject* p, CellRef record, int32_t direction, int* in_view,
                                 Rect* out) {
  if (in_view != nullptr) *in_view = 0;
  if (out != nullptr) *out = Rect{};
  if (direction < 0 || direction > 3 || !(p->flags & PAGE_LISTS)) return 0;
  CellRef r;
  if (record != 0) {
    r = Neighbour(p, record, direction);
  } else {
    const Viewport* vp = Frm_GetViewport(p->frame);
    const Rect area{vp->scroll_x, vp->scroll_y, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
    // With no starting record, the walk skips ahead to the first Tab-focusable item whose
    // rectangle meets the visible area. If none does, r ends as 0 and so does the answer.
    for (r = OrderEnd(p, direction); r != 0; r = Neighbour(p, r, direction)) {
      const PageElementRecord* e = Page_ElementAt(p, r);
      if (Page_IsTabFocusable(e) && Rect_Intersect(&e->rect, &area, nullptr)) break;
    }
  }
  // The item found above is tested here as well, so it can still be passed over in favour of a
  // later one that need not meet the view.
  for (; r != 0; r = Neighbour(p, r, direction)) {
    if ((Page_ElementAt(p, r)->flags & PEL_SKIP_TAB) || !Shown(p, r)) continue;
    Rect rect{};
    const int seen = Page_IsFocusItemInView(p, r, 0, 0, &rect);
    if (in_view != nullptr) *in_view = seen;
    if (out != nullptr) *out = rect;
    return r;
  }
  return 0;
}

// Replaces the image's area copies and returns how many were made. The old ones are dropped before
// the map is looked up, so an image that lost its map name, or names a map that is not found, ends
// up with none.
int32_t Page_BuildAreaRecords(PageObject* p, CellRef image, const Rect* image_rect,
                              const ImageSizes* sizes) {
  if (!(p->flags & PAGE_LISTS) || image == 0) return 0;
  // Drop the old copies, remembering which areas held the focus.
  FrameRecord* f = p->frame;
  // The nodes are remembered instead of the records, because the records are removed below and the
  // new copies are different ones.
  intptr_t focused_node = 0, previous_node = 0;
  for (CellRef a = FirstAreaBefore(p, image); a != 0 && a != image;) {
    // Read before the removal, after which the links of this record can no longer be followed.
    const CellRef next = NextRecord(p, a);
    const PageElementRecord* e = Page_ElementAt(p, a);
    if (f != nullptr && f->focused_record == intptr_t(a)) focused_node = e->node;
    if (f != nullptr && f->previous_focused_record == intptr_t(a)) previous_node = e->node;
    Page_RemoveElementRecord(p, a);
    a = next;
  }
  const CellRef name = Page_FindChildRecord(p, image, 0, PNR_MAP_NAME);
  if (name == 0) return 0;
  const StrAtom map_name = reinterpret_cast<StrAtom>(Page_NodeRecordAt(p, name)->value);
  const CellRef map = Page_LookupNameAtom(p, map_name, NAME_MASK_MAP);
  if (map == 0) return 0;
  // When a natural size is unknown or below 1, both the natural and the shown size become 1, so
  // the coordinates on that axis are used unscaled.
  const int32_t natural_w = sizes->natural_width < 1 ? 1 : sizes->natural_width;
  const int32_t natural_h = sizes->natural_height < 1 ? 1 : sizes->natural_height;
  const int32_t shown_w = sizes->natural_width < 1 ? 1 : sizes->displayed_width;
  const int32_t shown_h = sizes->natural_height < 1 ? 1 : sizes->displayed_height;
  // Rounds to nearest, halves away from zero, in 64 bits so that the product cannot overflow.
  // Going from 200 to 100, 5 becomes (500 + 100) / 200 = 3. A nonzero value that would round to 0
  // becomes 1, so a thin area does not vanish: 1 going from 300 to 100 gives 1. Zero stays 0.
  auto scale = [](int32_t v, int32_t to, int32_t from) {
    const int64_t r = (int64_t(v) * to + (v >= 0 ? from / 2 : -from / 2)) / from;
    const int32_t out = int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
    return v != 0 && out == 0 ? 1 : out;
  };
  int32_t made = 0;
  for (CellRef a = Coll_TreeLinks(&p->store, map)->first_child; a != 0;
       a = Coll_TreeLinks(&p->store, a)->next) {
    const MapArea area = *Page_MapAreaRecord(p, a);
    const MapArea* full = Page_MapAreaRecord(p, a);
    const CellRef owner = Page_RecordOfElement(p, CellRef(area.element));
    // An area needs both a record of its own to copy from and a link; others get no copy.
    if (owner == 0 || !area.has_link) continue;
    Rect r{};
    switch (area.shape) {
      case AREA_DEFAULT:
        // Already in page coordinates, so the scaling and offset below are left out for this
        // shape.
        r = *image_rect;
        break;
      case AREA_RECT:
        // Left, top, right and bottom become an origin and a size: 10, 20, 50, 80 gives a 40 by 60
        // rectangle at (10, 20).
        r = Rect{full->coords[0], full->coords[1], full->coords[2] - full->coords[0],
                 full->coords[3] - full->coords[1]};
        break;
      case AREA_CIRCLE:
        // The square around the circle, from its centre and radius: 100, 50, 20 gives a 40 by 40
        // square at (80, 30).
        r = Rect{full->coords[0] - full->coords[2], full->coords[1] - full->coords[2],
                 2 * full->coords[2], 2 * full->coords[2]};
        break;
      default: {
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        // Takes the bounds of the points in x, y pairs; an odd coordinate left at the end is
        // ignored.
        for (int32_t i = 0; i + 1 < full->count; i += 2) {
          x0 = std::min(x0, full->coords[i]);
          x1 = std::max(x1, full->coords[i]);
          y0 = std::min(y0, full->coords[i + 1]);
          y1 = std::max(y1, full->coords[i + 1]);
        }
        r = Rect{x0, y0, x1 - x0, y1 - y0};
        break;
      }
    }
    if (area.shape != AREA_DEFAULT) {
      // Origin and size are scaled separately, then moved to the image's place. With a natural
      // width of 200 shown at 100 and the image at x 300, an area at x 50 with width 60 lands at
      // 325 with width 30.
      r = Rect{scale(r.x, shown_w, natural_w), scale(r.y, shown_h, natural_h),
               scale(r.width, shown_w, natural_w), scale(r.height, shown_h, natural_h)};
      Rect_Offset(&r, image_rect->x, image_rect->y);
    }
    if (Rect_IsEmpty(&r)) continue;
    // Copied by value, because its fields are still needed after the new record has been created.
    const PageElementRecord source = *Page_ElementAt(p, owner);
    const uint32_t flags = PEL_LINK | PEL_AREA_COPY |
                           ((p->flags & PAGE_NOT_FOCUSABLE) ? PEL_UNFOCUSABLE : 0u);
    const CellRef copy = Page_NewElementRecord(p, source.box, source.node, flags);
    // A failed allocation ends the loop but keeps the copies already made, and the count returned
    // covers those.
    if (copy == 0) break;
    Coll_TreeDetach(&p->store, copy);
    // Inserting directly in front of the image each time keeps the copies in map order and in the
    // unbroken run that FirstAreaBefore and Page_GetNodePositions walk over.
    Coll_TreeInsertBefore(&p->store, p->page_records, image, copy);
    PageElementRecord* e = Page_ElementAt(p, copy);
    e->shortcut = source.shortcut;
    e->tab_index = source.tab_index;
    e->rect = r;
    e->start_x = r.x;
    // An area has no text baseline, so its bottom edge serves as the start point, as it does for
    // links without one.
    e->start_y = r.y + r.height;
    // Focus held by a dropped copy passes to the new copy of the same node, so rebuilding the
    // areas does not lose it.
    if (f != nullptr && focused_node != 0 && source.node == focused_node)
      f->focused_record = intptr_t(copy);
    if (f != nullptr && previous_node != 0 && source.node == previous_node)
      f->previous_focused_record = intptr_t(copy);
    ++made;
  }
  return made;
}

// Measures one record again. The result is 1 when it was updated, 0 when there was nothing to do,
// and -2 when a link's geometry could not be found yet. A link gets a new rectangle and start
// point, while an image with a map gets new area copies.
int32_t Page_UpdateElementRecord(PageObject* p, CellRef record) {
  FrameRecord* f = p->frame;
  if (f == nullptr) return 0;
  const RenderTree* t = &f->viewport.tree;
  PageElementRecord* e = Page_ElementAt(p, record);
  if (e->kind != PAGE_RECORD_ELEMENT || e->box == 0) return 0;
  GeometryResult g;
  int32_t result = 0;
  if ((e->flags & PEL_LINK) && !(e->flags & PEL_AREA_COPY)) {
    // The link leaves both orders here, so Page_BuildFocusOrders has to run afterwards;
    // Page_AfterLayout sees to that once it has gone through all records.
    std::fill(std::begin(e->order), std::end(e->order), 0);
    if (Page_BoxGeometry(t, e->box, (e->flags & PEL_OWN_BOX) != 0, &g) < 0) {
      // Keeps Shown from offering the record while it has no usable rectangle.
      Page_ElementAt(p, record)->flags |= PEL_NO_RECT;
      return -2;
    }
    e = Page_ElementAt(p, record);
    uint32_t flags = e->flags & ~uint32_t{PEL_NO_RECT};
    if (Rect_IsEmpty(&g.rect)) flags |= PEL_NO_RECT;
    // The geometry's findings are kept once seen.
    if (g.flags & GEOMETRY_IMAGE) flags |= PEL_GEOMETRY_1;
    if (g.flags & GEOMETRY_CONTROL) flags |= PEL_HAS_CONTROL;
    if (g.flags & GEOMETRY_VIEW) flags |= PEL_HAS_FRAME;
    if (g.flags & GEOMETRY_OBJECT) flags |= PEL_HAS_OBJECT;
    e->flags = flags;
    PageElementState& s = p->elements;
    // The record the focus is to return to has just been measured. It is given up if it came out
    // empty, or if something else has the focus and this record's rectangle was not wholly
    // visible; otherwise a scroll to its new place is requested.
    if (s.restore_candidate == record && s.restore_position < 0) {
      Viewport* vp = Frm_GetViewport(f);
      const Rect visible{vp->scroll_x, vp->scroll_y, Page_ViewportWidth(vp),
                         Page_ViewportHeight(vp)};
      if (Rect_IsEmpty(&g.rect) ||
          (f->focused_record != 0 && !Rect_ContainsRect(&visible, &e->rect))) {
        s.restore_candidate = 0;
      } else {
        Page_SetPendingScrollToRect(vp, &g.rect);
      }
    }
    // The new rectangle is stored only now, since the visibility test above reads the one from the
    // previous update.
    e = Page_ElementAt(p, record);
    e->rect = g.rect;
    e->start_x = g.first_left == kGeometryUnset ? 0 : g.first_left;
    // Without a baseline the bottom edge stands in: y 40 and height 20 give 60.
    e->start_y = g.baseline == INT32_MAX ? g.rect.y + g.rect.height : g.baseline;
    result = 1;
  } else if (Page_HasUsableMap(e) && !(e->flags & PEL_AREA_COPY)) {
    const CellRef box = Page_ElementContentBox(t, e->box);
    Rect placed;
    int fixed = 0;
    if (box == 0 || !Page_PlaceBox(t, box, &placed, &fixed)) return 0;
    // Page_BoxGeometry was not called on this path, so the flags must be set here for the common
    // ending below.
    g.flags = fixed ? GEOMETRY_FIXED : 0u;
    // The natural size starts as -1, which Page_BuildAreaRecords treats as unscaled if no real
    // size is filled in.
    ImageSizes sizes{-1, -1, placed.width, placed.height};
    Page_GetImageSizes(f, e->box, &sizes);
    Page_BuildAreaRecords(p, record, &placed, &sizes);
    // The image's origin, for moving its areas along without a new layout.
    Page_ElementAt(p, record)->rect = placed;
    result = 1;
  } else {
    return 0;
  }
  e = Page_ElementAt(p, record);
  // Unlike the findings kept above, this flag follows the latest measurement both ways.
  if (g.flags & GEOMETRY_FIXED) {
    e->flags |= PEL_VIEWPORT_FIXED;
  } else {
    e->flags &= ~uint32_t{PEL_VIEWPORT_FIXED};
  }
  return result;
}

// Brings rectangles up to date without rebuilding the orders or making area records. A record
// whose geometry cannot be found keeps its old rectangle.
void Page_UpdateRecordRects(PageObject* p) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0 || p->frame == nullptr) return;
  const RenderTree* t = &p->frame->viewport.tree;
  for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) {
    PageElementRecord* e = Page_ElementAt(p, r);
    // Area copies are skipped because they move together with their image below.
    if (e->kind != PAGE_RECORD_ELEMENT || e->box == 0 || (e->flags & PEL_AREA_COPY)) continue;
    bool fixed = false;
    if (e->flags & PEL_LINK) {
      GeometryResult g;
      if (Page_BoxGeometry(t, e->box, (e->flags & PEL_OWN_BOX) != 0, &g) < 0) continue;
      e = Page_ElementAt(p, r);
      e->rect = g.rect;
      e->start_x = g.first_left == kGeometryUnset ? 0 : g.first_left;
      e->start_y = g.baseline == INT32_MAX ? g.rect.y + g.rect.height : g.baseline;
      fixed = (g.flags & GEOMETRY_FIXED) != 0;
    } else if (Page_HasUsableMap(e)) {
      const CellRef box = Page_ElementContentBox(t, e->box);
      Rect placed;
      int in_fixed = 0;
      if (box == 0 || !Page_PlaceBox(t, box, &placed, &in_fixed)) continue;
      // Only the movement is applied: an image that went from x 100 to 120 shifts itself and its
      // areas by 20. A change of size is not picked up here.
      Page_OffsetElementRecord(p, r, placed.x - e->rect.x, placed.y - e->rect.y);
      fixed = in_fixed != 0;
    } else {
      continue;
    }
    e = Page_ElementAt(p, r);
    if (fixed) {
      e->flags |= PEL_VIEWPORT_FIXED;
    } else {
      e->flags &= ~uint32_t{PEL_VIEWPORT_FIXED};
    }
  }
}

namespace {

// The boxes formatting did not move since the last update: those wholly
// before the place where its walks began (outside that place's ancestors,
// which grow as the walk goes on). A box is placed against that place by
// the sibling, below their common ancestor, that holds it.
class UnmovedBoxes {
 public:
  // Collects the place and its ancestors up to the root, along with every sibling in front of any
  // of them. The place must not be 0, since Holds counts on a chain that is not empty. The lists
  // are shared by all instances, so building a second one invalidates the first.
  UnmovedBoxes(const RenderTree* t, CellRef from) : t_(t) {
    chain_.clear();
    earlier_.clear();
    for (CellRef at = from; at != 0; at = Coll_TreeLinks(&t->store, at)->parent) {
      chain_.push_back(at);
      for (CellRef s = Coll_TreePrevSibling(&t->store, at); s != 0;
           s = Coll_TreePrevSibling(&t->store, s))
        earlier_.push_back(s);
    }
    // Sorted by reference value, not by position, for the binary search in Holds.
    std::sort(earlier_.begin(), earlier_.end());
  }
  // True when the box lies in a subtree that ends before the place. If the place is inside B, a
  // box inside an earlier sibling A climbs to their parent with `below` at A, which is in the
  // list. A box in a later sibling meets there too, but its `below` is not in the list.
  bool Holds(CellRef box) const {
    // Up to the depth of the place, then up both ways to where they meet.
    const TreeStore* store = &t_->store;
    size_t depth = 0;
    for (CellRef at = Coll_TreeLinks(store, box)->parent; at != 0; at = Coll_TreeLinks(store, at)->parent)
      ++depth;
    const size_t from_depth = chain_.size() - 1;
    CellRef at = box, below = 0;
    for (; depth > from_depth; --depth) {
      below = at;
      at = Coll_TreeLinks(store, at)->parent;
    }
    // chain_[0] is the deepest entry, so the index starts at the difference in depth: for a place
    // at depth 3 and a box at depth 1, comparison starts at chain_[2].
    for (size_t i = from_depth - depth; i < chain_.size(); ++i) {
      // `below` is still 0 when the box is the place itself or one of its ancestors, and those may
      // have changed.
      if (at == chain_[i]) return below != 0 && std::binary_search(earlier_.begin(), earlier_.end(), below);
      below = at;
      at = Coll_TreeLinks(store, at)->parent;
    }
    return false;
  }

 private:
  const RenderTree* t_;
  // Kept from pass to pass: a long page's lists are not made afresh each time.
  static std::vector<CellRef> chain_, earlier_;
};
std::vector<CellRef> UnmovedBoxes::chain_, UnmovedBoxes::earlier_;

// A link record whose rectangle the last update found and whose boxes all
// lie among the unmoved ones: an inline element whose end box is there, or
// a block that is. Its geometry would come out as it stands.
bool KeepsGeometry(PageObject* p, const RenderTree* t, CellRef r, const UnmovedBoxes& unmoved) {
  // The restore candidate is excluded even if unmoved, because Page_UpdateElementRecord also
  // decides about scrolling to it.
  const PageElementRecord* e = Page_ElementAt(p, r);
  if (e->kind != PAGE_RECORD_ELEMENT || e->box == 0 ||
      !(e->record_flags & PEL_RECORD_RECT_CURRENT) ||
      (e->flags & (PEL_LINK | PEL_AREA_COPY | PEL_NO_RECT)) != PEL_LINK ||
      p->elements.restore_candidate == r)
    return false;
  const CellRef box = Page_ElementContentBox(t, e->box);
  if (box == 0) return false;
  CellRef last = 0;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_INLINE_BOX:
      // The end box comes last in the element, so if it lies before the place, so does everything
      // in front of it.
      last = Box_GetRef(t, box, INLINE_END);
      if (last == 0 || Box_Kind(t, last) != BOX_KIND_INLINE_END) return false;
      break;
    case BOX_KIND_BLOCK:
      last = box;
      break;
    default:
      // Other kinds of box are measured again each time.
      return false;
  }
  return unmoved.Holds(last);
}

void SetRectCurrent(PageObject* p, CellRef r, bool current) {
  PageElementRecord* e = Page_ElementAt(p, r);
  if (e->kind != PAGE_RECORD_ELEMENT) return;
  if (current) {
    e->record_flags |= PEL_RECORD_RECT_CURRENT;
  } else {
    // The complement is computed as an int, hence the cast back to the width of the field.
    e->record_flags &= uint16_t(~PEL_RECORD_RECT_CURRENT);
  }
}

}  // namespace

// Goes through the records after a layout pass, measures those that may have moved and then
// relinks the orders. If a link cannot be measured yet, it stops there and leaves the rest to a
// later pass.
void Page_AfterLayout(PageObject* p) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0) return;
  // Formatting tells where its walks began since the last update: records
  // wholly before that keep their rectangles. Without such a place (another
  // layer walked, a full pass, nothing noted) every record is found again,
  // and so with marquees, whose content moves between passes.
  RenderTree* t = p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
  std::optional<UnmovedBoxes> unmoved;
  if (t != nullptr) {
    if (!t->walkedWhole && t->walkedFrom != 0 && t->store.root != 0 && !Page_HasMarquees(p))
      unmoved.emplace(t, t->walkedFrom);
    // The notes are used up here even if the loop below stops early, so that the next pass notes
    // its own starting place.
    t->walkedFrom = 0;
    t->walkedFromEdge = 0;
    t->walkedWhole = 0;
  }
  bool updated = false;
  CellRef r = FirstRecord(p);
  while (r != 0) {
    // Area records are made in front of their images: step on first.
    const CellRef next = NextRecord(p, r);
    if (unmoved && KeepsGeometry(p, t, r, *unmoved)) {
      PageElementRecord* e = Page_ElementAt(p, r);
      // Does what an update would have done to the link words; the rebuild at the end fills them
      // in again.
      std::fill(std::begin(e->order), std::end(e->order), 0);
      updated = true;
      r = next;
      continue;
    }
    const PageElementRecord* e = Page_ElementAt(p, r);
    // Only links may be marked current, since KeepsGeometry can skip nothing else.
    const bool link = e->kind == PAGE_RECORD_ELEMENT && (e->flags & PEL_LINK) &&
                      !(e->flags & PEL_AREA_COPY);
    const int32_t result = Page_UpdateElementRecord(p, r);
    if (result < 0) {
      // Layout has not got this far: the orders stay, and the records from
      // here on are found again next time.
      for (CellRef rest = r; rest != 0; rest = NextRecord(p, rest)) SetRectCurrent(p, rest, false);
      return;
    }
    SetRectCurrent(p, r, link && result > 0);
    if (result > 0) updated = true;
    r = next;
  }
  // The stale flag forces a rebuild even when no record was updated, for instance after an
  // allocation failed.
  if (updated || (p->flags & PAGE_ORDERS_STALE)) Page_BuildFocusOrders(p);
}

// Moves a record and its start point, and for an image with a map also the area copies in front of
// it. Sizes and orders stay as they are.
void Page_OffsetElementRecord(PageObject* p, CellRef record, int32_t dx, int32_t dy) {
  PageElementRecord* e = Page_ElementAt(p, record);
  if (e->kind != PAGE_RECORD_ELEMENT) return;
  Rect_Offset(&e->rect, dx, dy);
  e->start_x += dx;
  e->start_y += dy;
  if (!Page_HasUsableMap(e)) return;
  for (CellRef a = FirstAreaBefore(p, record); a != 0 && a != record; a = NextRecord(p, a)) {
    PageElementRecord* area = Page_ElementAt(p, a);
    Rect_Offset(&area->rect, dx, dy);
    area->start_x += dx;
    area->start_y += dy;
  }
}

CellRef Page_FirstTabIndexRecord(PageObject* p) {
  CellRef best = 0;
  int32_t lowest = INT32_MAX;
  for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) {
    const PageElementRecord* e = Page_ElementAt(p, r);
    if (e->kind != PAGE_RECORD_ELEMENT || e->tab_index <= 0 || !Page_IsTabFocusable(e) ||
        !Shown(p, r))
      continue;
    // The strict comparison lets the first record in list order win among equal tab indexes.
    if (e->tab_index < lowest) {
      lowest = e->tab_index;
      best = r;
    }
  }
  return best;
}

// Looks for a first item by tab index, then by position in the primary order, and focuses it only
// if it is in view. It never scrolls to reach one. The page must have a frame.
void Page_ChooseInitialFocus(PageObject* p) {
  FrameRecord* f = p->frame;
  const int32_t tab_order = Setting(p, ENG_SET_FOCUS_BITS);
  CellRef candidate = 0;
  if (Setting(p, kTabIndexSetting) != 0 && (tab_order & TAB_ORDER_DOCUMENT_PRIMARY)) {
    const CellRef start =
        CellRef(f->focused_record != 0 ? f->focused_record : f->previous_focused_record);
    // Continues from the last focused record only while the tab indexes stay positive. If the
    // start or its successor has none, the choice falls to the first suitable item of the primary
    // order below.
    if (start != 0 && Page_ElementAt(p, start)->tab_index > 0) {
      const CellRef next = Page_NextFocusItemInView(p, start, FOCUS_PRIMARY_FORWARD, nullptr, nullptr);
      if (next != 0 && Page_ElementAt(p, next)->tab_index > 0) candidate = next;
    } else if (start == 0) {
      candidate = Page_FirstTabIndexRecord(p);
    }
  }
  if (candidate == 0) candidate = Page_NextFocusItemInView(p, 0, FOCUS_PRIMARY_FORWARD, nullptr, nullptr);
  if (candidate == 0 || !InView(p, candidate)) return;
  // The frame's previous focus was also the record waiting to be restored; dropping it keeps a
  // later restore from undoing the choice made here.
  if (f->previous_focused_record == intptr_t(p->elements.restore_candidate))
    p->elements.restore_candidate = 0;
  GiveFocus(p, candidate);
}

// Decides where the focus goes once the page can take it: an existing focus stays, then comes the
// restore candidate, then the pending position, and last, under the preference, a fresh choice.
void Page_RestoreFocus(PageObject* p) {
  FrameRecord* f = p->frame;
  if (f == nullptr || !(p->flags & PAGE_LISTS)) return;
  Viewport* vp = Frm_GetViewport(f);
  const bool set_focus = SetFocusOn(p);
  // This comes first so that a focus out of view is cleared before the test below would keep it.
  if (set_focus && f->focused_record != 0 && !InView(p, CellRef(f->focused_record)) &&
      f->view != nullptr)
    Page_SetFocus(f->view, f, 0, 0, 0, 0);
  if (f->focused_record != 0) {
    vp->pending_focus = kNoEnd;
    return;
  }
  CellRef candidate = p->elements.restore_candidate;
  if (candidate == 0 && vp->pending_focus >= 0) candidate = Page_ElementRecordAt(p, vp->pending_focus);
  // Under the preference, a candidate out of view is given up instead of being scrolled to, which
  // leaves room for the fresh choice at the end.
  if (candidate != 0 && set_focus && !InView(p, candidate)) candidate = 0;
  // Both waiting positions are cleared whether or not a candidate was found, so the restore is
  // tried once only.
  p->elements.restore_position = kNoEnd;
  vp->pending_focus = kNoEnd;
  if (candidate != 0) {
    GiveFocus(p, candidate);
  } else if (set_focus && f->focused_record == 0) {
    Page_ChooseInitialFocus(p);
  }
}

namespace {

// The numbers around one element record's node (see Page_GetNodePositions).
void NodePositions(PageObject* p, CellRef record, int32_t* before, int32_t* after) {
  *before = *after = -1;
  // A node with its own number gives that number for both results. Otherwise the render tree is
  // searched for the nearest numbered elements on either side: with 4 and 7 in front and 9 behind,
  // the result is 7 and 9.
  const PageElementRecord* e = Page_ElementAt(p, record);
  const int32_t own = Page_NodeSequence(p, e->node);
  if (own >= 0) {
    *before = *after = own;
    return;
  }
  const CellRef start = e->box;
  if (start == 0 || p->frame == nullptr) return;
  const RenderTree* t = &p->frame->viewport.tree;
  // The nodes of the render elements the page knows, by render element.
  std::unordered_map<CellRef, intptr_t> nodes;
  for (CellRef r = FirstRecord(p); r != 0; r = NextRecord(p, r)) {
    const PageElementRecord* rec = Page_ElementAt(p, r);
    // Area copies carry the box of the record they were copied from, so they would add nothing but
    // duplicates.
    if (rec->kind == PAGE_RECORD_ELEMENT && rec->box != 0 && !(rec->flags & PEL_AREA_COPY))
      nodes.emplace(rec->box, rec->node);
  }
  bool passed = false;
  ForEachElement(t, [&](CellRef node) {
    if (node == start) {
      passed = true;
      return true;
    }
    const auto found = nodes.find(node);
    if (found == nodes.end()) return true;
    const int32_t number = Page_NodeSequence(p, found->second);
    if (number < 0) return true;
    // Until the start is reached, each number replaces the one before it, which leaves the
    // nearest; behind it, the first number found ends the walk.
    if (!passed) {
      *before = number;
      return true;
    }
    *after = number;
    return false;
  });
  // With a number behind but none in front, the position counts as following 0. In the opposite
  // case `after` stays -1.
  if (*before < 0 && *after >= 0) *before = 0;
}

}  // namespace

// The image results are filled for area copies only and stay -1 for other records, as all four do
// when there is no record or it is not an element.
void Page_GetNodePositions(PageObject* p, CellRef record, int32_t* before, int32_t* after,
                           int32_t* image_before, int32_t* image_after) {
  *before = *after = *image_before = *image_after = -1;
  if (record == 0 || !(p->flags & PAGE_LISTS)) return;
  if (Page_ElementAt(p, record)->kind != PAGE_RECORD_ELEMENT) return;
  NodePositions(p, record, before, after);
  if (!(Page_ElementAt(p, record)->flags & PEL_AREA_COPY)) return;
  // The image's record follows the run of its area copies.
  CellRef image = record;
  // Steps over the remaining copies in the run, the given one included, to reach the image.
  while (image != 0) {
    const PageElementRecord* e = Page_ElementAt(p, image);
    if (e->kind != PAGE_RECORD_ELEMENT || !(e->flags & PEL_AREA_COPY)) break;
    image = Coll_TreeLinks(&p->store, image)->next;
  }
  if (image != 0 && Page_ElementAt(p, image)->kind == PAGE_RECORD_ELEMENT)
    NodePositions(p, image, image_before, image_after);
}
