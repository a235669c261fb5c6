// Element handlers for tables, frame sets and inline frames (see
// element_handlers.h).
#include "html/element_handlers.h"

#include "base/bytes.h"
#include "base/tree_store.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/frameset_elements.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/box_services.h"
#include "style/layout/replaced_boxes.h"

namespace {

// Digits and Html_RelativeWidth clamp to this after every digit, so the running number never
// exceeds 32767 * 10 + 9 and a digit string of any length cannot overflow int32_t.
enum : int32_t { SPAN_LIMIT = 32767 };
// Images narrower or lower than this (in declared pixels) are spacers.
enum : int32_t { SPACER_LIMIT = 10 };

// A null value matches nothing, so callers can pass the result for a missing attribute straight
// in.
bool Is(const char* value, int32_t length, const char* word) {
  return value && Str_SpanEqualsCStrNoCase(value, length, word);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits after spaces, clamped; -1 without any.
int32_t Digits(const char* value, int32_t length) {
  if (!value) return -1;
  int32_t i = 0;
  while (i < length && value[i] == ' ') ++i;
  // A sign, a letter or blank text gives -1, which callers can tell apart from a real 0.
  if (i == length || !IsDigit(value[i])) return -1;
  int32_t n = 0;
  // Reading stops at the first character that is not a digit, so "12px" gives 12 and "40000" gives
  // 32767.
  for (; i < length && IsDigit(value[i]); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > SPAN_LIMIT) n = SPAN_LIMIT;
  }
  return n;
}

// Null means the attribute is missing; one that is present without a value comes back as a
// non-null pointer. Has and the border, frame and rules tests rely on this difference.
const char* Attr(const HtmlLayoutState* state, CellRef node, const char* name, int32_t* length) {
  const char* value = nullptr;
  *length = 0;
  if (!Html_GetAttribute(state, node, name, &value, length)) return nullptr;
  return value ? value : "";
}

bool Has(const HtmlLayoutState* state, CellRef node, const char* name) {
  int32_t length = 0;
  return Attr(state, node, name, &length) != nullptr;
}

// A span of digits: missing values and values below 1 give 1.
int32_t Span(const HtmlLayoutState* state, CellRef node, const char* name) {
  int32_t length = 0;
  const char* value = Attr(state, node, name, &length);
  int32_t n = Digits(value, length);
  // Missing (-1), "0" and "-3" (also -1) all become 1, so no cell or column ever spans less than
  // one place.
  return n < 1 ? 1 : n;
}

const TreeLinks* Links(const DomTree* dom, CellRef node) {
  return Coll_TreeLinks(&dom->store, node);
}

// The payload is cast without a check of the node's kind, so the node must be an element. The
// result is 0 while the element has no render record.
CellRef RecordOf(const HtmlLayoutState* state, CellRef node) {
  return static_cast<CellRef>(
      static_cast<DomElementPayload*>(Doc_NodePayload(state->binding.tree, node))->renderRecord);
}

// Turns the frame word into a mask of sides: "hsides" gives top and bottom, and a word not in the
// table gives 0, which is no side at all.
int32_t FrameMask(const char* value, int32_t length) {
  struct Side {
    const char* word;
    int32_t mask;
  };
  static const Side kSides[] = {
      {"above", HTML_TABLE_FRAME_TOP},
      {"below", HTML_TABLE_FRAME_BOTTOM},
      {"hsides", HTML_TABLE_FRAME_TOP | HTML_TABLE_FRAME_BOTTOM},
      {"lhs", HTML_TABLE_FRAME_LEFT},
      {"rhs", HTML_TABLE_FRAME_RIGHT},
      {"vsides", HTML_TABLE_FRAME_LEFT | HTML_TABLE_FRAME_RIGHT},
      {"box", HTML_TABLE_FRAME_ALL},
      {"border", HTML_TABLE_FRAME_ALL},
  };
  for (const Side& s : kSides)
    if (Is(value, length, s.word)) return s.mask;
  return 0;
}

int32_t Rules(const char* value, int32_t length) {
  if (Is(value, length, "groups")) return HTML_TABLE_RULES_GROUPS;
  if (Is(value, length, "rows")) return HTML_TABLE_RULES_ROWS;
  if (Is(value, length, "cols")) return HTML_TABLE_RULES_COLS;
  if (Is(value, length, "all")) return HTML_TABLE_RULES_ALL;
  return HTML_TABLE_RULES_NONE;
}

// given tells a missing width from one that is not relative: "50" returns -1 with given true, and
// that keeps Html_ColumnAttributes from looking at the COLGROUP.
int32_t OwnRelativeWidth(const HtmlLayoutState* state, CellRef node, bool* given) {
  int32_t length = 0;
  const char* width = Attr(state, node, "width", &length);
  *given = width != nullptr;
  return Html_RelativeWidth(width, length);
}

// A length the element's declarations give in pixels, -1 otherwise.
int32_t PixelLength(const RenderTree* tree, CellRef record, int32_t property) {
  // Only one declaration list is read: when ELEM_STYLE_SECOND exists, a length found only in
  // ELEM_STYLE_FIRST is not seen.
  CellRef decls = Box_GetRef(tree, record, ELEM_STYLE_SECOND);
  if (!decls) decls = Box_GetRef(tree, record, ELEM_STYLE_FIRST);
  if (!decls || !tree->declarations) return -1;
  DeclIterator it;
  int32_t result = -1;
  if (Css_DeclIterBegin(&it, &decls, tree->declarations)) {
    uint8_t keyword = CSS_CODE_ABSENT, unit = 0;
    int32_t value = 0;
    // Keywords and lengths in other units leave the result at -1, so callers cannot mistake them
    // for pixels.
    if (Css_GetLength(&it, property, &keyword, &value, &unit) && keyword == CSS_CODE_VALUE &&
        (unit & CSS_UNIT_MASK) == CSS_UNIT_PX)
      result = value;
  }
  Css_DeclIterEnd(&it);
  return result;
}

// An IMG counts as a large image unless its box is a spacer: both sizes
// declared in pixels and either below SPACER_LIMIT.
bool IsLargeImage(const HtmlLayoutState* state, const RenderTree* tree, CellRef img) {
  CellRef record = RecordOf(state, img);
  // Without an element box there are no declarations to judge by, so the image counts as large.
  if (!record || !tree || Box_Kind(tree, record) != BOX_KIND_ELEMENT) return true;
  int32_t width = PixelLength(tree, record, CSS_PROP_WIDTH);
  int32_t height = PixelLength(tree, record, CSS_PROP_HEIGHT);
  // One size that is missing or not in pixels is enough to make the image large; a spacer needs
  // both.
  if (width < 0 || height < 0) return true;
  // With both sizes known, 200 by 8 is a spacer while 10 by 10 is already large.
  return width >= SPACER_LIMIT && height >= SPACER_LIMIT;
}

// A text node counts when it holds more than line ends, tabs and spaces.
bool TextCounts(const DomTree* dom, CellRef node) {
  // A node of this subkind counts as content whatever its bytes are, so it is decided before they
  // are read.
  if (Doc_NodeType(dom, node)->subkind == DOM_TEXT_NBSP) return true;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
  // The span must lie inside the document's text. Testing offset against textEnd first keeps the
  // subtraction from going negative, and subtracting instead of adding offset and length avoids an
  // overflow.
  if (text->offset < 0 || text->length <= 0 || text->offset > dom->textEnd ||
      text->length > dom->textEnd - text->offset)
    return false;
  const char* bytes = Doc_TextBase(dom) + text->offset;
  for (int32_t i = 0; i < text->length; ++i)
    if (bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\t' && bytes[i] != ' ') return true;
  return false;
}

// The next node in document order inside `root`, skipping the children of
// `node` when asked.
CellRef NextInside(const DomTree* dom, CellRef root, CellRef node, bool skip_children) {
  // Children come first, which gives document order. Passing skip_children moves on to whatever
  // follows the whole subtree of node.
  if (!skip_children && Links(dom, node)->first_child) return Links(dom, node)->first_child;
  // Climbs until an ancestor has a next sibling. Stopping at root before looking at its siblings
  // keeps the walk inside: after the last text of a cell it climbs to the cell and returns 0.
  while (node && node != root) {
    if (Links(dom, node)->next) return Links(dom, node)->next;
    node = Links(dom, node)->parent;
  }
  return 0;
}

// Tells whether nested tables and large images in cells must be recorded. When not,
// Html_CellContent can stop at the first content it meets.
bool Notes(const HtmlLayoutState* state) {
  return (state->page.view_flags & HTML_VIEW_FIT_TO_WIDTH) ||
         Html_TableLayoutMode(state) == HTML_TABLES_MAY_WRAP;
}

// Returns 1 in every case, because a cell element that got no table cell box simply has nothing to
// mark.
int SetCellFlags(HtmlBoxBuild* b, CellRef node) {
  CellRef record = RecordOf(b->state, node);
  if (!record || Box_Kind(b->tree, record) != BOX_KIND_ELEMENT) return 1;
  CellRef block = Box_GetRef(b->tree, record, ELEM_PRINCIPAL);
  if (!block || Box_Kind(b->tree, block) != BOX_KIND_BLOCK ||
      Box_GetI32(b->tree, block, BLOCK_CODE) != BLOCK_CODE_CELL)
    return 1;
  uint32_t flags = static_cast<uint32_t>(Box_GetI32(b->tree, block, BLOCK_FLAGS));
  // The three content bits are cleared before the new ones go in, so a cell marked again keeps no
  // stale answer; the other block flags stay as they are.
  flags &= ~uint32_t{BLOCK_CELL_EMPTY | BLOCK_CELL_NESTED_TABLE | BLOCK_CELL_LARGE_IMAGE};
  flags |= Html_CellContent(b->state, b->tree, node, Notes(b->state));
  Box_SetI32(b->tree, block, BLOCK_FLAGS, static_cast<int32_t>(flags));
  return 1;
}

// The frame words of an inline frame from its attributes (its source from
// src, or data for an OBJECT shown as one).
void InlineFrameWords(const HtmlLayoutState* state, CellRef node, BoxWord out[FRAME_WORDS]) {
  Html_FrameWords(state, node, nullptr, out);
  if (Doc_HtmlTagOf(state->binding.tree, node) != HTML_TAG_OBJECT) return;
  int32_t length = 0;
  const char* data = Attr(state, node, "data", &length);
  // For an OBJECT the source found by Html_FrameWords is dropped first, so a missing or empty data
  // attribute leaves a zero source.
  out[HTML_FRAME_SOURCE] = out[HTML_FRAME_SOURCE + 1] = 0;
  if (data && length > 0) {
    // The source is kept as an offset from the document's text base plus a length, not as a
    // pointer, so data has to point into that text.
    out[HTML_FRAME_SOURCE] = static_cast<BoxWord>(data - Doc_TextBase(state->binding.tree));
    out[HTML_FRAME_SOURCE + 1] = length;
  }
}

}  // namespace

// Opens the box of an IFRAME, or of an OBJECT shown as one, and ties it to the page. Returns 0 on
// failure; 1 with a zero *record means that no box was made.
int Html_StartInlineFrame(HtmlBoxBuild* b, CellRef parent, CellRef node,
                          const CssCascadeList* matched, CellRef decls, CellRef object_record,
                          CellRef* record) {
  const LayoutServices* services = Lay_BoxServices();
  // A page that decides about objects gives every inline frame its record;
  // one without a record then shows its content.
  if (!services || !services->subframeView || (b->object_shown && !object_record))
    return Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
  BoxWord words[FRAME_WORDS];
  InlineFrameWords(b->state, node, words);
  if (!Lay_AddInlineFrameBox(b->tree, parent, Html_CursorFor(b, parent), decls, object_record,
                             words, record))
    return 0;
  if (!*record) return 1;
  // The class is the low byte of ELEM_CLASS, and the range test needs the inline frame classes to
  // stay contiguous from LC_IFRAME_INLINE to LC_IFRAME_BLOCK.
  uint8_t layout_class = static_cast<uint8_t>(Box_GetI32(b->tree, *record, ELEM_CLASS) & 0xFF);
  bool holds_frame = layout_class >= LC_IFRAME_INLINE && layout_class <= LC_IFRAME_BLOCK;
  if (!holds_frame) return 1;
  // The frame shows the source: the element's own content is not built.
  b->skip_content = node;
  // Without a page only the layout box is wanted; the element record and focus states below belong
  // to the page.
  if (!b->page) return 1;
  CellRef element = Html_PageRecordOf(b, node, *record);
  if (!element) return 0;
  PageElementRecord* e = Page_ElementAt(b->page, element);
  e->flags |= PEL_FRAME | PEL_LINK;
  if (b->page->flags & PAGE_NOT_FOCUSABLE) e->flags |= PEL_UNFOCUSABLE;
  return Html_SetStatePair(b, element, HTML_PAIR_FOCUS_STATES, matched);
}

namespace {

// FRAMESET: its words and box, then the load and unload handlers on the
// document's record.
int StartFrameset(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef* record) {
  if (!Html_StartFrameset(b, parent, node, record)) return 0;
  if (!*record) return 1;
  // Set only once a frame set box really exists, after both the failure and the no-box exits.
  b->state->flags |= HTML_BUILD_FRAMESET;
  // Filled without gaps, so n is the count to register: with only onunload present, found[0] holds
  // the unload entry. The names and codes arrays are parallel and must keep the same order.
  HtmlEventAttribute found[2];
  int32_t n = 0;
  const char* names[] = {"onload", "onunload"};
  const int32_t codes[] = {HTML_EVENT_LOAD, HTML_EVENT_UNLOAD};
  for (int i = 0; i < 2; ++i) {
    int32_t length = 0;
    const char* text = nullptr;
    if (Html_GetAttribute(b->state, node, names[i], &text, &length) && text)
      found[n++] = {codes[i], text, length};
  }
  if (!b->page || n == 0) return 1;
  // The handlers are registered on the tree's root node, not on the FRAMESET node, while the
  // record passed is the frame set's own.
  return Html_RegisterEventTexts(b, b->state->binding.tree->store.root, *record, found, n, 0);
}

}  // namespace

int32_t Html_TableLayoutMode(const HtmlLayoutState* state) {
  int32_t mode = state->page.frame_mode;
  // Any frame_mode other than the two named ones reads as HTML_TABLES_AS_TABLES, so callers can
  // compare with one constant and need no range check.
  return mode == HTML_TABLES_AS_BOXES || mode == HTML_TABLES_MAY_WRAP ? mode
                                                                       : HTML_TABLES_AS_TABLES;
}

// Reads a width such as "3*" and returns -1 for everything that is not relative. "3*" gives 3,
// "0*" gives 0, and "50%" or "3 *" give -1 because the star must follow the digits directly.
int32_t Html_RelativeWidth(const char* value, int32_t length) {
  if (!value) return -1;
  int32_t i = 0;
  while (i < length && value[i] == ' ') ++i;
  int32_t start = i, n = 0;
  for (; i < length && IsDigit(value[i]); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > SPAN_LIMIT) n = SPAN_LIMIT;
  }
  if (i == length || value[i] != '*') return -1;
  // A star without digits counts as one share, so "*" equals "1*".
  return i == start ? 1 : n;
}

TableAttributes Html_TableAttributes(const HtmlLayoutState* state, CellRef node) {
  // These values hold for a table without attributes; align leaves CSS_CODE_VALUE only for
  // "center".
  TableAttributes a = {CSS_CODE_VALUE, 0, HTML_TABLE_RULES_NONE};
  int32_t length = 0;
  const char* align = Attr(state, node, "align", &length);
  if (Is(align, length, "center")) a.align = CSS_KW_CENTER;
  const char* frame = Attr(state, node, "frame", &length);
  if (frame) a.frame = FrameMask(frame, length);
  const char* rules = Attr(state, node, "rules", &length);
  if (rules) a.rules = Rules(rules, length);
  const char* border = Attr(state, node, "border", &length);
  // border is handled last because it only fills in what frame and rules left open. With
  // border="1" rules="rows" the table gets row rules and all four frame sides; a border without a
  // number gives -1 from Digits and so counts as on.
  if (border) {
    // border="0" draws nothing; any other border, or one without a number,
    // draws every side and every rule the table does not name itself.
    bool on = Digits(border, length) != 0;
    // The test is whether the attribute is present, not what it gave: an unknown rules word still
    // blocks the border default and leaves no rules.
    if (!rules) a.rules = on ? HTML_TABLE_RULES_ALL : HTML_TABLE_RULES_NONE;
    if (!frame) a.frame = on ? HTML_TABLE_FRAME_ALL : 0;
  }
  return a;
}

TablePartAttributes Html_CellAttributes(const HtmlLayoutState* state, CellRef node) {
  // Gives the same answer as the three lookups below would for an element without attributes,
  // without making them.
  if (Html_HasNoAttributes(state, node)) return {1, 1, 0};
  // Only the presence of nowrap counts, so nowrap="false" also gives 1.
  return {Span(state, node, "rowspan"), Span(state, node, "colspan"),
          Has(state, node, "nowrap") ? 1 : 0};
}

TablePartAttributes Html_ColumnAttributes(const HtmlLayoutState* state, CellRef node) {
  bool given = false;
  int32_t relative = OwnRelativeWidth(state, node, &given);
  const DomTree* dom = state->binding.tree;
  CellRef parent = Links(dom, node)->parent;
  // A COL takes its COLGROUP's width only when it has no width attribute itself. Inside a COLGROUP
  // with "2*", a bare COL gets 2, while one with width="50" keeps -1.
  if (!given && Doc_HtmlTagOf(dom, node) == HTML_TAG_COL && parent &&
      Doc_NodeType(dom, parent)->kind == DOM_KIND_ELEMENT &&
      Doc_HtmlTagOf(dom, parent) == HTML_TAG_COLGROUP)
    relative = OwnRelativeWidth(state, parent, &given);
  // Columns share the struct with cells but fill it differently: the second value is the relative
  // width here, with -1 for none, where cells put colspan.
  return {Span(state, node, "span"), relative, 0};
}

// Walks the cell's subtree and returns its BLOCK_CELL_ bits. BLOCK_CELL_EMPTY never comes together
// with the other two, since both are set only after an element has been counted as content.
uint32_t Html_CellContent(const HtmlLayoutState* state, const RenderTree* tree, CellRef cell,
                          bool note) {
  const DomTree* dom = state->binding.tree;
  bool content = false;
  uint32_t notes = 0;
  for (CellRef n = NextInside(dom, cell, cell, false); n;) {
    bool skip = false;
    const uint32_t kind = Doc_NodeType(dom, n)->kind;
    if (kind == DOM_KIND_ELEMENT) {
      // Any element makes the cell non-empty, even one without children such as a BR.
      content = true;
      int32_t tag = Doc_HtmlTagOf(dom, n);
      if (note && tag == HTML_TAG_TABLE) {
        notes |= BLOCK_CELL_NESTED_TABLE;
        // The nested table's subtree is passed over, so a large image inside it is not noted on
        // the outer cell.
        skip = true;
      } else if (note && tag == HTML_TAG_IMG && IsLargeImage(state, tree, n)) {
        notes |= BLOCK_CELL_LARGE_IMAGE;
      }
    } else if (kind == DOM_KIND_TEXT && TextCounts(dom, n)) {
      content = true;
    }
    // Without notes the first content settles the answer; with them the walk goes on, as a table
    // or image may still follow.
    if (content && !note) break;
    n = NextInside(dom, cell, n, skip);
  }
  return notes | (content ? 0u : uint32_t{BLOCK_CELL_EMPTY});
}

// The tags here match the cases of Html_TableOrFrameStart. A tag added only here would fall to the
// default there and get an ordinary element box.
int Html_IsTableOrFrameTag(int32_t tag) {
  switch (tag) {
    case HTML_TAG_TABLE: case HTML_TAG_CAPTION: case HTML_TAG_X_CAPTION: case HTML_TAG_X_TD:
    case HTML_TAG_X_TR: case HTML_TAG_THEAD: case HTML_TAG_TBODY: case HTML_TAG_TFOOT:
    case HTML_TAG_TR: case HTML_TAG_TD: case HTML_TAG_TH: case HTML_TAG_COL:
    case HTML_TAG_COLGROUP: case HTML_TAG_FRAMESET: case HTML_TAG_FRAME: case HTML_TAG_IFRAME:
      return 1;
    default:
      return 0;
  }
}

// Opens the box for one start tag. 0 is failure; 1 with *record still 0 is a success that made no
// box, as for columns when tables are shown as boxes.
int Html_TableOrFrameStart(HtmlBoxBuild* b, int32_t tag, CellRef parent, CellRef node,
                           const CssCascadeList* matched, CellRef decls, CellRef* record) {
  *record = 0;
  RenderTree* tree = b->tree;
  const LayoutCursor* cursor = Html_CursorFor(b, parent);
  const bool boxes = Html_TableLayoutMode(b->state) == HTML_TABLES_AS_BOXES;
  switch (tag) {
    case HTML_TAG_FRAMESET:
      return StartFrameset(b, parent, node, record);
    case HTML_TAG_FRAME:
      return Html_StartFrame(b, parent, node, record);
    case HTML_TAG_IFRAME: {
      CellRef object_record = 0;
      // object_record stays 0 when the page gives the frame no record, and Html_StartInlineFrame
      // then shows the element's content instead.
      if (b->object_shown) b->object_shown(b->image_context, node, &object_record);
      return Html_StartInlineFrame(b, parent, node, matched, decls, object_record, record);
    }
    case HTML_TAG_TABLE: {
      if (boxes) return Lay_OpenBlockElementBox(tree, parent, cursor, decls, record);
      TableAttributes a = Html_TableAttributes(b->state, node);
      return Lay_OpenTableBox(tree, parent, cursor, decls, &a, record);
    }
    case HTML_TAG_CAPTION:
    case HTML_TAG_X_CAPTION:
    case HTML_TAG_X_TD:
    case HTML_TAG_X_TR:
      // The X_ tags share the caption's path: a block box when tables are shown as boxes, a
      // caption box otherwise.
      if (boxes) return Lay_OpenBlockElementBox(tree, parent, cursor, decls, record);
      return Lay_OpenTableCaptionBox(tree, parent, cursor, decls, record);
    case HTML_TAG_THEAD:
    case HTML_TAG_TBODY:
    case HTML_TAG_TFOOT: {
      if (boxes) return Lay_OpenBlockElementBox(tree, parent, cursor, decls, record);
      int32_t kind = tag == HTML_TAG_THEAD   ? HTML_ROW_GROUP_HEAD
                     : tag == HTML_TAG_TBODY ? HTML_ROW_GROUP_BODY
                                             : HTML_ROW_GROUP_FOOT;
      return Lay_OpenTableRowGroupBox(tree, parent, cursor, decls, kind, record);
    }
    case HTML_TAG_TR:
      // When tables are shown as boxes, rows and cells become inline boxes inside the table's and
      // row groups' block boxes.
      if (boxes) return Lay_OpenInlineElementBox(tree, parent, cursor, decls, record);
      return Lay_OpenTableRowBox(tree, parent, cursor, decls, record);
    case HTML_TAG_TD:
    case HTML_TAG_TH: {
      if (boxes) return Lay_OpenInlineElementBox(tree, parent, cursor, decls, record);
      TablePartAttributes a = Html_CellAttributes(b->state, node);
      return Lay_OpenTableCellBox(tree, parent, cursor, decls, &a, record);
    }
    case HTML_TAG_COLGROUP:
    case HTML_TAG_COL: {
      // Columns have no content to show, so without table layout they are skipped and *record
      // stays 0.
      if (boxes) return 1;
      TablePartAttributes a = Html_ColumnAttributes(b->state, node);
      return tag == HTML_TAG_COL ? Lay_OpenTableColumnBox(tree, parent, cursor, decls, &a, record)
                                 : Lay_OpenTableColumnGroupBox(tree, parent, cursor, decls, &a,
                                                               record);
    }
    default:
      return Lay_OpenElementBox(tree, parent, cursor, node, decls, record);
  }
}

int Html_TableOrFrameEnd(HtmlBoxBuild* b, int32_t tag, CellRef node) {
  // Cell flags wait for the end tag because they depend on the finished content, including the
  // records of images inside. When tables are shown as boxes there is no cell box to mark.
  if ((tag == HTML_TAG_TD || tag == HTML_TAG_TH) &&
      Html_TableLayoutMode(b->state) != HTML_TABLES_AS_BOXES)
    return SetCellFlags(b, node);
  return 1;
}
