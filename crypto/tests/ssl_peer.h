// Real SSL peers for the tests: a CA, server and client certificates made
// once by the openssl command line, servers (openssl s_server, gnutls-serv)
// started on free loopback ports (base/tests/loopback_peer.h) and stopped by
// the fixture, and a driver that runs a client connection against them
// within a deadline.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/loopback_peer.h"
#include "crypto/cert_store.h"
#include "crypto/ssl_conn.h"
#include "port/sockets.h"

namespace sslpeer {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test certificates: a CA, a server certificate for "localhost" and a
// client certificate with its key, all RSA 1024 (quick to make).
struct Certs {
  std::string dir;
  Bytes ca, client, client_key;
  bool ok = false;
  std::string why;  // when not ok: what openssl said

  static Certs& Get() {
    static Certs certs;
    if (certs.dir.empty()) certs.Make();
    return certs;
  }

  void Make() {
    char name[] = "/tmp/lark_ssl_XXXXXX";
    dir = mkdtemp(name) ? name : "/tmp";
    const std::string script =
        "cd " + dir +
        " && printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=keyCertSign,cRLSign\\n' > ca.ext"
        " && printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n"
        "keyUsage=digitalSignature,keyEncipherment\\n' > server.ext"
        " && printf 'extendedKeyUsage=clientAuth\\nkeyUsage=digitalSignature\\n' > client.ext"
        " && openssl req -new -newkey rsa:1024 -nodes -keyout ca.key -subj '/CN=Larkspan Test CA'"
        " -out ca.csr"
        " && openssl x509 -req -sha1 -in ca.csr -signkey ca.key -days 3650 -extfile ca.ext -out "
        "ca.pem"
        " && for n in server client; do"
        " openssl req -new -newkey rsa:1024 -nodes -keyout $n.key -subj /CN=localhost -out $n.csr"
        " && openssl x509 -req -sha1 -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650"
        " -extfile $n.ext -out $n.pem || exit 1; done"
        " && openssl x509 -in ca.pem -outform DER -out ca.der"
        " && openssl x509 -in client.pem -outform DER -out client.der"
        " && openssl rsa -in client.key -traditional -outform DER -out client.key.der";
    const std::string log = dir + "/make.log";
    ok = std::system(("(" + script + ") >" + log + " 2>&1").c_str()) == 0;
    ca = ReadFile(dir + "/ca.der");
    client = ReadFile(dir + "/client.der");
    client_key = ReadFile(dir + "/client.key.der");
    ok = ok && !ca.empty() && !client.empty() && !client_key.empty();
    if (!ok) why = "openssl could not make the test certificates: " + larktest::FileTail(log);
  }

  // Success when the certificates are there, else openssl's complaint.
  static ::testing::AssertionResult Made() {
    const Certs& certs = Get();
    if (certs.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << certs.why;
  }
};

// Adds the test CA to opened verification stores as a trusted root for web
// sites and client certificates; the store's answer (0 when added).
inline int32_t AddTestCaRoot(StoreLinkSet* links) {
  const Certs& certs = Certs::Get();
  const AddCertRecord ca = {1,
                            STORE_TYPE_ROOT,
                            STORE_USE_WEB | STORE_USE_CLIENT,
                            "CA",
                            certs.ca.data(),
                            int32_t(certs.ca.size()),
                            nullptr,
                            0};
  int32_t index, ds, di;
  return X509_StoreAdd(links, &ca, 0, &index, &ds, &di);
}

// A loopback port nothing listens on now.
inline int FreePort() {
  return larktest::FreeLoopbackPort();
}

// A connected, non-blocking client socket to 127.0.0.1:port, or -1.
inline int32_t Connect(int port) {
  const int32_t s = Port_TcpOpen();
  const NetAddress address = {4, htonl(INADDR_LOOPBACK)};
  int32_t rc = Port_TcpConnect(s, &address, uint32_t(port));
  for (int i = 0; rc == -2 && i < 50; i++) {
    const int32_t w = Port_TcpWaitConnected(s);
    rc = w == 1 ? 0 : w == 0 ? -2 : -1;
  }
  if (rc != 0) {
    Port_SocketClose(s);
    return -1;
  }
  return s;
}

// A server process on a free loopback port, stopped when the object goes;
// Start answers once the port accepts, or a failure with the server's output.
using Server = larktest::LoopbackPeer;

inline std::vector<std::string> OpenSslServer(const Certs& certs, const std::string& cipher,
                                              std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"openssl",
                                   "s_server",
                                   "-accept",
                                   "127.0.0.1:{port}",
                                   "-tls1",
                                   "-cipher",
                                   cipher + ":@SECLEVEL=0",
                                   "-cert",
                                   certs.dir + "/server.pem",
                                   "-key",
                                   certs.dir + "/server.key",
                                   "-www",
                                   "-quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

inline std::vector<std::string> GnuTlsServer(const Certs& certs, const std::string& priority) {
  return {"gnutls-serv",
          "--port={port}",
          "--http",
          "-a",
          "-q",
          "--x509certfile=" + certs.dir + "/server.pem",
          "--x509keyfile=" + certs.dir + "/server.key",
          "--priority=" + priority};
}

// Repeats `step` while it answers -2, waiting on the socket when the
// connection made no progress; gives up with -2 after larktest::kExchangeSeconds.
template <typename Step>
int32_t Drive(SslHandle connection, int32_t socket, Step step) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  int32_t rc;
  int32_t state = Ssl_GetState(connection);
  while ((rc = step()) == SSL_ERR_AGAIN && std::chrono::steady_clock::now() < deadline &&
         !(Ssl_GetStatus(connection) & SSL_ST_WAITING)) {
    const int32_t now = Ssl_GetState(connection);
    if (now == state) Port_SocketWait(socket, PORT_WAIT_READ);
    state = now;
  }
  return rc;
}

}  // namespace sslpeer
