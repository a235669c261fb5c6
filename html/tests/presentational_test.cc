// The HTML element cascade and the presentation of HTML elements.
#include <cstring>
#include <string>

#include "html/presentational.h"
#include "html/tests/html_test_support.h"
#include "markup/dom_builder.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"
#include "style/css_properties.names.h"

namespace html_test {
namespace {

// Loads short HTML fragments, some with default, user and author sheets, and checks which
// declaration each element ends up with. Most tests load markup, ask for a property of the nth
// element of a tag, and compare its value as text, where an empty string means that nothing was
// declared. Some also check the level, a number that tells which source the winner came from. Link
// colours depend on the link state held in the shared state, so tests set that before they ask.
// The last tests leave the cascade and check attribute lookup and node payload sizes.
class Presentation : public HtmlTest {};

// Each level overrides the ones below it, property by property.
TEST_F(Presentation, CascadeOrderPerElement) {
  struct Case {
    // One row is one page: the markup, its three sheets (default, user, author), and the
    // declaration expected on the first element of the tag.
    const char* html;
    Sheets sheets;
    const char* tag;
    int32_t property;
    const char* value;
    // The level names the winner's source and is not a plain ranking. 0x20 covers both the element
    // defaults and the default sheet, 0x40 the user sheet, 0x60 attributes, 0x80 author sheets and
    // 0xA0 the style attribute. 0xC0 is the highest number here, yet it loses to an author rule at
    // 0x80, because those defaults just fill gaps.
    int32_t level;
  } cases[] = {
      // Element defaults alone, then the default sheet above them.
      {"<b>x</b>", {}, "b", CSS_PROP_FONT_WEIGHT, "700", 0x20},
      {"<b>x</b>", {"b { font-weight: normal }", "", ""}, "b", CSS_PROP_FONT_WEIGHT, "400", 0x20},
      // The user sheet beats the defaults; attributes beat the user sheet.
      {"<p>x</p>", {"", "p { text-align: center }", ""}, "p", CSS_PROP_TEXT_ALIGN, "center", 0x40},
      {"<p align=right>x</p>", {"", "p { text-align: center }", ""}, "p", CSS_PROP_TEXT_ALIGN,
       "right", 0x60},
      {"<font color=red>x</font>", {"font { color: blue }", "", ""}, "font", CSS_PROP_COLOR,
       "#ff0000", 0x60},
      // Author sheets beat attributes; the style attribute beats them.
      {"<p align=right>x</p>", {"", "", "p { text-align: left }"}, "p", CSS_PROP_TEXT_ALIGN,
       "left", 0x80},
      {"<p align=right style='text-align: center'>x</p>", {"", "", "p { text-align: left }"}, "p",
       CSS_PROP_TEXT_ALIGN, "center", 0xA0},
      // The handler's own defaults only fill gaps.
      {"<table><tr><td>x</table>", {}, "table", CSS_PROP_TEXT_ALIGN, "left", 0xC0},
      {"<table><tr><td>x</table>", {"", "", "table { text-align: center }"}, "table",
       CSS_PROP_TEXT_ALIGN, "center", 0x80},
      {"<ul><li>x</ul>", {}, "ul", CSS_PROP_MARGIN_LEFT, "30px", 0xC0},
      {"<ul><li>x</ul>", {"", "", "ul { margin-left: 5px }"}, "ul", CSS_PROP_MARGIN_LEFT, "5px",
       0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.html) + " / " + c.sheets.default_sheet + c.sheets.user +
                 c.sheets.author);
    Load(c.html, c.sheets);
    // Value and level are read from the same block, so they describe one winner. In the second row
    // only the value, 400 instead of 700, shows that the sheet beat the element default, as both
    // carry 0x20.
    CellRef block = Decls(Element(c.tag));
    EXPECT_EQ(Value(block, c.property), c.value);
    EXPECT_EQ(Level(block, c.property), c.level);
  }
}

// Needs no document, as text, length and base size are all passed in. A signed value is added to
// the base and the result is held within 1 to 7. "+2" on base 3 makes 5, and 5 - 8 gives step -3;
// "9" is held at 7 and gives -1. Size 1 stands apart: it gives -8 and not -7, as "1", "0" and "-2"
// on base 3 show.
TEST(FontSize, Steps) {
  struct Case {
    const char* value;
    int32_t base;
    // A step of 0 means that the text holds no usable size: a sign without digits, a letter or
    // nothing. It can't be mistaken for a real size, since those give negative steps.
    int32_t step;
  } cases[] = {
      {"+1", 6, -1}, {"0", 3, -8}, {"1", 3, -8}, {"9", 3, -1}, {"+", 3, 0}, {"-", 3, 0},
      {"2", 3, -6},  {"3", 3, -5}, {"7", 3, -1}, {"-2", 3, -8}, {"+2", 3, -3}, {"x", 3, 0},
      {"", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Html_FontSizeStep(c.value, static_cast<int32_t>(std::string(c.value).size()), c.base),
              c.step);
  }
}

// BASEFONT declares no font size of its own; its SIZE becomes the base that relative FONT sizes
// count from. Here +1 on 6 makes 7, whose step is 7 - 8 = -1.
TEST_F(Presentation, FontSizeUnderBasefont) {
  Load("<basefont size=6><font size=+1>a</font><font size=+>b</font>");
  EXPECT_EQ(Prop("basefont", CSS_PROP_FONT_SIZE), "");
  EXPECT_EQ(state_.base_font_size, 6);
  // The step is kept as a negative pixel length, so "-1px" is a mark for a size step and not a
  // real length.
  EXPECT_EQ(Prop("font", CSS_PROP_FONT_SIZE, 0), "-1px");
  // A sign without digits gives step 0, and then no font-size is declared at all.
  EXPECT_EQ(Prop("font", CSS_PROP_FONT_SIZE, 1), "");
}

TEST_F(Presentation, DefaultBaseFontSizeIsThree) {
  Load("<font size=+1>a</font>");
  EXPECT_EQ(state_.base_font_size, 3);
  // +1 on the default base 3 makes 4, and 4 - 8 gives -4.
  EXPECT_EQ(Prop("font", CSS_PROP_FONT_SIZE), "-4px");
}

// The bullet changes with the nesting depth of UL: disc, circle, square. The vertical margins
// belong to the outermost list, so the second UL has none.
TEST_F(Presentation, NestedListsAndStrayItems) {
  // The items count in document order through all lists: a, b, c, d, e are 0 to 4. Item 4 follows
  // the closed OL and so has no list around it, which is why it gets an inside marker while item 0
  // gets no position.
  Load("<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul><ol><li>d</ol><li>e");
  struct Case {
    const char* tag;
    int nth;
    int32_t property;
    const char* value;
  } cases[] = {
      {"ul", 0, CSS_PROP_LIST_STYLE_TYPE, "disc"},   {"ul", 0, CSS_PROP_MARGIN_TOP, "19px"},
      {"ul", 0, CSS_PROP_MARGIN_BOTTOM, "19px"},     {"ul", 1, CSS_PROP_LIST_STYLE_TYPE, "circle"},
      {"ul", 1, CSS_PROP_MARGIN_TOP, ""},            {"ul", 1, CSS_PROP_MARGIN_BOTTOM, ""},
      {"ul", 2, CSS_PROP_LIST_STYLE_TYPE, "square"}, {"ol", 0, CSS_PROP_LIST_STYLE_TYPE, "decimal"},
      {"li", 0, CSS_PROP_LIST_STYLE_POSITION, ""},   {"li", 4, CSS_PROP_LIST_STYLE_POSITION, "inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + std::to_string(c.nth));
    EXPECT_EQ(Prop(c.tag, c.property, c.nth), c.value);
  }
}

// A trailing "!" in the expected text marks a locked declaration. Both an author rule and a style
// attribute try to change each locked property here, and either one would win over an ordinary
// default.
TEST_F(Presentation, LockedDeclarationsHoldAgainstSheetsAndStyleAttributes) {
  Load("<html><head style='display:block'><style style='display:block'>p{}</style>"
       "<script style='display:block'></script></head>"
       "<body><pre style='white-space: normal'>a  b</pre><div>x</div></body></html>",
       {"", "", "head, style, script, frameset { display: block } pre { white-space: normal }"});
  for (const char* tag : {"head", "style", "script"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(Prop(tag, CSS_PROP_DISPLAY), "none!");
  }
  EXPECT_EQ(Prop("pre", CSS_PROP_WHITE_SPACE), "pre!");
  // Display none that is not locked (OPTION) gives way.
  EXPECT_EQ(Prop("div", CSS_PROP_DISPLAY), "block");
}

// HTML puts FRAMESET in the place of BODY, so it is checked in a document of its own. The sheet
// and the style attribute both ask for block, and the locked none stays.
TEST_F(Presentation, FramesetIsLockedHidden) {
  Load("<html><frameset style='display:block'><frame></frameset></html>",
       {"", "", "frameset { display: block }"});
  EXPECT_EQ(Prop("frameset", CSS_PROP_DISPLAY), "none!");
}

// The three tables are void, box and hsides in that order. FRAME decides which sides have a
// border, and BORDER gives the width of those sides.
TEST_F(Presentation, TableFrameAndBorder) {
  Load("<table frame=void border=3><tr><td>a</table>"
       "<table frame=box><tr><td>b</table>"
       "<table frame=hsides border><tr><td>c</table>");
  for (int32_t id : {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_RIGHT_WIDTH,
                     CSS_PROP_BORDER_BOTTOM_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH}) {
    // FRAME=void wins over BORDER=3: all four widths are 0. FRAME=box without a BORDER still draws
    // all four sides, at 1px.
    EXPECT_EQ(Prop("table", id, 0), "0px");
    EXPECT_EQ(Prop("table", id, 1), "1px");
  }
  for (int32_t id : {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                     CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_LEFT_STYLE}) {
    EXPECT_EQ(Prop("table", id, 0), "none");
    EXPECT_EQ(Prop("table", id, 1), "outset");
  }
  EXPECT_EQ(Prop("table", CSS_PROP_BORDER_TOP_COLOR, 1), "#c0c0c0");
  // hsides keeps top and bottom; a border without digits counts as 1.
  EXPECT_EQ(Prop("table", CSS_PROP_BORDER_TOP_WIDTH, 2), "1px");
  EXPECT_EQ(Prop("table", CSS_PROP_BORDER_BOTTOM_STYLE, 2), "outset");
  EXPECT_EQ(Prop("table", CSS_PROP_BORDER_LEFT_STYLE, 2), "none");
}

TEST_F(Presentation, CellAttributes) {
  Load("<table cellpadding=4 bordercolor=blue><tr bordercolor=green>"
       "<td nowrap width=200>a<td nowrap width='50%'>b<td nowrap>c"
       "<td align=middle valign=bottom bgcolor=red>d</table>");
  // A NOWRAP cell with a pixel width gets no nowrap, so its text may wrap within the 200px. A
  // percentage width, as in cell 1, or no width, as in cell 2, leaves NOWRAP in force.
  EXPECT_EQ(Prop("td", CSS_PROP_WHITE_SPACE, 0), "");
  EXPECT_EQ(Prop("td", CSS_PROP_WIDTH, 0), "200px");
  EXPECT_EQ(Prop("td", CSS_PROP_WHITE_SPACE, 1), "nowrap");
  EXPECT_EQ(Prop("td", CSS_PROP_WIDTH, 1), "50%");
  EXPECT_EQ(Prop("td", CSS_PROP_WHITE_SPACE, 2), "nowrap");
  // The padding is the table's CELLPADDING; the cell has no attribute for it.
  EXPECT_EQ(Prop("td", CSS_PROP_PADDING_LEFT, 0), "4px");
  // The row's colour comes after the table's.
  EXPECT_EQ(Prop("td", CSS_PROP_BORDER_TOP_COLOR, 0), "#008000");
  // MIDDLE is taken as another word for center in a cell's ALIGN.
  EXPECT_EQ(Prop("td", CSS_PROP_TEXT_ALIGN, 3), "center");
  EXPECT_EQ(Prop("td", CSS_PROP_VERTICAL_ALIGN, 3), "bottom");
  EXPECT_EQ(Prop("td", CSS_PROP_BACKGROUND_COLOR, 3), "#ff0000");
}

// A cell reads its own table's words, whether or not a build step keeps
// what it read of the last table: cells of two tables and of a table inside
// a cell, asked for in turns.
TEST_F(Presentation, CellsReadTheirOwnTable) {
  // In document order the cells are a (0), inner (1), b (2) and c (3). The inner table sets no
  // border colour and gets the default grey, not the blue of the table around it; the last table
  // sets no padding and gets 1px.
  Load("<table cellpadding=4 bordercolor=blue><tr><td>a"
       "<table cellpadding=7><tr><td>inner</table><td>b</table>"
       "<table bordercolor=red><tr><td>c</table>");
  struct Case {
    // Each row asks about a cell of a different table than the row before it, so words kept from
    // the last table would show up as a wrong value. Cells 0 and 3 come back at the end to check a
    // return to a table already read.
    int nth;  // the cell, in document order
    const char* padding;
    const char* color;
  } cases[] = {{0, "4px", "#0000ff"}, {1, "7px", "#c0c0c0"}, {2, "4px", "#0000ff"},
               {3, "1px", "#ff0000"}, {0, "4px", "#0000ff"}, {3, "1px", "#ff0000"}};
  for (bool keep : {false, true}) {
    // Drops what was read of the last table and sets whether the next reads are kept. The expected
    // values are the same either way, as keeping may save work but must not change a result.
    Html_ForgetTableMemo(&state_, keep);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "keep " << keep << " cell " << c.nth);
      EXPECT_EQ(Prop("td", CSS_PROP_PADDING_LEFT, c.nth), c.padding);
      EXPECT_EQ(Prop("td", CSS_PROP_BORDER_TOP_COLOR, c.nth), c.color);
    }
  }
  // The last round had keeping switched on; this drops what it kept and switches it off again.
  Html_ForgetTableMemo(&state_, false);
}

// ALIGN sets one of two properties: left makes the image float and gives no vertical-align, while
// bottom, center and texttop set vertical-align. BORDER gives a width and a solid style but no
// colour.
TEST_F(Presentation, ImageAlign) {
  Load("<img align=bottom><img align=left><img align=center><img align=texttop>"
       "<img border=2 hspace=3>");
  struct Case {
    int nth;
    int32_t property;
    const char* value;
  } cases[] = {
      {0, CSS_PROP_VERTICAL_ALIGN, "baseline"}, {0, CSS_PROP_FLOAT, ""},
      {1, CSS_PROP_FLOAT, "left"},              {1, CSS_PROP_VERTICAL_ALIGN, ""},
      {2, CSS_PROP_VERTICAL_ALIGN, "middle"},   {3, CSS_PROP_VERTICAL_ALIGN, "text-top"},
      {4, CSS_PROP_BORDER_LEFT_WIDTH, "2px"},   {4, CSS_PROP_BORDER_LEFT_STYLE, "solid"},
      {4, CSS_PROP_BORDER_LEFT_COLOR, ""},      {4, CSS_PROP_MARGIN_LEFT, "3px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    EXPECT_EQ(Prop("img", c.property, c.nth), c.value);
  }
}

TEST_F(Presentation, HorizontalRule) {
  // Only an empty colour is one the colour parser refuses.
  Load("<hr noshade color='  '><hr><hr color=red align=left size=5 width='50%'><hr color>");
  EXPECT_EQ(Prop("hr", CSS_PROP_BORDER_TOP_STYLE, 0), "solid");
  // The blank COLOR is refused, and the unshaded rule has the default grey for both its line and
  // its fill.
  EXPECT_EQ(Prop("hr", CSS_PROP_BORDER_LEFT_COLOR, 0), "#c0c0c0");
  EXPECT_EQ(Prop("hr", CSS_PROP_BACKGROUND_COLOR, 0), "#c0c0c0");
  EXPECT_EQ(Prop("hr", CSS_PROP_MARGIN_LEFT, 0), "auto");
  EXPECT_EQ(Prop("hr", CSS_PROP_BORDER_TOP_STYLE, 1), "inset");
  EXPECT_EQ(Prop("hr", CSS_PROP_BACKGROUND_COLOR, 1), "");
  EXPECT_EQ(Prop("hr", CSS_PROP_MARGIN_TOP, 1), "0.5em");
  EXPECT_EQ(Prop("hr", CSS_PROP_BORDER_TOP_COLOR, 2), "#ff0000");
  // ALIGN=left leaves the left margin unset and makes the right one auto, so the free space falls
  // on the right. Without ALIGN, as in rule 0, the left margin is auto.
  EXPECT_EQ(Prop("hr", CSS_PROP_MARGIN_RIGHT, 2), "auto");
  EXPECT_EQ(Prop("hr", CSS_PROP_MARGIN_LEFT, 2), "");
  EXPECT_EQ(Prop("hr", CSS_PROP_HEIGHT, 2), "5px");
  EXPECT_EQ(Prop("hr", CSS_PROP_WIDTH, 2), "50%");
  // A COLOR without a value counts as no colour: the rule keeps the inset look of the plain one.
  EXPECT_EQ(Prop("hr", CSS_PROP_BORDER_TOP_STYLE, 3), "inset");
}

// The metrics count from 0: the DD indent is word 20, the last one.
TEST_F(Presentation, MetricWordsCountFromZero) {
  HtmlPresentationMetrics metrics;
  // Each word holds 100 plus its index, so an expected length names the word it was read from:
  // 120px is word 20 and 103px is word 3. H1's top margin at 108px and H6's bottom margin at 119px
  // fit one top and bottom pair for each heading level, from word 8 to word 19.
  for (int32_t i = 0; i < HTML_METRIC_COUNT; ++i) metrics.words[i] = 100 + i;
  Html_InitLayoutHandler(&handler_, &metrics);
  Load("<blockquote>q</blockquote><dl><dt>t<dd>d</dl><h1>a</h1><h6>b</h6>"
       "<dl style='direction: rtl'><dd>e</dl><dl><dd style='margin-left: 7px'>f</dl>");
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_LEFT, 0), "120px");
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_RIGHT, 0), "");
  // In a right-to-left list the indent moves to the right margin, and the left one is not
  // declared.
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_RIGHT, 1), "120px");
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_LEFT, 1), "");
  // The indent gives way to the element's own style attribute.
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_LEFT, 2), "7px");
  EXPECT_EQ(Prop("blockquote", CSS_PROP_MARGIN_TOP), "100px");
  EXPECT_EQ(Prop("blockquote", CSS_PROP_MARGIN_LEFT), "103px");
  EXPECT_EQ(Prop("dl", CSS_PROP_MARGIN_TOP), "104px");
  EXPECT_EQ(Prop("dl", CSS_PROP_MARGIN_BOTTOM), "105px");
  EXPECT_EQ(Prop("h1", CSS_PROP_MARGIN_TOP), "108px");
  EXPECT_EQ(Prop("h6", CSS_PROP_MARGIN_BOTTOM), "119px");
}

TEST_F(Presentation, DefaultDdIndentIsThirty) {
  Load("<dl><dd>d</dl>");
  EXPECT_EQ(Prop("dd", CSS_PROP_MARGIN_LEFT), "30px");
}

TEST_F(Presentation, BodyColourAttributesBecomePageRules) {
  Load("<body text=#102030 bgcolor=white link=red vlink=green alink=blue>"
       "<a href=x>l</a></body>");
  CellRef body = Element("body");
  // Loading alone does not turn the attributes into rules; this call adds them, so it must come
  // before the colours are read. It returns 1 on success.
  ASSERT_EQ(Html_AddBodyColourRules(&state_, body), 1);
  EXPECT_EQ(Prop("body", CSS_PROP_COLOR), "#102030");
  EXPECT_EQ(Prop("body", CSS_PROP_BACKGROUND_COLOR), "#ffffff");
  struct Case {
    uint32_t link_state;
    const char* color;
  } cases[] = {{HTML_LINK_UNVISITED, "#ff0000"}, {HTML_LINK_VISITED, "#008000"}};
  for (const Case& c : cases) {
    // LINK and VLINK are told apart by this field alone: the same anchor is asked twice and
    // matched anew under each state.
    state_.link_state = c.link_state;
    EXPECT_EQ(Prop("a", CSS_PROP_COLOR), c.color);
  }
  // Active and focused links take alink.
  const CssCascadeList* matched = nullptr;
  // Success is 0 here, while the call that opens the cursor returns 1.
  ASSERT_EQ(Html_MatchStyleRules(&state_, Element("a"), &matched), 0);
  for (uint32_t state : {CSS_STATE_ACTIVE, CSS_STATE_FOCUS}) {
    CssCascadeCursor cursor;
    // Active and focused are state bits given when the cursor opens, not values of the link state.
    // One matched list can therefore be walked once for each state.
    ASSERT_EQ(Css_CascadeCursorOpen(&parser_, matched, CSS_STATE_BASE | CSS_STATE_LINK | state,
                                    &cursor),
              1);
    // Starts at 0, which is not the expected colour, so a walk that finds no colour fails the
    // check.
    uint32_t color = 0;
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1))
      if (r->property == CSS_PROP_COLOR) color = r->value;
    Css_CascadeCursorClose(&cursor);
    EXPECT_EQ(color, 0x0000FFu);
  }
}

// ALINK is blue and so is the built-in link colour, so the value alone could not tell them apart.
// Level 0x20 shows that the colour comes from the defaults.
TEST_F(Presentation, BodyWithAlinkOnlyColoursOnlyActiveAndFocusedLinks) {
  Load("<body alink=blue><a href=x>l</a></body>");
  ASSERT_EQ(Html_AddBodyColourRules(&state_, Element("body")), 1);
  state_.link_state = HTML_LINK_UNVISITED;
  // The built-in link colour stays.
  EXPECT_EQ(Prop("a", CSS_PROP_COLOR), "#0000ff");
  EXPECT_EQ(Level(Decls(Element("a")), CSS_PROP_COLOR), 0x20);
}

// A section's ALINK takes no class step over the page's own rules: the
// page's a:focus rule, as specific, wins over it, where the BODY's ALINK is
// one class step more specific and wins.
TEST_F(Presentation, SectionLinkColoursTakeNoExtraStep) {
  struct Case {
    int links_only;
    uint32_t focused;
  } const cases[] = {{1, 0x00FF00u}, {0, 0x0000FFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links_only);
    Load("<body alink=blue><a href=x>l</a></body>", {"", "", "a:focus { color: #00ff00 }"});
    // With links_only set, the added rule is only as specific as the sheet's a:focus and loses to
    // it, giving green. With 0 it is one class step stronger and blue wins.
    ASSERT_EQ(Html_AddColourRules(&state_, Element("body"), c.links_only), 1);
    const CssCascadeList* matched = nullptr;
    ASSERT_EQ(Html_MatchStyleRules(&state_, Element("a"), &matched), 0);
    CssCascadeCursor cursor;
    ASSERT_EQ(Css_CascadeCursorOpen(&parser_, matched,
                                    CSS_STATE_BASE | CSS_STATE_LINK | CSS_STATE_FOCUS, &cursor),
              1);
    uint32_t color = 0;
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1))
      if (r->property == CSS_PROP_COLOR) color = r->value;
    Css_CascadeCursorClose(&cursor);
    EXPECT_EQ(color, c.focused);
  }
}

TEST_F(Presentation, ElementDefaultsTable) {
  Load("<address>a</address><tt>t</tt><u>u</u><s>s</s><font>f</font>"
       "<pre>p</pre><center>c</center><marquee>m</marquee><th>h</th><button>b</button>"
       "<table><tr><th>x</table><select><option>o</option></select><sub>s</sub><body></body>");
  struct Case {
    const char* tag;
    int32_t property;
    // The text shows the kind of value: "text:" stands before a string such as a font family,
    // "bits:" before the flags of text-decoration, and a bare number is a weight or a factor.
    const char* value;
  } cases[] = {
      {"address", CSS_PROP_FONT_STYLE, "italic"},
      {"tt", CSS_PROP_FONT_FAMILY, "text:monospace"},
      {"u", CSS_PROP_TEXT_DECORATION, "bits:1"},
      {"s", CSS_PROP_TEXT_DECORATION, "bits:4"},
      {"font", CSS_PROP_TEXT_DECORATION, "bits:inherit"},
      {"pre", CSS_PROP_MARGIN_TOP, "18px"},
      {"center", CSS_PROP_TEXT_ALIGN, "center"},
      {"marquee", CSS_PROP_DISPLAY, "-wap-marquee"},
      {"marquee", CSS_PROP_WAP_MARQUEE_LOOP, "infinite"},
      {"th", CSS_PROP_FONT_WEIGHT, "700"},
      {"th", CSS_PROP_EMPTY_CELLS, "hide"},
      {"button", CSS_PROP_PADDING_LEFT, "16px"},
      {"button", CSS_PROP_BORDER_TOP_STYLE, "outset"},
      {"button", CSS_PROP_COLOR, "#000000"},
      {"option", CSS_PROP_DISPLAY, "none"},
      {"sub", CSS_PROP_VERTICAL_ALIGN, "sub"},
      // One font size, as a factor.
      {"table", CSS_PROP_LINE_HEIGHT, "1"},
      {"body", CSS_PROP_MARGIN_TOP, "6px"},
      {"body", CSS_PROP_MARGIN_LEFT, "4px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(Prop(c.tag, c.property), c.value);
  }
  // TH's centring only fills a gap when blocks merge.
  EXPECT_EQ(Level(Decls(Element("th")), CSS_PROP_TEXT_ALIGN), 0xE0);
}

TEST_F(Presentation, AttributeTable) {
  // Covers presentational attributes and the values that are dropped: WIDTH=0 on a table,
  // SCROLLDELAY=0, the relative width 3* on a COL and an unknown list TYPE all declare nothing.
  // The 3* also keeps its COL from taking the group's 40px, which the first COL does take.
  Load("<body topmargin=3 marginwidth=5 bgproperties=FIXED>"
       "<marquee behavior=slide direction=up loop=3 width=50 hspace=2>m</marquee>"
       "<marquee behavior=alternate direction=right scrolldelay=0>n</marquee>"
       "<table cellspacing=2 align=right bgcolor=#00ff00 width=0><tr><td>x</table>"
       "<font face='Times New Roman' color=blue>f</font>"
       "<table><colgroup width=40><col><col width=3*></colgroup><tr><td>y</table>"
       "<ol type=A><li type=i>a</ol><ul type=SQUARE><li type=x>b</ul>"
       "<iframe frameborder=0 align=left></iframe><iframe></iframe>"
       "<button disabled>b</button><input type=image align=left border=1>"
       "<caption align=bottom>c</caption><div align=center>d</div></body>");
  struct Case {
    const char* tag;
    // Counts the tag through the whole document, not within its parent: item 1 is the one in the
    // UL, since the OL before it holds item 0.
    int nth;
    int32_t property;
    const char* value;
  } cases[] = {
      {"body", 0, CSS_PROP_MARGIN_TOP, "3px"},
      {"body", 0, CSS_PROP_MARGIN_LEFT, "5px"},
      {"body", 0, CSS_PROP_MARGIN_BOTTOM, "6px"},
      {"body", 0, CSS_PROP_BACKGROUND_ATTACHMENT, "fixed"},
      {"marquee", 0, CSS_PROP_WAP_MARQUEE_STYLE, "slide"},
      {"marquee", 0, CSS_PROP_WAP_MARQUEE_LOOP, "3px"},
      {"marquee", 0, CSS_PROP_WAP_MARQUEE_DIR, "kw152"},
      {"marquee", 0, CSS_PROP_WIDTH, "50px"},
      {"marquee", 0, CSS_PROP_MARGIN_LEFT, "2px"},
      {"marquee", 1, CSS_PROP_WAP_MARQUEE_STYLE, "alternate"},
      {"marquee", 1, CSS_PROP_WAP_MARQUEE_LOOP, "infinite"},
      {"marquee", 1, CSS_PROP_WAP_MARQUEE_DIR, "ltr"},
      {"marquee", 1, CSS_PROP_WAP_MARQUEE_SPEED, ""},
      {"table", 0, CSS_PROP_BORDER_SPACING, "2,2"},
      {"table", 0, CSS_PROP_FLOAT, "right"},
      {"table", 0, CSS_PROP_BACKGROUND_COLOR, "#00ff00"},
      {"table", 0, CSS_PROP_WIDTH, ""},
      {"font", 0, CSS_PROP_FONT_FAMILY, "text:Times New Roman"},
      {"font", 0, CSS_PROP_COLOR, "#0000ff"},
      {"col", 0, CSS_PROP_WIDTH, "40px"},
      {"col", 1, CSS_PROP_WIDTH, ""},
      {"ol", 0, CSS_PROP_LIST_STYLE_TYPE, "upper-alpha"},
      {"li", 0, CSS_PROP_LIST_STYLE_TYPE, "lower-roman"},
      {"ul", 0, CSS_PROP_LIST_STYLE_TYPE, "square"},
      {"li", 1, CSS_PROP_LIST_STYLE_TYPE, ""},
      {"iframe", 0, CSS_PROP_BORDER_TOP_STYLE, ""},
      {"iframe", 0, CSS_PROP_FLOAT, "left"},
      {"iframe", 0, CSS_PROP_MARGIN_RIGHT, "3px"},
      {"iframe", 1, CSS_PROP_BORDER_TOP_STYLE, "inset"},
      {"button", 0, CSS_PROP_COLOR, "#848284"},
      {"input", 0, CSS_PROP_FLOAT, "left"},
      {"input", 0, CSS_PROP_BORDER_TOP_WIDTH, "1px"},
      {"div", 0, CSS_PROP_TEXT_ALIGN, "center"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + std::to_string(c.nth));
    EXPECT_EQ(Prop(c.tag, c.property, c.nth), c.value);
  }
}

// A link takes its rules for its link state; an anchor without one does not.
TEST_F(Presentation, LinksTakeTheirRulesWithTheDefaults) {
  Load("<a href=x>l</a><a name=y>m</a>", {"", "", "a:link { color: #010203 }"});
  // The state must be set before the declarations are built, as matching a:link depends on it.
  state_.link_state = HTML_LINK_UNVISITED;
  CellRef block = Decls(Element("a"));
  EXPECT_EQ(Value(block, CSS_PROP_COLOR), "#010203");
  EXPECT_EQ(Level(block, CSS_PROP_COLOR), 0x80);
  state_.link_state = HTML_LINK_NONE;
  EXPECT_EQ(Prop("a", CSS_PROP_COLOR, 1), "");
}

// An attribute is found by its name, case ignored, whether HTML's
// vocabulary or a name held as text names it (a name the HTML parser does
// not know is not kept); one without value is present with no bytes, a
// removed one absent.
TEST_F(Presentation, AttributesFoundByName) {
  Load("<p ALIGN=Right title=t data-x=1 Class=c>x</p><table><tr><td nowrap>y</table><b>z</b>", {});
  DomTree* dom = doc_.tree();
  CellRef p = Element("p");
  NameRef text_name = {};
  // Makes the name from plain text in upper case, not from HTML's own list. The rows for "valign"
  // and "vAlign" must still find it.
  ASSERT_EQ(Doc_NameRefInitText(&text_name, &dom->settings->registry->generic, "VALIGN", 6), 1);
  ASSERT_EQ(Doc_SetAttribute(dom, p, &text_name, "top", 3, 0), 1);
  Doc_NameRefRelease(&text_name);
  // TITLE was set by the parser and is removed here by its text name, so removal has to match the
  // two forms as well.
  Doc_RemoveElementAttribute(dom, p, "title", 5, VOCAB_GENERIC);
  struct Case {
    const char* tag;
    const char* name;
    const char* value;  // null: absent; "<novalue>": present without value
  } cases[] = {
      {"p", "align", "Right"},   {"p", "ALIGN", "Right"}, {"p", "Align", "Right"},
      {"p", "class", "c"},       {"p", "data-x", nullptr}, {"p", "x", nullptr},
      {"p", "valign", "top"},    {"p", "vAlign", "top"},  {"p", "title", nullptr},
      {"p", "color", nullptr},   {"p", "alig", nullptr},  {"p", "", nullptr},
      {"td", "nowrap", "<novalue>"}, {"td", "width", nullptr}, {"b", "align", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.name);
    const char* value = nullptr;
    // Starts at -1 so that the length 0 expected for an attribute without value must have been
    // written by the call.
    int32_t length = -1;
    int found = Html_GetAttribute(&state_, Element(c.tag), c.name, &value, &length);
    if (!c.value) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_EQ(found, 1);
    if (std::string(c.value) == "<novalue>") {
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(length, 0);
    } else {
      ASSERT_NE(value, nullptr);
      // The string is built from the pointer and the length, so the check does not rely on a
      // closing zero byte.
      EXPECT_EQ(std::string(value, size_t(length)), c.value);
    }
  }
}

TEST_F(Presentation, NodePayloadSizes) {
  Load("<html><body><p>t</p></body></html>", {});
  auto size = [&](uint32_t kind, const char* tag) {
    // 99 is the size passed in as a fallback. It comes back for a kind that HTML gives no size of
    // its own, as the document node shows; text and element nodes ignore it.
    if (!tag) return Html_NodePayloadSize(kind, nullptr, 99);
    NameRef ref = {};
    // The name is made from the vocabulary of the loaded document, so a page must be loaded even
    // though its nodes are not looked at.
    Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(doc_.tree()),
                           Doc_LookupHtmlTag(tag, int32_t(std::strlen(tag))));
    const int32_t n = Html_NodePayloadSize(kind, &ref, 99);
    Doc_NameRefRelease(&ref);
    return n;
  };
  EXPECT_EQ(size(DOM_KIND_TEXT, nullptr), 16);
  EXPECT_EQ(size(DOM_KIND_ELEMENT, "p"), 28);
  EXPECT_EQ(size(DOM_KIND_ELEMENT, "img"), 32);
  EXPECT_EQ(size(DOM_KIND_ELEMENT, "input"), 36);
  EXPECT_EQ(size(DOM_KIND_ELEMENT, "body"), 40);
  EXPECT_EQ(size(DOM_KIND_ELEMENT, nullptr), 28);  // an unknown element
  EXPECT_EQ(size(DOM_KIND_DOCUMENT, nullptr), 99);
}

}  // namespace
}  // namespace html_test
