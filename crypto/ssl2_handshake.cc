#include "crypto/ssl2_handshake.h"

#include <cstring>

#include "crypto/cert_list.h"
#include "crypto/cert_verify.h"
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

void StartTimer(SslConnection* c, int32_t index) {
  c->timer = index;
  c->timer_start = Port_GetEngineTicks();
}

Ssl2Direction Direction(SslConnection* c, int write) {
  const uint32_t bit = write ? SSL_ST_WRITE_ACTIVE : SSL_ST_READ_ACTIVE;
  const SslCipherSpec* spec = &c->specs[write ? SSL_SPEC_WRITE : SSL_SPEC_READ];
  if (!(c->status & bit)) return {nullptr, 1, nullptr, 0, write ? &c->write_seq : &c->read_seq};
  SslCipherState* st = write ? &c->write_state : &c->read_state;
  return {&st->cipher, Ssl_SuiteCipher(spec->suite)->block, spec->key, spec->key_length,
          write ? &c->write_seq : &c->read_seq};
}

uint8_t* MessageRoom(SslConnection* c) {
  return c->write_base + SSL2_DATA_OFFSET;
}

constexpr int32_t kRoom = int32_t(SSL_RECORD_BUFFER) - int32_t(SSL2_DATA_OFFSET) - 16;
// Application data per record: MAC, data and up to 7 padding bytes stay
// within the 3-byte header's 16383.
constexpr int32_t kMaxData = int32_t(SSL2_MAX_RECORD_3) - int32_t(SSL2_MAC) - 7;

// Seals a message built at MessageRoom into a record ready to go.
int32_t Seal(SslConnection* c, int32_t length) {
  if (length < 0) return length;
  const Ssl2Direction d = Direction(c, 1);
  int32_t start = 0;
  const int32_t n = Ssl2_SealRecord(&d, c->write_base, SSL_RECORD_BUFFER, length, &start);
  if (n < 0) return n;
  c->write_start = start;
  c->write_end = start + n;
  c->write_phase = 8;
  return 0;
}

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

// Reads and opens one record; 0 with the message at read_base + read_pos.
int32_t Read(SslConnection* c) {
  uint8_t* r = c->read_base;
  if (c->read_phase == 0 || c->read_phase == 5) {
    c->read_end = 0;
    c->read_phase = 2;
  }
  int32_t header = 0, length = 0, padding = 0;
  for (;;) {
    int32_t want = 2;
    const int32_t rc = Ssl2_ParseHeader(r, c->read_end, &header, &length, &padding);
    if (rc == -1) return SSL_ERR_UNEXPECTED;
    if (rc == 0) {
      if (header + length > SSL_RECORD_BUFFER) return SSL_ERR_TOO_LONG;
      want = header + length;
    } else if (c->read_end >= 2) {
      want = 3;
    }
    if (c->read_end >= want) break;
    const int32_t n = Ssl_SocketRecv(c, r + c->read_end, want - c->read_end);
    if (n < 0) return n;
    c->read_end += n;
  }
  c->read_phase = 5;
  const Ssl2Direction d = Direction(c, 0);
  int32_t offset = 0, content = 0;
  const int32_t rc = Ssl2_OpenRecord(&d, r + header, length, padding, &offset, &content);
  if (rc != 0) return rc;
  c->read_pos = header + offset;
  c->read_length = content;
  if (r[c->read_pos] == SSL2_MT_ERROR) Ssl_InvalidateSession(c);
  return 0;
}

// An ERROR message received: recorded as a fatal alert, -109.
int32_t Received(SslConnection* c) {
  int32_t code = 0;
  if (Ssl2_ParseError(c->read_base + c->read_pos, c->read_length, &code) != 0)
    return SSL_ERR_UNEXPECTED;
  c->alert_direction = 0;
  c->alert_level = 2;
  c->alert_description = code;
  c->timer = -1;
  return SSL_ERR_ALERT;
}

int32_t BuildHello(SslConnection* c) {
  if (!Crypt_RngGenerate(&c->context->random, c->client_random, SSL2_CHALLENGE))
    return SSL_ERR_NO_MEMORY;
  c->client_random_length = SSL2_CHALLENGE;
  uint8_t specs[3 * SSL_V2_SLOTS];
  const int32_t n = Ssl_WriteSpecsV2(&c->context->suites, specs);
  const uint32_t sid = (c->options & SSL_OPT_RESUMING) ? c->session_id_length : 0;
  return Seal(c, Ssl2_BuildClientHello(MessageRoom(c), kRoom, specs, uint32_t(n), c->session_id,
                                       sid, c->client_random));
}

int32_t ParseHello(SslConnection* c) {
  Ssl2ServerHello h;
  if (Ssl2_ParseServerHello(c->read_base + c->read_pos, c->read_length, &h) != 0)
    return SSL_ERR_UNEXPECTED;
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
  if (h.connection_id_length > SSL2_MAX_ID) return SSL_ERR_UNEXPECTED;
  memcpy(c->server_random, h.connection_id, h.connection_id_length);
  c->server_random_length = h.connection_id_length;
  if (hit) {
    c->state = 38;
    return SSL_ERR_AGAIN;
  }
  if (h.certificate_length == 0) return SSL_ERR_UNEXPECTED;
  const int32_t max = c->context->max_cert_size;
  if (max > 0 && int32_t(h.certificate_length) > max) return SSL_ERR_CERT_TOO_BIG;
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  c->peer_chain = X509_NewCertList(CERT_LIST_SERVER);
  if (!c->peer_chain ||
      X509_AddCertCopy(c->peer_chain, h.certificate, int32_t(h.certificate_length), 0) < 0)
    return SSL_ERR_NO_MEMORY;
  const uint32_t status = Ssl_VerifyPeerChain(c, c->peer_chain);
  if (status & X509_STATUS_NO_MEMORY) return SSL_ERR_NO_MEMORY;
  if (status & X509_STATUS_STORE_ERROR) return SSL_ERR_CHAIN_STORE;
  c->chain_status = status;
  int32_t suite = -1;
  for (uint32_t i = 0; i < h.specs_length && suite < 0; i += 3)
    suite = Ssl_FindSpecV2(&c->context->suites, h.specs + i);
  if (suite < 0) return Ssl2_SendError(c, SSL2_PE_NO_CIPHER, SSL_ERR_NO_SUITE);
  c->specs[SSL_SPEC_PENDING_READ].suite = c->specs[SSL_SPEC_PENDING_WRITE].suite = suite;
  // The trust decision: problems nobody was asked about refuse the server.
  const uint32_t fresh = c->chain_status & ~c->accepted;
  if (fresh) {
    if (!c->server_cert) {
      int32_t alert, code;
      Ssl_RefusalFor(fresh, &alert, &code);
      return Ssl2_SendError(c, SSL2_PE_BAD_CERTIFICATE, code);
    }
    if (!c->server_cert(c->self, fresh, c->peer_chain, c->server_cert_user))
      return SSL_ERR_NO_MEMORY;
    c->status |= SSL_ST_WAITING;
  } else {
    c->status |= SSL_ST_ACCEPTED;
  }
  c->state = 36;
  return SSL_ERR_AGAIN;
}

int32_t BuildMasterKey(SslConnection* c) {
  const int32_t suite = c->specs[SSL_SPEC_PENDING_READ].suite;
  const SslCipher* cipher = Ssl_SuiteCipher(suite);
  const uint32_t k = cipher->key_length, m = cipher->key_material, v = cipher->iv_length;
  uint8_t arg[16];
  if (!Crypt_RngGenerate(&c->context->random, c->master_key, k) ||
      (v && !Crypt_RngGenerate(&c->context->random, arg, v)))
    return SSL_ERR_NO_MEMORY;
  c->master_key_length = k;
  for (int i = SSL_SPEC_PENDING_READ; i <= SSL_SPEC_PENDING_WRITE; i++) {
    memcpy(c->specs[i].iv, arg, v);
    c->specs[i].iv_length = v;
  }
  Certificate* cert = nullptr;
  if (!c->peer_chain || X509_GetCert(c->peer_chain, 0, &cert) != 0 || !cert) return SSL_ERR_FAILED;
  uint8_t encrypted[512];
  uint32_t length = 0;
  const RsaKey* key = &cert->public_key;
  const bool usable = key->parts[RSA_N].length > 0 && key->parts[RSA_N].length <= 512;
  const int rc = usable ? Crypt_RsaPublicEncrypt(key, &c->context->random, c->master_key + (k - m),
                                                 m, encrypted, &length)
                        : RSA_ERR_FAILED;
  X509_ReleaseCert(c->peer_chain, cert);
  if (rc != RSA_OK) return SSL_ERR_RSA;
  return Seal(c, Ssl2_BuildClientMasterKey(MessageRoom(c), kRoom, kSslSuites[suite].code,
                                           c->master_key, k - m, encrypted, length, arg, v));
}

int32_t ActivateCiphers(SslConnection* c) {
  if (!Ssl_DeriveKeysV2(c, c->master_key, int32_t(c->master_key_length))) return SSL_ERR_NO_MEMORY;
  for (int write = 0; write < 2; write++) {
    const uint32_t bit = write ? SSL_ST_WRITE_ACTIVE : SSL_ST_READ_ACTIVE;
    SslCipherState* st = write ? &c->write_state : &c->read_state;
    if (c->status & bit) Ssl_FreeCipherState(c, st);
    c->status &= ~bit;
    SslCipherSpec* spec = &c->specs[write ? SSL_SPEC_WRITE : SSL_SPEC_READ];
    *spec = c->specs[write ? SSL_SPEC_PENDING_WRITE : SSL_SPEC_PENDING_READ];
    const SslCipher* cipher = Ssl_SuiteCipher(spec->suite);
    const CipherSpec cs = {cipher->spec,     uint32_t(write), spec->key,
                           spec->key_length, spec->iv,        cipher->iv_length};
    memset(st, 0, sizeof *st);
    if (!Crypt_InitCipherContext(&st->cipher, &cs)) return SSL_ERR_NO_MEMORY;
    c->status |= bit;
  }
  return 0;
}

}  // namespace

int32_t Ssl2_AlertSender(SslConnection* c, int32_t alert, int32_t code) {
  // Certificate alerts become BAD-CERTIFICATE; other failures have no SSL 2.0
  // message and end the handshake with their code.
  if (alert >= 42 && alert <= 46) return Ssl2_SendError(c, SSL2_PE_BAD_CERTIFICATE, code);
  Ssl_InvalidateSession(c);
  c->failure = code;
  c->status |= SSL_ST_FAILED;
  return code;
}

int32_t Ssl2_ReadData(SslConnection* c, uint8_t* buffer, int32_t size) {
  if (c->read_phase != 5 || c->read_length == 0) {
    const int32_t rc = Read(c);
    if (rc != 0) return rc;
  }
  const int32_t n = c->read_length < size ? c->read_length : size;
  memcpy(buffer, c->read_base + c->read_pos, size_t(n));
  c->read_pos += n;
  c->read_length -= n;
  if (c->read_length == 0) c->read_phase = 0;
  return n;
}

int32_t Ssl2_WriteData(SslConnection* c, const uint8_t* data, int32_t length) {
  if (length < 1) return 0;
  if (c->write_phase != 8) {
    // Whole records below the 3-byte header's limit fit every cipher.
    const int32_t take = length < kMaxData ? length : kMaxData;
    memcpy(MessageRoom(c), data, size_t(take));
    const int32_t rc = Seal(c, take);
    if (rc != 0) return rc;
    c->write_length = take;
  }
  const int32_t rc = Send(c);
  return rc != 0 ? rc : c->write_length;
}

int32_t Ssl2_ProbeIdle(SslConnection* c) {
  if (c->read_phase == 5 && c->read_length > 0) return SSL_ERR_FAILED;
  const int32_t rc = Ssl_SocketRecv(c, c->read_base, 1);
  if (rc == SSL_ERR_AGAIN || rc == SSL_ERR_SOCKET_PASS) return rc;
  if (rc == SSL_ERR_CLOSED) return SSL_ERR_PROBE_CLOSED;
  return SSL_ERR_FAILED;
}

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
  c->state = 50;
  return SSL_ERR_AGAIN;
}

int32_t Ssl2_HandshakeStep(SslConnection* c) {
  int32_t rc;
  uint8_t* m = c->read_base + c->read_pos;
  switch (c->state) {
    case 32:
      c->alert_sender = Ssl2_AlertSender;
      if ((rc = BuildHello(c)) != 0) return rc;
      c->state = 33;
      return SSL_ERR_AGAIN;
    case 33:
      if ((rc = Send(c)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_HELLO);
      c->state = 34;
      return SSL_ERR_AGAIN;
    case 34:
      // Also the way in after the compatible hello, with the first bytes of
      // the SERVER-HELLO already in the read buffer.
      c->alert_sender = Ssl2_AlertSender;
      if ((rc = Read(c)) != 0) return rc;
      c->timer = -1;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_ERROR) return Received(c);
      if (m[0] != SSL2_MT_SERVER_HELLO) return SSL_ERR_UNEXPECTED;
      c->state = 35;
      return SSL_ERR_AGAIN;
    case 35:
      return ParseHello(c);
    case 36:
      if ((rc = BuildMasterKey(c)) != 0) return rc;
      c->state = 37;
      return SSL_ERR_AGAIN;
    case 37:
      if ((rc = Send(c)) != 0) return rc;
      c->state = 38;
      return SSL_ERR_AGAIN;
    case 38:
      if ((rc = ActivateCiphers(c)) != 0) return rc;
      c->state = 39;
      return SSL_ERR_AGAIN;
    case 39:
      if ((rc = Seal(c, Ssl2_BuildClientFinished(MessageRoom(c), kRoom, c->server_random,
                                                 c->server_random_length))) != 0)
        return rc;
      c->state = 40;
      return SSL_ERR_AGAIN;
    case 40:
      if ((rc = Send(c)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_V2_VERIFY);
      c->state = 41;
      return SSL_ERR_AGAIN;
    case 41:
      if ((rc = Read(c)) != 0) return rc;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_ERROR) return Received(c);
      if (m[0] != SSL2_MT_SERVER_VERIFY) return SSL_ERR_UNEXPECTED;
      if (Ssl2_CheckServerVerify(m, c->read_length, c->client_random, c->client_random_length))
        return SSL_ERR_UNEXPECTED;
      c->state = 43;
      return SSL_ERR_AGAIN;
    case 43:
    case 45:
      if ((rc = Read(c)) != 0) return rc;
      c->timer = -1;
      m = c->read_base + c->read_pos;
      if (m[0] == SSL2_MT_SERVER_FINISHED) {
        const uint8_t* id;
        uint32_t n;
        if (Ssl2_ParseServerFinished(m, c->read_length, &id, &n) != 0) return SSL_ERR_UNEXPECTED;
        memcpy(c->session_id, id, n);
        c->session_id_length = n;
        c->read_phase = 0;  // the message is used up; data comes next
        c->read_length = 0;
        c->state = 52;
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
        // No client certificate is sent: the server hears NO-CERTIFICATE.
        c->resume_state = 45;
        return Ssl2_SendError(c, SSL2_PE_NO_CERTIFICATE, SSL_ERR_NO_CLIENT_CERT);
      }
      if (m[0] == SSL2_MT_ERROR) {
        int32_t code = 0;
        if (Ssl2_ParseError(m, c->read_length, &code) == 0 && c->state == 45 &&
            (c->status & SSL_ST_CERT_REQUESTED) &&
            (code == SSL2_PE_BAD_CERTIFICATE || code == SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE))
          return SSL_ERR_AGAIN;
        return Received(c);
      }
      return SSL_ERR_UNEXPECTED;
    case 50:
      if ((rc = Seal(c, Ssl2_BuildError(MessageRoom(c), kRoom, c->alert_description))) != 0)
        return rc;
      c->state = 51;
      return SSL_ERR_AGAIN;
    case 51:
      if ((rc = Send(c)) != 0) return rc;
      if (c->alert_description == SSL2_PE_NO_CERTIFICATE) {
        StartTimer(c, SSL_TIMEOUT_V2_NO_CERT);
        c->state = c->resume_state;
        return SSL_ERR_AGAIN;
      }
      return c->failure;
    default:
      return SSL_ERR_FAILED;
  }
}
