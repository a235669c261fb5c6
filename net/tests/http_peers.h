// Shared pieces of the HTTP client's loopback tests: the loopback address,
// a transport that counts the sockets it opens, a driver for steps that
// answer "again", and nginx started on a temporary folder.
#pragma once

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/ssl_context.h"
#include "crypto/tests/ssl_peer.h"
#include "net/http_conn.h"
#include "net/tests/python_files.h"

namespace httppeers {

inline const NetAddress kLoopback = {4, htonl(INADDR_LOOPBACK)};

inline int g_opened;                                 // sockets the counting transport opened
inline int32_t (*g_open)(void*, int32_t, int32_t*);  // the transport's own open
inline int32_t CountingOpen(void* context, int32_t family, int32_t* out) {
  ++g_opened;
  return g_open(context, family, out);
}

// Makes the manager's plain transport count its sockets from 0.
inline void CountOpens(HttpConnManager* manager) {
  g_opened = 0;
  TransportOps ops = manager->plain_ops;
  g_open = ops.open_socket;
  ops.open_socket = CountingOpen;
  Http_SetTransportOps(manager, &ops);
}

// Repeats step while it answers -2 or -3, for at most larktest::kExchangeSeconds.
template <typename Step>
int32_t Drive(Step step) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  int32_t r;
  while (((r = step()) == -2 || r == -3) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return r;
}

// Starts nginx serving the folder's www/ with extra lines in its http block
// and in its server block after `listen` (whose parameters follow the port);
// a failure with nginx's complaint when it did not start.
inline ::testing::AssertionResult StartNginxServer(const PythonFiles& files,
                                                   sslpeer::Server* server,
                                                   const std::string& http_extra,
                                                   const std::string& listen_extra,
                                                   const std::string& server_extra) {
  if (access("/usr/sbin/nginx", X_OK) != 0)
    return ::testing::AssertionFailure() << "/usr/sbin/nginx is missing (make deps installs it)";
  const std::string root = files.folder();
  mkdir((root + "/www").c_str(), 0755);
  mkdir((root + "/tmp").c_str(), 0755);
  std::string temp;
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    temp += std::string(" ") + kind + "_temp_path " + root + "/tmp;\n";
  }
  files.Write("nginx.in", "daemon off;\nmaster_process off;\npid " + root +
                              "/nginx.pid;\nerror_log " + root +
                              "/error.log;\nevents {}\nhttp {\n access_log off;\n" + temp +
                              http_extra + " server { listen 127.0.0.1:@PORT@" + listen_extra +
                              "; root " + root + "/www;\n" + server_extra + " }\n}\n");
  larktest::PeerOptions options;
  options.logs = {root + "/error.log"};
  return server->Start({"sh", "-c",
                        "sed 's/@PORT@/{port}/' " + root + "/nginx.in > " + root +
                            "/nginx.conf && exec /usr/sbin/nginx -p " + root + " -c " + root +
                            "/nginx.conf -e " + root + "/error.log"},
                       options);
}

inline ::testing::AssertionResult StartNginx(const PythonFiles& files, sslpeer::Server* server,
                                             const std::string& http_extra = "") {
  return StartNginxServer(files, server, http_extra, "", "");
}

// nginx over TLS 1.0 with the test server certificate for "localhost" and
// the test CA behind it (a chain of two); a failure saying why when the
// certificates could not be made or nginx did not start.
inline ::testing::AssertionResult StartNginxTls(const PythonFiles& files, sslpeer::Server* server,
                                                const std::string& http_extra = "") {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  if (!certs.ok) return ::testing::AssertionFailure() << certs.why;
  std::ifstream leaf(certs.dir + "/server.pem"), ca(certs.dir + "/ca.pem");
  std::string both((std::istreambuf_iterator<char>(leaf)), std::istreambuf_iterator<char>());
  both.append((std::istreambuf_iterator<char>(ca)), std::istreambuf_iterator<char>());
  const std::string pem = files.Write("chain.pem", both);
  return StartNginxServer(files, server, http_extra, " ssl",
                          " ssl_certificate " + pem + ";\n ssl_certificate_key " + certs.dir +
                              "/server.key;\n ssl_protocols TLSv1;\n"
                              " ssl_ciphers DEFAULT:@SECLEVEL=0;\n");
}

// A python3 server of redirects (arguments: port, log path): /hops/N sends
// on to /hops/N-1 and /hops/0 to a page; /self to itself; /a and /b to each
// other. Every request's path is written to the log file.
inline constexpr char kRedirectServer[] = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        with open(sys.argv[2], 'a') as log:
            log.write(self.path + '\n')
        target = None
        if self.path.startswith('/hops/'):
            n = int(self.path[6:])
            target = '/hops/%d' % (n - 1) if n > 0 else '/page.html'
        elif self.path in ('/self', '/a', '/b'):
            target = {'/self': '/self', '/a': '/b', '/b': '/a'}[self.path]
        if target:
            self.send_response(302)
            self.send_header('Location', target)
            body = b''
        else:
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            body = b'<html><body>arrived</body></html>'
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// Starts python3's http.server on the folder, HTTP/1.1 (kept-alive
// connections); a failure with its output when it did not start.
inline ::testing::AssertionResult StartPythonHttpServer(const std::string& folder,
                                                        sslpeer::Server* server) {
  return server->Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--protocol",
                        "HTTP/1.1", "--directory", folder, "{port}"});
}

// A page long enough for nginx to compress, with every byte value.
inline std::string TestPage() {
  std::string page;
  for (int i = 0; i < 400; ++i) page += "line " + std::to_string(i) + " of the test page\n";
  for (int i = 0; i < 256; ++i) page += char(i);
  return page;
}

// Adds the test CA as a web root to a context made with Ssl_InitContext;
// false when that fails.
inline bool TrustTestCa(SslContext* context) {
  if (X509_OpenLinkSet(&context->links, STORE_READ_WRITE) != 0) return false;
  bool added = sslpeer::AddTestCaRoot(&context->links) == 0;
  X509_CloseLinkSet(&context->links);
  return added;
}

}  // namespace httppeers
