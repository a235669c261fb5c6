// What the host switches on in a made instance: the HTTP scheme handler's
// two asking options, the questions of the HTTP client that go to the host
// as messages (POST confirmation, doubtful server certificates, the choice
// of a client certificate), the character fallback used when engine text
// is written in a charset that lacks a character, and the fetch mode word.
//
// Does not: decide anything itself. Each question is posted as its engine
// message; the host's answer comes back through the default handling.
// Without an HTTP handler (a failed set-up step) the HTTP entries answer 0
// and change nothing.
#pragma once

#include <cstdint>

#include "crypto/ssl_context.h"
#include "engine/instance.h"
#include "net/http_conn.h"
#include "net/load_groups.h"

// The HTTP scheme handler's option word: bit 8 asks the host before a
// redirect is followed, bit 16 before a 401 or 407 is answered. 1 when set.
int Eng_SetHttpOption8(EngineInstance* instance);
int Eng_SetHttpOption16(EngineInstance* instance);

// A POST body the handler wants confirmed is posted as message type 6.
int Eng_SetPostConfirmHook(EngineInstance* instance);
// Instead of that, the host controls every POST: each is posted as message
// type 4 and waits for the answer (nonzero goes on, 0 ends the load); a
// question that cannot be posted ends the load at once.
int Eng_SetHttpControlHook(EngineInstance* instance);
// A server certificate with problems is posted as message type 8.
int Eng_SetServerCertHook(EngineInstance* instance);
// The choice among client certificates is posted as message type 9.
int Eng_SetClientCertHook(EngineInstance* instance);
// ---- Schemes, transports, stores and caches of the HTTP side ----
// Each answers 0 (and changes nothing) without an HTTP handler or for a
// missing argument.

// A scheme handler on the instance's loader; 0 for id -1 or a null handler.
int Eng_RegisterScheme(EngineInstance* instance, int32_t scheme, SchemeHandler* handler);
void Eng_UnregisterScheme(EngineInstance* instance, int32_t scheme);
// The HTTP library's plain and SSL-capable transport tables (copied).
int Eng_SetTransportOps(EngineInstance* instance, const TransportOps* ops);
int Eng_SetSslTransportOps(EngineInstance* instance, const TransportOps* ops);
// The SSL context's session-cache operations (null: the built-in cache),
// and emptying the cache they keep.
int Eng_SetSslExternalOps(EngineInstance* instance, const SslSessionCacheOps* ops);
void Eng_FlushSslExternalOps(EngineInstance* instance);
// Forgets stored log-ins, resolved host names, cookies.
void Eng_ClearCredentials(EngineInstance* instance);
void Eng_ClearDnsCache(EngineInstance* instance);
void Eng_ClearCookies(EngineInstance* instance);
// Empties the memory part, the file part of the cache (entries a load
// still uses stay); sets the file part's folder (0, or the cache's
// negative result).
void Eng_ClearMemoryCache(EngineInstance* instance);
void Eng_ClearDiskCache(EngineInstance* instance);
int32_t Eng_SetCacheDirectory(EngineInstance* instance, const char* directory);
// The same for `length` bytes of UTF-8 (the host's folder preference). The
// cache first writes its index into the folder it leaves and lets go of its
// files there, then reads the index of the new one: so the host may move
// the files while the cache is set to the old folder again, then set the new.
int32_t Eng_SetCacheFolder(EngineInstance* instance, const char* folder, int32_t length);
// The cache's configured sizes, resp. its current usage, in five words
// (any may be null): memory bytes, memory body bytes, file bytes, file
// body bytes, file entries. 1, or 0 without an HTTP handler (words left).
int Eng_GetCacheLimits(EngineInstance* instance, int32_t* memory_total, int32_t* memory_body,
                       int32_t* disk_total, int32_t* disk_body, int32_t* disk_entries);
int Eng_GetCacheUsage(EngineInstance* instance, int32_t* memory_total, int32_t* memory_body,
                      int32_t* disk_total, int32_t* disk_body, int32_t* disk_entries);
void Eng_CloseIdleConnections(EngineInstance* instance);
// The plug-in host's handling of a content type: enabled unless the mode
// has bit value 1; bit value 2 (the type's documents shown by the plug-in)
// passed on. 0 without a plug-in host or a plug-in of the type.
int Eng_SetPluginTypeMode(EngineInstance* instance, int32_t content_type, uint32_t mode);
// The plug-in host's handling of an OBJECT class id: enabled unless the
// flags have bit value 1. 0 without a plug-in host or a plug-in of it.
int Eng_SetPluginTypeOption(EngineInstance* instance, const char* class_id, int32_t length,
                            uint32_t flags);
// The stored user name and password for a URL (realm null: any) as new
// buffers the caller frees, and whether the user asked to keep the
// password. 1 when found, else 0 with the outs cleared.
int Eng_FindCredentials(EngineInstance* instance, const char* url, const char* realm,
                        StrBuf* out_user, StrBuf* out_password, int32_t* out_keep_password);

// Takes the two certificate questions back (before the instance ends).
void Eng_DisableCertPrompts(EngineInstance* instance);

// The character fallback (null: characters the target lacks are dropped).
void Eng_SetCharFallback(EngineInstance* instance, EngineCharFallbackFn fallback);
// Engine text (UTF-8) written in charset `to`: with dst, the bytes written;
// with dst null, exactly that number. A character the target lacks takes
// the fallback's bytes, or is dropped without one; an invalid sequence is
// dropped. Negative: a CS_ERR_* of the conversion.
int32_t Eng_EncodeText(const EngineInstance* instance, const uint8_t* text, int32_t length,
                       int32_t to, uint8_t* dst);

// The fetch mode word: online, or offline browsing (pages only from what
// is stored), or crawling.
enum : int32_t {
  ENG_FETCH_ONLINE = 1,
  ENG_FETCH_OFFLINE = 2,
  ENG_FETCH_CRAWLING = 4,
};
void Eng_SetFetchMode(EngineInstance* instance, int32_t mode);
int32_t Eng_GetFetchMode(const EngineInstance* instance);
