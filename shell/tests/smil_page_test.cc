// SMIL presentations in the running program: a presentation from a
// loopback server plays on the test clock. A seq of three images in the
// top region takes turns every 2 s beside an image that stays in the
// bottom region; the screen shows each at its time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/text_detect.h"
#include "base/tree_store.h"
#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/browsing_modes.h"
#include "engine/input_translation.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/smil_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/auto_link.h"
#include "markup/dom_tree.h"
#include "shell/browser_window.h"
#include "shell/error_texts.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/smil_fixture.h"
#include "smil/player.h"
#include "style/images/image_records.h"

namespace {

constexpr const char* kShow =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
    "</layout></head><body><par>"
    "<seq><img src=\"red.png\" region=\"top\" dur=\"2s\" fill=\"freeze\"/>"
    "<img src=\"green.png\" region=\"top\" dur=\"2s\"/>"
    "<img src=\"blue.png\" region=\"top\" dur=\"2s\" fill=\"freeze\"/></seq>"
    "<img src=\"yellow.png\" region=\"bottom\" dur=\"6s\"/>"
    "</par></body></smil>\n";

// An image in the top region beside a plain-text source in the bottom one,
// its text sized and coloured by its params, for 2 s; over the image, a
// text whose source is no plain text, which shows its alt text instead.
constexpr const char* kWords =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
    "</layout></head><body><par>"
    "<img src=\"yellow.png\" region=\"top\" dur=\"2s\"/>"
    "<text src=\"words.txt\" region=\"bottom\" dur=\"2s\">"
    "<param name=\"textsize\" value=\"20px\"/><param name=\"foreground-color\" value=\"#0000ff\"/>"
    "</text>"
    "<text src=\"page.html\" region=\"top\" dur=\"2s\" alt=\"No words\"/>"
    "</par></body></smil>\n";

// A 60 x 60 image whose region's left moves from 0 to 120 over 2 s, and
// one whose region's background goes from black to white over 2 s; both
// animations freeze at their ends.
constexpr const char* kMoves =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"move\" left=\"0\" top=\"0\" width=\"60\" height=\"60\"/>"
    "<region id=\"fade\" left=\"0\" top=\"160\" width=\"120\" height=\"120\" "
    "background-color=\"black\"/>"
    "</layout></head><body><par>"
    "<img src=\"purple.png\" region=\"move\" dur=\"4s\">"
    "<animate attributeName=\"left\" from=\"0\" to=\"120\" dur=\"2s\" fill=\"freeze\"/></img>"
    "<img src=\"purple.png\" region=\"fade\" dur=\"4s\">"
    "<animateColor attributeName=\"backgroundColor\" from=\"#000000\" to=\"#ffffff\" "
    "dur=\"2s\" fill=\"freeze\"/></img>"
    "</par></body></smil>\n";

// The pattern image entering five black regions, each by one transition of
// 1 s from 1 s on, and leaving by it in its last second: barWipe, slideWipe,
// crossfade, clockWipe and pushWipe (which pushes out what the screen showed
// under the box before it was first painted, the root's white; going out it
// needs nothing).
constexpr const char* kTransitions =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"r1\" left=\"0\" top=\"0\" width=\"100\" height=\"70\" background-color=\"black\"/>"
    "<region id=\"r2\" left=\"120\" top=\"0\" width=\"100\" height=\"70\" background-color=\"black\"/>"
    "<region id=\"r3\" left=\"0\" top=\"100\" width=\"100\" height=\"70\" background-color=\"black\"/>"
    "<region id=\"r4\" left=\"120\" top=\"100\" width=\"100\" height=\"70\" background-color=\"black\"/>"
    "<region id=\"r5\" left=\"0\" top=\"200\" width=\"100\" height=\"70\" background-color=\"black\"/>"
    "</layout>"
    "<transition id=\"bar\" type=\"barWipe\" dur=\"1s\"/>"
    "<transition id=\"slide\" type=\"slideWipe\" subtype=\"fromLeft\" dur=\"1s\"/>"
    "<transition id=\"cross\" type=\"fade\" subtype=\"crossfade\" dur=\"1s\"/>"
    "<transition id=\"clock\" type=\"clockWipe\" dur=\"1s\"/>"
    "<transition id=\"push\" type=\"pushWipe\" dur=\"1s\"/>"
    "</head><body><par>"
    "<img src=\"pattern.png\" region=\"r1\" begin=\"1s\" dur=\"3s\" transIn=\"bar\" transOut=\"bar\"/>"
    "<img src=\"pattern.png\" region=\"r2\" begin=\"1s\" dur=\"3s\" transIn=\"slide\" transOut=\"slide\"/>"
    "<img src=\"pattern.png\" region=\"r3\" begin=\"1s\" dur=\"3s\" transIn=\"cross\" transOut=\"cross\"/>"
    "<img src=\"pattern.png\" region=\"r4\" begin=\"1s\" dur=\"3s\" transIn=\"clock\" transOut=\"clock\"/>"
    "<img src=\"pattern.png\" region=\"r5\" begin=\"1s\" dur=\"3s\" transIn=\"push\" transOut=\"push\"/>"
    "</par></body></smil>\n";

// A red image that waits for the key 5 and goes at "#", and a green one
// that waits for "g" (typed as "G"), in the top region.
constexpr const char* kKeys =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "</layout></head><body><par dur=\"30s\">"
    "<img src=\"red.png\" region=\"top\" begin=\"accesskey(5)\" end=\"accesskey(#)\"/>"
    "<img src=\"green.png\" region=\"top\" begin=\"accesskey(g)\" dur=\"2s\"/>"
    "</par></body></smil>\n";

// A red image in the top region linking to a page.
constexpr const char* kLinks =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
    "</layout></head><body><par dur=\"30s\">"
    "<a href=\"page.html\"><img src=\"red.png\" region=\"top\" dur=\"20s\"/></a>"
    "</par></body></smil>\n";

// A 60 x 60 image whose region's left moves from 0 to 120 by an animate
// without dur of its own, frozen at its end.
constexpr const char* kDefaultMove =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout>"
    "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
    "<region id=\"move\" left=\"0\" top=\"0\" width=\"60\" height=\"60\"/>"
    "</layout></head><body><par>"
    "<img src=\"purple.png\" region=\"move\" dur=\"4s\">"
    "<animate attributeName=\"left\" from=\"0\" to=\"120\" fill=\"freeze\"/></img>"
    "</par></body></smil>\n";

// A screen colour (0x00BBGGRR) near an RGB colour.
bool Near(COLORREF pixel, uint32_t rgb) {
  const int r = int(pixel & 0xFF), g = int((pixel >> 8) & 0xFF), b = int((pixel >> 16) & 0xFF);
  return std::abs(r - int(rgb >> 16)) <= 8 && std::abs(g - int((rgb >> 8) & 0xFF)) <= 8 &&
         std::abs(b - int(rgb & 0xFF)) <= 8;
}

class SmilPage : public shelltest::SmilPageProgram {
 protected:
  // listen: the test's listener approves every load (else the browser's
  // own shows the failure boxes).
  void Open(bool listen = true) {
    Start();
    ASSERT_TRUE(files_.ok());
    files_.Write("show.smil", kShow);
    files_.Write("words.smil", kWords);
    files_.Write("moves.smil", kMoves);
    files_.Write("transitions.smil", kTransitions);
    files_.Write("keys.smil", kKeys);
    files_.Write("links.smil", kLinks);
    files_.Write("defaultmove.smil", kDefaultMove);
    files_.Write("gif.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "</layout></head><body><seq><animation src=\"redgreen.gif\" region=\"top\"/>"
                 "<img src=\"blue.png\" region=\"top\" dur=\"2s\"/></seq></body></smil>");
    files_.Write("gifhold.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "</layout></head><body><par dur=\"2s\"><animation src=\"redgreen.gif\" "
                 "region=\"top\" dur=\"300ms\" fill=\"freeze\"/></par></body></smil>");
    files_.Write("gifout.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "</layout><transition id=\"bar\" type=\"barWipe\" dur=\"500ms\"/></head>"
                 "<body><par dur=\"2s\"><animation src=\"redgreen.gif\" region=\"top\" "
                 "dur=\"800ms\" transOut=\"bar\"/></par></body></smil>");
    files_.Write("shared.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
                 "</layout></head><body><seq><par>"
                 "<img src=\"red.png\" region=\"top\" dur=\"2s\"/>"
                 "<img src=\"red.png\" region=\"bottom\" dur=\"4s\"/></par>"
                 "<img src=\"blue.png\" region=\"top\" dur=\"1s\"/>"
                 "<img src=\"red.png\" region=\"top\" dur=\"2s\"/></seq></body></smil>");
    files_.Write("tworoots.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "<root-layout width=\"120\" height=\"160\"/></layout></head>"
                 "<body><img src=\"red.png\" region=\"top\" dur=\"5s\"/></body></smil>");
    files_.Write("sync.smil",
                 "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
                 "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                 "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
                 "</layout></head><body><par dur=\"6s\">"
                 "<a id=\"l\" href=\"page.html\"><img id=\"x\" src=\"red.png\" region=\"top\" "
                 "dur=\"1s\"/></a>"
                 "<img id=\"y\" src=\"blue.png\" region=\"bottom\" begin=\"x.end\" dur=\"2s\"/>"
                 "<img src=\"green.png\" region=\"top\" begin=\"y.begin+1s\" end=\"y.end\"/>"
                 "</par></body></smil>");
    files_.Write("words.txt", "Words from a plain\ntext source\n");
    files_.Write("page.html", "<html><body><p>The page before</p></body></html>");
    files_.Write("bad.smil",
                 "<smil><body><seq>\n<img region=\"top\" dur=\"1s\"/>\n</seq></body></smil>");
    files_.Write("nohref.smil", "<smil><body><seq>\n<a><img src=\"red.png\" region=\"top\" "
                                "dur=\"1s\"/></a>\n</seq></body></smil>");
    ASSERT_TRUE(server_.Start(shelltest::SmilServer(files_.folder())));
    if (listen) Listen();
  }
  // Whether the column at the screen's middle shows the colour somewhere
  // in its upper (top) or lower (bottom) half.
  bool Shows(uint32_t rgb, bool top) const {
    const int32_t h = Ui_ScreenHeight();
    for (int32_t y = top ? 0 : h / 2; y < (top ? h / 2 : h); ++y)
      if (Near(Ui_ScreenPixel(Ui_ScreenWidth() / 2, y), rgb)) return true;
    return false;
  }
  // Whether any pixel of the lower half shows the colour (text is thin).
  bool ShowsBelow(uint32_t rgb) const {
    const int32_t w = Ui_ScreenWidth(), h = Ui_ScreenHeight();
    for (int32_t y = h / 2; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (Near(Ui_ScreenPixel(x, y), rgb)) return true;
    return false;
  }
  shelltest::EngineOnTestClock clock_;
};

// The red image is frozen, yet goes when the green one begins. At 6 s the
// par ends: the yellow image goes, the frozen blue one stays with the
// frozen sequence.
TEST_F(SmilPage, ASequenceTakesTurnsBesideAnImageThatStays) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("show.smil"));
  EXPECT_EQ(Frm_IsSmilPresentation(Top()), 1);
  struct Row {
    uint32_t ms;
    uint32_t top;     // the top region's colour, 0 none
    bool bottom;      // the yellow image shows
    const char* golden;
  };
  const Row rows[] = {{500, 0xFF0000, true, "smil_show_0500_240x320"},
                      {2500, 0x00FF00, true, "smil_show_2500_240x320"},
                      {4500, 0x0000FF, true, "smil_show_4500_240x320"},
                      {6500, 0x0000FF, false, "smil_show_6500_240x320"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu})
      EXPECT_EQ(Shows(colour, true), colour == row.top) << std::hex << colour;
    EXPECT_EQ(Shows(0xFFFF00, false), row.bottom);
    RepaintAll();
    shelltest::ExpectScreenMatches(row.golden);
  }
}

// The ends the page's dispatch delivered to a listener above the media.
int g_ends_heard = 0;
void HearEnd(PageObject*, CellRef, PageNodeRecord*, PageEvent*) {
  ++g_ends_heard;
}

// Begins and ends reach the values waiting for them: the blue image begins
// when the red one (inside a link) ends, the green one a second after the
// blue one begins and until it ends. The ends that values wait for rise
// through the page's dispatch, the linked image's too: a listener at the
// root-layout's box hears each.
TEST_F(SmilPage, BeginsAndEndsStartWhatWaitsForThem) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("sync.smil"));
  FrameRecord* frame = Top();
  RenderTree* render = &frame->viewport.tree;
  ASSERT_NE(render->rootElement, 0u);
  const CellRef root_layout = Coll_TreeLinks(&render->store, render->rootElement)->first_child;
  const CellRef element = Page_GetNodeRecord(render, root_layout, 0);
  ASSERT_NE(element, 0u);
  const CellRef listener =
      Page_NewCallbackRecord(&frame->page, PEV_SMIL_END, 0, reinterpret_cast<intptr_t>(&HearEnd),
                             nullptr, int32_t(sizeof(PageNodeRecord)));
  ASSERT_NE(listener, 0u);
  ASSERT_TRUE(Page_LinkRecord(&frame->page, element, listener));
  g_ends_heard = 0;
  struct Row {
    uint32_t ms;
    uint32_t top;  // the top region's colour, 0 none
    bool blue;     // the bottom region shows the blue image
    int ends;      // ends heard by then: the red image's at 1 s, the blue one's at 3 s
  };
  const Row rows[] = {{500, 0xFF0000, false, 0},
                      {1500, 0, true, 1},
                      {2500, 0x00FF00, true, 1},
                      {3500, 0, false, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    for (uint32_t colour : {0xFF0000u, 0x00FF00u})
      EXPECT_EQ(Shows(colour, true), colour == row.top) << std::hex << colour;
    EXPECT_EQ(Shows(0x0000FF, false), row.blue);
    EXPECT_EQ(g_ends_heard, row.ends);
  }
}

// The host walks the media elements and reads how each plays: idle before
// its begin, shown, frozen, and removed once it went.
TEST_F(SmilPage, TheHostReadsHowEachMediaElementPlays) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("show.smil"));
  struct Row {
    uint32_t ms;
    std::vector<int32_t> states;  // red, green, blue, yellow
  };
  const Row rows[] = {
      {500, {1, 0, 0, 1}}, {2500, {3, 1, 0, 1}}, {4500, {3, 3, 1, 1}}, {6500, {3, 3, 2, 3}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    SmilMediaIterator walk = {Player(), 0, 0};
    int32_t media[SMIL_MEDIA_WORDS];
    std::vector<int32_t> states;
    while (Eng_SmilNextMediaObject(&walk, media)) {
      EXPECT_EQ(media[0], 1) << "all are images";
      EXPECT_NE(media[2], 0) << "the element";
      states.push_back(media[1]);
    }
    EXPECT_EQ(states, row.states);
  }
}

// An image animation without a dur of its own plays until its frames ended
// (red, then green, half a second each): the poll notices within its
// 200 ms, and the sequence goes on. A paused or frozen one holds its
// frame, and so does one that its transOut takes away.
TEST_F(SmilPage, AnImageAnimationLastsUntilItsFramesEnd) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("gif.smil"));
  struct Row {
    uint32_t ms;
    uint32_t colour;  // the top region's
  };
  const Row rows[] = {{250, 0xFF0000}, {750, 0x00FF00}, {1700, 0x0000FF}, {3300, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    RepaintAll();
    Drv_RunUntilIdle();
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu})
      EXPECT_EQ(Shows(colour, true), colour == row.colour) << std::hex << colour;
  }
  // Paused on its red frame, it stays red; resumed, it goes on.
  ASSERT_TRUE(Play("gif.smil"));
  PlayUntil(250);
  ASSERT_EQ(Frm_SmilPause(Top()), 0);
  Drv_Advance(1000);
  RepaintAll();
  Drv_RunUntilIdle();
  EXPECT_TRUE(Shows(0xFF0000, true)) << "paused";
  ASSERT_EQ(Frm_SmilResume(Top()), 0);
  PlayUntil(500);
  RepaintAll();
  Drv_RunUntilIdle();
  EXPECT_TRUE(Shows(0x00FF00, true)) << "resumed, it went on";
  // Taken away by its transOut from 300 ms, its frames stop under it.
  ASSERT_TRUE(Play("gifout.smil"));
  PlayUntil(450);
  StrAtom url = Str_AtomFromCStr(Url("redgreen.gif").c_str());
  const CellRef record = Paint_FindImage(&Top()->page, url);
  Str_AtomRelease(url);
  ASSERT_NE(record, 0);
  EXPECT_GT(int64_t(Paint_Image(&Top()->page, record)->due - Drv_Now()), int64_t{1} << 30);
  // Frozen at 300 ms, it holds its red frame until the par ends.
  ASSERT_TRUE(Play("gifhold.smil"));
  for (uint32_t ms : {250u, 800u, 1500u}) {
    SCOPED_TRACE(ms);
    PlayUntil(ms);
    RepaintAll();
    Drv_RunUntilIdle();
    EXPECT_TRUE(Shows(0xFF0000, true));
    EXPECT_FALSE(Shows(0x00FF00, true));
  }
}

// An image's frames are kept while any element shows it and freed once
// none does; shown again, it is decoded again.
TEST_F(SmilPage, AnImageNoElementShowsLetsItsFramesGo) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("shared.smil"));
  StrAtom url = Str_AtomFromCStr(Url("red.png").c_str());
  ASSERT_NE(url, nullptr);
  struct Row {
    uint32_t ms;
    bool decoded;  // the record has its frames
    bool top, bottom;
  };
  const Row rows[] = {{500, true, true, true},
                      {2500, true, false, true},
                      {4500, false, false, false},
                      {5500, true, true, false},
                      {7500, false, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    RepaintAll();
    Drv_RunUntilIdle();
    const CellRef record = Paint_FindImage(&Top()->page, url);
    ASSERT_NE(record, 0);
    EXPECT_EQ((Paint_Image(&Top()->page, record)->flags & IMG_REC_DISPLAYABLE) != 0, row.decoded);
    EXPECT_EQ(Shows(0xFF0000, true), row.top);
    EXPECT_EQ(Shows(0xFF0000, false), row.bottom);
  }
  Str_AtomRelease(url);
}

// The text source's lines show in its region in blue while it plays and go
// with it; a source that is not plain text shows the placeholder picture
// with its alt text, and goes with it too.
TEST_F(SmilPage, APlainTextSourceShowsItsLinesBesideAnImage) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("words.smil"));
  PlayUntil(500);
  EXPECT_TRUE(Shows(0xFFFF00, true));
  EXPECT_TRUE(ShowsBelow(0x0000FF));
  RepaintAll();
  shelltest::ExpectScreenMatches("smil_words_0500_240x320");
  PlayUntil(2500);
  EXPECT_FALSE(ShowsBelow(0x0000FF));
  RepaintAll();
  shelltest::ExpectScreenMatches("smil_words_2500_240x320");
}

// The engine's SMIL options reach the players: a text source longer than
// the largest one allowed fails with the document's "too big" error (whose
// box stops the presentation before it plays: the window goes on), and an
// animate without dur takes the default duration (without one it would
// jump to its end at once).
TEST_F(SmilPage, TheEngineOptionsSetTheTextLimitAndTheAnimateDuration) {
  Open(false);
  if (HasFatalFailure()) return;
  SmilOptions options;
  Eng_InitSmilOptions(&options);
  options.values[3] = 16;  // words.txt has 32 bytes
  options.changed[3] = 1;
  options.values[2] = 2000;
  options.changed[2] = 1;
  Eng_SetSmilOptions(GetEngine(), &options);
  const size_t prompts = Drv_Prompts().size();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("words.smil")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
  EXPECT_NE(Drv_Prompts()[prompts].text.find(u"content is too big"), std::u16string::npos);
  ASSERT_TRUE(Play("defaultmove.smil"));
  for (const auto& [ms, expected] : {std::pair<uint32_t, int32_t>{1000, 60}, {3000, 120}}) {
    SCOPED_TRACE(ms);
    PlayUntil(ms);
    int32_t left = -1;
    for (int32_t x = 0; x < Ui_ScreenWidth() && left < 0; ++x)
      if (Near(Ui_ScreenPixel(x, 30), 0x800080)) left = x;
    EXPECT_NEAR(left, expected, 2);
  }
  // The defaults again, for whatever runs in this program next.
  options.values[3] = 512;
  options.values[2] = 0x7FFFFFFF;
  Eng_SetSmilOptions(GetEngine(), &options);
}

// A presentation has one render root: a second root-layout stops the
// player before anything shows, and the window goes on.
TEST_F(SmilPage, ASecondRootLayoutStopsThePlayer) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("tworoots.smil")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    SmilPlayer* p = Player();
    return p != nullptr && Smil_RunState(p) == kSmilRunStopped && Idle();
  }));
  Drv_Advance(1000);
  EXPECT_FALSE(Shows(0xFF0000, true));
}

// A text source's lines may end in CR, LF or CR LF: a source ending its
// lines in CR and CR LF shows the same two lines as the one above.
TEST_F(SmilPage, CarriageReturnsEndATextSourcesLinesToo) {
  Open();
  if (HasFatalFailure()) return;
  std::string smil = kWords;
  smil.replace(smil.find("words.txt"), 9, "lines.txt");
  files_.Write("lines.smil", smil);
  files_.Write("lines.txt", "Words from a plain\rtext source\r\n");
  ASSERT_TRUE(Play("lines.smil"));
  PlayUntil(500);
  EXPECT_TRUE(ShowsBelow(0x0000FF));
  RepaintAll();
  shelltest::ExpectScreenMatches("smil_words_0500_240x320");
}

// Images wait for their keys: nothing shows before, each key press begins
// or ends its image at once, letters in either case.
TEST_F(SmilPage, KeyPressesBeginAndEndImages) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("keys.smil"));
  PlayUntil(1000);
  EXPECT_FALSE(Shows(0xFF0000, true));
  EXPECT_FALSE(Shows(0x00FF00, true));
  Drv_Type(u"5");
  PlayUntil(1500);
  EXPECT_TRUE(Shows(0xFF0000, true)) << "5 began the red image";
  Drv_Type(u"#");
  PlayUntil(2000);
  EXPECT_FALSE(Shows(0xFF0000, true)) << "# ended it";
  Drv_Type(u"G");
  PlayUntil(2500);
  EXPECT_TRUE(Shows(0x00FF00, true)) << "G began the green image";
  PlayUntil(4700);
  EXPECT_FALSE(Shows(0x00FF00, true));
}

// A tap on the linked image loads the page it links to.
TEST_F(SmilPage, ATapOnALinkedImageFollowsItsLink) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("links.smil"));
  PlayUntil(500);
  EXPECT_TRUE(Shows(0xFF0000, true));
  RECT r = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
  Drv_Tap(r.left + 120, r.top + 80);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }))
      << ShownUrl();
}

// Where the host recognises web addresses, an address in a text source
// links to itself: a tap on it follows it. Inside an `a` the whole text
// follows the a's href, and its own address is plain text.
TEST_F(SmilPage, TheLinksOfATextSourceAreFollowedByATap) {
  Open();
  if (HasFatalFailure()) return;
  KeyValueFilterClass* matcher = Smil_TextMatcher(GetEngine());
  ASSERT_NE(matcher, nullptr);
  static UrlDetectorClass addresses;
  Strm_InitUrlDetector(&addresses);
  // No recogniser again when the test ends, for whatever runs in this
  // program next.
  struct Unregister {
    KeyValueFilterClass* matcher;
    int32_t before;
    ~Unregister() { matcher->registration_count = before; }
  } unregister{matcher, matcher->registration_count};
  ASSERT_EQ(Strm_RegisterMatcher(matcher, AUTOLINK_URL, &addresses.base, 1), 1);
  files_.Write("linked.txt", Url("page.html") + "\nmore words\n");
  files_.Write("other.html", "<html><body><p>Another page</p></body></html>");
  const std::string text =
      "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
      "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" height=\"160\"/>"
      "</layout></head><body>%s<text src=\"linked.txt\" region=\"bottom\" dur=\"20s\">"
      "<param name=\"textsize\" value=\"20px\"/></text>%s</body></smil>";
  const struct {
    const char* name;
    const char* open;
    const char* close;
    const char* followed;
  } cases[] = {
      {"textlink.smil", "", "", "page.html"},
      {"textina.smil", "<a href=\"other.html\">", "</a>", "other.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string smil = text;
    smil.replace(smil.find("%s"), 2, c.open);
    smil.replace(smil.find("%s"), 2, c.close);
    files_.Write(c.name, smil);
    ASSERT_TRUE(Play(c.name));
    PlayUntil(500);
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    Drv_Tap(r.left + 30, r.top + 170);
    EXPECT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url(c.followed) && Idle(); }))
        << ShownUrl();
  }
}

// The body plays its children in turn; the class's item-changed hook hears
// each as it begins, by its place among the body's elements (what an `a`
// holds counts as the a's place).
TEST_F(SmilPage, EachChildOfTheBodyThatBeginsIsReported) {
  Open();
  if (HasFatalFailure()) return;
  static std::vector<int32_t> items;
  items.clear();
  Smil_SetItemChangedHook(GetEngine(), [](FrameRecord*, int32_t index) { items.push_back(index); });
  struct Unhook {
    EngineInstance* engine;
    ~Unhook() { Smil_SetItemChangedHook(engine, nullptr); }
  } unhook{GetEngine()};
  files_.Write("items.smil",
               "<smil><head><layout><root-layout width=\"240\" height=\"320\"/>"
               "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
               "</layout></head><body>\n<img src=\"red.png\" region=\"top\" dur=\"1s\"/>\n"
               "<a href=\"page.html\"><img src=\"green.png\" region=\"top\" dur=\"1s\"/></a>\n"
               "<img src=\"blue.png\" region=\"top\" dur=\"1s\"/></body></smil>");
  ASSERT_TRUE(Play("items.smil"));
  PlayUntil(500);
  EXPECT_EQ(items, (std::vector<int32_t>{0}));
  PlayUntil(3500);
  EXPECT_EQ(items, (std::vector<int32_t>{0, 1, 2}));
}

// The player's own navigation resolves against the presentation.
TEST_F(SmilPage, ThePlayerNavigatesToALink) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("links.smil"));
  EXPECT_EQ(Smil_Navigate(Player(), "words.txt", 9), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("words.txt") && Idle(); }))
      << ShownUrl();
}

TEST_F(SmilPage, APausedPresentationHoldsItsClock) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("show.smil"));
  PlayUntil(500);
  ASSERT_EQ(Frm_SmilPause(Top()), 0);
  EXPECT_EQ(Frm_SmilIsPaused(Top()), 1);
  const uint32_t held = Smil_Now(Player());
  Drv_Advance(3000);
  Drv_RunUntilIdle();
  EXPECT_EQ(Smil_Now(Player()), held);
  EXPECT_TRUE(Shows(0xFF0000, true));  // still the first image
  ASSERT_EQ(Frm_SmilResume(Top()), 0);
  PlayUntil(2500);
  EXPECT_TRUE(Shows(0x00FF00, true));
}

// A restart plays the presentation from its beginning in a view back at
// its top left.
TEST_F(SmilPage, ARestartPlaysFromTheBeginningAtTheTop) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("show.smil"));
  PlayUntil(2500);
  Frm_ScrollTo(Top(), 0, 40);
  Drv_RunUntilIdle();
  int32_t x = -1, y = -1;
  Frm_GetScrollPosition(Top(), &x, &y);
  ASSERT_GT(y, 0) << "the view scrolls";
  ASSERT_EQ(Frm_GetViewport(Top())->scroll_y, y);
  ASSERT_EQ(Eng_SmilRestart(GetEngine(), View()), 1);
  Drv_RunUntilIdle();
  Frm_GetScrollPosition(Top(), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(Frm_GetViewport(Top())->scroll_y, 0) << "the view itself is back at the top";
  PlayUntil(Smil_Now(Player()) + 500);
  EXPECT_TRUE(Shows(0xFF0000, true)) << "the first item again";
}

// An img without src is no valid presentation: the XML error shows and the
// window steps back to the page before.
TEST_F(SmilPage, AnImageWithoutSourceOrALinkWithoutHrefShowsTheXmlErrorAndStepsBack) {
  Open(false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("page.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
  for (const char* name : {"bad.smil", "nohref.smil"}) {
    SCOPED_TRACE(name);
    const size_t prompts = Drv_Prompts().size();
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
    const DrvPrompt& box = Drv_Prompts()[prompts];
    EXPECT_EQ(box.caption, kShellErrorCaption);
    EXPECT_NE(box.text.find(u"xml/vc-element"), std::u16string::npos);
    EXPECT_NE(box.text.find(kShellXmlErrorType), std::u16string::npos);
    ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
  }
}

// Region animation: the moving image's left edge and the other region's
// grey follow the clock (a step every 10 ms, so within a step of the
// exact value), and stay at their ends once the animations froze.
TEST_F(SmilPage, RegionLeftAndBackgroundFollowTheClock) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("moves.smil"));
  struct Row {
    uint32_t ms;
    int32_t left;   // the purple image's left edge in row 30
    uint32_t grey;  // the fade region's background beside its image
  };
  const Row rows[] = {{20, 0, 0x000000}, {500, 30, 0x3F3F3F}, {1000, 60, 0x7F7F7F},
                      {2000, 120, 0xFFFFFF}, {3000, 120, 0xFFFFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    PlayUntil(row.ms);
    int32_t left = -1;
    for (int32_t x = 0; x < Ui_ScreenWidth() && left < 0; ++x)
      if (Near(Ui_ScreenPixel(x, 30), 0x800080)) left = x;
    EXPECT_NEAR(left, row.left, 2);
    const COLORREF pixel = Ui_ScreenPixel(100, 260);
    const int grey = int(pixel & 0xFF);
    EXPECT_NEAR(grey, int(row.grey & 0xFF), 10) << std::hex << pixel;
    EXPECT_TRUE(Near(Ui_ScreenPixel(30, 190), 0x800080));  // the faded region's image stays
    if (row.ms == 1000) {
      RepaintAll();
      shelltest::ExpectScreenMatches("smil_moves_1000_240x320");
    }
  }
}

// Images entering and leaving by their transitions: the screen at 0, 25, 50
// and 100 % of each equals the frames python computes from the formulas on
// the same pixels (shell/tests/data/smil_transition_frames.py); once the
// transIn ended the image shows pixel for pixel; the transOut starts at the
// active duration less its own (2 s after the begin) and ends with the element.
TEST_F(SmilPage, ImagesEnterByTheirTransitions) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("transitions.smil"));
  const char* root = std::getenv("LARK_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const std::string python =
      access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  for (uint32_t ms : {5u, 255u, 505u, 1105u, 1995u, 2255u, 2505u, 3105u}) {  // after the begin
    SCOPED_TRACE(ms);
    PlayUntil(1000 + ms);
    RepaintAll();
    Drv_RunUntilIdle();
    const std::string png = files_.folder() + "/screen_" + std::to_string(ms) + ".png";
    ASSERT_EQ(Drv_SavePng(png.c_str()), 1);
    const std::string command = python + " '" + root +
                                "/shell/tests/data/smil_transition_frames.py' '" + png + "' " +
                                std::to_string(ms);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (ms == 505) shelltest::ExpectScreenMatches("smil_transitions_0505_240x320");
    if (ms == 2505) shelltest::ExpectScreenMatches("smil_transitions_out_2505_240x320");
  }
}

// Images shown in a format with a transparency plane get no transition:
// half way through their transIn they already show whole, as after it.
TEST_F(SmilPage, AnImageShownWithATransparencyPlaneEntersAtOnce) {
  Open();
  if (HasFatalFailure()) return;
  // The table as it was, for whatever runs in this program next.
  struct Restore {
    EngineInstance* engine;
    int32_t before;
    ~Restore() { Eng_SetImageFormatEntry(engine, PIX_FMT_TRGB32_KEYED, before); }
  } restore{GetEngine(), GetEngine()->pages.formats.display_format[PIX_FMT_TRGB32_KEYED]};
  ASSERT_EQ(Eng_SetImageFormatEntry(GetEngine(), PIX_FMT_TRGB32_KEYED, PIX_FMT_RGB565_PLANE), 1);
  // A name of its own, so that no image decoded before is shown.
  std::ifstream in(files_.folder() + "/pattern.png", std::ios::binary);
  ASSERT_TRUE(in.good());
  files_.Write("plane.png", std::string(std::istreambuf_iterator<char>(in), {}));
  std::string smil = kTransitions;
  for (size_t at; (at = smil.find("pattern.png")) != std::string::npos;)
    smil.replace(at, 11, "plane.png");
  files_.Write("plane.smil", smil);
  ASSERT_TRUE(Play("plane.smil"));
  std::vector<COLORREF> halfway, after;
  for (auto [ms, screen] :
       {std::pair<uint32_t, std::vector<COLORREF>*>{1505, &halfway}, {2105, &after}}) {
    PlayUntil(ms);
    RepaintAll();
    Drv_RunUntilIdle();
    for (int32_t y = 0; y < 280; ++y)
      for (int32_t x = 0; x < 230; ++x) screen->push_back(Ui_ScreenPixel(x, y));
  }
  EXPECT_TRUE(halfway == after);
}

// Leaving the presentation while its images are half way in ends every
// transition with the page still there to take its pictures back.
TEST_F(SmilPage, LeavingMidTransitionEndsThemCleanly) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("transitions.smil"));
  PlayUntil(1300);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("page.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
  EXPECT_EQ(Player(), nullptr);
}

}  // namespace
