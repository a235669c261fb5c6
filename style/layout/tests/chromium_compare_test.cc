// Block and absolute cases (tests/data/compare_cases.txt) laid out by our
// layout and by headless chromium (Debian's, in the Makefile's DEPS): the
// positions and widths agree to under a pixel (chromium keeps fractions, we
// truncate). Cases showing a deliberate departure (deviations.txt) are left
// out; a listed departure id must exist.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "style/css_vocabulary.h"
#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

// Lays out each listed case twice, once in a single chromium run over one generated page and once
// in a tree built for that case, and compares the resulting boxes by case id. Both sides place the
// box in a 300 by 200 containing block and measure from its corner, so the two setups must change
// together. Cases that name a departure are dropped before chromium starts. A missing browser
// fails the test and does not skip it. Ids must be unique single words, because they become
// element ids and are read back up to the first blank.
struct CompareCase {
  std::string id, mode, css, deviation;
};

struct Box4 {
  double x = 0, y = 0, width = 0, height = 0;
};

// Without LARK_SOURCE_DIR the path is empty, the file doesn't open and the readers return nothing,
// which the test reports as missing cases.
std::string SourceFile(const char* relative) {
  const char* root = std::getenv("LARK_SOURCE_DIR");
  return root ? std::string(root) + "/" + relative : std::string();
}

// Keeps empty parts in the middle but gives none after a final separator: "a;;b;" becomes "a", ""
// and "b".
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, at)) out.push_back(part);
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<CompareCase> ReadCases() {
  std::vector<CompareCase> cases;
  std::ifstream in(SourceFile("style/layout/tests/data/compare_cases.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Split(line, '\t');
    // Fields are id, mode, css and an optional departure id. A line with fewer than three is
    // skipped without a message.
    if (f.size() < 3) continue;
    cases.push_back({f[0], f[1], f[2], f.size() > 3 ? f[3] : std::string()});
  }
  return cases;
}

std::set<std::string> DeviationIds() {
  std::set<std::string> ids;
  std::ifstream in(SourceFile("style/layout/tests/data/deviations.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // With no tab in the line, `find` gives npos and the whole line is the id.
    if (!line.empty() && line[0] != '#') ids.insert(line.substr(0, line.find('\t')));
  }
  return ids;
}

// "width:50%; margin-left:auto" as computed declarations.
bool ParseDecls(const std::string& css, std::vector<Decl>* out) {
  // The example above gives Pct(width, 50) and a keyword for margin-left. On failure `out` may
  // already hold the earlier declarations.
  for (const std::string& item : Split(css, ';')) {
    std::string text = Trim(item);
    if (text.empty()) continue;
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string name = Trim(text.substr(0, colon)), value = Trim(text.substr(colon + 1));
    const CssPropertyRecord* property =
        Css_LookupProperty(name.data(), static_cast<int32_t>(name.size()));
    if (!property || property->property >= CSS_PROPERTY_COUNT) return false;
    if (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-') {
      // `atoi` stops at the first character that isn't a digit, so "-10px" gives -10. Whatever
      // doesn't end in % is taken as pixels, so cases should keep to whole px and percent values.
      int32_t number = std::atoi(value.c_str());
      bool percent = value.back() == '%';
      out->push_back(percent ? Pct(property->property, number) : Px(property->property, number));
    } else {
      const CssKeywordRecord* keyword =
          Css_LookupKeyword(value.data(), static_cast<int32_t>(value.size()));
      if (!keyword) return false;
      out->push_back(Kw(property->property, keyword->id));
    }
  }
  return true;
}

// Runs chromium over a page holding every case and reads back the boxes
// relative to their containing blocks; false, saying why, when chromium is
// missing or gave nothing back.
bool ChromiumBoxes(const std::vector<CompareCase>& cases, std::map<std::string, Box4>* out,
                   std::string* why) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    *why = "chromium is not installed (make deps installs it)";
    return false;
  }
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/lark_layout_compare_XXXXXX";
  if (!mkdtemp(dir)) {
    *why = "no temporary folder";
    return false;
  }
  std::string page = std::string(dir) + "/cases.html";
  {
    // The enclosing braces close the stream, so the page is fully written before chromium opens
    // it.
    std::ofstream html(page);
    html << "<!DOCTYPE html><html><body style='margin:0'>\n";
    for (const CompareCase& c : cases) {
      // The outer div has no margin, padding or border, so the difference between the two
      // rectangles is the offset within the containing block.
      html << "<div id='c-" << c.id
           << "' style='position:relative;width:300px;height:200px;margin:0;padding:0;border:0'>"
           << "<div id='b-" << c.id << "' style='" << (c.mode == "absolute" ? "position:absolute;" : "")
           << c.css << "'></div></div>\n";
    }
    // The script follows the divs it measures. It leaves its results as text in the page, where
    // --dump-dom prints them.
    html << "<pre id='out'></pre><script>var out=[];";
    for (const CompareCase& c : cases) {
      html << "(function(){var c=document.getElementById('c-" << c.id
           << "').getBoundingClientRect(),b=document.getElementById('b-" << c.id
           << "').getBoundingClientRect();out.push('R " << c.id
           << " '+(b.left-c.left)+' '+(b.top-c.top)+' '+b.width+' '+b.height);})();";
    }
    html << "document.getElementById('out').textContent=out.join('\\n');</script></body></html>\n";
  }
  std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                        std::string(dir) + "/profile --dump-dom file://" + page + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string dump;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dump.append(buffer, n);
    // Waits for chromium to exit before the folder holding its page and profile is removed.
    pclose(pipe);
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
  for (const std::string& line : Split(dump, '\n')) {
    // The dump also holds the script's source, which contains "R " too. On that line the numbers
    // fail to parse and nothing is stored. The search isn't tied to the line start because the
    // first result follows the pre tag.
    size_t at = line.find("R ");
    if (at == std::string::npos) continue;
    std::istringstream in(line.substr(at + 2));
    std::string id;
    Box4 box;
    if (in >> id >> box.x >> box.y >> box.width >> box.height) (*out)[id] = box;
  }
  if (out->empty()) {
    *why = "chromium gave no positions";
    return false;
  }
  return true;
}

class ChromiumCompareTest : public LayoutTest {
 protected:
  // Our layout of one case: the box relative to its containing block.
  Box4 Ours(const CompareCase& c, const std::vector<Decl>& decls) {
    // All cases run inside one test body, so each has to renew the fixture itself.
    TearDown();
    SetUp();
    page_.geometry = {0, 0, 0, 0, 320, 480, 320, 480};
    BuildRoot();
    CellRef container = Block(root_, {Px(CSS_PROP_WIDTH, 300), Px(CSS_PROP_HEIGHT, 200)});
    lay::SetState(&tree_, container, lay::STATE_RELATIVE, true);
    CellRef box;
    if (c.mode == "absolute") {
      // An absolute box goes into a flow root on a layer of its own, and GROUP_CONTAINING ties
      // that root to the container it is measured from.
      CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
      CellRef group = Box_AddKind8Group(&tree_, layer);
      Box_SetI32(&tree_, group, GROUP_TYPE, lay::FLOW_ABSOLUTE);
      Box_SetRef(&tree_, group, GROUP_CONTAINING, container);
      box = Block(group, decls, BLOCK_CODE_POSITIONED, 5);
    } else {
      box = Block(container, decls);
    }
    EXPECT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1);
    int32_t bx = 0, by = 0, cx = 0, cy = 0;
    // The offsets are added to the variables, hence the zero start. Subtracting the container's
    // leaves the box's own: 38 less 8 gives x = 30.
    Lay_AddAncestorOffsets(&tree_, box, &bx, &by);
    Lay_AddAncestorOffsets(&tree_, container, &cx, &cy);
    return {static_cast<double>(bx - cx), static_cast<double>(by - cy),
            static_cast<double>(I(box, BLOCK_WIDTH)), static_cast<double>(I(box, BLOCK_HEIGHT))};
  }
};

TEST_F(ChromiumCompareTest, BlockAndAbsoluteCasesAgree) {
  std::vector<CompareCase> cases = ReadCases();
  ASSERT_FALSE(cases.empty()) << "compare_cases.txt not found (LARK_SOURCE_DIR)";
  std::set<std::string> deviations = DeviationIds();
  std::vector<CompareCase> compared;
  for (const CompareCase& c : cases) {
    if (!c.deviation.empty()) {
      EXPECT_TRUE(deviations.count(c.deviation)) << c.id << ": unknown departure " << c.deviation;
      continue;
    }
    compared.push_back(c);
  }
  std::map<std::string, Box4> theirs;
  std::string why;
  // These assertions end the whole test, while the EXPECT checks let the remaining cases run.
  ASSERT_TRUE(ChromiumBoxes(compared, &theirs, &why)) << why;
  int agreed = 0;
  for (const CompareCase& c : compared) {
    SCOPED_TRACE(c.id + ": " + c.css);
    std::vector<Decl> decls;
    ASSERT_TRUE(ParseDecls(c.css, &decls));
    ASSERT_TRUE(theirs.count(c.id));
    Box4 ours = Ours(c, decls);
    const Box4& t = theirs[c.id];
    // The limit is strict: 100 against 100.5 agrees, 100 against 101 does not. Block cases are
    // judged on x and width alone.
    bool same = std::fabs(ours.x - t.x) < 1 && std::fabs(ours.width - t.width) < 1;
    if (c.mode == "absolute")
      same = same && std::fabs(ours.y - t.y) < 1 && std::fabs(ours.height - t.height) < 1;
    EXPECT_TRUE(same) << "ours " << ours.x << "," << ours.y << " " << ours.width << "x"
                      << ours.height << "; chromium " << t.x << "," << t.y << " " << t.width
                      << "x" << t.height;
    agreed += same;
  }
  // The total leaves out the cases dropped for a departure.
  std::printf("layout comparison with chromium: %d of %zu cases agree\n", agreed, compared.size());
}

}  // namespace
}  // namespace layout_test
