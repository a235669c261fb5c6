// Hand-over over Unix stream sockets. One connection carries one message:
//   u32 magic "LKCD", u64 tag, u32 size, size bytes  -> sender
//   i64 answer                                        <- receiver
#include "device/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "device/internal.h"
#include "device/kernel.h"

namespace {

// Carries a tagged block of bytes to another process on the same machine and brings back a 64-bit
// answer. Both sides hash the agreed name to the same socket file; publishing binds that file
// under a lock, Dev_PumpCopyData accepts connections and lets Serve check each one and run the
// handler, and Dev_SendCopyData writes its message and blocks for the answer. Header fields are
// copied in host byte order, so sender and receiver must agree on layout, magic and size limit. A
// receiver has to be pumped for senders to be answered, and is gone once closed.
constexpr uint32_t kMagic = 0x44434B4C;  // "LKCD"
constexpr uint32_t kMaxSize = 16u << 20;
constexpr int kReceiveTimeoutMs = 5000;  // a sender that stalls mid-message

// Gives 25 characters whatever the name's length or content, so it is a valid file name and fits
// the buffer. Each unit is mixed in low byte first; a change here must reach senders and receivers
// alike.
std::string SocketName(const char16_t* name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the UTF-16 units
  for (const char16_t* c = name; *c; ++c) {
    h = (h ^ (*c & 0xFF)) * 1099511628211ull;
    h = (h ^ (*c >> 8)) * 1099511628211ull;
  }
  char text[40];
  snprintf(text, sizeof text, "copydata-%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Fills a socket address for a file in the run folder; a long root folder is
// reached through a descriptor of the folder. dir_fd receives that
// descriptor (or -1), which must stay open while the address is used.
bool MakeAddress(const std::string& file, sockaddr_un* address, int* dir_fd) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  *dir_fd = -1;
  std::string path = Dev_RunDir() + "/" + file;
  // An equal length is refused too, because the path needs its terminating zero, which the memset
  // supplied.
  if (path.size() >= sizeof address->sun_path) {
    *dir_fd = open(Dev_RunDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*dir_fd < 0) return false;
    // The kernel follows the open descriptor to the folder, so the path stays short: with
    // descriptor 7 it is 41 characters.
    path = "/proc/self/fd/" + std::to_string(*dir_fd) + "/" + file;
    if (path.size() >= sizeof address->sun_path) return false;
  }
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // MSG_NOSIGNAL makes a closed peer show up as an error here; otherwise SIGPIPE could end the
    // process.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size) {
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all bytes came, which counts as failure like an error
    // does.
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

void SetTimeout(int fd, uint32_t milliseconds) {
  // Splits into seconds and microseconds, so 1500 becomes 1 and 500000. The limit applies to each
  // send or receive call.
  timeval tv = {long(milliseconds / 1000), long(milliseconds % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int Connect(const std::string& file) {
  sockaddr_un address;
  int dir_fd;
  if (!MakeAddress(file, &address, &dir_fd)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
  // The folder descriptor is needed only until connect has resolved the path.
  if (dir_fd >= 0) close(dir_fd);
  return fd;
}

// Handles one connection; true when the handler ran.
bool Serve(DevCopyDataReceiver* receiver, int fd);

}  // namespace

struct DevCopyDataReceiver {
  int fd;                      // listening socket
  std::string file;            // socket file name in the run folder
  ino_t inode;                 // the socket file we made
  DevCopyDataHandler handler;  // called for each message
  void* context;               // handler's first argument
};

namespace {

bool Serve(DevCopyDataReceiver* receiver, int fd) {
  ucred peer;
  socklen_t length = sizeof peer;
  // The kernel supplies the peer's user and process id, so they don't depend on anything in the
  // message. Connections from another user are dropped unread.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid())
    return false;
  SetTimeout(fd, kReceiveTimeoutMs);
  uint8_t head[16];
  if (!ReadAll(fd, head, sizeof head)) return false;
  uint32_t magic, size;
  uint64_t tag;
  // The tag sits at offset 4, which is not aligned for 64 bits, hence the copies.
  std::memcpy(&magic, head, 4);
  std::memcpy(&tag, head + 4, 8);
  std::memcpy(&size, head + 12, 4);
  // The size is checked before it decides an allocation.
  if (magic != kMagic || size > kMaxSize) return false;
  std::vector<uint8_t> data(size);
  if (size && !ReadAll(fd, data.data(), size)) return false;
  // Runs on the thread that pumps, and the sender waits until it returns.
  int64_t answer = receiver->handler(receiver->context, uintptr_t(tag), data.data(), size,
                                     uint32_t(peer.pid));
  WriteAll(fd, &answer, sizeof answer);  // the sender may have given up
  return true;
}

}  // namespace

DevCopyDataReceiver* Dev_PublishCopyDataReceiver(const char16_t* name, DevCopyDataHandler handler,
                                                 void* context) {
  if (!name || !*name || !handler) return Dev_Fail(ERROR_INVALID_PARAMETER), nullptr;
  if (Dev_GetRoot().empty()) return Dev_Fail(ERROR_PATH_NOT_FOUND), nullptr;
  std::string file = SocketName(name);
  // The lock makes the probe, the removal and the bind one step between processes. Without it, two
  // starting together could both see a dead socket, and one would remove the file the other had
  // just bound.
  int lock_fd = open((Dev_RunDir() + "/copydata.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Dev_Fail(ERROR_ACCESS_DENIED), nullptr;
  while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  DevCopyDataReceiver* receiver = nullptr;
  uint32_t error = ERROR_ACCESS_DENIED;
  // An accepted connection proves a live listener. It closes without sending anything, so the
  // other side's Serve fails on the header and does not count it.
  int live = Connect(file);
  if (live >= 0) {
    close(live);
    error = ERROR_ALREADY_EXISTS;
  } else {
    std::string path = Dev_RunDir() + "/" + file;
    unlink(path.c_str());  // left by a process that died
    sockaddr_un address;
    int dir_fd;
    // Non-blocking, so that accept returns at once if a connection vanishes after poll reported
    // it.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && MakeAddress(file, &address, &dir_fd)) {
      struct stat st;
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd, 16) == 0 && stat(path.c_str(), &st) == 0) {
        receiver = new DevCopyDataReceiver{fd, file, st.st_ino, handler, context};
        // The receiver owns the descriptor now; -1 keeps the close below away from it.
        fd = -1;
      }
      if (dir_fd >= 0) close(dir_fd);
    }
    if (fd >= 0) close(fd);
  }
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  if (!receiver) Dev_Fail(error);
  return receiver;
}

int Dev_CopyDataReceiverFd(const DevCopyDataReceiver* receiver) {
  return receiver ? receiver->fd : -1;
}

int Dev_PumpCopyData(DevCopyDataReceiver* receiver, uint32_t timeout) {
  if (!receiver) return 0;
  int handled = 0;
  pollfd p = {receiver->fd, POLLIN, 0};
  // A negative wait makes poll block without limit.
  int wait = timeout == INFINITE ? -1 : int(timeout);
  for (;;) {
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    int fd = accept4(receiver->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    // Connections that Serve turns away are not counted, but they do end the first wait.
    if (Serve(receiver, fd)) ++handled;
    close(fd);
    wait = 0;  // then whatever else is already waiting
  }
  return handled;
}

void Dev_CloseCopyDataReceiver(DevCopyDataReceiver* receiver) {
  if (!receiver) return;
  std::string path = Dev_RunDir() + "/" + receiver->file;
  struct stat st;
  // The inode is compared so that a file another receiver has since bound under this name is left
  // alone.
  if (stat(path.c_str(), &st) == 0 && st.st_ino == receiver->inode) unlink(path.c_str());
  close(receiver->fd);
  delete receiver;
}

int Dev_SendCopyData(const char16_t* name, uintptr_t tag, const void* data, uint32_t size,
                     uint32_t timeout, intptr_t* result) {
  if (!name || !*name || size > kMaxSize || (size && !data))
    return Dev_Fail(ERROR_INVALID_PARAMETER);
  int fd = Connect(SocketName(name));
  if (fd < 0) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  // A zero time would mean no limit to the socket, so 0 becomes 1 millisecond.
  if (timeout != INFINITE) SetTimeout(fd, timeout ? timeout : 1);
  uint8_t head[16];
  uint32_t magic = kMagic;
  uint64_t tag64 = tag;
  std::memcpy(head, &magic, 4);
  std::memcpy(head + 4, &tag64, 8);
  std::memcpy(head + 12, &size, 4);
  int64_t answer = 0;
  // Stops at the first step that fails, which leaves that step's errno for the lines below.
  bool ok = WriteAll(fd, head, sizeof head) && (!size || WriteAll(fd, data, size)) &&
            ReadAll(fd, &answer, sizeof answer);
  // Saved before close, which may overwrite it.
  int error = errno;
  close(fd);
  if (!ok) {
    uint32_t code = ERROR_INVALID_HANDLE;
    // A socket time limit that runs out is reported as EAGAIN; other failures mean the connection
    // broke or was dropped before an answer.
    if (error == EAGAIN || error == EWOULDBLOCK) code = WAIT_TIMEOUT;
    return Dev_Fail(code);
  }
  if (result) *result = intptr_t(answer);
  SetLastError(ERROR_SUCCESS);
  return 1;
}
