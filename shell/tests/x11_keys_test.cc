// Everyday browsing through the real window: keys, the pen and the mouse's
// buttons as a desktop user sends them, on pages from a loopback server.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/tests/loopback_peer.h"
#include "shell/tests/x11_session.h"

namespace {

using x11test::Shot;

// Page colours the screen shows back exactly enough to tell apart.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

// A page whose whole background is one colour.
std::string ColourPage(const std::string& title, uint32_t colour, const std::string& body = "") {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06X", colour);
  return "<html><head><title>" + title + "</title></head><body style=\"background:#" + hex + "\">" +
         body + "</body></html>";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-x11-pages-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    pages_ = pattern;
    log_ = pages_ + "/requests.log";
    const std::string script = Write("server.py", x11test::kRecordingServer);
    ASSERT_TRUE(server_.Start({"python3", script, pages_, log_, "{port}"}));
  }
  void TearDown() override {
    session_.Stop();
    server_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(pages_, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = pages_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name;
  }
  // The program started on a page.
  void StartOn(const std::string& name, int width = 480, int height = 640) {
    x11test::SessionOptions options;
    options.width = width;
    options.height = height;
    options.arguments = {Url(name)};
    ASSERT_TRUE(session_.Start(options));
  }
  // The server's request lines so far.
  std::vector<std::string> Requests() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until most of the page area (below the address bar, above the
  // soft-key bar) shows the colour.
  bool PageShows(uint32_t colour) {
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return PageCovered(s, colour); }, &met);
    return met;
  }
  static bool PageCovered(const Shot& s, uint32_t colour) {
    const int64_t area = int64_t(s.width - 40) * (s.height / 2);
    return s.Count(20, s.height / 4, s.width - 20, s.height * 3 / 4, colour) > area * 9 / 10;
  }

  std::string pages_;
  std::string log_;
  larktest::LoopbackPeer server_;
  x11test::X11Session session_;
};

// The window comes up on a served page, and the right soft key's menu
// covers part of it.
TEST_F(WindowTest, ShowsAServedPageAndTheMenuKeyOpensTheMenu) {
  Write("red.html", ColourPage("Red", kRed));
  StartOn("red.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  bool requested = false;
  for (const std::string& line : Requests()) requested = requested || line == "GET /red.html";
  EXPECT_TRUE(requested);

  ASSERT_TRUE(session_.Key("F2"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
  EXPECT_TRUE(met) << "F2 brought no menu up";
}

}  // namespace
