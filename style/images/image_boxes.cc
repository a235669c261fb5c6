// Boxes and rectangles of image uses over the frame's render tree.
#include "style/images/image_boxes.h"

#include "base/cell_pool.h"
#include "engine/hit_test.h"
#include "engine/page.h"
#include "engine/views.h"
#include "engine/viewport.h"
#include "markup/attr_values.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/images/image_records.h"

namespace {

ImageMarkDirtyFn g_mark_dirty = nullptr;

constexpr uint32_t kNoColour = 0xFF000000;

// Layout classes of an element (the low byte of its class word).
enum : int32_t {
  CLASS_INLINE = 7,
  CLASS_IMAGE_FIRST = 8,    // 8-11 images
  CLASS_IMAGE_LAST = 11,
  CLASS_TABLE_FIRST = 12,   // 12-14 tables
  CLASS_TABLE_LAST = 14,
  CLASS_CAPTION = 15,
  CLASS_CELL = 18,
  CLASS_OBJECT_FIRST = 21,  // 21-36 objects, form controls, inline frames
  CLASS_OBJECT_LAST = 36,
  CLASS_MARQUEE = 37,
  CLASS_MARQUEE_POSITIONED = 38,
};

// The render tree of the page's frame while a document is set up.
RenderTree* TreeOf(PageObject* p, FrameRecord** frame) {
  FrameRecord* f = p->frame;
  *frame = f;
  if (f == nullptr || !(f->viewport.flags & VIEWPORT_ACTIVE)) return nullptr;
  return &f->viewport.tree;
}

CellRef Parent(const RenderTree* t, CellRef box) {
  return box != 0 ? Coll_TreeLinks(&t->store, box)->parent : 0;
}

// A use's owner is an element record of the tree: its reference names a
// page the tree's store has, and the record's kind word is the element
// kind's. An owner that names nothing of the kind gives no geometry.
bool IsElement(const RenderTree* t, CellRef record) {
  if (record == 0) return false;
  const PagedStore& pages = t->store.pool.store;
  const int32_t position = Coll_CellPos(record);
  const int32_t page = position >> COLL_PAGE_SHIFT;
  if (page >= pages.capacity || pages.pages == nullptr || pages.pages[page] == nullptr) return false;
  if ((position & COLL_PAGE_MASK) + COLL_TREE_HEADER + int32_t(sizeof(BoxWord)) > COLL_PAGE_MASK + 1)
    return false;
  return Box_Type(t, record) == Box_TypeOf(BOX_KIND_ELEMENT, 0);
}

int32_t LayoutClass(const RenderTree* t, CellRef element) {
  return Box_GetI32(t, element, ELEM_CLASS) & 0xFF;
}

// The content box of a replaced element: the one its mark shows.
CellRef ContentBox(const RenderTree* t, CellRef element) {
  const CellRef mark = Box_GetRef(t, element, ELEM_PRINCIPAL);
  if (mark == 0 || Box_Kind(t, mark) != BOX_KIND_FLOW) return 0;
  return Box_GetRef(t, mark, FLOW_SHOWN);
}

bool Between(int32_t v, int32_t low, int32_t high) {
  return v >= low && v <= high;
}

CellRef StyleBox(const RenderTree* t, CellRef element) {
  const int32_t cls = LayoutClass(t, element);
  const CellRef principal = Box_GetRef(t, element, ELEM_PRINCIPAL);
  if (Between(cls, CLASS_IMAGE_FIRST, CLASS_IMAGE_LAST) ||
      Between(cls, CLASS_OBJECT_FIRST, CLASS_OBJECT_LAST))
    return ContentBox(t, element);
  if (principal == 0) return 0;
  if (Between(cls, CLASS_TABLE_FIRST, CLASS_TABLE_LAST))
    return Coll_TreeLastChild(&t->store, principal);
  if (cls == CLASS_CAPTION || cls == CLASS_CELL) return Parent(t, Parent(t, principal));
  if (cls == CLASS_MARQUEE || cls == CLASS_MARQUEE_POSITIONED)
    return Parent(t, Parent(t, Parent(t, principal)));
  return principal;
}

CellRef ListMarker(const RenderTree* t, CellRef element) {
  const CellRef principal = Box_GetRef(t, element, ELEM_PRINCIPAL);
  const CellRef first = principal != 0 ? Coll_TreeLinks(&t->store, principal)->first_child : 0;
  for (CellRef c = first != 0 ? Coll_TreeLinks(&t->store, first)->first_child : 0; c != 0;
       c = Coll_TreeLinks(&t->store, c)->next) {
    if (Box_Kind(t, c) != BOX_KIND_LAYER_REF) return c;
  }
  return 0;
}

CellRef ImageBox(PageObject* p, RenderTree* t, CellRef u) {
  const ImageUse* use = Paint_Use(p, u);
  const CellRef owner = use->owner;
  if (!IsElement(t, owner)) return 0;
  switch (use->kind) {
    case IMG_USE_ELEMENT:
      return ContentBox(t, owner);
    case IMG_USE_STYLE:
      return StyleBox(t, owner);
    case IMG_USE_LIST:
      return ListMarker(t, owner);
    default:
      return 0;
  }
}

// A placed box in viewport coordinates; an inline object's content area
// when asked.
bool PlacedRect(FrameRecord* f, const RenderTree* t, CellRef box, bool content, Rect* out) {
  Rect placed;
  int fixed = 0;
  if (box == 0 || !Page_PlaceBox(t, box, &placed, &fixed)) return false;
  if (content && Box_Kind(t, box) == BOX_KIND_INLINE_OBJECT) {
    placed = Rect{placed.x + Box_GetI32(t, box, OBJ_CONTENT_LEFT),
                  placed.y + Box_GetI32(t, box, OBJ_CONTENT_TOP),
                  Box_GetI32(t, box, OBJ_CONTENT_WIDTH), Box_GetI32(t, box, OBJ_CONTENT_HEIGHT)};
  }
  // Boxes fixed to the viewport do not scroll.
  const Viewport* vp = Frm_GetViewport(f);
  if (!fixed) Rect_Offset(&placed, -vp->scroll_x, -vp->scroll_y);
  *out = placed;
  return !Rect_IsEmpty(out);
}

}  // namespace

void Paint_SetImageLayoutHook(ImageMarkDirtyFn mark_dirty_from) {
  g_mark_dirty = mark_dirty_from;
}

CellRef Paint_GetImageBox(PageObject* p, CellRef u) {
  FrameRecord* f = nullptr;
  RenderTree* t = TreeOf(p, &f);
  return t != nullptr ? ImageBox(p, t, u) : 0;
}

int Paint_GetUseRect(PageObject* p, CellRef u, Rect* out) {
  *out = Rect{};
  FrameRecord* f = nullptr;
  RenderTree* t = TreeOf(p, &f);
  if (t == nullptr) return 0;
  const ImageUse* use = Paint_Use(p, u);
  const CellRef owner = use->owner;
  if (!IsElement(t, owner)) return 0;
  if (use->kind == IMG_USE_ELEMENT) {
    const CellRef box = ContentBox(t, owner);
    return box != 0 && Box_Kind(t, box) == BOX_KIND_INLINE_OBJECT && PlacedRect(f, t, box, true, out)
               ? 1
               : 0;
  }
  if (use->kind == IMG_USE_LIST) return Page_GetElementRect(f, owner, out);
  if (use->kind != IMG_USE_STYLE) return 0;
  if (owner == t->rootElement) {
    // The canvas background covers the viewport and nothing more.
    const Viewport* vp = Frm_GetViewport(f);
    *out = Rect{0, 0, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
    return Rect_IsEmpty(out) ? 0 : 1;
  }
  const int32_t cls = LayoutClass(t, owner);
  if (cls == CLASS_INLINE || Between(cls, CLASS_TABLE_FIRST, CLASS_CAPTION) || cls == CLASS_CELL)
    return Page_GetElementRect(f, owner, out);
  return PlacedRect(f, t, StyleBox(t, owner), false, out) ? 1 : 0;
}

int Paint_RelayoutImageUse(PageObject* p, CellRef u) {
  FrameRecord* f = nullptr;
  RenderTree* t = TreeOf(p, &f);
  if (t == nullptr || g_mark_dirty == nullptr) return 0;
  const int32_t kind = Paint_Use(p, u)->kind;
  if (kind != IMG_USE_ELEMENT && kind != IMG_USE_LIST) return 0;
  const CellRef box = ImageBox(p, t, u);
  if (box == 0 || Parent(t, box) == 0) return 0;
  if (kind == IMG_USE_ELEMENT &&
      (Box_Kind(t, box) != BOX_KIND_INLINE_OBJECT ||
       (uint32_t(Box_GetI32(t, box, IMG_BOX_FLAGS)) & IMG_BOX_SIZE_GIVEN)))
    return 0;
  // From the box's top in the document; a box not placed yet formats
  // from its layer's top.
  Rect placed;
  int fixed = 0;
  const int32_t y = Page_PlaceBox(t, box, &placed, &fixed) ? placed.y : 0;
  g_mark_dirty(t, Parent(t, box), y);
  return 1;
}

int Paint_RetargetImageBox(PageObject* p, CellRef old, CellRef use, int size_known) {
  FrameRecord* f = nullptr;
  RenderTree* t = TreeOf(p, &f);
  if (t == nullptr || Paint_Use(p, old)->kind != IMG_USE_ELEMENT) return 0;
  const CellRef box = ImageBox(p, t, old);
  if (box == 0 || Box_Kind(t, box) != BOX_KIND_INLINE_OBJECT) return 0;
  Box_SetRef(t, box, IMG_BOX_USE, use);
  if (!size_known) {
    const uint32_t flags = uint32_t(Box_GetI32(t, box, IMG_BOX_FLAGS)) & ~IMG_BOX_SIZE_KNOWN;
    Box_SetI32(t, box, IMG_BOX_FLAGS, int32_t(flags));
  }
  return 1;
}

namespace {

// The element mark of an element use's image box (0 none), in `*tree`.
CellRef UseMark(PageObject* p, CellRef u, RenderTree** tree) {
  FrameRecord* f = nullptr;
  RenderTree* t = TreeOf(p, &f);
  *tree = t;
  if (t == nullptr || Paint_Use(p, u)->kind != IMG_USE_ELEMENT) return 0;
  const CellRef box = ImageBox(p, t, u);
  if (box == 0 || Box_Kind(t, box) != BOX_KIND_INLINE_OBJECT) return 0;
  const CellRef mark = Box_GetRef(t, box, OBJ_FLOW);
  return mark != 0 && Box_Kind(t, mark) == BOX_KIND_FLOW ? mark : 0;
}

}  // namespace

uint32_t Paint_ImageUseTextColour(PageObject* p, CellRef u) {
  RenderTree* t = nullptr;
  const CellRef mark = UseMark(p, u, &t);
  return mark != 0 ? uint32_t(Box_GetI32(t, mark, FLOW_COLOR)) : kNoColour;
}

uint32_t Paint_ImageUseBidiFlags(PageObject* p, CellRef u) {
  RenderTree* t = nullptr;
  const CellRef mark = UseMark(p, u, &t);
  if (mark == 0) return 0;
  const int32_t* style = Box_GetStyle2(t, mark)->value;
  return Doc_BidiFlags(style[S2_DIRECTION], style[S2_UNICODE_BIDI]);
}
