// Inline formatting throughput: the text of long real pages shipped by
// Debian (the Nettle manual of nettle-dev and the socat manual) split into
// paragraphs at their block tags, each paragraph broken into lines at 240
// and 480 pixels and measured for its minimum and maximum widths. Words per
// second over the whole page.
//
// The same paragraphs also go through line formatting in the box tree (one
// line container per paragraph, its runs cut into one fragment per line and
// a line box per line), which is what a page's first layout runs.
//
// Widths come from a proportional per-byte table (the shape of the page
// fonts' width tables), so the figures are line breaking's own and not the
// host font's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/line_break.h"

namespace {

using namespace lay;

const char* const kPages[] = {"/usr/share/doc/nettle-dev/nettle.html",
                              "/usr/share/doc/socat/socat.html"};

int16_t g_widths[256];

int32_t TableMeasure(void*, const uint8_t* text, int32_t length, int32_t) {
  int32_t w = 0;
  for (int32_t i = 0; i < length; i++) w += g_widths[text[i]];
  return w;
}
const LineFont kFont = {TableMeasure, nullptr, 11, 3};

struct Page {
  std::string text;
  std::vector<std::vector<InlineItem>> paragraphs;
  int64_t words = 0;
};

bool IsBlockTag(const std::string& tag) {
  static const char* const kBlocks[] = {"p", "div", "pre", "li", "ul", "ol", "dl", "dt", "dd",
                                        "h1", "h2", "h3", "h4", "table", "tr", "td", "br",
                                        "blockquote", "hr"};
  for (const char* b : kBlocks) {
    if (tag == b) return true;
  }
  return false;
}

// Text of the page with tags removed; a block tag ends a paragraph, an
// inline tag ends a text run.
Page Load(const char* path) {
  Page page;
  std::ifstream in(path, std::ios::binary);
  std::string html((std::istreambuf_iterator<char>(in)), {});
  std::vector<InlineItem> para;
  size_t runStart = 0;
  auto endRun = [&] {
    if (page.text.size() > runStart) {
      InlineItem it = {};
      it.kind = ITEM_TEXT;
      it.start = static_cast<int32_t>(runStart);
      it.length = static_cast<int32_t>(page.text.size() - runStart);
      it.font = &kFont;
      it.element = -1;
      para.push_back(it);
    }
    runStart = page.text.size();
  };
  auto endPara = [&] {
    endRun();
    if (!para.empty()) page.paragraphs.push_back(para);
    para.clear();
  };
  for (size_t i = 0; i < html.size(); i++) {
    if (html[i] != '<') {
      page.text += html[i];
      continue;
    }
    size_t close = html.find('>', i);
    if (close == std::string::npos) break;
    size_t n = i + 1;
    if (n < close && html[n] == '/') n++;
    std::string tag;
    while (n < close && std::isalnum(static_cast<unsigned char>(html[n]))) {
      tag += static_cast<char>(std::tolower(static_cast<unsigned char>(html[n++])));
    }
    if (IsBlockTag(tag)) endPara(); else endRun();
    i = close;
  }
  endPara();
  bool inWord = false;
  for (char c : page.text) {
    bool word = !std::isspace(static_cast<unsigned char>(c));
    if (word && !inWord) page.words++;
    inWord = word;
  }
  return page;
}

const Page& PageAt(int index) {
  static Page pages[2] = {Load(kPages[0]), Load(kPages[1])};
  for (int b = 0; b < 256; b++) {
    g_widths[b] = b == ' ' ? 3 : std::isupper(b) ? 8 : std::isdigit(b) ? 6 : b < 0x80 ? 6 : 7;
  }
  return pages[index];
}

// The page of the run's first argument, or null (the run skipped) when the
// page is not installed.
const Page* PageFor(benchmark::State& state) {
  const Page& page = PageAt(static_cast<int>(state.range(0)));
  if (page.words > 0) return &page;
  state.SkipWithError("page missing (install nettle-dev and socat)");
  return nullptr;
}

LineOptions OptionsAt(int32_t width) {
  LineOptions o = {};
  o.charset = CS_UTF8;
  o.widthLimit = width;
  o.lineHeight = 16;
  o.wordWrap = 1;
  return o;
}

void CountWords(benchmark::State& state, const Page& page) {
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(page.words * state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_BreakLines(benchmark::State& state) {
  const Page* found = PageFor(state);
  if (!found) return;
  const Page& page = *found;
  LineOptions o = OptionsAt(static_cast<int32_t>(state.range(1)));
  const uint8_t* text = reinterpret_cast<const uint8_t*>(page.text.data());
  LineLayout layout;
  int64_t lines = 0;
  for (auto _ : state) {
    for (const auto& para : page.paragraphs) {
      Lay_BreakLines(text, para.data(), static_cast<int32_t>(para.size()), o, nullptr, nullptr,
                     nullptr, &layout);
      lines += static_cast<int64_t>(layout.lines.size());
    }
  }
  CountWords(state, page);
  state.counters["lines"] = static_cast<double>(lines / std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_BreakLines)->ArgsProduct({{0, 1}, {240, 480}})->Unit(benchmark::kMillisecond);

void BM_MeasureInline(benchmark::State& state) {
  const Page* found = PageFor(state);
  if (!found) return;
  const Page& page = *found;
  LineOptions o = OptionsAt(240);
  const uint8_t* text = reinterpret_cast<const uint8_t*>(page.text.data());
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& para : page.paragraphs) {
      sum += Lay_MeasureInline(text, para.data(), static_cast<int32_t>(para.size()), o).maximum;
    }
  }
  benchmark::DoNotOptimize(sum);
  CountWords(state, page);
}
BENCHMARK(BM_MeasureInline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Line formatting in the box tree: every paragraph a line container of its
// own, formatted whole (as a page's first full pass does).
const Page* g_boxPage = nullptr;
const InlineTextSource kBoxText = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      *bytes = reinterpret_cast<const uint8_t*>(g_boxPage->text.data());
      *length = static_cast<int32_t>(g_boxPage->text.size());
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kFont; },
};

void BM_FormatContainers(benchmark::State& state) {
  const Page* found = PageFor(state);
  if (!found) return;
  static bool heap = [] {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) return false;
    static LayoutHooks hooks = {};
    Lay_AddFormattingHooks(&hooks);
    Box_InstallLayoutHooks(&hooks);
    return true;
  }();
  if (!heap) {
    state.SkipWithError("no heap");
    return;
  }
  g_boxPage = found;
  Lay_InstallLineFormatting(&kBoxText);
  static LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  RenderTree tree;
  Box_SetupRenderTree(&tree, &settings, nullptr);
  Box_InitRenderTree(&tree);
  CellRef layer = Box_NewKind3(&tree, 0, 0);
  CellRef flow = Box_AddKind8Group(&tree, layer);
  tree.rootBox = layer;
  CellRef root = Box_InsertKind11(&tree, flow, 0, BLOCK_CODE_ROOT);
  std::vector<CellRef> containers;
  for (const auto& para : found->paragraphs) {
    CellRef block = Box_InsertKind11(&tree, root, 0, BLOCK_CODE_BLOCK);
    CellRef container = block ? Box_InsertKind19(&tree, block, 0) : 0;
    if (!container) break;
    Box_SetI32(&tree, container, CONT_LINE_WIDTH, static_cast<int32_t>(state.range(1)));
    for (const InlineItem& it : para) Box_InsertKind21_0(&tree, container, 0, 0, it.start, it.length);
    containers.push_back(container);
  }
  int64_t lines = 0;
  for (auto _ : state) {
    for (CellRef container : containers) {
      InlineFormatOptions options = {};
      Lay_FormatInlineContainer(&tree, container, &options);
      lines += Box_GetI32(&tree, container, CONT_HEIGHT) / 10;
    }
  }
  benchmark::DoNotOptimize(lines);
  CountWords(state, *found);
  Box_TermRenderTree(&tree);
  Lay_InstallLineFormatting(nullptr);
}
BENCHMARK(BM_FormatContainers)->ArgsProduct({{0, 1}, {240, 480}})->Unit(benchmark::kMillisecond);

}  // namespace

