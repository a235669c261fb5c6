/*
 * Connects each view's session history to its live frames: one table of callbacks lets the history
 * walk, describe, load and restore frames, and another set fills the history slots of the frame
 * services. Most paths fetch the history through HistoryOf and do nothing when the view has none.
 * For a go, PostGo keeps its flags in posting_flags while the message is posted, FrameList reads
 * them to list the loads, and Complete hands the decision to Hist_AnswerGo. A load started for an
 * entry carries that entry's pointer as an integer marker, which the commit and drop hooks later
 * match against the history. The held URL and the form capture are single values shared by all
 * views.
 */
#include "engine/history_frames.h"

#include <cstring>

#include "engine/frame_services.h"
#include "engine/history_stream.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "engine/visited_store.h"
#include "net/cache_store.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

namespace {

// Bits 12 to 23 of a load's flags, compared as one field when a commit is sorted into history load
// or ordinary load.
constexpr uint32_t kLoadKindMask = 0xfff000;
constexpr int32_t kWordStep = 5;  // the message word that carries the go's offset

LoadHandle Handle(intptr_t word) {
  return reinterpret_cast<LoadHandle>(word);
}

// The full URL of the last frame described: a handle with a fragment gives
// a new atom, held here until the next description.
StrAtom held_url = nullptr;

// Takes over the caller's reference without adding one. A URL from an earlier description dies
// here, so whoever keeps one past the next call needs a reference of its own.
void Hold(StrAtom atom) {
  if (held_url) Str_AtomRelease(held_url);
  held_url = atom;
}

constexpr uint32_t kVisitRequestedUrl = 4;  // the entry is the address a redirect left

// Besides finding the history, copies the view's host-navigated state into it, so history code
// called next works with the current value. Fetch the history through here, not straight from the
// view, or that copy can be stale.
SessionHistory* HistoryOf(EngineView* v) {
  if (!v || !v->history.history_class) return nullptr;
  v->history.host_navigated = (v->state & VIEW_STATE_HOST_NAVIGATED) != 0;
  return &v->history;
}

// Leaves `out` untouched when there is no load, so callers pass a cleared struct. The pointers
// stored are borrowed from the load and its job, or from held_url; no references are added.
void Describe(LoadHandle h, HistoryFrameInfo* out) {
  if (!h || !h->job) return;
  out->has_load = 1;
  out->method = h->job->method == 3 ? HIST_POST : HIST_GET;
  out->load_flags = h->flags;
  out->referer = h->referer;
  out->body = h->job->body;
  out->url = h->job->url;
  out->url_charset = -1;
  // If the full URL can't be built, the job's own URL and charset -1 stay in place.
  if (h->fragment) {
    int32_t charset = -1;
    StrAtom full = Load_GetFullUrlWithCharset(h, &charset);
    Hold(full);
    if (full) {
      out->url = full;
      out->url_charset = charset;
    }
  }
  out->uncacheable = h->job->origin == 1;
  out->group = h->group;
}

// ---- the frame operations ----

FrameRecord* Top(void*, EngineView* v) {
  return v ? v->root : nullptr;
}
FrameRecord* FirstChild(void*, FrameRecord* f) {
  return f->first_child;
}
FrameRecord* NextSibling(void*, FrameRecord* f) {
  return f->next_sibling;
}

void Info(void*, FrameRecord* f, HistoryFrameInfo* out) {
  *out = HistoryFrameInfo{};
  out->name = f->name;
  // One kind is reported, and the first match wins: a frame flagged as outer frameset that also
  // has objects counts as an outer frameset only.
  out->kind_bits = (f->flags & FRAME_OUTER_FRAMESET)    ? uint32_t(HIST_FRAMESET_OUTER)
                   : (f->flags & FRAME_NESTED_FRAMESET) ? uint32_t(HIST_FRAMESET_NESTED)
                   : (f->flags & FRAME_HAS_OBJECTS)     ? uint32_t(HIST_OBJECT_FRAMES)
                                                        : 0u;
  // The load of the document on show is preferred; a pending load describes the frame only while
  // it has no document.
  Describe(Handle(f->document_load ? f->document_load : f->pending_load), out);
  out->title = f->title;
  out->title_charset = f->title ? f->title_charset : -1;
  Frm_GetScrollPosition(f, &out->scroll_x, &out->scroll_y);
  // The focus comes back only in the frame that held the view's focus.
  out->focus = f->view != nullptr && f->view->focus_frame == f ? Page_FocusNumber(&f->page) : -1;
  int32_t a = -1, b = -1, mode = 0;
  Frm_GetViewportPair(f, &a, &b, &mode);
  out->viewport[0] = a;
  out->viewport[1] = b;
  out->viewport_mode = mode;
  out->layout_mode = f->layout_mode;
}

// Answers 1 when the load was started or handed on, 0 when it was not, and -6 for a failed request
// setup or a -6 from the start calls. Once the request is initialised, every way out must free it.
int32_t Load(void*, FrameRecord* f, const HistoryLoad* load) {
  FrameClass* c = f->frame_class;
  LoadRequest request;
  if (Load_InitRequest(&request, c->loader, load->flags, load->method, load->referer, load->url,
                       load->url_charset, nullptr) != 0)
    return -6;
  if (load->method == HIST_POST && !Load_SetRequestBody(&request, load->body)) {
    Load_FreeRequest(&request);
    return 0;
  }
  // The entry travels as a plain integer marker; Frm_HistoryLoadDropped compares the same value
  // with pending_target.
  const intptr_t entry = reinterpret_cast<intptr_t>(load->entry);
  int32_t result;
  if (load->group) {
    // The document comes back from its group: the group's own content,
    // with the history load's kind.
    Frm_PrepareRequest(f, &request);
    Frm_Stop(f, 0x80000);
    // Set before the group's load starts and zeroed again if it fails, so the frame does not stay
    // marked with an entry whose load never began.
    intptr_t* marker = &f->history_marker;
    *marker = entry;
    LoadHandle handle = nullptr;
    const int32_t r = Load_StartInGroup(load->group, nullptr, 0, &handle);
    Load_FreeRequest(&request);
    if (r != 0 || !handle) {
      *marker = 0;
      return r == -6 ? -6 : 0;
    }
    // Only the kind bits are replaced; the handle's other flags survive. FromHistory later reads
    // the kind from the document's load to decide whether child frames come from the history.
    handle->flags = (handle->flags & ~LOAD_KIND_MASK) | (load->flags & LOAD_KIND_MASK);
    Frm_SetLoadContext(f, handle);
    return 1;
  }
  // Bit 0 of the options chooses the route through Frm_LoadRequest. A host-navigated view skips it
  // and starts the request directly, as do loads without that bit.
  if ((load->options & 1) && !(f->view->state & VIEW_STATE_HOST_NAVIGATED)) {
    // Approved by the host like any navigation (the request is taken).
    result = Frm_LoadRequest(f, nullptr, &request, entry) ? 1 : 0;
    Load_FreeRequest(&request);  // moved into the message when posted
  } else {
    Frm_PrepareRequest(f, &request);
    int started = 0;
    const int32_t r = Frm_StartRequest(f, &request, nullptr, entry, &started);
    Load_FreeRequest(&request);
    result = r == -6 ? -6 : 1;
  }
  return result;
}

int LoadBlank(void*, FrameRecord* f, uint32_t load_kind) {
  return Frm_LoadAboutBlank(f, nullptr, load_kind);
}

void Restore(void*, FrameRecord* f, const HistoryFrameNode* node, const HistoryEntry* entry) {
  // Atoms are compared by pointer. The frame owns a reference to its name, so the old one is
  // released before the saved one is referenced; a node without a name clears it.
  if (node->name != f->name) {
    if (f->name) Str_AtomRelease(f->name);
    f->name = node->name ? Str_AtomAddRef(node->name) : nullptr;
  }
  if (entry && entry->title) {
    const char* text = static_cast<const char*>(*entry->title);
    Frm_SetTitle(f, text, int32_t(std::strlen(text)), entry->title_charset);
  }
  // Both layout fields are set together, so the frame has no difference left between its current
  // and target mode.
  f->layout_mode = f->target_layout_mode = node->layout_mode;
  // A node without a document state leaves scroll position, focus and viewport as they are.
  if (const HistoryDocState* d = node->document) {
    Frm_SetScrollTarget(f, d->scroll_x, d->scroll_y, d->focus);
    Frm_SetViewportPair(f, int32_t(node->viewport[0]), int32_t(node->viewport[1]),
                        node->viewport_mode);
  }
}

intptr_t* Marker(void*, FrameRecord* f) {
  return &f->history_marker;
}

// The message lists the loads the go would start; they carry the go's
// flags, which only this call knows. `origin` is what started the go
// (an ActionOrigin, 0 none).
int PostGo(void*, EngineView* v, int32_t offset, uint32_t flags, intptr_t origin) {
  SessionHistory* h = HistoryOf(v);
  // FrameList has no flags parameter and reads them here. They are reset after posting, so a list
  // asked for outside a go sees 0.
  if (h) h->posting_flags = flags;
  const int posted =
      Eng_PostHistoryGo(v->engine, v, offset, flags, reinterpret_cast<const ActionOrigin*>(origin));
  if (h) h->posting_flags = 0;
  return posted;
}

HistoryFormCapture g_capture = nullptr;

int CaptureForms(void*, FrameRecord* f, SessionHistory* h, HistoryDocState* d) {
  return g_capture != nullptr ? g_capture(f, h, d) : 0;
}

// A page the go will show again is held in the HTTP cache (brought into
// memory from disk when needed) while the message waits for the host, so
// that going back does not fetch it anew.
intptr_t KeepCached(void*, FrameRecord* f, StrAtom url, int32_t method, PostBody* body) {
  EngineInstance* e = f && f->view ? f->view->engine : nullptr;
  if (!e || !e->http_ready || !url) return 0;
  // The body is part of the key for a POST only, so two posts to one URL with different bodies are
  // told apart, while a body passed along with a GET is ignored.
  CacheKey key{url, method, method == HIST_POST ? body : nullptr};
  return Cache_HoldUrl(&e->http_handler.cache, &key);
}

intptr_t SaveKeyed(void*, FrameRecord* f) {
  const CellRef list = Frm_SaveKeyedRecords(f);
  // An empty list is released here and reported as 0, so the caller gets a list to look after only
  // when it holds records.
  if (list != 0 && Frm_KeyedCount(f->frame_class->engine, list) == 0) {
    Frm_ReleaseKeyedList(f->frame_class->engine, list);
    return 0;
  }
  return intptr_t(list);
}

void RestoreKeyed(void*, FrameRecord* f, intptr_t list) {
  Frm_RestoreKeyedRecords(f, CellRef(list));
}

// The initialisers are positional and must follow the struct's member order. FirstChild and
// NextSibling share a signature, so swapping them would still compile.
const HistoryFrameOps kOps = {nullptr,    Top,          FirstChild, NextSibling, Info,
                              Load,       LoadBlank,    Restore,    Marker,      PostGo,
                              KeepCached, CaptureForms, SaveKeyed,  RestoreKeyed};

// ---- the history-navigation message's slots ----

intptr_t Position(void*, EngineView* v) {
  SessionHistory* h = HistoryOf(v);
  if (!h) return 0;
  intptr_t n = 0;
  // Counts the entries older than the current one: with three entries and the newest current, the
  // answer is 2. An empty history gives 0.
  for (HistoryEntry* e = h->oldest; e && e != h->current; e = e->newer) ++n;
  return n;
}

int32_t FrameList(void*, EngineView* v, intptr_t step, HistoryFrameEntry* entries,
                  int32_t capacity) {
  SessionHistory* h = HistoryOf(v);
  if (!h) return 0;
  const uint32_t flags = h->posting_flags;
  // Without an array this is a counting call, which lets the caller learn the size first.
  if (!entries) return Hist_CollectLoads(h, int32_t(step), flags, nullptr, 0);
  HistoryGoItem items[48];
  const int32_t n =
      Hist_CollectLoads(h, int32_t(step), flags, items, capacity < 48 ? capacity : 48);
  // The count returned may exceed what was written: if 12 loads are found for a capacity of 10,
  // ten entries are filled and 12 is returned.
  const int32_t written = n < capacity ? n : capacity;
  for (int32_t i = 0; i < written && i < 48; ++i)
    entries[i] = {reinterpret_cast<intptr_t>(items[i].frame), items[i].cache_entry,
                  intptr_t(items[i].load_flags)};
  return n;
}

void Target(void*, EngineView* v, intptr_t step, StrAtom* url, StrAtom* second,
            intptr_t* cache_entry) {
  *url = nullptr;
  *second = nullptr;
  *cache_entry = 0;
  SessionHistory* h = HistoryOf(v);
  HistoryEntry* e = h ? Hist_EntryAt(h, int32_t(step)) : nullptr;
  // The caller receives its own reference and must release it. With no entry at that step, the
  // cleared outputs stand.
  if (e && e->url) *url = Str_AtomAddRef(e->url);
}

// Removes only the posted mark; a pending target stays, unlike in ResetNavigation, which settles
// the whole move.
void ClearBusy(void*, EngineView* v) {
  if (SessionHistory* h = HistoryOf(v)) h->flags &= ~uint32_t(HIST_GO_POSTED);
}

intptr_t Complete(void*, EngineView* v, const EngineMessage* message,
                  const HistoryFrameEntry* list, int32_t count, const ActionOrigin*,
                  intptr_t decision) {
  SessionHistory* h = HistoryOf(v);
  if (!h) return 1;
  const int32_t step = int32_t(Eng_MessageWord(message, kWordStep));
  HistoryGoItem items[48];
  // Clamps the count to the local array: -1 becomes 0 and 60 becomes 48. The loop then undoes
  // FrameList's packing, turning each value back into load flags.
  const int32_t n = count < 48 ? (count > 0 ? count : 0) : 48;
  for (int32_t i = 0; i < n; ++i)
    items[i] = {reinterpret_cast<FrameRecord*>(list[i].frame), list[i].cache_entry,
                uint32_t(list[i].value)};
  return Hist_AnswerGo(h, step, n, items, 0, decision != 0);
}

void ResetNavigation(void*, EngineView* v) {
  if (SessionHistory* h = HistoryOf(v)) Hist_SettlePending(h);
}

}  // namespace

void Frm_HistoryReleaseHeld() {
  Hold(nullptr);
}

void Frm_SetHistoryFormCapture(HistoryFormCapture capture) {
  g_capture = capture;
}

const HistoryFrameOps* Frm_HistoryOps() {
  return &kOps;
}

void Frm_HistoryBeforeCommit(FrameRecord* f, LoadHandle pending) {
  SessionHistory* h = HistoryOf(f->view);
  if (!h || !(f->flags & FRAME_DOCUMENT)) return;
  HistoryFrameInfo next{};
  Describe(pending, &next);
  // The described URL may be the one in held_url, which another frame description would release.
  // This reference keeps it valid through Hist_OnBeforeLoad.
  StrAtom url = next.url ? Str_AtomAddRef(next.url) : nullptr;
  next.url = url;
  Hist_OnBeforeLoad(h, f, pending ? &next : nullptr);
  if (url) Str_AtomRelease(url);
}

namespace {

bool FromHistory(const FrameRecord* f) {
  return f->document_load && (Handle(f->document_load)->flags & HIST_LOAD_KIND_HISTORY) != 0;
}

}  // namespace

void Frm_HistoryLoadDropped(FrameRecord* f, intptr_t history_marker) {
  SessionHistory* h = HistoryOf(f->view);
  // A marker left from an earlier go does not match once pending_target points to another entry,
  // so a late drop cannot cancel the newer go.
  if (h == nullptr || h->pending_target == nullptr ||
      reinterpret_cast<intptr_t>(h->pending_target) != history_marker)
    return;
  h->pending_target = nullptr;
  h->pending_offset = 0;
}

void Frm_HistoryBindChildren(FrameRecord* f) {
  SessionHistory* h = HistoryOf(f->view);
  if (!h || !FromHistory(f)) return;
  Hist_BindFrames(h, f, (f->flags & FRAME_NESTED_FRAMESET) ? uint32_t(HIST_FRAMESET_NESTED) : 0u);
}

// The parent's document decides whether saved content applies, so the parent must have committed
// its history load before its children are loaded.
int32_t Frm_HistoryLoadChild(FrameRecord* parent, FrameRecord* child, uint32_t flags) {
  SessionHistory* h = HistoryOf(child->view);
  if (!h || !FromHistory(parent)) return -5;
  return Hist_ReloadFrame(h, child, flags, 0);
}

void Frm_HistoryCommitted(FrameRecord* f, intptr_t marker, bool first_document) {
  SessionHistory* h = HistoryOf(f->view);
  if (!h) return;
  // Either sign is enough: a marker from the frame, or a document load whose whole kind field
  // equals the history kind.
  if (marker != 0 || (f->document_load && (Handle(f->document_load)->flags & kLoadKindMask) ==
                                              HIST_LOAD_KIND_HISTORY)) {
    // The marker is put back just for this call, so the history can read it through the Marker
    // operation, and is then cleared so that a later ordinary commit is not taken for a history
    // one.
    f->history_marker = marker;
    Hist_OnHistoryLoadCommitted(h, f);
    f->history_marker = 0;
  } else if (!first_document) {
    // A new frame's first document is part of its parent's page, whose
    // entry already holds it: only a later load in the frame is a step.
    Hist_OnDocumentCommitted(h, f);
  }
  Hist_DropFormsIfUncacheable(h, f);
}

void Frm_RecordVisit(FrameRecord* f) {
  EngineView* v = f->view;
  if (!v || !f->document_load) return;
  // In a host-navigated view visits are recorded only when the host has opted in.
  if ((v->state & VIEW_STATE_HOST_NAVIGATED) &&
      !(v->host_options & VIEW_HOST_RECORD_VISITS))
    return;
  LoadHandle h = Handle(f->document_load);
  if (!h->job || !h->job->url) return;
  VisitRecord visit{};
  // A link to the address asked for shows as visited too when the server
  // sent the load elsewhere.
  if (h->job->first_url != nullptr && h->job->first_url != h->job->url) {
    // A redirect gives two records: a link to A that ends at B adds A with this flag and no title,
    // then B with the page's title.
    visit.flags = kVisitRequestedUrl;
    visit.url = h->job->first_url;
    visit.charset = -1;
    Time_Now(&visit.time);
    Eng_VisitedAdd(&v->view_class->visited, &visit);
    // Clears the flag and URL of the first record so that they do not carry over into the final
    // address's record.
    visit = VisitRecord{};
  }
  visit.url = h->job->url;
  visit.title = f->title;
  visit.charset = f->title ? f->title_charset : -1;
  Time_Now(&visit.time);
  Eng_VisitedAdd(&v->view_class->visited, &visit);
}

int Frm_IsVisited(FrameRecord* f, StrAtom url) {
  if (!f || !f->view || !url) return 0;
  StrAtom bare = nullptr;
  // Links that differ only in their fragment share one answer. A URL that can't be stripped counts
  // as not visited.
  if (Url_StripFragment(url, &bare) != URL_OK) return 0;
  int found = Frm_VisitedLookup(&f->view->view_class->visited, bare) != nullptr;
  Str_AtomRelease(bare);
  return found;
}

void Page_FillHistoryServices(FrameServices* s) {
  s->history_position = Position;
  s->history_frame_list = FrameList;
  s->history_target = Target;
  s->history_clear_busy = ClearBusy;
  s->history_complete = Complete;
  s->reset_navigation = ResetNavigation;
}

int Eng_HistoryGo(EngineView* v, int32_t offset, uint32_t flags, const ActionOrigin* origin) {
  SessionHistory* h = HistoryOf(v);
  // The origin is read while the go is posted, within this call.
  return h ? Hist_RequestGo(h, offset, flags, reinterpret_cast<intptr_t>(origin)) : 0;
}

// The output is nulled before any early return. An answer of 1 can still come with a null URL,
// when the entry has none.
int Eng_HistoryHasEntry(EngineView* v, int32_t offset, StrAtom* out_url) {
  if (out_url != nullptr) *out_url = nullptr;
  SessionHistory* h = HistoryOf(v);
  HistoryEntry* entry = h != nullptr && offset != 0 ? Hist_EntryAt(h, offset) : nullptr;
  if (entry == nullptr) return 0;
  if (out_url != nullptr && entry->url != nullptr) *out_url = Str_AtomAddRef(entry->url);
  return 1;
}

// Both integer arguments are ignored; the effect is the same as the reset_navigation slot.
void Eng_HistorySettle(EngineView* v, int32_t, int32_t) {
  SessionHistory* h = HistoryOf(v);
  if (h != nullptr) Hist_SettlePending(h);
}

int Eng_GetHistoryEntry(EngineView* v, int32_t offset, StrAtom* out_url, StrBuf* out_title,
                        int32_t* out_title_charset) {
  SessionHistory* h = HistoryOf(v);
  return h ? Hist_GetEntryInfo(h, offset, out_url, out_title, out_title_charset) : 0;
}

// A view without a history answers 0 and leaves the buffer untouched.
int32_t Eng_SaveHistory(EngineView* v, uint8_t* buffer, int32_t size) {
  SessionHistory* h = HistoryOf(v);
  return h ? Hist_SaveToBuffer(h, buffer, size) : 0;
}

int32_t Eng_LoadHistory(EngineView* v, const uint8_t* bytes, int32_t length) {
  SessionHistory* h = HistoryOf(v);
  return h ? Hist_LoadFromBuffer(h, bytes, length) : 0;
}
