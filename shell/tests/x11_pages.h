// The set-up most window tests share: a scratch folder of pages, the
// recording loopback server that serves it, and the program's session on
// the display. A test writes its pages, starts the program on one and
// reads back what the server was asked.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/tests/loopback_peer.h"
#include "shell/tests/x11_session.h"

namespace x11test {

// A page whose whole background is one colour.
inline std::string ColourPage(const std::string& title, uint32_t colour,
                              const std::string& body = "") {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06X", colour);
  return "<html><head><title>" + title + "</title></head><body style=\"background:#" + hex +
         "\">" + body + "</body></html>";
}

// How many pixels of the rectangle [x0, x1) x [y0, y1) differ between two
// shots (each colour within the 5-6-5 rounding).
inline int Differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += Near(a.Pixel(x, y), b.Pixel(x, y)) ? 0 : 1;
  return n;
}

class ServedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-x11-pages-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    pages_ = pattern;
    log_ = pages_ + "/requests.log";
    const std::string script = Write("server.py", kRecordingServer);
    ASSERT_TRUE(server_.Start({"python3", script, pages_, log_, "{port}"}));
  }
  void TearDown() override {
    session_.Stop();
    server_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(pages_, ignored);
  }
  // Puts a file in the served folder; answers its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = pages_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name;
  }
  // The program started on a served page, with options_ (size, card) and
  // more environment.
  void StartOn(const std::string& name, const std::vector<std::string>& environment = {}) {
    options_.arguments = {Url(name)};
    options_.environment = environment;
    ASSERT_TRUE(session_.Start(options_));
  }
  // The server's log lines so far.
  std::vector<std::string> Requests() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // How many log lines are exactly `line` ("GET /a.html").
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : Requests()) n += l == line ? 1 : 0;
    return n;
  }
  // Whether most of the page area (below the address bar, above the
  // soft-key bar) shows the colour.
  static bool PageCovered(const Shot& s, uint32_t colour) {
    const int64_t area = int64_t(s.width - 40) * (s.height / 2);
    return s.Count(20, s.height / 4, s.width - 20, s.height * 3 / 4, colour) > area * 9 / 10;
  }
  // Waits until the page area shows the colour.
  bool PageShows(uint32_t colour) {
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return PageCovered(s, colour); }, &met);
    return met;
  }

  // Presses a soft key (the Menu one unless told) over a page of that
  // colour and waits until its menu covers part of the page.
  ::testing::AssertionResult OpenMenu(uint32_t page, const std::string& key = "F2") {
    ::testing::AssertionResult pressed = session_.Key(key);
    if (!pressed) return pressed;
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return !PageCovered(s, page); }, &met);
    if (!met) return ::testing::AssertionFailure() << key << " brought no menu up";
    return ::testing::AssertionSuccess();
  }

  std::string pages_;  // the served folder, removed at the end
  std::string log_;    // the server's request log in it
  larktest::LoopbackPeer server_;
  X11Session session_;
  SessionOptions options_;  // what StartOn starts the program with
};

}  // namespace x11test
