// CSS parsing speed over the real style sheets shipped with the installed
// Debian documentation (beside python3-tinycss2 parsing the same bytes, when
// it is installed), and the cascade of a large generated page under a few
// hundred rules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"

namespace {

// The static local runs its lambda once per process, so each benchmark can call this first and the
// heap is still set up a single time. A null result aborts, because the parser calls that follow
// have no heap to work from.
void NeedHeap() {
  static void* heap = [] {
    MemRegion region = {nullptr, 64 << 20};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

// Every .css file under the documentation folders, one after the other.
const std::vector<std::string>& Sheets() {
  static const std::vector<std::string> sheets = [] {
    std::vector<std::string> out;
    std::vector<std::string> paths;
    for (const char* root : {"/usr/share/doc", "/usr/share/javascript"}) {
      // The error_code overloads report trouble through ec instead of throwing, so a root that
      // does not exist is just passed over.
      std::error_code ec;
      if (!std::filesystem::is_directory(root, ec)) continue;
      // ec is tested before the iterator is compared, and increment(ec) replaces ++, so a walk
      // that fails ends early and keeps the paths found up to then.
      for (auto it = std::filesystem::recursive_directory_iterator(
               root, std::filesystem::directory_options::skip_permission_denied, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".css") paths.push_back(it->path().string());
      }
    }
    // Directory order is unspecified; sorting gives the parser the same sequence of sheets on each
    // run over the same folders.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }();
  return sheets;
}

// Bytes of one pass over the sheets. The callers multiply it by the iteration count to get
// throughput.
int64_t SheetBytes() {
  int64_t n = 0;
  for (const auto& s : Sheets()) n += static_cast<int64_t>(s.size());
  return n;
}

void BM_ParseRealSheets(benchmark::State& state) {
  NeedHeap();
  // This first call may read the sheets from disk, which happens here, outside the timed loop.
  if (Sheets().empty()) {
    state.SkipWithError("no style sheets under /usr/share/doc");
    return;
  }
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  CssParser parser;
  Css_OpenParser(&parser, &env, nullptr);
  for (auto _ : state) {
    // One parser serves the whole run. Resetting it at the start of an iteration keeps the rules
    // of earlier passes from piling up, and leaves opening and closing out of the timing.
    Css_ResetParser(&parser);
    for (const auto& sheet : Sheets()) {
      CssSheetContext ctx = {};
      // The context points straight into the cached string; the vector is static and const, so the
      // bytes stay put while the parser is open.
      ctx.text = sheet.data();
      ctx.length = static_cast<int32_t>(sheet.size());
      Css_ParseAuthorSheet(&parser, &ctx);
    }
    benchmark::DoNotOptimize(parser.store.selector_count);
  }
  state.SetBytesProcessed(state.iterations() * SheetBytes());
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
}
BENCHMARK(BM_ParseRealSheets)->Unit(benchmark::kMillisecond);

// The peer: tinycss2 parsing the same sheets (rules and declarations), timed
// inside one python run of several rounds.
void BM_Tinycss2ParseRealSheets(benchmark::State& state) {
  if (Sheets().empty()) {
    state.SkipWithError("no style sheets under /usr/share/doc");
    return;
  }
  // The script reads the files before starting its clock and prints the mean seconds per round.
  // Without tinycss2 it exits having printed nothing, which the reader below takes as a skip.
  const char* script =
      "import sys, time, glob\n"
      "try:\n import tinycss2\n"
      "except ImportError:\n sys.exit(2)\n"
      "paths = sorted(p for r in ('/usr/share/doc', '/usr/share/javascript')"
      " for p in glob.glob(r + '/**/*.css', recursive=True))\n"
      "data = [open(p, 'rb').read() for p in paths]\n"
      "rounds = int(sys.argv[1])\n"
      "t = time.perf_counter()\n"
      "for _ in range(rounds):\n"
      " for d in data:\n"
      "  rules, _ = tinycss2.parse_stylesheet_bytes(d)\n"
      "  for r in rules:\n"
      "   if r.type == 'qualified-rule': tinycss2.parse_declaration_list(r.content)\n"
      "print((time.perf_counter() - t) / rounds)\n";
  std::string path = "/tmp/lark_css_bench_peer.py";
  {
    // The inner scope closes the stream, so the script is flushed to disk before python opens it.
    std::ofstream out(path);
    out << script;
  }
  for (auto _ : state) {
    std::string command = "/usr/bin/python3 " + path + " 3";
    FILE* pipe = popen(command.c_str(), "r");
    // The -1 stands if popen fails, and is set again if no number can be read, so both cases reach
    // the skip below.
    double seconds = -1;
    if (pipe) {
      if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
      pclose(pipe);
    }
    if (seconds <= 0) {
      state.SkipWithError("python3-tinycss2 is not installed");
      return;
    }
    // Manual time reports what python measured itself, leaving out interpreter start, the import
    // and file reading.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * SheetBytes());
}
BENCHMARK(BM_Tinycss2ParseRealSheets)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// ---- The cascade of a generated page ----

struct Node {
  // Holds the pointer Doc_LookupHtmlTag returned, handed back unchanged by Name. parent is null at
  // the root, and previous is null for a first child.
  const void* name;
  Node* parent;
  Node* previous;
  std::string id, cls;
};

CssNode Parent(const void*, CssNode n) { return static_cast<const Node*>(n)->parent; }
CssNode Previous(const void*, CssNode n) { return static_cast<const Node*>(n)->previous; }
// The generated page holds elements alone, with no text nodes, so the answer is constant.
int IsElement(const void*, CssNode) { return 1; }
const void* Name(const void*, CssNode n) { return static_cast<const Node*>(n)->name; }
int Find(const void*, CssNode n, const char* name, int32_t length, const char** value,
         int32_t* value_length) {
  // The attribute name comes with a length and is compared without regard to case. An empty id or
  // class counts as absent. The value returned points into the node's own string, so nodes must
  // not change while they are being matched.
  const Node* node = static_cast<const Node*>(n);
  const std::string* v = nullptr;
  if (Str_SpanEqualsCStrNoCase(name, length, "id")) v = &node->id;
  if (Str_SpanEqualsCStrNoCase(name, length, "class")) v = &node->cls;
  if (!v || v->empty()) return 0;
  *value = v->data();
  *value_length = static_cast<int32_t>(v->size());
  return 1;
}
const CssTreeAccess kAccess = {Parent, Previous, IsElement, Name, Find, nullptr, nullptr};

const char* const kTags[] = {"div", "p", "span", "a", "ul", "li", "em", "strong", "table", "td", "h2", "img"};

struct Page {
  // A deque keeps its elements in place when it grows at the end, and when it is moved as a whole.
  // The parent and previous pointers between nodes depend on that; a vector would break them on
  // reallocation.
  std::deque<Node> nodes;
  std::string sheet;
};

// About `elements` elements nested up to 12 deep, and `rules` rules of tag,
// class, id, descendant, child and adjacent selectors.
Page MakePage(int elements, int rules) {
  Page page;
  // The fixed seed builds the same page on each run, so timings can be compared.
  std::mt19937 random(7);
  auto tag = [&](uint32_t i) {
    const char* t = kTags[i % 12];
    return static_cast<const void*>(Doc_LookupHtmlTag(t, static_cast<int32_t>(std::strlen(t))));
  };
  page.nodes.push_back({Doc_LookupHtmlTag("html", 4), nullptr, nullptr, "", ""});
  std::vector<Node*> open = {&page.nodes.back()};
  // Runs in step with open: last_child[k] is the newest child of open[k], or null if it has none
  // yet. Both must be pushed and popped together.
  std::vector<Node*> last_child(1, nullptr);
  for (int i = 0; i < elements; ++i) {
    Node* parent = open.back();
    Node* previous = last_child.back();
    // About two elements in three get one of 40 classes, and a quarter of those get a second,
    // which may repeat the first.
    std::string cls = random() % 3 ? "c" + std::to_string(random() % 40) : "";
    if (!cls.empty() && random() % 4 == 0) cls += " c" + std::to_string(random() % 40);
    // Braced initialisers are evaluated left to right, so the tag draws its random number before
    // the id does and the sequence is fixed. Ids use i and are therefore unique.
    page.nodes.push_back({tag(static_cast<uint32_t>(random())), parent, previous,
                          random() % 20 == 0 ? "i" + std::to_string(i) : "", cls});
    Node* n = &page.nodes.back();
    last_child.back() = n;
    // Depth counts html, so at most 12 nodes are open. The size test in the other branch keeps
    // html from being popped.
    if (open.size() < 12 && random() % 3 == 0) {
      open.push_back(n);
      last_child.push_back(nullptr);
    } else if (open.size() > 1 && random() % 4 == 0) {
      open.pop_back();
      last_child.pop_back();
    }
  }
  for (int r = 0; r < rules; ++r) {
    std::string selector;
    // r picks both the form and its parts: r = 9 gives 9 % 6 = 3, so tags 12 % 12 = 0 and 9 make
    // "div td"; r = 5 gives "#i35, li + em:hover".
    switch (r % 6) {
      case 0: selector = kTags[r % 12]; break;
      case 1: selector = ".c" + std::to_string(r % 40); break;
      case 2: selector = std::string(kTags[r % 12]) + ".c" + std::to_string(r % 40); break;
      case 3: selector = std::string(kTags[(r + 3) % 12]) + " " + kTags[r % 12]; break;
      case 4: selector = std::string(kTags[(r + 5) % 12]) + " > .c" + std::to_string(r % 40); break;
      default: selector = "#i" + std::to_string(r * 7) + ", " + kTags[r % 12] + " + " + kTags[(r + 1) % 12] + ":hover"; break;
    }
    // 100 + r % 800 stays within 100 to 899, so it is always three digits and reads as a short hex
    // colour.
    page.sheet += selector + " { margin: " + std::to_string(r % 9) + "px; color: #" +
                  std::to_string(100 + r % 800) + "; font-weight: bold }\n";
  }
  return page;
}

void BM_CascadeGeneratedPage(benchmark::State& state) {
  NeedHeap();
  Page page = MakePage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  CssParser parser;
  Css_OpenParser(&parser, &env, nullptr);
  CssSheetContext ctx = {};
  ctx.text = page.sheet.data();
  ctx.length = static_cast<int32_t>(page.sheet.size());
  // The sheet is parsed once, before the loop; the timing covers matching and the walk over
  // winning declarations.
  Css_ParseAuthorSheet(&parser, &ctx);
  CssDocument doc = {&kAccess, nullptr, &page.nodes.front(), 0};
  int64_t winners = 0;
  for (auto _ : state) {
    for (const Node& n : page.nodes) {
      const CssCascadeList* list = nullptr;
      Css_MatchElement(&parser, &doc, nullptr, &n, &list);
      CssCascadeCursor cursor;
      // The cursor walks the list that Css_MatchElement just filled in for this element, and is
      // closed before the next element is matched.
      Css_CascadeCursorOpen(&parser, list, 0, &cursor);
      while (Css_NextWinningDeclaration(&cursor, 0, -1)) ++winners;
      Css_CascadeCursorClose(&cursor);
    }
  }
  benchmark::DoNotOptimize(winners);
  state.counters["elements/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(page.nodes.size()),
      benchmark::Counter::kIsRate);
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
}
// The tree depends on the element count alone, so both runs match the same page and differ only in
// having 300 or 600 rules.
BENCHMARK(BM_CascadeGeneratedPage)->Args({5000, 300})->Args({5000, 600})->Unit(benchmark::kMillisecond);

}  // namespace
