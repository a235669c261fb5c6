// A newcomer's first start end to end, on a fresh device root and the
// headless 480x640 screen: a page of the host's own folder named on the
// command line ("Larkspan33 ./fixture.html") opens through the storage card
// and reaches the screen (golden shell/tests/golden/first_start_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites it) without a question when the install step
// has built the glyph-width caches; without them the reboot question comes,
// OK ends the program as a close does, and the start that follows shows the
// same page with the caches present and asks nothing. The other forms of the
// line at a start: "-m" shows a saved page of the card, or says it cannot
// open it and keeps an empty window; a line of nothing but blanks opens an
// empty window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/system.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "port/ui/font_slots.h"
#include "shell/command_line.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

// Pixels that may differ (anti-aliased glyph edges).
constexpr int32_t kTextPixels = 400;

const char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>Fixture</title>\n"
    "<link rel=stylesheet href=fixture.css></head><body>\n"
    "<h1>A local page</h1>\n"
    "<p class=note>Opened from the host's folder through the storage card.</p>\n"
    "<div class=box>its sheet came from the same folder</div>\n"
    "</body></html>\n";
const char kSheet[] =
    "body { background: #eef4ff; margin: 10px }\n"
    "h1 { color: #204080 }\n"
    ".note { background: #ffeeaa; padding: 4px }\n"
    ".box { border: 3px solid #aa2222; width: 220px; height: 60px; background: #ffffff }\n";

class FirstStart : public Program {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    Program::SetUp();
    char pattern[] = "/tmp/larkspan-card-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    card_ = pattern;
    std::ofstream(card_ + "/fixture.html") << kPage;
    std::ofstream(card_ + "/fixture.css") << kSheet;
    // As the program's start does: the card is the folder it starts in.
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    home_ = here;
    std::free(here);
    ASSERT_EQ(chdir(card_.c_str()), 0);
    ASSERT_EQ(Dev_SetStorageCardFolder(card_), 1);
    CString url;
    ASSERT_EQ(Shell_HostPathToFileUrl("./fixture.html", &url), 1);
    line_ = std::u16string(url.GetString());
  }
  void TearDown() override {
    Program::TearDown();
    Dev_SetRebootHandler(nullptr, nullptr);
    Dev_SetStorageCardFolder("");
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    std::filesystem::remove_all(card_);
  }

  // Starts the program with the command line as main() makes it.
  void StartWith(const std::u16string& line) {
    started_ = Shell_StartProgram(app_.get(), line.c_str()) == 1;
    ASSERT_TRUE(started_);
    main_window_ = app_->m_pMainWnd ? app_->m_pMainWnd->m_hWnd : nullptr;
    Drv_RunUntilIdle();
  }
  // Runs until the command line's page is built, loaded and painted.
  bool PageShown() {
    frame_ = Shell_GetMainFrame();
    if (!frame_ || !frame_->GetActiveView()) return false;
    EngineView* v = frame_->GetActiveView();
    const std::string url = Dev_Utf16ToUtf8(line_);
    return shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(v->root);
          return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(v->root) &&
                 (v->root->flags & FRAME_FINISHED) && v->pending_loads == 0 &&
                 Eng_GetMessageCount(GetEngine()) == 0;
        },
        20);
  }
  void ExpectPageOnScreen() {
    frame_->ShowLocationBar(FALSE);  // the bar would show the card's address
    RepaintAll();
    golden::ExpectScreenMatches("shell/tests/golden", "first_start_480x640", kTextPixels);
  }

  // Ends the running program and starts it afresh with the line.
  void RestartWith(const std::u16string& line) {
    if (started_) Shell_EndProgram(app_.get());
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
    StartWith(line);
    frame_ = Shell_GetMainFrame();
  }
  // The address the first window shows once nothing is left to do in it
  // ("" for an empty window); "?" when there is no window or it stays busy.
  std::string SettledAddress() {
    EngineView* v = frame_ ? frame_->GetActiveView() : nullptr;
    if (!v) return "?";
    const bool settled = shelltest::RunUntil(
        [&] {
          return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0 &&
                 (!Frm_GetDocumentUrl(v->root) ||
                  (Html_FrameDocumentBuilt(v->root) && (v->root->flags & FRAME_FINISHED)));
        },
        20);
    if (!settled) return "?";
    StrAtom shown = Frm_GetDocumentUrl(v->root);
    return shown ? Str_AtomText(shown) : "";
  }

  HWND main_window_ = nullptr;
  std::string card_, home_;
  std::u16string line_;
};

TEST_F(FirstStart, ALocalFileOpensThroughTheCardWithoutAQuestion) {
  EXPECT_EQ(line_, u"file:///Storage%20Card/fixture.html");
  // The install step, then the newcomer's first start.
  EXPECT_GT(Shell_BuildFontCaches(), 0);
  StartWith(line_);
  ASSERT_TRUE(PageShown());
  ExpectPageOnScreen();
  EXPECT_TRUE(Drv_Prompts().empty()) << Dev_Utf16ToUtf8(Drv_Prompts()[0].text);
}

TEST_F(FirstStart, OkOnTheRebootQuestionStartsAgainOnThePage) {
  ASSERT_EQ(Port_CountGlyphCacheFiles(), 0);
  Shell_RestartOnReboot();
  Drv_AnswerPrompts({IDOK});
  StartWith(line_);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].text, u"You must reboot this PocketPC.\nReboot now?");
  // The reboot closed the main window as a close does; the run is over.
  EXPECT_EQ(Shell_RestartRequested(), 1);
  ASSERT_NE(main_window_, nullptr);
  EXPECT_FALSE(IsWindow(main_window_));
  Shell_EndProgram(app_.get());
  started_ = false;
  EXPECT_GT(Port_CountGlyphCacheFiles(), 0);

  // The start that follows: same command line, the caches there, no question.
  app_.reset();
  Shell_PrepareProgram();
  app_ = std::make_unique<CBrowserApp>();
  Shell_RestartOnReboot();
  StartWith(line_);
  ASSERT_TRUE(PageShown());
  EXPECT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Shell_RestartRequested(), 0);
  ExpectPageOnScreen();
}

// "-m" opens the saved page it names in the first window; one that cannot
// be opened is told once and leaves the window empty. A line of nothing but
// blanks is not an empty line: the window stays empty, no start page.
TEST_F(FirstStart, SavedPagesAndBlankLinesAtAStart) {
  std::ofstream(card_ + "/saved.mht", std::ios::binary)
      << "Mime-Version: 1.0\r\nContent-Type: text/html\r\n"
         "Content-Location: http://saved.test/page.html\r\n\r\n"
         "<html><body><p>Saved for later</p></body></html>\r\n";
  EXPECT_GT(Shell_BuildFontCaches(), 0);  // no reboot question in between
  struct Case {
    const char16_t* line;
    const char* address;  // what the first window shows
    const char16_t* told;  // the one message, or null
  } cases[] = {
      {u"-m \\Storage Card\\saved.mht", "http://saved.test/page.html", nullptr},
      {u"-m\"\\Storage Card\\saved.mht\"", "http://saved.test/page.html", nullptr},
      {u"-m \\Storage Card\\missing.mht", "", u"Cannot open file."},
      {u"   ", "", nullptr},
      {u" ", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.line));
    const size_t prompts = Drv_Prompts().size();
    RestartWith(c.line);
    EXPECT_EQ(SettledAddress(), c.address);
    const auto& log = Drv_Prompts();
    if (c.told) {
      ASSERT_EQ(log.size(), prompts + 1);
      EXPECT_EQ(log.back().text, c.told);
      EXPECT_EQ(log.back().caption, u"File Read Error");
    } else {
      EXPECT_EQ(log.size(), prompts) << Dev_Utf16ToUtf8(log.back().text);
    }
  }
}

}  // namespace
