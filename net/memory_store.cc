/*
 * Keeps finished documents in memory and serves them as loads through the content group machinery.
 * Adding a document builds a completed job and files it in the group's job table, whose entry then
 * holds the job's reference. Opening one starts a load without a request; StoreFindJob, installed
 * in the class, picks the job through current_entry. The class must be set up before a store is
 * made from it, and entry ids from callers are checked against the table before their job is
 * touched.
 */
#include "net/memory_store.h"

#include "net/job_table.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

namespace {

// An entry id the caller gave, checked against the store's own entries so
// that a stale or made-up id never reaches the pool.
bool IsEntry(MemoryStore* s, CellRef entry) {
  return entry && Load_GetJobTableIndex(&s->base, entry) >= 0;
}

LoadJob* EntryJob(MemoryStore* s, CellRef entry) {
  return IsEntry(s, entry) ? Load_GetJobTableJob(&s->base, entry) : nullptr;
}

CellRef FindByAtom(MemoryStore* s, StrAtom url) {
  return Load_FindJobTableEntryByUrl(&s->base, url, 0);
}

int32_t StoreFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  auto* s = reinterpret_cast<MemoryStore*>(group);
  CellRef entry = 0;
  if (request) {
    // A request is matched by URL alone; current_entry plays no part, and a miss ends as
    // LOAD_ERR_NOT_FOUND.
    entry = FindByAtom(s, Load_RequestUrl(request));
  } else {
    // current_entry may be unset or name an entry that is gone, so it is checked here at use;
    // failing that, the entry at index 0 is served.
    entry = IsEntry(s, s->current_entry) ? s->current_entry : Load_GetJobTableEntry(group, 0);
  }
  LoadJob* job = entry ? Load_GetJobTableJob(group, entry) : nullptr;
  if (!job) return LOAD_ERR_NOT_FOUND;
  // The caller gets its own reference, apart from the one the table entry holds.
  Load_RetainJob(job);
  *out = job;
  return LOAD_OK;
}

void StoreDestroy(ContentGroup* group) {
  auto* s = reinterpret_cast<MemoryStore*>(group);
  // The table lives inside the record, so it must go first.
  Load_FreeJobTable(group);
  Load_FreeRecord(s);
}

}  // namespace

LoadJob* Load_NewCompleteJob(LoaderContext* loader, const char* url, int32_t url_length, int32_t type,
                 const char* body, int32_t body_length) {
  StrAtom atom = Str_AtomFromBytes(url, url_length);
  if (!atom) return nullptr;
  LoadJob* job = Load_NewDetachedJob(loader, atom, LOAD_CACHE_NETWORK);
  Str_AtomRelease(atom);
  if (!job) return nullptr;
  // A job without a URL could never be found in the store, so it counts as a failure like a body
  // that can't be written.
  if (!job->url || Load_WriteWholeBody(job, body, body_length) != LOAD_OK) {
    Load_ReleaseJob(job, 1);
    return nullptr;
  }
  job->response->type_id = type;
  job->flags |= JOB_TYPE_KNOWN | JOB_COMPLETE;
  job->state = JOB_STATE_NO_NETWORK;
  return job;
}

void Load_InitMemoryStoreClass(ContentGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                               SchemeHandler* group_handler) {
  Load_InitGroupClass(klass, loader, group_handler);
  // These fields are set after Load_InitGroupClass so that its setup can't overwrite them.
  klass->kind = kGroupKindMemoryStore;
  klass->pool = pool;
  klass->find_job = StoreFindJob;
  klass->destroy = StoreDestroy;
}

void Load_FiniMemoryStoreClass(ContentGroupClass*) {}

MemoryStore* Load_NewMemoryStore(const ContentGroupClass* klass) {
  auto* s = Load_NewRecord<MemoryStore>();
  if (!s) return nullptr;
  Load_InitGroup(&s->base, klass);
  if (!Load_InitJobTable(&s->base)) {
    // The record is freed directly, since StoreDestroy would free a job table that was never set
    // up.
    Load_FreeRecord(s);
    return nullptr;
  }
  return s;
}

CellRef Load_MemoryStoreAdd(MemoryStore* s, const char* url, int32_t url_length, int32_t type,
                            const char* body, int32_t body_length, CellRef replace) {
  // The limit applies to new entries only: with 4096 held, a call with replace 0 returns 0, while
  // replacing an existing entry still goes ahead.
  if (replace ? !IsEntry(s, replace) : s->base.table.first_count >= kMemoryStoreMaxEntries)
    return 0;
  LoadJob* job = Load_NewCompleteJob(s->base.klass->loader, url, url_length, type, body, body_length);
  if (!job) return 0;
  // On success the entry takes over the job's one reference, so only the failure path releases it.
  // Adding first also leaves the old entry untouched if this fails.
  CellRef entry = Load_AddJobTableEntry(&s->base, &job, int32_t(sizeof job), 0);
  if (!entry) {
    Load_ReleaseJob(job, 1);
    return 0;
  }
  if (!replace) return entry;
  // The new entry's job moves into the old entry, whose handles keep the
  // job they had.
  Load_ReplaceJobTableEntry(&s->base, entry, replace);
  return replace;
}

void Load_SetStoreCurrentEntry(MemoryStore* s, CellRef entry) { s->current_entry = entry; }

int32_t Load_GetStoreEntryCount(const MemoryStore* s) { return s->base.table.first_count; }

CellRef Load_FindStoreEntry(MemoryStore* s, const char* url, int32_t length) {
  StrAtom atom = Str_AtomFromBytes(url, length);
  if (!atom) return 0;
  CellRef entry = FindByAtom(s, atom);
  Str_AtomRelease(atom);
  return entry;
}

StrAtom Load_GetStoreEntryUrl(MemoryStore* s, CellRef entry) {
  LoadJob* job = EntryJob(s, entry);
  return job && job->url ? Str_AtomAddRef(job->url) : nullptr;
}

int32_t Load_SetStoreEntryType(MemoryStore* s, CellRef entry, int32_t type, int set) {
  LoadJob* job = EntryJob(s, entry);
  if (!job) return -1;
  if (set) job->response->type_id = type;
  return job->response->type_id;
}

void Load_ReleaseMemoryStore(MemoryStore* s) {
  if (s) Load_ReleaseGroup(&s->base);
}

int32_t Load_OpenStoreEntry(MemoryStore* s, const char* url, int32_t length, CellRef entry,
                            LoadHandle* out) {
  *out = nullptr;
  // A URL overrides the id passed in: if it isn't found, entry becomes 0 and the open fails, even
  // if the id was valid.
  if (url) entry = Load_FindStoreEntry(s, url, length);
  if (!EntryJob(s, entry)) return LOAD_ERR_NOT_FOUND;
  CellRef saved = s->current_entry;
  // With no request to carry the choice, current_entry is lent to StoreFindJob for this call and
  // then restored, whatever the result.
  s->current_entry = entry;
  int32_t result = Load_StartInGroup(&s->base, nullptr, 0, out);
  s->current_entry = saved;
  return result;
}
