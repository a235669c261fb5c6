/*
 * Installs callbacks that turn the HTTP client's questions into engine messages, and gives the
 * host direct entries to the instance's caches, credentials, transports, plug-in hooks and text
 * encoding. Each callback gets the instance back as its user pointer, so the instance has to
 * outlive the registration. Entries that reach into the HTTP handler first test http_ready,
 * directly or through Library and Cache, and change nothing when it is clear. Scheme registration,
 * the SSL session cache and Eng_EncodeText also work without that handler.
 */
#include "engine/host_setup.h"

#include <cstring>
#include <utility>

#include "base/charset.h"
#include "base/cs_unicode.h"
#include "engine/document_hooks.h"
#include "engine/posters.h"
#include "net/cache_store.h"
#include "net/cookie_jar.h"
#include "net/http_confirm.h"
#include "net/http_handler.h"
#include "net/http_library.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"

namespace {

// The questions of the HTTP client go to the host as messages; a question
// that cannot be posted gets the answer the client can act on alone.
// Only a POST sent again (from the history, a reload) is asked about; a
// new submission goes at once.
int32_t AskPostConfirm(intptr_t load, StrAtom url, int32_t, PostBody* body, void* user) {
  auto* e = static_cast<EngineInstance*>(user);
  if (!Eng_RequestNeedsPostConfirm(e, load)) return 0;
  return Eng_PostPostConfirm(e, load, url, reinterpret_cast<intptr_t>(body))
             ? HTTP_HOOK_LATER
             : HTTP_ERR_POST_REFUSED;
}
// The host controls every POST: each waits for the host's answer, unless
// the question could not be posted, which ends the load at once rather
// than leave it waiting for an answer that was never asked for.
constexpr int32_t kNotPosted = -6;
int32_t AskHostControl(intptr_t load, StrAtom url, int32_t method, PostBody* body, void* user) {
  auto* e = static_cast<EngineInstance*>(user);
  return Eng_PostHttpControl(e, load, url, method, reinterpret_cast<intptr_t>(body))
             ? HTTP_HOOK_LATER
             : kNotPosted;
}
// 0 makes the handshake fail (no memory): it cannot wait for an answer
// that was never asked for.
int AskServerCert(SslHandle connection, uint32_t status, CertList* chain, void* user) {
  return Eng_PostServerCertPrompt(static_cast<EngineInstance*>(user),
                                  reinterpret_cast<intptr_t>(connection), intptr_t(status), chain);
}
// Hands the posting result straight back to the library, as AskServerCert does, so no answer is
// made up here when the post fails.
int AskClientCert(SslHandle connection, CertListSet* candidates, void* user) {
  return Eng_PostClientCertChoice(static_cast<EngineInstance*>(user),
                                  reinterpret_cast<intptr_t>(connection), candidates);
}

// Bits are only added: options already set stay, setting one twice changes nothing, and this
// helper cannot clear one. Options 8 with bit 16 become 24.
int SetHandlerOption(EngineInstance* e, uint32_t bit) {
  if (!e || !e->http_ready) return 0;
  e->http_handler.options |= bit;
  return 1;
}

// The longest form one character takes in any charset, escapes included.
constexpr int32_t kCharRoom = 16;

// Converts one run of characters the target has: bytes written (or
// counted), or a CS_ERR_*.
int32_t ConvertRun(const uint8_t* run, int32_t length, int32_t to, uint8_t* dst) {
  // Eng_EncodeText flushes empty runs when two characters in a row need the fallback, so an empty
  // run has to be a plain 0 and not an error.
  if (length <= 0) return 0;
  CsText text = {run, length};
  // No capacity is passed for dst; the caller must have room, normally by measuring with a null
  // dst first.
  if (dst) return Cs_Convert(dst, &text, to, CS_UTF8);
  // The measure is an upper bound: the exact count needs the conversion.
  const int32_t bound = Cs_Convert(nullptr, &text, to, CS_UTF8);
  if (bound <= 0) return bound;
  // The count comes from a real conversion into a buffer sized by the bound and then thrown away,
  // so a measuring call agrees with the writing call that follows it.
  uint8_t* scratch = static_cast<uint8_t*>(Mem_Alloc(bound));
  if (!scratch) return CS_ERR_NO_MEMORY;
  // Cs_Convert takes the text by pointer, so it is set up afresh rather than relied on after the
  // measuring call.
  text = {run, length};
  const int32_t n = Cs_Convert(scratch, &text, to, CS_UTF8);
  Mem_Free(scratch);
  return n;
}

// 1 when the target has a form for the character.
bool TargetHas(const uint8_t* bytes, int32_t length, int32_t to) {
  // Only the sign of the trial conversion matters; its bytes are discarded. A bound above 16 is
  // answered before anything is written, which keeps the conversion within this buffer.
  uint8_t out[kCharRoom];
  CsText text = {bytes, length};
  const int32_t bound = Cs_Convert(nullptr, &text, to, CS_UTF8);
  if (bound <= 0) return false;
  if (bound > kCharRoom) return true;  // no charset needs this much for nothing
  text = {bytes, length};
  // Zero bytes and an error both mean the target lacks the character, which sends it to the
  // fallback in Eng_EncodeText.
  return Cs_Convert(out, &text, to, CS_UTF8) > 0;
}

}  // namespace

int Eng_SetHttpOption8(EngineInstance* instance) {
  return SetHandlerOption(instance, HTTP_HANDLER_ASK_REDIRECT);
}

int Eng_SetHttpOption16(EngineInstance* instance) {
  return SetHandlerOption(instance, HTTP_HANDLER_ASK_AUTH);
}

int Eng_SetPostConfirmHook(EngineInstance* instance) {
  if (!instance || !instance->http_ready) return 0;
  Http_SetPostConfirmHook(&instance->http_handler, AskPostConfirm, instance);
  return 1;
}

// Goes through the same setter as Eng_SetPostConfirmHook, so the two are alternatives. This one
// asks without first testing whether the request is a repeated POST.
int Eng_SetHttpControlHook(EngineInstance* instance) {
  if (!instance || !instance->http_ready) return 0;
  Http_SetPostConfirmHook(&instance->http_handler, AskHostControl, instance);
  return 1;
}

int Eng_SetServerCertHook(EngineInstance* instance) {
  if (!instance || !instance->http_ready) return 0;
  Http_SetServerCertHandler(&instance->http_handler.library, AskServerCert, instance);
  return 1;
}

int Eng_SetClientCertHook(EngineInstance* instance) {
  if (!instance || !instance->http_ready) return 0;
  Http_SetClientCertHandler(&instance->http_handler.library, AskClientCert, instance);
  return 1;
}

namespace {

// Null stands for both a missing instance and an HTTP side that is not ready, so callers need a
// single test. The pointer leads into the instance and is not theirs to free.
HttpLibrary* Library(EngineInstance* e) {
  return e != nullptr && e->http_ready ? &e->http_handler.library : nullptr;
}
CacheStore* Cache(EngineInstance* e) {
  return e != nullptr && e->http_ready ? &e->http_handler.cache : nullptr;
}
// Reads e without a test, so callers check the instance first. A context marked as in use goes
// before the instance's own.
SslContext* Ssl(EngineInstance* e) {
  return e->ssl_in_use != nullptr ? e->ssl_in_use : &e->ssl;
}
void Put(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

}  // namespace

// The handler goes to the loader context, not the HTTP handler, so http_ready is not asked for and
// other schemes can be registered even when HTTP set-up failed.
int Eng_RegisterScheme(EngineInstance* instance, int32_t scheme, SchemeHandler* handler) {
  if (instance == nullptr || scheme == -1 || handler == nullptr) return 0;
  return Load_RegisterSchemeHandler(&instance->loader_context, scheme, handler) ? 1 : 0;
}

void Eng_UnregisterScheme(EngineInstance* instance, int32_t scheme) {
  if (instance != nullptr && scheme != -1)
    Load_UnregisterSchemeHandler(&instance->loader_context, scheme);
}

int Eng_SetTransportOps(EngineInstance* instance, const TransportOps* ops) {
  HttpLibrary* l = Library(instance);
  if (l == nullptr || ops == nullptr) return 0;
  Http_SetTransportOps(&l->connections, ops);
  return 1;
}

int Eng_SetSslTransportOps(EngineInstance* instance, const TransportOps* ops) {
  HttpLibrary* l = Library(instance);
  if (l == nullptr || ops == nullptr) return 0;
  Http_SetSslTransportOps(&l->connections, ops);
  return 1;
}

int Eng_SetSslExternalOps(EngineInstance* instance, const SslSessionCacheOps* ops) {
  if (instance == nullptr) return 0;
  // The HTTP library hands the table to the context its connections use.
  if (HttpLibrary* l = Library(instance)) return Http_SetSslExternalOps(l, ops) == 0 ? 1 : 0;
  // Without the HTTP library the table goes straight to the SSL context. Both setters answer 0 for
  // success, which becomes 1 here.
  return Ssl_SetSessionCacheOps(Ssl(instance), ops) == 0 ? 1 : 0;
}

// Works on whichever context Ssl picks, whether or not the HTTP side is ready.
void Eng_FlushSslExternalOps(EngineInstance* instance) {
  if (instance != nullptr) Ssl_ClearSessionCache(Ssl(instance));
}

void Eng_ClearCredentials(EngineInstance* instance) {
  if (HttpLibrary* l = Library(instance)) Http_ClearCredentials(l);
}

void Eng_ClearDnsCache(EngineInstance* instance) {
  if (HttpLibrary* l = Library(instance)) Http_ClearDnsCache(l);
}

void Eng_ClearCookies(EngineInstance* instance) {
  if (HttpLibrary* l = Library(instance)) Cookie_ClearJar(&l->cookies);
}

void Eng_ClearMemoryCache(EngineInstance* instance) {
  if (CacheStore* c = Cache(instance)) Cache_ClearMemory(c, 0);
}

void Eng_ClearDiskCache(EngineInstance* instance) {
  if (CacheStore* c = Cache(instance)) Cache_ClearDisk(c, 1);
}

int32_t Eng_SetCacheDirectory(EngineInstance* instance, const char* directory) {
  CacheStore* c = Cache(instance);
  // Here -1 means the cache was never called, because it or the path is missing; other results
  // come from the cache.
  if (c == nullptr || directory == nullptr) return -1;
  return Cache_SetDirectory(c, directory, int32_t(std::strlen(directory)));
}

int32_t Eng_SetCacheFolder(EngineInstance* instance, const char* folder, int32_t length) {
  CacheStore* c = Cache(instance);
  if (c == nullptr || folder == nullptr) return -1;
  return Cache_SetDirectory(c, folder, length);
}

int Eng_GetCacheLimits(EngineInstance* instance, int32_t* memory_total, int32_t* memory_body,
                       int32_t* disk_total, int32_t* disk_body, int32_t* disk_entries) {
  CacheStore* c = Cache(instance);
  if (c == nullptr) return 0;
  Put(memory_total, c->memory.max_total);
  Put(memory_body, c->memory.max_body);
  Put(disk_total, c->disk.part.max_total);
  Put(disk_body, c->disk.part.max_body);
  Put(disk_entries, c->disk.part.max_entries);
  return 1;
}

int Eng_GetCacheUsage(EngineInstance* instance, int32_t* memory_total, int32_t* memory_body,
                      int32_t* disk_total, int32_t* disk_body, int32_t* disk_entries) {
  CacheStore* c = Cache(instance);
  if (c == nullptr) return 0;
  Put(memory_total, Cache_GetMemoryUsage(c, 0, 0));
  Put(memory_body, Cache_GetMemoryUsage(c, 1, 0));
  Put(disk_total, Cache_GetDiskUsage(c, 0, 0));
  Put(disk_body, Cache_GetDiskUsage(c, 1, 0));
  // Until the disk index is loaded the entry count is reported as 0 instead of being read from the
  // part.
  Put(disk_entries, c->disk.loaded ? c->disk.part.count : 0);
  return 1;
}

void Eng_CloseIdleConnections(EngineInstance* instance) {
  if (HttpLibrary* l = Library(instance)) Http_CloseIdleConnections(l);
}

int Eng_FindCredentials(EngineInstance* instance, const char* url, const char* realm,
                        StrBuf* out_user, StrBuf* out_password, int32_t* out_keep_password) {
  // The outs are cleared before any check, so each early return leaves null buffers and 0. A
  // buffer the caller still keeps in them is overwritten, not freed.
  if (out_user != nullptr) *out_user = nullptr;
  if (out_password != nullptr) *out_password = nullptr;
  Put(out_keep_password, 0);
  HttpLibrary* l = Library(instance);
  if (l == nullptr || url == nullptr) return 0;
  StrAtom atom = Str_AtomFromCStr(url);
  if (atom == nullptr) return 0;
  HttpCredentialRecord found = {};
  const int any = Http_LookupCredentials(l, atom, 0, realm, &found);
  // The atom serves only as the lookup key and is released before the result is tested, so both
  // outcomes give it back.
  Str_AtomRelease(atom);
  if (!any) {
    Http_FreeCredentialRecord(&found);
    return 0;
  }
  Put(out_keep_password, found.remember_password);
  // Swapping hands the buffer to the caller: the out was null, so the record is left with null and
  // the free below does not touch what was given away. A buffer whose out pointer is null stays in
  // the record and is freed with it.
  if (out_user != nullptr) std::swap(*out_user, found.user);
  if (out_password != nullptr) std::swap(*out_password, found.password);
  Http_FreeCredentialRecord(&found);
  return 1;
}

// Clears handler and user pointer together, so neither certificate question can reach the instance
// afterwards. The POST hook stays installed.
void Eng_DisableCertPrompts(EngineInstance* instance) {
  if (!instance || !instance->http_ready) return;
  Http_SetServerCertHandler(&instance->http_handler.library, nullptr, nullptr);
  Http_SetClientCertHandler(&instance->http_handler.library, nullptr, nullptr);
}

void Eng_SetCharFallback(EngineInstance* instance, EngineCharFallbackFn fallback) {
  if (instance) instance->char_fallback = fallback;
}

int32_t Eng_EncodeText(const EngineInstance* instance, const uint8_t* text, int32_t length,
                       int32_t to, uint8_t* dst) {
  if (!text || length <= 0) return 0;
  EngineCharFallbackFn fallback = instance ? instance->char_fallback : nullptr;
  // UTF-8 can hold every character, so the fallback has nothing to do there; without a fallback
  // the converter alone decides. Both cases convert the text in one piece.
  if (to == CS_UTF8 || !fallback) return ConvertRun(text, length, to, dst);
  // Runs of characters the target has are converted whole (a stateful
  // target keeps its state across them); each character between them is
  // the fallback's.
  int32_t total = 0, run = 0, at = 0;
  // Converts the pending stretch from run to end. total is both the byte count and the write
  // offset, so the same loop serves measuring and writing.
  auto flush = [&](int32_t end) -> int32_t {
    const int32_t n = ConvertRun(text + run, end - run, to, dst ? dst + total : nullptr);
    if (n < 0) return n;
    total += n;
    return 0;
  };
  // Example with a single-byte target: "ab", a 3-byte character it lacks, then "c". At 2 the run
  // "ab" is flushed for 2 bytes, the fallback adds, say, 5, run moves to 5, and the last flush
  // adds 1 for "c": 8 in total.
  while (at < length) {
    uint32_t code = 0;
    const int32_t n = Cs_UnicodeDecodeValue(CS_UTF8, text + at, length - at, &code);
    // The incomplete tail is left out, since the last flush stops at this position.
    if (n == 0) break;  // the text ends inside a character
    // A negative result carries the length of the invalid sequence, so -1 steps over one byte.
    const int32_t step = n < 0 ? -n : n;
    if (n > 0 && TargetHas(text + at, n, to)) {
      at += step;
      continue;
    }
    // The pending run has to go out first, or the fallback's bytes would land ahead of the text
    // before them.
    if (const int32_t r = flush(at); r < 0) return r;
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    // An invalid sequence never reaches the fallback. The fallback must give the same bytes in the
    // measuring and the writing pass, or the buffer sized by the first will not fit the second.
    if (n > 0 && fallback(code, to, &bytes, &count) && bytes && count > 0) {
      if (dst) std::memcpy(dst + total, bytes, size_t(count));
      total += count;
    }
    at += step;
    run = at;
  }
  if (const int32_t r = flush(at); r < 0) return r;
  return total;
}

void Eng_SetFetchMode(EngineInstance* instance, int32_t mode) {
  if (instance) instance->fetch_mode = mode;
}

// Without an instance the answer is 0, which is none of the ENG_FETCH_ values.
int32_t Eng_GetFetchMode(const EngineInstance* instance) {
  return instance ? instance->fetch_mode : 0;
}

int Eng_SetPluginTypeMode(EngineInstance* instance, int32_t content_type, uint32_t mode) {
  const PluginHostHooks* plugins = instance != nullptr ? instance->plugins : nullptr;
  if (plugins == nullptr || plugins->set_type_mode == nullptr) return 0;
  // The first flag is inverted, the second is not: mode 0 means enabled and not shown by the
  // plug-in, mode 3 means disabled with the second flag set.
  return plugins->set_type_mode(plugins->context, content_type, (mode & 1) == 0, (mode & 2) != 0);
}

int Eng_SetPluginTypeOption(EngineInstance* instance, const char* class_id, int32_t length,
                            uint32_t flags) {
  const PluginHostHooks* plugins = instance != nullptr ? instance->plugins : nullptr;
  if (plugins == nullptr || plugins->set_class_id_mode == nullptr || class_id == nullptr ||
      length <= 0)
    return 0;
  return plugins->set_class_id_mode(plugins->context, class_id, length, (flags & 1) == 0);
}
