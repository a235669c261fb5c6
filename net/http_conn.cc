// Connection records, request slots and their queues, keep-alive, CONNECT
// tunnels, and the built-in transport tables.
#include "net/http_conn.h"

#include <cstddef>
#include <cstring>

#include "crypto/cert_list.h"
#include "crypto/ssl_conn.h"
#include "net/http_headers.h"
#include "port/clock.h"

namespace {

enum : int32_t {
  kIpv4Family = 4,
  // What Http_ConnService answers when no idle connection needs looking after.
  kIdleForever = 0x7FFFFFFF,
  kHostMax = 255,
};

// Http_ConnInit puts the manager itself into the context word of both built-in tables, which is
// what makes this cast valid.
HttpConnManager* ManagerOf(void* context) {
  return static_cast<HttpConnManager*>(context);
}

// A reset record has socket index -1, so the range test also turns calls on a closed connection
// into a null entry.
HttpSocketEntry* EntryOf(void* context, int32_t index) {
  if (index < 0 || index >= HTTP_CONN_COUNT) return nullptr;
  return &ManagerOf(context)->sockets[index];
}

// --- The built-in transport ---

int32_t OpenSocket(void* context, int32_t family, int32_t* out_index) {
  if (family != kIpv4Family) return -1;
  HttpConnManager* m = ManagerOf(context);
  for (int32_t i = 0; i < HTTP_CONN_COUNT; ++i) {
    // A socket of -1 marks a free entry; zero cannot, since it may be a real socket.
    if (m->sockets[i].socket != -1) continue;
    int32_t s = Port_TcpOpen();
    if (s < 0) return -1;
    // The index of this entry, not the socket, is what the connection record keeps and passes to
    // the other transport functions.
    m->sockets[i] = {s, nullptr};
    *out_index = i;
    return 0;
  }
  return -1;
}

int32_t ReleaseSocket(void* context, int32_t index) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e) return -1;
  // The SSL connection was given this socket, so it goes first, while the socket is still open.
  if (e->ssl) Ssl_FreeConnection(static_cast<SslHandle>(e->ssl));
  // The port's sockets close with a zero linger (a reset) unless the
  // orderly close step turned it off first.
  if (e->socket != -1) Port_SocketClose(e->socket);
  *e = {-1, nullptr};
  return 0;
}

int32_t StartConnect(void* context, int32_t index, const NetAddress* address, int32_t port) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  return Port_TcpConnect(e->socket, address, uint32_t(port) & 0xFFFF);
}

int32_t WaitConnected(void* context, int32_t index) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  int32_t r = Port_TcpConnectEnded(e->socket);
  // The port answers 1 for connected and 0 for still under way; callers here expect 0 for done and
  // -2 for try again.
  return r == 1 ? 0 : r == 0 ? -2 : -1;
}

int32_t ReceiveBytes(void* context, int32_t index, void* buffer, int32_t n) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  if (e->ssl) {
    int32_t r = Ssl_Read(static_cast<SslHandle>(e->ssl), buffer, n);
    // The end of an SSL stream is reported as 0, like the end of a plain one, so callers test a
    // single value for both.
    return r == SSL_ERR_CLOSED ? 0 : r;
  }
  return Port_SocketRecv(e->socket, buffer, n);
}

int32_t SendBytes(void* context, int32_t index, const void* bytes, int32_t n) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  if (e->ssl) return Ssl_Write(static_cast<SslHandle>(e->ssl), bytes, n);
  return Port_SocketSend(e->socket, bytes, n);
}

int32_t WaitReady(void* context, int32_t index, int32_t mode) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  if (!(mode & PORT_WAIT_BOTH)) return 0;
  // With HTTP_WAIT_NOW the socket is only polled; otherwise the call goes to the waiting function.
  // The mask keeps that extra bit from the port.
  if (mode & HTTP_WAIT_NOW) return Port_SocketPoll(e->socket, mode & PORT_WAIT_BOTH);
  return Port_SocketWait(e->socket, mode & PORT_WAIT_BOTH);
}

// Tells whether an unused connection can still serve: -3 means alive, HTTP_CONN_PROBE_CLOSED an
// orderly end by the peer, and -1 anything else.
int32_t Probe(void* context, int32_t index) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  if (e->ssl) {
    int32_t r = Ssl_ProbeIdle(static_cast<SslHandle>(e->ssl));
    if (r == 0 || r == SSL_ERR_AGAIN || r == SSL_ERR_SOCKET_PASS) return -3;
    return r == SSL_ERR_PROBE_CLOSED ? HTTP_CONN_PROBE_CLOSED : -1;
  }
  uint8_t byte;
  int32_t r = Port_SocketRecv(e->socket, &byte, 1);
  // Nothing to read: alive, to be probed again on the idle timer rather
  // than at once (which would spin the engine).
  if (r == PORT_SOCKET_WOULD_BLOCK || r == -3) return -3;
  // A byte that did arrive counts as dead too: nothing was asked for, and the byte would be taken
  // for the start of the next response.
  return r == 0 ? HTTP_CONN_PROBE_CLOSED : -1;
}

int32_t PrepareClose(void* context, int32_t index) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1) return -1;
  // Must come before sending ends, or the closing message could no longer leave.
  if (e->ssl) Ssl_Write(static_cast<SslHandle>(e->ssl), nullptr, 0);  // close_notify
  // An orderly close: the data already sent is delivered, then FIN.
  Port_TcpFinishSending(e->socket);
  return 0;
}

int32_t AttachSsl(void* context, int32_t index, uint32_t protocols, const char* host,
                  int32_t host_length, int32_t port) {
  HttpConnManager* m = ManagerOf(context);
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || e->socket == -1 || !m->ssl_context) return -1;
  if (host_length < 0 || host_length > kHostMax) return -1;
  // The host comes as pointer and length while the SSL layer takes a C string. The longest
  // accepted name, 255 bytes, fills the array together with its terminator.
  char name[kHostMax + 1];
  std::memcpy(name, host, size_t(host_length));
  name[host_length] = '\0';
  SslHandle ssl = Ssl_NewConnection(m->ssl_context, protocols, name, uintptr_t(port));
  if (!ssl) return HTTP_CONN_NO_MEMORY;
  Ssl_SetSocket(ssl, e->socket);
  e->ssl = ssl;
  return 0;
}

int32_t Handshake(void* context, int32_t index) {
  HttpSocketEntry* e = EntryOf(context, index);
  if (!e || !e->ssl) return -1;
  int32_t r = Ssl_RunHandshake(static_cast<SslHandle>(e->ssl));
  // Splits one closed result in two: when the status shows that the peer ended the connection, the
  // handshake failed; otherwise the connection was merely lost.
  if (r == SSL_ERR_CLOSED) {
    return (Ssl_GetStatus(static_cast<SslHandle>(e->ssl)) & SSL_ST_PEER_CLOSED)
               ? HTTP_ERR_SSL_HANDSHAKE
               : HTTP_ERR_CLOSED;
  }
  return r;
}

// The output is cleared before any test, so it is defined on failure as well. On success the chain
// belongs to the caller, who has to free it.
int32_t SslInfo(void* context, int32_t index, HttpSslInfo* out) {
  HttpSocketEntry* e = EntryOf(context, index);
  std::memset(out, 0, sizeof *out);
  if (!e || !e->ssl) return -1;
  SslHandle ssl = static_cast<SslHandle>(e->ssl);
  Ssl_GetProtocolVersion(ssl, out->version);
  Ssl_GetCipherSuite(ssl, &out->suite);
  // Already a copy: it goes to the caller as it is.
  CertList* chain = Ssl_GetPeerCertChain(ssl);
  for (int32_t i = 0; chain && i < X509_CertListCount(chain); ++i) {
    // The status bits of all certificates are joined, so a problem anywhere in the chain shows in
    // the one result.
    out->verify_status |= X509_GetEntryStatus(chain, i);
  }
  out->chain = chain;
  return 0;
}

// --- Records and slots ---

HttpSlot* SlotOf(HttpConnManager* m, int32_t slot) {
  // Each public function that takes a slot number comes through here, so a number out of range or
  // already released gives null instead of another request's state.
  if (slot < 0 || slot >= HTTP_SLOT_COUNT) return nullptr;
  HttpSlot* s = &m->slots[slot];
  return (s->slot_flags & HTTP_SLOT_IN_USE) ? s : nullptr;
}

// Also ends a pause: a new phase starts with its clock running.
void StartPhase(HttpSlot* s, uint16_t phase) {
  s->clock.phase = phase;
  s->clock.start = Port_GetEngineTicks();
  s->clock.paused = 0;
}

void StopPhase(HttpSlot* s) {
  s->clock.phase = HTTP_PHASE_NONE;
  s->clock.paused = 0;
}

void ResetSlot(HttpSlot* s) {
  std::memset(s, 0, sizeof *s);
  s->clock.phase = HTTP_PHASE_NONE;
}

void ResetRecord(HttpConnection* c) {
  // Reads the old host before clearing, so the record must hold a valid reference or null; raw
  // memory has to be zeroed first, as Http_ConnInit does.
  if (c->host) Str_AtomRelease(c->host);
  // Stops short of the buffer, whose bytes mean nothing while buffer_count is 0; clearing them on
  // each reset would be wasted work.
  std::memset(static_cast<void*>(c), 0, offsetof(HttpConnection, buffer));
  c->buffer_offset = c->buffer_count = 0;
  c->conn_flags = 0;
  c->users = 0;
  c->tunnel_state = HTTP_TUNNEL_UNDECIDED;
  c->pending_sends = c->pending_responses = 0;
  // Zero would name a real socket entry, and for the two keep-alive values it would be a real
  // limit, so -1 stands for none.
  c->socket_index = -1;
  c->keep_alive_timeout = -1;
  c->keep_alive_max = -1;
}

// Closes the record's socket: in order (prepare step, then release) or at
// once with a reset.
void CloseRecord(HttpConnManager* m, HttpConnection* c, bool orderly) {
  // A record that is not open is merely reset, so closing twice does no harm.
  if ((c->conn_flags & HTTP_CONN_OPEN) && c->ops) {
    // With HTTP_MGR_NO_SSL_SHUTDOWN an SSL connection skips the prepare step even when an orderly
    // close is asked for.
    bool skip = (c->conn_flags & HTTP_CONN_SSL) && (m->manager_flags & HTTP_MGR_NO_SSL_SHUTDOWN);
    if (orderly && !skip && c->ops->prepare_close)
      c->ops->prepare_close(c->ops->context, c->socket_index);
    c->ops->release_socket(c->ops->context, c->socket_index);
  }
  ResetRecord(c);
}

bool SameAddress(const NetAddress& a, const NetAddress& b) {
  return a.length == b.length && a.address == b.address;
}

bool Matches(const HttpConnection* c, const NetAddress* address, int32_t port, bool ssl,
             StrAtom host, int32_t host_port) {
  if (bool(c->conn_flags & HTTP_CONN_SSL) != ssl) return false;
  // An https connection carries one origin's secrets: it serves that host
  // and port only, whatever address another name shares with it.
  if (ssl) {
    // The atoms are compared as pointers, not by their text.
    if (c->host != host || c->host_port != host_port) return false;
    // The socket of a tunnel leads to the proxy, so its address says nothing about the origin;
    // host and port have settled the match.
    if (c->conn_flags & HTTP_CONN_TUNNEL) return true;
  }
  // A plain connection is matched by address and port alone, so two host names on one server can
  // share it.
  return SameAddress(c->address, *address) && c->port == port;
}

// The unsigned difference stays right when the tick counter wraps: idle since 0xFFFFFF00 and now
// 0x100 give 0x200, or 512 ticks. A negative timeout means none was set and the default applies; 0
// expires at once.
int32_t TimeLeft(const HttpConnection* c, uint32_t now) {
  int32_t lifetime = c->keep_alive_timeout >= 0 ? c->keep_alive_timeout : HTTP_IDLE_DEFAULT_MS;
  uint32_t idle = now - c->idle_since;
  return idle >= uint32_t(lifetime) ? 0 : int32_t(uint32_t(lifetime) - idle);
}

// Idle check of a kept-alive record without users: 0 alive, -4 expired, -9
// or -1 dead (marked closed).
int32_t IdleCheck(HttpConnection* c) {
  // Age is tested first, so an expired connection costs no probe.
  if (TimeLeft(c, Port_GetEngineTicks()) == 0) return HTTP_CONN_EXPIRED;
  int32_t r = c->ops->probe(c->ops->context, c->socket_index);
  // Only "nothing to read" counts as alive. A transport whose probe answers 0 would have its idle
  // connections closed.
  if (r == -2 || r == -3) return 0;
  c->conn_flags |= HTTP_CONN_PEER_CLOSED;
  return r == HTTP_CONN_PROBE_CLOSED ? r : -1;
}

void MarkLost(HttpConnManager* m, HttpConnection* c, HttpSlot* except) {
  for (HttpSlot& s : m->slots) {
    if (&s == except || s.connection != c || !(s.slot_flags & HTTP_SLOT_IN_USE)) continue;
    // Only requests still waiting for an earlier response are lost. One at position 0 is being
    // answered now, and one at -1 has its response already.
    if (s.receive_position > 0) s.slot_flags |= HTTP_SLOT_LOST;
  }
  // Without this flag no new request is attached, and the last release closes the connection.
  c->conn_flags &= uint16_t(~HTTP_CONN_KEEP_ALIVE);
}

int32_t OpenOn(HttpConnManager* m, HttpConnection* c, HttpSlot* s, const NetAddress* address,
               int32_t port, bool ssl, bool tunnel, StrAtom host, int32_t host_port) {
  ResetRecord(c);
  // Chosen by the final use: a tunnel to an https host takes the SSL table from the start, though
  // its SSL layer is attached only after the proxy's reply.
  c->ops = ssl ? &m->ssl_ops : &m->plain_ops;
  int32_t index = -1;
  if (c->ops->open_socket(c->ops->context, kIpv4Family, &index) != 0) {
    ResetRecord(c);
    return HTTP_ERR_NO_SOCKET;
  }
  c->socket_index = index;
  c->conn_flags = HTTP_CONN_OPEN | (ssl ? HTTP_CONN_SSL : 0) | (tunnel ? HTTP_CONN_TUNNEL : 0);
  c->address = *address;
  c->port = port;
  c->users = 1;
  // Counts this request in both queues, so the next one to join is given position 1.
  c->pending_sends = c->pending_responses = 1;
  s->connection = c;
  s->send_position = s->receive_position = 0;
  s->slot_flags &= ~uint32_t(HTTP_SLOT_SHARED);
  // The record holds its own reference, which ResetRecord gives back.
  c->host = host ? Str_AtomAddRef(host) : nullptr;
  c->host_port = host_port;
  int32_t r = c->ops->start_connect(c->ops->context, index, address, port);
  // -2 and -3 mean that the connect is under way, so only other values fail.
  if (r != 0 && r != -2 && r != -3) {
    CloseRecord(m, c, false);
    // The record has just been reset and may serve someone else; the slot must not keep pointing
    // at it.
    s->connection = nullptr;
    return HTTP_ERR_CONNECT;
  }
  StartPhase(s, HTTP_PHASE_CONNECT);
  return r == -3 ? -3 : 0;
}

}  // namespace

// Call it once before any other function, on a manager that holds nothing: it clears the memory
// without closing or releasing anything.
int Http_ConnInit(HttpConnManager* m) {
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->plain_ops = {m,         OpenSocket, ReleaseSocket, StartConnect, WaitConnected, ReceiveBytes,
                  SendBytes, WaitReady,  Probe,         PrepareClose, nullptr,       nullptr,
                  nullptr};
  // SSL connections use the same socket functions and add three of their own; the nulls in the
  // plain table are how Http_ConnAttachSsl and Http_ConnHandshake know to refuse.
  m->ssl_ops = m->plain_ops;
  m->ssl_ops.attach_ssl = AttachSsl;
  m->ssl_ops.handshake = Handshake;
  m->ssl_ops.ssl_info = SslInfo;
  for (HttpSocketEntry& e : m->sockets) e = {-1, nullptr};
  m->connection_count = HTTP_CONN_COUNT;
  // -1 sets no ceiling on the keep-alive times that servers ask for.
  m->keep_alive_ceiling = -1;
  for (HttpConnection& c : m->connections) ResetRecord(&c);
  for (HttpSlot& s : m->slots) ResetSlot(&s);
  m->manager_flags = HTTP_MGR_PAUSABLE_CLOCKS;
  return 1;
}

// Closes with a reset and clears all slots, so slot numbers still held by callers become invalid.
void Http_ConnCloseAll(HttpConnManager* m) {
  for (HttpConnection& c : m->connections) CloseRecord(m, &c, false);
  for (HttpSlot& s : m->slots) ResetSlot(&s);
}

void Http_ConnCloseIdle(HttpConnManager* m) {
  for (HttpConnection& c : m->connections) {
    if ((c.conn_flags & HTTP_CONN_OPEN) && (c.conn_flags & HTTP_CONN_KEEP_ALIVE) && c.users == 0) {
      CloseRecord(m, &c, true);
    }
  }
}

// Closes idle connections that have expired or died, and answers the time until it should run
// again.
int32_t Http_ConnService(HttpConnManager* m) {
  int32_t next = kIdleForever;
  uint32_t now = Port_GetEngineTicks();
  for (int32_t i = 0; i < m->connection_count; ++i) {
    HttpConnection* c = &m->connections[i];
    if (!(c->conn_flags & HTTP_CONN_OPEN) || !(c->conn_flags & HTTP_CONN_KEEP_ALIVE) ||
        c->users != 0) {
      continue;
    }
    if (IdleCheck(c) != 0) {
      CloseRecord(m, c, true);
      continue;
    }
    int32_t left = TimeLeft(c, now);
    // The cap brings the next probe forward, so a connection the server has closed is noticed
    // before its own lifetime runs out.
    if (left > HTTP_IDLE_POLL_MS) left = HTTP_IDLE_POLL_MS;
    if (left < next) next = left;
  }
  return next;
}

int32_t Http_ConnTakeSlot(HttpConnManager* m) {
  for (int32_t i = 0; i < HTTP_SLOT_COUNT; ++i) {
    if (m->slots[i].slot_flags & HTTP_SLOT_IN_USE) continue;
    // Clears what the last request left behind before the slot is marked as used.
    ResetSlot(&m->slots[i]);
    m->slots[i].slot_flags = HTTP_SLOT_IN_USE;
    return i;
  }
  return HTTP_CONN_WAIT_TURN;
}

int32_t Http_ConnAddressFromLiteral(const HttpHostAddress* literal, NetAddress* out) {
  // Only family 4 is handled; the four address bytes are copied in the order given.
  if (!literal || literal->family != 4) return HTTP_ERR_CONNECT;
  out->length = 4;
  std::memcpy(&out->address, literal->bytes, 4);
  return 0;
}

// Finds or opens a connection for the slot. 0 means it is attached and either connected already or
// connecting, HTTP_CONN_WAIT_TURN that it is queued behind others, and HTTP_CONN_AGAIN that all
// records are busy. The slot's old connection is overwritten without being released, so attach a
// slot only once between taking and releasing it.
int32_t Http_ConnAttach(HttpConnManager* m, int32_t slot, const NetAddress* address, int32_t port,
                        int pipelining, int ssl, int tunnel, StrAtom host, int32_t host_port) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !address) return HTTP_CONN_ERROR;
  if (address->length != 4) return HTTP_ERR_CONNECT;  // IPv4 only
  int32_t count = m->connection_count;
  HttpConnection* chosen = nullptr;
  // 1. An idle kept-alive match; dead or expired records are closed.
  for (int32_t i = 0; i < count; ++i) {
    HttpConnection* c = &m->connections[i];
    if (!(c->conn_flags & HTTP_CONN_OPEN) || !(c->conn_flags & HTTP_CONN_KEEP_ALIVE)) continue;
    // Checked even where the record would not match, because closing a dead one frees it for step
    // 2. For the same reason the loop goes on after a match is found.
    if (c->users == 0 && IdleCheck(c) != 0) {
      CloseRecord(m, c, true);
      continue;
    }
    if (!chosen && c->users == 0 && Matches(c, address, port, ssl, host, host_port)) chosen = c;
  }
  // 2. A free record.
  if (!chosen) {
    for (int32_t i = 0; i < count; ++i) {
      HttpConnection* c = &m->connections[i];
      if (!(c->conn_flags & HTTP_CONN_OPEN) && c->users == 0) {
        return OpenOn(m, c, s, address, port, ssl, tunnel, host, host_port);
      }
    }
  }
  // 3. A busy kept-alive match to queue on.
  HttpConnection* candidate = nullptr;
  if (!chosen) {
    for (int32_t i = 0; i < count; ++i) {
      HttpConnection* c = &m->connections[i];
      if (!(c->conn_flags & HTTP_CONN_KEEP_ALIVE) ||
          !Matches(c, address, port, ssl, host, host_port)) {
        continue;
      }
      // Stops one short of the server's limit: with a maximum of 5, a connection with 3 users
      // takes a fourth, and one with 4 is passed over.
      if (c->keep_alive_max >= 0 && c->users >= c->keep_alive_max - 1) continue;
      if (c->users == 0) {
        chosen = c;
        break;
      }
      // Only a connection already used for pipelining takes more requests, never one in exclusive
      // use. Among several the one with the fewest users wins.
      if (pipelining && (c->conn_flags & HTTP_CONN_SHARED) && c->users < HTTP_SLOT_COUNT &&
          (!candidate || c->users < candidate->users)) {
        candidate = c;
      }
    }
  }
  // 4. Evict an idle connection to another server.
  if (!chosen && !candidate) {
    for (int32_t i = 0; i < count; ++i) {
      HttpConnection* c = &m->connections[i];
      // Still alive, since step 1 closed the dead ones, but a new request is worth more than a
      // connection kept in reserve.
      if ((c->conn_flags & HTTP_CONN_KEEP_ALIVE) && c->users == 0) {
        CloseRecord(m, c, true);
        return OpenOn(m, c, s, address, port, ssl, tunnel, host, host_port);
      }
    }
    return HTTP_CONN_AGAIN;
  }
  if (chosen && !pipelining) {
    // 6. Exclusive use.
    chosen->users = 1;
    chosen->pending_sends = chosen->pending_responses = 1;
    // Keeps later requests from queueing on this connection in step 3.
    chosen->conn_flags &= uint16_t(~HTTP_CONN_SHARED);
    s->connection = chosen;
    s->slot_flags &= ~uint32_t(HTTP_SLOT_SHARED);
    s->send_position = s->receive_position = 0;
    return 0;
  }
  // 7. Queue behind the requests on it.
  HttpConnection* c = chosen ? chosen : candidate;
  c->conn_flags |= HTTP_CONN_SHARED;
  s->connection = c;
  s->slot_flags |= HTTP_SLOT_SHARED;
  // The position is the number of requests ahead. On an idle connection both counts are 0, so the
  // first request gets position 0 and may send; the next one finds 1 and waits. Sending and
  // receiving are counted apart, so a request can send while an earlier response is still coming
  // in.
  s->send_position = int16_t(c->pending_sends);
  s->receive_position = int16_t(c->pending_responses);
  c->pending_sends++;
  c->pending_responses++;
  c->users++;
  return c->users == 1 ? 0 : HTTP_CONN_WAIT_TURN;
}

// To be called until it answers 0. Results that mean "not yet" are passed on and leave the connect
// clock running; only success stops it.
int32_t Http_ConnWaitConnected(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  HttpConnection* c = s->connection;
  if (!c) return HTTP_CONN_ERROR;
  int32_t r = c->ops->wait_connected(c->ops->context, c->socket_index);
  if (r == 0) {
    StopPhase(s);
    return 0;
  }
  return r == -1 ? HTTP_ERR_CONNECT : r;
}

// The setup order is connect, this call, the tunnel reply where a tunnel is used, then attaching
// SSL and the handshake. A direct connection must come through here too: this is where its state
// becomes HTTP_TUNNEL_READY, without which SSL cannot be attached.
int32_t Http_ConnSendTunnel(HttpConnManager* m, int32_t slot, const char* text, int32_t length) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  HttpConnection* c = s->connection;
  if (c->tunnel_state == HTTP_TUNNEL_SSL_DONE ||
      (c->tunnel_state == HTTP_TUNNEL_READY && !(c->conn_flags & HTTP_CONN_SSL))) {
    return 0;  // a reused connection
  }
  if (c->tunnel_state == HTTP_TUNNEL_UNDECIDED) {
    if (!(c->conn_flags & HTTP_CONN_TUNNEL)) {
      c->tunnel_state = HTTP_TUNNEL_READY;
      return 0;
    }
    c->tunnel_state = HTTP_TUNNEL_SENDING;
    // While sending, offset and count measure progress in the caller's text; the buffer itself is
    // not used.
    c->buffer_offset = 0;
    c->buffer_count = length;
  }
  if (c->tunnel_state != HTTP_TUNNEL_SENDING) return HTTP_CONN_ERROR;
  // Each repeated call must pass the same text. After 60 of 100 bytes offset is 60 and count 40,
  // and their sum must still equal the length.
  if (c->buffer_offset + c->buffer_count != length) return HTTP_CONN_ERROR;
  if (s->clock.phase != HTTP_PHASE_SEND) StartPhase(s, HTTP_PHASE_SEND);
  while (c->buffer_count > 0) {
    int32_t r = c->ops->send_bytes(c->ops->context, c->socket_index, text + c->buffer_offset,
                                   c->buffer_count);
    if (r == -2 || r == -3) return r;
    if (r < 0) return HTTP_ERR_SEND;
    c->buffer_offset += r;
    c->buffer_count -= r;
  }
  // Gives both fields back to the buffer, which now collects the reply.
  c->buffer_offset = c->buffer_count = 0;
  c->tunnel_state = HTTP_TUNNEL_WAITING;
  return 0;
}

// To be called until it stops answering "not yet". The buffer gathers the reply over several
// reads; 0 means the tunnel stands, and the reply is handed out only when the proxy sent something
// other than 200.
int32_t Http_ConnReadTunnelReply(HttpConnManager* m, int32_t slot, const char** out_reply,
                                 int32_t* out_length) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  HttpConnection* c = s->connection;
  *out_reply = nullptr;
  *out_length = 0;
  if (c->tunnel_state == HTTP_TUNNEL_SSL_DONE) return 0;
  if (c->tunnel_state != HTTP_TUNNEL_WAITING) return HTTP_ERR_TUNNEL_REPLY;
  int32_t end = c->buffer_offset + c->buffer_count;
  // A reply head that fills the whole buffer without ending is given up.
  if (end >= HTTP_CONN_BUFFER) return HTTP_ERR_TUNNEL_REPLY;
  if (s->clock.phase != HTTP_PHASE_RECEIVE) StartPhase(s, HTTP_PHASE_RECEIVE);
  int32_t r = c->ops->receive_bytes(c->ops->context, c->socket_index, c->buffer + end,
                                    HTTP_CONN_BUFFER - end);
  if (r == -2 || r == -3) return r;
  if (r <= 0) {
    c->conn_flags |= HTTP_CONN_PEER_CLOSED;
    return HTTP_ERR_CLOSED;
  }
  c->buffer_count += r;
  // Each arrival restarts the clock, so the limit applies to the gap between reads and not to the
  // whole reply.
  StartPhase(s, HTTP_PHASE_RECEIVE);
  const char* head = reinterpret_cast<const char*>(c->buffer + c->buffer_offset);
  int32_t n = c->buffer_count;
  int32_t head_end = -1;
  // Searches from the start on each call, because the end mark may be split between two reads. Two
  // bare CRs or two bare LFs end the head as well.
  for (int32_t i = 0; i < n && head_end < 0; ++i) {
    if (i + 3 < n && std::memcmp(head + i, "\r\n\r\n", 4) == 0)
      head_end = i + 4;
    else if (i + 1 < n &&
             (std::memcmp(head + i, "\r\r", 2) == 0 || std::memcmp(head + i, "\n\n", 2) == 0))
      head_end = i + 2;
  }
  if (head_end < 0) return HTTP_CONN_AGAIN;
  // A head with a NUL byte is nonsense, and its text would end at the NUL.
  if (std::memchr(head, 0, size_t(head_end)) != nullptr) {
    c->conn_flags &= uint16_t(~HTTP_CONN_KEEP_ALIVE);
    c->conn_flags |= HTTP_CONN_TUNNEL_REFUSED;
    return HTTP_ERR_TUNNEL_REPLY;
  }
  *out_reply = head;
  *out_length = head_end;
  int32_t line_end = 0;
  while (line_end < head_end && head[line_end] != '\r' && head[line_end] != '\n') ++line_end;
  // In "HTTP/1.1 200 OK" the first space is at 8 and the code starts at 9; further spaces are
  // skipped. Fewer than three characters after them make the reply unusable.
  const char* space = static_cast<const char*>(std::memchr(head, ' ', size_t(line_end)));
  const char* code = space ? space : head + line_end;
  while (code < head + line_end && *code == ' ') ++code;
  bool ok = space && head + line_end - code >= 3;
  if (ok && std::memcmp(code, "200", 3) == 0) {
    // Empties the buffer along with anything that followed the head, so the proxy's bytes cannot
    // be read as the origin's.
    c->buffer_offset = c->buffer_count = 0;
    c->tunnel_state = HTTP_TUNNEL_READY;
    StopPhase(s);
    *out_reply = nullptr;
    *out_length = 0;
    return 0;
  }
  // Any other answer ends this connection: the reply is the proxy's, never
  // the origin's response. Its head stays readable (pointer and length) until
  // the slot is released, so that a 407 can be answered with credentials.
  c->conn_flags &= uint16_t(~HTTP_CONN_KEEP_ALIVE);
  if (ok && std::memcmp(code, "407", 3) == 0) {
    c->conn_flags |= HTTP_CONN_PROXY_AUTH;
    return HTTP_TUNNEL_PROXY_AUTH;
  }
  c->conn_flags |= HTTP_CONN_TUNNEL_REFUSED;
  return HTTP_ERR_TUNNEL_REPLY;
}

// Allowed only once the tunnel state is ready; on a connection that has finished its handshake it
// answers 0 at once.
int32_t Http_ConnAttachSsl(HttpConnManager* m, int32_t slot, uint32_t protocols) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  HttpConnection* c = s->connection;
  if (c->tunnel_state == HTTP_TUNNEL_SSL_DONE) return 0;
  if (!c->ops->attach_ssl || c->tunnel_state != HTTP_TUNNEL_READY) return HTTP_CONN_ERROR;
  // The name is that of the origin host, also behind a proxy, since the SSL session runs through
  // the tunnel to the origin.
  int32_t r = c->ops->attach_ssl(c->ops->context, c->socket_index, protocols, Str_AtomText(c->host),
                                 Str_AtomLength(c->host), c->host_port);
  if (r != 0) {
    // Closes the connection on any failure. The slot stays taken but without a connection, and
    // must still be released.
    CloseRecord(m, c, false);
    s->connection = nullptr;
    return HTTP_CONN_NO_MEMORY;
  }
  return 0;
}

// To be called again while it answers -2 or -3. SSL errors are turned into the HTTP codes, and a
// failure leaves the connection to be closed by the release.
int32_t Http_ConnHandshake(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  HttpConnection* c = s->connection;
  if (c->tunnel_state == HTTP_TUNNEL_SSL_DONE) return 0;
  if (!c->ops->handshake) return HTTP_CONN_ERROR;
  int32_t r = c->ops->handshake(c->ops->context, c->socket_index);
  switch (r) {
    case 0:
      // The state outlives the request: the next one to reuse this connection passes the tunnel,
      // SSL and handshake steps with 0.
      c->tunnel_state = HTTP_TUNNEL_SSL_DONE;
      return 0;
    case -2:
    case -3:
    case HTTP_ERR_CLOSED:
    case HTTP_ERR_SSL_HANDSHAKE:
      return r;
    case SSL_ERR_TLS_REFUSED:
      return HTTP_ERR_SSL_VERSION;
    case SSL_ERR_SEND:
      return HTTP_ERR_SEND;
    case SSL_ERR_RECV:
    case SSL_ERR_CLOSED:
      return HTTP_ERR_CLOSED;
    default:
      return HTTP_ERR_SSL_HANDSHAKE;
  }
}

// May take fewer bytes than offered; the caller sends the rest with further calls and then reports
// the end through Http_ConnRequestSent.
int32_t Http_ConnSend(HttpConnManager* m, int32_t slot, const void* bytes, int32_t n) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  if (s->connection->conn_flags & (HTTP_CONN_PROXY_AUTH | HTTP_CONN_TUNNEL_REFUSED)) {
    return HTTP_ERR_TUNNEL_REPLY;  // the proxy's reply is no response of the origin
  }
  if (s->send_position != 0) return HTTP_CONN_WAIT_TURN;
  HttpConnection* c = s->connection;
  if (s->slot_flags & HTTP_SLOT_SHARED) {
    // First send behind others: drain what an idle connection may hold,
    // and find out whether the server closed it meanwhile. Only what has
    // already arrived counts: a live idle connection has nothing to read,
    // and waiting for bytes that will not come would delay every request.
    while (c->ops->wait_ready(c->ops->context, c->socket_index, int32_t{PORT_WAIT_READ} | HTTP_WAIT_NOW) &
           PORT_WAIT_READ) {
      // The readable bytes belong to the response of a request ahead, so they must stay where they
      // are.
      if (s->receive_position > 0) return HTTP_CONN_WAIT_TURN;
      int32_t end = c->buffer_offset + c->buffer_count;
      if (end >= HTTP_CONN_BUFFER) {
        c->buffer_offset = c->buffer_count = end = 0;
      }
      int32_t r = c->ops->receive_bytes(c->ops->context, c->socket_index, c->buffer + end,
                                        HTTP_CONN_BUFFER - end);
      if (r == 0) {
        c->conn_flags |= HTTP_CONN_PEER_CLOSED;
        // This request leaves both queues here, and those waiting behind it are marked lost with
        // it.
        c->pending_sends--;
        c->pending_responses--;
        MarkLost(m, c, s);
        s->slot_flags |= HTTP_SLOT_LOST;
        return HTTP_CONN_LOST;
      }
      // Nothing more to drain, or an error that the send below will meet again.
      if (r < 0) break;
      // Bytes that came before this request was sent cannot be its response.
      c->buffer_offset = c->buffer_count = 0;  // dropped
    }
  }
  int32_t r = c->ops->send_bytes(c->ops->context, c->socket_index, bytes, n);
  // Cleared after the first try whatever its result, so the drain runs once and cannot eat the
  // start of the response.
  s->slot_flags &= ~uint32_t(HTTP_SLOT_SHARED);
  if (r >= 0) {
    // Starts only once, so the send limit covers the whole request and not its single pieces.
    if (s->clock.phase != HTTP_PHASE_SEND) StartPhase(s, HTTP_PHASE_SEND);
    return r;
  }
  if (r == -2 || r == -3) return r;
  if (c->conn_flags & HTTP_CONN_SSL) return r == SSL_ERR_SEND ? HTTP_ERR_SEND : HTTP_ERR_SSL_SEND;
  return HTTP_ERR_SEND;
}

// With HTTP_READ_COPY, inout gives the caller's buffer and the bytes are consumed. Without it,
// inout receives a pointer into the connection's buffer, nothing is consumed until
// Http_ConnConsume, and the pointer holds only until the next read or consume, as either may move
// the bytes.
int32_t Http_ConnRead(HttpConnManager* m, int32_t slot, uint8_t** inout, int32_t n, int32_t mode) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  if (s->connection->conn_flags & (HTTP_CONN_PROXY_AUTH | HTTP_CONN_TUNNEL_REFUSED)) {
    return HTTP_ERR_TUNNEL_REPLY;  // the proxy's reply is no response of the origin
  }
  // Responses come in the order of the requests, so only the request at the head of the queue may
  // read.
  if (s->receive_position != 0) return HTTP_CONN_WAIT_TURN;
  if (n < 1) return 0;
  HttpConnection* c = s->connection;
  // Bytes that came in with an earlier read go first, or the response would be delivered out of
  // order.
  if (c->buffer_count > 0 && !(mode & HTTP_READ_SOCKET)) {
    int32_t k = c->buffer_count < n ? c->buffer_count : n;
    if (mode & HTTP_READ_COPY) {
      std::memcpy(*inout, c->buffer + c->buffer_offset, size_t(k));
      Http_ConnConsume(m, slot, k);
    } else {
      *inout = c->buffer + c->buffer_offset;
    }
    return k;
  }
  // Once the end was seen the socket is left alone. Without copying, what is still buffered is
  // shown, and 0 means that nothing is left.
  if (c->conn_flags & HTTP_CONN_PEER_CLOSED) {
    if (!(mode & HTTP_READ_COPY)) *inout = c->buffer + c->buffer_offset;
    return c->buffer_count < n ? c->buffer_count : n;
  }
  int32_t r;
  if (mode & HTTP_READ_COPY) {
    r = c->ops->receive_bytes(c->ops->context, c->socket_index, *inout, n);
  } else {
    if (c->buffer_offset + c->buffer_count >= HTTP_CONN_BUFFER) {
      // Moves the unread bytes to the front to make room behind them.
      std::memmove(c->buffer, c->buffer + c->buffer_offset, size_t(c->buffer_count));
      c->buffer_offset = 0;
    }
    int32_t end = c->buffer_offset + c->buffer_count;
    r = c->ops->receive_bytes(c->ops->context, c->socket_index, c->buffer + end,
                              HTTP_CONN_BUFFER - end);
    if (r > 0) c->buffer_count += r;
    *inout = c->buffer + c->buffer_offset;
  }
  if (r == -2 || r == -3) return r;
  if (r < 0) {
    if (c->conn_flags & HTTP_CONN_SSL)
      return r == SSL_ERR_RECV ? HTTP_ERR_CLOSED : HTTP_ERR_SSL_RECEIVE;
    return HTTP_ERR_CLOSED;
  }
  if (r == 0) c->conn_flags |= HTTP_CONN_PEER_CLOSED;
  StartPhase(s, HTTP_PHASE_RECEIVE);
  if (mode & HTTP_READ_COPY) return r;
  // The buffer may hold more than n; the rest is found by the next call.
  return c->buffer_count < n ? c->buffer_count : n;
}

int32_t Http_ConnConsume(HttpConnManager* m, int32_t slot, int32_t n) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection || s->receive_position != 0) return HTTP_CONN_ERROR;
  HttpConnection* c = s->connection;
  // A negative or too large count takes everything buffered.
  if (n < 0 || n > c->buffer_count) n = c->buffer_count;
  c->buffer_offset += n;
  c->buffer_count -= n;
  if (c->buffer_count == 0) {
    c->buffer_offset = 0;
  } else if (c->buffer_offset > HTTP_CONN_COMPACT_AT) {
    // Moving only beyond this threshold spares a copy on each small step; an emptied buffer is
    // rewound for free.
    std::memmove(c->buffer, c->buffer + c->buffer_offset, size_t(c->buffer_count));
    c->buffer_offset = 0;
  }
  return 0;
}

// Shows the buffered bytes without reading the socket, consuming anything or testing whose turn it
// is.
int32_t Http_ConnBuffered(HttpConnManager* m, int32_t slot, const uint8_t** out, int32_t* out_count,
                          int* out_closed) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  HttpConnection* c = s->connection;
  *out = c->buffer + c->buffer_offset;
  *out_count = c->buffer_count;
  *out_closed = (c->conn_flags & HTTP_CONN_PEER_CLOSED) != 0;
  return 0;
}

// Moves the send queue up by one. With positions 0, 1 and 2 the sender becomes -1 and the others 0
// and 1, so the next request may go out before this one's response has arrived.
int32_t Http_ConnRequestSent(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  if (s->slot_flags & HTTP_SLOT_LOST) return HTTP_CONN_LOST;
  HttpConnection* c = s->connection;
  if (c->pending_sends > 0) c->pending_sends--;
  for (HttpSlot& other : m->slots) {
    if (other.connection == c && (other.slot_flags & HTTP_SLOT_IN_USE) && other.send_position > 0) {
      other.send_position--;
    }
  }
  // -1 means done; Http_ConnRelease needs it in both positions to call the exchange complete.
  s->send_position = -1;
  return 0;
}

// The same step for the receive queue: the next slot reaches position 0 and may read. Call it only
// after the response has been consumed completely, as whatever is left counts as the next slot's.
int32_t Http_ConnResponseDone(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return HTTP_CONN_ERROR;
  HttpConnection* c = s->connection;
  if (c->pending_responses > 0) c->pending_responses--;
  for (HttpSlot& other : m->slots) {
    if (other.connection == c && (other.slot_flags & HTTP_SLOT_IN_USE) &&
        other.receive_position > 0) {
      other.receive_position--;
    }
  }
  s->receive_position = -1;
  StopPhase(s);
  return 0;
}

// Gives up the slot in any state. What becomes of the connection depends on whether others use it
// and how far this request got: not begun, complete or broken off.
void Http_ConnRelease(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s) return;
  HttpConnection* c = s->connection;
  if (!c) {
    ResetSlot(s);
    return;
  }
  c->users--;
  bool finished = s->send_position == -1 && s->receive_position == -1;
  if (c->users <= 0) {
    c->users = 0;
    // Reuse needs both: a server that agreed to keep the connection, and an exchange that ended
    // cleanly. After an abort the rest of the response would be read as the next one.
    if (!(c->conn_flags & HTTP_CONN_KEEP_ALIVE) || !finished) {
      // Closed in order after a completed exchange; reset when aborted.
      CloseRecord(m, c, finished);
      ResetSlot(s);
      return;
    }
    // The idle lifetime counts from here.
    c->idle_since = Port_GetEngineTicks();
    c->buffer_offset = c->buffer_count = 0;
    c->conn_flags &= uint16_t(~HTTP_CONN_SHARED);
    ResetSlot(s);
    return;
  }
  // Nothing was sent yet, so the request can leave the queue unnoticed. With three requests at 0,
  // 1 and 2, releasing the middle one moves the last from 2 to 1 in both queues.
  if (s->send_position > 0 && s->receive_position > 0) {
    for (HttpSlot& other : m->slots) {
      if (&other == s || other.connection != c || !(other.slot_flags & HTTP_SLOT_IN_USE)) continue;
      if (other.send_position > s->send_position) other.send_position--;
      if (other.receive_position > s->receive_position) other.receive_position--;
    }
    c->pending_sends--;
    c->pending_responses--;
    ResetSlot(s);
    return;
  }
  if (finished) {
    ResetSlot(s);
    return;
  }
  // Aborted while sending or reading: those behind cannot be trusted.
  MarkLost(m, c, s);
  // A position of -1 was already counted off by Http_ConnRequestSent or Http_ConnResponseDone and
  // must not be counted twice.
  if (s->send_position != -1 && c->pending_sends > 0) c->pending_sends--;
  if (s->receive_position != -1 && c->pending_responses > 0) c->pending_responses--;
  ResetSlot(s);
}

// A new connection is not kept alive until this is called with on set. Times are in milliseconds,
// and a negative one means that the server named none.
void Http_ConnSetKeepAlive(HttpConnManager* m, int32_t slot, int on, int32_t timeout,
                           int32_t maximum) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection) return;
  HttpConnection* c = s->connection;
  if (!on) {
    c->conn_flags &= uint16_t(~HTTP_CONN_KEEP_ALIVE);
    // The server will close after this response, so requests queued behind it get no answer here.
    MarkLost(m, c, s);
    return;
  }
  c->conn_flags |= HTTP_CONN_KEEP_ALIVE;
  int32_t ceiling = m->keep_alive_ceiling;
  if (timeout < 0) {
    timeout = ceiling;
  } else if (ceiling >= 1 && ceiling < timeout) {
    timeout = ceiling;
  }
  c->keep_alive_timeout = timeout;
  c->keep_alive_max = maximum;
}

// True when at least one of the given bits is set.
int Http_ConnHasFlag(HttpConnManager* m, int32_t slot, uint16_t bits) {
  HttpSlot* s = SlotOf(m, slot);
  return s && s->connection && (s->connection->conn_flags & bits) != 0;
}

uint32_t Http_ConnTunnelState(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  return s && s->connection ? s->connection->tunnel_state : 0;
}

// Answers the ticks spent in the current phase, or -1 without one, when out_phase is left unset.
int32_t Http_ConnPhase(HttpConnManager* m, int32_t slot, int32_t* out_phase) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || s->clock.phase == HTTP_PHASE_NONE) return -1;
  *out_phase = s->clock.phase;
  // During a pause the time is taken at the moment it began, so the answer stands still.
  uint32_t now = s->clock.paused ? s->clock.pause_start : Port_GetEngineTicks();
  int32_t elapsed = int32_t(now - s->clock.start);
  // A negative difference means more than 31 bits of ticks; it is reported as the largest value,
  // so any time limit counts as passed.
  return elapsed < 0 ? 0x7FFFFFFF : elapsed;
}

void Http_ConnPauseClock(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  // A second pause is ignored; it would move pause_start and lose the time already paused.
  if (!s || !(m->manager_flags & HTTP_MGR_PAUSABLE_CLOCKS) || s->clock.paused) return;
  s->clock.paused = 1;
  s->clock.pause_start = Port_GetEngineTicks();
}

void Http_ConnResumeClock(HttpConnManager* m, int32_t slot) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !(m->manager_flags & HTTP_MGR_PAUSABLE_CLOCKS) || !s->clock.paused) return;
  // Shifts the start by the length of the pause: started at 1000, paused at 4000 and resumed at
  // 9000 gives a start of 6000, so at 9500 the phase has lasted 3500.
  s->clock.start += Port_GetEngineTicks() - s->clock.pause_start;
  s->clock.paused = 0;
}

CertList* Http_ConnSslInfo(HttpConnManager* m, int32_t slot, HttpSslInfo* out) {
  HttpSlot* s = SlotOf(m, slot);
  std::memset(out, 0, sizeof *out);
  return s ? Http_ConnSslInfo(s->connection, out) : nullptr;
}

// Serves a connection record that is no longer reached through a slot. The chain it answers is the
// one in out, a single object to be freed once.
CertList* Http_ConnSslInfo(HttpConnection* c, HttpSslInfo* out) {
  std::memset(out, 0, sizeof *out);
  if (!c || !(c->conn_flags & HTTP_CONN_SSL)) return nullptr;
  if (!c->ops->ssl_info || c->ops->ssl_info(c->ops->context, c->socket_index, out) != 0) {
    return nullptr;
  }
  return out->chain;
}

int Http_ConnHoldsSsl(HttpConnManager* m, int32_t slot, const void* ssl) {
  HttpSlot* s = SlotOf(m, slot);
  if (!s || !s->connection || !ssl) return 0;
  HttpConnection* c = s->connection;
  if (!(c->conn_flags & HTTP_CONN_OPEN) || !(c->conn_flags & HTTP_CONN_SSL)) return 0;
  if (c->socket_index < 0 || c->socket_index >= HTTP_CONN_COUNT) return 0;
  // Only the address is compared and ssl is never read, so a pointer to something already freed
  // may be passed. The lookup goes through the built-in socket table.
  return m->sockets[c->socket_index].ssl == ssl;
}

// Records point at this table and do not copy it, so a change reaches open connections too, with
// socket indexes from the old functions. Set it before any connection is opened.
void Http_SetTransportOps(HttpConnManager* m, const TransportOps* ops) {
  m->plain_ops = *ops;
  // A plain connection must never offer the SSL steps, whatever the given table holds.
  m->plain_ops.attach_ssl = nullptr;
  m->plain_ops.handshake = nullptr;
  m->plain_ops.ssl_info = nullptr;
}

// Taken whole, including its own context. It needs attach_ssl and handshake, or the SSL setup
// steps answer HTTP_CONN_ERROR.
void Http_SetSslTransportOps(HttpConnManager* m, const TransportOps* ops) {
  m->ssl_ops = *ops;
}
