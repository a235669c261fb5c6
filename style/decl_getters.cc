/*
 * Answers questions about one declaration block: a getter looks up a property's record through the
 * iterator and turns it into a keyword, number, colour or atom, with a fallback when nothing
 * usable is found. The shared helpers differ in what counts as usable: KeywordOr takes any record,
 * NumberOr and FindNumber want one marked as holding a value, and AtomOf also wants a given kind.
 * Fallbacks come from the defaults reached through the iterator's store, or are fixed in the
 * getter. A few getters build on others: border spacing and empty cells depend on the collapse
 * mode, border colours on the text colour, and the font on the default font. Nothing is cached, so
 * a call repeats its lookups.
 */
#include "style/decl_getters.h"

#include "style/css_vocabulary.h"

namespace {

// Follows iter->store without a null check, so an iterator must be tied to a store that has
// defaults, even when the block is empty.
inline const CssDefaults* Defaults(const DeclIterator* iter) {
  return iter->store->defaults;
}

// Returns the code of whatever record is found, so a property set to a number answers
// CSS_CODE_VALUE and one set to inherit answers CSS_KW_INHERIT. The fallback serves only a missing
// record.
inline uint8_t KeywordOr(const DeclIterator* iter, int32_t id, uint8_t absent) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  return r ? r->keyword : absent;
}

// The number of a record that holds one (keyword 176), else null.
inline const DeclarationRecord* FindNumber(const DeclIterator* iter, int32_t id) {
  // The keyword test matters because a keyword record's value word is not the property's number.
  // Filtering here makes "auto" or "none" look absent to the callers, which then use their own
  // fallback.
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  return r && r->keyword == CSS_CODE_VALUE ? r : nullptr;
}

// The value word is unsigned and the cast brings back the sign: 0xFFFFFFFB comes out as -5. When
// the fallback is used the unit is 0, so a caller never pairs the fallback with a stale unit.
int32_t NumberOr(const DeclIterator* iter, int32_t id, uint8_t* unit, int32_t absent) {
  const DeclarationRecord* r = FindNumber(iter, id);
  if (unit) *unit = r ? r->flags & CSS_DECL_UNIT_MASK : 0;
  return r ? static_cast<int32_t>(r->value) : absent;
}

// Both tests are needed: the keyword says a value is present, the kind says it is of the sort
// asked for. A mismatch gives null, the same as an absent property.
StrAtom AtomOf(const DeclIterator* iter, int32_t id, int32_t kind) {
  const DeclarationRecord* r = FindNumber(iter, id);
  return r && r->kind == kind ? Css_RecordAtom(r) : nullptr;
}

inline int HidesBorder(uint8_t keyword) {
  return keyword == CSS_KW_NONE || keyword == CSS_KW_HIDDEN;
}

// Overrides per-side styles and widths with the block's records, then
// zeroes the width of every side whose style shows no border.
void ReadBorders(const DeclIterator* iter, int32_t widths[4], uint8_t styles[4]) {
  for (int side = 0; side < 4; ++side) {
    // Relies on the four style ids, and likewise the width ids, being consecutive in the order
    // top, right, bottom, left. The arrays must arrive filled, since their contents are the
    // fallbacks.
    styles[side] = KeywordOr(iter, CSS_PROP_BORDER_TOP_STYLE + side, styles[side]);
    widths[side] = NumberOr(iter, CSS_PROP_BORDER_TOP_WIDTH + side, nullptr, widths[side]);
    // Must come after both reads: a width of 5 with style none ends as 0, whichever of the two
    // came from the block and whichever from the fallback.
    if (HidesBorder(styles[side])) widths[side] = 0;
  }
}

}  // namespace

int Css_GetKeyword(const DeclIterator* iter, int32_t id, uint8_t* keyword) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  if (!r) return 0;
  *keyword = r->keyword;
  return 1;
}

// Does not check that the record holds a number: a keyword record also answers 1, with its raw
// value word. Css_GetValue hands back the keyword as well, for callers that must tell the two
// apart.
int Css_GetNumber(const DeclIterator* iter, int32_t id, int32_t* value, uint8_t* unit) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  if (!r) return 0;
  *value = static_cast<int32_t>(r->value);
  if (unit) *unit = r->flags & CSS_DECL_UNIT_MASK;
  return 1;
}

int Css_GetValue(const DeclIterator* iter, int32_t id, uint8_t* keyword, int32_t* value,
                 uint8_t* unit) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  if (!r) return 0;
  *keyword = r->keyword;
  *value = static_cast<int32_t>(r->value);
  if (unit) *unit = r->flags & CSS_DECL_UNIT_MASK;
  return 1;
}

// Gives the word unsigned, for properties whose bits are not a signed quantity, such as colours.
int Css_GetValueWord(const DeclIterator* iter, int32_t id, uint32_t* value) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  if (!r) return 0;
  *value = r->value;
  return 1;
}

// An absent property answers 0, so "not set" and "set to something else" look the same here.
int Css_IsInherit(const DeclIterator* iter, int32_t id) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, id);
  return r && r->keyword == CSS_KW_INHERIT;
}

// The result still tells a declared length from the filled-in auto: 1 means a record was found, 0
// means the outputs hold the substitute.
int Css_GetLength(const DeclIterator* iter, int32_t id, uint8_t* keyword, int32_t* value,
                  uint8_t* unit) {
  if (Css_GetValue(iter, id, keyword, value, unit)) return 1;
  *keyword = CSS_KW_AUTO;
  *value = 0;
  *unit = 0;
  return 0;
}

uint8_t Css_GetDisplay(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_DISPLAY, Defaults(iter)->display);
}

// The flags are the record's whole flag byte, not just the unit bits that the numeric getters mask
// out. With no record they are 32.
uint8_t Css_GetDisplayAndFlags(const DeclIterator* iter, uint8_t* flags) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_DISPLAY);
  *flags = r ? r->flags : 32;
  return r ? r->keyword : Defaults(iter)->display;
}

uint8_t Css_GetFloat(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_FLOAT, Defaults(iter)->float_side);
}
uint8_t Css_GetPosition(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_POSITION, Defaults(iter)->position);
}
uint8_t Css_GetClear(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_CLEAR, CSS_KW_NONE);
}
uint8_t Css_GetOverflow(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_OVERFLOW, CSS_KW_VISIBLE);
}
uint8_t Css_GetVisibility(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_VISIBILITY, Defaults(iter)->visibility);
}
uint8_t Css_GetBackgroundRepeat(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_BACKGROUND_REPEAT, Defaults(iter)->background_repeat);
}
uint8_t Css_GetBackgroundAttachment(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_BACKGROUND_ATTACHMENT, Defaults(iter)->background_attachment);
}
uint8_t Css_GetBorderCollapse(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_BORDER_COLLAPSE, Defaults(iter)->border_collapse);
}
uint8_t Css_GetEmptyCells(const DeclIterator* iter) {
  // In the collapsed model the property has no effect, so a declared "hide" is ignored.
  if (Css_GetBorderCollapse(iter) == CSS_KW_COLLAPSE) return CSS_KW_SHOW;
  return KeywordOr(iter, CSS_PROP_EMPTY_CELLS, CSS_KW_SHOW);
}
uint8_t Css_GetCaptionSide(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_CAPTION_SIDE, Defaults(iter)->caption_side);
}
uint8_t Css_GetTextAlign(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_TEXT_ALIGN, Defaults(iter)->text_align);
}
uint8_t Css_GetWhiteSpace(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_WHITE_SPACE, Defaults(iter)->white_space);
}

// The keyword decides how to read the outputs: value and unit mean something only when
// CSS_CODE_VALUE is returned, and are both 0 otherwise.
uint8_t Css_GetVerticalAlign(const DeclIterator* iter, int32_t* value, uint8_t* unit) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_VERTICAL_ALIGN);
  int number = r && r->keyword == CSS_CODE_VALUE;
  *value = number ? static_cast<int32_t>(r->value) : 0;
  *unit = number ? r->flags & CSS_DECL_UNIT_MASK : 0;
  return r ? r->keyword : Defaults(iter)->vertical_align;
}

// Narrows vertical-align to the answers a table cell can use. CSS_CODE_VALUE comes back both for a
// numeric record and for no record at all, while sub, super and the text-relative keywords fold
// into baseline. Any other keyword, inherit for instance, takes the defaults' cell alignment.
uint8_t Css_GetCellVerticalAlign(const DeclIterator* iter) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_VERTICAL_ALIGN);
  if (!r) return CSS_CODE_VALUE;
  switch (r->keyword) {
    case CSS_KW_TOP:
    case CSS_KW_BOTTOM:
    case CSS_KW_BASELINE:
    case CSS_KW_MIDDLE:
    case CSS_CODE_VALUE:
      return r->keyword;
    case CSS_KW_SUB:
    case CSS_KW_SUPER:
    case CSS_KW_TEXT_TOP:
    case CSS_KW_TEXT_BOTTOM:
      return CSS_KW_BASELINE;
    default:
      return Defaults(iter)->cell_vertical_align;
  }
}

uint8_t Css_GetListStyleType(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_LIST_STYLE_TYPE, Defaults(iter)->list_style_type);
}
uint8_t Css_GetListStylePosition(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_LIST_STYLE_POSITION, CSS_KW_OUTSIDE);
}
uint8_t Css_GetInputRequired(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_WAP_INPUT_REQUIRED, CSS_KW_NONE);
}
uint8_t Css_GetMarqueeStyle(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_WAP_MARQUEE_STYLE, CSS_KW_SCROLL);
}
uint8_t Css_GetMarqueeDir(const DeclIterator* iter) {
  return KeywordOr(iter, CSS_PROP_WAP_MARQUEE_DIR, CSS_KW_RTL);
}
// Fixed answer: the block is not consulted, so a declared direction does not show through this
// getter.
uint8_t Css_GetDirection(const DeclIterator*) {
  return CSS_KW_LTR;
}
uint8_t Css_GetUnicodeBidi(const DeclIterator*) {
  return CSS_KW_NORMAL;
}

int32_t Css_GetWidth(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_WIDTH, unit, -1);
}
int32_t Css_GetHeight(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_HEIGHT, unit, -1);
}
// The fallback is the largest int32_t, so taking the minimum of a width and this limit works
// without a special case for "none".
int32_t Css_GetMaxWidth(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_MAX_WIDTH, unit, 0x7FFFFFFF);
}
int32_t Css_GetMaxHeight(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_MAX_HEIGHT, unit, 0x7FFFFFFF);
}
int32_t Css_GetMinWidth(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_MIN_WIDTH, unit, 0);
}
int32_t Css_GetMinHeight(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_MIN_HEIGHT, unit, 0);
}
int32_t Css_GetLeft(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_LEFT, unit, 0);
}
int32_t Css_GetTop(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_TOP, unit, 0);
}
int32_t Css_GetZIndex(const DeclIterator* iter) {
  return NumberOr(iter, CSS_PROP_Z_INDEX, nullptr, 0);
}
int32_t Css_GetTextIndent(const DeclIterator* iter, uint8_t* unit) {
  return NumberOr(iter, CSS_PROP_TEXT_INDENT, unit, 0);
}

int32_t Css_GetBackgroundPosition(const DeclIterator* iter, int which, uint8_t* unit) {
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_BACKGROUND_POSITION);
  // Any nonzero index means the second half of the pair, which keeps the pair accessors to indexes
  // 0 and 1.
  which = which ? 1 : 0;
  if (!r || r->kind != CSS_KIND_PAIR) {
    *unit = CSS_UNIT_PERCENT;
    return 0;
  }
  *unit = static_cast<uint8_t>(Css_PairUnit(r, which));
  return Css_PairValue(r, which);
}

// Collapsed borders leave no gap, so that case is settled before the record is looked at: a
// declared spacing of 8 still gives 0 and 0. With separate borders, a missing or non-pair record
// gives 2 and 2.
void Css_GetBorderSpacing(const DeclIterator* iter, int32_t* horizontal, int32_t* vertical) {
  if (Css_GetBorderCollapse(iter) == CSS_KW_COLLAPSE) {
    *horizontal = *vertical = 0;
    return;
  }
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_BORDER_SPACING);
  if (!r || r->kind != CSS_KIND_PAIR) {
    *horizontal = *vertical = 2;
    return;
  }
  *horizontal = Css_PairValue(r, 0);
  *vertical = Css_PairValue(r, 1);
}

// One output carries the line height and the other is set to -1. A scaled number has 8 fractional
// bits: a stored 384 is 1.5 and gives 384 * 100 / 256 = 150 percent. The product is formed in 64
// bits because stored values above 21474836 would overflow 32 bits when multiplied by 100.
void Css_GetLineHeight(const DeclIterator* iter, int32_t* absolute, int32_t* percent) {
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_LINE_HEIGHT);
  if (r && r->kind == CSS_KIND_INTEGER) {
    *absolute = static_cast<int32_t>(r->value);
    *percent = -1;
  } else if (r && r->kind == CSS_KIND_SCALED) {
    *absolute = -1;
    *percent =
        static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(r->value)) * 100 / 256);
  } else {
    // Absent, or "normal": the defaults' spacing, never a height of 0.
    *absolute = -1;
    *percent = Defaults(iter)->line_height_percent;
  }
}

// Keywords other than infinite count as one pass, as an absent property does.
int32_t Css_GetMarqueeLoop(const DeclIterator* iter) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_WAP_MARQUEE_LOOP);
  if (!r) return 1;
  if (r->keyword == CSS_KW_INFINITE) return -1;
  return r->keyword == CSS_CODE_VALUE ? static_cast<int32_t>(r->value) : 1;
}

// A numeric record bypasses the table and is returned as stored. With speeds {10, 20, 30}, slow
// gives 30, and an absent property or any other keyword gives 20.
int32_t Css_GetMarqueeSpeed(const DeclIterator* iter, const int32_t speeds[3]) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_WAP_MARQUEE_SPEED);
  if (!r) return speeds[1];
  switch (r->keyword) {
    case CSS_KW_FAST:
      return speeds[0];
    case CSS_KW_SLOW:
      return speeds[2];
    case CSS_CODE_VALUE:
      return static_cast<int32_t>(r->value);
    default:
      return speeds[1];
  }
}

int32_t Css_GetLetterSpacing(const DeclIterator*) {
  return 0;
}
int32_t Css_GetWordSpacing(const DeclIterator*) {
  return 0;
}

// A keyword record, inherit included, yields the defaults' colour, since FindNumber passes only
// records that hold a value.
uint32_t Css_GetColor(const DeclIterator* iter) {
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_COLOR);
  return r ? r->value : Defaults(iter)->color;
}

uint32_t Css_GetBackgroundColor(const DeclIterator* iter) {
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_BACKGROUND_COLOR);
  return r ? r->value : Defaults(iter)->background_color;
}

// Merges two properties, so focus decoration adds to the declared one and never replaces it: bits
// 1 and 4 give 5. A record of another kind adds nothing.
uint32_t Css_GetTextDecoration(const DeclIterator* iter) {
  uint32_t bits = 0;
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_TEXT_DECORATION);
  if (r && r->kind == CSS_KIND_BITS) bits = r->value;
  r = Css_FindDeclaration(iter, CSS_PROP_FOCUS_BITS);
  if (r && r->kind == CSS_KIND_BITS) bits |= r->value;
  return bits;
}

void Css_GetBorderColors(const DeclIterator* iter, uint32_t colors[4]) {
  // A side without its own colour takes the text colour, looked up once for all four.
  uint32_t color = Css_GetColor(iter);
  for (int side = 0; side < 4; ++side) {
    const DeclarationRecord* r = FindNumber(iter, CSS_PROP_BORDER_TOP_COLOR + side);
    colors[side] = r ? r->value : color;
  }
}

// Reports styles only. Hidden sides are not treated specially here; the width getters do that.
void Css_GetBorderStyles(const DeclIterator* iter, uint8_t styles[4]) {
  for (int side = 0; side < 4; ++side) {
    styles[side] = KeywordOr(iter, CSS_PROP_BORDER_TOP_STYLE + side, Defaults(iter)->border_style);
  }
}

void Css_GetBorderWidths(const DeclIterator* iter, int32_t widths[4]) {
  uint8_t styles[4];
  int32_t medium = Css_MediumBorderWidth(iter->store);
  for (int side = 0; side < 4; ++side) {
    // The default style is seeded because ReadBorders uses it to decide on zeroing: if it is none,
    // a side with a declared width but no declared style ends with width 0.
    styles[side] = Defaults(iter)->border_style;
    widths[side] = medium;
  }
  ReadBorders(iter, widths, styles);
}

void Css_GetBorderWidthsFramed(const DeclIterator* iter, uint32_t frame, int32_t widths[4],
                               uint8_t styles[4]) {
  int32_t medium = Css_MediumBorderWidth(iter->store);
  for (int side = 0; side < 4; ++side) {
    uint32_t axis = side % 2 == 0 ? 2 : 4;  // top and bottom, or right and left
    // A side needs both its own bit and its axis bit. Frame 8 + 16 + 2 = 26 frames the top, but
    // not the right side, because bit 4 is missing.
    int framed = (frame & (8u << side)) && (frame & axis);
    styles[side] = framed ? static_cast<uint8_t>(CSS_KW_INSET) : Defaults(iter)->border_style;
    widths[side] = framed ? 1 : medium;
  }
  // Runs last so that the block wins over the frame: a declared style of none removes a framed
  // side's 1-pixel border.
  ReadBorders(iter, widths, styles);
}

StrAtom Css_GetBackgroundImage(const DeclIterator* iter) {
  return AtomOf(iter, CSS_PROP_BACKGROUND_IMAGE, CSS_KIND_URL);
}
StrAtom Css_GetListStyleImage(const DeclIterator* iter) {
  return AtomOf(iter, CSS_PROP_LIST_STYLE_IMAGE, CSS_KIND_URL);
}
// Tests the kind alone, without asking for CSS_CODE_VALUE as AtomOf does.
StrAtom Css_GetContent(const DeclIterator* iter) {
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_CONTENT);
  return r && r->kind == CSS_KIND_TEXT ? Css_RecordAtom(r) : nullptr;
}

// Three outcomes: 0 when there is no usable record, 1 with null text for an explicit none, and 1
// with the text for a key. Callers must check the text even on 1.
int Css_GetShortcutKey(const DeclIterator* iter, StrAtom* text) {
  *text = nullptr;
  const DeclarationRecord* r = Css_FindDeclaration(iter, CSS_PROP_WAP_ACCESSKEY);
  if (!r) return 0;
  if (r->keyword == CSS_KW_NONE) return 1;
  if (r->kind != CSS_KIND_TEXT) return 0;
  *text = Css_RecordAtom(r);
  return 1;
}

int Css_GetInputFormat(const DeclIterator* iter, StrAtom* text) {
  *text = AtomOf(iter, CSS_PROP_WAP_INPUT_FORMAT, CSS_KIND_TEXT);
  return *text != nullptr;
}

void Css_GetFont(const DeclIterator* iter, StrAtom* family, CssFontRecord* font) {
  // Has to come first: the family and size below keep these values when the block has no usable
  // record for them.
  Css_GetDefaultFont(iter->store, family, font);
  const DeclarationRecord* r = FindNumber(iter, CSS_PROP_FONT_FAMILY);
  if (r && r->kind == CSS_KIND_TEXT) *family = Css_RecordAtom(r);
  font->size = NumberOr(iter, CSS_PROP_FONT_SIZE, nullptr, font->size);
  uint8_t style = KeywordOr(iter, CSS_PROP_FONT_STYLE, CSS_KW_NORMAL);
  // Encodes the style as 1 for italic, 2 for oblique and 0 for everything else, so inherit counts
  // as normal.
  font->style = style == CSS_KW_ITALIC ? 1 : style == CSS_KW_OBLIQUE ? 2 : 0;
  font->variant =
      KeywordOr(iter, CSS_PROP_FONT_VARIANT, CSS_KW_NORMAL) == CSS_KW_SMALL_CAPS ? 1 : 0;
  font->weight = KeywordOr(iter, CSS_PROP_FONT_WEIGHT, CSS_KW_400);
}

// Takes the store, not an iterator, so it works without an open block. The record is filled by
// position, so these values depend on the field order of CssFontRecord.
void Css_GetDefaultFont(const DeclStore* store, StrAtom* family, CssFontRecord* font) {
  *family = store->defaults->font_family;
  *font = {store->defaults->font_size, 0, 4, 0, 0, CSS_KW_400};
}
