// The shell's hit test.
#include "engine/hit_test.h"

#include <algorithm>
#include <cstring>

#include "engine/focus_items.h"
#include "engine/frame_services.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"

namespace {

PageHitHooks g_hooks;

constexpr int32_t kGroupFixed = 3;  // group type of boxes fixed to the viewport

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

void FillLink(FrameRecord* f, const PageHitBox* box, HitTestInfo* info) {
  PageObject* p = &f->page;
  if (!(p->flags & PAGE_LISTS)) return;
  const RenderTree* t = &f->viewport.tree;
  CellRef link_element = 0;
  for (CellRef e = box->element; e != 0 && Box_Kind(t, e) == BOX_KIND_ELEMENT;
       e = Coll_TreeLinks(&t->store, e)->parent) {
    const CellRef r = Page_RecordOfElement(p, e);
    if (r == 0) continue;
    const uint32_t flags = Page_ElementAt(p, r)->flags;
    if ((flags & kFocusMask) == PEL_LINK) {
      if (flags & kLinkBits) {
        info->flags |= HIT_LINK;
        link_element = e;
      }
      info->focus_record = intptr_t(r);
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

// Own position and size of the boxes geometry knows; false for others.
bool OwnRect(const RenderTree* t, CellRef box, Rect* r, uint32_t* seen) {
  switch (Box_Kind(t, box)) {
    case BOX_KIND_BLOCK:
      *r = Rect{Box_GetI32(t, box, BLOCK_X), Box_GetI32(t, box, BLOCK_Y),
                Box_GetI32(t, box, BLOCK_WIDTH), Box_GetI32(t, box, BLOCK_HEIGHT)};
      return true;
    case BOX_KIND_INLINE_OBJECT:
      *r = Rect{Box_GetI32(t, box, OBJ_X), Box_GetI32(t, box, OBJ_Y), Box_GetI32(t, box, OBJ_WIDTH),
                Box_GetI32(t, box, OBJ_HEIGHT)};
      if (seen != nullptr) *seen |= GEOMETRY_IMAGE;
      return true;
    case BOX_KIND_CONTAINER:
      *r = Rect{Box_GetI32(t, box, CONT_X), Box_GetI32(t, box, CONT_Y),
                Box_GetI32(t, box, CONT_LINE_WIDTH), Box_GetI32(t, box, CONT_HEIGHT)};
      return true;
    default:
      return false;
  }
}

void ServiceHitTest(void*, FrameRecord* f, void* node, int32_t x, int32_t y, intptr_t out[9]) {
  Page_HitTestForShell(f, reinterpret_cast<intptr_t>(node), x, y,
                       reinterpret_cast<HitTestInfo*>(out));
}

}  // namespace

int Page_PlaceBox(const RenderTree* t, CellRef box, Rect* out, int* fixed) {
  *fixed = 0;
  Rect own;
  if (!OwnRect(t, box, &own, nullptr) || own.x == BOX_LOWEST || own.y == BOX_LOWEST) return 0;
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
    const CellRef box = Box_GetRef(t, node, ELEM_PRINCIPAL);
    Rect own;
    uint32_t seen = 0;
    if (box == 0 || !OwnRect(t, box, &own, &seen)) continue;
    Rect r;
    int fixed = 0;
    if (!Page_PlaceBox(t, box, &r, &fixed)) return -2;
    acc.flags |= seen | (fixed ? GEOMETRY_FIXED : 0u);
    if (Rect_IsEmpty(&r)) continue;
    Rect united;
    Rect_Union(&acc.rect, &r, &united);
    acc.rect = united;
    if (acc.first_left == kGeometryUnset) acc.first_left = r.x;
    acc.baseline = std::min(acc.baseline, r.y + r.height);
  }
  *out = acc;
  return 1;
}

void Page_InstallHitHooks(const PageHitHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : PageHitHooks{};
}

void Page_FillHitTestServices(FrameServices* s) {
  s->hit_test = ServiceHitTest;
}

CellRef Page_RecordOfElement(PageObject* p, CellRef element) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0 || element == 0) return 0;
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

void Page_ImageSizes(FrameRecord* f, CellRef element, ImageSizes* out) {
  ImageSizes sizes = *out;
  if (g_hooks.image_sizes != nullptr && g_hooks.image_sizes(f, element, &sizes)) *out = sizes;
}

void Page_FreeHitTestInfo(HitTestInfo* info) {
  if (info->link_text != nullptr) Mem_FreeBuffer(info->link_text);
  info->link_text = nullptr;
  if ((info->flags & HIT_OWNED_URL) && info->url != nullptr) Str_AtomRelease(info->url);
  info->url = nullptr;
}
