/*
 * Runs the view of an SVG presentation: it owns the render tree, the build jobs and the layout or
 * paint job, and advances them in slices bounded by a deadline. Two tables of functions connect it
 * to the engine, one for documents and resources that arrive, one for the display. An update pass
 * ticks due documents first and builds afterwards; a document's first complete build queues a scan
 * that sets up its animations and puts it in the time list. Layout turns tree changes into damage,
 * and a completed paint clears it. The operations share one machine record per view, which must be
 * initialised before them.
 */
#include "svg/view_machine.h"

#include <cstring>

#include "base/mem.h"
#include "svg/anim_setup.h"
#include "svg/anim_tick.h"
#include "svg/build.h"
#include "svg/current_values.h"
#include "svg/focus.h"
#include "svg/names.h"
#include "svg/paint.h"
#include "svg/raster/raster_target.h"
#include "svg/raster/results.h"
#include "svg/update.h"

namespace {

// Stands for no next time, both in what an animation tick reports and in what Svg_ViewNextWake
// answers.
constexpr int32_t kNever = 0x7FFFFFFF;
constexpr int32_t kFirstListRoom = 16;  // documents and scans before a list first grows

// A document the view shows: the view time it was attached at, and whether
// its scan was queued.
struct ViewDocument {
  // The origin stays 0 until TickEntry attaches the document. scan_queued is not reset, so later
  // rebuilds of the root do not scan again.
  SvgDocument* document;
  int32_t origin;
  int32_t scan_queued;
};

// A document scan: runs once after the document's first complete build.
struct ScanJob {
  // The walker is kept with the job, so a scan that runs out of time goes on at the same node in
  // the next slice.
  SvgDocument* document;
  CellRef start;
  TreeWalker walker;
};

}  // namespace

// All that belongs to an installed view, in one allocation. The host record holds the address of
// the registry field, so the machine must stay where it was allocated.
struct SvgViewMachine {
  SvgPresentation* presentation;
  PixelFormatRegistry* registry;
  SvgRenderHost host;
  SvgRenderTree tree;
  SvgBuildQueue builds;
  // One job serves both layout and paint, so starting one kind means ending the other first.
  SvgPaintJob job;
  // The window size in pixels, not negative, and whether documents are fitted to it when they are
  // added.
  int32_t width, height, fit;
  int32_t state;
  int32_t results[3];  // timing, build, script of the current pass
  // Set by MarkScripted and not cleared while the machine lives.
  int32_t scripted;
  ViewDocument* documents;  // engine heap, grown on demand; null until the first
  int32_t document_count, document_room;
  // The scan at index 0 runs first, whereas the build queue keeps its front at the end.
  ScanJob* scans;
  int32_t scan_count, scan_room;
};

namespace {

// Answers null for a view without a machine as well as for no view; the operations turn that into
// SVG_ABSENT.
SvgViewMachine* MachineOf(SvgView* view) {
  return view ? view->machine : nullptr;
}
const SvgViewMachine* MachineOf(const SvgView* view) {
  return view ? view->machine : nullptr;
}
SvgPresentation* PresentationOf(SvgView* view) {
  return static_cast<SvgPresentation*>(view->owner);
}
// Read through the owner, so the view must belong to a presentation even when it has no machine.
int32_t ViewTime(const SvgView* view) {
  return static_cast<const SvgPresentation*>(view->owner)->now;
}
const SvgSettings& SettingsOf(SvgView* view) {
  return PresentationOf(view)->engine->settings;
}

// The pointer leads into the list and is good only until the list grows.
ViewDocument* FindDocument(SvgViewMachine* m, const SvgDocument* document) {
  for (int32_t i = 0; i < m->document_count; ++i)
    if (m->documents[i].document == document) return &m->documents[i];
  return nullptr;
}

// Makes room for one more element in a list of the machine: false when
// memory runs out (the list is left as it was).
template <typename T>
bool Room(T** list, int32_t count, int32_t* room) {
  if (count < *room) return true;
  // The room goes 16, 32, 64 and so on, so adding many documents copies seldom.
  const int32_t grown = *room == 0 ? kFirstListRoom : *room * 2;
  // Keeps the byte count within the 32 bits that the allocation is asked in.
  if (grown > INT32_MAX / int32_t(sizeof(T))) return false;
  auto* bigger = static_cast<T*>(Mem_Alloc(grown * int32_t(sizeof(T))));
  if (bigger == nullptr) return false;
  if (count > 0) std::memcpy(bigger, *list, sizeof(T) * size_t(count));
  Mem_Free(*list);
  *list = bigger;
  *room = grown;
  return true;
}

ViewDocument* AddDocument(SvgViewMachine* m, SvgDocument* document) {
  // A document that is already known keeps its origin and scan mark, so adding it twice does no
  // harm.
  if (ViewDocument* known = FindDocument(m, document)) return known;
  if (!Room(&m->documents, m->document_count, &m->document_room)) return nullptr;
  ViewDocument* d = &m->documents[m->document_count++];
  *d = ViewDocument{document, 0, 0};
  return d;
}

// Takes every entry of the view's time list out and puts it back in
// order; false, with the list untouched, when memory runs out.
bool ResortTimes(SvgView* view) {
  // Entries are counted, taken out and inserted again. Inserting while walking the list would move
  // entries under the walk.
  TreeStore* store = view->times.store;
  int32_t count = 0;
  for (CellRef e = Coll_TreeLinks(store, view->times.node)->first_child; e != 0;
       e = Coll_TreeLinks(store, e)->next)
    ++count;
  if (count == 0) return true;
  // The memory is taken before the first entry is detached; that is what leaves the list whole on
  // failure.
  auto* entries = static_cast<CellRef*>(Mem_Alloc(count * int32_t(sizeof(CellRef))));
  if (entries == nullptr) return false;
  int32_t taken = 0;
  // Detaching changes the first child, so it is read afresh each time until none is left.
  while (CellRef e = Coll_TreeLinks(store, view->times.node)->first_child) {
    Svg_TimeEntryDetach(&view->times, e);
    entries[taken++] = e;
  }
  for (int32_t i = 0; i < taken; ++i) Svg_TimeListInsert(&view->times, entries[i], 0);
  Mem_Free(entries);
  return true;
}

// Wakes an idle machine only. A pass under way keeps its stage, and a failed view stays failed.
void StartIfIdle(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  if (m && m->state == SVG_VIEW_IDLE && Svg_ViewHasWork(view)) m->state = SVG_VIEW_START;
}

// The pan is held in the user transform; the view's two fields are a pixel copy that layout, paint
// and the box queries read.
void SyncPan(SvgView* view) {
  Svg_UserTransformPanPixels(&view->user_transform, &view->pan_x, &view->pan_y);
}

void Viewport(const SvgViewMachine* m, Rect* out) {
  *out = Rect{0, 0, m->width, m->height};
}

// ---- The view's table on the presentation ----

int InitView(SvgPresentation* p) {
  // Answers 1, or 0 when something could not be made. All steps that can fail come before the view
  // is touched, and each failure undoes what was made before it. The zeroed memory makes both
  // lists start empty.
  auto* m = static_cast<SvgViewMachine*>(Mem_AllocZeroed(int32_t(sizeof(SvgViewMachine))));
  if (m == nullptr) return 0;
  m->presentation = p;
  m->registry = static_cast<PixelFormatRegistry*>(p->engine->page_services);
  m->host = SvgRenderHost{p->engine->settings.words[SVG_SETTING_TEXT_CHARSET], &m->registry,
                          static_cast<const FontServiceFuncs*>(p->engine->text_funcs)};
  if (!Svg_RenderTreeInit(&m->host, &m->tree)) {
    Mem_Free(m);
    return 0;
  }
  Svg_TreeSetQuality(&m->tree, p->engine->settings.words[SVG_SETTING_QUALITY] != 0 ? 1 : 0);
  if (!Svg_BuildQueueInit(&m->builds)) {
    Svg_RenderTreeTerm(&m->tree);
    Mem_Free(m);
    return 0;
  }
  Svg_PaintJobClear(&m->job);
  SvgView* view = &p->view;
  // From here on MachineOf finds the machine and the display operations work.
  view->machine = m;
  view->tree = &m->tree;
  view->builds = &m->builds;
  view->paint_job = &m->job;
  view->links = &p->store;
  view->damage = Rect{0, 0, 0, 0};
  Svg_UserTransformInit(&view->user_transform);
  SyncPan(view);
  return 1;
}

void TermView(SvgPresentation* p) {
  SvgView* view = &p->view;
  SvgViewMachine* m = view->machine;
  // A view that was never initialised, or is already torn down, is left alone.
  if (m == nullptr) return;
  Svg_BuildQueueTerm(&m->builds);
  Svg_RenderTreeTerm(&m->tree);
  view->tree = nullptr;
  view->builds = nullptr;
  view->paint_job = nullptr;
  view->links = nullptr;
  // Later calls find no machine and answer SVG_ABSENT. Only the lists of documents and scans are
  // freed, not the documents.
  view->machine = nullptr;
  Mem_Free(m->documents);
  Mem_Free(m->scans);
  Mem_Free(m);
}

int AddDocumentOp(SvgPresentation* p, SvgDocument* document) {
  SvgView* view = &p->view;
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  // The document is listed before its job is queued, because BuildStep queues the first scan only
  // for a document it finds in the list.
  if (AddDocument(m, document) == nullptr) return SVG_NO_MEMORY;
  if (m->fit) Svg_ViewFitRootToWindow(view, document);
  int result = Svg_ViewQueueDocumentJob(view, document, m->tree.root);
  // SVG_ABSENT is kept for a view without a machine, so a job that could not be queued is reported
  // as lack of memory.
  if (result != 0) return result == SVG_ABSENT ? SVG_NO_MEMORY : result;
  if (m->state == SVG_VIEW_IDLE) m->state = SVG_VIEW_START;
  return 0;
}

int AttachDocumentOp(SvgPresentation* p, SvgElementRef* request, SvgDocument* document) {
  SvgView* view = &p->view;
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  SvgDocument* owner = nullptr;
  CellRef element = 0;
  Svg_ElementRefGet(request, &owner, &element);
  // When the request no longer leads to an element, the answer is 0 and nothing is attached.
  if (owner == nullptr || element == 0) return 0;
  if (AddDocument(m, document) == nullptr) return SVG_NO_MEMORY;
  int result = Svg_ViewAttachDocument(view, owner, element, document);
  StartIfIdle(view);
  // Starts a pass even if StartIfIdle saw no work, and also when the attachment failed.
  if (m->state == SVG_VIEW_IDLE) m->state = SVG_VIEW_START;
  return result;
}

int AttachImageOp(SvgPresentation* p, SvgElementRef* request, MemHandle image) {
  SvgView* view = &p->view;
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  SvgDocument* owner = nullptr;
  CellRef element = 0;
  Svg_ElementRefGet(request, &owner, &element);
  // As with documents, an image whose element cannot be found is dropped with the answer 0.
  if (owner == nullptr || element == 0) return 0;
  int result = Svg_ViewAttachImage(view, owner, element, image);
  if (m->state == SVG_VIEW_IDLE) m->state = SVG_VIEW_START;
  return result;
}

int ResourceFailedOp(SvgPresentation* p, SvgElementRef* request) {
  SvgView* view = &p->view;
  SvgDocument* owner = nullptr;
  CellRef element = 0;
  Svg_ElementRefGet(request, &owner, &element);
  // Only reference elements have the state field written here, so the category is checked before
  // the cast.
  if (owner != nullptr && element != 0 &&
      Svg_NodeCategory(owner, element) == SVG_CATEGORY_REFERENCE) {
    auto* ref = reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(owner, element));
    if (ref) ref->state = SVG_REF_FAILED;
  }
  // Runs whether or not an element was marked, and does nothing when the view has no machine.
  StartIfIdle(view);
  return 0;
}

// The last fetch settled: documents waiting for it may be attached now.
void FetchSettledOp(SvgPresentation* p) {
  SvgView* view = &p->view;
  if (MachineOf(view) == nullptr) return;
  // While other fetches are in flight, the waiting documents stay inactive; the call that finds
  // the count at 0 releases them all.
  if (view->pending.fetching == 0) Svg_ViewReleaseWaiting(view, ViewTime(view));
  StartIfIdle(view);
}

// Filled by position, so the order must follow the members of SvgViewOps.
const SvgViewOps kViewOps = {AddDocumentOp,  AttachDocumentOp, AttachImageOp, ResourceFailedOp,
                             FetchSettledOp, InitView,         TermView};

// ---- Viewport and user transform ----

void PushMatrix(SvgView* view) {
  // Hands the user transform to the tree and refreshes the pixel pan. It must run after each
  // change of zoom, rotation or matrix, or the tree keeps drawing with the old one.
  SvgViewMachine* m = MachineOf(view);
  GeoMatrix matrix;
  Svg_UserTransformMatrix(&view->user_transform, &matrix);
  Svg_TreeSetViewportMatrix(&m->tree, &matrix);
  SyncPan(view);
}

// Marks the whole tree for layout, since a new size or matrix can move everything.
void RootChanged(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  Svg_NodeInvalidate(&m->tree, m->tree.root);
  StartIfIdle(view);
}

// The fit flag is only remembered here: AddDocumentOp reads it for new documents, while documents
// already shown need FitRootOp.
int SetViewportOp(SvgView* view, int32_t width, int32_t height, int32_t flag) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  m->width = width < 0 ? 0 : width;
  m->height = height < 0 ? 0 : height;
  m->fit = flag;
  Rect whole;
  Viewport(m, &whole);
  Rect clipped;
  // Damage from a larger window may reach past the new edge, so it is cut to the new size.
  Rect_Intersect(&view->damage, &whole, &clipped);
  view->damage = clipped;
  PushMatrix(view);
  RootChanged(view);
  return 0;
}

// Gives the document an outer box of the window's size in pixels. Before its viewport node exists,
// just these lengths change.
int FitRootOp(SvgView* view, SvgDocument* document) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr || document == nullptr) return SVG_ABSENT;
  Svg_LengthSetInt(&document->outer_x, 0, SVG_UNIT_PX);
  Svg_LengthSetInt(&document->outer_y, 0, SVG_UNIT_PX);
  Svg_LengthSetInt(&document->outer_width, m->width, SVG_UNIT_PX);
  Svg_LengthSetInt(&document->outer_height, m->height, SVG_UNIT_PX);
  // The root viewport node, once built, takes the new box.
  CellRef viewport = Svg_NodeFindViewport(&m->tree, m->tree.root);
  if (viewport != 0) Svg_BuildApplyViewport(view, document, viewport);
  return 0;
}

int PanOp(SvgView* view, int32_t dx, int32_t dy) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  // Shifting as unsigned keeps negative pixels well defined: -3 becomes 0xFFFFFD00, which is -768,
  // or -3.0 in Fx8.
  GeoPoint v{Fx8(uint32_t(dx) << 8), Fx8(uint32_t(dy) << 8)};
  Svg_UserTransformPan(&view->user_transform, &v);
  SyncPan(view);
  // A pan moves the picture at paint time, so the tree needs no new layout, but every pixel is
  // repainted.
  return Svg_ViewInvalidate(view);
}

// The centre is given in whole pixels and converted to Fx8 for the transform.
int RotateAboutOp(SvgView* view, int32_t degrees, int32_t x, int32_t y) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  GeoPoint c{Fx8(uint32_t(x) << 8), Fx8(uint32_t(y) << 8)};
  Svg_UserTransformRotateAbout(&view->user_transform, &c, degrees);
  PushMatrix(view);
  RootChanged(view);
  return 0;
}

int ZoomAboutOp(SvgView* view, int32_t percent, int32_t x, int32_t y) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  GeoPoint c{Fx8(uint32_t(x) << 8), Fx8(uint32_t(y) << 8)};
  // 150 % gives 150 x 256 / 100 = 384, which is 1.5. The division truncates, so 33 % gives 84, or
  // 0.328.
  const Fx8 k = Fx8(int64_t(percent) * 256 / 100);
  Svg_UserTransformScaleAbout(&view->user_transform, &c, k);
  PushMatrix(view);
  RootChanged(view);
  return 0;
}

int SetMatrixOp(SvgView* view, const GeoMatrix* matrix) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  Svg_UserTransformSetMatrix(&view->user_transform, matrix);
  PushMatrix(view);
  RootChanged(view);
  return 0;
}

int ResetTransformOp(SvgView* view) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  Svg_UserTransformReset(&view->user_transform);
  PushMatrix(view);
  RootChanged(view);
  // The pan went too: every pixel may show something else.
  return Svg_ViewInvalidate(view);
}

int InvalidateRectOp(SvgView* view, const GeoRect* rect) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  // The fields are taken as whole pixels in the window, not as Fx8 values, in spite of the GeoRect
  // type.
  Rect r{rect->x, rect->y, rect->width, rect->height};
  Svg_ViewAddDamage(view, &r);
  StartIfIdle(view);
  return 0;
}

int InvalidateOp(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  GeoRect whole{0, 0, m->width, m->height};
  return InvalidateRectOp(view, &whole);
}

// An update is closed through the same call that ends a complete one; a paint is just dropped. The
// damage is not cleared, so an abandoned paint is still owed.
int AbandonPassOp(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  if (m->job.mode == SVG_JOB_UPDATE) {
    Svg_PaintJobFinishUpdate(&m->tree, &m->job);
  } else if (m->job.mode == SVG_JOB_PAINT) {
    Svg_PaintJobClear(&m->job);
  }
  return 0;
}

// A layout may leave the focus on a node that can no longer hold it; it then passes to an ancestor
// that can. No focus events are raised for this move.
void RepairFocus(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  CellRef focus = Svg_TreeGetFocus(&m->tree);
  if (focus != 0 && !Svg_NodeIsFocusable(&m->tree, focus))
    Svg_TreeSetFocus(&m->tree, Svg_FocusableAncestor(&m->tree, focus));
}

// Runs one slice of layout. A result other than 0 leaves the job in update mode, so the next call
// continues it instead of starting over.
int LayoutStepOp(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  // A half-done paint would go on drawing a tree that is about to change, so it is dropped.
  if (m->job.mode == SVG_JOB_PAINT) Svg_PaintJobClear(&m->job);
  if (m->job.mode == SVG_JOB_IDLE) Svg_PaintJobStartUpdate(&m->tree, &m->job, m->width, m->height);
  SvgDeadline deadline;
  Svg_DeadlineStart(&deadline, SettingsOf(view).words[SVG_SETTING_LAYOUT_BUDGET]);
  int result = Svg_PaintJobRunUpdate(&m->tree, &m->job, &deadline);
  if (result != 0) return result;
  Rect changed;
  Svg_PaintJobGetRect(&m->job, &changed);
  // The job works in tree pixels and damage is kept in window pixels: with a pan of 30, a change
  // at x = 100 is damage at x = 70.
  Rect_Offset(&changed, -view->pan_x, -view->pan_y);
  Svg_ViewAddDamage(view, &changed);
  // The changed rectangle has to be read before this, while the job still holds it.
  Svg_PaintJobFinishUpdate(&m->tree, &m->job);
  RepairFocus(view);
  return 0;
}

// Paints one slice into the surface. A result other than 0 keeps the paint job, and the next call
// goes on with it.
int PaintStepOp(SvgView* view, PixelSurface* surface, const GeoRect* rect, GeoRect* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  if (m->job.mode == SVG_JOB_UPDATE) Svg_PaintJobFinishUpdate(&m->tree, &m->job);
  if (m->job.mode == SVG_JOB_IDLE) Svg_PaintJobStartPaint(&m->tree, &m->job, m->width, m->height);
  const Rect frame{-view->pan_x, -view->pan_y, surface->width, surface->height};
  // The opposite shift to the one in LayoutStepOp: with a pan of 30, window x = 0 is x = 30 in the
  // tree.
  Rect clip{rect->x + view->pan_x, rect->y + view->pan_y, rect->width, rect->height};
  RasterTarget target;
  if (!Ras_InitTargetForSurface(&target, surface, &frame, &clip)) return SVG_NO_MEMORY;
  Svg_PaintJobAddRect(&m->job, &clip);
  SvgDeadline deadline;
  Svg_DeadlineStart(&deadline, SettingsOf(view).words[SVG_SETTING_PAINT_BUDGET]);
  int result = Svg_PaintJobRunPaint(&m->tree, &m->job, &target, 1, &deadline);
  // The target is released before the result is examined, so an unfinished slice gives it back as
  // well.
  Ras_ReleaseTarget(&target, surface);
  Rect painted;
  Svg_PaintJobGetRect(&m->job, &painted);
  Rect_Offset(&painted, -view->pan_x, -view->pan_y);
  // Filled for an unfinished slice too, so the caller can show what has been painted so far.
  if (out) *out = GeoRect{painted.x, painted.y, painted.width, painted.height};
  if (result != 0) return result;
  Svg_PaintJobClear(&m->job);
  // All damage is dropped, not just the part inside rect, so the caller must pass a rectangle that
  // covers it.
  Svg_ViewClearDamage(view);
  return 0;
}

// ---- Focus, events, activation ----

// The document and element a render node draws: found through the anchor
// the element's record names.
bool ElementOfNode(SvgViewMachine* m, CellRef node, SvgDocument** out_document,
                   CellRef* out_element) {
  // Goes from the drawn node to its anchor, then walks the documents for the element whose render
  // record is that anchor. This costs a full walk in the worst case, and the first match wins.
  CellRef anchor = node ? Svg_NodeAnchor(&m->tree, node) : 0;
  if (anchor == 0) return false;
  for (int32_t i = 0; i < m->document_count; ++i) {
    SvgDocument* document = m->documents[i].document;
    TreeWalker walker;
    CellRef root = document->tree.store.root;
    Coll_TreeWalkInit(&walker, root, 1);
    CellRef at;
    int edge;
    for (;;) {
      Coll_TreeWalkNext(&walker, &document->tree.store, &at, &edge);
      // The walk is over when it leaves the root again or has no node to give.
      if (at == 0 || (at == root && edge == 0)) break;
      // Only the step into a node counts, so a node is not tested a second time on the way out.
      if (edge != 1) continue;
      SvgElement* payload = Svg_ElementAt(document, at);
      if (payload && static_cast<CellRef>(payload->dom.renderRecord) == anchor &&
          Svg_NodeCategory(document, at) != SVG_CATEGORY_NONE) {
        *out_document = document;
        *out_element = at;
        return true;
      }
    }
  }
  return false;
}

void RaiseOnNode(SvgView* view, int32_t code, CellRef node) {
  SvgDocument* document = nullptr;
  CellRef element = 0;
  if (ElementOfNode(MachineOf(view), node, &document, &element))
    Svg_ViewRaiseEvent(view, code, document, element);
}

// Focusing the node that already has the focus raises both events again; node 0 just takes the
// focus away.
int SetFocusOp(SvgView* view, CellRef node) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  CellRef old = Svg_TreeGetFocus(&m->tree);
  // Raised while the tree still names the old node; the focus-in event follows once the new one is
  // set.
  if (old != 0) RaiseOnNode(view, SVG_DOM_FOCUSOUT, old);
  Svg_TreeSetFocus(&m->tree, node);
  if (node != 0) RaiseOnNode(view, SVG_DOM_FOCUSIN, node);
  return 0;
}

// Answers SVG_ABSENT when the node belongs to no element or the element has no link records, which
// tells the caller that nothing was activated.
int ActivateOp(SvgView* view, CellRef node) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  SvgDocument* document = nullptr;
  CellRef element = 0;
  if (!ElementOfNode(m, node, &document, &element)) return SVG_ABSENT;
  // The element's link records say what activation does: a shown link with
  // an address is followed, an element events are raised on gets activate.
  TreeStore* store = view->links;
  CellRef holder = store != nullptr ? Svg_GetLinkHolder(document, element) : 0;
  if (holder == 0 || Coll_TreeLinks(store, holder)->first_child == 0) return SVG_ABSENT;
  for (CellRef record = Coll_TreeLinks(store, holder)->first_child; record != 0;
       record = Coll_TreeLinks(store, record)->next) {
    const SvgLinkRecord link = *static_cast<SvgLinkRecord*>(Coll_TreePayload(store, record));
    if (link.kind == SVG_LINK_SHOWN) {
      int32_t href[2];
      // A link without a usable address is passed over, and the remaining records still get their
      // turn.
      if (Svg_GetCurrentHrefSpan(link.document, link.element, href) != 0 || href[1] <= 0) continue;
      SvgElementRef* ref = Svg_ElementRefNew(link.document, link.element);
      if (ref == nullptr) return SVG_NO_MEMORY;
      const int posted = Svg_QueueFollowLink(&PresentationOf(view)->queue, ref);
      // The reference made above is given back whether or not the command could be queued.
      Svg_ElementRefRelease(ref);
      if (!posted) return SVG_NO_MEMORY;
    } else if (link.kind == SVG_LINK_REFERENCED) {
      int result = Svg_ViewRaiseEvent(view, SVG_DOM_ACTIVATE, link.document, link.element);
      // The first failure ends the activation; links queued before it stay queued.
      if (result != 0) return result;
    }
  }
  return 0;
}

int NodeBoxOp(SvgView* view, CellRef node, GeoRect* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  Rect r;
  // Node 0 stands for the whole tree.
  Svg_NodeGetRect(&m->tree, node ? node : m->tree.root, &r);
  *out = GeoRect{r.x - view->pan_x, r.y - view->pan_y, r.width, r.height};
  return 0;
}

// Looks at the direct children of the root only and takes the pan off once, after joining them.
int ContentBoxOp(SvgView* view, GeoRect* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  // The union of the documents' drawings.
  Rect all{0, 0, 0, 0};
  for (CellRef n = Coll_TreeLinks(&m->tree.store, m->tree.root)->first_child; n != 0;
       n = Coll_TreeLinks(&m->tree.store, n)->next) {
    Rect r;
    Svg_NodeGetRect(&m->tree, n, &r);
    Rect joined;
    Rect_Union(&all, &r, &joined);
    all = joined;
  }
  *out = GeoRect{all.x - view->pan_x, all.y - view->pan_y, all.width, all.height};
  return 0;
}

// The shared body of beginning and ending by id. The id comes with its length, and offset 0 makes
// the change take effect at the current document time.
int BeginEndId(SvgView* view, SvgDocument* document, const char* id, int32_t length, int end) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  CellRef element = Svg_TimingFindElement(&document->timing, id, length);
  if (element == 0) return SVG_ABSENT;
  return Svg_ViewBeginEnd(view, document, element, 0, end);
}
int BeginIdOp(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  return BeginEndId(view, document, id, length, 0);
}
int EndIdOp(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  return BeginEndId(view, document, id, length, 1);
}

// The document is not consulted: the answer comes from the root viewport in the tree, with the
// window as reference size. The user's zoom and rotation are not part of it.
int ViewMatrixOp(SvgView* view, SvgDocument*, GeoMatrix* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  SvgViewportAttrs attrs;
  // Without a root viewport the caller still gets a usable matrix, the identity.
  if (Svg_TreeGetRootViewport(&m->tree, &attrs) != 0) {
    Geo_MatrixIdentity(out);
    return 0;
  }
  GeoPoint reference{Fx8(uint32_t(m->width) << 8), Fx8(uint32_t(m->height) << 8)};
  Svg_ViewportMatrix(&attrs, &reference, out);
  return 0;
}

int GetDamageOp(SvgView* view, GeoRect* out) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  *out = GeoRect{view->damage.x, view->damage.y, view->damage.width, view->damage.height};
  return 0;
}

int FocusedOp(SvgView* view, CellRef* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  *out = Svg_TreeGetFocus(&m->tree);
  return 0;
}
int FirstFocusableOp(SvgView* view, CellRef* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  *out = Svg_FocusFirst(&m->tree);
  return 0;
}
int NextFocusableOp(SvgView* view, CellRef from, CellRef* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  *out = from ? Svg_FocusNext(&m->tree, from) : Svg_FocusFirst(&m->tree);
  return 0;
}
int PreviousFocusableOp(SvgView* view, CellRef from, CellRef* out) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  *out = Svg_FocusPrevious(&m->tree, from);
  return 0;
}

// Offers the key to each document in the time list, not just to the first that takes it.
// SVG_ABSENT tells the caller that no document used the key.
int ShortcutKeyOp(SvgView* view, int32_t character) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  const int32_t t = Svg_ViewCurrentTime(view);
  bool matched = false;
  TreeStore* store = view->times.store;
  for (CellRef e = Coll_TreeLinks(store, view->times.node)->first_child; e != 0;
       e = Coll_TreeLinks(store, e)->next) {
    SvgDocument* document = Svg_TimeEntryAt(&view->times, e)->document;
    // Just the low byte of the character is compared, and 0 is the answer for a match.
    if (Svg_TimingKeyPress(&document->timing, uint8_t(character),
                           Svg_ViewDocumentTime(view, document)) == 0) {
      // Changing the time here does not move the entry, so the walk stays valid; the order is
      // restored once after the loop.
      Svg_TimeEntrySet(&view->times, e, t);
      matched = true;
    }
  }
  if (!matched) return SVG_ABSENT;
  if (!ResortTimes(view)) return SVG_NO_MEMORY;
  StartIfIdle(view);
  return 0;
}

int DispatchKeyOp(SvgView* view, int32_t kind, int32_t code) {
  if (MachineOf(view) == nullptr) return SVG_ABSENT;
  // The key is only queued here; nothing is carried out in this call.
  return Svg_QueueKeyCommand(&PresentationOf(view)->queue, kind, code) ? 0 : SVG_NO_MEMORY;
}

int GoToFragmentOp(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  // Going to a fragment means beginning the element with that id. An unknown id is no error and
  // answers 0.
  int result = BeginEndId(view, document, id, length, 0);
  return result == SVG_ABSENT ? 0 : result;
}

// Filled by position, so a new operation must stand at its member's place in SvgViewDisplayOps.
const SvgViewDisplayOps kDisplayOps = {
    SetViewportOp, FitRootOp,        PanOp,           RotateAboutOp,       ZoomAboutOp,
    SetMatrixOp,   ResetTransformOp, InvalidateOp,    InvalidateRectOp,    AbandonPassOp,
    LayoutStepOp,  PaintStepOp,      SetFocusOp,      ActivateOp,          NodeBoxOp,
    ContentBoxOp,  BeginIdOp,        EndIdOp,         ViewMatrixOp,        GetDamageOp,
    FocusedOp,     FirstFocusableOp, NextFocusableOp, PreviousFocusableOp, ShortcutKeyOp,
    DispatchKeyOp, GoToFragmentOp,
};

// ---- The update machine ----

// Both the view and the document note scripted content. Each flag is set on
// its own: a second scripted document is marked although the view already is.
void MarkScripted(SvgView* view, SvgDocument* document) {
  MachineOf(view)->scripted = 1;
  document->scripted = 1;
}

bool IsAnimation(int32_t id) {
  return id == SVG_EL_ANIMATE || id == SVG_EL_SET || id == SVG_EL_ANIMATEMOTION ||
         id == SVG_EL_ANIMATECOLOR || id == SVG_EL_ANIMATETRANSFORM;
}

bool HasEventAttribute(SvgDocument* document, CellRef element) {
  // Relies on the event attributes having ids within this range; ids in between without an event
  // name are skipped. One present attribute is enough, whatever it contains.
  for (int32_t id = SVG_AT_ONABORT; id <= SVG_AT_ONZOOM; ++id) {
    const char* name;
    int32_t offset, length;
    if (Svg_EventNameOf(id, &name) && Svg_FindAttr(document, element, id, &offset, &length))
      return true;
  }
  return false;
}

// The document scan: animation elements set up, scripted content noted, then
// the document's first place in the time list.
int ScanJobRun(SvgView* view, SvgDeadline* deadline, ScanJob* job) {
  SvgDocument* document = job->document;
  // Finished when the walker has come back to the start node on its way out, which also holds
  // after a slice that ended there.
  while (!Coll_TreeWalkIsAt(&job->walker, job->start, 0)) {
    // The scan refuses to go past the node the parser is working on, since the tree beyond it is
    // not complete.
    if (document->tree.parseNode != 0 && job->walker.started &&
        job->walker.node == document->tree.parseNode)
      return SVG_FAILED;
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&job->walker, &document->tree.store, &node, &edge);
    if (node == 0) break;
    if (edge == 1) {
      const int32_t category = Svg_NodeCategory(document, node);
      if (category != SVG_CATEGORY_CHARACTERS && category != SVG_CATEGORY_DOCUMENT) {
        SvgElement* payload = Svg_ElementAt(document, node);
        if (payload == nullptr) return SVG_FAILED;
        // Elements with another condition are neither set up nor counted as scripted, but the walk
        // still goes on to their children.
        if (payload->condition == 1) {
          const int32_t id = Svg_NodeElementId(document, node);
          if (id == SVG_EL_SCRIPT || id == SVG_EL_HANDLER) MarkScripted(view, document);
          if (IsAnimation(id)) {
            // A refused element puts its document in error; the scan goes on.
            auto* element = reinterpret_cast<SvgAnimationElement*>(payload);
            if (Svg_AnimNewElement(view, document, node, element) == SVG_NO_MEMORY)
              return SVG_NO_MEMORY;
          }
          if (HasEventAttribute(document, node)) MarkScripted(view, document);
        }
      }
    }
    // Checked after a node has been handled, so even an expired deadline moves the scan forward by
    // one node.
    if (!Svg_DeadlineActive(deadline) && !Coll_TreeWalkIsAt(&job->walker, job->start, 0))
      return SVG_OUT_OF_TIME;
  }
  const int32_t t = ViewTime(view);
  // Entries already in the list are made due now, before this document joins them with the same
  // time.
  Svg_ViewReleaseWaiting(view, t);
  // A document has at most one entry, so it is added only when the search finds none.
  if (Svg_TimeListFind(&view->times, document) == 0 &&
      Svg_TimeListAdd(&view->times, document, t) == 0)
    return SVG_NO_MEMORY;
  return 0;
}

// The build's job list keeps its front last.
void MoveFrontToBack(SvgBuildQueue* queue) {
  // With jobs a, b, c the front is c. The others move up one place and c goes to index 0, giving
  // c, a, b, so b runs next.
  const int32_t n = queue->jobs.count;
  if (n < 2) return;
  SvgBuildJob front;
  Coll_GrowArrayGet(&queue->jobs, n - 1, &front);
  for (int32_t i = n - 1; i > 0; --i) {
    SvgBuildJob below;
    Coll_GrowArrayGet(&queue->jobs, i - 1, &below);
    Coll_GrowArraySet(&queue->jobs, i, &below);
  }
  Coll_GrowArraySet(&queue->jobs, 0, &front);
}

// The queued scans, which stand before every build job: 0 when all ran.
int RunScans(SvgView* view, SvgDeadline* deadline) {
  SvgViewMachine* m = MachineOf(view);
  // A scan that runs out of time stays at index 0 with its walker. One that finishes or fails is
  // removed before its result is returned, so a failed scan is not tried again.
  while (m->scan_count > 0) {
    int result = ScanJobRun(view, deadline, &m->scans[0]);
    if (result == SVG_OUT_OF_TIME) return result;
    std::memmove(&m->scans[0], &m->scans[1], sizeof(ScanJob) * size_t(m->scan_count - 1));
    --m->scan_count;
    if (result != 0) return result;
    // Applies after the last scan too; the next call then finds the list empty and goes straight
    // to the builds.
    if (!Svg_DeadlineActive(deadline)) return SVG_OUT_OF_TIME;
  }
  return 0;
}

// Scans go first, then the front job runs until it finishes, yields or the time is up. 0 means the
// queue is empty, and SVG_LATER means the remaining jobs are all waiting.
int BuildStep(SvgView* view, SvgDeadline* deadline) {
  SvgViewMachine* m = MachineOf(view);
  int scanned = RunScans(view, deadline);
  if (scanned != 0) return scanned;
  SvgBuildQueue* queue = &m->builds;
  int32_t yielded = 0;  // jobs that yielded in this call
  int result = 0;
  while (queue->jobs.count > 0) {
    // Without this test, jobs that wait for something would be turned round until the deadline.
    // With two jobs that both yield, the third round stops here.
    if (yielded >= queue->jobs.count) return SVG_LATER;
    const int32_t front = queue->jobs.count - 1;
    SvgBuildJob job;
    Coll_GrowArrayGet(&queue->jobs, front, &job);
    result = Svg_BuildJobRun(view, deadline, &job);
    // The job ran on a copy, so its progress is written back. The index was taken before the run
    // and still fits when the job has queued others above it.
    Coll_GrowArraySet(&queue->jobs, front, &job);
    if (result == SVG_RUN_AGAIN) {
      // If the deadline check below ends the loop, the caller learns that work is left.
      result = SVG_OUT_OF_TIME;
    } else if (result == SVG_LATER) {
      MoveFrontToBack(queue);
      ++yielded;
      result = SVG_OUT_OF_TIME;
    } else if (result == SVG_OUT_OF_TIME) {
      return result;
    } else if (result == 0) {
      // The job may have queued others above it: find it again.
      for (int32_t i = queue->jobs.count - 1; i >= 0; --i) {
        SvgBuildJob at;
        Coll_GrowArrayGet(&queue->jobs, i, &at);
        // A job is recognised by document, start and top together; the jobs above it then move
        // down one place.
        if (at.document == job.document && at.start == job.start && at.top == job.top) {
          for (int32_t k = i; k + 1 < queue->jobs.count; ++k) {
            SvgBuildJob above;
            Coll_GrowArrayGet(&queue->jobs, k + 1, &above);
            Coll_GrowArraySet(&queue->jobs, k, &above);
          }
          Coll_GrowArraySetCount(&queue->jobs, queue->jobs.count - 1);
          break;
        }
      }
      SvgDocument* document = job.document;
      // Only a build that started at the document root completes the document; builds of parts end
      // with their removal from the queue.
      if (job.start == document->tree.store.root) {
        // The count holds documents still in their first build. One already attached has been
        // taken off it, and the test for 0 keeps the count from going negative.
        if (!document->attached && queue->building > 0) queue->building--;
        ViewDocument* d = FindDocument(m, document);
        if (d != nullptr && !document->attached && !d->scan_queued) {
          if (!Room(&m->scans, m->scan_count, &m->scan_room)) return SVG_NO_MEMORY;
          ScanJob* scan = &m->scans[m->scan_count++];
          scan->document = document;
          scan->start = job.start;
          Coll_TreeWalkInit(&scan->walker, job.start, 1);
          // Marked as soon as the scan is queued, so another root build before the attachment does
          // not queue a second one.
          d->scan_queued = 1;
          // The scan goes first, in this same slice while it lasts.
          if (!Svg_DeadlineActive(deadline)) return SVG_OUT_OF_TIME;
          scanned = RunScans(view, deadline);
          if (scanned != 0) return scanned;
        }
      }
      result = SVG_OUT_OF_TIME;
    } else {
      // A failed job stays in the queue, and the error goes to Svg_ViewUpdateStep, which puts the
      // view in its failed state.
      return result;
    }
    // May report that time ran out although the last job has just gone; the next call then answers
    // 0.
    if (!Svg_DeadlineActive(deadline)) return result;
  }
  return 0;
}

// Ticks one document if it is due and stores when it wants the next tick. ticked stays false when
// nothing ran, which TimingStep takes as the sign to stop.
int TickEntry(SvgView* view, CellRef entry, bool* ticked) {
  SvgViewMachine* m = MachineOf(view);
  *ticked = false;
  SvgTimeEntry* e = Svg_TimeEntryAt(&view->times, entry);
  SvgDocument* document = e->document;
  const int32_t t = ViewTime(view);
  if (document->error) {
    *e = SvgTimeEntry{document, 0, 1, 0};
    return 0;
  }
  // The unsigned difference read as signed stays right when the clock wraps: due 0x7FFFFFFF and
  // now 0x80000001 gives 2.
  const int32_t late = int32_t(uint32_t(t) - uint32_t(e->due));
  // At exactly the due time, done keeps a document from being ticked twice at the same moment;
  // once the time has passed it runs regardless.
  if (!e->active || late < 0 || (late == 0 && e->done)) return 0;
  ViewDocument* d = FindDocument(m, document);
  if (!document->attached) {
    view->pending.building = m->builds.building;
    if (!Svg_PendingReady(&view->pending)) {
      // While builds or fetches are open the entry sleeps. Svg_ViewReleaseWaiting wakes it.
      e->active = 0;
      return 0;
    }
    Svg_DocumentAttachView(document, PresentationOf(view));
    document->attached = 1;
    // The document's own time starts at 0 in the moment of its first tick.
    if (d) d->origin = t;
  }
  view->time_origin = d ? d->origin : 0;
  int32_t next = kNever;
  int result = Svg_AnimationTick(view, document, &next);
  // The entry is looked up again, because the tick may have moved the store's memory.
  e = Svg_TimeEntryAt(&view->times, entry);
  *ticked = true;
  e->done = 1;
  if (result != 0) {
    e->active = 0;
    return result;
  }
  // With nothing more to come the entry sleeps; otherwise next is a delay from now, so a tick at
  // 100 with next 40 is due again at 140.
  if (next == kNever) {
    e->active = 0;
  } else {
    e->due = t + next;
  }
  return 0;
}

// Works on the first entry alone: after its tick it is put back at the place its new time gives,
// and the next round looks at whatever is first then.
int TimingStep(SvgView* view, SvgDeadline* deadline) {
  TreeStore* store = view->times.store;
  while (Svg_DeadlineActive(deadline)) {
    CellRef first = Coll_TreeLinks(store, view->times.node)->first_child;
    if (first == 0) return 0;
    bool ticked = false;
    int result = TickEntry(view, first, &ticked);
    // Done before the result is tested, so the list is in order even when the tick failed.
    Svg_TimeEntryDetach(&view->times, first);
    Svg_TimeListInsert(&view->times, first, 0);
    if (result != 0) return result;
    // The list is sorted by time, so when the first entry did not need a tick, none behind it is
    // taken up.
    if (!ticked) return 0;
  }
  return SVG_OUT_OF_TIME;
}

}  // namespace

// ---- Public ----

void Svg_ViewInstall(SvgEngine* engine) {
  // Both tables have to be set: the first creates the machine that the second one's functions work
  // on.
  Svg_EngineSetViewOps(engine, &kViewOps);
  Svg_EngineSetViewDisplayOps(engine, &kDisplayOps);
}

// Runs one slice of the pass: timing, script, build. When time runs out the state is kept and the
// next call resumes in that stage. A completed pass leaves the state at start, so the following
// call begins another one, and a failed view answers SVG_FAILED from then on.
int Svg_ViewUpdateStep(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr) return SVG_ABSENT;
  if (m->state == SVG_VIEW_FAILED) return SVG_FAILED;
  if (m->state == SVG_VIEW_IDLE) return 0;
  if (m->state == SVG_VIEW_START) {
    // Cleared once per pass rather than per call, because a resumed build still needs the timing
    // result for the merge at the end.
    m->results[0] = m->results[1] = m->results[2] = 0;
    m->state = SVG_VIEW_TIMING;
  }
  SvgDeadline deadline;
  // Timing and build share this one budget, so a long tick leaves less time to build.
  Svg_DeadlineStart(&deadline, SettingsOf(view).words[SVG_SETTING_LAYOUT_BUDGET]);
  if (m->state == SVG_VIEW_TIMING) {
    int result = TimingStep(view, &deadline);
    m->results[0] = result;
    if (result == SVG_OUT_OF_TIME) return result;
    // SVG_LATER only means that something is still awaited, so the pass goes on.
    if (result != 0 && result != SVG_LATER) {
      m->state = SVG_VIEW_FAILED;
      return result;
    }
    m->state = SVG_VIEW_SCRIPT;
  }
  if (m->state == SVG_VIEW_SCRIPT) {
    m->results[2] = 0;  // no script engine: nothing to run
    m->state = SVG_VIEW_BUILD;
  }
  int result = BuildStep(view, &deadline);
  m->results[1] = result;
  if (result == SVG_OUT_OF_TIME) return result;
  if (result != 0 && result != SVG_LATER) {
    m->state = SVG_VIEW_FAILED;
    return result;
  }
  m->state = SVG_VIEW_START;
  return Svg_MergeResult(Svg_MergeResult(m->results[0], m->results[2]), result);
}

int32_t Svg_ViewState(const SvgView* view) {
  const SvgViewMachine* m = MachineOf(view);
  return m ? m->state : SVG_VIEW_IDLE;
}

int32_t Svg_ViewTime(const SvgView* view) {
  return ViewTime(view);
}

// An overdue first entry holds the time back to its due time: now 500 and due 480 gives 480, while
// due 600 gives 500.
int32_t Svg_ViewCurrentTime(const SvgView* view) {
  const int32_t t = ViewTime(view);
  if (!Svg_TimeListFirstActive(&view->times)) return t;
  const int32_t due = Svg_TimeListFirstTime(&view->times);
  return int32_t(uint32_t(due) - uint32_t(t)) <= 0 ? due : t;
}

int Svg_ViewFirstDue(const SvgView* view) {
  return Svg_TimeListFirstDue(&view->times, ViewTime(view));
}

// Answers how long the host may sleep: 0 when an entry is due, kNever when none is active,
// otherwise the rest. Due 600 at time 500 gives 100.
int32_t Svg_ViewNextWake(const SvgView* view) {
  if (Svg_ViewFirstDue(view)) return 0;
  if (!Svg_TimeListFirstActive(&view->times)) return kNever;
  const int32_t left =
      int32_t(uint32_t(Svg_TimeListFirstTime(&view->times)) - uint32_t(ViewTime(view)));
  return left < 0 ? 0 : left;
}

namespace {

// Work of the view besides its builds: a scan, a running time, a tree to
// lay out or damage to repaint.
bool HasWorkBesideBuilds(const SvgView* view, const SvgViewMachine* m) {
  // An active time counts as work even when it is due much later, so a document with a pending
  // animation keeps the view from being idle.
  return m->scan_count > 0 || Svg_TimeListFirstActive(&view->times) ||
         !Svg_TreeIsClean(const_cast<SvgRenderTree*>(&m->tree)) || !Rect_IsEmpty(&view->damage);
}

}  // namespace

int Svg_ViewHasWork(const SvgView* view) {
  const SvgViewMachine* m = MachineOf(view);
  return m != nullptr && (m->builds.jobs.count > 0 || HasWorkBesideBuilds(view, m)) ? 1 : 0;
}

int Svg_ViewOnlyBuildsWait(const SvgView* view) {
  const SvgViewMachine* m = MachineOf(view);
  // Also 1 for a view without a machine or with no work at all, so it does not prove that builds
  // are queued.
  return m == nullptr || !HasWorkBesideBuilds(view, m) ? 1 : 0;
}

int Svg_ViewLayoutPending(const SvgView* view) {
  const SvgViewMachine* m = MachineOf(view);
  // True for an unfinished paint as well as for an unfinished layout.
  return m && m->job.mode != SVG_JOB_IDLE ? 1 : 0;
}

// Keeps one rectangle that encloses all damage, clipped to the window. In a window 100 wide,
// damage at x = 90 with width 20 is kept with width 10.
void Svg_ViewAddDamage(SvgView* view, const Rect* rect) {
  SvgViewMachine* m = MachineOf(view);
  if (m == nullptr || Rect_IsEmpty(rect)) return;
  Rect joined;
  // With no damage yet the rectangle is taken as it is, so the empty one at the origin does not
  // enter into a union.
  if (Rect_IsEmpty(&view->damage)) {
    joined = *rect;
  } else {
    Rect_Union(&view->damage, rect, &joined);
  }
  Rect whole;
  Viewport(m, &whole);
  Rect clipped;
  if (!Rect_Intersect(&joined, &whole, &clipped)) clipped = Rect{0, 0, 0, 0};
  view->damage = clipped;
}

void Svg_ViewClearDamage(SvgView* view) {
  view->damage = Rect{0, 0, 0, 0};
}

// Makes each entry due at t or earlier: sleeping entries and those due later get t, while overdue
// ones keep their time and so their lead.
void Svg_ViewReleaseWaiting(SvgView* view, int32_t t) {
  TreeStore* store = view->times.store;
  if (store == nullptr) return;
  for (CellRef e = Coll_TreeLinks(store, view->times.node)->first_child; e != 0;
       e = Coll_TreeLinks(store, e)->next) {
    SvgTimeEntry* entry = Svg_TimeEntryAt(&view->times, e);
    if (!entry->active) {
      entry->due = t;
    } else if (int32_t(uint32_t(t) - uint32_t(entry->due)) < 0) {
      entry->due = t;
    }
    entry->active = 1;
    // Allows a document that was already ticked at this very time to be ticked once more.
    entry->done = 0;
  }
  // Without memory to re-sort, the entries keep their places: every one is
  // due now or earlier, so none waits longer for it.
  ResortTimes(view);
}

// A document that is unknown or not attached yet has origin 0 and so gets the plain view time.
int32_t Svg_ViewDocumentTime(const SvgView* view, const SvgDocument* document) {
  const SvgViewMachine* m = MachineOf(view);
  int32_t origin = 0;
  if (m) {
    for (int32_t i = 0; i < m->document_count; ++i)
      if (m->documents[i].document == document) origin = m->documents[i].origin;
  }
  return ViewTime(view) - origin;
}

int Svg_ViewBeginEnd(SvgView* view, SvgDocument* document, CellRef element, int32_t offset,
                     int end) {
  CellRef entry = Svg_TimeListFind(&view->times, document);
  // An entry exists only once the document's scan has run; before that there is no place to
  // schedule the change.
  if (entry == 0) return SVG_MALFORMED;
  // The element is begun or ended in document time, but the list is rescheduled below in view
  // time.
  const int32_t t = Svg_ViewDocumentTime(view, document) + offset;
  int result = end ? Svg_TimingEndElement(&document->timing, element, t)
                   : Svg_TimingBeginElement(&document->timing, element, t);
  if (result != 0) return result;
  if (Svg_TimeListReschedule(&view->times, document, Svg_ViewCurrentTime(view)) != 0)
    return SVG_NO_MEMORY;
  // An idle view would otherwise not pick up the changed time.
  StartIfIdle(view);
  return 0;
}

int Svg_ViewRaiseEvent(SvgView* view, int32_t code, SvgDocument* document, CellRef element) {
  int32_t offset, length;
  // Timing knows the sources of events by id, so an element without one cannot trigger anything
  // and is passed over.
  if (!Svg_FindAttr(document, element, SVG_AT_ID, &offset, &length) || length <= 0) return 0;
  // The id lies in the document's text without an end mark of its own, so its length must travel
  // with it.
  const char* id = Doc_TextBase(&document->tree) + offset;
  // Here an answer other than 0 means that timing has changed; the document is then rescheduled,
  // provided it already has an entry.
  if (Svg_TimingRaiseEvent(&document->timing, id, length, code,
                           Svg_ViewDocumentTime(view, document)) != 0) {
    if (Svg_TimeListFind(&view->times, document) != 0)
      Svg_TimeListReschedule(&view->times, document, ViewTime(view));
    StartIfIdle(view);
  }
  return 0;
}

SvgRenderTree* Svg_ViewTree(SvgView* view) {
  SvgViewMachine* m = MachineOf(view);
  return m ? &m->tree : nullptr;
}

void Svg_ViewSetTextContext(SvgView* view, void* frame) {
  // The pointer is stored in the tree as it is, so a new machine needs to be given it again.
  if (SvgViewMachine* m = MachineOf(view)) m->tree.font_context = frame;
}

int32_t Svg_ViewScripted(const SvgView* view) {
  const SvgViewMachine* m = MachineOf(view);
  return m ? m->scripted : 0;
}
