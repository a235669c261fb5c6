// Lines and their items over trees built by hand: text with its colours,
// decoration, selection and focused-link highlight, replaced items, inline
// element backgrounds across lines, list markers, tables and captions, each
// compared with a golden log of host calls; then hit tests and positions at
// a point over the same lines. The text is measured in a fixed font of 6
// pixels a byte, 8 above and 2 below the baseline.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/charset.h"
#include "engine/page_timers.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "style/layout/inline_format.h"
#include "style/layout/table_outer.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"
#include "style/paint/tests/paint_fixture.h"
#include "style/paint/transition_snapshot.h"

namespace paint_test {
namespace {

//                      0         1         2         3         4         5
//                      012345678901234567890123456789012345678901234567890123456
const char kText[] = "Larkspan paints text. A link here. More words follow.";

constexpr int32_t kCharWidth = 6;
int32_t Fixed(void*, const uint8_t*, int32_t length, int32_t) {
  return length * kCharWidth;
}
const lay::LineFont kFont = {Fixed, nullptr, 8, 2};
int g_locks = 0;
const InlineTextSource kSource = {
    [](RenderTree*, const uint8_t** bytes, int32_t* length, int32_t* charset) {
      g_locks++;
      *bytes = reinterpret_cast<const uint8_t*>(kText);
      *length = static_cast<int32_t>(sizeof kText - 1);
      *charset = CS_UTF8;
      return 1;
    },
    [](RenderTree*) { g_locks--; },
    [](RenderTree*, CellRef) { return &kFont; },
};

// A selection the tests set directly: what the selection module's
// preparation would leave in the walk's context.
struct TestSelection {
  uint32_t flags = 0;
  HitPosition start{}, end{};
  int32_t mode = 0;
};
TestSelection g_selection;
const PaintSelectionHooks kSelectionHooks = {
    [](RenderTree*, CellRef, PaintContext* pc) {
      pc->selection = g_selection.flags;
      pc->start_hit = g_selection.start;
      pc->end_hit = g_selection.end;
      pc->selection_mode = g_selection.mode;
    },
    nullptr,
};

// The selection hooks with the flags recomputed at a fragment: offsets in
// these texts are in document order, so a point is after B when its offset
// is larger.
const PaintSelectionHooks kRecomputeHooks = {
    kSelectionHooks.prepare,
    [](RenderTree*, PaintContext* pc, CellRef, int32_t offset) {
      auto set = [&](uint32_t flag, bool on) {
        pc->selection = on ? pc->selection | flag : pc->selection & ~flag;
      };
      if (pc->end_hit.box) set(PAINT_SEL_ENDED, !(pc->end_hit.offset > offset));
      if (pc->start_hit.box) set(PAINT_SEL_STARTED, !(pc->start_hit.offset > offset));
    },
};

const PaintWindowHooks kWindowHooks = {
    [](RenderTree*, uint32_t kind, CellRef, const Rect* content) {
      Log("show window " + std::to_string(kind) + " at " + R(content));
    },
    [](RenderTree*, uint32_t kind, CellRef) { Log("hide window " + std::to_string(kind)); },
    [](RenderTree*, uint32_t kind, CellRef, const Rect* content) {
      Log("move window " + std::to_string(kind) + " to " + R(content));
    },
};

constexpr int32_t kHidden = 56;   // any visibility but 138
constexpr int32_t kSolid = 130;   // a border style, handed through unread

// How an element looks: its mark's words and, with `own`, its inline paint
// group and the edges of its text style.
struct Look {
  uint32_t colour = 0x000000;
  uint32_t underline = 0xFF000000u;
  uint32_t decoration = 0;
  bool own = false;  // an inline paint group of its own
  uint32_t background = 0xFF000000u;
  uint32_t overline = 0xFF000000u;
  uint32_t through = 0xFF000000u;
  int32_t visibility = 138;
  int32_t border = 0;   // border width on every side
  int32_t margin = 0;   // horizontal margins
  int32_t padding = 0;  // paddings on every side
};

class InlinePaint : public PaintTest {
 public:
  void SetUp() override {
    PaintTest::SetUp();
    Lay_InstallLineFormatting(&kSource);
    Paint_InstallSelectionHooks(&kSelectionHooks);
    Paint_InstallWindowHooks(&kWindowHooks);
    Paint_InstallSubframeWindowHooks(&kWindowHooks);
    g_selection = TestSelection{};
    BuildRoot();
    Place(root_, 0, 0, 240, 600);
    block_ = Block(root_, {});
    Place(block_, 10, 10, 220, 200);
    container_ = Container(block_);
  }
  void TearDown() override {
    Paint_InstallWindowHooks(nullptr);
    Paint_InstallSubframeWindowHooks(nullptr);
    Paint_InstallSelectionHooks(nullptr);
    Lay_InstallLineFormatting(nullptr);
    EXPECT_EQ(g_locks, 0);
    PaintTest::TearDown();
  }

  CellRef Mark(const Look& look) {
    CellRef mark = Box_InsertKind20(&tree_, 0, 0);
    EXPECT_NE(mark, 0u);
    Box_SetI32(&tree_, mark, FLOW_COLOR, static_cast<int32_t>(look.colour));
    Box_SetI32(&tree_, mark, FLOW_UNDERLINE, static_cast<int32_t>(look.underline));
    Box_SetI32(&tree_, mark, FLOW_DECORATION, static_cast<int32_t>(look.decoration));
    StyleRecord g;
    Lay_GetStyleGroup(&tree_, mark, FLOW_STYLE2, 2, &g);
    g.value[S2_ASCENT] = 8;
    g.value[S2_DESCENT] = 2;
    g.value[S2_MARGIN_LEFT] = g.value[S2_MARGIN_RIGHT] = look.margin;
    for (int side = 0; side < 4; ++side) {
      g.value[S2_BORDER_TOP + side] = look.border;
      g.value[S2_PADDING_TOP + side] = look.padding;
    }
    EXPECT_EQ(Lay_SetStyleGroup(&tree_, mark, FLOW_STYLE2, &g), 1);
    if (look.own) {
      Lay_GetStyleGroup(&tree_, mark, FLOW_STYLE3, 3, &g);
      g.value[SB_COLOR] = static_cast<int32_t>(look.background);
      g.value[S3_OVERLINE] = static_cast<int32_t>(look.overline);
      g.value[S3_LINE_THROUGH] = static_cast<int32_t>(look.through);
      g.value[S3_VISIBILITY] = look.visibility;
      for (int side = 0; side < 4; ++side) {
        g.value[SB_BORDER_COLOR + side] = 0x00AA00;
        g.value[SB_BORDER_STYLE + side] = kSolid;
      }
      EXPECT_EQ(Lay_SetStyleGroup(&tree_, mark, FLOW_STYLE3, &g), 1);
    }
    return mark;
  }
  // A run of the text; its fragments come with Fragment.
  CellRef Run(CellRef mark, int32_t start, int32_t length) {
    CellRef run = Box_InsertKind21_0(&tree_, container_, 0, static_cast<int32_t>(mark), start,
                                     length);
    EXPECT_NE(run, 0u);
    return run;
  }
  // A fragment of the run: its first one (a run is made with it), then new ones.
  CellRef Fragment(CellRef run, int32_t start, int32_t length, int32_t x, int32_t y) {
    CellRef fragment = Coll_TreeLinks(&tree_.store, run)->first_child;
    if (fragment && Box_GetI32(&tree_, fragment, FRAG_Y) != BOX_LOWEST) fragment = 0;
    if (!fragment) {
      fragment = Box_NewKind22(&tree_, start, length);
      EXPECT_NE(fragment, 0u);
      Coll_TreeInsertBefore(&tree_.store, run, 0, fragment);
    }
    Box_SetI32(&tree_, fragment, FRAG_START, start);
    Box_SetI32(&tree_, fragment, FRAG_LENGTH, length);
    Box_SetI32(&tree_, fragment, FRAG_X, x);
    Box_SetI32(&tree_, fragment, FRAG_Y, y);
    Box_SetI32(&tree_, fragment, FRAG_WIDTH, length * kCharWidth);
    Box_SetI32(&tree_, fragment, FRAG_HEIGHT, 10);
    return fragment;
  }
  // A run with one fragment per {start, length, x, y}.
  std::vector<CellRef> Text(CellRef mark, const std::vector<std::vector<int32_t>>& pieces) {
    int32_t start = pieces.front()[0];
    int32_t end = pieces.back()[0] + pieces.back()[1];
    CellRef run = Run(mark, start, end - start);
    std::vector<CellRef> out;
    for (const auto& p : pieces) out.push_back(Fragment(run, p[0], p[1], p[2], p[3]));
    return out;
  }
  CellRef Line(int32_t x, int32_t y, int32_t w, int32_t h, CellRef first, CellRef last) {
    BoxWord draft[7] = {0, x, y, w, h, static_cast<BoxWord>(first), static_cast<BoxWord>(last)};
    CellRef line = Box_NewKind38(&tree_, draft);
    EXPECT_NE(line, 0u);
    Coll_TreeInsertBefore(&tree_.store, Box_GetRef(&tree_, container_, CONT_LIST), 0, line);
    return line;
  }
  // A replaced item (7, 23, 24, 25) or a marker (35) at x, y of w x h whose
  // content is inset by `inset` on every side.
  CellRef Object(uint32_t kind, CellRef mark, int32_t x, int32_t y, int32_t w, int32_t h,
                 int32_t inset = 0) {
    CellRef box = 0;
    switch (kind) {
      case 7: box = Box_NewKind7(&tree_, static_cast<BoxWord>(mark), 0); break;
      case 23: box = Box_NewKind23(&tree_, static_cast<BoxWord>(mark), 0); break;
      case 24: box = Box_NewKind24(&tree_, static_cast<BoxWord>(mark), 0); break;
      case 25: box = Box_NewKind25(&tree_, static_cast<BoxWord>(mark), 0); break;
      default: box = Box_NewKind35(&tree_, static_cast<int32_t>(mark), 0, 0, 0); break;
    }
    EXPECT_NE(box, 0u);
    Box_SetRef(&tree_, box, OBJ_FLOW, mark);
    Coll_TreeInsertBefore(&tree_.store, container_, 0, box);
    Box_SetI32(&tree_, box, OBJ_X, x);
    Box_SetI32(&tree_, box, OBJ_Y, y);
    Box_SetI32(&tree_, box, OBJ_WIDTH, w);
    Box_SetI32(&tree_, box, OBJ_HEIGHT, h);
    Box_SetI32(&tree_, box, OBJ_CONTENT_LEFT, inset);
    Box_SetI32(&tree_, box, OBJ_CONTENT_TOP, inset);
    Box_SetI32(&tree_, box, OBJ_CONTENT_WIDTH, w - 2 * inset);
    Box_SetI32(&tree_, box, OBJ_CONTENT_HEIGHT, h - 2 * inset);
    return box;
  }
  CellRef ListMarker(CellRef mark, int32_t type, int32_t ordinal, int32_t x, int32_t y) {
    CellRef marker = Object(35, mark, x, y, 12, 10);
    Box_SetI32(&tree_, marker, paint::MARKER_STYLE, type);
    Box_SetI32(&tree_, marker, paint::MARKER_ORDINAL, ordinal);
    return marker;
  }

  using PaintTest::Block;
  using PaintTest::Place;
  using PaintTest::root_;
  RenderTree* tree() { return &tree_; }
  FrameRecord* frame() { return frame_.get(); }
  Viewport* viewport() { return &frame_->viewport; }
  CellRef block_ = 0, container_ = 0;
};

struct InlineCase {
  const char* name;
  Rect rect;  // repaint rectangle; width 0 = the whole viewport
  std::function<void(InlinePaint*)> build;
};

// The paragraph most cases paint: "Larkspan paints text." on the first
// line, a link "A link here." and "More words follow." on the second.
struct Paragraph {
  std::vector<CellRef> plain, link, rest;
  CellRef first_line = 0, second_line = 0;
};
Paragraph TwoLines(InlinePaint* t, const Look& link) {
  Paragraph p;
  p.plain = t->Text(t->Mark({0x222222}), {{0, 21, 0, 0}});
  p.link = t->Text(t->Mark(link), {{22, 12, 0, 12}});
  p.rest = t->Text(t->Mark({0x222222}), {{35, 18, 78, 12}});
  p.first_line = t->Line(0, 0, 126, 12, p.plain[0], p.plain[0]);
  p.second_line = t->Line(0, 12, 186, 12, p.link[0], p.rest[0]);
  return p;
}

const InlineCase kInlineCases[] = {
    {"text_runs_and_decoration", {},
     [](InlinePaint* t) {
       Look link{0x0000EE, 0x0000EE};
       Paragraph p = TwoLines(t, link);
       // Over- and line-through lines come from the inline paint group.
       Look struck{0x444444};
       struck.own = true;
       struck.overline = 0xAA0000;
       struck.through = 0x00AA00;
       std::vector<CellRef> s = t->Text(t->Mark(struck), {{0, 8, 0, 24}});
       t->Line(0, 24, 48, 12, s[0], s[0]);
     }},
    {"focused_link_white_on_blue", {},
     [](InlinePaint* t) { TwoLines(t, {0x0000EE, 0x0000EE, 16}); }},
    {"focused_link_in_selection_mode_keeps_its_colours", {},
     [](InlinePaint* t) {
       g_selection.mode = 1;
       TwoLines(t, {0x0000EE, 0x0000EE, 16});
     }},
    {"focused_link_in_a_selection_keeps_its_highlight_text", {},
     [](InlinePaint* t) {
       // "A " of the focused link lies before the selection: white on blue.
       Paragraph p = TwoLines(t, {0x0000EE, 0x0000EE, 16});
       g_selection.start = {paint::RunOf(t->tree(), p.link[0]), 24};
       g_selection.end = {paint::RunOf(t->tree(), p.rest[0]), 40};
     }},
    {"selection_inside_one_fragment", {},
     [](InlinePaint* t) {
       Paragraph p = TwoLines(t, {0x0000EE});
       CellRef run = paint::RunOf(t->tree(), p.plain[0]);
       g_selection.start = {run, 9};   // "paints"
       g_selection.end = {run, 15};
     }},
    {"selection_across_lines", {},
     [](InlinePaint* t) {
       Paragraph p = TwoLines(t, {0x0000EE});
       g_selection.start = {paint::RunOf(t->tree(), p.plain[0]), 16};  // "text." ...
       g_selection.end = {paint::RunOf(t->tree(), p.rest[0]), 40};     // ... "More "
     }},
    {"selection_started_before_the_flow", {},
     [](InlinePaint* t) {
       TwoLines(t, {0x0000EE});
       g_selection.flags = PAINT_SEL_STARTED;
     }},
    {"lines_outside_the_repaint_rect_are_skipped", {0, 22, 240, 10},
     [](InlinePaint* t) { TwoLines(t, {0x0000EE}); }},
    {"hidden_elements_draw_nothing_and_hide_their_windows", {},
     [](InlinePaint* t) {
       Look hidden{0x000000};
       hidden.own = true;
       hidden.visibility = kHidden;
       std::vector<CellRef> s = t->Text(t->Mark(hidden), {{0, 8, 0, 0}});
       CellRef control = t->Object(24, t->Mark(hidden), 48, 0, 40, 12);
       CellRef shown = t->Object(24, t->Mark({}), 90, 0, 40, 12);
       t->Line(0, 0, 130, 12, s[0], control);
       (void)shown;
       // The shown control goes on its own line.
       t->Line(0, 12, 40, 12, shown, shown);
       Box_SetI32(t->tree(), shown, OBJ_X, 0);
       Box_SetI32(t->tree(), shown, OBJ_Y, 12);
     }},
    {"replaced_items_with_border_padding_and_ring", {},
     [](InlinePaint* t) {
       // An image inside a focused link: background, its border around the
       // padding, and its ring; a form control without border: its window only.
       Look image{0x000000, 0xFF000000u, 16};
       image.own = true;
       image.background = 0xFFEEDD;
       image.border = 2;
       image.padding = 3;
       CellRef img = t->Object(23, t->Mark(image), 0, 0, 40, 30, 5);
       CellRef control = t->Object(24, t->Mark({}), 44, 0, 60, 20);
       t->Line(0, 0, 104, 30, img, control);
     }},
    {"inline_element_across_three_lines", {},
     [](InlinePaint* t) {
       // An element with a 1px border and a background from the middle of
       // line one to the middle of line three.
       Look boxed{0x000000};
       boxed.own = true;
       boxed.background = 0xDDEEFF;
       boxed.border = 1;
       CellRef mark = t->Mark(boxed);
       RenderTree* tree = t->tree();
       CellRef start = Box_InsertKind30(tree, t->container_, 0, mark);
       std::vector<CellRef> a = t->Text(mark, {{0, 8, 30, 0}, {9, 6, 0, 12}, {16, 5, 0, 24}});
       CellRef end = Box_InsertKind31(tree, t->container_, 0, mark);
       Box_SetRef(tree, start, paint::INLINE_END_BOX, end);
       Box_SetI32(tree, start, OBJ_X, 29);
       Box_SetI32(tree, start, OBJ_Y, 0);
       Box_SetI32(tree, start, paint::INLINE_EDGE_WIDTH, 1);
       Box_SetI32(tree, start, paint::INLINE_HEIGHT, 12);
       Box_SetI32(tree, start, paint::INLINE_RIGHT, 200);  // runs to the line's end
       Box_SetI32(tree, end, OBJ_X, 30);
       Box_SetI32(tree, end, OBJ_Y, 24);
       Box_SetI32(tree, end, paint::INLINE_EDGE_WIDTH, 1);
       Box_SetI32(tree, end, paint::INLINE_HEIGHT, 12);
       Box_SetI32(tree, end, paint::END_START_X, 0);  // begun on an earlier line
       // The middle line's span and the last line's span end, before their
       // first fragments.
       CellRef span = Box_NewKind33(tree, static_cast<BoxWord>(mark));
       Coll_TreeInsertBefore(&tree->store, paint::RunOf(tree, a[1]), a[1], span);
       CellRef span_end = Box_NewKind32(tree, static_cast<BoxWord>(end));
       Coll_TreeInsertBefore(&tree->store, paint::RunOf(tree, a[2]), a[2], span_end);
       t->Line(0, 0, 200, 12, start, a[0]);
       CellRef middle = t->Line(0, 12, 200, 12, span, a[1]);
       Box_SetRef(tree, span, paint::SPAN_LINE, middle);
       t->Line(0, 24, 31, 12, span_end, end);
     }},
    {"list_markers_bullet_and_decimal", {},
     [](InlinePaint* t) {
       CellRef disc = t->ListMarker(t->Mark({0x333333}), 33, 1, 0, 0);
       std::vector<CellRef> a = t->Text(t->Mark({}), {{0, 8, 16, 0}});
       t->Line(0, 0, 64, 12, disc, a[0]);
       CellRef number = t->ListMarker(t->Mark({0x333333}), 30, 12, 0, 12);
       std::vector<CellRef> b = t->Text(t->Mark({}), {{9, 6, 16, 12}});
       t->Line(0, 12, 52, 12, number, b[0]);
     }},
    {"blinking_text_in_the_off_phase", {},
     [](InlinePaint* t) {
       // The page is in its off phase: blinking text and markers are left
       // out unless their element is in its shown phase.
       t->tree()->page = &t->frame()->page;
       t->frame()->page.flags |= PAGE_BLINK_PHASE;
       std::vector<CellRef> a = t->Text(t->Mark({0, 0xFF000000u, 8}), {{0, 8, 0, 0}});
       std::vector<CellRef> b = t->Text(t->Mark({0, 0xFF000000u, 8 | 32}), {{9, 6, 54, 0}});
       t->Line(0, 0, 90, 12, a[0], b[0]);
       CellRef marker = t->ListMarker(t->Mark({0x333333, 0xFF000000u, 8}), 33, 1, 0, 12);
       t->Line(0, 12, 12, 12, marker, marker);
     }},
    {"blinking_text_while_the_view_holds_drawing", {},
     [](InlinePaint* t) {
       t->tree()->page = &t->frame()->page;
       t->frame()->page.flags |= PAGE_BLINK_PHASE;
       static EngineView view{};
       view.state = VIEW_STATE_HOLD_DRAWING;
       t->frame()->view = &view;
       std::vector<CellRef> a = t->Text(t->Mark({0, 0xFF000000u, 8}), {{0, 8, 0, 0}});
       t->Line(0, 0, 48, 12, a[0], a[0]);
     }},
    {"table_and_caption_decoration", {},
     [](InlinePaint* t) {
       RenderTree* tree = t->tree();
       CellRef wrapper = t->Block(t->root_, {}, BLOCK_CODE_TABLE);
       t->Place(wrapper, 10, 220, 200, 80);
       CellRef table = Box_InsertKind12(tree, wrapper, 0);
       Box_SetI32(tree, table, lay::TABLE_X, 0);
       Box_SetI32(tree, table, lay::TABLE_Y, 20);
       Box_SetI32(tree, table, TABLE_OUTER_WIDTH, 200);
       Box_SetI32(tree, table, TABLE_VISIBILITY, 138);
       Box_SetI32(tree, table, TABLE_BG_COLOR, 0xEEEEEE);
       for (int side = 0; side < 4; ++side) {
         Box_SetI32(tree, table, TABLE_BORDER_FIRST + side, 2);
         Box_SetI32(tree, table, TABLE_BORDER_COLOR_FIRST + side, 0x444444);
         Box_SetI32(tree, table, TABLE_BORDER_STYLE_FIRST + side, kSolid);
       }
       CellRef caption = Box_InsertKind13(tree, table, 0);
       Box_SetI32(tree, caption, lay::CAPTION_X, 0);
       Box_SetI32(tree, caption, lay::CAPTION_Y, -20);
       Box_SetI32(tree, caption, lay::CAPTION_WIDTH, 200);
       Box_SetI32(tree, caption, paint::CAPTION_HEIGHT, 20);
       Box_SetI32(tree, caption, paint::CAPTION_VISIBILITY, 138);
       Box_SetI32(tree, caption, paint::CAPTION_BG_COLOR, 0xFFFFCC);
       // A hidden table draws nothing of its own.
       CellRef hidden_wrapper = t->Block(t->root_, {}, BLOCK_CODE_TABLE);
       t->Place(hidden_wrapper, 10, 320, 200, 40);
       CellRef hidden = Box_InsertKind12(tree, hidden_wrapper, 0);
       Box_SetI32(tree, hidden, TABLE_OUTER_WIDTH, 200);
       Box_SetI32(tree, hidden, TABLE_VISIBILITY, kHidden);
       Box_SetI32(tree, hidden, TABLE_BG_COLOR, 0x880000);
     }},
};

TEST_F(InlinePaint, EveryCaseGivesItsGoldenLog) {
  for (const InlineCase& c : kInlineCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    tree_ = {};
    blocks_.clear();
    SetUp();
    c.build(this);
    const Rect* rect = c.rect.width ? &c.rect : nullptr;
    ExpectGolden(c.name, PaintAll(rect));
  }
}

// After a scroll the host windows of line items move to where the paint
// would show them; those out of the view or invisible are hidden.
TEST_F(InlinePaint, NativeWindowsFollowTheScroll) {
  Look hidden_look{0x000000};
  hidden_look.own = true;
  hidden_look.visibility = kHidden;
  const CellRef top = Object(24, Mark({}), 20, 0, 40, 12);
  const CellRef below = Object(24, Mark({}), 20, 380, 40, 12, 2);
  const CellRef hidden = Object(24, Mark(hidden_look), 80, 0, 40, 12);
  const CellRef frame_item = Object(7, Mark({}), 100, 0, 60, 30);
  Line(0, 0, 160, 30, top, frame_item);
  Line(0, 380, 40, 12, below, below);
  (void)hidden;
  auto moved = [&] {
    log_.clear();
    Paint_MoveNativeWindows(&tree_);
    return log_;
  };
  EXPECT_EQ(moved(), (std::vector<std::string>{"move window 24 to 30,10,40,12", "hide window 24",
                                               "hide window 24", "move window 7 to 110,10,60,30"}));
  frame_->viewport.scroll_y = 100;
  EXPECT_EQ(moved(), (std::vector<std::string>{"hide window 24", "move window 24 to 32,292,36,8",
                                               "hide window 24", "hide window 7"}));
  // The paint shows the window where the move put it.
  std::vector<std::string> painted = PaintAll(nullptr);
  EXPECT_NE(std::find(painted.begin(), painted.end(), "show window 24 at 32,292,36,8"),
            painted.end());
  // Not on a line: hidden.
  Coll_TreeDetach(&tree_.store, below);
  Coll_TreeInsertBefore(&tree_.store, root_, 0, below);
  EXPECT_EQ(moved()[1], "hide window 24");
}

// The windows are found through the tree's list of window items, not a
// walk: one added is moved in document order (not the order it was made
// in), one that layout moves follows, and one whose record was freed, even
// by a hook during the same pass, is never called back.
std::vector<std::pair<std::string, CellRef>> g_window_calls;
RenderTree* g_freeing_tree = nullptr;
CellRef g_free_on_call = 0, g_freed_by_hook = 0;
void NoteWindowCall(RenderTree* tree, const char* what, CellRef item) {
  g_window_calls.emplace_back(what, item);
  if (item == g_free_on_call && tree == g_freeing_tree) {
    g_free_on_call = 0;
    Box_FreeSubtree(tree, g_freed_by_hook);
  }
}
const PaintWindowHooks kItemHooks = {
    [](RenderTree* tree, uint32_t, CellRef item, const Rect*) { NoteWindowCall(tree, "show", item); },
    [](RenderTree* tree, uint32_t, CellRef item) { NoteWindowCall(tree, "hide", item); },
    [](RenderTree* tree, uint32_t, CellRef item, const Rect* content) {
      NoteWindowCall(tree, ("move " + R(content)).c_str(), item);
    },
};

TEST_F(InlinePaint, WindowItemsAddedMovedAndFreedAreFollowed) {
  Paint_InstallWindowHooks(&kItemHooks);
  Paint_InstallSubframeWindowHooks(&kItemHooks);
  Paint_InstallPluginWindowHooks(&kItemHooks);
  const CellRef first = Object(24, Mark({}), 20, 0, 40, 12);
  const CellRef second = Object(25, Mark({}), 80, 0, 40, 12);
  Line(0, 0, 160, 30, first, second);
  using Calls = std::vector<std::pair<std::string, CellRef>>;
  auto moved = [&] {
    g_window_calls.clear();
    Paint_MoveNativeWindows(&tree_);
    return g_window_calls;
  };
  EXPECT_EQ(moved(), (Calls{{"move 30,10,40,12", first}, {"move 90,10,40,12", second}}));
  // Made last, placed first.
  const CellRef added = Object(7, Mark({}), 140, 0, 20, 12);
  Coll_TreeDetach(&tree_.store, added);
  Coll_TreeInsertBefore(&tree_.store, container_, first, added);
  EXPECT_EQ(moved(), (Calls{{"move 150,10,20,12", added},
                            {"move 30,10,40,12", first},
                            {"move 90,10,40,12", second}}));
  // Layout moves one along its line and one out of the view.
  Box_SetI32(&tree_, first, OBJ_X, 60);
  Box_SetI32(&tree_, second, OBJ_Y, 900);
  EXPECT_EQ(moved(), (Calls{{"move 150,10,20,12", added},
                            {"move 70,10,40,12", first},
                            {"hide", second}}));
  // Freed: never called again.
  Box_FreeSubtree(&tree_, first);
  EXPECT_EQ(moved(), (Calls{{"move 150,10,20,12", added}, {"hide", second}}));
  // Freed by the hook of an item before it in the same pass.
  g_freeing_tree = &tree_;
  g_free_on_call = added;
  g_freed_by_hook = second;
  EXPECT_EQ(moved(), (Calls{{"move 150,10,20,12", added}}));
  EXPECT_EQ(moved(), (Calls{{"move 150,10,20,12", added}}));
  g_freeing_tree = nullptr;
  Paint_InstallPluginWindowHooks(nullptr);
}

// A selection inside one fragment is three segments: before it, the
// selected part white on dark red, after it; the segments abut.
TEST_F(InlinePaint, ASelectionInsideOneFragmentDrawsThreeSegments) {
  Paragraph p = TwoLines(this, {0x0000EE});
  CellRef run = paint::RunOf(&tree_, p.plain[0]);
  g_selection.start = {run, 9};
  g_selection.end = {run, 15};
  std::vector<std::string> log = PaintAll();
  const std::vector<std::string> want = {
      "text 'Larkspan ' 10,10,54,10 222222 charset 31",
      "fill 64,10,36,10 800000",
      "text 'paints' 64,10,36,10 ffffff charset 31",
      "text ' text.' 100,10,36,10 222222 charset 31",
  };
  auto first = std::find(log.begin(), log.end(), want[0]);
  ASSERT_NE(first, log.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 4), want);
}

TEST_F(InlinePaint, ASelectionThatStartsWhereItEndsSelectsNothing) {
  Paragraph p = TwoLines(this, {0x0000EE});
  CellRef run = paint::RunOf(&tree_, p.plain[0]);
  g_selection.start = g_selection.end = {run, 9};
  for (const std::string& line : PaintAll()) EXPECT_EQ(line.find("800000"), std::string::npos);
}

// Repainting only the second line: the lines skipped above it leave the
// selection's flags to be recomputed at the next fragment drawn, so the
// part of the selection on that line is highlighted exactly.
TEST_F(InlinePaint, SkippedLinesHaveTheSelectionRecomputedAtTheNextFragment) {
  Paragraph p = TwoLines(this, {0x0000EE});
  g_selection.start = {paint::RunOf(&tree_, p.plain[0]), 16};
  g_selection.end = {paint::RunOf(&tree_, p.rest[0]), 40};
  const Rect second{0, 22, 240, 10};
  // Without the recomputation the walk cannot know the selection started.
  for (const std::string& line : PaintAll(&second)) {
    EXPECT_EQ(line.find("800000"), std::string::npos) << line;
  }
  Paint_InstallSelectionHooks(&kRecomputeHooks);
  EXPECT_EQ(PaintAll(&second), (std::vector<std::string>{
                                   "fill 0,22,240,10 ffffff",
                                   "fill 10,22,72,10 800000",
                                   "text 'A link here.' 10,22,72,10 ffffff charset 31",
                                   "fill 88,22,30,10 800000",
                                   "text 'More ' 88,22,30,10 ffffff charset 31",
                                   "text 'words follow.' 118,22,78,10 222222 charset 31",
                               }));
}

// The same walk over lines that line formatting made: every fragment it
// cut is drawn where it lies, once.
TEST_F(InlinePaint, LinesMadeByLineFormattingArePaintedWhereTheirFragmentsLie) {
  Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, 100);
  CellRef run = Run(Mark({0x123456}), 0, 53);
  InlineFormatOptions options = {};
  ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
  std::vector<std::string> want;
  for (CellRef f = Coll_TreeLinks(&tree_.store, run)->first_child; f;
       f = Coll_TreeLinks(&tree_.store, f)->next) {
    int32_t start = Box_GetI32(&tree_, f, FRAG_START), length = Box_GetI32(&tree_, f, FRAG_LENGTH);
    if (length == 0) continue;
    Rect r{10 + Box_GetI32(&tree_, f, FRAG_X), 10 + Box_GetI32(&tree_, f, FRAG_Y),
           Box_GetI32(&tree_, f, FRAG_WIDTH), Box_GetI32(&tree_, f, FRAG_HEIGHT)};
    want.push_back("text '" + std::string(kText + start, static_cast<size_t>(length)) + "' " +
                   R(&r) + " 123456 charset 31");
  }
  ASSERT_GE(want.size(), 3u);
  std::vector<std::string> log = PaintAll();
  log.erase(log.begin());  // the canvas
  EXPECT_EQ(log, want);
}

// Lines whose fragments line formatting left in order end their walk at
// the first fragment a line's height right of the repainted part. Whether
// or not a container says so, every repaint draws the same: for lines in
// order (text in runs of four bytes past the view's right edge, over one
// line or several, raised or lowered by vertical-align), and for lines the
// container must not promise it for (a negative end edge pulling the text
// after it left, text taller than its line, an image), with a selection
// that starts or ends in the part passed over.
TEST_F(InlinePaint, LinesInOrderPaintAsTheWholeWalkDoes) {
  enum Shape { PLAIN, ALIGNED, NEGATIVE_EDGE, TALL_TEXT, IMAGE };
  struct Case {
    const char* name;
    Shape shape;
    int32_t width;  // the container's line width
    bool inOrder;   // what formatting says of its lines
    bool differs;   // the promise made by hand draws less
  };
  const Case kCases[] = {
      {"one line past the view", PLAIN, 1000, true, false},
      {"several lines", PLAIN, 130, true, false},
      {"vertical-align", ALIGNED, 1000, true, false},
      {"a negative end edge", NEGATIVE_EDGE, 1000, false, true},
      {"text taller than its line", TALL_TEXT, 1000, false, false},
      {"an image", IMAGE, 1000, false, false},
  };
  // Right edges just left of a fragment (drawn for the glyphs that may
  // reach past its box), inside one, at the view's edge; a second line.
  const Rect kRects[] = {{0, 0, 240, 600}, {0, 0, 125, 40}, {90, 0, 50, 40},
                         {200, 0, 40, 40}, {0, 22, 240, 20}};
  const int32_t kSelections[][2] = {{-1, -1}, {30, 45}, {5, 50}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    tree_ = {};
    blocks_.clear();
    SetUp();
    Paint_InstallSelectionHooks(&kRecomputeHooks);
    Box_SetI32(&tree_, container_, CONT_LINE_WIDTH, c.width);
    for (int32_t at = 0; at < static_cast<int32_t>(sizeof kText - 1); at += 4) {
      Look look{0x100000u + static_cast<uint32_t>(at)};
      CellRef mark = Mark(look);
      StyleRecord text;
      Lay_GetStyleGroup(&tree_, mark, FLOW_STYLE2, 2, &text);
      if (c.shape == ALIGNED && at % 8 == 4) text.value[S2_VALIGN] = CSS_KW_SUPER;
      if (c.shape == TALL_TEXT) text.value[S2_LINE_HEIGHT] = 4;
      ASSERT_EQ(Lay_SetStyleGroup(&tree_, mark, FLOW_STYLE2, &text), 1);
      Run(mark, at, std::min<int32_t>(4, static_cast<int32_t>(sizeof kText - 1) - at));
      if (c.shape == NEGATIVE_EDGE && at == 28) {  // " here" comes back into the view
        CellRef end = Box_InsertKind31(&tree_, container_, 0, mark);
        ASSERT_NE(end, 0u);
        Box_SetI32(&tree_, end, paint::INLINE_EDGE_WIDTH, -100);
      }
      if (c.shape == IMAGE && at == 20) Object(23, Mark({}), 0, 0, 12, 10);
    }
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(&tree_, container_, &options), 1);
    const int32_t flags = Box_GetI32(&tree_, container_, CONT_FLAGS);
    size_t drawn = 0;
    bool differs = false;
    EXPECT_EQ((flags & CONT_LINES_IN_ORDER) != 0, c.inOrder);
    for (const auto& selection : kSelections) {
      g_selection = TestSelection{};
      if (selection[0] >= 0) {
        g_selection.start = {0, selection[0]};
        g_selection.end = {0, selection[1]};
        // The runs holding the offsets.
        for (CellRef child = Coll_TreeLinks(&tree_.store, container_)->first_child; child;
             child = Coll_TreeLinks(&tree_.store, child)->next) {
          if (Box_Kind(&tree_, child) != BOX_KIND_TEXT_RUN) continue;
          const int32_t start = Box_GetI32(&tree_, child, RUN_START);
          const int32_t end = start + Box_GetI32(&tree_, child, RUN_LENGTH);
          if (selection[0] >= start && selection[0] < end) g_selection.start.box = child;
          if (selection[1] >= start && selection[1] < end) g_selection.end.box = child;
        }
      }
      for (const Rect& rect : kRects) {
        SCOPED_TRACE(R(&rect) + " selection " + std::to_string(selection[0]));
        Box_SetI32(&tree_, container_, CONT_FLAGS, flags | CONT_LINES_IN_ORDER);
        const std::vector<std::string> promised = PaintAll(&rect);
        Box_SetI32(&tree_, container_, CONT_FLAGS, flags & ~CONT_LINES_IN_ORDER);
        const std::vector<std::string> walked = PaintAll(&rect);
        if (c.inOrder) {
          EXPECT_EQ(promised, walked);
        }
        differs = differs || promised != walked;
        drawn += walked.size() - 1;  // less the canvas
      }
    }
    EXPECT_GT(drawn, 20u);
    EXPECT_EQ(differs, c.differs);
  }
}

// A long text is drawn from the chunk of characters that reaches into the
// clip (less a margin) to the chunk that reaches past it; a short text, or
// one the clip holds, whole. Six pixels a byte, chunks of 64 characters.
TEST(ShownText, LongTextsDrawWhatTheClipShows) {
  struct Case {
    const char* name;
    const char* character;  // repeated `count` times
    int32_t count, x, left, right, margin;
    int32_t from, to, at;
  };
  const Case kCases[] = {
      {"short text is whole", "w", 512, -3000, 0, 100, 10, 0, 512, -3000},
      {"starts in the clip", "w", 100000, 0, 0, 480, 12, 0, 128, 0},
      {"scrolled far into it", "w", 100000, -60000, 0, 480, 12, 9984, 10112, -96},
      {"left part within the margin", "w", 100000, -389, 0, 480, 12, 0, 192, -389},
      {"ends left of the clip", "w", 1000, -6000, 0, 480, 12, 960, 1000, -240},
      {"ends in the clip", "w", 1000, -5600, 0, 480, 12, 896, 1000, -224},
      // 64 characters of 3 bytes are 192 bytes, 1152 px.
      {"multi-byte characters", "\xE6\x97\xA5", 1000, -1200, 0, 60, 0, 192, 384, -48},
  };
  const paint::TextWidthFn width = {[](void*, const uint8_t*, int32_t n, int32_t) { return n * 6; },
                             nullptr};
  for (const Case& c : kCases) {
    std::string text;
    for (int32_t i = 0; i < c.count; ++i) text += c.character;
    int32_t from = -1, to = -1, at = -1;
    paint::ShownText(reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int32_t>(text.size()), CS_UTF8, c.x, c.left, c.right, c.margin,
                     width, &from, &to, &at);
    EXPECT_EQ(from, c.from) << c.name;
    EXPECT_EQ(to, c.to) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
  }
}

// ---- Hit tests and positions ----

// Snapshots draw the text of their lines through the host's text drawing:
// each fragment where the paint puts it (the block at 10, 10), in its
// colour, a focused link white on blue, with its rows; a refused fragment
// gets no rows; without the drawing lines are passed over.
std::vector<std::string> g_snapshot_draws;
int g_refuse_from = 1 << 30;  // draws from this one on are refused
int SnapshotText(FrameRecord*, PixelSurface* surface, CQZ3Font*, const uint8_t* text,
                 int32_t length, int32_t charset, const Rect* r, uint32_t colour) {
  g_snapshot_draws.push_back(std::string(reinterpret_cast<const char*>(text), size_t(length)) +
                             " at " + R(r) + " " + Hex(colour) + " cs " + std::to_string(charset));
  if (int(g_snapshot_draws.size()) > g_refuse_from) return 0;
  Pix_FillRect(surface, r, 0x00ABCDEF);  // where the text went
  return 1;
}
const PaintTransitionHooks kSnapshotHooks = {nullptr, SnapshotText};

TEST_F(InlinePaint, SnapshotsDrawTheTextOfTheirLines) {
  PixelFormatRegistry registry;
  Pix_InitFormatRegistry(&registry);
  struct Case {
    const char* name;
    Look link;
    bool hooks;
    int refuse_from;
    std::vector<std::string> draws;
    uint32_t link_row;  // the pixel in the link's bottom row (x 12, y 31)
  } cases[] = {
      {"plain", {0x0000EE, 0x0000EE}, true, 1 << 30,
       {"Larkspan paints text. at 10,10,126,10 222222 cs 31",
        "A link here. at 10,22,72,10 ee cs 31",
        "More words follow. at 88,22,108,10 222222 cs 31"},
       0x0000EE},
      {"focused link", {0x0000EE, 0x0000EE, 16}, true, 1 << 30,
       {"Larkspan paints text. at 10,10,126,10 222222 cs 31",
        "A link here. at 10,22,72,10 ffffff cs 31",
        "More words follow. at 88,22,108,10 222222 cs 31"},
       0xFFFFFF},
      {"refused", {0x0000EE, 0x0000EE}, true, 1,
       {"Larkspan paints text. at 10,10,126,10 222222 cs 31",
        "A link here. at 10,22,72,10 ee cs 31",
        "More words follow. at 88,22,108,10 222222 cs 31"},
       0},
      {"no drawing", {0x0000EE, 0x0000EE}, false, 1 << 30, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    tree_ = {};
    blocks_.clear();
    SetUp();
    TwoLines(this, c.link);
    g_snapshot_draws.clear();
    g_refuse_from = c.refuse_from;
    Paint_InstallTransitionHooks(c.hooks ? &kSnapshotHooks : nullptr);
    std::vector<uint32_t> pixels(240 * 40, 0);
    PixelSurface surface;
    Pix_InitSurface(&surface, &registry);
    Pix_SetFormat(&surface, 1);
    Pix_SetSize(&surface, 240, 40);
    ASSERT_EQ(surface.stride, 240 * 4);
    Pix_AttachPixels(&surface, pixels.data(), nullptr, nullptr);
    EXPECT_EQ(Paint_SnapshotBoxes(&tree_, root_, &surface), 1);
    Paint_InstallTransitionHooks(nullptr);
    EXPECT_EQ(g_snapshot_draws, c.draws);
    EXPECT_EQ(pixels[31 * 240 + 12], c.link_row) << std::hex << pixels[31 * 240 + 12];
    const uint32_t text = c.hooks ? 0xABCDEFu : 0u;
    EXPECT_EQ(pixels[15 * 240 + 12], text);  // inside the first fragment
    EXPECT_EQ(pixels[19 * 240 + 12], text);  // its bottom row: its underline is transparent
    EXPECT_EQ(pixels[15 * 240 + 140], 0u);   // past its end
  }
}

class InlineHits : public InlinePaint {
 public:
  // The paragraph, then an image inside a link on a third line and a
  // hidden fragment over a visible one further down.
  void SetUp() override {
    InlinePaint::SetUp();
    p_ = TwoLines(this, {0x0000EE, 0x0000EE});
    image_ = Object(23, Mark({0x0000EE, 0x0000EE, 16}), 0, 24, 30, 20);
    link_ = Text(Mark({0x0000EE}), {{22, 6, 30, 34}});
    Line(0, 24, 66, 20, image_, link_[0]);
    Look hidden{};
    hidden.own = true;
    hidden.visibility = kHidden;
    hidden_ = Text(Mark(hidden), {{0, 8, 0, 50}})[0];
    Line(0, 50, 48, 12, hidden_, hidden_);
  }
  Paragraph p_;
  CellRef image_ = 0, hidden_ = 0;
  std::vector<CellRef> link_;
};

TEST_F(InlineHits, LineItemsAnswerByTheirRectangles) {
  struct Case {
    const char* what;
    int32_t x, y;
    std::function<CellRef()> want;
  };
  const Case cases[] = {
      {"a character of the first line", 10 + 13, 10 + 5, [&] { return p_.plain[0]; }},
      {"the link on the second line", 10 + 2, 10 + 12 + 3, [&] { return p_.link[0]; }},
      {"an image inside a link: the image", 10 + 15, 10 + 30, [&] { return image_; }},
      {"the link text beside the image", 10 + 35, 10 + 38, [&] { return link_[0]; }},
      {"a hidden fragment lets the point through to its block", 10 + 5, 10 + 52,
       [&] { return block_; }},
      {"empty space beside the lines: the innermost block", 10 + 200, 10 + 5,
       [&] { return block_; }},
  };
  for (const Case& c : cases) {
    Rect r{};
    EXPECT_EQ(Paint_HitTest(&tree_, c.x, c.y, &r), c.want()) << c.what;
  }
  Rect r{};
  ASSERT_EQ(Paint_HitTest(&tree_, 10 + 15, 10 + 30, &r), image_);
  EXPECT_EQ(R(&r), "10,34,30,20");
}

TEST_F(InlineHits, PositionsAtPoints) {
  CellRef plain = paint::RunOf(&tree_, p_.plain[0]);
  CellRef rest = paint::RunOf(&tree_, p_.rest[0]);
  CellRef link = paint::RunOf(&tree_, p_.link[0]);
  struct Case {
    const char* what;
    int32_t x, y;
    CellRef box;
    int32_t offset;
  };
  const Case cases[] = {
      // The first line starts at viewport 10,10; characters are 6 wide.
      {"left half of 'p' (offset 9)", 10 + 54 + 2, 15, plain, 9},
      {"right half of 'p': after it", 10 + 54 + 3, 15, plain, 10},
      {"the first character's left edge", 10, 15, plain, 0},
      {"left of a line: its start", 2, 10 + 12 + 5, link, 22},
      {"right of a line: its end", 230, 10 + 12 + 5, rest, 53},
      {"below the last line inside the block: the end of the line above", 20, 10 + 100,
       paint::RunOf(&tree_, hidden_), 8},
      {"an image gives the image", 10 + 15, 10 + 30, image_, 0},
  };
  for (const Case& c : cases) {
    HitPosition pos{};
    EXPECT_EQ(Paint_PositionAtPoint(&tree_, c.x, c.y, &pos), c.box) << c.what;
    EXPECT_EQ(pos.box, c.box) << c.what;
    EXPECT_EQ(pos.offset, c.offset) << c.what;
  }
}

TEST_F(InlineHits, BelowTheLastBlockThePositionIsAfterIt) {
  HitPosition pos{};
  // Below the paragraph's block (ends at 210) inside the root: after that block.
  EXPECT_EQ(Paint_PositionAtPoint(&tree_, 20, 400, &pos), block_);
  EXPECT_EQ(pos.offset, 1);
}

}  // namespace
}  // namespace paint_test
