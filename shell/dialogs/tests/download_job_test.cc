// The download transfer against loopback servers (python3's http.server
// and a small peer that ends bodies early or without a length), and the
// names the save road derives.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/strings.h"
#include "crypto/tests/ssl_peer.h"
#include "device/device.h"
#include "device/files.h"
#include "net/http_library.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/download_job.h"

namespace {

// /stall sends 10 of 1000 bytes and waits; /short promises 1000 bytes and sends 10; /open sends 3000 bytes and
// closes without a length; /gone answers 404 with a page; /cert and /long send 4 bytes under a type with a
// parameter, /long's past the length a type is kept to.
const char kPeer[] = R"(
import socket, sys, threading, time
def serve(c):
    data = b""
    while b"\r\n\r\n" not in data:
        more = c.recv(65536)
        if not more:
            return c.close()
        data += more
    path = data.split(b" ")[1]
    if path == b"/stall":
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789")
        time.sleep(60)
    elif path == b"/short":
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789")
    elif path == b"/cert" or path == b"/long":
        kind = b"application/x-pkcs-12" if path == b"/cert" else b"application/" + b"x" * 60
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + kind + b"; name=a.p12\r\nContent-Length: 4\r\n\r\n0\x82\x01\x02")
    elif path == b"/open":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + b"z" * 3000)
    else:
        c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here.")
    c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return bytes;
}

class DownloadJobTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_TRUE(Http_InitLibrary(&lib_));
    ASSERT_TRUE(files_.ok());
    CreateDirectoryW(u"\\My Documents");  // a new root may have it already
  }
  void TearDown() override {
    Http_FreeLibrary(&lib_);
    DeviceRootTest::TearDown();
  }

  // Runs a job for the URL into the path to its end (bounded): the job's
  // error, or -1 when it could not be made (error in *made_error).
  int32_t Fetch(const std::string& url, const char* path, int32_t* total = nullptr,
                int32_t* made_error = nullptr, std::string* type = nullptr) {
    StrAtom u = Str_AtomFromCStr(url.c_str());
    DownloadRequest request;
    request.url = u;
    int32_t error = 0;
    CDownloadJob* job = CDownloadJob::Create(&lib_, path, request, &error);
    Str_AtomRelease(u);
    if (made_error) *made_error = error;
    if (job == nullptr) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CDownloadJob::Step(job) == -2) {
      if (std::chrono::steady_clock::now() > deadline) {
        CDownloadJob::Stop(job, DLJOB_NETWORK);
        ADD_FAILURE() << "the job did not end";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (total) *total = job->total;
    if (type) *type = job->content_type;
    error = job->error;
    CDownloadJob::Destroy(job);
    return error;
  }

  HttpLibrary lib_{};
  PythonFiles files_;
};

TEST_F(DownloadJobTest, TheFileHoldsTheServersBytes) {
  const std::string bytes = Bytes(50000);
  files_.Write("report.pdf", bytes);
  sslpeer::Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  int32_t total = 0;
  EXPECT_EQ(Fetch(base + "/report.pdf", "/My Documents/report.pdf", &total), DLJOB_OK);
  EXPECT_EQ(total, 50000);
  std::ifstream in(HostPath(u"\\My Documents\\report.pdf"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

  // A file already at the path is never written through.
  WriteDeviceFile(u"\\My Documents\\mine.pdf", "keep");
  int32_t made = 0;
  EXPECT_EQ(Fetch(base + "/report.pdf", "/My Documents/mine.pdf", nullptr, &made), -1);
  EXPECT_EQ(made, DLJOB_FILE);
  std::ifstream kept(HostPath(u"\\My Documents\\mine.pdf"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

// Failures leave no file behind; a body without a length ends at the close;
// the served type is kept without its parameters.
TEST_F(DownloadJobTest, EndsOfTheBody) {
  files_.Write("peer.py", kPeer);
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files_.folder() + "/peer.py", "{port}"}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* path;
    int32_t error;
    int32_t total;
    const char16_t* file;
    const char* type;
  } cases[] = {
      {"/gone", DLJOB_NETWORK, 0, u"\\My Documents\\gone", ""},
      {"/short", DLJOB_NETWORK, 0, u"\\My Documents\\short", ""},
      {"/open", DLJOB_OK, 3000, u"\\My Documents\\open", "application/zip"},
      {"/cert", DLJOB_OK, 4, u"\\My Documents\\cert", "application/x-pkcs-12"},
      {"/long", DLJOB_OK, 4, u"\\My Documents\\long", ""},
  };
  for (const Case& c : cases) {
    const std::string target = "/My Documents" + std::string(c.path);
    int32_t total = 0;
    std::string type = "unset";
    EXPECT_EQ(Fetch(base + c.path, target.c_str(), &total, nullptr, &type), c.error) << c.path;
    EXPECT_EQ(Exists(c.file), c.error == DLJOB_OK) << c.path;
    if (c.error == DLJOB_OK) {
      EXPECT_EQ(total, c.total) << c.path;
      EXPECT_EQ(type, c.type) << c.path;
    }
  }
  EXPECT_EQ(std::u16string(Shell_DownloadErrorText(DLJOB_NETWORK)), u"Cannot read data.");
}

TEST(DownloadNames, SuggestedNamesBecomeBareFileNames) {
  struct Case {
    std::string suggested;
    int32_t capacity;
    std::string name;
  } cases[] = {
      {"report.pdf", 260, "report.pdf"},
      {"http://h/a/b/report%20final.pdf?x=1#top", 260, "report final.pdf"},
      {"dir\\..\\evil.exe", 260, "evil.exe"},
      {"%2e%2e%2f%2e%2e%2fetc%2fpasswd", 260, "passwd"},
      {"a%0d%0ab:c.txt", 260, "a__b_c.txt"},
      {"..", 260, ""},
      {"x/.", 260, ""},
      {"", 260, ""},
      {std::string(300, 'a') + ".pdf", 260, std::string(259, 'a')},
      // A cut never splits a character: "é" is two bytes.
      {"ab%C3%A9", 4, "ab"},
      {"ab%C3%A9", 5, "ab\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_DownloadFileName(c.suggested.data(), int32_t(c.suggested.size()), c.capacity),
              c.name)
        << c.suggested;
  }
}

TEST_F(DownloadJobTest, TheMovedAsideCopyTakesAFreeName) {
  auto exists = [](const std::u16string& path) -> int {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  const std::u16string folder = u"\\My Documents";
  EXPECT_EQ(Shell_MovedAsideName(folder, u"report.pdf", exists), u"\\My Documents\\_report.pdf");
  WriteDeviceFile(u"\\My Documents\\_report.pdf", "the user's own");
  WriteDeviceFile(u"\\My Documents\\_report~1.pdf", "another");
  EXPECT_EQ(Shell_MovedAsideName(folder, u"report.pdf", exists),
            u"\\My Documents\\_report~2.pdf");
  WriteDeviceFile(u"\\My Documents\\_notes", "x");
  EXPECT_EQ(Shell_MovedAsideName(folder, u"notes", exists), u"\\My Documents\\_notes~1");
}

}  // namespace

namespace {

int Yes(void*) {
  return 1;
}
int No(void*) {
  return 0;
}

class TransferTest : public DownloadJobTest {
 protected:
  // Ticks at `now` until the transfer ends or `until` holds (bounded).
  int32_t Run(CDownloadTransfer* t, uint32_t now, int (*ask)(void*),
              bool (*until)(const CDownloadTransfer&) = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t r = -2;
    while ((r = t->Tick(now, ask, nullptr)) == -2 && !(until && until(*t))) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the transfer did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return r;
  }
  std::string Read(const char16_t* path) {
    std::ifstream in(HostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  DownloadRequest Request(const std::string& url) {
    url_ = Str_AtomFromCStr(url.c_str());
    DownloadRequest r;
    r.url = url_;
    return r;
  }
  void TearDown() override {
    Dev_SetFreeSpaceForTest(-1);
    if (url_) Str_AtomRelease(url_);
    DownloadJobTest::TearDown();
  }
  StrAtom url_ = nullptr;
};

// Thirty seconds without a byte (on the caller's clock) end the transfer
// with "Cannot read data." and no file.
TEST_F(TransferTest, AStallEndsIt) {
  files_.Write("peer.py", kPeer);
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files_.folder() + "/peer.py", "{port}"}));
  CDownloadTransfer t;
  ASSERT_EQ(t.Start(&lib_, u"\\My Documents\\stall",  u"",
                    Request("http://127.0.0.1:" + std::to_string(server.port()) + "/stall"), 1000),
            1);
  EXPECT_EQ(Run(&t, 1000, No, [](const CDownloadTransfer& x) { return x.received() == 10; }), -2);
  EXPECT_EQ(t.received(), 10);
  EXPECT_EQ(t.Tick(1000 + CDownloadTransfer::kStallMs - 1, No, nullptr), -2);
  EXPECT_EQ(Run(&t, 1000 + CDownloadTransfer::kStallMs, No), 0);
  EXPECT_EQ(t.error(), DLJOB_NETWORK);
  EXPECT_FALSE(Exists(u"\\My Documents\\stall"));
}

// The copy moved aside comes back after a confirmed cancel and goes after
// a download the user let run.
TEST_F(TransferTest, CancelRestoresTheCopyMovedAside) {
  const std::string bytes = Bytes(300000);
  files_.Write("report.pdf", bytes);
  sslpeer::Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/report.pdf";
  for (int confirm : {1, 0}) {
    WriteDeviceFile(u"\\My Documents\\_report.pdf", "old");
    CDownloadTransfer t;
    ASSERT_EQ(t.Start(&lib_, u"\\My Documents\\report.pdf", u"\\My Documents\\_report.pdf",
                      Request(url), 0),
              1);
    t.RequestCancel();
    EXPECT_EQ(Run(&t, 0, confirm ? Yes : No), confirm ? 0 : 1);
    EXPECT_EQ(t.cancelled(), confirm);
    EXPECT_EQ(Read(u"\\My Documents\\report.pdf"), confirm ? "old" : bytes);
    EXPECT_FALSE(Exists(u"\\My Documents\\_report.pdf"));
    if (!confirm) continue;
    Str_AtomRelease(url_);
    url_ = nullptr;
    DeleteFileW(u"\\My Documents\\report.pdf");
  }
  // A 404 gives the old file back too.
  DeleteFileW(u"\\My Documents\\report.pdf");
  WriteDeviceFile(u"\\My Documents\\_report.pdf", "old");
  CDownloadTransfer t;
  Str_AtomRelease(url_);
  ASSERT_EQ(t.Start(&lib_, u"\\My Documents\\report.pdf", u"\\My Documents\\_report.pdf",
                    Request(url + "x"), 0),
            1);
  EXPECT_EQ(Run(&t, 0, No), 0);
  EXPECT_EQ(t.error(), DLJOB_NETWORK);
  EXPECT_EQ(Read(u"\\My Documents\\report.pdf"), "old");
}

// A body without a length is checked against the free space as it comes.
TEST_F(TransferTest, NoRoomForABodyWithoutALength) {
  files_.Write("peer.py", kPeer);
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files_.folder() + "/peer.py", "{port}"}));
  Dev_SetFreeSpaceForTest(100);
  CDownloadTransfer t;
  ASSERT_EQ(t.Start(&lib_, u"\\My Documents\\open", u"",
                    Request("http://127.0.0.1:" + std::to_string(server.port()) + "/open"), 0),
            1);
  EXPECT_EQ(Run(&t, 0, No), 0);
  EXPECT_EQ(t.error(), DLJOB_FILE);
  EXPECT_EQ(std::u16string(Shell_DownloadErrorText(t.error())), u"Cannot save file.");
  EXPECT_FALSE(Exists(u"\\My Documents\\open"));
}

}  // namespace
