/*
 * Runs a program under test on a private Xvfb display, feeds it X input and judges it by
 * screenshots. Start builds the scratch folder, the device root, the display and then the program,
 * in that order, because each step uses what the ones before it made. Input and screenshots both
 * pass through RunClient, which runs a short-lived X client and collects its output; DecodePpm
 * turns the output of import into a Shot. Settle and WaitFor poll such shots until the screen is
 * quiet or shows what the test wants. The two process ids are shared state: a positive one means a
 * child still to be ended or reaped.
 */
#include "shell/tests/x11_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/tests/loopback_peer.h"
#include "shell/tests/program_process.h"

namespace x11test {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
using proctest::EndGroup;
using proctest::Spawn;
using proctest::TemplateRoot;

// Reads until end of file, which a pipe reports only when every write end is closed, so the caller
// must close its own copy first. A read error ends the loop too, and the text gathered so far is
// returned.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return text;
}

// A PPM (P6, maxval 255) decoded; an empty shot when it is not one.
Shot DecodePpm(const std::string& bytes) {
  Shot shot;
  size_t at = 0;
  // Skips white space and "#" comment lines, then takes the bytes up to the next white space. It
  // leaves `at` on that white-space byte, which is why the samples start one further on. At the
  // end of the data it gives an empty string.
  auto token = [&]() {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    const size_t start = at;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  if (token() != "P6") return shot;
  // atoi gives 0 for an empty or non-numeric token, and the size check below turns that into an
  // empty shot.
  const int width = std::atoi(token().c_str());
  const int height = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  ++at;  // the one white-space byte before the samples
  // Three bytes per pixel: 480 by 640 needs 921600. A zero or negative side is rejected on the
  // next line before this size is used for anything.
  const size_t size = size_t(width) * size_t(height) * 3;
  if (width <= 0 || height <= 0 || maxval != 255 || bytes.size() < at + size) return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
  return shot;
}

}  // namespace

uint32_t Shot::Pixel(int x, int y) const {
  // The 0 given outside the shot is also the value of black, so a caller that counts dark pixels
  // must clip first, as Count does.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Rows follow each other without padding. In a shot 480 wide, the pixel x=2, y=1 starts at byte
  // (480 + 2) * 3 = 1446.
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

int64_t Shot::Differences(const Shot& other) const {
  // One more than shots of this size could ever differ by. For an empty shot that is just 1, which
  // would pass as a near match, so Settle tests for empty shots before it compares.
  if (width != other.width || height != other.height) return int64_t(width) * height + 1;
  int64_t count = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    if (std::memcmp(&rgb[i], &other.rgb[i], 3) != 0) ++count;
  }
  return count;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  // Compares blue, green and red in turn at shifts 0, 8 and 16; bits above the low 24 are ignored.
  // With tolerance 12, channels 0xF8 and 0xFF match, being 7 apart.
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

int64_t Shot::Count(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance) const {
  int64_t count = 0;
  // The rectangle is clipped to the shot, so a corner may lie outside it: x0 = -5 and x1 = 10
  // count columns 0 to 9.
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      if (Near(Pixel(x, y), colour, tolerance)) ++count;
    }
  }
  return count;
}

bool Shot::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  return bool(out);
}

X11Session::~X11Session() {
  // The processes end before the folder goes, because their log files are in it.
  Stop();
  // A failing test's folder stays for a look (the log, the unmet shot).
  if (!folder_.empty() && !::testing::Test::HasFailure()) {
    // The overload with an error code reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

::testing::AssertionResult X11Session::Start(const SessionOptions& options) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/larkspan-x11-XXXXXX";
  if (!mkdtemp(pattern)) return ::testing::AssertionFailure() << "cannot make a scratch folder";
  folder_ = pattern;
  std::string error;
  const std::string& template_root = TemplateRoot(&error);
  if (!error.empty()) return ::testing::AssertionFailure() << error;
  root_ = folder_ + "/root";
  std::error_code copy_error;
  // The program gets this copy as its root, so what it writes there stays out of the template that
  // other sessions copy.
  fs::copy(template_root, root_, fs::copy_options::recursive, copy_error);
  if (copy_error) {
    return ::testing::AssertionFailure() << "cannot copy the device root: " << copy_error.message();
  }
  ::testing::AssertionResult display = StartDisplay(options.width, options.height);
  if (!display) return display;
  bool ok = false;
  // A trial run, so that a missing xdotool is reported by name here and not as a window that never
  // showed.
  RunClient({"xdotool", "version"}, &ok);
  if (!ok) return ::testing::AssertionFailure() << "xdotool (package xdotool) does not run";
  return StartProgram(options);
}

::testing::AssertionResult X11Session::StartDisplay(int width, int height) {
  // Xvfb picks a free display number itself and writes it to the pipe.
  int fds[2];
  if (pipe(fds) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  const std::string log = folder_ + "/xvfb.log";
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Xvfb writes to the descriptor by its number, so fds[1] goes to Spawn as well as into the
  // arguments. With -noreset the server does not reset itself when its last client leaves, which
  // matters as xdotool and import come and go.
  display_pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"},
                       {}, log_fd, log_fd, folder_, fds[1]);
  // Without this close the read below could never see end of file if Xvfb died, and the loop would
  // run to its deadline.
  close(fds[1]);
  if (log_fd >= 0) close(log_fd);
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  // The number may arrive in pieces, so reading goes on until its newline. The 100 ms poll lets
  // the deadline be checked while nothing comes.
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
  }
  close(fds[0]);
  // Digits without a newline are refused, since they may be cut short: "1" could be the start of
  // "12".
  if (number.empty() || number.find('\n') == std::string::npos) {
    return ::testing::AssertionFailure()
           << "Xvfb (package xvfb) did not start: " << larktest::FileTail(log);
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult X11Session::StartProgram(const SessionOptions& options) {
  std::string card = options.card;
  if (card.empty()) {
    // A restart without a card option finds this folder again with its contents, as
    // create_directories accepts one that exists.
    card = folder_ + "/card";
    fs::create_directories(card);
  }
  log_ = folder_ + "/program.log";
  // O_TRUNC drops the output of an earlier run, so after Restart the log holds the new run alone.
  const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {LARKSPAN33_PROGRAM};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = {
      "DISPLAY=" + display_,
      "LARKSPAN_ROOT=" + root_,
      "LARKSPAN_PRESENTER=sdl",
      "LARKSPAN_SCALE=1",
      "LARKSPAN_SCREEN=" + std::to_string(options.width) + "x" + std::to_string(options.height),
      "LARK_CARD=" + card,
      "WAYLAND_DISPLAY=",
  };
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  program_pid_ = Spawn(argv, environment, log_fd, log_fd, card);
  if (log_fd >= 0) close(log_fd);
  if (program_pid_ < 0) return ::testing::AssertionFailure() << "cannot start Larkspan33";
  bool found = false;
  WaitUntil([&] {
    // Ends the wait early when the program has died; `found` stays false, so this still counts as
    // a failure.
    if (!ProgramRunning()) return true;
    bool ok = false;
    const std::string ids = RunClient({"xdotool", "search", "--name", "^Larkspan$"}, &ok);
    found = ok && !ids.empty();
    return found;
  });
  if (!found) {
    return ::testing::AssertionFailure() << "the program's window did not show on " << display_
                                         << (ProgramRunning() ? "" : " (the program ended)")
                                         << "; its output: " << larktest::FileTail(log_);
  }
  if (Settle().empty()) {
    return ::testing::AssertionFailure()
           << "no screenshot of " << display_ << " (import, package imagemagick)";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult X11Session::Restart(const SessionOptions& options) {
  if (display_.empty() || root_.empty()) return ::testing::AssertionFailure() << "never started";
  // This call also reaps a program that has ended and clears its id, so StartProgram can store a
  // new one without losing a child.
  if (ProgramRunning()) return ::testing::AssertionFailure() << "the program still runs";
  return StartProgram(options);
}

void X11Session::Stop() {
  // The program goes first because it is a client of the display and would otherwise lose its
  // connection while shutting down. Setting each id to -1 makes a second call, such as the
  // destructor's, do nothing.
  if (program_pid_ > 0) {
    program_status_ = EndGroup(program_pid_, 10);
    program_pid_ = -1;
  }
  if (display_pid_ > 0) {
    EndGroup(display_pid_, 5);
    display_pid_ = -1;
  }
}

bool X11Session::ProgramRunning() {
  if (program_pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its id once it has ended. That second
  // answer comes only once, so the status is kept and the id cleared at the same time.
  if (waitpid(program_pid_, &status, WNOHANG) == program_pid_) {
    program_status_ = status;
    // A negative id signals the whole process group, which also ends helpers the program left
    // behind in it.
    kill(-program_pid_, SIGKILL);
    program_pid_ = -1;
    return false;
  }
  return true;
}

bool X11Session::WaitExit() {
  // Also true at once when no program was started or it was already reaped. False means that the
  // time ran out.
  return WaitUntil([&] { return !ProgramRunning(); });
}

std::string X11Session::ProgramOutput() const {
  return larktest::FileTail(log_);
}

std::string X11Session::RunClient(const std::vector<std::string>& argv, bool* ok) {
  *ok = false;
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  const pid_t pid = Spawn(argv, {"DISPLAY=" + display_}, fds[1], -1, folder_);
  // The client now holds the only write end in use, so ReadAll ends when the client closes it.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::string();
  }
  // Reading comes before waitpid: a screenshot is larger than a pipe holds, so the client would
  // block on writing while this side waited for its exit.
  std::string out = ReadAll(fds[0]);
  close(fds[0]);
  // A client that exits with another code than 0 or dies by a signal leaves *ok false, though the
  // output it gave is still returned.
  int status = 0;
  waitpid(pid, &status, 0);
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

::testing::AssertionResult X11Session::Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  bool ok = false;
  RunClient(argv, &ok);
  if (!ok) {
    std::string line;
    for (const std::string& a : argv) line += a + " ";
    return ::testing::AssertionFailure() << line << "failed (package xdotool)";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult X11Session::Key(const std::string& keys) {
  // One xdotool key per chord, so that a key name with spaces is never split.
  std::vector<std::string> arguments = {"key", "--delay", "40"};
  size_t at = 0;
  while (at < keys.size()) {
    const size_t space = keys.find(' ', at);
    const std::string chord =
        keys.substr(at, space == std::string::npos ? std::string::npos : space - at);
    // Runs of spaces yield empty pieces, which are dropped: "ctrl+a  Delete" sends "ctrl+a" and
    // then "Delete".
    if (!chord.empty()) arguments.push_back(chord);
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return Xdotool(arguments);
}

::testing::AssertionResult X11Session::Type(const std::string& text) {
  // The "--" ends the options, so text that begins with "-" is typed and not parsed.
  return Xdotool({"type", "--delay", "40", "--", text});
}

::testing::AssertionResult X11Session::Click(int x, int y, int button) {
  // With --sync xdotool waits for the pointer to move before it clicks, so the press lands on the
  // new point.
  return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                  std::to_string(button)});
}

::testing::AssertionResult X11Session::Hold(int x, int y,
                                            const std::function<bool(const Shot&)>& held) {
  ::testing::AssertionResult down =
      Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1"});
  if (!down) return down;
  bool met = false;
  // The result is judged only after the release below, so a hold that brought nothing up does not
  // leave the button down for later steps.
  WaitFor(held, &met);
  ::testing::AssertionResult up = Xdotool({"mouseup", "1"});
  if (!up) return up;
  if (!met)
    return ::testing::AssertionFailure() << "a hold at " << x << "," << y << " brought nothing up";
  return ::testing::AssertionSuccess();
}

Shot X11Session::Screenshot() {
  bool ok = false;
  const std::string bytes =
      RunClient({"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:-"}, &ok);
  return ok ? DecodePpm(bytes) : Shot();
}

Shot X11Session::Settle() {
  // A blinking caret changes a few hundred pixels at most; anything more is
  // the screen still being drawn.
  constexpr int64_t kCaretPixels = 400;
  Shot last = Screenshot();
  int agreeing = 0;
  WaitUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Shot now = Screenshot();
    // Two empty shots would differ by 0, so failed screenshots are kept from counting as a quiet
    // screen.
    if (!now.empty() && !last.empty() && now.Differences(last) <= kCaretPixels) {
      // Two agreements in a row are needed, which takes three like shots. Differences of 5000, 120
      // and 0 give counts of 0, 1 and 2, so the fourth shot ends the wait.
      ++agreeing;
    } else {
      agreeing = 0;
    }
    last = std::move(now);
    return agreeing >= 2;
  });
  // When time runs out this is simply the newest shot, settled or not; it is empty if that
  // screenshot failed.
  return last;
}

Shot X11Session::WaitFor(const std::function<bool(const Shot&)>& condition, bool* met) {
  Shot last;
  *met = WaitUntil([&] {
    // Kept outside the lambda so that the shot that met the condition, or the last one that did
    // not, can be returned and saved. The condition is never called with an empty shot.
    last = Screenshot();
    return !last.empty() && condition(last);
  });
  if (!*met && !folder_.empty()) last.Save(folder_ + "/unmet.ppm");
  return last;
}

}  // namespace x11test
