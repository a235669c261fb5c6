// The engine's public queries and store entries on the whole program with
// pages from a loopback server: a frame's address, title, charset, source
// and security after a load; each cache emptied and the next load going
// to the network again; a named anchor found and scrolled to; the help
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/name_table.h"
#include "engine/focus_entries.h"
#include "engine/frame_entries.h"
#include "engine/host_setup.h"
#include "engine/input_translation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/restricted_vocabulary.h"
#include "engine/settings.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_entries.h"
#include "html/forms/form_page.h"
#include "net/http_auth.h"
#include "net/http_library.h"
#include "port/ui/input_panel.h"
#include "port/ui/page_view.h"
#include "shell/browser_app.h"
#include "shell/dialogs/common/platform.h"
#include "shell/tests/program_fixture.h"

namespace {

std::string Text(StrAtom atom) {
  return atom ? Str_AtomText(atom) : "";
}

class EngineApi : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void StartServer() {
    ASSERT_TRUE(files_.ok());
    log_ = files_.folder() + "/paths.log";
    const std::string script = files_.Write("logging_server.py", shelltest::kLoggingServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), log_, "{port}", "3600"}));
  }
  std::string Shown() const {
    StrAtom url = View() && View()->root ? Frm_GetDocumentUrl(View()->root) : nullptr;
    return Text(url);
  }
  bool Load(const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    shelltest::RunUntil([&] { return Idle() && Shown() == url; });
    shelltest::RunUntil([&] { return Idle(); });
    return Shown() == url;
  }
  // How many times the server was asked for the path.
  size_t Requests(const std::string& path) {
    const std::vector<std::string> lines = shelltest::FileLines(log_);
    return size_t(std::count(lines.begin(), lines.end(), path));
  }
  void Apply(std::initializer_list<std::pair<int32_t, int32_t>> values) {
    EngineSettings s;
    Eng_InitSettings(&s, 0);
    for (const auto& [index, value] : values) Eng_SetSettingInt(&s, index, value);
    Eng_ApplySettings(GetEngine(), &s, 0);
    Eng_FreeSettings(&s);
  }
  std::string log_;
};

TEST_F(EngineApi, AFramesAddressTitleCharsetAndSourceAfterAnHttpLoad) {
  Start();
  Listen();
  StartServer();
  struct Case {
    const char* file;
    const char* page;
    const char* title;
    int32_t charset;  // the page was read in
    int32_t stored;   // of the document's text as the engine keeps it
  };
  const Case cases[] = {
      {"utf8.html",
       "<html><head><meta charset='utf-8'><title>Plain \xc3\xa9t\xc3\xa9</title></head>"
       "<body><p>one</p></body></html>\n",
       "Plain \xc3\xa9t\xc3\xa9", CS_UTF8, CS_UTF8},
      {"koi8.html",
       "<html><head><meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>"
       "<title>Cyrillic</title></head><body><p>\xf0\xd2\xc9\xd7\xc5\xd4</p></body></html>\n",
       "Cyrillic", CS_KOI8_R, CS_UTF8},
  };
  EngineInstance* e = GetEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    files_.Write(c.file, c.page);
    const std::string url = Url(c.file);
    ASSERT_TRUE(Load(url));

    StrAtom shown = Eng_GetViewUrl(View());
    EXPECT_EQ(Text(shown), url);
    if (shown) Str_AtomRelease(shown);
    int32_t fragment_charset = 0;
    StrAtom top = Eng_GetViewTopUrl(View(), &fragment_charset);
    EXPECT_EQ(Text(top), url);
    if (top) Str_AtomRelease(top);

    StrBuf title = Eng_GetViewTitle(View());
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(Str_BufEqualsCStr(title, c.title));
    Mem_FreeBuffer(title);

    EXPECT_EQ(Eng_GetFrameCharset(Top()), c.charset);
    EXPECT_EQ(Eng_GetFrameCharsetMode1(Top()), c.stored);
    EXPECT_EQ(Eng_GetFrameLoadContext(Top()), Top()->document_load);

    const int32_t length = Eng_GetFrameSource(View(), nullptr, nullptr);
    ASSERT_EQ(length, int32_t(std::string(c.page).size()));
    std::string source(size_t(length), '\0');
    EXPECT_EQ(Eng_GetFrameSource(View(), Top(), source.data()), length);
    EXPECT_EQ(source, c.page);

    EXPECT_EQ(Eng_IsViewSecure(View()), 0);
    EXPECT_EQ(Eng_IsFrameSecure(Top()), 0);
    EXPECT_EQ(Eng_GetFrameSecurity(Top()), 0);
  }
  // Missing views and frames answer nothing.
  EXPECT_EQ(Eng_GetViewUrl(nullptr), nullptr);
  EXPECT_EQ(Eng_GetViewTitle(nullptr), nullptr);
  EXPECT_EQ(Eng_GetFrameSource(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Eng_GetFrameCharset(nullptr), -1);
  EXPECT_EQ(Eng_IsViewSecure(nullptr), 0);
  (void)e;
}

TEST_F(EngineApi, EachClearedCacheSendsTheNextLoadToTheNetwork) {
  Start();
  Listen();
  StartServer();
  EngineInstance* e = GetEngine();
  struct Case {
    const char* name;
    bool memory;              // the memory part holds the page, else the file part
    void (*clear)(EngineInstance*);
  };
  const Case cases[] = {
      {"memory", true, Eng_ClearMemoryCache},
      {"file", false, Eng_ClearDiskCache},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t on = 1 << 20;
    Apply({{ENG_SET_CACHE_LIMIT_1, c.memory ? 50 : 0},
           {ENG_SET_CACHE_LIMIT_2, c.memory ? on : 0},
           {ENG_SET_CACHE_LIMIT_3, c.memory ? on : 0},
           {ENG_SET_CACHE_LIMIT_4, c.memory ? 0 : 50},
           {ENG_SET_CACHE_LIMIT_5, c.memory ? 0 : on},
           {ENG_SET_CACHE_LIMIT_6, c.memory ? 0 : on}});
    int32_t limits[5] = {-1, -1, -1, -1, -1};
    ASSERT_EQ(Eng_GetCacheLimits(e, &limits[0], &limits[1], &limits[2], &limits[3], &limits[4]), 1);
    EXPECT_EQ(limits[0], c.memory ? on : 0);
    EXPECT_EQ(limits[2], c.memory ? 0 : on);

    // Two pages in turn: the second visit of the first comes from the cache.
    const std::string page = "cached" + std::to_string(n++) + ".html";
    files_.Write(page, "<html><body><p>kept</p></body></html>\n");
    files_.Write("other.html", "<html><body><p>other</p></body></html>\n");
    ASSERT_TRUE(Load(Url(page)));
    ASSERT_TRUE(Load(Url("other.html")));
    ASSERT_TRUE(Load(Url(page)));
    EXPECT_EQ(Requests("/" + page), 1u);
    int32_t usage[5] = {};
    ASSERT_EQ(Eng_GetCacheUsage(e, &usage[0], &usage[1], &usage[2], &usage[3], &usage[4]), 1);
    EXPECT_GT(c.memory ? usage[1] : usage[3], 0);

    // Emptied while another page shows, the next visit asks the server
    // again.
    ASSERT_TRUE(Load(Url("other.html")));
    c.clear(e);
    ASSERT_EQ(Eng_GetCacheUsage(e, &usage[0], &usage[1], &usage[2], &usage[3], &usage[4]), 1);
    EXPECT_EQ(c.memory ? usage[1] : usage[3], 0);
    ASSERT_TRUE(Load(Url(page)));
    EXPECT_EQ(Requests("/" + page), 2u);
  }
}

TEST_F(EngineApi, StoredCredentialsAreFoundUntilCleared) {
  Start();
  EngineInstance* e = GetEngine();
  const char* url = "http://127.0.0.1:1/private/page.html";
  StrAtom atom = Str_AtomFromCStr(url);
  ASSERT_NE(Http_AddCredentials(&e->http_handler.library, atom, 0, AUTH_BASIC, "ann", "s3cret",
                                "vault", "", 1, 1),
            nullptr);
  Str_AtomRelease(atom);
  StrBuf user = nullptr, password = nullptr;
  int32_t keep = 0;
  ASSERT_EQ(Eng_FindCredentials(e, url, "vault", &user, &password, &keep), 1);
  EXPECT_TRUE(Str_BufEqualsCStr(user, "ann"));
  EXPECT_TRUE(Str_BufEqualsCStr(password, "s3cret"));
  EXPECT_EQ(keep, 1);
  Mem_FreeBuffer(user);
  Mem_FreeBuffer(password);

  Eng_ClearCredentials(e);
  EXPECT_EQ(Eng_FindCredentials(e, url, "vault", &user, &password, &keep), 0);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(password, nullptr);
}

TEST_F(EngineApi, ANamedAnchorIsFoundAndScrolledTo) {
  Start();
  Listen();
  StartServer();
  std::string page = "<html><body style='margin:0'><p>top</p>";
  for (int i = 0; i < 60; ++i) page += "<p>line " + std::to_string(i) + "</p>";
  page += "<p><a name='far'>far</a></p><p id='end'>end</p></body></html>\n";
  files_.Write("long.html", page);
  files_.Write("else.html", "<html><body>else</body></html>\n");
  const std::string url = Url("long.html");
  ASSERT_TRUE(Load(url));

  intptr_t node = 0;
  EXPECT_EQ(Eng_FindNamedAnchor(View(), "far", &node), 1);
  EXPECT_NE(node, 0);
  EXPECT_EQ(Eng_FindNamedAnchor(View(), "nowhere", &node), 0);
  EXPECT_EQ(node, 0);

  Viewport* viewport = Frm_GetViewport(Top());
  ASSERT_EQ(viewport->scroll_y, 0);
  struct Case {
    std::string target;
    int done;
    bool moved;
  };
  const Case cases[] = {
      {Url("else.html#far"), 0, false},  // another document
      {url + "#far", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    StrAtom target = Str_AtomFromCStr(c.target.c_str());
    EXPECT_EQ(Eng_FrameUrlMatchesFragmentTarget(View(), target), c.done);
    EXPECT_EQ(Eng_ScrollToFragment(GetEngine(), View(), target, 0), c.done);
    Str_AtomRelease(target);
    Drv_RunUntilIdle();
    EXPECT_EQ(viewport->scroll_y > 0, c.moved);
  }
  int32_t charset = 0;
  StrAtom full = Eng_GetViewTopUrl(View(), &charset);
  EXPECT_EQ(Text(full), url + "#far");
  if (full) Str_AtomRelease(full);
}

// The help command, sent to the main window, opens the help start page of
// the install folder with the input panel down.
TEST_F(EngineApi, TheHelpCommandOpensTheInstalledHelpPage) {
  Start();
  const std::u16string install = static_cast<const char16_t*>(Shell_GetInstallDir());
  for (size_t at = install.find(u'\\', 1);; at = install.find(u'\\', at + 1)) {
    CreateDirectoryW(install.substr(0, at).c_str());  // may be there already
    if (at == std::u16string::npos) break;
  }
  CreateDirectoryW((install + u"\\Help").c_str());
  WriteDeviceFile((install + u"\\Help\\qz3_main.htm").c_str(),
                  "<html><head><title>Larkspan Help</title></head><body>help</body></html>\n");
  Port_ForceInputPanel(1);
  int32_t panel = 0;
  ASSERT_EQ(Port_GetInputPanelHeight(&panel), 1);
  frame_->SendMessage(WM_COMMAND, ID_HELP_CONTENTS, 0);
  EXPECT_EQ(Port_GetInputPanelHeight(&panel), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrBuf title = Idle() ? Eng_GetViewTitle(View()) : nullptr;
    const bool shown = title != nullptr && Str_BufEqualsCStr(title, "Larkspan Help");
    if (title) Mem_FreeBuffer(title);
    return shown;
  }));
  const std::string url = Shown();
  EXPECT_EQ(url.substr(0, 8), "file:///");
  EXPECT_EQ(url.substr(url.size() - 18), "/Help/qz3_main.htm");
}

// The focus entries on a real page: a link focused by its record, the
// focus described, the scroll that brings an entry into view, the focused
// link and an access key activated, the active frame moved to a frame of a
// frameset and back, and a progress record reset.
TEST_F(EngineApi, TheFocusEntriesMoveDescribeAndActivateTheFocus) {
  Start();
  Listen();
  StartServer();
  const std::string links =
      "<html><body><p><a id='one' href='one.html'>One</a> "
      "<a id='two' accesskey='k' href='two.html'>Two</a></p></body></html>\n";
  files_.Write("links.html", links);
  files_.Write("one.html", "<html><body>one</body></html>\n");
  files_.Write("two.html", "<html><body>two</body></html>\n");
  ASSERT_TRUE(Load(Url("links.html")));

  intptr_t node = 0;
  ASSERT_EQ(Eng_FindNamedAnchor(View(), "one", &node), 1);
  const CellRef record = Page_ElementPageRecord(&Top()->viewport.tree, CellRef(node));
  ASSERT_NE(record, 0u);
  Eng_SetFocusNode(Top(), intptr_t(record), 0, 0, FOCUS_SCROLL);
  EXPECT_EQ(View()->focus_frame, Top());
  EXPECT_EQ(Top()->focused_record, intptr_t(record));
  FocusInfo info;
  Eng_GetFocusInfo(View(), &info, 0, 0);
  EXPECT_EQ(info.frame, Top());
  EXPECT_EQ(info.current, int32_t(record));
  Eng_GetFocusInfoAt(View(), &info, 0, 0, 0);
  EXPECT_EQ(info.current, int32_t(record));

  EXPECT_EQ(Eng_GetMapFocusSetting(&info), 0);
  Apply({{ENG_SET_IMAGE_MAP_FOCUS, 1}});
  EXPECT_EQ(Eng_GetMapFocusSetting(&info), 1);
  Apply({{ENG_SET_IMAGE_MAP_FOCUS, 0}});

  // The scroll that brings the current entry's rectangle into the client
  // area; the near edge wins for a rectangle larger than the area.
  const int32_t w = Top()->viewport.client_width, h = Top()->viewport.client_height;
  ASSERT_GT(h, 40);
  struct Rects {
    Rect rect;
    int32_t dx, dy;
  };
  const Rects rects[] = {
      {{10, 10, 20, 10}, 0, 0},          {{10, h + 20, 20, 10}, 0, 30},
      {{-15, 5, 20, 10}, -15, 0},        {{w - 5, -8, 20, 10}, 15, -8},
      {{30, 20, w, h + 100}, 30, 20},
  };
  for (const Rects& r : rects) {
    info.current_rect = r.rect;
    int32_t dx = 7, dy = 7;
    EXPECT_EQ(Eng_FocusScrollDelta(&info, ENG_FOCUS_ENTRY_CURRENT, &dx, &dy), 1);
    EXPECT_EQ(dx, r.dx);
    EXPECT_EQ(dy, r.dy);
  }
  int32_t dx = 7, dy = 7;
  EXPECT_EQ(Eng_FocusScrollDelta(&info, 1, &dx, &dy), 0);  // no candidate above
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(Eng_FocusScrollDelta(&info, ENG_FOCUS_ENTRY_COUNT, &dx, &dy), 0);

  // The focused link activated follows it.
  ASSERT_EQ(Eng_ActivateFocused(Top(), 0), 1);
  shelltest::RunUntil([&] { return Idle() && Shown() == Url("one.html"); });
  EXPECT_EQ(Shown(), Url("one.html"));
  EXPECT_EQ(Eng_ActivateFocused(Top(), 0), 0);  // nothing focused on the new page
  // An access key activates its link.
  ASSERT_TRUE(Load(Url("links.html")));
  EXPECT_EQ(Eng_ActivateShortcutKey(Top(), 'x', 0, 0), 0);
  EXPECT_EQ(Eng_ActivateShortcutKey(Top(), 'k', 0, 0), 1);
  shelltest::RunUntil([&] { return Idle() && Shown() == Url("two.html"); });
  EXPECT_EQ(Shown(), Url("two.html"));

  // The active frame of a frameset: a frame, then none.
  files_.Write("frames.html",
               "<html><frameset cols='50%,50%'><frame name='left' src='one.html'>"
               "<frame name='right' src='two.html'></frameset></html>\n");
  ASSERT_TRUE(Load(Url("frames.html")));
  ASSERT_TRUE(RunUntil([&] {
    FrameRecord* first = Top()->first_child;
    return first != nullptr && first->next_sibling != nullptr && Idle();
  }));
  FrameRecord* left = Top()->first_child;
  EXPECT_EQ(Eng_SetActiveFrame(Top(), nullptr), View()->active_frame != nullptr ? 1 : 0);
  ASSERT_NE(left->drawing_target, nullptr);
  const HWND cell = left->drawing_target->window;
  RECT in_frameset = {};
  GetWindowRect(cell, &in_frameset);
  ASSERT_GT(in_frameset.right - in_frameset.left, 0);
  EXPECT_EQ(Eng_SetActiveFrame(Top(), left), 1);
  EXPECT_EQ(View()->active_frame, left);
  EXPECT_EQ(Eng_SetActiveFrame(Top(), left), 0);  // no change
  EXPECT_EQ(Eng_SetActiveFrame(Top(), nullptr), 1);
  EXPECT_EQ(View()->active_frame, nullptr);
  // Left again, the frame's window is its frameset cell once more.
  RECT back = {};
  GetWindowRect(cell, &back);
  EXPECT_EQ(back.right - back.left, in_frameset.right - in_frameset.left);
  EXPECT_EQ(back.bottom - back.top, in_frameset.bottom - in_frameset.top);
  EXPECT_EQ(Eng_SetActiveFrame(Top(), nullptr), 0);
  EXPECT_EQ(Eng_SetActiveFrame(nullptr, left), 0);

  // A progress record reset reads finished, with or without a view.
  for (EngineView* view : {static_cast<EngineView*>(nullptr), View()}) {
    ViewProgress progress{};
    progress.percent = 40;
    progress.known_count = 3;
    Eng_ResetProgress(view, &progress);
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(progress.flags, uint32_t(PROGRESS_IDLE));
  }
  Eng_ResetProgress(View(), nullptr);
  EXPECT_EQ(Eng_SetFocusNode(nullptr, 1, 0, 0, 0), 0);
  EXPECT_EQ(Eng_ActivateShortcutKey(nullptr, 'k', 0, 0), 0);
}

// A marquee's content travels inside its border, its paddings with it: the
// dark content shows in the room its left padding takes, never over the
// border, as it scrolls out to the left.
TEST_F(EngineApi, AMarqueesContentTravelsInsideItsBorderWithItsPaddings) {
  const shelltest::EngineOnTestClock clock;
  Start();
  Listen();
  StartServer();
  files_.Write("padded.html",
               "<html><body style='margin:0'><marquee scrollamount='20' scrolldelay='100' "
               "style='width:200px; border-left: 20px solid #0000ff; padding: 0 30px'>"
               "<span style='background:#000;color:#000'>MMMM</span></marquee></body></html>\n");
  ASSERT_TRUE(Load(Url("padded.html")));
  // Dark pixels of the screen's top rows by column band: [0, 20) the
  // border, [20, 50) the room of the left padding.
  int on_border = 0, in_padding = 0;
  for (int shot = 0; shot < 24; ++shot) {
    for (int32_t y = 0; y < 60; y += 2) {
      for (int32_t x = 0; x < 50; ++x) {
        if (Drv_Pixel(x, y) != RGB(0, 0, 0)) continue;
        (x < 20 ? on_border : in_padding)++;
      }
    }
    Drv_Advance(125);
  }
  EXPECT_EQ(on_border, 0);
  EXPECT_GT(in_padding, 0);
}

// Marquees and blinking text move on the running program's screen: the
// page's timers fire with the test clock and what they change is painted.
TEST_F(EngineApi, MarqueesAndBlinkingTextChangeTheScreenBetweenTicks) {
  const shelltest::EngineOnTestClock clock;
  Start();
  Listen();
  StartServer();
  const char* dark = "<span style='background:#000;color:#000'>MMMM</span>";
  files_.Write("marquee.html", std::string("<html><body style='margin:0'>"
                                           "<marquee scrollamount='20' scrolldelay='100' "
                                           "style='width:200px'>") +
                                   dark + "</marquee></body></html>\n");
  // Blinking hides the text (its glyphs), not the boxes' backgrounds.
  files_.Write("blink.html",
               "<html><body style='margin:0'><blink style='font-size:40px;color:#000'>"
               "MMMM</blink></body></html>\n");
  // The dark pixels of the screen's top part, every second one.
  auto screen = [] {
    std::string shot;
    for (int32_t y = 0; y < 160; y += 2)
      for (int32_t x = 0; x < 240; x += 2) shot += Drv_Pixel(x, y) == RGB(0, 0, 0) ? '#' : '.';
    return shot;
  };
  auto shots = [&] {
    std::vector<std::string> taken;
    for (int i = 0; i < 12; ++i) {
      taken.push_back(screen());
      Drv_Advance(250);
    }
    return taken;
  };
  // A marquee as wide as the page whose content is wider than the screen:
  // the content waiting outside the marquee and travelling through it
  // widens nothing, so the page has no horizontal scroll bar.
  std::string wide = "<html><body style='margin:0'><marquee scrollamount='20'>";
  for (int i = 0; i < 6; ++i) wide += dark;
  files_.Write("wide.html", wide + "</marquee></body></html>\n");
  ASSERT_TRUE(Load(Url("wide.html")));
  auto narrow = [&] {
    const Viewport& vp = View()->root->viewport;
    EXPECT_LE(vp.document_width, Page_ViewportWidth(&vp));
    EXPECT_EQ(vp.flags & VIEWPORT_HBAR, 0u);
  };
  narrow();
  Drv_Advance(1000);
  narrow();

  ASSERT_TRUE(Load(Url("marquee.html")));
  // The marquee element's page record holds one reference to its marquee,
  // and keeps one while the marquee moves.
  auto references = [&] {
    PageObject* page = &Top()->page;
    int n = 0;
    for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r != 0;
         r = Coll_TreeLinks(&page->store, r)->next) {
      for (CellRef c = Coll_TreeLinks(&page->store, r)->first_child; c != 0;
           c = Coll_TreeLinks(&page->store, c)->next) {
        const PageNodeRecord* node = Page_NodeRecordAt(page, c);
        n += node->kind == PNR_MARQUEE && node->value != 0;
      }
    }
    return n;
  };
  EXPECT_EQ(references(), 1);
  const std::vector<std::string> marquee = shots();
  EXPECT_EQ(references(), 1);
  // The marquee's dark content is shown in many places as it travels.
  const std::set<std::string> places(marquee.begin(), marquee.end());
  EXPECT_GE(places.size(), 8u);
  EXPECT_TRUE(std::any_of(marquee.begin(), marquee.end(),
                          [](const std::string& m) { return m.find('#') != std::string::npos; }));

  ASSERT_TRUE(Load(Url("blink.html")));
  const std::vector<std::string> blink = shots();
  // The blinking text is dark at some ticks and gone at others.
  int shown = 0;
  for (const std::string& b : blink) shown += b.find('#') != std::string::npos;
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, int(blink.size()));
}

}  // namespace

namespace {

// Reaches a form's controls through the form entries and asks whether the
// view's forms changed; resets them.
TEST_F(EngineApi, TheFormEntriesSetReadCheckAndResetControls) {
  Start();
  Listen();
  StartServer();
  files_.Write("form.html",
               "<html><body><form><input name='q' value='init'>"
               "<input type='checkbox' name='c'></form>"
               "<form><input name='r' value='second'></form></body></html>\n");
  ASSERT_TRUE(Load(Url("form.html")));
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  auto text = [&](const char* name) {
    StrBuf out = nullptr;
    if (Eng_FormEntry2(Top(), intptr_t(name), ENG_FORM_BY_NAME, &out) != 1 || !out) return std::string("-");
    std::string s(static_cast<const char*>(Mem_LockBuffer(out)), size_t(Str_BufLength(out)));
    Mem_UnlockBuffer(out);
    Mem_FreeBuffer(out);
    return s;
  };
  auto checked = [&] {
    int on = -1;
    Form_GetChecked(store, Form_FindByName(store, "c"), &on, FORM_SET_CURRENT);
    return on;
  };
  EXPECT_EQ(text("q"), "init");
  EXPECT_EQ(Eng_FormsChanged(View()), 0);
  EXPECT_EQ(Eng_FormEntry1(Top(), intptr_t("q"), ENG_FORM_BY_NAME, "typed", 5), 1);
  EXPECT_EQ(text("q"), "typed");
  const CellRef r = Form_FindByName(store, "r");
  EXPECT_EQ(Eng_FormEntry1(Top(), intptr_t(r), ENG_FORM_BY_RECORD, "by record", 9), 1);
  EXPECT_EQ(text("r"), "by record");
  EXPECT_EQ(Eng_FormEntry3(Top(), intptr_t("c"), ENG_FORM_BY_NAME, 1), 1);
  EXPECT_EQ(checked(), 1);
  // A text field neither checks nor selects.
  EXPECT_EQ(Eng_FormEntry3(Top(), intptr_t("q"), ENG_FORM_BY_NAME, 1), 0);
  EXPECT_EQ(Eng_FormEntry4(Top(), intptr_t("r"), ENG_FORM_BY_NAME), 1);
  EXPECT_EQ(text("r"), "second");
  // Both forms go back to their first values.
  EXPECT_EQ(Eng_ResetForms(Top()), 1);
  EXPECT_EQ(text("q"), "init");
  EXPECT_EQ(checked(), 0);

  // The focused field typed into: the view's forms changed.
  const CellRef q = Form_FindByName(store, "q");
  const CellRef element = Form_ElementOfControl(store, q);
  ASSERT_NE(element, 0u);
  const CellRef record = Page_ElementPageRecord(&Top()->viewport.tree, element);
  ASSERT_NE(record, 0u);
  Eng_SetFocusNode(Top(), intptr_t(record), 0, 0, FOCUS_SCROLL);
  ASSERT_EQ(Eng_FormEntry1(Top(), intptr_t(q), ENG_FORM_BY_RECORD, "new", 3), 1);
  EXPECT_EQ(Eng_FormsChanged(View()), 1);

  // Missing or unknown controls, frames and views.
  struct Missing {
    FrameRecord* frame;
    intptr_t which;
    int32_t mode;
  } missing[] = {{Top(), intptr_t("nobody"), ENG_FORM_BY_NAME},
                 {Top(), 0, ENG_FORM_BY_RECORD},
                 {Top(), intptr_t("q"), 7},
                 {nullptr, intptr_t("q"), ENG_FORM_BY_NAME}};
  for (const Missing& m : missing) {
    StrBuf out = nullptr;
    EXPECT_EQ(Eng_FormEntry1(m.frame, m.which, m.mode, "x", 1), 0);
    EXPECT_EQ(Eng_FormEntry2(m.frame, m.which, m.mode, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Eng_FormEntry3(m.frame, m.which, m.mode, 1), 0);
    EXPECT_EQ(Eng_FormEntry4(m.frame, m.which, m.mode), 0);
  }
  EXPECT_EQ(Eng_ResetForms(nullptr), 0);
  EXPECT_EQ(Eng_FormsChanged(nullptr), 0);
}

// A content processor for the entries: takes everything, or fails with -3.
struct TestProcessor {
  int32_t fail = 0;
  std::string fed;
  std::string checked;
  int freed = 0;
};
ContentProcessorFactory ProcessorOf(TestProcessor* p) {
  ContentProcessorFactory f = {};
  f.context = p;
  f.create = [](void*, FrameRecord*, int32_t, int32_t*) { return intptr_t(1); };
  f.destroy = [](void*, intptr_t) {};
  f.check = [](void* c, intptr_t, StrAtom url, int32_t) {
    auto* p = static_cast<TestProcessor*>(c);
    p->checked = Str_AtomText(url);
    return p->fail != 0 ? p->fail : int32_t(1);
  };
  f.feed = [](void* c, intptr_t, const void* bytes, int32_t length, int32_t, int32_t) {
    auto* p = static_cast<TestProcessor*>(c);
    p->fed.assign(static_cast<const char*>(bytes), size_t(length));
    return p->fail;
  };
  f.take_result = [](void*, intptr_t, intptr_t* out) {
    *out = 77;
    return int32_t(0);
  };
  f.free_result = [](void* c, intptr_t) { static_cast<TestProcessor*>(c)->freed++; };
  return f;
}

TEST_F(EngineApi, ThePageEntriesCountLoadsRedrawImagesFocusAndProcessContent) {
  Start();
  Listen();
  StartServer();
  files_.Write("pic.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  files_.Write("images.html",
               "<html><body><a href='x.html'>x</a><img src='pic.gif'></body></html>\n");
  ASSERT_TRUE(Load(Url("images.html")));
  EXPECT_EQ(Eng_CountFrameLoadRecords(Top()), 1);  // the image
  EXPECT_EQ(Eng_RedrawFrameImages(Top()), 1);
  EXPECT_EQ(Eng_CountFrameLoadRecords(nullptr), 0);
  EXPECT_EQ(Eng_RedrawFrameImages(nullptr), 0);

  // Focus mode: the focused item is answered only while it is on.
  EXPECT_EQ(Eng_GetFocusItemValue(Top()), 0);
  ASSERT_EQ(Eng_SetFrameFocusMode(Top(), 1), 1);
  EXPECT_EQ(Eng_GetFocusItemValue(Top()), Top()->focused_record);
  ASSERT_EQ(Eng_SetFrameFocusMode(Top(), 0), 1);
  EXPECT_EQ(Eng_GetFocusItemValue(Top()), 0);
  EXPECT_EQ(Eng_SetFrameFocusMode(nullptr, 1), 0);

  // A load group needs a view and a group.
  EXPECT_EQ(Eng_SetLoadGroupStart(View(), nullptr), 0);
  EXPECT_EQ(Eng_SetViewStartLoad(nullptr, nullptr), 0);

  // Without a processor nothing is processed.
  intptr_t result = 0;
  int32_t count = -1;
  EXPECT_EQ(Eng_ProcessContent(GetEngine(), "abc", 3, 0, CS_UTF8, &result, &count), 0);
  EXPECT_EQ(Eng_ProcessUrl(GetEngine(), "http://a/", 9, CS_UTF8, &result), 0);
  TestProcessor p;
  const ContentProcessorFactory factory = ProcessorOf(&p);
  Eng_SetContentProcessor(GetEngine(), &factory);
  EXPECT_EQ(Eng_ProcessContent(GetEngine(), "abc", 3, 0, CS_UTF8, &result, &count), 1);
  EXPECT_EQ(p.fed, "abc");
  EXPECT_EQ(result, 77);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Eng_ProcessUrl(GetEngine(), "http://a/", 9, CS_UTF8, nullptr), 1);
  EXPECT_EQ(p.checked, "http://a/");
  EXPECT_EQ(p.freed, 1);  // nobody took the result
  p.fail = -3;
  EXPECT_EQ(Eng_ProcessContent(GetEngine(), "abc", 3, 0, CS_UTF8, &result, &count), -3);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Eng_ProcessUrl(GetEngine(), "http://a/", 9, CS_UTF8, &result), -3);
  Eng_SetContentProcessor(GetEngine(), nullptr);
  shelltest::RunUntil([&] { return Idle(); });
}

// The restricted vocabulary admits its listed kinds of the HTML tables
// and nothing else; the engine registers its two bindings.
TEST(RestrictedVocabulary, OnlyTheListedElementsAndAttributesAreKnown) {
  NamespaceBinding html;
  Doc_InitHtmlBinding(&html, DOC_NS_HTML);
  NamespaceBinding restricted, restricted_xhtml;
  Eng_InitRestrictedBinding(&restricted, DOC_NS_RESTRICTED_HTML);
  Eng_InitRestrictedBinding1(&restricted_xhtml, DOC_NS_RESTRICTED_XHTML);
  EXPECT_EQ(restricted.namespaceTest, nullptr);
  EXPECT_NE(restricted_xhtml.namespaceTest, nullptr);
  struct Case {
    const char* name;
    bool element;
    bool admitted;
  } cases[] = {{"div", true, true},      {"FORM", true, true},  {"input", true, true},
               {"table", true, false},   {"applet", true, false}, {"href", false, true},
               {"accept-charset", false, true}, {"onclick", false, false},
               {"style", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const intptr_t length = intptr_t(std::strlen(c.name));
    const void* record = c.element ? html.elementLookup(c.name, length)
                                   : html.attrLookup(0, 0, c.name, length);
    ASSERT_NE(record, nullptr);
    const intptr_t id = static_cast<const NameRecord*>(record)->id;
    const void* want = c.admitted ? record : nullptr;
    for (const NamespaceBinding* b : {&restricted, &restricted_xhtml}) {
      EXPECT_EQ(c.element ? b->elementLookup(c.name, length) : b->attrLookup(0, 0, c.name, length),
                want);
    }
    EXPECT_EQ(c.element ? Eng_RestrictedElementInfo(nullptr, id)
                        : Eng_RestrictedAttrInfo(nullptr, 0, 0, id),
              want);
  }
  EXPECT_EQ(Eng_RestrictedElementInfo(nullptr, -1), nullptr);
  VocabularyRegistry registry;
  Doc_InitVocabRegistry(&registry);
  ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry), 1);
  ASSERT_EQ(Eng_RegisterRestrictedBindings(&registry), 1);
  int found = 0;
  for (const NamespaceBinding& b : registry.bindings)
    found += b.namespaceId == DOC_NS_RESTRICTED_HTML || b.namespaceId == DOC_NS_RESTRICTED_XHTML;
  EXPECT_EQ(found, 2);
}

}  // namespace
