// Object records and object frames (see object_records.h).
#include "engine/object_records.h"

#include "engine/hit_test.h"
#include "engine/page.h"
#include "engine/page_events.h"
#include "engine/viewport.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "port/ui/frame_draw.h"
#include "port/ui/ui_table.h"

namespace {

// Also covers a null page and an object list that was not made, so code that passes this test may
// walk p->objects without more checks. The geometry and embed lists are separate and are tested on
// their own.
bool HasLists(const PageObject* p) {
  return p != nullptr && (p->flags & PAGE_LISTS) != 0 && p->objects != 0;
}

CellRef First(const PageObject* p, CellRef list) {
  return Coll_TreeLinks(&p->store, list)->first_child;
}
CellRef Next(const PageObject* p, CellRef node) {
  return Coll_TreeLinks(&p->store, node)->next;
}

// The node's bytes start as zero, and callers lean on that: a new record has no flags set and a
// null frame until something fills them in. Returns 0 when no node could be made, and the list is
// then unchanged.
CellRef Append(PageObject* p, CellRef list, int32_t size) {
  const CellRef r = Coll_TreeNewNodeZeroed(&p->store, size);
  if (r == 0) return 0;
  Coll_TreeInsertBefore(&p->store, list, 0, r);
  return r;
}

// The render element record of a DOM element of the page's document.
CellRef RenderRecordOf(PageObject* p, CellRef node) {
  if (node == 0 || p->frame == nullptr) return 0;
  const RenderTree* t = &p->frame->viewport.tree;
  const DomTree* dom = t->document;
  // The payload is read as DomElementPayload below, which holds only for element nodes, so any
  // other node type answers 0 here.
  if (dom == nullptr || Doc_NodeType(dom, node) != &kDomElementType) return 0;
  return CellRef(static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
}

// Shows the record's view, or hides it while its element has no box.
void Validate(PageObject* p, CellRef record) {
  ObjectRecord* r = Page_ObjectRecordAt(p, record);
  // Cleared before the frame is looked up, so a record whose frame is gone is not examined again
  // until the flag is set anew.
  r->flags &= ~uint32_t{OBJECT_VALIDATE};
  FrameRecord* child = Page_ObjectRecordFrame(p, record);
  if (child == nullptr) return;
  const CellRef element = RenderRecordOf(p, r->element);
  RenderTree* t = &p->frame->viewport.tree;
  // Without a root in the render tree there are no boxes to ask for, and the element counts as
  // unboxed. A boxed element leaves the view as it is; only the unboxed case changes it.
  const bool boxed = element != 0 && t->store.root != 0 && Box_GetRef(t, element, ELEM_PRINCIPAL);
  if (!boxed) Frm_ShowViewAt(&child->draw, 0);
}

// The page event queue's view of the records.
int AllDone(PageObject* p) { return Page_AllObjectsDone(p); }
intptr_t RecordOfFrame(PageObject* p, FrameRecord* child) {
  return intptr_t(Page_FindObjectRecordOfFrame(p, child));
}
intptr_t RecordOfElement(PageObject* p, CellRef element) {
  return intptr_t(Page_FindObjectRecordOfElement(p, element));
}
CellRef ElementOf(PageObject* p, intptr_t record) {
  return HasLists(p) ? Page_ObjectRecordElement(p, CellRef(record)) : 0;
}
// Sets the flag that Page_AllObjectsDone waits for; record 0, the "not found" answer of the
// lookups above, is ignored.
void MarkDone(PageObject* p, intptr_t record) {
  if (HasLists(p) && record != 0) Page_ObjectRecordAt(p, CellRef(record))->flags |= OBJECT_DONE;
}
FrameRecord* FrameOf(PageObject* p, intptr_t record) {
  return HasLists(p) && record != 0 ? Page_ObjectRecordFrame(p, CellRef(record)) : nullptr;
}

// Filled by position, so the order must match the members of PageObjectRecordHooks.
const PageObjectRecordHooks kHooks = {AllDone, RecordOfFrame, RecordOfElement,
                                      ElementOf, MarkDone,      FrameOf};

}  // namespace

// Makes no checks: the record must be a nonzero reference into this page's store.
ObjectRecord* Page_ObjectRecordAt(PageObject* p, CellRef record) {
  return static_cast<ObjectRecord*>(Coll_TreePayload(&p->store, record));
}

FrameRecord* Page_ObjectRecordFrame(PageObject* p, CellRef record) {
  if (!HasLists(p) || record == 0 || p->frame == nullptr) return nullptr;
  // This pointer may outlive its frame, so it is only compared with the parent's current children
  // and is not read through until one of them matches.
  FrameRecord* frame = Page_ObjectRecordAt(p, record)->frame;
  if (frame == nullptr) return nullptr;
  // A frame destroyed with the parent's children (its document going) is
  // no longer among them.
  for (FrameRecord* c = p->frame->first_child; c != nullptr; c = c->next_sibling)
    if (c == frame) return frame;
  return nullptr;
}

// The record starts without a frame, and in that state it does not hold back Page_AllObjectsDone.
CellRef Page_NewObjectRecord(PageObject* p, CellRef element) {
  if (!HasLists(p)) return 0;
  const CellRef r = Append(p, p->objects, int32_t(sizeof(ObjectRecord)));
  if (r != 0) Page_ObjectRecordAt(p, r)->element = element;
  return r;
}

// Returns 1 even when the frame limit is reached or the view cannot be made: an error is posted
// and *out stays null. 0 means there was no usable page or record, or the frame could not be
// created; the record is then left untouched.
int Page_PrepareObjectFrame(PageObject* p, CellRef record, int32_t width, int32_t height,
                            FrameRecord** out) {
  *out = nullptr;
  if (!HasLists(p) || record == 0 || p->frame == nullptr) return 0;
  FrameRecord* frame = p->frame;
  // A kept child is taken before the limit is tested, since reusing it adds no frame and needs no
  // new window.
  FrameRecord* child = Frm_TakeKeptChild(frame, 1);
  if (child != nullptr) {
    frame->flags |= FRAME_HAS_OBJECTS;
  } else if (!Frm_CanAddFrames(frame, 1)) {
    Eng_PostInputError(frame->frame_class->engine, ENG_NOTICE_FRAME, frame,
                       ENG_NOTICE_CONTENT_ERROR_2, nullptr, 0);
  } else {
    const Rect rect = {0, 0, width, height};
    void* container = nullptr;
    CFrameViewWnd* view = nullptr;
    if (!Frm_CreateViewAt(&frame->draw, &rect, &container, &view) || view == nullptr) {
      Eng_PostInputError(frame->frame_class->engine, ENG_NOTICE_FRAME, frame,
                         ENG_NOTICE_CONTENT_ERROR, nullptr, 0);
    } else {
      child = Frm_CreateObjectFrame(frame, &rect, container, view);
      if (child == nullptr) {
        // The window made for the object goes again, as its frame would end it.
        FrameDrawState made = frame->draw;
        // Only the copy gets the new windows, so the parent frame's own draw state is not
        // disturbed when they are destroyed.
        made.host_window = container;
        made.view_window = view;
        Frm_DestroyViewAt(&made);
        return 0;
      }
    }
  }
  ObjectRecord* r = Page_ObjectRecordAt(p, record);
  r->width = width;
  r->height = height;
  r->flags |= OBJECT_SIZED;
  // A new view is shown or hidden by where its box comes to be.
  if (child != nullptr) r->flags |= OBJECT_VALIDATE;
  // Stored even when null. After a posted error the record has its size but no frame, so it counts
  // as finished instead of blocking Page_AllObjectsDone.
  r->frame = child;
  *out = child;
  return 1;
}

void Page_ValidateChildView(PageObject* p, CellRef record) {
  if (HasLists(p) && record != 0) Validate(p, record);
}

void Page_ValidateChildViews(PageObject* p) {
  if (!HasLists(p)) return;
  const FrameRecord* active = p->frame->view->active_frame;
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c)) {
    ObjectRecord* r = Page_ObjectRecordAt(p, c);
    if (Page_ObjectRecordFrame(p, c) == nullptr || !(r->flags & OBJECT_VALIDATE)) continue;
    // The view's active frame is exempt: its flag is dropped without the box test, so this pass
    // does not hide it.
    if (r->frame == active) {
      r->flags &= ~uint32_t{OBJECT_VALIDATE};
      continue;
    }
    Validate(p, c);
  }
}

// The box that shows the element: a block, or what its inline mark shows.
CellRef ShownBox(RenderTree* t, CellRef element) {
  // Example: a block's principal box is returned directly, while a BOX_KIND_FLOW box is followed
  // through FLOW_SHOWN, which may itself be 0.
  const CellRef box = Box_GetRef(t, element, ELEM_PRINCIPAL);
  if (box == 0 || Box_Kind(t, box) != BOX_KIND_FLOW) return box;
  return Box_GetRef(t, box, FLOW_SHOWN);
}

void Page_ValidateVisibleChildViews(PageObject* p) {
  if (!HasLists(p)) return;
  RenderTree* t = &p->frame->viewport.tree;
  Viewport* vp = &p->frame->viewport;
  // The last two values are extents, not far edges: scrolled to y = 300 in an 800 by 600 viewport
  // this is {0, 300, 800, 600}, covering y from 300 to 900.
  const Rect visible = {vp->scroll_x, vp->scroll_y, Page_ViewportWidth(vp),
                        Page_ViewportHeight(vp)};
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c)) {
    ObjectRecord* r = Page_ObjectRecordAt(p, c);
    if (Page_ObjectRecordFrame(p, c) == nullptr || !(r->flags & OBJECT_VALIDATE)) continue;
    const CellRef element = RenderRecordOf(p, r->element);
    // Skipped with its flag still set, so a later pass looks at it again once it has a render
    // record.
    if (element == 0) continue;
    // A view whose box shows inside the visible area stays as it is: the
    // painting of its box shows and places it.
    const CellRef box = t->store.root != 0 ? ShownBox(t, element) : 0;
    // The flag stays set here too, so the view is tested again after the next scroll.
    if (box != 0 && Page_ClipToScrollBox(t, box, &visible) == 1) continue;
    // Validate clears the flag but hides only an element without a box. A box that exists outside
    // the visible area needs the separate hide below.
    Validate(p, c);
    // Out of sight (scrolled away or clipped): no window over the page.
    Frm_ShowViewAt(&Page_ObjectRecordFrame(p, c)->draw, 0);
  }
}

void Page_RepositionNativeWindows(PageObject* p) {
  if (p == nullptr || p->frame == nullptr) return;
  const PageViewportHooks* hooks = Page_ViewportHooks();
  // The hook is optional; the child views are checked whether or not it is installed.
  if (hooks != nullptr && hooks->move_native_windows != nullptr)
    hooks->move_native_windows(&p->frame->viewport);
  Page_ValidateVisibleChildViews(p);
}

CellRef Page_AddGeometryRecord(PageObject* p, CellRef element) {
  if (p == nullptr || !(p->flags & PAGE_LISTS) || p->more_lists[PAGE_GEOMETRY_LIST] == 0) return 0;
  const CellRef r = Append(p, p->more_lists[PAGE_GEOMETRY_LIST], int32_t(sizeof(GeometryRecord)));
  if (r == 0) return 0;
  auto* g = static_cast<GeometryRecord*>(Coll_TreePayload(&p->store, r));
  g->element = element;
  g->reach = 0;
  return r;
}

GeometryRecord* Page_GeometryRecordAt(PageObject* p, CellRef record) {
  return static_cast<GeometryRecord*>(Coll_TreePayload(&p->store, record));
}

void Page_UpdateListRects(PageObject* p) {
  if (p == nullptr || !(p->flags & PAGE_LISTS) || p->frame == nullptr) return;
  const CellRef list = p->more_lists[PAGE_GEOMETRY_LIST];
  if (list == 0) return;
  for (CellRef c = First(p, list); c != 0; c = Next(p, c)) {
    // Forgotten records stay in the list and are passed over here.
    if (Page_GeometryRecordAt(p, c)->flags & GEOMETRY_SKIP) continue;
    const CellRef element = Page_GeometryRecordAt(p, c)->element;
    const int32_t reach = element != 0 ? Page_GetRingOutset(p->frame, element) : 0;
    // The record is looked up afresh instead of holding a pointer across the outset call.
    Page_GeometryRecordAt(p, c)->reach = reach;
  }
}

CellRef Page_GeometryRecordOf(PageObject* p, CellRef element) {
  // Element 0 must be refused, because forgotten records hold 0 and would otherwise match.
  if (p == nullptr || !(p->flags & PAGE_LISTS) || element == 0) return 0;
  const CellRef list = p->more_lists[PAGE_GEOMETRY_LIST];
  if (list == 0) return 0;
  for (CellRef c = First(p, list); c != 0; c = Next(p, c))
    if (Page_GeometryRecordAt(p, c)->element == element) return c;
  return 0;
}

// Reuses an existing record, so repeated calls for one element do not add duplicates.
// Page_AddGeometryRecord called directly makes no such check. 0 means no element, or that no
// record could be added.
CellRef Page_FollowGeometry(PageObject* p, CellRef element) {
  if (element == 0) return 0;
  const CellRef found = Page_GeometryRecordOf(p, element);
  return found != 0 ? found : Page_AddGeometryRecord(p, element);
}

void Page_ForgetGeometry(PageObject* p, CellRef element) {
  // Clears duplicates as well. With two records for an element, the first two rounds zero one each
  // and the third lookup gives 0. The loop ends because a zeroed record can no longer match. The
  // nodes are not freed, so references to them stay usable.
  for (CellRef c = Page_GeometryRecordOf(p, element); c != 0; c = Page_GeometryRecordOf(p, element)) {
    GeometryRecord* g = Page_GeometryRecordAt(p, c);
    g->element = 0;
    g->reach = 0;
    g->flags |= GEOMETRY_SKIP;
  }
}

CellRef Page_FindObjectRecordOfFrame(PageObject* p, const FrameRecord* frame) {
  // Null is refused because records without a frame hold null and would match it.
  if (!HasLists(p) || frame == nullptr) return 0;
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c))
    if (Page_ObjectRecordAt(p, c)->frame == frame) return c;
  return 0;
}

CellRef Page_FindObjectRecordOfElement(PageObject* p, CellRef render_record) {
  // Records store a DOM node, so each is translated before the comparison. Elements with no render
  // record translate to 0, which is why 0 cannot be searched for.
  if (!HasLists(p) || render_record == 0) return 0;
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c))
    if (RenderRecordOf(p, Page_ObjectRecordAt(p, c)->element) == render_record) return c;
  return 0;
}

CellRef Page_ObjectRecordElement(PageObject* p, CellRef record) {
  if (!HasLists(p) || record == 0) return 0;
  return RenderRecordOf(p, Page_ObjectRecordAt(p, record)->element);
}

int Page_AllObjectsDone(PageObject* p) {
  if (!HasLists(p)) return 1;
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c)) {
    const ObjectRecord* r = Page_ObjectRecordAt(p, c);
    // A record holds the page back only while it has an element, is not marked done and its frame
    // is still a child. With one record done, one frameless and one unfinished with a live frame
    // the answer is 0; marking the last one done turns it to 1.
    if (r->element != 0 && !(r->flags & OBJECT_DONE) && Page_ObjectRecordFrame(p, c) != nullptr)
      return 0;
  }
  return 1;
}

int32_t Page_ObjectFrames(PageObject* p, FrameRecord** out, int32_t capacity) {
  if (!HasLists(p)) return 0;
  int32_t n = 0;
  for (CellRef c = First(p, p->objects); c != 0; c = Next(p, c)) {
    FrameRecord* f = Page_ObjectRecordFrame(p, c);
    if (f == nullptr) continue;
    // Counting goes on past the capacity: five live frames with room for three fill three entries
    // and return 5, so a caller can detect a short array.
    if (n < capacity) out[n] = f;
    ++n;
  }
  return n;
}

CellRef Page_NewEmbedRecord(PageObject* p, intptr_t value) {
  // Tests the embed list itself, as HasLists speaks only for the object list.
  if (p == nullptr || !(p->flags & PAGE_LISTS) || p->embeds == 0) return 0;
  const CellRef r = Append(p, p->embeds, int32_t(sizeof(EmbedRecord)));
  if (r != 0) static_cast<EmbedRecord*>(Coll_TreePayload(&p->store, r))->value = value;
  return r;
}

void Page_FreeEmbedRecord(PageObject* p, CellRef record) {
  if (p == nullptr || !(p->flags & PAGE_LISTS) || record == 0) return;
  // Unlinked from its list before its nodes are freed; the reference must not be used afterwards.
  Coll_TreeDetach(&p->store, record);
  Coll_TreeFreeSubtree(&p->store, record);
}

void Page_InstallObjectRecords() {
  // The table has static storage, so the pointer handed over stays valid for the whole run.
  Page_SetObjectRecordHooks(&kHooks);
}
