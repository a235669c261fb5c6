// The page collector: records of saved resources, their page chains, the
// store policy and serving a stored copy from its archive file.
#include "offline/archive/page_collector.h"

#include <cstring>
#include <new>

#include "engine/document_hooks.h"
#include "engine/instance.h"
#include "net/http_headers.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "port/files.h"

namespace {

// Null stands for an absent text, so callers pass etag and last_modified fields without testing
// them.
void FreeText(StrBuf text) {
  if (text) Mem_FreeBuffer(text);
}

// Returns the bucket's head by reference so that insertion and removal can relink it in place. The
// mask reaches the whole table only while PCOLLECTOR_BUCKETS is a power of two.
CollectorUrl*& Bucket(PageCollector* c, StrAtom url) {
  return c->buckets[Str_AtomHash(url) & (PCOLLECTOR_BUCKETS - 1)];
}

// URLs are compared as atoms, by identity and not by text, so the caller must pass an interned
// atom.
CollectorUrl* FindUrl(PageCollector* c, StrAtom url) {
  if (!url) return nullptr;
  for (CollectorUrl* u = Bucket(c, url); u; u = u->hash_next)
    if (u->url == url) return u;
  return nullptr;
}

CollectorUrl* FindOrMakeUrl(PageCollector* c, StrAtom url) {
  if (CollectorUrl* u = FindUrl(c, url)) return u;
  auto* u = static_cast<CollectorUrl*>(Mem_AllocZeroed(int32_t(sizeof(CollectorUrl))));
  if (!u) return nullptr;
  // The node holds its own reference to the atom; RemoveUrl gives it back.
  u->url = Str_AtomAddRef(url);
  CollectorUrl*& bucket = Bucket(c, url);
  u->hash_next = bucket;
  bucket = u;
  // New nodes go to the tail of the overall list but to the head of their bucket, so walks from
  // c->first meet URLs in the order they were first stored.
  u->previous = c->last;
  if (c->last) c->last->next = u; else c->first = u;
  c->last = u;
  return u;
}

// Frees the node but not its records: the record list must be empty by now, as DeleteRecord and
// Arch_ClearCollector see to.
void RemoveUrl(PageCollector* c, CollectorUrl* u) {
  // The bucket is singly linked, so the walk keeps the address of the link itself; removing the
  // head then needs no special case. It has to run before the atom is released below, because
  // Bucket hashes u->url.
  for (CollectorUrl** link = &Bucket(c, u->url); *link; link = &(*link)->hash_next) {
    if (*link == u) {
      *link = u->hash_next;
      break;
    }
  }
  if (u->previous) u->previous->next = u->next; else c->first = u->next;
  if (u->next) u->next->previous = u->previous; else c->last = u->previous;
  Str_AtomRelease(u->url);
  Mem_Free(u);
}

// Takes a record out of its URL's list.
void DetachFromUrl(StoredCopy* r) {
  // A record without an owner is in no list, and there is nothing to undo.
  CollectorUrl* u = r->owner;
  if (!u) return;
  for (StoredCopy** link = &u->first; *link; link = &(*link)->sibling) {
    if (*link == r) {
      *link = r->sibling;
      break;
    }
  }
  r->owner = nullptr;
  r->sibling = nullptr;
}

// Joins the two neighbours to each other, but changes a neighbour only if it still points back at
// r. Arch_CollectorPutRecord may have put another record behind the same predecessor, and that
// newer link must survive: after A-B and then A-C, unlinking B leaves A->next at C.
void UnlinkChain(StoredCopy* r) {
  if (r->previous && r->previous->next == r) r->previous->next = r->next;
  if (r->next && r->next->previous == r) r->next->previous = r->previous;
  r->previous = r->next = nullptr;
}

// Frees a record and, when its URL is left without records, the URL node.
void DeleteRecord(PageCollector* c, StoredCopy* r) {
  // The chain being built falls back to the predecessor, so that c->current does not point at
  // freed memory.
  if (c->current == r) c->current = r->previous;
  // The owner is read first because DetachFromUrl clears it, and it is needed below to see whether
  // the URL has become empty.
  CollectorUrl* u = r->owner;
  DetachFromUrl(r);
  Arch_ClearStoredCopy(c, r, 1);
  Mem_Free(r);
  if (u && !u->first) RemoveUrl(c, u);
}

bool IsAlias(const StoredCopy* r) { return (r->flags & PCOPY_ALIASES) != 0; }

// The real record an alias copy was made from, walking back over alias
// copies; a chain start reached on alias copies counts as the first.
const StoredCopy* RealRecord(const StoredCopy* r) {
  // For a chain P, A1, A2 in which A1 and A2 are alias copies, starting from A2 gives P. The walk
  // follows only previous, so it also works on an image copied out of the store.
  const StoredCopy* x = r;
  while (IsAlias(x) && x->previous) x = x->previous;
  return x;
}

bool IsChainFirst(const StoredCopy* x) { return !x->previous; }

// Whether a record is left out of a search without the any-copy flag: the
// address a redirect came from stands for the page only when the page is
// the chain's main document.
bool PassedOver(const StoredCopy* r) {
  // In a chain P, R where R is a requested-alias copy of P, P is the first record, so R is passed
  // over and P is kept. In a chain H, P, R it is the reverse: P is not first, so P is passed over
  // and R is kept. Arch_ServeStoredCopy applies the same split when it picks the resource.
  const StoredCopy* x = RealRecord(r);
  const bool first = IsChainFirst(x);
  if (r->flags & PCOPY_ALIAS_REQUESTED) return first;
  // Identifier aliases may stand between the page and its requested alias, so they are stepped
  // over before the test.
  const StoredCopy* after = x->next;
  while (after && (after->flags & PCOPY_ALIAS_IDENTIFIER)) after = after->next;
  return after && (after->flags & PCOPY_ALIAS_REQUESTED) && !first;
}

// A zero date is what a cleared record holds, and it counts as no date at all.
bool DateAfterZero(const TimeValue& t) { return t.days > 0 || (t.days == 0 && t.milliseconds > 0); }

// Strict: equal times are not later, which settles ties in Arch_FindStoredCopy and
// Arch_StorePolicy.
bool Later(const TimeValue& a, const TimeValue& b) {
  return a.days > b.days || (a.days == b.days && a.milliseconds > b.milliseconds);
}

// Gives the first match in list order, which may be any link of its chain; callers walk back to
// the head themselves.
StoredCopy* FindRecordWithFile(PageCollector* c, StrAtom file, bool marked_only) {
  for (CollectorUrl* u = c->first; u; u = u->next)
    for (StoredCopy* r = u->first; r; r = r->sibling)
      if (r->file == file && (!marked_only || (r->flags & PCOPY_MARKED))) return r;
  return nullptr;
}

// The user word is set by Arch_BeginCollectorSave; zero there gives null, which the archive
// callbacks test for.
PageCollector* CollectorOf(ArchiveContext* context) {
  return reinterpret_cast<PageCollector*>(context->user);
}

// ---- The hooks the collector puts in the HTTP handler ----

PageCollector* Self(void* context) { return static_cast<PageCollector*>(context); }

int32_t PolicyHook(void* context, SchemeHandler*, StrAtom url, int32_t method, PostBody* body,
                   uint32_t mode, int32_t flags, int32_t* out_kind) {
  return Arch_StorePolicy(Self(context), url, method, body, mode, flags, out_kind);
}

// Keys of the collector's own kind are answered from its records and other kinds go on to the
// hooks the handler had before. The entry handed back is the record's address, which InfoHook
// casts back.
intptr_t LookupHook(void* context, uint32_t kind, CacheKey* key, int32_t flags, uint32_t* out_kind) {
  PageCollector* c = Self(context);
  if (kind != PCOLLECTOR_KEY_KIND)
    return c->saved.lookup ? c->saved.lookup(c->saved.context, kind, key, flags, out_kind) : 0;
  *out_kind = PCOLLECTOR_KEY_KIND;
  if (key->method != LOAD_METHOD_GET && key->method != -1) return 0;
  return reinterpret_cast<intptr_t>(Arch_FindStoredCopy(c, key->url, flags != 0, nullptr));
}

// The record lends its texts to the metadata (duplicate 0), so they stay valid only as long as the
// record does. The comparison turns the error code into the 1 for success that a hook returns.
int32_t InfoHook(void* context, uint32_t kind, intptr_t entry, CacheMeta* out) {
  PageCollector* c = Self(context);
  if (kind != PCOLLECTOR_KEY_KIND)
    return c->saved.info ? c->saved.info(c->saved.context, kind, entry, out) : 0;
  return Arch_RecordToCacheMeta(reinterpret_cast<StoredCopy*>(entry), out, 0) == 0;
}

// Nothing is freed for the collector's kind, because InfoHook only lent the record's own texts;
// freeing them here would leave the record with dangling pointers.
int32_t ReleaseInfoHook(void* context, uint32_t kind, CacheMeta* meta) {
  PageCollector* c = Self(context);
  if (kind == PCOLLECTOR_KEY_KIND) return PCOLLECTOR_KEY_KIND;
  return c->saved.release_info ? c->saved.release_info(c->saved.context, kind, meta) : 0;
}

// Records carry no use count, so for the collector's kind there is nothing to adjust.
int32_t AdjustUseHook(void* context, uint32_t kind, intptr_t entry, CacheKey* key, int32_t delta,
                      int follow) {
  PageCollector* c = Self(context);
  if (kind == PCOLLECTOR_KEY_KIND) return 0;
  return c->saved.adjust_use ? c->saved.adjust_use(c->saved.context, kind, entry, key, delta, follow)
                             : 0;
}

int32_t LoadHook(void* context, uint32_t kind, CacheKey* key, LoadJob* job, int follow,
                 int revalidated, intptr_t* out_held) {
  PageCollector* c = Self(context);
  if (kind != PCOLLECTOR_KEY_KIND)
    return c->saved.load ? c->saved.load(c->saved.context, kind, key, job, follow, revalidated,
                                         out_held)
                         : LOAD_ERR_NOT_FOUND;
  *out_held = 0;
  if (!c) return LOAD_ERR_NOT_FOUND;
  int any_copy = follow;
  // Arch_StorePolicy accepts a copy saved in a store mode from an any-copy search. The same
  // widening is needed here, or the policy could decide on one record and the load find a
  // different one or none.
  if (!revalidated && (c->mode & PCOLLECTOR_MODE_STORE)) {
    StoredCopy* r = Arch_FindStoredCopy(c, key->url, 1, nullptr);
    if (r && (r->flags & PCOPY_SAVED_IN_STORE_MODE)) any_copy = 1;
  }
  const int32_t result = Arch_ServeStoredCopy(c, job->loader, key->url, job, any_copy);
  // The URL is looked up again because serving may have dropped chains whose file was gone. The
  // flag reaches later decisions through Arch_RecordToCacheMeta, where it lets LOAD_CACHE_NORMAL
  // serve without asking the server, unless an earlier rule decides first.
  if (result == 0 && revalidated) {
    if (CollectorUrl* u = FindUrl(c, key->url))
      if (u->first) u->first->flags |= PCOPY_CONFIRMED;
    job->response->flags |= CACHE_RESP_CONFIRMED;
  }
  return result;
}

int32_t RemoveHook(void* context, uint32_t kind, CacheKey* key) {
  PageCollector* c = Self(context);
  if (kind == PCOLLECTOR_KEY_KIND) return -1;  // the page store is never emptied through the cache
  return c->saved.remove ? c->saved.remove(c->saved.context, kind, key) : 0;
}

// In normal mode the handler gets its former hooks back, so the collector is out of the path
// entirely. Without a handler the mode is just remembered, and Arch_SetCollectorSettings applies
// it later.
void InstallHooks(PageCollector* c) {
  if (!c->handler) return;
  c->handler->hooks = c->mode == PCOLLECTOR_MODE_NORMAL ? c->saved : c->own;
}

}  // namespace

// ---- Life ----

int Arch_InitPageCollector(PageCollector* c, ArchiveClass* archives) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->archives = archives;
  c->mode = PCOLLECTOR_MODE_NORMAL;
  // The hooks carry c as their context, so the collector must stay at this address while they are
  // installed.
  c->own = HttpCacheHooks{c,         PolicyHook,    LookupHook, InfoHook, ReleaseInfoHook,
                          AdjustUseHook, LoadHook, RemoveHook};
  Arch_InitArchiveContext(&c->reading, archives);
  return 1;
}

void Arch_TermPageCollector(PageCollector* c) {
  // The saved hooks go back only if the collector's are still in place; hooks that someone else
  // installed since then are left alone. The handler must still exist at this point.
  if (c->handler && c->handler->hooks.context == c) c->handler->hooks = c->saved;
  Arch_ClearCollector(c);
  Arch_FreeArchiveContext(&c->reading);
  c->handler = nullptr;
}

// The handler's hooks are saved before InstallHooks replaces them. The collector's own hooks must
// not be installed at the time of the call: they would be saved as the former ones, and forwarding
// a foreign kind would then call itself without end.
void Arch_SetCollectorSettings(PageCollector* c, HttpSchemeHandler* handler) {
  c->handler = handler;
  if (handler) c->saved = handler->hooks;
  InstallHooks(c);
}

void Arch_SetCollectorJobCallback(PageCollector* c, LoaderContext*, LoadJobHook* record) {
  // Arch_CollectorJobHook reads the collector back from this word.
  record->word = reinterpret_cast<intptr_t>(c);
  record->start = Arch_CollectorJobHook;
}

void Arch_SetCollectorMode(PageCollector* c, int32_t mode) {
  // The test joins the old and the new mode, so the marks go both on entering and on leaving a
  // store mode. PCOPY_SAVED_IN_STORE_MODE thus refers to the present store session and not to an
  // earlier one.
  if ((c->mode | mode) & PCOLLECTOR_MODE_STORE) {
    for (CollectorUrl* u = c->first; u; u = u->next)
      for (StoredCopy* r = u->first; r; r = r->sibling) r->flags &= ~PCOPY_SAVED_IN_STORE_MODE;
  }
  c->mode = mode;
  InstallHooks(c);
}

void Arch_ClearCollector(PageCollector* c) {
  // Cleared first, since the record it points at is about to be freed.
  c->current = nullptr;
  while (c->first) {
    CollectorUrl* u = c->first;
    while (u->first) {
      StoredCopy* r = u->first;
      // The list head moves on before the record is freed, as the sibling link lies inside it.
      u->first = r->sibling;
      r->owner = nullptr;
      // With both links null, UnlinkChain inside Arch_ClearStoredCopy has no neighbour to touch;
      // some neighbours may already be freed.
      r->previous = r->next = nullptr;  // the whole chain goes
      Arch_ClearStoredCopy(c, r, 1);
      Mem_Free(r);
    }
    // Takes the node off c->first, which is what moves the outer loop forward.
    RemoveUrl(c, u);
  }
}

// ---- Records ----

void Arch_ClearStoredCopy(PageCollector*, StoredCopy* r, int release) {
  // With release set, the record gives up its file reference, its chain place and its texts.
  // Without it nothing is released, so the call can prepare a fresh local image whose fields hold
  // no references yet.
  if (release) {
    if (r->file) Str_AtomRelease(r->file);
    UnlinkChain(r);
    FreeText(r->etag);
    FreeText(r->last_modified);
  }
  // The list links are put back only when release is 0. A caller that releases must already have
  // detached the record, or the URL's list would be cut off after it.
  CollectorUrl* owner = r->owner;
  StoredCopy* sibling = r->sibling;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->format = ARCH_FORMAT_CURRENT_VERSION;
  // Here -1 means not known; ReadRange takes a negative start as the beginning of the file.
  r->start = r->end = -1;
  r->status = r->length = -1;
  if (!release) {
    r->owner = owner;
    r->sibling = sibling;
  }
}

// The atom is lent without a new reference. A record outside a list has no URL.
StrAtom Arch_StoredCopyUrl(const StoredCopy* r) { return r && r->owner ? r->owner->url : nullptr; }

// Picks the newest dated copy that is not passed over. The strict comparison keeps the earlier
// list entry on a tie, and new records are put at the head: for days 12, 12 and 10 in list order,
// the first 12 wins.
StoredCopy* Arch_FindStoredCopy(PageCollector* c, StrAtom url, int any_copy, StoredCopy* image) {
  CollectorUrl* u = FindUrl(c, url);
  if (!u || !u->first) return nullptr;
  StoredCopy* best = nullptr;
  for (StoredCopy* r = u->first; r; r = r->sibling) {
    if (!any_copy && PassedOver(r)) continue;
    if (!DateAfterZero(r->date)) continue;
    if (!best || Later(r->date, best->date)) best = r;
  }
  // When no record qualifies, because they are undated or passed over, the head of the list is
  // still better than reporting the URL as not stored.
  if (!best) best = u->first;
  // The image is a shallow copy: its file and texts still belong to the record. Its previous link
  // stays, because RealRecord and IsChainFirst need it to judge the image's place in the chain.
  if (image) {
    *image = *best;
    image->next = nullptr;
    image->owner = nullptr;
    image->sibling = nullptr;
  }
  return best;
}

StoredCopy* Arch_CollectorPutRecord(PageCollector* c, StrAtom url, const StoredCopy* image,
                                    int take_date) {
  CollectorUrl* u = FindOrMakeUrl(c, url);
  if (!u) return nullptr;
  StoredCopy* r = nullptr;
  // The same file, group, format and byte range under one URL mean the same stored copy, which is
  // updated in place instead of being added twice.
  for (StoredCopy* s = u->first; s; s = s->sibling) {
    if (s->file == image->file && s->group == image->group && s->format == image->format &&
        s->start == image->start && s->end == image->end) {
      r = s;
      break;
    }
  }
  // The record gets texts of its own. An image made by Arch_CollectorAlias shares its source
  // record's buffers, and without the copies both records would free the same ones.
  StrBuf etag = image->etag ? Str_BufDuplicate(image->etag) : nullptr;
  StrBuf modified = image->last_modified ? Str_BufDuplicate(image->last_modified) : nullptr;
  const bool texts_ok = (!image->etag || etag) && (!image->last_modified || modified);
  if (r && texts_ok) {
    const TimeValue date = take_date ? image->date : r->date;
    // A record stored again right behind itself keeps its old neighbour.
    StoredCopy* previous = image->previous == r ? r->previous : image->previous;
    // The record leaves its former chain before it joins the new one, so the old neighbours are
    // closed up around it.
    UnlinkChain(r);
    if (c->current == r) c->current = nullptr;
    FreeText(r->etag);
    FreeText(r->last_modified);
    // Taking the image's flags also drops an old PCOPY_MARKED, so a record stored again no longer
    // counts as a leftover of the previous file contents.
    r->flags = image->flags;
    r->format = image->format;
    r->previous = previous;
    r->next = nullptr;
    r->start = image->start;
    r->end = image->end;
    r->date = date;
    r->expiry = image->expiry;
    r->status = image->status;
    r->length = image->length;
    r->etag = etag;
    r->last_modified = modified;
  } else {
    if (texts_ok) r = static_cast<StoredCopy*>(Mem_AllocZeroed(int32_t(sizeof(StoredCopy))));
    if (!r) {
      FreeText(etag);
      FreeText(modified);
      // A node with no records at this point was made by this very call, and an empty URL node
      // must not stay in the store.
      if (!u->first) RemoveUrl(c, u);
      return nullptr;
    }
    *r = *image;
    // One file reference per record, matching the one that Arch_ClearStoredCopy releases.
    r->file = image->file ? Str_AtomAddRef(image->file) : nullptr;
    r->next = nullptr;
    r->etag = etag;
    r->last_modified = modified;
    r->owner = u;
    r->sibling = u->first;
    u->first = r;
  }
  // The image supplies only the backward link; this adds the forward one that marking and deleting
  // a chain depend on.
  if (r->previous) r->previous->next = r;
  if (c->mode & PCOLLECTOR_MODE_STORE) r->flags |= PCOPY_SAVED_IN_STORE_MODE;
  return r;
}

// Mode 0 marks a chain, 2 unmarks it and 1 deletes it. Deleting looks for marked records only, so
// pages of the same file stored after the marking are not what it finds. One call handles one
// chain.
void Arch_CollectorMarkFile(PageCollector* c, StrAtom file, int32_t mode) {
  if (!file) return;
  StoredCopy* found = FindRecordWithFile(c, file, mode == 1);
  if (!found) return;
  // The match may lie in the middle of a chain, so the walk starts again from its head.
  StoredCopy* head = found;
  while (head->previous) head = head->previous;
  for (StoredCopy* r = head; r;) {
    // Read in advance, because DeleteRecord frees r.
    StoredCopy* next = r->next;
    if (mode == 0) r->flags |= PCOPY_MARKED;
    else if (mode == 2) r->flags &= ~PCOPY_MARKED;
    else DeleteRecord(c, r);
    r = next;
  }
}

// Marking first is what lets the delete mode find the chain.
void Arch_CollectorDropFile(PageCollector* c, StrAtom file) {
  Arch_CollectorMarkFile(c, file, 0);
  Arch_CollectorMarkFile(c, file, 1);
}

// Answers 1 even when the store has no page of that file; 0 means that the atom could not be made.
int Arch_DropCollectorFilePage(PageCollector* c, const char* path, int32_t length) {
  StrAtom file = Str_AtomFromBytes(path, length);
  if (!file) return 0;
  Arch_CollectorDropFile(c, file);
  Str_AtomRelease(file);
  return 1;
}

int Arch_SetCollectorFileGroup(PageCollector* c, const char* path, int32_t length, uint32_t group) {
  StrAtom file = Str_AtomFromBytes(path, length);
  if (!file) return 0;
  StoredCopy* found = nullptr;
  for (CollectorUrl* u = c->first; u && !found; u = u->next)
    for (StoredCopy* r = u->first; r && !found; r = r->sibling)
      if (r->file == file && !(r->flags & PCOPY_MARKED)) found = r;
  // The atom served only for comparison, so it can go before the result is looked at.
  Str_AtomRelease(file);
  if (!found) return 0;
  while (found->previous) found = found->previous;
  // The group is set on the whole chain, alias copies included.
  for (StoredCopy* r = found; r; r = r->next) r->group = group;
  return 1;
}

StrAtom Arch_CollectorFilePageUrl(PageCollector* c, const char* path, int32_t length) {
  StrAtom file = Str_AtomFromBytes(path, length);
  if (!file) return nullptr;
  StoredCopy* found = nullptr;
  for (CollectorUrl* u = c->first; u && !found; u = u->next)
    for (StoredCopy* r = u->first; r && !found; r = r->sibling)
      if (r->file == file && !(r->flags & PCOPY_MARKED)) found = r;
  Str_AtomRelease(file);
  if (!found) return nullptr;
  while (found->previous) found = found->previous;
  // The chain's head is its main document, so its URL stands for the page. The atom is lent, not
  // referenced.
  return Arch_StoredCopyUrl(found);
}

// With duplicate 0 the texts are lent and must not be freed through the metadata; with 1 they are
// copies that the caller frees with Load_FreeCacheMeta.
int32_t Arch_RecordToCacheMeta(const StoredCopy* r, CacheMeta* meta, int duplicate) {
  Load_InitCacheMeta(meta);
  if (r->flags & PCOPY_INCOMPLETE) meta->flags |= CACHE_RESP_INCOMPLETE;
  if (r->flags & PCOPY_CONFIRMED) meta->flags |= CACHE_RESP_CONFIRMED;
  if (r->flags & PCOPY_NO_CACHE) meta->flags |= RESP_NO_CACHE;
  if (r->flags & PCOPY_NO_STORE) meta->flags |= RESP_NO_STORE;
  // A known expiry time takes precedence over the must-revalidate flag when both are set.
  if (r->flags & PCOPY_HAS_EXPIRY) {
    meta->expiry_kind = CACHE_EXPIRY_KNOWN;
    meta->expiry = r->expiry;
  } else if (r->flags & PCOPY_MUST_REVALIDATE) {
    meta->expiry_kind = CACHE_EXPIRY_REVALIDATE;
  }
  meta->date = r->date;
  meta->total_length = r->length;
  meta->content_length = -1;
  if (!duplicate) {
    meta->etag = r->etag;
    meta->last_modified = r->last_modified;
    return 0;
  }
  meta->etag = r->etag ? Str_BufDuplicate(r->etag) : nullptr;
  meta->last_modified = r->last_modified ? Str_BufDuplicate(r->last_modified) : nullptr;
  // One text may have been copied before the other failed, so the metadata is freed as a whole.
  if ((r->etag && !meta->etag) || (r->last_modified && !meta->last_modified)) {
    Load_FreeCacheMeta(meta);
    return LOAD_ERR_NO_MEMORY;
  }
  return 0;
}

// ---- Writing archives ----

int Arch_BeginCollectorSave(PageCollector* c, ArchiveContext* context, const char* path,
                            int32_t length) {
  context->on_file = Arch_CollectorFileChanged;
  context->on_resource = Arch_CollectorResourceDone;
  context->on_alias = Arch_CollectorAlias;
  context->index_only = 1;
  // CollectorOf reads this word in the callbacks, so it is set before Arch_SetArchiveFile can
  // cause one to run.
  context->user = reinterpret_cast<intptr_t>(c);
  return Arch_SetArchiveFile(context, path, length);
}

int Arch_CollectorResourceDone(ArchiveContext* context, ArchiveResource* resource) {
  PageCollector* c = CollectorOf(context);
  if (!c) return 0;
  // A null resource ends the page: the next resource gets no predecessor and so starts a new
  // chain.
  if (!resource) {
    c->current = nullptr;
    return 0;
  }
  if (!resource->url || !context->file) return 0;
  StoredCopy image;
  // Release is 0 because the local image owns nothing yet. That variant preserves the list links,
  // so they are set to null by hand afterwards.
  Arch_ClearStoredCopy(c, &image, 0);
  image.owner = nullptr;
  image.sibling = nullptr;
  if (resource->flags & ARCH_FLAG_INCOMPLETE) image.flags |= PCOPY_INCOMPLETE;
  if (resource->flags & ARCH_FLAG_NO_CACHE) image.flags |= PCOPY_NO_CACHE;
  if (resource->flags & ARCH_FLAG_NO_STORE) image.flags |= PCOPY_NO_STORE;
  if (resource->expiry_kind == CACHE_EXPIRY_KNOWN) {
    image.flags |= PCOPY_HAS_EXPIRY;
    image.expiry = resource->expiry;
  } else if (resource->expiry_kind == CACHE_EXPIRY_REVALIDATE) {
    image.flags |= PCOPY_MUST_REVALIDATE;
  }
  image.file = context->file;
  image.format = context->format;
  // Linking to the last stored record is what makes the resources of one page a chain, in the
  // order they are reported.
  image.previous = c->current;
  image.start = int32_t(context->resource_start);
  image.end = int32_t(context->resource_end);
  if ((context->format & 0xFFFF) == ARCH_FORMAT_MHT && context->count == 1) {
    // A single-part message keeps its type in the message header: the copy
    // is the whole file.
    image.start = 0;
    image.end = PCOPY_TO_END;
  }
  image.date = resource->date;
  int32_t offset = 0, span = 0;
  image.status = resource->header_block ? Http_ParseStatusLine(resource->header_block, &offset, &span)
                                        : -1;
  image.length = resource->body_length;
  CacheMeta meta;
  Load_InitCacheMeta(&meta);
  if (resource->header_block) {
    const TimeValue now{};
    const int32_t max_age = c->handler ? c->handler->default_max_age : -1;
    if (Load_ExtractCacheMeta(&meta, resource->header_block, &now, max_age) != 0) return -6;
  }
  image.etag = meta.etag;
  image.last_modified = meta.last_modified;
  StoredCopy* r = Arch_CollectorPutRecord(c, resource->url, &image, 1);
  // Safe to free here, as Arch_CollectorPutRecord has made its own copies of the texts.
  Load_FreeCacheMeta(&meta);
  if (!r) return -6;
  c->current = r;
  return 0;
}

int Arch_CollectorAlias(ArchiveContext* context, StrAtom url, StrAtom alias, int32_t kind) {
  PageCollector* c = CollectorOf(context);
  if (!c || !url || !alias || url == alias || !c->current) return 0;
  StoredCopy* source = c->current;
  while (source && Arch_StoredCopyUrl(source) != url) source = source->previous;
  if (!source) return 0;
  // The alias is a second record for the same bytes: file, range and metadata are the source's,
  // while the flag tells RealRecord to walk past it.
  StoredCopy image = *source;
  image.flags |= kind == ARCH_ALIAS_REQUESTED ? PCOPY_ALIAS_REQUESTED : PCOPY_ALIAS_IDENTIFIER;
  // It goes behind the newest record and not behind its source, so the chain stays a single line.
  image.previous = c->current;
  image.next = nullptr;
  image.owner = nullptr;
  image.sibling = nullptr;
  StoredCopy* r = Arch_CollectorPutRecord(c, alias, &image, 1);
  if (!r) return -6;
  c->current = r;
  return 0;
}

// When a file is opened its stored pages are marked, and when it is left the chain still marked is
// deleted, so pages from the earlier contents go once the new ones are recorded. The old file is
// handled first: if both names are equal, the other order would mark the pages just stored and
// delete them at once.
int Arch_CollectorFileChanged(ArchiveContext* context, StrAtom old_file, StrAtom new_file) {
  PageCollector* c = CollectorOf(context);
  if (!c) return 1;
  c->current = nullptr;
  if (old_file) Arch_CollectorMarkFile(c, old_file, 1);
  if (new_file) Arch_CollectorMarkFile(c, new_file, 0);
  return 1;
}

// ---- Serving ----

namespace {

// Reads the record's range of its file into the collector's reading
// context. 0 read, 1 the file cannot be opened, else the reader's error.
int32_t ReadRange(PageCollector* c, const StoredCopy& image) {
  PortFile file = Port_FileOpen(Str_AtomText(image.file), PORT_FILE_READ | PORT_FILE_OPEN);
  if (file == PORT_INVALID_FILE) return 1;
  char* buffer = static_cast<char*>(Mem_Alloc(PCOLLECTOR_READ_CHUNK));
  if (!buffer) {
    Port_FileClose(file);
    return LOAD_ERR_NO_MEMORY;
  }
  ArchiveContext* context = &c->reading;
  Arch_InitArchiveContext(context, c->archives);
  // A range's start is also the stream offset, so the reader counts positions from the start of
  // the file and not of the range.
  const int32_t start = image.start < 0 ? 0 : image.start;
  context->stream_offset = start;
  int32_t result = 0;
  // A snapshot range that starts past 0 skips whatever precedes the resources, so the reading
  // context is set up by hand as if that part had been read.
  if (start != 0 && (image.format & 0xFFFF) == ARCH_FORMAT_SNAPSHOT) {
    // One resource, read from its header on.
    context->format = image.format;
    context->count = 1;
    if (!Arch_BeginResources(context)) result = LOAD_ERR_NO_MEMORY;
  }
  if (result == 0 && Port_FileSeek(file, start, PORT_SEEK_SET) != uint32_t(start)) result = -1;
  // With start 100 and end 350, 250 bytes may be read. An end before the start is treated like
  // PCOPY_TO_END: the file's own end stops the reading.
  int64_t left = image.end == PCOPY_TO_END || image.end < start ? INT64_MAX
                                                                : int64_t(image.end) - start;
  int32_t fill = 0;
  bool at_end = false;
  while (result == 0) {
    if (!at_end && fill < PCOLLECTOR_READ_CHUNK) {
      // Bounded by both the rest of the range and the free room: with 300 bytes left and 100 free
      // it asks for 100.
      const int32_t want =
          int32_t(left < PCOLLECTOR_READ_CHUNK - fill ? left : PCOLLECTOR_READ_CHUNK - fill);
      const int32_t got = want > 0 ? Port_FileRead(file, buffer + fill, want) : 0;
      if (got < 0) {
        result = -1;
        break;
      }
      fill += got;
      left -= got;
      // Set when the file ends or the range is used up, so no byte beyond the range reaches the
      // reader.
      at_end = got == 0 || left <= 0;
    }
    if (fill == 0 && at_end) {
      // The end of the range: the reader finishes or says what is wrong.
      result = Arch_ReadArchive(context, image.format, buffer, 0);
      // A request for more data at the end means a truncated archive and becomes -1. A positive
      // result does too, since 1 is reserved for a file that cannot be opened and would make
      // Arch_ServeStoredCopy drop the page.
      if (result != 0) result = result < 0 && result != ARCH_ERR_MORE ? result : -1;
      break;
    }
    const int32_t used = Arch_ReadArchive(context, image.format, buffer, fill);
    // The reader has an incomplete unit. It keeps its place in the buffer while the next pass
    // appends more bytes behind it.
    if (used == ARCH_ERR_MORE) {
      if (at_end) {
        result = Arch_ReadArchive(context, image.format, buffer, 0);
        if (result != 0) result = result < 0 && result != ARCH_ERR_MORE ? result : -1;
        break;
      }
      if (fill == PCOLLECTOR_READ_CHUNK) result = -1;  // a unit larger than the buffer
      continue;
    }
    if (used <= 0) {
      result = used;  // finished, or the reader's error
      break;
    }
    // The unread rest moves to the front, where the reader expects its next unit: with 1000 bytes
    // held and 700 used, 300 stay.
    std::memmove(buffer, buffer + used, size_t(fill - used));
    fill -= used;
  }
  Port_FileClose(file);
  Mem_Free(buffer);
  return result;
}

}  // namespace

int32_t Arch_ServeStoredCopy(PageCollector* c, LoaderContext* loader, StrAtom url, LoadJob* job,
                             int any_copy) {
  if (!c) return LOAD_ERR_NOT_FOUND;
  StoredCopy image;
  int32_t read = 1;
  for (;;) {
    if (!Arch_FindStoredCopy(c, url, any_copy, &image)) return LOAD_ERR_NOT_FOUND;
    // The image only borrows the file atom, and dropping the chain below releases the record's
    // reference, so one is held across it.
    StrAtom file = Str_AtomAddRef(image.file);
    read = ReadRange(c, image);
    if (read != 1) {
      if (file) Str_AtomRelease(file);
      break;
    }
    // The archive file is gone: its chain goes and the next copy is tried.
    Arch_FreeArchiveContext(&c->reading);
    Arch_CollectorDropFile(c, file);
    if (file) Str_AtomRelease(file);
  }
  ArchiveContext* context = &c->reading;
  if (read != 0) {
    Arch_FreeArchiveContext(context);
    return read;
  }
  // The image still has its previous link, so this finds the real record and its place in the
  // chain although the image is a local copy.
  const StoredCopy* real = RealRecord(&image);
  const bool real_first = IsChainFirst(real);
  int32_t kind = -1;
  // Gives the address that the requested URL stands for in this archive, or null if it is no
  // alias; kind tells which sort.
  StrAtom a = Arch_AliasFindUrl(&context->aliases, url, &kind);
  int32_t match = -1;
  bool through_alias = false;
  for (int32_t i = 0; i < context->count && match < 0; ++i) {
    StrAtom v = context->resources[i].url;
    if (!v) continue;
    // An image of the whole file can hold several resources, of which only number 0 is the main
    // document. For a single range the record's place in its chain decides.
    const bool f = image.end == PCOPY_TO_END ? i == 0 : real_first;
    const bool direct = v == url;
    const bool via = a && v == a;
    // Without an alias only the address itself matches. On the main document a direct match is
    // taken freely and an alias match needs an identifier alias or any_copy; on other resources
    // the alias match is the free one. This is the counterpart of PassedOver: a redirect source of
    // the main document yields LOAD_ERR_NOT_FOUND without any_copy.
    if (!a) {
      if (direct) match = i;
    } else if (f) {
      if (direct) match = i;
      else if (via && (kind == ARCH_ALIAS_IDENTIFIER || any_copy)) match = i, through_alias = true;
    } else {
      if (via) match = i, through_alias = true;
      else if (direct && (kind == ARCH_ALIAS_IDENTIFIER || any_copy)) match = i;
    }
  }
  if (match < 0) {
    Arch_FreeArchiveContext(context);
    return LOAD_ERR_NOT_FOUND;
  }
  ArchiveResource* resource = &context->resources[match];
  if (through_alias && kind == ARCH_ALIAS_REQUESTED && any_copy) {
    // The redirect is replayed: the job ends at the page's own address.
    if (!Load_SetJobUrlKeepOriginal(job, a)) {
      Arch_FreeArchiveContext(context);
      return LOAD_ERR_NO_MEMORY;
    }
  }
  int32_t result = Arch_ResourceToJob(resource, loader, job);
  if (result == 0) {
    CacheMeta meta;
    // Copies are needed here, because the metadata is freed below while the record keeps its
    // texts.
    result = Arch_RecordToCacheMeta(&image, &meta, 1);
    if (result == 0) Load_ApplyCacheMeta(job, &meta);
    Load_FreeCacheMeta(&meta);
  }
  Arch_FreeArchiveContext(context);
  return result;
}

// ---- The store policy ----

int32_t Arch_StorePolicy(PageCollector* c, StrAtom url, int32_t method, PostBody* body,
                         uint32_t mode, int32_t flags, int32_t* out_kind) {
  *out_kind = 0;
  // Without a collector disk is null, so the disk lookup is skipped even though disk_on is true.
  const bool disk_on = !c || (c->mode & PCOLLECTOR_MODE_DISK);
  const bool store_first = c && (c->mode & PCOLLECTOR_MODE_STORE);
  const HttpCacheHooks* disk = c ? &c->saved : nullptr;
  const bool secure_caching = c && c->handler && (c->handler->options & HTTP_HANDLER_CACHE_HTTPS);
  const bool verify = (flags & 1) != 0;
  if (mode == LOAD_CACHE_NETWORK || mode == LOAD_CACHE_ALWAYS_NETWORK) return HTTP_CACHE_FETCH;
  // HTTPS responses are fetched unless the handler allows caching them. Cache-only, any-age and
  // store modes get past this test; for a store mode the question is taken up again after the
  // lookup.
  if (mode != LOAD_CACHE_ONLY && mode != LOAD_CACHE_ANY_AGE && !store_first && Url_IsHttps(url) &&
      !secure_caching)
    return HTTP_CACHE_FETCH;
  CacheKey key{url, method, method == LOAD_METHOD_POST ? body : nullptr};
  uint32_t disk_kind = 0;
  intptr_t disk_entry = 0;
  CacheMeta disk_meta, store_meta;
  Load_InitCacheMeta(&disk_meta);
  Load_InitCacheMeta(&store_meta);
  StoredCopy* store = nullptr;
  bool marked = false;
  if (!(flags & HTTP_LOOKUP_SKIP)) {
    if (disk_on && disk && disk->lookup) {
      disk_entry = disk->lookup(disk->context, CACHE_KIND_HTTP, &key, flags & HTTP_LOOKUP_ALIASES,
                                &disk_kind);
      // An entry whose metadata cannot be had is reported as out of memory and not as a miss.
      if (disk_entry && (!disk->info || !disk->info(disk->context, disk_kind, disk_entry, &disk_meta)))
        return LOAD_ERR_NO_MEMORY;
    }
    // Stored pages are kept by URL alone, so a POST, whose answer depends on its body, is not
    // looked up among them.
    if (c && method != LOAD_METHOD_POST) {
      // Store first: a copy saved in a store mode is taken at once.
      if (store_first) store = Arch_FindStoredCopy(c, url, 1, nullptr);
      if (store && (store->flags & PCOPY_SAVED_IN_STORE_MODE)) marked = true;
      else store = Arch_FindStoredCopy(c, url, flags & HTTP_LOOKUP_ALIASES, nullptr);
      if (store) Arch_RecordToCacheMeta(store, &store_meta, 0);
    }
    // One source must win: the store only with a strictly later date, so on equal dates the disk
    // entry is used. The mark goes together with the store copy, because the rules below read it
    // as belonging to the chosen one.
    if (disk_entry && store) {
      if (Later(store_meta.date, disk_meta.date)) {
        disk_entry = 0;
      } else {
        store = nullptr;
        marked = false;
      }
    }
  }
  // The store mode got past the first HTTPS test, but that holds only for a copy saved in the
  // store mode. Otherwise the ordinary rule applies after all.
  if (store_first && !marked && Url_IsHttps(url) && !secure_caching) return HTTP_CACHE_FETCH;
  const bool found = disk_entry || store;
  const CacheMeta& m = store ? store_meta : disk_meta;
  const uint32_t kind = store ? uint32_t(PCOLLECTOR_KEY_KIND) : disk_kind;
  int32_t decision;
  TimeValue now{};
  // The order of these tests matters. No-cache forces a fetch before any age is considered,
  // cache-only serves even an incomplete copy, and an incomplete copy is revalidated even if it
  // was saved in a store mode. Only what is left is judged by time: a copy whose expiry equals the
  // current time is still served, one a moment past it is revalidated.
  if (!verify && found && !(store_first && marked) && mode != LOAD_CACHE_ONLY &&
      (m.flags & RESP_NO_CACHE))
    decision = HTTP_CACHE_FETCH;
  else if (!found)
    decision = mode == LOAD_CACHE_ONLY ? HTTP_CACHE_MISSING : HTTP_CACHE_FETCH;
  else if (mode == LOAD_CACHE_ONLY)
    decision = HTTP_CACHE_SERVE;
  else if (m.flags & CACHE_RESP_INCOMPLETE)
    decision = HTTP_CACHE_REVALIDATE;
  else if (store_first && marked)
    decision = HTTP_CACHE_SERVE;
  else if (!verify && m.expiry_kind == CACHE_EXPIRY_REVALIDATE)
    decision = HTTP_CACHE_REVALIDATE;
  else if (mode == LOAD_CACHE_ANY_AGE)
    decision = HTTP_CACHE_SERVE;
  else if (mode == LOAD_CACHE_NORMAL && (m.flags & CACHE_RESP_CONFIRMED))
    decision = HTTP_CACHE_SERVE;
  else if ((m.flags & CACHE_RESP_EXPIRED) || m.expiry_kind != CACHE_EXPIRY_KNOWN || !Time_Now(&now))
    decision = HTTP_CACHE_REVALIDATE;
  else
    decision = Time_Compare(&now, &m.expiry, TIME_LESS_EQUAL) ? HTTP_CACHE_SERVE
                                                               : HTTP_CACHE_REVALIDATE;
  // A POST is sent again in full instead of being revalidated.
  if (decision == HTTP_CACHE_REVALIDATE && method == LOAD_METHOD_POST) decision = HTTP_CACHE_FETCH;
  // The kind is reported only when an entry is to be used; for a fetch or a miss it stays 0.
  if (decision == HTTP_CACHE_REVALIDATE || decision == HTTP_CACHE_SERVE) *out_kind = int32_t(kind);
  return decision;
}

// ---- The loader's job hook ----

int32_t Arch_CollectorJobHook(LoadJobHook* hook, LoadRequest* request, LoadJob** out) {
  auto* c = reinterpret_cast<PageCollector*>(hook->word);
  LoaderContext* loader = Load_RequestLoader(request);
  // In normal mode jobs are made just as if no hook were installed.
  if (!c || c->mode == PCOLLECTOR_MODE_NORMAL) return Load_FindOrCreateJob(loader, request, out);
  int shareable = 0;
  uint32_t mode = 0;
  if (LoadJob* job = Load_FindQueuedJob(loader, request, &shareable, &mode); job && shareable) {
    // The request shares the queued job, so the job needs a reference for it.
    Load_RetainJob(job);
    *out = job;
    return LOAD_OK;
  }
  // The new job loads with the cache mode the lookup settled on.
  const auto flags = uint32_t(request->words[LREQ_FLAGS]);
  // Only the cache mode bits are replaced; the request's other flags stay as they were.
  request->words[LREQ_FLAGS] = intptr_t((flags & ~uint32_t{LOAD_CACHE_MASK}) | mode);
  return Load_NewNetworkJob(loader, request, out);
}

// ---- The engine's collector ----

namespace {

int StartPageStore(EngineInstance* e) {
  auto* c = static_cast<PageCollector*>(Mem_AllocZeroed(int32_t(sizeof(PageCollector))));
  if (!c || !Arch_InitPageCollector(c, nullptr)) {
    if (c) Mem_Free(c);
    return 0;
  }
  // The collector starts in normal mode, so the handler keeps its hooks until Arch_SetStoreMode
  // selects another one.
  if (e->http_ready) Arch_SetCollectorSettings(c, &e->http_handler);
  Arch_SetCollectorJobCallback(c, &e->loader_context, &e->collector_job_hook);
  e->loader_context.job_hook = &e->collector_job_hook;
  e->page_collector = c;
  return 1;
}

void EndPageStore(EngineInstance* e) {
  auto* c = static_cast<PageCollector*>(e->page_collector);
  if (!c) return;
  // The hook record holds the collector's address, so it is taken off the loader before the
  // collector is freed, unless another hook has replaced it.
  if (e->loader_context.job_hook == &e->collector_job_hook) e->loader_context.job_hook = nullptr;
  Arch_TermPageCollector(c);
  Mem_Free(c);
  e->page_collector = nullptr;
}

const PageStoreModuleHooks kPageStore = {StartPageStore, EndPageStore};

}  // namespace

void Arch_InstallPageStore() { Eng_SetPageStoreModuleHooks(&kPageStore); }

void Arch_RemovePageStore() {
  // Hooks installed by another module are left in place.
  if (Eng_PageStoreModuleHooks() == &kPageStore) Eng_SetPageStoreModuleHooks(nullptr);
}

PageCollector* Arch_EngineCollector(EngineInstance* e) {
  return e ? static_cast<PageCollector*>(e->page_collector) : nullptr;
}

void Arch_SetStoreMode(EngineInstance* e, int32_t mode) {
  if (PageCollector* c = Arch_EngineCollector(e)) Arch_SetCollectorMode(c, mode);
}

int Arch_BeginStoreSave(EngineInstance* e, ArchiveContext* context, const char* path,
                        int32_t length) {
  PageCollector* c = Arch_EngineCollector(e);
  // Without a collector the archive is still written; its resources are just not recorded.
  return c ? Arch_BeginCollectorSave(c, context, path, length) : Arch_SetArchiveFile(context, path, length);
}

int Arch_DropFilePage(EngineInstance* e, const char* path, int32_t length) {
  PageCollector* c = Arch_EngineCollector(e);
  // With no collector there is no page to drop, which counts as success, whereas Arch_SetFileGroup
  // answers 0 because it found no page to change.
  return c ? Arch_DropCollectorFilePage(c, path, length) : 1;
}

int Arch_SetFileGroup(EngineInstance* e, const char* path, int32_t length, uint32_t group) {
  PageCollector* c = Arch_EngineCollector(e);
  return c ? Arch_SetCollectorFileGroup(c, path, length, group) : 0;
}
