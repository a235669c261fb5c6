// Random bytes as a paragraph in every charset, cut into text runs, inline
// elements with edges and borders, images, form controls and list markers,
// laid out by line formatting with a fixed-width font, then painted, hit
// tested and asked for positions at points taken from the input; then the
// fragments' and lines' numbers are scrambled and the same is done again.
// Checks: nothing reads outside the text or the tree, every walk ends, and
// a position in a text run lies within the run's bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "fuzz/paragraph_tree.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/paint/paint.h"

namespace {

// The input's text as the document, 7 pixels a byte, fonts 8 above and 2
// below the baseline.
struct FuzzText {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t charset = 0;
  static int Lock(RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset);
  static void Unlock(RenderTree*) {}
  static const lay::LineFont* Font(RenderTree*, CellRef) {
    static const lay::LineFont font = {
        [](void*, const uint8_t*, int32_t n, int32_t) { return 7 * n; }, nullptr, 8, 2};
    return &font;
  }
};
FuzzText g_input;
int FuzzText::Lock(RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
  *bytes = g_input.bytes;
  *length = g_input.length;
  *charset = g_input.charset;
  return 1;
}
const InlineTextSource kSource = {FuzzText::Lock, FuzzText::Unlock, FuzzText::Font};
int64_t g_drawn = 0;  // sum of the bytes handed to the text slot

#define FUZZ_EXPECT(condition) \
  do {                         \
    if (!(condition)) std::abort(); \
  } while (0)

UiPlatformTable g_table;

bool SetUp() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) return false;
    static LayoutHooks hooks = {};
    Lay_AddFormattingHooks(&hooks);
    Box_InstallLayoutHooks(&hooks);
    Lay_InstallLineFormatting(&kSource);
    Frm_ClearUiTable(&g_table);
    g_table.begin_draw = [](CFrameViewWnd*, intptr_t) { return reinterpret_cast<HDC>(0xDC); };
    g_table.end_draw = [](CFrameViewWnd*, HDC) {};
    // Every byte the walk hands the host is read, so a bad span shows.
    g_table.draw_text = [](CFrameViewWnd*, HDC, CQZ3Font*, const uint8_t* text, int32_t length,
                           int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {
      for (int32_t i = 0; i < length; ++i) g_drawn += text[i];
    };
    g_table.fill_rect = [](CFrameViewWnd*, HDC, const Rect*, uint32_t) {};
    g_table.draw_bevel = [](CFrameViewWnd*, HDC, const Rect*, const Rect*, const uint32_t*,
                            const int32_t*) {};
    g_table.draw_list_marker = [](CFrameViewWnd*, HDC, int32_t, const Rect*, uint32_t) {};
    g_table.draw_focus_rect = [](CFrameViewWnd*, HDC, const Rect*, int32_t) {};
    g_table.set_clip_rect = [](CFrameViewWnd*, HDC, const Rect*) {};
    Frm_SetViewportRectFn([](void* viewport, Rect* out) {
      const auto* vp = static_cast<const Viewport*>(viewport);
      *out = Rect{0, 0, vp->client_width, vp->client_height};
    });
    return true;
  }();
  return ready;
}

// Paints, then asks points of the input (pairs of bytes from `at`).
void Exercise(RenderTree* tree, const uint8_t* points, int32_t count) {
  FUZZ_EXPECT(Paint_RepaintRect(tree, nullptr) == 1);
  for (int32_t i = 0; i + 1 < count; i += 2) {
    int32_t x = points[i] - 8, y = points[i + 1] - 8;
    Rect r;
    Paint_HitTest(tree, x, y, &r);
    HitPosition pos{};
    CellRef box = Paint_PositionAtPoint(tree, x, y, &pos);
    FUZZ_EXPECT(box == pos.box);
    if (box && Box_Kind(tree, box) == BOX_KIND_TEXT_RUN) {
      int32_t start = Box_GetI32(tree, box, RUN_START);
      FUZZ_EXPECT(pos.offset >= start && pos.offset <= start + Box_GetI32(tree, box, RUN_LENGTH));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 2048 || !SetUp()) return 0;
  g_input.charset = data[0] % kCsCharsetCount;
  int32_t width = data[1];
  uint8_t flags = data[2], seed = data[3];
  g_input.bytes = data + 4;
  g_input.length = static_cast<int32_t>(size - 4);

  auto frame = std::make_unique<FrameRecord>();
  ViewDrawState view{};
  view.table = &g_table;
  view.top_frame = &frame->draw;
  frame->draw.view = &view;
  frame->draw.view_window = reinterpret_cast<CFrameViewWnd*>(intptr_t{0x7A47});
  frame->draw.viewport = &frame->viewport;
  frame->viewport.frame = frame.get();
  frame->viewport.client_width = 240;
  frame->viewport.client_height = 320;
  frame->viewport.scroll_y = (flags & 16) ? 20 : 0;
  LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  RenderTree& tree = frame->viewport.tree;
  RenderFrame rf = {frame.get(), nullptr, &g_table, &frame->viewport, nullptr};
  Box_SetupRenderTree(&tree, &settings, &rf);
  if (!Box_InitRenderTree(&tree)) return 0;
  const ParagraphTree paragraph = BuildParagraphTree(&tree);
  const CellRef root = paragraph.root, block = paragraph.block, container = paragraph.container;
  if (!container) {
    Box_TermRenderTree(&tree);
    return 0;
  }
  for (CellRef b : {root, block}) {
    Box_SetI32(&tree, b, BLOCK_X, b == block ? 8 : 0);
    Box_SetI32(&tree, b, BLOCK_WIDTH, 240);
    Box_SetI32(&tree, b, BLOCK_HEIGHT, 400);
    lay::SetState(&tree, b, lay::STATE_STARTED, true);
  }
  Box_SetI32(&tree, container, CONT_LINE_WIDTH, (flags & 8) ? -1 : width);

  // The plan: the text is read in order; every byte of it, mixed with the
  // seed, ends the current run when it is a multiple of 13 and then puts
  // one item in: an element's start or end, an atomic box, a forced break
  // or a marker.
  std::vector<CellRef> open;  // marks of elements begun and not ended
  CellRef plain = 0;          // the mark of text outside every element
  int32_t run_start = 0;
  auto styled = [&](CellRef parent, uint8_t look) {
    CellRef made = Box_InsertKind20(&tree, parent, 0);
    if (!made) return made;
    Box_SetI32(&tree, made, FLOW_UNDERLINE, (look & 1) ? 0x0000FF : STYLE_COLOR_NONE);
    Box_SetI32(&tree, made, FLOW_DECORATION, look & 0x58);
    if (look & 2) {
      StyleRecord g;
      Lay_GetStyleGroup(&tree, made, FLOW_STYLE3, 3, &g);
      g.value[SB_COLOR] = 0xFFEE00;
      g.value[S3_VISIBILITY] = (look & 4) ? 138 : 47;
      Lay_SetStyleGroup(&tree, made, FLOW_STYLE3, &g);
      Lay_GetStyleGroup(&tree, made, FLOW_STYLE2, 2, &g);
      for (int side = 0; side < 4; ++side) g.value[S2_BORDER_TOP + side] = look % 3;
      g.value[S2_MARGIN_LEFT] = look % 5;
      g.value[S2_FIXED_WIDTH] = look % 47;
      g.value[S2_FIXED_HEIGHT] = look % 31;
      Lay_SetStyleGroup(&tree, made, FLOW_STYLE2, &g);
    }
    return made;
  };
  plain = styled(root, seed);
  auto end_run = [&](int32_t at) {
    if (at <= run_start) return;
    CellRef owner = open.empty() ? plain : open.back();
    Box_InsertKind21_0(&tree, container, 0, static_cast<int32_t>(owner), run_start, at - run_start);
    run_start = at;
  };
  static const uint16_t kMarkerTypes[] = {CSS_KW_DISC, CSS_KW_DECIMAL, CSS_KW_SQUARE,
                                          CSS_KW_LOWER_ROMAN};
  for (int32_t at = 0; at < g_input.length; ++at) {
    const uint8_t plan = static_cast<uint8_t>(g_input.bytes[at] + seed);
    if (plan % 13 != 0) continue;
    end_run(at);
    const uint8_t look = static_cast<uint8_t>(plan >> 1);
    switch (plan / 13 % 6) {
      case 0:
        if (CellRef made = styled(open.empty() ? root : open.back(), look)) {
          CellRef start_edge = Box_InsertKind30(&tree, container, 0, made);
          if (start_edge) Box_SetI32(&tree, start_edge, 4, look % 7);
          open.push_back(made);
        }
        break;
      case 1:
        if (!open.empty()) {
          CellRef end_edge = Box_InsertKind31(&tree, container, 0, open.back());
          if (end_edge) Box_SetI32(&tree, end_edge, 4, look % 7);
          open.pop_back();
        }
        break;
      case 2:
      case 3:
        if (CellRef made = styled(root, look | 2)) {
          CellRef box = plan & 1 ? Box_NewKind23(&tree, static_cast<BoxWord>(made), 0)
                                 : Box_NewKind24(&tree, static_cast<BoxWord>(made), 0);
          if (box) Coll_TreeInsertBefore(&tree.store, container, 0, box);
        }
        break;
      case 4:
        Box_InsertKind29(&tree, container, 0, 0, 82);
        break;
      default:
        if (CellRef made = styled(root, look)) {
          Box_InsertKind35(&tree, container, 0, static_cast<int32_t>(made), kMarkerTypes[look & 3],
                           CSS_KW_INSIDE, look);
        }
        break;
    }
  }
  end_run(g_input.length);

  InlineFormatOptions whole = {};
  FUZZ_EXPECT(Lay_FormatInlineContainer(&tree, container, &whole) == 1);
  int32_t points = g_input.length < 64 ? g_input.length : 64;
  Exercise(&tree, g_input.bytes, points);

  // Numbers no layout would leave: fragments and lines moved, resized and
  // pointed outside the text.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>(state >> 8);
  };
  for (CellRef c = Coll_TreeLinks(&tree.store, container)->first_child; c;
       c = Coll_TreeLinks(&tree.store, c)->next) {
    if (Box_Kind(&tree, c) != BOX_KIND_TEXT_RUN) continue;
    for (CellRef f = Coll_TreeLinks(&tree.store, c)->first_child; f;
         f = Coll_TreeLinks(&tree.store, f)->next) {
      if (Box_Kind(&tree, f) != BOX_KIND_TEXT_DATA) continue;  // spans keep their links
      int word = FRAG_START + next() % (FRAG_HEIGHT - FRAG_START + 1);
      int32_t value = (next() & 1) ? next() % 600 - 100 : next();
      Box_SetI32(&tree, f, word, value);
    }
  }
  CellRef list = Box_GetRef(&tree, container, CONT_LIST);
  for (CellRef l = list ? Coll_TreeLinks(&tree.store, list)->first_child : 0; l;
       l = Coll_TreeLinks(&tree.store, l)->next) {
    if (Box_Kind(&tree, l) != 38) continue;
    Box_SetI32(&tree, l, LINE_X + next() % 4, next() % 600 - 100);
  }
  Exercise(&tree, g_input.bytes, points);
  Box_TermRenderTree(&tree);
  return 0;
}
