/*
 * Sets up and tears down an SSL context and holds the settings its connections work from: random
 * state, certificate stores, timeouts, cipher suites and host callbacks. It also supplies the
 * built-in session cache, a list kept in order of last use and keyed by host name and connection
 * word. The context reaches that cache only through a table of functions, so a host can put its
 * own cache in its place. Setup releases what it had built when a later step fails, and teardown
 * frees the connections before the cache, stores and random state. Two walks over the connection
 * list answer when a timer next falls due and whether a given connection waits for the host.
 */
#include "crypto/ssl_context.h"

#include <cstring>

#include "base/strings.h"
#include "base/time.h"
#include "crypto/cert_list.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_handshake.h"
#include "crypto/x509.h"
#include "port/clock.h"
#include "port/sockets.h"

namespace {

// Rows offered by default: AES, RC4 and triple DES; export and single-DES
// suites only when a caller configures them.
constexpr SslSuiteConfig kDefaultSuites = {3, 5, {3, 4, 6, 0, 0, 0}, {16, 12, 13, 15, 17}};

// Payload of one list slot. The entry owns both its host buffer and its chain handle, so whoever
// drops or overwrites an entry must free them.
struct CacheEntry {
  StrBuf host;         // copy of the key's host name
  uintptr_t word;      // the key's connection word
  SslSession session;  // with its own copy of the chain blob
};

CacheEntry* EntryAt(SslBuiltinCache* cache, int32_t e) {
  return reinterpret_cast<CacheEntry*>(Coll_SlotPayload(&cache->list.pool, e));
}

// Returns the slot index of the match, or 0 for none. A hit is moved to the front, which keeps the
// least recently used entry at the tail, where Ssl_CacheStore evicts.
int32_t Find(SslBuiltinCache* cache, const SslCacheKey* key) {
  int32_t e = cache->list.head;
  for (int32_t i = 0; i < cache->list.count; i++, e = Coll_SlotListNext(&cache->list, e)) {
    const CacheEntry* entry = EntryAt(cache, e);
    if (entry->word == key->word && Str_BufEqualsBuf(entry->host, key->host)) {
      if (e != cache->list.head) Coll_SlotListMoveAfter(&cache->list, 0, e);
      return e;
    }
  }
  return 0;
}

// Null means either nothing to copy or no memory. Callers that must tell these apart test the
// source before calling.
MemHandle CopyBlob(MemHandle from, int32_t length) {
  if (!from || length <= 0) return nullptr;
  MemHandle h = Mem_NewHandle(length);
  if (!h) return nullptr;
  memcpy(Mem_LockHandle(h), Mem_LockHandle(from), size_t(length));
  Mem_UnlockHandle(from);
  Mem_UnlockHandle(h);
  return h;
}

void FreeEntry(SslBuiltinCache* cache, int32_t e) {
  CacheEntry* entry = EntryAt(cache, e);
  if (entry->session.chain) Mem_FreeHandle(entry->session.chain);
  if (entry->host) Mem_FreeBuffer(entry->host);
  // Clears the session data while the slot still belongs to the entry, so none of it stays behind
  // in the pool.
  memset(&entry->session, 0, sizeof entry->session);
  Coll_SlotListRemove(&cache->list, e);
}

}  // namespace

int Ssl_CacheInit(SslBuiltinCache* cache, SslContext* owner, int32_t capacity) {
  if (!Coll_SlotListInit(&cache->list, int32_t(sizeof(CacheEntry)))) return 0;
  cache->owner = owner;
  cache->capacity = capacity;
  cache->initialised = 1;
  return 1;
}

// Adds or replaces the session for a key. The chain is copied before the list is touched, so
// running out of memory there leaves an existing entry as it was.
int32_t Ssl_CacheStore(void* user, const SslCacheKey* key, const SslSession* session) {
  auto* cache = static_cast<SslBuiltinCache*>(user);
  MemHandle blob = nullptr;
  if (session->chain && session->chain_length > 0) {
    blob = CopyBlob(session->chain, session->chain_length);
    if (!blob) return SSL_ERR_NO_MEMORY;
  }
  int32_t e = Find(cache, key);
  if (e) {
    CacheEntry* entry = EntryAt(cache, e);
    if (entry->session.chain) Mem_FreeHandle(entry->session.chain);
    entry->session = *session;
    // The struct copy brought in the caller's chain handle; the entry must hold its own copy
    // instead, or both would free the same one.
    entry->session.chain = blob;
    return 0;
  }
  // Makes room for one more: with capacity 3 and 3 entries, one goes and the insert brings the
  // count back to 3. The second test ends the loop on an empty list when the capacity is 0.
  while (cache->list.count >= cache->capacity && cache->list.count > 0)
    FreeEntry(cache, Coll_SlotListLast(&cache->list));
  CacheEntry fresh = {Str_BufDuplicate(key->host), key->word, *session};
  fresh.session.chain = blob;
  // Once inserted, the host copy and the blob belong to the entry. If either step fails they are
  // still owned here and must be freed.
  if (!fresh.host || !(e = Coll_SlotListInsertAfter(&cache->list, 0, &fresh))) {
    if (fresh.host) Mem_FreeBuffer(fresh.host);
    if (blob) Mem_FreeHandle(blob);
    return SSL_ERR_NO_MEMORY;
  }
  return 0;
}

// On success the caller owns the chain handle in the result, which is separate from the cached
// one.
int32_t Ssl_CacheLookup(void* user, const SslCacheKey* key, SslSession* out) {
  auto* cache = static_cast<SslBuiltinCache*>(user);
  const int32_t e = Find(cache, key);
  if (!e) return SSL_ERR_NO_SESSION;
  const CacheEntry* entry = EntryAt(cache, e);
  *out = entry->session;
  // Drops the cache's own handle from the result first, so a failed copy cannot leave the caller
  // holding it.
  out->chain = nullptr;
  if (entry->session.chain) {
    out->chain = CopyBlob(entry->session.chain, entry->session.chain_length);
    if (!out->chain) return SSL_ERR_NO_MEMORY;
  }
  return 0;
}

void Ssl_CacheRemove(void* user, const SslCacheKey* key) {
  auto* cache = static_cast<SslBuiltinCache*>(user);
  const int32_t e = Find(cache, key);
  if (e) FreeEntry(cache, e);
}

void Ssl_CacheClear(void* user) {
  auto* cache = static_cast<SslBuiltinCache*>(user);
  while (cache->list.count > 0) FreeEntry(cache, cache->list.head);
}

// The initialised mark makes a second call harmless, and makes Ssl_GetSessionCacheSize answer 0
// from then on.
void Ssl_CacheFree(void* user) {
  auto* cache = static_cast<SslBuiltinCache*>(user);
  if (!cache->initialised) return;
  Ssl_CacheClear(user);
  Coll_SlotListFree(&cache->list);
  cache->initialised = 0;
}

// Returns 1 when ready, or 0 with every earlier step undone in reverse order. The context must
// stay at its address afterwards, because the cache table and the store slots point into it.
int Ssl_InitContext(SslContext* context, uint32_t seed) {
  memset(context, 0, sizeof *context);
  if (!Crypt_RngInit(&context->random, seed)) return 0;
  if (!X509_InitRefStore(&context->store0, 32)) {
    Crypt_RngClear(&context->random);
    return 0;
  }
  if (!X509_InitCopyStore(&context->store1, 32)) {
    X509_TermMemStore(&context->store0);
    Crypt_RngClear(&context->random);
    return 0;
  }
  if (!Ssl_CacheInit(&context->cache, context, SSL_CACHE_CAPACITY)) {
    X509_TermMemStore(&context->store1);
    X509_TermMemStore(&context->store0);
    Crypt_RngClear(&context->random);
    return 0;
  }
  context->cache_ops = {&context->cache, Ssl_CacheStore, Ssl_CacheLookup,
                        Ssl_CacheRemove, Ssl_CacheClear, Ssl_CacheFree};
  X509_ClearStoreSlots(&context->slots);
  X509_SetStoreSlot(&context->slots, 0, &context->store0.base);
  X509_SetStoreSlot(&context->slots, 1, &context->store1.base);
  X509_InitLinkSet(&context->links, &context->slots);
  context->options = SSL_OPT_DEFAULT;
  context->verify_flags = 23;
  context->max_cert_size = -1;
  context->host_length = -1;
  context->max_chain = 0;
  for (int32_t& t : context->timeouts) t = SSL_DEFAULT_TIMEOUT_MS;
  context->suites = kDefaultSuites;
  context->time = Ssl_DefaultTime;
  context->recv = Port_SocketRecv;
  context->send = Port_SocketSend;
  context->handshake = Ssl_HandshakeStep;
  return 1;
}

// The loop relies on Ssl_FreeConnection taking each connection off the context's list. The slots
// are cleared before the two stores they point to are torn down.
void Ssl_TermContext(SslContext* context) {
  X509_CloseLinkSet(&context->links);
  while (context->first) Ssl_FreeConnection(context->first);
  if (context->cache_ops.free) context->cache_ops.free(context->cache_ops.user);
  context->cache_ops = {};
  X509_TermStoreSlots(&context->slots);
  X509_TermMemStore(&context->store1);
  X509_TermMemStore(&context->store0);
  Crypt_RngClear(&context->random);
}

void Ssl_SetContextFlags(SslContext* context, uint32_t bits, int set) {
  context->options = set ? context->options | bits : context->options & ~bits;
}

uint32_t Ssl_TestContextFlags(const SslContext* context, uint32_t mask) {
  return context->options & mask;
}

uint32_t Ssl_GetVerifyFlags(const SslContext* context) {
  return context->verify_flags;
}

// Returns the whole previous word, so a caller can put it back. Clearing bit 16 from the initial
// 23 stores 7 and returns 23.
uint32_t Ssl_ChangeVerifyFlags(SslContext* context, uint32_t bits, int set) {
  const uint32_t old = context->verify_flags;
  context->verify_flags = set ? old | bits : old & ~bits;
  return old;
}

int32_t Ssl_GetVerifyOption(const SslContext* context) {
  return context->host_length;
}
void Ssl_SetVerifyOption(SslContext* context, int32_t value) {
  context->host_length = value;
}
int32_t Ssl_GetMaxCertSize(const SslContext* context) {
  return context->max_cert_size;
}
void Ssl_SetMaxCertSize(SslContext* context, int32_t value) {
  context->max_cert_size = value;
}
int32_t Ssl_GetMaxChainLength(const SslContext* context) {
  return context->max_chain;
}
void Ssl_SetMaxChainLength(SslContext* context, int32_t value) {
  context->max_chain = value;
}

int32_t Ssl_GetTimeout(const SslContext* context, int32_t index) {
  return index >= 0 && index < SSL_TIMEOUT_COUNT ? context->timeouts[index] : -1;
}

// An index out of range is ignored. A negative value makes Ssl_NextServiceTime skip that timer.
void Ssl_SetTimeout(SslContext* context, int32_t index, int32_t value) {
  if (index >= 0 && index < SSL_TIMEOUT_COUNT) context->timeouts[index] = value;
}

void Ssl_GetSuiteConfig(const SslContext* context, SslSuiteConfig* out) {
  *out = context->suites;
}

// A configuration that fails the check leaves the current one in force.
int32_t Ssl_SetSuiteConfig(SslContext* context, const SslSuiteConfig* config) {
  if (!Ssl_SuiteConfigValid(config)) return SSL_ERR_FAILED;
  context->suites = *config;
  return 0;
}

int32_t Ssl_GetSessionCacheSize(const SslContext* context) {
  return context->cache.initialised ? context->cache.capacity : 0;
}

// Lowering the capacity evicts nothing at once; the next store under a new key trims the list.
// Going from 10 full entries to 3, that store removes 8 and adds 1.
void Ssl_SetSessionCacheSize(SslContext* context, int32_t capacity) {
  if (context->cache.initialised && capacity >= 0) context->cache.capacity = capacity;
}

void Ssl_SetHandshakeFunction(SslContext* context, SslHandshakeFn function) {
  if (function) context->handshake = function;
}

// Null selects the platform function, separately for each direction.
void Ssl_SetSocketFunctions(SslContext* context, SslSocketFn recv, SslSendFn send) {
  context->recv = recv ? recv : Port_SocketRecv;
  context->send = send ? send : Port_SocketSend;
}

void Ssl_SetServerCertCallback(SslContext* context, SslServerCertFn function, void* user) {
  context->server_cert = function;
  context->server_cert_user = user;
}
void Ssl_SetClientCertCallback(SslContext* context, SslClientCertFn function, void* user) {
  context->client_cert = function;
  context->client_cert_user = user;
}
void Ssl_SetClientSignCallback(SslContext* context, SslClientSignFn function, void* user) {
  context->client_sign = function;
  context->client_sign_user = user;
}
void Ssl_SetTimeCallback(SslContext* context, SslTimeFn function, void* user) {
  context->time = function;
  context->time_user = user;
}
void Ssl_SetCloseCallback(SslContext* context, SslCloseFn function, void* user) {
  context->close = function;
  context->close_user = user;
}
void Ssl_SetExtraVerifyCallback(SslContext* context, SslExtraVerifyFn function, void* user) {
  context->extra_verify = function;
  context->extra_verify_user = user;
}
void Ssl_SetStateCallback(SslContext* context, SslStateFn function, void* user) {
  context->state_change = function;
  context->state_change_user = user;
}

// Replaces the whole cache; a null table leaves the context without one. Only the free function is
// optional. The old cache is freed after the new table is in place, so the new one must not depend
// on the old user pointer.
int32_t Ssl_SetSessionCacheOps(SslContext* context, const SslSessionCacheOps* table) {
  if (table && (!table->store || !table->lookup || !table->remove || !table->clear))
    return SSL_ERR_CACHE_TABLE;
  const SslSessionCacheOps old = context->cache_ops;
  context->cache_ops = table ? *table : SslSessionCacheOps{};
  if (old.free) old.free(old.user);
  return 0;
}

void Ssl_ClearSessionCache(SslContext* context) {
  if (context->cache_ops.clear) context->cache_ops.clear(context->cache_ops.user);
}

int32_t Ssl_SetExtraCertStore(SslContext* context, CertStore* store) {
  return X509_SetStoreSlot(&context->slots, 2, store) == 0 ? 0 : SSL_ERR_FAILED;
}

// Success leaves the stores open, and the caller must end with Ssl_ReleaseStoreCerts. On failure
// nothing stays open for the caller to close.
int32_t Ssl_GetStoreCerts(SslContext* context, CertList** out) {
  if (!out) return SSL_ERR_FAILED;
  int32_t rc = X509_OpenLinkSet(&context->links, STORE_READ_WRITE);
  if (rc != 0) return rc;
  rc = X509_StoreExportList(&context->links, 15, 1, out);
  if (rc != 0) X509_CloseLinkSet(&context->links);
  return rc;
}

// Frees the list before closing the stores. A null list still closes them.
void Ssl_ReleaseStoreCerts(SslContext* context, CertList* list) {
  if (list) X509_FreeCertList(list);
  X509_CloseLinkSet(&context->links);
}

// Milliseconds until the earliest running timer expires, 0 if one already has, or 0x7FFFFFFF when
// none is running.
int32_t Ssl_NextServiceTime(SslContext* context) {
  int32_t best = 0x7FFFFFFF;
  const uint32_t now = Port_GetEngineTicks();
  for (SslHandle h = context->first; h;) {
    const auto* c = static_cast<const SslConnection*>(Mem_LockHandle(h));
    if (c->timer >= 0 && c->timer < SSL_TIMEOUT_COUNT && context->timeouts[c->timer] >= 0) {
      // The unsigned subtraction stays right when the tick counter wraps: started at 0xFFFFFFF0
      // and now 0x10 gives 32 elapsed, so a timeout of 100 has 68 left.
      const int64_t left = int64_t(context->timeouts[c->timer]) - int64_t(now - c->timer_start);
      const int32_t value = left <= 0 ? 0 : int32_t(left);
      if (value < best) best = value;
    }
    // The next handle must be read before unlocking, as the record's address is only good while it
    // is locked.
    const SslHandle next = c->next;
    Mem_UnlockHandle(h);
    h = next;
  }
  return best;
}

// Locks only handles found on the context's list, never the one passed in, so a handle that is no
// longer listed simply answers 0.
int Ssl_IsWaitingConnection(SslContext* context, SslHandle connection) {
  if (context == nullptr || connection == nullptr) return 0;
  for (SslHandle h = context->first; h;) {
    const auto* c = static_cast<const SslConnection*>(Mem_LockHandle(h));
    const SslHandle next = c->next;
    const bool waiting = (c->status & SSL_ST_WAITING) != 0;
    Mem_UnlockHandle(h);
    if (h == connection) return waiting ? 1 : 0;
    h = next;
  }
  return 0;
}

// Fits Time_Now to the time callback's signature; the user word is ignored.
int Ssl_DefaultTime(TimeValue* out, void*) { return Time_Now(out); }
