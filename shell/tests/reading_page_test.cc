// Reading real pages end to end: small pages of shell/tests/pages, each
// showing one thing a reader meets on real sites (a declared or undeclared
// 8-bit charset, a link to a part of the same page), served by
// python3's http.server on a loopback port and loaded by the whole program
// on the headless screen at 480x640. Each screen is compared with a golden
// PNG of shell/tests/golden (reading_*_480x640.png; LARK_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_window.h"
#include "shell/main_frame.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageBytes;
using shelltest::PageProgram;

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges

class ReadingPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    shelltest::WithServer<PageProgram>::SetUp();
  }
  // Serves the fixture pages named, opens the first and waits until it is
  // laid out with its images.
  void Open(std::initializer_list<const char*> names, const std::string& fragment = "") {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    for (const char* name : names) {
      const std::string bytes = PageBytes(name);
      ASSERT_FALSE(bytes.empty()) << "missing fixture page " << name;
      files_.Write(name, bytes);
    }
    ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
    Listen();
    // The location bar is hidden as its menu command hides it: the views
    // are laid out again in the area it leaves.
    core_->RelayoutViews(0);
    ASSERT_NE(View(), nullptr);
    const std::string page = Url(*names.begin());
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page + fragment).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(Top());
          return shown && std::string(Str_AtomText(shown)).rfind(page, 0) == 0 &&
                 Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
        }));
    ASSERT_TRUE(
        shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  }
  // The screen point of a point in the page view.
  POINT OnScreen(int32_t x, int32_t y) const {
    POINT at = {x, y};
    ClientToScreen(frame_->GetViewArea(), &at);
    return at;
  }
  // The view rectangle of the element a name (id or anchor name) names.
  bool NamedRect(const char* name, Rect* out) {
    PageObject* page = &Top()->page;
    const CellRef entry = Page_LookupName(page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
    if (entry == 0) return false;
    return Page_GetElementRect(Top(), CellRef(Page_NameEntry(page, entry)->element), out) == 1;
  }
  // The active browser window's page view window.
  HWND PageWindow() const {
    CBrowserWindow* window = frame_->GetActiveBrowserWindow();
    return window ? window->m_frameView.window : nullptr;
  }
  // Taps a screen point until the view stops scrolling (at most `taps`
  // times); the number of taps that moved it.
  int TapUntilStill(POINT at, int taps) {
    Viewport* vp = Frm_GetViewport(Top());
    int moved = 0;
    for (int i = 0; i < taps; ++i) {
      const int32_t before_x = vp->scroll_x, before_y = vp->scroll_y;
      Drv_Tap(at.x, at.y);
      if (!shelltest::RunUntil([&] { return Idle(); })) break;
      if (vp->scroll_x == before_x && vp->scroll_y == before_y) break;
      ++moved;
    }
    return moved;
  }
  void ExpectScreen(const std::string& golden) {
    RepaintAll();
    golden::ExpectScreenMatches("shell/tests/golden", "reading_" + golden + "_480x640",
                                kTextPixels);
  }
};

// ---- Pages that only need to be shown ----

struct ShownPage {
  const char* page;    // in shell/tests/pages
  const char* golden;  // reading_<golden>_480x640.png
};

class ReadingShown : public ReadingPage, public ::testing::WithParamInterface<ShownPage> {};

TEST_P(ReadingShown, MatchesItsGolden) {
  Open({GetParam().page});
  if (HasFatalFailure()) return;
  ExpectScreen(GetParam().golden);
}

std::string ShownName(const ::testing::TestParamInfo<ShownPage>& info) {
  return info.param.golden;
}

// A charset named by the META element's charset attribute is the page's
// charset; an undeclared 8-bit page is read in the base language's
// charset (Western), never as a Japanese charset it is not valid in.
INSTANTIATE_TEST_SUITE_P(Charsets, ReadingShown,
                         ::testing::Values(ShownPage{"charset_declared.html", "charset_declared"},
                                           ShownPage{"charset_latin1.html", "charset_latin1"},
                                           ShownPage{"charset_undeclared.html",
                                                     "charset_undeclared"}),
                         ShownName);

// A blank line of preformatted text stays a line of its own.
INSTANTIATE_TEST_SUITE_P(Lines, ReadingShown,
                         ::testing::Values(ShownPage{"pre_blank.html", "pre_blank"}),
                         ShownName);

// An item that starts with a block (also inside a link or after white
// space) shows its marker beside the block's first line; buttons take their
// height in their lines and stay whole at a line's end.
INSTANTIATE_TEST_SUITE_P(Boxes, ReadingShown,
                         ::testing::Values(ShownPage{"list_blocks.html", "list_blocks"},
                                           ShownPage{"buttons.html", "buttons"}),
                         ShownName);

// ---- A link to a part of the same page ----

// A tap on "#part3" scrolls the view to the section it names without
// loading the page again.
TEST_F(ReadingPage, AFragmentLinkScrollsToItsTarget) {
  Open({"fragment.html"});
  if (HasFatalFailure()) return;
  Viewport* vp = Frm_GetViewport(Top());
  ASSERT_EQ(vp->scroll_y, 0);
  Rect link;
  ASSERT_TRUE(NamedRect("to3", &link));
  const void* document = reinterpret_cast<const void*>(Top()->document_load);
  const POINT at = OnScreen(link.x + link.width / 2, link.y + link.height / 2);
  Drv_Tap(at.x, at.y);
  ASSERT_TRUE(shelltest::RunUntil([&] { return vp->scroll_y > 0 && Idle(); }));
  EXPECT_EQ(reinterpret_cast<const void*>(Top()->document_load), document)
      << "the page was loaded again";
  Rect target;
  ASSERT_TRUE(NamedRect("part3", &target));
  EXPECT_LE(std::abs(target.y), 2) << target.y;
  ExpectScreen("fragment");
}

// ---- The whole page within reach ----

// The view ends above the soft-key bar, so the scroll bar's down arrow can
// be tapped and the last line comes into view; the thumb then shows the
// position (at the track's bottom).
TEST_F(ReadingPage, TheScrollBarReachesTheLastLine) {
  Open({"long.html"});
  if (HasFatalFailure()) return;
  HWND view = PageWindow();
  ASSERT_NE(view, nullptr);
  CRect whole;
  ::GetWindowRect(view, &whole);
  if (frame_->m_hMenuBar && ::IsWindowVisible(frame_->m_hMenuBar)) {
    CRect bar;
    ::GetWindowRect(frame_->m_hMenuBar, &bar);
    EXPECT_LE(whole.bottom, bar.top) << "the soft-key bar covers the view's bottom";
  }
  Viewport* vp = Frm_GetViewport(Top());
  const int arrow = GetSystemMetrics(SM_CYVSCROLL);
  // The down arrow, then the track below the thumb, a page a tap.
  Drv_Tap(whole.right - 3, whole.bottom - arrow / 2);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_GT(vp->scroll_y, 0) << "the down arrow did not scroll";
  EXPECT_GT(TapUntilStill(POINT{whole.right - 3, whole.bottom - arrow - 4}, 100), 0);
  Rect last;
  ASSERT_TRUE(NamedRect("last", &last));
  CRect client;
  ::GetClientRect(view, &client);
  EXPECT_GT(last.y, 0);
  EXPECT_LE(last.y + last.height, client.bottom) << "the last line is out of view";
  ExpectScreen("long_end");
}

}  // namespace
