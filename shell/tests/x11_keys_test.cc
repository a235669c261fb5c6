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
  // A soft key's menu over a page of that colour, its item `downs` presses
  // of Down from the top chosen with Return.
  ::testing::AssertionResult ChooseFromMenu(const std::string& key, int downs, uint32_t colour) {
    ::testing::AssertionResult pressed = session_.Key(key);
    if (!pressed) return pressed;
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return !PageCovered(s, colour); }, &met);
    if (!met) return ::testing::AssertionFailure() << key << " brought no menu up";
    session_.Settle();
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += "Down ";
    return session_.Key(keys + "Return");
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

// ---- Keys and pointer on a two-page history ----

// Red page "a.html" with a large green link to blue page "b.html".
class TwoPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Write("a.html", ColourPage("A", kRed,
                               "<a href=\"b.html\" style=\"color:#00FF00;font-size:48px\">"
                               "NEXT PAGE</a>"));
    Write("b.html", ColourPage("B", kBlue, "<p>blue</p>"));
  }
  // Starts on a.html and follows its link by a tap on its text.
  void StartAndFollow() {
    StartOn("a.html");
    ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
    const Shot shot = session_.Screenshot();
    int x = 0, y = 0;
    ASSERT_TRUE(Centre(shot, kGreen, &x, &y)) << "no link on the page";
    ASSERT_TRUE(session_.Click(x, y));
    ASSERT_TRUE(PageShows(kBlue)) << "the link was not followed";
  }
  // The centre of the pixels of a colour.
  static bool Centre(const Shot& s, uint32_t colour, int* x, int* y) {
    int64_t sx = 0, sy = 0, n = 0;
    for (int j = 0; j < s.height; ++j) {
      for (int i = 0; i < s.width; ++i) {
        if (x11test::Near(s.Pixel(i, j), colour, 40)) sx += i, sy += j, ++n;
      }
    }
    if (n == 0) return false;
    *x = int(sx / n);
    *y = int(sy / n);
    return true;
  }
  int Count(const std::string& request) const {
    int n = 0;
    for (const std::string& line : Requests()) n += line == request ? 1 : 0;
    return n;
  }
};

// The ways back and forward a desktop user tries, each in the focus state
// its row sets up first.
struct HistoryKeys {
  const char* name;
  bool tap_page_first;  // a tap on the page's blank area before the keys
  const char* back;
  const char* forward;
};

class HistoryKeysTest : public TwoPageTest, public ::testing::WithParamInterface<HistoryKeys> {};

TEST_P(HistoryKeysTest, GoBackAndForward) {
  const HistoryKeys& row = GetParam();
  StartAndFollow();
  if (row.tap_page_first) {
    const Shot shot = session_.Screenshot();
    ASSERT_TRUE(session_.Click(shot.width / 2, shot.height * 3 / 4));
    session_.Settle();
    ASSERT_TRUE(PageCovered(session_.Screenshot(), kBlue)) << "the tap did something";
  }
  ASSERT_TRUE(session_.Key(row.back));
  EXPECT_TRUE(PageShows(kRed)) << row.back << " did not go back";
  ASSERT_TRUE(session_.Key(row.forward));
  EXPECT_TRUE(PageShows(kBlue)) << row.forward << " did not go forward";
}

const HistoryKeys kHistoryKeys[] = {
    {"BackSpace", false, "BackSpace", "shift+BackSpace"},
    {"BackSpaceAfterATap", true, "BackSpace", "shift+BackSpace"},
    {"EscapeIsTheBackKey", false, "Escape", "alt+Right"},
    {"EscapeAfterATap", true, "Escape", "alt+Right"},
    {"AltArrows", false, "alt+Left", "alt+Right"},
    {"AltArrowsAfterATap", true, "alt+Left", "alt+Right"},
};
INSTANTIATE_TEST_SUITE_P(Keys, HistoryKeysTest, ::testing::ValuesIn(kHistoryKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// F5 loads the page again from the server.
TEST_F(TwoPageTest, F5Reloads) {
  StartAndFollow();
  const int before = Count("GET /b.html");
  ASSERT_GE(before, 1);
  ASSERT_TRUE(session_.Key("F5"));
  EXPECT_TRUE(x11test::WaitUntil([&] { return Count("GET /b.html") > before; }))
      << "F5 asked the server nothing";
  EXPECT_TRUE(PageShows(kBlue));
}

// ---- Menus ----

// A menu as tall as the screen shows its last item (Exit) wholly, and
// choosing it by keys or by a tap ends the program.
struct ExitPath {
  const char* name;
  bool tap;  // a tap on the item instead of Up and Return
};

class ExitTest : public WindowTest, public ::testing::WithParamInterface<ExitPath> {};

TEST_P(ExitTest, MenuExitEndsTheProgram) {
  Write("red.html", ColourPage("Red", kRed));
  StartOn("red.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  ASSERT_TRUE(session_.Key("F2"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
  ASSERT_TRUE(met) << "F2 brought no menu up";
  const Shot menu = session_.Settle();
  if (GetParam().tap) {
    // The last item lies against the screen's bottom edge.
    ASSERT_TRUE(session_.Click(menu.width - 80, menu.height - 12));
  } else {
    // Up from no highlight highlights the last item: it must be on screen.
    ASSERT_TRUE(session_.Key("Up"));
    session_.WaitFor(
        [&](const Shot& s) {
          int64_t changed = 0;
          for (int y = s.height - 30; y < s.height; ++y) {
            for (int x = s.width / 2; x < s.width; ++x)
              changed += s.Pixel(x, y) != menu.Pixel(x, y);
          }
          return changed > 1000;
        },
        &met);
    ASSERT_TRUE(met) << "the last item's highlight is not on the screen";
    ASSERT_TRUE(session_.Key("Return"));
  }
  EXPECT_TRUE(session_.WaitExit()) << "Exit left the program running";
}

const ExitPath kExitPaths[] = {{"Keys", false}, {"Tap", true}};
INSTANTIATE_TEST_SUITE_P(Paths, ExitTest, ::testing::ValuesIn(kExitPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// A menu opened by a soft key, or by the right mouse button (a desktop's
// tap-and-hold), closes by the row's way and leaves no trace on the screen.
struct MenuClose {
  const char* name;
  int open_button;    // 3: the right mouse button on the page; 0: the key
  const char* open;   // the key that opens it
  const char* close;  // a key, or "" for a tap on the page outside it
};

class MenuCloseTest : public WindowTest, public ::testing::WithParamInterface<MenuClose> {};

TEST_P(MenuCloseTest, OpensAndClosesCleanly) {
  const MenuClose& row = GetParam();
  Write("red.html", ColourPage("Red", kRed));
  StartOn("red.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot page = session_.Settle();
  if (row.open_button) {
    ASSERT_TRUE(session_.Click(page.width / 2, page.height / 2, row.open_button));
  } else {
    ASSERT_TRUE(session_.Key(row.open));
  }
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
  ASSERT_TRUE(met) << "no menu came up";
  session_.Settle();
  if (*row.close) {
    ASSERT_TRUE(session_.Key(row.close));
  } else {
    ASSERT_TRUE(session_.Click(20, page.height / 2));
  }
  const Shot after = session_.WaitFor([&](const Shot& s) { return PageCovered(s, kRed); }, &met);
  ASSERT_TRUE(met) << "the menu stayed on the screen";
  // Nothing of it is left once the screen settles, the soft-key bar included.
  const Shot settled = session_.Settle();
  EXPECT_LE(settled.Differences(page), 400);
}

const MenuClose kMenuCloses[] = {
    {"LeftSoftKeyTwice", 0, "F1", "F1"},        {"RightSoftKeyTwice", 0, "F2", "F2"},
    {"LeftSoftKeyThenTheOther", 0, "F1", "F2"}, {"LeftSoftKeyThenEscape", 0, "F1", "Escape"},
    {"LeftSoftKeyThenATap", 0, "F1", ""},       {"RightButtonThenEscape", 3, "", "Escape"},
    {"RightButtonThenATap", 3, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Ways, MenuCloseTest, ::testing::ValuesIn(kMenuCloses),
                         [](const auto& info) { return std::string(info.param.name); });

// Full screen from the right button's menu: the page area takes the soft-key
// bar's place, F2 still opens the menu there, and Normal Screen brings the
// bar back.
TEST_F(WindowTest, FullScreenGrowsThePageAndKeepsTheSoftKeys) {
  Write("red.html", ColourPage("Red", kRed));
  StartOn("red.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot page = session_.Settle();
  const int w = page.width, h = page.height;
  auto bottom_red = [&](const Shot& s) {
    return s.Count(0, h - 40, w, h, kRed) > int64_t(w) * 40 * 9 / 10;
  };
  ASSERT_FALSE(bottom_red(page));
  // The context menu's second item is Full Screen (Normal Screen in it).
  auto toggle = [&] {
    ASSERT_TRUE(session_.Click(w / 2, h / 2, 3));
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
    ASSERT_TRUE(met) << "the right button brought no menu up";
    session_.Settle();
    ASSERT_TRUE(session_.Key("Down Down Return"));
  };
  toggle();
  bool met = false;
  session_.WaitFor(bottom_red, &met);
  ASSERT_TRUE(met) << "the page area did not grow over the soft-key bar";

  ASSERT_TRUE(session_.Key("F2"));
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
  ASSERT_TRUE(met) << "F2 is dead in full screen";
  session_.Settle();
  ASSERT_TRUE(session_.Key("Escape"));
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kRed) && bottom_red(s); }, &met);
  ASSERT_TRUE(met);

  toggle();
  session_.WaitFor([&](const Shot& s) { return !bottom_red(s) && PageCovered(s, kRed); }, &met);
  EXPECT_TRUE(met) << "Normal Screen did not bring the soft-key bar back";
}

// ---- Text: copying the page, the address bar, finding ----

// The right button's menu on the page: its items by key, from the top
// (Open in New Window, Full Screen, Copy when enabled, Select All).
::testing::AssertionResult PageMenu(x11test::X11Session& session, const std::string& keys) {
  const Shot page = session.Settle();
  ::testing::AssertionResult clicked = session.Click(page.width / 2, page.height * 2 / 3, 3);
  if (!clicked) return clicked;
  bool met = false;
  session.WaitFor([&](const Shot& s) { return s.Differences(page) > 2000; }, &met);
  if (!met) return ::testing::AssertionFailure() << "the right button brought no menu up";
  session.Settle();
  return session.Key(keys);
}

// How a new address gets into the address bar once the page's text (the
// address itself) was copied.
struct AddressEntry {
  const char* name;
  const char* steps;  // space-separated: tap, hold, type, or a key chord
};

class AddressBarTest : public TwoPageTest, public ::testing::WithParamInterface<AddressEntry> {};

// The page's whole text is selected and copied from its own menu, then put
// into the address bar by the row's way; Enter loads what it says.
TEST_P(AddressBarTest, CopiedPageTextLoadsFromTheBar) {
  const std::string target = Url("b.html");
  Write("c.html", ColourPage("C", kRed, "<p style=\"font-size:20px\">" + target + "</p>"));
  StartOn("c.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  // Select All (the third enabled item while nothing is selected), then
  // Copy (the third once something is).
  const int64_t red_before = session_.Settle().Count(0, 50, 480, 150, kRed);
  ASSERT_TRUE(PageMenu(session_, "Down Down Down Return"));
  bool met = false;
  session_.WaitFor(
      [&](const Shot& s) {
        return PageCovered(s, kRed) && s.Count(0, 50, s.width, 150, kRed) < red_before - 2000;
      },
      &met);
  ASSERT_TRUE(met) << "Select All selected nothing on the page";
  ASSERT_TRUE(PageMenu(session_, "Down Down Down Return"));
  session_.Settle();

  // The address bar: its text box is at the top left.
  constexpr int kBarX = 100, kBarY = 22;
  std::string steps = GetParam().steps;
  size_t at = 0;
  while (at < steps.size()) {
    size_t space = steps.find(' ', at);
    if (space == std::string::npos) space = steps.size();
    const std::string step = steps.substr(at, space - at);
    at = space + 1;
    if (step == "tap") {
      ASSERT_TRUE(session_.Click(kBarX, kBarY));
    } else if (step == "hold") {
      const Shot before = session_.Settle();
      ASSERT_TRUE(session_.Click(kBarX, kBarY, 3));
      session_.WaitFor([&](const Shot& s) { return s.Differences(before) > 2000; }, &met);
      ASSERT_TRUE(met) << "the right button on the address bar brought no menu up";
    } else if (step == "type") {
      ASSERT_TRUE(session_.Type(target));
    } else {
      ASSERT_TRUE(session_.Key(step));
    }
    session_.Settle();
  }
  ASSERT_TRUE(session_.Key("Return"));
  EXPECT_TRUE(PageShows(kBlue)) << "the bar did not load " << target;
  EXPECT_GE(Count("GET /b.html"), 1);
}

const AddressEntry kAddressEntries[] = {
    // A tap selects the old address, so the paste or the typing replaces it.
    {"TapAndCtrlV", "tap ctrl+v"},
    {"TapAndType", "tap type"},
    // A second tap places the caret; Ctrl+A selects everything again.
    {"CtrlAAndCtrlV", "tap tap ctrl+a ctrl+v"},
    // The bar's own menu (Cut, Copy, Paste, Clear, Select All): Paste over
    // the selected address, or Clear and then typing.
    {"MenuPaste", "tap hold Down Down Down Return"},
    {"MenuClearAndType", "tap hold Up Up Return type"},
};
INSTANTIATE_TEST_SUITE_P(Ways, AddressBarTest, ::testing::ValuesIn(kAddressEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Menu -> Page Search opens the bar with the focus in its box; a word typed
// there, then Enter or the bar's first button, scrolls to the match far
// down the page and marks it; the bar's third button closes the bar.
struct FindWay {
  const char* name;
  bool button;  // the bar's first button instead of Enter
};

class PageSearchTest : public WindowTest, public ::testing::WithParamInterface<FindWay> {};

TEST_P(PageSearchTest, FindsATypedWordAndCloses) {
  Write("find.html", ColourPage("Find", kRed,
                                "<p style=\"font-size:30px\">alpha</p><div style=\"height:3000px\">"
                                "</div><p style=\"font-size:40px;background:#00FF00\">zebra</p>"
                                "<div style=\"height:3000px\"></div>"));
  StartOn("find.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  auto green_shown = [](const Shot& s) {
    return s.Count(0, 60, s.width, s.height - 60, kGreen) > 2000;
  };
  ASSERT_FALSE(green_shown(session_.Settle()));
  // Page Search is the menu's sixth item (the third is greyed with one tab).
  ASSERT_TRUE(ChooseFromMenu("F2", 5, kRed));
  bool met = false;
  // The bar's text box, white, below the address bar.
  constexpr int kBoxX = 60, kBoxY = 63;
  session_.WaitFor([&](const Shot& s) { return x11test::Near(s.Pixel(kBoxX, kBoxY), 0xFFFFFF); },
                   &met);
  ASSERT_TRUE(met) << "no page-search bar";
  // Its three buttons follow the box, 32 pixels apart at this screen size,
  // each with a picture of its own.
  constexpr int kFirstButtonX = 315, kThirdButtonX = 380, kButtonStep = 32;
  const Shot bar = session_.Settle();
  auto picture_differences = [&](int a, int b) {
    int n = 0;
    for (int y = kBoxY - 10; y < kBoxY + 10; ++y) {
      for (int x = -10; x < 10; ++x) n += bar.Pixel(a + x, y) != bar.Pixel(b + x, y);
    }
    return n;
  };
  EXPECT_GT(picture_differences(kFirstButtonX, kFirstButtonX + kButtonStep), 10);
  EXPECT_GT(picture_differences(kFirstButtonX + kButtonStep, kThirdButtonX), 10)
      << "the second and third buttons look alike";
  ASSERT_TRUE(session_.Type("zebra"));
  session_.Settle();
  if (GetParam().button) {
    ASSERT_TRUE(session_.Click(kFirstButtonX, kBoxY));
  } else {
    ASSERT_TRUE(session_.Key("Return"));
  }
  session_.WaitFor(green_shown, &met);
  EXPECT_TRUE(met) << "the match was not scrolled into view";
  ASSERT_TRUE(session_.Click(kThirdButtonX, kBoxY));
  session_.WaitFor(
      [&](const Shot& s) { return x11test::Near(s.Pixel(kBoxX, kBoxY), kRed) && green_shown(s); },
      &met);
  EXPECT_TRUE(met) << "the third button left the bar open";
}

const FindWay kFindWays[] = {{"Enter", false}, {"FirstButton", true}};
INSTANTIATE_TEST_SUITE_P(Ways, PageSearchTest, ::testing::ValuesIn(kFindWays),
                         [](const auto& info) { return std::string(info.param.name); });

// On a page wider than the screen, Right and Left scroll sideways, with and
// without Scroll Mode.
struct SidewaysMode {
  const char* name;
  bool scroll_mode;
};

class SidewaysTest : public WindowTest, public ::testing::WithParamInterface<SidewaysMode> {};

TEST_P(SidewaysTest, ArrowsScrollAWidePage) {
  // Red on the left 700 pixels, blue beyond.
  Write("wide.html",
        "<html><body style=\"margin:0\"><div style=\"width:3000px;height:2000px;"
        "background:#0000FF\"><div style=\"width:700px;height:2000px;background:#FF0000\">"
        "</div></div></body></html>");
  StartOn("wide.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  if (GetParam().scroll_mode) {
    // Scroll Mode is the menu's fifth item.
    ASSERT_TRUE(ChooseFromMenu("F2", 4, kRed));
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return PageCovered(s, kRed); }, &met);
    ASSERT_TRUE(met);
  }
  // Each press scrolls a step: keep pressing until the blue part shows.
  bool blue = false;
  for (int i = 0; i < 12 && !blue; ++i) {
    ASSERT_TRUE(session_.Key("Right"));
    blue = PageCovered(session_.Settle(), kBlue);
  }
  ASSERT_TRUE(blue) << "Right did not scroll sideways";
  bool red = false;
  for (int i = 0; i < 12 && !red; ++i) {
    ASSERT_TRUE(session_.Key("Left"));
    red = PageCovered(session_.Settle(), kRed);
  }
  EXPECT_TRUE(red) << "Left did not scroll back";
}

const SidewaysMode kSidewaysModes[] = {{"Plain", false}, {"ScrollMode", true}};
INSTANTIATE_TEST_SUITE_P(Modes, SidewaysTest, ::testing::ValuesIn(kSidewaysModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
