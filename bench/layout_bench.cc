// Formatting throughput: long real pages shipped by Debian (the Nettle
// manual of nettle-dev, about 540 KB, and the socat manual, about 240 KB)
// become render trees once, a block per block-level element and a line
// container per run of text, and are then formatted whole again and again
// (slices unlimited) at 240 and 480 pixels wide. Boxes per second and the
// time of one whole-page format.
//
// Line formatting is not part of this run: a stand-in gives each container
// the height of its text at 7 px a character and 16 px a line, so that the
// figures are the driver's, block layout's and the render tree's placement.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "bench/layout_world.h"
#include "engine/layout_page.h"
#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/format_driver.h"

namespace {

const char* const kPages[] = {"/usr/share/doc/nettle-dev/nettle.html",
                              "/usr/share/doc/socat/socat.html"};

LayoutBenchWorld& TheWorld() { return LayoutBench_World(); }

int32_t g_width = 240;
LayoutViewGeometry g_geometry;

const LayoutPageOps kPage = {
    [](const RenderTree*) { return 1; },
    [](const RenderTree*) { return 1; },
    [](const RenderTree*) { return 1; },
    [](const RenderTree*) { return 0u; },
    [](const RenderTree*) { return 0; },
    [](const RenderTree*, LayoutViewGeometry* out) { *out = g_geometry; },
    [](RenderTree*, int32_t x, int32_t y) {
      g_geometry.scrollX = x;
      g_geometry.scrollY = y;
    },
    [](RenderTree*, int32_t w, int32_t h) {
      g_geometry.documentWidth = w;
      g_geometry.documentHeight = h;
    },
    [](RenderTree*) { return 0; },
    [](RenderTree*) {},
    [](RenderTree*) { return 0; },
    [](RenderTree*) {},
    [](RenderTree*) {},
    [](RenderTree*) {},
    [](const RenderTree*) { return 0; },  // never settled: format all input at once
};

// Text bytes of each container of the page being formatted.
std::unordered_map<CellRef, int32_t> g_text;

int FormatLines(RenderTree* tree, CellRef container, InlineFormatOptions*) {
  int32_t width = Box_GetI32(tree, container, CONT_LINE_WIDTH);
  if (width <= 0) width = g_width;
  int32_t text = g_text[container];
  int32_t per_line = width / 7 > 0 ? width / 7 : 1;
  Box_SetI32(tree, container, CONT_HEIGHT, 16 * ((text + per_line - 1) / per_line));
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (list && !Coll_TreeLinks(&tree->store, list)->first_child) {
    CellRef line = Box_NewKind38(tree, nullptr);
    if (!line) return 0;
    Coll_TreeInsertBefore(&tree->store, list, 0, line);
  }
  return 1;
}
const LayoutFormatters kFormatters = {FormatLines};

bool IsBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {"p",  "div", "h1", "h2", "h3",    "h4",         "h5",
                                        "h6", "ul",  "ol", "li", "dl",    "dt",         "dd",
                                        "pre", "blockquote", "table", "tr", "td", "th", "hr",
                                        "address", "center", "form", "body"};
  for (const char* block : kBlocks) {
    if (name == block) return true;
  }
  return false;
}

// A page as a render tree: the tags of block-level elements open and close
// blocks (with the margins and paddings of common defaults), text goes into
// the open block's line container.
struct PageTree {
  RenderTree tree;
  DeclStore decls;
  std::vector<CellRef> styles;
  int32_t boxes = 0;

  explicit PageTree(const std::vector<char>& page) {
    g_text.clear();
    if (!Css_InitDeclStore(&decls, nullptr, nullptr)) std::abort();
    Box_SetupRenderTree(&tree, &TheWorld().settings, nullptr);
    if (!Box_InitRenderTree(&tree)) std::abort();
    tree.declarations = &decls;
    CellRef paragraph = Style({{CSS_PROP_MARGIN_TOP, 16}, {CSS_PROP_MARGIN_BOTTOM, 16}});
    CellRef list = Style({{CSS_PROP_PADDING_LEFT, 40}, {CSS_PROP_MARGIN_TOP, 8}});
    CellRef plain = Style({});
    CellRef layer = Box_NewKind3(&tree, 0, 0);
    CellRef flow = Box_AddKind8Group(&tree, layer);
    tree.rootBox = layer;
    CellRef root = Box_InsertKind11(&tree, flow, 0, BLOCK_CODE_ROOT);
    CellRef root_element = Element(tree.store.root, plain, root);
    std::vector<std::pair<CellRef, CellRef>> open = {{root, root_element}};
    CellRef container = 0;
    size_t i = 0;
    while (i < page.size()) {
      if (page[i] == '<') {
        size_t end = i + 1;
        bool closing = end < page.size() && page[end] == '/';
        if (closing) ++end;
        std::string name;
        while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end])))
          name += static_cast<char>(std::tolower(static_cast<unsigned char>(page[end++])));
        while (end < page.size() && page[end] != '>') ++end;
        i = end + 1;
        if (!IsBlockTag(name)) continue;
        container = 0;
        if (closing) {
          if (open.size() > 1) open.pop_back();
          continue;
        }
        CellRef style = name == "p" || name[0] == 'h' ? paragraph
                        : name == "ul" || name == "ol" || name == "dl" ? list
                                                                         : plain;
        CellRef block = Box_InsertKind11(&tree, open.back().first, 0, BLOCK_CODE_BLOCK);
        if (!block) std::abort();
        open.push_back({block, Element(open.back().second, style, block)});
        ++boxes;
        if (name == "hr" || open.size() > 64) open.pop_back();
        continue;
      }
      size_t start = i;
      while (i < page.size() && page[i] != '<') ++i;
      bool blank = true;
      for (size_t k = start; k < i && blank; ++k) blank = std::isspace(static_cast<unsigned char>(page[k]));
      if (blank) continue;
      if (!container) {
        container = Box_InsertKind19(&tree, open.back().first, 0);
        if (!container) std::abort();
        ++boxes;
      }
      g_text[container] += static_cast<int32_t>(i - start);
    }
    boxes += 1;
  }
  ~PageTree() {
    Box_TermRenderTree(&tree);
    for (CellRef& ref : styles) Css_ReleaseBlock(&ref, &decls);
    Css_FreeDeclStore(&decls);
  }

  CellRef Style(std::initializer_list<std::pair<int32_t, int32_t>> lengths) {
    styles.push_back(0);
    DeclWriter writer;
    if (!Css_BeginDeclWrite(&writer, &decls, &styles.back(), 0, 0)) std::abort();
    for (auto [property, value] : lengths) Css_SetNumber(&writer, property, CSS_UNIT_PX, CSS_CODE_VALUE, value);
    if (!Css_EndDeclWrite(&writer)) std::abort();
    return styles.back();
  }
  CellRef Element(CellRef parent, CellRef style, CellRef block) {
    CellRef record = 0;
    if (!Box_InsertElementRecord(&tree, parent, 0, 0, style, &record)) std::abort();
    Box_LinkElementWithEnd(&tree, record, 3, block, 0);
    return record;
  }
};

std::vector<char> ReadPage(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Formats the page's tree whole, again and again, at the width.
void FormatRepeatedly(benchmark::State& state, const std::vector<char>& page, int32_t width) {
  g_width = width;
  g_geometry = {0, 0, 0, 0, g_width, 320, g_width, 320};
  Page_InstallLayoutOps(&kPage);
  Lay_InstallFormatters(&kFormatters);
  PageTree t(page);
  for (auto _ : state) {
    if (!Lay_FinishFormatPass(&t.tree, nullptr)) std::abort();
    benchmark::DoNotOptimize(g_geometry.documentHeight);
  }
  state.SetItemsProcessed(state.iterations() * t.boxes);
  state.counters["boxes"] = t.boxes;
  state.counters["height"] = g_geometry.documentHeight;
  Lay_InstallFormatters(nullptr);
  Page_InstallLayoutOps(nullptr);
}

void BM_FormatWholePage(benchmark::State& state) {
  TheWorld();
  const char* path = kPages[state.range(0)];
  std::vector<char> page = ReadPage(path);
  if (page.empty()) {
    state.SkipWithError("page not installed");
    return;
  }
  FormatRepeatedly(state, page, static_cast<int32_t>(state.range(1)));
  state.SetLabel(std::strrchr(path, '/') + 1);
}
BENCHMARK(BM_FormatWholePage)
    ->ArgsProduct({{0, 1}, {240, 480}})
    ->Unit(benchmark::kMillisecond);

// One wide block: a DIV holding n paragraphs side by side in the tree. The
// time per box must not grow with n (a walk over earlier siblings per
// child would make the whole format quadratic).
void BM_FormatWideBlock(benchmark::State& state) {
  TheWorld();
  std::string html = "<div>";
  for (int64_t i = 0; i < state.range(0); ++i) html += "<p>Some words of a paragraph.</p>";
  html += "</div>";
  FormatRepeatedly(state, std::vector<char>(html.begin(), html.end()), 240);
}
BENCHMARK(BM_FormatWideBlock)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
