// Page scripts and the document tree end to end: a page served in chunks
// (a python3 http.server that pauses between them) runs scripts that see
// the forms parsed so far, and after the
// load a script builds and rearranges a list whose screen is compared with
// a golden PNG (shell/tests/golden/dom_list_*.png; LARK_UPDATE_GOLDEN=1
// rewrites it). Up to kTextPixels pixels may differ (anti-aliased glyph
// edges).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "engine/hit_test.h"
#include "engine/frame_documents_queries.h"
#include "markup/dom_builder.h"
#include "engine/view_commands.h"
#include "shell/browser_window.h"
#include "style/layout/page_text.h"

namespace {

using scriptpage::g_records;

constexpr int32_t kTextPixels = 400;

// Serves the folder; a page's "<!--pause-->" marks end chunks, and each
// next chunk goes out a quarter of a second after the one before.
const char kChunkServer[] = R"(import http.server, os, sys, time
port, folder = int(sys.argv[1]), sys.argv[2]

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def do_GET(self):
        path = os.path.join(folder, self.path.lstrip('/'))
        if not self.path.endswith('.html') or not os.path.isfile(path):
            return super().do_GET()
        with open(path, 'rb') as f:
            chunks = f.read().split(b'<!--pause-->')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(sum(len(c) for c in chunks)))
        self.end_headers()
        for i, chunk in enumerate(chunks):
            if i:
                time.sleep(0.25)
            self.wfile.write(chunk)
            self.wfile.flush()

    def log_message(self, *args):
        pass

http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)";

const char kFormsPage[] =
    "<html><head><title>Forms</title></head><body>\n"
    "<form><p>First form</p></form>\n"
    "<script>record('forms ' + document.getElementsByTagName('form').length)</script>\n"
    "<!--pause-->"
    "<form><p>Second form</p></form><form><p>Third form</p></form>\n"
    "<script>record('forms ' + document.getElementsByTagName('form').length)</script>\n"
    "<!--pause-->"
    "<p>End of the forms.</p>\n"
    "</body></html>\n";

// Builds a list of four fruit at the top of the body and rearranges it:
// Blueberries, Cherries, Dates, Apples.
const char kListScript[] =
    "var body = document.getElementsByTagName('body')[0];\n"
    "function item(text) {\n"
    "  var li = document.createElement('li');\n"
    "  li.appendChild(document.createTextNode(text));\n"
    "  return li;\n"
    "}\n"
    "var list = document.createElement('ul');\n"
    "body.insertBefore(list, body.firstChild);\n"
    "var a = item('Apples'), b = item('Bananas'), c = item('Cherries');\n"
    "list.appendChild(a);\n"
    "list.appendChild(c);\n"
    "list.insertBefore(b, c);\n"
    "list.appendChild(item('Dates'));\n"
    "list.replaceChild(item('Blueberries'), b);\n"
    "list.removeChild(a);\n"
    "list.appendChild(a);\n"
    "var texts = [];\n"
    "for (var n = list.firstChild; n != null; n = n.nextSibling) texts.push(n.firstChild.data);\n"
    "record(texts.join(' '));\n";

class DomPage : public scriptpage::PageScriptTest {
 protected:
  ::testing::AssertionResult StartChunkServer() {
    Start();
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("forms.html", kFormsPage);
    const std::string script = files_.Write("chunks.py", kChunkServer);
    if (::testing::AssertionResult started =
            server_.Start({"python3", script, "{port}", files_.folder()});
        !started)
      return started;
    Listen();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(DomPage, FormsCountWhileTheyArriveAndAListIsBuiltAfterTheLoad) {
  ASSERT_TRUE(StartChunkServer()) << "python3 did not start the chunk server";
  const std::string url = Url("forms.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  // Half-way, the script sees the one form parsed so far; the next one all
  // three.
  ASSERT_TRUE(RunUntil(
      [&] { return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle(); }));
  EXPECT_EQ(g_records, (std::vector<std::string>{"forms 1", "forms 3"}));
  // After the load, a script builds and rearranges a list under the body.
  g_records.clear();
  ASSERT_TRUE(RunScript(
      Top(),
      std::string(kListScript) + "record('forms ' + document.getElementsByTagName('form').length)",
      2));
  EXPECT_EQ(g_records, (std::vector<std::string>{"Blueberries Cherries Dates Apples", "forms 3"}));
  RepaintAll();
  golden::ExpectScreenMatches("shell/tests/golden", "dom_list", kTextPixels);
}

// ---- Text nodes' data changed by scripts ----

// A text node changed by a script shows as the same page written with the
// new text from the start. `before` and `after` are the body's markup; the
// script changes the text of `t`, the node the cases name.
struct TextEdit {
  const char* name;
  const char* before;
  const char* edit;
  const char* after;
};

const TextEdit kTextEdits[] = {
    {"shorter", "<p id=e>A sentence of some length</p><p>Below</p>",
     "t.data = 'Short'", "<p id=e>Short</p><p>Below</p>"},
    {"longer, onto a second line", "<p id=e>Short</p><p>Below</p>",
     "t.data = 'A sentence long enough to need a second line on the screen'",
     "<p id=e>A sentence long enough to need a second line on the screen</p><p>Below</p>"},
    {"from two lines to one", "<p id=e>A sentence long enough to need a second line on the screen</p>"
     "<p>Below</p>",
     "t.nodeValue = 'One line'", "<p id=e>One line</p><p>Below</p>"},
    {"empty", "<p>Above</p><p id=e>Gone soon</p><p>Below</p>", "t.data = ''",
     "<p>Above</p><p id=e></p><p>Below</p>"},
    {"inside an inline element", "<p>Before <b id=e>bold</b> after</p>",
     "t.data = 'heavier text'", "<p>Before <b id=e>heavier text</b> after</p>"},
    {"inside a table cell",
     "<table border=1><tr><td id=e>cell</td><td>next</td></tr></table><p>Below</p>",
     "t.data = 'a wider cell'",
     "<table border=1><tr><td id=e>a wider cell</td><td>next</td></tr></table><p>Below</p>"},
    {"appendData", "<p id=e>Head</p>", "t.appendData(' and tail')", "<p id=e>Head and tail</p>"},
    {"insertData", "<p id=e>Ad</p>", "t.insertData(1, 'ppen')", "<p id=e>Append</p>"},
    {"deleteData", "<p id=e>Keep this out</p>", "t.deleteData(4, 5)", "<p id=e>Keep out</p>"},
    {"replaceData", "<p id=e>Old words</p>", "t.replaceData(0, 3, 'New')", "<p id=e>New words</p>"},
};

const char kTextEditPrelude[] = "var t = document.getElementById('e').firstChild; ";

// What the page shows: its laid-out text and the screen.
struct ShownPage {
  std::string text;
  golden::Image screen;
};

class TextDataPage : public scriptpage::PageScriptTest {
 protected:
  static std::string Page(const std::string& body) {
    return "<html><head><title>Text</title></head><body>" + body + "</body></html>\n";
  }
  // The layout and painting of every change done, then what shows.
  ShownPage Shown() {
    RunUntil([&] { return Html_FrameDocumentBuilt(Top()) && Idle(); });
    Drv_RunUntilIdle();
    RepaintAll();
    ShownPage shown;
    RenderTree* tree = &Frm_GetViewport(Top())->tree;
    SelectionRange all = {{tree->rootElement, 1, 0}, {tree->rootElement, 0, 0}};
    if (StrBuf text = Lay_RangeText(tree, &all, "\n", -1)) {
      shown.text.assign(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
      Mem_FreeBuffer(text);
    }
    const std::string path = "/tmp/larkspan-text-data-" + std::to_string(getpid()) + ".png";
    if (Drv_SavePng(path.c_str()) == 1) golden::ReadPng(path, &shown.screen);
    std::remove(path.c_str());
    return shown;
  }
};

// Each edit after the page is laid out (a script run after the load) and
// during the build (the page's own script right after the text), against
// the page written with the new text.
TEST_F(TextDataPage, ChangedTextShowsAsIfWrittenSo) {
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < std::size(kTextEdits); ++i) {
    const TextEdit& c = kTextEdits[i];
    const std::string n = std::to_string(i);
    files.push_back({"before" + n + ".html", Page(std::string(c.before) + "<script></script>")});
    files.push_back({"during" + n + ".html", Page(std::string(c.before) + "<script>" +
                                                   kTextEditPrelude + c.edit + "</script>")});
    // An empty script where the changing page has its own: the trees
    // hold the same elements.
    files.push_back({"after" + n + ".html", Page(std::string(c.after) + "<script></script>")});
  }
  ASSERT_TRUE(StartSite(files));
  for (size_t i = 0; i < std::size(kTextEdits); ++i) {
    const TextEdit& c = kTextEdits[i];
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(i);
    ASSERT_TRUE(Load("after" + n + ".html"));
    const ShownPage want = Shown();
    ASSERT_FALSE(want.screen.rgb.empty());
    // Laid out first, then changed.
    ASSERT_TRUE(Load("before" + n + ".html"));
    g_records.clear();
    ASSERT_TRUE(RunScript(Top(), std::string(kTextEditPrelude) + c.edit + "; record(t.data)", 1));
    ShownPage got = Shown();
    EXPECT_EQ(got.text, want.text) << "after the load";
    EXPECT_TRUE(got.screen.rgb == want.screen.rgb) << "after the load: the screens differ";
    // Changed while the page is built.
    ASSERT_TRUE(Load("during" + n + ".html"));
    got = Shown();
    EXPECT_EQ(got.text, want.text) << "during the build";
    EXPECT_TRUE(got.screen.rgb == want.screen.rgb) << "during the build: the screens differ";
  }
}

// ---- Stacking order changed by scripts ----

// Two positioned squares overlap; a script raises the lower one above the
// other. The pen's hit test and the screen both follow the new order.
class StackingPage : public scriptpage::PageScriptTest {
 protected:
  // The element whose box the pen meets at the view point, 0 none.
  CellRef ElementAt(int32_t x, int32_t y) {
    PageHitBox box{};
    return Page_HitHooks()->box_at_point(Top(), x, y, &box) ? box.element : 0;
  }
  // The screen's colour at the view point.
  COLORREF PixelAt(int32_t x, int32_t y) {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return Drv_Pixel(r.left + x, r.top + y);
  }
};

TEST_F(StackingPage, AScriptsZIndexChangeReordersHitsAndPainting) {
  ASSERT_TRUE(StartSite({{"stack.html",
                          "<html><body style='margin:0'>"
                          "<div id=a style='position:absolute;left:0;top:0;width:60px;"
                          "height:60px;background:#ff0000;z-index:1'></div>"
                          "<div id=b style='position:absolute;left:30px;top:30px;width:60px;"
                          "height:60px;background:#0000ff;z-index:2'></div>"
                          "</body></html>\n"}}));
  ASSERT_TRUE(Load("stack.html"));
  Drv_RunUntilIdle();
  const CellRef a = ElementAt(10, 10), b = ElementAt(80, 80);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(a, b);
  // Where they overlap, the higher one answers and shows.
  EXPECT_EQ(ElementAt(45, 45), b);
  EXPECT_EQ(PixelAt(45, 45), RGB(0, 0, 255));
  g_records.clear();
  ASSERT_TRUE(RunScript(Top(), "document.getElementById('a').style.zIndex = 3; record('raised')", 1));
  Drv_RunUntilIdle();
  EXPECT_EQ(ElementAt(45, 45), a);
  EXPECT_EQ(PixelAt(45, 45), RGB(255, 0, 0));
  // Only the order changed: each square still answers where it alone lies.
  EXPECT_EQ(ElementAt(10, 10), a);
  EXPECT_EQ(ElementAt(80, 80), b);
}

// ---- NOSCRIPT ----

// A NOSCRIPT block is for browsers that run no scripts: with scripts on it
// is not shown (nor its markup built), with the view's scripts off it is.
class NoscriptPage : public scriptpage::PageScriptTest {
 protected:
  std::string ShownText() {
    RenderTree* tree = &Frm_GetViewport(Top())->tree;
    SelectionRange all = {{tree->rootElement, 1, 0}, {tree->rootElement, 0, 0}};
    std::string text;
    if (StrBuf t = Lay_RangeText(tree, &all, "\n", -1)) {
      text.assign(static_cast<const char*>(*t), size_t(Str_BufLength(t)));
      Mem_FreeBuffer(t);
    }
    return text;
  }
  int32_t Paragraphs() {
    NodeCollection* found = Frm_GetElementsByTagName(Top(), "p", 1);
    const int32_t n = found ? found->count : -1;
    if (found) Doc_FreeCollection(found);
    return n;
  }
};

TEST_F(NoscriptPage, ANoscriptBlockShowsOnlyWithScriptsOff) {
  ASSERT_TRUE(StartSite({{"noscript.html",
                          "<html><body><p>always</p>"
                          "<noscript><p>without scripts</p></noscript></body></html>\n"}}));
  ASSERT_TRUE(Load("noscript.html"));
  std::string text = ShownText();
  EXPECT_NE(text.find("always"), std::string::npos) << text;
  EXPECT_EQ(text.find("without scripts"), std::string::npos) << text;
  EXPECT_EQ(Paragraphs(), 1) << "the NOSCRIPT content is kept as text";
  // Scripts off: the block's content is markup and shows.
  Eng_SetViewScriptFlags(GetEngine(), View(), 0x200);
  ASSERT_TRUE(Load("noscript.html?off"));
  text = ShownText();
  EXPECT_NE(text.find("always"), std::string::npos) << text;
  EXPECT_NE(text.find("without scripts"), std::string::npos) << text;
  EXPECT_EQ(Paragraphs(), 2);
}

}  // namespace
