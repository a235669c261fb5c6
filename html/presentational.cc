// Presentation of HTML elements as declarations (see presentational.h). The
// rules come from html/presentational.list; the rules too particular for a
// line of the list are the special handlers below.
#include "html/presentational.h"

#include <cstring>

#include "base/tree_store.h"
#include "engine/input_translation.h"
#include "engine/page_elements.h"
#include "html/dom_changes.h"
#include "html/presentational.list.h"
#include "markup/attr_values.h"
#include "markup/html_dom.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "net/url.h"
#include "style/css_parser.h"
#include "style/css_pseudos.names.h"
#include "style/css_vocabulary.h"

namespace {

// The border colour for tables, buttons and inline frames, and the colour of an HR with noshade
// but no valid colour of its own.
constexpr uint32_t kRuleGrey = 0xC0C0C0;
constexpr int32_t kSides = 4;
// This table and the three below share one order: top, right, bottom, left. Index s also matches
// bit 1 << s of the SIDE_ values, which TableFrame relies on, so reordering one means reordering
// them all.
constexpr int32_t kBorderWidth[kSides] = {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_RIGHT_WIDTH,
                                          CSS_PROP_BORDER_BOTTOM_WIDTH,
                                          CSS_PROP_BORDER_LEFT_WIDTH};
constexpr int32_t kBorderStyle[kSides] = {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                                          CSS_PROP_BORDER_BOTTOM_STYLE,
                                          CSS_PROP_BORDER_LEFT_STYLE};
constexpr int32_t kBorderColor[kSides] = {CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_RIGHT_COLOR,
                                          CSS_PROP_BORDER_BOTTOM_COLOR,
                                          CSS_PROP_BORDER_LEFT_COLOR};
constexpr int32_t kPadding[kSides] = {CSS_PROP_PADDING_TOP, CSS_PROP_PADDING_RIGHT,
                                      CSS_PROP_PADDING_BOTTOM, CSS_PROP_PADDING_LEFT};

// Sides a TABLE frame value keeps (bit 0 top, 1 right, 2 bottom, 3 left).
enum : uint32_t { SIDE_TOP = 1, SIDE_RIGHT = 2, SIDE_BOTTOM = 4, SIDE_LEFT = 8, SIDE_ALL = 15 };

// One element being presented.
struct Element {
  HtmlLayoutState* state;
  CellRef node;
  DeclWriter* writer;
  // 1 when the element has no attribute list (every attribute is absent),
  // 0 when it has one, -1 until an attribute is first asked for.
  mutable int8_t bare;
};

// An attribute's value; present with a null text when it has no value.
struct Value {
  bool present = false;
  const char* text = nullptr;
  int32_t length = 0;
};

// The first call finds out whether the element has attributes at all and keeps the answer in bare,
// so a run of many rules over a plain element costs one lookup. The answer lives as long as the
// Element, which is built anew for each run.
Value Attr(const Element& e, const char* name) {
  Value v;
  if (e.bare < 0) e.bare = Html_HasNoAttributes(e.state, e.node) ? 1 : 0;
  if (e.bare) return v;
  v.present = Html_GetAttribute(e.state, e.node, name, &v.text, &v.length) != 0;
  return v;
}
// The same question about another node, such as a cell's row or table, where no Element exists to
// keep the answer.
Value AttrOf(HtmlLayoutState* state, CellRef node, const char* name) {
  Value v;
  v.present = !Html_HasNoAttributes(state, node) &&
              Html_GetAttribute(state, node, name, &v.text, &v.length) != 0;
  return v;
}

// Only the attribute's side is lowered, so word must be given in lower case or it can never match.
// Just the ASCII letters are folded. A missing value matches nothing.
bool EqualsNoCase(const Value& v, const char* word) {
  auto n = static_cast<int32_t>(std::strlen(word));
  if (!v.text || v.length != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char a = v.text[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  return true;
}

// For values where case carries meaning, such as the list types "a" and "A".
bool EqualsExact(const Value& v, const char* word) {
  auto n = static_cast<int32_t>(std::strlen(word));
  return v.text && v.length == n && std::memcmp(v.text, word, size_t(n)) == 0;
}

void Keyword(const Element& e, int32_t id, int32_t keyword, int32_t flags = 0) {
  Css_SetKeyword(e.writer, id, flags, keyword);
}
void Px(const Element& e, int32_t id, int32_t value) {
  Css_SetNumber(e.writer, id, CSS_UNIT_PX, CSS_CODE_VALUE, value);
}
void Color(const Element& e, int32_t id, uint32_t rgb) {
  Css_SetColor(e.writer, id, 0, CSS_CODE_VALUE, rgb);
}

// A length: digits as px, or percent with "%" after them. mode: 0 plain,
// 1 at least 1, 2 a "*" writes nothing, 3 written even without digits.
enum LengthMode { LENGTH_PLAIN, LENGTH_MIN1, LENGTH_STAR, LENGTH_ANY };
// For "50%" this gives 50 percent, or 50 px with LENGTH_ANY. "3*" is refused with LENGTH_STAR and
// reads as 3 px otherwise. "0" is refused with LENGTH_MIN1. A text without digits is refused too,
// except with LENGTH_ANY, where it becomes 0 px. On a refusal value keeps what it held before.
bool ParseLength(const Value& v, LengthMode mode, int32_t* value, int32_t* unit) {
  // An absent value is read as an empty text, so that comparing end with text still tells whether
  // there were digits.
  const char* text = v.text ? v.text : "";
  int32_t n = v.text ? v.length : 0;
  int32_t left = n;
  const char* end = text;
  int32_t number = Doc_ParseUInt15(text, n, &end, &left);
  bool digits = end != text;
  if (!digits && mode != LENGTH_ANY) return false;
  *unit = CSS_UNIT_PX;
  if (digits && left > 0 && *end == '%') *unit = CSS_UNIT_PERCENT;
  if (digits && left > 0 && *end == '*' && mode == LENGTH_STAR) return false;
  // This mode knows no percentages: the sign is dropped and the number kept.
  if (mode == LENGTH_ANY) *unit = CSS_UNIT_PX;
  if (mode == LENGTH_MIN1 && number < 1) return false;
  *value = digits ? number : 0;
  return true;
}

// Writes a length into one property: its unit, or -1 when nothing was written.
int32_t SetLength(const Element& e, int32_t id, LengthMode mode, const Value& v) {
  // The unit is returned because Cell must know whether a width came out in pixels; an absent
  // attribute and a refused length both give -1.
  int32_t value = 0, unit = CSS_UNIT_PX;
  if (!v.present || !ParseLength(v, mode, &value, &unit)) return -1;
  Css_SetNumber(e.writer, id, unit, CSS_CODE_VALUE, value);
  return unit;
}

// Makes no test for presence, since RunRules has already passed over rules whose attribute is
// absent.
void WriteLength(const Element& e, const HtmlPresentationRule& rule, LengthMode mode,
                 const Value& v) {
  int32_t value = 0, unit = CSS_UNIT_PX;
  if (!ParseLength(v, mode, &value, &unit)) return;
  // One rule can feed several properties; the slots it does not use hold CSS_PROPERTY_NONE.
  for (uint8_t id : rule.properties)
    if (id != CSS_PROPERTY_NONE) Css_SetNumber(e.writer, id, unit, CSS_CODE_VALUE, value);
}

// Absent attributes and attributes without a value give kDocNoColor, which callers take as nothing
// to write.
uint32_t ParseColor(const Value& v) {
  return v.text ? Doc_ParseHtmlColor(v.text, v.length) : kDocNoColor;
}

// Sets the four border widths, styles and (unless kDocNoColor) colours.
void Border(const Element& e, int32_t width, int32_t style, uint32_t color) {
  for (int32_t side = 0; side < kSides; ++side) {
    Px(e, kBorderWidth[side], width);
    Keyword(e, kBorderStyle[side], style);
    // Without a colour the colour properties stay unwritten, so whatever else sets them still
    // counts.
    if (color != kDocNoColor) Color(e, kBorderColor[side], color);
  }
}
void BorderColors(const Element& e, uint32_t color) {
  if (color == kDocNoColor) return;
  for (int32_t side = 0; side < kSides; ++side) Color(e, kBorderColor[side], color);
}

// A system colour: the host's when it installed a table, else the built-in.
uint32_t SystemColor(const Element& e, const char* name) {
  // A name without a record gives 0, which is black. Without a parser there is no host table to
  // ask, and null is handed on in its place.
  const CssSystemColorRecord* record =
      Css_LookupSystemColor(name, static_cast<int32_t>(std::strlen(name)));
  const CssParser* parser = e.state->page.parser;
  return record ? Css_SystemColorRgb(record, parser ? parser->env->system_colors : nullptr) : 0;
}

// Whether the element's page record says it is pressed now.
bool Pressed(const Element& e) {
  // Goes from the element to its render record, then to its page record. Each of them may be
  // missing, for instance before the element is laid out, and then it is not pressed.
  const RenderTree* tree = Html_RenderTreeOf(e.state);
  const CellRef record = tree ? Html_RenderRecordOf(e.state, e.node) : 0;
  const CellRef page_record = record ? Page_ElementPageRecord(tree, record) : 0;
  if (!page_record) return false;
  const PageElementRecord* r = Page_ElementAt(static_cast<PageObject*>(tree->page), page_record);
  // The kind is checked first, as the pressed flag is only meant for element records.
  return r->kind == PAGE_RECORD_ELEMENT && (r->flags & PEL_PRESSED);
}

// ---- Value rules ----

int32_t Align(const Value& v, int vertical) {
  // The vertical argument picks which family of words is recognised. Callers pass the resulting
  // DOC_ALIGN_ codes straight on as CSS keywords, so the two sets of numbers have to agree.
  return v.text ? Doc_ParseAlignKeyword(v.text, v.length, vertical) : DOC_ALIGN_NONE;
}

// The horizontal reading comes first: left and right make the image float and end the matter, and
// center becomes a vertical middle. Only a word that is none of these is read as a vertical one.
void ImageAlign(const Element& e, const Value& v) {
  int32_t horizontal = Align(v, 0);
  if (horizontal == DOC_ALIGN_LEFT || horizontal == DOC_ALIGN_RIGHT) {
    Keyword(e, CSS_PROP_FLOAT, horizontal);
    return;
  }
  if (horizontal == DOC_ALIGN_CENTER) {
    Keyword(e, CSS_PROP_VERTICAL_ALIGN, CSS_KW_MIDDLE);
    return;
  }
  int32_t vertical = Align(v, 1);
  if (vertical == DOC_ALIGN_NONE) return;
  // Text sits on the image's bottom edge: that is the baseline.
  Keyword(e, CSS_PROP_VERTICAL_ALIGN,
          vertical == DOC_ALIGN_BOTTOM ? int32_t{DOC_ALIGN_BASELINE} : vertical);
}

// Tries the horizontal words before the vertical ones, so "middle" is reached only in the second
// step and is then written as center.
void CellsAlign(const Element& e, const Value& v) {
  int32_t horizontal = Align(v, 0);
  if (horizontal != DOC_ALIGN_NONE) {
    Keyword(e, CSS_PROP_TEXT_ALIGN, horizontal);
    return;
  }
  int32_t vertical = Align(v, 1);
  if (vertical == DOC_ALIGN_MIDDLE) {
    Keyword(e, CSS_PROP_TEXT_ALIGN, CSS_KW_CENTER);
  } else if (vertical != DOC_ALIGN_NONE) {
    Keyword(e, CSS_PROP_TEXT_ALIGN, vertical);
  }
}

// Reads the vertical words first, the other way round from CellsAlign: top and bottom choose the
// caption's side, and anything else can only align its text.
void CaptionAlign(const Element& e, const Value& v) {
  int32_t vertical = Align(v, 1);
  if (vertical == DOC_ALIGN_TOP || vertical == DOC_ALIGN_BOTTOM) {
    Keyword(e, CSS_PROP_CAPTION_SIDE, vertical);
  } else if (vertical == DOC_ALIGN_MIDDLE) {
    Keyword(e, CSS_PROP_TEXT_ALIGN, CSS_KW_CENTER);
  } else {
    int32_t horizontal = Align(v, 0);
    if (horizontal != DOC_ALIGN_NONE) Keyword(e, CSS_PROP_TEXT_ALIGN, horizontal);
  }
}

// Takes four words and ignores the rest, so an unknown value leaves the property unwritten. The
// property comes from the rule's first slot, which is why Cell makes up a rule to call this.
void VerticalAlign(const Element& e, const HtmlPresentationRule& rule, const Value& v) {
  int32_t vertical = Align(v, 1);
  if (vertical != DOC_ALIGN_MIDDLE && vertical != DOC_ALIGN_BASELINE &&
      vertical != DOC_ALIGN_BOTTOM && vertical != DOC_ALIGN_TOP)
    return;
  Keyword(e, rule.properties[0], vertical);
}

// The names of the markers match in any case, but the single letters must match exactly, since "a"
// and "A" or "i" and "I" stand for different numberings. Other values give -1, and RunRules then
// writes nothing.
int32_t ListType(const Value& v) {
  if (EqualsNoCase(v, "square")) return CSS_KW_SQUARE;
  if (EqualsNoCase(v, "circle")) return CSS_KW_CIRCLE;
  if (EqualsNoCase(v, "disc")) return CSS_KW_DISC;
  if (EqualsExact(v, "1")) return CSS_KW_DECIMAL;
  if (EqualsExact(v, "a")) return CSS_KW_LOWER_ALPHA;
  if (EqualsExact(v, "A")) return CSS_KW_UPPER_ALPHA;
  if (EqualsExact(v, "i")) return CSS_KW_LOWER_ROMAN;
  if (EqualsExact(v, "I")) return CSS_KW_UPPER_ROMAN;
  return -1;
}

// Returns 0 only when no atom could be made for the name, which stops the whole run. An attribute
// without a value is no failure and writes nothing.
int Face(const Element& e, const HtmlPresentationRule& rule, const Value& v) {
  if (!v.text) return 1;
  StrAtom family = Str_AtomFromBytes(v.text, v.length);
  if (!family) return 0;
  // The declaration is written only if the state agreed to hold the atom.
  if (Html_HoldAtom(e.state, family))
    Css_SetString(e.writer, rule.properties[0], 0, CSS_CODE_VALUE, family);
  return 1;
}

// A URL attribute resolved against the document's base. Without a scheme
// registry nothing is resolved and nothing written.
int Url(const Element& e, int32_t id, const Value& v) {
  // A missing base, a missing value or an address that does not resolve is not a failure: nothing
  // is written and the run goes on.
  const HtmlPageContext& page = e.state->page;
  if (!v.text || !page.schemes || !page.base_url) return 1;
  StrAtom url = nullptr;
  int32_t scheme = -1;
  Url_ResolveRelative(page.base_url, v.text, v.length, page.schemes, &url, &scheme);
  if (!url) return 1;
  if (Html_HoldAtom(e.state, url)) Css_SetUrl(e.writer, id, 0, CSS_CODE_VALUE, url);
  return 1;
}

// ---- Special rules ----

CellRef Parent(const HtmlLayoutState* state, CellRef node) {
  // Node 0 has parent 0, so calls can be nested without a test at each level.
  return node ? Coll_TreeLinks(&state->binding.tree->store, node)->parent : 0;
}

// Only an outermost list gets the vertical margins; a nested one, at depth 2 or more, is given
// none here.
void ListDefaults(const Element& e) {
  Keyword(e, CSS_PROP_DISPLAY, CSS_KW_BLOCK);
  int32_t depth = Html_ListDepth(e.state, e.node);
  const HtmlPresentationMetrics& metrics = Html_Metrics(e.state);
  if (depth == 1) {
    Px(e, CSS_PROP_MARGIN_TOP, metrics.words[HTML_METRIC_LIST_TOP]);
    Px(e, CSS_PROP_MARGIN_BOTTOM, metrics.words[HTML_METRIC_LIST_BOTTOM]);
  }
  // An OL is decimal at every depth. The other lists go by depth: disc up to 1, circle at 2,
  // square from 3 on.
  int32_t type = Doc_HtmlTagOf(e.state->binding.tree, e.node) == HTML_TAG_OL ? CSS_KW_DECIMAL
                 : depth <= 1                                                 ? CSS_KW_DISC
                 : depth == 2                                                 ? CSS_KW_CIRCLE
                                                                              : CSS_KW_SQUARE;
  Keyword(e, CSS_PROP_LIST_STYLE_TYPE, type);
}

void BodyMargins(const Element& e) {
  const HtmlPageContext& page = e.state->page;
  // One margin given for the frame switches off both page defaults. With margin_width 5 and
  // margin_height -1 the sides get 5 and the top and bottom 0, not page_margin_v; with both at -1
  // the page's own margins apply.
  bool own = page.margin_width >= 0 || page.margin_height >= 0;
  int32_t h = own ? (page.margin_width >= 0 ? page.margin_width : 0) : page.page_margin_h;
  int32_t v = own ? (page.margin_height >= 0 ? page.margin_height : 0) : page.page_margin_v;
  Px(e, CSS_PROP_MARGIN_TOP, v);
  Px(e, CSS_PROP_MARGIN_BOTTOM, v);
  Px(e, CSS_PROP_MARGIN_LEFT, h);
  Px(e, CSS_PROP_MARGIN_RIGHT, h);
}

// Writes colour, font size, white space and line height outright, so that a table starts from the
// defaults and does not inherit them from the elements around it.
void TableDefaults(const Element& e) {
  Keyword(e, CSS_PROP_DISPLAY, CSS_KW_BLOCK);
  Color(e, CSS_PROP_COLOR, e.state->body_text_color);
  // For the line height, a default of 120 percent becomes 120 * 256 / 100 = 307, which is about
  // 1.2 with 8 fraction bits.
  const CssDefaults* defaults = e.writer->store->defaults;
  Css_SetNumber(e.writer, CSS_PROP_FONT_SIZE, CSS_UNIT_PX, CSS_CODE_VALUE, defaults->font_size);
  Keyword(e, CSS_PROP_WHITE_SPACE, defaults->white_space);
  // A factor of the font size in 24.8: the defaults' spacing is a percent.
  Css_SetScaledNumber(e.writer, CSS_PROP_LINE_HEIGHT, CSS_UNIT_NUMBER, CSS_CODE_VALUE,
                      defaults->line_height_percent * 256 / 100);
  if (e.state->page.frame_mode == 1) Keyword(e, CSS_PROP_BACKGROUND_COLOR, CSS_KW_INHERIT);
}

// HR: noshade or a valid colour make the rule solid in that colour.
void HorizontalRule(const Element& e) {
  bool solid = Attr(e, "noshade").present;
  uint32_t color = ParseColor(Attr(e, "color"));
  if (color != kDocNoColor) solid = true;
  Value align = Attr(e, "align");
  int32_t side = Align(align, 0);
  // An automatic margin takes up the free space, so the rule moves to the opposite side. Without a
  // usable align both margins are automatic and the rule is centred.
  if (side == DOC_ALIGN_LEFT) {
    Keyword(e, CSS_PROP_MARGIN_RIGHT, CSS_KW_AUTO);
  } else if (side == DOC_ALIGN_RIGHT) {
    Keyword(e, CSS_PROP_MARGIN_LEFT, CSS_KW_AUTO);
  } else {
    Keyword(e, CSS_PROP_MARGIN_LEFT, CSS_KW_AUTO);
    Keyword(e, CSS_PROP_MARGIN_RIGHT, CSS_KW_AUTO);
  }
  // Without noshade and without a valid colour only the margins above are written.
  if (!solid) return;
  if (color == kDocNoColor) color = kRuleGrey;
  Color(e, CSS_PROP_BACKGROUND_COLOR, color);
  for (int32_t s = 0; s < kSides; ++s) {
    Color(e, kBorderColor[s], color);
    Keyword(e, kBorderStyle[s], CSS_KW_SOLID);
  }
}

// Any other word, an empty value included, keeps all four sides; only "void" removes them all.
uint32_t FrameSides(const Value& v) {
  if (EqualsNoCase(v, "void")) return 0;
  if (EqualsNoCase(v, "above")) return SIDE_TOP;
  if (EqualsNoCase(v, "below")) return SIDE_BOTTOM;
  if (EqualsNoCase(v, "hsides")) return SIDE_TOP | SIDE_BOTTOM;
  if (EqualsNoCase(v, "lhs")) return SIDE_LEFT;
  if (EqualsNoCase(v, "rhs")) return SIDE_RIGHT;
  if (EqualsNoCase(v, "vsides")) return SIDE_LEFT | SIDE_RIGHT;
  return SIDE_ALL;
}

// TABLE's border attribute: a border of n, outset, grey; without digits 1.
void TableBorder(const Element& e, const Value& border) {
  // A "0" counts as digits and gives a width of 0; only a value without digits falls back to 1.
  int32_t value = 0, unit = 0;
  Border(e, ParseLength(border, LENGTH_PLAIN, &value, &unit) ? value : 1, CSS_KW_OUTSET,
         kRuleGrey);
}

// TABLE's second pass: border colours, then the sides its frame keeps.
void TableFrame(const Element& e) {
  BorderColors(e, ParseColor(Attr(e, "bordercolor")));
  Value frame = Attr(e, "frame");
  if (!frame.present) return;
  // A frame without a border attribute still asks for lines, so a border of 1 is laid down before
  // the unwanted sides are taken away.
  if (!Attr(e, "border").present) Border(e, 1, CSS_KW_OUTSET, kRuleGrey);
  // For "hsides" keep is 1 | 4 = 5, so the loop clears sides 1 and 3, the right and the left.
  uint32_t keep = FrameSides(frame);
  for (int32_t s = 0; s < kSides; ++s) {
    if (keep & (1u << s)) continue;
    Px(e, kBorderWidth[s], 0);
    Keyword(e, kBorderStyle[s], CSS_KW_NONE);
  }
}

// A padding of -1 means the table has no cellpadding. One without digits is read as 0, which Cell
// does write.
HtmlTableMemo ReadTableWords(HtmlLayoutState* state, CellRef table) {
  HtmlTableMemo words = {table, ParseColor(AttrOf(state, table, "bordercolor")), -1};
  Value padding = AttrOf(state, table, "cellpadding");
  int32_t value = 0, unit = 0;
  if (padding.present && ParseLength(padding, LENGTH_ANY, &value, &unit)) words.padding = value;
  return words;
}

// The words of the table a cell sits in; the cells of one table read the
// same ones, so a format step looks them up once.
HtmlTableMemo TableWords(HtmlLayoutState* state, CellRef table) {
  // The memo is used only while the state says it may be kept, and it is keyed by the table alone.
  // A change to the table's bordercolor or cellpadding during that time would not be noticed.
  if (!state->keep_table_memo) return ReadTableWords(state, table);
  if (state->table_memo.table != table) state->table_memo = ReadTableWords(state, table);
  return state->table_memo;
}

// Every attribute Cell reads of the cell itself: an element whose
// declarations are taken from an alike cell's must match it in these.
constexpr const char* kCellReads[] = {"width",       "height",     "valign", "bordercolor",
                                      "align",       "background", "bgcolor", "nowrap"};

// Border colours are written for the table, then the row, then the cell, so the nearest element
// has the last word. An attribute added here must also be added to kCellReads, or cells that
// differ in it would be taken as alike.
int Cell(const Element& e) {
  HtmlLayoutState* state = e.state;
  CellRef row = Parent(state, e.node);
  // Two steps above the row, since a row group stands between a TR and its TABLE. The tag is
  // checked because a cell may sit in another structure, and then no table words apply.
  CellRef table = Parent(state, Parent(state, row));
  if (table && Doc_HtmlTagOf(state->binding.tree, table) == HTML_TAG_TABLE) {
    const HtmlTableMemo words = TableWords(state, table);
    BorderColors(e, words.border_color);
    if (words.padding >= 0)
      for (int32_t s = 0; s < kSides; ++s) Px(e, kPadding[s], words.padding);
  }
  if (row && Doc_HtmlTagOf(state->binding.tree, row) == HTML_TAG_TR)
    BorderColors(e, ParseColor(AttrOf(state, row, "bordercolor")));
  // Kept for the nowrap test at the end: "100" gives a pixel width, while "50%", "0" or no width
  // at all does not.
  bool pixel_width = SetLength(e, CSS_PROP_WIDTH, LENGTH_MIN1, Attr(e, "width")) == CSS_UNIT_PX;
  SetLength(e, CSS_PROP_HEIGHT, LENGTH_MIN1, Attr(e, "height"));
  // VerticalAlign reads nothing but the first property of its rule, so the other fields can stay
  // empty.
  HtmlPresentationRule valign = {};
  valign.properties[0] = CSS_PROP_VERTICAL_ALIGN;
  VerticalAlign(e, valign, Attr(e, "valign"));
  BorderColors(e, ParseColor(Attr(e, "bordercolor")));
  CellsAlign(e, Attr(e, "align"));
  // Calls from here on need no test for presence: an absent attribute comes as a null text, which
  // the readers take as nothing to write.
  if (!Url(e, CSS_PROP_BACKGROUND_IMAGE, Attr(e, "background"))) return 0;
  uint32_t bg = ParseColor(Attr(e, "bgcolor"));
  if (bg != kDocNoColor) Color(e, CSS_PROP_BACKGROUND_COLOR, bg);
  // A cell with a fixed pixel width wraps its text whatever nowrap says.
  if (!pixel_width && Attr(e, "nowrap").present)
    Keyword(e, CSS_PROP_WHITE_SPACE, CSS_KW_NOWRAP);
  return 1;
}

void MarqueeBehavior(const Element& e, const Value& behavior) {
  // A slide runs once, so it also sets the loop count. Words other than these two write nothing.
  if (EqualsNoCase(behavior, "slide")) {
    Keyword(e, CSS_PROP_WAP_MARQUEE_STYLE, CSS_KW_SLIDE);
    Px(e, CSS_PROP_WAP_MARQUEE_LOOP, 1);
  } else if (EqualsNoCase(behavior, "alternate")) {
    Keyword(e, CSS_PROP_WAP_MARQUEE_STYLE, CSS_KW_ALTERNATE);
  }
}

// Direction, loop count and speed; scrollamount writes nothing.
void MarqueeMotion(const Element& e) {
  // Up and down have codes without names in the keyword dictionary.
  constexpr int32_t kMarqueeDown = 153, kMarqueeUp = 152;
  // The direction "left" matches none of the branches and writes nothing.
  Value direction = Attr(e, "direction");
  if (EqualsNoCase(direction, "right")) {
    Keyword(e, CSS_PROP_WAP_MARQUEE_DIR, CSS_KW_LTR);
  } else if (EqualsNoCase(direction, "down")) {
    Keyword(e, CSS_PROP_WAP_MARQUEE_DIR, kMarqueeDown);
  } else if (EqualsNoCase(direction, "up")) {
    Keyword(e, CSS_PROP_WAP_MARQUEE_DIR, kMarqueeUp);
  }
  // Both numbers must be at least 1; a "0" or a word without digits leaves the property unwritten.
  // The delay goes into the speed property as a plain number.
  int32_t value = 0, unit = 0;
  if (ParseLength(Attr(e, "loop"), LENGTH_MIN1, &value, &unit))
    Px(e, CSS_PROP_WAP_MARQUEE_LOOP, value);
  if (ParseLength(Attr(e, "scrolldelay"), LENGTH_MIN1, &value, &unit))
    Px(e, CSS_PROP_WAP_MARQUEE_SPEED, value);
}

// Declared ahead because the two call each other: Special runs the rules of IMG for an image
// INPUT.
int RunRules(const Element& e, const HtmlPresentationRule* rules, int32_t count);

// Returns 0 only to stop the run, which can come from Cell or from the nested RunRules; an unknown
// code is passed over.
int Special(const Element& e, const HtmlPresentationRule& rule) {
  HtmlLayoutState* state = e.state;
  DomTree* tree = state->binding.tree;
  switch (rule.special) {
    case HTML_SPECIAL_LINK_RULES:
      // A link takes all its matched rules for its link state here already.
      if (state->link_state != HTML_LINK_NONE)
        Html_ApplyMatchedRules(state, state->matched, -1, e.writer);
      return 1;
    case HTML_SPECIAL_BODY_MARGINS:
      BodyMargins(e);
      return 1;
    case HTML_SPECIAL_BUTTON_BORDER:
      // The look depends on a state of the page and not on the markup, so these declarations hold
      // only until the button is pressed or let go. SpecialFollowsFrom therefore does not list
      // this rule among the shareable ones.
      Border(e, 2, Pressed(e) ? CSS_KW_INSET : CSS_KW_OUTSET, kRuleGrey);
      return 1;
    case HTML_SPECIAL_LI_OUTSIDE_LIST:
      if (!Html_EnclosingList(state, e.node))
        Keyword(e, CSS_PROP_LIST_STYLE_POSITION, CSS_KW_INSIDE);
      return 1;
    case HTML_SPECIAL_LIST_DEFAULTS:
      ListDefaults(e);
      return 1;
    case HTML_SPECIAL_NOEMBED:
      if (!(state->page.view_flags & HTML_VIEW_SHOW_NOEMBED))
        Keyword(e, CSS_PROP_DISPLAY, CSS_KW_NONE, CSS_DECL_LOCKED);
      return 1;
    case HTML_SPECIAL_NOFRAMES:
      if (!(state->page.view_flags & HTML_VIEW_SHOW_NOFRAMES))
        Keyword(e, CSS_PROP_DISPLAY, CSS_KW_NONE, CSS_DECL_LOCKED);
      return 1;
    case HTML_SPECIAL_NOSCRIPT:
      // Hidden where scripts run in this frame, or where the frame asks for it. With scripts
      // enabled for the page but HTML_FRAME_SCRIPTS_OFF set, the content shows unless
      // HTML_FRAME_HIDE_NOSCRIPT is set as well.
      if ((state->page.scripts_enabled && !(state->page.frame_flags & HTML_FRAME_SCRIPTS_OFF)) ||
          (state->page.frame_flags & HTML_FRAME_HIDE_NOSCRIPT))
        Keyword(e, CSS_PROP_DISPLAY, CSS_KW_NONE, CSS_DECL_LOCKED);
      return 1;
    case HTML_SPECIAL_TABLE_DEFAULTS:
      TableDefaults(e);
      return 1;
    case HTML_SPECIAL_TH_CENTER: {
      // Only fills a gap when blocks are merged.
      uint8_t level = e.writer->level;
      e.writer->level = CSS_LEVEL_GAP;
      Keyword(e, CSS_PROP_TEXT_ALIGN, CSS_KW_CENTER);
      // The writer is shared with the rules that follow, so its level must be put back or they
      // would be written as gap fillers too.
      e.writer->level = level;
      return 1;
    }
    case HTML_SPECIAL_BUTTON_COLOR:
      // The mere presence of disabled decides; its value is not looked at.
      Color(e, CSS_PROP_COLOR,
            SystemColor(e, Attr(e, "disabled").present ? "GrayText" : "ButtonText"));
      return 1;
    case HTML_SPECIAL_COL_GROUP_WIDTH: {
      // A width of its own, even an unusable one, keeps the COL from taking that of its COLGROUP.
      // A group width such as "2*" writes nothing.
      if (Attr(e, "width").present) return 1;
      CellRef parent = Parent(state, e.node);
      if (!parent || Doc_HtmlTagOf(tree, parent) != HTML_TAG_COLGROUP) return 1;
      SetLength(e, CSS_PROP_WIDTH, LENGTH_STAR, AttrOf(state, parent, "width"));
      return 1;
    }
    case HTML_SPECIAL_HR:
      HorizontalRule(e);
      return 1;
    case HTML_SPECIAL_IFRAME_BORDER: {
      Value border = Attr(e, "frameborder");
      // An absent frameborder goes in as a text of length 0, so the parser's answer for an empty
      // text decides whether such a frame has a border.
      if (Doc_ParseYesNoNumber(border.text, border.text ? border.length : 0))
        Border(e, 1, CSS_KW_INSET, kRuleGrey);
      int32_t side = Align(Attr(e, "align"), 0);
      // A floating frame gets its 3 px on the side where the text flows past it.
      if (side == DOC_ALIGN_LEFT) Px(e, CSS_PROP_MARGIN_RIGHT, 3);
      if (side == DOC_ALIGN_RIGHT) Px(e, CSS_PROP_MARGIN_LEFT, 3);
      return 1;
    }
    case HTML_SPECIAL_IMAGE_BORDER: {
      Value border = Attr(e, "border");
      int32_t value = 0, unit = 0;
      // A border without digits gives a width of 0. No colour is passed, so the border colours
      // stay as other declarations set them.
      if (border.present && ParseLength(border, LENGTH_ANY, &value, &unit))
        Border(e, value, CSS_KW_SOLID, kDocNoColor);
      return 1;
    }
    case HTML_SPECIAL_IMAGE_INPUT: {
      Value type = Attr(e, "type");
      if (!type.text || Doc_ParseInputType(type.text, type.length) != DOC_INPUT_IMAGE) return 1;
      // An image INPUT borrows the attribute rules of IMG while the attributes are still read from
      // the INPUT. For any other type nothing is done.
      const HtmlRuleSpan& span = kHtmlAttrSpans[HTML_TAG_IMG];
      if (!RunRules(e, kHtmlAttrRules + span.first, span.count)) return 0;
      ImageAlign(e, Attr(e, "align"));
      return 1;
    }
    case HTML_SPECIAL_MARQUEE_BEHAVIOR:
      MarqueeBehavior(e, Attr(e, "behavior"));
      return 1;
    case HTML_SPECIAL_MARQUEE_MOTION:
      MarqueeMotion(e);
      return 1;
    case HTML_SPECIAL_BORDER_SPACING: {
      int32_t value = 0, unit = 0;
      if (ParseLength(Attr(e, "cellspacing"), LENGTH_ANY, &value, &unit))
        Css_SetPair(e.writer, CSS_PROP_BORDER_SPACING, 0, CSS_CODE_VALUE, value, value,
                    CSS_UNIT_PX, CSS_UNIT_PX);
      return 1;
    }
    case HTML_SPECIAL_TABLE_BORDER:
      TableBorder(e, Attr(e, "border"));
      return 1;
    case HTML_SPECIAL_TABLE_FRAME:
      TableFrame(e);
      return 1;
    case HTML_SPECIAL_CELL:
      return Cell(e);
    default:
      return 1;
  }
}

// Works through the rules in list order and stops at the first one that returns 0; what was
// written before stays in the writer. A rule that names an attribute runs only when the element
// has it.
int RunRules(const Element& e, const HtmlPresentationRule* rules, int32_t count) {
  const HtmlPresentationMetrics& metrics = Html_Metrics(e.state);
  for (int32_t i = 0; i < count; ++i) {
    const HtmlPresentationRule& rule = rules[i];
    int32_t id = rule.properties[0];
    Value v;
    if (rule.attribute) {
      v = Attr(e, rule.attribute);
      if (!v.present) {
        // An absent attribute fails the condition, so its block is passed over too. With the
        // condition at index 4 and a count of 2, i becomes 6 and the loop goes on at 7.
        if (rule.kind == HTML_RULE_IF) i += rule.count;
        continue;
      }
    }
    switch (rule.kind) {
      case HTML_RULE_SET_KEYWORD:
        Keyword(e, id, rule.keyword, rule.flags);
        break;
      case HTML_RULE_SET_NUMBER:
        Css_SetNumber(e.writer, id, rule.flags, CSS_CODE_VALUE, rule.value);
        break;
      case HTML_RULE_SET_SCALED:
        Css_SetScaledNumber(e.writer, id, rule.flags, CSS_CODE_VALUE, rule.value);
        break;
      case HTML_RULE_SET_COLOR:
        Color(e, id, static_cast<uint32_t>(rule.value));
        break;
      case HTML_RULE_SET_BITS:
        Css_SetBits(e.writer, id, 0, rule.keyword, static_cast<uint32_t>(rule.value));
        break;
      case HTML_RULE_SET_FAMILY: {
        // An empty name stands for the engine's default family.
        StrAtom family = rule.text[0] ? Str_AtomFromCStr(rule.text) : nullptr;
        // Tells a name for which no atom could be made, which is a failure, from the null family
        // that an empty name asks for.
        if (rule.text[0] && !family) return 0;
        if (!family || Html_HoldAtom(e.state, family))
          Css_SetString(e.writer, id, 0, CSS_CODE_VALUE, family);
        break;
      }
      case HTML_RULE_SET_METRIC:
        // Here the rule's value is an index into the metrics and not a length.
        Px(e, id, metrics.words[rule.value]);
        break;
      case HTML_RULE_SET_SCALED_METRIC:
        // Scaled numbers carry 8 fraction bits, so a metric of 16 is passed as 4096.
        Css_SetScaledNumber(e.writer, id, CSS_UNIT_PX, CSS_CODE_VALUE,
                            metrics.words[rule.value] * 256);
        break;
      case HTML_RULE_SET_SYSTEM_COLOR:
        Color(e, id, SystemColor(e, rule.text));
        break;
      case HTML_RULE_IF:
        // When the value matches, the rules of the block simply follow in the loop. EqualsNoCase
        // requires the rule's text to be in lower case.
        if (!EqualsNoCase(v, rule.text)) i += rule.count;
        break;
      case HTML_RULE_LENGTH:
        WriteLength(e, rule, LENGTH_PLAIN, v);
        break;
      case HTML_RULE_LENGTH_MIN1:
        WriteLength(e, rule, LENGTH_MIN1, v);
        break;
      case HTML_RULE_LENGTH_STAR:
        WriteLength(e, rule, LENGTH_STAR, v);
        break;
      case HTML_RULE_PX_ANY:
        WriteLength(e, rule, LENGTH_ANY, v);
        break;
      case HTML_RULE_COLOR: {
        uint32_t rgb = ParseColor(v);
        if (rgb == kDocNoColor) break;
        for (uint8_t target : rule.properties)
          if (target != CSS_PROPERTY_NONE) Color(e, target, rgb);
        break;
      }
      case HTML_RULE_URL:
        if (!Url(e, id, v)) return 0;
        break;
      case HTML_RULE_HALIGN: {
        int32_t side = Align(v, 0);
        if (side != DOC_ALIGN_NONE) Keyword(e, id, side);
        break;
      }
      case HTML_RULE_VALIGN:
        VerticalAlign(e, rule, v);
        break;
      case HTML_RULE_CELLS_ALIGN:
        CellsAlign(e, v);
        break;
      case HTML_RULE_CAPTION_ALIGN:
        CaptionAlign(e, v);
        break;
      case HTML_RULE_IMAGE_ALIGN:
        ImageAlign(e, v);
        break;
      case HTML_RULE_FLOAT_ALIGN: {
        int32_t side = Align(v, 0);
        // Only the two sides can float; a center or an unknown word writes nothing.
        if (side == DOC_ALIGN_LEFT || side == DOC_ALIGN_RIGHT) Keyword(e, CSS_PROP_FLOAT, side);
        break;
      }
      case HTML_RULE_LIST_TYPE: {
        int32_t type = ListType(v);
        if (type >= 0) Keyword(e, id, type);
        break;
      }
      case HTML_RULE_FONT_SIZE: {
        // A step is negative, from -8 to -1, which keeps it apart from real pixel sizes in the
        // same property. 0 means that the value held no number.
        int32_t step = v.text ? Html_FontSizeStep(v.text, v.length, e.state->base_font_size) : 0;
        if (step) Css_SetNumber(e.writer, id, CSS_UNIT_PX, CSS_CODE_VALUE, step);
        break;
      }
      case HTML_RULE_FACE:
        if (!Face(e, rule, v)) return 0;
        break;
      case HTML_RULE_BASE_FONT: {
        // Writes no declaration but changes the state: later relative font sizes count from this
        // base. It is clamped to 1 to 7, so "9" becomes 7, and a value without a number leaves the
        // base as it was.
        if (!v.text) break;
        const char* end = v.text;
        int32_t size = Doc_ParseInt16(v.text, v.length, &end, nullptr);
        if (end == v.text) break;
        e.state->base_font_size = size < 1 ? 1 : size > 7 ? 7 : size;
        break;
      }
      case HTML_RULE_SPECIAL:
        if (!Special(e, rule)) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

int RunTable(HtmlLayoutState* state, CellRef node, DeclWriter* writer,
             const HtmlPresentationRule* rules, const std::array<HtmlRuleSpan, kHtmlElementCount>& spans) {
  int32_t tag = Doc_HtmlTagOf(state->binding.tree, node);
  // A tag outside the element table, such as an unknown one, has no span; it succeeds without
  // writing anything.
  if (tag < 0 || tag >= kHtmlElementCount) return 1;
  const HtmlRuleSpan& span = spans[size_t(tag)];
  if (!span.count) return 1;
  // The -1 marks the attribute question as still open, so every run asks afresh.
  return RunRules(Element{state, node, writer, -1}, rules + span.first, span.count);
}

}  // namespace

// Runs the rules that hold for a tag by default; the ones for its attributes are run by
// Html_ApplyPresentationalTable2.
int Html_ApplyPresentationalTable1(HtmlLayoutState* state, CellRef node, DeclWriter* writer) {
  return RunTable(state, node, writer, kHtmlDefaultRules, kHtmlDefaultSpans);
}

int Html_ApplyPresentationalTable2(HtmlLayoutState* state, CellRef node, DeclWriter* writer) {
  return RunTable(state, node, writer, kHtmlAttrRules, kHtmlAttrSpans);
}

// Takes the span of BODY without looking at the node's tag, so the node's attributes are read as
// those of a BODY whatever it is.
int Html_ApplyBodyAttributes(HtmlLayoutState* state, CellRef node, DeclWriter* writer) {
  const HtmlRuleSpan& span = kHtmlAttrSpans[HTML_TAG_BODY];
  return span.count
             ? RunRules(Element{state, node, writer, -1}, kHtmlAttrRules + span.first, span.count)
             : 1;
}

namespace {

// What a tag's declarations follow from (see Html_PresentationFollowsFrom
// and Html_PresentationWithAttributes).
struct TagSource {
  HtmlPresentationSource bare;        // an element without attributes
  HtmlPresentationSource attributed;  // an element with attributes, beside `reads`
  HtmlAttrSet reads;                  // the attributes its rules read of the element
};

// What a special rule that reads no attribute of its own follows from: the
// link rules follow from the matched rules and the link state, an LI's
// list from its parent's, a cell reads its row and table.
HtmlPresentationSource SpecialFollowsFrom(uint8_t special) {
  // A code not listed here counts as following from more, so a newly added special rule stays out
  // of sharing until someone has checked what it reads.
  switch (special) {
    case HTML_SPECIAL_LINK_RULES:
    case HTML_SPECIAL_TH_CENTER:  // only sets a keyword
      return HTML_FOLLOWS_TAG;
    case HTML_SPECIAL_CELL:
    case HTML_SPECIAL_LI_OUTSIDE_LIST:
      return HTML_FOLLOWS_TAG_AND_PARENT;
    default:
      return HTML_FOLLOWS_MORE;
  }
}

// Combines two answers into the more cautious one: more beats tag and parent, which beats tag
// alone. One demanding rule therefore settles the matter for the whole tag.
HtmlPresentationSource Narrower(HtmlPresentationSource a, HtmlPresentationSource b) {
  if (a == HTML_FOLLOWS_MORE || b == HTML_FOLLOWS_MORE) return HTML_FOLLOWS_MORE;
  return a == HTML_FOLLOWS_TAG_AND_PARENT || b == HTML_FOLLOWS_TAG_AND_PARENT
             ? HTML_FOLLOWS_TAG_AND_PARENT
             : HTML_FOLLOWS_TAG;
}

// False when the name is not in the attribute vocabulary or the set does not take it. The callers
// must then give up sharing, because the set no longer lists all that is read.
bool AddRead(HtmlAttrSet* reads, const char* name) {
  const HtmlAttrRecord* record = Doc_LookupHtmlAttr(name, static_cast<int32_t>(std::strlen(name)));
  return record && reads->Add(Doc_NameId(record));
}

void AddTagRules(TagSource* t, const HtmlPresentationRule* rules, const HtmlRuleSpan& span) {
  // Rules inside conditional blocks are counted whether or not their condition would hold, so the
  // set covers every path through the list.
  for (int32_t i = span.first; i < span.first + span.count; ++i) {
    const HtmlPresentationRule& rule = rules[i];
    // Only attributed is affected: the rule acts on nothing but an attribute's text, so on a bare
    // element it changes no state.
    if (rule.kind == HTML_RULE_BASE_FONT) t->attributed = HTML_FOLLOWS_MORE;  // sets the state
    if (rule.attribute) {
      // A special rule behind an attribute reads more than that one, except
      // an image's border.
      if (!AddRead(&t->reads, rule.attribute) ||
          (rule.kind == HTML_RULE_SPECIAL && rule.special != HTML_SPECIAL_IMAGE_BORDER))
        t->attributed = HTML_FOLLOWS_MORE;
      // Rules behind an attribute do not touch bare, since RunRules passes over them when the
      // element has no attributes.
      continue;
    }
    if (rule.kind != HTML_RULE_SPECIAL) continue;
    // An unguarded special rule runs on every element of the tag, so it limits both answers.
    HtmlPresentationSource source = SpecialFollowsFrom(rule.special);
    t->bare = Narrower(t->bare, source);
    t->attributed = Narrower(t->attributed, source);
    if (rule.special == HTML_SPECIAL_CELL)
      for (const char* name : kCellReads)
        if (!AddRead(&t->reads, name)) t->attributed = HTML_FOLLOWS_MORE;
  }
}

// Worked out for all tags at the first call and kept from then on, so returned references stay
// valid. The tag indexes the array unchecked; callers test the range first.
const TagSource& SourceOf(int32_t tag) {
  static const std::array<TagSource, kHtmlElementCount> sources = [] {
    std::array<TagSource, kHtmlElementCount> all{};
    for (size_t tag = 0; tag < all.size(); ++tag) {
      TagSource& t = all[tag];
      // Starts from the widest sharing; the rules added below can only restrict it.
      t.bare = t.attributed = HTML_FOLLOWS_TAG;
      AddTagRules(&t, kHtmlDefaultRules, kHtmlDefaultSpans[tag]);
      AddTagRules(&t, kHtmlAttrRules, kHtmlAttrSpans[tag]);
    }
    return all;
  }();
  return sources[size_t(tag)];
}

}  // namespace

HtmlPresentationSource Html_PresentationFollowsFrom(int32_t tag) {
  if (tag < 0 || tag >= kHtmlElementCount) return HTML_FOLLOWS_MORE;
  return SourceOf(tag).bare;
}

HtmlPresentationSource Html_PresentationWithAttributes(int32_t tag, HtmlAttrSet* reads) {
  *reads = HtmlAttrSet{};
  // The set is already empty here, so an unknown tag gives no attributes along with the answer
  // that nothing can be shared.
  if (tag < 0 || tag >= kHtmlElementCount) return HTML_FOLLOWS_MORE;
  const TagSource& t = SourceOf(tag);
  *reads = t.reads;
  // This answer holds only together with reads: two elements count as alike when they also match
  // in each of those attributes.
  return t.attributed;
}

// Gives the node that the parent-dependent declarations really follow from. Cells in different
// rows of one table get the same context, the table, as long as their rows have no attributes; a
// row with attributes is its own context.
CellRef Html_PresentationContext(const HtmlLayoutState* state, int32_t tag, CellRef parent) {
  if ((tag != HTML_TAG_TD && tag != HTML_TAG_TH) || !Html_HasNoAttributes(state, parent))
    return parent;
  // A row without attributes gives its cells nothing: they read the table.
  CellRef table = Parent(state, Parent(state, parent));
  // Uses the same two steps and the same tag test as Cell, and must keep doing so. A cell without
  // such a table takes nothing from above, which is told by 0.
  return table && Doc_HtmlTagOf(state->binding.tree, table) == HTML_TAG_TABLE ? table : 0;
}

// Turns a FONT size into a negative step, or 0 when there is no number. With a base of 3, "+1"
// makes size 4 and gives -4, and "-5" makes -2 and gives -8. Without a sign the base plays no
// part.
int32_t Html_FontSizeStep(const char* value, int32_t length, int32_t base_font_size) {
  const char* p = value;
  int32_t n = length;
  while (n > 0 && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p, --n;
  const char* end = p;
  int32_t size;
  if (n > 0 && (*p == '+' || *p == '-')) {
    int32_t delta = Doc_ParseInt16(p, n, &end, nullptr);
    // A sign alone is no number.
    if (end - p < 2) return 0;
    size = base_font_size + delta;
  } else {
    size = Doc_ParseUInt15(p, n, &end, nullptr);
    if (end == p) return 0;
  }
  // Sizes up to 1 give -8; above that the step is the size less 8, so 2 gives -6, and 7 or more
  // gives -1.
  if (size <= 1) return -8;
  return (size > 7 ? 7 : size) - 8;
}

int Html_AddBodyColourRules(HtmlLayoutState* state, CellRef body) {
  return Html_AddColourRules(state, body, 0);
}

int Html_AddColourRules(HtmlLayoutState* state, CellRef body, int links_only) {
  CssParser* parser = state->page.parser;
  // With no parser to hold rules or no BODY to read, there is nothing to add, and that counts as
  // success.
  if (!parser || !body) return 1;
  uint32_t text = kDocNoColor, background = kDocNoColor, link = kDocNoColor,
           vlink = kDocNoColor, alink = kDocNoColor;
  // A base font colour stands in for the text colour until the BODY's own text attribute, read
  // below, replaces it.
  if (state->base_font_color != kDocNoColor) text = state->base_font_color;
  struct Wanted {
    const char* name;
    uint32_t* color;
  } wanted[] = {{"text", &text}, {"bgcolor", &background}, {"link", &link},
                {"vlink", &vlink}, {"alink", &alink}};
  for (const Wanted& w : wanted) {
    Value v = AttrOf(state, body, w.name);
    uint32_t rgb = ParseColor(v);
    if (rgb != kDocNoColor) *w.color = rgb;
  }
  const HtmlElementInfo* body_info = Doc_LookupHtmlTag("body", 4);
  const HtmlElementInfo* anchor = Doc_LookupHtmlTag("a", 1);
  // The parser belongs to the page, so its origin is changed only for these rules. The additions
  // are chained in one expression, so the origin is restored even when one of them fails.
  uint32_t saved_origin = parser->origin;
  parser->origin = CSS_ORIGIN_AUTHOR;
  auto add = [&](const HtmlElementInfo* element, int32_t pseudo, int32_t property, uint32_t rgb,
                 uint32_t extra_classes) {
    // An unset colour counts as success, or the chain of additions would stop at the first missing
    // attribute.
    if (rgb == kDocNoColor) return 1;
    DeclRecordBuffer value = {};
    value.record.property = static_cast<uint8_t>(property);
    value.record.kind = CSS_KIND_COLOR;
    value.record.keyword = CSS_CODE_VALUE;
    value.record.value = rgb;
    CssSimpleSelector simple = {};
    simple.kind = CSS_SEL_PSEUDO;
    // A negative pseudo means a rule for the element alone, and no simple selector is passed then.
    if (pseudo >= 0) simple.pseudo = &kCssPseudoRecords[pseudo];
    // One element, plus one class step for the pseudo-class and the extra ones: a BODY's link rule
    // has 1 class step and its active rule 2.
    uint32_t order = Css_AddSpecificity(Css_InitSpecificity(CSS_ORIGIN_AUTHOR), 0,
                                        (pseudo >= 0 ? 1 : 0) + extra_classes, 1);
    return Css_AddRule(parser, element, Doc_NameId(element), pseudo >= 0 ? &simple : nullptr,
                       Css_PropertyById(property), &value.record, order);
  };
  // Comes after the attributes are read, so it also drops a text colour taken from the base font.
  if (links_only) text = background = kDocNoColor;
  // The BODY's active and focus colours outrank the page's plain link rules
  // by one class step; a section's link colours take no step of their own.
  const uint32_t active_step = links_only ? 0 : 1;
  int ok = add(body_info, -1, CSS_PROP_COLOR, text, 0) &&
           add(body_info, -1, CSS_PROP_BACKGROUND_COLOR, background, 0) &&
           add(anchor, CSS_PSEUDO_LINK, CSS_PROP_COLOR, link, 0) &&
           add(anchor, CSS_PSEUDO_VISITED, CSS_PROP_COLOR, vlink, 0) &&
           add(anchor, CSS_PSEUDO_ACTIVE, CSS_PROP_COLOR, alink, active_step) &&
           add(anchor, CSS_PSEUDO_FOCUS, CSS_PROP_COLOR, alink, active_step);
  parser->origin = saved_origin;
  return ok;
}
