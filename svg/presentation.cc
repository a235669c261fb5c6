/*
 * Ties an engine, shared by many presentations, to the document, fetch and view code around it.
 * The engine is started by its first presentation and holds the pool, the loader and the tables of
 * view callbacks. References found in a document become fetch requests on the presentation's
 * queue; a fetched source becomes a resource, and the resource's events are then passed to the
 * view in Svg_PresentationApplyEvents. Calls on the view go through the engine's optional callback
 * tables and answer SVG_ABSENT where a callback is not set. The host sets the time, runs steps,
 * drains the queue, and frees its presentations before the engine.
 */
#include "svg/presentation.h"

#include <cstring>
#include <new>

#include "base/mem.h"
#include "net/load_jobs.h"
#include "svg/build.h"
#include "svg/current_values.h"
#include "svg/images.h"
#include "svg/raster/results.h"
#include "svg/view_machine.h"

// ---- Engine ----

SvgEngine* Svg_EngineNew() {
  // Zeroed memory is what makes a new engine count as not started, with its callback tables null,
  // until Svg_EngineStart runs.
  auto* engine = static_cast<SvgEngine*>(Mem_AllocZeroed(int32_t(sizeof(SvgEngine))));
  if (engine == nullptr) return nullptr;
  Svg_SettingsDefaults(&engine->settings);
  Svg_KeyTableInit(&engine->decoders);
  return engine;
}

namespace {

// Clearing started makes Svg_EngineOpenCount answer 0 and Svg_EngineCanOpen answer 1 again,
// without reading the ended pool.
void EngineStop(SvgEngine* engine) {
  Svg_LoaderTerm(&engine->loader);
  Svg_PoolTerm(&engine->presentations);
  engine->started = 0;
}

int RequestResourceHook(SvgView* view, SvgDocument* document, CellRef element) {
  return Svg_PresentationRequestResource(static_cast<SvgPresentation*>(view->owner), document,
                                         element);
}

// Document time runs from the view's origin: with now at 5000 and time_origin at 1200 the answer
// is 3800.
int32_t DocumentTimeHook(SvgView* view) {
  return static_cast<SvgPresentation*>(view->owner)->now - view->time_origin;
}

// A computation of the document failed: the document is in error and the
// host hears of it (code 3) through the queue.
void ReportErrorHook(SvgView* view, SvgDocument* document, int32_t) {
  Svg_DocumentReportError(document, &static_cast<SvgPresentation*>(view->owner)->queue,
                          SVG_NOTIFY_MALFORMED);
}

int RebuildElementHook(SvgView* view, SvgDocument* document, CellRef element) {
  // Without a render tree there is nothing to rebuild, so this is answered before the builder is
  // called.
  if (view->tree == nullptr) return SVG_ABSENT;
  return Svg_BuildRebuildElement(view, document, element);
}

// Focusable elements get a "referenced" link record, which events are raised on.
int RegisterFocusableHook(SvgView* view, SvgDocument* document, CellRef element) {
  if (view->links == nullptr) return SVG_ABSENT;
  // The link call answers nonzero for success, while hooks answer 0, so the sense is turned round
  // here.
  return Svg_LinkEnsureReferenced(view->links, document, element) ? 0 : SVG_NO_MEMORY;
}

void InvalidateHook(SvgView* view) {
  Svg_ViewInvalidate(view);
}

int NotifyHook(SvgView* view, SvgDocument* document, int32_t code) {
  SvgHandleList* queue = &static_cast<SvgPresentation*>(view->owner)->queue;
  return Svg_QueueNotifyCode(queue, document->resource_id, code) ? 0 : SVG_NO_MEMORY;
}

// Filled by position, so the order must match the fields of SvgViewHooks. The table's address also
// marks a view as belonging to a presentation: DisplayOps compares against it before casting the
// owner.
const SvgViewHooks kPresentationHooks = {
    DocumentTimeHook,      ReportErrorHook, RequestResourceHook, RebuildElementHook,
    RegisterFocusableHook, InvalidateHook,  NotifyHook};

}  // namespace

// Accepts null. Presentations still open are not freed here, and they reach back into the engine's
// pool when freed, so they must go first.
void Svg_EngineFree(SvgEngine* engine) {
  if (engine == nullptr) return;
  if (engine->started) EngineStop(engine);
  Mem_Free(engine);
}

// Can be called again at no cost: a started engine answers 1 at once. The pool takes its size from
// the settings held at this moment, so the presentation limit has to be set before the first
// start. If the pool cannot be made, started stays 0 and a later call tries again.
int Svg_EngineStart(SvgEngine* engine) {
  if (engine->started) return 1;
  if (!Svg_PoolInit(&engine->presentations, int32_t(sizeof(SvgPresentation)),
                    engine->settings.words[SVG_SETTING_PRESENTATIONS])) {
    return 0;
  }
  Svg_LoaderInit(&engine->loader);
  Svg_LoaderSetSettings(&engine->loader, &engine->settings);
  // The loader points at the engine's own table, so decoders added after the start are found too.
  engine->loader.decoders = &engine->decoders;
  Svg_LoaderSetImageFormats(&engine->loader, engine->image_formats);
  engine->started = 1;
  return 1;
}

// Replaces the stored settings and nothing else; a pool that already exists keeps the size it was
// made with.
void Svg_EngineSetSettings(SvgEngine* engine, const SvgSettings* settings) {
  engine->settings = *settings;
}
void Svg_EngineGetSettings(const SvgEngine* engine, SvgSettings* out) {
  *out = engine->settings;
}
// Before the start the formats are just stored, and Svg_EngineStart passes them on; after it the
// loader is told at once.
void Svg_EngineSetImageFormats(SvgEngine* engine, ImageFormatTable* formats) {
  engine->image_formats = formats;
  if (engine->started) Svg_LoaderSetImageFormats(&engine->loader, formats);
}
void Svg_EngineSetPageServices(SvgEngine* engine, void* services) {
  engine->page_services = services;
}
void Svg_EngineSetTextFuncs(SvgEngine* engine, void* funcs) {
  engine->text_funcs = funcs;
}
void Svg_EngineSetLoader(SvgEngine* engine, LoaderContext* loader, const SchemeRegistry* schemes) {
  Svg_InitLoadTable(&engine->load_table, loader);
  engine->schemes = schemes;
}
// The pointer is kept, not the table's contents, so the table must outlive its use by the engine's
// presentations. The same holds for the display table below.
void Svg_EngineSetViewOps(SvgEngine* engine, const SvgViewOps* ops) {
  engine->view_ops = ops;
}
void Svg_EngineSetViewDisplayOps(SvgEngine* engine, const SvgViewDisplayOps* ops) {
  engine->display_ops = ops;
}

int Svg_EngineAddDecoder(SvgEngine* engine, int32_t mime_type, const ImageDecoderFuncs* funcs) {
  // The key table answers 0 for success, the engine's callers expect 1.
  return Svg_KeyTableAdd(&engine->decoders, mime_type, funcs) == 0 ? 1 : 0;
}

// Before the start there is no pool to ask, so the answer is yes. After it a negative count means
// no limit; with a count of 4, three in use gives 1 and four in use gives 0.
int Svg_EngineCanOpen(const SvgEngine* engine) {
  if (!engine->started) return 1;
  return engine->presentations.count < 0 ||
                 engine->presentations.in_use < engine->presentations.count
             ? 1
             : 0;
}

int32_t Svg_EngineOpenCount(const SvgEngine* engine) {
  return engine->started ? engine->presentations.in_use : 0;
}

// Builds the presentation in steps, starting the engine if needed. Each failure undoes the steps
// already done, newest first, and returns null, so a new step needs its own undoing in all the
// branches after it.
SvgPresentation* Svg_EngineNewPresentation(SvgEngine* engine) {
  if (!Svg_EngineStart(engine)) return nullptr;
  void* block = Svg_PoolAlloc(&engine->presentations);
  if (block == nullptr) return nullptr;
  auto* p = static_cast<SvgPresentation*>(block);
  // Cleared before any part is set up, so time, render tree and links start at zero or null, which
  // the hooks test for.
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  p->engine = engine;
  // The queue, the resource set and the time list are all built on this store, so it is made first
  // and ended last.
  if (!Coll_TreeInit(&p->store)) {
    Svg_PoolRelease(&engine->presentations, block);
    return nullptr;
  }
  if (!Svg_HandleListInit(Svg_RequestClass(), &p->queue, &p->store)) {
    Coll_TreeTerm(&p->store);
    Svg_PoolRelease(&engine->presentations, block);
    return nullptr;
  }
  if (!Svg_ResourceSetInit(&engine->loader, &p->resources, &p->store, &p->queue)) {
    Svg_HandleListFree(&p->queue);
    Coll_TreeTerm(&p->store);
    Svg_PoolRelease(&engine->presentations, block);
    return nullptr;
  }
  if (!Svg_TimeListInit(&p->view.times, &p->store)) {
    Svg_ResourceSetTerm(&p->resources);
    Svg_HandleListFree(&p->queue);
    Coll_TreeTerm(&p->store);
    Svg_PoolRelease(&engine->presentations, block);
    return nullptr;
  }
  // Hooks and owner are set before init_view runs, so a display call made from inside that
  // callback already finds its engine.
  p->view.hooks = &kPresentationHooks;
  p->view.owner = p;
  Svg_PendingInit(&p->view.pending);
  Svg_UserTransformInit(&p->view.user_transform);
  const SvgViewOps* ops = engine->view_ops;
  // A missing init_view counts as success. When it answers 0, term_view is not called, so the
  // callback must itself undo whatever it had set up.
  if (ops && ops->init_view && !ops->init_view(p)) {
    Svg_TimeListFree(&p->view.times);
    Svg_ResourceSetTerm(&p->resources);
    Svg_HandleListFree(&p->queue);
    Coll_TreeTerm(&p->store);
    Svg_PoolRelease(&engine->presentations, block);
    return nullptr;
  }
  return p;
}

// Accepts null. Ends the parts in the reverse of the order Svg_EngineNewPresentation made them,
// then gives the block back to the pool; the engine stays started even when this was its last
// presentation.
void Svg_EngineFreePresentation(SvgPresentation* p) {
  if (p == nullptr) return;
  SvgEngine* engine = p->engine;
  // The view's render tree and jobs name the documents the resources hold.
  if (engine->view_ops && engine->view_ops->term_view) engine->view_ops->term_view(p);
  Svg_TimeListFree(&p->view.times);
  Svg_ResourceSetTerm(&p->resources);
  Svg_HandleListFree(&p->queue);
  Coll_TreeTerm(&p->store);
  Svg_PoolRelease(&engine->presentations, p);
}

// ---- Presentation ----

int Svg_PresentationOpen(SvgPresentation* p, SvgDataSource* source) {
  // The resource set answers with an id, and 0 means the source could not be added.
  return Svg_ResourceAddTop(&p->resources, source) != 0 ? 0 : SVG_NO_MEMORY;
}

namespace {

// Tells results that let work go on from those that stop it. SVG_ABSENT is not among the former,
// which is why answers from the view pass through ViewAnswer before they are tested here.
bool Continues(int result) {
  return result == 0 || result == SVG_LATER || result == SVG_RUN_AGAIN || result == SVG_OUT_OF_TIME;
}

// A view that is not there shows nothing: that is no error of the step.
int ViewAnswer(int result) {
  return result == SVG_ABSENT ? 0 : result;
}

}  // namespace

// Drains the resource events in order until none is left or a result stops the loop. An event is
// taken off the list before it is handled, so a failing one is not tried again, while those behind
// it wait for the next call.
int Svg_PresentationApplyEvents(SvgPresentation* p) {
  int result = 0;
  SvgResourceEvent event;
  while (Continues(result) && Svg_HandleListPop(&p->resources.events, &event)) {
    SvgResource* r = Svg_ResourceAt(&p->resources, event.resource);
    // Null for a resource that no element asked for, such as a document opened at the top.
    SvgElementRef* request = r->request;
    switch (event.kind) {
      case SVG_EVENT_PARSING: {
        SvgDocument* document = Svg_ResourceDocument(&p->resources, event.resource);
        if (document == nullptr) break;
        // A document without a requesting element is added to the view itself; one with a request
        // is attached to the element that refers to it.
        result = ViewAnswer(request == nullptr ? Svg_ViewAddDocument(p, document)
                                               : Svg_ViewAttachDocument(p, request, document));
        break;
      }
      case SVG_EVENT_FRAME:
        // Frames matter to the view just for an image that has its record and an element to show
        // it; others are dropped without error.
        if (r->kind == SVG_RESOURCE_IMAGE && r->record && request) {
          result = ViewAnswer(
              Svg_ViewAttachImage(p, request, static_cast<SvgImageRecord*>(r->record)->image));
        }
        break;
      case SVG_EVENT_ANNOUNCED:
        // Takes back the one that Svg_PresentationRequestResource added to the count of fetches in
        // flight.
        Svg_ViewFetchSettled(p);
        break;
      case SVG_EVENT_ERROR:
        if (request) result = ViewAnswer(Svg_ViewResourceFailed(p, request));
        break;
      default:
        break;
    }
  }
  return result;
}

int Svg_PresentationStep(SvgPresentation* p) {
  // Time is set before the resources are serviced, and servicing comes before the events, so
  // events it leaves on the list reach the view in the same step. A failing service returns early
  // and leaves the events for later.
  Svg_ResourceSetTime(&p->resources, p->now);
  int service = Svg_ResourceService(&p->resources);
  if (!Continues(service)) return service;
  int events = Svg_PresentationApplyEvents(p);
  if (!Continues(events)) return events;
  return Svg_MergeResult(service, events);
}

// Covers the resources alone; what is due in the view is asked through Svg_PresentationTimeDue.
int32_t Svg_PresentationNextWake(const SvgPresentation* p) {
  return Svg_ResourceNextDelay(&p->resources);
}

// Keeps three clocks equal: the one DocumentTimeHook reads, the one for the view's pending work,
// and the one of the resource set. Setting p->now alone would let them drift apart.
void Svg_PresentationSetTime(SvgPresentation* p, int32_t now) {
  p->now = now;
  p->view.pending.time = now;
  Svg_ResourceSetTime(&p->resources, now);
}

int32_t Svg_PresentationMainResource(const SvgPresentation* p) {
  return Svg_ResourceMainDocument(&p->resources);
}

// Resource id 0 means there is no main document yet, so callers must be ready for null.
SvgDocument* Svg_PresentationMainDocument(const SvgPresentation* p) {
  int32_t id = Svg_ResourceMainDocument(&p->resources);
  return id ? Svg_ResourceDocument(&p->resources, id) : nullptr;
}

int Svg_PresentationHasRequests(const SvgPresentation* p) {
  return Svg_HandleListCount(&p->queue) > 0 ? 1 : 0;
}
int Svg_PresentationPeekRequest(const SvgPresentation* p, SvgRequest* out) {
  return Svg_HandleListPeek(&p->queue, out);
}
int Svg_PresentationPopRequest(SvgPresentation* p, SvgRequest* out) {
  return Svg_HandleListPop(&p->queue, out);
}
void Svg_PresentationReleaseRequest(SvgPresentation* p, SvgRequest* request) {
  Svg_RequestRelease(&p->queue, request);
}
// Puts the request at the front, so one that was popped but could not be run is the next to be
// popped again.
int Svg_PresentationPushRequest(SvgPresentation* p, const SvgRequest* request) {
  return Svg_HandleListPrepend(&p->queue, request);
}

namespace {

// A fetch that never became a resource: the element's failure, and one
// fetch less in flight.
int FetchFailed(SvgPresentation* p, SvgElementRef* request) {
  // The failure is kept and returned, but the fetch is counted as settled whatever it says;
  // otherwise the count would stay raised for a fetch that has ended.
  int result = Svg_ViewResourceFailed(p, request);
  Svg_ViewFetchSettled(p);
  return result;
}

}  // namespace

// Turns a finished fetch into a resource. The load is handed over with the call: it either goes
// into the resource set or is released here, so the caller must not release it again.
int Svg_PresentationTakeResult(SvgPresentation* p, const SvgFetchResult* result) {
  if (result->kind != SVG_RESULT_FETCH) return 0;
  SvgElementRef* request = result->request;
  SvgDataSource* load = result->load;
  // A null load is how a fetch that could not start is reported, so there is nothing to release on
  // this path.
  if (load == nullptr) return FetchFailed(p, request);
  // An id of 0 means the referring document has no resource to nest under, and is treated like a
  // reference that is too deep.
  int32_t document_resource = Svg_ElementRefResourceId(request);
  // References nest at most four resources deep.
  if (document_resource == 0 || !Svg_ResourceCanNest(&p->resources, document_resource)) {
    Svg_SourceRelease(load);
    return FetchFailed(p, request);
  }
  // The same request may already have a resource. Then the second load is dropped and the earlier
  // resource is replayed, so one request does not get two resources.
  int32_t earlier = Svg_ResourceFindByRequest(&p->resources, request);
  if (earlier != 0) {
    Svg_SourceRelease(load);
    return Svg_ResourceReplay(&p->resources, earlier);
  }
  if (Svg_ResourceAdd(&p->resources, request, load) == 0) {
    Svg_SourceRelease(load);
    return SVG_NO_MEMORY;
  }
  return 0;
}

// Queues a fetch for the element's href; nothing is loaded here. The host takes the request off
// the queue, and the outcome comes back through Svg_PresentationTakeResult.
int Svg_PresentationRequestResource(SvgPresentation* p, SvgDocument* document, CellRef element) {
  SvgReferenceElement* reference = nullptr;
  auto set_state = [&](int32_t state) {
    // The cast below is valid just for elements of the reference category, as others have no such
    // state field; for them the call changes nothing.
    if (Svg_NodeCategory(document, element) != SVG_CATEGORY_REFERENCE) return;
    reference = reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(document, element));
    if (reference) reference->state = state;
  };
  StrAtom url = nullptr;
  if (Svg_GetHrefAtom(document, element, &url) != 0 || url == nullptr) {
    set_state(5);
    return SVG_NO_MEMORY;
  }
  SvgElementRef* ref = Svg_ElementRefNew(document, element);
  int posted = ref ? Svg_QueueFetch(&p->queue, url, ref) : 0;
  // The local references are dropped whether or not the request was queued, so a queued request
  // must live on references of its own.
  Str_AtomRelease(url);
  Svg_ElementRefRelease(ref);
  if (!posted) {
    set_state(5);
    return SVG_NO_MEMORY;
  }
  set_state(1);
  // Counted after the request is safely queued, so the failing paths above have nothing to take
  // back. Svg_ViewFetchSettled lowers the count again.
  Svg_PendingAddFetching(&p->view.pending, 1);
  return 0;
}

// Resolves href against the URL of the given resource, or without a base when the id is 0. The
// caller owns the returned atom and must release it; null has to be expected.
StrAtom Svg_ResolveLinkUrl(SvgPresentation* p, int32_t resource, StrAtom href) {
  StrAtom base = resource ? Svg_ResourceUrl(&p->resources, resource) : nullptr;
  StrAtom out = Svg_ResolveUrl(p->engine->schemes, base, Str_AtomText(href), Str_AtomLength(href));
  if (base) Str_AtomRelease(base);
  return out;
}

// ---- Pump ----

int Svg_PlayerRunFetch(SvgPresentation* p, const SvgRequest* request) {
  // Runs a queued fetch and passes the outcome straight on. Without a base source no load is
  // started, and the null load takes the failure path of Svg_PresentationTakeResult, so element
  // and count are settled there.
  if (request->kind != SVG_REQUEST_FETCH) return SVG_MALFORMED;
  SvgElementRef* ref = request->fetch.ref;
  SvgDataSource* base = nullptr;
  int32_t document_resource = Svg_ElementRefResourceId(ref);
  if (document_resource != 0) base = Svg_ResourceDataSource(&p->resources, document_resource);
  SvgLoadRecord* load =
      base ? Svg_StartFetch(&p->engine->load_table, base, request->fetch.url) : nullptr;
  SvgFetchResult result{SVG_RESULT_FETCH, {0, 0}, ref, load ? &load->base : nullptr, 0};
  return Svg_PresentationTakeResult(p, &result);
}

// Matches the scheme as a URL parser would read it: leading blanks and control characters are
// skipped, tabs and line breaks inside are ignored, and case does not matter. Thus "  Java", a
// tab, then "Script:x" gives 1. The text need not end in a zero byte, since length bounds both
// loops.
int Svg_IsScriptUrl(const char* text, int32_t length) {
  static const char kScheme[] = "javascript:";
  int32_t i = 0;
  while (i < length && uint8_t(text[i]) <= ' ') ++i;
  int32_t k = 0;
  for (; kScheme[k] != 0 && i < length; ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;  // dropped by URL parsing
    // Lowers ASCII capitals alone: 'J' is 74, and 74 + 32 is 106, which is 'j'.
    if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != kScheme[k]) return 0;
    ++k;
  }
  // The text may run out before the scheme does: "java" leaves k at 4, where kScheme still has
  // 's', so the answer is 0.
  return kScheme[k] == 0 ? 1 : 0;
}

int Svg_PlayerFollowLink(SvgPresentation* p, SvgElementRef* ref, SvgOpenUrlFn open_url,
                         void* context) {
  // The href and target atoms are owned here and released on the common way out, so the branches
  // below set result instead of returning.
  StrAtom href = Svg_ElementRefHrefAtom(ref);
  if (href == nullptr) return SVG_NO_MEMORY;
  StrAtom target = Svg_ElementRefTargetAtom(ref);
  int result = 0;
  const char* text = Str_AtomText(href);
  int32_t length = Str_AtomLength(href);
  if (length > 0 && text[0] == '#') {
    // A fragment stays inside: the view scrolls to the element.
    result = Svg_PresentationGoToFragment(p, ref, text + 1, length - 1);
  } else {
    // The script test needs the resolved URL, not the raw href, because that is what the host
    // would open.
    StrAtom url = Svg_ResolveLinkUrl(p, Svg_ElementRefResourceId(ref), href);
    if (url == nullptr) {
      result = SVG_NO_MEMORY;
    } else {
      // A drawing runs no script, and neither does the page for it.
      if (open_url && !Svg_IsScriptUrl(Str_AtomText(url), Str_AtomLength(url)))
        open_url(context, url, target);
      Str_AtomRelease(url);
    }
  }
  if (target) Str_AtomRelease(target);
  Str_AtomRelease(href);
  // A view that cannot scroll to a fragment makes the link do nothing, which is not reported as an
  // error.
  return result == SVG_ABSENT ? 0 : result;
}

// ---- What the player and the plug-in ask of the view ----

int Svg_PresentationResize(SvgPresentation* p, int32_t width, int32_t height, int32_t flag) {
  int result = Svg_ViewSetViewport(&p->view, width, height, flag);
  SvgDocument* document = Svg_PresentationMainDocument(p);
  // The root is fitted after the new viewport is in place, and just when that succeeded, flag is 1
  // and a main document exists.
  if (result == 0 && flag == 1 && document) result = Svg_ViewFitRootToWindow(&p->view, document);
  return result;
}

// Like the other plain forwards here, answers SVG_ABSENT when the engine has no display table or
// no callback for the operation.
int Svg_PresentationPan(SvgPresentation* p, int32_t dx, int32_t dy) {
  return Svg_ViewPan(&p->view, dx, dy);
}

int Svg_PresentationRotateAbout(SvgPresentation* p, int32_t degrees, int32_t x, int32_t y) {
  return Svg_ViewRotateAbout(&p->view, degrees, x, y);
}

int Svg_PresentationZoomAbout(SvgPresentation* p, int32_t percent, int32_t x, int32_t y) {
  return Svg_ViewZoomAbout(&p->view, percent, x, y);
}

int Svg_PresentationResetTransform(SvgPresentation* p) {
  return Svg_ViewResetTransform(&p->view);
}

int Svg_PresentationSetMatrix(SvgPresentation* p, const GeoMatrix* matrix) {
  return Svg_ViewSetMatrix(&p->view, matrix);
}

int Svg_PresentationInvalidate(SvgPresentation* p) {
  return Svg_ViewInvalidate(&p->view);
}

int Svg_PresentationInvalidateRect(SvgPresentation* p, const GeoRect* rect) {
  return Svg_ViewInvalidateRect(&p->view, rect);
}

int Svg_PresentationAbandonPass(SvgPresentation* p) {
  return Svg_ViewAbandonPass(&p->view);
}

int Svg_PresentationLayoutStep(SvgPresentation* p) {
  return Svg_ViewLayoutStep(&p->view);
}

int Svg_PresentationPaintStep(SvgPresentation* p, PixelSurface* surface, const GeoRect* rect,
                              GeoRect* out) {
  return Svg_ViewPaintStep(&p->view, surface, rect, out);
}

int Svg_PresentationSetFocus(SvgPresentation* p, CellRef node) {
  return Svg_ViewSetFocus(&p->view, node);
}

int Svg_PresentationActivate(SvgPresentation* p, CellRef node) {
  return Svg_ViewActivate(&p->view, node);
}

int Svg_PresentationElementBox(SvgPresentation* p, CellRef node, GeoRect* out) {
  return Svg_ViewNodeBox(&p->view, node, out);
}

int Svg_PresentationContentBox(SvgPresentation* p, GeoRect* out) {
  return Svg_ViewContentBox(&p->view, out);
}

int Svg_PresentationBeginElement(SvgPresentation* p, const char* id, int32_t length) {
  SvgDocument* document = Svg_PresentationMainDocument(p);
  // Ids are looked up in the main document, not in documents it refers to.
  return document ? Svg_ViewBeginElementId(&p->view, document, id, length) : SVG_ABSENT;
}

int Svg_PresentationEndElement(SvgPresentation* p, const char* id, int32_t length) {
  SvgDocument* document = Svg_PresentationMainDocument(p);
  return document ? Svg_ViewEndElementId(&p->view, document, id, length) : SVG_ABSENT;
}

int Svg_PresentationGetViewMatrix(SvgPresentation* p, GeoMatrix* out) {
  return Svg_ViewGetViewMatrix(&p->view, Svg_PresentationMainDocument(p), out);
}

int Svg_PresentationGetDamage(SvgPresentation* p, GeoRect* out) {
  return Svg_ViewGetDamage(&p->view, out);
}

// Answers 1 for no damage, 0 for some, and passes a negative result on, so callers must not read
// it as a plain yes or no. A rectangle 40 wide and 0 high counts as no damage.
int Svg_PresentationNoDamage(SvgPresentation* p) {
  GeoRect damage{};
  int result = Svg_ViewGetDamage(&p->view, &damage);
  if (result < 0) return result;
  return damage.width <= 0 || damage.height <= 0 ? 1 : 0;
}

namespace {

// A failed query names no node.
int FocusAnswer(int result, CellRef* out) {
  // The callback may have written to out before it failed, so the zero stored by the caller
  // beforehand is not enough.
  if (result < 0) *out = 0;
  return result;
}

}  // namespace

int Svg_PresentationFocused(SvgPresentation* p, CellRef* out) {
  *out = 0;
  return FocusAnswer(Svg_ViewFocused(&p->view, out), out);
}

int Svg_PresentationFirstFocusable(SvgPresentation* p, CellRef* out) {
  *out = 0;
  return FocusAnswer(Svg_ViewFirstFocusable(&p->view, out), out);
}

int Svg_PresentationNextFocusable(SvgPresentation* p, CellRef from, CellRef* out) {
  *out = 0;
  return FocusAnswer(Svg_ViewNextFocusable(&p->view, from, out), out);
}

int Svg_PresentationPreviousFocusable(SvgPresentation* p, CellRef from, CellRef* out) {
  *out = 0;
  return FocusAnswer(Svg_ViewPreviousFocusable(&p->view, from, out), out);
}

int Svg_PresentationShortcutKey(SvgPresentation* p, int32_t character) {
  return Svg_ViewShortcutKey(&p->view, character);
}

int Svg_PresentationDispatchKey(SvgPresentation* p, int32_t kind, int32_t code) {
  return Svg_ViewDispatchKey(&p->view, kind, code);
}

int Svg_PresentationGoToFragment(SvgPresentation* p, SvgElementRef* ref, const char* id,
                                 int32_t length) {
  // The fragment belongs to the document holding the link, which may be a nested one; the main
  // document stands in when there is no reference or its document is gone.
  SvgDocument* document = ref ? Svg_ElementRefDocument(ref) : nullptr;
  if (document == nullptr) document = Svg_PresentationMainDocument(p);
  if (document == nullptr) return SVG_MALFORMED;
  return Svg_ViewGoToFragment(&p->view, document, id, length);
}

// Gives both sides in whole units, with a flag for each side that is a percentage of the space
// around it. The outputs are written just when 0 is returned.
int Svg_PresentationRootSize(SvgPresentation* p, int32_t* width, int32_t* height,
                             int32_t* width_percent, int32_t* height_percent) {
  SvgDocument* document = Svg_PresentationMainDocument(p);
  if (document == nullptr) return SVG_ABSENT;
  SvgLength lengths[2];
  int result = Svg_GetDocumentSize(document, &lengths[0], &lengths[1]);
  if (result != 0) return result;
  int32_t* sides[2] = {width, height};
  int32_t* percents[2] = {width_percent, height_percent};
  for (int i = 0; i < 2; ++i) {
    // Values carry 8 fraction bits, which the shift drops: a percentage stored as 25600 gives 100
    // with the flag set, and a length of 51328 in user units gives 200, not 200.5.
    const bool percent = lengths[i].unit == SVG_UNIT_PERCENT;
    *percents[i] = percent ? 1 : 0;
    *sides[i] = percent ? lengths[i].value >> 8 : Svg_LengthToUser(&lengths[i], nullptr) >> 8;
  }
  return 0;
}

int Svg_PresentationAllowsMagnify(SvgPresentation* p) {
  SvgDocument* document = Svg_PresentationMainDocument(p);
  return document && Svg_GetZoomAndPan(document) == 2 ? 1 : 0;
}

// Works out the sides the caller has not fixed. A fixed side is read from its pointer and left as
// it is; a side given as a length is converted; a percentage side is derived from the other
// through the view box proportions. With width fixed at 300, a percentage height and a 200 by 100
// box, height becomes 150.
int Svg_PresentationIntrinsicSize(SvgPresentation* p, int32_t* width, int32_t width_fixed,
                                  int32_t* height, int32_t height_fixed) {
  SvgDocument* document = Svg_PresentationMainDocument(p);
  if (document == nullptr) return SVG_ABSENT;
  SvgLength lengths[2];
  int result = Svg_GetDocumentSize(document, &lengths[0], &lengths[1]);
  if (result != 0) return result;
  int32_t* sides[2] = {width, height};
  const bool fixed[2] = {width_fixed != 0, height_fixed != 0};
  bool known[2];
  for (int i = 0; i < 2; ++i) {
    // A percentage says nothing without a surrounding size, so such a side is known just when the
    // caller fixed it.
    known[i] = fixed[i] || lengths[i].unit != SVG_UNIT_PERCENT;
    if (!fixed[i] && known[i]) *sides[i] = Svg_LengthToUser(&lengths[i], nullptr) >> 8;
  }
  if (known[0] && known[1]) return 0;
  // The box gives a proportion, not a size, so one known side is needed to start from.
  if (!known[0] && !known[1]) return SVG_MALFORMED;
  GeoRect box;
  result = Svg_GetBaseViewBox(document, Svg_FindRootElement(document), &box, nullptr);
  if (result != 0) return result;
  // Either side of the box may be the divisor below, so both must be above zero.
  if (box.width == kGeoRectUnset || box.width <= 0 || box.height <= 0) return SVG_MALFORMED;
  const int64_t sizes[2] = {box.width, box.height};
  const int from = known[0] ? 0 : 1;
  // The units of the box cancel out, so just its proportion counts. The product of two 32-bit
  // values fits in 64 bits, where 32 could overflow.
  const int64_t derived = int64_t(*sides[from]) * sizes[1 - from] / sizes[from];
  // Checked before narrowing: a side of 2000000 with a 1 to 2000 box gives 4000000000, which does
  // not fit an int32_t.
  if (derived > INT32_MAX || derived < 0) return SVG_MALFORMED;
  *sides[1 - from] = int32_t(derived);
  return 0;
}

void Svg_PresentationSetTextContext(SvgPresentation* p, void* frame) {
  Svg_ViewSetTextContext(&p->view, frame);
}

SvgDataSource* Svg_PresentationDataSourceOf(SvgPresentation* p, int32_t resource) {
  // Resource ids start above zero, so 0 and negative values give null without a lookup.
  return resource > 0 ? Svg_ResourceDataSource(&p->resources, resource) : nullptr;
}

int Svg_PresentationDocumentTitle(SvgPresentation* p, StrBuf* out) {
  *out = nullptr;
  // The output is already null here, so a caller that gets SVG_ABSENT does not find an old pointer
  // in it.
  SvgDocument* document = Svg_PresentationMainDocument(p);
  return document ? Svg_GetDocumentTitle(document, out) : SVG_ABSENT;
}

int Svg_PresentationLayoutPending(SvgPresentation* p) {
  return Svg_ViewLayoutPending(&p->view);
}

int Svg_PresentationTimeDue(SvgPresentation* p) {
  return Svg_ViewFirstDue(&p->view);
}

// ---- The view's display operations ----

namespace {

// Only a presentation's view reaches an engine; any other view has none.
const SvgViewDisplayOps* DisplayOps(SvgView* view) {
  // The hooks are compared before owner is touched, because the cast to SvgPresentation holds just
  // for views set up by Svg_EngineNewPresentation.
  if (view == nullptr || view->hooks != &kPresentationHooks) return nullptr;
  return static_cast<SvgPresentation*>(view->owner)->engine->display_ops;
}

// Calls one callback of the display table, picked by a pointer to member, with the view as its
// first argument. Arguments pass by value, so results come back through pointers the caller
// supplies. The table is looked up on each call, so a table set later is used from the next call
// on.
template <typename Slot, typename... Args>
int Forward(SvgView* view, Slot SvgViewDisplayOps::*slot, Args... args) {
  const SvgViewDisplayOps* ops = DisplayOps(view);
  return ops && ops->*slot ? (ops->*slot)(view, args...) : SVG_ABSENT;
}

}  // namespace

// From here on each display operation names its slot and leaves the null checks to Forward. An
// operation added here also needs a slot in SvgViewDisplayOps whose parameters match.
int Svg_ViewSetViewport(SvgView* view, int32_t width, int32_t height, int32_t flag) {
  return Forward(view, &SvgViewDisplayOps::set_viewport, width, height, flag);
}
int Svg_ViewFitRootToWindow(SvgView* view, SvgDocument* document) {
  return Forward(view, &SvgViewDisplayOps::fit_root_to_window, document);
}
int Svg_ViewPan(SvgView* view, int32_t dx, int32_t dy) {
  return Forward(view, &SvgViewDisplayOps::pan, dx, dy);
}
int Svg_ViewRotateAbout(SvgView* view, int32_t degrees, int32_t x, int32_t y) {
  return Forward(view, &SvgViewDisplayOps::rotate_about, degrees, x, y);
}
int Svg_ViewZoomAbout(SvgView* view, int32_t percent, int32_t x, int32_t y) {
  return Forward(view, &SvgViewDisplayOps::zoom_about, percent, x, y);
}
int Svg_ViewSetMatrix(SvgView* view, const GeoMatrix* matrix) {
  return Forward(view, &SvgViewDisplayOps::set_matrix, matrix);
}
int Svg_ViewResetTransform(SvgView* view) {
  return Forward(view, &SvgViewDisplayOps::reset_transform);
}
int Svg_ViewInvalidate(SvgView* view) {
  return Forward(view, &SvgViewDisplayOps::invalidate);
}
int Svg_ViewInvalidateRect(SvgView* view, const GeoRect* rect) {
  return Forward(view, &SvgViewDisplayOps::invalidate_rect, rect);
}
int Svg_ViewAbandonPass(SvgView* view) {
  return Forward(view, &SvgViewDisplayOps::abandon_pass);
}
int Svg_ViewLayoutStep(SvgView* view) {
  return Forward(view, &SvgViewDisplayOps::layout_step);
}
int Svg_ViewPaintStep(SvgView* view, PixelSurface* surface, const GeoRect* rect, GeoRect* out) {
  return Forward(view, &SvgViewDisplayOps::paint_step, surface, rect, out);
}
int Svg_ViewSetFocus(SvgView* view, CellRef node) {
  return Forward(view, &SvgViewDisplayOps::set_focus, node);
}
int Svg_ViewActivate(SvgView* view, CellRef node) {
  return Forward(view, &SvgViewDisplayOps::activate, node);
}
int Svg_ViewNodeBox(SvgView* view, CellRef node, GeoRect* out) {
  return Forward(view, &SvgViewDisplayOps::node_box, node, out);
}
int Svg_ViewContentBox(SvgView* view, GeoRect* out) {
  return Forward(view, &SvgViewDisplayOps::content_box, out);
}
int Svg_ViewBeginElementId(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  return Forward(view, &SvgViewDisplayOps::begin_element_id, document, id, length);
}
int Svg_ViewEndElementId(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  return Forward(view, &SvgViewDisplayOps::end_element_id, document, id, length);
}
int Svg_ViewGetViewMatrix(SvgView* view, SvgDocument* document, GeoMatrix* out) {
  return Forward(view, &SvgViewDisplayOps::view_matrix, document, out);
}
int Svg_ViewGetDamage(SvgView* view, GeoRect* out) {
  return Forward(view, &SvgViewDisplayOps::get_damage, out);
}
int Svg_ViewFocused(SvgView* view, CellRef* out) {
  return Forward(view, &SvgViewDisplayOps::focused, out);
}
int Svg_ViewFirstFocusable(SvgView* view, CellRef* out) {
  return Forward(view, &SvgViewDisplayOps::first_focusable, out);
}
int Svg_ViewNextFocusable(SvgView* view, CellRef from, CellRef* out) {
  return Forward(view, &SvgViewDisplayOps::next_focusable, from, out);
}
int Svg_ViewPreviousFocusable(SvgView* view, CellRef from, CellRef* out) {
  return Forward(view, &SvgViewDisplayOps::previous_focusable, from, out);
}
int Svg_ViewShortcutKey(SvgView* view, int32_t character) {
  return Forward(view, &SvgViewDisplayOps::shortcut_key, character);
}
int Svg_ViewDispatchKey(SvgView* view, int32_t kind, int32_t code) {
  return Forward(view, &SvgViewDisplayOps::dispatch_key, kind, code);
}
int Svg_ViewGoToFragment(SvgView* view, SvgDocument* document, const char* id, int32_t length) {
  return Forward(view, &SvgViewDisplayOps::go_to_fragment, document, id, length);
}

// ---- View operations ----

int Svg_ViewAddDocument(SvgPresentation* p, SvgDocument* document) {
  // These operations take the whole presentation and use the view_ops table, apart from the
  // display table above. With the table or callback missing they answer SVG_ABSENT, which
  // Svg_PresentationApplyEvents treats as success.
  const SvgViewOps* ops = p->engine->view_ops;
  return ops && ops->add_document ? ops->add_document(p, document) : SVG_ABSENT;
}

int Svg_ViewAttachDocument(SvgPresentation* p, SvgElementRef* request, SvgDocument* document) {
  const SvgViewOps* ops = p->engine->view_ops;
  return ops && ops->attach_document ? ops->attach_document(p, request, document) : SVG_ABSENT;
}

int Svg_ViewAttachImage(SvgPresentation* p, SvgElementRef* request, MemHandle image) {
  const SvgViewOps* ops = p->engine->view_ops;
  return ops && ops->attach_image ? ops->attach_image(p, request, image) : SVG_ABSENT;
}

void Svg_ViewFetchSettled(SvgPresentation* p) {
  // The count drops before the callback runs, so the callback sees the number of fetches still in
  // flight, and it drops even when there is no callback.
  Svg_PendingAddFetching(&p->view.pending, -1);
  const SvgViewOps* ops = p->engine->view_ops;
  if (ops && ops->fetch_settled) ops->fetch_settled(p);
}

int Svg_DocumentReportError(SvgDocument* document, SvgHandleList* queue, int32_t code) {
  // Set before the notice is queued, so the document stays in error even if the queue has no
  // memory left.
  document->error = 1;
  return Svg_QueueNotifyCode(queue, document->resource_id, code) ? 0 : SVG_NO_MEMORY;
}

int Svg_ViewResourceFailed(SvgPresentation* p, SvgElementRef* request) {
  int result = 0;
  SvgDocument* document = nullptr;
  CellRef element = 0;
  // Document and element start out empty and are tested below, because the request may no longer
  // lead to a live element.
  Svg_ElementRefGet(request, &document, &element);
  if (document && element && Svg_ExternalResourcesRequired(document, element)) {
    // A required resource is missing: the document is in error.
    result = Svg_DocumentReportError(document, &p->queue, SVG_NOTIFY_REQUIRED_MISSING);
  }
  const SvgViewOps* ops = p->engine->view_ops;
  if (ops && ops->resource_failed) {
    // The view hears of the failure even when reporting the document error went wrong; the first
    // error is the one returned, and the view's answer counts just when there was none.
    int viewed = ops->resource_failed(p, request);
    if (result == 0) result = ViewAnswer(viewed);
  }
  return result;
}
