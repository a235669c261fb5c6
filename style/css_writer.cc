// Stored declarations back to CSS text.
#include <cstring>

#include "base/bytes.h"
#include "style/css_cascade.h"

namespace {

// Indexed by a record's unit bits after masking with CSS_UNIT_MASK, so the table needs all eight
// entries even though units stop at CSS_UNIT_NUMBER. A plain number (5) has the empty suffix:
// flags of 4 give "%", flags of 5 give nothing.
const char* const kUnitSuffix[8] = {"px", "em", "ex", "pt", "%", "", "", ""};

// Reverse table from keyword code to word, filled once from the keyword records. Every slot starts
// as an empty string, so a code without a usable word prints as nothing instead of reading a null
// pointer.
struct KeywordNames {
  const char* names[CSS_CODE_VALUE];
  KeywordNames() {
    for (auto& n : names) n = "";
    // Later records are the second names of a code ("700" after "bold").
    for (int32_t i = 0; i < kCssKeywordCount; ++i) {
      const CssKeywordRecord& r = kCssKeywordRecords[i];
      if (r.code >= CSS_CODE_VALUE || r.length <= 0) continue;
      const char* name = kCssKeywordNames + r.name_offset;
      // The record's text is looked up again and taken only if the lookup returns this same
      // record. A word that the parser would not resolve to this record is therefore not written
      // out.
      if (Css_LookupKeyword(name, r.length) != &r) continue;  // a code without a word
      names[r.code] = name;
    }
  }
};

bool Append(StrBuf buf, StrBuilder* b, const char* text) {
  return Str_BuilderAppendCStr(buf, b, text) != 0;
}

// Writes a 24.8 fixed-point number with two decimals, or with none when the hundredths are zero.
// 384 splits into whole 1 and remainder 128, which gives 50 hundredths and the text "1.50"; 512
// gives "2". Working in 64 bits lets the most negative 32-bit value be negated without overflow.
bool AppendScaled(StrBuf buf, StrBuilder* b, int32_t value) {
  int64_t v = value;
  if (v < 0) {
    if (!Append(buf, b, "-")) return false;
    v = -v;
  }
  // Hundredths rounded to the nearest, so that the text reads back as the
  // same value (truncating both ways would lose a step on every rewrite).
  int64_t whole = v / 256;
  int32_t hundredths = static_cast<int32_t>(((v % 256) * 100 + 128) / 256);
  // Rounding can reach a full unit: a remainder of 255 gives (25500 + 128) / 256 = 100. Without
  // the carry the tens digit below would be '0' + 10, which is not a digit.
  if (hundredths == 100) {
    ++whole;
    hundredths = 0;
  }
  if (!Str_BuilderAppendInt(buf, b, static_cast<int32_t>(whole))) return false;
  if (hundredths == 0) return true;
  char digits[4] = {'.', static_cast<char>('0' + hundredths / 10),
                    static_cast<char>('0' + hundredths % 10), 0};
  return Append(buf, b, digits);
}

// A null atom counts as empty text and not as a failure, so a URL record without an atom is
// written as "url()".
bool AppendAtom(StrBuf buf, StrBuilder* b, StrAtom atom) {
  return !atom || Str_BuilderAppendAtom(buf, b, atom);
}

// Font-size steps are stored as negative numbers: -8 is index 0, "xx-small", and -5 is index 3,
// "medium". Steps outside -8 to -2 give an empty string.
const char* AbsoluteSize(int32_t step) {
  static const char* const kNames[] = {"xx-small", "x-small", "small",   "medium",
                                       "large",    "x-large", "xx-large"};
  return step >= -8 && step <= -2 ? kNames[step + 8] : "";
}

// The first entry of the list with a value for the property id.
const DeclarationRecord* FindRecord(const CssCascadeList* list, int32_t id) {
  if (!list) return nullptr;
  // A linear search in list order. If two entries carry the same property the earlier one wins, so
  // the order of the cascade list decides what the shorthands below print.
  for (int32_t i = 0; i < list->count; ++i) {
    const DeclarationRecord* r = &list->entries[i].value->value.record;
    if (r->property == id) return r;
  }
  return nullptr;
}

// A sub-property's text, owned by the composition below; any length.
struct Piece {
  StrBuf buf = nullptr;  // the text, null while empty
  int32_t length = 0;    // bytes

  Piece() = default;
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
  ~Piece() {
    if (buf) Mem_FreeBuffer(buf);
  }
  // Reads through the handle on each call instead of keeping a pointer, and gives "" for an empty
  // piece so that callers can compare or append it without a null test.
  const char* text() const { return length ? static_cast<const char*>(*buf) : ""; }
  // Takes over ownership of the buffer and frees the one held before. The length is measured here,
  // so the text must be finished and its builder ended before the call.
  void Take(StrBuf text) {
    if (buf) Mem_FreeBuffer(buf);
    buf = text;
    length = Str_BufLength(text);
  }
};

bool PieceOf(const CssCascadeList* list, int32_t id, Piece* out) {
  const DeclarationRecord* r = FindRecord(list, id);
  // A property missing from the list is not an error: the piece stays empty and the result is
  // true. False means that building the text failed. The callers rely on this difference to skip
  // absent parts but stop on failure.
  if (!r) return true;
  StrBuf buf = Str_BufFromBytes("", 0);
  if (!buf) return false;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  bool ok = Css_ValueText(buf, &b, r) != 0;
  // The builder is ended on the failing path too, before the buffer is freed or its length is
  // read.
  Str_BuilderEnd(buf, &b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return false;
  }
  out->Take(buf);
  return true;
}

// Compares written text, not records. Two records of different form that print alike count as the
// same, which is enough for deciding what a shorthand may leave out.
bool SamePiece(const Piece& a, const Piece& b) {
  return a.length == b.length && std::memcmp(a.text(), b.text(), static_cast<size_t>(a.length)) == 0;
}

// Joins the non-empty pieces with single spaces.
bool Join(StrBuf buf, StrBuilder* b, const Piece* pieces, int count) {
  bool first = true;
  for (int i = 0; i < count; ++i) {
    // The separator depends on what has been written and not on the index, so an empty piece at
    // the start or in the middle leaves no stray space.
    if (pieces[i].length == 0) continue;
    if (!first && !Append(buf, b, " ")) return false;
    if (!Str_BuilderAppendBytes(buf, b, pieces[i].text(), pieces[i].length)) return false;
    first = false;
  }
  return true;
}

// Writes a four-sided shorthand from ids in the order top, right, bottom, left. If one side is
// missing nothing is written, since a shorthand would wrongly state a value for that side.
bool Sides(StrBuf buf, StrBuilder* b, const CssCascadeList* list, const int32_t ids[4]) {
  Piece s[4];
  for (int i = 0; i < 4; ++i) {
    if (!PieceOf(list, ids[i], &s[i])) return false;
    if (s[i].length == 0) return true;
  }
  int count = 4;
  // Drops sides that CSS fills in by itself, from the last one backwards. 1px 2px 3px 2px needs
  // three values because left equals right; 1px 2px 1px 2px needs two; four equal sides need one.
  // Each test only makes sense if the one before it held.
  if (SamePiece(s[1], s[3])) {
    count = 3;
    if (SamePiece(s[0], s[2])) {
      count = 2;
      if (SamePiece(s[0], s[1])) count = 1;
    }
  }
  return Join(buf, b, s, count);
}

// Builds width, style and color of one side into a piece of its own, so that the border shorthand
// can compare whole sides as text. Side 0 is top, then right, bottom and left; parts that are
// absent are left out.
bool SideText(const CssCascadeList* list, int side, Piece* out) {
  static const int32_t kIds[4][3] = {
      {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_TOP_COLOR},
      {CSS_PROP_BORDER_RIGHT_WIDTH, CSS_PROP_BORDER_RIGHT_STYLE, CSS_PROP_BORDER_RIGHT_COLOR},
      {CSS_PROP_BORDER_BOTTOM_WIDTH, CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_BOTTOM_COLOR},
      {CSS_PROP_BORDER_LEFT_WIDTH, CSS_PROP_BORDER_LEFT_STYLE, CSS_PROP_BORDER_LEFT_COLOR}};
  Piece parts[3];
  for (int i = 0; i < 3; ++i) {
    if (!PieceOf(list, kIds[side][i], &parts[i])) return false;
  }
  StrBuf text = Str_BufFromBytes("", 0);
  if (!text) return false;
  StrBuilder b;
  Str_BuilderBegin(text, &b);
  const bool ok = Join(text, &b, parts, 3);
  Str_BuilderEnd(text, &b);
  if (!ok) {
    Mem_FreeBuffer(text);
    return false;
  }
  out->Take(text);
  return true;
}

// Joins whichever of the listed properties are present, in the order of the ids. The count must
// not exceed the five pieces reserved here; the background shorthand uses all five.
bool Listed(StrBuf buf, StrBuilder* b, const CssCascadeList* list, const int32_t* ids, int count) {
  Piece pieces[5];
  for (int i = 0; i < count; ++i) {
    if (!PieceOf(list, ids[i], &pieces[i])) return false;
  }
  return Join(buf, b, pieces, count);
}

// Writes one property's value by name index, where an index is either a stored property id or the
// name of a shorthand. Shorthands are put together from the stored single properties. When a
// shorthand cannot express what the list holds, nothing is written and the result is still true,
// so an empty text does not signal failure.
bool Compose(StrBuf buf, StrBuilder* b, const CssCascadeList* list, int32_t index) {
  static const int32_t kMargin[4] = {CSS_PROP_MARGIN_TOP, CSS_PROP_MARGIN_RIGHT,
                                     CSS_PROP_MARGIN_BOTTOM, CSS_PROP_MARGIN_LEFT};
  static const int32_t kPadding[4] = {CSS_PROP_PADDING_TOP, CSS_PROP_PADDING_RIGHT,
                                      CSS_PROP_PADDING_BOTTOM, CSS_PROP_PADDING_LEFT};
  static const int32_t kColor[4] = {CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_RIGHT_COLOR,
                                    CSS_PROP_BORDER_BOTTOM_COLOR, CSS_PROP_BORDER_LEFT_COLOR};
  static const int32_t kStyle[4] = {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                                    CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_LEFT_STYLE};
  static const int32_t kWidth[4] = {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_RIGHT_WIDTH,
                                    CSS_PROP_BORDER_BOTTOM_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH};
  switch (index) {
    case CSS_NAME_MARGIN:
      return Sides(buf, b, list, kMargin);
    case CSS_NAME_PADDING:
      return Sides(buf, b, list, kPadding);
    case CSS_NAME_BORDER_COLOR:
      return Sides(buf, b, list, kColor);
    case CSS_NAME_BORDER_STYLE:
      return Sides(buf, b, list, kStyle);
    case CSS_NAME_BORDER_WIDTH:
      return Sides(buf, b, list, kWidth);
    case CSS_NAME_BORDER_TOP:
    case CSS_NAME_BORDER_RIGHT:
    case CSS_NAME_BORDER_BOTTOM:
    case CSS_NAME_BORDER_LEFT: {
      int side = index == CSS_NAME_BORDER_TOP     ? 0
                 : index == CSS_NAME_BORDER_RIGHT  ? 1
                 : index == CSS_NAME_BORDER_BOTTOM ? 2
                                                   : 3;
      Piece text;
      if (!SideText(list, side, &text)) return false;
      return Join(buf, b, &text, 1);
    }
    case CSS_NAME_BORDER: {
      Piece sides[4];
      for (int i = 0; i < 4; ++i) {
        if (!SideText(list, i, &sides[i])) return false;
      }
      for (int i = 1; i < 4; ++i) {
        // One border value can stand for all four sides only if their texts agree. Otherwise the
        // text stays empty and the caller has to ask for the sides one by one.
        if (!SamePiece(sides[0], sides[i])) return true;
      }
      return Join(buf, b, sides, 1);
    }
    case CSS_NAME_LIST_STYLE: {
      static const int32_t kIds[3] = {CSS_PROP_LIST_STYLE_TYPE, CSS_PROP_LIST_STYLE_POSITION,
                                      CSS_PROP_LIST_STYLE_IMAGE};
      return Listed(buf, b, list, kIds, 3);
    }
    case CSS_NAME_OUTLINE: {
      static const int32_t kIds[3] = {CSS_PROP_OUTLINE_COLOR, CSS_PROP_OUTLINE_STYLE,
                                      CSS_PROP_OUTLINE_WIDTH};
      return Listed(buf, b, list, kIds, 3);
    }
    case CSS_NAME_BACKGROUND: {
      static const int32_t kIds[5] = {CSS_PROP_BACKGROUND_COLOR, CSS_PROP_BACKGROUND_IMAGE,
                                      CSS_PROP_BACKGROUND_REPEAT, CSS_PROP_BACKGROUND_ATTACHMENT,
                                      CSS_PROP_BACKGROUND_POSITION};
      return Listed(buf, b, list, kIds, 5);
    }
    case CSS_NAME_FONT: {
      static const int32_t kIds[6] = {CSS_PROP_FONT_STYLE, CSS_PROP_FONT_VARIANT,
                                      CSS_PROP_FONT_WEIGHT, CSS_PROP_FONT_SIZE,
                                      CSS_PROP_LINE_HEIGHT, CSS_PROP_FONT_FAMILY};
      Piece p[6];
      for (int i = 0; i < 6; ++i) {
        if (!PieceOf(list, kIds[i], &p[i])) return false;
      }
      // The font shorthand is not valid CSS without a size and a family, so nothing is written
      // when either is missing.
      if (p[3].length == 0 || p[5].length == 0) return true;
      // Joins style, variant, weight and size only. The line height must follow the size after a
      // slash and the family must come last, as in "italic bold 12px/14px Arial", so these two are
      // appended by hand.
      if (!Join(buf, b, p, 4)) return false;
      if (p[4].length) {
        if (!Append(buf, b, "/") || !Str_BuilderAppendBytes(buf, b, p[4].text(), p[4].length)) {
          return false;
        }
      }
      return Append(buf, b, " ") && Str_BuilderAppendBytes(buf, b, p[5].text(), p[5].length);
    }
    default: {
      // Any other index is a stored property id. One outside 0 to 89 yields empty text instead of
      // an error.
      if (index < 0 || index >= CSS_PROPERTY_COUNT) return true;
      const DeclarationRecord* r = FindRecord(list, index);
      return !r || Css_ValueText(buf, b, r);
    }
  }
}

// Runs a writing function on a fresh buffer between the builder's begin and end. The caller owns
// the returned buffer; null means failure, while a value with nothing to say comes back as an
// empty buffer. The context is passed as a plain pointer, so the callbacks must be lambdas without
// captures.
StrBuf Build(bool (*write)(StrBuf, StrBuilder*, const void*, int32_t), const void* context,
             int32_t index) {
  StrBuf buf = Str_BufFromBytes("", 0);
  if (!buf) return nullptr;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  bool ok = write(buf, &b, context, index);
  Str_BuilderEnd(buf, &b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return nullptr;
  }
  return buf;
}

}  // namespace

const char* Css_KeywordName(int32_t code) {
  // Built on the first call and kept for the life of the program. The result points to static text
  // and must not be freed.
  static const KeywordNames kNames;
  return code >= 0 && code < CSS_CODE_VALUE ? kNames.names[code] : "";
}

int Css_ValueText(StrBuf buf, StrBuilder* b, const DeclarationRecord* r) {
  // The keyword decides before the kind does: a record of kind INTEGER whose keyword is "auto"
  // prints as that word and its number is ignored. CSS_CODE_ABSENT lies past the keyword codes and
  // prints as nothing.
  if (r->keyword != CSS_CODE_VALUE) return Append(buf, b, Css_KeywordName(r->keyword));
  const char* unit = kUnitSuffix[r->flags & CSS_UNIT_MASK];
  auto value = static_cast<int32_t>(r->value);
  switch (r->kind) {
    case CSS_KIND_INTEGER:
      // For the font size a negative pixel number is no length but a step of the named sizes, so
      // it must be caught before the plain integer output.
      if (r->property == CSS_PROP_FONT_SIZE && (r->flags & CSS_UNIT_MASK) == CSS_UNIT_PX &&
          value < 0) {
        return Append(buf, b, AbsoluteSize(value));
      }
      return Str_BuilderAppendInt(buf, b, value) && Append(buf, b, unit);
    case CSS_KIND_SCALED:
      return AppendScaled(buf, b, value) && Append(buf, b, unit);
    case CSS_KIND_BITS: {
      static const char* const kBits[4] = {"underline", "overline", "line-through", "blink"};
      bool any = false;
      // Bit 0 is the first word and bit 3 the last: 5 gives "underline line-through". Higher bits
      // are ignored, and a value with none of the four set gives "none".
      for (int i = 0; i < 4; ++i) {
        if (!(r->value & (1u << i))) continue;
        if ((any && !Append(buf, b, " ")) || !Append(buf, b, kBits[i])) return 0;
        any = true;
      }
      return any || Append(buf, b, "none");
    }
    case CSS_KIND_COLOR: {
      // Must be tested before the digits are written. Only the low 24 bits are printed, so the
      // transparent marker would come out as black.
      if (r->value == 0xFF000000) return Append(buf, b, "transparent");
      char hex[8];
      static const char kDigits[] = "0123456789abcdef";
      hex[0] = '#';
      // Takes four bits at a time from the top: shifts of 20, 16, down to 0 turn 0x00FF8000 into
      // "#ff8000".
      for (int i = 0; i < 6; ++i) hex[1 + i] = kDigits[(r->value >> (20 - 4 * i)) & 15];
      hex[7] = 0;
      return Append(buf, b, hex);
    }
    case CSS_KIND_TEXT:
      // The text goes out as stored, without quotation marks. Css_DeclarationText adds them where
      // a declaration has to be read back.
      return AppendAtom(buf, b, Css_RecordAtom(r));
    case CSS_KIND_URL:
      return Append(buf, b, "url(") && AppendAtom(buf, b, Css_RecordAtom(r)) && Append(buf, b, ")");
    case CSS_KIND_PAIR:
    case CSS_KIND_UNUSED10:
      for (int which = 0; which < 2; ++which) {
        int32_t v = Css_PairValue(r, which);
        // Both pair kinds share the layout but not the number format: kind 10 holds 24.8
        // fixed-point values, kind 9 whole numbers.
        bool ok = r->kind == CSS_KIND_PAIR ? Str_BuilderAppendInt(buf, b, v) : AppendScaled(buf, b, v);
        if (!ok || !Append(buf, b, kUnitSuffix[Css_PairUnit(r, which) & CSS_UNIT_MASK])) return 0;
        if (which == 0 && !Append(buf, b, " ")) return 0;
      }
      return 1;
    case CSS_KIND_RECT: {
      if (!Append(buf, b, "rect(")) return 0;
      // In a rectangle record the value word holds four bytes, one for each side. A non-zero byte
      // means "auto", and that side's unit and number are then not read.
      const auto* auto_bytes = reinterpret_cast<const uint8_t*>(&r->value);
      for (int side = 0; side < 4; ++side) {
        bool ok;
        if (auto_bytes[side]) {
          ok = Append(buf, b, "auto");
        } else {
          uint8_t u = Css_RectUnit(r, side) & CSS_UNIT_MASK;
          int32_t v = Css_RectValue(r, side);
          // Rectangle sides carry no format flag, so the unit decides: em and ex are 24.8 fixed
          // point, the other units whole numbers. 384 with em is "1.50em", 384 with px is "384px".
          ok = (u == CSS_UNIT_EM || u == CSS_UNIT_EX ? AppendScaled(buf, b, v)
                                                     : Str_BuilderAppendInt(buf, b, v)) &&
               Append(buf, b, kUnitSuffix[u]);
        }
        if (!ok || !Append(buf, b, side < 3 ? " " : ")")) return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

StrBuf Css_PropertyText(const CssRuleStore*, const CssCascadeList* list, int32_t index) {
  // A null list is allowed and gives an empty buffer, because the search for a record simply finds
  // nothing.
  return Build(
      [](StrBuf buf, StrBuilder* b, const void* context, int32_t i) {
        return Compose(buf, b, static_cast<const CssCascadeList*>(context), i);
      },
      list, index);
}

// Text that must be quoted to be read back as the same value: a string
// value loses its quotation marks in the value text, and a URL may hold
// bytes that end url() early.
static bool NeedsQuotes(const DeclarationRecord* r) {
  if (r->keyword != CSS_CODE_VALUE) return false;
  if (r->kind == CSS_KIND_TEXT) {
    const CssPropertyRecord* prop = Css_PropertyById(r->property);
    // Only properties that accept strings are quoted, since identifiers and raw function text must
    // stay bare. The font family is left out because its text is written as stored.
    return prop && (prop->accepts & CSS_ACC_STRING) && r->property != CSS_PROP_FONT_FAMILY;
  }
  if (r->kind != CSS_KIND_URL) return false;
  StrAtom atom = Css_RecordAtom(r);
  const char* text = Str_AtomText(atom);
  int32_t n = Str_AtomLength(atom);
  for (int32_t i = 0; i < n; ++i) {
    char c = text[i];
    // The cast matters where char is signed: bytes of 128 and above would be negative and all
    // count as control characters.
    if (c == '(' || c == ')' || c == '"' || c == '\'' || c == '\\' ||
        static_cast<uint8_t>(c) <= ' ') {
      return true;
    }
  }
  return false;
}

static bool AppendQuoted(StrBuf buf, StrBuilder* b, StrAtom atom) {
  const char* text = Str_AtomText(atom);
  int32_t n = Str_AtomLength(atom);
  if (!Append(buf, b, "\"")) return false;
  int32_t run = 0;
  // Runs one step past the end so that the last stretch of ordinary text is flushed by the same
  // code as the earlier ones. For a"b it writes a, then the escaped quote, then b.
  for (int32_t i = 0; i <= n; ++i) {
    char c = i < n ? text[i] : 0;
    bool special = i < n && (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\f');
    if (i < n && !special) continue;
    if (!Str_BuilderAppendBytes(buf, b, text + run, i - run)) return false;
    run = i + 1;
    if (!special) break;
    if (c == '"' || c == '\\') {
      char escaped[3] = {'\\', c, 0};
      if (!Append(buf, b, escaped)) return false;
    } else {
      // Line breaks are written as hexadecimal escapes. The space after the digits ends the
      // escape; without it a following "b" would be read as one more digit.
      char escaped[5] = {'\\', '0', static_cast<char>(c == '\n' ? 'a' : c == '\r' ? 'd' : 'c'), ' ', 0};
      if (!Append(buf, b, escaped)) return false;
    }
  }
  return Append(buf, b, "\"");
}

int Css_DeclarationText(StrBuf buf, StrBuilder* b, const DeclarationRecord* r, int important) {
  const CssPropertyRecord* prop = Css_PropertyById(r->property);
  // An unknown property writes nothing and counts as success, so one such record does not stop the
  // text of a whole list.
  if (!prop) return 1;
  if (!Append(buf, b, kCssPropertyNames + prop->name_offset) || !Append(buf, b, ": ")) return 0;
  bool ok;
  if (NeedsQuotes(r)) {
    StrAtom atom = Css_RecordAtom(r);
    ok = r->kind == CSS_KIND_URL
             ? Append(buf, b, "url(") && AppendQuoted(buf, b, atom) && Append(buf, b, ")")
             : AppendQuoted(buf, b, atom);
  } else {
    ok = Css_ValueText(buf, b, r) != 0;
  }
  // Each declaration ends with "; ", the last one included, so that the texts can be strung
  // together without a separator.
  return ok && (!important || Append(buf, b, " !important")) && Append(buf, b, "; ");
}

StrBuf Css_DeclarationsText(const CssRuleStore*, const CssCascadeList* list) {
  return Build(
      [](StrBuf buf, StrBuilder* b, const void* context, int32_t) {
        const auto* l = static_cast<const CssCascadeList*>(context);
        if (!l) return true;
        for (int32_t i = 0; i < l->count; ++i) {
          const CssCascadeEntry& e = l->entries[i];
          // Importance is read from the entry's order word, not from the record: one of bits 28 to
          // 30 being set is enough.
          if (!Css_DeclarationText(buf, b, &e.value->value.record, (e.order & 0x70000000) != 0)) {
            return false;
          }
        }
        return true;
      },
      list, 0);
}
