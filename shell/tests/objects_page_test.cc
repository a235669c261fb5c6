// Inline frames and objects end to end on the 480x640 headless screen: a
// page with an IFRAME, an OBJECT of type text/html, an OBJECT without a type
// whose data answers with a PNG, and an OBJECT of a type nobody shows, served
// over loopback by a server that records each request with its cookies; the
// screen is compared with its golden PNG (shell/tests/golden/objects_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites it). Also META cookies and expiry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/navigation.h"
#include "engine/instance.h"
#include "engine/object_records.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/python_files.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges

// Serves the folder with a content type by file suffix (the data of an
// object without a type tells its type only in its answer), and writes each
// request's path and Cookie header to the log named second.
constexpr const char* kObjectServer = R"(
import http.server, os, sys
TYPES = {".html": "text/html", ".png": "image/png", ".bin": "application/x-lark-unknown"}
# Pages whose names begin with "fresh" are fresh for a century by their headers.
FRESH = "Fri, 01 Jan 2100 00:00:00 GMT"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write(self.path + " cookie=" + self.headers.get("Cookie", "") + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(sys.argv[1], name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/plain"))
        self.send_header("Content-Length", str(len(body)))
        if name.startswith("fresh"):
            self.send_header("Expires", FRESH)
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), Handler).serve_forever()
)";

// The parent's load handler writes, into its title, the inline frame's
// title, its width, the order the load events came in and whether its
// element's window is the first frame.
constexpr const char* kObjectsPage = R"html(<html><head><title>Objects</title>
<script>
var order = "";
function loaded() {
  order += "parent";
  var f = document.getElementById("f");
  document.title = frames[0].document.title + "|" + f.offsetWidth + "|" + order + "|" +
      (f.contentWindow == frames[0]) + "|" + f.contentDocument.title;
}
</script></head>
<body onload="loaded()" style="margin: 8px; background: #ffffff">
<iframe id=f src="inner.html" width=200 height=80 frameborder=0></iframe>
<object type="text/html" data="second.html" width=200 height=60>Not shown</object><br>
<object data="dot.png">No image</object>
<object type="application/x-lark-unknown" data="x.bin"><b>Shown instead</b></object><br>
<img src="dot.png" hspace=20 vspace=6><img src="dot.png"><img src="dot.png" style="margin: 4px 30px">|
</body></html>
)html";

constexpr const char* kInnerPage =
    "<html><head><title>Inner</title></head>"
    "<body style='margin: 4px; background: #88cc88' onload='parent.order += \"inner,\"'>"
    "<a href='next.html' style='font-size: 40px'>next</a></body></html>";

class ObjectsPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
  }
  bool StartSite() {
    Start();
    if (!files_.ok()) return false;
    files_.Write("objects.html", kObjectsPage);
    files_.Write("inner.html", kInnerPage);
    files_.Write("second.html",
                 "<html><body style='margin: 4px; background: #8888cc'>second</body></html>");
    files_.Write("next.html",
                 "<html><head><title>Next</title></head>"
                 "<body style='margin: 4px; background: #cccc88'>next page</body></html>");
    files_.Write("x.bin", "unknown bytes");
    golden::Image dot;
    dot.width = 40;
    dot.height = 30;
    for (int i = 0; i < dot.width * dot.height; ++i) dot.rgb.insert(dot.rgb.end(), {0xc0, 0x20, 0x20});
    if (!golden::WritePng(files_.folder() + "/dot.png", dot)) return false;
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("object_server.py", kObjectServer);
    if (!server_.Start({"python3", script, files_.folder(), log_, "{port}"})) return false;
    Listen();
    return true;
  }
  static bool Shown(FrameRecord* frame, const std::string& url) {
    StrAtom shown = Frm_GetDocumentUrl(frame);
    return shown && std::string(Str_AtomText(shown)) == url && Html_FrameDocumentBuilt(frame) &&
           (frame->flags & FRAME_FINISHED);
  }
  // The object frames of the top frame.
  std::vector<FrameRecord*> ObjectFrames() const {
    FrameRecord* frames[8];
    const int32_t n = Page_ObjectFrames(&Top()->page, frames, 8);
    return std::vector<FrameRecord*>(frames, frames + (n < 8 ? n : 8));
  }
  bool Settled() const {
    if (!Shown(Top(), Url("objects.html")) || !Idle() || !Html_FrameImagesSettled(Top())) return false;
    for (FrameRecord* f : ObjectFrames())
      if (!Html_FrameDocumentBuilt(f) || !(f->flags & FRAME_FINISHED)) return false;
    return ObjectFrames().size() == 2;
  }
  bool Open() {
    if (View() == nullptr ||
        Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("objects.html")).c_str())) != 1)
      return false;
    return shelltest::RunUntil([&] { return Settled() && Title() != "Objects"; });
  }
  static std::string TitleOf(FrameRecord* frame) {
    StrBuf title = frame->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), Str_BufLength(title));
    Mem_UnlockBuffer(title);
    return text;
  }
  std::string Title() const { return TitleOf(Top()); }
  // Opens a page of the site and waits until it is shown.
  bool OpenPage(const std::string& page) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(page)).c_str())) == 1 &&
           shelltest::RunUntil([&] { return Shown(Top(), Url(page)) && Idle(); });
  }
  int Requests(const std::string& path) const {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log_))
      if (line.compare(0, path.size() + 1, path + " ") == 0) ++n;
    return n;
  }
  std::string log_;
};

// The inline frame and the HTML object show their pages in frames of their
// own, the untyped object its picture once its answer told the type, and the
// object of an unknown type its content; the parent's load event comes after
// the inline frame's, and its script reaches the frame's window and document.
TEST_F(ObjectsPage, FramesImagesAndContentShowAndScriptsReachTheFrame) {
  ASSERT_TRUE(StartSite()) << "the site or its server could not be made";
  ASSERT_TRUE(Open()) << "title " << Title();
  const std::vector<FrameRecord*> frames = ObjectFrames();
  ASSERT_EQ(frames.size(), 2u);
  // Its width as laid out (the frame's text scale applies to it).
  EXPECT_EQ(Title(), "Inner|" + std::to_string(frames[0]->object_rect.width) +
                         "|inner,parent|true|Inner");
  EXPECT_GE(frames[0]->object_rect.width, 200);
  EXPECT_TRUE(Shown(frames[0], Url("inner.html")));
  EXPECT_TRUE(Shown(frames[1], Url("second.html")));
  EXPECT_EQ(Requests("/x.bin"), 0) << "an object of a type nobody shows loads nothing";
  RepaintAll();
  golden::ExpectScreenMatches("shell/tests/golden", "objects_480x640", kTextPixels);
}

// A tap on the link inside the inline frame loads its target in that frame,
// the parent staying; a reload of the parent reuses the inline frame's
// object frame (its view is not made again).
TEST_F(ObjectsPage, ALinkInTheFrameLoadsThereAndAReloadKeepsTheFrame) {
  ASSERT_TRUE(StartSite()) << "the site or its server could not be made";
  ASSERT_TRUE(Open()) << "title " << Title();
  FrameRecord* inner = ObjectFrames()[0];
  Rect place = inner->object_rect;
  ASSERT_GT(place.width, 0);
  // The link's text starts at the frame's top left corner (page margin 8,
  // frame margin 4).
  Drv_Tap(8 + 4 + 10, 8 + 4 + 20);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown(inner, Url("next.html")) && Idle(); }));
  EXPECT_EQ(TitleOf(inner), "Next");
  EXPECT_TRUE(Shown(Top(), Url("objects.html")));

  ASSERT_EQ(Frm_ReloadTree(Top(), nullptr, 0), 0);
  // The frame keeps what it shows now; the parent's load event comes again.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Requests("/objects.html") == 2 && Settled() && Title() != "Objects";
  })) << "frames " << ObjectFrames().size() << " title " << Title();
  EXPECT_EQ(ObjectFrames()[0], inner) << "the reload made a new frame";
}

// A cookie a META sets goes back with the next request; a META max-age
// keeps the page fresh in the cache, a META Expires of 0 has a page that
// its headers keep fresh fetched again, as the headers of those names
// would; the same page without the META comes from the cache.
TEST_F(ObjectsPage, MetaCookiesAndExpiryActAsHeadersWould) {
  ASSERT_TRUE(StartSite()) << "the site or its server could not be made";
  files_.Write("meta.html",
               "<html><head><meta http-equiv='Set-Cookie' content='flavour=lark; path=/'>"
               "<meta http-equiv='Cache-Control' content='max-age=3600'></head>"
               "<body>kept</body></html>");
  files_.Write("fresh_expired.html",
               "<html><head><meta http-equiv='Expires' content='0'></head>"
               "<body>stale</body></html>");
  files_.Write("fresh_kept.html", "<html><head></head><body>fresh</body></html>");
  for (int round = 0; round < 2; ++round) {
    for (const char* page : {"meta.html", "fresh_expired.html", "fresh_kept.html"}) {
      ASSERT_TRUE(OpenPage(page)) << page << " round " << round;
    }
  }
  const std::vector<std::string> lines = shelltest::FileLines(log_);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "/meta.html cookie=");
  EXPECT_EQ(lines[1], "/fresh_expired.html cookie=flavour=lark");
  EXPECT_EQ(Requests("/meta.html"), 1) << "the max-age copy was not used";
  EXPECT_EQ(Requests("/fresh_kept.html"), 1) << "the fresh copy was not used";
  EXPECT_EQ(Requests("/fresh_expired.html"), 2) << "the expired copy was used";
}

// With the engine's headers-win setting, a META Expires gives way to the
// response's own Expires header: the page stays fresh.
TEST_F(ObjectsPage, WithHeadersWinningAMetaExpiresGivesWay) {
  ASSERT_TRUE(StartSite()) << "the site or its server could not be made";
  files_.Write("fresh_expired.html",
               "<html><head><meta http-equiv='Expires' content='0'></head>"
               "<body>stale</body></html>");
  Top()->frame_class->engine->applied[ENG_SET_SHELL_WORD_113] = 1;
  ASSERT_TRUE(OpenPage("fresh_expired.html"));
  ASSERT_TRUE(OpenPage("second.html"));
  ASSERT_TRUE(OpenPage("fresh_expired.html"));
  Top()->frame_class->engine->applied[ENG_SET_SHELL_WORD_113] = 0;
  EXPECT_EQ(Requests("/fresh_expired.html"), 1) << "the META won over the header";
}

}  // namespace
