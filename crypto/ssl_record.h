// The SSL 3.0 / TLS 1.0 record layer of a connection: the per-direction
// cipher states, sealing and opening records in place, receiving one record
// at a time, and queuing handshake records so that a flight goes out in one
// send.
//
// Does not: block (every socket step answers -2 when it would), parse
// handshake messages, or carry SSL 2.0 records (reserved for the SSL 2.0
// handshake).
//
// Does: check block padding and answer a bad padding exactly as a bad MAC
// (the bad_record_mac alert and -103, after the MAC has been computed), so
// that the answer tells an attacker nothing about the plaintext.
#pragma once

#include <cstdint>

struct SslConnection;
struct SslCipherSpec;
struct SslCipherState;

enum : int32_t {
  SSL_CT_CHANGE_CIPHER_SPEC = 20,
  SSL_CT_ALERT = 21,
  SSL_CT_HANDSHAKE = 22,
  SSL_CT_APPLICATION_DATA = 23,
  SSL_HEADER = 5,  // bytes of a record header
};

// The context's socket functions with the codes mapped: send -1 -> -102,
// 0 -> -2; receive 0 -> -110, -1 -> -101.
int32_t Ssl_SocketSend(SslConnection* connection, const uint8_t* bytes, int32_t count);
int32_t Ssl_SocketRecv(SslConnection* connection, uint8_t* bytes, int32_t count);

// Cipher states: 1 ok, 0 when the cipher cannot be set up.
int Ssl_InitCipherState(SslConnection* connection, SslCipherState* state, const SslCipherSpec* spec,
                        int direction);
void Ssl_FreeCipherState(SslConnection* connection, SslCipherState* state);
int Ssl_ActivateReadCipher(SslConnection* connection);
int Ssl_ActivateWriteCipher(SslConnection* connection);

// Starts a record of this type behind whatever is queued; answers its content
// address with room for `room` content bytes, or null when the buffer has not
// that much room.
uint8_t* Ssl_BeginRecord(SslConnection* connection, int32_t type, int32_t room);
// Sets the content length of the record begun; -104 over SSL_MAX_CONTENT.
int32_t Ssl_EndRecord(SslConnection* connection, int32_t length);
// Seals the built record and queues it (queue 1) or sends everything due.
int32_t Ssl_SendRecord(SslConnection* connection, int queue);
// Drops every queued record (before a fatal alert).
void Ssl_DropQueued(SslConnection* connection);

// Reads and opens one record: 0 with read_pos / read_length / record_type
// set, -2 while incomplete, or a failure (after the alert was scheduled).
int32_t Ssl_ReadRecord(SslConnection* connection);
// Marks the record in the buffer consumed.
void Ssl_ConsumeRecord(SslConnection* connection);

// Seals the record at `record` (header with the content length, content)
// and answers the new record length (header included).
int32_t Ssl_SealRecord(SslConnection* connection, uint8_t* record);
// Opens a received record in place: 0 with the content length, or a failure.
int32_t Ssl_OpenRecord(SslConnection* connection, uint8_t* record, int32_t* content_length);
