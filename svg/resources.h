// The resource set of a presentation: a tree whose root stands for the
// presentation and whose children are the resources fetched for a document
// (the document's own resource first). Each service pass walks the tree in
// document order within a deadline and advances every resource: it polls
// the fetch, decides from the content type what the resource is, and runs
// its kind's step (parsing, image decoding and animation, inflating). What
// happens is reported as resource events the presentation reads and as
// notify requests on the request queue.
//
// A resource id is the CellRef of its record in the set's store.
//
// Does not: start fetches (resources arrive with their data source), or
// ever drop a resource before the set ends: a failed one stays, in kind 5
// or with its partial document or image, and is reported once.
//
// Results: 0 all done, -2 more work (call again soon), -3 waiting for data,
// or the first error of a resource step (-6 stops the pass).
#pragma once

#include <cstdint>

#include "svg/containers.h"
#include "svg/loader.h"
#include "svg/raster/deadline.h"
#include "svg/requests.h"

enum : int32_t {
  SVG_FETCH_NEW = 0,
  SVG_FETCH_POLLING = 1,
  SVG_FETCH_DONE = 2,
  SVG_FETCH_FAILED = 3,
};

enum : int32_t {
  SVG_RESOURCE_ROOT = 0,
  SVG_RESOURCE_UNDECIDED = 1,
  SVG_RESOURCE_IMAGE = 2,
  SVG_RESOURCE_DOCUMENT = 3,
  SVG_RESOURCE_COMPRESSED = 4,
  SVG_RESOURCE_REFUSED = 5,
};

// Resource events.
enum : int32_t {
  SVG_EVENT_PARSING = 0,
  SVG_EVENT_FRAME = 1,
  SVG_EVENT_ANNOUNCED = 2,
  SVG_EVENT_ERROR = 3,
};

struct SvgResource {
  int32_t fetch_step;     // SVG_FETCH_*
  int32_t kind;           // SVG_RESOURCE_*
  int32_t announced;      // event 2 posted
  SvgDataSource* source;  // owned, or null
  SvgElementRef* request;  // one reference, null for the top document
  void* record;           // the kind's record (parse, image or compressed), or null
};

struct SvgResourceEvent {
  int32_t kind;
  int32_t words[2];
  int32_t resource;
};

struct SvgResourceSet {
  SvgLoaderContext* loader;
  SvgHandleList* queue;
  TreeStore* store;
  CellRef root;
  SvgHandleList events;  // SvgResourceEvent records
  TreeWalker walk;       // where the walk stands
  int32_t walking;       // 1 while a walk is in progress
  int32_t pending;       // resources waiting for data in this walk
  // Of those, the loads over the engine's loader whose progress can be
  // read (Svg_ResourceLoadProgress tells when to ask them again), and the
  // ones whose data nobody announces at all: they are asked again on a
  // timer.
  int32_t watched;
  int32_t polled;
  int32_t added;         // resources added since the walk began
  int32_t now;           // ms, written before each service
  int32_t next_time;     // absolute ms, 0x7FFFFFFF none
};

inline constexpr int32_t kSvgNoTime = 0x7FFFFFFF;

int Svg_ResourceSetInit(SvgLoaderContext* loader, SvgResourceSet* set, TreeStore* store,
                        SvgHandleList* queue);
void Svg_ResourceSetTerm(SvgResourceSet* set);
// The new resource's id, or 0 (the source then stays the caller's). The
// request gets one added reference.
int32_t Svg_ResourceAdd(SvgResourceSet* set, SvgElementRef* request, SvgDataSource* source);
int32_t Svg_ResourceAddTop(SvgResourceSet* set, SvgDataSource* source);
int Svg_ResourceService(SvgResourceSet* set);
int32_t Svg_ResourceNextDelay(const SvgResourceSet* set);
void Svg_ResourceSetTime(SvgResourceSet* set, int32_t now);
SvgHandleList* Svg_ResourceEventQueue(SvgResourceSet* set);
// The sum of the progress counts of the resources' sources that keep one:
// it changes when bytes, a type or the end of such a load come.
uint32_t Svg_ResourceLoadProgress(const SvgResourceSet* set);

int Svg_ResourceStep(SvgResourceSet* set, int32_t id, const SvgDeadline* deadline);
int Svg_ResourceDecideKind(SvgResourceSet* set, int32_t id);
// 1 ok, 0 out of memory.
int Svg_ResourcePostEvent(SvgResourceSet* set, int32_t kind, int32_t id);
int Svg_ResourceAnnounce(SvgResourceSet* set, int32_t id);
// Notify request, then event 3; 0 or -6.
int Svg_ResourceReportError(SvgResourceSet* set, int32_t id, const SvgNotifyValue* value);
int Svg_ResourceReportCode(SvgResourceSet* set, int32_t id, int32_t code);
// Event 2, then 1 for an image or 0 for a document; -8 other kinds, -6.
int Svg_ResourceReplay(SvgResourceSet* set, int32_t id);
// The first child of the request's document's resource with the same
// document, element and href; 0 when none.
int32_t Svg_ResourceFindByRequest(SvgResourceSet* set, const SvgElementRef* request);
int32_t Svg_ResourceDepth(const SvgResourceSet* set, int32_t id);
// 1 while fewer than 4 records lie above the resource.
int Svg_ResourceCanNest(const SvgResourceSet* set, int32_t id);
int32_t Svg_ResourceMainDocument(const SvgResourceSet* set);

// Readers (unlocked: valid until the store next allocates).
SvgResource* Svg_ResourceAt(const SvgResourceSet* set, int32_t id);
int32_t Svg_ResourceParent(const SvgResourceSet* set, int32_t id);
int32_t Svg_ResourceKind(const SvgResourceSet* set, int32_t id);
SvgElementRef* Svg_ResourceRequest(const SvgResourceSet* set, int32_t id);
SvgDataSource* Svg_ResourceDataSource(const SvgResourceSet* set, int32_t id);
SvgDocument* Svg_ResourceDocument(const SvgResourceSet* set, int32_t id);
// A new reference on the URL of the resource's data source, or null.
StrAtom Svg_ResourceUrl(const SvgResourceSet* set, int32_t id);
int Svg_ResourceIsAncestor(const SvgResourceSet* set, int32_t a, int32_t b);

// A link's reference resolved against a base URL through the engine's URL
// rules (dot segments removed, a leading "/" from the base's root, a
// scheme kept); a new atom, or null.
struct SchemeRegistry;
StrAtom Svg_ResolveUrl(const SchemeRegistry* schemes, StrAtom base, const char* reference,
                       int32_t reference_length);
