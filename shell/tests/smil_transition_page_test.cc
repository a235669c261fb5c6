// SMIL transitions in the running program, on the test clock: an image
// that freezes at its end is taken away by its transOut and stays away, and
// a linked one loses its link with it; leaving the presentation while a
// transOut runs ends it with the page still there. A snapshot of the boxes
// (what a text region's transition draws from) pictures them as the screen
// shows them, text drawn through the host's text drawing; a text region
// fades in and out frame for frame as python computes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "markup/layout_handler.h"
#include "markup/render/render_tree.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/smil_fixture.h"
#include "smil/player.h"
#include "style/paint/transition_snapshot.h"

namespace {

// Two red images for 2 s that freeze at their ends, each taken away by a
// 1 s barWipe in its last second: the top one inside a link, the bottom
// one not.
constexpr const char* kFrozen =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
    "</layout><transition id=\"bar\" type=\"barWipe\" dur=\"1s\"/></head>"
    "<body><par dur=\"30s\">"
    "<a href=\"page.html\"><img src=\"red.png\" region=\"top\" dur=\"2s\" fill=\"freeze\" "
    "transOut=\"bar\"/></a>"
    "<img src=\"red.png\" region=\"bottom\" dur=\"2s\" fill=\"freeze\" transOut=\"bar\"/>"
    "</par></body></smil>\n";

// A plain-text source in blue 20 px type on a pale yellow region.
constexpr const char* kWords =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"words\" left=\"20\" top=\"40\" width=\"200\" height=\"100\" "
    "background-color=\"#ffff80\"/>"
    "</layout></head><body>"
    "<text src=\"words.txt\" region=\"words\" dur=\"5s\">"
    "<param name=\"textsize\" value=\"20px\"/><param name=\"foreground-color\" value=\"#0000ff\"/>"
    "</text></body></smil>\n";

// The same text at 1 s for 5 s with the transitions `extra` names (a 1 s
// crossfade "fade"), in a 10 s par when `held` (so a frozen text stays).
std::string FadingWords(const char* extra, bool held = false) {
  std::string smil =
      "<?xml version=\"1.0\"?>\n"
      "<smil><head><layout>"
      "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
      "<region id=\"words\" left=\"20\" top=\"40\" width=\"200\" height=\"100\" "
      "background-color=\"#ffff80\"/>"
      "</layout><transition id=\"fade\" type=\"fade\" dur=\"1s\"/></head><body>";
  if (held) smil += "<par dur=\"10s\">";
  smil += "<text src=\"words.txt\" region=\"words\" begin=\"1s\" dur=\"5s\"";
  smil += extra;
  smil +=
      "><param name=\"textsize\" value=\"20px\"/><param name=\"foreground-color\" "
      "value=\"#0000ff\"/></text>";
  if (held) smil += "</par>";
  return smil + "</body></smil>\n";
}

// The fading text put at left 40 (its region's is 20) by an animation that
// begins with it.
std::string MovedWords() {
  std::string smil = FadingWords(" transIn=\"fade\"");
  const std::string animate =
      "<animate attributeName=\"left\" from=\"40\" to=\"40\" dur=\"5s\"/></text>";
  smil.replace(smil.find("</text>"), 7, animate);
  return smil;
}

bool Red(COLORREF pixel) {
  return (pixel & 0xFF) >= 0xF0 && ((pixel >> 8) & 0xFF) <= 0x10 && ((pixel >> 16) & 0xFF) <= 0x10;
}

// A host that draws no text into pictures, for the scope.
struct WithoutTextDrawing {
  const PaintTransitionHooks* hooks = Paint_TransitionHooks();
  PaintTransitionHooks capture_only = {hooks != nullptr ? hooks->capture : nullptr, nullptr};
  WithoutTextDrawing() { Paint_InstallTransitionHooks(&capture_only); }
  ~WithoutTextDrawing() { Paint_InstallTransitionHooks(hooks); }
};

class SmilTransitionPage : public shelltest::SmilPageProgram {
 protected:
  void Open() {
    Start();
    ASSERT_TRUE(files_.ok());
    files_.Write("frozen.smil", kFrozen);
    files_.Write("words.smil", kWords);
    files_.Write("words.txt", "Words drawn\ninto a snapshot\n");
    files_.Write("fading.smil", FadingWords(" transIn=\"fade\""));
    files_.Write("again.smil", FadingWords(" transIn=\"fade\""));
    files_.Write("still.smil", FadingWords(""));
    files_.Write("moved.smil", MovedWords());
    files_.Write("leaving.smil", FadingWords(" transOut=\"fade\" fill=\"freeze\"", true));
    files_.Write("page.html", "<html><body><p>The page after</p></body></html>");
    ASSERT_TRUE(server_.Start(shelltest::SmilServer(files_.folder())));
    Listen();
  }
  // Every pixel of the screen, row by row.
  static std::vector<COLORREF> Screen() {
    std::vector<COLORREF> pixels;
    for (int32_t y = 0; y < 320; ++y)
      for (int32_t x = 0; x < 240; ++x) pixels.push_back(Ui_ScreenPixel(x, y));
    return pixels;
  }
  // The screen repainted and saved as `name` in the served folder: its
  // path, or "" when it could not be saved.
  std::string SavedScreen(const std::string& name) {
    RepaintAll();
    Drv_RunUntilIdle();
    const std::string png = files_.folder() + "/" + name;
    return Drv_SavePng(png.c_str()) == 1 ? png : "";
  }
  // Whether the region on `png` equals the reference frame `ms` into the
  // text's transIn (or transOut: `out`) that python computes from `still`.
  static bool MatchesFrame(const std::string& png, const std::string& still, uint32_t ms,
                           bool out) {
    const char* root = std::getenv("LARK_SOURCE_DIR");
    if (root == nullptr || png.empty()) return false;
    const std::string python =
        access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = python + " '" + root +
                                "/shell/tests/data/smil_text_fade_frames.py' '" + png + "' '" +
                                still + "' " + std::to_string(ms) + (out ? " out" : "");
    return std::system(command.c_str()) == 0;
  }
  // The screen of the text shown without transitions, saved as still.png.
  std::string Still() {
    if (!Play("still.smil")) return "";
    PlayUntil(2105);
    return SavedScreen("still.png");
  }
  // Whether the pixel at (x, y) of the screen shows the image's red.
  bool RedAt(int32_t x, int32_t y) const { return Red(Ui_ScreenPixel(x, y)); }
  shelltest::EngineOnTestClock clock_;
};

// Both images go out by their barWipe from 1 s to 2 s (left to right, so
// half way the left half is gone) and stay gone once frozen; the link goes
// with its image: a tap where it was loads nothing.
TEST_F(SmilTransitionPage, AFrozenImageTakenAwayByItsTransOutStaysAwayWithItsLink) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("frozen.smil"));
  struct Row {
    uint32_t ms;
    bool left, right;  // red at x 40 and x 200
  };
  const Row rows[] = {
      {500, true, true}, {1500, false, true}, {2500, false, false}, {3000, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    RepaintAll();
    for (int32_t y : {80, 240}) {
      EXPECT_EQ(RedAt(40, y), row.left) << y;
      EXPECT_EQ(RedAt(200, y), row.right) << y;
    }
  }
  RECT r = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
  Drv_Tap(r.left + 120, r.top + 80);
  PlayUntil(3500);
  EXPECT_EQ(ShownUrl(), Url("frozen.smil"));
  EXPECT_TRUE(Idle());
  EXPECT_NE(Player(), nullptr);
}

// An image's crossfade is a dissolve over the region as it stands when the
// image begins: every pixel turns from the old picture to the new one once,
// at one of 13 steps, with no blended colour. Over a picture still shown (a
// par) the red image takes the green one's place step by step; after a
// picture that ended (a seq) it takes the region's white background's.
TEST_F(SmilTransitionPage, AnImagesFadeDissolvesItIntoWhatTheRegionShows) {
  Open();
  if (HasFatalFailure()) return;
  const std::string head =
      "<?xml version=\"1.0\"?>\n<smil><head><layout>"
      "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
      "<region id=\"pic\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
      "</layout><transition id=\"fade\" type=\"fade\" dur=\"1s\"/></head><body>";
  const std::string red =
      "<img src=\"red.png\" region=\"pic\" begin=\"1s\" dur=\"5s\" transIn=\"fade\"/>";
  files_.Write("over.smil", head + "<par><img src=\"green.png\" region=\"pic\" dur=\"10s\"/>" +
                                red + "</par></body></smil>\n");
  files_.Write("after.smil", head + "<seq><img src=\"green.png\" region=\"pic\" dur=\"1s\"/>" +
                                 std::string(red).replace(red.find(" begin=\"1s\""), 11, "") +
                                 "</seq></body></smil>\n");
  for (const char* name : {"over.smil", "after.smil"}) {
    SCOPED_TRACE(name);
    const bool over = std::string(name) == "over.smil";
    ASSERT_TRUE(Play(name));
    int last_red = -1;
    for (uint32_t ms : {500u, 1200u, 1500u, 1850u, 2500u}) {
      SCOPED_TRACE(ms);
      PlayUntil(ms);
      RepaintAll();
      int reds = 0, greens = 0, whites = 0, samples = 0;
      for (int32_t y = 1; y < 160; y += 3)
        for (int32_t x = 1; x < 220; x += 3) {
          const COLORREF c = Ui_ScreenPixel(x, y);
          ++samples;
          reds += Red(c);
          greens += c == RGB(0, 0xFF, 0);
          whites += c == RGB(0xFF, 0xFF, 0xFF);
        }
      // Nothing but the two pictures (or the background), never a blend
      // (left of the scroll bar).
      EXPECT_EQ(reds + greens + whites, samples);
      if (ms == 500) {
        EXPECT_EQ(greens, samples);
      }
      if (ms > 1000 && ms < 2000) {
        EXPECT_GT(reds, last_red);
        EXPECT_LT(reds, samples);
        EXPECT_EQ(greens > 0, over);
        EXPECT_EQ(whites > 0, !over);
      }
      if (ms == 2500) {
        EXPECT_EQ(reds, samples);
      }
      last_red = reds;
    }
  }
}

// The boxes of the playing presentation pictured into a 24-bit surface of
// the view's size: every pixel of the view's client area as the screen
// shows it, the text's pixels among them. Within 16 a channel: the screen
// keeps 5-6-5 and blends the text's edges there (14 measured), the snapshot
// blends in 8 bits.
TEST_F(SmilTransitionPage, ASnapshotOfTheBoxesPicturesTheirTextAsTheScreenShowsIt) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("words.smil"));
  PlayUntil(500);
  RepaintAll();
  const LayoutBinding* binding = Html_FrameLayoutBinding(Top());
  ASSERT_NE(binding, nullptr);
  auto* render = static_cast<RenderTree*>(binding->renderTree);
  ASSERT_NE(render, nullptr);
  ASSERT_NE(render->rootBox, 0u);
  PixelFormatRegistry registry;
  Pix_InitFormatRegistry(&registry);
  PixelSurface surface;
  Pix_InitSurface(&surface, &registry);
  Pix_SetFormat(&surface, 1);
  Pix_SetSize(&surface, 240, 320);
  ASSERT_EQ(surface.stride, 240 * 4);
  std::vector<uint32_t> pixels(240 * 320, 0x00FF00FF);
  Pix_AttachPixels(&surface, pixels.data(), nullptr, nullptr);
  ASSERT_EQ(Paint_SnapshotBoxes(render, render->rootBox, &surface), 1);
  RECT r = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
  // The view's client area (the scroll bar beside it is no box).
  Rect client;
  Page_GetViewportRect(Frm_GetViewport(Top()), &client);
  ASSERT_GT(client.width, 220);
  ASSERT_GT(client.height, 140);
  int32_t differing = 0, text = 0;
  int worst = 0;
  for (int32_t y = 0; y < std::min(client.height, 320); ++y) {
    for (int32_t x = 0; x < std::min(client.width, 240); ++x) {
      const uint32_t snap = pixels[size_t(y) * 240 + size_t(x)];
      const COLORREF screen = Ui_ScreenPixel(r.left + x, r.top + y);
      const int dr = std::abs(int(snap >> 16 & 0xFF) - int(screen & 0xFF));
      const int dg = std::abs(int(snap >> 8 & 0xFF) - int(screen >> 8 & 0xFF));
      const int db = std::abs(int(snap & 0xFF) - int(screen >> 16 & 0xFF));
      worst = std::max({worst, dr, dg, db});
      if (std::max({dr, dg, db}) > 16) ++differing;
      if (x >= 20 && x < 220 && y >= 40 && y < 140 && (snap & 0xFFFF00) < 0x808000) ++text;
    }
  }
  EXPECT_EQ(differing, 0) << "worst " << worst;
  EXPECT_GT(text, 100) << "the text's pixels";
}

// A text region fading in: the screen at 0, 25, 50 and 100 % equals the
// frames python computes from the formulas on the same pixels
// (shell/tests/data/smil_text_fade_frames.py), the incoming picture being
// the region as the same presentation without the transition shows it;
// once the transition ended the screen is that one pixel for pixel. A host
// that draws no text into pictures has the text shown at once.
TEST_F(SmilTransitionPage, ATextRegionFadesInToWhatItShowsWithoutTheTransition) {
  Open();
  if (HasFatalFailure()) return;
  const std::string still = Still();
  ASSERT_FALSE(still.empty());
  const std::vector<COLORREF> without = Screen();

  ASSERT_TRUE(Play("fading.smil"));
  for (uint32_t ms : {5u, 255u, 505u, 1105u}) {  // after the text began
    SCOPED_TRACE(ms);
    PlayUntil(1000 + ms);
    EXPECT_TRUE(
        MatchesFrame(SavedScreen("fading_" + std::to_string(ms) + ".png"), still, ms, false));
  }
  EXPECT_TRUE(Screen() == without) << "the region after the transition";

  // Without the host's text drawing the text shows at once.
  WithoutTextDrawing plain;
  ASSERT_TRUE(Play("again.smil"));
  PlayUntil(1005);
  RepaintAll();
  Drv_RunUntilIdle();
  EXPECT_TRUE(Screen() == without) << "shown at once";
}

// An animation moves a text in its transIn with the picture that stands
// in for it: half way through the fade the words already stand where they
// stand once it ended.
TEST_F(SmilTransitionPage, AnAnimatedTextFadesInWhereTheAnimationPutsIt) {
  Open();
  if (HasFatalFailure()) return;
  // The first column of the words' region that shows some of their blue.
  auto first_blue_column = [this] {
    RepaintAll();
    Drv_RunUntilIdle();
    for (int32_t x = 20; x < 220; ++x)
      for (int32_t y = 40; y < 140; ++y) {
        const COLORREF c = Ui_ScreenPixel(x, y);
        if (int32_t((c >> 16) & 0xFF) > int32_t(c & 0xFF) + 40) return x;
      }
    return -1;
  };
  ASSERT_TRUE(Play("still.smil"));
  PlayUntil(2105);
  const int32_t unmoved = first_blue_column();
  ASSERT_TRUE(Play("moved.smil"));
  PlayUntil(1505);
  const int32_t fading = first_blue_column();
  PlayUntil(2105);
  const int32_t shown = first_blue_column();
  ASSERT_GT(unmoved, 0);
  EXPECT_NEAR(shown, unmoved + 20, 2) << "left 40 in place of the region's 20";
  EXPECT_NEAR(fading, shown, 2);
}

// A text region fading out in its last second: the screen at 0, 50 and
// 100 % of the transOut equals the frames python computes (the outgoing
// picture being the region as the text shows it; what lies under the
// text's box, its region's background going with it, is the root's white),
// and once it ended the region shows that white, the frozen text staying
// away. A host that draws no text into pictures has the text shown on.
TEST_F(SmilTransitionPage, ATextRegionFadesOutToWhatLiesUnderIt) {
  Open();
  if (HasFatalFailure()) return;
  const std::string still = Still();
  ASSERT_FALSE(still.empty());
  const std::vector<COLORREF> with = Screen();

  ASSERT_TRUE(Play("leaving.smil"));
  for (uint32_t ms : {5u, 505u, 1005u, 2000u}) {  // after the transOut began, at 5 s
    SCOPED_TRACE(ms);
    PlayUntil(5000 + ms);
    EXPECT_TRUE(
        MatchesFrame(SavedScreen("leaving_" + std::to_string(ms) + ".png"), still, ms, true));
  }

  WithoutTextDrawing plain;
  ASSERT_TRUE(Play("leaving.smil"));
  PlayUntil(5505);
  RepaintAll();
  Drv_RunUntilIdle();
  EXPECT_TRUE(Screen() == with) << "shown on";
}

// An image shown twice over (1 s each) is taken away by its 0.5 s transOut
// at the end of its second showing, from 1.5 s to 2 s, not in its first.
TEST_F(SmilTransitionPage, ARepeatedImagesTransOutEndsItsLastShowing) {
  Open();
  if (HasFatalFailure()) return;
  files_.Write("repeated.smil",
               "<?xml version=\"1.0\"?>\n"
               "<smil><head><layout>"
               "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
               "<region id=\"pic\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
               "</layout><transition id=\"bar\" type=\"barWipe\" dur=\"0.5s\"/></head>"
               "<body><par dur=\"30s\"><img src=\"red.png\" region=\"pic\" dur=\"1s\" "
               "repeatCount=\"2\" fill=\"freeze\" transOut=\"bar\"/></par></body></smil>\n");
  ASSERT_TRUE(Play("repeated.smil"));
  struct Row {
    uint32_t ms;
    bool left, right;  // red at x 40 and x 200
  };
  const Row rows[] = {
      {750, true, true}, {1400, true, true}, {1750, false, true}, {2500, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    RepaintAll();
    EXPECT_EQ(RedAt(40, 80), row.left);
    EXPECT_EQ(RedAt(200, 80), row.right);
  }
}

// Leaving while both transOuts run: they end with the page there to take
// their pictures back, and nothing of theirs runs after the page is gone.
TEST_F(SmilTransitionPage, LeavingWhileTransOutsRunEndsThemCleanly) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("frozen.smil"));
  PlayUntil(1500);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("page.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
  EXPECT_EQ(Player(), nullptr);
  Drv_Advance(2000);
  Drv_RunUntilIdle();
  EXPECT_EQ(ShownUrl(), Url("page.html"));
}

}  // namespace
