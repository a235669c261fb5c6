// Lines end to end: a page of paragraphs in mixed fonts with links, images,
// a float, an inline border over several lines, a text field, lists of
// every marker kind and Japanese and Chinese text, served by python3's
// http.server on a loopback port and loaded by the whole program on the
// headless screen. At 480x640 the screen is compared with a golden PNG
// (shell/tests/golden/lines_480x640.png; LARK_UPDATE_GOLDEN=1 rewrites it).
// At 240x320 the page is opened at a fragment that names a link far down:
// the view jumps to it, the hit test answers the link under the pen, and
// the text field's native window follows every scroll and is hidden once
// its line has left the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "port/ui/native_control.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges

const char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>Lines</title>\n"
    "<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>\n"
    "<style>\n"
    "body { background: #ffffff; margin: 6px }\n"
    "h1 { font-size: 20px; margin: 0 0 4px 0 }\n"
    "p { margin: 0 0 6px 0 }\n"
    "ul, ol { margin: 0 0 4px 24px }\n"
    ".right { float: right; margin-left: 4px; background: #3060c0; color: #ffffff }\n"
    ".boxed { border: 1px solid #3060c0; background: #e0e8ff }\n"
    "ul.c { list-style-type: circle } ul.s { list-style-type: square }\n"
    "ol.r { list-style-type: lower-roman; color: #a02020 }\n"
    "ol.a { list-style-type: upper-alpha; list-style-position: inside }\n"
    ".tall { height: 700px; background: #f4f4f4 }\n"
    "</style></head><body>\n"
    "<h1>Lines and markers</h1>\n"
    "<p><b class=right>a float</b>Text in <b>bold</b>, <i>italic</i>, "
    "<big>big</big> and <small>small</small> with <a href='next.html'>a link that runs on "
    "over the line's end</a> and <tt>fixed width</tt>, beside a float that narrows the first "
    "lines. <span class=boxed>An inline border over more than one line of this paragraph "
    "closes</span> here.</p>\n"
    "<p>A field <input type=text name=q value='typed' size=6> and an image "
    "<img src=b.png width=20 height=20> on one line.</p>\n"
    "<ul><li>disc</li><li>second disc</li></ul>\n"
    "<ul class=c><li>circle</li></ul><ul class=s><li>square</li></ul>\n"
    "<ol class=r><li>one<li>two<li>three</ol>\n"
    "<ol class=a><li>first letter<li>second letter</ol>\n"
    "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF"
    "\xE6\x96\x87\xE5\xAD\x97\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xA7\xE6\x94\xB9\xE8\xA1\x8C"
    "\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE5\x8F\xA5\xE8\xAA\xAD"
    "\xE7\x82\xB9\xE3\x81\xAF\xE8\xA1\x8C\xE9\xA0\xAD\xE3\x81\xAB\xE6\x9D\xA5\xE3\x81\xBE"
    "\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
    "\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE7\xB6\x9A\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99"
    "\xE3\x80\x82</p>\n"
    "<p>\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE4\xB9\x9F\xE5\x9C\xA8\xE5\xAD\x97"
    "\xE7\xAC\xA6\xE4\xB9\x8B\xE9\x97\xB4\xE6\x8D\xA2\xE8\xA1\x8C\xEF\xBC\x8C\xE4\xB8\x8D"
    "\xE9\x9C\x80\xE8\xA6\x81\xE7\xA9\xBA\xE6\xA0\xBC\xE3\x80\x82</p>\n"
    "<div class=tall>a tall block</div>\n"
    "<p>Far down: <a name='far' href='far.html'>the named link</a> and more.</p>\n"
    "<div class=tall>the end</div>\n"
    "</body></html>\n";

class LinesPage : public shelltest::WithServer<PageProgram> {
 protected:
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("lines.html", kPage);
    for (const char* name : {"next.html", "far.html"})
      files_.Write(name, "<html><body>elsewhere</body></html>\n");
    const std::string make = "cd " + files_.folder() + " && convert -size 20x20 xc:#c06030 b.png";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
      return ::testing::AssertionFailure() << "could not make the site: " << make;
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  // Opens the page (with a fragment when given) and waits until it is laid
  // out with its images.
  void Open(const std::string& fragment) {
    Start();
    ASSERT_TRUE(StartSite()) << "the site's images or python3 http.server are missing";
    Listen();
    ASSERT_NE(View(), nullptr);
    const std::string url = Url("lines.html") + fragment;
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(Top());
          return shown && std::string(Str_AtomText(shown)).rfind(Url("lines.html"), 0) == 0 &&
                 Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
        },
        20));
    ASSERT_TRUE(shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  }
  // The text field's native window.
  HWND Field() {
    FormStore* store = Form_PageStore(&Top()->page);
    if (!store) return nullptr;
    for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
         f = Coll_TreeLinks(store->tree, f)->next)
      for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f)) {
        const intptr_t native = Form_Control(store, c)->native;
        if (native) return Port_NativeControlWindow(reinterpret_cast<void*>(native));
      }
    return nullptr;
  }
  // A window's top left in its parent's client area.
  static POINT InParent(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    POINT at = {r.left, r.top};
    ScreenToClient(GetParent(window), &at);
    return at;
  }
};

class LinesPageLarge : public LinesPage {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    LinesPage::SetUp();
  }
};
class LinesPageSmall : public LinesPage {
 protected:
  void SetUp() override {
    width_ = 240;
    height_ = 320;
    LinesPage::SetUp();
  }
};

TEST_F(LinesPageLarge, ParagraphsListsAndMarkersReachTheScreen) {
  Open("");
  if (HasFatalFailure() || IsSkipped()) return;
  RepaintAll();
  golden::ExpectScreenMatches("shell/tests/golden", "lines_480x640", kTextPixels);
}

TEST_F(LinesPageSmall, AFragmentJumpsAndTheFieldFollowsTheScroll) {
  Open("#far");
  if (HasFatalFailure() || IsSkipped()) return;
  Viewport* vp = Frm_GetViewport(Top());
  PageObject* page = &Top()->page;
  // The view shows the named link at its top.
  const CellRef entry = Page_LookupName(page, "far", 3, NAME_MASK_ANY);
  ASSERT_NE(entry, 0u);
  const CellRef link = CellRef(Page_NameEntry(page, entry)->element);
  ASSERT_TRUE(shelltest::RunUntil([&] { return vp->scroll_y > 0 && Idle(); }));
  Rect shown;
  ASSERT_EQ(Page_GetElementRect(Top(), link, &shown), 1);
  EXPECT_LE(std::abs(shown.y), 3) << shown.y;
  EXPECT_GT(shown.width, 0);
  // The pen on the link finds it and its URL.
  intptr_t words[ENG_HIT_WORDS] = {};
  ASSERT_EQ(Eng_HitTest(GetEngine(), Top(), shown.x + shown.width / 2,
                        shown.y + shown.height / 2, words),
            1);
  auto* hit = reinterpret_cast<HitTestInfo*>(words);
  EXPECT_TRUE(hit->flags & HIT_LINK);
  ASSERT_NE(hit->url, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(hit->url)), Url("far.html"));
  Page_FreeHitTestInfo(hit);

  // Back at the top the field shows; a small scroll blits, a large one
  // repaints, and the field keeps to its line until the line leaves.
  Eng_ScrollFrameTo(GetEngine(), Top(), 0, 0);
  Drv_RunUntilIdle();
  HWND field = Field();
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(shelltest::RunUntil([&] { return IsWindowVisible(field) != 0; }));
  const POINT top = InParent(field);
  ASSERT_GT(top.y, 40);
  Eng_ScrollFrame(GetEngine(), Top(), 0, 30);
  Drv_RunUntilIdle();
  EXPECT_EQ(vp->scroll_y, 30);
  EXPECT_EQ(InParent(field).y, top.y - 30);
  EXPECT_EQ(InParent(field).x, top.x);
  EXPECT_TRUE(IsWindowVisible(field));
  Eng_ScrollFrame(GetEngine(), Top(), 0, 400);
  Drv_RunUntilIdle();
  EXPECT_EQ(vp->scroll_y, 430);
  EXPECT_FALSE(IsWindowVisible(field));
  Eng_ScrollFrameTo(GetEngine(), Top(), 0, 10);
  Drv_RunUntilIdle();
  EXPECT_TRUE(IsWindowVisible(field));
  EXPECT_EQ(InParent(field).y, top.y - 10);
}

}  // namespace
