// Content dispatch by type and the table of content handed to the host.
#include "engine/content_dispatch.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "base/time.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "net/http_headers.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"

namespace {

// Routes loaded content by its numeric type to a handler entry, and keeps the table of content
// that goes to the host instead of a frame. DocType_Dispatch finds the entry bound to the type, or
// else the default one, and then commits the load as a frame's document, adds it to the download
// table or runs a callback. The download table is a tree of handlers with their entries as
// children; DownloadTable_Service moves each entry from new through handed over to complete and
// frees released ones. Both tables keep their nodes in one cell store, so payload pointers are
// short-lived and cells serve as the lasting names. Eng_InitContentDispatch builds the tables,
// binds the built-in types and then installs the hooks through which views and frames reach them.
constexpr uint32_t kTextClass = 1;  // MIME class flag of text types
// Keeps bits 12 to 23 of a load's flags for the error message: flags of 0x12345678 are reported as
// 0x345000.
constexpr uint32_t kLoadKindMask = 0xfff000;
// The largest int32, meaning no further slice is wanted. Any real wait wins against it in the
// std::min of DownloadTable_Service, and 0 asks for another slice at once.
constexpr int32_t kIdle = 0x7FFFFFFF;

// Content types the engine binds at start.
constexpr int32_t kHtmlTypes[] = {10, 11};
constexpr int32_t kPlainText = 12;
constexpr int32_t kImageTypes[] = {14, 15, 17, 18, 19, 37};
// message/rfc822 and multipart/mixed, related and alternative: page archives.
constexpr int32_t kArchiveTypes[] = {24, 25, 26, 27};

// The pointer holds only while the store's cells stay put. Cells can move, so code here fetches
// the payload again after adding a node or calling a hook.
template <typename T>
T* Payload(const TreeStore* store, CellRef cell) {
  return static_cast<T*>(Coll_TreePayload(store, cell));
}

CellRef FirstChild(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node)->first_child;
}

CellRef NextSibling(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node)->next;
}

CellRef NewRoot(TreeStore* store) {
  return Coll_TreeNewNodeZeroed(store, 0);
}

// Takes over the node: when linking fails the node is freed here and 0 comes back. Callers then
// clean up only what the payload pointed to, such as a buffer or a load reference.
CellRef Append(TreeStore* store, CellRef parent, CellRef node) {
  if (node == 0) return 0;
  if (!Coll_TreeInsertBefore(store, parent, 0, node)) {
    Coll_TreeFreeSubtree(store, node);
    return 0;
  }
  return node;
}

// Decides only where a new binding is stored. FindBinding searches both lists, so a lookup does
// not depend on the type's class.
CellRef BindingRoot(const DocTypeHandlerTable* t, int32_t type) {
  return Mime_TestTypeFlags(t->mime, type, kTextClass) ? t->text_bindings : t->other_bindings;
}

CellRef FindBinding(const DocTypeHandlerTable* t, int32_t type) {
  for (CellRef root : {t->text_bindings, t->other_bindings}) {
    if (root == 0) continue;
    for (CellRef c = FirstChild(t->store, root); c != 0; c = NextSibling(t->store, c)) {
      if (Payload<ContentTypeBinding>(t->store, c)->type == type) return c;
    }
  }
  return 0;
}

// Refuses kinds outside the range from document to callback, so the switch in DocType_Dispatch
// meets known kinds. The record is copied into the cell; 0 means a bad kind or no memory.
CellRef NewEntry(DocTypeHandlerTable* t, const ContentHandlerEntry& record) {
  if (record.kind < CONTENT_ENTRY_DOCUMENT || record.kind > CONTENT_ENTRY_CALLBACK) return 0;
  CellRef cell = Coll_TreeNewNodeZeroed(t->store, int32_t(sizeof(ContentHandlerEntry)));
  if (cell == 0) return 0;
  *Payload<ContentHandlerEntry>(t->store, cell) = record;
  return Append(t->store, t->entries, cell);
}

// Equality covers each field except `table`, which Record sets to the table being searched. Two
// callback entries that differ only in `word` therefore stay separate.
CellRef FindEntry(DocTypeHandlerTable* t, const ContentHandlerEntry& record) {
  for (CellRef c = FirstChild(t->store, t->entries); c != 0; c = NextSibling(t->store, c)) {
    const ContentHandlerEntry* e = Payload<ContentHandlerEntry>(t->store, c);
    if (e->kind == record.kind && e->builder == record.builder && e->context == record.context &&
        e->callback == record.callback && e->release == record.release && e->word == record.word)
      return c;
  }
  return 0;
}

ContentHandlerEntry Record(DocTypeHandlerTable* t, int32_t kind) {
  ContentHandlerEntry e = {};
  e.table = t;
  e.kind = kind;
  return e;
}

ContentHandlerEntry DocRecord(DocTypeHandlerTable* t, intptr_t builder, intptr_t context) {
  ContentHandlerEntry e = Record(t, CONTENT_ENTRY_DOCUMENT);
  e.builder = builder;
  e.context = context;
  return e;
}

ContentHandlerEntry CallbackRecord(DocTypeHandlerTable* t, ContentCallbackFn callback,
                                   ContentReleaseFn release, intptr_t word) {
  ContentHandlerEntry e = Record(t, CONTENT_ENTRY_CALLBACK);
  e.callback = callback;
  e.release = release;
  e.word = word;
  return e;
}

// An equal entry, else a new one.
CellRef FindOrNew(DocTypeHandlerTable* t, const ContentHandlerEntry& record) {
  const CellRef found = FindEntry(t, record);
  return found != 0 ? found : NewEntry(t, record);
}

// Works on a copy of the record, because the release function may touch the store and move the
// cell. The cell itself is left for the caller to free.
void ReleaseEntry(DocTypeHandlerTable* t, CellRef entry) {
  const ContentHandlerEntry e = *Payload<ContentHandlerEntry>(t->store, entry);
  if (e.kind == CONTENT_ENTRY_CALLBACK && e.release != nullptr) e.release(t, entry);
}

StrAtom JobUrl(LoadHandle load) {
  return load != nullptr && load->job != nullptr ? load->job->url : nullptr;
}

// A load belongs to a frame only while the frame's pending slot holds this very handle. If the
// frame has moved on to another load, the dispatch paths dispose of the old handle themselves and
// leave the frame alone.
bool IsPending(const FrameRecord* frame, LoadHandle load) {
  return frame != nullptr && frame->pending_load == reinterpret_cast<intptr_t>(load);
}

void AbortAndRelease(LoadHandle load) {
  if (load == nullptr) return;
  Load_Abort(load);
  Load_ReleaseHandle(load);
}

// The content cannot be shown: the user hears of the type, the host gets
// the load error, and the pending load goes.
void Refuse(DocTypeHandlerTable* t, LoadHandle load, FrameRecord* frame) {
  // A load no frame is waiting for is dropped silently: no notice and no load error are posted,
  // since the frame now shows or awaits something else.
  if (!IsPending(frame, load)) {
    AbortAndRelease(load);
    return;
  }
  EngineInstance* e = t->engine;
  Eng_PostInputError(e, ENG_NOTICE_FRAME, frame, ENG_NOTICE_BAD_CONTENT_TYPE, JobUrl(load), 0);
  Eng_PostLoadError(e, frame, CONTENT_LOAD_ERROR,
                    load->job != nullptr ? intptr_t(load->job->flags) : 0, JobUrl(load),
                    intptr_t(load->flags & kLoadKindMask), 0, 0);
  // Comes last because the two posts above still read the load's job, flags and URL.
  Frm_StopPending(frame, NAV_DROP_REFUSED);
}

// A page archive shown in a frame: its root document (a part chosen by the
// archive's Content-Type) takes the archive's place as the pending load and
// is dispatched by its own type once it is ready; the parts it refers to
// load from the archive. An archive without a root is refused.
int32_t OpenArchive(DocTypeHandlerTable* t, CellRef, LoadHandle load, FrameRecord* frame) {
  if (!IsPending(frame, load)) {
    AbortAndRelease(load);
    return CONTENT_NOT_PENDING;
  }
  ContentGroup* group = Load_OpenArchiveGroup(&t->engine->archive_groups, load);
  // Both refusals below leave the archive pending in the frame. DocType_Dispatch sees
  // CONTENT_REFUSED and calls Refuse, which posts the messages and drops the load, so nothing must
  // be released here.
  if (group == nullptr) return CONTENT_REFUSED;
  LoadHandle root = nullptr;
  const int32_t r = Load_StartArchiveRoot(group, load, &root);
  Load_ReleaseGroup(group);  // the root's handle holds the group
  if (r != 0 || root == nullptr) return CONTENT_REFUSED;
  Frm_ReplacePendingLoad(frame, root, 0);  // the archive's data stays with its root
  return -2;
}

}  // namespace

int DocTypeHandlerTable_Init(DocTypeHandlerTable* t, TreeStore* store, MimeRegistry* mime,
                             EngineInstance* engine) {
  *t = DocTypeHandlerTable{};
  // The store is set before any node is made, because DocTypeHandlerTable_Term returns early
  // without one and could not undo a half-built table.
  t->mime = mime;
  t->store = store;
  t->engine = engine;
  t->default_binding = {CONTENT_DEFAULT_TYPE, 0};
  t->text_bindings = NewRoot(store);
  t->other_bindings = NewRoot(store);
  t->entries = NewRoot(store);
  if (t->text_bindings == 0 || t->other_bindings == 0 || t->entries == 0) {
    DocTypeHandlerTable_Term(t);
    return 0;
  }
  // The default binding starts as a host entry, so a type without a binding of its own is offered
  // to the download table. It needs the `entries` root made above, as NewEntry appends there.
  const CellRef host = DocType_NewHostEntry(t);
  if (host == 0) {
    DocTypeHandlerTable_Term(t);
    return 0;
  }
  t->default_binding.entry = host;
  return 1;
}

// Can run on a half-built table and a second time, since each root is checked and then zeroed. The
// bindings go first, so by the time release functions run no type leads to an entry through the
// two lists.
void DocTypeHandlerTable_Term(DocTypeHandlerTable* t) {
  if (t->store == nullptr) return;
  for (CellRef* root : {&t->text_bindings, &t->other_bindings}) {
    if (*root != 0) Coll_TreeFreeSubtree(t->store, *root);
    *root = 0;
  }
  if (t->entries != 0) {
    // The next sibling is read after the release function has run, so that function must leave its
    // entry linked and must not remove it.
    for (CellRef c = FirstChild(t->store, t->entries); c != 0; c = NextSibling(t->store, c))
      ReleaseEntry(t, c);
    Coll_TreeFreeSubtree(t->store, t->entries);
    t->entries = 0;
  }
  t->default_binding = {CONTENT_DEFAULT_TYPE, 0};
}

CellRef DocType_NewDocEntry(DocTypeHandlerTable* t, intptr_t builder, intptr_t context) {
  return NewEntry(t, DocRecord(t, builder, context));
}

// Unlike DocType_NewDocEntry, shares an existing equal entry. Types bound to the shared cell are
// then tied together: DocType_RemoveEntry on it unbinds them all.
CellRef DocType_GetDocEntry(DocTypeHandlerTable* t, intptr_t builder, intptr_t context) {
  return FindOrNew(t, DocRecord(t, builder, context));
}

CellRef DocType_NewHostEntry(DocTypeHandlerTable* t) {
  return NewEntry(t, Record(t, CONTENT_ENTRY_HOST));
}

CellRef DocType_GetHostEntry(DocTypeHandlerTable* t) {
  return FindOrNew(t, Record(t, CONTENT_ENTRY_HOST));
}

CellRef DocType_NewCallbackEntry(DocTypeHandlerTable* t, ContentCallbackFn callback,
                                 ContentReleaseFn release, intptr_t word) {
  return NewEntry(t, CallbackRecord(t, callback, release, word));
}

CellRef DocType_GetCallbackEntry(DocTypeHandlerTable* t, ContentCallbackFn callback,
                                 ContentReleaseFn release, intptr_t word) {
  return FindOrNew(t, CallbackRecord(t, callback, release, word));
}

int DocType_ReadEntry(const DocTypeHandlerTable* t, CellRef entry, ContentHandlerEntry* out) {
  if (entry == 0 || t->store == nullptr) return 0;
  *out = *Payload<ContentHandlerEntry>(t->store, entry);
  return 1;
}

// Binds a type to an entry, making the binding node on first use, and hands back the entry it
// displaced so a caller can restore it. The displaced entry stays in the table until
// DocType_RemoveEntry. Binding entry 0 sends the type back to the default. The answer is 0 only
// when a new binding cannot be stored.
int Frm_SetContentHandler(DocTypeHandlerTable* t, int32_t type, CellRef entry, CellRef* previous) {
  if (previous != nullptr) *previous = 0;
  if (type == CONTENT_DEFAULT_TYPE) {
    if (previous != nullptr) *previous = t->default_binding.entry;
    t->default_binding.entry = entry;
    return 1;
  }
  CellRef binding = FindBinding(t, type);
  if (binding == 0) {
    binding = Coll_TreeNewNodeZeroed(t->store, int32_t(sizeof(ContentTypeBinding)));
    if (binding == 0) return 0;
    *Payload<ContentTypeBinding>(t->store, binding) = {type, 0};
    if (Append(t->store, BindingRoot(t, type), binding) == 0) return 0;
  }
  // Fetched only now, since adding the binding node may have moved cells.
  ContentTypeBinding* b = Payload<ContentTypeBinding>(t->store, binding);
  if (previous != nullptr) *previous = b->entry;
  b->entry = entry;
  return 1;
}

// Gives 0 both for a type without a binding and for one whose binding was cleared. It does not
// fall back to the default entry; DocType_Dispatch does that.
CellRef DocType_EntryForType(const DocTypeHandlerTable* t, int32_t type) {
  if (type == CONTENT_DEFAULT_TYPE) return t->default_binding.entry;
  const CellRef binding = FindBinding(t, type);
  return binding != 0 ? Payload<ContentTypeBinding>(t->store, binding)->entry : 0;
}

void DocType_RemoveEntry(DocTypeHandlerTable* t, CellRef entry) {
  if (entry == 0) return;
  // Clears each reference before the cell is freed. The binding nodes stay with entry 0, so their
  // types go to the default entry from now on.
  for (CellRef root : {t->text_bindings, t->other_bindings}) {
    for (CellRef c = FirstChild(t->store, root); c != 0; c = NextSibling(t->store, c)) {
      ContentTypeBinding* b = Payload<ContentTypeBinding>(t->store, c);
      if (b->entry == entry) b->entry = 0;
    }
  }
  if (t->default_binding.entry == entry) t->default_binding.entry = 0;
  ReleaseEntry(t, entry);
  Coll_TreeDetach(t->store, entry);
  Coll_TreeFreeSubtree(t->store, entry);
}

// Consumes the load on its document and host paths: it is committed, handed over, or aborted and
// released. A callback entry must dispose of the load itself unless it answers CONTENT_REFUSED, in
// which case Refuse does it. `frame` may be null for a load started without one.
int32_t DocType_Dispatch(DocTypeHandlerTable* t, int32_t type, LoadHandle load,
                         FrameRecord* frame) {
  // Runs before the lookup, so a binding the watcher changes already applies to this load.
  if (frame != nullptr && t->frame_load_watch != nullptr) t->frame_load_watch(t, type, frame);
  CellRef entry = DocType_EntryForType(t, type);
  // With type 99 unbound, the lookup gives 0 and the default host entry is used. If no download
  // handler takes the type, the URL's extension or the default type, DownloadTable_Add fails and
  // the load is refused.
  if (entry == 0) entry = t->default_binding.entry;
  if (entry == 0) {
    Refuse(t, load, frame);
    return CONTENT_REFUSED;
  }
  // Copied out, because the calls below can add nodes to the same store and move the entry's cell.
  const ContentHandlerEntry e = *Payload<ContentHandlerEntry>(t->store, entry);
  int32_t result = CONTENT_REFUSED;
  switch (e.kind) {
    case CONTENT_ENTRY_DOCUMENT:
      if (IsPending(frame, load)) return Frm_CommitPendingLoad(frame, e.builder, e.context);
      AbortAndRelease(load);
      return CONTENT_NOT_PENDING;
    case CONTENT_ENTRY_HOST: {
      DownloadTable* downloads = &t->engine->downloads;
      // A nonzero answer leaves the switch with `result` still CONTENT_REFUSED, and the load is
      // refused like an unknown type.
      if (DownloadTable_Add(downloads, load) != 0) break;
      // Served at once so that content whose data has already arrived is announced now and not at
      // the next slice. The download entry holds its own reference, so the frame's or caller's
      // handle can be given up afterwards.
      DownloadTable_Service(downloads);
      if (IsPending(frame, load))
        Frm_StopPending(frame, NAV_DROP_HANDED_OVER);
      else
        Load_ReleaseHandle(load);
      return 0;
    }
    case CONTENT_ENTRY_CALLBACK:
      if (e.callback != nullptr) result = e.callback(t, entry, load, frame);
      break;
    default:
      break;
  }
  if (result == CONTENT_REFUSED) Refuse(t, load, frame);
  return result;
}

// Dispatches without a frame, so it suits types bound to host or callback entries. A document
// entry finds no pending load, aborts this one and answers CONTENT_NOT_PENDING.
int32_t DocType_StartAndDispatch(DocTypeHandlerTable* t, LoadRequest* request, int32_t type) {
  LoadHandle load = nullptr;
  const int32_t started = Load_StartRequest(&t->engine->loader_context, request, &load);
  if (started != 0 || load == nullptr) return started != 0 ? started : CONTENT_REFUSED;
  // Must precede the dispatch: DownloadTable_Add reads the type from the load, not from an
  // argument.
  Load_SetContentType(load, type, 1);
  return DocType_Dispatch(t, type, load, nullptr);
}

// ---- Content handed to the host ----

namespace {

DownloadEntry* Entry(DownloadTable* t, CellRef cell) {
  return Payload<DownloadEntry>(t->store, cell);
}

HostContentHandler* Handler(DownloadTable* t, CellRef cell) {
  return Payload<HostContentHandler>(t->store, cell);
}

// Whether the job's URL (its path, without query or fragment) ends in an
// extension of the list.
bool UrlMatches(LoadHandle load, StrBuf list) {
  if (list == nullptr) return false;
  const StrAtom url = JobUrl(load);
  if (url == nullptr) return false;
  const char* text = Str_AtomText(url);
  int32_t length = Str_AtomLength(url);
  // Cuts the query first, because it may contain slashes that would mislead the search for the
  // last path part. For /a/b.zip?x=1 the length becomes 8, start stops at 3 and the five
  // characters b.zip are matched.
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '?' || text[i] == '#') {
      length = i;
      break;
    }
  }
  int32_t start = length;
  while (start > 0 && text[start - 1] != '/') --start;
  return Mime_MatchExtensionList(text + start, length - start, static_cast<const char*>(*list)) !=
         0;
}

// Cancels the job and gives up the reference but leaves the cell in the tree. Clearing `ref` makes
// a second call do nothing and hides the entry from DownloadTable_Find.
void FreeEntry(DownloadTable* t, CellRef cell) {
  DownloadEntry* d = Entry(t, cell);
  if (d->ref != nullptr) {
    if (d->ref->job != nullptr) Load_CancelJob(d->ref->job);
    Load_ReleaseRef(d->ref);
    d->ref = nullptr;
  }
}

int32_t Received(const DownloadEntry* d) {
  const LoadJob* job = d->ref != nullptr ? d->ref->job : nullptr;
  return job != nullptr && job->response != nullptr ? job->response->received : 0;
}

// True when at least one of the bits is set, and false once the entry has lost its reference or
// job.
bool JobFlag(const DownloadEntry* d, uint32_t bits) {
  return d->ref != nullptr && d->ref->job != nullptr && (d->ref->job->flags & bits) != 0;
}

// Content handed over whole counts as visited: its links show so.
void RecordVisit(DownloadTable* t, CellRef cell) {
  const DownloadEntry* d = Entry(t, cell);
  const LoadJob* job = d->ref != nullptr ? d->ref->job : nullptr;
  if (t->engine == nullptr || job == nullptr || job->url == nullptr) return;
  VisitRecord visit{};
  visit.url = job->url;
  visit.charset = -1;
  Time_Now(&visit.time);
  Eng_VisitedAdd(&t->engine->views.standard.visited, &visit);
}

// Moves one entry as far as it can go in a single call. A finished 500-byte load can go from new
// to handed over, post progress with `reported` set to 500, and end complete, all in one pass.
// Returns 0 when a post failed and another slice is wanted, else kIdle.
int32_t ServeEntry(DownloadTable* t, CellRef handler, CellRef cell) {
  DownloadEntry* d = Entry(t, cell);
  if (d->state == DOWNLOAD_NEW) {
    if (!JobFlag(d, JOB_HAS_DATA | JOB_COMPLETE)) return kIdle;
    // Set before the hook runs, so a state the hook itself sets, such as released, is not
    // overwritten afterwards.
    d->state = DOWNLOAD_HANDED_OVER;
    const HostContentHook arrival = Handler(t, handler)->arrival;
    if (arrival != nullptr && arrival(t, handler, cell) != 0) {
      // The arrival hook failed, so the content is not kept. The next service call releases the
      // entry, and the one after that frees its cell.
      Entry(t, cell)->state = DOWNLOAD_TO_RELEASE;
      return kIdle;
    }
    // The hook may have moved the cell, and the state checked next may be one it set.
    d = Entry(t, cell);
  }
  if (d->state == DOWNLOAD_TO_RELEASE) {
    Frm_DownloadRelease(t, cell);
    return kIdle;
  }
  if (d->state != DOWNLOAD_HANDED_OVER) return kIdle;
  const int32_t received = Received(d);
  // Posts only on growth: with 1000 reported and 4000 received one message goes out and `reported`
  // becomes 4000. If the post fails, `reported` stays at 1000 and the 0 returned asks for a retry.
  if (received > d->reported) {
    if (!Eng_PostDownloadProgress(t->engine, intptr_t(cell))) return 0;
    d = Entry(t, cell);
    d->reported = received;
  }
  if (!JobFlag(d, JOB_COMPLETE)) return kIdle;
  d->state = DOWNLOAD_COMPLETE;
  const HostContentHook completion = Handler(t, handler)->completion;
  if (completion != nullptr && completion(t, handler, cell) != 0) return 0;
  RecordVisit(t, cell);
  return kIdle;
}

}  // namespace

int DownloadTable_Init(DownloadTable* t, EngineInstance* engine, TreeStore* store) {
  *t = DownloadTable{};
  t->engine = engine;
  t->store = store;
  t->handlers = NewRoot(store);
  return t->handlers != 0;
}

void DownloadTable_Term(DownloadTable* t) {
  if (t->store == nullptr || t->handlers == 0) return;
  // Jobs of all entries are cancelled before the first handler's release hook runs, so no hook
  // tears down its state under a load still in progress.
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0; h = NextSibling(t->store, h)) {
    for (CellRef c = FirstChild(t->store, h); c != 0; c = NextSibling(t->store, c)) FreeEntry(t, c);
  }
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0; h = NextSibling(t->store, h)) {
    const HostContentRelease release = Handler(t, h)->release;
    if (release != nullptr) release(t, h);
    // Looked up after the release hook, which may have moved the cell. The extension list is freed
    // last, as the hook and the entries can still refer to it until then.
    HostContentHandler* handler = Handler(t, h);
    if (handler->extensions != nullptr) Mem_FreeBuffer(handler->extensions);
    handler->extensions = nullptr;
  }
  Coll_TreeFreeSubtree(t->store, t->handlers);
  t->handlers = 0;
}

// Accepts a registration at least as large as the known structure. The extension string is copied,
// so the caller may free its own; an empty one is stored as null and matches no URL.
int DownloadTable_AddHandler(DownloadTable* t, const HostContentRegistration* r) {
  if (r == nullptr || r->size < sizeof(HostContentRegistration)) return 0;
  StrBuf extensions = nullptr;
  if (r->extensions != nullptr && *r->extensions != 0) {
    extensions = Str_BufFromCStr(r->extensions);
    if (extensions == nullptr) return 0;
  }
  CellRef cell = Coll_TreeNewNodeZeroed(t->store, int32_t(sizeof(HostContentHandler)));
  if (cell == 0) {
    if (extensions != nullptr) Mem_FreeBuffer(extensions);
    return 0;
  }
  *Handler(t, cell) = {uint32_t(sizeof(HostContentHandler)),
                       r->type,
                       extensions,
                       r->arrival,
                       r->completion,
                       r->release,
                       t->engine};
  if (Append(t->store, t->handlers, cell) == 0) {
    if (extensions != nullptr) Mem_FreeBuffer(extensions);
    return 0;
  }
  return 1;
}

// Picks a handler in three passes: exact type, then URL extension, then default type; within a
// pass the earliest registered wins. With handlers for type 30, for zip and for the default type,
// a type 30 load named a.zip goes to the first, a type 31 load named a.zip to the second and a
// type 31 load named a.txt to the third. On failure the load stays with the caller.
int32_t DownloadTable_Add(DownloadTable* t, LoadHandle load) {
  if (t->handlers == 0 || load == nullptr) return CONTENT_REFUSED;
  const int32_t type = Load_GetContentType(load);
  CellRef handler = 0;
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0 && handler == 0;
       h = NextSibling(t->store, h)) {
    const int32_t wanted = Handler(t, h)->type;
    // Handlers registered without a type are skipped, or they would catch loads whose own type is
    // unknown before their extension was looked at.
    if (wanted != CONTENT_NO_TYPE && wanted == type) handler = h;
  }
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0 && handler == 0;
       h = NextSibling(t->store, h)) {
    if (UrlMatches(load, Handler(t, h)->extensions)) handler = h;
  }
  // A handler of the default type takes what no other takes.
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0 && handler == 0;
       h = NextSibling(t->store, h)) {
    if (Handler(t, h)->type == CONTENT_DEFAULT_TYPE) handler = h;
  }
  if (handler == 0) return CONTENT_REFUSED;
  LoadRef* ref = nullptr;
  // The entry's own reference keeps the job reachable after DocType_Dispatch gives up the load
  // handle.
  if (Load_NewRef(load, &ref) != 0 || ref == nullptr) return LOAD_ERR_NO_MEMORY;
  CellRef cell = Coll_TreeNewNodeZeroed(t->store, int32_t(sizeof(DownloadEntry)));
  if (cell == 0) {
    Load_ReleaseRef(ref);
    return LOAD_ERR_NO_MEMORY;
  }
  // Read after the new cell is made, since that may move the handler. The entry borrows the
  // handler's extension list, which is freed with the handler and not with the entry.
  const HostContentHandler* h = Handler(t, handler);
  *Entry(t, cell) = {DOWNLOAD_NEW, ref, 0, h->type, h->extensions};
  if (Append(t->store, handler, cell) == 0) {
    Load_ReleaseRef(ref);
    return LOAD_ERR_NO_MEMORY;
  }
  return 0;
}

int32_t DownloadTable_Service(DownloadTable* t) {
  int32_t next = kIdle;
  if (t->handlers == 0) return next;
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0; h = NextSibling(t->store, h)) {
    CellRef c = FirstChild(t->store, h);
    while (c != 0) {
      // Taken before the entry is served or freed. Releasing marks a cell instead of unlinking it,
      // so this neighbour remains valid when a hook releases it.
      const CellRef following = NextSibling(t->store, c);
      if (Entry(t, c)->state == DOWNLOAD_RELEASED) {
        Coll_TreeDetach(t->store, c);
        Coll_TreeFreeSubtree(t->store, c);
      } else {
        next = std::min(next, ServeEntry(t, h, c));
      }
      c = following;
    }
  }
  return next;
}

// Ends the entry without freeing its cell, because ServeEntry and the hooks may still be using it;
// DownloadTable_Service removes it later. Queued messages naming the entry are cancelled so that
// the host does not receive a cell that is about to go.
void Frm_DownloadRelease(DownloadTable* t, CellRef entry) {
  if (entry == 0) return;
  FreeEntry(t, entry);
  Entry(t, entry)->state = DOWNLOAD_RELEASED;
  Eng_CancelDownloadMessages(t->engine, intptr_t(entry));
}

LoadRef* Frm_DownloadGetItem(DownloadTable* t, CellRef entry) {
  return entry != 0 ? Entry(t, entry)->ref : nullptr;
}

// Released entries are counted too, until the next service pass removes their cells.
int32_t DownloadTable_Count(DownloadTable* t) {
  int32_t n = 0;
  if (t->handlers == 0) return 0;
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0; h = NextSibling(t->store, h)) {
    for (CellRef c = FirstChild(t->store, h); c != 0; c = NextSibling(t->store, c)) ++n;
  }
  return n;
}

int32_t DownloadTable_State(DownloadTable* t, CellRef entry) {
  return entry != 0 ? Entry(t, entry)->state : 0;
}

// The mode decides what `key` is: a URL atom for 0, a load handle for 1 and 2, which both compare
// the job. Entries without a job, such as released ones, are passed over.
CellRef DownloadTable_Find(DownloadTable* t, intptr_t key, int32_t mode) {
  if (t->handlers == 0 || key == 0 || mode < 0 || mode > 2) return 0;
  for (CellRef h = FirstChild(t->store, t->handlers); h != 0; h = NextSibling(t->store, h)) {
    for (CellRef c = FirstChild(t->store, h); c != 0; c = NextSibling(t->store, c)) {
      const DownloadEntry* d = Entry(t, c);
      const LoadJob* job = d->ref != nullptr ? d->ref->job : nullptr;
      if (job == nullptr) continue;
      if (mode == 0 && job->url != nullptr &&
          Str_AtomEqualsSpan(job->url, Str_AtomText(StrAtom(key)), Str_AtomLength(StrAtom(key))))
        return c;
      if (mode != 0 && reinterpret_cast<LoadHandle>(key)->job == job) return c;
    }
  }
  return 0;
}

CellRef Frm_FindDownload(DownloadTable* t, StrAtom url, int32_t mode) {
  return url != nullptr ? DownloadTable_Find(t, intptr_t(url), mode) : 0;
}

int32_t Eng_CountDownloads(EngineInstance* e) {
  return DownloadTable_Count(&e->downloads);
}

// Looks at the frame's pending load first and then at the downloads. `out` gets 0 with the frame's
// pointer or 1 with the download's cell; it is cleared when nothing matches, so the return value
// must be checked.
int Eng_FindLoadByUrl(EngineInstance* e, FrameRecord* frame, StrAtom url, LoadByUrl* out) {
  *out = LoadByUrl{};
  if (url == nullptr) return 0;
  const StrAtom pending_url =
      frame != nullptr ? JobUrl(reinterpret_cast<LoadHandle>(frame->pending_load)) : nullptr;
  if (pending_url != nullptr &&
      Str_AtomEqualsSpan(pending_url, Str_AtomText(url), Str_AtomLength(url))) {
    *out = {0, reinterpret_cast<intptr_t>(frame)};
    return 1;
  }
  const CellRef entry = Frm_FindDownload(&e->downloads, url, 0);
  if (entry == 0) return 0;
  *out = {1, intptr_t(entry)};
  return 1;
}

// ---- The engine's tables ----

namespace {

// The descriptor the host declared for the handler's type (the latest of
// them), null when the type was registered without one.
const HostContentDescriptor* DescriptorOf(DownloadTable* t, CellRef handler) {
  if (t->engine == nullptr) return nullptr;
  const HostContentList& list = t->engine->host_content;
  const int32_t type = Handler(t, handler)->type;
  for (int32_t i = list.count - 1; i >= 0; --i)
    if (list.items[i].content_type == type) return &list.items[i];
  return nullptr;
}

// A declared type is handed over through its descriptor's posters; the
// message goes straight to the host otherwise.
int32_t PostArrival(DownloadTable* t, CellRef handler, CellRef entry) {
  const HostContentDescriptor* d = DescriptorOf(t, handler);
  if (d != nullptr && d->first != nullptr) {
    const intptr_t content = d->filter != nullptr ? d->filter(intptr_t(entry)) : intptr_t(entry);
    // Turns the poster's answer into the hook's convention, 0 for success and -1 for failure. A
    // descriptor's poster reports success as 0 but Eng_PostContentToHost as nonzero, hence the
    // opposite tests. ServeEntry drops the entry on -1.
    return d->first(d, 0, content) == 0 ? 0 : -1;
  }
  return Eng_PostContentToHost(t->engine, intptr_t(entry)) ? 0 : -1;
}

int32_t PostCompletion(DownloadTable* t, CellRef handler, CellRef entry) {
  const HostContentDescriptor* d = DescriptorOf(t, handler);
  if (d != nullptr && d->second != nullptr) {
    const intptr_t content = d->filter != nullptr ? d->filter(intptr_t(entry)) : intptr_t(entry);
    return d->second(d, 0, content) == 0 ? 0 : -1;
  }
  return Eng_PostContentToHost2(t->engine, intptr_t(entry)) ? 0 : -1;
}

EngineInstance* EngineOf(const FrameRecord* f) {
  return f->frame_class->engine;
}

// Serves as the frames' dispatch hook, going by the content type the load carries at this moment.
// Without a pending load it answers -1 and changes nothing.
int32_t DispatchPending(FrameRecord* f) {
  auto* load = reinterpret_cast<LoadHandle>(f->pending_load);
  if (load == nullptr) return -1;
  EngineInstance* e = EngineOf(f);
  return DocType_Dispatch(&e->doc_types, Load_GetContentType(load), load, f);
}

int32_t ServiceDownloads(void* context) {
  auto* views = static_cast<EngineViews*>(context);
  return DownloadTable_Service(&views->frames.engine->downloads);
}

// Leaves both results untouched when the entry has no job or no response yet, so the caller must
// set them beforehand.
void DownloadProgress(void* context, intptr_t download, intptr_t* received, intptr_t* total) {
  auto* views = static_cast<EngineViews*>(context);
  DownloadTable* t = &views->frames.engine->downloads;
  const LoadRef* ref = Frm_DownloadGetItem(t, CellRef(download));
  const LoadJob* job = ref != nullptr ? ref->job : nullptr;
  if (job == nullptr || job->response == nullptr) return;
  *received = job->response->received;
  *total = job->response->total_length;
}

}  // namespace

int Eng_RegisterHostContent(EngineInstance* e, int32_t type, const char* extensions,
                            int notify_arrival) {
  HostContentRegistration r = {};
  r.size = sizeof r;
  r.type = type;
  r.extensions = extensions;
  // Without an arrival hook ServeEntry treats the content as accepted and goes on to progress and
  // completion.
  r.arrival = notify_arrival ? PostArrival : nullptr;
  r.completion = PostCompletion;
  if (!DownloadTable_AddHandler(&e->downloads, &r)) return 0;
  // A handler without a type is found by extension alone, so there is no type to bind. Its loads
  // reach the download table through a host entry, such as the initial default one.
  if (type == CONTENT_NO_TYPE) return 1;
  const CellRef host = DocType_GetHostEntry(&e->doc_types);
  return host != 0 && Frm_SetContentHandler(&e->doc_types, type, host, nullptr);
}

// Needs the cell store and the MIME registry ready, and stores the addresses of the engine's
// builders in the entries, so the instance must stay in place while the tables live.
int Eng_InitContentDispatch(EngineInstance* e) {
  if (!DocTypeHandlerTable_Init(&e->doc_types, &e->cells, &e->content_types, e)) return 0;
  if (!DownloadTable_Init(&e->downloads, e, &e->cells)) {
    DocTypeHandlerTable_Term(&e->doc_types);
    return 0;
  }
  DocTypeHandlerTable* t = &e->doc_types;
  // HTML goes to the full or the reduced builder by the frame's browsing mode.
  const CellRef html =
      DocType_GetDocEntry(t, reinterpret_cast<intptr_t>(&e->mode_dispatcher.base), 0);
  const CellRef text = DocType_GetDocEntry(t, reinterpret_cast<intptr_t>(&e->auto_link.base), 0);
  const CellRef object =
      DocType_GetDocEntry(t, reinterpret_cast<intptr_t>(&e->object_builder.base), 0);
  // Once one step fails, the short-circuit skips the remaining bindings, and a single cleanup
  // below covers them all.
  bool ok = html != 0 && text != 0 && object != 0;
  for (int32_t type : kHtmlTypes) ok = ok && Frm_SetContentHandler(t, type, html, nullptr);
  ok = ok && Frm_SetContentHandler(t, kPlainText, text, nullptr);
  for (int32_t type : kImageTypes) ok = ok && Frm_SetContentHandler(t, type, object, nullptr);
  const CellRef archive = DocType_GetCallbackEntry(t, OpenArchive, nullptr, 0);
  ok = ok && archive != 0;
  for (int32_t type : kArchiveTypes) ok = ok && Frm_SetContentHandler(t, type, archive, nullptr);
  if (!ok) {
    Eng_TermContentDispatch(e);
    return 0;
  }
  // Installed last, so views and frames cannot call into tables that are only partly set up.
  e->views.frames.dispatch = DispatchPending;
  e->views.services.service_downloads = ServiceDownloads;
  e->views.services.download_progress = DownloadProgress;
  return 1;
}

// Grows from 4 by doubling up to 65536 items; the append after that answers 0. Growing moves the
// items to a new array, so a descriptor pointer taken from the list must not be kept across an
// append.
int HostContent_Append(HostContentList* list, const HostContentDescriptor* descriptor) {
  if (list->count == list->capacity) {
    if (list->capacity >= (1 << 16)) return 0;
    const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 4;
    auto* grown = static_cast<HostContentDescriptor*>(
        Mem_AllocZeroed(int32_t(sizeof(HostContentDescriptor)) * capacity));
    if (grown == nullptr) return 0;
    for (int32_t i = 0; i < list->count; ++i) grown[i] = list->items[i];
    Mem_Free(list->items);
    list->items = grown;
    list->capacity = capacity;
  }
  list->items[list->count++] = *descriptor;
  return 1;
}

void HostContent_Free(HostContentList* list) {
  Mem_Free(list->items);
  *list = HostContentList{};
}

void Eng_TermContentDispatch(EngineInstance* e) {
  HostContent_Free(&e->host_content);
  // Each hook is cleared only if it is still the one installed here, so a replacement set by other
  // code survives.
  if (e->views.frames.dispatch == DispatchPending) e->views.frames.dispatch = nullptr;
  if (e->views.services.service_downloads == ServiceDownloads)
    e->views.services.service_downloads = nullptr;
  if (e->views.services.download_progress == DownloadProgress)
    e->views.services.download_progress = nullptr;
  DownloadTable_Term(&e->downloads);
  DocTypeHandlerTable_Term(&e->doc_types);
}
