// The internet search: charset names and engine description strings, and,
// end to end on the headless screen, a search with engine n of the core's
// list opening one new tab that loads the engine's GET URL or posts its
// body to a loopback server, which records each request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/views.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "offline/savedforms/saved_forms.h"
#include "shell/browser_window.h"
#include "shell/internet_search.h"
#include "shell/tests/program_fixture.h"

namespace {

TEST(InternetSearch, CharsetNames) {
  const struct {
    const char16_t* name;
    int32_t id;
  } cases[] = {
      {u"utf-8", 31},
      {u"UTF-8", 31},
      {u" UTF-8", -1},
      {u"UTF-8 ", -1},
      {u"Shift_JIS", 1},
      {u"gbk", 9},
      {u"GB", -1},
      {u"", -1},
      {u"ISO-8859-8-I", 29},
      {u"ISO-8859-10", 21},
      {u"windows-1257", 13},
      {u"us-ascii", 0},
      {u"KS_C_5601-1987", -1},
      {u"ISO-10646-UCS-2", -1},
      {u"UTF8", -1},
      {u"ucs-4le", 37},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell_CharsetIdFromName(c.name), c.id) << Dev_Utf16ToUtf8(c.name);
  }
  EXPECT_EQ(Shell_CharsetIdFromName(nullptr), -1);
}

TEST(InternetSearch, EngineDescriptionStrings) {
  const struct {
    const char16_t* text;
    int result;
    const char16_t* name;
    int32_t charset;
    const char16_t* value;
  } cases[] = {
      {u"Find:UTF-8:http://h/?q=", 1, u"Find", 31, u"http://h/?q="},
      // Spaces go everywhere, so " UTF-8" is read as UTF-8 here.
      {u" My Find : utf-8 : http://h/ ", 1, u"MyFind", 31, u"http://h/"},
      {u"Find:nonesuch:v", 1, u"Find", -1, u"v"},
      {u"Find:a:b:c", 1, u"Find", -1, u"b:c"},
      // One ":" only, an empty charset part, a colon first, an empty value.
      {u"Find:UTF-8", 0, u"", 1, u""},
      {u"Find::v", 0, u"", 1, u""},
      {u":UTF-8:v", 0, u"", 1, u""},
      {u"Find:UTF-8:", 0, u"", -1, u""},
      {u"", 0, u"", 1, u""},
  };
  for (const auto& c : cases) {
    CSearchEngineSpec description;
    EXPECT_EQ(description.Parse(c.text), c.result) << Dev_Utf16ToUtf8(c.text);
    EXPECT_EQ(description.m_name, CString(c.name)) << Dev_Utf16ToUtf8(c.text);
    EXPECT_EQ(description.m_charset, c.charset) << Dev_Utf16ToUtf8(c.text);
    if (c.result) {
      EXPECT_EQ(description.m_value, CString(c.value)) << Dev_Utf16ToUtf8(c.text);
    }
  }
}

// Records each request as one line: method, path and, for a POST, the body.
constexpr const char* kRecordingServer = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body):
        line = self.command + " " + self.path
        if body is not None:
            line += " " + body.decode("latin-1")
        with open(sys.argv[1], "a") as log:
            log.write(line + "\n")
        page = b"<html><body>found</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def do_GET(self):
        self.answer(None)
    def do_POST(self):
        self.answer(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Handler).serve_forever()
)";

class SearchProgram : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    return server_.Start({"python3", script, log_, "{port}"});
  }
  // Three engines: GET, POST, and one without an action.
  void AddEngines() {
    const std::string file =
        "<site name='Get'><action url='" + Url("find") +
        "' method='GET'/><query name='q' charset='UTF-8'/><input name='lang' value='en'/></site>"
        "<site name='Post'><action url='" +
        Url("post") +
        "' method='POST'/><input name='a' value='1'/><query name='q' charset='UTF-8'/></site>"
        "<site name='Broken'><query name='q'/></site>";
    SavedFormList* list = Shell_SearchEngines();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Store_ParseSearchEngineFile(list, file.data(), int32_t(file.size()), 0), 1);
  }
  std::vector<std::string> Requests() { return shelltest::FileLines(log_); }
  bool Shows(const std::string& path) {
    EngineView* view = frame_->GetActiveView();
    StrAtom shown = view && view->root ? Frm_GetDocumentUrl(view->root) : nullptr;
    return shown != nullptr && std::string(Str_AtomText(shown)) == Url(path);
  }
  size_t Tabs() const { return frame_->m_tabWindows.size(); }

  std::string log_;
};

TEST_F(SearchProgram, EachEngineOpensOneTabWithItsRequest) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  Listen();
  AddEngines();
  SearchState* state = Shell_SearchState();
  state->last_engine = -1;
  const size_t tabs = Tabs();

  // GET: the text in UTF-8, %-escaped, in the query.
  frame_->m_searchButtons.Search(0, u"a b&c \u00e9");
  EXPECT_EQ(Tabs(), tabs + 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("find?q=a+b%26c+%C3%A9&lang=en"); }));
  EXPECT_EQ(state->last_engine, 0);

  // POST: the body in field order.
  frame_->m_searchButtons.Search(1, u"x\ny");
  EXPECT_EQ(Tabs(), tabs + 2);
  ASSERT_TRUE(RunUntil([&] { return Shows("post") && Requests().size() >= 2; }));
  EXPECT_EQ(state->last_engine, 1);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /find?q=a+b%26c+%C3%A9&lang=en",
                                                  "POST /post a=1&q=x%0D%0Ay"}));

  // An engine without an action builds nothing and opens nothing, but
  // counts as the last engine; one past the list changes nothing.
  frame_->m_searchButtons.Search(2, u"z");
  EXPECT_EQ(Tabs(), tabs + 2);
  EXPECT_EQ(state->last_engine, 2);
  frame_->m_searchButtons.Search(3, u"z");
  frame_->m_searchButtons.Search(-1, u"z");
  EXPECT_EQ(Tabs(), tabs + 2);
  EXPECT_EQ(state->last_engine, 2);
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(SearchProgram, TheListStartsEmptyAndALoadNeedsAFrameAndAKnownScheme) {
  Start();
  // The core's engine list exists and starts empty: a fresh install folder
  // holds no search descriptions.
  ASSERT_NE(Shell_SearchEngines(), nullptr);
  EXPECT_EQ(Store_FirstSavedForm(Shell_SearchEngines()), nullptr);
  EngineInstance* engine = GetEngine();
  EngineView* view = frame_->GetActiveView();
  ASSERT_NE(view, nullptr);
  StrAtom known = Str_AtomFromCStr("http://127.0.0.1:9/x");
  StrAtom unknown = Str_AtomFromCStr("nosuch:thing");
  EXPECT_EQ(Store_SubmitSavedForm(engine, nullptr, SAVED_FORM_GET, known, nullptr, -1, nullptr, 0),
            SAVED_FORM_FAILED);
  EXPECT_EQ(Store_SubmitSavedForm(engine, view, SAVED_FORM_GET, unknown, nullptr, -1, nullptr, 0),
            SAVED_FORM_FAILED);
  EXPECT_EQ(Store_SubmitSavedForm(engine, view, SAVED_FORM_GET, nullptr, nullptr, -1, nullptr, 0),
            SAVED_FORM_FAILED);
  Str_AtomRelease(known);
  Str_AtomRelease(unknown);
  // Every value of the default-encoding setting sends UTF-8.
  EXPECT_EQ(Store_SubmissionCharset(engine), 31);
  EXPECT_EQ(Store_SubmissionCharset(nullptr), -1);
}

TEST_F(SearchProgram, TheBarShowsAndHidesItsBandsAndBoxes) {
  Start();
  frame_->m_searchButtons.Show(TRUE);
  EXPECT_TRUE(frame_->m_searchCombo.IsWindowVisible());
  EXPECT_TRUE(frame_->m_searchEngineList.IsWindowVisible());
  frame_->ShowSearchBar(FALSE);
  EXPECT_FALSE(frame_->m_searchCombo.IsWindowVisible());
  frame_->m_searchCombo.m_bShowInputPanel = 0;
  frame_->m_searchButtons.EnableTextInputPanel();
  EXPECT_EQ(frame_->m_searchCombo.m_bShowInputPanel, 1u);
}

}  // namespace
