// Random bytes as a paragraph in every charset, cut into text runs, inline
// elements with edges, forced breaks, images and list markers, laid out in a
// line container of the box tree with a fixed-width font at a random width
// and white-space. Checks: formatting ends; every text byte lies in exactly
// one fragment of its run or is a dropped space; the lines of a paragraph
// formatted in time slices, its last line left open and then committed,
// are those of one whole format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "fuzz/fixed_text_source.h"
#include "fuzz/paragraph_tree.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Droppable(uint8_t c) {
  return c == ' ' || c < 0x20 || c == 0x7F;
}

bool SetUp() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) return false;
    static LayoutHooks hooks = {};
    Lay_AddFormattingHooks(&hooks);
    Box_InstallLayoutHooks(&hooks);
    Lay_InstallLineFormatting(&kFuzzTextSource);
    return true;
  }();
  return ready;
}

using W32 = std::vector<int32_t>;

// Every fragment's words and every line box's, in tree order.
std::vector<W32> Snapshot(RenderTree* tree, CellRef container) {
  std::vector<W32> out;
  for (CellRef c = Coll_TreeLinks(&tree->store, container)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Box_Kind(tree, c) != BOX_KIND_TEXT_RUN) continue;
    for (CellRef f = Coll_TreeLinks(&tree->store, c)->first_child; f;
         f = Coll_TreeLinks(&tree->store, f)->next) {
      if (Box_Kind(tree, f) != BOX_KIND_TEXT_DATA) continue;
      W32 w;
      for (int i = FRAG_START; i <= FRAG_HEIGHT; i++) w.push_back(Box_GetI32(tree, f, i));
      out.push_back(w);
    }
  }
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  for (CellRef l = list ? Coll_TreeLinks(&tree->store, list)->first_child : 0; l;
       l = Coll_TreeLinks(&tree->store, l)->next) {
    W32 w;
    for (int i = LINE_X; i <= LINE_HEIGHT; i++) w.push_back(Box_GetI32(tree, l, i));
    out.push_back(w);
  }
  return out;
}

// Each run's fragments cover its bytes once, in order; the gaps are spaces.
void CheckCoverage(RenderTree* tree, CellRef container) {
  for (CellRef c = Coll_TreeLinks(&tree->store, container)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Box_Kind(tree, c) != BOX_KIND_TEXT_RUN) continue;
    int32_t at = Box_GetI32(tree, c, RUN_START);
    int32_t end = at + Box_GetI32(tree, c, RUN_LENGTH);
    bool hyphen = Box_Type(tree, c)->subkind == 2;
    for (CellRef f = Coll_TreeLinks(&tree->store, c)->first_child; f;
         f = Coll_TreeLinks(&tree->store, f)->next) {
      if (Box_Kind(tree, f) != BOX_KIND_TEXT_DATA) continue;
      int32_t start = Box_GetI32(tree, f, FRAG_START), length = Box_GetI32(tree, f, FRAG_LENGTH);
      if (hyphen && length == 0) {  // a hidden hyphen
        at = end;
        continue;
      }
      Check(length >= 0 && start >= at && start + length <= end);
      for (int32_t b = at; b < start; b++) Check(Droppable(g_fuzz_text.bytes[b]));
      at = start + length;
    }
    for (int32_t b = at; b < end; b++) Check(Droppable(g_fuzz_text.bytes[b]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 2048 || !SetUp()) return 0;
  g_fuzz_text.charset = data[0] % kCsCharsetCount;
  int32_t width = data[1] * 2;
  uint8_t flags = data[2], seed = data[3];
  g_fuzz_text.bytes = data + 4;
  g_fuzz_text.length = static_cast<int32_t>(size - 4);

  LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  RenderTree tree;
  Box_SetupRenderTree(&tree, &settings, nullptr);
  if (!Box_InitRenderTree(&tree)) return 0;
  const ParagraphTree paragraph = BuildParagraphTree(&tree);
  const CellRef root = paragraph.root, block = paragraph.block, container = paragraph.container;
  if (!container) {
    Box_TermRenderTree(&tree);
    return 0;
  }
  StyleRecord geometry;
  Lay_GetStyleGroup(&tree, block, BLOCK_STYLE0, 0, &geometry);
  static const int32_t kWhiteSpace[] = {CSS_KW_NORMAL, CSS_KW_PRE, CSS_KW_NOWRAP, CSS_KW_NORMAL};
  geometry.value[S0_WHITE_SPACE] = kWhiteSpace[flags & 3];
  geometry.value[S0_TEXT_ALIGN] = (flags & 4) ? CSS_KW_CENTER : CSS_KW_LEFT;
  geometry.value[S0_TEXT_INDENT] = (flags >> 5) * 3;
  Lay_SetStyleGroup(&tree, block, BLOCK_STYLE0, &geometry);
  Box_SetI32(&tree, container, CONT_LINE_WIDTH, (flags & 8) ? -1 : width);

  // Items: a new one starts where a byte mixed with the seed says so.
  std::vector<CellRef> open;  // marks of inline elements not yet ended
  int32_t start = 0;
  auto addRun = [&](int32_t end, uint8_t pick) {
    if (end <= start) return;
    uint8_t sub = pick % 9 == 0 ? 1 : 0;
    int32_t mark = open.empty() ? 0 : static_cast<int32_t>(open.back());
    if (sub) Box_InsertKind21_1(&tree, container, 0, mark, start, end - start);
    else Box_InsertKind21_0(&tree, container, 0, mark, start, end - start);
    start = end;
  };
  for (int32_t i = 0; i < g_fuzz_text.length; i++) {
    uint8_t mix = static_cast<uint8_t>(g_fuzz_text.bytes[i] ^ seed);
    if (mix % 11 != 0) continue;
    addRun(i, mix);
    switch ((mix >> 4) % 5) {
      case 0: {  // an inline element opens, with edges
        CellRef mark = Box_InsertKind20(&tree, open.empty() ? root : open.back(), 0);
        if (!mark) break;
        CellRef edge = Box_InsertKind30(&tree, container, 0, mark);
        if (edge) Box_SetI32(&tree, edge, 4, (mix >> 1) % 6);
        open.push_back(mark);
        break;
      }
      case 1:  // the innermost one ends
        if (!open.empty()) {
          CellRef edge = Box_InsertKind31(&tree, container, 0, open.back());
          if (edge) Box_SetI32(&tree, edge, 4, (mix >> 2) % 6);
          open.pop_back();
        }
        break;
      case 2: {
        static const uint16_t kClear[] = {82, 63, 97, 17};
        Box_InsertKind29(&tree, container, 0, 0, kClear[(mix >> 2) & 3]);
        break;
      }
      case 3: {  // an image of declared size
        CellRef mark = Box_InsertKind20(&tree, root, 0);
        if (!mark) break;
        StyleRecord text;
        Lay_GetStyleGroup(&tree, mark, FLOW_STYLE2, 2, &text);
        text.value[S2_FIXED_WIDTH] = (mix >> 1) % 50;
        text.value[S2_FIXED_HEIGHT] = (mix >> 2) % 40;
        text.value[S2_VALIGN] = (mix & 1) ? CSS_KW_MIDDLE : CSS_KW_BASELINE;
        Lay_SetStyleGroup(&tree, mark, FLOW_STYLE2, &text);
        Box_InsertKind23(&tree, container, 0, static_cast<BoxWord>(mark), 0);
        break;
      }
      default:
        Box_InsertKind35(&tree, container, 0, 0, CSS_KW_DISC,
                         (mix & 1) ? CSS_KW_INSIDE : CSS_KW_OUTSIDE, 1);
        break;
    }
  }
  addRun(g_fuzz_text.length, seed);

  InlineFormatOptions whole = {};
  Check(Lay_FormatInlineContainer(&tree, container, &whole) == 1);
  CheckCoverage(&tree, container);
  std::vector<W32> once = Snapshot(&tree, container);

  // In slices: the last line left open, then committed once a block follows.
  InlineFormatOptions sliced = {};
  sliced.sliced = 1;
  if (flags & 8) Box_SetI32(&tree, container, CONT_LINE_WIDTH, -1);
  Check(Lay_FormatInlineContainer(&tree, container, &sliced) == 1);
  Box_SetI32(&tree, container, CONT_FLAGS,
             Box_GetI32(&tree, container, CONT_FLAGS) | CONT_BLOCK_FOLLOWS);
  Check(Lay_FormatInlineContainer(&tree, container, &sliced) == 1);
  Check(Lay_IsLineContainerOpen(&tree, container) == 0);
  CheckCoverage(&tree, container);
  if (!(flags & 8)) Check(Snapshot(&tree, container) == once);

  int32_t narrowest = 0, minimum = 0, maximum = 0, total = 0;
  Check(Lay_MeasureInlineContainer(&tree, container, &narrowest, &minimum, &maximum, &total) == 1);
  Check(minimum >= 0 && narrowest <= minimum && maximum <= total);
  Box_TermRenderTree(&tree);
  return 0;
}
