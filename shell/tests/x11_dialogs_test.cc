// Questions and the program's end through the real window: a close request
// (SIGTERM, which the window takes as its close) while a page's question is
// open answers it and ends the program, and a second start while the
// question is open hands its address over to the first, which keeps the
// question in front with the keys and shows the address once it is
// answered. At 240x320 the Browser Setting sheet's tab strip, wider than
// the screen, scrolls: its last page (Misc) is reached by key. A click in
// a block link's box follows the link. A download lies in its folder under
// its own name while "Download completed." is still open. Closing a
// window puts the address of the page that comes to the front back in the
// address bar. A file only tapped in the chooser of a form's file input
// is sent whole. Scrolling a form's fields out of sight leaves the page
// drawn where they stood. A server's request for a client certificate
// brings the choice over the whole work area, and its OK sends the one
// imported on the Security page.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/tests/ssl_peer.h"
#include "shell/tests/x11_pages.h"

namespace {

using x11test::Shot;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kDialogGrey = 0xC6C3C6;  // the question's face (5-6-5 of the button face)

// A page that asks a question as it loads, on a red ground.
constexpr char kAskingPage[] =
    "<html><body style=\"background:#FF0000\"><script>alert(\"hello there\")</script>"
    "<p>asking</p></body></html>";
constexpr char kGreenPage[] =
    "<html><body style=\"background:#00FF00\"><p>handed over</p></body></html>";

// A link laid out as a block 200 pixels high, its word at the top left.
constexpr char kBlockLinkPage[] =
    "<html><body style=\"margin:0\"><a href=\"green.html\" "
    "style=\"display:block;height:200px;background:#DDDDDD\">go</a></body></html>";

// A zip file's bytes: every byte value, over several reads.
std::string ZipBytes() {
  std::string bytes = "PK\x03\x04";
  for (int i = 0; bytes.size() < 70000; ++i) bytes += char(i * 7 + (i >> 8));
  return bytes;
}

class WindowPaths : public x11test::ServedPagesTest {
 protected:
  void SetUp() override {
    ServedPagesTest::SetUp();
    Write("asking.html", kAskingPage);
    Write("green.html", kGreenPage);
    Write("block.html", kBlockLinkPage);
    Write("report.zip", ZipBytes());
  }
  bool Requested(const std::string& line) const { return Count(line) > 0; }
  // The program on the asking page, its question on screen: the red page
  // with a grey box in its middle.
  void StartAsking() {
    x11test::SessionOptions options;
    options.arguments = {Url("asking.html")};
    ASSERT_TRUE(session_.Start(options));
    bool met = false;
    session_.WaitFor(
        [&](const Shot& s) {
          return s.Count(0, s.height / 4, s.width, s.height * 3 / 4, kRed) > 0 &&
                 s.Count(s.width / 4, s.height / 3, s.width * 3 / 4, s.height * 2 / 3,
                         kDialogGrey) > 1000;
        },
        &met);
    ASSERT_TRUE(met) << "no question on screen; " << session_.ProgramOutput();
  }
  // The program's process, as its window names it.
  pid_t WindowPid() {
    bool ok = false;
    const std::string out =
        session_.RunClient({"xdotool", "search", "--name", "Larkspan", "getwindowpid"}, &ok);
    return ok ? pid_t(std::atoi(out.c_str())) : pid_t(-1);
  }
};

TEST_F(WindowPaths, ACloseRequestAnswersTheOpenQuestionAndEnds) {
  StartAsking();
  const pid_t pid = WindowPid();
  ASSERT_GT(pid, 0) << "no window with a process id";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(session_.WaitExit()) << "still running with the question open";
}

TEST_F(WindowPaths, ASecondStartHandsItsAddressToTheFirstOnceAnswered) {
  StartAsking();
  const pid_t first = WindowPid();
  // The second start, on the same device and display, with another
  // address: it reaches the first and ends.
  bool ran = false;
  session_.RunClient({"env", "LARKSPAN_ROOT=" + session_.root(), "LARKSPAN_PRESENTER=sdl",
                      "LARKSPAN_SCALE=1", "LARKSPAN_SCREEN=480x640", "LARK_CARD=" + pages_,
                      "WAYLAND_DISPLAY=", LARKSPAN33_PROGRAM, Url("green.html")},
                     &ran);
  ASSERT_TRUE(session_.ProgramRunning()) << session_.ProgramOutput();
  EXPECT_EQ(WindowPid(), first) << "the second start kept a window of its own";
  // The question keeps the screen and the keys, and the address waits for
  // its answer: Return answers it, and then the handed-over address shows.
  Shot s = session_.Settle();
  EXPECT_GT(s.Count(s.width / 4, s.height / 3, s.width * 3 / 4, s.height * 2 / 3, kDialogGrey),
            1000);
  EXPECT_FALSE(Requested("GET /green.html")) << "loaded under the open question";
  ASSERT_TRUE(session_.Key("Return"));
  bool met = false;
  session_.WaitFor([&](const Shot& shot) { return PageCovered(shot, kGreen); }, &met);
  EXPECT_TRUE(met) << "the handed-over page did not show; " << session_.ProgramOutput();
  EXPECT_TRUE(Requested("GET /green.html"));
}

// The options sheet at 240x320: from the first control Shift+Tab reaches
// the tab strip, and Right six times brings the last page (the strip keeps
// the focus), its tab scrolled into view beside the strip's arrows.
TEST_F(WindowPaths, EveryBrowserSettingPageIsReachedByKeyOnASmallScreen) {
  x11test::SessionOptions options;
  options.width = 240;
  options.height = 320;
  options.arguments = {Url("green.html")};
  ASSERT_TRUE(session_.Start(options));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kGreen); }, &met);
  ASSERT_TRUE(met) << session_.ProgramOutput();
  // Menu, then Browser Setting (the third item from the end, above About
  // and Exit).
  ASSERT_TRUE(session_.Key("F2"));
  ASSERT_TRUE(session_.Key("Up Up Up Return"));
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kGreen) == 0; },
                   &met);
  ASSERT_TRUE(met) << "no sheet over the page";
  const Shot first = session_.Settle();
  // The strip: the row above the soft keys; its selected tab is white.
  auto white_at = [](const Shot& s, int x0, int x1) {
    return s.Count(x0, s.height - 40, x1, s.height - 31, 0xFFFFFF);
  };
  EXPECT_GT(white_at(first, 0, 60), white_at(first, 120, 200));
  ASSERT_TRUE(session_.Key("shift+Tab"));
  ASSERT_TRUE(session_.Key("Right Right Right Right Right Right"));
  Shot last;
  session_.WaitFor(
      [&](const Shot& s) {
        last = s;
        return white_at(s, 140, 200) > white_at(s, 0, 100) + 20;
      },
      &met);
  EXPECT_TRUE(met) << "the last tab is not selected in view";
  EXPECT_GT(last.Differences(first), 2000) << "the page did not change";
}

// A click anywhere in a block link's box, far from its word, follows it.
TEST_F(WindowPaths, AClickInABlockLinksBoxFollowsIt) {
  x11test::SessionOptions options;
  options.arguments = {Url("block.html")};
  ASSERT_TRUE(session_.Start(options));
  bool met = false;
  session_.WaitFor(
      [&](const Shot& s) { return s.Count(0, 0, s.width, s.height, 0xDDDDDD) > 20000; }, &met);
  ASSERT_TRUE(met) << "no link box; " << session_.ProgramOutput();
  ASSERT_TRUE(session_.Click(400, 180));
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kGreen); }, &met);
  EXPECT_TRUE(met) << "the link was not followed";
  EXPECT_TRUE(Requested("GET /green.html"));
}

TEST_F(WindowPaths, ADownloadHasItsNameWhileTheCompletedBoxIsOpen) {
  // The block link page, pointing at the zip file.
  std::ofstream(pages_ + "/block.html")
      << "<html><body style=\"margin:0\"><a href=\"report.zip\" "
         "style=\"display:block;height:200px;background:#DDDDDD\">report</a></body></html>";
  x11test::SessionOptions options;
  options.arguments = {Url("block.html")};
  ASSERT_TRUE(session_.Start(options));
  bool met = false;
  auto link_box = [](const Shot& s) { return s.Count(0, 0, s.width, s.height, 0xDDDDDD); };
  session_.WaitFor([&](const Shot& s) { return link_box(s) > 20000; }, &met);
  ASSERT_TRUE(met) << "no link box; " << session_.ProgramOutput();
  // The save dialog covers the page; its OK (beside New Folder, below the
  // folder tree) saves into My Documents.
  ASSERT_TRUE(session_.Click(400, 180));
  session_.WaitFor([&](const Shot& s) { return link_box(s) < 2000; }, &met);
  ASSERT_TRUE(met) << "no save dialog";
  session_.Settle();
  ASSERT_TRUE(session_.Click(237, 421));
  // "Download completed." shows with its blue caption band.
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, 0x000080) > 2000; },
                   &met);
  ASSERT_TRUE(met) << "no completed box; " << session_.ProgramOutput();
  const std::filesystem::path folder = session_.root() + "/files/My Documents";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"report.zip"});
  std::ifstream saved(folder / "report.zip", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)),
                          std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes == ZipBytes()) << bytes.size() << " bytes";
}

TEST_F(WindowPaths, CloseWindowPutsTheFrontPagesAddressInTheBar) {
  x11test::SessionOptions options;
  options.arguments = {Url("green.html")};
  ASSERT_TRUE(session_.Start(options));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kGreen); }, &met);
  ASSERT_TRUE(met) << session_.ProgramOutput();
  const Shot first = session_.Settle();
  // Menu, Create New Window (the second item); the new window is empty.
  ASSERT_TRUE(session_.Key("F2"));
  ASSERT_TRUE(session_.Key("Down Down Return"));
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kGreen) == 0; },
                   &met);
  ASSERT_TRUE(met) << "no new window";
  // Another page in it, typed into the address bar.
  ASSERT_TRUE(session_.Click(170, 25));
  ASSERT_TRUE(session_.Type(Url("block.html")));
  ASSERT_TRUE(session_.Key("Return"));
  session_.WaitFor(
      [&](const Shot& s) { return s.Count(0, 0, s.width, s.height, 0xDDDDDD) > 20000; }, &met);
  ASSERT_TRUE(met) << "the typed page did not show";
  // Menu, Close Window (the third item): the first window's page again,
  // and its address in the bar as at the start.
  ASSERT_TRUE(session_.Key("F2"));
  ASSERT_TRUE(session_.Key("Down Down Down Return"));
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kGreen); }, &met);
  ASSERT_TRUE(met) << "the first window did not come back";
  const Shot after = session_.Settle();
  EXPECT_LT(x11test::Differing(first, after, 0, 4, 330, 44), 30)
      << "the address bar does not show the first page's address";
}

TEST_F(WindowPaths, AFileTappedInTheChooserIsSentWhole) {
  std::ofstream(pages_ + "/up.html")
      << "<html><body style=\"margin:0\"><form action=\"up\" method=\"post\" "
         "enctype=\"multipart/form-data\"><p><input type=\"file\" name=\"doc\" size=\"8\"></p>"
         "<p><input type=\"submit\" value=\"Send\"></p></form></body></html>";
  x11test::SessionOptions options;
  options.arguments = {Url("up.html")};
  ASSERT_TRUE(session_.Start(options));
  // The one file of My Documents, which the chooser opens on.
  const std::string kBytes = "card file \x01\x02\x03 bytes";
  std::filesystem::create_directories(session_.root() + "/files/My Documents");
  std::ofstream(session_.root() + "/files/My Documents/doc.txt", std::ios::binary) << kBytes;
  session_.Settle();
  // Browse (right of the field), then the file's entry under the selected
  // folder, then OK.
  constexpr uint32_t kSelection = 0x000080;
  ASSERT_TRUE(session_.Click(153, 92));
  bool met = false;
  session_.WaitFor(
      [&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kSelection) > 500; }, &met);
  ASSERT_TRUE(met) << "no file chooser";
  session_.Settle();
  ASSERT_TRUE(session_.Click(151, 218));
  ASSERT_TRUE(session_.Click(157, 424));
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kSelection) == 0; },
                   &met);
  ASSERT_TRUE(met) << "the chooser stayed";
  session_.Settle();
  ASSERT_TRUE(session_.Click(40, 152));  // Send
  EXPECT_TRUE(x11test::WaitUntil([&] {
    std::ifstream in(log_, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return log.find("POST /up") != std::string::npos &&
           log.find("filename=\"doc.txt\"") != std::string::npos &&
           log.find(kBytes) != std::string::npos;
  })) << "the file's bytes were not sent";
}

// A form at the top of a page whose rest is one blue block: a key that
// scrolls the fields out of sight (by a blit or by a whole repaint) leaves
// nothing but blue where they stood.
class ScrolledFieldsTest : public WindowPaths, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScrolledFieldsTest, ThePageIsDrawnWhereTheFieldsStood) {
  constexpr uint32_t kBlue = 0x0000FF;
  std::ofstream(pages_ + "/fields.html")
      << "<html><body style=\"margin:0\"><form action=\"sent\" method=\"post\">"
         "<p><input type=\"text\" name=\"word\" value=\"plain\"></p>"
         "<p><input type=\"submit\" value=\"Send\"></p></form>"
         "<div style=\"height:3000px;background:#0000FF\"></div></body></html>";
  x11test::SessionOptions options;
  options.arguments = {Url("fields.html")};
  ASSERT_TRUE(session_.Start(options));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kBlue) > 50000; },
                   &met);
  ASSERT_TRUE(met) << "no page; " << session_.ProgramOutput();
  session_.Settle();
  ASSERT_TRUE(session_.Key(GetParam()));
  // The page area below the address bar and left of the scroll bar.
  constexpr int kLeft = 0, kTop = 60, kRight = 440, kBottom = 560;
  const int64_t area = int64_t(kRight - kLeft) * (kBottom - kTop);
  session_.WaitFor(
      [&](const Shot& s) { return s.Count(kLeft, kTop, kRight, kBottom, kBlue) > area / 2; }, &met);
  ASSERT_TRUE(met) << GetParam() << " did not scroll";
  const Shot s = session_.Settle();
  EXPECT_EQ(s.Count(kLeft, kTop, kRight, kBottom, kBlue), area)
      << "not all blue after " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrolledFieldsTest, ::testing::Values("Next", "End"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// ---- A client certificate asked for by the server ----

// The test's root and client certificate (with its key) imported through
// the Security page of Browser Setting, and a TLS server on loopback that
// asks for a client certificate.
class ClientCertificateTest : public x11test::ServedPagesTest {
 protected:
  void TearDown() override {
    tls_.Stop();
    ServedPagesTest::TearDown();
  }
  // Waits until the screen changed from `before` and settled.
  ::testing::AssertionResult Changed(const Shot& before, const std::string& what) {
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return s.Differences(before) > 500; }, &met);
    if (!met) return ::testing::AssertionFailure() << what << " changed nothing";
    session_.Settle();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Step(const std::string& keys) {
    const Shot before = session_.Settle();
    ::testing::AssertionResult sent = session_.Key(keys);
    return sent ? Changed(before, keys) : sent;
  }
  ::testing::AssertionResult Tap(int x, int y) {
    const Shot before = session_.Settle();
    ::testing::AssertionResult sent = session_.Click(x, y);
    return sent ? Changed(before, "a tap") : sent;
  }
  // Import Certificate on the open Security page: the file (and its key),
  // its viewer closed, the question's OK, the notice closed.
  void Import(const std::string& file, const std::string& key) {
    ASSERT_TRUE(Tap(170, 150));
    ASSERT_TRUE(session_.Type(file));
    if (!key.empty()) {
      ASSERT_TRUE(session_.Key("Tab Tab Tab"));
      ASSERT_TRUE(session_.Type(key));
    }
    ASSERT_TRUE(Step("Return"));
    ASSERT_TRUE(Step("Return"));
    ASSERT_TRUE(Tap(165, 380));  // OK (Cancel is the default)
    ASSERT_TRUE(Step("Return"));
  }
  void PutFile(const std::string& name, const sslpeer::Bytes& bytes) {
    std::ofstream(session_.root() + "/files/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  larktest::LoopbackPeer tls_;
};

// The choice is a plain dialog over the whole work area, not a box over
// the page; its OK sends the certificate and the page loads.
TEST_F(ClientCertificateTest, TheChoiceCoversTheWorkAreaAndItsOkSendsTheCertificate) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(certs.ok) << certs.why;
  constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00;
  Write("blue.html", x11test::ColourPage("Blue", kBlue));
  Write("green.html", x11test::ColourPage("Green", kGreen));
  StartOn("blue.html");
  ASSERT_TRUE(PageShows(kBlue)) << session_.ProgramOutput();
  PutFile("root.der", certs.ca);
  PutFile("client.der", certs.client);
  PutFile("client.key", certs.client_key);
  // Menu -> Browser Setting, then the strip's fifth page, Security.
  ASSERT_TRUE(Step("F2"));
  ASSERT_TRUE(Step("Up Up Up Return"));
  ASSERT_TRUE(session_.Key("shift+Tab"));
  ASSERT_TRUE(Step("Right Right Right Right"));
  ASSERT_NO_FATAL_FAILURE(Import("\\root.der", ""));
  ASSERT_NO_FATAL_FAILURE(Import("\\client.der", "\\client.key"));
  ASSERT_TRUE(Step("F1"));
  ASSERT_TRUE(PageShows(kBlue));

  const std::string command = "cd '" + pages_ +
                              "' && exec openssl s_server -accept 127.0.0.1:{port} -tls1 "
                              "-cipher 'DEFAULT:@SECLEVEL=0' -cert '" +
                              certs.dir + "/server.pem' -key '" + certs.dir +
                              "/server.key' -CAfile '" + certs.dir +
                              "/ca.pem' -Verify 1 -WWW -quiet";
  ASSERT_TRUE(tls_.Start({"sh", "-c", command})) << "openssl s_server did not start";
  ASSERT_TRUE(session_.Click(170, 25));
  ASSERT_TRUE(session_.Type("https://localhost:" + std::to_string(tls_.port()) + "/green.html"));
  ASSERT_TRUE(Step("Return"));          // the question before a secured page
  ASSERT_TRUE(session_.Key("Return"));  // its Yes
  bool met = false;
  const Shot choice = session_.WaitFor(
      [&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kBlue) == 0; }, &met);
  ASSERT_TRUE(met) << "the page still shows around the choice; " << session_.ProgramOutput();
  // The choice's list (white) fills the screen's width.
  EXPECT_GT(choice.Count(0, 60, choice.width, 200, 0xFFFFFF), choice.width * 100);
  ASSERT_TRUE(session_.Key("Return"));
  EXPECT_TRUE(PageShows(kGreen)) << "the page did not load with the certificate";
}

}  // namespace
