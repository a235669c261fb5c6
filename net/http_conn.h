// The HTTP connection manager: at most four TCP connections, each with one
// 16384-byte receive buffer, and sixteen request slots. A request takes a
// slot and attaches it to a connection: an idle kept-alive connection to the
// same server, a new one, or a place in the send and receive queues of a
// busy one (pipelining). The manager keeps keep-alive limits, watches idle
// connections on a timer, keeps each slot's phase clock and tunnels https
// through a proxy with CONNECT.
//
// Does not: speak IPv6 (an IPv6 address is refused, never cut to four
// bytes), parse HTTP responses, or block longer than the transport's waits
// of up to 100 ms. A completed connection is closed in order (FIN after
// the data); only an aborted one is reset. A kept-alive https connection
// is reused only for the same origin host and port. A proxy's answer to
// CONNECT other than 200 never becomes the https response.
//
// All socket and SSL work goes through a TransportOps table; the built-in
// tables use the port's sockets and the SSL layer.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "port/sockets.h"

struct SslContext;
struct CertList;

enum : int32_t {
  HTTP_CONN_COUNT = 4,
  HTTP_SLOT_COUNT = 16,
  HTTP_CONN_BUFFER = 16384,
  HTTP_CONN_COMPACT_AT = 16368,  // offset past which unread bytes move to the front
  HTTP_IDLE_POLL_MS = 1000,      // how often an idle kept-alive connection is probed
  HTTP_IDLE_DEFAULT_MS = 30000,  // idle lifetime when neither server nor ceiling sets one
};

// Results.
enum : int32_t {
  HTTP_CONN_OK = 0,
  HTTP_CONN_ERROR = -1,
  HTTP_CONN_AGAIN = -2,      // in progress, or no connection available now
  HTTP_CONN_WAIT_TURN = -3,  // queued behind other requests
  HTTP_CONN_EXPIRED = -4,
  HTTP_CONN_NO_MEMORY = -6,
  HTTP_CONN_LOST = -7,  // the connection cannot serve the request: restart it
  HTTP_CONN_PROBE_CLOSED = -9,
  HTTP_ERR_SSL_VERSION = -173,
  HTTP_ERR_SSL_SEND = -189,
  HTTP_ERR_SSL_RECEIVE = -190,
  HTTP_ERR_SSL_HANDSHAKE = -191,
  HTTP_ERR_TUNNEL_REPLY = -192,  // malformed or refused proxy reply to CONNECT
  HTTP_ERR_SEND = -193,
  HTTP_ERR_CLOSED = -194,
  HTTP_ERR_CONNECT = -195,  // also an address the stack cannot reach (IPv6)
  HTTP_ERR_NO_SOCKET = -196,
};

// Http_ConnReadTunnelReply's answer when the proxy asks for credentials.
enum : int32_t { HTTP_TUNNEL_PROXY_AUTH = 1 };

// connFlags.
enum : uint16_t {
  HTTP_CONN_OPEN = 0x1,
  HTTP_CONN_KEEP_ALIVE = 0x2,
  HTTP_CONN_SHARED = 0x4,
  HTTP_CONN_TUNNEL = 0x8,
  HTTP_CONN_SSL = 0x10,
  HTTP_CONN_PROXY_AUTH = 0x20,
  HTTP_CONN_TUNNEL_REFUSED = 0x100,
  HTTP_CONN_PEER_CLOSED = 0x200,
};

// tunnelState.
enum HttpTunnelState : uint32_t {
  HTTP_TUNNEL_UNDECIDED = 0,
  HTTP_TUNNEL_SENDING = 2,
  HTTP_TUNNEL_WAITING = 3,
  HTTP_TUNNEL_READY = 4,
  HTTP_TUNNEL_SSL_DONE = 5,
};

// slotFlags.
enum : uint32_t { HTTP_SLOT_IN_USE = 0x1, HTTP_SLOT_LOST = 0x2, HTTP_SLOT_SHARED = 0x4 };

// Phases of a slot's clock.
enum : uint16_t {
  HTTP_PHASE_CONNECT = 0,
  HTTP_PHASE_RECEIVE = 1,
  HTTP_PHASE_SEND = 2,
  HTTP_PHASE_NONE = 0xFFFF,
};

// managerFlags.
enum : uint32_t { HTTP_MGR_NO_SSL_SHUTDOWN = 1, HTTP_MGR_PAUSABLE_CLOCKS = 2 };

// A bit of TransportOps::wait_ready's mode: answer the readiness as it
// stands instead of waiting for it.
enum : int32_t { HTTP_WAIT_NOW = 4 };

// Http_ConnRead modes.
enum : int32_t { HTTP_READ_COPY = 1, HTTP_READ_SOCKET = 2 };

// What the SSL transport tells of a connection.
struct HttpSslInfo {
  uint16_t version[2];     // the negotiated protocol version, major then minor
  int32_t suite;           // the suite-table row of the active read spec
  uint32_t verify_status;  // every peer certificate's status bits, OR-ed
  CertList* chain;         // copy of the peer chain; the caller owns it
};

struct TransportOps {
  void* context;
  int32_t (*open_socket)(void* context, int32_t family, int32_t* out_index);
  int32_t (*release_socket)(void* context, int32_t index);
  int32_t (*start_connect)(void* context, int32_t index, const NetAddress* address, int32_t port);
  int32_t (*wait_connected)(void* context, int32_t index);
  int32_t (*receive_bytes)(void* context, int32_t index, void* buffer, int32_t n);
  int32_t (*send_bytes)(void* context, int32_t index, const void* bytes, int32_t n);
  int32_t (*wait_ready)(void* context, int32_t index, int32_t mode);
  int32_t (*probe)(void* context, int32_t index);
  int32_t (*prepare_close)(void* context, int32_t index);
  // The SSL-capable table only (null in the plain one).
  int32_t (*attach_ssl)(void* context, int32_t index, uint32_t protocols, const char* host,
                        int32_t host_length, int32_t port);
  int32_t (*handshake)(void* context, int32_t index);
  int32_t (*ssl_info)(void* context, int32_t index, HttpSslInfo* out);
};

struct HttpSocketEntry {
  int32_t socket;  // the port's socket, -1 free
  void* ssl;       // SslHandle on it, or null
};

struct HttpConnection {
  const TransportOps* ops;     // plain or SSL-capable, chosen at open
  int32_t socket_index;        // into the manager's sockets
  NetAddress address;          // connected to (the proxy's through a proxy)
  int32_t port;                // connected to
  StrAtom host;                // origin host (a reference), matches https reuse
  int32_t host_port;           // origin port
  uint32_t idle_since;         // engine tick when the last request left
  int32_t keep_alive_timeout;  // ms of idle life; -1 none
  int32_t keep_alive_max;      // most requests the server takes on it; -1 none
  uint8_t buffer[HTTP_CONN_BUFFER];
  int32_t buffer_offset;       // first unread byte (CONNECT: bytes sent)
  int32_t buffer_count;        // unread bytes (CONNECT: bytes still to send)
  uint16_t conn_flags;         // HTTP_CONN_*
  int16_t users;               // attached requests
  uint32_t tunnel_state;       // HttpTunnelState
  uint16_t pending_sends;      // attached requests not yet completely sent
  uint16_t pending_responses;  // attached requests not yet completely read
};

struct HttpPhaseClock {
  uint16_t paused;       // 1 while paused
  uint16_t phase;        // HTTP_PHASE_*
  uint32_t start;        // tick the phase began
  uint32_t pause_start;  // tick the pause began
};

struct HttpSlot {
  HttpConnection* connection;  // null when not attached
  uint32_t slot_flags;         // HTTP_SLOT_*
  HttpPhaseClock clock;
  int16_t send_position;     // earlier requests still to send; 0 may send; -1 sent
  int16_t receive_position;  // earlier responses still to read; 0 may read; -1 read
};

struct HttpConnManager {
  TransportOps plain_ops;
  TransportOps ssl_ops;
  HttpSocketEntry sockets[HTTP_CONN_COUNT];
  SslContext* ssl_context;     // set by the engine; needed for https
  int32_t connection_count;    // records in use, 1-4
  int32_t keep_alive_ceiling;  // ms; -1 none
  HttpConnection connections[HTTP_CONN_COUNT];
  HttpSlot slots[HTTP_SLOT_COUNT];
  uint32_t manager_flags;  // HTTP_MGR_*
};

int Http_ConnInit(HttpConnManager* manager);
void Http_ConnCloseAll(HttpConnManager* manager);
void Http_ConnCloseIdle(HttpConnManager* manager);
int32_t Http_ConnService(HttpConnManager* manager);
int32_t Http_ConnTakeSlot(HttpConnManager* manager);
int32_t Http_ConnAttach(HttpConnManager* manager, int32_t slot, const NetAddress* address,
                        int32_t port, int pipelining, int ssl, int tunnel, StrAtom host,
                        int32_t host_port);
int32_t Http_ConnWaitConnected(HttpConnManager* manager, int32_t slot);
int32_t Http_ConnSendTunnel(HttpConnManager* manager, int32_t slot, const char* text,
                            int32_t length);
int32_t Http_ConnReadTunnelReply(HttpConnManager* manager, int32_t slot, const char** out_reply,
                                 int32_t* out_length);
int32_t Http_ConnAttachSsl(HttpConnManager* manager, int32_t slot, uint32_t protocols);
int32_t Http_ConnHandshake(HttpConnManager* manager, int32_t slot);
int32_t Http_ConnSend(HttpConnManager* manager, int32_t slot, const void* bytes, int32_t n);
int32_t Http_ConnRead(HttpConnManager* manager, int32_t slot, uint8_t** inout, int32_t n,
                      int32_t mode);
int32_t Http_ConnConsume(HttpConnManager* manager, int32_t slot, int32_t n);
int32_t Http_ConnBuffered(HttpConnManager* manager, int32_t slot, const uint8_t** out,
                          int32_t* out_count, int* out_closed);
int32_t Http_ConnRequestSent(HttpConnManager* manager, int32_t slot);
int32_t Http_ConnResponseDone(HttpConnManager* manager, int32_t slot);
void Http_ConnRelease(HttpConnManager* manager, int32_t slot);
void Http_ConnSetKeepAlive(HttpConnManager* manager, int32_t slot, int on, int32_t timeout,
                           int32_t maximum);
int Http_ConnHasFlag(HttpConnManager* manager, int32_t slot, uint16_t bits);
uint32_t Http_ConnTunnelState(HttpConnManager* manager, int32_t slot);
int32_t Http_ConnPhase(HttpConnManager* manager, int32_t slot, int32_t* out_phase);
void Http_ConnPauseClock(HttpConnManager* manager, int32_t slot);
void Http_ConnResumeClock(HttpConnManager* manager, int32_t slot);
// The peer's chain of an SSL connection (the caller frees it), by the slot
// that uses it or by the connection itself; null for a plain connection.
CertList* Http_ConnSslInfo(HttpConnManager* manager, int32_t slot, HttpSslInfo* out);
CertList* Http_ConnSslInfo(HttpConnection* connection, HttpSslInfo* out);
int Http_ConnHoldsSsl(HttpConnManager* manager, int32_t slot, const void* ssl);
void Http_SetTransportOps(HttpConnManager* manager, const TransportOps* ops);
void Http_SetSslTransportOps(HttpConnManager* manager, const TransportOps* ops);

// An address the stack can connect to from a parsed literal: 0, or
// HTTP_ERR_CONNECT for an IPv6 literal (never its first four bytes).
struct HttpHostAddress;
int32_t Http_ConnAddressFromLiteral(const HttpHostAddress* literal, NetAddress* out);
