// Tables end to end: a page of tables (percent, pixel and automatic
// columns, a caption, THEAD and TFOOT out of order, collapsed borders, a
// nested table, a grid of images, a wide row whose text does not wrap) and
// one of spans, frame and rules, a centred table, bordered captions, cell
// background images and a form in a cell, served by python3's http.server
// on a loopback port, loaded by the whole program on the headless screen at
// 480x640 and 240x320 (there also fitted to width, with wrapping tables and
// in Smart-Fit, which does both), and compared with golden PNGs
// (shell/tests/golden/tables_*.png, spans_*.png; LARK_UPDATE_GOLDEN=1
// rewrites them).
// Up to kTextPixels pixels may differ (anti-aliased glyph edges); on a
// mismatch the screen and a difference image are written under /tmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/view_settings.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr int32_t kTextPixels = 600;

const char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>Tables</title>\n"
    "<style>\n"
    "body { background: #ffffff; margin: 6px }\n"
    "table { margin-bottom: 8px }\n"
    "td, th { padding: 2px; background: #e8eef8 }\n"
    "th { background: #c8d4ec }\n"
    ".grid td { background: #f0f0f0 }\n"
    ".collapse { border-collapse: collapse }\n"
    ".collapse td { border: 3px solid #a03030; background: #fff4e0 }\n"
    ".collapse td.hidden { border-right-style: hidden }\n"
    ".widths { width: 100% }\n"
    ".p30 { width: 30% } .px80 { width: 80px }\n"
    ".inner td { background: #d0f0d0 }\n"
    "caption { background: #ffe0a0 }\n"
    ".wide td { white-space: nowrap; background: #e0e0f8 }\n"
    "</style></head><body>\n"
    "<table class=wide><tr><td>a first wide column</td><td>the second column</td>"
    "<td>and a third one</td></tr></table>\n"
    "<table class=widths><caption>Columns</caption>\n"
    "<tfoot><tr><td>foot</td><td>foot</td><td>foot</td></tr></tfoot>\n"
    "<thead><tr><th>percent</th><th>pixels</th><th>auto</th></tr></thead>\n"
    "<tbody><tr><td class=p30>thirty</td><td class=px80>eighty</td>"
    "<td>the rest of the width goes here</td></tr></tbody></table>\n"
    "<table class=collapse><tr><td class=hidden>hidden</td><td>right</td></tr>"
    "<tr><td>below</td><td>corner</td></tr></table>\n"
    "<table><tr><td>outer<table class=inner><tr><td>in</td><td>ner</td></tr></table></td>"
    "<td>a cell beside a nested table</td></tr></table>\n"
    "<table class=grid><tr><td><img src=a.png width=40 height=30></td>"
    "<td><img src=b.png width=40 height=30></td><td><img src=a.png width=40 height=30></td>"
    "</tr></table>\n"
    "<p>After the tables.</p>\n"
    "</body></html>\n";

// Spans, frame and rules, captions with borders, a centred table, cell
// background images, a form in a cell and a collapsed table's thick frame.
const char kSpansPage[] =
    "<!DOCTYPE html>\n<html><head><title>Spans</title>\n"
    "<style>\n"
    "body { background: #ffffff; margin: 6px }\n"
    "table { margin-bottom: 8px }\n"
    "td, th { padding: 2px; background: #e8eef8 }\n"
    "caption { border: 2px solid #806020; padding: 2px 6px; background: #ffe0a0 }\n"
    ".pic td { background: #f8f0d0 url(stripe.png) repeat-x; padding: 10px 4px 2px }\n"
    ".thick { border-collapse: collapse; border: 4px solid #304080 }\n"
    ".thick td { border: 1px solid #304080 }\n"
    "</style></head><body>\n"
    "<table border=1 frame=hsides rules=cols align=center><caption>Spans</caption>\n"
    "<tr><td rowspan=2>two rows</td><td colspan=2>two columns</td></tr>\n"
    "<tr><td>b</td><td>c</td></tr>\n"
    "<tr><td colspan=3>all three</td></tr></table>\n"
    "<table class=pic><tr><td>striped</td><td>cells</td></tr></table>\n"
    "<table border=1><tr><td>Name</td><td><form action=sent>"
    "<input name=who size=5> <input type=submit value=Go></form></td></tr></table>\n"
    "<table class=thick><tr><td>thick</td><td>frame</td></tr>"
    "<tr><td colspan=2>collapsed</td></tr></table>\n"
    "<p>After the tables.</p>\n"
    "</body></html>\n";

// A caption over a background image, and a first row whose inline border
// reaches below its text: the row grows by it, so the next row's green
// starts below the red border.
const char kOverhangPage[] =
    "<!DOCTYPE html>\n<html><head><title>Overhang</title>\n"
    "<style>\n"
    "body { background: #ffffff; margin: 6px }\n"
    "table { border-spacing: 0; margin-bottom: 8px }\n"
    "td { padding: 0 }\n"
    ".low { border-bottom: 10px solid #e00000; padding: 0 4px 4px; background: #ffe8a0 }\n"
    ".next td { background: #40a040; color: #ffffff }\n"
    "caption { background: #ffe0a0 url(stripe.png) repeat-x; padding: 8px 6px 2px;"
    " border: 2px solid #806020 }\n"
    "</style></head><body>\n"
    "<table><caption>Caption over stripes</caption>\n"
    "<tr><td>a <span class=low>low border</span> b</td><td>beside</td></tr>\n"
    "<tr class=next><td>next row</td><td>below</td></tr></table>\n"
    "<p>After the table.</p>\n"
    "</body></html>\n";

// How the view fits pages to the pane.
enum class Fit { kNormal, kFitToWidth, kWrapTables, kSmartFit };

class TablesPage : public PageProgram {
 protected:
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("tables.html", kPage);
    files_.Write("spans.html", kSpansPage);
    files_.Write("overhang.html", kOverhangPage);
    const std::string make = "cd " + files_.folder() +
                             " && convert -size 40x30 xc:#3060c0 a.png"
                             " && convert -size 40x30 xc:#c06030 b.png"
                             " && convert -size 6x6 xc:#7090d0 stripe.png";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
      return ::testing::AssertionFailure() << "could not make the site: " << make;
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  bool Idle(EngineView* v) const {
    return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }
  // Fit to width narrows what is wider than the pane; wrapping tables is
  // the table-layout mode 2; Smart-Fit is both.
  void LoadAndCompare(const char* golden, Fit fit = Fit::kNormal, const char* page = "tables.html") {
    Start();
    ASSERT_TRUE(StartSite()) << "the site's images or python3 http.server are missing";
    Listen();
    EngineView* v = frame_->GetActiveView();
    ASSERT_NE(v, nullptr);
    if (fit == Fit::kFitToWidth || fit == Fit::kSmartFit) Eng_SetViewJustFit(GetEngine(), v, 1);
    if (fit == Fit::kWrapTables || fit == Fit::kSmartFit) Eng_SetViewFitMode(GetEngine(), v, 2);
    const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + page;
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(v->root);
          return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(v->root) &&
                 (v->root->flags & FRAME_FINISHED) && Idle(v);
        },
        20));
    ASSERT_TRUE(
        shelltest::RunUntil([&] { return Html_FrameImagesSettled(v->root) == 1 && Idle(v); }));
    RepaintAll();
    golden::ExpectScreenMatches("shell/tests/golden", golden, kTextPixels);
  }

  PythonFiles files_;
  sslpeer::Server server_;
};

class TablesPageLarge : public TablesPage {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    TablesPage::SetUp();
  }
};
class TablesPageSmall : public TablesPage {
 protected:
  void SetUp() override {
    width_ = 240;
    height_ = 320;
    TablesPage::SetUp();
  }
};

TEST_F(TablesPageLarge, TablesReachTheScreen) {
  LoadAndCompare("tables_480x640");
}
TEST_F(TablesPageSmall, TablesReachTheScreen) {
  LoadAndCompare("tables_240x320");
}
TEST_F(TablesPageSmall, SmartFitNarrowsWideTablesIntoThePane) {
  LoadAndCompare("tables_240x320_smart_fit", Fit::kSmartFit);
}
TEST_F(TablesPageSmall, FitToWidthNarrowsColumnsWithoutWrappingThem) {
  LoadAndCompare("tables_240x320_fit", Fit::kFitToWidth);
}
TEST_F(TablesPageSmall, WideTablesWrapTheirColumnsIntoVisualRows) {
  LoadAndCompare("tables_240x320_wrap", Fit::kWrapTables);
}
TEST_F(TablesPageLarge, SpansFramesAndAFormInACellReachTheScreen) {
  LoadAndCompare("spans_480x640", Fit::kNormal, "spans.html");
}
TEST_F(TablesPageSmall, SpansFramesAndAFormInACellReachTheScreen) {
  LoadAndCompare("spans_240x320", Fit::kNormal, "spans.html");
}
TEST_F(TablesPageSmall, SmartFitKeepsSpansAndTheFormInThePane) {
  LoadAndCompare("spans_240x320_smart_fit", Fit::kSmartFit, "spans.html");
}
TEST_F(TablesPageLarge, ACellGrowsByTheInlineBorderBelowItsLastLine) {
  LoadAndCompare("overhang_480x640", Fit::kNormal, "overhang.html");
  // The screen rows that show the red border and the green row: the whole
  // border (10 CSS pixels, more at the view's zoom), and all of it above
  // the green.
  auto near = [](COLORREF c, int r, int g, int b) {
    return std::abs(GetRValue(c) - r) <= 8 && std::abs(GetGValue(c) - g) <= 8 &&
           std::abs(GetBValue(c) - b) <= 8;
  };
  int32_t red_rows = 0, lowest_red = -1, top_green = -1;
  for (int32_t y = 0; y < 400; ++y) {
    bool red = false, green = false;
    for (int32_t x = 0; x < 240; ++x) {
      const COLORREF c = Drv_Pixel(x, y);
      red = red || near(c, 0xe0, 0, 0);
      green = green || near(c, 0x40, 0xa0, 0x40);
    }
    if (red) {
      ++red_rows;
      lowest_red = y;
    }
    if (green && top_green < 0) top_green = y;
  }
  EXPECT_GE(red_rows, 10);
  ASSERT_GE(top_green, 0);
  EXPECT_LT(lowest_red, top_green);
}

}  // namespace
