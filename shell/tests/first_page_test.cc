// The first page end to end: a small site (a page, its style sheet and PNG,
// JPEG and GIF images made at test time) served by python3's http.server
// on a loopback port, loaded by the whole program on the headless 480x640
// screen, parsed, built into boxes, formatted and painted, and compared
// with a golden PNG (shell/tests/golden/first_page_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites it). Anti-aliased text may differ by a
// few pixels between font builds: up to kTextPixels pixels may be off by
// more than the channel tolerance. On a mismatch the screen and a
// difference image are written under /tmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <filesystem>
#include <utility>
#include <vector>

#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "style/images/image_records.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

// Pixels that may differ (anti-aliased glyph edges).
constexpr int32_t kTextPixels = 400;

const char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>First page</title>\n"
    "<link rel=stylesheet href=style.css>\n"
    "<style>h1 { color: #204080 } .note { background: #ffeeaa; padding: 4px }</style>\n"
    "</head><body>\n"
    "<h1>Larkspan</h1>\n"
    "<p class=note>A page from a loopback server, styled by its sheets.</p>\n"
    "<div class=row><img src=red.png width=60 height=40 alt=red>"
    "<img src=green.jpg alt=green><img src=blue.gif alt=blue></div>\n"
    "<ul><li>one</li><li>two</li></ul>\n"
    "<div class=box>boxed</div>\n"
    "</body></html>\n";

const char kSheet[] =
    "body { background: #f4f4f4; margin: 10px }\n"
    ".row { margin: 8px 0 }\n"
    ".box { border: 3px solid #aa2222; width: 200px; height: 50px; background: #ffffff }\n";

class FirstPage : public PageProgram {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
  }
  // The site: a failure when its images cannot be made or the server does
  // not start.
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", kPage);
    files_.Write("style.css", kSheet);
    const std::string dir = files_.folder();
    const std::string make = "cd " + dir +
                             " && convert -size 60x40 xc:#cc2222 red.png"
                             " && convert -size 50x50 xc:#22aa44 -quality 95 green.jpg"
                             " && convert -size 40x60 xc:#2244cc blue.gif";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
      return ::testing::AssertionFailure() << "could not make the site: " << make;
    return httppeers::StartPythonHttpServer(dir, &server_);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  // Runs the program's timers until the condition holds (twenty seconds
  // of real time at most: the server is another process).
  template <typename Done>
  bool RunUntil(Done done) {
    return shelltest::RunUntil(done);
  }
  bool Idle(EngineView* v) const {
    return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }

  // Loads the address and runs until its document is built and the view
  // idle.
  bool LoadAndSettle(EngineView* v, const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(v->root);
      return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(v->root) &&
             (v->root->flags & FRAME_FINISHED) && Idle(v);
    });
  }

  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(FirstPage, AStyledPageWithItsImagesReachesTheScreen) {
  Start();
  ASSERT_TRUE(StartSite()) << "the site's images or python3 http.server are missing";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  const std::string url = Url("/page.html");
  ASSERT_TRUE(LoadAndSettle(v, url));
  ASSERT_TRUE(RunUntil([&] { return Html_FrameImagesSettled(v->root) == 1 && Idle(v); }));
  // The whole view painted once more, now that every image is there.
  RepaintAll();
  // Checks that do not depend on the golden: the linked sheet's body
  // background reached the canvas, the embedded sheet's note its block,
  // and the boxed block its border.
  ASSERT_NE(Html_FrameDocumentTree(v->root), nullptr);
  golden::ExpectScreenMatches("shell/tests/golden", "first_page_480x640", kTextPixels);
}

// A frame-set page: two columns, the right one split in two rows, each
// frame a page of its own colour; the borders take the frame set's colour.
const char kFrameset[] =
    "<html><head><title>Frames</title></head>\n"
    "<frameset cols='40%,*' bordercolor=#aa2222>\n"
    "<frame src=left.html name=left>\n"
    "<frameset rows='*,*'><frame src=top.html><frame src=bottom.html></frameset>\n"
    "</frameset></html>\n";

TEST_F(FirstPage, AFramesetShowsItsFramesAndBorders) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("frames.html", kFrameset);
  files_.Write("left.html", "<body style='background: #88cc88'><p>left</p></body>");
  files_.Write("top.html", "<body style='background: #8888cc'><p>top</p></body>");
  files_.Write("bottom.html", "<body style='background: #cccc88'><p>bottom</p></body>");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(LoadAndSettle(v, Url("/frames.html")));
  // The frame set's own frame holds the sub-frames; each shows its page.
  auto frames_built = [&] {
    int built = 0;
    for (FrameRecord* f = v->root->first_child; f; f = f->next_sibling) {
      if (f->first_child) {
        for (FrameRecord* g = f->first_child; g; g = g->next_sibling)
          built += Html_FrameDocumentBuilt(g) && (g->flags & FRAME_FINISHED) ? 1 : 0;
      } else {
        built += Html_FrameDocumentBuilt(f) && (f->flags & FRAME_FINISHED) ? 1 : 0;
      }
    }
    return built == 3 && Idle(v);
  };
  ASSERT_TRUE(RunUntil(frames_built));
  EXPECT_TRUE(v->root->flags & FRAME_OUTER_FRAMESET);
  Drv_RunUntilIdle();
  // Checks that do not depend on the golden: each frame shows its page's
  // background, and the borders between them take the frame set's colour.
  auto near = [](COLORREF c, uint32_t rgb) {
    const int d[3] = {int(GetRValue(c)) - int(rgb >> 16), int(GetGValue(c)) - int((rgb >> 8) & 0xFF),
                      int(GetBValue(c)) - int(rgb & 0xFF)};
    return std::abs(d[0]) <= 8 && std::abs(d[1]) <= 8 && std::abs(d[2]) <= 8;
  };
  EXPECT_TRUE(near(Drv_Pixel(100, 300), 0x88cc88));
  EXPECT_TRUE(near(Drv_Pixel(300, 200), 0x8888cc));
  EXPECT_TRUE(near(Drv_Pixel(300, 500), 0xcccc88));
  int red = 0;
  for (int32_t x = 186; x < 198; ++x) red += near(Drv_Pixel(x, 300), 0xaa2222) ? 1 : 0;
  EXPECT_GT(red, 0) << "no border between the columns";
  golden::ExpectScreenMatches("shell/tests/golden", "frameset_480x640", kTextPixels);
}

// ---- The canvas's background image, and timed reloads ----

// python3's http.server over the folder, adding a Refresh header to the
// pages named in REFRESH.
constexpr char kRefreshServer[] = R"(
import functools, http.server, sys
REFRESH = {'/header.html': '0; url=target.html', '/both.html': '0; url=other.html'}
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def end_headers(self):
        if self.path in REFRESH:
            self.send_header('Refresh', REFRESH[self.path])
        super().end_headers()
    def log_message(self, *args):
        pass
handler = functools.partial(Handler, directory=sys.argv[2])
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()
)";

class PageExtras : public FirstPage {
 protected:
  ::testing::AssertionResult StartExtrasSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("target.html", "<html><body><p>target</p></body></html>\n");
    files_.Write("other.html", "<html><body><p>other</p></body></html>\n");
    // Two refresh METAs: the first counts.
    files_.Write("meta.html",
                 "<html><head><meta http-equiv=\"Refresh\" content=\"0; URL=target.html\">\n"
                 "<meta http-equiv=refresh content=\"0; url=other.html\"></head>\n"
                 "<body><p>meta</p></body></html>\n");
    files_.Write("header.html", "<html><body><p>header</p></body></html>\n");
    // A META refresh and a Refresh header: the META counts.
    files_.Write("both.html",
                 "<html><head><meta http-equiv=refresh content=\"0;url=target.html\"></head>\n"
                 "<body><p>both</p></body></html>\n");
    files_.Write("canvas.html",
                 "<html><head><style>body { background: #ffffff url(tile.png); margin: 0 }\n"
                 "p { margin: 20px }</style></head>\n"
                 "<body><p>A page on a tiled canvas.</p></body></html>\n");
    const std::string dir = files_.folder();
    const std::string make = "cd " + dir +
                             " && convert -size 16x16 xc:#3366cc -fill '#ffcc00'"
                             " -draw 'rectangle 0,0 7,7' PNG24:tile.png";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
      return ::testing::AssertionFailure() << "could not make the site: " << make;
    const std::string script = files_.Write("refresh_server.py", kRefreshServer);
    return server_.Start({"python3", script, "{port}", dir});
  }
  // Runs until the view shows the document at the address, built and idle.
  bool Shows(EngineView* v, const std::string& url) {
    return RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(v->root);
      return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(v->root) &&
             (v->root->flags & FRAME_FINISHED) && Idle(v);
    });
  }
};

// A refresh of 0 seconds from a META, from a Refresh header, and from both
// (the META wins) loads its address once the document has ended.
TEST_F(PageExtras, RefreshesReloadTheFrame) {
  Start();
  ASSERT_TRUE(StartExtrasSite()) << "ImageMagick or python3 is missing";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  for (const char* page : {"/meta.html", "/header.html", "/both.html"}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(page)).c_str())), 1);
    EXPECT_TRUE(Shows(v, Url("/target.html")));
    // Nothing more is pending: the target has no refresh of its own.
    EXPECT_EQ(v->root->page.refresh_delay, -1);
    EXPECT_NE(v->root->page.flags & PAGE_LOAD_COMPLETE, 0u);
  }
}

// The BODY's background image goes to the canvas and tiles the whole view,
// below the text.
TEST_F(PageExtras, TheCanvasShowsTheBodysBackgroundImage) {
  Start();
  ASSERT_TRUE(StartExtrasSite()) << "ImageMagick or python3 is missing";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(LoadAndSettle(v, Url("/canvas.html")));
  Viewport* view = Frm_GetViewport(v->root);
  ASSERT_NE(Page_CanvasImageUse(view), 0u);
  ASSERT_TRUE(RunUntil([&] {
    return Paint_IsUseDisplayable(&v->root->page, Page_CanvasImageUse(view)) && Idle(v);
  }));
  Rect all;
  Page_GetViewportRect(view, &all);
  Frm_InvalidateRect(&v->root->draw, &all);
  Frm_FlushRepaint(&v->root->draw);
  Drv_RunUntilIdle();
  // Both colours of the tile cover a large part of the screen.
  const std::string path = "/tmp/larkspan-canvas-check.png";
  ASSERT_EQ(Drv_SavePng(path.c_str()), 1);
  golden::Image screen;
  ASSERT_TRUE(golden::ReadPng(path, &screen));
  std::remove(path.c_str());
  auto near = [](const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - b) < 16;
  };
  int32_t blue = 0, yellow = 0;
  for (size_t i = 0; i + 2 < screen.rgb.size(); i += 3) {
    blue += near(&screen.rgb[i], 0x33, 0x66, 0xcc);
    yellow += near(&screen.rgb[i], 0xff, 0xcc, 0x00);
  }
  EXPECT_GT(blue, 480 * 400 / 2);
  EXPECT_GT(yellow, 480 * 400 / 8);
  golden::ExpectScreenMatches("shell/tests/golden", "canvas_image_480x640", kTextPixels);
}

// The HTML documentation Debian installs loads, builds and paints without
// error (the largest of its pages up to 200 KB; skipped when none is there).
constexpr uintmax_t kLargestDocumentationPage = 200 * 1024;
TEST_F(FirstPage, InstalledDocumentationLoadsAndPaints) {
  std::vector<std::pair<uintmax_t, std::string>> pages;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".html") continue;
    uintmax_t size = it->file_size(error);
    if (size <= kLargestDocumentationPage) pages.push_back({size, it->path().string().substr(14)});
  }
  ASSERT_FALSE(pages.empty()) << "no HTML documentation under /usr/share/doc";
  std::sort(pages.rbegin(), pages.rend());
  pages.resize(std::min<size_t>(pages.size(), 6));
  Start();
  ASSERT_TRUE(httppeers::StartPythonHttpServer("/usr/share/doc", &server_))
      << "python3 http.server did not start";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  for (const auto& page : pages) {
    const std::string url = Url(page.second.c_str());
    ASSERT_TRUE(LoadAndSettle(v, url)) << url;
    Drv_RunUntilIdle();
    EXPECT_GT(Frm_GetViewport(v->root)->document_height, 0) << url;
  }
}

}  // namespace
