// Everyday browsing through the real window: keys, the pen and the mouse's
// buttons as a desktop user sends them, on pages from a loopback server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tests/x11_pages.h"

namespace {

using x11test::Shot;

// Page colours the screen shows back exactly enough to tell apart.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

// The smallest rectangle around the pixels of the rows [top, bottom) that
// satisfy a test; empty (no width) when none does.
struct Bounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
Bounds BoundsOf(const Shot& s, int top, int bottom, const std::function<bool(uint32_t)>& test) {
  Bounds b;
  bool any = false;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!test(s.Pixel(x, y))) continue;
      b = any ? Bounds{std::min(b.left, x), b.top, std::max(b.right, x + 1), y + 1}
              : Bounds{x, y, x + 1, y + 1};
      any = true;
    }
  }
  return b;
}

// How far one channel of a colour (shift 16 red, 8 green, 0 blue) stands
// above the other two: text drawn in that channel's pure colour on white
// keeps this high even where it is smoothed.
int Dominance(uint32_t colour, int shift) {
  const int c = int((colour >> shift) & 0xFF);
  int others = 0;
  for (int s = 0; s < 24; s += 8)
    if (s != shift) others = std::max(others, int((colour >> s) & 0xFF));
  return c - others;
}

// A BMP file (24 bits a pixel, rows bottom up, each padded to four bytes)
// of one colour.
std::string SolidBmp(int width, int height, uint32_t colour) {
  constexpr uint32_t kHeaderBytes = 54;
  const int row = (width * 3 + 3) / 4 * 4;
  const uint32_t pixel_bytes = uint32_t(row * height);
  std::string bytes = "BM";
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
  };
  put(kHeaderBytes + pixel_bytes, 4);
  put(0, 4);
  put(kHeaderBytes, 4);
  put(40, 4);  // the information header's size
  put(uint32_t(width), 4);
  put(uint32_t(height), 4);
  put(1, 2);   // planes
  put(24, 2);  // bits a pixel
  put(0, 4);   // no compression
  put(pixel_bytes, 4);
  put(2835, 4);  // 72 dpi, both ways
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) put(colour, 3);  // blue, green, red
    for (int pad = width * 3; pad < row; ++pad) bytes += '\0';
  }
  return bytes;
}

using x11test::ColourPage;

class WindowTest : public x11test::ServedPagesTest {
 protected:
  // A soft key's menu over a page of that colour, its item `downs` presses
  // of Down from the top chosen with Return.
  ::testing::AssertionResult ChooseFromMenu(const std::string& key, int downs, uint32_t colour) {
    ::testing::AssertionResult opened = OpenMenu(colour, key);
    if (!opened) return opened;
    session_.Settle();
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += "Down ";
    return session_.Key(keys + "Return");
  }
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
  ASSERT_TRUE(OpenMenu(kRed));
  const Shot menu = session_.Settle();
  if (GetParam().tap) {
    // The last item lies against the screen's bottom edge.
    ASSERT_TRUE(session_.Click(menu.width - 80, menu.height - 12));
  } else {
    // Up from no highlight highlights the last item: it must be on screen.
    ASSERT_TRUE(session_.Key("Up"));
    bool met = false;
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

// ---- Zoom ----

// Menu -> View -> Zoom by the keys scales a picture as it scales the text:
// both are measured on the screen at 100 %, 50 % and 125 %.
TEST_F(WindowTest, ZoomScalesPicturesWithTheText) {
  constexpr int kPictureWidth = 120, kPictureHeight = 80;
  Write("picture.bmp", SolidBmp(kPictureWidth, kPictureHeight, kBlue));
  Write("zoom.html",
        "<html><body style=\"margin:0;background:#FFFFFF\"><img src=\"picture.bmp\">"
        "<p style=\"font-size:24px;color:#FF0000\">WWWWWWWW</p></body></html>");
  StartOn("zoom.html");
  // Measured in the page area, below the address bar and above the soft keys.
  auto picture = [](const Shot& s) {
    return BoundsOf(s, 48, s.height - 60, [](uint32_t c) { return Dominance(c, 0) > 200; });
  };
  auto text = [](const Shot& s) {
    return BoundsOf(s, 48, s.height - 60, [](uint32_t c) { return Dominance(c, 16) > 80; });
  };
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return picture(s).Width() == kPictureWidth; }, &met);
  ASSERT_TRUE(met) << "no picture of its own size; " << session_.ProgramOutput();
  const Shot plain = session_.Settle();
  ASSERT_EQ(picture(plain).Height(), kPictureHeight);
  const int text_width = text(plain).Width();
  ASSERT_GT(text_width, 100) << "no text";

  struct Step {
    int percent;
    int downs;  // the item in the Zoom menu: 125 %, 100 %, 75 %, 50 %, 25 %
  } steps[] = {{50, 4}, {125, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.percent << " %");
    const Shot before = session_.Settle();
    // Menu; View, the third item that can be chosen; its seventh, Zoom.
    ASSERT_TRUE(session_.Key("F2"));
    session_.WaitFor([&](const Shot& s) { return s.Differences(before) > 2000; }, &met);
    ASSERT_TRUE(met) << "F2 brought no menu up";
    std::string keys = "Down Down Down Right Down Down Down Down Down Down Down Right ";
    for (int i = 0; i < step.downs; ++i) keys += "Down ";
    ASSERT_TRUE(session_.Key(keys + "Return"));
    const int width = kPictureWidth * step.percent / 100;
    const int height = kPictureHeight * step.percent / 100;
    const Shot zoomed = session_.WaitFor(
        [&](const Shot& s) {
          const Bounds b = picture(s);
          return std::abs(b.Width() - width) <= 1 && std::abs(b.Height() - height) <= 1 &&
                 PageCovered(s, 0xFFFFFF);
        },
        &met);
    ASSERT_TRUE(met) << "the picture is " << picture(zoomed).Width() << "x"
                     << picture(zoomed).Height() << ", not " << width << "x" << height;
    const Shot settled = session_.Settle();
    const double text_scale = double(text(settled).Width()) / text_width;
    EXPECT_NEAR(text_scale, step.percent / 100.0, 0.1) << "the text did not follow the zoom";
    const double picture_scale = double(picture(settled).Width()) / kPictureWidth;
    EXPECT_NEAR(picture_scale, text_scale, 0.1) << "the picture and the text scale apart";
  }
}

// ---- The address bar around menus and sheets ----

// The address field is a closed box inside its bar, its list's button
// showing its arrow. (A field as tall as its list once ran below the bar:
// the button's arrow was cut off and a bare grey strip stood at the end of
// the field.) Positions are those of the 480x640 screen.
::testing::AssertionResult AddressFieldWhole(const Shot& s) {
  auto dark = [](uint32_t c) { return x11test::Near(c, 0x000000, 64); };
  int arrow = 0;
  for (int y = 12; y < 36; ++y) {
    for (int x = 334; x < 358; ++x) arrow += dark(s.Pixel(x, y));
  }
  if (arrow < 30) return ::testing::AssertionFailure() << "no arrow on the field's button";
  // The box's right edge stands inside the band (which ends at 360), and
  // nothing of the box (a scroll bar's sliver) lies beyond it.
  auto dark_rows = [&](int x) {
    int n = 0;
    for (int y = 4; y < 44; ++y) n += dark(s.Pixel(x, y));
    return n;
  };
  int edge = 359;
  while (edge >= 340 && dark_rows(edge) < 30) --edge;
  if (edge < 340) return ::testing::AssertionFailure() << "the field's box has no right edge";
  for (int x = edge + 1; x < 364; ++x) {
    if (dark_rows(x) > 0)
      return ::testing::AssertionFailure() << "part of the box past its right edge at " << x;
  }
  for (int y = 36; y < 48; ++y) {
    int edge = 0;
    for (int x = 10; x < 320; ++x) edge += dark(s.Pixel(x, y));
    if (edge > 300) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the field's box has no bottom edge inside the bar";
}

// How a menu or a sheet comes up over the page and goes again.
struct OverTheBar {
  const char* name;
  bool tap_bar;       // a tap in the address bar first (its text then selected)
  bool sheet;         // a sheet, which puts the page's address back into the bar
  const char* open;   // keys
  const char* close;  // keys
};

class AddressBarAfterTest : public WindowTest, public ::testing::WithParamInterface<OverTheBar> {};

// The bar looks after the menu as it did before it, and after a sheet as it
// did before any tap in it: nothing of either is left there.
TEST_P(AddressBarAfterTest, IsDrawnAsBefore) {
  const OverTheBar& row = GetParam();
  // A dark page with a heading and a field, longer than the screen.
  Write("dark.html",
        "<html><head><title>Dark</title></head><body style=\"background:#333366;color:#FFFFFF\">"
        "<h1>Heading</h1><form action=\"sent\" method=\"post\"><input name=\"q\"></form>"
        "<div style=\"height:2000px\">filler</div></body></html>");
  StartOn("dark.html");
  constexpr uint32_t kDark = 0x333366;
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 200, s.width, 500, kDark) > 100000; },
                   &met);
  ASSERT_TRUE(met) << session_.ProgramOutput();
  const Shot untapped = session_.Settle();
  if (row.tap_bar) {
    ASSERT_TRUE(session_.Click(100, 22));
  }
  const Shot before = session_.Settle();
  EXPECT_TRUE(AddressFieldWhole(before));
  const Shot& expected = row.sheet ? untapped : before;
  ASSERT_TRUE(session_.Key(row.open));
  session_.WaitFor([&](const Shot& s) { return s.Differences(before) > 20000; }, &met);
  ASSERT_TRUE(met) << row.open << " brought nothing up";
  session_.Settle();
  ASSERT_TRUE(session_.Key(row.close));
  session_.WaitFor([&](const Shot& s) { return s.Differences(expected) < 2000; }, &met);
  ASSERT_TRUE(met) << row.close << " left it on the screen";
  const Shot after = session_.Settle();
  // The bar's rows, a caret's blink allowed.
  int64_t changed = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < after.width; ++x) changed += after.Pixel(x, y) != expected.Pixel(x, y);
  }
  EXPECT_LE(changed, 60) << "the address bar changed";
  EXPECT_TRUE(AddressFieldWhole(after));
  EXPECT_LE(after.Differences(expected), 400);
}

const OverTheBar kOverTheBar[] = {
    {"Menu", false, false, "F2", "Escape"},
    // View's own menu opens beside it, over the bar.
    {"MenuAndItsViewMenu", false, false, "F2 Down Down Down Right", "Escape Escape"},
    {"OperationMenu", false, false, "F1", "F1"},
    {"MenuOverAFocusedBar", true, false, "F2", "F2"},
    // Operation -> Bookmark, then the sheet's History page (from the first
    // control Shift+Tab reaches the tab strip); Cancel is the right soft key.
    {"HistorySheet", false, true, "F1 Up Return shift+Tab Right Right", "F2"},
    {"HistorySheetOverAFocusedBar", true, true, "F1 Up Return shift+Tab Right Right", "F2"},
};
INSTANTIATE_TEST_SUITE_P(Ways, AddressBarAfterTest, ::testing::ValuesIn(kOverTheBar),
                         [](const auto& info) { return std::string(info.param.name); });

// The address bar's list, opened by a tap on the field's button, closes
// by Escape and leaves the page as it was.
TEST_F(WindowTest, AddressListClosesByEscape) {
  Write("red.html", ColourPage("Red", kRed));
  StartOn("red.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot page = session_.Settle();
  ASSERT_TRUE(AddressFieldWhole(page));
  // The list opens below the bar, over the page's top rows.
  auto list_shown = [](const Shot& s) { return s.Count(0, 50, 380, 80, kRed) < 380 * 30 / 2; };
  ASSERT_FALSE(list_shown(page));
  ASSERT_TRUE(session_.Click(346, 24));
  bool met = false;
  session_.WaitFor(list_shown, &met);
  ASSERT_TRUE(met) << "the field's button opened no list";
  session_.Settle();
  ASSERT_TRUE(session_.Key("Escape"));
  session_.WaitFor([&](const Shot& s) { return !list_shown(s); }, &met);
  ASSERT_TRUE(met) << "Escape left the list open";
  const Shot after = session_.Settle();
  EXPECT_EQ(after.Count(0, 48, after.width, after.height - 60, kRed),
            page.Count(0, 48, page.width, page.height - 60, kRed));
}

// ---- A form posted, then End ----

// Enter in a page's field posts its form (with no line break in the value).
// The answer, long, repeats the form at its top and ends in headings: End
// shows them drawn whole, nothing of the fields left where they stood, just
// as the same view is drawn once a sheet over the whole page has gone.
TEST_F(WindowTest, EndAfterAFormPostDrawsTheHeadingsWhole) {
  constexpr uint32_t kYellow = 0xFFFF00;
  const std::string form =
      "<form action=\"answer.html\" method=\"post\"><p><input type=\"text\" name=\"word\" "
      "size=\"10\"></p><p><input type=\"submit\" value=\"Send\"></p></form>";
  Write("form.html", ColourPage("Form", kRed, "<h1>Ask</h1>" + form));
  std::string headings;
  for (int i = 1; i <= 10; ++i) headings += "<h1>Heading " + std::to_string(i) + "</h1>";
  Write("answer.html", "<html><body style=\"background:#FFFF00;color:#0000FF\"><h1>Answer</h1>" +
                           form + "<div style=\"height:3000px\"></div>" + headings +
                           "</body></html>");
  StartOn("form.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  // The field: the first white on the red page, from its top row down.
  const Shot asking = session_.Settle();
  const Bounds lit = BoundsOf(asking, 48, asking.height - 60,
                              [](uint32_t c) { return x11test::Near(c, 0xFFFFFF); });
  ASSERT_GT(lit.Width(), 20) << "no field";
  const int x = (lit.left + lit.right) / 2;
  int bottom = lit.top;
  while (bottom < lit.bottom && x11test::Near(asking.Pixel(x, bottom), 0xFFFFFF)) ++bottom;
  ASSERT_TRUE(session_.Click(x, (lit.top + bottom) / 2));
  session_.Settle();
  ASSERT_TRUE(session_.Type("hello"));
  ASSERT_TRUE(session_.Key("Return"));
  ASSERT_TRUE(PageShows(kYellow)) << "no answer page";
  const std::vector<std::string> requests = Requests();
  const auto post = std::find(requests.begin(), requests.end(), "POST /answer.html");
  ASSERT_TRUE(post != requests.end() && requests.end() - post >= 3);
  EXPECT_EQ(post[2], "word=hello") << "the value sent";

  // The page area, left of the scroll bar.
  const int right = asking.width - 30, top = 48, floor = asking.height - 56;
  const Shot before = session_.Settle();
  ASSERT_TRUE(session_.Key("End"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Differences(before) > 2000; }, &met);
  ASSERT_TRUE(met) << "End did not scroll";
  const Shot end = session_.Settle();
  EXPECT_EQ(end.Count(0, top, right, floor, 0xFFFFFF), 0) << "a field's ground is left";
  EXPECT_GT(end.Count(0, top, right, floor, kBlue), 2000) << "no headings at the end";
  // Operation -> Bookmark covers the page; Cancel has it drawn anew.
  ASSERT_TRUE(session_.Key("F1 Up Return"));
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kYellow); }, &met);
  ASSERT_TRUE(met) << "no sheet";
  session_.Settle();
  ASSERT_TRUE(session_.Key("F2"));
  session_.WaitFor([&](const Shot& s) { return PageCovered(s, kYellow); }, &met);
  ASSERT_TRUE(met) << "the sheet stayed";
  const Shot repainted = session_.Settle();
  int64_t differing = 0;
  for (int y = top; y < floor; ++y) {
    for (int i = 0; i < right; ++i) differing += end.Pixel(i, y) != repainted.Pixel(i, y);
  }
  EXPECT_EQ(differing, 0) << "End drew the page otherwise than a whole repaint does";
}

}  // namespace
