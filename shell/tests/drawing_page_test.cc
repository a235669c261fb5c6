// Pages drawn right, end to end on the 480x640 headless screen: small pages
// of shell/tests/drawing (images of several files, background images, CSS
// that must be dropped) are served over loopback by a server that records
// each request, and every screen, as the page's own paints left it, is
// compared with its golden PNG (shell/tests/golden/drawing_*_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/python_files.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges
// The images page holds little text: a stale alternative text left beside
// an image is more than this.
constexpr int32_t kStalePixels = 40;

// Serves the folder, writes each requested path to the log named second, and
// answers paths under /slow/ only after a while, so that the page is laid out
// and painted with their placeholders first.
constexpr const char* kRecordingServer = R"(
import http.server, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/slow/"):
            time.sleep(0.5)
        super().do_GET()
    def log_message(self, *args):
        pass
def handler(*args, **kwargs):
    return Handler(*args, directory=sys.argv[1], **kwargs)
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), handler).serve_forever()
)";

// The pictures the pages show, made with ImageMagick.
constexpr const char* kMakeImages =
    "mkdir -p slow"
    " && convert -size 16x16 xc:#c00000 red.png"
    " && convert -size 24x24 xc:#00a000 green.png"
    " && convert -size 40x20 xc:#3060c0 blue.png"
    " && convert -size 1x1 xc:#f0c040 dot.png"
    " && convert -size 4x4 xc:#c06030 -size 4x4 xc:#ffffff +append"
    " '(' -size 4x4 xc:#ffffff -size 4x4 xc:#c06030 +append ')' -append +repage check.png"
    " && cp red.png green.png slow/";

class DrawingPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
  }
  // The program and the site: false when a tool the site needs is missing.
  bool StartSite() {
    Start();
    if (!files_.ok()) return false;
    const char* source = std::getenv("LARK_SOURCE_DIR");
    if (source == nullptr) return false;
    for (const char* page : {"images",
                             "backgrounds",
                             "css_errors",
                             "generated",
                             "floats",
                             "spaces",
                             "borders",
                             "inline_borders",
                             "float_overflow",
                             "float_room",
                             "late_image",
                             "weights",
                             "sizes",
                             "float_rules",
                             "line_boxes",
                             "positioned",
                             "list_markers",
                             "background_position",
                             "table_backgrounds",
                             "frames_objects",
                             "margins",
                             "inner",
                             "float_row", "directions"}) {
      const std::string name = std::string(page) + ".html";
      std::ifstream in(std::string(source) + "/shell/tests/drawing/" + name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().empty()) return false;
      files_.Write(name, text.str());
    }
    const std::string make = "cd " + files_.folder() + " && " + kMakeImages;
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return false;
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    if (!server_.Start({"python3", script, files_.folder(), log_, "{port}"})) return false;
    Listen();
    return true;
  }
  // Opens a page and waits until it is shown, laid out and every image of it
  // has settled: false when that does not come.
  bool Open(const std::string& page) {
    if (View() == nullptr || Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(page)).c_str())) != 1)
      return false;
    return shelltest::RunUntil([&] {
             StrAtom shown = Frm_GetDocumentUrl(Top());
             return shown && std::string(Str_AtomText(shown)) == Url(page) &&
                    Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
           }) &&
           shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); });
  }
  // The document's title as the page's scripts left it.
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), Str_BufLength(title));
    Mem_UnlockBuffer(title);
    return text;
  }
  // How many times each path was asked for.
  std::map<std::string, int> Requests() const {
    std::map<std::string, int> counts;
    for (const std::string& line : shelltest::FileLines(log_)) counts[line] += 1;
    return counts;
  }
  std::string log_;
};

// Seven images of four files, sized and unsized, two of them answered late:
// every file is fetched once, the window's load event comes after all of
// them, and each image is drawn in place of its placeholder, with no alt
// text left beside an image that arrived after its placeholder was painted.
TEST_F(DrawingPage, ImagesOfSeveralFilesAllShow) {
  ASSERT_TRUE(StartSite()) << "the pictures, the pages or the recording server could not be made";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::remove(log_.c_str());
    const std::string page = "images.html?" + std::to_string(run);
    ASSERT_TRUE(Open(page));
    // The window's load event comes after every picture and names the page.
    ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "loaded " + std::to_string(run); }));
    // One request a file: later runs may take the pictures from the cache.
    std::map<std::string, int> expected = {{"/" + page, 1}};
    for (const char* file :
         {"/red.png", "/green.png", "/blue.png", "/slow/red.png", "/slow/green.png"})
      if (run == 0 || Requests().count(file)) expected[file] = 1;
    EXPECT_EQ(Requests(), expected);
    Drv_RunUntilIdle();
    // The screen as the page's own repaints left it.
    golden::ExpectScreenMatches("shell/tests/golden", "drawing_images_480x640", kStalePixels);
    if (HasFailure()) return;
    ASSERT_EQ(Shell_OpenUrl(CString(u"about:blank")), 1);
    ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  }
}

// Background images, CSS error recovery, generated text after elements,
// floats, white space at line starts, borders of the initial width and the
// borders of inline elements and buttons, a block that clips its content
// beside a float, and the room beside floats (a clipping block too wide for
// it goes below, a tall line keeps beside a lower float), font weights and
// side colours, percentage heights and their limits, and the float rules (a
// left float no higher than an earlier right one, a cleared block's border
// on the floats' bottom, em-wide floats filling a row), line boxes,
// relatively and absolutely positioned boxes, list markers, background
// positions, a row's background, an inline frame and an HTML object,
// negative margins beside a block's padding, a centred block's anonymous
// text and a percentage text-indent, and blocks that clip their content
// with a percentage width below floats that leave them too little room (a
// full-width one below a row of floats that fills its container), and text
// marked right to left (the dir attribute, direction and unicode-bidi: the
// engine lays every line out and draws every run left to right, in stored
// order, and aligns by text-align alone), each page against its golden.
TEST_F(DrawingPage, PagesMatchTheirGoldens) {
  ASSERT_TRUE(StartSite()) << "the pictures, the pages or the recording server could not be made";
  for (const char* page : {"backgrounds", "css_errors", "generated", "floats", "spaces", "borders",
                           "inline_borders", "float_overflow", "float_room", "weights", "sizes",
                           "float_rules", "line_boxes", "positioned", "list_markers",
                           "background_position", "table_backgrounds", "frames_objects",
                           "margins", "float_row", "directions"}) {
    SCOPED_TRACE(page);
    // The screen as the page's own paints left it.
    EXPECT_TRUE(Open(std::string(page) + ".html"));
    Drv_RunUntilIdle();
    golden::ExpectScreenMatches("shell/tests/golden", std::string("drawing_") + page + "_480x640",
                                kTextPixels);
  }
}

// A list item whose rules give its marker a late image: the page waits for
// it and comes complete, the image fetched once for the wait and the marker.
TEST_F(DrawingPage, AListItemsMarkerImageIsFetchedOnce) {
  ASSERT_TRUE(StartSite()) << "the pictures, the pages or the recording server could not be made";
  files_.Write("list_image.html",
               "<html><head><style>li { list-style-image: url(slow/red.png) }</style></head>"
               "<body><ul><li>one</li><li>two</li></ul><p>after</p></body></html>");
  ASSERT_TRUE(Open("list_image.html"));
  EXPECT_EQ(Requests()["/slow/red.png"], 1);
  EXPECT_EQ(Html_FrameImagesSettled(Top()), 1);
}

// An image a script makes after the window's load is fetched and drawn; the
// view does not stay busy with it.
TEST_F(DrawingPage, ImageMadeByScriptAfterTheLoadIsFetched) {
  ASSERT_TRUE(StartSite()) << "the pictures, the pages or the recording server could not be made";
  ASSERT_TRUE(Open("late_image.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Requests().count("/blue.png?late") && Html_FrameImagesSettled(Top()) == 1 && Idle();
  }));
  EXPECT_EQ(Requests()["/blue.png?late"], 1);
  Drv_RunUntilIdle();
  golden::ExpectScreenMatches("shell/tests/golden", "drawing_late_image_480x640", kStalePixels);
}

}  // namespace
