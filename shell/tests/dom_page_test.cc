// Page scripts and the document tree end to end: a page served in chunks
// (a python3 http.server that pauses between them) runs scripts that see
// the forms parsed so far, and after the
// load a script builds and rearranges a list whose screen is compared with
// a golden PNG (shell/tests/golden/dom_list_*.png; LARK_UPDATE_GOLDEN=1
// rewrites it). Up to kTextPixels pixels may differ (anti-aliased glyph
// edges).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"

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

}  // namespace
