// Sockets for the engine's network stack: IPv4 stream and datagram sockets
// that never block, polls, and the socket waits of the message loop: a
// socket that answers "would block" on the thread of the wake hook is
// watched by that thread's message loop, which sleeps until it is ready and
// then calls the hook (the engine's host wakes its pump there).
//
// Does not: speak IPv6, resolve names (port/dns.h), retry, or wait longer
// than 100 ms in a poll. The only state is the wake hook and a tally per
// thread of what its sockets did.
//
// A socket is the system's descriptor in a signed 32-bit word; -1 is none.
// Connect, receive and send answer a count (0 or more), -2 when the
// operation would block and is to be retried later, or -1 for any other
// failure. Sending never raises a signal on a closed connection.
#pragma once

#include <cstdint>

// An IPv4 address as the engine keeps it.
struct NetAddress {
  uint32_t length;   // address bytes: 4; written by receives, not read by sends
  uint32_t address;  // IPv4 address in network byte order
};

enum : int32_t { PORT_SOCKET_WOULD_BLOCK = -2, PORT_SOCKET_ERROR = -1 };

// Poll kinds and results.
enum : int32_t { PORT_WAIT_READ = 1, PORT_WAIT_WRITE = 2, PORT_WAIT_BOTH = 3 };

// A non-blocking stream socket whose close resets the connection at once
// (linger 0), with 64 KiB send and receive buffers; -1 on failure.
int32_t Port_TcpOpen();
// Starts a connect to address:port (port in the low 16 bits, host order):
// 0 connected, -2 under way, -1 failed.
int32_t Port_TcpConnect(int32_t socket, const NetAddress* address, uint32_t port);
// Waits up to 100 ms for a started connect: 1 connected, 0 not yet, -1 the
// connect failed (refused, unreachable) or the socket is bad.
int32_t Port_TcpWaitConnected(int32_t socket);
// The same without waiting: "not yet" watches the socket (the message loop
// waits for it).
int32_t Port_TcpConnectEnded(int32_t socket);
// Waits up to 100 ms for the socket to become readable (kind 1), writable
// (2) or either (any other kind): 1 readable, 2 writable, 3 both, 0 time-out,
// -1 error. End of stream and a pending error count as readable.
int32_t Port_SocketWait(int32_t socket, int32_t kind);
int32_t Port_SocketWaitAny(int32_t socket, int32_t kind);  // the same
// The same readiness as it stands now, without waiting.
int32_t Port_SocketPoll(int32_t socket, int32_t kind);
// Bytes received (0: the peer closed the connection) or sent; -2, -1.
int32_t Port_SocketRecv(int32_t socket, void* buffer, int32_t count);
int32_t Port_SocketSend(int32_t socket, const void* buffer, int32_t count);
int32_t Port_SocketClose(int32_t socket);          // the system's close result
int32_t Port_SocketShutdownClose(int32_t socket);  // shuts down both ways, closes; 0
// An orderly end of sending: what was sent is delivered, then FIN, and the
// later close no longer resets the connection. 0, or -1.
int32_t Port_TcpFinishSending(int32_t socket);

// A non-blocking datagram socket bound to any address with a port the
// system picks; -1 on failure.
int32_t Port_UdpOpen();
int32_t Port_UdpSendTo(int32_t socket, const void* buffer, int32_t count, const NetAddress* address,
                       uint32_t port);
// The sender's address and port (host order) go where asked.
int32_t Port_UdpRecvFrom(int32_t socket, void* buffer, int32_t count, NetAddress* out_address,
                         uint32_t* out_port);

// The socket waits. The hook runs on the thread that set it, from its
// message loop, once a socket that would have blocked there is ready; null
// stops the watching. Closing a socket forgets its watch.
using PortSocketWakeFn = void (*)(void* context);
void Port_SetSocketWake(PortSocketWakeFn wake, void* context);
// A descriptor the engine waits on as on a socket that would block (a name
// lookup's, readable once its answer is in): counted as an operation that
// would block, and watched for reading by the hook's thread.
void Port_WatchLikeSocket(int32_t fd);

// What the calling thread's sockets did so far: operations that moved bytes
// or ended something (data, end of stream, a failure, a finished connect),
// and operations that would have blocked. Two tallies around a step of a
// load tell a load that waits for its peer from one that moves.
struct PortSocketTally {
  uint64_t moved;    // counts only grow
  uint64_t blocked;
};
PortSocketTally Port_SocketTally();
