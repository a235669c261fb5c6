// FRAMESET and FRAME starts (see frameset_elements.h).
#include "html/frameset_elements.h"

#include <cstring>

#include "base/num_format.h"
#include "engine/viewport.h"
#include "markup/attr_values.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "style/layout/box_construct.h"

namespace {

// An attribute's value (null with length 0 when absent or without value).
const char* Value(const HtmlLayoutState* state, CellRef node, const char* name, int32_t* length,
                  bool* present = nullptr) {
  const char* value = nullptr;
  *length = 0;
  // The found result and the value are kept apart, so a caller that passes present can tell an
  // attribute written without a value from one that is absent; the returned pointer alone is null
  // for both.
  int found = Html_GetAttribute(state, node, name, &value, length);
  if (present) *present = found != 0;
  return found ? value : nullptr;
}

// Place and length of an attribute's value in the document's text store.
void Span(const HtmlLayoutState* state, CellRef node, const char* name, BoxWord* place,
          BoxWord* length) {
  int32_t n = 0;
  const char* value = Value(state, node, name, &n);
  *place = *length = 0;
  // An absent or empty attribute leaves both words 0, so a length of 0 means there is no text to
  // look up. Otherwise the place is an offset from the text base, which requires the value to
  // point into that same store.
  if (!value || n <= 0) return;
  *place = static_cast<BoxWord>(value - Doc_TextBase(state->binding.tree));
  *length = n;
}

// A pixel number of digits, or -1 without any.
int32_t Pixels(const char* text, int32_t n) {
  if (!text || n <= 0) return -1;
  int32_t left = 0;
  int overflow = 0;
  const char* end = text;
  uint32_t value = Num_ParseUInt(text, n, &end, &left, 10, &overflow);
  // Only a value with no leading number is refused here. What follows the digits is not checked,
  // so "10%" counts as 10.
  if (end == text) return -1;
  // Too large a number is held at the int32_t maximum, so 3000000000 becomes 2147483647 and cannot
  // turn negative and be taken for the -1 of a missing number.
  return overflow || value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(value);
}

// The border colour and frame border an element sets for itself.
void OwnBorder(const HtmlLayoutState* state, CellRef node, BoxWord* color, BoxWord* border) {
  int32_t n = 0;
  const char* value = Value(state, node, "bordercolor", &n);
  if (value) {
    uint32_t parsed = Doc_ParseHtmlColor(value, n);
    // A colour that does not parse leaves the caller's value, inherited or default, in place.
    if (parsed != kDocNoColor) *color = static_cast<BoxWord>(parsed);
  }
  value = Value(state, node, "frameborder", &n);
  if (value) *border = Doc_ParseYesNoNumber(value, n);
}

// The words of the record's FramesetBox into out; null when it has none.
const BoxWord* FramesetWordsOf(const HtmlBoxBuild* build, CellRef record,
                               BoxWord out[FRAMESET_WORDS]) {
  // The result is either null or out itself, so the caller's array must live as long as the
  // returned pointer is used. The box's kind is checked before its words are read, because another
  // kind of box does not hold frameset words.
  if (!record) return nullptr;
  CellRef box = Box_GetRef(build->tree, record, ELEM_PRINCIPAL);
  if (!box || Box_Kind(build->tree, box) != LAY_KIND_FRAMESET) return nullptr;
  Box_ReadWords(build->tree, box, out, FRAMESET_WORDS);
  return out;
}

DomElementPayload* PayloadOf(const HtmlBoxBuild* build, CellRef node) {
  return static_cast<DomElementPayload*>(Doc_NodePayload(build->state->binding.tree, node));
}

}  // namespace

// The first element child other than HEAD decides, and text or comments before it are passed over.
// HEAD then FRAMESET gives 1; HEAD, BODY, FRAMESET gives 0.
int Html_IsFramesetDocument(const HtmlLayoutState* state, CellRef html_node) {
  const DomTree* dom = state->binding.tree;
  for (CellRef c = Coll_TreeLinks(&dom->store, html_node)->first_child; c;
       c = Coll_TreeLinks(&dom->store, c)->next) {
    if (Doc_NodeType(dom, c)->kind != DOM_KIND_ELEMENT) continue;
    int32_t tag = Doc_HtmlTagOf(dom, c);
    if (tag == HTML_TAG_HEAD) continue;
    return tag == HTML_TAG_FRAMESET ? 1 : 0;
  }
  return 0;
}

// Starts from the parent's words or the defaults, lets the element's own attributes override them,
// and settles the width last because its default depends on the final border.
void Html_FramesetWords(const HtmlLayoutState* state, CellRef node, const BoxWord* parent_words,
                        BoxWord out[FRAMESET_WORDS]) {
  for (int i = 0; i < FRAMESET_WORDS; ++i) out[i] = 0;
  BoxWord color = HTML_FRAME_DEFAULT_COLOR, border = 1, width = -1;
  if (parent_words) {
    color = parent_words[HTML_FRAMESET_COLOR];
    border = parent_words[HTML_FRAMESET_BORDER];
    width = parent_words[HTML_FRAMESET_WIDTH];
  }
  OwnBorder(state, node, &color, &border);
  // The border attribute counts only on the outermost set; nested sets take the width handed down.
  // A value without digits keeps -1 and so falls to the default below.
  if (!parent_words) {
    int32_t n = 0;
    const char* value = Value(state, node, "border", &n);
    if (value) width = Pixels(value, n) >= 0 ? Pixels(value, n) : width;
  }
  // Only an unset width is replaced. An explicit border="0" stays 0, and a nested set keeps its
  // parent's settled width even if its own frameborder differs.
  if (width < 0)
    width = border ? int32_t{HTML_FRAME_BORDER_ON_WIDTH} : int32_t{HTML_FRAME_BORDER_OFF_WIDTH};
  Span(state, node, "rows", &out[HTML_FRAMESET_ROWS], &out[HTML_FRAMESET_ROWS + 1]);
  Span(state, node, "cols", &out[HTML_FRAMESET_COLS], &out[HTML_FRAMESET_COLS + 1]);
  out[HTML_FRAMESET_COLOR] = color;
  out[HTML_FRAMESET_BORDER] = border;
  out[HTML_FRAMESET_WIDTH] = width;
}

void Html_FrameWords(const HtmlLayoutState* state, CellRef node, const BoxWord* parent_words,
                     BoxWord out[FRAME_WORDS]) {
  for (int i = 0; i < FRAME_WORDS; ++i) out[i] = 0;
  BoxWord color =
      parent_words ? parent_words[HTML_FRAMESET_COLOR] : BoxWord{HTML_FRAME_DEFAULT_COLOR};
  BoxWord border = parent_words ? parent_words[HTML_FRAMESET_BORDER] : 1;
  OwnBorder(state, node, &color, &border);
  Span(state, node, "name", &out[HTML_FRAME_NAME], &out[HTML_FRAME_NAME + 1]);
  Span(state, node, "src", &out[HTML_FRAME_SOURCE], &out[HTML_FRAME_SOURCE + 1]);
  int32_t n = 0;
  const char* value = Value(state, node, "marginwidth", &n);
  // Margins keep -1 when not given, so an explicit 0 remains distinct.
  out[HTML_FRAME_MARGIN_WIDTH] = Pixels(value, n);
  value = Value(state, node, "marginheight", &n);
  out[HTML_FRAME_MARGIN_HEIGHT] = Pixels(value, n);
  value = Value(state, node, "scrolling", &n);
  // The parsed scrolling value is stored directly as a scroll mode, so the two enumerations must
  // keep equal numbers.
  static_assert(int32_t{DOC_SCROLLING_YES} == int32_t{SCROLL_MODE_ALWAYS} &&
                int32_t{DOC_SCROLLING_NO} == int32_t{SCROLL_MODE_NEVER} &&
                int32_t{DOC_SCROLLING_AUTO} == int32_t{SCROLL_MODE_AUTO});
  out[HTML_FRAME_SCROLLING] = value ? Doc_ParseScrolling(value, n) : SCROLL_MODE_AUTO;
  out[HTML_FRAME_COLOR] = color;
  out[HTML_FRAME_BORDER] = border;
  bool no_resize = false;
  // Presence alone counts here; any value given to noresize is ignored.
  Value(state, node, "noresize", &n, &no_resize);
  out[HTML_FRAME_NO_RESIZE] = no_resize ? 1 : 0;
}

// The document tree tells whether the set is outermost, while the box of the parent record
// supplies the words a nested set inherits. A return of 1 with a record of 0 means nothing was
// built, which is not a failure.
int Html_StartFrameset(HtmlBoxBuild* build, CellRef parent, CellRef node, CellRef* record) {
  *record = 0;
  HtmlLayoutState* state = build->state;
  const DomTree* dom = state->binding.tree;
  CellRef parent_node = Coll_TreeLinks(&dom->store, node)->parent;
  bool outermost = parent_node && Doc_NodeType(dom, parent_node)->kind == DOM_KIND_ELEMENT &&
                   Doc_HtmlTagOf(dom, parent_node) == HTML_TAG_HTML;
  BoxWord parent_copy[FRAMESET_WORDS];
  const BoxWord* parent_words = outermost ? nullptr : FramesetWordsOf(build, parent, parent_copy);
  // A FRAMESET anywhere else (inside a body, or under a frame) builds nothing.
  if (!outermost && !parent_words) return 1;
  BoxWord words[FRAMESET_WORDS];
  Html_FramesetWords(state, node, parent_words, words);
  int ok = outermost ? Lay_AddFramesetRoot(build->tree, words, record)
                     : Lay_AddFrameset(build->tree, parent, nullptr, words, record);
  // The node is linked to its record only after the box was added, so a failed add leaves the
  // payload untouched.
  if (ok) PayloadOf(build, node)->renderRecord = *record;
  if (ok && outermost) state->flags |= HTML_BUILD_FRAMESET;
  return ok;
}

int Html_StartFrame(HtmlBoxBuild* build, CellRef parent, CellRef node, CellRef* record) {
  *record = 0;
  BoxWord parent_copy[FRAMESET_WORDS];
  const BoxWord* parent_words = FramesetWordsOf(build, parent, parent_copy);
  // A frame needs a frameset box directly above it; elsewhere it is skipped with success and a
  // record of 0.
  if (!parent_words) return 1;
  BoxWord words[FRAME_WORDS];
  Html_FrameWords(build->state, node, parent_words, words);
  int ok = Lay_AddFrame(build->tree, parent, nullptr, words, record);
  if (ok) PayloadOf(build, node)->renderRecord = *record;
  return ok;
}
