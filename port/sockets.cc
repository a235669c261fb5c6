// Sockets over POSIX.
#include "port/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "device/kernel.h"
#include "device/watch.h"

namespace {

// One tally per thread, so counting needs no lock and a thread sees only its own operations.
thread_local PortSocketTally t_tally = {0, 0};

// The wake hook and the thread it serves.
std::atomic<PortSocketWakeFn> g_wake{nullptr};
std::atomic<void*> g_wake_context{nullptr};
std::atomic<uint32_t> g_wake_thread{0};

void SocketReady(void*) {
  // Read once into a local, so a hook cleared between the test and the call cannot turn into a
  // call through null.
  PortSocketWakeFn wake = g_wake;
  if (wake) wake(g_wake_context);
}

// Counts an operation's outcome; one that would block has its socket
// watched for `events` by the hook's thread.
int32_t Tally(int32_t socket, int32_t result, uint32_t events) {
  // Anything but would-block counts as moved, so errors and an end of stream (0) do too.
  if (result != PORT_SOCKET_WOULD_BLOCK) {
    ++t_tally.moved;
    return result;
  }
  ++t_tally.blocked;
  // Other threads still count the blocked operation, but no watch is set for them.
  if (g_wake && g_wake_thread == GetCurrentThreadId())
    Dev_WatchDescriptor(socket, events, SocketReady, nullptr);
  return result;
}

constexpr int kWaitMs = 100;  // the limit of every poll

// Reads errno, so it must run straight after the system call. An interrupted call counts as
// would-block, which lets the caller simply try again.
int32_t ResultOf(ssize_t result) {
  if (result >= 0) return int32_t(result);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? PORT_SOCKET_WOULD_BLOCK
                                                                   : PORT_SOCKET_ERROR;
}

bool SetNonBlocking(int fd) {
  // The current flags are read first so that setting O_NONBLOCK keeps the others.
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The port comes in host order and is swapped here; the address is copied as it stands, so it must
// already be in network order. A null address gives 0.0.0.0.
sockaddr_in SocketAddress(const NetAddress* address, uint32_t port) {
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_port = htons(uint16_t(port));
  in.sin_addr.s_addr = address ? address->address : 0;
  return in;
}

// The monotonic clock keeps a change of the wall clock from stretching or cutting a wait.
int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Polls one socket for up to wait_ms (a signal does not cut the wait short).
// Answers the readiness as select reports it: bit 0 readable (data, end of
// stream, hang-up or error), bit 1 writable (room or error); 0 on time-out,
// -1 for a bad socket or a failed poll.
int32_t Poll(int32_t socket, bool read, bool write, int wait_ms = kWaitMs) {
  if (socket < 0) return -1;
  pollfd entry = {socket, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
  // The end is fixed once, so a retry after a signal waits only for the rest: interrupted 40 ms
  // into 100, it polls for 60 more. With nothing left it still polls once, with time-out 0.
  int64_t end = NowMs() + wait_ms;
  int result;
  for (;;) {
    int64_t left = end - NowMs();
    result = poll(&entry, 1, left > 0 ? int(left) : 0);
    if (result >= 0 || errno != EINTR) break;
  }
  if (result < 0 || entry.revents & POLLNVAL) return -1;
  int32_t ready = 0;
  if (read && entry.revents & (POLLIN | POLLHUP | POLLERR)) ready |= 1;
  if (write && entry.revents & (POLLOUT | POLLERR)) ready |= 2;
  return ready;
}

}  // namespace

int32_t Port_TcpOpen() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  linger reset = {1, 0};  // close resets the connection instead of draining it
  if (!SetNonBlocking(fd) || setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0) {
    close(fd);
    return -1;
  }
  // The buffer sizes and TCP_NODELAY are tuning only: their failure is ignored, while the two
  // settings above are required.
  int size = 65536;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // Small records go out at once: a request written after a handshake's last
  // record would otherwise wait for the peer's delayed acknowledgement.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

int32_t Port_TcpConnect(int32_t socket, const NetAddress* address, uint32_t port) {
  if (!address) return PORT_SOCKET_ERROR;
  sockaddr_in in = SocketAddress(address, port);
  if (connect(socket, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) return 0;
  // The connection attempt goes on in the background in these cases; Port_TcpWaitConnected or
  // Port_TcpConnectEnded tells how it ended.
  return errno == EINPROGRESS || errno == EAGAIN || errno == EINTR ? PORT_SOCKET_WOULD_BLOCK
                                                                   : PORT_SOCKET_ERROR;
}

namespace {

// Answers 1 connected, 0 still under way, -1 failed. Only the pending case sets a watch, for
// writing, since a finished connect shows as writable.
int32_t ConnectResult(int32_t socket, int wait_ms) {
  int32_t ready = Poll(socket, false, true, wait_ms);
  if (ready == 0) Tally(socket, PORT_SOCKET_WOULD_BLOCK, DEV_WATCH_WRITE);
  if (ready <= 0) return ready;
  Tally(socket, 1, 0);
  // A connect that failed makes the socket writable too; its error tells.
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also clears it, so the caller must keep a -1 answer and not ask again.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  return 1;
}

}  // namespace

int32_t Port_TcpWaitConnected(int32_t socket) {
  return ConnectResult(socket, kWaitMs);
}

int32_t Port_TcpConnectEnded(int32_t socket) {
  return ConnectResult(socket, 0);
}

int32_t Port_SocketWait(int32_t socket, int32_t kind) {
  // A kind that is neither PORT_WAIT_READ nor PORT_WAIT_WRITE polls for both.
  bool read = kind != PORT_WAIT_WRITE;
  bool write = kind != PORT_WAIT_READ;
  return Poll(socket, read, write);
}

// Looks without waiting; like Port_SocketWait it leaves the tally and the watches alone.
int32_t Port_SocketPoll(int32_t socket, int32_t kind) {
  return Poll(socket, kind != PORT_WAIT_WRITE, kind != PORT_WAIT_READ, 0);
}

int32_t Port_SocketWaitAny(int32_t socket, int32_t kind) {
  return Port_SocketWait(socket, kind);
}

int32_t Port_SocketRecv(int32_t socket, void* buffer, int32_t count) {
  if (count < 0 || (!buffer && count > 0)) return PORT_SOCKET_ERROR;
  // A 0 for a positive count is the peer's end of stream, not a lack of data.
  return Tally(socket, ResultOf(recv(socket, buffer, size_t(count), 0)), DEV_WATCH_READ);
}

int32_t Port_SocketSend(int32_t socket, const void* buffer, int32_t count) {
  if (count < 0 || (!buffer && count > 0)) return PORT_SOCKET_ERROR;
  // MSG_NOSIGNAL turns a send to a closed connection into an error result instead of a SIGPIPE
  // that would end the process. The answer may be less than count, and the caller sends the rest.
  return Tally(socket, ResultOf(send(socket, buffer, size_t(count), MSG_NOSIGNAL)),
               DEV_WATCH_WRITE);
}

int32_t Port_SocketClose(int32_t socket) {
  // The watch goes before the descriptor is closed, because the system may give the same number to
  // the next descriptor opened.
  Dev_ForgetDescriptor(socket);
  return close(socket);
}

int32_t Port_SocketShutdownClose(int32_t socket) {
  Dev_ForgetDescriptor(socket);
  shutdown(socket, SHUT_RDWR);
  close(socket);
  return 0;
}

int32_t Port_TcpFinishSending(int32_t socket) {
  // Undoes the reset-on-close set by Port_TcpOpen; otherwise a later close could throw away data
  // still queued. Only the sending side is shut, so the socket can still receive and must still be
  // closed.
  linger drain = {0, 0};
  if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &drain, sizeof drain) != 0) return -1;
  return shutdown(socket, SHUT_WR) == 0 ? 0 : -1;
}

int32_t Port_UdpOpen() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Port 0 lets the system pick a free local port, on every interface.
  sockaddr_in any = SocketAddress(nullptr, 0);
  if (!SetNonBlocking(fd) || bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int32_t Port_UdpSendTo(int32_t socket, const void* buffer, int32_t count, const NetAddress* address,
                       uint32_t port) {
  if (!address || count < 0 || (!buffer && count > 0)) return PORT_SOCKET_ERROR;
  sockaddr_in in = SocketAddress(address, port);
  // The result bypasses Tally, so a datagram sent or blocked is neither counted nor watched.
  return ResultOf(sendto(socket, buffer, size_t(count), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&in), sizeof in));
}

int32_t Port_UdpRecvFrom(int32_t socket, void* buffer, int32_t count, NetAddress* out_address,
                         uint32_t* out_port) {
  if (count < 0 || (!buffer && count > 0)) return PORT_SOCKET_ERROR;
  sockaddr_in from = {};
  socklen_t size = sizeof from;
  ssize_t got =
      recvfrom(socket, buffer, size_t(count), 0, reinterpret_cast<sockaddr*>(&from), &size);
  // The sender is stored only on success, with the address left in network order and the port
  // turned to host order. Nothing on the failure path may touch errno before ResultOf reads it.
  if (got >= 0) {
    if (out_address) *out_address = {4, from.sin_addr.s_addr};
    if (out_port) *out_port = ntohs(from.sin_port);
  }
  return Tally(socket, ResultOf(got), DEV_WATCH_READ);
}

// Call this on the thread to be woken, since its id is recorded here. The hook is stored last, so
// a thread that sees the new hook also finds its context and thread id.
void Port_SetSocketWake(PortSocketWakeFn wake, void* context) {
  g_wake = nullptr;
  g_wake_context = context;
  g_wake_thread = GetCurrentThreadId();
  g_wake = wake;
}

// Counts as a blocked operation on the calling thread, and sets the watch only when that is the
// hook's thread.
void Port_WatchLikeSocket(int32_t fd) {
  if (fd >= 0) Tally(fd, PORT_SOCKET_WOULD_BLOCK, DEV_WATCH_READ);
}

PortSocketTally Port_SocketTally() {
  return t_tally;
}
