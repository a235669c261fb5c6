/*
 * Builds and reads SSL 2.0 messages in memory, derives key bytes and turns messages into records
 * and back. Builders work out the whole size first and write nothing when it exceeds the room;
 * parsers hand back pointers into the message, which must outlive them. Sealing works outward from
 * the data: padding behind, MAC in front, encryption in place, then the header. Opening checks the
 * sizes, decrypts and compares the MAC. Both advance the direction's counter on success, so the
 * two ends must handle records in the same order.
 */
#include "crypto/ssl2.h"

#include <cstring>

#include "crypto/cipher.h"
#include "crypto/digest.h"

namespace {

uint32_t Get16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}

uint8_t* Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
  return p + 2;
}

uint8_t* PutBytes(uint8_t* p, const uint8_t* bytes, uint32_t n) {
  // With n of 0 the pointer is not touched, so an absent part may be null.
  if (n) memcpy(p, bytes, n);
  return p + n;
}

// MD5 (secret || data || sequence as 4 bytes big-endian).
void Mac(const Ssl2Direction* d, const uint8_t* data, uint32_t n, uint8_t* out) {
  // The span handed in already includes the padding, so the padding bytes are hashed too.
  const uint32_t s = uint32_t(*d->sequence);
  const uint8_t seq[4] = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
  Md5State st;
  Crypt_Md5Init(&st);
  Crypt_Md5Update(&st, d->secret, d->secret_length);
  Crypt_Md5Update(&st, data, n);
  Crypt_Md5Update(&st, seq, 4);
  Crypt_Md5Final(&st, out);
}

}  // namespace

int32_t Ssl2_BuildClientHello(uint8_t* out, int32_t room, const uint8_t* specs,
                              uint32_t specs_length, const uint8_t* session_id,
                              uint32_t session_id_length, const uint8_t* challenge) {
  if (session_id_length > SSL2_MAX_ID) session_id_length = 0;
  // The 9 fixed bytes are the type, the version and three lengths; 18 bytes of specs without a
  // session id give 9 + 18 + 0 + 16 = 43. The 64-bit sum cannot wrap past the room check.
  const int64_t n = 9 + int64_t(specs_length) + session_id_length + SSL2_CHALLENGE;
  if (specs_length > 0xFFFF || n > room) return -104;
  uint8_t* p = out;
  *p++ = SSL2_MT_CLIENT_HELLO;
  p = Put16(p, 2);
  p = Put16(p, specs_length);
  p = Put16(p, session_id_length);
  p = Put16(p, SSL2_CHALLENGE);
  p = PutBytes(p, specs, specs_length);
  p = PutBytes(p, session_id, session_id_length);
  PutBytes(p, challenge, SSL2_CHALLENGE);
  return int32_t(n);
}

int32_t Ssl2_BuildClientMasterKey(uint8_t* out, int32_t room, const uint8_t* kind,
                                  const uint8_t* clear, uint32_t clear_length,
                                  const uint8_t* encrypted, uint32_t encrypted_length,
                                  const uint8_t* key_arg, uint32_t key_arg_length) {
  // Fixed part: the type, a 3-byte cipher kind and three 2-byte lengths, 1 + 3 + 6 = 10.
  const int64_t n = 10 + int64_t(clear_length) + encrypted_length + key_arg_length;
  if (clear_length > 0xFFFF || encrypted_length > 0xFFFF || key_arg_length > 0xFFFF || n > room)
    return -104;
  uint8_t* p = out;
  *p++ = SSL2_MT_CLIENT_MASTER_KEY;
  p = PutBytes(p, kind, 3);
  p = Put16(p, clear_length);
  p = Put16(p, encrypted_length);
  p = Put16(p, key_arg_length);
  p = PutBytes(p, clear, clear_length);
  p = PutBytes(p, encrypted, encrypted_length);
  PutBytes(p, key_arg, key_arg_length);
  return int32_t(n);
}

int32_t Ssl2_BuildClientFinished(uint8_t* out, int32_t room, const uint8_t* connection_id,
                                 uint32_t length) {
  if (int64_t(length) + 1 > room) return -104;
  out[0] = SSL2_MT_CLIENT_FINISHED;
  PutBytes(out + 1, connection_id, length);
  return int32_t(length + 1);
}

int32_t Ssl2_BuildClientCertificate(uint8_t* out, int32_t room, const uint8_t* der,
                                    uint32_t der_length) {
  if (der_length > 0xFFFF || int64_t(der_length) + 6 > room) return -104;
  uint8_t* p = out;
  *p++ = SSL2_MT_CLIENT_CERTIFICATE;
  *p++ = SSL2_CERT_X509;
  p = Put16(p, der_length);
  // The response length at offset 4 stays zero until Ssl2_SetCertificateResponse fills it in,
  // because the signature is made later.
  p = Put16(p, 0);
  PutBytes(p, der, der_length);
  return int32_t(der_length + 6);
}

void Ssl2_SetCertificateResponse(uint8_t* message, uint32_t response_length) {
  Put16(message + 4, response_length);
}

int32_t Ssl2_BuildError(uint8_t* out, int32_t room, int32_t code) {
  if (room < 3) return -104;
  out[0] = SSL2_MT_ERROR;
  Put16(out + 1, uint32_t(code));
  return 3;
}

int32_t Ssl2_ParseServerHello(const uint8_t* m, int32_t n, Ssl2ServerHello* out) {
  if (n < 11 || m[0] != SSL2_MT_SERVER_HELLO) return -105;
  out->session_id_hit = m[1];
  out->certificate_type = m[2];
  out->version = Get16(m + 3);
  out->certificate_length = Get16(m + 5);
  out->specs_length = Get16(m + 7);
  out->connection_id_length = Get16(m + 9);
  // The three lengths must account for the message exactly; the pointers in out are set only once
  // they do.
  const int64_t want =
      11 + int64_t(out->certificate_length) + out->specs_length + out->connection_id_length;
  if (want != n || out->specs_length % 3 != 0) return -105;
  out->certificate = m + 11;
  out->specs = out->certificate + out->certificate_length;
  out->connection_id = out->specs + out->specs_length;
  return 0;
}

int32_t Ssl2_ParseError(const uint8_t* m, int32_t n, int32_t* code) {
  if (n != 3 || m[0] != SSL2_MT_ERROR) return -105;
  *code = int32_t(Get16(m + 1));
  return 0;
}

int32_t Ssl2_ParseRequestCertificate(const uint8_t* m, int32_t n, uint32_t* auth_type,
                                     const uint8_t** challenge, uint32_t* challenge_length) {
  // The n < 2 test comes first, so both leading bytes exist and n - 2 cannot be negative.
  if (n < 2 || n - 2 > SSL2_MAX_ID || m[0] != SSL2_MT_REQUEST_CERTIFICATE) return -105;
  *auth_type = m[1];
  *challenge = m + 2;
  *challenge_length = uint32_t(n - 2);
  return 0;
}

int32_t Ssl2_ParseServerFinished(const uint8_t* m, int32_t n, const uint8_t** session_id,
                                 uint32_t* session_id_length) {
  if (n < 1 || n - 1 > SSL2_MAX_ID || m[0] != SSL2_MT_SERVER_FINISHED) return -105;
  *session_id = m + 1;
  *session_id_length = uint32_t(n - 1);
  return 0;
}

int32_t Ssl2_CheckServerVerify(const uint8_t* m, int32_t n, const uint8_t* challenge,
                               uint32_t challenge_length) {
  if (n < 1 || m[0] != SSL2_MT_SERVER_VERIFY || uint32_t(n - 1) != challenge_length) return -105;
  uint8_t diff = 0;
  for (uint32_t i = 0; i < challenge_length; i++) diff |= uint8_t(m[1 + i] ^ challenge[i]);
  return diff ? -105 : 0;
}

void Ssl2_KeyMaterial(const uint8_t* master_key, uint32_t master_key_length,
                      const uint8_t* challenge, uint32_t challenge_length,
                      const uint8_t* connection_id, uint32_t connection_id_length, uint32_t bytes,
                      uint8_t* out) {
  uint8_t block[16];
  // Four 16-byte blocks are the limit, so bytes past 64 would be left unwritten. A request for 40
  // takes 16, 16 and 8.
  for (uint32_t i = 0; i * 16 < bytes && i < 4; i++) {
    const uint8_t digit = uint8_t('0' + i);
    Md5State st;
    Crypt_Md5Init(&st);
    Crypt_Md5Update(&st, master_key, master_key_length);
    Crypt_Md5Update(&st, &digit, 1);
    Crypt_Md5Update(&st, challenge, challenge_length);
    Crypt_Md5Update(&st, connection_id, connection_id_length);
    Crypt_Md5Final(&st, block);
    const uint32_t take = bytes - i * 16 < 16 ? bytes - i * 16 : 16;
    memcpy(out + i * 16, block, take);
  }
  memset(block, 0, sizeof block);
}

uint32_t Ssl2_PadLength(uint32_t block, uint32_t length) {
  // The outer remainder turns a whole block of padding into none: with block 8, 21 bytes need (8 -
  // 5) % 8 = 3 and 24 need 8 % 8 = 0.
  return block <= 1 ? 0 : (block - length % block) % block;
}

int32_t Ssl2_SealRecord(const Ssl2Direction* d, uint8_t* buffer, int32_t capacity, int32_t length,
                        int32_t* start) {
  const uint32_t mac = d->secret ? SSL2_MAC : 0;
  if (length < 0) return -104;
  const uint32_t p = Ssl2_PadLength(d->block, mac + uint32_t(length));
  const int64_t record = int64_t(mac) + length + p;
  // Padding forces the 3-byte header, which has one length bit less and so a lower limit. Both
  // tests must pass before the zero fill below writes past the data.
  if (record > (p ? SSL2_MAX_RECORD_3 : SSL2_MAX_RECORD_2) ||
      SSL2_DATA_OFFSET + int64_t(length) + p > capacity)
    return -104;
  uint8_t* data = buffer + SSL2_DATA_OFFSET;
  memset(data + length, 0, p);
  uint8_t* body = data - mac;
  // The MAC goes in before encryption because it covers the plain data and padding and is itself
  // encrypted.
  if (mac) Mac(d, data, uint32_t(length) + p, body);
  if (d->cipher) Crypt_CipherUpdate(d->cipher, body, uint32_t(record), body);
  const int32_t header = p ? 3 : 2;
  // With a MAC and block 8, 5 data bytes give padding 3, record 24 and a 3-byte header at offset
  // 0, 27 bytes in all. With 8 data bytes there is no padding and the 2-byte header starts at
  // offset 1.
  uint8_t* h = body - header;
  if (p) {
    Put16(h, uint32_t(record));
    h[2] = uint8_t(p);
  } else {
    Put16(h, uint32_t(record) | 0x8000);
  }
  ++*d->sequence;
  *start = int32_t(h - buffer);
  return header + int32_t(record);
}

int32_t Ssl2_ParseHeader(const uint8_t* b, int32_t n, int32_t* header, int32_t* length,
                         int32_t* padding) {
  if (n < 2) return -2;
  // The top bit marks a 2-byte header: hex 80 18 is a 24-byte record without padding, 00 18 03 a
  // 24-byte record with 3 padding bytes.
  if (b[0] & 0x80) {
    *header = 2;
    *length = int32_t(Get16(b) & 0x7FFF);
    *padding = 0;
    return 0;
  }
  if (b[0] & 0x40) return -1;
  if (n < 3) return -2;
  *header = 3;
  *length = int32_t(Get16(b) & 0x3FFF);
  *padding = b[2];
  return 0;
}

int32_t Ssl2_OpenRecord(const Ssl2Direction* d, uint8_t* body, int32_t length, int32_t padding,
                        int32_t* content_offset, int32_t* content_length) {
  const int32_t mac = d->secret ? SSL2_MAC : 0;
  // Length 24 with padding 3 and a MAC leaves 24 - 3 - 16 = 5 content bytes. The size tests run
  // before decryption, so a record they reject does not move the running cipher on.
  const int32_t content = length - padding - mac;
  if (content < 1 || padding < 0) return -1;
  if (d->block > 1 && uint32_t(length) % d->block != 0) return -1;
  if (d->cipher) Crypt_CipherUpdate(d->cipher, body, uint32_t(length), body);
  if (mac) {
    uint8_t expect[SSL2_MAC];
    Mac(d, body + mac, uint32_t(length - mac), expect);
    uint8_t diff = 0;
    for (int32_t i = 0; i < mac; i++) diff |= uint8_t(expect[i] ^ body[i]);
    if (diff) return -103;
  }
  ++*d->sequence;
  *content_offset = mac;
  *content_length = content;
  return 0;
}
