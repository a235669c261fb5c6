// The SVG engine shared by every SVG instance, and its presentations.
//
// The engine holds the settings, the image decoders, the document loader's
// context and a fixed pool of presentation slots. A presentation is what one
// instance shows: its own cell store, its request queue, the resource set
// that loads its document and everything the document references, and the
// view. The player drains the queue at the start of each
// cycle: fetches start loads through the engine's loader, links reach the
// player's open-URL callback unless they name a fragment.
//
// Does not: lay out, paint or animate (the view does, through the view
// operations below, which the view installs; without them a parsed document
// is loaded and kept but shown nowhere, and the operations answer -5).
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"
#include "net/load_jobs.h"
#include "svg/containers.h"
#include "svg/fetch.h"
#include "svg/loader.h"
#include "svg/requests.h"
#include "svg/resources.h"
#include "svg/view.h"
#include "svg/view_ops.h"

struct SvgPresentation;
struct SchemeRegistry;

// What the presentation asks of its view. Each answers 0 or an engine
// error; a null slot counts as absent (-5).
struct SvgViewOps {
  int (*add_document)(SvgPresentation* presentation, SvgDocument* document);
  int (*attach_document)(SvgPresentation* presentation, SvgElementRef* request,
                         SvgDocument* document);
  int (*attach_image)(SvgPresentation* presentation, SvgElementRef* request, MemHandle image);
  int (*resource_failed)(SvgPresentation* presentation, SvgElementRef* request);
  void (*fetch_settled)(SvgPresentation* presentation);
  // The view's own state, made with the presentation (1, or 0 when out of
  // memory) and freed before it.
  int (*init_view)(SvgPresentation* presentation);
  void (*term_view)(SvgPresentation* presentation);
};

struct SvgEngine {
  int32_t started;
  SvgBlockPool presentations;  // settings word 7 slots
  SvgLoaderContext loader;
  SvgDecoderTable decoders;
  SvgSettings settings;
  ImageFormatTable* image_formats;       // set by the plug-in
  void* page_services;                   // set by the plug-in
  void* text_funcs;                      // the browser's text-drawing table
  SvgFetchTable load_table;              // loads through the engine's loader
  const SchemeRegistry* schemes;         // for link URLs
  const SvgViewOps* view_ops;            // installed by the view, or null
  const SvgViewDisplayOps* display_ops;  // installed by the view, or null
};

struct SvgPresentation {
  SvgEngine* engine;
  TreeStore store;
  SvgHandleList queue;  // SvgRequest records
  SvgResourceSet resources;
  SvgView view;
  int32_t now;  // document time, ms
};

// Result records handed synchronously to the presentation.
enum : int32_t { SVG_RESULT_FETCH = 0, SVG_RESULT_PAUSE = 5 };
struct SvgFetchResult {
  int32_t kind;
  int32_t reserved[2];
  SvgElementRef* request;  // fetch: the requesting element
  SvgDataSource* load;     // fetch: the load's source, null when it failed
  int32_t flag;            // pause state
};

// ---- Engine ----

// A zeroed engine with the default settings and no decoders; null.
SvgEngine* Svg_EngineNew();
void Svg_EngineFree(SvgEngine* engine);
int Svg_EngineStart(SvgEngine* engine);
void Svg_EngineSetSettings(SvgEngine* engine, const SvgSettings* settings);
void Svg_EngineGetSettings(const SvgEngine* engine, SvgSettings* out);
void Svg_EngineSetImageFormats(SvgEngine* engine, ImageFormatTable* formats);
void Svg_EngineSetPageServices(SvgEngine* engine, void* services);
void Svg_EngineSetTextFuncs(SvgEngine* engine, void* funcs);
void Svg_EngineSetLoader(SvgEngine* engine, LoaderContext* loader, const SchemeRegistry* schemes);
void Svg_EngineSetViewOps(SvgEngine* engine, const SvgViewOps* ops);
void Svg_EngineSetViewDisplayOps(SvgEngine* engine, const SvgViewDisplayOps* ops);
// 1, or 0 when eight decoders are registered.
int Svg_EngineAddDecoder(SvgEngine* engine, int32_t mime_type, const ImageDecoderFuncs* funcs);
int Svg_EngineCanOpen(const SvgEngine* engine);
int32_t Svg_EngineOpenCount(const SvgEngine* engine);
// Starts the engine when needed; null when every slot is in use.
SvgPresentation* Svg_EngineNewPresentation(SvgEngine* engine);
void Svg_EngineFreePresentation(SvgPresentation* presentation);

// ---- Presentation ----

// Adds the document's stream as the top resource (the source passes to
// the set); 0, or -6 (the source stays the caller's).
int Svg_PresentationOpen(SvgPresentation* presentation, SvgDataSource* source);
// The resource service, then the events; 0, -2, -3 or an error.
int Svg_PresentationStep(SvgPresentation* presentation);
int Svg_PresentationApplyEvents(SvgPresentation* presentation);
int32_t Svg_PresentationNextWake(const SvgPresentation* presentation);
void Svg_PresentationSetTime(SvgPresentation* presentation, int32_t now);
int32_t Svg_PresentationMainResource(const SvgPresentation* presentation);
SvgDocument* Svg_PresentationMainDocument(const SvgPresentation* presentation);
int Svg_PresentationHasRequests(const SvgPresentation* presentation);
int Svg_PresentationPeekRequest(const SvgPresentation* presentation, SvgRequest* out);
int Svg_PresentationPopRequest(SvgPresentation* presentation, SvgRequest* out);
void Svg_PresentationReleaseRequest(SvgPresentation* presentation, SvgRequest* request);
int Svg_PresentationPushRequest(SvgPresentation* presentation, const SvgRequest* request);
// A fetch result: the load becomes a resource, replays an earlier one, or
// is refused (too deep); a failure is the element's. 0 or -6.
int Svg_PresentationTakeResult(SvgPresentation* presentation, const SvgFetchResult* result);

// The view's fetch of an element's resource: its href, a reference, a
// queued fetch, one fetch more pending. 0 or -6 (the element's state then
// says failed).
int Svg_PresentationRequestResource(SvgPresentation* presentation, SvgDocument* document,
                                    CellRef element);
// The href resolved against the URL of the resource's source; a new atom.
StrAtom Svg_ResolveLinkUrl(SvgPresentation* presentation, int32_t resource, StrAtom href);

// ---- What the player and the plug-in ask of the view ----
// Each forwards to the view (view_ops.h) and answers its result; -5 when no
// view is installed.

// The viewport's size; with flag 1 and a main document the root's viewport
// also becomes the window's size.
int Svg_PresentationResize(SvgPresentation* presentation, int32_t width, int32_t height,
                           int32_t flag);
int Svg_PresentationPan(SvgPresentation* presentation, int32_t dx, int32_t dy);
int Svg_PresentationRotateAbout(SvgPresentation* presentation, int32_t degrees, int32_t x,
                                int32_t y);
int Svg_PresentationZoomAbout(SvgPresentation* presentation, int32_t percent, int32_t x, int32_t y);
int Svg_PresentationResetTransform(SvgPresentation* presentation);
int Svg_PresentationSetMatrix(SvgPresentation* presentation, const GeoMatrix* matrix);
int Svg_PresentationInvalidate(SvgPresentation* presentation);
int Svg_PresentationInvalidateRect(SvgPresentation* presentation, const GeoRect* rect);
int Svg_PresentationAbandonPass(SvgPresentation* presentation);
// 0 done, -2 to be resumed, or an error.
int Svg_PresentationLayoutStep(SvgPresentation* presentation);
int Svg_PresentationPaintStep(SvgPresentation* presentation, PixelSurface* surface,
                              const GeoRect* rect, GeoRect* out);
int Svg_PresentationSetFocus(SvgPresentation* presentation, CellRef node);
int Svg_PresentationActivate(SvgPresentation* presentation, CellRef node);
// Surface coordinates (the pan subtracted).
int Svg_PresentationElementBox(SvgPresentation* presentation, CellRef node, GeoRect* out);
int Svg_PresentationContentBox(SvgPresentation* presentation, GeoRect* out);
// The timed element of that id in the main document; -5 without one.
int Svg_PresentationBeginElement(SvgPresentation* presentation, const char* id, int32_t length);
int Svg_PresentationEndElement(SvgPresentation* presentation, const char* id, int32_t length);
// The root's viewport matrix for the viewport's size (identity when the
// root has none to fit).
int Svg_PresentationGetViewMatrix(SvgPresentation* presentation, GeoMatrix* out);
// The damaged rectangle; Svg_PresentationNoDamage answers 1 when it is
// empty, 0 when not, or the view's error (-5 without a view).
int Svg_PresentationGetDamage(SvgPresentation* presentation, GeoRect* out);
int Svg_PresentationNoDamage(SvgPresentation* presentation);
// The focus ring: *out is the node, 0 for none (also on an error).
int Svg_PresentationFocused(SvgPresentation* presentation, CellRef* out);
int Svg_PresentationFirstFocusable(SvgPresentation* presentation, CellRef* out);
int Svg_PresentationNextFocusable(SvgPresentation* presentation, CellRef from, CellRef* out);
int Svg_PresentationPreviousFocusable(SvgPresentation* presentation, CellRef from, CellRef* out);
// 0 when some timed element waited for the character, -5 when none did.
int Svg_PresentationShortcutKey(SvgPresentation* presentation, int32_t character);
int Svg_PresentationDispatchKey(SvgPresentation* presentation, int32_t kind, int32_t code);
// The element's document, or the main document without an element (-8
// when there is neither); the view scrolls to the element of that id.
int Svg_PresentationGoToFragment(SvgPresentation* presentation, SvgElementRef* ref, const char* id,
                                 int32_t length);

// The main document's root width and height: pixels, or for a percentage
// the percentage with its flag set. -5 without a main document.
int Svg_PresentationRootSize(SvgPresentation* presentation, int32_t* width, int32_t* height,
                             int32_t* width_percent, int32_t* height_percent);
// 1 when the main document lets the user magnify (zoomAndPan="magnify"),
// else 0, also without a document: the answer gates zooming.
int Svg_PresentationAllowsMagnify(SvgPresentation* presentation);

// The main document's size for a host: *width and *height hold the host's
// sizes, a fixed one is kept; any other becomes the root's length in pixels,
// a percentage only through the viewBox's aspect ratio from the other side
// (-8 when that cannot be done). -5 without a main document.
int Svg_PresentationIntrinsicSize(SvgPresentation* presentation, int32_t* width,
                                  int32_t width_fixed, int32_t* height, int32_t height_fixed);

// The render tree's font service context (the plug-in's frame).
void Svg_PresentationSetTextContext(SvgPresentation* presentation, void* frame);
// The data source of a resource the set gave the id of (null for 0).
SvgDataSource* Svg_PresentationDataSourceOf(SvgPresentation* presentation, int32_t resource);
// The main document's title in a new buffer (null without one): 0, -5
// without a main document, -6 out of memory.
int Svg_PresentationDocumentTitle(SvgPresentation* presentation, StrBuf* out);
// 1 while the view's layout or paint record is active; 1 when the view's
// first timed document is due.
int Svg_PresentationLayoutPending(SvgPresentation* presentation);
int Svg_PresentationTimeDue(SvgPresentation* presentation);

// ---- The player's part of the pump ----

using SvgOpenUrlFn = int (*)(void* context, StrAtom url, StrAtom target);
// Starts the load of a fetch request and hands the result over.
int Svg_PlayerRunFetch(SvgPresentation* presentation, const SvgRequest* request);
// "#id" scrolls the view; any other href goes to open_url resolved, except
// a javascript: URL, which is never followed.
// 1 for a javascript: URL (leading spaces and controls skipped, tabs and
// line breaks inside ignored, any letter case).
int Svg_IsScriptUrl(const char* text, int32_t length);
int Svg_PlayerFollowLink(SvgPresentation* presentation, SvgElementRef* ref, SvgOpenUrlFn open_url,
                         void* context);

// ---- View operations (through the installed SvgViewOps) ----

int Svg_ViewAddDocument(SvgPresentation* presentation, SvgDocument* document);
int Svg_ViewAttachDocument(SvgPresentation* presentation, SvgElementRef* request,
                           SvgDocument* document);
int Svg_ViewAttachImage(SvgPresentation* presentation, SvgElementRef* request, MemHandle image);
// Sets the document's error flag and posts a notify request with the code
// for its resource; 0, or -6 when the request cannot be queued.
int Svg_DocumentReportError(SvgDocument* document, SvgHandleList* queue, int32_t code);
// Required resources missing close the document (code 10). The resource's
// announcement, or the fetch's failure, counts the fetch as settled.
int Svg_ViewResourceFailed(SvgPresentation* presentation, SvgElementRef* request);
void Svg_ViewFetchSettled(SvgPresentation* presentation);
