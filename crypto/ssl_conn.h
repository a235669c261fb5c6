// SSL 2.0, SSL 3.0 and TLS 1.0 client connections over a socket the caller has
// connected: creation with session resumption, the handshake driver,
// application data, the idle probe, and the answers to the questions the
// handshake asks the host.
//
// Does not: connect, close or own the socket, block, retry a failed handshake
// with an older protocol (that is the caller's decision, and a retry offers
// the fallback signal so that a server speaking the newer protocol refuses
// it). SSL 2.0 connections (states 32-51) are run by ssl2_handshake.h.
//
// Does: every operation locks the connection for its duration and answers
// -2 when it must be called again; a certificate with problems is refused
// unless a host callback asked the user; a client certificate goes out only
// when the host's callback chose one; renegotiation needs both sides to
// signal secure renegotiation.
#pragma once

#include <cstdint>

#include "crypto/cipher.h"
#include "crypto/digest.h"
#include "crypto/rsa.h"
#include "crypto/ssl_context.h"

enum : int32_t {
  SSL_OK = 0,
  SSL_ERR_FAILED = -1,          // bad argument, protocol violation, user refused
  SSL_ERR_AGAIN = -2,           // would block / call again
  SSL_ERR_SOCKET_PASS = -3,     // passed on from the socket layer
  SSL_ERR_TIMEOUT = -4,         // handshake timer expired
  SSL_ERR_NO_SESSION = -5,      // no cached session
  SSL_ERR_NO_MEMORY = -6,       // no memory, or a host callback failed
  SSL_ERR_CACHE_TABLE = -8,     // incomplete external cache table
  SSL_ERR_PROBE_CLOSED = -9,    // probe: closed or unusable
  SSL_ERR_RECV = -101,          // socket receive error
  SSL_ERR_SEND = -102,          // socket send error
  SSL_ERR_BAD_MAC = -103,       // record MAC, padding or Finished mismatch
  SSL_ERR_TOO_LONG = -104,      // record too long
  SSL_ERR_UNEXPECTED = -105,    // unexpected or malformed message
  SSL_ERR_CCS_AFTER = -106,     // change_cipher_spec after the handshake
  SSL_ERR_RSA = -107,           // RSA operation failed
  SSL_ERR_NO_SUITE = -108,      // no cipher suite in common
  SSL_ERR_ALERT = -109,         // alert received
  SSL_ERR_CLOSED = -110,        // close_notify received or socket closed
  SSL_ERR_NO_VERSION = -111,    // no protocol version enabled
  SSL_ERR_TLS_REFUSED = -112,   // a TLS 1.0 hello was answered by closing
  SSL_ERR_CERT_TOO_BIG = -201,  // certificate longer than the maximum
  SSL_ERR_CHAIN_STORE = -202,   // chain unusable (store error)
  SSL_ERR_CERT_REFUSED = -203,  // server certificate refused
  SSL_ERR_CERT_NO_ANCHOR = -204,
  SSL_ERR_CERT_UNDECODABLE = -205,
  SSL_ERR_NO_CLIENT_CERT = -207,
  SSL_ERR_CERT_EXPIRED = -208,
  SSL_ERR_CERT_NO_CRL = -209,
  SSL_ERR_CERT_REVOKED = -210,
  SSL_ERR_CERT_UNSUPPORTED = -211,
};

enum : uint32_t {
  SSL_ST_ACCEPTED = 0x1000,         // the server's certificate is accepted
  SSL_ST_TEMP_KEY = 0x2000,         // a temporary RSA key is present
  SSL_ST_CERT_REQUESTED = 0x4000,   // the server asked for a client certificate
  SSL_ST_PEER_CLOSED = 0x10000,     // close_notify received; reads fail
  SSL_ST_CLOSE_SENT = 0x20000,      // close_notify sent; writes fail
  SSL_ST_WAITING = 0x40000,         // waiting for the host
  SSL_ST_STORES_OPEN = 0x80000,     // the stores are open for this handshake
  SSL_ST_EMPTY_DUE = 0x100000,      // an empty record is due before the next data
  SSL_ST_FAILED = 0x200000,         // the handshake failed; the code is stored
  SSL_ST_CERT_SENT = 0x400000,      // a client certificate was sent
  SSL_ST_RENEGOTIATING = 0x800000,  // a renegotiation is running
  SSL_ST_WRITE_ACTIVE = 0x1000000,  // write cipher active
  SSL_ST_READ_ACTIVE = 0x2000000,   // read cipher active
};

// Handshake states (the connection's `state`, as Ssl_GetState answers and the
// state callback reports them). The numbers are kept: callers and tests
// compare them.
enum : int32_t {
  SSL_STATE_START = 0,                // reset, choose the first version to offer
  SSL_STATE_OPEN_STORES = 1,          // open the certificate stores, pick the hello
  SSL_STATE_BUILD_HELLO = 2,          // build the ClientHello
  SSL_STATE_SEND_HELLO = 3,           // send it
  SSL_STATE_BUILD_COMPAT_HELLO = 4,   // build the SSL 2.0-framed hello offering 3.0/TLS
  SSL_STATE_SEND_COMPAT_HELLO = 5,    // send it
  SSL_STATE_READ_SERVER_HELLO = 6,    // wait for the ServerHello
  SSL_STATE_PARSE_SERVER_HELLO = 7,   // read it: resumed or full handshake
  SSL_STATE_READ_CERTIFICATE = 8,     // wait for the server's Certificate
  SSL_STATE_PARSE_CERTIFICATE = 9,    // read and verify the chain
  SSL_STATE_READ_AFTER_CERT = 10,     // key exchange, certificate request or hello done
  SSL_STATE_PARSE_KEY_EXCHANGE = 11,  // read the temporary RSA key
  SSL_STATE_READ_AFTER_KEY = 12,      // certificate request or hello done
  SSL_STATE_PARSE_CERT_REQUEST = 13,  // read the certificate request
  SSL_STATE_READ_HELLO_DONE = 14,     // hello done
  SSL_STATE_CHOOSE_CLIENT_CERT = 15,  // ask the host for a client certificate
  SSL_STATE_BUILD_CLIENT_CERT = 16,   // build the client's Certificate
  SSL_STATE_SEND_CLIENT_CERT = 17,    // send it
  SSL_STATE_MAKE_PREMASTER = 18,      // make the premaster secret
  SSL_STATE_BUILD_KEY_EXCHANGE = 19,  // build the ClientKeyExchange
  SSL_STATE_SEND_KEY_EXCHANGE = 20,   // send it
  SSL_STATE_DERIVE_KEYS = 21,         // master secret and key block
  SSL_STATE_SIGN_CERT_VERIFY = 22,    // sign the CertificateVerify (maybe by the host)
  SSL_STATE_SEND_CERT_VERIFY = 23,    // send it
  SSL_STATE_SEND_CHANGE_CIPHER = 24,  // send ChangeCipherSpec, start the write cipher
  SSL_STATE_BUILD_FINISHED = 25,      // build the client's Finished
  SSL_STATE_SEND_FINISHED = 26,       // send it
  SSL_STATE_READ_CHANGE_CIPHER = 27,  // wait for the server's ChangeCipherSpec
  SSL_STATE_READ_FINISHED = 28,       // wait for the server's Finished
  SSL_STATE_CHECK_FINISHED = 29,      // check it
  SSL_STATE_BUILD_ALERT = 30,         // build the alert to send
  SSL_STATE_SEND_ALERT = 31,          // send it; fatal alerts end the handshake
  // The SSL 2.0 handshake.
  SSL_STATE_SSL2_BUILD_HELLO = 32,             // build the CLIENT-HELLO
  SSL_STATE_SSL2_SEND_HELLO = 33,              // send it
  SSL_STATE_SSL2_READ_SERVER_HELLO = 34,       // wait for the SERVER-HELLO
  SSL_STATE_SSL2_PARSE_SERVER_HELLO = 35,      // read it, verify the certificate
  SSL_STATE_SSL2_BUILD_MASTER_KEY = 36,        // build the CLIENT-MASTER-KEY
  SSL_STATE_SSL2_SEND_MASTER_KEY = 37,         // send it
  SSL_STATE_SSL2_ACTIVATE_CIPHERS = 38,        // keys and ciphers
  SSL_STATE_SSL2_BUILD_FINISHED = 39,          // build the CLIENT-FINISHED
  SSL_STATE_SSL2_SEND_FINISHED = 40,           // send it
  SSL_STATE_SSL2_READ_SERVER_VERIFY = 41,      // wait for the SERVER-VERIFY
  SSL_STATE_SSL2_READ_SERVER_FINISHED = 43,    // SERVER-FINISHED or a certificate request
  SSL_STATE_SSL2_READ_AFTER_CLIENT_CERT = 45,  // the same, after a client certificate
  SSL_STATE_SSL2_CHOOSE_CLIENT_CERT = 47,      // ask the host for a client certificate
  SSL_STATE_SSL2_BUILD_CLIENT_CERT = 48,       // build the CLIENT-CERTIFICATE
  SSL_STATE_SSL2_SEND_CLIENT_CERT = 49,        // send it
  SSL_STATE_SSL2_BUILD_ERROR = 50,             // build the ERROR message
  SSL_STATE_SSL2_SEND_ERROR = 51,              // send it
  SSL_STATE_DONE = 52,                         // keep the session, tidy up
  SSL_STATE_ESTABLISHED = 53,                  // data may flow
};

enum : int32_t {
  SSL_RECORD_BUFFER = 16665,  // bytes of each record buffer
  SSL_MAX_CONTENT = 16384,    // content bytes per record the client builds
  SSL_MAX_BODY = 16660,       // body bytes a received record may hold
};

// One direction's parameters; pending specs are filled by the hellos and the
// key derivation, and copied over the active ones at activation.
struct SslCipherSpec {
  int32_t suite;               // row of the suite table, 0 the null suite
  uint32_t mac_secret_length;  // 0..20
  uint8_t mac_secret[20];      // MAC secret
  uint32_t iv_length;          // 0..16
  uint8_t iv[16];              // initial chaining block
  uint32_t key_length;         // 0..32
  uint8_t key[32];             // cipher key
};

// One direction's running cipher and MAC.
struct SslCipherState {
  CipherContext cipher;  // the suite's cipher, keyed
  HmacContext hmac;      // TLS 1.0 MAC
  DigestContext inner;   // SSL 3.0: hash state after secret and pad1
  DigestContext outer;   // SSL 3.0: hash state after secret and pad2
};

enum : int32_t {
  SSL_SPEC_READ = 0,
  SSL_SPEC_WRITE = 1,
  SSL_SPEC_PENDING_READ = 2,
  SSL_SPEC_PENDING_WRITE = 3,
};

using SslAlertFn = int32_t (*)(SslConnection* connection, int32_t alert, int32_t code);

struct SslConnection {
  SslContext* context;       // the context the connection lives in
  SslHandshakeFn handshake;  // copied from the context
  SslHandle self;            // this record's own handle
  SslHandle next;            // next connection in the context's list
  uint32_t options;          // SSL_OPT_* bits
  int32_t state;             // handshake state 0..53
  uint32_t status;           // SSL_ST_* bits
  StoreLinkSet links;        // copy of the context's store set
  int32_t socket;            // -1 until Ssl_SetSocket
  int32_t timer;             // timeout index running, -1 none
  uint32_t timer_start;      // engine ticks when it started
  StrBuf host;               // the host name
  uintptr_t word;            // the caller's connection word
  // Read side: the buffer holds one record from offset 0.
  int32_t read_phase;     // 0 idle, 2 header partly read, 3 header complete, 5 record complete
  MemHandle read_buffer;  // SSL_RECORD_BUFFER bytes
  uint8_t* read_base;     // its address while locked
  int32_t read_end;       // bytes received into the buffer
  int32_t
      record_total;     // header and body bytes of the record at offset 0; read_end may run past it
  int32_t read_pos;     // next unread content byte (or the current message)
  int32_t read_length;  // content bytes left from read_pos
  int32_t message_length;  // body bytes of the current handshake message
  int32_t record_type;     // content type of the record in the buffer
  // Write side: records from write_start to write_end are sealed and due.
  int32_t write_phase;         // 0 empty, 6 built, 7 sealed, 8 being sent, 9 sent or queued
  MemHandle write_buffer;      // SSL_RECORD_BUFFER bytes
  uint8_t* write_base;         // its address while locked
  int32_t write_end;           // end of the sealed records
  int32_t write_start;         // first byte not yet sent
  int32_t write_record;        // offset of the record being built
  int32_t write_length;        // content bytes of the record being built
  int32_t write_kind;          // what Ssl_Write has pending: 0 data, 1 empty record, 2 close_notify
  uint64_t read_seq;           // read sequence number
  uint64_t write_seq;          // write sequence number
  uint64_t saved_write_seq;    // write sequence number after the last complete send
  DigestContext md5;           // running MD5 of the handshake messages
  DigestContext sha1;          // running SHA-1 of the handshake messages
  uint16_t major;              // protocol version: 2 or 3
  uint16_t minor;              // 0 or 1
  uint8_t session_id[32];      // session id
  uint32_t session_id_length;  // 0..32
  uint8_t client_random[32];   // client random (SSL 2.0: the 16-byte challenge)
  uint32_t client_random_length;  // 32 or 16
  uint8_t server_random[32];      // server random (SSL 2.0: connection id)
  uint32_t server_random_length;  // bytes of server_random
  uint8_t master[48];             // master secret
  SslCipherSpec specs[4];         // active read, active write, pending read, pending write
  SslCipherState write_state;     // running write cipher (status 0x1000000)
  SslCipherState read_state;      // running read cipher (status 0x2000000)
  RsaKey temp_key;                // temporary RSA key from a ServerKeyExchange
  MemHandle ca_names;             // CertificateRequest names with their 2-byte length, or null
  CertList* peer_chain;           // server's chain, owned
  CertList* client_chain;         // chosen client chain, owned
  CertListSet* candidates;        // candidate client chains while the user chooses
  uint8_t premaster[48];          // pre-master secret; first two bytes the offered version
  uint32_t accepted;              // status bits the user accepted
  uint32_t chain_status;          // status bits of the peer chain
  SslAlertFn alert_sender;        // the version's alert sender
  int32_t alert_direction;        // 1 sent, 0 received
  int32_t alert_level;            // 1 warning, 2 fatal
  int32_t alert_description;      // -1 none
  int32_t failure;                // failure code after a fatal alert
  int32_t resume_state;           // state after a warning alert
  SslExtraVerifyFn extra_verify;  // copied callbacks with their user words
  void* extra_verify_user;
  SslServerCertFn server_cert;
  void* server_cert_user;
  SslClientCertFn client_cert;
  void* client_cert_user;
  SslClientSignFn client_sign;
  void* client_sign_user;
  SslTimeFn time;
  void* time_user;
  uint8_t master_key[32];          // SSL 2.0 master key
  uint32_t master_key_length;      // 0..32
  uint8_t cert_challenge[32];      // SSL 2.0 certificate challenge
  uint32_t cert_challenge_length;  // 0..32
  // Secure renegotiation: the last Finished contents of both sides.
  uint8_t client_verify[36];      // the client's last Finished body
  uint8_t server_verify[36];      // the server's last Finished body
  uint32_t verify_length;         // 12 (TLS) or 36 (SSL 3.0); 0 before the first handshake
  uint32_t secure_renegotiation;  // 1 when the server signalled it
  uint32_t offered_options;       // the version bits the hello offered
};

SslHandle Ssl_NewConnection(SslContext* context, uint32_t flags, const char* host, uintptr_t word);
void Ssl_SetSocket(SslHandle connection, int32_t socket);
void Ssl_FreeConnection(SslHandle connection);
int32_t Ssl_RunHandshake(SslHandle connection);
int32_t Ssl_RunHandshakeBlocking(SslHandle connection);
int32_t Ssl_Read(SslHandle connection, void* buffer, int32_t size);
int32_t Ssl_Write(SslHandle connection, const void* data, int32_t length);
int32_t Ssl_ProbeIdle(SslHandle connection);
int Ssl_IsAlive(SslHandle connection);
uint32_t Ssl_GetStatus(SslHandle connection);
int32_t Ssl_GetState(SslHandle connection);
uint32_t Ssl_GetConnectionFlags(SslHandle connection);
void Ssl_ChangeConnectionFlags(SslHandle connection, uint32_t bits, int set);
int Ssl_GetLastAlert(SslHandle connection, int32_t out[3]);
void Ssl_GetProtocolVersion(SslHandle connection, uint16_t out[2]);
void Ssl_GetCipherSuite(SslHandle connection, int32_t* out);
CertList* Ssl_GetPeerCertChain(SslHandle connection);
void Ssl_SetConnServerCertCallback(SslHandle connection, SslServerCertFn function, void* user);
void Ssl_SetConnClientCertCallback(SslHandle connection, SslClientCertFn function, void* user);
void Ssl_SetConnClientSignCallback(SslHandle connection, SslClientSignFn function, void* user);
void Ssl_SetConnTimeCallback(SslHandle connection, SslTimeFn function, void* user);
int32_t Ssl_AnswerServerCertPrompt(SslHandle connection, uint32_t status, int accept);
int32_t Ssl_AnswerClientCertPrompt(SslHandle connection, int32_t index);
int32_t Ssl_AnswerClientSign(SslHandle connection, const uint8_t* signature, int32_t length,
                             int32_t error);

// Internal pieces shared by the handshake and the connection code.
void Ssl_InvalidateSession(SslConnection* connection);
void Ssl_ForgetSession(SslConnection* connection);
int32_t Ssl_StoreInCache(SslConnection* connection);
// The alert and failure code that refusing these status bits gives.
void Ssl_RefusalFor(uint32_t status, int32_t* alert, int32_t* code);
