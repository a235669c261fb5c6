/*
 * Runs the client side of an SSL 3.0 / TLS 1.0 handshake as a state machine, one step per call,
 * with the connection's state choosing the step; SSL 2.0 states go to Ssl2_HandshakeStep. Read
 * steps leave a message in the record buffer for the parse step that follows, and build steps fill
 * a record that a send step then passes on. SSL_ERR_AGAIN means call again, whether the state
 * moved on or input or output is not ready. Failures go through the connection's alert_sender,
 * which can turn the error into an alert state. Handshake messages are added to two running
 * digests in wire order, because CertificateVerify and both Finished messages are computed from
 * them.
 */
#include "crypto/ssl_handshake.h"

#include <cstring>

#include "base/strings.h"
#include "crypto/cert_list.h"
#include "crypto/cert_verify.h"
#include "crypto/random.h"
#include "crypto/ssl2_handshake.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_kdf.h"
#include "crypto/ssl_record.h"
#include "crypto/x509.h"
#include "port/clock.h"

namespace {

// Message types as they stand in the first byte of a handshake message; Step compares them with
// the raw byte.
enum : uint8_t {
  HS_HELLO_REQUEST = 0,
  HS_CLIENT_HELLO = 1,
  HS_SERVER_HELLO = 2,
  HS_CERTIFICATE = 11,
  HS_SERVER_KEY_EXCHANGE = 12,
  HS_CERTIFICATE_REQUEST = 13,
  HS_SERVER_HELLO_DONE = 14,
  HS_CERTIFICATE_VERIFY = 15,
  HS_CLIENT_KEY_EXCHANGE = 16,
  HS_FINISHED = 20,
};

// Alert descriptions as sent on the wire. The two versions do not know the same set, so SendAlert
// may replace a value before it goes out.
enum : int32_t {
  ALERT_CLOSE_NOTIFY = 0,
  ALERT_UNEXPECTED = 10,
  ALERT_BAD_MAC = 20,
  ALERT_HANDSHAKE_FAILURE = 40,
  ALERT_NO_CERTIFICATE = 41,
  ALERT_ILLEGAL_PARAMETER = 47,
  ALERT_DECRYPT_ERROR = 51,
  ALERT_INTERNAL_ERROR = 80,
};

// Both values are written among the cipher suites of the hello, where a server that does not know
// them passes over them as unknown suites.
constexpr uint8_t kScsvRenegotiation[2] = {0x00, 0xFF};  // empty renegotiation_info signal
constexpr uint8_t kScsvFallback[2] = {0x56, 0x00};       // the client is retrying lower

// Wire integers are big-endian. These helpers check no bounds, so the caller must have tested the
// length first.
uint32_t Get16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Get24(const uint8_t* p) {
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void Put24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}

// TLS 1.0 is version 3.1 on the wire. Until ParseServerHello has run this answers for the version
// offered, afterwards for the version the server chose.
bool IsTls(const SslConnection* c) {
  return c->major == 3 && c->minor == 1;
}

// Callers return this result at once and leave the state alone. SendAlert normally sets the state
// to SSL_STATE_BUILD_ALERT and answers SSL_ERR_AGAIN, and `code` only reaches the caller after the
// alert was sent. Setting a state after this call would lose the alert.
int32_t Alert(SslConnection* c, int32_t alert, int32_t code) {
  return c->alert_sender(c, alert, code);
}

// A connection has one timer, so starting one replaces the one that was running; index -1 means
// none.
void StartTimer(SslConnection* c, int32_t index) {
  c->timer = index;
  c->timer_start = Port_GetEngineTicks();
}

void StopTimer(SslConnection* c) {
  c->timer = -1;
}

// Points at the 4-byte message header; the body starts at +4. The pointer is good only until the
// next read or until the record is consumed.
uint8_t* Message(SslConnection* c) {
  return c->read_base + c->read_pos;
}

// The digests cover the 4-byte header as well as the body, but not the record header.
void HashMessage(SslConnection* c) {
  Ssl_HashHandshake(c, Message(c), 4 + c->message_length);
}

// Ends a built handshake message of `body` bytes at `m` (header included)
// inside the record begun, and adds it to the digests.
int32_t FinishMessage(SslConnection* c, uint8_t* m, uint8_t type, int32_t body) {
  // `body` counts the contents alone and the 4 header bytes are added here: a Finished of 12 bytes
  // gets the length field 00 00 0C and ends a record of 16.
  m[0] = type;
  Put24(m + 1, uint32_t(body));
  const int32_t rc = Ssl_EndRecord(c, body + 4);
  if (rc != 0) return Alert(c, ALERT_INTERNAL_ERROR, rc);
  Ssl_HashHandshake(c, m, body + 4);
  return 0;
}

int32_t BuildClientHello(SslConnection* c) {
  // The size is the worst case: header 4, version 2, random 32, session id with its length byte
  // 33, suite list length 2, the suites, 4 for the two signalling values, compression 2, and 7 +
  // 36 for renegotiation_info with an SSL 3.0 Finished.
  uint8_t* m =
      Ssl_BeginRecord(c, SSL_CT_HANDSHAKE, 4 + 2 + 32 + 33 + 2 + 2 * SSL_V3_SLOTS + 4 + 2 + 7 + 36);
  if (!m) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_FAILED);
  uint8_t* p = m + 4;
  *p++ = 3;
  *p++ = uint8_t(c->minor);
  // The random stays on the connection because later steps need it, such as the signature check in
  // ParseServerKeyExchange.
  if (!Crypt_RngGenerate(&c->context->random, c->client_random, 32))
    return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  c->client_random_length = 32;
  memcpy(p, c->client_random, 32);
  p += 32;
  // An id is offered only when a cached session is being resumed. Length 0 asks for a full
  // handshake, even if an old id is still stored.
  const uint32_t sid = (c->options & SSL_OPT_RESUMING) ? c->session_id_length : 0;
  *p++ = uint8_t(sid);
  memcpy(p, c->session_id, sid);
  p += sid;
  const bool renegotiating = (c->status & SSL_ST_RENEGOTIATING) != 0;
  // Suites go to p + 2, leaving room for the list length, which is known only after the signalling
  // values below have been counted.
  int32_t n = Ssl_WriteSuites(&c->context->suites, 1, p + 2);
  // A first handshake announces secure renegotiation with the signalling value; a renegotiation
  // sends the real extension further down instead.
  if (!renegotiating) {
    memcpy(p + 2 + n, kScsvRenegotiation, 2);
    n += 2;
  }
  // The context allows TLS 1.0 but this connection no longer does, so the hello is marked as a
  // retry at a lower version. A server that supports more can then refuse it.
  if ((c->context->options & SSL_OPT_TLS1) && !(c->options & SSL_OPT_TLS1)) {
    memcpy(p + 2 + n, kScsvFallback, 2);
    n += 2;
  }
  // With 10 bytes of suites and both signalling values the length is 14. One compression method
  // follows, number 0, meaning none.
  Put16(p, uint32_t(n));
  p += 2 + n;
  *p++ = 1;
  *p++ = 0;
  // With a 12-byte Finished the extension block length is 17, the extension length 13 and the
  // inner length 12, and p moves on by 19. Without a renegotiation the hello ends after the
  // compression method.
  if (renegotiating) {
    // renegotiation_info carrying the client's last Finished.
    Put16(p, 5 + c->verify_length);
    Put16(p + 2, 0xFF01);
    Put16(p + 4, 1 + c->verify_length);
    p[6] = uint8_t(c->verify_length);
    memcpy(p + 7, c->client_verify, c->verify_length);
    p += 7 + c->verify_length;
  }
  return FinishMessage(c, m, HS_CLIENT_HELLO, int32_t(p - m - 4));
}

// The SSL 2.0-framed hello offering SSL 3.0 / TLS as well.
int32_t BuildCompatibleHello(SslConnection* c) {
  // The message is laid out by hand in the write buffer, since it has a 2-byte SSL 2.0 record
  // header in place of the usual one.
  uint8_t* r = c->write_base;
  uint8_t* m = r + 2;
  // The 9 fixed bytes come first: type, a 2-byte version and three 2-byte lengths. SSL 2.0 specs
  // are followed by SSL 3.0 suites in the same list.
  const int32_t v2 = Ssl_WriteSpecsV2(&c->context->suites, m + 9);
  const int32_t v3 = Ssl_WriteSuites(&c->context->suites, 0, m + 9 + v2);
  int32_t specs = v2 + v3;
  // The empty renegotiation_info signal again, as a 3-byte spec: a leading zero marks an SSL 3.0
  // suite code in this format.
  m[9 + specs] = 0x00;
  m[10 + specs] = 0x00;
  m[11 + specs] = 0xFF;
  specs += 3;
  m[0] = HS_CLIENT_HELLO;
  m[1] = 3;
  m[2] = uint8_t(c->minor);
  Put16(m + 3, uint32_t(specs));
  // The session id length is 0, so this form of hello does not offer a session to resume.
  Put16(m + 5, 0);
  Put16(m + 7, 16);
  if (!Crypt_RngGenerate(&c->context->random, c->client_random, 16))
    return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  c->client_random_length = 16;
  memcpy(m + 9 + specs, c->client_random, 16);
  const int32_t length = 9 + specs + 16;
  // The top bit marks a 2-byte record header, with the length in the other 15 bits. The shift
  // binds tighter than the OR: a length of 55 gives 80 37.
  r[0] = uint8_t(0x80 | length >> 8);
  r[1] = uint8_t(length);
  // The digest starts at the message type, so the 2-byte header is left out; the server must hash
  // the same bytes for Finished to agree.
  Ssl_HashHandshake(c, m, length);
  // No Ssl_BeginRecord or Ssl_EndRecord was used, so the range and phase that Ssl_SendRecord works
  // from are set here.
  c->write_start = 0;
  c->write_end = 2 + length;
  c->write_phase = 8;
  c->write_seq = c->saved_write_seq = 1;  // the hello is SSL 2.0 record 0
  return 0;
}

// Reads the server's choice of version, session and suite, and decides between resuming (straight
// to key derivation) and a full handshake (on to the certificate). The state is set here and not
// by Step, because it depends on that choice.
int32_t ParseServerHello(SslConnection* c) {
  const uint8_t* b = Message(c) + 4;
  const uint32_t n = uint32_t(c->message_length);
  // 35 bytes reach as far as the session id length at b[34]: version 2, random 32, length 1. The
  // suite and compression byte then need 3 more after the id.
  if (n < 35) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  const uint32_t sid = b[34];
  if (sid > 32 || n < 35 + sid + 3) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  const uint8_t major = b[0], minor = b[1];
  memcpy(c->server_random, b + 2, 32);
  c->server_random_length = 32;
  // Only the SSL 2.0-framed hello leaves a 16-byte random. SSL 3.0 treats it as a 32-byte value
  // padded with zeros on the left, and the key and signature hashes need it in that form.
  if (c->client_random_length == 16) {
    memmove(c->client_random + 16, c->client_random, 16);
    memset(c->client_random, 0, 16);
    c->client_random_length = 32;
  }
  const uint8_t* code = b + 35 + sid;
  // The hello offered no compression, so no other answer is acceptable.
  if (code[2] != 0) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  // Extensions: only renegotiation_info is read.
  int32_t reneg_length = -1;
  const uint8_t* reneg = nullptr;
  uint32_t at = 35 + sid + 3;
  if (at < n) {
    // Extensions are optional, but when present they must fill the message exactly. With a 32-byte
    // id they start at 70; an empty renegotiation_info (00 05 FF 01 00 01 00) makes n 77, and 70 +
    // 2 + 5 matches.
    if (at + 2 > n || at + 2 + Get16(b + at) != n)
      return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
    at += 2;
    while (at < n) {
      if (at + 4 > n || at + 4 + Get16(b + at + 2) > n)
        return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
      const uint32_t type = Get16(b + at), length = Get16(b + at + 2);
      if (type == 0xFF01) {
        reneg = b + at + 4;
        reneg_length = int32_t(length);
      }
      at += 4 + length;
    }
  }
  // In a renegotiation the server must return both previous Finished values, the client's first,
  // which ties the new handshake to the old one. For TLS that is 25 bytes, the first of them 24. A
  // missing extension leaves reneg_length at -1 and fails on the length test, before the null
  // pointer is read.
  if (c->status & SSL_ST_RENEGOTIATING) {
    const uint32_t v = c->verify_length;
    if (reneg_length != int32_t(1 + 2 * v) || reneg[0] != 2 * v ||
        memcmp(reneg + 1, c->client_verify, v) != 0 || memcmp(reneg + 1 + v, c->server_verify, v))
      return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
  } else if (reneg_length >= 0) {
    // In a first handshake there is no earlier Finished to quote, so the extension must be one
    // zero byte. A server that leaves it out is accepted, but the flag is not set.
    if (reneg_length != 1 || reneg[0] != 0)
      return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
    c->secure_renegotiation = 1;
  }
  bool resumed = false;
  if (c->options & SSL_OPT_RESUMING) {
    // The server agrees to resume by echoing the id that was offered. An empty id never counts as
    // a match, and any other answer drops the cached session and goes on as a full handshake.
    if (sid == 0 || sid != c->session_id_length || memcmp(b + 35, c->session_id, sid) != 0)
      Ssl_ForgetSession(c);
    else
      resumed = true;
  }
  if (!resumed) {
    // A new id replaces the old one; sid was limited to 32 above, so it fits the 32-byte field.
    memcpy(c->session_id, b + 35, sid);
    c->session_id_length = sid;
  }
  // The suite must be one of those configured in the context. It goes into the pending specs only
  // and takes effect when each direction passes its ChangeCipherSpec.
  const int32_t suite = Ssl_FindSuite(&c->context->suites, code);
  if (suite < 0) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_NO_SUITE);
  c->specs[SSL_SPEC_PENDING_READ].suite = c->specs[SSL_SPEC_PENDING_WRITE].suite = suite;
  if (resumed) {
    // A resumed session skips certificate and key exchange, so it must come with the version the
    // connection already holds.
    if (major != c->major || minor != c->minor)
      return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
    c->state = SSL_STATE_DERIVE_KEYS;
    return 0;
  }
  Ssl_InvalidateSession(c);
  if (major != 3) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
  // The server may only pick a version this connection has enabled. The alert sender follows the
  // choice, since the alert sets differ.
  if (minor == 1) {
    if (!(c->options & SSL_OPT_TLS1)) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
    c->alert_sender = Ssl_SendAlertTls;
  } else if (minor == 0) {
    if (!(c->options & SSL_OPT_SSL3)) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
    c->options &= ~SSL_OPT_TLS1;
    c->alert_sender = Ssl_SendAlertSsl3;
  } else {
    return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
  }
  // The premaster secret begins with the version offered, not the one chosen, so the server can
  // detect a forced downgrade. It must be copied before major and minor are overwritten: if 3.1
  // was offered and 3.0 chosen, it still starts 03 01.
  c->premaster[0] = uint8_t(c->major);
  c->premaster[1] = uint8_t(c->minor);
  c->major = major;
  c->minor = minor;
  c->state = SSL_STATE_READ_CERTIFICATE;
  return 0;
}

// Splits the certificate list into a new peer chain and verifies it, but does not decide on trust:
// the problem bits wait in chain_status for TrustDecision at ServerHelloDone.
int32_t ParseCertificate(SslConnection* c) {
  const uint8_t* b = Message(c) + 4;
  const int32_t n = c->message_length;
  // A 3-byte total comes first and must cover the rest of the message exactly. A total of zero,
  // checked next, means the server sent no certificate, which is refused.
  if (n < 3 || int32_t(Get24(b)) != n - 3) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
  if (n == 3) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_UNEXPECTED);
  // A chain from an earlier handshake on this connection is freed before the new one takes its
  // place.
  if (c->peer_chain) X509_FreeCertList(c->peer_chain);
  c->peer_chain = X509_NewCertList(CERT_LIST_SERVER);
  if (!c->peer_chain) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  for (int32_t at = 3; at < n;) {
    if (at + 3 > n) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
    const int32_t length = int32_t(Get24(b + at));
    if (length > n - at - 3) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
    // Zero and negative limits both mean no limit here.
    const int32_t max = c->context->max_cert_size;
    if (max > 0 && length > max) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_CERT_TOO_BIG);
    if (length == 0) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
    if (X509_AddCertCopy(c->peer_chain, b + at + 3, length, 0) < 0)
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
    at += 3 + length;
  }
  uint32_t status = Ssl_VerifyPeerChain(c, c->peer_chain);
  const int32_t max_chain = c->context->max_chain;
  // A chain that is too long only sets bit 0 of the status, so it is judged along with the other
  // certificate problems: with a limit of 3, a fourth certificate sets it.
  if (max_chain > 0 && max_chain < X509_CertListCount(c->peer_chain)) status |= 1;
  // These two bits report a failure of the check itself, which no user could accept, so they end
  // the handshake here.
  if (status & X509_STATUS_NO_MEMORY) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  if (status & X509_STATUS_STORE_ERROR) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_CHAIN_STORE);
  c->chain_status = status;
  return 0;
}

// Takes the server's temporary RSA key for an export suite: modulus, exponent and signature, each
// behind a 2-byte length. The key is used only after its signature has been checked with the key
// in the server's certificate.
int32_t ParseServerKeyExchange(SslConnection* c) {
  const uint8_t* b = Message(c) + 4;
  const uint32_t n = uint32_t(c->message_length);
  // The first test makes sure that the exponent's length can be read after the modulus; the next
  // one makes the signature end exactly at the end of the message.
  if (n < 2 || 2 + Get16(b) + 2 > n) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  const uint32_t mod_length = Get16(b);
  const uint32_t exp_at = 2 + mod_length;
  const uint32_t exp_length = Get16(b + exp_at);
  const uint32_t sig_at = exp_at + 2 + exp_length;
  if (sig_at + 2 > n || sig_at + 2 + Get16(b + sig_at) != n)
    return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  const uint8_t* modulus = b + 2;
  // Leading zeros do not count as key size: a modulus sent as 129 bytes with a zero in front is
  // taken as 128. Above 128 bytes (1024 bits) the key is refused.
  uint32_t significant = mod_length;
  while (significant > 0 && *modulus == 0) {
    modulus++;
    significant--;
  }
  if (significant == 0 || significant > 128 || exp_length == 0)
    return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
  Certificate* cert = nullptr;
  if (X509_GetCert(c->peer_chain, 0, &cert) != 0 || !cert)
    return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_FAILED);
  uint8_t plain[512];
  uint32_t plain_length = 0;
  // A certificate without an RSA modulus cannot have made this signature, so it fails in the same
  // way as a bad one. The certificate is released before either outcome is tested.
  const bool rsa = cert->public_key.parts[RSA_N].length > 0;
  const int rc = rsa ? Crypt_RsaPublicDecrypt(&cert->public_key, b + sig_at + 2, Get16(b + sig_at),
                                              plain, sizeof plain, &plain_length)
                     : RSA_ERR_FAILED;
  X509_ReleaseCert(c->peer_chain, cert);
  // A valid signature opens to an MD5 digest (16 bytes) followed by a SHA-1 digest (20 bytes).
  if (rc != RSA_OK || plain_length != 36) return Alert(c, ALERT_DECRYPT_ERROR, SSL_ERR_RSA);
  uint8_t expected[36];
  DigestContext d;
  for (int i = 0; i < 2; i++) {
    Crypt_InitDigest(&d.algorithm, i == 0 ? CRYPT_DIGEST_MD5 : CRYPT_DIGEST_SHA1);
    Crypt_DigestInit(&d);
    Crypt_DigestUpdate(&d, c->client_random, 32);
    Crypt_DigestUpdate(&d, c->server_random, 32);
    // Both digests cover the two randoms and the key parameters, up to but not including the
    // signature's length field. The randoms tie the key to this handshake, so an old signed key
    // cannot be replayed.
    Crypt_DigestUpdate(&d, b, sig_at);
    Crypt_DigestFinal(&d, expected + (i == 0 ? 0 : 16));
  }
  if (memcmp(expected, plain, 36) != 0) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
  // Any temporary key from an earlier exchange is released before the structure is set up again.
  Crypt_RsaKeyTerm(&c->temp_key);
  Crypt_RsaKeyInit(&c->temp_key, 0);
  if (!Crypt_RsaSetPublicSizes(&c->temp_key, significant, exp_length))
    return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  // The key's buffer holds the modulus first and the exponent right behind it, at the sizes just
  // set.
  memcpy(c->temp_key.buffer, modulus, significant);
  memcpy(c->temp_key.buffer + significant, b + exp_at + 2, exp_length);
  // This flag makes BuildClientKeyExchange encrypt to the temporary key instead of the
  // certificate's key.
  c->status |= SSL_ST_TEMP_KEY;
  return 0;
}

int32_t ParseCertificateRequest(SslConnection* c) {
  const uint8_t* b = Message(c) + 4;
  const uint32_t n = uint32_t(c->message_length);
  // The list of certificate types is skipped without being read; the issuer names follow it. A
  // message that ends after the types is accepted as naming no issuer.
  if (n < 1 || 1u + b[0] > n) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  uint32_t at = 1u + b[0];
  if (at < n) {
    if (at + 2 > n || at + 2 + Get16(b + at) != n)
      return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
    const uint32_t length = Get16(b + at);
    // A list of 3 bytes or fewer is not stored. A longer one is kept together with its 2-byte
    // length, which ChooseClientCertificate reads back.
    if (length > 3) {
      if (c->ca_names) Mem_FreeHandle(c->ca_names);
      c->ca_names = Mem_NewHandle(int32_t(length + 2));
      if (!c->ca_names) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
      memcpy(Mem_LockHandle(c->ca_names), b + at, length + 2);
      Mem_UnlockHandle(c->ca_names);
    }
  }
  c->status |= SSL_ST_CERT_REQUESTED;
  return 0;
}

// At ServerHelloDone: accepts the chain, asks the host, or refuses it.
int32_t TrustDecision(SslConnection* c) {
  // The hello is gone by now, so the write side starts out empty for the client's reply.
  c->write_start = c->write_end = 0;
  c->write_phase = 0;
  // Only bits not accepted before matter: a status of 5 with 1 already accepted leaves 4 to decide
  // on.
  const uint32_t fresh = c->chain_status & ~c->accepted;
  if (c->peer_chain && fresh) {
    if (!c->server_cert) {
      int32_t alert, code;
      Ssl_RefusalFor(fresh, &alert, &code);
      return Alert(c, alert, code);
    }
    // Waiting before the call, so that a host answering at once is heard.
    c->status |= SSL_ST_WAITING;
    // A zero result means the question could not be asked. Otherwise this returns 0 with
    // SSL_ST_WAITING set and SSL_ST_ACCEPTED not set here, so the chain is not yet trusted.
    if (!c->server_cert(c->self, fresh, c->peer_chain, c->server_cert_user)) {
      c->status &= ~SSL_ST_WAITING;
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
    }
    return 0;
  }
  c->status |= SSL_ST_ACCEPTED;
  if (c->options & SSL_OPT_REMEMBER_BITS) c->accepted |= fresh;
  return 0;
}

// Compares the issuer of the chain's last certificate, byte for byte, with each name in the
// server's list. Names have a 2-byte length in front, and an entry running past the end stops the
// search.
bool IssuerListed(CertList* chain, const uint8_t* names, uint32_t length) {
  const int32_t count = X509_CertListCount(chain);
  Certificate* cert = nullptr;
  if (count < 1 || X509_GetCert(chain, count - 1, &cert) != 0 || !cert) return false;
  bool found = false;
  for (uint32_t at = 0; at + 2 <= length && !found;) {
    const uint32_t n = Get16(names + at);
    if (at + 2 + n > length) break;
    found = int32_t(n) == cert->issuer.length && memcmp(names + at + 2, cert->issuer.name, n) == 0;
    at += 2 + n;
  }
  X509_ReleaseCert(chain, cert);
  return found;
}

// Offers the host a set of possible client certificates. Returning 0 without asking is normal:
// client_chain is then left as it was, and BuildClientCertificate decides what to send.
int32_t ChooseClientCertificate(SslConnection* c) {
  const uint32_t bit = IsTls(c) ? SSL_OPT_CLIENT_AUTH_TLS : SSL_OPT_CLIENT_AUTH_V3;
  // Nothing goes out unless the host's callback chooses it.
  if (!(c->options & bit) || !c->client_cert) return 0;
  CertListSet* set = nullptr;
  const int32_t rc = X509_StoreClientChains(&c->links, &set);
  if (rc == STORE_ERR_NO_MEMORY || !set) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  if (c->ca_names) {
    // Keep the candidates whose chain ends at an issuer the server named.
    CertListSet* kept = X509_NewCertListSet();
    if (!kept) {
      X509_FreeCertListSet(set);
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
    }
    const auto* names = static_cast<const uint8_t*>(Mem_LockHandle(c->ca_names));
    for (int32_t i = 0; i < X509_CertListSetCount(set); i++) {
      CertList* chain = X509_GetSetList(set, i);
      // The stored block begins with its own length, so the names start 2 bytes in.
      if (!IssuerListed(chain, names + 2, Get16(names))) continue;
      const CertListSetElement e = {X509_GetSetKey(set, i), chain};
      // The chain moves to the kept set. Clearing it in the old set stops X509_FreeCertListSet
      // from freeing it below; if the append fails it stays where it was and is freed with the old
      // set.
      if (X509_AppendToSet(kept, &e) >= 0) X509_SetSetList(set, i, nullptr);
    }
    Mem_UnlockHandle(c->ca_names);
    X509_FreeCertListSet(set);
    set = kept;
  }
  TimeValue now;
  const bool timed = c->time && c->time(&now, c->time_user);
  X509_VerifySet(set, 6, timed ? &now : nullptr, &c->links);
  // The connection owns the set from here on, and it replaces the set of an earlier request. The
  // callback is only shown it.
  if (c->candidates) X509_FreeCertListSet(c->candidates);
  c->candidates = set;
  c->status |= SSL_ST_WAITING;
  if (!c->client_cert(c->self, set, c->client_cert_user)) {
    c->status &= ~SSL_ST_WAITING;
    return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  }
  return 0;
}

int32_t BuildClientCertificate(SslConnection* c) {
  // The client's certificate is not sent to a server whose chain has not been accepted.
  if (!(c->status & SSL_ST_ACCEPTED)) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_FAILED);
  const int32_t count = c->client_chain ? X509_CertListCount(c->client_chain) : 0;
  // SSL 3.0 answers with a no_certificate warning where TLS sends an empty list. resume_state has
  // to be set first, because SSL_STATE_SEND_ALERT continues from it after a warning.
  if (count == 0 && !IsTls(c)) {
    c->resume_state = SSL_STATE_MAKE_PREMASTER;
    return Alert(c, ALERT_NO_CERTIFICATE, SSL_ERR_NO_CLIENT_CERT);
  }
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE, SSL_MAX_CONTENT);
  if (!m) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_FAILED);
  // Certificates start at 7, after the 4-byte header and the 3-byte list length. One certificate
  // of 500 bytes moves this to 510, so the list length is 503 and the body 506.
  int32_t at = 7;
  for (int32_t i = 0; i < count; i++) {
    Certificate* cert = nullptr;
    if (X509_GetCert(c->client_chain, i, &cert) != 0 || !cert)
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_CERT_UNDECODABLE);
    const int32_t length = cert->der_length;
    // The whole message must fit in one record; a longer chain is an error and is not split.
    if (at + 3 + length > SSL_MAX_CONTENT) {
      X509_ReleaseCert(c->client_chain, cert);
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
    }
    Put24(m + at, uint32_t(length));
    memcpy(m + at + 3, cert->der, size_t(length));
    X509_ReleaseCert(c->client_chain, cert);
    at += 3 + length;
  }
  Put24(m + 4, uint32_t(at - 7));
  // DeriveKeys later goes to the CertificateVerify step on this flag. An empty list has no key to
  // prove, so it is not set.
  if (count > 0) c->status |= SSL_ST_CERT_SENT;
  return FinishMessage(c, m, HS_CERTIFICATE, at - 4);
}

int32_t BuildClientKeyExchange(SslConnection* c) {
  Certificate* cert = nullptr;
  // Encrypts to the server's temporary key if one was sent, otherwise to the key in its first
  // certificate.
  const RsaKey* key = &c->temp_key;
  if (!(c->status & SSL_ST_TEMP_KEY)) {
    if (!c->peer_chain || X509_GetCert(c->peer_chain, 0, &cert) != 0 || !cert)
      return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_FAILED);
    key = &cert->public_key;
  }
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE, 4 + 2 + 512);
  // TLS puts a 2-byte length before the encrypted secret and SSL 3.0 does not: with a 128-byte key
  // the body is 130 or 128 bytes.
  const int32_t prefix = IsTls(c) ? 2 : 0;
  uint32_t length = 0;
  // 512 bytes is the room reserved in the record for the result. A missing record counts as
  // unusable here instead of returning early, so that the certificate is still released.
  const bool usable = m && key->parts[RSA_N].length > 0 && key->parts[RSA_N].length <= 512;
  const int rc = usable ? Crypt_RsaPublicEncrypt(key, &c->context->random, c->premaster, 48,
                                                 m + 4 + prefix, &length)
                        : RSA_ERR_FAILED;
  if (cert) X509_ReleaseCert(c->peer_chain, cert);
  if (rc != RSA_OK) return Alert(c, ALERT_DECRYPT_ERROR, SSL_ERR_RSA);
  if (prefix) Put16(m + 4, length);
  return FinishMessage(c, m, HS_CLIENT_KEY_EXCHANGE, int32_t(length) + prefix);
}

// The 36 bytes CertificateVerify signs.
void VerifyHash(SslConnection* c, uint8_t* out) {
  // MD5 fills the first 16 bytes and SHA-1 the other 20. No label is passed, which sets this apart
  // from the Finished hash.
  if (IsTls(c)) {
    Ssl_TlsHandshakeHash(&c->md5, &c->sha1, nullptr, c->master, out);
  } else {
    Ssl_Ssl3FinishHash(&c->md5, nullptr, c->master, out);
    Ssl_Ssl3FinishHash(&c->sha1, nullptr, c->master, out + 16);
  }
}

// The Finished contents of one side: 12 bytes (TLS) or 36 (SSL 3.0).
uint32_t FinishedHash(SslConnection* c, bool client, uint8_t* out) {
  // Covers the messages hashed so far, so the caller must not yet have added the Finished in
  // question to the digests.
  if (IsTls(c)) {
    Ssl_TlsHandshakeHash(&c->md5, &c->sha1, client ? "client finished" : "server finished",
                         c->master, out);
    return 12;
  }
  const char* sender = client ? "CLNT" : "SRVR";
  Ssl_Ssl3FinishHash(&c->md5, sender, c->master, out);
  Ssl_Ssl3FinishHash(&c->sha1, sender, c->master, out + 16);
  return 36;
}

int32_t BuildFinished(SslConnection* c) {
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE, 4 + 36);
  if (!m) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
  // The hash is taken before FinishMessage adds this message to the digests. The copy in
  // client_verify is what a later renegotiation has to quote.
  const uint32_t n = FinishedHash(c, true, m + 4);
  memcpy(c->client_verify, m + 4, n);
  c->verify_length = n;
  return FinishMessage(c, m, HS_FINISHED, int32_t(n));
}

int32_t BuildAlert(SslConnection* c) {
  // After a fatal alert nothing else should go out, so records still queued are dropped in its
  // favour.
  if (c->alert_level == 2) Ssl_DropQueued(c);
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_ALERT, 2);
  // If even the alert cannot be built, the original error is reported directly.
  if (!m) return c->failure;
  m[0] = uint8_t(c->alert_level);
  m[1] = uint8_t(c->alert_description);
  return Ssl_EndRecord(c, 2);
}

// Sends nothing itself: it picks the level and queues the alert as the next state. Both lists end
// at -1. An alert in neither list is replaced by the fallback and sent as fatal: internal_error
// (80) goes out as 40 in SSL 3.0.
int32_t SendAlert(SslConnection* c, const int8_t* warnings, const int8_t* fatals, int32_t fallback,
                  int32_t alert, int32_t code) {
  int32_t level = 0;
  for (const int8_t* w = warnings; *w >= 0; w++)
    if (*w == alert) level = 1;
  for (const int8_t* f = fatals; !level && *f >= 0; f++)
    if (*f == alert) level = 2;
  if (!level) {
    alert = fallback;
    level = 2;
  }
  if (level == 2) Ssl_InvalidateSession(c);
  // A handshake_failure on an established connection is only returned to the caller; no alert is
  // sent and the state stays as it is.
  if (c->state == SSL_STATE_ESTABLISHED && alert == ALERT_HANDSHAKE_FAILURE) return code;
  c->alert_direction = 1;
  c->alert_level = level;
  c->alert_description = alert;
  // Kept so that SSL_STATE_SEND_ALERT can report the original error once a fatal alert is out.
  c->failure = code;
  c->state = SSL_STATE_BUILD_ALERT;
  return SSL_ERR_AGAIN;
}

// Used where only one message type is allowed. The message is hashed only after its type was found
// right, and it stays in the buffer for the parse step.
int32_t ReadExpected(SslConnection* c, uint8_t type) {
  const int32_t rc = Ssl_ReadHandshakeMessage(c);
  if (rc != 0) return rc;
  if (c->record_type != SSL_CT_HANDSHAKE || Message(c)[0] != type)
    return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
  HashMessage(c);
  return 0;
}

// Most cases change the state only after their work succeeded, so a send or read that is not ready
// returns and the same case runs again on the next call. Cases that set the state early do so
// because a callback or an alert may take over.
int32_t Step(SslConnection* c) {
  int32_t rc = 0;
  switch (c->state) {
    case SSL_STATE_START: {
      Ssl_ResetHandshake(c);
      const uint32_t v = c->options;
      // The highest enabled version is offered. The alert sender must be set here too, since any
      // later step may need it.
      if (v & SSL_OPT_TLS1) {
        c->major = 3, c->minor = 1;
        c->alert_sender = Ssl_SendAlertTls;
      } else if (v & SSL_OPT_SSL3) {
        c->major = 3, c->minor = 0;
        c->alert_sender = Ssl_SendAlertSsl3;
      } else if (v & SSL_OPT_SSL2) {
        c->major = 2, c->minor = 0;
        c->options &= ~(SSL_OPT_SSL3 | SSL_OPT_TLS1);
        c->alert_sender = Ssl_SendAlertSsl3;
      } else {
        return SSL_ERR_NO_VERSION;
      }
      // A ServerHello choosing SSL 3.0 clears the TLS bit in options, so what was offered is kept
      // apart for the refusal test after the hello.
      c->offered_options = c->options & SSL_OPT_VERSIONS;
      c->state = SSL_STATE_OPEN_STORES;
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_OPEN_STORES:
      // The flag keeps the stores from being opened twice; SSL_STATE_DONE closes them and clears
      // it.
      if (!(c->status & SSL_ST_STORES_OPEN)) {
        rc = X509_OpenLinkSet(&c->links, STORE_READ_WRITE);
        if (rc != 0) return rc;
        c->status |= SSL_ST_STORES_OPEN;
      }
      if (c->major == 2)
        c->state = SSL_STATE_SSL2_BUILD_HELLO;
      else
        c->state =
            (c->options & SSL_OPT_SSL2) ? SSL_STATE_BUILD_COMPAT_HELLO : SSL_STATE_BUILD_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_BUILD_HELLO:
      if ((rc = BuildClientHello(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_BUILD_COMPAT_HELLO:
      if ((rc = BuildCompatibleHello(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_COMPAT_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SEND_HELLO:
    case SSL_STATE_SEND_COMPAT_HELLO:
      // The timer starts once the hello has been sent, so time spent waiting to send does not
      // count against the server.
      if ((rc = Ssl_SendRecord(c, 0)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_HELLO);
      c->state = SSL_STATE_READ_SERVER_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_READ_SERVER_HELLO:
      rc = ReadExpected(c, HS_SERVER_HELLO);
      // Only a server that closes on the hello without a byte of reply is
      // refusing TLS (the caller may retry lower); one that stops part way
      // through its reply has just closed.
      if ((rc == SSL_ERR_CLOSED || rc == SSL_ERR_RECV) && c->read_end == 0 &&
          (c->offered_options & SSL_OPT_TLS1) && c->minor == 1) {
        Ssl_InvalidateSession(c);
        return SSL_ERR_TLS_REFUSED;
      }
      if (rc != 0) return rc;
      c->state = SSL_STATE_PARSE_SERVER_HELLO;
      return SSL_ERR_AGAIN;
    case SSL_STATE_PARSE_SERVER_HELLO:
      if ((rc = ParseServerHello(c)) != 0) return rc;
      return SSL_ERR_AGAIN;
    case SSL_STATE_READ_CERTIFICATE:
      if ((rc = ReadExpected(c, HS_CERTIFICATE)) != 0) return rc;
      c->state = SSL_STATE_PARSE_CERTIFICATE;
      return SSL_ERR_AGAIN;
    case SSL_STATE_PARSE_CERTIFICATE:
      if ((rc = ParseCertificate(c)) != 0) return rc;
      c->state = SSL_STATE_READ_AFTER_CERT;
      return SSL_ERR_AGAIN;
    case SSL_STATE_READ_AFTER_CERT:
    case SSL_STATE_READ_AFTER_KEY:
    case SSL_STATE_READ_HELLO_DONE: {
      if ((rc = Ssl_ReadHandshakeMessage(c)) != 0) return rc;
      // 0xFF matches none of the types tested below, so a record that is not a handshake message
      // ends as unexpected.
      const uint8_t type = c->record_type == SSL_CT_HANDSHAKE ? Message(c)[0] : 0xFF;
      const bool resuming = (c->options & SSL_OPT_RESUMING) != 0;
      const int32_t suite = c->specs[SSL_SPEC_PENDING_READ].suite;
      // The comparisons of states enforce the message order: after a key exchange or a certificate
      // request the state is past the bound, so a repeated or late one is refused. This relies on
      // the numeric order of the states.
      if (type == HS_SERVER_KEY_EXCHANGE && (c->options & SSL_OPT_TEMP_RSA) && !resuming &&
          c->state < SSL_STATE_PARSE_KEY_EXCHANGE && Ssl_SuiteIsExport(suite)) {
        c->state = SSL_STATE_PARSE_KEY_EXCHANGE;
      } else if (type == HS_CERTIFICATE_REQUEST && !resuming &&
                 c->state < SSL_STATE_PARSE_CERT_REQUEST) {
        c->state = SSL_STATE_PARSE_CERT_REQUEST;
      } else if (type == HS_SERVER_HELLO_DONE && c->state < SSL_STATE_CHOOSE_CLIENT_CERT &&
                 c->message_length == 0) {
        // This branch returns before the shared HashMessage below, so it hashes its message
        // itself. The timer stops because the host may take long to answer.
        HashMessage(c);
        StopTimer(c);
        c->state = (c->status & SSL_ST_CERT_REQUESTED) ? SSL_STATE_CHOOSE_CLIENT_CERT
                                                       : SSL_STATE_MAKE_PREMASTER;
        // Accepted, the host asked (the connection waits for its answer), or
        // a refusal queued as an alert: the next step carries on from the
        // state set above or by the alert.
        const int32_t decided = TrustDecision(c);
        return decided == 0 ? SSL_ERR_AGAIN : decided;
      } else {
        return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
      }
      HashMessage(c);
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_PARSE_KEY_EXCHANGE:
      if ((rc = ParseServerKeyExchange(c)) != 0) return rc;
      c->state = SSL_STATE_READ_AFTER_KEY;
      return SSL_ERR_AGAIN;
    case SSL_STATE_PARSE_CERT_REQUEST:
      if ((rc = ParseCertificateRequest(c)) != 0) return rc;
      c->state = SSL_STATE_READ_HELLO_DONE;
      return SSL_ERR_AGAIN;
    case SSL_STATE_CHOOSE_CLIENT_CERT:
      // The state moves first so that the next step builds the message once the host has answered;
      // an alert from the call below can still replace it.
      c->state = SSL_STATE_BUILD_CLIENT_CERT;
      if ((rc = ChooseClientCertificate(c)) != 0) return rc;
      return SSL_ERR_AGAIN;
    case SSL_STATE_BUILD_CLIENT_CERT:
      if ((rc = BuildClientCertificate(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_CLIENT_CERT;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SEND_CLIENT_CERT:
      if ((rc = Ssl_SendRecord(c, 0)) != 0) return rc;
      StartTimer(c, SSL_TIMEOUT_CLIENT_CERT);
      c->state = SSL_STATE_MAKE_PREMASTER;
      return SSL_ERR_AGAIN;
    case SSL_STATE_MAKE_PREMASTER:
      if ((rc = Ssl_HsMakePremaster(c)) != 0) return Alert(c, ALERT_INTERNAL_ERROR, rc);
      c->state = SSL_STATE_BUILD_KEY_EXCHANGE;
      return SSL_ERR_AGAIN;
    case SSL_STATE_BUILD_KEY_EXCHANGE:
      if ((rc = BuildClientKeyExchange(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_KEY_EXCHANGE;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SEND_KEY_EXCHANGE:
    case SSL_STATE_SEND_CERT_VERIFY:
      if ((rc = Ssl_SendRecord(c, 1)) != 0) return rc;
      c->state = c->state == SSL_STATE_SEND_KEY_EXCHANGE ? SSL_STATE_DERIVE_KEYS
                                                         : SSL_STATE_SEND_CHANGE_CIPHER;
      return SSL_ERR_AGAIN;
    case SSL_STATE_DERIVE_KEYS: {
      const int ok = IsTls(c) ? Ssl_DeriveKeysTls(c) : Ssl_DeriveKeysSsl3(c);
      // The secret is wiped whether or not the derivation worked. The first two bytes are only the
      // offered version and are left.
      memset(c->premaster + 2, 0, 46);
      if (!ok) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
      // When resuming, the server sends its ChangeCipherSpec and Finished first; in a full
      // handshake the client does.
      if (c->options & SSL_OPT_RESUMING) {
        c->state = SSL_STATE_READ_CHANGE_CIPHER;
      } else if (c->status & SSL_ST_CERT_SENT) {
        c->status &= ~SSL_ST_CERT_SENT;
        c->state = SSL_STATE_SIGN_CERT_VERIFY;
      } else {
        c->state = SSL_STATE_SEND_CHANGE_CIPHER;
      }
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_SIGN_CERT_VERIFY: {
      uint8_t hash[36], signature[512];
      int32_t length = 0;
      VerifyHash(c, hash);
      // Set before signing because the host's callback may sign later. The step then returns
      // SSL_ERR_AGAIN, the signature comes in through Ssl_PutCertificateVerify, and only the
      // sending is left.
      c->state = SSL_STATE_SEND_CERT_VERIFY;
      rc = Ssl_SignWithClientKey(c, c->client_chain, hash, 36, signature, &length);
      if (rc == SSL_ERR_AGAIN) return SSL_ERR_AGAIN;
      if (rc == SSL_ERR_RSA) return Alert(c, ALERT_DECRYPT_ERROR, rc);
      if (rc != 0) return Alert(c, ALERT_INTERNAL_ERROR, rc);
      if ((rc = Ssl_PutCertificateVerify(c, signature, length)) != 0) return rc;
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_SEND_CHANGE_CIPHER: {
      uint8_t* m = Ssl_BeginRecord(c, SSL_CT_CHANGE_CIPHER_SPEC, 1);
      if (!m) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_FAILED);
      // ChangeCipherSpec is a single byte of 1 in a record type of its own. It is not a handshake
      // message and is not hashed.
      m[0] = 1;
      Ssl_EndRecord(c, 1);
      if ((rc = Ssl_SendRecord(c, 1)) != 0) return rc;
      // Switching after the ChangeCipherSpec record has been passed on makes Finished the first
      // record under the new cipher.
      if (!Ssl_ActivateWriteCipher(c)) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
      c->state = SSL_STATE_BUILD_FINISHED;
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_BUILD_FINISHED:
      if ((rc = BuildFinished(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_FINISHED;
      return SSL_ERR_AGAIN;
    case SSL_STATE_SEND_FINISHED:
      if ((rc = Ssl_SendRecord(c, 0)) != 0) return rc;
      if (c->options & SSL_OPT_RESUMING) {
        c->state = SSL_STATE_DONE;
      } else {
        c->state = SSL_STATE_READ_CHANGE_CIPHER;
        // A timer still running from the client certificate is left alone, so the server gets no
        // extra time.
        if (c->timer < 0) StartTimer(c, SSL_TIMEOUT_FINISHED);
      }
      return SSL_ERR_AGAIN;
    case SSL_STATE_READ_CHANGE_CIPHER: {
      if ((rc = Ssl_ReadHandshakeMessage(c)) != 0) return rc;
      if (c->record_type != SSL_CT_CHANGE_CIPHER_SPEC)
        return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
      if (c->read_length != 1 || c->read_base[c->read_pos] != 1)
        return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
      // The record is released before the read cipher changes, so that the new cipher starts with
      // the server's Finished.
      Ssl_ConsumeRecord(c);
      if (!Ssl_ActivateReadCipher(c)) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_NO_MEMORY);
      c->state = SSL_STATE_READ_FINISHED;
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_READ_FINISHED:
      if ((rc = Ssl_ReadHandshakeMessage(c)) != 0) return rc;
      if (c->record_type != SSL_CT_HANDSHAKE || Message(c)[0] != HS_FINISHED)
        return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
      // This message is not hashed here: the expected value covers only what came before it.
      // SSL_STATE_CHECK_FINISHED adds it after the comparison, since a resumed client's own
      // Finished must include it.
      StopTimer(c);
      c->state = SSL_STATE_CHECK_FINISHED;
      return SSL_ERR_AGAIN;
    case SSL_STATE_CHECK_FINISHED: {
      uint8_t expected[36];
      const uint32_t n = FinishedHash(c, false, expected);
      // The length is tested first, so the comparison cannot run past the message.
      if (uint32_t(c->message_length) != n || memcmp(expected, Message(c) + 4, n) != 0)
        return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MAC);
      memcpy(c->server_verify, expected, n);
      c->verify_length = n;
      HashMessage(c);
      if (c->options & SSL_OPT_RESUMING) {
        c->write_start = c->write_end = 0;
        c->write_phase = 0;
        c->state = SSL_STATE_SEND_CHANGE_CIPHER;
      } else {
        c->state = SSL_STATE_DONE;
      }
      return SSL_ERR_AGAIN;
    }
    case SSL_STATE_BUILD_ALERT:
      // The alert is built and sent in one step.
      if ((rc = BuildAlert(c)) != 0) return rc;
      c->state = SSL_STATE_SEND_ALERT;
      [[fallthrough]];
    case SSL_STATE_SEND_ALERT:
      if (c->alert_level == 1) {
        if ((rc = Ssl_SendRecord(c, 1)) != 0) return rc;
        c->state = c->resume_state;
        return SSL_ERR_AGAIN;
      }
      // A fatal alert is tried until it is no longer held up; then the original error is returned,
      // even if the sending itself failed.
      rc = Ssl_SendRecord(c, 0);
      if (rc == SSL_ERR_AGAIN) return rc;
      return c->failure;
    case SSL_STATE_DONE:
      // A resumed session came from the cache and is not stored again. A store failure fails the
      // handshake.
      if (!(c->options & SSL_OPT_RESUMING) && (rc = Ssl_StoreInCache(c)) != 0) return rc;
      // Releases the record when Finished was the last thing in it: a TLS Finished takes 4 + 12
      // bytes, so a read_length of 16 is used up.
      if (c->read_phase == 5 && c->read_length <= 4 + c->message_length) Ssl_ConsumeRecord(c);
      c->message_length = -1;
      c->write_start = c->write_end = 0;
      c->write_phase = 0;
      X509_CloseLinkSet(&c->links);
      c->status &= ~(SSL_ST_STORES_OPEN | SSL_ST_RENEGOTIATING);
      // Must come after the cache test above, which still needs the bit.
      c->options &= ~SSL_OPT_RESUMING;
      if (c->options & SSL_OPT_EMPTY_RECORD) c->status |= SSL_ST_EMPTY_DUE;
      c->state = SSL_STATE_ESTABLISHED;
      return 0;
    case SSL_STATE_ESTABLISHED:
      return 0;
    default:
      if (c->state >= SSL_STATE_SSL2_BUILD_HELLO && c->state <= SSL_STATE_SSL2_SEND_ERROR)
        return Ssl2_HandshakeStep(c);
      return SSL_ERR_FAILED;
  }
}

}  // namespace

int32_t Ssl_HandshakeStep(SslConnection* c) {
  return Step(c);
}

// Makes the next handshake message current, reading a record only when the last one is used up. A
// message_length of -1 means no current message. With messages of 4 + 70 and 4 + 22 bytes in one
// 100-byte record, the first call sets 70; the second moves read_pos on by 74, leaving 26.
int32_t Ssl_ReadHandshakeMessage(SslConnection* c) {
  for (;;) {
    if (c->read_phase == 5 && c->message_length >= 0) {
      c->read_pos += 4 + c->message_length;
      c->read_length -= 4 + c->message_length;
      c->message_length = -1;
    }
    if (c->read_phase != 5 || c->read_length == 0) {
      if (c->read_phase == 5) Ssl_ConsumeRecord(c);
      const int32_t rc = Ssl_ReadRecord(c);
      if (rc != 0) return rc;
      c->message_length = -1;
      switch (c->record_type) {
        case SSL_CT_HANDSHAKE:
          if (c->read_length == 0) return Alert(c, ALERT_HANDSHAKE_FAILURE, SSL_ERR_UNEXPECTED);
          break;
        case SSL_CT_CHANGE_CIPHER_SPEC:
          // Accepted only while the handshake is waiting for it. message_length stays -1, and the
          // caller goes by record_type.
          if (c->state == SSL_STATE_READ_CHANGE_CIPHER) return 0;
          return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
        case SSL_CT_ALERT: {
          const uint8_t* a = c->read_base + c->read_pos;
          StopTimer(c);
          c->alert_direction = 0;
          // An alert cut short is taken at its worst: a missing level counts as fatal and a
          // missing description is -1. The bytes are copied before the record is released.
          c->alert_level = c->read_length >= 1 ? a[0] : 2;
          c->alert_description = c->read_length >= 2 ? a[1] : -1;
          Ssl_ConsumeRecord(c);
          if (c->alert_description == ALERT_CLOSE_NOTIFY) {
            c->status |= SSL_ST_PEER_CLOSED;
            // A normal close at warning level leaves the session usable for resuming; at another
            // level it is invalidated.
            if (c->alert_level != 1) Ssl_InvalidateSession(c);
            return SSL_ERR_CLOSED;
          }
          // Any other alert from the server ends the handshake, even one sent as a warning.
          Ssl_InvalidateSession(c);
          return SSL_ERR_ALERT;
        }
        default:
          return Alert(c, ALERT_UNEXPECTED, SSL_ERR_UNEXPECTED);
      }
    }
    if (c->read_length < 4) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
    const uint8_t* m = Message(c);
    const int32_t length = int32_t(Get24(m + 1));
    // A message must lie wholly inside one record; one continued in the next record is refused.
    if (length > c->read_length - 4) return Alert(c, ALERT_ILLEGAL_PARAMETER, SSL_ERR_FAILED);
    c->message_length = length;
    // A HelloRequest during a handshake is ignored and not hashed. message_length is already set,
    // so the next pass steps over it.
    if (m[0] == HS_HELLO_REQUEST) continue;
    return 0;
  }
}

// The lists hold the alerts SSL 3.0 knows, with 41 (no_certificate) as a warning.
int32_t Ssl_SendAlertSsl3(SslConnection* c, int32_t alert, int32_t code) {
  static const int8_t kWarnings[] = {0, 41, -1};
  static const int8_t kFatals[] = {10, 20, 30, 40, 42, 43, 44, 45, 46, 47, -1};
  return SendAlert(c, kWarnings, kFatals, ALERT_HANDSHAKE_FAILURE, alert, code);
}

// Alert 41 is in neither list, so it would go out as a fatal 80; BuildClientCertificate asks for
// it only in SSL 3.0.
int32_t Ssl_SendAlertTls(SslConnection* c, int32_t alert, int32_t code) {
  static const int8_t kWarnings[] = {0, 90, -1};
  static const int8_t kFatals[] = {10, 20, 21, 22, 30, 40, 42, 43, 44, 45, 46,
                                   47, 48, 49, 50, 51, 60, 70, 71, 80, -1};
  return SendAlert(c, kWarnings, kFatals, ALERT_INTERNAL_ERROR, alert, code);
}

// Collects the chain's problems as status bits, 0 for none. When the time callback is missing or
// fails, a null time is passed to the check.
uint32_t Ssl_VerifyPeerChain(SslConnection* c, CertList* chain) {
  TimeValue now;
  const bool timed = c->time && c->time(&now, c->time_user);
  const char* host = static_cast<const char*>(Mem_LockBuffer(c->host));
  const int32_t length =
      c->context->host_length >= 0 ? c->context->host_length : Str_BufLength(c->host);
  uint32_t status = X509_VerifyChain(&c->links, chain, c->context->verify_flags, host, length,
                                     timed ? &now : nullptr);
  Mem_UnlockBuffer(c->host);
  // The extra check can add problem bits but not clear those already found.
  if (c->extra_verify) status |= c->extra_verify(chain, c->extra_verify_user);
  return status;
}

// Finds the client's certificate in the stores by its encoded bytes to reach the private key.
// Returns 0 with the signature in `out`, or SSL_ERR_AGAIN when the host will deliver it later.
int32_t Ssl_SignWithClientKey(SslConnection* c, CertList* chain, const uint8_t* bytes,
                              int32_t length, uint8_t* out, int32_t* out_length) {
  Certificate* cert = nullptr;
  if (!chain || X509_GetCert(chain, 0, &cert) != 0 || !cert) return SSL_ERR_FAILED;
  const CertMatch match = {0xF, STORE_MATCH_CERT_BYTES, cert->der, cert->der_length};
  int32_t slot = -1, index = -1;
  const int32_t found = X509_StoreFind(&c->links, &match, &slot, &index);
  // `match` points into the certificate's bytes, so the certificate is released only after the
  // search.
  X509_ReleaseCert(chain, cert);
  CertStoreEntry entry;
  if (found != 0 || X509_StoreGet(&c->links, slot, index, &entry) != 0) return SSL_ERR_FAILED;

  int32_t rc = SSL_ERR_FAILED;
  if ((entry.use & STORE_USE_KEY) && entry.key && entry.key_length > 0) {
    RsaKey key;
    Crypt_RsaKeyInit(&key, 0);
    uint32_t n = 0;
    rc = Crypt_RsaKeyFromDer(&key, entry.key, uint32_t(entry.key_length)) &&
                 key.parts[RSA_N].length <= 512 &&
                 Crypt_RsaPrivateEncrypt(&key, bytes, uint32_t(length), out, &n) == RSA_OK
             ? 0
             : SSL_ERR_RSA;
    *out_length = int32_t(n);
    Crypt_RsaKeyTerm(&key);
  } else if (c->client_sign) {
    // Set before the call so that a host answering at once is heard, and taken back if the
    // callback reports failure.
    c->status |= SSL_ST_WAITING;
    rc = c->client_sign(c->self, entry.key, entry.key_length, bytes, length, c->client_sign_user)
             ? SSL_ERR_AGAIN
             : SSL_ERR_NO_MEMORY;
    if (rc != SSL_ERR_AGAIN) c->status &= ~SSL_ST_WAITING;
  }
  // The entry is held until here because its key bytes are used by both ways of signing.
  X509_StoreRelease(&c->links, slot, index, &entry);
  return rc;
}

int32_t Ssl_PutCertificateVerify(SslConnection* c, const uint8_t* signature, int32_t length) {
  // The length may come from the host, so negative values are refused too. The 6 bytes are the
  // message header and the signature's length field: 128 bytes of signature need 134.
  const bool fits = length >= 0 && length + 6 <= SSL_MAX_CONTENT;
  uint8_t* m = fits ? Ssl_BeginRecord(c, SSL_CT_HANDSHAKE, length + 6) : nullptr;
  if (!m) return Alert(c, ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
  Put16(m + 4, uint32_t(length));
  memcpy(m + 6, signature, size_t(length));
  return FinishMessage(c, m, HS_CERTIFICATE_VERIFY, length + 2);
}

// Clears what belongs to a single handshake: record positions, digests and alert fields.
// client_verify and server_verify are left alone, since a renegotiation must quote them.
void Ssl_ResetHandshake(SslConnection* c) {
  c->read_phase = 0;
  c->read_length = 0;
  c->message_length = -1;
  c->write_phase = 0;
  c->write_start = c->write_end = 0;
  // A resumed SSL 2.0 session learns its cipher only from the cache: the
  // pending specs keep what the cache gave them.
  const int kept = (c->options & SSL_OPT_RESUMING) ? SSL_SPEC_PENDING_READ : 4;
  for (int i = 0; i < kept; i++) c->specs[i].suite = 0;
  // Fresh digests make CertificateVerify and Finished cover this handshake's messages only.
  Crypt_InitDigest(&c->md5.algorithm, CRYPT_DIGEST_MD5);
  Crypt_InitDigest(&c->sha1.algorithm, CRYPT_DIGEST_SHA1);
  Crypt_DigestInit(&c->md5);
  Crypt_DigestInit(&c->sha1);
  c->alert_direction = 0;
  c->alert_level = 0;
  c->alert_description = -1;
  c->failure = 0;
}
