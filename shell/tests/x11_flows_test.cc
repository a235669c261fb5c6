// Ordinary steps through the real window whose second half used to go
// wrong: a form's radio group after Back, Start Auto-Cruise from the menu,
// a schedule set while the window is open, an Auto-Cruise index that
// cannot be written, images switched off on the options sheet, and a
// WML card's field tapped after a soft key was used.
// Positions are those of the 480x640 screen.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tests/x11_pages.h"

namespace {

using x11test::Shot;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kFace = 0xC6C3C6;  // a button's face (5-6-5 of the system grey)

// Items of the Menu soft key's menu, as Down presses from the top (the
// greyed Close Window is passed over).
constexpr int kStartAutoCruise = 9;
constexpr int kAutoCruiseSetting = 10;
constexpr int kBrowserSetting = 13;

// The settings sheets: their soft keys and the points tapped on them.
constexpr int kCruiseAddX = 77, kCruiseAddY = 341;        // Entries: Add
constexpr int kCruiseTickX = 29, kCruiseTickY = 61;       // Entries: the first entry's box
constexpr int kScheduleTabX = 400, kScheduleTabY = 569;   // the strip's Schedule tab
constexpr int kRegularX = 30, kRegularY = 33;             // Schedule: regular Auto-Cruise
constexpr int kHourX = 175, kMinuteX = 295, kTimeY = 83;  // Schedule: the two lists
constexpr int kViewTabX = 160, kViewTabY = 569;           // options: the View tab
constexpr int kImagesX = 31, kImagesY = 249;              // View: Images
constexpr int kStripNextX = 461, kStripY = 578;           // options: the strip's arrow
constexpr int kMiscTabX = 365;                            // options: Misc, the strip moved on
constexpr int kWmlX = 31, kWmlY = 63;                     // Misc: WML
constexpr int kSoftKeyX = 61, kSoftKeyY = 537;            // the WML bar's first button

// Row runs [top, bottom) of the rectangle's columns [x0, x1) in which at
// least `least` pixels pass the test; runs less than `gap` rows apart are
// one (a radio button's dot splits its white box).
std::vector<std::pair<int, int>> Runs(const Shot& s, int x0, int x1, int y0, int y1, int least,
                                      const std::function<bool(uint32_t)>& test, int gap = 1) {
  std::vector<std::pair<int, int>> runs;
  int top = -1;
  for (int y = y0; y <= y1; ++y) {
    int n = 0;
    for (int x = x0; y < y1 && x < x1; ++x) n += test(s.Pixel(x, y)) ? 1 : 0;
    const bool in = y < y1 && n >= least;
    if (in && top < 0) top = y;
    if (!in && top >= 0) {
      if (!runs.empty() && top - runs.back().second < gap)
        runs.back().second = y;
      else
        runs.push_back({top, y});
      top = -1;
    }
  }
  return runs;
}

class FlowTest : public x11test::ServedPagesTest {
 protected:
  ::testing::AssertionResult Wait(const std::function<bool(const Shot&)>& condition,
                                  const char* what) {
    bool met = false;
    session_.WaitFor(condition, &met);
    if (!met) return ::testing::AssertionFailure() << what << "; " << session_.ProgramOutput();
    session_.Settle();
    return ::testing::AssertionSuccess();
  }
  // The Menu soft key's item `downs` presses from the top.
  ::testing::AssertionResult Menu(int downs) {
    const Shot before = session_.Settle();
    ::testing::AssertionResult pressed = session_.Key("F2");
    if (!pressed) return pressed;
    ::testing::AssertionResult up =
        Wait([&](const Shot& s) { return s.Differences(before) > 20000; }, "F2 brought no menu");
    if (!up) return up;
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += "Down ";
    return session_.Key(keys + "Return");
  }
  // Taps a point and waits until the screen shows what it brings.
  ::testing::AssertionResult Tap(int x, int y, const std::function<bool(const Shot&)>& then,
                                 const char* what) {
    ::testing::AssertionResult clicked = session_.Click(x, y);
    return clicked ? Wait(then, what) : clicked;
  }
  // Whether two shots agree over a rectangle.
  static bool Same(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
  }
  // A sheet's tab strip above the soft keys.
  static bool SheetStrip(const Shot& s) {
    return s.Count(0, kStripY - 12, s.width, kStripY + 8, kFace, 16) > 3000;
  }
  static bool Face(uint32_t c) { return x11test::Near(c, kFace, 16); }
  static bool Dark(uint32_t c) { return x11test::Near(c, 0x000000, 80); }
  // A check box (or a radio button, with a smaller reach) whose middle
  // has its tick (or dot) drawn in it.
  static bool Ticked(const Shot& s, int x, int y, int reach = 8) {
    return s.Count(x - reach, y - reach, x + reach, y + reach, 0, 80) > 6;
  }

  // Menu -> Auto-Cruise Setting: Add takes the page on screen, the new
  // entry is ticked; `on_sheet` (when given) does more before OK.
  void AddThePageToAutoCruise(uint32_t page, const std::function<void()>& on_sheet = nullptr) {
    ASSERT_TRUE(Menu(kAutoCruiseSetting));
    auto add_shown = [](const Shot& s) { return s.Count(12, 326, 144, 358, kFace, 16) > 1000; };
    ASSERT_TRUE(Wait(add_shown, "no Auto-Cruise Setting sheet"));
    // The entry sheet opens with the page's title selected in its field.
    ASSERT_TRUE(Tap(
        kCruiseAddX, kCruiseAddY,
        [](const Shot& s) { return s.Count(14, 52, 200, 80, 0x000080, 40) > 100; },
        "Add opened no entry sheet"));
    ASSERT_TRUE(session_.Key("F1"));
    ASSERT_TRUE(
        Wait([&](const Shot& s) { return add_shown(s) && s.Count(45, 48, 220, 74, 0, 80) > 30; },
             "the entry is not listed"));
    ASSERT_TRUE(Tap(
        kCruiseTickX, kCruiseTickY,
        [](const Shot& s) { return Ticked(s, kCruiseTickX, kCruiseTickY); },
        "the entry's box took no tick"));
    if (on_sheet) on_sheet();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session_.Key("F1"));
    ASSERT_TRUE(Wait([&](const Shot& s) { return PageCovered(s, page); }, "the sheet stayed"));
  }
};

// ---- A form after Back ----

// "two" of a group whose "one" is checked by default, sent, then Back:
// the group comes back with "two" alone checked, and sending again sends
// it alone.
TEST_F(FlowTest, BackBringsARadioGroupBackWithOneButtonChecked) {
  constexpr char kRow[] = "<p style=\"margin:0;height:60px\">";
  Write("radio.html", std::string("<html><body style=\"margin:0;background:#FF0000\">"
                                  "<form action=\"posted.html\" method=\"post\">") +
                          kRow + "<input type=\"radio\" name=\"r\" value=\"1\" checked> one</p>" +
                          kRow + "<input type=\"radio\" name=\"r\" value=\"2\"> two</p>" + kRow +
                          "<input type=\"submit\" value=\"Send\"></p></form></body></html>");
  Write("posted.html", "<html><body style=\"background:#0000FF\"><p>posted</p></body></html>");
  StartOn("radio.html");
  ASSERT_TRUE(Wait([](const Shot& s) { return s.Count(0, 300, s.width, 500, kRed) > 50000; },
                   "no form page"));
  // The two buttons' white boxes at the left, the Send button's face below.
  const Shot form = session_.Settle();
  auto radios = Runs(
      form, 1, 28, 50, 400, 6, [](uint32_t c) { return x11test::Near(c, kWhite); }, 16);
  // (The button's white edge is a line or two.)
  radios.erase(std::remove_if(radios.begin(), radios.end(),
                              [](const auto& run) { return run.second - run.first < 10; }),
               radios.end());
  std::string rows;
  for (const auto& [top, bottom] : radios)
    rows += " " + std::to_string(top) + "-" + std::to_string(bottom);
  ASSERT_EQ(radios.size(), 2u) << "not two radio buttons:" << rows;
  const auto buttons = Runs(form, 2, 78, radios[1].second, 500, 30, Face);
  ASSERT_FALSE(buttons.empty()) << "no Send button";
  const int one = (radios[0].first + radios[0].second) / 2;
  const int two = (radios[1].first + radios[1].second) / 2;
  const int send = (buttons[0].first + buttons[0].second) / 2;
  auto posts = [&] {
    std::vector<std::string> bodies;
    const std::vector<std::string> lines = Requests();
    for (size_t i = 0; i + 2 < lines.size(); ++i)
      if (lines[i] == "POST /posted.html") bodies.push_back(lines[i + 2]);
    return bodies;
  };

  constexpr int kDot = 4;
  ASSERT_TRUE(Tap(
      14, two, [&](const Shot& s) { return Ticked(s, 14, two, kDot) && !Ticked(s, 14, one, kDot); },
      "the tap did not check \"two\""));
  ASSERT_TRUE(session_.Click(40, send));
  ASSERT_TRUE(x11test::WaitUntil([&] { return posts().size() == 1; })) << "nothing was sent";
  EXPECT_EQ(posts()[0], "r=2");
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kBlue); }, "no answer page"));

  ASSERT_TRUE(session_.Key("alt+Left"));
  ASSERT_TRUE(Wait([](const Shot& s) { return s.Count(0, 300, s.width, 500, kRed) > 50000; },
                   "Back did not bring the form"));
  const Shot back = session_.Settle();
  EXPECT_TRUE(Ticked(back, 14, two, kDot));
  EXPECT_FALSE(Ticked(back, 14, one, kDot)) << "both buttons of the group are checked";
  ASSERT_TRUE(session_.Click(40, send));
  ASSERT_TRUE(x11test::WaitUntil([&] { return posts().size() == 2; })) << "nothing was sent again";
  EXPECT_EQ(posts()[1], "r=2");
}

// ---- Auto-Cruise ----

constexpr char kCruisePage[] =
    "<html><head><title>Cruise</title></head><body style=\"background:#FF0000\">"
    "<p>saved for the road</p></body></html>";

// Menu -> Start Auto-Cruise: the menu goes, the progress box shows the
// run, and once it is through, Return (its OK) closes it.
TEST_F(FlowTest, StartAutoCruiseShowsItsProgressAndAnswers) {
  Write("cruise.html", kCruisePage);
  StartOn("cruise.html");
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "no page"));
  ASSERT_NO_FATAL_FAILURE(AddThePageToAutoCruise(kRed));
  const int fetched = Count("GET /cruise.html");

  ASSERT_TRUE(Menu(kStartAutoCruise));
  // The menu (white, at the right) gone; a box over the page's middle.
  auto box = [](const Shot& s) {
    return s.Count(160, 60, 470, 180, kRed) > 30000 && s.Count(60, 200, 420, 420, kRed) < 20000;
  };
  ASSERT_TRUE(Wait(box, "no progress box on the screen"));
  ASSERT_TRUE(x11test::WaitUntil([&] { return Count("GET /cruise.html") > fetched; }))
      << "the run fetched nothing";
  // The run ends with the page saved and the box waiting for its OK.
  const std::string saved = session_.root() + "/files/My Documents/psv/http/127.0.0.1_" +
                            std::to_string(server_.port()) + "/cruise.html.mht";
  ASSERT_TRUE(x11test::WaitUntil([&] { return std::filesystem::exists(saved); }))
      << "the run saved nothing";
  ASSERT_TRUE(Wait(box, "the box went before its OK"));
  ASSERT_TRUE(session_.Key("Return"));
  EXPECT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "Return left the box open"));
  // The run is over: its index is written.
  EXPECT_TRUE(x11test::WaitUntil([&] {
    return std::filesystem::exists(session_.root() + "/files/My Documents/psv/qz3psc.dat");
  }));
}

// An index left damaged by an earlier run is moved aside before the next
// save; when a folder of that name is in the way, the save after the
// settings' OK cannot be made, and the user is told so at once over the
// page (Return closes the box) while the damaged file stays as it was.
TEST_F(FlowTest, AnIndexThatCannotBeWrittenIsTold) {
  Write("cruise.html", kCruisePage);
  StartOn("cruise.html");
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "no page"));
  ASSERT_TRUE(session_.Key("F2"));
  session_.Settle();
  ASSERT_TRUE(session_.Key("Up Return"));  // Exit
  ASSERT_TRUE(session_.WaitExit());
  const std::string folder = session_.root() + "/files/Program Files/Larkspan33/autocruise";
  std::filesystem::create_directories(folder + "/qz3am.adm.damaged/in the way");
  const std::string damaged("\x03\x00\x00\x00\x05", 5);  // three entries, then nothing whole
  std::ofstream(folder + "/qz3am.adm", std::ios::binary) << damaged;
  ASSERT_TRUE(session_.Restart(options_));
  ASSERT_TRUE(
      Wait([](const Shot& s) { return PageCovered(s, kRed); }, "no page after the restart"));

  ASSERT_TRUE(Menu(kAutoCruiseSetting));
  ASSERT_TRUE(Wait([](const Shot& s) { return s.Count(12, 326, 144, 358, kFace, 16) > 1000; },
                   "no Auto-Cruise Setting sheet"));
  ASSERT_TRUE(session_.Key("F1"));
  // A box over the middle of the page, the page's top still showing.
  auto told = [](const Shot& s) {
    return s.Count(0, 60, s.width, 120, kRed) > 10000 &&
           s.Count(s.width / 4, s.height / 3, s.width * 3 / 4, s.height * 2 / 3, kFace, 16) > 1000;
  };
  ASSERT_TRUE(Wait(told, "the failed save was not told"));
  ASSERT_TRUE(session_.Key("Return"));
  EXPECT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "the box stayed"));
  std::ifstream in(folder + "/qz3am.adm", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, damaged) << "the damaged index was written over";
}

// The device's list of scheduled starts (device_run_due --list).
std::string ScheduledStarts(const std::string& root) {
  std::string out;
  const std::string command = std::string(DEVICE_RUN_DUE) + " --root '" + root + "' --list";
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A schedule set in the open window is registered with the device at once,
// and when its time comes the window makes the run itself: the page is
// fetched, no second window comes up and the window goes on answering.
// The program's clock reads a time zone that puts the next start a few
// minutes ahead (the schedule's minutes go in steps of five).
TEST_F(FlowTest, AScheduleSetInTheOpenWindowRunsThere) {
  using std::chrono::system_clock;
  auto utc_seconds = [] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
            .count());
  };
  // The program's local time of day starts at 11:57:30.
  constexpr int64_t kDay = 86400;
  int64_t offset = ((11 * 3600 + 57 * 60 + 30 - utc_seconds() % kDay) % kDay + kDay) % kDay;
  if (offset > kDay / 2) offset -= kDay;
  const int64_t magnitude = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "TZ=LRK%c%02d:%02d:%02d", offset > 0 ? '-' : '+',
                int(magnitude / 3600), int(magnitude / 60 % 60), int(magnitude % 60));
  Write("cruise.html", kCruisePage);
  StartOn("cruise.html", {zone});
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "no page"));

  int64_t due = 0;  // seconds of the program's local day
  ASSERT_NO_FATAL_FAILURE(AddThePageToAutoCruise(kRed, [&] {
    ASSERT_TRUE(Tap(
        kScheduleTabX, kScheduleTabY,
        [](const Shot& s) {
          return s.Count(kRegularX - 12, kRegularY - 12, kRegularX + 12, kRegularY + 12, 0, 80) >
                 20;
        },
        "no Schedule page"));
    ASSERT_TRUE(Tap(
        kRegularX, kRegularY, [](const Shot& s) { return Ticked(s, kRegularX, kRegularY); },
        "regular Auto-Cruise took no tick"));
    // Every day of the week: two rows of boxes.
    for (int day = 0; day < 7; ++day) {
      const int x = 37 + 114 * (day % 4), y = day < 4 ? 170 : 212;
      ASSERT_TRUE(Tap(
          x, y, [&](const Shot& s) { return Ticked(s, x, y); }, "a day took no tick"));
    }
    // The next start at least a minute ahead, on the five minutes, set last.
    const int64_t now = ((utc_seconds() + offset) % kDay + kDay) % kDay;
    due = (now + 60 + 299) / 300 * 300 % kDay;
    std::string hour = "", minute = "";
    for (int i = 0; i < 24; ++i) hour += "Up ";
    for (int i = 0; i < due / 3600; ++i) hour += "Down ";
    for (int i = 0; i < 12; ++i) minute += "Up ";
    for (int i = 0; i < due / 60 % 60 / 5; ++i) minute += "Down ";
    for (const auto& [list_x, keys] : {std::pair{kHourX, hour}, std::pair{kMinuteX, minute}}) {
      const auto x = list_x;  // a plain copy: the waits' lambdas capture it
      const Shot before = session_.Settle();
      ASSERT_TRUE(session_.Click(x, kTimeY));
      ASSERT_TRUE(Wait([&](const Shot& s) { return s.Differences(before) > 3000; }, "no list"));
      ASSERT_TRUE(session_.Key(keys + "Return"));
      ASSERT_TRUE(Wait([&](const Shot& s) { return Same(s, before, x - 40, 104, x + 40, 126); },
                       "the list stayed"));
    }
  }));
  char at[16];
  std::snprintf(at, sizeof at, "%02d:%02d:05", int(due / 3600), int(due / 60 % 60));
  const std::string starts = ScheduledStarts(session_.root());
  EXPECT_NE(starts.find(std::string(at) +
                        " \"\\Program Files\\Larkspan33\\qz3Launcher.exe\" AppRunAtTime"),
            std::string::npos)
      << "the start is not registered at " << at << ":\n"
      << starts;

  const int fetched = Count("GET /cruise.html");
  const int64_t now = ((utc_seconds() + offset) % kDay + kDay) % kDay;
  const int wait = int((due - now + kDay) % kDay) + x11test::kWaitSeconds;
  ASSERT_TRUE(x11test::WaitUntil([&] { return Count("GET /cruise.html") > fetched; }, wait))
      << "nothing was fetched at " << at;
  ASSERT_TRUE(x11test::WaitUntil([&] {
    return std::filesystem::exists(session_.root() + "/files/My Documents/psv/qz3psc.dat");
  })) << "the run did not end";
  bool ok = false;
  const std::string windows =
      session_.RunClient({"xdotool", "search", "--name", "^Larkspan$"}, &ok);
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << "a second window came up";
  // The window still takes keys: the menu comes and goes.
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "the run's box stayed"));
  const Shot page = session_.Settle();
  ASSERT_TRUE(session_.Key("F2"));
  ASSERT_TRUE(
      Wait([&](const Shot& s) { return s.Differences(page) > 20000; }, "F2 is dead after the run"));
  ASSERT_TRUE(session_.Key("Escape"));
  EXPECT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kRed); }, "Escape left the menu"));
  // The start that ran is replaced by the next day's.
  EXPECT_NE(ScheduledStarts(session_.root()).find(at), std::string::npos);
}

// ---- Images off on the options sheet ----

// A picture and its page; Browser Setting -> View -> Images unticked and
// OK: the open page and the next one show no picture.
TEST_F(FlowTest, ImagesUntickedOnTheSheetApplyToTheOpenWindow) {
  std::string bmp = "BM";
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bmp += char((value >> (8 * i)) & 0xFF);
  };
  constexpr int kSide = 64;  // 64 pixels of 3 bytes: rows need no padding
  put(54 + kSide * kSide * 3, 4), put(0, 4), put(54, 4), put(40, 4), put(kSide, 4), put(kSide, 4),
      put(1, 2), put(24, 2), put(0, 4), put(kSide * kSide * 3, 4), put(2835, 4), put(2835, 4),
      put(0, 4), put(0, 4);
  for (int i = 0; i < kSide * kSide; ++i) put(kBlue, 3);
  Write("picture.bmp", bmp);
  const std::string page =
      "<html><body style=\"background:#FFFFFF\"><img src=\"picture.bmp\" alt=\"\"></body></html>";
  Write("picture.html", page);
  StartOn("picture.html");
  auto picture = [](const Shot& s) {
    return s.Count(0, 48, s.width, s.height - 60, kBlue, 40) > 2000;
  };
  ASSERT_TRUE(Wait(picture, "no picture"));

  ASSERT_TRUE(Menu(kBrowserSetting));
  ASSERT_TRUE(Wait(SheetStrip, "no options sheet"));
  ASSERT_TRUE(Tap(
      kViewTabX, kViewTabY, [](const Shot& s) { return Ticked(s, kImagesX, kImagesY); },
      "no View page"));
  ASSERT_TRUE(Tap(
      kImagesX, kImagesY, [](const Shot& s) { return !Ticked(s, kImagesX, kImagesY); },
      "Images kept its tick"));
  ASSERT_TRUE(session_.Key("F1"));
  ASSERT_TRUE(Wait([&](const Shot& s) { return PageCovered(s, kWhite) && !picture(s); },
                   "the open page still shows its picture"));
  const int fetched = Count("GET /picture.html");
  ASSERT_TRUE(session_.Key("F5"));
  ASSERT_TRUE(x11test::WaitUntil([&] { return Count("GET /picture.html") > fetched; }));
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kWhite); }, "no page"));
  EXPECT_FALSE(picture(session_.Settle())) << "the next page shows its picture";
}

// ---- WML ----

// With WML switched on (Misc page, then a new start), a soft key takes the
// deck to its second card; a tap on that card's field then puts the caret
// there (it runs no key), and the key sends what was typed.
TEST_F(FlowTest, AFieldTappedAfterASoftKeyTakesTheText) {
  const std::string head =
      "<?xml version=\"1.0\"?><!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
      "\"http://www.wapforum.org/DTD/wml_1.1.xml\">";
  Write("deck.wml", head +
                        "<wml><card id=\"one\" title=\"One\"><do type=\"accept\" label=\"Next\">"
                        "<go href=\"#two\"/></do><p>First card</p></card>"
                        "<card id=\"two\" title=\"Two\"><do type=\"accept\" label=\"Send\">"
                        "<go href=\"sent.wml?q=$(q)\"/></do><p>Second card</p>"
                        "<p><input name=\"q\" size=\"10\"/></p><p>below</p></card></wml>");
  Write("sent.wml", head + "<wml><card id=\"s\" title=\"Sent\"><p>Sent</p></card></wml>");
  Write("white.html", "<html><body style=\"background:#FFFFFF\"><p>start</p></body></html>");
  StartOn("white.html");
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kWhite); }, "no page"));
  ASSERT_TRUE(Menu(kBrowserSetting));
  ASSERT_TRUE(Wait(SheetStrip, "no options sheet"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(session_.Click(kStripNextX, kStripY));
  session_.Settle();
  ASSERT_TRUE(Tap(
      kMiscTabX, kStripY,
      [](const Shot& s) { return s.Count(16, kWmlY - 14, 46, kWmlY + 14, 0, 80) > 20; },
      "no Misc page"));
  ASSERT_TRUE(Tap(
      kWmlX, kWmlY, [](const Shot& s) { return Ticked(s, kWmlX, kWmlY); }, "WML took no tick"));
  const Shot sheet = session_.Settle();
  ASSERT_TRUE(session_.Key("F1"));
  ASSERT_TRUE(Wait([&](const Shot& s) { return s.Differences(sheet) > 20000; }, "OK did nothing"));
  ASSERT_TRUE(session_.Key("Return"));  // the restart notice
  ASSERT_TRUE(Wait([](const Shot& s) { return PageCovered(s, kWhite); }, "the notice stayed"));
  ASSERT_TRUE(session_.Key("F2"));
  session_.Settle();
  ASSERT_TRUE(session_.Key("Up Return"));  // Exit
  ASSERT_TRUE(session_.WaitExit());
  options_.arguments = {Url("deck.wml")};
  ASSERT_TRUE(session_.Restart(options_));

  // The bar's first button shows its label.
  auto label = [](const Shot& s) {
    return s.Count(kSoftKeyX - 40, kSoftKeyY - 9, kSoftKeyX + 40, kSoftKeyY + 9, 0, 80) > 20;
  };
  ASSERT_TRUE(Wait(label, "no soft key"));
  // The second card's field: a dark frame below its first line.
  auto field = [](const Shot& s) { return Runs(s, 12, 142, 90, 160, 100, Dark).size() == 2; };
  ASSERT_FALSE(field(session_.Settle()));
  ASSERT_TRUE(Tap(
      kSoftKeyX, kSoftKeyY, [&](const Shot& s) { return field(s) && label(s); },
      "Next did not show the second card"));
  const Shot card = session_.Settle();
  const auto frame = Runs(card, 12, 142, 90, 160, 100, Dark);
  ASSERT_TRUE(session_.Click(77, (frame[0].first + frame[1].second) / 2));
  session_.Settle();
  ASSERT_TRUE(session_.Type("abc"));
  session_.Settle();
  EXPECT_EQ(Count("GET /sent.wml?q="), 0) << "the tap on the field ran the soft key";
  ASSERT_TRUE(session_.Click(kSoftKeyX, kSoftKeyY));
  EXPECT_TRUE(x11test::WaitUntil([&] { return Count("GET /sent.wml?q=abc") == 1; }))
      << "the typed text was not sent";
}

}  // namespace
