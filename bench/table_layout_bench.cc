// Table layout throughput: a generated table of 500 rows and 10 columns,
// and the tables of HTML documentation Debian ships (the Node.js fs API page
// of nodejs-doc, the libxslt transform reference of libxslt1-dev), built
// once into render trees (a TableBox per TABLE, a row per TR, a cell per TD
// or TH with the text between tags as its line) and formatted whole again
// and again at 240 and 480 pixels: measurement, column widths, the cells'
// lines in a 7 px fixed font, row heights. Cells per second and the time of
// one whole format.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "bench/layout_world.h"
#include "engine/layout_page.h"
#include "fuzz/fixed_layout_page.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"

namespace {

// Formats whole tables again and again at a set page width and reports the cells handled. Tag
// events go to Tables, which turns them into boxes of a render tree; BM_GeneratedTable raises them
// from two loops and BM_DebianTables through BuildFromHtml. Run then sets the width and formats
// the finished tree in the timed loop. Text boxes are given offsets into g_text, which kSource
// hands to the layout, so that string must stay unchanged while its tree is being formatted.
const char* const kPages[] = {"/usr/share/doc/nodejs/api/fs.html",
                              "/usr/share/doc/libxslt1-dev/html/html/libxslt-transform.html"};

// Offsets rather than pointers refer to this text, because appending to it may move its bytes.
std::string g_text;

// Width goes by bytes, not characters: "row 0 column 0" is 14 bytes and 98 px, and an entity such
// as &lt; left in the HTML text counts as four bytes, 28 px.
int32_t Measure(void*, const uint8_t*, int32_t length, int32_t) {
  return length * 7;
}
const lay::LineFont kFont = {Measure, nullptr, 10, 3};

const InlineTextSource kSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      *bytes = reinterpret_cast<const uint8_t*>(g_text.data());
      *length = static_cast<int32_t>(g_text.size());
      *charset = 0;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kFont; },
};

// The shared world with this run's text, font and page installed.
LayoutBenchWorld& TheWorld() {
  // The static runs the set-up once, on the first call; later calls only return the shared world.
  static LayoutBenchWorld& world = [] () -> LayoutBenchWorld& {
    LayoutBenchWorld& shared = LayoutBench_World();
    Lay_InstallLineFormatting(&kSource);
    g_fixed_page.formatsUnlimited = 1;
    Page_InstallLayoutOps(&kFixedPageOps);
    return shared;
  }();
  return world;
}

// A render tree of tables built from tag events.
class Tables {
 public:
  Tables() {
    Box_SetupRenderTree(&tree_, &TheWorld().settings, nullptr);
    // A constructor has no result to report failure with, and each later insert needs a working
    // tree, so the process stops here.
    if (!Box_InitRenderTree(&tree_)) std::abort();
    CellRef layer = Box_NewKind3(&tree_, 0, 0);
    CellRef flow = Box_AddKind8Group(&tree_, layer);
    tree_.rootBox = layer;
    CellRef root = Box_InsertKind11(&tree_, flow, 0, BLOCK_CODE_ROOT);
    body_ = Box_InsertKind11(&tree_, root, 0, BLOCK_CODE_BLOCK);
  }
  ~Tables() { Box_TermRenderTree(&tree_); }

  // Puts a table in the cell opened last and still open, or in the body when there is none, which
  // is how nested tables arise. The tables_, groups_ and rows_ stacks are pushed and popped
  // together, so their last entries belong to the same table.
  void OpenTable() {
    CellRef holder = cells_.empty() ? body_ : cells_.back();
    CellRef element = 0;
    Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &element);
    Box_SetLowByte(&tree_, element, ELEM_CLASS, LC_TABLE);
    CellRef wrapper = Box_InsertKind11(&tree_, holder, 0, BLOCK_CODE_TABLE);
    Box_SetRef(&tree_, wrapper, BLOCK_ELEMENT, element);
    tables_.push_back(Box_InsertKind12(&tree_, wrapper, 0));
    groups_.push_back(Box_InsertKind14(&tree_, tables_.back(), 0));
    // Zero marks a table that has no row yet; OpenCell tests for it.
    rows_.push_back(0);
  }
  void CloseTable() {
    if (tables_.empty()) return;
    tables_.pop_back();
    groups_.pop_back();
    rows_.pop_back();
  }
  void OpenRow() {
    if (groups_.empty()) return;
    // A new row replaces the current one instead of being pushed, so a closing tr tag needs no
    // handling.
    rows_.back() = Box_InsertKind15(&tree_, groups_.back(), 0);
  }
  void OpenCell() {
    if (rows_.empty()) return;
    // A cell that comes before any row, as in <table><td>, gets a row made for it.
    if (!rows_.back()) OpenRow();
    CellRef cell = Box_InsertKind16(&tree_, rows_.back(), 0);
    CellRef flow = Box_AddKind8Group(&tree_, cell);
    // The block inside the cell is pushed, not the cell box, since text and nested tables are
    // inserted under that block.
    cells_.push_back(Box_InsertKind11(&tree_, flow, 0, BLOCK_CODE_CELL));
    ++count_;
  }
  void CloseCell() {
    if (!cells_.empty()) cells_.pop_back();
  }
  void Text(int32_t offset, int32_t length) {
    if (cells_.empty() || length <= 0) return;
    CellRef block = cells_.back();
    CellRef last = Coll_TreeLastChild(&tree_.store, block);
    // Neighbouring runs share one container: a<b>b</b>c gives three runs in one. After a nested
    // table the last child is the table's wrapper, so a new container is started.
    CellRef container = last && Box_Kind(&tree_, last) == BOX_KIND_CONTAINER ? last : Box_InsertKind19(&tree_, block, 0);
    Box_InsertKind21_0(&tree_, container, 0, 0, offset, length);
  }
  RenderTree* tree() { return &tree_; }
  int64_t cells() const { return count_; }

 private:
  RenderTree tree_;
  CellRef body_ = 0;
  std::vector<CellRef> tables_, groups_, rows_, cells_;
  int64_t count_ = 0;
};

// Builds the tables of an HTML text (kept in g_text).
void BuildFromHtml(Tables* t) {
  const std::string& s = g_text;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      size_t end = s.find('<', i);
      if (end == std::string::npos) end = s.size();
      t->Text(static_cast<int32_t>(i), static_cast<int32_t>(end - i));
      i = end;
      continue;
    }
    size_t end = s.find('>', i);
    // A tag that is never closed ends the scan, and the tables built so far are kept.
    if (end == std::string::npos) break;
    bool closing = i + 1 < s.size() && s[i + 1] == '/';
    size_t name_at = i + (closing ? 2 : 1);
    std::string name;
    // The name stops at the first character that is not a letter or digit, so attributes are
    // passed over and </TD> gives td. A comment or doctype gives an empty name and builds nothing.
    while (name_at < end && std::isalnum(static_cast<unsigned char>(s[name_at])))
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[name_at++])));
    if (name == "table") closing ? t->CloseTable() : t->OpenTable();
    else if (name == "tr" && !closing) t->OpenRow();
    else if (name == "td" || name == "th") closing ? t->CloseCell() : t->OpenCell();
    i = end + 1;
  }
}

void Run(benchmark::State& state, Tables* tables) {
  // The width lives in a global page shared by both benchmarks, so each run sets its own before
  // formatting.
  g_fixed_page.width = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Lay_FinishFormatPass(tables->tree(), nullptr));
  // One iteration formats the whole tree, so the generated table counts 500 x 10 = 5000 cells each
  // time.
  state.SetItemsProcessed(state.iterations() * tables->cells());
  state.counters["cells"] = static_cast<double>(tables->cells());
}

void BM_GeneratedTable(benchmark::State& state) {
  TheWorld();
  // The function is entered again for each width, so text from an earlier run is dropped and
  // offsets start at 0.
  g_text.clear();
  Tables tables;
  tables.OpenTable();
  for (int r = 0; r < 500; ++r) {
    tables.OpenRow();
    for (int c = 0; c < 10; ++c) {
      std::string cell = "row " + std::to_string(r) + " column " + std::to_string(c);
      tables.OpenCell();
      // The offset is taken before the text is appended, so it marks where this cell begins: 0 for
      // the first cell and 14 for the second.
      tables.Text(static_cast<int32_t>(g_text.size()), static_cast<int32_t>(cell.size()));
      g_text += cell;
      tables.CloseCell();
    }
  }
  tables.CloseTable();
  Run(state, &tables);
}
BENCHMARK(BM_GeneratedTable)->Arg(240)->Arg(480)->Unit(benchmark::kMillisecond);

void BM_DebianTables(benchmark::State& state) {
  TheWorld();
  const char* path = kPages[state.range(1)];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    state.SkipWithError((std::string(path) + " is not installed").c_str());
    return;
  }
  // The file must be in g_text before the tree is built, since BuildFromHtml reads it from there
  // and records offsets into it.
  g_text.assign(std::istreambuf_iterator<char>(in), {});
  Tables tables;
  BuildFromHtml(&tables);
  state.SetLabel(path);
  Run(state, &tables);
}
// The first argument is the page width that Run reads, the second the index into kPages.
BENCHMARK(BM_DebianTables)
    ->Args({240, 0})
    ->Args({480, 0})
    ->Args({240, 1})
    ->Args({480, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
