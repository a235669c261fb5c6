// The real program in its SDL window on an Xvfb display of its own, driven
// by real X key and pointer events (xdotool, through XTest) and read back by
// screenshots (ImageMagick's import). The program runs as a separate process
// over a fresh device root whose glyph-width caches are built once per test
// program, so that no start asks the reboot question.
//
// Every wait polls for a condition (a window, a settled screen, a pixel, the
// program's exit) for up to kWaitSeconds, stretched on a loaded machine by
// nothing but the poll: no step depends on a fixed sleep alone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tests/program_process.h"

namespace x11test {

// How long a wait for the window, the screen or the program may take.
constexpr int kWaitSeconds = 60;

// One screenshot of the whole display, 8-bit RGB rows top to bottom.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  bool empty() const { return width == 0; }
  // 0xRRGGBB of a pixel; 0 outside the shot.
  uint32_t Pixel(int x, int y) const;
  // How many pixels differ from another shot of the same size (every pixel
  // when the sizes differ).
  int64_t Differences(const Shot& other) const;
  // How many pixels of the rectangle [x0, x1) x [y0, y1) are within
  // `tolerance` per channel of the colour.
  int64_t Count(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance = 12) const;
  // Writes the shot as a PPM file (for a failing test's message).
  bool Save(const std::string& path) const;
};

// True when two colours are within `tolerance` per channel (the screen is
// 5-6-5, so a colour comes back rounded).
bool Near(uint32_t a, uint32_t b, int tolerance = 12);

struct SessionOptions {
  int width = 480;
  int height = 640;
  std::vector<std::string> arguments;    // the program's command line after its name
  std::string card;                      // the storage card folder; the session's own when empty
  std::vector<std::string> environment;  // more NAME=VALUE for the program
};

class X11Session {
 public:
  X11Session() = default;
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;
  ~X11Session();

  // Starts Xvfb on a free display, then the program on it over a fresh
  // device root; success once its window shows and the screen has settled,
  // otherwise a failure naming the step and the program's output.
  ::testing::AssertionResult Start(const SessionOptions& options);
  // Starts the program again on the same display over the same device
  // root, once the one before has ended (WaitExit), as Start does.
  ::testing::AssertionResult Restart(const SessionOptions& options);
  // Ends the program (SIGTERM, then SIGKILL) and the display. Safe twice.
  void Stop();

  // Real input through XTest. Keys are xdotool key names ("F2", "alt+Left",
  // "ctrl+v", "BackSpace", "Return"); each call sends its keys in turn.
  ::testing::AssertionResult Key(const std::string& keys);
  ::testing::AssertionResult Type(const std::string& text);
  // A click (press and release) of a mouse button at a screen point.
  ::testing::AssertionResult Click(int x, int y, int button = 1);
  // The button pressed at a point and released only once `held` holds (the
  // screen shows what a hold brings up) or the wait ends.
  ::testing::AssertionResult Hold(int x, int y, const std::function<bool(const Shot&)>& held);

  // The display now.
  Shot Screenshot();
  // Waits until two successive screenshots agree (a blinking caret's few
  // pixels allowed) and answers the last.
  Shot Settle();
  // Waits until the screen satisfies the condition; answers the last shot
  // and sets *met. A failed wait saves the shot beside the session's log.
  Shot WaitFor(const std::function<bool(const Shot&)>& condition, bool* met);

  // True while the program runs; WaitExit waits up to kWaitSeconds for it
  // to end by itself.
  bool ProgramRunning();
  bool WaitExit();

  // The display's name (":N"), the device root, the session's scratch
  // folder and the program's output so far.
  const std::string& display() const { return display_; }
  const std::string& root() const { return root_; }
  const std::string& folder() const { return folder_; }
  std::string ProgramOutput() const;

  // Runs an X client with the session's display: its standard output, and
  // *ok false when it could not run or failed.
  std::string RunClient(const std::vector<std::string>& argv, bool* ok);

 private:
  ::testing::AssertionResult StartDisplay(int width, int height);
  ::testing::AssertionResult StartProgram(const SessionOptions& options);
  ::testing::AssertionResult Xdotool(const std::vector<std::string>& arguments);

  pid_t display_pid_ = -1;
  pid_t program_pid_ = -1;
  int program_status_ = 0;
  std::string display_;
  std::string folder_;
  std::string root_;
  std::string log_;
};

// A python3 loopback server for the window tests: arguments folder, log
// path and port. It answers a GET with the file of that name in the folder
// (the query left off; text/html unless the name ends otherwise) and a POST
// with the file of that name too when there is one, else with a short page;
// it appends "METHOD path" to the log, then for a POST the body's length and
// the body itself on the next lines.
inline constexpr const char* kRecordingServer = R"(
import http.server, mimetypes, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0]) or "index.html"
        kind = mimetypes.guess_type(name)[0] or "text/html"
        try:
            with open(os.path.join(folder, name), "rb") as f:
                self.answer(200, f.read(), kind)
        except OSError:
            self.answer(404, b"<html><body>gone</body></html>", "text/html")
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(log_path, "ab") as log:
            log.write(b"POST " + self.path.encode() + b"\n" + str(len(body)).encode() + b"\n" + body + b"\n")
        page = b"<html><body><h1>Posted</h1></body></html>"
        name = os.path.basename(self.path.split("?")[0])
        if name and os.path.isfile(os.path.join(folder, name)):
            with open(os.path.join(folder, name), "rb") as f:
                page = f.read()
        self.answer(200, page, "text/html")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// Polls `done` every few milliseconds until it holds or `seconds` pass.
using proctest::WaitUntil;

}  // namespace x11test
