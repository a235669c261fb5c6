// SMIL media played by plug-ins in the running program, on the test clock:
// the tests' media plug-in ("npmedia.dll", installed in the program's
// Plugins folder and enabled) plays a video in its region and a hidden
// audio, each ending through the player's poll when its clip has played;
// without the library the video shows its alt text. The host steps
// through a presentation's items, pauses and resumes it through the
// engine's SMIL interface.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/instance.h"
#include "engine/smil_interface.h"
#include "engine/views.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_list.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/smil_fixture.h"
#include "smil/player.h"
#include "style/images/image_records.h"

namespace {

using shelltest::PageProgram;

constexpr const char* kLayout =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><meta name=\"title\" content=\"Media\"/><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
    "</layout></head>";

// A red video clip of 1 s, then a green image, above a blue audio of 1.4 s
// beside a yellow image.
const std::string kMedia = std::string(kLayout) +
    "<body><par><seq>"
    "<video src=\"clip.lkv\" region=\"top\" clipEnd=\"1s\" alt=\"No player for this clip\">"
    "<param name=\"color\" value=\"ff0000\"/></video>"
    "<img src=\"green.png\" region=\"top\" dur=\"5s\"/></seq>"
    "<audio src=\"tune.lka\" region=\"bottom\" clipEnd=\"1.4s\" alt=\"Unheard\" fill=\"remove\">"
    "<param name=\"color\" value=\"0000ff\"/></audio>"
    "<img src=\"yellow.png\" region=\"bottom\" dur=\"6s\"/>"
    "</par></body></smil>\n";

// The same media with their own durations, for a program without the
// plug-in: their alt texts (the audio's hidden) for 3 s.
const std::string kAlt = std::string(kLayout) +
    "<body><par>"
    "<video src=\"clip.lkv\" region=\"top\" dur=\"3s\" alt=\"No player for this clip\"/>"
    "<audio src=\"tune.lka\" region=\"bottom\" dur=\"3s\" alt=\"Unheard\"/>"
    "</par></body></smil>\n";

// Three items: red beside a long blue clip, green, blue.
const std::string kItems = std::string(kLayout) +
    "<body><par dur=\"10s\"><img src=\"red.png\" region=\"top\" dur=\"10s\"/>"
    "<video src=\"clip.lkv\" region=\"bottom\" clipEnd=\"60s\">"
    "<param name=\"color\" value=\"0000ff\"/></video></par>"
    "<img src=\"green.png\" region=\"top\" dur=\"10s\"/>"
    "<img src=\"blue.png\" region=\"top\" dur=\"10s\"/>"
    "</body></smil>\n";

// A blue audio of 8 s whose sound level goes from 20 % to 80 % over 6 s.
const std::string kLevel = std::string(kLayout) +
    "<body><audio src=\"tune.lka\" region=\"bottom\" clipEnd=\"8s\" alt=\"Unheard\">"
    "<param name=\"color\" value=\"0000ff\"/>"
    "<animate attributeName=\"soundLevel\" from=\"20%\" to=\"80%\" dur=\"6s\" fill=\"freeze\"/>"
    "</audio></body></smil>\n";

// A red clip and a blue audio, both longer than their 1 s and frozen after
// it, in a group of 3 s.
const std::string kFrozen =
    std::string(kLayout) +
    "<body><par dur=\"3s\">"
    "<video src=\"clip.lkv\" region=\"top\" dur=\"1s\" clipEnd=\"60s\" fill=\"freeze\">"
    "<param name=\"color\" value=\"ff0000\"/></video>"
    "<audio src=\"tune.lka\" region=\"bottom\" dur=\"1s\" clipEnd=\"60s\" fill=\"freeze\">"
    "<param name=\"color\" value=\"0000ff\"/></audio>"
    "</par></body></smil>\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A screen colour (0x00BBGGRR) near an RGB colour.
bool Near(COLORREF pixel, uint32_t rgb) {
  const int r = int(pixel & 0xFF), g = int((pixel >> 8) & 0xFF), b = int((pixel >> 16) & 0xFF);
  return std::abs(r - int(rgb >> 16)) <= 8 && std::abs(g - int((rgb >> 8) & 0xFF)) <= 8 &&
         std::abs(b - int(rgb & 0xFF)) <= 8;
}

class SmilMedia : public shelltest::SmilPageProgram {
 protected:
  void SetUp() override {
    PageProgram::SetUp();
    log_ = root_ + "/media.log";
    setenv("NPMEDIA_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    shelltest::SmilPageProgram::TearDown();
    unsetenv("NPMEDIA_LOG");
  }
  // The library in the program's Plugins folder, enabled, the program
  // started again so that it runs it.
  void Install() {
    const std::filesystem::path folder = std::filesystem::path(root_) / "files" /
                                         "Program Files" / "Larkspan33" / "Plugins";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(NPMEDIA_LIBRARY, folder / "npmedia.dll");
    Start();
    CPluginList* list = Plg_PluginListOf(GetEngine());
    CPluginEntry* entry = list ? list->FindByName("Larkspan Media Test Plug-in") : nullptr;
    ASSERT_NE(entry, nullptr);
    entry->WriteEnabledFlag(1);
    ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
  }
  void Open() {
    if (!started_) Start();
    ASSERT_TRUE(files_.ok());
    files_.Write("media.smil", kMedia);
    files_.Write("alt.smil", kAlt);
    files_.Write("items.smil", kItems);
    files_.Write("level.smil", kLevel);
    files_.Write("frozen.smil", kFrozen);
    files_.Write("two.smil", std::string(kLayout) + "<body><par><video src=\"a.lkv\" region=\"top\" dur=\"1s\" alt=\"one\"/><video src=\"b.lkv\" region=\"bottom\" dur=\"1s\" alt=\"two\"/></par></body></smil>");
    files_.Write("clip.lkv", "clip data");
    files_.Write("tune.lka", "tune data");
    ASSERT_TRUE(server_.Start(shelltest::SmilServer(files_.folder())));
    Listen();
  }
  // Lets the presentation clock move on by `ms` from wherever it stands.
  void PlayFor(uint32_t ms) { PlayUntil(Smil_Now(Player()) + ms); }
  // Whether the screen's middle column shows the colour in its upper (top)
  // or lower half.
  bool Shows(uint32_t rgb, bool top) const {
    const int32_t h = Ui_ScreenHeight();
    for (int32_t y = top ? 0 : h / 2; y < (top ? h / 2 : h); ++y)
      if (Near(Ui_ScreenPixel(Ui_ScreenWidth() / 2, y), rgb)) return true;
    return false;
  }
  // Dark pixels (text) of the top or bottom region, within the view.
  int Dark(bool top) const {
    int n = 0;
    for (int32_t y = top ? 0 : 160; y < (top ? 160 : 270); ++y)
      for (int32_t x = 0; x < 220; ++x) {
        const COLORREF c = Ui_ScreenPixel(x, y);
        n += GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
      }
    return n;
  }
  // The levels the plug-in was told, in order.
  std::vector<int> Levels() const {
    std::vector<int> levels;
    std::istringstream lines(ReadAll(log_));
    const std::string head = "command 10 ";
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, head.size(), head) == 0) levels.push_back(std::stoi(line.substr(head.size())));
    return levels;
  }
  int Count(const std::string& text) const {
    const std::string all = ReadAll(log_);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  shelltest::EngineOnTestClock clock_;
  std::string log_;
};

// The video plays in its region with the arguments the player gives it;
// the audio plays unseen; each ends when its clip has played.
TEST_F(SmilMedia, APlugInPlaysTheVideoInItsRegionAndTheAudioUnseen) {
  Install();
  if (HasFatalFailure()) return;
  Open();
  if (HasFatalFailure()) return;
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Play("media.smil"));
  PlayUntil(500);
  // Both start; each is told the library's first type.
  EXPECT_EQ(Count("New video/x-larkspan-media"), 2) << ReadAll(log_);
  EXPECT_EQ(Count("New audio/x-larkspan-media"), 0);
  // Each clip's own arguments, and those both get.
  for (const std::string& arg :
       {"arg SMIL_SRC=" + Url("clip.lkv"), std::string("arg SMIL_CLIPEND=1000"),
        std::string("arg color=ff0000"), std::string("arg SMIL_CLIPEND=1400"),
        "arg SMIL_SRC=" + Url("tune.lka")})
    EXPECT_EQ(Count(arg + "\n"), 1) << arg << "\n" << ReadAll(log_);
  // The volume is the one the program set at start-up, before any
  // presentation existed.
  for (const char* arg : {"arg SMIL_SYSTEM_SOUND_VOLUME=100", "arg SMIL_SOUND_LEVEL=100",
                          "arg SMIL_ROOT_LAYOUT=240,320", "arg PARAM="})
    EXPECT_EQ(Count(std::string(arg) + "\n"), 2) << arg;
  EXPECT_TRUE(Shows(0xFF0000, true)) << "the video fills its region";
  EXPECT_FALSE(Shows(0x0000FF, false)) << "the audio shows nothing";
  EXPECT_TRUE(Shows(0xFFFF00, false));
  RepaintAll();
  shelltest::ExpectScreenMatches("smil_media_0500_240x320");
  // The 1 s clip ends at the poll after it played: the image follows.
  PlayUntil(1300);
  EXPECT_TRUE(Shows(0x00FF00, true));
  EXPECT_FALSE(Shows(0xFF0000, true));
  EXPECT_EQ(Count("Destroy"), 1);
  PlayUntil(1700);
  EXPECT_EQ(Count("Destroy"), 2) << "the audio ended too";
}

// As shipped, without the library: the video's placeholder picture with its
// alt text in its region, the audio's hidden.
TEST_F(SmilMedia, WithoutThePlugInTheVideoShowsItsAltText) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("alt.smil"));
  PlayUntil(500);
  EXPECT_GT(Dark(true), 20) << "the alt text";
  EXPECT_EQ(Dark(false), 0) << "the audio's stays hidden";
  RepaintAll();
  shelltest::ExpectScreenMatches("smil_media_alt_0500_240x320");
  PlayUntil(3500);
  EXPECT_EQ(Dark(true), 0);
}

// Two boxes with text that go at one instant both go (the second once
// reached cells the first had freed, and the program hung).
TEST_F(SmilMedia, TwoPlaceholdersEndingAtOneInstantBothGo) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("two.smil"));
  PlayUntil(500);
  EXPECT_GT(Dark(true), 0);
  EXPECT_GT(Dark(false), 0);
  PlayUntil(1500);
  EXPECT_EQ(Dark(true), 0);
  EXPECT_EQ(Dark(false), 0);
}

// An image that stops being shown gives up its decoded frames and no
// longer counts as needed; the one shown after it keeps its own.
TEST_F(SmilMedia, AnImageNoLongerShownDropsItsFrames) {
  Open();
  if (HasFatalFailure()) return;
  files_.Write("gone.smil", std::string(kLayout) +
                                "<body><seq><img src=\"red.png\" region=\"top\" dur=\"1s\"/>"
                                "<img src=\"green.png\" region=\"top\" dur=\"5s\"/></seq>"
                                "</body></smil>\n");
  ASSERT_TRUE(Play("gone.smil"));
  PageObject* page = &Top()->page;
  auto record_of = [&](const char* name) -> CellRef {
    StrAtom url = Str_AtomFromCStr(Url(name).c_str());
    const CellRef r = url != nullptr ? Paint_FindImage(page, url) : 0;
    if (url != nullptr) Str_AtomRelease(url);
    return r;
  };
  auto frames = [&](CellRef r) {
    MemHandle image = Paint_Image(page, r)->image;
    return image != nullptr ? Img_FrameCount(image) : 0;
  };
  PlayUntil(500);
  ASSERT_TRUE(RunUntil([&] { return Shows(0xFF0000, true); }));
  const CellRef red = record_of("red.png");
  ASSERT_NE(red, 0u);
  EXPECT_GT(frames(red), 0);
  PlayUntil(2000);
  ASSERT_TRUE(RunUntil([&] { return Shows(0x00FF00, true); }));
  const CellRef green = record_of("green.png");
  ASSERT_NE(green, 0u);
  EXPECT_EQ(frames(red), 0);
  EXPECT_EQ(Paint_Image(page, red)->flags & IMG_REC_NEEDED, 0u);
  EXPECT_GT(frames(green), 0);
}

// The host steps among the items, pauses and resumes; each step shows at
// once.
TEST_F(SmilMedia, TheHostStepsPausesAndResumes) {
  Install();
  if (HasFatalFailure()) return;
  Open();
  if (HasFatalFailure()) return;
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Play("items.smil"));
  PlayUntil(500);
  EngineInstance* engine = GetEngine();
  EngineView* view = View();
  EXPECT_EQ(Eng_SmilSlideCount(engine, view), 3);
  EXPECT_EQ(Eng_SmilCurrentSlide(engine, view), 0);
  ASSERT_TRUE(Shows(0xFF0000, true));
  ASSERT_TRUE(Shows(0x0000FF, false)) << "the clip plays below";
  struct Row {
    const char* step;
    int (*run)(EngineInstance*, EngineView*);
    int answer;
    int32_t current;
    uint32_t top;
    bool clip;
  };
  auto next = [](EngineInstance* e, EngineView* v) { return Eng_SmilNextSlide(e, v); };
  auto previous = [](EngineInstance* e, EngineView* v) { return Eng_SmilPreviousSlide(e, v); };
  auto first = [](EngineInstance* e, EngineView* v) { return Eng_SmilGoToSlide(e, v, 0); };
  auto again = [](EngineInstance* e, EngineView* v) { return Eng_SmilRestartSlide(e, v); };
  auto last = [](EngineInstance* e, EngineView* v) { return Eng_SmilGoToSlide(e, v, 2); };
  auto restart = [](EngineInstance* e, EngineView* v) { return Eng_SmilRestart(e, v); };
  const Row rows[] = {
      {"previous on the first", previous, 0, 0, 0xFF0000, true},
      {"next", next, 1, 1, 0x00FF00, false},
      {"next", next, 1, 2, 0x0000FF, false},
      {"next on the last", next, 0, 2, 0x0000FF, false},
      {"previous", previous, 1, 1, 0x00FF00, false},
      {"go to 0", first, 1, 0, 0xFF0000, true},
      {"go to 2", last, 1, 2, 0x0000FF, false},
      {"replay", again, 1, 2, 0x0000FF, false},
      {"restart", restart, 1, 0, 0xFF0000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    EXPECT_EQ(row.run(engine, view), row.answer);
    PlayFor(100);
    RepaintAll();
    EXPECT_EQ(Eng_SmilCurrentSlide(engine, view), row.current);
    EXPECT_TRUE(Shows(row.top, true));
    EXPECT_EQ(Shows(0x0000FF, false), row.clip);
  }
  EXPECT_EQ(Count("New video/x-larkspan-media"), 3) << ReadAll(log_);
  EXPECT_EQ(Count("Destroy"), 2);
  // Paused: the clock and the screen stand while 5 s pass; the clip was told.
  // A second pause half-way changes nothing: the pause counts from the first.
  ASSERT_EQ(Frm_SmilPause(Top()), 0);
  const uint32_t held = Smil_Now(Player());
  Drv_Advance(2500);
  Drv_RunUntilIdle();
  EXPECT_EQ(Frm_SmilPause(Top()), 0) << "a second pause changes nothing";
  EXPECT_EQ(Count("command 3\n"), 1);
  Drv_Advance(2500);
  Drv_RunUntilIdle();
  EXPECT_EQ(Smil_Now(Player()), held);
  EXPECT_TRUE(Shows(0xFF0000, true));
  // Resumed, it goes on from where it stood: the red item ends 10 s after
  // it began, paused time not counted.
  ASSERT_EQ(Frm_SmilResume(Top()), 0);
  EXPECT_EQ(Count("command 4\n"), 1);
  PlayFor(9700 - 100);
  EXPECT_TRUE(Shows(0xFF0000, true));
  PlayFor(500);
  EXPECT_TRUE(Shows(0x00FF00, true));
  EXPECT_EQ(Eng_SmilCurrentSlide(engine, view), 1);
}

// Frozen, the video holds its picture (its plug-in told so once) until the
// group ends; the audio cannot be frozen and goes at once.
TEST_F(SmilMedia, AFrozenVideoHoldsAndAFrozenAudioGoes) {
  Install();
  if (HasFatalFailure()) return;
  Open();
  if (HasFatalFailure()) return;
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Play("frozen.smil"));
  PlayUntil(500);
  ASSERT_EQ(Count("New video/x-larkspan-media"), 2) << ReadAll(log_);  // the first type, twice
  EXPECT_EQ(Count("command 2\n"), 0);
  PlayUntil(1500);
  EXPECT_EQ(Count("command 2\n"), 1) << ReadAll(log_);
  EXPECT_EQ(Count("Destroy"), 1) << "the audio went";
  EXPECT_TRUE(Shows(0xFF0000, true)) << "the frozen video stays";
  PlayUntil(3500);
  EXPECT_EQ(Count("command 2\n"), 1);
  EXPECT_EQ(Count("Destroy"), 2) << "the video went with its group";
  EXPECT_FALSE(Shows(0xFF0000, true));
}

// An animated sound level reaches the audio's plug-in: it starts at the
// animation's from value, is half way after 3 s and ends at its to value.
TEST_F(SmilMedia, TheSoundLevelOfAnAudioFollowsItsAnimation) {
  Install();
  if (HasFatalFailure()) return;
  Open();
  if (HasFatalFailure()) return;
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Play("level.smil"));
  // The audio's data keeps the view busy while it comes, and the clock runs
  // on while the test waits for it: the start may already lie behind.
  if (Smil_Now(Player()) < 200) PlayUntil(200);
  EXPECT_EQ(Count("arg SMIL_SOUND_LEVEL=20\n"), 1) << ReadAll(log_);
  PlayUntil(3000);
  std::vector<int> levels = Levels();
  ASSERT_FALSE(levels.empty()) << ReadAll(log_);
  EXPECT_GE(levels.front(), 20);
  EXPECT_LE(levels.front(), 22);
  EXPECT_GE(levels.back(), 48);
  EXPECT_LE(levels.back(), 50);
  PlayUntil(7000);
  levels = Levels();
  EXPECT_EQ(levels.back(), 80) << ReadAll(log_);
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
  EXPECT_EQ(Count("Destroy"), 0) << "the audio plays on";
}

}  // namespace
