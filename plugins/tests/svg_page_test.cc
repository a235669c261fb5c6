// SVG in pages: the whole program on the headless screen, from a fresh
// device root, shows a loopback page's OBJECT and EMBED of image/svg+xml
// and .svg and .svgz files opened directly, each drawn by the built-in SVG
// plug-in in its area; keys pan, zoom and move the focus to a link, Enter
// follows it; the screens match goldens.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_fonts.h"
#include "engine/pump.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "plugins/engine_binding.h"
#include "plugins/instance_queries.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "plugins/svg_plugin.h"
#include "plugins/tests/page_fixture.h"
#include "port/ui/font_face.h"
#include "port/ui/page_view.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/silent_server.h"
#include "svg/player.h"
#include "svg/raster/results.h"
#include "svg/view_machine.h"

namespace {

using shelltest::PageProgram;

// Shapes in four colours; the drawing is larger than its area, so there is
// room to pan. The blue square is a link to another page.
constexpr const char* kShapes = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="300" height="160" zoomAndPan="magnify">
  <rect x="0" y="0" width="300" height="160" fill="#ffeecc"/>
  <rect x="10" y="10" width="80" height="60" fill="#cc2222"/>
  <circle cx="150" cy="50" r="35" fill="#22aa44" stroke="#114422" stroke-width="4"/>
  <polygon points="220,90 290,150 200,150" fill="#8844cc"/>
  <a xlink:href="other.html"><rect id="go" x="20" y="90" width="60" height="50" fill="#2255dd"/></a>
</svg>
)svg";

// A square that moves right over two seconds and stays, and a circle whose
// fill turns from green to blue in the first second.
constexpr const char* kMoving = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120">
  <rect x="0" y="0" width="240" height="120" fill="#eeeeff"/>
  <rect x="0" y="20" width="60" height="60" fill="#cc2222">
    <animate attributeName="x" from="0" to="180" dur="2s" fill="freeze"/>
  </rect>
  <circle cx="120" cy="90" r="20" fill="#22aa44">
    <animateColor attributeName="fill" from="#22aa44" to="#2244cc" dur="1s" fill="freeze"/>
  </circle>
</svg>
)svg";

// Text in the device's fonts: a line at the start, one anchored in the
// middle, one bold.
constexpr const char* kText = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="220" height="100">
  <rect x="0" y="0" width="220" height="100" fill="#ffffff"/>
  <text x="8" y="26" font-family="DejaVu Sans" font-size="18" fill="#000000">Larkspan 2026</text>
  <text x="110" y="56" font-family="DejaVu Sans" font-size="16" fill="#2040c0"
        text-anchor="middle">middle anchor</text>
  <text x="8" y="88" font-family="DejaVu Sans" font-size="20" font-weight="bold"
        fill="#a01010">Bold words</text>
</svg>
)svg";

// The animation at the top of a page far taller than the view.
constexpr const char* kLongPage = R"html(<html><head><title>Long</title></head>
<body style="margin: 8px; background: #ffffff">
<embed type="image/svg+xml" src="moving.svg" width=150 height=80>
<div style="height: 3000px">below</div>
</body></html>
)html";

constexpr const char* kPage = R"html(<html><head><title>Drawings</title></head>
<body style="margin: 8px; background: #ffffff">
<object type="image/svg+xml" data="shapes.svg" width=200 height=120>no drawing</object><br>
<embed type="image/svg+xml" src="shapes.svg" width=200 height=120>
</body></html>
)html";

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One drawing in a page of its own.
constexpr const char* kBasedPage = R"html(<html><head><title>Based</title>
</head><body style="margin: 0">
<object type="image/svg+xml" data="shapes.svg" width=120 height=80 style="height: 40%"></object>
</body></html>
)html";

class SvgPage : public plugintest::PluginPage {
 protected:
  void SetUp() override {
    width_ = 240;
    height_ = 320;
    PageProgram::SetUp();
  }
  bool StartSite() {
    if (!files_.ok()) return false;
    files_.Write("page.html", kPage);
    files_.Write("shapes.svg", kShapes);
    files_.Write("shapes.svgz", Gzip(kShapes));
    files_.Write("moving.svg", kMoving);
    files_.Write("long.html", kLongPage);
    files_.Write("text.svg", kText);
    files_.Write("based.html", kBasedPage);
    files_.Write("other.html",
                 "<html><head><title>Other</title></head><body>elsewhere</body></html>");
    return Serve(plugintest::kTypedFileServer, {files_.folder(), "{port}"});
  }
  PluginHost* Host() const { return Plg_HostOf(GetEngine()); }
  // Starts the program and the site and opens `name`, whose one drawing's
  // player it answers once it exists (null when it never comes).
  SvgPlayer* OpenOneDrawing(const char* name) {
    Start();
    if (!StartSite() || Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) != 1)
      return nullptr;
    PluginHost* host = Host();
    if (host == nullptr || !RunFrozen([&] { return host->instances.size() == 1; })) return nullptr;
    return Plg_SvgPlayerOf(&host->instances[0]->npp);
  }
  // The time of the player's drawing, -1 before it is attached.
  static int32_t DocumentTime(SvgPlayer* player) {
    SvgDocument* document =
        player->presentation ? Svg_PresentationMainDocument(player->presentation) : nullptr;
    return document != nullptr && document->attached
               ? Svg_ViewDocumentTime(&player->presentation->view, document)
               : -1;
  }
  // Runs the program with the test clock standing still, for at most 30
  // seconds of real time.
  template <typename Done>
  static bool RunFrozen(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      Drv_RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Every SVG instance has painted its whole drawing and has nothing left
  // to do; the screen is up to date.
  bool Settled(size_t instances) {
    return shelltest::RunUntil([&] {
      Drv_Advance(20);
      PluginHost* host = Host();
      if (host == nullptr || host->instances.size() != instances) return false;
      for (auto& i : host->instances) {
        SvgPlayer* player = Plg_SvgPlayerOf(&i->npp);
        if (player == nullptr || player->presentation == nullptr) return false;
        Rect dirty;
        Svg_PlayerGetDirty(player, &dirty);
        last_ = "delay " + std::to_string(Svg_PlayerNextServiceDelay(player)) + " state " +
                std::to_string(player->state) + " dirty " + std::to_string(dirty.width) + "x" +
                std::to_string(dirty.height) + " timer " + std::to_string(i->timer != nullptr) +
                " view " + std::to_string(Svg_ViewState(&player->presentation->view)) + " work " +
                std::to_string(Svg_ViewHasWork(&player->presentation->view));
        if (Svg_PlayerNextServiceDelay(player) != 0x7FFFFFFF) return false;
        // What stays dirty is the focus frame, drawn over the copy.
        Rect focus{0, 0, 0, 0};
        Svg_PlayerFocusBox(player, &focus);
        if (!Rect_IsEmpty(&dirty) && !Rect_Equals(&dirty, &focus)) return false;
      }
      return Idle();
    });
  }
  std::string last_;
};

using SvgPageTest = SvgPage;

TEST_F(SvgPageTest, EmbedAndObjectDrawTheirDrawings) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("page.html"));
  ASSERT_TRUE(Settled(2));
  golden::ExpectScreenMatches("plugins/tests/golden", "svg_embeds_240x320");
}

TEST_F(SvgPageTest, DrawingsOpenedDirectlyFillThePage) {
  Start();
  ASSERT_TRUE(StartSite());
  for (const char* name : {"shapes.svg", "shapes.svgz"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Open(name));
    ASSERT_TRUE(Settled(1));
    golden::ExpectScreenMatches("plugins/tests/golden", "svg_direct_240x320");
  }
}

// Switched off, the plug-in gives its type back to the document handler it
// had before (none): a drawing opened directly no longer goes to the
// single-object page that only the plug-in could fill.
TEST_F(SvgPageTest, ASwitchedOffTypeGoesBackToTheHandlerItHadBefore) {
  Start();
  EngineInstance* engine = GetEngine();
  CPluginEntry* entry = EntryNamed("SVG");
  ASSERT_NE(entry, nullptr);
  const int32_t id = Mime_LookupType(&engine->content_types, "image/svg+xml", 13, MIME_BY_NAME);
  ASSERT_GE(id, 0);
  PluginHost* host = Host();
  const PluginTypeEntry* type = Plg_FindTypeEntry(host, "image/svg+xml", 13);
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->previous_handler, 0) << "no handler served the type before the plug-in";
  EXPECT_EQ(intptr_t(DocType_EntryForType(&engine->doc_types, id)), host->env.full_page_handler);
  entry->SetEnabled(0, 1);
  EXPECT_EQ(Plg_IsTypeEnabled(host, id), 0);
  EXPECT_EQ(DocType_EntryForType(&engine->doc_types, id), CellRef(0));
  entry->SetEnabled(1, 1);
  EXPECT_EQ(intptr_t(DocType_EntryForType(&engine->doc_types, id)), host->env.full_page_handler);
}

// Discovery registers the built-in plug-ins MNG, Flash (when its player is
// there), then SVG: the order of the list and of navigator.plugins, and
// the first of two plug-ins of one type takes it.
TEST_F(SvgPageTest, DiscoveryRegistersMngFlashThenSvg) {
  const PluginBuiltinRegistrar kept = Plg_FlashRegistrarSlot();
  Plg_FlashRegistrarSlot() = [](PluginHost* host) {
    PluginDescriptor d{};
    d.size = sizeof d;
    d.name = Str_BufFromCStr("Flash");
    d.description = Str_BufFromCStr("Flash");
    d.mime_types = Str_BufFromCStr("application/x-shockwave-flash");
    d.suffixes = Str_BufFromCStr("swf");
    d.type_descriptions = Str_BufFromCStr("Flash");
    d.funcs.size = sizeof d.funcs;
    return Plg_RegisterPlugin(host, &d);
  };
  Start();
  Plg_FlashRegistrarSlot() = kept;
  PluginHost* host = Host();
  ASSERT_NE(host, nullptr);
  std::string names;
  for (int32_t i = 0; Plg_PluginAt(host, i) != nullptr; ++i)
    names += std::string(Plg_PluginName(Plg_PluginAt(host, i))) + "|";
  EXPECT_EQ(names, "MNG plugin|Flash|SVG|");
}

// The pen does not reach a drawing: a tap on its link leaves the page where
// it is (the keys follow links, above). An IMG names images only, so one
// whose source is a drawing shows the broken-image icon, not the drawing.
TEST_F(SvgPageTest, ATapOnADrawingsLinkDoesNothingAndAnImgShowsNoDrawing) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("shapes.svg"));
  ASSERT_TRUE(Settled(1));
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 50, page.top + 115);  // the blue square's middle
  ASSERT_TRUE(Settled(1));
  StrAtom shown = Frm_GetDocumentUrl(Top());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(shown)), Url("shapes.svg"));

  files_.Write("img.html",
               "<html><body style=\"margin: 0\"><img src=\"shapes.svg\" width=300 height=160>"
               "</body></html>");
  ASSERT_TRUE(Open("img.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  Drv_RunUntilIdle();
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  EXPECT_TRUE(Host()->instances.empty()) << "no plug-in draws an IMG";
  const COLORREF red = Drv_Pixel(page.left + 50, page.top + 40);
  EXPECT_FALSE(GetRValue(red) > 0xB0 && GetGValue(red) < 0x50) << std::hex << red;
}

// An animated drawing on the test clock: the screen at chosen times.
TEST_F(SvgPageTest, AnAnimationShowsItsValuesAtChosenTimes) {
  shelltest::EngineOnTestClock clock;
  SvgPlayer* player = OpenOneDrawing("moving.svg");
  ASSERT_NE(player, nullptr);
  struct Shot {
    uint32_t advance;  // ms of the test clock before the screen
    int32_t time;      // the document's time then
    const char* golden;
  };
  const Shot shots[] = {{0, 0, "svg_moving_0000_240x320"},
                        {500, 500, "svg_moving_0500_240x320"},
                        {1500, 2000, "svg_moving_2000_240x320"}};
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.golden);
    Drv_Advance(shot.advance);
    // A whole pass at that time has reached the screen.
    ASSERT_TRUE(RunFrozen([&] {
      Rect dirty;
      Svg_PlayerGetDirty(player, &dirty);
      return DocumentTime(player) == shot.time && player->state == SVG_PLAYER_CYCLE &&
             Rect_IsEmpty(&player->paint_rect) && Rect_IsEmpty(&dirty) &&
             Svg_ViewState(&player->presentation->view) != 0 && Idle();
    })) << "time "
        << player->clock.document_time << " state " << player->state << " timer "
        << (Host()->instances[0]->timer != nullptr) << " delay "
        << Svg_PlayerNextServiceDelay(player);
    golden::ExpectScreenMatches("plugins/tests/golden", shot.golden);
  }
}

// Keys reach the drawing through its instance's window: arrows and the
// keypad pan (clamped to the drawing), I and O zoom, Tab moves the focus to
// the link (framed), Enter follows it.
TEST_F(SvgPageTest, KeysPanZoomAndFollowTheLink) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("shapes.svg"));
  ASSERT_TRUE(Settled(1));
  PluginInstance* instance = Host()->instances[0].get();
  ASSERT_EQ(Plg_FocusInstanceWindow(instance), 1);
  SvgPlayer* player = Plg_SvgPlayerOf(&instance->npp);
  ASSERT_NE(player, nullptr);
  struct Step {
    uint32_t key;
    int32_t pan_x, pan_y;  // the view's pan afterwards, pixels
  };
  // The drawing is 300 wide in a 240 wide area: one step right pans 50,
  // the next only the 10 left; left goes back to the edge and no further.
  const Step steps[] = {{VK_RIGHT, 50, 0}, {VK_RIGHT, 60, 0}, {VK_LEFT, 10, 0}, {VK_LEFT, 0, 0}};
  for (const Step& step : steps) {
    Drv_Key(step.key);
    ASSERT_TRUE(Settled(1)) << last_;
    EXPECT_EQ(player->presentation->view.pan_x, step.pan_x) << step.key;
    EXPECT_EQ(player->presentation->view.pan_y, step.pan_y) << step.key;
  }
  Drv_Key(VK_RIGHT);
  ASSERT_TRUE(Settled(1));
  golden::ExpectScreenMatches("plugins/tests/golden", "svg_panned_240x320");
  Drv_Key('O');  // 125 %
  ASSERT_TRUE(Settled(1));
  golden::ExpectScreenMatches("plugins/tests/golden", "svg_zoomed_240x320");
  // R turns the view 45 degrees clockwise about the area's centre, L back.
  const struct {
    uint32_t key;
    int32_t rotation;
  } turns[] = {{'R', 45}, {'L', 0}, {'L', 315}, {'R', 0}, {'R', 45}};
  for (const auto& turn : turns) {
    Drv_Key(turn.key);
    ASSERT_TRUE(Settled(1)) << last_;
    const SvgUserTransform& user = player->presentation->view.user_transform;
    ASSERT_EQ(user.kind, 0);
    EXPECT_EQ(user.parameters.rotation, turn.rotation) << char(turn.key);
  }
  golden::ExpectScreenMatches("plugins/tests/golden", "svg_rotated_240x320");
  Drv_Key('0' + 0x30);  // keypad 0: the view as it was
  Drv_Key(VK_TAB);
  ASSERT_TRUE(Settled(1)) << last_;
  EXPECT_EQ(Svg_PlayerHasFocus(player), 1);
  golden::ExpectScreenMatches("plugins/tests/golden", "svg_focused_240x320");
  Drv_Key(VK_RETURN);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    Drv_Advance(20);
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && std::string(Str_AtomText(shown)) == Url("other.html") && Idle();
  }));
}

// The ink of each text line: the box of its pixels darker than the
// background, and how much darkness it holds.
struct Ink {
  int32_t left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  int64_t mass = 0;
};

Ink InkIn(const golden::Image& image, int32_t y0, int32_t y1) {
  Ink ink;
  for (int32_t y = y0; y < y1 && y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgb[size_t(y * image.width + x) * 3];
      const int dark = 255 * 3 - (p[0] + p[1] + p[2]);
      if (dark < 96) continue;
      ink.mass += dark;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Text in the device's fonts drawn in the plug-in's area, beside
// rsvg-convert's render of the same file (the same DejaVu Sans through
// fontconfig). Two rasterisers' glyphs never agree pixel for pixel: each
// line's ink must stand within 2 pixels of theirs on the left, right and
// top, within 5 at the bottom (the device draws the run in a cell one font
// size high, so descenders are cut at its foot), and hold 0.8 to 1.8 times
// their darkness (the device's glyphs have no grey edges); 85 % of the
// pixels must agree within 64 per channel.
TEST_F(SvgPageTest, DeviceFontTextStandsWhereRsvgConvertDrawsIt) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("text.svg"));
  // A document whose text found no font would have been dropped.
  ASSERT_TRUE(Settled(1)) << last_;
  PluginInstance* instance = Host()->instances[0].get();
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(Plg_GetInstanceRect(instance, &x, &y, &width, &height));
  ASSERT_GE(width, 220);
  ASSERT_GE(height, 100);
  RECT view = {};
  GetWindowRect(Top()->drawing_target->window, &view);
  golden::Image ours;
  ours.width = 220;
  ours.height = 100;
  for (int32_t row = 0; row < ours.height; ++row) {
    for (int32_t column = 0; column < ours.width; ++column) {
      const COLORREF c = Drv_Pixel(view.left + x + column, view.top + y + row);
      ours.rgb.push_back(GetRValue(c));
      ours.rgb.push_back(GetGValue(c));
      ours.rgb.push_back(GetBValue(c));
    }
  }
  const std::string stem = "/tmp/larkspan-svg-text-" + std::to_string(getpid());
  const std::string theirs_path = stem + "-rsvg.png";
  const std::string command =
      "rsvg-convert -b white -o '" + theirs_path + "' '" + files_.folder() + "/text.svg'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "rsvg-convert (librsvg2-bin) must run";
  golden::Image theirs;
  ASSERT_TRUE(golden::ReadPng(theirs_path, &theirs));
  ASSERT_EQ(theirs.width, ours.width);
  ASSERT_EQ(theirs.height, ours.height);
  bool kept = false;
  auto keep = [&] {
    if (kept) return;
    kept = true;
    golden::WritePng(stem + ".png", ours);
    std::system(("compare -fuzz 25% '" + stem + ".png' '" + theirs_path + "' '" + stem +
                 "-diff.png' 2>/dev/null")
                    .c_str());
  };
  const struct { int32_t y0, y1; } lines[] = {{0, 34}, {34, 64}, {64, 100}};
  for (const auto& line : lines) {
    SCOPED_TRACE("line from " + std::to_string(line.y0));
    const Ink a = InkIn(ours, line.y0, line.y1), b = InkIn(theirs, line.y0, line.y1);
    ASSERT_GT(b.mass, 0);
    EXPECT_NEAR(a.left, b.left, 2);
    EXPECT_NEAR(a.right, b.right, 2);
    EXPECT_NEAR(a.top, b.top, 2);
    EXPECT_NEAR(a.bottom, b.bottom, 5);
    EXPECT_GE(double(a.mass), 0.8 * double(b.mass));
    EXPECT_LE(double(a.mass), 1.8 * double(b.mass));
    if (::testing::Test::HasFailure()) keep();
  }
  int32_t off = 0;
  for (size_t i = 0; i < ours.rgb.size(); i += 3) {
    bool miss = false;
    for (size_t c = 0; c < 3; ++c)
      miss |= std::abs(int(ours.rgb[i + c]) - int(theirs.rgb[i + c])) > 64;
    off += miss;
  }
  EXPECT_LE(off * 100, 15 * ours.width * ours.height) << off << " pixels differ";
  if (::testing::Test::HasFailure()) {
    keep();
    ADD_FAILURE() << "ours " << stem << ".png, rsvg-convert's " << theirs_path << ", difference "
                  << stem << "-diff.png";
  } else {
    std::remove(theirs_path.c_str());
  }
}

// Backspace and Escape never reach the drawing: the keyboard focus goes
// back to the page view.
TEST_F(SvgPageTest, BackspaceAndEscapeHandTheKeysBackToThePage) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("shapes.svg"));
  ASSERT_TRUE(Settled(1));
  PluginInstance* instance = Host()->instances[0].get();
  SvgPlayer* player = Plg_SvgPlayerOf(&instance->npp);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(Top()->drawing_target, nullptr);
  const HWND page = Top()->drawing_target->window;
  for (uint32_t key : {uint32_t(VK_BACK), uint32_t(VK_ESCAPE)}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Plg_FocusInstanceWindow(instance), 1);
    ASSERT_NE(GetFocus(), page);
    Drv_Key(key);
    ASSERT_TRUE(Settled(1)) << last_;
    EXPECT_EQ(GetFocus(), page);
    StrAtom shown = Frm_GetDocumentUrl(Top());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(Str_AtomText(shown)), Url("shapes.svg"));
    // A following arrow reaches the page, not the drawing.
    Drv_Key(VK_RIGHT);
    ASSERT_TRUE(Settled(1)) << last_;
    EXPECT_EQ(player->presentation->view.pan_x, 0);
  }
}

// A drawing scrolled out of the view is not serviced: its timer stays
// cleared and its clock stands while the test clock runs on; scrolled back,
// its paint wakes it and the animation goes on to its end.
TEST_F(SvgPageTest, ADrawingScrolledOutOfViewIsNotServiced) {
  shelltest::EngineOnTestClock clock;
  SvgPlayer* player = OpenOneDrawing("long.html");
  ASSERT_NE(player, nullptr);
  PluginInstance* instance = Host()->instances[0].get();
  auto time = [&] { return DocumentTime(player); };
  ASSERT_TRUE(RunFrozen([&] { return time() == 0 && Idle(); })) << time();
  Drv_Advance(500);
  ASSERT_TRUE(RunFrozen([&] { return time() == 500 && Idle(); })) << time();
  // What shows of it: within the view (no rectangle given), or within a
  // rectangle the caller names.
  Rect box{};
  ASSERT_TRUE(Plg_GetInstanceRect(instance, &box.x, &box.y, &box.width, &box.height));
  const Rect corner = {box.x - 5, box.y - 5, 10, 10}, beside = {box.x - 20, box.y, 10, 10};
  const struct {
    const char* what;
    const Rect* rect;
    int shows;
    Rect part;
  } asked[] = {{"the view", nullptr, 1, box},
               {"a corner", &corner, 1, {box.x, box.y, 5, 5}},
               {"beside it", &beside, 0, {}}};
  FrameRecord* frame = static_cast<FrameRecord*>(instance->frame);
  for (const auto& a : asked) {
    SCOPED_TRACE(a.what);
    Rect part{};
    ASSERT_EQ(Plg_VisibleInstanceRect(frame, instance, a.rect, &part), a.shows);
    if (!a.shows) continue;
    EXPECT_EQ(part.x, a.part.x);
    EXPECT_EQ(part.y, a.part.y);
    EXPECT_EQ(part.width, a.part.width);
    EXPECT_EQ(part.height, a.part.height);
  }
  // Out of sight: the window hides and the timer stops once it fires.
  Page_ScrollBy(&Top()->viewport, 0, 1000, 1);
  ASSERT_TRUE(RunFrozen([&] { return !(instance->flags & PLUGIN_INSTANCE_SHOWN) && Idle(); }));
  Rect part{};
  EXPECT_EQ(Plg_VisibleInstanceRect(frame, instance, nullptr, &part), 0);
  EXPECT_EQ(Plg_VisibleInstanceRect(frame, instance, &box, &part), 0) << "a hidden window";
  for (int step = 0; step < 4; ++step) {
    Drv_Advance(300);
    ASSERT_TRUE(RunFrozen([&] { return Idle(); }));
  }
  EXPECT_EQ(instance->timer, nullptr);
  EXPECT_EQ(time(), 500);
  // Back in sight: painted, serviced again, and the animation ends frozen.
  Page_ScrollBy(&Top()->viewport, 0, -1000, 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    Drv_Advance(20);
    return time() >= 2000 && Svg_PlayerNextServiceDelay(player) == 0x7FFFFFFF && Idle();
  })) << time();
  EXPECT_TRUE(instance->flags & PLUGIN_INSTANCE_SHOWN);
}

// Engine passes while a post hook counts them.
int64_t g_passes = 0;
PumpPostHook g_next_post = nullptr;
int32_t CountPass(EventPump* pump) {
  ++g_passes;
  return g_next_post ? g_next_post(pump) : ENG_IDLE;
}

// Whether a pixel of the player's drawing is red (5-5-5 pixels, the image's
// red as the drawing's colour conversion leaves it).
bool ShowsRed(SvgPlayer* player) {
  PixelSurface* surface = &player->surface;
  const uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  if (pixels == nullptr) return false;
  bool red = false;
  for (int32_t y = 0; y < surface->height && !red; ++y) {
    for (int32_t x = 0; x < surface->width && !red; ++x) {
      const uint16_t v = uint16_t(pixels[y * surface->stride + 2 * x] |
                                  pixels[y * surface->stride + 2 * x + 1] << 8);
      red = (v >> 10 & 31) > 24 && (v >> 5 & 31) < 4 && (v & 31) < 4;
    }
  }
  Pix_Unlock(surface);
  return red;
}

// A drawing whose image the server holds: the player waits without a timer
// (the load over the engine's loader wakes it when bytes or the end come),
// so that the program sleeps, and the image shows once it comes.
TEST_F(SvgPageTest, AHeldImageLeavesTheProgramAsleepAndShowsWhenItComes) {
  shelltest::HoldingServer held;
  ASSERT_GT(held.port(), 0);
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write(
      "held.svg",
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"200\">"
      "<rect x=\"0\" y=\"0\" width=\"60\" height=\"60\" fill=\"#2255dd\"/>"
      "<image x=\"80\" y=\"80\" width=\"80\" height=\"80\" xlink:href=\"http://127.0.0.1:" +
          std::to_string(held.port()) + "/held.gif\"/></svg>");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("held.svg")).c_str())), 1);
  PluginHost* host = Host();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(RunFrozen([&] { return host->instances.size() == 1; }));
  PluginInstance* instance = host->instances[0].get();
  SvgPlayer* player = Plg_SvgPlayerOf(&instance->npp);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(shelltest::RunUntil([&] { return held.Accept() && held.RequestRead(); }));
  EXPECT_EQ(held.request().rfind("GET /held.gif ", 0), 0u) << held.request();
  // The drawing is drawn and its cycle waits for the image.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return player->state == SVG_PLAYER_CYCLE && player->last_result == SVG_LATER &&
           player->presentation->resources.pending == 1;
  })) << "state "
      << player->state << " result " << player->last_result;
  EXPECT_FALSE(ShowsRed(player));

  // Held: no timer, and two seconds cost only the passes of due timers.
  EXPECT_EQ(Svg_PlayerWatchedLoads(player), 1);
  EXPECT_EQ(instance->timer, nullptr);
  EXPECT_NE(instance->wake_ready, nullptr);
  g_passes = 0;
  g_next_post = Eng_PumpSetPostHook(&core_->m_pump, CountPass);
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  Eng_PumpSetPostHook(&core_->m_pump, g_next_post);
  EXPECT_LT(g_passes, 40);
  EXPECT_EQ(Svg_PlayerWatchedLoads(player), 1);

  // The image comes (a red pixel drawn at 80 x 80): the load wakes the
  // player, which draws it and goes quiet.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      35);
  ASSERT_TRUE(held.Send("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                        std::to_string(gif.size()) + "\r\n\r\n" + gif));
  EXPECT_TRUE(shelltest::RunUntil([&] { return ShowsRed(player); }))
      << "state " << player->state << " result " << player->last_result << " pending "
      << player->presentation->resources.pending << " waits " << Svg_PlayerWaitsForData(player);
  EXPECT_TRUE(shelltest::RunUntil([&] {
    return Svg_PlayerNextServiceDelay(player) == 0x7FFFFFFF && instance->wake_ready == nullptr;
  }));
}

// What the host answers a built-in plug-in about its instance, and the
// services table's base URL and font for it.
TEST_F(SvgPageTest, TheInstanceQueriesAnswerForTheDrawingsPage) {
  Start();
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("based.html"));
  ASSERT_TRUE(Settled(1));
  PluginInstance* instance = Host()->instances[0].get();
  NPP npp = &instance->npp;
  EXPECT_EQ(Plg_GetInstanceFrame(npp), instance->frame);
  EXPECT_EQ(Plg_GetEngineInstance(npp), GetEngine());
  ASSERT_NE(Plg_GetInstanceNativeWindow(npp), nullptr);
  EXPECT_EQ(Plg_GetInstanceNativeWindow(npp), instance->port_window);
  ASSERT_NE(Plg_GetDocumentUrlAtom(npp), nullptr);
  EXPECT_STREQ(Str_AtomText(Plg_GetDocumentUrlAtom(npp)), Url("based.html").c_str());
  ASSERT_NE(Plg_GetBaseUrlAtom(npp), nullptr);
  EXPECT_STREQ(Str_AtomText(Plg_GetBaseUrlAtom(npp)), Url("based.html").c_str());
  EXPECT_EQ(Plg_GetAppliedSettings(npp), GetEngine()->applied);
  EXPECT_GE(Plg_GetDocumentCharset(npp), 0);
  EXPECT_EQ(Plg_LockPluginRecord(npp), instance->plugin->descriptor);
  Plg_UnlockPluginRecord(npp);
  // The box's computed size: the width attribute's pixels (as the view's
  // text scale made them), the style's percentage for the height.
  PluginSizeStyle width, height;
  ASSERT_EQ(Plg_GetObjectSizeStyle(npp, &width, &height), 0);
  const FrameRecord* frame = Plg_GetInstanceFrame(npp);
  const int32_t pixels =
      (frame->display.flags_a & VIEW_A_TEXT_SCALE) ? Frm_ScaleTextSize(frame, 120) : 120;
  EXPECT_EQ(width.kind, 2);
  EXPECT_EQ(width.value, pixels);
  EXPECT_EQ(height.kind, 3);
  EXPECT_EQ(height.value, 40);
  EXPECT_GE(width.code, 0);
  EXPECT_LE(width.code, 3);
  // A plug-in sizes its box through the style attribute: 60 pixels wide,
  // 50 percent high; the page lays the box out again.
  EXPECT_EQ(Plg_SetObjectSizeStyle(npp, 2, 60, 3, 50), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    Drv_Advance(20);
    PluginSizeStyle w, h;
    return Plg_GetObjectSizeStyle(npp, &w, &h) == 0 && w.kind == 2 && h.kind == 3 &&
           h.value == 50 && w.value != width.value;
  }));
  PluginSizeStyle resized_width, resized_height;
  ASSERT_EQ(Plg_GetObjectSizeStyle(npp, &resized_width, &resized_height), 0);
  EXPECT_EQ(resized_width.value,
            (frame->display.flags_a & VIEW_A_TEXT_SCALE) ? Frm_ScaleTextSize(frame, 60) : 60);
  EXPECT_EQ(Plg_SetObjectSizeStyle(npp, 0, 0, 0, 0), 0) << "nothing declared";
  NPStream stray = {};
  EXPECT_EQ(Plg_GetStreamLoadHandle(npp, &stray), nullptr) << "not a stream of the host";

  // The services table: the base URL (the page's own) and a font for the
  // instance's window, which the caller releases.
  const intptr_t* services = nullptr;
  ASSERT_EQ(Plg_BrowserFuncs()->getvalue(npp, 101, &services), 0);
  using CopyFn = char* (*)(NPP);
  char* base = reinterpret_cast<CopyFn>(services[PLUGIN_SERVICE_BASE_URL])(npp);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(std::string(base), Url("based.html"));
  Plg_BrowserFuncs()->memfree(base);
  using FontFn = void* (*)(NPP, const char*, const void*, int32_t);
  const FontRequest request = {14, 0, 0, 0, 0, 6};
  auto* font = static_cast<CQZ3Font*>(reinterpret_cast<FontFn>(services[PLUGIN_SERVICE_FONT])(
      npp, "'Nowhere', sans-serif", &request, 1));
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->font, nullptr);
  // The entry's kept font, the same on every call: a caller that does not
  // release it leaks nothing, and one that does leaves it to the view.
  auto* again = static_cast<CQZ3Font*>(reinterpret_cast<FontFn>(services[PLUGIN_SERVICE_FONT])(
      npp, "'Nowhere', sans-serif", &request, 1));
  EXPECT_EQ(again, font);
  EXPECT_EQ(font->keep, 1);
  Plg_ReleaseFont(npp, again);
  LOGFONTW face = {};
  GetObjectW(font->font, int32_t(sizeof face), &face);
  EXPECT_EQ(face.lfHeight, -14);
  EXPECT_EQ(face.lfWeight, 700);
  Plg_ReleaseFont(npp, font);
  // A window gone: no font.
  void* window = instance->port_window;
  instance->port_window = nullptr;
  EXPECT_EQ(reinterpret_cast<FontFn>(services[PLUGIN_SERVICE_FONT])(npp, "sans-serif", &request, 1),
            nullptr);
  instance->port_window = window;
}

// Every title a view's window is given while it lives: a page's answer in
// its title stays seen even when the page that wrote it is gone before the
// test looks (a call that follows a link), as on a loaded machine it may be.
class TitleRecorder {
 public:
  explicit TitleRecorder(UiPlatformTable* table) : table_(table), shown_(table->set_title) {
    current_ = this;
    table_->set_title = Record;
  }
  ~TitleRecorder() {
    table_->set_title = shown_;
    current_ = nullptr;
  }
  TitleRecorder(const TitleRecorder&) = delete;
  TitleRecorder& operator=(const TitleRecorder&) = delete;
  // The last title given since the recorder began that ends with `tail`,
  // empty when none.
  std::string Last(const std::string& tail) const {
    for (auto title = titles_.rbegin(); title != titles_.rend(); ++title)
      if (title->size() > tail.size() &&
          title->compare(title->size() - tail.size(), tail.size(), tail) == 0)
        return *title;
    return std::string();
  }

 private:
  static void Record(CFrameViewWnd* view, StrBuf title, int32_t charset) {
    TitleRecorder* self = current_;
    if (title != nullptr) {
      self->titles_.emplace_back(static_cast<const char*>(Mem_LockBuffer(title)),
                                 size_t(Str_BufLength(title)));
      Mem_UnlockBuffer(title);
    }
    if (self->shown_ != nullptr) self->shown_(view, title, charset);
  }
  static inline TitleRecorder* current_ = nullptr;
  UiPlatformTable* table_;
  void (*shown_)(CFrameViewWnd*, StrBuf, int32_t);
  std::vector<std::string> titles_;
};

}  // namespace

// Two links and a square that a script may darken; larger than its area.
constexpr const char* kMethodsDrawing = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="300" height="160" zoomAndPan="magnify">
  <rect x="0" y="0" width="300" height="160" fill="#ffeecc"/>
  <a xlink:href="other.html"><rect x="20" y="20" width="40" height="30" fill="#2255dd"/></a>
  <a xlink:href="third.html"><rect x="100" y="20" width="40" height="30" fill="#2255dd"/></a>
  <rect x="150" y="70" width="40" height="40" fill="#22aa44">
    <set id="dark" attributeName="fill" to="#000000" begin="indefinite"/>
  </rect>
</svg>
)svg";

constexpr const char* kMethodsPage = R"html(<html><head><title>Methods</title></head>
<body style="margin: 0; background: #ffffff">
<object id=d type="image/svg+xml" data="methods.svg" width=150 height=90></object>
</body></html>
)html";

// A page script drives the drawing through its object's twelve methods:
// each call answers undefined; a method given another number of arguments
// than its own does nothing; numbers are read as decimal integers.
TEST_F(SvgPageTest, APageScriptTurnsMovesAndFocusesTheDrawing) {
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write("methods.svg", kMethodsDrawing);
  files_.Write("methods.html", kMethodsPage);
  files_.Write("third.html", "<html><head><title>Third</title></head><body>third</body></html>");
  ASSERT_TRUE(Open("methods.html"));
  ASSERT_TRUE(Settled(1)) << last_;
  PluginInstance* instance = Host()->instances[0].get();
  SvgPlayer* player = Plg_SvgPlayerOf(&instance->npp);
  ASSERT_NE(player, nullptr);
  // The browser's own plug-in starts without asking the user.
  for (const DrvPrompt& prompt : Drv_Prompts()) EXPECT_NE(prompt.caption, u"Plug-in");
  // The drawing is painted in the family the display shows pictures in.
  const int32_t display = GetEngine()->pages.formats.display_format[PIX_FMT_TRGB32];
  EXPECT_EQ(player->pixel_format, Plg_SvgDisplayFormat(display));
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  int serial = 0;
  const TitleRecorder titles(Top()->draw.view->table);
  // Runs `call` on the object in the page and waits for its answer: a title
  // that ends with the call's number, once given, whatever comes after it.
  const auto run = [&](const std::string& call, bool settle = true) {
    const std::string marker = "undefined " + std::to_string(++serial);
    const std::string script = "var d = document.getElementById('d'); document.title = [typeof d." +
                               call + ", " + std::to_string(serial) + "].join(' '); void 0";
    StrAtom atom = Str_AtomFromCStr(("javascript:" + script).c_str());
    LoadRequest request;
    const int32_t made = Page_InitDocumentRequest(&Top()->page, &request, 0x2000, atom);
    Str_AtomRelease(atom);
    if (made != 0) return std::string("no request");
    const int posted = Frm_LoadRequest(Top(), Top(), &request, 0);
    Load_FreeRequest(&request);
    if (posted == 0) return std::string("not posted");
    const std::string tail = " " + std::to_string(serial);
    if (!shelltest::RunUntil([&] { return !titles.Last(tail).empty(); }))
      return "no answer: " + Title();
    if (settle && !Settled(1)) return "not settled: " + last_;
    const std::string answer = titles.Last(tail);
    return answer == marker ? std::string() : answer;
  };
  struct Step {
    const char* call;
    int32_t rotation;
    Fx8 scale;
    int32_t pan_x, pan_y;
  };
  const Step steps[] = {
      {"translate('30', ' 20px')", 0, 256, 30, 20},  // leading space, stops at "px"
      {"translate('5')", 0, 256, 30, 20},            // one argument: nothing
      {"translate('1', '2', '3')", 0, 256, 30, 20},  // three: nothing
      {"scale()", 0, 256, 30, 20},
      {"identity(1)", 0, 256, 30, 20},
      {"identity()", 0, 256, 0, 0},
      {"rotate('45')", 45, 256, -1, -1},
      {"rotate(-45)", 0, 256, -1, -1},
      {"rotate('90', '1')", 0, 256, -1, -1},
      {"scale('200')", 0, 512, -1, -1},
      {"identity()", 0, 256, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    ASSERT_EQ(run(step.call), "");
    const SvgUserTransform& user = player->presentation->view.user_transform;
    ASSERT_EQ(user.kind, 0);
    EXPECT_EQ(user.parameters.rotation, step.rotation);
    EXPECT_EQ(user.parameters.scale, step.scale);
    if (step.pan_x >= 0) {
      EXPECT_EQ(player->presentation->view.pan_x, step.pan_x);
      EXPECT_EQ(player->presentation->view.pan_y, step.pan_y);
    }
  }

  // start, pause and seek leave the document's clock to itself: no jump.
  const int32_t time_before = DocumentTime(player);
  const int64_t clock_before = Drv_Now();
  for (const char* call : {"start()", "pause()", "seek('5000')", "seek(5000, 1)"}) {
    SCOPED_TRACE(call);
    ASSERT_EQ(run(call), "");
  }
  const int32_t time_after = DocumentTime(player);
  EXPECT_LE(time_after - time_before, Drv_Now() - clock_before) << "not seeked";

  // beginElementById and endElementById with exactly one id.
  const auto square = [&] { return Drv_Pixel(page.left + 170, page.top + 90); };
  const COLORREF green = square();
  EXPECT_GT(GetGValue(green), 0x80) << std::hex << green;
  ASSERT_EQ(run("beginElementById()"), "");
  EXPECT_EQ(square(), green);
  ASSERT_EQ(run("beginElementById('dark', 'x')"), "");
  EXPECT_EQ(square(), green);
  ASSERT_EQ(run("beginElementById('dark')"), "");
  EXPECT_EQ(square(), RGB(0, 0, 0));
  ASSERT_EQ(run("endElementById('dark')"), "");
  EXPECT_EQ(square(), green);

  // next and previous move the focus between the links; activate follows
  // the focused one.
  const auto focus_x = [&] {
    Rect box{0, 0, 0, 0};
    return Svg_PlayerFocusBox(player, &box) == 0 && !Rect_IsEmpty(&box) ? box.x : -1;
  };
  ASSERT_EQ(run("next(1)"), "");
  EXPECT_EQ(focus_x(), -1);
  const struct {
    const char* call;
    int32_t left, right;  // where the focus box starts
  } moves[] = {{"next()", 10, 30}, {"next()", 90, 110}, {"previous()", 10, 30}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.call);
    ASSERT_EQ(run(move.call), "");
    EXPECT_GE(focus_x(), move.left);
    EXPECT_LE(focus_x(), move.right);
  }
  ASSERT_EQ(run("activate('x')"), "");
  StrAtom shown = Frm_GetDocumentUrl(Top());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(shown)), Url("methods.html"));
  ASSERT_EQ(run("activate()", false), "");
  ASSERT_TRUE(shelltest::RunUntil([&] {
    Drv_Advance(20);
    StrAtom now = Frm_GetDocumentUrl(Top());
    return now && std::string(Str_AtomText(now)) == Url("other.html") && Idle();
  }));
}

// A window the port cannot make: the instance goes on without one and gets
// no window size; the page is shown.
TEST_F(SvgPageTest, AnInstanceWhoseWindowCannotBeMadeGoesOnWithoutOne) {
  Start();
  ASSERT_TRUE(StartSite());
  EngineView* view = Top()->view;
  ASSERT_NE(view, nullptr);
  const PluginPlatformTable* own = view->plugins;
  ASSERT_NE(own, nullptr);
  PluginPlatformTable failing = *own;
  PluginPlatformOps ops = Port_PluginOps(own);
  static int asked;
  asked = 0;
  ops.create_window = [](void*, int32_t, int32_t, FrameRecord*, void*,
                         intptr_t*) -> CPluginHostWnd* {
    ++asked;
    return nullptr;
  };
  std::memcpy(failing.slots, &ops, sizeof ops);
  view->plugins = &failing;
  const bool opened = Open("page.html") &&
                      shelltest::RunUntil([&] { return Host()->instances.size() == 2 && Idle(); });
  view->plugins = own;
  ASSERT_TRUE(opened);
  EXPECT_EQ(asked, 2);
  for (auto& instance : Host()->instances) {
    EXPECT_NE(instance->flags & PLUGIN_INSTANCE_STARTED, 0u);
    EXPECT_EQ(instance->port_window, nullptr);
    EXPECT_EQ(Plg_SvgPlayerOf(&instance->npp)->width, 0) << "no NPP_SetWindow";
  }
}
