// Reading real pages end to end: small pages of shell/tests/pages, each
// showing one thing a reader meets on real sites (a declared or undeclared
// 8-bit charset, a link to a part of the same page, a page whose image or
// style sheet never comes), served by
// python3's http.server on a loopback port and loaded by the whole program
// on the headless screen at 480x640. Each screen is compared with a golden
// PNG of shell/tests/golden (reading_*_480x640.png; LARK_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "port/dns.h"
#include "shell/browser_window.h"
#include "shell/main_frame.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/silent_server.h"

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
  // Starts the program and the server over a page the test made, and opens
  // it (Url(name) then names it).
  void OpenMade(const std::string& name, const std::string& page) {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    files_.Write(name, page);
    ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
    Listen();
    core_->RelayoutViews(0);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())), 1);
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

// Code, teletype and preformatted text are monospace; the generic families
// and the page faces named (Courier New, Times New Roman, Arial) are drawn
// with installed faces of their kind.
INSTANTIATE_TEST_SUITE_P(Fonts, ReadingShown,
                         ::testing::Values(ShownPage{"font_kinds.html", "font_kinds"}),
                         ShownName);

// An item that starts with a block (also inside a link or after white
// space) shows its marker beside the block's first line; the white space
// after a link shown as a block makes no blank line; buttons take their
// height in their lines and stay whole at a line's end.
INSTANTIATE_TEST_SUITE_P(Boxes, ReadingShown,
                         ::testing::Values(ShownPage{"list_blocks.html", "list_blocks"},
                                           ShownPage{"list_block_links.html", "list_block_links"},
                                           ShownPage{"buttons.html", "buttons"}),
                         ShownName);

// Text in a bar of fixed height whose line height is the bar's height sits
// in the bar's middle (the line's half-leading above it), whole; so does
// Chinese text in navigation bars of 12-14 px text (in a bar whose line
// height is less than the font's, only descenders pass its bottom edge).
INSTANTIATE_TEST_SUITE_P(Bars, ReadingShown,
                         ::testing::Values(ShownPage{"bar_text.html", "bar_text"},
                                           ShownPage{"cjk_bar.html", "cjk_bar"}),
                         ShownName);

// Navigation lists: an item's marker inside a narrow column keeps the
// item's first word on its line, also a link too long for the column
// (never alone on its line with the text below); items of inline blocks;
// an item whose link floats shows its marker where its line starts, after
// the float.
INSTANTIATE_TEST_SUITE_P(NavigationLists, ReadingShown,
                         ::testing::Values(ShownPage{"nav_lists.html", "nav_lists"}), ShownName);

// A title centred in preformatted text by CENTER or text-align is centred
// in the block, as wide as the view; one centred with spaces for a wider
// page reaches past the view's right edge, as preformatted lines never
// wrap (the horizontal scroll bar reaches it).
INSTANTIATE_TEST_SUITE_P(CentredPre, ReadingShown,
                         ::testing::Values(ShownPage{"pre_center.html", "pre_center"}), ShownName);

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

// A table wider than the screen: its right end is reached with the
// horizontal scroll bar (its right arrow, then the track right of the thumb)
// and, in Scroll Mode, with a pen drag across the page; the bar's left track
// brings the view back.
TEST_F(ReadingPage, AWideTableIsReachedSideways) {
  Open({"wide_table.html"});
  if (HasFatalFailure()) return;
  HWND view = PageWindow();
  ASSERT_NE(view, nullptr);
  Viewport* vp = Frm_GetViewport(Top());
  Rect right;
  ASSERT_TRUE(NamedRect("right", &right));
  CRect client, whole;
  ::GetClientRect(view, &client);
  ::GetWindowRect(view, &whole);
  ASSERT_GT(right.x + right.width, client.right) << "the table fits: nothing to reach";
  const int arrow = GetSystemMetrics(SM_CXHSCROLL);
  const int32_t bar_y = whole.top + client.bottom + GetSystemMetrics(SM_CYHSCROLL) / 2;
  ASSERT_LT(bar_y, whole.bottom) << "no horizontal scroll bar below the view";

  Drv_Tap(whole.left + client.right - arrow / 2, bar_y);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_GT(vp->scroll_x, 0) << "the bar's right arrow did not scroll";
  EXPECT_GT(TapUntilStill(POINT{whole.left + client.right - arrow - 4, bar_y}, 100), 0);
  ASSERT_TRUE(NamedRect("right", &right));
  EXPECT_GE(right.x, 0);
  EXPECT_LE(right.x + right.width, client.right + 2) << "the bar did not reach the right end";
  ExpectScreen("wide_table_right");

  EXPECT_GT(TapUntilStill(POINT{whole.left + arrow + 4, bar_y}, 100), 0);
  EXPECT_EQ(vp->scroll_x, 0) << "the bar's left track did not bring the view back";

  frame_->SendMessage(WM_COMMAND, ID_SCROLL_MODE, 0);
  const POINT from = OnScreen(client.right - 20, client.bottom / 2);
  Drv_PenDown(from.x, from.y);
  for (int step = 1; step <= 10; ++step) Drv_PenMove(from.x - step * 30, from.y);
  Drv_PenUp(from.x - 300, from.y);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  frame_->SendMessage(WM_COMMAND, ID_SCROLL_MODE, 0);
  EXPECT_GT(vp->scroll_x, 250) << "a pen drag in Scroll Mode did not scroll sideways";
}

// ---- Text while outside loads wait ----

// The engine's service passes from here on.
int64_t g_passes = 0;
PumpPostHook g_previous = nullptr;
int32_t CountPass(EventPump* pump) {
  ++g_passes;
  return g_previous ? g_previous(pump) : ENG_IDLE;
}

struct HeldPage {
  const char* name;
  const char* head;  // with %s for the silent server's address
  const char* body;
  bool text_shown;   // the text before the held element is shown meanwhile
};

class ReadingHeld : public ReadingPage, public ::testing::WithParamInterface<HeldPage> {
 protected:
  void TearDown() override {
    if (core_ && counting_) Eng_PumpSetPostHook(&core_->m_pump, g_previous);
    ReadingPage::TearDown();
  }
  bool counting_ = false;
};

std::string Fill(const char* pattern, const std::string& address) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, address);
  return out;
}

// A page whose image (without a size), blocking style sheet or head script
// comes from a server that takes the connection and never answers: the build stops at
// the held element as it must, the text before an image is shown at once,
// and while the load waits the engine sleeps (no pass after pass asking the
// held build again).
TEST_P(ReadingHeld, ShowsWhatItCanAndSleepsWhileTheLoadWaits) {
  const HeldPage& c = GetParam();
  shelltest::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(silent.port());
  const std::string page = "<html><head><title>Held</title>" + Fill(c.head, address) +
                           "</head><body><p id=before>Text before.</p>" + Fill(c.body, address) +
                           "<p id=after>Text after.</p></body></html>";
  ASSERT_NO_FATAL_FAILURE(OpenMade("held.html", page));
  const std::string url = Url("held.html");
  // The page is shown and its held load asked for (before the mend, every
  // pass asked the held build again, so the loop never went idle).
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && url == Str_AtomText(shown) && silent.Connected();
  }));
  Rect before, after;
  if (c.text_shown) {
    ASSERT_TRUE(shelltest::RunUntil([&] { return NamedRect("before", &before); }));
    EXPECT_GT(before.height, 0);
  } else {
    EXPECT_FALSE(NamedRect("before", &before)) << "the body was built before its sheet";
  }
  EXPECT_FALSE(NamedRect("after", &after)) << "the build went past the held element";
  g_passes = 0;
  g_previous = Eng_PumpSetPostHook(&core_->m_pump, CountPass);
  counting_ = true;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  // The loader's own safety wake comes at most once a second.
  EXPECT_LT(g_passes, 40) << "the engine kept passing while the load waited";
  EXPECT_FALSE(NamedRect("after", &after));
}

INSTANTIATE_TEST_SUITE_P(
    Loads, ReadingHeld,
    ::testing::Values(HeldPage{"image", "", "<img src='%s/a.png'>", true},
                      HeldPage{"sheet", "<link rel=stylesheet href='%s/a.css'>", "", false},
                      HeldPage{"script", "<script src='%s/a.js'></script>", "", false}),
    [](const ::testing::TestParamInfo<HeldPage>& info) { return std::string(info.param.name); });

// ---- Text while outside hosts cannot be reached ----

// A name lookup that never answers for the names of outside hosts (until
// the test opens its gate or ends), as a system resolver without a network
// answers late; the loopback name answers at once, and "late.test" names
// the loopback address once the gate opens.
struct ClosedGate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
};
ClosedGate* g_gate = nullptr;

int OutsideHostsHang(const char* name, uint32_t* out_address) {
  *out_address = htonl(INADDR_LOOPBACK);
  if (std::strcmp(name, "loop.test") == 0) return 0;
  std::unique_lock<std::mutex> lock(g_gate->lock);
  g_gate->opened.wait(lock, [] { return g_gate->open; });
  return std::strcmp(name, "late.test") == 0 ? 0 : -1;
}

// A loopback listener whose one-place queue the test fills itself: the
// kernel drops every later connection's SYN, so a connection to it never
// completes (an address that does not answer).
class UnansweringServer : public shelltest::SilentServer {
 public:
  UnansweringServer() {
    listen(listener(), 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(uint16_t(port()));
    if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0)
      filler_ = -1;
  }
  ~UnansweringServer() {
    if (filler_ >= 0) close(filler_);
  }
  bool ok() const { return port() != 0 && filler_ >= 0; }

 private:
  int filler_ = -1;
};

struct UnreachedCase {
  const char* name;
  const char* host;  // the outside loads' host, %d for the unanswering port
};

class OutsideHosts : public ReadingPage {
 protected:
  void SetUp() override {
    g_gate = &gate_;
    previous_ = Port_SetNameLookup(OutsideHostsHang);
    // A lookup waited for on the window's thread would hold it for longer
    // than the test waits for the text.
    previous_limit_ = Port_SetDnsWaitLimit(10 * 60 * 1000);
    ReadingPage::SetUp();
  }
  void TearDown() override {
    ReadingPage::TearDown();
    {
      std::lock_guard<std::mutex> lock(gate_.lock);
      gate_.open = true;
      gate_.opened.notify_all();
    }
    Port_SetDnsWaitLimit(previous_limit_);
    Port_SetNameLookup(previous_);
  }
  // Whether the screen shows dark (text) pixels inside the view rectangle.
  bool Drawn(const Rect& rect) {
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
        const POINT at = OnScreen(x, y);
        const COLORREF c = Drv_Pixel(at.x, at.y);
        if (GetRValue(c) < 0x80 && GetGValue(c) < 0x80 && GetBValue(c) < 0x80) return true;
      }
    return false;
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(gate_.lock);
    gate_.open = true;
    gate_.opened.notify_all();
  }
  ClosedGate gate_;
  PortNameLookup previous_ = nullptr;
  int32_t previous_limit_ = 0;
};

class ReadingUnreached : public OutsideHosts, public ::testing::WithParamInterface<UnreachedCase> {};

// A page whose blocking style sheet, head script and image without a size
// come from a host whose name lookup never answers, or from an address that
// never takes the connection: the page's text is laid out and drawn while
// those loads still try to reach their host (they would hold it until the
// lookup's or the connection's time-out, seconds later), and the lookups
// never hold the window's thread.
TEST_P(ReadingUnreached, TextIsShownWhileTheHostIsOutOfReach) {
  UnansweringServer unanswering;
  ASSERT_TRUE(unanswering.ok()) << "no loopback listener";
  char host[64];
  std::snprintf(host, sizeof host, GetParam().host, unanswering.port());
  const std::string outside = std::string("http://") + host;
  const std::string page = "<html><head><title>Unreached</title><link rel=stylesheet href='" +
                           outside + "/a.css'><script src='" + outside +
                           "/a.js'></script></head><body>"
                           "<p id=first>Text before the image.</p><img src='" +
                           outside + "/a.png'><p id=after>Text after the image.</p></body></html>";
  ASSERT_NO_FATAL_FAILURE(OpenMade("unreached.html", page));
  const std::string url = Url("unreached.html");
  Rect first, after;
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && url == Str_AtomText(shown) && NamedRect("first", &first) &&
           NamedRect("after", &after) && Drawn(first) && Drawn(after);
  })) << "the text waited for the unreachable host";
  // The outside loads have not ended: the text did not wait for their end.
  EXPECT_GT(View()->pending_loads, 0) << "the outside loads ended before the text was shown";
}

// A blocking sheet whose host's name is not found for a while: the page
// stops waiting for it and shows its text, and when the host is reached
// after all the sheet's rules restyle the text already shown.
TEST_F(OutsideHosts, ASheetThatComesLateRestylesTheShownText) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no scratch folder";
  files_.Write("late.css", "#first { color: #cc0000; font-size: 40px }\n");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
  const std::string sheet = "http://late.test:" + std::to_string(server_.port()) + "/late.css";
  const std::string page = "<html><head><title>Late</title><link rel=stylesheet href='" + sheet +
                           "'></head><body><p id=first>Text before.</p></body></html>";
  files_.Write("late.html", page);
  Listen();
  core_->RelayoutViews(0);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("late.html")).c_str())), 1);
  const std::string url = Url("late.html");
  Rect plain;
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && url == Str_AtomText(shown) && NamedRect("first", &plain) && Drawn(plain);
  })) << "the text waited for the sheet's host";
  ASSERT_GT(View()->pending_loads, 0) << "the sheet's load ended before the text was shown";

  OpenGate();
  auto red = [&](const Rect& rect) {
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
        const COLORREF c = Drv_Pixel(OnScreen(x, y).x, OnScreen(x, y).y);
        if (GetRValue(c) > 0x80 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60) return true;
      }
    return false;
  };
  ASSERT_TRUE(shelltest::RunUntil([&] { return View()->pending_loads == 0 && Idle(); }))
      << "the sheet did not come";
  Rect styled;
  EXPECT_TRUE(shelltest::RunUntil(
      [&] { return NamedRect("first", &styled) && red(styled) && !Drawn(styled) && Idle(); }))
      << "the text does not show in the sheet's colour";
  EXPECT_GT(styled.height, plain.height) << "the text does not show in the sheet's size";
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReadingUnreached,
                         ::testing::Values(UnreachedCase{"name_never_found", "outside.test"},
                                           UnreachedCase{"address_never_answers", "loop.test:%d"}),
                         [](const ::testing::TestParamInfo<UnreachedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
