// Content of every kind as a user opens it: a loopback server answers with
// each kind's own Content-Type, and the program shows it or says it cannot.
// WML decks (off on a fresh start, on once "UseWML" is set: their do
// elements as soft keys on the bar, xml2wbxml builds of them), XML documents
// (refused whatever sheet they name, as the requests show, unless they are
// pages), XHTML style text with references, a script error (the page goes
// on, nothing is reported), and BMPs made by convert at the depths the
// decoder reads and one it does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/driver.h"
#include "html/wml/tests/wml_deck_harness.h"
#include "shell/browser_window.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/error_texts.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

const char kWmlProlog[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

// Card one sets a variable on its way to card two, whose title uses it;
// card two declares two soft keys.
const char kGreeting[] =
    "<wml><card id=\"one\" title=\"One\"><onevent type=\"onenterforward\">"
    "<go href=\"#two\"><setvar name=\"greet\" value=\"hi\"/></go></onevent><p>one</p></card>"
    "<card id=\"two\" title=\"Say $(greet)\"><do type=\"accept\" label=\"Go on\">"
    "<go href=\"#one\"/></do><do type=\"options\" label=\"Menu2\"><prev/></do>"
    "<p>Say $(greet)</p></card></wml>";

class ContentKinds : public shelltest::WithServer<PageProgram> {
 protected:
  // Starts the program (with "UseWML" as given; unset: its default) and
  // the server.
  void Open(int use_wml = -1) {
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
    if (use_wml >= 0) {
      ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"UseWML", use_wml));
    }
    Start();
    ASSERT_TRUE(files_.ok());
    files_.Write("page.html", "<html><body><p>The page before</p></body></html>");
    const std::string script = files_.Write("server.py", shelltest::kLoggingServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(),
                               files_.folder() + "/requests.log", "{port}", "no-cache",
                               ".wml=text/vnd.wap.wml", ".wmlc=application/vnd.wap.wmlc",
                               ".xml=text/xml", ".axml=application/xml", ".xsl=text/xsl",
                               ".css=text/css", ".xhtml=application/xhtml+xml", ".bmp=image/bmp",
                               ".png=image/png"}));
  }
  bool Load(const std::string& name) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) == 1;
  }
  // Opens a URL and waits until the top frame shows it, finished.
  bool Show(const std::string& name) {
    const std::string url = Url(name);
    if (!Load(name)) return false;
    return RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown && url == Str_AtomText(shown) && (Top()->flags & FRAME_FINISHED) && Idle();
    });
  }
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), Str_BufLength(title));
    Mem_UnlockBuffer(title);
    return text;
  }
  bool WaitForTitle(const std::string& title) {
    return RunUntil([&] { return Title() == title && (Top()->flags & FRAME_FINISHED) && Idle(); });
  }
  std::vector<std::string> Requests() {
    return shelltest::FileLines(files_.folder() + "/requests.log");
  }
  // Runs a tool of DEPS; false (with a message) when it failed.
  static bool Run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    ADD_FAILURE() << "failed: " << command << " (is its package of DEPS installed?)";
    return false;
  }
  void ExpectSoftKeys();
  // The screen rectangle of the active window's page view.
  RECT Page() {
    RECT page = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
    return page;
  }
};

bool IsRed(COLORREF c) {
  return GetRValue(c) > 0xE0 && GetGValue(c) < 0x20 && GetBValue(c) < 0x20;
}

// A fresh start has WML off: a deck is refused like any type without a
// viewer. XML documents other than feeds, decks, SMIL and pages with an
// html, head or body element have no viewer either, whatever sheet they
// name, so their sheets are never fetched.
TEST_F(ContentKinds, TypesWithoutAViewerAreRefusedAsBadMimetype) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string sheet_pi = "<?xml-stylesheet type=\"text/xsl\" href=\"look.xsl\"?>\n";
  files_.Write("deck.wml", std::string(kWmlProlog) + kGreeting);
  files_.Write("xsl.xml", "<?xml version=\"1.0\"?>\n" + sheet_pi + "<note><to>Tove</to></note>");
  files_.Write("css.xml",
               "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"look.css\"?>\n"
               "<note><to>Tove</to></note>");
  files_.Write("none.xml", "<?xml version=\"1.0\"?>\n<note><to>Tove</to></note>");
  files_.Write("none.axml", "<?xml version=\"1.0\"?>\n<note><to>Tove</to></note>");
  files_.Write("look.xsl",
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
  files_.Write("look.css", "to { color: red }");
  const std::u16string refused = Shell_FormatErrorText(u"", u"bad mimetype");
  for (const char* name : {"deck.wml", "xsl.xml", "css.xml", "none.xml", "none.axml"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Show("page.html"));
    const size_t prompts = Drv_Prompts().size();
    ASSERT_TRUE(Load(name));
    ASSERT_TRUE(RunUntil([&] { return Drv_Prompts().size() > prompts && Idle(); }));
    EXPECT_EQ(Drv_Prompts()[prompts].text, refused);
    EXPECT_EQ(Title(), "") << "the page before stays";
  }
  for (const std::string& line : Requests())
    EXPECT_TRUE(line != "/look.xsl" && line != "/look.css") << "a refused document's sheet "
                                                               "was fetched: "
                                                            << line;
}

// An XML document with a body element is an XHTML page: its CSS sheet is
// fetched and its rules apply to the XHTML elements.
TEST_F(ContentKinds, AnXmlDocumentWithABodyIsShownAsAPage) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Listen();
  files_.Write("page.xml",
               "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"page.css\"?>\n"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Xml page</title></head>"
               "<body><div class=\"box\">x</div></body></html>");
  files_.Write("page.css", "body { margin: 0 } div.box { background: #ff0000; height: 40px }");
  ASSERT_TRUE(Show("page.xml"));
  EXPECT_EQ(Title(), "Xml page");
  RepaintAll();
  const RECT page = Page();
  EXPECT_TRUE(IsRed(Drv_Pixel(page.left + 100, page.top + 30)));
  bool fetched = false;
  for (const std::string& line : Requests()) fetched = fetched || line == "/page.css";
  EXPECT_TRUE(fetched);
}

// With WML on, a card's do elements are soft keys whose labels the bar
// shows between the page and the menu bar, both rows of buttons whole on a
// small and a large screen; a tap on one runs its task.
void ContentKinds::ExpectSoftKeys() {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("deck.wml", std::string(kWmlProlog) + kGreeting);
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(Load("deck.wml"));
  ASSERT_TRUE(WaitForTitle("Say hi"));
  CSoftKeyBar& bar = frame_->m_searchDialogBar;
  ASSERT_TRUE(RunUntil([&] { return bar.IsWindowVisible() && Idle(); }));
  RepaintAll();
  RECT area = {};
  bar.GetWindowRect(&area);
  EXPECT_EQ(area.top, Page().bottom) << "the page and the bar meet";
  EXPECT_LE(area.bottom, height_ - Shell_MenuBarHeight()) << "the menu bar hides it";
  // Every button lies inside the bar, and the two labelled ones show dark
  // text on their face.
  const char16_t* labels[] = {u"Go on", u"Menu2", u"", u""};
  for (int slot = 0; slot < int(kSoftKeyButtons); ++slot) {
    SCOPED_TRACE(slot);
    CWnd* button = bar.GetButton(slot);
    ASSERT_NE(button, nullptr);
    RECT r = {};
    button->GetWindowRect(&r);
    EXPECT_TRUE(r.top >= area.top && r.bottom <= area.bottom && r.bottom > r.top)
        << r.top << ".." << r.bottom << " in " << area.top << ".." << area.bottom;
    if (slot >= 4) continue;
    CString text;
    button->GetWindowText(text);
    EXPECT_EQ(std::u16string(text.GetString()), labels[slot]);
    int dark = 0;
    for (int32_t y = r.top + 1; y < r.bottom - 1; ++y)
      for (int32_t x = r.left + 2; x < r.right - 2; ++x) {
        const COLORREF c = Drv_Pixel(x, y);
        dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 0x120;
      }
    EXPECT_EQ(dark > 8, *labels[slot] != 0) << dark << " dark pixels";
  }
  // The second key's task steps back to card one.
  RECT second = {};
  bar.GetButton(1)->GetWindowRect(&second);
  Drv_Tap((second.left + second.right) / 2, (second.top + second.bottom) / 2);
  EXPECT_TRUE(WaitForTitle("One")) << Title();
  // Away from the deck the bar goes and the page reaches the menu bar again.
  const RECT with_bar = Page();
  ASSERT_TRUE(Show("page.html"));
  EXPECT_FALSE(bar.IsWindowVisible());
  EXPECT_EQ(Page().bottom, with_bar.bottom + (area.bottom - area.top));
  EXPECT_EQ(Page().bottom, height_ - Shell_MenuBarHeight());
}

TEST_F(ContentKinds, WmlDoLabelsShowOnTheSoftKeyBar) {
  ExpectSoftKeys();
}

class ContentKindsLarge : public ContentKinds {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    ContentKinds::SetUp();
  }
};

TEST_F(ContentKindsLarge, WmlDoLabelsShowOnTheSoftKeyBar) {
  ExpectSoftKeys();
}

// xml2wbxml writes a variable reference as plain string bytes, not as the
// WBXML variable tokens, and a string's '$' is a literal dollar sign: the
// binary deck shows the reference as written where the text deck shows the
// variable's value. (A page of another type comes between, so the binary
// deck is reached anew and its onenterforward runs, as for the text deck.)
TEST_F(ContentKinds, Xml2wbxmlDecksShowReferencesAsWritten) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  const std::string deck = std::string(kWmlProlog) + kGreeting;
  files_.Write("deck.wml", deck);
  const std::string binary = wmltest::ToWbxml(deck);
  ASSERT_FALSE(binary.empty()) << "xml2wbxml (libwbxml2-utils) is missing";
  files_.Write("deck.wmlc", binary);
  ASSERT_TRUE(Load("deck.wml"));
  ASSERT_TRUE(WaitForTitle("Say hi"));
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(Load("deck.wmlc"));
  EXPECT_TRUE(WaitForTitle("Say $(greet)")) << Title();
}

// An XHTML page's style text expands its references, so a child selector
// written "&gt;" applies; an svg element in such a page is not drawn.
TEST_F(ContentKinds, XhtmlStyleReferencesReachTheSheet) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Listen();
  // The served type decides, with or without an XML declaration.
  for (const char* prolog : {"<?xml version=\"1.0\"?>\n", ""}) {
    SCOPED_TRACE(*prolog ? "declared" : "no declaration");
    const std::string name = *prolog ? "style.xhtml" : "bare.xhtml";
    files_.Write(name, std::string(prolog) +
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                           "<title>Styled</title><style type=\"text/css\">body &gt; div { "
                           "background: #ff0000; height: 40px } div&#62;p { margin: 0 }</style>"
                           "</head><body style=\"margin: 0\"><div><p>x</p></div></body></html>");
    ASSERT_TRUE(Show(name));
    RepaintAll();
    const RECT page = Page();
    EXPECT_TRUE(IsRed(Drv_Pixel(page.left + 100, page.top + 30)))
        << std::hex << Drv_Pixel(page.left + 100, page.top + 30);
  }
  // An svg element written in the page is not drawn (only the SVG
  // plug-in draws drawings).
  files_.Write("inline.xhtml",
               "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body "
               "style=\"margin: 0\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
               "height=\"60\"><rect width=\"100\" height=\"60\" fill=\"#ff0000\"/></svg>"
               "</body></html>");
  ASSERT_TRUE(Show("inline.xhtml"));
  RepaintAll();
  EXPECT_FALSE(IsRed(Drv_Pixel(Page().left + 50, Page().top + 30)));
}

// A script that fails stops there and the page goes on; nothing tells the
// user: no box, no notice.
TEST_F(ContentKinds, AScriptErrorIsNotReported) {
  ASSERT_NO_FATAL_FAILURE(Open());
  files_.Write("script.html",
               "<html><head><title>Before</title></head><body><script>document.title = 'One';"
               "nosuch(); document.title = 'Never';</script><p>after</p><script>document.title "
               "+= ' and two';</script><script>if (</script></body></html>");
  const size_t prompts = Drv_Prompts().size();
  ASSERT_TRUE(Show("script.html"));
  EXPECT_EQ(Title(), "One and two");
  EXPECT_EQ(Drv_Prompts().size(), prompts);
}

// BMPs as convert writes them: 24-bit and palette files show, with the
// small or the large info header; a 32-bit file (what convert writes for an
// image with alpha) is not read and shows the broken-image icon.
TEST_F(ContentKinds, BmpsOfTheReadDepthsShowInPages) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Listen();
  struct Case {
    const char* name;
    const char* convert;  // the options before the output name
    bool shown;
  } cases[] = {
      {"v5_24.bmp", "", true},
      {"v3_24.bmp", "-type truecolor BMP3:", true},
      {"v5_pal.bmp", "-type palette ", true},
      {"v5_32.bmp", "-alpha on ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Run("convert -size 40x40 xc:'#ff0000' " + std::string(c.convert) + files_.folder() +
                    "/" + c.name));
    const std::string page = std::string(c.name) + ".html";
    files_.Write(page, "<html><body style=\"margin: 0\"><img src=\"" + std::string(c.name) +
                           "\" width=40 height=40></body></html>");
    // Inline, then alone.
    for (const std::string& shown : {page, std::string(c.name)}) {
      ASSERT_TRUE(Show(shown));
      RepaintAll();
      const RECT r = Page();
      // Opened alone the image stands in a page of its own, with margins.
      const COLORREF pixel = Drv_Pixel(r.left + 20, r.top + 20);
      EXPECT_EQ(IsRed(pixel), c.shown) << shown << " " << std::hex << pixel;
    }
  }
}

// A page whose BASE names another folder: its sheet, its image, its
// objects (typed, and one whose type its data tells) and a style
// attribute's background all come from that folder, none from the page's
// own.
TEST_F(ContentKinds, ABaseAddressLeadsEveryReferenceOfThePage) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string folder = files_.folder();
  ASSERT_TRUE(Run("cd " + folder + " && convert -size 20x20 xc:'#ff0000' pic.png" +
                  " && cp pic.png obj.png && cp pic.png kind.png && cp pic.png bg.png"));
  files_.Write("look.css", "p { margin: 0 }");
  files_.Write("based.html",
               "<html><head><base href=\"/b/\"><link rel=stylesheet href=\"look.css\"></head>"
               "<body style=\"margin: 0\"><img src=\"pic.png\" width=20 height=20>"
               "<object type=\"image/png\" data=\"obj.png\" width=20 height=20></object>"
               "<object data=\"kind.png\" width=20 height=20></object>"
               "<div style=\"background-image: url(bg.png); width: 20px; height: 20px\"></div>"
               "<p>based</p></body></html>");
  ASSERT_TRUE(Show("a/based.html"));
  // The last fetches may end after the page says it is finished.
  const std::vector<std::string> wanted = {"/b/look.css", "/b/pic.png", "/b/obj.png",
                                           "/b/kind.png", "/b/bg.png"};
  auto fetched = [&](const std::string& path) {
    for (const std::string& line : Requests())
      if (line == path) return true;
    return false;
  };
  EXPECT_TRUE(RunUntil([&] {
    for (const std::string& path : wanted)
      if (!fetched(path)) return false;
    return Idle();
  }));
  for (const std::string& path : wanted) EXPECT_TRUE(fetched(path)) << path;
  for (const std::string& line : Requests())
    EXPECT_TRUE(line.rfind("/a/", 0) != 0 || line == "/a/based.html")
        << "fetched from the page's own folder: " << line;
  RepaintAll();
  const RECT r = Page();
  EXPECT_TRUE(IsRed(Drv_Pixel(r.left + 10, r.top + 10))) << "the image shows";
}

}  // namespace
