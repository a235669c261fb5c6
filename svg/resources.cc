/*
 * Keeps the fetched resources of a presentation as records in a tree and moves them forward in
 * timed passes. Svg_ResourceAdd hangs a new record under the record of the document that asked for
 * it. Svg_ResourceService then walks the tree and calls Svg_ResourceStep, which polls the source,
 * lets Svg_ResourceDecideKind choose a kind and runs that kind's step. The walk's position and its
 * counters live in the set, so a pass cut off by its deadline resumes where it stopped. Set the
 * time before a service and ask Svg_ResourceNextDelay afterwards when to call again.
 */
#include "svg/resources.h"

#include <cstring>

#include "net/url.h"
#include "svg/images.h"
#include "svg/raster/results.h"

namespace {

const SvgRecordClass kEventClass = {int32_t(sizeof(SvgResourceEvent)), nullptr};

// Points straight into the store, so callers fetch it again after a call that may allocate there
// instead of keeping it.
SvgResource* At(const SvgResourceSet* set, int32_t id) {
  return static_cast<SvgResource*>(Coll_TreePayload(set->store, CellRef(id)));
}

// The kind alone selects the free routine, so a record left under a refused kind would not be
// freed here; kind and record have to change together.
void ReleaseRecord(TreeStore* store, CellRef node, void* context) {
  auto* set = static_cast<SvgResourceSet*>(context);
  SvgResource fields = *static_cast<SvgResource*>(Coll_TreePayload(store, node));
  switch (fields.kind) {
    case SVG_RESOURCE_IMAGE:
      Svg_ImageRecordFree(set, static_cast<SvgImageRecord*>(fields.record));
      break;
    case SVG_RESOURCE_DOCUMENT:
      Svg_ParseRecordFree(set->loader, static_cast<SvgParseRecord*>(fields.record));
      break;
    case SVG_RESOURCE_COMPRESSED:
      Svg_CompressedRecordFree(set, static_cast<SvgCompressedRecord*>(fields.record));
      break;
    default:
      break;
  }
  if (fields.source) Svg_SourceRelease(fields.source);
  Svg_ElementRefRelease(fields.request);
}

int PostParseEvent(void* context, int32_t kind, int32_t id) {
  return Svg_ResourcePostEvent(static_cast<SvgResourceSet*>(context), kind, id);
}

// The resource of the request's document: its resource id when that names
// a record below the root, else the root.
CellRef ParentFor(const SvgResourceSet* set, const SvgElementRef* request) {
  if (request == nullptr || request->document == nullptr) return set->root;
  int32_t id = request->document->resource_id;
  if (id == 0) return set->root;
  // Climbs towards the top and accepts the id only if it meets this set's root, since a CellRef
  // alone does not tell which tree it belongs to.
  for (CellRef node = CellRef(id); node != 0; node = Coll_TreeLinks(set->store, node)->parent) {
    if (node == set->root) return CellRef(id);
  }
  return set->root;
}

}  // namespace

int Svg_ResourceSetInit(SvgLoaderContext* loader, SvgResourceSet* set, TreeStore* store,
                        SvgHandleList* queue) {
  if (!Svg_LoaderCreatePools(loader)) return 0;
  std::memset(static_cast<void*>(set), 0, sizeof(*set));
  set->loader = loader;
  set->queue = queue;
  set->store = store;
  set->next_time = kSvgNoTime;
  if (!Svg_HandleListInit(&kEventClass, &set->events, store)) return 0;
  // A zeroed payload is already a valid root record, because SVG_RESOURCE_ROOT and SVG_FETCH_NEW
  // are both 0.
  set->root = Coll_TreeNewNodeZeroed(store, int32_t(sizeof(SvgResource)));
  if (set->root == 0) {
    Svg_HandleListFree(&set->events);
    return 0;
  }
  return 1;
}

void Svg_ResourceSetTerm(SvgResourceSet* set) {
  // ReleaseRecord still uses the loader and the store, so both must outlive this call. Clearing
  // root keeps a second call from freeing the subtree again.
  if (set->root) Coll_TreeFreeSubtreeWith(set->store, set->root, ReleaseRecord, set);
  set->root = 0;
  Svg_HandleListFree(&set->events);
}

// The record is filled while it is still loose and joins the tree afterwards. The request's
// reference is taken only once the insert has worked, so a failure has just the cell to give back.
int32_t Svg_ResourceAdd(SvgResourceSet* set, SvgElementRef* request, SvgDataSource* source) {
  CellRef parent = ParentFor(set, request);
  CellRef node = Coll_TreeNewNodeZeroed(set->store, int32_t(sizeof(SvgResource)));
  if (node == 0) return 0;
  *At(set, int32_t(node)) =
      SvgResource{SVG_FETCH_NEW, SVG_RESOURCE_UNDECIDED, 0, source, request, nullptr};
  if (!Coll_TreeInsertBefore(set->store, parent, 0, node)) {
    Coll_CellFree(&set->store->pool, node);
    return 0;
  }
  Svg_ElementRefAddRef(request);
  // A nonzero count makes the service start another walk, which reaches the new record even if the
  // current walk has already passed its parent.
  ++set->added;
  set->next_time = set->now;
  return int32_t(node);
}

int32_t Svg_ResourceAddTop(SvgResourceSet* set, SvgDataSource* source) {
  return Svg_ResourceAdd(set, nullptr, source);
}

void Svg_ResourceSetTime(SvgResourceSet* set, int32_t now) { set->now = now; }

SvgHandleList* Svg_ResourceEventQueue(SvgResourceSet* set) { return &set->events; }

uint32_t Svg_ResourceLoadProgress(const SvgResourceSet* set) {
  uint32_t sum = 0;
  if (set->root == 0 || set->watched == 0) return 0;
  TreeWalker walk;
  Coll_TreeWalkInit(&walk, set->root, 1);
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&walk, set->store, &node, &edge);
    if (node == 0 || (node == set->root && edge == 0)) break;
    if (edge != 1 || node == set->root) continue;
    SvgDataSource* source = At(set, int32_t(node))->source;
    if (source != nullptr && source->table->progress) sum += source->table->progress(source);
  }
  return sum;
}

int32_t Svg_ResourceNextDelay(const SvgResourceSet* set) {
  // Resources waiting for data are not a reason to run again at once: the
  // data's arrival is (a service then walks them again).
  if (set->walking || set->added) return 0;
  if (set->next_time == kSvgNoTime) return kSvgNoTime;
  // The subtraction is unsigned and read back as signed, so it survives a clock that wraps. With
  // next_time 1040 and now 1000 the delay is 40; with now 1050 it is -10 and becomes 0; with
  // next_time -2147483640 and now 2147483640 it is 16.
  int32_t delay = int32_t(uint32_t(set->next_time) - uint32_t(set->now));
  return delay < 0 ? 0 : delay;
}

// The flag limits this to one announcement per resource. A resource without a request, such as the
// top document, gets no event but still counts as success.
int Svg_ResourceAnnounce(SvgResourceSet* set, int32_t id) {
  SvgResource* r = At(set, id);
  if (r->request == nullptr || r->announced) return 1;
  r->announced = 1;
  SvgResourceEvent event{SVG_EVENT_ANNOUNCED, {0, 0}, id};
  return Svg_HandleListAppend(&set->events, &event);
}

// Announcing first lets a reader meet the announcement before the event itself, so the first call
// for a requested resource appends two events.
int Svg_ResourcePostEvent(SvgResourceSet* set, int32_t kind, int32_t id) {
  if (!Svg_ResourceAnnounce(set, id)) return 0;
  SvgResourceEvent event{kind, {0, 0}, id};
  return Svg_HandleListAppend(&set->events, &event);
}

// The notify request is queued before the error event, so it is already there when the event is
// read. Running out of memory skips the steps that are left.
int Svg_ResourceReportError(SvgResourceSet* set, int32_t id, const SvgNotifyValue* value) {
  if (!Svg_ResourceAnnounce(set, id)) return SVG_NO_MEMORY;
  if (!Svg_QueueNotify(set->queue, id, value)) return SVG_NO_MEMORY;
  return Svg_ResourcePostEvent(set, SVG_EVENT_ERROR, id) ? 0 : SVG_NO_MEMORY;
}

int Svg_ResourceReportCode(SvgResourceSet* set, int32_t id, int32_t code) {
  SvgNotifyValue value;
  Svg_NotifyValueInit(&value);
  Svg_NotifyValueSetCode(&value, code);
  return Svg_ResourceReportError(set, id, &value);
}

// Appends the announcement directly, because the flag tested by Svg_ResourceAnnounce would
// suppress a second one. An undecided, compressed or refused resource gets no event.
int Svg_ResourceReplay(SvgResourceSet* set, int32_t id) {
  int32_t kind = At(set, id)->kind;
  if (kind != SVG_RESOURCE_IMAGE && kind != SVG_RESOURCE_DOCUMENT) return SVG_MALFORMED;
  SvgResourceEvent announced{SVG_EVENT_ANNOUNCED, {0, 0}, id};
  if (!Svg_HandleListAppend(&set->events, &announced)) return SVG_NO_MEMORY;
  SvgResourceEvent event{kind == SVG_RESOURCE_IMAGE ? SVG_EVENT_FRAME : SVG_EVENT_PARSING,
                         {0, 0}, id};
  return Svg_HandleListAppend(&set->events, &event) ? 0 : SVG_NO_MEMORY;
}

int32_t Svg_ResourceFindByRequest(SvgResourceSet* set, const SvgElementRef* request) {
  if (request == nullptr || request->href == nullptr) return 0;
  // Uses the same parent rule as Svg_ResourceAdd and looks at direct children only. The href is
  // compared as an atom, not as text.
  CellRef parent = ParentFor(set, request);
  for (CellRef node = Coll_TreeLinks(set->store, parent)->first_child; node != 0;
       node = Coll_TreeLinks(set->store, node)->next) {
    const SvgElementRef* other = At(set, int32_t(node))->request;
    if (other && other->document == request->document && other->element == request->element &&
        other->href == request->href) {
      return int32_t(node);
    }
  }
  return 0;
}

int32_t Svg_ResourceDepth(const SvgResourceSet* set, int32_t id) {
  int32_t depth = 0;
  for (CellRef node = Coll_TreeLinks(set->store, CellRef(id))->parent; node != 0;
       node = Coll_TreeLinks(set->store, node)->parent) {
    ++depth;
  }
  return depth;
}

// The root has depth 0 and a top document 1, so depth 3 still passes and depth 4 does not.
int Svg_ResourceCanNest(const SvgResourceSet* set, int32_t id) {
  return Svg_ResourceDepth(set, id) < 4 ? 1 : 0;
}

int32_t Svg_ResourceMainDocument(const SvgResourceSet* set) {
  for (CellRef node = Coll_TreeLinks(set->store, set->root)->first_child; node != 0;
       node = Coll_TreeLinks(set->store, node)->next) {
    if (At(set, int32_t(node))->kind == SVG_RESOURCE_DOCUMENT) return int32_t(node);
  }
  return 0;
}

SvgResource* Svg_ResourceAt(const SvgResourceSet* set, int32_t id) { return At(set, id); }

int32_t Svg_ResourceParent(const SvgResourceSet* set, int32_t id) {
  return int32_t(Coll_TreeLinks(set->store, CellRef(id))->parent);
}
int32_t Svg_ResourceKind(const SvgResourceSet* set, int32_t id) { return At(set, id)->kind; }
SvgElementRef* Svg_ResourceRequest(const SvgResourceSet* set, int32_t id) {
  return At(set, id)->request;
}
SvgDataSource* Svg_ResourceDataSource(const SvgResourceSet* set, int32_t id) {
  return At(set, id)->source;
}
SvgDocument* Svg_ResourceDocument(const SvgResourceSet* set, int32_t id) {
  SvgResource* r = At(set, id);
  if (r->kind != SVG_RESOURCE_DOCUMENT || r->record == nullptr) return nullptr;
  return &static_cast<SvgParseRecord*>(r->record)->document;
}

StrAtom Svg_ResourceUrl(const SvgResourceSet* set, int32_t id) {
  SvgDataSource* source = At(set, id)->source;
  if (source == nullptr) return nullptr;
  SvgFetchView view;
  Svg_SourceDescribe(source, &view);
  // The reference is taken before Svg_SourceReleaseData ends the view; the caller has to release
  // the returned atom.
  StrAtom url = view.url ? Str_AtomAddRef(view.url) : nullptr;
  Svg_SourceReleaseData(source);
  return url;
}

int Svg_ResourceIsAncestor(const SvgResourceSet* set, int32_t a, int32_t b) {
  return Coll_TreeIsAncestor(set->store, CellRef(a), CellRef(b));
}

// Returns 0 once decided, even if the decision is a refusal that was reported. SVG_LATER leaves
// the kind undecided, so Svg_ResourceStep asks again. Documents may sit under the root or a
// document, images only under a document: a PNG at the top is refused.
int Svg_ResourceDecideKind(SvgResourceSet* set, int32_t id) {
  CellRef parent = Coll_TreeLinks(set->store, CellRef(id))->parent;
  int32_t parent_kind = parent ? At(set, int32_t(parent))->kind : SVG_RESOURCE_ROOT;
  const bool in_document = parent_kind == SVG_RESOURCE_DOCUMENT || parent_kind == SVG_RESOURCE_ROOT;
  SvgDataSource* source = At(set, id)->source;
  if (source == nullptr) {
    At(set, id)->kind = SVG_RESOURCE_REFUSED;
    return Svg_ResourceReportCode(set, id, SVG_NOTIFY_MALFORMED);
  }
  SvgFetchView view;
  Svg_SourceDescribe(source, &view);
  // What the decision needs is copied out of the view before Svg_SourceReleaseData ends it. The
  // bytes 0x1F 0x8B open a gzip stream.
  int32_t status = view.status, mime = view.mime_type;
  bool gzip = view.length >= 2 && view.data && view.data[0] == 0x1F && view.data[1] == 0x8B;
  Svg_SourceReleaseData(source);
  if (status == SVG_LOAD_NEW || status == SVG_LOAD_WAITING_TYPE) return SVG_LATER;
  // The gzip signature needs two bytes: a document that arrives a byte at a
  // time is not taken for plain text on its first byte.
  if (mime == SVG_MIME_SVG && status == SVG_LOAD_RECEIVING && view.length < 2) return SVG_LATER;
  if (status == SVG_LOAD_FAILED) {
    At(set, id)->kind = SVG_RESOURCE_REFUSED;
    return Svg_ResourceReportCode(set, id, SVG_NOTIFY_MALFORMED);
  }
  int32_t kind = SVG_RESOURCE_REFUSED;
  void* record = nullptr;
  // The order of the tests matters: an SVG type whose data starts with the gzip signature fails
  // here and is caught by the next branch as compressed. A gzip type goes there whatever its first
  // bytes are.
  if (mime == SVG_MIME_SVG && in_document && !gzip) {
    kind = SVG_RESOURCE_DOCUMENT;
    record = Svg_ParseRecordNew(set->loader, id);
  } else if ((mime == SVG_MIME_SVG || mime == SVG_MIME_GZIP) && in_document) {
    kind = SVG_RESOURCE_COMPRESSED;
    record = Svg_CompressedRecordNew(set, id);
  } else if ((mime == SVG_MIME_GIF || mime == SVG_MIME_JPEG || mime == SVG_MIME_PNG) &&
             parent_kind == SVG_RESOURCE_DOCUMENT) {
    kind = SVG_RESOURCE_IMAGE;
    record = Svg_ImageRecordNew(set, id, mime);
  } else {
    At(set, id)->kind = SVG_RESOURCE_REFUSED;
    return Svg_ResourceReportCode(set, id, SVG_NOTIFY_TYPE_REFUSED);
  }
  if (record == nullptr) {
    At(set, id)->kind = SVG_RESOURCE_REFUSED;
    return SVG_NO_MEMORY;
  }
  // At is called afresh because creating the record may have moved the payload. Kind and record
  // are both in place when Svg_CompressedAttachOutput gets the id.
  At(set, id)->kind = kind;
  At(set, id)->record = record;
  if (kind == SVG_RESOURCE_COMPRESSED) {
    int result = Svg_CompressedAttachOutput(set, id, static_cast<SvgCompressedRecord*>(record));
    if (result != 0) {
      // Has to be freed by hand: under a refused kind, ReleaseRecord does not free a record.
      Svg_CompressedRecordFree(set, static_cast<SvgCompressedRecord*>(record));
      At(set, id)->record = nullptr;
      At(set, id)->kind = SVG_RESOURCE_REFUSED;
      return result;
    }
  }
  return 0;
}

// Repeats a fetch part and a work part until they ask for no more time or the deadline passes. A
// deadline that is already over gives SVG_OUT_OF_TIME without touching the resource. SVG_RUN_AGAIN
// from the work part leaves at once, and the caller starts the step afresh.
int Svg_ResourceStep(SvgResourceSet* set, int32_t id, const SvgDeadline* deadline) {
  int result = SVG_OUT_OF_TIME;
  while (result == SVG_OUT_OF_TIME && Svg_DeadlineActive(deadline)) {
    SvgResource* r = At(set, id);
    int fetch = 0;
    switch (r->fetch_step) {
      case SVG_FETCH_NEW:
        r->fetch_step = SVG_FETCH_POLLING;
        fetch = SVG_OUT_OF_TIME;
        break;
      case SVG_FETCH_POLLING: {
        if (r->source == nullptr) {
          r->fetch_step = SVG_FETCH_DONE;
          break;
        }
        int poll = Svg_SourcePoll(r->source);
        r = At(set, id);
        if (poll == 0) {
          r->fetch_step = SVG_FETCH_DONE;
        } else if (poll == SVG_LATER || poll == SVG_OUT_OF_TIME || poll == SVG_RUN_AGAIN) {
          // Waiting for data does not skip the work part below, so bytes that have already arrived
          // are handled in this round.
          fetch = poll;
        } else if (poll == SVG_FAILED || poll == SVG_MALFORMED) {
          // Written before the report, which may allocate and leave r stale. fetch stays 0, so the
          // work part still runs on what was received.
          r->fetch_step = SVG_FETCH_FAILED;
          int reported = Svg_ResourceReportCode(set, id, SVG_NOTIFY_FETCH_ERROR);
          if (reported != 0) return reported;
        } else {
          r->fetch_step = SVG_FETCH_FAILED;
          return poll;
        }
        break;
      }
      case SVG_FETCH_DONE:
      case SVG_FETCH_FAILED:
        break;
      default:
        return SVG_FAILED;
    }
    r = At(set, id);
    int work = 0;
    switch (r->kind) {
      case SVG_RESOURCE_ROOT:
        break;
      case SVG_RESOURCE_UNDECIDED:
        // A fetch that failed was reported as such: it is not reported
        // again as a failed load.
        if (r->fetch_step == SVG_FETCH_FAILED) {
          r->kind = SVG_RESOURCE_REFUSED;
          break;
        }
        work = Svg_ResourceDecideKind(set, id);
        if (work == 0 && At(set, id)->kind != SVG_RESOURCE_REFUSED) work = SVG_RUN_AGAIN;
        break;
      case SVG_RESOURCE_IMAGE:
        work = Svg_ImageStep(static_cast<SvgImageRecord*>(r->record), set, deadline, r->source);
        break;
      case SVG_RESOURCE_DOCUMENT: {
        SvgParseHost host{set->queue, r->request, set, PostParseEvent};
        work = Svg_ParseStep(static_cast<SvgParseRecord*>(r->record), set->loader, &host,
                             deadline, r->source);
        break;
      }
      case SVG_RESOURCE_COMPRESSED:
        work = Svg_CompressedStep(static_cast<SvgCompressedRecord*>(r->record), set, deadline,
                                  r->source);
        break;
      case SVG_RESOURCE_REFUSED:
        work = Svg_ResourceAnnounce(set, id) ? 0 : SVG_NO_MEMORY;
        break;
      default:
        return SVG_FAILED;
    }
    if (work == SVG_RUN_AGAIN) return SVG_RUN_AGAIN;
    result = Svg_MergeResult(fetch, work);
  }
  return result;
}

int Svg_ResourceService(SvgResourceSet* set) {
  SvgDeadline deadline;
  int32_t budget = set->loader->settings
                       ? set->loader->settings->words[SVG_SETTING_RESOURCE_BUDGET]
                       : 25;
  Svg_DeadlineStart(&deadline, budget);
  // An unfinished walk goes on; a new one starts only if something waits for data, was added or is
  // due. kSvgNoTime needs no case of its own: with now at 1000 the difference is 2147482647, so
  // nothing is due.
  if (!set->walking) {
    if (set->pending == 0 && set->added == 0 &&
        int32_t(uint32_t(set->next_time) - uint32_t(set->now)) > 0) {
      return 0;
    }
    Coll_TreeWalkInit(&set->walk, set->root, 1);
    set->walking = 1;
    set->pending = 0;
    set->watched = 0;
    set->polled = 0;
    set->added = 0;
    set->next_time = kSvgNoTime;
  }
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&set->walk, set->store, &node, &edge);
    if (node == set->root && edge == 0) {
      set->walking = 0;
      if (set->pending) return SVG_LATER;
      return set->added ? SVG_OUT_OF_TIME : 0;
    }
    if (node == 0) {  // never expected: the walk ends at the root
      set->walking = 0;
      return 0;
    }
    if (edge == 1 && node != set->root) {
      int32_t id = int32_t(node);
      int result;
      int again = 0;
      do {
        // Runs at most 16 times: the sixteenth SVG_RUN_AGAIN brings again to 16, and the result
        // then ends the pass as unfinished work.
        result = Svg_ResourceStep(set, id, &deadline);
      } while (result == SVG_RUN_AGAIN && ++again < 16);
      if (result == SVG_LATER) {
        ++set->pending;
        // The plug-in's own stream and memory sources wake the player when
        // their data changes; loads over the engine's loader are watched
        // through their progress count, or asked again on a timer.
        const SvgDataSource* source = At(set, id)->source;
        if (source != nullptr && source->table->loader != nullptr && source->table->progress) {
          ++set->watched;
        } else if (source == nullptr || source->table->loader != nullptr) {
          ++set->polled;
        }
        result = 0;
      }
      // Errors take this path as well as unfinished work. walking stays 1, so the next service
      // skips the reset and keeps the counters gathered so far.
      if (result != 0) {
        // Resume at this resource in the next service.
        Coll_TreeWalkInit(&set->walk, node, 1);
        return result;
      }
      // Keeps the earliest time: with 1100 stored and 1040 found, the signed difference is -60 and
      // 1040 replaces it.
      int32_t next = Svg_ImageNextTime(At(set, id));
      if (next != kSvgNoTime &&
          (set->next_time == kSvgNoTime ||
           int32_t(uint32_t(next) - uint32_t(set->next_time)) < 0)) {
        set->next_time = next;
      }
    }
    if (!Svg_DeadlineActive(&deadline)) return SVG_OUT_OF_TIME;
  }
}

StrAtom Svg_ResolveUrl(const SchemeRegistry* schemes, StrAtom base, const char* reference,
                       int32_t reference_length) {
  if (schemes == nullptr || reference == nullptr || reference_length < 0) return nullptr;
  StrAtom out = nullptr;
  int32_t scheme = -1;
  if (Url_ResolveRelative(base, reference, reference_length, schemes, &out, &scheme) != URL_OK) {
    return nullptr;
  }
  return out;
}
