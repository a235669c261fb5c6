// SSL 2.0 pieces of the SSL client: the handshake messages as the client
// builds and reads them, the record framing (2- and 3-byte headers, the MD5
// MAC in front of the data, block padding) and the key material.
//
// Does not: touch sockets, connections or the session cache, choose a
// cipher, support the 3-byte header's escape bit (such a record is invalid),
// or accept a message with bytes beyond the lengths its fields give.
//
// Does: every parser checks each length against the bytes present and
// answers -105 for a malformed message; builders answer -104 when the
// message does not fit the room given; padding is filled with zero bytes so
// that no stale buffer contents leave the process; MACs are compared in
// constant time.
#pragma once

#include <cstdint>

struct CipherContext;

enum : int32_t {
  // Message types.
  SSL2_MT_ERROR = 0,
  SSL2_MT_CLIENT_HELLO = 1,
  SSL2_MT_CLIENT_MASTER_KEY = 2,
  SSL2_MT_CLIENT_FINISHED = 3,
  SSL2_MT_SERVER_HELLO = 4,
  SSL2_MT_SERVER_VERIFY = 5,
  SSL2_MT_SERVER_FINISHED = 6,
  SSL2_MT_REQUEST_CERTIFICATE = 7,
  SSL2_MT_CLIENT_CERTIFICATE = 8,
  // ERROR codes.
  SSL2_PE_NO_CIPHER = 1,
  SSL2_PE_NO_CERTIFICATE = 2,
  SSL2_PE_BAD_CERTIFICATE = 4,
  SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE = 6,
  // Sizes.
  SSL2_CHALLENGE = 16,         // challenge bytes the client sends
  SSL2_MAX_ID = 32,            // connection id, session id, certificate challenge
  SSL2_MAC = 16,               // MD5 MAC bytes
  SSL2_DATA_OFFSET = 3 + 16,   // where a record's data starts in the sealing buffer
  SSL2_MAX_RECORD_2 = 32767,   // record length with a 2-byte header
  SSL2_MAX_RECORD_3 = 16383,   // record length with a 3-byte header
  SSL2_CERT_X509 = 1,          // certificate type
  SSL2_AUTH_MD5_WITH_RSA = 1,  // REQUEST-CERTIFICATE authentication type
};

// A SERVER-HELLO as read; the pointers point into the message.
struct Ssl2ServerHello {
  uint32_t session_id_hit;        // 0 or nonzero
  uint32_t certificate_type;      // 1 for X.509
  uint32_t version;               // server version, 2 expected
  const uint8_t* certificate;     // DER, certificate_length bytes
  uint32_t certificate_length;    // 0..65535
  const uint8_t* specs;           // cipher kinds, 3 bytes each
  uint32_t specs_length;          // a multiple of 3
  const uint8_t* connection_id;   // connection_id_length bytes
  uint32_t connection_id_length;  // 0..65535 (the handshake allows up to 32)
};

// Builders: the message length, or -104 when it does not fit `room`.
// A session id longer than 32 bytes is sent as none.
int32_t Ssl2_BuildClientHello(uint8_t* out, int32_t room, const uint8_t* specs,
                              uint32_t specs_length, const uint8_t* session_id,
                              uint32_t session_id_length, const uint8_t* challenge);
int32_t Ssl2_BuildClientMasterKey(uint8_t* out, int32_t room, const uint8_t* kind,
                                  const uint8_t* clear, uint32_t clear_length,
                                  const uint8_t* encrypted, uint32_t encrypted_length,
                                  const uint8_t* key_arg, uint32_t key_arg_length);
int32_t Ssl2_BuildClientFinished(uint8_t* out, int32_t room, const uint8_t* connection_id,
                                 uint32_t length);
// The header and certificate; the response follows at the answered length
// and its length goes in with Ssl2_SetCertificateResponse.
int32_t Ssl2_BuildClientCertificate(uint8_t* out, int32_t room, const uint8_t* der,
                                    uint32_t der_length);
void Ssl2_SetCertificateResponse(uint8_t* message, uint32_t response_length);
int32_t Ssl2_BuildError(uint8_t* out, int32_t room, int32_t code);

// Parsers over one whole message (type byte first): 0 or -105.
int32_t Ssl2_ParseServerHello(const uint8_t* m, int32_t n, Ssl2ServerHello* out);
int32_t Ssl2_ParseError(const uint8_t* m, int32_t n, int32_t* code);
// REQUEST-CERTIFICATE: authentication type and the certificate challenge
// (at most 32 bytes). SERVER-FINISHED: the session id (at most 32 bytes).
int32_t Ssl2_ParseRequestCertificate(const uint8_t* m, int32_t n, uint32_t* auth_type,
                                     const uint8_t** challenge, uint32_t* challenge_length);
int32_t Ssl2_ParseServerFinished(const uint8_t* m, int32_t n, const uint8_t** session_id,
                                 uint32_t* session_id_length);
// SERVER-VERIFY: the rest must equal the challenge in length and bytes.
int32_t Ssl2_CheckServerVerify(const uint8_t* m, int32_t n, const uint8_t* challenge,
                               uint32_t challenge_length);

// Key material: `bytes` (at most 64) bytes of MD5 (master key || c ||
// challenge || connection id) blocks with c = '0', '1', ...; the first k
// bytes are the client read key, the next k the client write key.
void Ssl2_KeyMaterial(const uint8_t* master_key, uint32_t master_key_length,
                      const uint8_t* challenge, uint32_t challenge_length,
                      const uint8_t* connection_id, uint32_t connection_id_length, uint32_t bytes,
                      uint8_t* out);

// One direction of the record layer.
struct Ssl2Direction {
  CipherContext* cipher;   // running cipher, null before the keys exist
  uint32_t block;          // cipher block bytes, 1 for stream ciphers and none
  const uint8_t* secret;   // MAC secret (the direction's key), null: no MAC
  uint32_t secret_length;  // bytes at secret, 0..32
  uint64_t* sequence;      // the direction's record count; the MAC takes its low 32 bits
};

// Padding bytes for `length` bytes of MAC and data: 0 for stream ciphers.
uint32_t Ssl2_PadLength(uint32_t block, uint32_t length);
// Seals `length` data bytes placed at buffer + SSL2_DATA_OFFSET: pads with
// zeros, puts the MAC in front, encrypts MAC, data and padding, writes the
// header and advances the sequence. Answers the record's size (header
// included) with its first byte at buffer + *start, or -104 when the record
// is too long for its header or for `capacity`.
int32_t Ssl2_SealRecord(const Ssl2Direction* d, uint8_t* buffer, int32_t capacity, int32_t length,
                        int32_t* start);
// A record header in the n bytes at b: 0 with the header size (2 or 3), the
// record length and the padding count; -2 while more bytes are needed; -1
// for a 3-byte header with the escape bit.
int32_t Ssl2_ParseHeader(const uint8_t* b, int32_t n, int32_t* header, int32_t* length,
                         int32_t* padding);
// Opens a received record body in place: 0 with the content's offset in the
// body and its length; -1 for a record without content or of a length that
// is not whole blocks; -103 for a MAC mismatch. Advances the sequence.
int32_t Ssl2_OpenRecord(const Ssl2Direction* d, uint8_t* body, int32_t length, int32_t padding,
                        int32_t* content_offset, int32_t* content_length);
