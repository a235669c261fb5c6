// The SSL client's configuration: one SslContext per engine holds the random
// pool, the certificate stores used for verification, the protocol versions
// and suites offered, time-outs and limits, the host callbacks, the session
// cache and the list of open connections.
//
// Does not: own sockets, run handshakes (ssl_handshake.h) or move records
// (ssl_record.h), or persist sessions across engine starts.
//
// Does: safe defaults. SSL 2.0 is off (option bit 0 clear) and export and
// single-DES suites are not offered until a caller configures them; the
// built-in session cache keeps the 8 most recently used sessions keyed by
// host name and the caller's connection word; external caches plug in
// through a table of five operations.
//
// Results: 0 ok or a negative code (-1 failure, -5 not found, -6 no memory,
// -8 incomplete table); Ssl_InitContext answers 1 ok or 0.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/slot_list.h"
#include "crypto/cert_store.h"
#include "crypto/random.h"
#include "crypto/ssl_suites.h"

struct CertList;
struct CertListSet;
struct SslConnection;
struct TimeValue;

using StrBuf = MemHandle;
using SslHandle = MemHandle;  // a connection: a movable record, locked by each call

enum : uint32_t {
  SSL_OPT_SSL2 = 1u << 0,             // SSL 2.0 enabled
  SSL_OPT_SSL3 = 1u << 1,             // SSL 3.0 enabled
  SSL_OPT_TLS1 = 1u << 2,             // TLS 1.0 enabled
  SSL_OPT_VERSIONS = 7,               // the three version bits
  SSL_OPT_TEMP_RSA = 1u << 4,         // a ServerKeyExchange is accepted (export suites only)
  SSL_OPT_CLIENT_AUTH_V2 = 1u << 6,   // client authentication in SSL 2.0
  SSL_OPT_CLIENT_AUTH_V3 = 1u << 7,   // client authentication in SSL 3.0
  SSL_OPT_CLIENT_AUTH_TLS = 1u << 8,  // client authentication in TLS 1.0
  SSL_OPT_RENEGOTIATE = 1u << 9,      // a HelloRequest may start a renegotiation
  SSL_OPT_REMEMBER_BITS = 1u << 10,   // accepted status bits are not asked again
  SSL_OPT_EMPTY_RECORD = 1u << 11,    // an empty record precedes each write (CBC)
  SSL_OPT_RESUMING = 1u << 28,        // a cached session is being resumed
  SSL_OPT_SPLIT_BUFFERS = 1u << 29,   // separate read and write buffers (always the case here)
  // Every protocol and feature bit but SSL 2.0.
  SSL_OPT_DEFAULT = 0x7F6,
};

enum : int32_t {
  SSL_TIMEOUT_HELLO = 0,        // waiting for the server's first answer
  SSL_TIMEOUT_FINISHED = 1,     // waiting for the server's ChangeCipherSpec and Finished
  SSL_TIMEOUT_V2_VERIFY = 2,    // waiting for an SSL 2.0 SERVER-VERIFY
  SSL_TIMEOUT_V2_NO_CERT = 3,   // after an SSL 2.0 NO-CERTIFICATE error
  SSL_TIMEOUT_CLIENT_CERT = 4,  // after the client's certificate was sent
  SSL_TIMEOUT_COUNT = 5,
  SSL_DEFAULT_TIMEOUT_MS = 20000,
  SSL_CACHE_CAPACITY = 8,
};

// A cached session. Exactly one of the two secret forms is meaningful,
// chosen by the major version.
struct SslSession {
  uint32_t major;              // 2 or 3
  uint32_t minor;              // 0 or 1
  uint8_t session_id[32];      // the server's session id
  uint32_t session_id_length;  // 0..32
  int32_t suite;               // row of the suite table
  MemHandle chain;             // serialised peer chain, owned by whoever holds the record
  int32_t chain_length;        // bytes in chain
  uint32_t accepted;           // status bits the user accepted
  union {
    uint8_t master[48];  // SSL 3.0 / TLS 1.0 master secret
    struct {
      uint8_t master_key[32];      // SSL 2.0 master key
      uint32_t master_key_length;  // 0..32
      uint8_t key_arg[16];         // SSL 2.0 key argument
      uint32_t key_arg_length;     // 0..16
    } v2;
  } secret;
};

// The key a session is cached under.
struct SslCacheKey {
  StrBuf host;     // the connection's host name
  uintptr_t word;  // the caller's connection word
};

struct SslSessionCacheOps {
  void* user;  // first argument of every operation
  // 0 stored; nonzero fails the end of the handshake.
  int32_t (*store)(void* user, const SslCacheKey* key, const SslSession* session);
  // 0 found (record filled, its chain a new handle owned by the caller), -5, -6.
  int32_t (*lookup)(void* user, const SslCacheKey* key, SslSession* out);
  void (*remove)(void* user, const SslCacheKey* key);
  void (*clear)(void* user);
  void (*free)(void* user);  // optional
};

// Host callbacks; each is stored with a user word.
using SslServerCertFn = int (*)(SslHandle connection, uint32_t status, CertList* chain, void* user);
using SslClientCertFn = int (*)(SslHandle connection, CertListSet* candidates, void* user);
using SslClientSignFn = int (*)(SslHandle connection, const uint8_t* key, int32_t key_length,
                                const uint8_t* bytes, int32_t length, void* user);
using SslTimeFn = int (*)(TimeValue* out, void* user);
using SslExtraVerifyFn = uint32_t (*)(CertList* chain, void* user);
using SslCloseFn = void (*)(SslHandle connection, void* user);
using SslStateFn = void (*)(SslHandle connection, int32_t old_state, int32_t new_state, void* user);
using SslSocketFn = int32_t (*)(int32_t socket, void* buffer, int32_t count);
using SslSendFn = int32_t (*)(int32_t socket, const void* buffer, int32_t count);
using SslHandshakeFn = int32_t (*)(SslConnection* connection);

struct SslBuiltinCache {
  SlotList list;             // entries, most recently used first
  struct SslContext* owner;  // the context the cache serves
  int32_t capacity;          // entries kept, 8 by default
  int32_t initialised;       // 1 once the list exists
};

struct SslContext {
  SslSessionCacheOps cache_ops;         // the session cache in use
  StoreLinkSet links;                   // the verification stores, opened as one
  RandomPool random;                    // random bytes for every connection
  MemCertStore store0;                  // by-reference store (built-in roots), 32 entries
  MemCertStore store1;                  // copying store (imported certificates), 32 entries
  StoreSlots slots;                     // slot 0 store0, slot 1 store1, slot 2 extra
  SslBuiltinCache cache;                // the built-in session cache
  SslHandle first;                      // first open connection, null when none
  SslHandle last;                       // last open connection
  uint32_t options;                     // SSL_OPT_* given to new connections
  uint32_t verify_flags;                // X509_CHECK_* bits, 23 by default
  int32_t max_cert_size;                // bytes, -1 no limit
  int32_t host_length;                  // host length for verification, -1 measured
  int32_t max_chain;                    // certificates, 0 no limit
  int32_t timeouts[SSL_TIMEOUT_COUNT];  // ms; negative disables the wait
  SslSuiteConfig suites;                // suites offered, in order
  SslExtraVerifyFn extra_verify;        // ORs bits into the verification result
  void* extra_verify_user;
  SslServerCertFn server_cert;  // asks the user about a certificate with problems
  void* server_cert_user;
  SslClientCertFn client_cert;  // lets the user choose a client certificate
  void* client_cert_user;
  SslClientSignFn client_sign;  // signs with a key the stores cannot use
  void* client_sign_user;
  SslTimeFn time;  // the time for verification (Time_Now by default)
  void* time_user;
  SslCloseFn close;  // told first when a connection is freed
  void* close_user;
  SslStateFn state_change;  // told after each step that changed the state
  void* state_change_user;
  SslSocketFn recv;          // Port_SocketRecv by default
  SslSendFn send;            // Port_SocketSend by default
  SslHandshakeFn handshake;  // Ssl_HandshakeStep by default
};

int Ssl_InitContext(SslContext* context, uint32_t seed);
void Ssl_TermContext(SslContext* context);

void Ssl_SetContextFlags(SslContext* context, uint32_t bits, int set);
uint32_t Ssl_TestContextFlags(const SslContext* context, uint32_t mask);
uint32_t Ssl_GetVerifyFlags(const SslContext* context);
uint32_t Ssl_ChangeVerifyFlags(SslContext* context, uint32_t bits, int set);
int32_t Ssl_GetVerifyOption(const SslContext* context);
void Ssl_SetVerifyOption(SslContext* context, int32_t value);
int32_t Ssl_GetMaxCertSize(const SslContext* context);
void Ssl_SetMaxCertSize(SslContext* context, int32_t value);
int32_t Ssl_GetMaxChainLength(const SslContext* context);
void Ssl_SetMaxChainLength(SslContext* context, int32_t value);
int32_t Ssl_GetTimeout(const SslContext* context, int32_t index);
void Ssl_SetTimeout(SslContext* context, int32_t index, int32_t value);
void Ssl_GetSuiteConfig(const SslContext* context, SslSuiteConfig* out);
// -1 and no change for a configuration naming rows of the wrong family.
int32_t Ssl_SetSuiteConfig(SslContext* context, const SslSuiteConfig* config);
int32_t Ssl_GetSessionCacheSize(const SslContext* context);
void Ssl_SetSessionCacheSize(SslContext* context, int32_t capacity);
void Ssl_SetHandshakeFunction(SslContext* context, SslHandshakeFn function);
void Ssl_SetSocketFunctions(SslContext* context, SslSocketFn recv, SslSendFn send);

void Ssl_SetServerCertCallback(SslContext* context, SslServerCertFn function, void* user);
void Ssl_SetClientCertCallback(SslContext* context, SslClientCertFn function, void* user);
void Ssl_SetClientSignCallback(SslContext* context, SslClientSignFn function, void* user);
void Ssl_SetTimeCallback(SslContext* context, SslTimeFn function, void* user);
void Ssl_SetCloseCallback(SslContext* context, SslCloseFn function, void* user);
void Ssl_SetExtraVerifyCallback(SslContext* context, SslExtraVerifyFn function, void* user);
void Ssl_SetStateCallback(SslContext* context, SslStateFn function, void* user);

int32_t Ssl_SetSessionCacheOps(SslContext* context, const SslSessionCacheOps* table);
void Ssl_ClearSessionCache(SslContext* context);
int32_t Ssl_SetExtraCertStore(SslContext* context, CertStore* store);
int32_t Ssl_GetStoreCerts(SslContext* context, CertList** out);
void Ssl_ReleaseStoreCerts(SslContext* context, CertList* list);
// Milliseconds until the first running handshake timer expires; 0 overdue;
// 0x7FFFFFFF when no connection has a timer.
int32_t Ssl_NextServiceTime(SslContext* context);
// 1 when the handle is one of the context's open connections and waits for
// an answer to a question it asked (server or client certificate): an
// answer that comes after the connection was freed is not delivered.
int Ssl_IsWaitingConnection(SslContext* context, SslHandle connection);

// The built-in session cache.
int Ssl_CacheInit(SslBuiltinCache* cache, SslContext* owner, int32_t capacity);
int32_t Ssl_CacheStore(void* user, const SslCacheKey* key, const SslSession* session);
int32_t Ssl_CacheLookup(void* user, const SslCacheKey* key, SslSession* out);
void Ssl_CacheRemove(void* user, const SslCacheKey* key);
void Ssl_CacheClear(void* user);
void Ssl_CacheFree(void* user);

// The default time callback: the device's clock.
int Ssl_DefaultTime(TimeValue* out, void* user);
