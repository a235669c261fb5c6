/*
 * Drives the client side of an SSL 2.0 handshake and then carries application data, with all state
 * kept in the SslConnection. Ssl2_HandshakeStep does the work of one state per call and answers
 * SSL_ERR_AGAIN when there is more to do, so an unfinished send or read can be picked up by a
 * later call. Outgoing messages are built in the write buffer, sealed there by Seal and drained by
 * Send; Read takes in one record at a time and leaves it in the read buffer until the next read.
 * Application data uses the same three functions. Errors for the server are queued as states of
 * their own.
 */
#include "crypto/ssl2_handshake.h"

#include <cstring>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cert_verify.h"
#include "crypto/der.h"
#include "crypto/random.h"
#include "crypto/ssl2.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_handshake.h"
#include "crypto/ssl_kdf.h"
#include "crypto/ssl_record.h"
#include "crypto/ssl_suites.h"
#include "crypto/x509.h"
#include "port/clock.h"

namespace {

// Notes which timeout applies and when it began; the reading states set the index to -1 once the
// awaited message is in.
void StartTimer(SslConnection* c, int32_t index) {
  c->timer = index;
  c->timer_start = Port_GetEngineTicks();
}

// Describes one direction for the record functions. The result holds pointers into the connection,
// so it is built afresh for each record and must not be kept across ActivateCiphers, which
// rebuilds the cipher state.
Ssl2Direction Direction(SslConnection* c, int write) {
  const uint32_t bit = write ? SSL_ST_WRITE_ACTIVE : SSL_ST_READ_ACTIVE;
  const SslCipherSpec* spec = &c->specs[write ? SSL_SPEC_WRITE : SSL_SPEC_READ];
  // Before the keys exist there is no cipher and no secret, which makes the record functions skip
  // encryption, MAC and padding. The counter is still passed, because records in the clear count
  // too and the running number enters the later MACs.
  if (!(c->status & bit)) return {nullptr, 1, nullptr, 0, write ? &c->write_seq : &c->read_seq};
  SslCipherState* st = write ? &c->write_state : &c->read_state;
  return {&st->cipher, Ssl_SuiteCipher(spec->suite)->block, spec->key, spec->key_length,
          write ? &c->write_seq : &c->read_seq};
}

// Leaves 19 bytes in front for the MAC and the longest header, so that Ssl2_SealRecord can add
// them without moving the message.
uint8_t* MessageRoom(SslConnection* c) {
  return c->write_base + SSL2_DATA_OFFSET;
}

// The last 16 bytes are held back for padding: a 16-byte block needs at most 15, an 8-byte block
// at most 7.
constexpr int32_t kRoom = int32_t(SSL_RECORD_BUFFER) - int32_t(SSL2_DATA_OFFSET) - 16;
// Application data per record: MAC, data and up to 7 padding bytes stay
// within the 3-byte header's 16383.
constexpr int32_t kMaxData = int32_t(SSL2_MAX_RECORD_3) - int32_t(SSL2_MAC) - 7;

// Seals a message built at MessageRoom into a record ready to go.
int32_t Seal(SslConnection* c, int32_t length) {
  // A negative length is a builder's error code passed straight through, which lets callers nest
  // the builder in the call.
  if (length < 0) return length;
  const Ssl2Direction d = Direction(c, 1);
  int32_t start = 0;
  const int32_t n = Ssl2_SealRecord(&d, c->write_base, SSL_RECORD_BUFFER, length, &start);
  if (n < 0) return n;
  c->write_start = start;
  c->write_end = start + n;
  // Phase 8 marks a sealed record that is not fully sent. Ssl2_WriteData tests it so that the same
  // data is not sealed twice, which would also use up another sequence number.
  c->write_phase = 8;
  return 0;
}

// Drains the sealed record. write_start moves with each accepted piece, so after an error such as
// SSL_ERR_AGAIN the next call goes on with the first unsent byte; the phase is cleared only when
// all has gone.
int32_t Send(SslConnection* c) {
  while (c->write_start < c->write_end) {
    const int32_t n =
        Ssl_SocketSend(c, c->write_base + c->write_start, c->write_end - c->write_start);
    if (n < 0) return n;
    c->write_start += n;
  }
  c->write_start = c->write_end = 0;
  c->write_phase = 0;
  return 0;
}

// SSL 2.0 records may be longer than the read buffer was made for: it grows
// to hold the record, keeping the bytes read so far. 0 without memory.
int GrowRead(SslConnection* c, int32_t need) {
  // Success without any change when the block is already large enough.
  if (need <= Mem_HandleSize(c->read_buffer)) return 1;
  MemHandle bigger = Mem_NewHandle(need);
  if (!bigger) return 0;
  if (Mem_UnlockHandle(c->read_buffer) != 1) {
    // Locked elsewhere as well: the old block must stay where it is.
    Mem_LockHandle(c->read_buffer);
    Mem_FreeHandle(bigger);
    return 0;
  }
  auto* base = static_cast<uint8_t*>(Mem_LockHandle(bigger));
  memcpy(base, c->read_base, size_t(c->read_end));
  // The buffer has moved, so pointers taken from the old read_base are dead, while read_pos and
  // read_end are offsets and stay good. This is why Ssl2_HandshakeStep works out its message
  // pointer again after each Read.
  Mem_FreeHandle(c->read_buffer);
  c->read_buffer = bigger;
  c->read_base = base;
  return 1;
}

// Reads and opens one record at the front of the read buffer: 0 with the
// message at read_base + read_pos. Bytes beyond the record (read ahead
// before the server turned out to speak SSL 2.0) stay for the next one.
int32_t Read(SslConnection* c) {
  // Phase 5 means the previous record still lies at the front. It is dropped only here, not when
  // it was opened, so that a later step, such as the one parsing the SERVER-HELLO, can still use
  // it.
  if (c->read_phase == 5) Ssl_ConsumeRecord(c);
  if (c->read_phase == 0) c->read_phase = 2;
  int32_t header = 0, length = 0, padding = 0;
  for (;;) {
    // want grows as more is known: 2 bytes to see the header's kind, 3 for the longer header, then
    // the whole record. With hex 00 18 03 it goes from 2 to 3 to 3 + 24 = 27.
    int32_t want = 2;
    const int32_t rc = Ssl2_ParseHeader(c->read_base, c->read_end, &header, &length, &padding);
    if (rc == -1) return SSL_ERR_UNEXPECTED;
    if (rc == 0) {
      // The buffer must grow before the receive below, which writes up to header + length bytes
      // into it.
      if (!GrowRead(c, header + length)) return SSL_ERR_NO_MEMORY;
      want = header + length;
    } else if (c->read_end >= 2) {
      want = 3;
    }
    // More than want may be present already when bytes were read ahead; the socket is then left
    // alone.
    if (c->read_end >= want) break;
    // Asks for no more than the current record lacks. When this fails, the bytes so far stay
    // counted in read_end and the next call parses the header again from the front.
    const int32_t n = Ssl_SocketRecv(c, c->read_base + c->read_end, want - c->read_end);
    if (n < 0) return n;
    c->read_end += n;
  }
  c->record_total = header + length;
  c->read_phase = 5;  // consumed as a whole even when it does not open
  // Cleared before opening, so that a record that fails to open offers no content to
  // Ssl2_ReadData.
  c->read_length = 0;
  const Ssl2Direction d = Direction(c, 0);
  int32_t offset = 0, content = 0;
  const int32_t rc = Ssl2_OpenRecord(&d, c->read_base + header, length, padding, &offset, &content);
  if (rc != 0) return rc;
  // With a 3-byte header and a MAC the content begins at 3 + 16 = 19. Ssl2_OpenRecord has refused
  // empty content, so the first byte can be read.
  c->read_pos = header + offset;
  c->read_length = content;
  if (c->read_base[c->read_pos] == SSL2_MT_ERROR) Ssl_InvalidateSession(c);
  return 0;
}

// An ERROR message received: recorded as a fatal alert, -109.
int32_t Received(SslConnection* c) {
  int32_t code = 0;
  if (Ssl2_ParseError(c->read_base + c->read_pos, c->read_length, &code) != 0)
    return SSL_ERR_UNEXPECTED;
  // Direction 0 is an error received, 1 one sent by Ssl2_SendError. The description holds the SSL
  // 2.0 error code, not a TLS alert number.
  c->alert_direction = 0;
  c->alert_level = 2;
  c->alert_description = code;
  c->timer = -1;
  return SSL_ERR_ALERT;
}

// The challenge is kept in client_random because SERVER-VERIFY must later return exactly these
// bytes.
int32_t BuildHello(SslConnection* c) {
  if (!Crypt_RngGenerate(&c->context->random, c->client_random, SSL2_CHALLENGE))
    return SSL_ERR_NO_MEMORY;
  c->client_random_length = SSL2_CHALLENGE;
  uint8_t specs[3 * SSL_V2_SLOTS];
  const int32_t n = Ssl_WriteSpecsV2(&c->context->suites, specs);
  // The session id is offered only while resuming; otherwise its length goes out as 0 even if an
  // id is stored.
  const uint32_t sid = (c->options & SSL_OPT_RESUMING) ? c->session_id_length : 0;
  return Seal(c, Ssl2_BuildClientHello(MessageRoom(c), kRoom, specs, uint32_t(n), c->session_id,
                                       sid, c->client_random));
}

// Takes in the SERVER-HELLO and picks the way on: straight to the ciphers for a resumed session,
// otherwise through the certificate, the cipher choice and the trust decision. What is needed
// later is stored in the connection, because h points into the read buffer.
int32_t ParseHello(SslConnection* c) {
  Ssl2ServerHello h;
  if (Ssl2_ParseServerHello(c->read_base + c->read_pos, c->read_length, &h) != 0)
    return SSL_ERR_UNEXPECTED;
  // The server's flag counts only if this client asked to resume; without a request it is treated
  // as a new session.
  const bool hit = h.session_id_hit && (c->options & SSL_OPT_RESUMING);
  if (!hit) {
    c->options &= ~SSL_OPT_RESUMING;
    Ssl_ForgetSession(c);
    Ssl_InvalidateSession(c);
    if (h.certificate_type != SSL2_CERT_X509)
      return Ssl2_SendError(c, SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE, SSL_ERR_UNEXPECTED);
  }
  if (h.version != 2) return SSL_ERR_UNEXPECTED;
  c->major = 2;
  c->minor = 0;
  if (!hit && h.specs_length == 0) return Ssl2_SendError(c, SSL2_PE_NO_CIPHER, SSL_ERR_UNEXPECTED);
  // The parser allows up to 65535 bytes here, so the limit has to be checked before the copy into
  // server_random.
  if (h.connection_id_length > SSL2_MAX_ID) return SSL_ERR_UNEXPECTED;
  memcpy(c->server_random, h.connection_id, h.connection_id_length);
  c->server_random_length = h.connection_id_length;
  // A resumed session skips the certificate and CLIENT-MASTER-KEY: the master key already in the
  // connection is used again, with the new challenge and connection id.
  if (hit) {
    c->state = SSL_STATE_SSL2_ACTIVATE_CIPHERS;
    return SSL_ERR_AGAIN;
  }
  if (h.certificate_length == 0) return SSL_ERR_UNEXPECTED;
  // A limit of zero or less means that no limit is applied.
  const int32_t max = c->context->max_cert_size;
  if (max > 0 && int32_t(h.certificate_length) > max) return SSL_ERR_CERT_TOO_BIG;
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  c->peer_chain = X509_NewCertList(CERT_LIST_SERVER);
  if (!c->peer_chain ||
      X509_AddCertCopy(c->peer_chain, h.certificate, int32_t(h.certificate_length), 0) < 0)
    return SSL_ERR_NO_MEMORY;
  const uint32_t status = Ssl_VerifyPeerChain(c, c->peer_chain);
  // These two bits mean that the check itself could not be done, so they end the handshake at once
  // and are not left to the host's judgement below.
  if (status & X509_STATUS_NO_MEMORY) return SSL_ERR_NO_MEMORY;
  if (status & X509_STATUS_STORE_ERROR) return SSL_ERR_CHAIN_STORE;
  c->chain_status = status;
  int32_t suite = -1;
  // Walks the server's list in its own order, 3 bytes at a time, and stops at the first kind that
  // Ssl_FindSpecV2 knows. If several match, the earliest in the server's list wins.
  for (uint32_t i = 0; i < h.specs_length && suite < 0; i += 3)
    suite = Ssl_FindSpecV2(&c->context->suites, h.specs + i);
  if (suite < 0) return Ssl2_SendError(c, SSL2_PE_NO_CIPHER, SSL_ERR_NO_SUITE);
  c->specs[SSL_SPEC_PENDING_READ].suite = c->specs[SSL_SPEC_PENDING_WRITE].suite = suite;
  // The trust decision: problems nobody was asked about refuse the server.
  const uint32_t fresh = c->chain_status & ~c->accepted;
  if (fresh && !c->server_cert) {
    int32_t alert, code;
    Ssl_RefusalFor(fresh, &alert, &code);
    return Ssl2_SendError(c, SSL2_PE_BAD_CERTIFICATE, code);
  }
  // The next step is set before the host is asked: a host that refuses from
  // inside the call queues the error message, which must not be overwritten.
  c->state = SSL_STATE_SSL2_BUILD_MASTER_KEY;
  if (!fresh) {
    c->status |= SSL_ST_ACCEPTED;
    return SSL_ERR_AGAIN;
  }
  // Waiting before the call, so that a host answering at once is heard.
  c->status |= SSL_ST_WAITING;
  // Zero from the callback means the question could not be put, so the waiting mark is taken back
  // and the handshake fails.
  if (!c->server_cert(c->self, fresh, c->peer_chain, c->server_cert_user)) {
    c->status &= ~SSL_ST_WAITING;
    return SSL_ERR_NO_MEMORY;
  }
  return SSL_ERR_AGAIN;
}

// Makes the master key and the IV and sends the key in two parts, the front in the clear and the
// last m bytes under the server's RSA key. With k = 16 and m = 5, 11 bytes go in the clear and 5
// encrypted; with k equal to m the clear part is empty.
int32_t BuildMasterKey(SslConnection* c) {
  const int32_t suite = c->specs[SSL_SPEC_PENDING_READ].suite;
  const SslCipher* cipher = Ssl_SuiteCipher(suite);
  const uint32_t k = cipher->key_length, m = cipher->key_material, v = cipher->iv_length;
  uint8_t arg[16];
  if (!Crypt_RngGenerate(&c->context->random, c->master_key, k) ||
      (v && !Crypt_RngGenerate(&c->context->random, arg, v)))
    return SSL_ERR_NO_MEMORY;
  c->master_key_length = k;
  // Both directions start from the same IV, which travels as the message's key argument.
  for (int i = SSL_SPEC_PENDING_READ; i <= SSL_SPEC_PENDING_WRITE; i++) {
    memcpy(c->specs[i].iv, arg, v);
    c->specs[i].iv_length = v;
  }
  Certificate* cert = nullptr;
  if (!c->peer_chain || X509_GetCert(c->peer_chain, 0, &cert) != 0 || !cert) return SSL_ERR_FAILED;
  uint8_t encrypted[512];
  uint32_t length = 0;
  const RsaKey* key = &cert->public_key;
  // The RSA output is as long as the modulus, so a modulus above 512 bytes would overrun
  // encrypted. An absent modulus is turned away as well.
  const bool usable = key->parts[RSA_N].length > 0 && key->parts[RSA_N].length <= 512;
  const int rc = usable ? Crypt_RsaPublicEncrypt(key, &c->context->random, c->master_key + (k - m),
                                                 m, encrypted, &length)
                        : RSA_ERR_FAILED;
  // key points into the certificate, so the release has to wait until the encryption is done.
  X509_ReleaseCert(c->peer_chain, cert);
  if (rc != RSA_OK) return SSL_ERR_RSA;
  return Seal(c, Ssl2_BuildClientMasterKey(MessageRoom(c), kRoom, kSslSuites[suite].code,
                                           c->master_key, k - m, encrypted, length, arg, v));
}

// Switches both directions to the negotiated cipher in one go. It must run after CLIENT-MASTER-KEY
// has been sent in the clear and before CLIENT-FINISHED is sealed.
int32_t ActivateCiphers(SslConnection* c) {
  if (!Ssl_DeriveKeysV2(c, c->master_key, int32_t(c->master_key_length))) return SSL_ERR_NO_MEMORY;
  for (int write = 0; write < 2; write++) {
    const uint32_t bit = write ? SSL_ST_WRITE_ACTIVE : SSL_ST_READ_ACTIVE;
    SslCipherState* st = write ? &c->write_state : &c->read_state;
    if (c->status & bit) Ssl_FreeCipherState(c, st);
    // The bit stays off until the new context is ready, so after a failure Direction does not hand
    // out a half-built cipher.
    c->status &= ~bit;
    SslCipherSpec* spec = &c->specs[write ? SSL_SPEC_WRITE : SSL_SPEC_READ];
    *spec = c->specs[write ? SSL_SPEC_PENDING_WRITE : SSL_SPEC_PENDING_READ];
    const SslCipher* cipher = Ssl_SuiteCipher(spec->suite);
    // The second field gives the direction: 0 for the read cipher, 1 for the write cipher.
    const CipherSpec cs = {cipher->spec,     uint32_t(write), spec->key,
                           spec->key_length, spec->iv,        cipher->iv_length};
    memset(st, 0, sizeof *st);
    if (!Crypt_InitCipherContext(&st->cipher, &cs)) return SSL_ERR_NO_MEMORY;
    c->status |= bit;
  }
  return 0;
}

// The client chains whose first certificate has the server certificate's
// issuer; the host's callback chooses (nothing goes out without one).
int32_t ChooseClientCertificate(SslConnection* c) {
  // SSL_ERR_AGAIN without asking the host is no failure: the state is already BUILD_CLIENT_CERT,
  // which answers NO-CERTIFICATE if no chain has been set.
  if (!(c->options & SSL_OPT_CLIENT_AUTH_V2) || !c->client_cert) return SSL_ERR_AGAIN;
  Certificate* server = nullptr;
  if (!c->peer_chain || X509_GetCert(c->peer_chain, 0, &server) != 0 || !server)
    return SSL_ERR_FAILED;
  CertListSet* set = nullptr;
  if (X509_StoreClientChains(&c->links, &set) == STORE_ERR_NO_MEMORY || !set) {
    if (set) X509_FreeCertListSet(set);
    X509_ReleaseCert(c->peer_chain, server);
    return SSL_ERR_NO_MEMORY;
  }
  CertListSet* kept = X509_NewCertListSet();
  for (int32_t i = 0; kept && i < X509_CertListSetCount(set); i++) {
    CertList* chain = X509_GetSetList(set, i);
    Certificate* first = nullptr;
    if (!chain || X509_GetCert(chain, 0, &first) != 0 || !first) continue;
    const bool same = X509_NameEquals(&server->issuer, first->issuer.name, first->issuer.length);
    X509_ReleaseCert(chain, first);
    if (!same) continue;
    // The chain moves from set to kept. Clearing its slot in set afterwards keeps the
    // X509_FreeCertListSet below from freeing it a second time.
    const CertListSetElement e = {X509_GetSetKey(set, i), chain};
    if (X509_AppendToSet(kept, &e) < 0) {
      // Ends the loop with kept null; the common path below still releases the server certificate
      // and set before it reports the lack of memory.
      X509_FreeCertListSet(kept);
      kept = nullptr;
      break;
    }
    X509_SetSetList(set, i, nullptr);
  }
  X509_ReleaseCert(c->peer_chain, server);
  X509_FreeCertListSet(set);
  if (!kept) return SSL_ERR_NO_MEMORY;
  TimeValue now;
  // Without a clock callback, or when it fails, the chains are checked with a null time.
  const bool timed = c->time && c->time(&now, c->time_user);
  X509_VerifySet(kept, 6, timed ? &now : nullptr, &c->links);
  if (c->candidates) X509_FreeCertListSet(c->candidates);
  // The connection now owns the set, so it outlives the callback and the host may choose later. A
  // set from an earlier request was freed just above.
  c->candidates = kept;
  c->status |= SSL_ST_WAITING;
  if (!c->client_cert(c->self, kept, c->client_cert_user)) {
    c->status &= ~SSL_ST_WAITING;
    return SSL_ERR_NO_MEMORY;
  }
  return SSL_ERR_AGAIN;
}

// CLIENT-CERTIFICATE with the chosen chain's first certificate and the
// signature of MD5 (client read key || client write key || certificate
// challenge || server certificate) as an MD5 DigestInfo.
int32_t BuildClientCertificate(SslConnection* c) {
  // Needs active ciphers, because the signed hash includes both direction keys. The message is
  // built first and the signature is then placed directly behind it.
  Certificate* mine = nullptr;
  Certificate* server = nullptr;
  if (X509_GetCert(c->client_chain, 0, &mine) != 0 || !mine) return SSL_ERR_CERT_UNDECODABLE;
  // 512 bytes are kept free behind the certificate for the signature, enough for a 4096-bit RSA
  // key.
  int32_t n = Ssl2_BuildClientCertificate(MessageRoom(c), kRoom - 512, mine->der,
                                          uint32_t(mine->der_length));
  X509_ReleaseCert(c->client_chain, mine);
  if (n < 0) return n;
  if (!c->peer_chain || X509_GetCert(c->peer_chain, 0, &server) != 0 || !server)
    return SSL_ERR_FAILED;
  const SslCipherSpec* r = &c->specs[SSL_SPEC_READ];
  const SslCipherSpec* w = &c->specs[SSL_SPEC_WRITE];
  Md5State st;
  uint8_t digest[16];
  Crypt_Md5Init(&st);
  Crypt_Md5Update(&st, r->key, r->key_length);
  Crypt_Md5Update(&st, w->key, w->key_length);
  Crypt_Md5Update(&st, c->cert_challenge, c->cert_challenge_length);
  Crypt_Md5Update(&st, server->der, uint32_t(server->der_length));
  Crypt_Md5Final(&st, digest);
  X509_ReleaseCert(c->peer_chain, server);
  uint8_t info[64];
  // The first call, without an output, only measures; the second writes once the size is known to
  // fit info.
  const int32_t info_length = Der_WriteDigestInfo(CRYPT_DIGEST_MD5, digest, 16, nullptr);
  if (info_length < 0 || info_length > int32_t(sizeof info) ||
      Der_WriteDigestInfo(CRYPT_DIGEST_MD5, digest, 16, info) != info_length)
    return SSL_ERR_CERT_UNDECODABLE;
  c->write_length = n;  // the message so far, while a signature is awaited
  int32_t signature = 0;
  const int32_t rc =
      Ssl_SignWithClientKey(c, c->client_chain, info, info_length, MessageRoom(c) + n, &signature);
  // The signature will come later through Ssl2_PutResponse. Nothing is sealed yet, and the 0 lets
  // the caller see from SSL_ST_WAITING that it must stay in this state.
  if (rc == SSL_ERR_AGAIN) return 0;
  if (rc != 0) return rc;
  Ssl2_SetCertificateResponse(MessageRoom(c), uint32_t(signature));
  return Seal(c, n + signature);
}

}  // namespace

// Completes a CLIENT-CERTIFICATE whose signature was made outside. write_length still holds the
// size of the unsigned message, so the signature goes right behind it. The record is only sealed
// here; sending is left to the next handshake step.
int32_t Ssl2_PutResponse(SslConnection* c, const uint8_t* signature, int32_t length) {
  const int32_t n = c->write_length;
  if (c->state != SSL_STATE_SSL2_BUILD_CLIENT_CERT || !signature || length < 0 ||
      length > kRoom - n) {
    c->failure = length > kRoom - n ? SSL_ERR_TOO_LONG : SSL_ERR_FAILED;
    c->status |= SSL_ST_FAILED;
    return c->failure;
  }
  memcpy(MessageRoom(c) + n, signature, size_t(length));
  Ssl2_SetCertificateResponse(MessageRoom(c), uint32_t(length));
  const int32_t rc = Seal(c, n + length);
  if (rc != 0) {
    c->failure = rc;
    c->status |= SSL_ST_FAILED;
    return rc;
  }
  c->state = SSL_STATE_SSL2_SEND_CLIENT_CERT;
  return 0;
}

int32_t Ssl2_AlertSender(SslConnection* c, int32_t alert, int32_t code) {
  // Certificate alerts become BAD-CERTIFICATE; other failures have no SSL 2.0
  // message and end the handshake with their code.
  if (alert >= 42 && alert <= 46) return Ssl2_SendError(c, SSL2_PE_BAD_CERTIFICATE, code);
  Ssl_InvalidateSession(c);
  c->failure = code;
  c->status |= SSL_ST_FAILED;
  return code;
}

// Hands out the current record piece by piece: 100 content bytes read with size 60 give 60, then
// 40. Only when nothing is left is the next record read.
int32_t Ssl2_ReadData(SslConnection* c, uint8_t* buffer, int32_t size) {
  if (c->read_phase != 5 || c->read_length == 0) {
    const int32_t rc = Read(c);
    if (rc != 0) return rc;
  }
  const int32_t n = c->read_length < size ? c->read_length : size;
  memcpy(buffer, c->read_base + c->read_pos, size_t(n));
  c->read_pos += n;
  c->read_length -= n;
  return n;
}

int32_t Ssl2_WriteData(SslConnection* c, const uint8_t* data, int32_t length) {
  if (length < 1) return 0;
  // In phase 8 a record from an earlier call is still going out, so data is not looked at; after
  // SSL_ERR_AGAIN the caller must come back with the same bytes. Otherwise one record is sealed:
  // of 20000 bytes, 16383 - 16 - 7 = 16360 are taken and the rest is left to the caller.
  if (c->write_phase != 8) {
    // Whole records below the 3-byte header's limit fit every cipher.
    const int32_t take = length < kMaxData ? length : kMaxData;
    memcpy(MessageRoom(c), data, size_t(take));
    const int32_t rc = Seal(c, take);
    if (rc != 0) return rc;
    // Remembered because a later call that finishes the send has to answer this count.
    c->write_length = take;
  }
  const int32_t rc = Send(c);
  return rc != 0 ? rc : c->write_length;
}

// Tests whether a connection at rest is still usable. SSL_ERR_AGAIN is the good answer: nothing
// unread, nothing arrived, not closed.
int32_t Ssl2_ProbeIdle(SslConnection* c) {
  if (c->read_phase == 5) {
    if (c->read_length > 0) return SSL_ERR_FAILED;  // unread data
    Ssl_ConsumeRecord(c);
  }
  if (c->read_end > 0) return SSL_ERR_FAILED;  // bytes of another record
  const int32_t rc = Ssl_SocketRecv(c, c->read_base, 1);
  if (rc == SSL_ERR_AGAIN || rc == SSL_ERR_SOCKET_PASS) return rc;
  if (rc == SSL_ERR_CLOSED) return SSL_ERR_PROBE_CLOSED;
  // A byte did arrive, or the socket failed. The byte is not added to read_end, so the stream
  // cannot be read on from here.
  return SSL_ERR_FAILED;
}

// Queues an ERROR message and returns SSL_ERR_AGAIN; the two error states build and send it. code
// is kept in failure and returned after the send. NO-CERTIFICATE alone leaves the session valid
// and lets the handshake go on, and its caller must set resume_state first.
int32_t Ssl2_SendError(SslConnection* c, int32_t error, int32_t code) {
  if (error != SSL2_PE_NO_CERTIFICATE) {
    Ssl_InvalidateSession(c);
    if (error != SSL2_PE_NO_CIPHER && error != SSL2_PE_BAD_CERTIFICATE &&
        error != SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE)
      return SSL_ERR_FAILED;
  }
  c->alert_direction = 1;
  c->alert_level = 2;
  c->alert_description = error;
  c->failure = code;
  c->state = SSL_STATE_SSL2_BUILD_ERROR;
  return SSL_ERR_AGAIN;
}

// A state moves on only after its work has succeeded, so when Send or Read returns early the next
// call repeats the same state and continues from the buffers.
int32_t Ssl2_HandshakeStep(SslConnection* c) {
  int32_t rc;
  uint8_t* m = c->read_base + c->read_pos;
  switch (c->state) {
    case SSL_STATE_SSL2_BUILD_HELLO:
      c->alert_sender = Ssl2_AlertSender;
      if ((rc = BuildHello(c)) != 0) return rc;
      c->state = SSL_STATE_SSL2_SEND_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_SEND_HELLO:
      if ((rc = Send(c)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_HELLO);
      c->state = SSL_STATE_SSL2_READ_SERVER_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_READ_SERVER_HELLO:
      // Also the way in after the compatible hello, with the first bytes of
      // the SERVER-HELLO already in the read buffer.
      c->alert_sender = Ssl2_AlertSender;
      if ((rc = Read(c)) != 0) return rc;
      c->timer = -1;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_ERROR) return Received(c);
      if (m[0] != SSL2_MT_SERVER_HELLO) return SSL_ERR_UNEXPECTED;
      c->state = SSL_STATE_SSL2_PARSE_SERVER_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_PARSE_SERVER_HELLO:
      return ParseHello(c);
    case SSL_STATE_SSL2_BUILD_MASTER_KEY:
      if ((rc = BuildMasterKey(c)) != 0) return rc;
      c->state = SSL_STATE_SSL2_SEND_MASTER_KEY;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_SEND_MASTER_KEY:
      if ((rc = Send(c)) != 0) return rc;
      // No reply is awaited here: the client turns its ciphers on as soon as the key message is
      // out.
      c->state = SSL_STATE_SSL2_ACTIVATE_CIPHERS;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_ACTIVATE_CIPHERS:
      if ((rc = ActivateCiphers(c)) != 0) return rc;
      c->state = SSL_STATE_SSL2_BUILD_FINISHED;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_BUILD_FINISHED:
      // Returns the connection id, kept in server_random, in the first record sealed with the new
      // write key.
      if ((rc = Seal(c, Ssl2_BuildClientFinished(MessageRoom(c), kRoom, c->server_random,
                                                 c->server_random_length))) != 0)
        return rc;
      c->state = SSL_STATE_SSL2_SEND_FINISHED;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_SEND_FINISHED:
      if ((rc = Send(c)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_V2_VERIFY);
      c->state = SSL_STATE_SSL2_READ_SERVER_VERIFY;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_READ_SERVER_VERIFY:
      if ((rc = Read(c)) != 0) return rc;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_ERROR) return Received(c);
      if (m[0] != SSL2_MT_SERVER_VERIFY) return SSL_ERR_UNEXPECTED;
      // A matching challenge in a record that opened under the new read key shows that the server
      // holds the same keys. The timer is left running and also covers the wait for the next
      // message.
      if (Ssl2_CheckServerVerify(m, c->read_length, c->client_random, c->client_random_length))
        return SSL_ERR_UNEXPECTED;
      c->state = SSL_STATE_SSL2_READ_SERVER_FINISHED;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_READ_SERVER_FINISHED:
    // Both states accept the same messages; they differ only in how an ERROR is taken below.
    case SSL_STATE_SSL2_READ_AFTER_CLIENT_CERT:
      if ((rc = Read(c)) != 0) return rc;
      c->timer = -1;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_SERVER_FINISHED) {
        const uint8_t* id;
        uint32_t n;
        if (Ssl2_ParseServerFinished(m, c->read_length, &id, &n) != 0) return SSL_ERR_UNEXPECTED;
        // The parser has limited n to 32. The copy must come before the record is consumed, as id
        // points into it.
        memcpy(c->session_id, id, n);
        c->session_id_length = n;
        Ssl_ConsumeRecord(c);  // the message is used up; data comes next
        c->state = SSL_STATE_DONE;
        return SSL_ERR_AGAIN;
      }
      if (m[0] == SSL2_MT_REQUEST_CERTIFICATE) {
        uint32_t auth, n;
        const uint8_t* challenge;
        if (Ssl2_ParseRequestCertificate(m, c->read_length, &auth, &challenge, &n) != 0)
          return SSL_ERR_UNEXPECTED;
        if (auth != SSL2_AUTH_MD5_WITH_RSA)
          return Ssl2_SendError(c, SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE, SSL_ERR_UNEXPECTED);
        memcpy(c->cert_challenge, challenge, n);
        c->cert_challenge_length = n;
        c->status |= SSL_ST_CERT_REQUESTED;
        c->state = SSL_STATE_SSL2_CHOOSE_CLIENT_CERT;
        return SSL_ERR_AGAIN;
      }
      if (m[0] == SSL2_MT_ERROR) {
        int32_t code = 0;
        // After a client certificate has been sent, a complaint about it need not end the
        // handshake. The state stays the same, so the next step reads what the server sends after
        // it.
        if (Ssl2_ParseError(m, c->read_length, &code) == 0 &&
            c->state == SSL_STATE_SSL2_READ_AFTER_CLIENT_CERT &&
            (c->status & SSL_ST_CERT_REQUESTED) &&
            (code == SSL2_PE_BAD_CERTIFICATE || code == SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE))
          return SSL_ERR_AGAIN;
        return Received(c);
      }
      return SSL_ERR_UNEXPECTED;
    case SSL_STATE_SSL2_CHOOSE_CLIENT_CERT:
      // Set before the host is asked, so that an answer given from inside the callback finds the
      // state it belongs to.
      c->state = SSL_STATE_SSL2_BUILD_CLIENT_CERT;
      return ChooseClientCertificate(c);
    case SSL_STATE_SSL2_BUILD_CLIENT_CERT:
      if (!c->client_chain) {
        // The handshake goes on without a certificate: once the error is sent, SEND_ERROR returns
        // to this state to read the server's decision.
        c->resume_state = SSL_STATE_SSL2_READ_AFTER_CLIENT_CERT;
        return Ssl2_SendError(c, SSL2_PE_NO_CERTIFICATE, SSL_ERR_NO_CLIENT_CERT);
      }
      if ((rc = BuildClientCertificate(c)) != 0) return rc;
      // While a signature is awaited the state must not change, since Ssl2_PutResponse accepts the
      // signature only in this one and moves on itself.
      if (!(c->status & SSL_ST_WAITING)) c->state = SSL_STATE_SSL2_SEND_CLIENT_CERT;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_SEND_CLIENT_CERT:
      if ((rc = Send(c)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_CLIENT_CERT);
      c->state = SSL_STATE_SSL2_READ_AFTER_CLIENT_CERT;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_BUILD_ERROR:
      if ((rc = Seal(c, Ssl2_BuildError(MessageRoom(c), kRoom, c->alert_description))) != 0)
        return rc;
      c->state = SSL_STATE_SSL2_SEND_ERROR;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SSL2_SEND_ERROR:
      if ((rc = Send(c)) != 0) return rc;
      if (c->alert_description == SSL2_PE_NO_CERTIFICATE) {
        StartTimer(c, SSL_TIMEOUT_V2_NO_CERT);
        c->state = c->resume_state;
        return SSL_ERR_AGAIN;
      }
      // The server has been told; now the failure stored by Ssl2_SendError ends the handshake.
      return c->failure;
    default:
      return SSL_ERR_FAILED;
  }
}
