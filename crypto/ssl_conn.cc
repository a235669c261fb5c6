/*
 * Runs the client end of an SSL connection from creation to release: it builds the connection,
 * tries to resume a cached session, steps the handshake, moves application data and takes the
 * host's late answers to prompts. Public calls take a handle, lock it for their duration and
 * unlock it before they return. Ssl_Read and Ssl_Write drive the handshake themselves until the
 * established state and answer SSL_ERR_AGAIN meanwhile; after that they branch on major version 2
 * to the Ssl2_ functions or work on records here. A prompt sets SSL_ST_WAITING, which stalls the
 * handshake until the matching Ssl_Answer function clears it. New connections are appended to the
 * context's linked list and leave it in Ssl_FreeConnection.
 */
#include "crypto/ssl_conn.h"

#include <cstring>

#include "base/strings.h"
#include "crypto/cert_list.h"
#include "crypto/ssl2_handshake.h"
#include "crypto/ssl_handshake.h"
#include "crypto/ssl_record.h"
#include "port/clock.h"

namespace {

// Also locks both record buffers and stores their addresses in the connection, so read_base and
// write_base hold good only until Unlock. Calls that touch plain fields alone lock just the handle
// and must not use either base.
SslConnection* Lock(SslHandle h) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->read_base = static_cast<uint8_t*>(Mem_LockHandle(c->read_buffer));
  c->write_base = static_cast<uint8_t*>(Mem_LockHandle(c->write_buffer));
  return c;
}

// The buffer handles are read out of the connection, so its own handle has to be unlocked last.
void Unlock(SslHandle h, SslConnection* c) {
  Mem_UnlockHandle(c->write_buffer);
  Mem_UnlockHandle(c->read_buffer);
  Mem_UnlockHandle(h);
}

// Host and word together name a session; the lookup, store and remove callbacks all get a key
// built here, so the three agree.
SslCacheKey KeyOf(const SslConnection* c) {
  return {c->host, c->word};
}

// Looks the connection's key up in the cache and prepares a resumption.
int32_t ResumeFromCache(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->cache_ops;
  // A context without a lookup callback behaves like a cache miss, which Ssl_NewConnection
  // accepts.
  if (!ops.lookup) return SSL_ERR_NO_SESSION;
  const SslCacheKey key = KeyOf(c);
  SslSession s;
  memset(&s, 0, sizeof s);
  int32_t rc = ops.lookup(ops.user, &key, &s);
  if (rc != 0) return rc;
  // Stays 0 for a version not listed below, and the options test then turns the session down.
  uint32_t bit = 0;
  if (s.major == 2)
    bit = SSL_OPT_SSL2;
  else if (s.major == 3 && s.minor == 1)
    bit = SSL_OPT_TLS1;
  else if (s.major == 3 && s.minor == 0)
    bit = SSL_OPT_SSL3;
  // A cached session is used only if its version is still enabled on this connection, its id has 1
  // to 32 bytes and its suite lies between 1 and SSL_SUITE_COUNT - 1. The length limit also guards
  // the copy into session_id below.
  if (!(c->options & bit) || s.session_id_length == 0 || s.session_id_length > 32 || s.suite < 1 ||
      s.suite >= SSL_SUITE_COUNT) {
    rc = SSL_ERR_NO_SESSION;
  } else {
    // The certificate problems accepted earlier come back with the session, next to the chain they
    // were accepted for.
    c->accepted = s.accepted;
    if (s.chain) {
      c->peer_chain = X509_NewCertList(CERT_LIST_SERVER);
      if (!c->peer_chain || !X509_DeserializeCertList(c->peer_chain, s.chain))
        rc = SSL_ERR_NO_MEMORY;
    }
    if (rc == 0) {
      memcpy(c->session_id, s.session_id, s.session_id_length);
      c->session_id_length = s.session_id_length;
      // The suite goes into the pending specs, since nothing is in force before the handshake has
      // run.
      c->specs[SSL_SPEC_PENDING_READ].suite = c->specs[SSL_SPEC_PENDING_WRITE].suite = s.suite;
      // Leaves the session's version as the only one enabled. With SSL 3.0 and TLS 1.0 both on and
      // a 3.1 session, just SSL_OPT_TLS1 remains, joined by SSL_OPT_RESUMING.
      c->options = (c->options & ~SSL_OPT_VERSIONS) | bit | SSL_OPT_RESUMING;
      if (s.major == 2) {
        // Lengths from the cache are capped before copying: at 32 bytes for the master key and 16
        // for the key argument, so a stored length of 40 copies 32.
        c->master_key_length =
            s.secret.v2.master_key_length > 32 ? 32 : s.secret.v2.master_key_length;
        memcpy(c->master_key, s.secret.v2.master_key, c->master_key_length);
        const uint32_t n = s.secret.v2.key_arg_length > 16 ? 16 : s.secret.v2.key_arg_length;
        // Relies on the pending write spec following the pending read spec in the enumeration;
        // both directions start from the same key argument.
        for (int i = SSL_SPEC_PENDING_READ; i <= SSL_SPEC_PENDING_WRITE; i++) {
          memcpy(c->specs[i].iv, s.secret.v2.key_arg, n);
          c->specs[i].iv_length = n;
        }
      } else {
        memcpy(c->master, s.secret.master, 48);
      }
    }
  }
  // The serialized chain belongs to this function once lookup has succeeded, so it is freed
  // whether the session was taken or rejected. A lookup callback must therefore hand out a handle
  // of its own.
  if (s.chain) Mem_FreeHandle(s.chain);
  memset(&s, 0, sizeof s);
  return rc;
}

// Frees what the connection owns except the two record buffers and the handle itself, which
// callers free afterwards. The null tests let it run on a connection that Ssl_NewConnection has
// only partly built.
void ReleaseAll(SslConnection* c) {
  Ssl_FreeCipherState(c, &c->write_state);
  Ssl_FreeCipherState(c, &c->read_state);
  Crypt_ClearDigest(&c->md5);
  Crypt_ClearDigest(&c->sha1);
  if (c->host) Mem_FreeBuffer(c->host);
  Crypt_RsaKeyTerm(&c->temp_key);
  if (c->ca_names) Mem_FreeHandle(c->ca_names);
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  if (c->client_chain) X509_FreeCertList(c->client_chain);
  if (c->candidates) X509_FreeCertListSet(c->candidates);
  if (c->status & SSL_ST_STORES_OPEN) X509_CloseLinkSet(&c->links);
  X509_ClearLinkSet(&c->links);
  memset(c->master, 0, sizeof c->master);
  memset(c->premaster, 0, sizeof c->premaster);
}

int32_t RunLocked(SslConnection* c) {
  // A failure is final: later calls repeat the recorded code without running the handshake
  // function again.
  if (c->status & SSL_ST_FAILED) return c->failure;
  // Tested before the timer, so time spent waiting for a prompt's answer does not produce a
  // timeout here.
  if (c->status & SSL_ST_WAITING) return SSL_ERR_AGAIN;
  // The timer field is an index into the context's limits; -1, as set at creation, means no timer
  // is running, and a negative limit switches that timeout off. The timeout is returned without
  // being recorded as the connection's failure.
  if (c->timer >= 0 && c->timer < SSL_TIMEOUT_COUNT) {
    const int32_t limit = c->context->timeouts[c->timer];
    if (limit >= 0 && Port_GetEngineTicks() - c->timer_start >= uint32_t(limit))
      return SSL_ERR_TIMEOUT;
  }
  const int32_t old = c->state;
  const int32_t rc = c->handshake(c);
  if (rc < 0 && rc != SSL_ERR_AGAIN) {
    c->status |= SSL_ST_FAILED;
    c->failure = rc;
  }
  // The callback hears of a change once per call, with the first and last state, even if the step
  // passed through several. It is also told when the step failed.
  if (c->state != old && c->context->state_change)
    c->context->state_change(c->self, old, c->state, c->context->state_change_user);
  return rc;
}

// Puts an established connection back to the start of a handshake when the server asks for one.
// Unlike a new connection it keeps its socket, callbacks and cipher states, so the new handshake
// travels under the current keys.
void ResetForRenegotiation(SslConnection* c) {
  c->options &= ~(SSL_OPT_RESUMING | SSL_OPT_SSL2);
  c->read_phase = 0;
  const int32_t old = c->state;
  c->state = SSL_STATE_OPEN_STORES;
  // The status is replaced rather than merged, so a pending empty record or an earlier certificate
  // acceptance does not carry over.
  c->status = SSL_ST_WRITE_ACTIVE | SSL_ST_READ_ACTIVE | SSL_ST_RENEGOTIATING;
  c->read_length = 0;
  c->message_length = -1;
  c->write_start = c->write_end = 0;
  c->write_phase = 0;
  Crypt_DigestInit(&c->md5);
  Crypt_DigestInit(&c->sha1);
  c->accepted = 0;
  c->chain_status = 0;
  // With the cache entry removed and the id length zeroed, the coming handshake has no old session
  // to offer.
  Ssl_InvalidateSession(c);
  c->session_id_length = 0;
  if (c->ca_names) Mem_FreeHandle(c->ca_names);
  c->ca_names = nullptr;
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  c->peer_chain = nullptr;
  if (c->client_chain) X509_FreeCertList(c->client_chain);
  c->client_chain = nullptr;
  Crypt_RsaKeyTerm(&c->temp_key);
  // The key is initialised again after its release so that later code and ReleaseAll find it in a
  // valid empty state.
  Crypt_RsaKeyInit(&c->temp_key, 0);
  // Reported here because this state change happens while reading data, outside RunLocked, which
  // otherwise makes the callback.
  if (c->context->state_change)
    c->context->state_change(c->self, old, 1, c->context->state_change_user);
}

// One record in state 53: 0 with application data waiting, -2 to call
// again, or a failure.
int32_t NextData(SslConnection* c) {
  for (;;) {
    // Phase 5 means a complete record is in the buffer. Ssl_Read comes here only when such a
    // record has no bytes left, so it can be dropped before the next one is read.
    if (c->read_phase == 5) Ssl_ConsumeRecord(c);
    const int32_t rc = Ssl_ReadRecord(c);
    if (rc != 0) return rc;
    // Taken before the record is consumed. The alert and handshake cases still use the length
    // afterwards, and the alert case reads its bytes through this pointer, so Ssl_ConsumeRecord
    // has to leave them in place.
    const uint8_t* content = c->read_base + c->read_pos;
    const int32_t n = c->read_length;
    switch (c->record_type) {
      case SSL_CT_APPLICATION_DATA:
        // An empty data record is legal and carries nothing for the caller; returning 0 for it
        // would make Ssl_Read report zero bytes.
        if (n > 0) return 0;
        continue;
      case SSL_CT_CHANGE_CIPHER_SPEC:
        Ssl_ConsumeRecord(c);
        if (n == 0) return SSL_ERR_UNEXPECTED;
        Ssl_InvalidateSession(c);
        return SSL_ERR_CCS_AFTER;
      case SSL_CT_ALERT:
        Ssl_ConsumeRecord(c);
        if (n == 0) return SSL_ERR_UNEXPECTED;
        c->alert_direction = 0;
        c->alert_level = content[0];
        // A one-byte alert has no description. The -1 keeps it from passing for a close, whose
        // description is 0, so it ends as SSL_ERR_ALERT.
        c->alert_description = n >= 2 ? content[1] : -1;
        if (c->alert_description == 0) {
          c->status |= SSL_ST_PEER_CLOSED;
          // An orderly close leaves the session in the cache for the next connection; only a close
          // sent at the fatal level, 2, removes it.
          if (c->alert_level == 2) Ssl_InvalidateSession(c);
          return SSL_ERR_CLOSED;
        }
        // Any other alert ends the read and drops the cached session, even one sent at warning
        // level.
        Ssl_InvalidateSession(c);
        return SSL_ERR_ALERT;
      case SSL_CT_HANDSHAKE: {
        // A HelloRequest is type 0 with a three-byte length of 0, so the record has to be exactly
        // four zero bytes. Anything else from the handshake layer is unexpected once the
        // connection is established.
        const bool hello_request =
            n == 4 && content[0] == 0 && content[1] == 0 && content[2] == 0 && content[3] == 0;
        Ssl_ConsumeRecord(c);
        if (!hello_request || !(c->options & SSL_OPT_RENEGOTIATE)) return SSL_ERR_UNEXPECTED;
        // Without the server's secure-renegotiation signal the request is
        // ignored, as a client may do: renegotiating then could splice an
        // attacker's prefix onto this connection.
        if (!c->secure_renegotiation) continue;
        ResetForRenegotiation(c);
        // The state is no longer established, so the next Ssl_Read or Ssl_Write goes to RunLocked
        // and carries the new handshake on.
        return SSL_ERR_AGAIN;
      }
      default:
        Ssl_ConsumeRecord(c);
        return SSL_ERR_UNEXPECTED;
    }
  }
}

}  // namespace

// Turns certificate problem bits into one alert and one failure code. The table is ordered by
// precedence and the first row sharing a bit with the status wins: for 0x9 the 0x1 row comes
// before the 0x8 row, giving alert 43 and SSL_ERR_CERT_NO_ANCHOR. A status that matches no row
// gives 46 and SSL_ERR_FAILED. Each alert lies in 42-46, the range Ssl2_AlertSender treats as
// certificate alerts.
void Ssl_RefusalFor(uint32_t status, int32_t* alert, int32_t* code) {
  static const struct {
    uint32_t bits;
    int16_t alert, code;
  } kRefusals[] = {
      {0x2000000, 42, SSL_ERR_CERT_UNDECODABLE}, {0x30000, 42, SSL_ERR_CERT_UNSUPPORTED},
      {0x40000, 43, SSL_ERR_CERT_UNSUPPORTED},   {0x40000000, 46, SSL_ERR_CERT_REFUSED},
      {0x8000000, 42, SSL_ERR_CERT_REFUSED},     {0x80000, 43, SSL_ERR_CERT_UNSUPPORTED},
      {0x20000000, 43, SSL_ERR_CERT_REFUSED},    {0x400, 43, SSL_ERR_CERT_REFUSED},
      {0x1, 43, SSL_ERR_CERT_NO_ANCHOR},         {0x10000000, 43, SSL_ERR_CERT_REFUSED},
      {0x8, 45, SSL_ERR_CERT_EXPIRED},           {0x2, 42, SSL_ERR_CERT_REFUSED},
      {0x4, 45, SSL_ERR_CERT_EXPIRED},           {0x200, 44, SSL_ERR_CERT_REVOKED},
      {0x100, 42, SSL_ERR_CERT_NO_CRL},
  };
  for (const auto& r : kRefusals) {
    if (status & r.bits) {
      *alert = r.alert;
      *code = r.code;
      return;
    }
  }
  *alert = 46;
  *code = SSL_ERR_FAILED;
}

// Removes the cache entry only; the session id and chain held by the connection stay until
// Ssl_ForgetSession or a reset clears them.
void Ssl_InvalidateSession(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->cache_ops;
  if (!ops.remove) return;
  const SslCacheKey key = KeyOf(c);
  ops.remove(ops.user, &key);
}

// The counterpart of Ssl_InvalidateSession: it clears the connection's own copy and leaves the
// cache alone. The version that ResumeFromCache narrowed the options to stays in force.
void Ssl_ForgetSession(SslConnection* c) {
  c->options &= ~SSL_OPT_RESUMING;
  c->session_id_length = 0;
  c->accepted = 0;
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  c->peer_chain = nullptr;
}

int32_t Ssl_StoreInCache(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->cache_ops;
  // Having no store callback, or no session id from the server, is not an error: there is simply
  // nothing to keep.
  if (!ops.store || c->session_id_length == 0) return 0;
  SslSession s;
  memset(&s, 0, sizeof s);
  s.major = c->major;
  s.minor = c->minor;
  memcpy(s.session_id, c->session_id, c->session_id_length);
  s.session_id_length = c->session_id_length;
  s.suite = c->specs[SSL_SPEC_READ].suite;
  if (c->peer_chain) {
    s.chain = X509_SerializeCertList(c->peer_chain);
    if (!s.chain) return SSL_ERR_NO_MEMORY;
    s.chain_length = X509_SerializedSize(c->peer_chain);
  }
  s.accepted = c->accepted;
  if (c->major == 2) {
    memcpy(s.secret.v2.master_key, c->master_key, c->master_key_length);
    s.secret.v2.master_key_length = c->master_key_length;
    // SSL 2.0 needs its key argument to resume, and that is the read spec's IV. ResumeFromCache
    // puts it back into both pending specs.
    memcpy(s.secret.v2.key_arg, c->specs[SSL_SPEC_READ].iv, c->specs[SSL_SPEC_READ].iv_length);
    s.secret.v2.key_arg_length = c->specs[SSL_SPEC_READ].iv_length;
  } else {
    memcpy(s.secret.master, c->master, 48);
  }
  const SslCacheKey key = KeyOf(c);
  const int32_t rc = ops.store(ops.user, &key, &s);
  // The chain is freed as soon as the callback returns, so a store that keeps it must make its own
  // copy.
  if (s.chain) Mem_FreeHandle(s.chain);
  memset(&s, 0, sizeof s);
  return rc;
}

// Returns null when memory runs out or when the cache lookup fails with anything but a miss. The
// connection joins the context's list only after the last step that can fail, so the error paths
// have nothing to unlink.
SslHandle Ssl_NewConnection(SslContext* context, uint32_t flags, const char* host, uintptr_t word) {
  SslHandle h = Mem_NewHandleZeroed(int32_t(sizeof(SslConnection)));
  if (!h) return nullptr;
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->self = h;
  c->context = context;
  c->host = Str_BufFromCStr(host ? host : "");
  c->read_buffer = Mem_NewHandle(SSL_RECORD_BUFFER);
  c->write_buffer = Mem_NewHandle(SSL_RECORD_BUFFER);
  // Links and key are initialised before the allocation check because ReleaseAll, used on its
  // failure path, clears both.
  X509_InitLinkSet(&c->links, &context->slots);
  Crypt_RsaKeyInit(&c->temp_key, 0);
  if (!c->host || !c->read_buffer || !c->write_buffer) {
    if (c->read_buffer) Mem_FreeHandle(c->read_buffer);
    if (c->write_buffer) Mem_FreeHandle(c->write_buffer);
    ReleaseAll(c);
    Mem_UnlockHandle(h);
    Mem_FreeHandle(h);
    return nullptr;
  }
  c->socket = -1;
  c->timer = -1;
  c->word = word;
  c->message_length = -1;
  c->alert_description = -1;
  Crypt_InitDigest(&c->md5.algorithm, CRYPT_DIGEST_MD5);
  Crypt_InitDigest(&c->sha1.algorithm, CRYPT_DIGEST_SHA1);
  Crypt_DigestInit(&c->md5);
  Crypt_DigestInit(&c->sha1);
  // The callbacks are copied, so the per-connection setters below change this connection alone and
  // later changes to the context do not reach it.
  c->extra_verify = context->extra_verify;
  c->extra_verify_user = context->extra_verify_user;
  c->server_cert = context->server_cert;
  c->server_cert_user = context->server_cert_user;
  c->client_cert = context->client_cert;
  c->client_cert_user = context->client_cert_user;
  c->client_sign = context->client_sign;
  c->client_sign_user = context->client_sign_user;
  c->time = context->time;
  c->time_user = context->time_user;
  c->handshake = context->handshake;
  // Version bits in the flags replace the context's versions, and of the context's other options
  // only those within 0xFF0 are kept. Without version bits the context's options are taken whole
  // and the flags are ignored.
  c->options = (flags & SSL_OPT_VERSIONS) ? (context->options & 0xFF0) | (flags & SSL_OPT_VERSIONS)
                                          : context->options;
  // Reads and writes always have buffers of their own: a write while
  // decrypted data waits must not overwrite it.
  c->options |= SSL_OPT_SPLIT_BUFFERS;
  // Has to follow the options, whose version bits decide whether a cached session may be used.
  // SSL_ERR_NO_SESSION is the ordinary case of a full handshake.
  const int32_t rc = ResumeFromCache(c);
  if (rc != 0 && rc != SSL_ERR_NO_SESSION) {
    Mem_FreeHandle(c->read_buffer);
    Mem_FreeHandle(c->write_buffer);
    ReleaseAll(c);
    Mem_UnlockHandle(h);
    Mem_FreeHandle(h);
    return nullptr;
  }
  Mem_UnlockHandle(h);
  if (context->last) {
    static_cast<SslConnection*>(Mem_LockHandle(context->last))->next = h;
    Mem_UnlockHandle(context->last);
  } else {
    context->first = h;
  }
  context->last = h;
  return h;
}

// Only records the socket; neither ReleaseAll nor Ssl_FreeConnection closes it.
void Ssl_SetSocket(SslHandle h, int32_t socket) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->socket = socket;
  Mem_UnlockHandle(h);
}

void Ssl_FreeConnection(SslHandle h) {
  if (!h) return;
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  SslContext* context = c->context;
  // Called first, while the connection is still complete and in the list, so the host can still
  // query the handle.
  if (context->close) context->close(h, context->close_user);
  // Out of the context's list.
  SslHandle previous = nullptr;
  for (SslHandle at = context->first; at;) {
    if (at == h) {
      if (previous) {
        static_cast<SslConnection*>(Mem_LockHandle(previous))->next = c->next;
        Mem_UnlockHandle(previous);
      } else {
        context->first = c->next;
      }
      // When the last element goes, its predecessor takes over, or null if the list is now empty,
      // which makes Ssl_NewConnection set the head again.
      if (context->last == h) context->last = previous;
      break;
    }
    SslHandle next = static_cast<SslConnection*>(Mem_LockHandle(at))->next;
    Mem_UnlockHandle(at);
    previous = at;
    at = next;
  }
  ReleaseAll(c);
  Mem_FreeHandle(c->read_buffer);
  Mem_FreeHandle(c->write_buffer);
  Mem_UnlockHandle(h);
  Mem_FreeHandle(h);
}

int32_t Ssl_RunHandshake(SslHandle h) {
  SslConnection* c = Lock(h);
  const int32_t rc = RunLocked(c);
  Unlock(h, c);
  return rc;
}

// Repeats steps until one gives something other than SSL_ERR_AGAIN. A pending prompt also gives
// SSL_ERR_AGAIN, so the loop then runs on until the answer has been given.
int32_t Ssl_RunHandshakeBlocking(SslHandle h) {
  int32_t rc;
  while ((rc = Ssl_RunHandshake(h)) == SSL_ERR_AGAIN) {
  }
  return rc;
}

int32_t Ssl_Read(SslHandle h, void* buffer, int32_t size) {
  if (!h || !buffer || size < 1) return SSL_ERR_FAILED;
  SslConnection* c = Lock(h);
  int32_t rc;
  // The peer's close was already reported once as SSL_ERR_CLOSED; reads after it fail.
  if (c->status & SSL_ST_PEER_CLOSED) {
    rc = SSL_ERR_FAILED;
  } else if (c->state != SSL_STATE_ESTABLISHED) {
    rc = RunLocked(c);
    // A finished handshake step has delivered no data yet, and 0 would look like an empty read, so
    // the caller is asked to call again.
    if (rc == 0) rc = SSL_ERR_AGAIN;
  } else if (c->major == 2) {
    rc = Ssl2_ReadData(c, static_cast<uint8_t*>(buffer), size);
  } else if ((c->read_phase == 5 && c->read_length > 0) || (rc = NextData(c)) == 0) {
    // Serves at most one record per call and keeps the rest. A 100-byte record read with size 60
    // gives 60, then 40 without touching the socket, and is consumed when its length reaches 0.
    rc = c->read_length < size ? c->read_length : size;
    memcpy(buffer, c->read_base + c->read_pos, size_t(rc));
    c->read_pos += rc;
    c->read_length -= rc;
    if (c->read_length == 0) Ssl_ConsumeRecord(c);
  }
  Unlock(h, c);
  return rc;
}

// A positive length sends data and returns the bytes taken, which may be fewer than given; length
// 0 sends the closing alert and returns 0.
int32_t Ssl_Write(SslHandle h, const void* data, int32_t length) {
  if (!h) return SSL_ERR_FAILED;
  SslConnection* c = Lock(h);
  int32_t rc = 0;
  if (c->state < SSL_STATE_BUILD_HELLO || (c->status & SSL_ST_CLOSE_SENT) || length < 0) {
    rc = SSL_ERR_FAILED;
  } else if (length > 0 && c->state != SSL_STATE_ESTABLISHED) {
    // Data waits for the handshake.
    rc = RunLocked(c);
    if (rc == 0) rc = SSL_ERR_AGAIN;
  } else if (c->major == 2) {
    rc = length > 0 && !data ? SSL_ERR_FAILED
                             : Ssl2_WriteData(c, static_cast<const uint8_t*>(data), length);
  } else {
    // Phase 0 means no record is on its way out. Otherwise the earlier record is still being sent
    // and the data is not looked at, so after SSL_ERR_AGAIN the caller must repeat the call with
    // the same data.
    if (c->write_phase == 0) {
      if (length > 0) {
        if (!data) {
          Unlock(h, c);
          return SSL_ERR_FAILED;
        }
        uint8_t* m = Ssl_BeginRecord(c, SSL_CT_APPLICATION_DATA, SSL_MAX_CONTENT);
        // An empty data record goes out ahead of the caller's bytes. None of them is taken in this
        // round: write_kind 1 turns the successful send into SSL_ERR_AGAIN, and the repeated call
        // sends the data.
        if (c->status & SSL_ST_EMPTY_DUE) {
          c->write_kind = 1;
          Ssl_EndRecord(c, 0);
        } else {
          const int32_t n = length < SSL_MAX_CONTENT ? length : SSL_MAX_CONTENT;
          memcpy(m, data, size_t(n));
          c->write_kind = 0;
          Ssl_EndRecord(c, n);
        }
      } else if (c->state >= SSL_STATE_READ_SERVER_HELLO) {
        // Level 1 with description 0 is close_notify. Before the client waits for the server's
        // hello there is no one to tell, and the close succeeds without sending.
        uint8_t* m = Ssl_BeginRecord(c, SSL_CT_ALERT, 2);
        m[0] = 1;
        m[1] = 0;
        Ssl_EndRecord(c, 2);
        c->write_kind = 2;
        c->alert_direction = 1;
        c->alert_level = 1;
        c->alert_description = 0;
        c->status |= SSL_ST_CLOSE_SENT;
      } else {
        Unlock(h, c);
        return 0;
      }
    }
    rc = Ssl_SendRecord(c, 0);
    if (rc == 0) {
      if (c->write_kind == 2) {
        rc = 0;
      } else if (c->write_kind == 1) {
        c->status &= ~SSL_ST_EMPTY_DUE;
        rc = SSL_ERR_AGAIN;
      } else {
        rc = c->write_length;
        // Set only when the write took everything it was given. Data two and a half times
        // SSL_MAX_CONTENT, passed on as the remainder each time, goes out in three calls; the
        // third sets the flag, so the empty record precedes the next write, not each piece.
        if (rc == length && (c->options & SSL_OPT_EMPTY_RECORD)) c->status |= SSL_ST_EMPTY_DUE;
      }
    }
  }
  Unlock(h, c);
  return rc;
}

// Tests whether an unused connection can still serve. SSL_ERR_AGAIN or SSL_ERR_SOCKET_PASS means
// nothing complete has arrived; SSL_ERR_PROBE_CLOSED means it is closed or not established;
// SSL_ERR_FAILED means unexpected input or an error.
int32_t Ssl_ProbeIdle(SslHandle h) {
  SslConnection* c = Lock(h);
  int32_t rc;
  if (c->state != SSL_STATE_ESTABLISHED || (c->status & (SSL_ST_PEER_CLOSED | SSL_ST_CLOSE_SENT))) {
    rc = SSL_ERR_PROBE_CLOSED;
  } else if (c->major == 2) {
    rc = Ssl2_ProbeIdle(c);
  } else if (c->read_phase == 5 && c->read_length > 0) {
    rc = SSL_ERR_FAILED;  // unread data on an idle connection
  } else {
    rc = 0;
    if (c->read_phase == 5) Ssl_ConsumeRecord(c);
    // Only with an empty buffer is a byte fetched: the record's type. It stays in the buffer with
    // read_end at 1, so Ssl_ReadRecord continues from it and nothing is lost.
    if (c->read_phase == 0 && c->read_end == 0) {
      rc = Ssl_SocketRecv(c, c->read_base, 1);
      if (rc == 1) {
        c->read_end = 1;
        rc = 0;
      } else if (rc == SSL_ERR_CLOSED) {
        rc = SSL_ERR_PROBE_CLOSED;
      } else if (rc != SSL_ERR_AGAIN && rc != SSL_ERR_SOCKET_PASS) {
        rc = SSL_ERR_FAILED;
      }
    }
    // Only an alert may arrive on an idle connection.
    if (rc == 0 && c->read_phase == 0 && c->read_base[0] != SSL_CT_ALERT) rc = SSL_ERR_FAILED;
    if (rc == 0) {
      rc = Ssl_ReadRecord(c);
      if (rc == 0) {
        // A complete record ends the idle state either way: an alert with description 0 is an
        // orderly close, anything else a failure.
        const bool close = c->record_type == SSL_CT_ALERT && c->read_length >= 2 &&
                           c->read_base[c->read_pos + 1] == 0;
        if (close) c->status |= SSL_ST_PEER_CLOSED;
        Ssl_ConsumeRecord(c);
        rc = close ? SSL_ERR_PROBE_CLOSED : SSL_ERR_FAILED;
      } else if (rc != SSL_ERR_AGAIN && rc != SSL_ERR_SOCKET_PASS) {
        rc = SSL_ERR_FAILED;
      }
    }
  }
  Unlock(h, c);
  return rc;
}

// Silence counts as alive. A connection still in its handshake does not, because the probe reports
// it as closed.
int Ssl_IsAlive(SslHandle h) {
  const int32_t rc = Ssl_ProbeIdle(h);
  return rc == SSL_ERR_AGAIN || rc == SSL_ERR_SOCKET_PASS || rc == 0;
}

uint32_t Ssl_GetStatus(SslHandle h) {
  const uint32_t v = static_cast<SslConnection*>(Mem_LockHandle(h))->status;
  Mem_UnlockHandle(h);
  return v;
}

int32_t Ssl_GetState(SslHandle h) {
  const int32_t v = static_cast<SslConnection*>(Mem_LockHandle(h))->state;
  Mem_UnlockHandle(h);
  return v;
}

uint32_t Ssl_GetConnectionFlags(SslHandle h) {
  const uint32_t v = static_cast<SslConnection*>(Mem_LockHandle(h))->options;
  Mem_UnlockHandle(h);
  return v;
}

void Ssl_ChangeConnectionFlags(SslHandle h, uint32_t bits, int set) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->options = set ? c->options | bits : c->options & ~bits;
  Mem_UnlockHandle(h);
}

// Fills the array in any case; the result is 0 while the description is -1, its value from
// creation. Direction 0 is an alert received, 1 one sent.
int Ssl_GetLastAlert(SslHandle h, int32_t out[3]) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  const int had = c->alert_description >= 0;
  out[0] = c->alert_direction;
  out[1] = c->alert_level;
  out[2] = c->alert_description;
  Mem_UnlockHandle(h);
  return had;
}

void Ssl_GetProtocolVersion(SslHandle h, uint16_t out[2]) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  out[0] = c->major;
  out[1] = c->minor;
  Mem_UnlockHandle(h);
}

// Reads the suite in force, so one still being negotiated in the pending specs does not show.
void Ssl_GetCipherSuite(SslHandle h, int32_t* out) {
  *out = static_cast<SslConnection*>(Mem_LockHandle(h))->specs[SSL_SPEC_READ].suite;
  Mem_UnlockHandle(h);
}

// The caller owns the copy and frees it with X509_FreeCertList; null means there is no chain or
// the copy failed.
CertList* Ssl_GetPeerCertChain(SslHandle h) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  CertList* copy = c->peer_chain ? X509_CopyCertList(c->peer_chain) : nullptr;
  Mem_UnlockHandle(h);
  return copy;
}

void Ssl_SetConnServerCertCallback(SslHandle h, SslServerCertFn function, void* user) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->server_cert = function;
  c->server_cert_user = user;
  Mem_UnlockHandle(h);
}

void Ssl_SetConnClientCertCallback(SslHandle h, SslClientCertFn function, void* user) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->client_cert = function;
  c->client_cert_user = user;
  Mem_UnlockHandle(h);
}

void Ssl_SetConnClientSignCallback(SslHandle h, SslClientSignFn function, void* user) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->client_sign = function;
  c->client_sign_user = user;
  Mem_UnlockHandle(h);
}

void Ssl_SetConnTimeCallback(SslHandle h, SslTimeFn function, void* user) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->time = function;
  c->time_user = user;
  Mem_UnlockHandle(h);
}

int32_t Ssl_AnswerServerCertPrompt(SslHandle h, uint32_t status, int accept) {
  SslConnection* c = Lock(h);
  c->status &= ~SSL_ST_WAITING;
  if (accept) {
    c->status |= SSL_ST_ACCEPTED;
    // The accepted bits accumulate, and Ssl_StoreInCache saves them with the session so that a
    // resumption brings them back.
    if (c->options & SSL_OPT_REMEMBER_BITS) c->accepted |= status;
  } else {
    int32_t alert, code;
    Ssl_RefusalFor(status, &alert, &code);
    c->alert_sender(c, alert, code);
  }
  Unlock(h, c);
  return 0;
}

// Index -1 goes on without a certificate. Any other index outside the candidate set sends alert
// 40, handshake_failure; without a set, -1 is the only valid answer.
int32_t Ssl_AnswerClientCertPrompt(SslHandle h, int32_t index) {
  SslConnection* c = Lock(h);
  c->status &= ~SSL_ST_WAITING;
  CertListSet* set = c->candidates;
  c->candidates = nullptr;
  const int32_t count = set ? X509_CertListSetCount(set) : 0;
  if (index >= 0 && index < count) {
    if (c->client_chain) X509_FreeCertList(c->client_chain);
    c->client_chain = X509_GetSetList(set, index);
    // The chosen list now belongs to the connection; emptying its slot keeps the freeing of the
    // set below from releasing it too.
    X509_SetSetList(set, index, nullptr);
  } else if (index != -1) {
    c->alert_sender(c, 40, SSL_ERR_FAILED);
  }
  if (set) X509_FreeCertListSet(set);
  Unlock(h, c);
  return 0;
}

// Delivers the result of an outside signer. A nonzero error sends alert 80, internal_error, with
// that error as the failure code; otherwise the signature goes into the message of the protocol in
// use.
int32_t Ssl_AnswerClientSign(SslHandle h, const uint8_t* signature, int32_t length, int32_t error) {
  SslConnection* c = Lock(h);
  c->status &= ~SSL_ST_WAITING;
  int32_t rc = 0;
  if (error)
    rc = c->alert_sender(c, 80, error);
  else if (c->major == 2)
    rc = Ssl2_PutResponse(c, signature, length);
  else
    rc = Ssl_PutCertificateVerify(c, signature, length);
  Unlock(h, c);
  // SSL_ERR_AGAIN only means that the handshake has to be run further, so the answer itself counts
  // as delivered.
  return rc == SSL_ERR_AGAIN ? 0 : rc;
}
