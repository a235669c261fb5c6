// The page object: lists, load records, sub-resource loads, the page tick,
// the refresh timer, the module slot and the content processor.
#include "engine/browsing_modes.h"
#include "engine/page.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_sheets.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/page_images.h"
#include "engine/page_services.h"
#include "engine/page_timers.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "port/clock.h"

namespace {

// Both hook tables are null until their setters run, and the code that calls through them tests
// for null first. The setters store the pointer and make no copy, so a table has to outlive its
// use here.
const PageImageHooks* g_image_hooks = nullptr;
const PageFormStoreHooks* g_form_store_hooks = nullptr;

// The field is cleared before destroy runs, so a hook that looks at the page finds no store, and a
// second call returns at once.
void DropFormStore(PageObject* p) {
  if (p->form_store == nullptr) return;
  FormStore* store = p->form_store;
  p->form_store = nullptr;
  if (g_form_store_hooks != nullptr) g_form_store_hooks->destroy(p, store);
}

// Tail words behind the head, by size class.
constexpr int32_t kTailWords[PAGE_LOAD_KINDS] = {13, 10, 0, 0, 13, 2, 0};
constexpr int32_t kPageLevelBytes = 64;
constexpr int32_t kUtf8 = 31;
constexpr uint32_t kSheetRequest = 0x140;
constexpr uint32_t kRefreshRequest = 0x10300;
constexpr uint32_t kRefreshKind = 0x8000000;
constexpr uint32_t kElementLoad = 0x1000;
constexpr uint32_t kHistoryBits = 0xc000;
constexpr uint32_t kKeepBlocked = 0x40000;
constexpr uint32_t kCacheOnly = 0x600;
constexpr int32_t kSheetKind = 20;
constexpr int32_t kScriptKind = 21;
constexpr uint32_t kScriptsOff = 0x200;  // display flags B bit 9
constexpr int32_t kAnyUrl = -1;

EngineInstance* Engine(const PageObject* p) {
  return p->frame->frame_class->engine;
}

LoadHandle DocumentLoad(const PageObject* p) {
  return reinterpret_cast<LoadHandle>(p->frame->document_load);
}

StrAtom DocumentUrl(const PageObject* p) {
  return Frm_GetDocumentUrl(p->frame);
}

// A page is live in two states: its lists are built, or Page_Reset has kept its loads and the load
// list alone survives.
bool Live(const PageObject* p) {
  return (p->flags & (PAGE_LISTS | PAGE_KEPT)) != 0;
}

TreeStore* Store(PageObject* p) {
  return &p->store;
}

// Load records are the direct children of the load_list root. A root of 0 gives 0, so walks over a
// page without lists end at once.
CellRef First(const PageObject* p) {
  return p->load_list != 0 ? Coll_TreeLinks(&p->store, p->load_list)->first_child : 0;
}

CellRef Next(const PageObject* p, CellRef r) {
  return Coll_TreeLinks(&p->store, r)->next;
}

int32_t DocumentCharset(const PageObject* p) {
  const int32_t cs = Frm_GetDocumentCharset(p->frame, 0);
  return cs < 0 ? kUtf8 : cs;
}

// Takes a record's load out of the view's pending count once. The flag goes up before the call, so
// a repeated or nested call changes nothing. A record without a load was not counted and is
// skipped.
void CountOut(PageObject* p, CellRef r) {
  LoadRecord* rec = Page_Record(p, r);
  if (rec->load == nullptr || (rec->flags & LOAD_RECORD_COUNTED_OUT)) return;
  rec->flags |= LOAD_RECORD_COUNTED_OUT;
  LoadHandle load = rec->load;
  Page_ChangePendingLoads(p->frame->view, -1, p->frame, load, NAV_COUNT_RESOURCE);
}

// This does not touch LOAD_RECORD_COUNTED_OUT. Whoever puts a new load into a used record must
// clear that bit, or the load could not be counted out later.
void Count(PageObject* p, LoadHandle load) {
  Page_ChangePendingLoads(p->frame->view, +1, p->frame, load, NAV_COUNT_RESOURCE);
}

// The host's pending answer about one record of a frame's page.
struct Approval {
  const FrameRecord* frame;
  CellRef record;
};
// The message type, the frame and the record word must all agree, so questions about other records
// of the same frame stay queued.
int IsApprovalOf(const EngineMessage* m, intptr_t argument) {
  const auto* a = reinterpret_cast<const Approval*>(argument);
  return m->type == ENG_MSG_LOAD_RESOURCE && m->target == reinterpret_cast<intptr_t>(a->frame) &&
         Eng_MessageWord(m, ENG_RESOURCE_RECORD_WORD) == intptr_t(a->record);
}

// Stops a record and takes it out of the list. A record still waiting for
// the host loses its question too: its cell may serve another record.
void FreeRecord(PageObject* p, CellRef r) {
  if (Page_Record(p, r)->flags & LOAD_RECORD_APPROVAL) {
    const Approval a = {p->frame, r};
    const MessageFilter filter = {ENG_FILTER_TEST, reinterpret_cast<intptr_t>(&a),
                                  reinterpret_cast<intptr_t>(&IsApprovalOf), 0};
    Eng_CancelMatching(Engine(p), &filter);
  }
  // The order matters: stopping releases the load handle and the URL atom, and both are reachable
  // only through the cell that is freed last.
  Page_StopLoadRecord(p, r);
  Coll_TreeDetach(Store(p), r);
  Coll_TreeFreeSubtree(Store(p), r);
}

// Compares references without reading through r, so it can be asked about a record that may
// already be freed.
bool InLoadList(const PageObject* p, CellRef r) {
  for (CellRef c = First(p); c != 0; c = Next(p, c)) {
    if (c == r) return true;
  }
  return false;
}

// The approval bit of a type in display word 13.
bool NeedsApproval(const PageObject* p, int16_t type) {
  // Indexed by load type, and the bits do not follow type order: type 1 tests bit value 8, while
  // type 2 tests 2 and type 3 tests 4.
  static constexpr uint32_t kBits[5] = {1, 8, 2, 4, 16};
  // Types outside the table, callback loads among them, need no approval.
  if (type < 0 || type > LOAD_TYPE_MEDIA) return false;
  return (uint32_t(p->frame->display.word_119) & kBits[type]) != 0;
}

// The abort mask bit of a type.
uint32_t KindBit(int16_t type) {
  // The last two entries are out of numeric order: type 4 has bit 32 and type 5 has bit 16. A type
  // outside the range gives 0, so no mask selects a released record.
  static constexpr uint32_t kBits[6] = {1, 2, 4, 8, 32, 16};
  return type >= 0 && type <= LOAD_TYPE_CALLBACK ? kBits[type] : 0;
}

void FreeRoot(PageObject* p, CellRef* root) {
  if (*root == 0) return;
  Coll_TreeFreeSubtree(Store(p), *root);
  *root = 0;
}

// The list roots other than the load list, in field order.
constexpr int32_t kOtherRoots = 9;
// Hands out the addresses of the root fields rather than their values, so one loop can create,
// free or clear them all. Creating and resetting a page share this list, and a new root added here
// is covered by both.
void OtherRoots(PageObject* p, CellRef* out[kOtherRoots]) {
  CellRef* roots[kOtherRoots] = {&p->value_list, &p->font_list, &p->page_records,
                                 &p->image_maps, &p->forms,     &p->objects,
                                 &p->embeds,     &p->sheets,    &p->uses};
  std::copy(roots, roots + kOtherRoots, out);
}

// Ends the use of each record and, with keep set, leaves behind those that a later page can take
// over by URL.
void ReleaseLoadRecords(PageObject* p, int keep) {
  CellRef r = First(p);
  while (r != 0) {
    // The successor is read first because FreeRecord gives the current cell back to the store.
    const CellRef next = Next(p, r);
    LoadRecord* rec = Page_Record(p, r);
    if (rec->type == LOAD_TYPE_CALLBACK) {
      // A callback load ends through its own release function.
      auto release = reinterpret_cast<void (*)(intptr_t)>(rec->tail[1]);
      const intptr_t argument = rec->tail[0];
      // The type changes before the foreign function runs, so a nested pass does not release the
      // same callback load twice.
      rec->type = LOAD_TYPE_RELEASED;
      if (release != nullptr) release(argument);
      // Looked up again because the pointer into the store is not relied on across the foreign
      // call.
      rec = Page_Record(p, r);
    }
    rec->type = LOAD_TYPE_RELEASED;
    // A record with a URL but no load, such as one still waiting for approval, has nothing worth
    // keeping and is freed even when keep is set.
    const bool kept = keep && (rec->load != nullptr || rec->url == nullptr);
    if (!kept) FreeRecord(p, r);
    r = next;
  }
}

// A frame inside a frozen page starts frozen as well. A frame without a parent takes nothing from
// here.
bool FreezeFromParent(const PageObject* p) {
  const FrameRecord* parent = p->frame->parent;
  return parent != nullptr && (parent->page.flags & PAGE_FROZEN) != 0;
}

bool ServicesFreeze(const PageObject* p) {
  return p->services != nullptr && (p->services->flags & PAGE_SERVICES_FROZEN_START) != 0;
}

}  // namespace

// Prepares a GET request for url on behalf of the page's document. On success the caller owns the
// request and must free it with Load_FreeRequest. Without a loader it fails before the request is
// even cleared, so callers leave a failed request alone.
int32_t Page_InitDocumentRequest(PageObject* p, LoadRequest* request, uint32_t flags,
                                 StrAtom url) {
  LoaderContext* loader = p->frame->frame_class->loader;
  if (loader == nullptr) return LOAD_ERR_GENERIC;
  std::memset(request, 0, sizeof *request);
  int32_t charset = DocumentCharset(p);
  // A document in any charset of the Unicode group hands UTF-8 to the request, while other
  // charsets pass through unchanged.
  if (Cs_Group(charset) == CS_GROUP_UNICODE) charset = kUtf8;
  return Load_InitRequest(request, loader, flags, LOAD_METHOD_GET, DocumentUrl(p), url, charset,
                          DocumentLoad(p));
}

void Page_SetFormStoreHooks(const PageFormStoreHooks* hooks) {
  g_form_store_hooks = hooks;
}

void Page_SetImageHooks(const PageImageHooks* hooks) {
  g_image_hooks = hooks;
}

const PageImageHooks* Page_ImageHooks() {
  return g_image_hooks;
}

// Overwrites the whole object without releasing anything, so it is meant for a new page or one
// that holds nothing. Services and frame must be set before the freeze tests, which read them
// through the page.
void Page_Init(PageObject* p, PageServices* services, FrameRecord* frame) {
  *p = PageObject{};
  p->services = services;
  p->frame = frame;
  if (ServicesFreeze(p) || FreezeFromParent(p)) p->flags |= PAGE_FROZEN;
  p->module.module = services != nullptr ? services->module : nullptr;
  // A delay of -1 means that no refresh is wanted, and Page_ArmRefresh does nothing for a negative
  // delay.
  p->refresh_start = p->refresh_delay = -1;
  p->load_complete_tick = -1;
  p->elements.restore_position = -1;
}

// The stored origin goes along with approval questions posted by Page_StartLoad, provided its kind
// is not 0.
void Page_SetInitiator(PageObject* p, const ActionOrigin* initiator) {
  Eng_CopyActionOrigin(&p->initiator, initiator);
}

// Builds the page's lists and returns 1, or returns 0 with the page emptied. Only a page in the
// kept state combined with keep reuses its store and load list. Any other combination starts a new
// store, after a full reset if the page was live.
int Page_InitLists(PageObject* p, int keep) {
  const bool new_store = !(p->flags & PAGE_KEPT) || !keep;
  if (new_store) {
    if (Live(p)) Page_Reset(p, 0);
    if (!Coll_TreeInit(Store(p))) return 0;
  }
  bool ok = true;
  CellRef* roots[kOtherRoots];
  OtherRoots(p, roots);
  for (CellRef* root : roots) {
    // After the first failure ok stays false and the remaining allocations are skipped, so one
    // check further down covers them all.
    if (ok) ok = (*root = Coll_TreeNewNodeZeroed(Store(p), 0)) != 0;
  }
  p->focused_use = 0;
  if (ok) ok = (p->events = Coll_TreeNewNodeZeroed(Store(p), 0)) != 0;
  for (CellRef& root : p->more_lists) {
    if (ok) ok = (root = Coll_TreeNewNodeZeroed(Store(p), 0)) != 0;
  }
  // A kept page already has a load list holding its surviving records. A second root would cut
  // them off, so one is made only for a new store or when none exists.
  if (ok && (new_store || p->load_list == 0))
    ok = (p->load_list = Coll_TreeNewNodeZeroed(Store(p), 0)) != 0;
  if (ok) ok = (p->page_level = Coll_TreeNewNodeZeroed(Store(p), kPageLevelBytes)) != 0;
  if (ok && g_form_store_hooks != nullptr) {
    // The form store keeps its records in the page's lists, so it is made after the roots. An
    // older one is dropped first so that it is not overwritten while still held.
    DropFormStore(p);
    ok = (p->form_store = g_form_store_hooks->create(p)) != nullptr;
  }
  if (!ok) {
    Coll_TreeTerm(Store(p));
    Coll_CellPoolFree(&p->store.pool);
    // Services, frame and the frozen bit are saved because the assignment below wipes the whole
    // object, and the page must still know its place in the frame tree afterwards.
    const uint32_t frozen = p->flags & PAGE_FROZEN;
    PageServices* s = p->services;
    FrameRecord* f = p->frame;
    *p = PageObject{};
    p->services = s;
    p->frame = f;
    p->flags = frozen;
    p->elements.restore_position = -1;
    return 0;
  }
  p->refresh_start = p->refresh_delay = -1;
  p->refresh_url = nullptr;
  p->load_complete_tick = -1;
  p->tab_index_count = 0;
  std::memset(p->words, 0, sizeof p->words);
  p->tick_flag = 0;
  p->reserved = 0;
  std::memset(p->extra, 0, sizeof p->extra);
  // A page made again around its kept loads keeps its processor too.
  Page_InitProcessor(p, new_store ? 0 : 1);
  // PAGE_LISTS goes up only now that every root exists, since other methods take it as the sign
  // that the lists can be walked. The frozen bit is left as it was.
  p->flags = (p->flags & ~uint32_t{PAGE_KEPT | PAGE_LOAD_COMPLETE}) | PAGE_LISTS;
  // The blink timer is in the page's timer list from the start; without
  // memory for it text simply does not blink.
  Page_NewBlinkTimer(p);
  return 1;
}

// Tears the page down. With keep set the load list survives with its usable loads and the page
// enters the kept state, from which Page_InitLists can rebuild around it. Without keep the store
// goes entirely. A page that is not live is left untouched.
void Page_Reset(PageObject* p, int keep) {
  if (!Live(p)) return;
  // Plug-ins go before the records their instances and streams name.
  if (p->frame != nullptr && p->frame->frame_class != nullptr) {
    const PluginHostHooks* plugins = p->frame->frame_class->engine->plugins;
    if (plugins != nullptr && plugins->page_reset != nullptr) plugins->page_reset(plugins->context, p);
  }
  Page_ReleaseQueuedEvents(p);
  // Read before the flags are rewritten. On a page that was already kept, another reset with keep
  // skips the record contents and the other lists, which went the first time.
  const bool was_kept = (p->flags & PAGE_KEPT) != 0;
  if (g_image_hooks != nullptr) g_image_hooks->release(p);
  // What the element, sheet, font and value records hold outside the
  // store goes before the lists do.
  if (!keep || !was_kept) {
    DropFormStore(p);  // its records live in the store's lists
    Page_ReleaseRecordContents(p);
  }
  Page_ResetProcessor(p, keep);
  // Runs while the store still exists, because each record's load and URL have to be released
  // through its cell.
  ReleaseLoadRecords(p, keep);
  if (!keep) {
    // Records left hold no loads any more: the store goes as a whole.
    Coll_TreeTerm(Store(p));
    // The store is gone from here on, so every root is set to 0 by hand. A leftover reference
    // would name a cell in a store that no longer exists.
    Coll_CellPoolFree(&p->store.pool);
    p->load_list = 0;
    CellRef* roots[kOtherRoots];
    OtherRoots(p, roots);
    for (CellRef* root : roots) *root = 0;
    p->events = p->page_level = 0;
    for (CellRef& root : p->more_lists) root = 0;
  } else if (!was_kept) {
    // First reset with keep: the other lists are freed one by one, because the load list lives in
    // the same store and must stay.
    CellRef* roots[kOtherRoots];
    OtherRoots(p, roots);
    for (CellRef* root : roots) FreeRoot(p, root);
    FreeRoot(p, &p->events);
    FreeRoot(p, &p->page_level);
    for (CellRef& root : p->more_lists) FreeRoot(p, &root);
  }
  if (p->refresh_url != nullptr) Str_AtomRelease(p->refresh_url);
  p->refresh_url = nullptr;
  // The script environment and the words belong to the old document, so they go on the first reset
  // even when loads are kept. A later reset of the kept page finds them already gone.
  if (!was_kept) {
    std::memset(p->words, 0, sizeof p->words);
    PageModuleSlot& slot = p->module;
    if (slot.environment != 0 && slot.module != nullptr &&
        slot.module->release_environment != nullptr)
      slot.module->release_environment(&slot);
    slot.environment = 0;
  }
  std::memset(p->extra, 0, sizeof p->extra);
  p->processor_cursor = 0;
  // Assigning the whole word drops every other state bit, including PAGE_LISTS, PAGE_STOPPED and
  // an armed refresh. The frozen bit is then worked out afresh from the services and the parent.
  p->flags = keep ? uint32_t{PAGE_KEPT} : 0u;
  if (ServicesFreeze(p) || FreezeFromParent(p)) p->flags |= PAGE_FROZEN;
}

void Page_Term(PageObject*) {}

// Gives the bytes of the record head plus the tail words of the kind, or 0 for a kind that cannot
// be stored. Kind 1 has 10 tail words, which is 80 bytes behind the head where intptr_t has 8
// bytes. The last kind in the table is refused.
int32_t Page_LoadRecordSize(int32_t kind) {
  if (kind < 0 || kind >= PAGE_LOAD_KINDS - 1) return 0;
  return int32_t(offsetof(LoadRecord, tail) + sizeof(intptr_t) * size_t(kTailWords[kind]));
}

// The result points into the store's cell. Code that calls out or changes the store fetches it
// again instead of holding on to it.
LoadRecord* Page_Record(const PageObject* p, CellRef r) {
  return static_cast<LoadRecord*>(Coll_TreePayload(&p->store, r));
}

int32_t Page_LoadRecordCount(const PageObject* p) {
  int32_t n = 0;
  for (CellRef r = First(p); r != 0; r = Next(p, r)) ++n;
  return n;
}

// Adds a record of the size its kind needs. On success the record takes over the load handle and
// holds its own reference to the URL. On failure the load still belongs to the caller, which has
// to abort and release it.
int32_t Page_NewLoadRecord(PageObject* p, int32_t kind, StrAtom url, LoadHandle load,
                           uint32_t flags, CellRef* out) {
  *out = 0;
  const int32_t size = Page_LoadRecordSize(kind);
  if (size == 0) return LOAD_ERR_REFUSED;
  if (!(p->flags & PAGE_LISTS) || p->load_list == 0) return LOAD_ERR_NO_MEMORY;
  // A missing URL becomes an atom of the empty string, so a null url field later marks a record
  // emptied by Page_StopLoadRecord.
  StrAtom atom = url != nullptr ? Str_AtomAddRef(url) : Str_AtomFromCStr("");
  if (atom == nullptr) return LOAD_ERR_NO_MEMORY;
  const CellRef r = Coll_TreeNewNodeZeroed(Store(p), size);
  if (r == 0) {
    Str_AtomRelease(atom);
    return LOAD_ERR_NO_MEMORY;
  }
  LoadRecord* rec = Page_Record(p, r);
  rec->kind = uint16_t(kind);
  // New records start out as released. The caller gives them their type through
  // Page_SetLoadRecordType once it has the reference.
  rec->type = LOAD_TYPE_RELEASED;
  rec->url = atom;
  rec->load = load;
  rec->flags = flags;
  Coll_TreeInsertBefore(Store(p), p->load_list, 0, r);
  *out = r;
  return 0;
}

// The cell keeps the size of its original kind, so a type is accepted only if its tail fits. A
// record made as kind 1 with 10 words can become type 5, which needs 2, but not type 0, which
// needs 13. Changing to released is accepted for any kind.
int Page_SetLoadRecordType(PageObject* p, CellRef r, int16_t type) {
  LoadRecord* rec = Page_Record(p, r);
  if (type != LOAD_TYPE_RELEASED &&
      (type < 0 || type > LOAD_TYPE_CALLBACK ||
       Page_LoadRecordSize(type) > Page_LoadRecordSize(rec->kind)))
    return 0;
  rec->type = type;
  static constexpr uint32_t kFlags[4] = {PAGE_HAS_IMAGES, PAGE_HAS_PLUGIN_DATA, PAGE_HAS_SHEETS,
                                         PAGE_HAS_SCRIPTS};
  // Only the first four types raise a page flag. The flag stays up when the record goes, so it
  // says that such a load was seen, not that one is still there.
  if (type >= 0 && type <= LOAD_TYPE_SCRIPT) p->flags |= kFlags[type];
  return 1;
}

// Walks the records from start, or from the first one, and returns the first match or 0. The start
// record itself is tested too, so a caller that continues a search must pass the record after its
// last hit. A null URL in the query matches any URL.
CellRef Page_SearchLoadRecords(PageObject* p, CellRef start, const LoadSearch* q) {
  if (!(p->flags & PAGE_LISTS)) return 0;
  for (CellRef r = start != 0 ? start : First(p); r != 0; r = Next(p, r)) {
    LoadRecord* rec = Page_Record(p, r);
    // URLs are compared as atoms, by pointer and not by text. Stopped records have no URL and
    // never match.
    if (rec->url == nullptr || (q->url != nullptr && rec->url != q->url)) continue;
    // A record fits if it is in use with the wanted type, or if it is released and was made for
    // that type. A released record of the media kind fits any wanted type.
    const bool fits = rec->type == q->wanted ||
                      (rec->type == LOAD_TYPE_RELEASED &&
                       (q->wanted == intptr_t(rec->kind) || rec->kind == LOAD_TYPE_MEDIA));
    switch (q->mode) {
      case LOAD_SEARCH_EXACT:
        if (rec->type == q->wanted) return r;
        break;
      case LOAD_SEARCH_ANY_STATE:
        if (fits) return r;
        break;
      case LOAD_SEARCH_IMAGE: {
        if (rec->type != LOAD_TYPE_IMAGE) break;
        // In this mode the query's load and wanted fields act as two switches: load lets marked
        // images match, and wanted lets the unmarked ones match.
        const bool marked = rec->tail[0] == 1;
        if ((marked && q->load != 0) || (!marked && q->wanted != 0)) return r;
        break;
      }
      case LOAD_SEARCH_WAITING: {
        if (!fits || !(rec->flags & LOAD_RECORD_SHARED_WAIT)) break;
        // This mode changes records as it goes: each waiting record gets its own clone of the
        // query's load and is counted in. A record is returned only when cloning fails, so a
        // result of 0 means that all of them were served.
        LoadHandle clone = Load_CloneHandle(reinterpret_cast<LoadHandle>(q->load));
        if (clone == nullptr) return r;
        rec = Page_Record(p, r);
        rec->flags &= ~LOAD_RECORD_SHARED_WAIT;
        rec->load = clone;
        Count(p, clone);
        break;
      }
      default:
        return 0;
    }
  }
  return 0;
}

// A null URL is turned away here because the search would take it to mean any URL.
CellRef Page_FindLoadRecord(PageObject* p, int16_t type, StrAtom url, int any_state) {
  const LoadSearch q = {any_state ? LOAD_SEARCH_ANY_STATE : LOAD_SEARCH_EXACT, url, type, 0};
  return url != nullptr ? Page_SearchLoadRecords(p, 0, &q) : 0;
}

CellRef Page_FindLoadRecordByCallback(PageObject* p, CellRef start,
                                      int (*callback)(const LoadRecord*, void*), void* context) {
  if (!(p->flags & PAGE_LISTS)) return 0;
  for (CellRef r = start != 0 ? start : First(p); r != 0; r = Next(p, r)) {
    // Only a result of exactly 1 stops the walk; other nonzero values count as no match.
    if (callback(Page_Record(p, r), context) == 1) return r;
  }
  return 0;
}

// Finds or makes the record for a request. The result is 1 for a new record or a released one
// taken over, and 0 when PAGE_START_EXISTING found one in use. It is -1 for bad arguments or lack
// of memory and -2 for a refused or failed start. A security answer other than 1 is passed back as
// it is. New and taken-over records are still of released type, so the caller sets the type next.
int32_t Page_StartLoad(PageObject* p, LoadRequest* request, int16_t type, int32_t mime_kind,
                       int32_t mode, CellRef* out) {
  *out = 0;
  if (mode < 0 || mode > PAGE_START_NEW || !(p->flags & PAGE_LISTS)) return -1;
  FrameRecord* frame = p->frame;
  const StrAtom url = Load_RequestUrl(request);
  LoadHandle load = nullptr;
  bool wait_on_other = false;
  CellRef shared = 0;
  if (mode != PAGE_START_NEW) {
    const LoadSearch q = {LOAD_SEARCH_ANY_STATE, url, type, 0};
    const CellRef found = Page_SearchLoadRecords(p, 0, &q);
    if (found != 0) {
      LoadRecord* rec = Page_Record(p, found);
      // A released record for this URL is taken over whatever the sharing mode, which is how loads
      // kept across a reset are used again. Clearing the consumed bit lets its content be used
      // once more.
      if (rec->type == LOAD_TYPE_RELEASED) {
        rec->flags &= ~LOAD_RECORD_CONSUMED;
        *out = found;
        return 1;
      }
      if (mode == PAGE_START_EXISTING) {
        rec->flags &= ~LOAD_RECORD_CONSUMED;
        *out = found;
        return 0;
      }
      // Shared: a clone of its load, or a wait on its approval.
      if (rec->load != nullptr) {
        LoadHandle source = rec->load;
        load = Load_CloneHandle(source);
        if (load == nullptr) return -1;
        // Two requests for one URL can differ in the part behind the number sign, so the clone
        // drops the fragment it came with and gets a copy of this request's own.
        const auto fragment = reinterpret_cast<StrBuf>(request->words[LREQ_FRAGMENT]);
        if (load->fragment != nullptr) Mem_FreeBuffer(load->fragment);
        load->fragment = fragment != nullptr ? Str_BufDuplicate(fragment) : nullptr;
      } else if (rec->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT)) {
        wait_on_other = true;
      }
      // Any record found here bypasses the request path below. If it has neither a load nor a
      // wait, as after a refusal, the new record gets no load either and the host is not asked
      // again.
      shared = found;
    }
  }
  EngineInstance* e = Engine(p);
  uint32_t request_flags = uint32_t(request->words[LREQ_FLAGS]);
  bool approval = false;
  int32_t processor_kind = 0;
  if (shared == 0) {
    const StrAtom document = DocumentUrl(p);
    PageServices* s = p->services;
    // The security hook is asked when either the resource or the document uses https, so mixed
    // pages reach it from both directions.
    if (s != nullptr && s->security != nullptr &&
        ((url != nullptr && Url_IsHttps(url)) || (document != nullptr && Url_IsHttps(document)))) {
      const int32_t answer = s->security(frame, url, document);
      if (answer != 1) return answer;
    }
    LoadHandle doc = DocumentLoad(p);
    if (doc != nullptr) request_flags |= doc->flags & kHistoryBits;
    request_flags |= kElementLoad;
    // A request that follows its parent's cache mode takes the document's here. The stop test
    // comes after this so that a stopped frame ends up with the cache-only bits whatever was
    // inherited.
    if ((request_flags & LOAD_CACHE_MASK) == LOAD_CACHE_AS_PARENT && doc != nullptr)
      request_flags = (request_flags & ~LOAD_CACHE_MASK) | (doc->flags & LOAD_CACHE_MASK);
    if (frame->flags & FRAME_STOP_LOADS) request_flags = (request_flags & ~LOAD_CACHE_MASK) | kCacheOnly;
    if ((p->extra[0] & 0xffff) != 0) request_flags |= kKeepBlocked;
    request->words[LREQ_FLAGS] = intptr_t(request_flags);
    Frm_PrepareRequest(frame, request);
    // Read back because Frm_PrepareRequest works on the request itself. The resulting flags are
    // stored with a record the processor takes, for use when it is restarted.
    request_flags = uint32_t(request->words[LREQ_FLAGS]);
    // Zero lets the load go ahead, a positive kind means the processor holds it back, and a
    // negative answer ends the start. Approval and the loader come into play only for zero.
    const int32_t answer = Page_ProcessorCheckRequest(p, request);
    if (answer < 0) return answer == LOAD_ERR_NO_MEMORY ? -1 : -2;
    processor_kind = answer;
    if (processor_kind == 0) {
      approval = NeedsApproval(p, type);
      if (!approval) {
        LoaderContext* loader = frame->frame_class->loader;
        const int32_t started =
            loader != nullptr ? Load_StartRequest(loader, request, &load) : LOAD_ERR_GENERIC;
        if (started != 0 || load == nullptr) return started == LOAD_ERR_NO_MEMORY ? -1 : -2;
      }
    }
  }
  // A type outside the known range gets a media record, whose tail is one of the largest and which
  // the search accepts for any type once released.
  const int32_t kind =
      type >= 0 && type <= LOAD_TYPE_CALLBACK ? int32_t(type) : int32_t(LOAD_TYPE_MEDIA);
  CellRef r = 0;
  if (Page_NewLoadRecord(p, kind, url, load, 0, &r) != 0) {
    if (load != nullptr) {
      // The load has not been counted in yet, so it is aborted and released without a change to
      // the pending count.
      Load_Abort(load);
      Load_ReleaseHandle(load);
    }
    return -1;
  }
  if (processor_kind > 0) {
    LoadRecord* rec = Page_Record(p, r);
    rec->processor = uint32_t(processor_kind) & LOAD_PROCESSOR_KIND;
    rec->request_flags = request_flags;
    // A newly held load reopens the processor's work: the done and result-taken bits fall, so
    // Page_ProcessorStep looks at the list again and a result can be fetched later.
    p->processor_flags = (p->processor_flags | PROCESSOR_TOOK_LOAD) &
                         ~(PROCESSOR_RESULT_TAKEN | PROCESSOR_DONE);
    *out = r;
    return 1;
  }
  if (approval) {
    // While this bit is set the record has no load, does not count as done, and makes FreeRecord
    // withdraw the question. The answer comes back through Page_ResourceDecided.
    Page_Record(p, r)->flags |= LOAD_RECORD_APPROVAL;
    const ActionOrigin* origin = p->initiator.kind != 0 ? &p->initiator : nullptr;
    if (!Eng_PostLoadRequest(e, frame, request, intptr_t(r), type, mime_kind, origin)) {
      Coll_TreeDetach(Store(p), r);
      Str_AtomRelease(Page_Record(p, r)->url);
      Coll_TreeFreeSubtree(Store(p), r);
      return -1;
    }
    *out = r;
    return 1;
  }
  if (wait_on_other) {
    // Both ends are marked: the new record so that it receives a clone, and the source so that
    // Page_ResourceDecided knows somebody is waiting for its answer.
    Page_Record(p, r)->flags |= LOAD_RECORD_SHARED_WAIT;
    Page_Record(p, shared)->flags |= LOAD_RECORD_SHARED_WAIT;
  }
  // Counted last, once nothing can fail any more, so error paths have no count to take back.
  if (load != nullptr) Count(p, load);
  *out = r;
  return 1;
}

// Loads a style sheet or script for the page and returns 0 with the record, or an error code.
// Other kinds are refused, and so is the document's own URL, which would make the page load itself
// as a sub-resource.
int32_t Page_LoadSubresource(PageObject* p, StrAtom url, int32_t mime_kind, CellRef* out) {
  *out = 0;
  int16_t type = -2;
  if (mime_kind == kSheetKind) type = LOAD_TYPE_STYLE_SHEET;
  if (mime_kind == kScriptKind) type = LOAD_TYPE_SCRIPT;
  if (type == -2 || url == nullptr) return LOAD_ERR_REFUSED;
  const StrAtom document = DocumentUrl(p);
  if (document != nullptr && (url == document || Url_Equal(url, document, 63)))
    return LOAD_ERR_REFUSED;
  LoadRequest request;
  const int32_t made = Page_InitDocumentRequest(p, &request, kSheetRequest, url);
  if (made != 0) return made == LOAD_ERR_NO_MEMORY ? LOAD_ERR_NO_MEMORY : LOAD_ERR_REFUSED;
  CellRef r = 0;
  // With this mode a record already in use for the same URL is handed back rather than loaded
  // twice. The request is freed below whatever the result.
  const int32_t started = Page_StartLoad(p, &request, type, mime_kind, PAGE_START_EXISTING, &r);
  Load_FreeRequest(&request);
  if (started == -1) return LOAD_ERR_NO_MEMORY;
  if (started < 0) return LOAD_ERR_REFUSED;
  if (!Page_SetLoadRecordType(p, r, type)) {
    FreeRecord(p, r);
    return LOAD_ERR_REFUSED;
  }
  *out = r;
  return 0;
}

// The search in waiting mode does the sharing as a side effect. The result is 1 when every waiting
// record got a clone and 0 when there was no load or a clone failed.
int Page_ShareApprovedLoad(PageObject* p, CellRef r) {
  const LoadRecord* rec = Page_Record(p, r);
  if (rec->load == nullptr) return 0;
  const LoadSearch q = {LOAD_SEARCH_WAITING, rec->url, rec->type, reinterpret_cast<intptr_t>(rec->load)};
  return Page_SearchLoadRecords(p, 0, &q) == 0 ? 1 : 0;
}

// Takes over the load that the host approved, with null meaning refusal. The load is not counted
// in here, so its count must already have been made; the branch for a lost record takes that count
// back.
void Page_ResourceDecided(PageObject* p, CellRef r, LoadHandle load) {
  // The record may have gone with its page while the host decided.
  if (!(p->flags & PAGE_LISTS) || !InLoadList(p, r)) {
    if (load != nullptr) {
      Page_ChangePendingLoads(p->frame->view, -1, p->frame, nullptr, NAV_COUNT_RESOURCE);
      Load_Abort(load);
      Load_ReleaseHandle(load);
    }
    return;
  }
  LoadRecord* rec = Page_Record(p, r);
  const bool others_wait = (rec->flags & LOAD_RECORD_SHARED_WAIT) != 0;
  // Both bits fall before the load is shared, or the record would receive a clone of its own load.
  rec->flags &= ~(LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT);
  rec->load = load;
  if (!others_wait) return;
  if (load != nullptr) {
    Page_ShareApprovedLoad(p, r);
    return;
  }
  // Refused: the records that waited on it wait no more.
  const StrAtom url = rec->url;
  for (CellRef c = First(p); c != 0; c = Next(p, c)) {
    LoadRecord* other = Page_Record(p, c);
    if (other->url == url) other->flags &= ~LOAD_RECORD_SHARED_WAIT;
  }
}

// A record waiting for approval or for another record has no load yet, so the waiting bits are
// tested first. Without them a missing load counts as done.
int Page_IsLoadRecordDone(const PageObject* p, CellRef r) {
  const LoadRecord* rec = Page_Record(p, r);
  if (rec->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT)) return 0;
  return rec->load == nullptr || Load_IsComplete(rec->load) ? 1 : 0;
}

StrAtom Page_GetLoadRecordUrl(const PageObject* p, CellRef r) {
  return Page_Record(p, r)->url;
}

// Empties a record but leaves its cell in the list. It is counted out while the load is still in
// place, and both fields are cleared before the abort, so code run by the abort finds the record
// already empty.
void Page_StopLoadRecord(PageObject* p, CellRef r) {
  if (r == 0) return;
  CountOut(p, r);
  LoadRecord* rec = Page_Record(p, r);
  LoadHandle load = rec->load;
  StrAtom url = rec->url;
  rec->load = nullptr;
  rec->url = nullptr;
  if (load != nullptr) {
    Load_Abort(load);
    Load_ReleaseHandle(load);
  }
  if (url != nullptr) Str_AtomRelease(url);
}

// Aborts unfinished loads of the masked types. Handles stay in their records and the pending count
// is left to Page_ServiceLoads, which counts a load out once it reports complete.
void Page_AbortLoadsOfKinds(PageObject* p, uint32_t mask) {
  if (!(p->flags & PAGE_LISTS)) return;
  for (CellRef r = First(p); r != 0; r = Next(p, r)) {
    LoadRecord* rec = Page_Record(p, r);
    if (rec->load != nullptr && !Load_IsComplete(rec->load) && (KindBit(rec->type) & mask))
      Load_Abort(rec->load);
  }
}

void Page_StopLoads(PageObject* p, uint32_t stop) {
  if (!(p->flags & PAGE_LISTS)) return;
  // Any stop cancels a pending refresh, whichever stop bits are given.
  p->flags &= ~PAGE_REFRESH_ARMED;
  if (stop & FRAME_STOP_STARTS) {
    // With this bit set Page_ServiceLoads returns at once and no longer counts out finished loads,
    // which is one more reason for the loop below to count out what it aborts.
    p->flags |= PAGE_STOPPED;
    Page_StopStyleSheets(p);
  }
  if (!(stop & FRAME_STOP_LOADS)) return;
  // Aborted loads are counted out too, so a stopped page leaves the view
  // idle.
  for (CellRef r = First(p); r != 0; r = Next(p, r)) {
    LoadRecord* rec = Page_Record(p, r);
    if (rec->load == nullptr || Load_IsComplete(rec->load)) continue;
    Load_Abort(rec->load);
    CountOut(p, r);
  }
}

// Frees script records whose text has been used. It needs both the request to drop them and a sign
// that the page ever had scripts, so other pages skip the walk.
void Page_DropConsumedScripts(PageObject* p) {
  constexpr uint32_t kBoth = PAGE_DROP_SCRIPTS | PAGE_HAS_SCRIPTS;
  if ((p->flags & kBoth) != kBoth || !(p->flags & PAGE_LISTS)) return;
  CellRef r = First(p);
  while (r != 0) {
    const CellRef next = Next(p, r);
    const LoadRecord* rec = Page_Record(p, r);
    if (rec->type == LOAD_TYPE_SCRIPT && (rec->flags & LOAD_RECORD_CONSUMED)) FreeRecord(p, r);
    r = next;
  }
}

// One tick of the page. It counts out finished loads and serves images, then modules, events,
// timers and the refresh. The result is the shortest wait any of them asks for, in milliseconds,
// or PAGE_IDLE.
int32_t Page_ServiceLoads(PageObject* p, int images_only) {
  if (!(p->flags & PAGE_LISTS) || (p->flags & PAGE_STOPPED)) return PAGE_IDLE;
  int32_t next = PAGE_IDLE;
  for (CellRef r = First(p); r != 0; r = Next(p, r)) {
    const LoadRecord* rec = Page_Record(p, r);
    if (rec->load != nullptr && !(rec->flags & LOAD_RECORD_COUNTED_OUT) && Load_IsComplete(rec->load))
      CountOut(p, r);
  }
  p->tick_flag = 0;
  if (g_image_hooks != nullptr) next = std::min(next, g_image_hooks->service(p));
  // A tick for images alone ends before anything that runs modules, events or timers.
  if (images_only) return next;
  Doc_CheckRapidPage(p);
  next = std::min(next, Page_RunModules(p, 0));
  next = std::min(next, Page_ServiceEvents(p, PAGE_EVENT_BUDGET_MS));
  // Modules and events may have taken the page down, so the lists are checked again before the
  // timers and the refresh.
  if (!(p->flags & PAGE_LISTS)) return next;
  next = std::min(next, Page_RunTimers(p));
  if ((p->flags & PAGE_REFRESH_ARMED) && !(p->flags & PAGE_FROZEN)) {
    // The unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and
    // a current value of 0x10 give 32.
    const int32_t elapsed = int32_t(Port_GetEngineTicks() - uint32_t(p->refresh_start));
    const int32_t delay = Page_RefreshDelay(p);
    // The refresh waits until more than the delay has passed. With a delay of 1000, an elapsed
    // time of 1000 asks for one more tick after 1 ms, and 1001 fires.
    if (elapsed > delay) {
      Page_Refresh(p);
    } else {
      next = std::min(next, delay - elapsed + 1);  // due once more than the delay passed
    }
  }
  return next;
}

void Page_MarkLoadComplete(PageObject* p) {
  p->flags |= PAGE_LOAD_COMPLETE;
  p->load_complete_tick = int32_t(Port_GetEngineTicks());
}

// Starts the refresh clock from now. A negative delay means the page has none, and frames in the
// stepwise layout mode do not arm it.
void Page_ArmRefresh(PageObject* p) {
  constexpr int32_t kStepwiseLayout = 2;
  if (p->refresh_delay < 0 || p->frame->layout_mode == kStepwiseLayout) return;
  p->flags |= PAGE_REFRESH_ARMED;
  p->refresh_start = int32_t(Port_GetEngineTicks());
}

// A page that refreshes to itself waits at least kPageSelfRefreshFloorMs, so a delay of 0 cannot
// make it reload without pause. A refresh to another URL keeps its own delay, even 0.
int32_t Page_RefreshDelay(const PageObject* p) {
  if (p->refresh_delay >= kPageSelfRefreshFloorMs || p->refresh_url == nullptr)
    return p->refresh_delay;
  const StrAtom own = p->frame != nullptr ? Frm_GetDocumentUrl(p->frame) : nullptr;
  // Equal atoms settle it quickly; the text comparison catches the same URL held in two different
  // atoms.
  const bool same =
      own != nullptr &&
      (own == p->refresh_url || std::strcmp(Str_AtomText(own), Str_AtomText(p->refresh_url)) == 0);
  return same ? kPageSelfRefreshFloorMs : p->refresh_delay;
}

// Reports whether the page still has something to do by itself: a refresh that can fire, or work
// its script module announces. A frozen page's refresh does not count, since the tick would not
// run it.
int Page_HasOwnWork(PageObject* p) {
  if (!(p->flags & PAGE_LISTS)) return 0;
  if ((p->flags & PAGE_REFRESH_ARMED) && !(p->flags & PAGE_FROZEN)) return 1;
  const PageModuleSlot& slot = p->module;
  if (slot.module == nullptr || slot.environment == 0 || slot.module->has_work == nullptr) return 0;
  return slot.module->has_work(&p->module);
}

void Page_Refresh(PageObject* p) {
  // Disarmed before anything can fail, so a refresh is tried once and not again on every tick.
  p->flags &= ~PAGE_REFRESH_ARMED;
  if (p->refresh_url == nullptr) return;
  const uint32_t flags = kRefreshRequest | ((p->flags & PAGE_REFRESH_KIND) ? kRefreshKind : 0);
  LoadRequest request;
  if (Page_InitDocumentRequest(p, &request, flags, p->refresh_url) != 0) return;
  Frm_LoadRequest(p->frame, p->frame, &request, 0);
  Load_FreeRequest(&request);
}

int Page_ScriptsOn(const FrameRecord* f) {
  if (f == nullptr || (f->display.flags_b & kScriptsOff)) return 0;
  const PageServices* s = f->page.services;
  return s != nullptr && s->module_count > 0 && s->module != nullptr && s->module_enabled ? 1 : 0;
}

// Returns the page's module slot, or null when scripts are off, blocked or not available. Without
// create the slot may come back with no environment, so the caller must test for that. A failed
// creation gives null.
PageModuleSlot* Page_GetModule(PageObject* p, int32_t, int create) {
  FrameRecord* f = p->frame;
  PageServices* s = p->services;
  if ((f->display.flags_b & kScriptsOff) || (f->flags & FRAME_SCRIPTS_BLOCKED)) return nullptr;
  if (s == nullptr || s->module_count == 0 || s->module == nullptr || !s->module_enabled)
    return nullptr;
  PageModuleSlot* slot = &p->module;
  slot->module = s->module;
  if (create && slot->environment == 0) {
    if (s->module->create_environment == nullptr ||
        !s->module->create_environment(slot, Store(p), 0, f))
      return nullptr;
  }
  return slot;
}

int32_t Page_RunModules(PageObject* p, intptr_t word) {
  PageModuleSlot& slot = p->module;
  if (slot.module == nullptr || slot.environment == 0 || slot.module->run_slice == nullptr)
    return PAGE_IDLE;
  EngineInstance* e = Engine(p);
  // The engine bit is up only while the module runs its slice, which lets other code tell that it
  // was called from inside a module.
  e->flags |= ENG_INSTANCE_IN_MODULES;
  const int32_t next = slot.module->run_slice(&slot, word);
  e->flags &= ~ENG_INSTANCE_IN_MODULES;
  return std::min<int32_t>(next, PAGE_IDLE);
}

void Page_ReleaseModuleSlots(PageObject* p) {
  PageModuleSlot& slot = p->module;
  if (slot.module != nullptr && slot.module->release_slot != nullptr)
    slot.module->release_slot(&slot, slot.module);
  // The environment stays the page's: its wrappers are tied to it, and it
  // is released with the page (Page_Reset). A blocked frame's scripts no
  // longer reach it.
}

// A record must be at least as large as the extra field, since that many bytes are copied. Null
// clears the field.
void Page_SetExtraRecord(PageObject* p, const intptr_t* record) {
  if (record != nullptr)
    std::memcpy(p->extra, record, sizeof p->extra);
  else
    std::memset(p->extra, 0, sizeof p->extra);
}

// The content processor.
namespace {

const ContentProcessorFactory* Factory(const PageObject* p) {
  return static_cast<const ContentProcessorFactory*>(Engine(p)->content_processor);
}

// The processor holds one pending count of its own. The bit makes sure it is given back once,
// whichever path gets here first.
void Uncount(PageObject* p) {
  if (!(p->processor_flags & PROCESSOR_COUNTED)) return;
  p->processor_flags &= ~PROCESSOR_COUNTED;
  Page_ChangePendingLoads(p->frame->view, -1, p->frame, nullptr, NAV_COUNT_RESOURCE);
}

void PostError(PageObject* p, StrAtom url, int32_t code) {
  Eng_PostProcessorError(Engine(p), 1, reinterpret_cast<intptr_t>(p->frame), 0, url, code);
}

// Decides which held loads an answer is for: -1 takes all of them, 0 takes the one URL by atom,
// and a positive number takes every kind up to it. An answer of 2 thus covers kinds 1 and 2.
bool Matches(const LoadRecord* rec, StrAtom url, intptr_t kind) {
  if (kind == kAnyUrl) return true;
  if (kind == 0) return rec->url == url;
  return intptr_t(rec->processor & LOAD_PROCESSOR_KIND) <= kind;
}

}  // namespace

// Creates the page's processor if the engine has a factory. If creation fails, an error is posted
// and the page carries on without one. With keep set the existing processor and its state stay as
// they are.
void Page_InitProcessor(PageObject* p, int keep) {
  if (keep) return;
  p->processor_flags = 0;
  p->processor = 0;
  p->processor_cursor = 0;
  const ContentProcessorFactory* factory = Factory(p);
  if (factory == nullptr || factory->create == nullptr || Frm_InContentGroup(p->frame)) return;
  int32_t error = 0;
  p->processor = factory->create(factory->context, p->frame, 1, &error);
  if (p->processor == 0) {
    PostError(p, nullptr, error);
    return;
  }
  LoadHandle doc = DocumentLoad(p);
  // The processor counts as one pending load so that the view does not look idle while it works. A
  // silent document load goes without this count.
  if (doc == nullptr || !(doc->flags & NAV_KIND_SILENT)) {
    Page_ChangePendingLoads(p->frame->view, +1, p->frame, nullptr, NAV_COUNT_RESOURCE);
    p->processor_flags |= PROCESSOR_COUNTED;
  }
}

void Page_ResetProcessor(PageObject* p, int keep) {
  p->processor_cursor = 0;
  if (keep == 1) return;
  const ContentProcessorFactory* factory = Factory(p);
  if (p->processor != 0 && factory != nullptr && factory->destroy != nullptr)
    factory->destroy(factory->context, p->processor);
  // Must come before the flags are zeroed, because the counted bit in them says whether there is a
  // count to give back.
  Uncount(p);
  p->processor_flags = 0;
  p->processor = 0;
}

// Asks the processor about a URL. Zero means load it normally, a positive kind means hold it back,
// and a negative value is an error. Without a processor the work is marked done and the answer is
// 0.
int32_t Page_ProcessorCheckRequest(PageObject* p, const LoadRequest* request) {
  const ContentProcessorFactory* factory = Factory(p);
  if (p->processor == 0 || factory == nullptr || factory->check == nullptr) {
    p->processor_flags |= PROCESSOR_DONE;
    return 0;
  }
  // The first failure was already reported, so later requests are turned down without another
  // error message.
  if (p->processor_flags & PROCESSOR_FAILED) return -1;
  const StrAtom url = Load_RequestUrl(request);
  const int32_t answer = factory->check(factory->context, p->processor, url, DocumentCharset(p));
  if (answer >= 0) return answer;
  PostError(p, url, answer);
  p->processor_flags |= PROCESSOR_FAILED;
  return answer;
}

// Moves the processor on by at most one posted answer per call. It returns 1 when there is nothing
// to post, and otherwise the result of posting.
int Page_ProcessorStep(PageObject* p) {
  uint32_t& flags = p->processor_flags;
  const bool finished = (p->frame->flags & FRAME_FINISHED) != 0;
  if (flags & PROCESSOR_FAILED) flags |= PROCESSOR_DONE;
  // A finished frame whose processor held back no load will get no more work for it, so the
  // processor is done.
  if (!(flags & PROCESSOR_TOOK_LOAD) && finished) flags |= PROCESSOR_DONE;
  if (flags & PROCESSOR_DONE) {
    // If loads were held back the count stays until Page_ProcessorResult has dealt with the
    // result.
    if (!(flags & PROCESSOR_TOOK_LOAD)) Uncount(p);
    return 1;
  }
  if (flags & PROCESSOR_ANSWER_WAITING) return 1;
  if (!(p->flags & PAGE_LISTS)) return 1;
  CellRef r = p->processor_cursor != 0 ? Next(p, p->processor_cursor) : First(p);
  // Once everything is answered no record qualifies, so the walk runs to the end and the finished
  // test below can close the work.
  const bool all = (flags & PROCESSOR_ALL_ANSWERED) != 0;
  for (; r != 0; r = Next(p, r)) {
    const LoadRecord* rec = Page_Record(p, r);
    if ((rec->processor & LOAD_PROCESSOR_KIND) == 0) continue;
    if (rec->processor & LOAD_PROCESSOR_REREQUESTED) continue;
    if (all || (rec->processor & LOAD_PROCESSOR_ANSWERED)) continue;
    break;
  }
  if (r == 0) {
    if (finished) flags |= PROCESSOR_DONE;
    CellRef last = 0;
    // The cursor is parked on the last record, so a later step looks only at records added behind
    // it. An empty list gives 0, which means starting from the first record.
    for (CellRef c = First(p); c != 0; c = Next(p, c)) last = c;
    p->processor_cursor = last;
    return 1;
  }
  LoadRecord* rec = Page_Record(p, r);
  rec->processor |= LOAD_PROCESSOR_ANSWERED;
  const StrAtom url = rec->url;
  const intptr_t kind = intptr_t(rec->processor & LOAD_PROCESSOR_KIND);
  p->processor_cursor = r;
  // Set before posting, so that no second answer goes out while this one is on its way.
  flags |= PROCESSOR_ANSWER_WAITING;
  return Eng_PostProcessorAnswer(Engine(p), 1, p->frame, kind, url, 0);
}

void Page_ProcessorAnswer(PageObject* p, StrAtom url, intptr_t kind) {
  // This answer restarts nothing; it only records that no further answers are needed.
  if (kind == PROCESSOR_ANSWER_ALL) {
    p->processor_flags |= PROCESSOR_ALL_ANSWERED;
    return;
  }
  if (p->flags & PAGE_LISTS) {
    for (CellRef r = First(p); r != 0; r = Next(p, r)) {
      const LoadRecord* rec = Page_Record(p, r);
      if ((rec->processor & LOAD_PROCESSOR_KIND) == 0) continue;
      if (rec->processor & LOAD_PROCESSOR_REREQUESTED) continue;
      if (!Matches(rec, url, kind)) continue;
      Page_RestartProcessedLoad(p, r);
      // Set whether or not the restart worked, so a held load is requested again at most once.
      Page_Record(p, r)->processor |= LOAD_PROCESSOR_REREQUESTED;
    }
  }
  constexpr uint32_t kTakenAndCounted = PROCESSOR_RESULT_TAKEN | PROCESSOR_COUNTED;
  // Page_ProcessorResult leaves the count in place when it posts a result after everything was
  // answered. The next answer that gets this far gives it back.
  if ((p->processor_flags & kTakenAndCounted) == kTakenAndCounted) Uncount(p);
}

// Requests a held record again, this time straight through the loader, without asking the
// processor or the host. It returns 0 or the error that stopped it.
int32_t Page_RestartProcessedLoad(PageObject* p, CellRef r) {
  LoadRecord* rec = Page_Record(p, r);
  if (rec->load != nullptr) {
    // The old load is counted out before the abort; its handle stays in the record and is released
    // only after the new start was tried.
    CountOut(p, r);
    rec = Page_Record(p, r);
    Load_Abort(rec->load);
  }
  LoadRequest request;
  const int32_t made = Page_InitDocumentRequest(
      p, &request, Page_Record(p, r)->request_flags & LOAD_KIND_MASK, Page_Record(p, r)->url);
  if (made != 0) return made;
  Frm_PrepareRequest(p->frame, &request);
  LoaderContext* loader = p->frame->frame_class->loader;
  LoadHandle load = nullptr;
  const int32_t started = Load_StartRequest(loader, &request, &load);
  Load_FreeRequest(&request);
  rec = Page_Record(p, r);
  if (rec->load != nullptr) Load_ReleaseHandle(rec->load);
  rec->load = nullptr;
  if (started != 0) return started;
  rec->load = load;
  // The bit may still stand for the old load. Cleared, it allows the new one to be counted out in
  // its turn.
  rec->flags &= ~LOAD_RECORD_COUNTED_OUT;
  Count(p, load);
  return 0;
}

// Fetches the processor's result once and posts it. It acts only when loads were held back, the
// work is done and no result was taken yet, and it returns whether a result was posted.
int Page_ProcessorResult(PageObject* p) {
  uint32_t& flags = p->processor_flags;
  if (!(flags & PROCESSOR_TOOK_LOAD) || !(flags & PROCESSOR_DONE) ||
      (flags & PROCESSOR_RESULT_TAKEN))
    return 0;
  const ContentProcessorFactory* factory = Factory(p);
  intptr_t result = 0;
  const int32_t taken = factory != nullptr && factory->take_result != nullptr
                            ? factory->take_result(factory->context, p->processor, &result)
                            : LOAD_ERR_GENERIC;
  int posted = 0;
  if (taken < 0) {
    PostError(p, nullptr, taken);
    flags |= PROCESSOR_FAILED;
  } else {
    posted = Eng_PostProcessorResult(Engine(p), 1, p->frame, 0, result);
    // With everything answered the pending count is kept on purpose here, and Page_ProcessorAnswer
    // takes it off later.
    if (posted && (flags & PROCESSOR_ALL_ANSWERED)) {
      flags |= PROCESSOR_RESULT_TAKEN;
      return 1;
    }
    // A result that could not be posted still belongs to this function and goes back to the
    // factory.
    if (!posted && factory->free_result != nullptr) factory->free_result(factory->context, result);
  }
  Uncount(p);
  // Set after a failure as well, so the result is not asked for again until a new held load clears
  // the bit.
  flags |= PROCESSOR_RESULT_TAKEN;
  return posted;
}

// Only the pointer is stored, and pages look it up on each use, destruction included. A factory
// must therefore stay set and alive until the pages whose processors it made have been reset.
void Eng_SetContentProcessor(EngineInstance* e, const ContentProcessorFactory* factory) {
  e->content_processor = const_cast<ContentProcessorFactory*>(factory);
}
