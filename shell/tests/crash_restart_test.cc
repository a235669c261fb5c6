// The real program as a process of its own on the headless screen, ended
// by SIGKILL as a crash ends it, and started again over the same device
// root: the cookies a page set before the crash, once the program has
// written them to its cookie file, are sent to the server in the next run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "base/tests/loopback_peer.h"
#include "crypto/tests/ssl_peer.h"
#include "net/tests/python_files.h"
#include "shell/tests/program_process.h"

namespace {

namespace fs = std::filesystem;

// A python3 server (argument: port) that prints each request's path and
// Cookie header ("-" without one), a line each; /set.html sets two lasting
// cookies.
constexpr char kCookieServer[] = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        print(self.path, self.headers.get('Cookie', '-'), flush=True)
        body = b'<html><body><p>Cookies</p></body></html>\n'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if self.path == '/set.html':
            for cookie in ('kept=1', 'also=2'):
                self.send_header('Set-Cookie',
                                 cookie + '; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// The line the server printed for a request of the path; empty while none
// came.
std::string RequestLine(const sslpeer::Server& server, const std::string& path) {
  const std::string output = "\n" + server.Output();
  const size_t at = output.find("\n" + path + " ");
  if (at == std::string::npos) return std::string();
  const size_t end = output.find('\n', at + 1);
  return end == std::string::npos ? std::string() : output.substr(at + 1, end - at - 1);
}

TEST(CrashRestart, CookiesSetBeforeASigkillAreSentAfterTheRestart) {
  std::string error;
  const std::string& template_root = proctest::TemplateRoot(&error);
  ASSERT_TRUE(error.empty()) << error;
  PythonFiles files;
  ASSERT_TRUE(files.ok()) << "no scratch folder";
  const std::string root = files.folder() + "/root";
  std::error_code copy_error;
  fs::copy(template_root, root, fs::copy_options::recursive, copy_error);
  ASSERT_FALSE(copy_error) << "cannot copy the device root: " << copy_error.message();
  const fs::path cookie_file = root + "/files/Program Files/Larkspan33/QZ3.cok";
  ASSERT_FALSE(fs::exists(cookie_file)) << "a fresh install folder";
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files.Write("cookies.py", kCookieServer), "{port}"}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  // The first run loads the page that sets the cookies and, a few seconds
  // after they changed, writes its cookie file without ending.
  proctest::HeadlessProgram first;
  ASSERT_TRUE(first.Start(root, files.folder(), {base + "/set.html"}));
  auto written = [&] {
    std::error_code ignored;
    return !RequestLine(server, "/set.html").empty() && fs::file_size(cookie_file, ignored) > 0 &&
           !ignored;
  };
  const bool saved = proctest::WaitUntil([&] { return written() || !first.Running(); });
  ASSERT_TRUE(saved && first.Running())
      << "no cookie file while the program ran; its output: " << first.Output()
      << "\nthe server's: " << server.Output();
  ASSERT_TRUE(first.Kill()) << "SIGKILL did not end the program";

  // The next run over the same root sends them.
  proctest::HeadlessProgram second;
  ASSERT_TRUE(second.Start(root, files.folder(), {base + "/echo.html"}));
  ASSERT_TRUE(proctest::WaitUntil([&] { return !RequestLine(server, "/echo.html").empty(); }))
      << "the second run asked for nothing; its output: " << second.Output();
  const std::string sent = RequestLine(server, "/echo.html");
  EXPECT_NE(sent.find("kept=1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("also=2"), std::string::npos) << sent;
  second.Stop();
  server.Stop();
}

// A second start hands its address to the running program, which loads
// it, and ends with -1 without a window of its own.
TEST(SecondStart, HandsItsAddressOverAndEndsWithMinusOne) {
  std::string error;
  const std::string& template_root = proctest::TemplateRoot(&error);
  ASSERT_TRUE(error.empty()) << error;
  PythonFiles files;
  ASSERT_TRUE(files.ok()) << "no scratch folder";
  const std::string root = files.folder() + "/root";
  std::error_code copy_error;
  fs::copy(template_root, root, fs::copy_options::recursive, copy_error);
  ASSERT_FALSE(copy_error) << "cannot copy the device root: " << copy_error.message();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files.Write("pages.py", kCookieServer), "{port}"}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  proctest::HeadlessProgram first;
  ASSERT_TRUE(first.Start(root, files.folder(), {base + "/first.html"}));
  ASSERT_TRUE(proctest::WaitUntil([&] { return !RequestLine(server, "/first.html").empty(); }))
      << "the first run asked for nothing; its output: " << first.Output();
  proctest::HeadlessProgram second;
  ASSERT_TRUE(second.Start(root, files.folder(), {base + "/second.html"}));
  ASSERT_TRUE(proctest::WaitUntil([&] { return !second.Running(); }))
      << "the second start did not end; its output: " << second.Output();
  EXPECT_TRUE(WIFEXITED(second.Status())) << second.Status();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 255) << "the second start's exit code";
  EXPECT_TRUE(proctest::WaitUntil([&] { return !RequestLine(server, "/second.html").empty(); }))
      << "the running program did not load the handed address; its output: " << first.Output();
  EXPECT_TRUE(first.Running());
  first.Stop();
  server.Stop();
}

}  // namespace
