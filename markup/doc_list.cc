/*
 * Keeps complete documents in memory as entries of a content group, with a separately made root
 * job standing for the list as a whole. The list record starts with its memory store, so a group
 * pointer and a list pointer convert into one another. Positions from the job table also index the
 * flags array, and the flag functions check them through EntryAt first. Doc_InitDocListClass has
 * to fill the class before a list is made from it, since its find_job and destroy lead back to the
 * functions here.
 */
#include "markup/doc_list.h"

#include "net/job_table.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

// Valid while `store` stays the first member of DocList and the group stays at the start of the
// store.
DocList* ListOf(ContentGroup* group) {
  return reinterpret_cast<DocList*>(group);
}

// Answers 0 for a position outside the list, which callers test before they touch flags[position].
CellRef EntryAt(DocList* list, int32_t position) {
  if (position < 0 || position >= Doc_DocListCount(list)) return 0;
  return Load_GetJobTableEntry(&list->store.base, position);
}

int32_t PositionOf(DocList* list, CellRef entry) {
  return entry ? Load_GetJobTableIndex(&list->store.base, entry) : -1;
}

// A null request means the root; a request without a URL finds nothing.
int32_t ListFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  DocList* list = ListOf(group);
  LoadJob* job = nullptr;
  StrAtom url = request ? Load_RequestUrl(request) : nullptr;
  if (url) {
    const CellRef entry = Load_FindJobTableEntryByUrl(group, url, 0);
    job = entry ? Load_GetJobTableJob(group, entry) : nullptr;
    // Entries are tried first, so an entry stored under the list's own URL hides the root from
    // loads by URL.
    if (!job && list->url && Url_Equal(url, list->url, 63)) job = list->root;
  } else if (!request) {
    job = list->root;
  }
  if (!job) return LOAD_ERR_NOT_FOUND;
  // The caller receives its own reference, separate from the one the list or its table holds.
  Load_RetainJob(job);
  *out = job;
  return LOAD_OK;
}

// The last reference: the root, the URL and every entry go.
void ListDestroy(ContentGroup* group) {
  // The root and URL are fields of the record, so they are released before the record itself is
  // freed.
  DocList* list = ListOf(group);
  if (list->root) Load_ReleaseJob(list->root, 1);
  if (list->url) Str_AtomRelease(list->url);
  Load_FreeJobTable(group);
  Load_FreeRecord(list);
}

}  // namespace

void Doc_InitDocListClass(ContentGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                          SchemeHandler* group_handler) {
  // Fills the class as a plain memory store first; the three assignments after it replace what a
  // list does differently.
  Load_InitMemoryStoreClass(klass, loader, pool, group_handler);
  klass->kind = DOC_LIST_GROUP_KIND;
  klass->find_job = ListFindJob;
  klass->destroy = ListDestroy;
}

DocList* Doc_NewDocList(const ContentGroupClass* klass, intptr_t owner) {
  auto* list = Load_NewRecord<DocList>();
  if (!list) return nullptr;
  Load_InitGroup(&list->store.base, klass);
  list->store.self = list->self;
  list->owner = owner;
  if (!Load_InitJobTable(&list->store.base)) {
    // Freed directly rather than by releasing the group, because ListDestroy would also free a job
    // table that was not set up.
    Load_FreeRecord(list);
    return nullptr;
  }
  return list;
}

void Doc_ReleaseDocList(DocList* list) {
  if (list) Load_ReleaseGroup(&list->store.base);
}

DocList* Doc_DocListOfLoad(LoadHandle load, const ContentGroupClass* klass) {
  ContentGroup* group = load ? load->group : nullptr;
  // Comparing the class pointer is what makes the cast valid. No reference is added for the
  // caller.
  return group && group->klass == klass ? ListOf(group) : nullptr;
}

int Doc_DocListSetUrl(DocList* list, StrAtom url) {
  if (!url) return 0;
  const char* text = Str_AtomText(url);
  // The new root is made before the old one is released, so a failure here leaves the list as it
  // was.
  LoadJob* root = Load_NewCompleteJob(list->store.base.klass->loader, text, Str_AtomLength(url),
                                      MIME_MULTIDOC_PRIVATE, "", 0);
  if (!root) return 0;
  if (list->root) Load_ReleaseJob(list->root, 1);
  if (list->url) Str_AtomRelease(list->url);
  list->root = root;
  list->url = Str_AtomAddRef(url);
  return 1;
}

int32_t Doc_DocListCount(const DocList* list) {
  return Load_GetStoreEntryCount(&list->store);
}

int32_t Doc_DocListAdd(DocList* list, const char* url, int32_t url_length, int32_t type,
                       const char* body, int32_t body_length, uint32_t flags) {
  if (!url || url_length <= 0) return -1;
  // Looked up before the limit is tested: with 64 entries a known URL can still be replaced, while
  // a new one gives -1.
  const int32_t existing = Doc_DocListFind(list, url, url_length);
  if (existing < 0 && Doc_DocListCount(list) >= DOC_LIST_MAX_ENTRIES) return -1;
  const CellRef entry = Load_MemoryStoreAdd(&list->store, url, url_length, type, body, body_length,
                                            existing >= 0 ? EntryAt(list, existing) : 0);
  const int32_t position = PositionOf(list, entry);
  if (position < 0) return -1;
  // A replacement ignores the `flags` argument, so a level or section bit set earlier survives.
  if (existing < 0) list->flags[position] = flags;
  return position;
}

int32_t Doc_DocListAddLoad(DocList* list, LoadHandle load) {
  const LoadJob* job = load ? load->job : nullptr;
  // Only a whole body: one whose start was consumed cannot be copied.
  if (!job || !(job->flags & JOB_COMPLETE) || job->consumed != 0 || !job->url || !job->response)
    return -1;
  const ResponseInfo* response = job->response;
  const int32_t length = response->body ? response->received : 0;
  // The body stays locked while Doc_DocListAdd reads it. An empty body is never locked, hence the
  // same length test before the unlock.
  const char* bytes = length > 0 ? static_cast<const char*>(Mem_LockBuffer(response->body)) : "";
  const int32_t position = Doc_DocListAdd(list, Str_AtomText(job->url), Str_AtomLength(job->url),
                                          response->type_id, bytes, length, 0);
  if (length > 0) Mem_UnlockBuffer(response->body);
  return position;
}

int32_t Doc_DocListFind(DocList* list, const char* url, int32_t length) {
  return PositionOf(list, Load_FindStoreEntry(&list->store, url, length));
}

int Doc_DocListSelect(DocList* list, int32_t position, int32_t value) {
  // Choosing a position twice uses two of the four places, and Doc_DocListValue then reaches the
  // first of them.
  if (list->selected_count >= DOC_LIST_MAX_SELECTED || !EntryAt(list, position)) return 0;
  list->selected[list->selected_count++] = {position, value};
  return 1;
}

void Doc_DocListClearSelection(DocList* list) {
  list->selected_count = 0;
}

int32_t Doc_DocListSelected(const DocList* list, int32_t n) {
  return n >= 0 && n < list->selected_count ? list->selected[n].position : -1;
}

int32_t Doc_DocListValue(DocList* list, int32_t position, int32_t value, int set) {
  for (int32_t n = 0; n < list->selected_count; ++n) {
    DocListSelection& s = list->selected[n];
    if (s.position != position) continue;
    if (set) s.value = value;
    return s.value;
  }
  return -1;
}

uint32_t Doc_DocListFlags(DocList* list, int32_t position, uint32_t bits, int32_t mode) {
  if (!EntryAt(list, position)) return 0;
  uint32_t& flags = list->flags[position];
  // SET only adds bits, so it cannot lower a level: 0x100 set over level 2 (0x200) gives 0x300,
  // level 3. Use Doc_DocListSetLevel for that field.
  if (mode == DOC_LIST_FLAGS_SET) flags |= bits;
  if (mode == DOC_LIST_FLAGS_CLEAR) flags &= ~bits;
  return flags;
}

int Doc_DocListSetLevel(DocList* list, int32_t position, int32_t level) {
  if (level < 1 || level > 7 || !EntryAt(list, position)) return 0;
  uint32_t& flags = list->flags[position];
  // The old level is cleared before the new one is put in: flags 0x541 with level 3 become 0x041,
  // then 0x341.
  flags = (flags & ~DOC_LIST_LEVEL_MASK) | (uint32_t(level) << DOC_LIST_LEVEL_SHIFT);
  return 1;
}

int32_t Doc_DocListType(DocList* list, int32_t position) {
  const CellRef entry = EntryAt(list, position);
  return entry ? Load_SetStoreEntryType(&list->store, entry, 0, 0) : -1;
}

StrAtom Doc_DocListEntryUrl(DocList* list, int32_t position) {
  const CellRef entry = EntryAt(list, position);
  return entry ? Load_GetStoreEntryUrl(&list->store, entry) : nullptr;
}

int32_t Doc_DocListOpen(DocList* list, int32_t position, LoadHandle* out) {
  *out = nullptr;
  if (position == -1) {
    // A list whose URL was never set has no root, and is refused before a load is started.
    if (!list->root) return LOAD_ERR_NOT_FOUND;
    return Load_StartInGroup(&list->store.base, nullptr, 0, out);
  }
  const CellRef entry = EntryAt(list, position);
  if (!entry) return LOAD_ERR_NOT_FOUND;
  return Load_StartInGroup(&list->store.base, nullptr, entry, out);
}
