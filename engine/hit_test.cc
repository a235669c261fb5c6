// The shell's hit test.
#include "engine/hit_test.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/focus_items.h"
#include "engine/frame_services.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "engine/viewport.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"

namespace {

PageHitHooks g_hooks;
PageBoxOffsetsFn g_box_offsets = nullptr;

constexpr int32_t kGroupFixed = 3;  // group type of boxes fixed to the viewport
constexpr int32_t kMarqueeClass = 37, kPositionedMarqueeClass = 38;  // layout classes
constexpr int32_t kCellClass = 18;
constexpr int32_t kInlineClass = 7;
constexpr uint32_t kKindRow = 15;  // a table row: its cells are its children
constexpr int kCellRowSpan = 1, kCellColumnSpan = 2;
// A table cell's position and size words, as table layout writes them.
constexpr int kCellX = 7, kCellY = 8, kCellWidth = 9, kCellHeight = 10;

// Focusable: a link-like record with a rectangle, reachable by keys.
constexpr uint32_t kFocusMask = PEL_LINK | PEL_NO_RECT | PEL_SKIP_TAB | PEL_UNFOCUSABLE | PEL_PENDING;
constexpr uint32_t kLinkBits = PEL_STATE_LINK | PEL_STATE_VISITED;

CellRef FirstChild(const PageObject* p, CellRef parent) {
  return Coll_TreeLinks(&p->store, parent)->first_child;
}
CellRef Next(const PageObject* p, CellRef node) {
  return Coll_TreeLinks(&p->store, node)->next;
}

bool HoldsViewFocus(const FrameRecord* f) {
  return f->view != nullptr && f->view->focus_frame == f;
}

void MarkFocused(FrameRecord* f, HitTestInfo* info) {
  if (info->focus_record != 0 && HoldsViewFocus(f) && f->focused_record == info->focus_record) {
    info->flags |= HIT_FOCUSED;
    info->focused = 1;
  }
}

void FillByBox(FrameRecord* f, const PageHitBox* box, HitTestInfo* info) {
  switch (box->content_kind) {
    case HIT_BOX_CHILD_VIEW:
      info->flags |= HIT_KIND_CHILD_VIEW;
      info->kind_a = box->kind_a;
      break;
    case HIT_BOX_CELL:
      info->flags |= HIT_KIND_CELL;
      break;
    case HIT_BOX_IMAGE:
    case HIT_BOX_OBJECT:
      info->flags |= box->content_kind == HIT_BOX_IMAGE ? HIT_KIND_IMAGE : HIT_KIND_OBJECT;
      info->kind_a = box->kind_a;
      info->kind_b = box->kind_b;
      if (f->viewport.tree.flags & RT_ELEMENT_TARGETS_OFF) info->focus_record = box->focus_record;
      if (box->image_url != nullptr) {
        info->image_url = box->image_url;
        info->image_url_text = reinterpret_cast<intptr_t>(Str_AtomText(box->image_url));
      }
      break;
    case HIT_BOX_CONTROL:
      info->flags |= HIT_KIND_CONTROL;
      info->kind_a = box->kind_a;
      info->kind_b = box->kind_b;
      break;
    default:
      info->flags |= HIT_KIND_BOX;
      break;
  }
  MarkFocused(f, info);
}

// The server-side map query of an ISMAP image inside a link: only for a
// link whose element record carries the link state.
StrAtom IsmapUrl(FrameRecord* f, CellRef server_map, const PageHitBox* box) {
  PageObject* p = &f->page;
  const CellRef link = CellRef(Page_NodeRecordAt(p, server_map)->value);
  if (link == 0) return nullptr;
  const CellRef owner = Coll_TreeLinks(&p->store, link)->parent;
  if (owner == 0 || !(Page_ElementAt(p, owner)->flags & kLinkBits)) return nullptr;
  StrAtom url = nullptr;
  if (!Page_GetLinkRecordUrl(p, link, &url)) return nullptr;
  int32_t x = box->local_x, y = box->local_y;
  Page_ScalePointToImage(f, &box->image, &x, &y);
  return Page_BuildIsmapQuery(url, x, y);
}

// The linked area of the image's client-side map under the box's point:
// its element, with the image's page record; 0 when the box is no image
// using a map or the point hits no linked area.
CellRef MapAreaTarget(FrameRecord* f, const PageHitBox* box, CellRef* image_record) {
  PageObject* p = &f->page;
  *image_record = 0;
  if (box->content_kind != HIT_BOX_IMAGE || box->element == 0) return 0;
  const CellRef image = Page_RecordOfElement(p, box->element);
  if (image == 0 || !(Page_ElementAt(p, image)->flags & PEL_USES_MAP)) return 0;
  const CellRef name = Page_FindChildRecord(p, image, 0, PNR_MAP_NAME);
  if (name == 0) return 0;
  const CellRef map = Page_LookupNameAtom(
      p, reinterpret_cast<StrAtom>(Page_NodeRecordAt(p, name)->value), NAME_MASK_MAP);
  if (map == 0) return 0;
  const ImageSizes* sizes = box->image.natural_width > 0 ? &box->image : nullptr;
  const CellRef area = Page_MapAreaAtPoint(p, map, box->local_x, box->local_y, sizes);
  if (area == 0 || !Page_MapAreaRecord(p, area)->has_link) return 0;
  *image_record = image;
  return CellRef(Page_MapAreaRecord(p, area)->element);
}

// The area copy made for an AREA node in front of the image's record.
CellRef AreaCopyOf(const PageObject* p, CellRef image_record, intptr_t node) {
  const CellRef first = FirstChild(p, p->page_records);
  for (CellRef a = image_record; a != 0 && a != first;) {
    a = Coll_TreeLinks(&p->store, a)->previous;
    const PageElementRecord* copy = Page_ElementAt(p, a);
    if (copy->kind != PAGE_RECORD_ELEMENT || !(copy->flags & PEL_AREA_COPY)) break;
    if (copy->node == node) return a;
  }
  return 0;
}

void FillLink(FrameRecord* f, const PageHitBox* box, HitTestInfo* info) {
  PageObject* p = &f->page;
  if (!(p->flags & PAGE_LISTS)) return;
  const RenderTree* t = &f->viewport.tree;
  CellRef link_element = 0;
  CellRef image_record = 0;
  const CellRef area_element = MapAreaTarget(f, box, &image_record);
  const CellRef start = area_element != 0 ? area_element : box->element;
  for (CellRef e = start; e != 0 && Box_Kind(t, e) == BOX_KIND_ELEMENT;
       e = Coll_TreeLinks(&t->store, e)->parent) {
    const CellRef r = Page_RecordOfElement(p, e);
    if (r == 0) continue;
    const uint32_t flags = Page_ElementAt(p, r)->flags;
    // An AREA has no rectangle of its own: the image's copy carries it.
    const uint32_t mask = e == area_element && (flags & PEL_AREA) ? kFocusMask & ~PEL_NO_RECT
                                                                  : kFocusMask;
    if ((flags & mask) == PEL_LINK) {
      if (flags & kLinkBits) {
        info->flags |= HIT_LINK;
        link_element = e;
      }
      info->focus_record = intptr_t(r);
      if (e == area_element && (flags & PEL_AREA)) {
        // The image's own copy of the area takes the focus.
        const CellRef copy = AreaCopyOf(p, image_record, Page_ElementAt(p, r)->node);
        if (copy != 0) info->focus_record = intptr_t(copy);
      }
      MarkFocused(f, info);
    }
    bool done = false;
    for (CellRef c = FirstChild(p, r); c != 0 && !done; c = Next(p, c)) {
      const PageNodeRecord* n = Page_NodeRecordAt(p, c);
      if (n->record_flags & PNR_REMOVED) continue;
      if (info->focus_record != 0 && n->kind == PNR_LINK) {
        StrAtom url = nullptr;
        if (Page_GetLinkRecordUrl(p, c, &url)) info->url = url;
        done = true;
      } else if (info->focus_record == 0 && info->image_url != nullptr &&
                 n->kind == PNR_SERVER_MAP) {
        StrAtom query = IsmapUrl(f, c, box);
        if (query != nullptr) {
          info->url = query;
          info->flags |= HIT_QUERY_URL | HIT_OWNED_URL;
        }
        done = true;
      }
    }
    if (done) break;
  }
  if (!(info->flags & HIT_LINK)) return;
  if (info->url == nullptr) {
    info->url = Str_AtomFromCStr("");
    if (info->url != nullptr) info->flags |= HIT_OWNED_URL;
  }
  if (g_hooks.link_text != nullptr && link_element != 0)
    info->link_text = g_hooks.link_text(f, link_element);
}

// Replaced content kinds (the boxes inside an element's mark) and the
// accumulator bit each sets.
constexpr uint32_t kKindChildView = 7, kKindFormControl = 24, kKindObject = 25;
uint32_t ContentBit(uint32_t kind) {
  switch (kind) {
    case kKindChildView:
      return GEOMETRY_VIEW;
    case BOX_KIND_INLINE_OBJECT:
      return GEOMETRY_IMAGE;
    case kKindFormControl:
      return GEOMETRY_CONTROL;
    case kKindObject:
      return GEOMETRY_OBJECT;
    default:
      return 0;
  }
}

// Inline start and end box words (kinds 30 and 31) beside the named ones:
// the outer edge width of their side, a height layout may give them, the
// start's right edge on its line (unset until placed) and the end's left
// edge on its line (unset until placed).
constexpr int kInlineEdgeWidth = 4, kInlineHeight = 5, kInlineRightEdge = 7, kEndLeftEdge = 6;

// The height of an inline element's box on a line: the one layout gave it,
// else its text with paddings and borders.
int32_t InlineHeight(const RenderTree* t, CellRef box) {
  const int32_t height = Box_GetI32(t, box, kInlineHeight);
  const CellRef mark = Box_GetRef(t, box, INLINE_FLOW);
  if (height > 0 || mark == 0 || Box_Kind(t, mark) != BOX_KIND_FLOW) return std::max(height, 0);
  const int32_t* s = Box_GetStyle2(const_cast<RenderTree*>(t), mark)->value;
  return std::max(s[S2_ASCENT] + s[S2_DESCENT] + s[S2_PADDING_TOP] + s[S2_PADDING_BOTTOM] +
                      s[S2_BORDER_TOP] + s[S2_BORDER_BOTTOM],
                  0);
}

// An inline element's start box on its line (from its left edge to the
// right edge the element reaches there), or its end box (from the left edge
// it has on its line to its own right edge); relative to the container.
// False until line formatting has placed the box.
bool InlineEdgeRect(const RenderTree* t, CellRef box, Rect* r) {
  const int32_t x = Box_GetI32(t, box, OBJ_X);
  const int32_t y = Box_GetI32(t, box, OBJ_Y);
  const int64_t edge = Box_GetI32(t, box, kInlineEdgeWidth);
  int64_t left = x, right = x + edge;
  if (Box_Kind(t, box) == BOX_KIND_INLINE_BOX) {
    const int32_t reach = Box_GetI32(t, box, kInlineRightEdge);
    if (reach == BOX_LOWEST) return false;
    if (Box_GetRef(t, box, INLINE_END) != 0) right = reach;
  } else {
    const int32_t start = Box_GetI32(t, box, kEndLeftEdge);
    if (start == BOX_HIGHEST) return false;
    if (start != BOX_LOWEST) left = start;
  }
  *r = Rect{int32_t(left), y, int32_t(std::clamp<int64_t>(right - left, 0, INT32_MAX)),
            InlineHeight(t, box)};
  return true;
}

// Own position and size of the boxes geometry knows; false for others.
bool OwnRect(const RenderTree* t, CellRef box, Rect* r, uint32_t* seen) {
  const uint32_t kind = Box_Kind(t, box);
  switch (kind) {
    case BOX_KIND_BLOCK:
      *r = Rect{Box_GetI32(t, box, BLOCK_X), Box_GetI32(t, box, BLOCK_Y),
                Box_GetI32(t, box, BLOCK_WIDTH), Box_GetI32(t, box, BLOCK_HEIGHT)};
      return true;
    case kKindChildView:
    case BOX_KIND_INLINE_OBJECT:
    case kKindFormControl:
    case kKindObject:
      *r = Rect{Box_GetI32(t, box, OBJ_X), Box_GetI32(t, box, OBJ_Y), Box_GetI32(t, box, OBJ_WIDTH),
                Box_GetI32(t, box, OBJ_HEIGHT)};
      if (seen != nullptr) *seen |= ContentBit(kind);
      return true;
    case BOX_KIND_CONTAINER:
      *r = Rect{Box_GetI32(t, box, CONT_X), Box_GetI32(t, box, CONT_Y),
                Box_GetI32(t, box, CONT_LINE_WIDTH), Box_GetI32(t, box, CONT_HEIGHT)};
      return true;
    case BOX_KIND_CELL:
      *r = Rect{Box_GetI32(t, box, kCellX), Box_GetI32(t, box, kCellY),
                Box_GetI32(t, box, kCellWidth), Box_GetI32(t, box, kCellHeight)};
      return true;
    case BOX_KIND_INLINE_BOX:
    case BOX_KIND_INLINE_END:
      return InlineEdgeRect(t, box, r);
    default:
      return false;
  }
}

// Unites the rectangle of an inline element's end box into its start box's
// (both placed), so that an element over several lines covers them all.
void UniteInlineEnd(const RenderTree* t, CellRef start, Rect* placed, int* fixed) {
  const CellRef end = Box_GetRef(t, start, INLINE_END);
  if (end == 0 || Box_Kind(t, end) != BOX_KIND_INLINE_END) return;
  Rect r;
  int end_fixed = 0;
  if (!Page_PlaceBox(t, end, &r, &end_fixed) || Rect_IsEmpty(&r)) return;
  Rect united;
  Rect_Union(placed, &r, &united);
  *placed = united;
  if (end_fixed) *fixed = 1;
}

// An inline element shown without start and end boxes (its mark shows
// none): its rectangle comes from its content on its lines.
bool IsBoxlessInline(const RenderTree* t, CellRef element) {
  if (Box_Kind(t, element) != BOX_KIND_ELEMENT ||
      (Box_GetI32(t, element, ELEM_CLASS) & 0xFF) != kInlineClass)
    return false;
  const CellRef mark = Box_GetRef(t, element, ELEM_PRINCIPAL);
  return mark != 0 && Box_Kind(t, mark) == BOX_KIND_FLOW && Box_GetRef(t, mark, FLOW_SHOWN) == 0;
}

// Unites a placed rectangle into the accumulator; an empty one adds nothing.
void AddRect(GeometryResult* acc, const Rect& r) {
  if (Rect_IsEmpty(&r)) return;
  Rect united;
  Rect_Union(&acc->rect, &r, &united);
  acc->rect = united;
  if (acc->first_left == kGeometryUnset) acc->first_left = r.x;
  acc->baseline = std::min(acc->baseline, r.y + r.height);
}

// A table row adds the cells it starts (spans of at least 1, positive
// sizes); false when a cell has no position yet.
bool AddRow(const RenderTree* t, CellRef row, GeometryResult* acc) {
  Rect cells{};
  int32_t first_left = kGeometryUnset;
  for (CellRef c = Coll_TreeLinks(&t->store, row)->first_child; c != 0;
       c = Coll_TreeLinks(&t->store, c)->next) {
    if (Box_Kind(t, c) != BOX_KIND_CELL || Box_GetI32(t, c, kCellRowSpan) < 1 ||
        Box_GetI32(t, c, kCellColumnSpan) < 1)
      continue;
    Rect r;
    int fixed = 0;
    if (Box_GetI32(t, c, kCellY) == BOX_LOWEST || !Page_PlaceBox(t, c, &r, &fixed)) return false;
    if (Rect_IsEmpty(&r)) continue;
    if (fixed) acc->flags |= GEOMETRY_FIXED;
    if (first_left == kGeometryUnset) first_left = r.x;
    Rect united;
    Rect_Union(&cells, &r, &united);
    cells = united;
  }
  if (Rect_IsEmpty(&cells)) return true;
  const bool unset = acc->first_left == kGeometryUnset;
  AddRect(acc, cells);
  if (unset) acc->first_left = first_left;
  return true;
}

void ServiceHitTest(void*, FrameRecord* f, void* node, int32_t x, int32_t y, intptr_t out[9]) {
  Page_HitTestForShell(f, reinterpret_cast<intptr_t>(node), x, y,
                       reinterpret_cast<HitTestInfo*>(out));
}

}  // namespace

void Page_SetBoxOffsetsFn(PageBoxOffsetsFn function) {
  g_box_offsets = function;
}

int Page_PlaceBox(const RenderTree* t, CellRef box, Rect* out, int* fixed) {
  *fixed = 0;
  Rect own;
  if (!OwnRect(t, box, &own, nullptr) || own.x == BOX_LOWEST || own.y == BOX_LOWEST) return 0;
  if (g_box_offsets != nullptr) {
    // Layout counts a block's or container's own position itself; an inline
    // object's position is relative to the box that holds it.
    const uint32_t kind = Box_Kind(t, box);
    const bool counted =
        kind == BOX_KIND_BLOCK || kind == BOX_KIND_CONTAINER || kind == BOX_KIND_CELL;
    int32_t x = counted ? 0 : own.x, y = counted ? 0 : own.y;
    const CellRef from = counted ? box : Coll_TreeLinks(&t->store, box)->parent;
    if (from != 0 &&
        (g_box_offsets(const_cast<RenderTree*>(t), from, &x, &y) & BOX_OFFSETS_FIXED))
      *fixed = 1;
    *out = Rect{x, y, own.width, own.height};
    return 1;
  }
  int64_t x = own.x, y = own.y;
  for (CellRef b = Coll_TreeLinks(&t->store, box)->parent; b != 0;
       b = Coll_TreeLinks(&t->store, b)->parent) {
    if (Box_Kind(t, b) == BOX_KIND_GROUP) {
      if (Box_GetI32(t, b, GROUP_TYPE) == kGroupFixed) *fixed = 1;
      continue;
    }
    Rect r;
    if (!OwnRect(t, b, &r, nullptr)) continue;
    if (r.x == BOX_LOWEST || r.y == BOX_LOWEST) return 0;
    x += r.x;
    y += r.y;
  }
  *out = Rect{int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
              int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), own.width, own.height};
  return 1;
}

int32_t Page_BoxGeometry(const RenderTree* t, CellRef element, int include_own,
                         GeometryResult* out) {
  *out = GeometryResult{0, Rect{}, kGeometryUnset, INT32_MAX};
  GeometryResult acc = *out;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, element, 1);
  for (bool first = true;; first = false) {
    CellRef node;
    int edge;
    if (first) {
      node = element;
      edge = 1;
    } else {
      Coll_TreeWalkNext(&walker, &t->store, &node, &edge);
      if (node == 0 || (node == element && edge == 0)) break;
    }
    if (edge != 1 || Box_Kind(t, node) != BOX_KIND_ELEMENT) continue;
    if (node == element && !include_own) continue;
    const CellRef box = Page_ElementContentBox(t, node);
    if (box != 0 && Box_Kind(t, box) == kKindRow) {
      if (!AddRow(t, box, &acc)) return -2;
      continue;
    }
    Rect own;
    uint32_t seen = 0;
    if (box == 0 && IsBoxlessInline(t, node)) {
      // Shown without boxes of its own: its content on its lines.
      Rect r;
      int fixed = 0;
      const int32_t placed = Page_InlineContentRect(t, node, &r, &fixed);
      if (placed == -2) return -2;
      if (placed == 1) {
        acc.flags |= fixed ? GEOMETRY_FIXED : 0u;
        AddRect(&acc, r);
      }
      continue;
    }
    if (box == 0 || !OwnRect(t, box, &own, &seen)) continue;
    Rect r;
    int fixed = 0;
    if (!Page_PlaceBox(t, box, &r, &fixed)) return -2;
    if (Box_Kind(t, box) == BOX_KIND_INLINE_BOX) UniteInlineEnd(t, box, &r, &fixed);
    acc.flags |= seen | (fixed ? GEOMETRY_FIXED : 0u);
    AddRect(&acc, r);
  }
  *out = acc;
  return 1;
}

namespace {

// What formatting leaves on the lines of a container, relative to it: a
// line record (kind 38, in the container's list) per line, the fragments
// (kind 22) of each text run.
constexpr uint32_t kKindLine = 38;
constexpr int kLineX = 1, kLineY = 2, kLineWidth = 3;
constexpr int kRunMark = 1;
constexpr int kFragX = 3, kFragY = 4, kFragWidth = 5, kFragHeight = 6;

const int32_t* MarkTextStyle(const RenderTree* t, CellRef mark) {
  if (mark == 0 || Box_Kind(t, mark) != BOX_KIND_FLOW) return nullptr;
  return Box_GetStyle2(const_cast<RenderTree*>(t), mark)->value;
}

// One piece of an inline element's content, relative to its container.
struct ContentPiece {
  CellRef container = 0;
  int32_t left = 0, right = 0;
  int32_t top = 0;       // tells its line
  int32_t baseline = 0;  // the baseline it stands on
  bool own = false;      // the element's own text: its top is the element's
};

// A line of a container: the last one whose top is at or above y (the
// first when none is). False when the container has no lines.
struct LineSpan {
  CellRef line = 0;
  int32_t x = 0, width = 0;
};
bool LineAt(const RenderTree* t, CellRef container, int32_t y, LineSpan* out) {
  const CellRef list = Box_GetRef(t, container, CONT_LIST);
  if (list == 0) return false;
  *out = LineSpan{};
  for (CellRef l = Coll_TreeLinks(&t->store, list)->first_child; l != 0;
       l = Coll_TreeLinks(&t->store, l)->next) {
    if (Box_Kind(t, l) != kKindLine) continue;
    if (out->line != 0 && Box_GetI32(t, l, kLineY) > y) break;
    *out = LineSpan{l, Box_GetI32(t, l, kLineX), Box_GetI32(t, l, kLineWidth)};
  }
  return out->line != 0;
}

// A piece of text, or a box standing on the line (an edge box's top is
// where its element's ascent reaches above the baseline, a replaced box's
// bottom is on it).
ContentPiece TextPiece(const RenderTree* t, CellRef fragment, CellRef mark, CellRef own) {
  ContentPiece p;
  p.container = Coll_TreeLinks(&t->store, Coll_TreeLinks(&t->store, fragment)->parent)->parent;
  p.left = Box_GetI32(t, fragment, kFragX);
  p.right = int32_t(std::clamp<int64_t>(int64_t{p.left} + Box_GetI32(t, fragment, kFragWidth),
                                        INT32_MIN, INT32_MAX));
  p.top = Box_GetI32(t, fragment, kFragY);
  const int32_t* v = MarkTextStyle(t, mark);
  p.baseline = v != nullptr && v[S2_ASCENT] + v[S2_DESCENT] != 0
                   ? p.top + v[S2_ASCENT]
                   : p.top + Box_GetI32(t, fragment, kFragHeight);
  p.own = mark == own;
  return p;
}
ContentPiece BoxPiece(const RenderTree* t, CellRef box, int32_t width_word, bool edge) {
  ContentPiece p;
  p.container = Coll_TreeLinks(&t->store, box)->parent;
  p.left = Box_GetI32(t, box, OBJ_X);
  p.right = int32_t(std::clamp<int64_t>(int64_t{p.left} + std::max(Box_GetI32(t, box, width_word), 0),
                                        INT32_MIN, INT32_MAX));
  p.top = Box_GetI32(t, box, OBJ_Y);
  if (edge) {
    const int32_t* v = MarkTextStyle(t, Box_GetRef(t, box, INLINE_FLOW));
    p.baseline = p.top + (v != nullptr ? v[S2_ASCENT] : 0);
  } else {
    p.baseline = p.top + std::max(Box_GetI32(t, box, OBJ_HEIGHT), 0);
  }
  return p;
}

// Walks an element's subtree in document order: each record below it at
// its entry (edge 1) and its exit (edge 0); a visitor answering false at an
// entry skips the record's subtree and its exit.
template <typename Visit>
void WalkSubtree(const RenderTree* t, CellRef element, Visit visit) {
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, element, 1);
  CellRef skip = 0;
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&walker, &t->store, &node, &edge);
    if (node == 0 || (node == element && edge == 0)) break;
    if (skip != 0) {
      if (node == skip && edge == 0) skip = 0;
      continue;
    }
    if (node != element && !visit(node, edge) && edge == 1) skip = node;
  }
}

// The pieces of an element's content in document order: the first, the
// last, and the element's own text (whose top on a line is its top there).
struct ContentPieces {
  bool any = false;
  ContentPiece first, last;
  std::vector<ContentPiece> own;
  void Add(const ContentPiece& p) {
    if (!any) first = p;
    any = true;
    last = p;
    if (p.own) own.push_back(p);
  }
};

void GatherContent(const RenderTree* t, CellRef element, CellRef own_mark, ContentPieces* out) {
  WalkSubtree(t, element, [&](CellRef node, int edge) {
    const uint32_t kind = Box_Kind(t, node);
    if (kind == BOX_KIND_TEXT_RECORD) {
      const CellRef run = edge == 1 ? Box_GetRef(t, node, 1) : 0;
      if (run == 0 || Box_Kind(t, run) != BOX_KIND_TEXT_RUN) return true;
      const CellRef mark = Box_GetRef(t, run, kRunMark);
      for (CellRef c = Coll_TreeLinks(&t->store, run)->first_child; c != 0;
           c = Coll_TreeLinks(&t->store, c)->next) {
        if (Box_Kind(t, c) == BOX_KIND_TEXT_DATA) out->Add(TextPiece(t, c, mark, own_mark));
      }
      return true;
    }
    if (kind != BOX_KIND_ELEMENT) return true;
    const CellRef box = Page_ElementContentBox(t, node);
    if (box == 0) return true;  // shown without boxes of its own: its content counts
    switch (Box_Kind(t, box)) {
      case BOX_KIND_INLINE_BOX: {
        // An inline element inside: its start box begins its part, its end
        // box (at the exit) ends it.
        if (edge == 1) {
          out->Add(BoxPiece(t, box, kInlineEdgeWidth, true));
        } else {
          const CellRef end = Box_GetRef(t, box, INLINE_END);
          if (end != 0 && Box_Kind(t, end) == BOX_KIND_INLINE_END)
            out->Add(BoxPiece(t, end, kInlineEdgeWidth, true));
        }
        return true;
      }
      case kKindChildView:
      case BOX_KIND_INLINE_OBJECT:
      case kKindFormControl:
      case kKindObject:
        if (edge == 1) out->Add(BoxPiece(t, box, OBJ_WIDTH, false));
        return false;
      default:
        // A block inside (its lines are not the element's), a table part.
        return false;
    }
  });
}

// A piece's rectangle as the element's box gives it on the piece's line:
// the top from its own text on that line, else from the piece's baseline.
int32_t TopOnLine(const RenderTree* t, const ContentPieces& pieces, const ContentPiece& p,
                  const LineSpan& line, int32_t ascent) {
  for (const ContentPiece& o : pieces.own) {
    LineSpan at;
    if (o.container == p.container && LineAt(t, o.container, o.top, &at) && at.line == line.line)
      return o.top;
  }
  return p.baseline - ascent;
}

// Places a rectangle relative to a container in document coordinates.
bool PlaceInContainer(const RenderTree* t, CellRef container, Rect* r, int* fixed) {
  Rect placed;
  int container_fixed = 0;
  if (!Page_PlaceBox(t, container, &placed, &container_fixed)) return false;
  Rect_Offset(r, placed.x, placed.y);
  if (container_fixed) *fixed = 1;
  return true;
}

}  // namespace

int32_t Page_InlineContentRect(const RenderTree* t, CellRef element, Rect* out, int* fixed) {
  *out = Rect{};
  *fixed = 0;
  if (element == 0 || Box_Kind(t, element) != BOX_KIND_ELEMENT) return 0;
  const CellRef mark = Box_GetRef(t, element, ELEM_PRINCIPAL);
  const int32_t* v = MarkTextStyle(t, mark);
  if (v == nullptr) return 0;
  ContentPieces pieces;
  GatherContent(t, element, mark, &pieces);
  if (!pieces.any) return 0;
  const int32_t height = std::max(v[S2_ASCENT] + v[S2_DESCENT] + v[S2_PADDING_TOP] +
                                      v[S2_PADDING_BOTTOM] + v[S2_BORDER_TOP] +
                                      v[S2_BORDER_BOTTOM],
                                  0);
  const ContentPiece& first = pieces.first;
  const ContentPiece& last = pieces.last;
  LineSpan first_line, last_line;
  if (!LineAt(t, first.container, first.top, &first_line) ||
      !LineAt(t, last.container, last.top, &last_line))
    return -2;
  const int32_t right_edge = v[S2_PADDING_RIGHT] + v[S2_BORDER_RIGHT];
  const int32_t top = TopOnLine(t, pieces, first, first_line, v[S2_ASCENT]);
  auto width = [](int64_t left, int64_t right) {
    return int32_t(std::clamp<int64_t>(right - left, 0, INT32_MAX));
  };
  if (first_line.line == last_line.line) {
    Rect r{first.left, top, width(first.left, int64_t{last.right} + right_edge), height};
    if (!PlaceInContainer(t, first.container, &r, fixed)) return -2;
    *out = r;
    return 1;
  }
  // Over several lines: from its start to its first line's end, and from
  // its last line's start to its end.
  Rect start{first.left, top, width(first.left, int64_t{first_line.x} + first_line.width),
             height};
  Rect end{last_line.x, TopOnLine(t, pieces, last, last_line, v[S2_ASCENT]),
           width(last_line.x, int64_t{last.right} + right_edge), height};
  if (!PlaceInContainer(t, first.container, &start, fixed) ||
      !PlaceInContainer(t, last.container, &end, fixed))
    return -2;
  *out = start;
  if (!Rect_IsEmpty(&end)) Rect_Union(&start, &end, out);
  return 1;
}

CellRef Page_ElementContentBox(const RenderTree* t, CellRef record) {
  if (record == 0) return 0;
  switch (Box_Kind(t, record)) {
    case BOX_KIND_TEXT_RECORD:
      return Box_GetRef(t, record, 1);
    case BOX_KIND_ELEMENT:
      break;
    default:
      return 0;
  }
  CellRef box = Box_GetRef(t, record, ELEM_PRINCIPAL);
  if (box == 0) return 0;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_BLOCK: {
      const int32_t cls = int32_t(Box_GetI32(t, record, ELEM_CLASS) & 0xFF);
      if (cls == kMarqueeClass || cls == kPositionedMarqueeClass) {
        // A marquee stands for the block three levels above its content.
        for (int up = 0; up < 3 && box != 0; ++up) box = Coll_TreeLinks(&t->store, box)->parent;
      }
      return box;
    }
    case BOX_KIND_FLOW:
      return Box_GetRef(t, box, FLOW_SHOWN);
    case kKindRow:
      return box;
    default:
      return 0;
  }
}

void Page_InstallHitHooks(const PageHitHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : PageHitHooks{};
}

const PageHitHooks* Page_HitHooks() {
  return &g_hooks;
}

void Page_FillHitTestServices(FrameServices* s) {
  s->hit_test = ServiceHitTest;
}

CellRef Page_RecordOfElement(PageObject* p, CellRef element) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0 || element == 0) return 0;
  // An element of the page's tree names its record (made with the record,
  // cleared when either goes): one look instead of a walk of every record.
  const RenderTree* tree = p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
  if (tree != nullptr && tree->store.root != 0 && Box_Kind(tree, element) == BOX_KIND_ELEMENT) {
    const CellRef r = Box_GetRef(tree, element, ELEM_PAGE_RECORD);
    if (r == 0) return 0;
    const PageElementRecord* e = Page_ElementAt(p, r);
    if (e->kind == PAGE_RECORD_ELEMENT && e->box == element && !(e->flags & PEL_AREA_COPY)) return r;
  }
  for (CellRef r = FirstChild(p, p->page_records); r != 0; r = Next(p, r)) {
    const PageElementRecord* e = Page_ElementAt(p, r);
    if (e->kind == PAGE_RECORD_ELEMENT && e->box == element && !(e->flags & PEL_AREA_COPY)) return r;
  }
  return 0;
}

int Page_GetLinkRecordUrl(PageObject* p, CellRef record, StrAtom* out) {
  *out = nullptr;
  const PageNodeRecord* n = Page_NodeRecordAt(p, record);
  if (n->kind != PNR_LINK || !(n->record_flags & PNR_HAS_URL) || n->value == 0) return 0;
  *out = reinterpret_cast<StrAtom>(n->value);
  return 1;
}

void Page_HitTestForShell(FrameRecord* f, intptr_t record, int32_t x, int32_t y,
                          HitTestInfo* info) {
  *info = HitTestInfo{};
  if (f == nullptr) return;
  PageHitBox box{};
  bool found = false;
  if (record != 0) {
    if (g_hooks.box_of_record != nullptr) found = g_hooks.box_of_record(f, record, &box) != 0;
    if (!found && (f->page.flags & PAGE_LISTS)) {
      // An element record stands for its element's box.
      const PageElementRecord* e = Page_ElementAt(&f->page, CellRef(record));
      if (e->kind == PAGE_RECORD_ELEMENT && e->box != 0) {
        box.element = e->box;
        found = true;
      }
    }
  } else if (g_hooks.box_at_point != nullptr) {
    found = g_hooks.box_at_point(f, x, y, &box) != 0;
  }
  if (!found) return;
  FillByBox(f, &box, info);
  if (info->focus_record == 0 && !(f->viewport.tree.flags & RT_ELEMENT_TARGETS_OFF))
    FillLink(f, &box, info);
}

void Page_GetImageSizes(FrameRecord* f, CellRef element, ImageSizes* out) {
  ImageSizes sizes = *out;
  if (g_hooks.image_sizes != nullptr && g_hooks.image_sizes(f, element, &sizes)) *out = sizes;
}

void Page_FreeHitTestInfo(HitTestInfo* info) {
  if (info->link_text != nullptr) Mem_FreeBuffer(info->link_text);
  info->link_text = nullptr;
  if ((info->flags & HIT_OWNED_URL) && info->url != nullptr) Str_AtomRelease(info->url);
  info->url = nullptr;
}

// ---- Element rectangles ----

namespace {

// Layout classes whose boxes draw apart from their element's own box (the
// element rectangle unites them), and the class whose subtree draws nothing.
constexpr int32_t kNothingDrawnClass = 0;
constexpr int32_t kApartClasses[] = {5, 10, 14, 23, 27, 31, 35, 38};
constexpr int32_t kVisibleCode = CSS_KW_VISIBLE;

int32_t LayoutClass(const RenderTree* t, CellRef element) {
  return int32_t(Box_GetI32(t, element, ELEM_CLASS) & 0xFF);
}

// Walks an element's subtree in document order, element records only,
// entry events only; the visitor answers false to skip the node's subtree.
template <typename Visit>
void WalkElements(const RenderTree* t, CellRef element, Visit visit) {
  WalkSubtree(t, element, [&](CellRef node, int edge) {
    return edge != 1 || Box_Kind(t, node) != BOX_KIND_ELEMENT || visit(node);
  });
}

// The element's own box placed in document coordinates: its block (a
// cell's own box, a marquee's block), or the content of its mark; the root
// block stands for the viewport.
bool PlacedPrincipal(FrameRecord* f, CellRef element, Rect* out, bool* root) {
  const RenderTree* t = &f->viewport.tree;
  *out = Rect{};
  *root = false;
  CellRef box = Page_ElementContentBox(t, element);
  if (box == 0 && IsBoxlessInline(t, element)) {
    int fixed = 0;
    return Page_InlineContentRect(t, element, out, &fixed) == 1;
  }
  if (box == 0) return false;
  if (Box_Kind(t, box) == BOX_KIND_BLOCK && Box_GetI32(t, box, BLOCK_CODE) == BLOCK_CODE_ROOT) {
    const Viewport* vp = Frm_GetViewport(f);
    *out = Rect{0, 0, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
    *root = true;
    return true;
  }
  if (LayoutClass(t, element) == kCellClass) {
    // A cell's content block sits in the cell's flow, two levels below it.
    for (int up = 0; up < 2 && box != 0; ++up) box = Coll_TreeLinks(&t->store, box)->parent;
    if (box == 0 || Box_Kind(t, box) != BOX_KIND_CELL) return false;
  }
  int fixed = 0;
  if (!Page_PlaceBox(t, box, out, &fixed)) return false;
  if (Box_Kind(t, box) == BOX_KIND_INLINE_BOX) UniteInlineEnd(t, box, out, &fixed);
  return true;
}

int32_t RecordRing(PageObject* p, CellRef element) {
  const CellRef r = Page_RecordOfElement(p, element);
  if (r == 0) return 0;
  return Page_FocusRingWidth(p, FOCUS_ITEM_ELEMENT, Page_ElementAt(p, r)->flags);
}

void Unite(Rect* acc, const Rect* r) {
  if (Rect_IsEmpty(r)) return;
  Rect united;
  Rect_Union(acc, r, &united);
  *acc = united;
}

}  // namespace

int32_t Page_GetOffsetRect(const RenderTree* t, CellRef element, int relative, Rect* out) {
  *out = Rect{};
  if (element == 0 || Box_Kind(t, element) != BOX_KIND_ELEMENT) return 0;
  const int32_t cls = LayoutClass(t, element);
  CellRef box = 0;
  if (cls == kInlineClass) {
    // An inline element: its start box from its outer left edge, united
    // with its end box, always in document coordinates.
    box = Page_ElementContentBox(t, element);
    if (box == 0 && IsBoxlessInline(t, element)) {
      int fixed = 0;
      const int32_t placed = Page_InlineContentRect(t, element, out, &fixed);
      return placed == -2 ? -2 : 0;
    }
    if (box == 0 || Box_Kind(t, box) != BOX_KIND_INLINE_BOX) return 0;
    Rect placed;
    int fixed = 0;
    if (!Page_PlaceBox(t, box, &placed, &fixed)) return -2;
    UniteInlineEnd(t, box, &placed, &fixed);
    *out = placed;
    return 0;
  }
  if ((cls >= 2 && cls <= 6) || (cls >= 12 && cls <= 14)) {
    box = Box_GetRef(t, element, ELEM_PRINCIPAL);
    if (box != 0 && Box_Kind(t, box) != BOX_KIND_BLOCK) box = 0;
  } else if ((cls >= 8 && cls <= 11) || (cls >= 21 && cls <= 36) || cls == kMarqueeClass ||
             cls == kPositionedMarqueeClass) {
    box = Page_ElementContentBox(t, element);
  } else if (cls == kCellClass) {
    box = Box_GetRef(t, element, ELEM_PRINCIPAL);
    for (int up = 0; up < 2 && box != 0; ++up) box = Coll_TreeLinks(&t->store, box)->parent;
    if (box != 0 && Box_Kind(t, box) != BOX_KIND_CELL) box = 0;
  }
  Rect own;
  if (box == 0 || !OwnRect(t, box, &own, nullptr)) return 0;
  if (own.x == BOX_LOWEST || own.y == BOX_LOWEST) return -2;
  if (!relative) {
    *out = own;
    return 0;
  }
  int fixed = 0;
  if (!Page_PlaceBox(t, box, out, &fixed)) return -2;
  // Replaced content is placed with its margins around it (hspace and
  // vspace among them); its offset box is the border box inside them.
  const uint32_t kind = Box_Kind(t, box);
  if (kind == BOX_KIND_INLINE_OBJECT || kind == BOX_KIND_SUBFRAME || kind == BOX_KIND_PLUGIN) {
    const CellRef mark = Box_GetRef(t, box, OBJ_FLOW);
    if (mark != 0 && Box_Kind(t, mark) == BOX_KIND_FLOW) {
      const int32_t* v = Box_GetStyle2(const_cast<RenderTree*>(t), mark)->value;
      Rect_InsetEdges(out, v[S2_MARGIN_TOP], v[S2_MARGIN_RIGHT], v[S2_MARGIN_BOTTOM],
                      v[S2_MARGIN_LEFT]);
    }
  }
  return 0;
}

int Page_GetElementOwnRect(FrameRecord* f, CellRef element, Rect* out) {
  *out = Rect{};
  if (f == nullptr || element == 0) return 0;
  bool root = false;
  if (!PlacedPrincipal(f, element, out, &root)) return 0;
  if (root) return 1;
  const int32_t ring = RecordRing(&f->page, element);
  if (ring > 0 && !Rect_IsEmpty(out)) Rect_Inset(out, -ring, -ring);
  return Rect_IsEmpty(out) ? 0 : 1;
}

int Page_GetElementRect(FrameRecord* f, CellRef element, Rect* out) {
  *out = Rect{};
  if (f == nullptr || element == 0) return 0;
  Rect acc;
  Page_GetElementOwnRect(f, element, &acc);
  const RenderTree* t = &f->viewport.tree;
  WalkElements(t, element, [&](CellRef node) {
    const int32_t cls = LayoutClass(t, node);
    if (cls == kNothingDrawnClass) return false;
    if (std::find(std::begin(kApartClasses), std::end(kApartClasses), cls) !=
        std::end(kApartClasses)) {
      Rect own;
      if (Page_GetElementOwnRect(f, node, &own)) Unite(&acc, &own);
    }
    return true;
  });
  if (Rect_IsEmpty(&acc)) return 0;
  const Viewport* vp = Frm_GetViewport(f);
  Rect_Offset(&acc, -vp->scroll_x, -vp->scroll_y);
  *out = acc;
  return 1;
}

int Page_GetSubtreeRect(const RenderTree* t, CellRef element, Rect* out) {
  *out = Rect{};
  if (element == 0) return 0;
  Rect acc{};
  auto add = [&](CellRef node) {
    const CellRef box = Box_GetRef(t, node, ELEM_PRINCIPAL);
    if (box == 0 || Box_Kind(t, box) != BOX_KIND_BLOCK) return true;
    Rect r;
    int fixed = 0;
    if (Page_PlaceBox(t, box, &r, &fixed)) Unite(&acc, &r);
    return false;
  };
  if (add(element)) WalkElements(t, element, add);
  *out = acc;
  return Rect_IsEmpty(&acc) ? 0 : 1;
}

int32_t Page_GetRingOutset(FrameRecord* f, CellRef element) {
  if (f == nullptr || element == 0) return 0;
  PageObject* p = &f->page;
  int32_t outset = 0;
  auto measure = [&](CellRef node) {
    const CellRef r = Page_RecordOfElement(p, node);
    if (r == 0) return true;
    const uint32_t flags = Page_ElementAt(p, r)->flags;
    if ((flags & (PEL_LINK | PEL_USES_MAP | PEL_MAP_UNUSED)) != PEL_USES_MAP) {
      outset = std::max(outset, Page_FocusRingWidth(p, FOCUS_ITEM_ELEMENT, flags));
      return true;
    }
    // An image's area records stand right before it.
    Rect areas{};
    const CellRef first = FirstChild(p, p->page_records);
    for (CellRef a = r; a != first;) {
      a = Coll_TreeLinks(&p->store, a)->previous;
      const PageElementRecord* copy = Page_ElementAt(p, a);
      if (copy->kind != PAGE_RECORD_ELEMENT || !(copy->flags & PEL_AREA_COPY)) break;
      Unite(&areas, &copy->rect);
    }
    Rect own{};
    bool root = false;
    PlacedPrincipal(f, node, &own, &root);
    int32_t out = 0;
    if (!Rect_IsEmpty(&areas)) {
      out = std::max({out, own.y - areas.y, (areas.x + areas.width) - (own.x + own.width),
                      (areas.y + areas.height) - (own.y + own.height), own.x - areas.x});
    }
    outset = std::max(outset, out + Page_FocusRingWidth(p, FOCUS_ITEM_IMAGE_USE, 0));
    return true;
  };
  measure(element);
  WalkElements(&f->viewport.tree, element, measure);
  return outset;
}

int32_t Page_BoxVisibility(RenderTree* t, CellRef box) {
  if (box == 0) return 0;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_BLOCK:
      return Box_GetStyle1(t, box)->value[S1_VISIBILITY];
    case BOX_KIND_FLOW:
      return Box_GetStyle3(t, box)->value[S3_VISIBILITY];
    case BOX_KIND_INLINE_OBJECT:
    case BOX_KIND_SUBFRAME:
    case BOX_KIND_PLUGIN: {
      const CellRef flow = Box_GetRef(t, box, OBJ_FLOW);
      return flow != 0 && Box_Kind(t, flow) == BOX_KIND_FLOW
                 ? Box_GetStyle3(t, flow)->value[S3_VISIBILITY]
                 : kVisibleCode;
    }
    default:
      return 0;
  }
}

int Page_ClipToScrollBox(RenderTree* t, CellRef box, const Rect* rect) {
  if (box == 0 || rect == nullptr) return 0;
  Rect placed;
  int fixed = 0;
  if (!Page_PlaceBox(t, box, &placed, &fixed)) return 0;
  Rect content = placed;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_BLOCK: {
      const int32_t* s = Box_GetStyle0(t, box)->value;
      Rect_InsetEdges(&content, s[S0_BORDER_TOP] + s[S0_PADDING_TOP],
                      s[S0_BORDER_RIGHT] + s[S0_PADDING_RIGHT],
                      s[S0_BORDER_BOTTOM] + s[S0_PADDING_BOTTOM],
                      s[S0_BORDER_LEFT] + s[S0_PADDING_LEFT]);
      break;
    }
    case BOX_KIND_INLINE_OBJECT:
    case BOX_KIND_SUBFRAME:
    case BOX_KIND_PLUGIN: {
      content = Rect{placed.x + Box_GetI32(t, box, OBJ_CONTENT_LEFT),
                     placed.y + Box_GetI32(t, box, OBJ_CONTENT_TOP),
                     Box_GetI32(t, box, OBJ_CONTENT_WIDTH), Box_GetI32(t, box, OBJ_CONTENT_HEIGHT)};
      break;
    }
    default:
      return 0;
  }
  if (Page_BoxVisibility(t, box) != kVisibleCode) return 0;
  return Rect_Intersect(&content, rect, nullptr) ? 1 : 0;
}

void Page_BoxInnerRect(RenderTree* t, CellRef box, int32_t radius, Rect* rect) {
  int32_t top = 0, right = 0, bottom = 0, left = 0;
  if (box != 0 && Box_Kind(t, box) == BOX_KIND_BLOCK) {
    const int32_t* s = Box_GetStyle0(t, box)->value;
    top = s[S0_BORDER_TOP], right = s[S0_BORDER_RIGHT];
    bottom = s[S0_BORDER_BOTTOM], left = s[S0_BORDER_LEFT];
  } else if (box != 0 && Box_Kind(t, box) == BOX_KIND_INLINE_OBJECT &&
             Box_GetRef(t, box, OBJ_FLOW) != 0) {
    const int32_t* s = Box_GetStyle2(t, Box_GetRef(t, box, OBJ_FLOW))->value;
    top = s[S2_BORDER_TOP], right = s[S2_BORDER_RIGHT];
    bottom = s[S2_BORDER_BOTTOM], left = s[S2_BORDER_LEFT];
  }
  Rect_InsetEdges(rect, top, right, bottom, left);
  if (radius > 0)
    Rect_Inset(rect, std::min(radius, rect->width / 2), std::min(radius, rect->height / 2));
}
