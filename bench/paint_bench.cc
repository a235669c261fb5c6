// Painting a long real page shipped by Debian (the Nettle manual of
// nettle-dev, about 540 KB) at 480x640: a whole-viewport repaint at a few
// scroll positions, and scrolling down a screen at a time with the whole
// viewport repainted each step, in milliseconds per frame; and the box and
// the text position under a grid of tap points.
//
// The page's blocks are placed by hand (stacked, nested ones indented, each
// as tall as its text at 7 px a character and 16 px a line) with every third
// block given a background and headings a border; each stretch of text is a
// line container whose lines hold one fragment each, cut every so many
// characters, drawn from the page's own bytes. The figures are the walk's,
// the culling's, the line items' and the drawing wrappers' clipping. The
// host table's slots do nothing: the device's own drawing is not in them.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/paint/paint.h"

namespace {

constexpr int32_t kWidth = 480, kHeight = 640;
const char* const kPage = "/usr/share/doc/nettle-dev/nettle.html";

HDC const kDc = reinterpret_cast<HDC>(0xDC);
int64_t g_calls = 0;
int64_t g_texts = 0;
constexpr int32_t kCharWidth = 7, kLineHeight = 16;

// The page's bytes as the text store, measured at kCharWidth a byte.
const std::vector<char>* g_text = nullptr;
int32_t FixedWidth(void*, const uint8_t*, int32_t length, int32_t) {
  return length * kCharWidth;
}
const lay::LineFont kFont = {FixedWidth, nullptr, 12, 4};
const InlineTextSource kTextSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      *bytes = reinterpret_cast<const uint8_t*>(g_text->data());
      *length = static_cast<int32_t>(g_text->size());
      *charset = 4;
      return 1;
    },
    [](RenderTree*) {},
    [](RenderTree*, CellRef) { return &kFont; },
};

void ViewportRect(void* viewport, Rect* out) {
  const auto* vp = static_cast<const Viewport*>(viewport);
  *out = Rect{0, 0, vp->client_width, vp->client_height};
}

// The lower-case name of the tag at *at ('<'), whether it closes, and *at
// moved past its '>'.
std::string TagAt(const std::vector<char>& page, size_t* at, bool* closing) {
  size_t end = *at + 1;
  *closing = end < page.size() && page[end] == '/';
  if (*closing) ++end;
  std::string name;
  for (; end < page.size() && std::isalnum(static_cast<unsigned char>(page[end])); ++end) {
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(page[end]))));
  }
  while (end < page.size() && page[end] != '>') ++end;
  *at = end + 1;
  return name;
}

struct PaintedPage {
  LayoutSettings settings;
  std::unique_ptr<FrameRecord> frame = std::make_unique<FrameRecord>();
  UiPlatformTable table;
  ViewDrawState view{};
  RenderTree* tree = nullptr;
  std::vector<char> text;
  CellRef mark = 0;
  int32_t blocks = 0;
  int32_t lines = 0;
  int32_t height = 0;

  explicit PaintedPage(const std::vector<char>& page) : text(page) {
    Box_InitLayoutSettings(&settings);
    Frm_ClearUiTable(&table);
    table.begin_draw = [](CFrameViewWnd*, intptr_t) { return kDc; };
    table.end_draw = [](CFrameViewWnd*, HDC) {};
    table.fill_rect = [](CFrameViewWnd*, HDC, const Rect*, uint32_t) { ++g_calls; };
    table.draw_bevel = [](CFrameViewWnd*, HDC, const Rect*, const Rect*, const uint32_t*,
                          const int32_t*) { ++g_calls; };
    table.set_clip_rect = [](CFrameViewWnd*, HDC, const Rect*) { ++g_calls; };
    table.draw_text = [](CFrameViewWnd*, HDC, CQZ3Font*, const uint8_t*, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, uint32_t) {
      ++g_calls;
      ++g_texts;
    };
    view.table = &table;
    view.top_frame = &frame->draw;
    frame->draw.view = &view;
    frame->draw.viewport = &frame->viewport;
    frame->viewport.frame = frame.get();
    frame->viewport.client_width = kWidth;
    frame->viewport.client_height = kHeight;
    frame->viewport.background = 0xFFFFFF;
    Frm_SetViewportRectFn(ViewportRect);
    tree = &frame->viewport.tree;
    RenderFrame rf = {frame.get(), nullptr, &table, &frame->viewport, nullptr};
    Box_SetupRenderTree(tree, &settings, &rf);
    if (!Box_InitRenderTree(tree)) std::abort();
    Build(page);
  }
  ~PaintedPage() {
    Box_TermRenderTree(tree);
    Frm_SetViewportRectFn(nullptr);
  }

  CellRef NewBlock(CellRef parent, int32_t x, int32_t y, int32_t width, uint32_t background,
                   int32_t border) {
    CellRef block = Box_InsertKind11(tree, parent, 0, BLOCK_CODE_BLOCK);
    if (!block) std::abort();
    Box_SetI32(tree, block, BLOCK_X, x);
    Box_SetI32(tree, block, BLOCK_Y, y);
    Box_SetI32(tree, block, BLOCK_WIDTH, width);
    lay::SetState(tree, block, lay::STATE_STARTED, true);
    StyleRecord g;
    Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &g);
    g.value[SB_COLOR] = static_cast<int32_t>(background);
    for (int side = 0; side < 4; ++side) g.value[SB_BORDER_COLOR + side] = 0x333333;
    if (!Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &g)) std::abort();
    if (border) {
      Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &g);
      for (int side = 0; side < 4; ++side) g.value[S0_BORDER_TOP + side] = border;
      if (!Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &g)) std::abort();
    }
    ++blocks;
    return block;
  }

  // A line container at y in `block` holding bytes [start, start + length)
  // of the page, cut into lines of `per_line` characters: its height.
  int32_t NewText(CellRef block, int32_t y, int32_t width, int32_t start, int32_t length,
                  int32_t per_line) {
    CellRef container = Box_InsertKind19(tree, block, 0);
    if (!container) std::abort();
    Box_SetI32(tree, container, CONT_Y, y);
    Box_SetI32(tree, container, CONT_LINE_WIDTH, width);
    CellRef run = Box_InsertKind21_0(tree, container, 0, static_cast<int32_t>(mark), start, length);
    if (!run) std::abort();
    CellRef list = Box_GetRef(tree, container, CONT_LIST);
    int32_t line_y = 0;
    for (int32_t at = 0; at < length; at += per_line, line_y += kLineHeight) {
      int32_t count = length - at < per_line ? length - at : per_line;
      CellRef fragment = at == 0 ? Coll_TreeLinks(&tree->store, run)->first_child
                                 : Box_NewKind22(tree, start + at, count);
      if (!fragment) std::abort();
      if (at) Coll_TreeInsertBefore(&tree->store, run, 0, fragment);
      BoxWord words[7] = {0, start + at, count, 0, line_y, count * kCharWidth, kLineHeight};
      for (int w = 1; w < 7; ++w) Box_SetI32(tree, fragment, w, static_cast<int32_t>(words[w]));
      BoxWord draft[7] = {0, 0, line_y, count * kCharWidth, kLineHeight,
                          static_cast<BoxWord>(fragment), static_cast<BoxWord>(fragment)};
      CellRef line = Box_NewKind38(tree, draft);
      if (!line) std::abort();
      Coll_TreeInsertBefore(&tree->store, list, 0, line);
      ++lines;
    }
    Box_SetI32(tree, container, CONT_HEIGHT, line_y);
    return line_y;
  }

  // Blocks open and close with the page's block-level tags; text makes the
  // open block taller.
  void Build(const std::vector<char>& page) {
    CellRef layer = Box_NewKind3(tree, 0, 0);
    CellRef flow = Box_AddKind8Group(tree, layer);
    tree->rootBox = layer;
    CellRef root = Box_InsertKind11(tree, flow, 0, BLOCK_CODE_ROOT);
    Box_SetI32(tree, root, BLOCK_WIDTH, kWidth);
    lay::SetState(tree, root, lay::STATE_STARTED, true);
    mark = Box_InsertKind20(tree, 0, 0);
    if (!mark) std::abort();
    Box_SetI32(tree, mark, FLOW_UNDERLINE, STYLE_COLOR_NONE);
    struct Open {
      CellRef block;
      int32_t cursor;  // height of the content so far
    };
    std::vector<Open> open = {{root, 0}};
    auto close = [&]() {
      Open done = open.back();
      open.pop_back();
      Box_SetI32(tree, done.block, BLOCK_HEIGHT, done.cursor);
      open.back().cursor += done.cursor;
    };
    static const char* const kTags[] = {"p", "div", "h1", "h2", "h3", "ul", "ol", "li", "dl",
                                        "dt", "dd", "pre", "blockquote", "table", "tr", "td"};
    size_t i = 0;
    while (i < page.size()) {
      if (page[i] == '<') {
        bool closing = false;
        std::string name = TagAt(page, &i, &closing);
        bool block_tag = false;
        for (const char* tag : kTags) block_tag |= name == tag;
        if (!block_tag) continue;
        if (closing) {
          if (open.size() > 1) close();
          continue;
        }
        if (open.size() > 32) continue;
        int32_t indent = open.size() > 1 ? 8 : 0;
        int32_t width = Box_GetI32(tree, open.back().block, BLOCK_WIDTH) - 2 * indent;
        uint32_t background = blocks % 3 == 0 ? 0xF0F0E0 + static_cast<uint32_t>(blocks % 16)
                                              : 0xFF000000u;
        CellRef block = NewBlock(open.back().block, indent, open.back().cursor,
                                 width > 16 ? width : 16, background, name[0] == 'h' ? 2 : 0);
        open.push_back({block, 0});
        continue;
      }
      size_t start = i;
      while (i < page.size() && page[i] != '<') ++i;
      int32_t width = Box_GetI32(tree, open.back().block, BLOCK_WIDTH);
      int32_t per_line = width / 7 > 0 ? width / 7 : 1;
      int32_t length = static_cast<int32_t>(i - start);
      bool blank = true;
      for (size_t k = start; k < i && blank; ++k) {
        blank = std::isspace(static_cast<unsigned char>(page[k])) != 0;
      }
      if (blank) continue;
      open.back().cursor += NewText(open.back().block, open.back().cursor, width,
                                    static_cast<int32_t>(start), length, per_line);
    }
    while (open.size() > 1) close();
    Box_SetI32(tree, root, BLOCK_HEIGHT, open.back().cursor);
    height = open.back().cursor;
  }
};

// The page painted by every benchmark, built once; null (and the state
// told) when the page is not installed.
PaintedPage* ThePage(benchmark::State& state) {
  static bool heap = [] {
    MemRegion region = {nullptr, 64 << 20};
    return Mem_InitHeapOverRegions(&region, -1) != 0;
  }();
  if (!heap) std::abort();
  static std::unique_ptr<PaintedPage> page = [] {
    std::ifstream in(kPage, std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) return std::unique_ptr<PaintedPage>();
    auto made = std::make_unique<PaintedPage>(bytes);
    g_text = &made->text;
    Lay_InstallLineFormatting(&kTextSource);
    return made;
  }();
  if (!page) state.SkipWithError("page not installed (nettle-dev)");
  return page.get();
}

// Repaints the whole viewport at a fraction (range 0, in percent) of the page.
void BM_FullRepaint(benchmark::State& state) {
  PaintedPage* page = ThePage(state);
  if (!page) return;
  PaintedPage& p = *page;
  p.frame->viewport.scroll_y =
      static_cast<int32_t>(static_cast<int64_t>(p.height - kHeight) * state.range(0) / 100);
  g_calls = 0;
  g_texts = 0;
  for (auto _ : state) {
    if (!Paint_RepaintRect(p.tree, nullptr)) std::abort();
  }
  state.counters["blocks"] = p.blocks;
  state.counters["lines"] = p.lines;
  state.counters["texts_per_frame"] =
      static_cast<double>(g_texts) / static_cast<double>(state.iterations());
  state.counters["page_px"] = p.height;
  state.counters["calls_per_frame"] =
      static_cast<double>(g_calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// Scrolls down a screen and repaints the viewport, wrapping at the bottom.
void BM_ScrollByScreen(benchmark::State& state) {
  PaintedPage* page = ThePage(state);
  if (!page) return;
  PaintedPage& p = *page;
  int32_t& y = p.frame->viewport.scroll_y;
  for (auto _ : state) {
    y += kHeight;
    if (y > p.height - kHeight) y = 0;
    if (!Paint_RepaintRect(p.tree, nullptr)) std::abort();
  }
  state.counters["page_px"] = p.height;
}
BENCHMARK(BM_ScrollByScreen)->Unit(benchmark::kMillisecond);

// A tap in the middle of the page: the box under it, then the text position
// nearest to it, over a grid of points of the viewport.
void BM_TapQueries(benchmark::State& state) {
  PaintedPage* page = ThePage(state);
  if (!page) return;
  PaintedPage& p = *page;
  p.frame->viewport.scroll_y = (p.height - kHeight) / 2;
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t y = 8; y < kHeight; y += 64) {
      for (int32_t x = 8; x < kWidth; x += 96) {
        found += Paint_HitTest(p.tree, x, y, nullptr) != 0;
        HitPosition pos{};
        found += Paint_PositionAtPoint(p.tree, x, y, &pos) != 0;
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["points"] = 50;
}
BENCHMARK(BM_TapQueries)->Unit(benchmark::kMicrosecond);

}  // namespace
