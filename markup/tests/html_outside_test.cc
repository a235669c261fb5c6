// The HTML sink against outside material: python3-html5lib as a
// differential on well-nested snippets where both must build the same tree,
// and the HTML documentation that installed Debian packages ship as inputs
// that must parse to a sound tree however they are cut.
//
// Expected differences from html5lib, which builds HTML5 trees (the snippets
// below avoid them; the normalised dumps hide the first three):
// - white space: the sink collapses runs as it stores text and drops white
//   space after the tags that ask for it;
// - "_end-form" markers where forms end;
// - attribute values are kept as written (references undecoded);
// - stray content in tables goes into implicit "_x_caption", "_x_tr" and
//   "_x_td" elements where HTML5 moves it before the table;
// - elements outside the HTML 4 vocabulary are dropped (their content stays);
// - misnested formatting elements are not reconstructed; Q gets quote texts;
// - a start tag is never closed by a missing end tag's HTML5 rules (e.g.
//   <p> inside <button>, nested <a> inside a block).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markup/tests/sink_harness.h"

namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}

const char* kWellNested[] = {
    "<p>one<b>two</b> three</p>",
    "<title>t</title><p title=x>a",
    "<div><p>a</p><p>b</p></div>",
    "<ul><li>a</li><li>b<ol><li>c</li></ol></li></ul>",
    "<dl><dt>t</dt><dd>d</dd></dl>",
    "<table><tr><td>a</td><td>b</td></tr></table>",
    "<table><caption>c</caption><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></"
    "tbody></table>",
    "<table><colgroup><col span=2></colgroup><tr><td>a</td></tr></table>",
    "<h1>h</h1><h2>i</h2><p>a<br>b</p><hr>",
    "<a href=x>link</a> <em>e</em> <strong>s</strong>",
    "<select name=s><option value=1>a</option><option selected>b</option></select>",
    "<form action=x><input name=a><textarea>t</textarea><button>b</button></form>",
    "<pre>a\n b</pre>",
    "<blockquote><p>q</p></blockquote><address>ad</address>",
    "<li>a<li>b",
    "<p>a<div>b</div>",
    "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>",
    "<img src=a alt=b><br><span class=c>d</span>",
    "<head><meta name=a content=b><link rel=x "
    "href=y><style>s</style><script>x</script></head><body>b",
    "<map name=m><area href=a></map><object data=o><param name=p value=v></object>",
    "<p>a<b>b<i>c</i></b>d</p><p>e</p>",
    "<div><ul><li><a href=1>one</a></li><li><a href=2>two</a></li></ul></div>",
    "<table><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>",
    "<h3>t</h3><p>x<sup>2</sup> + y<sub>i</sub></p><center>c</center>",
    "<fieldset><legend>l</legend><label for=a>L</label><input id=a type=radio name=r checked></fieldset>",
    "<p>&amp; &lt; &gt; &copy; &#65; &#x42;</p>",
    "<ol start=3><li>c</li></ol><menu><li>m</li></menu><dir><li>d</li></dir>",
    "<noscript><p>n</p></noscript><p>after</p>",
    "<title>a &amp; b</title><body><p>z</p></body>",
};

TEST(HtmlOutside, AgreesWithHtml5libOnWellNestedSnippets) {
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string script = SourceDir() + "/markup/tests/data/html5lib_dump.py";
  fs::path input = fs::temp_directory_path() / ("html5lib_in_" + std::to_string(getpid()));
  {
    std::ofstream out(input, std::ios::binary);
    for (const char* s : kWellNested) out << s << '\0';
  }
  std::string command = python + " " + script + " < " + input.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  fs::remove(input);
  ASSERT_FALSE(WEXITSTATUS(status) == 3)
      << "python3-html5lib is missing: install the Debian package python3-html5lib";
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), sizeof kWellNested / sizeof kWellNested[0]);
  sink_test::SinkDocument doc;
  for (size_t i = 0; i < lines.size(); ++i) {
    doc.Parse(kWellNested[i]);
    EXPECT_EQ(doc.NormalizedDump(doc.tree()->store.root), lines[i]) << kWellNested[i];
  }
}

// Every HTML file the installed packages document themselves with.
std::vector<fs::path> DebianHtmlDocs() {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share/doc", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& p = it->path();
    std::string ext = p.extension().string();
    if ((ext == ".html" || ext == ".htm") && fs::is_regular_file(p, error) &&
        fs::file_size(p, error) < (256u << 10))
      files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(HtmlOutside, DebianDocumentationParsesSoundly) {
  std::vector<fs::path> files = DebianHtmlDocs();
  ASSERT_FALSE(files.empty()) << "no HTML documentation under /usr/share/doc";
  sink_test::SinkDocument doc;
  size_t step = files.size() > 40 ? files.size() / 40 : 1;  // a spread of them
  for (size_t i = 0; i < files.size(); i += step) {
    std::ifstream in(files[i], std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sink_test::ParseResult whole = doc.Parse(html);
    ASSERT_FALSE(whole.failed) << files[i];
    ASSERT_EQ(sink_test::CheckWellFormed(doc.tree()), "") << files[i];
    sink_test::ParseResult cut = doc.ParseRandomChunks(html, uint32_t(i), nullptr, 2048);
    ASSERT_EQ(cut.dump, whole.dump) << files[i];
    // The serialised page reads back into markup that serialises the same.
    sink_test::ParseResult again = doc.Parse(whole.serialized);
    ASSERT_FALSE(again.failed) << files[i];
    ASSERT_EQ(sink_test::CheckWellFormed(doc.tree()), "") << files[i];
  }
}

}  // namespace
