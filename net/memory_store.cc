#include "net/memory_store.h"

#include <cstring>
#include <new>

#include "net/url.h"

namespace {

constexpr int32_t kEntryGrowth = 8;

bool SameUrl(StrAtom a, StrAtom b) { return a && b && Url_Equal(a, b, URL_PART_ALL); }

int32_t FindByAtom(const MemoryStore* s, StrAtom url) {
  for (int32_t i = 0; i < s->count; i++)
    if (s->entries[i] && SameUrl(s->entries[i]->url, url)) return i + 1;
  return 0;
}

int32_t StoreFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  auto* s = reinterpret_cast<MemoryStore*>(group);
  int32_t entry = 0;
  if (request) {
    entry = FindByAtom(s, Load_RequestUrl(request));
  } else {
    entry = s->current_entry;
    for (int32_t i = 0; entry == 0 && i < s->count; i++)
      if (s->entries[i]) entry = i + 1;
  }
  if (entry <= 0 || entry > s->count || !s->entries[entry - 1]) return LOAD_ERR_NOT_FOUND;
  *out = s->entries[entry - 1];
  Load_RetainJob(*out);
  return LOAD_OK;
}

void StoreDestroy(ContentGroup* group) {
  auto* s = reinterpret_cast<MemoryStore*>(group);
  for (int32_t i = 0; i < s->count; i++)
    if (s->entries[i]) Load_ReleaseJob(s->entries[i], 1);
  delete[] s->entries;
  delete s;
}

// A complete in-memory document, or null (nothing left behind).
LoadJob* FillJob(LoaderContext* loader, const char* url, int32_t url_length, int32_t type,
                 const char* body, int32_t body_length) {
  StrAtom atom = Str_AtomFromBytes(url, url_length);
  if (!atom) return nullptr;
  LoadJob* job = Load_NewDetachedJob(loader, atom, LOAD_CACHE_NETWORK);
  Str_AtomRelease(atom);
  if (!job) return nullptr;
  if (!job->url || Load_WriteWholeBody(job, body, body_length) != LOAD_OK) {
    Load_ReleaseJob(job, 1);
    return nullptr;
  }
  job->response->type_id = type;
  job->flags |= JOB_TYPE_KNOWN | JOB_COMPLETE;
  job->state = JOB_STATE_NO_NETWORK;
  return job;
}

}  // namespace

void Load_InitMemoryStoreClass(ContentGroupClass* klass, LoaderContext* loader) {
  Load_InitGroupClass(klass, loader, nullptr);
  klass->kind = kGroupKindMemoryStore;
  klass->find_job = StoreFindJob;
  klass->destroy = StoreDestroy;
}

MemoryStore* Load_NewMemoryStore(const ContentGroupClass* klass) {
  auto* s = new (std::nothrow) MemoryStore{};
  if (!s) return nullptr;
  s->base.klass = klass;
  s->base.ref_count = 1;
  return s;
}

int32_t Load_MemoryStoreAdd(MemoryStore* s, const char* url, int32_t url_length, int32_t type,
                            const char* body, int32_t body_length, int32_t replace) {
  if (replace < 0 || replace > s->count) return 0;
  if (replace == 0 && s->count >= kMemoryStoreMaxEntries) return 0;
  if (replace == 0 && s->count == s->capacity) {
    int32_t capacity = s->capacity + kEntryGrowth;
    auto** grown = new (std::nothrow) LoadJob*[capacity];
    if (!grown) return 0;
    if (s->count) std::memcpy(grown, s->entries, sizeof(LoadJob*) * s->count);
    delete[] s->entries;
    s->entries = grown;
    s->capacity = capacity;
  }
  LoadJob* job = FillJob(s->base.klass->loader, url, url_length, type, body, body_length);
  if (!job) return 0;
  if (replace) {
    if (s->entries[replace - 1]) Load_ReleaseJob(s->entries[replace - 1], 1);
    s->entries[replace - 1] = job;
    return replace;
  }
  s->entries[s->count++] = job;
  return s->count;
}

void Load_SetStoreCurrentEntry(MemoryStore* s, int32_t entry) { s->current_entry = entry; }

int32_t Load_GetStoreEntryCount(const MemoryStore* s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s->count; i++)
    if (s->entries[i]) n++;
  return n;
}

int32_t Load_FindStoreEntry(const MemoryStore* s, const char* url, int32_t length) {
  StrAtom atom = Str_AtomFromBytes(url, length);
  if (!atom) return 0;
  int32_t entry = FindByAtom(s, atom);
  Str_AtomRelease(atom);
  return entry;
}

namespace {

LoadJob* EntryJob(const MemoryStore* s, int32_t entry) {
  return entry > 0 && entry <= s->count ? s->entries[entry - 1] : nullptr;
}

}  // namespace

StrAtom Load_GetStoreEntryUrl(const MemoryStore* s, int32_t entry) {
  LoadJob* job = EntryJob(s, entry);
  return job && job->url ? Str_AtomAddRef(job->url) : nullptr;
}

int32_t Load_SetStoreEntryType(MemoryStore* s, int32_t entry, int32_t type, int set) {
  LoadJob* job = EntryJob(s, entry);
  if (!job) return -1;
  if (set) job->response->type_id = type;
  return job->response->type_id;
}

void Load_ReleaseMemoryStore(MemoryStore* s) {
  if (s) Load_ReleaseGroup(&s->base);
}

void Load_FiniMemoryStoreClass(ContentGroupClass*) {}

int32_t Load_OpenStoreEntry(MemoryStore* s, const char* url, int32_t length, int32_t entry,
                            LoadHandle* out) {
  *out = nullptr;
  if (url) entry = Load_FindStoreEntry(s, url, length);
  if (!EntryJob(s, entry)) return LOAD_ERR_NOT_FOUND;
  int32_t saved = s->current_entry;
  s->current_entry = entry;
  int32_t result = Load_StartInGroup(&s->base, nullptr, out);
  s->current_entry = saved;
  return result;
}
