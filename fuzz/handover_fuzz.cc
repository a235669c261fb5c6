// Hand-over messages as a sender's connection delivers them: the receiver
// runs its handler once, with exactly the tag and bytes sent, for a whole
// well-formed message (the magic "LKCD", a size of at most 16 MiB and that
// many bytes after the head; more bytes are ignored), answers the handler's
// word, names this process as the sender whatever the bytes say, and drops
// anything else at once without running the handler.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/handover.h"
#include "device/internal.h"

namespace {

constexpr uint32_t kMagic = 0x44434B4C;  // "LKCD"
constexpr uint32_t kMaxSize = 16u << 20;
constexpr int64_t kAnswer = 0x1234567890;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Seen {
  int calls = 0;
  uint64_t tag = 0;
  std::vector<uint8_t> data;
  uint32_t sender = 0;
};

intptr_t Handle(void* context, uintptr_t tag, const void* data, uint32_t size, uint32_t sender) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->calls;
  seen->sender = sender;
  seen->tag = tag;
  const auto* bytes = static_cast<const uint8_t*>(data);
  seen->data.assign(bytes, bytes + size);
  return intptr_t(kAnswer);
}

std::string g_root;

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

struct Receiver {
  DevCopyDataReceiver* receiver = nullptr;
  sockaddr_un address{};  // its socket
  Seen seen;
};

Receiver* Start() {
  char pattern[] = "/tmp/larkspan-fuzz-XXXXXX";
  Check(mkdtemp(pattern) != nullptr);
  g_root = pattern;
  atexit(RemoveRoot);
  Check(Dev_SetRoot(g_root) == 1);
  auto* r = new Receiver();
  r->receiver = Dev_PublishCopyDataReceiver(u"fuzz", Handle, &r->seen);
  Check(r->receiver != nullptr);
  // The receiver's socket is the one socket in the run folder.
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(Dev_RunDir())) {
    if (entry.is_socket()) path = entry.path().string();
  }
  Check(!path.empty() && path.size() < sizeof r->address.sun_path);
  r->address.sun_family = AF_UNIX;
  std::memcpy(r->address.sun_path, path.data(), path.size());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver* r = Start();
  if (size > 65536) return 0;  // the whole input fits the socket's buffer
  uint32_t magic = 0, declared = 0;
  uint64_t tag = 0;
  if (size >= 16) {
    std::memcpy(&magic, data, 4);
    std::memcpy(&tag, data + 4, 8);
    std::memcpy(&declared, data + 12, 4);
  }
  const bool whole = size >= 16 && magic == kMagic && declared <= kMaxSize && size - 16 >= declared;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(fd >= 0);
  Check(connect(fd, reinterpret_cast<const sockaddr*>(&r->address), sizeof r->address) == 0);
  for (size_t sent = 0; sent < size;) {
    ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    Check(n > 0);
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);  // a short message ends here instead of waiting
  r->seen = Seen();
  Check(Dev_PumpCopyData(r->receiver, 10000) == (whole ? 1 : 0));
  Check(r->seen.calls == (whole ? 1 : 0));
  int64_t answer = 0;
  ssize_t got = recv(fd, &answer, sizeof answer, MSG_WAITALL);
  if (whole) {
    Check(r->seen.tag == tag);
    Check(r->seen.sender == uint32_t(getpid()));  // the connecting process, whatever it sent
    Check(r->seen.data.size() == declared &&
          (declared == 0 || std::memcmp(r->seen.data.data(), data + 16, declared) == 0));
    Check(got == ssize_t(sizeof answer) && answer == kAnswer);
  } else {
    Check(got <= 0);  // closed without an answer
  }
  close(fd);
  return 0;
}
