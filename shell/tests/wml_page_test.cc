// WML decks end to end: the program with "UseWML" on loads decks from a
// python3 server on a loopback port, as text (text/vnd.wap.wml) and as
// their xml2wbxml builds (application/vnd.wap.wmlc). The requests name the
// WML types in their Accept line; a deck and its binary form build the
// same document tree; a deck that breaks the content model shows the
// "XML SAX Error" box with the error, URL, line and column and the window
// steps back to the page before; a deck whose access element names a
// domain, opened without a referrer, shows "WML Access Denied".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "device/device.h"
#include "device/ui/driver.h"
#include "engine/focus_entries.h"
#include "engine/history_frames.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page_elements.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "html/wml/tests/wml_deck_harness.h"
#include "html/wml/wml_layout.h"
#include "html/wml/wml_module.h"
#include "html/wml/wml_vocab.h"
#include "net/load_jobs.h"
#include "port/ui/native_control.h"
#include "shell/browser_window.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/error_texts.h"
#include "shell/preferences.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/program_fixture.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/decl_getters.h"
#include "style/layout/box_style.h"
#include "style/layout/restyle.h"
#include "style/layout/wml_controls.h"

namespace {

using shelltest::PageProgram;

// Serves the folder's files by extension and logs "path|Accept" per GET.
constexpr const char* kServer = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
TYPES = {".wml": "text/vnd.wap.wml", ".wmlc": "application/vnd.wap.wmlc", ".html": "text/html",
         ".png": "image/png", ".xhtml": "application/xhtml+xml"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def detail(self, body):
        with open(log_path + ".detail", "a") as log:
            log.write(self.command + " " + self.path + " referer=" +
                      (self.headers.get("Referer") or "-") + " body=" + body + "\n")
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.detail(self.rfile.read(length).decode("latin-1"))
        self.answer()
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "|" + (self.headers.get("Accept") or "") + "\n")
        self.detail("")
        self.answer()
    def answer(self):
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/html"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

const char kProlog[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

const char kDeck[] =
    "<wml><head><meta http-equiv=\"Cache-Control\" content=\"no-cache\"/></head>"
    "<card id=\"one\" title=\"First\"><p align=\"center\">Hello &amp; welcome"
    "<br/><a href=\"#two\">next</a></p>"
    "<do type=\"accept\" label=\"Go\"><go href=\"two.wml\"><setvar name=\"v\" value=\"1\"/></go>"
    "</do></card><card id=\"two\"><p>Pick <select name=\"s\"><option value=\"1\">one</option>"
    "</select></p></card></wml>";

// Three cards: links between them, a timer, an input sent by a go.
const char kCards[] =
    "<wml><template><do type=\"prev\" label=\"Back\"><prev/></do></template>"
    "<card id=\"one\" title=\"One\"><p>Card one<br/><a href=\"#two\">to two</a></p></card>"
    "<card id=\"two\" title=\"Two\"><p>Card two</p>"
    "<do type=\"accept\" label=\"Three\"><go href=\"#three\"/></do></card>"
    "<card id=\"three\" title=\"Three\" ontimer=\"#one\"><timer name=\"t\" value=\"50\"/>"
    "<p>Card three</p></card></wml>";

// Three tasks that send fields: a GET without referrer whose fields take
// the place of the href's query, a POST, and a plain link.
const char kForm[] =
    "<wml><card title=\"Form\"><p>"
    "<anchor>Send<go href=\"sink.wml?keep=1\" sendreferer=\"false\">"
    "<postfield name=\"q\" value=\"a b\"/></go></anchor><br/>"
    "<anchor>Post<go href=\"sink.wml\" method=\"post\"><postfield name=\"x\" value=\"1\"/>"
    "</go></anchor><br/><a href=\"sink.wml?keep=2\">Plain</a></p></card></wml>";

// A table with a title, column letters and rows short and long, and a link
// already visited.
const char kTable[] =
    "<wml><card title=\"Table\"><p><table columns=\"3\" align=\"LCR\" title=\"Prices\">"
    "<tr><td>Tea</td><td>2</td><td>cup</td></tr><tr><td>Cake</td></tr>"
    "<tr><td>Jam</td><td>3</td><td>jar</td><td>extra</td></tr></table>"
    "<a href=\"sink.wml\">sink</a> <a href=\"other.wml\">other</a></p></card></wml>";

class WmlPage : public shelltest::WithServer<PageProgram> {
 protected:
  int history_entries_ = 0;  // the history length the program starts with, 0 its default
  void Open() {
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
    ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"UseWML", 1));
    if (history_entries_ > 0) {
      ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"HistoryEntries", history_entries_));
    }
    Start();
    ASSERT_TRUE(files_.ok());
    const std::string deck = std::string(kProlog) + kDeck;
    files_.Write("deck.wml", deck);
    const std::string binary = wmltest::ToWbxml(deck);
    ASSERT_FALSE(binary.empty()) << "xml2wbxml is missing";
    files_.Write("deck.wmlc", binary);
    files_.Write("page.html", "<html><body><p>The page before</p></body></html>");
    files_.Write("cards.wml", std::string(kProlog) + kCards);
    files_.Write("form.wml", std::string(kProlog) + kForm);
    files_.Write("sink.wml", std::string(kProlog) + "<wml><card title=\"Sink\"><p>sunk</p></card></wml>");
    files_.Write("table.wml", std::string(kProlog) + kTable);
    files_.Write("bad.wml", std::string(kProlog) + "<wml><card>\n<p>ok</p>\n<b>stray</b></card></wml>");
    files_.Write("guarded.wml", std::string(kProlog) +
                                    "<wml><head><access domain=\"example.com\"/></head>"
                                    "<card><p>secret</p></card></wml>");
    const std::string script = files_.Write("server.py", kServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), files_.folder() + "/requests.log",
                               "{port}"}));
    // The browser's own listener shows the failure boxes.
  }
  // Opens a URL and waits until the top frame shows it, finished.
  bool Show(const std::string& name) {
    const std::string url = Url(name);
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return shelltest::RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      DomTree* tree = Html_FrameDocumentTree(Top());
      return shown && url == Str_AtomText(shown) && tree && (tree->flags & DOM_TREE_COMPLETE) &&
             Idle();
    });
  }
  std::string Dump() {
    DomTree* tree = Html_FrameDocumentTree(Top());
    return tree ? wmltest::DumpTree(tree) : std::string();
  }
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), Str_BufLength(title));
    Mem_UnlockBuffer(title);
    return text;
  }
  // Opens the URL and waits until a card of it is shown.
  bool ShowCard(const std::string& name, const std::string& title) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) != 1) return false;
    return WaitForCard(title);
  }
  bool WaitForCard(const std::string& title) {
    return shelltest::RunUntil([&] {
      return Title() == title && (Top()->flags & FRAME_FINISHED) && Idle();
    });
  }
  static std::u16string WindowText(CWnd* window) {
    if (window == nullptr) return u"?";
    CString text;
    window->GetWindowText(text);
    return std::u16string(text.GetString());
  }
  std::vector<std::string> Details() {
    return shelltest::FileLines(files_.folder() + "/requests.log.detail");
  }
  // Applies one engine setting, as the shell applies its preferences.
  void ApplySetting(int32_t index, int32_t value, const char* text = nullptr) {
    EngineSettings settings;
    Eng_InitSettings(&settings, 0);
    if (text != nullptr) {
      ASSERT_EQ(Eng_SetSettingText(&settings, index, text), 1);
    } else {
      Eng_SetSettingInt(&settings, index, value);
    }
    Eng_ApplySettings(GetEngine(), &settings, 0);
    Eng_FreeSettings(&settings);
  }
  // A variable of the window's WML context ("?" without a context or memory).
  std::string Var(const char* name) {
    WmlContext* context = Wml_GetWindowContext(GetEngine(), View());
    StrBuf value = context != nullptr ? Wml_GetVar(context, name, int32_t(strlen(name))) : nullptr;
    if (value == nullptr) return "?";
    std::string text(static_cast<const char*>(Mem_LockBuffer(value)), size_t(Str_BufLength(value)));
    Mem_UnlockBuffer(value);
    Mem_FreeBuffer(value);
    return text;
  }
  std::string ShownUrl() {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown ? Str_AtomText(shown) : "";
  }
  // The nodes of the shown deck in document order.
  std::vector<CellRef> Nodes() {
    std::vector<CellRef> nodes;
    DomTree* tree = Html_FrameDocumentTree(Top());
    if (tree == nullptr) return nodes;
    TreeWalker w;
    Coll_TreeWalkInit(&w, tree->store.root, 1);
    for (CellRef n = 0;;) {
      int edge = 0;
      Coll_TreeWalkNext(&w, &tree->store, &n, &edge);
      if (n == 0) break;
      if (edge == 1) nodes.push_back(n);
    }
    return nodes;
  }
};

TEST_F(WmlPage, DeckAndItsWbxmlBuildTheSameTreeAndAcceptNamesWml) {
  Open();
  ASSERT_TRUE(Show("deck.wml"));
  const std::string text = Dump();
  EXPECT_NE(text.find("card id=\"one\" title=\"First\""), std::string::npos) << text;
  ASSERT_TRUE(Show("deck.wmlc"));
  EXPECT_EQ(Dump(), text);
  bool named = false;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    named = named || (line.rfind("/deck.wml|", 0) == 0 &&
                      line.find("text/vnd.wap.wml") != std::string::npos);
  EXPECT_TRUE(named) << "the Accept line does not name the WML type";
}

TEST_F(WmlPage, BrokenDeckShowsTheXmlErrorAndStepsBack) {
  Open();
  ASSERT_TRUE(Show("page.html"));
  const size_t prompts = Drv_Prompts().size();
  const std::string url = Url("bad.wml");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
  const DrvPrompt& box = Drv_Prompts()[prompts];
  EXPECT_EQ(box.caption, kShellErrorCaption);
  EXPECT_EQ(box.text, Shell_FormatErrorText(
                          Shell_XmlErrorDetail("xml/vc-element", url.c_str(), 5, 4),
                          kShellXmlErrorType));
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
}

// A deck reached by Back that fails now steps forward again, to the page
// the user came back from (not a second step back).
TEST_F(WmlPage, ADeckThatFailsWhenReachedByBackStepsForwardAgain) {
  Open();
  files_.Write("turns.wml", std::string(kProlog) + "<wml><card><p>fine</p></card></wml>");
  files_.Write("after.html", "<html><body><p>The page after</p></body></html>");
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(Show("turns.wml"));
  ASSERT_TRUE(Show("after.html"));
  files_.Write("turns.wml", std::string(kProlog) + "<wml><card>\n<b>stray</b></card></wml>");
  // Opened again it fails at once and the window stays where it was; the
  // cache now holds the broken deck.
  size_t prompts = Drv_Prompts().size();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("turns.wml")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("after.html") && Idle(); }));
  prompts = Drv_Prompts().size();
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }))
      << ShownUrl() << "\n" << files_.Read("requests.log");
  EXPECT_EQ(Drv_Prompts()[prompts].caption, kShellErrorCaption);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("after.html") && Idle(); }));
  // The failed deck keeps its place: two steps back is the first page.
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), -2, nullptr));
  EXPECT_FALSE(Eng_HistoryHasEntry(View(), 1, nullptr));
}

// The URL's fragment names the card shown; a name no card has shows the
// first card.
TEST_F(WmlPage, TheFragmentPicksTheCard) {
  Open();
  ASSERT_TRUE(ShowCard("cards.wml#two", "Two"));
  ASSERT_TRUE(ShowCard("cards.wml#nosuch", "One"));
  ASSERT_TRUE(ShowCard("cards.wml", "One"));
}

// A card shows with the deck's presentation; tapping a link runs its task,
// a soft key runs its do's task, the template's prev goes back.
TEST_F(WmlPage, CardsShowAndTheirLinksAndSoftKeysRunTasks) {
  Open();
  Listen();
  // The browser's own listener lays the window out when loading ends
  // (showing the bar); the location bar stays hidden for the screens.
  core_->m_listener = &core_->m_requestListener;
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(ShowCard("cards.wml", "One"));
  // The template's prev is the card's one soft key.
  CSoftKeyBar& bar = frame_->m_searchDialogBar;
  ASSERT_TRUE(RunUntil([&] { return bar.IsWindowVisible(); }));
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_card_240x320");
  ASSERT_NE(bar.GetButton(0), nullptr);
  EXPECT_EQ(WindowText(bar.GetButton(0)), u"Back");
  EXPECT_EQ(WindowText(bar.GetButton(1)), u"");
  // The link: its task goes to card two, which adds its own key.
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 30, page.top + 40);
  ASSERT_TRUE(WaitForCard("Two"));
  EXPECT_EQ(WindowText(bar.GetButton(0)), u"Three");
  EXPECT_EQ(WindowText(bar.GetButton(1)), u"Back");
  // The do's task: on to card three.
  bar.OnSoftKey(0);
  ASSERT_TRUE(WaitForCard("Three"));
  // The template's prev steps history back, card by card, then to the
  // page before the deck.
  EXPECT_EQ(WindowText(bar.GetButton(0)), u"Back");
  bar.OnSoftKey(0);
  ASSERT_TRUE(WaitForCard("Two"));
  bar.OnSoftKey(1);
  ASSERT_TRUE(WaitForCard("One"));
  bar.OnSoftKey(0);
  ASSERT_TRUE(RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
}

// A card's boxes are built from its elements' defaults: the view marks
// them built and moves on; an element's defaults are a block of its own,
// no node has none.
TEST_F(WmlPage, TheCardsBoxesAreBuiltFromEachElementsDefaults) {
  Open();
  files_.Write("plain.wml", std::string(kProlog) +
                                "<wml><card title=\"Plain\"><p align=\"center\">x</p></card></wml>");
  ASSERT_TRUE(ShowCard("plain.wml", "Plain"));
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->flags & WML_VIEW_BOXES_BUILT, 0u);
  EXPECT_EQ(view->flags & WML_VIEW_FAILED, 0u);
  EXPECT_GE(view->step, 7);
  ASSERT_NE(view->card, 0u);
  CellRef block = 0;
  ASSERT_EQ(Wml_ElementDefaultsBlock(view, view->card, &block), 1);
  EXPECT_NE(block, 0u);
  RenderTree* render = &Frm_GetViewport(Top())->tree;
  Css_ReleaseBlock(&block, render->declarations);
  EXPECT_EQ(Wml_ElementDefaultsBlock(view, 0, &block), 0);
  EXPECT_EQ(block, 0u);
}

// Prev returns to a card with the variables it was entered with, even
// when a later card began a new context.
TEST_F(WmlPage, PrevReturnsToACardWithItsVariables) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("vars.wml",
               std::string(kProlog) +
                   "<wml><template><do type=\"prev\" label=\"Back\"><prev/></do></template>"
                   "<card id=\"one\" title=\"One\"><p><anchor>to two<go href=\"#two\">"
                   "<setvar name=\"x\" value=\"a\"/></go></anchor></p></card>"
                   "<card id=\"two\" title=\"Two\"><p>Two</p><do type=\"accept\" label=\"Three\">"
                   "<go href=\"#three\"><setvar name=\"x\" value=\"b\"/></go></do></card>"
                   "<card id=\"three\" title=\"Three\" newcontext=\"true\"><p>Three</p></card></wml>");
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(ShowCard("vars.wml", "One"));
  ASSERT_NE(Wml_GetWindowContext(GetEngine(), View()), nullptr);
  auto x = [&] { return Var("x"); };
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 20, page.top + 19);
  ASSERT_TRUE(WaitForCard("Two"));
  EXPECT_EQ(x(), "a");
  CSoftKeyBar& bar = frame_->m_searchDialogBar;
  bar.OnSoftKey(0);
  ASSERT_TRUE(WaitForCard("Three"));
  EXPECT_EQ(x(), "");
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), -3, nullptr));  // page, one, two
  bar.OnSoftKey(0);
  ASSERT_TRUE(WaitForCard("Two"));
  EXPECT_EQ(x(), "b");
  EXPECT_EQ(ShownUrl(), Url("vars.wml"));
}

// A deck opened by address while a card shows (no task of the card led
// away) replaces the card: the window's variables stay and the deck's
// onenterforward does not run. The back key still comes back as a step
// backward (the card's onenterbackward runs); a page of another type in
// between makes the deck one reached anew again.
TEST_F(WmlPage, ADeckOpenedByAddressReplacesTheCard) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("first.wml",
               std::string(kProlog) +
                   "<wml><card id=\"one\" title=\"One\"><p><anchor>set<go href=\"#two\">"
                   "<setvar name=\"x\" value=\"kept\"/></go></anchor></p></card>"
                   "<card id=\"two\" title=\"Two\" onenterbackward=\"#back\"><p>two</p></card>"
                   "<card id=\"back\" title=\"Back\"><p>back</p></card></wml>");
  files_.Write("typed.wml", std::string(kProlog) +
                                "<wml><card title=\"Typed\" onenterforward=\"sink.wml\">"
                                "<p>x is $(x)</p></card></wml>");
  ASSERT_TRUE(ShowCard("first.wml", "One"));
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 20, page.top + 19);
  ASSERT_TRUE(WaitForCard("Two"));
  ASSERT_NE(Wml_GetWindowContext(GetEngine(), View()), nullptr);
  auto x = [&] { return Var("x"); };
  ASSERT_EQ(x(), "kept");
  ASSERT_TRUE(ShowCard("typed.wml", "Typed")) << Title() << " " << ShownUrl();
  EXPECT_EQ(x(), "kept");
  EXPECT_EQ(ShownUrl(), Url("typed.wml"));
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(WaitForCard("Back")) << Title() << " " << ShownUrl();
  ASSERT_TRUE(Show("page.html"));
  ASSERT_TRUE(ShowCard("typed.wml", "Sink")) << Title() << " " << ShownUrl();
  EXPECT_EQ(x(), "");
}

// A card timer of 50 tenths moves on after five seconds of the test clock
// (its ontimer names card one); leaving earlier stores the time left.
TEST_F(WmlPage, ACardTimerMovesOnAfterItsTime) {
  shelltest::EngineOnTestClock clock;
  Open();
  ASSERT_TRUE(ShowCard("cards.wml#three", "Three"));
  Drv_Advance(2000);
  EXPECT_EQ(Title(), "Three");
  ASSERT_TRUE(WaitForCard("One"));
}

// A refresh named by a meta element of the deck's head moves on to its
// address once its delay has passed.
TEST_F(WmlPage, AHeadMetaRefreshMovesOnAfterItsDelay) {
  Open();
  files_.Write("wait.wml", std::string(kProlog) +
                               "<wml><head><meta http-equiv=\"Refresh\" content=\"1; url=sink.wml\"/>"
                               "</head><card title=\"Wait\"><p>wait</p></card></wml>");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("wait.wml")).c_str())), 1);
  ASSERT_TRUE(WaitForCard("Sink")) << Title() << " " << ShownUrl();
  EXPECT_EQ(ShownUrl(), Url("sink.wml"));
  bool waited = false;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    waited = waited || line.rfind("/wait.wml|", 0) == 0;
  EXPECT_TRUE(waited);
}

// Fields reach the server as the query of a GET (in place of the href's
// own, with no Referer when sendreferer is "false") or as a POST body.
TEST_F(WmlPage, GoTasksSendTheirFields) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  RECT page = {};
  auto tap_line = [&](int line) {
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
    Drv_Tap(page.left + 20, page.top + 19 + 20 * line);
  };
  const std::string form = Url("form.wml");
  for (int line = 0; line < 3; ++line) {
    ASSERT_TRUE(ShowCard("form.wml", "Form"));
    tap_line(line);
    ASSERT_TRUE(WaitForCard("Sink")) << line << " " << Title() << " " << ShownUrl() << "\n"
                                     << files_.Read("requests.log.detail");
  }
  std::vector<std::string> sent;
  for (const std::string& l : Details())
    if (l.find("/sink.wml") != std::string::npos) sent.push_back(l);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "GET /sink.wml?q=a+b referer=- body=",
                      "POST /sink.wml referer=" + form + " body=x=1",
                      "GET /sink.wml?keep=2 referer=" + form + " body="}));
}

// A Latin-1 deck's fields go out in the first charset accept-charset
// names that is known ("x-bad UTF-8": UTF-8), else in the deck's own; a
// method written in capitals sends a GET.
TEST_F(WmlPage, FieldsGoOutInTheirAcceptedCharset) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("latin.wml",
               std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") + (kProlog + 22) +
                   "<wml><card title=\"Latin\"><p>"
                   "<anchor>One<go href=\"sink.wml\" method=\"POST\" accept-charset=\"x-bad UTF-8\">"
                   "<postfield name=\"f\" value=\"\xE9\"/></go></anchor><br/>"
                   "<anchor>Two<go href=\"sink.wml\"><postfield name=\"f\" value=\"\xE9\"/></go>"
                   "</anchor></p></card></wml>");
  const std::string latin = Url("latin.wml");
  const std::string expected[] = {"GET /sink.wml?f=%C3%A9 referer=" + latin + " body=",
                                  "GET /sink.wml?f=%E9 referer=" + latin + " body="};
  for (int line = 0; line < 2; ++line) {
    ASSERT_TRUE(ShowCard("latin.wml", "Latin"));
    RECT page = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
    Drv_Tap(page.left + 20, page.top + 19 + 20 * line);
    ASSERT_TRUE(WaitForCard("Sink")) << line << "\n" << files_.Read("requests.log.detail");
    const std::vector<std::string> details = Details();
    EXPECT_NE(std::find(details.begin(), details.end(), expected[line]), details.end())
        << files_.Read("requests.log.detail");
  }
}

// A go from a deck read as UTF-16 resolves its URL into UTF-8, and its
// request names that charset: the fragment "#cafés" of the page it opens
// is read as UTF-8 and finds its element, which the view scrolls to.
TEST_F(WmlPage, AGoFromAUtf16DeckFindsItsFragment) {
  Open();
  Listen();
  files_.Write("target.html",
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
               "charset=utf-8\"></head><body><div style=\"height: 3000px\">top</div>"
               "<p id=\"caf\xc3\xa9s\">here</p><div style=\"height: 3000px\"></div></body></html>");
  const std::string deck = std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") +
                           (kProlog + 22) +
                           "<wml><card title=\"Wide\"><p><anchor>Go<go href=\"target.html#caf"
                           "\xc3\xa9s\"/></anchor></p></card></wml>";
  std::string wide = "\xff\xfe";  // UTF-16LE with its byte-order mark
  const std::u16string units = Dev_Utf8ToUtf16(deck);
  for (char16_t u : units) {
    wide.push_back(char(u & 0xFF));
    wide.push_back(char(u >> 8));
  }
  files_.Write("wide.wml", wide);
  ASSERT_TRUE(ShowCard("wide.wml", "Wide")) << Title();
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 12, page.top + 19);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return ShownUrl() == Url("target.html") && (Top()->flags & FRAME_FINISHED) && Idle();
  })) << files_.Read("requests.log.detail");
  EXPECT_GT(Top()->viewport.scroll_y, 2000);
}

// A page of another type between two decks ends what the first deck's
// task started: the next deck, opened from the location bar, is entered
// as one reached anew (a fresh variable table, the task's setvar gone).
TEST_F(WmlPage, APageOfAnotherTypeResetsTheWindowsWmlContext) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("leave.wml", std::string(kProlog) +
                                "<wml><card title=\"Leave\"><p><anchor>Away<go href=\"page.html\">"
                                "<setvar name=\"v\" value=\"1\"/></go></anchor></p></card></wml>");
  ASSERT_TRUE(ShowCard("leave.wml", "Leave"));
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 20, page.top + 19);
  ASSERT_TRUE(RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); })) << ShownUrl();
  WmlContext* context = Wml_GetWindowContext(GetEngine(), View());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->navigation_kind, int32_t{WML_NAV_NONE});
  EXPECT_EQ(context->trigger, 0);
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  StrBuf value = Wml_GetVar(context, "v", 1);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(Str_BufLength(value), 0);
  Mem_FreeBuffer(value);
}

// Text typed into a card's input reaches its variable when a task runs and
// goes out as the task's post field; an input starts with its variable's
// value when history brings the card back.
TEST_F(WmlPage, TypedInputIsSentByAGoTask) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("ask.wml", std::string(kProlog) +
                              "<wml><card title=\"Ask\"><p><input name=\"q\"/><br/>"
                              "<anchor>Send<go href=\"sink.wml\" method=\"post\">"
                              "<postfield name=\"q\" value=\"$(q)\"/></go></anchor></p></card></wml>");
  ASSERT_TRUE(ShowCard("ask.wml", "Ask"));
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->inputs.size(), 1u);
  const CellRef control = Form_RecordOfNode(store, view->inputs[0]);
  ASSERT_NE(control, 0);
  const intptr_t native = Form_Control(store, control)->native;
  ASSERT_NE(native, 0);
  HWND window = Port_NativeControlWindow(reinterpret_cast<void*>(native));
  ASSERT_NE(window, nullptr);
  RECT r = {};
  GetWindowRect(window, &r);
  Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  Drv_RunUntilIdle();
  Drv_Type(u"a b");
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 20, r.bottom + 12);  // the link on the next line
  ASSERT_TRUE(WaitForCard("Sink")) << Title() << "\n" << files_.Read("requests.log.detail");
  bool sent = false;
  for (const std::string& l : Details()) sent = sent || l == "POST /sink.wml referer=" + Url("ask.wml") + " body=q=a+b";
  EXPECT_TRUE(sent) << files_.Read("requests.log.detail");
  WmlContext* context = Wml_GetWindowContext(GetEngine(), View());
  ASSERT_NE(context, nullptr);
  StrBuf q = Wml_GetVar(context, "q", 1);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_LockBuffer(q)), size_t(Str_BufLength(q))), "a b");
  Mem_UnlockBuffer(q);
  Mem_FreeBuffer(q);
  // Back at the card, the input shows its variable's value.
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(WaitForCard("Ask"));
  store = Form_PageStore(&Top()->page);
  view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->inputs.size(), 1u);
  StrBuf text = nullptr;
  ASSERT_EQ(Form_GetText(store, Form_RecordOfNode(store, view->inputs[0]), FORM_SET_CURRENT, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_LockBuffer(text)), size_t(Str_BufLength(text))),
            "a b");
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
}

// An input whose text changed is checked against its format at once: a
// text that breaks it brings the form-control message, one that keeps it
// none.
TEST_F(WmlPage, AChangedInputIsCheckedAgainstItsFormat) {
  struct Recording : ApprovingListener {
    int format_messages = 0;
    void OnFormControlMessage(EngineMessage*, MessageAnswer*) override { ++format_messages; }
  } recording;
  Open();
  recording.Attach(core_);
  core_->m_listener = &recording;
  files_.Write("digits.wml", std::string(kProlog) +
                                 "<wml><card title=\"Digits\"><p><input name=\"n\" format=\"NNN\" "
                                 "emptyok=\"true\"/></p></card></wml>");
  struct Case {
    const char16_t* typed;
    int messages;
  };
  const Case cases[] = {{u"12x", 1}, {u"123", 0}};
  for (const Case& c : cases) {
    recording.format_messages = 0;
    ASSERT_TRUE(ShowCard("digits.wml", "Digits"));
    FormStore* store = Form_PageStore(&Top()->page);
    WmlCardView* view = Wml_CardViewOf(Top());
    ASSERT_TRUE(store != nullptr && view != nullptr && view->inputs.size() == 1u);
    const CellRef control = Form_RecordOfNode(store, view->inputs[0]);
    ASSERT_NE(control, 0);
    HWND window = Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, control)->native));
    ASSERT_NE(window, nullptr);
    RECT r = {};
    GetWindowRect(window, &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
    Drv_Type(c.typed);
    Drv_RunUntilIdle();
    DomTree* tree = Html_FrameDocumentTree(Top());
    const CellRef record = CellRef(
        static_cast<DomElementPayload*>(Doc_NodePayload(tree, view->inputs[0]))->renderRecord);
    ASSERT_NE(record, 0);
    PageEvent change;
    Page_InitEvent(&change, PEV_CHANGE);
    Page_DispatchEvent(&Top()->viewport.tree, record, &change);
    if (c.messages > 0) {
      EXPECT_TRUE(RunUntil([&] { return recording.format_messages == c.messages; }));
    } else {
      for (int i = 0; i < 10; ++i) Drv_Advance(20);
      EXPECT_EQ(recording.format_messages, 0);
    }
  }
}

// A card's select starts with the option its value attribute names; the
// option the user picks goes into its variable when a task runs and out
// as the task's post field.
TEST_F(WmlPage, APickedOptionIsSentByAGoTask) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("pick.wml", std::string(kProlog) +
                               "<wml><card title=\"Pick\"><p><select name=\"s\" value=\"2\">"
                               "<option value=\"1\">one</option><option value=\"2\">two</option>"
                               "<optgroup title=\"more\"><option value=\"3\">three</option></optgroup>"
                               "</select><br/><anchor>Send<go href=\"sink.wml\" method=\"post\">"
                               "<postfield name=\"s\" value=\"$(s)\"/></go></anchor></p></card></wml>");
  ASSERT_TRUE(ShowCard("pick.wml", "Pick"));
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_select_240x320");
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->selects.size(), 1u);
  const CellRef select = Form_RecordOfNode(store, view->selects[0]);
  ASSERT_NE(select, 0);
  // The options in order, those of a group inside it.
  std::vector<CellRef> options;
  std::vector<CellRef> containers = {select};
  for (size_t k = 0; k < containers.size(); ++k)
    for (CellRef c = Form_NextControl(store, 0, containers[k]); c != 0;
         c = Form_NextControl(store, c, containers[k])) {
      if (Form_Control(store, c)->kind == FORM_KIND_OPTION) options.push_back(c);
      if (Form_Control(store, c)->kind == FORM_KIND_GROUP) containers.push_back(c);
    }
  ASSERT_EQ(options.size(), 3u);
  std::vector<int> shown;
  for (CellRef option : options) {
    int on = -1;
    Form_GetSelected(store, option, &on, FORM_SET_CURRENT);
    shown.push_back(on);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 0}));
  // The option group has its record, holding its option.
  const TreeStore* nodes = &Html_FrameDocumentTree(Top())->store;
  const CellRef first = Coll_TreeLinks(nodes, view->selects[0])->first_child;
  const CellRef group = Form_RecordOfNode(store, Coll_TreeLinks(nodes, first)->previous);
  ASSERT_NE(group, 0);
  EXPECT_EQ(Form_Control(store, group)->kind, int32_t{FORM_KIND_GROUP});
  EXPECT_EQ(Form_Control(store, options[2])->group, group);
  EXPECT_EQ(Form_Control(store, options[0])->group, 0);
  // The user picks the third option.
  ASSERT_EQ(Form_SetSelected(store, options[2], 1, FORM_SET_CURRENT | FORM_SET_PUSH), 1);
  const intptr_t native = Form_Control(store, select)->native;
  ASSERT_NE(native, 0);
  RECT r = {};
  GetWindowRect(Port_NativeControlWindow(reinterpret_cast<void*>(native)), &r);
  RECT page = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &page);
  Drv_Tap(page.left + 20, r.bottom + 12);  // the link on the next line
  ASSERT_TRUE(WaitForCard("Sink")) << Title() << "\n" << files_.Read("requests.log.detail");
  bool sent = false;
  for (const std::string& l : Details())
    sent = sent || l == "POST /sink.wml referer=" + Url("pick.wml") + " body=s=3";
  EXPECT_TRUE(sent) << files_.Read("requests.log.detail");
}

// An option that carries an onpick task runs it when the user picks it
// from the open list: by its onpick attribute, or by an onevent of type
// "onpick" inside it. Picking an option without one runs nothing.
TEST_F(WmlPage, PickingAnOptionRunsItsTask) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("onpick.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Picks\"><p>Go <select name=\"s\">"
                   "<option value=\"1\">stay</option><option value=\"2\" onpick=\"sink.wml?o=2\">"
                   "two</option><option value=\"3\"><onevent type=\"onpick\"><go href=\"sink.wml\" "
                   "method=\"post\"><postfield name=\"s\" value=\"$(s)\"/></go></onevent>three"
                   "</option></select></p></card></wml>");
  struct Case {
    int row;
    std::string request;
  };
  const Case cases[] = {{1, "GET /sink.wml?o=2 referer=" + Url("onpick.wml") + " body="},
                        {2, "POST /sink.wml referer=" + Url("onpick.wml") + " body=s=3"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ShowCard("onpick.wml", "Picks"));
    FormStore* store = Form_PageStore(&Top()->page);
    WmlCardView* view = Wml_CardViewOf(Top());
    ASSERT_TRUE(store != nullptr && view != nullptr && view->selects.size() == 1u);
    const CellRef select = Form_RecordOfNode(store, view->selects[0]);
    ASSERT_NE(select, 0);
    HWND combo = Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, select)->native));
    ASSERT_NE(combo, nullptr);
    RECT r = {};
    GetWindowRect(combo, &r);
    const int32_t row = int32_t(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    auto settle = [] {
      for (int i = 0; i < 5; ++i) Drv_Advance(20);
    };
    // The first option picked again is no change: nothing runs.
    Drv_Tap(r.left + 4, r.top + 4);
    settle();
    Drv_Tap(r.left + 4, r.bottom + 1 + row / 2);
    settle();
    EXPECT_EQ(Title(), "Picks");
    Drv_Tap(r.left + 4, r.top + 4);
    settle();
    Drv_Tap(r.left + 4, r.bottom + 1 + c.row * row + row / 2);
    ASSERT_TRUE(WaitForCard("Sink")) << "row " << c.row << "\n" << files_.Read("requests.log.detail");
    const std::vector<std::string> details = Details();
    EXPECT_NE(std::find(details.begin(), details.end(), c.request), details.end())
        << files_.Read("requests.log.detail");
  }
}

// In a multiple-choice select, the option whose state the user changes
// runs its task. The list has no size of its own: it shows the default
// rows of a multiple choice, so the user taps the option.
TEST_F(WmlPage, TogglingAnOptionOfAMultipleSelectRunsItsTask) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("many.wml", std::string(kProlog) +
                               "<wml><card title=\"Many\"><p><select name=\"m\" multiple=\"true\">"
                               "<option value=\"a\">a</option><option value=\"b\" "
                               "onpick=\"sink.wml?o=b\">b</option></select></p></card></wml>");
  ASSERT_TRUE(ShowCard("many.wml", "Many"));
  FormStore* store = Form_PageStore(&Top()->page);
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_TRUE(store != nullptr && view != nullptr && view->selects.size() == 1u);
  const CellRef select = Form_RecordOfNode(store, view->selects[0]);
  ASSERT_NE(select, 0);
  HWND list = Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, select)->native));
  ASSERT_NE(list, nullptr);
  RECT r = {};
  GetWindowRect(list, &r);
  const int32_t row = int32_t(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(row, 0);
  EXPECT_GT(r.bottom - r.top, 3 * row);
  Drv_Tap(r.left + 6, r.top + 2 + row + row / 2);  // the second row
  ASSERT_TRUE(WaitForCard("Sink")) << files_.Read("requests.log.detail");
  const std::vector<std::string> details = Details();
  EXPECT_NE(std::find(details.begin(), details.end(),
                      "GET /sink.wml?o=b referer=" + Url("many.wml") + " body="),
            details.end())
      << files_.Read("requests.log.detail");
}

// Every card visited adds a history entry that holds the variables its
// card was entered with; they go with the entry, so visiting many cards
// keeps the store as small as the history.
TEST_F(WmlPage, VisitingManyCardsKeepsTheVariableStoreBounded) {
  history_entries_ = 8;
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("pingpong.wml",
               std::string(kProlog) +
                   "<wml><card id=\"a\" title=\"A\"><do type=\"accept\" label=\"B\"><go href=\"#b\">"
                   "<setvar name=\"n\" value=\"b\"/></go></do><p>A</p></card>"
                   "<card id=\"b\" title=\"B\"><do type=\"accept\" label=\"A\"><go href=\"#a\">"
                   "<setvar name=\"n\" value=\"a\"/></go></do><p>B</p></card></wml>");
  ASSERT_TRUE(ShowCard("pingpong.wml", "A"));
  CSoftKeyBar& bar = frame_->m_searchDialogBar;
  const SessionHistory& history = View()->history;
  for (int i = 0; i < 30; ++i) {
    bar.OnSoftKey(0);
    ASSERT_TRUE(WaitForCard(i % 2 == 0 ? "B" : "A")) << "visit " << i;
  }
  EXPECT_LE(history.count, 9);
  EXPECT_LE(Wml_LiveHistoryLinks(), history.count);
  EXPECT_GE(Wml_LiveHistoryLinks(), 7);
}

// A select of type "radio" shows a radio button per option, the one its
// value attribute names checked; the one the user checks goes into the
// variable when a soft key's task runs and out as its post field.
TEST_F(WmlPage, ARadioGroupSendsTheCheckedOption) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("radio.wml", std::string(kProlog) +
                                "<wml><card title=\"Radio\"><do type=\"accept\" label=\"Send\">"
                                "<go href=\"sink.wml\" method=\"post\"><postfield name=\"r\" "
                                "value=\"$(r)\"/></go></do><p><select name=\"r\" type=\"radio\" "
                                "value=\"b\"><option value=\"a\">Ay</option><option value=\"b\">Bee"
                                "</option></select></p></card></wml>");
  ASSERT_TRUE(ShowCard("radio.wml", "Radio"));
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_radio_240x320");
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->selects.size(), 1u);
  DomTree* tree = Html_FrameDocumentTree(Top());
  std::vector<CellRef> radios;
  std::vector<int> checked;
  for (CellRef c = Coll_TreeLinks(&tree->store, view->selects[0])->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const CellRef radio = Form_RecordOfNode(store, c);
    ASSERT_NE(radio, 0);
    EXPECT_EQ(Form_Control(store, radio)->kind, int32_t{FORM_KIND_RADIO});
    int on = -1;
    Form_GetChecked(store, radio, &on, FORM_SET_CURRENT);
    radios.push_back(radio);
    checked.push_back(on);
  }
  EXPECT_EQ(checked, (std::vector<int>{0, 1}));
  // The group is named by the window's counter, which runs on over its
  // documents: the same deck shown again names its group anew.
  auto group_name = [&] {
    StrBuf name = Form_Control(store, radios[0])->name;
    return name == nullptr ? std::string()
                           : std::string(static_cast<const char*>(*name), size_t(Str_BufLength(name)));
  };
  const std::string first = group_name();
  EXPECT_EQ(first.rfind("radiosel", 0), 0u) << first;
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  ASSERT_TRUE(ShowCard("radio.wml", "Radio"));
  store = Form_PageStore(&Top()->page);
  view = Wml_CardViewOf(Top());
  ASSERT_TRUE(store != nullptr && view != nullptr && view->selects.size() == 1u);
  tree = Html_FrameDocumentTree(Top());
  radios.clear();
  for (CellRef c = Coll_TreeLinks(&tree->store, view->selects[0])->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next)
    radios.push_back(Form_RecordOfNode(store, c));
  ASSERT_EQ(radios.size(), 2u);
  ASSERT_NE(radios[0], 0);
  EXPECT_NE(group_name(), first);
  // The user checks the first one and sends.
  Form_CheckRadio(store, radios[0]);
  frame_->m_searchDialogBar.OnSoftKey(0);
  ASSERT_TRUE(WaitForCard("Sink")) << Title() << "\n" << files_.Read("requests.log.detail");
  bool sent = false;
  for (const std::string& l : Details())
    sent = sent || l == "POST /sink.wml referer=" + Url("radio.wml") + " body=r=a";
  EXPECT_TRUE(sent) << files_.Read("requests.log.detail");

  // A tap on a radio button whose option names a card in its onpick moves
  // there, the group's variable holding the option tapped; a tap on one
  // without an onpick only checks it.
  files_.Write("radiopick.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Choose\"><p><select name=\"c\" type=\"radio\">"
                   "<option value=\"x\">Stay</option><option value=\"y\" onpick=\"#picked\">Move"
                   "</option></select></p></card><card id=\"picked\" title=\"Picked $(c)\">"
                   "<p>picked</p></card></wml>");
  ASSERT_TRUE(ShowCard("radiopick.wml", "Choose"));
  store = Form_PageStore(&Top()->page);
  view = Wml_CardViewOf(Top());
  ASSERT_TRUE(store != nullptr && view != nullptr && view->selects.size() == 1u);
  tree = Html_FrameDocumentTree(Top());
  std::vector<RECT> buttons;
  for (CellRef c = Coll_TreeLinks(&tree->store, view->selects[0])->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const CellRef radio = Form_RecordOfNode(store, c);
    ASSERT_NE(radio, 0);
    HWND button = Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, radio)->native));
    ASSERT_NE(button, nullptr);
    RECT r = {};
    GetWindowRect(button, &r);
    buttons.push_back(r);
  }
  ASSERT_EQ(buttons.size(), 2u);
  auto tap = [](const RECT& r) { Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  tap(buttons[0]);
  for (int i = 0; i < 10; ++i) Drv_Advance(20);
  EXPECT_EQ(Title(), "Choose");
  tap(buttons[1]);
  EXPECT_TRUE(WaitForCard("Picked y")) << Title();
}

// A card's select holds the focus (reached with the Down key) when an
// access key moves it on: leaving the select counts as a change, so the
// option now chosen runs its onpick task. An access key onto a text field
// only focuses the field, so the pick's card shows; one onto a link then
// runs the link's task as well, which leads on past it: both cards are
// reached by their tasks and keep the variable the select stored.
TEST_F(WmlPage, AnAccessKeyLeavingASelectRunsItsPick) {
  Open();
  Listen();
  core_->m_listener = &core_->m_requestListener;
  files_.Write("focus.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Focus\"><p><select name=\"s\" value=\"2\">"
                   "<option value=\"1\">one</option><option value=\"2\" onpick=\"#picked\">two"
                   "</option></select><br/><input name=\"t\" accesskey=\"6\"/><br/>"
                   "<a accesskey=\"5\" href=\"#other\">other</a></p></card>"
                   "<card id=\"picked\" title=\"Picked $(s)\"><p>picked</p></card>"
                   "<card id=\"other\" title=\"Other $(s)\"><p>other</p></card></wml>");
  const struct {
    char key;
    const char* card;
  } cases[] = {{'6', "Picked 2"}, {'5', "Other 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(ShowCard("focus.wml", "Focus"));
    FormStore* store = Form_PageStore(&Top()->page);
    WmlCardView* view = Wml_CardViewOf(Top());
    ASSERT_TRUE(store != nullptr && view != nullptr && view->selects.size() == 1u);
    ::SetFocus(frame_->GetActiveBrowserWindow()->m_frameView.window);
    Drv_Key(VK_DOWN);
    ASSERT_TRUE(RunUntil([&] {
      const PageElementRecord* r =
          Top()->focused_record != 0 ? Page_ElementAt(&Top()->page, CellRef(Top()->focused_record))
                                     : nullptr;
      return r != nullptr && CellRef(r->node) == view->selects[0] && Idle();
    })) << "the select did not take the focus";
    const char16_t typed[] = {char16_t(c.key), 0};
    Drv_Type(typed);
    EXPECT_TRUE(WaitForCard(c.card)) << Title();
  }
}

// An HTML link's access key typed on the keyboard follows the link, in
// either case; a typed character no element claims leaves the page.
TEST_F(WmlPage, ATypedAccessKeyFollowsAnHtmlLink) {
  Open();
  Listen();
  files_.Write("keys.html",
               "<html><head><title>Keys</title></head><body><p><a accesskey=\"k\" href=\"kept.html\">"
               "kept</a> <a href=\"plain.html\">plain</a></p></body></html>");
  files_.Write("kept.html", "<html><head><title>Kept</title></head><body><p>kept</p></body></html>");
  for (const char16_t* typed : {u"k", u"K"}) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(typed));
    ASSERT_TRUE(ShowCard("keys.html", "Keys"));
    ::SetFocus(frame_->GetActiveBrowserWindow()->m_frameView.window);
    Drv_Type(u"q");
    for (int i = 0; i < 10; ++i) Drv_Advance(20);
    EXPECT_EQ(Title(), "Keys");
    Drv_Type(typed);
    EXPECT_TRUE(WaitForCard("Kept")) << Title();
  }
}

// The presentation defaults the card's elements are boxed with, read back
// from their computed styles: a p's mode carries on to the next p until
// another mode; a cell aligns by its column's letter in either case; an img
// aligned "bottom" sits on the baseline; a link is blue, visited or not.
TEST_F(WmlPage, ElementsTakeTheirPresentationDefaults) {
  Open();
  Listen();
  files_.Write("defaults.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Defaults\"><p mode=\"nowrap\">a</p><p>b</p>"
                   "<p mode=\"wrap\">c</p><p><table columns=\"3\" align=\"CrL\"><tr><td>x</td><td>y</td>"
                   "<td>z</td></tr></table>"
                   "<img src=\"none.png\" alt=\"i\" align=\"bottom\"/> <a href=\"sink.wml\">s</a> "
                   "<a href=\"other.wml\">o</a></p></card></wml>");
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  ASSERT_TRUE(ShowCard("defaults.wml", "Defaults"));
  DomTree* tree = Html_FrameDocumentTree(Top());
  RenderTree* render = &Top()->viewport.tree;
  ASSERT_TRUE(tree != nullptr && render->declarations != nullptr);
  // The elements of each kind in document order.
  std::map<int32_t, std::vector<CellRef>> by_kind;
  std::vector<CellRef> pending = {tree->store.root};
  while (!pending.empty()) {
    const CellRef n = pending.back();
    pending.pop_back();
    std::vector<CellRef> children;
    for (CellRef c = Coll_TreeLinks(&tree->store, n)->first_child; c; c = Coll_TreeLinks(&tree->store, c)->next)
      children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
    const int32_t kind = Wml_ElementKindOf(tree, n);
    if (kind >= 0) by_kind[kind].push_back(n);
  }
  using Read = int32_t (*)(const DeclIterator*);
  struct Case {
    int32_t kind;
    size_t index;
    const char* what;
    Read read;
    int32_t expected;
  };
  const Read white_space = [](const DeclIterator* it) { return int32_t(Css_GetWhiteSpace(it)); };
  const Read text_align = [](const DeclIterator* it) { return int32_t(Css_GetTextAlign(it)); };
  const Read vertical_align = [](const DeclIterator* it) {
    int32_t value = 0;
    uint8_t unit = 0;
    return int32_t(Css_GetVerticalAlign(it, &value, &unit));
  };
  const Read color = [](const DeclIterator* it) { return int32_t(Css_GetColor(it) & 0xFFFFFF); };
  const Case cases[] = {
      {WML_EL_P, 0, "p nowrap", white_space, CSS_KW_NOWRAP},
      {WML_EL_P, 1, "p without mode", white_space, CSS_KW_NOWRAP},
      {WML_EL_P, 2, "p wrap", white_space, CSS_KW_NORMAL},
      {WML_EL_P, 3, "p after wrap", white_space, CSS_KW_NORMAL},
      {WML_EL_TD, 0, "column C", text_align, CSS_KW_CENTER},
      {WML_EL_TD, 1, "column r", text_align, CSS_KW_RIGHT},
      {WML_EL_TD, 2, "column L", text_align, CSS_KW_LEFT},
      {WML_EL_IMG, 0, "img bottom", vertical_align, CSS_KW_BASELINE},
      {WML_EL_A, 0, "visited link", color, 0x0000FF},
      {WML_EL_A, 1, "link", color, 0x0000FF},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.index, by_kind[c.kind].size()) << c.what;
    const CellRef node = by_kind[c.kind][c.index];
    const CellRef record =
        CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord);
    ASSERT_NE(record, 0) << c.what;
    CellRef computed = Box_GetRef(render, record, ELEM_STYLE_SECOND);
    ASSERT_NE(computed, 0) << c.what;
    DeclIterator it;
    ASSERT_TRUE(Css_DeclIterBegin(&it, &computed, render->declarations)) << c.what;
    EXPECT_EQ(c.read(&it), c.expected) << c.what;
    Css_DeclIterEnd(&it);
  }
}

// The card's steps take the engine's page-building slice: with none left
// (0) a step at a time, one pass after another, and without a limit (-1) all
// at once; the card shows either way.
// A card nesting its elements 12,000 deep (deeper than the machine stack
// took a recursion per level) shows, its variables substituted and its boxes
// built, and the program goes on to the next page. The card's own walks are
// tried at 100,000 levels beside the card build; here the layout's cost per
// level keeps the depth where a whole page load stays short.
TEST_F(WmlPage, ACardNestedTwelveThousandDeepShows) {
  constexpr int kDepth = 12000;
  Open();
  const struct {
    const char* file;
    const char* open;  // one level
    const char* close;
  } levels[] = {{"bold.wml", "<b>", "</b>"}, {"fieldsets.wml", "<fieldset>", "</fieldset>"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.file);
    std::string deck = std::string(kProlog) + "<wml><card title=\"Deep\"><p>";
    for (int i = 0; i < kDepth; ++i) deck += level.open;
    deck += "at $(HOME)";
    for (int i = 0; i < kDepth; ++i) deck += level.close;
    files_.Write(level.file, deck + "</p></card></wml>");
    ASSERT_TRUE(ShowCard(level.file, "Deep"));
    ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  }
}

TEST_F(WmlPage, CardStepsTakeThePageBuildingSlice) {
  Open();
  Listen();
  for (const int32_t slice : {0, -1}) {
    SCOPED_TRACE(slice);
    ApplySetting(ENG_SET_SMIL_WORD_111, slice);
    ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
    ASSERT_TRUE(ShowCard("table.wml", "Table"));
  }
}

// The page's `a` rules reach WML links, in their link state: a user sheet
// colours visited and unvisited links apart and underlines both.
TEST_F(WmlPage, LinksTakeThePagesLinkRules) {
  Open();
  Listen();
  ApplySetting(ENG_SET_USER_SHEET_TEXT, 0,
               "a:link { color: #00a000 } a:visited { color: #a00000 } a { font-style: italic }");
  files_.Write("links.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Links\"><p><a href=\"sink.wml\">s</a> "
                   "<anchor>o<go href=\"other.wml\"/></anchor> plain</p></card></wml>");
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  ASSERT_TRUE(ShowCard("links.wml", "Links"));
  DomTree* tree = Html_FrameDocumentTree(Top());
  RenderTree* render = &Top()->viewport.tree;
  ASSERT_TRUE(tree != nullptr && render->declarations != nullptr);
  std::vector<CellRef> links;
  for (CellRef n : Nodes()) {
    const int32_t kind = Wml_ElementKindOf(tree, n);
    if (kind == WML_EL_A || kind == WML_EL_ANCHOR) links.push_back(n);
  }
  ASSERT_EQ(links.size(), 2u);
  struct Case {
    const char* what;
    uint32_t colour;
  } const cases[] = {{"visited a", 0xA00000}, {"anchor", 0x00A000}};
  for (size_t i = 0; i < links.size(); ++i) {
    const CellRef record =
        CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, links[i]))->renderRecord);
    ASSERT_NE(record, 0) << cases[i].what;
    CellRef computed = Box_GetRef(render, record, ELEM_STYLE_SECOND);
    DeclIterator it;
    ASSERT_TRUE(Css_DeclIterBegin(&it, &computed, render->declarations)) << cases[i].what;
    EXPECT_EQ(Css_GetColor(&it) & 0xFFFFFF, cases[i].colour) << cases[i].what;
    Css_DeclIterEnd(&it);
    ASSERT_TRUE(Css_DeclIterBegin(&it, &computed, render->declarations)) << cases[i].what;
    const DeclarationRecord* style = Css_FindDeclaration(&it, CSS_PROP_FONT_STYLE);
    ASSERT_NE(style, nullptr) << cases[i].what;
    EXPECT_EQ(style->keyword, CSS_KW_ITALIC) << cases[i].what;
    Css_DeclIterEnd(&it);
  }
}

// Links and controls carry their state record: a focused link is styled
// again in its focus state, by the page's `a:focus` rules when there are
// some, else with the focused-link highlight; inputs and selects are
// restyled by focus too, without rules of their own.
TEST_F(WmlPage, FocusedLinksTakeTheirFocusStyle) {
  Open();
  Listen();
  files_.Write("focus.wml", std::string(kProlog) +
                                "<wml><card title=\"Focus\"><p><a href=\"sink.wml\">s</a> "
                                "<input name=\"i\"/><select name=\"c\"><option>x</option>"
                                "</select></p></card></wml>");
  struct Case {
    const char* what;
    const char* sheet;
    uint32_t colour;      // the focused link's colour
    uint32_t decoration;  // its focused-link highlight bit
  } const cases[] = {
      {"without focus rules", "", 0x0000FF, DECO_FOCUSED_LINK},
      {"with a:focus", "a:focus { color: #00a000 }", 0x00A000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplySetting(ENG_SET_USER_SHEET_TEXT, 0, c.sheet);
    ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
    ASSERT_TRUE(ShowCard("focus.wml", "Focus"));
    DomTree* tree = Html_FrameDocumentTree(Top());
    RenderTree* render = &Top()->viewport.tree;
    PageObject* page = &Top()->page;
    ASSERT_TRUE(tree != nullptr && render->declarations != nullptr);
    std::map<int32_t, CellRef> records;  // element kind -> its render record
    for (CellRef n : Nodes()) {
      const int32_t kind = Wml_ElementKindOf(tree, n);
      if (kind >= 0)
        records[kind] =
            CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, n))->renderRecord);
    }
    for (int32_t kind : {int32_t{WML_EL_A}, int32_t{WML_EL_INPUT}, int32_t{WML_EL_SELECT}}) {
      ASSERT_NE(records[kind], 0u) << kind;
      const CellRef element = Page_ElementPageRecord(render, records[kind]);
      ASSERT_NE(element, 0u) << kind;
      EXPECT_NE(Page_FindChildRecord(page, element, 0, PNR_PSEUDO), 0u) << kind;
    }
    const CellRef link = records[WML_EL_A];
    EXPECT_EQ(Lay_DecorationFlags(render, link) & DECO_FOCUSED_LINK, 0u);
    Page_SetFocus(Top()->view, Top(), intptr_t(Page_ElementPageRecord(render, link)), 0, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(Lay_DecorationFlags(render, link) & DECO_FOCUSED_LINK, c.decoration);
    CellRef computed = Box_GetRef(render, link, ELEM_STYLE_SECOND);
    DeclIterator it;
    ASSERT_TRUE(Css_DeclIterBegin(&it, &computed, render->declarations));
    EXPECT_EQ(Css_GetColor(&it) & 0xFFFFFF, c.colour);
    Css_DeclIterEnd(&it);
  }
}

// A table in its boxed shape (caption, padded and folded rows, column
// letters) and a visited link as blue as any other.
TEST_F(WmlPage, ATableAndAVisitedLinkPaint) {
  Open();
  Listen();
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  ASSERT_TRUE(ShowCard("table.wml", "Table"));
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_table_240x320");
}

// A deck whose XML declaration names another charset than the transport
// (which names none) shows its title and text in the declared one, and is
// fetched once.
TEST_F(WmlPage, ADeclaredCharsetShowsTheDeckInIt) {
  Open();
  Listen();
  files_.Write("latin.wml",
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
               "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
               "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
               "<wml><card title=\"Caf\xe9\"><p>Cr\xe8me br\xfbl\xe9" "e \xe0 la carte</p>"
               "<p>Fa\xe7" "ade, na\xefve, \xa3 5</p></card></wml>");
  ASSERT_TRUE(ShowCard("latin.wml", "Caf\xc3\xa9")) << Title();
  const std::string text = Dump();
  EXPECT_NE(text.find("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9""e \xc3\xa0 la carte"), std::string::npos)
      << text;
  int fetched = 0;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    fetched += line.rfind("/latin.wml|", 0) == 0 ? 1 : 0;
  EXPECT_EQ(fetched, 1);
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_charset_240x320");
}

// A UTF-8 deck that names its charset only in a head meta, past what the
// content reader looks at before the deck is parsed, is met by the deck
// builder in the charset assumed (a Western one): the frame starts the
// deck again as a new document read in the declared charset. The card
// shows as the deck whose declaration is read at once does, and the deck
// is fetched once.
TEST_F(WmlPage, ACharsetDeclaredLateReadsTheDeckAgainInIt) {
  Open();
  Listen();
  const std::string padding(5000, '-');
  files_.Write("late.wml",
               std::string(kProlog) + "<wml><head><!-- " + padding +
                   " --><meta http-equiv=\"Content-Type\" "
                   "content=\"text/vnd.wap.wml; charset=utf-8\"/></head>"
                   "<card title=\"Caf\xc3\xa9\"><p>Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                   "e \xc3\xa0 la carte</p><p>Fa\xc3\xa7" "ade, na\xc3\xafve, \xc2\xa3 5</p>"
                   "</card></wml>");
  ASSERT_TRUE(ShowCard("late.wml", "Caf\xc3\xa9")) << Title();
  WmlCardView* view = Wml_CardViewOf(Top());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->flags & WML_VIEW_NEW_DOCUMENT, 0u);
  // Only the restart forces the load's charset.
  auto* load = reinterpret_cast<LoadHandle>(Top()->document_load);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->forced_charset, int32_t{CS_UTF8});
  const std::string text = Dump();
  EXPECT_NE(text.find("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9""e \xc3\xa0 la carte"), std::string::npos)
      << text;
  int fetched = 0;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    fetched += line.rfind("/late.wml|", 0) == 0 ? 1 : 0;
  EXPECT_EQ(fetched, 1);
  RepaintAll();
  shelltest::ExpectScreenMatches("wml_charset_240x320");
}

// Decks show only in a view's top frame: a frame of a frame set that
// names a deck gets it as content of unknown type, never a card.
TEST_F(WmlPage, ADeckShowsOnlyInTheTopFrame) {
  Open();
  files_.Write("set.html",
               "<html><frameset rows=\"50%,50%\"><frame src=\"page.html\">"
               "<frame src=\"sink.wml\"></frameset></html>");
  ASSERT_TRUE(Show("set.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    bool asked = false;
    for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
      asked = asked || line.rfind("/sink.wml|", 0) == 0;
    return asked && Idle();
  }));
  int frames = 0;
  for (FrameRecord* f = Top()->first_child; f != nullptr; f = f->next_sibling) {
    ++frames;
    EXPECT_EQ(Wml_CardViewOf(f), nullptr);
  }
  EXPECT_EQ(frames, 2);
  EXPECT_NE(Title(), "Sink");
  // The same deck in the top frame shows its card.
  ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
  EXPECT_NE(Wml_CardViewOf(Top()), nullptr);
}

// Two cards whose entry tasks name each other navigate as often as the
// loop limit lets them, then the user is told of the loop and the card
// whose task was refused shows.
TEST_F(WmlPage, EntryTasksThatNameEachOtherStopAtTheLoopLimit) {
  Open();
  files_.Write("loop.wml", std::string(kProlog) +
                               "<wml><card id=\"a\" title=\"A\" onenterforward=\"#b\"><p>A</p></card>"
                               "<card id=\"b\" title=\"B\" onenterforward=\"#a\"><p>B</p></card></wml>");
  struct Restore {
    int32_t kept = *Wml_LoopLimitWord();
    ~Restore() { *Wml_LoopLimitWord() = kept; }
  } restore;
  EXPECT_EQ(restore.kept, int32_t{WML_DEFAULT_LOOP_LIMIT});
  // The third navigation in a row is refused in card a, the fourth in b.
  const struct {
    int32_t limit;
    const char* shown;
  } kCases[] = {{2, "A"}, {3, "B"}, {WML_DEFAULT_LOOP_LIMIT, "A"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    *Wml_LoopLimitWord() = c.limit;
    ASSERT_TRUE(Show("page.html"));
    const size_t prompts = Drv_Prompts().size();
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("loop.wml")).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
    EXPECT_NE(Drv_Prompts()[prompts].text.find(u"WML Infinite loop"), std::u16string::npos);
    ASSERT_TRUE(WaitForCard(c.shown)) << Title();
    EXPECT_EQ(Drv_Prompts().size(), prompts + 1);
  }
}

// A card's images are fetched before its boxes are built and show in
// its lines; an image that cannot be had shows its alt text; one whose
// localsrc cannot be had shows what its src names.
TEST_F(WmlPage, CardImagesShowInTheirLines) {
  Open();
  Listen();
  static const char kRed[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x20\x00\x00\x00\x10\x08\x02\x00\x00\x00\xf8\x62\xea\x0e\x00\x00\x00\x1d\x49\x44\x41\x54\x78\xda\x63\x38\xa1\xa1\x41\x53\xc4\x30\x6a\xc1\xa8\x05\xa3\x16\x8c\x5a\x30\x6a\xc1\x50\xb0\x00\x00\x29\x9d\x30\x1f\xf4\x7f\x42\x54\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  files_.Write("red.png", std::string(kRed, sizeof kRed - 1));
  files_.Write("pictures.wml",
               std::string(kProlog) +
                   "<wml><card title=\"Pictures\"><p>Red <img localsrc=\"local.png\" src=\"red.png\" "
                   "alt=\"red\"/> box"
                   "<br/>Gone <img src=\"none.png\" alt=\"missing\"/></p></card></wml>");
  // Images hold the boxes back, or do not (the engine's images-never-hold
  // word): then the failed localsrc is replaced in its box once the boxes
  // exist. The card shows the same either way.
  for (const int32_t deferred : {0, 1}) {
    SCOPED_TRACE(deferred);
    ApplySetting(ENG_SET_LAYOUT_HANDLER_63, deferred);
    ASSERT_TRUE(ShowCard("sink.wml", "Sink"));
    ASSERT_TRUE(ShowCard("pictures.wml", "Pictures"));
    int asked = 0;
    for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
      for (const char* name : {"/local.png|", "/red.png|", "/none.png|"})
        asked += line.rfind(name, 0) == 0 ? 1 : 0;
    EXPECT_GE(asked, 3);
    RepaintAll();
    shelltest::ExpectScreenMatches("wml_images_240x320");
  }
}

// From the deck's nodes to what the card built for them: the document's
// root, an element's record, a text node's text record under its element,
// an image's use; nothing for the cards not shown.
TEST_F(WmlPage, NodesLeadToWhatTheCardBuilt) {
  Open();
  Listen();
  files_.Write("nodes.wml", std::string(kProlog) +
                                "<wml><card title=\"Nodes\"><p>one <b>two</b> "
                                "<img src=\"none.png\" alt=\"x\"/></p></card>"
                                "<card id=\"other\"><p>hidden</p></card></wml>");
  ASSERT_TRUE(ShowCard("nodes.wml", "Nodes"));
  WmlCardView* view = Wml_CardViewOf(Top());
  DomTree* tree = Html_FrameDocumentTree(Top());
  RenderTree* render = &Top()->viewport.tree;
  ASSERT_TRUE(view != nullptr && tree != nullptr);
  const std::vector<CellRef> nodes = Nodes();
  auto text_of = [&](CellRef n) {
    if (Doc_NodeType(tree, n)->kind != DOM_KIND_TEXT) return std::string();
    const auto* t = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, n));
    return std::string(Doc_TextBase(tree) + t->offset, size_t(t->length));
  };
  auto find = [&](int32_t kind, const char* text, int nth) -> CellRef {
    for (CellRef n : nodes)
      if ((text ? text_of(n) == text : Wml_ElementKindOf(tree, n) == kind) && nth-- == 0) return n;
    return 0;
  };
  const CellRef p = find(WML_EL_P, nullptr, 0), b = find(WML_EL_B, nullptr, 0);
  const CellRef img = find(WML_EL_IMG, nullptr, 0), hidden_p = find(WML_EL_P, nullptr, 1);
  const CellRef one = find(-1, "one ", 0), two = find(-1, "two", 0);
  const CellRef hidden = find(-1, "hidden", 0);
  for (CellRef n : {p, b, img, hidden_p, one, two, hidden}) ASSERT_NE(n, 0u);
  struct Case {
    const char* what;
    CellRef node;
    int32_t record_kind;  // the box kind of its record, -1 none
    CellRef ancestor;     // whose record the ancestor lookup answers (the root: 0)
    bool image;           // has an image use
  } const cases[] = {
      {"document", tree->store.root, BOX_KIND_ELEMENT, ~CellRef{0}, false},
      {"p", p, BOX_KIND_ELEMENT, 0, false},
      {"text in p", one, BOX_KIND_TEXT_RECORD, p, false},
      {"text in b", two, BOX_KIND_TEXT_RECORD, b, false},
      {"img", img, BOX_KIND_ELEMENT, p, true},
      {"p of another card", hidden_p, -1, 0, false},
      {"text of another card", hidden, -1, 0, false},
      {"no node", 0, -1, ~CellRef{0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CellRef record = Lay_GetRenderRecord(view, c.node);
    if (c.record_kind < 0) {
      EXPECT_EQ(record, 0u);
    } else {
      ASSERT_NE(record, 0u);
      EXPECT_EQ(Box_Kind(render, record), c.record_kind);
    }
    if (c.ancestor != ~CellRef{0} && c.ancestor != 0) {
      EXPECT_EQ(Lay_FindAncestorRenderRecord(view, c.node), Lay_GetRenderRecord(view, c.ancestor));
    }
    EXPECT_EQ(Lay_GetNodeImageUse(view, c.node) != 0, c.image);
  }
  EXPECT_EQ(Lay_FindAncestorRenderRecord(view, tree->store.root), 0u);
}

TEST_F(WmlPage, AccessWithoutReferrerIsDenied) {
  Open();
  ASSERT_TRUE(Show("page.html"));
  const size_t prompts = Drv_Prompts().size();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("guarded.wml")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Drv_Prompts().size() > prompts; }));
  EXPECT_NE(Drv_Prompts()[prompts].text.find(u"WML Access Denied"), std::u16string::npos);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ShownUrl() == Url("page.html") && Idle(); }));
}

}  // namespace

namespace {

// The variables of a card's controls live in the window's context: what
// one frame's services store, the same window reads.
TEST_F(WmlPage, ControlServicesReachTheWindowVariables) {
  Open();
  ASSERT_TRUE(Show("deck.wml"));
  LayWmlServices services{};
  Wml_FillLayServices(&services, Top());
  ASSERT_NE(services.set_var, nullptr);
  EXPECT_EQ(services.get_var(services.context, "v", 1), nullptr);  // unset
  ASSERT_EQ(services.set_var(services.context, "v", 1, "typed", 5), 1);
  StrBuf value = services.get_var(services.context, "v", 1);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_LockBuffer(value)), 5), "typed");
  Mem_UnlockBuffer(value);
  Mem_FreeBuffer(value);
  WmlContext* context = Wml_GetWindowContext(GetEngine(), View());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context, Wml_GetWindowContext(GetEngine(), View()));
}

}  // namespace
