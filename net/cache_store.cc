// The HTTP cache store: held pool, memory part, disk part and aliases.
#include "net/cache_store.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "net/cache_index.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"

namespace {

// Keeps HTTP responses in three places: a held pool for those in use, a memory part, and a disk
// part whose entries carry metadata and name a file. Cache_StoreHeld and Cache_LoadEntry put a
// response in the held pool; when its last use ends it is offered to memory, while
// Cache_CommitHeld copies it to disk. Each place is a recency list with a URL hash, and the two
// limited parts evict unused entries from the back. Aliases lead from a first URL to its final
// one. Cache_Init comes first, and disk changes reach the index file only through
// Cache_WriteIndex.
constexpr char kIndexName[] = "cache.fat";
constexpr char kIndexTemporary[] = ".new";  // appended to the index path while writing
constexpr char kSuffix[] = ".dcf";
constexpr char kSeparator = '/';
constexpr int32_t kReadStep = 4096;
constexpr int32_t kAtomOverhead = 17;  // an atom's block beyond its text

// Rounds up to whole blocks: 0 bytes cost nothing, and 1 byte costs a full CACHE_BLOCK.
int32_t Blocks(int64_t bytes) {
  return int32_t((bytes + CACHE_BLOCK - 1) / CACHE_BLOCK * CACHE_BLOCK);
}

void FreeBuf(StrBuf& buf) {
  if (buf) Mem_FreeBuffer(buf);
  buf = nullptr;
}

// Only a known expiry can run out; other kinds answer false. When the clock cannot be read, a copy
// with a known expiry counts as expired.
bool Expired(int32_t kind, const TimeValue& expiry) {
  if (kind != CACHE_EXPIRY_KNOWN) return false;
  TimeValue now{};
  if (!Time_Now(&now)) return true;
  return Time_Compare(&expiry, &now, TIME_LESS) != 0;
}

// ---- Keys ----

bool KeysEqual(const CacheKey& a, const CacheKey& b) {
  // Equal atoms settle the URL at once; different atoms are still compared by text. POST keys also
  // need equal bodies, so one URL can have several POST entries, and a POST key without a body
  // matches nothing.
  if (a.url != b.url && !Str_AtomEqualsSpan(a.url, Str_AtomText(b.url), Str_AtomLength(b.url)))
    return false;
  if (a.method != b.method) return false;
  if (a.method != LOAD_METHOD_POST) return true;
  return a.body && b.body && Http_PostBodyEqual(a.body, b.body);
}

// The mask reaches every bucket only if CACHE_BUCKETS is a power of two. Method and body stay out
// of the hash, so all keys of one URL share a chain and KeysEqual tells them apart.
uint32_t Bucket(StrAtom url) {
  return Str_AtomHash(url) & (CACHE_BUCKETS - 1);
}

// Takes references of its own. The body is kept for POST alone, just as KeysEqual looks at it for
// POST alone.
bool CopyKey(CacheKey* out, const CacheKey& key) {
  out->url = Str_AtomAddRef(key.url);
  out->method = key.method;
  out->body = key.method == LOAD_METHOD_POST ? Http_RetainPostBody(key.body) : nullptr;
  return out->url != nullptr || key.url == nullptr;
}

void ReleaseKey(CacheKey* key) {
  if (key->url) Str_AtomRelease(key->url);
  if (key->body) Http_ReleasePostBody(key->body);
  *key = CacheKey{};
}

// ---- Parts: recency list and hash ----

CacheEntry* FindIn(CachePart* part, const CacheKey& key) {
  for (CacheEntry* e = part->buckets[Bucket(key.url)]; e; e = e->hash_next)
    if (KeysEqual(e->key, key)) return e;
  return nullptr;
}

// Front of the recency list and of the chain, so the newest entry answers.
void LinkFront(CachePart* part, CacheEntry* e) {
  e->prev = nullptr;
  e->next = part->first;
  if (part->first) part->first->prev = e;
  part->first = e;
  if (!part->last) part->last = e;
  CacheEntry** chain = &part->buckets[Bucket(e->key.url)];
  e->hash_next = *chain;
  *chain = e;
  ++part->count;
}

// Back of the list and of the chain: an index read keeps file order and lets
// the earlier of two equal keys answer.
void LinkBack(CachePart* part, CacheEntry* e) {
  e->next = nullptr;
  e->prev = part->last;
  if (part->last) part->last->next = e;
  part->last = e;
  if (!part->first) part->first = e;
  CacheEntry** chain = &part->buckets[Bucket(e->key.url)];
  while (*chain) chain = &(*chain)->hash_next;
  e->hash_next = nullptr;
  *chain = e;
  ++part->count;
}

// Finds the chain through the key, so a linked entry's key must not change. Totals are left to the
// callers. The links are cleared, so a walk that removes entries must fetch next beforehand.
void Unlink(CachePart* part, CacheEntry* e) {
  if (e->prev) e->prev->next = e->next; else part->first = e->next;
  if (e->next) e->next->prev = e->prev; else part->last = e->prev;
  for (CacheEntry** chain = &part->buckets[Bucket(e->key.url)]; *chain;
       chain = &(*chain)->hash_next)
    if (*chain == e) {
      *chain = e->hash_next;
      break;
    }
  e->prev = e->next = e->hash_next = nullptr;
  --part->count;
}

void MoveFront(CachePart* part, CacheEntry* e) {
  if (part->first == e) return;
  Unlink(part, e);
  LinkFront(part, e);
}

// The figures an entry adds to its part's totals.
int32_t MemoryTotal(const CacheEntry* e) {
  // The same figure is added when the entry is linked and taken off when it goes, so other_size
  // and body_size must not change in between or the totals drift.
  return CACHE_MEMORY_OVERHEAD + e->other_size + e->body_size;
}
// Header block, chain and body share one file, so they are summed before rounding.
int32_t DiskFileBytes(const CacheEntry* e) {
  return Blocks(int64_t(e->other_size) + e->body_size);
}

// Only the step between unused and used touches the in-use totals: 0 to 1 adds the entry's
// figures, 1 to 2 changes nothing, and 2 to 0 takes them off. A count below 0 is unused too. The
// total passed in must be the same for both steps.
void SetUse(CachePart* part, CacheEntry* e, int32_t count, int32_t total) {
  const bool was = e->use_count > 0;
  const bool is = count > 0;
  e->use_count = count;
  if (was == is) return;
  const int32_t sign = is ? 1 : -1;
  part->total_in_use += sign * total;
  part->body_in_use += sign * e->body_size;
}

CacheEntry* NewEntry(const CacheKey& key) {
  auto* e = static_cast<CacheEntry*>(Mem_AllocZeroed(int32_t(sizeof(CacheEntry))));
  if (!e) return nullptr;
  if (!CopyKey(&e->key, key)) {
    Mem_Free(e);
    return nullptr;
  }
  // Means no file: Cache_NewEntryFileNumber starts at 1, and files are read or deleted only for
  // numbers above 0.
  e->file_number = -1;
  return e;
}

// The entry must be out of its list and chain first. Only this entry's reference to the response
// is given up; loads that retained it keep theirs.
void FreeEntry(CacheEntry* e) {
  ReleaseKey(&e->key);
  if (e->response) Load_ReleaseResponse(e->response);
  FreeBuf(e->meta.etag);
  FreeBuf(e->meta.last_modified);
  Mem_Free(e);
}

// ---- Memory part ----

int32_t BufSize(MemHandle h) {
  return h ? Mem_BufferSize(h) : 0;
}

void SizeForMemory(CacheEntry* e) {
  const ResponseInfo* r = e->response;
  int32_t other = Str_AtomLength(e->key.url) + kAtomOverhead;
  if (e->key.body) other += e->key.body->length + CACHE_POST_OVERHEAD;
  other += BufSize(r->header_block) + BufSize(r->etag) + BufSize(r->last_modified);
  e->other_size = other;
  e->body_size = BufSize(r->body);
}

// Removes the entry whatever its use count, so callers that must spare used entries check first.
// Setting the count to 0 takes a used entry out of the in-use totals while its sizes can still be
// read.
void RemoveMemory(CacheStore* s, CacheEntry* e) {
  CachePart* m = &s->memory;
  SetUse(m, e, 0, MemoryTotal(e));
  Unlink(m, e);
  m->total_used -= MemoryTotal(e);
  m->body_used -= e->body_size;
  FreeEntry(e);
}

// The least recent entry nobody uses, or 0.
CacheEntry* Evictable(CachePart* part) {
  // Walks from the back. A null answer means that everything is in use, which ends the trim loops
  // even above their limits.
  for (CacheEntry* e = part->last; e; e = e->prev)
    if (e->use_count <= 0) return e;
  return nullptr;
}

// Marks and does not remove. The flag is set on the response itself, so whoever shares that
// response sees it too.
void MarkExpiredMemory(CacheStore* s) {
  for (CacheEntry* e = s->memory.first; e; e = e->next)
    if (e->use_count <= 0 && Expired(e->response->expiry_kind, e->response->expiry))
      e->response->flags |= CACHE_RESP_EXPIRED;
}

void TrimMemory(CacheStore* s, int32_t total_limit, int32_t body_limit) {
  CacheEntry* e;
  while (s->memory.total_used > total_limit && (e = Evictable(&s->memory))) RemoveMemory(s, e);
  while (s->memory.body_used > body_limit && (e = Evictable(&s->memory))) RemoveMemory(s, e);
}

void TrimMemoryCount(CacheStore* s) {
  CacheEntry* e;
  while (s->memory.count > s->memory.max_entries && (e = Evictable(&s->memory)))
    RemoveMemory(s, e);
}

// Offers a released response to the memory part.
void ReleaseToMemory(CacheStore* s, const CacheKey& key, ResponseInfo* r) {
  CachePart* m = &s->memory;
  // A max_entries of 0 turns the memory part off.
  if (m->max_entries == 0) return;
  MarkExpiredMemory(s);
  if (!r->body || r->type_id == -2) return;
  // An older copy goes before the new response is judged, so a response refused below does not
  // leave an outdated one to answer. A copy in use stays and the new response is not taken.
  if (CacheEntry* old = FindIn(m, key)) {
    if (old->use_count > 0) return;
    RemoveMemory(s, old);
  }
  if (r->flags & CACHE_RESP_NOT_IN_MEMORY) return;
  CacheEntry* e = NewEntry(key);
  if (!e) return;
  e->response = Load_RetainResponse(r);
  SizeForMemory(e);
  const int32_t total = MemoryTotal(e);
  // Refuses what would not fit even with every unused entry gone, before evicting for it. With a
  // limit of 1000 and 300 in use, an entry of 800 is refused; one of 600 passes, and the trim
  // below brings the rest down to 400.
  if (total > m->max_total - m->total_in_use || e->body_size > m->max_body - m->body_in_use) {
    FreeEntry(e);
    return;
  }
  TrimMemory(s, m->max_total - total, m->max_body - e->body_size);
  // Linked after the size trim, so the entry is not evicted to make its own room. The count trim
  // then begins at the back, with the least recent.
  LinkFront(m, e);
  m->total_used += total;
  m->body_used += e->body_size;
  TrimMemoryCount(s);
}

// ---- Disk part ----

CachePart* DiskPart(CacheStore* s) {
  return &s->disk.part;
}

// index_bytes counts records alone, so the header is added before rounding.
int32_t IndexFileBlocks(const CacheDiskPart* d) {
  return Blocks(int64_t(d->index_bytes) + CACHE_INDEX_HEADER);
}

// Has to give the length of the path that Cache_EntryFilePath builds: directory, separator, digits
// and the four characters of .dcf, without the NUL.
int32_t PathLengthFor(const CacheDiskPart* d) {
  int32_t n = Str_BufLength(d->directory);
  if (n > 0) ++n;
  return n + CACHE_FILE_DIGITS + int32_t(sizeof kSuffix - 1);
}

// Measures the record without building it. It must agree with Cache_RecordLengthOf, because
// Cache_WriteIndex leaves out an entry whose two lengths differ.
int32_t RecordLengthFor(const CacheDiskPart* d, const CacheEntry* e) {
  int32_t post = e->key.body ? CACHE_POST_OVERHEAD + e->key.body->length : 0;
  return Cache_IndexRecordLength(Str_AtomLength(e->key.url), post, Str_BufLength(e->meta.etag),
                                 Str_BufLength(e->meta.last_modified), PathLengthFor(d));
}

void DiskAddFigures(CacheDiskPart* d, CacheEntry* e) {
  d->index_bytes += e->record_length;
  d->part.total_used += DiskFileBytes(e);
  d->part.body_used += e->body_size;
}

// Removes a disk entry; keep_file leaves its file in place.
void RemoveDisk(CacheStore* s, CacheEntry* e, bool keep_file) {
  CacheDiskPart* d = &s->disk;
  SetUse(&d->part, e, 0, DiskFileBytes(e));
  Unlink(&d->part, e);
  d->index_bytes -= e->record_length;
  d->part.total_used -= DiskFileBytes(e);
  d->part.body_used -= e->body_size;
  // A failed delete is not reported. No entry names such a file any more, and RemoveOrphans looks
  // for it when the index is next found missing or rejected.
  if (!keep_file && e->file_number > 0) {
    StrBuf path = Cache_EntryFilePath(s, e->file_number);
    if (path) d->files.remove(static_cast<const char*>(*path));
    FreeBuf(path);
  }
  d->changed = 1;
  FreeEntry(e);
}

// Entries already marked are skipped, so changed is set only when something has newly expired.
void MarkExpiredDisk(CacheStore* s) {
  for (CacheEntry* e = s->disk.part.first; e; e = e->next)
    if (e->use_count <= 0 && !(e->meta.flags & CACHE_RESP_EXPIRED) &&
        Expired(e->meta.expiry_kind, e->meta.expiry)) {
      e->meta.flags |= CACHE_RESP_EXPIRED;
      s->disk.changed = 1;
    }
}

// The file limit is for entry files alone; callers subtract the index file's blocks beforehand.
// Evicted entries lose their files as well.
void TrimDisk(CacheStore* s, int32_t file_limit, int32_t body_limit) {
  CachePart* p = DiskPart(s);
  CacheEntry* e;
  while (p->total_used > file_limit && (e = Evictable(p))) RemoveDisk(s, e, false);
  while (p->body_used > body_limit && (e = Evictable(p))) RemoveDisk(s, e, false);
}

void TrimDiskCount(CacheStore* s) {
  CachePart* p = DiskPart(s);
  CacheEntry* e;
  while (p->count > p->max_entries && (e = Evictable(p))) RemoveDisk(s, e, false);
}

// A write may take fewer bytes than asked, so it goes on from where it stopped. An answer of 0 is
// a failure, or the loop would not end.
bool WriteAll(const CacheFileOps& f, PortFile file, const void* bytes, int32_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    int32_t n = f.write(file, at, length);
    if (n <= 0) return false;
    at += n;
    length -= n;
  }
  return true;
}

// Reaching the end of the file early is a failure, which is how a truncated entry file shows.
bool ReadAll(const CacheFileOps& f, PortFile file, void* bytes, int32_t length) {
  auto* at = static_cast<uint8_t*>(bytes);
  while (length > 0) {
    int32_t n = f.read(file, at, length);
    if (n <= 0) return false;
    at += n;
    length -= n;
  }
  return true;
}

// Returns before touching the buffer when there is nothing to write, so the handle may be null
// then.
bool WriteBuf(const CacheFileOps& f, PortFile file, MemHandle buffer, int32_t length) {
  if (length <= 0) return true;
  const void* bytes = Mem_LockBuffer(buffer);
  bool ok = WriteAll(f, file, bytes, length);
  Mem_UnlockBuffer(buffer);
  return ok;
}

// Copies the response's metadata into a disk entry (texts copied).
bool MetaFromResponse(CacheEntry* e, const ResponseInfo* r) {
  e->meta.flags = r->flags;
  e->meta.date = r->date;
  // Takes the bytes received, not the response's own total_length. If a copy below fails, the
  // caller's FreeEntry frees the other text.
  e->meta.total_length = r->received;
  e->meta.content_length = r->content_length;
  e->meta.expiry = r->expiry;
  e->meta.expiry_kind = r->expiry_kind;
  e->type_id = r->type_id;
  if (r->etag && !(e->meta.etag = Str_BufDuplicate(r->etag))) return false;
  if (r->last_modified && !(e->meta.last_modified = Str_BufDuplicate(r->last_modified)))
    return false;
  return true;
}

bool EnsureFolder(CacheDiskPart* d) {
  return !d->directory || Port_MakeFolder(static_cast<const char*>(*d->directory)) == 0;
}

// Writes the entry file: header block, body bytes received, then the
// serialised certificate chain (e->cert_length bytes, already counted).
bool WriteEntryFile(CacheStore* s, CacheEntry* e, const ResponseInfo* r) {
  CacheDiskPart* d = &s->disk;
  MemHandle chain = nullptr;
  // The chain is serialised before the file is opened, so a failure here leaves no file. Its size
  // must equal cert_length, which goes into the index and later tells ReadChain how much to read.
  if (e->cert_length > 0) {
    chain = Mem_NewHandle(e->cert_length);
    if (!chain) return false;
    const int32_t written =
        X509_WriteCertList(r->peer_certs, static_cast<uint8_t*>(Mem_LockHandle(chain)));
    Mem_UnlockHandle(chain);
    if (written != e->cert_length) {
      Mem_FreeHandle(chain);
      return false;
    }
  }
  StrBuf path = Cache_EntryFilePath(s, e->file_number);
  const char* text = path ? static_cast<const char*>(*path) : nullptr;
  PortFile file = PORT_INVALID_FILE;
  if (text && EnsureFolder(d)) file = d->files.open(text, PORT_FILE_WRITE | PORT_FILE_OPEN_ALWAYS);
  bool ok = file != PORT_INVALID_FILE;
  if (ok) {
    // The file holds no lengths of its own. ReadEntryFile relies on this order and takes the sizes
    // from the entry.
    ok = WriteBuf(d->files, file, r->header_block, e->header_length) &&
         WriteBuf(d->files, file, r->body, e->body_size);
    if (ok && chain) {
      ok = WriteAll(d->files, file, Mem_LockHandle(chain), e->cert_length);
      Mem_UnlockHandle(chain);
    }
    d->files.close(file);
    if (!ok) d->files.remove(text);
  }
  if (chain) Mem_FreeHandle(chain);
  FreeBuf(path);
  return ok;
}

// Reads `length` bytes of serialised chain into a new server chain: 1 done
// (none for a length of 0), 0 short read or not exactly one chain, -6.
int32_t ReadChain(const CacheFileOps& f, PortFile file, int32_t length, CertList** out) {
  *out = nullptr;
  if (length <= 0) return 1;
  MemHandle bytes = Mem_NewHandle(length);
  CertList* chain = bytes ? X509_NewCertList(CERT_LIST_SERVER) : nullptr;
  if (!chain) {
    if (bytes) Mem_FreeHandle(bytes);
    return CACHE_ERR_NO_MEMORY;
  }
  auto* at = static_cast<uint8_t*>(Mem_LockHandle(bytes));
  // The list must use up the length exactly and hold at least one certificate; otherwise the
  // stored size and the bytes disagree.
  const bool ok = ReadAll(f, file, at, length) && X509_ReadCertList(chain, at, length) == length &&
                  X509_CertListCount(chain) > 0;
  Mem_UnlockHandle(bytes);
  Mem_FreeHandle(bytes);
  if (!ok) {
    X509_FreeCertList(chain);
    return 0;
  }
  *out = chain;
  return 1;
}

// Writes a response to the disk part under key.
bool CommitToDisk(CacheStore* s, const CacheKey& key, ResponseInfo* r) {
  CacheDiskPart* d = &s->disk;
  CachePart* p = DiskPart(s);
  if (!d->loaded || p->max_entries == 0 || !r->body || r->type_id == -2) return false;
  MarkExpiredDisk(s);
  // As in the memory part, the older copy goes first, so it does not outlive a refusal further
  // down. One in use stops the commit.
  if (CacheEntry* old = FindIn(p, key)) {
    if (old->use_count > 0) return false;
    RemoveDisk(s, old, false);
  }
  if (r->flags & CACHE_RESP_NOT_IN_MEMORY) return false;
  CacheEntry* e = NewEntry(key);
  if (!e) return false;
  if (!MetaFromResponse(e, r)) {
    FreeEntry(e);
    return false;
  }
  e->header_length = Str_BufLength(r->header_block);
  // Limited to what the buffer holds: 500 bytes received against a 400-byte buffer stores 400, so
  // the write cannot run past its end.
  e->body_size = r->received > 0 ? r->received : 0;
  if (r->body && e->body_size > BufSize(r->body)) e->body_size = BufSize(r->body);
  e->cert_length = X509_SerializedSize(r->peer_certs);
  e->other_size = int32_t(std::min<int64_t>(int64_t(e->header_length) + e->cert_length,
                                            INT32_MAX / 2));
  e->record_length = RecordLengthFor(d, e);
  // The index file is charged by blocks too. With blocks of 4096, say, growing it from 4000 to
  // 4100 bytes costs 4096, while growing it from 3000 to 3100 costs nothing.
  const int32_t index_growth = Blocks(int64_t(d->index_bytes) + CACHE_INDEX_HEADER +
                                      e->record_length) - IndexFileBlocks(d);
  const int32_t cost = DiskFileBytes(e) + index_growth;
  // A record length of -1 would not fit the index. The other tests compare with what the entries
  // in use leave free, since unused ones can still be evicted.
  if (e->record_length < 0 || cost > p->max_total - p->total_in_use ||
      e->body_size > p->max_body - p->body_in_use) {
    FreeEntry(e);
    return false;
  }
  // What older entry files may keep: a limit of 100 blocks, less 10 for this entry and 2 for the
  // present index, leaves 88.
  int32_t file_limit = p->max_total - cost - IndexFileBlocks(d);
  TrimDisk(s, file_limit < 0 ? 0 : file_limit, p->max_body - e->body_size);
  if (r->flags & CACHE_RESP_PROTECTED) {
    FreeEntry(e);
    return false;
  }
  // With RESP_NO_STORE the entry is linked but its file number stays -1, so ReadEntryFile answers
  // not found and RemoveDisk has no file to delete.
  if (!(r->flags & RESP_NO_STORE)) {
    e->file_number = Cache_NewEntryFileNumber(s);
    if (!WriteEntryFile(s, e, r)) {
      FreeEntry(e);
      return false;
    }
  } else {
    // Counts as written, without a file.
    e->header_length = e->cert_length = e->other_size = e->body_size = 0;
  }
  // Linked and counted only now, so a failed write above needs no more than FreeEntry.
  LinkFront(p, e);
  DiskAddFigures(d, e);
  d->changed = 1;
  TrimDiskCount(s);
  return true;
}

// Reads an entry file into a new response.
int32_t ReadEntryFile(CacheStore* s, CacheEntry* e, ResponseInfo** out) {
  CacheDiskPart* d = &s->disk;
  *out = nullptr;
  StrBuf path = e->file_number > 0 ? Cache_EntryFilePath(s, e->file_number) : nullptr;
  if (!path) return e->file_number > 0 ? CACHE_ERR_NO_MEMORY : CACHE_ERR_NOT_FOUND;
  PortFile file = d->files.open(static_cast<const char*>(*path), PORT_FILE_READ);
  FreeBuf(path);
  if (file == PORT_INVALID_FILE) return CACHE_ERR_NOT_FOUND;
  // Starts as no memory, so a failed allocation needs no branch of its own. A short file or a bad
  // chain turns it into CACHE_ERR_GENERIC, on which Cache_LoadEntry drops an unused entry.
  int32_t result = CACHE_ERR_NO_MEMORY;
  CertList* chain = nullptr;
  ResponseInfo* r = Load_NewResponse();
  StrBuf header = e->header_length > 0 ? Str_BufFromBytes(nullptr, e->header_length) : nullptr;
  // At least one byte, so that an empty body still has a buffer: both parts refuse a response
  // whose body is null.
  MemHandle body = Mem_NewBuffer(e->body_size > 0 ? e->body_size : 1);
  if (r && body && (header || e->header_length == 0)) {
    bool ok = true;
    if (header) {
      ok = ReadAll(d->files, file, *header, e->header_length);
    }
    if (ok && e->body_size > 0) {
      ok = ReadAll(d->files, file, Mem_LockBuffer(body), e->body_size);
      Mem_UnlockBuffer(body);
    }
    result = ok ? CACHE_OK : CACHE_ERR_GENERIC;
    if (ok) {
      const int32_t read = ReadChain(d->files, file, e->cert_length, &chain);
      result = read == 1 ? CACHE_OK : read == 0 ? CACHE_ERR_GENERIC : CACHE_ERR_NO_MEMORY;
    }
  }
  d->files.close(file);
  if (result != CACHE_OK) {
    FreeBuf(header);
    FreeBuf(body);
    Load_ReleaseResponse(r);
    return result;
  }
  Load_SetPeerCertChain(r, chain);
  // The expired mark stays with the disk entry. Expiry time and kind are passed on below, so
  // freshness can still be judged from the response.
  r->flags = e->meta.flags & CACHE_RESP_META_MASK & ~CACHE_RESP_EXPIRED;
  r->received = r->total_length = e->body_size;
  r->content_length = e->meta.content_length;
  r->date = e->meta.date;
  r->type_id = e->type_id;
  r->expiry_kind = e->meta.expiry_kind;
  r->expiry = e->meta.expiry;
  // From here the response holds both buffers, so the failure path below releases the response
  // alone.
  r->header_block = header;
  r->body = body;
  if ((e->meta.etag && !(r->etag = Str_BufDuplicate(e->meta.etag))) ||
      (e->meta.last_modified && !(r->last_modified = Str_BufDuplicate(e->meta.last_modified)))) {
    Load_ReleaseResponse(r);
    return CACHE_ERR_NO_MEMORY;
  }
  *out = r;
  return CACHE_OK;
}

// Drops every disk entry, deleting the files of those not worth keeping.
void EndDiskPart(CacheStore* s) {
  CacheDiskPart* d = &s->disk;
  if (!d->loaded) return;
  // The order matters: expired entries are marked so that the index leaves them out, the index is
  // written while the entries still exist, and only then is the list emptied. The loop keeps the
  // files of entries that are neither no-cache nor expired, for the next Cache_ReadIndex.
  MarkExpiredDisk(s);
  Cache_WriteIndex(s);
  while (CacheEntry* e = d->part.first)
    RemoveDisk(s, e, !(e->meta.flags & (uint32_t(RESP_NO_CACHE) | CACHE_RESP_EXPIRED)));
  // Each RemoveDisk set this flag. Clearing it keeps the emptied list from being written over the
  // index just saved.
  d->changed = 0;
  d->loaded = 0;
}

// ---- Held pool ----

CacheEntry* AddHeld(CacheStore* s, const CacheKey& key, ResponseInfo* r) {
  // The entry starts with one use, which is the caller's. The pool keeps no size totals, so SetUse
  // gets 0.
  CacheEntry* e = NewEntry(key);
  if (!e) return nullptr;
  e->response = Load_RetainResponse(r);
  LinkFront(&s->held, e);
  SetUse(&s->held, e, 1, 0);
  return e;
}

// ---- Aliases ----

int32_t FindAlias(CacheStore* s, StrAtom first) {
  // The method of -1 on both sides makes KeysEqual compare the URLs alone.
  for (int32_t i = 0; i < s->alias_count; ++i)
    if (KeysEqual({s->aliases[i].first, -1, nullptr}, {first, -1, nullptr})) return i;
  return -1;
}

void DropAliasAt(CacheStore* s, int32_t i) {
  Str_AtomRelease(s->aliases[i].target);
  Str_AtomRelease(s->aliases[i].first);
  // Closes the gap: dropping slot 1 of 4 moves the two slots behind it down by one.
  memmove(&s->aliases[i], &s->aliases[i + 1], sizeof(CacheAlias) * size_t(s->alias_count - i - 1));
  --s->alias_count;
}

// Keeps the array in order of last use: moving slot 2 of A, B, C gives C, A, B. References travel
// with their slots, so none is taken or released.
void AliasToFront(CacheStore* s, int32_t i) {
  CacheAlias a = s->aliases[i];
  memmove(&s->aliases[1], &s->aliases[0], sizeof(CacheAlias) * size_t(i));
  s->aliases[0] = a;
}

void ClearAliases(CacheStore* s) {
  while (s->alias_count > 0) DropAliasAt(s, s->alias_count - 1);
}

// Goes one step only; a target that is itself an alias is not followed. The key gets the alias's
// atom without a new reference, so its URL is good only while that alias stays.
void FollowAlias(CacheStore* s, CacheKey* key) {
  int32_t i = FindAlias(s, key->url);
  if (i < 0) return;
  AliasToFront(s, i);
  key->url = s->aliases[0].target;
}

// ---- Index reading ----

struct FileNameList {
  CacheStore* store;
};

// Deletes an entry file of ours that no entry names.
int DeleteIfOrphan(void* context, const char* name) {
  CacheStore* s = static_cast<FileNameList*>(context)->store;
  int32_t number = 0;
  // A name that is too short stops at its NUL, which is no digit, so the suffix test below does
  // not read beyond it.
  for (int32_t i = 0; i < CACHE_FILE_DIGITS; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  if (strcmp(name + CACHE_FILE_DIGITS, kSuffix) != 0) return 0;
  for (CacheEntry* e = s->disk.part.first; e; e = e->next)
    if (e->file_number == number) return 0;
  StrBuf path = Cache_EntryFilePath(s, number);
  if (path) s->disk.files.remove(static_cast<const char*>(*path));
  FreeBuf(path);
  return 0;
}

// Compares the files with the entries linked at this moment, so it must run after the records are
// read. With an empty list every numbered .dcf file goes.
void RemoveOrphans(CacheStore* s) {
  StrBuf pattern = Str_BufDuplicate(s->disk.directory);
  if (!pattern) return;
  if (Str_BufAppendCStr(pattern, "/*") && Str_BufAppendCStr(pattern, kSuffix)) {
    FileNameList list{s};
    Port_ListFiles(static_cast<const char*>(*pattern), DeleteIfOrphan, &list);
  }
  FreeBuf(pattern);
}

void Rejected(CacheStore* s) {
  // The callback is optional. Entries read before a bad record are already linked, so the sweep
  // that follows spares their files.
  if (s->disk.index_rejected) s->disk.index_rejected(s->disk.rejected_context);
  RemoveOrphans(s);
}

// A disk entry from an index record; null on no memory.
CacheEntry* EntryFromRecord(CacheStore* s, const CacheIndexRecord& rec, bool* no_memory) {
  *no_memory = true;
  PostBody* body = nullptr;
  if (rec.has_post) {
    body = Http_NewPostBody(rec.post_kind, rec.post_encoding);
    if (!body) return nullptr;
    if (rec.post.length > 0) {
      body->data = Mem_NewBuffer(rec.post.length);
      if (!body->data) {
        Http_ReleasePostBody(body);
        return nullptr;
      }
      memcpy(Mem_LockBuffer(body->data), rec.post.bytes, size_t(rec.post.length));
      Mem_UnlockBuffer(body->data);
      body->length = rec.post.length;
    }
  }
  StrAtom url = Str_AtomFromBytes(reinterpret_cast<const char*>(rec.url.bytes), rec.url.length);
  CacheEntry* e = url ? NewEntry({url, rec.method, body}) : nullptr;
  // NewEntry took references of its own, so these go whether it succeeded or not.
  if (url) Str_AtomRelease(url);
  if (body) Http_ReleasePostBody(body);
  if (!e) return nullptr;
  // Only these two flags have a word in the record. Entries marked no-cache or expired are left
  // out when the index is written, so those marks need none.
  e->meta.flags = (rec.partial ? uint32_t(CACHE_RESP_INCOMPLETE) : 0u) |
                  (rec.via_proxy ? uint32_t(CACHE_RESP_VIA_PROXY) : 0u);
  e->meta.date = rec.date;
  e->meta.total_length = rec.body_length;
  e->meta.content_length = rec.content_length;
  e->meta.expiry = rec.expiry;
  e->meta.expiry_kind = rec.expiry_kind;
  if ((rec.etag.length > 0 &&
       !(e->meta.etag = Str_BufFromBytes(reinterpret_cast<const char*>(rec.etag.bytes),
                                         rec.etag.length))) ||
      (rec.last_modified.length > 0 &&
       !(e->meta.last_modified = Str_BufFromBytes(
             reinterpret_cast<const char*>(rec.last_modified.bytes), rec.last_modified.length)))) {
    FreeEntry(e);
    return nullptr;
  }
  e->header_length = rec.header_length;
  e->cert_length = rec.cert_length;
  e->type_id = rec.type_id;
  e->file_number = rec.file_number;
  e->body_size = rec.body_length;
  // The chain counts towards the file's size.
  e->other_size = int32_t(int64_t(rec.header_length) + rec.cert_length > INT32_MAX / 2
                              ? INT32_MAX / 2
                              : rec.header_length + rec.cert_length);
  // Worked out from the present directory, not taken from the record. The stored path is not used
  // either, as Cache_EntryFilePath builds it again from the number.
  e->record_length = RecordLengthFor(&s->disk, e);
  *no_memory = false;
  return e;
}

// Applies the records; -1 malformed, -6 no memory, 0 done.
int32_t ParseIndexRecords(CacheStore* s, const uint8_t* bytes, int32_t length) {
  CacheDiskPart* d = &s->disk;
  while (length > 0) {
    CacheIndexRecord rec;
    // Entries are linked one by one, so those before a malformed record remain when this returns
    // an error.
    int32_t n = Cache_ReadIndexRecord(bytes, length, &rec);
    if (n < 0) return CACHE_ERR_GENERIC;
    // A body length out of what a part can count, or a file number that
    // cannot name a file, is no record of ours.
    if (rec.body_length > INT32_MAX / 2 || rec.file_number > 99999999) return CACHE_ERR_GENERIC;
    bool no_memory = false;
    CacheEntry* e = EntryFromRecord(s, rec, &no_memory);
    if (!e) return no_memory ? CACHE_ERR_NO_MEMORY : CACHE_ERR_GENERIC;
    // Every record may be in range while their sum is not: an index whose
    // figures a part cannot count is no index of ours either.
    if (int64_t(d->part.total_used) + e->other_size + e->body_size + CACHE_BLOCK > INT32_MAX / 2 ||
        int64_t(d->index_bytes) + e->record_length > INT32_MAX / 2) {
      FreeEntry(e);
      return CACHE_ERR_GENERIC;
    }
    LinkBack(&d->part, e);
    DiskAddFigures(d, e);
    bytes += n;
    length -= n;
  }
  return CACHE_OK;
}

// The whole file at path in a new block, or null (*out_missing when it
// could not be opened).
uint8_t* ReadWholeFile(const CacheFileOps& f, const char* path, int32_t* out_length,
                       bool* out_missing, bool* out_no_memory) {
  *out_length = 0;
  *out_missing = false;
  *out_no_memory = false;
  PortFile file = f.open(path, PORT_FILE_READ);
  if (file == PORT_INVALID_FILE) {
    *out_missing = true;
    return nullptr;
  }
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  for (;;) {
    // Stops before length + kReadStep could pass INT32_MAX.
    if (length > INT32_MAX - kReadStep) break;
    auto* grown = static_cast<uint8_t*>(bytes ? Mem_Realloc(bytes, length + kReadStep)
                                              : Mem_Alloc(kReadStep));
    if (!grown) {
      *out_no_memory = true;
      break;
    }
    bytes = grown;
    int32_t n = f.read(file, bytes + length, kReadStep);
    // 0 is the end of the file and a negative count a read error. The error gives null with both
    // flags false, which Cache_ReadIndex treats as a rejected index.
    if (n <= 0) {
      if (n < 0) length = -1;
      break;
    }
    length += n;
  }
  f.close(file);
  if (*out_no_memory || length < 0) {
    Mem_Free(bytes);
    return nullptr;
  }
  *out_length = length;
  return bytes;
}

// Reader and writer both get the temporary name here, so a file left by an interrupted write is
// found again. The caller frees the path.
StrBuf TemporaryIndexPath(const CacheDiskPart* d) {
  StrBuf path = Str_BufDuplicate(d->index_path);
  if (path && !Str_BufAppendCStr(path, kIndexTemporary)) FreeBuf(path);
  return path;
}

}  // namespace

// ---- Store-wide ----

int Cache_Init(CacheStore* s) {
  // With no directory yet, Cache_ReadIndex only marks the disk part loaded, and limits of 0 keep
  // both parts off until Cache_SetLimits.
  memset(s, 0, sizeof *s);
  s->disk.files = {Port_FileOpen, Port_FileClose, Port_FileRead, Port_FileWrite, Port_FileDelete,
                   Port_FileRename};
  return Cache_ReadIndex(s);
}

// Entries go whatever their use count, so ids handed out earlier are dead. The paths are freed
// last, as saving the index and deleting files needs them.
void Cache_Term(CacheStore* s) {
  while (s->memory.first) RemoveMemory(s, s->memory.first);
  EndDiskPart(s);
  while (CacheEntry* e = s->held.first) {
    Unlink(&s->held, e);
    FreeEntry(e);
  }
  ClearAliases(s);
  FreeBuf(s->disk.directory);
  FreeBuf(s->disk.index_path);
}

int32_t Cache_SetDirectory(CacheStore* s, const char* directory, int32_t length) {
  CacheDiskPart* d = &s->disk;
  if (!d->loaded || !directory || length <= 0) return CACHE_ERR_GENERIC;
  // Refused while an entry is in use, because the whole part is about to be emptied.
  for (CacheEntry* e = d->part.first; e; e = e->next)
    if (e->use_count > 0) return CACHE_ERR_IN_USE;
  // One trailing separator is dropped: the paths add their own.
  if (length > 1 && (directory[length - 1] == '/' || directory[length - 1] == '\\')) --length;
  // Both paths are built before the old part is closed, so running out of memory here leaves the
  // store as it was. From /data/web/ come /data/web and /data/web/cache.fat.
  StrBuf dir = Str_BufFromBytes(directory, length);
  StrBuf index = dir ? Str_BufDuplicate(dir) : nullptr;
  if (!index || !Str_BufAppendBytes(index, &kSeparator, 1) ||
      !Str_BufAppendCStr(index, kIndexName)) {
    FreeBuf(dir);
    FreeBuf(index);
    return CACHE_ERR_NO_MEMORY;
  }
  // Saves the old index under the old paths, so it must run before they are freed.
  EndDiskPart(s);
  FreeBuf(d->directory);
  FreeBuf(d->index_path);
  d->directory = dir;
  d->index_path = index;
  return Cache_ReadIndex(s) ? CACHE_OK : CACHE_ERR_NO_MEMORY;
}

void Cache_SetLimits(CacheStore* s, int32_t* me, int32_t* mt, int32_t* mb, int32_t* de,
                     int32_t* dt, int32_t* db) {
  // A value below 0 asks for the present limit and receives it; other values set it. Only a real
  // change leads to a trim.
  auto apply = [](int32_t* value, int32_t* field) {
    if (*value < 0) {
      *value = *field;
      return false;
    }
    bool changed = *field != *value;
    *field = *value;
    return changed;
  };
  bool memory = apply(me, &s->memory.max_entries);
  memory |= apply(mt, &s->memory.max_total);
  memory |= apply(mb, &s->memory.max_body);
  CachePart* p = DiskPart(s);
  bool disk = apply(de, &p->max_entries);
  disk |= apply(dt, &p->max_total);
  disk |= apply(db, &p->max_body);
  if (memory) {
    MarkExpiredMemory(s);
    TrimMemoryCount(s);
    TrimMemory(s, s->memory.max_total, s->memory.max_body);
  }
  if (disk && s->disk.loaded) {
    MarkExpiredDisk(s);
    TrimDiskCount(s);
    // The index file counts against the disk limit, so entry files get what it leaves.
    int32_t limit = p->max_total - IndexFileBlocks(&s->disk);
    TrimDisk(s, limit < 0 ? 0 : limit, p->max_body);
    Cache_WriteIndex(s);
  }
}

int32_t Cache_GetMemoryUsage(CacheStore* s, int which_body, int in_use_only) {
  const CachePart& m = s->memory;
  if (which_body) return in_use_only ? m.body_in_use : m.body_used;
  return in_use_only ? m.total_in_use : m.total_used;
}

int32_t Cache_GetDiskUsage(CacheStore* s, int which_body, int in_use_only) {
  const CacheDiskPart& d = s->disk;
  if (!d.loaded) return 0;
  if (which_body) return in_use_only ? d.part.body_in_use : d.part.body_used;
  return in_use_only ? d.part.total_in_use : d.part.total_used + IndexFileBlocks(&d);
}

// Held entries answer first, then memory, then disk. With follow the caller's key itself is
// rewritten to the alias target. The id is the entry's address, dead once the entry goes, and
// Cache_GetInfo needs the kind to know where the metadata lies.
intptr_t Cache_FindEntry(CacheStore* s, int follow, CacheKey* key, uint32_t* out_kind) {
  *out_kind = 0;
  if (follow) FollowAlias(s, key);
  CacheEntry* e;
  if ((e = FindIn(&s->held, *key))) {
    *out_kind = CACHE_KIND_HELD;
  } else if ((e = FindIn(&s->memory, *key))) {
    *out_kind = CACHE_KIND_MEMORY;
  } else if ((e = FindIn(DiskPart(s), *key))) {
    *out_kind = CACHE_KIND_DISK;
  }
  return reinterpret_cast<intptr_t>(e);
}

// The texts in the result still belong to the entry or its response, so the caller must not give
// it to Load_FreeCacheMeta or use it after the entry has gone.
void Cache_GetInfo(CacheStore*, uint32_t kind, intptr_t id, CacheMeta* out) {
  *out = CacheMeta{};
  out->total_length = out->content_length = -1;
  auto* e = reinterpret_cast<CacheEntry*>(id);
  if (!e) return;
  if (kind == CACHE_KIND_DISK) {
    *out = e->meta;
    return;
  }
  const ResponseInfo* r = e->response;
  *out = {r->flags,         r->date, r->total_length, r->content_length, r->etag,
          r->last_modified, r->expiry, r->expiry_kind};
}

// Job and entry share one response; nothing is copied. The caller has the first use and ends it
// through Cache_AdjustEntryUse.
intptr_t Cache_StoreHeld(CacheStore* s, LoadJob* job) {
  CacheKey key{job->url, job->method, job->method == LOAD_METHOD_POST ? job->body : nullptr};
  return reinterpret_cast<intptr_t>(AddHeld(s, key, job->response));
}

int32_t Cache_LoadEntry(CacheStore* s, CacheKey* key, intptr_t* out_held, LoadJob* job,
                        int follow) {
  *out_held = 0;
  StrAtom asked = key->url;
  if (follow) FollowAlias(s, key);
  // Ends a use by key that the caller put on beforehand, as Cache_HoldUrl does; the held entry
  // carries the use from here.
  Cache_AdjustUseByKey(s, key, -1, 0);
  ResponseInfo* r = nullptr;
  if (CacheEntry* m = FindIn(&s->memory, *key)) {
    // Retained before RemoveMemory gives up the entry's own reference. The response leaves memory
    // for the held pool and is offered back when its last use ends; a good disk entry stays where
    // it is.
    r = Load_RetainResponse(m->response);
    RemoveMemory(s, m);
  } else if (CacheEntry* d = FindIn(DiskPart(s), *key)) {
    int32_t result = ReadEntryFile(s, d, &r);
    // A file that does not hold what its record says will never serve:
    // it goes, so the next load of the key goes to the network at once.
    if (result == CACHE_ERR_GENERIC && d->use_count <= 0) RemoveDisk(s, d, false);
    if (result != CACHE_OK) return result;
  } else {
    return CACHE_ERR_NOT_FOUND;
  }
  // AddHeld takes its own reference, so the one gained above is released whether it succeeds or
  // fails.
  CacheEntry* held = AddHeld(s, *key, r);
  if (!held) {
    Load_ReleaseResponse(r);
    return CACHE_ERR_NO_MEMORY;
  }
  if (job) {
    Load_ReplaceJobResponse(job, r);
    // Through the loader, which moves the job in its URL index as well.
    if (key->url != asked && job->url != key->url) Load_SetJobUrl(job, key->url);
  }
  Load_ReleaseResponse(r);
  *out_held = reinterpret_cast<intptr_t>(held);
  return CACHE_OK;
}

// Takes ids of held entries only. At 0 or below the entry leaves the pool, its response is offered
// to memory and the id is dead. The entry is freed last, because ReleaseToMemory reads its key by
// reference.
int32_t Cache_AdjustEntryUse(CacheStore* s, intptr_t id, int32_t delta) {
  auto* e = reinterpret_cast<CacheEntry*>(id);
  if (!e) return 0;
  int32_t count = e->use_count + delta;
  SetUse(&s->held, e, count, 0);
  if (count > 0) return count;
  Unlink(&s->held, e);
  ReleaseToMemory(s, e->key, e->response);
  FreeEntry(e);
  return count;
}

// Acts on the memory entry or else the disk entry, not on held ones. An answer of 0 can also mean
// that no entry was found.
int32_t Cache_AdjustUseByKey(CacheStore* s, CacheKey* key, int32_t delta, int follow) {
  if (follow) FollowAlias(s, key);
  if (CacheEntry* m = FindIn(&s->memory, *key)) {
    SetUse(&s->memory, m, m->use_count + delta, MemoryTotal(m));
    return m->use_count;
  }
  if (CacheEntry* d = FindIn(DiskPart(s), *key)) {
    SetUse(DiskPart(s), d, d->use_count + delta, DiskFileBytes(d));
    return d->use_count;
  }
  return 0;
}

intptr_t Cache_HoldUrl(CacheStore* s, CacheKey* key) {
  uint32_t kind = 0;
  intptr_t id = Cache_FindEntry(s, 1, key, &kind);
  if (!id) return 0;
  if (kind == CACHE_KIND_HELD) {
    auto* e = reinterpret_cast<CacheEntry*>(id);
    SetUse(&s->held, e, e->use_count + 1, 0);
    return id;
  }
  // Cache_LoadEntry takes one use off the key before it looks, so one is put on first.
  Cache_AdjustUseByKey(s, key, 1, 0);
  intptr_t held = 0;
  if (Cache_LoadEntry(s, key, &held, nullptr, 0) != CACHE_OK) {
    Cache_AdjustUseByKey(s, key, -1, 0);
    return 0;
  }
  return held;
}

// Adds no reference: a caller that needs the response beyond the hold must retain it.
ResponseInfo* Cache_HeldResponse(intptr_t held) {
  return held ? reinterpret_cast<CacheEntry*>(held)->response : nullptr;
}

int Cache_CommitHeld(CacheStore* s, intptr_t id) {
  auto* e = reinterpret_cast<CacheEntry*>(id);
  return e && CommitToDisk(s, e->key, e->response) ? 1 : 0;
}

// Carries newer metadata from a held response to the disk entry of the same key. Its file, sizes,
// date and validators stay as they are, so record_length and the totals remain right.
void Cache_RefreshDiskEntry(CacheStore* s, intptr_t id) {
  auto* held = reinterpret_cast<CacheEntry*>(id);
  if (!held) return;
  CacheEntry* e = FindIn(DiskPart(s), held->key);
  if (!e) return;
  const ResponseInfo* r = held->response;
  if (e->use_count <= 0 && (r->flags & (uint32_t(RESP_NO_STORE) | CACHE_RESP_PROTECTED))) {
    RemoveDisk(s, e, false);
    return;
  }
  e->type_id = r->type_id;
  if (r->expiry_kind != CACHE_EXPIRY_NONE) {
    e->meta.expiry_kind = r->expiry_kind;
    e->meta.expiry = r->expiry;
  }
  const uint32_t copied =
      uint32_t(CACHE_RESP_VIA_PROXY) | RESP_NO_CACHE | RESP_NO_STORE | CACHE_RESP_PROTECTED;
  // Flags are added and not taken away, except the expired mark and, once the response is whole,
  // the incomplete mark.
  e->meta.flags |= r->flags & copied;
  e->meta.flags &= ~CACHE_RESP_EXPIRED;
  if (!(r->flags & CACHE_RESP_INCOMPLETE)) e->meta.flags &= ~CACHE_RESP_INCOMPLETE;
  // A refreshed entry is the most recently used; the index is written again.
  MoveFront(DiskPart(s), e);
  s->disk.changed = 1;
}

void Cache_RemoveKey(CacheStore* s, CacheKey* key) {
  // A held entry with this key keeps the memory copy in place. The disk copy goes either way, in
  // use or not.
  if (!FindIn(&s->held, *key))
    if (CacheEntry* m = FindIn(&s->memory, *key)) RemoveMemory(s, m);
  if (CacheEntry* d = FindIn(DiskPart(s), *key)) RemoveDisk(s, d, false);
}

// The answer is the address of slot 0. It shows success but is no lasting id, because the next
// alias brought to the front takes that slot.
intptr_t Cache_AddAlias(CacheStore* s, StrAtom final_url, StrAtom first_url) {
  int32_t i = FindAlias(s, first_url);
  if (i >= 0 && KeysEqual({s->aliases[i].target, -1, nullptr}, {final_url, -1, nullptr})) {
    AliasToFront(s, i);
    return reinterpret_cast<intptr_t>(&s->aliases[0]);
  }
  // A first URL has one target, so an alias that leads elsewhere goes before the new one is added.
  // At the limit the last slot, the least recently used, makes room.
  if (i >= 0) DropAliasAt(s, i);
  while (s->alias_count >= CACHE_ALIAS_LIMIT) DropAliasAt(s, s->alias_count - 1);
  StrAtom target = Str_AtomAddRef(final_url);
  StrAtom first = Str_AtomAddRef(first_url);
  if (!target || !first) {
    if (target) Str_AtomRelease(target);
    if (first) Str_AtomRelease(first);
    return 0;
  }
  memmove(&s->aliases[1], &s->aliases[0], sizeof(CacheAlias) * size_t(s->alias_count));
  s->aliases[0] = {target, first};
  ++s->alias_count;
  return reinterpret_cast<intptr_t>(&s->aliases[0]);
}

void Cache_DropAlias(CacheStore* s, StrAtom url) {
  int32_t i = FindAlias(s, url);
  if (i >= 0) DropAliasAt(s, i);
}

int Cache_EvictOne(CacheStore* s) {
  CacheEntry* e = Evictable(&s->memory);
  if (!e) return 0;
  RemoveMemory(s, e);
  return 1;
}

int Cache_ClearMemory(CacheStore* s, int all) {
  int removed = 0;
  for (CacheEntry* e = s->memory.first; e;) {
    // Fetched now, because RemoveMemory frees the entry.
    CacheEntry* next = e->next;
    if (all || e->use_count <= 0) {
      RemoveMemory(s, e);
      removed = 1;
    }
    e = next;
  }
  ClearAliases(s);
  return removed;
}

int Cache_ClearDisk(CacheStore* s, int) {
  if (!s->disk.loaded) return 0;
  int removed = 0;
  for (CacheEntry* e = s->disk.part.first; e;) {
    CacheEntry* next = e->next;
    if (e->use_count <= 0) {
      RemoveDisk(s, e, false);
      removed = 1;
    }
    e = next;
  }
  ClearAliases(s);
  // Set here so that the index is written even when no entry was removed.
  s->disk.changed = 1;
  Cache_WriteIndex(s);
  return removed;
}

// One walk finds a free number: the candidate starts at 1, and a clash moves it past the highest
// number seen so far. Entries 3, 1, 4 give 5; entries 2, 3 give 1. Gaps may be passed over.
int32_t Cache_NewEntryFileNumber(CacheStore* s) {
  int32_t candidate = 1;
  int32_t highest = 0;
  for (CacheEntry* e = s->disk.part.first; e; e = e->next) {
    if (e->file_number > highest) highest = e->file_number;
    if (e->file_number == candidate) candidate = highest + 1;
  }
  return candidate;
}

StrBuf Cache_EntryFilePath(CacheStore* s, int32_t number) {
  char digits[CACHE_FILE_DIGITS + sizeof kSuffix];
  uint32_t n = uint32_t(number);
  // Fills from the right, so names have leading zeros and the fixed width that DeleteIfOrphan
  // expects.
  for (int32_t i = CACHE_FILE_DIGITS - 1; i >= 0; --i, n /= 10) digits[i] = char('0' + n % 10);
  memcpy(digits + CACHE_FILE_DIGITS, kSuffix, sizeof kSuffix);
  StrBuf path = Str_BufDuplicate(s->disk.directory);
  if (!s->disk.directory) path = Str_BufFromCStr("");
  if (!path) return nullptr;
  if ((s->disk.directory && !Str_BufAppendBytes(path, &kSeparator, 1)) ||
      !Str_BufAppendCStr(path, digits))
    FreeBuf(path);
  return path;
}

// The disk list must be empty, as the totals are zeroed without removing entries. The answer is 0
// only for lack of memory; a missing or rejected index still gives 1.
int Cache_ReadIndex(CacheStore* s) {
  CacheDiskPart* d = &s->disk;
  d->loaded = 1;
  d->changed = 0;
  d->index_bytes = 0;
  d->part.total_used = d->part.body_used = d->part.total_in_use = d->part.body_in_use = 0;
  if (!d->index_path || !d->directory) return 1;
  int32_t length = 0;
  bool missing = false, no_memory = false;
  uint8_t* bytes = ReadWholeFile(d->files, static_cast<const char*>(*d->index_path), &length,
                                 &missing, &no_memory);
  if (missing) {
    // A write cut between writing the new file and renaming it.
    StrBuf temporary = TemporaryIndexPath(d);
    if (temporary)
      bytes = ReadWholeFile(d->files, static_cast<const char*>(*temporary), &length, &missing,
                            &no_memory);
    FreeBuf(temporary);
    if (missing) {
      // With neither index file found no entry is linked, so every entry file in the folder counts
      // as an orphan.
      RemoveOrphans(s);
      return 1;
    }
  }
  if (no_memory) return 0;
  int32_t stage = 0;
  if (!bytes || Cache_CheckIndex(bytes, length, &stage) != CACHE_INDEX_OK) {
    Mem_Free(bytes);
    Rejected(s);
    return 1;
  }
  int32_t result =
      ParseIndexRecords(s, bytes + CACHE_INDEX_HEADER, length - CACHE_INDEX_HEADER);
  Mem_Free(bytes);
  if (result == CACHE_ERR_NO_MEMORY) return 0;
  if (result != CACHE_OK) {
    // The records before the bad one stay; the index is written anew.
    d->changed = 1;
    Rejected(s);
  }
  return 1;
}

int Cache_WriteIndex(CacheStore* s) {
  CacheDiskPart* d = &s->disk;
  if (!d->loaded || !d->changed || !d->index_path) return 0;
  d->changed = 0;
  int64_t length = CACHE_INDEX_HEADER;
  const uint32_t skipped = uint32_t(RESP_NO_CACHE) | CACHE_RESP_EXPIRED;
  // This filter must match the one in the loop below, because it sets the size of the block which
  // that loop fills.
  for (CacheEntry* e = d->part.first; e; e = e->next)
    if (!(e->meta.flags & skipped) && !(e->key.body && (e->key.body->kind & POST_KIND_FILE)))
      length += e->record_length;
  if (length > INT32_MAX) return 0;
  auto* bytes = static_cast<uint8_t*>(Mem_AllocZeroed(int32_t(length)));
  if (!bytes) return 0;
  uint8_t* at = bytes + CACHE_INDEX_HEADER;
  StrBuf path_text = nullptr;
  // Front to back puts the most recently used first, the order that LinkBack rebuilds on reading.
  for (CacheEntry* e = d->part.first; e; e = e->next) {
    if ((e->meta.flags & skipped) || (e->key.body && (e->key.body->kind & POST_KIND_FILE)))
      continue;
    // The path first: nothing may allocate once the texts are pointed at.
    FreeBuf(path_text);
    path_text = Cache_EntryFilePath(s, e->file_number);
    CacheIndexRecord rec{};
    rec.method = e->key.method;
    rec.date = e->meta.date;
    rec.body_length = e->body_size;
    rec.content_length = e->meta.content_length;
    rec.header_length = e->header_length;
    rec.type_id = e->type_id;
    rec.partial = (e->meta.flags & CACHE_RESP_INCOMPLETE) != 0;
    rec.via_proxy = (e->meta.flags & CACHE_RESP_VIA_PROXY) != 0;
    rec.expiry = e->meta.expiry;
    rec.expiry_kind = e->meta.expiry_kind;
    rec.file_number = e->file_number;
    rec.cert_length = e->cert_length;
    rec.url = {reinterpret_cast<const uint8_t*>(Str_AtomText(e->key.url)),
               Str_AtomLength(e->key.url)};
    if (e->key.body) {
      rec.has_post = 1;
      rec.post_kind = e->key.body->kind;
      rec.post_encoding = e->key.body->encoding;
      rec.post = {e->key.body->data ? static_cast<const uint8_t*>(Mem_LockBuffer(e->key.body->data))
                                    : nullptr,
                  e->key.body->length};
    }
    rec.etag = {e->meta.etag ? static_cast<const uint8_t*>(*e->meta.etag) : nullptr,
                Str_BufLength(e->meta.etag)};
    rec.last_modified = {
        e->meta.last_modified ? static_cast<const uint8_t*>(*e->meta.last_modified) : nullptr,
        Str_BufLength(e->meta.last_modified)};
    rec.path = {path_text ? static_cast<const uint8_t*>(*path_text) : nullptr,
                Str_BufLength(path_text)};
    // Space was counted by record_length, so a record of another size could overrun the block.
    // Such an entry is left out and at stays put, which keeps the records adjacent.
    if (Cache_RecordLengthOf(&rec) == e->record_length) {
      Cache_WriteIndexRecord(&rec, at);
      at += e->record_length;
    }
    if (e->key.body && e->key.body->data) Mem_UnlockBuffer(e->key.body->data);
  }
  FreeBuf(path_text);
  // Can be less than the block's size when entries were left out; only these bytes are sealed and
  // written.
  const int32_t written = int32_t(at - bytes);
  Cache_SealIndex(bytes, written);
  StrBuf temporary = TemporaryIndexPath(d);
  bool ok = temporary && EnsureFolder(d);
  if (ok) {
    const char* temp = static_cast<const char*>(*temporary);
    // Written under the temporary name and renamed when complete, so an interrupted write does not
    // damage the old index. Cache_ReadIndex tries the temporary file if the index is missing, and
    // the digest shows whether it is whole.
    PortFile file = d->files.open(temp, PORT_FILE_WRITE | PORT_FILE_REPLACE);
    ok = file != PORT_INVALID_FILE;
    if (ok) {
      ok = WriteAll(d->files, file, bytes, written);
      // The close stands first so that it runs even after a failed write; a failing close makes
      // the whole write fail.
      ok = d->files.close(file) != 0 && ok;
    }
    if (ok) ok = d->files.rename(temp, static_cast<const char*>(*d->index_path)) == 0;
    if (!ok) d->files.remove(temp);
  }
  FreeBuf(temporary);
  Mem_Free(bytes);
  if (!ok && d->index_rejected) d->index_rejected(d->rejected_context);
  return ok ? 1 : 0;
}
