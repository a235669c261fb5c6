// SMIL presentations placed by a text/css layout, and links followed as
// their media begin, in the running program: the presentations come from
// a loopback server that logs every request, and play on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/focus_entries.h"
#include "engine/page_elements.h"
#include "engine/smil_interface.h"
#include "engine/views.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/smil_fixture.h"
#include "smil/player.h"
#include "style/layout/box_style.h"
#include "style/layout/restyle.h"

namespace {

// The same presentation three ways: a seq of three 2 s images in the top
// region beside an image that stays 6 s in the bottom one, on a white
// 240 x 320 root-layout.
constexpr const char* kBody =
    "<body><par>"
    "<seq><img src=\"red.png\" region=\"top\" dur=\"2s\" fill=\"freeze\"/>"
    "<img src=\"green.png\" region=\"top\" dur=\"2s\"/>"
    "<img src=\"blue.png\" region=\"top\" dur=\"2s\" fill=\"freeze\"/></seq>"
    "<img src=\"yellow.png\" region=\"bottom\" dur=\"6s\"/>"
    "</par></body></smil>\n";

// Placed by the layout's own sheet; the region element inside it places
// nothing (it would put the top images at the bottom).
constexpr const char* kCssHead =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout type=\"text/css\">\n"
    "#stage { width: 240px; height: 320px; background-color: white }\n"
    "[region=\"top\"] { left: 0; top: 0; width: 240px; height: 160px }\n"
    "[region=\"bottom\"] { left: 0; top: 160px; width: 240px; height: 160px }\n"
    "<root-layout id=\"stage\"/><region id=\"top\" top=\"160\"/>"
    "</layout></head>";

// The regions' rules in a sheet the layout imports: the player waits for it.
constexpr const char* kImportHead =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head><layout type=\"text/css\">\n"
    "@import url(regions.css);\n"
    "#stage { width: 240px; height: 320px; background-color: white }\n"
    "<root-layout id=\"stage\"/>"
    "</layout></head>";

constexpr const char* kRegionsSheet =
    "[region=\"top\"] { left: 0; top: 0; width: 240px; height: 160px }\n"
    "[region=\"bottom\"] { left: 0; top: 160px; width: 240px; height: 160px }\n";

// A presentation of a 240 x 160 region at the top whose body holds `par`.
std::string Presentation(const std::string& par) {
  return "<?xml version=\"1.0\"?>\n"
         "<smil><head><layout>"
         "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
         "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
         "</layout></head><body><par dur=\"30s\">" +
         par + "</par></body></smil>\n";
}

// An `a` whose actuate is onLoad follows its link as its image begins at
// 1 s; one without it waits for a tap; a childless one follows its link as
// it begins itself, after a green image of 1 s.
std::string Linked(const char* name, const char* actuate) {
  return Presentation(std::string("<a href=\"page.html?") + name + "\"" + actuate +
                      "><img src=\"red.png\" region=\"top\" begin=\"1s\" dur=\"5s\"/></a>");
}
// A screen colour (0x00BBGGRR) near an RGB colour.
bool Near(COLORREF pixel, uint32_t rgb) {
  const int r = int(pixel & 0xFF), g = int((pixel >> 8) & 0xFF), b = int((pixel >> 16) & 0xFF);
  return std::abs(r - int(rgb >> 16)) <= 8 && std::abs(g - int((rgb >> 8) & 0xFF)) <= 8 &&
         std::abs(b - int(rgb & 0xFF)) <= 8;
}

class SmilLayout : public shelltest::SmilPageProgram {
 protected:
  void Open() {
    Start();
    ASSERT_TRUE(files_.ok());
    files_.Write("css.smil", std::string(kCssHead) + kBody);
    files_.Write("import.smil", std::string(kImportHead) + kBody);
    files_.Write("regions.css", kRegionsSheet);
    files_.Write("onload.smil", Linked("onload", " actuate=\"onLoad\""));
    files_.Write("onrequest.smil", Linked("onrequest", " actuate=\"onRequest\""));
    files_.Write("plain.smil", Linked("plain", ""));
    files_.Write("empty.smil",
                 Presentation("<seq><img src=\"green.png\" region=\"top\" dur=\"1s\"/>"
                              "<a href=\"page.html?empty\" actuate=\"onLoad\"/></seq>"));
    files_.Write("target.smil",
                 Presentation("<a href=\"page.html?second\" target=\"other\">"
                              "<img src=\"red.png\" region=\"top\" dur=\"20s\"/></a>"));
    files_.Write("styled.smil",
                 "<?xml version=\"1.0\"?>\n<smil><head><layout type=\"text/css\">\n"
                 "[region=\"top\"] { left: 0; top: 0; width: 240px; height: 160px }\n"
                 "a:link { border: 4px solid #00ff00 }\n"
                 "</layout></head><body><a href=\"page.html?styled\">"
                 "<img src=\"red.png\" region=\"top\" dur=\"20s\"/></a></body></smil>\n");
    files_.Write("frames.html",
                 "<html><frameset rows=\"50%,50%\"><frame name=\"show\" src=\"target.smil\">"
                 "<frame name=\"other\" src=\"page.html?first\"></frameset></html>");
    files_.Write("page.html", "<html><body><p>The page linked</p></body></html>");
    // A red image at the top; a blue one at the bottom waits for a user
    // event on it.
    for (const char* event : {"activateEvent", "focusInEvent"}) {
      files_.Write(std::string(event) + ".smil",
                   "<?xml version=\"1.0\"?>\n<smil><head><layout>"
                   "<root-layout width=\"240\" height=\"320\" background-color=\"white\"/>"
                   "<region id=\"top\" left=\"0\" top=\"0\" width=\"240\" height=\"160\"/>"
                   "<region id=\"bottom\" left=\"0\" top=\"160\" width=\"240\" "
                   "height=\"160\"/></layout></head><body><par dur=\"30s\">"
                   "<img id=\"img1\" src=\"red.png\" region=\"top\" dur=\"20s\"/>"
                   "<img src=\"blue.png\" region=\"bottom\" begin=\"img1." +
                       std::string(event) + "\" dur=\"5s\"/></par></body></smil>\n");
    }
    log_ = files_.folder() + "/requests.log";
    ASSERT_TRUE(server_.Start(shelltest::SmilServer(files_.folder(), log_)));
    Listen();
  }
  // Loads a presentation and waits until it plays and nothing is left to
  // load; its clock stands still meanwhile (the test clock only moves
  // until the presentation plays).
  bool Play(const char* name) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) != 1) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      SmilPlayer* p = Player();
      const bool playing = p != nullptr && Smil_RunState(p) == kSmilRunPlaying;
      if (playing && Idle()) return true;
      if (playing)
        Drv_RunUntilIdle();
      else
        Drv_Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // How often the server was asked for a path.
  size_t Requests(const std::string& path) const {
    const std::vector<std::string> lines = shelltest::FileLines(log_);
    return size_t(std::count(lines.begin(), lines.end(), path));
  }
  // Whether the column at the screen's middle shows the colour somewhere
  // in its upper (top) or lower half.
  bool Shows(uint32_t rgb, bool top) const {
    const int32_t h = Ui_ScreenHeight();
    for (int32_t y = top ? 0 : h / 2; y < (top ? h / 2 : h); ++y)
      if (Near(Ui_ScreenPixel(Ui_ScreenWidth() / 2, y), rgb)) return true;
    return false;
  }
  std::string log_;
  shelltest::EngineOnTestClock clock_;
};

// A layout whose rules are a style sheet, its own or imported, places the
// media as the same regions in SMIL's own layout do: the screens are those
// of that presentation.
TEST_F(SmilLayout, ACssLayoutPlacesTheMediaAsRegionsDo) {
  Open();
  if (HasFatalFailure()) return;
  for (const char* name : {"css.smil", "import.smil"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Play(name));
    struct Row {
      uint32_t ms;
      uint32_t top;  // the top region's colour
      const char* golden;
    };
    const Row rows[] = {{500, 0xFF0000, "smil_show_0500_240x320"},
                        {2500, 0x00FF00, "smil_show_2500_240x320"}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.ms);
      PlayUntil(row.ms);
      EXPECT_TRUE(Shows(row.top, true));
      EXPECT_TRUE(Shows(0xFFFF00, false));
      RepaintAll();
      shelltest::ExpectScreenMatches(row.golden);
    }
  }
  EXPECT_EQ(Requests("/regions.css"), 1u);
}

// An `a` with actuate="onLoad" loads its href when its child begins (or,
// childless, when it begins itself), and only then; other `a`s wait.
TEST_F(SmilLayout, ALinkActuatedOnLoadIsFollowedAsItsChildBegins) {
  Open();
  if (HasFatalFailure()) return;
  struct Row {
    const char* name;
    bool follows;
  };
  const Row rows[] = {{"onload.smil", true},
                      {"empty.smil", true},
                      {"onrequest.smil", false},
                      {"plain.smil", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string query = std::string(row.name, std::strchr(row.name, '.'));
    const std::string link = "page.html?" + query;
    ASSERT_TRUE(Play(row.name)) << ShownUrl();
    PlayUntil(500);
    EXPECT_EQ(Requests("/" + link), 0u);
    PlayUntil(1200);
    if (row.follows) {
      ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url(link) && Idle(); }))
          << ShownUrl();
      EXPECT_EQ(Requests("/" + link), 1u);
    } else {
      EXPECT_TRUE(Shows(0xFF0000, true));
      EXPECT_FALSE(shelltest::RunUntil([&] { return Requests("/" + link) > 0; }, 1));
      EXPECT_EQ(ShownUrl(), Url(row.name));
    }
  }
}

// A tap on a link whose target names another frame loads it there; the
// presentation plays on in its own frame.
TEST_F(SmilLayout, ALinkLoadsIntoTheFrameItsTargetNames) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("frames.html")).c_str())), 1);
  auto url_of = [](FrameRecord* f) {
    StrAtom shown = f != nullptr ? Frm_GetDocumentUrl(f) : nullptr;
    return std::string(shown ? Str_AtomText(shown) : "");
  };
  FrameRecord* show = nullptr;
  FrameRecord* other = nullptr;
  ASSERT_TRUE(shelltest::RunUntil([&] {
    show = Top()->first_child;
    other = show != nullptr ? show->next_sibling : nullptr;
    SmilPlayer* p = show != nullptr ? Smil_PlayerOfFrame(show) : nullptr;
    return p != nullptr && Smil_RunState(p) == kSmilRunPlaying &&
           url_of(other) == Url("page.html?first") && Idle();
  }));
  RECT r = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
  // The first tap selects the presentation's frame, the second its link.
  Drv_Tap(r.left + 120, r.top + 60);
  Drv_RunUntilIdle();
  Drv_Tap(r.left + 120, r.top + 60);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return url_of(Top()->first_child->next_sibling) == Url("page.html?second") && Idle();
  })) << url_of(Top()->first_child) << " beside " << url_of(Top()->first_child->next_sibling);
  EXPECT_EQ(url_of(Top()->first_child), Url("target.smil"));
  EXPECT_NE(Smil_PlayerOfFrame(Top()->first_child), nullptr);
  EXPECT_EQ(Requests("/page.html?second"), 1u);
}

// A link is styled as the page's rules style an HTML link: a green border
// around the linked image, its left edge inside the region; an image
// linked without such rules fills its region.
TEST_F(SmilLayout, ALinkTakesThePagesLinkStyle) {
  Open();
  if (HasFatalFailure()) return;
  struct Row {
    const char* name;
    uint32_t edge;  // the colour at the region's left edge
  };
  const Row rows[] = {{"styled.smil", 0x00FF00}, {"plain.smil", 0xFF0000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Play(row.name));
    PlayUntil(1500);
    EXPECT_TRUE(Near(Ui_ScreenPixel(1, 80), row.edge)) << std::hex << Ui_ScreenPixel(1, 80);
    EXPECT_TRUE(Near(Ui_ScreenPixel(120, 80), 0xFF0000)) << std::hex << Ui_ScreenPixel(120, 80);
  }
}

// A linked image focused by the keys is drawn in the focus look: its
// link's record has the focus state and the link's box the focus highlight;
// when the focus leaves, both go. The presentation's state tells where
// the focus is.
TEST_F(SmilLayout, ALinkFocusedByTheKeysIsHighlighted) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Play("plain.smil"));
  PlayUntil(1500);
  FrameRecord* frame = Top();
  ASSERT_EQ(frame->focused_record, 0);
  Drv_Key(VK_DOWN);
  Drv_RunUntilIdle();
  const auto record = CellRef(frame->focused_record);
  ASSERT_NE(record, 0u);
  const PageElementRecord* e = Page_ElementAt(&frame->page, record);
  ASSERT_TRUE(e->flags & PEL_LINK);
  const CellRef box = e->box;
  ASSERT_NE(box, 0u);
  RenderTree* tree = &frame->viewport.tree;
  constexpr uint32_t kHighlight = DECO_FOCUS | DECO_FOCUSED_LINK;
  EXPECT_TRUE(e->flags & PEL_STATE_FOCUS);
  EXPECT_EQ(Lay_DecorationFlags(tree, box) & kHighlight, kHighlight);
  // The state the host keeps names the focused `a` by its place in the
  // document: smil, head, layout, root-layout, region, body, par, a.
  int32_t state[SMIL_STATE_WORDS] = {};
  ASSERT_EQ(Eng_SmilGetState(GetEngine(), View(), state), 1);
  EXPECT_EQ(state[2], 8);
  Eng_SetFocusNode(frame, 0, 0, 0, 0);
  Drv_RunUntilIdle();
  EXPECT_FALSE(Page_ElementAt(&frame->page, record)->flags & PEL_STATE_FOCUS);
  EXPECT_EQ(Lay_DecorationFlags(tree, box) & kHighlight, 0u);
  ASSERT_EQ(Eng_SmilGetState(GetEngine(), View(), state), 1);
  EXPECT_EQ(state[2], -1);
}

// An image that other media wait on takes taps and the focus: a tap on
// it, or the focus coming to it by the keys, begins the image waiting at
// the bottom, which until then shows nothing.
TEST_F(SmilLayout, ATapOrTheFocusOnAnImageBeginsTheMediaWaitingForIt) {
  Open();
  if (HasFatalFailure()) return;
  struct Row {
    const char* name;
    bool tap;  // else the focus moves to it by the keys
  };
  const Row rows[] = {{"activateEvent.smil", true}, {"focusInEvent.smil", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Play(row.name));
    PlayUntil(1000);
    EXPECT_TRUE(Shows(0xFF0000, true));
    EXPECT_FALSE(Shows(0x0000FF, false));
    if (row.tap) {
      RECT r = {};
      GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
      Drv_Tap(r.left + 120, r.top + 60);
    } else {
      Drv_Key(VK_DOWN);
    }
    Drv_RunUntilIdle();
    PlayUntil(1500);
    EXPECT_TRUE(Shows(0x0000FF, false));
    EXPECT_TRUE(Shows(0xFF0000, true));
    // The image's record takes the focus as a link's does.
    const auto record = CellRef(Top()->focused_record);
    ASSERT_NE(record, 0u);
    EXPECT_TRUE(Page_ElementAt(&Top()->page, record)->flags & PEL_LINK);
    PlayUntil(7000);  // the waiting image lasts its 5 s
    EXPECT_FALSE(Shows(0x0000FF, false));
  }
}

}  // namespace
