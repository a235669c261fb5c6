/*
 * Builds, seals and sends outgoing SSL 3.0 / TLS 1.0 records, and receives and opens incoming
 * ones, in place in the connection's two buffers. An outgoing record is begun, filled by the
 * caller, given its length and sealed by the send step, which queues it or flushes what is
 * waiting. An incoming one is gathered over as many calls as the socket needs and stays until
 * consumed. write_phase (6 built, 7 sealed, 8 sending, 0 idle) and read_phase (0 idle, 2 header, 3
 * body, 5 received) let an interrupted call resume. Each direction has its own sequence number,
 * which enters the MAC and restarts at zero with a new cipher.
 */
#include "crypto/ssl_record.h"

#include <cstring>

#include "crypto/ssl_conn.h"
#include "crypto/ssl_handshake.h"

namespace {

int32_t Get16(const uint8_t* p) {
  return p[0] << 8 | p[1];
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Big-endian, as the MAC input needs it: 258 ends in the bytes 01 02.
void PutSeq(uint8_t* out, uint64_t seq) {
  for (int i = 7; i >= 0; i--, seq >>= 8) out[i] = uint8_t(seq);
}

// Any version other than 3.1 takes the SSL 3.0 branch of the MAC and of the padding check.
bool IsTls(const SslConnection* c) {
  return c->major == 3 && c->minor == 1;
}

// The MAC of a record of `type` with `length` content bytes.
void ComputeMac(SslConnection* c, SslCipherState* st, const SslMac* mac, uint64_t seq, uint8_t type,
                const uint8_t* content, int32_t length, uint8_t* out) {
  uint8_t head[13];
  PutSeq(head, seq);
  head[8] = type;
  if (IsTls(c)) {
    head[9] = uint8_t(c->major);
    head[10] = uint8_t(c->minor);
    Put16(head + 11, uint32_t(length));
    Crypt_HmacStart(&st->hmac);
    Crypt_HmacUpdate(&st->hmac, head, 13);
    Crypt_HmacUpdate(&st->hmac, content, uint32_t(length));
    Crypt_HmacFinal(&st->hmac, out);
    return;
  }
  // The SSL 3.0 MAC leaves out the version, so the length sits at offset 9 and 11 bytes are hashed
  // instead of 13.
  Put16(head + 9, uint32_t(length));
  // inner and outer already hold the secret and pad from Ssl_InitCipherState; hashing on a copy
  // keeps them ready for the next record.
  DigestContext work = st->inner;
  Crypt_DigestUpdate(&work, head, 11);
  Crypt_DigestUpdate(&work, content, uint32_t(length));
  uint8_t inner[CRYPT_MAX_DIGEST_LENGTH];
  Crypt_DigestFinal(&work, inner);
  work = st->outer;
  Crypt_DigestUpdate(&work, inner, mac->length);
  Crypt_DigestFinal(&work, out);
}

// Differences gather in d and the loop runs to the end, so the time taken does not show where the
// first one is.
int EqualConstantTime(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint8_t d = 0;
  for (uint32_t i = 0; i < n; i++) d |= uint8_t(a[i] ^ b[i]);
  return d == 0;
}

// The caller's result is whatever the alert sender answers; code is only handed to it.
int32_t Alert(SslConnection* c, int32_t alert, int32_t code) {
  return c->alert_sender(c, alert, code);
}

}  // namespace

int32_t Ssl_SocketSend(SslConnection* c, const uint8_t* bytes, int32_t count) {
  const int32_t n = c->context->send(c->socket, bytes, count);
  if (n == -1) return SSL_ERR_SEND;
  if (n == 0) return SSL_ERR_AGAIN;
  return n;
}

int32_t Ssl_SocketRecv(SslConnection* c, uint8_t* bytes, int32_t count) {
  const int32_t n = c->context->recv(c->socket, bytes, count);
  // Zero differs by direction: here the peer has closed, while in Ssl_SocketSend it means try
  // again. Negative values other than -1 pass through both.
  if (n == 0) return SSL_ERR_CLOSED;
  if (n == -1) return SSL_ERR_RECV;
  return n;
}

int Ssl_InitCipherState(SslConnection* c, SslCipherState* st, const SslCipherSpec* spec,
                        int direction) {
  const SslCipher* cipher = Ssl_SuiteCipher(spec->suite);
  const SslMac* mac = Ssl_SuiteMac(spec->suite);
  memset(st, 0, sizeof *st);
  const CipherSpec cs = {cipher->spec, uint32_t(direction), spec->key, spec->key_length,
                         spec->iv,     cipher->iv_length};
  if (!Crypt_InitCipherContext(&st->cipher, &cs)) return 0;
  if (mac->digest != CRYPT_DIGEST_NONE) {
    if (IsTls(c)) {
      if (!Crypt_HmacInit(&st->hmac, mac->digest, spec->mac_secret, spec->mac_secret_length))
        return 0;
    } else {
      // SSL 3.0 keys its MAC by hashing the secret and then a pad. ssl3_pad picks 48 bytes for MD5
      // or 40 for SHA-1, so both arrays have the larger size.
      static const uint8_t kPad1[48] = {0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
      uint8_t pad2[48];
      memset(pad2, 0x5C, sizeof pad2);
      if (!Crypt_InitDigest(&st->inner.algorithm, mac->digest)) return 0;
      st->outer.algorithm = st->inner.algorithm;
      Crypt_DigestInit(&st->inner);
      Crypt_DigestUpdate(&st->inner, spec->mac_secret, spec->mac_secret_length);
      Crypt_DigestUpdate(&st->inner, kPad1, mac->ssl3_pad);
      Crypt_DigestInit(&st->outer);
      Crypt_DigestUpdate(&st->outer, spec->mac_secret, spec->mac_secret_length);
      Crypt_DigestUpdate(&st->outer, pad2, mac->ssl3_pad);
    }
  }
  // A stream cipher in either direction clears the option for the whole connection.
  if (cipher->flags & SSL_CIPHER_STREAM) c->options &= ~SSL_OPT_EMPTY_RECORD;
  return 1;
}

void Ssl_FreeCipherState(SslConnection*, SslCipherState* st) {
  memset(st, 0, sizeof *st);
}

int Ssl_ActivateReadCipher(SslConnection* c) {
  if (c->status & SSL_ST_READ_ACTIVE) Ssl_FreeCipherState(c, &c->read_state);
  c->specs[SSL_SPEC_READ] = c->specs[SSL_SPEC_PENDING_READ];
  // The peer restarts its count with the new keys too; a number carried over would make the first
  // MAC fail.
  c->read_seq = 0;
  if (!Ssl_InitCipherState(c, &c->read_state, &c->specs[SSL_SPEC_READ], 0)) return 0;
  c->status |= SSL_ST_READ_ACTIVE;
  return 1;
}

int Ssl_ActivateWriteCipher(SslConnection* c) {
  if (c->status & SSL_ST_WRITE_ACTIVE) Ssl_FreeCipherState(c, &c->write_state);
  c->specs[SSL_SPEC_WRITE] = c->specs[SSL_SPEC_PENDING_WRITE];
  // Both are cleared, or Ssl_DropQueued could bring back a number counted under the old cipher.
  c->write_seq = c->saved_write_seq = 0;
  if (!Ssl_InitCipherState(c, &c->write_state, &c->specs[SSL_SPEC_WRITE], 1)) return 0;
  c->status |= SSL_ST_WRITE_ACTIVE;
  return 1;
}

// The reserve of 20 is the longest MAC (SHA-1) and 16 the most padding, length byte included, that
// an AES block needs, so sealing can grow the record in place.
uint8_t* Ssl_BeginRecord(SslConnection* c, int32_t type, int32_t room) {
  // Room for the header, the content, a MAC and a padding block.
  if (room < 0 || room > SSL_MAX_CONTENT ||
      c->write_end + SSL_HEADER + room + 20 + 16 > SSL_RECORD_BUFFER)
    return nullptr;
  uint8_t* r = c->write_base + c->write_end;
  r[0] = uint8_t(type);
  r[1] = uint8_t(c->major == 3 ? 3 : 3);
  r[2] = uint8_t(c->minor);
  Put16(r + 3, 0);
  c->write_record = c->write_end;
  c->write_length = 0;
  c->write_phase = 6;
  return r + SSL_HEADER;
}

int32_t Ssl_EndRecord(SslConnection* c, int32_t length) {
  if (length < 0 || length > SSL_MAX_CONTENT) return SSL_ERR_TOO_LONG;
  c->write_length = length;
  // Ssl_SealRecord takes the content length from these header bytes, not from write_length.
  Put16(c->write_base + c->write_record + 3, uint32_t(length));
  return 0;
}

// The MAC covers the plain content, padding follows it, and both are then enciphered;
// Ssl_OpenRecord undoes the steps in reverse.
int32_t Ssl_SealRecord(SslConnection* c, uint8_t* record) {
  const int32_t suite = c->specs[SSL_SPEC_WRITE].suite;
  const SslCipher* cipher = Ssl_SuiteCipher(suite);
  const SslMac* mac = Ssl_SuiteMac(suite);
  const bool active = (c->status & SSL_ST_WRITE_ACTIVE) != 0;
  int32_t length = Get16(record + 3);
  uint8_t* content = record + SSL_HEADER;
  if (active && mac->length) {
    ComputeMac(c, &c->write_state, mac, c->write_seq, record[0], content, length, content + length);
    length += int32_t(mac->length);
  }
  if (active && cipher->block > 1) {
    // The + 1 counts the pad-length byte. With 20 content bytes, a 20-byte MAC and AES,
    // Ssl_PadLength gets 41 and answers 7; eight bytes of value 7 are written and the length
    // becomes 48.
    const uint32_t p = Ssl_PadLength(kSslSuites[suite].cipher, uint32_t(length) + 1);
    memset(content + length, int(p), p + 1);
    length += int32_t(p) + 1;
  }
  Put16(record + 3, uint32_t(length));
  if (active && kSslSuites[suite].cipher != 0)
    Crypt_CipherUpdate(&c->write_state.cipher, content, uint32_t(length), content);
  return SSL_HEADER + length;
}

int32_t Ssl_SendRecord(SslConnection* c, int queue) {
  // A record is sealed once: after a failed or stalled send the phase is 8, so the next call goes
  // on from write_start without enciphering or counting it again.
  if (c->write_phase == 6) {
    const int32_t end = c->write_record + SSL_HEADER + c->write_length;
    if (end > SSL_RECORD_BUFFER) return SSL_ERR_FAILED;
    c->write_end = c->write_record + Ssl_SealRecord(c, c->write_base + c->write_record);
    c->write_seq++;
    c->write_phase = 7;
  }
  if (c->write_phase == 7) c->write_phase = queue ? 9 : 8;
  if (c->write_phase == 9) {
    // The sealed record stays between write_start and write_end, and the next Ssl_BeginRecord
    // builds behind it.
    if (queue) {
      c->write_phase = 0;
      return 0;
    }
    c->write_phase = 8;
  }
  // With no new record built, an unqueued call still flushes those queued earlier.
  if (c->write_phase == 0 && !queue && c->write_start < c->write_end) c->write_phase = 8;
  while (c->write_phase == 8 && c->write_start < c->write_end) {
    const int32_t n =
        Ssl_SocketSend(c, c->write_base + c->write_start, c->write_end - c->write_start);
    if (n < 0) return n;
    c->write_start += n;
  }
  c->write_start = c->write_end = 0;
  c->saved_write_seq = c->write_seq;
  c->write_phase = 0;
  return 0;
}

void Ssl_DropQueued(SslConnection* c) {
  c->write_start = c->write_end = 0;
  c->write_phase = 0;
  // Sealing had already counted the dropped records, so the number returns to its value at the
  // last full flush or cipher change.
  c->write_seq = c->saved_write_seq;
}

int32_t Ssl_OpenRecord(SslConnection* c, uint8_t* record, int32_t* content_length) {
  const int32_t suite = c->specs[SSL_SPEC_READ].suite;
  const SslCipher* cipher = Ssl_SuiteCipher(suite);
  const SslMac* mac = Ssl_SuiteMac(suite);
  const int32_t body = Get16(record + 3);
  uint8_t* content = record + SSL_HEADER;
  if (!(c->status & SSL_ST_READ_ACTIVE)) {
    *content_length = body;
    c->read_seq++;
    return 0;
  }
  const int32_t mac_length = int32_t(mac->length);
  // Decided from the clear header length alone, before anything is deciphered.
  if (cipher->block > 1 && (body % int32_t(cipher->block) != 0 || body == 0))
    return Alert(c, 21, SSL_ERR_FAILED);
  if (kSslSuites[suite].cipher != 0)
    Crypt_CipherUpdate(&c->read_state.cipher, content, uint32_t(body), content);
  int32_t length;
  uint32_t good = 1;
  if (cipher->block > 1) {
    // The padding is checked without an early exit; a bad one is treated as
    // no padding so that the MAC is still computed over a plausible length.
    const int32_t p = content[body - 1];
    if (p + 1 + mac_length > body) {
      good = 0;
    } else if (IsTls(c)) {
      // TLS wants each padding byte equal to p. SSL 3.0 does not fix their content, so the other
      // branch can only require p to be below the block size.
      uint8_t d = 0;
      for (int32_t i = body - 1 - p; i < body - 1; i++) d |= uint8_t(content[i] ^ p);
      good = d == 0;
    } else {
      good = p < int32_t(cipher->block);
    }
    // A 48-byte body with a 20-byte MAC and p = 7 leaves 48 - 20 - 1 - 7 = 20 content bytes; with
    // bad padding, p is not subtracted and 27 are put through the MAC.
    length = body - mac_length - 1 - (good ? p : 0);
    // A 16-byte body with a 20-byte MAC would give -5.
    if (length < 0) {
      good = 0;
      length = 0;
    }
  } else {
    length = body - mac_length;
    if (length < 0) return Alert(c, 21, SSL_ERR_FAILED);
  }
  if (mac_length) {
    uint8_t expected[CRYPT_MAX_DIGEST_LENGTH];
    ComputeMac(c, &c->read_state, mac, c->read_seq, record[0], content, length, expected);
    const int32_t at = length + mac_length <= body ? length : 0;
    // Combined with &=, so a matching MAC cannot undo a padding failure.
    good &= uint32_t(EqualConstantTime(expected, content + at, uint32_t(mac_length)));
  }
  if (!good) return Alert(c, 20, SSL_ERR_BAD_MAC);
  // The header now gives the plain length, and only a record that opened is counted.
  Put16(record + 3, uint32_t(length));
  c->read_seq++;
  *content_length = length;
  return 0;
}

int32_t Ssl_ReadRecord(SslConnection* c) {
  uint8_t* r = c->read_base;
  // The record already received is still waiting for Ssl_ConsumeRecord, so nothing is read over
  // it.
  if (c->read_phase == 5) return 0;
  if (c->read_phase == 0) c->read_phase = 2;
  // Each receive takes whatever the buffer has room for; bytes beyond the
  // record stay for the next one.
  while (c->read_phase == 2) {
    if (c->read_end < SSL_HEADER) {
      const int32_t n = Ssl_SocketRecv(c, r + c->read_end, SSL_RECORD_BUFFER - c->read_end);
      if (n < 0) return n;
      c->read_end += n;
      continue;
    }
    // A server that refuses the offered version may mark its alert with the
    // version it speaks (3.2, 3.3): the alert is still read and reported.
    const bool valid = r[0] >= 20 && r[0] <= 23 && r[1] == 3 && (r[2] < 2 || r[0] == SSL_CT_ALERT);
    if (!valid) {
      c->read_phase = 0;
      if (c->state == SSL_STATE_READ_SERVER_HELLO && (c->options & SSL_OPT_SSL2)) {
        // The server answers in SSL 2.0: the SSL 2.0 handshake takes over
        // from its SERVER-HELLO with the bytes read so far.
        c->read_phase = 2;
        c->major = 2;
        c->minor = 0;
        c->options &= ~(SSL_OPT_SSL3 | SSL_OPT_TLS1);
        c->state = SSL_STATE_SSL2_READ_SERVER_HELLO;
        // No receive has stalled here: the code makes the caller come back, now in the SSL 2.0
        // state, with read_end untouched.
        return SSL_ERR_AGAIN;
      }
      // Without a valid header there is no length to find the next record by, so the buffered
      // bytes are all dropped.
      c->read_end = 0;
      return Alert(c, 40, SSL_ERR_FAILED);
    }
    if (Get16(r + 3) > SSL_MAX_BODY) {
      c->read_phase = 0;
      c->read_end = 0;
      return Alert(c, 22, SSL_ERR_TOO_LONG);
    }
    c->record_total = SSL_HEADER + Get16(r + 3);
    // If a receive below stops early, the next call skips the header loop and continues filling
    // the body.
    c->read_phase = 3;
  }
  while (c->read_end < c->record_total) {
    const int32_t n = Ssl_SocketRecv(c, r + c->read_end, SSL_RECORD_BUFFER - c->read_end);
    if (n < 0) return n;
    c->read_end += n;
  }
  int32_t length = 0;
  c->read_phase = 5;  // consumed as a whole even when it does not open
  // Stays 0 when opening fails, so the rejected bytes are not presented as content.
  c->read_length = 0;
  const int32_t rc = Ssl_OpenRecord(c, r, &length);
  if (rc != 0) return rc;
  c->record_type = r[0];
  c->read_pos = SSL_HEADER;
  c->read_length = length;
  c->message_length = -1;
  return 0;
}

void Ssl_ConsumeRecord(SslConnection* c) {
  if (c->read_phase == 5) {
    // One receive may have brought part of the next record: with read_end 60 and record_total 45,
    // 15 bytes move to the front and the next read starts from them.
    const int32_t left = c->read_end - c->record_total;
    if (left > 0) memmove(c->read_base, c->read_base + c->record_total, size_t(left));
    c->read_end = left > 0 ? left : 0;
    c->record_total = 0;
  }
  c->read_phase = 0;
  c->read_length = 0;
  c->message_length = -1;
}
