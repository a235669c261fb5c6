// Box style assignment over documents the HTML sink builds: decorations and
// their colours, clipping, clear, and the hooks the render tree calls.
#include <memory>

#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/computed/computed_style.h"
#include "style/css_properties.names.h"
#include "engine/page_fonts.h"
#include "engine/viewport.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_page_services.h"
#include "style/layout/box_style.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_outer.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

enum Field {
  TEXT_UNDERLINE,     // underline colour of a block's end mark
  TEXT_BITS,          // decoration bits of a block's end mark
  INLINE_UNDERLINE,   // underline colour of an inline element's mark
  INLINE_LINE_THROUGH,
  INLINE_BITS,
  CLIPS,              // 1 when the element's block clips
  CLEAR,              // clear keyword of the block's geometry group
};

class BoxStyleTest : public BoxTest {
 protected:
  void SetUp() override {
    BoxTest::SetUp();
    hooks_.ensureAnimatedBox = [](RenderTree*, CellRef) { return 1; };
  }

  void AddFocusBits(CellRef element, uint32_t bits) {
    CellRef block = Box_GetRef(&tree_, element, ELEM_STYLE_SECOND);
    CellRef focused = 0;
    DeclWriter writer;
    ASSERT_EQ(Css_BeginDeclWrite(&writer, &decls_, &focused, 0, 0xC0), 1);
    Css_MergeDeclarations(&writer, block);
    Css_SetBits(&writer, CSS_PROP_FOCUS_BITS, 0, CSS_CODE_VALUE, bits);
    ASSERT_EQ(Css_EndDeclWrite(&writer), 1);
    Css_ReleaseBlock(&block, &decls_);
    Box_SetRef(&tree_, element, ELEM_STYLE_SECOND, focused);
  }

  // Builds the page afresh, keeping computations for the build step when
  // `sharing` (as the engine's build does) or keeping none.
  void BuildSharing(const std::string& html, const std::string& css, bool sharing) {
    Fresh();
    const bool kept = sharing && Lay_BeginStyleSharing(&tree_);
    EXPECT_EQ(kept, sharing);
    EXPECT_EQ(Build(html, css), "");
    if (kept) Lay_EndStyleSharing(&tree_);
  }

  int32_t Read(const std::string& tag, Field field) {
    CellRef element = Record(tag);
    EXPECT_NE(element, 0u) << tag;
    if (!element) return -1;
    CellRef box = Box_GetRef(&tree_, element, ELEM_PRINCIPAL);
    switch (field) {
      case TEXT_UNDERLINE:
        return Box_GetI32(&tree_, Box_GetRef(&tree_, box, BLOCK_FLOW), MARK_UNDERLINE);
      case TEXT_BITS:
        return Box_GetI32(&tree_, Box_GetRef(&tree_, box, BLOCK_FLOW), MARK_DECORATION);
      case INLINE_UNDERLINE:
        return Box_GetI32(&tree_, box, MARK_UNDERLINE);
      case INLINE_LINE_THROUGH:
        return Box_GetStyle3(&tree_, box)->value[S3_LINE_THROUGH];
      case INLINE_BITS:
        return Box_GetI32(&tree_, box, MARK_DECORATION);
      case CLIPS:
        return (Box_GetI32(&tree_, box, BLOCK_FLAGS) & BLOCK_CLIPS) ? 1 : 0;
      case CLEAR:
        return Box_GetStyle0(&tree_, box)->value[S0_CLEAR];
    }
    return -1;
  }
};

TEST_F(BoxStyleTest, ValuesGoWhereTheBoxesKeepThem) {
  const std::string underlined =
      "<div style='color: red'><p style='color: blue; text-decoration: underline'>x"
      "<span style='color: green'>y<em style='color: gray; text-decoration: underline'>z</em>"
      "</span></p></div>";
  const std::string struck =
      "<p style='color: blue'><b style='color: red; text-decoration: line-through'>x"
      "<i style='color: green'>y</i></b><u style='color: gray'>z</u></p>";
  const std::string blinking =
      "<body style='text-decoration: blink'><table style='float: left'><tr><td>x</td></tr>"
      "</table><table><tr><th>w</th></tr></table><p>y</p></body>";
  // Deep chains: what an ancestor far above gives, and where blink ends.
  std::string deep_underline = "<div style='color: red; text-decoration: underline'>";
  std::string deep_blink = "<body style='text-decoration: blink'><div>";
  for (int i = 0; i < 300; ++i) deep_underline += "<div>";
  for (int i = 0; i < 100; ++i) deep_blink += "<div>";
  deep_underline += "<p style='color: blue'>x</p>";
  deep_blink += "<table style='float: left'><tr><td>";
  for (int i = 0; i < 100; ++i) deep_blink += "<div>";
  deep_blink += "<p>y</p>";
  struct Row {
    const char* what;
    std::string html;
    const char* tag;
    Field field;
    int32_t want;
  } rows[] = {
      {"an underline far above reaches a deep block in its colour", deep_underline, "p",
       TEXT_UNDERLINE, 0xFF0000},
      {"with its bits", deep_underline, "p", TEXT_BITS, DECO_UNDERLINE},
      {"blink from far above ends at a floating table deep down", deep_blink, "p", TEXT_BITS,
       0},
      {"an underlined block takes its own colour", underlined, "p", TEXT_UNDERLINE, 0x0000FF},
      {"its decoration bits", underlined, "p", TEXT_BITS, DECO_UNDERLINE},
      {"a span without underline keeps the nearest underlining colour", underlined, "span",
       INLINE_UNDERLINE, 0x0000FF},
      {"and carries the bits", underlined, "span", INLINE_BITS, DECO_UNDERLINE},
      {"an element that underlines itself takes its own colour", underlined, "em",
       INLINE_UNDERLINE, 0x808080},
      {"the div above the underline has none", underlined, "div", TEXT_UNDERLINE,
       STYLE_COLOR_NONE},
      {"line-through in the element's own colour", struck, "b", INLINE_LINE_THROUGH, 0xFF0000},
      {"a nested element keeps the enclosing line-through colour", struck, "i",
       INLINE_LINE_THROUGH, 0xFF0000},
      {"a sibling without line-through has none", struck, "u", INLINE_LINE_THROUGH,
       STYLE_COLOR_NONE},
      {"blink reaches a paragraph", blinking, "p", TEXT_BITS, DECO_BLINK},
      {"blink reaches a cell of a table in flow", blinking, "th", TEXT_BITS, DECO_BLINK},
      {"blink does not pass into a floating table", blinking, "td", TEXT_BITS, 0},
      {"overflow hidden clips", "<div style='overflow: hidden'>x</div>", "div", CLIPS, 1},
      {"overflow scroll clips", "<div style='overflow: scroll'>x</div>", "div", CLIPS, 1},
      {"overflow visible does not", "<div style='overflow: visible'>x</div>", "div", CLIPS, 0},
      {"a float keeps its clear", "<div style='float: left; clear: both'>x</div>", "div", CLEAR,
       CSS_KW_BOTH},
      {"a positioned block stores clear none",
       "<div style='position: absolute; clear: both'>x</div>", "div", CLEAR, CSS_KW_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fresh();
    ASSERT_EQ(Build(r.html), "");
    EXPECT_EQ(Read(r.tag, r.field), r.want);
  }
}

// Alike elements built in a row take what the element before them was given
// (placement, inline style, colour, visibility) while a build step keeps its
// computations; those with other declarations between them take their own.
// Every element ends as a build that keeps nothing makes it.
TEST_F(BoxStyleTest, AlikeElementsInARowAreBuiltAsAlone) {
  const std::string html =
      "<p><b>a</b><b class=k>b</b><b>c</b><b class=r>d</b><b>e</b><b class=h>f</b><b>g</b>"
      "<b class=f>h</b><b>i</b><b class=u>j</b><b>k</b><i><b>l</b><b>m</b></i></p>";
  const std::string css =
      "b.k { display: block } b.r { color: red; font-size: 20px } b.h { visibility: hidden }"
      "b.f { float: left } b.u { text-decoration: underline; background: #0f0 }";
  struct Built {
    uint8_t layout_class;
    uint32_t kind;
    std::vector<int32_t> text, paint;
    int32_t color, decoration;
    bool operator==(const Built&) const = default;
  };
  auto built = [&](bool sharing) {
    BuildSharing(html, css, sharing);
    std::vector<Built> out;
    for (CellRef record : order_) {
      if (tags_[record] != "b") continue;
      Built b = {Doc_NodeByte8(&tree_.store, record), 0, {}, {}, 0, 0};
      const CellRef box = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
      if (box) b.kind = Box_Kind(&tree_, box);
      if (box && b.kind == BOX_KIND_FLOW) {
        const StyleRecord* text = Box_GetStyle2(&tree_, box);
        const StyleRecord* paint = Box_GetStyle3(&tree_, box);
        b.text.assign(text->value, text->value + Box_StyleValueCount(2));
        b.paint.assign(paint->value, paint->value + Box_StyleValueCount(3));
        b.color = Box_GetI32(&tree_, box, MARK_COLOR);
        b.decoration = Box_GetI32(&tree_, box, MARK_DECORATION);
      }
      out.push_back(b);
    }
    return out;
  };
  const std::vector<Built> alone = built(false);
  const std::vector<Built> kept = built(true);
  ASSERT_EQ(alone.size(), 13u);
  ASSERT_EQ(kept.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) EXPECT_TRUE(kept[i] == alone[i]) << i;
  // The cases differ where their declarations do.
  EXPECT_EQ(alone[1].kind, uint32_t{BOX_KIND_BLOCK});
  EXPECT_EQ(alone[0].kind, uint32_t{BOX_KIND_FLOW});
  EXPECT_NE(alone[3].color, alone[2].color);
  EXPECT_NE(alone[5].paint, alone[4].paint);
  EXPECT_NE(alone[7].layout_class, alone[6].layout_class);
  EXPECT_NE(alone[9].decoration, alone[8].decoration);
  EXPECT_TRUE(alone[10] == alone[0]);
}

// Table cells and blocks built in a row take the cell, block and text
// styles kept for their computed block while a build step runs, a few
// blocks at once (an aligned cell between plain ones); what their ancestors
// give (an underlining row) is still their own. Every cell and block ends
// as a build that keeps nothing makes it.
TEST_F(BoxStyleTest, AlikeCellsInARowAreBuiltAsAlone) {
  const std::string html =
      "<table><tr><td>a</td><td class=r>b</td><td>c</td><td class=w>d</td><td>e</td>"
      "<td class=h>f</td><td>g</td></tr>"
      "<tr class=u><td>h</td><td class=e></td><td class=c>i</td><td>j</td><td class=c>k</td>"
      "<th>l</th><td>m</td></tr></table><p>n</p><p class=c>o</p><p>p</p>"
      "<div class=b>q</div><p>r</p><div class=b>s</div>";
  const std::string css =
      "td.r { text-align: right } td.w { white-space: nowrap } td.h { visibility: hidden }"
      "td.e { empty-cells: hide }"
      ".c { color: red; text-decoration: line-through; line-height: 30px; text-align: center }"
      "tr.u { text-decoration: underline; color: blue }"
      ".b { border: 2px solid green; overflow: hidden; background: #0f0; clear: both }";
  struct Built {
    std::vector<int32_t> geometry, paint, text, end_paint;
    bool hides;
    int32_t color, underline, decoration;
    bool operator==(const Built&) const = default;
  };
  auto built = [&](bool sharing) {
    BuildSharing(html, css, sharing);
    std::vector<Built> out;
    for (CellRef record : order_) {
      const std::string& tag = tags_[record];
      if (tag != "td" && tag != "th" && tag != "p" && tag != "div") continue;
      const CellRef block = Box_GetRef(&tree_, record, ELEM_PRINCIPAL);
      const CellRef mark = block ? Box_GetRef(&tree_, block, BLOCK_FLOW) : 0;
      EXPECT_NE(mark, 0u) << tag;
      if (!mark) continue;
      const StyleRecord* g = Box_GetStyle0(&tree_, block);
      const StyleRecord* p = Box_GetStyle1(&tree_, block);
      const StyleRecord* t = Box_GetStyle2(&tree_, mark);
      const StyleRecord* e = Box_GetStyle3(&tree_, mark);
      out.push_back({{g->value, g->value + Box_StyleValueCount(0)},
                     {p->value, p->value + Box_StyleValueCount(1)},
                     {t->value, t->value + Box_StyleValueCount(2)},
                     {e->value, e->value + Box_StyleValueCount(3)},
                     (Box_GetI32(&tree_, block, BLOCK_FLAGS) & BLOCK_HIDE_EMPTY_CELLS) != 0,
                     Box_GetI32(&tree_, mark, MARK_COLOR), Box_GetI32(&tree_, mark, MARK_UNDERLINE),
                     Box_GetI32(&tree_, mark, MARK_DECORATION)});
    }
    return out;
  };
  const std::vector<Built> alone = built(false);
  const std::vector<Built> kept = built(true);
  ASSERT_EQ(alone.size(), 20u);
  ASSERT_EQ(kept.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) EXPECT_TRUE(kept[i] == alone[i]) << i;
  // The cases differ where their declarations or ancestors do.
  EXPECT_NE(alone[1].geometry, alone[0].geometry);
  EXPECT_NE(alone[3].geometry, alone[2].geometry);
  EXPECT_NE(alone[5].paint, alone[4].paint);
  EXPECT_NE(alone[8].hides, alone[7].hides);
  EXPECT_NE(alone[9].text, alone[7].text);
  EXPECT_NE(alone[9].color, alone[7].color);
  EXPECT_NE(alone[7].decoration, alone[6].decoration);
  EXPECT_NE(alone[7].underline, alone[6].underline);
  EXPECT_NE(alone[15].text, alone[14].text);
  EXPECT_TRUE(alone[6] == alone[0]);
  EXPECT_TRUE(alone[16] == alone[14]);
  EXPECT_NE(alone[17].geometry, alone[16].geometry);
  EXPECT_NE(alone[17].paint, alone[16].paint);
  EXPECT_TRUE(alone[19] == alone[17]);
  EXPECT_TRUE(alone[18] == alone[16]);
}

// A cell restyled while the build step still runs takes its new
// declarations, and its old ones again when they come back.
TEST_F(BoxStyleTest, ACellRestyledInAStepTakesItsNewStyle) {
  ASSERT_TRUE(Lay_BeginStyleSharing(&tree_));
  ASSERT_EQ(Build("<table><tr><td>a</td><td>b</td></tr></table>"), "");
  CellRef second = 0;
  for (CellRef record : order_) {
    if (tags_[record] == "td") second = record;
  }
  ASSERT_NE(second, 0u);
  const CellRef block = Box_GetRef(&tree_, second, ELEM_PRINCIPAL);
  held_.push_back(0);
  Css_AssignBlock(&held_.back(), Box_GetRef(&tree_, second, ELEM_STYLE_FIRST), &decls_);
  const CellRef plain = held_.back();
  auto restyle = [&](CellRef cascaded) {
    CellRef ref = Box_GetRef(&tree_, second, ELEM_STYLE_FIRST);
    Css_AssignBlock(&ref, cascaded, &decls_);
    Box_SetRef(&tree_, second, ELEM_STYLE_FIRST, ref);
    EXPECT_EQ(hooks_.computeElementStyle(&tree_, second), 1);
    EXPECT_EQ(Lay_StyleTableCell(&tree_, second), 1);
    return Box_GetStyle0(&tree_, block)->value[S0_TEXT_ALIGN];
  };
  const int32_t left = Box_GetStyle0(&tree_, block)->value[S0_TEXT_ALIGN];
  EXPECT_EQ(restyle(Keywords({{CSS_PROP_TEXT_ALIGN, CSS_KW_RIGHT}})), CSS_KW_RIGHT);
  EXPECT_EQ(restyle(Keywords({{CSS_PROP_TEXT_ALIGN, CSS_KW_CENTER}})), CSS_KW_CENTER);
  EXPECT_EQ(restyle(plain), left);
  Lay_EndStyleSharing(&tree_);
}

TEST_F(BoxStyleTest, TheBodyNeverClips) {
  ASSERT_EQ(Build("<body style='overflow: hidden'><div style='overflow: hidden'>x</div></body>"),
            "");
  CellRef body = Box_GetRef(&tree_, Record("body"), ELEM_PRINCIPAL);
  EXPECT_EQ(Read("body", CLIPS), 1);
  Box_SetI32(&tree_, body, BLOCK_FLAGS, Box_GetI32(&tree_, body, BLOCK_FLAGS) | BLOCK_NEVER_CLIPS);
  ASSERT_EQ(Lay_StyleBlockBox(&tree_, Record("body")), 1);
  EXPECT_EQ(Read("body", CLIPS), 0);
  EXPECT_EQ(Read("div", CLIPS), 1);
}

TEST_F(BoxStyleTest, AFocusedElementTakesNoFocusBitsFromAboveWhenTheSettingsSaySo) {
  struct Row {
    uint32_t flags;
    int32_t want;  // the paragraph's bits
  } rows[] = {
      {0, DECO_FOCUS | DECO_FOCUSED_LINK},
      {LAYOUT_FOCUS_NOT_INHERITED, DECO_FOCUS},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    Fresh();
    settings_.flags = r.flags;
    ASSERT_EQ(Build("<div>a<p>b</p></div>"), "");
    // The page writes the focus bits into the computed blocks: the div is
    // the focused link, the paragraph has the focus.
    AddFocusBits(Record("div"), DECO_FOCUS | DECO_FOCUSED_LINK);
    AddFocusBits(Record("p"), DECO_FOCUS);
    ASSERT_EQ(Lay_AssignBlockTextStyle(&tree_, Box_GetRef(&tree_, Record("p"), ELEM_PRINCIPAL)), 1);
    EXPECT_EQ(Read("p", TEXT_BITS), r.want);
  }
}

// The page's services note a fixed box in the viewport, which then
// repaints instead of moving what it shows when the page scrolls; a
// fixed background set afterwards keeps the mark, a scrolling one too.
TEST_F(BoxStyleTest, FixedBoxesMarkTheViewport) {
  auto vp = std::make_unique<Viewport>();
  for (const char* html : {"<div>d</div>", "<div style='position: fixed'>f</div>"}) {
    SCOPED_TRACE(html);
    Fresh();
    Lay_FillPageBoxServices(&services_);
    vp->flags = 0;
    tree_.viewport = vp.get();
    ASSERT_EQ(Build(html), "");
    const bool fixed = std::string(html).find("fixed") != std::string::npos;
    EXPECT_EQ((vp->flags & VIEWPORT_FIXED_CONTENT) != 0, fixed);
    intptr_t scrolling[VIEWPORT_BACKGROUND_WORDS] = {};
    Page_SetViewportBackground(vp.get(), 0xFFFFFF, scrolling);
    EXPECT_EQ((vp->flags & VIEWPORT_FIXED_CONTENT) != 0, fixed);
    tree_.viewport = nullptr;
  }
}

TEST_F(BoxStyleTest, TextStylesTakeTheFontOfThePage) {
  Lay_FillPageBoxServices(&services_);
  struct Row {
    const char* line_height;
    int32_t want_line_height, want_baseline;
  } rows[] = {
      {"20px", 20, -13},    // -((20 - 13) / 2) - 10
      {"1.5", 19, -13},     // a factor: 13 * 150 / 100, truncated
      {"10px", 10, -9},     // -((10 - 13) / 2) - 10: the division truncates toward zero
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line_height);
    Fresh();
    Lay_FillPageBoxServices(&services_);
    ASSERT_EQ(Build(std::string("<p style='line-height: ") + r.line_height + "'>x</p>"), "");
    // The page's font record the computed block names.
    MemHandle font = Mem_NewHandleZeroed(sizeof(FontRecord));
    ASSERT_NE(font, nullptr);
    auto* record = static_cast<FontRecord*>(*font);
    record->cell = 42;
    record->metrics[FONT_METRIC_ASCENT] = 10;
    record->metrics[FONT_METRIC_DESCENT] = 3;
    record->metrics[FONT_METRIC_HEIGHT] = 13;
    CellRef p = Record("p");
    CellRef computed = Box_GetRef(&tree_, p, ELEM_STYLE_SECOND);
    DeclIterator it;
    DeclarationRecord* first = Css_DeclCopyBegin(&it, &computed, &decls_);
    ASSERT_NE(it.copy, nullptr);
    ASSERT_NE(first->property, CSS_PROPERTY_END);
    // The font word takes no part in sharing: another level on a record
    // makes the copy a block of its own.
    first->flags ^= 0x40;
    it.copy->font = font;
    ASSERT_EQ(Css_DeclCopyEnd(&it), 1);
    Box_SetRef(&tree_, p, ELEM_STYLE_SECOND, computed);
    CellRef block = Box_GetRef(&tree_, p, ELEM_PRINCIPAL);
    ASSERT_EQ(Lay_AssignBlockTextStyle(&tree_, block), 1);
    const int32_t* v = Box_GetStyle2(&tree_, Box_GetRef(&tree_, block, BLOCK_FLOW))->value;
    EXPECT_EQ(v[S2_FONT], 42);
    EXPECT_EQ(v[S2_SIZE], 13);
    EXPECT_EQ(v[S2_ASCENT], 10);
    EXPECT_EQ(v[S2_DESCENT], 3);
    EXPECT_EQ(v[S2_LINE_HEIGHT], r.want_line_height);
    EXPECT_EQ(v[S2_BASELINE], r.want_baseline);
    Mem_FreeHandle(font);
  }
}

// A table's background image use: made through the box services, kept in
// the TableBox, released when replaced; no memory fails the style.
struct TableImages {
  int32_t error = 0;  // what useImage answers with no use
  int made = 0;
  int released = 0;
};
TableImages* g_table_images = nullptr;

// A table and a caption keep their background image use in their own box
// words; styled again, the new use replaces the old, which is given back.
TEST_F(BoxStyleTest, TableAndCaptionBackgroundImageUse) {
  struct Row {
    const char* what;
    const char* style;
    int32_t error;
    int result;
    bool has_use;
  } rows[] = {
      {"an image", "background-image: url(a.png)", 0, 1, true},
      {"no image", "background-color: red", 0, 1, false},
      {"an image that cannot be had", "background-image: url(a.png)", -1, 1, false},
      {"no memory for the use", "background-image: url(a.png)", -6, 0, false},
  };
  // Each holder: its page, how it is styled, where its use is.
  struct Holder {
    const char* name;
    std::string (*page)(const char* style);
    int (*style)(RenderTree* tree, CellRef element);
    CellRef (*use)(RenderTree* tree, CellRef element);
  };
  const Holder holders[] = {
      {"table",
       [](const char* style) {
         return std::string("<table style='") + style + "'><tr><td>x</td></tr></table>";
       },
       [](RenderTree* tree, CellRef element) {
         return Lay_StyleTable(tree, Box_GetRef(tree, element, ELEM_PRINCIPAL));
       },
       [](RenderTree* tree, CellRef element) {
         CellRef table = Lay_TableOfWrapper(tree, Box_GetRef(tree, element, ELEM_PRINCIPAL));
         return table ? Box_GetRef(tree, table, TABLE_BG_IMAGE) : CellRef{0};
       }},
      {"caption",
       [](const char* style) {
         return std::string("<table><caption style='") + style +
                "'>c</caption><tr><td>x</td></tr></table>";
       },
       Lay_StyleTableCaption,
       [](RenderTree* tree, CellRef element) {
         // The caption's block, its flow, then the caption box.
         CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
         CellRef flow = block ? Coll_TreeLinks(&tree->store, block)->parent : 0;
         CellRef caption = flow ? Coll_TreeLinks(&tree->store, flow)->parent : 0;
         if (!caption || Box_Kind(tree, caption) != LAY_KIND_CAPTION) return CellRef{0};
         return Box_GetRef(tree, caption, CAPTION_BACKGROUND_FIRST + 1);
       }},
  };
  for (const Holder& h : holders) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(h.name) + ": " + r.what);
      Fresh();
      TableImages images;
      images.error = r.error;
      g_table_images = &images;
      // Built without image services; styled again with them.
      ASSERT_EQ(Build(h.page(r.style)), "");
      services_.useImage = [](RenderTree*, CellRef, StrAtom url, int32_t kind, int32_t* error) {
        EXPECT_EQ(kind, LAY_IMAGE_BACKGROUND);
        EXPECT_STREQ(Str_AtomText(url), "a.png");
        *error = g_table_images->error;
        if (*error) return CellRef{0};
        return CellRef(700 + g_table_images->made++);
      };
      services_.releaseImageUse = [](RenderTree*, CellRef) { ++g_table_images->released; };
      CellRef element = Record(h.name);
      ASSERT_NE(element, 0u);
      EXPECT_EQ(h.style(&tree_, element), r.result);
      CellRef use = h.use(&tree_, element);
      EXPECT_EQ(use != 0, r.has_use);
      if (r.has_use) {
        EXPECT_EQ(h.style(&tree_, element), 1);
        EXPECT_NE(h.use(&tree_, element), use);
        EXPECT_EQ(images.released, 1);
      }
      services_.useImage = nullptr;
      services_.releaseImageUse = nullptr;
      g_table_images = nullptr;
    }
  }
}

}  // namespace
}  // namespace box_test
